// Constraint sets and single keys over the catalog's test double.
#include <cstring>

#include "server/jastrel/dd/tests/dd_fixture.h"

namespace {

using namespace dd_test;

// Each test fills the catalog itself, through tables() or rows of its own, then looks sets up and
// checks them. cols() copies a column array so it can be compared as a vector, and walk() uses
// inside() to check that a set's pointers stay within the set's own cache object.
class DdCons : public Dd {
 protected:
  // SALES with PARENT (300) and CHILD (301). PARENT: primary key 10 (1),
  // unique key 11 (2, 3), a foreign key 22 on itself (4, 5) to 11. CHILD:
  // 20 (2) and 21 (3) to 10, 23 (2, 3) to 11.
  void tables() {
    catalog();
    addTable("PARENT", 300, 10, "T");
    addTable("CHILD", 301, 10, "T");
    // The arguments are constraint id, table id, type, key columns in order, enforce id and name.
    // The trailing blanks of "SELF  " and "FK_B   " are deliberate: the lookups must give the
    // names back without them.
    addCons(10, 300, "PK", {1}, 910, "PK_PARENT");
    addCons(11, 300, "UK", {2, 3}, 911, "UK_PARENT");
    addCons(22, 300, "FK", {4, 5}, 922, "SELF  ");
    addCons(20, 301, "FK", {2}, 920, "FK_A");
    addCons(21, 301, "FK", {3}, 921, "FK_B   ");
    addCons(23, 301, "FK", {2, 3}, 923, "FK_C");
    // The arguments are foreign key, referenced key, update rule, delete rule and orphan id. Each
    // of C, R, N and D appears once as an update rule and once as a delete rule, and never twice
    // in one row, so a lookup that swapped the two rules would give wrong flags.
    addFk(20, 10, "C", "R", 620);
    addFk(22, 11, "R", "C", 622);
    addFk(21, 10, "N", "D", 621);
    addFk(23, 11, "D", "N", 623);
  }
  static std::vector<int64_t> cols(const int64_t* p, int64_t n) { return std::vector<int64_t>(p, p + n); }
  // Every address in [p, p + size) lies inside the cache object.
  static bool inside(void* obj, const void* p, int64_t size) {
    const char* base = static_cast<char*>(obj);
    const char* q = static_cast<const char*>(p);
    // The end is exclusive, so a range that stops exactly at the last data byte passes. An empty
    // range at the very end passes too, which lets sets without entries be walked.
    return q >= base && q + size <= base + caHeaderOf(obj)->ulDataSize;
  }
  // Every reference of the sets lies inside their objects.
  static void walk(ddChildConstraintsOnTable* c) {
    // apConstraints is an array of pointers, hence 8 bytes for each entry.
    EXPECT_TRUE(inside(c, c->apConstraints, c->NumConstraints * 8));
    for (int64_t i = 0; i < c->NumConstraints; i++) {
      ddChildConstraint* r = c->apConstraints[i];
      // The column numbers follow the struct directly, so the range checked is the struct plus 8
      // bytes for each column. A foreign key on two columns needs sizeof *r + 16 bytes.
      EXPECT_TRUE(inside(c, r, static_cast<int64_t>(sizeof *r) + r->NumColumns * 8)) << i;
    }
  }
  static void walk(ddParentConstraintsOnTable* p) {
    EXPECT_TRUE(inside(p, p->apConstraints, p->NumConstraints * 8));
    for (int64_t i = 0; i < p->NumConstraints; i++) {
      ddParentConstraint* k = p->apConstraints[i];
      EXPECT_TRUE(inside(p, k, static_cast<int64_t>(sizeof *k) + k->NumColumns * 8)) << i;
      EXPECT_TRUE(inside(p, k->aChildren, k->NumChildren * static_cast<int64_t>(sizeof(ddParentsChildInfo)))) << i;
      for (int64_t c = 0; c < k->NumChildren; c++)
        EXPECT_TRUE(inside(p, k->aChildren[c].pColumnNumbers, k->NumColumns * 8)) << i << " " << c;
    }
  }
};

TEST_F(DdCons, ChildAndParentSetsFromTheCatalog) {
  tables();
  // An id is a pair: the object's number, then its location. Location 0 is used for both tables
  // here.
  const int64_t parent[2] = {300, 0}, child[2] = {301, 0};
  ddChildConstraintsOnTable* c = ddLookupChildConstraintsOnTable(&env_, child);
  ASSERT_NE(c, nullptr);
  // Constraint sets belong in the user's own dictionary cache, not in the shared x_DDCache.
  EXPECT_EQ(cacheOf(c), user_.pDictCache);
  EXPECT_EQ(c->TableId[0], 301);
  ASSERT_EQ(c->NumConstraints, 3);
  struct Want {
    int64_t id, orphan;
    const char* name;
    int64_t flags;
    std::vector<int64_t> cols;
  };
  // Flags are 0 here although 20 was stored with "C" and "R": the update and delete rules show up
  // in the parent's set, not in the child's.
  const Want childWant[] = {{20, 620, "FK_A", 0, {2}}, {21, 621, "FK_B", 0, {3}}, {23, 623, "FK_C", 0, {2, 3}}};
  for (int64_t i = 0; i < 3; i++) {
    const ddChildConstraint* r = c->apConstraints[i];
    const Want& w = childWant[i];
    EXPECT_EQ(r->ConstraintId[0], w.id);
    EXPECT_EQ(r->ConstraintId[1], 0);
    EXPECT_EQ(r->OrphanId, w.orphan);
    EXPECT_STREQ(r->acConstName, w.name);
    EXPECT_EQ(r->Flags, w.flags);
    EXPECT_EQ(cols(const_cast<ddChildConstraint*>(r)->aColumnNumbers(), r->NumColumns), w.cols);
  }
  walk(c);

  // The self-reference is in both sets of PARENT, with 0x400 in both.
  ddChildConstraintsOnTable* self = ddLookupChildConstraintsOnTable(&env_, parent);
  // Constraint 22 is the one foreign key that lies on PARENT. The keys 10 and 11 of the same table
  // must not be counted in this set.
  ASSERT_EQ(self->NumConstraints, 1);
  EXPECT_STREQ(self->apConstraints[0]->acConstName, "SELF");
  EXPECT_EQ(self->apConstraints[0]->Flags, ddCONS_SELF_REF);

  ddParentConstraintsOnTable* p = ddLookupParentConstraintsOnTable(&env_, parent);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->NumConstraints, 2);  // ascending key id
  ddParentConstraint* pk = p->apConstraints[0];
  ddParentConstraint* uk = p->apConstraints[1];
  EXPECT_EQ(pk->KeyId[0], 10);
  EXPECT_EQ(cols(pk->aColumnNumbers(), pk->NumColumns), (std::vector<int64_t>{1}));
  EXPECT_EQ(uk->KeyId[0], 11);
  EXPECT_EQ(cols(uk->aColumnNumbers(), uk->NumColumns), (std::vector<int64_t>{2, 3}));
  ASSERT_EQ(pk->NumChildren, 2);
  ASSERT_EQ(uk->NumChildren, 2);
  struct Info {
    ddParentsChildInfo* info;
    int64_t id, table, enforce, flags, orphan;
    std::vector<int64_t> cols;
  };
  // Traced for 20: addFk gave it "C" and "R", so it carries ddCONS_UPD_CASCADE and
  // ddCONS_DEL_RESTRICT; 920 is the enforce id from addCons and 620 the orphan id from addFk. 22
  // also gets ddCONS_SELF_REF, because its child table is PARENT itself.
  const Info infos[] = {
      {&pk->aChildren[0], 20, 301, 920, ddCONS_UPD_CASCADE | ddCONS_DEL_RESTRICT, 620, {2}},
      {&pk->aChildren[1], 21, 301, 921, ddCONS_UPD_SETNULL | ddCONS_DEL_SETDEFAULT, 621, {3}},
      {&uk->aChildren[0], 22, 300, 922, ddCONS_UPD_RESTRICT | ddCONS_DEL_CASCADE | ddCONS_SELF_REF, 622, {4, 5}},
      {&uk->aChildren[1], 23, 301, 923, ddCONS_UPD_SETDEFAULT | ddCONS_DEL_SETNULL, 623, {2, 3}},
  };
  for (const Info& w : infos) {
    EXPECT_EQ(w.info->ChildConstraintId[0], w.id);
    EXPECT_EQ(w.info->ChildTableId[0], w.table);
    EXPECT_EQ(w.info->ChildTableId[1], 0);
    EXPECT_EQ(w.info->ChildEnforceId, w.enforce);
    EXPECT_EQ(w.info->Flags, w.flags) << w.id;
    EXPECT_EQ(w.info->OrphanId, w.orphan);
    // Both ids are expected to be -1 for every rule, the cascading and value-setting ones
    // included.
    EXPECT_EQ(w.info->OnDelId, -1);
    EXPECT_EQ(w.info->OnUpdId, -1);
    EXPECT_EQ(cols(w.info->pColumnNumbers, static_cast<int64_t>(w.cols.size())), w.cols);
  }
  walk(p);

