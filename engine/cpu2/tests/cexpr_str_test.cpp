// The string routines of the expressions and the text conversions: result
// bytes and NUL exact, each code, operands at the very end of exactly sized
// allocations (the sanitizer sees any byte read past them).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cpu2/cexpr.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/mm/mmblock.h"
#include "engine/str2/scheck.h"
#include "engine/str2/strtab.h"

namespace {

// Bytes in an allocation of exactly their size.
struct Bytes {
  // Allocated with exactly n bytes. An empty string still gets an allocation of size zero, while a
  // default-made Bytes holds a null pointer with n 0, so both kinds of empty operand are available
  // to a test.
  std::unique_ptr<uint8_t[]> p;
  uint32_t n = 0;
  Bytes() = default;
  explicit Bytes(const std::string& s) : p(std::make_unique<uint8_t[]>(s.size())), n(static_cast<uint32_t>(s.size())) {
    // For an empty string there is nothing to copy, so memcpy is not called with size zero.
    if (n) std::memcpy(p.get(), s.data(), n);
  }
  // Lends the pointer without passing ownership. The Bytes must outlive every record that holds
  // this value, which is why the tests keep their operands in named locals.
  VSVAL val() const { return VSVAL{p.get(), n}; }
};

// Turns a decimal into comparable text. A first byte of 0 marks a null, and it is caught before
// ctml2asc is called.
std::string num_text(const CNUM* n) {
  char s[128];
  if (!n[0]) return "null";
  ctml2asc(s, n, 0, 0);
  // A leading blank from the formatter is skipped, so that the text compares equal to
  // std::to_string.
  return s[0] == ' ' ? s + 1 : s;
}

// Returns the decimal's bytes up to its terminating NUL. Building the string from a char pointer
// stops at the first zero byte, so the unused tail of b does not enter the comparison.
std::string dec(const char* t) {
  CNUM b[XCNUM_LEN];
  EXPECT_EQ(asc2ctml(b, t), 0u) << t;
  return std::string(reinterpret_cast<const char*>(b));
}

// A decimal as a column operand: its bytes and NUL, nothing more.
std::string decz(const char* t) { return dec(t) + std::string(1, '\0'); }

// Joined at run time with +, not written inside longer literals: in "\xA9b" the hex escape would
// swallow the b as another digit.
const std::string E = "\xC3\xA9";  // é, two bytes

// Gives each test one temporary byte vector for text results and one decimal buffer for numeric
// results. Both are reused by successive calls, so a result has to be checked before the next call
// that writes to the same place.
class CexprStrTest : public SessionColTest {
 protected:
  void SetUp() override {
    SessionColTest::SetUp();
    // The base set-up has to come first, because db_ is inherited from it and the temporary vector
    // is taken from that session.
    dst_ = vec_gettemp(db_);
  }
  void TearDown() override {
    // Given back while the base fixture's session still exists, in the reverse order of SetUp.
    vec_freetemp(dst_);
    SessionColTest::TearDown();
  }

  // The byte vector's bytes without the NUL (checked).
  std::string result() {
    VHDR* h = getaddr(dst_);
    // The text begins 4 bytes after the start of the vector's header, and physlen counts the
    // closing NUL. A result "ab" therefore has physlen 3.
    const BYTE* b = reinterpret_cast<const BYTE*>(h) + 4;
    const UINT n = dst_->physlen;
    EXPECT_GE(n, 1u);
    EXPECT_EQ(b[n - 1], 0);
    // Copied with an explicit length, so zero bytes inside the result survive, and copied before
    // freeaddr ends the access to the vector.
    std::string s(reinterpret_cast<const char*>(b), n - 1);
    freeaddr(dst_);
    return s;
  }

  // A call record as the preparation leaves it, operands in exact allocations.
  STRINFO rec(bool utf8, const Bytes& s1, const Bytes& s2 = Bytes(), const Bytes& s3 = Bytes()) {
    // Zeroed first, so widths, literal flags, start, length and table are all off until a test
    // sets them. Routines that read one of these depend on the test filling it in.
    STRINFO si{};
    si.dst = dst_;
    si.numbuf = num_;
    si.utf8f = utf8;
    si.src1 = s1.val();
    // With the default arguments this is a null pointer and length 0, so nothing dangles when the
    // temporary Bytes goes away after the call.
    si.src2 = s2.val();
    si.src3 = s3.val();
    return si;
  }

  VID dst_ = nullptr;
  // A first byte of 0 is the null decimal, which is also the state the failing conversions are
  // expected to leave here.
  CNUM num_[XCNUM_LEN] = {};
};

}  // namespace

// Checks that the character count follows the lead bytes while the length stays in bytes. For two
// é the count is 2 and the length 4. A sequence that runs past the end counts as one character, so
// "a" followed by 0xC3 gives 2.
TEST_F(CexprStrTest, CountsLengthsAndCodes) {
  struct {
    std::string s;
    bool utf8;
    uint64_t chars;
  } cases[] = {
      {"", true, 0}, {"abc", true, 3}, {"a" + E + "b", true, 3}, {E + E, true, 2},
      {"a\xC3", true, 2},                  // a sequence cut by the end
      {"\xE2\x82", true, 1},               // three-byte lead, one byte left
      {"\xF8\x41\x42\x43\x44", true, 2},   // 0xF8 leads four bytes
      {"\xFF", true, 1}, {"\x80\x80", true, 2},  // lone continuation bytes
      {"a" + E, false, 3},
  };
  for (auto& c : cases) {
    Bytes s(c.s);
    STRINFO si = rec(c.utf8, s);
    ASSERT_EQ(echrcnt(&si), 0);
    // Without the UTF-8 flag each byte is a character, so "a" plus é counts 3.
    EXPECT_EQ(num_text(num_), std::to_string(c.utf8 ? c.chars : c.s.size())) << c.s;
    ASSERT_EQ(estrlen(&si), 0);
    EXPECT_EQ(num_text(num_), std::to_string(c.s.size())) << c.s;
  }
  Bytes w("Smith");
  STRINFO si = rec(false, w);
  ASSERT_EQ(estr2code(&si), 0);
  const VSVAL v = w.val();
  // The code has no fixed expected number here; it must equal what str_encode returns for the same
  // bytes.
  EXPECT_EQ(num_text(num_), std::to_string(str_encode(&v)));
}

