// The JDBC native methods through a fake JNIEnv, against the fake peer.
#include "client/odbc/jdbc/jdbc.h"

#include <gtest/gtest.h>

#include "client/odbc/testing/fakejni.h"
#include "client/odbc/tests/peer_fixture.h"

extern "C" {
// JNI finds native methods by their exported name, so these need C linkage. With C linkage the
// parameter list is not part of the name, and a prototype that differs from its definition would
// still link, so the two have to be kept equal by hand. They stand outside the unnamed namespace,
// whose names get internal linkage and would not resolve to the library's functions.
jint Java_corvane_Driver_JDBCConnect(JNIEnv*, jclass, jstring, jobjectArray);
jint Java_corvane_Driver_JDBCDisconnect(JNIEnv*, jclass, jint);
jstring Java_corvane_Driver_JDBCError(JNIEnv*, jclass, jint, jint);
jboolean Java_corvane_Driver_JDBCEntry(JNIEnv*, jclass);
jint Java_corvane_Driver_JDBCDropStmt(JNIEnv*, jclass, jint, jint);
jint Java_corvane_Driver_JDBCCancel(JNIEnv*, jclass, jint, jint);
jint Java_corvane_Driver_JDBCPrepare(JNIEnv*, jclass, jint, jstring, jboolean, jobjectArray);
jint Java_corvane_Driver_JDBCExecute(JNIEnv*, jclass, jint, jint, jintArray, jintArray, jobjectArray, jint,
                                     jint, jintArray, jintArray, jintArray);
jint Java_corvane_Driver_JDBCFetchScroll(JNIEnv*, jclass, jint, jint, jint, jintArray, jobjectArray);
jint Java_corvane_Driver_JDBCGetIRDCount(JNIEnv*, jclass, jint, jint);
jstring Java_corvane_Driver_JDBCGetNumericFunctions(JNIEnv*, jclass, jint);
jint Java_corvane_Driver_JDBCTables(JNIEnv*, jclass, jint, jstring, jstring, jstring, jstring, jobjectArray);
jint Java_corvane_Driver_JDBCExecDirect(JNIEnv*, jclass, jint, jstring, jboolean, jint, jint, jintArray,
                                        jintArray, jintArray, jobjectArray);
}

namespace {

// The input is a plain C string that ends at its first zero byte. The expected units are a counted
// string, so that a decoded zero can stand inside them.
struct Utf8Case {
  const char* modified;
  std::u16string units;
};

// Modified UTF-8 to UTF-16: 1 to 6-byte forms, the 2-byte zero, surrogates
// passed through, bytes that cannot lead skipped, a cut sequence dropped.
TEST(JdbcStrings, ModifiedUtf8DecodesToUtf16) {
  // Worked values: C3 A9 is 3 * 64 + 0x29 = 0xE9, and E2 82 AC is 0x2000 + 0x80 + 0x2C = 0x20AC.
  // F0 9F 98 80 is 0x1F600; less 0x10000 that leaves 0xF600, which splits into 0xD83D and 0xDE00.
  // The five-byte form gives 8 << 18 = 0x200000, above 0x10FFFF, so U+FFFD is expected. The
  // literal with \x80 and \xFF is cut in pieces because the letters after the escapes would be
  // read as more hex digits.
  const Utf8Case cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xC0\x80x", std::u16string(u"\0x", 2)},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xED\xA0\xBD\xED\xB8\x80", u"\xD83D\xDE00"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"\x80"
       "a\xFF"
       "b",
       u"ab"},
      {"a\xE2\x82", u"a"},
      {"\xF8\x88\x80\x80\x80", u"\uFFFD"},
  };
  for (const Utf8Case& c : cases) {
    std::u16string out;
    JdbcDecodeModifiedUtf8(c.modified, &out);
    EXPECT_EQ(out, c.units) << c.modified;
  }
}

// The encoder takes a count of units, not a terminated string. A surrogate pair is joined into one
// code point first: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, written as four bytes.
TEST(JdbcStrings, Utf16EncodesForNewStringUtf) {
  // One output string serves the three calls without being cleared, so the encoder has to replace
  // its content. If it appended, the second check would find the four bytes of the pair before the
  // "a".
  std::string out;
  const char16_t pair[] = u"\xD83D\xDE00";
  JdbcEncodeModifiedUtf8(pair, 2, &out);
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
  const char16_t cut[] = u"a\xD83D";  // a high surrogate at the end ends the text
  JdbcEncodeModifiedUtf8(cut, 2, &out);
  EXPECT_EQ(out, "a");
  // The zero lies in the middle and the array has no terminator, so the count of 3 alone sets the
  // end. The zero becomes C0 80, which lets the result pass as a C string without being cut short.
  const char16_t zero[] = {u'x', 0, u'\u00E9'};
  JdbcEncodeModifiedUtf8(zero, 3, &out);
  EXPECT_EQ(out, "x\xC0\x80\xC3\xA9");
}

TEST(JdbcStrings, NullIsEmptyAndAnUnreadableStringFails) {
  FakeJni jni;
  // Starts as true so that the check below proves the success path writes it. The second call then
  // starts from false and has to set it.
  bool failed = true;
  char* text = JdbcStringToText(jni.env(), nullptr, &failed);
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(failed);
  EXPECT_STREQ(text, "");
  // The caller owns the returned text and frees it with CliMemFree, also when it is the empty text
  // made for a null reference.
  CliMemFree(text);
  jstring unreadable = jni.string("DSN=Peer");
  // Makes the fake refuse this string's characters. The result is then nullptr with failed set,
  // which sets it apart from a null reference, whose result is an empty text.
  FakeJni::of(unreadable)->unreadable = true;
  EXPECT_EQ(JdbcStringToText(jni.env(), unreadable, &failed), nullptr);
  EXPECT_TRUE(failed);
  EXPECT_EQ(jni.outstandingStrings, 0);
}

// Fixture for the tests that need a connection. A test first sets up a peer, with serve() or by
// building one and calling point(), then calls connect(), and at the end disconnects and calls
// finish() on the peer. The native methods are called as plain functions with a null class
// argument. The slot table behind JdbcTable() lives outside the fixture, so a test must give back
// the slots it took or the next one will not start at slot 0.
class JdbcTest : public PeerConnectTest {
 protected:
  // The base fixture is set up first. The fatal assertion in SetUp keeps the test body from
  // running when the library's entry method does not answer true.
  void SetUp() override {
    PeerConnectTest::SetUp();
    ASSERT_TRUE(Java_corvane_Driver_JDBCEntry(e(), nullptr));
  }
  JNIEnv* e() { return jni.env(); }
  // Puts the login and logout rules first and the test's own rules after them, in a single script.
  // Calling it again replaces the peer and destroys the earlier one. The peer has to exist before
  // point(), which takes it as its argument.
  void serve(std::vector<FakeRule> extra = {}) {
    std::vector<FakeRule> rules = LoginLogout();
    rules.insert(rules.end(), extra.begin(), extra.end());
    peer = std::make_unique<FakePeer>(std::vector<FakeScript>{Responding(rules)});
    point(*peer);
  }
  // Makes a fresh one-element message array for each connect, so a text from an earlier attempt
  // cannot be taken for a new one. Later calls that pass message write into the array of the
  // latest connect. The result is a slot number from 0 up or an error code, which is why tests
  // check it with ASSERT_GE.
  jint connect(const char* string = "DSN=Peer") {
    message = jni.objects(1);
    return Java_corvane_Driver_JDBCConnect(e(), nullptr, jni.string(string), message);
  }
  // Reads the text as a C++ string; a null Java string shows as "<null>". A statement index
  // outside the table, such as -1 or 4096, asks for the connection's own text. Reading is not
  // neutral: a pending message is handed out once and is then gone.
  std::string error(jint connection, jint statement) {
    return FakeJni::textOf(Java_corvane_Driver_JDBCError(e(), nullptr, connection, statement));
  }
  FakeJni jni;
  jobjectArray message = nullptr;
  std::unique_ptr<FakePeer> peer;
};

// Follows one slot through its life. The first disconnect empties it, so the second finds a number
// in range with nothing behind it, while -1 and 1024 fail on the range alone and get a different
// code.
TEST_F(JdbcTest, ConnectAndDisconnectTwice) {
  serve();
  jint slot = connect();
  ASSERT_GE(slot, 0) << jni.textAt(message, 0);
  // A connect without a notice leaves the message element null, so a text there after a successful
  // connect means a warning.
  EXPECT_EQ(jni.textAt(message, 0), "<null>");
  EXPECT_EQ(JdbcSlotOf(slot)->connected, 1);
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, slot), 0);
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, slot), kJdbcInvalidHandle);
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, -1), kJdbcBadConnection);
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, 1024), kJdbcBadConnection);
  // The peer is finished before its packets are read, here and in the other tests that look at
  // them.
  peer->finish();
  // A single kLogout shows that the three refused disconnects sent nothing. The kCommand between
  // login and logout belongs to the connect itself, since this test runs no statement.
  EXPECT_EQ(Commands(peer->packets), (std::vector<int>{kLogin, kCommand, kLogout}));
}

