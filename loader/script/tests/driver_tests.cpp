// The parse driver: the statement head, the parse thread, the error texts
// (scanner, syntax, action, driver refusals) and their reporting.
#include <pthread.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "loader/script/grammar.h"
#include "loader/script/lexer.h"
#include "loader/script/messages.h"
#include "loader/script/script.h"
#include "loader/script/tests/script_test_util.h"

using namespace loader;

namespace {

// What the test statement procedure leaves in the object.
struct StatementPlan {
  // The test sets the first two fields before parsing, and TestStatement fills the last two from
  // the thread it runs on.
  int firstSource = kSourceFile;
  int lookups = 0;
  char threadName[32] = {};
  size_t stackSize = 0;
};
// A statement procedure receives just the block, so the plan travels through a global. The parse
// thread writes it while StartScriptParsing waits for that thread, so the test can read it after
// the call without a lock.
StatementPlan g_Plan;

// Takes the place of a statement's rules: it sets the values that ParseForDriver checks and
// returns success without reading a symbol. What follows the head therefore need not be a complete
// statement, though Expect has already scanned its first symbol.
int TestStatement(CSyntBlock& block) {
  block.SetFirstSourceKind(g_Plan.firstSource);
  block.SetLookupCount(g_Plan.lookups);
  pthread_getname_np(pthread_self(), g_Plan.threadName, sizeof g_Plan.threadName);
  pthread_attr_t attr;
  // Reads the attributes of the running thread, which have to be destroyed after a successful
  // call. On failure stackSize stays 0, and the size check in TheDriversRefusals fails.
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &g_Plan.stackSize);
    pthread_attr_destroy(&attr);
  }
  return kParseOk;
}

// Keeps process-wide state apart between tests: the loaded script text, the plan, the procedure
// table and the thread-start switch. A test that needs a procedure sets it in its own body, after
// SetUp has emptied the table.
class ParseDriver : public testing::Test {
 protected:
  void SetUp() override {
    // Without loaded text the messages name the file as '', which the expected texts rely on.
    ClearScriptText();
    g_Plan = StatementPlan{};
    // With null slots a statement head ends in kParseBadRule instead of running the real rules.
    for (int t = 1; t < 8; ++t) SetStatementProc(t, nullptr);
  }
  void TearDown() override {
    RestoreStatementProcs();
    SetParseThreadStartFailure(false);
  }
  // Parses with a CScript (nothing printed) and returns the error text.
  static std::string ParseText(const std::string& text, int* result = nullptr) {
    CScript script("\x7F", false);
    int r = script.StartScriptParsing(text.data(), static_cast<int64_t>(text.size()));
    if (result) *result = r;
    return script.GetErrorText();
  }
};

int CountOf(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(ParseDriver, FirstSymbolMessagesAndScannerErrors) {
  struct Case {
    std::string text;
    int result;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"bogus", 4,
       "TYLDERROR 0050. Illegal directive in file '' at line 1 found identifier 'bogus'.\n"},
      {"\n  42", 4,
       "TYLDERROR 0050. Illegal directive in file '' at line 2 found integer constant '42'.\n"},
      {"RECORD", 4,
       "TYLDERROR 0050. Illegal directive in file '' at line 1 found \"RECORD\" keyword.\n"},
      {"", 4, "TYLDERROR 0050. Illegal directive in file '' at line 1 found end of file.\n"},
      {"@data.txt", 4,
       "TYLDERROR 0049. Missing directive in file '' at line 1 found file name 'data.txt'.\n"},
      {"|\\\\.\\pipe\\x", 4,
       "TYLDERROR 0049. Missing directive in file '' at line 1 found named pipe name "
       "'\\\\.\\pipe\\x'.\n"},
      {"{", 4, "TYLDERROR 0049. Missing directive in file '' at line 1 found \"{\".\n"},
      {"@ x", 4,
       "TYLDERROR 0049. Missing directive in file '' at line 1 found field delimiters '@'.\n"},
      {"\n/* open", 1, "TYLDERROR 0028 in file '' at line 2. Unclosed comment.\n"},
      {"12E ", 1, "TYLDERROR 0028 in file '' at line 1. Invalid token '1'.\n"},
      {"'" + std::string(262145, 'a') + "'", 1,
       "TYLDERROR 0028 in file '' at line 1. Token is too large.\n"},
      // Statement heads whose rules this build does not hold yet.
      {"IMPORT @x {", 5, "TYLDERROR 0030. Unknown program error during parsing.\n"},
  };
  for (const Case& c : cases) {
    int result = -1;
    // The case with 262145 letters would flood the failure output, so at most 40 characters are
    // printed.
    EXPECT_EQ(ParseText(c.text, &result), c.error) << c.text.substr(0, 40);
    EXPECT_EQ(result, c.result) << c.text.substr(0, 40);
  }
}

