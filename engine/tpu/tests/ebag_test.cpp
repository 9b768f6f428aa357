// Bags of terms over a small index: the worked scores, the error codes,
// weights past the 32-bit product, names, and the bag's temporaries given
// back in every case.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/cpu2/cpu_abort.h"
#include "engine/tpu/ebag.h"
#include "engine/tpu/equery.h"
#include "engine/tpu/tests/equery_fuzz.h"
#include "engine/tpu/tests/txt_fixture.h"

namespace {

struct Ranked {
  int32_t rc;
  uint32_t termnum;
  std::vector<uint32_t> foft;
  std::map<uint64_t, uint64_t> score;  // per asked document
};

class BagTest : public TxtTest {
 protected:
  void SetUp() override {
    TxtTest::SetUp();
    make(0);
    dict_ = dict();
  }
  // Sets a bag up over cands, scores the documents asked and releases it.
  Ranked rank(const std::string& text, const Bits& cands, const Bits& asked, bool names = false) {
    // Freeing guard is fatal unless the bag gave back its temporaries.
    VID guard = vec_gettemp(conn_);
    VID D = vec_gettemp(conn_);
    if (cands.empty()) vec_atomic(D, 0);
    else cast_int2bit(D, cands.data(), static_cast<UINT>(cands.size()), 0);
    const VAL crit{text.size(), reinterpret_cast<const uint8_t*>(text.data())};
    CTXBAG b{};
    b.lastvec = guard;
    Ranked r{txt_bag_init(&b, D, vxv_, &dict_, names ? &names_ : nullptr, &crit), b.termnum, {}, {}};
    EXPECT_EQ(b.lastvec, guard);
    r.foft.assign(b.foft, b.foft + b.termnum);
    for (uint64_t d : asked) r.score[d] = txt_bag_relv(&b, d);
    txt_bag_fini(&b);
    txt_bag_fini(&b);
    vec_freetemp(D);
    vec_freetemp(guard);
    return r;
  }

