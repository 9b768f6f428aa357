// The condition manager every group owns: checks the run conditions of the
// group's selected sub-tasks, orders them for a run and evaluates a
// condition against the results of finished runs.
#pragma once

#include "tasks/taskcore/GroupTask.h"

class CExpressionMgr : public CObject {
 public:
  explicit CExpressionMgr(CGroupTask* group);
  ~CExpressionMgr() override;
  CExpressionMgr(const CExpressionMgr&) = delete;
  CExpressionMgr& operator=(const CExpressionMgr&) = delete;

 private:
  CGroupTask* m_pGroup;
};
