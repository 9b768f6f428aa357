// Database creation over the fake engine, the dictionary's open doubles and
// the catalog doubles: the engine calls in order, the folder, the seed copy,
// the catalog roads and the exits.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/dd/testing/neighbours.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/db/testing/catalogfake.h"
#include "server/jastrel/ddl/db/testing/ddldbfakes.h"
#include "server/jastrel/ddl/db/testing/firstobjects.h"
#include "server/jastrel/ddl/ddl.h"
#include "server/jastrel/ddl/sysdb/ddlsysdb.h"
#include "server/jastrel/util/corvane/tests/bridge_fixture.h"
#include "server/jastrel/util/xsem.h"

namespace {

using bridge_test::traced;

constexpr int64_t kNoRelation = -10301;

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
bool exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}
// In a death test's child the trace goes to standard error.
void traceToStderr() {
  XTraceEngineHooks h{[](const char* t) { fputs(t, stderr); }, [](const char*) {}, [](int fd) { return fd; }};
  XTraceSetEngineHooks(&h);
}

class Create : public bridge_test::Bridge {
 protected:
  void SetUp() override {
    Bridge::SetUp();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    user_.lIsoLevel = 1001;
    ddNeighboursReset();
    ddlDbFakesReset();
    ddlCatalogFakesReset();
    seed_ = std::string(3000000, '\0');
    for (size_t i = 0; i < seed_.size(); i++) seed_[i] = static_cast<char>(i * 7 + i / 4096);
    writeFile(support_.file("qdb.N00"), seed_);
    writeFile(support_.file("corvane.ini"), "[Database sales]\n");
    harness_setenv(("SUPPORT:" + support_.path()).c_str());
    folder_ = root_.file("newdb");
    stSystemDbInfo = LocalDbInfo{};
    strcpy(stSystemDbInfo.acSystemAuthId, "SYSTEM");
    slot(folder_ + "/");
    // The value and the pairs live only during their call.
    fakeOnCall([this](const std::string& name) {
      const FakeCall& c = fakeCalls().back();
      if (name == "dom_ent1") {
        const VAL* v = reinterpret_cast<const VAL*>(c.args[2]);
        entered_.assign(reinterpret_cast<const char*>(v->val), v->len);
      } else if (name == "rel_assign") {
        const RPAIRS* p = reinterpret_cast<const RPAIRS*>(c.args[2]);
        assigned_.push_back(std::to_string(p->what) + " " + std::to_string(p->argc) + " " +
                            std::to_string(p->pairs[0].fst) + "=" + std::to_string(p->pairs[0].snd));
      }
    });
  }
  void TearDown() override {
    fakeOnCall(nullptr);
    if (x_dbdesc[0].pMutex) {
      XSemMutexClose(&env_, x_dbdesc[0].pMutex);
      free(x_dbdesc[0].pMutex);
    }
    x_dbdesc[0] = dbdesc{};
    harness_setenv(nullptr);
    EXPECT_EQ(chdir(cwd_.c_str()), 0);
    Bridge::TearDown();
  }
  // Slot 0 as the dispatch's open finds it for the folder.
  void slot(const std::string& location) {
    x_dbdesc[0] = dbdesc{};
    snprintf(x_dbdesc[0].acLocationName, sizeof x_dbdesc[0].acLocationName, "%s", location.c_str());
    strcpy(x_dbdesc[0].acDDFileName, "sales");
    snprintf(x_dbdesc[0].dbpath, sizeof x_dbdesc[0].dbpath, "%s/", folder_.c_str());
    x_dbdesc[0].LocId = 7;
    x_dbdesc[0].opennum = 0;
  }
  // A creation record as the start-up makes it.
  int64_t create(const std::string& path, const char* name = "sales") {
    path_ = path;
    strcpy(name_, name);
    info_ = ModifyDatabaseInfo{};
    info_.pszDatabasePath = path_.data();
    info_.pszDatabaseName = name_;
    info_.DbId = -1;
    ddlInitModDbInfo(&env_, &info_);
    env_.sysman = 0;
    return ddlcreatdb(&env_, &info_);
  }
  // The engine and neighbour calls of the creation, one line each.
  std::vector<std::string> listing() const {
    std::vector<std::string> out;
    size_t assigns = 0;
    for (const FakeCall& c : fakeCalls()) {
      const auto arg = [&](size_t i) { return std::to_string(c.args[i]); };
      if (c.name == "rel_create_dom") out.push_back("dom " + arg(0) + " " + arg(1));
      else if (c.name == "rel_create_rel") out.push_back("rel " + arg(0));
      else if (c.name == "rel_create_att") out.push_back("att " + arg(0) + " " + arg(1) + " " + arg(2));
      else if (c.name == "rel_commit" || c.name == "rel_detach" || c.name == "rel_dismount" ||
               c.name == "rel_shutdown" || c.name == "rel_startup" || c.name == "rel_mount" ||
               c.name == "rel_attach" || c.name == "internal_xcommit")
        out.push_back(c.name);
      else if (c.name == "rel_info" && c.args[1] == 258) out.push_back("value column of " + arg(0));
      else if (c.name == "dom_ent1") out.push_back("enter " + arg(1) + " '" + entered_ + "'");
      else if (c.name == "rel_assign")
        out.push_back("assign " + arg(0) + " " + arg(1) + " " + assigned_.at(assigns++) + " " + arg(3));
    }
    return out;
  }

