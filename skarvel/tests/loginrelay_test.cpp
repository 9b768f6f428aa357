// The login's credentials: scrambled by the client library with one token,
// taken apart by the router, put together again for another token.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/encrypt/wdbencrypt.h"
#include "common/encrypt/wdblogin.h"
#include "skarvel/loginrelay.h"
#include "skarvel/msgcon.h"
#include "skarvel/skarvel.h"

namespace {

const char kTokenA[] = "ABCDEFGHIJKLMNOP";
const char kTokenB[] = "QRSTUVWXYZABCDEF";

// A password block as a client makes it for `token`: positions numbered,
// the text and its NUL over them, scrambled with the connection name (or
// the fixed key).
std::string clientBlock(const std::string& password, const char* token, bool fixedKey) {
  char block[kLoginBlock];
  for (int i = 0; i < kLoginBlock; ++i) block[i] = static_cast<char>(i);
  std::memcpy(block, password.c_str(), password.size() + 1);
  char key[WDB_FIXED_KEY_LEN + 1] = "CORVANE";
  if (fixedKey) WdbFixedLoginKey(key);
  WdbEncryptPermute keys = WdbLoginKeys(token, 16, key, static_cast<int64_t>(std::strlen(key)));
  int64_t n = kLoginBlock;
  WdbEncrypt(0, block, &n, block, &n, &keys);
  return std::string(block, kLoginBlock);
}

// The text a block holds for `token` (the engine's side of the login).
std::string plainBlock(const uint8_t* block, const char* token, const char* key) {
  char out[kLoginBlock + 1];
  std::memcpy(out, block, kLoginBlock);
  out[kLoginBlock] = 0;
  WdbEncryptPermute keys = WdbLoginKeys(token, 16, key, static_cast<int64_t>(std::strlen(key)));
  int64_t in = kLoginBlock, n = kLoginBlock;
  WdbDecrypt(out, &in, out, &n, &keys);
  return std::string(out, kLoginBlock);
}

struct Login {
  std::unique_ptr<MsgCon, MsgCon* (*)(MsgCon*)> msg{nullptr, MsgConFreeThis};
  Login(int notices, const std::string& user, const std::vector<std::string>& passwords, bool fixedKey = false,
        int areaSize = -1) {
    std::string area;
    for (const std::string& p : passwords) area += clientBlock(p, kTokenA, fixedKey);
    if (areaSize >= 0) area.resize(static_cast<size_t>(areaSize), 'x');
    msg.reset(MsgConNew(3, 0));
    MsgCreateClientApiLogin(msg.get(), notices, user.c_str(), area.data(), static_cast<int>(area.size()), "corvane",
                            nullptr, "test");
  }
};

struct Parts {
  int rc = 0, isOS = 0;
  char *user = nullptr, *user2 = nullptr, *domain = nullptr, *extra = nullptr;
  char *pw = nullptr, *pw2 = nullptr, *pwNew = nullptr;
  int l1 = 0, l2 = 0, l3 = 0;
  explicit Parts(const MsgCon* m) {
    rc = MsgConExtractUserPasswd(m, &isOS, &user, &user2, &domain, &extra, &pw, &l1, &pw2, &l2, &pwNew, &l3,
                                 "corvane", kTokenA);
  }
  ~Parts() {
    for (char** t : {&user, &user2, &domain, &extra, &pw, &pw2, &pwNew}) LoginFreeSecret(t);
  }
  static std::string s(const char* t) { return t ? t : "(none)"; }
};

TEST(LoginRelay, TheUserFieldAndTheBlocksComeApart) {
  struct Case {
    int notices;
    std::string field;
    std::vector<std::string> passwords;
    int areaSize;
    int rc;
    std::string user, user2, domain, extra, pw, pw2, pwNew;
  };
  const std::string none = "(none)";
  const Case cases[] = {
      {16, "a\"b", {"p"}, -1, 0, "a", "b", none, none, "p", none, none},
      {80, "a\"d", {"p"}, -1, 0, "a", none, "d", none, "p", none, none},
      {80, "a\"b\"d", {"p"}, -1, 0, "a", "b", "d", none, "p", none, none},
      {144, "a\"x", {"p"}, -1, 0, "a", none, none, "x", "p", none, none},
      {8, "os", {"p"}, -1, 0, "os", none, none, none, "p", none, none},
      {32, "a", {"old", "new"}, -1, 0, "a", none, none, none, "old", none, "new"},
      {32, "a", {"one", "two", "three"}, -1, 0, "a", none, none, none, "one", "two", "three"},
      {0, "a", {"one", "two"}, -1, 0, "a", none, none, none, "one", "two", none},
      {0, "a", {}, 200, -1, "a", none, none, none, none, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + " notices " + std::to_string(c.notices));
    Login login(c.notices, c.field, c.passwords, false, c.areaSize);
    Parts p(login.msg.get());
    EXPECT_EQ(p.rc, c.rc);
    EXPECT_EQ(p.isOS, (c.notices & 8) ? 1 : 0);
    EXPECT_EQ(Parts::s(p.user), c.user);
    EXPECT_EQ(Parts::s(p.user2), c.user2);
    EXPECT_EQ(Parts::s(p.domain), c.domain);
    EXPECT_EQ(Parts::s(p.extra), c.extra);
    EXPECT_EQ(Parts::s(p.pw), c.pw);
    EXPECT_EQ(Parts::s(p.pw2), c.pw2);
    EXPECT_EQ(Parts::s(p.pwNew), c.pwNew);
    EXPECT_EQ(p.l1, c.pw == none ? 0 : 128);
    EXPECT_EQ(p.l3, c.pwNew == none ? 0 : 128);
  }
  // The request itself is left as it came (it may be relayed unchanged).
  Login login(16, "a\"b", {"p"});
  Parts p(login.msg.get());
  EXPECT_STREQ(login.msg->ClientMsgQv.pcString2, "a\"b");
}

TEST(LoginRelay, ARewriteForAnotherTokenGivesTheSameLogin) {
  InitProcessLocks();
  Login login(16 | 8 | 4, "a\"b", {"secret", "second"});
  Parts p(login.msg.get());
  ASSERT_EQ(p.rc, 0);
  char field[kLoginUserText];
  uint8_t blocks[3 * kLoginBlock];
  int notices = 4;
  int n = MsgConReplaceUserPasswd(field, blocks, &notices, 3, 0, p.isOS, p.user, p.user2, p.domain, p.extra, p.pw,
                                  p.l1, p.pw2, p.l2, p.pwNew, p.l3, "corvane", kTokenB);
  ASSERT_EQ(n, 256);
  EXPECT_STREQ(field, "a\"b");
  EXPECT_EQ(notices, 16 | 8);  // what the composition says, not the client's other bits
  std::string first = plainBlock(blocks, kTokenB, "CORVANE");
  EXPECT_STREQ(first.c_str(), "secret");
  EXPECT_STREQ(plainBlock(blocks + 128, kTokenB, "CORVANE").c_str(), "second");
  EXPECT_NE(std::memcmp(blocks, clientBlock("secret", kTokenA, false).data(), 128), 0);

  // A 10-character password: its NUL, then each position holds its number.
  n = MsgConReplaceUserPasswd(field, blocks, &notices, 3, 0, 0, "u", nullptr, nullptr, nullptr, "0123456789", 128,
                              nullptr, 0, nullptr, 0, "corvane", kTokenB);
  ASSERT_EQ(n, 128);
  std::string ten = plainBlock(blocks, kTokenB, "CORVANE");
  EXPECT_EQ(ten.substr(0, 11), std::string("0123456789", 10) + '\0');
  for (int i = 11; i < 128; ++i) EXPECT_EQ(static_cast<uint8_t>(ten[static_cast<size_t>(i)]), i) << i;

  // A new password sets bit 5; the third name's kind sets 80 or 144.
  notices = 0;
  n = MsgConReplaceUserPasswd(field, blocks, &notices, 3, 0, 0, "u", "v", "dom", nullptr, "a", 128, nullptr, 0, "b",
                              128, "corvane", kTokenB);
  EXPECT_EQ(n, 256);
  EXPECT_STREQ(field, "u\"v\"dom");
  EXPECT_EQ(notices, 16 | 64 | 32);
  notices = 0;
  MsgConReplaceUserPasswd(field, blocks, &notices, 3, 0, 0, "u", nullptr, nullptr, "x", nullptr, 0, nullptr, 0,
                          nullptr, 0, "corvane", kTokenB);
  EXPECT_STREQ(field, "u\"x");
  EXPECT_EQ(notices, 16 | 128);
}

TEST(LoginRelay, TheBuiltInKeyIsKeptAndLongFieldsAreRefused) {
  InitProcessLocks();
  Login login(16 | kNoticeFixedKey, "a\"b", {"fixed"}, true);
  Parts p(login.msg.get());
  ASSERT_EQ(p.rc, 0);
  EXPECT_STREQ(p.pw, "fixed");
  char field[kLoginUserText];
  uint8_t blocks[3 * kLoginBlock];
  int notices = kNoticeFixedKey;
  ASSERT_EQ(MsgConReplaceUserPasswd(field, blocks, &notices, 3, 0, 0, p.user, p.user2, nullptr, nullptr, p.pw, 128,
                                    nullptr, 0, nullptr, 0, "corvane", kTokenB),
            128);
  EXPECT_EQ(notices, 16 | kNoticeFixedKey);
  char key[WDB_FIXED_KEY_LEN + 1];
  WdbFixedLoginKey(key);
  EXPECT_STREQ(plainBlock(blocks, kTokenB, key).c_str(), "fixed");

  // Names of one login that would not fit the 1024-byte field: refused.
  std::string big(600, 'n');
  notices = 0;
  EXPECT_EQ(MsgConReplaceUserPasswd(field, blocks, &notices, 3, 0, 0, big.c_str(), big.c_str(), nullptr, nullptr,
                                    "p", 128, nullptr, 0, nullptr, 0, "corvane", kTokenB),
            -1);
  EXPECT_EQ(notices, 0);
  std::string fits(1023, 'n');
  EXPECT_EQ(MsgConReplaceUserPasswd(field, blocks, &notices, 3, 0, 0, fits.c_str(), nullptr, nullptr, nullptr, "p",
                                    128, nullptr, 0, nullptr, 0, "corvane", kTokenB),
            128);
  EXPECT_EQ(std::strlen(field), 1023u);
}

}  // namespace
