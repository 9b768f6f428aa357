// The dictionary over the catalog's test double: the lookup order of the two
// caches, the load protocol (clean-up, database switch, request state), the
// life of cached objects, and the schema, database, remote, domain and
// trigger loaders.
#include "server/jastrel/dd/tests/dd_fixture.h"

#include <thread>

namespace {

using namespace dd_test;

// ---- Lookup ---------------------------------------------------------------------------

TEST_F(Dd, AServerWideHitIsTheAnswerWithoutAskingTheUsersCache) {
  // An object of the same kind and key in the user's cache is never seen.
  std::vector<char> image(static_cast<size_t>(ddSchemaSize("SYSTEM")));
  // The id 999 differs from DD_BOOT_SCHEMA_ID, so the id check below tells which of the two
  // objects was returned.
  ddFillSchema(image.data(), 999, "SYSTEM", 77);
  // Two keys are registered: the 8-byte id at offset 0, and the name with 7 bytes, six letters of
  // SYSTEM and the closing NUL.
  const caKeyInfo keys[2] = {{8, 0}, {7, DD_SCHEMA_NAME_OFFSET}};
  int64_t status = 0;
  void* shadow = caInsert(&env_, user_.pDictCache, 2, keys, ddSCHEMA_OBJ, static_cast<int64_t>(image.size()),
                          image.data(), &status, 0);
  // The pin from the insert is given back here, so a count of 0 after the lookup shows that the
  // lookup left no pin on this object.
  caUnpin(&env_, shadow, false);
  const size_t runs = catFakeRunIds().size();
  ddSchema* s = ddLookupSchemaByName(&env_, "SYSTEM");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(cacheOf(s), x_DDCache);
  EXPECT_EQ(s->lSchemaId, DD_BOOT_SCHEMA_ID);
  EXPECT_EQ(caHeaderOf(shadow)->shNumPinners, 0);
  EXPECT_EQ(caHeaderOf(s)->shNumPinners, 1);  // exactly one pin for the caller
  caUnpin(&env_, s, false);
  EXPECT_EQ(catFakeRunIds().size(), runs);  // no catalog query
  expectClean();
}

// Query 5070 loads a schema by name and 5020 by id. One load registers both keys, which is why the
// lookup by id is a hit and 5020 never runs. Three results for one object mean three pins.
TEST_F(Dd, AMissInBothCachesLoadsAndEveryResultCarriesOnePin) {
  catalog();
  ddSchema* a = ddLookupSchemaByName(&env_, "SALES");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(runsOf(5070), 1);
  EXPECT_EQ(caHeaderOf(a)->shNumPinners, 1);
  ddSchema* b = ddLookupSchemaByName(&env_, "SALES");  // a hit now
  ddSchema* c = ddLookupSchemaById(&env_, 10);         // the id key finds the same object
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(runsOf(5070), 1);
  EXPECT_EQ(runsOf(5020), 0);
  EXPECT_EQ(caHeaderOf(a)->shNumPinners, 3);
  for (ddSchema* s : {a, b, c}) caUnpin(&env_, s, false);
  expectClean();
}

// PUBLIC is kept in the server-wide cache, so the second user gets the first user's object by
// pointer, and its own cache stays empty to the end.
TEST_F(Dd, TwoUsersShareOneSystemSchemaLoadedByOneQuery) {
  catalog();
  ddSchema* first = ddLookupSchemaByName(&env_, "PUBLIC");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cacheOf(first), x_DDCache);

  // A second user: its own request and its own dictionary cache.
  ThreadRequest other(kUser + 1);
  userctrl user2{};
  user2.lIsoLevel = 1001;
  user2.trncor = 8;
  other.env.xactive = &user2;
  other.env.curdb = 0;
  // The second user's caches must exist before its first lookup and are freed only after its last
  // unpin.
  ddUserCachesAlloc(&other.env, &user2);
  ddSchema* second = ddLookupSchemaByName(&other.env, "PUBLIC");
  EXPECT_EQ(second, first);
  EXPECT_EQ(runsOf(5070), 1);
  caUnpin(&other.env, second, false);
  caUnpin(&env_, first, false);
  EXPECT_EQ(user2.pDictCache->pstOldestObj, nullptr);
  ddUserCachesFree(&other.env, &user2);
  expectClean();
}

