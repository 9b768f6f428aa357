// Building keys, enabling and disabling constraints and the names of join
// indexes, over the catalog's test double and the fake engine.
#include "server/jastrel/ddl/cons/ddlcons.h"

#include <cstring>

#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/ddl/cons/testing/neighbours.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using namespace dd_test;

constexpr WdbDataType kChar1 = characterT | 1;

// The descriptor members the building of keys reads.
ddlKeyDesc key(int64_t colid, int64_t seq) {
  // Value initialization leaves the members not set here zero or null, so a test states just what
  // matters to it.
  ddlKeyDesc k{};
  k.shColid = colid;
  k.shSeqNo = seq;
  return k;
}
// Stores the pointers as given, so the name, the key array and the next descriptor must outlive
// the result. The chain through next is the order in which the keys are built.
ddlUniqKeyDesc uniq(char* name, int64_t n, ddlKeyDesc* keys, ddlUniqKeyDesc* next) {
  ddlUniqKeyDesc u{};
  u.pszUKeyName = name;
  u.shNkeys = n;
  u.pstUkeys = keys;
  u.next = next;
  return u;
}
ddlColName colName(char* name) {
  ddlColName c{};
  c.pszColName = name;
  return c;
}
// The delete action comes before the update action here, while query 2820 takes them the other way
// round. A parentKey of 0 leaves the key to be found by the build, as for FK_SELF.
ddlForeignDesc foreign(char* name, int64_t parentKey, int64_t parent, char onDel, char onUpd, int64_t n,
                       ddlColName* refs, ddlKeyDesc* keys, ddlForeignDesc* next) {
  ddlForeignDesc f{};
  f.pszFkeyName = name;
  f.PConstrId = parentKey;
  f.ptabid = parent;
  f.OnDel = onDel;
  f.OnUpd = onUpd;
  f.shNkeys = n;
  f.pstUKey = refs;
  f.pstFkeys = keys;
  f.next = next;
  return f;
}
// A table without a primary key passes a null pkName, npk 0 and a null pk, as the foreign key test
// does.
ddlTabDesc tabDesc(char* name, char* pkName, int64_t id, int64_t schema, int64_t npk, ddlKeyDesc* pk,
                   ddlUniqKeyDesc* uk, ddlForeignDesc* fk) {
  ddlTabDesc t{};
  t.pszTableName = name;
  t.pszPKeyName = pkName;
  t.TableId = id;
  t.SchemaId = schema;
  t.shNpkeys = npk;
  t.pstPkeys = pk;
  t.pstUkeyDesc = uk;
  t.pstFkeyDesc = fk;
  return t;
}

// The rows of the table's constraints, Name and Enabled, by Type.
CatFakeRows byType(bool descending) {
  // The flag is captured by value because the handler outlives this call. Ascending gives CK, FK,
  // PK, UK; descending puts the keys ahead of the foreign keys that need them enabled.
  return [=](envblock*, const CatFakeRow& in) {
    std::vector<CatFakeRow> rows;
    for (const CatFakeRow& c : catFakeTable("constraints"))
      if (same(at("constraints", c, "TableId"), in[0])) rows.push_back(c);
    // The stable sort keeps constraints of one type in catalog order, so the engine calls a test
    // expects come in a fixed order.
    std::stable_sort(rows.begin(), rows.end(), [=](const CatFakeRow& a, const CatFakeRow& b) {
      const std::string ta = rtrim(at("constraints", a, "Type").s), tb = rtrim(at("constraints", b, "Type").s);
      return descending ? ta > tb : ta < tb;
    });
    CatFakeResult res;
    for (const CatFakeRow& c : rows) res.rows.push_back({at("constraints", c, "Name"), at("constraints", c, "Enabled")});
    return res;
  };
}

