// Task classes of the tests and archive helpers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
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

// (source, destination) of each relation.
inline std::vector<std::pair<int, int>> RelatePairs(const CColumnRelateArray& relates) {
  std::vector<std::pair<int, int>> v;
  for (INT_PTR i = 0; i < relates.GetSize(); ++i) v.emplace_back(relates[i].m_nSource, relates[i].m_nDestination);
  return v;
}

// A registry of the test's own (both stores) in a temporary folder, for the
// life of the object.
class TempRegistry {
 public:
  TempRegistry() {
    char tmpl[] = "/tmp/taskcoreregXXXXXX";
    if (mkdtemp(tmpl) != nullptr) m_dir = tmpl;
    setenv("CORVANE_REGISTRY", m_dir.c_str(), 1);
  }
  ~TempRegistry() {
    unsetenv("CORVANE_REGISTRY");
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;
  const std::string& dir() const { return m_dir; }

 private:
  std::string m_dir;
};

// The library started for the life of the object.
class TaskcoreStarted {
 public:
  TaskcoreStarted() { m_ok = InitTaskcore(); }
  ~TaskcoreStarted() { DoneTaskcore(); }
  TaskcoreStarted(const TaskcoreStarted&) = delete;
  TaskcoreStarted& operator=(const TaskcoreStarted&) = delete;
  bool ok() const { return m_ok; }

 private:
  bool m_ok = false;
};
