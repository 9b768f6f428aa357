// The value store: stored bytes per key mode, the AES-128 examples of the
// standard, the length limits, damaged stores, key hygiene, length checks,
// and random appends against a model.
#include <algorithm>
#include <cstring>
#include <random>

#include "engine/bit/bit.h"
#include "engine/bit/bmap.h"
#include "engine/cmp/cmp.h"
#include "engine/str2/tests/vs_fixture.h"
#include "engine/tst/harness/harness.h"

namespace {

// Random bytes, eight to a draw (a value reaches a megabyte); with zeros,
// about one byte in four is 0.
void fill_random(std::string& v, std::mt19937_64& rng, bool zeros = false) {
  for (size_t i = 0; i < v.size(); i += 8) {
    uint64_t r = rng();
    if (zeros) {
      const uint64_t z = rng();
      for (int k = 0; k < 8; k++)
        if ((z >> (2 * k) & 3) == 0) r &= ~(uint64_t{0xFF} << (8 * k));
    }
    std::memcpy(v.data() + i, &r, std::min<size_t>(8, v.size() - i));
  }
}

std::string hexof(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h.push_back(d[c >> 4]);
    h.push_back(d[c & 15]);
  }
  return h;
}

// Five values appended for value ids 1, 3, 2, 5, 4: the empty value and
// lengths 15, 16 (the standard's plaintext), 17 and 5 (two trailing zeros).
const std::string FIX[5] = {"", "ABCDEFGHIJKLMNO", hex2bytes("00112233445566778899aabbccddeeff"),
                            "0123456789abcdefg", std::string("abc\0\0", 5)};
const ELT FIXLID[5] = {1, 3, 2, 5, 4};

TEST_F(VsTest, StoredBytesPerKeyMode) {
  struct Case {
    Keying k;
    const char* data;  // hex of the data area
    std::vector<MVAL> lov;
  } cases[] = {
      {Keying::plain,
       "4142434445464748494a4b4c4d4e4f00112233445566778899aabbccddeeff30313233343536373839616263646566"
       "676162630000",
       {0, 0, 15, 31, 48}},
      // Mask A1B2C3D4: bytes D4 C3 B2 A1, least significant first.
      {Keying::mask,
       "9581f1e59185f5e99d89f9ed998dfdd4d290929096d4d65c5a181a181e5c5ee4f28092e0f68496ecfad3c3b7a7d7c7b3"
       "b5a1d1a1d4",
       {0, 0, 15, 31, 48}},
      // Key 000102..0F; the 16-byte value is the standard's example block.
      {Keying::aes,
       "31a698dc7ce39486a65028930c486d3969c4e0d86a7b0430d8cdb78070b4c55a281567ab2f4cf0d73d3198225b8b8393"
       "4310ed821b3ed2032b1276c72acde46d7516b2e97d7ecdc3ffd9c47b69c29174",
       {0, 0, 16, 32, 64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.k));
    make(c.k, true);
    EXPECT_EQ(open(), 0u);
    for (int i = 0; i < 5; i++) ASSERT_EQ(put(FIXLID[i], FIX[i]), 0);
    close();
    const std::string data = hex2bytes(c.data);
    const auto segs = segments();
    ASSERT_EQ(segs.size(), 1u);
    // Header: length, byte kind (2), 1-byte elements, a 64- or 128-byte
    // block (size codes 3 and 4).
    UINT w;
    std::memcpy(&w, segs[0].data(), 4);
    const UINT code = c.k == Keying::aes ? 4 : 3;
    EXPECT_EQ(w, static_cast<UINT>(data.size()) | (2u << 20) | (code << 27));
    EXPECT_EQ(hexof(segs[0].substr(4)), hexof(data));
    EXPECT_EQ(entries(lov_), c.lov);
    EXPECT_EQ(entries(vuv_), (std::vector<MVAL>{1, 3, 2, 5, 4}));
    // LOV and VUV as stored: 1-byte map blocks.
    for (auto [map, want] : {std::pair{lov_, c.lov}, std::pair{vuv_, std::vector<MVAL>{1, 3, 2, 5, 4}}}) {
      const BYTE* b = reinterpret_cast<const BYTE*>(getaddr(map));
      UINT mw;
      std::memcpy(&mw, b, 4);
      EXPECT_EQ(mw & 0x7FFFFFF, 5u | (5u << 20));
      for (int i = 0; i < 5; i++) EXPECT_EQ(b[4 + i], want[i]);
      freeaddr(map);
    }
    EXPECT_EQ(vs_mtystr(vuv_, lov_, sdv_), 1u);
    EXPECT_EQ(open(), 5u);
    for (int i = 0; i < 5; i++) EXPECT_EQ(get(FIXLID[i]), expected(FIX[i])) << i;
    close();
    done();
  }
}