// Checks cutting and padding to a byte length. Losing trailing blanks is no loss, so "abc  " to 3
// returns 0, while "abcd" to 3 returns EX_CUTLOST and still delivers "abc".
TEST_F(CexprStrTest, FixedLength) {
  struct {
    std::string s;
    UINT len;
    int rc;
    std::string want;
  } cases[] = {
      {"abc  ", 3, 0, "abc"}, {"abcd", 3, EX_CUTLOST, "abc"}, {"ab", 4, 0, "ab  "}, {"ab", 2, 0, "ab"},
      {"", 3, 0, "   "},     {"", 0, 0, ""},                   {"abc", 0, 0, "abc"},
      {E + "x", 1, EX_CUTLOST, "\xC3"},  // cut at a byte count
      {"ab", EXPR_MAX_FLEN + 1, EX_BADLEN, ""},
  };
  for (auto& c : cases) {
    Bytes s(c.s);
    STRINFO si = rec(true, s);
    // Length 0 means no fixed length: "abc" with 0 comes back whole.
    si.param1 = c.len;
    EXPECT_EQ(estr2str(&si), c.rc) << c.s << " " << c.len;
    // EX_CUTLOST still leaves a result worth checking. After EX_BADLEN there is no new result, so
    // the vector is not read.
    if (c.rc != EX_BADLEN) {
      EXPECT_EQ(result(), c.want) << c.s << " " << c.len;
    }
  }
  // length 0 cuts to the longest value
  Bytes big(std::string(EXPR_MAX_FLEN, 'a') + "  ");
  // The value is two bytes over the limit and both are blanks, so the cut returns 0.
  STRINFO si = rec(false, big);
  EXPECT_EQ(estr2str(&si), 0);
  EXPECT_EQ(result().size(), EXPR_MAX_FLEN);
  Bytes big2(std::string(EXPR_MAX_FLEN, 'a') + " b");
  si = rec(false, big2);
  // Here the bytes over the limit are a blank and a b. The b is lost, so the same cut reports
  // EX_CUTLOST.
  EXPECT_EQ(estr2str(&si), EX_CUTLOST);
  EXPECT_EQ(result().size(), EXPR_MAX_FLEN);
  // The largest length itself is accepted; one more was refused in the table above. One byte is
  // padded with EXPR_MAX_FLEN - 1 blanks.
  si.param1 = EXPR_MAX_FLEN;
  Bytes one("x");
  si.src1 = one.val();
  EXPECT_EQ(estr2str(&si), 0);
  EXPECT_EQ(result(), "x" + std::string(EXPR_MAX_FLEN - 1, ' '));
}

// Follows the translation table from preparation to the routine. Preparation picks it from the
// operation and the type code, then the test copies the pointer into the call record that
// estrxlate reads.
TEST_F(CexprStrTest, Translation) {
  STRINFO si{};
  Bytes s("aBz" + E + "!");
  expr_strinit_uni(&si, 576, 169, 0, 0, 0);
  STRINFO r = rec(false, s);
  // Just the table pointer moves over, so r keeps its own operand and destination through all the
  // calls below.
  r.soptbl = si.soptbl;
  ASSERT_EQ(estrxlate(&r), 0);
  EXPECT_EQ(result(), "ABZ" + E + "!");
  expr_strinit_uni(&si, 577, 175, 0, 0, 0);
  EXPECT_TRUE(si.utf8f);
  r.soptbl = si.soptbl;
  ASSERT_EQ(estrxlate(&r), 0);
  EXPECT_EQ(result(), "abz" + E + "!");  // UTF-8 bytes pass unchanged
  expr_strinit_uni(&si, 576, 171, 0, 0, 0);  // Latin-1
  // For the two types checked here the table index is the type code minus 169: 171 gives 2, and
  // 174 below gives 5.
  EXPECT_EQ(si.soptbl, str_ucaseary[2]);
  expr_strinit_uni(&si, 577, 174, 0, 0, 0);  // Latin-2 upper case class
  EXPECT_EQ(si.soptbl, str_lcaseary[5]);
  expr_strinit_uni(&si, 567, 169, 7, 0, 0);
  // Operation 567 needs no table; its number argument must arrive unchanged in param1.
  EXPECT_EQ(si.soptbl, nullptr);
  EXPECT_EQ(si.param1, 7u);

  // 594: the literal table of exactly 256 bytes
  std::string tbl(256, 0);
  // Maps each byte to 255 minus itself. 'a' is 97 and becomes 158 (0x9E), 'b' is 98 and becomes
  // 157 (0x9D).
  for (int i = 0; i < 256; i++) tbl[i] = static_cast<char>(255 - i);
  // t2 is one byte short of a full table, and preparation has to refuse it with EX_BADLEN. t stays
  // alive until the translation through its table is done.
  Bytes t(tbl), t2(tbl.substr(1));
  STRINFO p{};
  VSVAL tv = t.val(), tv2 = t2.val();
  expr_strinit_bin(&p, 594, 169, &tv);
  EXPECT_EQ(p.crc, 0);
  r.soptbl = p.soptbl;
  Bytes ab("ab");
  r.src1 = ab.val();
  ASSERT_EQ(estrxlate(&r), 0);
  EXPECT_EQ(result(), "\x9E\x9D");
  expr_strinit_bin(&p, 594, 169, &tv2);
  EXPECT_EQ(p.crc, EX_BADLEN);
  // No literal at all is a different refusal from a literal of the wrong size.
  expr_strinit_bin(&p, 594, 169, nullptr);
  EXPECT_EQ(p.crc, EX_UNSUPPORTED);
  // The routine checks for the table itself and does not rely on preparation having succeeded.
  r.soptbl = nullptr;
  EXPECT_EQ(estrxlate(&r), EX_UNSUPPORTED);
}

