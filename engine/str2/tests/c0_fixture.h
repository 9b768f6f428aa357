// String domains for the trie's tests: a domain on the vector manager's
// database fixture, tries laid down by hand (values, depths, selectors and
// counters of each level), and readers of the whole trie state.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/str2/c0trie.h"
#include "engine/str2/sops.h"
#include "engine/str2/strtab.h"
#include "engine/str2/tests/vs_fixture.h"

// One level of a trie: boundary positions (sels) and counters (ctrs).
struct TrieLevel {
  std::vector<uint64_t> sels;
  std::vector<uint64_t> ctrs;
};

class TrieTest : public VsTest {
 protected:
  void TearDown() override {
    c0_set_limits(0, 0, 0);
    VsTest::TearDown();
  }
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
      const std::string key = hex2bytes("000102030405060708090a0b0c0d0e0f");
      vs_expkey(expkey_, reinterpret_cast<const uint8_t*>(key.data()));
    }
    arm_key();
    ctn_ = ctn;
  }
  // The value set's key slot carries the expanded key while the store is open.
  void arm_key() { vsv_->vvalue = keying_ == Keying::aes ? reinterpret_cast<UBINT>(expkey_) : 0; }

  // Lays down a trie by hand: the values in LID order (the first may be the
  // empty string), the depth sequence and levels 2 and up.
  void fabricate(const std::vector<std::string>& values, const std::vector<uint64_t>& depths,
                 const std::vector<TrieLevel>& levels) {
    VSET v;
    str_get(&v, vsv_, vxv_);
    arm_key();
    vs_open(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg);
    for (size_t i = 0; i < values.size(); i++)
      vs_put(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg, i + 1, reinterpret_cast<const uint8_t*>(values[i].data()),
             static_cast<UINT>(values[i].size()));
    vs_close(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg);
    map_create(v.depths, depths.size(), 1);
    for (size_t i = 0; i < depths.size(); i++) map_put(v.depths, i + 1, depths[i]);
    const ELT max = levels.size() + 1;
    c_create(v.SELparent, max);
    c_create(v.CTRparent, max);
    for (ELT L = 2; L <= max; L++) {
      const TrieLevel& lv = levels[L - 2];
      VID sel = vec_get(v.SELparent, L);
      cast_int2bit(sel, lv.sels.data(), static_cast<UINT>(lv.sels.size()), 0);
      vec_release(sel);
      VID ctr = vec_get(v.CTRparent, L);
      map_create(ctr, lv.ctrs.size(), 1);
      for (size_t i = 0; i < lv.ctrs.size(); i++) map_put(ctr, i + 1, lv.ctrs[i]);
      vec_release(ctr);
    }
    str_free(&v);
  }
  // A two-level trie: one block over the whole sequence.
  void fabricate2(const std::vector<std::string>& values, const std::vector<uint64_t>& depths) {
    uint64_t reals = 0;
    for (uint64_t e : depths) reals += !(e & 1);
    if (depths.size() == 1 && depths[0] == 1) reals = 0;
    fabricate(values, depths, {TrieLevel{{depths.size()}, {reals}}});
  }

  // (found, LID) of one search.
  std::pair<UINT, int64_t> search(const std::string& key) {
    OGEN gen;
    arm_key();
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

  // The whole trie: depths, and each level's selector positions and counters.
  std::vector<MVAL> depths() {
    VSET v;
    str_get(&v, nullptr, vxv_);
    auto d = entries(v.depths);
    str_free(&v);
    return d;
  }
  std::vector<TrieLevel> levels() {
    VSET v;
    str_get(&v, nullptr, vxv_);
    std::vector<TrieLevel> out;
    for (ELT L = 2, max = c_length(v.SELparent); L <= max; L++) {
      TrieLevel lv;
      VID sel = vec_get(v.SELparent, L);
      for (BITS k = 1, n = bit_ones(sel); k <= n; k++) lv.sels.push_back(bit_index2(sel, k));
      vec_release(sel);
      VID ctr = vec_get(v.CTRparent, L);
      for (MVAL c : entries(ctr)) lv.ctrs.push_back(c);
      vec_release(ctr);
      out.push_back(lv);
    }
    str_free(&v);
    return out;
  }
  // Every stored value in LID order.
  std::vector<std::string> values() {
    VSET v;
    str_get(&v, vsv_, nullptr);
    arm_key();
    std::vector<std::string> out;
    const ELT n = vs_open(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg);
    for (ELT l = 1; l <= n; l++) {
      VSVAL x = vs_next(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg, l);
      out.emplace_back(reinterpret_cast<const char*>(x.ptr), x.len);
    }
    vs_close(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg);
    str_free(&v);
    return out;
  }

  void done_domain() {
    vsv_->vvalue = 0;
    vec_release(vxv_);
    vec_release(vsv_);
    holder_->inuse--;
  }

  VID holder_ = nullptr, vxv_ = nullptr;
  UINT ctn_ = 0;
};

// The depth sequence of a sorted set of distinct non-empty keys, straight
// from its closed form: key i contributes its 1-bits strictly between the
// bits of difference to its neighbours (as dummies, when the right one is
// deeper) and then its real entry.
inline std::vector<uint64_t> closed_form_depths(const std::vector<std::string>& keys, UINT ctn) {
  if (keys.empty()) return {1};
  const uint8_t* ct = ctn ? str_ctary[ctn] : nullptr;
  auto bit = [&](const std::string& k, uint64_t p) {
    const uint64_t i = (p - 1) / 8;
    if (i >= k.size()) return 0;
    const uint8_t b = ct ? ct[static_cast<uint8_t>(k[i])] : static_cast<uint8_t>(k[i]);
    return (b >> (7 - (p - 1) % 8)) & 1;
  };
  auto bd = [&](const std::string& a, const std::string& b) {
    return c0_compare_keys(reinterpret_cast<const uint8_t*>(a.data()), static_cast<UINT>(a.size()),
                           reinterpret_cast<const uint8_t*>(b.data()), static_cast<UINT>(b.size()), ctn, ctn, 0);
  };
  std::vector<uint64_t> out;
  uint64_t prev = 0;
  for (size_t i = 0; i < keys.size(); i++) {
    const uint64_t next = i + 1 < keys.size() ? bd(keys[i], keys[i + 1]) : 0;
    for (uint64_t p = prev + 1; p < next; p++)
      if (bit(keys[i], p)) out.push_back(2 * p + 1);
    out.push_back(2 * next);
    prev = next;
  }
  return out;
}