TEST_F(VsTest, KeyExpansionOfTheStandard) {
  EXPECT_EQ(vs_expkey_len(), 176u);
  uint8_t x[176];
  const std::string key = hex2bytes("2b7e151628aed2a6abf7158809cf4f3c");
  vs_expkey(x, reinterpret_cast<const uint8_t*>(key.data()));
  const std::string got(reinterpret_cast<const char*>(x), 176);
  EXPECT_EQ(hexof(got.substr(0, 32)), "2b7e151628aed2a6abf7158809cf4f3ca0fafe1788542cb123a339392a6c7605");
  EXPECT_EQ(hexof(got.substr(80, 16)), "d4d1c6f87c839d87caf2b8bc11f915bc");   // w[20..23]
  EXPECT_EQ(hexof(got.substr(96, 16)), "6d88a37a110b3efddbf98641ca0093fd");   // w[24..27]
  EXPECT_EQ(hexof(got.substr(160, 16)), "d014f9a8c9ee2589e13f0cc8b6630ca6");  // w[40..43]
}

TEST_F(VsTest, OneBlockOfTheStandardThroughTheStore) {
  make(Keying::aes, false, "2b7e151628aed2a6abf7158809cf4f3c");
  open();
  const std::string in = hex2bytes("3243f6a8885a308d313198a2e0370734");
  ASSERT_EQ(put(1, in), 0);
  ASSERT_EQ(put(2, in + "x"), 0);
  close();
  const std::string seg = segments()[0].substr(4);
  EXPECT_EQ(hexof(seg.substr(0, 16)), "3925841d02dc09fbdc118597196a0b32");
  // Equal first blocks show: one key, no chaining.
  EXPECT_EQ(seg.substr(16, 16), seg.substr(0, 16));
  EXPECT_EQ(seg.size(), 48u);
  open();
  EXPECT_EQ(get(1), in);
  EXPECT_EQ(get(2), in + "x");
  close();
  done();
}

TEST_F(VsTest, EdgeValues) {
  make(Keying::mask, false);
  open();
  put(1, std::string(5, '\0'));
  close();
  EXPECT_EQ(hexof(segments()[0].substr(4)), "d4c3b2a1d4");
  open();
  EXPECT_EQ(get(1), std::string(5, '\0'));
  close();
  done();
  make(Keying::aes, false);
  open();
  put(1, std::string(20, '\0'));
  put(2, "");
  EXPECT_EQ(get(1), "");
  EXPECT_EQ(get(2), "");
  close();
  EXPECT_EQ(entries(lov_), (std::vector<MVAL>{0, 32}));
  done();
}

TEST_F(VsTest, LimitsPerKeyMode) {
  for (Keying k : {Keying::plain, Keying::mask, Keying::aes}) {
    SCOPED_TRACE(static_cast<int>(k));
    const UINT lim = k == Keying::aes ? VS_MAXLEN_AES : VS_MAXLEN;
    make(k, true);
    open();
    ASSERT_EQ(put(1, "ab"), 0);
    std::string big(lim, 'q');
    big[0] = 'Q';
    ASSERT_EQ(put(2, big), 0);
    close();
    const std::string before = snapshot();
    open();
    EXPECT_EQ(put(3, big + "z"), VS_TOOLONG);
    close();
    EXPECT_EQ(snapshot(), before);
    open();
    EXPECT_EQ(get(1), "ab");
    EXPECT_EQ(get(2), big);
    close();
    done();
  }
}

