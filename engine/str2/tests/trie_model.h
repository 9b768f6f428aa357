// A plain model of the string trie for tests: the canonical depth sequence
// of a set of keys computed straight from its definition (the binary trie of
// the collated keys, bit by bit; the oracle the engine's trie is held to),
// block levels cut at stretch minima, and whole domains fabricated from a
// key set so that search, check and split run without insertion.
//
// Nothing here calls the trie's own code: only the value store (vs_put,
// vs_next) and the vector layer, to write and read the stored layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cmp/cmp.h"

namespace trie_model {

// A value's key: its bytes through collation ctn's table, trailing zero
// weights dropped (keys compare as if padded with zeros).
std::string collated_key(std::string_view v, UINT ctn);

// Bit of difference of two collated keys (0 when equal): 8 * byte index +
// the 1-based position of the highest differing bit in that byte.
uint32_t diff_bit(std::string_view k1, std::string_view k2);

// The values in LID order: distinct by key (the first occurrence kept),
// ascending; the empty value (length 0), when given, first as LID 1.
std::vector<std::string> lid_order(const std::vector<std::string>& vals, UINT ctn);

// The canonical depth sequence of the trie of the values (any order,
// repeats allowed; the empty value never enters the trie): [1] for no key.
// All-zero stretches of a key hold no 1-bit and so no entry.
std::vector<MVAL> canonical_depths(const std::vector<std::string>& vals, UINT ctn);

// The same from the collated keys themselves, ascending and distinct
// (trailing zero bytes allowed), without copies: for large sets.
std::vector<MVAL> depths_of_sorted_keys(const std::vector<std::string>& keys);

// The numbers 1 to n as three-byte big-endian keys: ascending and distinct
// in collation 0, for sets beyond the production limits.
std::vector<std::string> numbered_keys(uint32_t n);

// Block levels of a depth sequence: sels[L] the boundary positions of level
// L ascending, ctrs[L] the real entries under each of its blocks; levels 0
// and 1 stay empty. levels() is the level count max.
struct Levels {
  std::vector<std::vector<uint64_t>> sels, ctrs;
  unsigned levels() const { return static_cast<unsigned>(sels.size()) - 1; }
};

// Levels 2 to max - 1 cut at stretch minima until every block holds at
// most blockmax non-empty sub-blocks (real entries at level 2); the top
// level max is one block whatever its size.
Levels cut_levels(const std::vector<MVAL>& depths, unsigned max, uint64_t blockmax);

// A trie as stored in a VXV.
struct TrieImage {
  UINT collation = 0;
  std::vector<MVAL> depths;
  Levels lv;
};
TrieImage read_trie(VMREG* VXV);
// Replaces depths, SELparent and CTRparent of VXV (its collation stays).
void write_trie(VMREG* VXV, const std::vector<MVAL>& depths, const Levels& lv);

// Fills an empty domain made by str_create (collation and key mode set; an
// AES-keyed one with its expanded key in VSV's key slot): the values in LID
// order stored with vs_put (and the unit map), the canonical depths and
// levels cut under blockmax. Returns the values in LID order.
std::vector<std::string> fabricate(VMREG* VSV, VMREG* VXV, const std::vector<std::string>& vals, unsigned max,
                                   uint64_t blockmax);

// Stores the values as given, as LIDs 1, 2, ... (damaged fixtures: any
// order, repeats).
void store_values(VMREG* VSV, const std::vector<std::string>& vals);

// Every stored value in LID order (as the store reads them back).
std::vector<std::string> read_values(VMREG* VSV);

// The first breach of the block rules in an image, "" when none: nesting of
// boundaries, the last position a boundary at every level, one top block,
// counters, the block invariant, no block above blockmax non-empty
// sub-blocks.
std::string shape_fault(const TrieImage& t, uint64_t blockmax);

}  // namespace trie_model