// Stands in for the catalog queries of the constraint code with handlers over in-memory tables.
// Tests run the real DDL functions, then compare the rows written with the calls the fake engine
// recorded.
class DdlCons : public Dd {
 protected:
  // The names of the constraint rows written (query 1430), in order.
  static std::vector<std::string>& inserted() {
    // A function-local static, so the query handler reaches it without a fixture pointer. It
    // survives from one test to the next, which is why SetUp clears it.
    static std::vector<std::string> names;
    return names;
  }
  void SetUp() override {
    Dd::SetUp();
    consNeighboursReset();
    const std::vector<WdbDataType> i1{integerT}, i2{integerT, integerT};
    inserted().clear();
    // The query passes no Enabled value, so the handler adds "Y": a new constraint starts enabled.
    // The name is recorded before the row is inserted.
    catFakeDefine(1430, {{kName, characterT | 2, integerT, integerT, integerT, integerT, integerT}, {}, true,
                         [](envblock* env, const CatFakeRow& in) {
                           inserted().push_back(rtrim(in[0].s));
                           return insertRow("constraints", {"Name", "Type", "ConstraintId", "SchemaId", "TableId",
                                                            "EnforceId", "Creator"},
                                            {{"Enabled", catFakeBytes("Y")}})(env, in);
                         }});
    catFakeDefine(1260, {{integerT, integerT, integerT, integerT}, {}, true,
                         insertRow("constraintcols", {"ConstraintId", "TableId", "ColNo", "KeySeq"})});
    catFakeDefine(2820, {{integerT, integerT, kChar1, kChar1, integerT, integerT, integerT}, {}, true,
                         insertRow("foreignkeys", {"constraintId", "refConstraintId", "OnUpdate", "OnDelete",
                                                   "updateQEPId", "deleteQEPId", "orphanQEPId"})});
    catFakeDefine(1540, {{kChar1, integerT}, {}, true, updateRows("constraints", {"Enabled"}, {"ConstraintId"})});
    catFakeDefine(1466, {{integerT, kName}, i1, false, select("constraints", {"TableId", "Name"}, {"ConstraintId"})});
    catFakeDefine(1522, {i1, {kChar1}, false, select("constraints", {"ConstraintId"}, {"Enabled"})});
    catFakeDefine(1530, {i1, {characterT | 2, integerT}, false,
                         select("constraints", {"ConstraintId"}, {"Type", "EnforceId"})});
    catFakeDefine(2845, {i1, i1, false, select("foreignkeys", {"constraintId"}, {"refConstraintId"})});
    catFakeDefine(2850, {i1, i1, false, select("foreignkeys", {"refConstraintId"}, {"constraintId"})});
    // The same rows in both directions: keys before foreign keys for one query, foreign keys
    // before keys for the other.
    catFakeDefine(1492, {i1, {kName, kChar1}, false, byType(true)});
    catFakeDefine(1493, {i1, {kName, kChar1}, false, byType(false)});
    catFakeDefine(462, {i1, {kName}, false, select("joinindexes", {"JoinId"}, {"Name"})});
    // A join done by hand: the foreign key whose orphanQEPId is the given id leads through its
    // constraintId to the constraint's name.
    catFakeDefine(1426, {i1, {kName}, false, [](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           for (const CatFakeRow& f : catFakeTable("foreignkeys"))
                             for (const CatFakeRow& c : catFakeTable("constraints"))
                               if (same(at("foreignkeys", f, "orphanQEPId"), in[0]) &&
                                   same(at("foreignkeys", f, "constraintId"), at("constraints", c, "ConstraintId")))
                                 res.rows.push_back({at("constraints", c, "Name")});
                           return res;
                         }});
    catalog();
  }
  // PARENT (300): ID, CODE, NAME; CHILD (301): ID, PARENT_ID, PARENT_CODE.
  void tables() {
    addTable("PARENT", 300, 10, "T");
    addTable("CHILD", 301, 10, "T");
    addColumn(300, 1, "ID");
    addColumn(300, 2, "CODE");
    addColumn(300, 3, "NAME");
    addColumn(301, 1, "ID");
    addColumn(301, 2, "PARENT_ID");
    addColumn(301, 3, "PARENT_CODE");
  }
  // The rows of one catalog table with an integer column equal to v.
  static std::vector<CatFakeRow> rowsWhere(const char* table, const char* col, int64_t v) {
    std::vector<CatFakeRow> out;
    // Null is tested first, so a row without a value never matches, not even for v = 0.
    for (const CatFakeRow& r : catFakeTable(table))
      if (!at(table, r, col).null && at(table, r, col).i == v) out.push_back(r);
    return out;
  }
  static std::string enabled(int64_t consId) {
    // at(0) throws when the id has no row, so a missing constraint fails the test instead of
    // passing for a state.
    return rtrim(at("constraints", rowsWhere("constraints", "ConstraintId", consId).at(0), "Enabled").s);
  }
  // The engine calls of one name, their arguments.
  static std::vector<std::vector<uint64_t>> calls(const std::string& name) {
    // Arguments stay raw 64-bit values in call order; pointers among them cannot be compared with
    // constants.
    std::vector<std::vector<uint64_t>> out;
    for (const FakeCall& c : fakeCalls())
      if (c.name == name) out.push_back(c.args);
    return out;
  }
  // Pairs (fst, snd) of every key created, read while the call runs.
  std::vector<std::vector<std::pair<uint64_t, uint64_t>>> pairsSeen;
  // The hook captures this, so a test that installs it calls fakeOnCall(nullptr) before it ends.
  void watchPairs() {
    fakeOnCall([this](const std::string& name) {
      if (name != "rel_create_key") return;
      // The first argument is the RPAIRS pointer as an integer. Its pairs are copied here, since
      // the caller may release the list once the call returns.
      const auto* p = reinterpret_cast<const RPAIRS*>(fakeCalls().back().args[0]);
      EXPECT_EQ(p->what, 0x110u);
      std::vector<std::pair<uint64_t, uint64_t>> v;
      for (ARG i = 0; i < p->argc; i++) v.emplace_back(p->pairs[i].fst, p->pairs[i].snd);
      pairsSeen.push_back(v);
    });
  }
  // Object ids (the catalog's plans take theirs too) all different.
  static void distinctIds() {
    // The catalog's own plans use up some of these ids, so a test cannot predict which one a
    // constraint gets and looks it up with idOf.
    for (int64_t i = 1; i <= 200; i++) fakeQueue("rel_allocate", i);
  }
  // Expects the stored, upper-cased name; -1 means no such constraint.
  static int64_t idOf(const char* name) {
    for (const CatFakeRow& r : catFakeTable("constraints"))
      if (rtrim(at("constraints", r, "Name").s) == name) return at("constraints", r, "ConstraintId").i;
    return -1;
  }
  bool columnListCached(int64_t table) {
    const int64_t key[2] = {table, 0};
    // caNOPIN looks without taking a pin, so there is nothing to give back afterwards.
    return caLookup(&env_, user_.pDictCache, 16, key, ddCOLUMNSOFTABLE_OBJ, caNOPIN) != nullptr;
  }
};

