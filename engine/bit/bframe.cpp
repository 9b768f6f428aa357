// Counting the frames a vector occupies: frame numbers are listed in the
// connection's sort buffer and, whenever it fills, sorted, coded as a bit
// vector and ORed into a frame set, so that each frame counts once.
#include "engine/bit/bcastint.h"
#include "engine/cmp/cmp.h"
#include "engine/sort/sort.h"

namespace {

using ul = unsigned long;

// The sort buffer as a list of 4-byte frame numbers.
UINT* frame_list(UINT dbcnum, UINT* cap) {
  UINT sortsiz = 0;
  UINT* list = static_cast<UINT*>(vec_sortbuf(dbcnum, &sortsiz));
  *cap = bcast::test_cap(2 * sortsiz);
  return list;
}

void merge_frames(CVID bit, UINT* list, UINT N) {
  if (N == 0) return;
  corsort_4(list, N);
  VID t = vec_gettemp(bit->dbcnum);
  ary2bit_u4(t, list, N);
  bit_boolop(bit, bit, t, BOOL_OR);
  vec_freetemp(t);
}

// A list of frames merged into the frame set whenever it fills.
struct FrameSet {
  VMREG* bit;
  UINT* list;
  UINT cap;
  UINT n = 0;
  void add(FRAME f) {
    list[n++] = f;
    if (n == cap) {
      merge_frames(bit, list, n);
      n = 0;
    }
  }
  void add_con(CVID cvec) { n = con_framecnt(cvec, bit, list, cap, n); }
  void add_child(CVID kid) {
    if (kid->vtype == CONNECT_TYPE)
      add_con(kid);
    else if (kid->vtype != ATOMIC_TYPE)
      add(kid->vframe);
  }
  ELT finish() {
    merge_frames(bit, list, n);
    n = 0;
    return bit_onesXL(bit);
  }
};

void trace_sel(const char* fmt, ELT len, ELT ones, UINT cnt) {
  if (cor_debugary && cor_debugary[84]) printd(cor_debugary[84] - 1, 'F', 2, fmt, static_cast<ul>(len), static_cast<ul>(ones), cnt);
}

bool empty_bits(CVID v) { return v->vtype == ATOMIC_TYPE && v->vvalue == 0; }

// Frames of vec's block, connect segments and (compound) direct children
// at sel's positions, or at all of them when sel is null.
ELT count_frames(CVID frames, CVID vec, VMREG* sel, ELT* visited) {
  frames->ctx_valid = 0;
  vec_atomic(frames, 0);
  if (vec->vtype == ATOMIC_TYPE) return 0;
  FrameSet fs{frames, nullptr, 0};
  fs.list = frame_list(vec->dbcnum, &fs.cap);
  fs.add(vec->vframe);
  if (vec->vtype == CONNECT_TYPE) fs.add_con(vec);
  if (vec_logic_type(vec) == CMPND_TYPE) {
    const ELT L = c_length(vec);
    CTXREG* c = vec->ctxreg;
    creg_open(c);
    VID prev = nullptr;
    if (!sel) {
      for (ELT e = 1; e <= L; e++) {
        prev = creg_next(c, e, prev);
        fs.add_child(prev);
      }
    } else if (!empty_bits(sel)) {
      bcast::Ones ones(sel);
      for (POSN p = ones.next(); p && p <= L; p = ones.next()) {
        prev = creg_next(c, p, prev);
        fs.add_child(prev);
        ++*visited;
      }
    }
    creg_close(c, prev);
  }
  return fs.finish();
}

}  // namespace

UINT con_framecnt(CVID cvec, CVID bit, UINT* list, UINT N, UINT ndx) {
  for (VID seg = con_get_first_seg(cvec); seg; seg = con_it_next_seg(seg)) {
    if (seg->vtype == ATOMIC_TYPE) continue;
    list[ndx++] = seg->vframe;
    if (ndx == N) {
      merge_frames(bit, list, ndx);
      ndx = 0;
    }
  }
  return ndx;
}

UBINT vec_frames(CVID frames, CVID vec) {
  ELT visited = 0;
  return count_frames(frames, vec, nullptr, &visited);
}

UBINT vec_framecnt(CVID vec) {
  if (vec->vtype == ATOMIC_TYPE) return 0;
  VID frames = vec_gettemp(vec->dbcnum);
  const UBINT r = vec_frames(frames, vec);
  vec_freetemp(frames);
  return r;
}

UINT cmp_framecnt_sel(CVID cmp, CVID X_s) {
  VID frames = vec_gettemp(cmp->dbcnum);
  ELT visited = 0;
  const UINT r = static_cast<UINT>(count_frames(frames, cmp, X_s, &visited));
  vec_freetemp(frames);
  trace_sel("cmp_framecnt_sel(): LEN(cmp):%10lu ONES(X_s):%10lu framecnt: %u\n", c_length(cmp), visited, r);
  return r;
}

UINT map_framecnt_sel(CVID map, CVID X_s) {
  if (empty_bits(X_s)) return 0;
  if (map->vtype != CONNECT_TYPE) return 1;
  const ELT total = map_length(map);
  UINT cap = 0;
  UINT* list = frame_list(map->dbcnum, &cap);
  UINT n = 0, count = 0;
  auto distinct = [&] {
    corsort_4(list, n);
    for (UINT i = 0; i < n; i++)
      if (i == 0 || list[i] != list[i - 1]) count++;
    n = 0;
  };
  // Segments without a selected element are passed by; a frame is listed
  // when it differs from the one listed last.
  FRAME last = 0;
  bool any = false;
  POSN w = bit_index2(X_s, 1);
  ELT before = 0;
  VID seg = con_get_first_seg(map);
  while (seg && w) {
    const ELT end = before + con_node_bits(seg);
    if (w <= end) {
      if (seg->vtype != ATOMIC_TYPE && (!any || seg->vframe != last)) {
        last = seg->vframe;
        any = true;
        list[n++] = last;
        if (n == cap) distinct();
      }
      w = bit_index2(X_s, bit_count2(X_s, end) + 1);
    }
    before = end;
    seg = con_it_next_seg(seg);
  }
  if (seg) con_free_seg(seg);
  distinct();
  trace_sel("map_framecnt_sel(): LEN(map):%10lu ONES(X_s):%10lu framecnt: %u\n", total, bit_onesXL(X_s), count);
  return count;
}
