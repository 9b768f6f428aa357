// The load, index, dump, lock-column, mark and checkpoint calls: their
// checks in order (nothing changed, no lock left), loads end to end through
// the kernels and read back, the failure path of a kernel, dumps
// against hand-checked bytes, the lock column's words across sessions, the
// golden trace lines, and a checkpointed load surviving a crash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/cpu2/cbasic.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"
#include "engine/mm/tests/mcrash.h"

namespace cloadcall_test {
namespace {

using Bits = std::vector<BITS>;
using Ents = std::vector<MVAL>;

constexpr int COL_LOADED = -809;
constexpr int COL_ZEROROWS = -805;

// A value array of texts (null entries: a null value), or of numbers
// (kind 265), or of tokens (kind 264), with storage owned here.
class Vals {
 public:
  Vals(uint32_t kind, std::initializer_list<const char*> texts) : mem_(2 + 2 * std::max<size_t>(texts.size(), 1)) {
    v_ = reinterpret_cast<VALS*>(mem_.data());
    v_->argc = static_cast<uint32_t>(texts.size());
    v_->arytype = kind;
    size_t i = 0;
    for (const char* t : texts)
      v_->u.vals[i++] = t ? VAL{std::strlen(t), reinterpret_cast<const uint8_t*>(t)} : VAL{0, nullptr};
  }
  Vals(uint32_t kind, const std::vector<uint64_t>& nums) : mem_(2 + std::max<size_t>(nums.size(), 1)) {
    v_ = reinterpret_cast<VALS*>(mem_.data());
    v_->argc = static_cast<uint32_t>(nums.size());
    v_->arytype = kind;
    for (size_t i = 0; i < nums.size(); i++) {
      if (kind == 264)
        v_->u.toks[i] = static_cast<uint32_t>(nums[i]);
      else
        v_->u.eids[i] = nums[i];
    }
  }
  VALS* get() { return v_; }
  operator VALS*() { return v_; }

