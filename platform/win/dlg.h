// Dialog templates (their records and the resource table are in
// platform/afx/afxres.h), CDialog with its modal loop, data exchange (DDX/DDV),
// accelerators and the system icons.
#pragma once

#include <functional>

#include "platform/afx/afxres.h"
#include "platform/win/ctrls.h"
#include "platform/win/wnd.h"

// Accelerators: a key with modifiers gives a command.
constexpr BYTE FVIRTKEY = 0x01, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10;
struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
struct AfxAccelTable {
  const ACCEL* entries;
  int count;
};
HACCEL LoadAccelerators(HINSTANCE module, UINT id);
// A key press matching the table becomes WM_COMMAND (code 1) to hwnd.
int TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg);

// System icons, drawn anew; an icon handle names its art.
constexpr UINT IDI_ERROR = 32513, IDI_QUESTION = 32514, IDI_WARNING = 32515, IDI_INFORMATION = 32516;
HICON AfxLoadSysIcon(UINT id);
// An icon resource of a module: its art is the resource data (a C string).
HICON LoadIcon(HINSTANCE module, UINT id);

class CDataExchange {
 public:
  CDataExchange(CWnd* dlg, BOOL save) : m_bSaveAndValidate(save), m_pDlgWnd(dlg) {}
  // A failed validation: the exchange stops (CUserException).
  [[noreturn]] void Fail();
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  int m_idLastControl = 0;
};

void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// An integer in an edit: shown as decimal digits; read back, a text that
// is no integer gives the message "Enter an integer." through the
// message-box service, the edit gets the focus and the exchange fails.
void DDX_Text(CDataExchange* dx, int id, int& value);
// Out of [minimum, maximum]: "Enter an integer between %d and %d.", the
// last exchanged control gets the focus and the exchange fails.
void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum);
// The radio group starting at id (its first button): the index of the
// checked button, -1 for none; shown, that button checked, the others not.
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDV_MaxChars(CDataExchange* dx, const CString& value, int count);

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  CDialog() = default;
  CDialog(UINT templateId, CWnd* parent = nullptr) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}
  // Makes the modeless window from a template (hidden unless the template
  // says visible) and runs WM_INITDIALOG.
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  // Makes the window, shows it and runs the GUI loop until EndDialog.
  virtual INT_PTR DoModal();
  // A template built at run time instead of a resource (not copied: it
  // must live while the dialog is created); DoModal then uses it.
  BOOL InitModalIndirect(const AfxDlgTemplate* dialogTemplate, CWnd* parent = nullptr);
  // The modeless twin.
  BOOL CreateIndirect(const AfxDlgTemplate* dialogTemplate, CWnd* parent = nullptr);
  void EndDialog(int result);
  BOOL UpdateData(BOOL save = TRUE);
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL IsModalEnded() const { return m_bEnded; }
  int GetModalResult() const { return m_nModalResult; }
  UINT GetTemplateId() const { return m_nIDTemplate; }

  // Called once a modal dialog shows, before its loop: tests press buttons
  // here instead of a user. Returns the previous hook.
  using ModalHook = std::function<void(CDialog&)>;
  static ModalHook SetModalHook(ModalHook hook);
  // Whether a hook is set: a library that shows dialogs without a back end
  // only when a test answers them asks.
  static bool HasModalHook();

 protected:
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange*) {}
  virtual void OnOK();
  virtual void OnCancel();
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  UINT m_nIDTemplate = 0;
  const AfxDlgTemplate* m_pIndirect = nullptr;
  CWnd* m_pParentWnd = nullptr;
  int m_nModalResult = -1;
  BOOL m_bEnded = FALSE;
  BOOL m_bModal = FALSE;
  DECLARE_MESSAGE_MAP()
};
