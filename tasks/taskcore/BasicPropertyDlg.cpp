#include "tasks/taskcore/BasicPropertyDlg.h"

namespace {

// Texts: same while equal, else emptied; the flag: same while equal, else true.
void MergeText(CString& value, CMultiEditFlag& flag, const CString& other) {
  if (flag.m_bSame && value == other) return;
  flag.m_bSame = false;
  value.Empty();
}

const CSortedStringArray& AliasKeywords() {
  static const CSortedStringArray& words = []() -> const CSortedStringArray& {
    static CSortedStringArray w;
    for (const char* k : {"OR", "AND", "OK", "FAILED", "SKIPPED", "PARTIAL"}) w.Add(k);
    w.Sort();
    return w;
  }();
  return words;
}

}  // namespace

bool CTaskSettingsObjectSet::Set(const CTaskSettingsObject& settings) {
  static_cast<CTaskSettingsObject&>(*this) = settings;
  for (CMultiEditFlag& f : m_Flags) f = CMultiEditFlag{true, false};
  return true;
}

bool CTaskSettingsObjectSet::Add(const CTaskSettingsObject& s) {
  MergeText(m_strName, m_Flags[tsfName], s.m_strName);
  MergeText(m_strShortDescription, m_Flags[tsfShortDescription], s.m_strShortDescription);
  MergeText(m_strAliasName, m_Flags[tsfAliasName], s.m_strAliasName);
  MergeText(m_strExpression, m_Flags[tsfExpression], s.m_strExpression);
  CMultiEditFlag& f = m_Flags[tsfEnableExpression];
  if (!f.m_bSame || m_bEnableExpression != s.m_bEnableExpression) {
    f.m_bSame = false;
    m_bEnableExpression = true;
  }
  MergeText(m_strLongDescription, m_Flags[tsfLongDescription], s.m_strLongDescription);
  return true;
}

bool CTaskSettingsObjectSet::SetTo(CTaskSettingsObject& s) const {
  if (m_Flags[tsfName].m_bChanged) s.m_strName = m_strName;
  if (m_Flags[tsfShortDescription].m_bChanged) s.m_strShortDescription = m_strShortDescription;
  if (m_Flags[tsfAliasName].m_bChanged) s.m_strAliasName = m_strAliasName;
  if (m_Flags[tsfExpression].m_bChanged) s.m_strExpression = m_strExpression;
  if (m_Flags[tsfEnableExpression].m_bChanged) s.m_bEnableExpression = m_bEnableExpression;
  if (m_Flags[tsfLongDescription].m_bChanged) s.m_strLongDescription = m_strLongDescription;
  return true;
}

bool CCheckAliasKeyword::IsKeyword(const CString& name) const { return AliasKeywords().IsExist(name); }

bool CheckTaskAlias(const CString& alias, CString* message) {
  if (alias.IsEmpty()) return true;
  static const CCheckAliasKeyword keywords;
  CCheckName check(&keywords);
  if (check.IsValid(alias, 64)) return true;
  if (message != nullptr) message->Format("The alias \"%s\" is invalid (%s).", alias.GetString(), check.GetLastError().GetString());
  return false;
}

BOOL CPropertyPageDlg::OnInitDialog() {
  CDlgWithHelp::OnInitDialog();
  return TRUE;
}
