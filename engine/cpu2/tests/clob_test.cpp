// The large-object store: raw and compressed objects, the stored stream,
// chunk spills at the page size, short buffers, deletes that renumber
// spilled objects, nulls, damaged objects.
#include <gtest/gtest.h>

#include <memory>
#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/ckern.h"
#include "engine/cpu2/clob.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"
#include "engine/str2/sblob.h"
#include "engine/tpu/eops.h"

namespace clob_test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(g());
  return b;
}

Bytes Text(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"store ", "column ", "value ", "the ", "object ", "large ", "domain "};
  std::mt19937 g(seed);
  Bytes b;
  while (b.size() < n) {
    const char* w = kWords[g() % 7];
    b.insert(b.end(), w, w + strlen(w));
  }
  b.resize(n);
  return b;
}

VAL Val(const Bytes& b) { return VAL{b.size(), b.data()}; }

// The stored value-store bytes of object bid.
Bytes StoredPart(CVID lrv, ELT bid) {
  VID lov = vec_get(lrv, 2), sdv = vec_get(lrv, 3);
  vs_open(nullptr, lov->ctxreg, sdv->ctxreg);
  const VSVAL v = vs_next(nullptr, lov->ctxreg, sdv->ctxreg, bid);
  Bytes out(v.ptr, v.ptr + v.len);
  vs_close(nullptr, lov->ctxreg, sdv->ctxreg);
  vec_release(sdv);
  vec_release(lov);
  return out;
}

class LobStoreTest : public SessionColTest {
 protected:
  void SetUp() override {
    SessionColTest::SetUp();
    lrv_ = vec_gettemp(db_);
    lobs_create(lrv_);
  }
  void TearDown() override {
    vec_freetemp(lrv_);
    SessionColTest::TearDown();
  }
  Bytes Get(ELT bid, uint64_t flen, int64_t* rc) {
    Bytes buf(flen + 1, 0xEE);
    *rc = lobs_get1(lrv_, bid, reinterpret_cast<char*>(buf.data()), flen);
    return buf;
  }
  // The object read into a buffer one byte longer: its bytes then a NUL.
  void ExpectObject(ELT bid, const Bytes& want) {
    int64_t rc = 0;
    Bytes buf = Get(bid, want.size() + 1, &rc);
    ASSERT_EQ(rc, static_cast<int64_t>(want.size())) << "bid " << bid;
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buf.begin())) << "bid " << bid;
    EXPECT_EQ(buf[want.size()], 0);
  }
  std::vector<BITS> Spilled() {
    VID lsv = vec_get(lrv_, 4);
    std::vector<BITS> p = bits_of(lsv);
    vec_release(lsv);
    return p;
  }
  ELT Chunks(ELT rank) {
    VID ldv = vec_get(lrv_, 5);
    VID c = vec_get(ldv, rank);
    const ELT n = byte_length(c);
    vec_release(c);
    vec_release(ldv);
    return n;
  }
  ELT ChunkVectors() {
    VID ldv = vec_get(lrv_, 5);
    const ELT n = c_length(ldv);
    vec_release(ldv);
    return n;
  }
  VID lrv_ = nullptr;
};

TEST_F(LobStoreTest, RawUpTo127CompressedFrom128) {
  const Bytes a(128, 0x41);
  const std::vector<Bytes> objs = {Random(127, 1), a, Random(128, 2), Text(5000, 3), Bytes{}, Random(1, 4)};
  std::vector<VAL> vals;
  for (const Bytes& b : objs) vals.push_back(Val(b));
  vals[4] = VAL{0, reinterpret_cast<const uint8_t*>("")};  // empty, not null
  EXPECT_EQ(lobs_load(lrv_, vals.data(), static_cast<uint32_t>(vals.size())), 0u);
  for (size_t i = 0; i < objs.size(); i++) ExpectObject(i + 1, objs[i]);
  EXPECT_EQ(StoredPart(lrv_, 1), objs[0]);
  const Bytes golden = {0x41, 0x02, 0x0a, 0x1c, 0x48, 0xb0, 0xa0, 0xc1, 0x83,
                        0x08, 0x13, 0x2a, 0x5c, 0xc8, 0xb0, 0xa1, 0xc3, 0x83};
  EXPECT_EQ(StoredPart(lrv_, 2), golden);
  EXPECT_LT(StoredPart(lrv_, 4).size(), 5000u);
  EXPECT_TRUE(Spilled().empty());
  VID llv = vec_get(lrv_, 1);
  EXPECT_EQ(map_values(llv), (std::vector<MVAL>{127, 128, 128, 5000, 0, 1}));
  vec_release(llv);
}

