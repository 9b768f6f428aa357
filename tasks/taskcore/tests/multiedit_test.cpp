// Editing fields of several items at once, the byte-string editor with its
// hexadecimal view, and the hexadecimal conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mfc/standard/tests/recording.h"
#include "tasks/taskcore/taskcore.h"

namespace {

int EditReports(const RecordingBoxes& boxes) {
  int n = 0;
  for (const RecordedBox& b : boxes.boxes) n += b.text == "INTERNAL ERROR";
  return n;
}

std::string Bytes(const CStrItem& s) {
  return std::string(reinterpret_cast<const char*>(s.GetData()), static_cast<size_t>(s.GetSize()));
}

TEST(HexConversionTest, DigitsAndBytes) {
  RecordingBoxes boxes;
  const BYTE three[] = {0x00, 0x1F, 0xAB};
  EXPECT_EQ(MemToHexStr(three, 3), "001FAB");
  EXPECT_EQ(MemToHexStr(three, 0), "");
  EXPECT_EQ(StrToHexStr("AB"), "4142");
  struct Digit {
    char c;
    int v;
  } digits[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'f', 15}, {'g', 0}, {' ', 0}};
  for (const Digit& d : digits) EXPECT_EQ(htoi(d.c), d.v) << d.c;

  BYTE out[2] = {0x55, 0x55};
  EXPECT_EQ(HexStrToMem("ABC", out, 2), 2);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(out[1], 0xC0);
  BYTE small[2] = {0x55, 0x55};
  EXPECT_EQ(HexStrToMem("ABC", small, 1), 2);  // too small: nothing written
  EXPECT_EQ(small[0], 0x55);
  EXPECT_EQ(HexStrToMem("Z1", out, 2), 1);
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ(HexStrToStr("414243"), "ABC");
  EXPECT_EQ(HexStrToStr("41424"), "AB@");
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(HexStrToMem("41", nullptr, 4), -1);
  EXPECT_EQ(EditReports(boxes), 1);
  EXPECT_EQ(CHexEditTool::GetMask().GetLength(), 95);
  EXPECT_EQ(CHexEditTool::GetMask().Left(6), "HH_HH_");
}

constexpr UINT kEdit = 100, kHex = 101, kName = 102, kFlag = 103;

class EditorDlg : public CDialog {
 public:
  EditorDlg() {
    static const AfxDlgItem items[] = {
        {"EDIT", "", kEdit, 5, 5, 200, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0},
        {"BUTTON", "CHAR", kHex, 210, 5, 30, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX | BS_PUSHLIKE, 0},
        {"EDIT", "", kName, 5, 25, 200, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0},
        {"BUTTON", "Flag", kFlag, 5, 45, 60, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0},
    };
    static const AfxDlgTemplate tmpl{"Editor", WS_POPUP | WS_CAPTION, 0, 0, 0, 250, 70, "MS Sans Serif", 8, items, 4};
    m_tmpl = &tmpl;
  }
  bool Open() { return CreateIndirect(m_tmpl) != FALSE; }
  CHexEditTool tool;
  CEdit name;
  CButton flagBox;
  CString nameValue;  // the exchanged text of the name edit
  CString target;     // the settings field it edits
  CMultiEditFlag nameFlag;
  int changes = 0;
  bool filled = false;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, kName, name);
    DDX_Control(dx, kFlag, flagBox);
    DDX_Text(dx, kName, nameValue);
  }
  void OnChangeEdit() { changes += tool.OnChangeEdit() ? 1 : 0; }
  void OnCheckHex() { tool.OnCheckHex(); }
  // Only once the editor is filled: its own writes are no user's.
  void OnChangeName() {
    if (filled) CMultiItemEditUtils::OnChangeEdit(this, name, nameFlag, target, nameValue);
  }
  const AfxDlgTemplate* m_tmpl;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(EditorDlg, CDialog)
  ON_EN_CHANGE(kEdit, OnChangeEdit)
  ON_BN_CLICKED(kHex, OnCheckHex)
  ON_EN_CHANGE(kName, OnChangeName)
END_MESSAGE_MAP()

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    ASSERT_TRUE(dlg_.Open());
  }
  void TearDown() override { dlg_.DestroyWindow(); }
  CButton& HexBox() { return *static_cast<CButton*>(dlg_.GetDlgItem(kHex)); }
  void Type(CWnd* w, const char* text) {
    w->SetFocus();
    for (const char* p = text; *p != 0; ++p) CWnd::AfxDispatchInput(w, WM_CHAR, static_cast<WPARAM>(*p), 1);
  }
  RecordingBoxes boxes_;
  EditorDlg dlg_;
};

