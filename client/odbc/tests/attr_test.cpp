// Connection attributes, session options, the change of database and the
// ending of transactions; session statements are read back from the client
// library's api.trc (it answers some of them itself), the rest from the peer.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/odbc/tests/odbc_helpers.h"
#include "client/tests/api_peer_helpers.h"

namespace {

constexpr int32_t kAttrPictureSize = 1025;

// ---------------------------------------------------------------- without a session

TEST_F(OdbcTest, ConnectAttributeTable) {
  // The rows run in order on one connection, and a refused value must leave the stored one alone.
  // The query timeout is set to 30, then -1 is refused with HY024, and the reads below still
  // expect 30.
  struct Case {
    SQLINTEGER attribute;
    // Integer attributes travel inside the pointer argument itself. intptr_t is as wide as that
    // pointer, so 5000000000, which does not fit 32 bits, arrives whole.
    intptr_t value;
    SQLRETURN rc;
    const char* state;
  } cases[] = {
      {SQL_ATTR_QUERY_TIMEOUT, 30, SQL_SUCCESS, ""},
      {SQL_ATTR_QUERY_TIMEOUT, -1, SQL_ERROR, "HY024"},
      {SQL_ATTR_MAX_ROWS, 5000000000, SQL_SUCCESS, ""},
      {SQL_ATTR_ASYNC_ENABLE, 2, SQL_ERROR, "HY024"},
      {SQL_ATTR_ENABLE_AUTO_IPD, 0, SQL_SUCCESS, ""},
      {SQL_ATTR_ACCESS_MODE, 1, SQL_SUCCESS, ""},
      {SQL_ATTR_ACCESS_MODE, 2, SQL_ERROR, "HY024"},
      {SQL_ATTR_AUTOCOMMIT, 1, SQL_SUCCESS, ""},
      {SQL_ATTR_LOGIN_TIMEOUT, 15, SQL_SUCCESS, ""},
      {SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED, SQL_SUCCESS, ""},
      {SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_UNCOMMITTED, SQL_ERROR, "HYC00"},
      {SQL_ATTR_TXN_ISOLATION, 16, SQL_ERROR, "HYC00"},
      {SQL_ATTR_TXN_ISOLATION, 3, SQL_ERROR, "HY024"},
      {SQL_ATTR_PACKET_SIZE, 4096, SQL_SUCCESS, ""},
      {SQL_ATTR_CONNECTION_TIMEOUT, -5, SQL_ERROR, "HY024"},
      {SQL_ATTR_CONNECTION_DEAD, 0, SQL_ERROR, "HY091"},
      {SQL_ATTR_AUTO_IPD, 0, SQL_ERROR, "HY091"},
      {SQL_ATTR_METADATA_ID, 0, SQL_ERROR, "HYC00"},
      {SQL_ATTR_METADATA_ID, 1, SQL_SUCCESS, ""},
      {VORN_BULKINSERT, 1, SQL_SUCCESS, ""},
      {VORN_BULKINSERT, 3, SQL_ERROR, "HY024"},
      {VORN_SERVER_NAME, 0, SQL_ERROR, "HY092"},
      {VORN_PRODUCT_VERSION_MINOR, 0, SQL_ERROR, "HY092"},
      {SQL_ATTR_TRACE, 0, SQL_ERROR, "HY092"},
      {12345, 0, SQL_ERROR, "HY092"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    EXPECT_EQ(SQLSetConnectAttr(dbc, c.attribute, reinterpret_cast<SQLPOINTER>(c.value), 0), c.rc);
    EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), c.state);
  }
  // What was stored reads back; without a session the requested transaction
  // values are the current ones.
  struct Read {
    SQLINTEGER attribute;
    int64_t value;
  } reads[] = {{SQL_ATTR_QUERY_TIMEOUT, 30},
               {SQL_ATTR_MAX_ROWS, 5000000000},
               {SQL_ATTR_ENABLE_AUTO_IPD, 0},
               {SQL_ATTR_ACCESS_MODE, 1},
               {SQL_ATTR_AUTOCOMMIT, 1},
               {SQL_ATTR_LOGIN_TIMEOUT, 15},
               {SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED},
               {SQL_ATTR_PACKET_SIZE, 4096},
               {SQL_ATTR_CONNECTION_DEAD, SQL_CD_TRUE},
               {SQL_ATTR_AUTO_IPD, 0},
               {SQL_ATTR_METADATA_ID, 1},
               {VORN_BULKINSERT, 1},
               {VORN_PRODUCT_VERSION_MAJOR, 8},
               {VORN_PRODUCT_VERSION_MINOR, 1}};
  for (const Read& r : reads) {
    SCOPED_TRACE(r.attribute);
    // The start value -7 has all its upper bits set, so a getter that wrote only four bytes would
    // leave 0xFFFFFFFF0000001E where 30 is expected, and the comparison would fail.
    int64_t value = -7;
    SQLINTEGER width = 0;
    ASSERT_EQ(SQLGetConnectAttr(dbc, r.attribute, &value, SQL_IS_POINTER, &width), SQL_SUCCESS);
    EXPECT_EQ(value, r.value);
    EXPECT_EQ(width, 8);
  }
  // The ODBC 2 forms: an unknown option sets nothing and succeeds, gets HY092.
  int32_t dummy = 0;
  EXPECT_EQ(SQLSetConnectOption(dbc, 5, 1), SQL_SUCCESS);
  EXPECT_EQ(SQLGetConnectOption(dbc, 5, &dummy), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY092");
  // The table above left the access mode at 1, so this call really changes it through the older
  // entry point.
  EXPECT_EQ(SQLSetConnectOption(dbc, SQL_ACCESS_MODE, SQL_MODE_READ_WRITE), SQL_SUCCESS);
  EXPECT_EQ(SQLGetConnectOption(dbc, SQL_ACCESS_MODE, &dummy), SQL_SUCCESS);
  EXPECT_EQ(dummy, SQL_MODE_READ_WRITE);
  // A new statement takes the connection's defaults.
  SetSession(dbc);
  SQLHSTMT stmt = newStatement();
  ASSERT_NE(stmt, nullptr);
  EXPECT_EQ(AsStatement(stmt)->MaxRows, 5000000000);
  EXPECT_EQ(AsStatement(stmt)->MetadataId, 1);
  // ...and a set default reaches statements already there.
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(9), 0),
            SQL_SUCCESS);
  // The statement was made while the connection's default was 30, so a 9 here can only come from
  // the later set.
  EXPECT_EQ(AsStatement(stmt)->QueryTimeout, 9);
  EXPECT_EQ(SQLGetConnectAttr(dbc, 12345, &dummy, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY092");
}

TEST_F(OdbcTest, IntegerWidthsAndRefusalsWithASession) {
  // BufferLength 0 fills a whole SQLULEN for the word-sized attributes, four
  // bytes for the others; explicit widths write what they name.
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(0x100000001), 0),
            SQL_SUCCESS);
  // The row limit 0x100000001 has one bit above the low 32 and one in its lowest byte, so a cut
  // write shows. Four bytes of it, 00000001, written over all ones on a little-endian machine give
  // 0xFFFFFFFF00000001.
  struct Case {
    SQLINTEGER attribute;
    SQLINTEGER bufferLength;
    SQLINTEGER width;
    uint64_t bytes;  // the buffer afterwards, from all ones
  } cases[] = {
      {SQL_ATTR_MAX_ROWS, 0, 8, 0x100000001},
      {SQL_ATTR_MAX_ROWS, SQL_IS_UINTEGER, 4, 0xFFFFFFFF00000001},
      {SQL_ATTR_MAX_ROWS, SQL_IS_SMALLINT, 2, 0xFFFFFFFFFFFF0001},
      {SQL_ATTR_MAX_ROWS, 1, 1, 0xFFFFFFFFFFFFFF01},
      {SQL_ATTR_QUERY_TIMEOUT, 0, 8, 0},
      {SQL_ATTR_LOGIN_TIMEOUT, 0, 4, 0xFFFFFFFF00000078},
      {SQL_ATTR_LOGIN_TIMEOUT, 8, 8, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    // Refilled for each case, so bytes that the call did not touch still read FF. The login
    // timeout, not set in this test, reads 120 (0x78) in the low four bytes only when the length
    // is 0.
    uint64_t buffer = ~uint64_t{0};
    SQLINTEGER width = 0;
    ASSERT_EQ(SQLGetConnectAttr(dbc, c.attribute, &buffer, c.bufferLength, &width), SQL_SUCCESS);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(buffer, c.bytes);
  }
  // A null value pointer is accepted: the call stores nothing but still reports the width, eight
  // bytes for the pointer-sized quiet mode and four for the packet size.
  SQLINTEGER width = 0;
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_QUIET_MODE, nullptr, 0, &width), SQL_SUCCESS);
  EXPECT_EQ(width, 8);
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_PACKET_SIZE, nullptr, 0, &width), SQL_SUCCESS);
  EXPECT_EQ(width, 4);

  SetSession(dbc);
  // Both attributes could be set in the previous test, which had no session at that point; once
  // there is one they are refused with HY011.
  EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0),
            SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY011");
  EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_PACKET_SIZE, reinterpret_cast<SQLPOINTER>(5), 0),
            SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY011");
  // A connection without a session ends its transaction without traffic.
  SetSession(dbc, 0);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
  // 2 is neither SQL_COMMIT (0) nor SQL_ROLLBACK (1), so the completion type is refused even
  // though no session is there to end.
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, 2), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY092");
  // The handle is valid but is not of the type named, which counts as an invalid handle.
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_STMT, dbc, SQL_COMMIT), SQL_INVALID_HANDLE);
  // One of the two handles has to be given; the next two calls show that the connection is enough,
  // with or without its environment.
  EXPECT_EQ(SQLTransact(nullptr, nullptr, SQL_COMMIT), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLTransact(nullptr, dbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(SQLTransact(env, dbc, SQL_COMMIT), SQL_SUCCESS);
}

TEST_F(OdbcTest, TextAttributesAndPictures) {
  // Pictures set before a connect land in the login record; a read of the
  // timestamp picture gives its text back.
  ASSERT_EQ(SQLSetConnectAttr(dbc, VORN_TIMESTAMP_PICTURE, (SQLPOINTER) "YYYY-MM-DD HH:MI:SSxx", 19),
            SQL_SUCCESS);
  // The given length of 19 stops just before "xx", so an explicit length counts even when the text
  // runs on to a later terminator.
  EXPECT_STREQ(AsConnection(dbc)->Netinfo.szTimestampPicture, "YYYY-MM-DD HH:MI:SS");
  char text[64] = "";
  SQLINTEGER length = 0;
  ASSERT_EQ(SQLGetConnectAttr(dbc, VORN_TIMESTAMP_PICTURE, text, sizeof text, &length), SQL_SUCCESS);
  EXPECT_STREQ(text, "YYYY-MM-DD HH:MI:SS");
  EXPECT_EQ(length, 19);
  // -7 is negative but is not SQL_NTS (-3), the one negative length with a meaning here, so it is
  // refused as HY090.
  EXPECT_EQ(SQLSetConnectAttr(dbc, VORN_MONEY_PICTURE, (SQLPOINTER) "x", -7), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY090");
  std::string longText(1025, 'y');
  EXPECT_EQ(SQLSetConnectAttr(dbc, VORN_MONEY_PICTURE, (SQLPOINTER)longText.c_str(), SQL_NTS),
            SQL_ERROR);
  // The date picture reads from the session's compiled picture.
  SetPictures(dbc, "us");
  char picture[kAttrPictureSize] = "";
  ASSERT_EQ(SQLGetConnectAttr(dbc, VORN_DATE_PICTURE, picture, sizeof picture, &length), SQL_SUCCESS);
  // Only a non-empty answer is asked for, as the text of the compiled picture is not this test's
  // concern.
  EXPECT_GT(length, 0);
  // A cut text posts 01004 and reports the whole length.
  ASSERT_EQ(SQLGetConnectAttr(dbc, VORN_SERVER_NAME, text, 5, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(text, "Vorn");
  EXPECT_EQ(length, 14);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "01004");
  EXPECT_EQ(SQLGetConnectAttr(dbc, VORN_PRODUCT_NAME, text, -1, &length), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY090");
  // The W entry answers UTF-16, its lengths in bytes.
  SQLWCHAR wide[32] = {};
  // Fourteen characters of two bytes each make 28. The last character is therefore at index 13 and
  // the terminator, which the length leaves out, at index 14.
  ASSERT_EQ(SQLGetConnectAttrW(dbc, VORN_SERVER_NAME, wide, sizeof wide, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 28);
  EXPECT_EQ(wide[0], SQLWCHAR('V'));
  EXPECT_EQ(wide[13], SQLWCHAR('1'));
  EXPECT_EQ(wide[14], SQLWCHAR(0));
  const SQLWCHAR money[] = {'H', 'H', ':', 'M', 'I', 0};
  ASSERT_EQ(SQLSetConnectAttrW(dbc, VORN_MONEY_PICTURE, (SQLPOINTER)money, SQL_NTS), SQL_SUCCESS);
  // The wide text lands in the login record as narrow characters, just as the narrow entry would
  // store it.
  EXPECT_STREQ(AsConnection(dbc)->Netinfo.szMoneyPicture, "HH:MI");
}

// ---------------------------------------------------------------- through the fake peer

class SessionOptionTest : public OdbcTest {
 protected:
  void TearDown() override {
    // A failed ASSERT leaves a test early, so a session may still be open here; a nonzero Receipt
    // tells. The registry check comes first because AsConnection may only be used on a live
    // handle.
    if (RegistryCheck(dbc, SQL_HANDLE_DBC) && AsConnection(dbc)->Receipt) {
      // Tests link the catalog list to nodes on their own stack, which are gone by now, so the
      // list has to be emptied before the disconnect.
      AsConnection(dbc)->Catalogs = CatalogList{};
      SQLDisconnect(dbc);
    }
    CliTraceClose(CliApiTrace());
    OdbcTest::TearDown();
  }
  // The peer's settings and a fresh api.trc at level 2 (statement texts).
  void point(const FakePeer& peer) {
    // The peer must already exist, since its port goes into the settings. The trace is closed and
    // opened after they are written, so that it picks up the new level and folder.
    folder.settings("[Trace]\nAPITrace=2\nTraceDestination=" + folder.path.string() + "\n",
                    peer.port());
    CliTraceClose(CliApiTrace());
    CliTraceOpen(CliApiTrace(), "APITrace", "api.trc");
  }
  // The statement texts of EngApiCommand since the last call.
  std::vector<std::string> sent() {
    std::ifstream in(folder.path / "api.trc");
    std::vector<std::string> all;
    // The prefix "szSQL: " is seven characters long, so substr(7) leaves just the statement.
    for (std::string line; std::getline(in, line);)
      if (line.rfind("szSQL: ", 0) == 0) all.push_back(line.substr(7));
    // The whole file is read each time and the first `seen` statements are skipped: after three
    // were returned, a file with four yields only the fourth. The min keeps the iterator in range
    // when the trace holds fewer than were seen before.
    std::vector<std::string> fresh(all.begin() + std::min(seen, all.size()), all.end());
    seen = all.size();
    return fresh;
  }
  SQLRETURN connect() { return SQLConnect(dbc, (SQLCHAR*)"Peer", SQL_NTS, nullptr, 0, nullptr, 0); }
  SQLRETURN set(SQLINTEGER attribute, intptr_t value) {
    // The value goes in the pointer, and the length 0 plays no part for an integer attribute.
    return SQLSetConnectAttr(dbc, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
  }
  static FakeScript responding(std::vector<FakeRule> rules, uint8_t type = 1) {
    FakeScript s = Serving({});
    auto responder = std::make_shared<FakeResponder>();
    responder->rules = std::move(rules);
    // A request without a rule gets an error reply, so a test notices traffic it did not plan for
    // instead of waiting for an answer.
    responder->unexpected = [](const FakePacket& p) {
      return SimpleReply(p.command, -1, "unexpected request");
    };
    s.responder = responder;
    s.greeting.type = type;
    s.greeting.numbers[0] = 4;
    s.parallel = true;  // a change of database holds two sessions at once
    return s;
  }
  static std::vector<FakeRule> rules(std::vector<FakeRule> more = {}) {
    // The defaults are appended after the caller's rules. Tests that refuse a command also served
    // here, such as the failing commit, count on the earlier rule being the one used.
    more.push_back({EngApiLoginCmd, "", SimpleReply(EngApiLoginCmd, 0, "", 4242)});
    more.push_back({EngApiLogoutCmd, "", SimpleReply(EngApiLogoutCmd, 0)});
    more.push_back({EngApiCommandCmd, "", SimpleReply(EngApiCommandCmd, 0)});
    more.push_back({EngApiCommitCmd, "", SimpleReply(EngApiCommitCmd, 0)});
    more.push_back({EngApiQendCmd, "", SimpleReply(EngApiQendCmd, 0)});
    return more;
  }
  OdbcSettingsFolder folder{"odbc_attr_test", "[Peer]\nDriver=Corvane\nCONNECTION=main\n"
                                              "DATABASE=sales\nUID=bob\nPWD=pw-Distinct9\n"};
  // How many statements sent() has already returned; a test that calls point() again must set it
  // back to 0.
  size_t seen = 0;
};

using Texts = std::vector<std::string>;

TEST_F(SessionOptionTest, ConnectDefaultsAndChanges) {
  FakePeer peer({responding(rules())});
  point(peer);
  // Pictures set before the connect: the decimal picture goes to the login
  // (the session answers its full text), the timestamp picture is cleared.
  ASSERT_EQ(SQLSetConnectAttr(dbc, VORN_DECIMAL_PICTURE, (SQLPOINTER) "us", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLSetConnectAttr(dbc, VORN_TIMESTAMP_PICTURE, (SQLPOINTER) "YYYY", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  char picture[kAttrPictureSize] = "";
  ASSERT_EQ(SQLGetConnectAttr(dbc, VORN_DECIMAL_PICTURE, picture, sizeof picture, nullptr), SQL_SUCCESS);
  EXPECT_NE(std::string(picture).find("decimal_symbol="), std::string::npos) << picture;
  ASSERT_EQ(SQLGetConnectAttr(dbc, VORN_TIMESTAMP_PICTURE, picture, sizeof picture, nullptr),
            SQL_SUCCESS);
  EXPECT_STREQ(picture, "");
  // Autocommit on unless the connection says otherwise (ODBC's default).
  EXPECT_EQ(sent(), (Texts{"ALTER SESSION SET AUTOCOMMIT ON",
                           "SET TRANSACTION ISOLATION SERIALIZABLE READ WRITE",
                           "ALTER SESSION SET MAXROWSALERT = 0"}));
  SQLINTEGER value = -1;
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value, SQL_AUTOCOMMIT_ON);
  // Either way at any time in the session, each change sent once.
  ASSERT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  // The second, identical call succeeds without traffic, which is why a single statement is
  // expected for the two.
  ASSERT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  EXPECT_EQ(sent(), (Texts{"ALTER SESSION SET AUTOCOMMIT OFF"}));
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(value, SQL_AUTOCOMMIT_OFF);
  ASSERT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
  ASSERT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
  EXPECT_EQ(sent(), (Texts{"ALTER SESSION SET AUTOCOMMIT ON"}));
  // The peer reports no transaction state: the test plays the server's part.
  OdbcConnection* c = AsConnection(dbc);
  // The connect has already asked for serializable, so setting it again sends nothing.
  ASSERT_EQ(set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE), SQL_SUCCESS);
  EXPECT_EQ(sent(), Texts{});
  ASSERT_EQ(set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED), SQL_SUCCESS);
  EXPECT_EQ(sent(), (Texts{"SET TRANSACTION ISOLATION READ COMMITTED READ WRITE"}));
  c->TxnIsolation = SQL_TXN_READ_COMMITTED;
  // Repeatable read is sent as the stricter SERIALIZABLE, but the level the application asked for
  // is kept in RequestedIsolation, as the check below shows.
  ASSERT_EQ(set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_REPEATABLE_READ), SQL_SUCCESS);
  EXPECT_EQ(sent(), (Texts{"SET TRANSACTION ISOLATION SERIALIZABLE"}));
  EXPECT_EQ(c->RequestedIsolation, SQL_TXN_REPEATABLE_READ);
  // The access mode statement names the current isolation, not the requested one: with read
  // committed put here it says READ COMMITTED, although repeatable read was the last level asked
  // for.
  c->TxnIsolation = SQL_TXN_READ_COMMITTED;
  ASSERT_EQ(set(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY), SQL_SUCCESS);
  EXPECT_EQ(sent(), (Texts{"SET TRANSACTION ISOLATION READ COMMITTED READ ONLY"}));
  // With read uncommitted reported, the access mode sends nothing.
  c->TxnIsolation = SQL_TXN_READ_UNCOMMITTED;
  ASSERT_EQ(set(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_WRITE), SQL_SUCCESS);
  EXPECT_EQ(sent(), Texts{});
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer.finish();
}

TEST_F(SessionOptionTest, SkarvelGetsNoIsolationAndQ0100StopsTheOptions) {
  {
    // The second argument sets the greeting's type to 2. For such a server the isolation statement
    // is left out at connect, and setting the attribute later succeeds without sending anything.
    FakePeer peer({responding(rules(), 2)});
    point(peer);
    ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(sent(), (Texts{"ALTER SESSION SET AUTOCOMMIT ON", "ALTER SESSION SET MAXROWSALERT = 0"}));
    ASSERT_EQ(set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED), SQL_SUCCESS);
    EXPECT_EQ(sent(), Texts{});
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    peer.finish();
  }
  // The next point() starts a fresh trace, so the count from the first one no longer applies.
  seen = 0;
  // The rule names READ COMMITTED because the level set in the block above stays with the
  // connection handle through the disconnect and is asked for at the next connect.
  FakeRule refuse{EngApiCommandCmd, "SET TRANSACTION ISOLATION READ COMMITTED READ WRITE",
                  SimpleReply(EngApiCommandCmd, -1, "Error state Q0100.  not here")};
  FakePeer peer({responding(rules({refuse})), responding(rules())});
  point(peer);
  ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  // The refusal with Q0100 is swallowed: the connect succeeds and leaves no diagnostic.
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "");
  // The MAXROWSALERT statement is missing here, as the refusal ends the sending of options.
  EXPECT_EQ(sent(), (Texts{"ALTER SESSION SET AUTOCOMMIT ON",
                           "SET TRANSACTION ISOLATION READ COMMITTED READ WRITE"}));
  ASSERT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  ASSERT_EQ(set(SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED), SQL_SUCCESS);
  // This covers all that happened since the last sent(): autocommit off, the second connect and
  // the isolation change. None of them sent a statement, although the second script would have
  // accepted them, so the refusal outlasts the reconnect.
  EXPECT_EQ(sent(), Texts{});
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer.finish();
}

TEST_F(SessionOptionTest, ChangeOfDatabase) {
  FakeRule refusedLogin{EngApiLoginCmd, "",
                        SimpleReply(EngApiLoginCmd, -1, "Error state 28000.  no entry")};
  // One script per login, used in order: the session on "sales", the one on "other", and the
  // refused attempt for "third". Only the first needs to answer a prepare and a describe.
  FakePeer peer({responding(rules({{EngApiPrepareCmd, "", StatementReply(EngApiPrepareCmd, 5, 0, 1, 0)},
                                   {EngApiDescribCmd, "",
                                    DescriptionReply(EngApiDescribCmd,
                                                     {{CORVANE_TYPE_INTEGER, 4, "A"}})}})),
                 responding(rules()), responding({refusedLogin})});
  point(peer);
  ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  OdbcConnection* c = AsConnection(dbc);
  CatalogNode other{"Other", nullptr};
  CatalogNode third{"third", nullptr};
  other.pNext = &third;
  // A database can be changed only to a name in this list, so the test supplies one by hand, with
  // its count and its first node.
  c->Catalogs = CatalogList{2, &other};
  SQLHSTMT stmt = newStatement();
  // An open query on the old session gives the change something to end: afterwards the statement's
  // QueryId must be 0 and the peer must have received one query end.
  ASSERT_EQ(BridgePrepare(&AsStatement(stmt)->Header.Diag, AsStatement(stmt), "select 1"), 0)
      << AsStatement(stmt)->Header.Diag.Message;
  // Called only to move the count past the connect's statements, so the later check sees those of
  // the new session alone.
  sent();
  // The same name in another case, or none: nothing happens.
  EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "SALES", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "nowhere", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY000");
  EXPECT_NE(DiagMessage(SQL_HANDLE_DBC, dbc).find("Failed to set database"), std::string::npos);
  int32_t receipt = c->Receipt;
  // "other" matches the listed "Other" without regard to case, and the name reads back below as
  // the caller wrote it.
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "other", SQL_NTS), SQL_SUCCESS)
      << DiagMessage(SQL_HANDLE_DBC, dbc);
  // A different receipt shows that a new session took the place of the old one.
  EXPECT_NE(c->Receipt, receipt);
  EXPECT_EQ(c->ConnectionDead, 0);
  EXPECT_STREQ(c->Netinfo.szPWD, "");
  char name[32] = "";
  ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, name, sizeof name, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(name, "other");
  EXPECT_EQ(AsStatement(stmt)->QueryId, 0);
  // The new session starts with the server's defaults, so the options are sent again just as after
  // a connect.
  EXPECT_EQ(sent(), (Texts{"ALTER SESSION SET AUTOCOMMIT ON",
                           "SET TRANSACTION ISOLATION SERIALIZABLE READ WRITE",
                           "ALTER SESSION SET MAXROWSALERT = 0"}));
  // A refused login keeps the session there is.
  receipt = c->Receipt;
  EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "third", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc).substr(0, 2), "08");
  EXPECT_EQ(c->Receipt, receipt);
  DiagReset(&c->Header.Diag);
  // The first session has been closed and the third refused, so a command that succeeds proves the
  // session on "other" is still in use.
  EXPECT_EQ(BridgeConnCommand(&c->Header.Diag, c, "select 2"), 0) << c->Header.Diag.Message;
  c->Catalogs = CatalogList{};
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer.finish();
  std::vector<int> commands = Commands(peer.packets);
  // First session: login, isolation, prepare, query end, logout; second:
  // login, isolation, "select 2", logout; third: the refused login.
  ASSERT_GE(peer.packets.size(), 9u);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), EngApiLoginCmd), 3);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), EngApiQendCmd), 1);
  // One logout belongs to the session that was replaced and one to the final disconnect; the
  // refused login has none.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), EngApiLogoutCmd), 2);
  int logins = 0;
  for (const FakePacket& p : peer.packets) {
    if (p.command != EngApiLoginCmd) continue;
    std::string raw(p.raw.begin(), p.raw.end());
    // Packets are kept in order, so the running number of the login tells which database it must
    // name.
    const char* database = logins == 0 ? "sales" : logins == 1 ? "other" : "third";
    EXPECT_NE(raw.find(database), std::string::npos) << logins;
    EXPECT_NE(raw.find("bob"), std::string::npos) << logins;
    ++logins;
  }
  for (const FakePacket& p : peer.packets) EXPECT_FALSE(p.unexpected) << p.command;
  // The second login is the first with the other database: the password the
  // connect cleared went along: "sales" and "other" and a few bytes of the
  // login's own differ (without the password some twenty do).
  std::vector<const FakePacket*> first;
  for (const FakePacket& p : peer.packets)
    if (p.command == EngApiLoginCmd) first.push_back(&p);
  // "sales" and "other" both have five letters, so the two packets have the same size and can be
  // compared byte by byte.
  ASSERT_EQ(first[0]->raw.size(), first[1]->raw.size());
  size_t apart = 0;
  for (size_t i = 0; i < first[0]->raw.size(); ++i) apart += first[0]->raw[i] != first[1]->raw[i];
  // The names differ in four of their five places (the "e" is shared), which leaves four bytes for
  // what else changes between the logins.
  EXPECT_LE(apart, 8u);
}

