// A session over the real layers on a database made by the real database
// creation: the program's service tables, the global allocation, PUBLIC's
// login and the open of schema SYSTEM, as the server's start-up session does.
// Creation runs hundreds of catalog statements, so a test program creates
// the database once in a private folder and each test starts from a file
// copy of it. SUPPORT points at a copy of the build's support files. Tests
// only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/jastrel/util/envblock.h"

// One fetched value as text: NULL is nullopt-like (null true).
struct RealValue {
  bool null = true;
  int64_t type = 0;  // the client type code new_internal_xmoveget gives
  std::string text;  // the value's bytes
};
using RealRow = std::vector<RealValue>;

class RealSession {
 public:
  RealSession() = default;
  ~RealSession() { stop(); }
  RealSession(const RealSession&) = delete;
  RealSession& operator=(const RealSession&) = delete;
  // The session on a fresh copy of the program's database (made first when
  // missing or stale); "" or what failed. stop() ends it and frees the
  // globals.
  std::string start();
  void stop();

  // Runs body inside a request of the session (its env: the user, the open
  // database); "" when it returns, else the raised code and message.
  std::string run(const std::function<void(envblock* env)>& body);
  // A statement through the internal prepare and execute: for a query the
  // rows of its first `columns` result columns (all when -1); for a data
  // change the changed-row count in *changed. "" or the error.
  std::string query(const std::string& sql, std::vector<RealRow>* rows, int64_t* changed = nullptr);
  std::string exec(const std::string& sql, int64_t* changed = nullptr) { return query(sql, nullptr, changed); }
  // A query's rows through query() as "v|v" lines (NULL for a null),
  // sorted unless ordered; or the one line "error: " and the error.
  std::vector<std::string> textRows(const std::string& sql, bool ordered = false);

  // A statement through the request entry (command 23), as a client sends
  // it; "" or the code and the first condition ("-144 23700: message"). A
  // query it opens is closed.
  std::string command(const std::string& sql);
  std::string commit();
  // The first condition of the last request's diagnostics (command 18):
  // "SQLSTATE: message", or "" without one.
  std::string diagnostics();
  // Ends the session and logs in as user (the start-up session logs in as
  // PUBLIC with the internal receipt) and opens its default schema.
  std::string loginAs(const char* user, const char* password);
  // Logs in one more session as user beside the current one and opens its
  // default schema; receipt_ names the new one (keep the old receipt to turn
  // back to it). logout() ends the session receipt_ names.
  std::string loginBeside(const char* user, const char* password);
  std::string logout();

  int64_t receipt_ = 0;
  // Engine settings added to the session's (for example "MC:4"), read by
  // start().
  std::string settings_;
  // Called by query() with the statement's descriptor once it is prepared.
  std::function<void(int64_t qd)> onPrepared_;

 private:
  int64_t allocate();
  std::string login(const char* user = "PUBLIC", const char* password = "", bool internal = true);
  std::string open(const char* schema = "SYSTEM");
  void logoutAndFree();
  bool up_ = false;
};

class RealCatalogTest : public ::testing::Test, public RealSession {
 protected:
  void SetUp() override { ASSERT_EQ(start(), ""); }
  void TearDown() override { stop(); }
};
