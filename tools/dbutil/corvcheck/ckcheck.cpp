// The record, frame and vector checks of a mounted database. They read
// records only through the record-file manager, and only records inside the
// database: a number out of range is reported and skipped.
#include <cstring>
#include <memory>
#include <vector>

#include "engine/fm/fm.h"
#include "engine/fm/fmdata.h"
#include "engine/mm/mm.h"
#include "engine/vm/vmtypes.h"
#include "tools/dbutil/common/dbutil.h"
#include "tools/dbutil/corvcheck/corvcheck.h"

namespace {

// Two passes share the header map in ck_run(), which must be filled before either starts. The
// record check gives every record number one slot in a table, lets the configuration, headers,
// frames and free list claim their slots, and treats what is left unclaimed as orphaned; that
// table also decides what a packing may release. The frame check rebuilds the blocks inside each
// data frame, tallies them by class and, for the vector check, links them into a tree through
// their child references. Errors go through report_error, which ends the run unless -c was given,
// so later steps must still cope with damage already reported.
const char* const USES[] = {"ORPHAN", "CONFIG",  "HFRMMAP", "HEADER", "BEFORE", "AFTER",
                            "BEFORE/AFTER", "PENDING", "IXREC", "IXPAGE", "FREE"};
const char* const CLASSES[] = {"atomic", "bit", "byte", "map-1", "map-2", "map-4", "map-8", "compound", "connect"};
// Both lie above the last class index, 8, so a plain c < 9 tells a usable class from a refusal.
constexpr UINT C_BADTYPE = 10, C_BADSIZE = 11;
// A frame has 65536 paragraphs, so no sound free list can be longer; the limit ends the walk of a
// looped one.
constexpr UINT FREE_WALK_LIMIT = 65536;
constexpr UINT PARAGRAPHS = 65536;

// One past the highest record number, and so the size of the use table. The count is widened
// before the addition, so a full 32-bit count cannot wrap to 0.
uint64_t maxrecord() { return static_cast<uint64_t>(fm_fcnf().recordcount) + 1; }
// Record 0 is the configuration record, and a 0 in a map or frame entry means no record, so 0 is
// refused here. With a recordcount of 9, records 1 to 9 pass.
bool in_range(uint64_t r) { return r > 0 && r < maxrecord(); }

void read_rec(RECORD r, void* buf) {
  if (int rc = fm_readrecord(r, buf); rc != 0) util_fatal("readrec_err(): read error: %d\n", rc);
}

using Buf = CkBuf;
using Use = CkUse;

// Claims record r, which must be below t.size(); the callers test the range first. A second claim
// is an error naming both uses, and under -c the newer claim replaces the older.
void mark(std::vector<Use>& t, RECORD r, UINT use, UINT frame) {
  Use& e = t[r];
  if (e.use != U_ORPHAN)
    report_error(1, "record %#x used as %s for frame %#x and as %s for frame %#x", r, USES[use], frame,
                 USES[e.use], e.frame);
  e = {use, frame};
}

// Calls fn(frame, entry) for every data frame of every header record in
// range, the header record read once.
template <class Fn>
void each_frame(Buf& hdr, Fn fn) {
  const RECORD* map = ck_run().hfrmmap;
  UINT framecount = fm_cnf()->mcnf.framecount;
  // The first 0 ends the map, while an out-of-range number is merely stepped over: the record
  // check reports it, and the frames of its neighbours keep their numbers.
  for (UINT i = 0; i < FM_MAPENTRIES && map[i] != 0; i++) {
    if (!in_range(map[i])) continue;
    read_rec(map[i], hdr.bytes());
    const FHDR* e = reinterpret_cast<const FHDR*>(hdr.bytes());
    // Entry 0 stands for the header's own frame, so data starts at entry 1. For i = 0 and k = 1
    // the frame is 2, the first data frame.
    for (UINT k = 1; k < FM_HDRFRAMES; k++) {
      uint64_t f = static_cast<uint64_t>(FM_HDRFRAMES) * i + 1 + k;
      if (f > framecount) return;
      // The entry points into hdr, so fn must read its own records into another buffer.
      fn(static_cast<FRAME>(f), e[k]);
    }
  }
}

}  // namespace

