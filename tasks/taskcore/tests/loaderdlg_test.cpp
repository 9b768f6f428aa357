// The loader settings editor driven headless as a plug-in's derived
// editor: its tabs, the undecided fields of several tasks, the fields
// written back, validation with the failing page shown, and the preview.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mfc/standard/tests/recording.h"
#include "tasks/taskcore/taskcore.h"

namespace {

// A loading task's settings as a plug-in keeps them.
class LoaderTaskSettings final : public CTaskSettings, public CCORVLOADSettingsDlgItem {
 public:
  // There is no task behind these settings; the tests work on the public record directly.
  LoaderTaskSettings() : CTaskSettings(nullptr) {}
  CCORVLOADSettings* GetSettings() override { return &record; }
  bool IsDestTableExist() override { return tableExists; }
  CCORVLOADSettings record;
  bool tableExists = true;
};

class LoaderEditor final : public CCORVLOADSettingsDlg {
 public:
  // Settings of another kind give null here, as the cast fails.
  CCORVLOADSettingsDlgItem* GetSettingsDlgItem(CTaskSettingsI* item) override {
    return dynamic_cast<LoaderTaskSettings*>(item);
  }
  bool IsReducedSetup() override { return reduced; }
  bool IsParallelLoaderLocked() override { return locked; }
  using CCORVLOADSettingsDlg::GetTabCtrl;
  // The overrides return these as they stand, so a test sets them before it opens the editor.
  bool reduced = false, locked = false;
};

class LoaderNoFeedback final : public CMainSetupItemDlgA::CFeedbackA {
 public:
  bool ExpressionWizard(CString&) override { return false; }
  bool UpdateCommonSettings(const CTaskSettingsObjectSet*) override { return true; }
};

// Shown within its (hidden) host.
bool Shown(CWnd& w) { return (w.GetStyle() & WS_VISIBLE) != 0; }

// Builds the expected command line with the same options class the loader's settings go through,
// but with placeholders for files and login. It works on a copy, since the timing switch is forced
// on and the caller's record must not change.
CString PreviewOf(const CCORVLOADSettings& record) {
  CCORVLOADSettings shown = record;
  shown.m_bTimingFile = true;  // the output page always asks for timing
  CFileManager files;
  files.m_strLogFileName = "<LOG_FILE>";
  files.m_strTimingFileName = "<TIMING_FILE>";
  files.m_arrBadFileNames.Add("<REJECT_FILE>");
  CDBConnectInfo login;
  login.m_strConnection = "<SERVER_NAME>";
  login.m_strDatabase = "<DB_NAME>";
  login.m_strUser = "<USER_NAME>";
  login.m_strPassword = "<PASSWORD>";
  CCORVLOADOptions options;
  options.Init(&shown, &files, &login);
  return options.GetStringOfCORVLOADOptions();
}

class LoaderDlgTest : public ::testing::Test {
 protected:
  // Prepares two tasks that differ in their thread count, 4 against 6, and agree otherwise.
  // Selecting both thus leaves that one field undecided, and a test adds further differences as it
  // needs them.
  void SetUp() override {
    AfxWinInit();
    // The last page is held in static members that all editors share. Clearing them here and in
    // TearDown keeps one test from opening on another's tab.
    CBasicPropertyDlg::m_strLastPageName = "";
    CBasicPropertyDlg::m_nLastPage = 0;
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 640, 600), nullptr, 0));
    one_.record.m_bParallelLoader = two_.record.m_bParallelLoader = true;
    one_.record.m_nThreadCount = 4;
    two_.record.m_nThreadCount = 6;
    one_.record.m_strAddOptions = two_.record.m_strAddOptions = "-x 1";
  }
  void TearDown() override {
    // The editor is a child of the host, so it goes first.
    editor_.DestroyWindow();
    host_.DestroyWindow();
    CBasicPropertyDlg::m_strLastPageName = "";
    CBasicPropertyDlg::m_nLastPage = 0;
  }
  // The window is created and sized before the tasks are given to it, since SetParams fills
  // controls that must exist.
  void Open(std::vector<LoaderTaskSettings*> tasks) {
    ASSERT_TRUE(editor_.Create(&host_));
    editor_.MoveWindow(CRect(0, 0, 600, 560));
    Select(tasks);
  }
  // Can be called again on an open editor to change the selected tasks or to load records a test
  // has altered.
  void Select(std::vector<LoaderTaskSettings*> tasks) {
    CTaskSettingsArray items;
    for (LoaderTaskSettings* t : tasks) items.Add(t);
    ASSERT_TRUE(editor_.SetParams(items, &feedback_));
  }
  // Types as a user would: focus, then one character message after another. In an edit the whole
  // text is selected first, so the new text replaces the old one. The pump at the end delivers
  // what the typing has queued.
  static void Type(CWnd& w, const char* text) {
    w.SetFocus();
    if (auto* edit = dynamic_cast<CEdit*>(&w)) edit->SetSel(0, -1);
    for (const char* p = text; *p != 0; ++p) CWnd::AfxDispatchInput(&w, WM_CHAR, static_cast<WPARAM>(*p), 1);
    AfxPumpMessages();
  }
  static void Click(CButton& b) {
    b.Click();
    AfxPumpMessages();
  }
  // Asks the page for the edit's colours as Windows does before painting. The device context
  // starts with an unlikely colour, so getting RGB(1, 2, 3) back means that the page set none.
  static COLORREF Background(CWnd& page, CWnd& edit) {
    CDC dc;
    dc.SetBkColor(RGB(1, 2, 3));
    page.SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(edit.GetSafeHwnd()));
    return dc.GetBkColor();
  }
  CString Preview() {
    // Updates that are still queued have to run before the text is read.
    AfxPumpMessages();
    return editor_.GetCommandLineEdit().GetWindowText();
  }
  // GetWindowRect gives screen coordinates; they are turned into the parent's client coordinates
  // so that siblings can be compared.
  static CRect RectIn(CWnd& parent, CWnd& w) {
    CRect r;
    w.GetWindowRect(&r);
    parent.ScreenToClient(&r);
    return r;
  }
  // Counts the internal errors alone. Messages meant for the user, such as a number out of range,
  // are checked by the tests themselves.
  int Reports() const {
    int n = 0;
    for (const RecordedBox& b : boxes_.boxes) n += b.text == "INTERNAL ERROR";
    return n;
  }
  RecordingBoxes boxes_;
  CWnd host_;
  LoaderTaskSettings one_, two_;
  LoaderNoFeedback feedback_;
  LoaderEditor editor_;
};

