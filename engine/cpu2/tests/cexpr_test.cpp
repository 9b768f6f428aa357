// The expression operations' vocabulary: every code 513-601 through its
// table entry and routine, against engine/math's and engine/date's own
// results for the same call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/cpu2/cexpr.h"

namespace {

// A decimal with its own buffer. Default-made it is all zero, which reads as the null decimal and
// serves as a null operand or as an empty result.
struct Num {
  CNUM b[XCNUM_LEN + 2] = {};
  Num() = default;
  explicit Num(const char* text) { EXPECT_EQ(asc2ctml(b, text), 0u) << text; }
  // Stops at the first zero byte, so two values compare equal whatever follows their terminators.
  std::string bytes() const { return std::string(reinterpret_cast<const char*>(b)); }
  // Formats without removing a leading blank, so compare it with another text() and not with a
  // plain literal.
  std::string text() const {
    char s[128];
    ctml2asc(s, b, 0, 0);
    return s;
  }
};

Num dt_of(const char* text) {
  Num n;
  CNUM tz[CNUM_LEN];
  UINT dtc;
  // The zone and the type found in the text are required outputs that the tests do not use. The
  // last argument, 4, is the same value that the direct library calls below pass.
  EXPECT_EQ(asc2dt(n.b, tz, &dtc, text, 4), 0u) << text;
  return n;
}

Num dtv_of(const char* text) {
  Num n;
  EXPECT_EQ(asc2dtv(n.b, text), 0u) << text;
  return n;
}

// |x - y| < 10^-20 times |y|, by the decimals' byte order.
bool close_to(const CNUM* x, const char* known) {
  Num k(known), d, a, e, lim;
  csub(d.b, x, k.b);
  eabs(a.b, d.b);
  eabs(e.b, k.b);
  Num scale("1E-20");
  cmul(lim.b, e.b, scale.b);
  // strcmp compares as unsigned bytes and so orders these decimals by value. Both sides have been
  // through eabs or are products of such values, so a negative difference cannot pass as small.
  return std::strcmp(reinterpret_cast<const char*>(a.b), reinterpret_cast<const char*>(lim.b)) <= 0;
}

}  // namespace

// Checks each constant twice: against published digits within a relative tolerance, and byte for
// byte against ctmlconst. The first catches a wrong entry in the code table, which the second
// would share.
TEST(CexprTables, ConstantsHaveTheirKnownValues) {
  struct {
    UINT op;
    const char* known;
  } cases[] = {
      {515, "2.71828182845904523536028747"}, {516, "3.14159265358979323846264338"},
      {517, "6.28318530717958647692528677"}, {518, "1.77245385090551602729816748"},
      {519, "2.50662827463100050241576529"}, {520, "1.57079632679489661923132169"},
      {521, "0.785398163397448309615660845"}, {522, "0.434294481903251827651128919"},
      {523, "2.30258509299404568401799145"}, {524, "0.0174532925199432957692369077"},
      {525, "57.2957795130823208767981548"},
  };
  for (auto& c : cases) {
    Num z;
    ASSERT_EQ(expr_const(z.b, c.op), 0) << c.op;
    EXPECT_TRUE(close_to(z.b, c.known)) << c.op << " " << z.text();
    Num w;
    // The table starts at code 513, so 515 reads entry 2.
    ctmlconst(w.b, ctm0_ops[c.op - 513]);
    EXPECT_EQ(z.bytes(), w.bytes());
  }
  Num tiny, huge;
  ASSERT_EQ(expr_const(tiny.b, 513), 0);
  // 513 and 514 are the ends of the decimal range and are compared exactly, not within a
  // tolerance.
  EXPECT_EQ(tiny.bytes(), Num("1E-126").bytes());
  ASSERT_EQ(expr_const(huge.b, 514), 0);
  EXPECT_EQ(huge.bytes(), Num((std::string(52, '9') + "E72").c_str()).bytes());
  Num z;
  // 512 and 526 are the direct neighbours of the valid range 513 to 525.
  EXPECT_EQ(expr_const(z.b, 512), EX_UNSUPPORTED);
  EXPECT_EQ(expr_const(z.b, 526), EX_UNSUPPORTED);
}

