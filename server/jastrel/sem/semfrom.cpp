/*
 * Tells table types Q, R and U from all others.
 */
#include "server/jastrel/sem/semfrom.h"

bool IsTableBase(char cTabType) { return cTabType != 'Q' && cTabType != 'R' && cTabType != 'U'; }