TEST_F(VsTest, DamagedStoresAreFatal) {
  make(Keying::plain, false);
  open();
  put(1, "abc");
  put(2, "de");
  close();
  map_put(lov_, 2, 9);  // past the segment's 5 bytes
  EXPECT_FATAL(
      {
        open();
        get(1);
      },
      "vs_next\\(\\): damaged store: element 1 ");
  EXPECT_FATAL(
      {
        open();
        get(2);
      },
      "vs_next\\(\\): damaged store: element 2 ");
  done();
  make(Keying::aes, false);
  open();
  put(1, "abc");
  put(2, "de");
  close();
  map_put(lov_, 2, 15);
  EXPECT_FATAL(
      {
        open();
        get(1);
      },
      "vs_next\\(\\): damaged store: element 1 of 15 bytes is no whole number of blocks");
  done();
  // A unit map that does not name every element cannot be renumbered.
  make(Keying::plain, true);
  open();
  put(1, "abc");
  put(2, "de");
  close();
  deletelt(vuv_, 2, 1);
  VID del = vec_gettemp(conn_);
  bit_setclr(del, 1, 1);
  EXPECT_FATAL(vs_delete(vuv_, lov_, sdv_, del), "vs_delete\\(\\): damaged store: 1 value ids for 2 elements");
  vec_freetemp(del);
  done();
}

TEST_F(VsTest, KeyedStoreNeedsItsKey) {
  make(Keying::aes, false);
  EXPECT_FATAL(vs_open(nullptr, lov_->ctxreg, sdv_->ctxreg), "yreg_open\\(\\): missing cryptkey");
  done();
}

TEST_F(VsTest, CloseWipesRestoredValues) {
  static bool wiped = false, called = false;
  byte_set_wipe_hook([](const BYTE* p, UINT n) {
    called = true;
    wiped = std::all_of(p, p + n, [](BYTE b) { return b == 0; });
  });
  make(Keying::aes, false);
  open();
  put(1, "secret value");
  EXPECT_EQ(get(1), "secret value");
  close();
  byte_set_wipe_hook(nullptr);
  EXPECT_TRUE(called);
  EXPECT_TRUE(wiped);
  EXPECT_EQ(sdv_->ctxreg->ptr_data, nullptr);
  done();
}

TEST_F(VsTest, LengthCheck) {
  make(Keying::aes, false);
  open();
  for (const char* v : {"", "a", "0123456789abcdef", "0123456789abcdefg", "xy"}) put(0, v);
  close();
  VID vs = vec_gettemp(conn_), ans = vec_gettemp(conn_);
  bit_mask(vs, 1, 5);
  bit_setclr(vs, 5, 0);  // elements 1 to 4
  vsv_->vvalue = reinterpret_cast<UBINT>(expkey_);
  auto ones = [&](UINT len, UINT eqf) {
    vs_lenchk(ans, lov_, sdv_, vs, len, eqf);
    std::vector<ELT> e;
    for (ELT p = 1; p <= 5; p++)
      if (bit_pos2cnt(ans, p)) e.push_back(p);
    return e;
  };
  EXPECT_EQ(ones(0, 0), (std::vector<ELT>{1, 2, 3, 4}));
  EXPECT_EQ(ones(16, 1), (std::vector<ELT>{2, 3}));  // padded lengths
  EXPECT_EQ(ones(17, 0), (std::vector<ELT>{4}));
  EXPECT_EQ(ones(0, 1), (std::vector<ELT>{1}));
  EXPECT_EQ(ones(33, 0), (std::vector<ELT>{}));
  vec_freetemp(ans);
  vec_freetemp(vs);
  done();
}

