// Kernels over plain keys, pair records and index arrays over keys.
#include <bit>
#include <cstdint>

#include "engine/sort/okernel.h"
#include "engine/sort/osort.h"
#include "engine/tst/terror.h"

namespace {

using sortk::insertion;
using sortk::Ix16;
using sortk::Ix4;
using sortk::Ix8;
using sortk::IxS4;
using sortk::IxS8;
using sortk::Lt4;
using sortk::Lt8;
using sortk::LtS4;
using sortk::LtS4Eid;
using sortk::LtS8;
using sortk::LtS8Eid;
using sortk::partition_od;
using sortk::partition_plain;
using sortk::presort;
using sortk::selecsort;
using sortk::shellsort;

// Binds the sort templates of okernel.h to concrete element types and orders, as plain functions
// over void* lists that fit the tables further down. Element kernels move the records themselves;
// index kernels leave the keys in place and permute positions in x. The tables hold the kernels in
// rows by sort code, while the two quicksorts switch on the code and go straight to the templates.
// The assertion guards the pair layout: tid 9, eid 1 reads as 0x0000000100000009, below tid 0, eid
// 2 at 0x0000000200000000, only when eid is the high half.
static_assert(std::endian::native == std::endian::little, "pair order relies on a little-endian target");

// The cast is unchecked: the kernel's name fixes the element type, so the caller must pair each
// list with the kernel of its own type.
template <class T>
T* as(void* p) {
  return static_cast<T*>(p);
}
// Chosen for the index kernels, whose keys are const, so that those sorts write to x and not to
// the keys.
template <class T>
const T* as(const void* p) {
  return static_cast<const T*>(p);
}

}  // namespace

// Rounds down: 1000 has bit width 10 and gives 9, and 1 gives 0. Zero gives the largest 32-bit
// value, not a small one, so rule it out before using the result as a count.
UINT corsort_log2(UINT N) {
  if (N == 0) return 0xFFFFFFFFu;
  return static_cast<UINT>(std::bit_width(N)) - 1;
}

// ---- element kernels ----

UINT partition_4(void* l, UINT lo, UINT hi, UINT* ls, UINT* rs) { return partition_od(as<uint32_t>(l), lo, hi, Lt4(), ls, rs); }
UINT partition_8(void* l, UINT lo, UINT hi, UINT* ls, UINT* rs) { return partition_od(as<uint64_t>(l), lo, hi, Lt8(), ls, rs); }
// Mode 1 compares eid alone, so records with equal eids tie whatever their tid. This width detects
// order in mode 1, whereas partition_s8_1 takes the plain partition.
UINT partition_s4_1(void* l, UINT lo, UINT hi, UINT* ls, UINT* rs) { return partition_od(as<SORTWORK4>(l), lo, hi, LtS4Eid(), ls, rs); }
UINT partition_s4_2(void* l, UINT lo, UINT hi, UINT* ls, UINT* rs) { return partition_plain(as<SORTWORK4>(l), lo, hi, LtS4(), ls, rs); }
UINT partition_s4_3(void* l, UINT lo, UINT hi, UINT* ls, UINT* rs) { return partition_od(as<SORTWORK4>(l), lo, hi, LtS4(), ls, rs); }
UINT partition_s8_1(void* l, UINT lo, UINT hi, UINT* ls, UINT* rs) { return partition_plain(as<SORTWORK8>(l), lo, hi, LtS8Eid(), ls, rs); }
UINT partition_s8_2(void* l, UINT lo, UINT hi, UINT* ls, UINT* rs) { return partition_plain(as<SORTWORK8>(l), lo, hi, LtS8(), ls, rs); }
UINT partition_s8_3(void* l, UINT lo, UINT hi, UINT* ls, UINT* rs) { return partition_od(as<SORTWORK8>(l), lo, hi, LtS8(), ls, rs); }

