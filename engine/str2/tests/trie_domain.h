// The trie's domain fixture with the model's fabricator: whole domains made
// from a key set at any level count, and random key sets.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "engine/str2/tests/c0_fixture.h"
#include "engine/str2/tests/trie_model.h"

class TrieDomainTest : public TrieTest {
 protected:
  // The values in LID order after the model laid the domain down.
  std::vector<std::string> fabricate(const std::vector<std::string>& vals, unsigned max = 2,
                                     uint64_t blockmax = UINT64_MAX) {
    return trie_model::fabricate(vsv_, vxv_, vals, max, blockmax);
  }
};

// n random strings of lo to hi bytes over the given bytes (small alphabets
// make long shared prefixes and repeats).
inline std::vector<std::string> random_strings(std::mt19937& rng, size_t n, size_t lo, size_t hi,
                                               const std::string& alphabet) {
  std::vector<std::string> out;
  std::uniform_int_distribution<size_t> len(lo, hi), ch(0, alphabet.size() - 1);
  for (size_t i = 0; i < n; i++) {
    std::string s(len(rng), '\0');
    for (char& c : s) c = alphabet[ch(rng)];
    out.push_back(s);
  }
  return out;
}
