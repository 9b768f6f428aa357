// Statements from SQL text to mapped plans: parsed, analysed, rewritten and
// compacted as a prepare does it, against the analysis tests' catalog,
// through the whole driver (GenerateQEP: the real optimizer, predicate
// manager, cost model and emitters, the programs' placeholders), the blob
// golden, then mapped by the executors' mapper into a real query descriptor
// (transient id -1), its header lists and every node record read back
// compared with the emitted words. Also the prepare's entry, the stored
// form's dependency rows, the periphery's statements, each main-road plan
// again over pattern-filled heaps, and the golden plan suite over one schema.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/exec/qep.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/exec/qep/format/testing/qeptestblob.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/testing/qepfakes.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/opt/testing/optdeps.h"
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/sem/analysis/semrewrite.h"
#include "server/jastrel/sem/tests/catalog_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr int64_t kT = 40, kU = 41;

struct Prepared {
  bool planned = false;
  std::string blob;  // header, code, data, slack
  int64_t code = 0;
  std::string sqlstate, message;
};

std::vector<int64_t> wordsOf(const std::string& b) {
  std::vector<int64_t> w(b.size() / 8);
  memcpy(w.data(), b.data(), w.size() * 8);
  return w;
}

std::string lines(const std::vector<int64_t>& w) {
  std::string s;
  char cell[32];
  for (size_t i = 0; i < w.size(); i++) {
    std::snprintf(cell, sizeof cell, "%s%lld", i % 8 ? " " : (i ? "\n" : ""), static_cast<long long>(w[i]));
    s += cell;
  }
  return s + "\n";
}

