// Logins against the fake peer: the login request and its password blocks
// as the server reads them, set-up failures, fail-over lists.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/library/clisupport.h"
#include "client/library/session/clisession.h"
#include "client/library/support/cliinternal.h"
#include "client/library/wire/cliwire.h"
#include "client/tests/fakepeer/fakepeer.h"
#include "client/tests/session_helpers.h"
#include "client/tests/wire_helpers.h"
#include "common/encrypt/wdbencrypt.h"

namespace {

const char* kToken = "ABCDEFGHIJKLMNOP";

FakeScript loginAnswer(int32_t retcode, uint8_t features13 = 0x4C, uint8_t features17 = 0) {
  FakeScript s;
  std::memcpy(s.token.data(), kToken, 16);
  s.greeting.features13 = features13;
  s.greeting.features17 = features17;
  ReplyFixed f;
  f.command = 55;
  f.retcode = retcode;
  f.long1 = 4242;
  WireBuilder b = StartReply(4, false, f);
  ReplyResults(&b, 4);
  s.answer = b.finish(4);
  return s;
}

uint32_t le32(const std::vector<uint8_t>& raw, size_t at) {
  return raw[at] | raw[at + 1] << 8 | raw[at + 2] << 16 | static_cast<uint32_t>(raw[at + 3]) << 24;
}

// The login request as the server reads it (protocol 4, little-endian).
struct Login {
  uint32_t flags;
  std::string database, user;
  std::vector<std::string> passwords;
};
Login readLogin(const std::vector<uint8_t>& raw, const char* key) {
  Login l;
  l.flags = le32(raw, 26);
  uint32_t cb1 = le32(raw, 54), cb2 = le32(raw, 58);
  size_t at = 115;
  std::string texts[3];
  for (auto& t : texts) {
    t = reinterpret_cast<const char*>(raw.data() + at);
    at += t.size() + 1;
  }
  l.database = texts[0];
  l.user = texts[1];
  at = (at + 7) & ~size_t{7};
  at += cb1;
  at = (at + 7) & ~size_t{7};
  for (uint32_t b = 0; b < cb2 / 128; ++b) {
    std::vector<char> block(raw.begin() + at + 128 * b, raw.begin() + at + 128 * (b + 1));
    WdbEncryptPermute keys = WdbLoginKeys(kToken, 16, key, static_cast<int64_t>(std::strlen(key)));
    int64_t n = 128;
    WdbDecrypt(block.data(), &n, block.data(), &n, &keys);
    l.passwords.emplace_back(block.data(), strnlen(block.data(), 128));
  }
  return l;
}

class Login_ : public SessionTest {
 protected:
  engapica ca{};
};

TEST_F(Login_, LoginSendsScrambledBlocksTheServerCanRead) {
  FakePeer peer({loginAnswer(0, 0x04, 0x01)});
  settings("[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" + std::to_string(peer.port()) + "\n");
  NETINFO n = LoginRecord("main", "DOM\\bob", "Zq9-distinctive");
  std::strcpy(n.szNewPWD, "Next-password");
  ASSERT_EQ(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), 0) << ca.szError;
  EXPECT_EQ(ca.Receipt, 100u);
  CliSession* s = CliSessionFind(100);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ServerReceipt, 4242u);
  EXPECT_EQ(s->ShareCount, 1);
  EXPECT_STREQ(n.szConnection, "MAIN");
  EXPECT_EQ(n.Port, peer.port());
  // The packet buffer keeps no password after the login.
  std::string buffer(reinterpret_cast<const char*>(s->packet), static_cast<size_t>(s->packetSize));
  EXPECT_EQ(buffer.find("Zq9-distinctive"), std::string::npos);
  CliSessionDropConnection(s);
  peer.finish();
  ASSERT_EQ(peer.packets.size(), 1u);
  EXPECT_EQ(peer.packets[0].command, 55);
  Login l = readLogin(peer.packets[0].raw, "MAIN");
  EXPECT_EQ(l.database, "sales");
  // Domain logins need the operating-system feature: bob alone, new password flagged.
  EXPECT_EQ(l.user, "bob");
  EXPECT_EQ(l.flags, 0x20u);
  ASSERT_EQ(l.passwords.size(), 2u);
  EXPECT_EQ(l.passwords[0], "Zq9-distinctive");
  EXPECT_EQ(l.passwords[1], "Next-password");
}

