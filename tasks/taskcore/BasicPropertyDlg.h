// Of the task property dialogs: the general settings as edited for several
// tasks at once, the check of a task's alias, and the page class the
// tabbed editors hold. The tabbed dialog itself and its General page are
// not built yet.
#pragma once

#include "mfc/standard/standard.h"
#include "tasks/taskcore/TaskSettings.h"

enum ETaskSettingsField : int {
  tsfName = 0,
  tsfShortDescription,
  tsfAliasName,
  tsfExpression,
  tsfEnableExpression,
  tsfLongDescription,
  tsfFieldCount
};

// The general settings of a selection: the values all tasks share, a flag
// pair per field (same; changed by the user).
class CTaskSettingsObjectSet : public CTaskSettingsObject {
 public:
  CTaskSettingsObjectSet() = default;
  CTaskSettingsObjectSet(const CTaskSettingsObjectSet&) = default;
  CTaskSettingsObjectSet& operator=(const CTaskSettingsObjectSet&) = default;

  // The task's values, every field the same and unchanged.
  bool Set(const CTaskSettingsObject& settings);
  // Merges one more task: a differing text is emptied, a differing
  // expression flag becomes true; both lose their same flag.
  bool Add(const CTaskSettingsObject& settings);
  // Writes the changed fields only.
  bool SetTo(CTaskSettingsObject& settings) const;

  CMultiEditFlag& Flag(ETaskSettingsField field) { return m_Flags[field]; }
  const CMultiEditFlag& Flag(ETaskSettingsField field) const { return m_Flags[field]; }
  CMultiEditFlag m_Flags[tsfFieldCount];
};

// The words an alias may not be (any case): the run conditions' operators
// and result names OR, AND, OK, FAILED, SKIPPED, PARTIAL.
class CCheckAliasKeyword : public CCheckKeyword {
 public:
  bool IsKeyword(const CString& name) const override;
};

// An empty alias passes; otherwise a name of at most 64 characters that is
// no reserved word. False with message = "The alias "<alias>" is invalid
// (<the name check's reason>)."
bool CheckTaskAlias(const CString& alias, CString* message);

// A page of a tabbed editor: a child dialog with its tab's text. Enter and
// Escape never close it.
class CPropertyPageDlg : public CDlgWithHelp {
 public:
  CPropertyPageDlg(UINT templateID, CWnd* parent) : CDlgWithHelp(templateID, parent) {}
  ~CPropertyPageDlg() override = default;
  virtual CString GetName() const { return "NOT DEFINED"; }
  void SetPageIndex(int index) { m_nPageIndex = index; }
  // The page's tab index; -1 until added.
  int GetPageIndex() const { return m_nPageIndex; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  void DoDataExchange(CDataExchange*) override {}

 private:
  int m_nPageIndex = -1;
};
