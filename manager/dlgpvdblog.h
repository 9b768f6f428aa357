// The time-travel log window: the snapshot utility's progress lines in a
// message log control filling a modeless window over the console.
#pragma once

#include <memory>

#include "manager/logctl.h"
#include "platform/win/dlg.h"

constexpr UINT IDD_PVDBLOG = 261;
constexpr int IDC_PVDBLOG_LOG = 587;

class CDlgPVDBLog : public CDialog {
 public:
  CDlgPVDBLog();
  ~CDlgPVDBLog() override;

  // Opens the window modeless over parent (the console's main window),
  // which is disabled while it shows; false when the window or its control
  // cannot be made.
  BOOL Open(CWnd* parent);
  // Re-enables the parent, ends the window and lets the control go; the
  // user's close and Escape come here.
  void Close();
  bool IsOpen() const { return GetSafeHwnd() != nullptr; }
  // A line to the control's add-line operation; nothing while closed.
  HRESULT AddLogLine(LPCOLESTR text, COLORREF colour);
  IMessageLog* Log() const { return m_log.get(); }

 protected:
  BOOL OnInitDialog() override;
  void OnCancel() override { Close(); }
  void OnOK() override { Close(); }
  void OnSize(UINT type, int width, int height);
  DECLARE_MESSAGE_MAP()

 private:
  std::unique_ptr<CAxContainerWnd> m_container;
  ComPtr<IMessageLog> m_log;
  HWND m_parent = nullptr;  // by handle: the console's window may end first
};
