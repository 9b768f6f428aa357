// The main setup dialog headless over two groups of test tasks whose
// editor is the tabbed property dialog: the editor choice, validation
// before the selection moves, the tree texts, the run-condition wizard and
// the checks, applying and reordering on Apply and OK.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tasks/taskcore/tests/host/taskhost.h"
#include "tasks/taskcore/tests/taskcore_fixtures.h"

namespace {

// The answer about multi-item support is fixed at construction, so a test can hold one editor of
// either kind and tell them apart by address.
class SetupEditor final : public CBasicPropertyDlg {
 public:
  explicit SetupEditor(bool multi) : m_bMulti(multi) {}
  bool DoesSupportMultiItemSetup() const override { return m_bMulti; }

 private:
  bool m_bMulti;
};

// Editors by type: 0 and 1 multi-item, 2 one item at a time, 3 none.
struct Editors {
  SetupEditor multi{true}, single{false};
  // Types 0 and 1 return the same object, so tests can compare addresses. A null result stands for
  // a type without an editor.
  CMainSetupItemDlgA* For(UINT type) {
    if (type == 0 || type == 1) return &multi;
    return type == 2 ? &single : nullptr;
  }
};

class MainSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    // G1 gets T1 and T2 of type 1 and T3 of type 2; G2 gets T4 of type 3 and T5 of type 2. That
    // gives a pair sharing the multi-item editor, a pair with different editors (T1 and T3), a
    // pair sharing the one-item editor across groups (T3 and T5) and a task with no editor (T4).
    g1_.AddSubTask(afx_new<CHostSetupTask>(1, "T1", "name1", choice_));
    g1_.AddSubTask(afx_new<CHostSetupTask>(1, "T2", "name2", choice_));
    g1_.AddSubTask(afx_new<CHostSetupTask>(2, "T3", "name3", choice_));
    g2_.AddSubTask(afx_new<CHostSetupTask>(3, "T4", "name4", choice_));
    g2_.AddSubTask(afx_new<CHostSetupTask>(2, "T5", "name5", choice_));
    ASSERT_TRUE(CMainSetupDlg::InitTaskSettings(&g1_));
    ASSERT_TRUE(CMainSetupDlg::InitTaskSettings(&g2_));
    top_.Add(g1_.GetTaskSettings());
    top_.Add(g2_.GetTaskSettings());
  }
  // The hook is static and outlives a test, so it is cleared here as well as in Run.
  void TearDown() override { CDialog::SetModalHook(nullptr); }
  // The group is 1 or 2 but the index counts from 0, so Task(2, 1) is T5. After OK has reordered a
  // group, the same index yields a different task.
  CTaskA* Task(int group, int i) { return (group == 1 ? g1_ : g2_).GetSubTask(i); }
  CTaskSettings* Settings(int group, int i) { return static_cast<CTaskSettings*>(Task(group, i)->GetTaskSettings()); }
  // The search compares item data with the pointer's numeric value. The parameter has the
  // interface type, so a CTaskSettings pointer is converted before the cast and its CTaskSettingsI
  // address is what gets compared.
  HTREEITEM Item(CMainSetupDlg& dlg, CTaskSettingsI* settings) {
    return CTreeCtrlSearchByItemData(reinterpret_cast<DWORD_PTR>(settings)).Search(&dlg.GetTree());
  }
  // Selects exactly these items, as clicks in the tree would.
  void Select(CMainSetupDlg& dlg, std::vector<CTaskSettingsI*> items) {
    dlg.SetFlagInitPage(true);
    CTreeCtrlUnselectItem().Search(&dlg.GetTree());
    for (CTaskSettingsI* s : items) dlg.GetTree().SetItemState(Item(dlg, s), TVIS_SELECTED, TVIS_SELECTED);
    // The focused item decides what OnSelectItemWithTheSameType picks up, so the first one listed
    // gets the focus. An empty list must not reach items[0].
    if (!items.empty()) dlg.GetTree().SetFocusedItem(Item(dlg, items[0]));
  }
  // The text comes from a child window, so this and Title work only while the dialog's window
  // exists, that is inside the callback given to Run.
  std::string DefaultText(CMainSetupDlg& dlg) { return dlg.GetDlgItem(CMainSetupDlg::kDefaultText)->GetWindowText().str(); }
  std::string Title(CMainSetupDlg& dlg) { return dlg.GetDlgItem(CMainSetupDlg::kTitle)->GetWindowText().str(); }
  std::vector<std::string> Children(CMainSetupDlg& dlg, CTaskSettingsI* group) {
    std::vector<std::string> v;
    CExTreeCtrl& tree = dlg.GetTree();
    // Walks the direct children in tree order, so a comparison checks the run order as well as the
    // texts.
    for (HTREEITEM c = tree.GetChildItem(Item(dlg, group)); c != nullptr; c = tree.GetNextSiblingItem(c))
      v.push_back(tree.GetItemText(c).str());
    return v;
  }
  // Shows the dialog modally and calls drive from the modal hook, after pending messages are
  // handled. Other dialogs reaching the hook are told apart by address and ignored.
  INT_PTR Run(CMainSetupDlg& dlg, std::function<void()> drive) {
    CDialog::SetModalHook([&](CDialog& d) {
      if (&d != &dlg) return;
      AfxPumpMessages();
      drive();
      // Ends a dialog that drive left open, so such a Run returns IDCANCEL. One that has already
      // ended keeps its own result, such as IDOK.
      if (dlg.GetSafeHwnd() != nullptr && !dlg.IsModalEnded()) dlg.EndDialog(IDCANCEL);
    });
    const INT_PTR r = dlg.DoModal();
    // The hook holds references to dlg and drive, which are gone once the caller returns.
    CDialog::SetModalHook(nullptr);
    return r;
  }
  void Prepare(CMainSetupDlg& dlg) {
    dlg.SetTitle("Settings");
    ASSERT_TRUE(dlg.SetData(&top_, false));
  }

  TempRegistry registry_;
  RecordingBoxes boxes_;
  Editors editors_;
  // Members are built in declaration order: choice_ must exist before g1_ and g2_ take it in their
  // initialisers, and the editors it looks up come before it.
  CHostEditorChoice choice_ = [this](UINT type) { return editors_.For(type); };
  CHostSetupGroup g1_{"G1", "first", choice_}, g2_{"G2", "second", choice_};
  CTaskSettingsArray top_;
};

