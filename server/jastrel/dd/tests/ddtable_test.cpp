// Tables, column lists, single columns, statistics, the removal of a table's
// objects and privilege entries, over the catalog's test double.
#include <cstring>

#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using namespace dd_test;

// Runs the dictionary's lookups against rows that a test puts into fake catalog tables, then
// checks the returned object, the cache that holds it and the number of catalog queries it took. A
// test first builds its rows with the helpers here, then calls the lookups, and compares query
// counts by statement number to tell a load from a cache hit. Successful lookups return pinned
// objects, so the tests unpin what they get, once per lookup, and usually end in expectClean.
// Catalog rows, the neighbours' answers and the request's environment are shared state, so the
// order of steps inside a test matters.
class DdTable : public Dd {
 protected:
  // SALES (10) with ORDERS (200): ID, AMOUNT, PRICE, a gap, NAME.
  void orders() {
    // The base catalog comes first because ORDERS refers to its schema 10. Number 4 is left out on
    // purpose: column numbers and list positions then differ, so NAME is column 5 but sits at
    // index 3.
    catalog();
    addTable("ORDERS", 200, 10, "T", 48);
    addColumn(200, 1, "ID", 2, 4, 0, -1);
    addColumn(200, 2, "AMOUNT", 3, 8, 2, -3);
    addColumn(200, 3, "PRICE", 8, 10, 2, -2);
    // The trailing blanks are stored in the catalog row; the lookups are expected to give the name
    // back as plain NAME.
    addColumn(200, 5, "NAME  ", 9, 20, 0, 100);
  }
  // Writes the two rows that describe a one-column constraint, one for the constraint and one for
  // its column, joined by the constraint id. Nothing checks that colNo exists, which lets a test
  // name a missing column.
  void addConstraint(int64_t id, int64_t table, const char* type, const char* enabled, int64_t colNo) {
    catFakeTable("constraints").push_back(row("constraints", {{"ConstraintId", catFakeInt(id)},
                                                              {"TableId", catFakeInt(table)},
                                                              {"Type", catFakeBytes(type)},
                                                              {"Enabled", catFakeBytes(enabled)}}));
    catFakeTable("constraintcols").push_back(row("constraintcols", {{"ConstraintId", catFakeInt(id)},
                                                                    {"TableId", catFakeInt(table)},
                                                                    {"ColNo", catFakeInt(colNo)}}));
  }
  // The mere presence of this row marks a column as having a default; no default value is stored.
  void addDefault(int64_t table, int64_t colNo) {
    catFakeTable("defaults").push_back(row("defaults", {{"TableId", catFakeInt(table)}, {"ColNo", catFakeInt(colNo)}}));
  }
  // Serves the privilege tables of all object kinds, which differ in the name of their id column,
  // hence idCol.
  void addPriv(const char* table, const char* idCol, int64_t id, int64_t grantee, const char* priv,
               const char* grantable, int64_t colNo = -1) {
    Cols c{{idCol, catFakeInt(id)}, {"Grantee", catFakeInt(grantee)}, {"Privilege", catFakeBytes(priv)},
           {"Grantable", catFakeBytes(grantable)}};
    // ColNo is set only when the caller gives a number, so that rows for tables, schemas, routines
    // and domains do not carry the column.
    if (colNo >= 0) c["ColNo"] = catFakeInt(colNo);
    catFakeTable(table).push_back(row(table, c));
  }
  // Asks the user's cache for a key without loading anything. The key is a run of 8-byte integers
  // whose order depends on the kind: {table, location} for a table, {column, table, location} for
  // a column, {table, column} for statistics and {grantee, object, object type, column} for a
  // privilege.
  bool cached(CAOBJ kind, std::vector<int64_t> key) {
    // caNOPIN leaves no pin behind, so the result needs no caUnpin; only its being null or not is
    // used.
    return caLookup(&env_, user_.pDictCache, static_cast<int64_t>(key.size() * 8), key.data(), kind, caNOPIN) !=
           nullptr;
  }
};

// ---- Tables -----------------------------------------------------------------------------

