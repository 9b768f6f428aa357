/*
 * Manages a group's sub-tasks: issues their IDs, copies, loads and edits the list, and tracks
 * unsaved changes. AddSubTask takes an ID from GetUniqueID, which works on a cached set of the IDs
 * in use; operations that change the list in another way mark that cache stale, and the next
 * request rebuilds it. Loading checks the list for null entries and repeated IDs, so that a lookup
 * by ID has one answer.
 */
#include "tasks/taskcore/GroupTask.h"

#include <algorithm>
#include <vector>

#include "tasks/taskcore/expression/expressionmgr.h"

IMPLEMENT_SERIAL(CGroupTask, CSimpleTask, VERSIONABLE_SCHEMA | 1)

namespace {
constexpr const char* kGroupTaskUnit = "GroupTask";
}

CGroupTask::CGroupTask() : m_pExpressionMgr(std::make_unique<CExpressionMgr>(this)) { Reset(); }

// The condition manager is not copied: each group makes its own, bound to itself. The ID cache
// starts stale, so the first GetUniqueID of the copy reads the cloned list.
CGroupTask::CGroupTask(const CGroupTask& other)
    : CSimpleTask(other), m_nLastID(other.m_nLastID), m_pExpressionMgr(std::make_unique<CExpressionMgr>(this)) {
  CTaskListIterator<const CTaskA> it(&other);
  for (int pos = it.GetFirstPosition(); pos != 0;) {
    const CTaskA* sub = nullptr;
    if (!it.GetNext(sub, pos)) break;
    CTaskA* clone = sub->CreateClone();
    if (clone == nullptr) {
      ST_INTERNAL_ERROR(kGroupTaskUnit);
      continue;
    }
    m_list.Add(clone);
  }
}

// The condition manager was given this group, so it goes first, while the sub-task list still
// exists.
CGroupTask::~CGroupTask() { m_pExpressionMgr.reset(); }

void CGroupTask::Serialize(CArchive& ar) {
  CSimpleTask::Serialize(ar);
  if (!ar.IsStoring()) InvalidateIDs();
  m_list.Serialize(ar);
  if (ar.IsStoring()) return;
  // One sorted copy of the IDs finds a repeat without a node per task.
  std::vector<UINT> ids;
  ids.reserve(static_cast<size_t>(GetCountSubTask()));
  for (int i = 0; i < GetCountSubTask(); ++i) {
    const CTaskA* sub = m_list.GetAt(i);
    if (sub == nullptr) AfxThrowArchiveException(CArchiveException::genericException, "CGroupTask::Serialize");
    ids.push_back(sub->GetID());
  }
  // Sorting puts equal IDs side by side: 3, 1, 3 becomes 1, 3, 3 and the pair is found.
  std::sort(ids.begin(), ids.end());
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
    AfxThrowArchiveException(CArchiveException::genericException, "CGroupTask::Serialize");
  CSelectedTaskListIterator<CTaskA> selected(this);
  for (int pos = selected.GetFirstPosition(); pos != 0;) {
    // Positions count from 1 and 0 ends the walk; the index is taken before GetNext moves the
    // position on.
    const int index = pos - 1;
    CTaskA* sub = nullptr;
    if (!selected.GetNext(sub, pos)) break;
    CValidState state(true);
    if (!sub->GetValidState(state))
      AfxThrowArchiveException(CArchiveException::genericException, "CGroupTask::Serialize");
    if (!state.IsValid()) SetSelectedSubTask(index, false);
  }
}

bool CGroupTask::Reset() {
  const bool result = CSimpleTask::Reset();
  m_list.RemoveAll();
  InvalidateIDs();
  return result;
}

bool CGroupTask::IsDirty() const {
  if (CSimpleTask::IsDirty()) return true;
  for (INT_PTR i = 0; i < m_list.GetSize(); ++i) {
    const CTaskA* sub = m_list.GetAt(i);
    if (sub == nullptr) {
      ST_INTERNAL_ERROR(kGroupTaskUnit);
      return true;
    }
    if (sub->IsDirty()) return true;
  }
  return false;
}