TEST_F(Dd, TwoRequestsMissingOneSharedObjectBothGetAValidOne) {
  catalog();
  EXPECT_EQ(ddLookupSchemaByName(&env_, "NOSUCH"), nullptr);  // the plan is compiled before the race
  ddSchema* got[2] = {};
  // Each thread has its own request, user, thread record and user cache, and writes its own
  // element of got, so the server-wide cache is where the two lookups meet.
  auto worker = [&](int i) {
    ThreadRequest req(kUser + 1 + i);
    userctrl user{};
    user.lIsoLevel = 1001;
    user.trncor = 7;
    ThreadInfo thread;
    req.env.xactive = &user;
    req.env.pstThisThread = &thread;
    req.env.curdb = 0;
    ddUserCachesAlloc(&req.env, &user);
    got[i] = ddLookupSchemaByName(&req.env, "PUBLIC");
    if (got[i]) {
      EXPECT_EQ(got[i]->lSchemaId, 3);
      EXPECT_STREQ(got[i]->pszName, "PUBLIC");
      // The pin goes before the user's caches are freed. After the join got is only compared with
      // null, because an unpinned object may already be gone.
      caUnpin(&req.env, got[i], false);
    }
    ddUserCachesFree(&req.env, &user);
    hpFreeAll(&req.env, x_CallHeap);
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_NE(got[0], nullptr);
  EXPECT_NE(got[1], nullptr);
  ddSchema* after = ddLookupSchemaByName(&env_, "PUBLIC");  // one findable object, whoever loaded it
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->lSchemaId, 3);
  caUnpin(&env_, after, false);
  caMakeRoom(&env_, x_DDCache);  // frees a private duplicate, if the race made one
  expectClean();
}

TEST_F(Dd, UserObjectsGoToTheUsersCache) {
  catalog();
  // Table 40 is made remote through connection 3, so that a remote object can be looked up beside
  // the schema and the domain.
  addRemote(40, 3, "S", "T");
  ddSchema* s = ddLookupSchemaByName(&env_, "SALES");
  ddDomain* d = ddLookupDomainByName(&env_, nullptr, "SALES", "MONEY");
  const int64_t table[2] = {40, 0};
  ddRemote* r = ddLookupRemoteById(&env_, table);
  ASSERT_TRUE(s && d && r);
  for (void* o : {static_cast<void*>(s), static_cast<void*>(d), static_cast<void*>(r)}) {
    EXPECT_EQ(cacheOf(o), user_.pDictCache);
    caUnpin(&env_, o, false);
  }
  expectClean();
}

// ---- Load protocol ----------------------------------------------------------------------

