// Positions of word ids and their promotion to documents with offsets, on
// a small index whose word ids are handed out by word text.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/tpu/eops.h"
#include "engine/tpu/esearch.h"
#include "engine/vm/tests/vm_fixture.h"

namespace {

class IdxTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    holder_ = vec_get1(root(), 2);
    c_create(holder_, 2);
    vxv_ = vec_get(holder_, 1);
    words_ = vec_get(holder_, 2);
    txt_create(vxv_, 0);
  }
  void TearDown() override {
    vec_release(words_);
    vec_release(vxv_);
    holder_->inuse--;
    VmTest::TearDown();
  }
  // Loads plain lower-case documents; each word is one position.
  void load(const std::vector<std::string>& docs, const std::vector<uint64_t>& ids) {
    std::vector<VAL> vals;
    for (const auto& d : docs) vals.push_back(VAL{d.size(), reinterpret_cast<const uint8_t*>(d.data())});
    VID E_s = vec_gettemp(conn_);
    map_create(E_s, 0, 8);
    for (size_t k = 0; k < ids.size(); k++) map_put(E_s, k + 1, ids[k]);
    txt_parse_doc(words_, vxv_, nullptr, E_s, vals.data(), static_cast<uint32_t>(vals.size()));
    vec_freetemp(E_s);
    VID W = vec_gettemp(conn_);
    map_create(W, 0, 8);
    for (ELT k = 1, n = c_length(words_); k <= n; k++) {
      VID e = vec_get(words_, k);
      char buf[256];
      const std::string w(buf, str_byte2asc(buf, e, sizeof buf));
      vec_free(e);
      auto [it, fresh] = wid_.emplace(w, wid_.size() + 1);
      map_put(W, k, w.empty() ? 0 : it->second);
    }
    txt_index_doc(vxv_, W);
    vec_freetemp(W);
  }

  VID holder_ = nullptr, vxv_ = nullptr, words_ = nullptr;
  std::map<std::string, uint64_t> wid_;
};

TEST_F(IdxTest, WordPositionsPromotedToDocumentsAndOffsets) {
  load({"black cat sat", "dog", "cat cat dog"}, {30, 10, 20});
  TSTATS t;
  txt_get(&t, vxv_);
  // Positions run in load order: 1-3, 4, 5-7.
  EXPECT_EQ(wids2pids(&t, {wid_["cat"]}), (Posns{2, 5, 6}));
  EXPECT_EQ(wids2pids(&t, {wid_["dog"], wid_["black"], 999}), (Posns{1, 4, 7}));
  EXPECT_EQ(wids2pids(&t, {0}), Posns{});
  const auto hits = get_results(&t, Posns{2, 5, 6, 7}, {10, 20, 30, 40}, true);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].docid, 20u);
  EXPECT_EQ(hits[0].count, 3u);
  EXPECT_EQ(hits[0].offsets, (Posns{1, 5, 9}));
  EXPECT_EQ(hits[1].docid, 30u);
  EXPECT_EQ(hits[1].count, 1u);
  EXPECT_EQ(hits[1].offsets, Posns{7});
  // Only the given candidates, and none for no positions.
  const auto some = get_results(&t, Posns{2, 4}, {10}, false);
  ASSERT_EQ(some.size(), 1u);
  EXPECT_EQ(some[0].docid, 10u);
  EXPECT_TRUE(some[0].offsets.empty());
  EXPECT_TRUE(get_results(&t, Posns{}, {10, 20, 30}, true).empty());
  txt_free(&t);
}

}  // namespace
