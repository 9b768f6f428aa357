/*
 * Runs the settings dialog: a tree of task settings and, beside it, the editor of what is
 * selected. OnInitDialog builds the tree from the items given to SetData, and each tree item
 * carries its settings pointer. When the selection is about to change, OnItemchangingListTree
 * takes the current editor's input and can refuse the change; OnItemchangedListTree then has
 * SetItemDlg choose the next editor. m_pCurrentItemDlg is that editor or null, and the commands
 * for the selected items work through it. Apply for all and OK go through m_arrAllItems, with
 * conditions checked first and applied last.
 */
#include "tasks/taskcore/Setup/MainSetupDlg.h"

#include <iterator>

#include "tasks/taskcore/BasicPropertyDlg.h"
#include "tasks/taskcore/Setup/ExpressionEditDlg.h"
#include "tasks/taskcore/Setup/MainSetupExpressionProcessing.h"
#include "tasks/taskcore/Taskcore.h"

namespace {

constexpr char kUnit[] = "Setup/MainSetupDlg";
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// The control behind kTree is a list view, which is why the dialog handles LVN_ as well as TVN_
// notifications from it. Title, placeholder, the first Apply and Roll Back have no WS_VISIBLE; the
// placeholder marks where an editor goes.
const AfxDlgItem kItems[] = {
    {"SysListView32", "", CMainSetupDlg::kTree, 7, 7, 179, 248,
     kChild | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER, 0},
    {"BUTTON", "", CMainSetupDlg::kDefaultFrame, 202, 69, 239, 96, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0},
    {"STATIC", "Static", CMainSetupDlg::kDefaultText, 211, 81, 221, 76, WS_CHILD | WS_VISIBLE | SS_CENTER, 0},
    {"EDIT", "", CMainSetupDlg::kTitle, 194, 0, 260, 12, WS_CHILD | ES_READONLY | ES_CENTER, 0},
    {"STATIC", "Static", CMainSetupDlg::kPlaceholder, 194, 7, 260, 248, WS_CHILD | WS_BORDER, 0},
    {"BUTTON", "Apply", CMainSetupDlg::kApply, 7, 267, 58, 14, WS_CHILD | WS_TABSTOP, 0},
    {"BUTTON", "Roll Back", CMainSetupDlg::kRollBack, 69, 267, 58, 14, WS_CHILD | WS_TABSTOP, 0},
    {"BUTTON", "Set Defaults", CMainSetupDlg::kStoreAsDefault, 7, 261, 85, 14, kChild, 0},
    {"BUTTON", "Restore Defaults", CMainSetupDlg::kRestoreDefault, 101, 261, 85, 14, kChild, 0},
    {"BUTTON", "Apply", CMainSetupDlg::kApplyAll, 195, 261, 58, 14, kChild, 0},
    {"BUTTON", "OK", IDOK, 262, 261, 58, 14, kChild | BS_DEFPUSHBUTTON, 0},
    {"BUTTON", "Cancel", IDCANCEL, 329, 261, 58, 14, kChild, 0},
    {"BUTTON", "&Help", 9, 396, 261, 58, 14, kChild, 0},
};
const AfxDlgTemplate kTemplate = {"Settings", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0, 461, 282,
                                  "MS Sans Serif", 8, kItems, static_cast<int>(std::size(kItems))};
const AfxResource kRes(GetTaskcoreInstance(), RT_DIALOG, 27114, &kTemplate);

// Two blue arrows pointing into a grey column (C blue, 8 grey, D magenta).
const char* const kGroupArt[16] = {"DDDDDDDDDDDDDDDD", "DDDDDDDDDDD88DDD", "DDDDDDDDDDD88DDD", "DDDCDDDDDDD88DDD",
                                   "DDDCCDDDDDD88DDD", "CCCCCCDDDDD88DDD", "CCCCCCCDDDD88DDD", "CCCCCCDDDDD88DDD",
                                   "DDDCCDDCDDD88DDD", "DDDCDDDCCDD88DDD", "DDDDCCCCCCD88DDD", "DDDDCCCCCCC88DDD",
                                   "DDDDCCCCCCD88DDD", "DDDDDDDCCDD88DDD", "DDDDDDDCDDD88DDD", "DDDDDDDDDDDDDDDD"};
const AfxArtBitmap kGroupBitmap(16, 16, kGroupArt);
const AfxResource kGroupRes(GetTaskcoreInstance(), RT_BITMAP, 27108, kGroupBitmap.Resource());

// Calls the operation on every item (a null item fails) and says whether all succeeded.
template <class Op>
bool ForEveryItem(const CTaskSettingsArray& items, Op op) {
  // There is no early exit: a failing item does not keep the later ones from being handled. An
  // empty array gives true.
  bool all = true;
  for (INT_PTR i = 0; i < items.GetSize(); ++i) {
    CTaskSettingsI* item = items[i];
    if (item == nullptr) {
      ST_INTERNAL_ERROR(kUnit);
      all = false;
      continue;
    }
    if (!op(*item)) all = false;
  }
  return all;
}

}  // namespace

