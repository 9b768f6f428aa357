// A task that holds an ordered list of sub-tasks, each behind an optional
// run condition checked by the group's condition manager.
#pragma once

#include <memory>
#include <unordered_set>

#include "tasks/taskcore/TaskList.h"

class CExpressionMgr;

// Invariants: no null sub-task; the sub-task IDs of one group are pairwise
// different; the group owns its sub-tasks.
class CGroupTask : public CSimpleTask {
  DECLARE_SERIAL(CGroupTask)
 public:
  CGroupTask();
  // Copies the task fields and the last issued ID and clones every
  // sub-task; a sub-task without a clone is left out (internal-error
  // report), so the copy never holds a null entry.
  CGroupTask(const CGroupTask& other);
  CGroupTask& operator=(const CGroupTask&) = delete;
  ~CGroupTask() override;

  // Loading refuses (generic archive exception named "CGroupTask::Serialize")
  // a null sub-task and a repeated ID; a selected sub-task whose validity
  // state is invalid loads deselected and leaves the group dirty.
  void Serialize(CArchive& ar) override;

  bool Reset() override;
  bool IsDirty() const override;
  bool IsGroup() const override { return true; }
  int GetCountSubTask() const override { return static_cast<int>(m_list.GetSize()); }
  CTaskA* GetSubTask(int index) override;
  const CTaskA* GetSubTask(int index) const override;
  // Takes the task over, gives it a new ID and the alias "T<ID>".
  int AddSubTask(CTaskA* task) override;
  // Hands the task back to the caller; an index outside the list throws.
  bool DelSubTask(int index) override;
  // The new task keeps its ID and alias; an ID that another sub-task holds
  // is refused (internal-error report, false, nothing changed).
  bool SetSubTask(int index, CTaskA* task) override;
  bool LookupSubTask(UINT id, int& index) const override;
  virtual bool SetSelectedSubTask(int index, bool selected);
  void InvalidateIDs() { m_bIdsValid = false; }

  CExpressionMgr* GetExpressionMgr() { return m_pExpressionMgr.get(); }
  const CExpressionMgr* GetExpressionMgr() const { return m_pExpressionMgr.get(); }

 protected:
  virtual UINT GetUniqueID();

 private:
  friend class CExpressionMgr;
  // The IDs in use, for GetUniqueID without a search of the list per call:
  // rebuilt after any change of the list other than AddSubTask. A sub-task's
  // ID is changed through its group only (AddSubTask); a caller that sets it
  // directly calls InvalidateIDs.
  void RebuildIDs();

  CTaskList m_list;
  UINT m_nLastID = 0;
  std::unordered_set<UINT> m_ids;
  bool m_bIdsValid = false;
  std::unique_ptr<CExpressionMgr> m_pExpressionMgr;
};
