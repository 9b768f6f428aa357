// Read-ahead over connect maps, compound vectors and inverted lists, and
// cmp_sel, against models of the vectors' frames and elements.
#include "engine/bit/tests/bmap_model.h"

using namespace bmaptest;

namespace {

struct SegInfo {
  ELT first, last;
  FRAME frame;
};

class FetchTest : public MapCastTest {
 protected:
  static std::vector<SegInfo> segments(CVID cvec) {
    std::vector<SegInfo> out;
    ELT before = 0;
    for (VID s = con_get_first_seg(cvec); s; s = con_it_next_seg(s)) {
      const ELT n = con_node_bits(s);
      out.push_back({before + 1, before + n, s->vframe});
      before += n;
    }
    return out;
  }
  // The frames of the segments holding the wanted elements.
  static std::set<FRAME> frames_for(const std::vector<SegInfo>& segs, const Posns& wanted) {
    std::set<FRAME> f;
    for (POSN w : wanted)
      for (const SegInfo& s : segs)
        if (w >= s.first && w <= s.last) f.insert(s.frame);
    return f;
  }
  // Frames requested in this pass; none asked twice while kept at the
  // head of the list.
  std::set<FRAME> queued() {
    std::set<FRAME> f;
    for (const auto& l : log_.lists) {
      std::set<FRAME> kept, fresh;
      for (const SORTWORK4& r : l) {
        if (r.tid == 0) {
          kept.insert(r.eid);
        } else {
          EXPECT_FALSE(kept.count(r.eid)) << "frame " << r.eid << " asked again";
          fresh.insert(r.eid);
        }
      }
      f.insert(fresh.begin(), fresh.end());
    }
    log_.lists.clear();
    return f;
  }
  // The frames of a pass as requested: consecutive repeats collapse.
  static std::vector<FRAME> collapsed(const std::vector<FRAME>& f) {
    std::vector<FRAME> out;
    for (FRAME x : f)
      if (out.empty() || out.back() != x) out.push_back(x);
    return out;
  }
  static std::vector<FRAME> seg_frames(const std::vector<SegInfo>& segs, const Posns& wanted) {
    std::vector<FRAME> f;
    size_t i = 0;
    for (const SegInfo& s : segs) {
      while (i < wanted.size() && wanted[i] < s.first) i++;
      if (i < wanted.size() && wanted[i] <= s.last) f.push_back(s.frame);
    }
    return collapsed(f);
  }
  // The requests of the lists handed over, in order.
  std::vector<FRAME> requests() {
    std::vector<FRAME> f;
    for (const auto& l : log_.lists)
      for (const SORTWORK4& r : l)
        if (r.tid) f.push_back(r.eid);
    return f;
  }
  // The 8-byte words of a compound or connect compound vector.
  static std::vector<UBINT> words(CVID vec) {
    std::vector<UBINT> w;
    CTXREG* c = vec->ctxreg;
    const ELT n = creg_open(c);
    for (ELT e = 1; e <= n; e++) {
      creg_next(c, e, CREG_POS);
      w.push_back(*creg_elt(c));
    }
    creg_close(c, CREG_POS);
    return w;
  }
  // A compound vector of n elements: every third a stored map holding its
  // element number, the others atomic values.
  static void make_cmp(CVID vec, ELT n, bool smallseg) {
    vec->ctx_valid = 0;
    vec->vflag = smallseg ? vec->vflag | SMALLSEG_VFLAG : vec->vflag & ~SMALLSEG_VFLAG;
    c_create(vec, n);
    for (ELT k = 1; k <= n; k++) {
      if (k % (n > 1000 ? 50 : 3) == 0) {
        VID ch = vec_get(vec, k);
        map_create(ch, 1, 4);
        map_put(ch, 1, k);
        vec_free(ch);
      } else {
        itov(vec, k, 1000 + k);
      }
    }
  }
};

TEST_F(FetchTest, MapReadAhead) {
  VMREG *map = r_[0], *sel = r_[1], *plain = r_[2], *xs = r_[3];
  std::vector<MVAL> vals(600000);
  for (ELT i = 0; i < vals.size(); i++) vals[i] = (MVAL{1} << 40) + i;
  make_map(map, vals);
  ASSERT_EQ(map->vtype, CONNECT_TYPE);
  const std::vector<SegInfo> segs = segments(map);
  ASSERT_GE(segs.size(), 4u);
  make_map(plain, {1, 2, 3});
  const int p0 = pins(), u0 = in_use();

  EXPECT_EQ(map_rah(plain, nullptr, 0, 5), 5u);
  EXPECT_TRUE(log_.lists.empty());
  EXPECT_EQ(map_rah(map, nullptr, 0, 0), vals.size());
  EXPECT_TRUE(map->vflag & FETCHED_VFLAG);
  std::set<FRAME> all;
  for (const SegInfo& s : segs) all.insert(s.frame);
  EXPECT_EQ(queued(), all);
  EXPECT_EQ(map_rah(map, nullptr, 0, 7), 7u);  // already fetched
  EXPECT_TRUE(log_.lists.empty());

  std::mt19937_64 rng(5);
  for (int round = 0; round < 6; round++) {
    map->vflag &= ~FETCHED_VFLAG;
    const Posns s = subset(rng, vals.size(), round % 2 ? 3 : 1);
    make_bits(sel, s);
    EXPECT_EQ(map_rah(map, sel, 0, 0), s.size());
    EXPECT_GE(frames_for(segs, s).size(), 2u);
    EXPECT_EQ(requests(), seg_frames(segs, s));
    EXPECT_EQ(queued(), frames_for(segs, s));
    // Ordinals beg .. beg + num - 1 of sel; the flag is clear again after.
    map->vflag &= ~FETCHED_VFLAG;
    const ELT beg = 1 + rng() % s.size(), num = 1 + rng() % 50;
    const Posns part(s.begin() + (beg - 1), s.begin() + std::min<ELT>(beg - 1 + num, s.size()));
    EXPECT_EQ(map_rah(map, sel, beg, num), part.size());
    EXPECT_FALSE(map->vflag & FETCHED_VFLAG);
    EXPECT_EQ(queued(), frames_for(segs, part));
    // Through X_s: the wanted elements are the ordinals in X_s of the ones
    // both have.
    Posns x, both, wanted;
    for (POSN k = 1; k <= vals.size(); k++) x.push_back(2 * k + (rng() % 2));
    for (size_t i = 0; i < x.size(); i++)
      if (rng() % 4000 == 0) {
        both.push_back(x[i]);
        wanted.push_back(i + 1);
      }
    both.push_back(x.back() + 3);
    make_bits(xs, x);
    make_bits(sel, both);
    EXPECT_EQ(con_fetch_segs(map, xs, sel), wanted.size());
    EXPECT_TRUE(map->vflag & FETCHED_VFLAG);
    EXPECT_EQ(requests(), seg_frames(segs, wanted));
    EXPECT_EQ(queued(), frames_for(segs, wanted));
  }
  // An empty selection fetches nothing and leaves the flag alone.
  map->vflag &= ~FETCHED_VFLAG;
  vec_atomic(sel, 0);
  EXPECT_EQ(con_fetch_segs(map, nullptr, sel), 0u);
  EXPECT_FALSE(map->vflag & FETCHED_VFLAG);
  EXPECT_EQ(map_rah(map, sel, 0, 0), 0u);
  EXPECT_TRUE(log_.lists.empty());
  EXPECT_EQ(pins(), p0);
  EXPECT_EQ(in_use(), u0);
}

// The children's frames at the selected elements, plain and connect, with
// and without X_s.
TEST_F(FetchTest, CmpFetchElts) {
  VMREG *vec = r_[0], *sel = r_[1], *xs = r_[2];
  for (bool big : {false, true}) {
    const ELT n = big ? 300000 : 600;
    make_cmp(vec, n, false);
    ASSERT_EQ(vec->vtype, big ? CONNECT_TYPE : CMPND_TYPE);
    const std::vector<UBINT> w = words(vec);
    std::vector<SegInfo> segs;
    if (big) segs = segments(vec);
    std::mt19937_64 rng(n);
    const int p0 = pins(), u0 = in_use();
    for (int round = 0; round < 3; round++) {
      vec->vflag &= ~FETCHED_VFLAG;
      log_.lists.clear();
      Posns s = subset(rng, n, round);
      make_bits(sel, s);
      Posns elts = s;
      const bool with_x = round == 2;
      if (with_x) {
        Posns x, both;
        elts.clear();
        for (POSN k = 1; k <= n; k++) x.push_back(3 * k);
        for (size_t i = 0; i < x.size(); i++)
          if (rng() % 7 == 0) {
            both.push_back(x[i]);
            elts.push_back(i + 1);
          }
        both.push_back(1);  // not in X_s
        make_bits(xs, x);
        make_bits(sel, both);
      }
      std::set<FRAME> want = big ? frames_for(segs, elts) : std::set<FRAME>{};
      std::vector<FRAME> seq = big ? seg_frames(segs, elts) : std::vector<FRAME>{}, kids;
      for (POSN e : elts)
        if (w[e - 1] >> 63) {
          want.insert(static_cast<FRAME>(w[e - 1] >> 32) & 0x7fffffff);
          kids.push_back(static_cast<FRAME>(w[e - 1] >> 32) & 0x7fffffff);
        }
      kids = collapsed(kids);
      seq.insert(seq.end(), kids.begin(), kids.end());
      ASSERT_FALSE(kids.empty());
      const ELT got = cmp_fetch_elts(vec, with_x ? xs : nullptr, sel);
      EXPECT_EQ(got, big || !with_x ? elts.size() : elts.size() + 1);
      EXPECT_EQ(requests(), seq);
      EXPECT_EQ(queued(), want);
      EXPECT_EQ(static_cast<bool>(vec->vflag & FETCHED_VFLAG), big);
      EXPECT_EQ(pins(), p0);
      EXPECT_EQ(in_use(), u0);
    }
  }
}

// The frames under the roots of the connect lists RUS holds at X_s.
TEST_F(FetchTest, ConFetchRuvs) {
  VMREG *rus = r_[0], *xs = r_[1];
  rus->ctx_valid = 0;
  c_create(rus, 8);
  std::mt19937_64 rng(11);
  std::set<FRAME> want;
  std::vector<FRAME> seq;
  for (ELT k = 1; k <= 8; k++) {
    VID l = vec_get(rus, k);
    Posns ps;
    POSN p = 0;
    const int n = k % 3 == 0 ? 1 : k % 3 == 1 ? 30000 : 50;
    for (int i = 0; i < n; i++) ps.push_back(p += 1 + rng() % (POSN{1} << 30));
    make_bits(l, ps);
    if (k % 3 == 1) {
      EXPECT_EQ(l->vtype, CONNECT_TYPE);
      if (k != 7)
        for (const SegInfo& s : segments(l)) {
          want.insert(s.frame);
          seq.push_back(s.frame);
        }
    }
    vec_free(l);
  }
  make_bits(xs, {1, 2, 3, 4, 5, 6, 8});
  ASSERT_FALSE(want.empty());
  const int p0 = pins(), u0 = in_use();
  con_fetch_ruvs(rus, xs);
  EXPECT_EQ(requests(), collapsed(seq));
  EXPECT_EQ(queued(), want);
  vec_atomic(xs, 0);
  con_fetch_ruvs(rus, xs);
  EXPECT_TRUE(log_.lists.empty());
  EXPECT_EQ(pins(), p0);
  EXPECT_EQ(in_use(), u0);
}

// Lists shorter than the sort buffer (lowered for the test): a hand-over
// that keeps the whole list ends the pass, a full queue ends the walk of
// cmp_fetch_elts, and otherwise the kept frames lead the next list. Every
// segment here is a 1 MiB block of its own frame.
TEST_F(FetchTest, HandOvers) {
  VMREG *map = r_[0], *sel = r_[1], *vec = r_[2], *rus = r_[3];
  std::vector<MVAL> vals(5 * 131071, MVAL{1} << 40);
  make_map(map, vals);
  ASSERT_EQ(segments(map).size(), 5u);
  vec->ctx_valid = rus->ctx_valid = 0;
  c_create(vec, 5);
  c_create(rus, 2);
  for (ELT k = 1; k <= 5; k++) {
    VID ch = vec_get(vec, k);
    map_create(ch, 131071, 8);
    vec_free(ch);
  }
  for (ELT k = 1; k <= 2; k++) {
    VID ch = vec_get(rus, k);
    make_map(ch, std::vector<MVAL>(3 * 131071, MVAL{1} << 40));
    vec_free(ch);
  }
  cast_set_batch_limit(4);
  auto sizes = [&] {
    std::vector<size_t> n;
    for (const auto& l : log_.lists) n.push_back(l.size());
    log_.lists.clear();
    return n;
  };
  using Sizes = std::vector<size_t>;
  // By the read-ahead's answer: its distinct frames kept (all of them
  // here), the whole list kept, a full queue, two kept.
  const Sizes segs_want[4] = {{4}, {4}, {4, 1}, {4, 3}};
  const Sizes kids_want[4] = {{4}, {4}, {4}, {4, 3}};
  const Sizes ruvs_want[4] = {{4}, {4}, {4, 2}, {4, 4}};
  make_bits(sel, {1, 2, 3, 4, 5});
  for (UINT answer : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "answer " << answer);
    log_.answer_full = answer;
    map->vflag &= ~FETCHED_VFLAG;
    bit_mask(r_[4], 1, vals.size());
    EXPECT_EQ(con_fetch_segs(map, nullptr, r_[4]), vals.size());
    EXPECT_EQ(sizes(), segs_want[answer]);
    EXPECT_EQ(cmp_fetch_elts(vec, nullptr, sel), 5u);
    EXPECT_EQ(sizes(), kids_want[answer]);
    make_bits(r_[4], {1, 2});
    con_fetch_ruvs(rus, r_[4]);
    EXPECT_EQ(sizes(), ruvs_want[answer]);
  }
}