class OptE2e : public QueryCatalog {
 protected:
  void SetUp() override {
    QueryCatalog::SetUp();
    user_.trncor = 1;
    flags_ = 3;  // as a prepare analyses: host variables allowed, rewritten
    qepFakeReset();
    optDepReset();
    // T (A, B, K, C INTEGER, S CHAR(10)), U (K, C, A, B INTEGER).
    t_ = addTable("T", kT,
                  {{"A", integerT}, {"B", integerT}, {"K", integerT}, {"C", integerT}, {"S", characterT | 10}});
    u_ = addTable("U", kU, {{"K", integerT}, {"C", integerT}, {"A", integerT}, {"B", integerT}});
  }
  void TearDown() override {
    qepFakeReset();
    optDepReset();
    QueryCatalog::TearDown();
  }
  ddTable* addTable(const char* name, int64_t id, std::vector<std::pair<const char*, WdbDataType>> cols) {
    ddTable* t = ddFakeAddTable(&env_, "SALES", name, 'B', id, 0);
    int64_t i = 0;
    for (const auto& [col, type] : cols) {
      const int64_t aid = 4000 + 100 * (id - kT) + i, domain = 700 + 100 * (id - kT) + i;
      ddFakeAddTypedColumn(&env_, id, 0, col, type, domain, aid, 0x3);
      fakeSetRelInfo(static_cast<EID>(aid), 308, domain);
      i++;
    }
    return t;
  }
  ddTable* t_ = nullptr;  // the cached descriptions
  ddTable* u_ = nullptr;
  // Parse, analysis, compaction and the driver; qepid -1 a transient plan.
  Prepared prepare(const std::string& sql, int64_t qepid = QEP_TRANSIENT_ID) {
    Prepared p;
    Analysis a = analyse(sql);
    EXPECT_EQ(a.pinsLeft, 0) << sql;
    if (!a.query) {
      p.code = a.raised;
      p.sqlstate = a.sqlstate;
      p.message = "analysis: " + a.message;
      return p;
    }
    // Then what semQuery does after analysis: compaction, expression matching.
    char* q = semCompactTree(&env_, reinterpret_cast<char*>(a.query), sem_.Mob);
    if (opt::word(q, 0) != semTAG_INSERT) semOptExpressionMatch(&env_, q, sem_.Mob);
    const int64_t before = user_.pstDiag->sNumber;
    excStatus_t st;
    excTry(
        env_.exceptions, st,
        [&] {
          int64_t size = 0;
          char* blob = GenerateQEP(&env_, q, qepid, &size, 0);
          p.blob.assign(blob, static_cast<size_t>(size));
          hpFree(&env_, x_CallHeap, blob);
          p.planned = true;
        },
        [&](excStatus_t& e) {
          p.code = e.peType->eType == excERROR ? reinterpret_cast<struct excERROR*>(e.peType)->error : -1;
          p.message = e.peType->acMessage;
          if (user_.pstDiag->sNumber != before) p.sqlstate = standinLastCond().sqlstate;
          e.peType = nullptr;
        },
        excNoFinally);
    EXPECT_EQ(ddFakePins(), 0) << sql;
    return p;
  }
  // Maps the blob into a query descriptor as a transient plan and compares
  // what the mapper read with the emitted words: the header's lists and
  // data segment, then every node of the code segment in turn (nodes lie
  // back to back but for a member's spare zero words), each record written back by the mapper's own stream
  // order equal to the node's words, a child word naming a node. Returns
  // the nodes as "opcode@offset" and frees the descriptor.
  std::string mapBack(const std::string& blob, const char* sql) {
    std::string copy = blob;
    char* b = copy.data();
    const std::vector<int64_t> w = wordsOf(blob);
    int64_t qd = -1;
    const int64_t ids[2] = {QEP_TRANSIENT_ID, 0};
    std::string out, failure;
    int64_t cur = 0;
    excStatus_t st;
    excTry(
        env_.exceptions, st,
        [&] {
          qd = qepMapQep(&env_, b, ids);
          const qepHdr* h = qepQdGet(qd)->pstHdr;
          EXPECT_EQ(h->lQepId, QEP_TRANSIENT_ID) << sql;
          EXPECT_EQ(h->lVersion, w[1]) << sql;
          EXPECT_EQ(h->lThrSize, w[2]) << sql;
          EXPECT_EQ(h->lDataSegment, w[3]) << sql;
          size_t at = 5;
          auto list = [&](int64_t n, const void* got, size_t words) {
            EXPECT_EQ(n, w[at]) << sql;
            if (n > 0) {
              EXPECT_EQ(memcmp(got, &w[at + 1], static_cast<size_t>(n) * words * 8), 0) << sql;
            }
            at += 1 + static_cast<size_t>(n) * words;
          };
          list(h->sNins, h->plstIns, 3);
          list(h->sNouts, h->plstOuts, 3);
          EXPECT_EQ(h->sNmaps, w[at]) << sql;
          EXPECT_EQ(h->sNmasks, w[at + 1]) << sql;
          at += 2;
          if (h->sNmaps) {
            EXPECT_EQ(memcmp(h->plstMaps, &w[at], static_cast<size_t>(h->sNmaps) * 32), 0) << sql;
          }
          at += static_cast<size_t>(h->sNmaps) * 4;
          if (h->sNmasks) {
            EXPECT_EQ(memcmp(h->plstMasks, &w[at], static_cast<size_t>(h->sNmasks) * 16), 0) << sql;
          }
          at += static_cast<size_t>(h->sNmasks) * 2;
          if (w[4] > 0) {
            EXPECT_EQ(memcmp(h->pcDataSegment, b + w[3], static_cast<size_t>(w[4])), 0) << sql;
          }
          std::set<int64_t> starts, children;
          auto off = static_cast<int64_t>(at * 8);
          EXPECT_EQ(qepQdGet(qd)->pstRoot->sOpcode, w[at]) << sql << ": the root is the first node";
          while (off < h->lDataSegment) {
            cur = off;
            qepNode* n = qepMapTree(&env_, b + off, b, const_cast<qepHdr*>(h));
            const size_t o = static_cast<size_t>(off / 8);
            EXPECT_EQ(n->sOpcode, w[o]) << sql << " @" << off;
            EXPECT_EQ(n->lStatsOffset, w[o + 1]) << sql << " @" << off;
            const std::vector<int64_t> kind = qepTestKindWords(n);
            for (size_t i = 0; i < kind.size(); i++) {
              const int64_t emitted = o + 2 + i < w.size() ? w[o + 2 + i] : -1;
              if (kind[i] == emitted) continue;
              // The writer gives a child word 0: the emitted word names a node.
              EXPECT_EQ(kind[i], 0) << sql << " @" << off << " word " << i << ": emitted " << emitted;
              children.insert(emitted);
            }
            starts.insert(off);
            out += (out.empty() ? "" : " ") + std::string(qepOpcodeName(n->sOpcode)) + "@" + std::to_string(off);
            off += 16 + static_cast<int64_t>(kind.size()) * 8;
            // A member reserved larger than its words (the join's) ends in
            // zero words: no node starts with opcode 0.
            int64_t slack = 0;
            for (; off < h->lDataSegment && w[static_cast<size_t>(off / 8)] == 0; off += 8) slack += 8;
            if (slack) out += "+" + std::to_string(slack);
          }
          EXPECT_EQ(off, h->lDataSegment) << sql << ": the nodes fill the code segment";
          for (int64_t c : children) EXPECT_TRUE(starts.count(c)) << sql << ": child word " << c;
        },
        [&](excStatus_t& e) {
          failure = std::string(e.peType->acMessage) +
                    (qd < 0 ? " (mapping the plan)" : " (the node at " + std::to_string(cur) + " after " + out + ")");
          e.peType = nullptr;
        },
        excNoFinally);
    EXPECT_EQ(failure, "") << sql;
    if (qd >= 0) qepQdFreeQep(&env_, qd, 0);
    EXPECT_EQ(qepFakeOpenSlots(), 0) << sql;
    return "mapped: " + out + "\n";
  }
};

