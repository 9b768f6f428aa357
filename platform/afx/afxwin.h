// The windowless part of the window classes, and the services through which
// the headless core reaches a user: message boxes, key state and the
// application's name. The window layer (Qt) builds real windows on CWnd and
// installs its message-box service; until then boxes go to a stand-in that
// writes them to standard error and answers the default button. Tests install
// doubles through the same setters.
#pragma once

#include "platform/afx/afxstr.h"
#include "platform/afx/afxobj.h"

class CWnd : public CCmdTarget {
  DECLARE_DYNAMIC(CWnd)
 public:
  CWnd() = default;
  ~CWnd() override = default;
  HWND GetSafeHwnd() const { return m_hWnd; }
  // A box owned by this window, through the message-box service.
  int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);

  HWND m_hWnd = nullptr;
};

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  // Runs the dialog modally; the headless core has no dialogs to run: -1.
  virtual INT_PTR DoModal();
};

// Shows message boxes. owner is null for a box of the application
// (AfxMessageBox), whose caption is the application's name.
class CMessageBoxServiceA {
 public:
  virtual int Show(CWnd* owner, const CString& text, const CString& caption, UINT type) = 0;

 protected:
  ~CMessageBoxServiceA() = default;
};

// Tells whether keys are down, as GetKeyState at the message being processed.
class CKeyStateA {
 public:
  virtual bool IsKeyDown(int virtualKey) = 0;

 protected:
  ~CKeyStateA() = default;
};

// Each setter returns the previous service; null installs the default.
CMessageBoxServiceA* AfxSetMessageBoxService(CMessageBoxServiceA* service);
CKeyStateA* AfxSetKeyState(CKeyStateA* keys);

int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);
// High bit set while the key is down; no key is down without a key-state service.
short GetKeyState(int virtualKey);

CString AfxGetAppName();
void AfxSetAppName(const char* name);
