// The connect-node B-tree's fixture and its model run, shared by the
// normal tests and the long run.
#pragma once

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/cmp/tests/cmp_fixture.h"

// One segment of the model: the id its map holds, its counts.
struct Seg {
  // The value in element 1 of the segment's map; 0 stands for a slot still empty, which is why the
  // ids handed out start at 1.
  MVAL id;
  ELT cnt;
  // Never above cnt in the random runs, and 0 throughout when the vector has no index map.
  ELT ones;
};

class AbtreeTest : public CmpTest {
 protected:
  // The fan-out is not part of the fixture and would carry over into the next test;
  // ShapesAtTheFullFanout sets none and counts on CON_FANOUT being in force.
  void TearDown() override {
    con_set_fanout(0);
    CmpTest::TearDown();
  }
  // Element 1 of a fresh compound vector (holder_) at the column root's
  // place, held.
  VID holder_child() {
    // The use taken on holder_ is given back by each test with vec_release(holder_), once it has
    // finished with the vector below it.
    holder_ = vec_get1(root(), 2);
    c_create(holder_, 1);
    return vec_get(holder_, 1);
  }
  // A connect vector there.
  VID make_vector(ELT slots, UINT ndx2f) {
    VID cv = holder_child();
    con_create(cv, slots, ndx2f);
    return cv;
  }
  // Slot s's register of node, its use dropped (it stays cached).
  VID slot_of(CVID node, PELT s) {
    // Elements 1 and 2 of a node are its count map and index map, so slot s is element s + 2.
    VID k = vec_get1(node, s + 2);
    k->inuse--;
    return k;
  }
  // Checks every node under node against its subtree; appends the leaf
  // segments in order. Returns the subtree's (count, ones).
  std::pair<ELT, ELT> walk(CVID node, bool is_root, UINT depth, std::vector<Seg>& out, int& leaf_depth) {
    const PELT n = node->physlen - 2;
    EXPECT_LE(n, con_fanout());
    // Only the root may be without slots, as it is after make_vector(0, ...). Half-full nodes are
    // not demanded, just one slot at least and the fan-out at most.
    if (!is_root) {
      EXPECT_GE(n, 1u);
    }
    // Element 2 is a map only when the vector keeps an index; otherwise each ones count below is
    // taken as 0.
    VID cm = vec_get1(node, 1), im = vec_get1(node, 2);
    EXPECT_EQ(cm->vtype, MAP_TYPE);
    EXPECT_EQ(cm->physlen, n);
    if (im->vtype == MAP_TYPE) {
      EXPECT_EQ(im->physlen, n);
    }
    ELT cnt = 0, ones = 0;
    for (PELT s = 1; s <= n; s++) {
      VID k = vec_get1(node, s + 2);
      ELT c = 0, o = 0;
      if (k->vtype == CONNECT_TYPE) {
        // An inner slot's counts are summed afresh from its subtree, so the entry comparisons
        // below catch an ancestor that missed an update.
        std::tie(c, o) = walk(k, false, depth + 1, out, leaf_depth);
      } else {
        // The first leaf reached, with leaf_depth still -1, sets the depth that all later ones
        // must match.
        if (leaf_depth < 0) leaf_depth = static_cast<int>(depth);
        EXPECT_EQ(leaf_depth, static_cast<int>(depth)) << "leaves at one depth";
        // For a leaf slot the counts come from the node's own maps, so the entry comparisons below
        // hold trivially; check() compares these values with the model instead.
        c = map_get(cm, s);
        o = im->vtype == MAP_TYPE ? map_get(im, s) : 0;
        out.push_back({k->vtype == MAP_TYPE ? map_get(k, 1) : 0, c, o});
      }
      EXPECT_EQ(map_get(cm, s), c) << "count entry " << s;
      if (im->vtype == MAP_TYPE) {
        EXPECT_EQ(map_get(im, s), o) << "index entry " << s;
      }
      cnt += c;
      ones += o;
      k->inuse--;
    }
    cm->inuse--;
    im->inuse--;
    return {cnt, ones};
  }
  // Compares the tree with the model slot by slot, then the totals the con_ calls report. The
  // sizes are asserted first because the loop indexes both vectors by the model's length.
  void check(CVID cv, const std::vector<Seg>& model) {
    std::vector<Seg> got;
    int leaf_depth = -1;
    auto [cnt, ones] = walk(cv, true, 0, got, leaf_depth);
    ASSERT_EQ(got.size(), model.size());
    ELT tc = 0, to = 0;
    for (size_t i = 0; i < model.size(); i++) {
      ASSERT_EQ(got[i].id, model[i].id) << "slot " << i;
      ASSERT_EQ(got[i].cnt, model[i].cnt) << "slot " << i;
      ASSERT_EQ(got[i].ones, model[i].ones) << "slot " << i;
      tc += model[i].cnt;
      to += model[i].ones;
    }
    EXPECT_EQ(cnt, tc);
    EXPECT_EQ(con_length(cv), tc);
    EXPECT_EQ(con_bits(cv), tc);
    EXPECT_EQ(con_ones(cv), to);
    EXPECT_EQ(ones, to);
    EXPECT_EQ(con_size(cv), model.size());
  }
  // The held segment of ordinal q (from 0), walking from the first.
  VID seg_at(CVID cv, size_t q) {
    // con_it_next_seg passes the hold on from one segment to the next, so only the returned one is
    // held and the caller frees it. q must be below the number of slots.
    VID s = con_get_first_seg(cv);
    for (size_t i = 0; i < q; i++) s = con_it_next_seg(s);
    return s;
  }
  VID holder_ = nullptr;

