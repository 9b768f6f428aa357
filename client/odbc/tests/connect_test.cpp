// Connecting: the settings record read from arguments, connection string,
// data source and section "default"; the value checks; the copy into the
// connection; the out connection string.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "client/odbc/tests/peer_fixture.h"

namespace {

// `read` takes the keys from a connection string and optional data source, user and password
// arguments. A key that is present but empty ends the search: UID= leaves the user empty, while
// PWD, which the string does not name, comes from the data source.
TEST_F(SettingsTest, PrecedenceArgumentStringDataSourceDefault) {
  OdbcConnectInfo info;
  ASSERT_EQ(read("DSN=Sales;DATABASE=fromstring;UID=", &info, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(info.szDSN, "Sales");
  EXPECT_STREQ(info.szCatalog, "fromstring");   // string over data source
  EXPECT_STREQ(info.szConnection, "sales");     // data source
  EXPECT_STREQ(info.szHost, "fallback.example");  // section "default"
  EXPECT_EQ(info.MaximumStatements, 9);
  EXPECT_STREQ(info.szUID, "");  // empty in the string: no fall-back
  EXPECT_STREQ(info.szPassword, "dsnsecret");
  EXPECT_EQ(info.bPasswordProvided, 1);
  EXPECT_EQ(info.Transaction.ReadOnly, 1);
  EXPECT_STREQ(info.szODBCFile, "ODBC.INI");
  EXPECT_STREQ(info.szInstallationFile, "ODBCINST.INI");

  // Arguments win and are not looked up again, even empty.
  ASSERT_EQ(read("UID=s;PWD=t", &info, "Sales", "arguser", ""), 0);
  EXPECT_STREQ(info.szUID, "arguser");
  EXPECT_STREQ(info.szPassword, "");
  // An empty password argument does not count as a password provided, unlike an empty PWD= in the
  // string, which does. The two must stay apart because the completion logic asks for a password
  // only when none was given.
  EXPECT_EQ(info.bPasswordProvided, 0);

  // Without a data source the section "default" still fills missing keys.
  ASSERT_EQ(read("DATABASE=x", &info), 0);
  EXPECT_STREQ(info.szDSN, "");
  EXPECT_STREQ(info.szHost, "fallback.example");
  EXPECT_EQ(info.bPasswordProvided, 0);
  ASSERT_EQ(read("DSN=Bare;PWD=", &info), 0);
  EXPECT_EQ(info.bPasswordProvided, 1);  // an empty PWD counts
  // The data source named in the string still supplies the keys that the string leaves out, here
  // the database.
  EXPECT_STREQ(info.szCatalog, "baredb");
}

TEST_F(SettingsTest, KeywordValuesAndTheirChecks) {
  // A case without a message must be accepted. The accepted spellings differ from key to key: TRUE
  // is good for RETURNSTATISTICS but not for RETURNDOMAINCOLUMNS, and yes is good for UTF8DATA but
  // not for AUTOCOMMIT. A delay of -5 is refused only together with BULKINSERT=1, so the delay is
  // not checked while bulk insert is off.
  struct Case {
    const char* string;
    int32_t result;
    const char* message;  // IM008 text when refused
  } cases[] = {
      {"ACCESSMODE=0;AUTOCOMMIT=1", 0, nullptr},
      {"ACCESSMODE=readonly", 0, nullptr},
      {"ACCESSMODE=2", -1, "Wrong value for ACCESSMODE"},
      {"AUTOCOMMIT=yes", -1, "Wrong value for AUTOCOMMIT"},
      {"AUTOREFRESH=3", -1, "Wrong value for AUTOREFRESH"},
      {"BULKINSERT=2", -1, "Wrong value for BULKINSERT"},
      {"BULKINSERTDELAY=-5", 0, nullptr},
      {"BULKINSERT=1;BULKINSERTDELAY=-5", -1, "Wrong value for BULKINSERTDELAY"},
      {"RETURNSTATISTICS=TRUE", 0, nullptr},
      {"RETURNSTATISTICS=yes", -1, "Wrong value for RETURNSTATISTICS"},
      {"RETURNDOMAINCOLUMNS=true", -1, "Wrong value for RETURNDOMAINCOLUMNS"},
      {"MAXROWSALERT=-1", -1, "Wrong value for MAXROWSALERT"},
      {"MAXSTATEMENTS=1x", -1, "Wrong value for MAXSTATEMENTS"},
      {"ENABLETIMEOUT=2", -1, "Wrong value for ENABLETIMEOUT"},
      {"PROMPTROLE=yes", -1, "Wrong value for PROMPTROLE"},
      {"NOPROMPT=true", -1, "Wrong value for NOPROMPT"},
      {"UTF8DATA=Yes", 0, nullptr},
      {"UTF8DATA=2", -1, "Wrong value for UTF8DATA"},
      {"SSL=true", -1, "Wrong value for SSL"},
      {"CORVANEAPP=7", 0, nullptr},
      // The checks run in their order: the first refused value is named.
      {"SSL=x;ACCESSMODE=x", -1, "Wrong value for ACCESSMODE"},
      {"NOPROMPT=x;ENABLETIMEOUT=x", -1, "Wrong value for ENABLETIMEOUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.string);
    // A new record for each case, so no value from an earlier string can help or spoil the next
    // one.
    OdbcConnectInfo info;
    EXPECT_EQ(read(c.string, &info), c.result);
    if (c.message) {
      EXPECT_EQ(state(), "IM008");
      EXPECT_EQ(message(), c.message);
    } else {
      EXPECT_EQ(state(), "");
    }
  }
  OdbcConnectInfo info;
  // PORT is read more loosely than the checked numbers: 12ab gives 12 and, below, ab gives 0,
  // while MAXSTATEMENTS=1x is refused. AUTOREFRESH=2 is stored as 3, so the stored number is not
  // the one in the string.
  ASSERT_EQ(read("ACCESSMODE=1;AUTOCOMMIT=1;PORT=12ab;UTF8DATA=yes;AUTOREFRESH=2", &info), 0);
  EXPECT_EQ(info.Transaction.ReadOnly, 1);
  EXPECT_EQ(info.Transaction.AutoCommit, 1);
  EXPECT_EQ(info.Transaction.AutoRefresh, 3);
  EXPECT_EQ(info.Port, 12);
  EXPECT_EQ(info.bUTF8Data, 1);
  // 5000000000 is larger than 32 bits can hold, so it shows that the row alert keeps its full
  // width from the string to the record.
  ASSERT_EQ(read("PORT=ab;BULKINSERT=1;BULKINSERTDELAY=250;MAXROWSALERT=5000000000", &info), 0);
  EXPECT_EQ(info.Port, 0);
  EXPECT_EQ(info.BulkInsertDelay, 250);
  EXPECT_EQ(info.Transaction.MaxRowsAlert, 5000000000);
  // Defaults from the connection's requested attributes (autocommit on, as
  // ODBC has it; read-write, serializable); AUTOCOMMIT=0 turns it off.
  ASSERT_EQ(read("", &info), 0);
  EXPECT_EQ(info.Transaction.AutoCommit, 1);
  // In this record 1 means on or read-only and 2 means off or read-write, so a 0 would say that
  // nothing was chosen. These are not the values of the ODBC attributes, where autocommit off is
  // 0.
  EXPECT_EQ(info.Transaction.ReadOnly, 2);
  EXPECT_EQ(info.Transaction.Isolation, 5);
  ASSERT_EQ(read("AUTOCOMMIT=0", &info), 0);
  EXPECT_EQ(info.Transaction.AutoCommit, 2);
  // Set before any connect, the attribute changes the default that an empty string gives, from 1
  // to 2. A key in the string still wins over it, as the last read shows.
  ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
            SQL_SUCCESS);
  ASSERT_EQ(read("", &info), 0);
  EXPECT_EQ(info.Transaction.AutoCommit, 2);
  ASSERT_EQ(read("AUTOCOMMIT=1", &info), 0);
  EXPECT_EQ(info.Transaction.AutoCommit, 1);
}

TEST_F(SettingsTest, MalformedStringsNameTheKey) {
  OdbcConnectInfo info;
  // The string is scanned again for each key that is looked up, so an open quote is met while
  // looking for the first key and not when DATABASE itself is wanted.
  EXPECT_EQ(read("DATABASE='open", &info), -1);
  EXPECT_EQ(state(), "IM015");
  EXPECT_NE(message().find("Invalid value in configuration settings"), std::string::npos);
  // The key named is the one being read when the fault was met: DSN comes first.
  EXPECT_NE(message().find(": 'DSN'"), std::string::npos) << message();
  // With the data source given as an argument, the string is not searched for DSN. UID is then the
  // key being read when the open quote is met.
  EXPECT_EQ(read("UID='open", &info, "Sales"), -1);
  EXPECT_NE(message().find(": 'UID'"), std::string::npos) << message();
  // A word without an equals sign is a syntax error. It has the same state as the open quote but a
  // text of its own, so the text is what tells the two apart.
  EXPECT_EQ(read("UID x", &info), -1);
  EXPECT_EQ(state(), "IM015");
  EXPECT_NE(message().find("Syntax error in configuration settings"), std::string::npos);
  // Quotes keep a semicolon, braces are plain characters.
  ASSERT_EQ(read("DATABASE='a;b';CONNECTION={x y}", &info), 0);
  EXPECT_STREQ(info.szCatalog, "a;b");
  EXPECT_STREQ(info.szConnection, "{x y}");
}

TEST_F(SettingsTest, RoleMoveAndApply) {
  OdbcConnectInfo info;
  // With both CORVANEAPP and PROMPTROLE on and no ROLE given, the name in UID is taken as the role
  // and the user is left empty. The second read in this test drops CORVANEAPP and the name stays
  // where it was.
  ASSERT_EQ(read("CORVANEAPP=1;PROMPTROLE=1;UID=x;CONNECTION=c;DATABASE=d", &info), 0);
  EXPECT_STREQ(info.szUID, "");
  EXPECT_STREQ(info.szRole, "x");
  OdbcConnection* c = AsConnection(dbc);
  // Two values are placed in the login record beforehand to see what applying the settings does to
  // them. The date picture is kept and the money picture is emptied, so the record is rebuilt with
  // some fields carried over.
  std::strcpy(c->Netinfo.szDatePicture, "YYYY-MM-DD");
  std::strcpy(c->Netinfo.szMoneyPicture, "gone");
  ASSERT_EQ(ApplyConnectSettings(area(), c, &info), 0);
  // An empty user together with a role is stored as the user "_me_" with the role in szUID2.
  EXPECT_STREQ(c->Netinfo.szUID, "_me_");
  EXPECT_STREQ(c->Netinfo.szUID2, "x");
  EXPECT_STREQ(c->Netinfo.szDatePicture, "YYYY-MM-DD");
  EXPECT_STREQ(c->Netinfo.szMoneyPicture, "");
  EXPECT_EQ(c->MaximumStatements, 9);
  // Without CORVANEAPP the user stays.
  ASSERT_EQ(read("PROMPTROLE=1;UID=x;ROLE=", &info), 0);
  EXPECT_STREQ(info.szUID, "x");
  EXPECT_STREQ(info.szRole, "");
}

TEST_F(SettingsTest, OutConnectionStrings) {
  OdbcConnection* c = AsConnection(dbc);
  char out[kOutConnectionSize];
  // The two flags decide whether ROLE and PROMPTROLE are written: DSN=Bare with ROLE=boss shows
  // both with 1, 1 and neither with 0, 0. A missing connection or user is written as a question
  // mark, and without a data source the string begins with the driver's name.
  struct Case {
    const char* in;
    int32_t role;
    int32_t promptRole;
    const char* out;
  } cases[] = {
      {"DSN=Sales", 0, 0, "DSN=Sales;CONNECTION=sales;DATABASE=salesdb;UID=dsnuser;PWD=dsnsecret;"},
      {"DATABASE=d;PWD=", 0, 0, "DRIVER={Corvane ODBC Driver};CONNECTION=?;DATABASE=d;UID=?;PWD=;"},
      {"DSN=Bare;SSL=1;ROLE=boss;UID=u", 1, 1,
       "DSN=Bare;CONNECTION=?;SSL=1;DATABASE=baredb;UID=u;ROLE=boss;PROMPTROLE=1;PWD=;"},
      {"DSN=Bare;ROLE=boss;UID=u", 0, 0, "DSN=Bare;CONNECTION=?;DATABASE=baredb;UID=u;PWD=;"},
      // Values that would not read back as they stand are quoted.
      {"DSN=Bare;UID=u;PWD='p;w''d';DATABASE=\"it's\"", 0, 0,
       "DSN=Bare;CONNECTION=?;DATABASE='it''s';UID=u;PWD='p;w''d';"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    OdbcConnectInfo info;
    ASSERT_EQ(read(k.in, &info), 0);
    // The out string is built from the connection and not from the record just read, so the
    // settings have to be applied first. The same connection serves all the cases, so applying
    // must also replace what the case before left behind.
    ASSERT_EQ(ApplyConnectSettings(area(), c, &info), 0);
    BuildOutConnectionString(out, c, k.role, k.promptRole);
    EXPECT_STREQ(out, k.out);
    // The out string reads back to the same values.
    OdbcConnectInfo again;
    // Reading the string back is the real test of the quoting: a password p;w'd written without
    // quotes would end at its semicolon.
    ASSERT_EQ(read(out, &again), 0);
    EXPECT_STREQ(again.szPassword, info.szPassword);
    EXPECT_STREQ(again.szCatalog, info.szCatalog);
  }
  OdbcConnectInfo info;
  // ROLE is given here, so the user is not moved although CORVANEAPP and PROMPTROLE are both on.
  // The window string is built from the record itself, needs no connection, and also carries
  // CORVANEAPP.
  ASSERT_EQ(read("DSN=Sales;ROLE=r;PROMPTROLE=1;CORVANEAPP=1", &info), 0);
  BuildLoginWindowString(out, &info);
  EXPECT_STREQ(out, "DSN=Sales;DATABASE=salesdb;UID=dsnuser;ROLE=r;PROMPTROLE=1;PWD=dsnsecret;"
                    "CORVANEAPP=1;");
}

}  // namespace

// ---------------------------------------------------------------- through the fake peer

namespace {

TEST_F(PeerConnectTest, ConnectDisconnectAndConnectAgain) {
  // One script is consumed by one session. The handle connects twice here, so the peer needs two.
  FakePeer peer({server(1, 4), server(1, 4)});
  point(peer);
  ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  OdbcConnection* c = AsConnection(dbc);
  // Receipt is the mark of a live login: not 0 after a connect, 0 again after the disconnect. The
  // driver's checks and the fixtures' clean-up both go by it.
  EXPECT_NE(c->Receipt, 0);
  EXPECT_EQ(c->ConnectionDead, 0);
  EXPECT_STREQ(c->DataSourceName, "Peer");
  EXPECT_STREQ(c->Netinfo.szPWD, "");  // cleared once logged in
  EXPECT_EQ(c->OldServer, 0);
  // A second connect on a connected handle is 08002 and a second disconnect is 08003. The command
  // list at the end of the test shows that neither sent anything.
  EXPECT_EQ(connect(), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "08002");
  EXPECT_NE(userIni().find("LastConnectionType=Corvane"), std::string::npos) << userIni();
  // The first connect has already added LastConnectionType, so the time is taken after it. The
  // second connect finds the value unchanged and must leave the file alone.
  auto written = std::filesystem::last_write_time(folder / "odbc.ini");
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  EXPECT_EQ(c->Receipt, 0);
  EXPECT_EQ(SQLDisconnect(dbc), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "08003");
  // The handle connects again; an identical connect rewrites nothing.
  ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(std::filesystem::last_write_time(folder / "odbc.ini"), written);
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer.finish();
  // A session is three requests: the login, one statement that sets the session's options, and the
  // logout. Several tests below count packets on this basis.
  EXPECT_EQ(Commands(peer.packets), (std::vector<int>{EngApiLoginCmd, EngApiCommandCmd, EngApiLogoutCmd,
                                                      EngApiLoginCmd, EngApiCommandCmd,
                                                      EngApiLogoutCmd}));
  EXPECT_TRUE(holds(peer.packets[0].raw, "bob"));
  EXPECT_TRUE(holds(peer.packets[0].raw, "sales"));
}

// The client library itself refuses the oldest servers' greetings, so the
// driver's own check is tested on the login record it reads.
TEST_F(SettingsTest, ServerCheckRefusesTooOldAndFlagsOldServers) {
  // Cases on either side of each limit. For types 1 and 2 a major version of 2 is refused, 3
  // passes as an old server and 4 is current. Type 4 is never refused here, not even at 0.0, but
  // counts as old up to 2.1 and as current from 2.2. Type 3 passes without the flag.
  struct Case {
    int32_t type, v1, v2;
    int32_t result, old;
  } cases[] = {{1, 2, 9, -1, 0}, {2, 2, 0, -1, 0}, {1, 3, 9, 0, 1}, {1, 4, 0, 0, 0},
               {2, 3, 0, 0, 1},  {2, 4, 0, 0, 0},  {4, 1, 9, 0, 1}, {4, 2, 1, 0, 1},
               {4, 2, 2, 0, 0},  {4, 3, 0, 0, 0},  {4, 0, 0, 0, 1}, {3, 1, 0, 0, 0}};
  OdbcConnection* c = AsConnection(dbc);
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.type) + " " + std::to_string(k.v1) + "." + std::to_string(k.v2));
    // The diagnostics and the flag are cleared first, so that a state or a flag left by the
    // previous case cannot be taken for this one's result.
    DiagReset(area());
    c->OldServer = 0;
    c->Netinfo.ServerType = k.type;
    c->Netinfo.ServerVersion[0] = k.v1;
    c->Netinfo.ServerVersion[1] = k.v2;
    EXPECT_EQ(ServerCheck(area(), c), k.result);
    EXPECT_EQ(c->OldServer, k.old);
    EXPECT_EQ(state(), k.result ? "HYC00" : "");
    if (k.result) {
      EXPECT_EQ(message(), "Driver compatible only with Corvane 3.2 server or higher, or Qel server");
    }
  }
  // The server values were made up in a handle that has no session. They are wiped before the
  // fixture takes the connection down.
  c->Netinfo = NETINFO{};
}

TEST_F(PeerConnectTest, QelServerIsRecordedInTheDataSource) {
  // The recorded name follows the server type in the greeting: type 4 is written as Qel, while the
  // type 1 servers of the other tests are written as Corvane.
  FakePeer peer({server(4, 3)});
  point(peer);
  ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(AsConnection(dbc)->OldServer, 0);
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer.finish();
  EXPECT_NE(userIni().find("LastConnectionType=Qel"), std::string::npos) << userIni();
}

TEST_F(PeerConnectTest, DriverConnectCompletionAndOutString) {
  // SQL_NO_DATA is the answer where a login window would be needed and there is none. COMPLETE
  // needs a password to have been given, even an empty one, while COMPLETE_REQUIRED is content
  // with a user. NOPROMPT=1 in the string turns SQL_DRIVER_PROMPT into a plain connect. In the
  // last two cases CORVANEAPP=y connects but Yes gives no data, even though the call itself
  // forbids prompting.
  struct Case {
    const char* in;
    SQLUSMALLINT completion;
    SQLRETURN rc;
  } cases[] = {
      // No PWD anywhere: COMPLETE asks (no setup library: no data).
      {"CONNECTION=main;DATABASE=sales;UID=bob", SQL_DRIVER_COMPLETE, SQL_NO_DATA},
      {"CONNECTION=main;DATABASE=sales;UID=bob;PWD=", SQL_DRIVER_COMPLETE, SQL_SUCCESS},
      {"CONNECTION=main;DATABASE=sales;UID=bob", SQL_DRIVER_COMPLETE_REQUIRED, SQL_SUCCESS},
      {"CONNECTION=main;DATABASE=sales", SQL_DRIVER_COMPLETE_REQUIRED, SQL_NO_DATA},
      {"CONNECTION=main;DATABASE=sales;UID=bob", SQL_DRIVER_PROMPT, SQL_NO_DATA},
      {"CONNECTION=main;DATABASE=sales;UID=bob;NOPROMPT=1", SQL_DRIVER_PROMPT, SQL_SUCCESS},
      {"DSN=Peer;CORVANEAPP=y", SQL_DRIVER_NOPROMPT, SQL_SUCCESS},
      {"DSN=Peer;CORVANEAPP=Yes", SQL_DRIVER_NOPROMPT, SQL_NO_DATA},
  };
  std::vector<FakeScript> scripts;
  // Four of the eight cases log in, so one of the five scripts is left over. The peer is therefore
  // stopped at the end of the test and not finished.
  for (int i = 0; i < 5; ++i) scripts.push_back(server(1, 4));
  FakePeer peer(scripts);
  point(peer);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    SQLCHAR out[300] = "";
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)k.in, SQL_NTS, out, sizeof out, &length,
                               k.completion),
              k.rc)
        << DiagMessage(SQL_HANDLE_DBC, dbc);
    // No data is the answer for a cancelled window, which is not an error, so no record may be
    // left on the handle.
    if (k.rc == SQL_NO_DATA) {
      EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "");
    }
    if (k.rc == SQL_SUCCESS) {
      std::string text(reinterpret_cast<char*>(out));
      EXPECT_EQ(length, SQLSMALLINT(text.size()));
      EXPECT_EQ(text.rfind("PWD=", text.size() - 1) != std::string::npos, true) << text;
      EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    }
  }
  SQLCHAR out[300] = "";
  // Completion values run from 0 to 3, so 4 is refused with HY092 before the string matters. The
  // next call has a good completion value and a string of 2049 characters, which is too long and
  // gives HY090.
  EXPECT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"UID=x", SQL_NTS, out, sizeof out, nullptr,
                             4),
            SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY092");
  std::string huge(2049, 'x');
  EXPECT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)huge.c_str(), SQL_NTS, out, sizeof out,
                             nullptr, SQL_DRIVER_NOPROMPT),
            SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY090");
  peer.stop();
}

