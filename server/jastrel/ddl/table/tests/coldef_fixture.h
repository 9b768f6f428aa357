// Table definitions through the parser into a descriptor: the table
// fixture with the standard default domains of SYSTEM, engine domains that
// are indexed, and a helper that checks a CREATE TABLE's columns and
// constraints without writing anything.
#pragma once

#include <string>

#include "server/jastrel/ddl/table/tests/table_fixture.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/util/testing/standin.h"

namespace table_test {

class ColDef : public Table {
 protected:
  void SetUp() override {
    Table::SetUp();
    int64_t id = 201;
    for (const char* name : {"_NUMBER", "_STRING", "_DATE", "_TIME", "_BLOB"})
      addDomain(name, id++, DD_BOOT_SCHEMA_ID);
    if (queueIndexed_) indexed(400);
  }
  bool queueIndexed_ = true;
  // The next n key columns' domains are indexed (al_dom_info 183 answers 0).
  static void indexed(int n) {
    for (int i = 0; i < n; i++) fakeQueue("dom_info", 0);
  }
  struct Defined {
    Raised r;
    ddlTabDesc d{};
    std::string sqlstate, token, object;
    ddlColDesc& col(int64_t i) { return d.pstColDesc[i]; }
  };
  // CREATE TABLE text: its name, columns and constraints checked.
  Defined define(const std::string& sql, bool constraints = true) {
    int64_t* root = parse(sql);
    Defined out;
    ddlInitData(&env_, &out.d);
    env_.errvl1[0] = '\0';
    out.r = run([&] {
      ddlChkTabDef(&env_, root, &out.d);
      ddlChkColDef(&env_, root, &out.d, nullptr, sql.c_str(), 2010);
      if (constraints) ddlChkConstraint(&env_, at(root[2]), &out.d, sql.c_str());
    });
    if (out.r.raised) {
      out.sqlstate = standinLastCond().sqlstate;
      out.object = standinLastCondObjname();
    }
    out.token = env_.errvl1;
    return out;
  }
};

}  // namespace table_test