TEST_F(EditorTest, HexViewIsForcedByUnprintableBytesAndFollowsTheEdits) {
  CHexEditTool& tool = dlg_.tool;
  ASSERT_TRUE(tool.Init(kEdit, kHex, &dlg_));
  EXPECT_FALSE(tool.IsHexEnabled());
  EXPECT_EQ(HexBox().GetWindowText(), "CHAR");

  // Typed characters in the text view become the bytes.
  Type(tool.GetEdit(), "ab");
  CStrItem data;
  tool.GetData(data);
  EXPECT_EQ(Bytes(data), "ab");
  EXPECT_EQ(dlg_.changes, 2);

  for (const char* forcing : {"x\xE9", "a\nb"}) {
    ASSERT_TRUE(tool.SetData(CString(forcing)));
    EXPECT_TRUE(tool.IsHexEnabled()) << forcing;
    EXPECT_FALSE(HexBox().IsWindowEnabled());
    EXPECT_EQ(HexBox().GetWindowText(), "HEX");
    EXPECT_TRUE(tool.IsExistUnprintableSymbol());
    EXPECT_EQ(dlg_.GetDlgItem(kEdit), tool.GetEdit());
  }
  auto* hex = static_cast<CExMaskedEdit*>(tool.GetEdit());
  EXPECT_EQ(hex->GetInputData().Left(6), "610A62");

  // Edited back to printable bytes: the box is enabled, the view stays;
  // a blank between digits is 0, trailing blanks are ignored.
  hex->SetInputData("4 42  ");
  ASSERT_TRUE(tool.OnChangeEdit());
  tool.GetData(data);
  EXPECT_EQ(Bytes(data), "\x40\x42");
  EXPECT_TRUE(HexBox().IsWindowEnabled());
  EXPECT_TRUE(tool.IsHexEnabled());

  // Back to the text view by the box: the characters, then the hex view
  // again by the box.
  HexBox().Click();
  EXPECT_FALSE(tool.IsHexEnabled());
  EXPECT_EQ(dlg_.GetDlgItem(kEdit), tool.GetEdit());
  EXPECT_EQ(tool.GetEdit()->GetWindowText(), "@B");
  EXPECT_EQ(HexBox().GetWindowText(), "CHAR");
  HexBox().Click();
  EXPECT_TRUE(tool.IsHexEnabled());
  EXPECT_EQ(static_cast<CExMaskedEdit*>(tool.GetEdit())->GetInputData().Left(4), "4042");
  EXPECT_TRUE(tool.EditSetSel(0, -1));

  // Zero bytes read back as the byte 1 in text form.
  CStrItem zero;
  const BYTE z[] = {'a', 0, 'b'};
  zero.Set(z, 3);
  tool.SetData(zero);
  CString text;
  tool.GetData(text);
  EXPECT_EQ(text.GetLength(), 3);
  EXPECT_EQ(text.GetString()[1], '\x01');
  EXPECT_TRUE(boxes_.boxes.empty());
  CHexEditTool unbound;
  EXPECT_FALSE(unbound.Init(kEdit, kHex, nullptr));
  EXPECT_EQ(EditReports(boxes_), 1);
}