TEST_F(Login_, DomainAndFixedKey) {
  FakePeer peer({loginAnswer(0, 0x4C, 0x01)});
  settings("[CONNECTION MAIN]\nHOST=127.0.0.1\nPORT=" + std::to_string(peer.port()) + "\nLOGINKEY=test-key\n");
  NETINFO n = LoginRecord("main", "DOM\\bob", "pw");
  ASSERT_EQ(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), 0) << ca.szError;
  CliSessionDropConnection(CliSessionFind(100));
  peer.finish();
  ASSERT_EQ(peer.packets.size(), 1u);
  Login l = readLogin(peer.packets[0].raw, "test-key");
  EXPECT_EQ(l.user, "bob\"DOM");
  EXPECT_EQ(l.flags, 0x51u);
  ASSERT_EQ(l.passwords.size(), 1u);
  EXPECT_EQ(l.passwords[0], "pw");
}

TEST_F(Login_, SetupFailuresLeaveTheCallersRecordAndNoSession) {
  NETINFO n = LoginRecord("", "", "secret");
  std::strcpy(n.szHost, "127.0.0.1");
  n.Port = 1;
  NETINFO before = n;
  EXPECT_EQ(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), -10101);
  EXPECT_STREQ(ca.szError, "Invalid connection information: user name missing");
  EXPECT_EQ(std::memcmp(&n, &before, sizeof n), 0);
  EXPECT_EQ(CliSessionFind(100), nullptr);
}

TEST_F(Login_, FailOverListsStopAtNoneAndAWrongPasswordStopsAtOnce) {
  // No session left on the server: the next name is tried.
  FakeScript closing;
  closing.kind = FakeScript::Kind::Byte;
  closing.byte = 253;
  {
    FakePeer peer({closing, closing, closing});
    std::string where = "HOST=127.0.0.1\nPORT=" + std::to_string(peer.port()) + "\n";
    settings("[CONNECTION MAIN]\n" + where + "ConnectFailOverConnection=B, C, none, D\n[CONNECTION B]\n" + where +
             "[CONNECTION C]\n" + where + "[CONNECTION D]\n" + where +
             "[CONNECTION SIDE]\n" + where + "ConnectFailOverConnection=OTHERS\nOTHERS=B,C\n");
    NETINFO n = LoginRecord("main", "bob", "pw");
    EXPECT_EQ(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), -10104);
    peer.finish();
    EXPECT_EQ(peer.greetings.size(), 3u) << ca.szError;  // MAIN, B, C
  }
  {
    FakePeer peer({closing, closing, closing});
    std::string where = "HOST=127.0.0.1\nPORT=" + std::to_string(peer.port()) + "\n";
    settings("[CONNECTION SIDE]\n" + where + "ConnectFailOverConnection=OTHERS\nOTHERS=B,C\n[CONNECTION B]\n" +
             where + "[CONNECTION C]\n" + where);
    NETINFO n = LoginRecord("side", "bob", "pw");
    EXPECT_EQ(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), -10104);
    peer.finish();
    EXPECT_EQ(peer.greetings.size(), 3u);  // SIDE, then B and C through OTHERS
  }
  {
    FakePeer peer({loginAnswer(-96)});
    std::string where = "HOST=127.0.0.1\nPORT=" + std::to_string(peer.port()) + "\n";
    settings("[CONNECTION MAIN]\n" + where + "ConnectFailOverConnection=B\n[CONNECTION B]\n" + where);
    NETINFO n = LoginRecord("main", "bob", "wrong");
    ca = engapica{};
    EXPECT_EQ(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), -10104);
    CliErrorSet(&ca, nullptr, -10104);
    EXPECT_STREQ(ca.szError, "Server refused connection - Verify user name and password");
    peer.finish();
    EXPECT_EQ(peer.greetings.size(), 1u);
  }
}

FakeScript parallel(FakeScript s) {
  s.parallel = true;
  return s;
}