void insertion_4(void* l, UINT N) { insertion(as<uint32_t>(l), N, Lt4()); }
void insertion_8(void* l, UINT N) { insertion(as<uint64_t>(l), N, Lt8()); }
// The eid-only order matters here: short mode 1 chunks are expected to keep equal eids in input
// order, which a comparison on tid would disturb.
void insertion_s4_1(void* l, UINT N) { insertion(as<SORTWORK4>(l), N, LtS4Eid()); }
void insertion_s4_2(void* l, UINT N) { insertion(as<SORTWORK4>(l), N, LtS4()); }
void insertion_s8_1(void* l, UINT N) { insertion(as<SORTWORK8>(l), N, LtS8Eid()); }
void insertion_s8_2(void* l, UINT N) { insertion(as<SORTWORK8>(l), N, LtS8()); }

void shellsort_4(void* l, UINT N) { shellsort(as<uint32_t>(l), N, Lt4()); }
void shellsort_8(void* l, UINT N) { shellsort(as<uint64_t>(l), N, Lt8()); }
// Serves mode 1 as well, since a list ascending by eid, then tid also ascends by eid.
void shellsort_s4(void* l, UINT N) { shellsort(as<SORTWORK4>(l), N, LtS4()); }
void shellsort_s8(void* l, UINT N) { shellsort(as<SORTWORK8>(l), N, LtS8()); }

void selecsort_4(void* l, UINT N) { selecsort(as<uint32_t>(l), N, Lt4()); }
void selecsort_8(void* l, UINT N) { selecsort(as<uint64_t>(l), N, Lt8()); }
void selecsort_s4(void* l, UINT N) { selecsort(as<SORTWORK4>(l), N, LtS4()); }
void selecsort_s8(void* l, UINT N) { selecsort(as<SORTWORK8>(l), N, LtS8()); }

// Pair ranges are presorted by eid, then tid, whatever the key mode.
UINT presort_4(void* l, UINT N, UINT* ls, UINT* rs) { return presort(as<uint32_t>(l), N, Lt4(), ls, rs); }
UINT presort_8(void* l, UINT N, UINT* ls, UINT* rs) { return presort(as<uint64_t>(l), N, Lt8(), ls, rs); }
UINT presort_s4(void* l, UINT N, UINT* ls, UINT* rs) { return presort(as<SORTWORK4>(l), N, LtS4(), ls, rs); }
UINT presort_s8(void* l, UINT N, UINT* ls, UINT* rs) { return presort(as<SORTWORK8>(l), N, LtS8(), ls, rs); }

// ---- index kernels ----

UINT partition_4i(const void* l, UINT* x, UINT lo, UINT hi, UINT* ls, UINT* rs) { return partition_od(x, lo, hi, Ix4{as<uint32_t>(l)}, ls, rs); }
// Entries of x are looked up in l by the comparator, so each must be a valid position there; lo
// and hi refer to x.
UINT partition_8i(const void* l, UINT* x, UINT lo, UINT hi, UINT* ls, UINT* rs) { return partition_od(x, lo, hi, Ix8{as<uint64_t>(l)}, ls, rs); }
UINT partition_16i(const void* l, UINT* x, UINT lo, UINT hi, UINT* ls, UINT* rs) { return partition_od(x, lo, hi, Ix16{as<UHINT>(l)}, ls, rs); }

void insertion_4i(const void* l, UINT* x, UINT N) { insertion(x, N, Ix4{as<uint32_t>(l)}); }
void insertion_8i(const void* l, UINT* x, UINT N) { insertion(x, N, Ix8{as<uint64_t>(l)}); }
void insertion_16i(const void* l, UINT* x, UINT N) { insertion(x, N, Ix16{as<UHINT>(l)}); }

void shellsort_4i(const void* l, UINT* x, UINT N) { shellsort(x, N, Ix4{as<uint32_t>(l)}); }
void shellsort_8i(const void* l, UINT* x, UINT N) { shellsort(x, N, Ix8{as<uint64_t>(l)}); }
void shellsort_16i(const void* l, UINT* x, UINT N) { shellsort(x, N, Ix16{as<UHINT>(l)}); }
void shellsort_s4i(const void* l, UINT* x, UINT N) { shellsort(x, N, IxS4{as<SORTWORK4>(l)}); }
void shellsort_s8i(const void* l, UINT* x, UINT N) { shellsort(x, N, IxS8{as<SORTWORK8>(l)}); }

