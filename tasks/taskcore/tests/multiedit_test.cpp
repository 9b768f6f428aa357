// Editing fields of several items at once, the byte-string editor with its
// hexadecimal view, and the hexadecimal conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mfc/standard/tests/recording.h"
#include "tasks/taskcore/taskcore.h"

namespace {

// Counts the boxes whose whole text is "INTERNAL ERROR", the report the helpers raise for a wrong
// call. Boxes with other texts are not counted.
int EditReports(const RecordingBoxes& boxes) {
  int n = 0;
  for (const RecordedBox& b : boxes.boxes) n += b.text == "INTERNAL ERROR";
  return n;
}

// The length is passed explicitly so that zero bytes inside the data survive the conversion.
std::string Bytes(const CStrItem& s) {
  return std::string(reinterpret_cast<const char*>(s.GetData()), static_cast<size_t>(s.GetSize()));
}

TEST(HexConversionTest, DigitsAndBytes) {
  RecordingBoxes boxes;
  const BYTE three[] = {0x00, 0x1F, 0xAB};
  EXPECT_EQ(MemToHexStr(three, 3), "001FAB");
  EXPECT_EQ(MemToHexStr(three, 0), "");
  EXPECT_EQ(StrToHexStr("AB"), "4142");
  // Both letter cases are accepted, and a character that is no hexadecimal digit counts as 0
  // instead of raising an error.
  struct Digit {
    char c;
    int v;
  } digits[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'f', 15}, {'g', 0}, {' ', 0}};
  for (const Digit& d : digits) EXPECT_EQ(htoi(d.c), d.v) << d.c;

  BYTE out[2] = {0x55, 0x55};
  // An odd digit count is completed with a 0 on the right: "ABC" is read as AB C0 and gives two
  // bytes.
  EXPECT_EQ(HexStrToMem("ABC", out, 2), 2);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(out[1], 0xC0);
  BYTE small[2] = {0x55, 0x55};
  // The result is the size needed, not the size written, so a caller has to compare it with its
  // buffer length.
  EXPECT_EQ(HexStrToMem("ABC", small, 1), 2);  // too small: nothing written
  EXPECT_EQ(small[0], 0x55);
  // Z counts as 0, so the pair "Z1" becomes the byte 01.
  EXPECT_EQ(HexStrToMem("Z1", out, 2), 1);
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ(HexStrToStr("414243"), "ABC");
  // The single last digit 4 becomes 0x40, the character @.
  EXPECT_EQ(HexStrToStr("41424"), "AB@");
  EXPECT_TRUE(boxes.boxes.empty());
  // A null buffer is a wrong call: the result is -1 and a report is raised, unlike the buffer that
  // was merely too small.
  EXPECT_EQ(HexStrToMem("41", nullptr, 4), -1);
  EXPECT_EQ(EditReports(boxes), 1);
  // 32 pairs of HH with 31 separators between them make 64 + 31 = 95 characters.
  EXPECT_EQ(CHexEditTool::GetMask().GetLength(), 95);
  EXPECT_EQ(CHexEditTool::GetMask().Left(6), "HH_HH_");
}

// The ids tie together the template, the message map, the data exchange and the call to
// CHexEditTool::Init, so they have to agree in all of them.
constexpr UINT kEdit = 100, kHex = 101, kName = 102, kFlag = 103;