TEST_F(EditorTest, DifferingFieldsStayUndecidedUntilTouched) {
  CMultiEditFlag same, differ;
  same.m_bSame = true;
  EXPECT_EQ(CMultiItemEditUtils::GetCheckValue(true, same), BST_CHECKED);
  EXPECT_EQ(CMultiItemEditUtils::GetCheckValue(false, same), BST_UNCHECKED);
  EXPECT_EQ(CMultiItemEditUtils::GetCheckValue(true, differ), BST_INDETERMINATE);

  // The check box: three-state while undecided, two-state after one click.
  CButton& box = dlg_.flagBox;
  ASSERT_TRUE(CMultiItemEditUtils::InitButton(box, differ));
  EXPECT_EQ(box.GetStyle() & BS_TYPEMASK, BS_AUTO3STATE);
  box.SetCheck(CMultiItemEditUtils::GetCheckValue(true, differ));
  box.Click();
  ASSERT_TRUE(CMultiItemEditUtils::UpdateButton(box));
  EXPECT_EQ(box.GetStyle() & BS_TYPEMASK, BS_AUTOCHECKBOX);
  EXPECT_EQ(box.GetCheck(), BST_UNCHECKED);
  for (int i = 0; i < 3; ++i) {
    box.Click();
    EXPECT_NE(box.GetCheck(), BST_INDETERMINATE);
  }
  ASSERT_TRUE(CMultiItemEditUtils::InitButton(box, same));
  EXPECT_EQ(box.GetStyle() & BS_TYPEMASK, BS_AUTOCHECKBOX);

  // The edit: empty on the button face, the window colour from the first
  // keystroke, and changed even when the text is deleted again.
  CEdit& name = dlg_.name;
  name.SetWindowText("first");
  dlg_.nameFlag = differ;
  ASSERT_TRUE(CMultiItemEditUtils::InitEdit(name, dlg_.nameFlag));
  EXPECT_EQ(name.GetWindowText(), "");
  dlg_.filled = true;
  CDC dc;
  ASSERT_TRUE(CMultiItemEditUtils::UpdateEdit(name, dlg_.nameFlag, &dc));
  EXPECT_EQ(dc.GetBkColor(), GetSysColor(COLOR_BTNFACE));
  Type(&name, "x");
  EXPECT_TRUE(dlg_.nameFlag.m_bChanged);
  EXPECT_EQ(dlg_.target, "x");
  ASSERT_TRUE(CMultiItemEditUtils::UpdateEdit(name, dlg_.nameFlag, &dc));
  EXPECT_EQ(dc.GetBkColor(), GetSysColor(COLOR_WINDOW));
  CWnd::AfxDispatchInput(&name, WM_KEYDOWN, VK_BACK, 1);
  CWnd::AfxDispatchInput(&name, WM_CHAR, '\b', 1);
  EXPECT_EQ(dlg_.target, "");
  EXPECT_TRUE(dlg_.nameFlag.m_bChanged);

  // A read-only edit keeps its colours.
  name.SetReadOnly(TRUE);
  dc.SetBkColor(RGB(1, 2, 3));
  CMultiEditFlag untouched;
  ASSERT_TRUE(CMultiItemEditUtils::UpdateEdit(name, untouched, &dc));
  EXPECT_EQ(dc.GetBkColor(), RGB(1, 2, 3));
  EXPECT_TRUE(boxes_.boxes.empty());

  // Controls without a window, or no device context.
  CButton loose;
  CEdit looseEdit;
  CString t;
  EXPECT_FALSE(CMultiItemEditUtils::InitButton(loose, same));
  EXPECT_FALSE(CMultiItemEditUtils::UpdateButton(loose));
  EXPECT_FALSE(CMultiItemEditUtils::InitEdit(looseEdit, same));
  EXPECT_FALSE(CMultiItemEditUtils::UpdateEdit(name, same, nullptr));
  EXPECT_FALSE(CMultiItemEditUtils::OnChangeEdit(&dlg_, looseEdit, dlg_.nameFlag, t, t));
  EXPECT_EQ(EditReports(boxes_), 5);
}

}  // namespace

namespace {

TEST(TaskSettingsSetTest, MergesSelectedTasksAndWritesBackOnlyTouchedFields) {
  CTaskSettingsObject a, b;
  a.m_strName = "Load orders";
  b.m_strName = "Load items";
  a.m_strAliasName = b.m_strAliasName = "load";
  a.m_strShortDescription = b.m_strShortDescription = "nightly";
  a.m_bEnableExpression = false;
  b.m_bEnableExpression = true;
  CTaskSettingsObjectSet set;
  ASSERT_TRUE(set.Set(a));
  ASSERT_TRUE(set.Add(b));
  EXPECT_FALSE(set.Flag(tsfName).m_bSame);
  EXPECT_EQ(set.m_strName, "");
  EXPECT_TRUE(set.Flag(tsfAliasName).m_bSame);
  EXPECT_EQ(set.m_strAliasName, "load");
  EXPECT_FALSE(set.Flag(tsfEnableExpression).m_bSame);
  EXPECT_TRUE(set.m_bEnableExpression);
  EXPECT_EQ(CMultiItemEditUtils::GetCheckValue(set.m_bEnableExpression, set.Flag(tsfEnableExpression)),
            BST_INDETERMINATE);
  // Untouched differing fields stay each task's own; a touched one is
  // written into both.
  set.m_strShortDescription = "weekly";
  set.Flag(tsfShortDescription).m_bChanged = true;
  for (CTaskSettingsObject* t : {&a, &b}) ASSERT_TRUE(set.SetTo(*t));
  EXPECT_EQ(a.m_strName, "Load orders");
  EXPECT_EQ(b.m_strName, "Load items");
  EXPECT_EQ(a.m_strShortDescription, "weekly");
  EXPECT_EQ(b.m_strShortDescription, "weekly");
  EXPECT_FALSE(a.m_bEnableExpression);
  EXPECT_TRUE(b.m_bEnableExpression);
  // A case difference is a difference.
  CTaskSettingsObject c = a;
  c.m_strAliasName = "LOAD";
  set.Set(a);
  set.Add(c);
  EXPECT_FALSE(set.Flag(tsfAliasName).m_bSame);
}

TEST(TaskSettingsSetTest, AliasesAreCheckedAgainstTheConditionWords) {
  struct Case {
    std::string alias;
    bool ok;
  } cases[] = {
      {"", true},   {std::string(64, 'a'), true}, {"orders", true}, {"load_1", true},
      {"or", false}, {"And", false}, {"OK", false}, {"failed", false}, {"Skipped", false}, {"PARTIAL", false},
      {std::string(65, 'a'), false}, {"1load", false},
  };
  for (const Case& c : cases) {
    CString message;
    EXPECT_EQ(CheckTaskAlias(c.alias.c_str(), &message), c.ok) << c.alias;
    if (!c.ok) {
      const std::string head = "The alias \"" + c.alias + "\" is invalid (";
      EXPECT_EQ(message.Left(static_cast<int>(head.size())).str(), head);
      EXPECT_EQ(message.Right(2).str(), ").");
    }
  }
}

}  // namespace