std::string where(const FakePeer& peer) { return "HOST=127.0.0.1\nPORT=" + std::to_string(peer.port()) + "\n"; }

std::vector<int> commandsOf(const FakePeer& peer) {
  std::vector<int> out;
  for (const FakePacket& p : peer.packets) out.push_back(p.command);
  return out;
}

TEST_F(Login_, OperatingSystemUser) {
  struct passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  struct {
    uint8_t features13;
    std::string user;
    uint32_t flags;
  } cases[] = {{0x0C, "_me_", 0x01}, {0x4C, me->pw_name, 0x09}};
  for (const auto& c : cases) {
    FakePeer peer({loginAnswer(0, c.features13)});
    settings("[CONNECTION MAIN]\n" + where(peer) + "LOGINKEY=test-key\n");
    NETINFO n = LoginRecord("main", "_ME_", "pw");
    ASSERT_EQ(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), 0) << ca.szError;
    CliSession* s = CliSessionFind(static_cast<int32_t>(ca.Receipt));
    EXPECT_EQ(std::string(s->szUID), c.user == "_me_" ? "_ME_" : c.user);
    CliSessionFree(s);
    peer.finish();
    ASSERT_EQ(peer.packets.size(), 1u);
    Login l = readLogin(peer.packets[0].raw, "test-key");
    EXPECT_EQ(l.user, c.user == "_me_" ? "_ME_" : c.user);
    EXPECT_EQ(l.flags, c.flags);
  }
}

TEST_F(Login_, OlderServersGetTheLegacyLogin) {
  auto old = [](std::vector<std::vector<uint8_t>> answers) {
    FakeScript s = Serving(std::move(answers));
    s.greeting.numbers[0] = 3;  // a version-3 server has no LOGIN
    s.greeting.numbers[1] = 2;
    s.greeting.features13 = 0x04;
    return s;
  };
  {
    FakePeer peer({old({SimpleReply(6, 0, "", 777), SimpleReply(3, 0), SimpleReply(20, 0)})});
    settings("[CONNECTION MAIN]\n" + where(peer));
    NETINFO n = LoginRecord("main", "bob", "Zq9-distinctive");
    ASSERT_EQ(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), 0) << ca.szError;
    CliSession* s = CliSessionFind(static_cast<int32_t>(ca.Receipt));
    EXPECT_EQ(s->ServerReceipt, 777u);
    CliSessionDropConnection(s);
    peer.finish();
    EXPECT_EQ(commandsOf(peer), (std::vector<int>{6, 3, 20}));
    Login l = readLogin(peer.packets[0].raw, "MAIN");
    EXPECT_EQ(l.database, "Corvane 3");  // string 1 of the GETRCPT
    EXPECT_EQ(l.user, "bob");
    EXPECT_EQ(l.flags, 0u);
    ASSERT_EQ(l.passwords.size(), 1u);
    EXPECT_EQ(l.passwords[0], "Zq9-distinctive");
    std::string open(peer.packets[1].raw.begin(), peer.packets[1].raw.end());
    EXPECT_NE(open.find("sales"), std::string::npos);
  }
  {
    // A database the server refuses: the receipt goes back, the OPEN's error stands.
    FakePeer peer({old({SimpleReply(6, 0, "", 777), SimpleReply(3, -5, "No such database"), SimpleReply(9, 0)})});
    settings("[CONNECTION MAIN]\n" + where(peer));
    NETINFO n = LoginRecord("main", "bob", "pw");
    ca = engapica{};
    EXPECT_EQ(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), -5);
    EXPECT_STREQ(ca.szError, "No such database");
    peer.finish();
    EXPECT_EQ(commandsOf(peer), (std::vector<int>{6, 3, 9}));
    EXPECT_EQ(PacketField(peer.packets[2].raw, 18, 8), 777u);
  }
}

