// Messages through the console: boxes through the held console, status
// texts through the active view, system errors and service errors.
#include <string.h>

#include <cerrno>
#include <string>

#include "manager/cem.h"

int ShowMessageBox(LPCOLESTR text, LPCOLESTR title, UINT style) {
  IConsole2* console = MmcXGlobalConsole();
  if (console == nullptr) return -1;
  int answer = -1;
  if (FAILED(console->MessageBox(text != nullptr ? text : u"", title, style, &answer))) return -1;
  return answer;
}

HRESULT SetStatusText(LPCOLESTR text) {
  IConsole2* view = MmcXActiveComponent();
  if (view == nullptr) return E_UNEXPECTED;
  std::u16string copy(text != nullptr ? text : u"");
  return view->SetStatusText(copy.data());
}

void ShowSystemError(int code) {
  if (code == 0) code = errno;
  char buffer[256];
  // GNU strerror_r: the text may be a static one rather than the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  ShowMessageBox(AfxUtf16FromUtf8(text != nullptr ? text : "").c_str(), u"Error", MB_ICONINFORMATION);
}

LPCOLESTR PassThroughW(LPCOLESTR text) { return text; }

void ShowTalvoError(const CTalvoError& error, LPCOLESTR title) {
  CemModuleStateGuard state;
  const TalvoWChar* message = error.getErrorMessage();
  const TalvoWChar* details = error.getDetailedMessage();
  ShowMessageDetails(message != nullptr ? message : u"", details != nullptr ? details : u"", title, 0);
}