// Claims the index record, its pages and the free records they list, and returns how many it met.
// Out-of-range numbers are counted too, but they also raise an error, and the record check does
// not pack after one.
UINT ck_walk_free_records(std::vector<Use>& t) {
  report_info("RECORDSIZE: %u bytes", FM_RECSIZE);
  const fileconfig& fc = fm_fcnf();
  report_info("FREE RECORDs: %#x", fc.numfrecs);
  UINT N = fc.numfrecs;
  UINT cap = FM_FRS_CAPACITY;
  UINT n = N % cap;
  UINT result = 0;
  // Returns false for a number outside the database, so that the caller does not go on to read
  // that record.
  auto take = [&](RECORD r, UINT use, const char* what) {
    if (in_range(r)) {
      mark(t, r, use, 0);
      return true;
    }
    report_error(1, "%s RECORD: %#x out of range", what, r);
    return false;
  };
  if (N != 0) {
    RECORD R = fdata->ixrec[0];
    if (R == 0) return 0;
    report_info("IXREC[%u]: %#x", 0, R);
    result = 1;
    if (!take(R, U_IXREC, "IXREC")) return result;
    Buf index, stack;
    read_rec(R, index.bytes());
    const RECORD* ix = reinterpret_cast<const RECORD*>(index.bytes());
    // Pages follow from the count alone: a bad index record cannot make the
    // walk read the whole index.
    UINT P = (N - 1) / cap + 1 + ((n == 0 && fdata->pageflag) ? 1 : 0);
    if (P > FM_MAPENTRIES) P = FM_MAPENTRIES;
    for (UINT j = 0; j < P; j++) {
      RECORD Q = ix[j];
      report_info("IXPAGE[%u][%u]: %#x", 0, j, Q);
      result++;
      if (!take(Q, U_IXPAGE, "IXPAGE")) continue;
      read_rec(Q, stack.bytes());
      const RECORD* pg = reinterpret_cast<const RECORD*>(stack.bytes());
      // The page that pageval names holds the remainder and the others count as full: at 250 with
      // a capacity of 100, it lists 50. Reading further would claim stale numbers as free.
      UINT E = Q == fc.pageval ? n : cap;
      for (UINT k = 0; k < E; k++) {
        result++;
        take(pg[k], U_FREE, "FREE");
      }
    }
    return result;
  }
  // With no free records left, the index record and page can still be allocated. They are claimed
  // here, or they would show up as orphans.
  if (fc.ixval != 0) {
    report_info("IXREC[0]: %#x", fc.ixval);
    take(fc.ixval, U_IXREC, "IXREC");
    result = 1;
  }
  if (fc.pageval != 0) {
    report_info("IXPAGE[0][0]: %#x", fc.pageval);
    take(fc.pageval, U_IXPAGE, "IXPAGE");
    result++;
  }
  return result;
}

