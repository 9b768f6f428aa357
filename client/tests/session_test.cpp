// Sessions: the table's numbering, the connection settings, the login record
// handed back, and the password blocks as the server unscrambles them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client/library/clisupport.h"
#include "client/library/session/clisession.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/session_helpers.h"
#include "common/encrypt/wdbencrypt.h"

namespace {

class Sessions : public SessionTest {};

TEST_F(Sessions, NumbersOnlyGrowSoAStaleReceiptFindsNothing) {
  CliSession* a = nullptr;
  CliSession* b = nullptr;
  ASSERT_EQ(CliSessionCreate(&a), 0);
  ASSERT_EQ(CliSessionCreate(&b), 0);
  // The exact numbers hold because the fixture empties and resets the table before each test.
  EXPECT_EQ(a->Number, 100);
  EXPECT_EQ(b->Number, 101);
  EXPECT_EQ(a->Connection.Socket, -1);
  EXPECT_EQ(CliSessionFind(101), b);
  CliSessionFree(a);
  CliSessionFree(b);
  EXPECT_EQ(CliSessionFind(100), nullptr);
  CliSession* c = nullptr;
  ASSERT_EQ(CliSessionCreate(&c), 0);
  EXPECT_EQ(c->Number, 102);  // the emptied table does not start again at 100
  EXPECT_EQ(CliSessionFind(100), nullptr);
  // Finds the session by number and returns it locked, so it is paired with an unlock; unlocking a
  // null session is accepted.
  EXPECT_EQ(CliSessionLock(102), c);
  CliSessionUnlock(c);
  CliSessionUnlock(nullptr);
}

TEST_F(Sessions, FunnelMatchesNamesWithoutCaseAndPasswordExactly) {
  CliSession* s = nullptr;
  ASSERT_EQ(CliSessionCreate(&s), 0);
  NETINFO n = LoginRecord("Main", "Bob", "Secret");
  // The comma expression puts port and host into the record before its address is passed, because
  // this test writes no settings file to take them from.
  ASSERT_EQ(CliSessionConnectSettings(nullptr, s, &(n.Port = 5000, std::strcpy(n.szHost, "h"), n)), 0);
  EXPECT_STREQ(s->szConnection, "MAIN");
  NETINFO same = LoginRecord("main", "BOB", "Secret");
  EXPECT_EQ(CliSessionFindFunnel(&same), s);
  // Differs from the match above in the password's case alone; connection and user would still be
  // found.
  NETINFO other = LoginRecord("main", "bob", "secret");
  EXPECT_EQ(CliSessionFindFunnel(&other), nullptr);
}

TEST_F(Sessions, ConnectSettingsReadTheConnectionSection) {
  settings(
      "[CONNECTION MAIN]\nHOST=dbhost\nPORT=7000\nREMOTENAME=far\nSSL=1\n"
      "[CONNECTION NOPORT]\nHOST=dbhost\n");
  CliSession* s = nullptr;
  ASSERT_EQ(CliSessionCreate(&s), 0);
  engapica ca{};
  NETINFO n = LoginRecord("main", "bob", "pw");
  // The lower-case "main" finds [CONNECTION MAIN], and the remote name is stored in upper case
  // like the connection name.
  ASSERT_EQ(CliSessionConnectSettings(&ca, s, &n), 0);
  EXPECT_STREQ(s->szHost, "dbhost");
  EXPECT_EQ(s->Port, 7000);
  EXPECT_STREQ(s->szRemoteName, "FAR");
  EXPECT_EQ(s->bSSL, 1);

  NETINFO missing = LoginRecord("noport", "bob", "pw");
  // The section has a host but no port, and the error text has to name the absent entry.
  EXPECT_EQ(CliSessionConnectSettings(&ca, s, &missing), -10101);
  EXPECT_NE(std::string(ca.szError).find("PORT"), std::string::npos) << ca.szError;

  // No connection name: host and port of the record, no section read.
  NETINFO direct = LoginRecord("", "bob", "pw");
  std::strcpy(direct.szHost, "127.0.0.1");
  direct.Port = 9;
  ASSERT_EQ(CliSessionConnectSettings(&ca, s, &direct), 0);
  EXPECT_STREQ(s->szHost, "127.0.0.1");
  // The same session was set up with SSL and a remote name above, so these checks show that a
  // second call clears them instead of carrying them over.
  EXPECT_EQ(s->bSSL, 0);
  EXPECT_STREQ(s->szRemoteName, "");
}

TEST_F(Sessions, FetchBufferAndConnectionAttempts) {
  settings(
      "[CONNECTION ZERO]\nFETCHBUFFER=0\n[CONNECTION NEG]\nFETCHBUFFER=-5\n[CONNECTION BIG]\nFETCHBUFFER=4096\n"
      "[CONNECTION RETRY]\nCONNECTDELAY=2\nCONNECTRETRY=3\n[CONNECTION NODELAY]\nCONNECTRETRY=3\n"
      "[CONNECTION TIMED]\nCONNECTTIMEOUT=7\nCONNECTDELAY=1\nCONNECTRETRY=2\n");
  // An explicit 0 selects the large size, while a negative value, an absent section and an empty
  // section name all fall back to 524288.
  struct {
    const char* section;
    int32_t size;
  } buffers[] = {{"CONNECTION ZERO", 32768000}, {"CONNECTION NEG", 524288}, {"CONNECTION BIG", 4096},
                 {"CONNECTION NONE", 524288}, {"", 524288}};
  for (const auto& c : buffers) EXPECT_EQ(CliSessionFetchBufferSize(c.section), c.size) << c.section;

  // Retries count only together with a delay: NODELAY asks for 3 and gets 0. With retries but no
  // time-out of its own, RETRY gets 1. A login time-out of 30 replaces the 7 of the section but
  // leaves retries and delay alone.
  struct {
    const char* section;
    int32_t loginTimeout, timeout, retries, delay;
  } plans[] = {{"CONNECTION RETRY", 0, 1, 3, 2},
               {"CONNECTION NODELAY", 0, 0, 0, 0},
               {"CONNECTION TIMED", 0, 7, 2, 1},
               {"CONNECTION TIMED", 30, 30, 2, 1}};
  for (const auto& c : plans) {
    CliConnectPlan p = CliSessionConnectPlan(c.section, c.loginTimeout);
    EXPECT_EQ(p.timeout, c.timeout) << c.section;
    EXPECT_EQ(p.retries, c.retries) << c.section;
    EXPECT_EQ(p.delay, c.delay) << c.section;
  }
}

TEST_F(Sessions, NetinfoComesBackWithoutSecondUserOrNewPassword) {
  CliSession* s = nullptr;
  ASSERT_EQ(CliSessionCreate(&s), 0);
  NETINFO n = LoginRecord("", "bob", "pw");
  std::strcpy(n.szHost, "h");
  n.Port = 1;
  std::strcpy(n.szUID2, "carol");
  std::strcpy(n.szNewPWD, "next");
  ASSERT_EQ(CliSessionConnectSettings(nullptr, s, &n), 0);
  NETINFO out;
  // Filled with a nonzero pattern so that the empty strings and the zero LoadFlags below must have
  // been written by the call.
  std::memset(&out, 0x5A, sizeof out);
  ASSERT_EQ(CliSessionNetinfoGet(nullptr, s, &out), 0);
  EXPECT_STREQ(out.szUID, "bob");
  EXPECT_STREQ(out.szPWD, "pw");
  EXPECT_STREQ(out.szUID2, "");
  EXPECT_STREQ(out.szNewPWD, "");
  EXPECT_EQ(out.LoadFlags, 0);
  engapica ca{};
  EXPECT_EQ(CliSessionNetinfoGet(&ca, s, nullptr), -10000);
  EXPECT_STREQ(ca.szError, "Missing NETINFO buffer");
}

TEST_F(Sessions, ConnectErrorKeepsOnlyConnectionStates) {
  engapica ca{};
  EXPECT_EQ(CliConnectError(&ca, 0, "CONNECTION X", "HOST"), 0);
  EXPECT_EQ(CliConnectError(&ca, -104, "CONNECTION X", "HOST"), -10101);
  EXPECT_NE(std::string(ca.szError).find("HOST"), std::string::npos) << ca.szError;
}

// What the server does with a block: unscramble it with the same key text,
// in its own byte order (a big-endian server reads big-endian words).
std::vector<uint8_t> unscramble(const uint8_t* block, const char* token, const char* key,
                                bool bigEndianServer = false) {
  // Works on a copy, because both branches decode in place and the caller's block should stay as
  // it was sent.
  std::vector<uint8_t> out(block, block + 128);
  // The keys come from the 16-byte token and the key text together, so a block decodes correctly
  // only with the pair it was made with.
  WdbEncryptPermute keys = WdbLoginKeys(token, 16, key, static_cast<int64_t>(std::strlen(key)));
  int64_t n = 128;
  if (bigEndianServer) {
    xdecvst(out.data(), n, xgetseed(&keys, true), true);
  } else {
    WdbDecrypt(reinterpret_cast<char*>(out.data()), &n, reinterpret_cast<char*>(out.data()), &n, &keys);
  }
  return out;
}

TEST_F(Sessions, PasswordBlocksUnscrambleOnTheServerInBothByteOrders) {
  CliSession* s = nullptr;
  ASSERT_EQ(CliSessionCreate(&s), 0);
  std::strcpy(s->szConnection, "MAIN");
  const char* token = "ABCDEFGHIJKLMNOP";
  std::string long128(128, 'x');
  long128[0] = 'L';
  std::string longer = long128 + "yz";
  struct {
    std::string password;
    std::vector<uint8_t> expect;
  } cases[] = {{"abc", {}}, {long128, {}}, {longer, {}}};
  // A short password is followed by a zero byte, and each later byte holds its own position: byte
  // 4 is 4, byte 127 is 127. At 128 characters there is no room for a terminator, and the
  // 130-character password is cut to the same 128.
  cases[0].expect = {'a', 'b', 'c', 0};
  for (int i = 4; i < 128; ++i) cases[0].expect.push_back(static_cast<uint8_t>(i));
  cases[1].expect.assign(long128.begin(), long128.end());
  cases[2].expect.assign(long128.begin(), long128.end());
  for (int order = 0; order < 2; ++order) {
    s->bBigEndian = order;
    for (const auto& c : cases) {
      uint8_t block[128];
      ASSERT_EQ(CliPasswordBlock(nullptr, s, reinterpret_cast<const uint8_t*>(token), 16, block, 128,
                                 c.password.c_str(), 129),
                0);
      // Compares the first four bytes, enough to show that the password does not stand in the
      // block as plain text.
      EXPECT_NE(std::memcmp(block, c.expect.data(), 4), 0);  // scrambled
      // No remote name is set, so the connection name "MAIN" is the key text.
      EXPECT_EQ(unscramble(block, token, "MAIN", order == 1), c.expect) << c.password.size() << " order " << order;
    }
  }
}

TEST_F(Sessions, PasswordBlockKeyChoice) {
  settings("[CONNECTION KEYED]\nLOGINKEY=k3y-from-settings\n");
  CliSession* s = nullptr;
  ASSERT_EQ(CliSessionCreate(&s), 0);
  const char* token = "QRSTUVWXYZABCDEF";
  uint8_t block[128];
  // Builds a block for "pw" and checks the return value: 0 when a name is the key, 1 in fixed-key
  // mode.
  auto block0 = [&](int32_t expected) {
    EXPECT_EQ(CliPasswordBlock(nullptr, s, reinterpret_cast<const uint8_t*>(token), 16, block, 128, "pw", 129),
              expected);
  };
  // Remote name wins over the connection name.
  std::strcpy(s->szConnection, "KEYED");
  std::strcpy(s->szRemoteName, "FAR");
  block0(0);
  // Byte 2 is the zero that ends "pw", so it comes out right when the block was scrambled with the
  // key given here.
  EXPECT_EQ(unscramble(block, token, "FAR")[2], 0);
  // Fixed-key mode: the setting replaces the built-in key.
  s->features = kCliFeatureFixedKey;
  block0(1);
  EXPECT_EQ(unscramble(block, token, "k3y-from-settings")[2], 0);
  // No name at all: no key.
  s->features = 0;
  s->szRemoteName[0] = 0;
  s->szConnection[0] = 0;
  engapica ca{};
  // With both names empty there is nothing to derive a key from, so the call fails instead of
  // scrambling with an empty key.
  EXPECT_EQ(CliPasswordBlock(&ca, s, reinterpret_cast<const uint8_t*>(token), 16, block, 128, "pw", 129),
            -10101);
  EXPECT_STREQ(ca.szError, "Invalid connection information: connection name missing");
}

}  // namespace