 private:
  std::vector<uint64_t> mem_;
  VALS* v_;
};

class LoadCallTest : public CallColTest {
 protected:
  uint32_t flags(CID id) { return static_cast<uint32_t>(col_get_attrval(db_, id) >> 24) & 0xFF; }
  CID empty_col(uint32_t proto = 0) {
    const CID c = col_create(1);
    col_set_proto(db_, c, proto);
    return c;
  }
  // A LOB or TEXT domain's store is not built: a string domain retyped.
  CID domain(uint32_t type) {
    if (type != DT_LOB && type != DT_TEXT) return col_create_i(db_, OBJ_DOMAIN, type, 1);
    const CID id = col_create_i(db_, OBJ_DOMAIN, 169, 1);
    col_set_ctype(db_, id, type);
    return id;
  }
  // A column's tuples with their entities (0 for a null), in tuple order.
  std::vector<std::pair<TID, EID>> content(CID id) {
    std::vector<std::pair<TID, EID>> out;
    if (type_of(id) == CT_EMPTY) return out;
    const ColModel m = read_column(db_, id);
    std::map<TID, EID> all(m.vals.begin(), m.vals.end());
    for (TID t : m.nulls) all[t] = 0;
    out.assign(all.begin(), all.end());
    return out;
  }
  // The content of a META or function column, else nothing.
  std::vector<std::pair<TID, EID>> meta_content(CID id) {
    if (id == 0 || id == FRESH) return {};
    const uint64_t a = col_get_attrval(db_, id);
    const uint32_t t = attr_ctype(a);
    return attr_otype(a) == OBJ_COLUMN && (t == CT_META || t == CT_META_F) ? content(id) : std::vector<std::pair<TID, EID>>{};
  }
  static constexpr CID FRESH = ~CID{0};  // a new META column for the case
  static std::string s(CID id) { return std::to_string(id); }
};

using Content = std::vector<std::pair<TID, EID>>;

TEST_F(LoadCallTest, ColLoadRefusalsInCheckOrder) {
  const CID meta = build_column(db_, column_data({{1, 4}, {2, 5}}));
  const CID logical = build_logical(db_, {1, 2, 3});
  const CID sel3 = build_logical(db_, {5, 6, 7});
  const CID grp = build_column(db_, column_data({{1, 1}}, {}, CT_META_G));
  const CID nat = domain(DT_NATURAL);
  const CID str = build_domain(db_, DomainData{169, {}, {"a"}, 1});
  const CID crypt = build_domain(db_, DomainData{169, {}, {"b"}, 1});
  col_set_flagbit(db_, crypt, 0x08);
  // A TEXT domain whose dictionary is encrypted, and one with a plain one.
  const CID dict = build_domain(db_, DomainData{169, {}, {"w"}, 1});
  col_set_flagbit(db_, dict, 0x08);
  const CID text = domain(DT_TEXT);
  col_set_basecol(db_, text, dict);
  col_set_flagbit(db_, text, 0x01);
  const CID toks = build_column(db_, column_data({{1, 10}, {2, 20}}, {}, CT_META_F));
  Vals three(257, {"1", "2", "3"}), two(257, {"1", "2"}), k260(260, {"1", "2", "3"});
  Vals nums(265, std::vector<uint64_t>{1, 2, 3}), tk(264, std::vector<uint64_t>{1, 2, 3}),
      tk0(264, std::vector<uint64_t>{}), named(257, {"x", "y", "z"});
  named.get()->coldom = nat;
  const struct {
    const char* what;
    CID dst, sel, ddom;
    VALS* vals;
    int rc;
  } cases[] = {
      {"dst is sel", sel3, sel3, 0, three, COL_SELISARG},
      {"dst 0", 0, sel3, 0, three, COL_IDZERO},
      {"dst a domain", nat, sel3, 0, three, COL_NOTCOLUMN},
      {"dst LOGICAL", logical, sel3, 0, three, COL_NOLOAD},
      {"dst a group column", grp, sel3, 0, three, COL_UNSUPPORTED},
      {"sel a META column", FRESH, meta, 0, three, COL_BADSEL},
      {"tokens from a LOGICAL column", FRESH, sel3, logical, tk, COL_BADSRCTYPE},
      {"no tokens", FRESH, sel3, toks, tk0, COL_FEWVALS},
      {"ddom a column", FRESH, sel3, meta, three, COL_NOTDOMAIN},
      {"encrypted ddom without key", FRESH, sel3, crypt, three, COL_NOKEY},
      {"null vals", FRESH, sel3, nat, nullptr, COL_NULLARG},
      {"kind 260", FRESH, sel3, 0, k260, COL_LITTYPE},
      {"kind 265 into a string domain", FRESH, sel3, str, nums, COL_LITTYPE},
      {"argc 2 over 3 tuples", FRESH, sel3, nat, two, COL_FEWVALS},
      {"encrypted dictionary without key", FRESH, sel3, text, three, COL_NOKEY},
      {"tokens past the map", FRESH, sel3, toks, tk, COL_BADTOKS},
  };
  for (const auto& c : cases) {
    const CID dst = c.dst == FRESH ? build_column(db_, column_data({{1, 9}})) : c.dst;
    const Content before = meta_content(dst);
    EXPECT_EQ(col_load(dst, c.sel, c.ddom, c.vals), c.rc) << c.what;
    EXPECT_EQ(meta_content(dst), before) << c.what;
    unlocked({dst, c.sel, c.ddom, text, dict});
  }
  // The EMPTY destination's prototype: the group column and the selection.
  const CID eg = empty_col(3), el = empty_col(2);
  EXPECT_EQ(col_load(eg, sel3, 0, three), COL_UNSUPPORTED);
  EXPECT_EQ(col_load(el, sel3, 0, three), COL_NOLOAD);
  EXPECT_EQ(type_of(eg), CT_EMPTY);
  EXPECT_EQ(type_of(el), CT_EMPTY);
  // A names domain that is not a string domain.
  const CID plain = domain(DT_TEXT);
  EXPECT_EQ(col_load(empty_col(), sel3, plain, named), COL_LITTYPE);
  // Tuples already loaded, in dst or in the base of a delta dst: after the
  // locks, still nothing changed.
  const CID full = build_column(db_, column_data({{5, 1}}, {7}));
  EXPECT_EQ(col_load(full, sel3, nat, three), COL_LOADED);
  EXPECT_EQ(content(full), (Content{{5, 1}, {7, 0}}));
  const CID base = build_column(db_, column_data({{6, 2}}));
  const CID dl = delta_of(base, column_data({{1, 3}}));
  EXPECT_EQ(col_load(dl, sel3, 0, three), COL_LOADED);
  EXPECT_EQ(content(dl), (Content{{1, 3}}));
  unlocked({full, base, dl, sel3, nat});
}

TEST_F(LoadCallTest, ColLoadsEndToEnd) {
  const CID sel = build_logical(db_, {2, 4, 6});
  const CID nat = domain(DT_NATURAL), in = domain(DT_INTEGER);
  struct Case {
    const char* what;
    uint32_t proto;
    CID ddom;
    Vals vals;
    uint32_t type;
    Content want;
  };
  Case cases[] = {
      {"texts into NATURAL", 0, nat, Vals(257, {"5", nullptr, "7"}), CT_META, {{2, 6}, {4, 0}, {6, 8}}},
      {"texts into INTEGER", 1, in, Vals(258, {"-1", "0", "2"}), CT_META_F,
       {{2, 0x7FFFFFFF}, {4, 0x80000000}, {6, 0x80000002}}},
      {"numbers without a domain", 0, 0, Vals(265, std::vector<uint64_t>{9, 0, 3}), CT_META, {{2, 9}, {4, 0}, {6, 3}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CID dst = empty_col(c.proto);
    ASSERT_EQ(col_load(dst, sel, c.ddom, c.vals), 0) << c.what;
    EXPECT_EQ(type_of(dst), c.type) << c.what;
    EXPECT_TRUE(flags(dst) & 0x04) << c.what;
    EXPECT_EQ(col_index(dst), 0) << c.what;
    EXPECT_EQ(col_index(dst), 0) << c.what;  // the pieces merged, the lists whole
    EXPECT_FALSE(flags(dst) & 0x04) << c.what;
    EXPECT_EQ(content(dst), c.want) << c.what;
    unlocked({dst, sel, c.ddom});
  }
  EXPECT_EQ(child_bits(db_, nat, CRV_RSV), Bits{});  // a value-coded domain is not changed
  // Tokens: positions in a token column's entity map.
  const CID tokcol = build_column(db_, column_data({{1, 10}, {3, 20}, {8, 30}}, {}, CT_META_F));
  Vals tk(264, std::vector<uint64_t>{3, 1, 0});
  const CID dst = empty_col();
  ASSERT_EQ(col_load(dst, sel, tokcol, tk), 0);
  ASSERT_EQ(col_index(dst), 0);
  ASSERT_EQ(col_index(dst), 0);
  {
    SCOPED_TRACE("tokens");
    EXPECT_EQ(content(dst), (Content{{2, 30}, {4, 10}, {6, 0}}));
  }
  // A stored-value domain takes the values in load form; equal values share
  // an entity. A second load into the same column appends, an overlapping
  // one is refused.
  const CID str = build_domain(db_, DomainData{169, {}, {"m"}, 1});
  const CID sc = empty_col();
  Vals words(257, {"q", "m", "q"});
  ASSERT_EQ(col_load(sc, sel, str, words), 0);
  EXPECT_TRUE(flags(str) & 0x04);
  // In load form the column has its entity map, not yet its lists.
  EXPECT_EQ(child_bits(db_, sc, CRV_RSV), (Bits{2, 4, 6}));
  const Ents got = child_map(db_, sc, CRV_EUV);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], got[2]);
  EXPECT_EQ(got[1], 1u);  // "m" kept its entity
  const CID more = build_logical(db_, {7, 8, 9});
  ASSERT_EQ(col_load(sc, more, str, words), 0);
  EXPECT_EQ(col_load(sc, sel, str, words), COL_LOADED);
  ASSERT_EQ(dom_index(str), 0);
  EXPECT_FALSE(flags(str) & 0x04);
  ASSERT_EQ(col_index(sc), 0);
  ASSERT_EQ(col_index(sc), 0);
  EXPECT_EQ(content(sc).size(), 6u);
  EXPECT_EQ(child_bits(db_, str, CRV_RSV), (Bits{1, got[0]}));
  unlocked({sc, str, sel, more, tokcol, dst});
}

TEST_F(LoadCallTest, ColLoadOfSynonymGroupsAndDocuments) {
  const CID sel = build_logical(db_, {1, 2});
  // A synonym group loads its words like any strings, then indexes.
  const CID str = build_domain(db_, DomainData{169, {}, {"a"}, 1});
  Vals k261(261, {"x", "y"});
  const CID syn = empty_col();
  ASSERT_EQ(col_load(syn, sel, str, k261), 0);
  ASSERT_EQ(dom_index(str), 0);
  ASSERT_EQ(col_index(syn), 0);
  ASSERT_EQ(col_index(syn), 0);  // the pieces merged, the lists whole
  const Content got = content(syn);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].second, got[1].second);
  EXPECT_EQ(child_bits(db_, str, CRV_RSV).size(), 3u);
  unlocked({syn, sel, str});
  // A TEXT domain without its dictionary cannot index documents: nothing is
  // stored and an EMPTY dst keeps its prototype's type with no tuples.
  const CID text = domain(DT_TEXT);
  Vals docs(257, {"d1", "d2"});
  const CID dst = empty_col(1);
  EXPECT_EQ(col_load(dst, sel, text, docs), COL_UNSUPPORTED);
  EXPECT_EQ(type_of(dst), CT_META_F);
  EXPECT_EQ(content(dst), Content{});
  unlocked({dst, sel, text});
}

