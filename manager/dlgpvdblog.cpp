// The time-travel log window.
#include "manager/dlgpvdblog.h"

namespace {

// Shows log lines in a control that fills a resizable modeless window. Open creates the window,
// OnInitDialog builds the control inside it, and a set m_log is the sign that this worked. Close
// undoes all of it and may be followed by another Open.
const AfxDlgTemplate kDlgpvdblogTemplate{"Time Travel Log", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0, 0, 0, 320,
                               180, nullptr, 0, nullptr, 0};

}  // namespace

BEGIN_MESSAGE_MAP(CDlgPVDBLog, CDialog)
ON_WM_SIZE()
END_MESSAGE_MAP()

CDlgPVDBLog::CDlgPVDBLog() : CDialog(IDD_PVDBLOG) {}

CDlgPVDBLog::~CDlgPVDBLog() {
  if (IsOpen()) Close();
}

BOOL CDlgPVDBLog::Open(CWnd* parent) {
  if (IsOpen()) return TRUE;
  m_parent = parent != nullptr ? parent->GetSafeHwnd() : nullptr;
  if (!CreateIndirect(&kDlgpvdblogTemplate, parent)) return FALSE;
  // OnInitDialog returns TRUE even when the control fails, so the empty m_log is what reports the
  // failure here.
  if (!m_log) {
    Close();
    return FALSE;
  }
  if (CWnd* p = CWnd::FromHandle(m_parent)) p->EnableWindow(FALSE);
  ShowWindow(SW_SHOW);
  return TRUE;
}

BOOL CDlgPVDBLog::OnInitDialog() {
  CDialog::OnInitDialog();
  CRect client;
  GetClientRect(&client);
  m_container = std::make_unique<CAxContainerWnd>();
  ComPtr<IMessageLog> log;
  if (!m_container->CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, client, this, IDC_PVDBLOG_LOG) ||
      FAILED(MessageLogObject::Create(nullptr, nullptr, IID_IMessageLog, log.outVoid())) ||
      FAILED(m_container->AttachControl(log.get())) || FAILED(m_container->Activate())) {
    return TRUE;
  }
  m_log = log;
  return TRUE;
}

void CDlgPVDBLog::OnSize(UINT, int width, int height) {
  // A size message can arrive during window creation, before the container exists.
  if (m_container && m_container->GetSafeHwnd() != nullptr) m_container->MoveWindow(0, 0, width, height);
}

void CDlgPVDBLog::Close() {
  // The parent is enabled before this window is destroyed; otherwise Windows could not activate it
  // and would pass the focus to another window.
  if (CWnd* p = CWnd::FromHandle(m_parent)) p->EnableWindow(TRUE);
  m_parent = nullptr;
  if (m_container) m_container->Deactivate();
  m_log = ComPtr<IMessageLog>();
  DestroyWindow();
  m_container.reset();
}

HRESULT CDlgPVDBLog::AddLogLine(LPCOLESTR text, COLORREF colour) {
  if (!IsOpen() || !m_log) return S_FALSE;
  std::u16string t(text != nullptr ? text : u"");
  BSTR line = SysAllocStringLen(t.data(), static_cast<UINT>(t.size()));
  HRESULT hr = m_log->AddLine(line, colour);
  SysFreeString(line);
  return hr;
}
