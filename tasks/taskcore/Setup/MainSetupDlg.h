// The main setup dialog: a tree of groups and tasks on the left, one item
// editor for the selected items on the right, and Apply / OK that validate
// the editor, check every affected group's run conditions, apply all
// working copies and reorder the groups. Also the interface every task
// type's editor implements, and its usual base, which keeps the edited
// items and turns the dialog's operations into UpdateControls and
// UpdateSettings; and the depth-first searches over the tree.
#pragma once

#include "mfc/standard/standard.h"
#include "tasks/taskcore/DescriptionTaskArr.h"
#include "tasks/taskcore/TaskSettings.h"

class CTaskSettingsObjectSet;
class CExpKeywordSetArray;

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

// A depth-first walk from a start item (the root when null) through each
// item's children in order: the first item the predicate takes, or null.
template <class TREE>
class CTreeCtrlSearchA {
 public:
  virtual ~CTreeCtrlSearchA() = default;
  HTREEITEM Search(TREE* tree, HTREEITEM start = nullptr) {
    if (tree == nullptr) return nullptr;
    return Walk(tree, start != nullptr ? start : tree->GetRootItem());
  }

 protected:
  virtual bool IsFound(TREE* tree, HTREEITEM item) = 0;

 private:
  HTREEITEM Walk(TREE* tree, HTREEITEM item) {
    if (item != tree->GetRootItem() && IsFound(tree, item)) return item;
    for (HTREEITEM child = tree->GetChildItem(item); child != nullptr; child = tree->GetNextSiblingItem(child))
      if (HTREEITEM found = Walk(tree, child)) return found;
    return nullptr;
  }
};

// The item whose data is the value.
class CTreeCtrlSearchByItemData : public CTreeCtrlSearchA<CExTreeCtrl> {
 public:
  explicit CTreeCtrlSearchByItemData(DWORD_PTR data) : m_data(data) {}

 protected:
  bool IsFound(CExTreeCtrl* tree, HTREEITEM item) override { return tree->GetItemData(item) == m_data; }
  DWORD_PTR m_data;
};

// Selects every item whose settings object is of the type; finds nothing.
class CTreeCtrlSelectItemWithTheSameType : public CTreeCtrlSearchA<CExTreeCtrl> {
 public:
  explicit CTreeCtrlSelectItemWithTheSameType(UINT typeID) : m_nTypeID(typeID) {}

 protected:
  bool IsFound(CExTreeCtrl* tree, HTREEITEM item) override;
  UINT m_nTypeID;
};

// Clears every item's selection; finds nothing.
class CTreeCtrlUnselectItem : public CTreeCtrlSearchA<CExTreeCtrl> {
 protected:
  bool IsFound(CExTreeCtrl* tree, HTREEITEM item) override {
    tree->SetItemState(item, 0, TVIS_SELECTED);
    return false;
  }
};

// The item of the settings object; records its owner (null at the top).
class CTreeCtrlGetTaskSettingsOwner : public CTreeCtrlSearchA<CExTreeCtrl> {
 public:
  explicit CTreeCtrlGetTaskSettingsOwner(CTaskSettingsI* item) : m_pItem(item) {}
  CTaskSettingsI* GetOwner() const { return m_pOwner; }

 protected:
  bool IsFound(CExTreeCtrl* tree, HTREEITEM item) override;
  CTaskSettingsI* m_pItem;
  CTaskSettingsI* m_pOwner = nullptr;
};

class CMainSetupDlg;

// The dialog's tree: each key press and mouse button press asks the
// dialog to validate its editor once more before the selection moves.
class CMainSetupExTreeCtrl : public CExTreeCtrl {
 public:
  explicit CMainSetupExTreeCtrl(CMainSetupDlg* dlg = nullptr) : m_pDlg(dlg) {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  void OnLButtonDblClk(UINT flags, CPoint point);
  CMainSetupDlg* m_pDlg;
  DECLARE_MESSAGE_MAP()
};

// Template 27114, modal. Order: SetTitle, SetDescriptionTaskArr,
// InitTaskSettings of the root, SetData, optionally SetSelectedItem and
// SetReadOnlyMode, DoModal.
class CMainSetupDlg : public CDlgWithHelp {
 public:
  static constexpr UINT kTree = 27199, kTitle = 27176, kPlaceholder = 27235, kDefaultText = 27230,
                        kDefaultFrame = 27228, kApply = 27100, kRollBack = 27212, kStoreAsDefault = 27255,
                        kRestoreDefault = 27211, kApplyAll = 27101;

  // Reaches the dialog from its editors.
  class CFeedback final : public CMainSetupItemDlgA::CFeedbackA {
   public:
    explicit CFeedback(CMainSetupDlg* dlg) : m_pDlg(dlg) {}
    bool ExpressionWizard(CString& expression) override;
    bool UpdateCommonSettings(const CTaskSettingsObjectSet* set) override;

   private:
    CMainSetupDlg* m_pDlg;
  };

  explicit CMainSetupDlg(CWnd* parent = nullptr);
  ~CMainSetupDlg() override;

