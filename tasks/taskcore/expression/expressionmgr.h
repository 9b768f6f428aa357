// The condition manager every group owns: checks the run conditions of the
// group's selected sub-tasks, orders them for a run and evaluates a
// condition against the results of finished runs. Runs on the caller's
// thread; no lock.
#pragma once

#include "tasks/taskcore/GroupTask.h"
#include "tasks/taskcore/expression/expressiongroupparser.h"

// What the manager keeps per selected sub-task.
struct CExpressionMgrTaskItem {
  CTaskA* m_pTask = nullptr;
  int m_nLevel = 0;
  CTaskExpression m_expression;
  // Working records of one check, never stored.
  void Serialize(CArchive&) { AfxThrowNotSupportedException(); }
};

class CExpressionMgrTaskItemArray : public CSafeArray<CExpressionMgrTaskItem, const CExpressionMgrTaskItem&> {};

class CExpressionMgr : public CObject {
 public:
  explicit CExpressionMgr(CGroupTask* group);
  ~CExpressionMgr() override;
  CExpressionMgr(const CExpressionMgr&) = delete;
  CExpressionMgr& operator=(const CExpressionMgr&) = delete;

  // Builds and checks the conditions of the selected sub-tasks; true when
  // all are valid, else GetError holds the reason.
  bool Init();
  // Reorders the sub-tasks into execution order (right after a successful
  // Init): selected ones by level, then the unselected in their old order.
  bool Apply();
  const CGroupParserError& GetError() const { return m_parser.GetError(); }
  // Evaluates the task's condition against the finished runs of the tasks
  // it names; false when it cannot be evaluated.
  bool GetExpressionResult(const CTaskA* task, bool* result) const;

 protected:
  CString GetTaskAliasName(const CTaskA* task) const { return task->GetAliasName(); }
  CString GetTaskExpression(const CTaskA* task) const {
    return task->IsEnableExpression() ? task->GetExpression() : CString();
  }

 private:
  CGroupTask* m_pGroup;
  std::unique_ptr<CExpressionMgrTaskItemArray> m_pItems;
  CExpressionGroupParser m_parser;
};
