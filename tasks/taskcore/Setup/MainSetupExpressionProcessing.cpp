/*
 * Checks and applies the run conditions of the groups whose tasks are being edited. Both passes
 * first reduce the items to their distinct owners; the check then parses the working copies and
 * stops at the first error, while the apply pass carries on after a failure. Sorting the tree
 * hands the new sub-task order to a plain callback through one shared table, filled just before
 * the sort and emptied after it.
 */
#include "tasks/taskcore/Setup/MainSetupExpressionProcessing.h"

#include "tasks/taskcore/BasicPropertyDlg.h"
#include "tasks/taskcore/GroupTask.h"
#include "tasks/taskcore/expression/expressiongroupparser.h"
#include "tasks/taskcore/expression/expressionmgr.h"

namespace {

constexpr char kMainSetupExpressionProcessingUnit[] = "Setup/MainSetupExpressionProcessing";

// The order a sort compares by: one table for the module, so sorts must
// not overlap (the dialogs' thread only).
CTaskSettingsArray g_arrOrder;

// Position of a settings pointer in the sort table, by linear search. A pointer that is not there
// is reported and yields -1, which sorts it ahead of index 0.
int OrderOf(LPARAM data) {
  for (INT_PTR i = 0; i < g_arrOrder.GetSize(); ++i)
    if (reinterpret_cast<LPARAM>(g_arrOrder[i]) == data) return static_cast<int>(i);
  ST_INTERNAL_ERROR(kMainSetupExpressionProcessingUnit);
  return -1;
}

}  // namespace

bool CMainSetupDlgExpressionProcessing::GetOwners(const CTaskSettingsArray& items, CTaskSettingsArray& out) {
  // Emptied before items is read, so the two arguments must be different arrays.
  out.RemoveAll();
  if (m_pDlg == nullptr) return false;
  for (INT_PTR i = 0; i < items.GetSize(); ++i) {
    CTaskSettingsI* owner = GetOwner(items[i]);
    if (owner == nullptr) continue;
    bool seen = false;
    for (INT_PTR j = 0; j < out.GetSize() && !seen; ++j) seen = out[j] == owner;
    if (!seen) out.Add(owner);
  }
  return true;
}

bool CMainSetupDlgExpressionProcessing::CheckExpressions(const CTaskSettingsArray& items) {
  CTaskSettingsArray owners;
  if (!GetOwners(items, owners)) {
    ST_INTERNAL_ERROR(kMainSetupExpressionProcessingUnit);
    return false;
  }
  for (INT_PTR o = 0; o < owners.GetSize(); ++o) {
    auto* group = dynamic_cast<CGroupTask*>(owners[o]->GetTask());
    if (group == nullptr) {
      ST_INTERNAL_ERROR(kMainSetupExpressionProcessingUnit);
      continue;
    }
    CExpressionItemArray array;
    CSelectedTaskListIterator<CTaskA> it(group);
    for (int pos = it.GetFirstPosition(); pos != 0;) {
      CTaskA* sub = nullptr;
      if (!it.GetNext(sub, pos)) {
        ST_INTERNAL_ERROR(kMainSetupExpressionProcessingUnit);
        return false;
      }
      auto* settings = dynamic_cast<CTaskSettings*>(sub->GetTaskSettings());
      if (settings == nullptr) continue;
      CExpressionItem entry;
      entry.m_strName = settings->GetData().m_strName;
      entry.m_strAlias = settings->GetData().m_strAliasName;
      // A switched-off condition leaves the expression empty, but the task is still added, so the
      // parser gets its name and alias.
      if (settings->GetData().m_bEnableExpression) entry.m_strExpression = settings->GetData().m_strExpression;
      entry.m_pTask = sub;
      array.Add(entry);
    }
    CExpressionGroupParser parser;
    if (parser.Check(&array)) continue;
    const CGroupParserError& error = parser.GetError();
    // Without a failing task or a tree window the check still answers false, but no message box
    // appears.
    if (error.m_pTask == nullptr || m_pTree == nullptr || m_pTree->GetSafeHwnd() == nullptr) {
      ST_INTERNAL_ERROR(kMainSetupExpressionProcessingUnit);
      return false;
    }
    // Tree items are found by their data, which is the settings pointer and not the task pointer.
    CTreeCtrlSearchByItemData search(reinterpret_cast<DWORD_PTR>(error.m_pTask->GetTaskSettings()));
    HTREEITEM item = search.Search(m_pTree);
    if (item == nullptr) {
      ST_INTERNAL_ERROR(kMainSetupExpressionProcessingUnit);
      return false;
    }
    CTreeCtrlUnselectItem().Search(m_pTree);
    m_pTree->SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
    m_pTree->EnsureVisible(item);
    m_pTree->SetFocusedItem(item);
    auto* editor = dynamic_cast<CBasicPropertyDlg*>(m_pDlg->GetCurrentItemDlg());
    // A missing editor page is only reported; the message below is still shown. The CPoint is a
    // plain pair, x the error's start and y its length: (4, 3) stands for position 4, length 3.
    if (editor == nullptr || editor->GetGeneralPage() == nullptr) ST_INTERNAL_ERROR(kMainSetupExpressionProcessingUnit);
    else editor->GetGeneralPage()->HilightExpressionError(CPoint(error.m_nPos, error.m_nLength));
    CMessageBox::Show(error.m_strMessage, MB_ICONSTOP, m_pDlg);
    return false;
  }
  return true;
}