TEST_F(ParseDriver, FailingRecognisersGiveOneErrorText) {
  // Recognisers that fail at the end of input or on a 0xFF byte put back
  // exactly what they read; each text ends in one error text.
  const std::vector<std::string> texts = {
      "'abc",          "IMPORT 'abc",   "'ab\xFF",       "'\xFF",        "\"my sch",
      "\"ab\xFF",      "s.\"t",         "s.\"t\xFF",     "\"\xFF\".t",   "\"pic\"\"",
      "\xFF",          "@\xFF",         "|\xFF",         "(\xFF",        "(1:\xFF",
      "(1:5\xFF",      "IMPORT\xFF",    "'a'\xFF",       "\\x4",         "a\\",
      std::string("'a\0", 3),           std::string(1, '\0'),            "/*\xFF",
  };
  for (const std::string& t : texts) {
    // ParseText passes the size along, so a zero byte inside a text reaches the scanner. The two
    // texts that hold one are built with an explicit count, because a plain literal would be cut
    // at the zero.
    std::string error = ParseText(t);
    // rfind with position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(error.rfind("TYLDERROR ", 0), 0u) << t;
    // A second TYLDERROR would mean that two messages were joined in the buffer.
    EXPECT_EQ(CountOf(error, "TYLDERROR"), 1) << t;
  }
  // The modes the statements switch on meet the same ends.
  for (const std::string& t : std::vector<std::string>{"\"abc", "abc", "\"a\xFF", "a;b\xFF", "x{"})
    for (unsigned m : {test::modes::kNull, test::modes::kSql, test::modes::kBrace,
                       test::modes::kWord, test::modes::kDotted, test::modes::kAll}) {
      // Scans directly with the modes given, because the statement procedures are null in this
      // fixture and cannot switch them on.
      std::vector<test::Sym> syms = test::Scan(t, m);
      ASSERT_FALSE(syms.empty());
      EXPECT_TRUE(syms.back().kind == kSymEnd || syms.back().kind < 0) << t << " " << m;
    }
}

TEST_F(ParseDriver, ErrorInAnIncludedFileNamesThatFile) {
  // mkdtemp replaces the six X in place, so this has to be a writable array, not a pointer to a
  // literal.
  char dir[] = "/tmp/scriptdrvXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string main = std::string(dir) + "/main.ctl", inc = std::string(dir) + "/inc.ctl";
  FILE* f = fopen(main.c_str(), "w");
  fprintf(f, "// main\n#include @%s\n", inc.c_str());
  fclose(f);
  f = fopen(inc.c_str(), "w");
  fputs("// one\n// two\n  bogus\n", f);
  fclose(f);
  ASSERT_EQ(LoadScriptText(main.c_str()), kScriptTextDone);
  // One byte more than the length is allotted; the count returned by the copy is what the parser
  // gets as its length.
  std::vector<char> text(static_cast<size_t>(GetScriptTextLength()) + 1);
  int64_t n = CopyScriptText(text.data());
  CScript script("\x7F", false);
  EXPECT_EQ(script.StartScriptParsing(text.data(), n), kParseSyntaxError);
  EXPECT_EQ(std::string(script.GetErrorText()),
            "TYLDERROR 0050. Illegal directive in file '" + inc +
                "' at line 3 found identifier 'bogus'.\n");
  remove(inc.c_str());
  remove(main.c_str());
  rmdir(dir);
  ClearScriptText();
}