bool CMainSetupItemDlgExA::SetParams(CTaskSettingsArray& items, CFeedbackA* feedback) {
  m_arrItems.Copy(items);
  m_pFeedback = feedback;
  if (!UpdateControls()) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  return true;
}

bool CMainSetupItemDlgExA::SaveAsDefault() {
  // The controls are read first, so that what is shown is what gets saved. Two variables instead
  // of one && keep the second step running when the first fails.
  const bool taken = UpdateSettings();
  const bool saved = ForEveryItem(m_arrItems, [](CTaskSettingsI& i) { return i.SaveAsDefault(); });
  return taken && saved;
}

bool CMainSetupItemDlgExA::RestoreDefault() {
  // The reverse order of saving: the items change first and the controls then show them, even when
  // an item failed.
  const bool restored = ForEveryItem(m_arrItems, [](CTaskSettingsI& i) { return i.RestoreDefault(); });
  const bool shown = UpdateControls();
  return restored && shown;
}

bool CMainSetupItemDlgExA::ApplyChanges() {
  // Input that cannot be taken from the controls stops the command here, with no item applied.
  if (!UpdateSettings()) return false;
  return ForEveryItem(m_arrItems, [](CTaskSettingsI& i) { return i.ApplyChanges(); });
}

bool CMainSetupItemDlgExA::RollBack() {
  const bool rolled = ForEveryItem(m_arrItems, [](CTaskSettingsI& i) { return i.RollBack(); });
  const bool shown = UpdateControls();
  return rolled && shown;
}

// --- the tree searches ----------------------------------------------------------------

bool CTreeCtrlSelectItemWithTheSameType::IsFound(CExTreeCtrl* tree, HTREEITEM item) {
  // The result is false for a match too, so the search goes on and selects each item of the type.
  auto* settings = reinterpret_cast<CTaskSettingsI*>(tree->GetItemData(item));
  if (settings != nullptr && settings->GetTypeID() == m_nTypeID) tree->SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
  return false;
}

bool CTreeCtrlGetTaskSettingsOwner::IsFound(CExTreeCtrl* tree, HTREEITEM item) {
  if (reinterpret_cast<CTaskSettingsI*>(tree->GetItemData(item)) != m_pItem) return false;
  HTREEITEM parent = tree->GetParentItem(item);
  // A top-level item has no owner: its parent is null or the tree's root item, so m_pOwner becomes
  // null.
  m_pOwner = parent == nullptr || parent == tree->GetRootItem() ? nullptr
                                                                 : reinterpret_cast<CTaskSettingsI*>(tree->GetItemData(parent));
  return true;
}

// --- the dialog's tree ----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMainSetupExTreeCtrl, CExTreeCtrl)
  ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

LRESULT CMainSetupExTreeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A key or mouse press may change the selection of several items at once, with one notification
  // for each. The flag makes the first of them read the editor again and the rest reuse that
  // answer, so it must be set before the base class handles the message.
  if (m_pDlg != nullptr && (message == WM_KEYDOWN || message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN))
    m_pDlg->SetFlagInitPage(true);
  return CExTreeCtrl::WindowProc(message, wParam, lParam);
}

// Straight to the list view, which tells the dialog of the double click.
void CMainSetupExTreeCtrl::OnLButtonDblClk(UINT, CPoint) { Default(); }

// --- the main setup dialog ----------------------------------------------------------

