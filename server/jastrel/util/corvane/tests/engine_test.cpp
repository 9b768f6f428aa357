// The bridge over the real relation and column layers: the engine started, a
// fresh database mounted from a private folder, the request's user attached,
// and a table made, filled, read, committed and rolled back through the al_
// wrappers as the DDL and the INSERT node call them, then read again after
// the database is mounted anew.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/jastrel/util/corvane/tests/engine_fixture.h"
#include "engine/fm/fm.h"
#include "engine/fs/pops.h"
#include "engine/tst/harness/harness.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr ARG kIntegers = 164;
constexpr ARG kCharacters = 169;
constexpr ARG kValueList = 273, kInsertValues = 466;
constexpr ARG kPrepareAndCommit = 3;
constexpr TID kScan = 64;  // tuples read back: more than any test inserts
constexpr WdbDataType kName = varcharT | 20;
// The bridge's relation, dump, column, timing and information lines.
constexpr int64_t AL_TRACE_BITS = 0x2 | 0x8 | 0x80 | 0x1000 | 0x8000;

struct Table {
  RID rel = 0;
  AID id = 0, name = 0;
};
// A row as SQL reads it: the integer, and the name or nothing for NULL.
using Row = std::pair<int64_t, std::string>;
constexpr const char* kNull = "<null>";

class EngineBridge : public RealEngineTest {
 protected:
  void TearDown() override {
    traceOff();
    RealEngineTest::TearDown();
  }

  // The bridge's trace lines go to traced_.
  static inline std::string traced_;
  void traceOn(int64_t bits) {
    XTraceEngineHooks h{[](const char* t) { traced_ += t; }, [](const char*) {}, [](int fd) { return fd; }};
    XTraceSetEngineHooks(&h);
    xTraceLevel = bits | XTRC_ENGINE_ROUTE;
    XTraceReset();
    x_bTraceInitialized = true;
    x_TraceInfo.lTraceLevel = xTraceLevel;
    traced_.clear();
  }
  void traceOff() {
    xTraceLevel = 0;
    XTraceReset();
    XTraceSetEngineHooks(nullptr);
  }

  // The user logs out (rolling back what is open), the database is dismounted
  // and mounted again, and the user attaches afresh.
  void mountAgain() {
    ASSERT_EQ(failure([&] { utlDetachCorvane(&env_, 0); }), "");
    EXPECT_EQ(user_.hCtx, -1);
    ASSERT_EQ(al_rel_dismount(&env_, kDismountLevel), 0);
    mounted_ = false;
    EXPECT_EQ(x_dbdesc[0].pMutex, nullptr);
    mount();
  }

  void commit() {
    al_rel_commit(&env_, REL_COMMIT_PLAIN, kPrepareAndCommit);
    user_.trncor = 0;
  }
  void rollback() {
    al_rel_rollback(&env_, 0);
    user_.trncor = 0;
  }

  // CREATE TABLE t (id INTEGER, name VARCHAR(20)) as the DDL makes it: a
  // domain per column, the base relation, an attribute per column.
  Table createTable() {
    const DID ints = al_rel_create_dom(&env_, kIntegers, REL_CREATE_SQL);
    const DID chars = al_rel_create_dom(&env_, kCharacters, REL_CREATE_SQL);
    Table t;
    t.rel = al_rel_create_rel(&env_, REL_CREATE_SQL);
    t.id = al_rel_create_att(&env_, t.rel, ints, REL_ATT_NORMAL);
    t.name = al_rel_create_att(&env_, t.rel, chars, REL_ATT_NORMAL);
    return t;
  }

  static std::string doubleSlot(double v) {
    std::string slot(16, '\0');
    memcpy(slot.data() + 8, &v, sizeof v);
    return slot;
  }
  static std::string integerSlot(int64_t v) {
    std::string slot(16, '\0');
    memcpy(slot.data() + 8, &v, sizeof v);
    return slot;
  }
  // The tuples a selection column holds, among the first kScan.
  std::vector<TID> tuplesOf(CID sel) {
    std::vector<TID> out;
    for (TID tuple = 1; tuple <= kScan; tuple++)
      if (al_col_ent1(&env_, sel, tuple) != 0) out.push_back(tuple);
    return out;
  }