// A login refused for its credentials posts 28000, read like 08004; the slot is free again.
TEST_F(JdbcTest, RefusedLoginGivesTheLoginCodeAndFreesTheSlot) {
  // Built by hand because serve() would put in a login that succeeds. This script holds just the
  // refusal, so the connect gets no further than its first request.
  peer = std::make_unique<FakePeer>(
      std::vector<FakeScript>{Serving({SimpleReply(EngApiLoginCmd, -93, "wrong password")})});
  point(*peer);
  EXPECT_EQ(connect(), kJdbcRefusedLogin);
  std::string text = jni.textAt(message, 0);
  EXPECT_NE(text.find(" [28000]"), std::string::npos) << text;
  // A null environment marks a slot as free. The first connect of a test takes the lowest slot, so
  // slot 0 is the one to look at.
  EXPECT_EQ(JdbcTable()->slots[0].environment, nullptr);
  peer->finish();
}

TEST_F(JdbcTest, AStringThatDoesNotConvertReachesNoPeer) {
  serve();
  // ED A0 BD decodes to 0xD83D, a high surrogate with no low one after it. The text fails to
  // convert before a connection is tried, and the code is the one also used when a Java array
  // cannot be had.
  EXPECT_EQ(connect("DSN=Peer;UID=\xED\xA0\xBD"), kJdbcNoMemory);  // a lone surrogate
  EXPECT_EQ(JdbcTable()->slots[0].environment, nullptr);
  // Only the next, sound connect logs in.
  jint slot = connect();
  // Slot 0 again, which shows that the failed attempt kept nothing.
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, slot), 0);
  peer->finish();
  EXPECT_EQ(Commands(peer->packets), (std::vector<int>{kLogin, kCommand, kLogout}));
}

// Pins which check wins when several would fail: the connection's range, then whether the slot is
// in use, then the statement's range, then the connected flag, and last whether a statement stands
// at the index. A Java caller sees only the code, so a changed order would change what it is told.
TEST_F(JdbcTest, ChecksInTheirOrder) {
  EXPECT_EQ(Java_corvane_Driver_JDBCDropStmt(e(), nullptr, -1, 0), kJdbcBadConnection);
  EXPECT_EQ(Java_corvane_Driver_JDBCDropStmt(e(), nullptr, 1024, 0), kJdbcBadConnection);
  // Slot 7 is in range but was never connected, so the answer is the invalid handle and not the
  // bad connection of the two calls above.
  EXPECT_EQ(Java_corvane_Driver_JDBCDropStmt(e(), nullptr, 7, 0), kJdbcInvalidHandle);
  serve();
  jint slot = connect();
  ASSERT_GE(slot, 0);
  // The slot is valid now, so the statement index is what gets refused; -1 and 4096 lie just
  // outside its range on either side.
  EXPECT_EQ(Java_corvane_Driver_JDBCDropStmt(e(), nullptr, slot, -1), kJdbcBadStatement);
  EXPECT_EQ(Java_corvane_Driver_JDBCDropStmt(e(), nullptr, slot, 4096), kJdbcBadStatement);
  EXPECT_EQ(Java_corvane_Driver_JDBCCancel(e(), nullptr, slot, 3), kJdbcInvalidHandle);
  // Index 3 is empty in both calls, yet the code changes with this flag, so the flag is looked at
  // before the statement. It is set back to 1 below, ahead of the disconnect that has to succeed.
  JdbcSlotOf(slot)->connected = 0;
  EXPECT_EQ(Java_corvane_Driver_JDBCCancel(e(), nullptr, slot, 3), kJdbcNotConnected);
  JdbcSlotOf(slot)->connected = 1;
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, slot), 0);
  peer->finish();
}

// Slots and statement indices run out without touching the others.
TEST_F(JdbcTest, SlotsAndStatementIndicesRunOut) {
  serve();
  jint slot = connect();
  ASSERT_EQ(slot, 0);
  JdbcSlotTable* table = JdbcTable();
  // A value that is not null and is no real handle, enough to make a slot look taken. It must be
  // removed before any ODBC call could receive it as a handle, which the loop below does right
  // after the check.
  auto* marker = reinterpret_cast<SQLHENV>(uintptr_t(1));
  // Starts at 1 because slot 0 holds the real connection, which has to come through the full table
  // unchanged.
  for (int32_t i = 1; i < kJdbcSlotCount; ++i) table->slots[i].environment = marker;
  // With no free slot the connect returns its own code. The loop that follows checks that it
  // overwrote none of the markers.
  EXPECT_EQ(connect(), kJdbcNoSlot);
  SQLHDBC kept = table->slots[0].connection;
  for (int32_t i = 1; i < kJdbcSlotCount; ++i) {
    EXPECT_EQ(table->slots[i].environment, marker);
    table->slots[i].environment = nullptr;
  }
  EXPECT_EQ(table->slots[0].connection, kept);
  auto* taken = reinterpret_cast<SQLHSTMT>(uintptr_t(1));
  // Fills every statement index of slot 0, which holds no real statement yet, so nothing is lost
  // by overwriting.
  for (int32_t i = 0; i < kJdbcStatementCount; ++i) table->slots[0].statements[i] = taken;
  EXPECT_EQ(JdbcNewStatement(0), kJdbcNoStatementIndex);
  table->slots[0].statements[17] = nullptr;
  // The only free index is 17, so the new statement must land there. From here on that entry is a
  // real handle among the markers.
  EXPECT_EQ(JdbcNewStatement(0), 17);
  // Clears the markers but keeps the real statement at 17 for the disconnect. A marker left behind
  // could reach the driver there as if it were a statement handle.
  for (int32_t i = 0; i < kJdbcStatementCount; ++i)
    if (table->slots[0].statements[i] == taken) table->slots[0].statements[i] = nullptr;
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, 0), 0);
  peer->finish();
}

TEST_F(JdbcTest, ErrorTexts) {
  // Without a valid connection number there is nothing to ask, so a fixed text comes back whatever
  // the statement index is.
  EXPECT_EQ(error(-1, 0), "General error. [HY001]");
  EXPECT_EQ(error(1024, 0), "General error. [HY001]");
  EXPECT_EQ(error(0x7FFFFFFF, -1), "General error. [HY001]");
  serve();
  jint slot = connect();
  ASSERT_GE(slot, 0);
  // Index 5 is in range but empty, which gives a fixed text of its own. Index -1 on the next line
  // is out of range, so the connection is asked instead, and it has no diagnostics to give.
  EXPECT_EQ(error(slot, 5), "Cannot get error. [HY000]");
  EXPECT_EQ(error(slot, -1), "<null>");
  // A pending message answers once, then the connection's diagnostics.
  JdbcSlotOf(slot)->pendingMessage = static_cast<char*>(CliMemAlloc(16));
  // The text takes 13 characters and a terminator, 14 of the 16 bytes. The buffer comes from
  // CliMemAlloc because the slot takes it over as its pending message.
  std::strcpy(JdbcSlotOf(slot)->pendingMessage, "kept. [25000]");
  EXPECT_EQ(error(slot, 4096), "kept. [25000]");
  // The first read used the message up. The connection has no diagnostics of its own, so the
  // answer is null.
  EXPECT_EQ(error(slot, 4096), "<null>");
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, slot), 0);
  peer->finish();
}

