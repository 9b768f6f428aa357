/*
 * Checks the engine's own formatter through cor_sprintf: flags, widths, precisions and length
 * modifiers, the limits on field and buffer size, and the conversions it refuses. The fmt helper
 * formats into a buffer of TST_LINE bytes and returns a string for comparison; cases that overflow
 * or are refused end the process and run as death tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/tst/harness/harness.h"
#include "engine/tst/tdebug.h"

namespace {

// Also checks for each call that the returned count equals the length of the text.
template <class... A>
std::string fmt(const char* f, A... a) {
  char buf[TST_LINE];
  int n = cor_sprintf(buf, f, a...);
  EXPECT_EQ(static_cast<size_t>(n), std::string(buf).size());
  return buf;
}

// Typed, so that the template passes a character pointer for %s; a bare nullptr would be deduced
// as another type.
const char* const kNull = nullptr;

TEST(Formatter, MatchesTheCases) {
  // The h modifier keeps the low 16 bits: 70000 - 65536 = 4464. A precision switches off zero
  // padding, so %08.3d of 7 gives five blanks and 007.
  struct Case {
    std::string got, want;
  } cases[] = {
      {fmt("%5s", kNull), "(nil)"},
      {fmt("%7s|", kNull), "  (nil)|"},
      {fmt("%.3s|", kNull), "|"},
      {fmt("%.6s|", kNull), "(nil)|"},
      {fmt("%#o", 0u), "0"},
      {fmt("%#o", 8u), "010"},
      {fmt("%#x", 0u), "0"},
      {fmt("%#x", 255u), "0xff"},
      {fmt("%#X", 255u), "0XFF"},
      {fmt("%+u", 5u), "5"},
      {fmt("% u", 5u), "5"},
      {fmt("%+d", 5), "+5"},
      {fmt("% d", 5), " 5"},
      {fmt("%+d", -5), "-5"},
      {fmt("%-*d|", -4, 42), "42|"},
      {fmt("%*d|", 4, 42), "  42|"},
      {fmt("%-4d|", 42), "42  |"},
      {fmt("%04d", -42), "-042"},
      {fmt("%08.3d", 7), "     007"},
      {fmt("%.0d|", 0), "|"},
      {fmt("%.d|", 0), "|"},
      {fmt("%.*d", -3, 7), "7"},
      {fmt("%5.3x", 10u), "  00a"},
      {fmt("%#010x", 0x1234u), "0x00001234"},
      {fmt("%ld", -9223372036854775807L - 1), "-9223372036854775808"},
      {fmt("%lu", 18446744073709551615UL), "18446744073709551615"},
      {fmt("%lx", 0xdeadbeefcafeUL), "deadbeefcafe"},
      {fmt("%hd", 70000), "4464"},
      {fmt("%hu", 65537u), "1"},
      {fmt("%d", -2147483647 - 1), "-2147483648"},
      {fmt("%u", 4294967295u), "4294967295"},
      {fmt("%o", 8u), "10"},
      {fmt("%c%c", 'a', 'b'), "ab"},
      {fmt("%3c|%-3c|", 'x', 'y'), "  x|y  |"},
      {fmt("%05s", "ab"), "000ab"},
      {fmt("%-5s|", "ab"), "ab   |"},
      {fmt("%.2s", "abcdef"), "ab"},
      {fmt("%p", static_cast<void*>(nullptr)), "(nil)"},
      {fmt("%p", reinterpret_cast<void*>(0x1f)), "0x1f"},
      {fmt("%14p|", reinterpret_cast<void*>(0xabc)), "         0xabc|"},
      {fmt("100%%"), "100%"},
      {fmt("%-20.20s%u", "DBCNUM: ", 127u), "DBCNUM:             127"},
      {fmt("%8.8s:%-15.15s|", "VM", "8.1.3498"), "      VM:8.1.3498       |"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Formatter, FieldsAreCappedAt512) {
  // A width above 512 counts as 512, which overflows the 511-character buffer.
  EXPECT_FATAL(fmt("%600d", 1), "do_print\\(\\): internal buffer overflow");
  char buf[TST_LINE];
  // A width below the cap is honoured in full, and the count includes the padding.
  EXPECT_EQ(cor_sprintf(buf, "%510d", 1), 510);
}

// Without a conversion letter the unfinished part prints nothing, and the text before it is kept.
TEST(Formatter, FormatEndingInsideAConversionStopsThere) { EXPECT_EQ(fmt("ab%-5"), "ab"); }

TEST(Formatter, BufferHoldsAtMost511Characters) {
  std::string s511(511, 'x'), s512(512, 'x');
  EXPECT_EQ(fmt("%s", s511.c_str()), s511);
  // The message ends with the length that did not fit.
  EXPECT_FATAL(fmt("%s", s512.c_str()), "do_print\\(\\): internal buffer overflow: 512");
}

// The message tells letters the formatter knows but refuses, f and n, from one it does not know,
// q.
TEST(Formatter, UnsupportedConversionsAreFatal) {
  EXPECT_FATAL(fmt("%f"), "do_print\\(\\): unsupported conversion: 'f'");
  EXPECT_FATAL(fmt("%n"), "do_print\\(\\): unsupported conversion: 'n'");
  EXPECT_FATAL(fmt("%q"), "do_print\\(\\): unrecognized conversion: 'q'");
}

}  // namespace
