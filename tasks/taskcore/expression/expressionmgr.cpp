#include "tasks/taskcore/expression/expressionmgr.h"

CExpressionMgr::CExpressionMgr(CGroupTask* group) : m_pGroup(group) {}

CExpressionMgr::~CExpressionMgr() = default;
