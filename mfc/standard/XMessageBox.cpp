#include "mfc/standard/XMessageBox.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "mfc/standard/MsgBox.h"
#include "platform/registry/registry.h"
#include "platform/win/help.h"

namespace {

constexpr DWORD DS_SYSMODAL = 0x0002;
constexpr size_t kMaxControlText = 1023;
constexpr UINT kCountdownTimer = 1, kLockTimer = 2;

// Captions 9001 to 9019: built in, or from the text module's strings.
const char* const kBuiltin[19] = {"OK",          "Cancel",   "&Ignore",   "&Retry",     "&Abort",
                                  "&Help",       "&Yes",     "&No",       "&Continue",  "Don't ask me again",
                                  "Don't tell me again", "Don't show again", "Y&es to All", "N&o to All",
                                  "&Try Again",  "Re&port",  "I&gnore All", "&Skip",    "S&kip All"};
enum Caption { kOk, kCancel, kIgnore, kRetry, kAbort, kHelp, kYes, kNo, kContinue, kAsk, kTell, kShow, kYesAll,
               kNoAll, kTryAgain, kReport, kIgnoreAll, kSkip, kSkipAll };

CString ModuleString(HINSTANCE module, UINT id) {
  const void* s = AfxFindResource(module, RT_STRING, id);
  return s != nullptr ? CString(static_cast<const char*>(s)) : CString();
}

CString TextOrNumber(HINSTANCE module, LPCSTR value) {
  auto n = reinterpret_cast<uintptr_t>(value);
  if (value == nullptr) return CString();
  if (n < 0x10000) return ModuleString(module, static_cast<UINT>(n));
  return CString(value);
}

CString Cut(const CString& text) {
  return text.GetLength() > static_cast<int>(kMaxControlText) ? CString(text.str().substr(0, kMaxControlText).c_str()) : text;
}

// The help file: the executable's name with ".chm" for its extension (added
// when it has none).
CString HelpFile() {
  std::string exe = AfxGetModuleFileName().str();
  size_t slash = exe.rfind('/'), dot = exe.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) exe.erase(dot);
  return CString((exe + ".chm").c_str());
}

CString ExeName() {
  std::string exe = AfxGetModuleFileName().str();
  size_t slash = exe.rfind('/');
  return CString((slash == std::string::npos ? exe : exe.substr(slash + 1)).c_str());
}