TEST_F(PeerConnectTest, MissingInformation) {
  SQLCHAR out[300] = "";
  SQLSMALLINT length = 0;
  // Browsing answers with the string as far as it is known, a question mark standing at what is
  // missing. No peer runs in this test: none of these calls gets as far as the network.
  EXPECT_EQ(SQLBrowseConnect(dbc, (SQLCHAR*)"DSN=Bare", SQL_NTS, out, sizeof out, &length),
            SQL_NEED_DATA);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "DSN=Bare;CONNECTION=?;DATABASE=baredb;UID=?;PWD=;");
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "IM007");
  EXPECT_NE(DiagMessage(SQL_HANDLE_DBC, dbc).find("CONNECTION not found or empty in DSN 'Bare'"),
            std::string::npos);
  // A browse that waits for more data occupies the handle, so SQLConnect is refused as if it were
  // connected. The flag is then cleared by hand to let the remaining checks reach the arguments.
  EXPECT_EQ(connect(), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "08002");
  AsConnection(dbc)->BrowseConnectPending = 0;
  // Neither a data source name nor a connection string is given, so there is nothing to look up,
  // which is IM002. A user name of 129 characters is stopped earlier, by the length check.
  EXPECT_EQ(SQLConnect(dbc, nullptr, 0, (SQLCHAR*)"u", SQL_NTS, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "IM002");
  std::string longUser(129, 'u');
  EXPECT_EQ(SQLConnect(dbc, (SQLCHAR*)"Peer", SQL_NTS, (SQLCHAR*)longUser.c_str(), SQL_NTS,
                       nullptr, 0),
            SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY090");
}

}  // namespace

// ---------------------------------------------------------------- the call bridge

namespace {

TEST(BridgeTest, FinishTurnsTheOutcomeIntoOneRecord) {
  // A negative outcome becomes -1 and any other becomes 0, so the 5 with a note returns 0. The
  // text is szMessage, else szError, else a text chosen by the code, with "General error" as the
  // last resort. A state given by the server is kept, but "00000" counts as none, and a success
  // with a message is then posted as 01000.
  struct Case {
    int32_t r;
    const char* message;  // szMessage
    const char* error;    // the client library's own text
    const char* state;
    int32_t result;
    const char* postedState;  // "" for no record
    const char* postedText;
  } cases[] = {
      {-10103, "", "", "", -1, "08003", "Connection is closed"},
      {-10003, "", "", "", -1, "HY018", "Server refused cancel"},
      {-7, "", "", "", -1, "HY000", "General error"},
      {-7, "", "client side", "", -1, "HY000", "client side"},
      {-10103, "gone", "", "08S01", -1, "08S01", "gone"},
      {0, "", "", "", 0, "", ""},
      {5, "note", "", "", 0, "01000", "note"},
      {0, "note", "", "00000", 0, "01000", "note"},
      {0, "cut", "", "01S02", 0, "01S02", "cut"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.r) + " " + k.message);
    // A new area for each case, since the empty state expected of a plain success would otherwise
    // be hidden by the record of the case before.
    DiagArea area{};
    DiagInit(&area);
    engapica ca{};
    std::strcpy(ca.szMessage, k.message);
    std::strcpy(ca.szError, k.error);
    std::strcpy(ca.szSQLState, k.state);
    EXPECT_EQ(BridgeFinish(&area, &ca, k.r), k.result);
    EXPECT_STREQ(area.SqlState, k.postedState);
    EXPECT_STREQ(area.Message, k.postedText);
    EXPECT_EQ(BridgeFinish(nullptr, &ca, k.r), k.result);  // no area: nothing posted
  }
}

