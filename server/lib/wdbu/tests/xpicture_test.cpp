// Picture compilation: compiled words and widths for the cases that matter,
// and the codes of bad pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "server/lib/wdbu/xpicture.h"

namespace {

// Runs picture texts through the parser and compares the packed words with values worked out by
// hand, then asks xpicsize for the width those words imply. The helper compile hands the parser a
// writable copy, because the text is changed in place, and keeps what is left of it. A negative
// code means a refused picture and ends the case there, so its words are not looked at.
struct Compiled {
  int rc;
  WdbPicture pic;
  std::string text;  // the picture text after compilation
};

Compiled compile(const char* text, int type) {
  Compiled c{};
  char buf[64];
  snprintf(buf, sizeof buf, "%s", text);
  // The fill is there so that a word the parser leaves unset cannot pass for a zero.
  memset(c.pic.w, 0xAB, sizeof c.pic.w);
  c.rc = xparsepic(buf, type, c.pic.w);
  c.text = buf;
  return c;
}

// The low byte of word 1 counts the 9s before the point and its high byte is the group size, 255
// without commas. A currency string is spread over the high bytes of words 4, 0 and 6: E, U and R
// for 'EUR'. The widths listed are 3 plus digits, group separators and currency: "$$$9.99" has
// three 9s, 2 for the further dollar signs and 1 for the symbol, so 9.
TEST(Picture, Numeric) {
  struct Case {
    const char* text;
    int rc;
    uint16_t w[8];
    int size;
  } cases[] = {
      // 6 "9" before, 2 after, groups of 3, ",", ".": 1 + 6 + 2 + 1 + 1 + 1 group separator.
      {"999,999.99", 0, {2, 6 | 3 << 8, 2 | ',' << 8, 0, 0, '.' << 8, 0, 0}, 12},
      {"$$$9.99", 0, {2, 1 | 255 << 8, 2 | ',' << 8, 0, 2 | '$' << 8, '.' << 8, 0, 0}, 9},
      {"z9", 0, {2, 1 | 255 << 8, ',' << 8, 1, 0, '.' << 8, 0, 0}, 5},
      {"999.99 -", 0, {2, 3 | 255 << 8, 2 | ',' << 8, 0, 0, XPIC_SIGNRIGHT | '.' << 8, 0, 0}, 8},
      {"999.99 $", 0, {2, 3 | 255 << 8, 2 | ',' << 8, 0, '$' << 8, XPIC_CURRIGHT | '.' << 8, 0, 0}, 9},
      {"$999.99 $ = 'EUR'", 0, {2 | 'U' << 8, 3 | 255 << 8, 2 | ',' << 8, 0, 'E' << 8, '.' << 8, 'R' << 8, 0}, 11},
      {"9,999.99 .=',' ,='.'", 0, {2, 4 | 3 << 8, 2 | '.' << 8, 0, 0, ',' << 8, 0, 0}, 10},
      {"+999r", 0, {2, 3 | 255 << 8, ',' << 8, 0, 0, (XPIC_PLUS | XPIC_ROUND) | '.' << 8, 0, 0}, 6},
      {"zz.zz", 0, {2, 255 << 8, ',' << 8, 2 | 2 << 8, 0, '.' << 8, 0, 0}, 7},
      {"99.9.9", XPIC_TWOPOINTS, {}, 0},
      {"9,.9", XPIC_POINTAFTERCOMMA, {}, 0},
      {"9z", XPIC_BADPLACE, {}, 0},
      {"9,", XPIC_BADPLACE, {}, 0},
      {"9,+", XPIC_BADPLACE, {}, 0},
      {"9.9,9", XPIC_COMMA, {}, 0},
      {"9r9", XPIC_AFTERROUND, {}, 0},
      {"9x9", XPIC_BADCHAR, {}, 0},
      {"$99$", XPIC_TWOCURRENCY, {}, 0},
      {"+99+", XPIC_TWOSIGNS, {}, 0},
      {"-99 +", XPIC_TWOSIGNS, {}, 0},
      {"9,999.99 .=','", XPIC_BADCLAUSE, {}, 0},
      {"999 $='ABCDEF'", XPIC_LONGSUBST, {}, 0},
      {"999 $='EUR", XPIC_BADCLAUSE, {}, 0},
      {"999 $ 'EUR'", XPIC_BADCLAUSE, {}, 0},
      {"999 - -", XPIC_BADCLAUSE, {}, 0},
      {"999 x='a'", XPIC_BADCLAUSE, {}, 0},
      // Exponent pictures.
      {"+ee.eeEee", 1, {2, 0, 0, 2 | 2 << 8, 0, XPIC_EXPONENT, 0, '+'}, 0},
      {"eee.e", 1, {2, 0, 0, 3 | 1 << 8, 0, XPIC_EXPONENT, 0, ' '}, 0},
      {"#eee", XPIC_NOPOINT, {}, 0},
  };
  for (const Case& c : cases) {
    Compiled got = compile(c.text, 2);
    ASSERT_EQ(got.rc, c.rc) << c.text;
    if (c.rc < 0) continue;
    for (int i = 0; i < 8; i++) EXPECT_EQ(got.pic.w[i], c.w[i]) << c.text << " word " << i;
    // Size 0 in the table means the width is not checked, as for the exponent pictures.
    if (c.size) { EXPECT_EQ(xpicsize(got.pic.w), c.size) << c.text; }
  }
}

// Elements and separators share one run of positions from 1. In mm/dd/yyyy the month is 1, the
// slashes 2 and 4, the day 3 and the year 5, so word 1 holds day count 2, day position 3 and the
// first slash. An element given twice, as in dd/mm/dd, is refused, and so is a leading separator.
TEST(Picture, DatesTimesTimestamps) {
  struct Case {
    const char* text;
    int type;
    int rc;
    uint16_t w[6];
    int size;
    const char* after;  // the text as the parser leaves it
  } cases[] = {
      {"mm/dd/yyyy", 4, 1, {4, 2 | 3 << 4 | '/' << 8, 2 | 1 << 4 | 2 << 8, 4 | 5 << 4 | '/' << 8, 4 << 8, 0}, 11,
       "mm/dd/yyyy"},
      {"DD.MM.YY  ", 4, 1, {4, 2 | 1 << 4 | '.' << 8, 2 | 3 << 4 | 2 << 8, 2 | 5 << 4 | '.' << 8, 4 << 8, 0}, 9,
       "dd.mm.yy"},
      {"dd mmmm yyyy wwww", 4, 1,
       {4, 2 | 1 << 4 | ' ' << 8, 4 | 3 << 4 | 2 << 8, 4 | 5 << 4 | ' ' << 8, 4 | 7 << 4 | 4 << 8, 6 | ' ' << 8},
       1 + 9 + 4 + 9 + 2 + 3, "dd mmmm yyyy wwww"},
      {"yyyy ddd", 4, 1, {4, 3 | 3 << 4 | ' ' << 8, 0 | 0 << 4 | 2 << 8, 4 | 1 << 4, 0, 0}, 1 + 4 + 2 + 3 + 1,
       "yyyy ddd"},
      {"dd", 4, 1, {4, 2 | 1 << 4, 0, 0, 0, 0}, 9, "dd"},
      {"dd/mm/dd", 4, XPIC_BADDATETIME, {}, 0, nullptr},
      {"/dd", 4, XPIC_BADDATETIME, {}, 0, nullptr},
      {"yyy", 4, XPIC_BADDATETIME, {}, 0, nullptr},
      {"   ", 4, XPIC_BADDATETIME, {}, 0, nullptr},
      {"dd, mm yyyy ww", 4, XPIC_BADDATETIME, {}, 0, nullptr},
      {"dd mmmm yyyy, wwww", 4, XPIC_BADDATETIME, {}, 0, nullptr},
      {"d--m", 4, 1, {4, 1 | 1 << 4 | '-' << 8, 1 | 4 << 4 | 2 << 8, '-' << 8, 3 << 8, 0}, 1 + 4 + 2 + 2 + 2, nullptr},
      {"hh:mm:ss AM", 7, 1,
       {7, 2 | 2 << 4 | ':' << 8, 1 | 5 << 4 | ':' << 8, XPIC_UPPER | 2 << 4 | ' ' << 8, 7 | 3 << 4 | 2 << 8,
        6 | 4 << 8},
       12, "hh:mm:ss AM"},
      {"hh:mm 12 ", 7, 1, {7, 2 | ':' << 8, 1, XPIC_12HOUR | 2 << 4, 3 << 4 | 2 << 8, 0}, 6, "hh:mm 12"},
      {"hh:mm:ss", 7, 1, {7, 2 | 2 << 4 | ':' << 8, 1 | 5 << 4 | ':' << 8, 2 << 4, 3 << 4 | 2 << 8, 4 << 8}, 9,
       nullptr},
      {"hh:mm am", 7, 1, {7, 2 | ':' << 8, 1 | ' ' << 8, 2 << 4, 5 | 3 << 4 | 2 << 8, 4 << 8}, 9, nullptr},
      {"hh:hh", 7, XPIC_BADDATETIME, {}, 0, nullptr},
      {"hhh", 7, XPIC_BADDATETIME, {}, 0, nullptr},
      {"hh:mm xm", 7, XPIC_BADDATETIME, {}, 0, nullptr},
      {"hh:2", 7, XPIC_BADDATETIME, {}, 0, nullptr},
      {"anything", 11, 1, {11, 0, 0, 0, 0, 0}, 27, nullptr},
  };
  for (const Case& c : cases) {
    Compiled got = compile(c.text, c.type);
    ASSERT_EQ(got.rc, c.rc) << c.text;
    // Compiling lower-cases a date picture and trims its end: "DD.MM.YY  " is left as "dd.mm.yy".
    // The AM of a time picture keeps its case.
    if (c.after) { EXPECT_EQ(got.text, c.after); }
    if (c.rc < 0) continue;
    for (int i = 0; i < 6; i++) EXPECT_EQ(got.pic.w[i], c.w[i]) << c.text << " word " << i;
    // The table stops at word 5, but the parser must have cleared the last two words of the fill
    // as well.
    EXPECT_EQ(got.pic.w[6], 0);
    EXPECT_EQ(got.pic.w[7], 0);
    EXPECT_EQ(xpicsize(got.pic.w), c.size) << c.text;
  }
  Compiled six = compile("99", 6);
  EXPECT_EQ(six.rc, XPIC_BADTYPE);
  // A hand-made word 0 reaches xpicsize without the parser, so the function must refuse the type
  // by itself.
  uint16_t w[8] = {6};
  EXPECT_EQ(xpicsize(w), XPIC_BADTYPE);
  for (uint16_t t : {0, 9, 10, 12}) {
    w[0] = t;
    EXPECT_EQ(xpicsize(w), XPIC_BADTYPE) << t;
  }
}

}  // namespace
