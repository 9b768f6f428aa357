/*
 * Finds the help file through a folder kept in the machine's registry store and opens it at its
 * contents or at a topic. CHelp::Init has to succeed before the Show calls, which read the static
 * path and ID map. In a dialog, an accelerator table turns F1 into an IDHELP command, so the key
 * and the Help button share one handler; a template dialog hands that command to its parent.
 */
#include "mfc/standard/cshelp/Help.h"

#include "mfc/standard/ListCtrls.h"
#include "mfc/standard/MsgBox.h"
#include "platform/registry/registry.h"

#include <string>

CString CHelp::m_strHelpFileName;
CHelpIDMapA* CHelp::m_pHelpIDMap = nullptr;

namespace {
CString g_registryKey, g_registryValue;

// F1 gives the Help command.
const ACCEL kHelpKeys[] = {{FVIRTKEY, static_cast<WORD>(VK_F1), static_cast<WORD>(IDHELP)}};
const AfxAccelTable kHelpTable = {kHelpKeys, 1};
// OnInitDialog loads this table by the same number, 27401; if the two differ, F1 no longer gives
// the command.
const AfxResource kHelpAccel(GetStandardInstance(), RT_ACCELERATOR, 27401, &kHelpTable);
// The help folder from the machine store; opened for reading only, so a
// missing key is not created there.
CString ReadFolder(const CString& key, const CString& value) {
  HKEY h;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS) return CString();
  CString text;
  DWORD type = 0, size = 0;
  // The first query gets the type and size, the second the bytes. A value of another type, or one
  // that grew in between, leaves the text empty; c_str() cuts at the terminating zero.
  if (RegQueryValueEx(h, value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ && size > 0) {
    std::string data(size, '\0');
    if (RegQueryValueEx(h, value, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS)
      text = data.c_str();
  }
  RegCloseKey(h);
  return text;
}

}  // namespace

bool CHelp::Init(const CString& helpFileName, const CString& registryKey, const CString& registryValue) {
  if (helpFileName.IsEmpty() || registryKey.IsEmpty() || registryValue.IsEmpty()) {
    ST_INTERNAL_ERROR("Help");
    return false;
  }
  m_strHelpFileName = helpFileName;
  g_registryKey = registryKey;
  g_registryValue = registryValue;
  m_strHelpFileName = ReadFolder(registryKey, registryValue);
  if (m_strHelpFileName.IsEmpty()) {
    m_strHelpFileName = registryValue;
  } else {
    m_strHelpFileName.TrimRight(" \\");
    m_strHelpFileName += "\\" + registryValue;
  }
  return true;
}

bool CHelp::ShowContents(CWnd* owner) {
  if (owner == nullptr || owner->GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR("Help");
    return false;
  }
  HtmlHelpA(owner->GetSafeHwnd(), m_strHelpFileName, HH_DISPLAY_TOC, 0);
  return true;
}

bool CHelp::ShowContext(CWnd* owner, DWORD helpID) {
  if (owner == nullptr || owner->GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR("Help");
    return false;
  }
  // Without a map the ID is the topic itself. Topic 0 opens the contents.
  DWORD topic = m_pHelpIDMap != nullptr ? m_pHelpIDMap->MapHelpID(helpID) : helpID;
  if (topic == 0) return ShowContents(owner);
  HtmlHelpA(owner->GetSafeHwnd(), m_strHelpFileName, HH_HELP_CONTEXT, topic);
  return true;
}

BEGIN_MESSAGE_MAP(CDlgWithHelp, CDialog)
  ON_COMMAND(IDHELP, OnButtonHelp)
  ON_WM_HELPINFO()
END_MESSAGE_MAP()

BOOL CDlgWithHelp::OnInitDialog() {
  CDialog::OnInitDialog();
  m_hAccel = LoadAccelerators(GetStandardInstance(), 27401);
  return TRUE;
}

BOOL CDlgWithHelp::PreTranslateMessage(MSG* msg) {
  if (m_hAccel != nullptr && TranslateAccelerator(GetSafeHwnd(), m_hAccel, msg)) return TRUE;
  return CDialog::PreTranslateMessage(msg);
}

BEGIN_MESSAGE_MAP(CTemplateHelpDlg, CDlgWithHelp)
  ON_COMMAND(IDHELP, OnHelp)
END_MESSAGE_MAP()

void CTemplateHelpDlg::OnHelp() {
  // Posted, not sent, so this handler returns before the parent acts; without a parent window
  // nothing happens.
  if (CWnd* parent = GetParent(); parent != nullptr && parent->GetSafeHwnd() != nullptr)
    parent->PostMessage(WM_COMMAND, MAKEWPARAM(IDHELP, 0), 0);
}
