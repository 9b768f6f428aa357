// A text domain's index with a small dictionary of its own on the vector
// manager's database fixture: documents parsed, the column operators'
// dictionary add done in small, merged, removed, and the index read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/sort/sort.h"
#include "engine/str2/sops.h"
#include "engine/tpu/eops.h"
#include "engine/tpu/esearch.h"
#include "engine/vm/tests/vm_fixture.h"

using Bits = std::vector<uint64_t>;

// What read gives for each child of a compound vector.
template <typename F>
auto children(CVID cmp, F read) {
  // The element type is whatever read returns; decltype does not run it. Since the child is freed
  // right after the read, read has to return a copy and not a view into the vector.
  std::vector<decltype(read(cmp))> out;
  for (ELT k = 1, n = c_length(cmp); k <= n; k++) {
    VID e = vec_get(cmp, k);
    out.push_back(read(e));
    vec_free(e);
  }
  return out;
}

// Gives tests a text index, its word dictionary and the vectors between them, as nine children of
// one compound. A load runs in three steps: parse has the documents' words listed in words_,
// add_words turns that list into word ids, and merge hands the ids to the index in the same order.
// A derived test must call make before the first load, and make_names before parsing with names.
class TxtTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    holder_ = vec_get1(root(), 2);
    c_create(holder_, 9);
    vxv_ = vec_get(holder_, 1);
    dvsv_ = vec_get(holder_, 2);
    dvxv_ = vec_get(holder_, 3);
    lid2wid_ = vec_get(holder_, 4);
    nvsv_ = vec_get(holder_, 5);
    nvxv_ = vec_get(holder_, 6);
    words_ = vec_get(holder_, 7);
    ssv_ = vec_get(holder_, 8);
    sus_ = vec_get(holder_, 9);
    str_create(dvsv_, dvxv_, 1, 0);
    map_create(lid2wid_, 0, 1);
  }
  void TearDown() override {
    // Children go first, in the reverse of the order they were taken, and the parent's pin last.
    for (VID v : {sus_, ssv_, words_, nvxv_, nvsv_, lid2wid_, dvxv_, dvsv_, vxv_}) vec_release(v);
    holder_->inuse--;
    VmTest::TearDown();
  }
  void make(uint32_t type) { txt_create(vxv_, type); }
  void make_names(std::vector<std::string> names) {
    str_create(nvsv_, nvxv_, 1, 0);
    insert(nvsv_, nvxv_, names);
    names_ = NSTATS{nvsv_, nvxv_};
  }
  // Inserts (what 2) the values; answers the ids by value index.
  std::vector<int64_t> insert(CVID vsv, CVID vxv, const std::vector<std::string>& vs, std::vector<UINT>* order = nullptr) {
    const UINT n = static_cast<UINT>(vs.size());
    std::vector<VAL> vals(n);
    UINT maxlen = 0;
    for (UINT i = 0; i < n; i++) {
      // VAL points into vs, so the strings must stay unchanged until the insert is done.
      vals[i] = VAL{vs[i].size(), reinterpret_cast<const uint8_t*>(vs[i].data())};
      maxlen = std::max<UINT>(maxlen, static_cast<UINT>(vs[i].size()));
    }
    std::vector<UINT> ndx(n);
    std::iota(ndx.begin(), ndx.end(), 0u);
    std::vector<UHINT> scratch(n + 1);
    // Sorts ndx and leaves vals in place; afterwards ndx[i] is the index of the value with rank i.
    corsort_vals(vals.data(), ndx.data(), scratch.data(), n, maxlen, str_coltab(vxv));
    std::vector<int64_t> ids(n);
    EXPECT_EQ(str_insert(ids.data(), vsv, vxv, vals.data(), ndx.data(), n, 2), 0);
    if (order) *order = ndx;
    return ids;
  }
  std::vector<std::string> word_list() {
    std::vector<std::string> out;
    for (ELT k = 1, n = c_length(words_); k <= n; k++) {
      VID e = vec_get(words_, k);
      char buf[256];
      const UINT m = str_byte2asc(buf, e, sizeof buf);
      out.emplace_back(buf, m);
      vec_free(e);
    }
    return out;
  }
  // The column operators' dictionary add, in small: the word list sorted
  // under the dictionary's collation, inserted, the value-id-to-word-id map
  // kept in step, new word ids handed out in order; the empty word gets 0.
  // The dictionary as the search sees it (synonym sets in ssv_, sus_).
  DSTATS dict() const { return DSTATS{lid2wid_, dvsv_, dvxv_, ssv_, sus_}; }
  std::vector<uint64_t> add_words() {
    const std::vector<std::string> ws = word_list();
    std::vector<uint64_t> wids(ws.size());
    if (ws.empty()) return wids;
    std::vector<UINT> order;
    const std::vector<int64_t> ids = insert(dvsv_, dvxv_, ws, &order);
    // The map has to cover the new value ids before entries are written or read below.
    str_extend_vec(lid2wid_, ids.data(), static_cast<UINT>(ids.size()));
    for (size_t i = 0; i < ids.size(); i++) {
      // ids[i] belongs to the word of rank i, hence the detour through order. If dog and cat enter
      // an empty dictionary, order is 1, 0: cat gets word id 1, dog gets 2, and wids is 2, 1,
      // matching words_ again.
      const std::string& w = ws[order[i]];
      uint64_t wid = 0;
      // A negative id marks a value inserted just now, a positive one a value already present,
      // whose word id is looked up.
      if (ids[i] < 0) {
        if (!w.empty()) map_put(lid2wid_, -ids[i], wid = ++next_wid_);
      } else if (ids[i] > 0) {
        wid = map_get(lid2wid_, ids[i]);
      }
      wids[order[i]] = wid;
      if (wid) wid_of_[w] = wid;
    }
    return wids;
  }
  uint32_t parse(const std::vector<std::optional<std::string>>& docs, const std::vector<uint64_t>& ids,
                 bool names = false) {
    // A missing document becomes a null pointer, while an empty one keeps a pointer with length 0,
    // so the parser can tell them apart.
    std::vector<VAL> vals;
    for (const auto& d : docs)
      vals.push_back(d ? VAL{d->size(), reinterpret_cast<const uint8_t*>(d->data())} : VAL{0, nullptr});
    VID E_s = vec_gettemp(conn_);
    map_create(E_s, 0, 1);
    // Entry k + 1 is the id of docs[k], so both lists must be in the same order and of equal
    // length.
    for (size_t k = 0; k < ids.size(); k++) map_put(E_s, k + 1, ids[k]);
    const uint32_t r = txt_parse_doc(words_, vxv_, names ? &names_ : nullptr, E_s, vals.data(),
                                     static_cast<uint32_t>(vals.size()));
    vec_freetemp(E_s);
    return r;
  }
  void merge(std::vector<uint64_t> wids) {
    VID W = vec_gettemp(conn_);
    map_create(W, 0, 1);
    // Entry k + 1 is the word id of child k + 1 of words_.
    for (size_t k = 0; k < wids.size(); k++) map_put(W, k + 1, wids[k]);
    txt_index_doc(vxv_, W);
    vec_freetemp(W);
  }
  void load(const std::vector<std::optional<std::string>>& docs, const std::vector<uint64_t>& ids) {
    parse(docs, ids);
    // add_words reads the words_ that parse has just filled, so the two calls cannot be swapped.
    merge(add_words());
  }
  void remove(const Bits& ids) {
    VID D = vec_gettemp(conn_);
    cast_int2bit(D, ids.data(), static_cast<UINT>(ids.size()), 0);
    txt_remove_doc(vxv_, D);
    vec_freetemp(D);
  }
  // Plain copies of the index's vectors, usable after the index is closed or changed.
  struct Obj {
    Bits WSV, PIV, DSV;
    std::vector<Bits> WUS, DPV;
    std::vector<uint64_t> DNV;
    std::vector<uint64_t> LFV, LDV, LRV;
    std::vector<std::vector<uint64_t>> LPV;
  };
  Obj read() {
    TSTATS t;
    LSTATS l;
    txt_get(&t, vxv_);
    // The load statistics are reached through t.LUV, so they are opened after t and freed before
    // it.
    load_get(&l, t.LUV);
    Obj o;
    o.WSV = bit_list(t.WSV);
    o.PIV = bit_list(t.PIV);
    o.DSV = bit_list(t.DSV);
    o.DNV = map_values(t.DNV);
    o.WUS = children(t.WUS, bit_list);
    o.DPV = children(t.DPV, bit_list);
    o.LFV = map_values(l.LFV);
    o.LDV = map_values(l.LDV);
    o.LRV = map_values(l.LRV);
    o.LPV = children(l.LPV, map_values);
    load_free(&l);
    txt_free(&t);
    return o;
  }

  VID holder_ = nullptr, vxv_ = nullptr, dvsv_ = nullptr, dvxv_ = nullptr, lid2wid_ = nullptr;
  VID nvsv_ = nullptr, nvxv_ = nullptr, words_ = nullptr, ssv_ = nullptr, sus_ = nullptr;
  NSTATS names_{};
  // Incremented before use, so the first word gets 1 and 0 remains the mark for no word.
  uint64_t next_wid_ = 0;
  // Filled by add_words with nonzero ids; looking up an absent word with [] adds it with 0.
  std::map<std::string, uint64_t> wid_of_;
};

