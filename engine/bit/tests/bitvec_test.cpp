// Bit vectors on registers against independent models (bitvec_model.h).
#include <cstddef>
#include <cstring>
#include <utility>

#include "engine/bit/tests/bitvec_model.h"
#include "engine/mm/mmblock.h"

using namespace bitmodel;

namespace {

TEST_F(BitTest, RandomSetsWriteAndReadAsTheirModel) { run_seeds(48, 1, -1, 30, 8); }

// Codes of a few segments: readers across segment ends and by the tree,
// edits spliced into the tree.
TEST_F(BitTest, SegmentedSetsWriteAndReadAsTheirModel) { run_seeds(1, 1, 8, 20); }

// Nodes of two slots: segments spread over several leaves and levels, so
// that readers, searches and splices cross node boundaries.
TEST_F(BitTest, SegmentedSetsInADeepTree) {
  con_set_fanout(2);
  run_seeds(1, 2, 8, 30);
}

// More than 16 segments: the generator's buffers go to blocks in two
// multi-creates.
TEST_F(BitTest, CodeBeyondSixteenSegments) {
  // Nodes of three slots: the multi-create steps back over several leaves.
  con_set_fanout(3);
  std::mt19937_64 rng(9);
  Posns ps = random_set(rng, 9);
  ASSERT_EQ(write_units(v_, ps), BCLASS_CONNECT);
  check_code(v_, ps);
  EXPECT_GT(segs(v_).size(), 16u);
  check_units(v_, ps);
  CTXREG* c = v_->ctxreg;
  breg_open(c);
  for (size_t n : {ps.size() - 1, size_t{0}, ps.size() / 2, ps.size() / 17}) {
    ASSERT_EQ(breg_nextpos(c, n + 1), ps[n]);
    ASSERT_EQ(breg_nextcnt(c, ps[n]), n + 1);
  }
  breg_close(c);
  check_edits(v_, ps, rng, 2);
}

// Runs put as spans, and from position 0 their words (put_words, at every
// vector level the CPU has), write the code of put_unit run by run and of
// the reference encoder: gaps either side of 31, 255 and 65,535 zeros,
// runs of one and of several ones, runs that touch the last one, a first
// one at position 1, enough long forms for several segments, positions
// past 2^32.
TEST_F(BitTest, SpansWriteTheCodeOfUnitByUnit) {
  struct Shape {
    const char* name;
    POSN gap_lo, gap_hi;  // zeros before a run (0: may touch the last one)
    POSN run_hi;          // ones in a run, 1..run_hi
    size_t n;
  };
  const Shape shapes[] = {
      {"short gaps", 0, 8, 1, 3000},          {"around 31", 28, 35, 1, 3000},
      {"around 255", 250, 260, 1, 3000},      {"around 65,535", 65530, 65541, 1, 300},
      {"mixed", 0, 3000, 3, 6000},            {"runs", 1, 400, 40, 3000},
      {"segments", 300, 2000, 1, 60000},      {"segments, runs", 30, 600, 4, 60000},
      {"dense segments", 0, 3, 3, 150000},    {"runs past 32 bits", 0, 40, 90, 20000},
  };
  std::mt19937_64 rng(57);
  VID w = vec_gettemp(conn_);
  for (const Shape& sh : shapes) {
    for (const POSN base : {POSN{0}, (POSN{1} << 32) - 70000}) {
      SCOPED_TRACE(testing::Message() << sh.name << " from " << base);
      std::vector<OnesSpan> spans;
      Posns ps;
      POSN p = base + (rng() % 2 ? 0 : rng() % 100);
      for (size_t k = 0; k < sh.n; k++) {
        if (k > 0 || p > 0) p += sh.gap_lo + rng() % (sh.gap_hi - sh.gap_lo + 1);
        const POSN r = 1 + rng() % sh.run_hi;
        if (!spans.empty() && spans.back().hi == p && rng() % 2)  // touching spans joined, or not
          spans.back().hi += r;
        else
          spans.push_back(OnesSpan{p, p + r});
        for (POSN i = 0; i < r; i++) ps.push_back(p + i + 1);
        p += r;
      }
      // In one call, or in up to four with the state between them left
      // in the generator.
      BGEN* g = gen_open(v_, GEN_DIRECT);
      for (size_t at = 0, calls = 1 + rng() % 4; at < spans.size(); calls--) {
        const size_t k = calls == 1 ? spans.size() - at : rng() % (spans.size() - at + 1);
        put_spans(g, at ? spans[at - 1].hi : 0, spans.data() + at, k);
        at += k;
      }
      gen_close(g);
      // Counted as coded: the context left at the end answers.
      EXPECT_EQ(bit_ones(v_), ps.size());
      EXPECT_EQ(bit_final(v_), ps.back());
      POSN done = 0;
      g = gen_open(w, GEN_DIRECT);
      for (const OnesSpan& s : spans) {
        if (s.lo > done) put_unit(g, VRG_ZEROS, s.lo - done);
        put_unit(g, VRG_ONES, s.hi - s.lo);
        done = s.hi;
      }
      gen_close(g);
      check_code(v_, ps);
      if (v_->vtype == CONNECT_TYPE) {
        EXPECT_EQ(segs(v_), segs(w));
      } else {
        EXPECT_EQ(code(v_), code(w));
      }
      if (base == 0) {
        // Words past the last one (a window without a one) end the set.
        std::vector<uint64_t> words((ps.back() + 70000) / 64 + 1);
        for (POSN q : ps) words[(q - 1) / 64] |= uint64_t{1} << ((q - 1) % 64);
        const int level = bit_simd_level();
        for (int l = BIT_SIMD_NONE; l <= level; l++) {
          bit_simd_set(l);
          g = gen_open(v_, GEN_DIRECT);
          put_words(g, words.data(), words.size());
          gen_close(g);
          EXPECT_EQ(stored(v_), stored(w)) << "words, level " << l;
        }
        bit_simd_set(level);
      }
      ASSERT_FALSE(HasFailure());
    }
  }
  vec_freetemp(w);
}

TEST_F(BitTest, HandCheckedCodes) {
  struct Case {
    Posns ps;
    std::vector<uint8_t> code;
  } cases[] = {
      {{1, 2}, {0x61, 0x3F}},        // (1, 3)
      {{4, 5}, {0x92, 0x3F}},        // (0, 4) (1, 2)
      // (0,2) (0,3) (0,2) in one byte, then (0,3) starts the next.
      {{2, 5, 7, 10}, {0xC4, 0x41, 0x3F}},
      // (0,2) (0,3) then (0,4) cannot join two packed units.
      {{2, 5, 9, 11}, {0x84, 0x82, 0x3F}},
      {{1, 300}, {0x60, 0x01, 0x2A, 0x01, 0x3F}},  // (1,2) (0,298)
  };
  for (const Case& k : cases) {
    ASSERT_EQ(write_units(v_, k.ps), BCLASS_BIT);
    EXPECT_EQ(code(v_), k.code);
    EXPECT_EQ(encode(decompose(k.ps)), k.code);
  }
  // A lone one then (0, 5): the units (1, 2) and (0, 4).
  BGEN* g = gen_open(v_, GEN_DIRECT);
  put_unit(g, VRG_ZERO, 1);
  put_unit(g, VRG_ZERO, 5);
  ASSERT_EQ(gen_close(g), BCLASS_BIT);
  EXPECT_EQ(code(v_), (std::vector<uint8_t>{0xA8, 0x3F}));
}

TEST_F(BitTest, MaskCodesAndTheEndBound) {
  EXPECT_EQ(bit_mask(v_, 1, 40), BCLASS_BIT);
  EXPECT_EQ(code(v_), (std::vector<uint8_t>{0x20, 0x29, 0x3F}));
  EXPECT_EQ(bit_mask(v_, 3, 2), BCLASS_BIT);
  EXPECT_EQ(code(v_), (std::vector<uint8_t>{0x41, 0x60, 0x3F}));
  EXPECT_EQ(bit_ones(v_), 2u);
  EXPECT_EQ(bit_mask(v_, 9, 0), BCLASS_EMPTY);
  EXPECT_EQ(bit_mask(v_, 9, 1), BCLASS_SINGLE);
  EXPECT_EQ(v_->vvalue, 9u);
  // Near the end bound the length is cut before the short cases.
  EXPECT_EQ(bit_mask(v_, BIT_LASTSEG_COUNT - 1, 50), BCLASS_SINGLE);
  EXPECT_EQ(v_->vvalue, BIT_LASTSEG_COUNT - 1);
  EXPECT_EQ(bit_mask(v_, BIT_LASTSEG_COUNT, 50), BCLASS_EMPTY);
  EXPECT_EQ(bit_mask(v_, BIT_LASTSEG_COUNT - 10, ~BITS{0}), BCLASS_BIT);
  EXPECT_EQ(bit_ones(v_), 10u);
  CTXREG* c = v_->ctxreg;
  breg_open(c);
  EXPECT_EQ(breg_nextpos(c, 10), BIT_LASTSEG_COUNT - 1);
  EXPECT_EQ(breg_nextcnt(c, BIT_LASTSEG_COUNT), 0u);
  breg_close(c);
  EXPECT_FATAL(bit_mask(v_, 0, 5), "bit_mask\\(\\): REGNUM: [0-9]+ start 0");
}

TEST_F(BitTest, ReaderEdgesOfSmallVectors) {
  CTXREG* c = v_->ctxreg;
  // {2, 3}: (0, 2) (1, 2), the last terminator virtual.
  write_units(v_, {2, 3});
  v_->ctx_valid = 0;
  breg_open(c);
  EXPECT_EQ(breg_nextcnt(c, 3), 2u);
  EXPECT_EQ(breg_nextcnt(c, 4), 0u);
  EXPECT_EQ(c->bit_index, 4u);
  EXPECT_EQ(breg_nextcnt(c, 5), 0u);
  EXPECT_EQ(c->unit_VRG, VRG_END);
  EXPECT_EQ(c->bit_final, 3u);
  EXPECT_EQ(c->bit_count, 2u);
  EXPECT_EQ(breg_nextpos(c, 3), 0u);
  EXPECT_EQ(breg_nextpos(c, 1), 2u);
  breg_close(c);
  // Atomic forms read through their synthesised code.
  POSN pos;
  vec_atomic(v_, 1);
  EXPECT_EQ(breg_openXL(c, &pos), 2u);
  EXPECT_EQ(pos, 1u);
  breg_closeXL(c);
  breg_open(c);
  EXPECT_EQ(breg_nextpos(c, 1), 1u);
  breg_close(c);
  vec_atomic(v_, 7);
  EXPECT_EQ(breg_openXL(c, &pos), 1u);
  EXPECT_EQ(pos, 7u);
  EXPECT_EQ(breg_nextXL(c, &pos), 0u);
  breg_closeXL(c);
  vec_atomic(v_, 0);
  EXPECT_EQ(breg_openXL(c, &pos), 0u);
  EXPECT_EQ(pos, 1u);
  breg_closeXL(c);
}

TEST_F(BitTest, CloseLeavesTheCountOfOnes) {
  // The context left at the end answers the count, not an all-ones word.
  write_units(v_, {5, 6, 7, 100});
  EXPECT_EQ(v_->ctx_valid, 1u);
  EXPECT_EQ(bit_ones(v_), 4u);
  CTXREG* c = v_->ctxreg;
  breg_open(c);
  EXPECT_EQ(breg_nextpos(c, 4), 100u);
  EXPECT_EQ(breg_nextcnt(c, 6), 2u);
  breg_close(c);
  // The end context of an atomic result resumes too.
  write_units(v_, {42});
  breg_open(c);
  EXPECT_EQ(breg_nextcnt(c, 42), 1u);
  EXPECT_EQ(breg_nextpos(c, 2), 0u);
  breg_close(c);
}

// The batch reader of runs against the unit reader's single steps, on
// every shape (atomic, one block, segments, long forms of every length,
// gaps past 2^32): batches of 1 to 7 runs and of 512, now and then a single
// step between them; every one seen once and in order, runs within a batch
// never adjacent, and 0 again after the end.
TEST_F(BitTest, RunBatchesReadWhatSingleStepsRead) {
  std::mt19937_64 rng(29);
  for (int shape = 0; shape < SHAPES + 1; shape++) {
    for (int round = 0; round < (shape >= 8 ? 1 : 4); round++) {
      SCOPED_TRACE(testing::Message() << "shape " << shape << " round " << round);
      const Posns ps = random_set(rng, shape);
      make(v_, ps);
      CTXREG* c = v_->ctxreg;
      POSN pos;
      breg_openrunsXL(c, &pos);
      Posns got;
      OnesRun buf[512];
      for (;;) {
        if (rng() % 8 == 0) {
          // A single step in between, by the unit reader's convention.
          const BITS r = breg_nextXL(c, &pos);
          if (r == 0) break;
          if (r == 1) {
            got.push_back(pos);
          } else {
            for (BITS k = 0; k + 1 < r; k++) got.push_back(pos + k);
            pos += r - 1;
          }
          continue;
        }
        const UINT cap = rng() % 4 == 0 ? 512 : 1 + static_cast<UINT>(rng() % 7);
        const UINT n = breg_runsXL(c, &pos, buf, cap);
        ASSERT_LE(n, cap);
        if (n == 0) break;
        for (UINT i = 0; i < n; i++) {
          ASSERT_GE(buf[i].count, 1u);
          if (i > 0) {
            ASSERT_GT(buf[i].first, buf[i - 1].first + buf[i - 1].count);
          }
          for (BITS k = 0; k < buf[i].count; k++) got.push_back(buf[i].first + k);
        }
        ASSERT_LE(got.size(), ps.size());
      }
      EXPECT_EQ(breg_runsXL(c, &pos, buf, 512), 0u);
      breg_closeXL(c);
      EXPECT_EQ(got, ps);
      ASSERT_FALSE(HasFailure());
    }
  }
}

// Sets of the bench's uniform densities (geometric gaps), the first one
// past 2^32: n ones.
Posns geometric_set(std::mt19937_64& rng, double density, size_t n) {
  std::geometric_distribution<POSN> gap(density);
  Posns ps;
  POSN p = (POSN{1} << 32) + rng() % 1000;
  for (size_t i = 0; i < n; i++) ps.push_back(p += 1 + gap(rng));
  return ps;
}

// bit_positions on every shape (atomic, one block, segments, long forms of
// every length, gaps past 2^32), the bench's densities (1/2 to 1/100,000,
// sparse code mixed with packed bytes and runs), a full stretch and sparse
// code across segments: all positions, then the first cap of them for caps
// below the count; slots from cap on are never written.
TEST_F(BitTest, PositionsListEveryOneInOrder) {
  std::mt19937_64 rng(61);
  std::vector<Posns> sets;
  for (int shape = 0; shape <= SHAPES; shape++) sets.push_back(random_set(rng, shape));
  for (double d : {0.5, 1.0 / 3, 0.1, 0.03, 0.001, 0.00001}) sets.push_back(geometric_set(rng, d, 30000));
  Posns mixed, full, across;
  for (POSN p = 7; mixed.size() < 40000;) {
    const UINT kind = static_cast<UINT>(rng() % 8);
    const POSN n = kind == 0 ? 1 + rng() % 300 : 1;  // a run, else a gap's one
    p += kind == 1 ? 1 + rng() % 30 : kind == 2 ? 1 + rng() % 200 : 1 + rng() % 60000;
    for (POSN k = 0; k < n; k++) mixed.push_back(p++);
  }
  sets.push_back(mixed);
  for (POSN p = 1; p <= 5000; p++) full.push_back(p);
  sets.push_back(full);
  // About 2.5 code bytes a one: 60,000 ones take three segments.
  for (POSN p = 0; across.size() < 60000;) across.push_back(p += 256 + rng() % 4000);
  sets.push_back(across);
  constexpr POSN kUnwritten = ~POSN{0};
  for (size_t i = 0; i < sets.size(); i++) {
    const Posns& ps = sets[i];
    SCOPED_TRACE(testing::Message() << "set " << i << " of " << ps.size());
    if (i + 1 == sets.size()) {
      write_units(v_, ps);
      ASSERT_EQ(v_->vtype, CONNECT_TYPE);
    } else {
      make(v_, ps);
    }
    for (const size_t cap : {ps.size(), ps.size() / 3, size_t{1}, size_t{0}}) {
      std::vector<POSN> out(ps.size() + 64, kUnwritten);
      const BITS n = bit_positions(v_, out.data(), cap);
      ASSERT_EQ(n, std::min<size_t>(cap, ps.size())) << "cap " << cap;
      EXPECT_TRUE(std::equal(ps.begin(), ps.begin() + static_cast<ptrdiff_t>(n), out.begin())) << "cap " << cap;
      EXPECT_TRUE(std::all_of(out.begin() + static_cast<ptrdiff_t>(cap), out.end(), [](POSN q) { return q == kUnwritten; }))
          << "cap " << cap;
    }
    ASSERT_FALSE(HasFailure());
  }
  // A long form of length 1 in sparse code is a fault, met by the reader.
  std::vector<uint8_t> bad;
  for (int k = 0; k < 40; k++) bad.insert(bad.end(), {0x01, 0x00, 0x10});
  bad[60] = 0x00;
  bad[61] = 0x01;
  bad.push_back(0x3F);
  v_->vflag &= ~(NOADDR_VFLAG | COPY_VFLAG);
  uint8_t* b = reinterpret_cast<uint8_t*>(vec_create(v_, BIT_TYPE, static_cast<PELT>(bad.size()), 1));
  std::memcpy(b + 4, bad.data(), bad.size());
  freeaddr(v_);
  std::vector<POSN> out(64);
  EXPECT_FATAL(bit_positions(v_, out.data(), out.size()), "unit of length 1 at offset 60");
}


// The unit reader's step through XL_STEP against the step before it, unit
// by unit on every shape (atomic, one block, segments, long forms of every
// length, positions past 2^32) and the bench's densities 1/2, 1/10,
// 1/1,000 and 1/100,000: the same values, positions and places after each.
TEST_F(BitTest, UnitStepsMatchTheEarlierStep) {
  struct Step {
    BITS r;
    POSN pos;
    ptrdiff_t off;  // of the place in its block or segment
    UINT plen, rem;
    POSN seg;  // the segment's first position less one
    bool operator==(const Step&) const = default;
  };
  auto walk = [&](bool prev) {
    std::vector<Step> out;
    CTXREG* c = v_->ctxreg;
    POSN pos;
    for (BITS r = breg_openXL(c, &pos);; r = prev ? breg_nextXL_prev(c, &pos) : breg_nextXL(c, &pos)) {
      out.push_back(Step{r, pos, c->ptr_data - reinterpret_cast<BYTE*>(c->ptr_vhdr), c->phys_len, c->unpk_descr,
                         c->beg_index});
      if (r == 0) break;
      if (r > 1) pos += r - 1;  // on the run's last bit, as callers leave it
    }
    breg_closeXL(c);
    return out;
  };
  std::mt19937_64 rng(31);
  std::vector<Posns> sets;
  for (int shape = 0; shape < SHAPES + 1; shape++) sets.push_back(random_set(rng, shape));
  for (auto [density, n] : {std::pair{0.5, 200000}, {0.1, 100000}, {0.001, 20000}, {0.00001, 2000}})
    sets.push_back(geometric_set(rng, density, static_cast<size_t>(n)));
  for (size_t i = 0; i < sets.size(); i++) {
    SCOPED_TRACE(testing::Message() << "set " << i);
    make(v_, sets[i]);
    const std::vector<Step> now = walk(false), before = walk(true);
    ASSERT_EQ(now.size(), before.size());
    for (size_t k = 0; k < now.size(); k++)
      ASSERT_TRUE(now[k] == before[k]) << "unit " << k << ": " << now[k].r << " " << now[k].pos << " " << now[k].off
                                       << " " << now[k].plen << " " << now[k].rem << " " << now[k].seg << " against "
                                       << before[k].r << " " << before[k].pos << " " << before[k].off << " "
                                       << before[k].plen << " " << before[k].rem << " " << before[k].seg;
    // Every one met: a unit of ones holds r - 1 of them, one of zeros its one.
    size_t ones = 0;
    for (const Step& st : now) ones += st.r > 1 ? st.r - 1 : st.r;
    EXPECT_EQ(ones, sets[i].size());
  }
}

// bit_ones and bit_final of a block without a valid context, counted by
// table, leave the context the positional walk leaves at the end, every
// field of it, on every shape (small blocks; larger ones answer from the
// kept count, the context left alone): later reads go on alike.
TEST_F(BitTest, EndByCountLeavesTheWalksContext) {
  auto fields = [](const CTXREG* c) {
    return std::vector<UBINT>{reinterpret_cast<UBINT>(c->base_vec), reinterpret_cast<UBINT>(c->ptr_vhdr),
                              reinterpret_cast<UBINT>(c->ptr_data), c->seg_vec, c->phys_len, c->unpk_descr,
                              c->curr_element, c->beg_index, c->beg_count, c->end_index, c->end_count,
                              c->bit_index, c->bit_count, c->bit_final, c->left_len, c->right_len, c->unit_VRG};
  };
  std::mt19937_64 rng(37);
  std::vector<Posns> sets;
  for (int round = 0; round < 3; round++)
    for (int shape = 0; shape < 8; shape++) sets.push_back(random_set(rng, shape));
  for (int k = 1; k <= 40; k++) {
    // Small blocks of every density, past 2^32 too.
    sets.push_back(geometric_set(rng, 1.0 / (1 + rng() % 100000), 1 + rng() % 300));
    Posns ps;
    for (POSN p = rng() % 40; ps.size() < static_cast<size_t>(k); p += 1 + rng() % 4) ps.push_back(p + 1);
    sets.push_back(ps);
  }
  int small = 0;
  for (size_t i = 0; i < sets.size(); i++) {
    SCOPED_TRACE(testing::Message() << "set " << i);
    make(v_, sets[i]);
    bit_kept_reset();
    CTXREG* c = v_->ctxreg;
    const bool small_block = v_->vtype == BIT_TYPE && v_->physlen < 1024;
    for (bool final : {false, true}) {
      const bool was = bit_end_walk_set(true);
      v_->ctx_valid = 0;
      const BITS walked = final ? bit_final(v_) : bit_ones(v_);
      const std::vector<UBINT> by_walk = fields(c);
      const UINT valid = v_->ctx_valid;
      bit_end_walk_set(false);
      // Garbage in every field the walk sets: the count must set them all.
      if (small_block)
        std::memset(reinterpret_cast<BYTE*>(c) + offsetof(CTXREG, ptr_data), 0xA5,
                    offsetof(CTXREG, bit_lit) - offsetof(CTXREG, ptr_data));
      v_->ctx_valid = 0;
      const BITS counted = final ? bit_final(v_) : bit_ones(v_);
      bit_end_walk_set(was);
      EXPECT_EQ(counted, walked);
      EXPECT_EQ(counted, sets[i].empty() ? 0 : final ? sets[i].back() : sets[i].size());
      if (!small_block) continue;
      small += !final;
      EXPECT_EQ(v_->ctx_valid, valid);
      EXPECT_EQ(fields(c), by_walk);
      // Reads from the end state: the same answers either way.
      EXPECT_EQ(bit_pos2cnt(v_, sets[i][0]), 1u);
      EXPECT_EQ(bit_count2(v_, sets[i].back()), sets[i].size());
    }
  }
  EXPECT_GT(small, 60);
}

// bit_onesXL counts a block as ones_bits counts its whole code, where
// the code is bad too: long forms of length 0 or 1, cut off by the end or
// running into the marker, bytes no writer produces.
TEST_F(BitTest, OnesXLCountsAsOnesBits) {
  const std::vector<std::vector<uint8_t>> codes = {
      {0x61, 0x3F},
      {0x00, 0x20, 0x21, 0x00, 0x01, 0x3F},
      {0x61, 0x00, 0x01, 0x61, 0x3F},
      {0x61, 0x00, 0x00, 0xC5, 0x3F},
      {0x22, 0x05, 0x00, 0x00, 0x01, 0x3F},
      {0x61, 0x01, 0x3F},
      {0x61, 0x01, 0x40, 0x3F},
      {0x61, 0x10, 0x61, 0x3F},
      {0x61, 0x3E, 0x61, 0x3F},
      {0x07, 1, 2, 3, 4, 5, 6, 7, 8, 0x61, 0x3F},
  };
  for (const std::vector<uint8_t>& c : codes) {
    v_->vflag &= ~(NOADDR_VFLAG | COPY_VFLAG);
    uint8_t* b = reinterpret_cast<uint8_t*>(vec_create(v_, BIT_TYPE, static_cast<PELT>(c.size()), 1));
    std::memcpy(b + 4, c.data(), c.size());
    freeaddr(v_);
    v_->ctx_valid = 0;
    UINT last = BIT_NODESCR;
    EXPECT_EQ(bit_onesXL(v_), ones_bits(&last, c.data(), c.data() + c.size()).ones) << testing::PrintToString(c);
  }
}

// One block and a segmented vector, each written, dismounted and mounted
// again: the same bytes and the same tree counts.
TEST_F(BitTest, CodesRemountByteForByte) {
  for (int shape : {5, 8}) {
    std::mt19937_64 rng(7);
    Posns ps = random_set(rng, shape);
    write_units(v_, ps);
    const std::vector<uint8_t> before = code(v_);
    const std::vector<Seg> segs_before = shape == 8 ? segs(v_) : std::vector<Seg>{};
    v_->inuse--;
    vec_detach(conn_);
    vec_dismount();
    ASSERT_GT(vec_mount(path_.c_str()), 0);
    conn_ = vec_attach();
    v_ = vec_get1(root(), 2);
    EXPECT_EQ(code(v_), before);
    if (shape == 8) {
      ASSERT_EQ(v_->vtype, CONNECT_TYPE);
      EXPECT_EQ(segs(v_), segs_before);
    }
    check_units(v_, ps);
  }
}

// The count index outlives a fresh open only while the code's bytes are
// the ones it was marked from: code rewritten in place under the register
// (same length, other counts) is counted from its own bytes.
TEST_F(BitTest, CountIndexFollowsTheCodeAcrossOpens) {
  auto block = [&](const std::vector<uint8_t>& c) {
    v_->vflag &= ~(NOADDR_VFLAG | COPY_VFLAG);
    uint8_t* b = reinterpret_cast<uint8_t*>(vec_create(v_, BIT_TYPE, static_cast<PELT>(c.size()), 1));
    std::memcpy(b + 4, c.data(), c.size());
    freeaddr(v_);
    v_->ctx_valid = 0;
  };
  const std::vector<POSN> at = {1501, 1502, 1503, 2000, 2600, 3100, 3290};
  auto ranks = [&] {
    std::vector<BITS> r;
    for (POSN p : at) {
      v_->ctx_valid = 0;
      r.push_back(bit_pos2cnt(v_, p));
    }
    return r;
  };
  // Marked afresh: the reference.
  auto marked = [&] {
    bit_index_drop(v_);
    return ranks();
  };
  std::vector<uint8_t> big(1100, 0x61);  // units (1, 3)
  big.back() = 0x3F;
  block(big);
  const std::vector<BITS> first = ranks();
  EXPECT_EQ(first, marked());
  // 500 whole bytes of two ones each before position 1501.
  EXPECT_EQ(first[0], 1001u);
  EXPECT_EQ(first[1], 1002u);
  EXPECT_EQ(first[2], 0u);
  EXPECT_EQ(ranks(), first);   // the same bytes again
  ASSERT_NE(PACK_ONES_BITS[0x61] & 0xFF, PACK_ONES_BITS[0x41] & 0xFF);
  for (size_t k = 100; k < 300; k++) big[k] = 0x41;
  block(big);
  const std::vector<BITS> second = ranks();
  EXPECT_NE(second, first);
  EXPECT_EQ(second, marked());
  block(big);
  EXPECT_EQ(ranks(), second);
}

// Stored code is outside input: what no writer produces is fatal.
TEST_F(BitTest, BadCodeIsFatal) {
  auto block = [&](std::vector<uint8_t> c) {
    v_->vflag &= ~(NOADDR_VFLAG | COPY_VFLAG);
    uint8_t* b = reinterpret_cast<uint8_t*>(vec_create(v_, BIT_TYPE, static_cast<PELT>(c.size()), 1));
    std::memcpy(b + 4, c.data(), c.size());
    freeaddr(v_);
  };
  auto read_all = [&] {
    POSN pos;
    for (BITS r = breg_openXL(v_->ctxreg, &pos); r; r = breg_nextXL(v_->ctxreg, &pos)) {
    }
  };
  CTXREG* c = v_->ctxreg;
  block({0x61, 0x10, 0x3F});
  EXPECT_FATAL(read_all(), "bad code byte at offset 1");
  block({0x61, 0x00, 0x01, 0x3F});
  EXPECT_FATAL(read_all(), "unit of length 1 at offset 1");
  block({0x61, 0x07, 0x01, 0x3F});
  EXPECT_FATAL(read_all(), "bad code byte at offset 1");
  block({0x61, 0x3E, 0x61, 0x3F});
  EXPECT_FATAL(read_all(), "segment marker in a single block");
  // Blocks of 1 KiB and more are counted cold by table; what the table
  // cannot take is left to the reader's walk, which reports it.
  std::vector<uint8_t> big(1100, 0x61);  // units (1, 3)
  big.back() = 0x3F;
  block(big);
  v_->ctx_valid = 0;
  EXPECT_EQ(bit_ones(v_), 2u * 1099);
  v_->ctx_valid = 0;
  EXPECT_EQ(bit_final(v_), 3u * 1099 - 1);
  big[600] = 0x10;
  block(big);
  v_->ctx_valid = 0;
  EXPECT_FATAL(bit_ones(v_), "bad code byte at offset 600");
  big[600] = 0x00;
  big[601] = 0x01;
  block(big);
  v_->ctx_valid = 0;
  EXPECT_FATAL(bit_final(v_), "unit of length 1 at offset 600");
  // Smaller blocks are counted by table too, the faults left to the walk.
  block({0x61, 0x61, 0x3F});
  v_->ctx_valid = 0;
  EXPECT_EQ(bit_ones(v_), 4u);
  const struct {
    std::vector<uint8_t> code;
    bool final;
    const char* fault;
  } small_faults[] = {
      {{0x61, 0x10, 0x61, 0x3F}, false, "bad code byte at offset 1"},
      {{0x61, 0x00, 0x01, 0x3F}, true, "unit of length 1 at offset 1"},
      {{0x61, 0x3E, 0x61, 0x3F}, false, "segment marker in a single block"},
      {{0x61, 0x01, 0x3F}, false, "bad code byte at offset 1"},
      {{0x61, 0x61}, false, "breg_open\\(\\): REGNUM: [0-9]+ code does not end in its marker"},
  };
  for (const auto& f : small_faults) {
    block(f.code);
    v_->ctx_valid = 0;
    EXPECT_FATAL(f.final ? bit_final(v_) : bit_ones(v_), f.fault) << testing::PrintToString(f.code);
  }
  EXPECT_FATAL(breg_open(c), "breg_open\\(\\): REGNUM: [0-9]+ code does not end in its marker");
  v_->vflag &= ~(NOADDR_VFLAG | COPY_VFLAG);
  vec_create(v_, BYTE_TYPE, 4, 1);
  freeaddr(v_);
  EXPECT_FATAL(breg_open(c), "breg_open\\(\\): wrong VTYPE: REGNUM: [0-9]+");
  EXPECT_FATAL(breg_openXL(c, nullptr), "breg_openXL\\(\\): wrong VTYPE: REGNUM: [0-9]+");
}

}  // namespace