// Random appends in every key mode, with and without a unit map, against a
// vector of byte strings; lengths up to 2,000 and now and then at the limit
// (new segments).
TEST_F(VsTest, RandomAppendsMatchTheModel) {
  std::mt19937_64 rng(20261217);
  for (Keying k : {Keying::plain, Keying::mask, Keying::aes}) {
    for (bool unit : {false, true}) {
      SCOPED_TRACE(static_cast<int>(k) * 2 + unit);
      make(k, unit);
      std::vector<std::string> model;
      const UINT lim = k == Keying::aes ? VS_MAXLEN_AES : VS_MAXLEN;
      for (int round = 0; round < 3; round++) {
        ASSERT_EQ(open(), model.size());
        for (int i = 0; i < 150; i++) {
          const int pick = static_cast<int>(rng() % 100);
          std::string v(pick == 0 ? lim : pick < 10 ? 0 : rng() % 2001, '\0');
          fill_random(v, rng, true);
          ASSERT_EQ(put(model.size() + 1, v), 0);
          model.push_back(v);
          if (rng() % 8 == 0) {
            const ELT lid = 1 + rng() % model.size();
            ASSERT_EQ(get(lid), expected(model[lid - 1])) << lid;
          }
        }
        close();
        ASSERT_EQ(open(), model.size());
        for (ELT lid = model.size(); lid >= 1; lid--) ASSERT_EQ(get(lid), expected(model[lid - 1])) << lid;
        close();
        EXPECT_EQ(vs_mtystr(vuv_, lov_, sdv_), unit && model[0].empty());
        VID all = vec_gettemp(conn_), ans = vec_gettemp(conn_);
        bit_mask(all, 1, model.size());
        const UINT len = static_cast<UINT>(rng() % 1000);
        vsv_->vvalue = reinterpret_cast<UBINT>(expkey_);
        vs_lenchk(ans, lov_, sdv_, all, len, 0);
        vsv_->vvalue = 0;
        for (ELT e = 1; e <= model.size(); e++)
          ASSERT_EQ(bit_pos2cnt(ans, e) != 0, stored_len(k, model[e - 1].size()) >= len) << e;
        vec_freetemp(ans);
        vec_freetemp(all);
      }
      done();
    }
  }
}

// A reader holding segments answers what vs_next answers, in any order and
// across segment edges of both the offset map (past one block of entries)
// and the data, and gives every pin back: the cache's idle pages and the
// stored state are as before, and the store takes values afterwards.
TEST_F(VsTest, ReaderHoldingSegmentsReadsWhatVsNextReads) {
  std::mt19937_64 rng(20270102);
  // Unkeyed, data and offsets held; masked with a unit map, offsets only.
  for (const auto& [k, unit] : {std::pair{Keying::plain, false}, std::pair{Keying::mask, true}}) {
    {
      SCOPED_TRACE(static_cast<int>(k) * 2 + unit);
      make(k, unit);
      std::vector<std::string> model;
      ASSERT_EQ(open(), 0u);
      // 300,000 short values (two offset segments of 4-byte entries) and a
      // few large ones: about ten data segments.
      for (int i = 0; i < 300000; i++) {
        std::string v(i % 30000 == 7 ? 400000 + rng() % 1000 : rng() % 24, '\0');
        fill_random(v, rng);
        ASSERT_EQ(put(model.size() + 1, v), 0);
        model.push_back(v);
      }
      close();
      ASSERT_GT(entries(lov_).size(), vec_maxlen(lov_, 4));
      const std::string before = snapshot();
      const UINT idle = mm_idle_pages();
      ASSERT_EQ(open(), model.size());
      std::vector<ELT> order;
      for (int i = 0; i < 20000; i++) order.push_back(1 + rng() % model.size());
      // Runs in ascending order, as a trie walk reads, then the edges.
      std::sort(order.begin() + 10000, order.begin() + 15000);
      for (ELT e = 1; e < model.size(); e += 16384) order.insert(order.end(), {e, e + 1, e - (e > 1)});
      for (UINT holds : {0u, 1u, 3u, 16u}) {
        SCOPED_TRACE(holds);
        VsReads r(cu(), lov_->ctxreg, sdv_->ctxreg, holds);
        for (ELT lid : order) {
          const VSVAL v = r.next(lid);
          ASSERT_EQ(std::string(reinterpret_cast<const char*>(v.ptr), v.len), model[lid - 1]) << lid;
        }
      }
      {
        // Beside a reader of 16 (a load into another domain), a reader gets
        // what is left of a quarter of the cache's idle pages: less than
        // alone, and as much again once it is gone.
        std::vector<void*> taken;
        while (mm_idle_pages() > 100) taken.push_back(mm_malloc(MM_PAGESIZE));
        const UINT alone = vs_read_holds();
        EXPECT_EQ(alone, std::min<UINT>(16, mm_idle_pages() / 8));
        {
          VsReads r(cu(), lov_->ctxreg, sdv_->ctxreg, 16);
          EXPECT_LT(vs_read_holds(), alone);
        }
        EXPECT_EQ(vs_read_holds(), alone);
        for (void* p : taken) mm_free(p);
      }
      close();
      EXPECT_EQ(snapshot(), before);
      EXPECT_EQ(mm_idle_pages(), idle);
      ASSERT_EQ(open(), model.size());
      ASSERT_EQ(put(model.size() + 1, "after"), 0);
      EXPECT_EQ(get(model.size() + 1), "after");
      EXPECT_EQ(get(1), model[0]);
      close();
      done();
    }
  }
}