// Runs each text through convertstr directly and through estr2num on a record; both must give the
// same code and the same decimal. Blanks around the number are allowed, blanks within it and tabs
// are not. The size limit is 128 characters without the outer blanks: a point and 127 digits
// between blanks pass, a point and 128 digits give EX_BADLEN.
TEST_F(CexprStrTest, NumberGrammar) {
  struct {
    std::string text;
    int rc;
    // Null for the long texts. Where such a text converts, the loop below strips its blanks and
    // uses the rest as the reference.
    const char* as;  // the text asc2ctml is given
  } cases[] = {
      {" -1.5E+3 ", 0, "-1.5E+3"}, {".5", 0, ".5"}, {"5.", 0, "5."}, {"+7", 0, "+7"}, {"0", 0, "0"},
      {"1e-2", 0, "1e-2"}, {"  12  ", 0, "12"}, {"-.25e10", 0, "-.25e10"},
      {".", EX_BADNUM, nullptr}, {"5e", EX_BADNUM, nullptr}, {"1,5", EX_BADNUM, nullptr}, {"", EX_BADNUM, nullptr},
      {"   ", EX_BADNUM, nullptr}, {"+", EX_BADNUM, nullptr}, {"1 2", EX_BADNUM, nullptr},
      {"1e+", EX_BADNUM, nullptr}, {"--1", EX_BADNUM, nullptr}, {"e5", EX_BADNUM, nullptr},
      {"1.2.3", EX_BADNUM, nullptr}, {"0x10", EX_BADNUM, nullptr}, {"\t1", EX_BADNUM, nullptr},
      {"0." + std::string(126, '1'), 0, nullptr}, {"  ." + std::string(127, '2') + "  ", 0, nullptr},
      {std::string(128, '1'), EX_OVERFLOW, nullptr},  // beyond the largest decimal
      {std::string(129, '1'), EX_BADLEN, nullptr}, {"." + std::string(128, '1'), EX_BADLEN, nullptr},
  };
  for (auto& c : cases) {
    Bytes s(c.text);
    CNUM z[XCNUM_LEN];
    EXPECT_EQ(convertstr(z, reinterpret_cast<const char*>(s.p.get()), s.n), c.rc) << c.text;
    STRINFO si = rec(false, s);
    EXPECT_EQ(estr2num(&si), c.rc) << c.text;
    if (c.rc == 0) {
      CNUM w[XCNUM_LEN];
      std::string t = c.as ? c.as : c.text;
      while (t.size() && t.front() == ' ') t.erase(0, 1);
      while (t.size() && t.back() == ' ') t.pop_back();
      // The engine's own converter supplies the reference, so the check is byte for byte and not
      // on formatted text.
      asc2ctml(w, t.c_str());
      EXPECT_STREQ(reinterpret_cast<const char*>(z), reinterpret_cast<const char*>(w)) << c.text;
      EXPECT_STREQ(reinterpret_cast<const char*>(num_), reinterpret_cast<const char*>(w)) << c.text;
    } else {
      // An earlier case has left a number in num_, so a zero first byte shows that a failed
      // conversion clears it to null.
      EXPECT_EQ(num_[0], 0) << c.text;
    }
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(num_)), std::string());
  Bytes v(" -1.5E+3 ");
  STRINFO si = rec(false, v);
  ASSERT_EQ(estr2num(&si), 0);
  // Two spellings of one number have to end in identical bytes, because decimals are compared by
  // their bytes elsewhere.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(num_)), dec("-1500"));
}

TEST_F(CexprStrTest, DatesAndIntervalsRoundTrip) {
  // text with blanks around -> value -> text, then the widths
  auto round_trip = [&](int (*parse)(const STRINFO*), int (*format)(const STRINFO*), const char* t) {
    // The outer blanks must be ignored on reading, so the formatted text is compared with t alone.
    Bytes s(std::string("  ") + t + " ");
    STRINFO si = rec(false, s);
    ASSERT_EQ(parse(&si), 0) << t;
    CNUM v[XCNUM_LEN];
    // Taken out of the fixture's shared buffer, so the value to format does not depend on what
    // later calls write there.
    std::memcpy(v, num_, sizeof v);
    Bytes none;
    STRINFO o = rec(false, none);
    // The length is 0 because the formatters find the end of a decimal from its own bytes.
    o.src1 = VSVAL{v, 0};
    ASSERT_EQ(format(&o), 0) << t;
    EXPECT_EQ(result(), t);
    const size_t n = std::strlen(t);
    // A wider result is padded with blanks. One character too few is refused with EX_BADLEN,
    // unlike estr2str, which cuts. The exact width must work as well.
    o.param1 = static_cast<UINT>(n + 3);
    ASSERT_EQ(format(&o), 0);
    EXPECT_EQ(result(), std::string(t) + "   ");
    o.param1 = static_cast<UINT>(n - 1);
    EXPECT_EQ(format(&o), EX_BADLEN);
    o.param1 = static_cast<UINT>(n);
    ASSERT_EQ(format(&o), 0);
    EXPECT_EQ(result(), t);
  };
  // Covers a date alone, a time alone, both with a fraction, and a date with a negative year. Each
  // must come back in the same form it was given.
  for (const char* t : {"+20240131", "235959000000", "+20240131235959000123", "-00011231"})
    round_trip(estr2dtz, edtz2str, t);
  // Intervals are a signed day count, a blank and the time of day. The last one tries an
  // eight-digit day count.
  for (const char* t : {"+5 013000000000", "-1 020304500000", "+99999999 235959999999"})
    round_trip(estr2dtv, edtv2str, t);
  // a zone is read but not kept
  Bytes z("+20240131120000000000+0100");
  STRINFO si = rec(false, z);
  ASSERT_EQ(estr2dtz(&si), 0);
  // Noon at one hour ahead is stored as 11:00, so the zone shifts the value before it is dropped.
  EXPECT_EQ(num_text(num_), "20240131110000");
  struct {
    std::string text;
    // Both parsers read the same text and may differ. A date followed by 130 blanks is valid for
    // estr2dtz despite its 140 bytes, because the outer blanks do not count towards the limit;
    // estr2dtv finds no interval in it.
    int dtz, dtv;
  } bad[] = {
      {"", EX_BADNUM, EX_BADNUM}, {"   ", EX_BADNUM, EX_BADNUM}, {"20240131", EX_BADNUM, EX_BADNUM},
      {"+2024AB31", EX_BADNUM, EX_BADNUM}, {"+5", EX_BADNUM, EX_BADNUM},
      {std::string(129, '1'), EX_BADLEN, EX_BADLEN}, {" +20240131" + std::string(130, ' '), 0, EX_BADNUM},
  };
  for (auto& c : bad) {
    Bytes s(c.text);
    STRINFO a = rec(false, s);
    EXPECT_EQ(estr2dtz(&a), c.dtz) << c.text;
    EXPECT_EQ(estr2dtv(&a), c.dtv) << c.text;
  }
  // not a datetime or interval to format
  Bytes none;
  STRINFO o = rec(false, none);
  // One zero byte is the complete null decimal; the exact array lets the sanitizer see a formatter
  // reading on.
  CNUM nul[1] = {0};
  o.src1 = VSVAL{nul, 0};
  EXPECT_EQ(edtz2str(&o), EX_BADNUM);
  EXPECT_EQ(edtv2str(&o), EX_BADNUM);
}