TEST(MainSetupNames, TreeTextsCombineAliasAndName) {
  // The arguments are name then alias, but the text shows the alias first. An empty alias drops
  // the separator too.
  EXPECT_EQ(CMainSetupDlg::GetCombineTaskName("load", "T1"), "T1 : load");
  EXPECT_EQ(CMainSetupDlg::GetCombineTaskName("load", ""), "load");
  CTestTask task;
  task.SetName("stored");
  task.SetAliasName("S");
  CTaskSettings settings(&task);
  settings.InitTaskSetup();
  settings.GetData().m_strName = "edited";
  EXPECT_EQ(CMainSetupDlg::GetTreeItemName(&settings), "S : edited");  // the working copy's name
  CTaskSettingsObjectSet set;
  set.Set(settings.GetData());
  set.m_strAliasName = "NEW";
  EXPECT_EQ(CMainSetupDlg::GetTreeItemName(&settings, &set), "S : edited");  // not flagged as changed
  // A field of the set overrides the item's own value once it is flagged as changed; until then
  // "NEW" is ignored.
  set.Flag(tsfAliasName).m_bChanged = true;
  EXPECT_EQ(CMainSetupDlg::GetTreeItemName(&settings, &set), "NEW : edited");

  CTaskSettingsArray siblings;
  siblings.Add(&settings);
  CExpKeywordSetArray sets;
  CMainSetupDlg::GetConditionKeywordSets(siblings, sets);
  ASSERT_EQ(sets.GetSize(), 3);
  EXPECT_EQ(sets[0].GetName(), "Variables");
  EXPECT_EQ(sets[0].m_arrKeywords[0].GetName(), "S");
  // The description quotes the name stored in the task, not the working copy's "edited".
  EXPECT_EQ(sets[0].m_arrKeywords[0].m_strDescription, "Variable 'S' the result of task 'stored'");
  EXPECT_EQ(sets[1].m_arrKeywords.GetSize(), 4);
  EXPECT_EQ(sets[2].m_arrKeywords[3].GetName(), "PARTIAL");
  EXPECT_EQ(sets[2].m_arrKeywords[3].m_strDescription, "Constant PARTIAL");
  CExpKeywordSetArray none;
  CMainSetupDlg::GetConditionKeywordSets(CTaskSettingsArray(), none);
  // With no siblings there is one set fewer, so the position of a set in the array is not fixed.
  EXPECT_EQ(none.GetSize(), 2);
}

