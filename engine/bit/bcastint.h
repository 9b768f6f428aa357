// What the casts over maps share inside this library: a reader of a bit
// vector's ones (one at a time or a run at a time), parts vectors and the
// trace.
#pragma once

#include <algorithm>

#include "engine/bit/bmap.h"
#include "engine/tst/tdebug.h"

namespace bcast {

// The ones of a bit vector in ascending order through its unit reader
// (any register form); 0 after the last.
class Ones {
 public:
  explicit Ones(CVID v) : c_(v->ctxreg) {}
  Ones(const Ones&) = delete;
  Ones& operator=(const Ones&) = delete;
  ~Ones() { close(); }
  POSN next() {
    if (left_) {
      left_--;
      return ++pos_;
    }
    if (done_) return 0;
    if (on_run_) pos_++;  // onto the run's closing zero, as the reader wants
    on_run_ = false;
    const BITS r = open_ ? breg_nextXL(c_, &pos_) : breg_openXL(c_, &pos_);
    open_ = true;
    if (r == 0) {
      done_ = true;
      return 0;
    }
    if (r > 1) {
      left_ = r - 2;
      on_run_ = true;
    }
    return pos_;
  }
  // The next one and up to max - 1 more that follow it in its run (max at
  // least 1): the first of them (0 after the last one), their count in *cnt.
  POSN next_run(BITS max, BITS* cnt) {
    const POSN p = next();
    const BITS k = p == 0 ? 0 : std::min<BITS>(left_, max - 1);
    left_ -= k;
    pos_ += k;
    *cnt = p == 0 ? 0 : k + 1;
    return p;
  }
  void close() {
    if (open_) breg_closeXL(c_);
    open_ = false;
    done_ = true;
    left_ = 0;
  }

 private:
  CTXREG* c_;
  POSN pos_ = 0;
  BITS left_ = 0;
  bool open_ = false, done_ = false, on_run_ = false;
};

// A compound vector in a result register whose elements receive one
// batch's bit vector each; an empty part is reused when asked.
class Parts {
 public:
  // n parts to start with, grow more at a time when they run out.
  Parts(CVID bit, ELT n, ELT grow);
  // The register of the next part, held until the next call or finish.
  VID next();
  // The part just written stays even when empty.
  void keep() { kept_ = k_; }
  // Trims to the parts written and ORs them into bit (empty without any).
  void finish();

 private:
  void drop_empty_last();
  VMREG* bit_;
  ELT grow_;
  ELT len_;
  ELT k_ = 0;
  ELT kept_ = 0;
  VID part_ = nullptr;
};

// cap, or the lower capacity tests set (cast_set_batch_limit).
UINT test_cap(UINT cap);

bool traced();
void trace(const char* fmt, UINT v);
// A cast's trace line at the given level (component B, subject A).
template <class... V>
void trace_at(UINT level, const char* fmt, V... v) {
  if (traced()) printd(cor_debugary['B'] - 1, 'A', level, fmt, v...);
}

// Sorted ascending positions (zeros first) into bit, replacing it.
void build_sorted(CVID bit, UBINT* list, UINT N);
// The same by digits of 11 bits where the values need at most three and
// the list is large: the same ascending list and vector.
void build_sorted_lsd(CVID bit, UBINT* list, UINT N);

// The read-ahead of a pass reading a map at the ones of a selection: in
// ranges of cap ordinals kept up to 8 ahead for very large selections, or
// once for all when the selection is spread wide.
class MapRah {
 public:
  MapRah(CVID map, CVID sel, BITS n, UINT cap);
  ~MapRah();
  // After each batch processed.
  void step();

 private:
  VMREG* map_;
  VID copy_ = nullptr;
  BITS n_;
  UINT cap_;
  ELT asked_ = 0;  // ordinals asked for so far
};

}  // namespace bcast
