// The dimension tables' fixture: a partition view V over remote tables on
// connections 7, 8 and 9 of the scripted other server (a fourth on 7
// again), LV over a local table, s.a made; statements run as the dispatch
// runs them. Shared by the tests and the benchmark.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/ddl/table/testing/dimdoubles.h"
#include "server/jastrel/ddl/table/testing/plan.h"
#include "server/jastrel/ddl/table/testing/rmtscript.h"
#include "server/jastrel/ddl/table/tests/crtable_fixture.h"
#include "server/jastrel/util/corvane/corvane.h"

namespace dimension_test {

using namespace table_test;

inline constexpr int64_t kView = 940, kLocalView = 941, kPartition = 30, kLocalPartition = 31;
// kLocalA has to equal the id that s.a receives in SetUp, because LV's partition and the planted
// copies refer to that table by number. kLocal is queued as the id of the next table created.
inline constexpr int64_t kLocalA = 900, kLocal = 950;

// Tests plant rows straight into the fake catalog, run SQL through exec, and then compare what the
// remote script received with the catalog rows and with the dictionary's DimCount.
class Dimension : public CrTable {
 protected:
  void SetUp() override {
    CrTable::SetUp();
    // Created before kLocal is queued at the end, so that s.a does not use up that id.
    ASSERT_EQ(exec("CREATE TABLE s.a (k INTEGER)"), 10006) << last_.text;
    snprintf(user_.achCurrentSqlid, sizeof user_.achCurrentSqlid, "S");
    rmtScriptInstall();
    // A failing probe means that a connection has no copy yet. With this default each connection
    // needs a CREATE, unless a test lists it in prepares.
    rmtScript().prepareError = "no such table";
    for (int64_t conn : {7, 8, 9})
      catFakeTable("connections").push_back(
          row("connections", {{"Name", catFakeBytes("C" + std::to_string(conn))}, {"ConnectionId", catFakeInt(conn)}}));
    for (int64_t i = 0; i < 3; i++) {
      addTable(("R" + std::to_string(i)).c_str(), 920 + i, kSchemaS, "L");
      addRemote(920 + i, 7 + i, "RS", "RT");
    }
    // A fourth table on connection 7 again: the copies are per connection.
    addTable("R3", 923, kSchemaS, "L");
    addRemote(923, 7, "RS", "RT3");
    addTable("V", kView, kSchemaS, "U");
    addColumn(kView, 1, "K");
    // The four tables lie on connections 7, 8, 9 and 7, so a dimension of V has three copies, not
    // four.
    plant(kView, kPartition, {920, 921, 922, 923});
    addTable("LV", kLocalView, kSchemaS, "U");
    addColumn(kLocalView, 1, "K");
    plant(kLocalView, kLocalPartition, {kLocalA});
    queueIds(kLocal, 1201);
  }
  void TearDown() override {
    // The start function is kept outside the fixture, so one test's refusing version would
    // otherwise reach the next test.
    ddlSetThreadStart(nullptr);
    rmtScriptUninstall();
    CrTable::TearDown();
  }
  // Writes one partitions row and one partitiontabs row for each table. PartSeq follows the order
  // of the vector and counts from 1, so {920, 921} gets 1 and 2.
  static void plant(int64_t view, int64_t partition, const std::vector<int64_t>& tables) {
    catFakeTable("partitions").push_back(row("partitions", {{"ViewId", catFakeInt(view)},
                                                            {"PartitionId", catFakeInt(partition)},
                                                            {"Type", catFakeBytes("RR")}}));
    for (size_t i = 0; i < tables.size(); i++)
      catFakeTable("partitiontabs")
          .push_back(row("partitiontabs", {{"PartitionId", catFakeInt(partition)}, {"TableId", catFakeInt(tables[i])},
                                           {"PartSeq", catFakeInt(static_cast<int64_t>(i) + 1)}}));
  }
  // Declares an existing copy through its catalog row alone; nothing is sent to the remote script.
  static void plantCopy(int64_t table, int64_t conn, const char* name) {
    catFakeTable("dimensions").push_back(row("dimensions", {{"TableId", catFakeInt(table)},
                                                            {"ConnectionId", catFakeInt(conn)},
                                                            {"RemoteSchema", catFakeBytes("S")},
                                                            {"RemoteTable", catFakeBytes(name)}}));
  }
  // Returns the statement's completion code, or the raised code on failure; the details of a raise
  // stay in last_ for the test to examine.
  int64_t exec(const std::string& sql) {
    CHUNK chunks = nullptr;
    parsecb pcb{};
    // Stays -1 unless an entry returns normally, so a statement kind without a matching tag does
    // not look like a success.
    int64_t done = -1;
    last_ = run([&] {
      const int64_t kind = ParseSQL(&env_, sql.c_str(), &chunks, &pcb);
      for (const DdlTestStatement& s : ddlTestStatements())
        if (s.tag == kind) {
          s.entry(&env_, chunks, sql.c_str());
          done = s.completion;
        }
    });
    // Released outside run, so the parse results are given back after a raise as well. The null
    // and zero initial values show which of them were allocated.
    if (chunks) memDestroyChunkSource(&env_, chunks);
    if (pcb.Headings) mobFree(&env_, pcb.Headings, false);
    if (pcb.Mob) mobFree(&env_, pcb.Mob, false);
    // A raise that carries code 0 becomes -1, so it cannot pass for a completion.
    return last_.raised ? (last_.code ? last_.code : -1) : done;
  }
  // What one connection received, in order (each copy is one thread).
  static std::vector<std::string> receivedBy(int64_t conn) {
    std::vector<std::string> out;
    // The trailing space keeps connection 7 from matching a record of connection 70, and cutting
    // off the prefix leaves the bare statement text.
    const std::string prefix = "command " + std::to_string(conn) + " ";
    for (const std::string& r : rmtScript().received)
      if (r.rfind(prefix, 0) == 0) out.push_back(r.substr(prefix.size()));
    return out;
  }
  static size_t count(const std::string& prefix) {
    return static_cast<size_t>(std::count_if(rmtScript().received.begin(), rmtScript().received.end(),
                                             [&](const std::string& r) { return r.rfind(prefix, 0) == 0; }));
  }
  static std::vector<std::string> dimensionRows() {
    std::vector<std::string> out;
    for (const CatFakeRow& r : catFakeTable("dimensions"))
      out.push_back(std::to_string(cell("dimensions", r, "TableId").i) + "," +
                    std::to_string(cell("dimensions", r, "ConnectionId").i) + "," +
                    rtrim(cell("dimensions", r, "RemoteSchema").s) + "." +
                    rtrim(cell("dimensions", r, "RemoteTable").s));
    // Sorted as text, so the expected lists do not depend on the order in which the rows were
    // written. An entry looks like "950,7,S.T".
    std::sort(out.begin(), out.end());
    return out;
  }
  // Compares only the name, not the schema, and takes the first match, or -1 if there is none.
  static int64_t idOf(const char* name) {
    for (const CatFakeRow& r : catFakeTable("tables"))
      if (rtrim(cell("tables", r, "Name").s) == name) return cell("tables", r, "TableId").i;
    return -1;
  }
  int64_t dimCount(const char* name) {
    // The lookup is given writable buffers, hence the local copies of both names.
    std::string schema = "S", n = name;
    int64_t dims = -1;
    run([&] {
      if (ddTable* t = ddLookupTableByName(&env_, nullptr, schema.data(), n.data())) {
        dims = t->DimCount;
        // The entry found is pinned, so it has to be unpinned once its count is read. A table that
        // is not found, or a raise, leaves the result at -1.
        caUnpin(&env_, t, false);
      }
    });
    return dims;
  }
};


}  // namespace dimension_test