TEST_F(Dd, AQueryThatRaisesLeavesNothingFindableAndTheNextLookupLoadsAgain) {
  catalog();
  // The failure comes after the object was created: blobFetch of the default.
  addDomain("WITHDEF", 102, 10, {{"Default", catFakeInt(900)}, {"DefaultSize", catFakeInt(4)}});
  bool fail = true;
  catFakeOnRun([&](envblock* env, int64_t id) {
    // Query 3 fetches the blob, after query 2420 has delivered the domain's row. Raising here
    // interrupts the load when an object already exists but is not complete.
    if (id == 3 && fail) excJump(env->exceptions, excError(env, -77, "engine failure"));
  });
  catFakeTable("blobs").push_back({catFakeInt(900), catFakeInt(4), catFakeBytes("abcd")});
  env_.sysman = 0;
  Raised r = run([&] { ddLookupDomainByName(&env_, nullptr, "SALES", "WITHDEF"); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.code, -77);
  EXPECT_EQ(env_.curdb, 0);
  EXPECT_EQ(env_.sysman, 0);
  int64_t id = 102;
  // The cache is searched directly by id, because a dictionary lookup would load the domain again
  // and hide a leftover. With caNOPIN there is no pin to give back.
  EXPECT_EQ(caLookup(&env_, user_.pDictCache, 8, &id, ddDOMAIN_OBJ, caNOPIN), nullptr);
  expectClean();

  fail = false;
  ddDomain* d = ddLookupDomainByName(&env_, nullptr, "SALES", "WITHDEF");
  ASSERT_NE(d, nullptr);
  // One run belongs to the failed load and one to the repeat, so the failure left no entry that
  // could answer in its place.
  EXPECT_EQ(runsOf(2420), 2);
  caUnpin(&env_, d, false);
  expectClean();
}

TEST_F(Dd, AQueryWithoutARowCachesNothingAndTheNextLookupQueriesAgain) {
  catalog();
  EXPECT_EQ(ddLookupSchemaByName(&env_, "NOSUCH"), nullptr);
  EXPECT_EQ(ddLookupSchemaByName(&env_, "NOSUCH"), nullptr);
  // Two misses cost two queries: absence is not remembered, so a schema created in the meantime
  // would be found by the next lookup.
  EXPECT_EQ(runsOf(5070), 2);
  EXPECT_EQ(ddLookupDomainById(&env_, 555), nullptr);
  EXPECT_EQ(ddLookupDomainById(&env_, 555), nullptr);
  EXPECT_EQ(runsOf(2430), 2);
  EXPECT_EQ(user_.pDictCache->pstOldestObj, nullptr);
  expectClean();
}

TEST_F(Dd, TheRequestStateIsRestoredAfterEveryLoad) {
  catalog();
  for (int64_t sysman : {0, 1}) {
    env_.sysman = sysman;
    ddDatabase* db = ddLookupDatabaseByName(&env_, "maindb");  // runs as the system, on database 0
    ASSERT_NE(db, nullptr);
    caUnpin(&env_, db, false);
    EXPECT_EQ(env_.sysman, sysman);
    EXPECT_EQ(env_.curdb, 0);
  }
  // The record's load from another current database switches to database 0
  // only for its own time.
  caDelete(&env_, x_DDCache, 8, std::vector<int64_t>{0}.data(), ddDATABASE_OBJ);
  // The record was just deleted from the cache, so the next lookup has to load it. Starting from
  // database 1 makes a forgotten switch back visible, which a start from 0 would not.
  env_.curdb = 1;
  env_.sysman = 0;
  ddDatabase* db = ddLookupDatabaseById(&env_, 0);
  ASSERT_NE(db, nullptr);
  caUnpin(&env_, db, false);
  EXPECT_EQ(env_.curdb, 1);
  EXPECT_EQ(env_.sysman, 0);
  expectClean();
}

TEST_F(Dd, AnObjectOfAnotherLocationSwitchesTheDatabaseAndBack) {
  catalog();
  env_.curdb = 1;  // the request works in the database at location 7
  env_.sysman = 0;
  // The hook stores the current database while query 2420 runs; -1 would mean that the query never
  // ran.
  int64_t dbDuringQuery = -1;
  catFakeOnRun([&](envblock* env, int64_t id) {
    if (id == 2420) dbDuringQuery = env->curdb;
  });
  ddDomain* d = ddLookupDomainByName(&env_, "MAINDB", "SALES", "MONEY");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(dbDuringQuery, 0);
  // One open and one close are recorded, both for location 0, and opennum is back at 0, so the
  // load keeps no database open.
  EXPECT_EQ(ddNeighbours().opens, std::vector<std::string>{"MAINDB"});
  EXPECT_EQ(ddNeighbours().closes, std::vector<int64_t>{0});
  EXPECT_EQ(env_.curdb, 1);
  EXPECT_EQ(x_dbdesc[0].opennum, 0);
  caUnpin(&env_, d, false);

  // Failure inside the switched load: closed and switched back all the same.
  catFakeOnRun([&](envblock* env, int64_t id) {
    if (id == 2420) excJump(env->exceptions, excError(env, -77, "engine failure"));
  });
  // The name is padded and in lower case, and OTHER has not been loaded before, so the lookup must
  // open the database and run the query that raises.
  Raised r = run([&] { ddLookupDomainByName(&env_, "maindb  ", "SALES", "OTHER"); });
  EXPECT_EQ(r.code, -77);
  // The second 0 comes from the raising load: its close runs although the query never returned.
  EXPECT_EQ(ddNeighbours().closes, (std::vector<int64_t>{0, 0}));
  EXPECT_EQ(env_.curdb, 1);
  EXPECT_EQ(env_.sysman, 0);

  // A database that cannot be opened gives nothing.
  catFakeOnRun(nullptr);
  // A failed open gives null where a failed query raises. No further close may follow, as nothing
  // was opened, so the count stays at 2.
  ddNeighbours().openResult = -2;
  EXPECT_EQ(ddLookupDomainByName(&env_, "maindb", "SALES", "THIRD"), nullptr);
  EXPECT_EQ(ddNeighbours().closes.size(), 2u);
  EXPECT_EQ(env_.curdb, 1);
  expectClean();
}

TEST_F(Dd, AnObjectLargerThanItsCacheRaisesTheCachesMemoryError) {
  catalog();
  // The default alone takes DD_CACHE_MAX bytes. The domain structure and its names come on top, so
  // the object cannot fit even into an empty cache.
  std::string huge(DD_CACHE_MAX, 'd');
  addDomain("_HUGE_", 103, DD_BOOT_SCHEMA_ID,
            {{"Default", catFakeInt(901)}, {"DefaultSize", catFakeInt(DD_CACHE_MAX)}});
  catFakeTable("blobs").push_back({catFakeInt(901), catFakeInt(DD_CACHE_MAX), catFakeBytes(huge)});
  bool memory = false;
  excStatus_t st;
  excTry(
      &stack_, st, [&] { ddLookupDomainById(&env_, 103); },
      [&](excStatus_t& s) {
        // The error type is read first, because the next statement clears peType.
        memory = s.peType->eType == excMEMORY;
        s.peType = nullptr;
      },
      excNoFinally);
  EXPECT_TRUE(memory);
  EXPECT_EQ(env_.curdb, 0);
  expectClean();
}

// ---- Lifecycle --------------------------------------------------------------------------

TEST_F(Dd, FlushingTheUsersCacheLeavesTheServerWideCacheAlone) {
  catalog();
  ddSchema* user = ddLookupSchemaByName(&env_, "SALES");
  ddSchema* sys = ddLookupSchemaByName(&env_, "PUBLIC");
  // Both pins are given back before the flush, so a pin cannot be the reason why PUBLIC survives
  // it.
  caUnpin(&env_, user, false);
  caUnpin(&env_, sys, false);
  utlCacheFlush(&env_);
  EXPECT_EQ(user_.pDictCache->pstOldestObj, nullptr);
  int64_t id = 3;
  // PUBLIC has id 3 and must still be in the server-wide cache, while SALES is gone from the
  // user's cache and costs another query below.
  EXPECT_NE(caLookup(&env_, x_DDCache, 8, &id, ddSCHEMA_OBJ, caNOPIN), nullptr);
  ddSchema* again = ddLookupSchemaByName(&env_, "SALES");
  EXPECT_EQ(runsOf(5070), 3);  // SALES twice, PUBLIC once
  caUnpin(&env_, again, false);
  expectClean();
}

TEST_F(Dd, RoomMakingAndFlushingPassOverTheBootObjects) {
  catalog();
  // Populating again must add nothing; a second set of boot objects would show in the count that
  // follows.
  ddUp().ddlPopulateCache(&env_, 0);  // a second open inserts nothing
  int64_t before = 0;
  for (caObjHdr* h = x_DDCache->pstOldestObj; h; h = h->pstYoungerObj) before++;
  // The sum is 1 + 6 + 1 + 6 + 39 + 6 = 59, so a new boot table or column changes this number.
  EXPECT_EQ(before, 59);  // seed, six domains, the system schema, six tables, their 39 columns and six lists
  // PUBLIC is loaded and unpinned as an ordinary object for comparison: it shares the cache with
  // the boot objects but has to go when they stay.
  ddSchema* pub = ddLookupSchemaByName(&env_, "PUBLIC");
  caUnpin(&env_, pub, false);
  caMakeRoom(&env_, x_DDCache);
  caFlush(&env_, x_DDCache);
  int64_t seed = DD_SEED_LOCID0;
  EXPECT_NE(caLookup(&env_, x_DDCache, 8, &seed, ddDB_SEED_OBJ, caNOPIN), nullptr);
  for (const char* name : {"_STR_", "_INT_", "_NUM_", "_TIM_", "_DAT_", "_BLO_"}) {
    ddDomain* d = ddLookupDomainByName(&env_, nullptr, "system", name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_STREQ(d->pszName, name);
    EXPECT_STREQ(d->pszSchemaName, "SYSTEM");
    EXPECT_EQ(cacheOf(d), x_DDCache);
    caUnpin(&env_, d, false);
  }
  ddSchema* sys = ddLookupSchemaByName(&env_, "SYSTEM");
  ASSERT_NE(sys, nullptr);
  EXPECT_STREQ(sys->pszName, "SYSTEM");
  caUnpin(&env_, sys, false);
  int64_t pubId = 3;
  EXPECT_EQ(caLookup(&env_, x_DDCache, 8, &pubId, ddSCHEMA_OBJ, caNOPIN), nullptr);  // not protected
  // The six domains were found without query 2420, so they are the boot objects themselves and not
  // copies loaded after the flush.
  EXPECT_EQ(runsOf(2420), 0);
  expectClean();
}

// ---- Schemas ----------------------------------------------------------------------------

TEST_F(Dd, SchemasByNameAndByIdReadTheFirstRowAndEndTheQuery) {
  addSchema("SALES", 10, 5);
  addSchema("SALES", 11, 6);  // a second row is never read
  // The name has 141 characters. Only 128 are kept, so X followed by 127 times Y is expected.
  std::string longName = "x" + std::string(140, 'y');
  // Folding to upper case and trimming affect only the trailing blanks: the two leading ones stay,
  // and the key becomes "  MIXED CASE".
  addSchema("  mixed case   ", 12, 7);
  addSchema(longName.c_str(), 13, 8);
  ddSchema* byName = ddLookupSchemaByName(&env_, "SALES");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->lSchemaId, 10);
  EXPECT_EQ(byName->lAuthId, 5);
  EXPECT_STREQ(byName->pszName, "SALES");
  // The name lies directly behind the structure in the same cache object, so it lives exactly as
  // long as the schema does.
  EXPECT_EQ(byName->pszName, reinterpret_cast<char*>(byName + 1));
  // Since the second SALES row is not fetched, the query does not run to its end by itself. An
  // open slot here would mean that the loader left it unfinished.
  EXPECT_EQ(catFakeCounts().openSlots, 0);

  ddSchema* byId = ddLookupSchemaById(&env_, 12);
  ASSERT_NE(byId, nullptr);
  EXPECT_STREQ(byId->pszName, "  MIXED CASE");
  EXPECT_EQ(byId->lAuthId, 7);
  ddSchema* viaName = ddLookupSchemaByName(&env_, "  MIXED CASE");
  EXPECT_EQ(viaName, byId);

  ddSchema* cut = ddLookupSchemaById(&env_, 13);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(strlen(cut->pszName), 128u);
  EXPECT_EQ(std::string(cut->pszName), "X" + std::string(127, 'Y'));
  // Ids 12 and 13 cost one query each; the lookup by the trimmed name hit the object that id 12
  // had loaded.
  EXPECT_EQ(runsOf(5020), 2);
  for (ddSchema* s : {byName, byId, viaName, cut}) caUnpin(&env_, s, false);
  expectClean();
}

TEST_F(Dd, ALowerCaseSchemaNameMissesTheCacheAndIsQueriedAsGiven) {
  addSchema("SALES", 10, 5);
  ddSchema* s = ddLookupSchemaByName(&env_, "SALES");
  caUnpin(&env_, s, false);
  // Schema names are compared as given, unlike domain names, which are folded first. A caller
  // holding a lower-case name has to fold it before calling.
  EXPECT_EQ(ddLookupSchemaByName(&env_, "sales"), nullptr);
  EXPECT_EQ(runsOf(5070), 2);
  // The input slot holds the name as given: length word, then the bytes.
  const std::string& slot = catFakeLastInputSlots().at(0);
  uint32_t n = 0;
  memcpy(&n, slot.data() + WDB_SLOT_VALUE, 4);
  EXPECT_EQ(std::string(slot.data() + WDB_SLOT_VALUE + 4, n), "sales");
  expectClean();
}

// ---- The database record ----------------------------------------------------------------

TEST_F(Dd, TheServedNameInAnyCaseGivesTheRecordOfLocationZero) {
  // Case and trailing blanks do not matter: each spelling leads to the one record of location 0.
  for (const char* name : {"maindb", "MAINDB", "MainDb   ", "mAINdb"}) {
    ddDatabase* db = ddLookupDatabaseByName(&env_, name);
    ASSERT_NE(db, nullptr) << name;
    EXPECT_EQ(db->DbId, 0);
    // The name field is filled with blanks to 36 characters and closed by a NUL: 6 letters, 30
    // blanks and 1 NUL make the 37 bytes compared.
    EXPECT_EQ(std::string(db->acDatabaseName, 37), "MAINDB" + std::string(30, ' ') + std::string(1, '\0'));
    EXPECT_EQ(db->Flags, 1);
    EXPECT_STREQ(db->acServerName, "");
    EXPECT_EQ(cacheOf(db), x_DDCache);
    caUnpin(&env_, db, false);
  }
  ddDatabase* byId = ddLookupDatabaseById(&env_, 0);
  ASSERT_NE(byId, nullptr);
  // Names of other databases keep ending with the same record (the ids the
  // database open hands out rest on it); other ids give nothing.
  ddDatabase* other = ddLookupDatabaseByName(&env_, "otherdb");
  EXPECT_EQ(other, byId);
  EXPECT_EQ(ddLookupDatabaseById(&env_, kUserLoc), nullptr);
  EXPECT_EQ(ddLookupDatabaseById(&env_, -1), nullptr);
  caUnpin(&env_, byId, false);
  caUnpin(&env_, other, false);
  expectClean();
}

TEST_F(Dd, ADomainNamedInAnotherDatabaseRaises288) {
  catalog();
  // At 40 characters this name is longer than the 36 that a database name field holds, so it must
  // be refused and not cut to fit.
  const std::string longName(40, 'm');
  // The list also holds a name that merely begins with the served one, and the empty name, which
  // is not the same as the null pointer other tests pass for the current database.
  for (const char* db : {"otherdb", "maindb2", "", longName.c_str()}) {
    Raised r = run([&] { ddLookupDomainByName(&env_, db, "SALES", "MONEY"); });
    EXPECT_TRUE(r.raised) << db;
    EXPECT_EQ(r.code, -288);
    EXPECT_EQ(r.text, "reference to invalid Database");
  }
  // The database name is checked before the catalog is asked, so none of the four attempts runs
  // the domain query.
  EXPECT_EQ(runsOf(2420), 0);
  ddDomain* d = ddLookupDomainByName(&env_, "MainDB ", "SALES", "MONEY");
  ASSERT_NE(d, nullptr);
  caUnpin(&env_, d, false);
  expectClean();
}

// ---- Remote tables and links ------------------------------------------------------------

TEST_F(Dd, RemoteTablesAndLinksComeWithTrimmedNames) {
  // Two sources feed the same object type: the lookup by table id reads this remote row, the link
  // lookup reads the row in dimensions.
  addRemote(40, 3, "RS   ", "RT  ");
  catFakeTable("dimensions").push_back(row("dimensions", {{"TableId", catFakeInt(41)},
                                                           {"ConnectionId", catFakeInt(4)},
                                                           {"RemoteSchema", catFakeBytes("DS ")},
                                                           {"RemoteTable", catFakeBytes("DT ")}}));
  const int64_t table[2] = {40, 0};
  ddRemote* r = ddLookupRemoteById(&env_, table);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->TableId[0], 40);
  EXPECT_EQ(r->ConnId, 3);
  EXPECT_STREQ(r->pszRemoteSchema, "RS");
  EXPECT_STREQ(r->pszRemoteName, "RT");
  const int64_t none[2] = {42, 0};
  EXPECT_EQ(ddLookupRemoteById(&env_, none), nullptr);

  // The link lookup takes a table node, of which the test fills in only the object id and the
  // location id.
  XLONG node[semTABLE_Size] = {};
  node[semTABLE_obid] = 41;
  node[semTABLE_locid] = 0;
  ddRemote* link = ddLookupRmtLink(&env_, 4, node);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->TableId[0], 41);
  EXPECT_EQ(link->ConnId, 4);
  EXPECT_STREQ(link->pszRemoteSchema, "DS");
  EXPECT_STREQ(link->pszRemoteName, "DT");
  EXPECT_EQ(cacheOf(link), user_.pDictCache);
  // The row in dimensions is enough, so no connection to the other server is made.
  EXPECT_TRUE(ddNeighbours().connects.empty());
  ddRemote* again = ddLookupRmtLink(&env_, 4, node);
  EXPECT_EQ(again, link);
  EXPECT_EQ(runsOf(705), 1);
  for (ddRemote* o : {r, link, again}) caUnpin(&env_, o, false);
  expectClean();
}