TEST_F(LoadCallTest, DomLoadChecksAndDestinations) {
  const CID str = build_domain(db_, DomainData{169, {}, {"a"}, 1});
  const CID num = domain(DT_NUMSTR);
  const CID lob = domain(DT_LOB), text = domain(DT_TEXT);
  const CID meta = build_column(db_, column_data({{1, 4}}));
  const CID base = build_column(db_, column_data({{1, 4}}));
  const CID dl = delta_of(base, column_data({{2, 5}}));
  Vals one(257, {"z"}), none(257, std::initializer_list<const char*>{}), tk(264, std::vector<uint64_t>{1}),
      nullv(257, {nullptr}), k261(261, {"z"}), k259(259, {"z"});
  const struct {
    const char* what;
    CID dst, dom;
    VALS* vals;
    int rc;
  } cases[] = {
      {"null vals", 0, str, nullptr, COL_NULLARG},
      {"argc 0", 0, str, none, COL_FEWVALS},
      {"tokens", 0, str, tk, COL_BADVALS},
      {"a null value", 0, str, nullv, COL_NULLARG},
      {"dst a delta", dl, str, one, COL_ISDELTA},
      {"dst with deltas", base, str, one, COL_HASDELTAS},
      {"dom a column", 0, meta, one, COL_NOTDOMAIN},
      {"LOB without dst", 0, lob, one, COL_NOOBJ},
      {"TEXT without dst", 0, text, one, COL_NOOBJ},
      {"kind 261 into NUMSTR", 0, num, k261, -430},
      {"kind 259 into a string domain", 0, str, k259, -434},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dom_load(c.dst, c.dom, c.vals), c.rc) << c.what;
    unlocked({c.dst, c.dom});
  }
  EXPECT_EQ(content(base), (Content{{1, 4}}));
  EXPECT_EQ(child_bits(db_, str, CRV_RSV), Bits{1});
  // A function column of 10 tuples takes 3 values as tuples 11-13; a META
  // column is emptied first; without dst only the domain changes.
  ColumnData ten;
  ten.type = CT_META_F;
  for (TID t = 1; t <= 10; t++) ten.tuples.push_back({t, 1});
  const CID func = build_column(db_, ten);
  Vals three(257, {"b", "a", "c"});
  ASSERT_EQ(dom_load(func, str, three), 0);
  const Content f = content(func);
  ASSERT_EQ(f.size(), 13u);
  EXPECT_EQ(f[10].first, 11u);
  EXPECT_EQ(f[12].first, 13u);
  EXPECT_EQ(f[11].second, 1u);  // "a"
  ASSERT_EQ(dom_load(meta, str, three), 0);
  EXPECT_EQ(type_of(meta), CT_META_F);
  EXPECT_EQ(content(meta), (Content{{1, f[10].second}, {2, 1}, {3, f[12].second}}));
  ASSERT_EQ(dom_load(0, str, one), 0);
  ASSERT_EQ(dom_index(str), 0);
  EXPECT_EQ(child_bits(db_, str, CRV_RSV).size(), 4u);
  unlocked({func, meta, str});
  // A failing kernel (documents into a TEXT domain without its dictionary):
  // a META dst keeps its tuples, a function column its length.
  const CID keep = build_column(db_, column_data({{3, 7}}));
  Vals docs(257, {"p", "q"});
  EXPECT_EQ(dom_load(keep, text, docs), COL_UNSUPPORTED);
  EXPECT_EQ(type_of(keep), CT_META);
  EXPECT_EQ(content(keep), (Content{{3, 7}}));
  EXPECT_EQ(dom_load(func, text, docs), COL_UNSUPPORTED);
  EXPECT_EQ(content(func).size(), 13u);
  unlocked({keep, func, str, text});
}