TEST_F(Login_, BusyLoginsAreRetriedForRetryOnBusySeconds) {
  FakeClockScope clock;
  std::vector<FakeScript> busy(11, loginAnswer(-292));
  FakePeer peer(busy);
  settings("[CONNECTION MAIN]\n" + where(peer) + "RETRYONBUSY=10\n");
  NETINFO n = LoginRecord("main", "bob", "pw");
  EXPECT_EQ(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), -10104);
  EXPECT_STREQ(ca.szError, "Server is busy");
  peer.finish();
  EXPECT_EQ(peer.greetings.size(), 11u);  // at 0, 1, ..., 10 seconds
  EXPECT_EQ(FakeClockScope::now() - 1000000, 10000);
}

TEST_F(Login_, FunnelLoginsShareOneSession) {
  FakePeer peer({parallel(Serving({SimpleReply(55, 0), SimpleReply(56, 0)})), parallel(Serving({SimpleReply(55, 0)}))});
  settings("[CONNECTION MAIN]\n" + where(peer) + "FUNNEL=1\n");
  NETINFO first = LoginRecord("main", "bob", "pw");
  ASSERT_EQ(CliLoginFailOver(&ca, 5, &first, nullptr, nullptr), 0) << ca.szError;
  NETINFO second = LoginRecord("MAIN", "BOB", "pw");
  engapica ca2{};
  ASSERT_EQ(CliLoginFailOver(&ca2, 5, &second, nullptr, nullptr), 0) << ca2.szError;
  EXPECT_EQ(ca2.Receipt, ca.Receipt);
  NETINFO other = LoginRecord("main", "bob", "PW");  // another password: a session of its own
  engapica ca3{};
  ASSERT_EQ(CliLoginFailOver(&ca3, 5, &other, nullptr, nullptr), 0) << ca3.szError;
  EXPECT_NE(ca3.Receipt, ca.Receipt);

  // Each logout of a share: the caller frees the session below two shares.
  CliSession* shared = CliSessionFind(static_cast<int32_t>(ca.Receipt));
  EXPECT_EQ(shared->ShareCount, 2);
  EXPECT_EQ(CliSessionLogout(&ca, shared), 0);
  --shared->ShareCount;
  EXPECT_EQ(CliSessionLogout(&ca, shared), 0);
  CliSessionFree(shared);
  EXPECT_EQ(CliSessionFind(static_cast<int32_t>(ca.Receipt)), nullptr);
  CliSessionFree(CliSessionFind(static_cast<int32_t>(ca3.Receipt)));
  peer.finish();
  EXPECT_EQ(peer.greetings.size(), 2u);
  std::vector<int> commands = commandsOf(peer);
  std::sort(commands.begin(), commands.end());
  EXPECT_EQ(commands, (std::vector<int>{55, 55, 56}));
}

TEST_F(Login_, ConnectionAttemptsSleepBetweenGreetings) {
  RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  std::string at = "HOST=127.0.0.1\nPORT=" + std::to_string(refusing.port()) + "\n";
  struct {
    std::string keys;
    int delays;
    const char* message;
  } cases[] = {
      {"CONNECTDELAY=2\nCONNECTRETRY=3\n", 3, "Connection timed out"},  // four greetings
      {"CONNECTRETRY=3\n", 0, nullptr},                                    // one only
  };
  static int delays = 0;
  for (const auto& c : cases) {
    FakeClockScope clock;
    delays = 0;
    // The greeting's own waits are shorter; the delays between attempts are 2 s.
    CliSetSleep([](uint32_t ms) {
      FakeClockScope::now() += ms;
      if (ms == 2000) ++delays;
    });
    settings("[CONNECTION MAIN]\n" + at + c.keys);
    NETINFO n = LoginRecord("main", "bob", "pw");
    ca = engapica{};
    EXPECT_EQ(CliLoginFailOver(&ca, 0, &n, nullptr, nullptr), -10101);
    EXPECT_EQ(delays, c.delays);
    EXPECT_EQ(std::string(ca.szError) == "Connection timed out", c.message != nullptr) << ca.szError;
  }
}