// Checks the three numbers of the conversion: param1 and param2 are passed on as ctml2asc's last
// two arguments, and param3 is the length of the finished text, with 0 for as long as needed.
TEST_F(CexprStrTest, NumberToText) {
  CNUM n[XCNUM_LEN];
  asc2ctml(n, "-12.345");
  Bytes none;
  STRINFO o = rec(false, none);
  o.src1 = VSVAL{n, 0};
  char want[128];
  ctml2asc(want, n, 10, 2);
  // Kept as a string, because the want buffer is filled again further down.
  const std::string w = want;
  o.param1 = 10, o.param2 = 2, o.param3 = 0;
  ASSERT_EQ(enum2str(&o), 0);
  EXPECT_EQ(result(), w);
  o.param3 = static_cast<UINT>(w.size() + 4);
  ASSERT_EQ(enum2str(&o), 0);
  EXPECT_EQ(result(), w + "    ");
  // A result that is too short is refused, since cutting digits would change the number.
  o.param3 = static_cast<UINT>(w.size() - 1);
  EXPECT_EQ(enum2str(&o), EX_BADLEN);
  o.param3 = 0;
  // Both zero selects the free format, which must match ctml2asc called with 0, 0.
  o.param1 = 0, o.param2 = 0;
  ASSERT_EQ(enum2str(&o), 0);
  ctml2asc(want, n, 0, 0);
  EXPECT_EQ(result(), want);
  // a value that does not fit its width overflows; a null is not a number
  o.param1 = 3, o.param2 = 2;
  EXPECT_EQ(enum2str(&o), EX_OVERFLOW);
  CNUM nul[1] = {0};
  o.src1 = VSVAL{nul, 0};
  EXPECT_EQ(enum2str(&o), EX_BADNUM);
}

// Positions start at 1, and 0 means not found. An empty search text is found at 1, even in an
// empty value. The position counts characters under the UTF-8 flag and bytes without it: "ab"
// after é is at 2 or at 3.
TEST_F(CexprStrTest, Position) {
  struct {
    std::string h, n;
    bool utf8;
    uint64_t pos;
  } cases[] = {
      {"abc", "", false, 1},     {"ab", "abc", false, 0},  {"abcabc", "ca", false, 3}, {"abc", "x", false, 0},
      {"abc", "abc", false, 1},  {"abc", "c", false, 3},   {"", "", false, 1},         {"", "a", true, 0},
      {E + "ab", "ab", true, 2}, {E + "ab", "ab", false, 3}, {E + E + "x", "x", true, 3}, {E + "ab", "q", true, 0},
      {"aab", "ab", false, 2},   {"\x80" "ab", "ab", true, 1},  // a lone continuation byte starts nothing
      {"a\xC3", "\xC3", true, 2},
  };
  for (auto& c : cases) {
    Bytes h(c.h), n(c.n);
    STRINFO si = rec(c.utf8, h, n);
    ASSERT_EQ(estrpos(&si), 0);
    EXPECT_EQ(num_text(num_), std::to_string(c.pos)) << c.h << " " << c.n;
  }
  STRINFO p{};
  expr_strinit_bin(&p, 593, 175, nullptr);
  // Position needs no literal, so a null one is accepted. The type code alone turns on the UTF-8
  // flag.
  EXPECT_EQ(p.crc, 0);
  EXPECT_TRUE(p.utf8f);
}

