// The setup library's start and end, its texts and message boxes, and the
// installer's entries that may show a window: ConfigDSNW, ConfigDriverW,
// ConfigTranslatorW.
#include "client/zephrin/SetupLibrary.h"

#include <dlfcn.h>

#include "client/zephrin/SetupDialogs.h"
#include "client/zephrin/vornodbcsetup.h"
#include "platform/afx/afxwin.h"
#include "platform/win/win32.h"
#include "platform/win/wnd.h"

using namespace Atomic;
using namespace Atomic::OdbcConfig;

namespace VornSetup {

void* LibraryInstance() {
  static void* instance = ModuleHandleOf(reinterpret_cast<const void*>(&LibraryInstance));
  return instance;
}

std::string LibraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&LibraryInstance), &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

int32_t ShowBox(void* owner, const std::string& text, const char* caption, uint32_t type) {
  CWnd* window = owner != nullptr ? CWnd::FromHandle(static_cast<HWND>(owner)) : nullptr;
  return AfxShowMessageBox(window, CString(text.c_str()), CString(caption != nullptr ? caption : "Error"), type);
}

void ShowErrorMessage(uint32_t id) {
  ShowBox(nullptr, LoadText(id), LoadText(kStringErrorCaption).c_str(), MB_TASKMODAL | MB_ICONEXCLAMATION);
}

std::u16string Wide(const char* text) {
  if (text == nullptr) return {};
  try {
    String* s = String::FromUTF8(text);
    std::u16string out = s != nullptr ? s->GetChars() : u"";
    delete s;
    return out;
  } catch (Exception* e) {
    delete e;
    return {};
  }
}

std::string Narrow(const char16_t* text) {
  if (text == nullptr) return {};
  try {
    char* bytes = WideToUtf8(text, WholeText, nullptr, 0);
    std::string out = bytes != nullptr ? bytes : "";
    Free(bytes);
    return out;
  } catch (Exception* e) {
    delete e;
    return {};
  }
}

String* NewString(const char16_t* text) { return text != nullptr ? String::FromWide(text) : nullptr; }

}  // namespace VornSetup

using namespace VornSetup;

namespace {

// Process attach and detach: the library's own class-library environment.
// (The window classes and strings are entered by static objects, which the
// process's exit handlers end while the window layer's tables still stand.)
__attribute__((constructor)) void setupAttach() { InitEnvironment(LibraryInstance(), Environment_Private); }
__attribute__((destructor)) void setupDetach() { TermEnvironment(); }

void notSupported(void* parent, uint32_t id) {
  if (parent == nullptr) return;
  ShowBox(nullptr, LoadText(id), LoadText(kStringErrorCaption).c_str(), MB_TASKMODAL | MB_ICONEXCLAMATION);
}

}  // namespace

SETUP_EXPORT int32_t ConfigDSNW(void* parent, uint16_t request, const char16_t* driver, const char16_t* attributes) {
  if (request == kRemoveDsn) return RemoveRequest(driver, attributes) ? 1 : 0;
  return RunConfigDialog(parent, driver, attributes) ? 1 : 0;
}

SETUP_EXPORT int32_t ConfigDriverW(void* parent, uint16_t, const char16_t*, const char16_t*, char16_t*, uint16_t,
                                   uint16_t*) {
  notSupported(parent, kStringNoConfigDriver);
  return 1;
}

SETUP_EXPORT int32_t ConfigTranslatorW(void* parent, uint32_t*) {
  notSupported(parent, kStringNoConfigTranslator);
  return 1;
}