TEST_F(DdlCons, UniqueKeysThenThePrimaryKey) {
  tables();
  ddlKeyDesc pk[] = {key(1, 1)};
  // Column 3 comes first in the key and column 2 second, so a build that sorted by column number
  // would be caught.
  ddlKeyDesc uk1[] = {key(3, 1), key(2, 2)};
  ddlKeyDesc uk2[] = {key(2, 1)};
  // Writable arrays, because the descriptors take char*. The lower-case uk_two must reach the
  // catalog as UK_TWO.
  char uk2Name[] = "uk_two", uk1Name[] = "UK_ONE", pkName[] = "PK_PARENT", table[] = "PARENT";
  ddlUniqKeyDesc second = uniq(uk2Name, 1, uk2, nullptr);
  ddlUniqKeyDesc first = uniq(uk1Name, 2, uk1, &second);
  ddlTabDesc desc = tabDesc(table, pkName, 300, 10, 1, pk, &first, nullptr);
  // One engine id per key in the expected order: UK_ONE gets 901, UK_TWO 902 and PK_PARENT 903.
  fakeQueue("rel_create_key", 901);
  fakeQueue("rel_create_key", 902);
  fakeQueue("rel_create_key", 903);
  distinctIds();
  watchPairs();
  const int64_t key[2] = {300, 0};
  // Puts the column list in the cache and unpins it, so that the build has an entry to drop;
  // otherwise the check after the build would prove nothing.
  caUnpin(&env_, ddLookupColumnsOfTable(&env_, key), false);
  ddlBldUnqConstraints(&env_, &desc);
  EXPECT_FALSE(columnListCached(300));
  EXPECT_EQ(inserted(), (std::vector<std::string>{"UK_ONE", "UK_TWO", "PK_PARENT"}));
  const auto creates = calls("rel_create_key");
  ASSERT_EQ(creates.size(), 3u);
  for (size_t i = 0; i < 3; i++)
    EXPECT_EQ(std::vector<uint64_t>(creates[i].begin() + 1, creates[i].end()),
              (std::vector<uint64_t>{i == 2 ? 82u : 81u, 85, 86, 0, 0}));
  // Column n has object id 1000 + n here. A unique or primary key pairs each column with itself,
  // in key sequence: UK_ONE gives 1003, then 1002.
  EXPECT_EQ(pairsSeen, (std::vector<std::vector<std::pair<uint64_t, uint64_t>>>{
                           {{1003, 1003}, {1002, 1002}}, {{1002, 1002}}, {{1001, 1001}}}));
  // Every id that rel_create_key returned is set afterwards, in the same order.
  EXPECT_EQ(calls("rel_set_key"), (std::vector<std::vector<uint64_t>>{{901, 92, 98}, {902, 92, 98}, {903, 92, 98}}));
  // Rows: one per key with its enforce id, one per column.
  struct Want {
    const char* name;
    int64_t enforce;
    const char* type;
    std::vector<std::pair<int64_t, int64_t>> cols;  // ColNo, KeySeq
  };
  // The expected rows are tied to names, as the constraint ids come from the allocator.
  for (const Want& wn : {Want{"UK_ONE", 901, "UK", {{3, 1}, {2, 2}}}, Want{"UK_TWO", 902, "UK", {{2, 1}}},
                         Want{"PK_PARENT", 903, "PK", {{1, 1}}}}) {
    struct {
      int64_t id, enforce;
      const char* type;
      std::vector<std::pair<int64_t, int64_t>> cols;
    } w{idOf(wn.name), wn.enforce, wn.type, wn.cols};
    auto c = rowsWhere("constraints", "ConstraintId", w.id);
    ASSERT_EQ(c.size(), 1u) << w.id;
    EXPECT_EQ(rtrim(at("constraints", c[0], "Type").s), w.type);
    EXPECT_EQ(at("constraints", c[0], "EnforceId").i, w.enforce);
    EXPECT_EQ(at("constraints", c[0], "TableId").i, 300);
    EXPECT_EQ(at("constraints", c[0], "Enabled").s, "Y");
    EXPECT_EQ(at("constraints", c[0], "Creator").i, 42);
    std::vector<std::pair<int64_t, int64_t>> cols;
    for (const CatFakeRow& r : rowsWhere("constraintcols", "ConstraintId", w.id)) {
      EXPECT_EQ(at("constraintcols", r, "TableId").i, 300);
      cols.emplace_back(at("constraintcols", r, "ColNo").i, at("constraintcols", r, "KeySeq").i);
    }
    EXPECT_EQ(cols, w.cols) << w.id;
  }
  fakeOnCall(nullptr);
  expectClean();
}

