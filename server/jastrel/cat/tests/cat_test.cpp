// Catalog queries over the catalog's test double: argument conversion both
// ways, single- and multi-row runs, the life of a plan (compile, store,
// cache, reload after a restart), the bootstrap plans, compiling all plans,
// and the request state a run leaves behind on every path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/testing/catfake.h"
#include "server/jastrel/util/corvane/tests/bridge_fixture.h"

namespace {

using bridge_test::Bridge;
using bridge_test::Raised;

// Both values differ from what the code sets during its work (user 1 for a compile, duration 0 for
// a run), so a value that is not put back shows up in expectRequestRestored.
constexpr int64_t kUserId = 42;
constexpr int64_t kDuration = 30;

// Fixture with one request environment and a freshly initialised catalog double. It does not
// compile the bootstrap plans itself: a test calls open() when it is ready, which lets it redefine
// a plan first.
class Cat : public Bridge {
 protected:
  // The base SetUp has to be called by hand because an override replaces it; TearDown undoes the
  // two steps in reverse order.
  void SetUp() override {
    Bridge::SetUp();
    user_.userID = kUserId;
    user_.lDuration = kDuration;
    user_.lIsoLevel = 1001;
    user_.trncor = 7;  // the engine transaction is open
    env_.defaultDomains = defaultSoupDomains;
    catFakeInit(&env_);
  }
  void TearDown() override {
    catFakeFini(&env_);
    Bridge::TearDown();
  }
  // Each call compiles plans 1 to 4 again, also after a restart, so tests that count compiles or
  // object ids must take four per open() into account.
  void open() { catMakeBootstrapQeps(&env_); }
  // Object ids the fake engine handed out so far.
  int64_t obidsTaken() {
    // Adds one for each logged rel_allocate call. The log survives catFakeRestart, so a second
    // open brings the result from 4 to 8.
    int64_t n = 0;
    for (const FakeCall& c : fakeCalls()) n += c.name == "rel_allocate";
    return n;
  }
  // Pairs of query id and plan id in the order they were stored, so back() is the plan stored
  // last.
  std::vector<std::pair<int64_t, int64_t>> storedPlans() {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const CatFakeRow& r : catFakeTable("catalogqeps")) out.emplace_back(r[0].i, r[1].i);
    return out;
  }
  // The values go in the order code, state, message, the same order in which query 2600 takes its
  // inputs.
  void addError(int64_t code, const char* state, const char* message) {
    catFakeTable("errors").push_back({catFakeInt(code), catFakeBytes(state), catFakeBytes(message)});
  }
  // Query 2610 for "42000": the message found, or the target as it was.
  std::string lookup(TID* rows = nullptr) {
    // The buffer holds the 128 characters of the declared varchar plus a NUL. Its starting text
    // tells a run that found no row from one that found an empty message.
    char message[129] = "untouched";
    TID n = catRunQuery(&env_, 2610, 1, characterT | 5, "42000", 1, varcharT | 128, message);
    if (rows) *rows = n;
    return message;
  }
  void openWithError() {
    open();
    addError(-50, "42000", "syntax error");
  }
  // The state a run must leave as it found it.
  void expectRequestRestored() {
    // The zero count of open slots covers runs that ended in an exception as well as those that
    // returned; defaultDomains is compared by address, not by content.
    EXPECT_EQ(user_.lDuration, kDuration);
    EXPECT_EQ(user_.userID, kUserId);
    EXPECT_EQ(env_.defaultDomains, defaultSoupDomains);
    EXPECT_EQ(catFakeCounts().openSlots, 0);
  }
};

// ---- Plan life ----------------------------------------------------------------------

TEST_F(Cat, BootstrapStoresTheFourPlansOnceAndTakesFourIdsPerOpen) {
  open();
  EXPECT_EQ(obidsTaken(), 4);
  auto first = storedPlans();
  ASSERT_EQ(first.size(), 4u);
  // Query ids 1 to 4 are stored in ascending order, one row each.
  for (int64_t i = 0; i < 4; i++) EXPECT_EQ(first[i].first, i + 1);
  EXPECT_EQ(catFakeTable("blobs").size(), 4u);
  EXPECT_EQ(catFakeCompilesOf(1), 1);

  // The restart keeps the stored tables and the counters of the double but empties the plan cache,
  // which is what makes the second open compile again without storing.
  catFakeRestart(&env_);
  open();
  EXPECT_EQ(obidsTaken(), 8);  // ids are taken even when nothing is stored
  EXPECT_EQ(storedPlans(), first);
  EXPECT_EQ(catFakeTable("blobs").size(), 4u);
  expectRequestRestored();
}