// Random deletion sets in every key mode, with and without a unit map
// (value ids given in shuffled order), against the model: survivors
// renumbered in order on both sides of the unit map, emptied segments
// removed (one stays when nothing survives), compacted ones no more than
// half empty unless in the smallest block; the store keeps taking values
// afterwards.
TEST_F(VsTest, RandomDeletesMatchTheModel) {
  std::mt19937_64 rng(77);
  for (Keying k : {Keying::plain, Keying::mask, Keying::aes}) {
    for (bool unit : {false, true}) {
      SCOPED_TRACE(static_cast<int>(k) * 2 + unit);
      make(k, unit);
      const UINT lim = k == Keying::aes ? VS_MAXLEN_AES : VS_MAXLEN;
      std::vector<std::string> model;  // by element
      std::vector<ELT> units;          // value id - 1 -> element
      for (int round = 0; round < 6; round++) {
        open();
        std::vector<ELT> lids(120);
        for (size_t i = 0; i < lids.size(); i++) lids[i] = model.size() + 1 + i;
        std::shuffle(lids.begin(), lids.end(), rng);
        units.resize(model.size() + lids.size());
        for (ELT lid : lids) {
          const int pick = static_cast<int>(rng() % 60);
          std::string v(pick == 0 ? lim - rng() % 3 : pick < 6 ? 0 : rng() % 2001, '\0');
          fill_random(v, rng);
          ASSERT_EQ(put(unit ? lid : 0, v), 0);
          model.push_back(v);
          units[lid - 1] = unit ? model.size() : lid;
        }
        close();
        // A random share of the value ids, a run, or all of them (last round).
        VID del = vec_gettemp(conn_);
        const int share = round == 5 ? 100 : static_cast<int>(rng() % 90);
        const ELT run0 = 1 + rng() % units.size(), run1 = run0 + rng() % 200;
        std::vector<bool> gone(model.size() + 1);
        std::vector<ELT> keptlids;
        for (ELT lid = 1; lid <= units.size(); lid++) {
          if (static_cast<int>(rng() % 100) < share || (round % 2 && lid >= run0 && lid <= run1)) {
            bit_setclr(del, lid, 1);
            gone[units[lid - 1]] = true;
          } else {
            keptlids.push_back(lid);
          }
        }
        std::vector<std::string> kept;
        std::vector<ELT> renum(model.size() + 1);
        for (ELT e = 1; e <= model.size(); e++) {
          if (gone[e]) continue;
          kept.push_back(model[e - 1]);
          renum[e] = kept.size();
        }
        std::vector<ELT> newunits;
        for (ELT lid : keptlids) newunits.push_back(renum[units[lid - 1]]);
        vsv_->vvalue = reinterpret_cast<UBINT>(expkey_);
        vs_delete(unit ? vuv_ : nullptr, lov_, sdv_, del);
        vsv_->vvalue = 0;
        vec_freetemp(del);
        model = kept;
        units = newunits;
        ASSERT_EQ(map_length(lov_), model.size());
        ASSERT_EQ(byte_length(sdv_), model.size());
        if (unit) {
          ASSERT_EQ(entries(vuv_), std::vector<MVAL>(units.begin(), units.end()));
        }
        UINT nsegs = 0;
        for (VID s = con_get_first_seg(sdv_); s; s = con_it_next_seg(s)) {
          nsegs++;
          const UINT code = reinterpret_cast<const VHDR*>(getaddr(s))->blksiz();
          freeaddr(s);
          EXPECT_TRUE(model.empty() || con_node_bits(s) > 0);
          EXPECT_TRUE(code <= 1 || s->physlen + 4 > (1u << (code + 2))) << s->physlen << " " << code;
        }
        if (model.empty()) {
          EXPECT_EQ(nsegs, 1u);
        }
        ASSERT_EQ(open(), model.size());
        for (ELT lid = 1; lid <= model.size(); lid++) ASSERT_EQ(get(lid), expected(model[units[lid - 1] - 1])) << lid;
        close();
      }
      done();
    }
  }
}