TEST_F(DdlCons, AFailedKeyIsRemovedAndCatalogBuildGoesOn) {
  tables();
  // Takes the name the descriptor gives in lower case, so the clash shows only after upper-casing.
  addCons(50, 300, "UK", {2}, 950, "TAKEN");
  ddlKeyDesc pk[] = {key(1, 1)};
  ddlKeyDesc uk[] = {key(2, 1)};
  char ukName[] = "taken", pkName[] = "PK_PARENT", table[] = "PARENT";
  ddlUniqKeyDesc dup = uniq(ukName, 1, uk, nullptr);
  ddlTabDesc desc = tabDesc(table, pkName, 300, 10, 1, pk, &dup, nullptr);
  fakeQueue("rel_create_key", 901);
  Raised r = run([&] { ddlBldUnqConstraints(&env_, &desc); });
  EXPECT_EQ(r.code, -18);
  EXPECT_EQ(r.text, "Duplicate constraint name");
  EXPECT_EQ(standinLastCond().sqlstate, "J0400");
  // The engine key 901 existed before the name was refused, so it has to be removed again. The
  // error also stops the build before the primary key.
  EXPECT_EQ(calls("rel_remove"), (std::vector<std::vector<uint64_t>>{{901, 36}}));
  EXPECT_TRUE(inserted().empty());  // nor the primary key

  // Forgets the calls of the first run; the next rel_remove list then holds just what the second
  // run removes.
  fakeReset();
  // With this flag set the same duplicate raises nothing: key 902 is created and removed, and the
  // build goes on to the primary key with 903.
  env_.lFlagsMask |= 0x1;
  fakeQueue("rel_create_key", 902);
  fakeQueue("rel_create_key", 903);
  ddlBldUnqConstraints(&env_, &desc);
  env_.lFlagsMask &= ~int64_t{0x1};
  EXPECT_EQ(calls("rel_remove"), (std::vector<std::vector<uint64_t>>{{902, 36}}));
  EXPECT_EQ(inserted(), (std::vector<std::string>{"PK_PARENT"}));
  expectClean();
}

