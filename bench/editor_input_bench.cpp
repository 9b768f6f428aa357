// The SQL editor's input: typing a 20,000-character script through WM_CHAR
// (each character a refresh) against CText::InsertChar calls for the same
// bytes; and Replace All of "a" by "b" over a 100,000-line text through the
// find/replace message against a std::string replace loop.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/editor_script.h"
#include "platform/win/win.h"
#include "worksheet/editor/sqleditor.h"
#include "worksheet/editor/sqltext.h"

namespace {

using namespace sqleditor;


// The first 20,000 characters of the script, breaks as Enter types them.
std::string Typed() {
  // The LF of every CR LF is dropped, so a line break is one '\r', the character WM_CHAR carries
  // for Enter. The result is therefore shorter than 20,000 characters, by one for each break.
  std::string s = EditorBenchScript().substr(0, 20000), out;
  for (char c : s)
    if (c != '\n') out += c;
  return out;
}

void BM_TypingThroughWmChar(benchmark::State& state) {
  HWND h = EditorBenchWindow(1000, 700);
  const std::string typed = Typed();
  for (auto _ : state) {
    SendMessageA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    // The cast to uint8_t keeps a byte above 127 from being sign-extended into a huge WPARAM.
    for (char c : typed) SendMessageA(h, WM_CHAR, static_cast<uint8_t>(c), 0);
    AfxPumpMessages();
  }
  DestroyWindow(h);
}
BENCHMARK(BM_TypingThroughWmChar)->Unit(benchmark::kMillisecond);

void BM_TypingThroughInsertChar(benchmark::State& state) {
  const std::string typed = Typed();
  for (auto _ : state) {
    CText t;
    t.SetLanguage(MakeLanguage(1));
    uint32_t line = 0, column = 0;
    for (char c : typed) {
      if (c == '\r') {
        // A break splits the line at the caret, which then moves to the start of the new one:
        // "a\rb" inserts 'a' at (0,0), splits at (0,1) and inserts 'b' at (1,0).
        t.SplitLine(line, column);
        ++line, column = 0;
      } else {
        t.InsertChar(line, column++, c);
      }
    }
    benchmark::DoNotOptimize(t.GetTextLength());
  }
}
BENCHMARK(BM_TypingThroughInsertChar)->Unit(benchmark::kMillisecond);

std::string Lines100k() {
  std::string out;
  // Each line holds seven 'a's (one in "a", two in "data", one in "name", three in "banana"), so a
  // full replace makes 700,000 changes.
  for (int i = 0; i < 100000; ++i) out += "select a from data where name = 'banana'\r\n";
  return out;
}

void BM_ReplaceAllThroughTheFindMessage(benchmark::State& state) {
  HWND h = EditorBenchWindow(1000, 700);
  const std::string text = Lines100k();
  // Registering the same string yields the same message number throughout the session, which is
  // how sender and receiver agree on it.
  const UINT message = RegisterWindowMessageA("commdlg_FindReplace");
  for (auto _ : state) {
    // A replace leaves no 'a' behind, so the text is laid anew before each pass, outside the
    // measured time.
    state.PauseTiming();
    SendMessageA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageA(h, EM_SETSEL, 0, 0);
    state.ResumeTiming();
    char what[] = "a", with[] = "b";
    FINDREPLACEA fr{};
    fr.lStructSize = sizeof fr;
    fr.Flags = FR_REPLACEALL | FR_DOWN;
    fr.lpstrFindWhat = what;
    fr.lpstrReplaceWith = with;
    SendMessageA(h, message, 0, reinterpret_cast<LPARAM>(&fr));
    AfxPumpMessages();
  }
  DestroyWindow(h);
}
BENCHMARK(BM_ReplaceAllThroughTheFindMessage)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReplaceAllStringLoop(benchmark::State& state) {
  const std::string text = Lines100k();
  for (auto _ : state) {
    std::string s = text;
    // The search resumes one past the replaced byte; as "b" has the length of "a", later offsets
    // stay valid.
    for (size_t at = s.find('a'); at != std::string::npos; at = s.find('a', at + 1)) s.replace(at, 1, "b");
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_ReplaceAllStringLoop)->Unit(benchmark::kMillisecond);

}  // namespace