TEST_F(ParseDriver, ReportingStandardErrorAndTheMessageFileBanner) {
  // The banner is written once per reset, across objects, so an earlier test could have used it
  // up.
  ResetMessageFileBanner();
  FILE* messages = tmpfile();
  ASSERT_NE(messages, nullptr);
  const std::string bad = "bogus";
  const std::string import = "IMPORT @x";
  testing::internal::CaptureStderr();
  {
    // Two objects share the file, which shows that the banner state does not belong to one object.
    CSyntBlock first("\x7F", false, messages);
    // The IMPORT slot is null, but ParseRule has stored the script type by then, so the banner
    // reads IMPORTING. 9 is the length of "IMPORT @x".
    EXPECT_EQ(first.StartScriptParsing(import.data(), 9), kParseBadRule);
    CSyntBlock second("\x7F", false, messages);
    EXPECT_EQ(second.StartScriptParsing(bad.data(), 5), kParseSyntaxError);
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "TYLDERROR 0030. Unknown program error during parsing.\n"
            "TYLDERROR 0050. Illegal directive in file '' at line 1 found identifier 'bogus'.\n");
  // The stream was written last, and C requires a repositioning before it is read; this also
  // brings the banner back into reach.
  rewind(messages);
  std::string content;
  char buf[512];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, messages)) > 0) content.append(buf, got);
  fclose(messages);
  const std::string head = "\n==========================================\n\nIMPORTING DATA on ";
  // A missing banner has to stop the test here, since substr throws when content is shorter than
  // head.
  ASSERT_EQ(content.rfind(head, 0), 0u) << content;
  // The date: 24 characters and a line feed, then both error texts.
  std::string rest = content.substr(head.size());
  ASSERT_GT(rest.size(), 25u);
  EXPECT_EQ(rest[24], '\n');
  // The message file holds the same two texts as standard error, in the same order, after the one
  // banner.
  EXPECT_EQ(rest.substr(25), err);
  EXPECT_EQ(CountOf(content, "PORTING DATA"), 1);

  // A script object of the driver prints nothing and keeps the text.
  testing::internal::CaptureStderr();
  CScript quiet("\x7F", false);
  EXPECT_EQ(quiet.StartScriptParsing(bad.data(), 5), kParseSyntaxError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(CountOf(quiet.GetErrorText(), "TYLDERROR 0050"), 1);
  // A head that is no directive fails through SyntaxError(1, 0), which leaves rule 1 and no
  // expected kind.
  EXPECT_EQ(quiet.GetErrorRule(), 1);
  EXPECT_EQ(quiet.GetExpectedKind(), 0);
}

TEST_F(ParseDriver, TheDriversRefusals) {
  // With a succeeding procedure in each slot, the refusals below come from the checks in
  // ParseForDriver, apart from "bogus", which fails at its head.
  for (int type = 1; type < 8; ++type) SetStatementProc(type, TestStatement);
  struct Case {
    const char* text;
    int firstSource;
    int lookups;
    int result;
    const char* error;
  };
  // The result is 0x1000000 for a wrong script type, 0x2000000 for lookups and 0x3000000 for a
  // pipe source. With a pipe and two lookups the pipe is reported, as it is checked first. The
  // source kind comes from the plan, not from the text, so the ODBCIMPORT case can claim standard
  // input.
  const Case cases[] = {
      {"IMPORT @x", kSourceFile, 0, 0, ""},
      {"ODBCIMPORT {", kSourceStdin, 0, 0, ""},
      {"EXPORT @x", kSourceFile, 0, 0x1000000,
       "TYLDERROR 0256. Invalid script operation. Only IMPORT and ODBCIMPORT allowed."},
      {"KVFEXPORT @x", kSourceFile, 0, 0x1000000,
       "TYLDERROR 0256. Invalid script operation. Only IMPORT and ODBCIMPORT allowed."},
      {"IMPORT |\\\\.\\pipe\\p", kSourcePipe, 0, 0x3000000, "TYLDERROR 0768. Cannot read from pipe."},
      {"IMPORT @x", kSourceFile, 2, 0x2000000,
       "TYLDERROR 0512. Cannot access the script containing LookUp function."},
      {"IMPORT |\\\\.\\pipe\\p", kSourcePipe, 2, 0x3000000, "TYLDERROR 0768. Cannot read from pipe."},
      {"bogus", kSourceFile, 0, 4,
       "TYLDERROR 0050. Illegal directive in file '' at line 1 found identifier 'bogus'."},
  };
  for (const Case& c : cases) {
    g_Plan.firstSource = c.firstSource;
    g_Plan.lookups = c.lookups;
    CScript script("\x7F", false);
    testing::internal::CaptureStderr();
    EXPECT_EQ(script.ParseForDriver(c.text, static_cast<int64_t>(strlen(c.text))), c.result)
        << c.text;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // ParseForDriver strips the line feed, so these texts end at the full stop; success leaves an
    // empty text.
    EXPECT_STREQ(script.GetErrorText(), c.error) << c.text;
  }
  // The statement ran on the parse thread with its large stack.
  EXPECT_STREQ(g_Plan.threadName, "Parse");
  // The platform may round a stack size up, hence at least 64 MiB rather than exactly that.
  EXPECT_GE(g_Plan.stackSize, static_cast<size_t>(0x4000000));

  // The export query's position is handed back on success.
  CSyntBlock block("\x7F", false, nullptr);
  // Starts at -1 so that the 0 expected below proves that the call stored a position;
  // TestStatement sets none.
  int64_t where = -1;
  EXPECT_EQ(block.StartScriptParsing("EXPORT @x", 9, &where), kParseOk);
  EXPECT_EQ(where, 0);
  EXPECT_EQ(block.GetScriptType(), kScriptExport);
}