TEST_F(LoaderDlgTest, OneTaskShowsItsRecordOnTheGeneralAndFourLoaderTabs) {
  one_.record.m_bInputBuffer = true;
  one_.record.m_nInputBufferSize = 2048;
  one_.record.m_nCaseConvert = 1;
  one_.record.m_bNullString = true;
  one_.record.m_NullValue.Set(CString("NULL"));
  one_.record.m_bWarnings = false;
  Open({&one_});
  CTabCtrl& tabs = editor_.GetTabCtrl();
  ASSERT_EQ(tabs.GetItemCount(), 5);
  const char* names[] = {"General", "corvload", "Convert Case", "Output", "Add options"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tabs.GetItemText(i), names[i]);
  // One of the five tabs, the general one, comes from the base; the other four belong to the
  // loader.
  EXPECT_EQ(editor_.GetFrameworkPageCount(), 1);

  CCORVLOADSetupCORVLOADPageDlg& load = *editor_.GetCORVLOADPage();
  EXPECT_EQ(load.GetExclusiveCheck().GetCheck(), BST_CHECKED);
  EXPECT_EQ(load.GetWarningsCheck().GetCheck(), BST_UNCHECKED);
  EXPECT_EQ(load.GetParallelCheck().GetCheck(), BST_CHECKED);
  EXPECT_EQ(load.GetThreadsEdit().GetWindowText(), "4");
  EXPECT_EQ(load.GetBufferEdit().GetWindowText(), "2048");
  // The box for the rows is not checked, so its number is shown but can be neither edited nor
  // focused.
  EXPECT_EQ(load.GetRowsEdit().GetWindowText(), "1");
  EXPECT_EQ(load.GetRowsEdit().GetStyle() & ES_READONLY, static_cast<DWORD>(ES_READONLY));
  EXPECT_FALSE(load.GetRowsEdit().IsWindowEnabled());
  EXPECT_EQ(load.GetExclusiveCheck().GetStyle() & BS_TYPEMASK, BS_AUTOCHECKBOX);
  CCORVLOADSetupConvertDataPageDlg& convert = *editor_.GetConvertPage();
  // A case mode of 1 shows as two controls: the box is checked and the radio button for lower case
  // is chosen. The unprintable mode is still 0, so its box is clear and its radio buttons are
  // disabled.
  EXPECT_EQ(convert.GetConvertCheck().GetCheck(), BST_CHECKED);
  EXPECT_EQ(convert.GetLowerRadio().GetCheck(), BST_CHECKED);
  EXPECT_EQ(convert.GetUnprintableCheck().GetCheck(), BST_UNCHECKED);
  EXPECT_FALSE(convert.GetRejectRadio().IsWindowEnabled());
  EXPECT_EQ(convert.GetHexTool().GetEdit()->GetWindowText(), "NULL");
  EXPECT_EQ(editor_.GetAddOptionsPage()->GetAppendRadio().GetCheck(), BST_CHECKED);
  EXPECT_EQ(editor_.GetCustomCommandEdit().GetWindowText(), "-x 1");
  // The "Logs" group is there but not shown.
  EXPECT_FALSE(Shown(editor_.GetResultPage()->GetBadLogCheck()));

  const CString preview = Preview();
  // The whole line is compared with one built separately; the three searches after it show that
  // buffer size, login placeholders and timing file really occur in it.
  EXPECT_EQ(preview, PreviewOf(one_.record));
  EXPECT_NE(preview.Find("-f 2048"), -1) << preview.str();
  EXPECT_NE(preview.Find("<USER_NAME>/<PASSWORD>"), -1);
  EXPECT_NE(preview.Find("-t \"<TIMING_FILE>\""), -1);

  // The custom command and the command line show only with a loader page,
  // below the tab control, the command line ending at the bottom.
  EXPECT_FALSE(Shown(editor_.GetCommandLineEdit()));
  ASSERT_TRUE(editor_.SetCurrentTab(1));
  EXPECT_TRUE(Shown(editor_.GetCommandLineEdit()));
  EXPECT_TRUE(Shown(editor_.GetCustomCommandEdit()));
  CRect client;
  editor_.GetClientRect(&client);
  const CRect line = RectIn(editor_, editor_.GetCommandLineEdit());
  const CRect custom = RectIn(editor_, editor_.GetCustomCommandEdit());
  const CRect tab = RectIn(editor_, tabs);
  // The command line fills the full width at the bottom, and the custom command lies above it. The
  // tab control gives up the height they need, ending 2 units above the label.
  EXPECT_EQ(line.bottom, client.bottom);
  EXPECT_EQ(line.Width(), client.Width());
  EXPECT_EQ(custom.Width(), client.Width());
  EXPECT_LT(tab.bottom, custom.top);
  ASSERT_NE(editor_.GetDlgItem(27219), nullptr);
  const CRect label = RectIn(editor_, *editor_.GetDlgItem(27219));
  EXPECT_EQ(tab.bottom, label.top - 2);
  EXPECT_EQ(label.left, client.left);
  CRect page = RectIn(editor_, load);
  // The page lies inside the tab control with one unit left free at the edges.
  EXPECT_EQ(page.left, tab.left + 1);
  EXPECT_EQ(page.bottom, tab.bottom - 1);
  ASSERT_TRUE(editor_.SetCurrentTab(0));
  EXPECT_FALSE(Shown(editor_.GetCustomCommandEdit()));
  // With the general tab the two fields are hidden and the tab control takes the height back.
  EXPECT_EQ(RectIn(editor_, tabs).bottom, client.bottom);
  EXPECT_EQ(Reports(), 0);
}

