// Driver information (SQLGetInfo, SQLNativeSql) and the installer entries.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "client/odbc/tests/odbc_helpers.h"
#include "client/tests/api_peer_helpers.h"

namespace {

// A settings folder for the client library (section "ODBC") whose
// corvane.ini the test writes.
class InfoTest : public OdbcTest {
 protected:
  void settings(const std::string& text) { folder.settings(text); }
  std::string text(SQLUSMALLINT type, SQLSMALLINT* length = nullptr) {
    char buffer[4096] = "";
    SQLSMALLINT n = -1;
    EXPECT_EQ(SQLGetInfo(dbc, type, buffer, sizeof buffer, &n), SQL_SUCCESS) << type;
    if (length) *length = n;
    return buffer;
  }
  OdbcSettingsFolder folder{"odbc_info_test", ""};
};

TEST_F(InfoTest, AnswersByTypeAndWidth) {
  OdbcConnection* c = AsConnection(dbc);
  NETINFO& n = c->Netinfo;
  std::strcpy(c->DataSourceName, "Sales");
  std::strcpy(n.szConnection, "main");
  std::strcpy(n.szCatalog, "salesdb");
  std::strcpy(n.szUID, "bob");
  std::strcpy(n.szServer, "Corvane");
  n.ServerType = 1;
  n.ServerVersion[0] = 8;
  n.ServerVersion[1] = 1;
  n.ServerVersion[2] = 3498;
  std::strcpy(n.szDecimalPicture, "us");
  c->MaximumStatements = 12;
  c->AnsiIsUtf8 = 0;
  struct Text {
    SQLUSMALLINT type;
    const char* answer;
  } texts[] = {
      {SQL_DATA_SOURCE_NAME, "Sales"},  {SQL_SERVER_NAME, "main"},
      {SQL_DATABASE_NAME, "salesdb"},   {SQL_USER_NAME, "bob"},
      {SQL_DBMS_NAME, "Corvane"},       {SQL_DBMS_VER, "08.01.3498.00"},
      {SQL_DRIVER_NAME, "libvornodbc.so"}, {SQL_DRIVER_VER, "08.01.3498.00"},
      {SQL_DATA_SOURCE_READ_ONLY, "N"}, {SQL_IDENTIFIER_QUOTE_CHAR, "\""},
      {SQL_COLLATION_SEQ, "ISO 8859-1"}, {SQL_SEARCH_PATTERN_ESCAPE, "\""},
      {SQL_SCHEMA_TERM, "SCHEMA"},      {SQL_PROCEDURE_TERM, ""},
      {SQL_DRIVER_ODBC_VER, "03.52"},   {SQL_SPECIAL_CHARACTERS, "#$%&_"},
      {SQL_XOPEN_CLI_YEAR, "1992"},     {SQL_CATALOG_NAME, "N"},
      {VORN_DECIMAL_PICTURE, "us"},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(t.type);
    SQLSMALLINT length = -1;
    EXPECT_EQ(text(t.type, &length), t.answer);
    EXPECT_EQ(length, SQLSMALLINT(std::strlen(t.answer)));
  }
  struct Number {
    SQLUSMALLINT type;
    uint32_t value;
    SQLSMALLINT width;
  } numbers[] = {
      {SQL_MAX_CONCURRENT_ACTIVITIES, 12, 2}, {SQL_MAX_DRIVER_CONNECTIONS, 0, 2},
      {SQL_TXN_CAPABLE, 2, 2},                {SQL_IDENTIFIER_CASE, 1, 2},
      {SQL_MAX_COLUMNS_IN_SELECT, 8192, 2},   {SQL_MAX_IDENTIFIER_LEN, 128, 2},
      {SQL_SCROLL_OPTIONS, 0x11, 4},          {SQL_FETCH_DIRECTION, 0x3F, 4},
      {SQL_DEFAULT_TXN_ISOLATION, 8, 4},      {SQL_MAX_STATEMENT_LEN, 0x4000000, 4},
      {SQL_STRING_FUNCTIONS, 0x805E5D, 4},    {SQL_CONVERT_INTEGER, 0, 4},
      {SQL_ALTER_TABLE, 0xF7FE8, 4},          {SQL_ASYNC_MODE, 2, 4},
      {SQL_CURSOR_SENSITIVITY, 1, 4},         {SQL_INSERT_STATEMENT, 7, 4},
      {170, 0, 4},
      // Prepared statements outlive a transaction's end; its cursors do not.
      {SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CB_CLOSE, 2}, {SQL_CURSOR_ROLLBACK_BEHAVIOR, SQL_CB_CLOSE, 2},
  };
  for (const Number& k : numbers) {
    SCOPED_TRACE(k.type);
    uint32_t value = 0xAAAAAAAA;
    SQLSMALLINT width = 0;
    ASSERT_EQ(SQLGetInfo(dbc, k.type, &value, sizeof value, &width), SQL_SUCCESS);
    EXPECT_EQ(width, k.width);
    EXPECT_EQ(k.width == 2 ? value & 0xFFFF : value, k.value);
    if (k.width == 2) {
      EXPECT_EQ(value >> 16, 0xAAAAu);
    }
  }
  // The answers that follow the session.
  n.ServerVersion[0] = 3;
  EXPECT_EQ(text(SQL_IDENTIFIER_QUOTE_CHAR), " ");
  c->AccessMode = 1;
  EXPECT_EQ(text(SQL_DATA_SOURCE_READ_ONLY), "Y");
  n.bUTF8 = 1;
  EXPECT_EQ(text(SQL_COLLATION_SEQ), "UTF-8");
  // Refused ranges: HY096.
  for (int type : {SQL_DRIVER_HDBC, SQL_ODBC_VER, SQL_DM_VER, SQL_CONVERT_WCHAR, 173, 9999, 10006,
                   10023, 20000, 20006}) {
    SCOPED_TRACE(type);
    uint32_t value = 0;
    EXPECT_EQ(SQLGetInfo(dbc, SQLUSMALLINT(type), &value, sizeof value, nullptr), SQL_ERROR);
    EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY096");
  }
  // The keywords fit 1832 bytes; one less cuts them with 01004.
  char keywords[1832];
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetInfo(dbc, SQL_KEYWORDS, keywords, sizeof keywords, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 1831);
  EXPECT_EQ(std::string(keywords).substr(0, 12), "ABS,ADD,AFTE");
  EXPECT_EQ(std::count(keywords, keywords + length, ',') + 1, 245);
  EXPECT_EQ(SQLGetInfo(dbc, SQL_KEYWORDS, keywords, 1831, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "01004");
  EXPECT_EQ(SQLGetInfo(dbc, SQL_DBMS_NAME, keywords, -1, &length), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY090");
  // The W entry: UTF-16, lengths in bytes.
  SQLWCHAR wide[16] = {};
  ASSERT_EQ(SQLGetInfoW(dbc, SQL_DRIVER_ODBC_VER, wide, sizeof wide, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(wide[1], SQLWCHAR('3'));
}

TEST_F(InfoTest, SettingsReplaceTheirAnswersWithoutASession) {
  settings("[ODBC]\nDBMSNAME=Warehouse\nDBMSVERSION=1.2\nDRIVERNAME=mine.so\nDRIVERVERSION=9\n");
  EXPECT_EQ(text(SQL_DBMS_NAME), "Warehouse");
  EXPECT_EQ(text(SQL_DBMS_VER), "1.2");
  EXPECT_EQ(text(SQL_DRIVER_NAME), "mine.so");
  EXPECT_EQ(text(SQL_DRIVER_VER), "9");
}

TEST_F(InfoTest, NativeSql) {
  char out[256] = "";
  SQLINTEGER length = 0;
  EXPECT_EQ(SQLNativeSql(dbc, (SQLCHAR*)"select 1", SQL_NTS, (SQLCHAR*)out, sizeof out, &length),
            SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY010");

  std::vector<FakeRule> rules = {
      {EngApiLoginCmd, "", SimpleReply(EngApiLoginCmd, 0, "", 4242)},
      {EngApiSyntaxCmd, "select from",
       SimpleReply(EngApiSyntaxCmd, -1, "Error state 42000.  bad text")},
      {EngApiSyntaxCmd, "", SimpleReply(EngApiSyntaxCmd, 0)},
      {EngApiLogoutCmd, "", SimpleReply(EngApiLogoutCmd, 0)}};
  FakeScript script = Serving({});
  auto responder = std::make_shared<FakeResponder>();
  responder->rules = rules;
  responder->unexpected = [](const FakePacket& p) { return SimpleReply(p.command, -1, "unexpected"); };
  script.responder = responder;
  FakePeer peer({script});
  folder.settings("", peer.port());
  OdbcConnection* c = AsConnection(dbc);
  NETINFO& n = c->Netinfo;
  std::strcpy(n.szConnection, "main");
  std::strcpy(n.szCatalog, "sales");
  std::strcpy(n.szUID, "bob");
  std::strcpy(n.szPWD, "pw-Distinct9");
  ASSERT_EQ(BridgeLogin(&c->Header.Diag, c), 0) << c->Header.Diag.Message;
  SetPictures(dbc, "us");
  const char* in = "select * from t where d = {d '2024-01-31'}";
  ASSERT_EQ(SQLNativeSql(dbc, (SQLCHAR*)in, SQL_NTS, (SQLCHAR*)out, sizeof out, &length), SQL_SUCCESS)
      << DiagMessage(SQL_HANDLE_DBC, dbc);
  EXPECT_STREQ(out, "select * from t where d = '2024-01-31'");
  EXPECT_EQ(length, SQLINTEGER(std::strlen(out)));
  // A text the server refuses fails with its diagnostics.
  std::strcpy(out, "stale");
  EXPECT_EQ(SQLNativeSql(dbc, (SQLCHAR*)"select from", SQL_NTS, (SQLCHAR*)out, sizeof out, &length),
            SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "42000");
  EXPECT_NE(DiagMessage(SQL_HANDLE_DBC, dbc).find("bad text"), std::string::npos);
  EXPECT_EQ(SQLNativeSql(dbc, (SQLCHAR*)"select 1", -5, (SQLCHAR*)out, sizeof out, &length), SQL_ERROR);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "HY090");
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer.finish();
}

// ---------------------------------------------------------------- installation

// A temporary system folder for unixODBC's odbcinst.ini.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("ODBCINSTINI", "odbcinst.ini", 1); }
  void TearDown() override {
    OdbcInstallerReset();
    unsetenv("ODBCINSTINI");
  }
  std::string installed() {
    std::ifstream in(folder.path / "sys" / "odbcinst.ini");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  OdbcSettingsFolder folder{"odbc_install_test", ""};
};

int gRemovals = 0;
BOOL countedRemove(LPCSTR driver, BOOL removeDataSources, LPDWORD usage) {
  ++gRemovals;
  return SQLRemoveDriver(driver, removeDataSources, usage);
}

TEST_F(InstallTest, AttributeListNamesTheFilesBesideTheLibrary) {
  char list[2080];
  char dir[1025];
  int32_t n = BuildDriverAttributes(list, dir, "/opt/corvane/lib/libvornodbc.so");
  ASSERT_GT(n, 0);
  std::string expected = std::string("Corvane ODBC Driver\0Driver=/opt/corvane/lib/libvornodbc.so\0", 59) +
                         std::string("Setup=/opt/corvane/lib/libvornodbcsetup.so\0APILevel=2\0SQLLevel=3\0", 65) +
                         std::string("ConnectFunctions=YYY\0DriverODBCVer=03.52\0\0", 42);
  EXPECT_EQ(std::string(list, size_t(n)), expected);
  EXPECT_STREQ(dir, "/opt/corvane/lib");
  // A folder longer than 1024 characters falls back to the bare names.
  std::string deep = "/" + std::string(1100, 'd') + "/libvornodbc.so";
  n = BuildDriverAttributes(list, dir, deep.c_str());
  ASSERT_GT(n, 0);
  EXPECT_STREQ(dir, "");
  EXPECT_STREQ(list + 20, "Driver=libvornodbc.so");
}

TEST_F(InstallTest, RegisterThroughTheLibraryAndUnregisterByUsageCount) {
  void* library = dlopen(VORNODBC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto reg = reinterpret_cast<int32_t (*)()>(dlsym(library, "DllRegisterServer"));
  auto unreg = reinterpret_cast<int32_t (*)()>(dlsym(library, "DllUnregisterServer"));
  ASSERT_TRUE(reg && unreg);
  ASSERT_EQ(reg(), 0);
  std::string ini = installed();
  std::string path = std::filesystem::canonical(VORNODBC_LIBRARY).string();
  EXPECT_NE(ini.find("[Corvane ODBC Driver]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Driver=" + path), std::string::npos) << ini;
  EXPECT_NE(ini.find("Setup=" + std::filesystem::path(path).parent_path().string() +
                     "/libvornodbcsetup.so"),
            std::string::npos)
      << ini;
  EXPECT_NE(ini.find("ConnectFunctions=YYY"), std::string::npos) << ini;
  EXPECT_EQ(unreg(), 0);
  EXPECT_EQ(installed().find("[Corvane ODBC Driver]"), std::string::npos) << installed();
  dlclose(library);

  // Counted through the core's own entries: an absent driver takes one
  // removal, one installed three times takes three.
  OdbcInstaller()->remove = countedRemove;
  gRemovals = 0;
  EXPECT_EQ(DllUnregisterServer(), 0);
  EXPECT_EQ(gRemovals, 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(DllRegisterServer(), 0);
  EXPECT_NE(installed().find("UsageCount=3"), std::string::npos) << installed();
  gRemovals = 0;
  EXPECT_EQ(DllUnregisterServer(), 0);
  EXPECT_EQ(gRemovals, 3);
  EXPECT_EQ(installed().find("[Corvane ODBC Driver]"), std::string::npos) << installed();
  // A refusing installer gives E_UNEXPECTED.
  OdbcInstaller()->install = [](LPCSTR, LPCSTR, LPSTR, WORD, WORD*, WORD, LPDWORD) -> BOOL {
    return 0;
  };
  EXPECT_EQ(uint32_t(DllRegisterServer()), 0x8000FFFFu);
}

}  // namespace
