// oledb.h stands alone: this unit includes nothing else.
#include "platform/oledb/oledb.h"

DBLENGTH OleDbHeaderAloneSize() { return sizeof(DB_NUMERIC) + sizeof(DBBINDING); }
