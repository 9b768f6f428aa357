// The run conditions of the groups the main setup dialog edits: checked on
// the working copies before Apply writes them, then rebuilt from the tasks
// and applied, which reorders a group's sub-tasks; its tree items follow.
#pragma once

#include "tasks/taskcore/Setup/MainSetupDlg.h"

class CGroupTask;

class CMainSetupDlgExpressionProcessing {
 public:
  CMainSetupDlgExpressionProcessing(CMainSetupDlg* dlg, CExTreeCtrl* tree) : m_pDlg(dlg), m_pTree(tree) {}

  // Every group owning one of the items, in order, up to the first whose
  // conditions fail: that task is selected, the error range marked in the
  // editor's General page, the parser's text shown in a stop box.
  bool CheckExpressions(const CTaskSettingsArray& items);
  // Each owning group's condition manager rebuilt and applied, its tree
  // children sorted into the new order; a failure's text in a stop box.
  bool ApplyExpressions(const CTaskSettingsArray& items);
  // The distinct owners in order of first appearance (none at the top).
  bool GetOwners(const CTaskSettingsArray& items, CTaskSettingsArray& out);
  CTaskSettingsI* GetOwner(CTaskSettingsI* item) { return m_pDlg->GetParentTaskSettings(item); }

 protected:
  bool SortTreeItem(CGroupTask* group, CTaskSettingsI* owner);
  static int CompareByOrder(LPARAM a, LPARAM b, LPARAM);

  CMainSetupDlg* m_pDlg;
  CExTreeCtrl* m_pTree;
};
