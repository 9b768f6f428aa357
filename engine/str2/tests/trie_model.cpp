// The trie model: canonical depths from the binary trie of the keys, block
// levels cut at minima, and domains written and read through the vector
// layer.
#include "engine/str2/tests/trie_model.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

#include "engine/bit/bit.h"
#include "engine/str2/sblob.h"
#include "engine/str2/sops.h"
#include "engine/str2/strtab.h"

namespace trie_model {

namespace {

// Bit p (1-based, from the top of byte 0) of a zero-padded key.
int key_bit(std::string_view k, uint32_t p) {
  // For p = 9 this is byte 1 with a shift of 7, the top bit of the second byte.
  const size_t byte = (p - 1) / 8;
  if (byte >= k.size()) return 0;
  return (static_cast<uint8_t>(k[byte]) >> (7 - (p - 1) % 8)) & 1;
}

// Entries of the subtrie of keys[lo, hi) reached from a branch at bit p.
void subtrie(const std::vector<std::string>& keys, size_t lo, size_t hi, uint32_t p, std::vector<MVAL>& out) {
  if (hi - lo < 2) return;  // an edge to a single key carries nothing
  // Sorted keys: the range branches where its first and last key differ.
  const uint32_t q = diff_bit(keys[lo], keys[hi - 1]);
  // A 1 bit that all keys of the range share since the last branch leaves the odd entry 2b + 1; a
  // shared 0 bit leaves nothing. Keys "a" (0x61) and "b" (0x62) share ones at bits 2 and 3 and
  // part at bit 7, which gives 5, 7, 14.
  for (uint32_t b = p + 1; b < q; b++)
    if (key_bit(keys[lo], b)) out.push_back(MVAL{2} * b + 1);
  // The keys agree before bit q and are sorted, so those with a 0 there come first. The first key
  // has 0 and the last has 1, so neither half is empty and the recursion ends.
  const auto first1 = std::partition_point(keys.begin() + static_cast<ptrdiff_t>(lo),
                                           keys.begin() + static_cast<ptrdiff_t>(hi),
                                           [q](const std::string& k) { return key_bit(k, q) == 0; });
  const size_t mid = static_cast<size_t>(first1 - keys.begin());
  subtrie(keys, lo, mid, q, out);
  // Even entries stand between the two halves, one for each pair of neighbouring keys.
  out.push_back(MVAL{2} * q);
  subtrie(keys, mid, hi, q, out);
}

// Cuts the stretch of units [s, e] (e its boundary) at minima until each
// piece holds at most limit weighted units; the pieces' boundaries go to cuts.
void cut_stretch(const std::vector<MVAL>& val, const std::vector<uint64_t>& wsum, size_t s, size_t e,
                 uint64_t limit, std::vector<size_t>& cuts) {
  std::vector<std::pair<size_t, size_t>> todo{{s, e}};
  while (!todo.empty()) {
    auto [a, b] = todo.back();
    todo.pop_back();
    // Prefix sums give the weight of units a to b in one subtraction. A single unit cannot be cut
    // and is accepted whatever its weight.
    if (wsum[b + 1] - wsum[a] <= limit || a == b) {
      cuts.push_back(b);
      continue;
    }
    // The search leaves out b, which is a boundary already. So m < b, and both pieces below are
    // non-empty and shorter than this one. On a tie the leftmost minimum wins.
    size_t m = a;
    for (size_t i = a + 1; i < b; i++)
      if (val[i] < val[m]) m = i;
    todo.push_back({a, m});
    todo.push_back({m + 1, b});
  }
}

// The element count of a compound vector made exactly n.
void set_elements(CVID vec, ELT n) {
  const ELT have = c_length(vec);
  // Elements are added or removed at the tail, so the lower levels keep their places.
  if (have < n) insertelt(vec, have + 1, n - have);
  if (have > n) deletelt(vec, n + 1, have - n);
}

}  // namespace

// Trailing zero weights go because keys are compared as if padded with zeros: under collation 0,
// "a" and "a" plus a zero byte give the same key. A value of zero bytes alone gets an empty key,
// though it is not the empty value.
std::string collated_key(std::string_view v, UINT ctn) {
  const uint8_t* tab = str_ctary[ctn];
  std::string k(v.size(), '\0');
  for (size_t i = 0; i < v.size(); i++) k[i] = static_cast<char>(tab[static_cast<uint8_t>(v[i])]);
  while (!k.empty() && k.back() == '\0') k.pop_back();
  return k;
}

uint32_t diff_bit(std::string_view k1, std::string_view k2) {
  const size_t n = std::max(k1.size(), k2.size());
  for (size_t i = 0; i < n; i++) {
    const uint8_t a = i < k1.size() ? static_cast<uint8_t>(k1[i]) : 0;
    const uint8_t b = i < k2.size() ? static_cast<uint8_t>(k2[i]) : 0;
    // A non-zero byte in 32 bits has 24 to 31 leading zeros, so subtracting 23 gives bit 1 to 8.
    // For "a" against "ab", i is 1 and 0x62 has 25, so the result is 8 + 2 = 10.
    if (a != b) return static_cast<uint32_t>(8 * i) + static_cast<uint32_t>(__builtin_clz(uint32_t(a ^ b)) - 23);
  }
  return 0;
}

std::vector<std::string> lid_order(const std::vector<std::string>& vals, UINT ctn) {
  bool empty = false;
  std::vector<std::pair<std::string, std::string>> keyed;
  for (const std::string& v : vals) {
    if (v.empty())
      empty = true;
    else
      keyed.emplace_back(collated_key(v, ctn), v);
  }
  // std::string compares bytes as unsigned, which matches the bit order of the trie. Being stable,
  // the sort keeps the earliest input first among equal keys, and that one survives below: under
  // collation 1, "b", "A", "a" become "A", "b".
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  if (empty) out.emplace_back();
  for (size_t i = 0; i < keyed.size(); i++)
    if (i == 0 || keyed[i].first != keyed[i - 1].first) out.push_back(keyed[i].second);
  return out;
}

std::vector<MVAL> canonical_depths(const std::vector<std::string>& vals, UINT ctn) {
  std::vector<std::string> keys;
  // The empty value takes LID 1 when present but has no key, so the trie's counters leave it out.
  for (const std::string& v : lid_order(vals, ctn))
    if (!v.empty()) keys.push_back(collated_key(v, ctn));
  return depths_of_sorted_keys(keys);
}

std::vector<MVAL> depths_of_sorted_keys(const std::vector<std::string>& keys) {
  // The same single entry that str_create gives an empty domain.
  if (keys.empty()) return {1};
  std::vector<MVAL> out;
  out.reserve(keys.size() * 2);
  subtrie(keys, 0, keys.size(), 0, out);
  // The closing 0 is below every other entry, so it can end the last block of each level. It is
  // even and stands for the last key, which makes the even entries as many as the keys.
  out.push_back(0);
  return out;
}

std::vector<std::string> numbered_keys(uint32_t n) {
  std::vector<std::string> keys(n);
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t v = i + 1;
    // High byte first, so the keys ascend with the number: 255 is 00 00 FF and 256 is 00 01 00.
    // Three bytes keep them distinct while n is below 2 to the power 24.
    keys[i] = {char(v >> 16), char(v >> 8), char(v)};
  }
  return keys;
}