TEST_F(LobStoreTest, ShortBuffers) {
  const Bytes raw = Random(100, 5), big = Text(5000, 6);
  const VAL vals[] = {Val(raw), Val(big)};
  lobs_load(lrv_, vals, 2);
  struct Case {
    ELT bid;
    uint64_t flen;
    int64_t rc;
  } cases[] = {{1, 10, 100}, {1, 0, 100}, {2, 100, 100}, {2, 0, 0}, {2, 4999, 4999}};
  for (const Case& c : cases) {
    int64_t rc = 0;
    Bytes buf = Get(c.bid, c.flen, &rc);
    const Bytes& want = c.bid == 1 ? raw : big;
    EXPECT_EQ(rc, c.rc) << c.bid << "/" << c.flen;
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + static_cast<long>(c.flen), want.begin()));
    EXPECT_EQ(buf[c.flen], 0xEE) << "nothing past flen";
  }
}

TEST_F(LobStoreTest, NullsTakeNoBid) {
  const Bytes a = Text(300, 7), b = Random(50, 8);
  const VAL vals[] = {VAL{0, nullptr}, Val(a), VAL{0, nullptr}, VAL{0, nullptr}, Val(b)};
  EXPECT_EQ(lobs_load(lrv_, vals, 5), 3u);
  const VAL more[] = {VAL{0, nullptr}, Val(b)};
  EXPECT_EQ(lobs_load(lrv_, more, 2), 1u);
  VID llv = vec_get(lrv_, 1);
  EXPECT_EQ(map_values(llv), (std::vector<MVAL>{300, 50, 50}));
  vec_release(llv);
  ExpectObject(1, a);
  ExpectObject(2, b);
  ExpectObject(3, b);
}

// Random bytes whose stream is exactly one page, and random nibbles whose
// stream is one byte more.
constexpr size_t kPageStream = 780151, kPagePlusOne = 1823678;

TEST_F(LobStoreTest, SpillsAtThePageSize) {
  const Bytes page = Random(kPageStream, 9);
  Bytes over = Random(kPagePlusOne, 9);
  for (auto& c : over) c &= 15;
  const VAL vals[] = {Val(page), Val(over)};
  lobs_load(lrv_, vals, 2);
  EXPECT_EQ(StoredPart(lrv_, 1).size(), 1048572u);
  EXPECT_EQ(StoredPart(lrv_, 2).size(), 1u);
  EXPECT_EQ(Spilled(), (std::vector<BITS>{2}));
  ASSERT_EQ(ChunkVectors(), 1u);
  EXPECT_EQ(Chunks(1), 1u);
  ExpectObject(1, page);
  ExpectObject(2, over);
}

TEST_F(LobStoreTest, DeleteRenumbersSpilledObjects) {
  const Bytes a = Text(200, 10), b = Random(90, 11), c = Random(3 << 20, 12), d = Text(40000, 13),
              e = Random(1 << 20, 14);
  const VAL vals[] = {Val(a), Val(b), Val(c), Val(d), Val(e)};
  lobs_load(lrv_, vals, 5);
  ASSERT_EQ(Spilled(), (std::vector<BITS>{3, 5}));
  ASSERT_EQ(ChunkVectors(), 2u);
  EXPECT_GE(Chunks(1), 3u);
  {
    TempSet gone(db_, {1});
    lobs_delete(lrv_, gone);
  }
  EXPECT_EQ(Spilled(), (std::vector<BITS>{2, 4}));
  ExpectObject(1, b);
  ExpectObject(2, c);
  ExpectObject(3, d);
  ExpectObject(4, e);
  {
    TempSet gone(db_, {2, 3});
    lobs_delete(lrv_, gone);
  }
  EXPECT_EQ(Spilled(), (std::vector<BITS>{2}));
  ASSERT_EQ(ChunkVectors(), 1u);
  ExpectObject(1, b);
  ExpectObject(2, e);
  const VAL more[] = {Val(a)};
  lobs_load(lrv_, more, 1);
  ExpectObject(3, a);
  {
    TempSet gone(db_, {1, 2, 3});
    lobs_delete(lrv_, gone);
  }
  EXPECT_TRUE(Spilled().empty());
  EXPECT_EQ(ChunkVectors(), 0u);
}