TEST_F(ParseDriver, RefusalsAndSyntaxErrorsOfAStatement) {
  // A statement that refuses at the symbol it has just consumed, one that
  // names a field, and one that expects a symbol it does not find.
  SetStatementProc(kScriptImport, [](CSyntBlock& b) -> int {
    // Expect has consumed IMPORT, so the file name is current here, and advancing makes it the
    // previous symbol.
    if (b.Lex().Advance() != 0) return kParseScannerError;
    return b.Refuse(9, 0, true);
  });
  SetStatementProc(kScriptExecSql, [](CSyntBlock& b) -> int {
    // ParseScript resets these arguments before the procedure runs, so they must be filled in
    // here. The pointer is used after the procedure has returned, which a string literal survives.
    b.ErrorArgs().currentField = "f1";
    return b.Refuse(115, 0);
  });
  // The symbol after EXPORT is the integer 5, so Expect fails and notes rule 2. ParseRule then
  // leaves that rule alone because it is no longer 0; with rule 1 the message would not be number
  // 51.
  SetStatementProc(kScriptExport, [](CSyntBlock& b) -> int { return b.Expect(2, kSymFileName); });
  struct Case {
    const char* text;
    int result;
    const char* error;
  };
  const Case cases[] = {
      {"IMPORT\n @d*.txt {", 2, "TYLDERROR 0009 in file '' at line 2. Invalid file name: 'd*.txt'.\n"},
      {"EXECSQL PIC", 2,
       "TYLDERROR 0115 in file '' at line 1. PICTURE has been defined more than once on field "
       "'f1'.\n"},
      {"EXPORT 5", 4,
       "TYLDERROR 0051. Missing file specification in file '' at line 1 found integer constant "
       "'5'.\n"
       "  A file name follows '@', as in IMPORT @orders.csv { ... }; corvload -h shows a whole script.\n"},
  };
  for (const Case& c : cases) {
    CScript script("\x7F", false);
    EXPECT_EQ(script.StartScriptParsing(c.text, static_cast<int64_t>(strlen(c.text))), c.result);
    EXPECT_STREQ(script.GetErrorText(), c.error);
  }
}