namespace {

TEST_F(BitTest, EditsKeepPositionsInsideTheEndBound) {
  // A single one before posn stays, posn is set.
  vec_atomic(v_, 3);
  EXPECT_EQ(bit_insert_10s(v_, 9, 4), BCLASS_BIT);
  EXPECT_EQ(code(v_), (std::vector<uint8_t>{0x41, 0x44, 0x3F}));  // (0,3) (0,6)
  EXPECT_EQ(bit_delete_xx(v_, 2, 5), BCLASS_SINGLE);
  EXPECT_EQ(v_->vvalue, 4u);
  EXPECT_FATAL(bit_setclr(v_, 0, 1), "bit_setclr\\(\\): REGNUM: [0-9]+ posn 0");
  EXPECT_FATAL(bit_setclr(v_, BIT_LASTSEG_COUNT, 1), "bit_setclr\\(\\): REGNUM: [0-9]+ posn beyond the end bound");
  EXPECT_FATAL(bit_insert_00s(v_, 1, BIT_LASTSEG_COUNT - 4), "bit_insert_00s\\(\\): REGNUM: [0-9]+ positions beyond");
  EXPECT_EQ(bit_insert_00s(v_, 1, BIT_LASTSEG_COUNT - 5), BCLASS_SINGLE);
  EXPECT_EQ(v_->vvalue, BIT_LASTSEG_COUNT - 1);
}

}  // namespace

