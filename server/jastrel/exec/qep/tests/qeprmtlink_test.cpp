// The other server's link back to a local table, over the scripted other
// server: the two statements as sent, their inputs, the names as fetched,
// no row at either step, and a remote failure after the open query ended.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/tests/rmt_fixture.h"
#include "server/jastrel/sem/tree/semtree.h"

namespace {

// One bound input as command 24 saw it. A type 6 value is copied by its length, so it needs no
// terminator; the handler reads any other type as a 32-bit integer and keeps its decimal text.
struct Input {
  int16_t type;
  int32_t len;
  std::string value;
};
struct LinkScript {
  int64_t tableId = 0;          // 0: the first statement has no row
  std::string schema, name;     // empty schema and name: the second has no row
  int32_t failCommand = 0;      // this command fails once
  std::vector<std::string> prepared;
  // One entry for each command 24, pushed before the refusal is decided, so a refused call leaves
  // its inputs here too. The texts in prepared are kept in the same way.
  std::vector<std::vector<Input>> inputs;
  std::vector<int16_t> fetchTypes;
  int64_t ends = 0;
  // Successive prepares answer 7, then 8, so the two statements of one lookup have different
  // handles.
  int64_t nextQd = 7;
};
LinkScript g_link;

// Gives 0 to let the command go on, or -204 with a text in the connection area. The failure test
// looks for that text in what is finally raised, under the code -355 rather than -204.
int64_t refuse(ThreadInfo* t, int32_t cmd) {
  if (g_link.failCommand != cmd) return 0;
  g_link.failCommand = 0;
  snprintf(t->pstQueryValues->stApiCA.acHardError, sizeof t->pstQueryValues->stApiCA.acHardError,
           "remote refused %d", static_cast<int>(cmd));
  return -204;
}

// The handlers capture nothing and reach the script through g_link. A test may therefore assign a
// new LinkScript between lookups without installing them again.
void installLinkScript() {
  ScriptedDispatch::set(25, [](ThreadInfo* t) {
    g_link.prepared.push_back(t->pstQueryValues->pcString1 ? t->pstQueryValues->pcString1 : "");
    if (int64_t rc = refuse(t, 25)) return rc;
    return g_link.nextQd++;
  });
  ScriptedDispatch::set(24, [](ThreadInfo* t) {
    const sqlda* d = t->pstQueryValues->pstSqlda;
    std::vector<Input> in;
    // A call without a descriptor skips the loop and still records an empty input list, so the
    // entries stay in step with the calls.
    for (int i = 0; d && i < d->sqld; i++) {
      const sqlvar* v = sqlda_var(d, i);
      in.push_back({v->sqltype, v->sqllen,
                    v->sqltype == 6 ? std::string(v->sqldata, static_cast<size_t>(v->sqllen))
                                    : std::to_string(*reinterpret_cast<const int32_t*>(v->sqldata))});
    }
    g_link.inputs.push_back(in);
    return refuse(t, 24);
  });
  ScriptedDispatch::set(4, [](ThreadInfo* t) {
    if (int64_t rc = refuse(t, 4)) return rc;
    sqlda* d = t->pstQueryValues->pstSqlda;
    // Types are noted after the refusal check, so a refused fetch adds none. They are noted before
    // the row is looked for, so a fetch that finds no row does add them.
    for (int i = 0; i < d->sqld; i++) g_link.fetchTypes.push_back(sqlda_var(d, i)->sqltype);
    // The column count tells the two statements apart: one column is the table id of the first,
    // two are the schema and table name of the second.
    if (d->sqld == 1) {
      if (!g_link.tableId) return int64_t{100};
      const auto id = static_cast<int32_t>(g_link.tableId);
      memcpy(sqlda_var(d, 0)->sqldata, &id, 4);
      return int64_t{0};
    }
    // Both must be empty for 100, the no-row answer; a schema with an empty name still makes a
    // row.
    if (g_link.schema.empty() && g_link.name.empty()) return int64_t{100};
    // Writes at most 128 characters and a terminator, so a name of 140 characters arrives as its
    // first 128.
    snprintf(sqlda_var(d, 0)->sqldata, 129, "%s", g_link.schema.c_str());
    snprintf(sqlda_var(d, 1)->sqldata, 129, "%s", g_link.name.c_str());
    return int64_t{0};
  });
  ScriptedDispatch::set(1, [](ThreadInfo*) {
    g_link.ends++;
    return int64_t{0};
  });
}

constexpr char kFirst[] =
    "SELECT T.TableId FROM system.remotetabs T, system.connections C WHERE T.ConnectionId = C.ConnectionId AND "
    "UPPER(C.HostName) = :Server AND UPPER(T.RemoteSchema) = :Schema AND UPPER(T.RemoteTable) = :Name";
constexpr char kSecond[] =
    "SELECT S.Name, T.Name FROM system.schemas S, system.tables T WHERE S.SchemaId = T.SchemaId AND T.TableId = "
    ":TableId ";

class Link : public Remote {
 protected:
  void SetUp() override {
    Remote::SetUp();
    g_link = LinkScript{};
    installLinkScript();
    conn_ = addConnection(1);
    // A table node naming SALES.ORDERS, its names behind the node.
    node_.assign(semTABLE_Size + 8, 0);
    // The 13 bytes are SALES with its terminator (6) and ORDERS with its own (7). They fit in the
    // 8 extra elements, which are 64 bytes.
    char* names = reinterpret_cast<char*>(node_.data() + semTABLE_Size);
    memcpy(names, "SALES\0ORDERS", 13);
    const char* base = reinterpret_cast<const char*>(node_.data());
    // The node holds byte offsets from its own start, not pointers; the table name begins 6 bytes
    // after the schema.
    node_[semTABLE_rpszAuthId] = names - base;
    node_[semTABLE_rpszTableName] = names + 6 - base;
  }
  Raised lookup() {
    EngApiCA ca = conn_->stCA;
    // Filled with 'x' so that an empty name afterwards proves the lookup wrote it, also when it
    // raised.
    memset(schema_, 'x', sizeof schema_);
    memset(name_, 'x', sizeof name_);
    return run([&] { rmtLookupLink(&env_, &ca, schema_, name_, "THISHOST", node_.data()); });
  }
  RemoteConnect* conn_ = nullptr;
  std::vector<int64_t> node_;
  char schema_[129];
  char name_[129];
};

TEST_F(Link, BothStatementsGoVerbatimAndTheNamesComeBackTrimmed) {
  g_link.tableId = 4711;
  g_link.schema = "  ARC  ";
  g_link.name = std::string(140, 'N');
  const Raised r = lookup();
  ASSERT_FALSE(r.raised) << r.text;
  EXPECT_EQ(g_link.prepared, (std::vector<std::string>{kFirst, kSecond}));
  ASSERT_EQ(g_link.inputs.size(), 2u);
  ASSERT_EQ(g_link.inputs[0].size(), 3u);
  const std::vector<std::pair<std::string, int32_t>> want = {{"THISHOST", 8}, {"SALES", 5}, {"ORDERS", 6}};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(g_link.inputs[0][i].type, 6);
    EXPECT_EQ(g_link.inputs[0][i].value, want[i].first);
    EXPECT_EQ(g_link.inputs[0][i].len, want[i].second);
  }
  ASSERT_EQ(g_link.inputs[1].size(), 1u);
  EXPECT_EQ(g_link.inputs[1][0].type, 2);
  EXPECT_EQ(g_link.inputs[1][0].value, "4711");
  // The 2 comes from the one-column fetch of the id, the two 6s from the fetch of the names.
  EXPECT_EQ(g_link.fetchTypes, (std::vector<int16_t>{2, 6, 6}));
  EXPECT_STREQ(schema_, "ARC");
  EXPECT_EQ(std::string(name_), std::string(128, 'N'));
  EXPECT_EQ(g_link.ends, 2);
}