TEST_F(DdTable, ATableByNameAndById) {
  orders();
  // Three rows over two connection ids: the expected DimCount of 2 shows that connections 3 and 4
  // are counted, not rows.
  for (const auto& [conn, remote] : {std::pair<int64_t, const char*>{3, "A"}, {3, "B"}, {4, "C"}})
    catFakeTable("dimensions").push_back(row("dimensions", {{"TableId", catFakeInt(200)},
                                                             {"ConnectionId", catFakeInt(conn)},
                                                             {"RemoteTable", catFakeBytes(remote)}}));
  ddNeighbours().card = 500;
  ddNeighbours().pages = 3;
  // Writable arrays, because the lookup trims and upper-cases both names in place, as the two
  // checks after it show.
  char schema[] = "sales  ";
  char name[] = "orders ";
  ddTable* t = ddLookupTableByName(&env_, nullptr, schema, name);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(schema, "SALES");
  EXPECT_STREQ(name, "ORDERS");
  EXPECT_EQ(t->Obid[0], 200);
  EXPECT_EQ(t->Obid[1], 0);
  EXPECT_STREQ(t->pszName, "ORDERS");
  EXPECT_STREQ(t->pszSchema, "SALES");
  EXPECT_EQ(t->pszName, reinterpret_cast<char*>(t + 1));  // name, NUL, schema, NUL, location id
  // ORDERS and its NUL take 7 bytes, SALES and its NUL take 6, so the location id starts 13 bytes
  // after the struct.
  EXPECT_EQ(t->pszSchema, t->pszName + 7);
  EXPECT_EQ(t->pszDatabase, t->pszSchema + 6);
  int64_t loc = -1;
  // pszDatabase points at a binary 8-byte location id, not at text. It follows two strings and may
  // be unaligned, so it is copied out rather than read through a cast pointer.
  memcpy(&loc, t->pszDatabase, 8);
  EXPECT_EQ(loc, 0);
  EXPECT_EQ(t->sColCount, 4);
  EXPECT_EQ(t->lRecLength, 48);
  EXPECT_EQ(t->cType, 'T');
  EXPECT_EQ(t->SchemaId, 10);
  EXPECT_EQ(t->CreatorId, 5);
  EXPECT_EQ(t->DimCount, 2);
  EXPECT_EQ(t->lCard, 500u);
  EXPECT_EQ(t->lPages, 3);
  EXPECT_EQ(cacheOf(t), user_.pDictCache);

  const int64_t id[2] = {200, 0};
  // Loading by name must also have entered the table under its id: this lookup returns the same
  // object and statement 5290, the load by id, does not run.
  ddTable* byId = ddLookupTableById(&env_, id);
  char again[] = "ORDERS";
  char sales[] = "SALES";
  ddTable* byName = ddLookupTableByName(&env_, "MAINDB", sales, again);
  EXPECT_EQ(byId, t);
  EXPECT_EQ(byName, t);
  EXPECT_EQ(runsOf(5280), 1);
  EXPECT_EQ(runsOf(5290), 0);
  // The three pointers are equal, yet each lookup took its own pin, so the same object is unpinned
  // three times.
  for (ddTable* o : {t, byId, byName}) caUnpin(&env_, o, false);

  // By id from another request's view: the schema's name comes by its id.
  utlCacheFlush(&env_);
  // With the cache flushed, the load by id has to run for the first time in this test.
  ddTable* loaded = ddLookupTableById(&env_, id);
  ASSERT_NE(loaded, nullptr);
  EXPECT_STREQ(loaded->pszSchema, "SALES");
  EXPECT_EQ(runsOf(5290), 1);
  caUnpin(&env_, loaded, false);
  expectClean();
}

TEST_F(DdTable, ATableAndItsColumnsAreLoadedInTheirOwnDatabase) {
  orders();
  env_.curdb = 1;  // the request works in the database at location 7
  std::vector<int64_t> dbDuring;
  // Records which database is current at the moment the table query (5290) and the column query
  // (1080) run.
  catFakeOnRun([&](envblock* env, int64_t id) {
    if (id == 5290 || id == 1080) dbDuring.push_back(env->curdb);
  });
  const int64_t id[2] = {200, 0};
  ddTable* t = ddLookupTableById(&env_, id);
  ddColumnsOfTable* list = ddLookupColumnsOfTable(&env_, id);
  ASSERT_TRUE(t && list);
  EXPECT_EQ(list->sColCount, 4);
  // The id's second part is location 0, so both queries must run with curdb 0 although the request
  // stands at 1. The database is opened and closed around each load, and curdb must be back at 1
  // afterwards.
  EXPECT_EQ(dbDuring, (std::vector<int64_t>{0, 0}));
  EXPECT_EQ(ddNeighbours().opens.size(), 2u);
  EXPECT_EQ(ddNeighbours().closes, (std::vector<int64_t>{0, 0}));
  EXPECT_EQ(env_.curdb, 1);
  caUnpin(&env_, t, false);
  caUnpin(&env_, list, false);
  // The hook refers to the local dbDuring, so it has to be removed before the test returns.
  catFakeOnRun(nullptr);
  expectClean();
}

TEST_F(DdTable, TheTypeChoosesTheCacheTheDimensionsAndTheSize) {
  catalog();
  struct Case {
    const char* type;
    int64_t id;
    bool system;
    bool sized;
  };
  // S goes to the shared cache and skips the dimension query; the other types go to the user's
  // cache and run it once. S, T and N have their size read; Q, R and U do not.
  const Case cases[] = {{"S", 300, true, true}, {"T", 301, false, true}, {"Q", 302, false, false},
                        {"R", 303, false, false}, {"U", 304, false, false}, {"N", 305, false, true}};
  ddNeighbours().card = 77;
  for (const Case& c : cases) {
    addTable(("T" + std::to_string(c.id)).c_str(), c.id, c.system ? DD_BOOT_SCHEMA_ID : 10, c.type);
    // The counters add up over the whole loop, so each case compares against the values taken just
    // before its own lookup.
    const int64_t runs710 = runsOf(710);
    const size_t sized = ddNeighbours().sized.size();
    const int64_t id[2] = {c.id, 0};
    ddTable* t = ddLookupTableById(&env_, id);
    ASSERT_NE(t, nullptr) << c.type;
    EXPECT_EQ(cacheOf(t), c.system ? x_DDCache : user_.pDictCache) << c.type;
    EXPECT_EQ(runsOf(710) - runs710, c.system ? 0 : 1) << c.type;
    EXPECT_EQ(ddNeighbours().sized.size() - sized, c.sized ? 1u : 0u) << c.type;
    // A table without a size keeps -1 in both fields; lCard is unsigned, so it is compared with -1
    // converted to uint64_t.
    EXPECT_EQ(t->lCard, c.sized ? 77u : static_cast<uint64_t>(-1)) << c.type;
    EXPECT_EQ(t->lPages, c.sized ? 1 : -1) << c.type;
    caUnpin(&env_, t, false);
  }
  expectClean();
}