// Covers left, right and both-sided trimming by one character, given as a literal or as a column
// value. A literal is judged once in preparation, a column value on each call, so a bad column
// value shows up as the routine's return code.
TEST_F(CexprStrTest, Trims) {
  enum { L = 595, R = 596, B = 597 };
  struct {
    int op;
    std::string s, c;
    // lit marks the trim character as a literal, which selects a different path in the routines.
    // For a UTF-8 type, right trimming accepts "x" as a literal and refuses the same "x" from a
    // column.
    bool utf8, lit;
    int rc;
    std::string want;
  } cases[] = {
      {L, "xxaxx", "x", false, true, 0, "axx"},  {R, "xxaxx", "x", false, true, 0, "xxa"},
      {B, "xxaxx", "x", false, true, 0, "a"},    {L, "xxaxx", "x", false, false, 0, "axx"},
      {R, "xxaxx", "x", false, false, 0, "xxa"}, {B, "xxaxx", "x", false, false, 0, "a"},
      {L, "xxx", "x", false, true, 0, ""},       {R, "xxx", "x", false, true, 0, ""},
      {B, "xxx", "x", false, false, 0, ""},      {L, "", "x", false, true, 0, ""},
      {L, "abc", "x", false, true, 0, "abc"},
      {L, "xxaxx", "xy", false, false, EX_BADTRIM, ""}, {R, "xxaxx", "xy", false, false, EX_BADTRIM, ""},
      {B, "xxaxx", "", false, false, EX_BADTRIM, ""},   {L, "xxaxx", "", true, false, EX_BADTRIM, ""},
      // UTF-8: whole characters
      {L, E + E + "a" + E, E, true, false, 0, "a" + E}, {L, E + E + "a" + E, E, true, true, 0, "a" + E},
      {B, E + "a" + E, E, true, true, 0, "a"},          {B, E + "a" + E, E, true, false, 0, "a"},
      {R, "a" + E, E, true, true, EX_UNSUPPORTED, ""},   // a multi-byte literal
      {R, "axx", "x", true, false, EX_UNSUPPORTED, ""},  // a column value of a UTF-8 type
      {R, "axx", "x", true, true, 0, "a"},
      {L, E + "a", E + "b", true, false, EX_BADTRIM, ""},  {L, E + "a", "\xC3", true, false, EX_BADTRIM, ""},
      {L, E + "a", "\xC3\x41", true, false, EX_BADTRIM, ""},
      {L, "\xC3\xC3\xC3", "\xC3", false, false, 0, ""},    // a byte type trims bytes
      {B, "\xC3" "a\xC3", "\xC3", true, false, EX_BADTRIM, ""},  // 0xC3 alone is not a character
      {B, "xa\xC3", "x", true, false, 0, "a\xC3"},          // a cut sequence at the end stays
      {B, E + "a" + E + E, E, true, false, 0, "a"},
  };
  for (auto& c : cases) {
    Bytes s(c.s), t(c.c);
    STRINFO si = rec(c.utf8, s, t);
    si.s2litf = c.lit;
    if (c.lit) {
      STRINFO p{};
      VSVAL lv = t.val();
      // Run to show that preparation accepts the literal. The call itself uses si, where s2litf
      // has been set by hand.
      expr_strinit_bin(&p, static_cast<UINT>(c.op), c.utf8 ? 175 : 169, &lv);
      ASSERT_EQ(p.crc, 0) << c.op << " " << c.s;
      ASSERT_TRUE(p.s2litf);
    }
    const int rc = c.op == L ? estrtleft(&si) : c.op == R ? estrtright(&si) : estrtboth(&si);
    EXPECT_EQ(rc, c.rc) << c.op << " '" << c.s << "' '" << c.c << "'";
    // A refused call leaves no new result, so the vector is read after success alone.
    if (rc == 0) {
      EXPECT_EQ(result(), c.want) << c.op << " '" << c.s << "' '" << c.c << "'";
    }
  }
  // preparation of a literal trim string: one character, else -437
  struct {
    // The type decides what one character is: é is two characters under 169 and one under 175. The
    // three-byte sequence passes under 176, but its first two bytes alone do not.
    std::string c;
    UINT type;
    int crc;
  } lits[] = {{"x", 169, 0}, {"xy", 169, EX_BADTRIM}, {"", 169, EX_BADTRIM}, {E, 169, EX_BADTRIM},
              {E, 175, 0},   {E + "a", 176, EX_BADTRIM}, {"\xE2\x82\xAC", 176, 0}, {"\xE2\x82", 176, EX_BADTRIM}};
  for (auto& l : lits)
    for (UINT op = 595; op <= 597; op++) {
      Bytes t(l.c);
      VSVAL lv = t.val();
      STRINFO p{};
      expr_strinit_bin(&p, op, l.type, &lv);
      // All three operations share the rule. Preparation therefore accepts é for 596 too, although
      // estrtright later refuses a multi-byte literal.
      EXPECT_EQ(p.crc, l.crc) << op << " " << l.c;
    }
}

// A start below 1 uses up length before the value begins. Start 0 with length 3 covers positions
// 0, 1 and 2, which leaves "ab"; start -1 with length 4 also gives "ab". Fractions are dropped, so
// 2.9 starts at 2, and huge numbers such as 1E30 must not overflow on the way to a position.
TEST_F(CexprStrTest, Substrings) {
  // (start, length) as row decimals ("" for to the end: 598)
  struct {
    std::string s;
    bool utf8;
    const char *start, *len;
    int rc;
    std::string want;
  } cases[] = {
      {"abcdef", false, "0", "3", 0, "ab"},   {"abcdef", false, "5", "10", 0, "ef"}, {"abcdef", false, "7", "1", 0, ""},
      {"abcdef", false, "7", nullptr, 0, ""}, {"abcdef", false, "2", nullptr, 0, "bcdef"},
      {"abcdef", false, "1", "-1", EX_BADLEN, ""}, {"abcdef", false, "-5", "3", 0, ""},
      {"abcdef", false, "-1", "4", 0, "ab"},  {"abcdef", false, "1", "0", 0, ""}, {"abcdef", false, "6", "1", 0, "f"},
      {"abcdef", false, "1E30", "2", 0, ""},  {"abcdef", false, "2", "1E30", 0, "bcdef"},
      {"abcdef", false, "2.9", "2", 0, "bc"}, {"abcdef", false, "-1E30", "1E30", 0, ""},
      {"", false, "1", "3", 0, ""},
      {E + "b" + E + "d", true, "2", "2", 0, "b" + E}, {E + "b" + E + "d", true, "1", "1", 0, E},
      {E + "b" + E + "d", true, "3", nullptr, 0, E + "d"}, {E + "b" + E + "d", true, "5", "1", 0, ""},
      {E + "b" + E + "d", false, "2", "2", 0, "\xA9" "b"},
      {"ab\xC3", true, "3", "5", 0, "\xC3"},     // a cut sequence ends at the value's end
      {"a\xF0\x9F", true, "2", "1", 0, "\xF0\x9F"}, {"a\xF0\x9F", true, "3", "1", 0, ""},
      {"\xFF\xFE", true, "1", "1", 0, "\xFF\xFE"},
      {"abcdefghijklmnopqrstuvwxyz", true, "10", "3", 0, "jkl"},
  };
  for (auto& c : cases) {
    // Start and length are stored as column bytes. A missing length becomes an empty operand that
    // the literal flag set below keeps from being read as a number.
    Bytes s(c.s), st(decz(c.start)), ln(c.len ? decz(c.len) : "");
    STRINFO si = rec(c.utf8, s, st, ln);
    if (!c.len) {
      STRINFO p{};
      expr_strinit_bin(&p, 598, c.utf8 ? 175 : 169, nullptr);
      // Operation 598 has no length operand; preparation supplies one that means to the end and
      // marks it as literal.
      si.s3litf = p.s3litf;
      si.length = p.length;
    }
    EXPECT_EQ(estrsub(&si), c.rc) << c.s << " " << c.start;
    if (c.rc == 0) {
      EXPECT_EQ(result(), c.want) << c.s << " " << c.start << " " << (c.len ? c.len : "-");
    }
  }
  // not numbers
  Bytes s("abc"), nul(std::string(1, '\0')), one(decz("1"));
  // The null stands first as the start and then as the length, so each operand's own check is
  // reached.
  STRINFO si = rec(false, s, nul, one);
  EXPECT_EQ(estrsub(&si), EX_BADNUM);
  si = rec(false, s, one, nul);
  EXPECT_EQ(estrsub(&si), EX_BADNUM);
}