// Stored children move, atomic ones are copied; plain and connect
// sources; a selection of more than 131,071 ones gives a connect vector.
TEST_F(FetchTest, CmpSelMatchesTheModel) {
  VMREG *src = r_[0], *sel = r_[1], *dst = r_[2];
  // A connect source is read ahead unless FETCHED_VFLAG says it was.
  for (auto [big, rah] : {std::pair{false, true}, {true, true}, {true, false}}) {
    const ELT n = big ? 20000 : 900;
    make_cmp(src, n, big);
    std::mt19937_64 rng(n + 1);
    const std::vector<UBINT> before = words(src);
    const Posns s = subset(rng, n, big ? 2 : 0);
    make_bits(sel, s);
    src->vflag = rah ? src->vflag & ~FETCHED_VFLAG : src->vflag | FETCHED_VFLAG;
    log_.lists.clear();
    const int p0 = pins(), u0 = in_use();
    cmp_sel(dst, src, sel);
    EXPECT_EQ(pins(), p0);
    EXPECT_EQ(in_use(), u0);
    EXPECT_EQ(!log_.lists.empty(), big && rah);
    std::vector<UBINT> after_src = before;
    std::vector<UBINT> want;
    for (POSN p : s) {
      want.push_back(before[p - 1]);
      if (before[p - 1] >> 63) after_src[p - 1] = 0;
    }
    EXPECT_EQ(words(dst), want);
    EXPECT_EQ(words(src), after_src);
    // The moved children belong to dst now: they read their numbers.
    for (ELT d = 1; d <= want.size(); d++) {
      if (!(want[d - 1] >> 63)) continue;
      VID ch = vec_get(dst, d);
      EXPECT_EQ(map_get(ch, 1), s[d - 1]);
      vec_free(ch);
    }
  }
  vec_atomic(sel, 0);
  cmp_sel(dst, src, sel);
  EXPECT_EQ(dst->vtype, CMPND_TYPE);
  EXPECT_EQ(c_length(dst), 0u);

  // 140,000 atomic elements all selected.
  src->ctx_valid = 0;
  src->vflag &= ~SMALLSEG_VFLAG;
  c_create(src, 140000);
  CTXREG* c = src->ctxreg;
  creg_open(c);
  for (ELT e = 1; e <= 140000; e++) {
    creg_next(c, e, CREG_WRITE);
    *creg_elt(c) = e;
  }
  creg_close(c, CREG_WRITE);
  bit_mask(sel, 1, 140000);
  cmp_sel(dst, src, sel);
  EXPECT_EQ(dst->vtype, CONNECT_TYPE);
  const std::vector<UBINT> got = words(dst);
  ASSERT_EQ(got.size(), 140000u);
  for (ELT e = 1; e <= 140000; e += 997) EXPECT_EQ(got[e - 1], e);
  EXPECT_EQ(got.back(), 140000u);
}

}  // namespace
