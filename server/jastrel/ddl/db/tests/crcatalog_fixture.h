// The catalog's creation through the tests' dispatch: the real parser,
// CREATE TABLE and CREATE VIEW over the catalog's double and the fake
// engine; the two INSERT texts are recorded and their rows added by hand.
// The fixture of the catalog's tests and benchmark.
#pragma once

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/cat/catcols.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/db/testing/ddldbfakes.h"
#include "server/jastrel/ddl/db/testing/firstobjects.h"
#include "server/jastrel/ddl/sysdb/ddlsysdb.h"
#include "server/jastrel/ddl/table/tests/crtable_fixture.h"
#include "server/jastrel/util/xsem.h"

namespace catalog_test {

using namespace table_test;

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}
inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What each dom_load call passed: its columns, the array's kind and words.
struct DomLoad {
  uint64_t dst, dom;
  uint32_t arytype;
  CID coldom;
  std::vector<std::string> words;
};
inline std::vector<DomLoad>& domLoads() {
  static std::vector<DomLoad> loads;
  return loads;
}
// The catalog's engine hook, with each dom_load's array copied while it lives.
inline void recordingEngineCall(const std::string& name) {
  catFakeEngineCall(name);
  if (name != "dom_load") return;
  const FakeCall& c = fakeCalls().back();
  const auto* v = reinterpret_cast<const VALS*>(c.args[2]);
  DomLoad l{c.args[0], c.args[1], v->arytype, v->coldom, {}};
  for (uint32_t i = 0; i < v->argc; i++)
    l.words.emplace_back(reinterpret_cast<const char*>(v->u.vals[i].val), v->u.vals[i].len);
  domLoads().push_back(std::move(l));
}

// The INSERT texts the creation runs, recorded; their rows go into the
// double by hand, or the text answers failWith.
struct Inserts {
  std::vector<std::string> texts;
  std::string failOn;
  int64_t failWith = -1;
};
inline Inserts& inserts() {
  static Inserts i;
  return i;
}
inline std::string failingCreate;  // a CREATE TABLE of this table answers -18
inline std::string failingStatement;  // a statement beginning so answers -18

// The system procedures' CREATE texts, recorded (the compiler is not
// linked here; the real database's tests run them).
inline std::vector<std::string>& procedures() {
  static std::vector<std::string> p;
  return p;
}

inline int64_t dispatch(envblock* env, const char* sql) {
  const std::string text = sql;
  if (text.rfind("CREATE PROCEDURE ", 0) == 0) {
    procedures().push_back(text);
    return 1;
  }
  if (!failingCreate.empty() && text.rfind("CREATE TABLE system." + failingCreate + " (", 0) == 0) return -18;
  if (!failingStatement.empty() && text.rfind(failingStatement, 0) == 0) return -18;
  char to[129] = {}, from[129] = {};
  if (sscanf(sql, "UPDATE system.domains SET Name = '%128[^']' WHERE Name = '%128[^']'", to, from) == 2) {
    int64_t n = 0;
    for (CatFakeRow& r : catFakeTable("domains"))
      if (rtrim(at("domains", r, "Name").s) == from) {
        r[static_cast<size_t>(catColumnIndex(catTableDef("domains"), "Name"))] = catFakeBytes(to);
        n++;
      }
    return n;
  }
  if (text.rfind("INSERT INTO ", 0) != 0) return ddlTestDispatch(env, sql);
  inserts().texts.push_back(text);
  if (!inserts().failOn.empty() && text.find(inserts().failOn) != std::string::npos) return inserts().failWith;
  long a = 0, b = 0, c = 0;
  if (sscanf(sql, "INSERT INTO system.dbaprivs VALUES(%ld, %ld,", &a, &b) == 2) {
    catFakeTable("dbaprivs").push_back(row("dbaprivs", {{"Grantor", catFakeInt(a)}, {"Grantee", catFakeInt(b)},
                                                        {"Grantable", catFakeBytes("Y")}}));
  } else if (sscanf(sql, "INSERT INTO system.schemaprivs VALUES(%ld, %ld, %ld,", &a, &b, &c) == 3) {
    catFakeTable("schemaprivs")
        .push_back(row("schemaprivs", {{"Grantor", catFakeInt(a)}, {"Grantee", catFakeInt(b)},
                                       {"schemaId", catFakeInt(c)}, {"Privilege", catFakeBytes("A")},
                                       {"Grantable", catFakeBytes("Y")}}));
  } else {
    ADD_FAILURE() << "unexpected insert " << text;
    return -1;
  }
  return 1;
}

