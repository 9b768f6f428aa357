// Positions of word ids and their promotion to documents with offsets, on
// a small index; the phrase and proximity steps and the result slots on bit
// vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/tpu/eops.h"
#include "engine/tpu/equery.h"
#include "engine/tpu/esearch.h"
#include "engine/tpu/tests/txt_fixture.h"

namespace {

// Runs word ids and positions through the index calls under test and answers plain vectors to
// compare. TxtTest loads the documents and fills wid_of_; pids then maps word ids to positions,
// and results promotes positions to documents. Both work on temporaries taken from conn_ and copy
// the answer out before freeing them, and both need a TSTATS opened with txt_get after loading.
// StepTest, further down, needs no index: it drives the steps and result slots on vectors it
// builds itself.
class IdxTest : public TxtTest {
 protected:
  void SetUp() override {
    TxtTest::SetUp();
    make(0);
  }

  // The positions of the word ids (0s dropped).
  Posns pids(const TSTATS* t, std::vector<uint64_t> wids) {
    // wid_of_[...] yields 0 for a word never loaded, so an unknown word drops out here instead of
    // becoming a bit.
    std::erase(wids, 0);
    std::sort(wids.begin(), wids.end());
    VID ws = vec_gettemp(conn_), res = vec_gettemp(conn_);
    cast_int2bit(ws, wids.data(), static_cast<UINT>(wids.size()), 0);
    wids2pids(res, t, ws);
    const Posns out = bit_list(res);
    vec_freetemp(res);
    vec_freetemp(ws);
    return out;
  }

  // One document of a promoted position result.
  struct Hit {
    uint64_t docid;
    uint64_t count;
    Posns offsets;
  };
  // The promotion of P over the candidates, in id order.
  std::vector<Hit> results(const TSTATS* t, const Posns& P, const std::vector<uint64_t>& cands, bool offsets) {
    VID p = vec_gettemp(conn_), c = vec_gettemp(conn_), docs = vec_gettemp(conn_), offs = vec_gettemp(conn_);
    cast_int2bit(p, P.data(), static_cast<UINT>(P.size()), 0);
    cast_int2bit(c, cands.data(), static_cast<UINT>(cands.size()), 0);
    std::vector<uint64_t> counts;
    // A null offsets vector asks for documents and counts alone; counts runs parallel to the ids
    // in docs.
    promote(docs, offsets ? offs : nullptr, &counts, t, p, c);
    std::vector<Hit> out;
    const Posns ids = bit_list(docs);
    for (size_t k = 0; k < ids.size(); k++) {
      Hit h{ids[k], counts[k], {}};
      if (offsets) {
        VID e = vec_get(offs, static_cast<ELT>(k + 1));
        h.offsets = bit_list(e);
        vec_free(e);
      }
      out.push_back(std::move(h));
    }
    vec_freetemp(offs);
    vec_freetemp(docs);
    vec_freetemp(c);
    vec_freetemp(p);
    return out;
  }
};

TEST_F(IdxTest, WordPositionsPromotedToDocumentsAndOffsets) {
  load({"black cat sat", "dog", "cat cat dog"}, {30, 10, 20});
  TSTATS t;
  txt_get(&t, vxv_);
  // Positions run in load order: 1-3, 4, 5-7.
  EXPECT_EQ(pids(&t, {wid_of_["cat"]}), (Posns{2, 5, 6}));
  EXPECT_EQ(pids(&t, {wid_of_["dog"], wid_of_["black"], 999}), (Posns{1, 4, 7}));
  EXPECT_EQ(pids(&t, {0}), Posns{});
  // Document 30 holds positions 1-3, 10 holds 4 and 20 holds 5-7. So 20 has three hits, at bytes
  // 1, 5 and 9 of "cat cat dog", and 30 has one, at byte 7 of "black cat sat". 20 comes first
  // although it was loaded last.
  const auto hits = results(&t, Posns{2, 5, 6, 7}, {10, 20, 30, 40}, true);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].docid, 20u);
  EXPECT_EQ(hits[0].count, 3u);
  EXPECT_EQ(hits[0].offsets, (Posns{1, 5, 9}));
  EXPECT_EQ(hits[1].docid, 30u);
  EXPECT_EQ(hits[1].count, 1u);
  EXPECT_EQ(hits[1].offsets, Posns{7});
  // Only the given candidates, and none for no positions.
  const auto some = results(&t, Posns{2, 4}, {10}, false);
  ASSERT_EQ(some.size(), 1u);
  EXPECT_EQ(some[0].docid, 10u);
  EXPECT_TRUE(some[0].offsets.empty());
  EXPECT_TRUE(results(&t, Posns{}, {10, 20, 30}, true).empty());
  // Few positions among many candidates are mapped to their documents,
  // whose numbers (load order) are not their ranks here.
  const auto few = results(&t, Posns{4, 6}, {10, 20, 30, 40, 50, 60}, true);
  // Position 4 lies in 10, the second document loaded but the first candidate; position 6 lies in
  // 20, third loaded and second candidate.
  ASSERT_EQ(few.size(), 2u);
  EXPECT_EQ(few[0].docid, 10u);
  EXPECT_EQ(few[0].offsets, Posns{1});
  EXPECT_EQ(few[1].docid, 20u);
  EXPECT_EQ(few[1].offsets, Posns{5});
  EXPECT_EQ(results(&t, Posns{7}, {10, 30, 40, 50}, false).size(), 0u);
  txt_free(&t);
}