TEST_F(LobStoreTest, DamagedObjectsFailWithATrace) {
  const Bytes a = Text(3000, 15);
  const VAL vals[] = {Val(a), Val(a)};
  lobs_load(lrv_, vals, 2);
  // A length above what the stream holds, and a stream with a code above
  // the next free one (65 then 300, nine bits each).
  VID llv = vec_get(lrv_, 1);
  map_put(llv, 2, 3001);
  map_put(llv, 3, 200);
  vec_release(llv);
  {
    VID lov = vec_get(lrv_, 2), sdv = vec_get(lrv_, 3);
    const uint8_t bad[] = {0x41, 0x58, 0x02};
    vs_open(nullptr, lov->ctxreg, sdv->ctxreg);
    vs_put(nullptr, lov->ctxreg, sdv->ctxreg, 3, bad, sizeof bad);
    vs_close(nullptr, lov->ctxreg, sdv->ctxreg);
    vec_release(sdv);
    vec_release(lov);
  }
  for (ELT bid : {ELT{2}, ELT{3}}) {
    int64_t rc = 0;
    const std::vector<std::string> lines = traced_lines('W', [&] { Get(bid, 4000, &rc); });
    EXPECT_EQ(rc, LOBS_DAMAGED) << bid;
    EXPECT_FALSE(lines.empty()) << bid;
  }
  int64_t rc = 0;
  Get(9, 10, &rc);
  EXPECT_EQ(rc, LOBS_DAMAGED);
  ExpectObject(1, a);
}

// Objects on both sides of every hash-size class, random and text-like,
// stored one after another with the session's one state.
TEST_F(LobStoreTest, EverySizeClassReadsBack) {
  std::vector<Bytes> objs;
  uint32_t seed = 30;
  for (size_t n : {128, 4095, 4096, 8191, 8192, 16383, 16384, 32767, 32768, 46999, 47000, 200000}) {
    objs.push_back(Random(n, seed++));
    objs.push_back(Text(n, seed++));
  }
  std::vector<VAL> vals;
  for (const Bytes& b : objs) vals.push_back(Val(b));
  lobs_load(lrv_, vals.data(), static_cast<uint32_t>(vals.size()));
  for (size_t i = 0; i < objs.size(); i++) ExpectObject(i + 1, objs[i]);
}

// Sessions on threads of their own: each compressor state and work page is
// its session's.
TEST_F(LobStoreTest, SessionsStoreAtOnce) {
  in_sessions(4, [](uint32_t db, int k) {
    VID lrv = vec_gettemp(db);
    lobs_create(lrv);
    std::vector<Bytes> objs;
    for (int i = 0; i < 6; i++) objs.push_back(i % 2 ? Random(20000 + 999 * i, k * 10 + i) : Text(30000, k * 10 + i));
    std::vector<VAL> vals;
    for (const Bytes& b : objs) vals.push_back(Val(b));
    lobs_load(lrv, vals.data(), static_cast<uint32_t>(vals.size()));
    std::vector<char> buf(40000);
    for (size_t i = 0; i < objs.size(); i++) {
      ASSERT_EQ(lobs_get1(lrv, i + 1, buf.data(), buf.size()), static_cast<int64_t>(objs[i].size()));
      EXPECT_EQ(memcmp(buf.data(), objs[i].data(), objs[i].size()), 0) << k << "/" << i;
    }
    vec_freetemp(lrv);
  });
}