namespace {

// Units (0, 2) pack three to the byte 0xC0: 3 * 0xFFFB + 4 of them fill a
// first segment of 0xFFFB bytes and its marker, and leave 0xC0 0x40 0x3F.
Posns two_segment_set() {
  Posns ps;
  for (POSN k = 1; k <= 3 * 0xFFFB + 4; k++) ps.push_back(2 * k);
  return ps;
}

TEST_F(BitTest, HandCheckedTwoSegmentVector) {
  const Posns ps = two_segment_set();
  ASSERT_EQ(write_units(v_, ps), BCLASS_CONNECT);
  std::vector<Seg> got = segs(v_);
  ASSERT_EQ(got.size(), 2u);
  std::vector<uint8_t> first(0xFFFB, 0xC0);
  first.push_back(0x3E);
  EXPECT_EQ(got[0], (Seg{first, 6 * 0xFFFB, 3 * 0xFFFB}));
  EXPECT_EQ(got[1], (Seg{{0xC0, 0x40, 0x3F}, 8, 4}));
  EXPECT_EQ(con_bits(v_), ps.back());
  EXPECT_EQ(con_ones(v_), ps.size());
  // The close leaves the context at the end: the count of ones.
  EXPECT_EQ(v_->ctx_valid, 1u);
  EXPECT_EQ(bit_ones(v_), ps.size());
  EXPECT_EQ(bit_final(v_), ps.back());
  CTXREG* c = v_->ctxreg;
  breg_open(c);
  // Across the segment end, back by the tree, and on to the end.
  EXPECT_EQ(breg_nextcnt(c, 6 * 0xFFFB + 2), 3 * 0xFFFB + 1);
  EXPECT_EQ(breg_nextpos(c, 5), 10u);
  EXPECT_EQ(breg_nextcnt(c, ps.back()), ps.size());
  EXPECT_EQ(breg_nextpos(c, ps.size() + 1), 0u);
  breg_close(c);
  v_->ctx_valid = 0;
  EXPECT_EQ(bit_onesXL(v_), ps.size());
  EXPECT_EQ(bit_index2(v_, 3 * 0xFFFB), 6u * 0xFFFB);
}

// A result of several segments replaces what the target held, whatever
// that was: it is not appended to an old tree.
TEST_F(BitTest, SegmentedResultReplacesTheTarget) {
  const Posns three = [] {
    Posns ps;
    for (POSN k = 1; k <= 7 * 0xFFFB; k++) ps.push_back(2 * k);
    return ps;
  }();
  const Posns other = [] {
    Posns ps;
    for (POSN k = 1; k <= 7 * 0xFFFB; k++) ps.push_back(3 * k);
    return ps;
  }();
  for (int over_block = 0; over_block < 2; over_block++) {
    if (over_block)
      ASSERT_EQ(write_units(v_, {5, 9, 40}), BCLASS_BIT);
    else
      ASSERT_EQ(write_units(v_, other), BCLASS_CONNECT);
    std::mt19937_64 rng(3);
    ASSERT_EQ(write_bits(v_, three, rng, over_block ? GEN_DIRECT : GEN_THROUGH_TEMP), BCLASS_CONNECT);
    EXPECT_EQ(segs(v_).size(), 3u);
    check_code(v_, three);
    check_units(v_, three);
    UBINT blocks = 0;
    for (const Seg& s : segs(v_)) blocks += s.code.size() + 4;
    // The tree holds the three segments and nodes of its own, no more.
    EXPECT_LT(vec_size(v_), blocks + 3 * 65536);
  }
}

TEST_F(BitTest, BadSegmentsAreFatal) {
  const Posns ps = two_segment_set();
  CTXREG* c = v_->ctxreg;
  auto seg_byte = [&](size_t which, int from_end, uint8_t b) {
    write_units(v_, ps);
    VID s = con_get_first_seg(v_);
    if (which) s = con_it_next_seg(s);
    uint8_t* code = reinterpret_cast<uint8_t*>(getaddr(s)) + 4;
    code[s->physlen - from_end] = b;
    s->vflag |= DIRTY_VFLAG;
    freeaddr(s);
    con_free_seg(s);
  };
  auto read_all = [&] {
    POSN pos;
    for (BITS r = breg_openXL(c, &pos); r; r = breg_nextXL(c, &pos)) {
    }
  };
  seg_byte(0, 1, 0xC0);
  EXPECT_FATAL(read_all(), "breg_openXL\\(\\): REGS: [0-9]+/[0-9]+ segment does not end in a marker");
  seg_byte(1, 1, 0x3E);
  EXPECT_FATAL(read_all(), "segment marker in the last segment");
  seg_byte(1, 2, 0x00);
  // A long form whose length byte is the marker leaves no marker after it.
  EXPECT_FATAL(read_all(), "bad code byte at offset 3");
  // A segment of another kind.
  write_units(v_, ps);
  VID s = con_get_first_seg(v_);
  vec_remove(s, 1);
  s->vflag &= ~(NOADDR_VFLAG | COPY_VFLAG);
  vec_create(s, BYTE_TYPE, 4, 1);
  freeaddr(s);
  con_free_seg(s);
  v_->ctx_valid = 0;
  EXPECT_FATAL(breg_open(c), "breg_open\\(\\): wrong VTYPE: REGS: [0-9]+/[0-9]+");
}

TEST_F(BitTest, PatternAndRegen) {
  EXPECT_EQ(bit_pattern(v_, 3, 4, 1, 2), BCLASS_BIT);
  check_units(v_, {3, 7});
  EXPECT_EQ(bit_pattern(v_, 1, 3, 2, 3), BCLASS_BIT);
  check_units(v_, {1, 2, 4, 5, 7, 8});
  EXPECT_EQ(bit_pattern(v_, 5, 2, 2, 3), BCLASS_BIT);
  check_units(v_, {5, 6, 7, 8, 9, 10});
  EXPECT_EQ(bit_pattern(v_, 9, 5, 1, 1), BCLASS_SINGLE);
  EXPECT_EQ(v_->vvalue, 9u);
  EXPECT_EQ(bit_pattern(v_, 9, 5, 0, 1), BCLASS_EMPTY);
  // A stored long form of a short unit is read, and re-encoded canonically.
  v_->vflag &= ~(NOADDR_VFLAG | COPY_VFLAG);
  const uint8_t stored[] = {0x01, 0x04, 0x00, 0x07, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F};
  uint8_t* b = reinterpret_cast<uint8_t*>(vec_create(v_, BIT_TYPE, sizeof stored, 1));
  std::memcpy(b + 4, stored, sizeof stored);
  freeaddr(v_);
  EXPECT_EQ(bit_regen(v_, 64), 0u);
  EXPECT_EQ(bit_regen(v_, 8), 1u);
  check_code(v_, {4, 9});
  vec_atomic(v_, 4);
  EXPECT_EQ(bit_regen(v_, 8), 0u);
}

}  // namespace