// Depths must not be empty. With {5, 7, 14, 0}, max 3 and blockmax 1, level 2 is cut after every
// entry, with positions 1, 2, 3, 4 and counters 0, 0, 1, 1; level 3 is one block at position 4
// counting 2.
Levels cut_levels(const std::vector<MVAL>& depths, unsigned max, uint64_t blockmax) {
  Levels lv;
  lv.sels.resize(max + 1);
  lv.ctrs.resize(max + 1);
  const uint64_t n = depths.size();
  // The units of the level below: positions, their edep, their LIDs.
  std::vector<uint64_t> pos(n), lids(n);
  std::vector<MVAL> val(depths);
  std::iota(pos.begin(), pos.end(), uint64_t{1});
  for (size_t i = 0; i < n; i++) lids[i] = (depths[i] & 1) == 0;
  for (unsigned L = 2; L <= max; L++) {
    std::vector<uint64_t> wsum(pos.size() + 1, 0), lsum(pos.size() + 1, 0);
    for (size_t i = 0; i < pos.size(); i++) {
      // Two sums: wsum counts units that hold a LID and limits the block size, lsum counts the
      // LIDs themselves and fills the counters.
      wsum[i + 1] = wsum[i] + (lids[i] != 0);
      lsum[i + 1] = lsum[i] + lids[i];
    }
    std::vector<size_t> cuts;
    // The top level gets no limit, so it comes out as one block.
    cut_stretch(val, wsum, 0, pos.size() - 1, L == max ? UINT64_MAX : blockmax, cuts);
    // The stack handles the right piece first, so cuts arrive out of order, while the loop below
    // needs them ascending.
    std::sort(cuts.begin(), cuts.end());
    std::vector<uint64_t> npos, nlids;
    std::vector<MVAL> nval;
    size_t from = 0;
    for (size_t c : cuts) {
      npos.push_back(pos[c]);
      nval.push_back(val[c]);
      nlids.push_back(lsum[c + 1] - lsum[from]);
      from = c + 1;
    }
    lv.sels[L] = npos;
    lv.ctrs[L] = nlids;
    // The blocks just made are the units of the next level, each known by its boundary's position
    // and depth.
    pos = std::move(npos);
    val = std::move(nval);
    lids = std::move(nlids);
  }
  return lv;
}