TEST_F(DdTable, RefusedAndUnknownTables) {
  orders();
  addTable("TABLES", 1, DD_BOOT_SCHEMA_ID, "S");
  char sys[] = "system";
  char tables[] = "Tables";
  // A location whose boot entries are not in the cache: never loaded.
  env_.curdb = 1;
  Raised r = run([&] { ddLookupTableByName(&env_, nullptr, sys, tables); });
  // Put back at once, since the lookups that follow are meant to run in the main database.
  env_.curdb = 0;
  EXPECT_EQ(r.code, -169);
  EXPECT_EQ(r.text, "can't load tables info");
  EXPECT_EQ(runsOf(5280), 0);

  char s1[] = "SALES";
  char n1[] = "ORDERS";
  // The database name is refused before the table is looked for, although SALES.ORDERS exists.
  r = run([&] { ddLookupTableByName(&env_, "otherdb", s1, n1); });
  EXPECT_EQ(r.code, -288);
  EXPECT_EQ(r.text, "reference to invalid Database");

  char noSchema[] = "NOSCHEMA";
  char noTable[] = "NOTABLE";
  EXPECT_EQ(ddLookupTableByName(&env_, nullptr, noSchema, n1), nullptr);
  EXPECT_EQ(ddLookupTableByName(&env_, nullptr, s1, noTable), nullptr);
  EXPECT_EQ(ddLookupTableByName(&env_, nullptr, s1, noTable), nullptr);
  // Only the two lookups of NOTABLE reached the table query. The unknown schema ended its lookup
  // earlier, and a miss is not remembered, so repeating it queries again.
  EXPECT_EQ(runsOf(5280), 2);  // nothing was cached
  const int64_t none[2] = {999, 0};
  EXPECT_EQ(ddLookupTableById(&env_, none), nullptr);
  int64_t objects = 0;
  // Walks the user's cache from the oldest object to the youngest to count what the failed lookups
  // left in it.
  for (caObjHdr* h = user_.pDictCache->pstOldestObj; h; h = h->pstYoungerObj) objects++;
  EXPECT_EQ(objects, 1);  // the schema SALES alone
  expectClean();
}

TEST_F(DdTable, TheSymbolTablesTableCheckOnTheRealDictionary) {
  orders();
  // The names are string literals, which must not be written to, while the dictionary's lookup by
  // name rewrites the buffers it is given.
  ddTable* t = semCheckTable(&env_, nullptr, "sales ", "orders");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Obid[0], 200);
  EXPECT_STREQ(t->pszName, "ORDERS");
  EXPECT_EQ(t->sColCount, 4);
  caUnpin(&env_, t, false);
  // A missing table raises here, where the dictionary's own lookup returns null.
  Raised r = run([&] { semCheckTable(&env_, nullptr, "SALES", "NOSUCH"); });
  EXPECT_EQ(r.code, -28);
  EXPECT_EQ(standinLastCond().sqlstate, "90400");
  r = run([&] { semCheckTable(&env_, "otherdb", "SALES", "ORDERS"); });
  EXPECT_EQ(r.code, -288);
  expectClean();
}

// ---- Column lists -----------------------------------------------------------------------

TEST_F(DdTable, AColumnListFromTheCatalogRows) {
  // The constraints and the default give the four columns different flags, so that one list covers
  // the flag rules.
  orders();
  addConstraint(1, 200, "PK", "Y", 1);
  addConstraint(2, 200, "NN", "N", 3);  // disabled: PRICE stays nullable
  addConstraint(3, 200, "NN", "Y", 5);
  addConstraint(4, 200, "UQ", "Y", 2);  // not a NOT NULL kind
  addDefault(200, 3);
  const int64_t id[2] = {200, 0};
  ddColumnsOfTable* list = ddLookupColumnsOfTable(&env_, id);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->sColCount, 4);
  EXPECT_EQ(list->TableId[0], 200);
  // The array of column pointers begins right behind the list's header, in the same block.
  EXPECT_EQ(reinterpret_cast<char*>(list->apstColumn), reinterpret_cast<char*>(list + 1));
  struct Want {
    const char* name;
    int64_t colNo;
    int64_t stype;
    int64_t domain;
    int64_t flags;
  };
  // In the flags, 0x1 is nullable, 0x2 is absent for read-only tables and 0x4 means a default. ID
  // and NAME lose 0x1 to the enabled PK and NN, leaving 0x2. AMOUNT keeps it under UQ: 0x3. PRICE
  // has a disabled NN and a default: 0x7. PRICE's length 10 and scale 2 are packed as 0x0A02,
  // while AMOUNT carries only the scale. NAME's domain 100 passes through, but the negative ones
  // do not.
  const Want want[] = {
      {"ID", 1, integerT, 0, 0x2},
      {"AMOUNT", 2, decimalT | 0x0002, static_cast<int64_t>(utlGetDomainId(&env_, decimalT)), 0x3},
      {"PRICE", 3, decimalT | 0x0A02, static_cast<int64_t>(utlGetDomainId(&env_, decimalT | 0x0A02)), 0x7},
      {"NAME", 5, varcharT | 20, 100, 0x2},
  };
  for (int64_t i = 0; i < 4; i++) {
    const ddColumn* c = list->apstColumn[i];
    EXPECT_STREQ(c->acName, want[i].name);
    // A column's TableId holds its own number, then the table's id and location: the same three
    // values as its cache key.
    EXPECT_EQ(c->TableId[0], want[i].colNo);
    EXPECT_EQ(c->TableId[1], 200);
    EXPECT_EQ(c->TableId[2], 0);
    EXPECT_EQ(c->lAid, 1000 + want[i].colNo);
    EXPECT_EQ(c->stype, want[i].stype) << c->acName;
    EXPECT_EQ(c->lDomainId, want[i].domain) << c->acName;
    EXPECT_EQ(c->sFlags, want[i].flags) << c->acName;
  }
  EXPECT_EQ(cacheOf(list), user_.pDictCache);
  caUnpin(&env_, list, false);
  expectClean();
}

