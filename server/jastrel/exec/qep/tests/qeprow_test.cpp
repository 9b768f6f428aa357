// The row pipeline over the fake engine, with the window and batch limits
// lowered: iteration order and count, window refills, batches, NULL texts,
// and the clean-up when the engine or an allocation fails.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/qeprow.h"
#include "server/jastrel/exec/qep/qepto.h"
#include "server/jastrel/exec/qep/tests/qep_fixture.h"

namespace qep_test {
namespace qeprow_test {
namespace {

constexpr CID kSrc = 800, kSrcDom = 810, kSel = 820, kDst = 900, kDstDom = 910;
constexpr SID kIterSel = 5000;
constexpr CID kIter = 5001;
// The width of a source field with its terminator: 8 bytes carry at most 7 characters of text.
constexpr uint64_t kW = 8;

// allocs counts attempts, the failing one included. failAt is compared after the increment, so 1
// means the first call and 0 lets them all through.
int allocs = 0, frees = 0, failAt = 0;
void* countingAlloc(size_t n) {
  if (++allocs == failAt) return nullptr;
  return malloc(n);
}
// A null pointer would be counted as well, so an exact count of frees also shows that a failed
// allocation is not handed back.
void countingFree(void* p) {
  frees++;
  free(p);
}

// The text itself, or "<n>" for the n-th call when ctx is set.
int64_t identity(envblock*, void* ctx, const char* const* texts, char* slot) {
  auto* calls = static_cast<std::vector<std::string>*>(ctx);
  if (calls) calls->emplace_back(texts[0]);
  const size_t n = strlen(texts[0]);
  // Copies no terminator; the returned length alone tells where the text in the slot ends.
  memcpy(slot, texts[0], n);
  return static_cast<int64_t>(n);
}

class Row : public QepTest {
 protected:
  void SetUp() override {
    QepTest::SetUp();
    allocs = frees = failAt = 0;
    qepRowSetAlloc(countingAlloc, countingFree);
    fakeSetPair(kIterSel, kIter);
  }
  void TearDown() override {
    // Withdraws the test's allocator and the address of limits_, a member that dies with the
    // fixture, so that neither reaches a later test.
    qepRowSetAlloc(nullptr, nullptr);
    qepRowSetLimits(nullptr);
    QepTest::TearDown();
  }
  // Window bytes for W rows of one source, the batch B.
  void limits(uint64_t W, uint64_t B) {
    // The window limit is in bytes: W = 4 gives 32, which is four rows of the one 8-byte source.
    // The batch limit B is already in rows.
    limits_ = {W * kW, 0, 0, B};
    qepRowSetLimits(&limits_);
  }
  // The job points at col_, a member, so it stays valid after this returns. Its 16 is the width of
  // one slot in the load buffer; without a selection the rows come from the source column itself.
  qepRowJob job(bool bySelection = false) {
    col_ = {kSrc, kSrcDom, kW};
    return qepRowJob{&col_, 1, bySelection ? kSel : 0, kDst, kDstDom, 16, 0, false, false, identity, nullptr};
  }
  bridge_test::Raised runJob(const qepRowJob& j) {
    return run([&] { qepRowRun(&env_, j); });
  }
  static std::vector<std::vector<uint64_t>> args(const std::string& name) {
    std::vector<std::vector<uint64_t>> out;
    for (const FakeCall& c : fakeCalls())
      if (c.name == name) out.push_back(c.args);
    return out;
  }
  // Uses at(), so asking for a load that never happened throws instead of reading past the end. A
  // NULL shows as the word NULL, which the test texts must therefore not use.
  static std::vector<std::string> loaded(size_t i) {
    std::vector<std::string> out;
    for (const FakeLoadVal& v : fakeLoads().at(i).vals) out.push_back(v.null ? "NULL" : v.bytes);
    return out;
  }
  // The calls' names without the time-out hand-overs.
  static std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const std::string& n : fakeCallNames())
      if (n != "col_timeout" && n != "rel_timeout") out.push_back(n);
    return out;
  }
  // The calls from the first index build on.
  static std::vector<std::string> tail() {
    // The qualified call is needed because the local variable hides the function of the same name.
    // Without any index build the result is empty.
    std::vector<std::string> names = Row::names();
    size_t i = 0;
    while (i < names.size() && names[i] != "col_index") i++;
    return {names.begin() + static_cast<int64_t>(i), names.end()};
  }
  qepRowLimits limits_{};
  qepRowCol col_{};
};

TEST_F(Row, ProductionWindowAndBatchRules) {
  struct Case {
    uint64_t w, n;
    bool key;
    uint64_t window;
  };
  // Without a key the figures fit 524288 bytes over the width: 524288 / 4057 = 129.2, so 129, and
  // a row wider than that still gets a window of 1. With a key, width 100 gets 10000 rows where
  // the division gives 5242, and width 10000 gets 33554432 / 10000 = 3355. The row count caps them
  // all.
  const Case cases[] = {
      {8, 10000000, false, 65536},   {4057, 10000000, false, 129}, {12171, 10000000, false, 43},
      {8, 100, false, 100},          {10, 10000000, true, 52428},  {100, 10000000, true, 10000},
      {10000, 10000000, true, 3355}, {100, 50, true, 50},          {600000, 9, false, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(qepRowWindow(c.w, c.n, c.key), c.window) << c.w << " " << c.key;
  // A limit of 0 selects the built-in batch, again capped by the row count: 7 rows make a batch of
  // 7.
  EXPECT_EQ(qepRowBatch(0, 10000000), 262136u);
  EXPECT_EQ(qepRowBatch(0, 7), 7u);
  EXPECT_EQ(qepRowBatch(100, 1000), 100u);
}

TEST_F(Row, NoRowsDoesNothingAndAllocatesNothing) {
  for (const bool bySel : {false, true}) {
    fakeReset();
    const bridge_test::Raised r = runJob(job(bySel));
    EXPECT_FALSE(r.raised) << r.text;
    EXPECT_EQ(names(), std::vector<std::string>{"col_info"});
    // The row count is asked with 39 of a selection and with 36 of a plain column. The fake knows
    // no size here, so the run stops after this one call.
    EXPECT_EQ(args("col_info")[0], (std::vector<uint64_t>{bySel ? kSel : kSrc, bySel ? 39u : 36u}));
    EXPECT_EQ(allocs, 0);
  }
}

TEST_F(Row, OneRowPastTheWindowRefillsItOnce) {
  // Five rows against a window of 4 and a batch of min(100, 5) = 5: the texts are fetched twice,
  // but all five go out in one load.
  limits(4, 100);
  fakeSetInfo(kSrc, 36, 5);
  fakeQueueRetrieve({"a", "b", "c", "d"});
  fakeQueueRetrieve({"e"});
  ASSERT_FALSE(runJob(job()).raised);
  // Windows of rows 1-4 and 5, then the one load of rows 1-5.
  EXPECT_EQ(args("col_count"), (std::vector<std::vector<uint64_t>>{{kIter, kSrc, 1, 4}, {kIter, kSrc, 5, 1}, {kIter, kSrc, 1, 5}}));
  const auto ret = args("dom_retrieve");
  ASSERT_EQ(ret.size(), 2u);
  for (const auto& a : ret) {
    EXPECT_EQ(a[0], kSrcDom);
    EXPECT_EQ(a[1], kSrc);
    EXPECT_EQ(a[2], kIter);
    EXPECT_EQ(a[4], kW);
    EXPECT_EQ(a[5], kW - 1);
  }
  ASSERT_EQ(fakeLoads().size(), 1u);
  EXPECT_EQ(fakeLoads()[0].dst, kDst);
  EXPECT_EQ(fakeLoads()[0].sel, kIter);
  EXPECT_EQ(fakeLoads()[0].ddom, kDstDom);
  EXPECT_EQ(loaded(0), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  // Each index is built once, after the load, however many windows fed it.
  EXPECT_EQ(tail(), (std::vector<std::string>{"col_index", "col_index", "dom_index"}));
  EXPECT_EQ(allocs, 3);
  EXPECT_EQ(frees, 3);
}

TEST_F(Row, OneRowPastTheBatchLoadsTwiceOverTheSelectionsOrder) {
  // The reverse of the window test: all four rows fit one window, while a batch of 3 splits them
  // into rows 1-3 and row 4.
  limits(100, 3);
  fakeSetInfo(kSel, 39, 4);
  fakeQueueRetrieve({"a", "b", "c", "d"});
  ASSERT_FALSE(runJob(job(true)).raised);
  EXPECT_EQ(args("col_count"), (std::vector<std::vector<uint64_t>>{{kIter, kSel, 1, 4}, {kIter, kSel, 1, 3}, {kIter, kSel, 4, 1}}));
  ASSERT_EQ(fakeLoads().size(), 2u);
  EXPECT_EQ(loaded(0), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(loaded(1), (std::vector<std::string>{"d"}));
  // The VALS header the engine reads.
  const auto load = args("col_load");
  ASSERT_EQ(load.size(), 2u);
  EXPECT_EQ(load[0][0], kDst);
  // Two loads, yet one set of index builds: they wait until the last batch is in.
  EXPECT_EQ(tail(), (std::vector<std::string>{"col_index", "col_index", "dom_index"}));
}

TEST_F(Row, EmptyAndOneBlankTextsAreNullAndTextsAreCut) {
  limits(100, 100);
  const std::vector<std::string> fields = {"", " ", "  ", "x", "abcdefgh"};
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own);
    fakeReset();
    fakeSetPair(kIterSel, kIter);
    fakeSetInfo(kSrc, 36, static_cast<int64_t>(fields.size()));
    fakeQueueRetrieve(fields);
    std::vector<std::string> seen;
    qepRowJob j = job();
    // With bOwnNulls the conversion sees all five texts and decides for itself. Without it the
    // empty and the one-blank text become NULL before the conversion is called, so it sees three;
    // two blanks are an ordinary text.
    j.bOwnNulls = own;
    j.ctx = &seen;
    ASSERT_FALSE(runJob(j).raised);
    if (own) {
      EXPECT_EQ(seen, (std::vector<std::string>{"", " ", "  ", "x", "abcdefg"}));
      EXPECT_EQ(loaded(0), (std::vector<std::string>{"", " ", "  ", "x", "abcdefg"}));
      EXPECT_FALSE(fakeLoads()[0].vals[0].null);
    } else {
      EXPECT_EQ(seen, (std::vector<std::string>{"  ", "x", "abcdefg"}));
      EXPECT_EQ(loaded(0), (std::vector<std::string>{"NULL", "NULL", "  ", "x", "abcdefg"}));
      EXPECT_EQ(fakeLoads()[0].vals[0].len, 0u);
    }
  }
}

TEST_F(Row, EngineFailuresCleanUpAndPassOn) {
  struct Case {
    const char* what;
    const char* name;  // the call that fails the second time
    std::vector<std::string> after;
  };
  const Case cases[] = {
      // The loop ends at the failed load; the indexes are built, then the
      // code is raised.
      {"second load", "col_load", {"col_load", "col_index", "col_index", "dom_index"}},
      // A raise inside the loop: the first batch's pending indexes are built
      // on the way out.
      {"second window", "dom_retrieve", {"dom_retrieve", "col_index", "col_index", "dom_index"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakeReset();
    // SetUp runs once for the whole test, so the counters and the pair are set again for each
    // case.
    allocs = frees = 0;
    fakeSetPair(kIterSel, kIter);
    limits(2, 2);
    fakeSetInfo(kSrc, 36, 4);
    fakeQueueRetrieve({"a", "b"});
    fakeQueueRetrieve({"c", "d"});
    // Answers are taken in order: the 0 lets the first call through and the -901 fails the second.
    // With a window and a batch of 2 over four rows, that is the second round.
    fakeQueue(c.name, 0);
    fakeQueue(c.name, -901);
    const bridge_test::Raised r = runJob(job());
    EXPECT_TRUE(r.raised);
    const std::vector<std::string> got = names();
    ASSERT_GE(got.size(), c.after.size());
    EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<int64_t>(c.after.size()), got.end()), c.after);
    // The fake records the failed load as well, hence 2; when the second fetch fails, that round
    // never reaches its load.
    EXPECT_EQ(fakeLoads().size(), std::string(c.name) == "col_load" ? 2u : 1u);
    EXPECT_EQ(allocs, 3);
    EXPECT_EQ(frees, 3);
  }
}

TEST_F(Row, AFailedAllocationRaisesTheSystemLimitAndFreesWhatWasTaken) {
  // The batch is min(100, 10) = 10 rows of 16 bytes, which gives the 160 expected as the code
  // below.
  limits(4, 100);
  fakeSetInfo(kSrc, 36, 10);
  failAt = 2;  // the load buffer: 16 bytes times 10 rows
  const bridge_test::Raised r = runJob(job());
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.text, "Reached system limit");
  EXPECT_EQ(r.code, 160) << "the memory record's size";
  // The one free is for the first allocation; the second gave nothing to free.
  EXPECT_EQ(frees, 1);
  EXPECT_EQ(fakeLoads().size(), 0u);
}

}  // namespace
}  // namespace qeprow_test
}  // namespace qep_test

