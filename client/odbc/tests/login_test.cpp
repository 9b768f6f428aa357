// Login dialogs against the scripted stand-in of the setup library.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/odbc/tests/fakesetup/fakesetup.h"
#include "client/odbc/tests/odbc_helpers.h"
#include "client/odbc/vornlogin.h"
#include "client/tests/api_peer_helpers.h"

namespace {

std::vector<std::string> gBoxes;
void recordBox(void*, const char* title, const char* text) {
  gBoxes.push_back(std::string(title) + ": " + text);
}

class LoginDialogTest : public OdbcTest {
 protected:
  void SetUp() override {
    OdbcTest::SetUp();
    library = dlopen(FAKE_SETUP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto control = reinterpret_cast<FakeSetupControlFn>(dlsym(library, "FakeSetupControl"));
    ASSERT_NE(control, nullptr);
    script = control();
    *script = FakeSetupScript{};
    gBoxes.clear();
    SetLoginMessageHook(recordBox);
  }
  void TearDown() override {
    SetLoginMessageHook(nullptr);
    if (RegistryCheck(dbc, SQL_HANDLE_DBC) && AsConnection(dbc)->Receipt) SQLDisconnect(dbc);
    if (library) dlclose(library);
    OdbcTest::TearDown();
  }
  void point(const FakePeer& peer) { folder.settings("", peer.port()); }
  SQLRETURN driverConnect(const char* in, SQLUSMALLINT completion) {
    char out[1024];
    SQLSMALLINT length = 0;
    return SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in, SQL_NTS, (SQLCHAR*)out, sizeof out, &length,
                            completion);
  }
  // Servers that take a second user.
  static FakeScript session() {
    FakeScript s = Serving({SimpleReply(EngApiLoginCmd, 0, "", 4242),
                            SimpleReply(EngApiCommandCmd, 0), SimpleReply(EngApiLogoutCmd, 0)});
    s.greeting.features17 = 0x01;
    return s;
  }
  static FakeScript refusal(int32_t code) {
    FakeScript s = Serving({SimpleReply(EngApiLoginCmd, code)});
    s.greeting.features17 = 0x01;
    return s;
  }
  static bool holds(const FakePacket& p, const std::string& text) {
    return std::string(p.raw.begin(), p.raw.end()).find(text) != std::string::npos;
  }
  OdbcSettingsFolder folder{"odbc_login_test",
                            "[Peer]\nDriver=Corvane\nCONNECTION=main\nDATABASE=sales\nUID=bob\n"
                            "[Far]\nDriver=Corvane\nCONNECTION=main\nDATABASE=sales\n"
                            "UID=bob\nPWD=pw-Distinct9\nSETUP=/nowhere/libmissing.so\n"
                            "[NoEntry]\nDriver=Corvane\nCONNECTION=main\n"
                            "DATABASE=sales\nUID=bob\nSETUP=" VORNODBC_LIBRARY "\n"};
  void* library = nullptr;
  FakeSetupScript* script = nullptr;
};

TEST_F(LoginDialogTest, PromptTakesTheDialogsFinalString) {
  FakePeer peer({session()});
  point(peer);
  script->tries = {"DSN=Peer;UID=carol;PWD=pw-Carol1;DATABASE=other"};
  for (int32_t m : {kLoginWhichSource, kLoginWhichUser, kLoginWhichRole, 99}) {
    FakeSetupQuery q;
    q.message = m;
    script->queries.push_back(q);
  }
  ASSERT_EQ(driverConnect("DSN=Peer", SQL_DRIVER_PROMPT), SQL_SUCCESS)
      << DiagMessage(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(script->calls, 1);
  EXPECT_EQ(script->size, 64u);
  EXPECT_EQ(script->flags, 18u);
  EXPECT_EQ(script->outLength, 768);
  EXPECT_NE(script->in.find("DSN=Peer;"), std::string::npos) << script->in;
  EXPECT_FALSE(script->tryOnOwnThread);
  EXPECT_EQ(script->results, std::vector<int32_t>{1});
  ASSERT_EQ(script->queries.size(), 4u);
  EXPECT_EQ(script->queries[0].answer, "Peer");
  EXPECT_EQ(script->queries[0].value, 0u);
  EXPECT_EQ(script->queries[1].answer, "bob");
  EXPECT_EQ(script->queries[2].answer, "");
  EXPECT_EQ(script->queries[3].result, 0);
  OdbcConnection* c = AsConnection(dbc);
  EXPECT_NE(c->Receipt, 0);
  EXPECT_STREQ(c->Netinfo.szUID, "carol");
  EXPECT_STREQ(c->Netinfo.szCatalog, "other");
  EXPECT_STREQ(c->Netinfo.szPWD, "");
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer.finish();
  ASSERT_FALSE(peer.packets.empty());
  EXPECT_TRUE(holds(peer.packets[0], "carol"));
  EXPECT_TRUE(holds(peer.packets[0], "other"));
  EXPECT_TRUE(gBoxes.empty());
}

// Message 4 lists the connection's databases before any session (an
// on-demand server answers them), and the catalog of the attempt.
TEST_F(LoginDialogTest, DatabaseListOfTheDialog) {
  FakePeer peer({OnDemandDatabases({"header", "beta", "Alpha"}), session()});
  point(peer);
  script->tries = {"DSN=Peer;UID=bob;PWD=pw-Distinct9"};
  FakeSetupQuery q;
  q.message = kLoginDatabases;
  script->queries = {q};
  ASSERT_EQ(driverConnect("DSN=Peer", SQL_DRIVER_PROMPT), SQL_SUCCESS)
      << DiagMessage(SQL_HANDLE_DBC, dbc);
  ASSERT_EQ(script->queries.size(), 1u);
  EXPECT_EQ(script->queries[0].result, 1);
  EXPECT_EQ(script->queries[0].answer, "sales");
  EXPECT_EQ(script->queries[0].names, (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_EQ(script->queries[0].value, 1u);
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer.finish();
}

TEST_F(LoginDialogTest, FollowUpDialogsByLoginState) {
  struct Case {
    int32_t code;  // the server's refusal of the login
    int32_t mode;
    const char* message;
    FakeSetupAnswer answer;
  } cases[] = {
      {-104, 0, "", {true, "boss", "pw-Boss1"}},
      {-92, 2, "Password is expired", {true, "", "pw-New1"}},
      {-18, 2, "duplicate of older password", {true, "", "pw-New3"}},
      {-65, 2, "Failed to change password: too weak", {true, "", "pw-New2"}},
      {-54, 1, "Key code is required", {true, "K-123", ""}},
      {-98, 1, "Key code is invalid", {true, "K-456", ""}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    *script = FakeSetupScript{};
    FakePeer peer({refusal(k.code), session()});
    point(peer);
    script->tries = {"DSN=Peer;UID=bob;PWD=pw-Distinct9"};
    script->answers = {k.answer};
    ASSERT_EQ(driverConnect("DSN=Peer", SQL_DRIVER_PROMPT), SQL_SUCCESS)
        << DiagMessage(SQL_HANDLE_DBC, dbc);
    ASSERT_EQ(script->followUps.size(), 1u);
    EXPECT_EQ(script->followUps[0].first, k.mode);
    EXPECT_NE(script->followUps[0].second.find(k.message), std::string::npos)
        << script->followUps[0].second;
    if (k.mode == 0) {
      EXPECT_EQ(script->followUps[0].second, "");
    }
    EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "");
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    peer.finish();
    std::vector<int> commands = Commands(peer.packets);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), EngApiLoginCmd), 2);
    // The next login carries what the dialog gave (second user and
    // password, new password or key code), each sent encoded.
    ASSERT_GE(peer.packets.size(), 2u);
    EXPECT_GT(peer.packets[1].raw.size(), peer.packets[0].raw.size());
    if (k.mode == 0) {
      EXPECT_TRUE(holds(peer.packets[1], "bob\"boss"));
    }
    EXPECT_TRUE(gBoxes.empty());
  }
  // A cancelled follow-up ends the try without a message box, and the
  // dialog's end cancels the connect.
  *script = FakeSetupScript{};
  FakePeer peer({refusal(-54)});
  point(peer);
  script->tries = {"DSN=Peer;UID=bob;PWD=pw-Distinct9"};
  script->answers = {{false, "", ""}};
  EXPECT_EQ(driverConnect("DSN=Peer", SQL_DRIVER_PROMPT), SQL_NO_DATA);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "");
  EXPECT_TRUE(gBoxes.empty());
  EXPECT_EQ(AsConnection(dbc)->Receipt, 0);
  peer.finish();
  // A refusal without a follow-up shows its message and keeps the dialog open.
  *script = FakeSetupScript{};
  FakePeer refusing({refusal(-96), session()});
  point(refusing);
  script->tries = {"DSN=Peer;UID=bob;PWD=wrong", "DSN=Peer;UID=bob;PWD=pw-Distinct9"};
  ASSERT_EQ(driverConnect("DSN=Peer", SQL_DRIVER_PROMPT), SQL_SUCCESS);
  EXPECT_EQ(script->results, (std::vector<int32_t>{0, 1}));
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_NE(gBoxes[0].find("Peer: "), std::string::npos) << gBoxes[0];
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  refusing.finish();
}