TEST_F(Login_, RecyclingTakesTheConnectionOfAnIdleSessionOfTheSameLogin) {
  FakeScript full;
  full.kind = FakeScript::Kind::Byte;
  full.byte = 253;
  FakePeer peer({parallel(Serving({SimpleReply(55, 0, "", 1)})), full, parallel(Serving({SimpleReply(55, 0, "", 2)})),
                 parallel(Serving({SimpleReply(55, 0, "", 3), SimpleReply(23, 0), SimpleReply(23, 0)}))});
  settings("[CONNECTION MAIN]\n" + where(peer) + "CONNECTIONRECYCLE=1\n");
  NETINFO a = LoginRecord("main", "bob", "pw");
  ASSERT_EQ(CliLoginFailOver(&ca, 5, &a, nullptr, nullptr), 0) << ca.szError;
  CliSession* first = CliSessionFind(static_cast<int32_t>(ca.Receipt));
  NETINFO b = LoginRecord("main", "bob", "pw");
  engapica cb{};
  ASSERT_EQ(CliLoginFailOver(&cb, 5, &b, nullptr, nullptr), 0) << cb.szError;
  CliSession* second = CliSessionFind(static_cast<int32_t>(cb.Receipt));
  EXPECT_NE(first, second);
  EXPECT_EQ(second->ServerReceipt, 2u);
  EXPECT_EQ(first->bRecycled, 1);
  EXPECT_EQ(first->Connection.Socket, -1);
  // The first session's next request logs it in again.
  char sql[] = "select 1";
  CliQueryValues q{};
  q.Command = EngApiCommandCmd;
  q.szString1 = sql;
  EXPECT_EQ(CliRequest(&ca, first, nullptr, &q), 0) << ca.szError;
  EXPECT_EQ(first->bRecycled, 0);
  EXPECT_EQ(first->ServerReceipt, 3u);
  CliSessionDropConnection(first);
  CliSessionDropConnection(second);
  peer.finish();
  std::vector<int> commands = commandsOf(peer);
  std::sort(commands.begin(), commands.end());
  EXPECT_EQ(commands, (std::vector<int>{23, 23, 55, 55, 55}));  // the time-out replay, then the request
}

TEST_F(Login_, ASessionWhoseCommitFailedIsNeverRecycled) {
  FakeScript full;
  full.kind = FakeScript::Kind::Byte;
  full.byte = 253;
  FakePeer peer({parallel(Serving({SimpleReply(55, 0)})), full});
  settings("[CONNECTION MAIN]\n" + where(peer) + "CONNECTIONRECYCLE=1\n");
  NETINFO a = LoginRecord("main", "bob", "pw");
  ASSERT_EQ(CliLoginFailOver(&ca, 5, &a, nullptr, nullptr), 0) << ca.szError;
  CliSession* first = CliSessionFind(static_cast<int32_t>(ca.Receipt));
  first->bCommitFailed = 1;
  NETINFO b = LoginRecord("main", "bob", "pw");
  engapica cb{};
  EXPECT_EQ(CliLoginFailOver(&cb, 5, &b, nullptr, nullptr), -10104);
  EXPECT_STREQ(cb.szError, "Maximum number of sessions reached");
  EXPECT_EQ(first->bRecycled, 0);
  EXPECT_GE(first->Connection.Socket, 0);
  CliSessionDropConnection(first);
  peer.finish();
}

TEST_F(Login_, SessionFailOverModes) {
  struct {
    const char* mode;
    int32_t code;
    const char* error;  // after CliErrorSet
    std::vector<int> commands;
  } cases[] = {
      // The login again replays the transaction time-out the server reported.
      {"session", -10513, "Connection was redirected - MAIN", {55, 23, 55, 23}},
      {"queryexecution", 0, "Completion successful", {55, 23, 55, 23, 23}},
  };
  for (const auto& c : cases) {
    FakeScript breaking = Serving({SimpleReply(55, 0), {}});  // reads the COMMAND, then closes
    FakePeer peer({breaking, parallel(Serving({SimpleReply(55, 0), SimpleReply(23, 0), SimpleReply(23, 0)}))});
    settings("[CONNECTION MAIN]\n" + where(peer) + "SessionFailOverMode=" + c.mode + "\n");
    NETINFO n = LoginRecord("main", "bob", "pw");
    ca = engapica{};
    ASSERT_EQ(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), 0) << ca.szError;
    CliSession* s = CliSessionFind(static_cast<int32_t>(ca.Receipt));
    char sql[] = "select 1";
    CliQueryValues q{};
    q.Command = EngApiCommandCmd;
    q.szString1 = sql;
    int32_t rc = CliRequest(&ca, s, nullptr, &q);
    EXPECT_EQ(rc, c.code) << c.mode;
    CliErrorSet(&ca, nullptr, rc);
    EXPECT_STREQ(ca.szError, c.error) << c.mode;
    EXPECT_GE(s->Connection.Socket, 0) << c.mode;  // logged in again
    CliSessionFree(s);
    peer.finish();
    EXPECT_EQ(commandsOf(peer), c.commands) << c.mode;
  }
}