bool CMainSetupDlgExpressionProcessing::ApplyExpressions(const CTaskSettingsArray& items) {
  CTaskSettingsArray owners;
  if (!GetOwners(items, owners)) {
    ST_INTERNAL_ERROR(kMainSetupExpressionProcessingUnit);
    return false;
  }
  // Only the first failure clears ok and fixes the text, so at most one box appears, after the
  // remaining groups have been handled. A group without a manager is skipped and leaves the result
  // alone.
  bool ok = true;
  CString failure;
  for (INT_PTR o = 0; o < owners.GetSize(); ++o) {
    auto* group = dynamic_cast<CGroupTask*>(owners[o]->GetTask());
    CExpressionMgr* manager = group != nullptr ? group->GetExpressionMgr() : nullptr;
    if (manager == nullptr) {
      ST_INTERNAL_ERROR(kMainSetupExpressionProcessingUnit);
      continue;
    }
    if (manager->Init()) {
      // Apply comes before the sort, since SortTreeItem takes the order from the group's
      // sub-tasks.
      manager->Apply();
      SortTreeItem(group, owners[o]);
    } else if (ok) {
      ST_INTERNAL_ERROR(kMainSetupExpressionProcessingUnit);
      ok = false;
      failure = manager->GetError().m_strMessage;
    }
  }
  if (!ok) CMessageBox::Show(failure, MB_ICONSTOP, m_pDlg);
  return ok;
}

// With sub-tasks in the order B, A the table gives B 0 and A 1; comparing A with B yields 1, so A
// goes below B.
int CMainSetupDlgExpressionProcessing::CompareByOrder(LPARAM a, LPARAM b, LPARAM) {
  return OrderOf(a) - OrderOf(b);
}

bool CMainSetupDlgExpressionProcessing::SortTreeItem(CGroupTask* group, CTaskSettingsI* owner) {
  CTreeCtrlSearchByItemData search(reinterpret_cast<DWORD_PTR>(owner));
  HTREEITEM item = m_pTree != nullptr ? search.Search(m_pTree) : nullptr;
  if (item == nullptr) {
    ST_INTERNAL_ERROR(kMainSetupExpressionProcessingUnit);
    return false;
  }
  g_arrOrder.RemoveAll();
  for (int i = 0; i < group->GetCountSubTask(); ++i)
    if (CTaskA* sub = group->GetSubTask(i)) g_arrOrder.Add(sub->GetTaskSettings());
  // The handles gathered here are given the selected state again once the children are sorted.
  CArray<HTREEITEM, HTREEITEM> selected;
  for (HTREEITEM h = m_pTree->GetNextItem(TVI_ROOT, 0x30); h != nullptr; h = m_pTree->GetNextItem(h, 0x31)) selected.Add(h);
  TVSORTCB sort{};
  sort.hParent = item;
  sort.lpfnCompare = &CompareByOrder;
  m_pTree->SortChildrenCB(&sort, 0);
  for (INT_PTR i = 0; i < selected.GetSize(); ++i) m_pTree->SetItemState(selected[i], TVIS_SELECTED, TVIS_SELECTED);
  g_arrOrder.RemoveAll();
  return true;
}
