#include "tasks/taskcore/TaskList.h"

bool CTaskList::SetTask(int index, CTaskA* task) {
  if (index < 0 || index >= GetSize()) {
    ST_INTERNAL_ERROR("TaskList");
    return false;
  }
  CTaskA*& slot = ElementAt(index);
  if (slot == nullptr) {
    ST_INTERNAL_ERROR("TaskList");
    return false;
  }
  if (slot != task) afx_delete(slot);
  slot = task;
  return true;
}