  // The value's entity in the attribute's domain, entered when new; 0 for NULL.
  EID entity(AID att, WdbDataType type, const char* slot) {
    if (!slot) return 0;
    char text[64] = {};
    const int64_t n = utlQlVal2N(&env_, type, text, slot);
    const DID dom = al_rel_info(&env_, att, WHAT_ATT_REL_DOMS);
    VAL v{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(text)};
    return al_dom_ent1(&env_, al_rel_info(&env_, dom, WHAT_DOM_REL_COLS), DOM_ENT_ENTER, &v);
  }
  // INSERT INTO t VALUES (id, name) as the INSERT node runs a VALUES row.
  void insert(const Table& t, int64_t id, const char* name) {
    const std::string idSlot = integerSlot(id);
    char nameSlot[8 + 4 + 21] = {};
    if (name) {
      const auto len = static_cast<uint32_t>(strlen(name));
      memcpy(nameSlot + 8, &len, 4);
      memcpy(nameSlot + 12, name, len);
    }
    std::vector<uint64_t> bytes((rpairs_size(2) + 7) / 8);
    auto* p = reinterpret_cast<RPAIRS*>(bytes.data());
    p->argc = 2;
    p->what = kValueList;
    p->pairs[0] = RPAIR{t.id, entity(t.id, integerT, idSlot.data()), 0, 0, 0, 0};
    p->pairs[1] = RPAIR{t.name, entity(t.name, kName, name ? nameSlot : nullptr), 0, 0, 0, 0};
    al_rel_assign(&env_, 0, 0, p, kInsertValues);
  }

  // The attribute's value at the tuple as a slot's content.
  std::string valueAt(AID att, WdbDataType type, TID tuple, int64_t* integer) {
    const EID e = al_col_ent1(&env_, al_rel_info(&env_, att, WHAT_ATT_REL_COLS), tuple);
    if (e == 0) return kNull;
    const DID dom = al_rel_info(&env_, att, WHAT_ATT_REL_DOMS);
    char text[64] = {};
    al_dom_val1(&env_, al_rel_info(&env_, dom, WHAT_DOM_REL_COLS), e, text, sizeof text - 1);
    char slot[8 + 4 + 21] = {};
    utlNVal2Ql(&env_, type, slot, text, 0);
    if (integer) {
      memcpy(integer, slot + 8, sizeof *integer);
      return "";
    }
    uint32_t len = 0;
    memcpy(&len, slot + 8, 4);
    return std::string(slot + 12, len);
  }
  // SELECT id, name FROM t: the rows of the relation's mask by tuple, and
  // the count the mask answers.
  std::map<TID, Row> select(const Table& t, EID* count = nullptr) {
    std::map<TID, Row> rows;
    const CID mask = al_rel_info(&env_, t.rel, WHAT_REL_REL_MASKS);
    if (count) *count = al_col_info(&env_, mask, COL_INFO_SET);
    for (TID tuple : tuplesOf(mask)) {
      int64_t id = 0;
      valueAt(t.id, integerT, tuple, &id);
      rows[tuple] = Row{id, valueAt(t.name, kName, tuple, nullptr)};
    }
    return rows;
  }
  static std::vector<Row> values(const std::map<TID, Row>& rows) {
    std::vector<Row> out;
    for (const auto& [tuple, row] : rows) out.push_back(row);
    return out;
  }
};

