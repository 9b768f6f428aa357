// The task interface, the single task every plug-in task class derives
// from, and the iterators over a task's sub-tasks.
#pragma once

#include "tasks/taskcore/TaskRunI.h"

class CTaskSetupAddOptions;
class CTaskSettingsI;

// Abstract task with neutral default bodies; no fields.
class CTaskA : public CObject {
  DECLARE_SERIAL(CTaskA)
 public:
  CTaskA() = default;
  ~CTaskA() override = default;
  void Serialize(CArchive& ar) override;

  virtual UINT GetTypeID() const { return 0; }
  // A new copy owned by the caller; null when the class has none.
  virtual CTaskA* CreateClone() const { return nullptr; }
  virtual bool Reset() { return false; }
  virtual UINT GetID() const { return 0; }
  virtual bool SetID(UINT) { return false; }
  virtual bool SetName(const CString&) { return false; }
  virtual CString GetName() const { return CString(); }
  virtual bool SetShortDescription(const CString&) { return false; }
  virtual CString GetShortDescription() const { return CString(); }
  virtual CString GetLongDescription() const { return CString(); }
  virtual bool SetAliasName(const CString&) { return false; }
  virtual CString GetAliasName() const { return CString(); }
  virtual bool SetExpression(const CString&) { return false; }
  virtual CString GetExpression() const { return CString(); }
  virtual bool EnableExpression(bool) { return false; }
  virtual bool IsEnableExpression() const { return false; }
  virtual bool SetSelected(bool) { return false; }
  virtual bool IsSelected() const { return false; }
  virtual bool IsDirty() const { return false; }
  virtual bool SetDirty(bool) { return false; }
  virtual bool IsValid() const { return false; }
  virtual bool SetValid(bool) { return false; }
  virtual bool GetValidState(CValidState&) const { return false; }
  virtual bool SetValidState(const CValidState&) { return false; }
  virtual bool Setup(const CTaskSetupAddOptions*) { return false; }
  virtual bool IsGroup() const { return false; }
  virtual int GetCountSubTask() const { return 0; }
  virtual CTaskA* GetSubTask(int) { return nullptr; }
  virtual const CTaskA* GetSubTask(int) const { return nullptr; }
  virtual int AddSubTask(CTaskA*) { return -1; }
  virtual bool DelSubTask(int) { return false; }
  virtual bool SetSubTask(int, CTaskA*) { return false; }
  virtual bool LookupSubTask(UINT, int&) const { return false; }
  virtual CTaskRunI* GetRunInterface() { return nullptr; }
  virtual bool InitTaskSettings() { return false; }
  virtual CTaskSettingsI* GetTaskSettings() const { return nullptr; }
};

class CSimpleTask : public CTaskA {
  DECLARE_SERIAL(CSimpleTask)
 public:
  CSimpleTask() = default;
  CSimpleTask(const CSimpleTask&) = default;
  CSimpleTask& operator=(const CSimpleTask&) = delete;
  ~CSimpleTask() override = default;

  // The fields in their stored order; a plug-in class calls this first and
  // appends its own.
  void Serialize(CArchive& ar) override;

  UINT GetTypeID() const override { return m_nTypeID; }
  bool Reset() override;
  UINT GetID() const override { return m_nID; }
  bool SetID(UINT id) override;
  bool SetName(const CString& s) override;
  CString GetName() const override { return m_strName; }
  bool SetShortDescription(const CString& s) override;
  CString GetShortDescription() const override { return m_strShortDescription; }
  bool SetAliasName(const CString& s) override;
  CString GetAliasName() const override { return m_strAliasName; }
  bool SetExpression(const CString& s) override;
  CString GetExpression() const override { return m_strExpression; }
  bool EnableExpression(bool enable) override;
  bool IsEnableExpression() const override { return m_bEnableExpression; }
  // Never marks the task dirty.
  bool SetSelected(bool selected) override;
  bool IsSelected() const override { return m_bSelected; }
  bool IsDirty() const override { return m_bDirty; }
  bool SetDirty(bool dirty) override;
  bool IsValid() const override { return m_validState.IsValid(); }
  bool SetValid(bool valid) override;
  bool GetValidState(CValidState& state) const override;
  bool SetValidState(const CValidState& state) override;

  // The dirty and general-page flags are not compared.
  bool operator==(const CSimpleTask& o) const;
  bool operator!=(const CSimpleTask& o) const { return !(*this == o); }
  // Short description, alias, condition and its flag; not the name or IDs.
  bool CopyGeneralAttributes(const CSimpleTask& o);
  bool SetTypeID(UINT id);
  bool ResetDirty() { return SetDirty(false); }
  bool EnableGeneralPage(bool enable);
  bool IsEnableGeneralPage() const { return m_bEnableGeneralPage; }

 private:
  UINT m_nID = 0xFFFFFFFFu;
  UINT m_nTypeID = 0xFFFFFFFFu;
  bool m_bDirty = false;
  CString m_strName;
  CString m_strShortDescription;
  CString m_strAliasName;
  CString m_strExpression;
  bool m_bEnableExpression = false;
  bool m_bSelected = false;
  CValidState m_validState;
  bool m_bEnableGeneralPage = true;
};

// Walks the sub-tasks of a task that Accept takes. Positions are 1-based;
// 0 means no further sub-task.
template <class TASK>
class CTaskListIterator {
 public:
  explicit CTaskListIterator(TASK* task) : m_pTask(task) {}
  virtual ~CTaskListIterator() = default;

  int GetFirstPosition() const { return NextFrom(0); }
  // Position 0, a position past the count or a null sub-task there: the
  // internal-error report and false.
  bool GetNext(TASK*& task, int& position) const {
    if (position <= 0 || m_pTask == nullptr || position > m_pTask->GetCountSubTask()) {
      ST_INTERNAL_ERROR("TaskA");
      return false;
    }
    TASK* sub = m_pTask->GetSubTask(position - 1);
    if (sub == nullptr) {
      ST_INTERNAL_ERROR("TaskA");
      return false;
    }
    task = sub;
    position = NextFrom(position);
    return true;
  }

 protected:
  virtual bool Accept(const TASK*) const { return true; }

 private:
  int NextFrom(int index) const {
    if (m_pTask == nullptr) return 0;
    const int count = m_pTask->GetCountSubTask();
    for (int i = index; i < count; ++i)
      if (Accept(m_pTask->GetSubTask(i))) return i + 1;
    return 0;
  }
  TASK* m_pTask;
};

template <class TASK>
class CSelectedTaskListIterator : public CTaskListIterator<TASK> {
 public:
  using CTaskListIterator<TASK>::CTaskListIterator;

 protected:
  bool Accept(const TASK* task) const override {
    if (task == nullptr) {
      ST_INTERNAL_ERROR("TaskA");
      return false;
    }
    return task->IsSelected();
  }
};