TEST(BridgeTest, SessionStateCopiesOnlyValuesInRange) {
  OdbcConnection c{};
  // 99 is a value that the copy can't produce, so finding it afterwards proves that the field was
  // left alone. The four inputs below lie just outside their ranges, such as 7 for the isolation,
  // where 6 is the last value taken.
  c.TxnIsolation = 99;
  c.AccessMode = 99;
  c.Autocommit = 99;
  c.AutoRefresh = 99;
  engapica ca{};
  ca.Isolation = 7;
  ca.ReadOnly = 3;
  ca.Autocommit = 0;
  ca.AutoRefresh = 4;
  BridgeCopySessionState(&ca, &c);
  EXPECT_EQ(c.TxnIsolation, 99);
  EXPECT_EQ(c.AccessMode, 99);
  EXPECT_EQ(c.Autocommit, 99);
  EXPECT_EQ(c.AutoRefresh, 99);
  // The expected ODBC isolation for the server's levels 1 to 6. Levels 1 and 5 both give
  // serializable, and level 6 gives 0. That 0 is really written: the connection held the value of
  // level 5 just before.
  int32_t isolations[] = {SQL_TXN_SERIALIZABLE,   SQL_TXN_READ_UNCOMMITTED, SQL_TXN_READ_COMMITTED,
                          SQL_TXN_REPEATABLE_READ, SQL_TXN_SERIALIZABLE,    0};
  for (int32_t i = 1; i <= 6; ++i) {
    ca.Isolation = i;
    BridgeCopySessionState(&ca, &c);
    EXPECT_EQ(c.TxnIsolation, isolations[i - 1]) << i;
  }
  // Clearing the structure also sets the isolation to 0, which is out of range, so the connection
  // keeps its isolation while the other three are copied. Read-only 1 and 2 become access mode 1
  // and 0, autocommit 1 and 2 become 1 and 0, and the refresh value is taken over unchanged.
  ca = engapica{};
  ca.ReadOnly = 1;
  ca.Autocommit = 2;
  ca.AutoRefresh = 3;
  BridgeCopySessionState(&ca, &c);
  EXPECT_EQ(c.AccessMode, 1);
  EXPECT_EQ(c.Autocommit, 0);
  EXPECT_EQ(c.AutoRefresh, 3);
  ca.ReadOnly = 2;
  ca.Autocommit = 1;
  BridgeCopySessionState(&ca, &c);
  EXPECT_EQ(c.AccessMode, 0);
  EXPECT_EQ(c.Autocommit, 1);
}

TEST(BridgeTest, RefreshedLoginRecordKeepsItsSecretsCleared) {
  OdbcConnection c{};
  std::strcpy(c.Netinfo.szUID, "bob");
  // The fresh record has everything a login record can hold, the passwords too. After the refresh
  // the connection must have the new database and server type but none of the two passwords, the
  // second user or the new password.
  NETINFO fresh{};
  std::strcpy(fresh.szUID, "bob");
  std::strcpy(fresh.szCatalog, "other");
  std::strcpy(fresh.szPWD, "pw-Distinct9");
  std::strcpy(fresh.szUID2, "second");
  std::strcpy(fresh.szPWD2, "pw2");
  std::strcpy(fresh.szNewPWD, "key");
  fresh.ServerType = 4;
  BridgeRefreshNetinfo(&c, &fresh);
  EXPECT_STREQ(c.Netinfo.szCatalog, "other");
  EXPECT_EQ(c.Netinfo.ServerType, 4);
  EXPECT_STREQ(c.Netinfo.szPWD, "");
  EXPECT_STREQ(c.Netinfo.szUID2, "");
  EXPECT_STREQ(c.Netinfo.szPWD2, "");
  EXPECT_STREQ(c.Netinfo.szNewPWD, "");
}

// A dead or closed session refuses every call without sending; a severed
// link marks the session dead for the calls after it.
TEST_F(PeerConnectTest, BridgeRefusesWithoutAUsableSession) {
  OdbcConnection* c = AsConnection(dbc);
  // The handle has never connected, so Receipt is 0 and the call ends in the driver. No peer
  // exists yet at this point.
  EXPECT_EQ(BridgeConnCommand(area(), c, "select 1"), -1);
  EXPECT_EQ(state(), "08003");
  EXPECT_EQ(message(), "Connection is closed");

  // The second session has answers for the login and the session's statement only. After those the
  // peer has nothing more to say and the link closes, which the next command runs into.
  FakeScript severed = Serving({SimpleReply(EngApiLoginCmd, 0, "", 4242), SimpleReply(EngApiCommandCmd, 0)});
  FakePeer peer({server(1, 4), severed});
  point(peer);
  ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  // The flag is set by hand while the session is in good order. That shows that the flag alone is
  // enough to refuse the call, without any trouble on the link.
  c->ConnectionDead = 1;
  DiagReset(area());
  EXPECT_EQ(BridgeConnCommand(area(), c, "select 1"), -1);
  EXPECT_EQ(state(), "08003");
  // The flag is taken back so that the disconnect ends this session in the ordinary way, with its
  // logout in the packet list.
  c->ConnectionDead = 0;
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  // The second session's link goes after the login: the command finds it
  // severed, and the next call is refused at once.
  ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  DiagReset(area());
  EXPECT_EQ(BridgeConnCommand(area(), c, "select 1"), -1);
  EXPECT_EQ(c->ConnectionDead, 1) << state() << " " << message();
  DiagReset(area());
  // Another bridge function than the one that met the severed link. The refusal must come from the
  // connection's state, whichever call is made next.
  EXPECT_EQ(BridgeSyntax(area(), c, "select 1"), -1);
  EXPECT_EQ(state(), "08003");
  // Disconnect still logs out and resets the handle.
  SQLDisconnect(dbc);
  EXPECT_EQ(c->Receipt, 0);
  peer.finish();
  // The refused calls sent nothing (the peer may close before it reads the command).
  std::vector<int> commands = Commands(peer.packets);
  // Five packets are certain: three of the first session and the first two of the second. The
  // sixth is the command that met the severed link, if the peer still read it.
  ASSERT_GE(commands.size(), 5u);
  EXPECT_LE(commands.size(), 6u);
  EXPECT_EQ(std::vector<int>(commands.begin(), commands.begin() + 5),
            (std::vector<int>{EngApiLoginCmd, EngApiCommandCmd, EngApiLogoutCmd,
                              EngApiLoginCmd, EngApiCommandCmd}));
}

}  // namespace

// ---------------------------------------------------------------- through the driver manager

namespace {

// `status` is the raw value from waitpid, so 0 means that the program ended by itself with exit
// code 0. A signal or a failed exec gives another value, and -1 means that it was never started.
struct ChildRun {
  int status = -1;
  std::string output;
};

// A program of the driver manager with the test's environment added; its
// standard input gets `input`, its output and errors are gathered.
ChildRun runChild(const std::vector<std::string>& argv,
                  const std::vector<std::pair<std::string, std::string>>& env,
                  const std::string& input) {
  // `in` carries the program's standard input and `out` its output and errors together, in the
  // order in which they are written.
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    // The child must give up its copy of the writing end. Holding it, the child would keep its own
    // standard input open and would wait for an end that can't come.
    close(in[1]);
    close(out[0]);
    // The variables are set after the fork, so they reach the program but leave the environment of
    // the test process as it was. Variables not named here are inherited.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if execvp failed. _exit leaves without running the exit handlers or flushing
    // the buffers that the child copied from the test process, and 127 is the code a shell uses
    // for a command not found.
    _exit(127);
  }
  close(in[0]);
  // The parent's copy of the writing end has to go as well, since the read loop below ends when no
  // process holds that end open any more.
  close(out[1]);
  ChildRun run;
  // The whole input is written before any output is read, so it has to be short enough to fit into
  // the pipe. Closing the pipe afterwards gives the program its end of input.
  if (write(in[1], input.data(), input.size()) < 0) run.output = "(no input)";
  close(in[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, size_t(n));
  close(out[0]);
  // The child is waited for after its output has ended. Waiting first could hang, with the child
  // blocked on a full pipe that nobody reads.
  waitpid(pid, &run.status, 0);
  return run;
}

// pyodbc reads type information after connecting: the catalog SQL the
// client library writes for it gets an empty result.
// A test's own description answers it when it has one: `columns` says how
// many it describes.
void AddNoTypeInfo(std::vector<FakeRule>* rules, int32_t columns = 2) {
  // Query number 9 with no rows, for any statement that the test's own rules do not name. A test
  // calls this after adding its own rules, because a description it has added itself is the one
  // that answers. `columns` must then match that description, or the reply and the description
  // would disagree on the count.
  rules->push_back({kCommand, "", StatementReply(kCommand, 9, 0, columns, 0)});
  rules->push_back({kDescribe, "", Columns({{CORVANE_TYPE_SMALLINT, 2, "DATA_TYPE"},
                                            {CORVANE_TYPE_CHAR, 8, "TYPE_NAME"}})});
}

class DriverManagerTest : public PeerConnectTest {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the driver manager's programs cannot host the thread sanitizer's driver";
#endif
    PeerConnectTest::SetUp();
    // Registers the built driver under the name Corvane in a driver list of the test's own, which
    // ODBCSYSINI points at, so the drivers installed on the machine play no part.
    std::ofstream(folder / "sys" / "odbcinst.ini") << "[Corvane]\nDriver=" << VORNODBC_LIBRARY
                                                   << "\n";
    // Appended, since the base class has already written its data sources to this file. This one
    // leaves out CONNECTION on purpose, for the test that expects the missing key to be named.
    std::ofstream(folder / "odbc.ini", std::ios::app) << "[NoConnection]\n"
                                                         "Driver=Corvane\n"
                                                         "DATABASE=sales\n"
                                                         "UID=bob\n";
  }
  ChildRun run(const std::vector<std::string>& argv, const FakePeer* peer,
              const std::string& input = "") {
    // Leak detection is switched off because the leaks of isql or the Python interpreter would
    // otherwise turn into a failed exit status, which the tests check.
    std::vector<std::pair<std::string, std::string>> env = {
        {"ODBCINI", (folder / "odbc.ini").string()},
        {"ODBCSYSINI", (folder / "sys").string()},
        {"CORVANE", "SUPPORT: " + folder.string()},
        {"ASAN_OPTIONS", "detect_leaks=0"}};
#if defined(__SANITIZE_ADDRESS__)
    // The host program is not built with the address sanitizer but the driver is. The sanitizer's
    // runtime has to be loaded before everything else, which the preload ensures.
    env.push_back({"LD_PRELOAD", std::string(ODBC_ASAN_RUNTIME) + ":" + ODBC_UBSAN_RUNTIME});
#endif
    // A null peer leaves the configuration alone, for runs that are expected to fail before they
    // need a server.
    if (peer) point(*peer);
    return runChild(argv, env, input);
  }
  static bool hasPyodbc() {
    // Being able to run the interpreter is not enough, so the import itself is tried. The tests
    // that need the module skip themselves when it is absent.
    return access("/usr/bin/python3", X_OK) == 0 &&
           runChild({"/usr/bin/python3", "-c", "import pyodbc"}, {}, "").status == 0;
  }
  // A Python program run with Debian's interpreter, its arguments after it.
  ChildRun python(const char* program, std::vector<std::string> args, const FakePeer* peer) {
    // With -c, Python puts "-c" into sys.argv[0], so the first of the caller's arguments is
    // sys.argv[1] in the scripts below.
    args.insert(args.begin(), {"/usr/bin/python3", "-c", program});
    return run(args, peer);
  }
};

// The tests' own application (odbcapp.cpp), built with the flavour's
// sanitizers, loading the driver manager or the driver itself by path.
class ApplicationTest : public PeerConnectTest {
 protected:
  // Unlike DriverManagerTest, this fixture runs a program built with the same sanitizers as the
  // driver, so it needs no preload and is not skipped under the thread sanitizer.
  void SetUp() override {
    PeerConnectTest::SetUp();
    std::ofstream(folder / "sys" / "odbcinst.ini") << "[Corvane]\nDriver=" << VORNODBC_LIBRARY
                                                   << "\n";
  }
  ChildRun run(const char* library, const char* how, const FakePeer& peer) {
    point(peer);
    // `library` is what the application loads, either the driver manager or the driver file, and
    // `how` names the scenario it plays. The UTF-8 locale lets it print the text of the wide
    // calls.
    return runChild({ODBC_APP, library, how},
                    {{"ODBCINI", (folder / "odbc.ini").string()},
                     {"ODBCSYSINI", (folder / "sys").string()},
                     {"CORVANE", "SUPPORT: " + folder.string()},
                     {"ASAN_OPTIONS", "detect_leaks=0"},
                     {"LC_ALL", "C.UTF-8"}},
                    "");
  }
  static int count(const std::vector<int>& commands, int command) {
    return int(std::count(commands.begin(), commands.end(), command));
  }
};

constexpr const char* kDriverManager = "libodbc.so.2";