TEST_F(MainSetup, TheEditorFollowsTheSelection) {
  CMainSetupDlg dlg;
  Prepare(dlg);
  dlg.SetReadOnlyMode(true);
  Run(dlg, [&] {
    EXPECT_EQ(dlg.GetWindowText(), "Settings (read only)");
    EXPECT_EQ(Children(dlg, g1_.GetTaskSettings()), (std::vector<std::string>{"T1 : name1", "T2 : name2", "T3 : name3"}));
    // Opening selects the first item: the group, with the multi-item editor.
    EXPECT_EQ(dlg.GetCurrentItemDlg(), &editors_.multi);
    Select(dlg, {Settings(1, 0), Settings(1, 1)});
    EXPECT_EQ(dlg.GetCurrentItemDlg(), &editors_.multi);
    EXPECT_EQ(Title(dlg), "2 subitems");
    // T1 is of type 1 and T3 of type 2, so their editors differ and none can be shown for both.
    Select(dlg, {Settings(1, 0), Settings(1, 2)});
    EXPECT_EQ(dlg.GetCurrentItemDlg(), nullptr);
    EXPECT_EQ(DefaultText(dlg), "Common settings do not exist for the selected items.");
    // T3 and T5 share one editor although they are in different groups, but that editor takes one
    // item at a time.
    Select(dlg, {Settings(1, 2), Settings(2, 1)});
    EXPECT_EQ(DefaultText(dlg), "Doesn't support multi-item setup.");
    Select(dlg, {Settings(2, 0)});
    EXPECT_EQ(DefaultText(dlg), "Settings do not exist for the selected item(s).");
    Select(dlg, {Settings(1, 2)});
    EXPECT_EQ(dlg.GetCurrentItemDlg(), &editors_.single);
    EXPECT_EQ(Title(dlg), "name3");
    // Deselecting the last item leaves the editor.
    dlg.GetTree().SetItemState(Item(dlg, Settings(1, 2)), 0, TVIS_SELECTED);
    EXPECT_EQ(dlg.GetCurrentItemDlg(), &editors_.single);
    // A double click selects every task of the focused one's type.
    Select(dlg, {Settings(1, 0)});
    // Starting from T1 this adds T2, the other task of type 1; T3 stays out.
    dlg.OnSelectItemWithTheSameType();
    EXPECT_EQ(Title(dlg), "2 subitems");
    // A group cannot collapse over a selected child.
    EXPECT_FALSE(dlg.GetTree().Expand(Item(dlg, g1_.GetTaskSettings()), TVE_COLLAPSE));
    // G2 has no selected child, so it may collapse.
    EXPECT_TRUE(dlg.GetTree().Expand(Item(dlg, g2_.GetTaskSettings()), TVE_COLLAPSE));
  });
  EXPECT_EQ(boxes_.boxes.size(), 0u);
}

TEST_F(MainSetup, AnEditorThatRefusesItsValuesKeepsTheSelectionAndStopsApply) {
  CMainSetupDlg dlg;
  Prepare(dlg);
  INT_PTR r = Run(dlg, [&] {
    Select(dlg, {Settings(1, 0)});
    CPropertyCommonTaskPageDlg* page = editors_.multi.GetGeneralPage();
    ASSERT_NE(page, nullptr);
    page->GetAliasEdit().SetWindowText("OR");  // a reserved word
    // Moving to T3 makes the dialog read the alias from the editor first. "OR" is refused, so T1
    // stays selected and its editor stays open.
    Select(dlg, {Settings(1, 2)});
    EXPECT_EQ(dlg.GetCurrentItemDlg(), &editors_.multi);
    EXPECT_NE(dlg.GetTree().GetItemState(Item(dlg, Settings(1, 0)), TVIS_SELECTED), 0u);
    EXPECT_FALSE(dlg.aOnApplyAllChanges());
    dlg.SendMessage(WM_COMMAND, IDOK);
    EXPECT_FALSE(dlg.IsModalEnded());
  });
  EXPECT_EQ(r, IDCANCEL);
  // A lower bound is enough: the attempted move, Apply and OK may each raise a box.
  EXPECT_GE(boxes_.boxes.size(), 2u);
  EXPECT_EQ(Task(1, 0)->GetAliasName(), "T1");
}

