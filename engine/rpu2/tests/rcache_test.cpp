// The object caches: their geometry, a model of what they hold under random
// updates, and the rules of which lookups may use them.
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "engine/rpu2/tests/rel_fixture.h"

namespace rcache_test {
namespace {

class RelCache : public RelTest {
 protected:
  static int nodes(const RPU_ENV* e, RID rel) {
    int n = 0;
    switch (rel) {
      case REL_REL: for (const auto& x : e->rel_rels) n += x.rel != RPU_UNSET; break;
      case ATT_REL: for (const auto& x : e->rel_atts) n += x.att != RPU_UNSET; break;
      case DOM_REL: for (const auto& x : e->rel_doms) n += x.dom != RPU_UNSET; break;
      case KEY_REL: for (const auto& x : e->rel_keys) n += x.key != RPU_UNSET; break;
      default: break;
    }
    return n;
  }
  // What the cache holds for obj's code (RPU_UNSET: nothing, or no node).
  static EID cached(RPU_ENV* e, EID obj, ARG what) {
    const BINT rel = rel_info_what_rel(what, 1);
    void* n = rel_hashtab_op(e, static_cast<RID>(rel), obj, 0);
    if (n == nullptr) return RPU_UNSET;
    const bool saved = e->user_cache_outdatef;
    e->user_cache_outdatef = 0;
    EID* m = rel_envinfo_xlate_usercache(e, obj, what, 0);
    e->user_cache_outdatef = saved;
    return m ? *m : RPU_UNSET;
  }
  // The answer read from the columns with the caches switched off.
  static EID truth(RPU_ENV* e, EID obj, ARG what) {
    const bool saved = e->user_cache_outdatef;
    e->user_cache_outdatef = 1;
    const EID v = rel_lookup_info(0, obj, what);
    e->user_cache_outdatef = saved;
    return v;
  }
};

TEST_F(RelCache, Geometry) {
  RPU_ENV* e = start_in_first_gen();
  // A new environment: every chain empty, the free list 0, 1, ... 9999.
  EXPECT_EQ(e->rel_rel_hashtab[0], RPU_NREL_NODES);
  EXPECT_EQ(e->rel_rel_hashtab[RPU_NREL_NODES], 0u);
  EXPECT_EQ(e->rel_rels[5].pnext, 6u);
  EXPECT_EQ(e->rel_rels[RPU_NREL_NODES - 1].pnext, RPU_FREE_END);
  for (EID r = 0; r < RPU_NREL_NODES; r++) ASSERT_NE(rel_envinfo_xlate_usercache(e, 1000 + r, 273, 1), nullptr);
  EXPECT_EQ(nodes(e, REL_REL), 389);
  EXPECT_EQ(rel_hashtab_op(e, REL_REL, 5000, 1), nullptr);  // full
  ASSERT_NE(rel_envinfo_xlate_usercache(e, 5000, 273, 1), nullptr);
  EXPECT_EQ(nodes(e, REL_REL), 1);
  EXPECT_NE(rel_hashtab_op(e, REL_REL, 5000, 0), nullptr);
  EXPECT_EQ(rel_hashtab_op(e, REL_REL, 1000, 0), nullptr);

  // One chain: 2000 and 2769 hash alike; the deleted node is the next taken.
  auto* a = static_cast<REL_ATT_NODE*>(rel_hashtab_op(e, ATT_REL, 2000, 1));
  auto* b = static_cast<REL_ATT_NODE*>(rel_hashtab_op(e, ATT_REL, 2769, 1));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->pnext, static_cast<UINT>(b - e->rel_atts));
  EXPECT_EQ(b->pnext, RPU_FREE_END);
  EXPECT_EQ(rel_hashtab_op(e, ATT_REL, 2000, 3), a);
  EXPECT_EQ(a->att, RPU_UNSET);
  EXPECT_EQ(rel_hashtab_op(e, ATT_REL, 2769, 0), b);
  EXPECT_EQ(e->rel_att_hashtab[2000 % RPU_NATT_NODES], static_cast<UINT>(b - e->rel_atts));
  EXPECT_EQ(rel_hashtab_op(e, ATT_REL, 9, 1), a);
  EXPECT_EQ(a->col, RPU_UNSET);
  // No other relation has a cache.
  EXPECT_EQ(rel_hashtab_op(e, CON_REL, 3, 1), nullptr);