class EditorDlg : public CDialog {
 public:
  EditorDlg() {
    // The items and the template are static because m_tmpl keeps a pointer that Open uses after
    // the constructor has returned. The last 4 in the template matches the number of entries here.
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
    // The base class runs the data exchange, which binds name and flagBox to their windows; before
    // that they have no window.
    CDialog::OnInitDialog();
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override {
    // kEdit and kHex are not bound here because the tool takes them over in its Init.
    DDX_Control(dx, kName, name);
    DDX_Control(dx, kFlag, flagBox);
    DDX_Text(dx, kName, nameValue);
  }
  // Counts the notifications that the tool accepts as a change, so a test can compare the count
  // with the keys typed.
  void OnChangeEdit() { changes += tool.OnChangeEdit() ? 1 : 0; }
  void OnCheckHex() { tool.OnCheckHex(); }
  // Only once the editor is filled: its own writes are no user's.
  void OnChangeName() {
    // Marks nameFlag as changed and carries the new text into target, which the tests read in
    // place of a real settings field.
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
  // Sends WM_CHAR alone, with no key-down message, after setting the focus. A change therefore
  // reaches the dialog through the edit's own notification.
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
  // One accepted change for each of the two characters.
  EXPECT_EQ(dlg_.changes, 2);

  // The first text forces the hexadecimal view with a byte above the ASCII range, the second with
  // a line feed. The box is disabled as long as such a byte is present, since the text view could
  // not show it.
  for (const char* forcing : {"x\xE9", "a\nb"}) {
    ASSERT_TRUE(tool.SetData(CString(forcing)));
    EXPECT_TRUE(tool.IsHexEnabled()) << forcing;
    EXPECT_FALSE(HexBox().IsWindowEnabled());
    EXPECT_EQ(HexBox().GetWindowText(), "HEX");
    EXPECT_TRUE(tool.IsExistUnprintableSymbol());
    // The tool exchanges the edit window when the view changes, and the one in use must carry the
    // id kEdit. Pointers from an earlier GetEdit must not be reused after a switch.
    EXPECT_EQ(dlg_.GetDlgItem(kEdit), tool.GetEdit());
  }
  // The cast holds in the hexadecimal view only. The last text of the loop, "a\nb", gives the
  // digits 61 0A 62.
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
  // The bytes 40 and 42 are the characters @ and B.
  EXPECT_EQ(tool.GetEdit()->GetWindowText(), "@B");
  EXPECT_EQ(HexBox().GetWindowText(), "CHAR");
  HexBox().Click();
  EXPECT_TRUE(tool.IsHexEnabled());
  EXPECT_EQ(static_cast<CExMaskedEdit*>(tool.GetEdit())->GetInputData().Left(4), "4042");
  EXPECT_TRUE(tool.EditSetSel(0, -1));

  // Zero bytes read back as the byte 1 in text form.
  CStrItem zero;
  const BYTE z[] = {'a', 0, 'b'};
  // The length is given, so the zero in the middle is part of the data.
  zero.Set(z, 3);
  tool.SetData(zero);
  CString text;
  tool.GetData(text);
  // The zero byte is replaced rather than dropped, so the text keeps its three characters and does
  // not end after the first.
  EXPECT_EQ(text.GetLength(), 3);
  EXPECT_EQ(text.GetString()[1], '\x01');
  EXPECT_TRUE(boxes_.boxes.empty());
  CHexEditTool unbound;
  // A tool of its own is used, so the failed call does not disturb the one bound to the dialog.
  EXPECT_FALSE(unbound.Init(kEdit, kHex, nullptr));
  EXPECT_EQ(EditReports(boxes_), 1);
}

TEST_F(EditorTest, DifferingFieldsStayUndecidedUntilTouched) {
  // differ keeps its default state, which counts as values that are not the same.
  CMultiEditFlag same, differ;
  same.m_bSame = true;
  EXPECT_EQ(CMultiItemEditUtils::GetCheckValue(true, same), BST_CHECKED);
  EXPECT_EQ(CMultiItemEditUtils::GetCheckValue(false, same), BST_UNCHECKED);
  // The value passed in is ignored when the items differ.
  EXPECT_EQ(CMultiItemEditUtils::GetCheckValue(true, differ), BST_INDETERMINATE);

  // The check box: three-state while undecided, two-state after one click.
  CButton& box = dlg_.flagBox;
  ASSERT_TRUE(CMultiItemEditUtils::InitButton(box, differ));
  EXPECT_EQ(box.GetStyle() & BS_TYPEMASK, BS_AUTO3STATE);
  box.SetCheck(CMultiItemEditUtils::GetCheckValue(true, differ));
  // An automatic three-state button goes from undecided to unchecked, which is the state expected
  // after UpdateButton.
  box.Click();
  ASSERT_TRUE(CMultiItemEditUtils::UpdateButton(box));
  EXPECT_EQ(box.GetStyle() & BS_TYPEMASK, BS_AUTOCHECKBOX);
  EXPECT_EQ(box.GetCheck(), BST_UNCHECKED);
  // Three clicks are a full round of a three-state button, so a leftover undecided state would
  // show up here.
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
  // Set only after InitEdit has emptied the edit; otherwise that clearing would already mark the
  // field as changed.
  dlg_.filled = true;
  CDC dc;
  ASSERT_TRUE(CMultiItemEditUtils::UpdateEdit(name, dlg_.nameFlag, &dc));
  EXPECT_EQ(dc.GetBkColor(), GetSysColor(COLOR_BTNFACE));
  Type(&name, "x");
  EXPECT_TRUE(dlg_.nameFlag.m_bChanged);
  EXPECT_EQ(dlg_.target, "x");
  ASSERT_TRUE(CMultiItemEditUtils::UpdateEdit(name, dlg_.nameFlag, &dc));
  EXPECT_EQ(dc.GetBkColor(), GetSysColor(COLOR_WINDOW));
  // A backspace is sent as key-down and character, as a keyboard would deliver it.
  CWnd::AfxDispatchInput(&name, WM_KEYDOWN, VK_BACK, 1);
  CWnd::AfxDispatchInput(&name, WM_CHAR, '\b', 1);
  // An emptied field is a real new value: the flag stays set, so the empty text would be written
  // to the items.
  EXPECT_EQ(dlg_.target, "");
  EXPECT_TRUE(dlg_.nameFlag.m_bChanged);

  // A read-only edit keeps its colours.
  name.SetReadOnly(TRUE);
  // A colour neither branch would choose; finding it unchanged proves that UpdateEdit left the
  // device context alone.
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
  // Here the edit has a window and the missing device context alone makes the call fail.
  EXPECT_FALSE(CMultiItemEditUtils::UpdateEdit(name, same, nullptr));
  EXPECT_FALSE(CMultiItemEditUtils::OnChangeEdit(&dlg_, looseEdit, dlg_.nameFlag, t, t));
  // One report for each of the five refused calls above.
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
  // Set starts the merge with the first task and Add compares the next one with it, field by
  // field.
  ASSERT_TRUE(set.Set(a));
  ASSERT_TRUE(set.Add(b));
  EXPECT_FALSE(set.Flag(tsfName).m_bSame);
  // A differing text is merged to an empty one, so it has to be read together with its m_bSame
  // flag.
  EXPECT_EQ(set.m_strName, "");
  EXPECT_TRUE(set.Flag(tsfAliasName).m_bSame);
  EXPECT_EQ(set.m_strAliasName, "load");
  EXPECT_FALSE(set.Flag(tsfEnableExpression).m_bSame);
  // The merged value alone does not show that the tasks disagree; GetCheckValue needs the flag to
  // return the undecided state.
  EXPECT_TRUE(set.m_bEnableExpression);
  EXPECT_EQ(CMultiItemEditUtils::GetCheckValue(set.m_bEnableExpression, set.Flag(tsfEnableExpression)),
            BST_INDETERMINATE);
  // Untouched differing fields stay each task's own; a touched one is
  // written into both.
  set.m_strShortDescription = "weekly";
  set.Flag(tsfShortDescription).m_bChanged = true;
  // SetTo copies the flagged field alone. Without that, the empty merged name would overwrite both
  // names.
  for (CTaskSettingsObject* t : {&a, &b}) ASSERT_TRUE(set.SetTo(*t));
  EXPECT_EQ(a.m_strName, "Load orders");
  EXPECT_EQ(b.m_strName, "Load items");
  EXPECT_EQ(a.m_strShortDescription, "weekly");
  EXPECT_EQ(b.m_strShortDescription, "weekly");
  // The merged value is true, yet a keeps false because the field was never flagged.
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
  // The cases cover the limits: an empty alias and one of 64 characters pass, 65 characters or a
  // leading digit fail, and condition words fail in any letter case.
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
      // The beginning and the closing characters are compared; the reason in the parentheses is
      // left open.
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
  // There is no task behind these settings, so the operations that would need one are overridden
  // below.
  CountingSettings() : CTaskSettings(nullptr) {}
  // The comma operator raises the counter first and then returns answer, so a call told to fail is
  // counted too.
  bool SaveAsDefault() override { return ++saved, answer; }
  bool RestoreDefault() override { return ++restored, answer; }
  bool ApplyChanges() override { return ++applied, answer; }
  bool RollBack() override { return ++rolledBack, answer; }
  int saved = 0, restored = 0, applied = 0, rolledBack = 0;
  bool answer = true;
};

// Records the order in which the base class fills the controls and reads them back; the two flags
// let a test make either step fail.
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

// SetParams refuses a null feedback, so this supplies a valid one that declines every request.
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
  // SetParams fills the controls exactly once and reads nothing back.
  EXPECT_EQ(editor.calls, (std::vector<std::string>{"controls"}));

  // A refused reading applies nothing; otherwise every item, also after a
  // failing one.
  editor.calls.clear();
  editor.settings = false;
  // The controls are read before any item is applied, so a refusal here leaves both counters at 0.
  EXPECT_FALSE(editor.ApplyChanges());
  EXPECT_EQ(one.applied + two.applied, 0);
  EXPECT_FALSE(editor.GetParams());
  editor.settings = true;
  one.answer = false;
  // The first item fails and the result is false, but the second is still applied: the loop must
  // not stop early.
  EXPECT_FALSE(editor.ApplyChanges());
  EXPECT_EQ(one.applied, 1);
  EXPECT_EQ(two.applied, 1);
  one.answer = true;
  EXPECT_TRUE(editor.SaveAsDefault());
  EXPECT_TRUE(editor.RestoreDefault());
  EXPECT_TRUE(editor.RollBack());
  // Two items times three operations.
  EXPECT_EQ(one.saved + two.saved + one.restored + two.restored + one.rolledBack + two.rolledBack, 6);
  // The four readings are the refused apply, the refused GetParams, the second apply and
  // SaveAsDefault. RestoreDefault and RollBack change the items, so they refill the controls
  // instead.
  EXPECT_EQ(editor.calls, (std::vector<std::string>{"settings", "settings", "settings", "settings", "controls",
                                                    "controls"}));
  editor.controls = false;
  // The items are rolled back before the controls are filled, so a failing refill gives false
  // although both items were reached.
  EXPECT_FALSE(editor.RollBack());
  EXPECT_EQ(two.rolledBack, 2);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_FALSE(editor.SetParams(items, nullptr));
  EXPECT_EQ(EditReports(boxes), 1);
}

}  // namespace