TrieImage read_trie(VMREG* VXV) {
  TrieImage t;
  VSET v;
  str_get(&v, nullptr, VXV);
  t.collation = v.collation;
  t.depths = map_values(v.depths);
  const ELT max = c_length(v.SELparent);
  t.lv.sels.resize(max + 1);
  t.lv.ctrs.resize(max + 1);
  for (ELT L = 2; L <= max; L++) {
    VID s = vec_get(v.SELparent, L);
    const BITS ones = bit_ones(s);
    // Each set bit marks the last position of a block; bit_index2 finds the k-th of them.
    for (BITS k = 1; k <= ones; k++) t.lv.sels[L].push_back(bit_index2(s, k));
    vec_release(s);
    VID c = vec_get(v.CTRparent, L);
    t.lv.ctrs[L] = map_values(c);
    vec_release(c);
  }
  str_free(&v);
  return t;
}

void write_trie(VMREG* VXV, const std::vector<MVAL>& depths, const Levels& lv) {
  VSET v;
  str_get(&v, nullptr, VXV);
  map_assign(v.depths, depths);
  // Both vectors get their final number of levels before the loop opens elements 2 and up; levels
  // left from a taller trie are dropped.
  set_elements(v.SELparent, lv.levels());
  set_elements(v.CTRparent, lv.levels());
  for (unsigned L = 2; L <= lv.levels(); L++) {
    VID s = vec_get(v.SELparent, L);
    std::vector<BITS> list(lv.sels[L].begin(), lv.sels[L].end());
    cast_int2bit(s, list.data(), static_cast<UINT>(list.size()), 0);
    vec_release(s);
    VID c = vec_get(v.CTRparent, L);
    map_assign(c, lv.ctrs[L]);
    vec_release(c);
  }
  str_free(&v);
}

void store_values(VMREG* VSV, const std::vector<std::string>& vals) {
  VSET v;
  str_get(&v, VSV, nullptr);
  // For an AES-keyed set the expanded key must be in its vvalue before this call.
  vs_open(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg);
  for (size_t i = 0; i < vals.size(); i++)
    vs_put(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg, i + 1, reinterpret_cast<const uint8_t*>(vals[i].data()),
           static_cast<UINT>(vals[i].size()));
  vs_close(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg);
  str_free(&v);
}