class Catalog : public CrTable {
 protected:
  void SetUp() override {
    CrTable::SetUp();
    ddlDbFakesReset();
    inserts() = Inserts{};
    procedures().clear();
    failingCreate.clear();
    failingStatement.clear();
    const std::vector<WdbDataType> i1{integerT};
    catFakeDefine(1660, {{kName}, i1, false, select("datatypes", {"Type"}, {"Datatype"})});
    catFakeDefine(2410, {{kName, integerT, integerT, smallintT, integerT, integerT, integerT}, {}, true,
                         insertRow("domains", {"Name", "Datatype", "Length", "Scale", "DomainId", "SchemaId", "Creator"},
                                   {{"Created", catFakeBytes("now")}})});
    catFakeDefine(2470, {{kName, integerT}, i1, false, select("domains", {"Name", "SchemaId"}, {"DomainId"})});
    catFakeDefine(2480, {{integerT, integerT}, {}, true, updateRows("domains", {"Collation"}, {"DomainId"})});
    for (int64_t i = 0; i < CatTablesCount; i++)
      if (strcmp(CatTables[i].name, "domains") != 0) catFakeTable(CatTables[i].name).clear();
    ddNeighbours().dispatch = dispatch;
#ifdef CORVANE_SUPPORT_DIR
    for (const char* f : {"errmap.sql", "thesaurus_raw", "good_surnames"})
      writeFile(support_.file(f), readFile(std::string(CORVANE_SUPPORT_DIR) + "/" + f));
#else
    writeFile(support_.file("errmap.sql"), "42000^-20^Syntax error\n0A000^-64^Feature not supported\n##\n");
    writeFile(support_.file("thesaurus_raw"), "car auto\n-\n");
    writeFile(support_.file("good_surnames"), "5 Baker\n5 Smith\n");
#endif
    writeFile(support_.file("corvane.ini"), "[Database maindb]\n");
    harness_setenv(("SUPPORT:" + support_.path()).c_str());
    x_dbdesc[0].LocId = 0;
    strcpy(x_dbdesc[0].acDDFileName, "maindb");
    snprintf(x_dbdesc[0].dbpath, sizeof x_dbdesc[0].dbpath, "%s/", support_.path().c_str());
    user_.userID = 42;
  }
  void TearDown() override {
    harness_setenv(nullptr);
    if (x_dbdesc[0].pMutex) {
      XSemMutexClose(&env_, x_dbdesc[0].pMutex);
      free(x_dbdesc[0].pMutex);
      x_dbdesc[0].pMutex = nullptr;
    }
    CrTable::TearDown();
  }
  // The engine's answers for a whole creation: the first objects, then per
  // table a relation and its attributes (the bootstrap tables their fixed
  // ones), keys and indexed key domains to spare.
  static void freshEngine() {
    fakeReset();
    for (int i = 0; i < 16; i++) catFakeEngineCall("rel_allocate");
    domLoads().clear();
    fakeOnCall(recordingEngineCall);
  }
  static void queueCreation() {
    freshEngine();
    ddlFakeFirstObjects();
    int64_t rel = 140, att = 3000;
    for (int64_t i = 0; i < CatTablesCount; i++) {
      const std::string name = CatTables[i].name;
      if (name == "tables" || name == "columns" || name == "catalogqeps" || name == "blobs") continue;
      int64_t first = att;
      if (name == "constraints") first = ddlCONSTRAINTS_AID_OFFSET + 1;
      else if (name == "constraintcols") first = ddlCONSTRAINTCOLS_AID_OFFSET + 1;
      else fakeQueue("rel_create_rel", rel++);
      for (int64_t c = 0; c < CatTables[i].count; c++) fakeQueue("rel_create_att", first + c);
      if (first == att) att += CatTables[i].count;
    }
    for (int i = 0; i < 64; i++) fakeQueue("rel_create_key", 5000 + i);
    indexed(64);
  }
  int64_t createCatalog(const char* name = "maindb") {
    queueCreation();
    snprintf(name_, sizeof name_, "%s", name);
    info_ = ModifyDatabaseInfo{};
    info_.pszDatabaseName = name_;
    info_.pszDatabasePath = path_;
    info_.DbId = 0;
    int64_t rc = 0;
    last_ = run([&] { rc = ddlCrtSystemObjects(&env_, &info_, 0, 0); });
    EXPECT_FALSE(last_.raised) << last_.text;
    EXPECT_EQ(env_.lFlagsMask & ddlCATALOG_BUILD, 0) << "catalog mode left";
    return rc;
  }
  static std::vector<std::string> names(const char* table, const char* col) {
    std::vector<std::string> out;
    for (const CatFakeRow& r : catFakeTable(table)) out.push_back(rtrim(cell(table, r, col).s));
    return out;
  }
  TempDir support_;
  char name_[37] = {};
  char path_[16] = "/srv/maindb/";
  ModifyDatabaseInfo info_{};
};

}  // namespace catalog_test
