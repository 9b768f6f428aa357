// Evaluation rules without an index: phonic narrowing letters, number-form
// ranges and word variants.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/str2/scheck.h"
#include "engine/tpu/equery.h"
#include "engine/tpu/esearch.h"
#include "engine/tpu/eword.h"

namespace {

// Checks evaluation helpers that need no database: the initials a phonic search must consider,
// number forms compared against a range, and the variants of a word. Inputs travel as VSVAL views
// made by the two vs overloads; a view points at the caller's bytes and owns nothing, so the
// string behind it has to outlive it. The phonic test checks letters_of against the codes of
// str_encode1, while the other two run tables of cases.
VSVAL vs(const char* s) { return VSVAL{reinterpret_cast<const uint8_t*>(s), static_cast<uint32_t>(strlen(s))}; }
VSVAL vs(const std::string& s) { return VSVAL{reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size())}; }

std::string letters_of(const std::string& w) {
  char l[64];
  const VSVAL v = vs(w);
  // The letters come back with a count, so the string is built from n and not from a terminator.
  const uint32_t n = phonic_letters(l, &v);
  return std::string(l, n);
}

TEST(Search, PhonicLettersCoverBothCodes) {
  EXPECT_EQ(letters_of("Baker"), "BP");
  EXPECT_EQ(letters_of(""), "");
  // Any word whose sound codes meet the query word's must be a candidate:
  // its initial is among the letters, also through the alternate codes and
  // for a word beginning with X (coded S).
  const char* words[] = {"Xavier", "Savier", "Zavier", "Jose", "Hose", "Wright", "Right", "Zhang", "Schmidt",
                         "Smith", "Schmit", "Ghislane", "Jankowski", "Yankowski", "Thomas", "Tomas", "Gallegos",
                         "Michael", "Mikael", "Sugar", "Shugar", "Arnoff", "Caesar", "Cesar", "Chianti",
                         "Kianti", "Philip", "Filip", "Thumb", "Knight", "Night", "Xerxes", "Wasserman",
                         "Vasserman", "Edge", "Agee", "Celia", "Tsar", "Czar", "Jacques", "Yates", "Gates"};
  int alt_only = 0;
  for (const char* w : words) {
    // Zeroed so that an unset code reads as empty. eq refuses empty codes; otherwise two words
    // without an alternate would seem to meet.
    char c1[STR_CODE_LEN] = {}, c2[STR_CODE_LEN] = {};
    const VSVAL v = vs(w);
    str_encode1(c1, c2, &v);
    const std::string l = letters_of(w);
    EXPECT_NE(l.find(w[0]), std::string::npos) << w;
    for (const char* w2 : words) {
      char d1[STR_CODE_LEN] = {}, d2[STR_CODE_LEN] = {};
      const VSVAL v2 = vs(w2);
      str_encode1(d1, d2, &v2);
      auto eq = [](const char* a, const char* b) { return *a && !strcmp(a, b); };
      if (!(eq(c1, d1) || eq(c1, d2) || eq(c2, d1) || eq(c2, d2))) continue;
      // Counts pairs that meet through an alternate code while their primary codes start
      // differently; the check after the loops makes sure the table has some.
      alt_only += !eq(c1, d1) && c1[0] != d1[0];
      EXPECT_NE(l.find(w2[0]), std::string::npos) << w << " " << c1 << "/" << c2 << " meets " << w2 << " " << d1 << "/" << d2;
    }
  }
  EXPECT_GT(alt_only, 0);
}

TEST(Search, NumberFormsCompareAsRawBytes) {
  auto form = [](const std::string& w) {
    uint8_t f[40];
    const uint32_t n = number_form(f, '#', reinterpret_cast<const uint8_t*>(w.data()), static_cast<uint32_t>(w.size()));
    return std::string(reinterpret_cast<char*>(f), n);
  };
  // Named strings, because l and h point into them.
  const std::string lo = form("1980"), hi = form("2000");
  const VSVAL l = vs(lo), h = vs(hi);
  struct {
    std::string v;
    bool in;
  } cases[] = {{"1980", true}, {"1999", true}, {"2000", true}, {"1983", true}, {"1979", false},
               {"2001", false}, {"-1990", false}, {"1.99e3", true}};
  for (const auto& c : cases) {
    const std::string f = form(c.v);
    const VSVAL v = vs(f);
    // Both ends count as inside, and swapping the bounds must not change the answer.
    EXPECT_EQ(form_between(&v, &l, &h, '#'), c.in) << c.v;
    EXPECT_EQ(form_between(&v, &h, &l, '#'), c.in) << c.v << " reversed";
  }
  const std::string word = "1990", bare = "#";
  const VSVAL w = vs(word), b = vs(bare);
  // Text without the leading mark is outside any range here, and so is the mark alone, which is
  // what form gives for text that is no number.
  EXPECT_FALSE(form_between(&w, &l, &h, '#'));
  EXPECT_FALSE(form_between(&b, &l, &h, '#'));
  EXPECT_EQ(form("x"), "#");
}

TEST(Search, WordVariants) {
  // nt is the length of what precedes a closing n't: 2 for don't, 4 for mcdon't, 0 for n't itself.
  // mac with nothing after it gets no alternate.
  struct {
    std::string w, alt;
    uint32_t nt;
  } cases[] = {{"not", "n't", 0},        {"NOT", "n't", 0},       {"mcd", "macd", 0},   {"McDonald", "MacDonald", 0},
               {"macdonald", "mcdonald", 0}, {"mac", "", 0},       {"don't", "", 2},     {"n't", "", 0},
               {"cat", "", 0},           {"mcdon't", "macdon't", 4}};
  for (const auto& c : cases) {
    WORD_VARIANTS v;
    word_variants(&v, reinterpret_cast<const uint8_t*>(c.w.data()), static_cast<uint32_t>(c.w.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(v.alt), v.altlen), c.alt) << c.w;
    EXPECT_EQ(v.nt, c.nt) << c.w;
  }
  // The "mac" form of a 100-byte "mc" word is 101 bytes.
  const std::string longmc = "mc" + std::string(98, 'x');
  WORD_VARIANTS v;
  word_variants(&v, reinterpret_cast<const uint8_t*>(longmc.data()), 100);
  EXPECT_EQ(v.altlen, 101u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v.alt), 4), "macx");
}

}  // namespace
