// String domains for the trie's tests: a value set and an index at elements
// 1 and 2 of a holder at the column root's place, made by str_create in any
// collation and key mode, an AES-keyed one with its expanded key in the
// value set's key slot for the whole test.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "engine/str2/c0check.h"
#include "engine/str2/sops.h"
#include "engine/str2/tests/trie_model.h"
#include "engine/str2/tests/vs_fixture.h"

class TrieDomainTest : public VsTest {
 protected:
  void make_domain(UINT ctn, Keying k = Keying::plain) {
    keying_ = k;
    unit_ = true;
    holder_ = vec_get1(root(), 2);
    c_create(holder_, 2);
    vsv_ = vec_get(holder_, 1);
    vxv_ = vec_get(holder_, 2);
    str_create(vsv_, vxv_, ctn, k == Keying::mask ? TEST_MASK : 0);
    if (k == Keying::aes) {
      str_encrypt(vsv_);
      expand_key(TEST_KEY);
      vsv_->vvalue = reinterpret_cast<UBINT>(expkey_);
    }
  }
  void done_domain() {
    vsv_->vvalue = 0;
    vec_release(vxv_);
    vec_release(vsv_);
    holder_->inuse--;
  }
  std::vector<std::string> fabricate(const std::vector<std::string>& vals, unsigned max = 2,
                                     uint64_t blockmax = UINT64_MAX) {
    return trie_model::fabricate(vsv_, vxv_, vals, max, blockmax);
  }
  // c0_check of the domain: its answer, and every line it printed in *out.
  UINT check(std::string* out) {
    testing::internal::CaptureStdout();
    const UINT rc = c0_check(vsv_, vxv_);
    *out = testing::internal::GetCapturedStdout();
    return rc;
  }

  VID holder_ = nullptr, vxv_ = nullptr;
};

// n distinct-ish random strings of lo to hi bytes over an alphabet of the
// given bytes (small alphabets make long shared prefixes).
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