TEST_F(DdlCons, ForeignKeys) {
  tables();
  addCons(10, 300, "PK", {1}, 910, "PK_PARENT");
  // The sets the build makes stale.
  const int64_t child[2] = {301, 0}, parent[2] = {300, 0};
  caUnpin(&env_, ddLookupChildConstraintsOnTable(&env_, child), false);
  caUnpin(&env_, ddLookupParentConstraintsOnTable(&env_, parent), false);
  // Two spellings of one column. The one with trailing blanks goes to the self-reference, whose
  // parent check must trim it to ID to find PK_CHILD.
  char idName[] = "id", selfName[] = "ID  ";
  ddlColName refCode = colName(selfName);
  ddlColName refId = colName(idName);
  ddlKeyDesc toId[] = {key(2, 1)};
  ddlKeyDesc toCode[] = {key(3, 1)};
  char fk1Name[] = "fk_id", fk2Name[] = "FK_SELF", table[] = "CHILD";
  // Has no parent key id, and its ptabid is set to 0 below, so the build must fill in both: 301
  // for the table and 77 for the key.
  ddlForeignDesc self = foreign(fk2Name, 0, 301, 'N', 'D', 1, &refCode, toCode, nullptr);
  ddlForeignDesc toParent = foreign(fk1Name, 10, 300, 'R', 'C', 1, &refId, toId, &self);
  ddlTabDesc desc = tabDesc(table, nullptr, 301, 10, 0, nullptr, nullptr, &toParent);
  self.ptabid = 0;  // the table being defined
  // The table's own primary key, which the real parent check finds by its
  // column once the table exists; the user holds OWNER on SALES.
  addCons(77, 301, "PK", {1}, 930, "PK_CHILD");
  catFakeTable("schemaprivs").push_back(row("schemaprivs", {{"schemaId", catFakeInt(10)},
                                                            {"Grantee", catFakeInt(42)},
                                                            {"Privilege", catFakeBytes("A")},
                                                            {"Grantable", catFakeBytes("N")}}));
  fakeQueue("rel_create_key", 921);
  fakeQueue("rel_create_key", 922);
  // The last number comes back as the orphanQEPId of the foreign key's row, 621 for the first and
  // 622 for the second.
  fakeSetRelInfo(921, 343, 621);
  fakeSetRelInfo(922, 343, 622);
  distinctIds();
  watchPairs();
  // Starts at 0 so that the raised value during query 2820 and the return to 0 afterwards can both
  // be seen.
  env_.sysman = 0;
  std::vector<int64_t> sysmanAt;
  catFakeOnRun([&](envblock* env, int64_t id) {
    if (id == 2820) sysmanAt.push_back(env->sysman);
  });
  // Tracing is on for the build alone, and the traced text is searched for the foreign key's name
  // further down.
  xTraceLevel |= XTRC_INFO;
  ddlBuildCorFkCons(&env_, &desc);
  xTraceLevel &= ~XTRC_INFO;
  // The hook refers to the local sysmanAt, so it is taken out before that goes out of scope.
  catFakeOnRun(nullptr);
  EXPECT_EQ(env_.sysman, 0);
  EXPECT_EQ(sysmanAt, (std::vector<int64_t>{1, 1}));
  // The build writes the new constraint's id back into the descriptor.
  EXPECT_EQ(toParent.ConstraintId, idOf("FK_ID"));
  EXPECT_EQ(self.ConstraintId, idOf("FK_SELF"));
  EXPECT_NE(toParent.ConstraintId, self.ConstraintId);
  EXPECT_EQ(self.ptabid, 301);
  EXPECT_EQ(self.PConstrId, 77);
  {  // the parent check ran once, for the self-reference only, after its row
    const std::vector<int64_t> runs = catFakeRunIds();
    // Query 1515 is the search for keys on a column in ddlCheckParentConstraint, so its runs count
    // the parent checks made by column.
    const auto check = std::find(runs.begin(), runs.end(), 1515);
    ASSERT_NE(check, runs.end());
    EXPECT_EQ(std::count(runs.begin(), runs.end(), 1515), 1);
    // Both constraint rows (query 1430) are in before the check runs.
    EXPECT_EQ(std::count(runs.begin(), check, 1430), 2);
  }
  const auto creates = calls("rel_create_key");
  ASSERT_EQ(creates.size(), 2u);
  // The last two arguments follow the actions: delete R with update C gives 89 and 88, delete N
  // with update D gives 91 and 90.
  EXPECT_EQ(std::vector<uint64_t>(creates[0].begin() + 1, creates[0].end()), (std::vector<uint64_t>{83, 85, 86, 89, 88}));
  EXPECT_EQ(std::vector<uint64_t>(creates[1].begin() + 1, creates[1].end()), (std::vector<uint64_t>{83, 85, 86, 91, 90}));
  // The referenced column comes first and the referencing one second: PARENT.ID 1001 with
  // CHILD.PARENT_ID 1002, then CHILD.ID 1001 with CHILD.PARENT_CODE 1003.
  EXPECT_EQ(pairsSeen, (std::vector<std::vector<std::pair<uint64_t, uint64_t>>>{{{1001, 1002}}, {{1001, 1003}}}));
  auto fks = catFakeTable("foreignkeys");
  ASSERT_EQ(fks.size(), 2u);
  auto v = [&](size_t i, const char* c) { return at("foreignkeys", fks[i], c); };
  EXPECT_EQ(v(0, "constraintId").i, toParent.ConstraintId);
  EXPECT_EQ(v(0, "refConstraintId").i, 10);
  EXPECT_EQ(v(0, "OnUpdate").s, "C");
  EXPECT_EQ(v(0, "OnDelete").s, "R");
  EXPECT_EQ(v(1, "refConstraintId").i, 77);
  for (size_t i = 0; i < 2; i++) {
    // The update and delete plans are written as -1, while the orphan plan is the id from the
    // engine.
    EXPECT_EQ(v(i, "updateQEPId").i, -1);
    EXPECT_EQ(v(i, "deleteQEPId").i, -1);
    EXPECT_EQ(v(i, "orphanQEPId").i, static_cast<int64_t>(621 + i));
  }
  EXPECT_EQ(rowsWhere("constraintcols", "ConstraintId", self.ConstraintId).size(), 1u);
  EXPECT_NE(bridge_test::traced.find("JoinIndex ForeignKey Name: FK_ID\n"), std::string::npos) << bridge_test::traced;
  EXPECT_EQ(caLookup(&env_, user_.pDictCache, 16, child, ddCONSTRAINT_RICHILD_OBJ, caNOPIN), nullptr);
  EXPECT_EQ(caLookup(&env_, user_.pDictCache, 16, parent, ddCONSTRAINT_RIPARENT_OBJ, caNOPIN), nullptr);

  // A failure after the key exists removes it; sysman comes back.
  fakeReset();
  fakeQueue("rel_create_key", 923);
  // Cuts the list down to FK_ID, whose row from the first build now makes its name a duplicate.
  toParent.next = nullptr;
  Raised r = run([&] { ddlBuildCorFkCons(&env_, &desc); });  // FK_ID is taken now
  EXPECT_EQ(r.code, -18);
  EXPECT_EQ(calls("rel_remove"), (std::vector<std::vector<uint64_t>>{{923, 36}}));
  EXPECT_EQ(env_.sysman, 0);
  fakeOnCall(nullptr);
  expectClean();
}