// exit(0) with a session open drops it without a request, through the
// driver manager and with the driver loaded directly, and reads nothing the
// exit handlers freed; an unload logs it out.
TEST_F(ApplicationTest, ExitWithAnOpenSessionDropsItUnsent) {
  // Ending the process and unloading the driver differ in the last field: an exit sends no logout,
  // while an unload sends one.
  struct Case {
    const char* library;
    const char* how;
    int logouts;
  } cases[] = {{kDriverManager, "exit", 0}, {VORNODBC_LIBRARY, "exit", 0},
               {VORNODBC_LIBRARY, "unload", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " " + c.how);
    std::vector<FakeRule> rules = LoginLogout();
    rules.push_back({kCommand, "", Done(1)});
    FakePeer peer({Responding(rules)});
    ChildRun result = run(c.library, c.how, peer);
    EXPECT_EQ(result.status, 0) << result.output;
    // A sanitizer report in the output fails the test even if the exit status is 0. This is what
    // would show a read of memory that the exit handlers had freed.
    EXPECT_EQ(result.output.find("Sanitizer"), std::string::npos) << result.output;
    peer.finish();
    std::vector<int> commands = Commands(peer.packets);
    EXPECT_EQ(count(commands, kLogin), 1);
    EXPECT_EQ(count(commands, kCommand), 2);  // the session options, the statement
    EXPECT_EQ(count(commands, kLogout), c.logouts);
  }
}

// A server message cut where it is stored ends at a whole character, so
// both readers give the record, through the driver manager.
TEST_F(ApplicationTest, AMessageCutInsideACharacterStaysReadable) {
  const std::string prefix = "[ODBC][Corvane ODBC Driver][Peer]";
  for (const std::string character : {"\xc3\xa9", "\xe2\x82\xac"}) {
    // The limit is 512 bytes. With 510 bytes in front, a two-byte character just fits and a
    // three-byte one does not; with 511 neither fits; with 512 the text is full before the
    // character begins. The six runs cover each way of meeting the limit.
    for (size_t lead : {510u, 511u, 512u}) {
      SCOPED_TRACE(std::to_string(lead) + " bytes before a character of " +
                   std::to_string(character.size()));
      std::string text = std::string(lead, 'E') + character + "tail";
      std::vector<FakeRule> rules = LoginLogout();
      rules.push_back({kCommand, "DELETE FROM t", StatementReply(kCommand, 0, -4004, 0, 0, 0, text)});
      FakePeer peer({Responding(rules)});
      ChildRun result = run(kDriverManager, "diag", peer);
      peer.finish();
      EXPECT_EQ(result.status, 0) << result.output;
      std::vector<std::string> lines;
      std::istringstream in(result.output);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      // One line for the failed call, then the record as the ANSI reader gave it and as the wide
      // reader gave it. A record lost because of half a character would leave fewer lines.
      ASSERT_EQ(lines.size(), 3u) << result.output;
      EXPECT_EQ(lines[0], "ran -1");
      for (size_t form = 1; form <= 2; ++form) {
        const std::string& line = lines[form];
        ASSERT_GT(line.size(), 10u);
        EXPECT_EQ(line.substr(0, 4), std::string(form == 1 ? "A" : "W") + " 0 ") << line;
        // The manager's and the driver's prefixes do not count towards the 512 bytes, so the
        // server's text is compared from behind them.
        size_t at = line.find(prefix);
        ASSERT_NE(at, std::string::npos) << line;
        std::string stored = line.substr(at + prefix.size());
        // Whole characters of the server's text, as many as 512 bytes hold.
        std::string whole = text.substr(0, lead + character.size() <= 512 ? lead + character.size() : lead);
        // For a two-byte character after 510 bytes this expects 512 bytes. For a three-byte one it
        // expects the 510 in front, as 513 would be too many. The "tail" must not appear in either
        // case.
        EXPECT_EQ(stored, whole.substr(0, std::min<size_t>(whole.size(), 512))) << line.size();
      }
    }
  }
}

// A refused login under SQL_DRIVER_COMPLETE with no setup library beside the
// driver fails with its record, in both forms, through the driver manager
// and with the driver loaded directly.
TEST_F(ApplicationTest, ARefusedLoginWithoutADialogKeepsItsRecord) {
  struct Case {
    const char* library;
    int32_t code;
    const char* record;
  } cases[] = {
      {kDriverManager, -96, "28000 [ODBC][Corvane ODBC Driver]Verify user name and password"},
      {VORNODBC_LIBRARY, -96, "28000 [ODBC][Corvane ODBC Driver]Verify user name and password"},
      {kDriverManager, -90, "08004 [ODBC][Corvane ODBC Driver]Maximum number of sessions reached"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.library) + " " + std::to_string(k.code));
    // The script answers the login and nothing more, because a refused login has no session that
    // could send a logout.
    FakePeer peer({Serving({SimpleReply(kLogin, k.code)})});
    ChildRun result = run(k.library, "refused", peer);
    peer.finish();
    EXPECT_EQ(result.status, 0) << result.output;
    // The comparison is exact, so it also catches a second record. The ANSI and the wide reader
    // must give the same state and text.
    EXPECT_EQ(result.output, std::string("connect -1\nA 0 ") + k.record + "\nW 0 " + k.record + "\n");
  }
}

// Through the driver manager: a forward-only cursor refuses every
// orientation but next with HY106, and an out connection string cut to the
// caller's buffer is SQL_SUCCESS_WITH_INFO with 01004 and the full length,
// ANSI and W.
TEST_F(ApplicationTest, StandardAnswersReachTheApplication) {
  {
    // The query is described but has no rule for fetching rows. A refused scroll must not go to
    // the server, and the check on the packets confirms that no fetch was sent.
    std::vector<FakeRule> rules = LoginLogout();
    rules.push_back({kCommand, "SELECT id, name FROM people", StatementReply(kCommand, 5, 0, 2, 0)});
    rules.push_back({kDescribe, "", Columns({{CORVANE_TYPE_INTEGER, 4, "ID"},
                                             {CORVANE_TYPE_CHAR, 8, "NAME"}})});
    rules.push_back({kQend, "", Qend()});
    FakePeer peer({Responding(rules)});
    ChildRun result = run(kDriverManager, "scroll", peer);
    peer.finish();
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output,
              "prior -1 HY106\nfirst -1 HY106\nlast -1 HY106\nabsolute -1 HY106\n"
              "relative -1 HY106\n");
    for (const FakePacket& p : peer.packets) {
      EXPECT_FALSE(p.unexpected) << p.command;
      EXPECT_NE(p.command, EngApiBlockfetchCmd);
    }
  }
  // The scenario connects once with the ANSI call and once with the wide one, so two sessions are
  // served.
  FakePeer peer({Responding(LoginLogout()), Responding(LoginLogout())});
  ChildRun result = run(kDriverManager, "cutout", peer);
  peer.finish();
  EXPECT_EQ(result.status, 0) << result.output;
  // The application prints one line per form: the form, the return code, the full length, the
  // length written and the state. The full length must exceed the 15 characters written, since
  // that is how a caller learns how much room it needs.
  std::istringstream in(result.output);
  for (const char* form : {"A", "W"}) {
    SCOPED_TRACE(form);
    std::string name, state;
    int rc = 0, length = 0, written = 0;
    ASSERT_TRUE(in >> name >> rc >> length >> written >> state) << result.output;
    EXPECT_EQ(name, form);
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_GT(length, 15);
    EXPECT_EQ(written, 15);
    EXPECT_EQ(state, "01004");
  }
}