TEST(CexprTables, EntriesByCodeAndOutOfRange) {
  // The sweep reaches beyond both ends of the vocabulary, so each range is checked at its borders
  // and in the gaps between ranges.
  for (UINT op = 500; op < 620; op++) {
    const bool uni = op >= 526 && op <= 554, bin = op >= 578 && op <= 592;
    EXPECT_EQ(expr_ctm1(op) != nullptr, uni) << op;
    EXPECT_EQ(expr_ctm2(op) != nullptr, bin) << op;
    // 574, 575 and 601 lie in or beside these ranges and must have no string routine.
    const bool str = (op >= 564 && op <= 573) || op == 576 || op == 577 || (op >= 593 && op <= 600);
    EXPECT_EQ(expr_strfn(op) != nullptr, str) << op;
  }
  EXPECT_EQ(expr_strfn(564), echrcnt);
  EXPECT_EQ(expr_strfn(576), estrxlate);
  // Several codes share a routine and differ in what preparation puts into the record: 594 uses
  // the same translation as 576, and 598 the same substring as 599.
  EXPECT_EQ(expr_strfn(594), estrxlate);
  EXPECT_EQ(expr_strfn(598), estrsub);
  EXPECT_EQ(expr_strfn(599), estrsub);
  EXPECT_EQ(expr_strfn(600), estrcat);
  Num z, x("1");
  // 554 and 564 enclose the field codes 555 to 563, so both borders are refused.
  EXPECT_EQ(expr_xfield(z.b, x.b, 166, 554, nullptr), EX_UNSUPPORTED);
  EXPECT_EQ(expr_xfield(z.b, x.b, 166, 564, nullptr), EX_UNSUPPORTED);
  EXPECT_EQ(expr_datarith(z.b, x.b, x.b, 9), EX_UNSUPPORTED);
}

// Every one-operand routine equals engine/math's own call.
TEST(CexprDecimal, OneOperandRoutinesAgainstTheLibrary) {
  const char* operands[] = {"2", "-0.5", "0.3", "0", "10", "-7.25", "1E100"};
  for (UINT op = 526; op <= 554; op++) {
    for (const char* t : operands) {
      Num x(t), z, w;
      // The status is compared as well as the result, so an operand outside a function's domain
      // must fail in the same way as in the library.
      const MSTAT st = expr_ctm1(op)(z.b, x.b);
      MSTAT want;
      switch (op) {
        // Absolute value: a first byte below 0x80 marks a negative decimal, which is negated.
        // Others are copied, and the comma expression supplies status 0.
        case 526: want = x.b[0] < 0x80 ? cneg(w.b, x.b) : (std::memcpy(w.b, x.b, sizeof w.b), 0u); break;
        // Sign from the first byte alone: 0x80 is zero, above it positive, below it negative.
        case 527: want = bin2ctml(w.b, x.b[0] == 0x80 ? 0 : x.b[0] > 0x80 ? 1 : -1); break;
        // Flag 1 cuts towards zero and flag 0 rounds down, so -2.5 gives -2 for 528 and -3 for
        // 529.
        case 528: want = cintpart(w.b, x.b, 1); break;
        case 529: want = cintpart(w.b, x.b, 0); break;
        // The square root stands outside the row of codes: 530 maps to 23, while 531 and up map to
        // op minus 531.
        case 530: want = celem(w.b, x.b, 23); break;
        case 554: want = 0, std::memcpy(w.b, x.b, sizeof w.b); break;
        default: want = celem(w.b, x.b, static_cast<int>(op - 531)); break;
      }
      EXPECT_EQ(st, want) << op << " " << t;
      EXPECT_EQ(z.bytes(), w.bytes()) << op << " " << t;
    }
  }
}