namespace {

void record_report(const std::vector<Use>& t) {
  const fileconfig& fc = fm_fcnf();
  report_line("NUMFRECS: %u RPP: %u\n", fdata->numfrecs, FM_FRS_CAPACITY);
  report_line("LOWWATER: %#x\n", fdata->lowwater);
  report_line("IXVAL:    %#x ALLOCATED: %u\n", fc.ixval, fdata->ixflag);
  report_line("PAGEVAL:  %#x ALLOCATED: %u\n", fc.pageval, fdata->pageflag);
  report_line("\n+record report\n");
  report_line("%7s %6s  %s\n", "record", "frame", "use");
  for (size_t r = 0; r < t.size(); r++)
    report_line("%7zx %6x  %c%s\n", r, t[r].frame, ck_snapshot_mark(static_cast<RECORD>(r)), USES[t[r].use]);
}

// ---- frame and vector checks ----

struct Node {
  int next = -1, parent = -1, child = -1, sibling = -1;  // indexes into the node list
  FRAME frame = 0;
  UINT offset = 0, size = 0, vecnum = 0, length = 0, type = 0, esz = 0;
  bool tallied = false;  // allocated, and its length fits its block
};

// Indexed by class_of's result. Slot 0 stays empty, since no type maps to it, and the reports
// start at 1.
struct Tally {
  uint64_t count[9] = {}, used[9] = {}, tail[9] = {};
};

// Maps a header's type and element size to an index into CLASSES, or to one of the two refusals,
// which must not be used as an index. Type 5 is split by size, so 4-byte elements give 5, map-4.
UINT class_of(UINT type, UINT esz) {
  switch (type) {
    case 1: return esz == 1 ? 1 : C_BADSIZE;
    case 2: return esz == 1 ? 2 : C_BADSIZE;
    case 5: return esz == 1 ? 3 : esz == 2 ? 4 : esz == 4 ? 5 : 6;
    case 9: return esz == 8 ? 7 : C_BADSIZE;
    case 12: return esz == 8 ? 8 : C_BADSIZE;
    case 0: return C_BADSIZE;
    default: return C_BADTYPE;
  }
}

uint16_t u16(const uint8_t* b, UINT at) {
  uint16_t v;
  memcpy(&v, b + at, 2);
  return v;
}

// The buddy blocks of frame f's data in `data`, appended to `nodes`; returns
// the first node's index.
int walk_blocks(FRAME f, const uint8_t* data, std::vector<Node>& nodes) {
  CkRun& run = ck_run();
  int first = static_cast<int>(nodes.size()), prev = -1;
  for (UINT u = 0; u < PARAGRAPHS;) {
    VHDR h;
    memcpy(&h.word, data + static_cast<size_t>(u) * 16, 4);
    UINT bs = (h.word >> VHDR::BLKSIZ_SHIFT) & VHDR::BLKSIZ_MASK;
    // Class 1 is one paragraph and class 17 the whole frame of 65536. Any other class gives no
    // usable step to the next header, so the walk stops and keeps the blocks found so far.
    if (bs < 1 || bs > 17) {
      report_error(1, "FRAME: %#x block at paragraph %#x has block size class %u", f, u, bs);
      break;
    }
    Node n;
    n.frame = f;
    n.offset = u;
    n.size = 1u << (bs - 1);
    if (((h.word >> VHDR::AVAIL_SHIFT) & 1) == 0) {
      // Numbered across the whole run, so the counter also serves as the total of allocated
      // blocks.
      n.vecnum = ++run.vectors;
      n.length = h.word & VHDR::LENGTH_MASK;
      n.type = (h.word >> VHDR::TYPE_SHIFT) & VHDR::TYPE_MASK;
      n.esz = 1u << ((h.word >> VHDR::ELTSIZ_SHIFT) & VHDR::ELTSIZ_MASK);
    }
    // A buddy block starts at a multiple of its size: 4 paragraphs may start at 8 but not at 6.
    // The misplaced block is still listed, and the walk goes on behind it.
    if (u % n.size != 0)
      report_error(1, "FRAME: %#x block offset %#x does not match block size: %#x", f, u, n.size);
    if (prev >= 0) nodes[prev].next = static_cast<int>(nodes.size());
    prev = static_cast<int>(nodes.size());
    nodes.push_back(n);
    u += n.size;
  }
  return static_cast<int>(nodes.size()) > first ? first : -1;
}

// Compares the frame's availmap with its free list heads, then follows each list through the
// blocks. Damage is reported once per list, and the first disagreement between map and head ends
// the frame's check.
void check_free_lists(FRAME f, const FHDR& e, const uint8_t* data) {
  for (UINT c = 1; c <= 17; c++) {
    UINT h = e.m.boffs[c];
    // Class c spans 2^(c+3) bytes, and its bit has that same number: class 1 is 16 bytes and bit
    // 4, class 17 is 1 MiB and bit 20.
    bool bit = (e.m.availmap >> (c + 3)) & 1;
    if (bit != (h != MM_NOBLK)) {
      report_error(1, "FRAME: %#x availmap disagrees with free list", f);
      report_line("  blocksize: %#x availmap: %#x freehead: %#x\n", c, e.m.availmap, h);
      return;
    }
    if (!bit) continue;
    UINT prev = MM_NOBLK, at = h;
    bool ok = true;
    for (UINT steps = 0; at != MM_NOBLK; steps++) {
      const uint8_t* b = data + static_cast<size_t>(at) * 16;
      UINT word;
      memcpy(&word, b, 4);
      bool is_free = (word >> VHDR::AVAIL_SHIFT) & 1;
      UINT bs = (word >> VHDR::BLKSIZ_SHIFT) & VHDR::BLKSIZ_MASK;
      // Every block on the list must be free, of the list's class, and point back to the block
      // just left; the first one points back to MM_NOBLK. The test comes before the forward link
      // is read, so a bad block is not followed.
      if (steps >= FREE_WALK_LIMIT || !is_free || bs != c || u16(b, 4) != prev) {
        ok = false;
        break;
      }
      prev = at;
      at = u16(b, 0);
    }
    if (!ok) report_error(1, "FRAME: %#x corrupted size %#x free list", f, c);
  }
}

// Tallies frame f's nodes; returns its free bytes and fills its columns.
uint64_t tally_frame(FRAME f, std::vector<Node>& nodes, int first, Tally& run, Tally& frame) {
  uint64_t free_par = 0;
  for (int i = first; i >= 0; i = nodes[i].next) {
    Node& n = nodes[i];
    // Free blocks add to the free total only. Refused vectors below keep their vecnum, so a
    // reference can still find them, but they enter no class total.
    if (n.vecnum == 0) {
      free_par += n.size;
      continue;
    }
    UINT c = class_of(n.type, n.esz);
    if (c == C_BADTYPE) {
      report_error(1, "invalid vector type: %u", n.type);
      continue;
    }
    if (c == C_BADSIZE) {
      report_error(1, "invalid element size: %u", n.esz);
      continue;
    }
    uint64_t U = static_cast<uint64_t>(n.esz) * n.length + 4;
    uint64_t room = static_cast<uint64_t>(n.size) * 16;
    // Four header bytes count as used, but the elements of types above 8 start at byte 8. A
    // compound vector of 3 uses 28 bytes, needs 32, and just fits two paragraphs.
    uint64_t need = n.type > 8 ? 8 + static_cast<uint64_t>(n.length) * 8 : U;
    if (need > room || U > room) {
      report_error(1, "FRAME: %#x %s vector at paragraph %#x length %#x does not fit its block of %#llx bytes", f,
                   CLASSES[c], n.offset, n.length, static_cast<unsigned long long>(room));
      continue;
    }
    n.tallied = true;
    // Cannot wrap, because U was found to fit the room above.
    uint64_t T = room - U;
    frame.count[c]++;
    frame.used[c] += U;
    frame.tail[c] += T;
    // A tail larger than the used part suggests a block class too big for its vector: 8 bytes used
    // of 32 leave 24 and are warned about. A single paragraph is exempt, as there is no smaller
    // class.
    if (n.size >= 2 && n.offset != 0xFFFE && T > U)
      report_warning("FRAME: %#x %s vector at paragraph %#x used %#llx of %#llx\n", f, CLASSES[c], n.offset,
                     static_cast<unsigned long long>(U), static_cast<unsigned long long>(room));
  }
  for (int c = 0; c < 9; c++) {
    run.count[c] += frame.count[c];
    run.used[c] += frame.used[c];
    run.tail[c] += frame.tail[c];
  }
  return free_par * 16;
}

// Finds the allocated block that starts exactly at paragraph co of frame cf. A free block there,
// an offset inside a block and a frame beyond the list all give -1.
int find_child(const std::vector<Node>& nodes, const std::vector<int>& firsts, FRAME cf, UINT co) {
  if (cf >= firsts.size()) return -1;
  for (int i = firsts[cf]; i >= 0; i = nodes[i].next)
    if (nodes[i].offset == co) return nodes[i].vecnum ? i : -1;
  return -1;
}

// Climbing the parents comes to an end because link_children refuses any link that would close a
// loop.
bool is_ancestor_or_self(const std::vector<Node>& nodes, int a, int n) {
  for (int i = n; i >= 0; i = nodes[i].parent)
    if (i == a) return true;
  return false;
}

// Turns the references held by one frame's vectors into parent, child and sibling links. A child
// may lie in a later frame, so the blocks of all frames must have been listed first.
void link_children(std::vector<Node>& nodes, const std::vector<int>& firsts, int first, const uint8_t* data) {
  for (int i = first; i >= 0; i = nodes[i].next) {
    Node& n = nodes[i];
    // Only a tallied vector has a length that was checked against its block; an unchecked one
    // could send the element loop past the block's end.
    if (!n.tallied || n.type <= 8 || n.length == 0) continue;
    // Elements are taken last to first and each child is put at the head of the list, so the
    // siblings end up in element order: references to A, B, C leave A first, then B, then C.
    for (UINT k = n.length; k-- > 0;) {
      uint64_t v;
      memcpy(&v, data + static_cast<size_t>(n.offset) * 16 + 8 + static_cast<size_t>(k) * 8, 8);
      UELT e{v};
      if (e.etype() == 0) continue;
      FRAME cf = e.frame();
      UINT co = e.offset();
      int c = find_child(nodes, firsts, cf, co);
      if (c < 0) {
        report_error(1, "FRAME: %#x OFFSET: %#x child not found", cf, co);
        continue;
      }
      if (nodes[c].parent >= 0) {
        // The details come before the error, because without -c report_error does not return.
        report_line("FRAME: %#x offset: %#x vector at has two parents\n", cf, co);
        report_line("  1: frame %#x offset %#x\n", n.frame, n.offset);
        const Node& p = nodes[nodes[c].parent];
        report_error(1, "  2: frame %#x offset %#x", p.frame, p.offset);
        continue;
      }
      // If A holds B and B refers back to A, the climb from B meets A and the link is refused.
      // Otherwise the parent climb and the tree report would never end.
      if (is_ancestor_or_self(nodes, c, i)) {
        report_error(1, "FRAME: %#x OFFSET: %#x vector is its own descendant", cf, co);
        continue;
      }
      nodes[c].parent = i;
      nodes[c].sibling = n.child;
      n.child = c;
    }
  }
}

void dump_vector_tree(const std::vector<Node>& nodes, int root) {
  // An explicit stack: a deep tree cannot exhaust the program's own.
  std::vector<int> stack{root};
  // Prints vector numbers instead of list indexes; 0 stands for no link.
  auto num = [&](int i) { return i >= 0 ? nodes[i].vecnum : 0u; };
  while (!stack.empty()) {
    int i = stack.back();
    stack.pop_back();
    const Node& n = nodes[i];
    UINT c = class_of(n.type, n.esz);
    // A refused vector can still be linked as a child, so its error is reported and counted again
    // here.
    if (c == C_BADTYPE) report_error(1, "invalid vector type: %u", n.type);
    if (c == C_BADSIZE) report_error(1, "invalid element size: %u", n.esz);
    report_line("%7x%8s%6x%7x%7x%7x%7x%8x%8x\n", n.vecnum, c < 9 ? CLASSES[c] : "invalid", n.frame, n.offset,
                n.size, n.length, num(n.parent), num(n.child), num(n.sibling));
    std::vector<int> kids;
    for (int k = n.child; k >= 0; k = nodes[k].sibling) kids.push_back(k);
    // Pushed in reverse, so the first child is popped next and the tree prints depth first in
    // element order.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
}

}  // namespace

// Counts map entries up to the first 0; entries behind a gap are not seen.
UINT ck_header_count() {
  const RECORD* map = ck_run().hfrmmap;
  UINT n = 0;
  while (n < FM_MAPENTRIES && map[n] != 0) n++;
  return n;
}

// Lets every known owner claim its records, then judges the leftovers. Orphans can be told only
// after the free list has been walked, and packing needs the finished table.
void ck_record_check() {
  const memconfig& m = fm_cnf()->mcnf;
  uint64_t max = maxrecord();
  report_info("MAX RECORD: %#llx", static_cast<unsigned long long>(max));
  report_info("RECORDUSE: %llu bytes", static_cast<unsigned long long>(max * 8));
  std::vector<Use> t(max, Use{0, 0});
  // Set directly, since in_range refuses record 0.
  t[0] = {U_CONFIG, 0};
  RECORD r = m.hfrmmap[0];
  if (r != 0) {
    if (!in_range(r))
      report_error(1, "HFM RECORD: %#x > MAXRECORD: %#llx", r, static_cast<unsigned long long>(max));
    else
      mark(t, r, U_HFRMMAP, 0);
  }
  report_info("HFM RECORDs: %#x", r != 0 ? 1u : 0u);
  const RECORD* map = ck_run().hfrmmap;
  UINT hdrs = ck_header_count();
  for (UINT i = 0; i < hdrs; i++) {
    // A header record is booked under its own frame number, the one just before the data frames it
    // describes.
    if (!in_range(map[i]))
      report_error(1, "HDR RECORD: %#x > MAXRECORD: %#llx", map[i], static_cast<unsigned long long>(max));
    else
      mark(t, map[i], U_HEADER, 1 + FM_HDRFRAMES * i);
  }
  report_info("HDR RECORDs: %#x", hdrs);
  bool dismounted = fm_fcnf().dbstate == DB_CLEAN;
  Buf hdr;
  each_frame(hdr, [&](FRAME f, const FHDR& e) {
    // A 0 in either number means the frame has no such record, so only numbers of max and above
    // are errors.
    RECORD B = e.d.before, A = e.d.after, G = e.d.garbage;
    UINT C = e.d.check;
    if (B >= max) report_error(1, "FRAME: %#x BEFORE(%#x) > MAXRECORD(%#llx)", f, B, static_cast<unsigned long long>(max));
    if (A >= max) report_error(1, "FRAME: %#x AFTER(%#x) > MAXRECORD(%#llx)", f, A, static_cast<unsigned long long>(max));
    bool empty = (e.m.availmap & MM_EMPTYMAP) != 0;
    // A frame without an after record must be marked empty in its availmap, and one with a record
    // must not be. The message names the state found: "not empty" when the record is missing.
    if ((A == 0) != empty) report_error(1, "FRAME: %#x AFTER(%#x) is %sempty", f, A, A == 0 ? "not " : "");
    if (dismounted && C > m.check) report_error(1, "FRAME: %#x invalid checkpoint: %u", f, C);
    // One record may serve as both images of a frame. It is claimed once, as two claims would be
    // reported as a double use.
    if (B == A && in_range(B)) {
      mark(t, B, U_BEFAFT, f);
    } else {
      if (in_range(B)) mark(t, B, U_BEFORE, f);
      if (in_range(A)) mark(t, A, U_AFTER, f);
    }
    if (B == 0 && A == 0 && in_range(G) && C > m.check) mark(t, G, U_PENDING, f);
  });
  UINT walked = ck_walk_free_records(t);
  report_info("FRS RECORDs: %#x", walked);
  // An orphan is a warning and not an error, so it does not keep a packing from going ahead.
  for (size_t i = 0; i < t.size(); i++)
    if (t[i].use == U_ORPHAN) report_warning("RECORD: %#zx is orphaned\n", i);
  CkRun& run = ck_run();
  if (run.reports & CK_DR) record_report(t);
  // Packing relies on the table to say which records are in use, so any error stops it, even under
  // -c.
  if (!run.pack || run.errors != 0) return;
  // Orphans go with the free records: nothing names them, and a packing cut
  // short leaves its work as orphans for the next one to finish.
  uint64_t gone = walked;
  for (size_t i = 1; i < t.size(); i++) gone += t[i].use == U_ORPHAN;
  // With 100 records, 12 met in the free walk and 3 orphans, 85 remain. The upper bound keeps the
  // subtraction from wrapping.
  if (gone != 0 && gone <= fm_fcnf().recordcount) {
    pack_free_records(t, static_cast<RECORD>(fm_fcnf().recordcount - gone));
  } else {
    // Nothing to move; the end still completes the cut of a packing that
    // was killed after its CONFIG record (a no-op otherwise).
    run.pack_end = true;
    // corvcheck_main hands these two to fm_endpack when it closes the mount.
    run.pack_count = fm_fcnf().recordcount;
    run.pack_map = m.hfrmmap[0];
  }
}

// Reads each data frame once to list and tally its blocks. The vector check then needs a second
// reading, as references can be resolved only when the blocks of all frames are known.
void ck_frame_check() {
  CkRun& run = ck_run();
  bool vec = run.level & CK_VECTOR;
  UINT framecount = fm_cnf()->mcnf.framecount;
  uint64_t covered = static_cast<uint64_t>(ck_header_count()) * FM_HDRFRAMES;
  if (framecount >= covered && framecount != 0) {
    report_error(1, "FRAMES: %#x beyond the header map's %#llx", framecount, static_cast<unsigned long long>(covered));
    return;
  }
  std::vector<int> firsts;
  if (vec) {
    report_info("QBLOCK ARRAY: %llu bytes", (static_cast<unsigned long long>(framecount) + 1) * 64);
    // Indexed by frame number, hence the extra slot; -1 stays for headers, empty frames and frames
    // with no readable block.
    firsts.assign(static_cast<size_t>(framecount) + 1, -1);
  }
  std::vector<Node> nodes;
  Tally total;
  uint64_t free_bytes = 0;
  if (run.reports & CK_DF) {
    report_line("\n+frame report - each vector type reports count/used/tail (sizes in bytes)\n");
    report_line("%6s%5s %12s %12s %12s %12s %12s %12s %12s %12s\n", "frame", "free", "bit", "byte", "map-1", "map-2",
                "map-4", "map-8", "compound", "connect");
  }
  Buf hdr, data;
  uint64_t max = maxrecord();
  each_frame(hdr, [&](FRAME f, const FHDR& e) {
    RECORD A = e.d.after;
    // An out-of-range number was already reported by the record check, which runs first; under -c
    // the run can still get here.
    if (A == 0 || A >= max) return;
    read_rec(A, data.bytes());
    // Without the vector check nothing looks back at earlier frames, so the list holds one frame
    // at a time.
    if (!vec) nodes.clear();
    int first = walk_blocks(f, data.bytes(), nodes);
    if (vec) firsts[f] = first;
    check_free_lists(f, e, data.bytes());
    Tally fr;
    uint64_t fb = first >= 0 ? tally_frame(f, nodes, first, total, fr) : 0;
    free_bytes += fb;
    if (run.reports & CK_DF) {
      std::string cols;
      for (int c = 1; c < 9; c++) {
        // Three 64-bit numbers in hex take at most 48 digits; with two slashes and the end mark
        // that makes 51 bytes.
        char cell[80];
        snprintf(cell, sizeof cell, "%llx/%llx/%llx", static_cast<unsigned long long>(fr.count[c]),
                 static_cast<unsigned long long>(fr.used[c]), static_cast<unsigned long long>(fr.tail[c]));
        char col[96];
        snprintf(col, sizeof col, " %12s", cell);
        cols += col;
      }
      report_line("%6x%5llx%s\n", f, static_cast<unsigned long long>(fb), cols.c_str());
    }
  });
  report_line("\n+database vector distribution report (totals in bytes)\n");
  report_line("%8s%9s%12s%12s%12s\n", "vectype", "count", "bytes used", "tail bytes", "available");
  uint64_t tu = 0, tt = 0;
  for (int c = 1; c < 9; c++) {
    report_line("%8s%9llu%12llu%12llu%12llu\n", CLASSES[c], static_cast<unsigned long long>(total.count[c]),
                static_cast<unsigned long long>(total.used[c]), static_cast<unsigned long long>(total.tail[c]), 0ull);
    tu += total.used[c];
    tt += total.tail[c];
  }
  // This count covers every allocated block, refused ones included, so it can exceed the sum of
  // the rows above. Free bytes belong to no class and appear only here.
  report_line("%8s%9llu%12llu%12llu%12llu\n", "total", static_cast<unsigned long long>(run.vectors),
              static_cast<unsigned long long>(tu), static_cast<unsigned long long>(tt),
              static_cast<unsigned long long>(free_bytes));
  if (!vec) return;

  // Vector check: the child references of compound and connect vectors.
  each_frame(hdr, [&](FRAME f, const FHDR& e) {
    RECORD A = e.d.after;
    if (A == 0 || A >= max || firsts[f] < 0) return;
    read_rec(A, data.bytes());
    link_children(nodes, firsts, firsts[f], data.bytes());
  });
  if (run.reports & CK_DV) {
    report_line("\n+vector report - container offset and size in paragraphs\n");
    report_line("%7s%8s%6s%7s%7s%7s%7s%8s%9s\n", "vecnum", "vectype", "frame", "offset", "consiz", "eltcnt", "parent",
                "1st sib", "next sib");
    // The tree starts at the first block of the first data frame. Vectors that cannot be reached
    // from it are not printed.
    int root = find_child(nodes, firsts, 2, 0);
    if (root < 0)
      report_error(1, "FRAME: %#x OFFSET: %#x child not found", 2, 0);
    else
      dump_vector_tree(nodes, root);
  }
}