// isql runs a query through the driver manager and prints the served rows.
TEST_F(DriverManagerTest, IsqlPrintsAServedResult) {
  const char* text = "SELECT id, name FROM people";
  std::vector<Served> columns = {integers("ID", 41, 3),
                                 texts("NAME", 12, {"Ada", "Grace Hopper", ""})};
  std::vector<FakeRule> rules = LoginLogout();
  // isql prepares its statement and then executes it, so the text is matched on the prepare
  // request. Query number 5 ties the execution to it.
  rules.push_back({EngApiPrepareCmd, text, StatementReply(EngApiPrepareCmd, 5, 0, 2, 0)});
  rules.push_back({kDescribe, "", Columns({columns[0].column, columns[1].column})});
  rules.push_back({kExec, "", Executed(5, 3, 2)});
  rules.push_back({EngApiBlockfetchCmd, "", rowsReply(columns)});
  rules.push_back({kQend, "", Qend()});
  FakePeer peer({Responding(rules)});
  // -b makes isql run without its banner and prompts, so its output is the result table alone. The
  // statement comes through standard input, which then ends, and isql stops.
  ChildRun result = run({"isql", "-b", "Peer"}, &peer, std::string(text) + "\n");
  EXPECT_EQ(result.status, 0) << result.output;
  // The output has to equal the stored file byte for byte, column widths and the empty third name
  // included.
  std::ifstream in(std::string(ODBC_TEST_SOURCE_DIR) + "/golden/isql_select.txt");
  std::string golden(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(result.output, golden);
  peer.finish();
  for (const FakePacket& p : peer.packets) EXPECT_FALSE(p.unexpected) << p.command;
}

// pyodbc connects by data source and without one, runs a query and reads
// every row: a long text, non-ASCII text and the description.
TEST_F(DriverManagerTest, PyodbcReadsAServedResult) {
  if (!hasPyodbc()) GTEST_SKIP() << "no pyodbc for /usr/bin/python3";
  const char* text = "SELECT id, name FROM people";
  // 5000 letters that repeat after 26, so a piece that is lost, doubled or out of place changes
  // the text and not just its length.
  std::string longText;
  for (int i = 0; i < 5000; ++i) longText += char('a' + i % 26);
  std::vector<Served> columns = {integers("ID", 41, 3),
                                 texts("NAME", 5000, {"Ada", longText, "Gr\xc3\xa5"})};
  std::vector<FakeRule> rules = LoginLogout();
  // A query without markers runs directly; closing rolls back (pyodbc turns
  // autocommit off).
  rules.push_back({kCommand, text, StatementReply(kCommand, 5, 0, 2, 3)});
  rules.push_back({kDescribe, "", Columns({columns[0].column, columns[1].column})});
  rules.push_back({EngApiRollbakCmd, "", SimpleReply(EngApiRollbakCmd, 0)});
  rules.push_back({EngApiBlockfetchCmd, "", rowsReply(columns)});
  rules.push_back({kQend, "", Qend()});
  const char* script =
      "import pyodbc, sys\n"
      "for target in (sys.argv[1], sys.argv[2]):\n"
      "    c = pyodbc.connect(target)\n"
      "    cur = c.cursor()\n"
      "    cur.execute(sys.argv[3])\n"
      "    rows = cur.fetchall()\n"
      "    print([(d[0], d[1].__name__) for d in cur.description])\n"
      "    print([(r[0], len(r[1]), r[1][:5]) for r in rows])\n"
      "    print(rows[1][1] == ''.join(chr(97 + i % 26) for i in range(5000)))\n"
      "    c.close()\n";
  // Two columns, like this test's own description, which is the one that answers when the driver
  // asks what the type information query returns.
  AddNoTypeInfo(&rules, 2);
  FakePeer peer({Responding(rules), Responding(rules)});
  // The two targets are the data source and a string that names the driver and the settings
  // itself. Each opens a session, and both must print the same.
  ChildRun result = python(
      script, {"DSN=Peer", "DRIVER=Corvane;CONNECTION=main;DATABASE=sales;UID=bob;PWD=pw-Distinct9", text},
      &peer);
  EXPECT_EQ(result.status, 0) << result.output;
  // The third name is four bytes in UTF-8 but must arrive as three characters, which shows that
  // the text was decoded and not passed on as bytes.
  std::string once =
      "[('ID', 'int'), ('NAME', 'str')]\n"
      "[(41, 3, 'Ada'), (42, 5000, 'abcde'), (43, 3, 'Gr\xc3\xa5')]\n"
      "True\n";
  EXPECT_EQ(result.output, once + once);
  peer.finish();
  for (const FakePacket& p : peer.packets) EXPECT_FALSE(p.unexpected) << p.command << " " << p.text;
}

// One served value of each kind pyodbc maps to a Python type, a row of
// NULLs, and a CLOB of 100,000 characters read in pieces by offset.
TEST_F(DriverManagerTest, PyodbcReadsEveryKindOfValue) {
  if (!hasPyodbc()) GTEST_SKIP() << "no pyodbc for /usr/bin/python3";
  const char* text = "SELECT b, d, m, dt, ts, c FROM kinds";
  std::string clob;
  // The letters repeat after 23, which does not divide the 7000 bytes of a piece, so a piece
  // fetched from the wrong offset would not match.
  for (int i = 0; i < 100000; ++i) clob += char('A' + i % 23);
  auto u16s = [](std::initializer_list<uint16_t> fields) {
    WireBuilder b(false);
    for (uint16_t f : fields) b.u16(f);
    return b.bytes;
  };
  // The timestamp is a two-byte year, one byte each for month, day, hour, minute and second, a
  // zero byte, and then a four-byte fraction in millionths of a second: 12 bytes in all.
  std::vector<uint8_t> stamp = u16s({2024});
  for (uint8_t f : {1, 15, 10, 20, 30, 0}) stamp.push_back(f);
  WireBuilder fraction(false);
  fraction.u32(987654);
  stamp.insert(stamp.end(), fraction.bytes.begin(), fraction.bytes.end());
  // 14 bytes are the 12 digits of the precision with room for a sign and a decimal point, the
  // unused end filled with zero bytes. The length in the description packs precision and scale as
  // 12 * 256 + 2 = 3074.
  std::string decimal = "-12.50";
  decimal.resize(14, '\0');  // DECIMAL(12,2) as text
  std::vector<PeerColumn> described = {{CORVANE_TYPE_BIGINT, 8, "B"},
                                       {CORVANE_TYPE_DOUBLE, 8, "D"},
                                       {CORVANE_TYPE_DECIMAL, 12 * 256 + 2, "M"},
                                       {CORVANE_TYPE_DATE, 12, "DT"},
                                       {CORVANE_TYPE_TIMESTAMP, 28, "TS"},
                                       {CORVANE_TYPE_CLOB, 8, "C"}};
  // The first row's values in the order of the description. Low words come first: 2 * 4294967296 +
  // 0x18711A00 is 9000000000. The last entry is not the text of the CLOB but the locator by which
  // its pieces are asked for.
  std::vector<std::vector<uint8_t>> first = {
      WireBuilder(false).u32(0x18711A00).u32(2).bytes,  // 9000000000
      WireBuilder(false).u32(0).u32(0x40020000).bytes,  // 2.25
      std::vector<uint8_t>(decimal.begin(), decimal.end()),
      u16s({2024, 1, 15}),
      stamp,
      {'L', 'O', 'B', '0', '0', '0', '4', '2'}};
  // Two rows; the second NULL in every column but the CLOB, whose value is empty.
  WireBuilder block = StartBlockFetchReply(false, int32_t(described.size()), 2);
  // The column headers come first for all the columns. The loop after this one then writes the
  // data column by column, and not row by row.
  for (const PeerColumn& c : described) block.u16(0).u16(uint16_t(c.type)).u32(uint32_t(c.len)).text("");
  for (size_t c = 0; c < described.size(); ++c) {
    bool last = c + 1 == described.size();
    // Two null marks, one per row, stand before the two values: 0 for a value and 0xFFFF for NULL.
    // A NULL still takes the full width in zero bytes, so the value's place in the block does not
    // move. Both marks of the CLOB are 0, and its second row gets a locator of its own.
    block.align().u16(0).u16(last ? 0 : 0xFFFF).align().raw(first[c]);
    if (last) {
      block.raw(std::vector<uint8_t>{'L', 'O', 'B', '0', '0', '0', '4', '3'});
    } else {
      block.raw(std::vector<uint8_t>(first[c].size(), 0));
    }
  }
  std::vector<FakeRule> rules = LoginLogout();
  rules.push_back({kCommand, text, StatementReply(kCommand, 5, 0, 6, 2)});
  rules.push_back({kCommand, "SET TRANSACTION TIMEOUT 0", SimpleReply(kCommand, 0)});
  rules.push_back({kDescribe, "", Columns(described)});
  rules.push_back({EngApiRollbakCmd, "", SimpleReply(EngApiRollbakCmd, 0)});
  rules.push_back({EngApiBlockfetchCmd, "", block.finish(4)});
  rules.push_back({kQend, "", Qend()});
  AddNoTypeInfo(&rules, int32_t(described.size()));
  FakeScript script = Responding(rules);
  // Large values are read from the archive server from version 3.1 on; it
  // sends decimals as text.
  script.greeting.type = 4;
  script.greeting.numbers[0] = 3;
  script.greeting.numbers[1] = 1;
  // The responder is copied so that it can be given a handler for requests that no rule matches.
  // The packets handled this way are still marked unexpected, which the checks at the end have to
  // allow for.
  auto responder = std::make_shared<FakeResponder>(*script.responder);
  responder->unexpected = [clob](const FakePacket& p) {
    if (p.command != EngApiGetDataCmd) return SimpleReply(p.command, -1, "unexpected request");
    // The piece at the request's offset, no larger than the room it names.
    uint64_t offset = 0;
    uint32_t room = 0;
    // The request carries the offset as 8 bytes at position 18 and the room as 4 bytes at position
    // 58. They are copied out with memcpy because these positions are not aligned for the types.
    std::memcpy(&offset, p.raw.data() + 18, 8);
    std::memcpy(&room, p.raw.data() + 58, 4);
    // An empty answer ends a value. The second row's locator gets one at once, so its CLOB is an
    // empty string, and the first row's gets one when the offset reaches the end.
    if (!holds(p.raw, "LOB00042") || offset >= clob.size()) return GetDataReply("");
    // At most 7000 bytes are given even if more would fit, so the 100,000 characters take many
    // requests and the driver has to put the pieces together.
    return GetDataReply(clob.substr(size_t(offset), std::min<size_t>(room, 7000)));
  };
  script.responder = responder;
  const char* program =
      "import pyodbc, sys\n"
      "c = pyodbc.connect(sys.argv[1])\n"
      "cur = c.cursor()\n"
      "cur.execute(sys.argv[2])\n"
      "rows = cur.fetchall()\n"
      "print([(d[0], d[1].__name__) for d in cur.description])\n"
      "print(repr(tuple(rows[0])[:5]))\n"
      "print(repr(tuple(rows[1])))\n"
      "print(len(rows[0][5]), rows[0][5] == ''.join(chr(65 + i % 23) for i in range(100000)))\n"
      "c.close()\n";
  FakePeer peer({script});
  ChildRun result = python(program, {"DSN=Peer", text}, &peer);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output,
            "[('B', 'int'), ('D', 'float'), ('M', 'Decimal'), ('DT', 'date'), ('TS', 'datetime'), "
            "('C', 'str')]\n"
            "(9000000000, 2.25, Decimal('-12.50'), datetime.date(2024, 1, 15), "
            "datetime.datetime(2024, 1, 15, 10, 20, 30, 987654))\n"
            "(None, None, None, None, None, '')\n"
            "100000 True\n");
  peer.finish();
  int pieces = 0;
  for (const FakePacket& p : peer.packets) {
    if (p.command == EngApiGetDataCmd) {
      ++pieces;
      continue;
    }
    EXPECT_FALSE(p.unexpected) << p.command << " " << p.text;
  }
  // The integer division gives 14, a lower bound: 14 full pieces are 98,000 characters, so at
  // least one more is needed, and the request that meets the end may come on top.
  EXPECT_GE(pieces, 100000 / 7000);
}

// pyodbc's cursor.tables() reads the result of SQLTables; its type
// information queries get empty results.
TEST_F(DriverManagerTest, PyodbcReadsTheTablesCatalog) {
  if (!hasPyodbc()) GTEST_SKIP() << "no pyodbc for /usr/bin/python3";
  auto name = [](const char* column, const std::vector<std::string>& values) { return texts(column, 8, values); };
  // The table type is a single character here, so its values are given as bare bytes with no
  // padding. The script's output shows them as TABLE and VIEW.
  std::vector<Served> columns = {name("TABLE_CAT", {"sales", "sales"}), name("TABLE_SCHEM", {"PUB", "PUB"}),
                                 name("TABLE_NAME", {"T1", "V1"}),
                                 {{CORVANE_TYPE_CHAR, 1, "TABLE_TYPE"}, {{'B'}, {'R'}}},
                                 name("REMARKS", {"", "a view"})};
  std::vector<PeerColumn> described;
  for (const Served& c : columns) described.push_back(c.column);
  std::vector<FakeRule> rules = LoginLogout();
  rules.push_back({kDescribe, "", Columns(described)});
  rules.push_back({EngApiBlockfetchCmd, "", rowsReply(columns)});
  rules.push_back({kQend, "", Qend()});
  rules.push_back({EngApiRollbakCmd, "", SimpleReply(EngApiRollbakCmd, 0)});
  FakeScript script = Responding(rules);
  // The catalog SQL the client library writes: the tables query has rows,
  // the type information queries none.
  auto responder = std::make_shared<FakeResponder>(*script.responder);
  // No rule covers a command apart from the session's own, so the catalog queries arrive here. The
  // text tells them apart: the query over the server's tables gets two rows, the others none. Both
  // say five columns because one description answers for both.
  responder->unexpected = [](const FakePacket& p) {
    if (p.command != kCommand) return SimpleReply(p.command, -1, "unexpected request");
    bool tables = p.text.find(".tables T") != std::string::npos;
    return StatementReply(kCommand, 7, 0, 5, tables ? 2 : 0);
  };
  script.responder = responder;
  const char* program =
      "import pyodbc, sys\n"
      "c = pyodbc.connect(sys.argv[1])\n"
      "cur = c.cursor()\n"
      "rows = cur.tables().fetchall()\n"
      "print([d[0] for d in cur.description])\n"
      "print([tuple(r) for r in rows])\n"
      "c.close()\n";
  FakePeer peer({script});
  ChildRun result = python(program, {"DSN=Peer"}, &peer);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output,
            "['table_cat', 'table_schem', 'table_name', 'table_type', 'remarks']\n"
            "[('sales', 'PUB', 'T1', 'TABLE', ''), ('sales', 'PUB', 'V1', 'VIEW', 'a view')]\n");
  peer.finish();
  int catalogQueries = 0;
  for (const FakePacket& p : peer.packets) {
    // The catalog queries were answered by the handler and so are marked unexpected. They are
    // counted and passed over, and any other packet without a rule still fails the test. How many
    // type queries pyodbc makes is its own affair, so the count is only a minimum.
    if (p.command == kCommand && p.text.rfind("SELECT", 0) == 0) {
      ++catalogQueries;
      continue;
    }
    EXPECT_FALSE(p.unexpected) << p.command << " " << p.text;
  }
  EXPECT_GE(catalogQueries, 1);
}

// pyodbc's cursor.columns() and cursor.getTypeInfo() read the shaped
// results of SQLColumns (18 columns) and SQLGetTypeInfo.
TEST_F(DriverManagerTest, PyodbcReadsColumnsAndTypeInfo) {
  if (!hasPyodbc()) GTEST_SKIP() << "no pyodbc for /usr/bin/python3";
  auto name = [](const char* column, const std::vector<std::string>& values) { return texts(column, 16, values); };
  // What the catalog SQL over the server's tables returns, before the client
  // library shapes it.
  std::vector<Served> columns = {name("TABLE_CAT", {"sales", "sales"}),  name("TABLE_SCHEM", {"PUB", "PUB"}),
                                 name("TABLE_NAME", {"T1", "T1"}),       name("COLUMN_NAME", {"ID", "NAME"}),
                                 integers("DATA_TYPE", CORVANE_TYPE_INTEGER, 1),
                                 integers("COLUMN_SIZE", 4, 1),          integers("DECIMAL_DIGITS", 0, 1),
                                 integers("NULLABLE", 1, 1),             name("REMARKS", {"", ""}),
                                 integers("ORDINAL_POSITION", 1, 2),     name("TYPE_NAME", {"INTEGER", "VARCHAR"}),
                                 name("DOMAIN_NAME", {"", ""}),          name("DOMAIN_SCHEMA", {"", ""})};
  columns[4].values.push_back(integer(CORVANE_TYPE_VARCHAR));
  columns[5].values.push_back(integer(40));
  columns[6].values.push_back(integer(0));
  columns[7].values.push_back(integer(1));
  // Two types are served for whatever type is asked for. The script must show INTEGER as 4 and
  // BIGINT as -5, the ODBC codes and not the server's.
  std::vector<Served> types = {integers("DATATYPE", CORVANE_TYPE_INTEGER, 1), name("TYPE", {"INTEGER", "BIGINT"}),
                               integers("L", -1, 1), integers("S", -1, 1)};
  types[0].values.push_back(integer(CORVANE_TYPE_BIGINT));
  types[2].values.push_back(integer(-1));
  types[3].values.push_back(integer(-1));
  auto described = [](const std::vector<Served>& served) {
    std::vector<PeerColumn> d;
    for (const Served& c : served) d.push_back(c.column);
    return Columns(d);
  };
  std::vector<FakeRule> rules = LoginLogout();
  rules.push_back({kQend, "", Qend()});
  rules.push_back({EngApiRollbakCmd, "", SimpleReply(EngApiRollbakCmd, 0)});
  FakeScript script = Responding(rules);
  // Each catalog query by its text, then its description and rows by its query.
  auto responder = std::make_shared<FakeResponder>(*script.responder);
  // The handler holds copies of both tables. The reply to a command hands out query number 7 for
  // the columns query and 8 for any other, and the later requests carry that number back, which is
  // how description and rows are matched to their query.
  responder->unexpected = [=](const FakePacket& p) {
    bool isColumns = p.queryId == 7, isTypes = p.queryId == 8;
    switch (p.command) {
      case kCommand:
        if (p.text.find(".columns C") != std::string::npos) return StatementReply(kCommand, 7, 0, 13, 2);
        return StatementReply(kCommand, 8, 0, 4, 2);
      case kDescribe:
        return described(isColumns ? columns : types);
      case EngApiBlockfetchCmd:
        // A fetch for a query number that was not handed out falls through to the refusal below,
        // which would make the script fail.
        if (isColumns || isTypes) return rowsReply(isColumns ? columns : types);
        break;
      default: break;
    }
    return SimpleReply(p.command, -1, "unexpected request");
  };
  script.responder = responder;
  const char* program =
      "import pyodbc, sys\n"
      "c = pyodbc.connect(sys.argv[1])\n"
      "cur = c.cursor()\n"
      "rows = cur.columns(table='T1').fetchall()\n"
      "print(len(cur.description), cur.description[17][0])\n"
      "print([(r.table_name, r.column_name, r.data_type, r.type_name, r.column_size, r.ordinal_position)"
      " for r in rows])\n"
      "types = cur.getTypeInfo(pyodbc.SQL_INTEGER).fetchall()\n"
      "print([(t.type_name, t.data_type) for t in types])\n"
      "c.close()\n";
  FakePeer peer({script});
  ChildRun result = python(program, {"DSN=Peer"}, &peer);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output,
            "18 is_nullable\n"
            "[('T1', 'ID', 4, 'INTEGER', 10, 1), ('T1', 'NAME', 12, 'VARCHAR', 40, 2)]\n"
            "[('INTEGER', 4), ('BIGINT', -5)]\n");
  peer.finish();
}