// The reply limit is the connection's MAXREPLY as the login read it: a
// session keeps its limit, the next login sees a changed setting.
TEST_F(Login_, TheReplyLimitIsReadAtLogin) {
  WireBuilder oversized(false);
  oversized.u16(4).u32(2500000).u32(0);
  FakePeer peer({parallel(Serving({SimpleReply(55, 0), oversized.bytes})),
                 parallel(Serving({SimpleReply(55, 0), SimpleReply(23, 0)}))});
  settings("[CONNECTION MAIN]\n" + where(peer) + "MAXREPLY=2000000\n");
  auto login = [&] {
    NETINFO n = LoginRecord("main", "bob", "pw");
    ca = engapica{};
    EXPECT_EQ(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), 0) << ca.szError;
    return CliSessionFind(static_cast<int32_t>(ca.Receipt));
  };
  auto command = [&](CliSession* s) {
    char sql[] = "select 1";
    CliQueryValues q{};
    q.Command = EngApiCommandCmd;
    q.szString1 = sql;
    return CliRequest(&ca, s, nullptr, &q);
  };
  CliSession* first = login();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CliSessionReplyLimit(first), 2000000);
  EnvScope raised("CORVANE", (std::string(std::getenv("CORVANE")) + " MAXREPLY: 3000000").c_str());
  EXPECT_EQ(command(first), -10512);  // 2.5 MB announced, the limit it logged in with
  CliSession* second = login();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(CliSessionReplyLimit(second), 3000000);
  EXPECT_EQ(command(second), 0);
  CliSessionFree(first);
  CliSessionFree(second);
  peer.finish();
}

TEST_F(Login_, QueryExecutionFailOverPreparesStatementsAgain) {
  ReplyFixed prepared;
  prepared.command = EngApiPrepareCmd;
  prepared.queryId = 9;
  WireBuilder b = StartReply(4, false, prepared);
  ReplyResults(&b, 4);
  FakeScript breaking = Serving({SimpleReply(55, 0), {}});
  FakePeer peer({breaking, parallel(Serving({SimpleReply(55, 0), SimpleReply(23, 0), b.finish(4),
                                             SimpleReply(23, 0)}))});
  settings("[CONNECTION MAIN]\n" + where(peer) + "SessionFailOverMode=queryexecution\n");
  NETINFO n = LoginRecord("main", "bob", "pw");
  ASSERT_EQ(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), 0) << ca.szError;
  CliSession* s = CliSessionFind(static_cast<int32_t>(ca.Receipt));
  CliStatement* kept = nullptr;
  CliStatement* unnamed = nullptr;
  ASSERT_EQ(CliStatementCreate(s, &kept), 0);
  ASSERT_EQ(CliStatementCreate(s, &unnamed), 0);
  kept->text = "select a from t";
  kept->PrepareCommand = EngApiPrepareCmd;
  kept->QueryID = 7;
  kept->RowsFetched = 40;
  unnamed->QueryID = 8;
  char sql[] = "select 1";
  CliQueryValues q{};
  q.Command = EngApiCommandCmd;
  q.szString1 = sql;
  EXPECT_EQ(CliRequest(&ca, s, nullptr, &q), 0) << ca.szError;
  EXPECT_EQ(kept->QueryID, 9);
  EXPECT_EQ(kept->RowsFetched, 0);
  EXPECT_EQ(unnamed->QueryID, -1);
  CliSessionFree(s);
  peer.finish();
  EXPECT_EQ(commandsOf(peer), (std::vector<int>{55, 23, 55, 23, 25, 23}));
  std::string sent(reinterpret_cast<const char*>(peer.packets[4].raw.data()), peer.packets[4].raw.size());
  EXPECT_NE(sent.find("select a from t"), std::string::npos);
}