TEST_F(Dd, WithoutACatalogRowTheOtherServerIsAsked) {
  XLONG node[semTABLE_Size] = {};
  // Table 50 has no row in dimensions, so each lookup below has to go on to the other server.
  node[semTABLE_obid] = 50;
  DdNeighbours& n = ddNeighbours();

  n.cycle = true;  // the connection would close a cycle of servers
  EXPECT_EQ(ddLookupRmtLink(&env_, 6, node), nullptr);
  // The cycle is noticed after the connect and before the link is asked for: the connect is
  // recorded, the link lookup count stays 0, and the result is null without an error.
  EXPECT_EQ(n.linkLookups, 0);
  EXPECT_EQ(n.connects, std::vector<int64_t>{6});

  n.cycle = false;  // two empty answers
  EXPECT_EQ(ddLookupRmtLink(&env_, 6, node), nullptr);
  EXPECT_EQ(n.linkLookups, 1);
  EXPECT_EQ(n.lastHost, "hostA");

  n.linkError = "remote table missing";
  Raised r = run([&] { ddLookupRmtLink(&env_, 6, node); });
  // An error text from the other server is raised as -355 with that text, while an empty answer
  // just gives null.
  EXPECT_EQ(r.code, -355);
  EXPECT_EQ(r.text, "remote table missing");
  EXPECT_EQ(standinLastCond().sqlstate, "Q0200");

  n.linkError.clear();
  n.connectRaises = true;
  // A connect that raises goes through to the caller and is not turned into a null result.
  EXPECT_TRUE(run([&] { ddLookupRmtLink(&env_, 6, node); }).raised);

  n.connectRaises = false;
  // The name comes back padded and is stored trimmed; the schema, which was not answered, becomes
  // an empty string and not a null pointer.
  n.linkName = "THERE  ";
  ddRemote* link = ddLookupRmtLink(&env_, 6, node);
  ASSERT_NE(link, nullptr);
  EXPECT_STREQ(link->pszRemoteSchema, "");
  EXPECT_STREQ(link->pszRemoteName, "THERE");
  caUnpin(&env_, link, false);
  // Five lookups, five queries: the cycle, the empty answer, the two errors and the success. None
  // of the first four left an entry behind that could have answered the next.
  EXPECT_EQ(runsOf(705), 5);
  EXPECT_EQ(env_.curdb, 0);
  expectClean();
}