namespace {

// A settings object that counts the dialog's calls and answers as told.
class CountingSettings final : public CTaskSettings {
 public:
  CountingSettings() : CTaskSettings(nullptr) {}
  bool SaveAsDefault() override { return ++saved, answer; }
  bool RestoreDefault() override { return ++restored, answer; }
  bool ApplyChanges() override { return ++applied, answer; }
  bool RollBack() override { return ++rolledBack, answer; }
  int saved = 0, restored = 0, applied = 0, rolledBack = 0;
  bool answer = true;
};

class CountingEditor final : public CMainSetupItemDlgExA {
 public:
  bool DoesSupportMultiItemSetup() const override { return true; }
  std::vector<std::string> calls;
  bool controls = true, settings = true;

 protected:
  bool UpdateControls() override {
    calls.push_back("controls");
    return controls;
  }
  bool UpdateSettings() override {
    calls.push_back("settings");
    return settings;
  }
};

class NoFeedback final : public CMainSetupItemDlgA::CFeedbackA {
 public:
  bool ExpressionWizard(CString&) override { return false; }
  bool UpdateCommonSettings(const CTaskSettingsObjectSet*) override { return false; }
};

TEST(ItemEditorTest, DialogOperationsReachEveryItemAndTheEditor) {
  RecordingBoxes boxes;
  CountingSettings one, two;
  CTaskSettingsArray items;
  items.Add(&one);
  items.Add(&two);
  NoFeedback feedback;
  CountingEditor editor;
  ASSERT_TRUE(editor.SetParams(items, &feedback));
  items.RemoveAll();  // the editor keeps its own copy
  ASSERT_EQ(editor.GetTaskSettingsArr().GetSize(), 2);
  EXPECT_EQ(editor.GetFeedback(), &feedback);
  EXPECT_EQ(editor.calls, (std::vector<std::string>{"controls"}));

  // A refused reading applies nothing; otherwise every item, also after a
  // failing one.
  editor.calls.clear();
  editor.settings = false;
  EXPECT_FALSE(editor.ApplyChanges());
  EXPECT_EQ(one.applied + two.applied, 0);
  EXPECT_FALSE(editor.GetParams());
  editor.settings = true;
  one.answer = false;
  EXPECT_FALSE(editor.ApplyChanges());
  EXPECT_EQ(one.applied, 1);
  EXPECT_EQ(two.applied, 1);
  one.answer = true;
  EXPECT_TRUE(editor.SaveAsDefault());
  EXPECT_TRUE(editor.RestoreDefault());
  EXPECT_TRUE(editor.RollBack());
  EXPECT_EQ(one.saved + two.saved + one.restored + two.restored + one.rolledBack + two.rolledBack, 6);
  EXPECT_EQ(editor.calls, (std::vector<std::string>{"settings", "settings", "settings", "settings", "controls",
                                                    "controls"}));
  editor.controls = false;
  EXPECT_FALSE(editor.RollBack());
  EXPECT_EQ(two.rolledBack, 2);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_FALSE(editor.SetParams(items, nullptr));
  EXPECT_EQ(EditReports(boxes), 1);
}

}  // namespace