// Prepare, execute without parameters, fetch as value kinds: fewer array
// elements fetch fewer columns, more than the columns are refused, and a
// later fetch with fewer columns reads no buffer the earlier one freed.
TEST_F(JdbcTest, PrepareExecuteAndFetchRows) {
  // Two rows of two columns: 7 with "x", then 8 with "yz".
  std::vector<Served> columns = {integers("A", 7, 2), texts("B", 8, {"x", "yz"})};
  std::vector<PeerColumn> described = {columns[0].column, columns[1].column};
  // The replies stand in the order in which the driver sends its requests: login, session options,
  // prepare with its column description, execution, rows, end of the query, logout. The 5 in the
  // prepare reply comes back in Executed, so the two must be changed together.
  peer = std::make_unique<FakePeer>(std::vector<FakeScript>{
      Serving({Login(), SimpleReply(EngApiCommandCmd, 0), StatementReply(EngApiPrepareCmd, 5, 0, 2, 0),
               Columns(described), Executed(5, 2, 2), rowsReply(columns), Qend(), Logout()})});
  point(*peer);
  jint slot = connect();
  ASSERT_GE(slot, 0) << jni.textAt(message, 0);
  jint stmt =
      Java_corvane_Driver_JDBCPrepare(e(), nullptr, slot, jni.string("SELECT * FROM t"), JNI_TRUE, message);
  ASSERT_GE(stmt, 0) << jni.textAt(message, 0);
  jintArray rowCount = jni.ints({-5});
  // Empty arrays, not null ones, stand for an execution without parameters. The arrays of kinds,
  // types and values have to agree in length, here 0.
  ASSERT_EQ(Java_corvane_Driver_JDBCExecute(e(), nullptr, slot, stmt, jni.ints({}), jni.ints({}),
                                            jni.objects(0), 0, 0, nullptr, nullptr, rowCount),
            0)
      << error(slot, stmt);
  EXPECT_EQ(Java_corvane_Driver_JDBCGetIRDCount(e(), nullptr, slot, stmt), 2);
  // Three elements for two columns. The refusal comes before the cursor moves, since the next
  // fetch still gets the first row.
  EXPECT_EQ(Java_corvane_Driver_JDBCFetchScroll(e(), nullptr, slot, stmt, SQL_FETCH_NEXT, jni.ints({0, 0, 0}),
                                                jni.objects(3)),
            kJdbcFetchLengths);
  jintArray kinds = jni.ints({0, 0});
  jobjectArray values = jni.objects(2);
  ASSERT_EQ(Java_corvane_Driver_JDBCFetchScroll(e(), nullptr, slot, stmt, SQL_FETCH_NEXT, kinds, values), 0)
      << error(slot, stmt);
  // Both the INTEGER and the VARCHAR column arrive as strings, so the number 7 is compared as
  // text.
  EXPECT_EQ(FakeJni::of(kinds)->ints, (std::vector<jint>{kJdbcKindString, kJdbcKindString}));
  EXPECT_EQ(jni.textAt(values, 0), "7");
  EXPECT_EQ(jni.textAt(values, 1), "x");
  // One element asks for column A alone. The cursor still advances by a whole row, so the value is
  // 8, from the second row.
  kinds = jni.ints({0});
  values = jni.objects(1);
  ASSERT_EQ(Java_corvane_Driver_JDBCFetchScroll(e(), nullptr, slot, stmt, SQL_FETCH_NEXT, kinds, values), 0);
  EXPECT_EQ(jni.textAt(values, 0), "8");
  EXPECT_EQ(Java_corvane_Driver_JDBCFetchScroll(e(), nullptr, slot, stmt, SQL_FETCH_NEXT, kinds, values),
            kJdbcNoData);
  // Checked after a refused fetch, two good ones and one at the end of the rows, so the array
  // elements have to be given back on those paths too.
  EXPECT_EQ(jni.outstandingElements, 0);
  EXPECT_EQ(Java_corvane_Driver_JDBCDropStmt(e(), nullptr, slot, stmt), 0);
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, slot), 0);
  peer->finish();
}

// A JVM loads the library built without sanitizers, connects to the fake
// peer, executes, fetches and reads an error text; the trace goes to
// jdbc.trc at the level of JDBCTrace, and no odbc.trc is made. Only in the
// release flavour: a JVM's own signal handling does not coexist with the
// sanitizers' runtimes.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(JdbcTest, RealJvmRunsAShortProgram) {
  // Both paths are fixed at build time and empty when no JDK was found. The test is then skipped,
  // so a machine without Java still passes.
  if (std::string(JDBC_JAVAC).empty() || std::string(JDBC_JAVA).empty()) GTEST_SKIP() << "no JDK found";
  std::vector<Served> columns = {integers("A", 7, 2), texts("B", 8, {"x", "yz"})};
  std::vector<PeerColumn> described = {columns[0].column, columns[1].column};
  peer = std::make_unique<FakePeer>(std::vector<FakeScript>{
      Serving({Login(), SimpleReply(EngApiCommandCmd, 0), StatementReply(EngApiPrepareCmd, 5, 0, 2, 0),
               Columns(described), Executed(5, 2, 2), rowsReply(columns), Qend(), Logout()})});
  // The configuration is written here and not through point(), because it needs the trace settings
  // next to the peer's address and port.
  std::ofstream(folder / "corvane.ini")
      << "[Trace]\nJDBCTrace=3\nODBCTrace=0\nTraceDestination=" << folder.string()
      << "\n[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" << peer->port() << "\n";
  // The child processes inherit this variable, which leads the library inside the JVM to the
  // folder with the configuration just written. It has to be set before they start.
  setenv("CORVANE", ("SUPPORT: " + folder.string()).c_str(), 1);
  std::string classes = (folder / "classes").string();
  std::string compile = std::string(JDBC_JAVAC) + " -d " + classes + " " + JDBC_JAVA_SOURCE + " 2>&1";
  ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
  // -Xrs makes the JVM use fewer operating system signals. Standard error goes into the same file
  // as the output, so an error report from Java shows up in the comparison.
  std::string run = std::string(JDBC_JAVA) + " -Xrs -cp " + classes + " corvane.Driver " + VORNODBC_LIBRARY +
                    " > " + (folder / "out.txt").string() + " 2>&1";
  int status = std::system(run.c_str());
  // The output is read before the status is checked, so that a failing run prints what Java said.
  std::ifstream in(folder / "out.txt");
  std::string out(std::istreambuf_iterator<char>(in), {});
  ASSERT_EQ(status, 0) << out;
  // The fetch line gives the result code and then kind:value for each column, so 1:7 is the string
  // kind with the text 7. The three error texts are those of a clean connection, an empty
  // statement index and a bad connection number.
  EXPECT_EQ(out,
            "entry true\nconnect 0\nprepare 0\nexecute 0\nfetch 0 1:7 1:x\nerror null\nempty Cannot get "
            "error. [HY000]\n"
            "bad General error. [HY001]\ndisconnect 0\n");
  peer->finish();
  std::ifstream trace(folder / "jdbc.trc");
  std::string traced(std::istreambuf_iterator<char>(trace), {});
  EXPECT_NE(traced.find("Entering SQLFetchScroll()"), std::string::npos) << traced;
  EXPECT_FALSE(std::filesystem::exists(folder / "odbc.trc"));
}
#endif

// The table mixes exact states and whole classes. 08001, 08004, 08S00, 08S03 and Q0101 have their
// own codes, while other states starting with 08 or Q0 share one per class. 28000 counts only
// exactly: 28001 gets the kJdbcFailed passed in as second argument. Letter case does not matter,
// as 08s03 and q0102 show.
TEST(JdbcCodes, RefusedConnectsByTheirSqlstate) {
  const std::pair<const char*, int32_t> cases[] = {
      {"08001", kJdbcRefused08001}, {"08004", kJdbcRefusedLogin}, {"28000", kJdbcRefusedLogin},
      {"08S00", kJdbcRefused08S00}, {"08s03", kJdbcNoSlot},       {"Q0101", kJdbcRefusedQ0101},
      {"2E000", kJdbcRefused2E000}, {"08003", kJdbcRefused08},    {"08S01", kJdbcRefused08},
      {"Q0200", kJdbcRefusedQ0},    {"q0102", kJdbcRefusedQ0},    {"HY000", kJdbcFailed},
      {"28001", kJdbcFailed}};
  for (const auto& [state, code] : cases) EXPECT_EQ(JdbcConnectCode(state, kJdbcFailed), code) << state;
}

// Fixed order, not bit order; every name keeps its comma.
TEST(JdbcCodes, FunctionListsInTheirFixedOrder) {
  EXPECT_EQ(JdbcFunctionList(SQL_NUMERIC_FUNCTIONS, 0x10000 | 0x1), "ABS,PI,");
  // The bits from low to high are COT 0x80, EXP 0x100 and DEGREES 0x40000, yet DEGREES comes out
  // before EXP, so the order is that of the list.
  EXPECT_EQ(JdbcFunctionList(SQL_NUMERIC_FUNCTIONS, 0x40000 | 0x100 | 0x80), "COT,DEGREES,EXP,");
  EXPECT_EQ(JdbcFunctionList(SQL_STRING_FUNCTIONS, 0x1 | 0x2000 | 0x1000), "ASCII,CONCAT,UCASE,");
  EXPECT_EQ(JdbcFunctionList(SQL_SYSTEM_FUNCTIONS, 0x7), "CURRENT SERVER,IFNULL,CURRENT USER,");
  EXPECT_EQ(JdbcFunctionList(SQL_TIMEDATE_FUNCTIONS, 0x1 | 0x20000 | 0x2), "CURRENT_DATE,CURDATE,NOW,");
  EXPECT_EQ(JdbcFunctionList(SQL_TIMEDATE_FUNCTIONS, 0), "");
  // With all 32 bits set exactly 23 names appear, so bits that have no name add nothing, not even
  // a comma.
  EXPECT_EQ(JdbcFunctionList(SQL_STRING_FUNCTIONS, 0xFFFFFFFF),
            "ASCII,BIT_LENGTH,CHAR,CHAR_LENGTH,CHARACTER_LENGTH,CONCAT,DIFFERENCE,INSERT,LCASE,LEFT,LENGTH,"
            "LOCAL,LTRIM,OCTET_LENGTH,POSITION,REPEAT,REPLACE,RIGHT,RTRIM,SOUNDEX,SPACE,SUBSTR,UCASE,");
}