TEST_F(DdlCons, TheNameOfAJoinIndex) {
  addCons(20, 301, "FK", {2}, 920, "FK_A   ");
  addFk(20, 10, "R", "R", 620);
  // Longer than a name buffer holds: of 140 characters the lookup keeps 128 and needs the last of
  // the 129 bytes for the terminator.
  std::string longName(140, 'J');
  catFakeTable("joinindexes").push_back(row("joinindexes", {{"Name", catFakeBytes(longName)}, {"JoinId", catFakeInt(5)}}));
  char name[129];
  ddlLookupIndexName(&env_, name, 5);
  EXPECT_EQ(std::string(name), longName.substr(0, 128));
  // No join index has id 620, so the name comes from the foreign key whose orphanQEPId it is,
  // without its trailing blanks.
  ddlLookupIndexName(&env_, name, 620);
  EXPECT_STREQ(name, "FK_A");
  // The id has a high half of 3 and a low half of 77; the message shows just the low 32 bits.
  Raised r = run([&] { ddlLookupIndexName(&env_, name, (int64_t{3} << 32) | 77); });
  EXPECT_EQ(r.code, -280);
  EXPECT_EQ(r.text, "Join Index: 77");
  EXPECT_EQ(standinLastCond().sqlstate, "63400");
  EXPECT_EQ(standinLastCond().objtype, 6);
  expectClean();
}

class DdlEnable : public DdlCons {
 protected:
  // PARENT (300): PK_P (10, key 910), CK_P (30, plan 730). CHILD (301):
  // FK_1 (20, key 920) and FK_2 (21, key 921) to PK_P, UK_C (11, key 911).
  // PARENT also has FK_S (22, key 922) on itself to PK_P. All enabled.
  void constraints() {
    tables();
    addCons(10, 300, "PK", {1}, 910, "PK_P");
    addCons(30, 300, "CK", {}, 730, "CK_P");
    addCons(22, 300, "FK", {2}, 922, "FK_S");
    addCons(20, 301, "FK", {2}, 920, "FK_1");
    addCons(21, 301, "FK", {3}, 921, "FK_2");
    addCons(11, 301, "UK", {1}, 911, "UK_C");
    addFk(20, 10, "R", "R", 620);
    addFk(21, 10, "R", "R", 621);
    addFk(22, 10, "R", "R", 622);
  }
  // Writes the catalog row directly, without any engine call or dropping of cached sets, to put a
  // constraint in a state before the call under test.
  static void setEnabled(int64_t consId, const char* v) {
    for (CatFakeRow& r : catFakeTable("constraints"))
      if (at("constraints", r, "ConstraintId").i == consId)
        r[static_cast<size_t>(catColumnIndex(catTableDef("constraints"), "Enabled"))] = catFakeBytes(v);
  }
  std::vector<std::string> states(std::vector<int64_t> ids) {
    std::vector<std::string> out;
    for (int64_t id : ids) out.push_back(enabled(id));
    return out;
  }
};