  // Found again without a query, one pin each.
  const auto runs = catFakeRunIds().size();
  ddChildConstraintsOnTable* c2 = ddLookupChildConstraintsOnTable(&env_, child);
  ddParentConstraintsOnTable* p2 = ddLookupParentConstraintsOnTable(&env_, parent);
  EXPECT_EQ(c2, c);
  EXPECT_EQ(p2, p);
  EXPECT_EQ(catFakeRunIds().size(), runs);
  // Five lookups took five pins, so five are given back. c and c2 are the same object, which is
  // therefore unpinned twice, and so are p and p2.
  for (void* o : {static_cast<void*>(c), static_cast<void*>(c2), static_cast<void*>(self), static_cast<void*>(p),
                  static_cast<void*>(p2)})
    caUnpin(&env_, o, false);
  expectClean();
}

TEST_F(DdCons, ChecksAndKeys) {
  tables();
  addCons(30, 301, "CK", {}, 730);
  addCons(31, 301, "CK", {}, 731);
  std::vector<int64_t> wide;
  // The columns run downwards from 64 to 1, so a lookup that sorted them instead of keeping the
  // key's order would fail the comparison.
  for (int64_t i = 1; i <= 64; i++) wide.push_back(65 - i);
  addCons(40, 301, "UK", wide, 940);
  const int64_t parent[2] = {300, 0}, child[2] = {301, 0};
  ddCheckConstraintsOnTable* ck = ddLookupCheckConstraintsOnTable(&env_, child);
  ASSERT_EQ(ck->NumConstraints, 2);
  // Check constraints are stored in the set as an array of structs, not as pointers, so the
  // elements are used directly.
  EXPECT_EQ(ck->aConstraints[0].ConstraintId[0], 30);
  EXPECT_EQ(ck->aConstraints[1].QepId, 731);
  EXPECT_TRUE(inside(ck, ck->aConstraints, 2 * static_cast<int64_t>(sizeof(ddCheckConstraint))));

  ddUniqConstraintsOnTable* keys = ddLookupUniqConstraintsOnTable(&env_, parent);
  ASSERT_EQ(keys->sNumConstraints, 2);
  EXPECT_EQ(keys->astConstraints[0]->ConstraintId[0], 10);
  EXPECT_EQ(keys->astConstraints[0]->QepId, 910);
  EXPECT_EQ(cols(keys->astConstraints[1]->aKeyColIds(), keys->astConstraints[1]->sNumKeyCols),
            (std::vector<int64_t>{2, 3}));
  // A key of 64 columns fits its slot.
  ddUniqConstraintsOnTable* wideSet = ddLookupUniqConstraintsOnTable(&env_, child);
  // CHILD also has three foreign keys and two checks, but just the unique key 40 may count here.
  ASSERT_EQ(wideSet->sNumConstraints, 1);
  ddUniqConstraint* w = wideSet->astConstraints[0];
  EXPECT_EQ(cols(w->aKeyColIds(), w->sNumKeyCols), wide);
  // The slot is checked at its full ddUNIQ_SLOT_COLS columns, not merely at the columns in use.
  EXPECT_TRUE(inside(wideSet, w, static_cast<int64_t>(sizeof *w) + ddUNIQ_SLOT_COLS * 8));

  // A single key keeps the enforce id it was loaded with.
  const int64_t key[2] = {11, 0};
  // 12345 appears nowhere in the catalog. QepId must stay 911, the value stored for key 11, so the
  // enforce id passed in does not replace the loaded one.
  ddUniqConstraint* u = ddLookupUniqConstraint(&env_, key, 12345, parent);
  EXPECT_EQ(u->QepId, 911);
  EXPECT_EQ(cacheOf(u), user_.pDictCache);
  caUnpin(&env_, u, false);
  caUnpin(&env_, ck, false);
  // Key sets that have entries are released through ddUnpinUniqConstraints, while the check set
  // and the single key take a plain caUnpin.
  ddUnpinUniqConstraints(&env_, keys);
  ddUnpinUniqConstraints(&env_, wideSet);
  expectClean();
}