// pyodbc's executemany with BULKINSERT on loads every row, in batches that
// do not divide the rows evenly; the last rows go at the commit.
TEST_F(DriverManagerTest, PyodbcBulkInsertLoadsEveryRow) {
  if (!hasPyodbc()) GTEST_SKIP() << "no pyodbc for /usr/bin/python3";
  const char* insert = "INSERT INTO t VALUES (?, ?)";
  std::vector<PeerColumn> table = {{CORVANE_TYPE_INTEGER, 4, "A"}, {CORVANE_TYPE_VARCHAR, 20, "B"}};
  std::vector<FakeRule> rules = LoginLogout();
  // The statement is prepared and its table described, but there is no rule that would execute it.
  // If the rows were sent one by one and not loaded, the run would fail.
  rules.push_back({EngApiPrepareCmd, "", StatementReply(EngApiPrepareCmd, 5, 0, 2, 0)});
  rules.push_back({EngApiDCDescribeCmd, "", DescriptionReply(EngApiDCDescribeCmd, table)});
  rules.push_back({kDescribe, "", Columns(table)});
  rules.push_back({kQend, "", Qend()});
  rules.push_back({EngApiLoadbeginCmd, "", DescriptionReply(EngApiLoadbeginCmd, table, 4)});
  rules.push_back({EngApiLoadindexCmd, "", SimpleReply(EngApiLoadindexCmd, 0)});
  rules.push_back({EngApiCommitCmd, "", SimpleReply(EngApiCommitCmd, 0)});
  rules.push_back({EngApiRollbakCmd, "", SimpleReply(EngApiRollbakCmd, 0)});
  AddNoTypeInfo(&rules);
  FakeScript script = Responding(rules);
  // Each batch's rows are counted by their texts "r00000" ...; all load.
  auto rows = std::make_shared<std::vector<std::string>>();
  auto batches = std::make_shared<int>(0);
  auto responder = std::make_shared<FakeResponder>(*script.responder);
  responder->unexpected = [rows, batches](const FakePacket& p) {
    if (p.command != EngApiLoaddataCmd) return SimpleReply(p.command, -1, "unexpected request");
    std::string raw(p.raw.begin(), p.raw.end());
    size_t before = rows->size();
    // The load data is not decoded. A row is recognized by an r followed by five digits, and the
    // search goes on at the next byte, so an r that is part of something else is passed over. The
    // bounds test comes first, so no byte past the end is read.
    for (size_t at = raw.find('r'); at != std::string::npos && at + 6 <= raw.size(); at = raw.find('r', at + 1))
      if (std::all_of(raw.begin() + long(at) + 1, raw.begin() + long(at) + 6,
                      [](char c) { return c >= '0' && c <= '9'; }))
        rows->push_back(raw.substr(at, 6));
    ++*batches;
    // One status per row found in this batch, each 0 for loaded. The driver gets as many answers
    // as it sent rows.
    return StatusReply(std::vector<int32_t>(rows->size() - before, 0));
  };
  script.responder = responder;
  const char* program =
      "import pyodbc, sys\n"
      "c = pyodbc.connect(sys.argv[1])\n"
      "cur = c.cursor()\n"
      "cur.executemany(sys.argv[2], [(i, 'r%05d' % i) for i in range(100000)])\n"
      "c.commit()\n"
      "c.close()\n";
  FakePeer peer({script});
  // With BULKINSERT on, the number in BULKINSERTDELAY is what fills a batch here: 3000 rows go in
  // one load request.
  ChildRun result = python(program, {"DSN=Peer;BULKINSERT=1;BULKINSERTDELAY=3000", insert}, &peer);
  EXPECT_EQ(result.status, 0) << result.output;
  peer.finish();
  ASSERT_EQ(rows->size(), 100000u);
  // Every 9973rd row is compared, from 0 to 99730. As the step does not divide the batch size, the
  // samples fall at different places in their batches, so rows in the wrong order would show.
  for (int32_t i = 0; i < 100000; i += 9973) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "r%05d", i);
    EXPECT_EQ((*rows)[size_t(i)], expected);
  }
  EXPECT_EQ(*batches, 34);  // 33 of 3,000, the last 1,000 at the commit
  for (const FakePacket& p : peer.packets) {
    // The insert must not reach the server as a plain command. The load packets are allowed to be
    // marked unexpected, since the handler and not a rule answers them.
    EXPECT_FALSE(p.command == kCommand && p.text.find("INSERT") != std::string::npos);
    EXPECT_FALSE(p.unexpected && p.command != EngApiLoaddataCmd) << p.command << " " << p.text;
  }
}

// pyodbc's executemany with fast_executemany reaches the driver as one
// execution of a row-wise bound parameter array and every row reaches the
// peer; a 300-character text sent with execute arrives whole.
TEST_F(DriverManagerTest, PyodbcSendsParameterArraysAndLongTexts) {
  if (!hasPyodbc()) GTEST_SKIP() << "no pyodbc for /usr/bin/python3";
  const char* insert = "INSERT INTO t VALUES (?, ?)";
  std::vector<FakeRule> rules = LoginLogout();
  // One rule for the insert with its two parameters serves both cursors, as they prepare the same
  // text.
  rules.push_back({EngApiPrepvarCmd, insert,
                   PrepareVarReply(6, 0, {{CORVANE_TYPE_INTEGER, 4, ""},
                                          {CORVANE_TYPE_VARCHAR, 400, ""}})});
  rules.push_back({kExec, "", Executed(6, 3)});
  rules.push_back({kQend, "", Qend()});
  rules.push_back({EngApiRollbakCmd, "", SimpleReply(EngApiRollbakCmd, 0)});
  rules.push_back({EngApiCommitCmd, "", SimpleReply(EngApiCommitCmd, 0)});
  const char* script =
      "import pyodbc, sys\n"
      "c = pyodbc.connect(sys.argv[1])\n"
      "cur = c.cursor()\n"
      "cur.fast_executemany = True\n"
      "cur.executemany(sys.argv[2], [(1, 'Mv-one'), (2, 'Mv-two'), (3, 'Mv-three')])\n"
      "cur = c.cursor()\n"
      "cur.execute(sys.argv[2], 4, 'L' * 299 + 'Z')\n"
      "c.commit()\n"
      "c.close()\n";
  AddNoTypeInfo(&rules);
  FakePeer peer({Responding(rules)});
  ChildRun result = python(script, {"DSN=Peer", insert}, &peer);
  EXPECT_EQ(result.status, 0) << result.output;
  peer.finish();
  // The client library sends each set of the array as its own request.
  std::vector<std::string> sent;
  // The packets are searched for the texts they carry, so `sent` records which values arrived and
  // in what order. The comparison below also fails on a row that was sent twice.
  for (const FakePacket& p : peer.packets) {
    EXPECT_FALSE(p.unexpected) << p.command << " " << p.text;
    if (p.command != kExec) continue;
    for (std::string v : {"Mv-one", "Mv-two", "Mv-three"})
      if (holds(p.raw, v)) sent.push_back(v);
    // The text ends in a different letter, Z after 299 times L. Finding both together shows that
    // the end of the 300 characters was not cut.
    if (holds(p.raw, std::string(299, 'L') + "Z")) sent.push_back("long");
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"Mv-one", "Mv-two", "Mv-three", "long"}));
}

TEST_F(DriverManagerTest, IsqlAndIusqlConnectToThePeer) {
  for (const char* program : {"isql", "iusql"}) {
    SCOPED_TRACE(program);
    FakePeer peer({Responding(LoginLogout())});
    // The programs get an empty standard input, so they connect, find nothing to run, and
    // disconnect. -v makes them print the diagnostics, which the messages below rely on. iusql is
    // the Unicode one of the two.
    ChildRun result = run({program, "-v", "Peer"}, &peer);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Connected!"), std::string::npos) << result.output;
    peer.finish();
    std::vector<int> commands = Commands(peer.packets);
    ASSERT_FALSE(commands.empty()) << result.output;
    // What lies between the login and the logout is left open, since the console may make calls of
    // its own. The loop below still requires that the peer had a rule for each request.
    EXPECT_EQ(commands.front(), EngApiLoginCmd);
    EXPECT_EQ(commands.back(), EngApiLogoutCmd);
    EXPECT_TRUE(holds(peer.packets[0].raw, "bob"));
    EXPECT_TRUE(holds(peer.packets[0].raw, "sales"));
    for (const FakePacket& p : peer.packets) EXPECT_FALSE(p.unexpected) << p.command;
  }
  // Here no peer is needed: the missing CONNECTION is found while the settings are read. The
  // driver's record must come through the manager to the console's output.
  ChildRun missing = run({"isql", "-v", "NoConnection"}, nullptr);
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.output.find("IM007"), std::string::npos) << missing.output;
  EXPECT_NE(missing.output.find("CONNECTION not found or empty in DSN 'NoConnection'"),
            std::string::npos)
      << missing.output;
}

// The driver enters itself in odbcinst.ini; a data source that names only
// the driver's name then serves the driver manager's console.
TEST_F(DriverManagerTest, RegisteredDriverServesIsql) {
  // The list that SetUp wrote is emptied, so an entry found later can only come from the driver's
  // own registration.
  std::ofstream(folder / "sys" / "odbcinst.ini") << "";
  setenv("ODBCINSTINI", "odbcinst.ini", 1);
  // The driver is loaded into the test process just to call its registration function, with its
  // symbols kept local so that they do not mix with those linked into the test.
  void* library = dlopen(VORNODBC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto reg = reinterpret_cast<int32_t (*)()>(dlsym(library, "DllRegisterServer"));
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg(), 0);
  dlclose(library);
  // Taken out again because the child programs inherit this environment, and they should find the
  // driver list the way an ordinary program does.
  unsetenv("ODBCINSTINI");
  std::ifstream in(folder / "sys" / "odbcinst.ini");
  std::string ini((std::istreambuf_iterator<char>(in)), {});
  // The entry must stand under the driver's full name, since the data source written next refers
  // to the driver by that name and by nothing else.
  ASSERT_NE(ini.find("[Corvane ODBC Driver]"), std::string::npos) << ini;
  std::ofstream(folder / "odbc.ini", std::ios::app) << "[Named]\n"
                                                       "Driver=Corvane ODBC Driver\n"
                                                       "CONNECTION=main\n"
                                                       "DATABASE=sales\n"
                                                       "UID=bob\n"
                                                       "PWD=pw-Distinct9\n";
  // The data source was added to the file before point() runs inside run(), which is what directs
  // the connection named main to this peer.
  FakePeer peer({Responding(LoginLogout())});
  ChildRun result = run({"isql", "-v", "Named"}, &peer);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("Connected!"), std::string::npos) << result.output;
  peer.finish();
  for (const FakePacket& p : peer.packets) EXPECT_FALSE(p.unexpected) << p.command;
}

}  // namespace