std::vector<std::string> fabricate(VMREG* VSV, VMREG* VXV, const std::vector<std::string>& vals, unsigned max,
                                   uint64_t blockmax) {
  // Values and trie are both built from this one order, so element i of the result is LID i + 1 in
  // each.
  std::vector<std::string> order = lid_order(vals, str_coltabnum(VXV));
  store_values(VSV, order);
  const std::vector<MVAL> depths = canonical_depths(order, str_coltabnum(VXV));
  write_trie(VXV, depths, cut_levels(depths, max, blockmax));
  return order;
}

std::vector<std::string> read_values(VMREG* VSV) {
  VSET v;
  str_get(&v, VSV, nullptr);
  const ELT n = vs_open(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg);
  std::vector<std::string> out;
  for (ELT lid = 1; lid <= n; lid++) {
    const VSVAL x = vs_next(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg, lid);
    // Copies the bytes, so the result does not depend on the store after vs_close.
    out.emplace_back(reinterpret_cast<const char*>(x.ptr), x.len);
  }
  vs_close(v.VUV->ctxreg, v.LOV->ctxreg, v.SDV->ctxreg);
  str_free(&v);
  return out;
}

// Returns the first fault found, or an empty string when each level fits the one below.
std::string shape_fault(const TrieImage& t, uint64_t blockmax) {
  const unsigned max = t.lv.levels();
  const uint64_t n = t.depths.size();
  if (max < 2) return "fewer than 2 levels";
  if (t.lv.sels[max].size() != 1) return "top level has " + std::to_string(t.lv.sels[max].size()) + " blocks";
  // Units of the level below: positions and LIDs.
  std::vector<uint64_t> pos(n), lids(n);
  for (uint64_t i = 0; i < n; i++) {
    pos[i] = i + 1;
    lids[i] = (t.depths[i] & 1) == 0;
  }
  for (unsigned L = 2; L <= max; L++) {
    const std::string at = "level " + std::to_string(L);
    const auto& sel = t.lv.sels[L];
    const auto& ctr = t.lv.ctrs[L];
    if (sel.empty() || sel.back() != n) return at + ": last position is no boundary";
    if (sel.size() != ctr.size()) return at + ": " + std::to_string(ctr.size()) + " counters for " +
                                         std::to_string(sel.size()) + " blocks";
    std::vector<uint64_t> nlids;
    // u runs on through all blocks of the level, so every unit is counted once.
    size_t u = 0;
    MVAL prev_edep = 0;
    for (size_t b = 0; b < sel.size(); b++) {
      const MVAL edep = t.depths[sel[b] - 1];
      uint64_t sum = 0, nonempty = 0;
      for (; u < pos.size() && pos[u] < sel[b]; u++) {
        const MVAL e = t.depths[pos[u] - 1];
        // Units inside a block must lie deeper than its own boundary and the one before it. In {5,
        // 7, 14, 0} a block ending at position 2 fails, since 5 is not above 7.
        if (e <= edep || e <= prev_edep)
          return at + ": block " + std::to_string(b + 1) + " breaks the invariant at position " +
                 std::to_string(pos[u]);
        sum += lids[u];
        nonempty += lids[u] != 0;
      }
      // A boundary must also be a boundary one level down, or the block would split a sub-block.
      if (u == pos.size() || pos[u] != sel[b]) return at + ": boundary " + std::to_string(sel[b]) + " not below";
      sum += lids[u];
      nonempty += lids[u] != 0;
      u++;
      if (sum != ctr[b])
        return at + ": block " + std::to_string(b + 1) + " counts " + std::to_string(ctr[b]) + " for " +
               std::to_string(sum);
      if (nonempty > blockmax)
        return at + ": block " + std::to_string(b + 1) + " holds " + std::to_string(nonempty) + " sub-blocks";
      nlids.push_back(sum);
      prev_edep = edep;
    }
    pos = sel;
    lids = std::move(nlids);
  }
  return "";
}

}  // namespace trie_model