TEST_F(DdlEnable, ConditionsOfEnableAndDisable) {
  // The cases below share these rows and run in order, so a state left by one is the starting
  // point of the next.
  constraints();
  setEnabled(10, "N");
  setEnabled(20, "N");
  setEnabled(30, "N");
  // An answer other than 0 counts as a violation: 3 here and 1 in the undo test lead to the same
  // error.
  consNeighbours().checkResult[730] = 3;
  struct Case {
    const char* what;
    std::function<void()> call;
    // A null sqlstate marks the one case that the loop checks with values of its own.
    const char* sqlstate;
    int64_t code;
    const char* text;
    int64_t table;
  };
  // pk_p in lower case must find PK_P.
  char none[] = "nothing", pk[] = "pk_p", fk1[] = "FK_1", ck[] = "CK_P", uk[] = "UK_C";
  const Case cases[] = {
      {"enable all, none disabled", [&] { ddlEnableConstraints(&env_, 301, nullptr, 0); }, nullptr, 0, nullptr, 0},
      {"enable unknown", [&] { ddlEnableConstraints(&env_, 300, none, 0); }, "90320", -280, "constraint not found", 300},
      {"enable enabled", [&] { ddlEnableConstraints(&env_, 301, uk, 0); }, "90325", -280, "constraint not disabled", 301},
      {"enable fk of disabled key", [&] { ddlEnableConstraints(&env_, 301, fk1, 0); }, "J0114", -218,
       "ref key not enabled", 301},
      {"enable violated check", [&] { ddlEnableConstraints(&env_, 300, ck, 0); }, "23700", -144,
       "Check constraint violated", 300},
      {"disable unknown", [&] { ddlDisableConstraints(&env_, 300, none, 0, false); }, "90320", -280,
       "constraint not found", 300},
      {"disable disabled", [&] { ddlDisableConstraints(&env_, 300, pk, 0, false); }, "90327", -280,
       "constraint not enabled", 300},
  };
  // 301 has FK_1 disabled: "enable all" would succeed there; make its only
  // disabled one enabled first to reach 90324.
  setEnabled(20, "Y");
  for (const Case& c : cases) {
    if (!c.sqlstate) {
      Raised r = run(c.call);
      EXPECT_EQ(r.code, -280) << c.what;
      EXPECT_EQ(r.text, "no disabled constraints") << c.what;
      EXPECT_EQ(standinLastCond().sqlstate, "90324");
      EXPECT_EQ(standinLastCond().objid, 301);
      // FK_1 goes back to disabled for the case that enables it under a disabled key; still
      // enabled, it would raise 90325 instead of J0114.
      setEnabled(20, "N");
      continue;
    }
    Raised r = run(c.call);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(r.text, c.text) << c.what;
    EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate) << c.what;
    EXPECT_EQ(standinLastCond().objtype, 10) << c.what;
    EXPECT_EQ(standinLastCond().objid, c.table) << c.what;
  }
  EXPECT_EQ(enabled(30), "N");  // the violated check stays disabled
  // Nothing enabled, all disabled: 90326; RESTRICT of a referenced key: J0205.
  for (int64_t id : {11, 20, 21}) setEnabled(id, "N");
  Raised r = run([&] { ddlDisableConstraints(&env_, 301, nullptr, 0, false); });
  EXPECT_EQ(r.text, "no enabled constraints");
  EXPECT_EQ(standinLastCond().sqlstate, "90326");
  // PK_P is enabled again with FK_2 and FK_S enabled on it, which is what RESTRICT refuses.
  setEnabled(10, "Y");
  setEnabled(21, "Y");
  r = run([&] { ddlDisableConstraints(&env_, 300, pk, ddlRESTRICT, false); });
  EXPECT_EQ(r.code, -218);
  EXPECT_EQ(r.text, "foreign key not disabled");
  EXPECT_EQ(standinLastCond().sqlstate, "J0205");
  EXPECT_EQ(enabled(10), "Y");
  // With bNoError a missing, disabled or restricted constraint passes.
  ddlDisableConstraints(&env_, 300, none, 0, true);
  ddlDisableConstraints(&env_, 300, ck, 0, true);
  ddlDisableConstraints(&env_, 300, pk, ddlRESTRICT, true);
  ddlDisableConstraints(&env_, 301, nullptr, 0, true);  // FK_2 is disabled quietly
  // PK_P kept its state, so the quiet RESTRICT really left the key alone, while the call without a
  // name did disable FK_2.
  EXPECT_EQ(states({10, 21}), (std::vector<std::string>{"Y", "N"}));
  expectClean();
}