namespace {

// print_dbc_information: each attempt prints the settings and the login
// record with its label, never a password, second password or key code.
TEST_F(PeerConnectTest, PrintDbcInformationDumpsEachAttemptWithoutSecrets) {
  // One script is enough for two attempts, because the first one fails on its missing CONNECTION
  // before it reaches the peer.
  FakePeer peer({server(1, 4)});
  point(peer);
  // Setting the variable is enough; its value is empty. It is taken back right after the captured
  // calls, so later tests print nothing.
  setenv("print_dbc_information", "", 1);
  testing::internal::CaptureStderr();
  SQLCHAR out[300];
  // The failed attempt has a password of its own. The dump can then be searched for that one and
  // for the data source's one separately.
  EXPECT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"DSN=Bare;PWD=pw-Hidden7", SQL_NTS, out,
                             sizeof out, nullptr, SQL_DRIVER_NOPROMPT),
            SQL_ERROR);
  EXPECT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  std::string dump = testing::internal::GetCapturedStderr();
  unsetenv("print_dbc_information");
  // The failed attempt is labelled "missing information" and the good one has the bare label, so
  // the two dumps can be told apart in one capture.
  EXPECT_NE(dump.find("CONNECT INFO: missing information\n\tszODBCFile:         ODBC.INI.\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("NETINFO: missing information\n"), std::string::npos);
  EXPECT_NE(dump.find("CONNECT INFO\n"), std::string::npos);
  EXPECT_NE(dump.find("NETINFO\n\tszServer:"), std::string::npos);
  EXPECT_NE(dump.find("\tszDSN:                    Peer.\n"), std::string::npos);
  EXPECT_NE(dump.find("\tTransaction.MaxRowsAlert: 0.\n"), std::string::npos);
  // The two searches cover both attempts: the refused one, whose password came from the string,
  // and the accepted one, whose password came from the data source.
  EXPECT_EQ(dump.find("pw-Hidden7"), std::string::npos);
  EXPECT_EQ(dump.find("pw-Distinct9"), std::string::npos);
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer.finish();
}

}  // namespace

namespace {

TEST_F(PeerConnectTest, LastConnectionTypeLandsInTheScopeHoldingTheDataSource) {
  // This data source exists in the system file only. The driver has to find out which file holds
  // the section before it writes, or it would create a second one in the user's file.
  std::ofstream(folder / "sys" / "odbc.ini") << "[SysOnly]\nDriver=Corvane\nCONNECTION=main\n"
                                                "DATABASE=sales\nUID=bob\n";
  FakePeer peer({server(1, 4), server(1, 4)});
  point(peer);
  // Taken after point(), just before the first connect, so a later difference can only come from
  // the connects themselves.
  std::string before = userIni();
  ASSERT_EQ(connect("SysOnly"), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  std::ifstream in(folder / "sys" / "odbc.ini");
  std::string system((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(system.find("LastConnectionType=Corvane"), std::string::npos) << system;
  EXPECT_EQ(userIni(), before);
  // Without a data source nothing is written anywhere.
  SQLCHAR out[300];
  ASSERT_EQ(SQLDriverConnect(dbc, nullptr,
                             (SQLCHAR*)"CONNECTION=main;DATABASE=sales;UID=bob;PWD=x", SQL_NTS,
                             out, sizeof out, nullptr, SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS)
      << DiagMessage(SQL_HANDLE_DBC, dbc);
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  EXPECT_EQ(userIni(), before);
  peer.finish();
}

}  // namespace

// ---------------------------------------------------------------- the peer as a responder

namespace {

TEST_F(PeerConnectTest, ResponderAnswersByCommandAndStatementText) {
  std::vector<FakeRule> rules = LoginLogout();
  // A rule matches by command and by statement text, so two statements with the same command can
  // have different answers. Text that matches no rule is refused with "unexpected request".
  rules.push_back({EngApiCommandCmd, "set a", SimpleReply(EngApiCommandCmd, 0)});
  rules.push_back({EngApiCommandCmd, "set b", SimpleReply(EngApiCommandCmd, -1, "b refused")});
  FakePeer peer({Responding(rules)});
  point(peer);
  ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  OdbcConnection* c = AsConnection(dbc);
  struct Case {
    const char* text;
    int32_t result;
    const char* message;
  } cases[] = {{"set b", -1, "b refused"},
               {"set a", 0, ""},
               {"drop everything", -1, "unexpected request"},
               {"set a", 0, ""}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    DiagReset(area());
    EXPECT_EQ(BridgeConnCommand(area(), c, k.text), k.result);
    EXPECT_EQ(message(), k.message);
  }
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer.finish();
  // Seven packets: the login, the session's own statement, the four cases and the logout. This is
  // why the cases start at packet 2.
  ASSERT_EQ(peer.packets.size(), 7u);
  EXPECT_EQ(Commands(peer.packets),
            (std::vector<int>{EngApiLoginCmd, EngApiCommandCmd, EngApiCommandCmd,
                              EngApiCommandCmd, EngApiCommandCmd, EngApiCommandCmd,
                              EngApiLogoutCmd}));
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(peer.packets[i + 2].text, cases[i].text);
    // Just "drop everything", the third case, had no rule. The refused "set b" is not unexpected,
    // since its refusal was a rule's answer.
    EXPECT_EQ(peer.packets[i + 2].unexpected, i == 2);
  }
  EXPECT_TRUE(holds(peer.packets[0].raw, "bob"));
}

// Each session-lost code on its own: the call that meets it marks the
// session dead, and the next statement call is refused without a packet.
TEST_F(PeerConnectTest, EachSessionLostCodeClosesTheConnection) {
  for (int32_t code : {-10514, -10513, -10511, -10107, -10103}) {
    SCOPED_TRACE(code);
    std::vector<FakeRule> rules = LoginLogout();
    // This rule has an empty text and would match any command, but the session's statement at
    // login is still answered by LoginLogout's rule, so the connect succeeds and the first test
    // statement meets the code.
    rules.push_back({EngApiCommandCmd, "", SimpleReply(EngApiCommandCmd, code)});
    FakePeer peer({Responding(rules)});
    point(peer);
    ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
    OdbcConnection* c = AsConnection(dbc);
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    // Statement calls post into the statement's own diagnostics, not the connection's, so this is
    // the area to read and to reset between the two calls.
    DiagArea* statementArea = &AsStatement(stmt)->Header.Diag;
    EXPECT_EQ(BridgeCommand(statementArea, AsStatement(stmt), "select 1"), -1);
    EXPECT_EQ(c->ConnectionDead, 1);
    // Without the reset, the record of the first failure could be taken for that of the refusal.
    DiagReset(statementArea);
    EXPECT_EQ(BridgeCommand(statementArea, AsStatement(stmt), "select 2"), -1);
    EXPECT_STREQ(statementArea->SqlState, "08003");
    EXPECT_STREQ(statementArea->Message, "Connection is closed");
    // Disconnect frees the statement and still ends the session.
    SQLDisconnect(dbc);
    EXPECT_EQ(c->Receipt, 0);
    EXPECT_EQ(c->FirstStatement, nullptr);
    // The disconnect has freed the statement, so its handle is no longer a known one and freeing
    // it again is answered with SQL_INVALID_HANDLE.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_INVALID_HANDLE);
    peer.finish();
    std::vector<int> commands = Commands(peer.packets);
    // The session's isolation statement and "select 1".
    EXPECT_EQ(std::count(commands.begin(), commands.end(), EngApiCommandCmd), 2);
    for (const FakePacket& p : peer.packets) EXPECT_NE(p.text, "select 2");
  }
}

// A failure of class 08 that does not lose the session keeps the dead flag;
// the next call goes to the server.
TEST_F(PeerConnectTest, OtherConnectionFailureKeepsTheSession) {
  std::vector<FakeRule> rules = LoginLogout();
  // -10512 lies between the codes of the test above that end a session, so the driver has to go by
  // a list of codes and can't treat the range or the state class as a whole.
  rules.push_back({EngApiCommandCmd, "big", SimpleReply(EngApiCommandCmd, -10512)});
  rules.push_back({EngApiCommandCmd, "small", SimpleReply(EngApiCommandCmd, 0)});
  FakePeer peer({Responding(rules)});
  point(peer);
  ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  OdbcConnection* c = AsConnection(dbc);
  DiagReset(area());
  EXPECT_EQ(BridgeConnCommand(area(), c, "big"), -1);
  EXPECT_EQ(state().substr(0, 2), "08") << message();
  // The state is of class 08, as for a lost session, yet the flag stays 0. The later call proves
  // it by reaching the server and succeeding.
  EXPECT_EQ(c->ConnectionDead, 0);
  DiagReset(area());
  EXPECT_EQ(BridgeConnCommand(area(), c, "small"), 0) << state() << " " << message();
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer.finish();
  EXPECT_EQ(Commands(peer.packets),
            (std::vector<int>{EngApiLoginCmd, EngApiCommandCmd, EngApiCommandCmd,
                              EngApiCommandCmd, EngApiLogoutCmd}));
}

// A password and a database name holding ';' and quotes come back quoted in
// the out string, which connects again to the same database.
TEST_F(PeerConnectTest, QuotedOutStringReconnects) {
  FakePeer peer({Responding(LoginLogout()), Responding(LoginLogout())});
  point(peer);
  // Inside quotes a doubled quote stands for one, so the database is sa;l'es and the password is
  // p;w'd with a blank at its end. The blank would be at risk if the value were written without
  // quotes.
  const char* in = "CONNECTION=main;DATABASE='sa;l''es';UID=bob;PWD='p;w''d '";
  SQLCHAR out[600] = "";
  ASSERT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in, SQL_NTS, out, sizeof out, nullptr,
                             SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS)
      << DiagMessage(SQL_HANDLE_DBC, dbc);
  std::string first(reinterpret_cast<char*>(out));
  EXPECT_NE(first.find("DATABASE='sa;l''es'"), std::string::npos) << first;
  EXPECT_NE(first.find("PWD='p;w''d '"), std::string::npos) << first;
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  SQLCHAR again[600] = "";
  // The out string of the first connect is the input of the second. Both must give the same
  // string, so writing and reading the quoted values are exact inverses here.
  ASSERT_EQ(SQLDriverConnect(dbc, nullptr, out, SQL_NTS, again, sizeof again, nullptr,
                             SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS)
      << DiagMessage(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(again)), first);
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer.finish();
  EXPECT_EQ(Commands(peer.packets), (std::vector<int>{EngApiLoginCmd, EngApiCommandCmd, EngApiLogoutCmd,
                                                      EngApiLoginCmd, EngApiCommandCmd,
                                                      EngApiLogoutCmd}));
  // A session is three packets, so 0 and 3 are the two logins. The name in them is the bare one,
  // with the quoting undone.
  EXPECT_TRUE(holds(peer.packets[0].raw, "sa;l'es"));
  EXPECT_TRUE(holds(peer.packets[3].raw, "sa;l'es"));
}

// An out connection string cut to the caller's buffer connects with
// SQL_SUCCESS_WITH_INFO and 01004, its full length reported.
TEST_F(PeerConnectTest, ACutOutStringIsATruncationWarning) {
  FakePeer peer({Responding(LoginLogout())});
  point(peer);
  // 16 bytes hold 15 characters and the NUL. The reported length counts the uncut string, so it is
  // larger than 15.
  SQLCHAR out[16] = "";
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"CONNECTION=main;DATABASE=sales;UID=bob",
                             SQL_NTS, out, sizeof out, &length, SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS_WITH_INFO)
      << DiagMessage(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "01004");
  EXPECT_GT(length, 15);
  EXPECT_EQ(std::strlen(reinterpret_cast<char*>(out)), 15u);
  // The cut string is a warning and not a failure: the session is open and must still be
  // disconnected.
  EXPECT_NE(AsConnection(dbc)->Receipt, 0);
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer.finish();
}

// A refused user or password is 28000, any other refusal 08004.
TEST_F(PeerConnectTest, ARefusedLoginIsAnInvalidAuthorization) {
  // The code decides the state. The text sent by the server is used where there is one, otherwise
  // the text known for the code. The message is searched for, not compared whole, because a prefix
  // may precede it and the server's text may be changed at its end.
  struct Case {
    int32_t code;
    const char* text;
    const char* state;
    const char* message;
  } cases[] = {
      {-96, "", "28000", "Verify user name and password"},
      {-93, "Invalid user name or password.", "28000", "Invalid user name or password"},
      {-93, "user domain is required", "28000", "user domain is required"},
      {-90, "", "08004", "Maximum number of sessions reached"},
      {-292, "Database is locked by bob: since noon", "08004", "Database is locked by bob"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    // Each case has its own peer with one answer. The handle is used again for the next case, so a
    // refused login must leave it ready to connect.
    FakePeer peer({Serving({SimpleReply(EngApiLoginCmd, k.code, k.text)})});
    point(peer);
    EXPECT_EQ(connect(), SQL_ERROR);
    EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), k.state);
    EXPECT_NE(DiagMessage(SQL_HANDLE_DBC, dbc).find(k.message), std::string::npos)
        << DiagMessage(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(AsConnection(dbc)->Receipt, 0);
    peer.finish();
  }
}

// ---------------------------------------------------------------- large values and description

// A statement holding one fetched row whose column 1 is a large value of
// the given server type, read piece by piece from a peer that answers the
// GETDATA requests with `pieces` and then with no more data.
class LargeValueTest : public PeerConnectTest {
 protected:
  void open(int32_t serverType, const std::vector<std::string>& pieces, bool utf8 = false) {
    // A prepared query that the client library knows, then the value's pieces.
    std::vector<std::vector<uint8_t>> answers = {
        SimpleReply(EngApiLoginCmd, 0, "", 4242),
        SimpleReply(EngApiCommandCmd, 0),
        StatementReply(EngApiPrepareCmd, 9, 0, 1, 0),
        DescriptionReply(EngApiDescribCmd, {{serverType, 8, "L"}})};
    // The answers are served in this order, so they have to match the requests exactly: the login,
    // the session's statement, prepare, describe, then one GETDATA answer per piece and an empty
    // one that ends the value. One GETDATA too many would be given the answer meant for the end of
    // the query.
    for (const std::string& p : pieces) answers.push_back(GetDataReply(p));
    answers.push_back(GetDataReply(""));
    answers.push_back(SimpleReply(EngApiQendCmd, 0));
    answers.push_back(SimpleReply(EngApiLogoutCmd, 0));
    // Large values are read from the archive server (type 4) from version 3.1 on.
    FakeScript script = Serving(answers);
    script.greeting.type = 4;
    script.greeting.numbers[0] = 3;
    script.greeting.numbers[1] = 1;
    peer = std::make_unique<FakePeer>(std::vector<FakeScript>{script});
    point(*peer);
    ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
    // Set after the connect, so that the login's own values do not overwrite it.
    AsConnection(dbc)->Netinfo.bUTF8 = utf8;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    OdbcStatement* s = AsStatement(stmt);
    ASSERT_EQ(BridgePrepare(&s->Header.Diag, s, "select l from t"), 0) << s->Header.Diag.Message;
    // The row is built by hand instead of being fetched. Entry 0 is the bookmark column and entry
    // 1 is the large value, which is why two entries stand for a query with one column.
    sqlda* a = SqldaNew(2);
    a->sqld = 2;
    a->sqlvar[0].sqltype = CORVANE_TYPE_INTEGER;
    a->sqlvar[0].sqllen = 4;
    a->sqlvar[1].sqltype = serverType;
    a->sqlvar[1].sqllen = 8;
    ASSERT_EQ(IrdFromSqlda(&s->Header.Diag, s, s->Ird, a), 0);
    ASSERT_EQ(SqldaSetRowCapacity(&s->Header.Diag, a, 1), 0);
    // The row holds the locator and not the value itself. The locator is written once the area has
    // room for a row, and it must turn up again in each GETDATA request.
    std::memcpy(a->sqlvar[1].sqldata, "LOB00042", 8);
    // The area is handed to the statement, and the counters put the cursor on its first and only
    // row, as a fetch would have done.
    s->ResultSqlda = a;
    s->RowsHeld = s->RowsFetched = 1;
    s->CurrentRow = 0;
  }
  void close() {
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    peer->finish();
  }
  struct Piece {
    SQLRETURN rc;
    std::string bytes;
    SQLLEN length;
    std::string state;
  };
  // One SQLGetData-like read into a buffer of B bytes.
  Piece read(int32_t cType, SQLLEN bufferLength) {
    // The buffer is filled with 0x5a, and what remains of the filling at its end is stripped
    // afterwards, so `bytes` shows exactly what was written, a terminator included. A value ending
    // in that byte, the letter Z, would be cut short, and bufferLength must not exceed 64.
    std::vector<char> buffer(64, '\x5a');
    // A length that no test expects, so that a call which leaves the indicator unset is noticed.
    SQLLEN length = 12345;
    EXPECT_EQ(SQLBindCol(stmt, 1, SQLSMALLINT(cType), buffer.data(), bufferLength, &length),
              SQL_SUCCESS);
    DiagArea* area = &AsStatement(stmt)->Header.Diag;
    DiagReset(area);
    Piece p;
    // The conversion is called directly, below SQLGetData. At this level a piece that was cut
    // returns SQL_SUCCESS, and the posted 01004 is what tells that more is to come.
    p.rc = ConvertColumnToC(area, AsStatement(stmt), 1, 0, 1);
    size_t end = buffer.size();
    while (end > 0 && buffer[end - 1] == '\x5a') --end;
    p.bytes.assign(buffer.data(), end);
    p.length = length;
    p.state = area->SqlState;
    return p;
  }
  void expectPieces(int32_t cType, SQLLEN bufferLength, const std::vector<Piece>& expected) {
    // The reads go on where the one before stopped, so the expected pieces are in order and none
    // can be left out. Reading once past the end is part of most lists.
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE("piece " + std::to_string(i));
      Piece p = read(cType, bufferLength);
      EXPECT_EQ(p.rc, expected[i].rc);
      EXPECT_EQ(p.bytes, expected[i].bytes);
      EXPECT_EQ(p.length, expected[i].length);
      EXPECT_EQ(p.state, expected[i].state) << AsStatement(stmt)->Header.Diag.Message;
    }
  }
  std::unique_ptr<FakePeer> peer;
  SQLHSTMT stmt = nullptr;
};

// The terminator has to be added explicitly, because a string built from a literal would end
// before it. utf16() does the same with two zero bytes, in the byte order of the machine.
std::string nul(const std::string& s) { return s + std::string(1, '\0'); }
std::string utf16(const std::u16string& s) {
  return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2) + std::string(2, '\0');
}