// Each value kind is bound with its C type and the SQL type, column size
// and digits of its SQL type, read from the call trace's SQLBindParameter
// blocks; the statement was never prepared, so the execution itself fails.
TEST_F(JdbcTest, ExecuteBindsEachValueKind) {
  serve();
  // Comes after serve() because the port is known only once the peer exists.
  std::ofstream(folder / "corvane.ini")
      << "[Trace]\nJDBCTrace=3\nTraceDestination=" << folder.string()
      << "\n[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" << peer->port() << "\n";
  // The configuration is cached, so the cache is dropped and the trace restarted before the
  // connect. Otherwise the trace settings written above would not take effect.
  CliConfigCacheReset();
  OdbcTraceRestart();
  jint slot = connect();
  ASSERT_GE(slot, 0) << jni.textAt(message, 0);
  // Takes a bare statement from the table without a prepare. The parameters are still bound and
  // traced, and only then does the execution fail.
  jint stmt = JdbcNewStatement(slot);
  ASSERT_GE(stmt, 0);
  // Kinds, types and values are read in parallel by position: entry i of the three arrays
  // describes parameter i + 1. The thirteen entries cover string, binary, floating and date kinds,
  // a null string, two nulls with only an SQL type, one parameter not set, and an empty byte
  // array.
  std::vector<jint> kinds = {kJdbcKindString, kJdbcKindString, kJdbcKindBytes, kJdbcKindFloat,
                             kJdbcKindDouble, kJdbcKindDate,   kJdbcKindTime,  kJdbcKindTimestamp,
                             kJdbcKindNull,   kJdbcKindNotSet, kJdbcKindNull,  kJdbcKindString,
                             kJdbcKindBytes};
  std::vector<jint> types = {SQL_VARCHAR,   SQL_CHAR,      SQL_VARBINARY,      SQL_REAL,    SQL_DOUBLE,
                             SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP, SQL_INTEGER, SQL_INTEGER,
                             SQL_BIGINT,    SQL_DECIMAL,   SQL_BINARY};
  std::vector<jobject> values = {jni.string("abcd"),
                                 nullptr,
                                 jni.bytes({1, 2, 3}),
                                 jni.floatObject(1.5f),
                                 jni.doubleObject(2.5),
                                 jni.string("2024-02-03"),
                                 jni.string("10:11:12"),
                                 jni.string("2024-02-03 10:11:12.5"),
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 jni.string("1.25"),
                                 jni.bytes({})};
  EXPECT_EQ(Java_corvane_Driver_JDBCExecute(e(), nullptr, slot, stmt, jni.ints(kinds), jni.ints(types),
                                            jni.objects(values), 0, 0, nullptr, nullptr, nullptr),
            kJdbcFailed);
  // The execution failed, but what was taken from the Java arrays must have been returned all the
  // same.
  EXPECT_EQ(jni.outstandingElements, 0);
  // Closes the trace before the file is opened for reading, so that the last blocks are in it.
  CliTraceClose(OdbcTrace());
  std::ifstream in(folder / "jdbc.trc");
  std::vector<std::string> binds;
  std::string current;
  // Collects one line per bind block. An empty current means outside a block; the heading sets it
  // to "#", the wanted labels add their values in file order, and StrLen_or_IndPtr ends the block
  // and stores it.
  for (std::string line; std::getline(in, line);) {
    if (line == "Entering SQLBindParameter()")
      current = "#";
    else if (current.empty())
      continue;
    // rfind with position 0 tests for a prefix. The first parameter gathers 1, SQL_C_CHAR,
    // SQL_VARCHAR, 4, 0 and 5 in turn, giving "# 1 SQL_C_CHAR SQL_VARCHAR 4 0 5".
    for (const char* label : {"ParameterNumber: ", "ValueType: ", "ParameterType: ", "ValueSize: ",
                              "DecimalDigits: ", "BufferLength: "})
      if (line.rfind(label, 0) == 0) current += " " + line.substr(std::strlen(label));
    if (line.rfind("StrLen_or_IndPtr", 0) == 0) {
      binds.push_back(current);
      current.clear();
    }
  }
  // "abcd" has column size 4 and a buffer of 5 with its terminator; the null string has size 1 and
  // no buffer. Number 10 was not set, so it is missing while its neighbours keep their numbers.
  // VARBINARY is bound as SQL_BINARY, and the null BIGINT as a DECIMAL of 20 digits passed as
  // characters. The lengths 6, 6 and 16 are the sizes of the ODBC date, time and timestamp
  // structures.
  EXPECT_EQ(binds, (std::vector<std::string>{
                       "# 1 SQL_C_CHAR SQL_VARCHAR 4 0 5", "# 2 SQL_C_CHAR SQL_CHAR 1 0 0",
                       "# 3 SQL_C_BINARY SQL_BINARY 3 0 3", "# 4 SQL_C_FLOAT SQL_REAL 10 0 4",
                       "# 5 SQL_C_DOUBLE SQL_DOUBLE 53 0 8", "# 6 SQL_C_TYPE_DATE SQL_TYPE_DATE 0 0 6",
                       "# 7 SQL_C_TYPE_TIME SQL_TYPE_TIME 0 0 6",
                       "# 8 SQL_C_TYPE_TIMESTAMP SQL_TYPE_TIMESTAMP 0 6 16",
                       "# 9 SQL_C_SLONG SQL_INTEGER 10 0 0", "# 11 SQL_C_CHAR SQL_DECIMAL 20 0 0",
                       "# 12 SQL_C_CHAR SQL_DECIMAL 31 27 5", "# 13 SQL_C_BINARY SQL_BINARY 0 0 0"}));
  // A kind -1 whose SQL type has no C type, an unknown kind, arrays of unequal length.
  EXPECT_EQ(Java_corvane_Driver_JDBCExecute(e(), nullptr, slot, stmt, jni.ints({kJdbcKindNull}),
                                            jni.ints({SQL_LONGVARBINARY}), jni.objects(1), 0, 0, nullptr,
                                            nullptr, nullptr),
            kJdbcNullWithoutCType);
  EXPECT_EQ(Java_corvane_Driver_JDBCExecute(e(), nullptr, slot, stmt, jni.ints({2}), jni.ints({SQL_CHAR}),
                                            jni.objects({jni.string("x")}), 0, 0, nullptr, nullptr, nullptr),
            kJdbcNoMapping);
  // Two kinds against one type. The lengths are compared first, so the kinds themselves are not
  // what gets refused.
  EXPECT_EQ(Java_corvane_Driver_JDBCExecute(e(), nullptr, slot, stmt, jni.ints({1, 1}), jni.ints({SQL_CHAR}),
                                            jni.objects(2), 0, 0, nullptr, nullptr, nullptr),
            kJdbcParamLengths);
  // A real Java array cannot have a negative length, so the fake is told to report -1 in order to
  // reach this check.
  jbyteArray negative = jni.bytes({1});
  FakeJni::of(negative)->lengthSet = true;
  FakeJni::of(negative)->length = -1;
  EXPECT_EQ(Java_corvane_Driver_JDBCExecute(e(), nullptr, slot, stmt, jni.ints({kJdbcKindBytes}),
                                            jni.ints({SQL_BINARY}), jni.objects({negative}), 0, 0, nullptr,
                                            nullptr, nullptr),
            kJdbcNegativeBytes);
  // The four refused calls above leave at different points, and each has to return the arrays it
  // had already taken.
  EXPECT_EQ(jni.outstandingElements, 0);
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, slot), 0);
  peer->finish();
}

// A DOUBLE column arrives as a new Double object (kind 15).
TEST_F(JdbcTest, FetchMakesDoubleObjects) {
  // Copies the value's eight bytes as they lie in memory to form the column data.
  auto f64 = [](double v) {
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
  };
  std::vector<Served> columns = {{{CORVANE_TYPE_DOUBLE, 8, "D"}, {f64(2.25), f64(-1)}}};
  peer = std::make_unique<FakePeer>(std::vector<FakeScript>{
      Serving({Login(), SimpleReply(EngApiCommandCmd, 0), StatementReply(EngApiPrepareCmd, 5, 0, 1, 0),
               Columns({columns[0].column}), Executed(5, 2, 1), rowsReply(columns), Qend(), Logout()})});
  point(*peer);
  jint slot = connect();
  ASSERT_GE(slot, 0);
  jint stmt =
      Java_corvane_Driver_JDBCPrepare(e(), nullptr, slot, jni.string("SELECT d FROM t"), JNI_TRUE, message);
  ASSERT_GE(stmt, 0);
  ASSERT_EQ(Java_corvane_Driver_JDBCExecute(e(), nullptr, slot, stmt, jni.ints({}), jni.ints({}),
                                            jni.objects(0), 0, 0, nullptr, nullptr, nullptr),
            0);
  jintArray kinds = jni.ints({0});
  jobjectArray values = jni.objects(1);
  ASSERT_EQ(Java_corvane_Driver_JDBCFetchScroll(e(), nullptr, slot, stmt, SQL_FETCH_NEXT, kinds, values), 0)
      << error(slot, stmt);
  EXPECT_EQ(FakeJni::of(kinds)->ints[0], kJdbcKindDouble);
  // Two steps: values is the Java array, and its first element is the object the fetch created,
  // which of() turns into the fake's own record.
  FakeJavaObject* value = FakeJni::of(FakeJni::of(values)->objects[0]);
  EXPECT_EQ(value->kind, FakeJavaObject::Double);
  EXPECT_EQ(value->number, 2.25);
  // The second row holds -1, but its Double cannot be made once the class is missing. The fetch
  // then fails with a code of its own and must still give back the kinds array.
  jni.missingClasses.insert("java/lang/Double");
  EXPECT_EQ(Java_corvane_Driver_JDBCFetchScroll(e(), nullptr, slot, stmt, SQL_FETCH_NEXT, kinds, values),
            kJdbcNoJavaClass);
  EXPECT_EQ(jni.outstandingElements, 0);
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, slot), 0);
  peer->finish();
}

