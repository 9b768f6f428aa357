// Maps and compound vectors longer than a block against std::vector
// models: the fixture and model runs shared by the normal tests and the
// long run.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

#include "engine/cmp/tests/cmp_fixture.h"

// run_map_model and run_cmpnd_model apply random operations to a stored vector and to a plain one,
// then compare them in full after a step. The vectors use 64-KiB segments and may use a small
// fan-out, which makes the trees deeper. expect_map and expect_cmpnd check the contents and end in
// check_tree, which walks the segment tree itself; a step must also give back the registers and
// pins it took.
class AsegTest : public CmpTest {
 protected:
  void TearDown() override {
    // The fan-out is not tied to one vector and would carry over into the next test; 0 restores
    // the full one.
    con_set_fanout(0);
    CmpTest::TearDown();
  }

  // A compound vector of n at the column root's place of root, holding
  // 64-KiB-segment vectors in its first two elements (held in *a, *b).
  static VID small_pair(CVID root, ELT n, VID* a, VID* b) {
    VID holder = vec_get1(root, 2);
    // n has to be at least 2. The caller ends up with three handles to give back: the holder and
    // the two elements.
    c_create(holder, n);
    *a = vec_get(holder, 1);
    *b = vec_get(holder, 2);
    (*a)->vflag |= SMALLSEG_VFLAG;
    (*b)->vflag |= SMALLSEG_VFLAG;
    return holder;
  }

  // Checks the tree under node: 1 to F slots but at the root, leaves at one
  // depth, count entries their subtrees' sums, segments non-empty, of the
  // kind, each as long as its entry; returns the subtree's count.
  ELT walk(CVID node, bool is_root, int depth, int& leaf_depth, VTYPE kind, UINT* maxw) {
    // Slots start at element 3, after the count map in element 1 and one more element that is not
    // read here: physlen 6 means 4 slots.
    const PELT n = node->physlen - 2;
    EXPECT_LE(n, con_fanout());
    if (!is_root) {
      EXPECT_GE(n, 1u);
    }
    VID cm = vec_get1(node, 1);
    EXPECT_EQ(cm->physlen, n);
    ELT total = 0;
    for (PELT s = 1; s <= n; s++) {
      VID k = vec_get1(node, s + 2);
      ELT c = 0;
      if (k->vtype == CONNECT_TYPE) {
        c = walk(k, false, depth + 1, leaf_depth, kind, maxw);
      } else {
        // leaf_depth starts at -1 and is shared by the whole walk: the first leaf sets it and
        // later ones must match.
        if (leaf_depth < 0) leaf_depth = depth;
        EXPECT_EQ(leaf_depth, depth) << "leaves at one depth";
        EXPECT_EQ(k->vtype, kind);
        EXPECT_GT(k->physlen, 0u) << "empty segment " << s;
        c = k->physlen;
        *maxw = std::max(*maxw, k->eltsiz);
      }
      // Compared with the count found by walking down, so an entry left stale by an insertion or
      // deletion shows up here.
      EXPECT_EQ(map_get(cm, s), c) << "count entry " << s;
      total += c;
      k->inuse--;
    }
    cm->inuse--;
    return total;
  }
  void check_tree(CVID v, ELT len, VTYPE kind) {
    if (v->vtype != CONNECT_TYPE) {
      // An empty map may have another type, so with len 0 the type is compared with itself and
      // passes. A compound vector must keep its type even when empty.
      EXPECT_EQ(v->vtype, len || kind != MAP_TYPE ? kind : v->vtype);
      EXPECT_EQ(v->physlen, len);
      return;
    }
    int leaf_depth = -1;
    UINT maxw = 0;
    EXPECT_EQ(walk(v, true, 0, leaf_depth, kind, &maxw), len);
    // An elt_count of 0 is not checked; any other must be the full length.
    if (v->elt_count) {
      EXPECT_EQ(v->elt_count, len);
    }
    // The width kept for the whole map is an upper bound: it may stay above the widest segment
    // left, but must not fall below it.
    if (kind == MAP_TYPE) {
      EXPECT_GE(map_maxesiz(v), maxw);
    }
  }

