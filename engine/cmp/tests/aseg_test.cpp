#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "engine/cmp/tests/aseg_model.h"
#include "engine/tst/harness/iofault.h"

namespace {

TEST_F(AsegTest, MapsMatchTheModel) {
  for (uint64_t seed : {1, 2})
    for (PELT f : {0u, 4u}) {
      ASSERT_NO_FATAL_FAILURE(run_map_model(seed, f, 30));
    }
}

TEST_F(AsegTest, CompoundVectorsMatchTheModel) {
  for (uint64_t seed : {1, 2})
    for (PELT f : {0u, 4u}) {
      ASSERT_NO_FATAL_FAILURE(run_cmpnd_model(seed, f, 30));
    }
}

std::vector<MVAL> read_map(CVID v) {
  std::vector<MVAL> m(map_length(v));
  for (ELT e = 1; e <= m.size(); e++) m[e - 1] = map_get(v, e);
  return m;
}

TEST_F(AsegTest, CreationAndWideningPastOneBlock) {
  VID v = vec_get1(root(), 2);
  // Full-page blocks: 262,143 4-byte elements fit, one more does not.
  map_create(v, 262143, 4);
  EXPECT_EQ(v->vtype, MAP_TYPE);
  map_create(v, 262144, 4);
  ASSERT_EQ(v->vtype, CONNECT_TYPE);
  EXPECT_EQ(map_length(v), 262144u);
  EXPECT_EQ(map_maxesiz(v), 4u);
  EXPECT_EQ(con_size(v), 2u);
  check_tree(v, 262144, MAP_TYPE);
  // A full plain map of 1-byte values widened to 4 bytes: four segments,
  // the same values.
  v->vflag |= SMALLSEG_VFLAG;
  std::vector<MVAL> m(65532);
  for (ELT e = 1; e <= m.size(); e++) m[e - 1] = e % 251;
  map_create(v, 0, 1);
  map_append(v, m.data(), static_cast<UINT>(m.size()));
  ASSERT_EQ(v->vtype, MAP_TYPE);
  map_put(v, 7, 0x10000);
  m[6] = 0x10000;
  ASSERT_EQ(v->vtype, CONNECT_TYPE);
  EXPECT_EQ(con_size(v), 4u);
  EXPECT_EQ(map_maxesiz(v), 4u);
  EXPECT_EQ(read_map(v), m);
  check_tree(v, m.size(), MAP_TYPE);
  // map_createf past one block fills every segment.
  map_createf(v, 40000, 0x1234, 1);
  EXPECT_EQ(map_maxesiz(v), 2u);
  EXPECT_EQ(read_map(v), std::vector<MVAL>(40000, 0x1234));
  map_zero(v);
  EXPECT_EQ(read_map(v), std::vector<MVAL>(40000, 0));
  v->inuse--;
}

// The whole-map copies: values past one append's 65,536 and past one block,
// a longer map replaced by a shorter one, no values, an atomic vector.
TEST_F(AsegTest, WholeMapValuesAndAssign) {
  VID v = vec_get1(root(), 2);
  v->vflag |= SMALLSEG_VFLAG;
  std::vector<MVAL> m(70000);
  for (ELT e = 1; e <= m.size(); e++) m[e - 1] = e % 7 == 0 ? MVAL{0x123456789} : e % 251;
  map_assign(v, m);
  ASSERT_EQ(v->vtype, CONNECT_TYPE);
  EXPECT_EQ(read_map(v), m);
  EXPECT_EQ(map_values(v), m);
  const std::vector<MVAL> few = {5, 0, 300};
  map_assign(v, few);
  EXPECT_EQ(read_map(v), few);
  EXPECT_EQ(map_values(v), few);
  map_assign(v, {});
  EXPECT_EQ(map_length(v), 0u);
  EXPECT_TRUE(map_values(v).empty());
  vec_atomic(v, 5);
  EXPECT_TRUE(map_values(v).empty());
  v->inuse--;
}

// Full-page segments made before the vector takes small segments (a
// temporary moved into a column): inserting into one longer than the
// vector's maximum makes new small segments instead of growing it past
// a block.
TEST_F(AsegTest, InsertIntoSegmentsLongerThanTheMaximum) {
  VID v = vec_get1(root(), 2);
  for (ELT at : {ELT{1}, ELT{65537}, ELT{131071}, ELT{131072}}) {
    std::vector<MVAL> m(2 * 131071);
    for (ELT e = 1; e <= m.size(); e++) m[e - 1] = e * 7919;
    map_create(v, 0, 8);
    map_append(v, m.data(), static_cast<UINT>(m.size()));
    ASSERT_EQ(con_size(v), 2u);
    v->vflag |= SMALLSEG_VFLAG;
    insertelt(v, at, 30000);
    m.insert(m.begin() + static_cast<ptrdiff_t>(at - 1), 30000, 0);
    EXPECT_EQ(read_map(v), m) << at;
    check_tree(v, m.size(), MAP_TYPE);
    v->vflag &= ~SMALLSEG_VFLAG;
  }
  v->inuse--;
}

TEST_F(AsegTest, DeletionJoinsDemotesAndEmpties) {
  VID v = vec_get1(root(), 2);
  v->vflag |= SMALLSEG_VFLAG;
  // Three full 8-byte segments of 8,191.
  std::vector<MVAL> m(3 * 8191);
  for (ELT e = 1; e <= m.size(); e++) m[e - 1] = e;
  map_create(v, 0, 8);
  map_append(v, m.data(), static_cast<UINT>(m.size()));
  ASSERT_EQ(con_size(v), 3u);
  // Head of the first and tail of the third fit one block: one segment,
  // and the vector is plain again.
  deletelt(v, 101, m.size() - 200);
  m.erase(m.begin() + 100, m.end() - 100);
  EXPECT_EQ(v->vtype, MAP_TYPE);
  EXPECT_EQ(read_map(v), m);
  // Deleting everything of a connect vector leaves an empty plain one of
  // the segments' kind and width.
  insertelt(v, 1, 20000);
  ASSERT_EQ(v->vtype, CONNECT_TYPE);
  deletelt(v, 1, 20200);
  EXPECT_EQ(v->vtype, MAP_TYPE);
  EXPECT_EQ(v->physlen, 0u);
  EXPECT_EQ(v->eltsiz, 8u);
  // A compound vector past one block, and an iterator closing on one
  // segment demotes it.
  c_create(v, 9000);
  ASSERT_EQ(v->vtype, CONNECT_TYPE);
  EXPECT_EQ(c_length(v), 9000u);
  EXPECT_EQ(vec_logic_type(v), CMPND_TYPE);
  itov(v, 8999, 77);
  EXPECT_EQ(vtoi(v, 8999), 77u);
  EXPECT_EQ(c_find_empty(v), 1u);
  CTXREG* ctx = v->ctxreg;
  creg_open(ctx);
  ctx->end_count = 1;
  creg_next(ctx, 100, CREG_WRITE);
  creg_close(ctx, CREG_WRITE);
  EXPECT_EQ(v->vtype, CMPND_TYPE);
  EXPECT_EQ(v->physlen, 100u);
  EXPECT_FATAL(vec_get(v, 0), "vec_get\\(\\): REGNUM: [0-9]+ elt=0");
  v->inuse--;
}

TEST_F(AsegTest, PutsegsAppendsWholeSegments) {
  VID dst = nullptr, src = nullptr;
  VID holder = small_pair(root(), 3, &dst, &src);
  std::mt19937_64 rng(5);
  auto fill = [&](CVID v, ELT n, UINT w) {
    std::vector<MVAL> vals(n);
    for (MVAL& x : vals) x = rng() % (w == 1 ? 0x100 : 0x10000);
    map_create(v, 0, w);
    map_append(v, vals.data(), static_cast<UINT>(n));
    return vals;
  };
  CTXREG* ctx = dst->ctxreg;
  // Onto an empty context: dst holds exactly src's segments.
  map_create(dst, 0, 1);
  std::vector<MVAL> s = fill(src, 40000, 2);
  const UINT segs = con_size(src);
  mreg_open(ctx);
  ctx_putsegs(ctx, src);
  EXPECT_EQ(ctx->beg_index, 40000u);
  mreg_close(ctx);
  ASSERT_EQ(dst->vtype, CONNECT_TYPE);
  EXPECT_EQ(con_size(dst), segs);
  EXPECT_EQ(map_maxesiz(dst), 2u);
  EXPECT_EQ(read_map(dst), s);
  check_tree(dst, s.size(), MAP_TYPE);
  // Onto a plain map (its data the first segment), then onto a connect
  // map, writing on afterwards with a growing context.
  std::vector<MVAL> d = fill(dst, 500, 1);
  for (int round = 0; round < 2; round++) {
    s = fill(src, round ? 300 : 20000, round ? 1 : 2);
    mreg_open(ctx);
    ctx_putsegs(ctx, src);
    d.insert(d.end(), s.begin(), s.end());
    ctx->end_count = 16;
    const ELT end = d.size();
    for (ELT e = end + 1; e <= end + 5; e++) {
      mreg_putnext(ctx, e, e & 0xFF);
      d.push_back(e & 0xFF);
    }
    mreg_close(ctx);
    ASSERT_EQ(dst->vtype, CONNECT_TYPE);
    EXPECT_EQ(read_map(dst), d);
    check_tree(dst, d.size(), MAP_TYPE);
  }
  vec_release(src);
  vec_release(dst);
  holder->inuse--;
}

TEST_F(AsegTest, ConnectVectorsSurviveARemount) {
  VID map = nullptr, cmp = nullptr;
  VID holder = small_pair(root(), 2, &map, &cmp);
  std::vector<MVAL> m(50000);
  for (ELT e = 1; e <= m.size(); e++) m[e - 1] = e * 977 % 70001;
  map_create(map, 0, 1);
  map_append(map, m.data(), static_cast<UINT>(m.size()));
  c_create(cmp, 20000);
  for (ELT e = 1; e <= 20000; e += 97) itov(cmp, e, e);
  vec_release(map);
  vec_release(cmp);
  holder->inuse--;
  remount();
  holder = vec_get1(root(), 2);
  map = vec_get(holder, 1);
  cmp = vec_get(holder, 2);
  ASSERT_EQ(map->vtype, CONNECT_TYPE);
  EXPECT_EQ(read_map(map), m);
  check_tree(map, m.size(), MAP_TYPE);
  EXPECT_EQ(c_length(cmp), 20000u);
  for (ELT e = 1; e <= 20000; e++) ASSERT_EQ(vtoi(cmp, e), e % 97 == 1 ? e : 0) << e;
  check_tree(cmp, 20000, CMPND_TYPE);
  vec_release(map);
  vec_release(cmp);
  holder->inuse--;
}

TEST_F(AsegTest, MovesBetweenVectors) {
  VID a = nullptr, b = nullptr;
  VID holder = small_pair(root(), 2, &a, &b);
  // Two connect maps of different widths; the destination widens.
  std::vector<MVAL> ma(40000), mb(30000);
  for (ELT e = 1; e <= ma.size(); e++) ma[e - 1] = e % 250 + 1;
  for (ELT e = 1; e <= mb.size(); e++) mb[e - 1] = e % 7;
  ma[60] = 0x12345;
  map_create(a, 0, 1);
  map_append(a, ma.data(), static_cast<UINT>(ma.size()));
  map_create(b, 0, 1);
  map_append(b, mb.data(), static_cast<UINT>(mb.size()));
  map_put(b, 29000, 0x100);
  mb[28999] = 0x100;
  ASSERT_EQ(a->vtype, CONNECT_TYPE);
  ASSERT_EQ(b->vtype, MAP_TYPE);
  vec_move_range(b, a, 100, 50, 20000);
  for (ELT i = 0; i < 20000; i++) {
    mb[99 + i] = ma[49 + i];
    ma[49 + i] = 0;
  }
  EXPECT_EQ(read_map(a), ma);
  EXPECT_EQ(read_map(b), mb);
  EXPECT_EQ(map_maxesiz(b), 4u);
  check_tree(a, ma.size(), MAP_TYPE);
  check_tree(b, mb.size(), MAP_TYPE);
  // Compound vectors: stored children change owner, overwritten ones go.
  c_create(a, 12000);
  c_create(b, 10);
  for (ELT e = 11000; e <= 11005; e++) {
    VID k = vec_get(a, e);
    map_create(k, 1, 8);
    map_put(k, 1, e);
    vec_release(k);
  }
  VID k = vec_get(b, 3);
  map_create(k, 1, 1);
  vec_release(k);
  const int used0 = regs_in_use(), pins0 = pins();
  vec_move_range(b, a, 1, 11000, 6);
  EXPECT_EQ(regs_in_use(), used0);
  EXPECT_EQ(pins(), pins0);
  for (ELT e = 1; e <= 6; e++) {
    k = vec_get(b, e);
    ASSERT_EQ(k->vtype, MAP_TYPE);
    EXPECT_EQ(map_get(k, 1), 10999 + e);
    vec_release(k);
    EXPECT_EQ(vtoi(a, 10999 + e), 0u);
    k = vec_get(a, 10999 + e);
    EXPECT_EQ(k->vtype, ATOMIC_TYPE);
    vec_release(k);
  }
  check_tree(a, 12000, CMPND_TYPE);
  // Between two connect compounds a stretch at a time, across the
  // segments of both: atomic words and stored children move, the
  // destination's stored children go.
  c_create(a, 30000);
  c_create(b, 30000);
  ASSERT_EQ(a->vtype, CONNECT_TYPE);
  ASSERT_EQ(b->vtype, CONNECT_TYPE);
  for (ELT e = 1; e <= 30000; e++) itov(a, e, e + 7);
  const ELT stored[] = {5000, 8191, 8192, 8193, 16384, 24999};
  auto child = [](CVID v, ELT e, MVAL x) {
    VID c = vec_get(v, e);
    map_create(c, 1, 8);
    map_put(c, 1, x);
    vec_release(c);
  };
  for (ELT e : stored) child(a, e, e * 3);
  for (ELT e : {7000, 9000, 26999}) child(b, e, 1);
  const int used1 = regs_in_use(), pins1 = pins();
  vec_move_range(b, a, 7000, 5000, 20000);
  EXPECT_EQ(pins(), pins1);
  EXPECT_LE(regs_in_use(), used1);
  for (ELT i = 0; i < 20000; i++) {
    const ELT se = 5000 + i, de = 7000 + i;
    if (std::find(std::begin(stored), std::end(stored), se) != std::end(stored)) {
      k = vec_get(b, de);
      ASSERT_EQ(k->vtype, MAP_TYPE) << de;
      EXPECT_EQ(map_get(k, 1), se * 3) << de;
      vec_release(k);
    } else {
      ASSERT_EQ(vtoi(b, de), se + 7) << de;
    }
    ASSERT_EQ(vtoi(a, se), 0u) << se;
  }
  EXPECT_EQ(vtoi(a, 4999), 4999u + 7);
  EXPECT_EQ(vtoi(b, 6999), 0u);
  check_tree(a, 30000, CMPND_TYPE);
  check_tree(b, 30000, CMPND_TYPE);
  vec_release(a);
  vec_release(b);
  holder->inuse--;
}

// A connect map and a connect compound vector built and checkpointed, then
// changed further in a process killed before the next checkpoint: after
// remount both are what the checkpoint held.
class AsegCrashTest : public AsegTest {};

TEST_F(AsegCrashTest, KilledAfterACheckpoint) {
  const std::string model = dir_.file("model");
  vec_detach(conn_);
  corkey_set(0, COR_NOCONN_KEY);
  vec_dismount();
  for (uint64_t seed : {1, 2, 3}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    int rc = crash_fork([&] {
      if (vec_mount(path_.c_str()) < 0) _exit(4);
      UINT c = vec_attach();
      corkey_set(0, c + 1);
      std::mt19937_64 rng(seed);
      VID map = nullptr, cmp = nullptr;
      small_pair(vec_getroot(c), 2, &map, &cmp);
      map_create(map, 0, 1);
      c_create(cmp, 0);
      auto change = [&](std::vector<MVAL>& m, ELT& clen) {
        for (int i = 0; i < 6; i++) {
          ELT at = 1 + rng() % (m.size() + 1), n = 1 + rng() % 30000;
          insertelt(map, at, n);
          m.insert(m.begin() + static_cast<ptrdiff_t>(at - 1), n, 0);
          for (ELT e = at; e < at + n; e += 1 + rng() % 50) {
            MVAL x = rng() % 0x20000;
            map_put(map, e, x);
            m[e - 1] = x;
          }
          at = 1 + rng() % m.size();
          n = 1 + rng() % 10000;
          deletelt(map, at, n);
          if (at <= m.size())
            m.erase(m.begin() + static_cast<ptrdiff_t>(at - 1), m.begin() + static_cast<ptrdiff_t>(std::min<ELT>(m.size(), at - 1 + n)));
          insertelt(cmp, 1 + rng() % (clen + 1), 5000);
          clen += 5000;
        }
      };
      std::vector<MVAL> m;
      ELT clen = 0;
      change(m, clen);
      snapshot(1);
      {
        std::ofstream o(model);
        o << clen << ' ' << m.size();
        for (MVAL x : m) o << ' ' << x;
      }
      change(m, clen);
      raise(SIGKILL);
    });
    ASSERT_EQ(rc, 128 + SIGKILL);
    ASSERT_GT(vec_mount(path_.c_str()), 0);
    conn_ = vec_attach();
    corkey_set(0, conn_ + 1);
    std::ifstream in(model);
    size_t clen = 0, n = 0;
    in >> clen >> n;
    std::vector<MVAL> m(n);
    for (MVAL& x : m) in >> x;
    VID holder = vec_get1(root(), 2);
    VID map = vec_get(holder, 1), cmp = vec_get(holder, 2);
    EXPECT_EQ(map->vtype, CONNECT_TYPE);
    EXPECT_EQ(cmp->vtype, CONNECT_TYPE);
    EXPECT_EQ(read_map(map), m);
    check_tree(map, m.size(), MAP_TYPE);
    EXPECT_EQ(c_length(cmp), clen);
    check_tree(cmp, clen, CMPND_TYPE);
    vec_release(map);
    vec_release(cmp);
    holder->inuse--;
    vec_detach(conn_);
    corkey_set(0, COR_NOCONN_KEY);
    vec_dismount();
  }
  conn_ = 0;
  ASSERT_GT(vec_mount(path_.c_str()), 0);
  conn_ = vec_attach();
  corkey_set(0, conn_ + 1);
}

}  // namespace
