// Adding and loading values into domains against a model: value-coded
// entities, the load work buffer's plan, batches into the trie, the bulk
// load with its load state, the index step, single values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cpu2/cvalues.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"
#include "engine/str2/c0check.h"
#include "engine/str2/sblob.h"
#include "engine/str2/sops.h"
#include "engine/tpu/eops.h"
#include "engine/tpu/erank.h"

namespace {

using Opt = std::optional<std::string>;

// A value array: its header and VALs in one 8-byte aligned block, each
// value in an allocation of exactly its length.
class Vals {
 public:
  Vals(uint32_t arytype, const std::vector<Opt>& vs) : mem_((16 + 16 * std::max<size_t>(vs.size(), 1)) / 8) {
    v_ = reinterpret_cast<VALS*>(mem_.data());
    v_->argc = static_cast<uint32_t>(vs.size());
    v_->arytype = arytype;
    for (size_t i = 0; i < vs.size(); i++) {
      if (!vs[i]) {
        v_->u.vals[i] = VAL{0, nullptr};
        continue;
      }
      bytes_.push_back(std::make_unique<uint8_t[]>(std::max<size_t>(vs[i]->size(), 1)));
      if (!vs[i]->empty()) std::memcpy(bytes_.back().get(), vs[i]->data(), vs[i]->size());
      v_->u.vals[i] = VAL{vs[i]->size(), bytes_.back().get()};
    }
  }
  Vals(const std::vector<uint64_t>& eids) : mem_((16 + 8 * std::max<size_t>(eids.size(), 1)) / 8 + 1) {
    v_ = reinterpret_cast<VALS*>(mem_.data());
    v_->argc = static_cast<uint32_t>(eids.size());
    v_->arytype = 265;
    for (size_t i = 0; i < eids.size(); i++) v_->u.eids[i] = eids[i];
  }
  VALS* get() { return v_; }
  const VAL* vals() const { return v_->u.vals; }

