// The result-row node over the fake engine: the block rule, refills and
// growth, the fetch orientations, NULLs, large binary values, close, the
// column export, allocation failures and the time-out around the sub-plan.
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/testing/qepkit.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"
#include "server/jastrel/util/testing/standin.h"

namespace qep_test {
namespace {

using bridge_test::Raised;

// The sub-plan stand-in: leaves rows_ in envblock.rows when it runs, and
// notes every action with the time-out it saw.
struct Sub {
  // The state is static because the executor is installed as a plain function and has no object to
  // reach. A test sets rows before it opens the plan.
  static inline uint64_t rows = 0;
  static inline std::vector<std::pair<int64_t, int64_t>> seen;  // action, lTimeout
  static inline bool raiseOnOpen = false;
  static void exec(envblock* env, qepSo* so) {
    // Noted before the possible raise, so an open that fails is still on record with its time-out.
    seen.emplace_back(so->sOp, env->lTimeout);
    if (so->sOp == QEPSTART && raiseOnOpen) {
      excJump(env->exceptions, excError(env, -64, "sub-plan failed"));
    }
    // The row count is handed over at the fetch and not at the start, so the node has to run both
    // before it can size its buffer.
    if (so->sOp == QEPFETCH) env->rows = rows;
  }
};

constexpr int64_t kIntDisp = 12;  // "-2147483648" and its terminator
constexpr int64_t kTextDisp = 65;  // CHAR(64)

// What plan() needs to know of one result column: its type, its display size with room for the
// terminator, and its flags.
struct Col {
  int64_t type;
  int64_t disp;
  int64_t flags = 0;
};

// Puts the result node over Sub and a fake engine whose data follow from the row number: row r has
// identifier r and the text of r. A wrong position or block start therefore shows up as a wrong
// value. A test sets Sub::rows and the optional NULLs or binary value, builds the plan, then
// drives a QepRun.
class N2ql : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    Sub::rows = 0;
    Sub::seen.clear();
    Sub::raiseOnOpen = false;
    qepSetExecutor(QEP_OP_CDSTAR, Sub::exec);
    // Identifiers are the row numbers (a NULL for the rows in nulls_);
    // values the row number's text.
    fakeOnFill([this](const std::string& name, const std::vector<uint64_t>& args, void* buf) {
      uint64_t start = 0, count = 0;
      // A fill call does not say which rows it is for, so they are taken from the col_count call
      // before it. The loop runs through the whole log and the last match wins.
      for (const FakeCall& c : fakeCalls())
        if (c.name == "col_count") start = c.args[2], count = c.args[3];
      if (name == "col_dump") {
        auto* ids = static_cast<EID*>(buf);
        // Identifier 0 stands for NULL. With start 10001 the first entry is 10001, unless that row
        // is in nulls_.
        for (uint64_t i = 0; i < args[3]; i++) ids[i] = nulls_.count(start + i) ? 0 : start + i;
        return;
      }
      const uint64_t width = args[4];
      if (binaryValue_) {
        // A width of 8 is taken as the question for the length and any other width as the one for
        // the bytes. A stored value must therefore not be 8 bytes long itself, nor shorter than
        // the width asked for.
        if (width == 8) {
          const uint64_t len = binaryValue_->size();
          memcpy(buf, &len, 8);
        } else {
          memcpy(buf, binaryValue_->data(), width);
        }
        return;
      }
      // Rows in nulls_ get their text as well, so only the zero identifier tells the node that
      // such a row is NULL.
      for (uint64_t i = 0; i < count; i++) {
        std::string t = std::to_string(start + i);
        char* slot = static_cast<char*>(buf) + i * width;
        memset(slot, 'x', width);  // the engine leaves no terminator at the last byte
        // Copies the terminator too, so the slot must be at least one byte wider than the digits.
        // The 12 bytes of an integer column are enough for the row numbers used here.
        memcpy(slot, t.c_str(), t.size() + 1);
      }
    });
  }
  void TearDown() override {
    // The allocator hook is global; left in place, the failing one of the allocation test would
    // reach later tests.
    qepN2QLSetAlloc(nullptr);
    QepTest::TearDown();
  }
  // The plan: result rows over the stand-in, with the columns given.
  qepNode* plan(const std::vector<Col>& cols) {
    qepNode* sub = kit().node(QEP_OP_CDSTAR, sizeof(qepNcdso));
    root_ = kit().n2ql(static_cast<int64_t>(cols.size()), sub);
    qepN2QLso* r = root_->op.pstN2qlso;
    for (size_t i = 0; i < cols.size(); i++) {
      qepN2QLColso& c = r->astCols()[i];
      c.sFlags = cols[i].flags;
      c.lDataType = cols[i].type;
      c.lDispSize = cols[i].disp;
      c.lAttOff = kit().word(700 + i);
      // Gives the fake the answers for this column: 700 + i leads to 800 + i under 306 and to 900
      // + i under 308, and 900 + i leads on to 1000 + i under 258. The ranges stay apart for up to
      // 100 columns.
      fakeSetRelInfo(700 + i, 306, 800 + i);
      fakeSetRelInfo(700 + i, 308, 900 + i);
      fakeSetRelInfo(900 + i, 258, 1000 + i);
      c.lSelOff = kit().word();
      c.lResOff = kit().buffer(qepValueSlotSize(cols[i].type) + 2);
    }
    return root_;
  }
  // Valid only once plan() has set root_.
  qepN2QLso* rec() { return root_->op.pstN2qlso; }
  // The node's working state lies in the run's thread area, so the pointer is good only as long as
  // that run exists.
  qepN2QLto* thread(QepRun& run) { return reinterpret_cast<qepN2QLto*>(run.thr() + rec()->lThread); }
  // Calls of the fake engine named name.
  static std::vector<FakeCall> calls(const std::string& name) {
    std::vector<FakeCall> out;
    for (const FakeCall& c : fakeCalls())
      if (c.name == name) out.push_back(c);
    return out;
  }
  // The integer of column 0 after a fetch.
  int64_t intAt(QepRun& run, size_t col = 0) { return run.value<int32_t>(rec()->astCols()[col].lResOff); }