TEST_F(Cat, FirstRunCompilesAsTheSystemAndStoresTheSecondHitsTheCache) {
  openWithError();
  // Taken after open(), so the four bootstrap ids are already included and the lookup may add
  // exactly one.
  int64_t before = obidsTaken();
  int64_t runsBefore = catFakeCounts().runs;
  TID rows = 0;
  EXPECT_EQ(lookup(&rows), "syntax error");
  EXPECT_NE(rows, 0u);
  EXPECT_EQ(catFakeCompilesOf(2610), 1);
  EXPECT_EQ(catFakeCounts().lastCompileUser, 1);
  EXPECT_EQ(catFakeCounts().lastCompileDomains, defaultBootDomains);
  EXPECT_EQ(obidsTaken(), before + 1);
  // Query 4 found nothing, the compile stored through 1 and 2, then the run.
  std::vector<int64_t> runs(catFakeRunIds().begin() + runsBefore, catFakeRunIds().end());
  EXPECT_EQ(runs, (std::vector<int64_t>{4, 1, 2, 2610}));
  auto plans = storedPlans();
  // The four bootstrap plans plus 2610, which therefore sits at index 4.
  ASSERT_EQ(plans.size(), 5u);
  EXPECT_EQ(plans[4].first, 2610);
  const CatFakeRow& blob = catFakeTable("blobs").back();
  // A blob row is plan id, byte count, bytes. The plan id ties it to the catalogqeps row, and the
  // count has to agree with the bytes really stored.
  EXPECT_EQ(blob[0].i, plans[4].second);
  EXPECT_EQ(blob[1].i, static_cast<int64_t>(blob[2].s.size()));
  expectRequestRestored();

  // The cache key is passed as an address and a length of 8 bytes, so the id has to live in an
  // int64_t variable.
  int64_t id = 2610;
  auto* cached = static_cast<CachedCatQep*>(caLookup(&env_, x_QEPCache, 8, &id, ddCATQEP_OBJ, caNOPIN));
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->QepId, plans[4].second);
  runsBefore = catFakeCounts().runs;
  EXPECT_EQ(lookup(), "syntax error");
  EXPECT_EQ(catFakeCompilesOf(2610), 1);
  EXPECT_EQ(catFakeCounts().runs, runsBefore + 1);  // no lookup through 4 and 3
  caCheck(&env_, x_QEPCache);
}

TEST_F(Cat, AfterARestartTheStoredPlanIsMappedWithoutCompiling) {
  openWithError();
  lookup();
  int64_t compiles = catFakeCounts().compiles;
  catFakeRestart(&env_);
  open();
  // The compile counter runs on across the restart: four bootstrap compiles and one of 2610 make 5
  // before it, and the second open makes 9. The lookup that follows must leave it at 9.
  compiles += 4;  // the bootstrap plans, at every open
  EXPECT_EQ(catFakeCounts().compiles, compiles);
  size_t runsBefore = catFakeRunIds().size();
  EXPECT_EQ(lookup(), "syntax error");
  EXPECT_EQ(catFakeCounts().compiles, compiles);
  std::vector<int64_t> runs(catFakeRunIds().begin() + static_cast<int64_t>(runsBefore), catFakeRunIds().end());
  // Query 4 finds the plan id, query 3 reads the blob, then the plan itself runs. On the very
  // first use the list was 4, 1, 2, 2610, because there was nothing to read and the new plan had
  // to be stored.
  EXPECT_EQ(runs, (std::vector<int64_t>{4, 3, 2610}));
  expectRequestRestored();
}

TEST_F(Cat, AFlushKeepsTheBootstrapPlansAndDropsTheOthers) {
  openWithError();
  lookup();
  caFlush(&env_, x_QEPCache);
  // Plans 4 and 3 are what loading any other stored plan runs on, so they have to outlive a flush
  // for 2610 to come back.
  for (int64_t id = 1; id <= 4; id++)
    EXPECT_NE(caLookup(&env_, x_QEPCache, 8, &id, ddCATQEP_OBJ, caNOPIN), nullptr) << id;
  int64_t id = 2610;
  EXPECT_EQ(caLookup(&env_, x_QEPCache, 8, &id, ddCATQEP_OBJ, caNOPIN), nullptr);

  // Query 4 runs straight from the cache; 2610 is mapped again from its blob.
  size_t runsBefore = catFakeRunIds().size();
  int64_t compiles = catFakeCounts().compiles;
  int64_t qepid = 0;
  // Query 4 called directly: the query id goes in and the stored plan id comes out. This run is
  // the first 4 in the list checked below; the second belongs to the lookup of 2610.
  EXPECT_NE(catRunQuery(&env_, 4, 1, integerT, &id, 8, 1, integerT, &qepid, 8), 0u);
  EXPECT_EQ(qepid, storedPlans().back().second);
  EXPECT_EQ(lookup(), "syntax error");
  std::vector<int64_t> runs(catFakeRunIds().begin() + static_cast<int64_t>(runsBefore), catFakeRunIds().end());
  EXPECT_EQ(runs, (std::vector<int64_t>{4, 4, 3, 2610}));
  EXPECT_EQ(catFakeCounts().compiles, compiles);
  caCheck(&env_, x_QEPCache);
}