  // Every value through a context read front to back (the neighbour
  // shortcut) and a sample through map_get.
  template <class Pick>
  void expect_map(CVID v, const std::vector<MVAL>& m, Pick& pick) {
    ASSERT_EQ(map_length(v), m.size());
    CTXREG* ctx = v->ctxreg;
    mreg_open(ctx);
    for (ELT e = 1; e <= m.size(); e++) {
      MVAL got = mreg_next(ctx, e);
      if (got != m[e - 1]) {
        // FAIL returns at once, so the context is closed first and not left open.
        mreg_close(ctx);
        FAIL() << "element " << e << " is " << got << " not " << m[e - 1];
      }
    }
    mreg_close(ctx);
    for (int i = 0; i < 20 && !m.empty(); i++) {
      ELT e = 1 + pick(m.size());
      ASSERT_EQ(map_get(v, e), m[e - 1]) << "element " << e;
    }
    check_tree(v, m.size(), MAP_TYPE);
  }

  // About three values in four are below 200 and fit one byte, so widening happens now and then,
  // not at once.
  template <class Rng>
  MVAL small_or_wide(Rng& rng) {
    return rng() % 4 ? rng() % 200 : value(rng);
  }

  // Random operations on a map with 64-KiB segments (fan-out f: 0 full).
  void run_map_model(uint64_t seed, PELT f, int steps) {
    con_set_fanout(f);
    std::mt19937_64 rng(seed);
    // pick(0) gives 0 instead of a division by zero, which an empty map would otherwise cause.
    auto pick = [&](ELT n) { return n ? rng() % n : 0; };
    VID v = vec_get1(root(), 2);
    v->vflag |= SMALLSEG_VFLAG;
    static const UINT widths[] = {1, 2, 4, 8};
    const UINT w0 = widths[pick(4)];
    // Less than three blocks' worth, so a run may start with an empty map, a single block or a
    // tree.
    std::vector<MVAL> m(pick(3 * vec_maxlen(v, w0)));
    map_create(v, m.size(), w0);
    // The number of 8-byte elements a block holds. Runs of up to this length, or three times it,
    // can cross segments.
    const ELT bigstep = vec_maxlen(v, 8);
    ASSERT_NO_FATAL_FAILURE(expect_map(v, m, pick));
    for (int step = 0; step < steps && !HasFatalFailure(); step++) {
      // Baselines for the two checks at the end of the step: an operation has to give back the
      // registers and pins it took.
      const int used0 = regs_in_use(), pins0 = pins();
      const ELT len = m.size();
      const int op = static_cast<int>(pick(11));
      SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step << " op " << op << " len " << len);
      switch (op) {
        case 0: {  // insertion anywhere, small or several blocks long
          ELT at = 1 + pick(len + 3), n = pick(3) ? 1 + pick(20) : 1 + pick(3 * bigstep);
          insertelt(v, at, n);
          // An insertion past the end also adds the gap: len 10, at 13, n 2 becomes 4 zeros at 11.
          // The comma keeps both changes under the if.
          if (at > len + 1) n += at - len - 1, at = len + 1;
          m.insert(m.begin() + static_cast<ptrdiff_t>(at - 1), n, 0);
          break;
        }
        case 1: {  // deletion inside one segment, across several, past the end
          ELT at = 1 + pick(len + 2), n = pick(2) ? 1 + pick(50) : 1 + pick(len + 1);
          deletelt(v, at, n);
          if (at <= len) m.erase(m.begin() + static_cast<ptrdiff_t>(at - 1), m.begin() + static_cast<ptrdiff_t>(std::min(len, at - 1 + n)));
          break;
        }
        case 2: {  // puts, some past the end, some wide
          for (int i = 0; i < 20; i++) {
            ELT e = 1 + pick(m.size() + 4);
            MVAL x = small_or_wide(rng);
            map_put(v, e, x);
            if (e > m.size()) m.resize(e, 0);
            m[e - 1] = x;
          }
          break;
        }
        case 3: {  // adjust above a threshold taken from the values
          MVAL thresh = m.empty() ? 1 : m[pick(m.size())] + pick(3) - 1;
          // About two times in three below 300, otherwise 2^8, 2^16, 2^24 or 2^32, which push
          // small values over a width boundary.
          MVAL delta = pick(3) ? pick(300) : MVAL{1} << (8 + 8 * pick(4));
          // An element that would pass the largest 64-bit value brings delta down to 1: 2^64 - 100
          // cannot take 300.
          for (MVAL x : m)
            if (x && x >= thresh && x > ~MVAL{0} - delta) delta = 1;
          map_adjust(v, thresh, delta);
          for (MVAL& x : m)
            if (x && x >= thresh) x += delta;
          break;
        }
        case 4: {  // append
          std::vector<MVAL> list(1 + pick(pick(2) ? 30 : bigstep));
          for (MVAL& x : list) x = small_or_wide(rng);
          map_append(v, list.data(), static_cast<UINT>(list.size()));
          m.insert(m.end(), list.begin(), list.end());
          break;
        }
        case 5: {  // a growing context writing on from a point
          CTXREG* ctx = v->ctxreg;
          ELT L = mreg_open(ctx);
          ctx->end_count = 1 + pick(100);
          // from is at most L + 1, so the writes leave no gap. The map ends where they end: from 5
          // with cnt 3 in a map of 20 leaves 7 elements.
          ELT from = 1 + pick(L + 1), cnt = 1 + pick(pick(2) ? 50 : bigstep);
          std::vector<MVAL> vals(cnt);
          for (ELT i = 0; i < cnt; i++) {
            vals[i] = small_or_wide(rng);
            mreg_putnext(ctx, from + i, vals[i]);
          }
          mreg_close(ctx);
          // Closing cuts after the highest element written.
          m.resize(from + cnt - 1, 0);
          std::copy(vals.begin(), vals.end(), m.begin() + static_cast<ptrdiff_t>(from - 1));
          break;
        }
        case 6: {  // gathers ascending, descending, random
          if (m.empty()) break;
          std::vector<UBINT> list(1 + pick(3000));
          const int order = static_cast<int>(pick(3));
          for (UBINT& x : list) x = 1 + pick(m.size());
          if (order == 0) std::sort(list.begin(), list.end());
          if (order == 1) std::sort(list.rbegin(), list.rend());
          // Worked out before the gather, which writes the values over the positions in list.
          std::vector<UBINT> want(list.size());
          for (size_t i = 0; i < list.size(); i++) want[i] = m[list[i] - 1];
          CTXREG* ctx = v->ctxreg;
          mreg_open(ctx);
          mreg_get_multi_u8(ctx, list.data(), static_cast<UINT>(list.size()));
          mreg_close(ctx);
          ASSERT_EQ(list, want);
          break;
        }
        case 7: {  // fills crossing segments
          if (m.empty()) break;
          ELT from = 1 + pick(m.size()), cnt = 1 + pick(m.size() - from + 1);
          CTXREG* ctx = v->ctxreg;
          mreg_open(ctx);
          if (pick(2)) {
            MVAL x = small_or_wide(rng);
            mreg_fillval(ctx, from, x, cnt);
            std::fill(m.begin() + static_cast<ptrdiff_t>(from - 1), m.begin() + static_cast<ptrdiff_t>(from - 1 + cnt), x);
          } else {
            std::vector<MVAL> list(cnt);
            for (MVAL& x : list) x = small_or_wide(rng);
            mreg_fill_u8(ctx, from, list.data(), static_cast<UINT>(cnt));
            std::copy(list.begin(), list.end(), m.begin() + static_cast<ptrdiff_t>(from - 1));
          }
          mreg_close(ctx);
          break;
        }
        case 8: {  // a move within the map
          if (m.size() < 2) break;
          ELT n = 1 + pick(std::min<ELT>(m.size() / 2, 3000));
          ELT se = 1 + pick(m.size() - n + 1), de = 1 + pick(m.size() - n + 1);
          vec_move_range(v, v, de, se, n);
          // The ranges may overlap, so the model saves the source, clears it and then writes the
          // target; moved values win over the zeros. Moving 2 elements of a, b, c, d from 1 to 2
          // gives 0, a, b, d.
          std::vector<MVAL> tmp(m.begin() + static_cast<ptrdiff_t>(se - 1), m.begin() + static_cast<ptrdiff_t>(se - 1 + n));
          for (ELT i = 0; i < n; i++) m[se - 1 + i] = 0;
          for (ELT i = 0; i < n; i++) m[de - 1 + i] = tmp[i];
          break;
        }
        case 10: {  // bulk insertion; every inserted element written after
          if (len == 0) break;
          ELT N = 1 + pick(4);
          std::vector<ELT> beg, num;
          ELT pos = 1 + pick(len), total = 0;
          // Positions count the groups before them: a group of 3 at 5 and a gap of 2 put the next
          // at 10. The gap is either under 100, 0 included, or 4090 to 4101, around 4096.
          for (ELT i = 0; i < N && pos <= len + total + 1; i++) {
            num.push_back(1 + pick(pick(4) ? 30 : bigstep));
            beg.push_back(pos);
            total += num.back();
            pos += num.back() + (pick(2) ? pick(100) : 4090 + pick(12));
          }
          insertelt_bulk(v, beg.data(), num.data(), static_cast<UINT>(beg.size()));
          for (size_t i = 0; i < beg.size(); i++) {
            m.insert(m.begin() + static_cast<ptrdiff_t>(beg[i] - 1), num[i], 0);
            // The new elements are written before the comparison, so it does not rest on what the
            // bulk insertion leaves in them. beg[i] is already the final position, as later groups
            // lie behind it.
            for (ELT e = beg[i]; e < beg[i] + num[i]; e++) map_put(v, e, 0);
          }
          break;
        }
        case 9: {  // a scan to a later value not above the target
          if (m.size() < 2) break;
          ELT e = 1 + pick(m.size() - 1);
          MVAL tgt = m[e];  // element e + 1 qualifies at the latest
          // start is below e, so the scan begins at e or earlier and has to stop at e + 1 at the
          // latest.
          ELT start = pick(e);  // scan from start + 1
          ELT want_at = start + 1, evens = 0;
          while (m[want_at - 1] > tgt) {
            if (!(m[want_at - 1] & 1)) evens++;
            want_at++;
          }
          if (!(m[want_at - 1] & 1)) evens++;
          CTXREG* ctx = v->ctxreg;
          mreg_open(ctx);
          // With start 0 the scan follows the open directly and begins at element 1.
          if (start) mreg_next(ctx, start);
          ELT cnt = 0;
          MVAL got = mreg_scan(ctx, tgt, &cnt);
          ELT at = ctx->beg_count + ctx->curr_element;
          mreg_close(ctx);
          ASSERT_EQ(got, m[want_at - 1]);
          ASSERT_EQ(at, want_at);
          ASSERT_EQ(cnt, evens);
          break;
        }
      }
      ASSERT_EQ(regs_in_use(), used0);
      ASSERT_EQ(pins(), pins0);
      ASSERT_NO_FATAL_FAILURE(expect_map(v, m, pick));
    }
    v->inuse--;
  }

  // ---- compound vectors: model entries are atomic values (>= 0) or the
  // ids of stored children (< 0), each child a one-element map of its id.
  using Word = int64_t;
  // A negative word is stored as a map holding its positive id, -7 as a map with the value 7. Ids
  // start at 1, since 0 could not be told from an atomic value.
  void set_word(CVID v, ELT e, Word w) {
    VID k = vec_get(v, e);
    if (w >= 0) {
      vec_atomic(k, static_cast<UBINT>(w));
    } else {
      map_create(k, 1, 8);
      map_put(k, 1, static_cast<MVAL>(-w));
    }
    vec_release(k);
  }
  void expect_cmpnd(CVID v, const std::vector<Word>& m) {
    ASSERT_EQ(c_length(v), m.size());
    CTXREG* ctx = v->ctxreg;
    creg_open(ctx);
    std::vector<ELT> stored;
    for (ELT e = 1; e <= m.size(); e++) {
      creg_next(ctx, e, CREG_POS);
      UELT x{*creg_elt(ctx)};
      const Word w = m[e - 1];
      // etype 0 marks an atomic value. For a stored child only the type is compared here; its id
      // is checked after the close.
      if ((w >= 0) != (x.etype() == 0) || (w >= 0 && x.ueltval != static_cast<UBINT>(w))) {
        creg_close(ctx, CREG_POS);
        FAIL() << "element " << e << " is " << x.ueltval << " not " << w;
      }
      if (w < 0) stored.push_back(e);
    }
    // Jumps by search, either way.
    for (ELT i = 0; i < 20 && !m.empty(); i++) {
      // Spreads 20 jumps over the vector: with 3000 elements they begin 1001, 2920, 1839, so both
      // directions occur.
      ELT e = 1 + (i * 7919 + m.size() / 3) % m.size();
      EXPECT_EQ(creg_next(ctx, e, CREG_SEARCH), CREG_SEARCH);
      UELT x{*creg_elt(ctx)};
      if (m[e - 1] >= 0) {
        EXPECT_EQ(x.ueltval, static_cast<UBINT>(m[e - 1])) << "element " << e;
      } else {
        EXPECT_EQ(x.etype(), 1u) << "element " << e;
      }
    }
    creg_close(ctx, CREG_POS);
    for (ELT e : stored) {
      VID k = vec_get(v, e);
      ASSERT_EQ(k->vtype, MAP_TYPE) << "element " << e;
      ASSERT_EQ(map_get(k, 1), static_cast<MVAL>(-m[e - 1])) << "element " << e;
      vec_release(k);
    }
    check_tree(v, m.size(), CMPND_TYPE);
  }

  void run_cmpnd_model(uint64_t seed, PELT f, int steps) {
    con_set_fanout(f);
    std::mt19937_64 rng(seed);
    auto pick = [&](ELT n) { return n ? rng() % n : 0; };
    VID v = vec_get1(root(), 2);
    v->vflag |= SMALLSEG_VFLAG;
    const ELT maxlen = vec_maxlen(v, 8);
    std::vector<Word> m(pick(3 * maxlen));
    // The new elements must read as atomic 0, the value the model starts with.
    c_create(v, m.size());
    Word next_id = 1;
    // About one word in eight is a stored child, with an id not used before.
    auto random_word = [&]() -> Word { return pick(8) ? static_cast<Word>(pick(1000)) : -next_id++; };
    auto fill = [&](ELT from, ELT cnt) {
      for (ELT e = from; e < from + cnt; e++) {
        // Leaves about three elements in four as they were.
        if (pick(4)) continue;
        Word w = random_word();
        set_word(v, e, w);
        m[e - 1] = w;
      }
    };
    fill(1, m.size());
    ASSERT_NO_FATAL_FAILURE(expect_cmpnd(v, m));
    for (int step = 0; step < steps && !HasFatalFailure(); step++) {
      const int used0 = regs_in_use(), pins0 = pins();
      const ELT len = m.size();
      const int op = static_cast<int>(pick(6));
      SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step << " op " << op << " len " << len);
      switch (op) {
        case 0: {  // insertion at the start, inside, at the end, past it
          static const int where[] = {0, 1, 2, 3};
          const int wh = where[pick(4)];
          // Start, anywhere up to the end, right at the end, or 2 to 6 places after the last
          // element.
          ELT at = wh == 0 ? 1 : wh == 1 ? 1 + pick(len + 1) : wh == 2 ? len + 1 : len + 2 + pick(5);
          ELT n = pick(3) ? 1 + pick(20) : 1 + pick(3 * maxlen);
          insertelt(v, at, n);
          if (at > len + 1) n += at - len - 1, at = len + 1;
          m.insert(m.begin() + static_cast<ptrdiff_t>(at - 1), n, 0);
          // At most the first 40 new elements are considered, the gap included; the rest must read
          // as zero.
          fill(at, std::min<ELT>(n, 40));
          break;
        }
        case 1: {  // deletion in one segment, across two, across many
          ELT at = 1 + pick(len + 2), n = pick(2) ? 1 + pick(50) : 1 + pick(len + 1);
          deletelt(v, at, n);
          if (at <= len) m.erase(m.begin() + static_cast<ptrdiff_t>(at - 1), m.begin() + static_cast<ptrdiff_t>(std::min(len, at - 1 + n)));
          break;
        }
        case 2: {  // bulk insertion, groups on either side of 4,096
          if (len == 0) break;
          ELT N = 1 + pick(4);
          std::vector<ELT> beg(N), num(N);
          ELT pos = 1 + pick(len), total = 0;
          for (ELT i = 0; i < N; i++) {
            num[i] = 1 + pick(pick(4) ? 30 : maxlen);
            beg[i] = pos;
            total += num[i];
            pos += num[i] + (pick(2) ? pick(100) : 4090 + pick(12));
            // Ends the list once the next group would start past the grown vector; this group
            // still counts.
            if (pos > len + total + 1) {
              N = i + 1;
              break;
            }
          }
          beg.resize(N);
          num.resize(N);
          insertelt_bulk(v, beg.data(), num.data(), static_cast<UINT>(N));
          // The inserted elements are not written after: a compound vector has to hold zeros there
          // by itself.
          for (ELT i = 0; i < N; i++) m.insert(m.begin() + static_cast<ptrdiff_t>(beg[i] - 1), num[i], 0);
          break;
        }
        case 3: {  // a move within the vector
          if (len < 2) break;
          ELT n = 1 + pick(std::min<ELT>(len / 2, 2000));
          ELT se = 1 + pick(len - n + 1), de = 1 + pick(len - n + 1);
          vec_move_range(v, v, de, se, n);
          std::vector<Word> tmp(m.begin() + static_cast<ptrdiff_t>(se - 1), m.begin() + static_cast<ptrdiff_t>(se - 1 + n));
          for (ELT i = 0; i < n; i++) m[se - 1 + i] = 0;
          for (ELT i = 0; i < n; i++) m[de - 1 + i] = tmp[i];
          break;
        }
        case 4: {  // a writing iterator: grows past the end, trims at close
          CTXREG* ctx = v->ctxreg;
          ELT L = creg_open(ctx);
          ctx->end_count = 1 + pick(maxlen);
          // Up to two blocks' worth against a growth step of at most one, so a run can grow
          // several times.
          ELT from = 1 + pick(L + 1), cnt = 1 + pick(pick(2) ? 40 : 2 * maxlen);
          // Stored children are stepped over: an atomic write would leave
          // their blocks unnamed.
          for (ELT e = from; e < from + cnt; e++) {
            creg_next(ctx, e, CREG_WRITE);
            // creg_next has already moved there, so a child that is stepped over still counts
            // towards the length kept at the close.
            if (e <= len && m[e - 1] < 0) continue;
            Word w = static_cast<Word>(pick(1000));
            *creg_elt(ctx) = static_cast<UBINT>(w);
            if (e > m.size()) m.resize(e, 0);
            m[e - 1] = w;
          }
          creg_close(ctx, CREG_WRITE);
          m.resize(from + cnt - 1, 0);
          break;
        }
        case 5: {  // element writes
          if (len == 0) break;
          for (int i = 0; i < 20; i++) {
            ELT e = 1 + pick(len);
            Word w = random_word();
            set_word(v, e, w);
            m[e - 1] = w;
          }
          break;
        }
      }
      ASSERT_EQ(regs_in_use(), used0);
      ASSERT_EQ(pins(), pins0);
      ASSERT_NO_FATAL_FAILURE(expect_cmpnd(v, m));
    }
    v->inuse--;
  }
};
