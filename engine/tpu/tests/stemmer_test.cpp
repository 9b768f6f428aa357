// The stemmer's rules on a table of words, its helpers, and safety on
// arbitrary bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/tpu/stemmer.h"

namespace {

std::string stem(const std::string& word) {
  std::string buf = word;
  uint32_t n = stemmer(buf.data(), (uint32_t)buf.size());
  EXPECT_LE(n, word.size()) << word;
  return buf.substr(0, n);
}

TEST(Stemmer, Table) {
  const char* cases[][2] = {
      // step 1
      {"caresses", "caress"}, {"ponies", "poni"}, {"ties", "ti"}, {"cats", "cat"}, {"caress", "caress"},
      {"agreed", "agre"}, {"feed", "feed"}, {"plastered", "plaster"}, {"motoring", "motor"}, {"sing", "sing"},
      {"hopping", "hop"}, {"tanned", "tan"}, {"falling", "fall"}, {"hissing", "hiss"}, {"fizzed", "fizz"},
      {"filing", "file"}, {"failing", "fail"}, {"conflated", "conflat"}, {"troubled", "troubl"},
      {"sized", "size"}, {"happy", "happi"}, {"sky", "sky"},
      // departures of step 1b: the stem keeps at least two bytes
      {"aed", "aed"}, {"aing", "aing"}, {"ied", "ied"}, {"abed", "ab"},
      // step 2 and 3
      {"relational", "relat"}, {"digitizer", "digit"}, {"hopefulness", "hope"}, {"conditional", "condition"},
      {"relattional", "relat"}, {"stization", "stizat"}, {"strization", "strization"},
      {"carefully", "care"}, {"kindnessli", "kindnes"}, {"simply", "simpl"}, {"apply", "appl"},
      {"quickly", "quickli"}, {"activly", "activ"},
      // step 4: "ion" is tested at the carried position
      {"adoption", "adoption"}, {"adoptions", "adopt"}, {"conditions", "condit"},
      // step 5
      {"caresse", "cares"}, {"controll", "control"}, {"bizarr", "bizar"}, {"distaff", "distaf"},
      {"mattress", "mattress"}, {"stuff", "stuff"}, {"rate", "rate"}, {"cease", "ceas"},
      // case: replacements are lower case, other letters keep theirs
      {"CARESSES", "CARESS"}, {"RELATIONAL", "RELat"}, {"Happy", "Happi"},
      // short words
      {"a", "a"}, {"is", "is"}, {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(stem(c[0]), c[1]) << c[0];
}

TEST(Stemmer, Helpers) {
  const char* w = "toy";
  EXPECT_EQ(stem_cons(w, 0), 1);
  EXPECT_EQ(stem_cons(w, 1), 0);
  EXPECT_EQ(stem_cons(w, 2), 1);  // y after a vowel
  const char* s = "syzygy";
  EXPECT_EQ(stem_cons(s, 1), 0);  // y after a consonant
  EXPECT_EQ(stem_cons("yes", 0), 1);
  EXPECT_EQ(stem_cons("yyy", 1), 0);
  EXPECT_EQ(stem_cons("yyy", 2), 1);
  struct {
    const char* word;
    int m;
  } meas[] = {{"tr", 0}, {"ee", 0}, {"tree", 0}, {"y", 0}, {"by", 0}, {"trouble", 1}, {"oats", 1},
              {"trees", 1}, {"ivy", 1}, {"troubles", 2}, {"private", 2}, {"oaten", 2}, {"orrery", 2}};
  for (auto& c : meas) EXPECT_EQ(stem_meas(c.word, (int)std::string(c.word).size()), c.m) << c.word;
  EXPECT_EQ(stem_cvc("hop", 2), 1);
  EXPECT_EQ(stem_cvc("how", 2), 0);
  EXPECT_EQ(stem_cvc("box", 2), 0);
  EXPECT_EQ(stem_cvc("hoop", 3), 0);
  EXPECT_EQ(stem_cvc("ab", 1), 0);
}

TEST(Stemmer, ArbitraryBytes) {
  std::mt19937 g(5);
  const std::string alphabet = "aeiouyYsSdgnltzbmp'\x80\xff" "0";
  for (int i = 0; i < 20000; i++) {
    size_t n = g() % 14;
    std::string w;
    for (size_t j = 0; j < n; j++) w += alphabet[g() % alphabet.size()];
    std::string once = stem(w);
    EXPECT_LE(once.size(), w.size());
  }
  // a long run of y is classified without deep recursion
  std::string ys(1 << 20, 'y');
  EXPECT_EQ(stem(ys).size(), ys.size());
}

}  // namespace
