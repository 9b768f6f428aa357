// The fixture of the tests that run corvload as a user runs it against a
// real corvaned: a server on a folder of its own, a work folder, the test's
// own DBA session, and the program run in the work folder.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/library/engapi.h"
#include "client/library/support/cliinternal.h"
#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"

namespace loadertest {

class LoaderServer : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<e2e::ServerFolder>(false);
    setenv("CORVANE", folder_->corvaneVariable().c_str(), 1);
    CliConfigCacheReset();
    server_ = std::make_unique<e2e::Server>(*folder_);
    std::string why;
    ASSERT_TRUE(server_->start(&why)) << why;
    dir_ = folder_->path() + "/work";
    std::filesystem::create_directory(dir_);
    ASSERT_EQ(db_.login("DBA", "", &why), 0) << why;
  }
  void TearDown() override {
    db_.logout();
    CliTerminate();
    if (server_ && server_->running()) {
      EXPECT_EQ(server_->stop(SIGTERM), 0) << server_->standardError();
    }
  }
  void Ran(const std::string& sql) {
    e2e::Result r = db_.run(sql);
    ASSERT_GE(r.rc, 0) << sql << ": " << r.state << " " << r.error;
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name, std::ios::binary) << text; }
  std::string Read(const std::string& name) { return e2e::ReadText(dir_ + "/" + name); }
  bool Exists(const std::string& name) { return access((dir_ + "/" + name).c_str(), F_OK) == 0; }
  // The program in the work folder, "CORVANE corvane <login_>" after the
  // options (exec'd, so that an interrupt reaches it).
  int Load(std::vector<std::string> options, const std::string& script, std::string* out,
           const std::string& input = "", std::vector<std::string> env = {},
           const std::string& program = CORVLOAD_PATH, int interruptAfterMs = -1, int interruptSignal = SIGINT) {
    std::string line = "cd '" + dir_ + "' && exec '" + program + "'";
    for (const std::string& o : options) line += " '" + o + "'";
    line += " CORVANE corvane '" + login_ + "' " + script;
    env.push_back("CORVANE=" + folder_->corvaneVariable());
    out->clear();
    return e2e::RunProgram("/bin/sh", {"-c", line}, input, env, out, 60, interruptAfterMs, interruptSignal);
  }
  // The table of the export cases: INTEGER, CHAR(5), DECIMAL(8,2), one NULL.
  void ThreeColumns() {
    Ran("CREATE TABLE t (i INTEGER, c CHAR(5), d DECIMAL(8,2))");
    Ran("INSERT INTO t VALUES (1, 'ab', 12.50)");
    Ran("INSERT INTO t VALUES (22, NULL, -3.25)");
    Ran("INSERT INTO t VALUES (333, 'x,y', 0.75)");
    Ran("INSERT INTO t VALUES (4444, 'q\"z', 100.00)");
    ASSERT_EQ(db_.commit(), 0);
  }
  // A load starts only while no other session is connected: the test's
  // own logs out for the run.
  template <class F>
  int Alone(F run) {
    db_.logout();
    int rc = run();
    std::string why;
    EXPECT_EQ(db_.login("DBA", "", &why), 0) << why;
    return rc;
  }
  // Rows as committed now: the test's own transaction ends first.
  std::string Query(const std::string& sql) {
    db_.commit();
    std::string rows = e2e::Rows(db_.run(sql));
    db_.commit();
    return rows;
  }
  std::string login_ = "dba/";  // corvload's user/password argument
  std::unique_ptr<e2e::ServerFolder> folder_;
  std::unique_ptr<e2e::Server> server_;
  e2e::Session db_;
  std::string dir_;
};

}  // namespace loadertest
