// Routines, stored plans, SQLSTATE records, plan dependencies, internal
// statements and routine calls, over the catalog's test double.
#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using namespace dd_test;

// A routine image: its size, the routine id, then the body.
std::string image(int64_t id, const std::string& body) {
  // The stored size includes the 16 header bytes. image(300, "BODY") starts with 20 and 300, which
  // is why the routine rows of these tests give 20 as their execSize for four-letter bodies.
  const int64_t size = 16 + static_cast<int64_t>(body.size());
  std::string s(16, '\0');
  memcpy(s.data(), &size, 8);
  memcpy(s.data() + 8, &id, 8);
  return s + body;
}

// The static helpers append rows straight to the tables of the catalog's test double, past the
// code under test and its caches. Rows are tied together by id alone: a routine or plan names its
// image by putting the BlobId in exec, and nothing checks that such a blob exists. That is how
// tests get broken catalogs.
class DdRoutine : public Dd {
 protected:
  static void addBlob(int64_t id, const std::string& bytes) {
    catFakeTable("blobs").push_back(row("blobs", {{"BlobId", catFakeInt(id)},
                                                  {"BlobSize", catFakeInt(static_cast<int64_t>(bytes.size()))},
                                                  {"BlobData", catFakeBytes(bytes)}}));
  }
  static void addRoutine(const char* name, int64_t schemaId, int64_t id, const char* type, int64_t exec = 0,
                         int64_t execSize = 0) {
    catFakeTable("routines").push_back(row("routines", {{"Name", catFakeBytes(name)}, {"SchemaId", catFakeInt(schemaId)},
                                                        {"RoutineId", catFakeInt(id)}, {"Type", catFakeBytes(type)},
                                                        {"state", catFakeBytes("A")}, {"exec", catFakeInt(exec)},
                                                        {"execSize", catFakeInt(execSize)}}));
  }
  // The mode letters "I", "O" and "B" are read back as 1, 2 and 3. An exprSize of 0 means the
  // parameter has no default; otherwise expr is the BlobId of the default's text.
  static void addParm(int64_t rid, int64_t pos, int64_t dataType, int64_t length, int64_t scale, const char* mode,
                      int64_t exprSize = 0, int64_t expr = 0) {
    catFakeTable("routineparms").push_back(
        row("routineparms", {{"RoutineId", catFakeInt(rid)}, {"Position", catFakeInt(pos)},
                             {"Datatype", catFakeInt(dataType)}, {"Length", catFakeInt(length)},
                             {"Scale", catFakeInt(scale)}, {"Type", catFakeBytes(mode)},
                             {"ExprSize", catFakeInt(exprSize)}, {"Expr", catFakeInt(expr)}}));
  }
  // execSize is 5 in every row, the length of "PLAN1", so a plan that is to be fetched as it is
  // needs a blob of five bytes.
  static void addPlan(int64_t id, const char* cls, const char* state, int64_t exec, int64_t sem = 0,
                      int64_t semSize = 0) {
    catFakeTable("qeps").push_back(row("qeps", {{"QepId", catFakeInt(id)}, {"Type", catFakeBytes(cls)},
                                                {"state", catFakeBytes(state)}, {"exec", catFakeInt(exec)},
                                                {"execSize", catFakeInt(5)}, {"sem", catFakeInt(sem)},
                                                {"semSize", catFakeInt(semSize)}}));
  }
  // A NULL cell never matches, whatever number it holds. The pointer leads into the table itself,
  // so adding or removing rows afterwards can invalidate it.
  static const CatFakeRow* find(const char* table, const char* col, int64_t v) {
    for (const CatFakeRow& r : catFakeTable(table))
      if (at(table, r, col).i == v && !at(table, r, col).null) return &r;
    return nullptr;
  }
  static std::string blob(int64_t id) {
    const CatFakeRow* r = find("blobs", "BlobId", id);
    return r ? at("blobs", *r, "BlobData").s : "<none>";
  }
  // SALES holds the procedure ADDONE (300, one integer) and the function TAX
  // (301, decimal result; an integer IN, a varchar OUT and a decimal INOUT
  // with a default).
  void routines() {
    catalog();
    addRoutine("ADDONE", 10, 300, "P", 900, 20);
    addBlob(900, image(300, "BODY"));
    addParm(300, 1, 2, 4, 0, "I");
    addRoutine("TAX", 10, 301, "F");
    catFakeTable("functions").push_back(row("functions", {{"RoutineId", catFakeInt(301)}, {"dataType", catFakeInt(3)},
                                                          {"length", catFakeInt(8)}, {"scale", catFakeInt(2)}}));
    // The parameters are stored in the order 3, 1, 2, so a reader that relied on the order of the
    // rows instead of Position would return them mixed up.
    addParm(301, 3, 8, 10, 2, "B", 5, 901);
    addParm(301, 1, 2, 4, 0, "I");
    addParm(301, 2, 9, 20, 0, "O");
    addBlob(901, "1+2=3");
  }
  // ddGetRoutineId writes the trimmed, upper-cased names back into its arguments, so it gets
  // writable copies and not the literals.
  int64_t routineId(const char* name, const char* owner, int64_t* type, int64_t* count) {
    char n[64], o[64];
    snprintf(n, sizeof n, "%s", name);
    snprintf(o, sizeof o, "%s", owner);
    return ddGetRoutineId(&env_, n, o, type, count);
  }
  // Adds the routine cache to what expectClean checks: the cache must be consistent and hold no
  // pins. Tests unpin the images they fetched before they call this.
  void expectAllClean() {
    expectClean();
    caCheck(&env_, x_RoutineCache);
    EXPECT_EQ(pins(x_RoutineCache), 0);
  }
};

