// Helpers of the session and login tests: a settings file for the test's
// life and a login record.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/library/engapi.h"
#include "client/library/session/clisession.h"
#include "client/library/support/cliinternal.h"
#include "client/tests/fakepeer/fakepeer.h"
#include "client/tests/support_helpers.h"
#include "client/tests/wire_helpers.h"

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

// The library's clock and sleep replaced for the scope: a sleep moves the
// clock on at once.
class FakeClockScope {
 public:
  FakeClockScope() {
    now() = 1000000;
    CliSetClock([](CliTimeb* t) {
      t->time = now() / 1000;
      t->millitm = static_cast<int32_t>(now() % 1000);
    });
    CliSetSleep([](uint32_t ms) { now() += ms; });
  }
  ~FakeClockScope() {
    CliSetClock(nullptr);
    CliSetSleep(nullptr);
  }
  FakeClockScope(const FakeClockScope&) = delete;
  FakeClockScope& operator=(const FakeClockScope&) = delete;
  static int64_t& now() {
    static int64_t ms = 0;
    return ms;
  }
};

// A reply without a statement: fixed part and results.
inline std::vector<uint8_t> SimpleReply(int32_t command, int32_t retcode, const std::string& error = "",
                                        int64_t long1 = 0, uint32_t notices = 0) {
  ReplyFixed f;
  f.command = command;
  f.retcode = retcode;
  f.long1 = long1;
  f.notices = notices;
  WireBuilder b = StartReply(4, false, f);
  ReplyResults(&b, 4, error);
  return b.finish(4, 0);
}

// A script that greets (token "ABCDEFGHIJKLMNOP") and answers each packet in turn.
// One streamed-fetch data packet (flag word 2) holding `body`; an empty
// body ends the rows.
inline std::vector<uint8_t> DataPacket(const std::string& body) {
  WireBuilder b(false);
  b.zeros(10).raw(std::vector<uint8_t>(body.begin(), body.end()));
  return b.finish(4, 2);
}

inline std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline FakeScript Serving(std::vector<std::vector<uint8_t>> answers) {
  FakeScript s;
  for (int i = 0; i < 16; ++i) s.token[i] = static_cast<uint8_t>('A' + i);
  if (!answers.empty()) {
    s.answer = answers.front();
    s.more.assign(answers.begin() + 1, answers.end());
  }
  return s;
}

// Little-endian fields of a request as the peer read it (protocol 4).
inline uint64_t PacketField(const std::vector<uint8_t>& raw, size_t at, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width && at + i < raw.size(); ++i) v |= uint64_t{raw[at + i]} << (8 * i);
  return v;
}

// Whether a packet's bytes hold the text anywhere.
inline bool PacketHas(const FakePacket& p, const std::string& text) {
  return std::search(p.raw.begin(), p.raw.end(), text.begin(), text.end()) != p.raw.end();
}

// A session greeted by the fake peer with one statement holding query 5;
// packets() closes the client's side first, so that the peer ends at once.
class StatementPeerTest : public ::testing::Test {
 protected:
  void SetUp() override { CliSessionTableResetForTests(); }
  void TearDown() override {
    if (session) CliSessionFree(session);
    CliSessionTableResetForTests();
  }
  void connect(FakePeer& peer) {
    GreetPeer(&session, &ca, peer.port());
    ASSERT_EQ(CliStatementCreate(session, &statement), 0);
    statement->QueryID = 5;
  }
  std::vector<FakePacket> packets(FakePeer& peer) {
    CliSessionDropConnection(session);
    peer.finish();
    return peer.packets;
  }
  CliSession* session = nullptr;
  CliStatement* statement = nullptr;
  engapica ca{};
};