TEST_F(EngineBridge, CommittedRowsAreReadInTheirTransactionAfterItAndAfterAMountAgain) {
  Table t;
  const std::vector<Row> want{{1, "ann"}, {2, kNull}, {-7, "bo"}, {2, "ann"}};
  EID count = 0;
  ASSERT_EQ(failure([&] {
              t = createTable();
              EXPECT_NE(user_.trncor, 0u) << "the first creation opens the user's transaction";
              for (const Row& r : want) insert(t, r.first, r.second == kNull ? nullptr : r.second.c_str());
              EXPECT_EQ(values(select(t, &count)), want);
              EXPECT_EQ(count, want.size());
              commit();
              EXPECT_EQ(values(select(t, &count)), want) << "in the next transaction";
              EXPECT_NE(user_.trncor, 0u);
            }),
            "");
  mountAgain();
  ASSERT_EQ(failure([&] { EXPECT_EQ(values(select(t, &count)), want); }), "");
  EXPECT_EQ(count, want.size());
}

TEST_F(EngineBridge, ARolledBackInsertLeavesTheCommittedRowsAndAMountAgainKeepsThat) {
  Table t;
  ASSERT_EQ(failure([&] {
              t = createTable();
              insert(t, 10, "kept");
              commit();
              insert(t, 11, "undone");
              insert(t, 12, "undone too");
              EXPECT_EQ(select(t).size(), 3u);
              rollback();
              EXPECT_EQ(values(select(t)), (std::vector<Row>{{10, "kept"}}));
              // The numbers the rollback gave up do not bring the rows back.
              insert(t, 13, "after");
              commit();
            }),
            "");
  mountAgain();
  EID count = 0;
  ASSERT_EQ(failure([&] {
              EXPECT_EQ(values(select(t, &count)), (std::vector<Row>{{10, "kept"}, {13, "after"}}));
            }),
            "");
  EXPECT_EQ(count, 2u);
}

// The engine's own events around a commit, in order: the checkpoint's
// final state (the record-file manager's commit hook) and the flushes
// below it, from whichever thread makes them.
std::mutex g_eventsMutex;
std::vector<std::string> g_events;
void note(const char* e) {
  std::lock_guard<std::mutex> g(g_eventsMutex);
  g_events.push_back(e);
}
void noteCheckpoint() { note("checkpoint"); }
bool noteFlush(int op, int, const void*, size_t, int64_t, ssize_t*) {
  if (op == FS_IO_FLUSH) note("flush");
  return false;
}

// A commit answers its caller only once the checkpoint that holds it has
// flushed (other sessions may commit into the same checkpoint meanwhile).
TEST_F(EngineBridge, ACommitAnswersOnlyAfterItsCheckpointIsFlushed) {
  ASSERT_EQ(failure([&] {
              const Table t = createTable();
              insert(t, 1, "first");
              commit();
              insert(t, 2, "second");
              g_events.clear();
              fm_set_commit_hook(noteCheckpoint);
              fs_set_io_hook(noteFlush);
              note("commit");
              commit();
              note("answered");
              fs_set_io_hook(nullptr);
              fm_set_commit_hook(nullptr);
            }),
            "");
  fs_set_io_hook(nullptr);
  fm_set_commit_hook(nullptr);
  std::lock_guard<std::mutex> g(g_eventsMutex);
  const auto at = [](const char* e, size_t from = 0) {
    return std::find(g_events.begin() + static_cast<std::ptrdiff_t>(from), g_events.end(), e) - g_events.begin();
  };
  const size_t checkpoint = static_cast<size_t>(at("checkpoint"));
  ASSERT_LT(checkpoint, g_events.size()) << "no checkpoint before the answer";
  EXPECT_LT(at("commit"), static_cast<std::ptrdiff_t>(checkpoint));
  EXPECT_LT(at("flush", checkpoint), at("answered"));
}

TEST_F(EngineBridge, ATableMadeInARolledBackTransactionIsGone) {
  Table t;
  ASSERT_EQ(failure([&] {
              t = createTable();
              insert(t, 1, "x");
              rollback();
            }),
            "");
  const std::string raised = failure([&] { select(t); });
  EXPECT_NE(raised, "") << "the relation outlived its rollback";
  // The failure leaves the user able to go on: a new table is made and kept.
  Table u;
  ASSERT_EQ(failure([&] {
              rollback();
              u = createTable();
              insert(u, 5, "y");
              commit();
            }),
            "");
  mountAgain();
  ASSERT_EQ(failure([&] { EXPECT_EQ(values(select(u)), (std::vector<Row>{{5, "y"}})); }), "");
}