class CXMessageBoxDlg final : public CDialog {
 public:
  explicit CXMessageBoxDlg(CXDialogTemplate& t) : m_t(t), m_nCountdown(t.m_nCountdown) {}

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // The icon control draws the icon at its top left corner.
    if (auto* icon = dynamic_cast<CStatic*>(GetDlgItem(XID_ICON))) icon->SetIcon(m_t.Icon());
    m_bEscapeAllowed = (m_t.EscapeFlags() & 0x18) != 0;
    m_bCloseEnabled = m_bEscapeAllowed && m_t.m_nLock == 0;
    if (m_t.m_nLock > 0) EnableButtons(FALSE);
    if (CWnd* def = GetDlgItem(m_t.DefaultId())) def->SetFocus();
    if (m_t.m_params.xPos != 0 || m_t.m_params.yPos != 0) {
      CRect r;
      GetWindowRect(&r);
      MoveWindow(m_t.m_params.xPos, m_t.m_params.yPos, r.Width(), r.Height());
    } else if (m_t.m_pOwner != nullptr) {
      CRect o, r;
      m_t.m_pOwner->GetWindowRect(&o);
      GetWindowRect(&r);
      MoveWindow(o.left + (o.Width() - r.Width()) / 2, o.top + (o.Height() - r.Height()) / 2, r.Width(), r.Height());
    }
    if (m_nCountdown > 0) SetTimer(kCountdownTimer, 1000);
    if (m_t.m_nLock > 0) SetTimer(kLockTimer, static_cast<UINT>(m_t.m_nLock) * 1000);
    return FALSE;
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_TIMER) {
      OnTimer(static_cast<UINT_PTR>(wParam));
      return 0;
    }
    if (message == WM_CLOSE) {
      if (m_bCloseEnabled) Escape();
      return 0;
    }
    if (message == WM_LBUTTONDOWN) StopCountdown();
    return CDialog::WindowProc(message, wParam, lParam);
  }

  BOOL PreTranslateMessage(MSG* msg) override {
    // A click anywhere in the box stops the countdown.
    if (msg->message == WM_LBUTTONDOWN) StopCountdown();
    return CDialog::PreTranslateMessage(msg);
  }

  BOOL OnCommand(WPARAM wParam, LPARAM) override {
    bool timedOut = (wParam & XMB_TIMED_OUT) != 0;
    int id = LOWORD(wParam);
    if (!timedOut && HIWORD(wParam) != BN_CLICKED) return FALSE;
    StopCountdown();
    if (id == IDCANCEL && !timedOut) {
      Escape();
      return TRUE;
    }
    if (id == IDCLOSE || id == XID_CHECKBOX) return TRUE;
    if (id == XID_HELPBUTTON) {
      CString file = HelpFile();
      UINT context = m_t.m_params.uHelpContext;
      HtmlHelpA(GetSafeHwnd(), file, context != 0 ? HH_HELP_CONTEXT : HH_DISPLAY_TOC, context);
      return TRUE;
    }
    if (id == XID_REPORTBUTTON) {
      if (m_t.m_params.pfnReport != nullptr) m_t.m_params.pfnReport(m_t.Message(), m_t.m_params.dwReportCookie);
      return TRUE;
    }
    auto* box = dynamic_cast<CButton*>(GetDlgItem(XID_CHECKBOX));
    bool ticked = box != nullptr && box->GetCheck() == BST_CHECKED;
    UINT result = static_cast<UINT>(id) | (ticked ? m_t.CheckBit() : 0) | (timedOut ? XMB_TIMED_OUT : 0);
    if (ticked && !m_t.m_strSource.IsEmpty()) {
      HKEY key = nullptr;
      if (RegCreateKeyEx(HKEY_CURRENT_USER, XMessageBoxKey(m_t.m_params.szRegCompany), 0, nullptr, 0, KEY_WRITE, nullptr,
                         &key, nullptr) == ERROR_SUCCESS) {
        DWORD value = result;
        RegSetValueEx(key, XMessageBoxValueName(m_t.m_strSource, m_t.m_params.nSourceLine), 0, REG_DWORD,
                      reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
      }
    }
    EndDialog(static_cast<int>(result));
    return TRUE;
  }

 private:
  void Escape() {
    UINT e = m_t.EscapeFlags();
    if ((e & 0x08) != 0) EndDialog(IDCANCEL);
    else if ((e & 0x10) != 0) EndDialog(IDOK);
  }
  void EnableButtons(BOOL enable) {
    for (CWnd* c : GetChildren())
      if (dynamic_cast<CButton*>(c) != nullptr && c->GetDlgCtrlID() >= 1 && c->GetDlgCtrlID() <= 26) c->EnableWindow(enable);
  }
  void OnTimer(UINT_PTR id) {
    if (id == kLockTimer) {
      KillTimer(kLockTimer);
      EnableButtons(TRUE);
      m_bCloseEnabled = m_bEscapeAllowed;
      Invalidate();
      return;
    }
    if (id != kCountdownTimer) return;
    CWnd* def = GetDlgItem(m_t.DefaultId());
    if (m_nCountdown > 0) {
      if (!m_bSaved && def != nullptr) m_strSaved = def->GetWindowText(), m_bSaved = true;
      if (def != nullptr) def->SetWindowText(StringFormat("%s = %d", m_strSaved.GetString(), m_nCountdown));
      --m_nCountdown;
      return;
    }
    KillTimer(kCountdownTimer);
    m_bCounting = false;
    SendMessage(WM_COMMAND, static_cast<WPARAM>(m_t.DefaultId()) | XMB_TIMED_OUT, 0);
  }
  void StopCountdown() {
    if (!m_bCounting || m_t.m_nCountdown <= 0) return;
    m_bCounting = false;
    KillTimer(kCountdownTimer);
    if (m_bSaved)
      if (CWnd* def = GetDlgItem(m_t.DefaultId())) def->SetWindowText(m_strSaved);
  }

 public:
  bool IsCloseEnabled() const { return m_bCloseEnabled; }

 private:
  CXDialogTemplate& m_t;
  int m_nCountdown;
  bool m_bCounting = true;
  bool m_bSaved = false;
  CString m_strSaved;
  bool m_bEscapeAllowed = false;
  bool m_bCloseEnabled = false;
};

}  // namespace

// --- remembered answers -----------------------------------------------------------

const char* XMessageBoxNameTable() { return "7G3qLm0ZtXa9RkVc2WbN5sEyJ8hUoD1fPgT4iKxQ6lMvCnYr0BzHwSe3AjFdOpIu"; }