TEST(CexprDecimal, OneOperandEdgeCases) {
  struct {
    UINT op;
    const char* x;
    int rc;
    const char* want;  // null: a null result
  } cases[] = {
      {527, "-0.5", 0, "-1"}, {527, "0", 0, "0"}, {527, "42", 0, "1"},
      {550, "0", EX_BADNUM, nullptr}, {530, "-4", EX_BADNUM, nullptr}, {530, "0", 0, "0"},
      {530, "16", 0, "4"}, {526, "-3.5", 0, "3.5"}, {526, "3.5", 0, "3.5"},
      {528, "-2.5", 0, "-2"}, {529, "-2.5", 0, "-3"}, {554, "2.25", 0, "2.25"},
      {552, "-1", EX_BADNUM, nullptr}, {553, "5", 0, "120"},
  };
  for (auto& c : cases) {
    Num x(c.x), z;
    // The library status goes through ctml2cpu, so these are the codes an expression reports, not
    // raw library statuses.
    EXPECT_EQ(ctml2cpu(expr_ctm1(c.op)(z.b, x.b)), c.rc) << c.op << " " << c.x;
    if (c.want) {
      EXPECT_EQ(z.bytes(), Num(c.want).bytes()) << c.op << " " << c.x;
    }
  }
  // null operands: sign gives null with status 1; celem passes null through
  Num n, z;
  EXPECT_EQ(esign(z.b, n.b), MS_UNDEF);
  EXPECT_EQ(z.b[0], 0);
  EXPECT_EQ(expr_ctm1(530)(z.b, n.b), 0u);
  EXPECT_EQ(z.b[0], 0);
  // infinities: trigonometry refuses, the logarithm overflows
  Num inf;
  // A first byte of 0xFF followed by NUL is the infinity; it is set by hand here rather than
  // converted from text.
  inf.b[0] = 0xFF;
  EXPECT_EQ(ctml2cpu(expr_ctm1(531)(z.b, inf.b)), EX_BADNUM);
  EXPECT_EQ(ctml2cpu(expr_ctm1(550)(z.b, inf.b)), EX_OVERFLOW);
}

TEST(CexprDecimal, TwoOperandRoutinesAgainstTheLibrary) {
  const char* operands[][2] = {{"-7", "3"}, {"7", "-3"}, {"2", "10"}, {"12", "18"}, {"1.5", "0.25"}, {"100", "2"}};
  for (UINT op = 578; op <= 592; op++) {
    for (auto& o : operands) {
      Num x(o[0]), y(o[1]), z, w;
      const MSTAT st = expr_ctm2(op)(z.b, x.b, y.b);
      MSTAT want;
      switch (op) {
        case 578: want = cadd(w.b, x.b, y.b); break;
        case 579: want = csub(w.b, x.b, y.b); break;
        case 580: want = cmul(w.b, x.b, y.b); break;
        case 581: want = cdiv(w.b, x.b, y.b); break;
        // Codes from 582 on map to celem2's functions in order, so 582 is function 0 and 592 is
        // function 10.
        default: want = celem2(w.b, x.b, y.b, static_cast<int>(op - 582)); break;
      }
      EXPECT_EQ(st, want) << op << " " << o[0] << " " << o[1];
      EXPECT_EQ(z.bytes(), w.bytes()) << op << " " << o[0] << " " << o[1];
    }
  }
}

// The four modulo codes differ in sign and in their answer to a zero divisor. For -7 and 3, 589
// and 591 give 2, while 590 and 592 give -1. For 7 and -3, 589 alone gives -2. With divisor 0, 589
// and 590 return the first operand and 591 and 592 fail.
TEST(CexprDecimal, ModuloConventionsAndZeroDivisors) {
  struct {
    UINT op;
    const char *x, *y;
    int rc;
    const char* want;  // null: a null result
  } cases[] = {
      {589, "-7", "3", 0, "2"},  {590, "-7", "3", 0, "-1"}, {591, "-7", "3", 0, "2"},  {592, "-7", "3", 0, "-1"},
      {589, "7", "-3", 0, "-2"}, {590, "7", "-3", 0, "1"},  {591, "7", "-3", 0, "1"},  {592, "7", "-3", 0, "1"},
      {589, "7", "0", 0, "7"},   {590, "7", "0", 0, "7"},
      {591, "7", "0", EX_DIVZERO, nullptr}, {592, "7", "0", EX_DIVZERO, nullptr},
      {581, "7", "0", EX_DIVZERO, nullptr}, {581, "7", "2", 0, "3.5"},
      {587, "12", "18", 0, "6"}, {588, "4", "6", 0, "12"}, {585, "2", "10", 0, "1024"},
  };
  for (auto& c : cases) {
    Num x(c.x), y(c.y), z;
    const MSTAT st = expr_ctm2(c.op)(z.b, x.b, y.b);
    EXPECT_EQ(ctml2cpu(st), c.rc) << c.op << " " << c.x << " " << c.y;
    if (c.want) {
      // Compared as text on both sides, so any leading blank from the formatter cancels out.
      EXPECT_EQ(z.text(), Num(c.want).text()) << c.op << " " << c.x << " " << c.y;
    } else {
      EXPECT_EQ(z.b[0], 0) << c.op;
      // Checks the raw status too, because the null result and the status must agree on the
      // division by zero.
      EXPECT_EQ(st, MS_DIVZERO) << c.op;
    }
  }
  Num x("7"), z;
  // a null operand: null, status 1
  Num n;
  // The divisor is 7, so the null comes from the first operand and must not be reported as a
  // division by zero.
  EXPECT_EQ(expr_ctm2(591)(z.b, n.b, x.b), MS_UNDEF);
  EXPECT_EQ(z.b[0], 0);
}

