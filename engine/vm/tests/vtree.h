// A model of a tree of vectors for the vector manager's tests: random
// changes applied through registers and to the model alike, a check of the
// stored blocks against the model (read without registers), and the model
// as text for crash runs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/mm/mm.h"
#include "engine/vm/vmint.h"

// The type decides which members count: an atomic node uses value, kinds 1..8 use vals, and higher
// kinds use kids. A default node is atomic 0, which is also what an empty element holds.
struct Node {
  VTYPE type = ATOMIC_TYPE;
  UBINT value = 0;            // atomic
  UINT esz = 0;               // stored
  std::vector<UBINT> vals;    // kinds 1..8
  std::vector<Node> kids;     // compound-like: one per element
};

// Eight bytes are a case of their own because shifting a 64-bit value by 64 is undefined; a width
// of 2 gives 0xffff.
inline UBINT width_mask(UINT w) { return w == 8 ? ~UBINT{0} : (UBINT{1} << (8 * w)) - 1; }

// Counts as vec_size does: an atomic child lives in its parent's element and adds nothing. A
// compound of two, one atomic and one MAP_TYPE of three 4-byte values, gives 24 + 16 = 40.
inline UBINT model_size(const Node& n) {
  if (n.type == ATOMIC_TYPE) return 0;
  if (n.type <= 8) return vec_blkbytes(static_cast<PELT>(n.vals.size()), n.esz);
  UBINT s = vec_blkbytes(static_cast<PELT>(n.kids.size()), 8);
  for (const Node& k : n.kids) s += model_size(k);
  return s;
}

