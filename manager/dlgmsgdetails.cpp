// The message-details dialog and its measuring of texts.
#include "manager/dlgmsgdetails.h"

#include <algorithm>
#include <string>

#include "platform/win/ctrls.h"

namespace {

constexpr DWORD kVisible = WS_VISIBLE;
// Template 264 in dialog units; the layout is recomputed from the texts.
const AfxDlgItem kDlgmsgdetailsItems[] = {
    {"STATIC", "", IDC_MSGDETAILS_ICON, 7, 7, 21, 20, SS_ICON | kVisible, 0},
    {"STATIC", "", IDC_MSGDETAILS_MESSAGE, 36, 7, 140, 20, SS_LEFT | kVisible, 0},
    {"BUTTON", "OK", IDOK, 184, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | kVisible, 0},
    {"BUTTON", "&Details", IDC_MSGDETAILS_TOGGLE, 184, 26, 50, 14,
     BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP | kVisible, 0},
    {"RICHEDIT", "", IDC_MSGDETAILS_DETAILS, 36, 45, 198, 60,
     ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0},
};
const AfxDlgTemplate kDlgmsgdetailsTemplate{"", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0, 241, 112,
                               nullptr, 0, kDlgmsgdetailsItems, static_cast<int>(std::size(kDlgmsgdetailsItems))};

CString ReplaceAll(CString text, const char* from, const char* to) {
  text.Replace(from, to);
  return text;
}

UINT IconOf(UINT style) {
  switch (style & 0xF0) {
    case MB_ICONEXCLAMATION: return IDI_WARNING;
    case MB_ICONINFORMATION:
    case MB_ICONQUESTION: return IDI_INFORMATION;
    default: return IDI_ERROR;
  }
}

CRect DlgmsgdetailsChildRect(CWnd* dialog, int id) {
  CRect r;
  dialog->GetDlgItem(id)->GetWindowRect(&r);
  dialog->ScreenToClient(&r);
  return r;
}

}  // namespace

CSize MeasureText(CWnd* window, const CString& text) {
  CClientDC dc(window);
  const CSize unit = dc.GetTextExtent("T");
  const int third = AfxGetScreenMetrics().desktop.Width() * 2 / 3;
  int width = 20 * unit.cx;
  int lines = 0;
  auto add = [&](const CString& line) {
    const int w = dc.GetTextExtent(line).cx;
    lines += 1 + (w > 0 && third > 0 ? (w - 1) / third : 0);
    width = std::max(width, std::min(w, third));
  };
  const std::string all(text.GetString());
  if (!all.empty() && all[0] == '\n') {
    add(text);
  } else {
    size_t from = 0;
    for (size_t nl; (nl = all.find('\n', from)) != std::string::npos; from = nl + 1) {
      add(CString(all.substr(from, nl - from).c_str()));
    }
    add(CString(all.substr(from).c_str()));
  }
  return CSize(width, lines * unit.cy);
}

BEGIN_MESSAGE_MAP(CDlgMsgDetails, CDialog)
ON_BN_CLICKED(IDC_MSGDETAILS_TOGGLE, OnToggle)
END_MESSAGE_MAP()

CDlgMsgDetails::CDlgMsgDetails(const CString& message, const CString& details, const CString& caption, UINT style,
                               CWnd* parent)
    : CDialog(IDD_MSGDETAILS, parent),
      m_message(message),
      m_details(ReplaceAll(ReplaceAll(details, "\n", "\r\n"), "\r\r", "\r")),
      m_caption(caption.IsEmpty() ? CString("Error") : caption),
      m_icon(IconOf(style)) {
  InitModalIndirect(&kDlgmsgdetailsTemplate, parent);
}

BOOL CDlgMsgDetails::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_caption);
  static_cast<CStatic*>(GetDlgItem(IDC_MSGDETAILS_ICON))->SetIcon(AfxLoadSysIcon(m_icon));
  auto* details = static_cast<CRichEditCtrl*>(GetDlgItem(IDC_MSGDETAILS_DETAILS));
  details->SetBackgroundColor(FALSE, GetSysColor(COLOR_BTNFACE));
  details->SetText(m_details);
  CWnd* label = GetDlgItem(IDC_MSGDETAILS_MESSAGE);
  label->SetWindowText(m_message);

  CRect margin(0, 0, 5, 5);
  MapDialogRect(&margin);
  CRect window, client;
  GetWindowRect(&window);
  GetClientRect(&client);
  m_extra = CSize(window.Width() - client.Width() + margin.Width(), window.Height() - client.Height() + margin.Height());

  // The details area: its measured height, within 42 pixels and half the screen.
  const CSize need = MeasureText(label, m_message);
  const CSize detailsNeed = MeasureText(label, m_details);
  const int detailsHeight = std::max(42, std::min(detailsNeed.cy, AfxGetScreenMetrics().desktop.Height() / 2));

  CRect ok = DlgmsgdetailsChildRect(this, IDOK), toggle = DlgmsgdetailsChildRect(this, IDC_MSGDETAILS_TOGGLE);
  const int buttons = margin.Width() + std::max(ok.Width(), toggle.Width());
  CRect text = DlgmsgdetailsChildRect(this, IDC_MSGDETAILS_MESSAGE);
  text.right = text.left + std::max(need.cx, detailsNeed.cx - buttons);
  text.bottom = text.top + need.cy;
  label->MoveWindow(text);

  const int buttonHeight = ok.Height();
  const int okTop = std::max(text.top, text.bottom - margin.Height() - 2 * buttonHeight);
  ok = CRect(text.right + margin.Width(), okTop, text.right + margin.Width() + ok.Width(), okTop + buttonHeight);
  GetDlgItem(IDOK)->MoveWindow(ok);
  toggle = CRect(ok.left, ok.bottom + margin.Height(), ok.left + toggle.Width(), ok.bottom + margin.Height() + toggle.Height());
  GetDlgItem(IDC_MSGDETAILS_TOGGLE)->MoveWindow(toggle);
  details->MoveWindow(CRect(text.left, toggle.bottom + margin.Height(), toggle.right,
                            toggle.bottom + margin.Height() + detailsHeight));
  ShowDetails(false);
  return TRUE;
}

void CDlgMsgDetails::ShowDetails(bool show) {
  m_shown = show;
  CWnd* details = GetDlgItem(IDC_MSGDETAILS_DETAILS);
  details->ShowWindow(show ? SW_SHOW : SW_HIDE);
  const CRect reach = DlgmsgdetailsChildRect(this, show ? IDC_MSGDETAILS_DETAILS : IDC_MSGDETAILS_TOGGLE);
  SetWindowPos(nullptr, 0, 0, reach.right + m_extra.cx, reach.bottom + m_extra.cy, SWP_NOMOVE | SWP_NOZORDER);
}

void CDlgMsgDetails::OnToggle() {
  auto* toggle = static_cast<CButton*>(GetDlgItem(IDC_MSGDETAILS_TOGGLE));
  ShowDetails(toggle->GetCheck() == BST_CHECKED);
}

int ShowMessageDetails(LPCOLESTR message, LPCOLESTR details, LPCOLESTR caption, UINT style) {
  auto narrow = [](LPCOLESTR text) { return CString(AfxUtf8FromUtf16(text != nullptr ? text : u"").c_str()); };
  CDlgMsgDetails dialog(narrow(message), narrow(details), narrow(caption), style);
  return static_cast<int>(dialog.DoModal());
}