TEST_F(ParseDriver, ParseThreadThatCannotStart) {
  // The switch is read ahead of threads.Start, so the failure needs no real shortage of threads.
  // TearDown turns it off again.
  SetParseThreadStartFailure(true);
  CSyntBlock block("\x7F", false, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(block.StartScriptParsing("IMPORT", 6), kParseThreadFailed);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nCannot start script parsing thread.\n");
  // ParseScript did not run, so the object holds no message and the caller has to go by the return
  // code.
  EXPECT_STREQ(block.GetErrorText(), "");
}

TEST(SyntaxMessages, ChoiceByRuleExpectedKindAndSymbol) {
  struct Row {
    int rule, expected, kind;
    const char* text;
    bool wordMode, expression;
    int number;
    const char* phrase;
  };
  // Rows that share a rule differ in the field that decides. Rule 1 gives 49 for a brace and 50
  // for an identifier, but 55 for the identifier when an opening brace was expected. Rule 32 with
  // a string gives 56 in word mode and 48 outside it. Rule 96 gives 63 when a closing brace was
  // expected and 48 for expected kind 12.
  const Row rows[] = {
      {1, 0, kSymDelimiters, "@", false, false, 49, "Missing directive"},
      {1, 0, kKwOpenBrace, "{", false, false, 49, "Missing directive"},
      {1, 0, kSymFileName, "f", false, false, 49, "Missing directive"},
      {1, 0, kSymPipeName, "p", false, false, 49, "Missing directive"},
      {1, 0, kSymIdent, "x", false, false, 50, "Illegal directive"},
      {2, 33, kSymIdent, "x", false, false, 51, "Missing file specification"},
      {38, 3, kSymIdent, "x", false, false, 52, "Missing value or command specification"},
      {44, 3, kSymIdent, "x", false, false, 52, "Missing value or command specification"},
      {3, 0, kKwOpenBrace, "{", false, false, 54, "Missing section specifier"},
      {3, 0, kSymIdent, "x", false, false, 53, "Illegal command specification"},
      {4, 0, kSymIdent, "x", false, false, 54, "Missing section specifier"},
      {72, 0, kSymIdent, "x", false, false, 54, "Missing section specifier"},
      {1, kKwOpenBrace, kSymIdent, "x", false, false, 55, "Missing section opening delimiter"},
      {4, kKwOpenBrace, kSymIdent, "x", false, false, 55, "Missing section opening delimiter"},
      {22, 0, kSymIdent, "x", false, false, 55, "Missing section opening delimiter"},
      {47, 0, kSymInt, "5", false, false, 57, "Missing field specifier"},
      {47, 0, kKwOpenParen, "(", false, false, 57, "Missing field specifier"},
      {32, 0, kKwStar, "*", true, false, 57, "Missing field specifier"},
      {32, 0, kSymDelimiters, ",", true, false, 57, "Missing field specifier"},
      {47, 0, kSymString, "s", false, false, 56, "Invalid field specifier"},
      {32, 0, kSymString, "s", true, false, 56, "Invalid field specifier"},
      {48, 0, kSymIdent, "x", false, false, 58, "Missing field definition"},
      {48, 0, kKwCloseBrace, "}", false, false, 58, "Missing field definition"},
      {48, 0, kKwPic, "PIC", false, false, 58, "Missing field definition"},
      {48, 0, kKwNullIf, "NULLIF", false, false, 58, "Missing field definition"},
      {48, 0, kKwMissingIf, "MISSINGIF", false, false, 58, "Missing field definition"},
      {35, 0, kSymIdent, "x", false, false, 59, "Invalid field definition"},
      {58, 3, kSymIdent, "x", false, false, 59, "Invalid field definition"},
      {34, 0, kSymIdent, "x", false, false, 61, "Illegal clause"},
      {65, 0, kSymIdent, "x", false, false, 61, "Illegal clause"},
      {66, 2, kSymIdent, "x", false, false, 62, "Illegal expression"},
      {110, 28, kSymIdent, "x", false, true, 62, "Illegal expression"},
      {96, kKwCloseBrace, kSymIdent, "x", false, false, 63, "Missing section closing delimiter"},
      {20, 0, kKwOpenBrace, "{", false, false, 64, "Missing table specification"},
      {32, 0, kSymString, "s", false, false, 48, nullptr},
      {96, 12, kSymIdent, "x", false, false, 48, nullptr},
  };
  for (const Row& r : rows) {
    SyntaxContext c;
    c.rule = r.rule;
    c.expected = r.expected;
    c.kind = r.kind;
    c.text = r.text;
    c.wordMode = r.wordMode;
    c.parsingExpression = r.expression;
    // Starts as a non-null text, so the null check below passes just when ChooseSyntaxMessage
    // itself writes null.
    const char* phrase = "unset";
    EXPECT_EQ(ChooseSyntaxMessage(c, &phrase), r.number) << r.rule << "/" << r.kind;
    if (r.phrase) {
      EXPECT_STREQ(phrase, r.phrase);
    } else {
      EXPECT_EQ(phrase, nullptr);
    }
  }
}

TEST(SyntaxMessages, FoundSymbolTexts) {
  struct Row {
    int kind;
    std::string text;
    std::string found;
  };
  // The two lengths lie on either side of the cut: 1021 characters are shown whole, while 1022
  // become the first 1021 followed by "...".
  const std::string long1021(1021, 'x'), long1022(1022, 'x');
  // Some kinds do not quote their text: column and table names give a description alone, while a
  // position range gives its bare text. A keyword comes out in capitals, so "record" becomes
  // "RECORD", and "}" is quoted without the word keyword.
  const std::vector<Row> rows = {
      {kSymIdent, "a", "identifier 'a'"},
      {kSymInt, "5", "integer constant '5'"},
      {kSymFloat, "1.5", "float constant '1.5'"},
      {kSymString, "s", "string 's'"},
      {kSymSql, "x", "SQL command 'x'"},
      {kSymFileName, "f", "file name 'f'"},
      {kSymNullString, "n", "NULL string 'n'"},
      {kSymPicture, "p", "picture specification 'p'"},
      {kSymDelimiters, ",", "field delimiters ','"},
      {kSymPipeName, "q", "named pipe name 'q'"},
      {kSymColumnName, "a.b.c", "column name"},
      {kSymTableName, "a.b", "table name"},
      {kSymEnd, "", "end of file"},
      {kSymPosRange, "1:5", "1:5"},
      {kSymBrace, "b", "b"},
      {25, "record", "\"RECORD\" keyword"},
      {kKwCloseBrace, "}", "\"}\""},
      {kSymIdent, long1021, "identifier '" + long1021 + "'"},
      {kSymIdent, long1022, "identifier '" + long1021 + "...'"},
  };
  for (const Row& r : rows) {
    char out[2048];
    DescribeSymbol(out, sizeof out, r.kind, r.text.c_str());
    EXPECT_EQ(out, r.found) << r.kind;
  }
  // The whole message with the cut symbol and the "Unexpected" form.
  SyntaxContext c;
  // Rule 96 with expected kind 12 is a row without a phrase in the test above, so the message
  // takes the "Unexpected" form under number 48.
  c.rule = 96;
  c.expected = 12;
  c.kind = kSymIdent;
  c.text = long1022.c_str();
  c.line = 7;
  char out[kErrorTextSize];
  EXPECT_EQ(FormatSyntaxMessage(out, sizeof out, c), 48);
  EXPECT_EQ(std::string(out),
            "TYLDERROR 0048. Unexpected identifier '" + long1021 + "...' in file '' at line 7.\n");
  c.rule = 2;
  EXPECT_EQ(FormatSyntaxMessage(out, sizeof out, c), 51);
  EXPECT_EQ(std::string(out), "TYLDERROR 0051. Missing file specification in file '' at line 7 found "
                              "identifier '" + long1021 + "...'.\n"
                              "  A file name follows '@', as in IMPORT @orders.csv { ... }; corvload -h shows a whole script.\n");
  // Scanner messages quote the symbol too; SQL text names a statement.
  FormatScannerMessage(out, sizeof out, kLexInvalid, kSymSql, "select x", 3);
  EXPECT_STREQ(out, "TYLDERROR 0028 in file '' at line 3. Invalid SQL statement 'select x'.\n");
  FormatScannerMessage(out, sizeof out, kLexInvalid, kSymNone, "\\", 0);
  EXPECT_STREQ(out, "TYLDERROR 0028. Invalid token '\\'.\n");
}

TEST(ActionMessages, TextsByNumber) {
  // The first argument is given 4 and allows 4; the second is given 4 and allows 1. The message
  // has to pass over the first and name argument number 2, asking for <int> instead of <char>.
  ArgTypeStatus fn;
  fn.isFunction = true;
  fn.name = "MID";
  fn.count = 2;
  fn.given[0] = 4;
  fn.allowed[0] = 4;
  fn.given[1] = 4;
  fn.allowed[1] = 1;
  fn.givenName[1] = "char";
  fn.allowedName[1] = "int";
  // A copy whose second argument allows 5, which accepts the given 4. With no mismatch left to
  // name, the message falls back to its general text.
  ArgTypeStatus fits = fn;
  fits.allowed[1] = 5;
  // isFunction keeps its default here, and the message takes the operator form, which lists both
  // given type names.
  ArgTypeStatus op;
  op.name = "+";
  op.count = 2;
  op.givenName[0] = "int";
  op.givenName[1] = "char";

  struct Row {
    int number, argument;
    ActionErrorArgs args;
    std::string text;
  };
  // Builds a row's arguments in place by running set on a fresh object, so fields that a row does
  // not name keep their defaults.
  auto with = [](auto set) {
    ActionErrorArgs a;
    set(a);
    return a;
  };
  // The 4 is the line number passed to FormatActionMessage below. Rows that leave this part out
  // expect a message without a position even though a line is given.
  const std::string at = " in file '' at line 4. ";
  // Some numbers choose their text from the arguments. 13 takes undefinedField before fieldByArg.
  // 24 names the field or, without one, SKIPIF. 35 has a range of 2 to 3 and states the minimum
  // for 1 argument and the maximum for 4. 82 drops the position for argument 0x40 and keeps it for
  // 0x21. 5 and 300 get the general unknown-error text.
  const std::vector<Row> rows = {
      {1, 0, {}, "TYLDERROR 0001" + at + "MAXERR statement has been defined more than once.\n"},
      {4, 0, {}, "TYLDERROR 0004" + at + "SELREF statement has been defined more than once.\n"},
      {8, 0, {}, "TYLDERROR 0008" + at + "NULL statement has been defined more than once.\n"},
      {9, 0, with([](ActionErrorArgs& a) { a.name = "d*.txt"; }),
       "TYLDERROR 0009" + at + "Invalid file name: 'd*.txt'.\n"},
      {31, 0, with([](ActionErrorArgs& a) { a.name = "p"; }),
       "TYLDERROR 0031" + at + "Invalid pipe name: 'p'.\n"},
      {11, 0, with([](ActionErrorArgs& a) { a.currentField = "f"; }),
       "TYLDERROR 0011" + at + "Invalid picture specification on field 'f'.\n"},
      {13, 2, with([](ActionErrorArgs& a) { a.undefinedField = "u"; a.fieldByArg = "g"; }),
       "TYLDERROR 0013. Missing field specification: 'u'\n"},
      {13, 2, with([](ActionErrorArgs& a) { a.fieldByArg = "g"; }),
       "TYLDERROR 0013. Missing field specification: 'g'.\n"},
      {13, 2, {}, "TYLDERROR 0013. "},
      {14, 1, with([](ActionErrorArgs& a) { a.fieldByArg = "g"; }),
       "TYLDERROR 0014. Invalid field length specification: 'g'.\n"},
      {18, 0, with([](ActionErrorArgs& a) { a.name = "c"; a.name2 = "f"; a.inColumnList = true; }),
       "TYLDERROR 0018" + at + "Column 'c' is referencing an undefined field 'f'.\n"},
      {18, 0, with([](ActionErrorArgs& a) { a.name2 = "f"; }),
       "TYLDERROR 0018" + at + "Undefined field 'f' found in SKIPIF clause.\n"},
      {20, 0, with([](ActionErrorArgs& a) { a.currentField = "f"; }),
       "TYLDERROR 0020" + at + "Invalid position value in 'f' (must be >= 1 and <= 262144).\n"},
      {21, 0, with([](ActionErrorArgs& a) { a.currentField = "f"; }),
       "TYLDERROR 0021" + at + "Invalid length value in 'f' (must be >= 1 and <= 262144).\n"},
      {23, 0, with([](ActionErrorArgs& a) { a.rejectFile = "d.pct"; }),
       "TYLDERROR 0023. Unable to open rejected rows file: 'd.pct'.\n"},
      {24, 3, with([](ActionErrorArgs& a) { a.fieldByArg = "g"; }),
       "TYLDERROR 0024. Invalid position reference for field 'g'.\n"},
      {24, 3, {}, "TYLDERROR 0024. Invalid position reference in SKIPIF.\n"},
      {27, 0, {}, "TYLDERROR 0027" + at + "Error found in SQL <UPDATE>.\n"},
      {29, 0, with([](ActionErrorArgs& a) { a.typeName = "int"; }),
       "TYLDERROR 0029" + at + "Illegal expression type found. Expected <int>.\n"},
      {35, 0, with([](ActionErrorArgs& a) { a.functionName = "MID"; a.minArgs = 2; a.maxArgs = 3; a.givenArgs = 1; }),
       "TYLDERROR 0035" + at + "Wrong number of arguments in 'MID' function call. Must be at least 2.\n"},
      {35, 0, with([](ActionErrorArgs& a) { a.functionName = "MID"; a.minArgs = 2; a.maxArgs = 3; a.givenArgs = 4; }),
       "TYLDERROR 0035" + at + "Wrong number of arguments in 'MID' function call. Must be maximum 3.\n"},
      {41, 0, with([&](ActionErrorArgs& a) { a.status = &fn; }),
       "TYLDERROR 0041" + at + "Illegal data type <char> for argument number 2 in 'MID' function. "
       "'MID' requires <int> not <char>.\n"},
      {41, 0, with([&](ActionErrorArgs& a) { a.status = &fits; }),
       "TYLDERROR 0041" + at + "Illegal arguments in call of function 'MID' found.\n"},
      {41, 0, with([&](ActionErrorArgs& a) { a.status = &op; }),
       "TYLDERROR 0041" + at + "Invalid operator for data type(s). <int>,<char> not operable by '+'.\n"},
      {65, 256, {}, "TYLDERROR 0065" + at + "Null value too long, must be <= 256.\n"},
      {69, 260, {}, "TYLDERROR 0069" + at + "File name too long, must be <= 260.\n"},
      {73, 5, {}, "TYLDERROR 0073" + at + "Boolean indicator too long, must be <= 128.\n"},
      {82, 0x40, {}, "TYLDERROR 0082. Invalid encryption key format or encryption option specified in the script.\n"},
      {82, 0x21, {}, "TYLDERROR 0082" + at + "Invalid encryption key format or encryption option specified in the script.\n"},
      {83, 0, {}, "TYLDERROR 0083. Maximum number of fields/columns exceeded. Current limit is 4096.\n"},
      {96, 0, with([](ActionErrorArgs& a) { a.value = 0; }),
       "TYLDERROR 0096" + at + "Invalid position value in (pos:len). 0 (must be >= 1).\n"},
      {97, 0, with([](ActionErrorArgs& a) { a.value = 262145; }),
       "TYLDERROR 0097" + at + "Invalid length value in (pos:len). 262145 (must be >= 1 && <= 262144).\n"},
      {99, 0, {}, "TYLDERROR 0099" + at + "Unable to locate 'tyldodbc64.dll' file.\n"},
      {100, 4, {}, "TYLDERROR 0100" + at + "Unable to find function TYLDODBC_ImportBuffer() in 'tyldodbc64.dll'.\n"},
      {101, 0, with([](ActionErrorArgs& a) { a.name = "x.dsn"; }),
       "TYLDERROR 0101. Can't open DSN file 'x.dsn'.\n"},
      {102, 0, with([](ActionErrorArgs& a) { a.name = "myds"; }),
       "TYLDERROR 0102. DSN file 'myds' doesn't exist on the registry.\n"},
      {113, 0, with([](ActionErrorArgs& a) { a.name = "f"; }),
       "TYLDERROR 0113" + at + "Invalid number of arguments in definition of the user function 'f' (must be > 0 and <= 10).\n"},
      {114, 0, {}, "TYLDERROR 0114" + at + "Too many user functions (must be <= 1024).\n"},
      {116, 0, with([](ActionErrorArgs& a) { a.currentField = "f"; }),
       "TYLDERROR 0116" + at + "NULLIF has been defined more than once on field 'f'.\n"},
      {123, 0, with([](ActionErrorArgs& a) { a.name = "c"; a.name2 = "L"; }),
       "TYLDERROR 0123" + at + "Unknown attribute column 'c' for lookup 'L'.\n"},
      {124, 0, with([](ActionErrorArgs& a) { a.name = "c"; a.name2 = "L"; }),
       "TYLDERROR 0124" + at + "Duplicate key column 'c' for lookup 'L'.\n"},
      {129, 0, {}, "TYLDERROR 0129. Too many data files found (must be <= 16384).\n"},
      {130, 0, {}, "TYLDERROR 0130. No data files found. Nothing to load.\n"},
      {131, 0, {}, "TYLDERROR 0131. No columns defined for load.\n"},
      {132, 0, {}, "TYLDERROR 0132" + at + "Lookup name to long.\n"},
      {133, 0, {}, "TYLDERROR 0133. Too many KVF files found (must be <= 16384).\n"},
      {5, 0, {}, "TYLDERROR 0005" + at + "Unknown error occured.\n"},
      {300, 0, {}, "TYLDERROR 0300" + at + "Unknown error occured.\n"},
  };
  for (const Row& r : rows) {
    char out[kErrorTextSize];
    FormatActionMessage(out, sizeof out, MakeErrorCode(r.number, r.argument), r.args, 4);
    EXPECT_EQ(std::string(out), r.text) << r.number;
  }
  // Without a position the positional messages drop it.
  char out[kErrorTextSize];
  FormatActionMessage(out, sizeof out, MakeErrorCode(36, 0), ActionErrorArgs{}, 0);
  EXPECT_STREQ(out, "TYLDERROR 0036. Invalid expression.\n");
}
