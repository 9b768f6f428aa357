// The dictionary's test fixture: the bridge's request, the catalog's test
// double with the dictionary's catalog queries, two database slots, the
// caches and the boot objects; helpers that add catalog rows.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "server/jastrel/cat/cat.h"
#include "server/jastrel/cat/catcols.h"
#include "server/jastrel/cat/testing/catfake.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddobj.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/dd/testing/neighbours.h"
#include "server/jastrel/dd/testing/recompile.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/corvane/tests/bridge_fixture.h"
#include "server/jastrel/util/testing/standin.h"

namespace dd_test {

using bridge_test::Bridge;
using bridge_test::Raised;

// The length is or'ed into the type code, so this is a varchar of 128, as varcharT | 9 is one of
// 9.
constexpr WdbDataType kName = varcharT | 128;
constexpr int64_t kUserLoc = 7;  // location id of a database slot that is not the served one

using Cols = std::map<std::string, CatFakeValue>;

// A catalog row by column names; the others NULL.
inline CatFakeRow row(const char* table, const Cols& cols) {
  const CatTableDef* t = catTableDef(table);
  CatFakeRow r(static_cast<size_t>(t->count));
  // Each value goes to the position its column has in the table definition, so callers may list
  // columns in any order. A name the table lacks fails the test, which prints it.
  for (const auto& [name, v] : cols) {
    int64_t i = catColumnIndex(t, name.c_str());
    EXPECT_GE(i, 0) << name;
    r[static_cast<size_t>(i)] = v;
  }
  return r;
}
// Reads one column of a catalog row by name. The row must have the table's whole layout, as row()
// builds it, and not a query's projected output, whose positions differ. The name must be a column
// of that table, since the index is used as it comes.
inline const CatFakeValue& at(const char* table, const CatFakeRow& r, const char* col) {
  return r[static_cast<size_t>(catColumnIndex(catTableDef(table), col))];
}
// For a string of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
// is empty. For "PK " it gives 1, so the first 2 characters are kept.
inline std::string rtrim(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }
// NULL equals nothing here, not even another NULL, as in an SQL comparison, so a row with a NULL
// key column is not selected.
inline bool same(const CatFakeValue& a, const CatFakeValue& b) {
  if (a.null || b.null) return false;
  // Trailing spaces do not count, so "integer   " equals "integer". The integer members decide
  // only when both strings are empty.
  if (!a.s.empty() || !b.s.empty()) return rtrim(a.s) == rtrim(b.s);
  return a.i == b.i;
}

// Rows of a table matching the inputs on the key columns, projected.
inline CatFakeRows select(const char* table, std::vector<const char*> keys, std::vector<const char*> outs) {
  // The lambda copies the lists but holds the names as pointers, so they must outlive it, as
  // string literals do. The table is read when the query runs, so rows added after the definition
  // are found.
  return [=](envblock*, const CatFakeRow& in) {
    // Column positions once, not per row: the benchmarks scan long tables.
    const CatTableDef* def = catTableDef(table);
    std::vector<size_t> keyAt, outAt;
    for (const char* k : keys) keyAt.push_back(static_cast<size_t>(catColumnIndex(def, k)));
    for (const char* c : outs) outAt.push_back(static_cast<size_t>(catColumnIndex(def, c)));
    CatFakeResult res;
    for (const CatFakeRow& r : catFakeTable(table)) {
      bool ok = true;
      // Input k is compared with keys[k], so the keys must be listed in the order of the query's
      // parameters. With an empty key list ok stays true and every row matches.
      for (size_t k = 0; k < keyAt.size(); k++) ok = ok && same(r[keyAt[k]], in[k]);
      if (!ok) continue;
      CatFakeRow out;
      for (size_t c : outAt) out.push_back(r[c]);
      res.rows.push_back(out);
    }
    return res;
  };
}

// The rows of another rows function ordered by the integer output at index col.
inline CatFakeRows byColNo(CatFakeRows rows, size_t col) {
  // The wrapped query runs first and its projected rows are sorted, so col counts in the output
  // list and not in the table. For outputs {"Name", "ColNo"} the column number is at 1.
  return [=](envblock* env, const CatFakeRow& in) {
    CatFakeResult res = rows(env, in);
    // The stable sort leaves rows with equal numbers in the order the wrapped function gave them.
    std::stable_sort(res.rows.begin(), res.rows.end(),
                     [col](const CatFakeRow& a, const CatFakeRow& b) { return a[col].i < b[col].i; });
    return res;
  };
}

// Queries 2420 and 2430: domains joined with their schema and type name.
inline CatFakeResult domains(const CatFakeRow& in, bool byName) {
  // An inner join by nested loops: a domain is returned only if its SchemaId has a schemas row and
  // its Datatype a datatypes row, so a test must add both. By name, the inputs are the domain name
  // and the schema name; otherwise the one input is the domain id.
  CatFakeResult res;
  for (const CatFakeRow& d : catFakeTable("domains")) {
    if (byName ? !same(at("domains", d, "Name"), in[0]) : !same(at("domains", d, "DomainId"), in[0])) continue;
    for (const CatFakeRow& s : catFakeTable("schemas")) {
      if (!same(at("schemas", s, "SchemaId"), at("domains", d, "SchemaId"))) continue;
      if (byName && !same(at("schemas", s, "Name"), in[1])) continue;
      for (const CatFakeRow& t : catFakeTable("datatypes")) {
        if (!same(at("datatypes", t, "Datatype"), at("domains", d, "Datatype"))) continue;
        auto v = [&](const char* c) { return at("domains", d, c); };
        // These twelve values must keep the order and number of domainOuts in SetUp. The third and
        // fourth, the schema name and the type name, come from the joined rows and the others from
        // the domain.
        res.rows.push_back({v("DomainId"), v("Name"), at("schemas", s, "Name"), at("datatypes", t, "Type"),
                            v("Length"), v("Scale"), v("Check"), v("SchemaId"), v("Creator"), v("Default"),
                            v("DefaultSize"), v("Collation")});
      }
    }
  }
  return res;
}

// A data change over one table: INSERT sets cols (then the constant
// columns), UPDATE sets cols where the keys match the inputs after them.
inline CatFakeRows insertRow(const char* table, std::vector<const char*> cols, Cols constants = {}) {
  return [=](envblock*, const CatFakeRow& in) {
    // Starts from the constants and writes the inputs over them, so an input wins for a column
    // named in both. Columns in neither list stay NULL.
    Cols c = constants;
    for (size_t i = 0; i < cols.size(); i++) c[cols[i]] = in[i];
    catFakeTable(table).push_back(row(table, c));
    // A data change returns no rows, just the number of rows it touched, here 1.
    return CatFakeResult{{}, 1};
  };
}
inline CatFakeRows updateRows(const char* table, std::vector<const char*> cols, std::vector<const char*> keys,
                              Cols constants = {}) {
  return [=](envblock*, const CatFakeRow& in) {
    int64_t n = 0;
    for (CatFakeRow& r : catFakeTable(table)) {
      bool ok = true;
      // The inputs hold the new values first and the keys after them. With cols {"execSize",
      // "exec"} and keys {"RoutineId"}, in[0] and in[1] are the values and in[2] is the key.
      for (size_t k = 0; k < keys.size(); k++) ok = ok && same(at(table, r, keys[k]), in[cols.size() + k]);
      if (!ok) continue;
      for (size_t i = 0; i < cols.size(); i++) r[static_cast<size_t>(catColumnIndex(catTableDef(table), cols[i]))] = in[i];
      // Constants are written last, so here they win over an input for the same column, the
      // reverse of insertRow.
      for (const auto& [k, v] : constants) r[static_cast<size_t>(catColumnIndex(catTableDef(table), k.c_str()))] = v;
      n++;
    }
    return CatFakeResult{{}, n};
  };
}
inline CatFakeRows deleteRows(const char* table, std::vector<const char*> keys) {
  return [=](envblock*, const CatFakeRow& in) {
    auto& rows = catFakeTable(table);
    const auto before = rows.size();
    // A row goes only when all keys match. The count returned is the size before minus the size
    // after: 5 rows of which 2 match give 2, and no match gives 0.
    std::erase_if(rows, [&](const CatFakeRow& r) {
      for (size_t k = 0; k < keys.size(); k++)
        if (!same(at(table, r, keys[k]), in[k])) return false;
      return true;
    });
    return CatFakeResult{{}, static_cast<int64_t>(before - rows.size())};
  };
}
// Queries 4640 and 4630: a routine by name and schema name.
inline CatFakeRows routineByName(std::vector<const char*> outs) {
  // Joins on SchemaId and then compares the schema's name with the second input, so routines of
  // the same name in other schemas are passed over. The outputs come from the routine's row.
  return [=](envblock*, const CatFakeRow& in) {
    CatFakeResult res;
    for (const CatFakeRow& r : catFakeTable("routines")) {
      if (!same(at("routines", r, "Name"), in[0])) continue;
      for (const CatFakeRow& s : catFakeTable("schemas")) {
        if (!same(at("schemas", s, "SchemaId"), at("routines", r, "SchemaId")) || !same(at("schemas", s, "Name"), in[1]))
          continue;
        CatFakeRow out;
        for (const char* c : outs) out.push_back(at("routines", r, c));
        res.rows.push_back(out);
      }
    }
    return res;
  };
}
// Queries 3470 and 3480: plans depending on an object marked "R".
inline CatFakeRows markPlans(bool ofClass) {
  return [=](envblock*, const CatFakeRow& in) {
    // The class form has the plan type as an extra first input, which moves the object id and the
    // dependency type from positions 0 and 1 to 1 and 2.
    const size_t o = ofClass ? 1 : 0;
    // The plan ids are collected first, as a set, so a plan with several matching dependency rows
    // is marked and counted once.
    std::set<int64_t> plans;
    for (const CatFakeRow& d : catFakeTable("qepdeps"))
      if (same(at("qepdeps", d, "objectId"), in[o]) && same(at("qepdeps", d, "Type"), in[o + 1]))
        plans.insert(at("qepdeps", d, "QepId").i);
    int64_t n = 0;
    for (CatFakeRow& q : catFakeTable("qeps")) {
      // In the class form the plan itself must also have the given Type; other plans that depend
      // on the object keep their state.
      if (!plans.count(at("qeps", q, "QepId").i) || (ofClass && !same(at("qeps", q, "Type"), in[0]))) continue;
      q[static_cast<size_t>(catColumnIndex(catTableDef("qeps"), "state"))] = catFakeBytes("R");
      n++;
    }
    return CatFakeResult{{}, n};
  };
}

// Gives each test a newly set up fake catalog, with the dictionary's query ids answered from its
// rows, and two caches: the shared x_DDCache and the user's pDictCache. Tests put rows in with the
// add helpers, call the dictionary, and can then count query runs with runsOf and look for
// leftover pins with expectClean.
class Dd : public Bridge {
 protected:
  // A fixture over the real optimizer clears it and installs its own.
  bool installRecompileDouble_ = true;
  // The order matters: the catalog double is initialised before queries are defined in it, and the
  // user fields, database slots and names are filled in before the caches are allocated and
  // populated.
  void SetUp() override {
    standinTables();
    Bridge::SetUp();
    user_.userID = 42;
    user_.lIsoLevel = 1001;
    user_.trncor = 7;  // the engine transaction is open
    catFakeInit(&env_);
    catMakeBootstrapQeps(&env_);
    ddNeighboursReset();
    // The double goes in after ddNeighboursReset, as its header asks. A derived fixture must have
    // cleared the flag before this SetUp runs, for example in its constructor.
    if (installRecompileDouble_) ddRecompileFakeInstall();
    // Shared by 2420 and 2430, which differ in how they find the domain and not in what they
    // return.
    const std::vector<WdbDataType> domainOuts{integerT, kName,    kName,    varcharT | 9, integerT, smallintT,
                                              integerT, integerT, integerT, integerT,     integerT, integerT};
    // A definition gives the input types, the output types, whether the query changes data, and
    // the function that answers it. The types must match the key and output lists in number and
    // order. In this fixture the flag is true for exactly the queries without output columns,
    // which return a row count instead.
    catFakeDefine(5070, {{kName}, {integerT, integerT}, false, select("schemas", {"Name"}, {"SchemaId", "AuthId"})});
    catFakeDefine(5020, {{integerT}, {integerT, kName}, false, select("schemas", {"SchemaId"}, {"AuthId", "Name"})});
    catFakeDefine(570, {{integerT}, {integerT, kName, kName}, false,
                        select("remotetabs", {"TableId"}, {"ConnectionId", "RemoteSchema", "RemoteTable"})});
    catFakeDefine(705, {{integerT, integerT}, {kName, kName}, false,
                        select("dimensions", {"TableId", "ConnectionId"}, {"RemoteSchema", "RemoteTable"})});
    catFakeDefine(2420, {{kName, kName}, domainOuts, false,
                         [](envblock*, const CatFakeRow& in) { return domains(in, true); }});
    catFakeDefine(2430, {{integerT}, domainOuts, false,
                         [](envblock*, const CatFakeRow& in) { return domains(in, false); }});
    defineTableQueries();
    defineRoutineQueries();
    defineConstraintQueries();
    defineRemovalQueries();
    // Clears the slots so that a test starts with just the two filled in below: slot 0 at location
    // 0, and slot 1 at location 7 for objects of another database.
    for (int i = 0; i < 4; i++) x_dbdesc[i] = dbdesc{};
    x_dbdesc[0].LocId = 0;
    strcpy(x_dbdesc[0].acLocationName, "maindb");
    x_dbdesc[1].LocId = kUserLoc;
    strcpy(x_dbdesc[1].acLocationName, "otherdb");
    // Makes slot 0 the current database; it carries the same name as the system database set next.
    env_.curdb = 0;
    pszSystemDatabaseName = "maindb";
    strcpy(x_startup.acHostName, "hostA");
    ddGlobalAlloc(&env_);
    ddUserCachesAlloc(&env_, &user_);
    ddUp().ddlPopulateCache(&env_, 0);
  }
  // Undoes SetUp in reverse: the user's caches go before the global ones, and both before the
  // catalog double and the bridge beneath them. The database name and the slots are globals, so
  // they are reset here to keep them from reaching the next test.
  void TearDown() override {
    ddUserCachesFree(&env_, &user_);
    ddGlobalFree(&env_);
    pszSystemDatabaseName = nullptr;
    for (int i = 0; i < 4; i++) x_dbdesc[i] = dbdesc{};
    catFakeFini(&env_);
    Bridge::TearDown();
  }
  // The table, column-list and privilege queries over the catalog's rows.
  static void defineTableQueries() {
    constexpr WdbDataType kChar1 = characterT | 1;
    catFakeDefine(5280, {{kName, integerT}, {kName, integerT, integerT, kChar1, integerT}, false,
                         select("tables", {"Name", "SchemaId"}, {"Name", "TableId", "Creator", "Type", "TupleSize"})});
    catFakeDefine(5290, {{integerT}, {kName, integerT, integerT, integerT, kChar1, integerT}, false,
                         select("tables", {"TableId"}, {"Name", "TableId", "SchemaId", "Creator", "Type", "TupleSize"})});
    // Each match adds a bool as 0 or 1, so the answer is one row in all cases, holding 0 for a
    // table without columns.
    catFakeDefine(1050, {{integerT}, {integerT}, false, [](envblock*, const CatFakeRow& in) {
                           int64_t n = 0;
                           for (const CatFakeRow& r : catFakeTable("columns")) n += same(at("columns", r, "TableId"), in[0]);
                           return CatFakeResult{{{catFakeInt(n)}}};
                         }});
    // Counts distinct connections: dimension rows with ConnectionId 1, 1 and 2 give 2, because the
    // set drops the repeat.
    catFakeDefine(710, {{integerT}, {integerT}, false, [](envblock*, const CatFakeRow& in) {
                          std::set<int64_t> conns;
                          for (const CatFakeRow& r : catFakeTable("dimensions"))
                            if (same(at("dimensions", r, "TableId"), in[0])) conns.insert(at("dimensions", r, "ConnectionId").i);
                          return CatFakeResult{{{catFakeInt(static_cast<int64_t>(conns.size()))}}};
                        }});
    // Sorted on output 1, ColNo, so the columns come back in column order whatever order a test
    // added them in.
    catFakeDefine(1080, {{integerT}, {kName, integerT, integerT, integerT, integerT, integerT, integerT}, false,
                         byColNo(select("columns", {"TableId"},
                                        {"Name", "ColNo", "Storeno", "Datatype", "Length", "Scale", "DomainId"}), 1)});
    // Finds the columns covered by an enabled NN or PK constraint. The set returns each column
    // once and in ascending order, so a column that is in both a PK and an NN constraint gives a
    // single row.
    catFakeDefine(1400, {{integerT}, {integerT}, false, [](envblock*, const CatFakeRow& in) {
                           std::set<int64_t> cols;
                           for (const CatFakeRow& cc : catFakeTable("constraintcols")) {
                             if (!same(at("constraintcols", cc, "TableId"), in[0])) continue;
                             for (const CatFakeRow& c : catFakeTable("constraints")) {
                               const std::string type = rtrim(at("constraints", c, "Type").s);
                               if (same(at("constraints", c, "ConstraintId"), at("constraintcols", cc, "ConstraintId")) &&
                                   (type == "NN" || type == "PK") && at("constraints", c, "Enabled").s == "Y")
                                 cols.insert(at("constraintcols", cc, "ColNo").i);
                             }
                           }
                           CatFakeResult res;
                           for (int64_t c : cols) res.rows.push_back({catFakeInt(c)});
                           return res;
                         }});
    // Output 0 is ColNo itself, which is both the result and the sort key.
    catFakeDefine(2020, {{integerT}, {integerT}, false, byColNo(select("defaults", {"TableId"}, {"ColNo"}), 0)});
    // Output types for the privilege queries that return Privilege and Grantable. Query 1840
    // returns Grantable alone and so has its own list.
    const std::vector<WdbDataType> priv{kChar1, kChar1};
    catFakeDefine(1840, {{integerT}, {kChar1}, false, select("dbaprivs", {"Grantee"}, {"Grantable"})});
    catFakeDefine(4880, {{integerT, integerT}, priv, false,
                         select("schemaprivs", {"schemaId", "Grantee"}, {"Privilege", "Grantable"})});
    catFakeDefine(5460, {{integerT, integerT}, priv, false,
                         select("tabprivs", {"TableId", "Grantee"}, {"Privilege", "Grantable"})});
    // Query 881 finds the grantee's rows for any column of the table. Query 880 narrows this to
    // one column, whose number is its second input, between the table and the grantee.
    catFakeDefine(881, {{integerT, integerT}, priv, false,
                        select("colprivs", {"TableId", "Grantee"}, {"Privilege", "Grantable"})});
    catFakeDefine(880, {{integerT, integerT, integerT}, priv, false,
                        select("colprivs", {"TableId", "ColNo", "Grantee"}, {"Privilege", "Grantable"})});
    catFakeDefine(4280, {{integerT, integerT}, priv, false,
                         select("routineprivs", {"RoutineId", "Grantee"}, {"Privilege", "Grantable"})});
    catFakeDefine(2280, {{integerT, integerT}, priv, false,
                         select("domainprivs", {"DomainId", "Grantee"}, {"Privilege", "Grantable"})});
  }
  // The routine, stored-plan and dependency queries over the catalog's rows.
  static void defineRoutineQueries() {
    constexpr WdbDataType kChar1 = characterT | 1;
    const std::vector<WdbDataType> i1{integerT}, i2{integerT, integerT}, i3{integerT, integerT, integerT};
    catFakeDefine(4640, {{kName, kName}, {integerT, kChar1}, false, routineByName({"RoutineId", "Type"})});
    catFakeDefine(4630, {{kName, kName}, i1, false, routineByName({"RoutineId"})});
    catFakeDefine(4030, {i1, i1, false, [](envblock*, const CatFakeRow& in) {
                           int64_t n = 0;
                           for (const CatFakeRow& r : catFakeTable("routineparms")) n += same(at("routineparms", r, "RoutineId"), in[0]);
                           return CatFakeResult{{{catFakeInt(n)}}};
                         }});
    catFakeDefine(3030, {i1, i3, false, select("functions", {"RoutineId"}, {"dataType", "length", "scale"})});
    catFakeDefine(4040, {i1, {integerT, smallintT, smallintT, kChar1, integerT, integerT}, false,
                         [](envblock* env, const CatFakeRow& in) {
                           auto rows = select("routineparms", {"RoutineId"},
                                              {"Position", "Datatype", "Length", "Scale", "Type", "ExprSize", "Expr"});
                           // Position is fetched only to sort by and is then erased from each row,
                           // which leaves the six outputs declared above. If it stayed, each value
                           // would sit one place too far to the right.
                           CatFakeResult res = byColNo(rows, 0)(env, in);
                           for (CatFakeRow& r : res.rows) r.erase(r.begin());
                           return res;
                         }});
    // The read gives exec and then execSize, while update 4710 takes execSize first. The plan
    // queries 3440 and 3450 also disagree on the order of sem and semSize, so compare both lists
    // before changing either.
    catFakeDefine(4670, {i1, i2, false, select("routines", {"RoutineId"}, {"exec", "execSize"})});
    // A new routine gets state "U" as a constant. Query 4710 later sets "A" along with exec and
    // execSize, and 4720 sets "R".
    catFakeDefine(4620, {{kName, integerT, integerT, kChar1, integerT}, {}, true,
                         insertRow("routines", {"Name", "SchemaId", "RoutineId", "Type", "Creator"},
                                   {{"state", catFakeBytes("U")}})});
    catFakeDefine(3020, {{integerT, integerT, integerT, integerT}, {}, true,
                         insertRow("functions", {"RoutineId", "dataType", "length", "scale"})});
    // A new parameter has ExprSize 0, and its Expr stays NULL because neither list names it.
    catFakeDefine(4020, {{integerT, smallintT, integerT, kChar1, smallintT, smallintT}, {}, true,
                         insertRow("routineparms", {"RoutineId", "Position", "Datatype", "Type", "Length", "Scale"},
                                   {{"ExprSize", catFakeInt(0)}})});
    catFakeDefine(4710, {i3, {}, true,
                         updateRows("routines", {"execSize", "exec"}, {"RoutineId"}, {{"state", catFakeBytes("A")}})});
    catFakeDefine(3430, {i1, {integerT, kChar1}, false, select("qeps", {"QepId"}, {"exec", "state"})});
    catFakeDefine(3440, {i1, i2, false, select("qeps", {"QepId"}, {"semSize", "sem"})});
    // Storing sem leaves the plan's state alone, whereas storing exec through 3460 also sets the
    // state to "A".
    catFakeDefine(3450, {i3, {}, true, updateRows("qeps", {"sem", "semSize"}, {"QepId"})});
    catFakeDefine(3460, {i3, {}, true,
                         updateRows("qeps", {"execSize", "exec"}, {"QepId"}, {{"state", catFakeBytes("A")}})});
    catFakeDefine(3470, {{kChar1, integerT, kChar1}, {}, true, markPlans(true)});
    catFakeDefine(3480, {{integerT, kChar1}, {}, true, markPlans(false)});
    // Query 3210 clears all dependencies of a plan. Query 3220 clears those of one type, so the
    // plan's other dependencies stay.
    catFakeDefine(3210, {i1, {}, true, deleteRows("qepdeps", {"QepId"})});
    catFakeDefine(3220, {{integerT, kChar1}, {}, true, deleteRows("qepdeps", {"QepId", "Type"})});
    catFakeDefine(3230, {{integerT, kChar1, integerT}, {}, true, insertRow("qepdeps", {"QepId", "Type", "objectId"})});
  }
  // The constraint queries over the catalog's rows.
  static void defineConstraintQueries() {
    constexpr WdbDataType kChar1 = characterT | 1;
    const std::vector<WdbDataType> i1{integerT}, i2{integerT, integerT};
    // Foreign keys joined with the constraint of the table on one of their columns.
    auto fkJoin = [](const char* fkCol, std::vector<const char*> outs) {
      // fkCol picks the direction. With "constraintId" the input table owns the foreign key; with
      // "refConstraintId" it owns the key referred to. If foreign key 201 of table 20 refers to
      // key 100 of table 10, query 1425 finds it for table 20 and query 2800 finds it for table
      // 10.
      return [=](envblock*, const CatFakeRow& in) {
        CatFakeResult res;
        for (const CatFakeRow& f : catFakeTable("foreignkeys"))
          for (const CatFakeRow& c : catFakeTable("constraints")) {
            if (!same(at("constraints", c, "TableId"), in[0]) ||
                !same(at("foreignkeys", f, fkCol), at("constraints", c, "ConstraintId")))
              continue;
            CatFakeRow out;
            for (const char* o : outs) out.push_back(at("foreignkeys", f, o));
            res.rows.push_back(out);
          }
        return res;
      };
    };
    // Constraints of the table whose type is one of types.
    auto ofTypes = [](std::vector<std::string> types, bool count, bool enabled = false) {
      // Rows hold the constraint id and EnforceId, with Enabled appended on request, so the output
      // types in the definition must follow the flags passed here. Types are trimmed before the
      // search because a stored code may be padded.
      return [=](envblock*, const CatFakeRow& in) {
        CatFakeResult res;
        for (const CatFakeRow& c : catFakeTable("constraints")) {
          const std::string t = rtrim(at("constraints", c, "Type").s);
          if (same(at("constraints", c, "TableId"), in[0]) && std::find(types.begin(), types.end(), t) != types.end()) {
            res.rows.push_back({at("constraints", c, "ConstraintId"), at("constraints", c, "EnforceId")});
            if (enabled) res.rows.back().push_back(at("constraints", c, "Enabled"));
          }
        }
        // The count replaces the collected rows after the loop, so the answer is one row even when
        // nothing matched, and then holds 0.
        if (count) res.rows = {{catFakeInt(static_cast<int64_t>(res.rows.size()))}};
        return res;
      };
    };
    catFakeDefine(1425, {i1, i2, false, fkJoin("constraintId", {"constraintId", "refConstraintId"})});
    catFakeDefine(1525, {i1, i1, false, select("constraints", {"ConstraintId"}, {"TableId"})});
    catFakeDefine(2840, {i1, i1, false, select("foreignkeys", {"constraintId"}, {"orphanQEPId"})});
    catFakeDefine(1495, {i1, {kName}, false, select("constraints", {"ConstraintId"}, {"Name"})});
    catFakeDefine(1300, {i1, i1, false, [](envblock*, const CatFakeRow& in) {
                           int64_t n = 0;
                           for (const CatFakeRow& r : catFakeTable("constraintcols"))
                             n += same(at("constraintcols", r, "ConstraintId"), in[0]);
                           return CatFakeResult{{{catFakeInt(n)}}};
                         }});
    // KeySeq sorts the rows and is then removed, so the result is the bare column numbers in key
    // order, which can differ from column order.
    catFakeDefine(1280, {i1, i1, false, [](envblock* env, const CatFakeRow& in) {
                           auto rows = select("constraintcols", {"ConstraintId"}, {"KeySeq", "ColNo"});
                           CatFakeResult res = byColNo(rows, 0)(env, in);
                           for (CatFakeRow& r : res.rows) r.erase(r.begin());
                           return res;
                         }});
    // Sorted on output 1, the referenced key, so foreign keys to the same key stand together and
    // keep their order from the foreignkeys table.
    catFakeDefine(2800, {i1, {integerT, integerT, kChar1, kChar1, integerT, integerT, integerT}, false,
                         byColNo(fkJoin("refConstraintId", {"constraintId", "refConstraintId", "OnUpdate", "OnDelete",
                                                            "updateQEPId", "deleteQEPId", "orphanQEPId"}),
                                 1)});
    // The key-column names of a constraint in key order (a join on constraintcols and columns).
    auto keyColumns = [](bool withSeq) {
      return [=](envblock*, const CatFakeRow& in) {
        // Each name is paired with its KeySeq so that the rows can be sorted whether or not the
        // sequence is an output. A key over columns 3 and 1, in that order, gives the name of
        // column 3 first.
        std::vector<std::pair<int64_t, CatFakeRow>> rows;
        for (const CatFakeRow& cc : catFakeTable("constraintcols")) {
          if (!same(at("constraintcols", cc, "ConstraintId"), in[0])) continue;
          // Column numbers repeat from table to table, so the match needs the table id as well as
          // ColNo.
          for (const CatFakeRow& c : catFakeTable("columns"))
            if (same(at("columns", c, "TableId"), at("constraintcols", cc, "TableId")) &&
                same(at("columns", c, "ColNo"), at("constraintcols", cc, "ColNo"))) {
              CatFakeRow out{at("columns", c, "Name")};
              if (withSeq) out.push_back(at("constraintcols", cc, "KeySeq"));
              rows.emplace_back(at("constraintcols", cc, "KeySeq").i, out);
            }
        }
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        CatFakeResult res;
        for (auto& r : rows) res.rows.push_back(r.second);
        return res;
      };
    };
    // Constraints of a table of one of the types with a column among theirs.
    auto onColumn = [](std::vector<std::string> types, bool named) {
      return [=](envblock*, const CatFakeRow& in) {
        CatFakeResult res;
        // The two queries take their inputs in opposite orders: 1270 has the column and then the
        // table, 1515 the table and then the column. The flag named therefore picks the input
        // positions as well as the output.
        const CatFakeValue& table = in[named ? 0 : 1];
        const CatFakeValue& colNo = in[named ? 1 : 0];
        for (const CatFakeRow& c : catFakeTable("constraints")) {
          const std::string t = rtrim(at("constraints", c, "Type").s);
          if (!same(at("constraints", c, "TableId"), table) || std::find(types.begin(), types.end(), t) == types.end())
            continue;
          for (const CatFakeRow& cc : catFakeTable("constraintcols"))
            if (same(at("constraintcols", cc, "ConstraintId"), at("constraints", c, "ConstraintId")) &&
                same(at("constraintcols", cc, "ColNo"), colNo)) {
              res.rows.push_back({named ? at("constraints", c, "Name") : at("constraintcols", cc, "ColNo")});
              // Stops at the first match, so a constraint gives at most one row.
              break;
            }
        }
        return res;
      };
    };
    catFakeDefine(1200, {i1, {kName}, false, keyColumns(false)});
    catFakeDefine(1210, {i1, {kName, integerT}, false, keyColumns(true)});
    catFakeDefine(1270, {i2, i1, false, onColumn({"NN"}, false)});
    // Query 1465 searches the constraints of all tables by name, while 1466 looks at one table. If
    // two tables each have a constraint of the same name, 1465 returns two rows and 1466 one.
    catFakeDefine(1465, {{kName}, i1, false, select("constraints", {"Name"}, {"ConstraintId"})});
    catFakeDefine(1466, {{integerT, kName}, i1, false, select("constraints", {"TableId", "Name"}, {"ConstraintId"})});
    // Tests the type alone, so a disabled primary key is returned too. Its Enabled flag comes from
    // query 1522.
    catFakeDefine(1470, {i1, i1, false, [](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           for (const CatFakeRow& c : catFakeTable("constraints"))
                             if (same(at("constraints", c, "TableId"), in[0]) && rtrim(at("constraints", c, "Type").s) == "PK")
                               res.rows.push_back({at("constraints", c, "ConstraintId")});
                           return res;
                         }});
    catFakeDefine(1515, {i2, {kName}, false, onColumn({"PK", "UK"}, true)});
    catFakeDefine(1522, {i1, {kChar1}, false, select("constraints", {"ConstraintId"}, {"Enabled"})});
    catFakeDefine(1527, {i1, i2, false, select("constraints", {"ConstraintId"}, {"TableId", "EnforceId"})});
    catFakeDefine(1455, {i1, i2, false, ofTypes({"CK"}, false)});
    // For a table with one PK, two UK and one CK constraint, 1490 returns the single value 3,
    // while 1460 returns three rows with their Enabled flags.
    catFakeDefine(1490, {i1, i1, false, ofTypes({"PK", "UK"}, true)});
    catFakeDefine(1460, {i1, {integerT, integerT, kChar1}, false, ofTypes({"PK", "UK"}, false, true)});
  }
  // The queries that remove a table, its constraints and its dependants
  // (DROP TABLE and the constraint removal), over the catalog's rows; the
  // joins and sub-queries among them are written by hand.
  static void defineRemovalQueries() {
    constexpr WdbDataType kChar1 = characterT | 1, kType3 = characterT | 3, kName129 = characterT | 129;
    // byKind and kindFirst describe the same two inputs in opposite orders, object id first or
    // type first. The key lists below must follow suit, since keys are matched to inputs by
    // position.
    const std::vector<WdbDataType> i1{integerT}, i2{integerT, integerT}, byKind{integerT, kChar1},
        kindFirst{kChar1, integerT}, named{kType3, kName129, kName129, integerT};
    // Shorthand for the plain deletes, which have no outputs and are flagged as data changes. The
    // types in must agree with keys in number and order.
    auto del = [&](int64_t q, const char* table, std::vector<const char*> keys, std::vector<WdbDataType> in) {
      catFakeDefine(q, {in, {}, true, deleteRows(table, keys)});
    };
    del(400, "blobs", {"BlobId"}, i1);
    del(580, "remotetabs", {"TableId"}, i1);
    del(600, "checktext", {"ConstraintId"}, i1);
    del(720, "dimensions", {"TableId"}, i1);
    del(820, "colprivs", {"TableId"}, i1);
    del(1000, "columns", {"TableId"}, i1);
    del(1230, "constraintcols", {"ConstraintId"}, i1);
    del(1405, "constraints", {"ConstraintId"}, i1);
    del(2000, "defaults", {"TableId"}, i1);
    del(2810, "foreignkeys", {"constraintId"}, i1);
    // Queries 3400, 3420 and 3600 find their plans through these dependency rows, so they must run
    // before this delete or they match nothing.
    del(3200, "qepdeps", {"objectId", "Type"}, byKind);
    // The routine queries further down, such as 4600 and 4680, find their routines through
    // routdeps, so this delete has to come after them.
    del(3800, "routdeps", {"objectId"}, i1);
    del(5210, "tables", {"TableId"}, i1);
    del(5420, "tabprivs", {"TableId"}, i1);
    // Query 5620 removes the rows in which other views depend on the object, and 5630 the rows
    // that say what a view itself depends on. Query 5200 picks its views from the former, so it
    // must run before 5620.
    del(5620, "viewdeps", {"objectId"}, i1);
    del(5630, "viewdeps", {"ViewId"}, i1);
    del(5800, "viewsem", {"ViewId"}, i1);
    catFakeDefine(465, {i1, i1, false, select("joindeps", {"TableId"}, {"JoinId"})});
    catFakeDefine(2040, {i1, i1, false, select("defaults", {"TableId"}, {"Expr"})});
    catFakeDefine(1530, {i1, {kType3, integerT}, false, select("constraints", {"ConstraintId"}, {"Type", "EnforceId"})});
    catFakeDefine(1525, {i1, i1, false, select("constraints", {"ConstraintId"}, {"TableId"})});
    catFakeDefine(3260, {kindFirst, i1, false, select("qepdeps", {"Type", "objectId"}, {"QepId"})});
    catFakeDefine(3830, {kindFirst, i1, false, select("routdeps", {"Type", "objectId"}, {"RoutineId"})});
    catFakeDefine(5580, {i1, i1, false, select("partitions", {"ViewId"}, {"PartitionId"})});
    // A view with several rows for the object is returned several times here; query 5660 returns
    // it once.
    catFakeDefine(5670, {i1, i1, false, select("viewdeps", {"objectId"}, {"ViewId"})});
    catFakeDefine(5820, {i1, i2, false, select("viewsem", {"ViewId"}, {"exec", "execSize"})});
    catFakeDefine(5660, {i1, i1, false, [](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           // insert().second is true only for a view not seen before, so repeats
                           // drop out while the order of viewdeps is kept.
                           std::set<int64_t> seen;
                           for (const CatFakeRow& d : catFakeTable("viewdeps"))
                             if (same(at("viewdeps", d, "objectId"), in[0]) && seen.insert(at("viewdeps", d, "ViewId").i).second)
                               res.rows.push_back({at("viewdeps", d, "ViewId")});
                           return res;
                         }});
    // Constraints of the table with their type, schema name, name and id.
    auto withSchema = [](const CatFakeRow& c) {
      // A constraint whose SchemaId is NULL, as addCons leaves it, matches no schema. It still
      // gives a row, with a non-null value in place of the schema name.
      CatFakeValue schema = catFakeNull();
      for (const CatFakeRow& s : catFakeTable("schemas"))
        if (same(at("schemas", s, "SchemaId"), at("constraints", c, "SchemaId"))) schema = at("schemas", s, "Name");
      if (schema.null) schema = catFakeBytes("");
      return CatFakeRow{at("constraints", c, "Type"), schema, at("constraints", c, "Name"),
                        at("constraints", c, "ConstraintId")};
    };
    // Returns a pointer into the fake table itself, good only until rows are added to or removed
    // from it, so use it within one query run. An unknown or NULL id gives a null pointer.
    auto constraint = [](const CatFakeValue& id) -> const CatFakeRow* {
      for (const CatFakeRow& c : catFakeTable("constraints"))
        if (same(at("constraints", c, "ConstraintId"), id)) return &c;
      return nullptr;
    };
    // Foreign keys whose referenced constraint is of the table (and is the one given, when given).
    auto referencing = [=](const CatFakeValue& table, const CatFakeValue* only) {
      // The pairs point at rows of the constraints table and are not copies. There is one pair for
      // each foreign key, so a key that two foreign keys refer to appears twice.
      std::vector<std::pair<const CatFakeRow*, const CatFakeRow*>> out;  // (referenced, foreign key)
      for (const CatFakeRow& f : catFakeTable("foreignkeys")) {
        const CatFakeRow* ref = constraint(at("foreignkeys", f, "refConstraintId"));
        const CatFakeRow* fk = constraint(at("foreignkeys", f, "constraintId"));
        // A foreign key is skipped when the constraints row of either side is missing, so a test
        // needs rows for both the key and the foreign key.
        if (!ref || !fk || !same(at("constraints", *ref, "TableId"), table)) continue;
        if (only && !same(at("constraints", *ref, "ConstraintId"), *only)) continue;
        out.push_back({ref, fk});
      }
      return out;
    };
    // Returns the names of the table's own keys that are referred to, while 1435 returns the
    // foreign keys that refer to them.
    catFakeDefine(1415, {i1, {kName129}, false, [=](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           for (auto [ref, fk] : referencing(in[0], nullptr)) res.rows.push_back({at("constraints", *ref, "Name")});
                           return res;
                         }});
    catFakeDefine(1420, {i2, {kName129}, false, [=](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           for (auto [ref, fk] : referencing(in[0], &in[1])) res.rows.push_back({at("constraints", *ref, "Name")});
                           return res;
                         }});
    catFakeDefine(1435, {i1, named, false, [=](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           for (auto [ref, fk] : referencing(in[0], nullptr)) res.rows.push_back(withSchema(*fk));
                           return res;
                         }});
    // Takes the constraint first and the table second, the reverse of 1420, which is why in[1] and
    // in[0] change places.
    catFakeDefine(1440, {i2, named, false, [=](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           for (auto [ref, fk] : referencing(in[1], &in[0])) res.rows.push_back(withSchema(*fk));
                           return res;
                         }});
    catFakeDefine(1445, {i1, named, false, [=](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           for (const CatFakeRow& c : catFakeTable("constraints"))
                             if (same(at("constraints", c, "TableId"), in[0])) res.rows.push_back(withSchema(c));
                           return res;
                         }});
    // Goes from the foreign key to the constraint it refers to and returns that constraint's
    // table. If foreign key 201 refers to key 100 of table 10, the input 201 gives 10. A reference
    // to a constraint that is no longer there gives no row.
    catFakeDefine(1427, {i1, i1, false, [=](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           for (const CatFakeRow& f : catFakeTable("foreignkeys"))
                             if (same(at("foreignkeys", f, "constraintId"), in[0]))
                               if (const CatFakeRow* ref = constraint(at("foreignkeys", f, "refConstraintId")))
                                 res.rows.push_back({at("constraints", *ref, "TableId")});
                           return res;
                         }});
    // Leaves out CK constraints, which 1455 lists, whereas 1445 returns the table's constraints of
    // any type.
    catFakeDefine(1462, {i1, i2, false, [](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           for (const CatFakeRow& c : catFakeTable("constraints")) {
                             const std::string t = rtrim(at("constraints", c, "Type").s);
                             if (same(at("constraints", c, "TableId"), in[0]) &&
                                 (t == "NN" || t == "UK" || t == "PK" || t == "FK"))
                               res.rows.push_back({at("constraints", c, "ConstraintId"), at("constraints", c, "EnforceId")});
                           }
                           return res;
                         }});
    // Plans depending on an object with a kind (objectId, type).
    auto plansOf = [](const CatFakeRow& in) {
      // The inputs are the object id and then the type. Several dependency rows for one plan still
      // give a single id.
      std::set<int64_t> plans;
      for (const CatFakeRow& d : catFakeTable("qepdeps"))
        if (same(at("qepdeps", d, "objectId"), in[0]) && same(at("qepdeps", d, "Type"), in[1]))
          plans.insert(at("qepdeps", d, "QepId").i);
      return plans;
    };
    // Reads exec and sem from the plan rows, so a caller that needs these values must run it
    // before 3400 deletes the plans.
    catFakeDefine(3420, {byKind, i2, false, [=](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           const auto plans = plansOf(in);
                           for (const CatFakeRow& q : catFakeTable("qeps"))
                             if (plans.count(at("qeps", q, "QepId").i)) res.rows.push_back({at("qeps", q, "exec"), at("qeps", q, "sem")});
                           return res;
                         }});
    // Deletes the rows of a table whose column holds one of the ids the inputs select.
    auto deleteIn = [](const char* table, const char* column, std::function<std::set<int64_t>(const CatFakeRow&)> ids) {
      return [=](envblock*, const CatFakeRow& in) {
        // The ids are worked out once, before the erase, and each row is then checked against the
        // set. If no id is selected nothing is deleted and the count is 0.
        const auto chosen = ids(in);
        auto& rows = catFakeTable(table);
        const auto before = rows.size();
        std::erase_if(rows, [&](const CatFakeRow& r) { return chosen.count(at(table, r, column).i) > 0; });
        return CatFakeResult{{}, static_cast<int64_t>(before - rows.size())};
      };
    };
    // Both deletes choose their plans through qepdeps and not through each other's table, so qeps
    // and qeptext can be cleared in either order.
    auto deletePlans = [=](const char* table) { return deleteIn(table, "QepId", plansOf); };
    catFakeDefine(3400, {byKind, {}, true, deletePlans("qeps")});
    catFakeDefine(3600, {byKind, {}, true, deletePlans("qeptext")});
    // Routines depending on the object (any kind).
    auto routinesOf = [](const CatFakeValue& obj) {
      // The dependency's Type is not compared, unlike in query 3830, so an object id selects
      // routines for every kind of dependency recorded under it.
      std::set<int64_t> ids;
      for (const CatFakeRow& d : catFakeTable("routdeps"))
        if (same(at("routdeps", d, "objectId"), obj)) ids.insert(at("routdeps", d, "RoutineId").i);
      return ids;
    };
    // The five deletes built with this choose routines through routdeps alone, so they can run in
    // any order while routdeps still has its rows.
    auto deleteRoutineRows = [=](const char* table) {
      return deleteIn(table, "RoutineId", [=](const CatFakeRow& in) { return routinesOf(in[0]); });
    };
    catFakeDefine(3000, {i1, {}, true, deleteRoutineRows("functions")});
    catFakeDefine(4000, {i1, {}, true, deleteRoutineRows("routineparms")});
    catFakeDefine(4200, {i1, {}, true, deleteRoutineRows("routineprivs")});
    catFakeDefine(4400, {i1, {}, true, deleteRoutineRows("routinestmts")});
    catFakeDefine(4600, {i1, {}, true, deleteRoutineRows("routines")});
    // Returns the exec of each dependent routine, so it has to run before 4600 removes the routine
    // rows.
    catFakeDefine(4680, {i1, i1, false, [=](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           const auto ids = routinesOf(in[0]);
                           for (const CatFakeRow& r : catFakeTable("routines"))
                             if (ids.count(at("routines", r, "RoutineId").i)) res.rows.push_back({at("routines", r, "exec")});
                           return res;
                         }});
    // Marks the dependent routines "R" and keeps their rows, where 4600 would delete them. Returns
    // how many were marked.
    catFakeDefine(4720, {i1, {}, true, [=](envblock*, const CatFakeRow& in) {
                           const auto ids = routinesOf(in[0]);
                           int64_t n = 0;
                           for (CatFakeRow& r : catFakeTable("routines"))
                             if (ids.count(at("routines", r, "RoutineId").i)) {
                               r[static_cast<size_t>(catColumnIndex(catTableDef("routines"), "state"))] = catFakeBytes("R");
                               n++;
                             }
                           return CatFakeResult{{}, n};
                         }});
    // A view has its own row in tables, with its view id as TableId. One run removes only the
    // views that depend directly on the object; a view built on one of those needs another run
    // with that view's id.
    catFakeDefine(5200, {i1, {}, true, deleteIn("tables", "TableId", [](const CatFakeRow& in) {
                           std::set<int64_t> views;
                           for (const CatFakeRow& d : catFakeTable("viewdeps"))
                             if (same(at("viewdeps", d, "objectId"), in[0])) views.insert(at("viewdeps", d, "ViewId").i);
                           return views;
                         })});
  }
  // A constraint of the table with its key columns (in key order).
  static void addCons(int64_t id, int64_t table, const char* type, std::vector<int64_t> cols, int64_t enforce = 0,
                      const char* name = "", const char* enabled = "Y") {
    // SchemaId is not set and so stays NULL. With the defaults the constraint is enabled and has
    // EnforceId 0.
    catFakeTable("constraints").push_back(row("constraints", {{"ConstraintId", catFakeInt(id)},
                                                              {"TableId", catFakeInt(table)},
                                                              {"Type", catFakeBytes(type)},
                                                              {"Name", catFakeBytes(name)},
                                                              {"EnforceId", catFakeInt(enforce)},
                                                              {"Enabled", catFakeBytes(enabled)}}));
    // The order of cols is the key order: {3, 1} gives column 3 KeySeq 1 and column 1 KeySeq 2. An
    // empty list adds a constraint without key columns.
    for (size_t i = 0; i < cols.size(); i++)
      catFakeTable("constraintcols").push_back(row("constraintcols", {{"ConstraintId", catFakeInt(id)},
                                                                      {"TableId", catFakeInt(table)},
                                                                      {"ColNo", catFakeInt(cols[i])},
                                                                      {"KeySeq", catFakeInt(static_cast<int64_t>(i) + 1)}}));
  }
  // A foreign key's row: its constraint, the key it references, the actions.
  static void addFk(int64_t id, int64_t ref, const char* onUpd, const char* onDel, int64_t orphan) {
    // Adds the foreignkeys row alone; the constraints rows for id and ref come from addCons. The
    // update and delete plan ids start at -1, while the orphan plan id is the caller's.
    catFakeTable("foreignkeys").push_back(row("foreignkeys", {{"constraintId", catFakeInt(id)},
                                                              {"refConstraintId", catFakeInt(ref)},
                                                              {"OnUpdate", catFakeBytes(onUpd)},
                                                              {"OnDelete", catFakeBytes(onDel)},
                                                              {"updateQEPId", catFakeInt(-1)},
                                                              {"deleteQEPId", catFakeInt(-1)},
                                                              {"orphanQEPId", catFakeInt(orphan)}}));
  }
  // Rows of a catalog table (this user's schema SALES) and its columns.
  static void addTable(const char* name, int64_t id, int64_t schemaId, const char* type, int64_t tupleSize = 16) {
    // Creator 5 is also the AuthId that catalog() gives SALES, and differs from the fixture's own
    // user, 42.
    catFakeTable("tables").push_back(row("tables", {{"Name", catFakeBytes(name)}, {"TableId", catFakeInt(id)},
                                                    {"SchemaId", catFakeInt(schemaId)}, {"Type", catFakeBytes(type)},
                                                    {"TupleSize", catFakeInt(tupleSize)}, {"Creator", catFakeInt(5)}}));
  }
  // With the defaults this is an integer column: type code 2, as catalog() registers it, and
  // length 4. Storeno is 1000 plus the column number, so column 3 gets 1003 and a mix-up of the
  // two numbers shows in a test.
  static void addColumn(int64_t table, int64_t colNo, const char* name, int64_t dataType = 2, int64_t length = 4,
                        int64_t scale = 0, int64_t domainId = -1) {
    catFakeTable("columns").push_back(row("columns", {{"Name", catFakeBytes(name)}, {"ColNo", catFakeInt(colNo)},
                                                      {"Storeno", catFakeInt(1000 + colNo)},
                                                      {"Datatype", catFakeInt(dataType)}, {"Length", catFakeInt(length)},
                                                      {"Scale", catFakeInt(scale)}, {"TableId", catFakeInt(table)},
                                                      {"DomainId", catFakeInt(domainId)}}));
  }
  // Walks the cache from its oldest object to its youngest and adds up their pins, so 0 means that
  // no object in it is held.
  static int64_t pins(CACHEID c) {
    int64_t n = 0;
    for (caObjHdr* h = c->pstOldestObj; h; h = h->pstYoungerObj) n += h->shNumPinners;
    return n;
  }
  // Both caches sound and no pin left anywhere.
  void expectClean() {
    // Pins are summed over both whole caches, so a test must release all dictionary objects it
    // obtained before calling this. The catalog double must have no open slots left either.
    caCheck(&env_, x_DDCache);
    caCheck(&env_, user_.pDictCache);
    EXPECT_EQ(pins(x_DDCache), 0);
    EXPECT_EQ(pins(user_.pDictCache), 0);
    EXPECT_EQ(catFakeCounts().openSlots, 0);
  }
  // Lets a test tell a cached answer from a catalog read: if two lookups leave the count at 1, the
  // second ran no query.
  int64_t runsOf(int64_t id) {
    int64_t n = 0;
    for (int64_t r : catFakeRunIds()) n += r == id;
    return n;
  }
  // Gives the cache an object lives in, to compare with x_DDCache or the user's pDictCache. The
  // object must be a cached one, since its cache header is read.
  static CACHEID cacheOf(void* obj) { return caHeaderOf(obj)->pstCache; }
  // Besides the schema lookups 5070 and 5020, the domain queries and the routine lookup by name
  // join on these rows, so they find nothing in a schema that was not added.
  void addSchema(const char* name, int64_t id, int64_t auth) {
    catFakeTable("schemas").push_back(
        row("schemas", {{"Name", catFakeBytes(name)}, {"SchemaId", catFakeInt(id)}, {"AuthId", catFakeInt(auth)}}));
  }
  // Query 570 looks this row up by the table id and returns the other three values.
  static void addRemote(int64_t table, int64_t conn, const char* schema, const char* name) {
    catFakeTable("remotetabs").push_back(row("remotetabs", {{"TableId", catFakeInt(table)},
                                                             {"ConnectionId", catFakeInt(conn)},
                                                             {"RemoteSchema", catFakeBytes(schema)},
                                                             {"RemoteTable", catFakeBytes(name)}}));
  }
  void addDatatype(int64_t code, const char* type) {
    catFakeTable("datatypes").push_back(row("datatypes", {{"Datatype", catFakeInt(code)}, {"Type", catFakeBytes(type)}}));
  }
  void addDomain(const char* name, int64_t id, int64_t schemaId, Cols more = {}) {
    // Entries in more replace defaults of the same name or add further columns: MONEY passes
    // Datatype 2 and Check -1 and keeps Length 20. Default and DefaultSize stay NULL unless given.
    Cols c{{"Name", catFakeBytes(name)}, {"DomainId", catFakeInt(id)}, {"SchemaId", catFakeInt(schemaId)},
           {"Datatype", catFakeInt(9)}, {"Length", catFakeInt(20)}, {"Scale", catFakeInt(0)},
           {"Check", catFakeInt(0)}, {"Creator", catFakeInt(5)}, {"Collation", catFakeInt(0)}};
    for (auto& [k, v] : more) c[k] = v;
    catFakeTable("domains").push_back(row("domains", c));
  }
  // A catalog with a user schema SALES (10), the system schema, varchar and
  // integer, and the domains MONEY (100) and _CODE_ (101).
  void catalog() {
    // SetUp does not add these rows, so a test that needs them calls catalog() itself. Call it
    // once per test, because a second call would append the same rows again.
    addSchema("SYSTEM", DD_BOOT_SCHEMA_ID, 1);
    addSchema("SALES", 10, 5);
    addSchema("PUBLIC", 3, 1);
    addDatatype(9, "varchar");
    // The padding stays in the stored row and in what the domain queries return; only comparisons
    // through same() ignore it. Code that reads this type name therefore gets the trailing spaces.
    addDatatype(2, "integer   ");
    addDomain("MONEY", 100, 10, {{"Datatype", catFakeInt(2)}, {"Check", catFakeInt(-1)}});
    addDomain("_CODE_", 101, DD_BOOT_SCHEMA_ID);
  }
  // The catalog record of a raised excCATALOG, or null.
  struct Catalog {
    // Stays false when nothing was raised and also when an exception of another type was, so obid
    // and table have a meaning only when this is true.
    bool raised = false;
    uint64_t obid = 0;
    std::string table;
  };
  template <class F>
  Catalog catalogError(F&& f) {
    Catalog c;
    excStatus_t st;
    excTry(
        &stack_, st, [&] { f(); },
        [&](excStatus_t& s) {
          // The type is checked first because the cast holds for excCATALOG alone. The table name
          // is copied into a std::string, so the result does not depend on the exception object
          // afterwards.
          if (s.peType->eType == excCATALOG) {
            auto* e = reinterpret_cast<struct excCATALOG*>(s.peType);
            c = Catalog{true, e->Obid, e->pszSysTable};
          }
          // Clears peType whatever the type was. It must come after the block above, which still
          // reads the error through it.
          s.peType = nullptr;
        },
        excNoFinally);
    return c;
  }
  template <class F>
  Raised run(F&& f) {
    return Bridge::run(std::forward<F>(f));
  }
};

}  // namespace dd_test
