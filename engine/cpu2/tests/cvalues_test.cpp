// Domain values: the conversions as tables, the mappings between
// entities, LIDs and value ids against a model, the values of a map of
// entities and the value writer.
#include <gtest/gtest.h>
#include <regex.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cpu_abort.h"
#include "engine/cpu2/cvalues.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"
#include "engine/date/date.h"
#include "engine/str2/c0check.h"
#include "engine/str2/sblob.h"
#include "engine/str2/scheck.h"
#include "engine/str2/sfind.h"
#include "engine/str2/sops.h"
#include "engine/str2/strtab.h"

namespace cvalues_test {

namespace {

// A text at the end of an allocation of exactly its length.
struct Exact {
  // p owns the bytes and len is their count. No NUL is stored, because a conversion must stop at
  // len: for a nonempty text, p[len] is already outside the allocation.
  std::unique_ptr<char[]> p;
  uint32_t len;
  // An empty text still gets one byte, so p refers to real storage while len is 0. len is computed
  // from s directly and does not depend on p.
  explicit Exact(const std::string& s) : p(std::make_unique<char[]>(s.size() + (s.empty() ? 1 : 0))), len(static_cast<uint32_t>(s.size())) {
    if (!s.empty()) std::memcpy(p.get(), s.data(), s.size());
  }
};

// Put into the output before each call, so that a conversion which writes nothing can be told from
// one which writes a result and also returns an error code. It must differ from each entity
// expected in the tables.
constexpr EID UNSET = 0xDEADBEEF;

struct TextCase {
  const char* text;
  int rc;
  EID eid;  // UNSET: nothing written
};

// The entity is the parsed integer plus the bias, and the return code is checked apart from it.
// "12.7" with bias 1 returns -441 but still writes 12 + 1 = 13, while "-5" returns -443 and leaves
// the output alone. Text after the digits is ignored, so "+12abc" also gives 13 with code 0.
TEST(ValConvert, TextToUnsignedEntity) {
  const std::vector<TextCase> bias1 = {
      {"  +12abc", 0, 13},
      {"12.7", -441, 13},
      {".5", -441, 1},
      {"-5", -443, UNSET},
      {"", -435, UNSET},
      {"   ", -435, UNSET},
      {"+", -435, UNSET},
      {"x1", -435, UNSET},
      {"9223372036854775805", 0, 0x7FFFFFFFFFFFFFFE},
      {"9223372036854775806", -604, 0x7FFFFFFFFFFFFFFF},
      {"18446744073709551615", -444, 0},  // the bias wraps to 0
      {"18446744073709551616", -438, UNSET},
      {"99999999999999999999", -438, UNSET},
  };
  for (const auto& c : bias1) {
    Exact t(c.text);
    EID e = UNSET;
    EXPECT_EQ(col_asc2uint(&e, t.p.get(), t.len, 1), c.rc) << c.text;
    EXPECT_EQ(e, c.eid) << c.text;
  }
  // With bias 0 the number is the entity itself, so a result of 0 is refused with -444. "0.9"
  // truncates to 0 and reports -444 too, not the -441 that a dropped fraction gives otherwise.
  const std::vector<TextCase> bias0 = {{"0", -444, 0}, {"7", 0, 7}, {"0.9", -444, 0}, {"1844674407370955161", 0, 1844674407370955161}};
  for (const auto& c : bias0) {
    Exact t(c.text);
    EID e = UNSET;
    EXPECT_EQ(col_asc2uint(&e, t.p.get(), t.len, 0), c.rc) << c.text;
    EXPECT_EQ(e, c.eid) << c.text;
  }
}

// Here the entity is the value plus 0x80000000: -2147483647 becomes 1 and 2147483647 becomes
// 0xFFFFFFFF. One step beyond either end returns -438, yet the sum is still written, 0 for
// -2147483648 and 0x100000000 for 2147483648. Only digits that exceed the signed 64-bit range, or
// a text without a number, leave the output untouched.
TEST(ValConvert, TextToSignedEntity) {
  const std::vector<TextCase> cases = {
      {"2147483647", 0, 0xFFFFFFFF},
      {"-2147483647", 0, 1},
      {"-2147483648", -438, 0},
      {"2147483648", -438, 0x100000000},
      {"-.5", -441, 0x80000000},
      {" 0", 0, 0x80000000},
      {"+3.9x", -441, 0x80000003},
      {"-", -435, UNSET},
      {"--1", -435, UNSET},
      {"9223372036854775808", -438, UNSET},
      {"9223372036854775807", -438, 0x80000000 + 9223372036854775807ull},
      {"922337203685477580", -438, 0x80000000 + 922337203685477580ull},
  };
  for (const auto& c : cases) {
    Exact t(c.text);
    EID e = UNSET;
    EXPECT_EQ(col_asc2int(&e, t.p.get(), t.len), c.rc) << c.text;
    EXPECT_EQ(e, c.eid) << c.text;
  }
}

// One decimal goes through both conversions, with bias 1 for the unsigned one. 2.5 gives 2 + 1 = 3
// and 0x80000002, both with -441. Unlike the text conversion, the signed one writes nothing when
// the value is out of range: -2147483648 leaves UNSET here, where the text form writes 0.
TEST(ValConvert, DecimalToEntity) {
  struct Case {
    const char* text;  // null: the null decimal
    int urc;
    EID ueid;  // bias 1
    int irc;
    EID ieid;
  };
  const std::vector<Case> cases = {
      {"5", 0, 6, 0, 0x80000005},
      {"-1", -443, UNSET, 0, 0x7FFFFFFF},
      {"2.5", -441, 3, -441, 0x80000002},
      {"-2147483648", -443, UNSET, -438, UNSET},
      {"2147483648", 0, 2147483649, -438, UNSET},
      {"1e30", -438, UNSET, -438, UNSET},
      {"9223372036854775806", -604, 0x7FFFFFFFFFFFFFFF, -438, UNSET},
      {nullptr, -435, UNSET, -435, UNSET},
  };
  for (const auto& c : cases) {
    // The zeroed buffer is the null decimal. A case without text skips the parse and passes it on
    // as it is, so both conversions must answer -435.
    CNUM n[CNUM_LEN] = {};
    if (c.text) {
      // Only the undefined bit stops the test. Other status bits of the parse are tolerated.
      ASSERT_EQ(asc2ctml(n, c.text) & MS_UNDEF, 0u) << c.text;
    }
    EID e = UNSET;
    EXPECT_EQ(col_ctml2uint(&e, n, 1), c.urc) << (c.text ? c.text : "null");
    EXPECT_EQ(e, c.ueid) << (c.text ? c.text : "null");
    // Reset between the two conversions. Otherwise an entity left by the unsigned call would hide
    // that the signed call wrote nothing.
    e = UNSET;
    EXPECT_EQ(col_ctml2int(&e, n), c.irc) << (c.text ? c.text : "null");
    EXPECT_EQ(e, c.ieid) << (c.text ? c.text : "null");
  }
  CNUM zero[CNUM_LEN];
  asc2ctml(zero, "0");
  EID e = UNSET;
  // Zero is a legal value with bias 1, where it becomes entity 1, but with bias 0 it would become
  // entity 0 and is refused.
  EXPECT_EQ(col_ctml2uint(&e, zero, 0), -444);
}

// val_num_convert returns 0 on success and 1 when the text does not convert. A failure still
// defines the output: decimal zero for type 165, an empty value for the date and time types.
TEST(ValConvert, NumericText) {
  struct Case {
    uint32_t type;
    std::string text;
    uint32_t rc;
    std::string want;  // the decimal's bytes
  };
  const std::string zero = "\x80";
  // 128 digits, exactly the length that is still read whole. With "999" appended, an uncut text
  // would be about a thousand times larger, so equal decimals prove that the cut happened.
  const std::string d128 = std::string(127, '1') + "2";
  const std::vector<Case> cases = {
      {165, "12.5", 0, decimal_of("12.5")},
      {165, "", 1, zero},
      {165, "abc", 1, zero},
      {166, "", 1, ""},
      {168, "", 1, ""},
      {166, "not a date", 1, ""},
      {165, d128, 0, decimal_of(d128.c_str())},
      // Past 128 bytes the text is cut to its first 128.
      {165, d128 + "999", 0, decimal_of(d128.c_str())},
  };
  for (const auto& c : cases) {
    Exact t(c.text);
    CNUM n[CNUM_LEN] = {};
    EXPECT_EQ(val_num_convert(n, c.type, t.p.get(), t.len), c.rc) << c.text;
    // The result is compared as a C string, so the bytes up to the first NUL count and the rest of
    // the buffer does not.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(n)), c.want) << c.text;
  }
  CNUM dt[CNUM_LEN], want[CNUM_LEN], tz[CNUM_LEN];
  UINT dtc = 0;
  // The expected date is made by calling asc2dt directly, so the test checks that type 166 leads
  // to the same stored bytes without spelling them out.
  ASSERT_EQ(asc2dt(want, tz, &dtc, "+20240229123000000000", 4), 0u);
  Exact t("+20240229123000000000");
  EXPECT_EQ(val_num_convert(dt, 166, t.p.get(), t.len), 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(dt), reinterpret_cast<const char*>(want));
  // A type outside the numeric ones aborts the process instead of returning a code. EXPECT_DEATH
  // takes a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(val_num_convert(dt, 169, t.p.get(), t.len), "val_num_convert\\(\\): bad VTYPE: 169");
}

// Shared ground for the domain tests. It builds domains with chosen entities and predicts their
// LID order, so that a test can compare each mapping with a plain std::map.
class ValTest : public OpColTest {
 protected:
  void TearDown() override {
    // The limits and the poll stride are set without a session argument, so a test that changes
    // them would also change the tests after it. They are put back here even when the test body
    // ends early on a failed ASSERT.
    val_set_limits(nullptr);
    val_set_poll_stride(0);
    OpColTest::TearDown();
  }
  // A string domain of the values with the entities (by position), and
  // the model: entity -> value, and LID order.
  CID string_domain(const std::vector<std::string>& values, const std::vector<EID>& eids, uint32_t type = 169) {
    // values[k] belongs to entity eids[k], so both lists need the same length. The values are
    // given as stored bytes: for type 165 a caller passes decimal_of("12.5"), not the text.
    DomainData dd;
    dd.type = type;
    dd.values = values;
    dd.eids = eids;
    return build_domain(db_, dd);
  }
  // std::map sorts by bytes, and that order defines the LIDs. Values b, a, c with entities 1, 2, 3
  // give {2, 1, 3}: LID 1 is "a", entity 2. The model therefore holds only for types whose order
  // is the byte order of the stored value.
  static std::vector<MVAL> lid_order(const std::vector<std::string>& values, const std::vector<EID>& eids) {
    std::map<std::string, EID> by;
    for (size_t k = 0; k < values.size(); k++) by[values[k]] = eids[k];
    std::vector<MVAL> rus;
    for (auto& [v, e] : by) rus.push_back(e);
    return rus;  // rus[l-1] = the entity of LID l
  }
  void put_map(CVID v, const std::vector<MVAL>& vals) { map_assign(v, vals); }
};

// Each round builds a domain of 60 values and compares val_dom_E2I, val_dom_L2E, val_dom_E2L,
// val_dom_E2V and val_dom_genEUV with the same model. The generator has a fixed seed, so a failure
// repeats with the same data.
TEST_F(ValTest, MappingsMatchModel) {
  std::mt19937 g(7);
  for (int round = 0; round < 4; round++) {
    // Distinct values, entities with gaps.
    std::vector<std::string> values;
    std::vector<EID> eids;
    std::set<std::string> seen;
    EID e = 0;
    // Strings, then decimals, then dates: their stored bytes.
    const uint32_t type = round < 2 ? 169 : round == 2 ? 165 : 166;
    while (values.size() < 60) {
      std::string s(1 + g() % 6, 'a');
      for (char& c : s) c = static_cast<char>('a' + g() % 26);
      if (type != 169) {
        CNUM n[CNUM_LEN], tz[CNUM_LEN];
        UINT dtc = 0;
        // The date is put together so that it is valid whatever is drawn: a year from 2100 to
        // 2999, a month from 01 to 09 and a day from 10 to 18. For example "+2", 345, "0", 7, "1",
        // 5 gives +23450715.
        const std::string t =
            type == 165 ? std::to_string(static_cast<int>(g() % 20000) - 10000) + "." + std::to_string(g() % 100)
                        : "+2" + std::to_string(100 + g() % 900) + "0" + std::to_string(1 + g() % 9) + "1" + std::to_string(g() % 9);
        ASSERT_EQ(type == 165 ? asc2ctml(n, t.c_str()) & MS_UNDEF : asc2dt(n, tz, &dtc, t.c_str(), 4), 0u) << t;
        // From here on s holds the stored bytes, so both the duplicate check and the model's order
        // work on what the domain really contains.
        s = reinterpret_cast<const char*>(n);
      }
      // A duplicate is drawn again before e moves on, so the two lists stay in step.
      if (!seen.insert(s).second) continue;
      values.push_back(s);
      // Steps of 1 to 3 leave gaps between the entities. After the loop e is the highest entity,
      // which makes e + 1 and e + 5 certain to be outside the domain.
      e += 1 + g() % 3;
      eids.push_back(e);
    }
    const CID dom = string_domain(values, eids, type);
    const std::vector<MVAL> rus = lid_order(values, eids);
    std::map<EID, MVAL> lid;
    // The reverse of rus: entity to LID, where LIDs start at 1. An entity missing from this map
    // has no LID and counts as 0 below.
    for (size_t l = 0; l < rus.size(); l++) lid[rus[l]] = l + 1;
    ColOpen d(db_, dom, 0x7D);
    ASSERT_EQ(map_values(d.cs.RUS), rus);
    // The map from LID to value id. It is kept for the whole round and released at its end, since
    // val_dom_E2V takes it as an argument.
    VID VUV = vec_get(d.cs.VSV, 1);
    const std::vector<MVAL> vuv = map_values(VUV);

    // E2I: a subset of entities and one not in the domain.
    std::set<BITS> es, wantL;
    for (size_t k = 0; k < eids.size(); k++)
      if (g() % 3 == 0) {
        es.insert(eids[k]);
        wantL.insert(lid[eids[k]]);
      }
    // The stranger is put into the input but not into wantL, so val_dom_E2I has to drop it
    // silently.
    es.insert(e + 5);
    TempSet E(db_, es), L(db_);
    val_dom_E2I(L, d.cs.RSV, d.cs.EUV, d.cs.RUS, E);
    EXPECT_EQ(L.set(), wantL);

    // L2E by each of its paths: a few LIDs, most LIDs, through EUV
    // (a small sel), a single LID, LID 0.
    std::set<BITS> sel;
    for (EID x : eids)
      if (g() % 2) sel.insert(x);
    // Each percentage goes with its own selection: 10 with about half of the entities, 80 with all
    // of them, 40 with just three. The share of LIDs and the size of the selection together are
    // meant to reach the different paths, and the expected result is the same intersection for
    // each.
    for (int pct : {10, 80, 40}) {
      std::set<BITS> ls, want;
      for (size_t l = 1; l <= rus.size(); l++)
        if (static_cast<int>(g() % 100) < pct) ls.insert(l);
      const std::set<BITS> all(eids.begin(), eids.end());
      // Direct, complement, and through EUV.
      const std::set<BITS> s = pct == 40 ? std::set<BITS>{eids[0], eids[3], eids[9]} : pct == 80 ? all : sel;
      for (BITS l : ls)
        if (s.count(rus[l - 1])) want.insert(rus[l - 1]);
      TempSet LS(db_, ls), S(db_, s), R(db_);
      val_dom_L2E(R, d.cs.RSV, d.cs.EUV, d.cs.RUS, LS, S);
      EXPECT_EQ(R.set(), want) << pct;
    }
    {
      TempSet S(db_, sel), R(db_), one(db_);
      // LID 3 stands for rus[2]. The answer is that one entity if it is selected and an empty set
      // otherwise.
      vec_atomic(one, 3);
      val_dom_L2E(R, d.cs.RSV, d.cs.EUV, d.cs.RUS, one, S);
      EXPECT_EQ(R.set(), sel.count(rus[2]) ? std::set<BITS>{rus[2]} : std::set<BITS>{});
      vec_atomic(one, 0);
      val_dom_L2E(R, d.cs.RSV, d.cs.EUV, d.cs.RUS, one, S);
      EXPECT_TRUE(R.set().empty());
    }

    // E2L and E2V over a map with nulls and a stranger, by each strategy.
    std::vector<MVAL> m;
    // Of the 300 rows, 18 are null (multiples of 17, row 0 included) and 10 hold the stranger e +
    // 1 (multiples of 29). The two never meet after row 0, as 17 * 29 is 493. Both kinds must come
    // out as 0, so the expected count is 28.
    for (int i = 0; i < 300; i++) m.push_back(i % 17 == 0 ? 0 : i % 29 == 0 ? e + 1 : eids[g() % eids.size()]);
    std::vector<MVAL> wantL2, wantV;
    ELT wantZ = 0;
    for (MVAL x : m) {
      const MVAL l = lid.count(x) ? lid[x] : 0;
      wantZ += l == 0;
      wantL2.push_back(l);
      // The value id is reached through the LID: entity to l, then entry l of VUV. A row without a
      // LID stays 0.
      wantV.push_back(l ? vuv[l - 1] : 0);
    }
    {
      TempSet M(db_);
      put_map(M, m);
      EXPECT_EQ(val_dom_E2L(M, d.cs.RSV, d.cs.EUV, d.cs.RUS), wantZ);
      EXPECT_EQ(map_values(M), wantL2);
    }
    // Each pair of limits must steer val_dom_E2V to the strategy with number k + 1. Checking the
    // route as well as the result keeps a strategy from going untested unnoticed when the choice
    // between them changes.
    const ValLimits routes[3] = {{100, 0}, {100000, 2}, {100000, 128}};
    for (uint32_t k = 0; k < 3; k++) {
      val_set_limits(&routes[k]);
      // A fresh map for each strategy, because val_dom_E2V replaces the entities in place and a
      // second run would take value ids for entities.
      TempSet M(db_);
      put_map(M, m);
      EXPECT_EQ(val_dom_E2V(M, d.cs.RSV, d.cs.EUV, d.cs.RUS, VUV), wantZ);
      EXPECT_EQ(val_dom_E2V_route(), k + 1);
      EXPECT_EQ(map_values(M), wantV) << k;
    }
    val_set_limits(nullptr);

    // genEUV from RUS gives EUV back.
    {
      TempSet G(db_);
      // EUV can be derived from RUS and RSV alone. A return of 0 means that the build ran to its
      // end.
      EXPECT_EQ(val_dom_genEUV(G, d.cs.RUS, d.cs.RSV), 0u);
      EXPECT_EQ(map_values(G), map_values(d.cs.EUV));
    }
    vec_release(VUV);
  }
}

// The tests' own clock, which moves only when a test adds to it. Setting a timeout of 1 and then
// adding 5 puts the deadline in the past without waiting.
int64_t g_now = 1000;
int64_t test_clock() { return g_now; }

// The deadline has passed before the call starts. genEUV must then report a nonzero result and
// still leave a map of full length, three zeros for three entities, rather than a partly filled
// one.
TEST_F(ValTest, GenEUVStoppedGivesZeros) {
  const CID dom = string_domain({"b", "a", "c"}, {1, 2, 3});
  ColOpen d(db_, dom, 0x7D);
  col_set_clock(test_clock);
  col_timeout(1);
  // The clock must move after col_timeout, since the deadline is counted from the time at which it
  // is set.
  g_now += 5;
  TempSet G(db_);
  EXPECT_NE(val_dom_genEUV(G, d.cs.RUS, d.cs.RSV), 0u);
  EXPECT_EQ(map_values(G), (std::vector<MVAL>{0, 0, 0}));
  // Lifts the deadline, which would otherwise stop later calls as well.
  col_timeout(0);
}

TEST_F(ValTest, StaleEUVIsFatal) {
  const CID dom = string_domain({"b", "a"}, {1, 2});
  ColOpen d(db_, dom, 0x7D);
  // A third entry makes RUS longer than EUV, which still has two. That is the mismatch reported as
  // 2/3 by the functions that go through EUV.
  map_put(d.cs.RUS, 3, 9);
  TempSet M(db_);
  put_map(M, {1});
  // A death test runs its statement in a child process, so the abort leaves M and the domain as
  // they were and the next checks can use them again.
  EXPECT_DEATH(val_dom_E2L(M, d.cs.RSV, d.cs.EUV, d.cs.RUS), "val_dom_E2L\\(\\): EUV not current: 2/3");
  EXPECT_DEATH(val_dom_E2V(M, d.cs.RSV, d.cs.EUV, d.cs.RUS, d.cs.RUS), "val_dom_E2V\\(\\): EUV not current: 2/3");
  TempSet E(db_, {1}), L(db_);
  EXPECT_DEATH(val_dom_E2I(L, d.cs.RSV, d.cs.EUV, d.cs.RUS, E), "val_dom_E2I\\(\\): EUV not current: 2/3");
}

// The rows of a values vector: each row's value (nullopt-like "\x01null").
std::vector<std::string> read_values(CVID vals) {
  std::vector<std::string> out;
  // A values vector has three parts: the value id of each row, then SDV and LOV, through which an
  // id is turned into bytes. The three handles taken here are released at the end.
  VID V_s = vec_get(vals, 1), SDV = vec_get(vals, 2), LOV = vec_get(vals, 3);
  const std::vector<MVAL> rows = map_values(V_s);
  vs_open(nullptr, LOV->ctxreg, SDV->ctxreg);
  for (MVAL k : rows) {
    if (k == 0) {
      // Value id 0 marks a row without a value. It must not be passed to vs_next, so it gets a
      // text of its own, which also keeps it apart from a stored value of length 0.
      out.push_back("<null>");
      continue;
    }
    const VSVAL v = vs_next(nullptr, LOV->ctxreg, SDV->ctxreg, k);
    // The bytes are copied with their length, so the result does not depend on the reader after
    // vs_close, and zero bytes inside a value survive.
    out.emplace_back(reinterpret_cast<const char*>(v.ptr), v.len);
  }
  vs_close(nullptr, LOV->ctxreg, SDV->ctxreg);
  vec_release(LOV);
  vec_release(SDV);
  vec_release(V_s);
  return out;
}

// Value ids follow the order of writing, not the row numbers. "third" is written first and gets id
// 1 for row 3, "first" gets id 2 for row 1, so the rows read {2, 0, 1, 0}. Rows that are never
// written stay 0.
TEST_F(ValTest, WriterRowsOutOfOrder) {
  TempSet vals(db_), sv(db_);
  VALINFO vi;
  val_dom_putopen(&vi, 169, 4, vals, sv, nullptr);
  for (auto [row, text] : std::vector<std::pair<ELT, std::string>>{{3, "third"}, {1, "first"}}) {
    // Each value is first written into sv, the vector named when the writer was opened, and
    // val_dom_putnext then takes it over for the given row.
    str_asc2byte(sv, text.data(), static_cast<UINT>(text.size()));
    val_dom_putnext(&vi, row);
  }
  val_dom_putclose(&vi);
  EXPECT_EQ(vi.maxlen, 5u);
  EXPECT_EQ(vi.val_id, 2u);
  VID V_s = vec_get(vals, 1);
  EXPECT_EQ(map_values(V_s), (std::vector<MVAL>{2, 0, 1, 0}));
  vec_release(V_s);
  EXPECT_EQ(read_values(vals), (std::vector<std::string>{"first", "<null>", "third", "<null>"}));
}

// The result of val_dom_get depends on the target. For a values vector it is the length of the
// longest value, 3 for "5" and "-12"; for a value-coded target it is 0. A value that does not fit
// becomes null when errf is 0, and ends the call with a negative code when errf is 1.
TEST_F(ValTest, GetConvertsBetweenKinds) {
  const CID sdom = string_domain({"42", "abc", "-7", "3000000000"}, {1, 2, 3, 4});
  const CID ndom = string_domain({decimal_of("12.5"), decimal_of("-3")}, {1, 2}, 165);
  struct Case {
    CID dom;
    uint32_t stype, dtype, errf;
    std::vector<MVAL> ents;
    int rc;
    std::vector<MVAL> wantmap;          // value-coded targets
    std::vector<std::string> wantvals;  // values vectors
  };
  // Worked example for 163 to 164: entity 8 is the value 7 and becomes 0x80000007. Entity
  // 0x80000002 is the value 2147483649, beyond the signed 32-bit range, and becomes 0, or -438
  // with errf. In the case {1, 4, 3} with errf the call ends at the second row, so the third stays
  // 0 although -7 would fit.
  const std::vector<Case> cases = {
      // Value-coded sources.
      {0, 164, 169, 0, {0x80000000 + 5, 0, 0x80000000 - 12}, 3, {}, {"5", "<null>", "-12"}},
      {0, 163, 165, 0, {8}, static_cast<int>(decimal_of("7").size()), {}, {decimal_of("7")}},
      {0, 163, 164, 0, {8, 0x80000002}, 0, {0x80000007, 0}, {}},
      {0, 163, 164, 1, {8, 0x80000002}, -438, {0x80000007, 0}, {}},
      // Strings to numbers: a text that does not parse is a null decimal.
      {sdom, 169, 164, 0, {1, 3, 2, 4}, 0, {0x80000000 + 42, 0x80000000 - 7, 0, 0}, {}},
      {sdom, 169, 164, 1, {1, 4, 3}, -438, {0x80000000 + 42, 0, 0}, {}},
      {sdom, 169, 163, 1, {3}, -443, {0}, {}},
      {sdom, 169, 165, 0, {1, 2}, static_cast<int>(decimal_of("42").size()), {}, {decimal_of("42"), ""}},
      {sdom, 169, 170, 0, {2, 0, 1}, 3, {}, {"abc", "<null>", "42"}},
      // Stored decimals.
      {ndom, 165, 169, 0, {2, 1}, 4, {}, {"-3", "12.5"}},
      {ndom, 165, 163, 0, {1, 2}, 0, {0, 0}, {}},
      {ndom, 165, 163, 1, {2}, -443, {0}, {}},
      {ndom, 165, 166, 0, {1}, static_cast<int>(decimal_of("12.5").size()), {}, {decimal_of("12.5")}},
  };
  // Taken after the domains are built. The same number after the loop shows that the calls, the
  // failing ones included, gave back each temporary they used.
  const VID first = next_temp();
  for (size_t k = 0; k < cases.size(); k++) {
    const Case& c = cases[k];
    TempSet E(db_), vals(db_);
    put_map(E, c.ents);
    EXPECT_EQ(val_dom_get(vals, c.dom, E, c.dtype, c.stype, c.errf), c.rc) << k;
    // A value-coded target yields a plain map of entities, while the other targets yield a values
    // vector in three parts, so the two need different readers.
    if (c.dtype == 0 || c.dtype == 163 || c.dtype == 164)
      EXPECT_EQ(map_values(vals), c.wantmap) << k;
    else
      EXPECT_EQ(read_values(vals), c.wantvals) << k;
  }
  EXPECT_EQ(next_temp(), first);
  // A missing entity with errf is fatal.
  TempSet E(db_), vals(db_);
  put_map(E, {1, 9});
  // Entity 9 is not in the domain. Asking for errors turns that into an abort with the number of
  // missing entities, not into a return code.
  EXPECT_DEATH(val_dom_get(vals, sdom, E, 169, 169, 1), "val_dom_get\\(\\): missing EIDs: 1");
}

// With a stride of 4 the deadline is looked at between groups of rows. The first rows are already
// converted when the call gives up with -803: entity 6 is the value 5, hence 0x80000005 in got[2].
// The later rows are 0, yet the map has its full 20 rows.
TEST_F(ValTest, GetPollsTheDeadline) {
  val_set_poll_stride(4);
  std::vector<MVAL> m(20, 6);
  TempSet E(db_), vals(db_);
  put_map(E, m);
  col_set_clock(test_clock);
  col_timeout(1);
  g_now += 5;
  const VID first = next_temp();
  EXPECT_EQ(val_dom_get(vals, 0, E, 164, 163, 0), -803);
  EXPECT_EQ(next_temp(), first);
  col_timeout(0);
  const std::vector<MVAL> got = map_values(vals);
  ASSERT_EQ(got.size(), 20u);
  EXPECT_EQ(got[2], 0x80000005);
  EXPECT_EQ(got[4], 0u);
}

}  // namespace

// ---- One value and retrieval ----

class OneValueTest : public ValTest {
 protected:
  // The VAL points into the string and copies nothing, so the string has to outlive it. Callers
  // therefore keep a named string and never pass a temporary whose VAL is used in a later
  // statement.
  static VAL text(const std::string& s) { return VAL{s.size(), reinterpret_cast<const uint8_t*>(s.data())}; }
  // Lets a literal be passed without building a temporary std::string, whose bytes would be gone
  // once the function returned.
  static VAL text(const char* s) { return VAL{std::strlen(s), reinterpret_cast<const uint8_t*>(s)}; }
  // Bits 24 to 31 of the attribute value. The tests read 0x20 as the dirty mark and 0x10 as the
  // mark of a non-indexed domain.
  uint64_t flags(CID dom) { return (col_get_attrval(db_, dom) >> 24) & 0xFF; }
  CID coded_domain(uint32_t type, const std::vector<EID>& eids) {
    DomainData dd;
    dd.type = type;
    dd.eids = eids;
    return build_domain(db_, dd);
  }
  // The text of an entity through val_dom_get1 with room to spare.
  std::string get1(CSTATS* d, EID e) {
    char buf[200];
    const int64_t n = val_dom_get1(db_, d, e, buf, sizeof buf);
    // A negative code becomes a text such as "<-801>", so a test can compare a failure in the same
    // way as a value.
    return n < 0 ? "<" + std::to_string(n) + ">" : std::string(buf, static_cast<size_t>(n));
  }
};

// A lookup has three kinds of answer. An entity means found, 0 means a legal number that is not in
// the domain, and COL_NOEID means that the text cannot name an entity here. With bias 1 and the
// domain {3, 5}, "2" gives 3, "3" would be entity 4 and gives 0, and "3.5" gives COL_NOEID.
// Without a domain each legal entity counts as present.
TEST_F(OneValueTest, ValueCodedFindAndGet) {
  const CID nat = coded_domain(163, {3, 5});
  const CID in = coded_domain(164, {0x80000000 - 5, 0x80000000, 0x80000007});
  ColOpen n(db_, nat, 0x01), i(db_, in, 0x01);
  struct Case {
    CSTATS* dom;
    uint64_t bias;
    const char* txt;
    EID want;
  };
  const std::vector<Case> cases = {
      {&n.cs, 1, "3.5", COL_NOEID},
      {&n.cs, 1, "", COL_NOEID},
      {&n.cs, 1, "abc", COL_NOEID},
      {&n.cs, 1, "-1", COL_NOEID},
      {&n.cs, 1, "2", 3},
      {&n.cs, 1, "3", 0},
      {&n.cs, 1, "9223372036854775805", 0},  // the highest entity, absent
      {&n.cs, 1, "9223372036854775806", COL_NOEID},
      {&n.cs, 1, "99999999999999999999", COL_NOEID},
      {nullptr, 0, "17", 17},
      {nullptr, 0, "0", COL_NOEID},
      {&i.cs, BIAS_INTEGER, "-5", 0x80000000 - 5},
      {&i.cs, BIAS_INTEGER, "0", 0x80000000},
      {&i.cs, BIAS_INTEGER, "-2147483648", COL_NOEID},
      {&i.cs, BIAS_INTEGER, "2147483648", COL_NOEID},
      {&i.cs, BIAS_INTEGER, "7.0", 0x80000007},
      {&i.cs, BIAS_INTEGER, "7.5", COL_NOEID},
      {&i.cs, BIAS_INTEGER, "2147483647", 0},
  };
  for (size_t k = 0; k < cases.size(); k++) {
    // A named copy, because the VAL made on the next line only points to its bytes.
    const std::string t = cases[k].txt;
    const VAL v = text(t);
    EXPECT_EQ(qbd_dom_find1(db_, cases[k].dom, &v, cases[k].bias, 0), cases[k].want) << k << " " << t;
  }
  EXPECT_EQ(bits_of(n.cs.RSV), (std::vector<BITS>{3, 5}));
  // Insertion sets the bit and marks the domain dirty once.
  const VAL seven = text("7");
  EXPECT_EQ(flags(nat) & 0x20, 0u);
  // 7 plus the bias 1 is entity 8. The same lookup without insertion then finds it, which shows
  // that the first call really set the bit.
  EXPECT_EQ(qbd_dom_find1(db_, &n.cs, &seven, 1, 1), 8u);
  EXPECT_EQ(qbd_dom_find1(db_, &n.cs, &seven, 1, 0), 8u);
  EXPECT_EQ(bits_of(n.cs.RSV), (std::vector<BITS>{3, 5, 8}));
  EXPECT_NE(flags(nat) & 0x20, 0u);
  const VAL bad = text("7.5");
  // Insertion does not loosen the parse: a fraction is refused and the set of entities stays as it
  // was.
  EXPECT_EQ(qbd_dom_find1(db_, &n.cs, &bad, 1, 1), COL_NOEID);
  EXPECT_EQ(bits_of(n.cs.RSV), (std::vector<BITS>{3, 5, 8}));

  // The texts: signed for INTEGER, cut without a NUL, -801 off the domain.
  char buf[8];
  // The filler shows how far a call writes. After "-5" the third byte is still x, as no NUL is
  // added, and with room for 3 bytes the text 123456 leaves the fourth byte alone.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(qbd_dom_get1(db_, &i.cs, 0x80000000 - 5, buf, 8), 2);
  EXPECT_EQ(std::string(buf, 3), "-5x");
  EXPECT_EQ(qbd_dom_get1(db_, &n.cs, 8, buf, 8), 1);
  EXPECT_EQ(buf[0], '7');
  EXPECT_EQ(qbd_dom_get1(db_, nullptr, 123456, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 4), "123x");
  EXPECT_EQ(qbd_dom_get1(db_, &n.cs, 4, buf, 8), -801);
  EXPECT_EQ(qbd_dom_get1(db_, &n.cs, 0, buf, 8), -801);
  // Without a buffer the call returns 0, even though the entity exists.
  EXPECT_EQ(qbd_dom_get1(db_, &n.cs, 3, nullptr, 8), 0);
  const CID in2 = coded_domain(164, {0x7FFFFFFE});
  // Entities below 0x80000000 are the negative values: 0x7FFFFFFE is -2.
  ColOpen i2(db_, in2, 0x01);
  EXPECT_EQ(qbd_dom_get1(db_, &i2.cs, 0x7FFFFFFE, buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "-2");
}

// Finds and insertions interleaved against a model, each entity read back.
TEST_F(OneValueTest, StoredFindAndInsertMatchModel) {
  const CID dom = string_domain({"pear", "apple", "fig"}, {2, 5, 9});
  ColOpen d(db_, dom, 0x7F);
  std::map<std::string, EID> model = {{"pear", 2}, {"apple", 5}, {"fig", 9}};
  std::mt19937 g(11);
  const std::vector<std::string> pool = {"", "a", "apple", "apples", "b", "fig", "figs", "kiwi", "pear", "zz", "Pear"};
  for (int round = 0; round < 200; round++) {
    const std::string& s = pool[g() % pool.size()];
    const uint32_t ins = g() % 2;
    const VAL v = text(s);
    const EID got = val_dom_find1(db_, &d.cs, &v, ins);
    const auto at = model.find(s);
    // A known text must return its entity whether or not insertion was asked for. Only an unknown
    // text with ins set may extend the domain.
    if (at != model.end()) {
      EXPECT_EQ(got, at->second) << s;
    } else if (!ins) {
      EXPECT_EQ(got, 0u) << s;
    } else {
      ASSERT_NE(got, 0u) << s;
      ASSERT_NE(got, COL_NOEID) << s;
      // A new entity must not be one that is already in use, nor 0 or COL_NOEID, which have
      // meanings of their own. Which number it gets is left open.
      for (auto& [t, e] : model) EXPECT_NE(e, got) << s;
      model[s] = got;
    }
  }
  EXPECT_EQ(d.cs.rus_len, model.size());
  for (auto& [s, e] : model) EXPECT_EQ(get1(&d.cs, e), s);
  // The LIDs stay in collation order.
  std::vector<MVAL> rus;
  // The model is sorted by bytes, which is the collation of type 169, so its entities in order are
  // what RUS must hold after all the insertions.
  for (auto& [s, e] : model) rus.push_back(e);
  EXPECT_EQ(map_values(d.cs.RUS), rus);
}

// The text is converted to a decimal before the search, so "12.5" and "12.50" find the same
// entity. The cases run in order and build on each other: "7" is absent, is then added as entity
// 4, and "7.0" finds it afterwards.
TEST_F(OneValueTest, NumericFindConvertsTheText) {
  const CID dom = string_domain({decimal_of("12.5"), decimal_of("0"), decimal_of("-3")}, {1, 2, 3}, 165);
  ColOpen d(db_, dom, 0x7F);
  struct Case {
    const char* txt;
    uint32_t insertf;
    EID want;
  };
  const std::vector<Case> cases = {
      {"12.5", 0, 1}, {"12.50", 0, 1}, {" -3", 0, 3}, {"7", 0, 0},
      // Empty: the decimal zero of its type.
      {"", 0, 2},
      // A text that does not convert is no value of the domain, even when adding.
      {"abc", 0, COL_NOEID}, {"abc", 1, COL_NOEID}, {"x1", 1, COL_NOEID},
      {"7", 1, 4}, {"7.0", 0, 4},
  };
  for (size_t k = 0; k < cases.size(); k++) {
    const std::string t = cases[k].txt;
    const VAL v = text(t);
    EXPECT_EQ(val_dom_find1(db_, &d.cs, &v, cases[k].insertf), cases[k].want) << k << " " << t;
  }
  EXPECT_EQ(d.cs.rus_len, 4u);
  EXPECT_EQ(get1(&d.cs, 4), "7");
}

TEST_F(OneValueTest, GetOneForEveryTextForm) {
  // Makes the stored form of a numeric text, so that each case can give the text to store and the
  // text expected back. They may differ: "-12.50" comes back as "-12.5".
  auto num = [](uint32_t type, const char* t) {
    CNUM n[CNUM_LEN];
    EXPECT_EQ(val_num_convert(n, type, t, static_cast<uint32_t>(std::strlen(t))), 0u) << t;
    return std::string(reinterpret_cast<const char*>(n));
  };
  struct Case {
    uint32_t type;
    std::string stored;
    const char* want;
  };
  const std::vector<Case> cases = {
      {169, "banana", "banana"},
      {176, std::string("a\0b", 3), "a\0b"},
      {165, num(165, "-12.50"), "-12.5"},
      {165, num(165, "0"), "0"},
      {166, num(166, "+20240229"), "+20240229"},
      {167, num(167, "+20240229134507000120"), "+20240229134507000120"},
      {168, num(168, "-1 020304500000"), "-1 020304500000"},
  };
  for (size_t k = 0; k < cases.size(); k++) {
    const CID dom = string_domain({cases[k].stored}, {4}, cases[k].type);
    ColOpen d(db_, dom, 0x7F);
    // The want field is a C string and would end at the zero byte of the type 176 value, so the
    // three bytes are spelled out with their length.
    const std::string want = cases[k].type == 176 ? std::string("a\0b", 3) : cases[k].want;
    EXPECT_EQ(get1(&d.cs, 4), want) << k;
    // flen at the length: no NUL; one more: the NUL; one less: cut.
    std::string buf(want.size() + 2, 'x');
    EXPECT_EQ(val_dom_get1(db_, &d.cs, 4, buf.data(), want.size()), static_cast<int64_t>(want.size())) << k;
    EXPECT_EQ(buf, want + "xx") << k;
    EXPECT_EQ(val_dom_get1(db_, &d.cs, 4, buf.data(), want.size() + 1), static_cast<int64_t>(want.size())) << k;
    EXPECT_EQ(buf, want + std::string(1, '\0') + "x") << k;
    EXPECT_EQ(val_dom_get1(db_, &d.cs, 4, buf.data(), 1), 1) << k;
    // Entity 4 is the only one in the domain, so 3 and 0 both answer -801, and nothing is taken
    // from a neighbouring entity.
    EXPECT_EQ(val_dom_get1(db_, &d.cs, 3, buf.data(), 9), -801) << k;
    EXPECT_EQ(val_dom_get1(db_, &d.cs, 0, buf.data(), 9), -801) << k;
    EXPECT_EQ(val_dom_get1(db_, &d.cs, 4, nullptr, 9), 0) << k;
  }
}

// Each row owns tlen = 6 bytes, of which at most flen = 4 are written. A text shorter than 4 gets
// a NUL, and a longer one is cut without it: -12345 leaves "-123" and two untouched bytes. A null
// row gets just the NUL.
TEST_F(OneValueTest, RetrieveByTheFieldRules) {
  constexpr uint64_t tlen = 6, flen = 4;
  // Cuts the buffer into pieces of tlen bytes, zero bytes and filler included, so a write beyond
  // flen shows up in the comparison.
  auto fields = [&](const std::vector<char>& b) {
    std::vector<std::string> out;
    for (size_t k = 0; k < b.size(); k += tlen) out.emplace_back(b.data() + k, tlen);
    return out;
  };
  using S = std::string;
  // Value-coded: biases by type, nulls, cuts; bytes past flen untouched.
  const CID in = coded_domain(164, {0x80000000 - 5, 0x80000007});
  const CID nat = coded_domain(163, {1, 12346});
  ColOpen i(db_, in, 0x01), n(db_, nat, 0x01);
  struct Case {
    CSTATS* dom;
    std::vector<MVAL> ents;
    std::vector<std::string> want;
  };
  // Value-coded retrieval is plain arithmetic on the entity. -12345 is printed although it is not
  // in the INTEGER domain, and 12346 is printed as 12345 with bias 1 but as 12346 without a
  // domain, both cut to "1234".
  const std::vector<Case> cases = {
      {&i.cs, {0x80000007, 0, 0x80000000 - 5, 0x80000000 - 12345}, {S("7\0xxxx", 6), S("\0xxxxx", 6), S("-5\0xxx", 6), "-123xx"}},
      {&n.cs, {12346, 1}, {"1234xx", S("0\0xxxx", 6)}},
      {nullptr, {12346, 9}, {"1234xx", S("9\0xxxx", 6)}},
  };
  for (size_t k = 0; k < cases.size(); k++) {
    TempSet E(db_);
    put_map(E, cases[k].ents);
    std::vector<char> buf(cases[k].ents.size() * tlen, 'x');
    EXPECT_EQ(qbd_dom_retrieve(E, cases[k].dom, buf.data(), tlen, flen), 0) << k;
    EXPECT_EQ(fields(buf), cases[k].want) << k;
  }
  // Stored values: strings and decimals, the map left holding value ids.
  const CID sdom = string_domain({"cherry", "fig", "apple", "kiwi"}, {2, 4, 6, 8});
  const CID ndom = string_domain({decimal_of("-1.5"), decimal_of("100")}, {3, 7}, 165);
  struct SCase {
    CID dom;
    std::vector<MVAL> ents;
    std::vector<std::string> want;
  };
  const std::vector<SCase> scases = {
      {sdom, {6, 0, 4, 8, 2, 6}, {"applxx", S("\0xxxxx", 6), S("fig\0xx", 6), "kiwixx", "cherxx", "applxx"}},
      {ndom, {7, 3, 0}, {S("100\0xx", 6), "-1.5xx", S("\0xxxxx", 6)}},
  };
  for (size_t k = 0; k < scases.size(); k++) {
    ColOpen d(db_, scases[k].dom, 0x7F);
    TempSet E(db_), V(db_);
    put_map(E, scases[k].ents);
    // A second copy of the rows, mapped by val_dom_E2V. val_dom_retrieve must leave its own map in
    // the same state, value ids in place of entities, so a caller cannot use E as entities
    // afterwards.
    put_map(V, scases[k].ents);
    VID VUV = vec_get(d.cs.VSV, 1);
    val_dom_E2V(V, d.cs.RSV, d.cs.EUV, d.cs.RUS, VUV);
    vec_release(VUV);
    std::vector<char> buf(scases[k].ents.size() * tlen, 'x');
    EXPECT_EQ(val_dom_retrieve(E, &d.cs, buf.data(), tlen, flen), 0) << k;
    EXPECT_EQ(fields(buf), scases[k].want) << k;
    EXPECT_EQ(map_values(E), map_values(V)) << k;
  }
}

// ---- Conditions on value-coded domains ----

class CodedCondTest : public OneValueTest {
 protected:
  // A value array of texts (kept alive by the test's strings).
  struct Vals {
    // texts is declared before mem, because mem is sized from texts after the argument has been
    // moved into it. The VAL entries point into these strings, so a copy of the object would still
    // refer to the strings of the original.
    std::vector<std::string> texts;
    std::vector<uint8_t> mem;
    // The VALS header and its entries share one block: the header's size plus one VAL for each
    // text.
    explicit Vals(std::vector<std::string> t) : texts(std::move(t)), mem(sizeof(VALS) + texts.size() * sizeof(VAL)) {
      VALS* v = get();
      v->argc = static_cast<uint32_t>(texts.size());
      v->arytype = 257;
      for (size_t k = 0; k < texts.size(); k++) v->u.vals[k] = text(texts[k]);
    }
    VALS* get() { return reinterpret_cast<VALS*>(mem.data()); }
  };
  struct Eids {
    std::vector<uint8_t> mem;
    // The entities are stored in the block itself, so unlike Vals it holds no pointers into other
    // memory.
    explicit Eids(const std::vector<EID>& e) : mem(sizeof(VALS) + e.size() * sizeof(uint64_t)) {
      VALS* v = get();
      v->argc = static_cast<uint32_t>(e.size());
      v->arytype = 265;
      for (size_t k = 0; k < e.size(); k++) v->u.eids[k] = e[k];
    }
    VALS* get() { return reinterpret_cast<VALS*>(mem.data()); }
  };
  // The model of a condition on the values x (texts of integers, "" null).
  static bool meets(uint32_t op, int64_t val, const std::vector<std::string>& t) {
    auto num = [&](size_t k) { return std::stoll(t[k]); };
    // The list codes treat an empty text as a member that matches nothing. For the other codes an
    // empty text among those needed makes the whole condition false, even for "not equal".
    const bool list = op == 1287 || op == 1288;
    if (!list) {
      // Only the range codes 1289 to 1293 look at a second text. The tests pass two texts to the
      // single-value codes as well, and the second must then have no effect.
      const size_t need = op >= 1289 && op <= 1293 ? 2 : 1;
      for (size_t k = 0; k < need; k++)
        if (t[k].empty()) return false;
    }
    switch (op) {
      case 1281: case 1294: return val == num(0);
      case 1282: case 1295: return val != num(0);
      case 1283: return val <= num(0);
      case 1284: return val < num(0);
      case 1285: return val > num(0);
      case 1286: return val >= num(0);
      // With an empty list nothing is a member, so 1287 keeps no value and 1288 keeps all of them.
      case 1287: case 1288: {
        bool in = false;
        for (size_t k = 0; k < t.size(); k++) in = in || (!t[k].empty() && val == num(k));
        return op == 1287 ? in : !in;
      }
      case 1289: return num(0) <= val && val <= num(1);
      case 1290: return num(0) <= val && val < num(1);
      case 1291: return num(0) < val && val <= num(1);
      case 1292: return num(0) < val && val < num(1);
      case 1293: return val < num(0) || val > num(1);
      // The remaining codes keep nothing on a value-coded domain, and the call is still expected
      // to return 0.
      default: return false;
    }
  }
};

// Runs the codes 1281 to 1306 on each shape and compares the resulting bits with a filter over the
// expected universe. A code that has no meaning on integers has to give an empty set without an
// error.
TEST_F(CodedCondTest, FindMatchesModel) {
  std::mt19937 g(5);
  struct Shape {
    uint32_t type;  // 0: no domain, sel taken as the universe
    int64_t lo, hi;  // the values drawn
    bool withsel;
  };
  const std::vector<Shape> shapes = {{163, 0, 60, false}, {163, 0, 60, true}, {164, -30, 30, false},
                                     {164, -30, 30, true}, {0, 1, 60, true}};
  for (const Shape& sh : shapes) {
    // The distance between entity and value. The model needs it in both directions: to make
    // entities from the drawn values, and to turn an entity back into the value that is tested.
    const uint64_t bias = sh.type == 164 ? BIAS_INTEGER : sh.type == 163 ? 1 : 0;
    std::vector<EID> ents, selents;
    for (int64_t x = sh.lo; x <= sh.hi; x++) {
      const EID e = static_cast<EID>(x + static_cast<int64_t>(bias));
      // The domain and the selection are drawn independently, so the selection holds entities that
      // the domain lacks. These must not appear in the result.
      if (g() % 2) ents.push_back(e);
      if (g() % 3) selents.push_back(e);
    }
    const CID dom = sh.type ? coded_domain(sh.type, ents) : 0;
    ColOpen d(db_, dom, 0x01);
    TempSet S(db_, std::set<BITS>(selents.begin(), selents.end()));
    std::vector<EID> universe;
    // The entities that may be in the result: the domain cut by the selection if one is passed, or
    // the selection alone when there is no domain.
    for (EID e : sh.type ? ents : selents)
      if (!sh.withsel || std::find(selents.begin(), selents.end(), e) != selents.end()) universe.push_back(e);
    for (uint32_t op = 1281; op <= 1306; op++) {
      for (int round = 0; round < 6; round++) {
        // Lists have 0 to 3 texts, so the empty list is covered as well. The other codes get two.
        const size_t cnt = op == 1287 || op == 1288 ? g() % 4 : 2;
        std::vector<std::string> t;
        for (size_t k = 0; k < cnt; k++) {
          const int64_t x = sh.lo + static_cast<int64_t>(g() % static_cast<uint64_t>(sh.hi - sh.lo + 1));
          // The last round blanks the first text, so each code also meets a null operand.
          t.push_back(round == 5 && k == 0 ? "" : std::to_string(x));
        }
        Vals v(t);
        TempSet E(db_);
        ASSERT_EQ(qbd_dom_find_cc(E, sh.type ? &d.cs : nullptr, sh.withsel ? static_cast<VID>(S) : nullptr, op, v.get()), 0)
            << op;
        std::vector<BITS> want;
        for (EID e : universe)
          if (meets(op, static_cast<int64_t>(e) - static_cast<int64_t>(bias), t)) want.push_back(e);
        EXPECT_EQ(bits_of(E), want) << sh.type << " " << op << " " << (t.empty() ? "-" : t[0]) << " "
                                   << (t.size() > 1 ? t[1] : "-");
      }
    }
  }
}

TEST_F(CodedCondTest, FindRangesAndRefusals) {
  // Every entity number, no domain and no selection.
  TempSet E(db_);
  Vals ten({"10"});
  // With neither domain nor selection the universe is 1 to COL_MAXEID. "Greater than 10" then
  // starts at 11 and has COL_MAXEID - 10 members, which is checked through the first, last and
  // total bits, as such a set cannot be listed.
  ASSERT_EQ(qbd_dom_find_cc(E, nullptr, nullptr, 1285, ten.get()), 0);
  EXPECT_EQ(bit_index2(E, 1), 11u);
  EXPECT_EQ(bit_final(E), COL_MAXEID);
  EXPECT_EQ(bit_ones(E), COL_MAXEID - 10);
  // "Outside 5 to 4" means x < 5 or x > 4, and that holds for each number. The two halves overlap,
  // so the count also shows that the overlap is not counted twice.
  Vals pair({"5", "4"});
  ASSERT_EQ(qbd_dom_find_cc(E, nullptr, nullptr, 1293, pair.get()), 0);
  EXPECT_EQ(bit_ones(E), COL_MAXEID);
  // The first value that does not convert ends the call with its code.
  const CID nat = coded_domain(163, {1, 2, 3});
  const CID in = coded_domain(164, {0x80000000});
  ColOpen n(db_, nat, 0x01), i(db_, in, 0x01);
  struct Case {
    CSTATS* dom;
    uint32_t op;
    std::vector<std::string> texts;
    int rc;
  };
  // In the list "1", "", "x" the empty text is passed over and "x" ends the call with -435. For
  // the range "1" to "1.5" the first bound converts and the second returns -441.
  const std::vector<Case> cases = {
      {&n.cs, 1283, {"2.5"}, -441}, {&n.cs, 1281, {"abc"}, -435}, {&n.cs, 1286, {"-1"}, -443},
      {&n.cs, 1287, {"1", "", "x"}, -435}, {&n.cs, 1289, {"1", "1.5"}, -441}, {&i.cs, 1281, {"2147483648"}, -438},
      {nullptr, 1281, {"0"}, -444}, {&i.cs, 1290, {"-5", "7"}, 0},
  };
  for (size_t k = 0; k < cases.size(); k++) {
    Vals v(cases[k].texts);
    EXPECT_EQ(qbd_dom_find_cc(E, cases[k].dom, nullptr, cases[k].op, v.get()), cases[k].rc) << k;
  }
}

// The codes 1309 to 1316 compare each entity with the smallest or the greatest member of a set,
// for instance 1309 with e <= minimum and 1316 with e >= maximum. The codes 1307, 1308, 1317 and
// 1318 keep nothing.
TEST_F(CodedCondTest, SelectAgainstASetMatchesModel) {
  std::mt19937 g(9);
  std::vector<EID> ents;
  for (EID e = 1; e <= 40; e++)
    if (g() % 2) ents.push_back(e);
  const CID dom = coded_domain(163, ents);
  ColOpen d(db_, dom, 0x01);
  for (uint32_t op = 1307; op <= 1318; op++) {
    for (int round = 0; round < 5; round++) {
      std::vector<EID> set;
      for (EID e : ents)
        if (g() % 4 == 0) set.push_back(e);
      // The set is shuffled because the minimum and maximum must be found whatever the order of
      // the entities.
      std::shuffle(set.begin(), set.end(), g);
      Eids v(set);
      TempSet E(db_);
      ASSERT_EQ(qbd_dom_select_cc(E, &d.cs, v.get(), op), 0);
      std::vector<BITS> want;
      // An empty set has neither a minimum nor a maximum, so the result is empty for each code.
      if (!set.empty()) {
        const EID m = *std::min_element(set.begin(), set.end()), M = *std::max_element(set.begin(), set.end());
        for (EID e : ents) {
          const bool keep = op == 1309 ? e <= m : op == 1310 ? e <= M : op == 1311 ? e < m : op == 1312 ? e < M
                          : op == 1313 ? e > m : op == 1314 ? e > M : op == 1315 ? e >= m : op == 1316 && e >= M;
          if (keep) want.push_back(e);
        }
      }
      EXPECT_EQ(bits_of(E), want) << op << " " << set.size();
    }
  }
  // Every entity number when no domain is given.
  Eids four({9, 4});
  TempSet E(db_);
  ASSERT_EQ(qbd_dom_select_cc(E, nullptr, four.get(), 1309), 0);
  EXPECT_EQ(bits_of(E), (std::vector<BITS>{1, 2, 3, 4}));
  ASSERT_EQ(qbd_dom_select_cc(E, nullptr, four.get(), 1316), 0);
  EXPECT_EQ(bit_index2(E, 1), 9u);
  EXPECT_EQ(bit_ones(E), COL_MAXEID - 8);
}

// ---- Conditions on stored-value domains ----

namespace {
int regexec_calls = 0;
// Counts the matcher's calls and passes its answer on unchanged, so a search gives its normal
// result while being watched.
int count_regexec(const char*, int answer) {
  regexec_calls++;
  return answer;
}
// Replaces the answer for one value by 12. The search must take that as a failed match and report
// -825, not as a value that does not match.
int fail_regexec(const char* value, int answer) { return std::strcmp(value, "banana") == 0 ? 12 : answer; }
}  // namespace

class StoredCondTest : public CodedCondTest {
 protected:
  void SetUp() override {
    CodedCondTest::SetUp();
    // The tests change the worker count in the shared cdata, so the value found at the start is
    // kept and put back in TearDown.
    mc_ = cdata.mop_cnt;
  }
  void TearDown() override {
    // The hook, the deadline and the scale are not tied to the test object. They are cleared
    // before the base class tears down, so that its calls and later tests run under normal
    // conditions.
    str_find_set_regexec_hook(nullptr);
    col_timeout(0);
    col_mpart_set_scale(1);
    cdata.mop_cnt = mc_;
    CodedCondTest::TearDown();
  }
  // Searches in chunks over four workers from a few candidates on, or on
  // the calling session alone.
  static void in_parts(bool on) {
    col_mpart_set_scale(on ? uint64_t{1} << 20 : 1);
    cdata.mop_cnt = on ? 4 : 1;
  }
  uint32_t mc_ = 1;
  std::vector<BITS> find(CSTATS* d, CVID sel, uint32_t op, const std::vector<std::string>& t, int rc = 0) {
    // v owns the texts and the value array, and lives until the call has finished. The set is read
    // back even when a failure code is expected.
    Vals v(t);
    TempSet E(db_);
    EXPECT_EQ(val_dom_find_cc(E, d, sel, op, v.get()), rc) << op;
    return bits_of(E);
  }
  // The model of codes 1281-1293 on values ordered by less.
  template <class Less>
  static bool meets_stored(uint32_t op, const std::string& x, const std::vector<std::string>& t, Less lt) {
    // Equality is derived from the order: two values are equal when neither comes before the
    // other. Under a collation "apple" and "APPLE" can thus be equal although their bytes differ.
    auto eq = [&](const std::string& a, const std::string& b) { return !lt(a, b) && !lt(b, a); };
    switch (op) {
      case 1281: return eq(x, t[0]);
      case 1282: return !eq(x, t[0]);
      case 1283: return !lt(t[0], x);
      case 1284: return lt(x, t[0]);
      case 1285: return lt(t[0], x);
      case 1286: return !lt(x, t[0]);
      // Here an empty text is an ordinary value and is compared like the others, unlike in the
      // model for value-coded domains, where it is a null.
      case 1287: case 1288: {
        bool in = false;
        for (const auto& s : t) in = in || eq(x, s);
        return op == 1287 ? in : !in;
      }
      case 1289: return !lt(x, t[0]) && !lt(t[1], x);
      case 1290: return !lt(x, t[0]) && lt(x, t[1]);
      case 1291: return lt(t[0], x) && !lt(t[1], x);
      case 1292: return lt(t[0], x) && lt(x, t[1]);
      default: return lt(x, t[0]) || lt(t[1], x);  // 1293
    }
  }
};

TEST_F(StoredCondTest, ComparisonsListsAndRangesMatchModel) {
  std::mt19937 g(3);
  // How the model orders a shape's texts: bytes, numbers, the pool's own
  // (ascending) order, or the weights of a collation table.
  enum Order { BYTES, NUMBERS, POOL, WEIGHTS };
  struct Shape {
    uint32_t type;
    Order order;
    uint32_t coll;                  // WEIGHTS: the collation of the type
    std::vector<std::string> pool;  // texts; the domain holds some
  };
  const std::string latin = "\xe9t\xe9", sharp = "\xdf", umlaut = "\xc4pfel";
  const std::vector<Shape> shapes = {
      {169, BYTES, 0, {"", "apple", "apricot", "banana", "band", "cherry", "fig", "figs", "grape", "kiwi", "lemon", "z"}},
      {165, NUMBERS, 0, {"-12.5", "-3", "0", "0.25", "1", "2", "10", "99.5", "100", "12345678901234567890"}},
      {166, POOL, 0, {"", "+19991231", "+20000101", "+20000229", "+20240131", "+20240201", "+21000101", "bad"}},
      {167, POOL, 0, {"", "+20240131000000000000", "+20240131120000000000", "+20240131123000000001",
                      "+20240201000000000000", "+20250101235959999999", "12:00"}},
      {168, POOL, 0, {"", "-2 000000000000", "-1 120000000000", "+0 000000000000", "+0 000000000001",
                      "+5 013000000000", "+12 000000000000", "x"}},
  };
  std::vector<Shape> all = shapes;
  const std::vector<std::string> words = {"", "apple", "Apple", "APPLE", "apfel", umlaut, "b", "B", "banana", "Banana",
                                          "ete", "Ete", latin, "m", "mango", "ss", "SS", sharp, "zebra", "Zebra"};
  for (uint32_t t = 170; t <= 174; t++) all.push_back({t, WEIGHTS, t - 169, words});
  for (const Shape& sh : all) {
    // The rank of a text in its pool. It serves as the order of the date and time kinds, so these
    // pools must be kept in ascending order when a text is added.
    const auto at = [&](const std::string& x) {
      return static_cast<size_t>(std::find(sh.pool.begin(), sh.pool.end(), x) - sh.pool.begin());
    };
    // Translates each byte through the collation table of the type. The index is an unsigned char,
    // because bytes such as 0xE9 would otherwise give a negative index.
    const auto weights = [&](const std::string& x) {
      std::string w;
      for (unsigned char c : x) w += static_cast<char>(str_ctary[sh.coll][c]);
      return w;
    };
    // A text that is no value of a numeric kind matches nothing.
    const auto unconvertible = [&](const std::string& x) {
      CNUM n[XCNUM_LEN + 8];
      // An empty text does not count as unconvertible, although val_num_convert returns 1 for it.
      // In a condition it stands for the zero or empty value of its type and takes part in
      // comparisons.
      return sh.type >= 165 && sh.type <= 168 && !x.empty() && val_num_convert(n, sh.type, x.data(), x.size()) != 0;
    };
    auto lt = [&](const std::string& a, const std::string& b) {
      switch (sh.order) {
        case BYTES: return a < b;
        // An empty text ranks as 0, in line with the decimal zero that it converts to. A double is
        // exact enough here, since the large number in the pool is far from the others.
        case NUMBERS: return std::stod(a.empty() ? "0" : a) < std::stod(b.empty() ? "0" : b);
        case POOL: return at(a) < at(b);
        default: return weights(a) < weights(b);
      }
    };
    std::vector<std::string> values, stored;
    std::vector<EID> eids;
    std::set<std::string> keys;  // values distinct under the collation
    for (const auto& p : sh.pool) {
      // About a third of the usable texts are left out of the domain at random, so conditions also
      // name values that it does not hold.
      if (p.empty() || unconvertible(p) || g() % 3 == 0) continue;
      // Under a collation, texts with equal weights are one value to the domain, so only the first
      // of them may be stored.
      if (sh.order == WEIGHTS && !keys.insert(weights(p)).second) continue;
      values.push_back(p);
      if (sh.type >= 165 && sh.type <= 168) {
        // The domain needs the converted bytes, while values keeps the text for the model. Both
        // lists grow together and share the index of eids.
        CNUM n[XCNUM_LEN + 8];
        ASSERT_EQ(val_num_convert(n, sh.type, p.data(), static_cast<uint32_t>(p.size())), 0u) << p;
        stored.emplace_back(reinterpret_cast<const char*>(n));
      } else {
        stored.push_back(p);
      }
      // Gives the entities 2, 5, 8 and so on. The gaps make sure that entities and LIDs are not
      // mixed up unnoticed.
      eids.push_back(3 * eids.size() + 2);
    }
    const CID dom = string_domain(stored, eids, sh.type);
    ColOpen d(db_, dom, 0x7F);
    std::set<BITS> half;
    for (EID e : eids)
      if (g() % 2) half.insert(e);
    TempSet S(db_, half);
    for (uint32_t op = 1281; op <= 1293; op++) {
      for (int round = 0; round < 8; round++) {
        const size_t cnt = op == 1287 || op == 1288 ? 1 + g() % 3 : op >= 1289 ? 2 : 1;
        std::vector<std::string> t;
        // Operands come from the whole pool, so they include texts that were left out of the
        // domain and, for the numeric kinds, texts that do not convert.
        for (size_t k = 0; k < cnt; k++) t.push_back(sh.pool[g() % sh.pool.size()]);
        const bool withsel = round % 2;
        // A single unconvertible operand empties the result, even for the negative codes 1282 and
        // 1288 and when the other list members are present in the domain.
        const bool none = std::any_of(t.begin(), t.end(), unconvertible);
        std::vector<BITS> want;
        for (size_t k = 0; k < values.size() && !none; k++) {
          if ((!withsel || half.count(eids[k])) && meets_stored(op, values[k], t, lt)) want.push_back(eids[k]);
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(find(&d.cs, withsel ? static_cast<VID>(S) : nullptr, op, t), want)
            << sh.type << " " << op << " [" << t[0] << "] [" << (t.size() > 1 ? t[1] : "-") << "]";
      }
    }
  }
}

// The pattern-like codes over a domain of short words of three letters:
// patterns (byte 5 any run, byte 4 any one byte), their complement,
// POSIX extended expressions (the C library's matcher as the model) and
// edit distances 1 to 3, without and with a selection (its LIDs the
// candidates), in chunks of every size.
TEST_F(StoredCondTest, PatternLikeCodesMatchModel) {
  std::mt19937 g(11);
  std::vector<std::string> values;
  std::vector<EID> eids;
  std::set<std::string> seen;
  while (values.size() < 150) {
    // Words of 1 to 6 letters over three letters allow 1092 different ones, so 150 distinct words
    // are easily found and many of them lie close together.
    std::string w(1 + g() % 6, 'a');
    for (char& c : w) c = static_cast<char>('a' + g() % 3);
    if (!seen.insert(w).second) continue;
    values.push_back(w);
    // Twice the count plus 0 or 1 gives 2 or 3, then 4 or 5, and so on: ascending, distinct and
    // with irregular gaps.
    eids.push_back(2 * values.size() + g() % 2);
  }
  const CID dom = string_domain(values, eids);
  ColOpen d(db_, dom, 0x7F);
  std::set<BITS> part;
  for (EID e : eids)
    if (g() % 3 == 0) part.insert(e);
  TempSet S(db_, part);
  // A pattern: byte 5 any run of bytes, byte 4 any one.
  std::function<bool(const char*, const char*)> glob = [&](const char* p, const char* x) {
    if (*p == 0) return *x == 0;
    if (*p == 5) return glob(p + 1, x) || (*x != 0 && glob(p, x + 1));
    return *x != 0 && (*p == 4 || *p == *x) && glob(p + 1, x + 1);
  };
  // Edit distance with a single row. Before row[j] is overwritten its old value is saved in up and
  // becomes diag for the next column, as a substitution needs the entry from the previous row and
  // previous column. For "ab" and "b" the result is 1.
  auto distance = [](const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
      size_t diag = row[0];
      row[0] = i;
      for (size_t j = 1; j <= b.size(); j++) {
        const size_t up = row[j];
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
        diag = up;
      }
    }
    return row[b.size()];
  };
  // Sound-alike: a primary or alternate code of one meets one of the other.
  auto sounds_alike = [](const std::string& a, const std::string& b) {
    char ap[STR_CODE_LEN], aa[STR_CODE_LEN], bp[STR_CODE_LEN], ba[STR_CODE_LEN];
    const VSVAL av{reinterpret_cast<const uint8_t*>(a.data()), static_cast<uint32_t>(a.size())};
    const VSVAL bv{reinterpret_cast<const uint8_t*>(b.data()), static_cast<uint32_t>(b.size())};
    // The alternate code counts only when str_encode1 returns more than 0. Otherwise the second
    // buffer is left out of the comparison.
    const bool aalt = str_encode1(ap, aa, &av) > 0, balt = str_encode1(bp, ba, &bv) > 0;
    std::set<std::string> ca{ap}, cb{bp};
    if (aalt) ca.insert(aa);
    if (balt) cb.insert(ba);
    for (const std::string& c : ca)
      if (cb.count(c)) return true;
    return false;
  };
  const std::vector<std::string> exprs = {"^a", "c$", "ab", "^(ab|ba)+$", "b{2}", "^[ab]*$", "a.c", "^.$"};
  // Every third round the chunks are searched over four workers.
  for (int round = 0; round < 90; round++) {
    ValLimits lim;
    // Chunks of 1 to 40 values split the 150 values at changing places, so a match lost or doubled
    // at a chunk border would show.
    lim.find_chunk = 1 + g() % 40;
    val_set_limits(&lim);
    in_parts(round % 3 == 2);
    // The code changes with the round modulo 7, the workers modulo 3 and the selection modulo 4.
    // These repeat together only after 84 rounds, so the 90 rounds cover each combination at least
    // once.
    const uint32_t op = std::vector<uint32_t>{1294, 1295, 1297, 1298, 1299, 1300, 1296}[round % 7];
    std::string t;
    if (op == 1297) {
      t = exprs[g() % exprs.size()];
    } else {
      const size_t n = 1 + g() % 4;
      for (size_t k = 0; k < n; k++) {
        const uint32_t r = g() % 5;
        // Codes up to 1295 are the pattern codes, and only they get the bytes 5 and 4. For the
        // other codes all five draws give a letter from a to c, as these bytes have no special
        // meaning there.
        t += op <= 1295 && r == 3 ? '\x05' : op <= 1295 && r == 4 ? '\x04' : static_cast<char>('a' + r % 3);
      }
    }
    regex_t re;
    if (op == 1297) {
      ASSERT_EQ(regcomp(&re, t.c_str(), REG_EXTENDED | REG_NOSUB), 0) << t;
    }
    const bool withsel = round % 4 >= 2;
    std::vector<BITS> want;
    for (size_t k = 0; k < values.size(); k++) {
      const std::string& x = values[k];
      // The distance codes carry their limit in the number: 1298, 1299 and 1300 less 1297 give 1,
      // 2 and 3.
      const bool meets = op == 1294   ? glob(t.c_str(), x.c_str())
                         : op == 1295 ? !glob(t.c_str(), x.c_str())
                         : op == 1297 ? regexec(&re, x.c_str(), 0, nullptr, 0) == 0
                         : op == 1296 ? sounds_alike(x, t)
                                      : distance(x, t) <= op - 1297;
      if (meets && (!withsel || part.count(eids[k]))) want.push_back(eids[k]);
    }
    // Only a round with an expression has compiled re, so only such a round may free it.
    if (op == 1297) regfree(&re);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(find(&d.cs, withsel ? static_cast<VID>(S) : nullptr, op, {t}), want) << op << " [" << t << "] " << round;
  }
}

TEST_F(StoredCondTest, PatternsRegexAndSets) {
  const CID dom = string_domain({"apple", "banana", "cherry", "bandana", "grape"}, {1, 2, 3, 4, 5});
  ColOpen d(db_, dom, 0x7F);
  struct Case {
    uint32_t op;
    std::vector<std::string> t;
    std::vector<BITS> want;
    int rc;
  };
  // "bandan" within distance 1 finds just bandana, and "banan" within distance 2 finds banana (1)
  // and bandana (2). An expression that does not compile, "an(a", returns -824, and code 1307,
  // which needs a set of entities, finds nothing and returns 0.
  const std::vector<Case> cases = {
      {1288, {"banana"}, {1, 3, 4, 5}, 0},
      {1292, {"apple", "cherry"}, {2, 4}, 0},
      {1294, {"b\x05"}, {2, 4}, 0},
      {1295, {"b\x05"}, {1, 3, 5}, 0},
      {1297, {"^b.*a$"}, {2, 4}, 0},
      {1297, {"an(a"}, {}, -824},
      {1298, {"bandan"}, {4}, 0},
      {1299, {"banan"}, {2, 4}, 0},
      {1281, {"banana"}, {2}, 0},
      {1307, {"banana"}, {}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(find(&d.cs, nullptr, c.op, c.t, c.rc), c.want) << c.op << " " << c.t[0];
  // A failed match.
  str_find_set_regexec_hook(fail_regexec);
  find(&d.cs, nullptr, 1297, {"an"}, -825);
  // A small selection: only its values are tried.
  str_find_set_regexec_hook(count_regexec);
  regexec_calls = 0;
  // The selection holds cherry and bandana. Two calls of the matcher prove that the search starts
  // from the selection and does not filter afterwards, which would have tried all five values.
  TempSet two(db_, {3, 4});
  EXPECT_EQ(find(&d.cs, two, 1297, {"an"}), (std::vector<BITS>{4}));
  EXPECT_EQ(regexec_calls, 2);
  str_find_set_regexec_hook(nullptr);
  // The deadline between chunks.
  ValLimits lim;
  // Two values to a chunk split the five values into several chunks, so there are borders at which
  // the deadline can be seen. The search is first run without a deadline to show that the chunks
  // alone do not change the result.
  lim.find_chunk = 2;
  val_set_limits(&lim);
  EXPECT_EQ(find(&d.cs, nullptr, 1297, {"an"}), (std::vector<BITS>{2, 4}));
  col_set_clock(test_clock);
  col_timeout(1);
  g_now += 5;
  find(&d.cs, nullptr, 1297, {"an"}, -803);
  col_timeout(0);
  // An unconvertible numeric text matches nothing; the empty one is zero.
  const CID ndom = string_domain({decimal_of("0"), decimal_of("4")}, {7, 8}, 165);
  ColOpen n(db_, ndom, 0x7F);
  EXPECT_EQ(find(&n.cs, nullptr, 1281, {"abc"}), (std::vector<BITS>{}));
  // "Not equal" to a text that is no number keeps nothing, rather than the whole domain.
  EXPECT_EQ(find(&n.cs, nullptr, 1282, {"abc"}), (std::vector<BITS>{}));
  EXPECT_EQ(find(&n.cs, nullptr, 1281, {""}), (std::vector<BITS>{7}));
  EXPECT_EQ(find(&n.cs, nullptr, 1286, {"4.0"}), (std::vector<BITS>{8}));
}

// The set is given as entities but compared by LID. {40, 10} is cherry (3) and fig (4), so code
// 1309 keeps the LIDs up to 3: entities 20, 50 and 40. The entities 99 and 0 are not in the
// domain, and a set of only such members gives an empty result.
TEST_F(StoredCondTest, SelectAgainstASet) {
  // LIDs: apple 1, banana 2, cherry 3, fig 4, grape 5.
  const CID dom = string_domain({"fig", "apple", "grape", "cherry", "banana"}, {10, 20, 30, 40, 50});
  ColOpen d(db_, dom, 0x7F);
  struct Case {
    uint32_t op;
    std::vector<EID> set;
    std::vector<BITS> want;
  };
  const std::vector<Case> cases = {
      {1309, {40, 10}, {20, 40, 50}},     {1310, {40, 10}, {10, 20, 40, 50}}, {1311, {40, 10}, {20, 50}},
      {1312, {40, 10}, {20, 40, 50}},     {1313, {40, 10}, {10, 30}},         {1314, {40, 10}, {30}},
      {1315, {40, 10}, {10, 30, 40}},     {1316, {40, 10}, {10, 30}},         {1316, {30}, {30}},
      {1311, {20}, {}},                   {1309, {99, 0}, {}},                {1309, {}, {}},
      {1308, {40}, {}},
  };
  for (const Case& c : cases) {
    Eids v(c.set);
    TempSet E(db_);
    EXPECT_EQ(val_dom_select_cc(E, &d.cs, v.get(), c.op), 0);
    EXPECT_EQ(bits_of(E), c.want) << c.op;
  }
}

// ---- Deletion ----

TEST_F(OneValueTest, DeleteClosesUpLidsAgainstModel) {
  std::mt19937 g(21);
  for (int round = 0; round < 6; round++) {
    // From round 3 the rebuild runs in the big buffer (lowered), taken for
    // the call, or in round 5 one the session already holds.
    ValLimits lim;
    if (round >= 3) lim.delete_big = 8;
    val_set_limits(&lim);
    // The buffer is allocated first and its size is read back, as the size held may be needed for
    // the comparison below. 0 means that the session holds none.
    const uint32_t held = round == 5 ? (col_bigbuf_alloc(db_, 1000, 0), col_bigbuf_size(db_)) : 0;
    std::map<std::string, EID> model;
    std::vector<std::string> values;
    std::vector<EID> eids;
    for (int k = 0; k < 40; k++) {
      const std::string s = "v" + std::to_string(g() % 1000);
      if (model.count(s)) continue;
      // Entities start at 2, so entity 1 is free to serve as a selected stranger in each step.
      const EID e = 2 * (values.size() + 1) + g() % 2;
      model[s] = e;
      values.push_back(s);
      eids.push_back(e);
    }
    const CID dom = string_domain(values, eids);
    ColOpen d(db_, dom, 0x7F);
    for (int step = 0; step < 3 && !model.empty(); step++) {
      std::set<BITS> sel;
      for (auto& [s, e] : model)
        if (g() % 4 == 0) sel.insert(e);
      sel.insert(1);  // never an entity of the domain
      TempSet S(db_, sel);
      // Whether a real entity is selected besides the stranger 1. Only then may the call return
      // 801, the code for a change; otherwise it returns 0.
      const bool any = sel.size() > 1;
      const size_t before = model.size();
      EXPECT_EQ(val_dom_delete(db_, &d.cs, S), any ? 801 : 0);
      // A rebuild is needed only when some values go and some remain. If all of them go, the big
      // buffer is not expected to be used.
      const bool rebuilt = any && sel.size() - 1 < before;
      EXPECT_EQ(val_dom_delete_bigbuf() != 0, round >= 3 && rebuilt) << round;
      if (round == 5 && rebuilt) {
        EXPECT_EQ(val_dom_delete_bigbuf(), held);
      }
      // The call must leave the session as it found it: a buffer it took for itself is given back,
      // and one the session already held stays with its size.
      EXPECT_EQ(col_bigbuf_size(db_), held);
      for (auto it = model.begin(); it != model.end();) it = sel.count(it->second) ? model.erase(it) : std::next(it);
      // RUS: the entities in value order; EUV: their LIDs in entity order.
      std::vector<MVAL> rus;
      std::map<EID, MVAL> lid_of;
      for (auto& [s, e] : model) {
        rus.push_back(e);
        // rus has just grown by this entity, so its size is the entity's LID. Surviving entities
        // keep their numbers, while the LIDs close up to 1, 2, 3 without gaps.
        lid_of[e] = rus.size();
      }
      std::vector<MVAL> euv;
      std::vector<BITS> rsv;
      for (auto [e, l] : lid_of) {
        euv.push_back(l);
        rsv.push_back(e);
      }
      EXPECT_EQ(map_values(d.cs.RUS), rus);
      EXPECT_EQ(map_values(d.cs.EUV), euv);
      EXPECT_EQ(bits_of(d.cs.RSV), rsv);
      EXPECT_EQ(d.cs.rus_len, rus.size());
      if (!held) {  // the check takes the big buffer itself
        EXPECT_EQ(c0_check(d.cs.VSV, d.cs.VXV), 0u);
      }
      for (auto& [s, e] : model) EXPECT_EQ(get1(&d.cs, e), s);
      for (const std::string& s : values) {
        const VAL v = text(s);
        // Deleted values must no longer be found, and the others must still lead to their old
        // entity.
        EXPECT_EQ(val_dom_find1(db_, &d.cs, &v), model.count(s) ? model[s] : 0u) << s;
      }
    }
    if (held) col_bigbuf_free(db_);
  }
}

// Deleting values keeps the type and form of the domain. Entity 3 still reads "cherry" after its
// LID has moved from 3 to 2, and once the domain is empty new values start again at entity 1.
TEST_F(OneValueTest, DeleteEmptiesAndKeepsTheForm) {
  const CID dom = string_domain({"apple", "banana", "cherry"}, {1, 2, 3});
  ColOpen d(db_, dom, 0x7F);
  TempSet none(db_, {7, 8}), two(db_, {2});
  EXPECT_EQ(val_dom_delete(db_, &d.cs, none), 0);
  EXPECT_EQ(val_dom_delete(db_, &d.cs, two), 801);
  EXPECT_EQ(map_values(d.cs.RUS), (std::vector<MVAL>{1, 3}));
  EXPECT_EQ(get1(&d.cs, 3), "cherry");
  TempSet rest(db_, {1, 3, 9});
  EXPECT_EQ(val_dom_delete(db_, &d.cs, rest), 801);
  EXPECT_EQ(bit_ones(d.cs.RSV), 0u);
  EXPECT_EQ(d.cs.rus_len, 0u);
  // A null selection means all entities. On an empty domain nothing changes and the result is 0,
  // while the non-indexed domain below still has values and returns 801.
  EXPECT_EQ(val_dom_delete(db_, &d.cs, nullptr), 0);
  EXPECT_EQ(attr_ctype(col_get_attrval(db_, dom)), 169u);
  // Values can be added again.
  const VAL fig = text("fig");
  EXPECT_EQ(val_dom_find1(db_, &d.cs, &fig, 1), 1u);
  EXPECT_EQ(get1(&d.cs, 1), "fig");

  // A non-indexed domain: part of its values, then all, keeping the form.
  DomainData dd;
  dd.type = 169 | DT_NOINDEX;
  const CID nd = build_domain(db_, dd);
  ColOpen n(db_, nd, 0x7F);
  for (const char* s : {"x", "y", "z"}) {
    const VAL v = text(s);
    ASSERT_NE(val_dom_find1(db_, &n.cs, &v, 1), 0u);
  }
  TempSet y(db_, {2});
  EXPECT_EQ(val_dom_delete(db_, &n.cs, y), 801);
  EXPECT_EQ(get1(&n.cs, 1), "x");
  EXPECT_EQ(get1(&n.cs, 3), "z");
  EXPECT_EQ(get1(&n.cs, 2), "<-801>");
  EXPECT_EQ(val_dom_delete(db_, &n.cs, nullptr), 801);
  EXPECT_EQ(bit_ones(n.cs.RSV), 0u);
  // The mark of the non-indexed form has to survive both in the open column and in the stored
  // attributes, because they are read from different places.
  EXPECT_NE(n.cs.cflag & 0x10, 0u);
  EXPECT_NE((col_get_attrval(db_, nd) >> 24) & 0x10, 0u);
}

// ---- Copying values ----

TEST_F(OneValueTest, InsertConvertsIntoTheTarget) {
  const CID src = string_domain({"42", "-7", "abc", "pear"}, {1, 2, 3, 4});
  const CID nat = coded_domain(163, {1, 3000000001});
  ColOpen s(db_, src, 0x7F), n(db_, nat, 0x01);
  // Strings into strings: new values get entities, known ones stay.
  const CID dst = string_domain({"pear"}, {5});
  ColOpen d(db_, dst, 0x7F);
  // Entity 9 is not in the source and adds nothing. The other three are "42", "-7" and "pear", of
  // which the target already holds the last.
  TempSet sel(db_, {1, 2, 4, 9});
  EXPECT_EQ(val_dom_insert(db_, &d.cs, &s.cs, sel), 0);
  std::map<std::string, EID> got;
  // The new entities are looked up by their text, since their numbers are not part of what is
  // tested. Only "pear" must keep its entity 5.
  for (BITS e : bits_of(d.cs.RSV)) got[get1(&d.cs, e)] = e;
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(got["pear"], 5u);
  EXPECT_TRUE(got.count("42") && got.count("-7"));
  EXPECT_EQ(d.cs.rus_len, 3u);
  // Strings into INTEGER: the texts become entities.
  const CID in = coded_domain(164, {});
  {
    // The inner block closes the domain after the insertion. It is then opened anew, so the check
    // sees what was stored and not just the state of the open column.
    ColOpen i(db_, in, 0x01);
    TempSet two(db_, {1, 2});
    EXPECT_EQ(val_dom_insert(db_, &i.cs, &s.cs, two), 0);
  }
  ColOpen i(db_, in, 0x01);
  EXPECT_EQ(bits_of(i.cs.RSV), (std::vector<BITS>{0x80000000 - 7, 0x80000000 + 42}));
  // A value that does not fit adds nothing.
  EXPECT_EQ(val_dom_insert(db_, &i.cs, &n.cs, nullptr), -438);
  EXPECT_EQ(bits_of(i.cs.RSV), (std::vector<BITS>{0x80000000 - 7, 0x80000000 + 42}));
  // NATURAL into NUMSTR, and an empty selection.
  const CID num = string_domain({}, {}, 165);
  ColOpen u(db_, num, 0x7F);
  TempSet small(db_, {1});
  EXPECT_EQ(val_dom_insert(db_, &u.cs, &n.cs, small), 0);
  EXPECT_EQ(get1(&u.cs, 1), "0");
  // Entity 2 is not in the NATURAL domain, so the selection covers no value and the target keeps
  // its single entry.
  TempSet empty(db_, {2});
  EXPECT_EQ(val_dom_insert(db_, &u.cs, &n.cs, empty), 0);
  EXPECT_EQ(u.cs.rus_len, 1u);
}

// ---- Translation ----

TEST_F(OneValueTest, TranslateIntoAnotherDomain) {
  // The value is what carries over, not the entity. Entity 2 of the NATURAL domain is the value 1
  // and becomes 0x80000001, while entity 2147483650 is the value 2147483649 and becomes null. The
  // tuple stays in the result with a null instead of disappearing.
  const CID nat = coded_domain(163, {2, 2147483650});
  const CID in = coded_domain(164, {0x80000001});
  const CID s1 = string_domain({"a", "b", "c", "42"}, {1, 2, 3, 4});
  const CID s2 = string_domain({"b", "c", "d"}, {7, 8, 9});
  const CID nd = coded_domain(164, {0x80000000 + 42});
  const CID noidx = string_domain({}, {}, 169 | DT_NOINDEX);
  struct Case {
    CID sdom, xdom;
    uint32_t stype, xtype;
    ColumnData src;
    std::map<TID, EID> vals;
    std::set<TID> nulls;
    uint32_t type;
  };
  const std::vector<Case> cases = {
      // NATURAL to INTEGER: a value beyond 2^31 - 1 falls out.
      {nat, in, 163, 164, column_data({{1, 2}, {2, 2147483650}}, {3}), {{1, 0x80000001}}, {2, 3}, CT_META_F},
      // No domain to NATURAL and back.
      {0, 0, 0, 0, column_data({{1, 5}}), {{1, 5}}, {}, CT_META_F},
      {nat, 0, 163, 0, column_data({{1, 1}, {2, 2}}), {{2, 1}}, {1}, CT_META_F},
      // Stored to stored, and stored to value-coded.
      {s1, s2, 169, 169, column_data({{1, 1}, {2, 2}, {3, 3}, {4, 2}}), {{2, 7}, {3, 8}, {4, 7}}, {1}, CT_META_F},
      {s1, nd, 169, 164, column_data({{1, 4}, {2, 1}}), {{1, 0x80000000 + 42}}, {2}, CT_META_F},
      // Nothing found: only nulls; no tuples: an empty column.
      {s1, s2, 169, 169, column_data({{1, 1}, {5, 4}}), {}, {1, 5}, CT_META_F},
      {s1, s2, 169, 169, column_data({}), {}, {}, CT_EMPTY},
      // Onto a non-indexed domain: each distinct value appended once, in
      // source entity order.
      {s1, noidx, 169, 169, column_data({{1, 3}, {2, 1}, {3, 3}}), {{1, 2}, {2, 1}, {3, 2}}, {}, CT_META_F},
  };
  for (size_t k = 0; k < cases.size(); k++) {
    const Case& c = cases[k];
    const CID src = build_column(db_, c.src);
    // The target starts with a tuple of its own, number 9. Its absence from the results shows that
    // the translation replaces the column rather than adding to it.
    const CID dst = build_column(db_, column_data({{9, 1}}));
    {
      // The columns are closed at the end of this block, before the attributes and rows are read
      // back through the session.
      ColOpen s(db_, src), d(db_, dst);
      ColOpen sd(db_, c.sdom, 0x01), xd(db_, c.xdom, 0x01);
      // A domain number of 0 is passed as a null pointer, which stands for plain entity numbers.
      EXPECT_EQ(val_xlate_i(db_, &d.cs, nullptr, &s.cs, nullptr, c.sdom ? &sd.cs : nullptr, c.xdom ? &xd.cs : nullptr,
                            c.stype, c.xtype),
                0)
          << k;
    }
    EXPECT_EQ(attr_ctype(col_get_attrval(db_, dst)), c.type) << k;
    const ColModel got = read_column(db_, dst);
    EXPECT_EQ(got.vals, c.vals) << k;
    EXPECT_EQ(got.nulls, c.nulls) << k;
  }
  // A delta read over its base (a: 1, b: 2, c: 3, 42: 4), on a selection.
  ColModel bm, dm;
  // The delta wins where both have a tuple: 1 is a, 2 is c (b in the base), 3 is 42 and 4 is b.
  // With the selection {2, 3} only those two tuples are translated and the others do not appear,
  // not even as nulls.
  bm.vals = {{1, 1}, {2, 2}, {4, 2}};
  dm.vals = {{2, 3}, {3, 4}};
  const CID base = build_model(db_, bm, CT_META_F), delta = build_model(db_, dm, CT_META_F);
  col_set_basecol(db_, delta, base);
  for (const bool withsel : {false, true}) {
    const CID dst = build_column(db_, column_data({{9, 1}}));
    {
      ColOpen b(db_, base), dl(db_, delta), d(db_, dst), sd(db_, s1, 0x01), xd(db_, s2, 0x01);
      TempSet sel(db_, {2, 3});
      EXPECT_EQ(val_xlate_i(db_, &d.cs, &dl.cs, &b.cs, withsel ? static_cast<VID>(sel) : nullptr, &sd.cs, &xd.cs, 169, 169), 0);
    }
    const ColModel got = read_column(db_, dst);
    // c becomes 8 and b 7; a and 42 are not in s2.
    const std::map<TID, EID> vals = withsel ? std::map<TID, EID>{{2, 8}} : std::map<TID, EID>{{2, 8}, {4, 7}};
    const std::set<TID> nulls = withsel ? std::set<TID>{3} : std::set<TID>{1, 3};
    EXPECT_EQ(got.vals, vals);
    EXPECT_EQ(got.nulls, nulls);
  }
  ColOpen x(db_, noidx, 0x7F);
  // In the table above the rows came in the order c, a, c, yet "a" is entity 1 and "c" entity 2.
  // Values are appended in source entity order, and the repeated c is stored once.
  EXPECT_EQ(bits_of(x.cs.RSV), (std::vector<BITS>{1, 2}));
  EXPECT_EQ(get1(&x.cs, 1), "a");
  EXPECT_EQ(get1(&x.cs, 2), "c");
}

}  // namespace cvalues_test