TEST_F(DdRoutine, ANameResolvesTrimmedAndUpperCasedAndIsCached) {
  routines();
  char name[32] = "addone   ";
  char owner[16] = "sales ";
  int64_t type = 0, count = 0;
  EXPECT_EQ(ddGetRoutineId(&env_, name, owner, &type, &count), 300);
  EXPECT_STREQ(name, "ADDONE");
  EXPECT_STREQ(owner, "SALES");
  // A procedure has no result, which is reported as type -1. For a function the type comes from
  // its row in functions.
  EXPECT_EQ(type, -1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(routineId("Tax", "SALES", &type, &count), 301);
  EXPECT_EQ(type, static_cast<int64_t>(decimalT | 2));  // Datatype 3 with a scale
  EXPECT_EQ(count, 3);
  // Both names are resolved by now, and TAX was first asked for as "Tax". Entries are kept under
  // the normalised name, so the other spelling must find them without a query.
  const size_t runs = catFakeRunIds().size();
  EXPECT_EQ(routineId("ADDONE", "SALES", &type, &count), 300);
  EXPECT_EQ(routineId("TAX", "SALES", &type, &count), 301);
  EXPECT_EQ(catFakeRunIds().size(), runs);
  expectAllClean();
}

TEST_F(DdRoutine, RoutinesThatCannotBeResolved) {
  routines();
  // A function with parameters but no row in functions: its name is found, its result type is not.
  addRoutine("NOFUNC", 10, 302, "F");
  addParm(302, 1, 2, 4, 0, "I");
  int64_t type = 0, count = 0;
  Raised r = run([&] { routineId("nope", "SALES", &type, &count); });
  EXPECT_EQ(r.code, -265);
  EXPECT_EQ(r.text, "routine does not exist in system.routines");
  // The error quotes the name as it was searched for, in upper case, not as the caller wrote it.
  EXPECT_STREQ(env_.errvl1, "NOPE");
  EXPECT_EQ(standinLastCond().sqlstate, "54508");
  EXPECT_EQ(standinLastCondObjname(), "NOPE");
  r = run([&] { routineId("NOFUNC", "SALES", &type, &count); });
  EXPECT_EQ(r.code, -280);
  EXPECT_EQ(r.text, "routine does not exist in system.functions");
  // The parameter count query now answers no row at all. ADDONE has not been resolved earlier in
  // this test; a cached answer would have kept the query from running and hidden the error.
  catFakeDefine(4030, {{integerT}, {integerT}, false, [](envblock*, const CatFakeRow&) { return CatFakeResult{}; }});
  r = run([&] { routineId("ADDONE", "SALES", &type, &count); });
  EXPECT_EQ(r.code, -280);
  EXPECT_EQ(r.text, "routine does not exist in system.routineparms");
  EXPECT_EQ(standinLastCond().sqlstate, "54508");
  expectAllClean();
}

TEST_F(DdRoutine, ParameterDescriptionsWithModesAndDefaults) {
  routines();
  parm_t* p = nullptr;
  ASSERT_FALSE(run([&] { ddGetparmsByRid(&env_, 301, 3, &p); }).raised);
  // A type carries its size in the low bits: varchar of 20 is varcharT | 20, and decimal with
  // precision 10 and scale 2 is decimalT | 0x0A02, the precision in the upper byte and the scale
  // in the lower.
  EXPECT_EQ(p[0].stype, static_cast<int64_t>(integerT));
  EXPECT_EQ(p[1].stype, static_cast<int64_t>(varcharT | 20));
  EXPECT_EQ(p[2].stype, static_cast<int64_t>(decimalT | 0x0A02));
  EXPECT_EQ(p[0].smode, 1);
  EXPECT_EQ(p[1].smode, 2);
  EXPECT_EQ(p[2].smode, 3);
  EXPECT_EQ(p[0].shSize, 0);
  EXPECT_EQ(p[0].expr, nullptr);
  ASSERT_EQ(p[2].shSize, 5);
  // The default's text is read by its length shSize and not as a terminated string.
  EXPECT_EQ(std::string(p[2].expr, 5), "1+2=3");
  // The second read is the cached list's; a count other than its own raises.
  parm_t* q = nullptr;
  ASSERT_FALSE(run([&] { ddGetparmsByRid(&env_, 301, 3, &q); }).raised);
  EXPECT_EQ(runsOf(4040), 1);
  EXPECT_EQ(std::string(q[2].expr, 5), "1+2=3");
  // The count passed in is compared with the cached list as well. The list has three entries, so 2
  // is too few to take them and 4 asks for one that is not there; neither runs query 4040 again.
  EXPECT_EQ(run([&] { ddGetparmsByRid(&env_, 301, 2, &q); }).text, "too many parameters found");
  Raised r = run([&] { ddGetparmsByRid(&env_, 301, 4, &q); });
  EXPECT_EQ(r.code, -267);
  EXPECT_EQ(r.text, "parameters not found");
  EXPECT_EQ(runsOf(4040), 1);
  expectAllClean();
}

TEST_F(DdRoutine, ParameterRowsThatDoNotFitTheCount) {
  routines();
  // None of the ids 310 to 313 has a row in routines, because parameters are read by routine id
  // alone. 310 has one row more than is asked for, 311 has none, 312 has an unknown mode, and 313
  // has one row where two are expected.
  addParm(310, 1, 2, 4, 0, "I");
  addParm(310, 2, 2, 4, 0, "I");
  addParm(312, 1, 2, 4, 0, "X");
  addParm(313, 1, 2, 4, 0, "I");
  struct Case {
    int64_t rid, expected, code;
    const char* text;
  };
  for (const Case& c : {Case{310, 1, -267, "too many parameters found"}, Case{311, 1, -267, "parameters not found"},
                        Case{312, 1, -280, "invalid paramter mode selected"},
                        Case{313, 2, -267, "parameters not found"}}) {
    parm_t* p = nullptr;
    Raised r = run([&] { ddGetparmsByRid(&env_, c.rid, c.expected, &p); });
    EXPECT_EQ(r.code, c.code) << c.rid;
    EXPECT_EQ(r.text, c.text) << c.rid;
    // A list that was refused must not stay cached, or a later call would be served from it.
    EXPECT_EQ(caLookup(&env_, x_RoutineCache, 8, &c.rid, ddROUTINE_RID_OBJ, caNOPIN), nullptr);
  }
  expectAllClean();
}

TEST_F(DdRoutine, ARoutineImageIsCachedUnderTheIdInItsHeader) {
  routines();
  void* img = nullptr;
  ASSERT_FALSE(run([&] { img = ddInstRtn(&env_, 300); }).raised);
  // The image is cached whole, header included: 16 bytes of header and 4 of body.
  EXPECT_EQ(std::string(static_cast<char*>(img), 20), image(300, "BODY"));
  EXPECT_EQ(cacheOf(img), x_RoutineCache);
  caUnpin(&env_, img, false);
  const int64_t id = 300;
  // The image stays in the cache at the same address after its last pin is gone, so the next
  // ddInstRtn needs no further run of query 4670.
  EXPECT_EQ(caLookup(&env_, x_RoutineCache, 8, &id, ddROUTINE_BLOB_OBJ, caNOPIN), img);
  ASSERT_FALSE(run([&] { caUnpin(&env_, ddInstRtn(&env_, 300), false); }).raised);
  EXPECT_EQ(runsOf(4670), 1);
  // An image that does not carry its routine id would corrupt the key.
  addRoutine("ODD", 10, 330, "P", 933, 20);
  // The header says 331 while the routine is 330. The size is right, so it is the id alone that
  // makes the load fail, and the error names the routine that was asked for.
  addBlob(933, image(331, "BODY"));
  const Catalog c = catalogError([&] { ddInstRtn(&env_, 330); });
  EXPECT_EQ(c.table, "system.routines");
  EXPECT_EQ(c.obid, 330u);
  Raised r = run([&] { ddInstRtn(&env_, 999); });
  EXPECT_EQ(r.code, -280);
  EXPECT_EQ(r.text, "Illegal routineId or database corrupted");
  EXPECT_EQ(standinLastCond().sqlstate, "54508");
  EXPECT_EQ(standinLastCond().objid, 999);
  expectAllClean();
}

TEST_F(DdRoutine, RegisteringRoutinesAndParameters) {
  routines();
  // A type of 0 registers a procedure, any other type used here a function with that result.
  Raised r = run([&] { Insert_Routine(&env_, "ADDONE", "SALES", 0, 0); });
  EXPECT_EQ(r.code, -281);
  EXPECT_EQ(r.text, "routine already exists");
  EXPECT_STREQ(env_.errvl1, "SALES.ADDONE");
  EXPECT_EQ(standinLastCond().sqlstate, "39200");
  r = run([&] { Insert_Routine(&env_, "NEWF", "NOSUCH", 0, 8); });
  EXPECT_EQ(r.code, -280);
  EXPECT_EQ(r.text, "schema name not found system.schemas");
  EXPECT_EQ(standinLastCond().sqlstate, "70400");
  EXPECT_STREQ(env_.errvl1, "NOSUCH");

  int64_t fid = 0, pid = 0, rows = 0;
  ASSERT_FALSE(run([&] {
                 // The length argument 8 does not reach the catalog for a decimal. Length and
                 // scale are taken from the type, 0x0A02, and are checked below as 10 and 2.
                 fid = Insert_Routine(&env_, "NEWF", "SALES", decimalT | 0x0A02, 8);
                 pid = Insert_Routine(&env_, "NEWP", "SALES", 0, 0);
                 rows = insert_parm(&env_, fid, 1, varcharT | 20, 2);
               }).raised);
  EXPECT_EQ(rows, 1);
  const CatFakeRow* f = find("routines", "RoutineId", fid);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(at("routines", *f, "Name").s, "NEWF");
  EXPECT_EQ(at("routines", *f, "SchemaId").i, 10);
  EXPECT_EQ(at("routines", *f, "Type").s, "F");
  // A newly registered routine has state "U" and not the "A" that addRoutine writes. It can be
  // resolved by name all the same, as the end of this test shows.
  EXPECT_EQ(at("routines", *f, "state").s, "U");
  EXPECT_EQ(at("routines", *f, "Creator").i, 42);
  EXPECT_EQ(at("routines", *find("routines", "RoutineId", pid), "Type").s, "P");
  // A procedure must leave no row in functions.
  EXPECT_EQ(find("functions", "RoutineId", pid), nullptr);
  const CatFakeRow* fn = find("functions", "RoutineId", fid);
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(at("functions", *fn, "dataType").i, 8);
  EXPECT_EQ(at("functions", *fn, "length").i, 10);
  EXPECT_EQ(at("functions", *fn, "scale").i, 2);
  const CatFakeRow* parm = find("routineparms", "RoutineId", fid);
  ASSERT_NE(parm, nullptr);
  EXPECT_EQ(at("routineparms", *parm, "Position").i, 1);
  EXPECT_EQ(at("routineparms", *parm, "Datatype").i, 9);
  EXPECT_EQ(at("routineparms", *parm, "Length").i, 20);
  EXPECT_EQ(at("routineparms", *parm, "Type").s, "O");
  // Modes 1 to 3 have a letter, 4 has none. The refused parameter is not stored, so the count
  // below is still 1.
  r = run([&] { insert_parm(&env_, fid, 2, integerT, 4); });
  EXPECT_EQ(r.code, -280);
  EXPECT_EQ(r.text, "invalid paramter mode selected");
  // What was registered resolves.
  int64_t type = 0, count = 0;
  EXPECT_EQ(routineId("newf", "sales", &type, &count), fid);
  EXPECT_EQ(type, static_cast<int64_t>(decimalT | 0x0A02));
  EXPECT_EQ(count, 1);
  expectAllClean();
}

TEST_F(DdRoutine, CatalogTypeCodesOfSqlTypes) {
  struct Case {
    WdbDataType type;
    int64_t code, length;
  };
  // A decimal with a precision keeps code 8 and returns the packed 10 * 256 + 2 = 2562 as its
  // length; without a precision it becomes code 3 of length 8, like a double. Character and
  // varchar without a length count as length 1, but binary without one changes to code 23 with
  // length 0. rowT comes back unchanged.
  const Case cases[] = {
      {nullT, 2, 8},          {smallintT, 1, 2},     {integerT, 2, 8},       {unsignedT, 21, 8},
      {floatT, 15, 4},        {double_floatT, 3, 8}, {timeT, 7, 3},          {dateT, 4, 6},
      {timestampT, 11, 12},   {decimalT | 0x0A02, 8, 2562}, {decimalT | 2, 3, 8}, {intervalYMT, 8, 0x0A00},
      {characterT | 12, 6, 12}, {characterT, 6, 1}, {binaryT | 16, 6, 16}, {binaryT, 23, 0},
      {varcharT | 30, 9, 30}, {varcharT, 9, 1},     {varbinaryT | 7, 9, 7}, {rowT, static_cast<int64_t>(rowT), 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows up a type for which the function leaves the length unset.
    int64_t length = -1;
    EXPECT_EQ(utlEngToUserType(&env_, c.type, &length), c.code) << std::hex << c.type;
    EXPECT_EQ(length, c.length) << std::hex << c.type;
  }
  // The warning counter is shared by the whole process, so the test compares it with its earlier
  // value instead of expecting a fixed number.
  const int64_t warnings = xshWarnings;
  int64_t length = -1;
  EXPECT_EQ(utlEngToUserType(&env_, booleanT, &length), -2);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(xshWarnings, warnings + 1);
}

TEST_F(DdRoutine, ANewImageOrARegisteredAgainRoutineIsServedToEveryUser) {
  routines();
  int64_t type = 0, count = 0;
  // Image, parameter list and name are all brought into the caches first. Without this the later
  // lookups would read the catalog anyway and prove nothing about stale entries.
  ASSERT_FALSE(run([&] {
                 caUnpin(&env_, ddInstRtn(&env_, 300), false);
                 parm_t* p = nullptr;
                 ddGetparmsByRid(&env_, 300, 1, &p);
               }).raised);
  EXPECT_EQ(routineId("ADDONE", "SALES", &type, &count), 300);

  const std::string fresh = image(300, "NEW BODY");
  // The handle works in both directions: it passes in the id of the blob to be replaced and comes
  // back with the id of the new one. The old blob is deleted and the routine's row points at the
  // new one.
  int64_t handle = 900;
  ASSERT_FALSE(run([&] {
                 utlUpdateExecutable(&env_, 300, static_cast<int64_t>(fresh.size()), fresh.data(), false, &handle);
               }).raised);
  EXPECT_NE(handle, 900);
  EXPECT_EQ(blob(900), "<none>");
  EXPECT_EQ(blob(handle), fresh);
  const CatFakeRow* r = find("routines", "RoutineId", 300);
  EXPECT_EQ(at("routines", *r, "state").s, "A");
  EXPECT_EQ(at("routines", *r, "exec").i, handle);
  EXPECT_EQ(at("routines", *r, "execSize").i, static_cast<int64_t>(fresh.size()));

  // Copying user_ also copies its cache pointers. They are cleared before ddUserCachesAlloc so
  // that the second user gets caches of its own and ddUserCachesFree does not release the first
  // user's.
  userctrl other = user_;
  other.userID = 43;
  other.pDictCache = nullptr;
  other.pQepCache = nullptr;
  env_.xactive = &other;
  ddUserCachesAlloc(&env_, &other);
  void* img = nullptr;
  ASSERT_FALSE(run([&] { img = ddInstRtn(&env_, 300); }).raised);
  EXPECT_EQ(std::string(static_cast<char*>(img), fresh.size()), fresh);
  caUnpin(&env_, img, false);

  // RECOMPILE's rows gone, the name registered again.
  std::erase_if(catFakeTable("routines"), [](const CatFakeRow& row) { return at("routines", row, "RoutineId").i == 300; });
  // The rows are removed straight from the tables, so no cache learns of it. It is registering the
  // name again that must keep the old id 300 and its parameter count of 1 from being served.
  std::erase_if(catFakeTable("routineparms"),
                [](const CatFakeRow& row) { return at("routineparms", row, "RoutineId").i == 300; });
  int64_t id = 0;
  ASSERT_FALSE(run([&] {
                 id = Insert_Routine(&env_, "ADDONE", "SALES", 0, 0);
                 insert_parm(&env_, id, 1, integerT, 1);
                 insert_parm(&env_, id, 2, integerT, 1);
               }).raised);
  EXPECT_EQ(routineId("ADDONE", "SALES", &type, &count), id);
  EXPECT_EQ(count, 2);
  // The second user's caches are freed while that user is still current. After that both xactive
  // and pDDCache have to be set back, since the request refers to the dictionary cache through a
  // pointer of its own.
  ddUserCachesFree(&env_, &other);
  env_.xactive = &user_;
  env_.pDDCache = user_.pDictCache;
  // The first user resolved this name to 300 at the start of the test, and must now get the new id
  // as well.
  EXPECT_EQ(routineId("ADDONE", "SALES", &type, &count), id);
  expectAllClean();
}

TEST_F(DdRoutine, StoredPlansAreRecompiledWhenMarked) {
  catalog();
  // The three plans differ in state: 500 is ready, 501 is marked for recompiling and has its
  // analysed statement in blob 912, and 502 has a state that is neither.
  addPlan(500, "S", "A", 910);
  addBlob(910, "PLAN1");
  addPlan(501, "S", "R", 911, 912, 4);
  addBlob(911, "OLD");
  addBlob(912, "SEM1");
  addPlan(502, "S", "X", 910);
  catFakeTable("qepdeps").push_back(
      row("qepdeps", {{"QepId", catFakeInt(501)}, {"Type", catFakeBytes("T")}, {"objectId", catFakeInt(200)}}));
  // Table 210 becomes the dependency of whatever is recompiled, so the row for table 200 can be
  // told from its replacement.
  ddNeighbours().recompileTables = {210};
  char* plan = nullptr;
  ASSERT_FALSE(run([&] { plan = ddInstQep(&env_, 500); }).raised);
  EXPECT_EQ(std::string(plan, 5), "PLAN1");
  EXPECT_TRUE(ddNeighbours().recompiled.empty());
  // The marked plan is compiled from the stored statement "SEM1", stored as a new blob and set to
  // "A" before it is returned. The old blob 911 goes away with it.
  ASSERT_FALSE(run([&] { plan = ddInstQep(&env_, 501); }).raised);
  EXPECT_EQ(std::string(plan, 5), "PLAN2");
  EXPECT_EQ(ddNeighbours().recompiled, std::vector<int64_t>{501});
  EXPECT_EQ(ddNeighbours().sems, std::vector<std::string>{"SEM1"});
  const CatFakeRow* q = find("qeps", "QepId", 501);
  EXPECT_EQ(at("qeps", *q, "state").s, "A");
  EXPECT_EQ(blob(at("qeps", *q, "exec").i), "PLAN2");
  EXPECT_EQ(blob(911), "<none>");
  // The new plan's dependencies replace the old ones.
  ASSERT_EQ(catFakeTable("qepdeps").size(), 1u);
  EXPECT_EQ(at("qepdeps", catFakeTable("qepdeps")[0], "objectId").i, 210);
  // The catalog holds the plan but not its blob: the statement fails, the
  // process lives.
  addPlan(503, "S", "A", 919);
  const Catalog c = catalogError([&] { ddInstQep(&env_, 503); });
  EXPECT_EQ(c.table, "system.qeps");
  EXPECT_EQ(c.obid, 503u);
  // Marked, but stored without its analysed statement (sem NULL, size 0):
  // refused, nothing compiled, nothing read.
  addPlan(504, "S", "R", 913, -1, 0);
  // 502 has the wrong state, 599 is not in the catalog and 504 has no statement to compile from.
  // The caller gets the same error for all three.
  for (int64_t id : {502, 599, 504}) {
    Raised r = run([&] { ddInstQep(&env_, id); });
    EXPECT_EQ(r.code, -169) << id;
    EXPECT_EQ(r.text, "A QEP could not be recompiled");
    EXPECT_EQ(standinLastCond().sqlstate, "0A000");
    EXPECT_EQ(standinLastCond().text, "A QEP could not be recompiled");
  }
  // The list still holds only 501, so none of the refused plans reached the compiler.
  EXPECT_EQ(ddNeighbours().recompiled, std::vector<int64_t>{501});
  expectAllClean();
}

TEST_F(DdRoutine, AFailedRecompileFreesTheStatementAndLeavesThePlanMarked) {
  catalog();
  addPlan(501, "S", "A", 911);
  int64_t semId = 0;
  // 64 KB is large enough for a statement that was not freed to stand out from the small
  // allocations around it.
  const std::string sem(64 * 1024, 's');
  const int64_t stores = runsOf(2);
  // depWriteFile stores the bytes as a blob, notes its id and size in the plan's row with one run
  // of query 3450, and returns the id.
  ASSERT_FALSE(run([&] { semId = depWriteFile(&env_, sem.data(), static_cast<int64_t>(sem.size()), 501); }).raised);
  EXPECT_GT(runsOf(2), stores);
  EXPECT_EQ(runsOf(3450), 1);
  EXPECT_EQ(blob(semId), sem);
  const CatFakeRow* q = find("qeps", "QepId", 501);
  EXPECT_EQ(at("qeps", *q, "sem").i, semId);
  EXPECT_EQ(at("qeps", *q, "semSize").i, static_cast<int64_t>(sem.size()));

  catFakeTable("qeps").clear();
  // The row is built again with state "R" and the stored statement, so that ddInstQep has to
  // recompile.
  addPlan(501, "S", "R", 911, semId, static_cast<int64_t>(sem.size()));
  ddNeighbours().recompileFails = true;
  // What one fetch of the statement holds: the catalog's copy and ours.
  auto inUse = [] { return x_CallHeap->stats.msTotalAllocd - x_CallHeap->stats.msTotalFree; };
  uint64_t before = inUse();
  // The result is left unfreed on purpose, because the growth of the heap is the yardstick for the
  // next step.
  blobFetch(&env_, semId, static_cast<int64_t>(sem.size()));
  const uint64_t fetched = inUse() - before;
  before = inUse();
  Raised r = run([&] { ddInstQep(&env_, 501); });
  EXPECT_EQ(r.text, "object no longer exists");
  // Had the failed recompile kept everything it fetched, the growth would be about the same as
  // fetched. Requiring at least half a statement, 32 KB, less than that proves a copy was released
  // and leaves room for small allocations.
  EXPECT_LT(inUse() - before, fetched - sem.size() / 2);
  EXPECT_EQ(ddNeighbours().sems.size(), 1u);
  // The plan stays marked, so its next use tries to compile it again instead of running an
  // outdated plan.
  EXPECT_EQ(at("qeps", *find("qeps", "QepId", 501), "state").s, "R");
  expectAllClean();
}

TEST_F(DdRoutine, SqlstateRecordsOfReturnCodes) {
  struct Case {
    int64_t code;
    const char* state;
    const char* text;
  };
  // 100 and 0 have texts of their own. Other codes are sorted by sign: -5 is an error with 0H000
  // and 7 a warning with 01000, and the code is written into the text.
  for (const Case& c : {Case{100, "02000", "No data"}, Case{-5, "0H000", "SQL error code: -5"},
                        Case{7, "01000", "SQL warning code: 7"}, Case{0, "00000", "Successful completion"}}) {
    errSqlstate* s = nullptr;
    ASSERT_FALSE(run([&] { s = ddGetSqlstateFromSqlcode(&env_, c.code); }).raised);
    EXPECT_EQ(s->sqlcode, c.code);
    EXPECT_STREQ(s->sqlstate, c.state);
    EXPECT_STREQ(s->text, c.text);
    // These records do not depend on a user, so they are kept in the shared x_DDCache. They stay
    // there at the same address once they are unpinned.
    EXPECT_EQ(cacheOf(s), x_DDCache);
    caUnpin(&env_, s, false);
    EXPECT_EQ(ddLookup(&env_, 8, &c.code, ddSQL_STATE_OBJ, caNOPIN), s);
  }
  auto* e = reinterpret_cast<struct excRUNERR*>(excRunErr(&env_, -5, nullptr, "runtime"));
  EXPECT_STREQ(e->pstSqlstate->sqlstate, "0H000");
  EXPECT_STREQ(e->pstSqlstate->text, "SQL error code: -5");
  expectAllClean();
}

// Requests of several users ask for the same unknown codes at once: each
// record is filled before another request can find it, every answer whole.
TEST_F(DdRoutine, SqlstateRecordsAskedForAtOnceAreWhole) {
  constexpr int kThreads = 8, kCodes = 200;
  std::atomic<int> wrong{0};
  // All eight threads have to arrive before any goes on. A worker that left its loop early would
  // block the others for good, so failures are counted in wrong and do not end the loop.
  std::barrier sync(kThreads);  // every code asked for by all at the same moment
  auto worker = [&](int t) {
    // Each thread has its own request, user and user caches, so the shared cache is where the
    // threads meet.
    ThreadRequest req(kUser + 1 + t);
    userctrl user{};
    user.lIsoLevel = 1001;
    user.trncor = 7;
    ThreadInfo thread;
    req.env.xactive = &user;
    req.env.pstThisThread = &thread;
    req.env.curdb = 0;
    ddUserCachesAlloc(&req.env, &user);
    // In the first round the records for -1000 down to -1199 are made under contention, in the
    // second they should already be there.
    for (int round = 0; round < 2; round++)
      for (int i = 0; i < kCodes; i++) {
        const int64_t code = -1000 - i;
        sync.arrive_and_wait();
        errSqlstate* r = ddGetSqlstateFromSqlcode(&req.env, code);
        char want[64];
        snprintf(want, sizeof want, "SQL error code: %lld", static_cast<long long>(code));
        // The record is compared while its pin is held and unpinned only afterwards.
        if (!r || r->sqlcode != code || strcmp(r->sqlstate, "0H000") != 0 || strcmp(r->text, want) != 0) wrong++;
        if (r) caUnpin(&req.env, r, false);
      }
    ddUserCachesFree(&req.env, &user);
    hpFreeAll(&req.env, x_CallHeap);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) threads.emplace_back(worker, t);
  // The threads use sync, wrong and worker by reference, so all must have ended before the count
  // is read and these locals go away.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  caMakeRoom(&env_, x_DDCache);  // frees the private duplicates the race made
  expectAllClean();
}

TEST_F(DdRoutine, DependenciesAreStoredRemovedAndMarked) {
  catalog();
  addPlan(500, "S", "A", 0);
  addPlan(501, "V", "A", 0);
  addPlan(502, "S", "A", 0);
  const int64_t table[2] = {200, kUserLoc}, check[2] = {210, kUserLoc}, trigger[2] = {220, kUserLoc};
  MOB deps = mobInstantiate(&env_, 16, 16, x_CallHeap);
  ASSERT_FALSE(run([&] {
                 // Storing nothing is allowed in three forms: inserting into a null list, storing
                 // a count of 0 from a filled list, and storing from a null list whatever the
                 // count. None of them may write a row.
                 depInsertDep(&env_, nullptr, table, depTABLE);
                 depInsertDep(&env_, deps, table, depTABLE);
                 depInsertDep(&env_, deps, check, depCONSTRAINT);
                 depInsertDep(&env_, deps, trigger, depTRIGGER_ROUTINE);
                 depStoreDep(&env_, deps, 0, 500);
                 depStoreDep(&env_, nullptr, 3, 500);
               }).raised);
  EXPECT_TRUE(catFakeTable("qepdeps").empty());
  ASSERT_FALSE(run([&] {
                 // The count limits what is stored: 2 takes the table and the constraint, and the
                 // trigger, third in the list, is left out.
                 depStoreDep(&env_, deps, 2, 500);
                 depInsertSingleDep(&env_, 501, table, depTABLE);
               }).raised);
  mobFree(&env_, deps, false);
  auto rows = [] {
    std::vector<std::string> out;
    for (const CatFakeRow& r : catFakeTable("qepdeps"))
      out.push_back(std::to_string(at("qepdeps", r, "QepId").i) + at("qepdeps", r, "Type").s +
                    std::to_string(at("qepdeps", r, "objectId").i));
    return out;
  };
  // Each row is written as plan id, type letter and object id, so "500C210" is plan 500 depending
  // on constraint 210.
  EXPECT_EQ(rows(), (std::vector<std::string>{"500T200", "500C210", "501T200"}));
  EXPECT_EQ(catTableDef("qepdeps")->count, 3);  // no room for the location id

  auto states = [] {
    std::string s;
    for (const CatFakeRow& r : catFakeTable("qeps")) s += at("qeps", r, "state").s;
    return s;
  };
  // 'S' limits the marking to plans of that type. 500 is marked; 501 depends on the same table but
  // has type "V", and 502 has type "S" but no dependency.
  ASSERT_FALSE(run([&] { depMark4Recompile(&env_, table, depTABLE, 'S'); }).raised);
  EXPECT_EQ(runsOf(3470), 1);
  EXPECT_EQ(states(), "RAA");
  // With depALL the type no longer matters and 501 is marked too. 502 still has no dependency and
  // stays "A".
  ASSERT_FALSE(run([&] { depMark4Recompile(&env_, table, depTABLE, depALL); }).raised);
  EXPECT_EQ(runsOf(3480), 1);
  EXPECT_EQ(states(), "RRA");

  const int64_t plan[2] = {500, kUserLoc};
  // A type removes just the rows of that type for plan 500, and depALL removes the rest. The row
  // of plan 501 must survive both, although it names the same table.
  ASSERT_FALSE(run([&] { depRemoveDeps(&env_, plan, depCONSTRAINT); }).raised);
  EXPECT_EQ(rows(), (std::vector<std::string>{"500T200", "501T200"}));
  ASSERT_FALSE(run([&] { depRemoveDeps(&env_, plan, depALL); }).raised);
  EXPECT_EQ(rows(), std::vector<std::string>{"501T200"});
  EXPECT_EQ(runsOf(3210), 1);
  EXPECT_EQ(runsOf(3220), 1);
  expectAllClean();
}

TEST_F(DdRoutine, InternalStatementsRestoreTheirSettings) {
  // The settings start with values that differ from those SysExec runs under, so a setting that is
  // not put back is noticed at the end.
  user_.lDuration = 30;
  user_.bQuietInit = 0;
  env_.sysman = 0;
  *ddUp().bExplainPlanOnly = 1;
  ddNeighbours().procResult = -76;
  EXPECT_EQ(CmdExec(&env_, "COMMIT"), -76);
  EXPECT_EQ(SysExec(&env_, "DROP TABLE \"SALES\".\"T\""), -76);
  const auto& s = ddNeighbours().statements;
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].text, "COMMIT");
  EXPECT_EQ(s[1].text, "DROP TABLE \"SALES\".\"T\"");
  // The statements were recorded with the settings in force while they ran. CmdExec keeps sysman
  // and the duration of 30, while SysExec sets them to 1 and 0. Both turn explain-only off, since
  // the statement would otherwise not be carried out, and both run quietly.
  EXPECT_EQ(std::vector<int64_t>({s[0].sysman, s[0].lDuration, s[0].explainOnly, s[0].quiet}),
            std::vector<int64_t>({0, 30, 0, 1}));
  EXPECT_EQ(std::vector<int64_t>({s[1].sysman, s[1].lDuration, s[1].explainOnly, s[1].quiet}),
            std::vector<int64_t>({1, 0, 0, 1}));
  EXPECT_EQ(user_.lDuration, 30);
  EXPECT_EQ(user_.bQuietInit, 0);
  EXPECT_EQ(env_.sysman, 0);
  // The flag is back at 1 and is then cleared by hand, because it lives outside this test's
  // objects and would affect later tests.
  EXPECT_EQ(*ddUp().bExplainPlanOnly, 1);
  *ddUp().bExplainPlanOnly = 0;
}