  // A node pointing to itself.
  auto* c = static_cast<REL_DOM_NODE*>(rel_hashtab_op(e, DOM_REL, 10, 1));
  c->pnext = static_cast<UINT>(c - e->rel_doms);
  EXPECT_FATAL(rel_hashtab_op(e, DOM_REL, 10 + RPU_NDOM_NODES, 0), "Error in cache");
  // Also where the lookup of a cached code meets it.
  auto* d = static_cast<REL_ATT_NODE*>(rel_hashtab_op(e, ATT_REL, 3000, 1));
  d->pnext = static_cast<UINT>(d - e->rel_atts);
  EXPECT_FATAL(rel_info_i(0, 3000 + RPU_NATT_NODES, 306), "Error in cache");
}

// Random updates, deletions, resets and switches against a map of what the
// caches must hold; every cached value equals what the columns hold.
TEST_F(RelCache, ModelOfTheCaches) {
  RPU_ENV* e = start_in_first_gen();
  struct Code {
    ARG what;
    AID att;
    std::vector<EID> objs;
  };
  std::vector<Code> codes = {
      {273, REL_REL_OTYPES, {200, 201, 202}}, {276, REL_REL_MASKS, {200, 201, 202}},
      {287, REL_REL_VERS, {200, 202}},       {305, ATT_REL_OTYPES, {2000, 2769, 2001}},
      {306, ATT_REL_COLS, {2000, 2769}},     {308, ATT_REL_DOMS, {2000, 2001}},
      {309, ATT_REL_RELS, {2000, 2769, 2001}}, {257, DOM_REL_OTYPES, {20, 213}},
      {258, DOM_REL_COLS, {20, 213}},        {342, KEY_REL_RELS, {30, 137}},
      {343, KEY_REL_FKNDXS, {30, 137}},
  };
  // Only attributes the first generation gives a column.
  std::erase_if(codes, [](const Code& c) { return col_of(c.att) == 0; });
  ASSERT_GE(codes.size(), 9u);
  const EID values[] = {0, 1, 0x20, 0x400, 0x8, 200, 201, 77};
  std::map<std::pair<BINT, EID>, std::map<ARG, EID>> model;
  bool enabled = true;
  std::mt19937 rng(93);
  const auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int step = 0; step < 600; step++) {
    const Code& c = codes[pick(codes.size())];
    const EID obj = c.objs[pick(c.objs.size())];
    const EID val = values[pick(std::size(values))];
    const BINT rel = rel_info_what_rel(c.what, 1);
    const int op = static_cast<int>(pick(8));
    SCOPED_TRACE(testing::Message() << "step " << step << " op " << op << " obj " << obj << " what " << c.what);
    switch (op) {
      case 0:
      case 1:
      case 2:  // a write of the column, mirrored three ways
        rcol_ass1(col_of(c.att), obj, val);
        if (op == 0) rel_env_update1(nullptr, obj, val, c.what);
        if (op == 1) rel_env_update_cache(0, obj, val, c.what);
        if (op == 2) rel_att_ass1_update_cache(c.att, obj, val);
        if (enabled) model[{rel, obj}][c.what] = val;
        break;
      case 3: {  // a lookup with an answer fills the cache
        const EID v = rel_lookup_info(0, obj, c.what);
        EXPECT_EQ(v, truth(e, obj, c.what));
        if (enabled && v != 0) model[{rel, obj}][c.what] = v;
        break;
      }
      case 4:
        rel_env_delete_from_cache(static_cast<RID>(rel), obj);
        model.erase({rel, obj});
        if (rel == REL_REL)
          std::erase_if(model, [obj](const auto& kv) {
            if (kv.first.first != ATT_REL) return false;
            const auto it = kv.second.find(309);
            return it == kv.second.end() || it->second == obj;
          });
        break;
      case 5:
        rel_env_reset_cache_temps();
        std::erase_if(model, [](const auto& kv) {
          if (kv.first.first == KEY_REL) return false;
          const auto it = kv.second.find(kv.first.first == REL_REL ? 273 : kv.first.first == ATT_REL ? 305 : 257);
          return it == kv.second.end() || (it->second & 0x27) == 0;
        });
        break;
      case 6:
        if (pick(4) == 0) {
          EXPECT_EQ(rel_env_unset_cache(), e);
          enabled = false;
        }
        break;
      default:
        if (pick(3) == 0) {
          rel_env_update(RPU_FIRST_GEN, 1);
          model.clear();
          enabled = true;
        }
        break;
    }
    if (!enabled) {
      // Nothing is read from the caches: the columns answer.
      EXPECT_EQ(rel_lookup_info(0, obj, c.what), truth(e, obj, c.what));
      EXPECT_EQ(rel_info_i(0, obj, c.what), truth(e, obj, c.what));
      continue;
    }
    for (const Code& k : codes)
      for (EID o : k.objs) {
        const BINT r = rel_info_what_rel(k.what, 1);
        const auto node = model.find({r, o});
        const bool has = node != model.end();
        ASSERT_EQ(rel_hashtab_op(e, static_cast<RID>(r), o, 0) != nullptr, has) << o << " " << k.what;
        const EID want = has && node->second.contains(k.what) ? node->second.at(k.what) : RPU_UNSET;
        ASSERT_EQ(cached(e, o, k.what), want) << o << " " << k.what;
        if (want != RPU_UNSET) {
          ASSERT_EQ(want, truth(e, o, k.what)) << o << " " << k.what;
          ASSERT_EQ(rel_info_i(0, o, k.what), want) << o << " " << k.what;
        }
      }
    // The columns of system attributes cached on the way agree as well.
    for (const REL_ATT_NODE& n : e->rel_atts)
      if (n.att != RPU_UNSET && n.att <= RPU_NSYSATTS && n.col != RPU_UNSET) {
        ASSERT_EQ(n.col, truth(e, n.att, 306));
      }
  }
}