  DSTATS dict_{};
};

TEST_F(BagTest, WorkedExampleScores) {
  load({"cat dog dog dog ape bee elk gnu yak emu", "cat ape bee elk gnu yak emu owl pig ram", "ape bee", "owl"},
       {1, 2, 3, 4});
  // Words, phrases and bracketed queries count alike; 9 is no candidate.
  for (const std::string text :
       {"cat dog/2", "\"cat\", \"dog\" / 2", "[\"cat\"] [\"dog\" or \"bird\"]/2", "cat [\"dog\" near/5 \"ape\"]/2"}) {
    const Ranked r = rank(text, {1, 2, 3, 4}, {1, 2, 3, 4, 9});
    ASSERT_EQ(r.rc, 0) << text;
    EXPECT_EQ(r.foft, (std::vector<uint32_t>{1098, 3218})) << text;
    EXPECT_EQ(r.score, (std::map<uint64_t, uint64_t>{{1, 72623}, {2, 14114}, {3, 0}, {4, 0}, {9, 0}})) << text;
  }
  // Only the candidates count: dog in 1 of 2, cat in both.
  const Ranked two = rank("cat dog", {1, 2}, {1, 2});
  EXPECT_EQ(two.foft, (std::vector<uint32_t>{693, 1098}));
  EXPECT_EQ(two.score, (std::map<uint64_t, uint64_t>{{1, (693 * 1414 + 1098 * 2000) / 110}, {2, 693 * 1414 / 110}}));
  // A weight of 0 counts for nothing; a bag without terms scores 0.
  EXPECT_EQ(rank("cat/0 dog/0", {1, 2, 3, 4}, {1}).score.at(1), 0u);
  const Ranked none = rank("  ,; ", {1, 2}, {1, 2});
  EXPECT_EQ(none.rc, 0);
  EXPECT_EQ(none.termnum, 0u);
  EXPECT_EQ(none.score, (std::map<uint64_t, uint64_t>{{1, 0}, {2, 0}}));
}

TEST_F(BagTest, CountingInChunksGivesTheSameBag) {
  load({"cat dog dog dog ape bee", "cat ape", "ape bee", "owl", "dog owl cat"}, {1, 2, 3, 4, 6});
  // A not counts all of a document's words; a phrase stays in its document;
  // owl ends a chunk of 2 and of 4 candidates and occurs after it.
  const std::string text = "cat/3 [not \"cat\"] [\"dog\" near/1 \"cat\"]/2 \"ape bee\" owl/0 owl";
  const Bits cands{1, 2, 3, 4, 5, 6};
  const Ranked whole = rank(text, cands, cands);
  ASSERT_EQ(whole.rc, 0);
  EXPECT_EQ(whole.termnum, 6u);
  EXPECT_GT(whole.score.at(3), 0u);
  for (uint64_t n : {1, 2, 4}) {
    bag_set_chunk(n);
    const Ranked part = rank(text, cands, cands);
    bag_set_chunk(0);
    EXPECT_EQ(part.foft, whole.foft) << n;
    EXPECT_EQ(part.score, whole.score) << n;
  }
}

TEST_F(BagTest, CountsAcrossTheSquareRootTable) {
  std::string hundred, hundred_one = "cat";
  for (int k = 0; k < 100; k++) hundred += "cat ", hundred_one += " cat";
  load({hundred, hundred_one, "dog"}, {1, 2, 3});
  // idf ln 2 = 693; s(101) = 10049 over 200 positions, s(102) = 10099 over 201.
  const Ranked r = rank("cat", {1, 2, 3}, {1, 2, 3});
  EXPECT_EQ(r.score, (std::map<uint64_t, uint64_t>{{1, 693 * 10049 / 200}, {2, 693 * 10099 / 201}, {3, 0}}));
}

TEST_F(BagTest, LargeCandidateSetAndTwoBagsAtOnce) {
  std::string many = "cat";
  for (int k = 1; k < 300; k++) many += " cat";
  load({many, "dog cat", "dog"}, {5, 70000, 299999});
  // 300,000 candidates: maps over several blocks, counts above one byte;
  // idf trunc(1000 x ln 150,001) = 11,918, s(301) = 17,349. Counted 256
  // candidates at a time, cat has more positions than a chunk holds
  // candidates and is promoted chunk by chunk.
  VID D = vec_gettemp(conn_);
  bit_mask(D, 1, 300000);
  const std::string t1 = "cat dog/2", t2 = "[\"dog\"]";
  const VAL c1{t1.size(), reinterpret_cast<const uint8_t*>(t1.data())};
  const VAL c2{t2.size(), reinterpret_cast<const uint8_t*>(t2.data())};
  for (uint64_t chunk : {0, 256}) {
    bag_set_chunk(chunk);
    CTXBAG a{}, b{};
    ASSERT_EQ(txt_bag_init(&a, D, vxv_, &dict_, nullptr, &c1), 0);
    ASSERT_EQ(txt_bag_init(&b, D, vxv_, &dict_, nullptr, &c2), 0);
    bag_set_chunk(0);
    EXPECT_EQ(std::vector<uint32_t>(a.foft, a.foft + a.termnum), (std::vector<uint32_t>{11918, 23836}));
    const uint64_t docs[] = {299999, 5, 70000, 6, 0, 300001};
    const uint64_t want_a[] = {333704, 11918u * 17349 / 400, 495648, 0, 0, 0};
    const uint64_t want_b[] = {11918u * 1414 / 101, 0, 11918u * 1414 / 102, 0, 0, 0};
    for (size_t k = 0; k < std::size(docs); k++) {
      EXPECT_EQ(txt_bag_relv(&a, docs[k]), want_a[k]) << chunk << " " << docs[k];
      EXPECT_EQ(txt_bag_relv(&b, docs[k]), want_b[k]) << chunk << " " << docs[k];
    }
    txt_bag_fini(&b);
    txt_bag_fini(&a);
  }
  vec_freetemp(D);
}

TEST_F(BagTest, LargeWeightRanksAboveWeightOne) {
  load({"cat dog", "cat"}, {1, 2});
  // In every candidate: idf 693; the 32-bit product would wrap to 689.
  const Ranked one = rank("cat", {1, 2}, {1}), big = rank("cat/6197645", {1, 2}, {1});
  EXPECT_EQ(one.foft, std::vector<uint32_t>{693});
  EXPECT_EQ(big.foft, std::vector<uint32_t>{4294967295u});
  EXPECT_EQ(big.score.at(1), 4294967295ull * 1414 / 102);
  EXPECT_GT(big.score.at(1), one.score.at(1));
}

TEST_F(BagTest, ErrorsAndEmptyCandidates) {
  load({"black cat", "dog"}, {1, 2});
  std::string fifty;
  for (int k = 0; k < 50; k++) fifty += "w ";
  const struct {
    std::string text;
    int32_t rc;
  } cases[] = {
      {"/2 cat", -2},          {"cat /", -2},         {"cat/x", -2},
      {"cat/2147483648", -2},  {"\"black cat", -2},   {"cat [\"dog\"", -2},
      {fifty, -2},             {"cat [fuzzy/0 \"a\"]", -1},  // the query's own codes
      {"[(\"cat\"]", -2},      {"[\"a\" near/2 not \"b\"]", -1},
      {"[stem \"cats\"]", -4},  // no stemming
      {"cat/2147483647", 0},
  };
  for (const auto& c : cases) {
    const Ranked r = rank(c.text, {1, 2}, {1, 2});
    EXPECT_EQ(r.rc, c.rc) << c.text;
    if (c.rc) {
      EXPECT_EQ(r.termnum, 0u) << c.text;
      EXPECT_EQ(r.score, (std::map<uint64_t, uint64_t>{{1, 0}, {2, 0}})) << c.text;
    }
  }
  // Empty candidates: nothing is read, not even the text.
  EXPECT_EQ(rank("/2 cat", {}, {1}).rc, 0);
  // An interrupted session while counting.
  col_set_timelimit(conn_, 1);
  const Ranked cut = rank("cat dog", {1, 2}, {1, 2});
  col_set_timelimit(conn_, 0);
  EXPECT_EQ(cut.rc, BAG_ABORTED);
  EXPECT_EQ(cut.score, (std::map<uint64_t, uint64_t>{{1, 0}, {2, 0}}));
  EXPECT_EQ(rank("cat dog", {1, 2}, {1}).rc, 0);
}

TEST_F(BagTest, WordTermsAreCutAsDocumentsWere) {
  make_names({"vanderWaals"});
  parse({"van der Waals rule", "rule", "l'amour fou"}, {1, 2, 3}, true);
  merge(add_words());
  // The name is one term with the weight written after it; the word
  // routine drops the apostrophe of l'amour, as it did in the document.
  const Ranked named = rank("van der Waals/2 rule l'amour", {1, 2, 3}, {1, 2, 3}, true);
  ASSERT_EQ(named.rc, 0);
  EXPECT_EQ(named.foft, (std::vector<uint32_t>{2 * 1386, 693, 1386}));
  EXPECT_EQ(named.score.at(1), (2772u * 1414 + 693u * 1414) / 102);
  EXPECT_EQ(named.score.at(3), 1386u * 1414 / 102);
  // Without names the words are terms of their own and van finds nothing.
  const Ranked plain = rank("van der Waals/2 rule", {1, 2, 3}, {1}, false);
  EXPECT_EQ(plain.termnum, 4u);
  EXPECT_EQ(plain.score.at(1), 693u * 1414 / 102);
}

TEST_F(BagTest, AnyTextAnswersACodeAndLeavesTheIndex) {
  load({"black cat sat 1999", "McDonald's dog don't run", "a b c a b c 12.5 -3", "l'amour de la cruz"}, {1, 2, 3, 5});
  make_names({"new york", "delacruz"});
  const Obj before = read();
  EXPECT_GT(run_index_fuzz(conn_, vxv_, &dict_, &names_, {1, 2, 3, 4, 5}, 11, 1500), 100);
  expect_same_index(before, read());
}

}  // namespace