TEST_F(DdCons, EmptySetsAreCachedAndCatalogBuildReadsNothing) {
  catalog();
  addTable("LONE", 302, 10, "T");
  const int64_t lone[2] = {302, 0};
  // The four set types are gathered as void* so that one loop can check and unpin them.
  auto lookAll = [&] {
    std::vector<void*> got{ddLookupChildConstraintsOnTable(&env_, lone), ddLookupParentConstraintsOnTable(&env_, lone),
                           ddLookupCheckConstraintsOnTable(&env_, lone), ddLookupUniqConstraintsOnTable(&env_, lone)};
    return got;
  };
  std::vector<void*> first = lookAll();
  for (void* o : first) {
    ASSERT_NE(o, nullptr);
    // The two words of the table id come first in each of the four set types, so the third word is
    // the count. A change to that layout breaks this check.
    EXPECT_EQ(static_cast<int64_t*>(o)[2], 0);  // the count
    EXPECT_EQ(cacheOf(o), user_.pDictCache);
  }
  const auto runs = catFakeRunIds().size();
  std::vector<void*> again = lookAll();
  // An empty set is an answer worth caching: the second round returns the same objects and runs no
  // query. Every set now has two pins, which the two loops below give back.
  EXPECT_EQ(again, first);
  EXPECT_EQ(catFakeRunIds().size(), runs);
  for (void* o : first) caUnpin(&env_, o, false);
  for (void* o : again) caUnpin(&env_, o, false);

  // With this flag set the lookups answer from x_DDCache with empty sets and run no query. Table
  // 303 is not in the catalog and has not been asked for before, so no cached set can account for
  // the answer.
  env_.lFlagsMask |= 0x1;
  const int64_t other[2] = {303, 0};
  std::vector<void*> build{ddLookupChildConstraintsOnTable(&env_, other), ddLookupParentConstraintsOnTable(&env_, other),
                           ddLookupCheckConstraintsOnTable(&env_, other)};
  EXPECT_EQ(catFakeRunIds().size(), runs);
  for (void* o : build) {
    EXPECT_EQ(static_cast<int64_t*>(o)[2], 0);
    EXPECT_EQ(cacheOf(o), x_DDCache);
    caUnpin(&env_, o, false);
  }
  env_.lFlagsMask &= ~int64_t{0x1};
  expectClean();
}

