// Shared by the plug-in's tests: a run log that records its lines, and
// a task's stored bytes.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tasks/usertask/usertask.h"

class RecordingLog final : public CTaskTextStreamA {
 public:
  bool AddMsg(const CTaskMsg& msg) override {
    std::lock_guard<std::mutex> g(m_lock);
    lines.push_back(msg.m_strText.str());
    runs.push_back(msg.m_pRun);
    return true;
  }
  std::vector<std::string> lines;
  std::vector<const CTaskRunI*> runs;

 private:
  std::mutex m_lock;
};

inline std::vector<BYTE> Store(CCustomTask& task) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    task.Serialize(ar);
  }
  return file.Bytes();
}

inline void Load(CCustomTask& task, const std::vector<BYTE>& bytes) {
  CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
  CArchive ar(&file, CArchive::load);
  task.Serialize(ar);
}
