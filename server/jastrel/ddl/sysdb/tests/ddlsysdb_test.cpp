// The system database's location: resolving opens, database files, run
// modes, collation tables, over the dictionary's fixture and real folders.
#include "server/jastrel/ddl/sysdb/ddlsysdb.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstring>
#include <fstream>
#include <set>

#include "engine/fm/fenv.h"
#include "engine/tst/harness/harness.h"
#include "server/jastrel/api/api.h"
#include "server/jastrel/cat/testing/catfake.h"
#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/util/dbfile.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/cat/catcols.h"
#include "server/jastrel/ddl/db/ddldb.h"
#include "server/jastrel/ddl/db/testing/firstobjects.h"
#include "server/jastrel/ddl/sysdb/testing/neighbours.h"
#include "server/jastrel/util/xsem.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"
#include "server/jastrel/session/plugins/wexidb.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/xtrace.h"

namespace {

using namespace dd_test;
using bridge_test::traced;

// In a death test's child the trace goes to standard error.
void traceToStderr() {
  // EXPECT_EXIT matches its pattern against the child's standard error, so a test that checks a
  // message calls this first inside the child. The parent's trace is not touched, as the child is
  // a process of its own.
  XTraceEngineHooks h{[](const char* t) { fputs(t, stderr); }, [](const char*) {}, [](int fd) { return fd; }};
  XTraceSetEngineHooks(&h);
}

// What the real catalog entries did since catalogReset: "created" (the
// creation's first CREATE TABLE reached the dispatch), "database row"
// (query 1600), "updated" (query 1606, a seed with a catalog).
struct CatalogSeen {
  // Lengths of the two recorded lists at the moment of the mark. The scan in catalogCalls starts
  // at these positions, which leaves out earlier entries without clearing the lists themselves.
  size_t statements = 0, runs = 0;
};
CatalogSeen catalogMark;
void catalogReset() { catalogMark = {ddNeighbours().statements.size(), catFakeRunIds().size()}; }
// The order of the result is fixed by the code and not by time: "created", then query 1600, then
// query 1606, each at most once however often it ran. A result of "created", "database row"
// therefore says that both happened, not which came first.
std::vector<std::string> catalogCalls() {
  std::vector<std::string> out;
  const auto& st = ddNeighbours().statements;
  for (size_t i = catalogMark.statements; i < st.size(); i++)
    if (st[i].text.rfind("CREATE TABLE system.tables (", 0) == 0) {
      out.push_back("created");
      break;
    }
  const auto& runs = catFakeRunIds();
  for (int64_t id : {1600, 1606})
    for (size_t i = catalogMark.runs; i < runs.size(); i++)
      if (runs[i] == id) {
        out.push_back(id == 1600 ? "database row" : "updated");
        break;
      }
  return out;
}

// An existing file is replaced. The temporary stream is closed at the end of the expression, so
// the byte is in the file when the call returns.
void touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

class SysDb : public Dd {
 protected:
  // The folders have separate parts: support_ holds the configuration and the seed files, sys_ the
  // served database's files, and empty_ no database file until a test makes one.
  void SetUp() override {
    Dd::SetUp();
    // The creation runs the real catalog steps.
    static constexpr ddlCatalogServices kCatalog{ddlCrtSystemObjects, ddlInsertDatabases, ddlUpdateSystemDatabase};
    // kCatalog is static, so the address handed over remains valid after SetUp has returned.
    ddlSetCatalogServices(&kCatalog);
    harness_setenv(("SUPPORT:" + support_.path()).c_str());
    // Three kinds of run mode: virt is virtual and names other files through NPSODB, self is
    // virtual without such a name, and sysdb is real. The tests below get a different answer for
    // each, and also use names that have no section here.
    std::ofstream(support_.file("corvane.ini"), std::ios::binary)
        << "[Database virt]\nRunMode=virtual\nNPSODB=Elsewhere\n"
           "[Database self]\nRunMode=virtual\n"
           "[Database sysdb]\nRunMode=real\n";
    // The rows and dictionaries of a new catalog's shared domains.
    catFakeDefine(2410, {{kName, integerT, integerT, smallintT, integerT, integerT, integerT}, {}, true,
                         insertRow("domains", {"Name", "Datatype", "Length", "Scale", "DomainId", "SchemaId", "Creator"},
                                   {{"Created", catFakeBytes("now")}})});
    catFakeDefine(2480, {{integerT, integerT}, {}, true, updateRows("domains", {"Collation"}, {"DomainId"})});
    std::ofstream(support_.file("good_surnames"), std::ios::binary) << "5 Baker\n5 Smith\n";
    std::ofstream(support_.file("thesaurus_raw"), std::ios::binary) << "car auto\n-\n";
    // Just these three names have a file in the folder. The open of "missing" below relies on
    // there being none for it.
    touch(sys_.file("sysdb.N00"));
    touch(sys_.file("other.N00"));
    touch(sys_.file("self.N00"));
    strcpy(x_startup.sconfig.acDbName, "sysdb");
    // This structure is shared by the whole process, so it is emptied before it is filled;
    // otherwise a location that an earlier test stored would show through in fields not set here.
    stSystemDbInfo = LocalDbInfo{};
    strcpy(stSystemDbInfo.acDatabaseName, "sysdb");
    strcpy(stSystemDbInfo.acDatabasePath, (sys_.path() + "/").c_str());
    strcpy(stSystemDbInfo.acSystemAuthId, "SYSTEM");
    strcpy(stSystemDbInfo.acForwardPath, "/fwd/");
    strcpy(stSystemDbInfo.acForwardLogName, "SYSTEM");
    stSystemDbInfo.iSortSequence = 2;
    // A non-null pointer means that the system database is already known. It points into
    // stSystemDbInfo itself, not at a copy, and the start-up tests set it back to nullptr to have
    // the location worked out anew.
    pszSystemDatabaseName = stSystemDbInfo.acDatabaseName;
    diag_.sNumber = 0;
    user_.pstDiag = &diag_;
    level(0);
  }
  void TearDown() override {
    // The pointer refers to this fixture's own diag_, so it is dropped before the fixture goes.
    // bFromClient is put back as well, since ResolvingOpens changes it from row to row.
    user_.pstDiag = nullptr;
    env_.bFromClient = 0;
    harness_setenv(nullptr);
    Dd::TearDown();
  }
  TempDir support_, sys_, empty_;
  diagHeader diag_{};
};

// A slash, a backslash or a colon is enough to make a text a path, wherever it stands: "c:db"
// counts although it has no slash. The empty text is no path.
TEST_F(SysDb, PathCharacters) {
  const struct {
    const char* text;
    int64_t is;
  } cases[] = {{"db", 0}, {"../x", 1}, {"/srv/db", 1}, {"c:db", 1}, {"a\\b", 1}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(XUtilIsPath(&env_, c.text), c.is) << c.text;
}

// Each open from a fresh descriptor: the result, the error value, the last
// condition and a trace piece ("" none expected, "-" the trace must be empty).
TEST_F(SysDb, ResolvingOpens) {
  // One slash and 127 letters give 128 characters. Such a name is refused with -21, the whole text
  // is handed back as the error value, and nothing is traced.
  const std::string longPath = "/" + std::string(127, 'p');
  const std::string sys = sys_.path() + "/";
  // A result of 1 means the system database found by its name, 0 a folder taken as the database
  // itself. "SysDb  " matches sysdb in spite of its case and trailing blanks, and the location
  // keeps the caller's spelling without the blanks. The fields dbpath and location matter just for
  // rows whose rc is 0 or more.
  const struct {
    std::string open;
    const char* ddFile;
    int64_t client;
    int64_t rc;
    std::string errvl1;
    const char* cond;
    std::string trace;
    std::string dbpath;
    const char* location;
  } cases[] = {
      {longPath, "x", 0, -21, longPath, "", "-", "", ""},
      {"other", "", 0, -1, "", "Q0101", "\nDatabase sysdb is currently mounted - cannot mount other\n", "", ""},
      {"missing", "", 0, -1, "", "Q0102", "\nDatabase missing not found in " + sys + "\n", "", ""},
      {"SysDb  ", "", 0, 1, "", "", "-", sys, "SysDb"},
      {empty_.path(), "gone", 0, -122, empty_.path() + "/", "", "-", "", ""},
      {empty_.path(), "virt", 0, 0, "", "", "-", empty_.path() + "/", "virt"},
      {sys_.path(), "self", 0, 0, "", "", "-", sys, "self"},
      // A folder alone is the served database's file there.
      {sys_.path(), "", 0, 0, "", "", "-", sys, "sysdb"},
      // A client's folder counts only through its name.
      {empty_.path(), "SYSDB", 1, 1, "", "", "-", sys, "SYSDB"},
      {"/no/such/folder", "other", 1, -1, "", "Q0101", "cannot mount other", "", ""},
      {"/no/such/folder", "../x", 1, -122, "../x", "", "-", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open + " as " + c.ddFile);
    dbdesc db{};
    strcpy(db.acDDFileName, c.ddFile);
    // The error value, the condition count and the trace outlive a call, so each is cleared for
    // every row. Without this a value left by one row could satisfy or spoil the checks of the
    // next.
    env_.errvl1[0] = 0;
    env_.bFromClient = c.client;
    diag_.sNumber = 0;
    traced.clear();
    // No row expects -5, so the later check for 0 shows that the open really wrote the number.
    int64_t dbid = -5;
    EXPECT_EQ(XOpenGetOpenInfo(&env_, c.open.c_str(), &db, &dbid), c.rc);
    EXPECT_EQ(env_.errvl1, c.errvl1);
    // At most one condition per open. Its state is read just when the row expects one, because the
    // last condition recorded could otherwise come from an earlier row.
    EXPECT_EQ(diag_.sNumber, c.cond[0] ? 1 : 0);
    if (c.cond[0]) {
      EXPECT_EQ(standinLastCond().sqlstate, c.cond);
    }
    if (c.trace == "-") {
      EXPECT_EQ(traced, "");
    } else {
      EXPECT_NE(traced.find(c.trace), std::string::npos) << traced;
    }
    // A refused open promises nothing about the descriptor, so its fields are compared for
    // successful rows alone.
    if (c.rc >= 0) {
      EXPECT_EQ(db.dbpath, c.dbpath);
      EXPECT_STREQ(db.acLocationName, c.location);
      EXPECT_EQ(dbid, 0);
      EXPECT_STREQ(db.acSystemAuthId, "SYSTEM");
    }
  }
}

TEST_F(SysDb, OpenByNameTakesTheSystemDatabasesLocation) {
  dbdesc db{};
  int64_t dbid = -5;
  // Found by name, the descriptor takes its values from stSystemDbInfo as SetUp filled it: the
  // forward path, the log name and sort sequence 2.
  ASSERT_EQ(XOpenGetOpenInfo(&env_, "SYSDB", &db, &dbid), 1);
  EXPECT_STREQ(db.fwdpath, "/fwd/");
  EXPECT_STREQ(db.acForwardLogName, "SYSTEM");
  EXPECT_EQ(db.iSortSequence, 2);
  // Sort sequence 2 selects x_atoeb, so the whole table of 256 bytes has to be equal to it.
  EXPECT_EQ(memcmp(db.abSortArray, x_atoeb, 256), 0);
  // A folder is the database itself, with the identity collation.
  ASSERT_EQ(XOpenGetOpenInfo(&env_, sys_.path().c_str(), &db, &dbid), 0);
  // The descriptor is the one from the first open, so these checks also show that old values are
  // overwritten: the sequence goes from 2 to 0, and the entry for 0x41 goes back from 0xC1 to
  // 0x41.
  EXPECT_EQ(db.iSortSequence, 0);
  EXPECT_EQ(db.abSortArray[0x41], 0x41);
  EXPECT_EQ(std::string(db.fwdpath), sys_.path() + "/");
}

// The files are checked in a child that has become "nobody": root reads
// every file.
TEST_F(SysDb, UnreadableDatabase) {
  // Mode 0 forbids reading the file, while 0711 on the folders still lets another user reach a
  // file whose name is known. The configuration stays readable, because the run mode is looked up
  // there. This way the file is found but cannot be opened, which is -2 and not "not found".
  ASSERT_EQ(chmod(sys_.file("other.N00").c_str(), 0), 0);
  ASSERT_EQ(chmod(sys_.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(support_.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(support_.file("corvane.ini").c_str(), 0644), 0);
  // All of it runs in a child, so the change of user and the cleared pszSystemDatabaseName do not
  // reach later tests. Exit code 0 means every check held, 1 that one did not, and 3 that the
  // child could not become "nobody".
  EXPECT_EXIT(
      {
        if (geteuid() == 0) {
          // The groups and the group id are changed before the user id, since a process that has
          // given up root may no longer change them. A run that is not root skips the switch: mode
          // 0 keeps the file's owner from reading it as well.
          const passwd* nobody = getpwnam("nobody");
          if (!nobody || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(3);
        }
        char name[37] = "other";
        int64_t check = ddlCheckDbExists(&env_, sys_.path().c_str(), name);
        pszSystemDatabaseName = nullptr;  // a folder before the start-up is checked on disk
        dbdesc db{};
        strcpy(db.acDDFileName, "other");
        int64_t dbid = 0;
        int64_t open = XOpenGetOpenInfo(&env_, sys_.path().c_str(), &db, &dbid);
        ddlReportDbOpenError(&env_, sys_.path().c_str(), "other", -2);
        bool ok = check == -2 && open == -2 && standinLastCond().sqlstate == "Q0103" &&
                  traced.find("\nDatabase other cannot be opened for reading\n") != std::string::npos;
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SysDb, CheckingFilesAndRunModes) {
  // The name is both input and output. An empty one is replaced by the database name configured in
  // x_startup, which SetUp made "sysdb".
  char name[37] = "";
  EXPECT_EQ(ddlCheckDbExists(&env_, sys_.path().c_str(), name), 1);  // the configured name, written back
  EXPECT_STREQ(name, "sysdb");
  // empty_ holds no database file, so the answers from here on come from corvane.ini: virt has
  // NPSODB and passes with 1, self lacks it and gives -1, and other has no section at all and
  // gives -1.
  strcpy(name, "virt");
  EXPECT_EQ(ddlCheckDbExists(&env_, empty_.path().c_str(), name), 1);  // another server's files
  strcpy(name, "self");
  EXPECT_EQ(ddlCheckDbExists(&env_, empty_.path().c_str(), name), -1);  // its own files: looked for
  strcpy(name, "other");
  EXPECT_EQ(ddlCheckDbExists(&env_, empty_.path().c_str(), name), -1);
}

// The pattern is anchored at both ends, so the message has to be the child's whole output, and the
// exit code 30 equals the number in the text.
TEST_F(SysDb, NotRealModeEndsCreationAndUpgrade) {
  for (const char* purpose : {"creation", "catalog upgrade"})
    EXPECT_EXIT(
        {
          traceToStderr();
          ddlCheckForRealOrVirtual(&env_, "virt", purpose);
        },
        ::testing::ExitedWithCode(30), std::string("^Exit code 30: Database ") + purpose + " requires Real Mode\n$");
  // These three calls have to return, or the test process itself would end: sysdb is in real mode,
  // a database without a section counts as real, and "open" is not a purpose that requires real
  // mode.
  ddlCheckForRealOrVirtual(&env_, "sysdb", "creation");
  ddlCheckForRealOrVirtual(&env_, "unconfigured", "creation");
  ddlCheckForRealOrVirtual(&env_, "virt", "open");
}

TEST_F(SysDb, CollationTables) {
  dbdesc db{};
  for (int64_t code : {0, 1}) {
    // The filler makes an untouched table visible: a code that wrote nothing would fail at once at
    // index 0, where 0xEE would stand instead of 0.
    memset(db.abSortArray, 0xEE, 256);
    ddlDbFillSortArray(&env_, code, &db);
    for (int i = 0; i < 256; i++) ASSERT_EQ(db.abSortArray[i], i) << code;
  }
  // Code 2 maps ASCII to EBCDIC. The samples take letters from each of the separate EBCDIC letter
  // ranges, which have gaps between them: 'A' is 0xC1, 'J' 0xD1 and 'S' 0xE2, so a table built by
  // adding one offset to the alphabet would fail.
  ddlDbFillSortArray(&env_, 2, &db);
  const struct {
    uint8_t from, to;
  } ebcdic[] = {{' ', 0x40}, {'0', 0xF0}, {'9', 0xF9}, {'A', 0xC1}, {'J', 0xD1}, {'S', 0xE2}, {'a', 0x81},
                {'j', 0x91}, {'s', 0xA2}, {'z', 0xA9}, {'.', 0x4B}, {'\n', 0x25}, {0xFF, 0xFF}, {0x80, 0x68}};
  for (const auto& e : ebcdic) EXPECT_EQ(db.abSortArray[e.from], e.to) << int(e.from);
  // A set drops duplicates, so 256 values left from 256 entries mean that no two characters share
  // a place in the order.
  EXPECT_EQ(std::set<uint8_t>(db.abSortArray, db.abSortArray + 256).size(), 256u);  // a permutation
  // Code 3 copies the process-wide x_sortarray. The reversed table, where 0 becomes 255 and 255
  // becomes 0, can be mistaken neither for the identity nor for the EBCDIC table loaded just
  // before.
  for (int i = 0; i < 256; i++) x_sortarray[i] = static_cast<uint8_t>(255 - i);
  ddlDbFillSortArray(&env_, 3, &db);
  EXPECT_EQ(memcmp(db.abSortArray, x_sortarray, 256), 0);
  ddlDbFillSortArray(&env_, 7, &db);  // unknown: unchanged
  // Entry 0 is still 255 from the reversed table of code 3, so code 7 has written nothing here.
  EXPECT_EQ(db.abSortArray[0], 255);
  // x_sortarray is shared by the process, so the reversed order is wiped for the tests that
  // follow.
  memset(x_sortarray, 0, sizeof x_sortarray);
}

TEST_F(SysDb, AlterDivisionMarksTheSession) {
  // Set to 0 first, so that the value checked at the end has to come from this test's own calls.
  user_.lAlterDivision = 0;
  CHUNK chunks = nullptr;
  parsecb pcb{};
  EXPECT_EQ(ParseSQL(&env_, "alter session alter division", &chunks, &pcb), 2243);  // the statement kind dispatched
  // The parse leaves two object pools in the control block and a chain of chunks behind. The
  // caller owns them and releases them here, before the handler is called directly.
  mobFree(&env_, pcb.Mob, false);
  mobFree(&env_, pcb.Headings, false);
  memDestroyChunkSource(&env_, chunks);
  ddlAlterDivision(&env_);
  EXPECT_EQ(user_.lAlterDivision, 1575016);
}

// What the engine answers for relation 131's attribute count.
TEST_F(SysDb, CatalogPresence) {
  // Nine attributes mean that the catalog is present, which is answered with 0. The queued -10301
  // stands for a relation that does not exist and gives 1, the answer that lets a start-up create
  // the catalog.
  fakeSetRelInfo(CATALOG_RELATION, 274, 9);
  EXPECT_EQ(ddlCheckForCatalog(&env_), 0);
  fakeQueue("rel_info", -10301);  // no such relation
  EXPECT_EQ(ddlCheckForCatalog(&env_), 1);
  // A lock or engine failure is no missing catalog: it travels on.
  for (int64_t code : {-10642, -10105}) {
    // Each code is queued for a single call. Were one of them read as "no catalog", a creation
    // would start over a catalog that exists, so the error has to be raised instead.
    fakeQueue("rel_info", code);
    Raised r = run([&] { ddlCheckForCatalog(&env_); });
    EXPECT_TRUE(r.raised) << code;
  }
  // A relation that exists with eight attributes instead of nine is neither present nor absent.
  // The process ends with 255 rather than work on it.
  fakeSetRelInfo(CATALOG_RELATION, 274, 8);
  EXPECT_EXIT(
      {
        traceToStderr();
        ddlCheckForCatalog(&env_);
      },
      ::testing::ExitedWithCode(255), "^The system catalog may be corrupted\n$");
}

// The text entered into the version's domain is what the reader gets back.
TEST_F(SysDb, CatalogVersionRoundTrip) {
  std::string entered;
  RPAIR pair{};
  ARG pairKind = 0;
  // The first dom_ent1 call answers 77 as the entity of the entered value. The same number has to
  // turn up as the second half of the pair assigned later.
  fakeQueue("dom_ent1", 77);  // the value's entity
  fakeSetRelInfo(VERSION_AID, 306, 501);  // its column
  fakeSetRelInfo(VERSION_AID, 308, 502);  // its domain
  // The lookups form a chain: the version attribute has column 501 and domain 502, and that domain
  // has value column 503. Entering the text therefore goes to 503, and reading it back uses 503
  // together with 501.
  fakeSetRelInfo(502, 258, 503);          // the domain's value column
  // The arguments hold addresses of structures that belong to the caller, so their contents are
  // copied while the call is running; afterwards they may be gone.
  fakeOnCall([&](const std::string& name) {
    if (name == "rel_assign") {
      const RPAIRS* p = reinterpret_cast<const RPAIRS*>(fakeCalls().back().args[2]);
      pair = p->pairs[0];
      pairKind = p->what;
    }
    if (name != "dom_ent1") return;
    const VAL* v = reinterpret_cast<const VAL*>(fakeCalls().back().args[2]);
    entered.assign(reinterpret_cast<const char*>(v->val), v->len);
    // Whatever is entered becomes the value that the next read returns. This closes the round trip
    // without a real engine.
    fakeSetValue(entered);
  });
  user_.pvTempPool = TempPoolInitialize(&env_);
  // The attribute starts out as "23". The update enters "28", and since the hook stored that text,
  // the second check reads 28 through the same path that gave 23 before.
  fakeSetValue("23");
  EXPECT_EQ(ddlCheckCatVersion(&env_), 23);
  EXPECT_EQ(catUpdateCatalogVer(&env_), 0);
  EXPECT_EQ(entered, "28");
  EXPECT_EQ(ddlCheckCatVersion(&env_), 28);
  // Guards the loop below: without a rel_assign call its argument checks would not run at all, and
  // the test would pass without having looked at the assignment.
  bool assigned = false;
  for (const FakeCall& c : fakeCalls()) {
    if (c.name == "dom_ent1") {
      EXPECT_EQ(c.args[0], 503u);
      EXPECT_EQ(c.args[1], 194u);
    } else if (c.name == "dom_retrieve") {
      EXPECT_EQ(c.args[0], 503u);
      EXPECT_EQ(c.args[1], 501u);
      EXPECT_EQ(c.args[4], 32u);  // the buffer
      EXPECT_EQ(c.args[5], 31u);  // one field
    } else if (c.name == "rel_assign") {
      EXPECT_EQ(c.args[3], 466u);
      assigned = true;
    }
  }
  EXPECT_TRUE(assigned);
  EXPECT_EQ(pair.fst, 1025u);
  // 77 is the entity answered for dom_ent1, so the assigned pair refers to the very value that was
  // just entered.
  EXPECT_EQ(pair.snd, 77u);
  EXPECT_EQ(pairKind, 273u);
  // The hook holds references to local variables, so it is removed before they go out of scope.
  fakeOnCall(nullptr);
  TempPoolDestroy(&env_);
}

TEST_F(SysDb, RebuildingCatalogPlans) {
  ddNeighbours().statements.clear();
  std::vector<std::pair<int64_t, bool>> compiled;  // (id, boot domains in force)
  // Stays true as long as every compilation sees bit 0x1 in the flags; a single one without it
  // turns the result false for good.
  bool buildMode = true;
  catFakeOnCompile([&](envblock* env, int64_t id) {
    compiled.push_back({id, env->defaultDomains == defaultBootDomains});
    buildMode = buildMode && (env->lFlagsMask & 0x1);
  });
  const int64_t before = catFakeCounts().compiles;
  catRebuildAllQeps(&env_);
  // The hook refers to local variables, so it is taken off as soon as the rebuild is over.
  catFakeOnCompile(nullptr);
  ASSERT_EQ(ddNeighbours().statements.size(), 2u);
  // The blobs have to go first, because the subquery finds their ids in catalogqeps. In the other
  // order that table would already be empty and the blobs would stay behind with nothing pointing
  // at them.
  EXPECT_EQ(ddNeighbours().statements[0].text,
            "DELETE FROM system.blobs WHERE BlobId IN (SELECT CatQepId FROM system.catalogqeps)");
  EXPECT_EQ(ddNeighbours().statements[1].text, "DELETE FROM system.catalogqeps");
  EXPECT_EQ(ddNeighbours().statements[0].sysman, 1);
  EXPECT_GT(catFakeCounts().compiles, before + 4);  // the four bootstrap plans and the others
  ASSERT_GE(compiled.size(), 5u);
  // Plans 1 to 4 are compiled with the boot domains in force and the later ones without them. The
  // comparison works in both directions, so a boot plan compiled too late fails just like an
  // ordinary plan compiled too early.
  for (const auto& [id, boot] : compiled) EXPECT_EQ(boot, id <= 4) << id;
  EXPECT_TRUE(buildMode);
  // Build mode and the boot domains last just for the rebuild: afterwards the flag is clear and
  // the ordinary domains are in force again.
  EXPECT_EQ(env_.lFlagsMask & 0x1, 0);
  EXPECT_EQ(env_.defaultDomains, defaultSoupDomains);
}

// The real creation over the catalog doubles: the record, the seed copied
// into a new folder, the seed's catalog brought up to date.
TEST_F(SysDb, CreatingADatabaseWithoutTheParser) {
  // Clears the recorded calls and also the onCall callback, which could otherwise be left over
  // from another test.
  sysDbNeighbours() = SysDbNeighbours{};
  catalogReset();
  std::ofstream(support_.file("qdb.N00"), std::ios::binary) << "seed image";
  const std::string folder = empty_.file("new");
  // The creation opens the new folder by its name with a '/' at the end, so slot 3 has to carry
  // the same spelling. This is why 3 is the number expected among the closes.
  strcpy(x_dbdesc[3].acLocationName, (folder + "/").c_str());
  // With nine attributes the copied seed counts as having a catalog already, so the creation
  // updates it, giving "updated" and not "created".
  fakeSetRelInfo(CATALOG_RELATION, 274, 9);
  // The two progress messages checked at the end are compared as the complete trace, so the level
  // is set before the creation starts.
  level(XTRC_INFO);
  ddlCrtDbWoPrs(&env_, folder.c_str(), "sysdb");
  EXPECT_EQ(catalogCalls(), (std::vector<std::string>{"updated"}));
  EXPECT_EQ(ddNeighbours().opens, (std::vector<std::string>{folder + "/"}));
  EXPECT_EQ(ddNeighbours().closes, (std::vector<int64_t>{3}));
  // The seed is called qdb.N00 in the support folder and takes the database's name in the new one.
  // The folder did not exist before, so the content read here can come from nowhere but the copy.
  std::ifstream copied(folder + "/sysdb.N00", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "seed image");
  EXPECT_STREQ(x_dbdesc[3].acSystemAuthId, "SYSTEM");
  EXPECT_STREQ(x_dbdesc[3].acForwardLogName, "sysdb");
  EXPECT_EQ(traced,
            "Creating Corvane database \"sysdb\" in \"" + folder + "\" ...\n"
            "Completed creation of Corvane database \"sysdb\" in \"" + folder + "\"\n");
  // The slot belongs to the process and not to the fixture, so it is emptied for the next test.
  x_dbdesc[3] = dbdesc{};
}

// Tables 300 (SALES.T: ID, CODE) and 301 (SYSTEM.JOININDEXES); constraints
// 900 NN on CODE, 901 PK, 902 FK referring to 901, 903 CK, 904 NN of the
// join-index table.
class Convert : public SysDb {
 protected:
  // The constraints deleted, in order, as (type, id); deleteFails makes the
  // delete add "0A000" on SALES.T and raise -1.
  static std::vector<std::pair<std::string, int64_t>>& deleted() {
    // Kept in a static inside a function, because the query doubles below capture nothing and can
    // reach no fixture member. It outlives a test, which is why SetUp clears it.
    static std::vector<std::pair<std::string, int64_t>> d;
    return d;
  }
  static bool& deleteFails() {
    static bool f = false;
    return f;
  }
  void SetUp() override {
    SysDb::SetUp();
    sysDbNeighbours() = SysDbNeighbours{};
    deleted().clear();
    deleteFails() = false;
    user_.pvTempPool = TempPoolInitialize(&env_);
    constexpr WdbDataType kType3 = characterT | 3, kName129 = characterT | 129;
    // Lists all constraints except those on JOININDEXES or JOINDEPS in the boot schema. Table 301
    // is such a table, so 904 is left out here and the conversion does not get to see it.
    catFakeDefine(12020, {{}, {integerT, integerT, integerT, kType3}, false, [](envblock*, const CatFakeRow&) {
                            CatFakeResult res;
                            for (const CatFakeRow& c : catFakeTable("constraints")) {
                              bool joins = false;
                              for (const CatFakeRow& t : catFakeTable("tables"))
                                if (same(at("tables", t, "TableId"), at("constraints", c, "TableId")))
                                  joins = at("tables", t, "SchemaId").i == DD_BOOT_SCHEMA_ID &&
                                          (rtrim(at("tables", t, "Name").s) == "JOININDEXES" ||
                                           rtrim(at("tables", t, "Name").s) == "JOINDEPS");
                              if (!joins)
                                res.rows.push_back({at("constraints", c, "ConstraintId"), at("constraints", c, "EnforceId"),
                                                    at("constraints", c, "TableId"), at("constraints", c, "Type")});
                            }
                            return res;
                          }});
    // Takes a table id and a constraint id and answers the stored number of each column in the
    // constraint. For 300 and 900 the constraint row holds ColNo 2, which leads to the column
    // CODE.
    catFakeDefine(12030, {{integerT, integerT}, {integerT}, false, [](envblock*, const CatFakeRow& in) {
                            CatFakeResult res;
                            for (const CatFakeRow& k : catFakeTable("constraintcols"))
                              for (const CatFakeRow& c : catFakeTable("columns"))
                                if (same(at("constraintcols", k, "ConstraintId"), in[1]) &&
                                    same(at("columns", c, "TableId"), in[0]) &&
                                    same(at("columns", c, "ColNo"), at("constraintcols", k, "ColNo")))
                                  res.rows.push_back({at("columns", c, "Storeno")});
                            return res;
                          }});
    catFakeDefine(12031, {{integerT, integerT}, {}, true, updateRows("constraints", {"EnforceId"}, {"ConstraintId"})});
    // The constraint removal is the table DDL's; its deletes run over the rows.
    catFakeDefine(1405, {{integerT}, {}, true, [](envblock* env, const CatFakeRow& in) {
                           // The condition is added before the raise, so the diagnostics already
                           // name SALES.T when the error reaches the conversion.
                           if (deleteFails()) {
                             diagAddCond(env, "0A000", 10, 0, "T", "SALES", 0, nullptr);
                             excJump(env->exceptions, excError(env, -1, "cannot delete"));
                           }
                           // The type is read from the constraint's own row, so the entry is
                           // recorded before deleteRows removes that row. A second delete of the
                           // same id finds no row and records nothing.
                           for (const CatFakeRow& c : catFakeTable("constraints"))
                             if (same(at("constraints", c, "ConstraintId"), in[0]))
                               deleted().push_back({rtrim(at("constraints", c, "Type").s), in[0].i});
                           return deleteRows("constraints", {"ConstraintId"})(env, in);
                         }});
    // Answers the foreign keys that refer to the given constraint. Asked for 901, it goes through
    // the row in foreignkeys and returns 902, which is how the removal of a primary key learns
    // what has to go before it.
    catFakeDefine(1440, {{integerT, integerT}, {kType3, kName129, kName129, integerT}, false,
                         [](envblock*, const CatFakeRow& in) {
                           CatFakeResult res;
                           for (const CatFakeRow& f : catFakeTable("foreignkeys"))
                             for (const CatFakeRow& c : catFakeTable("constraints"))
                               if (same(at("foreignkeys", f, "refConstraintId"), in[0]) &&
                                   same(at("foreignkeys", f, "constraintId"), at("constraints", c, "ConstraintId")))
                                 res.rows.push_back({at("constraints", c, "Type"), catFakeBytes("SALES"),
                                                     at("constraints", c, "Name"), at("constraints", c, "ConstraintId")});
                           return res;
                         }});
    addTable("T", 300, 10, "T");
    addTable("JOININDEXES", 301, DD_BOOT_SCHEMA_ID, "S");
    addColumn(300, 1, "ID");
    addColumn(300, 2, "CODE");
    const struct {
      int64_t id, table;
      const char* type;
    } cons[] = {{900, 300, "NN "}, {901, 300, "PK "}, {902, 300, "FK "}, {903, 300, "CK "}, {904, 301, "NN "}};
    // Every constraint starts with enforce id 5, so any other number afterwards was written by the
    // conversion. The types are padded to three characters, hence the rtrim where they are
    // compared.
    for (const auto& c : cons)
      catFakeTable("constraints")
          .push_back(row("constraints", {{"ConstraintId", catFakeInt(c.id)}, {"TableId", catFakeInt(c.table)},
                                         {"Type", catFakeBytes(c.type)}, {"EnforceId", catFakeInt(5)},
                                         {"Name", catFakeBytes(("C" + std::to_string(c.id)).c_str())}}));
    // Just the NN constraint gets a column row, since it is the one the conversion turns into an
    // engine key.
    catFakeTable("constraintcols")
        .push_back(row("constraintcols", {{"ConstraintId", catFakeInt(900)}, {"TableId", catFakeInt(300)},
                                          {"ColNo", catFakeInt(2)}}));
    catFakeTable("foreignkeys")
        .push_back(row("foreignkeys", {{"constraintId", catFakeInt(902)}, {"refConstraintId", catFakeInt(901)}}));
  }
  void TearDown() override {
    // The pool is made after the base fixture is ready and given back before the base is torn
    // down, while env_ is still in use.
    TempPoolDestroy(&env_);
    SysDb::TearDown();
  }
};

TEST_F(Convert, ConstraintsOfAnOlderCatalog) {
  RPAIR keyPair{};
  std::vector<uint64_t> keyArgs;
  // The pair list belongs to the caller, so its first pair and its kind are copied during the
  // call. The kind is appended behind the six call arguments, which gives the seven entries
  // checked below.
  fakeOnCall([&](const std::string& name) {
    if (name != "rel_create_key") return;
    const FakeCall& c = fakeCalls().back();
    const RPAIRS* p = reinterpret_cast<const RPAIRS*>(c.args[0]);
    keyPair = p->pairs[0];
    keyArgs.assign(c.args.begin(), c.args.end());
    keyArgs.push_back(p->what);
  });
  // 4711 is the engine's answer for the new key. It has to come back twice: as the first argument
  // of rel_set_key and as the enforce id stored for constraint 900.
  fakeQueue("rel_create_key", 4711);
  // The counter runs on through the whole process, so the test compares the difference and not the
  // total.
  const int64_t warnings = xshWarnings;
  ddlConvConstraints(&env_);
  fakeOnCall(nullptr);
  // NN: a key over its column's attribute, set, stored as its enforce id.
  EXPECT_EQ(keyPair.fst, 1002u);
  EXPECT_EQ(keyPair.snd, 1002u);
  ASSERT_EQ(keyArgs.size(), 7u);
  // Entry 0 is the address of the pair list, which differs from run to run, so the comparison
  // begins at entry 1. The last value, 272, is the appended kind.
  EXPECT_EQ(std::vector<uint64_t>(keyArgs.begin() + 1, keyArgs.end()),
            (std::vector<uint64_t>{80, 85, 86, 0, 0, 272}));
  bool set = false;
  for (const FakeCall& c : fakeCalls())
    if (c.name == "rel_set_key") set = c.args == std::vector<uint64_t>{4711, 92, 98};
  EXPECT_TRUE(set);
  for (const CatFakeRow& c : catFakeTable("constraints")) {
    const int64_t id = at("constraints", c, "ConstraintId").i;
    EXPECT_EQ(at("constraints", c, "EnforceId").i, id == 900 ? 4711 : 5) << id;
  }
  // PK: the foreign key on it first; FK kept; CK deleted; 904 never read.
  EXPECT_EQ(deleted(), (std::vector<std::pair<std::string, int64_t>>{{"FK", 902}, {"PK", 901}, {"CK", 903}}));
  EXPECT_TRUE(catFakeTable("foreignkeys").empty());
  std::set<int64_t> left;
  for (const CatFakeRow& c : catFakeTable("constraints")) left.insert(at("constraints", c, "ConstraintId").i);
  EXPECT_EQ(left, (std::set<int64_t>{900, 904}));
  // One warning each for 901, 902 and 903. The foreign key 902 is reported in its own right,
  // although its row went together with the primary key it refers to.
  EXPECT_EQ(xshWarnings - warnings, 3);
  for (const char* line : {"Conversion of constraint with id - 901 and type - PK is not supported.\n",
                           "Conversion of constraint with id - 902 and type - FK is not supported.\n",
                           "Conversion of constraint with id - 903 and type - CK is not supported.\n"})
    EXPECT_NE(traced.find(line), std::string::npos) << line;
  // The join-index table's constraint was filtered out by the listing query, so its id does not
  // appear in any message.
  EXPECT_EQ(traced.find("904"), std::string::npos);
}

TEST_F(Convert, AFailureReportsTheFirstConditionAndEnds) {
  // The delete of the first unsupported constraint adds the condition and raises -1. The expected
  // output shows state 0A000 and SALES.T, so the report is built from the recorded condition and
  // not from the raised code.
  deleteFails() = true;
  diagStart(&env_, 1);
  EXPECT_EXIT(
      {
        traceToStderr();
        ddlConvertDb(&env_, 24);
      },
      ::testing::ExitedWithCode(255),
      "Converting Corvane 6/7 Catalog\n.*Conversion Failure...\nError state: 0A000.  Error text unavailable "
      "\\(bootstrapping\\).\n"
      "  Table: SALES.T\n$");
}

TEST(DataFileNames, AsTheEngineNamesThem) {
  char path[FM_PATHLEN], base[FM_PATHLEN];
  // The name is given without an extension, and the engine's own parser adds one. It has to agree
  // with utlDataFileExt(0), or the server would look for a file that the engine does not open.
  ASSERT_EQ(fm_parse_dbname(path, base, "/srv/sysdb"), 0);
  EXPECT_EQ(std::string(path), std::string("/srv/sysdb") + utlDataFileExt(0));
  // The file number appears as two lower-case hexadecimal digits: 0x1a gives "1a", not the decimal
  // 26.
  EXPECT_STREQ(utlDataFileExt(0x1a), ".N1a");
}

// Views of the catalog: (schema, name, id) in creation order, each with its
// stored lines; 5850 answers lineCount when it is set.
struct StoredViewRow {
  std::string schema, name;
  int64_t id;
  std::vector<std::string> lines;
  // A value of 0 or more replaces the number of lines, so a view can claim 1 << 22 lines without
  // any of them being stored; -1 means that the lines are counted.
  int64_t lineCount = -1;
};
std::vector<StoredViewRow>& storedViews() {
  static std::vector<StoredViewRow> v;
  return v;
}
const StoredViewRow* viewOf(int64_t id) {
  // The result points into the vector, so it holds until storedViews() is changed. An unknown id
  // gives nullptr, which the query doubles answer with a count of 0 or with no lines.
  for (const StoredViewRow& v : storedViews())
    if (v.id == id) return &v;
  return nullptr;
}
// The view DDL stores each rebuilt tree with query 5810, recorded here as
// "build <view>" among the neighbours' calls; a set storeError makes the
// store raise -1 with it.
std::string& storeError() {
  static std::string e;
  return e;
}
// The views whose trees were stored since the calls were cleared, each with
// its blob in the catalog.
std::vector<int64_t> builtViews() {
  std::vector<int64_t> out;
  // The number starts behind the six characters of "build ", so "build 7" gives 7. Entries of
  // another kind, such as "parse", are passed over.
  for (const std::string& c : sysDbNeighbours().calls)
    if (c.rfind("build ", 0) == 0) out.push_back(std::stoll(c.substr(6)));
  return out;
}

// A catalog with SALES.T and its constraints, stored views, an errmap.sql in
// the support folder, the system database in slot 2 (its folder as location)
// and a version attribute that reads back what was written.
class Startup : public Convert {
 protected:
  void SetUp() override {
    Convert::SetUp();
    catalog();
    storedViews().clear();
    constexpr WdbDataType kName = varcharT | 128, kLine = varcharT | 80;
    // The rows come out in the order of storedViews(), so the order in which a test lists its
    // views is the creation order that the rebuild sees.
    catFakeDefine(5230, {{}, {kName, kName, integerT}, false, [](envblock*, const CatFakeRow&) {
                           CatFakeResult r;
                           for (const StoredViewRow& v : storedViews())
                             r.rows.push_back({catFakeBytes(v.schema), catFakeBytes(v.name), catFakeInt(v.id)});
                           return r;
                         }});
    catFakeDefine(5850, {{integerT}, {integerT}, false, [](envblock*, const CatFakeRow& in) {
                           const StoredViewRow* v = viewOf(in[0].i);
                           int64_t n = !v ? 0 : v->lineCount >= 0 ? v->lineCount : static_cast<int64_t>(v->lines.size());
                           return CatFakeResult{{{catFakeInt(n)}}};
                         }});
    catFakeDefine(5860, {{integerT}, {kLine}, false, [](envblock*, const CatFakeRow& in) {
                           CatFakeResult r;
                           if (const StoredViewRow* v = viewOf(in[0].i))
                             for (const std::string& l : v->lines) r.rows.push_back({catFakeBytes(l)});
                           return r;
                         }});
    catFakeDefine(5820, {{integerT}, {integerT, integerT}, false, [](envblock*, const CatFakeRow& in) {
                           return CatFakeResult{{{catFakeInt(in[0].i + 9000), catFakeInt(64)}}};
                         }});
    catFakeDefine(5800, {{integerT}, {}, true, [](envblock*, const CatFakeRow&) { return CatFakeResult{{}, 1}; }});
    storeError().clear();
    catFakeDefine(5810, {{integerT, integerT, integerT}, {}, true, [](envblock* env, const CatFakeRow& in) {
                           // The raise comes before the entry is recorded, so a view whose store
                           // failed does not appear in builtViews().
                           if (!storeError().empty()) excJump(env->exceptions, excError(env, -1, storeError().c_str()));
                           // The tree's blob is written first, whole.
                           bool blob = false;
                           for (const CatFakeRow& b : catFakeTable("blobs"))
                             blob = blob || (same(at("blobs", b, "BlobId"), in[1]) &&
                                             same(at("blobs", b, "BlobSize"), in[2]) && in[2].i > 0);
                           EXPECT_TRUE(blob) << in[0].i;
                           sysDbNeighbours().calls.push_back("build " + std::to_string(in[0].i));
                           return CatFakeResult{{}, 1};
                         }});
    touch(support_.file("errmap.sql"));
    std::ofstream(support_.file("qdb.N00"), std::ios::binary) << "seed image";
    strcpy(x_dbdesc[2].acLocationName, sys_.path().c_str());
    // The creation opens the folder by its name with a '/' (slot 3), once
    // the files are there.
    strcpy(x_dbdesc[3].acLocationName, (sys_.path() + "/").c_str());
    // Both are static because the replacement below is converted to a plain function pointer. It
    // can capture nothing, so it reaches the former open function through a static.
    static ddServices services;
    static int64_t (*neighbourOpen)(envblock*, const char*);
    services = ddUp();
    neighbourOpen = services.xopen0;
    services.xopen0 = [](envblock* env, const char* name) {
      // The trailing '/' marks the creation's own open, by which time the files are there. Setting
      // the result to 0 lets this open and the following ones succeed, so a test can begin with
      // -122 for "no files" and still reach the end of the start-up.
      if (name[0] && name[strlen(name) - 1] == '/') ddNeighbours().openResult = 0;
      return neighbourOpen(env, name);
    };
    ddSetServices(&services);
    catalogReset();
    // SysDb::SetUp made the system database known. Both the pointer and the record are cleared, so
    // that the first start-up of a test has to find everything out by itself.
    pszSystemDatabaseName = nullptr;
    stSystemDbInfo = LocalDbInfo{};
    x_startup.bCompileAll = 0;
    fakeSetRelInfo(CATALOG_RELATION, 274, 9);
    fakeSetRelInfo(VERSION_AID, 306, 501);
    fakeSetRelInfo(VERSION_AID, 308, 502);
    fakeSetRelInfo(502, 258, 503);
    // This hook takes the place of the catalog double's own one, so it passes every call on to it
    // first. After that an entered version text becomes the value that the next read returns.
    fakeOnCall([](const std::string& name) {
      catFakeEngineCall(name);
      if (name != "dom_ent1") return;
      const VAL* v = reinterpret_cast<const VAL*>(fakeCalls().back().args[2]);
      fakeSetValue(std::string(reinterpret_cast<const char*>(v->val), v->len));
    });
    ddNeighbours().statements.clear();
  }
  void TearDown() override {
    // Puts the catalog double's own hook back in place of the one from SetUp or from the test.
    fakeOnCall(catFakeEngineCall);
    catFakeOnRun(nullptr);
    x_startup.bCompileAll = 0;
    strcpy(x_startup.sconfig.acDbName, "sysdb");
    ddNeighbours().openResult = 0;
    // The slot owns its mutex. It is closed and freed before the slot is overwritten, because the
    // assignment would lose the only pointer used here to reach it.
    if (x_dbdesc[3].pMutex) {
      XSemMutexClose(&env_, x_dbdesc[3].pMutex);
      free(x_dbdesc[3].pMutex);
    }
    x_dbdesc[3] = dbdesc{};
    Convert::TearDown();
  }
  // One start-up from a fresh request state; its result.
  int64_t start() {
    sysDbNeighbours() = SysDbNeighbours{};
    catalogReset();
    // With the name still set the call would return at once as a later login does, so each start()
    // clears it to get the whole start-up.
    pszSystemDatabaseName = nullptr;
    catFakeTable("errors").clear();
    ddNeighbours().statements.clear();
    // The list of engine calls is not cleared between start-ups. Its length is kept instead, and
    // engineCallsSinceStart counts from there.
    callsBefore_ = fakeCalls().size();
    // An ordinary user without the system right or an open database, so that a test can tell
    // whether the start-up gave both back afterwards.
    env_.sysman = 0;
    env_.curdb = 0;
    strcpy(user_.achUserName, "alice");
    strcpy(user_.achCurrentSqlid, "SALES");
    return ddlDbGetSystemDbInfo(&env_, sys_.path().c_str(), nullptr, nullptr);
  }
  int64_t engineCallsSinceStart(const char* name) {
    int64_t n = 0;
    for (size_t i = callsBefore_; i < fakeCalls().size(); i++) n += fakeCalls()[i].name == name;
    return n;
  }
  std::vector<std::string> messageStates() {
    std::vector<std::string> out;
    for (const CatFakeRow& r : catFakeTable("errors")) out.push_back(rtrim(at("errors", r, "SqlState").s));
    return out;
  }
  bool ran(const std::string& statement) {
    for (const auto& s : ddNeighbours().statements)
      if (s.text == statement) return true;
    return false;
  }
  // What the upgrade of a catalog of version 24 or below runs, in order.
  static std::vector<std::string> newObjects() {
    std::vector<std::string> out;
    // Two groups of queries whose stored plans are dropped. In each group the blobs go before the
    // plan rows, since the subquery needs those rows to find the blob ids.
    for (const char* ids : {"1500, 1465, 5220, 1020, 1430, 1250", "5280, 1050, 1080, 1400, 2020, 5330, 3480, 4730"}) {
      out.push_back(std::string("DELETE FROM system.blobs WHERE BlobId IN (SELECT CatQepId FROM system.catalogqeps "
                                "WHERE QueryId IN (") + ids + "))");
      out.push_back(std::string("DELETE FROM system.catalogqeps WHERE QueryId IN (") + ids + ")");
    }
    // The outer loop runs over the names, so the CREATE TABLE texts come in the order written
    // here, whatever order CatTables has.
    for (const char* t : {"partitions", "partitioncols", "partitiontabs", "dimensions"})
      for (int64_t i = 0; i < CatTablesCount; i++)
        if (strcmp(CatTables[i].name, t) == 0) out.push_back(ddlCatalogTableText(i));
    out.push_back("ALTER TABLE system.authorizations ADD COLUMN DefaultPartn integer");
    return out;
  }
  // The statements of newObjects() that the start-up ran.
  static std::vector<std::string> newObjectStatements() {
    // Keeps the order and the repeats of what was run and leaves out unrelated statements.
    // Comparing the result with newObjects() therefore finds a statement that was left out, run
    // twice or run too early.
    const std::vector<std::string> all = newObjects();
    std::vector<std::string> out;
    for (const auto& s : ddNeighbours().statements)
      if (std::find(all.begin(), all.end(), s.text) != all.end()) out.push_back(s.text);
    return out;
  }
  size_t callsBefore_ = 0;
};

TEST_F(Startup, FirstLoginOnAnEmptyFolder) {
  ddNeighbours().openResult = -122;  // no database files yet
  const std::string folder = sys_.path();
  // The base fixture put a one-byte file here. It is removed, so that the seed image found later
  // can come from nothing but the creation.
  unlink(sys_.file("sysdb.N00").c_str());
  // With no row in system.databases the location falls back to the folder itself: it becomes the
  // forward path too, the log name is SYSTEM and forward logging is off.
  catFakeSetInternalRows({});
  env_.sysman = 0;
  env_.curdb = 0;
  strcpy(user_.achUserName, "alice");
  sysDbNeighbours() = SysDbNeighbours{};
  catalogReset();
  g_pJastrelInstallPlugIn = WEXITEST_PARAMS;  // the server's -install option
  // The copy has no catalog: the creation makes the first objects, in a
  // transaction of the schema SYSTEM.
  fakeQueue("rel_info", -10301);
  ddlFakeFirstObjects();
  // The dictionary knows the schema SYSTEM and no other name. The override is taken back right
  // after the call.
  fakeSetDictionary(nullptr, [](envblock*, const char* name) { return strcmp(name, "SYSTEM") == 0; });
  const int64_t rc = ddlDbGetSystemDbInfo(&env_, folder.c_str(), nullptr, nullptr);
  fakeSetDictionary(nullptr, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(catalogCalls(), (std::vector<std::string>{"created", "database row"}));
  std::ifstream copied(sys_.file("sysdb.N00"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "seed image");
  // The first open finds no files, the second, with its '/', belongs to the creation, and the
  // third opens the finished database for the request.
  EXPECT_EQ(ddNeighbours().opens, (std::vector<std::string>{folder, folder + "/", folder}));
  // Once the catalog is ready the plug-in file is stored, and only once.
  EXPECT_EQ(g_pJastrelInstallPlugIn, nullptr);
  ASSERT_EQ(catFakeTable("plugins").size(), 1u);
  EXPECT_EQ(at("plugins", catFakeTable("plugins")[0], "NAME").s, "PARAMS");
  // The pointers are compared, not the texts: the known name has to be the field in the shared
  // record.
  EXPECT_EQ(pszSystemDatabaseName, stSystemDbInfo.acDatabaseName);
  EXPECT_STREQ(stSystemDbInfo.acDatabaseName, "sysdb");
  EXPECT_EQ(std::string(stSystemDbInfo.acDatabasePath), folder + "/");
  EXPECT_EQ(std::string(stSystemDbInfo.acForwardPath), folder + "/");
  EXPECT_STREQ(stSystemDbInfo.acSystemAuthId, "SYSTEM");
  EXPECT_STREQ(stSystemDbInfo.acForwardLogName, "SYSTEM");
  EXPECT_EQ(stSystemDbInfo.iFwdLogOn, 0);
  EXPECT_EQ(stSystemDbInfo.iSortSequence, 0);
  ASSERT_FALSE(catFakeUserStatements().empty());
  EXPECT_EQ(catFakeUserStatements().back(), "SELECT * FROM system.databases WHERE Name = 'sysdb'");
  // No query was left open by any step of the start-up.
  EXPECT_EQ(catFakeCounts().openSlots, 0);
  // The request as before, the database closed for it; the login's identity
  // is set by its own steps later.
  EXPECT_EQ(env_.sysman, 0);
  EXPECT_EQ(env_.curdb, 0);
  // Slot 3 is closed when the creation is done, and slot 2 when the start-up has read the
  // location.
  EXPECT_EQ(ddNeighbours().closes, (std::vector<int64_t>{3, 2}));
  EXPECT_EQ(x_dbdesc[3].opennum, 0);
  EXPECT_STREQ(user_.achUserName, "DBA");
  EXPECT_STREQ(user_.achCurrentSqlid, "SYSTEM");
  // Later logins find it known.
  EXPECT_EQ(ddlDbGetSystemDbInfo(&env_, folder.c_str(), nullptr, nullptr), 0);
  // The second call adds no open to the three before, so it was answered from the stored location.
  EXPECT_EQ(ddNeighbours().opens.size(), 3u);
}

TEST_F(Startup, ALocationListedInTheCatalog) {
  strcpy(x_startup.sconfig.acDbName, "o'brien");  // the quote doubled in the literal
  // The version is the current one, so the start-up goes straight to the location without an
  // upgrade.
  fakeSetValue("28");
  // The row wins over the configured name. Its blanks are trimmed and the forward path gets a
  // closing '/', so "/fwd/logs  " becomes "/fwd/logs/". A listed forward path also turns forward
  // logging on, unlike the case without a row.
  catFakeSetInternalRows({{"SysDb   ", "x", "/fwd/logs  "}});
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(catFakeUserStatements().back(), "SELECT * FROM system.databases WHERE Name = 'o''brien'");
  EXPECT_STREQ(stSystemDbInfo.acDatabaseName, "SysDb");
  EXPECT_STREQ(stSystemDbInfo.acForwardLogName, "SysDb");
  EXPECT_STREQ(stSystemDbInfo.acForwardPath, "/fwd/logs/");
  EXPECT_EQ(std::string(stSystemDbInfo.acDatabasePath), sys_.path() + "/");
  EXPECT_EQ(stSystemDbInfo.iFwdLogOn, 1);
  EXPECT_TRUE(catalogCalls().empty());
}

TEST_F(Startup, CreationRefusals) {
  // The result -122 means that there are no files yet, which sends both start-ups below into the
  // creation.
  ddNeighbours().openResult = -122;
  ASSERT_EQ(unlink(support_.file("errmap.sql").c_str()), 0);
  EXPECT_EXIT(
      {
        traceToStderr();
        start();
      },
      ::testing::ExitedWithCode(12), "^Exit code 12: Database creation failed - cannot open error message file\n$");
  // The message file is back, so the second refusal can come from the run mode of virt alone.
  touch(support_.file("errmap.sql"));
  strcpy(x_startup.sconfig.acDbName, "virt");
  EXPECT_EXIT(
      {
        traceToStderr();
        start();
      },
      ::testing::ExitedWithCode(30), "^Exit code 30: Database creation requires Real Mode\n$");
}

// What each catalog version's start-up does: new system objects, plans
// rebuilt, message rows, conversion, version written, views rebuilt.
TEST_F(Startup, UpgradingOlderCatalogs) {
  storedViews().push_back({"SALES", "V", 7, {"CREATE VIEW SALES.V AS SELECT ID FROM SALES.T"}});
  // Each older version adds to the work of the newer ones. Version 28 does nothing by itself, but
  // the switch still renews plans, version and views; 27 and 26 do the same; 25 adds two message
  // rows and the conversion; 24 and 23 add the new tables and a third row.
  const struct {
    int64_t version;
    int64_t compileAll;
    bool objects;   // the partition tables and DefaultPartn
    bool upgraded;  // plans, version and views
    std::vector<std::string> rows;
    bool converted;
  } cases[] = {
      {28, 0, false, false, {}, false},
      {28, 1, false, true, {}, false},
      {27, 0, false, true, {}, false},
      {26, 0, false, true, {}, false},
      {25, 0, false, true, {"J0115", "80750"}, true},
      {24, 0, true, true, {"90250", "J0115", "80750"}, true},
      {23, 0, true, true, {"90250", "J0115", "80750"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " switch " << c.compileAll);
    x_startup.bCompileAll = c.compileAll;
    fakeSetValue(std::to_string(c.version));
    // These counters run through all the rows, so the values before each start-up are kept and
    // compared with those after it.
    const int64_t conversions = runsOf(12020), viewLists = runsOf(5230), boots = catFakeCompilesOf(4);
    ddNeighbours().statements.clear();
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(newObjectStatements(), c.objects ? newObjects() : std::vector<std::string>{});
    EXPECT_EQ(ran("DELETE FROM system.catalogqeps"), c.upgraded);
    EXPECT_EQ(messageStates(), c.rows);
    EXPECT_EQ(runsOf(12020) > conversions, c.converted);
    // The version is written once in an upgrade and not at all otherwise, even though two of the
    // upgraded cases differ in what else they do.
    EXPECT_EQ(engineCallsSinceStart("rel_assign"), c.upgraded ? 1 : 0);
    EXPECT_EQ(runsOf(5230) > viewLists, c.upgraded);
    EXPECT_EQ(builtViews(), c.upgraded ? std::vector<int64_t>{7} : std::vector<int64_t>{});
    EXPECT_GT(catFakeCompilesOf(4), boots);  // the bootstrap plans at every start
    // Every row ends at the current version, the one that started there included, so the next
    // start-up would have nothing to upgrade.
    EXPECT_EQ(ddlCheckCatVersion(&env_), 28);
    EXPECT_TRUE(catalogCalls().empty());
  }
}

// The version is the upgrade's commit point: objects, plans, the first
// message row, the conversion and the other rows come before it, the views
// after it.
TEST_F(Startup, UpgradeOrder) {
  storedViews().push_back({"SALES", "V", 7, {"CREATE VIEW SALES.V AS SELECT ID FROM SALES.T"}});
  fakeSetValue("24");
  std::vector<std::string> order;
  auto note = [&](const std::string& what) {
    // Repeats in a row shrink to one entry. A query that runs once for each of several rows still
    // shows up as a single step, but it appears again when another step came between.
    if (order.empty() || order.back() != what) order.push_back(what);
  };
  catFakeOnRun([&](envblock*, int64_t id) {
    if (id == 2600 || id == 12020 || id == 5230) note(std::to_string(id));
  });
  catFakeOnCompile([&](envblock*, int64_t id) {
    // The bootstrap plans 1 to 4 are compiled at every start and would blur the picture, so the
    // step is noted at the first later plan, and once at most.
    if (id > 4 && std::find(order.begin(), order.end(), "plans") == order.end()) note("plans");
  });
  fakeOnCall([&](const std::string& name) {
    // This hook replaces the one from SetUp, so it has to repeat both of its duties: passing the
    // call to the catalog double and making the entered version readable.
    catFakeEngineCall(name);
    if (name == "dom_ent1") {
      const VAL* v = reinterpret_cast<const VAL*>(fakeCalls().back().args[2]);
      fakeSetValue(std::string(reinterpret_cast<const char*>(v->val), v->len));
    }
    if (name == "rel_assign") note("version");
    if (name == "internal_xcommit") note("commit");
  });
  sysDbNeighbours() = SysDbNeighbours{};
  ASSERT_EQ(start(), 0);
  catFakeOnCompile(nullptr);
  EXPECT_EQ(order, (std::vector<std::string>{"plans", "2600", "12020", "2600", "version", "5230"}));
  std::vector<std::string> commits;  // the version's commit, then the views'
  for (size_t i = callsBefore_; i < fakeCalls().size(); i++)
    if (fakeCalls()[i].name == "rel_assign" || fakeCalls()[i].name == "internal_xcommit")
      commits.push_back(fakeCalls()[i].name);
  EXPECT_EQ(commits, (std::vector<std::string>{"rel_assign", "internal_xcommit", "internal_xcommit"}));
  // One stored view gives one parse and one stored tree, and the parse comes first.
  EXPECT_EQ(sysDbNeighbours().calls, (std::vector<std::string>{"parse", "build 7"}));
  EXPECT_EQ(newObjectStatements(), newObjects());
}

// A start-up stopped before the version is written leaves the old version
// and the database unknown: the next one upgrades again, and nothing that it
// had committed is lost.
TEST_F(Startup, AnInterruptedUpgradeRunsAgain) {
  fakeSetValue("24");
  // Two ways to stop: a lock time-out raised while the new tables are created, and an error code
  // returned by the commit of the version. The first leaves by an exception and the second by a
  // return value, and both have to leave the same state behind.
  const struct {
    const char* where;
    bool raises;
  } stops[] = {{"objects", true}, {"commit", false}};
  for (const auto& s : stops) {
    SCOPED_TRACE(s.where);
    fakeSetValue("24");
    Raised r;
    int64_t rc = 0;
    if (s.raises) {
      sysDbNeighbours() = SysDbNeighbours{};
      r = run([&] {
        strcpy(user_.achUserName, "alice");
        env_.sysman = 0;
        ddNeighbours().dispatch = [](envblock* env, const char* sql) -> int64_t {
          // Statements before the first CREATE TABLE succeed, so the upgrade is stopped after it
          // has already dropped the old plans.
          if (strncmp(sql, "CREATE TABLE", 12) == 0) excJump(env->exceptions, excError(env, -10642, "lock time-out"));
          return 0;
        };
        rc = ddlDbGetSystemDbInfo(&env_, sys_.path().c_str(), nullptr, nullptr);
      });
      EXPECT_TRUE(r.raised);
      EXPECT_EQ(r.code, -10642);
    } else {
      fakeQueue("internal_xcommit", -40);  // the version's commit fails
      rc = start();
      EXPECT_EQ(rc, -40);
      EXPECT_TRUE(builtViews().empty());  // no views over an uncommitted upgrade
      fakeSetValue("24");  // the engine has no transactions: the failed commit's undo by hand
    }
    // The name stays unset after a stop. This is what makes the next login run the start-up again
    // instead of taking the database for known.
    EXPECT_EQ(pszSystemDatabaseName, nullptr);
    EXPECT_EQ(env_.sysman, 0);
    EXPECT_EQ(ddlCheckCatVersion(&env_), 24);
    EXPECT_EQ(catFakeCounts().openSlots, 0);
    // The cause of the stop is removed and the catalog double restarted, so the second start-up
    // differs from the first in nothing but what the first one left behind.
    sysDbNeighbours().onCall = nullptr;
    ddNeighbours().dispatch = nullptr;
    catFakeRestart(&env_);
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(ddlCheckCatVersion(&env_), 28);
    EXPECT_EQ(messageStates(), (std::vector<std::string>{"90250", "J0115", "80750"}));
  }
}

TEST_F(Startup, FatalCatalogs) {
  // The upgrade of version 24 cannot add DefaultPartn.
  fakeSetValue("24");
  // Just the ALTER TABLE fails, so the new tables are accepted and the upgrade breaks off at the
  // added column.
  ddNeighbours().dispatch = [](envblock*, const char* sql) -> int64_t {
    return strncmp(sql, "ALTER TABLE", 11) == 0 ? -1 : 0;
  };
  EXPECT_EXIT(
      {
        traceToStderr();
        start();
      },
      ::testing::ExitedWithCode(255), "\nCannot create new system tables\n$");
  ddNeighbours().dispatch = nullptr;
  // The versions on either side of the accepted range: 23 is still upgraded and 28 is current, so
  // 22 is too old and 29 too new. Both end the process instead of being converted.
  for (const char* version : {"29", "22"}) {
    fakeSetValue(version);
    EXPECT_EXIT(
        {
          traceToStderr();
          start();
        },
        ::testing::ExitedWithCode(255),
        std::string("^The database catalog version '") + version +
            "' is not compatible with system catalog version '28'\n$");
  }
  // Version 27 needs an upgrade, and virt does not run in real mode. The message names the catalog
  // upgrade, where the same database without files is refused for the creation.
  fakeSetValue("27");
  strcpy(x_startup.sconfig.acDbName, "virt");
  EXPECT_EXIT(
      {
        traceToStderr();
        start();
      },
      ::testing::ExitedWithCode(30), "^Exit code 30: Database catalog upgrade requires Real Mode\n$");
  // The database is in real mode again, so the attribute count of 8 is the one reason left for the
  // process to end.
  strcpy(x_startup.sconfig.acDbName, "sysdb");
  fakeSetRelInfo(CATALOG_RELATION, 274, 8);
  EXPECT_EXIT(
      {
        traceToStderr();
        start();
      },
      ::testing::ExitedWithCode(255), "^The system catalog may be corrupted\n$");
}

// A catalog without its version tuple was left by a creation that did not
// reach its commit: refused, never served.
TEST_F(Startup, AnUnfinishedCreationIsRefused) {
  fakeSetValue("");
  EXPECT_EXIT(
      {
        traceToStderr();
        start();
      },
      ::testing::ExitedWithCode(255), "^Database creation did not finish: remove the database files\n$");
}

// A catalog that could not be asked for is no missing one: nothing created.
TEST_F(Startup, ATransientEngineErrorCreatesNothing) {
  fakeQueue("rel_info", -10105);
  Raised r = run([&] { start(); });
  EXPECT_TRUE(r.raised);
  EXPECT_TRUE(catalogCalls().empty());
  EXPECT_EQ(pszSystemDatabaseName, nullptr);
  EXPECT_EQ(env_.sysman, 0);
  EXPECT_EQ(env_.curdb, 0);
  // The database opened for the request is closed although the start-up left by a raise, so a
  // failed login does not keep slot 2 open.
  EXPECT_EQ(ddNeighbours().closes, (std::vector<int64_t>{2}));
  // Files that cannot be opened at all end the start-up with -2.
  ddNeighbours().openResult = -2;
  EXPECT_EQ(start(), -2);
  EXPECT_TRUE(catalogCalls().empty());
  EXPECT_EQ(pszSystemDatabaseName, nullptr);
}

// Logins that arrive together: one runs the start-up under the location
// mutex, the others wait for it and find the database known.
TEST_F(Startup, ConcurrentFirstLogins) {
  ddNeighbours().openResult = -122;
  sysDbNeighbours() = SysDbNeighbours{};
  catalogReset();
  g_pJastrelInstallPlugIn = WEXITEST_PARAMS;
  constexpr int kLogins = 4;
  // A starting line for the threads: each one counts itself in and waits until all four are there,
  // so that their calls overlap as far as possible.
  std::atomic<int> ready{0};
  // Each thread writes to its own element, and the elements are read after the joins, so the
  // arrays need no lock.
  int64_t results[kLogins] = {};
  int64_t sysmanAfter[kLogins] = {};
  const std::string folder = sys_.path();
  std::vector<std::thread> logins;
  for (int i = 0; i < kLogins; i++)
    logins.emplace_back([&, i] {
      // Every login has its own request with its own user number and its own copy of the user's
      // control block. What they share is the dictionary cache and the process-wide location,
      // which is where the mutex matters.
      ThreadRequest req(RequestTest::kUser + 1 + i);
      userctrl user = user_;
      req.env.xactive = &user;
      req.env.pDDCache = env_.pDDCache;
      req.env.curdb = 0;
      ready++;
      while (ready < kLogins) std::this_thread::yield();
      results[i] = ddlDbGetSystemDbInfo(&req.env, folder.c_str(), nullptr, nullptr);
      sysmanAfter[i] = req.env.sysman;
    });
  for (std::thread& t : logins) t.join();
  for (int i = 0; i < kLogins; i++) {
    EXPECT_EQ(results[i], 0) << i;
    EXPECT_EQ(sysmanAfter[i], 0) << i;
  }
  // The catalog relation answers nine attributes here, so the copied seed counts as complete and
  // is updated, not created.
  EXPECT_EQ(catalogCalls(), (std::vector<std::string>{"updated"}));
  EXPECT_EQ(catFakeTable("plugins").size(), 1u);  // one start-up, one install
  EXPECT_EQ(pszSystemDatabaseName, stSystemDbInfo.acDatabaseName);
}

// Views through the parser and the analysis: rebuilt in creation order from
// blank-padded lines, dropped when the text no longer compiles, kept when
// anything else fails; the commit always runs.
TEST_F(Startup, RebuildingViews) {
  // The text has 84 characters, so it takes two lines of 80. The cut falls after the last ID and
  // leaves " = 3" for the second line; joined without anything between them, the lines give the
  // same text again.
  const std::string longText = "CREATE VIEW SALES.W AS SELECT NOSUCH FROM SALES.T WHERE ID = 1 AND ID = 2 AND ID = 3";
  ASSERT_GT(longText.size(), 80u);
  // The order of the rows is the creation order, not the order of the ids: 13 comes after 14. It
  // also puts a good view behind all the failing ones, which shows that a failure does not end the
  // loop.
  storedViews() = {
      {"SALES", "V2", 8, {"CREATE VIEW SALES.V2 AS SELECT", "ID FROM SALES.T"}},       // two padded lines
      {"SALES", "W", 9, {longText.substr(0, 80), longText.substr(80)}},                 // no longer compiles
      {"a\"b", "v", 10, {"CREATE VIEW SALES.X AS SELEC"}},                              // no longer parses
      {"SALES", "LOCKED", 11, {"CREATE VIEW SALES.L AS SELECT ID FROM SALES.T"}},       // a lock while parsing
      {"SALES", "HUGE", 12, {"CREATE VIEW SALES.H AS SELECT ID FROM SALES.T"}, 1 << 22},  // no memory for it
      {"SALES", "EMPTY", 14, {}},                                                        // no text to judge
      {"SALES", "V1", 13, {"CREATE VIEW SALES.V1 AS SELECT CODE FROM SALES.T"}},
  };
  sysDbNeighbours() = SysDbNeighbours{};
  bool locked = false;
  // The parses are V2, W, the view named v and then LOCKED, so the fourth is LOCKED's. The entry
  // is appended before this callback runs, which is why the count is already 4 during that parse.
  sysDbNeighbours().onCall = [&](envblock* env, const std::string& what) {
    if (what == "parse" &&
        std::count(sysDbNeighbours().calls.begin(), sysDbNeighbours().calls.end(), "parse") == 4) {
      locked = true;
      excJump(env->exceptions, excError(env, -10642, "lock time-out"));
    }
  };
  level(XTRC_INFO);
  traced.clear();
  const size_t commits = fakeCalls().size();
  // The text of HUGE would need 4194304 lines of 80 characters, 335544320 bytes, against a limit
  // of 67108864. The old limit is kept, so that the heap can be given it back after the rebuild.
  const int64_t capacity = x_CallHeap->ulMaxMem;
  x_CallHeap->ulMaxMem = 64 << 20;  // below the 320 MiB of HUGE's text
  EXPECT_EQ(catRebuildAllViews(&env_), 0);
  x_CallHeap->ulMaxMem = capacity;
  // The callback refers to the local variable locked, so it is removed once the rebuild has ended.
  sysDbNeighbours().onCall = nullptr;
  EXPECT_EQ(builtViews(), (std::vector<int64_t>{8, 13}));
  EXPECT_TRUE(locked);
  // The first line has 30 characters and 50 blanks, the second 15 and 65, which makes 80 each. The
  // blanks matter: without them SELECT and ID would run together into one word.
  const std::string padded = std::string("CREATE VIEW SALES.V2 AS SELECT") + std::string(50, ' ') + "ID FROM SALES.T" +
                             std::string(65, ' ') + "\n";
  EXPECT_NE(traced.find("SET SCHEMA \"SALES\"\n" + padded), std::string::npos) << traced;
  // A long text is cut for the message: 77 characters and three dots make 80.
  EXPECT_NE(traced.find("Create failure rebuilding views\n    Text: " + longText.substr(0, 77) +
                        "...\n    DROP VIEW \"SALES\".\"W\"\n"),
            std::string::npos)
      << traced;
  // Here the text has 28 characters, so 49 of its blanks fill it up to 77 before the dots. In the
  // DROP statement the quote inside the schema name a"b is doubled.
  EXPECT_NE(traced.find("Create failure rebuilding views\n    Text: CREATE VIEW SALES.X AS SELEC" +
                        std::string(52, ' ').substr(0, 49) + "...\n    DROP VIEW \"a\"\"b\".\"v\"\n"),
            std::string::npos)
      << traced;
  // A lock, a lack of memory and an empty text say nothing about whether a view is still valid, so
  // none of the three leads to a DROP.
  EXPECT_NE(traced.find("View \"SALES\".\"LOCKED\" not rebuilt, kept\n"), std::string::npos);
  EXPECT_NE(traced.find("Memory resource failure rebuilding views\n"), std::string::npos);
  EXPECT_NE(traced.find("View \"SALES\".\"EMPTY\" not rebuilt, kept\n"), std::string::npos);
  std::vector<std::string> statements;
  for (const auto& s : ddNeighbours().statements) statements.push_back(s.text);
  // Each view's schema is set before its text is judged, and a drop follows just for W and v. The
  // last two entries belong to LOCKED and V1: HUGE and EMPTY are given up before a schema is set.
  EXPECT_EQ(statements, (std::vector<std::string>{"SET SCHEMA \"SALES\"", "SET SCHEMA \"SALES\"", "DROP VIEW \"SALES\".\"W\"",
                                                  "SET SCHEMA \"a\"\"b\"", "DROP VIEW \"a\"\"b\".\"v\"",
                                                  "SET SCHEMA \"SALES\"", "SET SCHEMA \"SALES\""}));
  int64_t commitCalls = 0;
  for (size_t i = commits; i < fakeCalls().size(); i++) commitCalls += fakeCalls()[i].name == "internal_xcommit";
  // One commit covers all the views, rebuilt, dropped or kept alike.
  EXPECT_EQ(commitCalls, 1);
  EXPECT_EQ(env_.sysman, 0);
}

TEST_F(Startup, AViewKeptWhenItsStoreFailsAndTheCommitStillRuns) {
  storedViews() = {{"SALES", "V", 7, {"CREATE VIEW SALES.V AS SELECT ID FROM SALES.T"}}};
  sysDbNeighbours() = SysDbNeighbours{};
  storeError() = "engine error";
  traced.clear();
  // The queued -40 answers the commit. Finding it as the result shows that the commit was reached
  // after the failed store, and that its error, not the view's, is what the caller gets.
  fakeQueue("internal_xcommit", -40);
  EXPECT_EQ(catRebuildAllViews(&env_), -40);
  EXPECT_NE(traced.find("View \"SALES\".\"V\" not rebuilt, kept\n"), std::string::npos) << traced;
  // The text is in order and just the store failed, so dropping the view would lose a valid
  // definition.
  EXPECT_EQ(traced.find("DROP VIEW"), std::string::npos);
  // The text itself: 0 rebuilt, -1 refused by the parser or the analysis.
  storeError().clear();
  EXPECT_EQ(RebuildViewFromText(&env_, "CREATE VIEW SALES.V AS SELECT ID FROM SALES.T", 7), 0);
  // NOSUCH is well-formed text that fails when its column is looked up, while SELEC in the next
  // call already fails in the parser. Both give the same result, on which the rebuild drops the
  // view.
  EXPECT_EQ(RebuildViewFromText(&env_, "CREATE VIEW SALES.V AS SELECT NOSUCH FROM SALES.T", 7), VIEW_TEXT_INVALID);
  EXPECT_EQ(RebuildViewFromText(&env_, "CREATE VIEW SALES.V AS SELEC", 7), VIEW_TEXT_INVALID);
}

}  // namespace
