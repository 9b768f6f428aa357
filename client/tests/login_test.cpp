// Logins against the fake peer: the login request and its password blocks
// as the server reads them, set-up failures, fail-over lists.
#include <gtest/gtest.h>

#include <cstring>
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
#include "server/lib/encrypt/wdbencrypt.h"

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

}  // namespace
