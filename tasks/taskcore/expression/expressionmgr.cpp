/*
 * Collects a group's selected tasks, has the group parser check their conditions, rewrites the
 * group's list in level order and evaluates one condition against finished runs. Init fills
 * m_pItems and, after a successful check, gives each item its level and compiled expression. Apply
 * and GetExpressionResult both work from those items, so Init must run first. The items hold plain
 * task pointers, so the tasks must stay alive while the items are used.
 */
#include "tasks/taskcore/expression/expressionmgr.h"

#include <vector>

namespace {
constexpr const char* kExpressionmgrUnit = "expression/expressionmgr";
}

CExpressionMgr::CExpressionMgr(CGroupTask* group)
    : m_pGroup(group), m_pItems(std::make_unique<CExpressionMgrTaskItemArray>()) {}

CExpressionMgr::~CExpressionMgr() = default;

bool CExpressionMgr::Init() {
  m_pItems->RemoveAll();
  if (m_pGroup == nullptr) {
    ST_INTERNAL_ERROR(kExpressionmgrUnit);
    return false;
  }
  CSelectedTaskListIterator<CTaskA> it(m_pGroup);
  for (int pos = it.GetFirstPosition(); pos != 0;) {
    CTaskA* task = nullptr;
    if (!it.GetNext(task, pos)) {
      ST_INTERNAL_ERROR(kExpressionmgrUnit);
      return false;
    }
    CExpressionMgrTaskItem item;
    item.m_pTask = task;
    m_pItems->Add(item);
  }
  CExpressionItemArray items;
  // The parser works on its own records, added in the order of m_pItems, so index i means the same
  // task in both arrays when levels and expressions are copied back below.
  for (INT_PTR i = 0; i < m_pItems->GetSize(); ++i) {
    const CTaskA* task = m_pItems->GetAt(i).m_pTask;
    CExpressionItem item;
    item.m_strName = task->GetName();
    item.m_strAlias = GetTaskAliasName(task);
    item.m_strExpression = GetTaskExpression(task);
    item.m_pTask = m_pItems->GetAt(i).m_pTask;
    items.Add(item);
  }
  // A failed check is no internal error: the reason stays in the parser for GetError, and the
  // items keep level 0 and an empty expression.
  if (!m_parser.Check(&items)) return false;
  for (INT_PTR i = 0; i < m_pItems->GetSize(); ++i) {
    m_pItems->ElementAt(i).m_nLevel = items[i].m_nLevel;
    m_pItems->ElementAt(i).m_expression = items[i].m_expression;
  }
  return true;
}

bool CExpressionMgr::Apply() {
  if (m_pGroup == nullptr) {
    ST_INTERNAL_ERROR(kExpressionmgrUnit);
    return false;
  }
  if (!GetError().m_strMessage.IsEmpty()) {
    CMessageBox::Show(GetError().m_strMessage, 0);
    ST_INTERNAL_ERROR(kExpressionmgrUnit);
    return false;
  }
  const int n = static_cast<int>(m_pItems->GetSize());
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  // Items of level 0 never cause a swap: the exchange sort keeps them where
  // they are.
  auto compare = [&](int a, int b) {
    const int la = m_pItems->GetAt(a).m_nLevel, lb = m_pItems->GetAt(b).m_nLevel;
    return la != 0 && lb != 0 ? la - lb : 0;
  };
  // Exchange sort over indices: levels 3, 0, 1 become 1, 0, 3, the middle item keeping its place.
  // Because level 0 compares equal to everything, the comparison is no strict weak ordering and
  // std::sort could not take it.
  for (int i = 0; i + 1 < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (compare(order[static_cast<size_t>(i)], order[static_cast<size_t>(j)]) > 0)
        std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(j)]);

  CTaskList& list = m_pGroup->m_list;
  std::vector<CTaskA*> unselected;
  for (INT_PTR i = 0; i < list.GetSize(); ++i)
    if (list[i] != nullptr && !list[i]->IsSelected()) unselected.push_back(list[i]);
  if (static_cast<size_t>(n) + unselected.size() != static_cast<size_t>(list.GetSize())) {
    // The selection changed since Init: rewriting would lose or repeat tasks.
    ST_INTERNAL_ERROR(kExpressionmgrUnit);
    return false;
  }
  // The counts match, so these two loops fill each slot once and the list keeps its length.
  INT_PTR at = 0;
  for (int i = 0; i < n; ++i) list[at++] = m_pItems->GetAt(order[static_cast<size_t>(i)]).m_pTask;
  for (CTaskA* t : unselected) list[at++] = t;
  return true;
}

bool CExpressionMgr::GetExpressionResult(const CTaskA* task, bool* result) const {
  const CExpressionMgrTaskItem* item = nullptr;
  for (INT_PTR i = 0; i < m_pItems->GetSize() && item == nullptr; ++i)
    if (m_pItems->GetAt(i).m_pTask == task) item = &m_pItems->GetAt(i);
  if (item == nullptr || m_pGroup == nullptr) {
    ST_INTERNAL_ERROR(kExpressionmgrUnit);
    return false;
  }
  const CStringArray& names = item->m_expression.GetOperandNames();
  // values must run parallel to names, since the compiled expression refers to operands by index.
  // A name without a finished run therefore ends the evaluation instead of being skipped.
  CUIntArray values;
  for (INT_PTR n = 0; n < names.GetSize(); ++n) {
    CTaskA* named = nullptr;
    CSelectedTaskListIterator<CTaskA> it(m_pGroup);
    for (int pos = it.GetFirstPosition(); pos != 0 && named == nullptr;) {
      CTaskA* sub = nullptr;
      if (!it.GetNext(sub, pos)) break;
      if (sub->GetAliasName().CompareNoCase(names[n].GetString()) == 0) named = sub;
    }
    CTaskRunI* run = named != nullptr ? named->GetRunInterface() : nullptr;
    if (run == nullptr || run->GetRunningState() != DONE) {
      ST_INTERNAL_ERROR(kExpressionmgrUnit);
      return false;
    }
    values.Add(static_cast<UINT>(run->GetResultState()));
  }
  return item->m_expression.Evaluate(values, result);
}
