// Stand-in of the diagnostics request until the in-process engine call
// interface serves it: without a hook the command is not served (-101).
#include "server/lib/trace/engapi.h"

namespace {
EngApiSqlstatesFn g_hook = nullptr;
}

void EngApiSqlstatesSetHook(EngApiSqlstatesFn fn) { g_hook = fn; }

int64_t EngApiSqlstates(EngApiCA* pstCA, EngApiCond* pstConds) { return g_hook ? g_hook(pstCA, pstConds) : -101; }
