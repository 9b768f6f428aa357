// The call trace: golden files of one short program at levels 1 to 3, the
// switch, the name tables and value printers, the cuts and the password
// masking, and two threads tracing at once.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "client/library/support/cliinternal.h"
#include "client/odbc/tests/odbc_helpers.h"
#include "client/tests/support_helpers.h"

namespace {

// Blank lines stay in the result as empty strings, and a final newline adds no extra entry. The
// thread test needs the blank ones, because an empty line closes each entry block it matches.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Does `text` at `at` follow `shape` ('9' a digit, 'X' an upper-case hex
// digit, anything else itself)?
bool shaped(const std::string& text, size_t at, const char* shape) {
  // The loop ends at the shape's NUL, and the size check makes a text that is too short count as a
  // mismatch instead of being read past its end: shape "99" at the last character of "17" fails on
  // its second step.
  for (size_t k = 0; shape[k]; ++k) {
    if (at + k >= text.size()) return false;
    char c = text[at + k];
    bool digit = c >= '0' && c <= '9';
    // Each arm of the condition is true on a mismatch. The 'x' of "0x" is lower case, so it stands
    // for itself, and lower-case hex digits in the text do not satisfy 'X'.
    if (shape[k] == '9' ? !digit : shape[k] == 'X' ? !(digit || (c >= 'A' && c <= 'F')) : c != shape[k])
      return false;
  }
  return true;
}

// Timestamps become <time>; each distinct pointer <pN> in the order seen.
std::string maskVolatile(const std::string& text) {
  static const char stamp[] = "9999-99-99 99:99:99.999";
  // Exactly sixteen hex digits follow "0x", so a shorter hexadecimal number in the text is left
  // unmasked, while a null handle printed in full width is masked like any other pointer.
  static const char pointer[] = "0xXXXXXXXXXXXXXXXX";
  // The numbering lives for one call, so every masked text starts again at <p1> and a golden file
  // does not depend on what ran before it.
  std::map<std::string, int> seen;
  std::string out;
  // There is no increment here because each branch advances on its own: by the whole match after a
  // replacement, by one character otherwise. Replaced text is never scanned again.
  for (size_t i = 0; i < text.size();) {
    if (shaped(text, i, stamp)) {
      out += "<time>";
      i += sizeof stamp - 1;
    } else if (shaped(text, i, pointer)) {
      // The candidate number is computed before the insertion, and emplace leaves an existing
      // entry alone. Pointers A, B, A therefore become <p1>, <p2>, <p1>, which lets a golden file
      // show that two lines name the same handle. The sizeof counts the NUL, hence the minus one.
      auto found = seen.emplace(text.substr(i, sizeof pointer - 1), int(seen.size()) + 1).first;
      out += "<p" + std::to_string(found->second) + ">";
      i += sizeof pointer - 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Drives the trace that the whole test program shares through OdbcTrace(). A test calls start,
// runs driver calls or writers, calls stop and then reads the file from its own temporary folder.
// Since the trace outlives the fixture, everything start changes has to be undone in TearDown.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override { OdbcStartUp(); }
  // The order matters: the trace is closed first, then names and environment are put back, and
  // only then is the configuration read again, so that the restart no longer sees this test's
  // folder. The folder itself goes later, with the members.
  void TearDown() override {
    stop();
    // JdbcNamesChooseTheFileAndTheKey sets other names, and the remaining tests count on the key
    // ODBCTrace and the file odbc.trc.
    OdbcTraceSetNames("ODBCTrace", "odbc.trc");
    corvane.reset();
    CliConfigCacheReset();
    OdbcTraceRestart();  // the test program's empty settings: off
  }
  // The trace reopened under these [Trace] lines; destination: the folder.
  void start(const std::string& lines, const std::string& destination = "") {
    // The text of `lines` must be empty or end in a newline, or TraceDestination would run into
    // its last line. The stream is a temporary, so the file is complete and closed before the
    // restart below reads it; a second start in the same test overwrites the earlier settings.
    std::ofstream(dir.file("corvane.ini"))
        << "[Trace]\n"
        << lines << "TraceDestination=" << (destination.empty() ? dir.path() : destination) << "\n";
    corvane.reset();  // a scope restores what it found: the older one goes first
    corvane = std::make_unique<EnvScope>("CORVANE", ("SUPPORT: " + dir.path()).c_str());
    // The cache has to be dropped before the restart. A second start reuses the same path with
    // other contents, so settings remembered from the first would hide the new lines.
    CliConfigCacheReset();
    OdbcTraceRestart();
  }
  // Runs a second time from TearDown when the test has already called it, so it has to work on a
  // closed trace, and on one that was never switched on.
  void stop() { CliTraceClose(OdbcTrace()); }
  std::string file(const char* name = "odbc.trc") { return ReadWholeFile(dir.file(name)); }
  // The trace, its volatile parts masked, against golden/<name>
  // (ODBC_GOLDEN_UPDATE=1 writes it instead); the masked trace.
  std::string expectGolden(const std::string& name) {
    // Masking comes before both the write and the comparison, so the golden file holds the masked
    // form and the two sides are always in the same shape.
    std::string got = maskVolatile(file());
    std::string golden = std::string(ODBC_TEST_SOURCE_DIR) + "/golden/" + name;
    // Only the presence of the variable counts, so even the value 0 turns the update on. The
    // temporary stream closes at the end of the statement; the comparison below then reads back
    // what was just written and normally passes, which means an update run checks nothing about
    // the contents.
    if (std::getenv("ODBC_GOLDEN_UPDATE")) std::ofstream(golden, std::ios::binary) << got;
    EXPECT_EQ(got, ReadWholeFile(golden));
    return got;
  }
  // The lines one block of writers writes at level 3.
  template <typename F>
  std::vector<std::string> capture(F&& writers) {
    // Works at level 3 since the lower levels leave out the arguments these writers print. Callers
    // compare exact line counts and some capture several times in one test, so they rely on each
    // start beginning with an empty trace file.
    start("ODBCTrace=3\n");
    // A non-fatal check is needed because the ASSERT macros return without a value and this
    // function returns a vector. The writers have to run between TraceBegin and TraceEnd, as a
    // driver call's own lines do.
    EXPECT_TRUE(TraceBegin());
    writers();
    TraceEnd();
    stop();
    std::vector<std::string> out;
    // Drops blank lines and those that begin with "Tracing ", leaving just the writers' lines;
    // rfind with position 0 is a test for a prefix. A writer that prints nothing is thus visible
    // as a missing entry.
    for (const std::string& line : splitLines(file()))
      if (!line.empty() && line.rfind("Tracing ", 0) != 0) out.push_back(line);
    return out;
  }
  // Holds corvane.ini and, by default, the trace files. Declared before `corvane`, so it is
  // destroyed after it and the environment never points at a removed folder.
  TempDir dir;
  // Keeps CORVANE pointing at `dir` while it lives; null until the first start.
  std::unique_ptr<EnvScope> corvane;
};

// ---------------------------------------------------------------- golden files

void runShortProgram() {
  // The ASSERT macros return from this function only, so after a failure the caller still closes
  // the trace and compares the golden file, which then differs as well.
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHDESC desc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, SQLPOINTER(SQL_OV_ODBC3), 0), SQL_SUCCESS);
  SQLINTEGER version = 0;
  EXPECT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
  EXPECT_EQ(SQLSetDescField(desc, 2, SQL_DESC_CONCISE_TYPE, SQLPOINTER(SQL_C_SLONG), 0), SQL_SUCCESS);
  SQLSMALLINT count = 0, type = 0;
  SQLINTEGER length = 0;
  EXPECT_EQ(SQLGetDescField(desc, 0, SQL_DESC_COUNT, &count, 0, &length), SQL_SUCCESS);
  // Record 2 is the highest one set so far, so record 4 lies past the end and the call reports no
  // data rather than an error. The trace gets a return code other than success this way.
  EXPECT_EQ(SQLGetDescField(desc, 4, SQL_DESC_TYPE, &type, 0, nullptr), SQL_NO_DATA);
  // 0xD800 is the first half of a surrogate pair, and 'x' cannot be the second half, so the
  // conversion fails. The failure also leaves the diagnostic record that SQLGetDiagRec reads next.
  const SQLWCHAR lone[] = {0xD800, 'x', 0};  // no UTF-8 form
  EXPECT_EQ(SQLSetDescFieldW(desc, 1, SQL_DESC_NAME, const_cast<SQLWCHAR*>(lone), SQL_NTS), SQL_ERROR);
  SQLCHAR state[6] = "", message[100] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT textLength = 0;
  // Has to follow the failing call directly: under ODBC the next call on the descriptor that is
  // not a diagnostic one clears its records.
  EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DESC, desc, 1, state, &native, message, sizeof message,
                          &textLength),
            SQL_SUCCESS);
  SQLSMALLINT nameLength = 0, subType = 0, precision = 0, scale = 0;
  SQLLEN octets = 0;
  EXPECT_EQ(SQLGetDescRec(desc, 2, nullptr, 0, &nameLength, &type, &subType, &octets, &precision,
                          &scale, nullptr),
            SQL_SUCCESS);
  SQLINTEGER number = 0;
  SQLSMALLINT numberLength = 0;
  EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DESC, desc, 0, SQL_DIAG_NUMBER, &number, 0, &numberLength),
            SQL_SUCCESS);
  EXPECT_EQ(SQLCopyDesc(desc, nullptr), SQL_ERROR);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