TEST_F(DdCons, ASetBuiltOverManyBlocksRefersOnlyInsideItsObject) {
  catalog();
  addTable("HUB", 300, 10, "T");
  addTable("SPOKES", 301, 10, "T");
  addCons(10, 300, "PK", {1, 2, 3}, 910);
  for (int64_t i = 0; i < 40; i++) {  // past the first blocks of every work area
    addCons(100 + i, 301, "FK", {i + 1, i + 2, i + 3}, 0, "SPOKE_FK");
    addFk(100 + i, 10, "R", "R", 500 + i);
  }
  const int64_t hub[2] = {300, 0}, spokes[2] = {301, 0};
  ddChildConstraintsOnTable* c = ddLookupChildConstraintsOnTable(&env_, spokes);
  ddParentConstraintsOnTable* p = ddLookupParentConstraintsOnTable(&env_, hub);
  ASSERT_EQ(c->NumConstraints, 40);
  ASSERT_EQ(p->NumConstraints, 1);
  ASSERT_EQ(p->apConstraints[0]->NumChildren, 40);
  // While a set this large is built its work areas grow. A pointer still aimed at a work area
  // would lie outside the finished object, and the walk would report it.
  walk(c);
  walk(p);
  // The last entry is the one most likely to be lost when blocks are added. For i = 39 the columns
  // are 40, 41 and 42 and the orphan id is 500 + 39 = 539.
  EXPECT_EQ(cols(c->apConstraints[39]->aColumnNumbers(), 3), (std::vector<int64_t>{40, 41, 42}));
  EXPECT_EQ(cols(p->apConstraints[0]->aChildren[39].pColumnNumbers, 3), (std::vector<int64_t>{40, 41, 42}));
  EXPECT_EQ(p->apConstraints[0]->aChildren[39].OrphanId, 539);
  caUnpin(&env_, c, false);
  caUnpin(&env_, p, false);
  expectClean();
}