// Checks that a start and length worked out in preparation give the same substring as column
// values do. Each may be literal or not, and a start below 1 has to shorten the length even when
// the length becomes known at run time.
TEST_F(CexprStrTest, SubstringPreparation) {
  const std::string zero = dec("0"), three = dec("3"), neg = dec("-1"), five = dec("5"), m2 = dec("-2");
  // These point into the strings above, which must stay alive and unchanged for the whole test.
  const CNUM* Z = reinterpret_cast<const CNUM*>(zero.c_str());
  const CNUM* T = reinterpret_cast<const CNUM*>(three.c_str());
  const CNUM* N = reinterpret_cast<const CNUM*>(neg.c_str());
  const CNUM* F = reinterpret_cast<const CNUM*>(five.c_str());
  const CNUM* M = reinterpret_cast<const CNUM*>(m2.c_str());
  const CNUM nul[1] = {0};
  Bytes s("abcdef"), st(decz("3")), ln(decz("3"));
  struct {
    // Null means the operand comes from a column. Then st or ln, both 3, is used in its place.
    const CNUM *lit2, *lit3;
    int crc;
    std::string want;  // with a column start 3 and a column length 3 where not literal
  } cases[] = {
      {Z, T, 0, "ab"},       // both literal: the shortfall taken from the literal length
      {Z, nullptr, 0, "ab"}, // a literal start 0, a length 3 from a column
      {M, nullptr, 0, ""},   // start -2: shortfall 3
      {nullptr, T, 0, "cde"}, {F, T, 0, "ef"}, {T, nullptr, 0, "cde"},
      {nullptr, N, EX_BADLEN, ""}, {T, N, EX_BADLEN, ""},
      {nul, T, EX_BADNUM, ""}, {T, nul, EX_BADNUM, ""},
  };
  for (auto& c : cases) {
    STRINFO p{};
    expr_strinit_tri(&p, 599, 169, c.lit2, c.lit3, 0, 0, 0);
    EXPECT_EQ(p.crc, c.crc);
    // Preparation has refused the literals, so there is no start or length to run with.
    if (p.crc) continue;
    STRINFO si = rec(false, s, st, ln);
    // These four fields are all that the routine needs from preparation. The column operands stay
    // in si even for literals, so a wrong flag shows up: literal start 5 must give "ef", where the
    // column's 3 would give "cde".
    si.s2litf = p.s2litf, si.s3litf = p.s3litf, si.start = p.start, si.length = p.length;
    ASSERT_EQ(estrsub(&si), 0);
    EXPECT_EQ(result(), c.want);
  }
  // 598: a literal start below 1 is taken as 1, to the end
  STRINFO p{};
  VSVAL lz{Z, 0};
  expr_strinit_bin(&p, 598, 169, &lz);
  EXPECT_EQ(p.crc, 0);
  EXPECT_EQ(p.start, 1);
  EXPECT_EQ(p.length, EXPR_TO_END);
  STRINFO si = rec(false, s);
  si.s2litf = p.s2litf, si.s3litf = p.s3litf, si.start = p.start, si.length = p.length;
  ASSERT_EQ(estrsub(&si), 0);
  EXPECT_EQ(result(), "abcdef");
  VSVAL ln2{nul, 0};
  expr_strinit_bin(&p, 598, 169, &ln2);
  EXPECT_EQ(p.crc, EX_BADNUM);
  expr_strinit_tri(&p, 600, 175, nullptr, nullptr, 4, 0, 2);
  // p still held EX_BADNUM from the call before, so this also shows that preparation resets crc.
  EXPECT_EQ(p.crc, 0);
  // For 600 the three trailing numbers are the pad widths and land in param1 to param3 in order.
  EXPECT_EQ(p.param1, 4u);
  EXPECT_EQ(p.param3, 2u);
  expr_strinit_tri(&p, 601, 169, nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(p.crc, EX_UNSUPPORTED);
  expr_strinit_bin(&p, 592, 169, nullptr);
  // 592 is an operation on two numbers, so the preparation for strings refuses it.
  EXPECT_EQ(p.crc, EX_UNSUPPORTED);
}

// Each value is padded to its own width before the next one follows. Width 0 adds nothing, and a
// width smaller than the value does not cut it. With é and "a" in a width of 4, two blanks are
// added when counting characters and one when counting bytes.
TEST_F(CexprStrTest, Concatenation) {
  struct {
    std::string s1, s2, s3;
    UINT w1, w2, w3;
    bool utf8;
    std::string want;
  } cases[] = {
      {"ab", "cd", "", 4, 0, 0, false, "ab  cd"},
      {"ab", "cd", "ef", 3, 3, 3, false, "ab cd ef "},
      {"abcdef", "x", "", 3, 2, 0, false, "abcdefx "},  // longer than its width: kept whole
      {E + "a", "b", "", 4, 0, 0, true, E + "a  b"},     // widths count characters
      {E + "a", "b", "", 4, 0, 0, false, E + "a b"},
      {"", "", "", 0, 0, 0, false, ""},
      {"", "", "", 1, 2, 3, false, "      "},
  };
  for (auto& c : cases) {
    Bytes a(c.s1), b(c.s2), d(c.s3);
    STRINFO si = rec(c.utf8, a, b, d);
    si.param1 = c.w1, si.param2 = c.w2, si.param3 = c.w3;
    ASSERT_EQ(estrcat(&si), 0) << c.s1;
    EXPECT_EQ(result(), c.want);
  }
}

// Checks what is given up, and in which order, when the padded values exceed the longest result:
// blanks may go, other characters may not. With a first value of M - 5 and one b padded to 100, 4
// of the 99 blanks fit and the length is exactly M.
TEST_F(CexprStrTest, ConcatenationAtTheLimit) {
  const uint64_t M = EXPR_MAX_FLEN;
  struct {
    uint64_t b1, b2, b3;        // lengths of 'a'-values
    // These blanks belong to the value and are not padding. With two b and 10 blanks after M - 5
    // bytes, all 10 are dropped, not just the surplus, giving M - 3.
    uint64_t blank2, blank3;    // trailing blanks of values 2 and 3
    UINT w1, w2, w3;
    int rc;
    uint64_t len;               // length of the result
  } cases[] = {
      // exactly the limit
      {M - 2, 1, 1, 0, 0, 0, 0, 0, 0, M},
      {M - 10, 0, 0, 0, 0, static_cast<UINT>(M), 0, 0, 0, M},
      // step 1: pad 2 cut
      {M - 5, 1, 0, 0, 0, 0, 100, 0, 0, M},
      // step 1: pad 2 gone, trailing blanks of value 2 dropped
      {M - 5, 2, 0, 10, 0, 0, 100, 0, 0, M - 3},
      // step 1 then step 4: pad 3 cut
      {M - 5, 1, 0, 0, 0, 0, 4, 10, 0, M},
      // step 3: all three widths
      {M - 5, 1, 1, 0, 0, 3, 3, 3, EX_BADLEN, 0},
      // step 4: pad 3 cut to fit
      {M - 5, 1, 1, 0, 0, 0, 0, 20, 0, M},
      // step 4: no pad 3 and an empty value 3
      {M, 1, 0, 0, 0, 0, 0, 0, EX_BADLEN, 0},
      // step 5: trailing blanks of value 3 dropped
      {M - 5, 1, 2, 0, 10, 0, 0, 0, 0, M - 2},
      // step 5: still too long
      {M - 2, 1, 5, 0, 0, 0, 0, 0, EX_BADLEN, 0},
      // step 4: pad 3 cut, value 3 still too long, then blanks dropped
      {M - 5, 1, 2, 0, 10, 0, 0, 30, 0, M - 2},
      // widths 1 and 2 both set: no cut in step 1
      {M - 5, 1, 0, 0, 0, 1, 100, 0, EX_BADLEN, 0},
  };
  // Each value uses its own letter, so the checks below can see where one value ends and the next
  // begins.
  for (auto& c : cases) {
    Bytes a(std::string(c.b1, 'a')), b(std::string(c.b2, 'b') + std::string(c.blank2, ' ')),
        d(std::string(c.b3, 'c') + std::string(c.blank3, ' '));
    STRINFO si = rec(false, a, b, d);
    si.param1 = c.w1, si.param2 = c.w2, si.param3 = c.w3;
    const int rc = estrcat(&si);
    EXPECT_EQ(rc, c.rc) << c.b1 << " " << c.w1 << " " << c.w2 << " " << c.w3;
    if (rc == 0) {
      const std::string r = result();
      EXPECT_EQ(r.size(), c.len) << c.b1 << " " << c.w1 << " " << c.w2 << " " << c.w3;
      // The first value has to stay whole whatever was cut behind it.
      EXPECT_EQ(r.compare(0, c.b1, std::string(c.b1, 'a')), 0);
      if (c.b2) {
        // Value 2 starts right after value 1 and its padding. The search is skipped for an empty
        // value 2, where no b exists.
        EXPECT_EQ(r.find('b'), c.b1 + (c.w1 > c.b1 ? c.w1 - c.b1 : 0)) << c.b1;
      }
    }
  }
  // both first widths set and over the limit, nothing to cut: refused
  Bytes a(std::string(M - 5, 'a')), b("bbbbbbbbbb"), d("");
  STRINFO si = rec(false, a, b, d);
  // Both widths are smaller than their values and add no padding. The sum is M + 5 and the values
  // have no trailing blanks.
  si.param1 = 10, si.param2 = 2;
  EXPECT_EQ(estrcat(&si), EX_BADLEN);
}

// Malformed UTF-8 (a sequence cut at the end, lead bytes 0xF8-0xFF, lone
// continuation bytes) through every routine: a cut sequence is one
// character ending at the value's end, and nothing is read past it.
TEST_F(CexprStrTest, MalformedUtf8EveryRoutine) {
  struct {
    std::string s;
    uint64_t chars;
  } cases[] = {{"a\xC3", 2}, {"\xF8", 1}, {"\xFF\xFF", 1}, {"\x80", 1}, {"ab\xE2\x82", 3}, {"\xF0\x9F\x98", 1}};
  for (auto& c : cases) {
    Bytes s(c.s), b("b"), a("a"), none;
    STRINFO si = rec(true, s);
    ASSERT_EQ(echrcnt(&si), 0);
    EXPECT_EQ(num_text(num_), std::to_string(c.chars)) << c.s;
    si.param1 = 1;
    const int rc = estr2str(&si);
    // The fixed length counts bytes even with the UTF-8 flag on, so a single cut character can
    // itself be split. That is why any value of more than one byte returns EX_CUTLOST.
    EXPECT_EQ(result(), c.s.substr(0, 1));
    EXPECT_EQ(rc, c.s.size() > 1 ? EX_CUTLOST : 0);
    si.soptbl = str_ucaseary[0];
    ASSERT_EQ(estrxlate(&si), 0);
    std::string up = c.s;
    // The cast to an unsigned byte matters: where char is signed, bytes from 0x80 up would index
    // before the table.
    for (auto& ch : up) ch = static_cast<char>(str_ucaseary[0][static_cast<uint8_t>(ch)]);
    EXPECT_EQ(result(), up);
    si = rec(true, s, b);
    ASSERT_EQ(estrpos(&si), 0);
    // One of the values contains a b, at position 2; the others must give 0 although the walk
    // meets a cut sequence.
    EXPECT_EQ(num_text(num_), c.s.find('b') == std::string::npos ? "0" : "2");
    si = rec(true, s, a);
    si.s2litf = 1;
    ASSERT_EQ(estrtleft(&si), 0);
    // One leading "a" at most is removed. The bytes of the cut sequence at the end stay, from the
    // left and from both sides.
    EXPECT_EQ(result(), c.s[0] == 'a' ? c.s.substr(1) : c.s);
    ASSERT_EQ(estrtboth(&si), 0);
    EXPECT_EQ(result(), c.s[0] == 'a' ? c.s.substr(1) : c.s);
    // the last character, whole as far as it goes
    Bytes st(decz(std::to_string(c.chars).c_str())), ln(decz("5"));
    // Starts at the last character and asks for five, so the routine has to stop at the end of the
    // value.
    si = rec(true, s, st, ln);
    ASSERT_EQ(estrsub(&si), 0);
    const std::string last = result();
    EXPECT_FALSE(last.empty());
    // Whatever was returned must be the tail of the value, with no byte added or changed.
    EXPECT_EQ(c.s.substr(c.s.size() - last.size()), last);
    si = rec(true, s, none, s);
    si.param1 = 6;
    ASSERT_EQ(estrcat(&si), 0);
    // Padding counts the cut sequence as one character. "a" followed by 0xC3 has 2 characters and
    // gets 4 blanks, and the cut sequence must not absorb the first of them.
    EXPECT_EQ(result(), c.s + std::string(6 - c.chars, ' ') + c.s);
    si = rec(true, s);
    EXPECT_EQ(estr2num(&si), EX_BADNUM);
    EXPECT_EQ(estr2dtz(&si), EX_BADNUM);
    EXPECT_EQ(estr2dtv(&si), EX_BADNUM);
    ASSERT_EQ(estr2code(&si), 0);
  }
}

// Character counts and substrings of random byte strings (well formed and
// not) against a plain walk by lead bytes that stops at the value's end.
TEST_F(CexprStrTest, Utf8WalksAgainstAModel) {
  auto starts = [](const std::string& s) {  // byte offset of each character
    std::vector<size_t> at;
    for (size_t i = 0; i < s.size();) {
      at.push_back(i);
      // The step may go past the end for a cut sequence; the loop then stops and the sequence has
      // been recorded once.
      i += utf8_charlen(static_cast<uint8_t>(s[i]));
    }
    return at;
  };
  // Mixes plain letters with lead and continuation bytes, so random picks produce cut, stray and
  // overlong-looking sequences.
  const char alphabet[] = {'a', 'b', '\xC3', '\xA9', '\x80', '\xE2', '\xF8', '\xFF', '\xDF'};
  // The fixed seed makes a failing round repeatable.
  std::mt19937 g(11);
  for (int round = 0; round < 400; round++) {
    std::string s;
    // At most 40 bytes are asked for. A final é may add one more byte, but there are at most 40
    // characters, so the width of 50 used below exceeds every count.
    const size_t len = g() % 41;
    const bool wellformed = round % 2;
    while (s.size() < len) {
      if (wellformed) {
        s += g() % 3 ? std::string(1, static_cast<char>('a' + g() % 26)) : E;
      } else {
        s += alphabet[g() % sizeof alphabet];
      }
    }
    const std::vector<size_t> at = starts(s);
    Bytes b(s);
    STRINFO si = rec(true, b);
    ASSERT_EQ(echrcnt(&si), 0);
    ASSERT_EQ(num_text(num_), std::to_string(at.size())) << round;
    for (int t = 0; t < 8; t++) {
      // The start runs from 0 to two past the last character, so it also falls before and behind
      // the value.
      const int64_t st = static_cast<int64_t>(g() % (at.size() + 3)), ln = static_cast<int64_t>(g() % 12);
      Bytes sb(decz(std::to_string(st).c_str())), lb(decz(std::to_string(ln).c_str()));
      si = rec(true, b, sb, lb);
      ASSERT_EQ(estrsub(&si), 0);
      // The same shortfall rule as in the routine: start 0 and length 4 become start 1 and length
      // 3.
      const int64_t from = std::max<int64_t>(st, 1), n = std::max<int64_t>(0, ln - (from - st));
      std::string want;
      if (static_cast<size_t>(from) <= at.size()) {
        const size_t lo = at[from - 1];
        // Ends at the next character's offset, or at the value's end when fewer characters remain.
        const size_t hi = static_cast<size_t>(from - 1 + n) < at.size() ? at[from - 1 + n] : s.size();
        want = s.substr(lo, hi - lo);
      }
      ASSERT_EQ(result(), want) << round << " " << st << " " << ln;
    }
    si = rec(true, b, Bytes(), b);
    si.param1 = 50;
    ASSERT_EQ(estrcat(&si), 0);
    ASSERT_EQ(result(), s + std::string(50 - at.size(), ' ') + s);
  }
}