  TempDir support_, root_;
  std::string cwd_, seed_, folder_, path_, entered_;
  std::vector<std::string> assigned_;  // what, count, first pair
  char name_[37] = {};
  ModifyDatabaseInfo info_{};
};

// The golden order of a creation without a catalog: the first objects with
// their kinds and domains, the close and reopen, the catalog, the version
// tuple last, the commit.
TEST_F(Create, ANewDatabasesEngineCallsInOrder) {
  fakeQueue("rel_info", kNoRelation);  // relation 131 unknown: no catalog
  ddlFakeFirstObjects();
  fakeQueue("dom_ent1", 77);
  level(0);
  ASSERT_EQ(create(folder_), 0);

  std::vector<std::string> want = {"dom 169 51", "dom 164 51", "dom 165 51", "dom 167 51", "dom 166 51",
                                   "dom 161 51", "rel 51",     "att 129 2 65", "rel 51", "rel 51"};
  for (int64_t d : {1, 2, 2, 1, 2, 1, 2, 4, 4}) want.push_back("att 131 " + std::to_string(d) + " 65");
  want.push_back("rel 51");
  for (int64_t d : {1, 2, 2, 2, 2, 2, 2, 2, 1, 2, 4, 4}) want.push_back("att 132 " + std::to_string(d) + " 65");
  for (const char* l : {"rel 51", "rel 51", "rel 51", "att 135 2 65", "att 135 2 65", "rel 51", "att 136 2 65",
                        "att 136 2 65", "att 136 6 65", "rel_commit", "rel_detach",
                        // the dismount's collection runs on a connection of its own
                        "rel_attach", "rel_detach", "rel_dismount", "rel_shutdown",
                        "rel_startup", "rel_mount", "rel_attach", "value column of 2", "enter 194 '28'",
                        "assign 0 0 273 1 1025=77 466", "internal_xcommit"})
    want.push_back(l);
  const std::vector<std::string> got = listing();
  EXPECT_EQ(got, want);
  EXPECT_EQ(ddlCatalogFakes().calls,
            (std::vector<std::string>{"ddlCrtSystemObjects slot 0", "ddlInsertDatabases 7"}));
  EXPECT_NE(traced.find("Creating new database catalog structure\n"), std::string::npos) << traced;
  // The new file is the seed, byte for byte; the slot carries the record.
  EXPECT_EQ(readFile(folder_ + "/sales.N00"), seed_);
  EXPECT_FALSE(exists(folder_ + "/sales.N00.tmp"));
  EXPECT_EQ(env_.sysman, 0);
  EXPECT_EQ(x_dbdesc[0].opennum, 0);
  EXPECT_EQ(ddNeighbours().opens, (std::vector<std::string>{folder_ + "/"}));
  EXPECT_EQ(ddNeighbours().closes, (std::vector<int64_t>{0}));
  EXPECT_STREQ(x_dbdesc[0].acSystemAuthId, "SYSTEM");
  EXPECT_STREQ(x_dbdesc[0].acForwardLogName, "sales");
  EXPECT_EQ(x_dbdesc[0].iSortSequence, 0);
  EXPECT_EQ(x_dbdesc[0].abSortArray[0x61], 0x61);
  EXPECT_EQ(info_.DbId, 7);
}