  // Held by pointer so that a test can replace the kit and build a second plan from an empty one.
  std::unique_ptr<QepKit> kitp_ = std::make_unique<QepKit>();
  QepKit& kit() { return *kitp_; }
  qepNode* root_ = nullptr;
  std::set<uint64_t> nulls_;
  // Not owned: the string must outlive the fetches. While it is set, each value request is
  // answered from it, whatever the column.
  const std::string* binaryValue_ = nullptr;
};

// The expected counts fit 524288 bytes divided by the row size, raised to at least 10000 rows,
// then held to 67108864 bytes and to the rows of the result, but never below one. For 52 bytes
// that is 10082; for 53 it would be 9892, so 10000 applies; for 6711 the upper limit leaves 9999.
TEST(N2qlBlockRule, RowsPerBlockFollowTheRowSize) {
  struct Case {
    uint64_t size, rows;
    bool binary;
    uint64_t want;
  };
  for (const Case& c : std::vector<Case>{{52, 1000000, false, 10082},
                                         {53, 1000000, false, 10000},
                                         {6711, 1000000, false, 9999},
                                         {104, 1000000, false, 10000},
                                         {24, 1000000, true, 1},
                                         {24, 3, false, 3},
                                         {(64u << 20) + 8, 10, false, 1}})
    EXPECT_EQ(qepN2QLBlockRows(c.size, c.rows, c.binary), c.want) << c.size << " " << c.rows;
  // Growth goes straight to the rows of the result while they fit in 67108864 bytes: 35000 rows of
  // 104 bytes do, ten million are cut to 645277.
  EXPECT_EQ(qepN2QLGrowRows(104, 35000), 35000u);
  EXPECT_EQ(qepN2QLGrowRows(104, 10000000), 67108864u / 104);
  // A row count beyond 32 bits must be limited without being cut off first.
  EXPECT_EQ(qepN2QLGrowRows(1, uint64_t{1} << 35), 67108864u);
  // Both widths fit 8 bytes plus the display size rounded up to a multiple of 8: 8 + 16 for 12 and
  // 8 + 72 for 65.
  EXPECT_EQ(qepN2QLColRowSize({0, integerT, kIntDisp, 0, 0, 0, 0}), 24u);
  EXPECT_EQ(qepN2QLColRowSize({0, characterT | 64, kTextDisp, 0, 0, 0, 0}), 80u);
}