CString XMessageBoxValueName(const char* sourceName, int line) {
  std::string name = sourceName != nullptr ? sourceName : "";
  // Source names are bounded before the line is appended.
  if (name.size() > 255) name.resize(255);
  const char* table = XMessageBoxNameTable();
  for (size_t i = 0; i < name.size(); ++i)
    name[i] = table[(5 * static_cast<int>(i) + static_cast<signed char>(name[i])) & 63];
  return CString((name + std::to_string(line)).c_str());
}

CString XMessageBoxKey(const char* company) {
  std::string key = "Software\\";
  if (company != nullptr && *company != 0) key += std::string(company) + "\\";
  return CString((key + ExeName().str() + "\\XMessageBox").c_str());
}

// --- the template --------------------------------------------------------------------

CXDialogTemplate::CXDialogTemplate(HWND owner, LPCSTR message, LPCSTR caption, UINT type, const XMSGBOXPARAMS& params)
    : m_nType(type), m_params(params), m_pOwner(CWnd::FromHandle(owner)) {
  m_nCountdown = params.nCountdownSecs >= 1000 ? 10 : params.nCountdownSecs;
  m_nLock = params.nLockSecs >= 1000 ? 10 : params.nLockSecs;
  m_strSource = params.pszSourceName != nullptr ? params.pszSourceName : "";
  HINSTANCE texts = params.hTextModule;
  // 1. Texts.
  m_strMessage = TextOrNumber(texts, message);
  m_strCaption = TextOrNumber(texts, caption);
  if (m_strCaption.IsEmpty()) m_strCaption = "Error";
  CString custom = params.uButtonsTextId != 0 ? ModuleString(texts, params.uButtonsTextId) : CString(params.szButtonsText);
  CString report = params.uReportTextId != 0 ? ModuleString(texts, params.uReportTextId) : CString(params.szReportText);
  CString captions[19];
  for (int i = 0; i < 19; ++i) {
    CString s = (type & XMB_BUILTIN_TEXTS) != 0 ? CString() : ModuleString(texts, 9001 + static_cast<UINT>(i));
    captions[i] = s.IsEmpty() ? CString(kBuiltin[i]) : CString(s.str().substr(0, 99).c_str());
  }
  if (report.IsEmpty()) report = captions[kReport];

  // 2-3. The message measured with word breaks within a square.
  const int screen = GetSystemMetrics(SM_CXSCREEN);
  UINT iconBits = type & MB_ICONMASK;
  bool hasIcon = params.uIconId != 0 || params.szIconName[0] != 0 || iconBits != 0;
  const int iconW = 32, iconH = 32;
  int limit = hasIcon ? screen / 2 + 84 - iconW : screen / 2 + 100;
  CClientDC dc(nullptr);
  CRect measured(0, 0, limit, limit);
  dc.DrawText(m_strMessage, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  int mw = measured.Width(), mh = measured.Height();
  CRect text(16, 16, mw + 28, mh + 21);
  CRect dlg(0, 0, mw + 28, mh + 21);
  // 5. The icon.
  int iconBottom = 0;
  if (hasIcon) {
    if (params.uIconId != 0) m_hIcon = LoadIcon(params.hIconModule, params.uIconId & 0xFFFF);
    else if (params.szIconName[0] == 0)
      m_hIcon = AfxLoadSysIcon(iconBits == 0x10 ? IDI_ERROR : iconBits == 0x20 ? IDI_QUESTION : iconBits == 0x40 ? IDI_INFORMATION : IDI_WARNING);
    text.left += iconW + 8, text.right += iconW + 8;
    dlg.right = mw + 28 + iconW + 16;
    CRect icon(8, 8, 8 + iconW + 2, 8 + iconH + 2);
    AddControl("STATIC", XID_ICON, "", WS_VISIBLE | SS_ICON, icon);
    iconBottom = icon.bottom;
  }
  // 6. The message.
  AddControl("STATIC", XID_TEXT, Cut(m_strMessage), WS_VISIBLE | SS_LEFT, text);
  // 7. How many buttons.
  std::vector<std::string> pieces;
  if (!custom.IsEmpty()) {
    std::string c = custom.str();
    for (size_t at = 0; pieces.size() < 4;) {
      size_t nl = c.find('\n', at);
      pieces.push_back(c.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
      if (nl == std::string::npos) break;
      at = nl + 1;
    }
  }
  UINT set = type & 0xF;
  int count;
  if (!pieces.empty()) {
    count = static_cast<int>(pieces.size());
  } else {
    static const int bySet[16] = {1, 2, 3, 3, 2, 2, 3, 2, 3, 3, 0, 0, 0, 0, 0, 0};
    count = bySet[set];
    if ((type & 7) != 0) count += ((type & XMB_ADD_YESALL) != 0) + ((type & XMB_ADD_NOALL) != 0);
  }
  count += ((type & MB_HELP) != 0) + (params.pfnReport != nullptr);
  // 8-10. The row.
  const int bw = m_nCountdown > 0 ? 100 : 90, gap = 6, bh = 26;
  int rowW = (bw + gap) * count - gap;
  int rowTop = std::max<int>(text.bottom, iconBottom) + 10;
  int ordinal = static_cast<int>((type & 0xF00) >> 8) + 1;
  if (ordinal > 6 || ordinal > count) ordinal = 1;
  dlg.bottom = rowTop + bh + 12;
  dlg.right = std::max<LONG>(dlg.right, rowW + 32);
  int x = (params.dwLayoutFlags & 1) != 0 ? dlg.Width() - (bw + gap) * count - gap : (dlg.Width() - rowW) / 2;
  int rowLeft = x, pushed = 0;
  auto button = [&](int id, const CString& caption) {
    ++pushed;
    DWORD style = WS_VISIBLE | WS_TABSTOP | (pushed == ordinal ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    if (pushed == ordinal) m_nDefaultId = id;
    AddControl("BUTTON", static_cast<UINT>(id), caption, style, CRect(x, rowTop, x + bw, rowTop + bh));
    if (id != XID_HELPBUTTON && id != XID_REPORTBUTTON) m_commands.push_back(id);
    x += bw + gap;
  };
  // 11. The buttons and what Escape does.
  if (!pieces.empty()) {
    for (size_t i = 0; i < pieces.size(); ++i) button(XID_CUSTOM1 + static_cast<int>(i), pieces[i].c_str());
  } else {
    bool yesAll = (type & XMB_ADD_YESALL) != 0, noAll = (type & XMB_ADD_NOALL) != 0;
    switch (set) {
      case 0: button(IDOK, captions[kOk]); m_nEscape |= 0x10; break;
      case 1: button(IDOK, captions[kOk]), button(IDCANCEL, captions[kCancel]); m_nEscape |= 0x08; break;
      case 2: button(IDABORT, captions[kAbort]), button(IDRETRY, captions[kRetry]), button(IDIGNORE, captions[kIgnore]); break;
      case 3:
      case 4:
        button(IDYES, captions[kYes]);
        if (yesAll) button(XID_YESALL, captions[kYesAll]);
        button(IDNO, captions[kNo]);
        if (noAll) button(XID_NOALL, captions[kNoAll]);
        if (set == 3) button(IDCANCEL, captions[kCancel]), m_nEscape |= 0x08;
        break;
      case 5: button(IDRETRY, captions[kRetry]), button(IDCANCEL, captions[kCancel]); m_nEscape |= 0x08; break;
      case 6: button(IDCANCEL, captions[kCancel]), button(IDTRYAGAIN, captions[kTryAgain]), button(IDCONTINUE, captions[kContinue]); m_nEscape |= 0x08; break;
      case 7: button(IDCONTINUE, captions[kContinue]), button(IDABORT, captions[kAbort]); break;
      case 8: button(XID_SKIP, captions[kSkip]), button(XID_SKIPALL, captions[kSkipAll]), button(IDCANCEL, captions[kCancel]); m_nEscape |= 0x08; break;
      case 9: button(IDIGNORE, captions[kIgnore]), button(XID_IGNOREALL, captions[kIgnoreAll]), button(IDCANCEL, captions[kCancel]); m_nEscape |= 0x08; break;
      default: button(IDOK, captions[kOk]); break;
    }
  }
  if ((type & MB_HELP) != 0) button(XID_HELPBUTTON, captions[kHelp]);
  if (params.pfnReport != nullptr) button(XID_REPORTBUTTON, report);
  int rowBottom = rowTop + bh, rowRight = rowLeft + rowW;
  // 12. The check box.
  int check = (type & XMB_CHECK_ASK) != 0 ? 1 : (type & XMB_CHECK_TELL) != 0 ? 2 : (type & XMB_CHECK_SHOW) != 0 ? 3 : 0;
  if (check != 0) {
    m_nEscape |= 1u << (check - 1);
    const CString& c = captions[check == 1 ? kAsk : check == 2 ? kTell : kShow];
    CRect one(0, 0, screen / 3, 0);
    dc.DrawText(c, &one, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    int cw = one.Width() + one.Width() / 3;
    int top = rowTop + 38;
    AddControl("BUTTON", XID_CHECKBOX, c, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, CRect(17, top, 17 + cw, top + 16));
    rowBottom = top + 16;
    dlg.bottom = top + 24;
    dlg.right = std::max<LONG>(dlg.right, 17 + cw);
  }
  // 13.
  if (rowBottom >= dlg.bottom) dlg.bottom = rowBottom + 16;
  dlg.right = std::max<LONG>(dlg.right, rowRight + 16);
  m_pixels = CSize(dlg.Width(), dlg.Height());
  // 14. Dialog units.
  CSize base = AfxGetScreenMetrics().dialogBase;
  for (Control& c : m_controls) c.x = c.x * 4 / base.cx, c.cx = c.cx * 4 / base.cx, c.y = c.y * 8 / base.cy, c.cy = c.cy * 8 / base.cy;
  m_items.clear();
  for (const Control& c : m_controls)
    m_items.push_back(AfxDlgItem{c.className, c.text.GetString(), c.id, c.x, c.y, c.cx, c.cy, c.style, c.exStyle});
  if (m_strCaption.GetLength() > static_cast<int>(kMaxControlText)) m_strCaption = Cut(m_strCaption);
  DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER |
                ((type & MB_SYSTEMMODAL) != 0 ? DS_SYSMODAL : 0);
  DWORD exStyle = (type & MB_TOPMOST) != 0 ? WS_EX_TOPMOST : 0;
  m_template = AfxDlgTemplate{m_strCaption.GetString(), style, exStyle, 0, 0, dlg.Width() * 4 / base.cx,
                              dlg.Height() * 8 / base.cy, nullptr, 0, m_items.data(), static_cast<int>(m_items.size())};
}

void CXDialogTemplate::AddControl(const char* cls, UINT id, const CString& text, DWORD style, const CRect& pixels) {
  if (m_controls.size() >= 20) return;
  m_controls.push_back(Control{style | WS_CHILD, 0, static_cast<int>(pixels.left), static_cast<int>(pixels.top),
                               static_cast<int>(pixels.Width()), static_cast<int>(pixels.Height()), id, cls, text});
  m_pixelRects.push_back(pixels);
}

CRect CXDialogTemplate::PixelRect(UINT id) const {
  for (size_t i = 0; i < m_controls.size(); ++i)
    if (m_controls[i].id == id) return m_pixelRects[i];
  return CRect();
}

// --- the call -------------------------------------------------------------------------

int XMessageBox(HWND owner, LPCSTR message, LPCSTR caption, UINT type, XMSGBOXPARAMS* params) {
  // 2. A system-modal error goes to the system's box unchanged.
  if ((type & 0x10) != 0 && (type & MB_SYSTEMMODAL) != 0) {
    auto text = reinterpret_cast<uintptr_t>(message) < 0x10000 ? CString() : CString(message);
    auto title = caption == nullptr || reinterpret_cast<uintptr_t>(caption) < 0x10000 ? CString() : CString(caption);
    return AfxShowMessageBox(CWnd::FromHandle(owner), text, title, type);
  }
  XMSGBOXPARAMS p = params != nullptr ? *params : XMSGBOXPARAMS();
  CXDialogTemplate t(owner, message, caption, type, p);
  // 5. A remembered answer this box could give.
  if ((type & XMB_CHECK_MASK) != 0 && !t.m_strSource.IsEmpty()) {
    HKEY key = nullptr;
    DWORD value = 0, size = sizeof value, kind = 0;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, XMessageBoxKey(p.szRegCompany), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      if (RegQueryValueEx(key, XMessageBoxValueName(t.m_strSource, p.nSourceLine), nullptr, &kind,
                          reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS || kind != REG_DWORD)
        value = 0;
      RegCloseKey(key);
    }
    int command = static_cast<int>(value & ~(XMB_CHECK_MASK | XMB_TIMED_OUT));
    const std::vector<int>& commands = t.Commands();
    if ((value & XMB_CHECK_MASK) == t.CheckBit() && t.CheckBit() != 0 &&
        std::find(commands.begin(), commands.end(), command) != commands.end())
      return static_cast<int>(value);
  }
  // 8.
  if ((type & XMB_SILENT) == 0) MessageBeep(type & MB_ICONMASK);
  // 9.
  CXMessageBoxDlg dlg(t);
  if (!dlg.InitModalIndirect(&t.Template(), t.m_pOwner)) return IDCANCEL;
  INT_PTR r = dlg.DoModal();
  return r == -1 ? IDCANCEL : static_cast<int>(r);
}
