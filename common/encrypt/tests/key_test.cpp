// The stored-password key setting.
#include <cstring>
#include <fstream>
#include <string>

#include "engine/tst/harness/harness.h"
#include "common/encrypt/wdbencrypt.h"
#include "common/encrypt/wdbkey.h"

namespace {

class StoredKey : public ::testing::Test {
 protected:
  void SetUp() override { use_env(""); }
  void TearDown() override { harness_setenv(nullptr); }
  void use_env(const std::string& extra) { harness_setenv(("SUPPORT:" + dir_.path() + " " + extra).c_str()); }
  void write_ini(const std::string& text) { std::ofstream(dir_.file("corvane.ini")) << text; }
  std::string key() {
    char k[WDB_KEY_MAX + 1];
    int64_t n = WdbStoredPasswordKey("SALES", k, sizeof k);
    EXPECT_EQ(n, (int64_t)strlen(k));
    return k;
  }
  TempDir dir_;
};

TEST_F(StoredKey, DefaultSettingAndOverride) {
  write_ini("[Database SALES]\nPath=/x\n");
  EXPECT_EQ(key(), "VOLTRIM");
  write_ini("[Database SALES]\nStoredPasswordKey=\n");
  EXPECT_EQ(key(), "VOLTRIM");
  write_ini("[Database OTHER]\nStoredPasswordKey=nope\n[Database SALES]\nStoredPasswordKey=Harbour7\n");
  EXPECT_EQ(key(), "Harbour7");
  use_env("StoredPasswordKey:FromEnv");
  EXPECT_EQ(key(), "FromEnv");
  use_env("StoredPasswordKey:" + std::string(200, 'z'));
  EXPECT_EQ(key(), std::string(128, 'z'));
}

TEST_F(StoredKey, ABlockStoredUnderOneKeyNeedsThatKey) {
  write_ini("[Database SALES]\n");
  std::string k1 = key();
  use_env("StoredPasswordKey:Harbour7");
  std::string k2 = key();
  const char ts[] = "2026-12-17-15.37.33.000001";
  char block[128] = "pw";
  int64_t n = sizeof block;
  WdbEncryptPermute p1{ts, 26, k1.c_str(), (int64_t)k1.size()}, p2{ts, 26, k2.c_str(), (int64_t)k2.size()};
  WdbEncrypt(0, block, &n, block, &n, &p1);
  char copy[128];
  memcpy(copy, block, n);
  WdbDecrypt(copy, &n, copy, &n, &p2);
  EXPECT_NE(memcmp(copy, "pw", 3), 0);
  WdbDecrypt(block, &n, block, &n, &p1);
  EXPECT_STREQ(block, "pw");
}

}  // namespace
