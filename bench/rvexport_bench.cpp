// Results to a file against corvaned through unixODBC and the product
// driver: a select of 200,000 rows x 5 columns (integers and 20-character
// texts) exported as CSV by a result view in file mode (the worker on its
// thread, the rows through the hidden window into the file) against a
// hand-written ODBC fetch loop writing the same CSV bytes with fwrite. The
// two files are compared once, outside the timing.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/win/win.h"
#include "bench/bigtable.h"
#include "server/comm/tests/e2e/e2e_server.h"
#include "worksheet/results/resultview.h"
#include "worksheet/results/sxbatch.h"
#include "worksheet/results/tests/sxodbcenv.h"

size_t HandCsv(void* connection, const char* sql, uint32_t blockRows, const char* path, const char* nullText);

namespace {

constexpr uint32_t kBlock = 1000;
constexpr char kBig[] = "select i, j, s, t, u from big";

bool g_done = false;

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == SRVN_DONE) g_done = true;
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

struct World {
  e2e::ServerFolder folder;
  e2e::Server server{folder};
  void* dbc = nullptr;
  bool ok = false;
  HWND host = nullptr, view = nullptr;
  std::string viewFile, handFile;
  World() {
    ok = StartWithBigTable(folder, server, &dbc);
    if (!ok) return;
    AfxWinInit();
    WNDCLASSEXA wc;
    ResultViewFillClass(&wc);
    RegisterClassExA(&wc);
    WNDCLASSEXA h{};
    h.cbSize = sizeof h;
    h.lpfnWndProc = &HostProc;
    h.lpszClassName = "ExportBenchHost";
    RegisterClassExA(&h);
    host = CreateWindowExA(0, "ExportBenchHost", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    view = CreateWindowExA(0, kResultViewClass, "", WS_CHILD, 0, 0, 600, 300, host,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(11)), nullptr, nullptr);
    ResultViewSettings s;
    memset(&s, 0, sizeof s);
    s.mask = 0xFFFFF;
    s.BufferSize = kBlock;
    s.ExportFormat = 1;
    s.UseCodepage = 3;
    s.historyHandle = s.tempHandle = -1;
    strcpy(s.NullValue, "NULL");
    SendMessageA(view, SRVM_SETOPTIONS, 0, reinterpret_cast<LPARAM>(&s));
    SendMessageA(view, SRVM_SETVIEWTYPE, 3, 0);
    SendMessageA(view, SRVM_SETCONNECTION, 0, reinterpret_cast<LPARAM>(dbc));
    SendMessageA(view, SRVM_SETSQL, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(kBig));
    viewFile = folder.path() + "/view.csv";
    handFile = folder.path() + "/hand.csv";
    SendMessageA(view, SRVM_SETRESULTFILE, 0, reinterpret_cast<LPARAM>(viewFile.c_str()));
  }
  ~World() {
    if (host != nullptr) DestroyWindow(host);
    while (SxRunningThreads() != 0) AfxPumpMessages();
    CloseTestConnection(dbc);
    server.stop(SIGTERM);
  }
};

World& world() {
  static World w;
  return w;
}

void RunView(World& w) {
  g_done = false;
  SendMessageA(w.view, SRVM_EXECUTE, 0, 0);
  // The worker reaches this thread only by sends: served as they come.
  AfxWaitServing([] { return g_done; });
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_ViewCsv200k(benchmark::State& state) {
  World& w = world();
  if (!w.ok) return state.SkipWithError("no server or no table");
  for (auto _ : state) RunView(w);
  state.SetItemsProcessed(state.iterations() * 200000);
  HandCsv(w.dbc, kBig, kBlock, w.handFile.c_str(), "NULL");
  if (Read(w.viewFile) != Read(w.handFile)) state.SkipWithError("the two files differ");
}

void BM_HandCsv200k(benchmark::State& state) {
  World& w = world();
  if (!w.ok) return state.SkipWithError("no server or no table");
  for (auto _ : state) benchmark::DoNotOptimize(HandCsv(w.dbc, kBig, kBlock, w.handFile.c_str(), "NULL"));
  state.SetItemsProcessed(state.iterations() * 200000);
}

}  // namespace

BENCHMARK(BM_ViewCsv200k)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HandCsv200k)->Unit(benchmark::kMillisecond)->Iterations(5);
