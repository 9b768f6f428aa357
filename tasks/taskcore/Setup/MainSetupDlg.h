// The item editors of the main setup dialog: the interface every task
// type's editor implements, and its usual base, which keeps the edited
// items and turns the dialog's operations into UpdateControls and
// UpdateSettings. The main setup dialog itself is not built yet.
#pragma once

#include "mfc/standard/standard.h"
#include "tasks/taskcore/TaskSettings.h"

class CTaskSettingsObjectSet;

// Settings objects, not owned.
class CTaskSettingsArray : public CArray<CTaskSettingsI*, CTaskSettingsI*> {};

class CMainSetupItemDlgA : public CSimpleWnd {
 public:
  // How an editor reaches the dialog that holds it.
  class CFeedbackA {
   public:
    // The user composes the run condition; true when confirmed, with the
    // new text in the argument.
    virtual bool ExpressionWizard(CString& expression) = 0;
    // The name or alias being edited changed.
    virtual bool UpdateCommonSettings(const CTaskSettingsObjectSet* set) = 0;

   protected:
    ~CFeedbackA() = default;
  };

  ~CMainSetupItemDlgA() override = default;
  virtual bool DoesSupportMultiItemSetup() const = 0;
  // The items to edit and the dialog's feedback (not owned).
  virtual bool SetParams(CTaskSettingsArray& items, CFeedbackA* feedback) = 0;
  // The controls into the items' working copies; false keeps the user on
  // the editor.
  virtual bool GetParams() = 0;
  virtual bool SaveAsDefault() = 0;
  virtual bool RestoreDefault() = 0;
  virtual bool ApplyChanges() = 0;
  virtual bool RollBack() = 0;
  virtual const CTaskSettingsArray& GetTaskSettingsArr() const = 0;
};

class CMainSetupItemDlgExA : public CMainSetupItemDlgA {
 public:
  ~CMainSetupItemDlgExA() override = default;
  // Copies the list, keeps the feedback, then UpdateControls (its failure:
  // internal-error report, false).
  bool SetParams(CTaskSettingsArray& items, CFeedbackA* feedback) override;
  bool GetParams() override { return UpdateSettings(); }
  // UpdateSettings, then every item's (all are called); true when all did.
  bool SaveAsDefault() override;
  // Every item's (all are called), then UpdateControls; true when all did.
  bool RestoreDefault() override;
  // UpdateSettings; its failure applies nothing. Then every item's.
  bool ApplyChanges() override;
  // Every item's, then UpdateControls.
  bool RollBack() override;
  const CTaskSettingsArray& GetTaskSettingsArr() const override { return m_arrItems; }
  CFeedbackA* GetFeedback() const { return m_pFeedback; }

 protected:
  // Fill the controls from the items / take them into the items.
  virtual bool UpdateControls() { return true; }
  virtual bool UpdateSettings() { return true; }

  CTaskSettingsArray m_arrItems;
  CFeedbackA* m_pFeedback = nullptr;
};
