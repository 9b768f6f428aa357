// Task classes of the tests and archive helpers.
#pragma once

#include <vector>

#include "mfc/standard/tests/recording.h"
#include "tasks/taskcore/taskcore.h"

class CTestTask : public CSimpleTask {
  DECLARE_SERIAL(CTestTask)
 public:
  CTaskA* CreateClone() const override { return afx_new<CTestTask>(*this); }
};

// A second class with a field of its own after the common ones.
class COtherTask : public CSimpleTask {
  DECLARE_SERIAL(COtherTask)
 public:
  CTaskA* CreateClone() const override { return afx_new<COtherTask>(*this); }
  void Serialize(CArchive& ar) override {
    CSimpleTask::Serialize(ar);
    CIOStorage io(ar);
    io(m_nExtra, 0);
  }
  int m_nExtra = 0;
};

// A class outside the task tree.
class CNotATask : public CObject {
  DECLARE_SERIAL(CNotATask)
};

inline Bytes StoreObject(const CObject* object) {
  CMemFile f;
  {
    CArchive ar(&f, CArchive::store);
    ar.WriteObject(object);
  }
  return f.Bytes();
}

// Reads one CTaskA-derived object; the caller owns it.
inline CTaskA* LoadTask(const Bytes& bytes) {
  CMemFile f(bytes.data(), static_cast<UINT>(bytes.size()));
  CArchive ar(&f, CArchive::load);
  return static_cast<CTaskA*>(ar.ReadObject(RUNTIME_CLASS(CTaskA)));
}