namespace qep_test {
namespace qeprow_test {
namespace {

// The domain subset after a load: once both indexes stand, on the normal
// and the clean-up path, with parallel control off for its two calls and
// back afterwards, also when one fails.
TEST_F(Row, TheDomainSubsetFollowsTheIndexesWithoutParallelWorkers) {
  struct Case {
    const char* what;
    const char* fails;  // the call failing the second time, or null
    const char* subsetFails;
  };
  const Case cases[] = {
      {"normal", nullptr, nullptr},
      {"second window", "dom_retrieve", nullptr},
      {"the subset", nullptr, "dom_subset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakeReset();
    fakeSetPair(kIterSel, kIter);
    limits(2, 2);
    fakeSetInfo(kSrc, 36, 4);
    fakeQueueRetrieve({"a", "b"});
    fakeQueueRetrieve({"c", "d"});
    if (c.fails) {
      fakeQueue(c.fails, 0);
      fakeQueue(c.fails, -901);
    }
    if (c.subsetFails) fakeQueue(c.subsetFails, -901);
    std::vector<bool> ctrlOff;
    // Looks at the control pointer at the moment of each call, since by the time the run returns
    // it has been put back.
    fakeOnCall([&](const std::string& name) {
      if (name == "col_entities" || name == "dom_subset") ctrlOff.push_back(env_.pParaCtrl == nullptr);
    });
    // Parallel control must be on beforehand, or the null pointer seen during the two calls would
    // prove nothing.
    ASSERT_FALSE(run([&] { utlBeginParallel(&env_); }).raised);
    ParallelCtrl* const kept = env_.pParaCtrl;
    ASSERT_NE(kept, nullptr);
    qepRowJob j = job();
    j.ctx = nullptr;
    j.afterIndexes = [](envblock* env, void*) { DomIndexQbd(env, kDst, kDstDom); };
    const bridge_test::Raised r = runJob(j);
    EXPECT_EQ(r.raised, c.fails || c.subsetFails);
    EXPECT_EQ(env_.pParaCtrl, kept);
    // Exactly two entries: each call came once, after both loads, and each found the control off.
    EXPECT_EQ(ctrlOff, (std::vector<bool>{true, true}));
    std::vector<std::string> got = tail();
    // Drops calls that are not part of the order under test, so that the comparison is left with
    // the index builds and the two subset calls.
    std::erase_if(got, [](const std::string& n) { return n.find("rel_") == 0 || n == "col_info"; });
    EXPECT_EQ(got, (std::vector<std::string>{"col_index", "col_index", "dom_index", "col_entities", "dom_subset"}));
    const auto ent = args("col_entities");
    ASSERT_EQ(ent.size(), 1u);
    EXPECT_EQ(ent[0][1], kDst);
    EXPECT_EQ(ent[0][2], 0u);
    const auto sub = args("dom_subset");
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub[0][0], kDstDom);
    EXPECT_EQ(sub[0][1], 0u);
    // The set filled by col_entities is the one handed to dom_subset.
    EXPECT_EQ(sub[0][2], ent[0][0]);
    // Ended in each pass, because the next one begins parallel control anew on the same
    // environment.
    ASSERT_FALSE(run([&] { utlEndParallel(&env_); }).raised);
  }
}

}  // namespace
}  // namespace qeprow_test
}  // namespace qep_test
