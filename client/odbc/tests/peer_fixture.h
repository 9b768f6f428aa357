// Fixtures of the driver's tests that connect: a temporary odbc.ini and
// installer folder, and a data source whose connection reaches the fake peer.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/odbc/tests/odbc_helpers.h"
#include "client/tests/api_peer_helpers.h"

// A temporary ODBC.INI (user data sources) and system folder for the
// installer; the environment points at them for the test's life.
class SettingsTest : public OdbcTest {
 protected:
  void SetUp() override {
    OdbcTest::SetUp();
    folder = std::filesystem::temp_directory_path() /
             ("odbc_settings_test." + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "sys");
    std::ofstream(folder / "odbc.ini") << "[default]\n"
                                          "HOST=fallback.example\n"
                                          "MAXSTATEMENTS=9\n"
                                          "[Sales]\n"
                                          "CONNECTION=sales\n"
                                          "DATABASE=salesdb\n"
                                          "UID=dsnuser\n"
                                          "PWD=dsnsecret\n"
                                          "ACCESSMODE=readonly\n"
                                          "[Bare]\n"
                                          "DATABASE=baredb\n";
    std::ofstream(folder / "sys" / "odbc.ini") << "";
    std::ofstream(folder / "sys" / "odbcinst.ini") << "";
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
    setenv("ODBCSYSINI", (folder / "sys").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ODBCINI");
    unsetenv("ODBCSYSINI");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    OdbcTest::TearDown();
  }
  DiagArea* area() { return &AsConnection(dbc)->Header.Diag; }
  int32_t read(const char* string, OdbcConnectInfo* info, const char* dsn = nullptr,
               const char* user = nullptr, const char* password = nullptr) {
    DiagReset(area());
    return ReadConnectSettings(area(), AsConnection(dbc), string, SQL_NTS, dsn, SQL_NTS, user,
                               SQL_NTS, password, SQL_NTS, info);
  }
  std::string message() { return area()->Message; }
  std::string state() { return area()->SqlState; }
  std::filesystem::path folder;
};

// Data sources of the settings test plus "Peer", whose connection the
// client library's corvane.ini points at the fake peer. "Peer" keeps
// autocommit off, so the peer sees no commit after each change.
class PeerConnectTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // The section "default" names no host here: the connection's own wins.
    std::string ini = userIni();
    ini.erase(ini.find("HOST=fallback.example\n"), 22);
    std::ofstream(folder / "odbc.ini") << ini;
    std::ofstream(folder / "odbc.ini", std::ios::app) << "[Peer]\n"
                                                         "Driver=Corvane\n"
                                                         "CONNECTION=main\n"
                                                         "DATABASE=sales\n"
                                                         "UID=bob\n"
                                                         "PWD=pw-Distinct9\n"
                                                         "AUTOCOMMIT=0\n";
  }
  void TearDown() override {
    if (RegistryCheck(dbc, SQL_HANDLE_DBC) && AsConnection(dbc)->Receipt) SQLDisconnect(dbc);
    unsetenv("CORVANE");
    CliConfigCacheReset();
    SettingsTest::TearDown();
  }
  void point(const FakePeer& peer) {
    std::ofstream(folder / "corvane.ini") << "[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT="
                                          << peer.port() << "\n";
    setenv("CORVANE", ("SUPPORT: " + folder.string()).c_str(), 1);
    CliConfigCacheReset();
  }
  static FakeScript server(uint8_t type, uint16_t v1, uint16_t v2 = 0) {
    FakeScript s = Serving({SimpleReply(EngApiLoginCmd, 0, "", 4242), SimpleReply(EngApiCommandCmd, 0),
                            SimpleReply(EngApiLogoutCmd, 0)});
    s.greeting.type = type;
    s.greeting.numbers[0] = v1;
    s.greeting.numbers[1] = v2;
    return s;
  }
  SQLRETURN connect(const char* dsn = "Peer") {
    return SQLConnect(dbc, (SQLCHAR*)dsn, SQL_NTS, nullptr, 0, nullptr, 0);
  }
  std::string userIni() {
    std::ifstream in(folder / "odbc.ini");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// A peer connection that answers by command (and statement text) from
// `rules`; anything else gets a plain error, so an unplanned call shows.
inline FakeScript Responding(std::vector<FakeRule> rules) {
  FakeScript s = Serving({});
  auto responder = std::make_shared<FakeResponder>();
  responder->rules = std::move(rules);
  responder->unexpected = [](const FakePacket& p) {
    return SimpleReply(p.command, -1, "unexpected request");
  };
  s.responder = responder;
  return s;
}

inline std::vector<FakeRule> LoginLogout() {
  return {{EngApiLoginCmd, "", SimpleReply(EngApiLoginCmd, 0, "", 4242)},
          {EngApiCommandCmd, "SET TRANSACTION ISOLATION SERIALIZABLE READ WRITE", SimpleReply(EngApiCommandCmd, 0)},
          {EngApiLogoutCmd, "", SimpleReply(EngApiLogoutCmd, 0)}};
}

inline bool holds(const std::vector<uint8_t>& raw, const std::string& text) {
  return std::search(raw.begin(), raw.end(), text.begin(), text.end()) != raw.end();
}

// Statement fixtures through the fake peer: the replies of a prepared query
// and a connected statement.
inline std::vector<uint8_t> Login() { return SimpleReply(EngApiLoginCmd, 0, "", 4242); }
inline std::vector<uint8_t> Logout() { return SimpleReply(EngApiLogoutCmd, 0); }
inline std::vector<uint8_t> Qend() { return SimpleReply(EngApiQendCmd, 0); }
inline std::vector<uint8_t> Syntax() { return SimpleReply(EngApiSyntaxCmd, 0); }
inline std::vector<uint8_t> Done(int64_t rows) {
  return StatementReply(EngApiCommandCmd, 0, 0, 0, rows);
}
inline std::vector<uint8_t> Executed(int32_t query, int64_t rows, int32_t columns = 0) {
  return StatementReply(EngApiExecvarCmd, query, 0, columns, rows);
}
inline std::vector<uint8_t> Columns(const std::vector<PeerColumn>& columns) {
  return DescriptionReply(EngApiDescribCmd, columns);
}

// Whether a request carries these bytes.
inline bool carries(const FakePacket& packet, const std::string& bytes) {
  return std::string(packet.raw.begin(), packet.raw.end()).find(bytes) != std::string::npos;
}

template <typename T>
inline std::string bytesOf(const T& v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

inline const PeerColumn kIntegerA{CORVANE_TYPE_INTEGER, 4, "A"};

inline constexpr int kSyntax = EngApiSyntaxCmd, kCommand = EngApiCommandCmd,
              kExec = EngApiExecvarCmd, kQend = EngApiQendCmd,
              kDescribe = EngApiDescribCmd, kLogin = EngApiLoginCmd,
              kLogout = EngApiLogoutCmd;

// One column's served values as the server sends them.
struct Served {
  PeerColumn column;
  std::vector<std::vector<uint8_t>> values;
};

inline std::vector<uint8_t> integer(int32_t v) { return WireBuilder(false).u32(uint32_t(v)).bytes; }
inline std::vector<uint8_t> varchar(const std::string& v) {
  return WireBuilder(false).u16(uint16_t(v.size())).raw(std::vector<uint8_t>(v.begin(), v.end())).bytes;
}

// A BLOCKFETCH reply of query 5 holding every row of `columns`, the last block.
inline std::vector<uint8_t> rowsReply(const std::vector<Served>& columns) {
  auto rows = uint32_t(columns[0].values.size());
  WireBuilder b = StartBlockFetchReply(false, int32_t(columns.size()), rows);
  for (const Served& c : columns) b.u16(0).u16(uint16_t(c.column.type)).u32(uint32_t(c.column.len)).text("");
  for (const Served& c : columns) {
    b.align();
    for (uint32_t r = 0; r < rows; ++r) b.u16(0);
    b.align();
    for (const auto& v : c.values) b.raw(v);
  }
  return b.finish(4);
}

// The single-row FETCH reply the library asks for when an execution
// reported one row; column `nullAt` (if any) is NULL. Unlike a block, a
// NULL column sends its indicator only.
inline std::vector<uint8_t> rowReply(const std::vector<Served>& columns, size_t nullAt = SIZE_MAX) {
  WireBuilder b = StartFetchReply(false, int32_t(columns.size()));
  for (const Served& c : columns) b.u16(0).u16(uint16_t(c.column.type)).u32(uint32_t(c.column.len)).text("");
  for (size_t c = 0; c < columns.size(); ++c) {
    b.align().u16(c == nullAt ? 0xFFFF : 0);
    if (c != nullAt) b.align().raw(columns[c].values[0]);  // a NULL carries no value here
  }
  return b.finish(4);
}

inline Served integers(const char* name, int32_t first, int32_t count) {
  Served s{{CORVANE_TYPE_INTEGER, 4, name}, {}};
  for (int32_t i = 0; i < count; ++i) s.values.push_back(integer(first + i));
  return s;
}

inline Served texts(const char* name, int32_t length, const std::vector<std::string>& values) {
  Served s{{CORVANE_TYPE_VARCHAR, length, name}, {}};
  for (const std::string& v : values) s.values.push_back(varchar(v));
  return s;
}

class PeerStatementTest : public PeerConnectTest {
 protected:
  // Connects to a peer that plays `answers` after the login and its session
  // options.
  void open(std::vector<std::vector<uint8_t>> answers, uint8_t serverType = 1) {
    options = serverType != CORVANE_SERVER_SKARVEL;  // which gets no isolation
    if (options) answers.insert(answers.begin(), SimpleReply(EngApiCommandCmd, 0));
    answers.insert(answers.begin(), Login());
    FakeScript script = Serving(answers);
    script.greeting.type = serverType;
    peer = std::make_unique<FakePeer>(std::vector<FakeScript>{script});
    point(*peer);
    ASSERT_EQ(connect(), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  }
  // Disconnects; the commands the peer read, less the session options that
  // follow the login (the connection tests check those).
  std::vector<int> close() {
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << DiagMessage(SQL_HANDLE_DBC, dbc);
    peer->finish();
    std::vector<int> commands = Commands(peer->packets);
    if (!options) return commands;
    if (commands.size() >= 2 && commands[0] == EngApiLoginCmd && commands[1] == EngApiCommandCmd) {
      commands.erase(commands.begin() + 1);
    } else {
      ADD_FAILURE() << "no session options after the login";
    }
    return commands;
  }
  SQLRETURN prepare(const char* text) { return SQLPrepare(stmt, (SQLCHAR*)text, SQL_NTS); }
  SQLRETURN direct(const char* text) { return SQLExecDirect(stmt, (SQLCHAR*)text, SQL_NTS); }
  SQLSMALLINT resultColumns() {
    SQLSMALLINT n = -1;
    EXPECT_EQ(SQLNumResultCols(stmt, &n), SQL_SUCCESS);
    return n;
  }
  std::string state() { return DiagState(SQL_HANDLE_STMT, stmt); }
  std::string message() { return DiagMessage(SQL_HANDLE_STMT, stmt); }
  OdbcStatement* s() { return AsStatement(stmt); }
  std::unique_ptr<FakePeer> peer;
  SQLHSTMT stmt = nullptr;
  bool options = true;  // the login is followed by its session options
};