 private:
  std::vector<uint64_t> mem_;
  std::vector<std::unique_ptr<uint8_t[]>> bytes_;
  VALS* v_;
};

// The machine's free memory as the big buffer sees it.
uint64_t plenty_of_memory() { return 64ull << 30; }
uint64_t short_of_memory() { return 100ull << 20; }

class LoadTest : public OpColTest {
 protected:
  void TearDown() override {
    vec_set_memavail_hook(nullptr);
    col_set_load_chunk(0);
    OpColTest::TearDown();
  }
  uint64_t flags(CID dom) { return (col_get_attrval(db_, dom) >> 24) & 0xFF; }
  CID domain(uint32_t type) { return build_domain(db_, DomainData{type, {}, {}, 1}); }
  int64_t load(CID dom, CVID res, Vals& v) {
    ColOpen d(db_, dom, mask(dom));
    return col_loaddom(db_, res, &d.cs, v.get());
  }
  int index(CID dom) {
    ColOpen d(db_, dom, mask(dom));
    return col_RUS2EUV(db_, &d.cs);
  }
  uint32_t mask(CID dom) {
    const uint32_t t = attr_ctype(col_get_attrval(db_, dom));
    return t == DT_NATURAL || t == DT_INTEGER ? 0x01 : 0x7D;
  }
  // The domain read back: value by entity, RUS, and whether EUV is current
  // (and then right); the store and trie checked.
  std::map<EID, std::string> read_domain(CID dom, std::vector<MVAL>* rus = nullptr, bool* current = nullptr) {
    ColOpen d(db_, dom, 0x7D);
    std::map<EID, std::string> out;
    const std::vector<MVAL> r = map_values(d.cs.RUS);
    if (rus) *rus = r;
    VID VUV = vec_get(d.cs.VSV, 1), SDV = vec_get(d.cs.VSV, 2), LOV = vec_get(d.cs.VSV, 3);
    const bool indexed = !(d.cs.cflag & 0x10);
    vs_open(indexed ? VUV->ctxreg : nullptr, LOV->ctxreg, SDV->ctxreg);
    for (size_t l = 0; l < r.size(); l++) {
      const VSVAL v = vs_next(indexed ? VUV->ctxreg : nullptr, LOV->ctxreg, SDV->ctxreg, l + 1);
      EXPECT_TRUE(out.emplace(r[l], std::string(reinterpret_cast<const char*>(v.ptr), v.len)).second);
    }
    vs_close(indexed ? VUV->ctxreg : nullptr, LOV->ctxreg, SDV->ctxreg);
    vec_release(LOV);
    vec_release(SDV);
    vec_release(VUV);
    std::vector<BITS> want;
    for (auto& [e, v] : out) want.push_back(e);
    EXPECT_EQ(bits_of(d.cs.RSV), want);
    const std::vector<MVAL> euv = map_values(d.cs.EUV);
    const bool cur = euv.size() == r.size();
    if (current) *current = cur;
    if (cur) {
      std::map<EID, MVAL> lid;
      for (size_t l = 0; l < r.size(); l++) lid[r[l]] = l + 1;
      std::vector<MVAL> w;
      for (auto& [e, l] : lid) w.push_back(l);
      EXPECT_EQ(euv, w);
    }
    if (indexed) {
      EXPECT_EQ(c0_check(d.cs.VSV, d.cs.VXV), 0u);
    }
    return out;
  }
};

TEST_F(LoadTest, ValueCodedTextsAndNumbers) {
  struct Case {
    uint64_t bias;
    Opt text;
    EID want;
  };
  const std::vector<Case> cases = {
      {BIAS_INTEGER, "1", 0x80000001},           {BIAS_INTEGER, "1.5", 0x80000001},
      {BIAS_INTEGER, "-2147483647", 1},          {BIAS_INTEGER, "2147483648", 0xFFFFFFFF},
      {BIAS_INTEGER, "-2147483648", 1},          {BIAS_INTEGER, "-3000000000", 0xFFFFFFFF},
      {BIAS_INTEGER, "abc", 0xFFFFFFFF},         {BIAS_INTEGER, std::nullopt, 0},
      {BIAS_INTEGER, "", 0},                     {BIAS_NATURAL, "5", 6},
      {BIAS_NATURAL, "-5", COL_MAXEID},          {BIAS_NATURAL, "abc", COL_MAXEID},
      {BIAS_NATURAL, "9223372036854775806", COL_MAXEID}, {BIAS_NATURAL, "0.5", 1},
  };
  std::vector<Opt> texts;
  for (auto& c : cases) texts.push_back(c.text);
  for (uint64_t bias : {BIAS_INTEGER, BIAS_NATURAL}) {
    std::vector<Opt> ts;
    std::vector<MVAL> want;
    for (auto& c : cases)
      if (c.bias == bias) {
        ts.push_back(c.text);
        want.push_back(c.want);
      }
    Vals v(257, ts);
    TempSet E(db_);
    col_clamped_reset();
    const uint64_t nulls = col_val2bin(E, bias, v.vals(), ts.size());
    EXPECT_EQ(nulls, bias == BIAS_INTEGER ? 2u : 0u);
    EXPECT_EQ(col_clamped_count(), bias == BIAS_INTEGER ? 4u : 3u);
    EXPECT_EQ(map_values(E), want);
  }
  const uint64_t nums[] = {0, 5, 0xFFFFFFFFFFFFFFFF, 0x7FFFFFFFFFFFFFFE};
  TempSet E(db_);
  EXPECT_EQ(col_ary2bin(E, 1, nums, 4), 1u);
  EXPECT_EQ(map_values(E), (std::vector<MVAL>{0, 5, COL_MAXEID, COL_MAXEID}));
  TempSet F(db_);
  const uint64_t ints[] = {0x100000000, 7};
  EXPECT_EQ(col_ary2bin(F, BIAS_INTEGER, ints, 2), 0u);
  EXPECT_EQ(map_values(F), (std::vector<MVAL>{0xFFFFFFFF, 7}));
}

TEST_F(LoadTest, ValueCodedLoadKeepsCallsApart) {
  const CID dom = build_domain(db_, DomainData{DT_INTEGER, {0x80000001}, {}, 1});
  // Nothing new: no element stays, the domain stays clean.
  Vals same(257, {"1", std::nullopt});
  TempSet R(db_);
  EXPECT_EQ(load(dom, R, same), 1);
  EXPECT_EQ(flags(dom) & 0x24, 0x04u);
  {
    ColOpen d(db_, dom, 0x01);
    ASSERT_EQ(d.cs.RSV->vtype, CMPND_TYPE);
    EXPECT_EQ(c_length(d.cs.RSV), 1u);
  }
  Vals more(257, {"2", "1", "3"});
  EXPECT_EQ(load(dom, R, more), 0);
  Vals ents(std::vector<uint64_t>{0x80000009, 0});
  EXPECT_EQ(load(dom, R, ents), 1);
  EXPECT_EQ(map_values(R), (std::vector<MVAL>{0x80000001, 0, 0x80000002, 0x80000001, 0x80000003, 0x80000009, 0}));
  EXPECT_EQ(flags(dom) & 0x24, 0x24u);
  {
    ColOpen d(db_, dom, 0x01);
    EXPECT_EQ(c_length(d.cs.RSV), 3u);
  }
  EXPECT_EQ(index(dom), 0);
  EXPECT_EQ(flags(dom) & 0x04, 0u);
  EXPECT_EQ(child_bits(db_, dom, CRV_RSV), (std::vector<BITS>{0x80000001, 0x80000002, 0x80000003, 0x80000009}));
  // qbd_dom_add: known entities leave a clean domain clean.
  const CID q = build_domain(db_, DomainData{DT_NATURAL, {2, 4}, {}, 1});
  TempSet M(db_);
  map_assign(M, {4, 0, 2});
  qbd_dom_add(q, M);
  EXPECT_EQ(flags(q) & 0x20, 0u);
  map_assign(M, {7, 2});
  qbd_dom_add(q, M);
  EXPECT_EQ(flags(q) & 0x20, 0x20u);
  EXPECT_EQ(child_bits(db_, q, CRV_RSV), (std::vector<BITS>{2, 4, 7}));
}

TEST_F(LoadTest, StringLoadInStages) {
  const CID dom = domain(169);
  Vals v(257, {"b", "a", "b", std::nullopt, "a"});
  TempSet R(db_);
  EXPECT_EQ(load(dom, R, v), 1);
  EXPECT_EQ(map_values(R), (std::vector<MVAL>{2, 1, 2, 0, 1}));
  EXPECT_EQ(flags(dom) & 0x26, 0x26u);
  std::vector<MVAL> rus;
  bool current = true;
  EXPECT_EQ(read_domain(dom, &rus, &current), (std::map<EID, std::string>{{1, "a"}, {2, "b"}}));
  EXPECT_EQ(rus, (std::vector<MVAL>{1, 2}));
  EXPECT_FALSE(current);
  {
    ColOpen d(db_, dom, 0x10);
    ASSERT_EQ(d.cs.NSV->vtype, CMPND_TYPE);
    EXPECT_EQ(c_length(d.cs.NSV), 2u);
  }
  // A second batch, sorted input (mode 6), an empty value sorting first.
  Vals w(258, {"", "a", "c"});
  EXPECT_EQ(load(dom, R, w), 0);
  EXPECT_EQ(map_values(R), (std::vector<MVAL>{2, 1, 2, 0, 1, 3, 1, 4}));
  EXPECT_EQ(index(dom), 0);
  EXPECT_EQ(flags(dom) & 0x06, 0u);
  EXPECT_EQ(read_domain(dom, &rus, &current), (std::map<EID, std::string>{{1, "a"}, {2, "b"}, {3, ""}, {4, "c"}}));
  EXPECT_EQ(rus, (std::vector<MVAL>{3, 1, 2, 4}));
  EXPECT_TRUE(current);
  EXPECT_EQ(child_bits(db_, dom, CRV_NSV), std::vector<BITS>{});
}

TEST_F(LoadTest, NumericLoadsConvertTexts) {
  const CID dom = domain(165);
  Vals v(257, {"10", "x", "2.5", std::nullopt, "10.0", ""});
  TempSet R(db_);
  EXPECT_EQ(load(dom, R, v), 3);
  EXPECT_EQ(index(dom), 0);
  const auto got = read_domain(dom);
  ASSERT_EQ(got.size(), 2u);
  const std::vector<MVAL> ents = map_values(R);
  EXPECT_EQ(got.at(ents[0]), decimal_of("10"));
  EXPECT_EQ(got.at(ents[2]), decimal_of("2.5"));
  EXPECT_EQ(ents[4], ents[0]);
  EXPECT_EQ((std::vector<MVAL>{ents[1], ents[3], ents[5]}), (std::vector<MVAL>{0, 0, 0}));
  // Decimal strings (259) are taken as they are.
  Vals d(259, {decimal_of("7"), decimal_of("2.5")});
  EXPECT_EQ(load(dom, R, d), 0);
  EXPECT_EQ(map_values(R).back(), ents[2]);
  // Dates parse as dates.
  const CID dt = domain(166);
  Vals t(257, {"+20240131", "31.1.2024"});
  TempSet S(db_);
  EXPECT_EQ(load(dt, S, t), 1);
}

TEST_F(LoadTest, EveryArrayKind) {
  struct Case {
    uint32_t type, arytype;
    std::vector<Opt> texts;
    std::vector<uint64_t> eids;  // arytype 265
    int64_t nulls;
    size_t values;  // distinct values (entities) afterwards
  };
  const std::vector<Case> cases = {
      {163, 257, {"5", "5", "x"}, {}, 0, 2},
      {163, 265, {}, {7, 0, 7}, 1, 1},
      {164, 265, {}, {0x80000000, 0x1FFFFFFFF}, 0, 2},
      {167, 257, {"+20240131120000000000+0100", "bad"}, {}, 1, 1},
      {168, 257, {"+5 013000000000", "+5 013000000000", ""}, {}, 1, 1},
      {168, 258, {"+0 000000000000", "+1 000000000000"}, {}, 0, 2},
      {165, 260, {decimal_of("1"), decimal_of("2"), std::nullopt}, {}, 1, 2},  // the null out of place
      {172, 259, {"b", "a", "b"}, {}, 0, 2},
      {174, 260, {"a", "b"}, {}, 0, 2},
      // Said to be in order but not: sorted all the same, the trie sound.
      {169, 258, {"b", "a", "", "b"}, {}, 0, 3},
  };
  for (const auto& c : cases) {
    const CID dom = domain(c.type);
    Vals v = c.arytype == 265 ? Vals(c.eids) : Vals(c.arytype, c.texts);
    TempSet R(db_);
    EXPECT_EQ(load(dom, R, v), c.nulls) << c.type << " " << c.arytype;
    EXPECT_EQ(index(dom), 0);
    EXPECT_EQ(flags(dom) & 0x06, 0u);
    if (c.type == DT_NATURAL || c.type == DT_INTEGER)
      EXPECT_EQ(child_bits(db_, dom, CRV_RSV).size(), c.values) << c.type;
    else
      EXPECT_EQ(read_domain(dom).size(), c.values) << c.type << " " << c.arytype;
  }
}

// A synonym group: its words loaded (new ones added), the index step run,
// and the group recorded with its first word as the head; nulls are no
// members, and a group after earlier entities takes only its own.
TEST_F(LoadTest, SynonymGroups) {
  const CID t = domain(169);
  Vals words(257, {"car", "auto", "bike"});
  TempSet R(db_);
  ASSERT_EQ(load(t, R, words), 0);
  ASSERT_EQ(index(t), 0);
  Vals car(261, {"car", "automobile", "auto"});
  EXPECT_EQ(load(t, nullptr, car), 0);
  Vals bike(261, {"bike", std::nullopt, "cycle"});
  EXPECT_EQ(load(t, R, bike), 1);
  EXPECT_EQ(flags(t) & 0x06, 0u);  // EUV current, no load pending
  const std::map<EID, std::string> vals = read_domain(t);
  std::map<std::string, EID> ent;
  for (const auto& [e, v] : vals) ent[v] = e;
  ASSERT_EQ(ent.size(), 5u);
  EXPECT_EQ(map_values(R), (std::vector<MVAL>{ent["car"], ent["auto"], ent["bike"], ent["bike"], 0, ent["cycle"]}));
  ColOpen d(db_, t, 0x7F);
  const DSTATS dict{d.cs.RUS, d.cs.VSV, d.cs.VXV, d.cs.NSV, d.cs.ESV};
  auto syns = [&](const char* w) {
    TempSet S(db_);
    txt_syn_get(S, &dict, ent[w]);
    return S.set();
  };
  using S = std::set<BITS>;
  EXPECT_EQ(syns("car"), (S{ent["car"], ent["automobile"], ent["auto"]}));
  EXPECT_EQ(syns("automobile"), (S{ent["car"], ent["automobile"]}));
  EXPECT_EQ(syns("auto"), (S{ent["car"], ent["auto"]}));
  EXPECT_EQ(syns("bike"), (S{ent["bike"], ent["cycle"]}));
  EXPECT_EQ(syns("cycle"), (S{ent["bike"], ent["cycle"]}));
}

// A LOB domain's load goes to its object store: nulls take no entity, the
// empty value is an object, and RUS leads while EUV waits for the index.
TEST_F(LoadTest, LobDomainLoadsIntoItsStore) {
  const CID dom = col_create_i(db_, OBJ_DOMAIN, DT_LOB, 1);
  const std::string big(5000, 'x'), small = "short";
  Vals v(258, {big, std::nullopt, std::string(), small});
  TempSet R(db_);
  {
    ColOpen d(db_, dom, 0x2D);
    EXPECT_EQ(col_loaddom(db_, R, &d.cs, v.get()), 1);
    Vals more(258, {std::nullopt, small});
    EXPECT_EQ(col_loaddom(db_, R, &d.cs, more.get()), 1);
    EXPECT_EQ(map_values(d.cs.RUS), (std::vector<MVAL>{1, 2, 3, 4}));
    std::vector<char> buf(6000);
    const std::pair<EID, std::string> want[] = {{1, big}, {2, ""}, {3, small}, {4, small}};
    for (const auto& [e, text] : want) {
      ASSERT_EQ(lob_dom_get1(db_, &d.cs, e, buf.data(), buf.size()), static_cast<int64_t>(text.size())) << e;
      EXPECT_EQ(std::string(buf.data()), text) << e;
    }
  }
  EXPECT_EQ(map_values(R), (std::vector<MVAL>{1, 0, 2, 3, 0, 4}));
  EXPECT_EQ(flags(dom) & 0x24, 0x24u);  // loading, changed
}

TEST_F(LoadTest, ManyChunksGiveTheSameDomain) {
  std::mt19937 g(3);
  std::vector<Opt> vs;
  for (int i = 0; i < 400; i++) {
    if (i % 37 == 0) {
      vs.push_back(std::nullopt);
      continue;
    }
    std::string s(1 + g() % 12, 'a');
    for (char& c : s) c = static_cast<char>('a' + g() % 4);
    vs.push_back(s);
  }
  Vals v(257, vs);
  const CID one = domain(170), many = domain(170);
  TempSet R1(db_), R2(db_);
  EXPECT_EQ(load(one, R1, v), 11);
  col_set_load_chunk(7);
  EXPECT_EQ(load(many, R2, v), 11);
  col_set_load_chunk(0);
  index(one);
  index(many);
  const auto a = read_domain(one), b = read_domain(many);
  // The same values, each entity the same value in both loads' answers.
  std::set<std::string> va, vb;
  for (auto& [e, s] : a) va.insert(s);
  for (auto& [e, s] : b) vb.insert(s);
  EXPECT_EQ(va, vb);
  const std::vector<MVAL> e1 = map_values(R1), e2 = map_values(R2);
  ASSERT_EQ(e1.size(), vs.size());
  ASSERT_EQ(e2.size(), vs.size());
  for (size_t i = 0; i < vs.size(); i++) {
    if (!vs[i]) {
      EXPECT_EQ(e1[i], 0u);
      EXPECT_EQ(e2[i], 0u);
      continue;
    }
    EXPECT_EQ(a.at(e1[i]), *vs[i]);
    EXPECT_EQ(b.at(e2[i]), *vs[i]);
  }
}

TEST_F(LoadTest, TooLongValueLeavesTheDomain) {
  const CID dom = domain(169);
  Vals v(257, {"a", "b"});
  TempSet R(db_);
  EXPECT_EQ(load(dom, R, v), 0);
  // An AES-keyed store holds 1,048,560 bytes.
  const CID k = domain(169);
  {
    ColOpen d(db_, k, 0x20);
    str_encrypt(d.cs.VSV);
  }
  col_set_flagbit(db_, k, 0x08);
  CPU_ENV* env = env_of(db_);
  const uint8_t key[32] = {9, 8, 7};
  bit_setclr(env->COL_KDOMVEC, k, 1);
  map_put(env->COL_KVALVEC, 1, reinterpret_cast<uint64_t>(col_keybuf_put(env, key)));
  Vals fine(257, {"x", std::string(VS_MAXLEN_AES, 'y')});
  TempSet K(db_);
  EXPECT_EQ(load(k, K, fine), 0);
  const uint64_t before = flags(k);
  Vals big(257, {"z", std::string(VS_MAXLEN_AES + 1, 'y')});
  EXPECT_EQ(load(k, K, big), -436);
  EXPECT_EQ(flags(k), before);
  EXPECT_EQ(map_values(K), (std::vector<MVAL>{1, 2}));
  index(k);
  EXPECT_EQ(read_domain(k).size(), 2u);
  // A plain store's limit, and a single value past it.
  Vals over(257, {std::string(VS_MAXLEN + 1, 'q')});
  EXPECT_EQ(load(dom, R, over), -436);
  const std::string s(VS_MAXLEN + 1, 'q');
  const VAL one{s.size(), reinterpret_cast<const uint8_t*>(s.data())};
  ColOpen d(db_, dom, 0x7D);
  EXPECT_EQ(val_dom_add1(db_, &d.cs, &one), COL_NOEID);
}

TEST_F(LoadTest, PlanLayouts) {
  struct Case {
    uint32_t n, eidf, valf, sortf, allf, maxlen;
    uint64_t plan;
    uint32_t slots;
  };
  // Hand-computed: 4 xsiz + 8 lsiz (+ 8 esiz) (+ 16 (n + 1) + 4 + n bpv).
  const std::vector<Case> cases = {
      {10, 0, 0, 1, 0, 20, 4 * 12 + 8 * 20, 2},
      {10, 1, 0, 1, 0, 20, 4 * 12 + 8 * 10 + 8 * 10, 1},
      {5, 1, 1, 1, 1, 40, 4 * 8 + 8 * 6 + 8 * 6 + 16 * 6 + 4 + 5 * 40, 1},
      {5, 1, 1, 1, 0, 40, 4 * 8 + 8 * 6 + 8 * 6 + 16 * 6 + 4 + 5 * 28, 1},
      {1, 0, 0, 0, 0, 0, 32, 1},  // the minimum
      {1, 1, 1, 0, 0, 3, 4 * 4 + 8 * 2 + 8 * 2 + 16 * 2 + 4 + 3, 1},
  };
  for (const auto& c : cases) {
    DOM_LOAD_INFO d{};
    d.dbcnum = db_;
    d.chunksiz = c.n;
    d.eidf = c.eidf;
    d.valf = c.valf;
    d.sortf = c.sortf;
    d.allf = c.allf;
    d.maxlen = c.maxlen;
    ASSERT_EQ(col_val2tok_getbuf(&d), 0);
    EXPECT_EQ(d.plan, c.plan) << c.n << " " << c.maxlen;
    EXPECT_EQ(d.lidslots, c.slots);
    EXPECT_EQ(d.mallocf, 1u);
    EXPECT_EQ(d.cnt, c.n);
    char* b = d.databuf;
    const uint64_t xs = (c.n + 3) / 4 * 4, ls = (c.slots * c.n + 1) / 2 * 2, es = (c.n + 1) / 2 * 2;
    EXPECT_EQ(reinterpret_cast<char*>(d.X_s), b);
    EXPECT_EQ(reinterpret_cast<char*>(d.LIDs), b + 4 * xs);
    char* p = b + 4 * xs + 8 * ls;
    EXPECT_EQ(reinterpret_cast<char*>(d.EIDs), c.eidf ? p : nullptr);
    if (c.eidf) p += 8 * es;
    EXPECT_EQ(reinterpret_cast<char*>(d.valsp), c.valf ? p : nullptr);
    if (c.valf) {
      p += 16 * (c.n + 1);
      EXPECT_EQ(reinterpret_cast<char*>(d.valbuf), p);
    }
    const uint64_t used = static_cast<uint64_t>(p - b) + 4;
    EXPECT_EQ(d.bytes, c.plan >= used ? c.plan - used : 0);
    col_val2tok_freebuf(&d);
  }
  // Past the heap limit: a big buffer of plan / 8 elements, freed after.
  DOM_LOAD_INFO d{};
  d.dbcnum = db_;
  d.chunksiz = 200000;
  d.allf = 1;
  d.maxlen = 1;
  ASSERT_EQ(col_val2tok_getbuf(&d), 0);
  EXPECT_EQ(d.plan, 4u * 200000 + 8u * 200000);
  EXPECT_EQ(d.mallocf, 0u);
  EXPECT_GE(col_bigbuf_size(db_), d.plan / 8);
  col_val2tok_freebuf(&d);
  EXPECT_EQ(col_bigbuf_size(db_), 0u);
  // A held big buffer is borrowed and stays: with allf 0 the chunk follows
  // its size; with allf 1 a smaller one refuses (-802).
  ASSERT_EQ(col_bigbuf_alloc(db_, 1000, 0), 1u);
  const uint32_t held = col_bigbuf_size(db_);
  d = DOM_LOAD_INFO{};
  d.dbcnum = db_;
  d.chunksiz = 100000;
  d.maxlen = 4;
  d.valf = 1;
  ASSERT_EQ(col_val2tok_getbuf(&d), 0);
  EXPECT_EQ(d.databuf, nullptr);
  EXPECT_EQ(d.size, 8u * held);
  EXPECT_EQ(d.cnt, 8u * held / (4 + 20 + 8));
  col_val2tok_freebuf(&d);
  EXPECT_EQ(col_bigbuf_size(db_), held);
  d.allf = 1;
  EXPECT_EQ(col_val2tok_getbuf(&d), -802);
  EXPECT_EQ(col_bigbuf_size(db_), held);
  col_bigbuf_free(db_);
  // A plan past 512 MiB without allf: a big buffer of 512 MiB, the chunk
  // following it. Mapped only while the machine has it free, so the
  // machine's figure is the test's own.
  vec_set_memavail_hook(plenty_of_memory);
  d = DOM_LOAD_INFO{};
  d.dbcnum = db_;
  d.chunksiz = 0x1400000;
  d.maxlen = 40;
  d.eidf = d.valf = d.sortf = 1;
  ASSERT_EQ(col_val2tok_getbuf(&d), 0);
  EXPECT_EQ(d.plan, 64u * 0x1400000 + 20);
  EXPECT_GE(col_bigbuf_size(db_), 0x4000000u);
  EXPECT_LT(col_bigbuf_size(db_), 0x4000000u + 0x10000);  // the cap, not the plan
  EXPECT_EQ(d.cnt, d.size / (28 + 20 + 16));
  col_val2tok_freebuf(&d);
  EXPECT_EQ(col_bigbuf_size(db_), 0u);
  // Short of memory, it is halved until the cache lends it (half the
  // cache's 512 pages at most: 128 MiB and a round, or the longest run of
  // pages no other thread holds), and the chunk follows the smaller buffer.
  vec_set_memavail_hook(short_of_memory);
  ASSERT_EQ(col_val2tok_getbuf(&d), 0);
  EXPECT_EQ(d.size, uint64_t{col_bigbuf_size(db_)} * 8);
  EXPECT_LE(d.size, (128u << 20) + 8192);
  EXPECT_GT(d.size, 64u << 20);
  EXPECT_EQ(d.cnt, d.size / (28 + 20 + 16));
  col_val2tok_freebuf(&d);
  EXPECT_EQ(col_bigbuf_size(db_), 0u);
  EXPECT_DEATH(
      {
        DOM_LOAD_INFO x{};
        x.dbcnum = db_;
        x.chunksiz = 0x1400001;
        col_val2tok_getbuf(&x);
      },
      "col_val2tok_getbuf\\(\\): too big: 20971521");
}

// A compound of byte vectors (null: an empty element).
class ByteList {
 public:
  ByteList(uint32_t db, const std::vector<Opt>& vs) : v_(db) {
    c_create(v_, static_cast<ELT>(vs.size()));
    for (size_t i = 0; i < vs.size(); i++) {
      if (!vs[i]) continue;
      VID c = vec_get(v_, i + 1);
      str_asc2byte(c, vs[i]->data(), static_cast<UINT>(vs[i]->size()));
      vec_release(c);
    }
  }
  operator VID() const { return v_; }