bool CMainSetupDlg::CFeedback::ExpressionWizard(CString& expression) {
  if (m_pDlg == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  return m_pDlg->ExpressionWizard(expression);
}

bool CMainSetupDlg::CFeedback::UpdateCommonSettings(const CTaskSettingsObjectSet* set) {
  if (m_pDlg == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  return m_pDlg->UpdateCommonSettings(set);
}

BEGIN_MESSAGE_MAP(CMainSetupDlg, CDlgWithHelp)
  ON_WM_SIZE()
  ON_WM_DESTROY()
  ON_WM_TIMER()
  ON_NOTIFY(LVN_ITEMCHANGED, CMainSetupDlg::kTree, OnItemchangedListTree)
  ON_NOTIFY(LVN_ITEMCHANGING, CMainSetupDlg::kTree, OnItemchangingListTree)
  ON_NOTIFY(TVN_ITEMEXPANDINGA, CMainSetupDlg::kTree, OnItemexpandingListTree)
  ON_NOTIFY(NM_CLICK, CMainSetupDlg::kTree, OnClickListTree)
  ON_NOTIFY(NM_DBLCLK, CMainSetupDlg::kTree, OnDblclkListTree)
  ON_BN_CLICKED(CMainSetupDlg::kApply, OnApplyChanges)
  ON_BN_CLICKED(CMainSetupDlg::kRestoreDefault, OnRestoreDefault)
  ON_BN_CLICKED(CMainSetupDlg::kRollBack, OnRollBack)
  ON_BN_CLICKED(CMainSetupDlg::kStoreAsDefault, OnStoreAsDefault)
  ON_BN_CLICKED(CMainSetupDlg::kApplyAll, OnApplyAllChanges)
  ON_UPDATE_COMMAND_UI(CMainSetupDlg::kApply, OnUpdateItemCommand)
  ON_UPDATE_COMMAND_UI(CMainSetupDlg::kRollBack, OnUpdateItemCommand)
  ON_UPDATE_COMMAND_UI(CMainSetupDlg::kStoreAsDefault, OnUpdateItemCommand)
  ON_UPDATE_COMMAND_UI(CMainSetupDlg::kRestoreDefault, OnUpdateItemCommand)
  ON_UPDATE_COMMAND_UI(CMainSetupDlg::kApplyAll, OnUpdateApplyAllChanges)
  ON_MESSAGE(32000, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CMainSetupDlg::CMainSetupDlg(CWnd* parent) : CDlgWithHelp(27114, parent) {}

CMainSetupDlg::~CMainSetupDlg() = default;

bool CMainSetupDlg::SetData(CTaskSettingsArray* items, bool onlySelected) {
  if (items == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  // Only the list of pointers is copied. Until InitTreeCtrl runs, the array holds the top-level
  // items; afterwards it holds each item shown in the tree, sub-items included.
  m_arrAllItems.Copy(*items);
  m_bOnlySelected = onlySelected;
  return true;
}

bool CMainSetupDlg::SetReadOnlyMode(bool readOnly) {
  const bool previous = m_bReadOnly;
  m_bReadOnly = readOnly;
  return previous;
}

bool CMainSetupDlg::InitTaskSettings(CTaskA* task) {
  if (task == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  // A task is prepared before its sub-tasks, and the first failure ends the walk, leaving the
  // tasks after it unprepared.
  if (!task->InitTaskSettings()) return false;
  for (int i = 0; i < task->GetCountSubTask(); ++i) {
    CTaskA* sub = task->GetSubTask(i);
    if (sub == nullptr) {
      ST_INTERNAL_ERROR(kUnit);
      return false;
    }
    if (!InitTaskSettings(sub)) return false;
  }
  return true;
}

CString CMainSetupDlg::GetTaskName(CTaskSettingsI* item) {
  if (item == nullptr) return CString();
  // A CTaskSettings answers from its own data, which can differ from the task until the changes
  // are applied. Other items use the task's name, or their own when there is no task.
  if (auto* settings = dynamic_cast<CTaskSettings*>(item)) return settings->GetData().m_strName;
  return item->GetTask() != nullptr ? item->GetTask()->GetName() : item->GetName();
}

CString CMainSetupDlg::GetAliasName(CTaskSettingsI* item) {
  if (item == nullptr) return CString();
  if (auto* settings = dynamic_cast<CTaskSettings*>(item)) return settings->GetData().m_strAliasName;
  return item->GetTask() != nullptr ? item->GetTask()->GetAliasName() : CString();
}

CString CMainSetupDlg::GetCombineTaskName(const CString& name, const CString& alias) {
  // Alias T3 and name Copy give "T3 : Copy"; without an alias the name stands alone.
  return alias.IsEmpty() ? name : alias + " : " + name;
}

CString CMainSetupDlg::GetTreeItemName(CTaskSettingsI* item) {
  return GetCombineTaskName(GetTaskName(item), GetAliasName(item));
}

CString CMainSetupDlg::GetTreeItemName(CTaskSettingsI* item, const CTaskSettingsObjectSet* set) {
  if (set == nullptr) return GetTreeItemName(item);
  // Only a field marked as changed comes from the set. With the alias changed to T9 and the name
  // left as Copy, the item shows "T9 : Copy".
  const CString name = set->Flag(tsfName).m_bChanged ? set->m_strName : GetTaskName(item);
  const CString alias = set->Flag(tsfAliasName).m_bChanged ? set->m_strAliasName : GetAliasName(item);
  return GetCombineTaskName(name, alias);
}

void CMainSetupDlg::DoDataExchange(CDataExchange* dx) {
  CDlgWithHelp::DoDataExchange(dx);
  DDX_Control(dx, kTitle, m_editTitle);
  DDX_Control(dx, kPlaceholder, m_ctrlPlaceholder);
  DDX_Control(dx, kDefaultText, m_ctrlDefaultText);
  DDX_Control(dx, kDefaultFrame, m_ctrlDefaultFrame);
  DDX_Control(dx, kTree, m_ctrlTree);
}

BOOL CMainSetupDlg::OnInitDialog() {
  // Selecting items below raises the same notifications as a user's click; while this flag is set,
  // OnItemchangingListTree does not ask an editor for its input. Each way out clears it.
  m_bInitializing = true;
  CDlgWithHelp::OnInitDialog();
  SetWindowText(m_bReadOnly ? m_strTitle + " (read only)" : m_strTitle);
  m_editTitle.SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT), FALSE);
  m_editTitle.SetBkColor(GetSysColor(COLOR_HIGHLIGHT), FALSE);
  CRect title;
  m_editTitle.GetWindowRect(&title);
  ScreenToClient(&title);
  title.bottom -= 4;
  m_editTitle.MoveWindow(title);
  SetTimer(1, 200, nullptr);
  if (!InitTreeCtrl()) {
    ST_INTERNAL_ERROR(kUnit);
    m_bInitializing = false;
    EndDialog(IDCANCEL);
    return TRUE;
  }
  HTREEITEM focus = nullptr;
  // With no item to preselect, the first visible one is selected, so that the dialog opens with an
  // editor or a message in place.
  if (m_arrSelectTreeItems.IsEmpty()) {
    focus = m_ctrlTree.GetFirstVisibleItem();
    if (focus != nullptr) m_ctrlTree.SetItemState(focus, TVIS_SELECTED, TVIS_SELECTED);
  } else {
    focus = m_arrSelectTreeItems[0];
    for (INT_PTR i = 0; i < m_arrSelectTreeItems.GetSize(); ++i)
      m_ctrlTree.SetItemState(m_arrSelectTreeItems[i], TVIS_SELECTED, TVIS_SELECTED);
  }
  if (focus != nullptr) m_ctrlTree.SetFocusedItem(focus);
  m_bInitializing = false;
  return TRUE;
}

bool CMainSetupDlg::InitTreeCtrl() {
  if (m_ctrlTree.GetSafeHwnd() == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  m_ctrlTree.ModifyStyle(0, TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS);
  m_ctrlTree.ModifyExStyle(0, 0x2A200000);
  m_ctrlTree.InsertColumn(0, "Task Name", LVCFMT_LEFT, 500);
  CreateImageList();
  m_ctrlTree.SetImageList(&m_ImageList.GetImageListS(), TVSIL_NORMAL);
  if (m_arrAllItems.IsEmpty()) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  CTaskSettingsArray top;
  // AddItemToTreeCtrl appends to m_arrAllItems, so the loop needs a copy of the top-level items
  // and an emptied array; otherwise those items would be listed twice.
  top.Copy(m_arrAllItems);
  m_arrAllItems.RemoveAll();
  m_arrSelectTreeItems.RemoveAll();
  for (INT_PTR i = 0; i < top.GetSize(); ++i) {
    if (top[i] == nullptr || !AddItemToTreeCtrl(top[i], TVI_ROOT)) {
      ST_INTERNAL_ERROR(kUnit);
      return false;
    }
  }
  return true;
}

bool CMainSetupDlg::CreateImageList() {
  m_mapImages.RemoveAll();
  // The tree draws from m_ImageList, but the indexes below come from the registry's own image
  // list. They agree when both were built from the same registry contents, so PrepareImageList has
  // to run on the registry before this dialog opens.
  m_ImageList.Create(m_pTaskTypes);
  if (m_pTaskTypes != nullptr) {
    for (POSITION p = m_pTaskTypes->GetStartPosition(); p != nullptr;) {
      WORD key = 0;
      void* value = nullptr;
      m_pTaskTypes->GetNextAssoc(p, key, value);
      if (const auto* d = static_cast<const CDescriptionTaskA*>(value))
        m_mapImages[d->GetID()] = m_pTaskTypes->GetTaskTypeImageList().GetIndexS(d->GetID());
    }
  }
  CBitmap group, cross;
  group.LoadBitmap(GetTaskcoreInstance(), 27108);
  cross.LoadBitmap(GetTaskcoreInstance(), 27109);
  // Added after the types' icons, so the earlier indexes stay as they are. With three types that
  // have bitmaps, the default icon is 0, the types are 1 to 3, the group bitmap is 4 and the
  // second copy of the default icon is 5. Type ID 0 is written after the loop and so gets the
  // group bitmap.
  m_mapImages[0] = m_ImageList.GetImageListS().Add(&group, kMagenta);
  m_nDefaultImage = m_ImageList.GetImageListS().Add(&cross, kMagenta);
  m_mapImages[0xFFFFFFFFu] = m_nDefaultImage;
  return true;
}

int CMainSetupDlg::GetImageIndexFotTaskType(UINT typeID) const {
  int index = 0;
  return m_mapImages.Lookup(typeID, index) ? index : m_nDefaultImage;
}

bool CMainSetupDlg::AddItemToTreeCtrl(CTaskSettingsI* item, HTREEITEM parent) {
  // A parent is appended before its sub-items, which is the order in which ApplyAllChanges later
  // applies them.
  m_arrAllItems.Add(item);
  TVINSERTSTRUCT ins{};
  ins.hParent = parent;
  ins.hInsertAfter = TVI_LAST;
  const CString text = GetTreeItemName(item);
  const int image = GetImageIndexFotTaskType(item->GetTypeID());
  ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  ins.item.pszText = const_cast<char*>(text.GetString());
  // The settings pointer is the tree item's data; the handlers and searches cast it back, so the
  // settings must live as long as the tree.
  ins.item.lParam = reinterpret_cast<LPARAM>(item);
  ins.item.iImage = image;
  ins.item.iSelectedImage = image;
  HTREEITEM added = m_ctrlTree.InsertItem(&ins);
  if (added == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  if (m_pSelectItems != nullptr)
    for (INT_PTR i = 0; i < m_pSelectItems->GetSize(); ++i)
      if ((*m_pSelectItems)[i] == item) {
        m_arrSelectTreeItems.Add(added);
        break;
      }
  if (!item->IsGroup()) return true;
  for (int i = 0; i < item->GetCountSubItems(); ++i) {
    CTaskSettingsI* sub = item->GetSubItem(i);
    if (sub == nullptr) {
      ST_INTERNAL_ERROR(kUnit);
      return false;
    }
    // Leaving out an item also leaves out what is below it, and since it is not added to
    // m_arrAllItems, applying all changes passes it by.
    if (m_bOnlySelected && !sub->IsSelected()) continue;
    if (!AddItemToTreeCtrl(sub, added)) return false;
  }
  m_ctrlTree.Expand(added, TVE_EXPAND);
  return true;
}

// --- the editor ---------------------------------------------------------------------------

bool CMainSetupDlg::ShowDefaultPage(bool show) {
  m_ctrlDefaultText.ShowWindow(show ? SW_SHOW : SW_HIDE);
  m_ctrlDefaultFrame.ShowWindow(show ? SW_SHOW : SW_HIDE);
  m_editTitle.ShowWindow(show ? SW_HIDE : SW_SHOW);
  return true;
}

CString CMainSetupDlg::GetPageTitle(CTaskSettingsArray& items) {
  if (items.IsEmpty() || items[0] == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return "INTERNAL ERROR";
  }
  if (items.GetSize() == 1) return items[0]->GetName();
  return StringFormat(GetTaskcoreMsg(70), static_cast<int>(items.GetSize()));
}

bool CMainSetupDlg::SetItemDlg(CTaskSettingsArray* items, unsigned reason) {
  // The first item supplies the editor for the whole selection. A null editor means that a message
  // is shown instead, with reason choosing which.
  CMainSetupItemDlgA* editor = nullptr;
  if (items != nullptr) {
    if (items->IsEmpty() || (*items)[0] == nullptr) {
      ST_INTERNAL_ERROR(kUnit);
      return false;
    }
    editor = (*items)[0]->GetSetupDlg();
    // Reason 3: the item has no editor. Reason 4: its editor takes one item at a time and several
    // are selected.
    if (editor == nullptr) reason = 3;
    else if (!editor->DoesSupportMultiItemSetup() && items->GetSize() != 1) editor = nullptr, reason = 4;
  }
  if (editor == nullptr) {
    // Reasons 1 to 4 map to messages 66 to 69, so 3 shows message 68; another reason gives the
    // fixed text.
    const UINT message = reason >= 1 && reason <= 4 ? 65 + reason : 0;
    m_ctrlDefaultText.SetWindowText(message != 0 ? GetTaskcoreMsg(message) : CString("INTERNAL ERROR"));
    ShowDefaultPage(true);
  } else {
    // An editor that is already open is kept and just gets the new items through SetParams,
    // without being created or shown again.
    if (editor != m_pCurrentItemDlg && !editor->Create(this)) {
      ST_INTERNAL_ERROR(kUnit);
      return false;
    }
    CWnd* window = CWnd::FromHandle(editor->GetSafeHwnd());
    if (!editor->IsExistWnd() || window == nullptr) {
      ST_INTERNAL_ERROR(kUnit);
      return false;
    }
    CRect place;
    m_ctrlPlaceholder.GetWindowRect(&place);
    ScreenToClient(&place);
    // Placed right after the placeholder in the Z order, so the tab key reaches the editor at that
    // point of the dialog.
    window->SetWindowPos(&m_ctrlPlaceholder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (!editor->Move(place, true) || !editor->SetParams(*items, &m_Feedback)) {
      ST_INTERNAL_ERROR(kUnit);
      return false;
    }
    m_editTitle.SetWindowText(GetPageTitle(*items));
    if (editor != m_pCurrentItemDlg && !editor->Show(true)) {
      ST_INTERNAL_ERROR(kUnit);
      return false;
    }
    ShowDefaultPage(false);
  }
  if (m_pCurrentItemDlg != nullptr && m_pCurrentItemDlg != editor) {
    CMainSetupItemDlgA* earlier = m_pCurrentItemDlg;
    // The new editor is recorded before the earlier one is closed, so code that runs meanwhile
    // does not reach an editor being destroyed.
    m_pCurrentItemDlg = editor;
    if (!earlier->Show(false) || !earlier->Destroy()) {
      ST_INTERNAL_ERROR(kUnit);
      return false;
    }
  }
  m_pCurrentItemDlg = editor;
  return true;
}

bool CMainSetupDlg::aGetParamsFromItemDlg() {
  if (m_pCurrentItemDlg == nullptr) return true;
  // Reads the editor once per user action. If a click deselects three items, the first
  // notification calls GetParams and the other two get m_bLastGetParams, so all three have the
  // same answer.
  if (m_bInitPage) {
    m_bInitPage = false;
    m_bLastGetParams = m_pCurrentItemDlg->GetParams();
  }
  return m_bLastGetParams;
}

bool CMainSetupDlg::GetParamsFromItemDlg() {
  if (!aGetParamsFromItemDlg()) return false;
  // The input taken may have changed names or aliases, so the tree texts are made again from the
  // settings.
  if (m_pCurrentItemDlg != nullptr) UpdateCommonSettings(nullptr);
  return true;
}

void CMainSetupDlg::OnItemchangingListTree(NMHDR* header, LRESULT* result) {
  const auto* nm = reinterpret_cast<const NMLISTVIEW*>(header);
  *result = 0;
  // Only a flip of the selected bit matters. Focus alone, old state 0 and new state 1, gives 0
  // after the mask; old 1 and new 3 gives 2 and goes on.
  if ((nm->uChanged & LVIF_STATE) == 0 || ((nm->uNewState ^ nm->uOldState) & LVIS_SELECTED) == 0) return;
  // A result of 1 makes the list view refuse the change, so the user stays with the input that the
  // editor did not accept.
  if (!m_bInitializing && !GetParamsFromItemDlg()) *result = 1;
}

void CMainSetupDlg::OnItemchangedListTree(NMHDR* header, LRESULT* result) {
  const auto* nm = reinterpret_cast<const NMLISTVIEW*>(header);
  *result = 0;
  if ((nm->uChanged & LVIF_STATE) == 0 || ((nm->uNewState ^ nm->uOldState) & LVIS_SELECTED) == 0) return;
  CTaskSettingsArray selected;
  bool sameType = true;
  UINT type = 0;
  for (HTREEITEM h = m_ctrlTree.GetNextItem(TVI_ROOT, 0x30); h != nullptr; h = m_ctrlTree.GetNextItem(h, 0x31)) {
    auto* item = reinterpret_cast<CTaskSettingsI*>(m_ctrlTree.GetItemData(h));
    if (item == nullptr) {
      ST_INTERNAL_ERROR(kUnit);
      return;
    }
    // The first item sets the type, and one item of another type is enough to show message 66
    // instead of an editor.
    if (selected.IsEmpty()) type = item->GetTypeID();
    else if (!item->IsEqualTypeID(type)) sameType = false;
    selected.Add(item);
  }
  // Between deselecting one item and selecting the next, nothing is selected; the current editor
  // stays until the next notification.
  if (selected.IsEmpty()) return;
  if (sameType) SetItemDlg(&selected, 0);
  else SetItemDlg(nullptr, 1);
}

void CMainSetupDlg::OnItemexpandingListTree(NMHDR* header, LRESULT* result) {
  const auto* nm = reinterpret_cast<const NMTREEVIEW*>(header);
  *result = 0;
  if ((nm->action & TVE_COLLAPSE) == 0 || (nm->action & TVE_EXPAND) != 0) return;
  // A group with a selected child stays open, so that the selection does not vanish from view.
  for (HTREEITEM c = m_ctrlTree.GetChildItem(nm->itemNew.hItem); c != nullptr; c = m_ctrlTree.GetNextSiblingItem(c))
    if ((m_ctrlTree.GetItemState(c, TVIS_SELECTED) & TVIS_SELECTED) != 0) {
      *result = 1;
      return;
    }
}

void CMainSetupDlg::OnClickListTree(NMHDR*, LRESULT* result) { *result = 0; }

void CMainSetupDlg::OnDblclkListTree(NMHDR*, LRESULT* result) {
  OnSelectItemWithTheSameType();
  *result = 1;
}

bool CMainSetupDlg::OnSelectItemWithTheSameType() {
  HTREEITEM focused = m_ctrlTree.GetFocusedItem();
  if (focused == nullptr) return false;
  auto* item = reinterpret_cast<CTaskSettingsI*>(m_ctrlTree.GetItemData(focused));
  if (item == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  CTreeCtrlSelectItemWithTheSameType select(item->GetTypeID());
  select.Search(&m_ctrlTree);
  return true;
}

// --- commands --------------------------------------------------------------------------------

void CMainSetupDlg::OnTimer(UINT_PTR id) {
  if (id == 1) SendMessage(32000);
}

LRESULT CMainSetupDlg::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
  UpdateDialogControls(this, FALSE);
  if (m_pCurrentItemDlg != nullptr) {
    // The editor is a window of its own, so it gets the same message to refresh its controls.
    CWnd* window = CWnd::FromHandle(m_pCurrentItemDlg->GetSafeHwnd());
    if (window == nullptr) ST_INTERNAL_ERROR(kUnit);
    else window->SendMessage(32000);
  }
  return 0;
}

void CMainSetupDlg::OnUpdateItemCommand(CCmdUI* ui) { ui->Enable(m_pCurrentItemDlg != nullptr); }

void CMainSetupDlg::OnUpdateApplyAllChanges(CCmdUI* ui) { ui->Enable(TRUE); }

void CMainSetupDlg::OnStoreAsDefault() {
  if (m_pCurrentItemDlg == nullptr) ST_INTERNAL_ERROR(kUnit);
  else m_pCurrentItemDlg->SaveAsDefault();
}

void CMainSetupDlg::OnRestoreDefault() {
  if (m_pCurrentItemDlg == nullptr) ST_INTERNAL_ERROR(kUnit);
  else m_pCurrentItemDlg->RestoreDefault();
}

void CMainSetupDlg::OnRollBack() {
  if (m_pCurrentItemDlg == nullptr) ST_INTERNAL_ERROR(kUnit);
  else m_pCurrentItemDlg->RollBack();
}

void CMainSetupDlg::OnApplyChanges() {
  if (m_pCurrentItemDlg == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return;
  }
  CMainSetupDlgExpressionProcessing processing(this, &m_ctrlTree);
  const CTaskSettingsArray& items = m_pCurrentItemDlg->GetTaskSettingsArr();
  // CheckExpressions comes first, so a refused condition leaves the items unapplied;
  // ApplyExpressions follows once the items' own changes went through.
  if (!processing.CheckExpressions(items) || !m_pCurrentItemDlg->ApplyChanges()) return;
  if (!processing.ApplyExpressions(items)) ST_INTERNAL_ERROR(kUnit);
}

bool CMainSetupDlg::ApplyAllChanges() {
  bool all = true;
  for (INT_PTR i = 0; i < m_arrAllItems.GetSize(); ++i) {
    if (m_arrAllItems[i] == nullptr) {
      ST_INTERNAL_ERROR(kUnit);
      return false;
    }
    // A failing item does not stop the rest, but the result is false and aOnApplyAllChanges then
    // does not apply the conditions.
    if (!m_arrAllItems[i]->ApplyChanges()) all = false;
  }
  return all;
}

bool CMainSetupDlg::aOnApplyAllChanges() {
  // No key or mouse press in the tree need precede this command, so the flag is set here;
  // otherwise an earlier answer could be reused and recent input missed.
  SetFlagInitPage(true);
  if (!GetParamsFromItemDlg()) return false;
  CMainSetupDlgExpressionProcessing processing(this, &m_ctrlTree);
  if (!processing.CheckExpressions(m_arrAllItems)) return false;
  if (!ApplyAllChanges()) return false;
  if (!processing.ApplyExpressions(m_arrAllItems)) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  return true;
}

void CMainSetupDlg::OnApplyAllChanges() { aOnApplyAllChanges(); }

void CMainSetupDlg::OnOK() {
  // The dialog closes only when all the steps succeeded; otherwise it stays open with the editor
  // in place.
  if (aOnApplyAllChanges()) CDlgWithHelp::OnOK();
}

bool CMainSetupDlg::UpdateCommonSettings(const CTaskSettingsObjectSet* set) {
  if (m_pCurrentItemDlg == nullptr) return false;
  const CTaskSettingsArray& items = m_pCurrentItemDlg->GetTaskSettingsArr();
  bool all = true;
  for (INT_PTR i = 0; i < items.GetSize(); ++i) {
    CTreeCtrlSearchByItemData search(reinterpret_cast<DWORD_PTR>(items[i]));
    HTREEITEM h = search.Search(&m_ctrlTree);
    if (h == nullptr) {
      ST_INTERNAL_ERROR(kUnit);
      all = false;
      continue;
    }
    m_ctrlTree.SetItemText(h, GetTreeItemName(items[i], set));
    m_ctrlTree.RedrawTreeItems(h, h);
  }
  return all;
}

CTaskSettingsI* CMainSetupDlg::GetParentTaskSettings(CTaskSettingsI* item) {
  CTreeCtrlGetTaskSettingsOwner search(item);
  search.Search(&m_ctrlTree);
  return search.GetOwner();
}

bool CMainSetupDlg::GetSiblingTaskSettings(const CTaskSettingsArray& items, CTaskSettingsArray& out) {
  out.RemoveAll();
  if (items.IsEmpty()) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  CTaskSettingsI* owner = GetParentTaskSettings(items[0]);
  // Items under different owners have no common siblings: the result is false, without an error
  // report, and ExpressionWizard goes on without variables.
  for (INT_PTR i = 1; i < items.GetSize(); ++i)
    if (GetParentTaskSettings(items[i]) != owner) return false;
  // Top-level items have no owner, which gives an empty list and true.
  if (owner == nullptr) return true;
  for (int i = 0; i < owner->GetCountSubItems(); ++i) {
    CTaskSettingsI* sub = owner->GetSubItem(i);
    bool edited = false;
    // With sub-items A, B and C, and B in the editor, out gets A and C. They come from the owner,
    // not from the tree, so ones hidden by m_bOnlySelected are included.
    for (INT_PTR j = 0; j < items.GetSize() && !edited; ++j) edited = items[j] == sub;
    if (sub != nullptr && !edited) out.Add(sub);
  }
  return true;
}

bool CMainSetupDlg::GetConditionKeywordSets(const CTaskSettingsArray& siblings, CExpKeywordSetArray& sets) {
  // The variables come first and are left out when there are no siblings, so the expression editor
  // shows three buttons or two.
  if (!siblings.IsEmpty()) {
    CExpKeywordSet variables("Variables", "Variables description");
    for (INT_PTR i = 0; i < siblings.GetSize(); ++i) {
      CTaskA* task = siblings[i] != nullptr ? siblings[i]->GetTask() : nullptr;
      const CString alias = task != nullptr ? task->GetAliasName() : CString();
      const CString name = task != nullptr ? task->GetName() : CString();
      variables.m_arrKeywords.Add(
          CExpKeyword(alias, StringFormat("Variable '%s' the result of task '%s'", alias.GetString(), name.GetString())));
    }
    sets.Add(variables);
  }
  CExpKeywordSet operators("Operators", "Operators description");
  operators.m_arrKeywords.Add(CExpKeyword("==", "Operator equal"));
  operators.m_arrKeywords.Add(CExpKeyword("!=", "Operator not equal"));
  operators.m_arrKeywords.Add(CExpKeyword("OR", "Operator logical OR"));
  operators.m_arrKeywords.Add(CExpKeyword("AND", "Operator logical AND"));
  sets.Add(operators);
  CExpKeywordSet constants("Constants", "Constants description");
  for (const char* c : {"OK", "FAILED", "SKIPPED", "PARTIAL"})
    constants.m_arrKeywords.Add(CExpKeyword(c, StringFormat("Constant %s", c)));
  sets.Add(constants);
  return true;
}

bool CMainSetupDlg::ExpressionWizard(CString& expression) {
  // The editor works on this local data, and expression changes only after IDOK. The Check of this
  // class accepts any text; CheckExpressions looks at conditions when the settings are applied.
  CPropertyExpressionData data;
  data.m_strText = expression;
  data.m_strTitle = "Conditional expression wizard";
  if (m_pCurrentItemDlg == nullptr) {
    ST_INTERNAL_ERROR(kUnit);
    return false;
  }
  CTaskSettingsArray siblings;
  if (!GetSiblingTaskSettings(m_pCurrentItemDlg->GetTaskSettingsArr(), siblings)) siblings.RemoveAll();
  GetConditionKeywordSets(siblings, data.m_arrKeywordSets);
  CExpressionEditDlg editor;
  editor.SetRegistry(stu_GetBaseRegistryPath());
  editor.SetData(&data);
  if (CMsgBoxOwner::DoModal(&editor) != IDOK) return false;
  expression = data.m_strText;
  return true;
}

// --- closing ------------------------------------------------------------------------------------

// The dialog does not move its controls.
void CMainSetupDlg::OnSize(UINT, int, int) {}

void CMainSetupDlg::OnDestroy() {
  // WM_DESTROY reaches the dialog while its child windows still exist, so the editor can be closed
  // in order. The null pointer afterwards keeps late messages from using it.
  if (m_pCurrentItemDlg != nullptr && m_pCurrentItemDlg->IsExistWnd()) {
    m_pCurrentItemDlg->Show(false);
    m_pCurrentItemDlg->Destroy();
  }
  m_pCurrentItemDlg = nullptr;
  Default();
}

BOOL CMainSetupDlg::DestroyWindow() {
  if (GetSafeHwnd() != nullptr) KillTimer(1);
  return CDlgWithHelp::DestroyWindow();
}