namespace {

// A full block that an edit grows past one segment becomes a connect
// vector; deleting the growth again joins it back into one block.
TEST_F(BitTest, EditsGrowABlockIntoSegmentsAndBack) {
  Posns ps;
  for (POSN k = 1; k <= 3 * 0xFFFA; k++) ps.push_back(2 * k);
  ASSERT_EQ(write_units(v_, ps), BCLASS_BIT);
  ASSERT_EQ(code(v_).size(), 0xFFFBu);
  Posns model = ps;
  for (int i = 0; i < 3; i++) {
    bit_insert_10s(v_, 1, 1);
    for (POSN& p : model) p += 1;
    model.insert(model.begin(), 1);
  }
  EXPECT_EQ(v_->vtype, CONNECT_TYPE);
  check_structure(v_, model);
  check_units(v_, model);
  for (int i = 0; i < 3; i++) {
    const BTYPE cls = bit_delete_xx(v_, 1, 1);
    EXPECT_EQ(cls, v_->vtype == CONNECT_TYPE ? BCLASS_CONNECT : BCLASS_BIT) << i;
    model.erase(model.begin());
    for (POSN& p : model) p -= 1;
  }
  ASSERT_EQ(v_->vtype, BIT_TYPE);
  check_structure(v_, model);
  EXPECT_EQ(code(v_), encode(decompose(model)));
}

}  // namespace
namespace {

// A temporary keeps its nodes and segments in the temporary pool.
TEST_F(BitTest, SegmentedVectorInATemporary) {
  std::mt19937_64 rng(5);
  const Posns ps = random_set(rng, 8);
  VID w = vec_gettemp(conn_);
  ASSERT_EQ(write_units(w, ps), BCLASS_CONNECT);
  check_code(w, ps);
  check_edits(w, ps, rng, 10);
  vec_freetemp(w);
}
}  // namespace

