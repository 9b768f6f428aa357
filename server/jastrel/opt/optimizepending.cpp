// The parts of the query optimizer not built yet, and what it calls of layers
// not built yet: each answers "0A000" -64 naming what is missing. Programs
// link this library; tests link the optimizer's double (testing/optfake.cpp)
// in its place.
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/optint.h"

// What the cost model asks of layers not built yet (the plan dump's filter
// costs link it): S22h.
uint64_t rmtSizeTable(envblock* env, RemoteLinkInfo_t*) { optNotBuilt(env, "remote table sizes"); }
// S22h: the remote describe of CREATE TABLE ... WITH CONNECTION.
sqlda* rmtDCDesc(envblock* env, EngApiCA*, int32_t) { optNotBuilt(env, "remote table descriptions"); }