// The main road: each statement with constants, then with host variables
// in their places (positional and named markers).
const char* const kMainRoad[] = {
    "select a, b from t",
    "select a, b from t where k = ?",
    "select a from t where a = 5 and s like 'x%'",
    "select a from t where a = ? and s like :pattern",
    "select t.a, u.c from t join u on t.k = u.k",
    "select t.a, u.c from t join u on t.k = u.k where u.c > ?",
    "select a, sum(b), count(*) from t group by a having sum(b) > 10 order by a",
    "select a, sum(b), count(*) from t where c = :c group by a having sum(b) > ? order by a",
    "select a + 1 from t order by 1 fetch first 5 only",
    "select a + ? from t where b < ? order by 1 fetch first 5 only",
    "select distinct a from t",
    "select distinct a from t where b = ?",
    "insert into t (a, s) values (1, 'x')",
    "insert into t (a, s) values (?, :s)",
    "insert into t (a, b) select a, b from u where a > 1",
    "insert into t (a, b) select a, b from u where a > ?",
    "update t set b = b + 1 where a = 2",
    "update t set b = b + ? where a = :a",
    "delete from t where a = 3",
    "delete from t where a = ?",
};

TEST_F(OptE2e, MainRoadGoldensMappedBack) {
  std::string all;
  for (const char* sql : kMainRoad) {
    const Prepared p = prepare(sql);
    // A refusal here is the refusal unit (or another gap) reached.
    ASSERT_TRUE(p.planned) << sql << ": " << p.code << " " << p.sqlstate << " " << p.message;
    all += std::string("-- ") + sql + "\n" + lines(wordsOf(p.blob)) + mapBack(p.blob, sql);
  }
  checkGoldenFile("opte2e_main", all);
}

// Each statement again as the first one over fresh heaps whose memory holds
// a pattern: a plan byte nothing wrote shows as a difference from its golden.
class OptE2eFilledHeaps : public OptE2e, public testing::WithParamInterface<const char*> {
 protected:
  static void* filled(size_t n) {
    void* p = std::malloc(n);
    if (p) memset(p, 0xA5, n);
    return p;
  }
  void SetUp() override {
    static const hpSystemAllocator filling{filled, std::free};
    hpSetSystemAllocator(&filling);
    OptE2e::SetUp();
  }
  void TearDown() override {
    OptE2e::TearDown();
    hpSetSystemAllocator(nullptr);
  }
};