TEST_F(DdTable, ReadOnlyTablesAndTheDefaultsTable) {
  catalog();
  struct Case {
    const char* name;
    int64_t id;
    int64_t schemaId;
    const char* type;
    int64_t flags;  // of its one column, which has a default row
    bool defaultsRun;
  };
  // Types R and N lose bit 0x2, giving 0x5, while U keeps it and gives 0x7. For DEFAULTS itself
  // the defaults query (2020) is skipped, so its column shows 0x3 even though a default row exists
  // for it.
  const Case cases[] = {{"V1", 400, 10, "R", 0x5, true},
                        {"SNAP", 401, 10, "N", 0x5, true},
                        {"V2", 402, 10, "U", 0x7, true},
                        {"DEFAULTS", 403, DD_BOOT_SCHEMA_ID, "S", 0x3, false}};
  for (const Case& c : cases) {
    addTable(c.name, c.id, c.schemaId, c.type);
    addColumn(c.id, 1, "C");
    addDefault(c.id, 1);
    const int64_t runs = runsOf(2020);
    const int64_t id[2] = {c.id, 0};
    ddColumnsOfTable* list = ddLookupColumnsOfTable(&env_, id);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->sColCount, 1);
    EXPECT_EQ(list->apstColumn[0]->sFlags, c.flags) << c.name;
    EXPECT_EQ(runsOf(2020) - runs, c.defaultsRun ? 1 : 0) << c.name;
    EXPECT_EQ(cacheOf(list), c.type[0] == 'S' ? x_DDCache : user_.pDictCache);
    caUnpin(&env_, list, false);
  }
  expectClean();
}

TEST_F(DdTable, BadColumnRowsRaiseAndLeaveNothing) {
  orders();
  addTable("ODD", 210, 10, "T");
  // Type number 99 has no conversion, so building the list has to fail halfway.
  addColumn(210, 1, "X", 99);
  const int64_t odd[2] = {210, 0};
  Raised r = run([&] { ddLookupColumnsOfTable(&env_, odd); });
  EXPECT_EQ(r.code, -11);
  EXPECT_EQ(r.text, "cannot convert user type");
  // A list that failed while being built must not be found by a later lookup.
  EXPECT_FALSE(cached(ddCOLUMNSOFTABLE_OBJ, {210, 0}));
  expectClean();

  // Catalog rows naming a column the table does not have.
  const int64_t id[2] = {200, 0};
  // The first pass points a key constraint at column 4, which lies inside the number range but is
  // missing; the second points a default at column 9, past the last one. Old rows are cleared
  // first so that each pass meets a single bad row.
  for (int pass = 0; pass < 2; pass++) {
    catFakeTable("defaults").clear();
    catFakeTable("constraintcols").clear();
    catFakeTable("constraints").clear();
    if (pass == 0)
      addConstraint(1, 200, "PK", "Y", 4);  // the gap
    else
      addDefault(200, 9);
    Catalog c = catalogError([&] { ddLookupColumnsOfTable(&env_, id); });
    EXPECT_TRUE(c.raised);
    EXPECT_EQ(c.obid, 200u);
    // The error names the catalog table that held the bad row, which tells the two passes apart.
    EXPECT_EQ(c.table, pass == 0 ? "system.constraintcols" : "system.defaults");
    EXPECT_FALSE(cached(ddCOLUMNSOFTABLE_OBJ, {200, 0}));
    expectClean();
  }
}

TEST_F(DdTable, AnEmptyListIsTracedUnlessTracesAreQuiet) {
  catalog();
  addTable("EMPTY", 220, 10, "T");
  struct Case {
    int64_t bits;
    int64_t suppress;
    int64_t pci;
    bool traced;
  };
  // The trace needs the XTRC_INFO bit and both xSuppressTrace and PCI_Enabled at zero; the last
  // three cases break one condition each.
  const Case cases[] = {{XTRC_INFO, 0, 0, true}, {0, 0, 0, false}, {XTRC_INFO, 1, 0, false}, {XTRC_INFO, 0, 1, false}};
  const int64_t id[2] = {220, 0};
  for (const Case& c : cases) {
    level(c.bits);
    xSuppressTrace = c.suppress;
    PCI_Enabled = c.pci;
    ddColumnsOfTable* list = ddLookupColumnsOfTable(&env_, id);
    ASSERT_NE(list, nullptr);
    // A table without columns still yields a list object, with a count of 0, not a null pointer.
    EXPECT_EQ(list->sColCount, 0);
    EXPECT_EQ(bridge_test::traced.find("table has no columns: drop and recreate") != std::string::npos, c.traced) << c.bits;
    caUnpin(&env_, list, false);
    // Without the flush the next case would get the cached list, and the code that writes the
    // trace would not run.
    utlCacheFlush(&env_);
  }
  EXPECT_EQ(runsOf(1400), 0);  // no columns: no flag queries
  expectClean();
}

// ---- Single columns ---------------------------------------------------------------------