TEST_F(Cat, APlanRowWithoutItsBlobIsCompiledAgain) {
  // What a request sees while another is between storing the row and the blob.
  openWithError();
  // Plan id 9999 has no blob row, so query 4 finds a plan but query 3 finds nothing to map. The
  // lookup must then fall back to a compile instead of failing.
  catFakeTable("catalogqeps").push_back({catFakeInt(2610), catFakeInt(9999)});
  EXPECT_EQ(lookup(), "syntax error");
  EXPECT_EQ(catFakeCompilesOf(2610), 1);
  expectRequestRestored();
}

TEST_F(Cat, TwoThreadsMissingOneIdBothEndWithAValidPlan) {
  openWithError();
  std::string got[2];
  // Each thread brings its own environment, user and thread record, so the two requests meet in
  // the plan cache and the double's tables. User ids 50 and 51 and duration 9 differ from the
  // fixture's values, which would expose state restored into the wrong request.
  auto worker = [&](int i) {
    ThreadRequest req(3 + i);
    userctrl user{};
    user.userID = 50 + i;
    user.lDuration = 9;
    user.lIsoLevel = 1001;
    user.trncor = 7;
    ThreadInfo thread;
    req.env.xactive = &user;
    req.env.pstThisThread = &thread;
    req.env.defaultDomains = defaultSoupDomains;
    char message[129] = "";
    catRunQuery(&req.env, 2610, 1, characterT | 5, "42000", 1, varcharT | 128, message);
    got[i] = message;
    EXPECT_EQ(user.lDuration, 9);
    EXPECT_EQ(user.userID, 50 + i);
    hpFreeAll(&req.env, x_CallHeap);
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_EQ(got[0], "syntax error");
  EXPECT_EQ(got[1], "syntax error");
  // One compile if the second thread finds the first one's plan in time, two if both miss before
  // either has stored it. Both outcomes are valid, so the test checks a range and not an exact
  // count.
  EXPECT_GE(catFakeCompilesOf(2610), 1);
  EXPECT_LE(catFakeCompilesOf(2610), 2);
  EXPECT_EQ(catFakeCounts().openSlots, 0);
  caCheck(&env_, x_QEPCache);
  int64_t id = 2610;
  EXPECT_NE(caLookup(&env_, x_QEPCache, 8, &id, ddCATQEP_OBJ, caNOPIN), nullptr);
}

// ---- Input conversion ------------------------------------------------------------------

// A one-input plan under id 2610 whose input slot the double keeps; as a
// data change it reads the output count (1) but never the outputs.
class CatInput : public Cat {
 protected:
  // Sets the double up anew on each call, so one test can try many declared types for the same id.
  // The definition must come before open(), and run must make one catalog call with one input. If
  // no slot was kept, the empty string makes the caller's comparison fail instead of indexing an
  // empty vector.
  std::string slotOf(WdbDataType declared, const std::function<void()>& run) {
    catFakeInit(&env_);
    // The definition gives the input types, the output types, the data-change flag and a handler
    // returning rows and a count. A data change reports that count as its result.
    catFakeDefine(2610, {{declared}, {}, true, [](envblock*, const CatFakeRow&) { return CatFakeResult{{}, 0}; }});
    open();
    run();
    EXPECT_EQ(catFakeLastInputSlots().size(), 1u);
    return catFakeLastInputSlots().empty() ? std::string() : catFakeLastInputSlots()[0];
  }
  // Builds the expected slot: 8 zero bytes, the value, then zeros up to size. For example varcharT
  // | 4 takes 8 + 4 (length) + 4 (text) + 1 (NUL) = 17. A size too small would silently cut the
  // value, so it has to be the full slot size.
  static std::string slot(const std::string& value, size_t size) {
    std::string s(8, '\0');  // the null flag, cleared
    s += value;
    s.resize(size, '\0');
    return s;
  }
  // The value's bytes as they lie in memory. The width comes from T, so callers name the type
  // where a literal would otherwise give an int.
  template <class T>
  static std::string bytes(T v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
  }
};

TEST_F(CatInput, EachRowOfTheInputTable) {
  const char stamp[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(slotOf(timestampT, [&] { catRunQuery(&env_, 2610, 1, timestampT, stamp, 1); }),
            slot(std::string(stamp, 12), 20));

  // Integers of every width read signed; smallint stores 16 bits, the others 64.
  int16_t s16 = -2;
  int32_t s32 = -70000;
  int64_t s64 = -5000000000;
  // Only integer arguments carry a width after the address; the other types are passed as the
  // address alone. The slot is 8 + 2 = 10 bytes here and 8 + 8 = 16 for the 64-bit types.
  EXPECT_EQ(slotOf(smallintT, [&] { catRunQuery(&env_, 2610, 1, integerT, &s16, 2, 1); }),
            slot(bytes<int16_t>(-2), 10));
  EXPECT_EQ(slotOf(integerT, [&] { catRunQuery(&env_, 2610, 1, integerT, &s16, 2, 1); }),
            slot(bytes<int64_t>(-2), 16));
  EXPECT_EQ(slotOf(integerT, [&] { catRunQuery(&env_, 2610, 1, integerT, &s32, 4, 1); }),
            slot(bytes<int64_t>(-70000), 16));
  EXPECT_EQ(slotOf(unsignedT, [&] { catRunQuery(&env_, 2610, 1, integerT, &s64, 8, 1); }),
            slot(bytes<int64_t>(-5000000000), 16));
  // A value too large for smallint keeps its low 16 bits without an error: -70000 becomes -70000 +
  // 65536 = -4464.
  EXPECT_EQ(slotOf(smallintT, [&] { catRunQuery(&env_, 2610, 1, integerT, &s32, 4, 1); }),
            slot(bytes<int16_t>(static_cast<int16_t>(-70000)), 10));

  double d = 2.5;
  EXPECT_EQ(slotOf(double_floatT, [&] { catRunQuery(&env_, 2610, 1, double_floatT, &d, 1); }),
            slot(bytes(d), 16));
  // A float input (the plug-ins' versions) takes the double narrowed.
  double version = 1.25;
  // 1.25 has an exact float form, so narrowing loses nothing and the bytes can be compared
  // directly.
  EXPECT_EQ(slotOf(floatT, [&] { catRunQuery(&env_, 2610, 1, double_floatT, &version, 1); }),
            slot(bytes(1.25f), 12));

  char data[] = "blob!";
  CapBlobData blob{5, data};
  // The slot receives the count and the pointer themselves, not the five bytes they describe, so
  // the caller's buffer has to stay alive until the run is over.
  EXPECT_EQ(slotOf(binaryT, [&] { catRunQuery(&env_, 2610, 1, binaryT, &blob, 1); }),
            slot(bytes(blob), 24));

  // char: the passed code gives the source length; cut or blank-padded, NUL after.
  EXPECT_EQ(slotOf(characterT | 4, [&] { catRunQuery(&env_, 2610, 1, characterT | 6, "ABCDEF", 1); }),
            slot(std::string("ABCD\0", 5), 13));
  // Length 2 in the passed code ends the source after "AB"; the two X are there to show up if more
  // were read.
  EXPECT_EQ(slotOf(characterT | 4, [&] { catRunQuery(&env_, 2610, 1, characterT | 2, "ABXX", 1); }),
            slot(std::string("AB  \0", 5), 13));

  // varchar: length min(declared, source), the text, NUL after it.
  EXPECT_EQ(slotOf(varcharT | 4, [&] { catRunQuery(&env_, 2610, 1, varcharT, "ABCDEF", 1); }),
            slot(bytes<uint32_t>(4) + "ABCD", 17));
  EXPECT_EQ(slotOf(varcharT | 4, [&] { catRunQuery(&env_, 2610, 1, varcharT, "AB", 1); }),
            slot(bytes<uint32_t>(2) + std::string("AB\0", 3), 17));

  const char date[6] = {7, 0, 1, 2, 3, 4};
  const char time[3] = {10, 20, 30};
  const char yes = 1;
  EXPECT_EQ(slotOf(dateT, [&] { catRunQuery(&env_, 2610, 1, dateT, date, 1); }), slot(std::string(date, 6), 14));
  EXPECT_EQ(slotOf(timeT, [&] { catRunQuery(&env_, 2610, 1, timeT, time, 1); }), slot(std::string(time, 3), 11));
  EXPECT_EQ(slotOf(booleanT, [&] { catRunQuery(&env_, 2610, 1, booleanT, &yes, 1); }), slot(std::string(1, 1), 9));
}

TEST_F(CatInput, TheNullFlagIsAlwaysCleared) {
  int64_t v = 3;
  std::string s = slotOf(integerT, [&] { catRunQuery(&env_, 2610, 1, integerT, &v, 8, 1); });
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(s.substr(0, 8), std::string(8, '\0'));
}

using CatInputDeath = CatInput;
TEST_F(CatInputDeath, DecimalAndIntervalInputsAreFatal) {
  // In this style googletest starts the test program again for each death check instead of
  // continuing in a plain fork, which suits a binary whose other tests start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (WdbDataType t : {decimalT | 0x0A02, intervalDaysT}) {
    char value[32] = {};
    // The whole of slotOf runs in the child process, so the double of the parent is not touched
    // between the two types.
    EXPECT_DEATH(slotOf(t, [&] { catRunQuery(&env_, 2610, 1, t, value, 1); }), "unsupported catalog input type")
        << t;
  }
}

// ---- Output conversion -------------------------------------------------------------------

class CatOutput : public Cat {
 protected:
  // Plan 2610 answering one row of one value of the declared type.
  void answer(WdbDataType declared, CatFakeValue value) {
    catFakeInit(&env_);
    // The handler ignores its input, so the value of key does not matter. The plan is a select,
    // which is why its third field is false and its result is judged by the row and not by a
    // count.
    catFakeDefine(2610, {{integerT}, {declared}, false, [value](envblock*, const CatFakeRow&) {
                           return CatFakeResult{{{value}}, -1};
                         }});
    open();
  }
  int64_t key = 1;
};

TEST_F(CatOutput, IntegersAndDoubles) {
  struct Row {
    WdbDataType declared;
    CatFakeValue value;
    int width;
    int64_t expected;
  };
  // A NULL arrives as -1 whatever the width. A double is cut toward zero, so -7.9 gives -7 where
  // rounding down would give -8.
  const Row rows[] = {
      {integerT, catFakeInt(-70000), 8, -70000},
      {integerT, catFakeInt(-70000), 4, -70000},
      {smallintT, catFakeInt(-3), 2, -3},
      {smallintT, catFakeInt(-3), 8, -3},
      {unsignedT, catFakeInt(5000000000), 8, 5000000000},
      {double_floatT, catFakeDouble(-7.9), 8, -7},  // toward zero
      {double_floatT, catFakeDouble(7.9), 2, 7},
      {integerT, catFakeNull(), 2, -1},
      {integerT, catFakeNull(), 4, -1},
      {double_floatT, catFakeNull(), 8, -1},
  };
  for (const Row& r : rows) {
    answer(r.declared, r.value);
    // A recognisable pattern in all eight bytes, so that writes beyond the target's width can be
    // seen.
    int64_t target = 0x5A5A5A5A5A5A5A5A;
    EXPECT_NE(catRunQuery(&env_, 2610, 1, integerT, &key, 8, 1, integerT, &target, r.width), 0u);
    int64_t got = r.width == 2 ? static_cast<int16_t>(target) : r.width == 4 ? static_cast<int32_t>(target) : target;
    EXPECT_EQ(got, r.expected) << r.declared << " width " << r.width;
    // Only the target's own width is written.
    if (r.width < 8) {
      // Mask of the bytes beyond the target: width 2 gives 0xFFFFFFFFFFFF0000. Width 8 is excluded
      // because shifting a 64-bit value by 64 is undefined.
      uint64_t rest = ~uint64_t{0} << (8 * r.width);
      EXPECT_EQ(static_cast<uint64_t>(target) & rest, 0x5A5A5A5A5A5A5A5Aull & rest);
    }
  }
  for (auto [value, expected] : {std::pair{catFakeInt(-12), -12.0}, std::pair{catFakeNull(), -1.0}}) {
    answer(integerT, value);
    double target = 0;
    catRunQuery(&env_, 2610, 1, integerT, &key, 8, 1, double_floatT, &target);
    EXPECT_EQ(target, expected);
  }
}

TEST_F(CatOutput, BlobsAsCountAndPointer) {
  // The embedded NUL shows that the length comes from the count; a string copy would stop after
  // "a".
  answer(binaryT, catFakeBytes(std::string("a\0b", 3)));
  CapBlobData b{};
  catRunQuery(&env_, 2610, 1, integerT, &key, 8, 1, binaryT, &b);
  ASSERT_EQ(b.liBytes, 3);
  EXPECT_EQ(std::string(b.pcData, 3), std::string("a\0b", 3));
  answer(binaryT, catFakeNull());
  catRunQuery(&env_, 2610, 1, integerT, &key, 8, 1, binaryT, &b);
  // b still holds the count 3 of the earlier run, so the -1 that marks a NULL has to be written
  // actively.
  EXPECT_EQ(b.liBytes, -1);
}

TEST_F(CatOutput, CharactersByDeclaredForm) {
  struct Row {
    WdbDataType declared;
    CatFakeValue value;
    std::string expected;  // the bytes written, then the untouched rest
  };
  // The column's declared length decides the padding, not the 16 passed by the caller. A varchar
  // value ends at its own length, but a NULL varchar is filled with blanks to the declared length.
  // A single character is written without a NUL, while a NULL in that column writes a blank and a
  // NUL.
  const Row rows[] = {
      {varcharT | 6, catFakeBytes("ab"), std::string("ab\0", 3)},
      {varcharT | 6, catFakeNull(), std::string("      \0", 7)},
      {characterT | 1, catFakeBytes("Y"), "Y"},
      {characterT | 1, catFakeNull(), std::string(" \0", 2)},
      {characterT | 4, catFakeBytes("ab"), std::string("ab  \0", 5)},
      {characterT | 4, catFakeNull(), std::string("    \0", 5)},
  };
  for (const Row& r : rows) {
    answer(r.declared, r.value);
    char target[16];
    memset(target, '#', sizeof target);
    catRunQuery(&env_, 2610, 1, integerT, &key, 8, 1, characterT | 16, target);
    // Fills up with the marker to all 16 bytes, so the comparison also catches a NUL or blank
    // written too far.
    std::string want = r.expected + std::string(16 - r.expected.size(), '#');
    EXPECT_EQ(std::string(target, 16), want) << r.declared;
  }
}

TEST_F(CatOutput, DatesTimesTimestampsAndBooleansCopied) {
  // The lengths are given explicitly because a constructor from text alone would stop at an
  // embedded NUL, as in the date value; \10 to \14 are octal for 8 to 12.
  const std::string stamp("\1\2\3\4\5\6\7\10\11\12\13\14", 12);
  for (auto [type, value] : {std::pair{dateT, std::string("\7\0\1\2\3\4", 6)}, std::pair{timeT, std::string("\1\2\3")},
                             std::pair{timestampT, stamp}, std::pair{booleanT, std::string("\1")}}) {
    answer(type, catFakeBytes(value));
    char target[16];
    memset(target, '#', sizeof target);
    catRunQuery(&env_, 2610, 1, integerT, &key, 8, 1, type, target);
    EXPECT_EQ(std::string(target, value.size()), value);
    // The longest value has 12 bytes, so this index stays inside the target. No NUL is added after
    // these types.
    EXPECT_EQ(target[value.size()], '#');
  }
}

TEST_F(Cat, NoRowLeavesEveryTargetAndADataChangeNeverReadsItsOutputs) {
  open();
  char message[8] = "keep";
  EXPECT_EQ(catRunQuery(&env_, 2610, 1, characterT | 5, "00000", 1, varcharT | 128, message), 0u);
  EXPECT_STREQ(message, "keep");

  // 2610 as a data change: a bad integer width in its output list stays unread.
  catFakeInit(&env_);
  catFakeDefine(2610, {{characterT | 5}, {varcharT | 128}, true, [](envblock*, const CatFakeRow&) {
                         return CatFakeResult{{}, 3};
                       }});
  open();
  int64_t target = 9;
  // Width 3 would be a fatal error if the output were read. The returned 3 is the count given by
  // the handler, unrelated to that width.
  EXPECT_EQ(catRunQuery(&env_, 2610, 1, characterT | 5, "00000", 1, integerT, &target, 3), 3u);
  EXPECT_EQ(target, 9);
  int16_t code = -50;
  EXPECT_EQ(catRunQuery(&env_, 2600, 3, integerT, &code, 2, characterT | 5, "42000", varcharT, "syntax error"), 1u);
  ASSERT_EQ(catFakeTable("errors").size(), 1u);
  EXPECT_EQ(catFakeTable("errors")[0][0].i, -50);
  EXPECT_EQ(catFakeTable("errors")[0][2].s, "syntax error");
  expectRequestRestored();
}

// ---- Multi-row queries -----------------------------------------------------------------

TEST_F(Cat, MultiRowRunsHandOutEveryRowAndFreeTheirSlot) {
  open();
  int64_t table = 77;
  // With no matching row the result is a null handle and the slot is already released. The null
  // targets are acceptable here because nothing is written to them.
  EXPECT_EQ(catRunQueryMultRows(&env_, 1080, 1, integerT, &table, 8, 7, varcharT, nullptr, integerT, nullptr, 8,
                                integerT, nullptr, 8, integerT, nullptr, 8, integerT, nullptr, 8, integerT, nullptr, 8,
                                integerT, nullptr, 8),
            nullptr);
  EXPECT_EQ(catFakeCounts().openSlots, 0);

  // The rows go in as 2, 1, 3 and are expected back as 1, 2, 3, which shows that query 1080
  // delivers them by column number.
  for (int64_t no : {2, 1, 3})
    catFakeTable("columns").push_back({catFakeBytes("C" + std::to_string(no)), catFakeInt(no), catFakeInt(no + 10),
                                       catFakeInt(2), catFakeInt(8), catFakeInt(0), catFakeInt(table),
                                       catFakeInt(100 + no)});
  char name[129];
  int64_t colno, storeno, type, length, scale;
  int32_t domain;
  // The addresses given here are written by each later catGetNextRow, so the variables must
  // outlive the handle. The domain is read at width 4, the other numbers at width 8.
  auto start = [&] {
    return catRunQueryMultRows(&env_, 1080, 1, integerT, &table, 8, 7, varcharT | 128, name, integerT, &colno, 8,
                               integerT, &storeno, 8, integerT, &type, 8, integerT, &length, 8, integerT, &scale, 8,
                               integerT, &domain, 4);
  };
  QUERYH h = start();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(catFakeCounts().openSlots, 1);
  EXPECT_EQ(user_.lDuration, kDuration);  // later fetches run under the user's limit
  std::vector<std::string> seen;
  // The call that finds no further row returns false and frees the slot, so a loop run to its end
  // needs no cleanup.
  while (catGetNextRow(&env_, h)) {
    seen.push_back(std::string(name) + "/" + std::to_string(colno) + "/" + std::to_string(domain));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"C1/1/101", "C2/2/102", "C3/3/103"}));
  EXPECT_EQ(catFakeCounts().openSlots, 0);
  // A null handle counts as having no rows, so callers can loop over the result of an empty query
  // without testing it first.
  EXPECT_FALSE(catGetNextRow(&env_, nullptr));

  // A caller that stops early releases the slot itself.
  h = start();
  ASSERT_TRUE(catGetNextRow(&env_, h));
  EXPECT_EQ(colno, 1);
  catUp().qepQdFreeQep(&env_, h->lSlot, 0);
  EXPECT_EQ(catFakeCounts().openSlots, 0);
  caCheck(&env_, x_QEPCache);
}