TEST_F(DdlEnable, EnableAndDisableWithTheirCascades) {
  constraints();
  for (int64_t id : {10, 20, 21, 22}) setEnabled(id, "N");
  // Without a name: the key before the foreign key of its own table.
  ddlEnableConstraints(&env_, 300, nullptr, 0);
  EXPECT_EQ(states({10, 22, 20, 21}), (std::vector<std::string>{"Y", "Y", "N", "N"}));
  EXPECT_EQ(calls("rel_set_key"), (std::vector<std::vector<uint64_t>>{{910, 92, 98}, {922, 92, 98}}));
  // DISABLE without RESTRICT: the foreign keys first, then the key.
  fakeReset();
  char pk[] = "PK_P";
  ddlDisableConstraints(&env_, 300, pk, 0, false);
  EXPECT_EQ(states({10, 22}), (std::vector<std::string>{"N", "N"}));
  // The engine is told 93 to disable where enabling passed 92. FK_1 and FK_2 were disabled already
  // and cause no call.
  EXPECT_EQ(calls("rel_set_key"), (std::vector<std::vector<uint64_t>>{{922, 93, 98}, {910, 93, 98}}));
  // ENABLE CASCADE of the key: the foreign keys of the other table too.
  fakeReset();
  ddlEnableConstraints(&env_, 300, pk, WDBCASCADE);
  EXPECT_EQ(states({10, 20, 21, 22}), (std::vector<std::string>{"Y", "Y", "Y", "Y"}));
  // One call for the key and one for each of its three foreign keys.
  EXPECT_EQ(calls("rel_set_key").size(), 4u);
  // CK_P was enabled throughout, so no check plan has run up to here.
  EXPECT_EQ(consNeighbours().checksRun, std::vector<int64_t>{});
  // Enabling a check runs it over the rows.
  setEnabled(30, "N");
  char ck[] = "ck_p";
  ddlEnableConstraints(&env_, 300, ck, 0);
  EXPECT_EQ(consNeighbours().checksRun, std::vector<int64_t>{730});
  EXPECT_EQ(enabled(30), "Y");
  expectClean();
}

TEST_F(DdlEnable, AFailedEnableUndoesOnlyWhatItEnabled) {
  tables();
  addCons(1, 300, "UK", {1}, 901, "K1", "N");
  // Enabled from the start, so the undo must leave it as it is.
  addCons(2, 300, "UK", {2}, 902, "K2", "Y");
  addCons(3, 300, "CK", {}, 703, "C1", "N");
  // The check comes after the unique keys, so K1 is already enabled when C1 fails.
  consNeighbours().checkResult[703] = 1;
  const int64_t key[2] = {300, 0};
  // Loads the set of unique constraints, which the failed enable must drop from the cache:
  // otherwise it could go on showing a state that was undone.
  caUnpin(&env_, ddLookupUniqConstraintsOnTable(&env_, key), false);
  Raised r = run([&] { ddlEnableConstraints(&env_, 300, nullptr, 0); });
  EXPECT_EQ(r.code, -144);
  EXPECT_EQ(standinLastCond().sqlstate, "23700");
  EXPECT_EQ(states({1, 2, 3}), (std::vector<std::string>{"N", "Y", "N"}));
  // K1's key 901 is set and then unset; 902 does not appear, as K2 was never touched.
  EXPECT_EQ(calls("rel_set_key"), (std::vector<std::vector<uint64_t>>{{901, 92, 98}, {901, 93, 98}}));
  EXPECT_EQ(caLookup(&env_, user_.pDictCache, 16, key, ddCONSTRAINTSONTABLE_UNIQ_OBJ, caNOPIN), nullptr);

  // ENABLE CASCADE failing on the second referencing foreign key (its
  // check of the engine key fails): the key and the first one go back.
  fakeReset();
  addTable("OTHER", 302, 10, "T");
  addCons(40, 302, "FK", {1}, 940, "FK_X", "N");
  addCons(41, 302, "FK", {1}, 941, "FK_Y", "N");
  addFk(40, 1, "R", "R", 640);
  addFk(41, 1, "R", "R", 641);
  // Results in call order: K1 and FK_X succeed, FK_Y fails.
  fakeQueue("rel_set_key", 0);
  fakeQueue("rel_set_key", 0);
  fakeQueue("rel_set_key", -1);
  char k1[] = "K1";
  r = run([&] { ddlEnableConstraints(&env_, 300, k1, WDBCASCADE); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(states({1, 40, 41}), (std::vector<std::string>{"N", "N", "N"}));
  const auto sets = calls("rel_set_key");
  // Makes sure the iterator three past the start exists before it is used.
  ASSERT_GE(sets.size(), 5u);
  // After the three attempts the undo runs backwards, the foreign key 940 before the key 901 it
  // references. The failed 941 is not undone, as it was never set.
  EXPECT_EQ(std::vector<std::vector<uint64_t>>(sets.begin() + 3, sets.end()),
            (std::vector<std::vector<uint64_t>>{{940, 93, 98}, {901, 93, 98}}));
  expectClean();
}

}  // namespace
