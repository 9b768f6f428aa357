// A view's result file: the hidden output window the worker writes into as
// into a rich edit pane, opening, the success line and closing.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "worksheet/results/rvexport.h"
#include "worksheet/results/rvstate.h"

namespace {

void WriteAll(ResultFileState& f, const char* text, size_t length, bool count) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = write(f.fd, text + done, length - done);
    if (n <= 0) break;  // a short write only lowers the count
    done += static_cast<size_t>(n);
  }
  if (count) f.bytes += static_cast<uint32_t>(done);
}

// Takes EM_EXSETSEL (nothing to do) and EM_REPLACESEL (the text goes to the
// open file); everything else is the default's.
LRESULT CALLBACK ResultFileProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* f = reinterpret_cast<ResultFileState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  switch (message) {
    case EM_EXSETSEL: return 0;
    case EM_REPLACESEL:
      if (f != nullptr && f->fd >= 0 && lParam != 0) {
        const char* text = reinterpret_cast<const char*>(lParam);
        WriteAll(*f, text, strlen(text), true);
      }
      return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

HWND MakeWindow(ResultFileState& f) {
  static const bool registered = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &ResultFileProc;
    wc.lpszClassName = kResultFileClass;
    return RegisterClassExA(&wc) != 0;
  }();
  if (!registered) return nullptr;
  // Top-level and never shown.
  HWND w = CreateWindowExA(0, kResultFileClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (w != nullptr) SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&f));
  return w;
}

void Close(ResultFileState& f) {
  if (f.fd >= 0) close(f.fd);
  f.fd = -1;
}

}  // namespace

namespace rv {

HWND BeginResultFile(ResultView& v) {
  ResultFileState& f = v.file;
  if (f.window == nullptr) f.window = MakeWindow(f);
  Close(f);
  f.bytes = 0;
  f.codePage = v.settings.UseCodepage;
  if (!f.path.empty()) f.fd = open(f.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (f.fd >= 0 && f.codePage == 65001) WriteAll(f, "\xEF\xBB\xBF", 3, false);
  return f.window;
}

void SetResultFile(ResultView& v, const char* path) {
  // A path that does not fit the stored 259 characters is refused: no file.
  const size_t n = path != nullptr ? strnlen(path, 260) : 0;
  v.file.path = n < 260 ? std::string(path != nullptr ? path : "", n) : std::string();
}

void EndResultFile(ResultView& v) {
  ResultFileState& f = v.file;
  if (f.bytes != 0) {
    const std::string line =
        "Results succesfully saved in file: \r\n" + f.path + " " + std::to_string(f.bytes) + " bytes\r\n\r\n";
    const LRESULT end = SendMessageA(v.messages, WM_GETTEXTLENGTH, 0, 0);
    SendMessageA(v.messages, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageA(v.messages, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(line.c_str()));
  }
  Close(f);
}

void FreeResultFile(ResultView& v) {
  Close(v.file);
  if (v.file.window != nullptr) DestroyWindow(v.file.window);
  v.file.window = nullptr;
}

}  // namespace rv