TEST_P(OptE2eFilledHeaps, PlanIsTheMainRoadGoldenWordForWord) {
  const std::string sql = GetParam();
  std::ifstream in(std::string(SEM_GOLDEN_DIR) + "/opte2e_main.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string golden = text.str();
  const size_t from = golden.find("-- " + sql + "\n");
  ASSERT_NE(from, std::string::npos) << sql;
  const size_t to = golden.find('\n', golden.find("\nmapped: ", from) + 1);
  const Prepared p = prepare(sql);
  ASSERT_TRUE(p.planned) << sql << ": " << p.message;
  EXPECT_EQ("-- " + sql + "\n" + lines(wordsOf(p.blob)) + mapBack(p.blob, sql.c_str()),
            golden.substr(from, to + 1 - from));
}

INSTANTIATE_TEST_SUITE_P(MainRoad, OptE2eFilledHeaps, testing::ValuesIn(kMainRoad));

// The stored form's dependency rows: a 'T' row per base table the plan
// reads (an INSERT's target too), then the 'C' rows of the constraints and
// the '+' rows of the triggers the data-change node carries (an UPDATE's
// foreign keys and triggers travel without rows: the table's row covers
// them). T has a foreign key on B (520), a check (521) and a trigger (901).
TEST_F(OptE2e, StoredPlansRecordTheirDependencies) {
  ddFakeAddChildConstraints(&env_, kT, 0, {{520, 601, 0, {2}}});
  ddFakeAddCheckConstraints(&env_, kT, 0, {{521, 621}});
  const std::vector<ddFakeTrigger> trig[4] = {{}, {{901, 0}}, {}, {}};
  for (int64_t e : {ddTRIG_INS, ddTRIG_DEL, ddTRIG_UPD}) ddFakeAddTriggers(&env_, kT, 0, e, trig);
  const std::vector<OptDepRow> t = {{0, 'T', kT}};
  const std::vector<OptDepRow> tu = {{0, 'T', kT}, {0, 'T', kU}};
  const std::vector<OptDepRow> ins = {{0, 'T', kT}, {0, 'C', 520}, {0, 'C', 521}, {0, '+', 901}};
  const std::vector<OptDepRow> insSel = {{0, 'T', kU}, {0, 'T', kT}, {0, 'C', 520}, {0, 'C', 521}, {0, '+', 901}};
  const std::vector<OptDepRow> upd = {{0, 'T', kT}, {0, 'C', 521}};
  const std::vector<std::vector<OptDepRow>> want = {t, t, t, t, tu, tu, t, t, t, t, t, t,
                                                    ins, ins, insSel, insSel, upd, upd, t, t};
  ASSERT_EQ(want.size(), std::size(kMainRoad));
  int64_t id = 900;
  for (size_t i = 0; i < want.size(); i++) {
    const Prepared p = prepare(kMainRoad[i], ++id);
    ASSERT_TRUE(p.planned) << kMainRoad[i] << ": " << p.message;
    std::vector<OptDepRow> rows = want[i];
    for (OptDepRow& r : rows) r.qepId = id;
    const size_t n = std::min(rows.size(), optDepRows().size());
    const std::vector<OptDepRow> got(optDepRows().end() - static_cast<std::ptrdiff_t>(n), optDepRows().end());
    EXPECT_EQ(got, rows) << kMainRoad[i];
  }
  // Nothing but these rows: a transient plan stores none.
  size_t total = 0;
  for (const auto& w : want) total += w.size();
  EXPECT_EQ(optDepRows().size(), total);
  EXPECT_TRUE(prepare(kMainRoad[0]).planned);
  EXPECT_EQ(optDepRows().size(), total);
}

// The periphery of the main road: every statement plans (and maps back with
// the mapper agreeing) or answers "0A000" -64, never an internal check or
// another error. Of the refusal unit's entries none is reached from SQL
// today: the grammar has no boolean value expression (the boolean tree
// emitter), and a program's join-order set-up makes no materialized join.
TEST_F(OptE2e, PeripheryPlansOrAnswersNotBuilt) {
  const char* const sqls[] = {
      "select a from t where a in (select k from u)",
      "select a from t where a not in (select k from u where u.c > 1)",
      "select a from t where exists (select * from u where u.k = t.k)",
      "select a from t where not exists (select * from u where u.k = t.k)",
      "select a, (select max(c) from u) from t",
      "select a from t where b > (select avg(b) from u where u.k = t.k)",
      "select a from t where b > all (select b from u)",
      "select case when a > 1 then b else c end from t",
      "select a, case b when 1 then 'one' else 'many' end from t",
      "select a, rank() over (partition by k order by b) from t",
      "select a, sum(b) over (partition by k) from t",
      "select d.a from (select a, b from t where b > 1) d",
      "select d.n from (select k, count(*) as n from t group by k) d",
      // A derived union's column keeps a name only where its branches' headings agree.
      "select d.a from (select a from t union all select a from u) d where d.a > 0",
      "select * from (select a from t union select k from u) d",
      "select t.a from t left join u on t.k = u.k",
      "select t.a from t left join u on t.s like 'x%'",
      "select t.a, u.c from t right join u on t.k = u.k where u.c > 0",
      "select a from t union select k from u",
      "select a from t where a = 1 or b = 2",
      "select a from t where a between 1 and 5",
      "select a from t where a in (1, 2, 3)",
      "select a from t where s is null",
      "select a from t with sample of 10",
      "select t.a from t, u, t t2 where t.k = u.k and t2.k = u.k",
      "update t set b = (select max(b) from u) where a = 1",
      "delete from t where k in (select k from u)",
      "insert into t (a) select count(*) from u",
      "select upper(s), length(s), substr(s, 1, 2) from t",
      "select a from t order by s desc, a",
  };
  for (const char* sql : sqls) {
    const Prepared p = prepare(sql);
    if (p.planned) {
      mapBack(p.blob, sql);
      continue;
    }
    EXPECT_EQ(p.code, -64) << sql << ": " << p.message;
    EXPECT_EQ(p.sqlstate, "0A000") << sql;
  }
}

// The prepare's entry: the plan mapped into a descriptor with the result
// columns' descriptions (name, client type and length, column number and
// table of a plain column), the FROM list's tables and the result count.
TEST_F(OptE2e, ThePreparesEntryDescribesResultsAndTables) {
  // Per statement of the main road (constants' forms): each result as
  // name/type/length/column/table, the FROM list's tables, the root.
  const struct {
    const char* results;
    const char* tables;
    const char* root;
  } want[] = {
      {"A/2/8/1/40 B/2/8/2/40", "40", "N2QL"},
      {"A/2/8/1/40", "40", "N2QL"},
      {"A/2/8/1/40 C/2/8/2/41", "40 41", "N2QL"},
      // SUM of an INTEGER is a DECIMAL(20) (length: precision << 8), COUNT(*) a BIGINT.
      {"A/2/8/1/40 2/8/5120/0/0 3/21/8/0/0", "40", "N2QL"},
      {"1/2/8/0/0", "40", "N2QL"},
      {"A/2/8/1/40", "40", "N2QL"},
      {"", "", "insert"},
      {"", "", "insert"},
      {"", "", "update"},
      {"", "", "delete"},
  };
  ASSERT_EQ(std::size(want) * 2, std::size(kMainRoad));
  for (size_t i = 0; i < std::size(want); i++) {
    const char* sql = kMainRoad[2 * i];
    Analysis a = analyse(sql);
    ASSERT_NE(a.query, nullptr) << sql;
    char* q = semCompactTree(&env_, reinterpret_cast<char*>(a.query), sem_.Mob);
    int64_t qd = -1;
    const Analysis r = attempt([&] { qd = optBuildAndMapQep(&env_, q); });
    ASSERT_EQ(r.raised, 0) << sql << ": " << r.message;
    qepSo* so = qepQdGet(qd);
    std::string results, tables;
    for (int64_t c = 0; c < so->nProjCount; c++) {
      const namelist& n = so->astSelListNames[c];
      results += std::string(c ? " " : "") + (n.name ? n.name : "-") + "/" + std::to_string(n.type) + "/" +
                 std::to_string(n.length) + "/" + std::to_string(n.colno) + "/" + std::to_string(n.tid);
    }
    for (int64_t t = 0; t < so->nTables; t++) tables += (t ? " " : "") + std::to_string(so->astTableIds[2 * t]);
    EXPECT_EQ(results, want[i].results) << sql;
    EXPECT_EQ(tables, want[i].tables) << sql;
    EXPECT_EQ(env_.cols, so->nProjCount) << sql;
    EXPECT_STREQ(qepOpcodeName(so->pstRoot->sOpcode), want[i].root) << sql;
    // The descriptor owns the lists: its release frees them.
    qepQdFreeQep(&env_, qd, 0);
  }
  EXPECT_EQ(qepFakeOpenSlots(), 0);
}

// A client's descriptor counts its columns in a signed 16-bit word: 32,767
// result columns are described, one more is refused as too complex before
// any plan is made.
TEST_F(OptE2e, ResultColumnsUpToTheDescriptorsSignedCount) {
  for (const int64_t n : {int64_t{32767}, int64_t{32768}}) {
    SCOPED_TRACE(n);
    std::string sql = "select a";
    sql.reserve(static_cast<size_t>(n) * 3 + 16);
    for (int64_t i = 1; i < n; i++) sql += ",a";
    sql += " from t";
    Analysis a = analyse(sql);
    ASSERT_NE(a.query, nullptr) << a.message;
    char* q = semCompactTree(&env_, reinterpret_cast<char*>(a.query), sem_.Mob);
    int64_t qd = -1;
    const Analysis r = attempt([&] { qd = optBuildAndMapQep(&env_, q); });
    if (n <= INT16_MAX) {
      ASSERT_EQ(r.raised, 0) << r.message;
      EXPECT_EQ(qepQdGet(qd)->nProjCount, n);
      qepQdFreeQep(&env_, qd, 0);
    } else {
      EXPECT_EQ(r.raised, -213);
      EXPECT_EQ(r.sqlstate, "54001");
      EXPECT_EQ(qd, -1);
    }
  }
  EXPECT_EQ(qepFakeOpenSlots(), 0);
}

// ---- The golden plan suite -------------------------------------------------------

// One schema for the suite: T (10,000 rows), U (500 rows) and R1 to R10
// (K, V; 100 x i rows).
class OptSuite : public OptE2e {
 protected:
  void SetUp() override {
    OptE2e::SetUp();
    for (int i = 1; i <= 10; i++) {
      const std::string name = "R" + std::to_string(i);
      rows(addTable(name.c_str(), kT + 10 + i, {{"K", integerT}, {"V", integerT}}), 100 * i);
    }
    rows(t_, 10000);
    rows(u_, 500);
    xTraceLevel |= OPT_TRACE;
    bExplainPlan = 1;
  }
  void TearDown() override {
    xTraceLevel &= ~OPT_TRACE;
    bExplainPlan = 0;
    OptE2e::TearDown();
  }
  // The table's rows, in its description and as the engine counts them
  // (the values of its mask column).
  void rows(ddTable* t, int64_t n) {
    const int64_t id = t->Obid[0];
    t->lCard = static_cast<uint64_t>(n);
    t->lPages = n * t->sColCount / 131072 + 1;
    const auto mask = static_cast<CID>(90000 + id);
    fakeSetRelInfo(static_cast<EID>(id), 276, static_cast<int64_t>(mask));
    fakeSetInfo(mask, 39, n);
  }
};

// The text between the first line starting with from and the first line
// after it starting with to, trimmed of blank lines.
std::string section(const std::string& text, const std::string& from, const std::string& to) {
  size_t a = text.find(from);
  if (a == std::string::npos) return "(none)\n";
  a = text.find('\n', a) + 1;
  size_t b = text.find(to, a);
  std::string s = text.substr(a, b == std::string::npos ? std::string::npos : b - a);
  while (!s.empty() && (s[0] == '\n')) s.erase(0, 1);
  while (s.size() > 1 && s[s.size() - 1] == '\n' && s[s.size() - 2] == '\n') s.pop_back();
  return s;
}

std::string joins(const char* first, int n, bool star) {
  std::string s = std::string("select t.a from t") + first;
  for (int i = 1; i <= n; i++) s += ", r" + std::to_string(i);
  s += " where ";
  for (int i = 1; i <= n; i++) {
    if (i > 1) s += " and ";
    const std::string me = "r" + std::to_string(i) + ".k";
    s += me + " = " + (star || i == 1 ? std::string(*first ? "u.k" : "t.k") : "r" + std::to_string(i - 1) + ".k");
  }
  return s + (*first ? " and t.k = u.k" : "");
}

// Each statement's final plan dump and explain plan (checked by hand),
// header words, code and data segments, and the mapped nodes.
TEST_F(OptSuite, GoldenPlans) {
  const std::vector<std::string> sqls = {
      "select t.a, u.c from t join u on t.k = u.k",
      "select t.a, r1.v from t, u, r1 where t.k = u.k and u.k = r1.k",
      "select t.a from t join u on t.k = u.k join r1 on u.k = r1.k join r2 on r1.k = r2.k",
      joins(", u", 4, false),
      joins("", 7, true),
      joins(", u", 10, false),
      "select t.a, u.c from t, u where t.k = u.k and t.a > 5 and u.c < 3",
      "select t.a, u.c from t, u where t.a = 1",
      "select t.a, u.c from t left join u on t.k = u.k",
      "select t.a, u.c from t right join u on t.k = u.k where u.c > 0",
      "select t.a from t left join u on t.k = u.k left join r1 on u.k = r1.k",
      "select t.a from t left join u on t.k = u.k and u.c > 1 where t.b < 10",
      "select a from t where exists (select * from u where u.k = t.k)",
      "select a from t where not exists (select * from u where u.k = t.k and u.c = 2)",
      "select a from t where k in (select k from r1 where v > 3)",
      "select a, (select max(c) from u) from t",
      "select a from t where b > (select avg(b) from u where u.k = t.k)",
      "select a from t where b > all (select b from u)",
      "select a, sum(b), count(*) from t group by a having sum(b) > 10 order by a",
      "select u.c, count(*) from t join u on t.k = u.k group by u.c having count(*) > 2",
      "select count(*) from t",
      "select distinct a from t where b > 1",
      "select a from t union select k from u",
      "select a from t union all select k from u union all select k from r1",
      "select a + 1 from t order by 1 fetch first 5 only",
      "select case when a > 1 then b else c end from t",
      "select a, rank() over (partition by k order by b) from t",
      "select d.n from (select k, count(*) as n from t group by k) d where d.n > 1",
      "insert into t (a, s) values (1, 'x')",
      "insert into t (a, b) select k, c from u where c > 1",
      "update t set b = b + 1 where a = 2",
      "delete from t where k in (select k from u)",
      "select a * b + 1, a * b + 2 from t",
      "select a, sum(a * b), sum(a * b) + 1 from t group by a",
  };
  std::string all;
  for (const std::string& sql : sqls) {
    testing::internal::CaptureStdout();
    const Prepared p = prepare(sql);
    const std::string trace = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(p.planned) << sql << ": " << p.code << " " << p.message;
    all += "== " + sql + "\n-- plan\n" + section(trace, "-- Final Query Plan --", "#####################") +
           "-- explain\n" + section(trace, "##### Explain Plan #####", ">>>> End QEP Generation");
    const std::vector<int64_t> w = wordsOf(p.blob);
    const size_t hdr = static_cast<size_t>(qepHeaderSize(w[5], w[6 + 3 * w[5]], w[7 + 3 * (w[5] + w[6 + 3 * w[5]])],
                                                         w[8 + 3 * (w[5] + w[6 + 3 * w[5]])]) / 8);
    const size_t code = static_cast<size_t>(w[3] / 8), data = static_cast<size_t>(w[4] / 8);
    ASSERT_EQ(w.size(), code + data + 2) << sql;
    EXPECT_EQ(w[code + data], 0) << sql;
    EXPECT_EQ(w[code + data + 1], 0) << sql;
    all += "-- header\n" + lines({w.begin(), w.begin() + static_cast<std::ptrdiff_t>(hdr)}) + "-- code\n" +
           lines({w.begin() + static_cast<std::ptrdiff_t>(hdr), w.begin() + static_cast<std::ptrdiff_t>(code)}) +
           "-- data\n" +
           lines({w.begin() + static_cast<std::ptrdiff_t>(code), w.begin() + static_cast<std::ptrdiff_t>(code + data)});
    all += mapBack(p.blob, sql.c_str());
  }
  checkGoldenFile("opte2e_suite", all);
}

}  // namespace
