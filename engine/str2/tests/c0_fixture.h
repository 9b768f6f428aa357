// The trie's tests on a string domain (trie_domain.h): single searches, the
// trie's image and the store's snapshot.
#pragma once

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "engine/str2/c0trie.h"
#include "engine/str2/strtab.h"
#include "engine/str2/tests/trie_domain.h"

inline const uint8_t* B(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
inline UINT L(const std::string& s) { return static_cast<UINT>(s.size()); }

class TrieTest : public TrieDomainTest {
 protected:
  void TearDown() override {
    c0_set_limits(0, 0, 0);
    TrieDomainTest::TearDown();
  }
  void make_domain(UINT ctn, Keying k = Keying::plain) {
    TrieDomainTest::make_domain(ctn, k);
    ctn_ = ctn;
  }

  // The batch sorted as callers sort it (empty strings first), inserted or
  // looked up (what 2 or 1); the ids in sorted order with the sorted values.
  struct Result {
    std::vector<std::string> sorted;
    std::vector<int64_t> ids;
    int rc;
  };
  Result insert(const std::vector<std::string>& batch, UINT what) {
    std::vector<UINT> ndx(batch.size());
    std::iota(ndx.begin(), ndx.end(), 0u);
    std::stable_sort(ndx.begin(), ndx.end(), [&](UINT a, UINT b) {
      const std::string &x = batch[a], &y = batch[b];
      if (x.empty() != y.empty()) return x.empty();
      return less(x, y);
    });
    std::vector<VAL> vals(batch.size());
    for (size_t i = 0; i < batch.size(); i++) vals[i] = VAL{batch[i].size(), B(batch[i])};
    Result r;
    r.ids.assign(batch.size(), 12345);
    r.rc = str_insert(r.ids.data(), vsv_, vxv_, vals.data(), ndx.data(), static_cast<UINT>(batch.size()), what);
    for (UINT i : ndx) r.sorted.push_back(batch[i]);
    return r;
  }
  bool less(const std::string& a, const std::string& b) const {
    const UINT r = c0_compare_keys(B(a), L(a), B(b), L(b), ctn_, ctn_, 1);
    return r != 0 && !(r & 1);
  }

  // (found, LID) of one search.
  std::pair<UINT, int64_t> search(const std::string& key) {
    OGEN gen;
    c0_ctx_init(&gen, nullptr, vsv_, vxv_);
    OSRCH s{};
    int64_t lid = -999;
    s.key.valp = reinterpret_cast<const uint8_t*>(key.data());
    s.key.len = static_cast<UINT>(key.size());
    s.key.collation = gen.tctx.collation;
    s.key.key_bit = 1;
    s.key.key_bit_offset = -2;
    s.ELIDs = &lid;
    const UINT f = c0_search(&gen, &s);
    c0_ctx_fini(&gen, nullptr);
    return {f, lid};
  }

  // Writes the trie with the given boundaries per level (from level 2 up)
  // and counters to match.
  void write_levels(const std::vector<MVAL>& d, const std::vector<std::vector<uint64_t>>& sels) {
    trie_model::Levels lv;
    lv.sels.resize(sels.size() + 2);
    lv.ctrs.resize(sels.size() + 2);
    for (size_t i = 0; i < sels.size(); i++) {
      lv.sels[i + 2] = sels[i];
      uint64_t p = 0;
      for (uint64_t b : sels[i]) {
        uint64_t c = 0;
        for (; p < b; p++) c += !(d[p] & 1);
        lv.ctrs[i + 2].push_back(c);
      }
    }
    trie_model::write_trie(vxv_, d, lv);
  }
  // A collation-0 domain of vals whose trie has the given boundaries from
  // level 2 up.
  void make_trie(const std::vector<std::string>& vals, const std::vector<std::vector<uint64_t>>& sels) {
    make_domain(0);
    trie_model::store_values(vsv_, vals);
    write_levels(trie_model::canonical_depths(vals, 0), sels);
  }

  std::vector<MVAL> depths() { return trie_model::read_trie(vxv_).depths; }
  trie_model::Levels levels() { return trie_model::read_trie(vxv_).lv; }
  std::vector<std::string> values() { return trie_model::read_values(vsv_); }

  // The value store's bytes and maps, for before-and-after comparisons.
  std::string snapshot_of_store() {
    VSET v;
    str_get(&v, vsv_, nullptr);
    vuv_ = v.VUV;
    lov_ = v.LOV;
    sdv_ = v.SDV;
    std::string s = snapshot();
    str_free(&v);
    vuv_ = lov_ = sdv_ = nullptr;
    return s;
  }

  UINT ctn_ = 0;
};

// a..h: depths 5 7 14 16 12 16 14 16 10 0 (two dummies, then one entry a
// value): small blocks to merge and levels to repeat; L2 level-2
// boundaries that cut it into blocks of at most two entries.
inline const std::vector<std::string> AH = {"a", "b", "c", "d", "e", "f", "g", "h"};
inline const std::vector<uint64_t> L2 = {1, 2, 3, 5, 7, 9, 10};