// A LOB domain opened with its entities, maps and store.
class LobDomainTest : public SessionColTest {
 protected:
  void SetUp() override {
    SessionColTest::SetUp();
    id_ = col_create_i(db_, OBJ_DOMAIN, DT_LOB, 1);
    col_stats_get(&d_, db_, id_, 0x2D);
  }
  void TearDown() override {
    col_stats_free(&d_);
    SessionColTest::TearDown();
  }
  EID Put(const Bytes& b) {
    const VAL v = Val(b);
    return lob_dom_put1(db_, &d_, &v);
  }
  void ExpectValue(EID e, const Bytes& want) {
    Bytes buf(want.size() + 2, 0xEE);
    ASSERT_EQ(lob_dom_get1(db_, &d_, e, buf.data(), want.size() + 1), static_cast<int64_t>(want.size())) << e;
    EXPECT_TRUE(std::equal(want.begin(), want.end(), buf.begin())) << e;
    EXPECT_EQ(buf[want.size()], 0);
  }
  // RUS maps the bids to entities, EUV the entities in order to bids.
  void ExpectMapsInStep() {
    const std::vector<MVAL> rus = map_values(d_.RUS), euv = map_values(d_.EUV);
    const std::vector<BITS> rsv = bits_of(d_.RSV);
    ASSERT_EQ(euv.size(), rsv.size());
    ASSERT_EQ(rus.size(), rsv.size());
    for (size_t k = 0; k < rsv.size(); k++) EXPECT_EQ(rus[euv[k] - 1], rsv[k]);
  }
  CID id_ = 0;
  CSTATS d_{};
};

TEST_F(LobDomainTest, PutGetRetrieveDelete) {
  const std::vector<Bytes> vals = {Text(200, 20), Random(60, 21), Random(3 << 19, 22), Text(9000, 23)};
  for (size_t i = 0; i < vals.size(); i++) EXPECT_EQ(Put(vals[i]), i + 1);
  EXPECT_TRUE(d_.cflag & 0x20);
  for (size_t i = 0; i < vals.size(); i++) ExpectValue(i + 1, vals[i]);
  char one = 0;
  EXPECT_EQ(lob_dom_get1(db_, &d_, 9, &one, 1), LOB_NOTINDOM);
  EXPECT_EQ(lob_dom_get1(db_, &d_, 0, &one, 1), LOB_NOTINDOM);
  EXPECT_EQ(lob_dom_get1(db_, &d_, 2, nullptr, 10), 0);
  {
    TempSet none(db_, {7, 8});
    EXPECT_EQ(lob_dom_delete(db_, &d_, none), 0);
    TempSet three(db_, {3});
    EXPECT_EQ(lob_dom_delete(db_, &d_, three), 801);
  }
  EXPECT_EQ(bits_of(d_.RSV), (std::vector<BITS>{1, 2, 4}));
  ExpectMapsInStep();
  ExpectValue(4, vals[3]);
  EXPECT_EQ(Put(vals[2]), 3u);  // the smallest free entity
  ExpectMapsInStep();
  ExpectValue(3, vals[2]);
  ExpectValue(1, vals[0]);

  // Fields of 16 bytes, 12 written: cut, NUL after a shorter object
  // (compressed or raw), the empty text for entity 0 and a deleted one.
  const Bytes small = Text(130, 24);
  EXPECT_EQ(Put(Bytes(small.begin(), small.begin() + 5)), 5u);
  EXPECT_EQ(Put(small), 6u);
  {
    TempSet gone(db_, {2});
    EXPECT_EQ(lob_dom_delete(db_, &d_, gone), 801);
  }
  VID es = vec_gettemp(db_);
  map_assign(es, {6, 0, 5, 4, 2});
  std::vector<char> buf(5 * 16, '#');
  EXPECT_EQ(lob_dom_retrieve(es, &d_, buf.data(), 16, 12), 0);
  vec_freetemp(es);
  const std::string got(buf.begin(), buf.end());
  const std::string s130(small.begin(), small.end()), t9000(vals[3].begin(), vals[3].end());
  EXPECT_EQ(got.substr(0, 16), s130.substr(0, 12) + "####");
  EXPECT_EQ(got.substr(16, 16), std::string(1, '\0') + std::string(15, '#'));
  EXPECT_EQ(got.substr(32, 16), s130.substr(0, 5) + std::string(1, '\0') + std::string(10, '#'));
  EXPECT_EQ(got.substr(48, 16), t9000.substr(0, 12) + "####");
  EXPECT_EQ(got.substr(64, 16), std::string(1, '\0') + std::string(15, '#'));

  // Emptied with no selection, or one covering every entity: a fresh store.
  EXPECT_EQ(lob_dom_delete(db_, &d_, nullptr), 801);
  EXPECT_EQ(bit_ones(d_.RSV), 0u);
  EXPECT_EQ(lob_dom_delete(db_, &d_, nullptr), 0);
  EXPECT_EQ(Put(vals[1]), 1u);
  EXPECT_EQ(Put(vals[0]), 2u);
  ExpectValue(2, vals[0]);
  {
    TempSet all(db_, {1, 2, 3});
    EXPECT_EQ(lob_dom_delete(db_, &d_, all), 801);
  }
  EXPECT_EQ(bit_ones(d_.RSV), 0u);
  EXPECT_EQ(Put(vals[3]), 1u);
  ExpectValue(1, vals[3]);
}