TEST_F(LoginDialogTest, CancelDuringATryEndsTheConnect) {
  // The peer holds its login answer until the stand-in has sent Cancel; the
  // login then gets through and is logged out again.
  std::atomic<bool> cancelled{false};
  FakeScript held = session();
  held.pauseAt = 1;
  held.atPause = [&] {
    for (int i = 0; i < 5000 && !cancelled; ++i) usleep(1000);
  };
  FakePeer peer({held});
  point(peer);
  script->tries = {"DSN=Peer;UID=bob;PWD=pw-Distinct9"};
  script->cancelTry = 0;
  script->beforeCancel = [&] { peer.waitForPackets(1); };
  script->afterCancel = [&] { cancelled = true; };
  EXPECT_EQ(driverConnect("DSN=Peer", SQL_DRIVER_PROMPT), SQL_NO_DATA);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "");
  EXPECT_EQ(AsConnection(dbc)->Receipt, 0);
  EXPECT_TRUE(gBoxes.empty());
  peer.finish();
  std::vector<int> commands = Commands(peer.packets);
  EXPECT_EQ(commands.back(), EngApiLogoutCmd);
}

TEST_F(LoginDialogTest, ApplicationWindowAndItsSetupLibrary) {
  FakePeer peer({session()});
  point(peer);
  // A SETUP naming a library that is not there still gets the one beside the driver.
  script->tries = {"DSN=Far;UID=bob;PWD=pw-Distinct9"};
  char out[1024] = "";
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"DSN=Far;CORVANEAPP=Y", SQL_NTS, (SQLCHAR*)out,
                             sizeof out, &length, SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS)
      << DiagMessage(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(script->calls, 1);
  EXPECT_EQ(script->flags, 6u);
  EXPECT_EQ(script->outLength, 2028);
  EXPECT_NE(std::string(out).find("DATABASE=sales"), std::string::npos) << out;
  EXPECT_STREQ(AsConnection(dbc)->Netinfo.szPWD, "");
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  peer.finish();
  // A library without LoginWindowA: no data, no diagnostic.
  *script = FakeSetupScript{};
  EXPECT_EQ(driverConnect("DSN=NoEntry;CORVANEAPP=1", SQL_DRIVER_NOPROMPT), SQL_NO_DATA);
  EXPECT_EQ(DiagState(SQL_HANDLE_DBC, dbc), "");
  EXPECT_EQ(script->calls, 0);
}

}  // namespace
