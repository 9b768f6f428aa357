/*
 * Checks the text helpers: LIKE matching, character comparison, initial capitals, padding, catalog
 * type names and path endings. Matching and comparison depend on the request's current database,
 * whose sort sequence and table the fixture sets up in the global descriptor array. Fixed cases
 * pin the rules, and a simple recursive model then judges the real matcher on random strings and
 * patterns. The padding code is likewise compared with a fill written byte by byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/exec/expr/expfunc.h"

namespace {

// The current database of the request: slot 0 of x_dbdesc, its sort sequence
// and table set by each test and reset afterwards.
class Texts : public ::testing::Test {
 protected:
  void SetUp() override {
    standinTables();
    env_.curdb = -1;
  }
  void TearDown() override { x_dbdesc[0].iSortSequence = 0, memset(x_dbdesc[0].abSortArray, 0, 256); }
  void use_database(int64_t sequence) {
    env_.curdb = 0;
    x_dbdesc[0].iSortSequence = sequence;
    // The table starts as the identity, so that a test can change a single entry and see the
    // effect of that entry alone.
    for (int i = 0; i < 256; i++) x_dbdesc[0].abSortArray[i] = static_cast<uint8_t>(i);
  }
  // Takes the string first, as LIKE is written, while xmatch takes the pattern first and returns 0
  // for a match.
  bool like(const std::string& s, const std::string& p, char escape = 0, bool ebcdic = false) {
    return xmatch(&env_, p.c_str(), s.c_str(), static_cast<unsigned char>(escape), ebcdic) == 0;
  }
  envblock env_{};
};

// The matcher as a recursion that tries the rest of the pattern after a '%'
// from every position of the string.
bool like_model(envblock* env, const unsigned char* p, const unsigned char* s, unsigned char esc, bool ebc,
                int64_t flag) {
  // EBCDIC mode has its own blank, 0x40, and additional wildcards, 0x6D for '_' and 0x6C for '%';
  // the ASCII wildcards stay in force. The byte 0x0E is skipped on both sides in either mode.
  const unsigned char blank = ebc ? 0x40 : ' ';
  for (;;) {
    while (*p == 0x0E) p++;
    while (*s == 0x0E) s++;
    unsigned char c = *p;
    bool literal = false;
    // The character after the escape loses its special meaning. An escape that ends the pattern
    // leaves c at 0 and so counts as the end, which is why "ab" matches "ab!" with escape '!'.
    if (esc && c == esc) {
      p++;
      c = *p;
      literal = true;
    }
    // Once the pattern is used up, the rest of the string may hold nothing but blanks: "ab  "
    // matches "ab", and "ab x" does not.
    if (c == 0) {
      if (*s == 0) return true;
      if (*s != blank) return false;
      while (*s == blank || *s == 0x0E) s++;
      return *s == 0;
    }
    if (!literal && (c == '_' || (ebc && c == 0x6D))) {
      if (*s == 0) return false;
      p++, s++;
      continue;
    }
    if (!literal && (c == '%' || (ebc && c == 0x6C))) {
      while (p[1] == c) p++;
      p++;
      if (*p == 0) return true;
      // The closing NUL is tried as a start too, before the loop gives up, so that a rest of
      // blanks can match an empty remainder, as in "a" LIKE "%  ".
      for (const unsigned char* t = s;; t++) {
        if (like_model(env, p, t, esc, ebc, flag)) return true;
        if (*t == 0) return false;
      }
    }
    if (*s) {
      // One character is compared by the same function the sort sequence acts on, so the model
      // follows the database's table as well.
      if (xchncmp(env, reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(s), 1, flag) != 0)
        return false;
      p++, s++;
      continue;
    }
    // The string ended first, so the remaining pattern must be blanks only: "ab" matches "ab  "
    // but not "a_c".
    if (c != blank) return false;
    while (*p == blank || *p == 0x0E) p++;
    return *p == 0;
  }
}

// "abcbc" LIKE "%bc" needs a second attempt: the first "bc" leaves text over, and the match is
// found at the later one. The cases run without a database and with sequence 1 over the identity
// table, and both must agree.
TEST_F(Texts, LikeCases) {
  struct Case {
    const char* s;
    const char* p;
    char escape;
    bool match;
  } cases[] = {
      {"abc", "a_c", 0, true},      {"abc", "%c", 0, true},       {"abc", "a%", 0, true},
      {"abc", "%", 0, true},        {"", "%", 0, true},           {"abc", "a_", 0, false},
      {"ab", "a_c", 0, false},      {"a%c", "a!%c", '!', true},   {"abc", "a!%c", '!', false},
      {"a_c", "a!_c", '!', true},   {"abc", "a!_c", '!', false},  {"a!c", "a!!c", '!', true},
      {"ab  ", "ab", 0, true},      {"ab", "ab  ", 0, true},      {"ab x", "ab", 0, false},
      {"abc", "%%%", 0, true},      {"abc", "a%%%c", 0, true},    {"ac", "a%%%c", 0, true},
      {"abc", "a%%%b", 0, false},   {"", "", 0, true},            {"  ", "", 0, true},
      {"", "_", 0, false},          {"abcbc", "%bc", 0, true},    {"abcbd", "%bc", 0, false},
      {"xaxbxc", "%a%b%c", 0, true}, {"xaxcxb", "%a%b%c", 0, false}, {"a", "%  ", 0, true},
      {"\x0E" "ab", "a\x0E" "b", 0, true}, {"ab\x0E", "ab", 0, true}, {"ab \x0E ", "ab", 0, true},
      {"ab", "ab \x0E", 0, true},   {"Abc", "abc", 0, false},     {"ab", "ab!", '!', true},
      {"ablm", "ab\x6C", 0, false},  // EBCDIC codes mean nothing outside EBCDIC mode
  };
  for (int curdb : {-1, 0}) {
    if (curdb == 0) use_database(1);
    for (const Case& c : cases)
      EXPECT_EQ(like(c.s, c.p, c.escape), c.match) << "'" << c.s << "' LIKE '" << c.p << "' db " << curdb;
  }
}

// The flag alone or the sequence alone leaves the matcher in plain mode, where 0x6C and 0x6D are
// ordinary letters and the blank is the ASCII one. So "ab  " matches "ab" in plain mode and fails
// in EBCDIC mode.
TEST_F(Texts, EbcdicModeNeedsTheFlagAndSortSequenceTwo) {
  struct Case {
    const char* s;
    const char* p;
    bool ebcdicMatch, plainMatch;
  } cases[] = {
      {"abc", "a\x6D" "c", true, false},   {"abc", "\x6C", true, false},        {"abc", "a\x6C", true, false},
      {"ab\x40\x40", "ab", true, false},   {"ab", "ab\x40", true, false},       {"ab  ", "ab", false, true},
      {"abc", "a_c", true, true},          {"abc", "%c", true, true},          {"a\x6D" "c", "a!\x6D" "c", true, true},
  };
  for (const Case& c : cases) {
    const char escape = strchr(c.p, '!') ? '!' : 0;
    use_database(2);
    EXPECT_EQ(like(c.s, c.p, escape, true), c.ebcdicMatch) << c.s << " / " << c.p;
    EXPECT_EQ(like(c.s, c.p, escape, false), c.plainMatch) << c.s << " / " << c.p;
    use_database(0);
    EXPECT_EQ(like(c.s, c.p, escape, true), c.plainMatch) << c.s << " / " << c.p;
  }
  // A sort sequence 2 without the flag compares through the database's table.
  use_database(2);
  x_dbdesc[0].abSortArray['B'] = 'b';
  EXPECT_TRUE(like("aBc", "abc"));
  EXPECT_FALSE(like("aBc", "abc", 0, true));  // EBCDIC mode: plain bytes
}

// Sequence 0 ignores the table, while sequence 3 compares the table's values, so mapping 'A' to
// 'a' makes the two equal. With the current database back at -1 the entry is still in slot 0 but
// has no effect.
TEST_F(Texts, CharacterComparisonBySortSequence) {
  use_database(0);
  EXPECT_NE(xchncmp(&env_, "A", "a", 1, 0), 0);  // sequence 0 orders plain bytes
  EXPECT_LT(xchncmp(&env_, "a", "b", 1, 0), 0);
  EXPECT_EQ(xchncmp(&env_, "abX", "abY", 2, 0), 0);
  use_database(3);
  x_dbdesc[0].abSortArray['A'] = 'a';
  EXPECT_EQ(xchncmp(&env_, "A", "a", 1, 0), 0);
  EXPECT_TRUE(like("ABC", "a%"));
  EXPECT_GT(xchncmp(&env_, "b", "A", 1, 0), 0);
  env_.curdb = -1;
  EXPECT_NE(xchncmp(&env_, "A", "a", 1, 0), 0);
  EXPECT_FALSE(like("ABC", "a%"));
}

TEST_F(Texts, LikeAgreesWithTheRecursiveDefinition) {
  // The fixed seed repeats the same words on each run, so a failing pair can be found again.
  std::mt19937 rng(191);
  const std::string plain = "ab _%\x0E!";
  const std::string ebcdic = plain + "\x40\x6C\x6D";
  auto word = [&](const std::string& alphabet, int maxLength) {
    std::string w(rng() % (maxLength + 1), ' ');
    for (char& c : w) c = alphabet[rng() % alphabet.size()];
    return w;
  };
  for (int64_t sequence : {0, 2}) {
    use_database(sequence);
    for (int flag : {0, 1}) {
      const bool ebc = sequence == 2 && flag;
      // Under sequence 2 the EBCDIC codes are used with the flag off as well, to check that they
      // are then taken as ordinary characters.
      const std::string& alphabet = sequence == 2 ? ebcdic : plain;
      int matches = 0;
      for (int i = 0; i < 20000; i++) {
        const std::string p = word(alphabet, 7), s = word(alphabet, 7);
        const unsigned char escape = i % 2 ? '!' : 0;
        const bool want = like_model(&env_, reinterpret_cast<const unsigned char*>(p.c_str()),
                                     reinterpret_cast<const unsigned char*>(s.c_str()), escape, ebc, flag);
        matches += want;
        ASSERT_EQ(xmatch(&env_, p.c_str(), s.c_str(), escape, flag) == 0, want)
            << "'" << s << "' LIKE '" << p << "' escape " << int{escape} << " sequence " << sequence << " flag "
            << flag;
      }
      EXPECT_GT(matches, 1000);  // both answers are well represented
    }
  }
}

// A matcher that retried every position for each '%' would need a number of steps growing with a
// power of the length, far too many for 4000 characters. No time is measured; such a matcher would
// show as a test that does not finish.
TEST_F(Texts, ManyPercentsOverALongStringFailQuickly) {
  const std::string s(4000, 'a');
  EXPECT_FALSE(like(s, "%a%a%a%a%a%a%b"));
  EXPECT_TRUE(like(s + "b", "%a%a%a%a%a%a%b"));
  EXPECT_FALSE(like(s, std::string(2000, '%') + "b"));
  std::string many;
  // 3000 pairs use up 3000 of the 4000 letters, so the match succeeds, and an added "%b" finds no
  // 'b'.
  for (int i = 0; i < 3000; i++) many += "%a";
  EXPECT_TRUE(like(s, many));  // no recursion: deep patterns are fine
  EXPECT_FALSE(like(s, many + "%b"));
}

// A letter is raised at the start and after a blank, a digit or the byte 0xE9, but not after an
// apostrophe, hyphen or point. Letters inside a word are lowered, and 0xE9 itself is left as it
// is.
TEST_F(Texts, InitialCapitals) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"hELLO wORLD", "Hello World"}, {"1abc", "1Abc"}, {"o'neil", "O'neil"}, {"", ""},
      {"  two  blanks", "  Two  Blanks"}, {"a-b c.d", "A-b C.d"}, {"\xE9t\xE9", "\xE9T\xE9"},
  };
  for (const Case& c : cases) {
    char out[64];
    memset(out, 0x7F, sizeof out);
    XengInitCap(c.in, out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
}

// Operator 1210 pads on the left and 1211 on the right. The pattern starts afresh at the beginning
// of the fill, so "abc" to 6 with "xy" gives "xyxabc" and "abcxyx". A length below the input cuts
// it, and an empty pattern adds nothing.
TEST_F(Texts, PaddingToALength) {
  struct Case {
    const char* in;
    int64_t n;
    const char* pad;
    const char* lpad;
    const char* rpad;
  } cases[] = {
      {"abc", 6, "xy", "xyxabc", "abcxyx"}, {"abc", 3, "xy", "abc", "abc"}, {"abc", 2, "xy", "ab", "ab"},
      {"abc", 4, "xyz", "xabc", "abcx"},    {"", 3, "-", "---", "---"},     {"abc", 5, "", "abc", "abc"},
      // The pattern over several of its own lengths, cut inside it.
      {"ab", 13, "xyz", "xyzxyzxyzxyab", "abxyzxyzxyzxy"},
      {"a", 30, "12", "12121212121212121212121212121a", "a12121212121212121212121212121"},
      {"q", 7, "abcdefgh", "abcdefq", "qabcdef"},
  };
  for (const Case& c : cases) {
    for (int64_t op : {1210, 1211}) {
      char out[32];
      memset(out, 0x7F, sizeof out);
      char* end = XengPadString(out, c.in, c.n, c.pad, op);
      const char* want = op == 1210 ? c.lpad : c.rpad;
      EXPECT_STREQ(out, want) << c.in << " " << c.n << " " << op;
      // The returned pointer stands on the closing NUL, so a caller can go on writing from there.
      EXPECT_EQ(end, out + strlen(want));
      EXPECT_EQ(static_cast<unsigned char>(out[c.n + 1]), 0x7F);  // nothing written past n and the NUL
    }
  }
}

// Every pattern length from 1 to 10 over fills from 0 to 79 (the pattern
// stored a word at a time, its tails of 0 to 7 bytes, a byte at a time and
// in doubling runs), against the pattern written byte by byte.
TEST_F(Texts, PaddingEveryPatternAndFill) {
  const std::string pattern = "0123456789", input = "ABCDEFGHIJ";
  for (int64_t np = 1; np <= 10; ++np) {
    for (int64_t n = 1; n <= 80; ++n) {
      for (int64_t ni : {int64_t{0}, int64_t{1}, int64_t{9}, n - 1, n, n + 1}) {
        if (ni < 0 || ni > 10) continue;
        // With a pattern length of 3, n = 5 and ni = 1 the fill is 4: "0120A" on the left and
        // "A0120" on the right. With ni = n + 1 there is no fill and the input loses its last
        // character.
        const int64_t fill = ni < n ? n - ni : 0;
        std::string pad;
        for (int64_t i = 0; i < fill; ++i) pad += pattern[static_cast<size_t>(i % np)];
        const std::string in = input.substr(0, static_cast<size_t>(ni < n ? ni : n));
        for (int64_t op : {1210, 1211}) {
          char out[96];
          memset(out, 0x7F, sizeof out);
          const char* end = XengPadText(out, input.data(), ni, n, pattern.data(), np, op);
          const std::string want = op == 1210 ? pad + in : in + pad;
          EXPECT_EQ(std::string(static_cast<const char*>(out), end), want) << np << " " << n << " " << ni << " " << op;
          EXPECT_EQ(*end, 0);
          EXPECT_EQ(static_cast<unsigned char>(out[n + 1]), 0x7F);
        }
      }
    }
  }
}

TEST_F(Texts, CatalogNamesAndPaths) {
  struct Type {
    int64_t type;
    const char* name;
  } types[] = {
      {1, "SMALLINT"}, {2, "INTEGER"}, {3, "FLOAT"},     {4, "DATE"},  {6, "CHAR"},      {7, "TIME"},
      {8, "DECIMAL"},  {9, "VARCHAR"}, {11, "TIMESTAMP"}, {15, "REAL"}, {21, "UNSIGNED"}, {23, "BLOB"},
      {0, ""},         {5, ""},        {22, ""},          {24, ""},     {1000, ""},       {-1, "CHAR"},
  };
  for (const Type& t : types) EXPECT_STREQ(xgttype(t.type), t.name) << t.type;
  int named = 0;
  // Counting the names shows that no number from 0 to 23 has one besides those listed; -1, which
  // also gives CHAR, lies outside this range.
  for (int64_t t = 0; t < 24; t++) named += *xgttype(t) != 0;
  EXPECT_EQ(named, 12);
  int users = 0;
  for (int64_t t = -1; t < 30; t++) users += isuserch(t);
  EXPECT_EQ(users, 7);
  // These seven numbers account for the whole count of the range above, so no other number from -1
  // to 29 is taken as a character type.
  EXPECT_EQ(isuserch(6) + isuserch(9) + isuserch(10) + isuserch(16) + isuserch(17) + isuserch(18) + isuserch(22), 7);

  struct Path {
    const char* in;
    const char* out;
  } paths[] = {{"/a", "/a/"}, {"/a/", "/a/"}, {"", ""}, {"/", "/"}, {"db", "db/"}};
  // The separator is added in place and not doubled, so the buffer needs room for one more
  // character. An empty path stays empty and does not turn into the root.
  for (const Path& p : paths) {
    char buf[16] = {};
    strcpy(buf, p.in);
    EXPECT_EQ(addelim(buf), 0);
    EXPECT_STREQ(buf, p.out) << p.in;
  }
}

}  // namespace