CTaskA* CGroupTask::GetSubTask(int index) {
  if (index < 0 || index >= GetCountSubTask()) {
    ST_INTERNAL_ERROR(kGroupTaskUnit);
    return nullptr;
  }
  return m_list.ElementAt(index);
}

const CTaskA* CGroupTask::GetSubTask(int index) const {
  if (index < 0 || index >= GetCountSubTask()) {
    ST_INTERNAL_ERROR(kGroupTaskUnit);
    return nullptr;
  }
  return m_list.GetAt(index);
}

int CGroupTask::AddSubTask(CTaskA* task) {
  if (task == nullptr) {
    ST_INTERNAL_ERROR(kGroupTaskUnit);
    return -1;
  }
  SetDirty(true);
  const UINT id = GetUniqueID();
  task->SetID(id);
  task->SetAliasName(StringFormat("T%i", static_cast<int>(id)));
  // GetUniqueID is virtual, so an override may leave the cache stale; an entry would then be
  // pointless, as the rebuild reads the list.
  if (m_bIdsValid) m_ids.insert(id);
  return static_cast<int>(m_list.Add(task));
}

bool CGroupTask::DelSubTask(int index) {
  m_list.RemoveAt(index);
  InvalidateIDs();
  SetDirty(true);
  return true;
}

bool CGroupTask::SetSubTask(int index, CTaskA* task) {
  if (task == nullptr) {
    ST_INTERNAL_ERROR(kGroupTaskUnit);
    return false;
  }
  // A repeated ID would save a project that can no longer be loaded.
  int other = -1;
  for (int i = 0; i < GetCountSubTask(); ++i) {
    const CTaskA* sub = m_list.GetAt(i);
    // The entry at index is left out because it is the one being replaced: the new task may carry
    // the same ID.
    if (i != index && sub != nullptr && sub->GetID() == task->GetID()) other = i;
  }
  if (other >= 0) {
    ST_INTERNAL_ERROR(kGroupTaskUnit);
    return false;
  }
  SetDirty(true);
  InvalidateIDs();
  return m_list.SetTask(index, task);
}

bool CGroupTask::LookupSubTask(UINT id, int& index) const {
  for (int i = 0; i < GetCountSubTask(); ++i) {
    const CTaskA* sub = m_list.GetAt(i);
    if (sub != nullptr && sub->GetID() == id) {
      index = i;
      return true;
    }
  }
  return false;
}

bool CGroupTask::SetSelectedSubTask(int index, bool selected) {
  if (index < 0 || index >= GetCountSubTask() || m_list.GetAt(index) == nullptr) {
    ST_INTERNAL_ERROR(kGroupTaskUnit);
    return false;
  }
  CTaskA* sub = m_list.ElementAt(index);
  if (sub->IsSelected() != selected) SetDirty(true);
  return sub->SetSelected(selected);
}

void CGroupTask::RebuildIDs() {
  m_ids.clear();
  m_ids.reserve(static_cast<size_t>(m_list.GetSize()));
  for (INT_PTR i = 0; i < m_list.GetSize(); ++i)
    if (m_list[i] != nullptr) m_ids.insert(m_list[i]->GetID());
  m_bIdsValid = true;
}

UINT CGroupTask::GetUniqueID() {
  if (!m_bIdsValid) RebuildIDs();
  // The search starts after the last issued ID, so an ID freed by a deletion is not handed out
  // again at once. With last ID 3, and 4 and 5 in use, the result is 6.
  UINT candidate = m_nLastID + 1;
  while (m_ids.count(candidate) != 0) {
    ++candidate;
    if (candidate == m_nLastID) return m_nLastID;
  }
  m_nLastID = candidate;
  return candidate;
}