TEST(CexprDecimal, StatusMaps) {
  EXPECT_EQ(ctml2cpu(0), 0);
  EXPECT_EQ(ctml2cpu(MS_UNDEF), EX_BADNUM);
  EXPECT_EQ(ctml2cpu(MS_OVERFLOW), EX_OVERFLOW);
  EXPECT_EQ(ctml2cpu(MS_UNDERFLOW), 0);
  // Lost digits and underflow are no errors, whether alone or together; the rounded result stands.
  EXPECT_EQ(ctml2cpu(MS_CUT | MS_UNDERFLOW), 0);
  EXPECT_EQ(ctml2cpu(MS_DIVZERO), EX_DIVZERO);
  EXPECT_EQ(ctml2cpu(MS_BADFUNC), EX_BADFAIL);
  EXPECT_EQ(date2cpu(0), 0);
  EXPECT_EQ(date2cpu(DT_INVALID), EX_BADNUM);
  EXPECT_EQ(date2cpu(DT_DECIMAL), EX_BADNUM);
  EXPECT_EQ(date2cpu(DT_RANGE), EX_OVERFLOW);
  EXPECT_EQ(date2cpu(DT_DIVZERO), EX_DIVZERO);
  // A status that matches none of the mapped ones ends as EX_BADFAIL and is not taken for success.
  EXPECT_EQ(date2cpu(64), EX_BADFAIL);
}

// Fields depend on the operand's type. An interval, type 168, has days and times but no year or
// month, so 555 and 556 refuse it. The zone fields need type 167; without a stored zone they give
// 0.
TEST(CexprDate, FieldExtraction) {
  const Num dt = dt_of("+20240315102030250000");
  const Num dtv = dtv_of("+5 013000000000");
  struct {
    UINT op, type;
    const Num* x;
    int rc;
    const char* want;
  } cases[] = {
      {555, 166, &dt, 0, "2024"}, {556, 166, &dt, 0, "3"}, {557, 166, &dt, 0, "15"},
      {558, 166, &dt, 0, "10"},   {559, 167, &dt, 0, "20"}, {560, 166, &dt, 0, "30"},
      {562, 167, &dt, 0, "0"},    {563, 167, &dt, 0, "0"},  {562, 166, &dt, EX_BADNUM, nullptr},
      {563, 168, &dtv, EX_BADNUM, nullptr},
      {555, 168, &dtv, EX_BADNUM, nullptr}, {556, 168, &dtv, EX_BADNUM, nullptr},
      {557, 168, &dtv, 0, "5"}, {558, 168, &dtv, 0, "1"}, {559, 168, &dtv, 0, "30"}, {560, 168, &dtv, 0, "0"},
  };
  for (auto& c : cases) {
    Num z;
    EXPECT_EQ(expr_xfield(z.b, c.x->b, c.type, c.op, nullptr), c.rc) << c.op << " " << c.type;
    if (c.want) {
      EXPECT_EQ(z.text(), Num(c.want).text()) << c.op << " " << c.type;
    }
  }
  // each field against the library's own call
  for (UINT op = 555; op <= 561; op++) {
    // The library call uses dt_field indexed by op minus 555, so a shifted table entry would show
    // up as a different field.
    Num z, w;
    ASSERT_EQ(expr_xfield(z.b, dt.b, 166, op, nullptr), 0);
    dat_dt_xfield(w.b, dt.b, nullptr, dt_field[op - 555], 4);
    EXPECT_EQ(z.bytes(), w.bytes()) << op;
  }
  // a stored zone
  Num zone("-53000"), z;
  ASSERT_EQ(expr_xfield(z.b, dt.b, 167, 562, zone.b), 0);
  EXPECT_EQ(z.text(), Num("-5").text());
  ASSERT_EQ(expr_xfield(z.b, dt.b, 167, 563, zone.b), 0);
  EXPECT_EQ(z.text(), Num("-30").text());
  // a damaged operand
  Num bad;
  // An all-zero operand is a null, which gives an error code here and not a null field.
  EXPECT_EQ(expr_xfield(z.b, bad.b, 166, 555, nullptr), EX_BADNUM);
  // a number is not a date
  EXPECT_EQ(expr_xfield(z.b, dt.b, 165, 555, nullptr), EX_UNSUPPORTED);
}