TEST_F(DdRoutine, StoringAPlanExecutable) {
  catalog();
  addPlan(500, "S", "R", 0);
  addBlob(920, "OLD");
  // A handle of 0 means there is no earlier blob, so query 400, which deletes one, must not run.
  // With 920 in the handle it runs once and blob 920 is gone.
  int64_t handle = 0;
  // The argument true makes the update go to the plan's row in qeps; with false, as for ADDONE
  // above, it goes to routines.
  ASSERT_FALSE(run([&] { utlUpdateExecutable(&env_, 500, 3, "NEW", true, &handle); }).raised);
  EXPECT_EQ(runsOf(400), 0);
  EXPECT_GT(handle, 0);
  EXPECT_EQ(blob(handle), "NEW");
  const CatFakeRow* q = find("qeps", "QepId", 500);
  EXPECT_EQ(at("qeps", *q, "state").s, "A");
  EXPECT_EQ(at("qeps", *q, "exec").i, handle);
  EXPECT_EQ(at("qeps", *q, "execSize").i, 3);
  handle = 920;
  ASSERT_FALSE(run([&] { utlUpdateExecutable(&env_, 500, 4, "NEW2", true, &handle); }).raised);
  EXPECT_EQ(runsOf(400), 1);
  EXPECT_EQ(blob(920), "<none>");
  EXPECT_EQ(blob(handle), "NEW2");
  EXPECT_EQ(runsOf(4710), 0);
}