TEST_F(LoadCallTest, UnloadAndIndexSteps) {
  const CID logical = build_logical(db_, {1});
  const CID grp = build_column(db_, column_data({{1, 1}}, {}, CT_META_G));
  const CID meta = build_column(db_, column_data({{1, 4}}));
  const CID nat = domain(DT_NATURAL);
  const CID mask = build_logical(db_, {1, 2});
  const struct {
    const char* what;
    CID col, mask;
    int rc;
  } unloads[] = {{"col is mask", mask, mask, COL_SELISARG}, {"col a domain", nat, mask, COL_SRCNOTCOL},
                 {"col LOGICAL", logical, mask, COL_BADSRCTYPE}, {"a group column", grp, mask, COL_UNSUPPORTED},
                 {"mask a META column", logical, meta, COL_BADSEL}, {"not in load form", meta, mask, 0}};
  for (const auto& c : unloads) {
    EXPECT_EQ(col_unload(c.col, c.mask), c.rc) << c.what;
    unlocked({c.col, c.mask});
  }
  EXPECT_EQ(content(meta), (Content{{1, 4}}));
  const struct {
    CID col;
    int rc;
  } indexes[] = {{nat, COL_NOTCOLUMN}, {logical, COL_NOLOAD}, {grp, COL_UNSUPPORTED}, {col_create(1), 0}};
  for (const auto& c : indexes) EXPECT_EQ(col_index(c.col), c.rc) << c.col;
  EXPECT_EQ(dom_index(meta), COL_NOTDOMAIN);
  EXPECT_EQ(dom_index(nat), 0);
  // A function column not in load form becomes a META column.
  const CID func = build_column(db_, column_data({{1, 3}, {2, 3}, {5, 1}}, {4}, CT_META_F));
  ASSERT_EQ(col_index(func), 0);
  EXPECT_EQ(type_of(func), CT_META);
  EXPECT_EQ(content(func), (Content{{1, 3}, {2, 3}, {4, 0}, {5, 1}}));
  // Undoing loads: an EMPTY mask empties a column in load form; a mask
  // keeps its tuples (old and newly loaded) with whole lists.
  ColumnData ten;
  for (TID t = 1; t <= 10; t++) ten.tuples.push_back({t, t % 3 + 1});
  Vals five(265, std::vector<uint64_t>{2, 0, 7, 2, 9});
  const CID sel = build_logical(db_, {11, 12, 13, 14, 15});
  for (uint32_t type : {CT_META, CT_META_F}) {
    ten.type = type;
    const CID a = build_column(db_, ten), b = build_column(db_, ten);
    ASSERT_EQ(col_load(a, sel, 0, five), 0);
    ASSERT_EQ(col_unload(a, col_create(1)), 0);
    EXPECT_EQ(type_of(a), CT_EMPTY);
    ASSERT_EQ(col_load(b, sel, 0, five), 0);
    const CID keep = build_logical(db_, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    ASSERT_EQ(col_unload(b, keep), 0);
    EXPECT_FALSE(flags(b) & 0x04);
    ASSERT_EQ(col_index(b), 0);
    Content want;
    for (TID t = 2; t <= 10; t++) want.push_back({t, t % 3 + 1});
    want.push_back({11, 2});
    want.push_back({12, 0});
    want.push_back({13, 7});
    EXPECT_EQ(content(b), want) << type;
    unlocked({a, b, keep, sel});
  }
}

// Between the two index steps after a load the loaded tuples have no lists
// yet: the readers of lists refuse the column as not yet indexed, leaving
// their destinations as they were (a reader through EUV alone reads it),
// and read it whole after the second step.
TEST_F(LoadCallTest, ListReadersRefuseAColumnBetweenItsIndexSteps) {
  ColumnData ten;
  for (TID t = 1; t <= 10; t++) ten.tuples.push_back({t, t % 3 + 1});
  Vals six(265, std::vector<uint64_t>{2, 0, 7, 2, 9, 7});
  const CID first = build_logical(db_, {1, 2, 3, 4, 5, 6}), more = build_logical(db_, {11, 12, 13, 14, 15, 16});
  const CID fresh = col_create(1), full = build_column(db_, ten);
  const CID vals = build_logical(db_, {7}), grps = build_logical(db_, {132});
  const struct {
    const char* what;
    CID col, sel;
    std::vector<BITS> selected, entities;
    int pairs;  // of the self-join on equal entities
  } cases[] = {{"a first load", fresh, first, {3, 6}, {2, 7, 9}, 9},
               {"a load onto tuples with lists", full, more, {13, 16}, {1, 2, 3, 7, 9}, 9 + 36 + 9 + 4 + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(col_load(c.col, c.sel, 0, six), 0);
    ASSERT_EQ(col_index(c.col), 0);
    ASSERT_EQ(flags(c.col) & 0x0C, 0x08u);
    const CID picked = build_logical(db_, {1}), ents = build_logical(db_, {1}), G = col_create(1), R = col_create(1);
    ASSERT_EQ(col_promote(G, 21), 0);
    EXPECT_EQ(col_select(picked, c.col, 0, vals, 65), COL_SRCLOADFORM);
    EXPECT_EQ(col_select(picked, c.col, 0, vals, 66), COL_SRCLOADFORM);
    EXPECT_EQ(col_entities(ents, c.col, 0), COL_SRCLOADFORM);
    EXPECT_EQ(col_assign(G, grps, c.col, 0), COL_SRCLOADFORM);
    EXPECT_EQ(col_map(R, c.col, 0, 0, 100), COL_SRCLOADFORM);
    EXPECT_EQ(child_bits(db_, picked, CRV_RSV), (std::vector<BITS>{1}));
    EXPECT_EQ(child_bits(db_, ents, CRV_RSV), (std::vector<BITS>{1}));
    EXPECT_EQ(type_of(G), CT_EMPTY);
    EXPECT_EQ(type_of(R), CT_EMPTY);
    EXPECT_EQ(col_ent1(c.col, c.selected.front()), 7u);  // through EUV, which is current
    const CID J = col_create(1);
    EXPECT_EQ(col_join(J, c.col, c.col, 0, 0, 0, 1281, 149), COL_SRCLOADFORM);
    EXPECT_EQ(type_of(J), CT_EMPTY);
    const CID other = build_column(db_, ten), O = build_logical(db_, {1});
    EXPECT_EQ(col_compare(O, c.col, other, 0, 0, 1281), COL_SRCLOADFORM);
    EXPECT_EQ(col_compare(O, other, c.col, 0, 0, 1281), COL_SRCLOADFORM);
    EXPECT_EQ(col_order(O, c.col, 0, 0, 113), COL_SRCLOADFORM);
    EXPECT_EQ(col_sel1(c.col, 9), col_status_id(COL_SRCLOADFORM));
    EXPECT_EQ(child_bits(db_, O, CRV_RSV), (std::vector<BITS>{1}));
    unlocked({c.col, picked, ents, vals, G, R, J, other, O});
    ASSERT_EQ(col_index(c.col), 0);
    EXPECT_EQ(flags(c.col) & 0x0C, 0u);
    ASSERT_EQ(col_select(picked, c.col, 0, vals, 65), 0);
    EXPECT_EQ(child_bits(db_, picked, CRV_RSV), c.selected);
    ASSERT_EQ(col_entities(ents, c.col, 0), 0);
    EXPECT_EQ(child_bits(db_, ents, CRV_RSV), c.entities);
    EXPECT_EQ(col_assign(G, grps, c.col, 0), 0);
    EXPECT_EQ(col_map(R, c.col, 0, 0, 100), 0);
    ASSERT_EQ(col_join(J, c.col, c.col, 0, 0, 0, 1281, 149), 0);
    EXPECT_EQ(col_sel1(c.col, 9), 15u - (c.col == fresh ? 10 : 0));
    EXPECT_EQ(col_order(O, c.col, 0, 0, 113), 0);
    EXPECT_EQ(col_compare(O, c.col, other, 0, 0, 1281), 0);
    std::vector<EID> pairs(128);
    EXPECT_EQ(col_dump(J, 0, pairs.data(), 128), c.pairs);
  }
}

TEST_F(LoadCallTest, DumpsOfColumnsAndDecimalDomains) {
  const CID logical = build_logical(db_, {2, 5, 9});
  const CID meta = build_column(db_, column_data({{1, 7}, {3, 8}, {4, 7}}, {2}));
  const CID sel = build_logical(db_, {2, 3, 4});
  const CID grp = build_column(db_, column_data({{1, 1}}, {}, CT_META_G));
  const CID str = build_domain(db_, DomainData{169, {}, {"a"}, 1});
  EID buf[8] = {};
  EXPECT_EQ(col_dump(logical, 0, buf, 2), 2);
  EXPECT_EQ(buf[0], 2u);
  EXPECT_EQ(buf[1], 5u);
  EXPECT_EQ(buf[2], 0u);
  const struct {
    const char* what;
    CID coldom, sel;
    EID* buf;
    uint32_t N;
    int rc;
  } refused[] = {{"N 0", logical, 0, buf, 0, COL_ZEROROWS}, {"null buf", logical, 0, nullptr, 2, COL_NULLARG},
                 {"sel META", logical, meta, buf, 2, COL_BADSEL}, {"a group column", grp, 0, buf, 2, COL_UNSUPPORTED},
                 {"a string domain", str, 0, buf, 2, COL_LITTYPE}, {"object 0", 0, 0, buf, 2, COL_IDZERO}};
  for (const auto& c : refused) {
    EXPECT_EQ(col_dump(c.coldom, c.sel, c.buf, c.N), c.rc) << c.what;
    unlocked({c.coldom, c.sel});
  }
  EXPECT_EQ(col_dump(col_create(1), 0, buf, 8), 0);
  EXPECT_EQ(col_dump(logical, col_create(1), buf, 8), 0);
  EXPECT_EQ(col_dump(logical, sel, buf, 8), 1);
  EXPECT_EQ(buf[0], 2u);
  // A set of many unit kinds (single tuples, short and long gaps, long
  // runs, far positions) read back whole and cut at N.
  std::mt19937_64 g(5);
  std::set<TID> many;
  for (int i = 0; i < 20000; i++) many.insert(1 + g() % (i % 7 == 0 ? 100000000 : 2000000));
  for (TID t = 5000000; t < 5003000; t++) many.insert(t);
  const std::vector<TID> mv(many.begin(), many.end());
  const CID big = build_logical(db_, mv);
  std::vector<EID> all(mv.size() + 1, 0);
  ASSERT_EQ(col_dump(big, 0, all.data(), static_cast<uint32_t>(all.size())), static_cast<int>(mv.size()));
  EXPECT_EQ(std::vector<EID>(all.begin(), all.end() - 1), mv);
  std::fill(all.begin(), all.end(), 0);
  ASSERT_EQ(col_dump(big, 0, all.data(), 12345), 12345);
  EXPECT_EQ(std::vector<EID>(all.begin(), all.begin() + 12345), std::vector<EID>(mv.begin(), mv.begin() + 12345));
  EXPECT_EQ(all[12345], 0u);
  // Entities in tuple order over the selection, 0 for a null.
  EXPECT_EQ(col_dump(meta, sel, buf, 8), 3);
  EXPECT_EQ(Ents(buf, buf + 3), (Ents{0, 8, 7}));
  EXPECT_EQ(col_dump(meta, 0, buf, 3), 3);
  EXPECT_EQ(Ents(buf, buf + 3), (Ents{7, 0, 8}));
  // A decimal domain's values in value order, each in 28 bytes: -1, 0.5,
  // 12.34, 100 (the engine decimal's bytes).
  const CID num = domain(DT_NUMSTR);
  const CID ents = col_create(1);
  Vals texts(257, {"100", "12.34", "-1", "0.5"});
  ASSERT_EQ(dom_load(ents, num, texts), 0);
  EXPECT_EQ(col_dump(num, 0, buf, 4), COL_SRCLOADFORM);
  ASSERT_EQ(dom_index(num), 0);
  uint8_t fields[4 * 28];
  std::memset(fields, 0xEE, sizeof fields);
  ASSERT_EQ(col_dump(num, 0, reinterpret_cast<EID*>(fields), 4), 4);
  uint8_t want[4 * 28] = {};
  const std::vector<std::vector<uint8_t>> cnums = {{0x3F, 0x71}, {0xC0, 0x40}, {0xC1, 0x1A, 0x30}, {0xC2, 0x0F}};
  for (size_t i = 0; i < cnums.size(); i++) std::memcpy(want + 28 * i, cnums[i].data(), cnums[i].size());
  EXPECT_EQ(std::memcmp(fields, want, sizeof want), 0);
  // Only the entities of a selection, at most N of them.
  const Content e = content(ents);  // by input order
  ASSERT_EQ(e.size(), 4u);
  const CID esel = build_logical(db_, {e[0].second, e[1].second, e[2].second});  // 100, 12.34, -1
  std::memset(fields, 0xEE, sizeof fields);
  ASSERT_EQ(col_dump(num, esel, reinterpret_cast<EID*>(fields), 2), 2);
  EXPECT_EQ(std::memcmp(fields, want, 28), 0);
  EXPECT_EQ(std::memcmp(fields + 28, want + 56, 28), 0);
  EXPECT_EQ(fields[56], 0xEE);
  unlocked({logical, meta, sel, num, esel});
}

using LoadCallDeathTest = LoadCallTest;

// An entity of the selection without a rank in the decimal domain.
TEST_F(LoadCallDeathTest, DecimalDumpOfAnEntityOutsideTheDomainIsFatal) {
  const CID num = domain(DT_NUMSTR);
  Vals texts(257, {"1", "2"});
  ASSERT_EQ(dom_load(0, num, texts), 0);
  ASSERT_EQ(dom_index(num), 0);
  const CID sel = build_logical(db_, {1, 9});
  uint8_t fields[2 * 28];
  EXPECT_DEATH(col_dump(num, sel, reinterpret_cast<EID*>(fields), 2), "col_dump\\(\\): bad EIDs: 1");
}

TEST_F(LoadCallTest, LockColumnWords) {
  const CID lc = col_create(1);
  const CID temp = col_create(3);
  const CID logical = build_logical(db_, {1});
  const CID meta = build_column(db_, column_data({{1, 4}}));
  const struct {
    const char* what;
    CID lockcol;
    EID obj;
    uint32_t mode;
    int rc;
  } refused[] = {{"object 0", lc, 0, 305, COL_ENTREQUIRED},    {"object too big", lc, COL_MAXID + 1, 305, COL_BADENTITY},
                 {"mode 304", lc, 5, 304, COL_BADCODE},        {"scope 3", temp, 5, 305, -422},
                 {"LOGICAL", logical, 5, 305, COL_BADSRCTYPE}, {"META", meta, 5, 305, COL_UNSUPPORTED}};
  for (const auto& c : refused) EXPECT_EQ(col_lockcol(c.lockcol, c.obj, c.mode), c.rc) << c.what;
  EXPECT_EQ(type_of(lc), CT_EMPTY);
  // The words live at the objects' ordinals; release twice answers -449.
  ASSERT_EQ(col_lockcol(lc, 9, 306), 0);
  EXPECT_EQ(type_of(lc), CT_META_F);
  ASSERT_EQ(col_lockcol(lc, 4, 305), 0);
  ASSERT_EQ(col_lockcol(lc, 4, 309), 0);
  EXPECT_EQ(child_bits(db_, lc, CRV_RSV), (Bits{4, 9}));
  EXPECT_EQ(child_map(db_, lc, CRV_EUV), (Ents{2, 0x80 + db_}));
  EXPECT_EQ(col_lockcol(lc, 9, 307), 0);
  EXPECT_EQ(child_map(db_, lc, CRV_EUV), (Ents{2, 1}));
  EXPECT_EQ(col_lockcol(lc, 9, 307), COL_NOTLOCKED);
  EXPECT_EQ(col_lockcol(lc, 9, 308), 0);
  EXPECT_EQ(col_lockcol(lc, 9, 308), COL_NOTLOCKED);
  EXPECT_EQ(col_lockcol(lc, 4, 310), COL_LOCKBUSY);
  unlocked({lc});
  // Across sessions: a try-write on another's read lock is busy; a waiting
  // write behind another's read lock is granted by that session's release
  // through the lock column, and ended by an interrupt.
  std::atomic<int> stage{0};
  std::atomic<uint32_t> waiter{0};
  std::atomic<bool> released{false};
  int granted = 1, stopped = 1;
  in_sessions(2, [&](uint32_t db, int index) {
    if (index == 0) {
      ASSERT_EQ(col_lockcol(lc, 20, 305), 0);
      stage = 1;
      while (stage.load() < 2) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      released = true;
      EXPECT_EQ(col_lockcol(lc, 20, 308), 0);
      while (stage.load() < 3) std::this_thread::yield();
      ASSERT_EQ(col_lockcol(lc, 21, 305), 0);
      stage = 4;
      while (stage.load() < 5) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(col_interrupt(waiter.load()), 0);
      while (stage.load() < 6) std::this_thread::yield();
      EXPECT_EQ(col_lockcol(lc, 21, 308), 0);
      return;
    }
    waiter = db;
    while (stage.load() < 1) std::this_thread::yield();
    EXPECT_EQ(col_lockcol(lc, 20, 310), COL_LOCKBUSY);
    stage = 2;
    granted = col_lockcol(lc, 20, 306);
    EXPECT_TRUE(released.load());
    EXPECT_EQ(col_lockcol(lc, 20, 308), 0);
    stage = 3;
    while (stage.load() < 4) std::this_thread::yield();
    stage = 5;
    stopped = col_lockcol(lc, 21, 306);
    EXPECT_EQ(col_lock_word(db, lc), 0u);
    stage = 6;
  });
  EXPECT_EQ(granted, 0);
  EXPECT_EQ(stopped, COL_DEADLINE);
  EXPECT_EQ(child_bits(db_, lc, CRV_RSV), (Bits{4, 9, 20, 21}));
  EXPECT_EQ(child_map(db_, lc, CRV_EUV), (Ents{2, 0, 0, 0}));
  unlocked({lc});
}

TEST_F(LoadCallTest, MarksCheckpointsAndTraces) {
  const CID meta = build_column(db_, column_data({{1, 4}}));
  const CID logical = build_logical(db_, {1});
  const CID str = build_domain(db_, DomainData{169, {}, {"a"}, 1});
  EXPECT_EQ(col_refs_qbd(meta), 0);
  EXPECT_TRUE(flags(meta) & 0x02);
  EXPECT_EQ(col_refs_qbd(logical), COL_BADSRCTYPE);
  EXPECT_EQ(col_refs_qbd(str), COL_SRCNOTCOL);
  col_set_flagbit(db_, str, 0x20);
  EXPECT_EQ(col_dom_markclean(str), 0);
  EXPECT_FALSE(flags(str) & 0x20);
  EXPECT_EQ(col_dom_markclean(meta), COL_NOTDOM);
  EXPECT_EQ(col_checkpoint_iocount(), static_cast<int64_t>(checkpt_iocount()));
  EXPECT_GT(col_checkpoint_iocount(), 0);
  const uint64_t before = stats().fnstats[35], all = stats().fnstats[0];
  std::vector<std::string> lines = traced_lines('Y', [&] { EXPECT_EQ(col_checkpoint(), 0); });
  EXPECT_EQ(lines, (std::vector<std::string>{"3 col_checkpoint(): enter\n", "4 col_checkpoint(): return 0\n"}));
  EXPECT_EQ(stats().fnstats[35], before + 1);
  EXPECT_EQ(stats().fnstats[0], all + 1);
  // The other entries trace and do not count.
  const CID sel = build_logical(db_, {1, 2});
  const CID dst = col_create(1);
  Vals two(257, {"1", "2"});
  EID buf[2];
  lines = traced_lines('Y', [&] {
    EXPECT_EQ(col_load(dst, sel, 0, two), 0);
    EXPECT_EQ(col_unload(dst, sel), 0);
    EXPECT_EQ(col_index(dst), 0);
    EXPECT_EQ(dom_load(0, str, two), 0);
    EXPECT_EQ(dom_index(str), 0);
    EXPECT_EQ(col_dump(dst, 0, buf, 2), 2);
  });
  char vp[32];
  std::snprintf(vp, sizeof vp, "%p", static_cast<void*>(two.get()));
  char bp[32];
  std::snprintf(bp, sizeof bp, "%p", static_cast<void*>(buf));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "3 col_load(" + s(dst) + " " + s(sel) + " 0 " + vp + "): enter\n", "4 col_load(): return 0\n",
                       "3 col_unload(" + s(dst) + " " + s(sel) + "): enter\n", "4 col_unload(): return 0\n",
                       "3 col_index(" + s(dst) + "): enter\n", "4 col_index(): return 0\n",
                       "3 dom_load(0 " + s(str) + " " + vp + "): enter\n", "4 dom_load(): return 0\n",
                       "3 dom_index(" + s(str) + "): enter\n", "4 dom_index(): return 0\n",
                       "3 col_dump(" + s(dst) + " 0 " + bp + " 2): enter\n", "4 col_dump(): return 2\n"}));
  EXPECT_EQ(stats().fnstats[35], before + 1);
}