// A text domain: documents stored and indexed (word ids handed out here in
// place of a dictionary), deleted with the index kept in step.
TEST_F(LobDomainTest, TextDeleteKeepsTheIndex) {
  col_set_ctype(db_, id_, DT_TEXT);
  d_.ctype = DT_TEXT;
  auto index_info = [&](uint32_t what) {
    VID vxv = vec_get(d_.CRV, CRV_VXV);
    const int64_t r = txt_info(vxv, what);
    vec_release(vxv);
    return r;
  };
  {
    VID vxv = vec_get(d_.CRV, CRV_VXV);
    txt_create(vxv, 1);
    vec_release(vxv);
  }
  const std::vector<std::string> docs = {"alpha beta", "gamma delta alpha", "beta beta epsilon"};
  std::vector<VAL> vals;
  for (const std::string& t : docs) vals.push_back(VAL{t.size(), reinterpret_cast<const uint8_t*>(t.data())});
  for (const VAL& v : vals) lob_dom_put1(db_, &d_, &v);
  {
    VID vxv = vec_get(d_.CRV, CRV_VXV);
    VID words = vec_gettemp(db_), E_s = vec_gettemp(db_), W = vec_gettemp(db_);
    map_assign(E_s, {1, 2, 3});
    txt_parse_doc(words, vxv, nullptr, E_s, vals.data(), 3);
    std::map<std::string, MVAL> ids;
    std::vector<MVAL> wids;
    for (ELT k = 1; k <= c_length(words); k++) {
      VID e = vec_get(words, k);
      char buf[64];
      const std::string w(buf, str_byte2asc(buf, e, sizeof buf));
      vec_free(e);
      wids.push_back(ids.emplace(w, ids.size() + 1).first->second);
    }
    map_assign(W, wids);
    txt_index_doc(vxv, W);
    vec_freetemp(W);
    vec_freetemp(E_s);
    vec_freetemp(words);
    vec_release(vxv);
  }
  ASSERT_EQ(index_info(65), 3);
  {
    TempSet two(db_, {2});
    EXPECT_EQ(txt_dom_delete(db_, &d_, two), 801);
    TempSet none(db_, {2, 9});
    EXPECT_EQ(txt_dom_delete(db_, &d_, none), 0);
  }
  EXPECT_EQ(index_info(65), 2);
  EXPECT_EQ(bits_of(d_.RSV), (std::vector<BITS>{1, 3}));
  ExpectMapsInStep();
  ExpectValue(3, Bytes(docs[2].begin(), docs[2].end()));
  EXPECT_EQ(txt_dom_delete(db_, &d_, nullptr), 801);
  EXPECT_EQ(bit_ones(d_.RSV), 0u);
  EXPECT_EQ(attr_ctype(col_get_attrval(db_, id_)), DT_TEXT);
  EXPECT_EQ(index_info(65), 0);
  EXPECT_EQ(index_info(64), 1);  // the same document type
  EXPECT_EQ(txt_dom_delete(db_, &d_, nullptr), 0);
}