TEST_F(DdCons, ColumnMatching) {
  tables();
  addTable("LONE", 302, 10, "T");
  const int64_t parent[2] = {300, 0}, child[2] = {301, 0}, lone[2] = {302, 0};
  // One shared column is enough for a match. Column 3 is in 21 (3) and 23 (2, 3) but not in 20
  // (2), and column 9 is in none of them.
  const int64_t given[] = {3, 9};
  ddChildConstraintsOnTable* full = ddLookupChildConstraintsOnTable(&env_, child);
  ddChildConstraintsOnTable* m = ddLookupChildConstraintsOnColumns(&env_, child, 2, given);
  EXPECT_NE(m, full);
  EXPECT_EQ(m->TableId[0], 301);
  ASSERT_EQ(m->NumConstraints, 2);
  // The narrowed set is an object of its own, but its entries point at the constraints of the
  // cached set. The cached set must therefore stay pinned for as long as the narrowed one is used.
  EXPECT_EQ(m->apConstraints[0], full->apConstraints[1]);  // 21 and 23, cached order
  EXPECT_EQ(m->apConstraints[1], full->apConstraints[2]);
  const int64_t none[] = {7};
  ddParentConstraintsOnTable* pm = ddLookupParentConstraintsOnColumns(&env_, parent, 1, none);
  // Without a match the answer is a separate set with count 0, not null and not the cached set.
  // The caNOPIN lookup fetches the cached address without adding a pin that would upset the count
  // below.
  EXPECT_EQ(pm->NumConstraints, 0);
  EXPECT_NE(static_cast<void*>(pm), ddLookup(&env_, 16, parent, ddCONSTRAINT_RIPARENT_OBJ, caNOPIN));
  const int64_t key2[] = {2};
  ddParentConstraintsOnTable* pk = ddLookupParentConstraintsOnColumns(&env_, parent, 1, key2);
  ASSERT_EQ(pk->NumConstraints, 1);
  EXPECT_EQ(pk->apConstraints[0]->KeyId[0], 11);
  // A table without foreign keys is answered with its cached set.
  ddChildConstraintsOnTable* empty = ddLookupChildConstraintsOnColumns(&env_, lone, 1, given);
  EXPECT_EQ(empty, ddLookup(&env_, 16, lone, ddCONSTRAINT_RICHILD_OBJ, caNOPIN));
  // Each lookup left its pin on the cached set.
  caUnpin(&env_, full, false);
  // The child set had two pins (full and m), the parent set two (pm and pk) and the empty set one.
  // One of the five has just been given back.
  EXPECT_EQ(pins(user_.pDictCache), 4);
  caUnpin(&env_, full, false);
  // pm and pk are not the cached object, so its address is looked up again to release the two pins
  // they left on it.
  auto* cachedParent = ddLookup(&env_, 16, parent, ddCONSTRAINT_RIPARENT_OBJ, caNOPIN);
  caUnpin(&env_, cachedParent, false);
  caUnpin(&env_, cachedParent, false);
  caUnpin(&env_, empty, false);
  expectClean();
}