// ---- Domains ----------------------------------------------------------------------------

TEST_F(Dd, DomainsByNameAndById) {
  catalog();
  // The catalog name is padded here, yet the lookup below finds it without blanks, and the object
  // holds it trimmed.
  addDomain("TEXTDOM   ", 104, 10,
            {{"Length", catFakeInt(80)}, {"Scale", catFakeInt(2)}, {"Check", catFakeInt(3)},
             {"Collation", catFakeInt(2)}, {"Creator", catFakeInt(9)}});
  ddDomain* d = ddLookupDomainByName(&env_, nullptr, "SALES", "TEXTDOM");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->DomId, 104);
  EXPECT_STREQ(d->pszName, "TEXTDOM");
  EXPECT_STREQ(d->pszSchemaName, "SALES");
  // The schema name follows the domain name in the same block: TEXTDOM has 7 letters and a NUL, so
  // it starts 8 bytes on.
  EXPECT_EQ(d->pszSchemaName, d->pszName + 8);
  EXPECT_STREQ(d->acDataType, "varchar");
  EXPECT_EQ(d->sLength, 80);
  EXPECT_EQ(d->sScale, 2);
  EXPECT_EQ(d->sFlags, 3);
  EXPECT_EQ(d->lSchemaId, 10);
  EXPECT_EQ(d->lCreatorId, 9);
  EXPECT_EQ(d->lCollation, 2);
  EXPECT_EQ(d->pstDefaultVal, nullptr);

  ddDomain* money = ddLookupDomainById(&env_, 100);
  ASSERT_NE(money, nullptr);
  EXPECT_STREQ(money->acDataType, "integer");  // trimmed
  // A positive Check value such as 3 above is taken over into the flags, but -1 becomes 0.
  EXPECT_EQ(money->sFlags, 0);                 // Check -1
  EXPECT_EQ(runsOf(2430), 1);
  ddDomain* byName = ddLookupDomainByName(&env_, nullptr, "SALES", "MONEY");  // the name key of the same object
  EXPECT_EQ(byName, money);
  // The single run is the one for TEXTDOM; MONEY was loaded by id and then found under its name
  // key.
  EXPECT_EQ(runsOf(2420), 1);
  for (ddDomain* o : {d, money, byName}) caUnpin(&env_, o, false);
  expectClean();
}

