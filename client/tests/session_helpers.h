// Helpers of the session and login tests: a settings file for the test's
// life and a login record.
#pragma once

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client/library/engapi.h"
#include "client/library/session/clisession.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/support_helpers.h"

// corvane.ini in a fresh folder, with CORVANE pointing at it.
class SettingsScope {
 public:
  void write(const std::string& text) {
    std::ofstream(dir_.file("corvane.ini")) << text;
    env_.reset();  // restore before the next scope saves
    env_ = std::make_unique<EnvScope>("CORVANE", ("SUPPORT: " + dir_.path()).c_str());
    CliConfigCacheReset();
  }

 private:
  TempDir dir_;
  std::unique_ptr<EnvScope> env_;
};

inline NETINFO LoginRecord(const char* connection, const char* user, const char* password) {
  NETINFO n;
  std::memset(&n, 0, sizeof n);
  std::strcpy(n.szConnection, connection);
  std::strcpy(n.szCatalog, "sales");
  std::strcpy(n.szUID, user);
  std::strcpy(n.szPWD, password);
  return n;
}

// Starts and ends with no session and no cached settings file.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CliConfigCacheReset();
    CliSessionTableResetForTests();
  }
  void TearDown() override {
    CliSessionTableResetForTests();
    CliConfigCacheReset();
  }
  void settings(const std::string& text) { file.write(text); }
  SettingsScope file;
};

// A new session greeted by the fake peer on `port` (5-second time-out).
inline void GreetPeer(CliSession** session, engapica* ca, int port) {
  ASSERT_EQ(CliSessionCreate(session), 0);
  std::snprintf((*session)->szHost, sizeof (*session)->szHost, "127.0.0.1");
  (*session)->Port = port;
  (*session)->FetchBufferSize = 524288;
  uint8_t token[16];
  ASSERT_EQ(CliHello(ca, *session, 5, nullptr, token), 0);
}