TEST_F(RelCache, WhichLookupsUseTheCache) {
  RPU_ENV* e = start_in_first_gen();
  const CID otypes = col_of(REL_REL_OTYPES);
  rcol_ass1(otypes, 200, 5);
  EXPECT_EQ(rel_lookup_info(0, 200, 273), 5u);
  EXPECT_EQ(cached(e, 200, 273), 5u);

  // Another generation: its own columns, the cache untouched.
  const CID seed = rcol_get_temp(19), other = rcol_get_temp(19);
  rcol_ass1(seed, REL_REL_OTYPES, other);
  rcol_ass1(other, 200, 77);
  rcol_ass1(other, 201, 78);
  rcol_ass1(GEN_REL_SEEDCOLS, 2, seed);
  EXPECT_EQ(rel_lookup_info(2, 200, 273), 77u);
  EXPECT_EQ(rel_lookup_info(2, 201, 273), 78u);
  EXPECT_EQ(rel_env_lookup1(e, 2, 200, 273), RPU_UNSET);
  EXPECT_EQ(cached(e, 200, 273), 5u);
  EXPECT_EQ(rel_hashtab_op(e, REL_REL, 201, 0), nullptr);
  rel_env_update_cache(2, 202, 9, 273);
  EXPECT_EQ(rel_hashtab_op(e, REL_REL, 202, 0), nullptr);
  rcol_ass1(GEN_REL_SEEDCOLS, 2, 0);

  // Outdated caches: neither read nor filled until the next switch.
  rel_env_unset_cache();
  rcol_ass1(otypes, 200, 6);
  EXPECT_EQ(rel_lookup_info(0, 200, 273), 6u);
  EXPECT_EQ(rel_lookup_info(0, 203, 273), 0u);
  EXPECT_EQ(rel_hashtab_op(e, REL_REL, 203, 0), nullptr);
  rel_env_update1(nullptr, 200, 8, 273);
  rel_env_update(RPU_FIRST_GEN, 0);  // already current: nothing changes
  EXPECT_TRUE(e->user_cache_outdatef);
  rel_env_update(RPU_FIRST_GEN, 1);
  EXPECT_FALSE(e->user_cache_outdatef);
  EXPECT_EQ(nodes(e, REL_REL), 0);

  // A collection pass: only an attribute's relation and a domain's column.
  rcol_ass1(col_of(ATT_REL_RELS), 2000, 200);
  rcol_ass1(col_of(ATT_REL_OTYPES), 2000, 0x20);
  rcol_ass1(col_of(DOM_REL_COLS), 20, 300);
  rcol_ass1(col_of(DOM_REL_OTYPES), 20, 0x44);
  e->conn_gcing_mode = 1;
  struct Case {
    EID obj;
    ARG what;
    EID want;
    bool cachedf;
  };
  const Case cases[] = {{200, 273, 6, false}, {2000, 305, 0x20, false}, {2000, 309, 200, true},
                        {20, 257, 0x44, false}, {20, 258, 300, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rel_lookup_info(0, c.obj, c.what), c.want);
    EXPECT_EQ(cached(e, c.obj, c.what), c.cachedf ? c.want : RPU_UNSET);
    rel_env_update1(nullptr, c.obj, 1, c.what);
    EXPECT_EQ(cached(e, c.obj, c.what), c.cachedf ? 1 : RPU_UNSET);
    EXPECT_EQ(rel_env_lookup1(e, 0, c.obj, c.what), c.cachedf ? 1 : RPU_UNSET);
  }
  e->conn_gcing_mode = 0;
  rel_env_update(RPU_FIRST_GEN, 1);

  // Existence: never stored with a value; the node answers the object, the
  // mask answers 1.
  rel_env_update1(nullptr, 210, 999, 286);
  rel_env_update_cache(0, 2001, 999, 317);
  EXPECT_EQ(static_cast<REL_REL_NODE*>(rel_hashtab_op(e, REL_REL, 210, 0))->rel, 210u);
  EXPECT_EQ(static_cast<REL_ATT_NODE*>(rel_hashtab_op(e, ATT_REL, 2001, 0))->att, 2001u);
  EXPECT_EQ(rel_info_i(0, 210, 286), 210u);
  EXPECT_EQ(rel_info_i(0, 211, 286), 0u);
  rcol_ass1(e->rr_mask, 211, 1);
  EXPECT_EQ(rel_info_i(0, 211, 286), 1u);
  EXPECT_EQ(rel_info_i(0, 211, 286), 211u);  // now from the cache
  rcol_ass1(e->rr_mask, 211, 0);
  rel_env_delete_from_cache(REL_REL, 211);
  EXPECT_EQ(rel_info_i(0, 211, 286), 0u);
  // Asking a missing object anything leaves it missing.
  EXPECT_EQ(rel_info_i(0, 212, 273), 0u);
  EXPECT_EQ(rel_info_i(0, 212, 286), 0u);
  EXPECT_EQ(rel_info_i(0, 2002, 305), 0u);
  EXPECT_EQ(rel_info_i(0, 2002, 309), 0u);
  EXPECT_EQ(rel_info_i(0, 2002, 317), 0u);
}