 private:
  TempSet v_;
};

TEST_F(LoadTest, AddModes) {
  // Entities 1 and 3: a new value takes 2, then 4.
  const CID dom = build_domain(db_, DomainData{169, {1, 3}, {"m", "c"}, 1});
  struct Case {
    uint32_t what;
    std::vector<Opt> vals;
    std::vector<MVAL> want;
    bool current;  // EUV current afterwards
  };
  const std::vector<Case> cases = {
      {3, {"m", "zz", std::nullopt, ""}, {1, 0, 0, 0}, true},
      {9, {"c", "zz"}, {3, 0}, true},
      {5, {"zz", "m", "a"}, {4, 1, 2}, true},  // sorted: "a" first takes 2
      {6, {"", "b"}, {5, 6}, true},
      {3, {"", "b", "q"}, {5, 6, 0}, true},
      {8, {"d", "d"}, {7, 7}, false},
      {7, {"e", "b"}, {8, 6}, true},
  };
  for (const auto& c : cases) {
    ByteList vals(db_, c.vals);
    TempSet R(db_);
    EXPECT_EQ(val_dom_add(R, dom, vals, 4, c.what), 0) << c.what;
    EXPECT_EQ(map_values(R), c.want) << c.what;
    bool current = false;
    read_domain(dom, nullptr, &current);
    EXPECT_EQ(current, c.current) << c.what;
  }
  index(dom);
  EXPECT_EQ(flags(dom) & 0x26, 0x20u);
  // One value: inserting before every value keeps EUV current.
  TempSet one(db_);
  str_asc2byte(one, "", 0);
  EXPECT_EQ(val_dom_add1(dom, one, 5), 5u);
  str_asc2byte(one, "\x01", 1);
  EXPECT_EQ(val_dom_add1(dom, one, 3), 0u);
  EXPECT_EQ(val_dom_add1(dom, one, 5), 9u);
  bool current = false;
  const auto got = read_domain(dom, nullptr, &current);
  EXPECT_TRUE(current);
  EXPECT_EQ(got, (std::map<EID, std::string>{
                     {1, "m"}, {2, "a"}, {3, "c"}, {4, "zz"}, {5, ""}, {6, "b"}, {7, "d"}, {8, "e"}, {9, "\x01"}}));
  // A values vector of two rows, one null, into a new domain.
  const CID d2 = domain(171);
  TempSet vals(db_), sv(db_);
  VALINFO vi;
  val_dom_putopen(&vi, 171, 3, vals, sv, nullptr);
  str_asc2byte(sv, "k", 1);
  val_dom_putnext(&vi, 3);
  str_asc2byte(sv, "j", 1);
  val_dom_putnext(&vi, 1);
  val_dom_putclose(&vi);
  TempSet R(db_);
  EXPECT_EQ(val_dom_add(R, d2, vals, 1, 5), 0);
  EXPECT_EQ(map_values(R), (std::vector<MVAL>{1, 0, 2}));
  // A longest length given too short: values past 8 bytes still sort in
  // the room the plan has, without entities wanted.
  const CID d3 = domain(169);
  std::vector<Opt> longs;
  for (int i = 0; i < 40; i++) longs.push_back(std::string(9 + i % 7, static_cast<char>('z' - i % 26)));
  ByteList lv(db_, longs);
  EXPECT_EQ(val_dom_add(nullptr, d3, lv, 1, 5), 0);
  EXPECT_EQ(read_domain(d3).size(), 40u);
}

// Batches of few distinct values among many rows, of mostly distinct
// ones, and of known and new ones mixed, nulls and empty strings among
// them: each value once in the domain, a new one taking the smallest free
// entity in value order, every row its value's entity.
TEST_F(LoadTest, RepeatedValuesAddEachValueOnce) {
  const CID dom = domain(169);
  std::map<std::string, EID> model;
  EID next = 1;
  std::mt19937 g(5);
  for (const uint32_t distinct : {6u, 3000u, 40u, 2u}) {
    std::vector<Opt> vs;
    for (int i = 0; i < 4000; i++) {
      const uint32_t k = g() % distinct;
      if (k == 0)
        vs.emplace_back();
      else if (k == 1)
        vs.emplace_back("");
      else
        vs.emplace_back("v" + std::to_string(k * 7919 % 100000));
    }
    std::set<std::string> fresh;
    for (const Opt& v : vs)
      if (v && !model.count(*v)) fresh.insert(*v);
    for (const std::string& s : fresh) model[s] = next++;
    std::vector<MVAL> want;
    for (const Opt& v : vs) want.push_back(v ? model[*v] : 0);
    ByteList b(db_, vs);
    TempSet R(db_);
    ASSERT_EQ(val_dom_add(R, dom, b, 8, 5), 0) << distinct;
    EXPECT_EQ(map_values(R), want) << distinct;
  }
  index(dom);
  std::map<EID, std::string> want;
  for (const auto& [s, e] : model) want[e] = s;
  EXPECT_EQ(read_domain(dom), want);
}

TEST_F(LoadTest, NonIndexedDomainAppends) {
  const CID dom = domain(169 + DT_NOINDEX);
  col_set_flagbit(db_, dom, 0x10);
  Vals v(257, {"b", "a", "b", std::nullopt});
  TempSet R(db_);
  EXPECT_EQ(load(dom, R, v), 1);
  EXPECT_EQ(map_values(R), (std::vector<MVAL>{1, 2, 3, 0}));
  index(dom);
  ByteList more(db_, {"a", "c"});
  EXPECT_EQ(val_dom_add(R, dom, more, 1, 3), 0);
  EXPECT_EQ(map_values(R), (std::vector<MVAL>{1, 2, 3, 0, 4, 5}));
  TempSet one(db_);
  str_asc2byte(one, "a", 1);
  EXPECT_EQ(val_dom_add1(dom, one, 5), 6u);
  bool current = false;
  const auto got = read_domain(dom, nullptr, &current);
  EXPECT_TRUE(current);
  EXPECT_EQ(got, (std::map<EID, std::string>{{1, "b"}, {2, "a"}, {3, "b"}, {4, "a"}, {5, "c"}, {6, "a"}}));
}

// Loads, adds and lookups interleaved against a map: values to entities,
// LIDs in collation order, new entities the smallest free.
TEST_F(LoadTest, RandomAgainstModel) {
  std::mt19937 g(11);
  const CID dom = domain(169);
  const VID first = next_temp();
  std::map<std::string, EID> model;
  std::set<EID> used;
  auto text = [&] {
    std::string s(g() % 5, 'a');
    for (char& c : s) c = static_cast<char>('a' + g() % 5);
    return s;
  };
  // The model's answer for a batch that adds (or only looks up), sorted by
  // chunks of c values.
  auto expect = [&](const std::vector<Opt>& vs, bool add, size_t c = 0) {
    if (c == 0) c = vs.size();
    for (size_t at = 0; add && at < vs.size(); at += c) {
      std::set<std::string> fresh;
      for (size_t i = at; i < std::min(vs.size(), at + c); i++)
        if (vs[i] && !model.count(*vs[i])) fresh.insert(*vs[i]);
      for (const std::string& s : fresh) {
        EID e = 1;
        while (used.count(e)) e++;
        used.insert(e);
        model[s] = e;
      }
    }
    std::vector<MVAL> out;
    for (auto& v : vs) out.push_back(!v || !model.count(*v) ? 0 : model[*v]);
    return out;
  };
  for (int round = 0; round < 40; round++) {
    std::vector<Opt> vs;
    const int n = 1 + static_cast<int>(g() % 30);
    int64_t nnull = 0;
    for (int i = 0; i < n; i++) {
      if (g() % 10 == 0) {
        vs.emplace_back();
        nnull++;
      } else {
        vs.emplace_back(text());
      }
    }
    const int op = static_cast<int>(g() % 4);
    TempSet R(db_);
    if (op == 0) {
      Vals v(257, vs);
      const uint32_t c = 1 + g() % 8;
      col_set_load_chunk(c);
      const int64_t nulls = load(dom, R, v);
      col_set_load_chunk(0);
      EXPECT_EQ(nulls, nnull);
      EXPECT_EQ(map_values(R), expect(vs, true, c));
      if (g() % 2) index(dom);
    } else if (op == 1 || op == 2) {
      index(dom);
      ByteList b(db_, vs);
      const uint32_t what = op == 1 ? 5 : 3;
      EXPECT_EQ(val_dom_add(R, dom, b, 4, what), 0);
      EXPECT_EQ(map_values(R), expect(vs, what == 5));
    } else {
      index(dom);
      TempSet one(db_);
      const std::string s = text();
      str_asc2byte(one, s.data(), static_cast<UINT>(s.size()));
      EXPECT_EQ(val_dom_add1(dom, one, 5), expect({s}, true)[0]);
    }
  }
  index(dom);
  std::vector<MVAL> rus;
  bool current = false;
  const auto got = read_domain(dom, &rus, &current);
  EXPECT_TRUE(current);
  std::map<EID, std::string> want;
  std::vector<MVAL> wantrus;
  for (auto& [s, e] : model) {
    want[e] = s;
    wantrus.push_back(e);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(rus, wantrus);
  EXPECT_EQ(next_temp(), first);  // every temporary given back
  EXPECT_EQ(col_bigbuf_size(db_), 0u);
}

}  // namespace
