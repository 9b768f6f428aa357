/*
 * Plays the other server for statements that work over remote connections. Installing copies the
 * current service table, replaces its connect, prepare, describe, end and command entries, and
 * makes the copy the active one; uninstalling puts the saved services back. The entries log what
 * they receive in one script and answer from what the test put there. A mutex guards the log and
 * the counters, because commands may arrive from several threads.
 */
#include "server/jastrel/ddl/table/testing/rmtscript.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/util/heap.h"
#include "common/protocol/engrequest.h"

namespace {

RmtScript script;
std::mutex lock;
ddServices saved{}, scripted{};
bool installed = false;
int32_t nextQd = 40;

// Copies the text with its terminator into the call heap, as the described names must outlive this
// function.
char* heapText(envblock* env, const std::string& s) {
  auto* p = static_cast<char*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(s.size()) + 1));
  memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

int64_t connect(envblock*, EngApiCA* ca, int64_t connId) {
  std::lock_guard<std::mutex> g(lock);
  script.received.push_back("connect " + std::to_string(connId));
  *ca = EngApiCA{};
  ca->lServerId = 3;
  // Later calls bring only the area, so its address is the key to the connection number.
  script.areas[ca] = connId;
  return script.serverType;
}

// Runs with the lock already held by its caller and must not take it itself, as the mutex is not
// recursive. An area that never went through connect gives -1.
int64_t connOf(const EngApiCA* ca) {
  const auto conn = script.areas.find(ca);
  return conn == script.areas.end() ? -1 : conn->second;
}

int64_t command(EngApiCA* ca, const char* text) {
  // The other server's time, outside the lock: commands on several
  // connections overlap as on real servers.
  if (const int64_t ms = script.commandMillis) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  std::lock_guard<std::mutex> g(lock);
  const int64_t conn = connOf(ca);
  script.received.push_back("command " + std::to_string(conn) + " " + text);
  // A connection listed here fails at every command, and those commands are not counted towards
  // failCommandAt.
  const auto fails = script.commandFails.find(conn);
  if (fails != script.commandFails.end()) {
    snprintf(ca->acHardError, sizeof ca->acHardError, "%s", fails->second.c_str());
    return -1;
  }
  const auto rows = script.commandRows.find(conn);
  ca->lRowCount = rows == script.commandRows.end() ? 0 : rows->second;
  // The count runs over all connections together. With failCommandAt 3 the commands counted 1 and
  // 2 answer 0, the one counted 3 fails and later ones answer 0 again.
  if (++script.commands != script.failCommandAt) return 0;
  snprintf(ca->acHardError, sizeof ca->acHardError, "%s", script.commandError.c_str());
  return -1;
}

int64_t prepare(EngApiCA* ca, const char* text) {
  std::lock_guard<std::mutex> g(lock);
  script.received.push_back(std::string("prepare ") + text);
  // Connections in prepares are exempt from the error. A refused prepare uses up no descriptor and
  // leaves open unchanged.
  if (!script.prepareError.empty() && !script.prepares.count(connOf(ca))) {
    snprintf(ca->acHardError, sizeof ca->acHardError, "%s", script.prepareError.c_str());
    return -1;
  }
  script.open++;
  return nextQd++;
}

sqlda* describe(envblock* env, EngApiCA*, int32_t qd) {
  std::lock_guard<std::mutex> g(lock);
  script.received.push_back("describe " + std::to_string(qd));
  const int n = static_cast<int>(script.columns.size());
  // Domain names take extra entries behind the columns: 2 columns and 2 domains allocate 4
  // entries, with the domains at 2 and 3, while sqln and sqld stay 2.
  const int all = n + static_cast<int>(script.domains.size());
  auto* d = static_cast<sqlda*>(hpAlloc(env, x_CallHeap, static_cast<int64_t>(SQLDASIZE(all))));
  // The domain entries receive only a name, so their other fields must already be zero.
  memset(d, 0, SQLDASIZE(all));
  memcpy(d->sqldaid, script.domains.empty() ? "SQLDA   " : "SQLDC00 ", 8);
  d->sqln = d->sqld = static_cast<int16_t>(n);
  for (int i = 0; i < n; i++) {
    sqlvar* v = sqlda_var(d, i);
    v->sqltype = script.columns[i].type;
    v->sqllen = script.columns[i].len;
    v->sqlflags = script.columns[i].flags;
    v->sqlname = heapText(env, script.columns[i].name);
  }
  for (size_t i = 0; i < script.domains.size(); i++)
    sqlda_var(d, n + static_cast<int>(i))->sqlname = heapText(env, script.domains[i]);
  return d;
}

int64_t end(EngApiCA*, int32_t qd) {
  std::lock_guard<std::mutex> g(lock);
  script.received.push_back("end " + std::to_string(qd));
  // Prepares add to open and ends subtract, so a statement left open shows as a surplus.
  script.open--;
  return 0;
}

}  // namespace

RmtScript& rmtScript() { return script; }

void rmtScriptInstall() {
  script = RmtScript{};
  nextQd = 40;
  // Read only at the first install. At a repeated one the active table may already be the scripted
  // one, and saving that would make the uninstall restore the doubles.
  if (!installed) saved = ddUp();
  installed = true;
  // Services that are not replaced below keep working as before.
  scripted = saved;
  scripted.rmtConnect = connect;
  scripted.EngApiPrepare = prepare;
  scripted.rmtDCDesc = describe;
  scripted.EngApiQend = end;
  scripted.EngApiCommand = command;
  ddSetServices(&scripted);
}

void rmtScriptUninstall() {
  if (!installed) return;
  installed = false;
  // Static, so the address passed on stays valid after the return.
  static ddServices restored;
  restored = saved;
  ddSetServices(&restored);
}