// A parallel worker's copy answers the cached values but keeps its own
// access columns; connections on several threads fill their own caches.
TEST_F(RelCache, CopiedAndPerThread) {
  RPU_ENV* e = start_in_first_gen();
  rcol_ass1(col_of(REL_REL_OTYPES), 200, 0x8);
  // Only lookups with an answer make nodes.
  for (EID r = 0; r < 500; r++) rcol_ass1(col_of(REL_REL_OTYPES), 300 + r, 0x8);
  EXPECT_EQ(rel_lookup_info(0, 200, 273), 0x8u);
  RPU_ENV* copy = nullptr;
  std::vector<std::thread> ts;
  std::mutex m;
  std::vector<int> dbcs;
  for (int i = 0; i < 4; i++)
    ts.emplace_back([&, i] {
      const int n = rel_attach(0);
      ASSERT_GE(n, 0);
      RPU_ENV* mine = rel_get_env();
      if (i == 0) {
        rel_env_copy(e);
        EXPECT_EQ(cached(mine, 200, 273), 0x8u);
        EXPECT_NE(mine->conn_rels_access, e->conn_rels_access);
        copy = mine;
      } else {
        rel_env_update(RPU_FIRST_GEN, 1);
        for (EID r = 0; r < 500; r++) rel_lookup_info(0, 300 + r, 273);
        EXPECT_EQ(nodes(mine, REL_REL), 111);  // full at 389, emptied by the 390th
        EXPECT_EQ(rel_lookup_info(0, 200, 273), 0x8u);
      }
      std::lock_guard g(m);
      dbcs.push_back(n);
    });
  for (auto& t : ts) t.join();
  EXPECT_NE(copy, nullptr);
  EXPECT_EQ(nodes(e, REL_REL), 1);
  for (int n : dbcs) attached_.push_back(n);
}

}  // namespace
}  // namespace rcache_test
