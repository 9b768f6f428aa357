// Procedure windows against the class-library ones: 100,000 sends to a
// window whose class has a procedure (SendMessageA) against as many
// CWnd::SendMessage calls to a message-map window; and PeekMessageA
// (PM_NOREMOVE) with 1,000 posted records queued against a std::deque scan
// for the same record.
#include <benchmark/benchmark.h>

#include <deque>

#include "platform/win/win.h"
#include "platform/win/win32.h"

namespace {

constexpr UINT kPing = WM_USER + 1, kAbsent = WM_USER + 2;

LRESULT CALLBACK PingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPing) return static_cast<LRESULT>(wParam) + 1;
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

class MapWnd : public CWnd {
 protected:
  LRESULT OnPing(WPARAM w, LPARAM) { return static_cast<LRESULT>(w) + 1; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(MapWnd, CWnd)
  ON_MESSAGE(kPing, OnPing)
END_MESSAGE_MAP()

HWND ProcedureWindow() {
  static bool registered = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &PingProc;
    wc.lpszClassName = "BenchPing";
    return RegisterClassExA(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowExA(0, "BenchPing", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

void BM_SendMessageA_ProcedureWindow(benchmark::State& state) {
  AfxWinInit();
  HWND h = ProcedureWindow();
  for (auto _ : state) {
    LRESULT sum = 0;
    for (int i = 0; i < 100000; ++i) sum += SendMessageA(h, kPing, static_cast<WPARAM>(i), 0);
    benchmark::DoNotOptimize(sum);
  }
  DestroyWindow(h);
}
BENCHMARK(BM_SendMessageA_ProcedureWindow)->Unit(benchmark::kMicrosecond);

void BM_SendMessage_MessageMapWindow(benchmark::State& state) {
  AfxWinInit();
  MapWnd w;
  w.CreateEx(0, nullptr, "", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0);
  for (auto _ : state) {
    LRESULT sum = 0;
    for (int i = 0; i < 100000; ++i) sum += w.SendMessage(kPing, static_cast<WPARAM>(i), 0);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_SendMessage_MessageMapWindow)->Unit(benchmark::kMicrosecond);

// The coalescing check of a control that posts to itself: the message
// sought is not queued, so the whole queue is looked at.
void BM_PeekMessageA_1000Posted(benchmark::State& state) {
  AfxWinInit();
  HWND h = ProcedureWindow();
  for (int i = 0; i < 1000; ++i) PostMessageA(h, kPing, static_cast<WPARAM>(i), 0);
  for (auto _ : state) {
    MSG m;
    benchmark::DoNotOptimize(PeekMessageA(&m, h, kAbsent, kAbsent, PM_NOREMOVE));
  }
  AfxPumpMessages();
  DestroyWindow(h);
}
BENCHMARK(BM_PeekMessageA_1000Posted);

void BM_DequeScan_1000Posted(benchmark::State& state) {
  HWND h = reinterpret_cast<HWND>(&state);
  std::deque<MSG> queue;
  for (int i = 0; i < 1000; ++i) queue.push_back(MSG{h, kPing, static_cast<WPARAM>(i), 0});
  for (auto _ : state) {
    bool found = false;
    for (const MSG& m : queue)
      if (m.hwnd == h && m.message == kAbsent) {
        found = true;
        break;
      }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_DequeScan_1000Posted);

}  // namespace
