// Message boxes of the library and of everything linked against it, the
// internal-error report, StringFormat and the modifier-key tests.
//
// Boxes go through the layer's message-box service in window mode and
// through standard input and output in console mode (SetWindowMode(false)).
// The owner of a box without one is the innermost live window on the owner
// stack that modal dialogs push while they run.
#pragma once

#include <cstdio>

#include "platform/afx/afx.h"
#include "platform/win/win.h"

CString StringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

class CKeyboard {
 public:
  static bool IsLShiftPressed();
  static bool IsRShiftPressed();
  static bool IsShiftPressed();
  static bool IsLCtrlPressed();
  static bool IsRCtrlPressed();
  static bool IsCtrlPressed();
  static bool IsLAltPressed();
  static bool IsRAltPressed();
  static bool IsAltPressed();
  // Shift held: internal-error reports show their details.
  static bool IsDebugState();
};

class CMessageBox {
 public:
  CMessageBox& operator=(const CMessageBox&) { return *this; }

  static CString m_strCommonTitle;
  static CArray<CWnd*, CWnd*> m_stack;
  static bool m_bWinMode;

  static bool SetCommonTitle(const CString& title);
  static CString GetCommonTitle();
  static bool Push(CWnd* wnd);
  // Both throw CUserException on an empty stack.
  static CWnd* Pop();
  static CWnd* GetPopItem();
  static bool Reset();
  // The last pushed window that is not null and has a handle; null if none.
  static CWnd* GetOwnerWnd();

  static int Show(const CString& text, UINT type, CWnd* owner = nullptr);
  // In the debug state (Shift held as the first box closes) a second box
  // shows the detail and its answer is returned.
  static int ShowDebug(const CString& text, const CString& detail, UINT type, CWnd* owner = nullptr);

  // Returns the previous mode; true (windows) at start.
  static bool SetWindowMode(bool windows);
  static bool GetWindowMode();
  // Streams of the console dialogue; null restores standard input and output.
  static void SetConsoleStreams(FILE* in, FILE* out);

 protected:
  static int aShowEx(bool debug, const CString& text, const CString& detail, UINT type, CWnd* owner);
  static int Show_ConsoleMode(const CString& text, UINT type);
};

class CMsgBoxOwner {
 public:
  CMsgBoxOwner(CWnd* wnd, bool autoPop);
  ~CMsgBoxOwner();
  CMsgBoxOwner(const CMsgBoxOwner&) = delete;
  CMsgBoxOwner& operator=(const CMsgBoxOwner& other);

  bool Push();
  bool Pop();
  // Runs the dialog modally with itself pushed as the owner of boxes.
  static INT_PTR DoModal(CDialog* dialog);

  CWnd* m_pWnd;
  bool m_bAutoPop;
  int m_nPushCount;
};

// The "INTERNAL ERROR" box of a failed check, its detail naming the build,
// the source unit and the line. Returns the box's answer.
int ShowInternalError(const char* unit, int line);
#define ST_INTERNAL_ERROR(unit) ShowInternalError(unit, __LINE__)
