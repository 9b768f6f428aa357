/*
 * Keeps the process-wide pointers to the message-box and key-state services, plus the
 * application's name. Box calls are resolved through boxes() at each call, so an exchange takes
 * effect from the next box on. The pointers are not owned here: an installed service has to
 * outlive its installation.
 */
#include "platform/afx/afxwin.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

// Default answer of a box nobody can see: its first button.
int FirstButton(UINT type) {
  // The mask drops icon and default-button flags, so MB_YESNO | MB_DEFBUTTON2 still answers IDYES.
  switch (type & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL: case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
  }
}

class StandInBoxes final : public CMessageBoxServiceA {
 public:
  int Show(CWnd*, const CString& text, const CString& caption, UINT type) override {
    fprintf(stderr, "%s: %s\n", caption.GetString(), text.GetString());
    return FirstButton(type);
  }
};

StandInBoxes g_standIn;
std::atomic<CMessageBoxServiceA*> g_boxes{nullptr};
std::atomic<CKeyStateA*> g_keys{nullptr};

struct AppName {
  std::mutex lock;
  CString name;
};
AppName& app_name() {
  static AppName a;
  return a;
}

CMessageBoxServiceA& boxes() {
  // One load serves both the test and the use, so a concurrent exchange to null cannot slip in
  // between.
  CMessageBoxServiceA* s = g_boxes.load();
  return s ? *s : g_standIn;
}

}  // namespace

int AfxShowMessageBox(CWnd* owner, const CString& text, const CString& caption, UINT type) {
  return boxes().Show(owner, text, caption, type);
}

CMessageBoxServiceA* AfxSetMessageBoxService(CMessageBoxServiceA* service) {
  return g_boxes.exchange(service);
}

CKeyStateA* AfxSetKeyState(CKeyStateA* keys) { return g_keys.exchange(keys); }

int AfxMessageBox(const char* text, UINT type, UINT) {
  return boxes().Show(nullptr, text, AfxGetAppName(), type);
}

short GetKeyState(int virtualKey) {
  CKeyStateA* k = g_keys.load();
  // As a short this is -32768, so a test for a negative value works like a test of the high bit.
  return k != nullptr && k->IsKeyDown(virtualKey) ? static_cast<short>(0x8000) : 0;
}

// The layer has one key state: the state now is the state at the message.
short GetAsyncKeyState(int virtualKey) { return GetKeyState(virtualKey); }

CString AfxGetAppName() {
  AppName& a = app_name();
  std::lock_guard<std::mutex> g(a.lock);
  // The copy is made before the guard releases the lock.
  return a.name;
}

void AfxSetAppName(const char* name) {
  AppName& a = app_name();
  std::lock_guard<std::mutex> g(a.lock);
  a.name = name;
}
