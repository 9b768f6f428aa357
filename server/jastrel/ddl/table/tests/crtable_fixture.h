// CREATE TABLE through the tests' statement dispatch: the real parser,
// analysis, dictionary and constraint DDL over the catalog's double and the
// fake engine, with the compile double standing in for the dispatch's
// plan compiler. Relation, attribute and key ids are queued in the fake
// engine, whose calls the tests read in order.
#pragma once

#include <string>
#include <vector>

#include "server/jastrel/ddl/table/testing/compile.h"
#include "server/jastrel/ddl/table/testing/dispatch.h"
#include "server/jastrel/ddl/table/tests/coldef_fixture.h"

namespace table_test {

constexpr int64_t kNewTable = 900;

class CrTable : public ColDef {
 protected:
  void SetUp() override {
    ColDef::SetUp();
    ddlTestDispatchInstall();
    ddlCompileReset();
    queueIds();
  }
  // The new relation (kNewTable), attributes 1001 ..., keys 3001 ... and
  // indexed key domains.
  static void queueIds(int64_t rel = kNewTable, int64_t firstAid = 1001) {
    fakeQueue("rel_create_rel", rel);
    for (int64_t i = 0; i < 8; i++) fakeQueue("rel_create_att", firstAid + i);
    for (int64_t i = 0; i < 4; i++) fakeQueue("rel_create_key", 3001 + i);
    indexed(8);
  }
  // The statement's result: 10006, or the raised error's code (its text in
  // last_); parsed and run as the dispatch does.
  int64_t create(const std::string& sql) {
    env_.errvl1[0] = '\0';
    CHUNK chunks = nullptr;
    parsecb pcb{};
    last_ = run([&] {
      ParseSQL(&env_, sql.c_str(), &chunks, &pcb);
      ddlCreateTable(&env_, chunks, sql.c_str());
    });
    if (chunks) memDestroyChunkSource(&env_, chunks);
    return last_.raised ? (last_.code ? last_.code : -1) : 10006;
  }
  Raised last_;
  static std::vector<std::vector<uint64_t>> calls(const std::string& name) {
    std::vector<std::vector<uint64_t>> out;
    for (const FakeCall& c : fakeCalls())
      if (c.name == name) out.push_back(c.args);
    return out;
  }
  // The recorded calls among names, in order.
  static std::vector<std::string> sequence(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const FakeCall& c : fakeCalls())
      if (std::find(names.begin(), names.end(), c.name) != names.end()) out.push_back(c.name);
    return out;
  }
  static const CatFakeValue& cell(const char* table, const CatFakeRow& r, const char* col) {
    return dd_test::at(table, r, col);
  }
  static std::vector<CatFakeRow> rowsWhere(const char* table, const char* col, int64_t v) {
    std::vector<CatFakeRow> out;
    for (const CatFakeRow& r : catFakeTable(table))
      if (!cell(table, r, col).null && cell(table, r, col).i == v) out.push_back(r);
    return out;
  }
  static int64_t intAt(const char* table, const CatFakeRow& r, const char* col) { return cell(table, r, col).i; }
  static std::string textAt(const char* table, const CatFakeRow& r, const char* col) {
    return rtrim(cell(table, r, col).s);
  }
  // The statement unit's ends, by code (497 kept, 498 undone).
  static std::vector<uint64_t> unitEnds() {
    std::vector<uint64_t> out;
    for (const auto& a : calls("rel_end_statement")) out.push_back(a.empty() ? 0 : a[0]);
    return out;
  }
  bool cached(int64_t table) {
    const int64_t key[2] = {table, 0};
    return caLookup(&env_, user_.pDictCache, 16, key, ddTABLE_OBJ, caNOPIN) != nullptr ||
           caLookup(&env_, user_.pDictCache, 16, key, ddCOLUMNSOFTABLE_OBJ, caNOPIN) != nullptr;
  }
};

}  // namespace table_test
