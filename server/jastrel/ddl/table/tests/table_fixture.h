// The table DDL's test fixture: the real dictionary over the catalog's test
// double and the fake engine, the table query, a schema S (owned by the
// user, 42) holding table P (INTEGER, DECIMAL(9,2), FLOAT(10)), and
// statements parsed by the real parser whose nodes the tests take.
#pragma once

#include <cstring>
#include <string>

#include "server/jastrel/api/api.h"
#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/ddl/table/ddltable.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/util/heap.h"

namespace table_test {

using namespace dd_test;

constexpr int64_t kSchemaS = 20, kTableP = 400;

class Table : public Dd {
 protected:
  void SetUp() override {
    Dd::SetUp();
    catFakeDefine(5320, {{kName, integerT}, {integerT, integerT}, false,
                         select("tables", {"Name", "SchemaId"}, {"TableId", "TupleSize"})});
    catalog();
    addSchema("S", kSchemaS, 42);
    addTable("P", kTableP, kSchemaS, "B", 24);
    addColumn(kTableP, 1, "A", 2, 4, 0, -2);
    addColumn(kTableP, 2, "b  ", 8, 9, 2, 100);
    addColumn(kTableP, 3, "C", 3, 8, 10, -1);
    env_.defaultDomains = defaultBootDomains;
  }
  void TearDown() override {
    for (CHUNK c : chunks_) memDestroyChunkSource(&env_, c);
    Dd::TearDown();
  }
  // The root node of the parsed statement.
  int64_t* parse(const std::string& sql) {
    CHUNK chunks = nullptr;
    parsecb pcb{};
    const int64_t kind = ParseSQL(&env_, sql.c_str(), &chunks, &pcb);
    chunks_.push_back(chunks);
    EXPECT_GT(kind, 0) << sql;
    memBeginReadingChunks(&env_, chunks);
    void* buffer = nullptr;
    prsChunkHdr* hdr = nullptr;
    EXPECT_EQ(prsReadChunk(&env_, chunks, &buffer, &hdr), 1) << sql;
    char* base = static_cast<char*>(buffer) - hdr->rpBase;
    return reinterpret_cast<int64_t*>(base + hdr->rpRoot);
  }
  static int64_t* at(int64_t w) { return reinterpret_cast<int64_t*>(w); }
  // The first column definition of a CREATE TABLE root.
  static int64_t* firstColumn(int64_t* root) { return at(root[2]); }
  // A heap copy (names are upper-cased in place).
  char* text(const char* s) {
    const size_t n = strlen(s) + 1;
    auto* p = static_cast<char*>(hpAlloc(&env_, x_CallHeap, static_cast<int64_t>(n)));
    memcpy(p, s, n);
    return p;
  }
  // A descriptor naming schema.table.
  ddlTabDesc named(const char* schema, const char* table) {
    ddlTabDesc d{};
    d.pszSchemaName = text(schema);
    d.pszTableName = text(table);
    return d;
  }
  // A privilege row of an authorization id on a schema.
  static void addPriv(int64_t schemaId, int64_t grantee, const char* letter) {
    catFakeTable("schemaprivs").push_back(row("schemaprivs", {{"schemaId", catFakeInt(schemaId)},
                                                              {"Grantee", catFakeInt(grantee)},
                                                              {"Privilege", catFakeBytes(letter)},
                                                              {"Grantable", catFakeBytes("N")}}));
  }
  // The id of a boot domain by name.
  int64_t bootDomain(const char* name) {
    ddDomain* d = ddLookupDomainByName(&env_, nullptr, "SYSTEM", name);
    EXPECT_NE(d, nullptr) << name;
    if (!d) return -1;
    const int64_t id = d->DomId;
    caUnpin(&env_, d, false);
    return id;
  }
  std::vector<CHUNK> chunks_;
};

}  // namespace table_test
