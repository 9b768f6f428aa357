// Condition 9 against TRE alone: random extended expressions (alternations,
// groups, anchors, brackets, classes, escapes, repetitions) over fabricated
// domains of every collation, each answer as TRE gives it on every value
// (narrowing by a prefix may skip values, never a match).
#pragma once

#include <random>
#include <string>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/str2/sfind.h"
#include "engine/str2/strtab.h"
#include "engine/str2/tests/sregex_model.h"
#include "engine/str2/tests/trie_domain.h"

class RegexDiffTest : public TrieDomainTest {
 protected:
  // A random expression of small size (well inside the limits).
  static std::string random_regex(std::mt19937& g, int depth = 0) {
    static const char* const atoms[] = {"a", "b", "c", "x", "A", "ab", "cd", ".", "[ab]", "[^a]", "[a-c]", "[]a]",
                                        "[[:digit:]]", "[[:upper:]b]", "\\d", "\\w", "\\.", "\\|", "\\(", "9", "\xe9",
                                        // what TRE reads its own way: flags and comments that open no
                                        // group, quoted text, brackets holding "|" and "(", a ")"
                                        // outside any group, hex escapes, groups without a sub-match
                                        "(?i)", "(?#|(x)", "\\Q|(\\E", ")", "[|(]", "[^]|]", "[[:alpha:]|]",
                                        "(?:a|b)", "(?i:c|d)", "\\x61", "\\x{62}", "\\<", "\\b"};
    static const char* const quants[] = {"*", "+", "?", "{0,2}", "{1}", "{2,}", "{0}", "{1,3}"};
    std::string ex;
    const int branches = g() % 4 == 0 ? 2 + int(g() % 3) : 1;
    for (int b = 0; b < branches; b++) {
      if (b) ex += '|';
      if (g() % 5 < 3) ex += '^';
      for (int p = int(g() % 5); p > 0; p--) {
        if (depth < 3 && g() % 6 == 0) ex += "(" + random_regex(g, depth + 1) + ")";
        else ex += atoms[g() % std::size(atoms)];
        if (g() % 4 == 0) ex += quants[g() % std::size(quants)];
      }
      if (g() % 6 == 0) ex += '$';
    }
    return ex;
  }

  // count expressions from seed over one domain per collation.
  void run(uint32_t seed, int count) {
    std::mt19937 g(seed);
    const std::string alpha = "abcdxAB9.|(\xe9";
    const int per = count / int(STR_NCOLL) + 1;
    for (UINT ctn = 0; ctn < STR_NCOLL; ctn++) {
      std::vector<std::string> values = {"ab", "b", "xcd", "zz", "a", "abc", "cd", "a|b", "(ab"};
      for (int i = 0; i < 50; i++) {
        std::string w(g() % 6, 'a');
        for (char& c : w) c = alpha[g() % alpha.size()];
        values.push_back(w);
      }
      make_domain(ctn, ctn % 3 == 1 ? Keying::aes : ctn % 3 == 2 ? Keying::mask : Keying::plain);
      const std::vector<std::string> vals = trie_model::fabricate(vsv_, vxv_, values, ctn % 2 ? 3 : 2, ctn % 2 ? 6 : UINT64_MAX);
      std::vector<BITS> all;
      for (BITS i = 1; i <= vals.size(); i++) all.push_back(i);
      for (int k = 0; k < per && !HasFailure(); k++) {
        const std::string ex = random_regex(g);
        std::vector<bool> hit;
        const bool ok = smodel::regex_match_all(ex, vals, &hit);
        std::vector<ELT> want;
        for (size_t i = 0; ok && i < vals.size(); i++)
          if (hit[i]) want.push_back(ELT(i + 1));
        VID dst = vec_gettemp(conn_);
        cast_int2bit(dst, all.data(), UINT(all.size()), 0);
        const VSVAL c{reinterpret_cast<const uint8_t*>(ex.data()), uint32_t(ex.size())};
        const int st = str_find_cc(dst, vsv_, vxv_, &c, STR_REGEX);
        std::vector<ELT> got;
        const BITS ones = bit_onesXL(dst);
        for (BITS r = 1; r <= ones; r++) got.push_back(ELT(bit_index2(dst, r)));
        vec_freetemp(dst);
        EXPECT_EQ(st, ok ? 0 : STR_REGEX_BAD) << ex << " ctn " << ctn;
        EXPECT_EQ(got, want) << ex << " ctn " << ctn;
      }
      done_domain();
    }
  }
};