// The lists answer for the connection given; a slot without one answers
// the empty list. A catalog call the server refuses drops its statement and
// leaves the statement's text in message[0].
TEST_F(JdbcTest, ListsAskTheConnectionGivenAndAFailedCatalogCallDropsItsStatement) {
  serve();
  jint slot = connect();
  ASSERT_GE(slot, 0);
  SQLUINTEGER mask = 0;
  ASSERT_EQ(SQLGetInfo(JdbcSlotOf(slot)->connection, SQL_NUMERIC_FUNCTIONS, &mask, sizeof mask, nullptr),
            SQL_SUCCESS);
  // Without this check an empty mask would give two empty lists, and the comparison below would
  // prove nothing.
  ASSERT_NE(mask, 0u);
  EXPECT_EQ(FakeJni::textOf(Java_corvane_Driver_JDBCGetNumericFunctions(e(), nullptr, slot)),
            JdbcFunctionList(SQL_NUMERIC_FUNCTIONS, mask));
  // The next slot was never connected. The method returns a string and has no code to report, so
  // the empty list is its only sign.
  EXPECT_EQ(FakeJni::textOf(Java_corvane_Driver_JDBCGetNumericFunctions(e(), nullptr, slot + 1)), "");
  // serve() was given no rule for a catalog query, so the peer answers it with "unexpected
  // request". The null strings leave those search arguments out.
  jint stmt = Java_corvane_Driver_JDBCTables(e(), nullptr, slot, nullptr, nullptr, jni.string("T%"), nullptr,
                                             message);
  EXPECT_EQ(stmt, kJdbcFailed);
  std::string text = jni.textAt(message, 0);
  EXPECT_NE(text.find("unexpected request"), std::string::npos) << text;
  EXPECT_EQ(text.back(), ']') << text;
  // The failed call returns a code and not an index, so Java would have no way to drop a statement
  // left in the table.
  for (SQLHSTMT entry : JdbcSlotOf(slot)->statements) EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, slot), 0);
  peer->finish();
}

// SQL_SUCCESS_WITH_INFO counts as success, so a warning does not turn into a Java error. Anything
// without a code of its own, even an unknown value like 42, falls back to kJdbcFailed.
TEST(JdbcCodes, ResultCodes) {
  EXPECT_EQ(JdbcResultCode(SQL_SUCCESS), 0);
  EXPECT_EQ(JdbcResultCode(SQL_SUCCESS_WITH_INFO), 0);
  EXPECT_EQ(JdbcResultCode(SQL_INVALID_HANDLE), kJdbcInvalidHandle);
  EXPECT_EQ(JdbcResultCode(SQL_NO_DATA), kJdbcNoData);
  for (SQLRETURN rc : std::vector<SQLRETURN>{SQL_ERROR, SQL_STILL_EXECUTING, SQL_NEED_DATA, 42})
    EXPECT_EQ(JdbcResultCode(rc), kJdbcFailed);
}

}  // namespace

namespace {

// Copies the four bytes of the value as they lie in memory, as the double helper above does with
// eight.
std::vector<uint8_t> f32(float v) {
  std::vector<uint8_t> b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}
// Puts each field out as two bytes through the WireBuilder; used for the DATE column and for the
// year of the timestamp.
std::vector<uint8_t> u16s(std::initializer_list<uint16_t> fields) {
  WireBuilder b(false);
  for (uint16_t f : fields) b.u16(f);
  return b.bytes;
}

// One row of every fetched SQL type but the numbers: its kind and Java
// value, a NULL as a null element with its kind, the large kinds without a
// buffer as 3 and 6 with an empty string.
std::vector<Served> typedRow() {
  std::vector<uint8_t> binary = WireBuilder(false).u64(3).bytes;  // the greeting names 64-bit longs
  // Three data bytes follow the 8-byte count of 3. The 0xFF is there to show that it arrives as
  // -1, because a Java byte is signed.
  binary.insert(binary.end(), {1, 2, 0xFF});
  std::vector<uint8_t> stamp = u16s({2024});
  // Month, day, hour, minute and second take one byte each, and a zero byte fills up to the
  // fraction. With the two-byte year before and the four-byte fraction after, the stamp has 2 + 6
  // + 4 = 12 bytes.
  for (uint8_t f : {1, 15, 10, 20, 30, 0}) stamp.push_back(f);
  WireBuilder fraction(false);
  fraction.u32(987654);  // microseconds
  stamp.insert(stamp.end(), fraction.bytes.begin(), fraction.bytes.end());
  // The order here is fixed by the test that uses the row, which checks kinds and values by
  // position.
  std::vector<Served> row = {{{CORVANE_TYPE_REAL, 4, "R"}, {f32(1.5f)}},
                             {{CORVANE_TYPE_DATE, 12, "D"}, {u16s({2024, 2, 3})}},
                             {{CORVANE_TYPE_TIME, 12, "T"}, {{10, 11, 12}}},
                             {{CORVANE_TYPE_TIMESTAMP, 28, "S"}, {stamp}},
                             {{CORVANE_TYPE_VARBINARY, 8, "B"}, {binary}},
                             {{CORVANE_TYPE_INTEGER, 4, "N"}, {integer(0)}},
                             {{CORVANE_TYPE_CLOB, 8, "C"}, {{'L', 'O', 'B', '0', '0', '0', '0', '1'}}},
                             {{CORVANE_TYPE_BLOB, 8, "L"}, {{'L', 'O', 'B', '0', '0', '0', '0', '2'}}}};
  return row;
}

}  // namespace

TEST_F(JdbcTest, FetchWritesEachTypesKindAndValue) {
  std::vector<Served> columns = typedRow();
  std::vector<PeerColumn> described;
  for (const Served& c : columns) described.push_back(c.column);
  // The 5 given to rowReply is the position of the NULL column, counted from 0: the INTEGER.
  // Moving a column in typedRow() means changing it as well as the checks below.
  peer = std::make_unique<FakePeer>(std::vector<FakeScript>{
      Serving({Login(), SimpleReply(EngApiCommandCmd, 0),
               StatementReply(EngApiPrepareCmd, 5, 0, int32_t(columns.size()), 0), Columns(described),
               Executed(5, 1, int32_t(columns.size())), rowReply(columns, 5), Qend(), Logout()})});
  point(*peer);
  jint slot = connect();
  ASSERT_GE(slot, 0) << jni.textAt(message, 0);
  jint stmt = Java_corvane_Driver_JDBCPrepare(e(), nullptr, slot, jni.string("SELECT * FROM t"), JNI_TRUE,
                                              message);
  ASSERT_GE(stmt, 0) << jni.textAt(message, 0);
  ASSERT_EQ(Java_corvane_Driver_JDBCExecute(e(), nullptr, slot, stmt, jni.ints({}), jni.ints({}),
                                            jni.objects(0), 0, 0, nullptr, nullptr, nullptr),
            0)
      << error(slot, stmt);
  // Sized from the columns, so the arrays ask for the whole row and never for more than there is.
  jintArray kinds = jni.ints(std::vector<jint>(columns.size(), 0));
  jobjectArray values = jni.objects(columns.size());
  ASSERT_EQ(Java_corvane_Driver_JDBCFetchScroll(e(), nullptr, slot, stmt, SQL_FETCH_NEXT, kinds, values), 0)
      << error(slot, stmt);
  // The INTEGER keeps its string kind although its value is NULL, so a caller recognises NULL by
  // the null element and not by the kind.
  EXPECT_EQ(FakeJni::of(kinds)->ints,
            (std::vector<jint>{kJdbcKindFloat, kJdbcKindDate, kJdbcKindTime, kJdbcKindTimestamp, kJdbcKindBytes,
                               kJdbcKindString, kJdbcKindLongText, kJdbcKindLongBinary}));
  std::vector<jobject>& got = FakeJni::of(values)->objects;
  EXPECT_EQ(FakeJni::of(got[0])->kind, FakeJavaObject::Float);
  EXPECT_EQ(FakeJni::of(got[0])->number, 1.5);
  EXPECT_EQ(jni.textAt(values, 1), "2024-02-03");
  EXPECT_EQ(jni.textAt(values, 2), "10:11:12");
  // The server sends 987654 microseconds; the text shows nanoseconds in nine digits, hence
  // 987654000.
  EXPECT_EQ(jni.textAt(values, 3), "2024-01-15 10:20:30.987654000");
  EXPECT_EQ(FakeJni::of(got[4])->bytes, (std::vector<jbyte>{1, 2, -1}));
  EXPECT_EQ(got[5], nullptr);
  EXPECT_EQ(jni.textAt(values, 6), "");
  EXPECT_EQ(jni.textAt(values, 7), "");
  // No server type describes as NUMERIC; a column that did has no mapping.
  AsStatement(JdbcSlotOf(slot)->statements[stmt])->Ird->Records[1]->ConciseType = SQL_NUMERIC;
  // The only row has been read already, so a plain fetch would report no data. Getting the mapping
  // code instead shows that the column types are checked before the end of the rows is reported.
  EXPECT_EQ(Java_corvane_Driver_JDBCFetchScroll(e(), nullptr, slot, stmt, SQL_FETCH_NEXT, kinds, values),
            kJdbcNoMapping);
  EXPECT_EQ(jni.outstandingElements, 0);
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, slot), 0);
  peer->finish();
}