// Runs the same calls at each level, so the three golden files differ only in how much the level
// lets through. Level 2, for example, is compared with trace_level2.txt.
TEST_F(TraceTest, ShortProgramMatchesTheGoldenFileOfEachLevel) {
  for (int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    start("ODBCTrace=" + std::to_string(level) + "\n");
    runShortProgram();
    stop();
    expectGolden("trace_level" + std::to_string(level) + ".txt");
  }
}

// Connection attributes, information and transactions without a session, at level 3.
void runAttributeProgram() {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, SQLPOINTER(SQL_OV_ODBC3), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, SQLPOINTER(SQL_AUTOCOMMIT_ON), 0), SQL_SUCCESS);
  EXPECT_EQ(SQLSetConnectAttr(dbc, VORN_MONEY_PICTURE, SQLPOINTER("$9.99"), SQL_NTS), SQL_SUCCESS);
  SQLINTEGER timeout = 0, length = 0;
  EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, &timeout, 0, &length), SQL_SUCCESS);
  char text[8] = "";
  EXPECT_EQ(SQLGetConnectAttr(dbc, VORN_SERVER_NAME, text, sizeof text, &length), SQL_SUCCESS_WITH_INFO);
  SQLSMALLINT infoLength = 0;
  // The version has the form ##.##, five characters and a NUL, so it fits the eight-byte buffer
  // and the call returns plain success.
  EXPECT_EQ(SQLGetInfo(dbc, SQL_DRIVER_ODBC_VER, text, sizeof text, &infoLength), SQL_SUCCESS);
  SQLUSMALLINT capable = 0;
  EXPECT_EQ(SQLGetInfo(dbc, SQL_TXN_CAPABLE, &capable, 0, &infoLength), SQL_SUCCESS);
  SQLINTEGER nativeLength = 0;
  // The connection holds no session, which makes this call fail, while the commit below is still
  // expected to succeed. Both outcomes are part of the golden file.
  EXPECT_EQ(SQLNativeSql(dbc, (SQLCHAR*)"select 1", SQL_NTS, (SQLCHAR*)text, sizeof text, &nativeLength),
            SQL_ERROR);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