// Checks which type pairs each operation accepts and which arithmetic code results. Two datetimes
// subtract just when their types match; a number may be added to a datetime from either side but
// not have one subtracted from it. The codes are then run on real values.
TEST(CexprDate, ArithmeticPairs) {
  // (op, first type, second type) -> dat_arith code
  struct {
    UINT op, t1, t2, code;
  } cases[] = {
      {578, 163, 166, 7}, {578, 166, 164, 7}, {578, 167, 165, 7}, {578, 166, 168, 0}, {578, 168, 167, 0},
      {578, 168, 168, 3}, {578, 166, 166, EXPR_NOOP}, {578, 168, 163, EXPR_NOOP}, {578, 0, 166, 7},
      {579, 166, 163, 8}, {579, 166, 166, 2}, {579, 167, 167, 2}, {579, 167, 166, EXPR_NOOP},
      {579, 166, 168, 1}, {579, 168, 168, 4}, {579, 163, 166, EXPR_NOOP}, {579, 168, 166, EXPR_NOOP},
      {580, 168, 163, 5}, {580, 165, 168, 5}, {580, 168, 168, EXPR_NOOP}, {581, 168, 164, 6},
      {581, 163, 168, EXPR_NOOP}, {582, 166, 168, EXPR_NOOP}, {578, 169, 166, EXPR_NOOP},
  };
  for (auto& c : cases) EXPECT_EQ(expr_datop(c.op, c.t1, c.t2), c.code) << c.op << " " << c.t1 << " " << c.t2;
  for (UINT a = 0; a < 6; a++)
    for (UINT b = 0; b < 6; b++) {
      EXPECT_EQ(dtv_addop[a][b], dtv_addop[b][a]) << a << " " << b;  // addition commutes
    }

  // The two datetimes lie exactly 5 days apart, so difference, sum and interval can be checked
  // against one another: d1 - d2 is iv, d2 + iv is d1, and d1 - iv is d2.
  const Num d1 = dt_of("+20240315102030000000"), d2 = dt_of("+20240310102030000000");
  const Num iv = dtv_of("+5 000000000000"), three("3"), zero("0"), two("2");
  Num z, w;
  EXPECT_EQ(expr_datarith(z.b, d1.b, d2.b, 2), 0);
  EXPECT_EQ(z.bytes(), iv.bytes());
  EXPECT_EQ(expr_datarith(z.b, d2.b, iv.b, 0), 0);
  EXPECT_EQ(z.bytes(), d1.bytes());
  EXPECT_EQ(expr_datarith(z.b, d1.b, iv.b, 1), 0);
  EXPECT_EQ(z.bytes(), d2.bytes());
  // Code 5 multiplies an interval by a number, so 5 days times 3 gives 15 days. Code 6 divides,
  // and a zero divisor must come back as EX_DIVZERO.
  EXPECT_EQ(expr_datarith(z.b, iv.b, three.b, 5), 0);
  EXPECT_EQ(z.bytes(), dtv_of("+15 000000000000").bytes());
  EXPECT_EQ(expr_datarith(z.b, iv.b, zero.b, 6), EX_DIVZERO);
  EXPECT_EQ(expr_datarith(z.b, d1.b, two.b, 7), 0);
  // For codes 7 and 8, a datetime with a number, the library's own result is the reference.
  dat_arith(w.b, d1.b, two.b, 7, 4);
  EXPECT_EQ(z.bytes(), w.bytes());
  EXPECT_EQ(expr_datarith(z.b, d1.b, two.b, 8), 0);
  dat_arith(w.b, d1.b, two.b, 8, 4);
  EXPECT_EQ(z.bytes(), w.bytes());
  // 574 then 575 keep the decimal: an interval read as a number and back
  // formats the same
  char s1[64], s2[64];
  ASSERT_EQ(dtv2asc(s1, iv.b), 0u);
  Num n;
  // A plain byte copy stands for both conversions, since neither changes the decimal.
  std::memcpy(n.b, iv.b, sizeof n.b);
  ASSERT_EQ(dtv2asc(s2, n.b), 0u);
  EXPECT_STREQ(s1, s2);
}