extern "C" {
// Declared just ahead of the tests that use them, again at file scope so that they keep their
// external linkage.
jint Java_corvane_Driver_JDBCCommit(JNIEnv*, jclass, jint, jboolean);
jint Java_corvane_Driver_JDBCSetConnectionAutocommit(JNIEnv*, jclass, jint, jboolean);
jint Java_corvane_Driver_JDBCSetConnectionIsolation(JNIEnv*, jclass, jint, jint);
jint Java_corvane_Driver_JDBCSetConnectionReadOnly(JNIEnv*, jclass, jint, jboolean);
jint Java_corvane_Driver_JDBCGetConnectionOptions(JNIEnv*, jclass, jint, jbooleanArray, jintArray, jbooleanArray);
jint Java_corvane_Driver_JDBCNativeSql(JNIEnv*, jclass, jint, jstring, jobjectArray);
jstring Java_corvane_Driver_JDBCGetSQLKeywords(JNIEnv*, jclass, jint);
}

// The settings reach the connection and read back; a commit the server
// refuses leaves its text as the pending message, read once.
TEST_F(JdbcTest, SettingsCommitAndAPendingMessage) {
  // The commit is refused and the rollback accepted, so the two directions of JDBCCommit can be
  // told apart by their results.
  serve({{EngApiCommitCmd, "", SimpleReply(EngApiCommitCmd, -1, "commit refused")},
         {EngApiRollbakCmd, "", SimpleReply(EngApiRollbakCmd, 0)},
         {kCommand, "", SimpleReply(kCommand, 0)}});
  jint slot = connect();
  ASSERT_GE(slot, 0) << jni.textAt(message, 0);
  jbooleanArray autocommit = jni.booleans(1), readOnly = jni.booleans(1);
  jintArray isolation = jni.ints({0});
  // What the methods report is what the connection answers.
  auto expectOptions = [&] {
    SQLUINTEGER v[3] = {};
    const SQLINTEGER attributes[] = {SQL_ATTR_AUTOCOMMIT, SQL_ATTR_TXN_ISOLATION, SQL_ATTR_ACCESS_MODE};
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(SQLGetConnectAttr(JdbcSlotOf(slot)->connection, attributes[i], &v[i], 4, nullptr), SQL_SUCCESS);
    ASSERT_EQ(Java_corvane_Driver_JDBCGetConnectionOptions(e(), nullptr, slot, autocommit, isolation, readOnly),
              0);
    EXPECT_EQ(FakeJni::of(autocommit)->booleans[0], v[0] == 1 ? JNI_TRUE : JNI_FALSE);
    EXPECT_EQ(FakeJni::of(isolation)->ints[0], jint(v[1]));
    EXPECT_EQ(FakeJni::of(readOnly)->booleans[0], v[2] == 1 ? JNI_TRUE : JNI_FALSE);
  };
  // Run once before anything is set, to check the values of a fresh connection.
  expectOptions();
  // The text after << is fetched only when the check fails. On success error() is not called, so
  // it cannot use up a pending message.
  EXPECT_EQ(Java_corvane_Driver_JDBCSetConnectionAutocommit(e(), nullptr, slot, JNI_TRUE), 0) << error(slot, 4096);
  expectOptions();
  EXPECT_EQ(FakeJni::of(autocommit)->booleans[0], JNI_TRUE);
  EXPECT_EQ(Java_corvane_Driver_JDBCSetConnectionAutocommit(e(), nullptr, slot, JNI_FALSE), 0) << error(slot, 4096);
  EXPECT_EQ(Java_corvane_Driver_JDBCSetConnectionIsolation(e(), nullptr, slot, SQL_TXN_READ_COMMITTED), 0)
      << error(slot, 4096);
  EXPECT_EQ(Java_corvane_Driver_JDBCSetConnectionReadOnly(e(), nullptr, slot, JNI_TRUE), 0) << error(slot, 4096);
  expectOptions();
  EXPECT_EQ(FakeJni::of(autocommit)->booleans[0], JNI_FALSE);
  // JNI_FALSE means roll back, which the peer accepts; JNI_TRUE on the next line means commit,
  // which it refuses.
  EXPECT_EQ(Java_corvane_Driver_JDBCCommit(e(), nullptr, slot, JNI_FALSE), 0) << error(slot, 4096);
  EXPECT_EQ(Java_corvane_Driver_JDBCCommit(e(), nullptr, slot, JNI_TRUE), kJdbcFailed);
  // Kept in a variable because the read uses the message up. The failure output below then has the
  // text that was compared.
  std::string pending = error(slot, 4096);
  EXPECT_NE(pending.find("commit refused"), std::string::npos) << pending;
  EXPECT_EQ(pending.back(), ']') << pending;
  EXPECT_NE(error(slot, 4096), pending);
  // The options' arrays must be had.
  FakeJni::of(isolation)->unreadable = true;
  EXPECT_EQ(Java_corvane_Driver_JDBCGetConnectionOptions(e(), nullptr, slot, autocommit, isolation, readOnly),
            kJdbcNoMemory);
  // Covers the call above that got only some of its three arrays and had to return those.
  EXPECT_EQ(jni.outstandingElements, 0);
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, slot), 0);
  peer->finish();
}

TEST_F(JdbcTest, NativeSqlAndKeywordsAnswerForTheConnectionGiven) {
  serve();
  jint slot = connect();
  ASSERT_GE(slot, 0);
  // The driver asks the server to translate; this peer refuses, so the
  // connection's text becomes the pending message and result[0] stays null.
  jobjectArray result = jni.objects(1);
  // The third argument receives the translated text. On failure nothing is written to it, and the
  // reason has to be read through JDBCError with an index outside the table, because no statement
  // is involved.
  EXPECT_EQ(Java_corvane_Driver_JDBCNativeSql(e(), nullptr, slot, jni.string("SELECT {fn UCASE('a')} FROM t"),
                                             result),
            kJdbcFailed);
  EXPECT_EQ(jni.textAt(result, 0), "<null>");
  EXPECT_EQ(error(slot, 4096), "[ODBC][Corvane ODBC Driver][Peer]unexpected request. [HY000]");
  // The trailing high surrogate makes the conversion fail, so this call is refused with the same
  // code as the connect string was.
  EXPECT_EQ(Java_corvane_Driver_JDBCNativeSql(e(), nullptr, slot, jni.string("x\xED\xA0\xBD"), result),
            kJdbcNoMemory);
  // Expecting SQL_SUCCESS and not SQL_SUCCESS_WITH_INFO also proves that the list fitted the
  // buffer, so the comparison is with the whole text.
  char keywords[2048] = {};
  ASSERT_EQ(SQLGetInfo(JdbcSlotOf(slot)->connection, SQL_KEYWORDS, keywords, sizeof keywords, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(FakeJni::textOf(Java_corvane_Driver_JDBCGetSQLKeywords(e(), nullptr, slot)), keywords);
  EXPECT_EQ(FakeJni::textOf(Java_corvane_Driver_JDBCGetSQLKeywords(e(), nullptr, slot + 1)), "");
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, slot), 0);
  peer->finish();
}

extern "C" {
// IPD counts a statement's parameters, and IRD, declared at the top, its result columns.
jint Java_corvane_Driver_JDBCGetIPDCount(JNIEnv*, jclass, jint, jint);
jint Java_corvane_Driver_JDBCGetColumnDescription(JNIEnv*, jclass, jint, jint, jint, jintArray, jintArray,
                                                  jintArray, jintArray, jintArray, jintArray, jintArray,
                                                  jobjectArray, jobjectArray);
}