TEST_F(EngineBridge, TheTraceShowsTheEnginesOwnNumbers) {
  traceOn(AL_TRACE_BITS);
  ASSERT_EQ(failure([&] {
              const Table t = createTable();
              insert(t, 3, "traced");
              EXPECT_EQ(values(select(t)), (std::vector<Row>{{3, "traced"}}));
              commit();
            }),
            "");
  // The answer line after a head line: its last word.
  const auto answerTo = [](const std::string& head) -> std::string {
    const size_t at = traced_.find(head);
    if (at == std::string::npos) return "no " + head;
    const size_t eol = traced_.find('\n', at + head.size() + 1);
    const size_t word = traced_.rfind(' ', eol);
    return traced_.substr(word + 1, eol - word - 1);
  };
  // A new database's first user relation, attributes and domains.
  EXPECT_EQ(answerTo("rel_create_dom(0xa4, 0x33)\n"), "1");
  EXPECT_EQ(answerTo("rel_create_dom(0xa9, 0x33)\n"), "2");
  EXPECT_EQ(answerTo("rel_create_rel(0x33)\n"), "129");
  EXPECT_EQ(answerTo("rel_create_att(129, 1, 0x41)\n"), "1025");
  EXPECT_EQ(answerTo("rel_create_att(129, 2, 0x41)\n"), "1026");
  EXPECT_NE(traced_.find("      val.val: 'traced'\n"), std::string::npos);
  EXPECT_EQ(answerTo("rel_commit(0xd1)\n"), "0");
  EXPECT_EQ(traced_.find("Failure"), std::string::npos);
  EXPECT_GE(user_.lCorvaneTime, 0);
}

TEST_F(EngineBridge, NumericAssignmentRoundsIntoTheTargetAndRefusesWhatDoesNotFit) {
  user_.pvTempPool = TempPoolInitialize(&env_);
  AID value = 0, target = 0;
  TID first = 0, second = 0;
  ASSERT_EQ(failure([&] {
              const RID rel = qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
              al_rel_allocate(&env_, rel, 0, 0);
              value = qep_rel_create_att(&env_, rel, utlGetDomainId(&env_, double_floatT), REL_ATT_NORMAL);
              target = qep_rel_create_att(&env_, rel, utlGetDomainId(&env_, integerT), REL_ATT_NORMAL);
              const SID sel = qep_rel_create_sel(&env_);
              al_rel_allocate(&env_, rel, sel, 2);
              const std::vector<TID> made = tuplesOf(qep_rel_info(&env_, sel, WHAT_SEL_MASK));
              ASSERT_EQ(made.size(), 2u);
              first = made[0];
              second = made[1];
              const CID valueCol = qep_rel_info(&env_, value, WHAT_ATT_REL_COLS);
              al_col_assign1(&env_, valueCol, 0, first, entity(value, double_floatT, doubleSlot(7.4).data()));
              al_col_assign1(&env_, valueCol, 0, second, entity(value, double_floatT, doubleSlot(-12.6).data()));
              utlAssignNumeric(&env_, integerT, target, value, sel);
              int64_t v = 0;
              valueAt(target, integerT, first, &v);
              EXPECT_EQ(v, 7);
              valueAt(target, integerT, second, &v);
              EXPECT_EQ(v, -13);

              al_col_assign1(&env_, valueCol, 0, second, entity(value, double_floatT, doubleSlot(3e9).data()));
            }),
            "");
  diag_.sNumber = 0;
  EXPECT_EQ(failure([&] { utlAssignNumeric(&env_, integerT, target, value, 0); }), "-4 invalid number");
  EXPECT_EQ(standinLastCond().sqlstate, "22003");
  EXPECT_EQ(diag_.sNumber, 1);
}

