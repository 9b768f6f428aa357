// The owning list of a group's sub-tasks.
#pragma once

#include "tasks/taskcore/TaskA.h"

class CTaskList : public CSafePtrArrayIO<CTaskA*, CTaskA*> {
 public:
  CTaskList() = default;
  ~CTaskList() override = default;
  CTaskList(const CTaskList&) = delete;
  CTaskList& operator=(const CTaskList&) = delete;

  // Deletes the task at the index and stores the new one. An index outside
  // the list or a null entry there: internal-error report and false.
  bool SetTask(int index, CTaskA* task);
};