TEST_F(N2ql, ThirtyFiveThousandRowsComeInThreeBlocksThenOneGrownBlock) {
  plan({{integerT, kIntDisp}, {characterT | 64, kTextDisp}});  // 24 + 80 = 104 bytes a row
  Sub::rows = 35000;
  QepRun run(&env_, kit(), root_);
  // The local run hides the fixture's method of the same name, hence this->.
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 for (int64_t r = 1; r <= 35000; r++) {
                   ASSERT_TRUE(run.fetch()) << r;
                   ASSERT_EQ(intAt(run), r);
                 }
                 EXPECT_FALSE(run.fetch());
                 EXPECT_EQ(run.so()->sState, QEP_STATE_NOROW);
               }).raised);
  std::vector<std::pair<uint64_t, uint64_t>> counts;
  for (const FakeCall& c : calls("col_count")) counts.emplace_back(c.args[2], c.args[3]);
  // Pairs of first row and count, twice each because there are two columns. The last block asks
  // for the full 35000 rows from 30001 on, although 5000 are left.
  const std::vector<std::pair<uint64_t, uint64_t>> want{{1, 10000}, {1, 10000},         {10001, 10000}, {10001, 10000},
                                                        {20001, 10000}, {20001, 10000}, {30001, 35000}, {30001, 35000}};
  EXPECT_EQ(counts, want) << "one count per column and block";
  EXPECT_EQ(thread(run)->lBuffRecs, 35000u);
  ASSERT_FALSE(this->run([&] { run.close(); }).raised);
  EXPECT_TRUE(run.brokenCanaries().empty());
}

TEST_F(N2ql, AnEmptyResultHasNoBufferAndTheFirstFetchFindsNoRow) {
  plan({{integerT, kIntDisp}});
  QepRun run(&env_, kit(), root_);
  ASSERT_FALSE(this->run([&] { run.open(); }).raised);
  EXPECT_EQ(run.so()->sState, QEP_STATE_OPENED);
  // With Sub::rows still 0 there is nothing to size a buffer for, yet the open succeeds; the
  // missing row is reported by the fetch.
  EXPECT_EQ(thread(run)->pcBuf, nullptr);
  ASSERT_FALSE(this->run([&] { EXPECT_FALSE(run.fetch()); }).raised);
  EXPECT_EQ(run.so()->sState, QEP_STATE_NOROW);
  EXPECT_TRUE(calls("col_count").empty());
  ASSERT_FALSE(this->run([&] { run.close(); }).raised);
}