namespace {

// Edits at the front of one block rewrite its head and move the tail
// within the block (or into a larger one): a gap that shrinks or grows its
// long form, a dense head, and deletions that leave two ones, one or none.
TEST_F(BitTest, EditsAtTheFrontOfABlockKeepItsTail) {
  Posns sparse, dense;
  for (POSN k = 0; k < 10000; k++) sparse.push_back(1000010 + 1000 * k + k % 7);
  for (POSN k = 1; k < 40000; k++)
    if (k % 3 != 1) dense.push_back(k);
  struct Case {
    const Posns* ps;
    int op;  // 0 delete, 1 insert zeros
    POSN posn;
    BITS bits;
  };
  const Case cases[] = {
      {&sparse, 0, 1, 1000000},    // 3 length bytes to 2
      {&sparse, 0, 1, 1000009},    // to a unit of 1
      {&sparse, 1, 1, 1 << 24},    // 3 to 4, the block grows
      {&sparse, 0, 500, 10},       // inside the first gap
      {&sparse, 0, 1000011, 998},  // the second one's gap joins the first
      {&sparse, 0, 1, 1000010 + 1000 * 9997},  // three ones left
      {&sparse, 0, 1, 1000010 + 1000 * 9998},  // two ones: a block
      {&sparse, 0, 1, 1000010 + 1000 * 9999},  // one: atomic
      {&dense, 0, 1, 5},
      {&dense, 1, 2, 3},
      {&dense, 0, 1, 39000},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "op " << t.op << " at " << t.posn << " bits " << t.bits);
    ASSERT_EQ(write_units(v_, *t.ps), BCLASS_BIT);
    const std::vector<uint8_t> before = code(v_);
    Posns model;
    for (POSN p : *t.ps) {
      if (p < t.posn) model.push_back(p);
      else if (t.op == 1) model.push_back(p + t.bits);
      else if (p - t.posn >= t.bits) model.push_back(p - t.bits);
    }
    const BTYPE cls = t.op == 0 ? bit_delete_xx(v_, t.posn, t.bits) : bit_insert_00s(v_, t.posn, t.bits);
    ASSERT_EQ(cls, class_of(model));
    check_structure(v_, model);
    if (t.ps == &sparse) {
      // Long forms only: the edited code is fresh code.
      if (cls == BCLASS_BIT) {
        EXPECT_EQ(code(v_), encode(decompose(model)));
      }
    } else {
      // The tail past the rewritten head is the old code's.
      const std::vector<uint8_t> after = code(v_);
      ASSERT_GE(after.size(), 16u);
      EXPECT_TRUE(std::equal(after.end() - 16, after.end(), before.end() - 16));
    }
    check_units(v_, model);
  }
}

}  // namespace