TEST_F(Create, ASeedWithACatalogOnlyUpdatesItsRow) {
  fakeSetRelInfo(CATALOG_RELATION, 274, 9);
  ASSERT_EQ(create(folder_ + "/"), 0);
  EXPECT_EQ(ddlCatalogFakes().calls, (std::vector<std::string>{"ddlUpdateSystemDatabase"}));
  for (const std::string& l : listing()) {
    EXPECT_NE(l.rfind("rel ", 0), 0u) << "no engine object is made over a catalog";
    EXPECT_NE(l.rfind("assign", 0), 0u) << "the version stays as it is";
  }
  EXPECT_EQ(listing().back(), "internal_xcommit");
  EXPECT_EQ(env_.sysman, 0);
  EXPECT_EQ(x_dbdesc[0].opennum, 0);
}

TEST_F(Create, TheInitialRecord) {
  strcpy(stSystemDbInfo.acSystemAuthId, "OWNER");
  std::string longName(36, 'n');
  char name[37];
  strcpy(name, longName.c_str());
  char path[130] = "/x";
  ModifyDatabaseInfo info{};
  info.pszDatabasePath = path;
  info.pszDatabaseName = name;
  info.iSortSequence = 3;
  info.bWithWdbTables = 1;
  info.DbId = -1;
  ddlInitModDbInfo(&env_, &info);
  EXPECT_STREQ(info.acSystemAuthId, "OWNER");
  EXPECT_EQ(std::string(info.acForwardLogName), longName);
  EXPECT_EQ(info.iSortSequence, 0);
  EXPECT_EQ(info.bWithWdbTables, 0);
  EXPECT_EQ(info.DbId, -1);
}

