/*
 * Registers the kernel's two window classes and installs its UI table in one pass under a once
 * flag: each fill function supplies a class record, and registerAs replaces the record's instance
 * and name.
 */
#include "explorer/kernel/ui/kernelwindows.h"

#include <mutex>

#include "explorer/kernel/ruxkernel_ui.h"
#include "explorer/kernel/ui/errordlg.h"
#include "explorer/kernel/ui/spring.h"
#include "worksheet/editor/sqleditor.h"

namespace {

int windowBox(HWND owner, const char* text, const char* caption, UINT style) {
  return AfxShowMessageBox(CWnd::FromHandle(owner), CString(text != nullptr ? text : ""),
                           CString(caption != nullptr ? caption : ""), style);
}

int errorDialog(HWND owner, const void* item) {
  return static_cast<int>(RuxErrorDialogBox(owner, static_cast<IRuxError*>(const_cast<void*>(item))));
}

const RuxKernelUi kWindowUi = {windowBox, errorDialog};

// Takes the record by value, so its edits stay out of the caller's copy.
void registerAs(WNDCLASSEXA wc, HINSTANCE kernel, const char* name) {
  wc.hInstance = kernel;
  wc.style |= CS_GLOBALCLASS;
  wc.lpszClassName = name;
  RegisterClassExA(&wc);
}

}  // namespace

void RuxKernelWindowsAttach(HINSTANCE kernel) {
  static std::once_flag once;
  std::call_once(once, [kernel] {
    WNDCLASSEXA wc;
    FillSpringClass(&wc);
    registerAs(wc, kernel, kRuxSpringClass);
    SqlEditorFillClass(&wc);
    registerAs(wc, kernel, kRuxEditorClass);
    // The table has static storage, so the pointer stays valid after this lambda returns.
    RuxSetUi(&kWindowUi);
  });
}