// The block at (frame, offset in paragraphs) holds the stored node n, its
// header word as block marking writes it.
inline void check_block(FRAME f, UINT off, const Node& n, const std::string& at) {
  // The header is copied out before the page's pin and lock are given back, and b is not used
  // after that.
  PAGE p = findframe(f, 0);
  const BYTE* b = mdata->pagetable[p] + size_t{off} * 16;
  uint32_t w[2];
  std::memcpy(w, b, 8);
  mdata->cachectl[p].pxrefs--;
  pglock_free(p);
  VHDR h{w[0]};
  UINT len = static_cast<UINT>(n.type > 8 ? n.kids.size() : n.vals.size());
  UINT lg = n.esz == 8 ? 3 : n.esz == 4 ? 2 : n.esz == 2 ? 1 : 0;
  // The low 27 bits must match exactly, bit 24 being 0; ten 4-byte MAP_TYPE elements give
  // 0x0450000a. The block class above them is only bounded from below, since a block may be larger
  // than its elements need.
  ASSERT_EQ(w[0] & 0x07ffffff, len | (UINT{n.type} << 20) | (lg << 25)) << at;
  ASSERT_GE(h.blksiz(), size(vec_blkbytes(len, n.esz))) << at;
  if (n.esz == 8) {
    ASSERT_EQ(w[1], 0u) << at;
  }
  // The element's path is written out only on a failure, or for a child
  // block: built for every element it was most of a large tree's check.
  for (PELT e = 1; e <= len; e++) {
    UBINT got = getpelt_novec(f, off, e);
    if (n.type <= 8) {
      ASSERT_EQ(got, n.vals[e - 1]) << at << "/" << e;
      continue;
    }
    const Node& k = n.kids[e - 1];
    if (k.type == ATOMIC_TYPE) {
      ASSERT_EQ(got, k.value) << at << "/" << e;
      continue;
    }
    UELT u{got};
    ASSERT_EQ(u.etype(), 1u) << at << "/" << e;
    ASSERT_EQ(u.ctype(), k.type > 8 ? 1u : 0u) << at << "/" << e;
    check_block(u.frame(), u.offset(), k, at + "/" + std::to_string(e));
    // A failed ASSERT in the nested call returns only from that call, so the failure has to be
    // tested here to stop the walk.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The element `e` (as its parent holds it) names the node n.
inline void check_elt(UBINT e, const Node& n, const std::string& at) {
  if (n.type == ATOMIC_TYPE) {
    ASSERT_EQ(e, n.value) << at;
    return;
  }
  UELT u{e};
  ASSERT_EQ(u.etype(), 1u) << at;
  check_block(u.frame(), u.offset(), n, at);
}

// ---- the model as text ----
inline void write_node(std::ostream& o, const Node& n) {
  // The count comes before the contents, so read_node knows how much to take. A node with the
  // 4-byte values 7 and 9 becomes its type, then 0 4 2 7 9; kids follow their parent depth first.
  o << n.type << ' ' << n.value << ' ' << n.esz << ' ';
  if (n.type > 8) {
    o << n.kids.size() << '\n';
    for (const Node& k : n.kids) write_node(o, k);
  } else {
    o << n.vals.size();
    for (UBINT v : n.vals) o << ' ' << v;
    o << '\n';
  }
}
// Expects a fresh node, as the vector its type does not use is left alone. Returns false on short
// or malformed text, with n partly filled.
inline bool read_node(std::istream& in, Node* n) {
  UINT t;
  size_t cnt;
  if (!(in >> t >> n->value >> n->esz >> cnt)) return false;
  n->type = static_cast<VTYPE>(t);
  if (n->type > 8) {
    n->kids.resize(cnt);
    for (Node& k : n->kids)
      if (!read_node(in, &k)) return false;
  } else {
    n->vals.resize(cnt);
    for (UBINT& v : n->vals)
      if (!(in >> v)) return false;
  }
  return true;
}

// ---- random changes ----
class TreeWorker {
 public:
  explicit TreeWorker(uint64_t seed) : rng_(seed) {}

  // One random change below the compound vector `top` (held) whose model is
  // `tn`. Every register taken is given back.
  void step(CVID top, Node& tn) {
    std::vector<VID> held;
    VID c = top;
    Node* cn = &tn;
    // Goes one level down with a chance of two in three, choosing only compound-like kids that
    // have elements. The registers on the path stay held, because a change to a child writes its
    // new address through its parent's register.
    while (pick(3) != 0) {
      std::vector<PELT> sub;
      for (PELT j = 1; j <= cn->kids.size(); j++)
        if (cn->kids[j - 1].type > 8 && !cn->kids[j - 1].kids.empty()) sub.push_back(j);
      if (sub.empty()) break;
      PELT j = sub[pick(sub.size())];
      c = vec_get1(c, j);
      held.push_back(c);
      cn = &cn->kids[j - 1];
    }
    // Only an empty top gets here without elements, as the descent skips empty kids.
    if (cn->kids.empty()) return release(held);
    PELT j = 1 + static_cast<PELT>(pick(cn->kids.size()));
    VID kid = vec_get1(c, j);
    held.push_back(kid);
    Node& kn = cn->kids[j - 1];
    switch (pick(10)) {
      case 0:
      case 1:
      case 2:
        create(kid, kn, c->pool);
        break;
      case 3:
        // The shift clears bit 63, which vec_atomic refuses because it marks a child address.
        vec_atomic(kid, rng_() >> 1);
        kn = Node{ATOMIC_TYPE, kid->vvalue, 0, {}, {}};
        break;
      case 4:
        vec_remove(kid, 2);
        kn = Node{};
        break;
      case 5:
      case 6: {
        PELT k = 1 + static_cast<PELT>(pick(cn->kids.size()));
        // Moving an element onto itself would remove the block before it could be taken over.
        if (k == j) break;
        VID dst = vec_get1(c, k);
        held.push_back(dst);
        if (pick(2)) {
          vec_copy(dst, kid);
          cn->kids[k - 1] = kn;
        } else {
          // vec_move refuses a pinned source, so the other changes must leave no pin on a kid. In
          // the model kn refers to element j, so it is copied to k before j is emptied.
          vec_move(dst, kid);
          cn->kids[k - 1] = kn;
          cn->kids[j - 1] = Node{};
        }
        break;
      }
      case 7:
        reshape(kid, kn);
        break;
      case 8:
        if (kn.type == CMPND_TYPE || kn.type == ATOMIC_TYPE) batch(kid, kn, c->pool);
        break;
      default:
        if (kn.type >= 1 && kn.type <= 8) {
          for (int i = 0; i < 3; i++) {
            PELT e = 1 + static_cast<PELT>(pick(kn.vals.size()));
            UBINT v = rng_() & width_mask(kn.esz);
            putpelt(kid, e, v);
            kn.vals[e - 1] = v;
          }
        }
        break;
    }
    release(held);
  }

  // n must not be 0. The plain remainder, unlike a library distribution, gives the same choices
  // for a seed on any platform.
  size_t pick(size_t n) { return static_cast<size_t>(rng_() % n); }

 private:
  void release(const std::vector<VID>& held) {
    // Only the hold goes: the register stays cached with its fields, so later steps also run
    // against cached registers.
    for (VID v : held) v->inuse--;
  }

  void create(CVID kid, Node& kn, POOL pool) {
    static const VTYPE kinds[] = {BIT_TYPE, BYTE_TYPE, MAP_TYPE, MAP_TYPE, CMPND_TYPE, CONNECT_TYPE};
    VTYPE t = kinds[pick(6)];
    UINT esz = t > 8 ? 8 : t == MAP_TYPE ? 1u << pick(4) : t == BYTE_TYPE ? 1 : 4;
    PELT len = t > 8 ? 1 + static_cast<PELT>(pick(6)) : 1 + static_cast<PELT>(pick(pick(8) ? 300 : 9000));
    // Compound-like vectors are always zeroed: their model starts with atomic 0 kids, and a random
    // element with bit 63 set would read as a child address.
    UINT how = t > 8 ? 0 : static_cast<UINT>(pick(3));  // 0 zero, 1 copy, 2 written
    std::vector<uint64_t> src;
    kid->vflag |= pick(2) ? NOADDR_VFLAG : 0;
    if (how == 0) kid->vflag |= ZERO_VFLAG;
    Node n{t, 0, esz, {}, {}};
    if (t > 8) {
      n.kids.resize(len);
    } else {
      n.vals.assign(len, 0);
    }
    if (how == 1) {
      // The copy takes whole 16-byte paragraphs and so may read past the last element. A block of
      // 17 bytes is read up to byte 32; 17 / 8 + 3 words provide 40.
      src.assign(vec_blkbytes(len, esz) / 8 + 3, 0);
      for (PELT e = 1; e <= len; e++) {
        UBINT v = rng_() & width_mask(esz);
        // The source is laid out like a block: 8-byte elements start at byte 8, narrower ones at
        // byte 4, so the second 2-byte element is at 6.
        std::memcpy(reinterpret_cast<BYTE*>(src.data()) + (esz == 8 ? 8 * size_t{e} : 4 + size_t{e - 1} * esz), &v,
                    esz);
        n.vals[e - 1] = v;
      }
      kid->vflag |= COPY_VFLAG;
      kid->srcp = src.data();
    }
    // Noted now because vec_create clears the flag, and it decides whether a pin is left to give
    // back.
    bool noaddr = kid->vflag & NOADDR_VFLAG;
    EXPECT_NE(vec_create(kid, t, len, esz), nullptr);
    EXPECT_EQ(kid->xrefs, noaddr ? 0u : 1u);
    EXPECT_EQ(kid->vflag & (ZERO_VFLAG | COPY_VFLAG | NOADDR_VFLAG), 0u);
    kid->srcp = nullptr;
    (void)pool;
    if (how == 2) {
      for (PELT e = 1; e <= len; e++) {
        UBINT v = rng_() & width_mask(esz);
        putpelt(kid, e, v);
        n.vals[e - 1] = v;
      }
    }
    if (!noaddr) freeaddr(kid);
    kn = std::move(n);
  }

  void reshape(CVID kid, Node& kn) {
    if (kn.type == ATOMIC_TYPE) return;
    bool cmp = kn.type > 8;
    size_t len = cmp ? kn.kids.size() : kn.vals.size();
    switch (pick(3)) {
      case 0: {
        PELT at = 1 + static_cast<PELT>(pick(len + 1));
        PELT n = 1 + static_cast<PELT>(pick(cmp ? 3 : 700));
        insertpelt(kid, at, n);
        if (cmp)
          kn.kids.insert(kn.kids.begin() + (at - 1), n, Node{});
        else
          kn.vals.insert(kn.vals.begin() + (at - 1), n, 0);
        break;
      }
      case 1: {
        if (len < 2) return;
        PELT at = 1 + static_cast<PELT>(pick(len));
        PELT n = 1 + static_cast<PELT>(pick(len - at + 1));
        // One element is kept, so that pick in later steps is not called with 0. With five
        // elements, at 1 and n 5, four are deleted.
        if (n == len) n--;
        if (n == 0) return;
        deletepelt(kid, at, n);
        if (cmp)
          kn.kids.erase(kn.kids.begin() + (at - 1), kn.kids.begin() + (at - 1 + n));
        else
          kn.vals.erase(kn.vals.begin() + (at - 1), kn.vals.begin() + (at - 1 + n));
        break;
      }
      default: {
        UINT bytes = vec_blkbytes(static_cast<PELT>(len), kn.esz);
        // Grows the block and shrinks it back, so its address may change while the model stays as
        // it is. 404 bytes ask for 824, capped at a page.
        expandvec(kid, bytes * 2 + 16 < MM_PAGESIZE ? bytes * 2 + 16 : MM_PAGESIZE);
        freeaddr(kid);
        shrinkvec(kid, bytes);
        break;
      }
    }
    // Each change above leaves the block pinned once; the early returns come before any pin is
    // taken.
    freeaddr(kid);
  }

  // A compound child whose first children are made in one page.
  void batch(CVID kid, Node& kn, POOL pool) {
    PELT len = 2 + static_cast<PELT>(pick(5));
    kid->vflag |= ZERO_VFLAG;
    vec_create(kid, CMPND_TYPE, len, 8);
    freeaddr(kid);
    PELT cnt = 1 + static_cast<PELT>(pick(len));
    UINT esz = 1u << pick(4);
    REGNUM kids[8] = {};
    // Slot 0 is unused, and cnt is at most 6. The blocks must fit one page together: 400 elements
    // of 8 bytes take 3208 bytes, a 4096-byte block, so six need 24576.
    for (PELT j = 1; j <= cnt; j++) kids[j] = 1 + static_cast<REGNUM>(pick(400));
    Node n{CMPND_TYPE, 0, 8, {}, {}};
    n.kids.resize(len);
    // vec_createm replaces the lengths in kids with register numbers, so the lengths are saved
    // first.
    std::vector<PELT> counts(kids, kids + cnt + 1);
    vec_createm(kids, kid, MAP_TYPE, pool, esz, cnt);
    VMREG* base = reg_base(kid);
    for (PELT j = 1; j <= cnt; j++) {
      VMREG* k = base + kids[j];
      Node m{MAP_TYPE, 0, esz, std::vector<UBINT>(counts[j]), {}};
      for (PELT e = 1; e <= counts[j]; e++) {
        UBINT v = rng_() & width_mask(esz);
        putpelt(k, e, v);
        m.vals[e - 1] = v;
      }
      // vec_createm hands the children back pinned and held, and they are not in the list that
      // step releases, so both are undone here.
      freeaddr(k);
      k->inuse--;
      n.kids[j - 1] = std::move(m);
    }
    kn = std::move(n);
  }

  std::mt19937_64 rng_;
};