TEST_F(DdTable, SingleColumnsAreCopiedFromTheList) {
  orders();
  addColumn(200, 6, "Mixed");
  const int64_t id[2] = {200, 0};
  // This first lookup loads the column list. The query count is taken after it, so the later
  // lookups must be served from that list.
  ddColumn* byNo = ddLookupColumnByNumber(&env_, id, 3);
  ASSERT_NE(byNo, nullptr);
  const auto runs = catFakeRunIds().size();
  char name[] = "price ";
  ddColumn* byName = ddLookupColumnByName(&env_, id, name);
  EXPECT_STREQ(name, "PRICE");
  EXPECT_EQ(byName, byNo);  // the name key of the same object
  EXPECT_STREQ(byNo->acName, "PRICE");
  EXPECT_EQ(byNo->sFlags, 0x3);
  // The cached object is the size of one ddColumn, so it does not hold the list it was taken from.
  EXPECT_EQ(caHeaderOf(byNo)->ulDataSize, static_cast<int64_t>(sizeof(ddColumn)));
  char other[] = "name";
  ddColumn* n = ddLookupColumnByName(&env_, id, other);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->TableId[0], 5);
  EXPECT_EQ(catFakeRunIds().size(), runs);  // no query of their own
  EXPECT_EQ(ddLookupColumnByNumber(&env_, id, 4), nullptr);  // the gap
  char mixed[] = "Mixed";
  EXPECT_EQ(ddLookupColumnByName(&env_, id, mixed), nullptr);  // upper-cased, then matched exactly

  ddColumnsOfTable* list = ddLookupColumnsOfTable(&env_, id);
  // Starts at a value that is neither a position nor -1, so a search that failed to set it would
  // be noticed.
  int64_t ind = 7;
  // Unlike the lookup by name, this search ignores case. It reports the position in the list and
  // not the column number: Mixed is column 6 at index 4.
  EXPECT_EQ(ddFindColumnInTableStar(&env_, list, "mixed", &ind), list->apstColumn[4]);
  EXPECT_EQ(ind, 4);
  EXPECT_EQ(ddFindColumnInTableStar(&env_, list, "Amount", &ind), list->apstColumn[1]);
  EXPECT_EQ(ind, 1);
  EXPECT_EQ(ddFindColumnInTableStar(&env_, list, "NOSUCH", &ind), nullptr);
  EXPECT_EQ(ind, -1);
  // byNo and byName are one object pinned twice, so it is unpinned twice here.
  for (void* o : {static_cast<void*>(byNo), static_cast<void*>(byName), static_cast<void*>(n),
                  static_cast<void*>(list)})
    caUnpin(&env_, o, false);
  EXPECT_DEATH(ddLookupColumnByNumber(&env_, id, 0), "Assertion failure: \\(sColNo > 0\\)");
  expectClean();
}

// ---- Statistics -------------------------------------------------------------------------

TEST_F(DdTable, StatisticsPerUserAndTheirFlush) {
  orders();
  ddNeighbours().selOfVal = 0.25;
  ddNeighbours().selOfNul = 0.5;
  stColStats* s = ddLookupStatsByNumber(&env_, 200, 0, 3);
  ASSERT_NE(s, nullptr);
  // The size and the field checks pin down the layout of the statistics object.
  EXPECT_EQ(caHeaderOf(s)->ulDataSize, 48);
  EXPECT_EQ(s->TableID, 200);
  EXPECT_EQ(s->ColID, 3);
  EXPECT_EQ(s->LocID, 0);
  EXPECT_EQ(s->dSelOfVal, 0.25);
  EXPECT_EQ(s->dSelOfNul, 0.5);
  EXPECT_EQ(cacheOf(s), user_.pDictCache);
  stColStats* again = ddLookupStatsByNumber(&env_, 200, 0, 3);
  EXPECT_EQ(again, s);
  // Two lookups but one call to the neighbour: the second came from the cache.
  EXPECT_EQ(ddNeighbours().statsCalls, 1);
  caUnpin(&env_, s, false);
  caUnpin(&env_, again, false);
  // Statistics stay in the user's cache even for a system table, unlike the table object of type
  // S, which goes to the shared one.
  stColStats* sys = ddLookupStatsByNumber(&env_, 12, 0, 1);  // a system table's, per user too
  EXPECT_EQ(cacheOf(sys), user_.pDictCache);
  caUnpin(&env_, sys, false);

  // Table id 0 does not stand for all tables: the entry of table 200 has to survive this call.
  ddFlushStats(&env_, 0);
  EXPECT_TRUE(cached(ddCOLSTATS_OBJ, {200, 3}));
  ddFlushStats(&env_, 200);
  EXPECT_FALSE(cached(ddCOLSTATS_OBJ, {200, 3}));
  EXPECT_TRUE(cached(ddCOLSTATS_OBJ, {12, 1}));
  // The location passed in must be that of the current database; any other stops the server on an
  // assertion.
  EXPECT_DEATH(ddLookupStatsByNumber(&env_, 200, kUserLoc, 1),
               "Assertion failure: \\(LocationID == x_dbdesc\\[ENVBLOCK\\(curdb\\)\\]\\.LocId\\)");
  expectClean();
}