TEST_F(LoadCallTest, CheckpointedLoadSurvivesACrash) {
  const CID sel = build_logical(db_, {1, 2, 3});
  const CID kept = col_create(1), lost = col_create(1);
  Vals v(265, std::vector<uint64_t>{4, 5, 6});
  ASSERT_EQ(col_load(kept, sel, 0, v), 0);
  ASSERT_EQ(col_index(kept), 0);
  ASSERT_EQ(col_index(kept), 0);
  ASSERT_EQ(col_checkpoint(), 0);
  ASSERT_EQ(col_load(lost, sel, 0, v), 0);
  ASSERT_EQ(col_detach(), 0);
  ASSERT_EQ(col_crash(), 0);
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  const int n = col_attach();
  ASSERT_GE(n, 0);
  db_ = static_cast<uint32_t>(n);
  EXPECT_EQ(content(kept), (Content{{1, 4}, {2, 5}, {3, 6}}));
  EXPECT_EQ(type_of(lost), CT_EMPTY);
}

// Crash rounds of loads: a child loads a new column, finishes it and takes
// a checkpoint through col_checkpoint, over and over, until it is killed (at
// a record write of a checkpoint, or at a random moment). Each column is
// named in a file before its load and marked after its checkpoint returned;
// after rollback a marked column holds its whole load, an unmarked one its
// whole load or nothing.
namespace crashload {

constexpr TID kRows = 200;
std::string pend(const std::string& dir, int i) { return dir + "/load.pend." + std::to_string(i); }
std::string done(const std::string& dir, int i) { return dir + "/load.done." + std::to_string(i); }
EID ent(int i, TID k) { return (static_cast<EID>(i) * 7 + k) % 50; }

void note(const std::string& path, CID id) {
  std::ofstream o(path);
  o << id << '\n';
  o.flush();
  if (!o) _exit(3);
}

int mount(const char* db) { return col_mount(db); }
void dismount() { col_dismount(); }
void crash() { col_crash(); }

void work(const std::string& dir, const std::string& db, uint64_t) {
  if (col_mount(db.c_str()) < 0) _exit(4);
  const int n = col_attach();
  if (n < 0) _exit(4);
  std::vector<TID> rows;
  for (TID t = 1; t <= kRows; t++) rows.push_back(t);
  const CID sel = build_logical(static_cast<uint32_t>(n), rows);
  if (col_checkpoint() != 0) _exit(5);
  std::vector<uint64_t> nums(kRows);
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 30 || std::chrono::steady_clock::now() - started < std::chrono::milliseconds(300); i++) {
    const CID id = col_create(1);
    note(pend(dir, i), id);
    for (TID k = 0; k < kRows; k++) nums[k] = ent(i, k);
    Vals v(265, nums);
    if (col_load(id, sel, 0, v) != 0 || col_index(id) != 0 || col_index(id) != 0) _exit(6);
    if (col_checkpoint() != 0) _exit(7);
    note(done(dir, i), id);
  }
}