TEST_F(Link, NoRowAtEitherStepLeavesBothNamesEmpty) {
  for (int64_t id : {0, 9}) {
    SCOPED_TRACE(id);
    g_link = LinkScript{};
    g_link.tableId = id;
    const Raised r = lookup();
    ASSERT_FALSE(r.raised) << r.text;
    EXPECT_STREQ(schema_, "");
    EXPECT_STREQ(name_, "");
    EXPECT_EQ(g_link.prepared.size(), id ? 2u : 1u);
    EXPECT_EQ(g_link.ends, id ? 2 : 1);  // the open query ended either way
  }
}

// A refused call at any step: "Q0200" and -355 with the remote text; a
// query left open is ended first.
TEST_F(Link, ARemoteFailureRaisesItsTextAfterEndingTheOpenQuery) {
  // Each command first arrives for the first statement, so that is where the refusal falls. A
  // refused 25 has opened nothing and ends nothing; a refused 24 or 4 comes after a prepare, whose
  // query must be ended once.
  const struct {
    int32_t command;
    int64_t ends;
  } cases[] = {{25, 0}, {24, 1}, {4, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    g_link = LinkScript{};
    g_link.tableId = 5;
    g_link.schema = "S";
    g_link.failCommand = c.command;
    const Raised r = lookup();
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, -355);
    EXPECT_NE(r.text.find("remote refused"), std::string::npos) << r.text;
    EXPECT_EQ(standinLastCond().sqlstate, "Q0200");
    EXPECT_EQ(g_link.ends, c.ends);
    EXPECT_STREQ(schema_, "");
  }
}

}  // namespace