// The unit map is copied after a deletion when under 90 % of its capacity
// (small segments: 16,383 4-byte entries per segment, whatever its entry
// size), never in the temporary pool; both paths renumber alike.
TEST_F(VsTest, UnitMapCopiedBelowNinetyPercent) {
  auto segs = [](CVID map) {
    if (map->vtype != CONNECT_TYPE) return UINT{1};
    UINT n = 0;
    for (VID s = con_get_first_seg(map); s; s = con_it_next_seg(s)) n++;
    return n;
  };
  make(Keying::plain, true);
  vuv_->vflag |= SMALLSEG_VFLAG;
  struct Rule {
    ELT len;
    UINT segs;
    bool sparse;
  } rules[] = {{14744, 1, true}, {14745, 1, false}, {16500, 2, true}, {29489, 2, true}, {29490, 2, false}};
  for (const Rule& r : rules) {
    SCOPED_TRACE(r.len);
    map_create(vuv_, r.len, 4);
    ASSERT_EQ(segs(vuv_), r.segs);
    EXPECT_EQ(vs_unitmap_sparse(vuv_), r.sparse);
  }
  VID tmp = vec_gettemp(conn_);
  map_create(tmp, 10, 4);
  EXPECT_FALSE(vs_unitmap_sparse(tmp));
  vec_freetemp(tmp);
  done();

  for (ELT deleted : {ELT{35000}, ELT{10}}) {
    SCOPED_TRACE(deleted);
    make(Keying::plain, true);
    vuv_->vflag |= SMALLSEG_VFLAG;
    const ELT n = 40000;
    open();
    for (ELT lid = 1; lid <= n; lid++) ASSERT_EQ(put(lid, std::string(lid % 3, 'x')), 0);
    close();
    ASSERT_GT(segs(vuv_), 1u);
    VID del = vec_gettemp(conn_);
    bit_mask(del, 1, deleted);
    vs_delete(vuv_, lov_, sdv_, del);
    vec_freetemp(del);
    const ELT m = n - deleted;
    ASSERT_EQ(map_length(vuv_), m);
    open();
    for (ELT lid = 1; lid <= m; lid += 997) {
      ASSERT_EQ(map_get(vuv_, lid), lid);
      ASSERT_EQ(get(lid), std::string((lid + deleted) % 3, 'x'));
    }
    close();
    done();
  }
}

}  // namespace
