// Remote administration over the loopback: CDatabaseViewEntry::getPort
// through talvojni against the project's service (one RMI round trip),
// beside a client-library round trip of a one-row SELECT to a corvaned on
// the same machine. Latency per request; no target.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <csignal>
#include <memory>
#include <string>

#include "server/comm/tests/e2e/e2e_client.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "talvo/java/tests/install.h"
#include "talvo/jni/talvojni.h"

namespace {

using talvo_install::wide;

// One service and one client for the process: a JVM is started once, and
// the benchmark's function runs more than once.
struct Service {
  talvo_install::Installation install;
  std::unique_ptr<CTalvo> client;
  std::unique_ptr<CDatabaseViewEntry> entry;
  bool ok = false;
  Service() {
    if (!install.startServer()) return;
    install.initializeClient();
    client.reset(CTalvo::create());
    JavaString password = client->encryptPassword(u"secret");
    client->connect(u"", u"root", password.GetBuffer(), u"127.0.0.1", install.port);
    std::unique_ptr<CDatabaseStorage> storage(client->getDatabaseStorage());
    std::unique_ptr<CDatabaseEntry> fresh(storage->lockNewDatabase());
    fresh->setName(u"b1");
    storage->unlockNewDatabase(fresh.get(), true, false);
    std::unique_ptr<CDatabaseN> db(storage->getFirstDatabase());
    std::unique_ptr<CDatabaseViewEntry> view(db->lockNewView());
    view->setName(u"v1");
    db->unlockNewView(view.get(), true);
    std::unique_ptr<CDatabaseView> v(db->getFirstView());
    entry.reset(v->getEntry());
    ok = true;
  }
  ~Service() {
    entry.reset();
    if (client) client->disconnect();
    client.reset();
    install.stopServer();
  }
};

void BM_GetPortThroughTheService(benchmark::State& state) {
  static Service service;
  if (!service.ok) {
    state.SkipWithError("the service did not start");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(service.entry->getPort());
}
BENCHMARK(BM_GetPortThroughTheService)->UseRealTime();

struct Engine {
  e2e::ServerFolder folder;
  std::unique_ptr<e2e::Server> server;
  e2e::Session session;
  bool ok = false;
  Engine() {
    setenv("CORVANE", folder.corvaneVariable().c_str(), 1);
    server = std::make_unique<e2e::Server>(folder);
    std::string why;
    if (!server->start(&why) || session.login("DBA", "") != 0) return;
    session.run("CREATE TABLE t (k INTEGER)");
    session.run("INSERT INTO t VALUES (1)");
    ok = true;
  }
  ~Engine() {
    session.logout();
    if (server) server->stop(SIGTERM);
  }
};

void BM_SelectThroughTheClientLibrary(benchmark::State& state) {
  static Engine engine;
  if (!engine.ok) {
    state.SkipWithError("corvaned did not start");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(engine.session.run("SELECT k FROM t").rows);
}
BENCHMARK(BM_SelectThroughTheClientLibrary)->UseRealTime();

}  // namespace