// The same procedure name exists in the system schema (320) and in SALES (321), so a call that
// picked the wrong schema would show up by its id. Its parameter has mode "B", so a value goes in
// and comes back.
class DdSysRoutine : public DdRoutine {
 protected:
  void SetUp() override {
    // The base class is set up first, since catalog() and the added rows need the environment it
    // prepares.
    DdRoutine::SetUp();
    catalog();
    addRoutine("DDLCRTSYNONYM", DD_BOOT_SCHEMA_ID, 320, "P", 930, 20);
    addBlob(930, image(320, "SYN1"));
    addParm(320, 1, 2, 8, 0, "B");
    addRoutine("DDLCRTSYNONYM", 10, 321, "P", 931, 20);
    addBlob(931, image(321, "SYN2"));
    addParm(321, 1, 2, 8, 0, "B");
    addRoutine("TWO", DD_BOOT_SCHEMA_ID, 322, "P", 932, 20);
    addBlob(932, image(322, "TWO!"));
    addParm(322, 1, 2, 8, 0, "I");
    addParm(322, 2, 2, 8, 0, "I");
  }
};

TEST_F(DdSysRoutine, TheReceiptGoesToTheSystemProcedureAndComesBack) {
  user_.receipt = 77;
  ASSERT_FALSE(run([&] { utlSysExecRoutine(&env_, "ddlCrtSynonym", "SYSTEM", 1, integerT, &user_.receipt, int64_t{8}); })
                   .raised);
  // 320 shows that "SYSTEM" led to the system schema and that the mixed-case name was found. The
  // routine received 77 and the caller's variable was updated to 78.
  EXPECT_EQ(ddNeighbours().routineCalls, std::vector<int64_t>{320});
  EXPECT_EQ(ddNeighbours().firstArgs, std::vector<int64_t>{77});
  EXPECT_EQ(user_.receipt, 78);
  // A routine not passed is neither converted nor copied back.
  ASSERT_FALSE(run([&] { utlSysExecRoutine(&env_, "two", "system", 2, integerT, &user_.receipt, int64_t{8}, 0u); })
                   .raised);
  // A type of 0 marks the second parameter as not passed, with no address or length after it. The
  // receipt moves on to 79 even though TWO declares its parameters as input.
  EXPECT_EQ(user_.receipt, 79);
  expectAllClean();
}

