// The SQL editor window: WM_SETTEXT of the 2 MB script, one paint of a
// 100-line view and 1,000 one-character EM_REPLACESEL with their refreshes
// (and the posted messages they leave), against the same text and edits on
// a bare CText (the ratio is the window's overhead); and one paint of the
// view on a recording DC against drawing the same visible bytes on one in a
// plain loop.
#include <benchmark/benchmark.h>

#include "bench/editor_script.h"
#include "platform/win/win.h"
#include "worksheet/editor/sqleditor.h"
#include "worksheet/editor/sqltext.h"

namespace {

using namespace sqleditor;

constexpr int kLines = 100;


void PaintInto(HWND h, CDC& dc) {
  InvalidateRect(h, nullptr, FALSE);
  CWnd::FromHandle(h)->PaintTo(dc);
}

void BM_WindowSetTextPaintAndEdits(benchmark::State& state) {
  HWND h = EditorBenchWindow(1000, kLines * 13 + AfxGetScreenMetrics().scroll);
  CBitmap pixels;
  pixels.CreateBitmap(1000, kLines * 13, 1, 32, nullptr);
  const std::string& script = EditorBenchScript();
  for (auto _ : state) {
    SendMessageA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(script.c_str()));
    AfxPumpMessages();
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&pixels);
    PaintInto(h, dc);
    for (int i = 0; i < 1000; ++i) SendMessageA(h, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("x"));
    AfxPumpMessages();
  }
  DestroyWindow(h);
}
BENCHMARK(BM_WindowSetTextPaintAndEdits)->Unit(benchmark::kMillisecond);

void BM_BareTextSetTextAndEdits(benchmark::State& state) {
  const std::string& script = EditorBenchScript();
  CText t;
  t.SetLanguage(MakeLanguage(1));
  for (auto _ : state) {
    t.SetText(script);
    for (uint32_t i = 0; i < kLines; ++i) t.PrepareLine(i);
    for (uint32_t i = 0; i < 1000; ++i) t.InsertString(0, i, "x");
    benchmark::DoNotOptimize(t.GetTextLength());
  }
}
BENCHMARK(BM_BareTextSetTextAndEdits)->Unit(benchmark::kMillisecond);

void BM_WindowPaintOfTheView(benchmark::State& state) {
  HWND h = EditorBenchWindow(1000, kLines * 13 + AfxGetScreenMetrics().scroll);
  SendMessageA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(EditorBenchScript().c_str()));
  AfxPumpMessages();
  for (auto _ : state) {
    CRecordingDC dc;
    PaintInto(h, dc);
    benchmark::DoNotOptimize(dc.calls.size());
  }
  DestroyWindow(h);
}
BENCHMARK(BM_WindowPaintOfTheView)->Unit(benchmark::kMicrosecond);

void BM_RecordingLoopOverTheVisibleBytes(benchmark::State& state) {
  CText t;
  t.SetText(EditorBenchScript());
  for (auto _ : state) {
    CRecordingDC dc;
    for (uint32_t line = 0; line < kLines + 2; ++line) {
      const std::string& s = t.GetLine(line)->Text();
      int x = 0;
      for (char c : s) {
        if (x >= 1000 - AfxGetScreenMetrics().scroll) break;
        dc.TextOut(x, static_cast<int>(line) * 13, CString(std::string(1, c).c_str()));
        x += 6;
      }
    }
    benchmark::DoNotOptimize(dc.calls.size());
  }
}
BENCHMARK(BM_RecordingLoopOverTheVisibleBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
