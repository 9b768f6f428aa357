// Seams until results to a file land.
#include <cstring>

#include "worksheet/results/rvstate.h"

namespace rv {
// S41l: results to a file. Until then the run writes to the Messages pane,
// which says so; the path is taken and not used; nothing ends.
HWND BeginResultFile(ResultView& v) {
  v.settings.fileOutput = 0;
  SendMessageA(v.messages, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  SendMessageA(v.messages, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("(results to a file are not built yet)\r\n"));
  return v.messages;
}
void SetResultFile(const char*) {}
void EndResultFile(ResultView&) {}
}  // namespace rv