TEST_F(TraceTest, AttributesAndInformationMatchTheirGoldenFile) {
  start("ODBCTrace=3\n");
  runAttributeProgram();
  stop();
  std::string got = maskVolatile(file());
  std::string golden = std::string(ODBC_TEST_SOURCE_DIR) + "/golden/trace_attributes.txt";
  if (std::getenv("ODBC_GOLDEN_UPDATE")) std::ofstream(golden, std::ios::binary) << got;
  EXPECT_EQ(got, ReadWholeFile(golden));
}

// One statement of a connection that holds session 7 (which the client
// library does not know), with `body` run on it; the statement is freed
// unless the body dropped it.
void runOnStatement(void (*body)(SQLHSTMT stmt)) {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, SQLPOINTER(SQL_OV_ODBC3), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  // Set before the statement is allocated, because ODBC gives statements only to a connection that
  // is open. A real login would need a server.
  static_cast<OdbcConnection*>(dbc)->Receipt = 7;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  body(stmt);
  // A body may end with SQL_DROP, as executeProgram does. The handle is then gone from the
  // registry, and freeing it again would be an error.
  if (RegistryCheck(stmt, SQL_HANDLE_STMT)) {
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
  }
  // Cleared before the connection is freed: ODBC refuses to free a connection that is still
  // connected.
  static_cast<OdbcConnection*>(dbc)->Receipt = 0;
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

// The description and binding calls of one statement, at level 3.
void describeProgram(SQLHSTMT stmt) {
  auto* s = static_cast<OdbcStatement*>(stmt);
  // Builds the description of a result by hand, so that the describing calls have columns to
  // report without a server having prepared anything.
  sqlda* a = SqldaNew(2);
  a->sqld = 2;
  a->sqlvar[1].sqltype = CORVANE_TYPE_INTEGER;
  a->sqlvar[1].sqllen = 4;
  std::strcpy(a->sqlvar[1].sqlcolumn, "AMOUNT");
  ASSERT_EQ(IrdFromSqlda(&s->Header.Diag, s, s->Ird, a), 0);
  s->ResultSqlda = a;
  s->ResultColumnCount = 2;
  SQLSMALLINT count = 0, type = 0, digits = 0, nullable = 0, length = 0;
  SQLULEN size = 0;
  EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
  SQLCHAR name[4] = "";
  // The name AMOUNT needs seven bytes with its NUL and the buffer has four, so the name is cut and
  // the call returns SQL_SUCCESS_WITH_INFO.
  EXPECT_EQ(SQLDescribeCol(stmt, 1, name, sizeof name, &length, &type, &size, &digits, &nullable),
            SQL_SUCCESS_WITH_INFO);
  SQLLEN number = 0;
  // A numeric field comes back through the last argument and a text field through the buffer and
  // its length, so this call and the next each pass null for the part they do not use.
  EXPECT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &number),
            SQL_SUCCESS);
  char text[20] = "";
  EXPECT_EQ(SQLColAttribute(stmt, 1, SQL_DESC_TYPE_NAME, text, sizeof text, &length, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(SQLColAttributes(stmt, 1, 19, nullptr, 0, nullptr, &number), SQL_ERROR);
  int32_t value = 0;
  SQLLEN indicator = 0;
  // The bindings made from here on keep addresses of this function's locals. That holds only
  // because nothing fetches or executes after the return: runOnStatement just frees the statement.
  EXPECT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &value, 0, &indicator), SQL_SUCCESS);
  EXPECT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text,
                             sizeof text, &indicator),
            SQL_SUCCESS);
  EXPECT_EQ(SQLSetParam(stmt, 2, SQL_C_LONG, SQL_INTEGER, 10, 0, &value, &indicator), SQL_SUCCESS);
}

TEST_F(TraceTest, DescriptionAndBindingMatchTheirGoldenFile) {
  start("ODBCTrace=3\n");
  runOnStatement(describeProgram);
  stop();
  expectGolden("trace_describe.txt");
}