  // Random slot insertions and deletions (con_bt_insert, con_bt_delete,
  // con_append, con_insert, con_delete), count updates and searches on
  // connect vectors of fan-out 4, 5 and 8 with and without index maps,
  // each segment a map holding its id, against a vector of (id, counts).
  void run_model(uint64_t seed0, uint64_t seeds) {
    for (uint64_t seed = seed0; seed < seed0 + seeds; seed++) {
      for (PELT F : {4u, 5u, 8u, 80u}) {  // 80: nodes past the searches' runs of 32 slots
        for (UINT ndx2f : {0u, 1u}) {
          SCOPED_TRACE(testing::Message() << "seed " << seed << " F " << F << " index " << ndx2f);
          // Each combination gets its own stream: seed 1 with F 4 gives 108 and 109, with F 80
          // gives 260 and 261. The values in the trace are thus enough to replay a failing run.
          std::mt19937_64 rng(seed * 100 + F * 2 + ndx2f);
          auto pick = [&](uint64_t n) { return n ? rng() % n : 0; };
          con_set_fanout(F);
          std::vector<Seg> model;
          MVAL next_id = 1;
          auto counts = [&]() {
            // Bit widths of the counts: 3 gives 0..7, 0 gives an empty segment, and 33 can pass 32
            // bits, so the node maps have to hold entries of very different widths.
            static const int bits[] = {0, 3, 8, 12, 17, 33};
            int b = bits[pick(6)];
            ELT c = b ? rng() & ((ELT{1} << b) - 1) : 0;
            ELT o = ndx2f ? (c ? pick(c + 1) : 0) : 0;
            return Seg{0, c, o};
          };
          // Fills the empty slots of ordinals q .. q + k - 1 and the model.
          auto fill = [&](CVID cv, size_t q, size_t k) {
            VID s = k ? seg_at(cv, q) : nullptr;
            for (size_t i = 0; i < k; i++) {
              // A slot just inserted must read as atomic before it gets its map. A failure here
              // leaves only the lambda; the operation loop stops through HasFatalFailure.
              ASSERT_EQ(s->vtype, ATOMIC_TYPE);
              Seg g = counts();
              g.id = next_id++;
              map_createf(s, 1, g.id, 1);
              con_update(s, g.cnt, g.ones);
              model.insert(model.begin() + static_cast<long>(q + i), g);
              // The last segment is freed rather than stepped from, since the slot after it is not
              // part of this fill.
              s = i + 1 < k ? con_it_next_seg(s) : (con_free_seg(s), nullptr);
            }
          };
          // The model's answer to a search by counts.
          auto holder = [&](ELT target, ELT* before, ELT* obefore) {
            size_t j = 0;
            ELT sum = 0, osum = 0;
            // Stops at the first slot whose running count reaches target, or at the last slot.
            // With counts 3, 0, 4: target 3 gives slot 0, target 4 gives slot 2 with 3 before it,
            // and target 9 also gives slot 2.
            if (target) {
              while (j + 1 < model.size() && sum + model[j].cnt < target) sum += model[j].cnt, osum += model[j].ones, j++;
            }
            *before = sum;
            *obefore = osum;
            return j;
          };
          size_t n0 = 1 + pick(3 * F);
          VID cv = make_vector(0, ndx2f);
          cv->inuse++;
          {
            // The insertion rewrites v and one to name the first new slot, so v may end up a child
            // of cv; the pins and the use dropped next are those of that node.
            PELT one = 1;
            VID v = cv;
            con_bt_insert(&v, &one, n0);
            while (v->xrefs) freeaddr(v);
            v->inuse--;
          }
          fill(cv, 0, n0);
          check(cv, model);
          // Taken once the vector is filled; every operation must bring both numbers back to these
          // values, which exposes a hold or pin it failed to return.
          const int used0 = regs_in_use(), pins0 = pins();
          for (int op = 0; op < 60 && !HasFatalFailure(); op++) {
            const size_t n = model.size();
            // Kinds 6 and 7 both fall to the searches, which therefore run twice as often as any
            // single change.
            const int kind = static_cast<int>(pick(8));
            SCOPED_TRACE(testing::Message() << "op " << op << " kind " << kind << " n " << n);
            switch (kind) {
              case 0: {  // con_bt_insert at slot 1, inside, after the last
                size_t q = pick(3) == 0 ? 0 : pick(3) == 0 ? n : pick(n + 1);
                size_t k = 1 + pick(3 * F);
                VID leaf = cv;
                PELT slot = 1;
                if (n) {
                  VID s = seg_at(cv, q ? q - 1 : 0);
                  leaf = vec_reg0(conn_) + s->parent;
                  // Element 3 is slot 1, hence the 2 taken off. New slots go after segment q - 1:
                  // if that is element 4 of its leaf, slot 2, they go in at slot 3. For q = 0 the
                  // first segment's own slot is used.
                  slot = s->elt - 2 + (q ? 1 : 0);
                  con_free_seg(s);
                }
                con_bt_insert(&leaf, &slot, k);
                UELT first{getcmpelt(leaf, slot + 2)};
                EXPECT_EQ(first.ueltval, 0u);
                while (leaf->xrefs) freeaddr(leaf);
                leaf->inuse--;
                fill(cv, q, k);
                break;
              }
              case 1: {  // con_bt_delete inside one node or across several
                if (n < 2) break;
                size_t q = pick(n);
                // The count stays within the slots from q on, and one less when q is 0, so that
                // the vector keeps a slot. With n 5, q 0 and F 4, k is 1..4.
                size_t k = 1 + pick(std::min<size_t>(n - q, 3 * F) - (n - q == n ? 1 : 0));
                if (k == 0) break;
                VID s = seg_at(cv, q);
                VID leaf = vec_reg0(conn_) + s->parent;
                PELT slot = s->elt - 2;
                con_free_seg(s);
                con_bt_delete(&leaf, slot, k);
                model.erase(model.begin() + static_cast<long>(q), model.begin() + static_cast<long>(q + k));
                break;
              }
              case 2: {  // con_update, counts that may need wider entries
                if (!n) break;
                size_t q = pick(n);
                VID s = seg_at(cv, q);
                Seg g = counts();
                // con_update replaces the slot's counts rather than adding to them, and the id
                // stays as it was.
                con_update(s, g.cnt, g.ones);
                model[q].cnt = g.cnt;
                model[q].ones = g.ones;
                con_free_seg(s);
                break;
              }
              case 3: {  // con_append after a held segment
                if (!n) break;
                size_t q = pick(n);
                size_t k = 1 + pick(2 * F);
                // con_append takes over the hold on the segment passed in and returns the first
                // new slot held, so just one segment is freed.
                VID s = con_append(seg_at(cv, q), k);
                EXPECT_EQ(s->vtype, ATOMIC_TYPE);
                con_free_seg(s);
                fill(cv, q + 1, k);
                break;
              }
              case 4: {  // con_insert after the segment holding posn
                ELT total = 0;
                for (const Seg& g : model) total += g.cnt;
                ELT posn = pick(4) == 0 ? 0 : pick(total + 2);
                size_t k = 1 + pick(2 * F);
                ELT b, o;
                // Position 0 means ahead of the first segment. Otherwise the new slots follow the
                // holder: with counts 3, 0, 4, posn 4 gives q = 3, and so does posn 8, past the
                // end.
                size_t q = posn == 0 || !n ? 0 : holder(posn, &b, &o) + 1;
                con_insert(cv, posn, k);
                fill(cv, q, k);
                break;
              }
              case 5: {  // con_delete after the segment holding posn
                if (n < 2) break;
                ELT total = 0;
                for (const Seg& g : model) total += g.cnt;
                ELT posn = pick(3) == 0 ? 0 : pick(total + 2);
                ELT b, o;
                size_t q = posn == 0 ? 0 : holder(posn, &b, &o) + 1;
                // When posn falls in the last segment nothing follows it to delete.
                if (q >= n || (q == 0 && n < 2)) break;
                size_t k = 1 + pick(std::min<size_t>(n - q - (q == 0), 2 * F));
                if (q == 0 && k >= n) break;
                con_delete(cv, posn, k);
                model.erase(model.begin() + static_cast<long>(q), model.begin() + static_cast<long>(q + k));
                break;
              }
              default: {  // searches by either map
                if (!n) break;
                ELT total = 0, ototal = 0;
                for (const Seg& g : model) total += g.cnt, ototal += g.ones;
                size_t j = pick(n);
                ELT at = 0;
                for (size_t i = 0; i < j; i++) at += model[i].cnt;
                // Targets sit on the edges of slot j: at is the last element ahead of it, at + 1
                // its first if it has any, at + cnt its last. total + 5 lies past the end and must
                // give the last slot.
                for (ELT target : {ELT{0}, at, at + 1, at + model[j].cnt, pick(total + 1), total, total + 5}) {
                  ELT b, o;
                  size_t want = holder(target, &b, &o);
                  // pri goes in as the target and comes back as the elements ahead of the segment;
                  // sec is output only, preset to 99 so that an unwritten result shows.
                  ELT pri = target, sec = 99;
                  VID s = con_ndx2seg(cv, &pri, &sec);
                  ASSERT_NE(s, nullptr);
                  EXPECT_EQ(map_get(s, 1), model[want].id) << "target " << target;
                  EXPECT_EQ(pri, b) << "target " << target;
                  EXPECT_EQ(sec, o) << "target " << target;
                  con_free_seg(s);
                }
                if (ndx2f && ototal) {
                  ELT target = 1 + pick(ototal);
                  size_t k = 0;
                  ELT sum = 0, csum = 0;
                  while (k + 1 < n && sum + model[k].ones < target) sum += model[k].ones, csum += model[k].cnt, k++;
                  // The mirror of the search above: cnt carries a target among the ones and
                  // returns the ones ahead, while ndx returns the elements ahead.
                  ELT cnt = target, ndx = 0;
                  VID s = con_cnt2seg(cv, &cnt, &ndx);
                  EXPECT_EQ(map_get(s, 1), model[k].id);
                  EXPECT_EQ(cnt, sum);
                  EXPECT_EQ(ndx, csum);
                  con_free_seg(s);
                }
                if (n >= 2) {
                  size_t a = pick(n), z = a + pick(n - a);
                  VID sa = seg_at(cv, a);
                  VID sz = seg_at(cv, z);
                  EXPECT_EQ(con_seg_delta(sa, sz), z - a);
                  VID sib = con_get_next_sib(sa);
                  if (a + 1 < n) {
                    ASSERT_NE(sib, nullptr);
                    EXPECT_EQ(map_get(sib, 1), model[a + 1].id);
                  } else {
                    EXPECT_EQ(sib, nullptr);
                  }
                  con_free_sib(sa, sib);
                  con_free_seg(sz);
                  con_free_seg(sa);
                  ELT b, o;
                  ELT t1 = pick(total + 2), t2 = t1 + pick(total + 2 - t1);
                  // Position 0 lies before the first segment, so starting there adds one step:
                  // with counts 3, 0, 4, positions 0..4 are 3 segments apart and 3..4 are 2.
                  EXPECT_EQ(con_seg_offset(cv, t1, t2), holder(t2, &b, &o) - holder(t1, &b, &o) + (t1 == 0))
                      << t1 << ".." << t2;
                  EXPECT_EQ(con_seg_offset(cv, 0, t2), holder(t2, &b, &o) - holder(0, &b, &o) + 1) << "0.." << t2;
                }
                if (n >= 1) {
                  // The leaf nodes walked both ways hold every slot once, in
                  // order; each leaf's next sibling is the leaf the walk
                  // reaches next.
                  for (int dir : {1, -1}) {
                    VID s = seg_at(cv, dir > 0 ? 0 : n - 1);
                    VID leaf = s - s->regnum + s->parent;
                    // The leaf's address and the segment are given up separately instead of
                    // through con_free_seg, because the walk goes on from the leaf.
                    freeaddr(leaf);
                    vec_release1(s);
                    size_t k = dir > 0 ? 0 : n - 1;
                    for (VID l = leaf; l;) {
                      const PELT m = l->physlen - 2;
                      for (PELT j = 1; j <= m; j++) {
                        // Backwards, j = 1 reads element m + 2, the last slot, and j = m reads
                        // element 3, the first.
                        VID g = vec_get1(l, dir > 0 ? j + 2 : m + 3 - j);
                        ASSERT_LT(k, n);
                        EXPECT_EQ(map_get(g, 1), model[k].id);
                        g->inuse--;
                        k += dir;
                      }
                      VID sib = dir > 0 ? con_get_next_sib(l) : nullptr;
                      if (sib) {
                        VID g = vec_get1(sib, 3);
                        // k has already moved past this leaf, so it names the first slot of the
                        // next one.
                        EXPECT_EQ(map_get(g, 1), model[k].id);
                        g->inuse--;
                      }
                      con_free_sib(l, sib);
                      l = dir > 0 ? con_it_next_par(l) : con_it_prev_par(l);
                      if (dir > 0) {
                        EXPECT_EQ(l == nullptr, sib == nullptr);
                      }
                    }
                    // Going backwards, k wraps below 0 after the first slot, so the expected end
                    // is the largest size_t.
                    EXPECT_EQ(k, dir > 0 ? n : static_cast<size_t>(-1));
                  }
                }
              }
            }
            check(cv, model);
            EXPECT_EQ(regs_in_use(), used0) << "op " << op;
            EXPECT_EQ(pins(), pins0) << "op " << op;
          }
          // Gives back the extra use taken after make_vector before the holder goes, so the next
          // combination starts with a fresh vector.
          cv->inuse--;
          vec_release(holder_);
        }
      }
    }

  }
};
