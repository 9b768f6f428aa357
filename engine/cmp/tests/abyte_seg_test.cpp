// Segmented byte vectors against a std::vector<std::string>.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "engine/cmp/tests/abtree_model.h"

namespace {

constexpr UINT MAXVAL = 1048572;

class AbyteSegTest : public AbtreeTest {
 protected:
  void TearDown() override {
    byte_set_wipe_hook(nullptr);
    AbtreeTest::TearDown();
  }
  // A byte vector under element 1 of a compound holder at the column
  // root's place (the holder's vvalue carries an expanded key).
  VID make(ELT segs, UINT key) {
    VID y = holder_child();
    byte_create(y, segs, key);
    return y;
  }
  void done(CVID y) {
    vec_release(y);
    holder_->inuse--;
  }
  struct Val {
    std::string bytes;
    UINT off;
    ELT before;  // values ahead of its segment
  };
  // Appends through an open context and records where the value went.
  void append(CCTX ctx, std::vector<Val>& m, const std::string& s) {
    UINT off = yreg_putnext(ctx, s.data(), s.size());
    ASSERT_NE(off, 0xFFFFFFFFu);
    m.push_back({s, off, ctx->beg_count});
    ASSERT_EQ(ctx->beg_index, m.size());
    ASSERT_EQ(ctx->end_index, m.size());
  }
  // Value k as the context finds it.
  void expect_value(CCTX ctx, const std::vector<Val>& m, ELT k) {
    ASSERT_EQ(yreg_next(ctx, k), 1u);
    const Val& v = m[k - 1];
    ASSERT_EQ(ctx->beg_count, v.before) << "value " << k;
    ASSERT_LE(v.off + v.bytes.size(), ctx->phys_len) << "value " << k;
    const char* p = reinterpret_cast<const char*>(ctx->ptr_vhdr) + 4 + v.off;
    ASSERT_EQ(std::string(p, v.bytes.size()), v.bytes) << "value " << k;
  }
  // The tree's counts (after close) sum to the model, segment by segment.
  void expect_tree(CVID y, const std::vector<Val>& m) {
    EXPECT_EQ(byte_length(y), m.size());
    std::vector<ELT> counts;
    for (size_t k = 0; k < m.size(); k++) {
      if (k == 0 || m[k].before != m[k - 1].before) counts.push_back(0);
      counts.back()++;
    }
    std::vector<ELT> got;
    for (VID s = con_get_first_seg(y); s; s = con_it_next_seg(s))
      if (ELT c = con_node_bits(s)) got.push_back(c);
    EXPECT_EQ(got, counts);
    for (size_t k = 1; k <= m.size(); k++) {
      const bool last = k == m.size() || m[k].before != m[k - 1].before;
      EXPECT_EQ(byte_segend(y, k), last ? m[k - 1].off + m[k - 1].bytes.size() : 0u) << "value " << k;
    }
  }
};

TEST_F(AbyteSegTest, AppendsAndReadsMatchTheModel) {
  for (uint64_t seed : {1, 2, 3}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    auto pick = [&](uint64_t n) { return n ? rng() % n : 0; };
    con_set_fanout(seed == 3 ? 4 : 0);
    VID y = make(1 + pick(2), static_cast<UINT>(seed));
    CTXREG* ctx = y->ctxreg;
    std::vector<Val> m;
    const int used0 = regs_in_use(), pins0 = pins();
    for (int round = 0; round < 4; round++) {
      ASSERT_EQ(yreg_open(ctx), m.size());
      for (int i = 0; i < 60; i++) {
        // Mostly small values; some that grow the block, some that open a
        // new segment, some empty.
        size_t len = pick(10) ? 1 + pick(100) : pick(3) ? pick(200000) : pick(4) ? 0 : MAXVAL - pick(2);
        std::string s(len, '\0');
        for (char& c : s) c = static_cast<char>('a' + pick(26));
        ASSERT_NO_FATAL_FAILURE(append(ctx, m, s));
        if (pick(4) == 0) {
          // Forward, backward, far, and past the total.
          ASSERT_NO_FATAL_FAILURE(expect_value(ctx, m, 1 + pick(m.size())));
          ELT b = ctx->beg_count, e = ctx->end_index;
          EXPECT_EQ(yreg_next(ctx, m.size() + 1 + pick(5)), 0u);
          EXPECT_EQ(ctx->beg_count, b);
          EXPECT_EQ(ctx->end_index, e);
        }
      }
      for (ELT k = 1; k <= m.size(); k++) ASSERT_NO_FATAL_FAILURE(expect_value(ctx, m, k));
      for (ELT k = m.size(); k >= 1; k--) ASSERT_NO_FATAL_FAILURE(expect_value(ctx, m, k));
      yreg_close(ctx);
      ASSERT_EQ(regs_in_use(), used0);
      ASSERT_EQ(pins(), pins0);
      expect_tree(y, m);
      EXPECT_EQ(byte_getkey(y), seed);
    }
    EXPECT_GT(con_size(y), 1u);
    done(y);
  }
}

TEST_F(AbyteSegTest, LimitsAndKeyWord) {
  con_set_fanout(4);
  VID y = make(1, 0);
  CTXREG* ctx = y->ctxreg;
  std::vector<Val> m;
  yreg_open(ctx);
  ASSERT_NO_FATAL_FAILURE(append(ctx, m, "abc"));
  // One over the limit: refused, nothing changes.
  std::string big(MAXVAL + 1, 'x');
  EXPECT_EQ(yreg_putnext(ctx, big.data(), big.size()), 0xFFFFFFFFu);
  EXPECT_EQ(ctx->beg_index, 1u);
  // Exactly the limit: a segment of its own, at offset 0.
  big.pop_back();
  ASSERT_NO_FATAL_FAILURE(append(ctx, m, big));
  EXPECT_EQ(m.back().off, 0u);
  EXPECT_EQ(m.back().before, 1u);
  // An empty value counts and sits at the segment's end.
  ASSERT_NO_FATAL_FAILURE(append(ctx, m, ""));
  EXPECT_EQ(m.back().before, 1u);
  EXPECT_EQ(m.back().off, MAXVAL);
  yreg_close(ctx);
  expect_tree(y, m);
  EXPECT_EQ(byte_getkey(y), 0u);
  // The key word survives root growth (fan-out 4: five segments).
  byte_encrypt(y);
  holder_->vvalue = 0x1000;
  yreg_open(ctx);
  for (int i = 0; i < 4; i++) ASSERT_NO_FATAL_FAILURE(append(ctx, m, big));
  yreg_close(ctx);
  holder_->vvalue = 0;
  EXPECT_GE(con_size(y), 5u);
  VID first = vec_get1(y, 3);
  EXPECT_EQ(first->vtype, CONNECT_TYPE);
  first->inuse--;
  EXPECT_EQ(byte_getkey(y), 0xFFFFFFFFu);
  expect_tree(y, m);
  EXPECT_FATAL(yreg_open(ctx), "yreg_open\\(\\): missing cryptkey");
  EXPECT_FATAL(
      {
        holder_->vvalue = 0x1000;
        yreg_open(ctx);
        yreg_next(ctx, 0);
      },
      "yreg_next\\(\\): elt=0: REGNUM: [0-9]+");
  EXPECT_FATAL(
      {
        VID w = vec_get1(root(), 2);
        con_create(w, 1, 0);
        VID s = con_get_first_seg(w);
        map_create(s, 1, 1);
        con_free_seg(s);
        w->ctxreg->base_vec = w;
        yreg_open(w->ctxreg);
      },
      "yreg_open\\(\\): wrong VTYPE: REGS: [0-9]+/[0-9]+");
  done(y);
}

TEST_F(AbyteSegTest, WorkBufferIsWipedBeforeItIsFreed) {
  static bool wiped = false, called = false;
  byte_set_wipe_hook([](const BYTE* p, UINT n) {
    called = true;
    wiped = std::all_of(p, p + n, [](BYTE b) { return b == 0; });
  });
  VID y = make(1, 0);
  byte_encrypt(y);
  holder_->vvalue = 0x1000;
  CTXREG* ctx = y->ctxreg;
  yreg_open(ctx);
  ASSERT_NE(ctx->ptr_data, nullptr);
  std::memset(ctx->ptr_data, 0x5A, vec_datasize());  // deciphered values
  yreg_close(ctx);
  holder_->vvalue = 0;
  EXPECT_TRUE(called);
  EXPECT_TRUE(wiped);
  EXPECT_EQ(ctx->ptr_data, nullptr);
  done(y);
}

TEST_F(AbyteSegTest, StoredBytesOfTwoSegments) {
  VID y = make(1, 0x1234);
  CTXREG* ctx = y->ctxreg;
  yreg_open(ctx);
  EXPECT_EQ(yreg_putnext(ctx, "ab", 2), 0u);
  EXPECT_EQ(yreg_putnext(ctx, "", 0), 2u);
  EXPECT_EQ(yreg_putnext(ctx, "cde", 3), 2u);
  std::string big(MAXVAL, 'z');
  big[0] = 'A';
  big[MAXVAL - 1] = 'Z';
  EXPECT_EQ(yreg_putnext(ctx, big.data(), big.size()), 0u);
  yreg_close(ctx);
  VID s1 = con_get_first_seg(y);
  VID s2 = con_get_first_seg(y);
  s2 = con_it_next_seg(s2);
  ASSERT_NE(s2, nullptr);
  // Segment 1: 5 bytes, byte vector (type 2), 1-byte elements; its values
  // back to back.
  const BYTE* b1 = reinterpret_cast<const BYTE*>(getaddr(s1));
  const BYTE want1[9] = {5, 0, 0x20, static_cast<BYTE>(b1[3] & 0xf8), 'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(std::memcmp(b1, want1, 9), 0);
  freeaddr(s1);
  // Segment 2: 1,048,572 bytes (0xFFFFC) in a block of one page (2^20:
  // block size 17 in the top five bits).
  const BYTE* b2 = reinterpret_cast<const BYTE*>(getaddr(s2));
  UINT w2;
  std::memcpy(&w2, b2, 4);
  EXPECT_EQ(w2, 0xFFFFCu | (2u << 20) | (17u << 27));
  EXPECT_EQ(b2[4], 'A');
  EXPECT_EQ(b2[4 + MAXVAL - 1], 'Z');
  freeaddr(s2);
  con_free_seg(s2);
  con_free_seg(s1);
  // The tree: counts 3 and 1 in 4-byte entries, the key word on element 2.
  VID cm = vec_get1(y, 1);
  const BYTE* c = reinterpret_cast<const BYTE*>(getaddr(cm));
  const BYTE wantc[12] = {2, 0, 0x50, static_cast<BYTE>(0x04 | (c[3] & 0xf8)), 3, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(c, wantc, 12), 0);
  freeaddr(cm);
  cm->inuse--;
  UBINT e2 = getcmpelt(y, 2);
  EXPECT_EQ(e2, 0x1234u);
  done(y);
}

}  // namespace
