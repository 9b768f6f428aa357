// Partitioned UPDATE: the member texts of one statement (a SET of 10
// columns, a FROM of the target and two dimension tables, a condition of 5
// predicates) built for its 16 members (8 local, 8 remote) as the command
// builds them (the target once, then per member its names and
// BuildUpdateText), against semAllExpr2String writing
// the same condition for the same 16 members alone: the texts should take
// at most 3x the generator's own time ("ratio"; "set_values_us": the SET
// values alone, the rest of the generator's part). Over the real layers (a
// fresh server, the DBA's session, the scripted other servers of the
// dictionary's table); both run inside the statement's own handler on its
// analysed tree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/exec/qep/partition.h"
#include "server/jastrel/api/testing/realdb.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/ddl/table/testing/rmtscript.h"
#include "server/jastrel/exec/qep/rmt.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/sem/rewrite/semopt.h"
#include "server/jastrel/sem/analysis/semremote.h"
#include "server/jastrel/util/mob.h"

namespace {

using namespace api_test;

constexpr int64_t kPairs = 8;  // local and remote members each
constexpr int64_t kUpdateKind = 2016, kSemRewrite = 1;
constexpr int64_t qViewOfPartition = 5587, qMembers = 5595;

constexpr const char* kStatement =
    "UPDATE s.v SET c1 = c1 + d1.x, c2 = d2.y, c3 = c3 * 2, c4 = d1.x + d2.y, c5 = 0, c6 = c6 - 1, c7 = NULL, "
    "c8 = d1.k, c9 = c9 + c10, c10 = 7 FROM s.v, s.d1, s.d2 "
    "WHERE v.k = d1.k AND v.k = d2.k AND v.c1 > 5 AND v.c2 < 100 AND d1.x <> 3";

int64_t gView = 0;
int64_t setDefault(envblock* env, int64_t, int64_t, QueryValues*) {
  env->xactive->PartnView = gView;
  return 0;
}

// The DBA's session: connections c1 ... c8, local tables s.l1 ... s.l8 and
// remote ones s.t1 ... s.t8 of columns K, C1 ... C10, the partition view
// s.v over them in turn as the session's default, then the dimensions d1
// and d2 (copied to every connection); once per program.
Session& session() {
  static Session* s = [] {
    const int64_t dba = Server::dbaOnFreshServer();
    rmtScriptInstall();
    rmtScript().columns = {{1, 4, "K"}};
    std::string cols = "k INTEGER";
    for (int c = 1; c <= 10; c++) {
      rmtScript().columns.push_back({1, 4, "C" + std::to_string(c)});
      cols += ", c" + std::to_string(c) + " INTEGER";
    }
    semSetRemoteConnect([](envblock* env, EngApiCA* ca, int64_t id) { return ddUp().rmtConnect(env, ca, id); });
    auto* session = new Session(dba);
    auto must = [&](const std::string& sql) {
      if (session->command(sql) < 0) {
        fprintf(stderr, "%s: %s\n", sql.c_str(), session->diag().c_str());
        abort();
      }
    };
    must("CREATE SCHEMA s");
    std::string list;
    for (int64_t i = 1; i <= kPairs; i++) {
      const std::string n = std::to_string(i);
      must("CREATE CONNECTION c" + n + " FOR peer" + n + " TO DATABASE db WITH AUTHORIZATION u");
      must("CREATE TABLE s.l" + n + " (" + cols + ")");
      must("CREATE TABLE s.t" + n + " WITH CONNECTION c" + n + " FOR s.r");
      list += " PARTITION s.l" + n + " PARTITION s.t" + n;
    }
    must("CREATE VIEW s.v PARTITION BY ROUND ROBIN (" + list + ")");
    gView = std::stoll(session->rows("SELECT TableId FROM system.tables WHERE Name = 'V'")[0]);
    ApiTestHandler h(20, setDefault);
    ApiRequest r(20, dba);
    if (r.run() != 0) abort();
    must("CREATE TABLE s.d1 (k INTEGER, x INTEGER)");
    must("CREATE TABLE s.d2 (k INTEGER, y INTEGER)");
    // The statement runs as it is through the command once.
    must(kStatement);
    return session;
  }();
  return *s;
}

struct Member {
  semFedInfo fed;
  int64_t id[2];  // the member's table and location
  bool local;
};

// The statement's members with their server types, from the analysed root.
std::vector<Member> membersOf(envblock* env, XLONG* root) {
  int64_t partition = root[semQUERY_partitionTableId], view = 0, table = 0, conn = 0;
  catRunQuery(env, qViewOfPartition, 1, integerT, &partition, 8, 1, integerT, &view, 8);
  std::vector<Member> out;
  QUERYH h = catRunQueryMultRows(env, qMembers, 1, integerT, &partition, 8, 2, integerT, &table, 8, integerT, &conn, 8);
  while (h && catGetNextRow(env, h)) {
    const int64_t i = static_cast<int64_t>(out.size());
    out.push_back({{1, conn, view, i}, {table, x_dbdesc[env->curdb].LocId}, conn == -1});
  }
  for (Member& m : out)
    if (!m.local) {
      EngApiCA ca{};
      m.fed.SrvType = ddUp().rmtConnect(env, &ca, m.fed.ConnId);
    }
  return out;
}

// The member's schema and name as the command takes them.
bool names(envblock* env, const Member& m, std::string* schema, std::string* name) {
  if (m.local) {
    ddTable* t = ddLookupTableById(env, m.id);
    if (!t) return false;
    *schema = t->pszSchema;
    *name = t->pszName;
    caUnpin(env, t, false);
  } else {
    ddRemote* r = ddLookupRemoteById(env, m.id);
    if (!r) return false;
    *schema = r->pszRemoteSchema;
    *name = r->pszRemoteName;
    caUnpin(env, r, false);
  }
  return true;
}

// One member's UPDATE text as the command builds it (the call heap's);
// null when it cannot be built.
char* memberText(envblock* env, char* root, XLONG* target, Member& m, std::string& table) {
  std::string schema;
  if (!names(env, m, &schema, &table)) return nullptr;
  return BuildUpdateText(env, root, target, &m.fed, m.id, schema, table);
}

benchmark::State* gState = nullptr;

// The UPDATE's handler while the benchmark runs: its tree analysed as the
// command's is, then in each round the 16 member texts and the condition
// alone for the 16 members, each timed.
int64_t runRounds(envblock* env, const apiStmt& s) {
  benchmark::State& state = *gState;
  MOB sem = nullptr;
  char* root = semQuery(env, s.chunks, s.tree ? s.tree->psnProjNames : nullptr, kSemRewrite, &sem, nullptr);
  if (s.tree && s.tree->Mob) {
    mobFree(env, s.tree->Mob, false);
    s.tree->Mob = nullptr;
  }
  auto* q = reinterpret_cast<XLONG*>(root);
  std::vector<Member> members = membersOf(env, q);
  if (members.size() != 2 * kPairs) {
    state.SkipWithError("not 16 members");
    mobFree(env, sem, false);
    return 0;
  }
  std::string table;
  table.reserve(2 * 128 + 8);  // the marks point at it: it never moves
  const auto* where = reinterpret_cast<const char*>(semLinked(q, semQUERY_rpWhere));
  MOB mob = mobInstantiate(env, 4096, 4096, x_CallHeap);
  static bool shown = false;
  double texts = 0, alone = 0, values = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    // Once per statement, as the command finds it.
    XLONG* target = PartitionUpdateTarget(env, root, &members[0].fed, table.data());
    for (Member& m : members) {
      char* text = memberText(env, root, target, m, table);
      if (!text) {
        state.SkipWithError("a member text was not built");
        continue;
      }
      if (!shown && m.fed.UnionIndex < 2) fprintf(stderr, "member %ld: %s\n", static_cast<long>(m.fed.UnionIndex), text);
      benchmark::DoNotOptimize(text);
      hpFree(env, x_CallHeap, text);
    }
    shown = true;
    const Clock::time_point t1 = Clock::now();
    for (Member& m : members) {
      mobReset(env, mob, 0);
      if (!semAllExpr2String(env, mob, &m.fed, where)) state.SkipWithError("the condition was not written");
    }
    const Clock::time_point t2 = Clock::now();
    // The SET values alone as well: with the condition, the generator's own
    // part of the texts.
    for (Member& m : members) {
      mobReset(env, mob, 0);
      for (const XLONG* p = semLinked(q, semQUERY_rpProj); p; p = semLinked(p, semPROJNODE_next))
        semAllExpr2String(env, mob, &m.fed, reinterpret_cast<const char*>(semLinked(p, semPROJNODE_rpArg)));
    }
    const Clock::time_point t3 = Clock::now();
    state.SetIterationTime(secs(t0, t2));
    texts += secs(t0, t1);
    alone += secs(t1, t2);
    values += secs(t2, t3);
    ++rounds;
  }
  if (rounds) {
    state.counters["texts_us"] = texts / static_cast<double>(rounds) * 1e6;
    state.counters["condition_us"] = alone / static_cast<double>(rounds) * 1e6;
    state.counters["set_values_us"] = values / static_cast<double>(rounds) * 1e6;
    state.counters["ratio"] = alone > 0 ? texts / alone : 0;
  }
  mobFree(env, mob, false);
  mobFree(env, sem, false);
  return 0;
}

void BM_update_member_texts_16(benchmark::State& state) {
  Session& s = session();
  gState = &state;
  apiSetStmtHandler(kUpdateKind, runRounds);
  const int64_t rc = s.command(kStatement);
  apiSetStmtHandler(kUpdateKind, nullptr);
  if (rc < 0) state.SkipWithError(s.diag().c_str());
}
BENCHMARK(BM_update_member_texts_16)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
