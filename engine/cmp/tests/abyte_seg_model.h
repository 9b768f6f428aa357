// Segmented byte vectors against a std::vector<std::string>: the fixture
// and model run shared by the normal tests and the long run.
#pragma once

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "engine/cmp/tests/abtree_model.h"

inline constexpr UINT MAXVAL = 1048572;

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

  // Rounds of appends through a context, reads in both directions and jumps
  // past the total, then the tree; the fan-out 4 for every third seed (deeper trees).
  void run_model(uint64_t seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    auto pick = [&](uint64_t n) { return n ? rng() % n : 0; };
    con_set_fanout(seed % 3 == 0 ? 4 : 0);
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
    size_t total = 0;
    for (const Val& v : m) total += v.bytes.size();
    if (total > MAXVAL) {
      EXPECT_GT(con_size(y), 1u);
    }
    done(y);
  }
};
