// The fake dictionary knows no remote tables. A unit of its own, so that a
// test defining its own remote look-ups does not meet these.
#include "server/jastrel/dd/dd.h"

ddRemote* ddLookupRemoteById(envblock* /*env*/, const int64_t* /*TableId*/) { return nullptr; }
ddRemote* ddLookupRmtLink(envblock* /*env*/, int64_t /*ConnId*/, const int64_t* /*pcTable*/) { return nullptr; }