// A LOB domain and a dictionary (a string domain, open throughout), with
// the index read through the dictionary as a text search reads it.
class TextDomainTest : public LobDomainTest {
 protected:
  void SetUp() override {
    LobDomainTest::SetUp();
    dict_ = col_create_i(db_, OBJ_DOMAIN, 169, 1);
    dc_ = std::make_unique<ColOpen>(db_, dict_, 0x7F);
  }
  void TearDown() override {
    dc_.reset();
    LobDomainTest::TearDown();
  }
  CSTATS* dict() { return &dc_->cs; }
  std::set<std::string> words_of_dict() {
    std::set<std::string> out;
    VID lov = vec_get(dict()->VSV, 3), sdv = vec_get(dict()->VSV, 2);
    const ELT n = vs_open(nullptr, lov->ctxreg, sdv->ctxreg);
    for (ELT l = 1; l <= n; l++) {
      const VSVAL v = vs_next(nullptr, lov->ctxreg, sdv->ctxreg, l);
      out.emplace(reinterpret_cast<const char*>(v.ptr), v.len);
    }
    vs_close(nullptr, lov->ctxreg, sdv->ctxreg);
    vec_release(sdv);
    vec_release(lov);
    return out;
  }
  // The documents among the domain's entities holding the word.
  std::vector<BITS> search(const std::string& word) {
    VID vxv = vec_get(d_.CRV, CRV_VXV);
    TempSet D(db_);
    vec_copy(D, d_.RSV);
    const DSTATS di{dict()->RUS, dict()->VSV, dict()->VXV, dict()->NSV, dict()->ESV};
    const std::string quoted = "\"" + word + "\"";
    const VAL crit{quoted.size(), reinterpret_cast<const uint8_t*>(quoted.data())};
    EXPECT_EQ(txt_search(D, nullptr, &di, nullptr, vxv, &crit), 0) << word;
    vec_release(vxv);
    return bits_of(D);
  }
  int64_t info(uint32_t what) {
    VID vxv = vec_get(d_.CRV, CRV_VXV);
    const int64_t r = txt_info(vxv, what);
    vec_release(vxv);
    return r;
  }
  void set_type(uint32_t t) {
    col_set_ctype(db_, id_, t);
    d_.ctype = t;
  }
  CID dict_ = 0;
  std::unique_ptr<ColOpen> dc_;
};

// A LOB domain becomes a text domain: its documents are read in entity
// order, their words go into the dictionary and the index finds them;
// documents added one by one are indexed likewise; a text domain turned
// back into a LOB domain keeps its documents and converts again alike.
TEST_F(TextDomainTest, ConvertedAndAddedDocumentsAreFound) {
  std::string longdoc;  // compressed
  while (longdoc.size() < 3000) longdoc += "store column value the object large domain ";
  const std::vector<std::string> docs = {"alpha beta", "dropped words", longdoc + "gamma", "", "beta epsilon beta"};
  for (const std::string& t : docs) {
    const VAL v{t.size(), reinterpret_cast<const uint8_t*>(t.data())};  // "" is the empty text, no null
    lob_dom_put1(db_, &d_, &v);
  }
  {
    TempSet two(db_, {2});
    ASSERT_EQ(lob_dom_delete(db_, &d_, two), 801);  // entities 1, 3, 4, 5 over bids 1..4
  }
  using B = std::vector<BITS>;
  lob_dom_convert(db_, &d_, dict(), nullptr, 209);
  set_type(DT_TEXT);
  EXPECT_EQ(info(64), 0);
  EXPECT_EQ(info(65), 4);
  EXPECT_EQ(search("beta"), (B{1, 5}));
  EXPECT_EQ(search("gamma"), (B{3}));
  EXPECT_EQ(search("column"), (B{3}));
  EXPECT_EQ(search("dropped"), B{});
  std::set<std::string> want = {"alpha", "beta", "gamma", "epsilon", ""};
  for (const char* w : {"store", "column", "value", "the", "object", "large", "domain"}) want.insert(w);
  EXPECT_EQ(words_of_dict(), want);
  EXPECT_EQ(map_length(dict()->EUV), map_length(dict()->RUS));  // the index step ran

  // One document more: the smallest free entity, its new word added.
  const std::string add = "zeta alpha";
  const VAL doc{add.size(), reinterpret_cast<const uint8_t*>(add.data())};
  EXPECT_EQ(txt_dom_put1(db_, &d_, dict(), nullptr, &doc), 2u);
  EXPECT_EQ(info(65), 5);
  EXPECT_EQ(search("zeta"), (B{2}));
  EXPECT_EQ(search("alpha"), (B{1, 2}));
  ExpectValue(2, Bytes(add.begin(), add.end()));
  want.insert("zeta");
  EXPECT_EQ(words_of_dict(), want);
  const uint64_t words = bit_ones(dict()->RSV);

  // Back to a LOB domain (the index dropped), then converted again with
  // the document type already mapped: the same answers, no new words.
  {
    VID vxv = vec_get(d_.CRV, CRV_VXV);
    vec_remove(vxv, 2);
    vec_release(vxv);
  }
  set_type(DT_LOB);
  ExpectValue(3, Bytes(docs[2].begin(), docs[2].end()));
  lob_dom_convert(db_, &d_, dict(), nullptr, 0);
  EXPECT_EQ(info(64), 0);
  EXPECT_EQ(info(65), 5);
  EXPECT_EQ(search("beta"), (B{1, 5}));
  EXPECT_EQ(search("zeta"), (B{2}));
  EXPECT_EQ(bit_ones(dict()->RSV), words);

  // An empty LOB domain becomes an empty text domain.
  EXPECT_EQ(lob_dom_delete(db_, &d_, nullptr), 801);
  lob_dom_convert(db_, &d_, dict(), nullptr, 210);
  EXPECT_EQ(info(65), 0);
  EXPECT_EQ(info(64), 1);

  // A damaged object (its length above what its stream holds) stays out
  // of the index, with a trace line; the others are indexed.
  for (const std::string& t : {longdoc + "omega", std::string("omega psi")}) {
    const VAL v{t.size(), reinterpret_cast<const uint8_t*>(t.data())};
    lob_dom_put1(db_, &d_, &v);
  }
  {
    Child llv(d_.VSV, 1);
    map_put(llv, 1, longdoc.size() + 6);
  }
  const std::vector<std::string> lines = traced_lines('W', [&] { lob_dom_convert(db_, &d_, dict(), nullptr, 209); });
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(info(65), 1);
  EXPECT_EQ(search("omega"), (B{2}));
}