// ---- Compiling all plans --------------------------------------------------------------------

TEST_F(Cat, CompileAllCompilesTheMissingIdsButNeverTheBootstrapOnes) {
  openWithError();
  // Stores 2610 beforehand. Compiling all plans must skip it, so its count stays at 1 where a
  // second compile would make it 2.
  lookup();
  // An engine error for one id is traced and the loop goes on with the next; the plan of 1080 is
  // then neither stored nor counted as compiled.
  catFakeOnCompile([](envblock* env, int64_t id) {
    if (id == 1080) excJump(env->exceptions, excError(env, -7, "no such column"));
  });
  level(XTRC_INFO);
  catCompileAllQeps(&env_);
  EXPECT_NE(bridge_test::traced.find("\n-->entering catCompileAllQeps\n"), std::string::npos);
  EXPECT_NE(bridge_test::traced.find("Catalog Query Error: no such column"), std::string::npos);
  EXPECT_NE(bridge_test::traced.find("\n<--exiting catCompileAllQeps\n"), std::string::npos);
  for (int64_t i = 0; i < CatQueriesCount; i++) {
    int64_t id = CatQueries[i].QueryId;
    // One compile for ids 1 to 4 from open(), and one for every other id up to CAT_LAST_QUERY
    // except 1080. The condition before the question mark is the whole of the "or" expression.
    int64_t want = id <= 4 || (id != 1080 && id <= CAT_LAST_QUERY) ? 1 : 0;
    EXPECT_EQ(catFakeCompilesOf(id), want) << id;
  }
  for (int64_t i = 0; i < ConversionQueriesCount; i++) EXPECT_EQ(catFakeCompilesOf(ConversionQueries[i].QueryId), 0);
  // Every compiled plan is stored once, 1080 not at all; none is cached.
  EXPECT_EQ(static_cast<int64_t>(storedPlans().size()), CatQueriesCount - 1);
  int64_t id = 400;
  // The plan of 400 has been stored but not put into the cache, so its first use would have to
  // load it.
  EXPECT_EQ(caLookup(&env_, x_QEPCache, 8, &id, ddCATQEP_OBJ, caNOPIN), nullptr);
  expectRequestRestored();

  // Another kind of exception is not the loop's to swallow.
  catFakeOnCompile([](envblock* env, int64_t id) {
    if (id == 1080) excJump(env->exceptions, excSql(env, "x", -1, "bad"));
  });
  // 1080 is still not stored after the first pass, so this pass reaches its compile again and the
  // exception gets out to the caller.
  Raised r = run([&] { catCompileAllQeps(&env_); });
  EXPECT_TRUE(r.raised);
  expectRequestRestored();
}

