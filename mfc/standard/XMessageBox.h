// XMessageBox: the message box built from a template made at run time, with
// more button sets, up to four caller-named buttons, Help and Report, a
// "don't ask again" check box whose answer is remembered in the user's
// registry store, a countdown that presses the default button, a lock
// period and a chosen position.
//
// A remembered answer is taken only when its check bit is the one this box
// shows and its command is one of this box's buttons; anything else shows
// the box as if nothing were stored.
#pragma once

#include <vector>

#include "platform/win/dlg.h"

constexpr UINT MB_HELP = 0x4000, MB_SETFOREGROUND = 0x10000;  // MB_SYSTEMMODAL, MB_TOPMOST: afxtypes.h
constexpr UINT XMB_CHECK_ASK = 0x01000000, XMB_CHECK_TELL = 0x02000000, XMB_CHECK_SHOW = 0x04000000,
               XMB_CHECK_MASK = 0x07000000, XMB_ADD_YESALL = 0x08000000, XMB_ADD_NOALL = 0x10000000,
               XMB_BUILTIN_TEXTS = 0x20000000, XMB_SILENT = 0x40000000;
constexpr UINT XMB_TIMED_OUT = 0x80000000u;
constexpr int IDCLOSE = 8, IDTRYAGAIN = 10, IDCONTINUE = 11, XID_SKIP = 14, XID_SKIPALL = 15, XID_IGNOREALL = 16,
              XID_YESALL = 19, XID_NOALL = 20, XID_CUSTOM1 = 23, XID_CUSTOM2 = 24, XID_CUSTOM3 = 25, XID_CUSTOM4 = 26,
              XID_HELPBUTTON = 300, XID_REPORTBUTTON = 301, XID_ICON = 1000, XID_TEXT = 1001, XID_CHECKBOX = 5555;

using XMESSAGEBOX_REPORT_FUNCTION = void (*)(LPCSTR text, DWORD cookie);

// The parameter record; every field zero after construction. Its size is
// not the original's (pointers are 64-bit here) and nothing pins it.
struct XMSGBOXPARAMS {
  XMSGBOXPARAMS() = default;
  UINT uHelpContext = 0;
  int nCountdownSecs = 0;
  int nLockSecs = 0;
  int xPos = 0, yPos = 0;
  DWORD dwLayoutFlags = 0;  // bit 0: buttons right-aligned
  HINSTANCE hTextModule = nullptr;
  HINSTANCE hIconModule = nullptr;
  UINT uIconId = 0;
  char szIconName[260] = {};
  UINT uButtonsTextId = 0;
  char szButtonsText[260] = {};
  UINT uReportTextId = 0;
  char szReportText[260] = {};
  char szRegCompany[260] = {};
  const char* pszSourceName = nullptr;
  int nSourceLine = 0;
  DWORD dwReportCookie = 0;
  XMESSAGEBOX_REPORT_FUNCTION pfnReport = nullptr;
};

// The box: the pressed button's command, with the check box's bit when it
// was ticked and XMB_TIMED_OUT when the countdown pressed it. Message and
// caption below 0x10000 are string numbers of the text module.
// Laid out in pixels on the message font (headless 6 x 13), run from a
// template built at run time (InitModalIndirect); countdown and lock use
// the layer's timers; Help opens the executable's name with ".chm" (added
// without an extension). Answers are remembered only for a ticked box with
// a source name, returned only when the check bit is this box's and the
// command one of its buttons. A system-modal error goes to the message-box
// service unchanged; Close is greyed in the layer's state only.
int XMessageBox(HWND owner, LPCSTR message, LPCSTR caption, UINT type, XMSGBOXPARAMS* params = nullptr);

// The registry value name of a remembered answer: each byte of the source
// name replaced through the fixed 64-character table, then the line.
CString XMessageBoxValueName(const char* sourceName, int line);
// The 64 characters of that table (fixed once answers are stored).
const char* XMessageBoxNameTable();
// The key of the remembered answers: "Software\<company>\<exe>\XMessageBox".
CString XMessageBoxKey(const char* company);

// The template of one box while it is built and while it runs. Measures
// are pixels while building and dialog units in the template.
class CXDialogTemplate {
 public:
  struct Control {
    DWORD style, exStyle;
    int x, y, cx, cy;  // dialog units once built
    UINT id;
    const char* className;  // "BUTTON" or "STATIC"
    CString text;
  };
  CXDialogTemplate(HWND owner, LPCSTR message, LPCSTR caption, UINT type, const XMSGBOXPARAMS& params);
  virtual ~CXDialogTemplate() = default;

  const AfxDlgTemplate& Template() const { return m_template; }
  const std::vector<Control>& Controls() const { return m_controls; }
  // Escape: bit 3 means Cancel, bit 4 means OK; bits 0-2 the check box shown.
  UINT EscapeFlags() const { return m_nEscape; }
  UINT CheckBit() const { return m_nEscape & 7u ? (m_nEscape & 7u) << 24 : 0; }
  int DefaultId() const { return m_nDefaultId; }
  // The commands of this box's buttons (not Help, Report, the check box).
  const std::vector<int>& Commands() const { return m_commands; }
  const CString& Message() const { return m_strMessage; }
  HICON Icon() const { return m_hIcon; }
  // The box's layout in pixels before the conversion to dialog units.
  CRect PixelRect(UINT id) const;
  CSize PixelSize() const { return m_pixels; }

  UINT m_nType;
  XMSGBOXPARAMS m_params;
  int m_nCountdown, m_nLock;
  CWnd* m_pOwner;
  CString m_strSource;

 private:
  void AddControl(const char* cls, UINT id, const CString& text, DWORD style, const CRect& pixels);
  std::vector<Control> m_controls;
  std::vector<CRect> m_pixelRects;
  std::vector<AfxDlgItem> m_items;
  AfxDlgTemplate m_template{};
  UINT m_nEscape = 0;
  int m_nDefaultId = 0;
  std::vector<int> m_commands;
  CString m_strMessage, m_strCaption;
  HICON m_hIcon = nullptr;
  CSize m_pixels;
};
