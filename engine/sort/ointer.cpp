// Entry points of the sorts: the method by array size, and the value sort's
// fixed-width keys.
#include "engine/sort/osort.h"
#include "engine/tst/terror.h"

namespace {

// Picks a sorting routine by element count and hands the list over. Whole arrays go through
// by_size and chunked ones through chunks, both with the code that mode_code looked up where there
// is a mode. corsort_vals instead packs short values into integers and has an index array sorted
// by them.
constexpr UINT kSelectionMax = 32;
constexpr UINT kShellMax = 4096;
constexpr UINT kSingleThreadMax = 8192;
constexpr UINT kValsSingleMax = 128;

// The limits are inclusive: 32 items still go to selec, 33 to shell, 4097 to quicksort_bin and
// 8193 to quicksort_bin_multi.
void by_size(void* list, UINT N, UINT what, void (*selec)(void*, UINT), void (*shell)(void*, UINT)) {
  if (N <= 1) return;
  if (N <= kSelectionMax)
    selec(list, N);
  else if (N <= kShellMax)
    shell(list, N);
  else if (N <= kSingleThreadMax)
    quicksort_bin(list, N, what);
  else
    quicksort_bin_multi(list, N, what);
}

// Modes count from 1, so mode 1 reads table[0]. Callers evaluate this as an argument, so a bad
// mode is reported even for an empty list.
UINT mode_code(const UINT table[3], UINT what, const char* who) {
  if (what < 1 || what > 3) cor::error("%s(): bad key mode: %u\n", who, what);
  return table[what - 1];
}

template <class S>
void chunks(S* list, UINT N, UINT K, UINT code, void (*multi)(S*, UINT, UINT, UINT), const char* who) {
  // Tested before K, so a list of 0 or 1 items passes even with chunk size 0.
  if (N < 2) return;
  if (K == 0) cor::error("%s(): chunk size 0\n", who);
  if (N > K)
    multi(list, N, K, code);
  else
    quicksort_bin(list, N, code);
}

// The value's first `width` bytes (weights under ct), big-endian, zero-padded.
template <class K>
K fixed_key(const VAL& v, UINT width, UINT first, const uint8_t* ct) {
  K key = 0;
  const UINT len = static_cast<UINT>(v.len);
  for (UINT k = 0; k < width; k++) {
    const UINT pos = first + k;
    // Padding bypasses ct. Without a table, "ab" at width 4 gives 0x61620000, so unsigned
    // comparison follows byte order.
    const uint8_t b = pos < len ? (ct ? ct[v.val[pos]] : v.val[pos]) : 0;
    key = static_cast<K>(key << 8) | b;
  }
  return key;
}

}  // namespace

void corsort_4(uint32_t* list, UINT N) { by_size(list, N, SORT_4, selecsort_4, shellsort_4); }

void corsort_8(uint64_t* list, UINT N) { by_size(list, N, SORT_8, selecsort_8, shellsort_8); }

void corsort_s4(SORTWORK4* list, UINT N, UINT what) {
  by_size(list, N, mode_code(s4what, what, "corsort_s4"), selecsort_s4, shellsort_s4);
}

void corsort_s8(SORTWORK8* list, UINT N, UINT what) {
  by_size(list, N, mode_code(s8what, what, "corsort_s8"), selecsort_s8, shellsort_s8);
}

void chunksort_s4(SORTWORK4* list, UINT N, UINT K, UINT what) {
  chunks(list, N, K, mode_code(s4what, what, "chunksort_s4"), chunksort_s4_multi, "chunksort_s4");
}

void chunksort_s8(SORTWORK8* list, UINT N, UINT K, UINT what) {
  chunks(list, N, K, mode_code(s8what, what, "chunksort_s8"), chunksort_s8_multi, "chunksort_s8");
}

// intary needs room for N keys of 4, 8 or 16 bytes, the smallest that covers maxlen; it is unused
// when maxlen is 0 or above 16.
void corsort_vals(const VAL* valary, UINT* ndx, void* intary, UINT N, UINT maxlen, const uint8_t* ct) {
  if (N <= 1) return;
  if (maxlen == 0 || maxlen > 16) {
    if (N <= kValsSingleMax)
      quicksort_vals(valary, ndx, N, ct);
    else
      quicksort_vals_multi(valary, ndx, N, ct);
    return;
  }
  UINT code;
  if (maxlen <= 4) {
    auto* keys = static_cast<uint32_t*>(intary);
    for (UINT i = 0; i < N; i++) keys[i] = fixed_key<uint32_t>(valary[i], 4, 0, ct);
    code = SORT_4I;
  } else if (maxlen <= 8) {
    auto* keys = static_cast<uint64_t*>(intary);
    for (UINT i = 0; i < N; i++) keys[i] = fixed_key<uint64_t>(valary[i], 8, 0, ct);
    code = SORT_8I;
  } else {
    auto* keys = static_cast<UHINT*>(intary);
    // Bytes 0 to 7 form the more significant word, so bytes 8 to 15 only break ties.
    for (UINT i = 0; i < N; i++) keys[i] = UHINT{fixed_key<uint64_t>(valary[i], 8, 8, ct), fixed_key<uint64_t>(valary[i], 8, 0, ct)};
    code = SORT_16I;
  }
  if (N <= kValsSingleMax)
    quicksort_bini(intary, ndx, N, code);
  else
    quicksort_bini_multi(intary, ndx, N, code);
}