TEST_F(MainSetup, ANewAliasRenamesEveryEditedTreeItem) {
  CMainSetupDlg dlg;
  Prepare(dlg);
  Run(dlg, [&] {
    Select(dlg, {Settings(1, 0), Settings(1, 1)});
    CEdit& alias = editors_.multi.GetGeneralPage()->GetAliasEdit();
    alias.SetFocus();
    alias.SetWindowText("");
    // The characters go through input dispatch as keystrokes do, and the tree must already show
    // them before anything is applied.
    for (char c : std::string("T9")) CWnd::AfxDispatchInput(&alias, WM_CHAR, static_cast<WPARAM>(c), 1);
    EXPECT_EQ(Children(dlg, g1_.GetTaskSettings()), (std::vector<std::string>{"T9 : name1", "T9 : name2", "T3 : name3"}));
  });
  EXPECT_EQ(Task(1, 0)->GetAliasName(), "T1");  // cancelled
}

TEST_F(MainSetup, TheWizardOffersTheSiblingsAndApplyMarksAWrongCondition) {
  CMainSetupDlg dlg;
  Prepare(dlg);
  std::vector<std::string> buttons;
  Run(dlg, [&] {
    Select(dlg, {Settings(1, 0)});
    CPropertyCommonTaskPageDlg* page = editors_.multi.GetGeneralPage();
    // The wizard is a modal dialog inside a modal dialog, so its hook must be installed before the
    // click. It replaces the one set by Run.
    CDialog::SetModalHook([&](CDialog& d) {
      auto* editor = dynamic_cast<CExpressionEditDlg*>(&d);
      if (editor == nullptr) return;
      AfxPumpMessages();
      EXPECT_EQ(editor->GetWindowText(), "Conditional expression wizard");
      for (int i = 0; i < editor->GetKeywordButtonCount(); ++i)
        buttons.push_back(editor->GetKeywordButton(i)->GetWindowText().str());
      // The expression lacks its right side, yet the wizard hands it back; it is refused later, on
      // Apply.
      editor->GetEdit().SetWindowText("T2 ==");
      editor->SendMessage(WM_COMMAND, IDOK);
    });
    static_cast<CButton*>(page->GetDlgItem(27264))->Click();  // "Wizard"
    AfxPumpMessages();
    EXPECT_EQ(page->GetExpressionEdit().GetWindowText(), "T2 ==");
    EXPECT_EQ(page->GetExpressionCheck().GetCheck(), BST_CHECKED);
    Select(dlg, {Settings(1, 2)});  // away: the condition goes into T1's working copy
    EXPECT_FALSE(dlg.aOnApplyAllChanges());
    // The failed check moves the selection from T3 back to T1, the task with the wrong condition.
    EXPECT_NE(dlg.GetTree().GetItemState(Item(dlg, Settings(1, 0)), TVIS_SELECTED), 0u);
    EXPECT_EQ(dlg.GetTree().GetItemState(Item(dlg, Settings(1, 2)), TVIS_SELECTED), 0u);
    // Starting at -1 lets the check below show that GetSel delivered a position.
    int from = -1, to = -1;
    editors_.multi.GetGeneralPage()->GetExpressionEdit().GetSel(from, to);
    EXPECT_GE(from, 0);
  });
  EXPECT_EQ(buttons, (std::vector<std::string>{"Variables", "Operators", "Constants"}));
  // Leaving T1 with the wrong condition raised no box; the single one comes from Apply.
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  // The mask 0xF0 keeps the icon bits of the box type and drops the button bits.
  EXPECT_EQ(boxes_.boxes[0].type & 0xF0u, static_cast<UINT>(MB_ICONSTOP));
  EXPECT_EQ(Task(1, 0)->GetExpression(), "");  // nothing applied
}