namespace {

// A second page gives the tests a tab other than General to switch to; its name is also the text
// remembered as the last page.
class ExtraPage final : public CPropertyPageDlg {
 public:
  ExtraPage() : CPropertyPageDlg(27135, nullptr) {}
  CString GetName() const override { return "Extra"; }
};

class TestEditor final : public CBasicPropertyDlg {
 public:
  bool DoesSupportMultiItemSetup() const override { return true; }
  // All four low bits are set by default. Clearing the lowest one, as in 14, makes the name edit
  // read-only.
  UINT flags = 15;

 protected:
  bool CreateAllPages() override {
    // The base class has to run first because it creates the General page used on the next line.
    if (!CBasicPropertyDlg::CreateAllPages()) return false;
    GetGeneralPage()->SetEnableFlags(flags);
    auto* extra = afx_new<ExtraPage>();
    if (!extra->Create(27135, this)) return false;
    // General has index 0, so the added page must get index 1.
    return AddPage(extra) == 1;
  }
};

class RecordingFeedback final : public CMainSetupItemDlgA::CFeedbackA {
 public:
  bool ExpressionWizard(CString& e) override {
    e = "a == OK";
    return true;
  }
  bool UpdateCommonSettings(const CTaskSettingsObjectSet* set) override {
    // Keeps the merged name of every update, so a test can look at the last one.
    names.push_back(set->m_strName.str());
    return true;
  }
  std::vector<std::string> names;
};

class PropertyDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    // The host is created without WS_VISIBLE, so pages inside it have to be checked by their style
    // bit instead of by actual visibility.
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 600, 500), nullptr, 0));
    // The names and the expression flags differ while the aliases agree, which gives undecided and
    // common fields side by side.
    one_.GetData().m_strName = "Load orders";
    two_.GetData().m_strName = "Load items";
    one_.GetData().m_strAliasName = two_.GetData().m_strAliasName = "load";
    two_.GetData().m_bEnableExpression = true;
    items_.Add(&one_);
    items_.Add(&two_);
  }
  void TearDown() override { host_.DestroyWindow(); }
  void Open(TestEditor& dlg) {
    // The windows must exist before SetParams, which fills their controls from the items.
    ASSERT_TRUE(dlg.Create(&host_));
    ASSERT_TRUE(dlg.SetParams(items_, &feedback_));
  }
  void Type(CWnd& w, const char* text) {
    w.SetFocus();
    for (const char* p = text; *p != 0; ++p) CWnd::AfxDispatchInput(&w, WM_CHAR, static_cast<WPARAM>(*p), 1);
  }
  // Sends the colour message directly and returns the background the page chose. The preset colour
  // RGB(1, 2, 3) comes back when the page sets none. WPARAM carries a pointer to the CDC here.
  COLORREF Background(CPropertyCommonTaskPageDlg& page, CEdit& edit) {
    CDC dc;
    dc.SetBkColor(RGB(1, 2, 3));
    page.SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(edit.GetSafeHwnd()));
    return dc.GetBkColor();
  }
  RecordingBoxes boxes_;
  CWnd host_;
  CTaskSettings one_{nullptr}, two_{nullptr};
  CTaskSettingsArray items_;
  RecordingFeedback feedback_;
};