// The range checks of unsigned and float targets over the engine's own
// value selections.
TEST_F(EngineBridge, UnsignedAndFloatTargetsRefuseWhatLiesOutsideTheirRange) {
  struct Case {
    WdbDataType target;
    double value;
    bool fits;
  };
  const Case cases[] = {
      {unsignedT, 5, true}, {unsignedT, -1, false},  {unsignedT, 1e39, false},
      {floatT, 5, true},    {floatT, -1, true},      {floatT, 1e39, false},
  };
  user_.pvTempPool = TempPoolInitialize(&env_);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + " " + std::to_string(c.value));
    const std::string raised = failure([&] {
      const RID rel = qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
      al_rel_allocate(&env_, rel, 0, 0);
      const AID value = qep_rel_create_att(&env_, rel, utlGetDomainId(&env_, double_floatT), REL_ATT_NORMAL);
      const AID target = qep_rel_create_att(&env_, rel, utlGetDomainId(&env_, c.target), REL_ATT_NORMAL);
      const SID sel = qep_rel_create_sel(&env_);
      al_rel_allocate(&env_, rel, sel, 1);
      const std::vector<TID> made = tuplesOf(qep_rel_info(&env_, sel, WHAT_SEL_MASK));
      ASSERT_EQ(made.size(), 1u);
      al_col_assign1(&env_, qep_rel_info(&env_, value, WHAT_ATT_REL_COLS), 0, made[0],
                     entity(value, double_floatT, doubleSlot(c.value).data()));
      utlAssignNumeric(&env_, c.target, target, value, sel);
    });
    EXPECT_EQ(raised, c.fits ? "" : "-4 invalid number");
    ASSERT_EQ(failure([&] { rollback(); }), "");  // the temporary objects go
  }
}

TEST_F(EngineBridge, AStatementsTemporaryObjectsComeBackEmptyAndGoAtCommit) {
  user_.pvTempPool = TempPoolInitialize(&env_);
  RID rel = 0;
  AID att = 0;
  SID sel = 0;
  ASSERT_EQ(failure([&] {
              rel = qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
              al_rel_allocate(&env_, rel, 0, 0);  // ready for tuples
              att = qep_rel_create_att(&env_, rel, utlGetDomainId(&env_, integerT), REL_ATT_NORMAL);
              sel = qep_rel_create_sel(&env_);
              al_rel_allocate(&env_, rel, sel, 3);
              const CID selCol = qep_rel_info(&env_, sel, WHAT_SEL_MASK);
              const CID attCol = qep_rel_info(&env_, att, WHAT_ATT_REL_COLS);
              const std::vector<TID> made = tuplesOf(selCol);
              ASSERT_EQ(made.size(), 3u);
              EXPECT_EQ(al_col_info(&env_, selCol, COL_INFO_SET), 3u);
              al_col_assign1(&env_, attCol, selCol, 0, entity(att, integerT, integerSlot(5).data()));
              int64_t v = 0;
              valueAt(att, integerT, made[1], &v);
              EXPECT_EQ(v, 5);

              TempPoolReset(&env_);  // the statement ends
              EXPECT_EQ(qep_rel_create_rel(&env_, REL_CREATE_TEMPORARY), rel);
              EXPECT_EQ(qep_rel_create_att(&env_, rel, utlGetDomainId(&env_, integerT), REL_ATT_NORMAL), att);
              EXPECT_EQ(qep_rel_create_sel(&env_), sel);
              EXPECT_EQ(al_col_info(&env_, selCol, COL_INFO_SET), 0u);
              for (TID tuple : made) EXPECT_EQ(al_col_ent1(&env_, attCol, tuple), 0u) << tuple;

              commit();  // temporary objects do not outlive the transaction
            }),
            "");
  EXPECT_NE(failure([&] { al_rel_info(&env_, sel, WHAT_SEL_MASK); }), "") << "the selection outlived its commit";
  ASSERT_EQ(failure([&] {
              rollback();
              EXPECT_NE(qep_rel_create_sel(&env_), 0u);
            }),
            "");
}

