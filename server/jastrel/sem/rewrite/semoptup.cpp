// The table of rewriting's calls back into analysis; see semopt.h.
#include <atomic>

#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/util/except.h"

namespace {

// Holds the process-wide pointer to the services rewriting borrows from analysis, starting at a
// table whose entries all fail by naming the service that was called. semOptSetAnalysis swaps the
// pointer and semAn reads it at each call, so a real table must be installed before rewriting
// needs a service. Entries are matched to the struct's members by position, so their order must
// follow its declaration.
constexpr semAnalysisServices kDefaults{
    [](envblock* env, semTreeInfo*, int64_t, const sqlda*, semTreeInfo*, void*) -> XLONG* {
      // No return follows, so the entry relies on this call not coming back.
      excNotSetUp(env, "semBuildIntermediateTree");
    },
    [](envblock* env, semTreeInfo*, ddColumn**, const sqlda*, void*, XLONG*, semTreeInfo*) -> XLONG* {
      excNotSetUp(env, "semPsmQuery");
    },
    [](envblock* env, semTreeInfo*, semTreeInfo*, const XLONG*, XLONG*, const int64_t*) -> XLONG* {
      excNotSetUp(env, "semAddTable");
    },
    [](envblock* env, const int64_t*, XLONG, const char*, XLONG*, XLONG*, int64_t, MOB, ddColumn*, semResult_t*) {
      excNotSetUp(env, "semPutColumnInCSL");
    },
    [](envblock* env, XLONG, WdbDataType, semResult_t*, XLONG*, MOB) -> XLONG* {
      excNotSetUp(env, "semInsertAggSym");
    },
    [](WdbDataType) -> WdbDataType { excAssertFail("semSumType set up", "sem/semoptup", __LINE__); },
    [](envblock* env, MOB, const char*) -> char* { excNotSetUp(env, "semCopyText"); },
    [](std::string&, const char*, char) { excAssertFail("semAppendQuoted set up", "sem/semoptup", __LINE__); },
    [](envblock* env, MOB, semFedInfo*, const char*) -> int64_t { excNotSetUp(env, "semAllExpr2String"); },
    [](envblock* env, XLONG*, semFedInfo*) -> char* { excNotSetUp(env, "semBuildSubQStr"); },
    [](envblock* env, const int64_t*, MOB) -> char* { excNotSetUp(env, "semGetViewDefn"); },
    [](envblock* env, int64_t, int64_t*) -> bool { excNotSetUp(env, "semViewPartition"); },
    [](envblock* env, int64_t, int64_t) -> bool { excNotSetUp(env, "CheckPartnDimension"); },
    [](XLONG*, int64_t) -> XLONG* { excAssertFail("semGetPartitionTable set up", "sem/semoptup", __LINE__); },
    [](envblock* env, MOB, const char*) { excNotSetUp(env, "AddMobStr"); },
    [](envblock* env, MOB, XLONG*, XLONG*, XLONG, semCSTNode_t**) { excNotSetUp(env, "IntegrateView"); },
    [](envblock* env, XLONG*, XLONG*, semViewInfo*) -> XLONG* { excNotSetUp(env, "CreateMetaForView"); },
    [](XLONG*, XLONG*, XLONG*) { excAssertFail("ReplaceViewTable set up", "sem/semoptup", __LINE__); },
    [](int64_t) -> std::string { excAssertFail("semTableAlias set up", "sem/semoptup", __LINE__); },
};
// Never null: it starts at the defaults, and the setter replaces null with them.
std::atomic<const semAnalysisServices*> installed{&kDefaults};

}  // namespace

// Null brings the failing defaults back. Only the pointer is kept, so the caller's table must
// outlive its use.
void semOptSetAnalysis(const semAnalysisServices* services) {
  // Release pairs with the acquire in semAn: a thread that sees the new pointer also sees the
  // entries written before it was installed.
  installed.store(services ? services : &kDefaults, std::memory_order_release);
}

const semAnalysisServices& semAn() { return *installed.load(std::memory_order_acquire); }
