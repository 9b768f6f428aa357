// One audit line per request: AuditWrite of a 200-character statement with a
// comma and two literals to a file of the temporary folder, on 1 and 8
// threads, against a hand-written line: the same text escaped into a
// std::string and written with one fputs under a std::mutex on an
// unbuffered stream of the same open flags. Lines per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

#include "server/jastrel/session/misc/misc.h"
#include "common/protocol/engrequest.h"

namespace {

// 200 characters: a comma outside the literals makes the field quoted.
const std::string kStatement = [] {
  std::string s = "insert into sales.orders (id, customer, note) values (1, 'ACME Trading Ltd', 'rush: call first')";
  s += " -- entered by the order desk for the spring campaign, checked twice";
  s.resize(200, ' ');
  return s;
}();

std::string tempFile(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string(name) + "." + std::to_string(getpid()))).string();
}

// A request's context on its own thread.
struct Request {
  Request() {
    env.ulThreadId = WdbGetThreadId();
    user.receipt = 0x1234000abcdeLL;
    env.xactive = &user;
    qv.iRealQueryId = 42;
    thread.pstQueryValues = &qv;
    env.pstThisThread = &thread;
  }
  envblock env{};
  userctrl user{};
  QueryValues qv{};
  ThreadInfo thread;
};

std::string g_auditFile;

void BM_AuditWrite(benchmark::State& state) {
  Request r;
  if (state.thread_index() == 0) {
    g_auditFile = tempFile("corvane_audit_bench");
    std::remove(g_auditFile.c_str());
    if (AuditInitialize(&r.env, g_auditFile.c_str()) != 0) state.SkipWithError("audit file");
    AuditStart(&r.env);
  }
  const time_t start = time(nullptr);
  const int64_t rows = 1;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        AuditWrite(&r.env, 23, 0, &start, kStatement.c_str(), "BOB", &rows, nullptr, "00000"));
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    AuditFinalize(&r.env);
    std::remove(g_auditFile.c_str());
  }
}
BENCHMARK(BM_AuditWrite)->Threads(1)->Threads(8)->UseRealTime();

// The anchor: the same escaping rules written directly.
void escape(std::string& out, const char* text) {
  bool quote = false;
  std::string f;
  f.reserve(strlen(text) + 8);
  for (const char* p = text; *p; p++) {
    switch (*p) {
      case '"': quote = true; f += "\"\""; break;
      case ',':
      case '\n': quote = true; f += *p; break;
      case '\r': break;
      default: f += *p; break;
    }
  }
  if (quote) out += '"';
  out += f;
  if (quote) out += '"';
}

FILE* g_anchorFile = nullptr;
std::mutex g_anchorMutex;

void BM_Anchor(benchmark::State& state) {
  // The fields around the statement, as long as AuditWrite's.
  const std::string head = "2027-01-01 00:00:00,000abcde,42,command,0,0,1,";
  const std::string tail = ",BOB,,\n";
  std::string path;
  if (state.thread_index() == 0) {
    path = tempFile("corvane_audit_anchor");
    std::remove(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    g_anchorFile = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (!g_anchorFile) {
      state.SkipWithError("anchor file");
    } else {
      setvbuf(g_anchorFile, nullptr, _IONBF, 0);
    }
  }
  for (auto _ : state) {
    std::string line = head;
    escape(line, kStatement.c_str());
    line += tail;
    std::lock_guard lock(g_anchorMutex);
    benchmark::DoNotOptimize(fputs(line.c_str(), g_anchorFile));
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    if (g_anchorFile) fclose(g_anchorFile);
    g_anchorFile = nullptr;
    std::remove(path.c_str());
  }
}
BENCHMARK(BM_Anchor)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
