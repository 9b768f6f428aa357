// Placeholders until the layers they stand for land.
#include "server/comm/clnpk/clnpk.h"

// S23k replaces this with the multi-row fetch buffer: until then a fetch
// goes through the generic call one row at a time.
int64_t CheckBulkFetch(clientblock* pCB, QueryValues* pstQV) { return internal_xputcommand(pCB, pstQV); }
