// The configuration model on the file a real server and client read:
// scripts/run's corvane.ini with a connection added and saved (CR LF lines)
// still starts corvaned, and corvisql connects through both connections.
#include <signal.h>
#include <stdlib.h>

#include <string>

#include "client/zephrin/Libraries/Atomic/tests/atomic_fixture.h"
#include "client/zephrin/OdbcConfig/OdbcConfig.h"
#include "server/comm/tests/e2e/e2e_server.h"

using namespace Atomic;
using namespace Atomic::OdbcConfig;

namespace {

class OdbcConfigE2e : public AtomicTest {};

void AddConnection(const std::string& settings, int port) {
  String* path = String::FromUTF8(settings.c_str());
  CorvaneIni ini(path);
  delete path;
  auto* c = new Connection_IPv4(String::FromStatic(u"REMOTE"));
  c->SetHost(u"127.0.0.1");
  c->SetPort(static_cast<uint32_t>(port));
  ini.GetConnections()->Add(c);
  ini.SetApiTrace(0);
  ini.Save();
}

TEST_F(OdbcConfigE2e, ASavedCorvaneIniStillServes) {
  e2e::ServerFolder folder;
  folder.writeRunSettings();
  AddConnection(folder.settingsFile(), folder.port());
  e2e::Server server(folder);
  std::string why;
  ASSERT_TRUE(server.start(&why)) << why;
  // A port taken meanwhile made the harness write the settings anew.
  if (e2e::ReadText(folder.settingsFile()).find("[CONNECTION REMOTE]") == std::string::npos) {
    AddConnection(folder.settingsFile(), folder.port());
  }
  std::string text = e2e::ReadText(folder.settingsFile());
  EXPECT_EQ(text.rfind("\r\n[Connection CORVANE]\r\n", 0), 0u) << text;
  for (const char* connection : {"CORVANE", "REMOTE"}) {
    std::string out;
    int status = e2e::RunProgram(CORVISQL_PATH, {"-b0", connection, "corvane", "dba/"}, ".exit\n",
                                 {"CORVANE=" + folder.corvaneVariable()}, &out, 60);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find(std::string("SESSION  1:  ") + connection + "@corvane"), std::string::npos) << out;
  }
  EXPECT_EQ(server.stop(SIGTERM), 0) << server.standardError();
}

}  // namespace
