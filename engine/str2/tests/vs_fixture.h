// Value stores on the vector manager's database fixture: a store under a
// compound holder at the column root's place (the holder is the value set,
// whose key slot carries the expanded AES key while the store is open).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cmp/cmp.h"
#include "engine/mm/mmblock.h"
#include "engine/str2/sblob.h"
#include "engine/vm/tests/vm_fixture.h"

enum class Keying { plain, mask, aes };
inline constexpr UINT TEST_MASK = 0xA1B2C3D4;

inline std::string hex2bytes(const char* h) {
  std::string s;
  for (size_t i = 0; h[i] && h[i + 1]; i += 2) s.push_back(static_cast<char>(std::stoi(std::string(h + i, 2), nullptr, 16)));
  return s;
}

class VsTest : public VmTest {
 protected:
  static constexpr const char* TEST_KEY = "000102030405060708090a0b0c0d0e0f";
  // expkey_ becomes the expansion of the AES key written in hex.
  void expand_key(const char* keyhex) {
    const std::string key = hex2bytes(keyhex);
    vs_expkey(expkey_, reinterpret_cast<const uint8_t*>(key.data()));
  }
  void make(Keying k, bool unit, const char* keyhex = TEST_KEY) {
    keying_ = k;
    unit_ = unit;
    vsv_ = vec_get1(root(), 2);
    c_create(vsv_, 3);
    vuv_ = vec_get(vsv_, 1);
    sdv_ = vec_get(vsv_, 2);
    lov_ = vec_get(vsv_, 3);
    vs_create(unit ? vuv_ : nullptr, lov_, sdv_, k == Keying::mask ? TEST_MASK : 0);
    if (k == Keying::aes) {
      byte_encrypt(sdv_);
      expand_key(keyhex);
    }
  }
  void done() {
    vec_release(lov_);
    vec_release(sdv_);
    vec_release(vuv_);
    vsv_->vvalue = 0;
    vsv_->inuse--;
  }
  CTXREG* cu() { return unit_ ? vuv_->ctxreg : nullptr; }
  ELT open() {
    vsv_->vvalue = keying_ == Keying::aes ? reinterpret_cast<UBINT>(expkey_) : 0;
    return vs_open(cu(), lov_->ctxreg, sdv_->ctxreg);
  }
  void close() {
    vs_close(cu(), lov_->ctxreg, sdv_->ctxreg);
    vsv_->vvalue = 0;
  }
  int put(ELT lid, const std::string& v) {
    return vs_put(cu(), lov_->ctxreg, sdv_->ctxreg, lid, reinterpret_cast<const uint8_t*>(v.data()),
                  static_cast<UINT>(v.size()));
  }
  std::string get(ELT lid) {
    VSVAL v = vs_next(cu(), lov_->ctxreg, sdv_->ctxreg, lid);
    return std::string(reinterpret_cast<const char*>(v.ptr), v.len);
  }
  // What a value reads back as: AES keying drops trailing zero bytes.
  std::string expected(const std::string& v) const {
    if (keying_ != Keying::aes) return v;
    size_t n = v.size();
    while (n && v[n - 1] == 0) n--;
    return v.substr(0, n);
  }
  static UINT stored_len(Keying k, size_t n) { return static_cast<UINT>(k == Keying::aes ? (n + 15) / 16 * 16 : n); }
  // A map's entries.
  static std::vector<MVAL> entries(CVID map) { return map_values(map); }
  // Every segment's header and data bytes.
  std::vector<std::string> segments() {
    std::vector<std::string> out;
    for (VID s = con_get_first_seg(sdv_); s; s = con_it_next_seg(s)) {
      const char* b = reinterpret_cast<const char*>(getaddr(s));
      out.emplace_back(b, 4 + s->physlen);
      freeaddr(s);
    }
    return out;
  }
  // The whole stored state, for before-and-after comparisons.
  std::string snapshot() {
    std::string s;
    for (const auto& seg : segments()) s += seg + "|";
    for (MVAL v : entries(lov_)) s += std::to_string(v) + ",";
    s += "|";
    for (MVAL v : entries(vuv_)) s += std::to_string(v) + ",";
    return s + "|" + std::to_string(byte_length(sdv_)) + "|" + std::to_string(byte_getkey(sdv_));
  }

  Keying keying_ = Keying::plain;
  bool unit_ = false;
  VID vsv_ = nullptr, vuv_ = nullptr, sdv_ = nullptr, lov_ = nullptr;
  uint8_t expkey_[176] = {};
};