// A session with a role changes database with the same role (the session's
// own record leaves it out).
TEST_F(SessionOptionTest, ChangeOfDatabaseKeepsTheRole) {
  // Servers that take a second user.
  FakeScript first = responding(rules()), second = responding(rules());
  first.greeting.features17 = second.greeting.features17 = 0x01;
  FakePeer peer({first, second});
  point(peer);
  char out[512];
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"DSN=Peer;ROLE=auditor", SQL_NTS, (SQLCHAR*)out,
                             sizeof out, &length, SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS)
      << DiagMessage(SQL_HANDLE_DBC, dbc);
  OdbcConnection* c = AsConnection(dbc);
  EXPECT_STREQ(c->Role, "auditor");
  CatalogNode other{"other", nullptr};
  c->Catalogs = CatalogList{1, &other};
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "other", SQL_NTS), SQL_SUCCESS)
      << DiagMessage(SQL_HANDLE_DBC, dbc);
  c->Catalogs = CatalogList{};
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  // The role belongs to the session, so the disconnect clears it from the connection.
  EXPECT_STREQ(c->Role, "");
  peer.finish();
  std::vector<const FakePacket*> logins;
  for (const FakePacket& p : peer.packets)
    if (p.command == EngApiLoginCmd) logins.push_back(&p);
  ASSERT_EQ(logins.size(), 2u);
  // User and role travel in one field with a quotation mark between them; finding the pair in both
  // packets shows that the change of database sent the role again.
  for (const FakePacket* p : logins)
    EXPECT_NE(std::string(p->raw.begin(), p->raw.end()).find("bob\"auditor"), std::string::npos);
}

