// The event-detail window.
#include "manager/dlgevent.h"

#include <iterator>

#include "platform/win/ctrls.h"

namespace {

constexpr DWORD kLabel = SS_LEFT | WS_VISIBLE;
const AfxDlgItem kItems[] = {
    {"STATIC", "", IDC_EVENT_ICON, 7, 7, 21, 20, SS_ICON | WS_VISIBLE, 0},
    {"STATIC", "Type:", IDC_STATIC, 36, 7, 44, 8, kLabel, 0},
    {"STATIC", "", IDC_EVENT_TYPE, 84, 7, 80, 8, kLabel, 0},
    {"STATIC", "Event Code:", IDC_STATIC, 36, 19, 44, 8, kLabel, 0},
    {"STATIC", "", IDC_EVENT_CODE, 84, 19, 80, 8, kLabel, 0},
    {"STATIC", "Date:", IDC_EVENT_DATELABEL, 36, 31, 44, 8, kLabel, 0},
    {"STATIC", "", IDC_EVENT_DATE, 84, 31, 80, 8, kLabel, 0},
    {"STATIC", "Time:", IDC_STATIC, 36, 43, 44, 8, kLabel, 0},
    {"STATIC", "", IDC_EVENT_TIME, 84, 43, 80, 8, kLabel, 0},
    {"STATIC", "User:", IDC_STATIC, 36, 55, 44, 8, kLabel, 0},
    {"STATIC", "", IDC_EVENT_USER, 84, 55, 100, 8, kLabel, 0},
    {"BUTTON", "Close", IDCANCEL, 198, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {"EDIT", "", IDC_EVENT_DESCRIPTION, 7, 70, 241, 80,
     ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 0},
};
const AfxDlgTemplate kTemplate{"Event Detail", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0, 0, 0, 255,
                               157, nullptr, 0, kItems, static_cast<int>(std::size(kItems))};

CRect ChildRect(CWnd* dialog, int id) {
  CRect r;
  dialog->GetDlgItem(id)->GetWindowRect(&r);
  dialog->ScreenToClient(&r);
  return r;
}

CString Narrow(const std::u16string& text) { return CString(AfxUtf8FromUtf16(text).c_str()); }

}  // namespace

BEGIN_MESSAGE_MAP(CDlgEvent, CDlgTalvo)
ON_WM_ACTIVATE()
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
END_MESSAGE_MAP()

const char* CDlgEvent::TypeText(int image) {
  switch (image) {
    case 11: return "Information";
    case 12: return "Warning";
    case 13: return "Error";
    default: return "";
  }
}

UINT CDlgEvent::TypeIcon(int image) {
  switch (image) {
    case 11: return IDI_INFORMATION;
    case 12: return IDI_WARNING;
    default: return IDI_ERROR;
  }
}

CDlgEvent::CDlgEvent(const EventDetail& event) : CDlgTalvo(IDD_EVENT), m_event(event) {}

CDlgEvent* CDlgEvent::Show(const EventDetail& event, CWnd* parent) {
  CDlgEvent* dialog = afx_new<CDlgEvent>(event);
  if (!dialog->CreateIndirect(&kTemplate, parent)) {
    afx_delete(dialog);  // no window was made: nothing deleted it
    return nullptr;
  }
  dialog->ShowWindow(SW_SHOW);
  return dialog;
}

BOOL CDlgEvent::OnInitDialog() {
  CDlgTalvo::OnInitDialog();
  GetDlgItem(IDC_EVENT_DATE)->SetWindowText(Narrow(m_event.date));
  GetDlgItem(IDC_EVENT_TIME)->SetWindowText(Narrow(m_event.time));
  GetDlgItem(IDC_EVENT_CODE)->SetWindowText(Narrow(m_event.code));
  GetDlgItem(IDC_EVENT_USER)->SetWindowText(Narrow(m_event.user));
  CString description = Narrow(m_event.message);
  description.Replace("\r\n", "\n");
  description.Replace("\n", "\r\n");  // the edit keeps breaks as CR LF
  GetDlgItem(IDC_EVENT_DESCRIPTION)->SetWindowText(description);
  GetDlgItem(IDC_EVENT_TYPE)->SetWindowText(TypeText(m_event.image));
  static_cast<CStatic*>(GetDlgItem(IDC_EVENT_ICON))->SetIcon(AfxLoadSysIcon(TypeIcon(m_event.image)));

  CRect client, window;
  GetClientRect(&client);
  GetWindowRect(&window);
  const CRect details = ChildRect(this, IDC_EVENT_DESCRIPTION);
  const CRect close = ChildRect(this, IDCANCEL);
  const CRect date = ChildRect(this, IDC_EVENT_DATE);
  const CRect dateLabel = ChildRect(this, IDC_EVENT_DATELABEL);
  m_margin = details.left;
  m_closeRight = client.right - close.right;
  const CSize frame(window.Width() - client.Width(), window.Height() - client.Height());
  m_minimum = CSize(date.right + frame.cx, details.top + 3 * dateLabel.Height() + frame.cy);
  OnSize(SIZE_RESTORED, client.Width(), client.Height());
  GetDlgItem(IDCANCEL)->SetFocus();
  return FALSE;
}

void CDlgEvent::OnActivate(UINT state, CWnd*, BOOL) {
  if (state != WA_INACTIVE || m_closing || GetSafeHwnd() == nullptr) return;
  m_closing = true;
  PostMessage(WM_CLOSE);
}

void CDlgEvent::OnSize(UINT, int width, int height) {
  if (m_margin == 0) return;  // before the start has measured the layout
  CWnd* description = GetDlgItem(IDC_EVENT_DESCRIPTION);
  CWnd* close = GetDlgItem(IDCANCEL);
  const CRect d = ChildRect(this, IDC_EVENT_DESCRIPTION);
  const CRect c = ChildRect(this, IDCANCEL);
  description->MoveWindow(m_margin, d.top, std::max(0, width - 2 * m_margin), std::max(0, height - m_margin - d.top));
  close->MoveWindow(width - m_closeRight - c.Width(), c.top, c.Width(), c.Height());
}

void CDlgEvent::OnGetMinMaxInfo(MINMAXINFO* info) {
  if (m_minimum.cx > 0) info->ptMinTrackSize = CPoint(m_minimum.cx, m_minimum.cy);
}

void CDlgEvent::PostNcDestroy() { afx_delete(this); }