// The log of engine calls shows whether a fetch was served from the buffer or read again.
TEST_F(N2ql, DirectAndFirstFetchesPositionInAndOutsideTheBuffer) {
  plan({{integerT, kIntDisp}});
  Sub::rows = 50000;  // blocks of 21845 rows
  QepRun run(&env_, kit(), root_);
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 for (int64_t r : {1, 2, 3}) {
                   ASSERT_TRUE(run.fetch());
                   EXPECT_EQ(intAt(run), r);
                 }
                 // Outside the result: no row, the position kept.
                 for (int64_t r : {int64_t{0}, int64_t{-3}, int64_t{50001}}) {
                   EXPECT_FALSE(run.fetch(QEP_FETCH_DIRECT, r)) << r;
                   EXPECT_EQ(run.so()->sState, QEP_STATE_NOROW);
                 }
                 // Row 4 follows row 3, so the three refused positions did not move the cursor.
                 ASSERT_TRUE(run.fetch());
                 EXPECT_EQ(intAt(run), 4);
                 // Inside the buffer: no engine call.
                 const size_t before = fakeCalls().size();
                 ASSERT_TRUE(run.fetch(QEP_FETCH_DIRECT, 9000));
                 EXPECT_EQ(intAt(run), 9000);
                 EXPECT_EQ(fakeCalls().size(), before);
                 // FIRST: row 1, then row 2, still from the buffer.
                 ASSERT_TRUE(run.fetch(QEP_FETCH_FIRST));
                 EXPECT_EQ(intAt(run), 1);
                 ASSERT_TRUE(run.fetch());
                 EXPECT_EQ(intAt(run), 2);
                 EXPECT_EQ(fakeCalls().size(), before);
                 // Outside it: one row read, then a full block right after it.
                 ASSERT_TRUE(run.fetch(QEP_FETCH_DIRECT, 30000));
                 EXPECT_EQ(intAt(run), 30000);
                 EXPECT_EQ(calls("col_count").back().args[2], 30000u);
                 EXPECT_EQ(calls("col_count").back().args[3], 1u);
                 // The one row is no block: a direct fetch near it reads again.
                 const size_t counts = calls("col_count").size();
                 // Row 29999 lies just before the single row read, and costs exactly one more
                 // count for the one column.
                 ASSERT_TRUE(run.fetch(QEP_FETCH_DIRECT, 29999));
                 EXPECT_EQ(intAt(run), 29999);
                 EXPECT_EQ(calls("col_count").size(), counts + 1);
                 ASSERT_TRUE(run.fetch());
                 EXPECT_EQ(intAt(run), 30000);
                 EXPECT_EQ(calls("col_count").back().args[2], 30000u);
                 // The block asks for its full capacity although only 20001 rows, 30000 to 50000,
                 // remain.
                 EXPECT_EQ(calls("col_count").back().args[3], 21845u);
                 ASSERT_TRUE(run.fetch());
                 EXPECT_EQ(intAt(run), 30001);
               }).raised);
  ASSERT_FALSE(this->run([&] { run.close(); }).raised);
}

TEST_F(N2ql, ANullGivesIndicatorOneAndLeavesTheSlotAValueIndicatorZero) {
  plan({{integerT, kIntDisp}});
  Sub::rows = 3;
  nulls_ = {2};
  QepRun run(&env_, kit(), root_);
  const int64_t res = rec()->astCols()[0].lResOff;
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 EXPECT_EQ(thread(run)->lBuffRecs, 3u) << "a 3-row result, a 3-row buffer";
                 ASSERT_TRUE(run.fetch());
                 EXPECT_EQ(run.indicator(res), 0);
                 EXPECT_EQ(intAt(run), 1);
                 // Marks the value bytes, which begin 8 bytes into the slot, so that any write to
                 // them during the NULL fetch would show.
                 memset(run.thr() + res + 8, 0x5a, 4);
                 ASSERT_TRUE(run.fetch());
                 EXPECT_EQ(run.indicator(res), 1);
                 EXPECT_EQ(run.value<uint32_t>(res), 0x5a5a5a5au) << "the rest of the slot as it was";
                 ASSERT_TRUE(run.fetch());
                 EXPECT_EQ(run.indicator(res), 0);
                 EXPECT_EQ(intAt(run), 3);
               }).raised);
  ASSERT_FALSE(this->run([&] { run.close(); }).raised);
}