TEST_F(IdxTest, MostWordsTakeTheComplementWithoutWordlessDocuments) {
  // Document 5 has no words: its one position holds none.
  load({"black cat", "dog cat", "bird", "", "cat"}, {1, 2, 3, 5, 4});
  TSTATS t;
  txt_get(&t, vxv_);
  // Positions: black 1 cat 2 | dog 3 cat 4 | bird 5 | (none) 6 | cat 7.
  EXPECT_EQ(pids(&t, {wid_of_["cat"], wid_of_["dog"], wid_of_["bird"]}), (Posns{2, 3, 4, 5, 6, 7}));
  // Three of the four words answer whatever black does not hold, position 6 included; with two of
  // the four, 6 stays out.
  EXPECT_EQ(pids(&t, {wid_of_["cat"], wid_of_["dog"]}), (Posns{2, 3, 4, 7}));
  auto docs = [&](const Posns& P) {
    std::vector<uint64_t> ids;
    for (const Hit& h : results(&t, P, {1, 2, 3, 4, 5}, true)) ids.push_back(h.docid);
    return ids;
  };
  // Promotion itself has to drop position 6: document 5 is a candidate, yet must not be answered.
  EXPECT_EQ(docs({2, 3, 4, 5, 6, 7}), (std::vector<uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(docs({6}), std::vector<uint64_t>{});
  txt_free(&t);
}

TEST_F(IdxTest, BothPromotionPathsAgree) {
  // Ids out of load order, a wordless document, documents never searched.
  std::mt19937_64 rng(5);
  const std::vector<std::string> vocab{"a", "b", "c", "d", "e"};
  std::vector<std::optional<std::string>> docs;
  std::vector<uint64_t> ids;
  for (uint64_t k = 0; k < 40; k++) {
    std::string d;
    for (uint64_t w = rng() % 6; w > 0; w--) d += vocab[rng() % vocab.size()] + " ";
    docs.push_back(d);
    // 17 and 41 share no factor, so the 40 ids are distinct: 1, 18, 35, 11 and so on. Of 1 to 41,
    // 25 is left out.
    ids.push_back(1 + (k * 17) % 41);
  }
  load(docs, ids);
  TSTATS t;
  txt_get(&t, vxv_);
  // The final bit of PIV is taken as one past the last position, so the draw below stops at last -
  // 1.
  const uint64_t last = bit_final(t.PIV);
  VID P = vec_gettemp(conn_), C = vec_gettemp(conn_), D = vec_gettemp(conn_), O = vec_gettemp(conn_);
  int found = 0;
  for (int round = 0; round < 60; round++) {
    Posns ps, cs;
    // The density follows round % 8, from no positions to about seven in eight, so sparse and
    // dense inputs both occur.
    for (uint64_t p = 1; p < last; p++)
      if (rng() % 8 < static_cast<uint64_t>(round % 8)) ps.push_back(p);
    for (uint64_t c = 1; c <= 45; c++)
      if (rng() % 3) cs.push_back(c);
    cast_int2bit(P, ps.data(), static_cast<UINT>(ps.size()), 0);
    cast_int2bit(C, cs.data(), static_cast<UINT>(cs.size()), 0);
    std::vector<std::pair<Posns, std::vector<Posns>>> got;
    std::vector<std::vector<uint64_t>> counts(2);
    for (uint32_t path : {PROM_POSITIONS, PROM_DOCUMENTS}) {
      // path - 1 indexes counts, so the two constants have to be 1 and 2. D and O are reused, and
      // promote has to replace what they held.
      promote(D, O, &counts[path - 1], &t, P, C, path);
      std::vector<Posns> offs;
      for (ELT k = 1, n = c_length(O); k <= n; k++) {
        VID e = vec_get(O, k);
        offs.push_back(bit_list(e));
        vec_free(e);
      }
      got.emplace_back(bit_list(D), offs);
    }
    EXPECT_EQ(got[0], got[1]) << round;
    EXPECT_EQ(counts[0], counts[1]) << round;
    // Counts rounds with more than three documents; over half of the 60 must qualify, so agreement
    // on empty results is not enough to pass.
    found += got[0].first.size() > 3;
  }
  EXPECT_GT(found, 30);
  vec_freetemp(O);
  vec_freetemp(D);
  vec_freetemp(C);
  vec_freetemp(P);
  txt_free(&t);
}

class StepTest : public VmTest {
 protected:
  // Runs step over bit vectors built from the lists; answers the result.
  template <typename F>
  Posns on_bits(const Posns& a, const Posns& b, const Posns& starts, F step) {
    VID A = vec_gettemp(conn_), B = vec_gettemp(conn_), S = vec_gettemp(conn_);
    cast_int2bit(A, a.data(), static_cast<UINT>(a.size()), 0);
    cast_int2bit(B, b.data(), static_cast<UINT>(b.size()), 0);
    cast_int2bit(S, starts.data(), static_cast<UINT>(starts.size()), 0);
    // The step narrows A in place, so the answer is read from A.
    step(A, B, S);
    const Posns out = bit_list(A);
    vec_freetemp(S);
    vec_freetemp(B);
    vec_freetemp(A);
    return out;
  }
  Posns phrase(const Posns& P, const Posns& W, uint64_t k, const Posns& starts) {
    return on_bits(P, W, starts, [&](CVID a, CVID b, CVID s) { phrase_step(a, b, k, s); });
  }
  Posns prox(const Posns& A, const Posns& B, uint32_t op, uint32_t d, const Posns& starts) {
    return on_bits(A, B, starts, [&](CVID a, CVID b, CVID s) { prox_step(a, b, op, d, s); });
  }
};

TEST_F(StepTest, PhraseAndProximityMatchTheModel) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 300; round++) {
    // First position of each document, then one past the last position. An empty document repeats
    // an entry: 1, 4, 4, 6 means positions 1-3, none, and 4-5.
    Posns starts{1};
    const int docs = 1 + static_cast<int>(rng() % 5);
    for (int k = 0; k < docs; k++) starts.push_back(starts.back() + rng() % 6);  // empty documents too
    const uint64_t total = starts.back() - 1;
    auto doc_of = [&](uint64_t p) { return std::upper_bound(starts.begin(), starts.end(), p) - starts.begin(); };
    auto pick = [&] {
      Posns s;
      for (uint64_t p = 1; p <= total; p++)
        if (rng() % 3 == 0) s.push_back(p);
      return s;
    };
    const Posns A = pick(), B = pick();
    const uint32_t d = static_cast<uint32_t>(rng() % 10);
    const uint64_t k = rng() % 4;
    Posns phr;
    // Model of phrase_step: p stays if p + k is in B and in the same document; k = 0 asks for both
    // at one position.
    for (uint64_t p : A)
      if (std::count(B.begin(), B.end(), p + k) && doc_of(p) == doc_of(p + k)) phr.push_back(p);
    EXPECT_EQ(phrase(A, B, k, starts), phr);
    for (uint32_t op : {QT_NOTNEAR, QT_NEAR, QT_BEFORE, QT_AFTER}) {
      Posns want;
      for (uint64_t a : A) {
        bool hit = false;
        for (uint64_t b : B) {
          if (doc_of(b) != doc_of(a)) continue;
          const int64_t off = static_cast<int64_t>(b) - static_cast<int64_t>(a);
          // Signed, because negating the unsigned d would wrap.
          const int64_t D = d;
          hit |= op == QT_BEFORE ? off >= 0 && off <= D : op == QT_AFTER ? off <= 0 && off >= -D : off >= -D && off <= D;
        }
        // NOTNEAR inverts the near test, so an a whose document holds no b stays.
        if (hit != (op == QT_NOTNEAR)) want.push_back(a);
      }
      EXPECT_EQ(prox(A, B, op, d, starts), want) << op << " d " << d;
    }
  }
  // cat near/0 cat is cat; before/1 reaches the same or the next position.
  const Posns starts{1, 4, 7}, cat{1, 3, 5}, dog{2, 4};
  EXPECT_EQ(prox(cat, cat, QT_NEAR, 0, starts), cat);
  // Cat 1 has dog 2 right after it. Cat 3 has dog 4 one position on, but a new document starts at
  // 4; cat 5 has dog 4 behind it.
  EXPECT_EQ(prox(cat, dog, QT_BEFORE, 1, starts), Posns{1});
  EXPECT_EQ(prox(cat, Posns{}, QT_NOTNEAR, 3, starts), cat);
  EXPECT_EQ(prox(Posns{}, dog, QT_NEAR, 3, starts), Posns{});
}