TEST_F(LoaderDlgTest, DifferingThreadCountsStayUndecidedUntilANumberIsTyped) {
  one_.record.m_bInputBuffer = two_.record.m_bInputBuffer = true;
  Open({&one_, &two_});
  CCORVLOADSetupCORVLOADPageDlg& load = *editor_.GetCORVLOADPage();
  // The counts 4 and 6 differ, so the field shows 0 on a grey background. The buffer size is the
  // same in both tasks and keeps the normal window colour.
  EXPECT_EQ(load.GetThreadsEdit().GetWindowText(), "0");
  EXPECT_EQ(Background(load, load.GetThreadsEdit()), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(Background(load, load.GetBufferEdit()), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(load.GetParallelCheck().GetCheck(), BST_CHECKED);
  // Both tasks have parallel loading on, so the box needs no third state.
  EXPECT_EQ(load.GetParallelCheck().GetStyle() & BS_TYPEMASK, BS_AUTOCHECKBOX);
  // While a field is undecided there is no single command line for all tasks, and message 99 takes
  // its place.
  EXPECT_EQ(Preview(), GetTaskcoreMsg(99));
  Type(load.GetThreadsEdit(), "8");
  EXPECT_EQ(Background(load, load.GetThreadsEdit()), GetSysColor(COLOR_WINDOW));
  // With the count typed, the two tasks agree in all that the line shows, so the first record with
  // 8 threads stands for both.
  CCORVLOADSettings expected = one_.record;
  expected.m_nThreadCount = 8;
  EXPECT_EQ(Preview(), PreviewOf(expected));
  // Text the loader cannot read is no command line.
  Type(load.GetThreadsEdit(), "\b");
  // Type selects the text first, so the backspace empties the field. An empty number gives message
  // 98, not the 99 of an undecided field.
  EXPECT_EQ(Preview(), GetTaskcoreMsg(98));
  EXPECT_EQ(Reports(), 0);
}

TEST_F(LoaderDlgTest, OnlyTheTouchedFieldsAreWrittenBack) {
  one_.record.m_bExclusive = false;  // an undecided box too
  // Copies from before the editor opens, to show later which fields have changed.
  const CCORVLOADSettings a = one_.record, b = two_.record;
  Open({&one_, &two_});
  // Nothing touched: no loader field changes.
  ASSERT_TRUE(editor_.GetParams());
  EXPECT_TRUE(one_.record == a);
  EXPECT_TRUE(two_.record == b);

  CCORVLOADSetupCORVLOADPageDlg& load = *editor_.GetCORVLOADPage();
  CButton& exclusive = load.GetExclusiveCheck();
  // One record has the switch off and the other on, which the box shows as its third state.
  EXPECT_EQ(exclusive.GetCheck(), BST_INDETERMINATE);
  EXPECT_EQ(exclusive.GetStyle() & BS_TYPEMASK, BS_AUTO3STATE);
  CCORVLOADSetupConvertDataPageDlg& convert = *editor_.GetConvertPage();
  // Checking the box and choosing a radio button decide the case mode for both tasks. The
  // undecided switch and thread counts stay as they were in each record.
  Click(convert.GetConvertCheck());
  Click(convert.GetLowerRadio());
  ASSERT_TRUE(editor_.GetParams());
  for (LoaderTaskSettings* t : {&one_, &two_}) EXPECT_EQ(t->record.m_nCaseConvert, 1);
  CCORVLOADSettings a1 = a, b1 = b;
  a1.m_nCaseConvert = b1.m_nCaseConvert = 1;
  EXPECT_TRUE(one_.record == a1);
  EXPECT_TRUE(two_.record == b1);

  // One click makes the undecided box two-state and decides it.
  Click(exclusive);
  EXPECT_EQ(exclusive.GetStyle() & BS_TYPEMASK, BS_AUTOCHECKBOX);
  // Which way the click decides is left open; the records just have to match the box.
  EXPECT_NE(exclusive.GetCheck(), BST_INDETERMINATE);
  ASSERT_TRUE(editor_.GetParams());
  EXPECT_EQ(one_.record.m_bExclusive, exclusive.GetCheck() == BST_CHECKED);
  EXPECT_EQ(two_.record.m_bExclusive, one_.record.m_bExclusive);
  // Still 4 and 6: deciding one field does not settle the others.
  EXPECT_EQ(one_.record.m_nThreadCount, 4);
  EXPECT_EQ(two_.record.m_nThreadCount, 6);
  EXPECT_EQ(Reports(), 0);
}

TEST_F(LoaderDlgTest, AnUndecidedCustomCommandShowsTheDefaultUntilTyped) {
  static const char kDefault[] = "-q";
  one_.record.AddOptions_SetDefaultValue(kDefault);
  two_.record.AddOptions_SetDefaultValue(kDefault);
  two_.record.m_strAddOptions = "-y";
  // Made equal to the first task, so the custom command is the single difference and the cause of
  // what follows.
  two_.record.m_nThreadCount = 4;
  Open({&one_, &two_});
  CEdit& custom = editor_.GetCustomCommandEdit();
  // Neither task's own text is shown while they differ, but the default, on a grey background.
  EXPECT_EQ(custom.GetWindowText(), "-q");
  EXPECT_EQ(Background(editor_, custom), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(Background(editor_, editor_.GetCommandLineEdit()), RGB(1, 2, 3));  // read-only keeps its colours
  EXPECT_EQ(Preview(), GetTaskcoreMsg(99));
  Type(custom, "-z 2");
  EXPECT_EQ(Background(editor_, custom), GetSysColor(COLOR_WINDOW));
  CCORVLOADSettings expected = one_.record;
  expected.m_strAddOptions = "-z 2";
  EXPECT_EQ(Preview(), PreviewOf(expected));
  ASSERT_TRUE(editor_.GetParams());
  EXPECT_EQ(two_.record.m_strAddOptions, "-z 2");
  EXPECT_EQ(Reports(), 0);
}

TEST_F(LoaderDlgTest, NumbersOutOfRangeFailOnTheirPageAndWriteNothing) {
  Open({&one_});
  const CCORVLOADSettings before = one_.record;
  // Starts on the output page, so that the jump to tab 1 after the failure can be seen.
  ASSERT_TRUE(editor_.SetCurrentTab(3));
  CCORVLOADSetupCORVLOADPageDlg& load = *editor_.GetCORVLOADPage();
  Click(load.GetBufferCheck());
  // One below the lowest buffer size of 64.
  Type(load.GetBufferEdit(), "63");
  // A valid change on another page. It must not be written either while the buffer size is wrong:
  // GetParams writes to the record when all pages pass.
  Click(editor_.GetConvertPage()->GetStripCheck());
  EXPECT_FALSE(editor_.GetParams());
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "Enter an integer between 64 and 10000000.");
  EXPECT_EQ(editor_.GetCurrentTab(), 1);
  // The user is led to the field at fault, on a page that has just been brought to the front.
  EXPECT_EQ(CWnd::GetFocus(), &load.GetBufferEdit());
  EXPECT_TRUE(one_.record == before);
  // A cleared box: its number is not checked.
  Click(load.GetBufferCheck());
  ASSERT_TRUE(editor_.GetParams());
  EXPECT_TRUE(one_.record.m_bStripLeadingSpaces);
  EXPECT_FALSE(one_.record.m_bInputBuffer);
  // The number is stored although its box is clear, just without the range check.
  EXPECT_EQ(one_.record.m_nInputBufferSize, 63);

  // The limits are tried from both sides: rows and skip start at 1, rows end at 1000000000,
  // threads run from 0 to 1024, and the buffer ends at 10000000.
  struct Case {
    CButton& box;
    CEdit& edit;
    const char* value;
    bool ok;
  } cases[] = {
      {load.GetRowsCheck(), load.GetRowsEdit(), "0", false},
      {load.GetRowsCheck(), load.GetRowsEdit(), "1", true},
      {load.GetRowsCheck(), load.GetRowsEdit(), "1000000000", true},
      {load.GetRowsCheck(), load.GetRowsEdit(), "1000000001", false},
      {load.GetSkipCheck(), load.GetSkipEdit(), "0", false},
      {load.GetSkipCheck(), load.GetSkipEdit(), "1000000000", true},
      {load.GetParallelCheck(), load.GetThreadsEdit(), "0", true},
      {load.GetParallelCheck(), load.GetThreadsEdit(), "1024", true},
      {load.GetParallelCheck(), load.GetThreadsEdit(), "1025", false},
      {load.GetBufferCheck(), load.GetBufferEdit(), "10000000", true},
      {load.GetBufferCheck(), load.GetBufferEdit(), "10000001", false},
  };
  for (Case& c : cases) {
    // A click toggles, so a box that is already checked is left alone; an unchecked one would skip
    // the range check.
    if (c.box.GetCheck() != BST_CHECKED) Click(c.box);
    Type(c.edit, c.value);
    // Emptied before the call so that the count of boxes belongs to this case.
    boxes_.boxes.clear();
    EXPECT_EQ(editor_.GetParams(), c.ok) << c.value;
    EXPECT_EQ(boxes_.boxes.size(), c.ok ? 0u : 1u) << c.value;
    // Puts a valid number back. Otherwise the value of this case would make the next one fail: 100
    // lies within the limits of rows, skip and buffer, and the thread field gets 2.
    Type(c.edit, c.box.GetDlgCtrlID() == load.GetParallelCheck().GetDlgCtrlID() ? "2" : "100");
  }
}

TEST_F(LoaderDlgTest, TheNullStringIsCheckedAndShownInHexWhenUnprintable) {
  one_.record.m_bNullString = true;
  // A double quote inside the null string is what gets refused.
  one_.record.m_NullValue.Set(CString("a\"b"));
  Open({&one_});
  const CCORVLOADSettings before = one_.record;
  EXPECT_FALSE(editor_.GetParams());
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, CCORVLOADSetupConvertDataPageDlg::kNullStringMessage);
  EXPECT_EQ(boxes_.boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  CCORVLOADSetupConvertDataPageDlg& convert = *editor_.GetConvertPage();
  EXPECT_EQ(editor_.GetCurrentTab(), convert.GetPageIndex());
  EXPECT_EQ(CWnd::GetFocus(), convert.GetHexTool().GetEdit());
  int start = -1, end = -1;
  convert.GetHexTool().GetEdit()->GetSel(start, end);
  EXPECT_EQ(start, 0);
  // The text has three characters and is selected from 0 to 3, ready to be typed over.
  EXPECT_EQ(end, 3);
  EXPECT_TRUE(one_.record == before);

  // A tab is fine, and forces the hex view.
  one_.record.m_NullValue.Set(CString("a\tb"));
  Select({&one_});
  CButton* hex = convert.GetHexButton();
  ASSERT_NE(hex, nullptr);
  // The hex view is on and its button disabled: while an unprintable character is in the text, the
  // user cannot switch back.
  EXPECT_EQ(hex->GetCheck(), BST_CHECKED);
  EXPECT_FALSE(hex->IsWindowEnabled());
  ASSERT_TRUE(editor_.GetParams());
  // Printable again: the toggle back; cleared box: no toggle, no writing.
  CExMaskedEdit* edit = static_cast<CExMaskedEdit*>(convert.GetHexTool().GetEdit());
  // Hex input: 41 and 42 are the letters A and B, which are printable, so the button is enabled
  // again.
  edit->SetInputData("4142");
  AfxPumpMessages();
  EXPECT_TRUE(hex->IsWindowEnabled());
  ASSERT_TRUE(editor_.GetParams());
  EXPECT_EQ(one_.record.m_NullValue.GetStr(), "AB");
  Click(convert.GetNullCheck());
  EXPECT_FALSE(hex->IsWindowEnabled());
  // With the box cleared the field can still be read, but not changed.
  EXPECT_NE(convert.GetHexTool().GetEdit()->GetStyle() & ES_READONLY, 0u);
  ASSERT_TRUE(editor_.GetParams());
  EXPECT_FALSE(one_.record.m_bNullString);
  EXPECT_EQ(Reports(), 0);
}

TEST_F(LoaderDlgTest, RadioButtonsGiveTheModes) {
  Open({&one_});
  CCORVLOADSetupConvertDataPageDlg& convert = *editor_.GetConvertPage();
  // The rows build on each other. The third clears the case box again, so the rows about
  // unprintable characters expect a case mode of 0.
  struct Case {
    CButton* box;
    CButton* radio;  // null: the box cleared
    int caseConvert, unprintable;
  } cases[] = {
      {&convert.GetConvertCheck(), &convert.GetUpperRadio(), 2, 0},
      {&convert.GetConvertCheck(), &convert.GetLowerRadio(), 1, 0},
      {&convert.GetConvertCheck(), nullptr, 0, 0},
      {&convert.GetUnprintableCheck(), &convert.GetRejectRadio(), 0, 1},
      {&convert.GetUnprintableCheck(), &convert.GetReplaceRadio(), 0, 2},
      {&convert.GetUnprintableCheck(), nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    const bool want = c.radio != nullptr;
    // Clicks just when the box is not yet in the wanted state. In the second row it is checked
    // already, and a further click would clear it.
    if ((c.box->GetCheck() == BST_CHECKED) != want) Click(*c.box);
    // The radio buttons are enabled exactly as long as their box is checked.
    EXPECT_EQ(convert.GetUpperRadio().IsWindowEnabled(), convert.GetConvertCheck().GetCheck() == BST_CHECKED);
    if (c.radio != nullptr) Click(*c.radio);
    ASSERT_TRUE(editor_.GetParams());
    EXPECT_EQ(one_.record.m_nCaseConvert, c.caseConvert);
    EXPECT_EQ(one_.record.m_nUnprintable, c.unprintable);
  }
  // Append or delete; none shown while the tasks differ.
  CCORVLOADSetupAddOptionsPageDlg& add = *editor_.GetAddOptionsPage();
  Click(add.GetDeleteRadio());
  ASSERT_TRUE(editor_.GetParams());
  EXPECT_FALSE(one_.record.m_bAppend);
  EXPECT_EQ(add.GetAppendRadio().GetCheck(), BST_UNCHECKED);
  // The first task now deletes and the second still appends, so neither radio button is chosen and
  // the sum of both states is 0.
  Select({&one_, &two_});
  EXPECT_EQ(add.GetAppendRadio().GetCheck() + add.GetDeleteRadio().GetCheck(), 0);
  Click(add.GetAppendRadio());
  ASSERT_TRUE(editor_.GetParams());
  EXPECT_TRUE(one_.record.m_bAppend);
  EXPECT_TRUE(two_.record.m_bAppend);
  EXPECT_EQ(Reports(), 0);
}

TEST_F(LoaderDlgTest, TablesLayoutSwitchesAndTheOutputPage) {
  Open({&one_, &two_});
  // Stands on the tab that is about to disappear.
  ASSERT_TRUE(editor_.SetCurrentTab(4));
  // One task without its table is enough to take the "Add options" tab away for the whole
  // selection.
  two_.tableExists = false;
  Select({&one_, &two_});
  CTabCtrl& tabs = editor_.GetTabCtrl();
  ASSERT_EQ(tabs.GetItemCount(), 4);
  EXPECT_EQ(tabs.GetItemText(3), "Output");
  // The old tab 4 no longer exists, so the editor moves to the last one left, and page and tab
  // must agree on it.
  EXPECT_EQ(editor_.GetCurrentTab(), 3);
  EXPECT_EQ(editor_.GetCurrentPage(), editor_.GetResultPage());
  EXPECT_FALSE(Shown(*editor_.GetAddOptionsPage()));
  two_.tableExists = true;
  Select({&one_, &two_});
  // The tab comes back with the table, without creating the editor anew.
  ASSERT_EQ(tabs.GetItemCount(), 5);
  EXPECT_EQ(tabs.GetItemText(4), "Add options");

  // Clearing the result files disables the scripts and keeps their values.
  CCORVLOADSetupResultPageDlg& output = *editor_.GetResultPage();
  Click(output.GetResultFilesCheck());
  EXPECT_FALSE(output.GetTYLDScriptCheck().IsWindowEnabled());
  EXPECT_FALSE(output.GetSQLScriptCheck().IsWindowEnabled());
  EXPECT_FALSE(output.GetMarkingCheck().IsWindowEnabled());
  ASSERT_TRUE(editor_.GetParams());
  EXPECT_FALSE(one_.record.m_bResultFiles);
  // The scripts' switches are disabled with the result files off, but their values are kept for
  // the time the files are wanted again.
  EXPECT_TRUE(one_.record.m_bKeepTYLDScript);
  EXPECT_TRUE(two_.record.m_bKeepSQLScript);
  EXPECT_EQ(Reports(), 0);
}

TEST_F(LoaderDlgTest, AReducedAndLockedSetup) {
  // Set before Open, because the layout of the pages depends on both.
  editor_.reduced = editor_.locked = true;
  Open({&one_});
  CCORVLOADSetupCORVLOADPageDlg& load = *editor_.GetCORVLOADPage();
  EXPECT_FALSE(Shown(load.GetSkipCheck()));
  EXPECT_FALSE(Shown(load.GetSkipEdit()));
  EXPECT_FALSE(load.GetParallelCheck().IsWindowEnabled());
  const CRect group = RectIn(load, *load.GetOptionsGroup());
  const CRect rows = RectIn(load, load.GetRowsEdit());
  // With the skip row hidden, the group box ends below the row count. The margin under that field
  // equals the one at its right.
  EXPECT_EQ(group.bottom - rows.bottom, group.right - rows.right);
  // 14 against 15 in the full editor: the lowest bit is missing, and the name is read-only here.
  EXPECT_EQ(editor_.GetGeneralPage()->GetEnableFlags(), 14u);
  EXPECT_NE(editor_.GetGeneralPage()->GetNameEdit().GetStyle() & ES_READONLY, 0u);
  EXPECT_NE(editor_.GetGeneralPage()->GetNameEdit().GetExStyle() & WS_EX_STATICEDGE, 0u);
  editor_.DestroyWindow();

  LoaderEditor full;
  ASSERT_TRUE(full.Create(&host_));
  CTaskSettingsArray items;
  items.Add(&one_);
  ASSERT_TRUE(full.SetParams(items, &feedback_));
  CCORVLOADSetupCORVLOADPageDlg& all = *full.GetCORVLOADPage();
  EXPECT_TRUE(all.GetParallelCheck().IsWindowEnabled());
  const CRect group2 = RectIn(all, *all.GetOptionsGroup());
  const CRect skip = RectIn(all, all.GetSkipEdit());
  // Now the skip row is the last one, and the same margin rule holds for it.
  EXPECT_EQ(group2.bottom - skip.bottom, group2.right - skip.right);
  EXPECT_EQ(full.GetGeneralPage()->GetEnableFlags(), 15u);
  full.DestroyWindow();
  EXPECT_EQ(Reports(), 0);
}

TEST_F(LoaderDlgTest, AnInvalidAliasSelectsTheGeneralTabAndTheLastTabIsRemembered) {
  Open({&one_});
  // Neither the general page nor the one checked at the end, so both changes of tab can be told
  // apart.
  ASSERT_TRUE(editor_.SetCurrentTab(2));
  CPropertyCommonTaskPageDlg& general = *editor_.GetGeneralPage();
  Type(general.GetAliasEdit(), "Partial");
  Click(editor_.GetConvertPage()->GetStripCheck());
  EXPECT_FALSE(editor_.GetParams());
  EXPECT_EQ(editor_.GetCurrentTab(), 0);
  // The valid change on the convert page is held back too, because the alias failed.
  EXPECT_FALSE(one_.record.m_bStripLeadingSpaces);
  ASSERT_FALSE(boxes_.boxes.empty());
  // Compares the first 31 characters, up to the blank after "invalid"; the rest of the message is
  // left open.
  EXPECT_EQ(boxes_.boxes[0].text.substr(0, 31), "The alias \"Partial\" is invalid ");
  ASSERT_TRUE(editor_.SetCurrentTab(3));
  editor_.DestroyWindow();
  LoaderEditor again;
  ASSERT_TRUE(again.Create(&host_));
  // A second editor object opens where the first was closed, since the last page is kept in static
  // members and not in the editor.
  EXPECT_EQ(again.GetCurrentTab(), 3);
  EXPECT_EQ(again.GetCurrentPage()->GetName(), "Output");
  again.DestroyWindow();
}

}  // namespace

namespace {

constexpr UINT kSetupEdit = 500;
// The value is never used. A variable's address is unique within the program, so it can serve as a
// module handle.
int g_setupModule;  // its address names the tests' module
// The label has no tab stop, so the edit is the first control that Activate can give the focus to.
const AfxDlgItem kSetupItems[] = {
    {"STATIC", "Name", 0, 5, 5, 40, 8, WS_CHILD | WS_VISIBLE, 0},
    {"EDIT", "", kSetupEdit, 50, 5, 80, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0},
};
// The last number is the count of items in the array above and has to grow with it.
const AfxDlgTemplate kSetupTemplate = {nullptr, WS_CHILD | DS_CONTROL, 0, 0, 0, 187, 95, "MS Sans Serif", 8,
                                       kSetupItems, 2};
// The number must be the one GetResourceID returns below, as the page asks for its template by it.
const AfxResource kSetupRes(reinterpret_cast<HINSTANCE>(&g_setupModule), RT_DIALOG, 27999, &kSetupTemplate);

class NotReadySetupPage final : public CPageSetupDlg {
 public:
  bool IsReadyToDoNext() override { return ready; }
  UINT GetResourceID() const override { return 27999; }
  // Keeps the rectangles the page is told to lay itself out in.
  void OnSizeWorking(CRect rect) override { sizes.push_back(rect); }
  bool ready = false;
  std::vector<CRect> sizes;
};

TEST(PageSetupDlgTest, TheBaseAnswersAndActivatesTheFirstTabStop) {
  AfxWinInit();
  RecordingBoxes boxes;
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "wizard", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0));
  CPageSetupDlg plain;
  // Also the source of the one internal error counted at the end.
  EXPECT_FALSE(plain.Activate());  // no window yet
  ASSERT_TRUE(plain.CreateDlg(CRect(0, 0, 9, 9), &host));
  EXPECT_EQ(plain.GetResourceID(), 27121u);
  // 0xFFFF is -1 in 16 bits, the usual ID of a label that nobody refers to.
  ASSERT_NE(plain.GetDlgItem(0xFFFF), nullptr);
  EXPECT_EQ(plain.GetDlgItem(0xFFFF)->GetWindowText(), "It is template page");
  EXPECT_TRUE(plain.IsReadyToDoNext() && plain.IsReadyToDoPrev() && plain.IsEnableCancel());
  EXPECT_TRUE(plain.OnSetData(true) && plain.OnGetData(false));
  EXPECT_TRUE(plain.AreAllCommandsEnabled());
  EXPECT_TRUE(plain.EnableAllCommands(false));
  EXPECT_FALSE(plain.AreAllCommandsEnabled());
  EXPECT_TRUE(plain.Activate());
  // Enter and Escape never close it.
  plain.SendMessage(WM_COMMAND, IDOK);
  plain.SendMessage(WM_COMMAND, IDCANCEL);
  EXPECT_FALSE(plain.IsModalEnded());
  AfxPumpMessages();
  plain.DestroyWindow();

  NotReadySetupPage page;
  ASSERT_TRUE(page.CreateDlg(CRect(10, 20, 210, 120), &host));
  ASSERT_FALSE(page.sizes.empty());
  // 210 - 10 by 120 - 20 gives 200 by 100, counted from the page's own corner and not from the
  // host's.
  EXPECT_EQ(page.sizes.back(), CRect(0, 0, 200, 100));
  // The focus is moved away first, so that its arrival in the edit is due to Activate.
  host.SetFocus();
  EXPECT_TRUE(page.Activate());
  EXPECT_EQ(CWnd::GetFocus(), page.GetDlgItem(kSetupEdit));
  page.ready = true;
  host.SetFocus();
  EXPECT_TRUE(page.Activate());
  // A page that is ready leaves the focus where it was; one that is not ready takes it to its
  // first field.
  EXPECT_EQ(CWnd::GetFocus(), &host);
  page.DestroyWindow();
  host.DestroyWindow();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "INTERNAL ERROR");
}

}  // namespace