TEST_F(Dd, ADefaultImageLiesAtTheNextMultipleOfEightBehindTheNames) {
  catalog();
  // The length is passed explicitly because the image is raw bytes, not text, and must not depend
  // on a closing NUL.
  const std::string image("\x01\x02\x03\x04\x05\x06\x07", 7);
  catFakeTable("blobs").push_back({catFakeInt(900), catFakeInt(7), catFakeBytes(image)});
  addDomain("D1", 110, 10, {{"Default", catFakeInt(900)}, {"DefaultSize", catFakeInt(7)}});
  // Without a positive blob id there is no default, whatever the size says.
  addDomain("D2", 111, 10, {{"Default", catFakeInt(0)}, {"DefaultSize", catFakeInt(7)}});
  addDomain("D3", 112, 10, {{"Default", catFakeInt(-5)}, {"DefaultSize", catFakeInt(7)}});
  ddDomain* d = ddLookupDomainById(&env_, 110);
  ASSERT_NE(d, nullptr);
  auto* base = reinterpret_cast<char*>(d);
  const int64_t namesEnd = static_cast<int64_t>(sizeof(ddDomain)) + 3 + 6;  // "D1", NUL, "SALES", NUL
  // The end of the names is rounded up to a multiple of eight. If the structure's size is itself
  // such a multiple, the 9 bytes of names put the image 16 bytes behind it.
  const int64_t at = (namesEnd + 7) / 8 * 8;
  EXPECT_EQ(reinterpret_cast<char*>(d->pstDefaultVal), base + at);
  EXPECT_EQ(std::string(base + at, 7), image);
  // The data size covers the image and one more byte, rounded up: 7 + 1 is already 8, so the
  // object ends at the offset at + 8.
  EXPECT_EQ(caHeaderOf(d)->ulDataSize, (at + 7 + 1 + 7) / 8 * 8);
  for (int64_t id : {111, 112}) {
    ddDomain* none = ddLookupDomainById(&env_, id);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->pstDefaultVal, nullptr);
    caUnpin(&env_, none, false);
  }
  caUnpin(&env_, d, false);
  expectClean();
}