// The preparing and executing calls of one statement without a server, at level 3.
void executeProgram(SQLHSTMT stmt) {
  // The client library knows no session 7: the text goes nowhere.
  const SQLWCHAR wide[] = {'S', 'E', 'L', 'E', 'C', 'T', ' ', '1', 0};
  EXPECT_EQ(SQLPrepareW(stmt, const_cast<SQLWCHAR*>(wide), SQL_NTS), SQL_ERROR);
  // The length -7 is negative but not SQL_NTS, so the call is refused. The text still reaches the
  // tracing code, and the test checks that the password stays out of the trace on this path too.
  EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"ALTER AUTHORIZATION u SET PASSWORD Tr4ce-secret", -7),
            SQL_ERROR);
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  SQLPOINTER token = nullptr;
  // No execution is waiting for data, so SQLParamData and SQLPutData are out of sequence; `token`
  // keeps its null value and is passed on as it is.
  EXPECT_EQ(SQLParamData(stmt, &token), SQL_ERROR);
  EXPECT_EQ(SQLPutData(stmt, token, 4), SQL_ERROR);
  SQLSMALLINT count = 0, type = 0;
  EXPECT_EQ(SQLNumParams(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(SQLDescribeParam(stmt, 1, &type, nullptr, nullptr, nullptr), SQL_NO_DATA);
  SQLLEN rows = 0;
  EXPECT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
  // No cursor is open, which SQLCloseCursor reports as an error.
  EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
  // 123 is no option of SQLFreeStmt; the call fails.
  EXPECT_EQ(SQLFreeStmt(stmt, 123), SQL_ERROR);
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
  // Has to stay the last call, since it frees the statement handle itself.
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
}

TEST_F(TraceTest, ExecutionCallsMatchTheirGoldenFile) {
  start("ODBCTrace=3\n");
  runOnStatement(executeProgram);
  stop();
  std::string got = expectGolden("trace_execute.txt");
  // Checked apart from the golden file: an update run would write a leaked password into that file
  // and then find both sides equal.
  EXPECT_EQ(got.find("Tr4ce-secret"), std::string::npos);
}

// ---------------------------------------------------------------- the switch

TEST_F(TraceTest, OnlyLevelsOneToThreeSwitchItOn) {
  // Covers off, a missing key, a number out of range, a non-number, and 12, whose first digit
  // alone would be a valid level.
  for (const char* lines : {"ODBCTrace=0\n", "", "ODBCTrace=7\n", "ODBCTrace=x\n", "ODBCTrace=12\n"}) {
    SCOPED_TRACE(lines);
    start(lines);
    EXPECT_FALSE(CliTraceIsOn(OdbcTrace()));
    // A refused TraceBegin opens no block, so no TraceEnd follows it here.
    EXPECT_FALSE(TraceBegin());
    SQLHENV env = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
    // The driver calls above must not even create the file; an empty one would fail too.
    EXPECT_FALSE(PathExists(dir.file("odbc.trc")));
  }
}

TEST_F(TraceTest, AFolderThatCannotBeWrittenLeavesItOffAndTheDriverWorks) {
  // A path below a plain file cannot be created by any user. Taking away write permission would
  // not stop a test that runs as root.
  std::ofstream(dir.file("plain")) << "a file, not a folder";
  start("ODBCTrace=3\n", dir.file("plain") + "/sub");
  EXPECT_FALSE(CliTraceIsOn(OdbcTrace()));
  SQLHENV env = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  SQLINTEGER value = 0;
  EXPECT_EQ(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &value, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

TEST_F(TraceTest, JdbcNamesChooseTheFileAndTheKey) {
  // The names are set before start, because the restart inside it looks up the key. The first
  // start then shows that ODBCTrace no longer counts, and the second that JDBCTrace works with
  // ODBCTrace at 0.
  OdbcTraceSetNames("JDBCTrace", "jdbc.trc");
  start("ODBCTrace=3\n");
  EXPECT_FALSE(CliTraceIsOn(OdbcTrace()));
  start("ODBCTrace=0\nJDBCTrace=2\n");
  ASSERT_TRUE(CliTraceIsOn(OdbcTrace()));
  SQLHENV env = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
  stop();
  EXPECT_FALSE(PathExists(dir.file("odbc.trc")));
  std::string text = file("jdbc.trc");
  EXPECT_NE(text.find("Entering SQLAllocHandle()"), std::string::npos) << text;
  EXPECT_EQ(text.find("HandleType"), std::string::npos) << text;  // level 2: no arguments
}

// ---------------------------------------------------------------- names and printers

TEST_F(TraceTest, EveryListedConstantPrintsItsNameAndOthersTheirNumber) {
  // `size` is the exact number of entries the table must have, and `unlisted` is a code it must
  // not contain. Adding a constant to a table means raising its size here and, if it takes the
  // unlisted code, choosing another.
  struct Table {
    TraceTable table;
    int32_t size;
    int32_t unlisted;
  } tables[] = {{TraceTable::HandleType, 4, 5},   {TraceTable::FetchOrientation, 7, 7},
                {TraceTable::SqlType, 20, -8},    {TraceTable::CType, 24, -9},
                {TraceTable::EnvAttr, 4, 203},    {TraceTable::ConnectAttr, 35, 114},
                {TraceTable::StmtAttr, 33, 9},    {TraceTable::DescField, 37, 7},
                {TraceTable::DiagId, 15, 0},      {TraceTable::InfoType, 177, 3},
                {TraceTable::Nullable, 3, 3},     {TraceTable::LengthKind, 4, -4}};
  for (const Table& t : tables) {
    SCOPED_TRACE(int(t.table));
    TraceNameTable names = TraceTableOf(t.table);
    ASSERT_EQ(names.count, t.size);
    std::map<int32_t, int> codes;
    for (int32_t i = 0; i < names.count; ++i) ++codes[names.entries[i].code];
    // Equal codes fall on one key, so codes 1, 2, 2 would give two keys against a count of three.
    EXPECT_EQ(int32_t(codes.size()), names.count) << "a code listed twice";
    std::vector<std::string> lines = capture([&] {
      for (int32_t i = 0; i < names.count; ++i) TraceNamed("L", t.table, names.entries[i].code);
      TraceNamed("L", t.table, t.unlisted);
    });
    // Each call writes one line, in table order, and the unlisted code adds the last one, so line
    // i belongs to entry i.
    ASSERT_EQ(int32_t(lines.size()), names.count + 1);
    for (int32_t i = 0; i < names.count; ++i)
      EXPECT_EQ(lines[size_t(i)], std::string("L: ") + names.entries[i].name);
    EXPECT_EQ(lines.back(), "L: " + std::to_string(t.unlisted));
  }
  // Spot checks against the numbers the names stand for.
  struct Spot {
    // The loop above only proves that the printer agrees with its table; a wrong number in the
    // table would pass it. These pairs are written out independently and catch that.
    TraceTable table;
    int32_t code;
    const char* name;
  } spots[] = {{TraceTable::CType, -5, "SQL_C_BIGINT"},
               {TraceTable::CType, -6, "SQL_C_TINYINT"},
               {TraceTable::CType, -99, "SQL_ARD_TYPE"},
               {TraceTable::DescField, 22, "SQL_DESC_COLUMN_NAME"},
               {TraceTable::DescField, 23, "SQL_DESC_TABLE_NAME"},
               {TraceTable::DescField, 9, "SQL_DESC_PREC_SCALE"},
               {TraceTable::InfoType, 0, "SQL_MAX_DRIVER_CONNECTIONS"},
               {TraceTable::InfoType, 39, "SQL_SCHEMA_TERM"},
               {TraceTable::InfoType, 172, "SQL_INSERT_STATEMENT"},
               {TraceTable::InfoType, 10003, "SQL_CATALOG_NAME"},
               {TraceTable::InfoType, 10022, "SQL_MAX_ASYNC_CONCURRENT_STATEMENTS"},
               {TraceTable::InfoType, 20101, "VORN_BULKINSERT"},
               {TraceTable::ConnectAttr, 1209, "SQL_ATTR_CONNECTION_DEAD"},
               {TraceTable::ConnectAttr, 20303, "VORN_PRODUCT_VERSION_MINOR"},
               {TraceTable::StmtAttr, 27, "SQL_ATTR_ROW_ARRAY_SIZE"},
               {TraceTable::EnvAttr, 10001, "SQL_ATTR_OUTPUT_NTS"},
               {TraceTable::DiagId, -1247, "SQL_DIAG_COLUMN_NUMBER"}};
  for (const Spot& s : spots) {
    const char* name = TraceNameOf(s.table, s.code);
    EXPECT_STREQ(name ? name : "(none)", s.name) << s.code;
  }
  // An unlisted code gives a null name, not an empty string or its number; TraceNamed is what
  // falls back to the number.
  for (int32_t missing : {3, 4, 5, 10, 76, 122, 125, 126, 135, 171, 10006, 10020, 173})
    EXPECT_EQ(TraceNameOf(TraceTable::InfoType, missing), nullptr) << missing;
}

TEST_F(TraceTest, DescriptorFieldsAreReadAtTheirWidth) {
  // Every byte differs, so the width read shows in the number.
  alignas(8) unsigned char bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00};
  // The expected numbers assume little-endian storage: two bytes read as 0x0201 = 513, four as
  // 0x04030201 = 67305985. The zero in the last byte also ends the array as a string, which the
  // SQL_DESC_NAME case needs.
  const std::string w16 = std::to_string(0x0201), w32 = std::to_string(0x04030201),
                    w64 = std::to_string(0x0007060504030201LL);
  struct Case {
    int32_t field;
    std::string want;
  } cases[] = {
      {SQL_DESC_COUNT, w16},          {SQL_DESC_PRECISION, w16},   {SQL_DESC_SCALE, w16},
      {SQL_DESC_DATETIME_INTERVAL_CODE, w16}, {SQL_DESC_ALLOC_TYPE, w16}, {SQL_DESC_CONCISE_TYPE, w16},
      {SQL_DESC_TYPE, w16},           {SQL_DESC_UNSIGNED, w16},    {SQL_DESC_FIXED_PREC_SCALE, w16},
      {SQL_DESC_UPDATABLE, w16},      {SQL_DESC_SEARCHABLE, w16},  {SQL_DESC_PARAMETER_TYPE, w16},
      {SQL_DESC_ROWVER, w16},         {SQL_DESC_NULLABLE, w16},    {SQL_DESC_UNNAMED, w16},
      {SQL_DESC_DISPLAY_SIZE, w32},   {SQL_DESC_AUTO_UNIQUE_VALUE, w32},
      {SQL_DESC_CASE_SENSITIVE, w32}, {SQL_DESC_BIND_TYPE, w32},   {SQL_DESC_DATETIME_INTERVAL_PRECISION, w32},
      {SQL_DESC_NUM_PREC_RADIX, w32}, {VORN_DESC_DOMAIN_ID, w32},  {VORN_DESC_DOMAIN_TYPE, w32},
      {SQL_DESC_ARRAY_SIZE, w64},     {SQL_DESC_LENGTH, w64},      {SQL_DESC_OCTET_LENGTH, w64},
      {SQL_DESC_ARRAY_STATUS_PTR, "0x0007060504030201"}, {SQL_DESC_DATA_PTR, "0x0007060504030201"},
      {SQL_DESC_NAME, "\x01\x02\x03\x04\x05\x06\x07"},
  };
  std::vector<std::string> lines = capture([&] {
    for (const Case& c : cases) TraceDescFieldValue("V", c.field, bytes, false);
    TraceDescFieldValue("V", 4711, bytes, false);  // not a field: nothing
  });
  // Equal counts show that every case printed one line and that the unknown field 4711 printed
  // none.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], "V: " + cases[i].want) << cases[i].field;
}

TEST_F(TraceTest, ValuePrintersNameValuesAndPrintNullAsTheyShould) {
  SQLINTEGER one = 1, two = 2, nine = 9;
  SQLSMALLINT typeTimestamp = SQL_TYPE_TIMESTAMP, returnCode = SQL_NO_DATA;
  const char* text = "picture";
  void* pointer = reinterpret_cast<void*>(uintptr_t(0xABCDEF));
  std::vector<std::string> lines = capture([&] {
    // The last argument tells how the value arrives: false means the pointer leads to it, as in
    // the Get calls, and true means the pointer is the value, as in the Set calls.
    TraceConnectAttrValue("C", SQL_ATTR_AUTOCOMMIT, &one, false);
    // A zero passed as the value itself is a real setting and prints its name, unlike the null
    // pointer to a value further down, which prints "(null)".
    TraceConnectAttrValue("C", SQL_ATTR_ODBC_CURSORS, SQLPOINTER(0), true);
    TraceConnectAttrValue("C", SQL_ATTR_ACCESS_MODE, &nine, false);
    TraceConnectAttrValue("C", VORN_DATE_PICTURE, text, true);
    // The attribute is itself a pointer, so its address is passed and the printer has to follow it
    // once to show 0xABCDEF.
    TraceConnectAttrValue("C", SQL_ATTR_QUIET_MODE, &pointer, false);
    TraceConnectAttrValue("C", SQL_ATTR_AUTOCOMMIT, nullptr, false);
    TraceConnectAttrValue("C", SQL_ATTR_NOSCAN, &one, false);  // nothing
    TraceStmtAttrValue("S", SQL_ATTR_CONCURRENCY, SQLPOINTER(4), true);
    TraceStmtAttrValue("S", SQL_ATTR_CURSOR_TYPE, &two, false);
    TraceStmtAttrValue("S", SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(50), true);
    TraceStmtAttrValue("S", SQL_ATTR_APP_ROW_DESC, pointer, true);
    TraceStmtAttrValue("S", SQL_ATTR_MAX_ROWS, nullptr, false);
    TraceEnvAttrValue("E", SQL_ATTR_ODBC_VERSION, SQLPOINTER(SQL_OV_ODBC3), true);
    TraceEnvAttrValue("E", SQL_ATTR_CP_MATCH, &one, false);
    TraceEnvAttrValue("E", SQL_ATTR_ODBC_VERSION, nullptr, false);  // nothing
    TraceDescFieldValue("D", SQL_DESC_TYPE, &typeTimestamp, false);
    TraceDescFieldValue("D", SQL_DESC_NULLABLE, SQLPOINTER(2), true);
    TraceDescFieldValue("D", VORN_DESC_DOMAIN_TYPE, SQLPOINTER(5), true);
    TraceDescFieldValue("D", SQL_DESC_COUNT, nullptr, false);
    // A return code read as a diagnostic field prints as its number, 100, whereas TraceReturnCode
    // prints a name for the same value.
    TraceDiagValue("G", SQL_DIAG_RETURNCODE, &returnCode);
    TraceDiagValue("G", SQL_DIAG_SQLSTATE, "HY010");
    TraceDiagValue("G", SQL_DIAG_NUMBER, nullptr);  // nothing
    TraceInfoValue("I", SQL_DBMS_NAME, "Corvane");
    TraceInfoValue("I", SQL_ODBC_API_CONFORMANCE, &one);
    TraceInfoValue("I", SQL_MAX_DRIVER_CONNECTIONS, &two);
    TraceInfoValue("I", SQL_CONVERT_FUNCTIONS, &nine);
    TraceInfoValue("I", VORN_BULKINSERT, &one);  // nothing
    TraceInfoValue("I", 3, &one);                // nothing
    TraceColAttrNumeric("N", SQL_DESC_COUNT, SQLPOINTER(3), true);
    TraceColAttrNumeric("N", SQL_DESC_LABEL, "col", true);
    TraceColAttrNumeric("N", SQL_DESC_LENGTH, nullptr, false);
  });
  // Holds 26 lines for 31 calls: the five calls marked as writing nothing have no entry, so a
  // stray line from one of them shifts the rest and fails the comparison.
  std::vector<std::string> want = {
      "C: SQL_AUTOCOMMIT_ON",  "C: SQL_CUR_USE_IF_NEDDED", "C: 9",
      "C: picture",            "C: 0x0000000000ABCDEF",    "C: (null)",
      "S: SQL_CONCUR_VALUES",  "S: SQL_CURSOR_DYNAMIC",    "S: 50",
      "S: 0x0000000000ABCDEF", "S: (null)",                "E: SQL_OV_ODBC3",
      "E: SQL_CP_RELAXED_MATCH", "D: SQL_TYPE_TIMESTAMP",  "D: SQL_NULLABLE_UNKNOWN",
      "D: CORVANE_DOMAIN_TYPE_ENCRYPTED", "D: (null)",     "G: 100",
      "G: HY010",              "I: Corvane",               "I: 1",
      "I: 2",                  "I: 9",                     "N: 3",
      "N: col",                "N: (null)"};
  EXPECT_EQ(lines, want);
}

TEST_F(TraceTest, LinesOfTheWritersAndTheirCuts) {
  std::string thousand(1000, 'a');
  // Neighbouring characters differ, so a cut that starts or ends at the wrong place shows in the
  // comparison, which a run of equal letters would hide apart from its length.
  for (size_t i = 0; i < thousand.size(); ++i) thousand[i] = char('a' + i % 26);
  std::vector<std::string> lines = capture([&] {
    TracePointer("hdbc", nullptr);
    TraceInteger("RecNumber", -7);
    // The smallest 64-bit number has no positive counterpart, so a printer that negated it first
    // would go wrong here.
    TraceInteger("Big", INT64_MIN);
    TraceLength("TextLength", SQL_NTS);
    TraceLength("TextLength", 12);
    TraceText("T", nullptr);
    TraceText("T", kTraceConversionError);
    TraceTextLen("T", "abcdef", 3);
    // A negative length other than SQL_NTS is taken as a text that runs to its NUL, so the whole
    // string is printed.
    TraceTextLen("T", "abc", -77);
    // The same text is passed once by its NUL and once by its length; both must stop after 448
    // characters.
    TraceStatementText("StatementText", thousand.c_str(), SQL_NTS);
    TraceStatementText("StatementText", thousand.c_str(), 1000);
    TraceReturnCode(SQL_NO_DATA, nullptr);
    TraceReturnCode(SQL_NEED_DATA, nullptr);
    TraceReturnCode(SQLRETURN(-7), nullptr);
    const TraceName options[] = {{0, "SQL_CLOSE"}, {1, "SQL_DROP"}};
    TraceNamedIn("Option", options, 2, 1);
    TraceNamedIn("Option", options, 2, 123);
  });
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0], "hdbc: NULL");
  EXPECT_EQ(lines[1], "RecNumber: -7");
  EXPECT_EQ(lines[2], "Big: -9223372036854775808");
  EXPECT_EQ(lines[3], "TextLength: SQL_NTS");
  EXPECT_EQ(lines[4], "TextLength: 12");
  EXPECT_EQ(lines[5], "T: NULL");
  EXPECT_EQ(lines[6], "T: #ERROR");
  EXPECT_EQ(lines[7], "T: abc");
  EXPECT_EQ(lines[8], "T: abc");
  EXPECT_EQ(lines[9], "StatementText: " + thousand.substr(0, 448));
  EXPECT_EQ(lines[10], lines[9]);
  EXPECT_EQ(lines[11], "0x0000000000000000 Retcode = SQL_NO_DATA_FOUND");
  EXPECT_EQ(lines[12], "0x0000000000000000 Retcode = SQL_NEED_DATA");
  EXPECT_EQ(lines[13], "0x0000000000000000 Retcode = -7");
  EXPECT_EQ(lines[14], "Option: SQL_DROP");
  EXPECT_EQ(lines[15], "Option: 123");
}