// Direct execution applies the limits and reads them and the row count
// back; one the server refuses leaves its text in message[0] and frees its
// statement index again.
TEST_F(JdbcTest, ExecDirectAndItsFailure) {
  // Two statement replies: Done(4) for the accepted DELETE with four rows, then the refusal with
  // its text.
  peer = std::make_unique<FakePeer>(std::vector<FakeScript>{
      Serving({Login(), SimpleReply(EngApiCommandCmd, 0), Done(4),
               SimpleReply(kCommand, -3, "Syntax error at FORM"), Logout()})});
  point(*peer);
  jint slot = connect();
  ASSERT_GE(slot, 0) << jni.textAt(message, 0);
  jintArray maxLength = jni.ints({0}), maxRows = jni.ints({0}), rowCount = jni.ints({0});
  // 100 and 10 are the limits for length and rows. They go in as plain values and come back
  // through the two arrays, so the test sees what the statement holds afterwards.
  jint stmt = Java_corvane_Driver_JDBCExecDirect(e(), nullptr, slot, jni.string("DELETE FROM t"), JNI_FALSE, 100,
                                                 10, maxLength, maxRows, rowCount, message);
  ASSERT_EQ(stmt, 0) << jni.textAt(message, 0);
  EXPECT_EQ(FakeJni::of(maxLength)->ints[0], 100);
  EXPECT_EQ(FakeJni::of(maxRows)->ints[0], 10);
  EXPECT_EQ(FakeJni::of(rowCount)->ints[0], 4);
  // A DELETE has no result columns. The count of 0 is a valid answer here and not an error.
  EXPECT_EQ(Java_corvane_Driver_JDBCGetIRDCount(e(), nullptr, slot, stmt), 0);
  // Null arrays are allowed for what the caller does not want back.
  EXPECT_EQ(Java_corvane_Driver_JDBCExecDirect(e(), nullptr, slot, jni.string("DELETE FORM t"), JNI_TRUE, 0, 0,
                                               nullptr, nullptr, nullptr, message),
            kJdbcFailed);
  std::string text = jni.textAt(message, 0);
  EXPECT_NE(text.find("Syntax error at FORM"), std::string::npos) << text;
  EXPECT_EQ(text.back(), ']') << text;
  // Index 0 still belongs to the first statement, so the refused one had taken index 1.
  EXPECT_EQ(JdbcSlotOf(slot)->statements[1], nullptr);
  EXPECT_EQ(Java_corvane_Driver_JDBCDropStmt(e(), nullptr, slot, stmt), 0);
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, slot), 0);
  peer->finish();
  // The three commands in the middle are the session options, the DELETE and the refused text.
  // Direct execution sends no separate prepare.
  EXPECT_EQ(Commands(peer->packets), (std::vector<int>{kLogin, kCommand, kCommand, kCommand, kLogout}));
}

// A prepared query's columns described field by field, its parameter count.
TEST_F(JdbcTest, ColumnDescriptionAndCounts) {
  std::vector<PeerColumn> described = {{CORVANE_TYPE_INTEGER, 4, "A"}, {CORVANE_TYPE_VARCHAR, 8, "B"}};
  // The script has no execution, so the description must come from the prepare alone.
  peer = std::make_unique<FakePeer>(std::vector<FakeScript>{
      Serving({Login(), SimpleReply(EngApiCommandCmd, 0), StatementReply(EngApiPrepareCmd, 5, 0, 2, 0),
               Columns(described), Logout()})});
  point(*peer);
  jint slot = connect();
  ASSERT_GE(slot, 0);
  jint stmt = Java_corvane_Driver_JDBCPrepare(e(), nullptr, slot, jni.string("SELECT a, b FROM t"), JNI_TRUE,
                                              message);
  ASSERT_GE(stmt, 0) << jni.textAt(message, 0);
  EXPECT_EQ(Java_corvane_Driver_JDBCGetIPDCount(e(), nullptr, slot, stmt), 0);
  EXPECT_EQ(Java_corvane_Driver_JDBCGetIRDCount(e(), nullptr, slot, stmt), 2);
  SQLHSTMT h = JdbcSlotOf(slot)->statements[stmt];
  for (SQLUSMALLINT column : {1, 2}) {
    std::vector<jintArray> out;
    // Filled with -7 so that an array the method does not write stands out in most of the
    // comparisons.
    for (int i = 0; i < 7; ++i) out.push_back(jni.ints({-7}));
    jobjectArray label = jni.objects(1), typeName = jni.objects(1);
    ASSERT_EQ(Java_corvane_Driver_JDBCGetColumnDescription(e(), nullptr, slot, stmt, column, out[0], out[1],
                                                           out[2], out[3], out[4], out[5], out[6], label,
                                                           typeName),
              0);
    // The same order as the seven int arrays in the call above; the loop pairs them by position,
    // so the two orders must change together.
    const SQLUSMALLINT ids[] = {SQL_DESC_CONCISE_TYPE, SQL_DESC_DISPLAY_SIZE, SQL_DESC_LENGTH, SQL_DESC_PRECISION,
                                SQL_DESC_SCALE,        SQL_DESC_NULLABLE,     SQL_DESC_UPDATABLE};
    for (int i = 0; i < 7; ++i) {
      SQLLEN number = 0;
      // The expected numbers come from SQLColAttribute on the same statement, so the test compares
      // the two interfaces and holds no numbers of its own.
      ASSERT_EQ(SQLColAttribute(h, column, ids[i], nullptr, 0, nullptr, &number), SQL_SUCCESS);
      EXPECT_EQ(FakeJni::of(out[size_t(i)])->ints[0], jint(number)) << column << " " << ids[i];
    }
    char text[64] = {};
    ASSERT_EQ(SQLColAttribute(h, column, SQL_DESC_TYPE_NAME, text, sizeof text, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(jni.textAt(typeName, 0), text);
    EXPECT_EQ(jni.textAt(label, 0), column == 1 ? "A" : "B");
  }
  EXPECT_EQ(jni.outstandingElements, 0);
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, slot), 0);
  peer->finish();
}

// The timestamp fraction reaches the server as written ("5" is half a
// second) and ten digits as 0; a later execution without parameters finds
// the bindings reset, not the freed buffers (AddressSanitizer watches).
TEST_F(JdbcTest, TimestampFractionsAndAnExecutionWithoutParametersAfterOne) {
  // The statement is prepared with one parameter and executed twice. There is no third Executed,
  // because the last execution must fail before it reaches the peer.
  peer = std::make_unique<FakePeer>(std::vector<FakeScript>{
      Serving({Login(), SimpleReply(EngApiCommandCmd, 0),
               PrepareVarReply(6, 0, {{CORVANE_TYPE_TIMESTAMP, 28, ""}}), Executed(6, 1), Executed(6, 1),
               Qend(), Logout()})});
  point(*peer);
  jint slot = connect();
  ASSERT_GE(slot, 0);
  jint stmt = Java_corvane_Driver_JDBCPrepare(e(), nullptr, slot, jni.string("UPDATE t SET s = ?"), JNI_TRUE,
                                              message);
  ASSERT_GE(stmt, 0) << jni.textAt(message, 0);
  EXPECT_EQ(Java_corvane_Driver_JDBCGetIPDCount(e(), nullptr, slot, stmt), 1);
  // The digits after the point are a decimal fraction: .5 becomes 500000 microseconds. The second
  // text has ten digits, one more than nanoseconds can hold.
  for (const char* stamp : {"2024-02-03 10:11:12.5", "2024-02-03 10:11:12.1234567891"}) {
    jintArray rowCount = jni.ints({0});
    ASSERT_EQ(Java_corvane_Driver_JDBCExecute(e(), nullptr, slot, stmt, jni.ints({kJdbcKindTimestamp}),
                                              jni.ints({SQL_TYPE_TIMESTAMP}), jni.objects({jni.string(stamp)}), 0,
                                              0, nullptr, nullptr, rowCount),
              0)
        << error(slot, stmt);
    EXPECT_EQ(FakeJni::of(rowCount)->ints[0], 1);
  }
  // The statement still expects one parameter, and none is bound any more, so the driver answers
  // with 07001. Had the earlier binding stayed, it would point at memory already released.
  EXPECT_EQ(Java_corvane_Driver_JDBCExecute(e(), nullptr, slot, stmt, jni.ints({}), jni.ints({}), jni.objects(0),
                                            0, 0, nullptr, nullptr, nullptr),
            kJdbcFailed);
  EXPECT_NE(error(slot, stmt).find("[07001]"), std::string::npos) << error(slot, stmt);
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, slot), 0);
  peer->finish();
  // Fatal on purpose: packets 3 and 4 are indexed below, and a missing execution would read past
  // the end.
  ASSERT_EQ(Commands(peer->packets),
            (std::vector<int>{kLogin, kCommand, EngApiPrepvarCmd, kExec, kExec, kQend, kLogout}));
  // The year in two bytes, then 2, 3, 10, 11 and 12 for month, day, hour, minute and second. A
  // zero byte and the four-byte fraction follow in the two checks.
  std::string fields = bytesOf(uint16_t(2024)) + std::string("\x02\x03\x0a\x0b\x0c", 5);
  EXPECT_TRUE(carries(peer->packets[3], fields + std::string(1, '\0') + bytesOf(uint32_t(500000))));
  EXPECT_TRUE(carries(peer->packets[4], fields + std::string(1, '\0') + bytesOf(uint32_t(0))));
}