TEST_F(StepTest, SlotsNumberedInOrderAndGrown) {
  TSTATS t{};
  VID D = vec_gettemp(conn_);
  vec_atomic(D, 5);
  SRCH_VECS v;
  srch_open(&v, nullptr, &t, D, nullptr);
  EXPECT_EQ(c_length(v.DIDres), SRCH_SLOTS);
  for (uint32_t k = 1; k <= 70; k++) {
    // Seventy slots exceed SRCH_SLOTS and fit after one growth by SRCH_GROW; the numbers must run
    // on across it without a gap.
    ASSERT_EQ(slot_new(&v), k);
    VID e = vec_get(v.DIDres, k);
    vec_atomic(e, k);
    vec_free(e);
  }
  EXPECT_EQ(c_length(v.DIDres), SRCH_SLOTS + SRCH_GROW);
  EXPECT_EQ(c_length(v.Dposnres), SRCH_SLOTS + SRCH_GROW);
  slot_give(&v, 70);
  // A slot given back is handed out again before a new number is used.
  EXPECT_EQ(slot_new(&v), 70u);
  VID e = vec_get(v.DIDres, 63);
  EXPECT_EQ(bit_list(e), Posns{63});
  vec_free(e);
  srch_close(&v);
  vec_freetemp(D);
}

}  // namespace