TEST_F(DdCons, ASetInAnotherDatabaseIsReadThere) {
  tables();
  env_.curdb = 1;  // the request works in the database at location 7
  std::vector<int64_t> dbDuring;
  // The hook notes which database is current while the two queries run. The tables are at location
  // 0, so 0 is expected each time although the request itself works in database 1.
  catFakeOnRun([&](envblock* env, int64_t id) {
    if (id == 1425 || id == 2800) dbDuring.push_back(env->curdb);
  });
  const int64_t parent[2] = {300, 0}, child[2] = {301, 0};
  ddChildConstraintsOnTable* c = ddLookupChildConstraintsOnTable(&env_, child);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->NumConstraints, 3);
  EXPECT_EQ(env_.curdb, 1);
  // A failed load restores the database too.
  for (CatFakeRow& r : catFakeTable("foreignkeys")) r[3] = catFakeBytes("X");  // OnDelete
  Catalog e = catalogError([&] { ddLookupParentConstraintsOnTable(&env_, parent); });
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.table, "system.foreignkeys");
  EXPECT_EQ(e.obid, 20u);
  EXPECT_EQ(env_.curdb, 1);
  EXPECT_EQ(dbDuring, (std::vector<int64_t>{0, 0}));
  EXPECT_EQ(ddNeighbours().closes.size(), ddNeighbours().opens.size());
  // A load that raised must leave no half-built set in the cache for the next lookup to find.
  EXPECT_EQ(ddLookup(&env_, 16, parent, ddCONSTRAINT_RIPARENT_OBJ, caNOPIN), nullptr);
  caUnpin(&env_, c, false);
  // The hook holds a reference to the local dbDuring, so it is removed before the test returns.
  catFakeOnRun(nullptr);
  expectClean();
}

TEST_F(DdCons, CatalogRowsTheSetsCannotUseRaiseTheCatalogError) {
  tables();
  const int64_t parent[2] = {300, 0}, child[2] = {301, 0};
  // Query 1280 answers one column fewer than counted.
  catFakeDefine(1280, {{integerT}, {integerT}, false, [](envblock* env, const CatFakeRow& in) {
                         // The usual rows are computed first and the last one is dropped. Key 10
                         // and foreign key 20 have a single column each, so their answer becomes
                         // empty.
                         auto rows = select("constraintcols", {"ConstraintId"}, {"KeySeq", "ColNo"});
                         CatFakeResult res = byColNo(rows, 0)(env, in);
                         res.rows.pop_back();
                         for (CatFakeRow& r : res.rows) r.erase(r.begin());
                         return res;
                       }});
  struct Case {
    const char* what;
    std::function<void()> lookup;
    const char* table;
    uint64_t obid;
  };
  // The lookups work through constraints in ascending id, so the error names the first one that is
  // short: 20 for CHILD, 10 for PARENT.
  const Case cases[] = {
      {"child", [&] { ddLookupChildConstraintsOnTable(&env_, child); }, "system.constraintcols", 20},
      {"parent", [&] { ddLookupParentConstraintsOnTable(&env_, parent); }, "system.constraintcols", 10},
      {"keys", [&] { ddLookupUniqConstraintsOnTable(&env_, parent); }, "system.constraintcols", 10},
  };
  for (const Case& c : cases) {
    Catalog e = catalogError(c.lookup);
    EXPECT_TRUE(e.raised) << c.what;
    EXPECT_EQ(e.table, c.table) << c.what;
    EXPECT_EQ(e.obid, c.obid) << c.what;
  }
  // A key without columns.
  addCons(12, 302, "PK", {}, 912);
  addTable("NOCOLS", 302, 10, "T");
  const int64_t nocols[2] = {302, 0};
  Catalog e = catalogError([&] { ddLookupUniqConstraintsOnTable(&env_, nocols); });
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.obid, 12u);
  // After the failures none of the three kinds of set may be cached. The child's set is looked up
  // under CHILD, the other two under PARENT.
  for (CAOBJ kind : {ddCONSTRAINT_RICHILD_OBJ, ddCONSTRAINT_RIPARENT_OBJ, ddCONSTRAINTSONTABLE_UNIQ_OBJ})
    EXPECT_EQ(ddLookup(&env_, 16, kind == ddCONSTRAINT_RICHILD_OBJ ? child : parent, kind, caNOPIN), nullptr);
  expectClean();
}

}  // namespace
