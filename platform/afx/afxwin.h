// The services through which the headless core reaches a user: message
// boxes, key state and the application's name. The window layer (Qt) installs
// its message-box service; until then boxes go to a stand-in that writes them
// to standard error and answers the default button. Tests install doubles
// through the same setters.
#pragma once

#include "platform/afx/afxstr.h"
#include "platform/afx/afxobj.h"

// The window classes live in the window layer (platform/win); here they are
// only named, for the services below.
class CWnd;
class CDialog;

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
// A box through the installed service; CWnd::MessageBox comes here.
int AfxShowMessageBox(CWnd* owner, const CString& text, const CString& caption, UINT type);
// High bit set while the key is down; no key is down without a key-state service.
short GetKeyState(int virtualKey);
// The same service: the layer keeps one key state.
short GetAsyncKeyState(int virtualKey);

CString AfxGetAppName();
void AfxSetAppName(const char* name);