void check(const std::string& dir, uint32_t, const char* when) {
  const int n = col_attach();
  ASSERT_GE(n, 0) << when;
  const uint32_t db = static_cast<uint32_t>(n);
  for (int i = 0;; i++) {
    std::ifstream p(pend(dir, i));
    CID id = 0;
    if (!(p >> id)) break;
    const bool marked = static_cast<bool>(std::ifstream(done(dir, i)));
    const bool there = id <= cdata.col_maxcid.load() && attr_ctype(col_get_attrval(db, id)) != 0 &&
                       attr_ctype(col_get_attrval(db, id)) != CT_EMPTY;
    if (!there) {
      EXPECT_FALSE(marked) << when << ": load " << i << " lost";
      continue;
    }
    ColModel want;
    for (TID k = 0; k < kRows; k++) {
      if (ent(i, k) == 0)
        want.nulls.insert(k + 1);
      else
        want.vals[k + 1] = ent(i, k);
    }
    const ColModel got = read_column(db, id);
    EXPECT_EQ(got.vals, want.vals) << when << ": load " << i;
    EXPECT_EQ(got.nulls, want.nulls) << when << ": load " << i;
  }
  EXPECT_EQ(col_detach(), 0);
}

void forget(const std::string& dir, uint32_t) {
  for (int i = 0; unlink(pend(dir, i).c_str()) == 0; i++) unlink(done(dir, i).c_str());
}

const CrashUpperLoad load{mount, dismount, crash, work, check, forget};

}  // namespace crashload

class LoadCrashTest : public ColTest {};

TEST_F(LoadCrashTest, CheckpointedLoadsSurviveAKill) {
  EXPECT_GT(mm_crash_rounds(dir_.path(), 11, 4, CrashKill::at_write, CrashLoad::upper, &crashload::load), 0);
  EXPECT_GT(mm_crash_rounds(dir_.path(), 4001, 3, CrashKill::sigkill, CrashLoad::upper, &crashload::load), 0);
}

}  // namespace
}  // namespace cloadcall_test