TEST_F(SessionOptionTest, EnvironmentCommitEndsEveryConnection) {
  FakeRule failing{EngApiCommitCmd, "", SimpleReply(EngApiCommitCmd, -10512)};
  // The scripts go to the connections in the order they connect, so dbc gets the failing commit
  // and second the working one.
  FakePeer peer({responding(rules({failing})), responding(rules())});
  point(peer);
  SQLHDBC second = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &second), SQL_SUCCESS);
  ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  ASSERT_EQ(SQLConnect(second, (SQLCHAR*)"Peer", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env, SQL_COMMIT), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_ENV, env).substr(0, 2), "08") << DiagMessage(SQL_HANDLE_ENV, env);
  // Without the failing connection the environment commits.
  EXPECT_EQ(AsConnection(second)->ConnectionDead, 0);
  // The result is not checked, since this connection has just failed.
  SQLDisconnect(dbc);
  ASSERT_EQ(SQLDisconnect(second), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, second), SQL_SUCCESS);
  peer.finish();
  std::vector<int> commands = Commands(peer.packets);
  // Two commits reached the peer, so the failure on the first connection did not keep the second
  // from being committed.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), EngApiCommitCmd), 2);
  for (const FakePacket& p : peer.packets) EXPECT_FALSE(p.unexpected) << p.command;
}

}  // namespace
