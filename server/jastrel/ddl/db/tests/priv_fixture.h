// GRANT's and REVOKE's fixture: the real parser and dictionary on the catalog's double,
// users ME (the session), BOB, CAROL, DAVE and ADMIN (a DBA without grant
// option), schemas S (table T with C1 and C2, domain D), A and B (a routine
// R each), all owned by ME; helpers that plant privilege rows and list them.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/util/chunk.h"

namespace priv_test {

using namespace dd_test;


constexpr int64_t kMe = 42, kBob = 50, kCarol = 51, kDave = 52, kDbaUser = 60;
constexpr int64_t kSchemaS = 20, kSchemaA = 30, kSchemaB = 31, kTableT = 400, kDomainD = 700, kRoutineA = 800,
                  kRoutineB = 801;
constexpr const char* kPrivTables[] = {"tabprivs", "colprivs", "schemaprivs", "domainprivs", "routineprivs", "dbaprivs"};

class Priv : public Dd {
 protected:
  void SetUp() override {
    Dd::SetUp();
    strcpy(x_startup.sconfig.acDbName, "maindb");
    constexpr WdbDataType kChar1 = characterT | 1;
    catFakeDefine(840, {{integerT, integerT, kChar1}, {integerT}, false, [](envblock*, const CatFakeRow& in) {
                    CatFakeResult res;
                    std::vector<int64_t> seen;
                    for (const CatFakeRow& r : catFakeTable("colprivs")) {
                      if (!same(at("colprivs", r, "TableId"), in[0]) || !same(at("colprivs", r, "Grantee"), in[1]) ||
                          !same(at("colprivs", r, "Privilege"), in[2]) || rtrim(at("colprivs", r, "Grantable").s) != "Y")
                        continue;
                      const int64_t c = at("colprivs", r, "ColNo").i;
                      if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
                      seen.push_back(c);
                      res.rows.push_back({catFakeInt(c)});
                    }
                    return res;
                  }});
    catalog();
    for (auto [name, id] : std::vector<std::pair<const char*, int64_t>>{
             {"ME", kMe}, {"BOB", kBob}, {"CAROL", kCarol}, {"DAVE", kDave}, {"ADMIN", kDbaUser}})
      catFakeTable("authorizations")
          .push_back(row("authorizations", {{"Name", catFakeBytes(name)}, {"AuthId", catFakeInt(id)}}));
    addSchema("S", kSchemaS, kMe);
    addSchema("A", kSchemaA, kMe);
    addSchema("B", kSchemaB, kMe);
    addTable("T", kTableT, kSchemaS, "B", 16);
    catFakeTable("tables").back()[static_cast<size_t>(catColumnIndex(catTableDef("tables"), "Creator"))] =
        catFakeInt(kMe);
    addColumn(kTableT, 1, "C1");
    addColumn(kTableT, 2, "C2");
    addDomain("D", kDomainD, kSchemaS, {{"Creator", catFakeInt(kMe)}});
    for (auto [id, schema] : {std::pair{kRoutineA, kSchemaA}, std::pair{kRoutineB, kSchemaB}})
      catFakeTable("routines").push_back(row("routines", {{"Name", catFakeBytes("R")}, {"SchemaId", catFakeInt(schema)},
                                                          {"RoutineId", catFakeInt(id)}, {"Type", catFakeBytes("P")},
                                                          {"Creator", catFakeInt(kMe)}}));
    plant("dbaprivs", {{"Grantor", catFakeInt(1)}, {"Grantee", catFakeInt(kDbaUser)}, {"Grantable", catFakeBytes("N")}});
    strcpy(user_.achCurrentSqlid, "S");
  }
  // The object column of a privilege table.
  static const char* objectColumn(const char* table) {
    return strcmp(table, "schemaprivs") == 0    ? "schemaId"
           : strcmp(table, "domainprivs") == 0  ? "DomainId"
           : strcmp(table, "routineprivs") == 0 ? "RoutineId"
                                                : "TableId";
  }
  static void plant(const char* table, const Cols& cols) { catFakeTable(table).push_back(row(table, cols)); }
  // A privilege row held by grantee on the object (column 0: an object row).
  static void hold(const char* table, int64_t grantee, int64_t obj, const char* letter, const char* grantable,
                   int64_t col = 0, int64_t grantor = kMe) {
    Cols c{{"Grantor", catFakeInt(grantor)},       {"Grantee", catFakeInt(grantee)},
           {objectColumn(table), catFakeInt(obj)},          {"Privilege", catFakeBytes(letter)},
           {"Grantable", catFakeBytes(grantable)}};
    if (col) c["ColNo"] = catFakeInt(col);
    plant(table, c);
  }
  // The privilege rows as short texts ("tabprivs 42>50 400 S N"), in order.
  static std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const char* t : kPrivTables) {
      for (const CatFakeRow& r : catFakeTable(t)) {
        std::string s = std::string(t) + " " + std::to_string(at(t, r, "Grantor").i) + ">" +
                        std::to_string(at(t, r, "Grantee").i);
        if (strcmp(t, "dbaprivs") != 0) {
          s += " " + std::to_string(at(t, r, objectColumn(t)).i);
          if (strcmp(t, "colprivs") == 0) s += "#" + std::to_string(at(t, r, "ColNo").i);
          s += " " + rtrim(at(t, r, "Privilege").s);
        }
        out.push_back(s + " " + rtrim(at(t, r, "Grantable").s));
      }
    }
    return out;
  }
  // Runs the statement (GRANT or REVOKE) as user; the error code (1 on
  // success), the error in last_. Unless keepCaches the session's caches
  // start afresh afterwards, as a next statement's would after a commit.
  int64_t statement(int64_t user, const std::string& sql, bool keepCaches = false) {
    user_.userID = user;
    CHUNK chunks = nullptr;
    parsecb pcb{};
    const Raised r = last_ = run([&] {
      const int64_t kind = ParseSQL(&env_, sql.c_str(), &chunks, &pcb);
      EXPECT_TRUE(kind == 352 || kind == 353) << sql;
      memBeginReadingChunks(&env_, chunks);
      EXPECT_EQ(kind == 352 ? ddlGrantPriv(&env_, chunks) : ddlRevokePriv(&env_, chunks), 1);
    });
    if (chunks) memDestroyChunkSource(&env_, chunks);
    if (!keepCaches) {
      ddUserCachesFree(&env_, &user_);
      ddUserCachesAlloc(&env_, &user_);
    }
    return r.raised ? r.code : 1;
  }
  int64_t grant(int64_t user, const std::string& sql) { return statement(user, sql); }
  // Analysis' check of SELECT on T for user in a fresh session.
  bool canRead(int64_t user) {
    user_.userID = user;
    bool yes = false;
    EXPECT_FALSE(run([&] { yes = semFindPriv(&env_, ddPRIV_SELECT, semTableObj, kTableT, 0); }).raised);
    ddUserCachesFree(&env_, &user_);
    ddUserCachesAlloc(&env_, &user_);
    return yes;
  }
  Raised last_;
};

}  // namespace priv_test