TEST_F(DdSysRoutine, ConversionFailuresAndMismatchedRoutines) {
  int64_t receipt = 5;
  // Failing the first conversion stops the argument on its way in, and failing the second stops
  // the value on its way back. The counter is reset for each pass because failConversion refers to
  // the position within one call.
  for (auto [fail, text] : {std::pair{1, "Unable to convert routine paramter datatype"},
                            std::pair{2, "Unable to convert routine return datatype"}}) {
    ddNeighbours().conversions = 0;
    ddNeighbours().failConversion = fail;
    Raised r = run([&] { utlSysExecRoutine(&env_, "DDLCRTSYNONYM", "SYSTEM", 1, integerT, &receipt, int64_t{8}); });
    EXPECT_EQ(r.code, -11);
    EXPECT_EQ(r.text, text);
  }
  // One entry for two attempts: the first failed before the routine was called, the second after
  // it.
  EXPECT_EQ(ddNeighbours().routineCalls, std::vector<int64_t>{320});
  expectAllClean();
  // Conversions work again here, so the wrong number of parameters is the only thing left to end
  // the calls below.
  ddNeighbours().failConversion = 0;
  // DDLCRTSYNONYM has one parameter and is given two; TWO has two and is given one. Such a
  // mismatch ends the process instead of raising an error, so each call runs in a child process
  // and its message is matched there.
  EXPECT_DEATH(utlSysExecRoutine(&env_, "DDLCRTSYNONYM", "SYSTEM", 2, integerT, &receipt, int64_t{8}, 0u),
               "nParams == iNumParams && retType == -1");
  EXPECT_DEATH(utlSysExecRoutine(&env_, "TWO", "SYSTEM", 1, integerT, &receipt, int64_t{8}),
               "nParams == iNumParams && retType == -1");
}

}  // namespace