// A cancel from another thread while the request is inside the engine's
// cross product: the engine is interrupted inside the call, the call ends
// with the cancel's code and P0400, promptly; the interrupt's deadline does
// not reach the session's next statement.
TEST_F(EngineBridge, ACancelInterruptsTheEnginesLongCallAndTheSessionGoesOn) {
  constexpr int kRows = 1000;  // a million pairs a join: tiny tables, a call long enough to land in
  constexpr ARG kJoinList = 272, kCross = 518, kAnyWay = 545, kEqual = 1281;
  Table a = createTable(), b = createTable();
  for (int i = 0; i < kRows; i++) {
    insert(a, i, nullptr);
    insert(b, i, nullptr);
  }
  const RID meta = al_rel_create_rel(&env_, REL_CREATE_TEMPORARY);
  const AID mo = al_rel_create_att(&env_, meta, 0, REL_ATT_FUNCTION);
  const AID mi = al_rel_create_att(&env_, meta, 0, REL_ATT_FUNCTION);
  const SID joined = al_rel_create_sel(&env_);
  std::vector<uint64_t> bytes((rpairs_size(1) + 7) / 8);
  auto* pairs = reinterpret_cast<RPAIRS*>(bytes.data());
  pairs->argc = 1;
  pairs->what = kJoinList;
  pairs->pairs[0] = RPAIR{a.id, b.id, 0, 0, kEqual, 0};
  auto cross = [&] { al_rel_join(&env_, mo, mi, joined, pairs, 0, 0, kCross, kAnyWay); };
  ASSERT_EQ(failure(cross), "");
  EXPECT_EQ(al_col_info(&env_, al_rel_info(&env_, joined, WHAT_SEL_MASK), COL_INFO_SET), EID{kRows} * kRows);

  thread_.iUserState.store(1);  // inside the SQL layer, as the dispatch sets it
  std::atomic<bool> ended{false};
  std::atomic<int> rounds{0}, interrupted{0};
  std::chrono::steady_clock::time_point asked;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    asked = std::chrono::steady_clock::now();
    thread_.iUserState.store(2);
    // As the connection manager gives it: again while the cancel stands.
    while (!ended.load() && thread_.iUserState.load() == 2 && rounds.load() < 40) {
      if (al_interrupt(&thread_)) interrupted++;
      rounds++;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::string why;
  for (int i = 0; i < 200 && why.empty(); i++) why = failure(cross);
  const auto end = std::chrono::steady_clock::now();
  ended = true;
  canceller.join();
  EXPECT_EQ(why, "-169 Statement Canceled");
  EXPECT_EQ(thread_.iUserState.load(), 1);
  EXPECT_GE(interrupted.load(), 1) << "no interrupt met the engine inside a call";
  EXPECT_LT(std::chrono::duration<double>(end - asked).count(), 1.0);
  EXPECT_EQ(standinLastCond().sqlstate, "P0400");
  EXPECT_EQ(thread_.aulEngineConns[0].load() | thread_.aulEngineConns[1].load(), 0u);
  EXPECT_EQ(thread_.bEngineInterrupted.load(), 0);

  // Without a cancel the interrupt finds nothing to do; the session's next
  // statements run whole, on the column layer first.
  EXPECT_FALSE(al_interrupt(&thread_));
  EXPECT_EQ(failure([&] { EXPECT_GE(al_col_info(&env_, al_rel_info(&env_, a.rel, WHAT_REL_REL_MASKS), COL_INFO_SET), 0u); }), "");
  EXPECT_EQ(failure(cross), "");
  EXPECT_EQ(al_col_info(&env_, al_rel_info(&env_, joined, WHAT_SEL_MASK), COL_INFO_SET), EID{kRows} * kRows);
}

}  // namespace