// The cache outlives transactions: a user table's size and its columns'
// statistics are read again once in each, without a catalog query.
TEST_F(DdTable, SizesAndStatisticsAreReadAgainInEachTransaction) {
  orders();
  ddNeighbours().card = 500;
  const int64_t id[2] = {200, 0};
  ddTable* t = ddLookupTableById(&env_, id);
  ASSERT_NE(t, nullptr);
  stColStats* s = ddLookupStatsByNumber(&env_, 200, 0, 3);
  ASSERT_NE(s, nullptr);
  caUnpin(&env_, s, false);
  // Both answers change within the same transaction, and the cached 500 must still be returned.
  ddNeighbours().card = 900;
  ddNeighbours().selOfVal = 0.125;
  ddTable* same = ddLookupTableById(&env_, id);
  EXPECT_EQ(same->lCard, 500u);
  caUnpin(&env_, same, false);
  EXPECT_EQ(ddNeighbours().statsCalls, 1);

  // The cached objects are compared with this counter, so raising it makes the next lookup read
  // the size and the statistics again.
  user_.ulDictTran++;  // the next transaction
  same = ddLookupTableById(&env_, id);
  // The same object is refreshed in place while t still pins it, so a holder of the old pointer
  // sees 900 too.
  EXPECT_EQ(same, t);
  EXPECT_EQ(same->lCard, 900u);
  caUnpin(&env_, same, false);
  s = ddLookupStatsByNumber(&env_, 200, 0, 3);
  EXPECT_EQ(s->dSelOfVal, 0.125);
  EXPECT_EQ(ddNeighbours().statsCalls, 2);
  caUnpin(&env_, s, false);
  caUnpin(&env_, t, false);
  EXPECT_EQ(runsOf(5290), 1);
  expectClean();
}

// ---- Removing a table's objects ---------------------------------------------------------

TEST_F(DdTable, EradicatingATableRemovesEveryObjectOfIt) {
  orders();
  addRemote(200, 3, "S", "T");
  const int64_t id[2] = {200, 0};
  // Loads objects of many kinds for the table and unpins them at once; they remain cached. It is
  // used before the removal and again after it. The privileges cover grantees 0 and 42, on the
  // table and on single columns.
  auto loadAll = [&] {
    std::vector<void*> got;
    got.push_back(ddLookupTableById(&env_, id));
    got.push_back(ddLookupColumnByNumber(&env_, id, 1));
    got.push_back(ddLookupColumnByNumber(&env_, id, 5));
    got.push_back(ddLookupStatsByNumber(&env_, 200, 0, 1));
    got.push_back(ddLookupPriv(&env_, semTableObj, 0, 200, 0));
    got.push_back(ddLookupPriv(&env_, semTableObj, 42, 200, 0));
    got.push_back(ddLookupPriv(&env_, semColumnObj, 42, 200, 5));
    got.push_back(ddLookupPriv(&env_, semColumnObj, 0, 200, 1));
    got.push_back(ddLookupRemoteById(&env_, id));
    for (int64_t flag : {ddTRIG_INS, ddTRIG_DEL, ddTRIG_UPD}) got.push_back(ddLookupTriggersOnTable(&env_, id, flag));
    for (void* o : got) {
      EXPECT_NE(o, nullptr);
      if (o) caUnpin(&env_, o, false);
    }
  };
  loadAll();
  // The constraint sets, and the table's keys through its unique-key set.
  addCons(50, 200, "PK", {1}, 900);
  addCons(51, 200, "UK", {5, 2}, 901);
  for (void* o : std::vector<void*>{ddLookupChildConstraintsOnTable(&env_, id), ddLookupParentConstraintsOnTable(&env_, id),
                                     ddLookupCheckConstraintsOnTable(&env_, id), ddLookupUniqConstraintsOnTable(&env_, id)})
    caUnpin(&env_, o, false);
  EXPECT_TRUE(cached(ddCONSTRAINT_UNIQ_OBJ, {50, 0}));
  EXPECT_TRUE(cached(ddCONSTRAINT_UNIQ_OBJ, {51, 0}));
  // Another table's objects stay.
  caUnpin(&env_, ddLookupPriv(&env_, semTableObj, 42, 201, 0), false);

  const int64_t zero[2] = {0, 0};
  const auto before = catFakeRunIds().size();
  // An id of {0, 0} must be accepted and cause no catalog query.
  ddEradicateTableInfo(&env_, zero);
  EXPECT_EQ(catFakeRunIds().size(), before);
  ddEradicateTableInfo(&env_, id);
  for (CAOBJ kind : {ddTABLE_OBJ, ddREMOTE_OBJ, ddTRIGGER_INS_OBJ, ddTRIGGER_DEL_OBJ, ddTRIGGER_UPD_OBJ,
                     ddCONSTRAINT_RICHILD_OBJ, ddCONSTRAINT_RIPARENT_OBJ, ddCONSTRAINT_CHECK_OBJ,
                     ddCONSTRAINTSONTABLE_UNIQ_OBJ, ddCOLUMNSOFTABLE_OBJ})
    EXPECT_FALSE(cached(kind, {200, 0})) << kind;
  EXPECT_FALSE(cached(ddCOLUMN_OBJ, {1, 200, 0}));
  EXPECT_FALSE(cached(ddCOLUMN_OBJ, {5, 200, 0}));
  EXPECT_FALSE(cached(ddCOLSTATS_OBJ, {200, 1}));
  EXPECT_FALSE(cached(ddCONSTRAINT_UNIQ_OBJ, {50, 0}));
  EXPECT_FALSE(cached(ddCONSTRAINT_UNIQ_OBJ, {51, 0}));
  // The third number is the object type: 2 for the table, 3 for a column. Both grantees' entries
  // must go, so removal cannot match on a single grantee.
  for (const std::vector<int64_t>& k : {std::vector<int64_t>{0, 200, 2, 0}, {42, 200, 2, 0}, {42, 200, 3, 5},
                                        {0, 200, 3, 1}})
    EXPECT_FALSE(cached(ddPRIV_OBJ, k));
  EXPECT_TRUE(cached(ddPRIV_OBJ, {42, 201, 2, 0}));

  const int64_t runs5290 = runsOf(5290);
  const int64_t runs1080 = runsOf(1080);
  loadAll();  // every lookup loads again
  EXPECT_EQ(runsOf(5290), runs5290 + 1);
  // Two columns are looked up again, but they share one column list, so its query runs only once
  // more.
  EXPECT_EQ(runsOf(1080), runs1080 + 1);
  expectClean();
}