TEST_F(PropertyDlgTest, DifferingFieldsAreUndecidedAndOnlyTouchedOnesApply) {
  TestEditor dlg;
  Open(dlg);
  ASSERT_EQ(dlg.GetTabCtrl().GetItemCount(), 2);
  EXPECT_EQ(dlg.GetTabCtrl().GetItemText(0), "General");
  CPropertyCommonTaskPageDlg& page = *dlg.GetGeneralPage();
  EXPECT_EQ(page.GetNameEdit().GetWindowText(), "");
  EXPECT_EQ(page.GetAliasEdit().GetWindowText(), "load");
  EXPECT_EQ(Background(page, page.GetNameEdit()), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(Background(page, page.GetAliasEdit()), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(page.GetExpressionCheck().GetCheck(), BST_INDETERMINATE);
  EXPECT_EQ(page.GetExpressionCheck().GetStyle() & BS_TYPEMASK, BS_AUTO3STATE);

  // The description and the expression box are touched; the names not.
  Type(page.GetDescriptionEdit(), "nightly");
  page.GetExpressionCheck().Click();
  EXPECT_EQ(page.GetExpressionCheck().GetStyle() & BS_TYPEMASK, BS_AUTOCHECKBOX);
  // Writes the touched fields into the working copies without applying them, so the names that
  // were shown as empty must survive.
  ASSERT_TRUE(dlg.GetParams());  // into the items' working copies
  EXPECT_EQ(one_.GetData().m_strName, "Load orders");
  EXPECT_EQ(two_.GetData().m_strName, "Load items");
  EXPECT_EQ(one_.GetData().m_strShortDescription, "nightly");
  EXPECT_EQ(two_.GetData().m_strShortDescription, "nightly");
  // The expected value is taken from the box itself, so the check is that both items follow it,
  // whichever state the click produced.
  const bool enabled = page.GetExpressionCheck().GetCheck() == BST_CHECKED;
  EXPECT_EQ(one_.GetData().m_bEnableExpression, enabled);
  EXPECT_EQ(two_.GetData().m_bEnableExpression, enabled);

  // Typing an expression checks the box, deleting it clears the box.
  Type(page.GetExpressionEdit(), "x");
  EXPECT_EQ(page.GetExpressionCheck().GetCheck(), BST_CHECKED);
  CWnd::AfxDispatchInput(&page.GetExpressionEdit(), WM_CHAR, '\b', 1);
  EXPECT_EQ(page.GetExpressionCheck().GetCheck(), BST_UNCHECKED);
  // A name typed reaches the tree through the feedback.
  Type(page.GetNameEdit(), "N");
  // Each keystroke may add an entry, so the last one is compared.
  EXPECT_EQ(feedback_.names.back(), "N");
  EXPECT_TRUE(boxes_.boxes.empty());
  dlg.DestroyWindow();
}

TEST_F(PropertyDlgTest, AnInvalidAliasSelectsTheGeneralTabAndAppliesNothing) {
  TestEditor dlg;
  Open(dlg);
  // Starts on the other tab, so that ending on tab 0 shows that the failed check switched there.
  ASSERT_TRUE(dlg.SetCurrentTab(1));
  CPropertyCommonTaskPageDlg& page = *dlg.GetGeneralPage();
  // Everything is selected first, so the typed "Or" replaces "load" instead of being added to it.
  page.GetAliasEdit().SetSel(0, -1);
  Type(page.GetAliasEdit(), "Or");
  Type(page.GetDescriptionEdit(), "d");
  EXPECT_FALSE(dlg.GetParams());
  EXPECT_FALSE(dlg.ApplyChanges());
  // GetParams and ApplyChanges each check the alias and raise one box.
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[0].text.substr(0, 26), "The alias \"Or\" is invalid ");
  EXPECT_EQ(dlg.GetCurrentTab(), 0);
  EXPECT_EQ(CWnd::GetFocus(), &page.GetAliasEdit());
  // The description was valid, but the alias is checked before anything is written, so neither
  // field reaches the items.
  EXPECT_EQ(one_.GetData().m_strShortDescription, "");
  EXPECT_EQ(one_.GetData().m_strAliasName, "load");
  dlg.DestroyWindow();
}

TEST_F(PropertyDlgTest, EnableFlagsAndTheLastTabShown) {
  {
    TestEditor dlg;
    dlg.flags = 14;
    Open(dlg);
    CPropertyCommonTaskPageDlg& page = *dlg.GetGeneralPage();
    EXPECT_NE(page.GetNameEdit().GetStyle() & ES_READONLY, 0u);
    EXPECT_NE(page.GetNameEdit().GetExStyle() & WS_EX_STATICEDGE, 0u);
    // The names differ, yet a read-only edit keeps the preset colour.
    EXPECT_EQ(Background(page, page.GetNameEdit()), RGB(1, 2, 3));  // no multi-value colour
    EXPECT_EQ(page.GetAliasEdit().GetStyle() & ES_READONLY, 0u);
    // The tab chosen by the user is remembered by its text.
    CRect extra;
    ASSERT_TRUE(dlg.GetTabCtrl().GetItemRect(1, &extra));
    // The click lands two pixels inside the tab's corner, taking the same path as a user's click.
    dlg.GetTabCtrl().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(extra.left + 2, extra.top + 2));
    EXPECT_EQ(dlg.GetCurrentTab(), 1);
    EXPECT_EQ(dlg.GetCurrentPage()->GetName(), "Extra");
    // Shown within the (hidden) editor; the General page hidden.
    EXPECT_NE(dlg.GetCurrentPage()->GetStyle() & WS_VISIBLE, 0u);
    EXPECT_EQ(page.GetStyle() & WS_VISIBLE, 0u);
    dlg.DestroyWindow();
  }
  // The name is static, so it outlasts the destroyed editor and makes the next one open on the
  // same tab.
  EXPECT_EQ(CBasicPropertyDlg::m_strLastPageName, "Extra");
  TestEditor again;
  Open(again);
  EXPECT_EQ(again.GetCurrentTab(), 1);
  again.DestroyWindow();
  // Both statics are put back, since later tests in the same process would otherwise open on
  // another tab.
  CBasicPropertyDlg::m_strLastPageName = "";
  CBasicPropertyDlg::m_nLastPage = 0;
  // No box is expected; one that did appear fails the test with its own text.
  for (const RecordedBox& b : boxes_.boxes) ADD_FAILURE() << b.text;
}

}  // namespace