// ---- Request state on every path -------------------------------------------------------------

TEST_F(Cat, TheRequestStateIsRestoredWhenARunOrACompileRaises) {
  openWithError();
  int64_t durationDuringRun = -1;
  // Starts from -1, so a hook that was not called cannot be mistaken for the expected 0. The
  // filter on the id leaves out the internal queries run while 2610 is being loaded.
  catFakeOnRun([&](envblock* env, int64_t id) {
    if (id == 2610) durationDuringRun = env->xactive->lDuration;
  });
  lookup();
  EXPECT_EQ(durationDuringRun, 0);
  expectRequestRestored();

  // An engine error inside the run.
  catFakeOnRun([](envblock* env, int64_t id) {
    // 2610 is already cached by the first lookup, so this error strikes in the run itself and not
    // in a compile.
    if (id == 2610) excJump(env->exceptions, excError(env, -10117, "engine failure"));
  });
  Raised r = run([&] { lookup(); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.text, "engine failure");
  expectRequestRestored();

  // A cancel noticed by the bridge during the run.
  catFakeOnRun([this](envblock* env, int64_t id) {
    if (id != 2610) return;
    thread_.iUserState.store(2);
    al_check_cancel(env);
  });
  r = run([&] { lookup(); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(standinLastCond().sqlstate, "P0400");
  expectRequestRestored();

  // A compile that fails, for a plan not yet stored.
  catFakeOnRun(nullptr);
  // With the run hook removed, the only failure left is the compile. Query 5110 has not been used
  // before in this test, so it must be compiled, and the user id has to return from 1 to 42
  // despite the exception.
  int64_t userDuringCompile = -1;
  catFakeOnCompile([&](envblock* env, int64_t) {
    userDuringCompile = env->xactive->userID;
    excJump(env->exceptions, excError(env, -7, "cannot compile"));
  });
  int64_t schemaId = 0;
  r = run([&] { catRunQuery(&env_, 5110, 0, 1, integerT, &schemaId, 8); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(userDuringCompile, 1);
  expectRequestRestored();
  caCheck(&env_, x_QEPCache);
}

// ---- Errors, blobs, dumps and user statements --------------------------------------------------

using CatDeath = Cat;
TEST_F(CatDeath, UnknownIdsAndWrongCountsAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  open();
  int64_t v = 0;
  EXPECT_DEATH(catRunQuery(&env_, 2611, 0), "couldn't find the cat query");
  EXPECT_DEATH(catRunQuery(&env_, 13000, 0), "couldn't find the cat query");
  // The arguments passed agree with the wrong count, so the count itself is the one mistake under
  // test; the same holds for the output count in the next check.
  EXPECT_DEATH(catRunQuery(&env_, 4, 2, integerT, &v, 8, integerT, &v, 8), "invalid number of input params");
  EXPECT_DEATH(catRunQuery(&env_, 4, 1, integerT, &v, 8, 2, integerT, &v, 8, integerT, &v, 8),
               "invalid number of output params");
  EXPECT_DEATH(catRunQueryMultRows(&env_, 400, 1, integerT, &v, 8), "need a select here");
  EXPECT_DEATH(catRunQuery(&env_, 4, 1, integerT, &v, 3, 1, integerT, &v, 8), "integer width must be 2, 4 or 8");
}

TEST_F(Cat, BlobFetchReadsThroughQueryThree) {
  open();
  catFakeTable("blobs").push_back({catFakeInt(900), catFakeInt(11), catFakeBytes("hello world")});
  // The last argument limits the bytes returned: 5 of the 11 stored here. A limit beyond the end
  // returns the whole value, and an unknown id gives an empty string, not a null pointer.
  EXPECT_STREQ(blobFetch(&env_, 900, 5), "hello");
  EXPECT_STREQ(blobFetch(&env_, 900, 100), "hello world");
  EXPECT_STREQ(blobFetch(&env_, 901, 100), "");
  EXPECT_EQ(catFakeRunIds().back(), 3);
  expectRequestRestored();
}

TEST_F(Cat, PlanDumpsGiveTheirLines) {
  open();
  int64_t id = 4;
  auto* qep = static_cast<CachedCatQep*>(caLookup(&env_, x_QEPCache, 8, &id, ddCATQEP_OBJ, caNOPIN));
  ASSERT_NE(qep, nullptr);
  int64_t q = 1, out = 0;
  level(0x100);
  catRunQuery(&env_, 4, 1, integerT, &q, 8, 1, integerT, &out, 8);
  EXPECT_EQ(bridge_test::traced, "Catalog QEP - 4\n");
  // Setting the level again also clears the collected trace, so the text compared below starts
  // with the dump.
  level(0x100);
  catPrintCachedQep(&env_, qep);
  char want[512];
  snprintf(want, sizeof want,
           "\nqueryid = 4\nqepid = %ld\npstRoot = %p\npstHdr = %p\npstHdr->lQepId  %ld\npstHdr->lVersion  1\n"
           "pstHdr->lThrSize  40\npstHdr->lDataSegment %ld\nqepslot = 0\n",
           static_cast<long>(qep->QepId), static_cast<void*>(qep->pstRoot), static_cast<void*>(qep->pstHdr),
           static_cast<long>(qep->QepId), static_cast<long>(qep->pstHdr->lDataSegment));
  // The expected text takes the segment size from the same structure, so a size of zero would
  // match itself; this check rules that out.
  EXPECT_GT(qep->pstHdr->lDataSegment, 0);
  EXPECT_EQ(bridge_test::traced, want);
}

TEST_F(Cat, UserQueriesRunAsInternalStatements) {
  catFakeSetUserRows(6);
  // A stale row count in the request: the result has to be the 6 of the statement just run.
  env_.rows = 99;
  EXPECT_EQ(catRunUserQuery(&env_, "DELETE FROM t"), 6u);
  EXPECT_EQ(catFakeUserStatements(), (std::vector<std::string>{"DELETE FROM t"}));
  EXPECT_EQ(catFakeCounts().openSlots, 0);
}

// Needs no fixture because it only reads the constant query tables. It guards the rules to keep
// when adding a query.
TEST(CatTables, QueryTablesAreOrderedAndCountsMatchTheirPlaceholders) {
  for (auto [table, count] : {std::pair{&CatQueries[0], CatQueriesCount}, std::pair{&ConversionQueries[0], ConversionQueriesCount}}) {
    for (int64_t i = 0; i < count; i++) {
      if (i > 0) {
        // Strictly ascending, so a duplicate id fails as well as one out of order.
        EXPECT_LT(table[i - 1].QueryId, table[i].QueryId);
      }
      int64_t marks = 0;
      // Counts every colon in the text, so a colon used for anything but a placeholder would break
      // the match with shIn.
      for (const char* p = table[i].pcQuery; *p; p++) marks += *p == ':';
      EXPECT_EQ(marks, table[i].shIn) << table[i].QueryId;
      // A query has outputs exactly when its text begins with SELECT in either case; leading
      // blanks would already make it fail.
      EXPECT_EQ(strncasecmp(table[i].pcQuery, "SELECT", 6) == 0, table[i].shOut > 0) << table[i].QueryId;
    }
  }
  // The bootstrap plans have to stay the first four entries, with id equal to index plus 1.
  for (int64_t i = 0; i < 4; i++) EXPECT_EQ(CatQueries[i].QueryId, i + 1);
  EXPECT_STREQ(defaultBootDomains[23].domainName, "_BLO_");
  // A position without a domain holds a null name, so code walking this table has to allow for
  // gaps.
  EXPECT_EQ(defaultBootDomains[5].domainName, nullptr);
  EXPECT_STREQ(defaultSoupDomains[18].description, "join");
}

}  // namespace
