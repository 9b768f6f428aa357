#include "mfc/standard/cshelp/Help.h"

#include "mfc/standard/ListCtrls.h"
#include "mfc/standard/MsgBox.h"
#include "mfc/standard/RegItem.h"

CString CHelp::m_strHelpFileName;
CHelpIDMapA* CHelp::m_pHelpIDMap = nullptr;

namespace {
CString g_registryKey, g_registryValue;

// F1 gives the Help command.
const ACCEL kHelpKeys[] = {{FVIRTKEY, static_cast<WORD>(VK_F1), static_cast<WORD>(IDHELP)}};
const AfxAccelTable kHelpTable = {kHelpKeys, 1};
const AfxResource kHelpAccel(GetStandardInstance(), RT_ACCELERATOR, 27401, &kHelpTable);
}  // namespace

bool CHelp::Init(const CString& helpFileName, const CString& registryKey, const CString& registryValue) {
  if (helpFileName.IsEmpty() || registryKey.IsEmpty() || registryValue.IsEmpty()) {
    ST_INTERNAL_ERROR("Help");
    return false;
  }
  m_strHelpFileName = helpFileName;
  g_registryKey = registryKey;
  g_registryValue = registryValue;
  CRegItem reg(HKEY_LOCAL_MACHINE, registryKey);
  bool opened = reg.CreateKey("") != 0;
  if (!opened || !reg.QueryValue(registryValue.GetString(), &m_strHelpFileName)) m_strHelpFileName.Empty();
  if (m_strHelpFileName.IsEmpty()) {
    m_strHelpFileName = registryValue;
  } else {
    m_strHelpFileName.TrimRight(" \\");
    m_strHelpFileName += "\\" + registryValue;
  }
  if (opened) reg.CloseKey();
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
  if (CWnd* parent = GetParent(); parent != nullptr && parent->GetSafeHwnd() != nullptr)
    parent->PostMessage(WM_COMMAND, MAKEWPARAM(IDHELP, 0), 0);
}