TEST_F(N2ql, ABinaryColumnIsReadOneRowABlockLengthFirst) {
  // The engine's large value: an 8-byte header, then the bytes.
  const std::string bytes("\x01\x00\x02blob", 7);
  // The header is 8 zero bytes, which makes 15 in all. The zero inside the value would cut short
  // any code that treats it as text.
  const std::string stored = std::string(8, '\0') + bytes;
  binaryValue_ = &stored;
  plan({{binaryT, 16}});
  Sub::rows = 2;
  QepRun run(&env_, kit(), root_);
  const int64_t res = rec()->astCols()[0].lResOff;
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 // Two rows would fit easily, but a binary column holds the buffer to one row, so
                 // each fetch reads anew.
                 EXPECT_EQ(thread(run)->lBuffRecs, 1u);
                 for (int r = 0; r < 2; r++) {
                   ASSERT_TRUE(run.fetch());
                   EXPECT_EQ(run.indicator(res), 0);
                   // The slot holds the length without the header, 7 and not 15, and 8 bytes
                   // further a pointer to the bytes themselves.
                   EXPECT_EQ(run.value<int64_t>(res), static_cast<int64_t>(bytes.size()));
                   const char* p = run.value<const char*>(res + 8);
                   ASSERT_NE(p, nullptr);
                   EXPECT_EQ(std::string(p, bytes.size()), bytes);
                 }
               }).raised);
  const std::vector<FakeCall> got = calls("dom_retrieve");
  // Two calls a row: one for the 8-byte length, then one for the 15 stored bytes.
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < 4; i += 2) {
    EXPECT_EQ(got[i].args[4], 8u);
    EXPECT_EQ(got[i].args[5], 8u);
    EXPECT_EQ(got[i + 1].args[4], stored.size());
    EXPECT_EQ(got[i + 1].args[5], stored.size());
  }
  ASSERT_FALSE(this->run([&] { run.close(); }).raised);
}

TEST_F(N2ql, ClosingTwiceClosesTheSubPlanOnceAndReleasesWhatOpenMade) {
  plan({{integerT, kIntDisp}});
  // Gives the node the optional word for a temporary, so that open has a second object to release
  // besides the selection.
  rec()->lTempOff = kit().word();
  Sub::rows = 5;
  QepRun run(&env_, kit(), root_);
  ASSERT_FALSE(this->run([&] {
                 run.open();
                 ASSERT_TRUE(run.fetch());
               }).raised);
  // Both are read before the close, which sets them to zero; without the checks that follow, the
  // zeros found afterwards would prove nothing.
  const uint64_t temp = *reinterpret_cast<uint64_t*>(run.thr() + rec()->lTempOff);
  const uint64_t iter = thread(run)->lIterSel;
  ASSERT_NE(temp, 0u);
  ASSERT_NE(iter, 0u);
  fakeReset();
  ASSERT_FALSE(this->run([&] {
                 run.close();
                 run.close();
               }).raised);
  EXPECT_EQ(run.so()->sState, QEP_STATE_CLOSED);
  int64_t closes = 0;
  for (const auto& [op, timeout] : Sub::seen) closes += op == QEPCLOSE;
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(thread(run)->pcBuf, nullptr);
  EXPECT_EQ(thread(run)->lIterSel, 0u);
  // Both went back to the user's pool, which empties them at the statement's end.
  EXPECT_EQ(*reinterpret_cast<uint64_t*>(run.thr() + rec()->lTempOff), 0u);
  EXPECT_TRUE(run.brokenCanaries().empty());
}