extern "C" {
// The remaining catalog methods. They take the connection first and the message array last, and
// return a statement index or a code.
jint Java_corvane_Driver_JDBCColumns(JNIEnv*, jclass, jint, jstring, jstring, jstring, jstring, jobjectArray);
jint Java_corvane_Driver_JDBCColumnPrivileges(JNIEnv*, jclass, jint, jstring, jstring, jstring, jstring,
                                              jobjectArray);
jint Java_corvane_Driver_JDBCTablePrivileges(JNIEnv*, jclass, jint, jstring, jstring, jstring, jobjectArray);
jint Java_corvane_Driver_JDBCPrimaryKeys(JNIEnv*, jclass, jint, jstring, jstring, jstring, jobjectArray);
jint Java_corvane_Driver_JDBCForeignKeys(JNIEnv*, jclass, jint, jstring, jstring, jstring, jstring, jstring,
                                         jstring, jobjectArray);
jint Java_corvane_Driver_JDBCProcedures(JNIEnv*, jclass, jint, jstring, jstring, jstring, jobjectArray);
jint Java_corvane_Driver_JDBCProcedureColumns(JNIEnv*, jclass, jint, jstring, jstring, jstring, jstring,
                                              jobjectArray);
jint Java_corvane_Driver_JDBCSpecialColumns(JNIEnv*, jclass, jint, jint, jstring, jstring, jstring, jint, jint,
                                            jobjectArray);
jint Java_corvane_Driver_JDBCStatistics(JNIEnv*, jclass, jint, jstring, jstring, jstring, jint, jint,
                                        jobjectArray);
jint Java_corvane_Driver_JDBCGetTypeInfo(JNIEnv*, jclass, jint, jint, jobjectArray);
}

// A catalog method's statement fetches its result; every catalog method the
// server refuses drops its statement and leaves the text in message[0].
TEST_F(JdbcTest, CatalogMethodsCreateStatementsOrDropThem) {
  std::vector<PeerColumn> catalog = {{CORVANE_TYPE_VARCHAR, 8, "TABLE_CAT"},
                                     {CORVANE_TYPE_VARCHAR, 8, "TABLE_SCHEM"},
                                     {CORVANE_TYPE_VARCHAR, 8, "TABLE_NAME"},
                                     {CORVANE_TYPE_CHAR, 8, "TABLE_TYPE"},
                                     {CORVANE_TYPE_VARCHAR, 8, "REMARKS"}};
  // CHAR values have a fixed length, so the single letter is filled with seven blanks up to the
  // column's 8.
  Served type{{CORVANE_TYPE_CHAR, 8, "TABLE_TYPE"}, {{'B', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, {'R', ' ', ' ', ' ', ' ', ' ', ' ', ' '}}};
  // Two rows, T1 and V1, with the five columns in the same order as in catalog, since the reply to
  // a describe and the rows have to agree.
  std::vector<uint8_t> rows = rowsReply({texts("TABLE_CAT", 8, {"sales", "sales"}), texts("TABLE_SCHEM", 8, {"PUB", "PUB"}),
                                         texts("TABLE_NAME", 8, {"T1", "V1"}), type, texts("REMARKS", 8, {"", ""})});
  std::vector<FakeRule> rules = LoginLogout();
  rules.push_back({EngApiBlockfetchCmd, "", rows});
  rules.push_back({kDescribe, "", Columns(catalog)});
  rules.push_back({kQend, "", Qend()});
  FakeScript script = Responding(rules);
  // Only the catalog query that names T1 has a result.
  auto responder = std::make_shared<FakeResponder>(*script.responder);
  // Called for requests that no rule answers. It is set on a copy of the script's responder, which
  // is then put back into the script, so the rules for login, describe and fetch stay in force.
  responder->unexpected = [](const FakePacket& p) {
    // The name is searched together with its quotes, as it stands in the generated query. The
    // calls below pass X and so fall through to the refusal.
    if (p.command == kCommand && p.text.find("'T1'") != std::string::npos)
      return StatementReply(kCommand, 7, 0, 5, 2);
    return SimpleReply(p.command, -1, "unexpected request");
  };
  script.responder = responder;
  peer = std::make_unique<FakePeer>(std::vector<FakeScript>{script});
  point(*peer);
  jint slot = connect();
  ASSERT_GE(slot, 0);
  jint stmt = Java_corvane_Driver_JDBCTables(e(), nullptr, slot, nullptr, nullptr, jni.string("T1"), nullptr,
                                             message);
  ASSERT_GE(stmt, 0) << jni.textAt(message, 0);
  ASSERT_EQ(Java_corvane_Driver_JDBCGetIRDCount(e(), nullptr, slot, stmt), 5);
  // Three elements for five columns: enough to reach TABLE_NAME, the third.
  jintArray kinds = jni.ints({0, 0, 0});
  jobjectArray values = jni.objects(3);
  ASSERT_EQ(Java_corvane_Driver_JDBCFetchScroll(e(), nullptr, slot, stmt, SQL_FETCH_NEXT, kinds, values), 0)
      << error(slot, stmt);
  EXPECT_EQ(jni.textAt(values, 2), "T1");
  // Dropped before the loop, which expects the whole statement table to be empty after each
  // refused call.
  EXPECT_EQ(Java_corvane_Driver_JDBCDropStmt(e(), nullptr, slot, stmt), 0);
  jstring x = jni.string("X");
  // Wrapped in functions so that the calls run one at a time inside the loop, where each is
  // followed by its own checks. The names only label a failure.
  const std::pair<const char*, std::function<jint()>> refused[] = {
      {"columns", [&] { return Java_corvane_Driver_JDBCColumns(e(), nullptr, slot, x, x, x, x, message); }},
      {"column privileges",
       [&] { return Java_corvane_Driver_JDBCColumnPrivileges(e(), nullptr, slot, x, x, x, x, message); }},
      {"table privileges",
       [&] { return Java_corvane_Driver_JDBCTablePrivileges(e(), nullptr, slot, x, x, x, message); }},
      {"primary keys", [&] { return Java_corvane_Driver_JDBCPrimaryKeys(e(), nullptr, slot, x, x, x, message); }},
      {"foreign keys",
       [&] { return Java_corvane_Driver_JDBCForeignKeys(e(), nullptr, slot, x, x, x, x, x, x, message); }},
      {"procedures", [&] { return Java_corvane_Driver_JDBCProcedures(e(), nullptr, slot, x, x, x, message); }},
      {"procedure columns",
       [&] { return Java_corvane_Driver_JDBCProcedureColumns(e(), nullptr, slot, x, x, x, x, message); }},
      {"special columns",
       [&] {
         return Java_corvane_Driver_JDBCSpecialColumns(e(), nullptr, slot, SQL_BEST_ROWID, x, x, x, SQL_SCOPE_SESSION,
                                                       SQL_NULLABLE, message);
       }},
      {"statistics",
       [&] {
         return Java_corvane_Driver_JDBCStatistics(e(), nullptr, slot, x, x, x, SQL_INDEX_ALL, SQL_QUICK, message);
       }},
      {"type info", [&] { return Java_corvane_Driver_JDBCGetTypeInfo(e(), nullptr, slot, SQL_ALL_TYPES, message); }},
  };
  for (const auto& [what, call] : refused) {
    // The array is shared by the calls. Without clearing it, a method that wrote no text would
    // pass on the one before it.
    FakeJni::of(message)->objects[0] = nullptr;
    jint code = call();
    std::string text = jni.textAt(message, 0);
    EXPECT_EQ(code, kJdbcFailed) << what << ": " << text;
    EXPECT_NE(text.find(" ["), std::string::npos) << what << ": " << text;
    for (SQLHSTMT entry : JdbcSlotOf(slot)->statements) EXPECT_EQ(entry, nullptr) << what;
  }
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, slot), 0);
  peer->finish();
}

// A connect whose session options bring a notice connects with the slot number and the notice's text;
// a server that cannot be reached gives 08001's code and frees the slot.
TEST_F(JdbcTest, AWarningAtConnectAndAnUnreachableServer) {
  // The reply to the session options reports success but carries a text, which the driver turns
  // into a warning.
  peer = std::make_unique<FakePeer>(std::vector<FakeScript>{
      Serving({Login(), SimpleReply(EngApiCommandCmd, 0, "Password expires in 3 days"), Logout()})});
  point(*peer);
  jint slot = connect();
  ASSERT_EQ(slot, 0) << jni.textAt(message, 0);
  // The state 01000 marks a general warning. The slot number comes back as usual, so a caller
  // learns of the notice only by looking at the message.
  EXPECT_EQ(jni.textAt(message, 0), "[ODBC][Corvane ODBC Driver][Peer]Password expires in 3 days. [01000]");
  EXPECT_EQ(JdbcSlotOf(slot)->connected, 1);
  EXPECT_EQ(Java_corvane_Driver_JDBCDisconnect(e(), nullptr, slot), 0);
  peer->finish();
  // A host that does not resolve fails at once (a refused port is retried
  // for the login timeout, which a Java program cannot shorten).
  std::ofstream(folder / "corvane.ini") << "[CONNECTION MAIN]\nHOST=no-such-host.invalid\nPORT=2000\n";
  // Without this the connect would still use the cached address of the first peer.
  CliConfigCacheReset();
  EXPECT_EQ(connect(), kJdbcRefused08001) << jni.textAt(message, 0);
  std::string text = jni.textAt(message, 0);
  EXPECT_NE(text.find(" [08001]"), std::string::npos) << text;
  // The first connection has given slot 0 back, so the failed connect used it again and must leave
  // it empty.
  EXPECT_EQ(JdbcTable()->slots[0].environment, nullptr);
}