UINT presort_4i(const void* l, UINT* x, UINT N, UINT* ls, UINT* rs) { return presort(x, N, Ix4{as<uint32_t>(l)}, ls, rs); }
UINT presort_8i(const void* l, UINT* x, UINT N, UINT* ls, UINT* rs) { return presort(x, N, Ix8{as<uint64_t>(l)}, ls, rs); }
UINT presort_16i(const void* l, UINT* x, UINT N, UINT* ls, UINT* rs) { return presort(x, N, Ix16{as<UHINT>(l)}, ls, rs); }

// ---- tables ----

const UINT s4what[3] = {SORT_S4_1, SORT_S4_2, SORT_S4_3};
// Indexed by key mode less one: mode 3 is entry 2, SORT_S8_3.
const UINT s8what[3] = {SORT_S8_1, SORT_S8_2, SORT_S8_3};

// The last column is the element size in bytes. Modes 2 and 3 share an insertion sort because only
// their partitions differ. A new code needs a row here and in presort_fns, a case in quicksort_bin
// and a wider range check there.
const QSBIN_INFO bin_fns[8] = {
    {shellsort_4, insertion_4, partition_4, 4},
    {shellsort_8, insertion_8, partition_8, 8},
    {shellsort_s4, insertion_s4_1, partition_s4_1, 8},
    {shellsort_s4, insertion_s4_2, partition_s4_2, 8},
    {shellsort_s4, insertion_s4_2, partition_s4_3, 8},
    {shellsort_s8, insertion_s8_1, partition_s8_1, 16},
    {shellsort_s8, insertion_s8_2, partition_s8_2, 16},
    {shellsort_s8, insertion_s8_2, partition_s8_3, 16},
};

// Has no size column, because a UINT position is what moves, whatever the key width. Rows go by
// key size as in presorti_fns; keep the two in step.
const QSBINI_INFO bini_fns[3] = {
    {shellsort_4i, insertion_4i, partition_4i},
    {shellsort_8i, insertion_8i, partition_8i},
    {shellsort_16i, insertion_16i, partition_16i},
};

// Repeats one function for the three modes of a pair width, so that row numbers match bin_fns.
const PRFNP presort_fns[8] = {presort_4, presort_8, presort_s4, presort_s4, presort_s4, presort_s8, presort_s8, presort_s8};
const PRIFNP presorti_fns[3] = {presort_4i, presort_8i, presort_16i};

// ---- quicksorts ----
//
// Both run the fast quicksort of okernel.h on the element form of the code;
// it gives the same sorted keys as the quicksort loop over the code's
// partition, and leaves equal keys (of mode 1 and of index sorts) in no
// defined order above 32 items, as that loop does.

void quicksort_bin(void* list, UINT N, UINT what) {
  // Checked ahead of the count, so a bad code is reported even for an empty list.
  if (what >= 8) cor::error("quicksort_bin(): bad sort code: %u\n", what);
  if (N < 2) return;
  switch (what) {
    case SORT_4: return sortk::quicksort_fast(as<uint32_t>(list), N, Lt4());
    case SORT_8: return sortk::quicksort_fast(as<uint64_t>(list), N, Lt8());
    case SORT_S4_1: return sortk::quicksort_fast(as<SORTWORK4>(list), N, LtS4Eid());
    // These two codes differ just in their partition, which this path does not take from the
    // table.
    case SORT_S4_2:
    case SORT_S4_3: return sortk::quicksort_fast(as<SORTWORK4>(list), N, LtS4());
    case SORT_S8_1: return sortk::quicksort_fast(as<SORTWORK8>(list), N, LtS8Eid());
    default: return sortk::quicksort_fast(as<SORTWORK8>(list), N, LtS8());
  }
}

// With keys 30, 10, 20 and ndx 0, 1, 2 on entry, ndx ends as 1, 2, 0 and list is unchanged.
void quicksort_bini(const void* list, UINT* ndx, UINT N, UINT what) {
  if (what < SORT_4I || what > SORT_16I) cor::error("quicksort_bini(): bad sort code: %u\n", what);
  if (N < 2) return;
  switch (what) {
    case SORT_4I: return sortk::quicksort_fast(ndx, N, Ix4{as<uint32_t>(list)});
    case SORT_8I: return sortk::quicksort_fast(ndx, N, Ix8{as<uint64_t>(list)});
    default: return sortk::quicksort_fast(ndx, N, Ix16{as<UHINT>(list)});
  }
}