  bool SetTitle(const CString& title) {
    m_strTitle = title;
    return true;
  }
  // Before the dialog opens: the registry giving the types' images.
  bool SetDescriptionTaskArr(const CDescriptionTaskArr* types) {
    m_pTaskTypes = types;
    return true;
  }
  // The top-level settings objects (copied); null: internal error, false.
  // With onlySelected a group's unselected sub-tasks are left out.
  bool SetData(CTaskSettingsArray* items, bool onlySelected);
  // The objects whose tree items are selected on opening (by identity).
  bool SetSelectedItem(const CTaskSettingsArray* items) {
    m_pSelectItems = items;
    return true;
  }
  // The previous value; read-only mode only changes the title.
  bool SetReadOnlyMode(bool readOnly);
  bool IsReadOnlyMode() const { return m_bReadOnly; }

  // The task and, recursively, its sub-tasks make their settings objects.
  static bool InitTaskSettings(CTaskA* task);
  static CString GetTaskName(CTaskSettingsI* item);
  static CString GetAliasName(CTaskSettingsI* item);
  // "alias : name", or the name without an alias.
  static CString GetCombineTaskName(const CString& name, const CString& alias);
  static CString GetTreeItemName(CTaskSettingsI* item);
  // With a set, its name and alias where the user changed them.
  static CString GetTreeItemName(CTaskSettingsI* item, const CTaskSettingsObjectSet* set);

  BOOL DestroyWindow() override;

  // The run condition in the expression editor, with the edited items'
  // siblings, the operators and the result constants.
  bool ExpressionWizard(CString& expression);
  // The wizard's sets: "Variables" (the siblings' aliases; left out
  // without siblings), "Operators", "Constants".
  static bool GetConditionKeywordSets(const CTaskSettingsArray& siblings, CExpKeywordSetArray& sets);
  // The edited items' tree texts from the set (null: their own names).
  bool UpdateCommonSettings(const CTaskSettingsObjectSet* set);
  // Null for a top-level item.
  CTaskSettingsI* GetParentTaskSettings(CTaskSettingsI* item);
  // The owner's other sub-items, in its order; false when the items have
  // different owners (an empty list: internal error).
  bool GetSiblingTaskSettings(const CTaskSettingsArray& items, CTaskSettingsArray& out);
  void SetFlagInitPage(bool revalidate) { m_bInitPage = revalidate; }

  CMainSetupExTreeCtrl& GetTree() { return m_ctrlTree; }
  CMainSetupItemDlgA* GetCurrentItemDlg() const { return m_pCurrentItemDlg; }
  const CTaskSettingsArray& GetAllItems() const { return m_arrAllItems; }
  // Every tree item whose settings object is of the focused item's type is
  // selected (what a double click does).
  bool OnSelectItemWithTheSameType();
  // Apply (27101): validate, check, apply all, apply the conditions.
  bool aOnApplyAllChanges();

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  bool InitTreeCtrl();
  bool CreateImageList();
  bool AddItemToTreeCtrl(CTaskSettingsI* item, HTREEITEM parent);
  int GetImageIndexFotTaskType(UINT typeID) const;
  bool SetItemDlg(CTaskSettingsArray* items, unsigned reason);
  bool ShowDefaultPage(bool show);
  CString GetPageTitle(CTaskSettingsArray& items);
  bool ApplyAllChanges();
  bool GetParamsFromItemDlg();
  bool aGetParamsFromItemDlg();

  void OnSize(UINT type, int cx, int cy);
  void OnDestroy();
  void OnTimer(UINT_PTR id);
  void OnItemchangedListTree(NMHDR* header, LRESULT* result);
  void OnItemchangingListTree(NMHDR* header, LRESULT* result);
  void OnItemexpandingListTree(NMHDR* header, LRESULT* result);
  void OnClickListTree(NMHDR* header, LRESULT* result);
  void OnDblclkListTree(NMHDR* header, LRESULT* result);
  void OnApplyChanges();
  void OnRestoreDefault();
  void OnRollBack();
  void OnStoreAsDefault();
  void OnApplyAllChanges();
  void OnUpdateItemCommand(CCmdUI* ui);
  void OnUpdateApplyAllChanges(CCmdUI* ui);
  LRESULT OnIdleUpdateCmdUI(WPARAM, LPARAM);

  CExEdit m_editTitle;
  CStatic m_ctrlPlaceholder;
  CStatic m_ctrlDefaultText;
  CButton m_ctrlDefaultFrame;
  CMainSetupExTreeCtrl m_ctrlTree{this};
  CTaskTypeImageList m_ImageList;
  bool m_bInitializing = false;
  bool m_bReadOnly = false;
  CString m_strTitle{"UNDEFINED"};
  CTaskSettingsArray m_arrAllItems;
  CMainSetupItemDlgA* m_pCurrentItemDlg = nullptr;
  const CTaskSettingsArray* m_pSelectItems = nullptr;
  CArray<HTREEITEM, HTREEITEM> m_arrSelectTreeItems;
  bool m_bOnlySelected = false;
  CFeedback m_Feedback{this};
  bool m_bInitPage = false;
  bool m_bLastGetParams = false;
  CMap<UINT, UINT, int, int> m_mapImages{10};
  const CDescriptionTaskArr* m_pTaskTypes = nullptr;
  int m_nDefaultImage = 0;
  DECLARE_MESSAGE_MAP()
};