// 9 characters a piece with 01004 and no total, the last with its own
// length, then no data; every piece asked for at the right offset.
TEST_F(LargeValueTest, ClobInTenBytePieces) {
  open(CORVANE_TYPE_CLOB, {"abcdefghijkl", "mnopqrstuvwxy"});
  // 25 characters arrive in answers of 12 and 13, and a buffer of 10 takes 9 at a time: 9, 9 and
  // 7. The second read needs the last three characters of the first answer and six of the second.
  // The total is unknown until the end, so only the last piece has a length.
  expectPieces(SQL_C_CHAR, 10,
               {{SQL_SUCCESS, nul("abcdefghi"), SQL_NO_TOTAL, "01004"},
                {SQL_SUCCESS, nul("jklmnopqr"), SQL_NO_TOTAL, "01004"},
                {SQL_SUCCESS, nul("stuvwxy"), 7, ""},
                {SQL_NO_DATA, "", 0, ""},
                {SQL_NO_DATA, "", 0, ""}});
  close();
  std::vector<int> commands = Commands(peer->packets);
  // Two answers with data and the empty one. The reads after the end ask nothing more of the
  // server.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), EngApiGetDataCmd), 3);
  // Packet 4 is the first GETDATA, after the login, the session's statement, the prepare and the
  // describe.
  EXPECT_TRUE(holds(peer->packets[4].raw, "LOB00042"));
}

// A UTF-8 character split between two GETDATA answers arrives whole in UTF-16.
TEST_F(LargeValueTest, ClobIntoWideAcrossASplitCharacter) {
  open(CORVANE_TYPE_UDCLOB, {"a\xc3", "\xa9xyz"}, true);
  // Six bytes hold two UTF-16 units and the terminator. The first answer ends in the middle of the
  // second character, so the driver has to keep the byte c3 until a9 arrives. The last length is 2
  // because it counts bytes, not characters.
  expectPieces(SQL_C_WCHAR, 6,
               {{SQL_SUCCESS, utf16(u"a\u00e9"), SQL_NO_TOTAL, "01004"},
                {SQL_SUCCESS, utf16(u"xy"), SQL_NO_TOTAL, "01004"},
                {SQL_SUCCESS, utf16(u"z"), 2, ""},
                {SQL_NO_DATA, "", 0, ""}});
  close();
}

TEST_F(LargeValueTest, BlobAsBinaryAndAsHexText) {
  open(CORVANE_TYPE_BLOB, {"\x01\x02\x03", "\x04\x05"});
  // Binary data has no terminator, so a buffer of two takes two whole bytes. The second piece
  // joins the last byte of the first answer to the first byte of the second.
  expectPieces(SQL_C_BINARY, 2,
               {{SQL_SUCCESS, "\x01\x02", SQL_NO_TOTAL, "01004"},
                {SQL_SUCCESS, "\x03\x04", SQL_NO_TOTAL, "01004"},
                {SQL_SUCCESS, "\x05", 1, ""},
                {SQL_NO_DATA, "", 0, ""}});
  close();
  // The fixture can be opened again after close(): the connection is free, and open() sets up a
  // new peer and a new statement.
  open(CORVANE_TYPE_BLOB, {"\x01\x02\x03", "\x04\xff"});
  // Each byte takes two hexadecimal digits, so a buffer of 5 holds two bytes as text and the NUL.
  // The last piece reports 2, the number of digits, for one byte.
  expectPieces(SQL_C_CHAR, 5,
               {{SQL_SUCCESS, nul("0102"), SQL_NO_TOTAL, "01004"},
                {SQL_SUCCESS, nul("0304"), SQL_NO_TOTAL, "01004"},
                {SQL_SUCCESS, nul("ff"), 2, ""},
                {SQL_NO_DATA, "", 0, ""}});
  close();
}

// An empty value is a value: length 0 and success, then no data. A large
// value has no integer form.
TEST_F(LargeValueTest, EmptyClobAndUnsupportedTypes) {
  open(CORVANE_TYPE_CLOB, {});
  // The first answer is already the empty one. The value must still be delivered once, with its
  // terminator and length 0, before no data is reported, or it would look as if the column had no
  // value.
  expectPieces(SQL_C_CHAR, 10, {{SQL_SUCCESS, nul(""), 0, ""}, {SQL_NO_DATA, "", 0, ""}});
  // The type is refused with 22500 even though the value has been read to its end, so the answer
  // is an error and not another "no data".
  Piece p = read(SQL_C_SLONG, 0);
  EXPECT_EQ(p.rc, SQL_ERROR);
  EXPECT_EQ(p.state, "22500");
  close();
}

// The description through the server: PREPARE, then DESCRIBECOLUMNS into
// the result area and the IRD. (The client library itself refuses a server
// type it does not know, so HY004 is the driver's own test's.)
TEST_F(PeerConnectTest, DescribeStatementThroughTheServer) {
  // The client library adds the bookmark entry 0 to what the server describes.
  std::vector<PeerColumn> columns = {{CORVANE_TYPE_INTEGER, 4, "A"},
                                     {CORVANE_TYPE_VARCHAR, 20, "B"}};
  // The answers stand in the order of the requests. The describe is asked for once, after the
  // prepare, and there is none for the calls that read the description afterwards.
  FakePeer peer({Serving({SimpleReply(EngApiLoginCmd, 0, "", 4242), SimpleReply(EngApiCommandCmd, 0),
                          StatementReply(EngApiPrepareCmd, 5, 0, 2, 0),
                          DescriptionReply(EngApiDescribCmd, columns),
                          SimpleReply(EngApiQendCmd, 0), SimpleReply(EngApiLogoutCmd, 0)})});
  point(peer);
  ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
  SQLHSTMT stmt = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  OdbcStatement* s = AsStatement(stmt);
  ASSERT_EQ(BridgePrepare(&s->Header.Diag, s, "select a, b from t"), 0);
  // Fills both the result area and the IRD. The column count and the attributes below are then
  // taken from the IRD without another request.
  ASSERT_EQ(DescribeStatement(&s->Header.Diag, s), 0) << s->Header.Diag.Message;
  SQLSMALLINT count = 0;
  EXPECT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 2);
  char name[20] = "";
  SQLSMALLINT type = 0;
  SQLULEN size = 0;
  EXPECT_EQ(SQLDescribeCol(stmt, 2, (SQLCHAR*)name, sizeof name, nullptr, &type, &size, nullptr,
                           nullptr),
            SQL_SUCCESS);
  EXPECT_STREQ(name, "B");
  EXPECT_EQ(type, SQL_VARCHAR);
  EXPECT_EQ(size, 20u);
  ASSERT_NE(s->ResultSqlda, nullptr);
  // Two columns and the bookmark entry, so column B has index 2 in this area, the same number that
  // the application uses for it.
  EXPECT_EQ(s->ResultSqlda->sqld, 3);
  // The kept server type rebuilds the area for every column.
  sqlda* rebuilt = SqldaFromIrd(&s->Header.Diag, s->Ird, 0);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->sqlvar[2].sqltype, CORVANE_TYPE_VARCHAR);
  EXPECT_EQ(rebuilt->sqlvar[2].sqllen, 20);
  SqldaFree(rebuilt, true);
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer.finish();
  // A single describe request between prepare and the end of the query confirms that the later
  // calls were answered from the driver's memory.
  EXPECT_EQ(Commands(peer.packets),
            (std::vector<int>{EngApiLoginCmd, EngApiCommandCmd, EngApiPrepareCmd,
                              EngApiDescribCmd, EngApiQendCmd, EngApiLogoutCmd}));
}

}  // namespace
