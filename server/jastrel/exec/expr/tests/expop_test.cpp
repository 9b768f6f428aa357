// The operator table over trees built node by node: arithmetic and the
// numeric functions (against GMP where a model fits), VALUE, the operands,
// the special registers under a fixed clock, CASE, generated keys, stored
// function calls through the hook, and the codes no operator computes.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tests/node_builder.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/lib/wdbu/xdate.h"

#include "server/jastrel/exec/expr/tests/ops_fixture.h"

namespace expop_test {

namespace {

using namespace ops_test;

// ticking_clock hands this out and then moves it on, so a test sets it and g_clockReads before it
// installs the clock and starts counting reads.
timespec g_now{};
int g_clockReads = 0;
// The current value is copied out before the second is added. Set to 1709802301, the first read
// gets ...301 and the next ...302, so two reads can be told from one reading used twice.
int ticking_clock(timespec* now) {
  *now = g_now;
  g_now.tv_sec += 1;
  ++g_clockReads;
  return 0;
}

// Each row holds a function that builds its tree, run when the loop reaches the row, and the text
// eval must return. NULL and errors are texts too, so the three kinds of outcome share one table.
TEST_F(Ops, ArithmeticAndNumericFunctions) {
  struct Case {
    std::function<XLONG*()> tree;
    const char* want;
  };
  Ops* t = this;
  auto d = [t](const char* v) { return t->dec(v); };
  // Several rows pin a direction where neighbouring functions differ. Code 85 cuts -3.5 to -3;
  // 1167 takes -2.5 to -3 while 1168 cuts -2.57 to -2.5; 5726 goes down from -2.5 to -3 and 5725
  // goes up to -2. The 1.005 row gives 1.01 because the decimal operand is exact; the nearest
  // binary double lies below 1.005 and would round to 1.
  const Case cases[] = {
      {[&] { return op(54, {integer(7), integer(2)}); }, "3.5"},
      {[&] { return op(85, {integer(7), integer(2)}); }, "3"},
      {[&] { return op(85, {integer(-7), integer(2)}); }, "-3"},
      {[&] { return op(52, {d("1.25"), integer(3)}); }, "-1.75"},
      {[&] { return op(1167, {d("2.5"), integer(0)}); }, "3"},
      {[&] { return op(1167, {d("-2.5"), integer(0)}); }, "-3"},
      {[&] { return op(1168, {d("-2.57"), integer(1)}); }, "-2.5"},
      {[&] { return op(1167, {integer(1234), integer(-2)}); }, "1200"},
      {[&] { return op(1167, {d("1.005"), integer(2)}); }, "1.01"},
      {[&] { return op(5724, {integer(0)}); }, "0"},
      {[&] { return op(5724, {d("-0.5")}); }, "-1"},
      {[&] { return op(5724, {d("0.01")}); }, "1"},
      {[&] { return op(5726, {d("-2.5")}); }, "-3"},
      {[&] { return op(5725, {d("-2.5")}); }, "-2"},
      {[&] { return op(5725, {d("2.1")}); }, "3"},
      {[&] { return op(5723, {d("-4.25")}); }, "4.25"},
      {[&] { return op(5723, {d("4.25")}); }, "4.25"},
      {[&] { return op(1166, {integer(17), integer(5)}); }, "2"},
      {[&] { return op(1075, {integer(2), integer(10)}); }, "1024"},
      {[&] { return op(5687, {integer(12), integer(18)}); }, "6"},
      {[&] { return op(5688, {integer(4), integer(6)}); }, "12"},
      {[&] { return op(5722, {integer(16)}); }, "4"},
      {[&] { return op(5727, {integer(5)}); }, "120"},
      {[&] { return op(5709, {integer(1)}); }, "0"},
      {[&] { return op(5713, {integer(1000)}); }, "3"},
      {[&] { return op(5731, {integer(0)}); }, "0"},
      {[&] { return op(5735, {integer(60)}); }, "0.5"},
      {[&] { return op(1169, {}); }, "3.1415926536"},
      {[&] { return op(51, {integer(1), nullInt()}); }, "NULL"},
      {[&] { return op(5722, {nullInt()}); }, "NULL"},
      {[&] { return op(1167, {nullInt(), integer(1)}); }, "NULL"},
      {[&] { return op(54, {integer(1), integer(0)}); }, "error 194"},
      {[&] { return op(1075, {integer(10), integer(400)}); }, "error 4"},
  };
  for (const Case& k : cases) {
    XLONG* tree = k.tree();
    EXPECT_EQ(eval(tree), k.want) << "operator " << tree[0];
  }
}

// The expected value comes from calling celem2 directly with word two as x and word one as n. The
// pairs 3, 27 and 27, 3 expose swapped operands: 27 to the power 1/3 is 3, but 3 to the power 1/27
// is about 1.04.
TEST_F(Ops, NthRootHandsWordTwoFirst) {
  // The library's root: celem2(z, x, n, 4) is x to the power 1 / n.
  for (auto [w1, w2] : {std::pair<int, int>{3, 27}, {27, 3}, {2, 1024}}) {
    CNUM x[XCNUM_LEN] = {}, n[XCNUM_LEN] = {}, z[XCNUM_LEN] = {};
    ASSERT_EQ(bin2ctml(x, w2), 0u);
    ASSERT_EQ(bin2ctml(n, w1), 0u);
    // The MS_CUT bit is masked off, so a status of that bit alone is accepted; any other bit fails
    // the test.
    ASSERT_EQ(celem2(z, x, n, 4) & ~MS_CUT, 0u);
    // The direct result is wrapped in a decimal constant so that both sides pass through eval and
    // are formatted alike.
    XLONG* direct = pcon(kDec, z, CNUM_LEN);
    EXPECT_EQ(eval(op(5689, {integer(w1), integer(w2)})), eval(direct)) << w1 << ", " << w2;
  }
  // A literal answer as well, since the loop compares the operator with the same library call and
  // not with a known root.
  EXPECT_EQ(eval(op(5689, {integer(3), integer(27)})), "3");
}

// + - * / and ROUND over random DECIMAL(10,2) values against GMP's exact
// integers: sums, differences and products exact, quotients and roundings
// half away from zero.
TEST_F(Ops, ArithmeticAgreesWithExactIntegers) {
  // The fixed seed makes a failing pair come back on the next run. The drawn integers count
  // hundredths, so 9999999999 stands for 99999999.99.
  std::mt19937_64 rng(17);
  std::uniform_int_distribution<int64_t> value(-9999999999, 9999999999);
  mpz_t a, bb, r, q, rem, p;
  mpz_inits(a, bb, r, q, rem, p, nullptr);
  // v / 10^scale as a decimal text.
  auto fmt = [](const mpz_t v, int scale) {
    // With a null buffer GMP allocates the string itself, through malloc unless its allocators
    // were replaced, which is why free releases it.
    char* digits = mpz_get_str(nullptr, 10, v);
    std::string s = digits;
    free(digits);
    const bool neg = s[0] == '-';
    if (neg) s.erase(0, 1);
    if (scale > 0) {
      // Zeros are added until one digit is left before the point: 5 at scale 2 becomes 005 and
      // then 0.05. Without them the text would start with the point.
      if (s.size() <= static_cast<size_t>(scale)) s.insert(0, static_cast<size_t>(scale) + 1 - s.size(), '0');
      s.insert(s.size() - static_cast<size_t>(scale), ".");
      // Trailing zeros go first and a bare point after them, so 1200 at scale 2 runs 12.00, 12.
      // and 12. This happens only for a positive scale; the zeros of a whole number must stay.
      s.erase(s.find_last_not_of('0') + 1);
      if (s.back() == '.') s.pop_back();
    }
    if (neg && s != "0") s.insert(0, "-");
    return s;
  };
  // n / d rounded half away from zero.
  auto rounded = [&](mpz_t out, const mpz_t n, const mpz_t d) {
    // The quotient is cut toward zero and the remainder takes the sign of n, so twice its
    // magnitude against d tells whether at least half was dropped.
    mpz_tdiv_qr(out, rem, n, d);
    mpz_mul_ui(rem, rem, 2);
    // The direction comes from the signs of n and d because the cut quotient may be 0 and have no
    // sign. For -1 / 2 the quotient is 0 and the remainder -1; doubled it reaches 2, and the
    // result steps to -1.
    if (mpz_cmpabs(rem, d) >= 0) mpz_sgn(n) * mpz_sgn(d) < 0 ? mpz_sub_ui(out, out, 1) : mpz_add_ui(out, out, 1);
  };
  for (int i = 0; i < 3000; ++i) {
    // Setting the low bit makes y odd, so the divisor is never zero. The value also stays in
    // range, as both ends of the range are odd.
    const int64_t x = value(rng), y = value(rng) | 1;
    mpz_set_si(a, x);
    mpz_set_si(bb, y);
    char xs[32], ys[32];
    // The sign is printed apart from the digits because the whole part can be 0: -5 hundredths
    // must give -0.05, and a plain 0 before the point would lose the minus.
    snprintf(xs, sizeof xs, "%s%lld.%02lld", x < 0 ? "-" : "", static_cast<long long>(std::llabs(x) / 100),
             static_cast<long long>(std::llabs(x) % 100));
    snprintf(ys, sizeof ys, "%s%lld.%02lld", y < 0 ? "-" : "", static_cast<long long>(std::llabs(y) / 100),
             static_cast<long long>(std::llabs(y) % 100));
    CNUM xv[XCNUM_LEN] = {}, yv[XCNUM_LEN] = {};
    ASSERT_EQ(asc2ctml(xv, xs), 0u);
    ASSERT_EQ(asc2ctml(yv, ys), 0u);
    const XLONG* l = pcon(kDec102, xv, CNUM_LEN);
    const XLONG* rr = pcon(kDec102, yv, CNUM_LEN);
    mpz_add(r, a, bb);
    ASSERT_EQ(eval(op(51, {l, rr})), fmt(r, 2)) << xs << " + " << ys;
    mpz_sub(r, a, bb);
    ASSERT_EQ(eval(op(52, {l, rr})), fmt(r, 2)) << xs << " - " << ys;
    // Two counts of hundredths multiply to ten-thousandths, hence scale 4: 1.50 * 0.03 is 150 * 3
    // = 450, printed as 0.045.
    mpz_mul(r, a, bb);
    ASSERT_EQ(eval(op(53, {l, rr})), fmt(r, 4)) << xs << " * " << ys;
    // The hundredths cancel in the quotient, so only the ten wanted digits are scaled in. For 1.00
    // / 3.00 that is 10^12 / 300, rounded to 3333333333 and printed as 0.3333333333. The scaled
    // dividend can pass 64 bits, so it stays in GMP.
    mpz_mul_ui(p, a, 10000000000ul);  // x / y to 10 fraction digits
    rounded(r, p, bb);
    ASSERT_EQ(eval(op(54, {l, rr})), fmt(r, 10)) << xs << " / " << ys;
    const int digits = static_cast<int>(i % 6) - 3;  // ROUND(x, -3 .. 2)
    // p is the rounding unit in hundredths. With digits at -3 it is 100000, so 1500.00, held as
    // 150000, gives 1.5, rounds to 2 and is multiplied back to 200000, which prints as 2000. With
    // digits at 2 it is 1 and nothing changes.
    mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(2 - digits));
    rounded(q, a, p);
    mpz_mul(q, q, p);
    ASSERT_EQ(eval(op(1167, {l, integer(digits)})), fmt(q, 2)) << "ROUND(" << xs << ", " << digits << ")";
  }
  mpz_clears(a, bb, r, q, rem, p, nullptr);
}

TEST_F(Ops, ValueOfAList) {
  auto list = [&](std::vector<const XLONG*> rest, const XLONG* first) {
    // Word 1 holds the first operand and word 2 the head of a chain for the rest. In a chain item
    // the roles differ: word 1 is the next item and word 2 its value, which is why the link below
    // picks its word by whether a previous item exists.
    XLONG* v = words(3, 1144);
    b->link(v, 1, first);
    XLONG* prev = nullptr;
    for (const XLONG* e : rest) {
      XLONG* item = words(3, 0);
      b->link(item, 2, e);
      b->link(prev ? prev : v, prev ? 1 : 2, item);
      prev = item;
    }
    return v;
  };
  EXPECT_EQ(eval(list({nullInt(), integer(5)}, nullInt())), "5");
  EXPECT_EQ(eval(list({integer(5)}, op(54, {integer(1), integer(0)}))), "5");  // 1/0 counts as NULL
  // The second operand is not evaluated: its 1/0 would be an error.
  EXPECT_EQ(eval(list({op(54, {integer(1), integer(0)})}, integer(1))), "1");
  EXPECT_EQ(eval(list({nullInt()}, nullInt())), "NULL");
  // An error in the first operand gives way to the next value, as above, but here the failing
  // division is the last choice and its error is the result.
  EXPECT_EQ(eval(list({op(54, {integer(1), integer(0)})}, nullInt())), "error 194");
}

TEST_F(Ops, ConstantsAndVariablesInThreadMemory) {
  XLONG* typeless = pcon(0, nullptr, 0);
  typeless[semPCON_value] = 12345;  // value words are not read
  EXPECT_EQ(eval(typeless), "NULL");

  // A slot is an 8-byte null word followed by the value, so the value of the slot at 16 is written
  // at 24 and that of the slot at 64 at 72.
  alignas(8) char thread[256] = {};
  const int64_t seven = 7;
  memcpy(thread + 16 + 8, &seven, 8);
  CNUM d[XCNUM_LEN] = {};
  ASSERT_EQ(asc2ctml(d, "2.25"), 0u);
  memcpy(thread + 64 + 8, d, CNUM_LEN);
  XLONG* host = words(6, 1096);
  host[semHOSTVAR_type] = integerT;
  host[semHOSTVAR_sequence] = 16;
  // This node reaches its offset and type through a linked semVarNode_t, whereas the host variable
  // above carries both in its own words. One product reads both: 7 * 2.25 = 15.75.
  XLONG* var = words(3, 2106);
  auto* node = reinterpret_cast<semVarNode_t*>(words(2, 0));
  node->lOffset = 64;
  node->stype = kDec102;
  b->link(var, semPVAR_rpVarNode, node);
  EXPECT_EQ(eval(op(53, {host, var}), thread), "15.75");
  // Only the null word changes. The 7 is still in the value bytes, so the NULL result shows that
  // the null word decides.
  const int64_t isNull = 1;
  memcpy(thread + 16, &isNull, 8);
  EXPECT_EQ(eval(op(51, {host, var}), thread), "NULL");
  // Folding has no thread memory: the node is kept.
  EXPECT_EQ(eval(host), "error " + std::to_string(EXP_NOT_EVALUATED));
  EXPECT_EQ(eval(var), "error " + std::to_string(EXP_NOT_EVALUATED));
}

TEST_F(Ops, SpecialRegisters) {
  const char* tz = getenv("TZ");
  // The text is copied because setenv may invalidate what getenv returned; the pointer itself
  // serves later only to tell a variable that was set from one that was not.
  const std::string savedTz = tz ? tz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  g_now = {1709802301, 123987654};  // 2024-03-07 09:05:01.123 UTC
  g_clockReads = 0;
  xsetclock(ticking_clock);
  strcpy(user_.achUserName, "MixedCase_user");
  strcpy(user_.achCurrentSqlid, "sales");
  user_.timezone = -5;
  const char server[] = "corvane-server-name-of-31-chars";
  static_assert(sizeof server == 32);
  memcpy(x_startup.sconfig.servename, server, 32);

  d_type r;
  memset(&r, 0, sizeof r);
  expCalcExpr(&env_, c(special(1118)), nullptr, &r, dateT);
  EXPECT_EQ(r.uVal.dt[0], 2024);
  EXPECT_EQ(r.uVal.dt[1], 3);
  EXPECT_EQ(r.uVal.dt[2], 7);
  expCalcExpr(&env_, c(special(1119)), nullptr, &r, timeT);
  // The hour is that of the process zone, UTC here. The user's timezone of -5 is not applied, or
  // this would be 4; it shows only in register 1123.
  EXPECT_EQ(r.uVal.tm[0], 9);
  EXPECT_EQ(r.uVal.tm[1], 5);
  EXPECT_EQ(r.uVal.tm[2], 2);  // the clock moved on
  EXPECT_EQ(eval(special(1123)), "-5");
  EXPECT_EQ(text(special(1120), characterT | 128), "MIXEDCASE_USER");
  EXPECT_EQ(text(special(1189), characterT | 128), "SALES");
  EXPECT_EQ(text(special(1190), characterT | 31), "CORVANE-SERVER-NAME-OF-31-CHARS");
  // Room for the null word, 128 characters and a terminator.
  char slot[8 + 128 + 1];
  // The slot's type is the tree's; only the name's length is text.
  XLONG* user = special(1120);
  user[2] = characterT | 20;
  EXPECT_EQ(expEvalExpression(&env_, c(user), slot, nullptr), 0);
  // The name has 14 characters, and six blanks fill it up to the 20 of the type word. The text
  // starts after the null word.
  EXPECT_STREQ(slot + 8, "MIXEDCASE_USER      ");
  int64_t type = 0;
  char value[188];
  expEvalSpec(&env_, 1120, value, &type, 1);
  EXPECT_EQ(type, characterT | 14);
  type = 0;
  expEvalSpec(&env_, 1122, value, &type, 0);
  EXPECT_EQ(type, 0);  // no such register
  EXPECT_EQ(eval(special(1122)), "NULL");

  // Two timestamps in one tree: the clock is read for each.
  g_clockReads = 0;
  // Code 7 is less-than, so the result is true only if the left register was read first and the
  // right one read the clock again; one shared reading would compare equal.
  XLONG* earlier = pred(header(special(1121), timestampT), 7, header(special(1121), timestampT));
  EXPECT_EQ(expProcessBoolean(&env_, c(earlier), nullptr), 1);
  EXPECT_EQ(g_clockReads, 2);

  // A text register evaluated again and again takes nothing from the call heap.
  const XLONG* current = special(1120);
  servermemout before{}, after{};
  // The tree exists before the first snapshot, so its nodes do not count. Equal totals after 1000
  // evaluations mean that none of them allocated.
  internal_xmemstats(&env_, &before);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(text(current, characterT | 128), "MIXEDCASE_USER");
  internal_xmemstats(&env_, &after);
  EXPECT_EQ(after.stCallStats.ulTotalAlloc, before.stCallStats.ulTotalAlloc);
  if (tz) setenv("TZ", savedTz.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST_F(Ops, CaseTakesTheFirstTrueWhen) {
  // The arms form a chain through word 1, with the condition in word 2 and the result in word 3 of
  // each. The ELSE hangs on word 2 of the root and stays unlinked when absent, which gives NULL if
  // no arm is taken.
  auto when = [&](std::vector<std::pair<const XLONG*, const XLONG*>> arms, const XLONG* otherwise) {
    XLONG* k = words(4, 2109);
    XLONG* prev = nullptr;
    for (auto& [cond, then] : arms) {
      XLONG* item = words(4, 2110);
      b->link(item, 2, cond);
      b->link(item, 3, then);
      b->link(prev ? prev : k, 1, item);
      prev = item;
    }
    if (otherwise) b->link(k, 2, otherwise);
    return k;
  };
  auto cmp = [&](const XLONG* l, int64_t code, const XLONG* r) {
    return pred(header(l, integerT), code, header(r, integerT));
  };
  const XLONG* unknown = cmp(nullInt(), 5, integer(1));
  const XLONG* yes = cmp(integer(1), 5, integer(1));
  const XLONG* no = cmp(integer(1), 5, integer(2));
  // An unknown condition is passed over just as a false one is, so the second arm supplies the 2.
  EXPECT_EQ(eval(when({{unknown, integer(1)}, {yes, integer(2)}}, integer(3))), "2");
  EXPECT_EQ(eval(when({{no, integer(1)}, {unknown, integer(2)}}, integer(3))), "3");
  EXPECT_EQ(eval(when({{no, integer(1)}}, nullptr)), "NULL");
  EXPECT_EQ(eval(when({{yes, op(54, {integer(1), integer(0)})}}, integer(3))), "error 194");
  // A condition's operand fails: raised, no arm is evaluated.
  const XLONG* failing = cmp(op(51, {integer(1), op(1075, {integer(10), integer(400)})}), 5, integer(1));
  std::string evaluated;
  // The exception leaves the lambda before the assignment, so evaluated stays empty. An error
  // returned as text would have filled it.
  EXPECT_EQ(raised([&] { evaluated = eval(when({{failing, integer(1)}}, integer(3))); }), -4);
  EXPECT_EQ(evaluated, "");
}

TEST_F(Ops, GeneratedKeys) {
  // The 40 is the offset of the node's buffer in thread memory, used only when a thread is passed;
  // the last check on thread reads the key from there.
  auto key = [&](std::vector<std::pair<const XLONG*, int64_t>> args, void* thread = nullptr) {
    return text(genkey(args, 40), characterT | 19, thread);
  };
  auto str = [&](const char* s) { return std::pair<const XLONG*, int64_t>{chars(s), characterT | strlen(s)}; };
  auto num = [&](int64_t v) { return std::pair<const XLONG*, int64_t>{integer(v), integerT}; };
  const std::string abc = key({str("abc")});
  EXPECT_EQ(abc, "bo^lxl\x96T:B\x86\x83\\Qy\x97kJ1");  // the loader's key
  EXPECT_EQ(abc.size(), 19u);
  // Both sides join to the same characters, so the boundary between arguments must enter the key.
  // The next line checks the same after a leading number.
  EXPECT_NE(key({str("a"), str("b")}), key({str("ab"), str("")}));
  EXPECT_NE(key({num(1), str("ab")}), key({num(1), str("a"), str("b")}));
  // Trailing blanks do not count, so an empty string and a blank one share a key.
  EXPECT_EQ(key({str("")}), key({str(" ")}));
  EXPECT_EQ(key({str("x"), str("")}), key({str("x"), str("   ")}));
  EXPECT_NE(key({num(1), num(2)}), key({num(2), num(1)}));
  // One NULL argument makes the whole key NULL, and a failing argument hands on its error.
  EXPECT_EQ(key({str("a"), {nullInt(), integerT}}), "NULL");
  EXPECT_EQ(key({num(1), {op(54, {integer(1), integer(0)}), kDec}}), "error 194");
  // With thread memory the key lands in the node's buffer.
  alignas(8) char thread[96];
  memset(thread, 0x5A, sizeof thread);
  EXPECT_EQ(key({str("abc")}, thread), abc);
  // The fill contains no zero byte, so this string can end after 19 characters only if the
  // evaluation wrote a terminator. The text starts at offset 40 itself, with no null word before
  // it.
  EXPECT_EQ(std::string(thread + 40), abc);
  // The key of a digest and its digits.
  uint8_t digest[16] = {};
  // The buffer is exactly as long as the key and has no room for a terminator; the length comes
  // back in v.len.
  char out[19];
  expKeyVal v{out, 0};
  digest[0] = semTAG_TABLE_REF;
  digest[15] = 0xC0;
  x128str(digest, &v);
  EXPECT_EQ(v.len, 19);
  EXPECT_EQ(out[0], '\xA2');
  EXPECT_EQ(out[18], '3');
  EXPECT_EQ(m_r128[16], '"');
  EXPECT_EQ(m_r128[92], '~');
  EXPECT_EQ(m_r128[93], '\x80');
}

struct CallSeen {
  int calls = 0;
  // Starts non-null so that the nullptr expected later must have been stored by the hook.
  void* routine = reinterpret_cast<void*>(1);
  const char* record = nullptr;
  void* base = nullptr;
  int64_t argument = 0;
};
// Global because the hook is a lambda without captures and has no other way to report back.
CallSeen g_seen;

TEST_F(Ops, StoredFunctionCalls) {
  alignas(8) char thread[256] = {};
  XLONG* fn = words(10, 2093);
  fn[semPFUNCTION_nParams] = 2;
  fn[semPFUNCTION_returnType] = integerT;
  fn[semPFUNCTION_returnOffset] = 120;
  XLONG* variable = words(4, 54);
  XLONG* expression = words(4, 55);
  // The sum is computed as a decimal, then converted to the integer type of the header and stored
  // in the slot at 48, where the hook looks for it.
  b->link(expression, semPARAMEXPR_rpExpr, header(op(51, {integer(40), integer(1)}, kDec), integerT, 48));
  b->link(fn, semPFUNCTION_rpParams, variable);
  b->link(variable, semPARAMLIST_next, expression);

  // This part has to run before expSetRoutineCall, as it checks what a call does with no hook in
  // place.
  std::string message;
  EXPECT_EQ(raised([&] { eval(fn, thread); }, &message), -64);
  EXPECT_EQ(standinLastCond().sqlstate, "0A000");
  EXPECT_EQ(message, "stored functions are not available");

  g_seen = CallSeen{};
  expSetRoutineCall([](envblock*, void* routine, const char* record, void* base) {
    ++g_seen.calls;
    g_seen.routine = routine;
    g_seen.record = record;
    g_seen.base = base;
    // The hook reads the value behind the null word at 48 and writes a full slot at 120, the
    // node's returnOffset: null word 0, then 41 + 1.
    memcpy(&g_seen.argument, static_cast<char*>(base) + 48 + 8, 8);
    const int64_t result[2] = {0, g_seen.argument + 1};
    memcpy(static_cast<char*>(base) + 120, result, 16);
  });
  EXPECT_EQ(eval(fn, thread), "42");
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.routine, nullptr);
  EXPECT_EQ(g_seen.record, c(fn) + 7 * 8);
  EXPECT_EQ(g_seen.base, thread);
  EXPECT_EQ(g_seen.argument, 41);  // the parameter was evaluated into its slot first
  EXPECT_EQ(eval(fn), "error " + std::to_string(EXP_NOT_EVALUATED));  // not folded
  // The count is still 1, so without thread memory the hook was not entered at all.
  EXPECT_EQ(g_seen.calls, 1);
}

TEST_F(Ops, CodesNoOperatorComputesAndColumnReferences) {
  XLONG* days = op(5708, {integer(1)});
  EXPECT_EQ(eval(days), "error " + std::to_string(EXP_NOT_EVALUATED));
  char slot[36];
  std::string message;
  // The code that eval reports as a result becomes a raised error when the node is the root
  // expression under a header.
  EXPECT_NE(raised([&] { expEvalExpression(&env_, c(header(days, kDec)), slot, nullptr); }, &message), 0);
  EXPECT_EQ(standinLastCond().sqlstate, "N0001");
  EXPECT_EQ(message, "expression evaluation error");
  for (int64_t tag : {2107, 140, 2186, 2166}) {
    XLONG* col = words(3, tag);
    col[1] = -1;
    col[2] = integerT;
    // The column sits beneath an addition and a header, so the refusal has to come up from
    // evaluating an operand.
    EXPECT_EQ(raised([&] { expEvalExpression(&env_, c(header(op(51, {col, integer(1)}), integerT)), slot,
                                             nullptr); },
                     &message),
              -64)
        << tag;
    EXPECT_EQ(standinLastCond().sqlstate, "0A000");
    EXPECT_EQ(message, "column reference in a value expression");
  }
}

}  // namespace

}  // namespace expop_test
