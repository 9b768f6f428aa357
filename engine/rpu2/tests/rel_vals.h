// What the tuple and load tests hand the layer: pair lists and value
// arrays they own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/rpu2/rpu.h"

namespace rel_test {

// A pair list of kind what, owned here.
class Pairs {
 public:
  Pairs(ARG what, std::vector<std::pair<EID, EID>> ps) : buf_(rpairs_size(static_cast<ARG>(ps.size()))) {
    p_ = reinterpret_cast<RPAIRS*>(buf_.data());
    p_->argc = static_cast<ARG>(ps.size());
    p_->what = what;
    for (size_t i = 0; i < ps.size(); i++) p_->pairs[i] = RPAIR{ps[i].first, ps[i].second, 0, 0, 0, 0};
  }
  Pairs(const Pairs&) = delete;
  Pairs& operator=(const Pairs&) = delete;
  const RPAIRS* get() const { return p_; }

 private:
  std::vector<std::byte> buf_;
  RPAIRS* p_;
};

// A value array of entities, or of texts (a null as std::nullopt is not
// needed here: an empty string pointer stands for it).
class Vals {
 public:
  explicit Vals(const std::vector<uint64_t>& eids) : mem_(3 + std::max<size_t>(eids.size(), 1)) {
    v_ = reinterpret_cast<VALS*>(mem_.data());
    v_->argc = static_cast<uint32_t>(eids.size());
    v_->arytype = 265;
    for (size_t i = 0; i < eids.size(); i++) v_->u.eids[i] = eids[i];
  }
  explicit Vals(std::vector<std::string> texts) : texts_(std::move(texts)), mem_(3 + 2 * std::max<size_t>(texts_.size(), 1)) {
    v_ = reinterpret_cast<VALS*>(mem_.data());
    v_->argc = static_cast<uint32_t>(texts_.size());
    v_->arytype = 257;
    for (size_t i = 0; i < texts_.size(); i++)
      v_->u.vals[i] = VAL{texts_[i].size(), reinterpret_cast<const uint8_t*>(texts_[i].data())};
  }
  const VALS* get() const { return v_; }

 private:
  std::vector<std::string> texts_;
  std::vector<uint64_t> mem_;
  VALS* v_;
};

}  // namespace rel_test
