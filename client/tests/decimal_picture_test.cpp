/*
 * Checks decimal pictures, which hold the symbols, grouping and sign style used to write a number
 * and read it back. A test takes a preset or corvane.ini settings, may change single fields, and
 * passes number text with a precision and scale to the formatter or parser. Precision counts all
 * digits and scale those after the point, so 10 and 2 leave 8 before it. The formatting helper
 * also checks each text against the width the picture reports.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/support_helpers.h"

namespace {

CliDecimalPicture preset(const char* name) {
  CliDecimalPicture p;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
  EXPECT_EQ(CliDecimalPictureSet(&p, name), 0) << name;
  return p;
}

std::string format(const CliDecimalPicture& p, const char* number, int32_t precision,
                   int32_t scale) {
  char out[300] = "junk";
  EXPECT_EQ(CliDecimalFormat(out, &p, number, precision, scale), 1);
  EXPECT_LE(static_cast<int32_t>(std::strlen(out)), CliDecimalPictureWidth(&p, precision, scale))
      << out;
  return out;
}

std::string parse(const CliDecimalPicture& p, const char* text, int32_t precision, int32_t scale) {
  char out[kCliDecimalTextSize] = "junk";
  return CliDecimalParse(out, &p, text, precision, scale) ? out : "refused";
}

TEST(DecimalPicture, Format) {
  CliDecimalPicture us = preset("US"), iso = preset("iso"), fr = preset("fr");
  CliDecimalPicture zeros = us, ungrouped = us, around = us, none = us, right = us;
  zeros.leadingZeros = 1;
  ungrouped.leadingZeros = 1, ungrouped.groupSize = 0;
  around.negativeFormat = kCliNegativeAround, around.trailingZeros = 1;
  none.negativeFormat = kCliNegativeNone, none.trailingZeros = 1;
  right.negativeFormat = kCliNegativeRight;
  // Surplus decimals are cut, not rounded: .219 at scale 2 gives .21. Leading zeros fill precision
  // minus scale, 4 places for 6 and 2, and are grouped as well: 0,012.5. Too many digits before
  // the point lose the highest ones.
  struct Case {
    const CliDecimalPicture* picture;
    const char* number;
    int32_t precision, scale;
    const char* text;
  } cases[] = {
      {&us, "-9876543.219", 10, 2, "-9,876,543.21"},
      {&iso, "-9876543.219", 10, 2, "-9876543.21"},
      {&iso, "5", 10, 2, "5.00"},
      {&us, "5", 10, 2, "5"},
      {&us, "5.10", 10, 2, "5.1"},
      {&fr, "1234.5", 8, 2, "1 234,5"},
      {&zeros, "12.5", 6, 2, "0,012.5"},
      {&ungrouped, "12.5", 6, 2, "0012.5"},
      {&around, "-1234.5", 10, 2, "(1,234.50)"},
      {&none, "-1234.5", 10, 2, "1,234.50"},
      {&right, "  -1234", 10, 2, "1,234-"},
      {&us, "1234567", 6, 0, "234,567"},  // never wider than the picture's width
      {&us, "0001000", 10, 0, "1,000"},
      {&iso, "7", 2, 3, "0"},
      {&iso, nullptr, 5, 2, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format(*c.picture, c.number, c.precision, c.scale), c.text);
  }
  // 8 digits, 2 commas, the point, 2 decimals and a sign make 14; the iso picture has no commas
  // and needs 12.
  EXPECT_EQ(CliDecimalPictureWidth(&us, 10, 2), 14);
  EXPECT_EQ(CliDecimalPictureWidth(nullptr, 10, 2), 12);
  EXPECT_EQ(CliDecimalFormat(nullptr, &us, "1", 1, 0), 1);
}

const std::string kLong(300, '1');

TEST(DecimalPicture, ParseAndNormalize) {
  CliDecimalPicture us = preset("us"), around = us, right = us;
  around.negativeFormat = kCliNegativeAround;
  right.negativeFormat = kCliNegativeRight;
  // Where formatting drops surplus high digits, parsing refuses them: 12345 at 5 and 2 has room
  // for only 3 before the point. Leading zeros do not count, so -0012 fits 3 and 1. kLong is
  // refused although a precision of 400 exceeds its 300 digits.
  struct Case {
    const CliDecimalPicture* picture;
    const char* text;
    int32_t precision, scale;
    const char* plain;
  } cases[] = {
      {&us, "1,234.50", 10, 2, "1234.50"},
      {&us, "1,,234", 10, 2, "1.00"},  // not between digits: the reading ends
      {&us, "1,234 m", 10, 0, "1234"},
      {&us, "12.5", 10, 0, "12"},
      {&around, "(12.5)", 10, 2, "-12.50"},
      {&right, "12.5-", 10, 2, "-12.50"},
      {&us, "-0012", 3, 1, "-12.0"},
      {&us, "12345", 5, 2, "refused"},
      {&us, kLong.c_str(), 400, 0, "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse(*c.picture, c.text, c.precision, c.scale), c.plain);
  }
  char text[kCliDecimalTextSize] = "+000123.4";
  EXPECT_EQ(CliDecimalNormalize(text, 5, 2), 1);
  EXPECT_STREQ(text, "123.40");
  std::strcpy(text, "987654");
  // A refusal leaves the text as it was; 987654 has 6 digits where 3 fit.
  EXPECT_EQ(CliDecimalNormalize(text, 5, 2), 0);
  EXPECT_STREQ(text, "987654");
}

TEST(DecimalPicture, EveryPresetReadsBack) {
  EnvScope all("LC_ALL", "C.UTF-8");
  // Spelled with two decimals because parsing fills up to the scale: us prints 1.00 as 1 and still
  // reads back 1.00.
  const char* values[] = {"0.00",  "1.00",    "-1.50",  "12345678.99",
                          "-0.01", "1000.00", "999.90", "-10000000.00"};
  for (const char* name : {"iso", "us", "uk", "ca", "qc", "fr", "de", "enf", "system"}) {
    CliDecimalPicture p = preset(name);
    for (const char* value : values) {
      std::string text = format(p, value, 10, 2);
      EXPECT_EQ(parse(p, text.c_str(), 10, 2), value) << name << " " << text;
    }
  }
}

TEST(DecimalPicture, Settings) {
  // There is no fixture here, so the cache is emptied by hand at start and end; otherwise settings
  // read by one test could reach another.
  CliConfigCacheReset();
  TempDir dir;
  std::ofstream(dir.file("corvane.ini"), std::ios::binary)
      << "[PICTURE comma]\nREGION=de\nGROUPINGSYMBOL=,\n"
         "[PICTURE around]\nREGION=us\nNEGATIVEFORMAT=Around\nLEADINGZEROS=TRUE\n"
         "MAXFRACTIONDIGITS=1\nDIGITGROUPING=4\nNEGATIVESYMBOL=~\n"
         "[PICTURE lead]\nREGION=us\nLEADINGZEROS=2\n"
         "[PICTURE odd]\nREGION=xx\n"
         "[PICTURE letter]\nDECIMALSYMBOL=d\n"
         "[PICTURE empty]\nREGION=fr\nGROUPINGSYMBOL=\n";
  EnvScope env("CORVANE", ("SUPPORT: " + dir.path()).c_str());
  // comma sets the grouping symbol to the German decimal comma. around differs from the section
  // fine, added below, only in its symbol ~, so that is what gets it refused. A name without a
  // section gives -103.
  struct Case {
    const char* setting;
    int32_t result;
  } cases[] = {{"comma", -404},  {"around", -404}, {"lead", -404},  {"odd", -404},
               {"letter", -404}, {"empty", 0},     {"nosuch", -103}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    CliDecimalPicture p;
    EXPECT_EQ(CliDecimalPictureSet(&p, c.setting), c.result);
  }
  CliDecimalPicture p;
  std::ofstream(dir.file("corvane.ini"), std::ios::app)
      << "[PICTURE fine]\nREGION=us\nNEGATIVEFORMAT=Around\nLEADINGZEROS=TRUE\n"
         "MAXFRACTIONDIGITS=1\nDIGITGROUPING=4\n";
  // Files are read once, so the added section is seen only after a reset.
  CliConfigCacheReset();
  ASSERT_EQ(CliDecimalPictureSet(&p, "fine"), 0);
  // The 6 places before the point are filled to 001234 and grouped by 4 from the right; one
  // decimal is kept, so .56 is cut to .5.
  EXPECT_EQ(format(p, "-1234.56", 8, 2), "(00,1234.5)");
  {
    EnvScope unset("CORVANE", nullptr);
    CliConfigCacheReset();
    ASSERT_EQ(CliDecimalPictureSet(&p, "fine"), 0);  // no settings: the iso values
    EXPECT_STREQ(p.decimalSymbol, ".");
    EXPECT_EQ(p.groupSize, 0);
  }
  CliConfigCacheReset();
}

TEST(DecimalPicture, TextForm) {
  char text[256];
  const char iso[] =
      "decimal_symbol='.';grouping_symbol='';negative_symbol='-';digit_grouping=0;"
      "max_decimal_digits=-1;negative_format=0;leading_zeros=0;trailing_zeros=1;";
  // sizeof includes the terminator, and so does the returned length.
  EXPECT_EQ(CliDecimalPictureText(text, nullptr), static_cast<int32_t>(sizeof iso));
  EXPECT_STREQ(text, iso);
  CliDecimalPicture fr = preset("fr"), back;
  CliDecimalPictureText(text, &fr);
  EXPECT_EQ(CliDecimalPictureFromText(&back, text), 0);
  EXPECT_EQ(std::memcmp(&back, &fr, sizeof fr), 0);
  // Unlike a date picture, parts left out do not all take their iso values: the digit limit
  // becomes 0, where iso has -1.
  EXPECT_EQ(CliDecimalPictureFromText(&back, "decimal_symbol=','"), 0);
  EXPECT_STREQ(back.decimalSymbol, ",");
  EXPECT_EQ(back.maxFractionDigits, 0);  // no fraction digits shown
}

}  // namespace