TEST_F(TraceTest, ConnectionStringsAreCutBeforeThePasswordKey) {
  // `length` is what the caller passes and `shown` is what may appear. In the second case 29
  // covers the whole string, of which the 18 characters before PWD are shown; in the last, 9 ends
  // the text before any password key.
  struct Case {
    const char* text;
    int64_t length;
    const char* shown;
  } cases[] = {
      {"DSN=sales;UID=bob;pwd=S3cret;", SQL_NTS, "DSN=sales;UID=bob;"},
      {"DSN=sales;UID=bob;PWD=S3cret;", 29, "DSN=sales;UID=bob;"},
      {"DSN=sales;UID=bob;pWd=S3cret;", SQL_NTS, "DSN=sales;UID=bob;"},
      {"DSN=sales;UID=bob;Pwd=S3cret;", SQL_NTS, "DSN=sales;UID=bob;"},
      {"DSN=sales;UID=bob", SQL_NTS, "DSN=sales;UID=bob"},
      {"DSN=sales;UID=bob;PWD=x", 9, "DSN=sales"},
  };
  std::vector<std::string> lines = capture([&] {
    for (const Case& c : cases) {
      TraceConnectionString("InConnectionString", c.text, c.length);
      // The length prints as passed, not as the cut left it: the second case shows 29 although
      // only 18 characters of text appear. Every case therefore yields two lines, at 2 * i and 2 *
      // i + 1.
      TraceLength("StringLength1", c.length);
    }
  });
  ASSERT_EQ(lines.size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(lines[2 * i], std::string("InConnectionString: ") + cases[i].shown);
    EXPECT_EQ(lines[2 * i + 1],
              cases[i].length == SQL_NTS ? "StringLength1: SQL_NTS"
                                         : "StringLength1: " + std::to_string(cases[i].length));
  }
  // Without a password key only the general limit applies, leaving "DSN=" and 444 of the 3000
  // letters.
  std::string longText = "DSN=" + std::string(3000, 'd');
  lines = capture([&] { TraceConnectionString("InConnectionString", longText.c_str(), SQL_NTS); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "InConnectionString: " + longText.substr(0, 448));
}

TEST_F(TraceTest, StatementTextsNeverShowAPassword) {
  const char* statements[] = {
      "CREATE AUTHORIZATION bob /Secr3tOne",
      "ALTER AUTHORIZATION bob SET PASSWORD 'Secr3tTwo'",
      "ALTER AUTHORIZATION bob SET PASSWORD Secr3tThree",
      "CREATE CONNECTION c FOR d TO DATABASE db WITH AUTHORIZATION bob/Secr3tFour",
  };
  const char* secrets[] = {"Secr3tOne", "Secr3tTwo", "Secr3tThree", "Secr3tFour"};
  // A long statement whose password sits right at the cut.
  std::string straddling = "SELECT '" + std::string(420, 'x') + "' FROM t; SET PASSWORD Secr3tFive";
  for (int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    start("ODBCTrace=" + std::to_string(level) + "\n");
    ASSERT_TRUE(TraceBegin());
    TraceEntryHeader("SQLExecDirect");
    for (const char* s : statements) {
      TraceStatementText("StatementText", s, SQL_NTS);
      // Both length forms are tried, since finding a password must not depend on how the end of
      // the text is given.
      TraceStatementText("StatementText", s, int64_t(std::strlen(s)));
    }
    // 8 + 420 + 23 = 451 characters stand before the password, so the limit of 448 falls inside
    // the word PASSWORD. Masking has to hold although the cut splits the keyword from its value.
    TraceStatementText("StatementText", straddling.c_str(), SQL_NTS);
    TraceBlankLine();
    TraceEnd();
    stop();
    std::string text = file();
    for (const char* secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    // All the passwords begin with these four letters, so this also catches one that was cut
    // short, and the one in the straddling text, which the list above does not name.
    EXPECT_EQ(text.find("Secr"), std::string::npos) << text;
    // Only level 3 prints statement texts. Finding the mask there shows that the texts were
    // written and masked, not merely left out.
    if (level == 3) {
      EXPECT_NE(text.find("SET PASSWORD ******"), std::string::npos) << text;
    }
  }
}

// ---------------------------------------------------------------- threads

TEST_F(TraceTest, TwoThreadsNeverInterleaveLinesInsideABlock) {
  start("ODBCTrace=3\n");
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  // Each thread works on a descriptor of its own, so the calls share the connection and the trace
  // but no descriptor state.
  SQLHDESC descs[2] = {};
  for (SQLHDESC& d : descs) ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &d), SQL_SUCCESS);
  // A constant expression, so the lambda can use it without capturing it.
  constexpr int kCalls = 300;
  auto work = [](SQLHDESC d) {
    for (int i = 0; i < kCalls; ++i) {
      SQLSMALLINT count = 0;
      SQLINTEGER length = 0;
      SQLGetDescField(d, 0, SQL_DESC_COUNT, &count, 0, &length);
    }
  };
  std::thread a(work, descs[0]);
  std::thread b(work, descs[1]);
  // Both threads must be done before the handles are freed and the trace is closed.
  a.join();
  b.join();
  for (SQLHDESC d : descs) SQLFreeHandle(SQL_HANDLE_DESC, d);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  stop();
  // Each block, from its header to its last line, is the exact sequence of
  // one call's lines, and names one descriptor throughout.
  const std::vector<std::string> entry = {"Entering SQLGetDescField()", "hdesc:", "RecNumber: 0",
                                          "FieldIdentifier: SQL_DESC_COUNT", "ValuePtr:",
                                          "BufferLength: 0", "StringLengthPtr:", ""};
  const std::vector<std::string> back = {"Returning from SQLGetDescField()", "*ValuePtr: 0",
                                         "*StringLengthPtr: 2", "Retcode = SQL_SUCCESS"};
  std::vector<std::string> lines = splitLines(file());
  int entries = 0, returns = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string>* block = nullptr;
    if (lines[i] == entry[0]) block = &entry;
    if (lines[i] == back[0]) block = &back;
    if (!block) continue;
    (block == &entry ? entries : returns)++;
    // A block cut off at the end of the file stops the test here, before the inner loop could read
    // past the last line.
    ASSERT_LE(i + block->size(), lines.size());
    for (size_t k = 0; k < block->size(); ++k) {
      const std::string& want = (*block)[k];
      const std::string& got = lines[i + k];
      // This line starts with a pointer, as in "0x... Retcode = SQL_SUCCESS", so the text is
      // searched for instead of compared as a prefix.
      if (want.rfind("Retcode", 0) == 0) {
        EXPECT_NE(got.find(" Retcode = SQL_SUCCESS"), std::string::npos) << i + k;
      } else {
        EXPECT_EQ(got.substr(0, want.size()), want) << "line " << i + k;
      }
      // An empty prefix matches any line, so the closing blank line needs its own check that
      // nothing was written on it.
      if (!got.empty() && got.size() != want.size() && want.empty()) ADD_FAILURE() << got;
    }
  }
  // Two threads with 300 calls each give 600 blocks of either kind. A header broken by another
  // thread's output would not be recognised above and would be missing here.
  EXPECT_EQ(entries, 2 * kCalls);
  EXPECT_EQ(returns, 2 * kCalls);
}

}  // namespace