// Folders: made one level deep, a trailing '/' accepted, the name given back.
TEST_F(Create, MakingFolders) {
  const struct {
    std::string dir;
    int64_t rc;
    std::string errvl1;
  } cases[] = {
      {root_.file("a"), 0, ""},
      {root_.file("b") + "/", 0, ""},
      {root_.file("a"), XFILE_MKDIR_FAILED, "mkdir (17)"},
      {root_.file("no/such"), XFILE_MKDIR_FAILED, "mkdir (2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    char dir[130];
    strcpy(dir, c.dir.c_str());
    env_.errvl1[0] = env_.errvl2[0] = '\0';
    EXPECT_EQ(XFileMakeDirectory(&env_, dir), c.rc);
    EXPECT_EQ(std::string(dir), c.dir);
    EXPECT_EQ(std::string(env_.errvl1), c.errvl1);
    std::string bare = c.dir;
    if (bare.back() == '/') bare.pop_back();
    EXPECT_EQ(std::string(env_.errvl2), c.rc == 0 ? "" : bare);
    if (c.rc == 0) {
      EXPECT_TRUE(exists(bare));
    }
  }
  // The second error value is cut to 143 characters.
  std::string deep = "/no-such-" + std::string(120, 'd') + "/x";
  char dir[140];
  strcpy(dir, deep.c_str());
  EXPECT_EQ(XFileMakeDirectory(&env_, dir), XFILE_MKDIR_FAILED);
  EXPECT_EQ(std::string(env_.errvl2), deep.substr(0, 143));
}

// The seed copy: an existing file is kept, a leftover of an interrupted copy
// is replaced by a whole one, and nothing is left aside.
TEST_F(Create, CopyingTheSeed) {
  ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
  const std::string dir = folder_ + "/", file = dir + "sales.N00";
  writeFile(file + ".tmp", "half a cop");
  EXPECT_EQ(ddlCrtCorDatabase(&env_, dir.c_str(), "sales"), 1);
  EXPECT_EQ(readFile(file), seed_);
  EXPECT_FALSE(exists(file + ".tmp"));
  writeFile(file, "the database itself");
  EXPECT_EQ(ddlCrtCorDatabase(&env_, dir.c_str(), "sales"), 1);
  EXPECT_EQ(readFile(file), "the database itself");
  // An empty seed copies to an empty file; a name is case-sensitive.
  writeFile(support_.file("qdb.N00"), "");
  EXPECT_EQ(ddlCrtCorDatabase(&env_, dir.c_str(), "Sales"), 1);
  EXPECT_TRUE(exists(dir + "Sales.N00"));
  EXPECT_EQ(readFile(dir + "Sales.N00"), "");
}

TEST_F(Create, FailuresEndTheProcess) {
  // A parent folder that is missing.
  EXPECT_EXIT(
      {
        traceToStderr();
        create(root_.file("no/such"));
      },
      ::testing::ExitedWithCode(40),
      "^Exit code 40: Database creation failed - cannot create directory '" + root_.file("no/such") + "'\n$");
  // The seed is missing.
  EXPECT_EXIT(
      {
        traceToStderr();
        harness_setenv(("SUPPORT:" + root_.path()).c_str());
        create(folder_);
      },
      ::testing::ExitedWithCode(41),
      "^Exit code 41: Database creation failed - cannot read the seed database '" + root_.file("qdb.N00") +
          "'\n$");
  // The open fails.
  EXPECT_EXIT(
      {
        traceToStderr();
        ddNeighbours().openResult = -2;
        create(folder_);
      },
      ::testing::ExitedWithCode(255), "^\nCannot open database - just copied the seed so far\n$");
  // The catalog fails.
  EXPECT_EXIT(
      {
        traceToStderr();
        fakeQueue("rel_info", kNoRelation);
        ddlFakeFirstObjects();
        ddlCatalogFakes().systemObjectsResult = -5;
        create(folder_);
      },
      ::testing::ExitedWithCode(255), "\nCannot create system tables\n$");
  // The commit fails.
  EXPECT_EXIT(
      {
        traceToStderr();
        fakeSetRelInfo(CATALOG_RELATION, 274, 9);
        fakeQueue("internal_xcommit", -7);
        create(folder_);
      },
      ::testing::ExitedWithCode(255), "\nCannot commit after catalog creation\n$");
  // An engine failure on the way is no half-made database served.
  EXPECT_EXIT(
      {
        traceToStderr();
        fakeQueue("rel_info", kNoRelation);
        fakeQueue("rel_create_dom", -10105);
        create(folder_);
      },
      ::testing::ExitedWithCode(255), "\nDatabase creation failed: ");
}

// The folder may be entered but not written: the file cannot be made. The
// check runs in a child that has become "nobody": root writes everywhere.
TEST_F(Create, AFolderWithoutWritePermissionEndsWith42) {
  ASSERT_EQ(mkdir(folder_.c_str(), 0555), 0);
  ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(support_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(support_.file("qdb.N00").c_str(), 0644), 0);
  EXPECT_EXIT(
      {
        traceToStderr();
        if (geteuid() == 0) {
          const passwd* nobody = getpwnam("nobody");
          if (!nobody || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(3);
        }
        create(folder_);
      },
      ::testing::ExitedWithCode(42),
      "^Exit code 42: Database creation failed - cannot create file 'sales.N00' in directory '" + folder_ +
          "'\n$");
}

TEST_F(Create, AnotherFirstNumberIsAFatalAssertion) {
  const struct {
    int64_t relation, attribute;
    const char* text;
  } cases[] = {{130, 1025, "TableId == VERSION_OBID"}, {129, 1026, "stAeps.pairs\\[0\\].fst == VERSION_AID"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DEATH(
        {
          fakeQueue("rel_info", kNoRelation);
          ddlFakeFirstObjects(c.relation, c.attribute);
          create(folder_);
        },
        std::string("Assertion failure: \\(") + c.text + "\\)");
  }
}

}  // namespace