TEST_F(Dd, LowerCasePaddedArgumentsFindTheUpperCaseObjectAndStayUnchanged) {
  catalog();
  ddDomain* first = ddLookupDomainByName(&env_, nullptr, "SALES", "MONEY");
  // Writable arrays are used so that folding or trimming in place would show up in the comparisons
  // below.
  char schema[] = "sales  ";
  char name[] = "money ";
  ddDomain* again = ddLookupDomainByName(&env_, nullptr, schema, name);
  EXPECT_EQ(again, first);
  EXPECT_STREQ(schema, "sales  ");
  EXPECT_STREQ(name, "money ");
  // The count stays at 1, so the second call folded and trimmed its names before it searched the
  // cache.
  EXPECT_EQ(runsOf(2420), 1);
  caUnpin(&env_, first, false);
  caUnpin(&env_, again, false);
  expectClean();
}

TEST_F(Dd, UnderscoreDomainsLiveInTheServerWideCache) {
  catalog();
  ddDomain* d = ddLookupDomainByName(&env_, nullptr, "system", "_code_");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(cacheOf(d), x_DDCache);
  caUnpin(&env_, d, false);
  // Only the user's cache is flushed. The unpinned domain has to survive in the server-wide one,
  // which is also why d may still be compared below.
  utlCacheFlush(&env_);
  ddDomain* again = ddLookupDomainById(&env_, 101);
  EXPECT_EQ(again, d);
  // The domain was loaded by name, and the lookup by id finds it under its second key without
  // running query 2430.
  EXPECT_EQ(runsOf(2430), 0);
  caUnpin(&env_, again, false);
  expectClean();
}