// ---------------------------------------------------------------- connecting

// SQLConnect shows "*" for the password; the connection strings of
// SQLDriverConnect and SQLBrowseConnect are cut before the first PWD in any
// case, in and out; the login's attributes block names no password.
TEST_F(TraceTest, ConnectCallsNeverShowThePassword) {
  start("ODBCTrace=3\n");
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  // The password is an argument of its own here, so it is replaced rather than cut off. The data
  // source does not exist, but the arguments are traced all the same.
  EXPECT_EQ(SQLConnect(dbc, (SQLCHAR*)"NoSuchDsn", SQL_NTS, (SQLCHAR*)"bob", SQL_NTS,
                       (SQLCHAR*)"pw-Secret1", SQL_NTS),
            SQL_ERROR);
  SQLCHAR out[300];
  SQLSMALLINT length = 0;
  // HOST stands after the password, so the cut removes it too and the trace shows only "UID=bob;".
  // The mixed case of the key shows that the search ignores case.
  EXPECT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"UID=bob;pWd=pw-Secret2;HOST=h", SQL_NTS,
                             out, sizeof out, &length, SQL_DRIVER_NOPROMPT),
            SQL_ERROR);
  EXPECT_EQ(SQLBrowseConnect(dbc, (SQLCHAR*)"UID=bob;PWD=pw-Secret3", SQL_NTS, out, sizeof out,
                             &length),
            SQL_NEED_DATA);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  stop();
  std::string text = file();
  for (const char* secret : {"pw-Secret1", "pw-Secret2", "pw-Secret3"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  // The newline right after the star proves that nothing follows it on the line.
  EXPECT_NE(text.find("Authentication: *\n"), std::string::npos) << text;
  // SQL_NTS was passed for the password's length, yet the trace shows 0, so the line tells nothing
  // about it.
  EXPECT_NE(text.find("NameLength3: 0\n"), std::string::npos);
  EXPECT_NE(text.find("InConnectionString: UID=bob;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DriverCompletion: SQL_DRIVER_NOPROMPT\n"), std::string::npos);
  EXPECT_NE(text.find("*OutConnectionString: DRIVER={Corvane ODBC Driver};CONNECTION=?;"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Returning from SQLBrowseConnect()"), std::string::npos);
}

namespace {

// Widens byte by byte, which is right for ASCII only.
std::u16string wideOf(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// `units` is the length a W call returned, which leaves out the NUL. The cast keeps the low byte
// only, enough for the ASCII texts read here.
std::string narrowOf(const SQLWCHAR* text, SQLSMALLINT units) {
  std::string out;
  for (SQLSMALLINT i = 0; i < units; ++i) out += char(text[i]);
  return out;
}

}  // namespace

// The W calls' output texts print whole, in their narrow form: the out
// connection string of SQLBrowseConnectW and the message of SQLGetDiagRecW.
TEST_F(TraceTest, WideOutputTextsPrintWhole) {
  start("ODBCTrace=3\n");
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  std::u16string in = wideOf("UID=bob;PWD=pw-Secret4");
  SQLWCHAR out[300];
  SQLSMALLINT length = 0;
  // The buffer size of a W call is given in characters, so it is 300 and not sizeof out.
  ASSERT_EQ(SQLBrowseConnectW(dbc, (SQLWCHAR*)in.c_str(), SQL_NTS, out, 300, &length),
            SQL_NEED_DATA);
  std::string browsed = narrowOf(out, length);
  // A long text is needed for the test to mean something: if it were only a few characters, a
  // printer that stops early could go unnoticed.
  ASSERT_GT(browsed.size(), 40u);
  SQLWCHAR state[6], message[400];
  SQLINTEGER native = 0;
  SQLSMALLINT messageLength = 0;
  // An attribute the driver does not know fails and so supplies the diagnostic whose message is
  // read next.
  EXPECT_EQ(SQLSetConnectAttrW(dbc, 123456, nullptr, 0), SQL_ERROR);
  ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, state, &native, message, 400, &messageLength),
            SQL_SUCCESS);
  std::string diagnostic = narrowOf(message, messageLength);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  stop();
  std::string text = file();
  // The whole text, cut before its password as every connection string is.
  ASSERT_NE(browsed.find("PWD="), std::string::npos);
  std::string shown = browsed.substr(0, browsed.find("PWD="));
  // The newlines on both sides tie the comparison to a complete line, so a text that is cut early
  // or runs on does not match. The same holds for the two checks that follow.
  EXPECT_NE(text.find("\n*OutConnectionString: " + shown + "\n"), std::string::npos)
      << browsed << "\n" << text;
  EXPECT_NE(text.find("\nSqlstate: " + narrowOf(state, 5) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMessage: " + diagnostic + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("pw-Secret4"), std::string::npos);
}
