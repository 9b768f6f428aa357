// Segmented byte vectors against a std::vector<std::string>.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/cmp/tests/abyte_seg_model.h"

namespace {

TEST_F(AbyteSegTest, AppendsAndReadsMatchTheModel) {
  for (uint64_t seed : {1, 2, 3}) ASSERT_NO_FATAL_FAILURE(run_model(seed));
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
  EXPECT_EQ(yreg_putnext(ctx, big.data(), ~UBINT{0} - 1), 0xFFFFFFFFu);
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

// Whatever was asked of the work buffer is wiped before it is freed: the
// whole buffer, a few bytes, the most of several asks, nothing.
TEST_F(AbyteSegTest, WorkBufferIsWipedBeforeItIsFreed) {
  static bool wiped = false, called = false;
  static UINT wipedBytes = 0;
  byte_set_wipe_hook([](const BYTE* p, UINT n) {
    called = true;
    wipedBytes = n;
    wiped = std::all_of(p, p + n, [](BYTE b) { return b == 0; });
  });
  const UINT whole = vec_datasize();
  struct Case {
    std::vector<UINT> asks;
    UINT wipe;
  };
  for (const Case& c : {Case{{whole}, whole}, Case{{5}, 5}, Case{{16, 48, 7}, 48}, Case{{}, 0}}) {
    VID y = make(1, 0);
    byte_encrypt(y);
    holder_->vvalue = 0x1000;
    CTXREG* ctx = y->ctxreg;
    yreg_open(ctx);
    ASSERT_NE(ctx->ptr_data, nullptr);
    for (UINT n : c.asks) std::memset(byte_workbuf(ctx, n), 0x5A, n);  // deciphered values
    called = wiped = false;
    yreg_close(ctx);
    holder_->vvalue = 0;
    EXPECT_TRUE(called);
    EXPECT_TRUE(wiped);
    EXPECT_EQ(wipedBytes, c.wipe);
    EXPECT_EQ(ctx->ptr_data, nullptr);
    done(y);
  }
  byte_set_wipe_hook(nullptr);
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