// ---- Triggers ---------------------------------------------------------------------------

TEST_F(Dd, EveryTriggerLookupGivesAnEmptySetInTheCacheOfItsTable) {
  addSchema("SALES", 10, 5);
  // The table's description decides the cache: ORDERS, described with type T, goes to the user's
  // cache, and table 12 without a description to the server-wide one.
  addTable("ORDERS", 300, 10, "T");  // a user table; table 12 has no description: a system table
  const int64_t user[2] = {300, 0};
  const int64_t sys[2] = {12, 0};
  for (int64_t flag : {ddTRIG_INS, ddTRIG_DEL, ddTRIG_UPD}) {
    for (const int64_t* t : {user, sys}) {
      ddTriggersOnTable* set = ddLookupTriggersOnTable(&env_, t, flag);
      ASSERT_NE(set, nullptr);
      EXPECT_EQ(caHeaderOf(set)->ulDataSize, 80);
      EXPECT_EQ(set->TableId[0], t[0]);
      EXPECT_EQ(set->TableId[1], t[1]);
      EXPECT_EQ(set->NumBefStmt + set->NumBefRow + set->NumAftRow + set->NumAftStmt, 0);
      EXPECT_EQ(set->pstBefStmt, nullptr);
      EXPECT_EQ(set->pstAftStmt, nullptr);
      // t is compared as a pointer, which tells the two arrays apart without looking at the ids.
      EXPECT_EQ(cacheOf(set), t == user ? user_.pDictCache : x_DDCache);
      // Each event has its own object type, so the three sets of one table can lie in the same
      // cache under the same table id.
      EXPECT_EQ(caHeaderOf(set)->ObjectType, flag == ddTRIG_INS   ? ddTRIGGER_INS_OBJ
                                             : flag == ddTRIG_DEL ? ddTRIGGER_DEL_OBJ
                                                                  : ddTRIGGER_UPD_OBJ);
      caUnpin(&env_, set, false);
    }
  }
  expectClean();
}

// Exactly one event may be asked for. The checks go in order: with INS neither DEL nor UPD may be
// set, with DEL no UPD, and whatever is left must have UPD.
TEST_F(Dd, ForbiddenTriggerEventCombinationsFailTheirChecks) {
  const int64_t t[2] = {300, 0};
  // EXPECT_DEATH runs the call in a child process, so the failing check does not end the test
  // itself. The text is a regular expression, hence the escaped brackets and bars.
  EXPECT_DEATH(ddLookupTriggersOnTable(&env_, t, ddTRIG_INS | ddTRIG_UPD),
               "Assertion failure: \\(!ISBITSET\\(Flags, ddTRIG_DEL\\|ddTRIG_UPD\\)\\)");
  EXPECT_DEATH(ddLookupTriggersOnTable(&env_, t, ddTRIG_INS | ddTRIG_DEL),
               "Assertion failure: \\(!ISBITSET\\(Flags, ddTRIG_DEL\\|ddTRIG_UPD\\)\\)");
  EXPECT_DEATH(ddLookupTriggersOnTable(&env_, t, ddTRIG_DEL | ddTRIG_UPD),
               "Assertion failure: \\(!ISBITSET\\(Flags, ddTRIG_UPD\\)\\)");
  // Flags of 0 pass by the INS and DEL cases and fail at the last one, which demands UPD.
  EXPECT_DEATH(ddLookupTriggersOnTable(&env_, t, 0), "Assertion failure: \\(ISBITSET\\(Flags,ddTRIG_UPD\\)\\)");
}

}  // namespace
