// Placeholders of layers that have not landed, each named by the issue that
// deletes it.
#include "manager/cem.h"