TEST_F(N2ql, ExportModePreparesTheSlotsOnlyAndRefusesABinaryColumn) {
  plan({{integerT, kIntDisp}});
  Sub::rows = 5;
  {
    QepRun run(&env_, kit(), root_);
    run.so()->sFlags |= QEP_FLAG_COLUMN_EXPORT;
    ASSERT_FALSE(this->run([&] { run.open(); }).raised);
    EXPECT_EQ(thread(run)->pcBuf, nullptr);
    // The slots point directly at the run's own words, so whoever reads them sees what the
    // sub-plan left there.
    EXPECT_EQ(thread(run)->astCols()[0].plAtt,
              reinterpret_cast<uint64_t*>(run.thr() + rec()->astCols()[0].lAttOff));
    EXPECT_EQ(thread(run)->astCols()[0].plSel,
              reinterpret_cast<uint64_t*>(run.thr() + rec()->astCols()[0].lSelOff));
    ASSERT_FALSE(this->run([&] { run.close(); }).raised);
  }
  // The first run was built from the old kit, so its scope ends before that kit is replaced.
  kitp_ = std::make_unique<QepKit>();
  plan({{integerT, kIntDisp}, {binaryT, 16}});
  QepRun run(&env_, kit(), root_);
  run.so()->sFlags |= QEP_FLAG_COLUMN_EXPORT;
  const Raised r = this->run([&] { run.open(); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -64);
  EXPECT_EQ(r.text, "Blob in Domain Centric Export");
  EXPECT_EQ(standinLastCond().sqlstate, "50000");
  // An open that was refused halfway must still be closable.
  ASSERT_FALSE(this->run([&] { run.close(); }).raised);
}

TEST_F(N2ql, AFailedAllocationAtOpenOrGrowthRaisesTheSizeAndCloseReleases) {
  plan({{integerT, kIntDisp}, {characterT | 64, kTextDisp}});
  Sub::rows = 35000;
  // A lambda passed as a plain function pointer can capture nothing, so its counters have to be
  // static.
  static int64_t allowed;
  static uint64_t asked;
  qepN2QLSetAlloc([](size_t n) -> void* {
    asked = n;
    // Grants the first allowed requests and refuses the rest. The size is noted either way, so
    // asked ends up as that of the refused one.
    return allowed-- > 0 ? malloc(n) : nullptr;
  });
  struct Case {
    int64_t allowed;
    int64_t fetches;
    uint64_t size;
  };
  // With none allowed the open fails on the first block, 1040000 bytes. With one allowed, 30000
  // rows come through and fetch 30001 fails on the grown buffer, 3640000 bytes.
  for (const Case& c : std::vector<Case>{{0, 0, 104u * 10000}, {1, 30001, 104u * 35000}}) {
    allowed = c.allowed;
    QepRun run(&env_, kit(), root_);
    excStatus_t st;
    uint64_t size = 0;
    std::string text;
    excTry(
        &stack_, st,
        [&] {
          run.open();
          for (int64_t i = 0; i < c.fetches; i++) run.fetch();
        },
        [&](excStatus_t& s) {
          // The type is checked first because the cast on the next line is right only for a memory
          // exception.
          ASSERT_EQ(s.peType->eType, excMEMORY);
          size = reinterpret_cast<struct excMEMORY*>(s.peType)->msSize;
          text = s.peType->acMessage;
          s.peType = nullptr;
        },
        [](excStatus_t&) {});
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(asked, c.size);
    EXPECT_EQ(text, "Reached system limit");
    ASSERT_FALSE(this->run([&] { run.close(); }).raised);
    EXPECT_EQ(thread(run)->pcBuf, nullptr);
    EXPECT_EQ(thread(run)->lIterSel, 0u);
  }
}

TEST_F(N2ql, TheTimeOutIsOffWhileTheSubPlanOpensAndBackAfterwardsAlsoOnARaise) {
  plan({{integerT, kIntDisp}});
  Sub::rows = 1;
  env_.lTimeout = 30;
  for (bool raise : {false, true}) {
    // Drops the close of the pass before, so that the first entry is this pass's open.
    Sub::seen.clear();
    Sub::raiseOnOpen = raise;
    QepRun run(&env_, kit(), root_);
    const Raised r = this->run([&] { run.open(); });
    EXPECT_EQ(r.raised, raise);
    EXPECT_EQ(env_.lTimeout, 30);
    ASSERT_FALSE(Sub::seen.empty());
    EXPECT_EQ(Sub::seen[0], std::make_pair(QEPSTART, int64_t{0}));
    if (!raise) {
      // The fetch also happens inside open, so the time-out must be back as soon as the sub-plan
      // has started. In the raising pass the open ends before it, and there is no second entry to
      // check.
      EXPECT_EQ(Sub::seen[1], std::make_pair(QEPFETCH, int64_t{30}));
    }
    Sub::raiseOnOpen = false;
    ASSERT_FALSE(this->run([&] { run.close(); }).raised);
  }
}

}  // namespace
}  // namespace qep_test
