// A task class of a plug-in: registered while the shared object is loaded.
#include "tasks/taskcore/taskcore.h"

class CPluginTask : public CSimpleTask {
  DECLARE_SERIAL(CPluginTask)
 public:
  CTaskA* CreateClone() const override { return afx_new<CPluginTask>(*this); }
};

IMPLEMENT_SERIAL(CPluginTask, CSimpleTask, VERSIONABLE_SCHEMA | 1)
