/*
 * Runs whole sessions against the DCL calls without a server: DCL_Begin checks the flags and sets
 * the handle, the operations check their chunks, and DCL_End clears the handle. A call leaves its
 * outcome in the session's error, state and message texts, which the tests compare with the return
 * code. The trace tests run the same calls under a TraceScope and compare the text of dcl.trc,
 * which must be collected after the sessions have ended.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "loader/columnload/columnload.h"
#include "loader/columnload/dclint.h"
#include "loader/columnload/tests/dcl_fixture.h"

using namespace loader;
using dcltest::FileExists;
using dcltest::NewSession;
using dcltest::Params;
using dcltest::TestTable;

namespace {

// Gives three domains: NAMES, CODES and the binary DOCS at index 2, which the blob calls need.
TestTable TwoDomains() {
  return TestTable({{"NAMES", 8, 0, kCollBinary, {{"NAME", 1, 0}}},
                    {"CODES", 4, 1, kCollBinary, {{"CODE", 2, 1}}},
                    {"DOCS", 16, kDclDomainBinary, kCollBinary, {{"DOC", 24, 1}}}});
}

std::string file(const char* name) {
  return ReadWholeFile(std::string(DCL_GOLDEN_DIR) + "/" + name);
}

}  // namespace

TEST(DclBegin, RefusalsInOrderAndTheFlagCombinations) {
  // One call of DCL_Begin with its expected outcome. Bit 0x100 asks for export, 0x200 for import,
  // 0x2 brings the caller's table, 0x10 has one built, and 0x200000 selects a KVF file. The second
  // row breaks three rules at once and must report the import and export clash, the first of them.
  struct Case {
    int32_t flags;
    const char* path;
    bool nullParams;
    int32_t rc;
    const char* error;
    const char* state;
  } cases[] = {
      {0x202, nullptr, true, kDclFailure, "Invalid parameter", "HY000"},
      // Each refusal only when the ones before it passed.
      {0x300 | 0x12 | 0x200000, nullptr, false, kDclFailure, "Cannot import and export at the same time", "HY000"},
      {0x300, "f.kvf", false, kDclFailure, "Cannot import and export at the same time", "HY000"},
      {0x212 | 0x200000, nullptr, false, kDclFailure, "Cannot use and create TABLE_HEADER at the same time",
       "HY000"},
      {0x200100, nullptr, false, kDclFailure, "Cannot export from KVF", "HYC00"},
      {0x200200, nullptr, false, kDclFailure, "KVF path not provided", "HY000"},
      // The column loader's and the file destinations' combinations.
      {0x20A, nullptr, false, kDclOk, "Successful completion", "00000"},
      {0x20E, nullptr, false, kDclOk, "Successful completion", "00000"},
      {0x20F, nullptr, false, kDclOk, "Successful completion", "00000"},
      {0x20020A, "out.kvf", false, kDclOk, "Successful completion", "00000"},
      // Those that need the server: a login without a user, a receipt
      // that is none.
      {0x10020A, nullptr, false, -10101, "Invalid connection information: user name missing", "08001"},
      {0x100109, nullptr, false, kDclFailure, "Invalid receipt", "HY000"},
      {0x110218, nullptr, false, -10101, "Invalid connection information: user name missing", "08001"},
      {0x200, nullptr, false, kDclFailure, "Invalid receipt", "HY000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.flags);
    TestTable t = TwoDomains();
    auto s = NewSession(t.Table());
    DCL_PARAMS p = Params(c.flags, c.path);
    EXPECT_EQ(DCL_Begin(s.get(), nullptr, c.nullParams ? nullptr : &p), c.rc);
    EXPECT_STREQ(s->szError, c.error);
    EXPECT_STREQ(s->szState, c.state);
    // A handle exists exactly when the call succeeded, so a refused session needs no DCL_End.
    EXPECT_EQ(s->Handle != nullptr, c.rc == kDclOk);
    if (s->Handle) {
      EXPECT_EQ(DCL_End(s.get()), kDclOk);
      EXPECT_EQ(s->Handle, nullptr);
    }
    // The caller's description is never freed; a build starts from NULL.
    if (c.flags & 0x2) {
      EXPECT_EQ(s->Table, t.Table());
    }
  }
}

TEST(DclBegin, DatetimeDomainsHoldOneType) {
  // Types 4 and 11 in one domain are refused. Below, two columns of type 4 pass, and so does type
  // 11 beside type 1, so the rule looks at mixed datetime types and not at any mixture.
  TestTable mixed({{"WHEN", 26, 0, kCollBinary, {{"D", 4, 1}, {"TS", 11, 1}}}});
  auto s = NewSession(mixed.Table());
  DCL_PARAMS p = Params(0x20A);
  EXPECT_EQ(DCL_Begin(s.get(), nullptr, &p), kDclFailure);
  EXPECT_STREQ(s->szError, "Cannot operate on datetime domain that contains more than one type");
  EXPECT_EQ(s->Handle, nullptr);

  TestTable same({{"WHEN", 26, 0, kCollBinary, {{"D", 4, 1}, {"D2", 4, 1}}},
                  {"ANY", 8, 0, kCollBinary, {{"N", 1, 1}, {"T", 11, 1}}}});
  s = NewSession(same.Table());
  EXPECT_EQ(DCL_Begin(s.get(), nullptr, &p), kDclOk);
  EXPECT_EQ(DCL_End(s.get()), kDclOk);
}

TEST(DclFrame, EveryOperationRefusesASessionWithoutHandle) {
  TestTable t = TwoDomains();
  DOMAIN_HEADER d = t.DomainChunk(0, {"a"});
  COLUMN_HEADER c = t.ColumnChunk(0, 0, {1});
  auto s = NewSession(t.Table());
  using Op = int32_t (*)(SESSION_PARAMS*, DOMAIN_HEADER*, COLUMN_HEADER*);
  // Lambdas without captures convert to one function pointer type, so calls with different
  // parameters can share the loop; each wrapper ignores what it does not need.
  Op ops[] = {
      [](SESSION_PARAMS* x, DOMAIN_HEADER*, COLUMN_HEADER*) { return DCL_Command(x, "select 1"); },
      [](SESSION_PARAMS* x, DOMAIN_HEADER* dd, COLUMN_HEADER*) { return DCL_ImportDomain(x, dd); },
      [](SESSION_PARAMS* x, DOMAIN_HEADER*, COLUMN_HEADER* cc) { return DCL_ImportColumn(x, cc); },
      [](SESSION_PARAMS* x, DOMAIN_HEADER* dd, COLUMN_HEADER*) {
        return DCL_ImportBlob(x, dd, nullptr, 0, nullptr, 0);
      },
      [](SESSION_PARAMS* x, DOMAIN_HEADER*, COLUMN_HEADER*) { return DCL_Index(x, 1); },
      [](SESSION_PARAMS* x, DOMAIN_HEADER*, COLUMN_HEADER*) { return DCL_Commit(x); },
      [](SESSION_PARAMS* x, DOMAIN_HEADER*, COLUMN_HEADER*) { return DCL_Rollback(x); },
      [](SESSION_PARAMS* x, DOMAIN_HEADER*, COLUMN_HEADER*) { return DCL_Execute(x, nullptr); },
      [](SESSION_PARAMS* x, DOMAIN_HEADER* dd, COLUMN_HEADER*) { return DCL_ExportDomain(x, dd); },
      [](SESSION_PARAMS* x, DOMAIN_HEADER*, COLUMN_HEADER* cc) { return DCL_ExportColumn(x, cc); },
      [](SESSION_PARAMS* x, DOMAIN_HEADER* dd, COLUMN_HEADER*) { return DCL_ExportBlob(x, dd, nullptr, 0); },
      [](SESSION_PARAMS* x, DOMAIN_HEADER*, COLUMN_HEADER*) { return DCL_End(x); },
  };
  for (size_t i = 0; i < std::size(ops); i++) {
    SCOPED_TRACE(i);
    // Old text that must be replaced, which proves that the call wrote the error itself.
    snprintf(s->szError, sizeof s->szError, "left over");
    EXPECT_EQ(ops[i](s.get(), &d, &c), kDclFailure);
    EXPECT_STREQ(s->szError, "Invalid SESS_PARAMS");
    EXPECT_STREQ(s->szState, "HY000");
    // With no session there is nowhere to put an error text, so the return code is all there is.
    EXPECT_EQ(ops[i](nullptr, &d, &c), kDclFailure);  // touches nothing
  }
}

TEST(DclSession, NeitherTargetChecksAndCountsOnly) {
  TestTable t = TwoDomains();
  auto s = NewSession(t.Table());
  // Imports into the caller's table with neither a server nor a KVF file, so the chunks are
  // checked and go nowhere.
  DCL_PARAMS p = Params(0x20A);
  ASSERT_EQ(DCL_Begin(s.get(), nullptr, &p), kDclOk);
  EXPECT_STREQ(s->szError, "Successful completion");
  EXPECT_STREQ(s->szState, "00000");
  DOMAIN_HEADER names = t.DomainChunk(0, {"ant", "bee", "cat"});
  snprintf(names.DomName, sizeof names.DomName, "names");  // any letter case
  EXPECT_EQ(DCL_ImportDomain(s.get(), &names), kDclOk);
  // The tokens stay within 1 to 3, the range of the three names just imported, and may repeat and
  // come in any order.
  COLUMN_HEADER tokens = t.ColumnChunk(0, 0, {3, 1, 2, 3});
  EXPECT_EQ(DCL_ImportColumn(s.get(), &tokens), kDclOk);
  EXPECT_STREQ(s->szState, "00000");
  DOMAIN_HEADER docs = t.Domain(2);
  EXPECT_EQ(DCL_ImportBlob(s.get(), &docs, nullptr, 0, nullptr, 0), kDclOk);
  DOMAIN_HEADER notBlob = t.Domain(0);
  // NAMES is not a binary domain, so the blob call turns it down even with no data to import.
  EXPECT_EQ(DCL_ImportBlob(s.get(), &notBlob, nullptr, 0, nullptr, 0), kDclFailure);
  EXPECT_STREQ(s->szError, "Operation supported only for binary or large text domains");
  EXPECT_EQ(DCL_Command(s.get(), "ALTER SESSION SET TRACE=1"), 0);
  EXPECT_STREQ(s->szError, "Successful completion");  // the next call starts afresh

  DOMAIN_HEADER unknown = t.DomainChunk(0, {"x"});
  snprintf(unknown.DomName, sizeof unknown.DomName, "NAMEZ");
  EXPECT_EQ(DCL_ImportDomain(s.get(), &unknown), kDclFailure);
  EXPECT_STREQ(s->szError, "Invalid DomName: NAMEZ");
  // A null header is reported as an error of its own and leaves the session usable for the calls
  // that follow.
  EXPECT_EQ(DCL_ImportDomain(s.get(), nullptr), kDclFailure);
  EXPECT_STREQ(s->szError, "No DOMAIN_HEADER");
  EXPECT_EQ(DCL_ImportColumn(s.get(), nullptr), kDclFailure);
  EXPECT_STREQ(s->szError, "No COLUMN_HEADER");

  // Phase 0 resets the counters: the same values begin a new round.
  EXPECT_EQ(DCL_Index(s.get(), 0), kDclOk);
  EXPECT_EQ(DCL_ImportDomain(s.get(), &names), kDclOk);
  EXPECT_EQ(DCL_Index(s.get(), 1), kDclOk);
  EXPECT_EQ(DCL_ImportDomain(s.get(), &names), kDclOk);
  EXPECT_EQ(DCL_Commit(s.get()), kDclOk);
  // The same names are accepted again after phase 0, after phase 1 and after the commit, although
  // "ant" sorts before the "cat" that ended the chunk before.
  EXPECT_EQ(DCL_ImportDomain(s.get(), &names), kDclOk);
  EXPECT_EQ(DCL_Rollback(s.get()), kDclOk);
  EXPECT_EQ(DCL_Execute(s.get(), nullptr), 0);
  EXPECT_EQ(DCL_End(s.get()), kDclOk);
  EXPECT_EQ(s->Handle, nullptr);
  EXPECT_STREQ(s->szError, "Successful completion");
}

TEST(DclSession, ExportWithoutServerHasNoData) {
  TestTable t = TwoDomains();
  auto s = NewSession(t.Table());
  DCL_PARAMS p = Params(0x10A);
  ASSERT_EQ(DCL_Begin(s.get(), nullptr, &p), kDclOk);
  DOMAIN_HEADER d = t.Domain(0);
  // Without a server an export finds nothing, which is the no-data code with state 02000 and not a
  // failure.
  EXPECT_EQ(DCL_ExportDomain(s.get(), &d), kDclNoData);
  EXPECT_STREQ(s->szError, "No data found");
  EXPECT_STREQ(s->szState, "02000");
  DOMAIN_HEADER blob = t.Domain(2);
  // The domain and blob exports divide the domains between them: DOCS is refused here and NAMES by
  // the blob call below. The kind is checked before the lack of data is reported.
  EXPECT_EQ(DCL_ExportDomain(s.get(), &blob), kDclFailure);
  EXPECT_STREQ(s->szError, "Operation not supported for binary and large text domains");
  EXPECT_EQ(DCL_ExportBlob(s.get(), &d, nullptr, 0), kDclFailure);
  EXPECT_STREQ(s->szError, "Operation supported only for binary or large text domains");
  EXPECT_EQ(DCL_End(s.get()), kDclOk);
}

TEST(DclSession, KvfTargetChecksBeforeWriting) {
  TestTable t = TwoDomains();
  TempDir dir;
  std::string path = dir.file("out.kvf");
  auto s = NewSession(t.Table());
  DCL_PARAMS p = Params(0x20020A, path.c_str());
  ASSERT_EQ(DCL_Begin(s.get(), nullptr, &p), kDclOk);
  DOMAIN_HEADER names = t.DomainChunk(0, {"b", "a"});
  // A chunk that fails its check is not passed on: the check's failure is reported.
  EXPECT_EQ(DCL_ImportDomain(s.get(), &names), kDclFailure);
  EXPECT_STREQ(s->szError, "Value not in sorted order:\n\tprevious value: b\n\tcurrent value: a\n");
  // The file is not created by DCL_Begin either; it appears as out.kvf.tmp once the first good
  // chunk arrives.
  EXPECT_FALSE(FileExists(path + ".tmp"));
  names = t.DomainChunk(0, {"a", "b"});
  EXPECT_EQ(DCL_ImportDomain(s.get(), &names), kDclOk) << s->szError;
  EXPECT_TRUE(FileExists(path + ".tmp"));
  EXPECT_EQ(DCL_End(s.get()), kDclOk);
  // The session ended without a DCL_Commit, so the temporary file is gone and nothing took the
  // final name.
  EXPECT_FALSE(FileExists(path + ".tmp"));
  EXPECT_FALSE(FileExists(path));
}

// The error record's rules over sequences of step results.
TEST(DclErrorRecord, StepSequences) {
  // One step result to record. With report false the recorder gets a null report, which differs
  // from a report whose texts are null or empty.
  struct Step {
    int64_t rc;
    const char* error;
    const char* state;
    const char* message;
    bool report;
  };
  // A list of steps and the record they must leave. A positive code such as 7 counts as success,
  // except 100, which means no data. Once the record holds a failure or no data, later steps do
  // not change its error and state, but the message is still taken: "first" followed by a success
  // with "msg" keeps the error and gains the message.
  struct Case {
    std::vector<Step> steps;
    const char* error;
    const char* state;
    const char* message;
  } cases[] = {
      {{{0, nullptr, nullptr, nullptr, false}}, "Successful completion", "00000", ""},
      {{{7, nullptr, nullptr, "7 rows", true}}, "Successful completion", "00000", "7 rows"},
      {{{100, nullptr, nullptr, nullptr, false}}, "No data found", "02000", ""},
      {{{-10001, nullptr, nullptr, nullptr, false}}, "Memory allocation error", "HY001", ""},
      {{{-10510, nullptr, nullptr, nullptr, false}}, "Communication version mismatch", "08S00", ""},
      {{{-5, nullptr, nullptr, nullptr, false}}, "General error", "HY000", ""},
      {{{-5, "", "", "", true}}, "General error", "HY000", ""},
      // A failed request's own texts take precedence, unless it says 00000.
      {{{-5, "Table not found", "42S02", "m", true}}, "Table not found", "42S02", "m"},
      {{{-10001, "Out of server memory", "S1001", nullptr, true}}, "Out of server memory", "S1001", ""},
      {{{-5, "ignored", "00000", nullptr, true}}, "General error", "HY000", ""},
      {{{-5, "ignored", "00000", nullptr, true}}, "General error", "HY000", ""},
      {{{-5, "only text", "", nullptr, true}}, "only text", "HY000", ""},
      // A success gives way; the first failure stays.
      {{{0, nullptr, nullptr, nullptr, false}, {-5, "late", "S1000", nullptr, true}}, "late", "S1000", ""},
      {{{-10000, "first", "HY000", nullptr, true}, {-10000, "second", "HYC00", nullptr, true}}, "first",
       "HY000", ""},
      {{{-10000, "first", "HY000", nullptr, true}, {0, nullptr, nullptr, "msg", true}}, "first", "HY000", "msg"},
      {{{100, nullptr, nullptr, nullptr, false}, {-10001, nullptr, nullptr, nullptr, false}}, "No data found",
       "02000", ""},
      {{{0, nullptr, nullptr, nullptr, false}, {0, nullptr, nullptr, nullptr, false}}, "Successful completion",
       "00000", ""},
      // The message is cut to 31 characters.
      {{{0, nullptr, nullptr, "1234567890123456789012345678901234567890", true}}, "Successful completion",
       "00000", "1234567890123456789012345678901"},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    // Starts from an empty record, so the first step of a case always sets the error and state.
    SESSION_PARAMS s{};
    for (const Step& st : cases[i].steps) {
      DclStepReport r{st.error, st.state, st.message};
      DclRecordStep(&s, st.rc, st.report ? &r : nullptr, false);
    }
    EXPECT_STREQ(s.szError, cases[i].error);
    EXPECT_STREQ(s.szState, cases[i].state);
    EXPECT_STREQ(s.szMessage, cases[i].message);
  }
}

// dcl.trc byte for byte, addresses and times masked.
TEST(DclTrace, LevelTwoAndThreeMatchTheirGoldenFiles) {
  struct Case {
    int level;
    const char* golden;
  } cases[] = {{2, "dcl_level2.trc"}, {3, "dcl_level3.trc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // Declared outside the block, so the trace settings are undone before the text is compared.
    std::string text;
    {
      dcltest::TraceScope trace(c.level);
      TestTable t({{"NAMES", 8, 0, kCollBinary, {{"NAME", 1, 0}}}});
      auto s = NewSession(t.Table());
      DCL_PARAMS p = Params(0x20A);
      ASSERT_EQ(DCL_Begin(s.get(), nullptr, &p), kDclOk);
      DOMAIN_HEADER d = t.DomainChunk(0, {"ant", "bee"});
      ASSERT_EQ(DCL_ImportDomain(s.get(), &d), kDclOk);
      // The level 3 golden file also holds a token dump, so the column chunk is imported at that
      // level alone.
      if (c.level == 3) {
        COLUMN_HEADER col = t.ColumnChunk(0, 0, {2, 1});
        ASSERT_EQ(DCL_ImportColumn(s.get(), &col), kDclOk);
      }
      ASSERT_EQ(DCL_End(s.get()), kDclOk);
      text = dcltest::Masked(trace.Text());
    }
    // Writes the masked text, so the result can serve as a golden file as it stands. This comes
    // before the comparison.
    if (getenv("DCL_WRITE_GOLDEN")) std::ofstream(std::string("/tmp/") + c.golden) << text;
    EXPECT_EQ(text, file(c.golden));
  }
}

TEST(DclTrace, LevelOneHasTheErrorLinesOnly) {
  std::string text;
  {
    dcltest::TraceScope trace(1);
    TestTable t({{"NAMES", 8, 0, kCollBinary, {{"NAME", 1, 0}}}});
    auto s = NewSession(t.Table());
    DCL_PARAMS p = Params(0x300);
    // The refused call leaves its error lines in the trace although it never had a handle.
    EXPECT_EQ(DCL_Begin(s.get(), nullptr, &p), kDclFailure);
    p = Params(0x20A);
    ASSERT_EQ(DCL_Begin(s.get(), nullptr, &p), kDclOk);
    DOMAIN_HEADER d = t.DomainChunk(0, {"ant"});
    // This session succeeds throughout, and at level 1 its total time is all it adds.
    ASSERT_EQ(DCL_ImportDomain(s.get(), &d), kDclOk);
    ASSERT_EQ(DCL_End(s.get()), kDclOk);
    // A call into a target gives its timing line.
    p = Params(0x20020A, "/nonexistent-folder/out.kvf");
    // Begin succeeds although the folder does not exist, because the file is first opened by the
    // import; the failure surfaces there.
    ASSERT_EQ(DCL_Begin(s.get(), nullptr, &p), kDclOk);
    ::testing::internal::CaptureStderr();  // the writer's own text
    EXPECT_EQ(DCL_ImportDomain(s.get(), &d), kDclFailure);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(DCL_End(s.get()), kDclOk);
    text = dcltest::Masked(trace.Text());
  }
  // Masks the elapsed times of the timing line, which stand in a fixed field of four digits or
  // spaces, a digit, a point and three decimals, as in "    0.012s".
  text = std::regex_replace(text, std::regex("[ 0-9]{4}[0-9][.][0-9]{3}s"), "<secs>s");
  // Two total times appear for the two sessions that began; the refused one has none.
  EXPECT_EQ(text,
            "Tracing started on <time>\n\n"
            "\n[HY000] Cannot import and export at the same time\n"
            "RETCODE=-10000\n"
            "Total time: <secs>s\n"
            "<secs>s DCL_ImportDomain <secs>s KVF (NAMES)\n"
            "\n[HY000] KVF: Cannot initialize (T)\n"
            "RETCODE=-10000\n"
            "Total time: <secs>s\n"
            "\nTracing terminated on <time>\n");
}

// Sessions on several threads: the trace opens once at the first call of any
// of them, and every dump reaches it whole.
TEST(DclTrace, SessionsOnSeveralThreadsShareTheTrace) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  std::string text;
  {
    dcltest::TraceScope trace(2);
    loader::DCL_TraceReset();  // the first call below opens it
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++) {
      threads.emplace_back([] {
        // Each thread has its own table and sessions, so the trace is all they share.
        TestTable t({{"NAMES", 8, 0, kCollBinary, {{"NAME", 1, 0}}}});
        for (int r = 0; r < kRounds; r++) {
          auto s = NewSession(t.Table());
          DCL_PARAMS p = Params(0x20A);
          ASSERT_EQ(DCL_Begin(s.get(), nullptr, &p), kDclOk);
          DOMAIN_HEADER d = t.DomainChunk(0, {"ant", "bee"});
          ASSERT_EQ(DCL_ImportDomain(s.get(), &d), kDclOk);
          ASSERT_EQ(DCL_Index(s.get(), 1), kDclOk);
          ASSERT_EQ(DCL_Commit(s.get()), kDclOk);
          ASSERT_EQ(DCL_End(s.get()), kDclOk);
        }
      });
    }
    // The text is read after the join, since Text() closes the trace that the threads write to.
    for (std::thread& th : threads) th.join();
    text = trace.Text();
  }
  auto count = [&text](const std::string& what) {
    int n = 0;
    // Moves on by one character after a match, so overlapping matches would count as well.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("Tracing started on"), 1);
  // Every round makes five calls, begin, import, index, commit and end, so 4 threads with 10
  // rounds give 200 dumps. The pattern spans two lines, so a header broken up by another thread's
  // output would be missing from the count.
  EXPECT_EQ(count("***************\n* DCL_"), kThreads * kRounds * 5);
  EXPECT_EQ(count("\nRETURNS: 0\n\n"), kThreads * kRounds * 5);
  // Found 40 times, once per session, so one of the five calls dumps the table description.
  EXPECT_EQ(count("params -> pDomHdr[0] -> pColHdr[0] -> Compress:  FALSE\n"), kThreads * kRounds);
}

TEST(DclTrace, LevelThreeValueAndTokenForms) {
  std::string text;
  int32_t emptyWidth3 = 0;
  {
    dcltest::TraceScope trace(3);
    TestTable t({{"NUM", 8, 0, kCollBinary, {{"N", 3, 1}}},
                 {"BIN", 3, kDclDomainBinary, kCollBinary, {{"B", 24, 1}}},
                 {"QBD", 8, kDclKindQbd, kCollBinary, {{"Q", 1, 1}}}});
    t.Domain(0).NumConv = 1;
    auto s = NewSession(t.Table());
    DCL_PARAMS p = Params(0x20A);
    ASSERT_EQ(DCL_Begin(s.get(), nullptr, &p), kDclOk);
    // The lengths are given because the second value has a zero byte inside. The dump of a NumConv
    // domain stops there: 01 7f 00 05 appears as "01,7f".
    DOMAIN_HEADER num = t.DomainChunk(0, {std::string("\x01\x02", 2), std::string("\x01\x7f\0\x05", 4)});
    num.NumConv = 1;
    ASSERT_EQ(DCL_ImportDomain(s.get(), &num), kDclOk);
    // Binary values are dumped over their whole slot of 3 bytes, zero bytes included, so the first
    // one appears as "00ab10".
    DOMAIN_HEADER bin = t.DomainChunk(1, {std::string("\x00\xab\x10", 3), std::string("\xff\x00\x01", 3)});
    ASSERT_EQ(DCL_ImportDomain(s.get(), &bin), kDclOk);
    // The smallest 64-bit number shows that width 8 is printed in full and signed.
    COLUMN_HEADER q8 = t.ColumnChunk(2, 0, {INT64_MIN, 7}, 8);
    ASSERT_EQ(DCL_ImportColumn(s.get(), &q8), kDclOk);
    // At width 1 the token must be read back with its sign, as -5 and not 251.
    COLUMN_HEADER q1 = t.ColumnChunk(2, 0, {-5, 0}, 1);
    ASSERT_EQ(DCL_ImportColumn(s.get(), &q1), kDclOk);
    // At level 3 a chunk without data must still carry a token width the dump knows.
    COLUMN_HEADER none = t.ColumnChunk(2, 0, {});
    none.TokenSize = 3;
    // Kept in a variable outside the block and compared after the trace is closed, while the error
    // text is checked at once, before DCL_End replaces it.
    emptyWidth3 = DCL_ImportColumn(s.get(), &none);
    EXPECT_STREQ(s->szError, "Invalid TokenSize: 3");
    ASSERT_EQ(DCL_End(s.get()), kDclOk);
    // Taken unmasked, because the checks below search for passages without addresses or times.
    text = trace.Text();
  }
  EXPECT_EQ(emptyWidth3, kDclFailure);
  EXPECT_NE(text.find("BEGIN DOMAIN VALUES\n01,02\n01,7f\nEND DOMAIN VALUES\n"), std::string::npos);
  EXPECT_NE(text.find("BEGIN DOMAIN VALUES\n00ab10\nff0001\nEND DOMAIN VALUES\n"), std::string::npos);
  EXPECT_NE(text.find("BEGIN TOKEN VALUES\n-9223372036854775808\n7\nEND TOKEN VALUES\n"), std::string::npos);
  EXPECT_NE(text.find("BEGIN TOKEN VALUES\n-5\n0\nEND TOKEN VALUES\n"), std::string::npos);
}