// Documents loaded into a text domain: stored (nulls take no entity), their
// words added to the domain's base dictionary and indexed, a names domain
// joining the words of a name; entities appended after earlier ones.
TEST_F(TextDomainTest, LoadedDocumentsAreFound) {
  const CID names = col_create_i(db_, OBJ_DOMAIN, 169, 1);
  {
    ColOpen nm(db_, names, 0x7F);
    const VAL n{11, reinterpret_cast<const uint8_t*>("vanderWaals")};
    ASSERT_EQ(val_dom_add1(db_, &nm.cs, &n), 1u);
  }
  col_set_basecol(db_, id_, dict_);
  {
    VID vxv = vec_get(d_.CRV, CRV_VXV);
    txt_create(vxv, 0);
    vec_release(vxv);
  }
  set_type(DT_TEXT);
  std::string longdoc;
  while (longdoc.size() < 2000) longdoc += "gas law ";
  const std::vector<std::string> docs = {"van der Waals rule", longdoc + "van der Waals", "rule of thumb"};
  std::vector<uint64_t> mem(2 + 2 * 4);
  auto* v = reinterpret_cast<VALS*>(mem.data());
  v->argc = 4;
  v->arytype = 257;
  v->coldom = names;
  v->u.vals[0] = VAL{docs[0].size(), reinterpret_cast<const uint8_t*>(docs[0].data())};
  v->u.vals[1] = VAL{0, nullptr};
  v->u.vals[2] = VAL{docs[1].size(), reinterpret_cast<const uint8_t*>(docs[1].data())};
  v->u.vals[3] = VAL{docs[2].size(), reinterpret_cast<const uint8_t*>(docs[2].data())};
  TempSet R(db_);
  map_assign(R, {9});
  dc_.reset();  // the load opens the dictionary itself
  EXPECT_EQ(col_loaddom(db_, R, &d_, v), 1);
  dc_ = std::make_unique<ColOpen>(db_, dict_, 0x7F);
  EXPECT_EQ(map_values(R), (std::vector<MVAL>{9, 1, 0, 2, 3}));
  EXPECT_EQ(info(65), 3);
  using B = std::vector<BITS>;
  EXPECT_EQ(search("vanderWaals"), (B{1, 2}));
  EXPECT_EQ(search("van"), B{});
  EXPECT_EQ(search("rule"), (B{1, 3}));
  EXPECT_EQ(search("gas"), (B{2}));
  EXPECT_EQ(words_of_dict(), (std::set<std::string>{"vanderWaals", "rule", "gas", "law", "of", "thumb"}));
  ExpectValue(2, Bytes(docs[1].begin(), docs[1].end()));

  // Without a dictionary nothing is stored.
  col_set_basecol(db_, id_, 0);
  v->coldom = 0;
  EXPECT_EQ(col_loaddom(db_, nullptr, &d_, v), -101);
  EXPECT_EQ(bit_ones(d_.RSV), 3u);
}

}  // namespace
}  // namespace clob_test