TEST_F(Login_, SettingsReplayedAfterALoginAgain) {
  FakeScript breaking = Serving({SimpleReply(55, 0), SimpleReply(23, 0), {}});
  FakePeer peer({breaking, parallel(Serving({SimpleReply(55, 0), SimpleReply(23, 0), SimpleReply(23, 0),
                                             SimpleReply(23, 0), SimpleReply(23, 0)}))});
  settings("[CONNECTION MAIN]\n" + where(peer) + "SessionFailOverMode=queryexecution\nALTERDIVISION=1\n");
  NETINFO n = LoginRecord("main", "bob", "pw");
  ASSERT_EQ(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), 0) << ca.szError;
  CliSession* s = CliSessionFind(static_cast<int32_t>(ca.Receipt));
  std::strcpy(s->szSchema, "sales_2024");
  s->Duration = 30;
  char sql[] = "select 1";
  CliQueryValues q{};
  q.Command = EngApiCommandCmd;
  q.szString1 = sql;
  EXPECT_EQ(CliRequest(&ca, s, nullptr, &q), 0) << ca.szError;
  CliSessionFree(s);
  peer.finish();
  // The first login had no schema or time-out yet; ALTERDIVISION follows each login.
  std::vector<std::string> texts;
  for (const FakePacket& p : peer.packets) {
    if (p.command != 23) continue;
    texts.emplace_back(reinterpret_cast<const char*>(p.raw.data() + 115));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"ALTER SESSION ALTER DIVISION", "select 1", "ALTER SESSION ALTER DIVISION",
                                             "SET SCHEMA sales_2024", "SET TRANSACTION TIMEOUT 30", "select 1"}));
}

TEST_F(Login_, TheDistinctivePasswordIsInNoTraceNorPacketBuffer) {
  TempDir traces;
  FakePeer peer({loginAnswer(0)});
  settings("[Trace]\nCOMMTrace=3\nTraceDestination=" + traces.path() + "\n[CONNECTION MAIN]\n" + where(peer));
  CliTraceOpen(CliCommTrace(), "COMMTrace", "comm.trc");
  ASSERT_TRUE(CliTraceIsOn(CliCommTrace()));
  NETINFO n = LoginRecord("main", "bob", "Zq9-distinctive");
  ASSERT_EQ(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), 0) << ca.szError;
  CliSession* s = CliSessionFind(static_cast<int32_t>(ca.Receipt));
  std::string buffer(reinterpret_cast<const char*>(s->packet), static_cast<size_t>(s->packetSize));
  EXPECT_EQ(buffer.find("Zq9"), std::string::npos);
  CliSessionFree(s);
  CliTraceClose(CliCommTrace());
  peer.finish();
  std::ifstream in(traces.file("comm.trc"));
  std::string trace((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(trace.find("LOGIN"), std::string::npos);
  EXPECT_EQ(trace.find("Zq9"), std::string::npos);
}

TEST_F(Login_, AnEmptyConnectionNameWithHostAndPortReadsNoSection) {
  FakePeer peer({loginAnswer(0)});
  // A section that would send the login elsewhere is never read.
  settings("[CONNECTION ]\nHOST=10.255.255.1\nPORT=1\nFUNNEL=1\n");
  NETINFO n = LoginRecord("", "bob", "pw");
  std::strcpy(n.szHost, "127.0.0.1");
  n.Port = peer.port();
  ASSERT_EQ(CliLoginFailOver(&ca, 5, &n, nullptr, nullptr), 0) << ca.szError;
  EXPECT_STREQ(n.szHost, "127.0.0.1");
  CliSessionFree(CliSessionFind(static_cast<int32_t>(ca.Receipt)));
  peer.finish();
  ASSERT_EQ(peer.packets.size(), 1u);
  EXPECT_EQ(readLogin(peer.packets[0].raw, "").user, "bob");
}

}  // namespace