// After the column list was dropped (as ADD COLUMN drops it), the caller's
// column numbers find the column objects the list would: every object of
// the table goes, another table's stays, and no query runs.
TEST_F(DdTable, EradicatingByColumnNumbersLoadsNoList) {
  orders();
  const int64_t id[2] = {200, 0};
  std::vector<void*> got{ddLookupTableById(&env_, id),
                         ddLookupColumnByNumber(&env_, id, 1),
                         ddLookupColumnByNumber(&env_, id, 5),
                         ddLookupStatsByNumber(&env_, 200, 0, 5),
                         ddLookupPriv(&env_, semTableObj, 42, 200, 0),
                         ddLookupPriv(&env_, semColumnObj, 42, 200, 5),
                         ddLookupUniqConstraintsOnTable(&env_, id),
                         ddLookupPriv(&env_, semTableObj, 42, 201, 0)};
  for (void* o : got) {
    ASSERT_NE(o, nullptr);
    caUnpin(&env_, o, false);
  }
  // The assertion also proves that the list was cached, which the column lookups above caused.
  ASSERT_TRUE(caDelete(&env_, user_.pDictCache, sizeof id, id, ddCOLUMNSOFTABLE_OBJ));
  const auto before = catFakeRunIds().size();
  // Columns 2 and 3 have no cached objects of their own; naming them must do no harm.
  const int64_t cols[] = {1, 2, 3, 5};
  ddEradicateTableInfo(&env_, id, user_.pDictCache, cols, 4);
  EXPECT_EQ(catFakeRunIds().size(), before);
  for (CAOBJ kind : {ddTABLE_OBJ, ddCONSTRAINTSONTABLE_UNIQ_OBJ, ddCOLUMNSOFTABLE_OBJ})
    EXPECT_FALSE(cached(kind, {200, 0})) << kind;
  EXPECT_FALSE(cached(ddCOLUMN_OBJ, {1, 200, 0}));
  EXPECT_FALSE(cached(ddCOLUMN_OBJ, {5, 200, 0}));
  EXPECT_FALSE(cached(ddCOLSTATS_OBJ, {200, 5}));
  EXPECT_FALSE(cached(ddPRIV_OBJ, {42, 200, 2, 0}));
  EXPECT_FALSE(cached(ddPRIV_OBJ, {42, 200, 3, 5}));
  EXPECT_TRUE(cached(ddPRIV_OBJ, {42, 201, 2, 0}));
  expectClean();
}

// ---- Privileges -------------------------------------------------------------------------

TEST_F(DdTable, ADbaHoldsOnlyTheDbaBitOnEveryObject) {
  catFakeTable("dbaprivs").push_back(row("dbaprivs", {{"Grantee", catFakeInt(42)}, {"Grantable", catFakeBytes("Y")}}));
  // This SELECT grant on the table must not show up in the masks: for a DBA the object's own
  // tables are not read.
  addPriv("tabprivs", "TableId", 200, 42, "S", "Y");
  for (int64_t type = semDBA; type <= semDomainObj; type++) {
    ddPriv* p = ddLookupPriv(&env_, type, 42, 200, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->lPrivMask, ddPRIV_DBA) << type;
    EXPECT_EQ(p->lGrantOpMask, ddPRIV_DBA) << type;
    EXPECT_EQ(p->sObjectType, type);
    caUnpin(&env_, p, false);
  }
  // One DBA query for each of the six object types, since every type has its own cache entry, and
  // none of the object queries.
  EXPECT_EQ(runsOf(1840), 6);
  EXPECT_EQ(runsOf(5460) + runsOf(4880) + runsOf(881) + runsOf(4280) + runsOf(2280), 0);
  expectClean();
}

