// The routine entries over the real parser and dictionary on the catalog's
// double: a procedure P of schema SALES (id 300, creator 5) with its image,
// a parameter, a dependency and its creating text in three lines; the
// internal statements go through the tests' dispatch, where CREATE
// PROCEDURE meets the real refusal. The fake engine's statement unit is
// given an undo over the routine's catalog tables, as the engine undoes
// the catalog's rows.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/dd/tests/dd_fixture.h"
#include "server/jastrel/ddl/db/tests/querytexts.h"
#include "server/jastrel/ddl/routine/ddlroutine.h"
#include "server/jastrel/ddl/routine/prschunk.h"
#include "server/jastrel/ddl/table/testing/dispatch.h"
#include "server/jastrel/prs/parsecb.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/corvane/testing/fake_engine.h"

namespace {

using namespace dd_test;

// Runs CALL, RECOMPILE and DROP on one planted routine and compares the result code, the last
// condition and the row counts of the routine's tables before and after. Statement text goes
// through as(), which uses the tests' dispatch; the drop goes through drop(), which builds its
// record by hand. A hook on engine calls copies the tables at rel_begin_statement and puts them
// back when rel_end_statement comes with 498, so a test can tell a unit that was undone from one
// that was kept.
constexpr int64_t kCreator = 5, kOther = 42, kRid = 300, kBlob = 900;
// The order here is the order of the numbers counts() returns. The blobs table also holds rows
// that are not the routine's, so each loop over this list treats it apart from the others.
constexpr const char* kRoutineTables[] = {"routines", "routinestmts", "routineparms", "functions", "routdeps", "blobs"};

// 240 characters: the creating text in three lines of 80.
std::string creatingText() {
  // The statement itself is 37 characters long, so the first line of 80 holds all of it and the
  // second and third are blanks. The recompile test compares the full 240 characters, so the
  // trailing blanks must survive the joining.
  std::string t = "CREATE PROCEDURE sales.p () BEGIN END";
  t.resize(240, ' ');
  return t;
}

class Routine : public Dd {
 protected:
  void SetUp() override {
    Dd::SetUp();
    catalog();
    // The current schema is what an unqualified p is looked up in; the row below belongs to schema
    // id 10.
    strcpy(user_.achCurrentSqlid, "SALES");
    catFakeTable("routines").push_back(row("routines", {{"Name", catFakeBytes("P")}, {"SchemaId", catFakeInt(10)},
                                                        {"RoutineId", catFakeInt(kRid)}, {"Type", catFakeBytes("P")},
                                                        {"state", catFakeBytes("A")}, {"exec", catFakeInt(kBlob)},
                                                        {"execSize", catFakeInt(20)}, {"Creator", catFakeInt(kCreator)}}));
    // The image is a 16-byte head, the size 20 and then the routine id 300 as two 8-byte integers,
    // followed by the 4 bytes BODY: 16 + 4 = 20. The same 20 stands in execSize and BlobSize, so a
    // change to the body must change all three.
    std::string image(16, '\0');
    const int64_t size = 20, id = kRid;
    memcpy(image.data(), &size, 8);
    memcpy(image.data() + 8, &id, 8);
    catFakeTable("blobs").push_back(row("blobs", {{"BlobId", catFakeInt(kBlob)}, {"BlobSize", catFakeInt(20)},
                                                  {"BlobData", catFakeBytes(image + "BODY")}}));
    catFakeTable("routdeps").push_back(row("routdeps", {{"RoutineId", catFakeInt(kRid)}}));
    const std::string text = creatingText();
    // Stored out of order: the text is joined by line number.
    for (int64_t line : {2, 1, 3})
      catFakeTable("routinestmts")
          .push_back(row("routinestmts", {{"RoutineId", catFakeInt(kRid)}, {"lineno", catFakeInt(line)},
                                          {"Text", catFakeBytes(text.substr(static_cast<size_t>(line - 1) * 80, 80))}}));
    ddlTestDispatchInstall();
    // The hook first passes the call to the catalog double's own handler, so the normal answers
    // stay, and only then adds the undo.
    fakeOnCall([this](const std::string& name) {
      catFakeEngineCall(name);
      // Blobs: only the routine's (the catalog stores its own plans there).
      if (name == "rel_begin_statement") {
        // Copies are taken by value, so later deletes in the live tables do not touch them. For
        // blobs only the routine's own row is kept.
        for (const char* t : kRoutineTables) saved_[t] = strcmp(t, "blobs") == 0 ? routineBlobs() : catFakeTable(t);
      } else if (name == "rel_end_statement") {
        // The first argument of the call tells how the unit ends. It is recorded for every end, so
        // the tests can check both the number of units and their outcome.
        const std::vector<uint64_t>& args = fakeCalls().back().args;
        ends_.push_back(args.empty() ? 0 : static_cast<int64_t>(args[0]));
        // Only 498 undoes; after any other value, such as the 497 of a successful recompile, the
        // changed tables stand.
        if (ends_.back() != 498) return;
        for (const char* t : kRoutineTables) {
          // Blobs cannot be overwritten whole, since that would leave only the routine's row and
          // lose the catalog's plans. The saved row is appended instead, and only if it is gone,
          // so that it is not there twice.
          if (strcmp(t, "blobs") != 0) catFakeTable(t) = saved_[t];
          else if (routineBlobs().empty()) for (const CatFakeRow& r : saved_[t]) catFakeTable(t).push_back(r);
        }
      }
    });
  }
  void TearDown() override {
    // The hook captures this fixture, so it is replaced before the base class tears down and the
    // object goes away.
    fakeOnCall(catFakeEngineCall);
    Dd::TearDown();
  }
  static std::vector<CatFakeRow> routineBlobs() {
    std::vector<CatFakeRow> out;
    for (const CatFakeRow& r : catFakeTable("blobs"))
      if (at("blobs", r, "BlobId").i == kBlob) out.push_back(r);
    return out;
  }
  // The routine's rows as counts per table, its blob among them.
  static std::vector<size_t> counts() {
    // A missing blob shows as 0 in the last place even while the catalog's plans remain in the
    // table.
    std::vector<size_t> n;
    for (const char* t : kRoutineTables) n.push_back(strcmp(t, "blobs") == 0 ? routineBlobs().size() : catFakeTable(t).size());
    return n;
  }
  // Runs one statement as the given user and returns the dispatch's result. The user's caches are
  // freed and allocated anew afterwards, so nothing cached for this statement is carried to the
  // next, which may run as another user or after a new grant.
  int64_t as(int64_t user, const char* sql) {
    user_.userID = user;
    const int64_t r = ddlTestDispatch(&env_, sql);
    ddUserCachesFree(&env_, &user_);
    ddUserCachesAlloc(&env_, &user_);
    return r;
  }
  // The routine drop has no text: its record built by hand (tag, the
  // routine name record, the name and schema texts).
  int64_t drop(int64_t user, const char* name, const char* schema) {
    user_.userID = user;
    // Layout in bytes: four 8-byte words at 0, the name at 32, the schema at 48 and a zeroed
    // prsChunkHdr at 64. Each text has 16 bytes with its terminator, so a name longer than 15
    // characters would be cut.
    std::vector<char> chunk(4 * 8 + 2 * 16 + sizeof(prsChunkHdr), '\0');
    // The words are the tag, the offset 16 of the name record, and that record's two offsets, 32
    // for the name and 48 for the schema. A schema offset of 0 means none was written.
    const int64_t words[4] = {2112, 16, 32, schema ? 48 : 0};
    memcpy(chunk.data(), words, sizeof words);
    snprintf(chunk.data() + 32, 16, "%s", name);
    if (schema) snprintf(chunk.data() + 48, 16, "%s", schema);
    const prsChunkHdr hdr{0, 0};
    memcpy(chunk.data() + 64, &hdr, sizeof hdr);
    // The source must be written, closed for writing and opened for reading in this order before
    // the entry gets it.
    CHUNK src = memCreateChunkSource(&env_, nullptr, nullptr, 1);
    memWriteChunk(&env_, src, chunk.data(), static_cast<int64_t>(chunk.size()));
    memEndWritingChunks(&env_, src);
    memBeginReadingChunks(&env_, src);
    int64_t result = 0;
    // A raised condition is caught by run(), so the reading is ended and the source destroyed on
    // both paths. The condition is also kept in last_ for tests that check its text.
    const Raised r = last_ = run([&] { result = ddlDropRoutine(&env_, src); });
    memEndReadingChunks(&env_, src);
    memDestroyChunkSource(&env_, src);
    return r.raised ? r.code : result;
  }
  std::map<std::string, std::vector<CatFakeRow>> saved_;
  // The first argument of each rel_end_statement, in order; empty as long as no unit has ended.
  std::vector<int64_t> ends_;
  Raised last_;
};

// Both entries get a null source, so they pass only if they raise before reading it.
TEST_F(Routine, RefusalsReadNothingAndChangeNothing) {
  const std::vector<size_t> before = counts();
  struct R {
    int64_t (*entry)(envblock*);
    const char* text;
  };
  for (const R& r : {R{[](envblock* e) { return ddlCreateTrigger(e, nullptr, ""); }, "Triggers are not yet supported."},
                     R{[](envblock* e) { return cmdCompileFile(e, nullptr); },
                       "Compiling stored procedures is not yet supported."}}) {
    const Raised got = run([&] { r.entry(&env_); });
    EXPECT_EQ(got.code, -64);
    EXPECT_EQ(got.text, r.text);
    EXPECT_EQ(standinLastCond().sqlstate, "0A000");
    EXPECT_EQ(standinLastCond().text, r.text);
  }
  EXPECT_EQ(counts(), before);
  expectClean();
}

TEST_F(Routine, CallChecksArgumentsTheRoutineAndExecute) {
  // Grants EXECUTE on the routine, with the creator as grantor; grantee 0 stands for PUBLIC.
  auto plantExecute = [](int64_t grantee) {
    catFakeTable("routineprivs").push_back(row("routineprivs", {{"Grantor", catFakeInt(kCreator)},
                                                                {"Grantee", catFakeInt(grantee)},
                                                                {"RoutineId", catFakeInt(kRid)},
                                                                {"Privilege", catFakeBytes("E")},
                                                                {"Grantable", catFakeBytes("N")}}));
  };
  struct C {
    const char* what;
    int64_t user;
    std::function<void()> setup;
    const char* sql;
    int64_t result;
    const char* sqlstate;  // of a refusal
    size_t calls;          // routine runs so far
  };
  // The cases depend on their order, because nothing is reset between them: the current schema,
  // the planted grants and the DBA flag stay as a setup left them. The last number is a running
  // total, so a refusal repeats the number before it, as 2 stays 2 for the user without EXECUTE
  // and the next permitted call makes it 3.
  const std::vector<C> cases = {
      {"an argument not a constant", kCreator, [] {}, "call p (1 + 1)", -169, "0A000", 0},
      {"more arguments than parameters", kCreator, [] {}, "call p (1)", -415, "0H000", 0},
      {"unknown routine", kCreator, [] {}, "call nosuch ()", -265, "54508", 0},
      {"the creator, current schema", kCreator, [] {}, "call p ()", 10064, "", 1},
      {"the schema written", kCreator, [&] { strcpy(user_.achCurrentSqlid, "PUBLIC"); }, "call sales.p ()", 10064, "",
       2},
      {"no EXECUTE", kOther, [&] { strcpy(user_.achCurrentSqlid, "SALES"); }, "call p ()", -91, "54500", 2},
      {"EXECUTE of PUBLIC", kOther, [&] { plantExecute(0); }, "call p ()", 10064, "", 3},
      {"EXECUTE of its own", 77, [&] { plantExecute(77); }, "call p ()", 10064, "", 4},
      {"a DBA", 78, [&] { user_.supper = 1; }, "call p ()", 10064, "", 5},
  };
  for (const C& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    const int64_t lookups = runsOf(4640);
    EXPECT_EQ(as(c.user, c.sql), c.result);
    if (c.result < 0) {
      EXPECT_EQ(standinLastCond().sqlstate, c.sqlstate);
    }
    if (c.result == -169) {
      EXPECT_EQ(standinLastCond().text, "A routine's arguments in a CALL are constants");
    }
    if (c.result == -415) {
      EXPECT_EQ(standinLastCond().text, "called with more args than defined");
    }
    (void)lookups;
    // Checked after refusals as well: a refused call must not have reached the run.
    EXPECT_EQ(ddNeighbours().routineCalls.size(), c.calls);
  }
  // The DBA flag is set by the last case and taken back before the final check.
  user_.supper = 0;
  expectClean();
}

// The re-creation fails (no compiler here), so the unit is undone and the
// routine stays.
TEST_F(Routine, RecompileRunsTheTextAndKeepsTheRoutineWhenRefused) {
  const std::vector<size_t> before = counts();
  EXPECT_EQ(as(kCreator, "recompile sales.p"), -1);
  ASSERT_FALSE(ddNeighbours().statements.empty());
  // The three lines were stored as 2, 1, 3, so equality here shows that they were put in order by
  // number and joined with their blanks.
  EXPECT_EQ(ddNeighbours().statements.back().text, creatingText());
  EXPECT_EQ(ddNeighbours().statements.back().sysman, 1);
  // One unit was ended, and with the undoing value. The equal counts below rest on the hook's
  // restore, since the old rows are deleted within the unit.
  EXPECT_EQ(ends_, std::vector<int64_t>{498});
  EXPECT_EQ(counts(), before);
  // A failed recompile must not leave the environment marked as inside a statement block, or later
  // statements would run in the wrong state.
  EXPECT_EQ(env_.bInStmtBlock, 0);
  // CALL still finds it.
  EXPECT_EQ(as(kCreator, "call p ()"), 10064);
  expectClean();
}

TEST_F(Routine, RecompileRefusalsDeleteNothing) {
  const std::vector<size_t> before = counts();
  EXPECT_EQ(as(kOther, "recompile p"), -91);
  EXPECT_EQ(standinLastCond().sqlstate, "54500");
  // A line missing from what the count promises.
  catFakeDefine(4430, {{integerT}, {integerT}, false,
                       [](envblock*, const CatFakeRow&) { return CatFakeResult{{{catFakeInt(4)}}, -1}; }});
  user_.userID = kCreator;
  // The entry is called directly instead of through as(), so that run() can catch the condition
  // with its code and text. The last function of excTry destroys the chunk source even when the
  // entry raises, and the condition still passes on to run().
  const Raised r = run([&] {
    CHUNK chunks = nullptr;
    parsecb pcb{};
    ParseSQL(&env_, "recompile p", &chunks, &pcb);
    memBeginReadingChunks(&env_, chunks);
    excStatus_t st;
    excTry(
        env_.exceptions, st, [&] { cmdRecompileRoutine(&env_, chunks); }, excNoHandler,
        [&](excStatus_t&) { memDestroyChunkSource(&env_, chunks); });
  });
  EXPECT_EQ(r.code, -169);
  EXPECT_EQ(r.text, "system.routinestmts has data missing");
  // No unit was ended and no text was run, so the line check comes before the old routine is given
  // up.
  EXPECT_TRUE(ends_.empty());
  EXPECT_TRUE(ddNeighbours().statements.empty());
  EXPECT_EQ(counts(), before);
  expectClean();
}

// A re-creation that succeeds keeps the unit: the old rows, blob and text
// lines are gone (the new routine's would be its own).
TEST_F(Routine, RecompileKeepsTheUnitWhenTheTextRuns) {
  // The dispatch's entry for procedures is replaced by one that returns 1 and stores nothing. The
  // re-creation then counts as a success but adds no rows, which is why every count below is 0.
  for (DdlTestStatement& s : ddlTestStatements())
    if (s.tag == semTAG_PROCEDURE) s.entry = [](envblock*, CHUNK, const char*) -> int64_t { return 1; };
  EXPECT_EQ(as(kCreator, "recompile p"), 10067);
  EXPECT_EQ(ends_, std::vector<int64_t>{497});
  EXPECT_EQ(counts(), (std::vector<size_t>{0, 0, 0, 0, 0, 0}));
  expectClean();
}

// The drop removes every row of the routine and its blob, for its creator
// only.
TEST_F(Routine, DropRemovesTheRoutineForTheCreatorOnly) {
  const std::vector<size_t> before = counts();
  // No schema is given, so p is found through the current schema SALES; the refusal is about
  // rights, not about the name.
  EXPECT_EQ(drop(kOther, "p", nullptr), -91);
  EXPECT_EQ(standinLastCond().sqlstate, "54500");
  EXPECT_EQ(last_.text, "User doesn't have the privileges for this routine");
  EXPECT_EQ(counts(), before);
  EXPECT_EQ(drop(kCreator, "p", "sales"), 1);
  EXPECT_EQ(counts(), (std::vector<size_t>{0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(ddNeighbours().statements.empty());
  // Once dropped, the routine gives the same -265 as a name that never existed.
  EXPECT_EQ(drop(kCreator, "p", "sales"), -265);
  EXPECT_EQ(drop(kCreator, "nosuch", nullptr), -265);
  expectClean();
}

// Parses the catalog query texts with these numbers, so that a syntax error in one shows here and
// not first when the query is run.
TEST_F(Routine, CatalogQueryTextsParse) {
  expectQueryTextsParse(&env_, [&](auto&& f) { return run(f); }, {3010, 3810, 4010, 4410, 4430, 4440, 4610, 4690});
}

}  // namespace