TEST_F(MainSetup, OnlyTheFirstFailingGroupIsShown) {
  for (auto* s : {Settings(1, 0), Settings(2, 1)}) {
    // No task has the alias NOBODY, so T1 in G1 and T5 in G2 both fail, and the one box must name
    // T1's task.
    s->GetData().m_strExpression = "NOBODY == OK";
    s->GetData().m_bEnableExpression = true;
  }
  CMainSetupDlg dlg;
  Prepare(dlg);
  Run(dlg, [&] { EXPECT_FALSE(dlg.aOnApplyAllChanges()); });
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_NE(boxes_.boxes[0].text.find("NOBODY"), std::string::npos);
  EXPECT_NE(boxes_.boxes[0].text.find("name1"), std::string::npos);
}

TEST_F(MainSetup, OkAppliesAndReordersTheGroupCancelAppliesNothing) {
  Settings(1, 0)->GetData().m_strExpression = "T2 == OK";
  Settings(1, 0)->GetData().m_bEnableExpression = true;
  {
    CMainSetupDlg cancelled;
    Prepare(cancelled);
    // Cancelling leaves the working copy alone: the second dialog applies this same condition
    // without it being set again.
    EXPECT_EQ(Run(cancelled, [&] { cancelled.SendMessage(WM_COMMAND, IDCANCEL); }), IDCANCEL);
    EXPECT_EQ(Task(1, 0)->GetExpression(), "");
  }
  CMainSetupDlg dlg;
  Prepare(dlg);
  std::vector<std::string> after;
  const INT_PTR r = Run(dlg, [&] {
    Select(dlg, {Settings(1, 2)});
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CMainSetupDlg::kStoreAsDefault, BN_CLICKED), 0);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CMainSetupDlg::kRestoreDefault, BN_CLICKED), 0);
    dlg.SendMessage(WM_COMMAND, IDOK);
    // Read inside the callback, while the tree window still exists.
    after = Children(dlg, g1_.GetTaskSettings());
  });
  EXPECT_EQ(r, IDOK);
  // T1 depends on the result of T2, so T2 now runs first and index 0 refers to it.
  EXPECT_EQ(Task(1, 0)->GetAliasName(), "T2");
  EXPECT_EQ(Task(1, 1)->GetExpression(), "T2 == OK");
  EXPECT_EQ(after, (std::vector<std::string>{"T2 : name2", "T1 : name1", "T3 : name3"}));
  auto* t3 = static_cast<CHostSettings*>(g1_.GetSubTask(2)->GetTaskSettings());
  EXPECT_EQ(t3->saved, 1);
  EXPECT_EQ(t3->restored, 1);
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(MainSetup, OnlySelectedSubTasksAreShownAndApplied) {
  // Kept by pointer because OK changes the positions within the group.
  CTaskA* hidden = Task(1, 1);
  hidden->SetSelected(false);
  Settings(1, 1)->GetData().m_strName = "renamed";
  CMainSetupDlg dlg;
  dlg.SetTitle("Task settings");
  ASSERT_TRUE(dlg.SetData(&top_, true));
  CTaskSettingsArray selectFirst;
  selectFirst.Add(Settings(1, 2));
  // Without this the group would be selected on opening; with it T3 is, hence the one-item editor
  // below.
  dlg.SetSelectedItem(&selectFirst);
  const INT_PTR r = Run(dlg, [&] {
    EXPECT_EQ(Children(dlg, g1_.GetTaskSettings()), (std::vector<std::string>{"T1 : name1", "T3 : name3"}));
    EXPECT_EQ(dlg.GetCurrentItemDlg(), &editors_.single);
    dlg.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(hidden->GetName(), "name2");  // not applied (the group now runs it last)
  // Two groups and five tasks make seven items, less the hidden T2.
  EXPECT_EQ(dlg.GetAllItems().GetSize(), 6);
}

}  // namespace
