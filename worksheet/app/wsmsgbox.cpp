// The worksheet's message boxes, through the window layer's message-box
// service.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "worksheet/app/wsmessages.h"
#include "worksheet/app/wsodbc.h"

namespace {

HWND g_owner = nullptr;
HINSTANCE g_module = nullptr;
bool g_moduleSet = false;

std::string Text(UINT id) {
  const char* s = GetString(g_module != nullptr ? g_module : WorksheetModule(), id);
  std::string out = s != nullptr ? s : "";
  if (out.size() > 1023) out.resize(1023);
  return out;
}

std::string SystemText(int error) {
  char buffer[512];
  // The GNU form answers a pointer that may not be the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text != nullptr ? text : "";
}

}  // namespace

void SetMessageOwner(HWND owner, HINSTANCE module) {
  g_owner = owner;
  if (!g_moduleSet) g_module = module, g_moduleSet = true;
}

int ShowMessage(const char* text, const char* caption, UINT style) {
  return AfxShowMessageBox(CWnd::FromHandle(g_owner), text != nullptr ? text : "", caption != nullptr ? caption : "",
                           style);
}

int ShowMessageIds(UINT textId, UINT captionId, UINT style) {
  return ShowMessage(Text(textId).c_str(), Text(captionId).c_str(), style);
}

int ShowError(const char* text, const char* caption) {
  std::string fallback = caption == nullptr ? Text(3) : std::string();
  return ShowMessage(text, caption != nullptr ? caption : fallback.c_str(), MB_ICONHAND | MB_TASKMODAL);
}

int ShowErrorIds(UINT textId, UINT captionId) { return ShowMessageIds(textId, captionId, MB_ICONHAND | MB_TASKMODAL); }

bool AskYesNo(UINT textId, UINT captionId) {
  return ShowMessageIds(textId, captionId, MB_YESNO | MB_ICONEXCLAMATION | MB_TASKMODAL) == IDYES;
}

int ShowSystemError(int error) { return ShowError(SystemText(error != 0 ? error : errno).c_str()); }

int ShowFileSystemError(const char* fileName, int error) {
  std::string text = SystemText(error != 0 ? error : errno) + " (" + (fileName != nullptr ? fileName : "") + ")";
  return ShowError(text.c_str());
}

int ShowOdbcError(short handleType, void* handle) {
  std::string text;
  if (!FirstDiagnostic(handleType, handle, &text)) return ShowErrorIds(82, 3);
  return ShowError(text.c_str());
}

int ShowFormatted(HWND owner, UINT captionId, UINT style, const char* format, ...) {
  if (format == nullptr) return 0;
  char buffer[2056] = "if you see this _vsnprintf() failed :(";
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, 2055, format, args);
  va_end(args);
  const char* caption = GetString(g_module != nullptr ? g_module : WorksheetModule(), captionId);
  return AfxShowMessageBox(CWnd::FromHandle(owner), buffer, caption != nullptr ? caption : "", style);
}
