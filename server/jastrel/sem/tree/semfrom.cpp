/*
 * Tells stored tables from views and derived tables by exclusion: a letter other than the three
 * tested counts as stored.
 */
#include "server/jastrel/sem/tree/semfrom.h"

bool IsTableBase(char cTabType) { return cTabType != 'Q' && cTabType != 'R' && cTabType != 'U'; }