TEST_F(DdTable, PrivilegesFromTheObjectsTable) {
  addPriv("tabprivs", "TableId", 200, 42, "S", "N");
  addPriv("tabprivs", "TableId", 200, 42, "I", "Y");
  addPriv("tabprivs", "TableId", 200, 7, "D", "Y");  // another grantee
  addPriv("colprivs", "TableId", 200, 42, "S", "N", 1);
  addPriv("colprivs", "TableId", 200, 42, "U", "Y", 2);
  addPriv("schemaprivs", "schemaId", 10, 42, "A", "Y");
  addPriv("routineprivs", "RoutineId", 30, 42, "E", "N");
  addPriv("domainprivs", "DomainId", 100, 42, "G", "Y");
  struct Case {
    int64_t type;
    int64_t obj;
    int64_t seq;
    int64_t priv;
    int64_t grant;
    int64_t query;
  };
  const Case cases[] = {
      {semTableObj, 200, 0, ddPRIV_SELECT | ddPRIV_INSERT, ddPRIV_INSERT, 5460},
      {semColumnObj, 200, 0, ddPRIV_COL_SELECT | ddPRIV_COL_UPDATE, ddPRIV_COL_UPDATE, 881},
      {semColumnObj, 200, 2, ddPRIV_COL_UPDATE, ddPRIV_COL_UPDATE, 880},
      {semSchemaObj, 10, 0, ddPRIV_OWNER, ddPRIV_OWNER, 4880},
      {semRoutineObj, 30, 0, ddPRIV_EXECUTE, 0, 4280},
      {semDomainObj, 100, 0, ddPRIV_USAGE, ddPRIV_USAGE, 2280},
      {semTableObj, 201, 0, 0, 0, 5460},  // nothing granted
  };
  for (const Case& c : cases) {
    env_.sysman = 0;
    int64_t sysmanDuring = -1;
    // Set anew in each round because it refers to that round's sysmanDuring. It shows that sysman
    // is raised to 1 while the catalog is read; afterwards it must be 0 again.
    catFakeOnRun([&](envblock* env, int64_t) { sysmanDuring = env->sysman; });
    const int64_t runs = runsOf(c.query);
    ddPriv* p = ddLookupPriv(&env_, c.type, 42, c.obj, c.seq);
    // Even with nothing granted the result is an object with both masks 0, so callers test the
    // masks and not the pointer.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->lAuthId, 42);
    EXPECT_EQ(p->lObjId, c.obj);
    EXPECT_EQ(p->sColumnSeq, c.seq);
    EXPECT_EQ(p->lPrivMask, c.priv) << c.query;
    EXPECT_EQ(p->lGrantOpMask, c.grant) << c.query;
    EXPECT_EQ(runsOf(c.query) - runs, 1) << c.query;
    EXPECT_EQ(sysmanDuring, 1);
    EXPECT_EQ(env_.sysman, 0);
    EXPECT_EQ(cacheOf(p), user_.pDictCache);
    const auto all = catFakeRunIds().size();
    ddPriv* again = ddLookupPriv(&env_, c.type, 42, c.obj, c.seq);  // cached, also with both masks 0
    EXPECT_EQ(again, p);
    EXPECT_EQ(catFakeRunIds().size(), all);
    caUnpin(&env_, p, false);
    caUnpin(&env_, again, false);
  }
  catFakeOnRun(nullptr);
  expectClean();
}

TEST_F(DdTable, PrivilegeFailures) {
  env_.sysman = 0;
  // Type 6 is one past the last known object type.
  Raised r = run([&] { ddLookupPriv(&env_, 6, 42, 200, 0); });
  EXPECT_EQ(r.code, -280);
  EXPECT_EQ(r.text, "unknown object type");
  EXPECT_EQ(env_.sysman, 0);

  catFakeOnRun([&](envblock* env, int64_t id) {
    // Raises from inside the query, while sysman is 1, to check that it is put back on the error
    // path as well.
    if (id == 5460) excJump(env->exceptions, excError(env, -77, "engine failure"));
  });
  r = run([&] { ddLookupPriv(&env_, semTableObj, 42, 200, 0); });
  EXPECT_EQ(r.code, -77);
  EXPECT_EQ(env_.sysman, 0);
  // The hook must go before the next lookup, or that one would fail with -77 before reaching the
  // bad letter.
  catFakeOnRun(nullptr);

  // A letter the catalog should not hold: the statement fails, the server lives.
  addPriv("tabprivs", "TableId", 200, 42, "X", "N");
  Catalog c = catalogError([&] { ddLookupPriv(&env_, semTableObj, 42, 200, 0); });
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(c.obid, 200u);
  EXPECT_EQ(c.table, "system.tabprivs");
  EXPECT_EQ(env_.sysman, 0);
  EXPECT_FALSE(cached(ddPRIV_OBJ, {42, 200, 2, 0}));
  expectClean();

  EXPECT_DEATH(ddLookupPriv(&env_, semTableObj, -1, 200, 0),
               "Assertion failure: \\(\\(lAuthId >= 0\\) && \\(sObjectType >= 0\\) && \\(lObjectId >= 0\\) && "
               "\\(sColumnSeq >= 0\\)\\)");
  // The bit 0x400 has no letter, and the conversion asserts instead of returning null.
  EXPECT_DEATH(ddPrivBitMaskToString(0x400), "Assertion failure: \\(text != nullptr\\)");
}

TEST_F(DdTable, BothLetterMapsCoverTheWholeTable) {
  struct Case {
    int64_t bit;
    const char* letter;
  };
  // S, I, U and R appear twice, once for a table bit and once for a column bit: S is 0x10 for a
  // table and 0x40000 for a column. Going from bit to letter needs no hint, but the way back needs
  // the column argument.
  const Case cases[] = {{0x1, "B"},     {0x2, "I"},      {0x4, "D"},      {0x8, "U"},       {0x10, "S"},
                        {0x20, "R"},    {0x40, "E"},     {0x80, "G"},     {0x100, "T"},     {0x200, " "},
                        {0x10000, "A"}, {0x40000, "S"},  {0x80000, "I"},  {0x100000, "U"},  {0x200000, "R"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(ddPrivBitMaskToString(c.bit), c.letter) << c.bit;
    const bool column = (c.bit & ddPRIV_COL_MASK) != 0;
    EXPECT_EQ(ddPrivStringToBitMask(c.letter, column), c.bit) << c.bit;
    // The four privileges left out here have a separate column bit, so asking for their column
    // form would not return the table bit.
    if (!column && c.bit != ddPRIV_SELECT && c.bit != ddPRIV_INSERT && c.bit != ddPRIV_UPDATE &&
        c.bit != ddPRIV_REFERENCES) {
      EXPECT_EQ(ddPrivStringToBitMask(c.letter, true), c.bit) << c.bit;  // no column form: the table bit
    }
  }
  // An unknown letter gives 0 and not an assertion, and the match is case-sensitive, so a small s
  // is unknown too.
  EXPECT_EQ(ddPrivStringToBitMask("X", false), 0);
  EXPECT_EQ(ddPrivStringToBitMask("s", true), 0);
}

}  // namespace
