// The options block over a registry in a test folder and a real result
// view: first start, load corrections and saved forms as tables, applying
// to the view, the connection and the lists; the four pages filled,
// changed and applied through their controls in a shown sheet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/win/dlg.h"
#include "platform/win/win.h"
#include "worksheet/app/testing/optionsconnection.h"
#include "worksheet/app/wsmessages.h"
#include "worksheet/app/wsoptions.h"

namespace {

using namespace std::string_literals;

// Follows the worksheet options between the registry, the block held by PreferencesSheet, the
// result view, the connection, the recent lists and the controls on the pages. Each test has its
// own registry folder and a real view in a hidden host window. Values stored before Setup are
// loaded and applied by it, and Stored reads back what was saved. Page tests pass a script to
// ShowAt, which runs it inside the modal sheet; the tests then look at the block and call
// SaveOptions where the registry matters.
class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/wsoptionsXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("CORVANE_REGISTRY", dir_.c_str(), 1);
    AfxWinInit();
    // SetUp runs for each test, but a window class can be registered only once per process, hence
    // the static.
    static bool registered = [] {
      WNDCLASSEXA wc;
      ResultViewFillClass(&wc);
      return RegisterClassExA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    host_ = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    // A child of the host, so destroying the host in TearDown destroys the view with it.
    view_ = CreateWindowExA(0, kResultViewClass, "", WS_CHILD, 0, 0, 600, 300, host_, nullptr, nullptr, nullptr);
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(host_);
    // Empties the message queue, so that nothing meant for these windows reaches the next test.
    while (AfxPumpMessages() > 0) {
    }
    unsetenv("CORVANE_REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  // Opens the options key or creates it; the caller closes it. Storing any value thus makes the
  // key exist, and Setup then no longer sees a first start.
  static HKEY Key() {
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, kWorksheetOptionsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
  }
  static void StoreDword(const char* name, DWORD value) {
    HKEY key = Key();
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
  }
  static void StoreString(const char* name, const std::string& value) {
    HKEY key = Key();
    // The size counts the terminating NUL, so a text of 20 characters is stored as 21 bytes.
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
  }
  // A stored value as text: a number, or the string's bytes with its NUL.
  static std::string Stored(const char* name) {
    HKEY key = nullptr;
    // Opens without creating, so that a missing key can be told from a missing value and the check
    // leaves the registry as it was.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kWorksheetOptionsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "no key";
    BYTE data[300];
    DWORD size = sizeof data, type = 0;
    LONG r = RegQueryValueEx(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS) return "missing";
    if (type == REG_DWORD && size == 4) {
      DWORD v;
      // Copied out because a byte buffer need not be aligned for a DWORD.
      std::memcpy(&v, data, 4);
      return std::to_string(v);
    }
    // The string is built with the stored size, so its NUL stays in: an empty value reads as one
    // NUL character, not as "".
    return type == REG_SZ ? std::string(reinterpret_cast<char*>(data), size) : "type " + std::to_string(type);
  }
  ResultViewSettings ViewSettings() const {
    ResultViewSettings s{};
    // The mask names the options being asked for, so it has to be filled in before the message is
    // sent.
    s.mask = kAllOptionsMask;
    SendMessageA(view_, SRVM_GETOPTIONS, 0, reinterpret_cast<LPARAM>(&s));
    return s;
  }
  // The sheet works on the fixture's own view, connection and lists, so a test can look at them
  // directly after each step.
  void SetupSheet(PreferencesSheet& sheet) { sheet.Setup(view_, &connection_, &scripts_, &connections_, &queries_); }

  std::string dir_;
  HWND host_ = nullptr, view_ = nullptr;
  RecordingConnection connection_;
  CRecentlyUsedList scripts_{nullptr, false, 4}, connections_{nullptr, false, 4}, queries_{nullptr, false, 20};
};

// Before Setup the three calls return 1 and do nothing, while success is 0. Neither the registry
// key nor a call on the connection comes about.
TEST_F(Options, NothingHappensBeforeSetup) {
  PreferencesSheet sheet(WorksheetModule());
  EXPECT_EQ(sheet.LoadOptions(), 1);
  EXPECT_EQ(sheet.SaveOptions(), 1);
  EXPECT_EQ(sheet.ApplyOptions(), 1);
  EXPECT_EQ(Stored("BufferSize"), "no key");
  EXPECT_TRUE(connection_.calls.empty());
}

TEST_F(Options, TheFirstStartStoresTheDefaultsAndTheViewGetsNoLogHandles) {
  // Has to be set before Setup, which already applies the options: an open connection gets its
  // timeout and commit mode there, a closed one only the verify.
  connection_.open = true;
  PreferencesSheet sheet(WorksheetModule());
  SetupSheet(sheet);
  const std::vector<std::pair<const char*, std::string>> want{
      {"BufferSize", "1000"},        {"DecimalPrecision", "6"},     {"UseCodepage", "0"},
      {"KeepRecentScripts", "0"},    {"KeepRecentConnections", "0"}, {"KeepRecentQueries", "0"},
      {"MaxRows", "0"},              {"TruncateCol", "0"},           {"ExponentConversion", "0"},
      {"HistoryFile", "0"},          {"AutoCommit", "0"},            {"TransactionTimeout", "0"},
      {"ContinueOnError", "0"},      {"ExportFormat", "0"},          {"ExportFieldName", "0"},
      {"GenerateTyld", "0"},         {"GenerateDDL", "0"},           {"NullValue", "\0"s},
      {"ExportDelimiter", "\0"s},    {"ExportQualifier", "\0"s},     {"ExportEOL", "\0"s},
      {"ExportNULL", "\0"s},         {"HistoryFileName", "\0"s},
  };
  for (const auto& [name, value] : want) EXPECT_EQ(Stored(name), value) << name;
  const ResultViewSettings s = ViewSettings();
  // On a first start neither log is open, and the view is told so with -1 for both handles.
  EXPECT_EQ(s.historyHandle, -1);
  EXPECT_EQ(s.tempHandle, -1);
  EXPECT_EQ(s.BufferSize, 1000u);
  EXPECT_EQ(sheet.Options().view.mask, kAllOptionsMask);
  EXPECT_EQ(connection_.calls, (std::vector<std::string>{"verify", "timeout 0", "autocommit 0"}));
  // The defaults stored on a first start include 0 for KeepRecentQueries, so the list is off. With
  // an existing key that lacks the value it stays on.
  EXPECT_FALSE(queries_.IsEnabled());
  // Connection, Display, Batch, History, Code Page, Export.
  EXPECT_EQ(sheet.Pages().size(), 6u);
}

TEST_F(Options, LoadingCorrectsStoredValues) {
  struct Case {
    const char* name;
    DWORD stored;
    // Picks the member to compare, so that one loop can cover different options.
    std::function<uint32_t(const WorksheetOptions&)> field;
    uint32_t loaded;
  };
  auto maxRows = [](const WorksheetOptions& o) { return o.view.MaxRows; };
  auto buffer = [](const WorksheetOptions& o) { return o.view.BufferSize; };
  auto truncate = [](const WorksheetOptions& o) { return o.view.TruncateCol; };
  auto codepage = [](const WorksheetOptions& o) { return o.view.UseCodepage; };
  // Bad values are replaced, not moved to the nearest limit: a buffer of 50 becomes 1000 although
  // 100 would be accepted, and a column width of 5 becomes 0 although 10 would be kept.
  const Case cases[] = {
      {"MaxRows", 0xFFFFFFFF, maxRows, 0},    {"MaxRows", 500, maxRows, 500},
      {"BufferSize", 0xFFFFFFFF, buffer, 1000}, {"BufferSize", 50, buffer, 1000},
      {"BufferSize", 100, buffer, 100},        {"TruncateCol", 5, truncate, 0},
      {"TruncateCol", 0xFFFFFFFF, truncate, 0}, {"TruncateCol", 10, truncate, 10},
      {"UseCodepage", 0, codepage, 3},         {"UseCodepage", 65001, codepage, 65001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.stored));
    StoreDword(c.name, c.stored);
    // Loading happens in Setup, so each case needs a new sheet. Values from earlier rounds remain
    // in the registry, but only the field of the current case is compared.
    PreferencesSheet sheet(WorksheetModule());
    SetupSheet(sheet);
    EXPECT_EQ(c.field(sheet.Options()), c.loaded);
  }
}

TEST_F(Options, MissingOrOversizedValuesKeepTheInitialOnes) {
  // Any stored value makes the key exist, so no defaults are written and the absent values can be
  // observed.
  StoreDword("HistoryFile", 1);
  StoreString("NullValue", "<null>");
  StoreString("ExportDelimiter", std::string(25, ','));  // 26 bytes do not fit 21
  StoreString("ExportEOL", std::string(20, 'e'));        // 21 bytes just fit
  PreferencesSheet sheet(WorksheetModule());
  SetupSheet(sheet);
  const WorksheetOptions& o = sheet.Options();
  EXPECT_EQ(o.KeepRecentQueries, 1u);  // no value stored: the list stays enabled
  EXPECT_TRUE(queries_.IsEnabled());
  EXPECT_EQ(o.view.HistoryFile, 1u);
  // There is only one stored flag; loading it sets the session flag and the one for every start
  // alike.
  EXPECT_EQ(o.view.HistoryFile2, 1u);
  EXPECT_STREQ(o.view.NullValue, "<null>");
  // A string that does not fit is not shortened on loading: the field keeps its initial empty
  // value.
  EXPECT_STREQ(o.view.ExportDelimiter, "");
  EXPECT_EQ(std::string(o.view.ExportEOL), std::string(20, 'e'));
}

TEST_F(Options, SavedFormsOfTheLogFlagAndTheCodePage) {
  struct Case {
    // The first two fields are HistoryFile and HistoryFile2. The stored flag is 1 only if both are
    // set, so {1, 0} and {0, 1} both save "0". Code pages 3 and 0 are both saved as "0", and
    // loading turns 0 back into 3.
    uint32_t session, every, codepage;
    const char* historyFile;
    const char* useCodepage;
  };
  const Case cases[] = {
      {1, 1, 65001, "1", "65001"},
      {1, 0, 3, "0", "0"},  // this session logs, the next start does not
      {0, 1, 0, "0", "0"},
  };
  StoreDword("BufferSize", 1000);  // an existing key: no first start
  PreferencesSheet sheet(WorksheetModule());
  SetupSheet(sheet);
  // One sheet serves all cases, since SaveOptions writes whatever the block holds at that moment.
  for (const Case& c : cases) {
    sheet.Options().view.HistoryFile = c.session;
    sheet.Options().view.HistoryFile2 = c.every;
    sheet.Options().view.UseCodepage = c.codepage;
    EXPECT_EQ(sheet.SaveOptions(), 0);
    EXPECT_EQ(Stored("HistoryFile"), c.historyFile);
    EXPECT_EQ(Stored("UseCodepage"), c.useCodepage);
  }
}

TEST_F(Options, ApplyHandsTheBlockToTheViewAndTheOpenConnection) {
  StoreDword("TransactionTimeout", 30);
  StoreDword("AutoCommit", 1);
  StoreDword("MaxRows", 77);
  StoreDword("KeepRecentScripts", 0);
  PreferencesSheet sheet(WorksheetModule());
  SetupSheet(sheet);  // closed: the connection is only asked
  EXPECT_EQ(connection_.calls, (std::vector<std::string>{"verify"}));
  connection_.open = true;
  // Forgets the verify made during Setup, so the next comparison covers the calls of ApplyOptions
  // alone.
  connection_.calls.clear();
  EXPECT_EQ(sheet.ApplyOptions(), 0);
  EXPECT_EQ(connection_.calls, (std::vector<std::string>{"verify", "timeout 30", "autocommit 1"}));
  EXPECT_EQ(ViewSettings().MaxRows, 77u);
  // Scripts had a stored 0 and are switched off; connections had no stored value and stay enabled.
  EXPECT_FALSE(scripts_.IsEnabled());
  EXPECT_TRUE(connections_.IsEnabled());
}

// Shows the sheet at a page and runs the script on that page's window.
void ShowAt(PreferencesSheet& sheet, UINT index, const std::function<void(CDialog&, HWND)>& script) {
  // DoModalAtPage returns only when the sheet has ended, so the script runs from a hook. It must
  // close the sheet itself, which the scripts here do by sending IDOK last.
  auto before = CDialog::SetModalHook([&](CDialog& d) {
    script(d, reinterpret_cast<HWND>(d.SendMessage(PSM_GETCURRENTPAGEHWND)));
  });
  sheet.DoModalAtPage(nullptr, index);
  CDialog::SetModalHook(before);
}

// The id must name a button: for another kind of control the cast gives null.
void Click(HWND page, int id) { dynamic_cast<CButton*>(CWnd::FromHandle(GetDlgItem(page, id)))->Click(); }
bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != 0; }
std::string Text(HWND page, int id) {
  char text[300];
  GetDlgItemTextA(page, id, text, sizeof text);
  return text;
}

TEST_F(Options, TheDisplayPageCorrectsWhatIsEntered) {
  StoreDword("BufferSize", 1000);
  PreferencesSheet sheet(WorksheetModule());
  SetupSheet(sheet);
  struct Case {
    const char* truncate;
    const char* buffer;
    const char* decimals;
    uint32_t truncateCol, bufferSize, precision;
    const char* shownTruncate;
    const char* shownDecimals;
  };
  // On the page a value moves to a limit, unlike on loading: 5 becomes 10 and 50 becomes 100,
  // while 20 decimals fall to 15. Zero decimals give 6, the preset.
  const Case cases[] = {
      {"5", "50", "0", 10, 100, 6, "10", "6"},
      {"12", "2000", "20", 12, 2000, 15, "12", "15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.truncate);
    std::string shownTruncate, shownBuffer, shownDecimals;
    // Starts as true, so the check after the sheet fails if the script never ran.
    bool limitChecked = true;
    ShowAt(sheet, kPrefDisplay, [&](CDialog& d, HWND page) {
      EXPECT_EQ(Enabled(page, 1025), sheet.Options().view.ExponentConversion == 1);
      // A click toggles the box. Both rounds use the same sheet, so in the second one it is
      // already checked and a further click would switch it off.
      if (IsDlgButtonChecked(page, 1004) != BST_CHECKED) Click(page, 1004);
      EXPECT_TRUE(Enabled(page, 1005));
      SetDlgItemTextA(page, 1005, c.truncate);
      SetDlgItemTextA(page, 1014, c.buffer);
      if (IsDlgButtonChecked(page, 1026) != BST_CHECKED) {
        Click(page, 1026);  // no radio button yet: "Use" with 6 decimals
        EXPECT_EQ(IsDlgButtonChecked(page, 1022), static_cast<UINT>(BST_CHECKED));
        EXPECT_EQ(Text(page, 1025), "6");
      }
      EXPECT_TRUE(Enabled(page, 1025));
      SetDlgItemTextA(page, 1025, c.decimals);
      if (IsDlgButtonChecked(page, 1003) != BST_CHECKED) Click(page, 1003);
      SetDlgItemTextA(page, 1002, "0");  // a limit of 0 rows switches the limit off
      // Apply puts the corrected values back into the fields while the sheet stays open; they must
      // be read before IDOK destroys the controls.
      dynamic_cast<CButton*>(d.GetDlgItem(ID_APPLY_NOW))->Click();
      shownTruncate = Text(page, 1005);
      shownBuffer = Text(page, 1014);
      shownDecimals = Text(page, 1025);
      limitChecked = IsDlgButtonChecked(page, 1003) == BST_CHECKED;
      d.SendMessage(WM_COMMAND, IDOK);
    });
    const ResultViewSettings& v = sheet.Options().view;
    EXPECT_EQ(v.TruncateCol, c.truncateCol);
    EXPECT_EQ(v.BufferSize, c.bufferSize);
    // Checking box 1026 stores 1 here, and the page enables field 1025 on opening only for that
    // value.
    EXPECT_EQ(v.ExponentConversion, 1u);
    EXPECT_EQ(v.DecimalPrecision, c.precision);
    EXPECT_EQ(v.MaxRows, 0u);
    EXPECT_FALSE(limitChecked);
    EXPECT_EQ(shownTruncate, c.shownTruncate);
    EXPECT_EQ(shownBuffer, std::to_string(c.bufferSize));
    EXPECT_EQ(shownDecimals, c.shownDecimals);
  }
}

TEST_F(Options, WithoutAConnectionTheConnectionPageIsDisabledAndStillStored) {
  StoreDword("TransactionTimeout", 15);
  StoreDword("AutoCommit", 1);
  PreferencesSheet sheet(WorksheetModule());
  SetupSheet(sheet);
  std::vector<bool> enabled;
  ShowAt(sheet, kPrefConnection, [&](CDialog& d, HWND page) {
    for (int id : {1010, 1001, 1006}) enabled.push_back(Enabled(page, id));
    // The disabled field still shows the stored timeout, so closing with OK writes the same value
    // back to the block.
    EXPECT_EQ(Text(page, 1006), "15");
    d.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(enabled, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(sheet.SaveOptions(), 0);
  EXPECT_EQ(Stored("TransactionTimeout"), "15");
  EXPECT_EQ(Stored("AutoCommit"), "1");
  connection_.open = true;
  connection_.calls.clear();
  sheet.ApplyOptions();  // as after the next Connect
  EXPECT_EQ(connection_.calls, (std::vector<std::string>{"verify", "timeout 15", "autocommit 1"}));
}

TEST_F(Options, TheHistoryPageSwitchesAndClearsTheListsAndTheLogFlags) {
  StoreDword("BufferSize", 1000);
  PreferencesSheet sheet(WorksheetModule());
  std::vector<std::string> logSteps;
  // Takes the place of the real log switching: no file is opened, the call is noted and only the
  // session flag is set. It is installed before Setup.
  sheet.SetLogSettings([&](WorksheetOptions& o, bool on, const char* path) {
    logSteps.push_back(std::string(on ? "on " : "off ") + path);
    o.view.HistoryFile = on;
  });
  SetupSheet(sheet);
  // The list needs an entry, or the Clear button would have nothing to prove.
  queries_.AddItem("select 1");
  ASSERT_TRUE(queries_.IsEnabled());
  uint32_t count = 0;
  queries_.GetCount(&count);
  ASSERT_EQ(count, 1u);
  // Holds the state before the log box is clicked and after it: first the path field alone, then
  // all three log controls together.
  std::vector<bool> logControls;
  ShowAt(sheet, kPrefHistory, [&](CDialog& d, HWND page) {
    logControls.push_back(Enabled(page, 1029));
    Click(page, 1020);  // Clear the queries
    // No value was stored for this list, so it starts enabled and one click switches it off.
    Click(page, 1000);  // stop keeping scripts
    Click(page, 1027);  // log this session
    logControls.push_back(Enabled(page, 1029) && Enabled(page, 1030) && Enabled(page, 1039));
    SetDlgItemTextA(page, 1029, "/tmp/statements.log");
    d.SendMessage(WM_COMMAND, IDOK);
  });
  queries_.GetCount(&count);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(scripts_.IsEnabled());
  EXPECT_EQ(sheet.Options().KeepRecentScripts, 0u);
  EXPECT_EQ(logControls, (std::vector<bool>{false, true}));
  // The changes on the page lead to one call in all, made with the path as it stood when the sheet
  // was closed.
  EXPECT_EQ(logSteps, (std::vector<std::string>{"on /tmp/statements.log"}));
  // No named log opened: the page's end drops the session flag.
  EXPECT_EQ(sheet.Options().view.HistoryFile, 0u);
  EXPECT_EQ(sheet.Options().view.HistoryFile2, 0u);
  sheet.SaveOptions();
  EXPECT_EQ(Stored("HistoryFile"), "0");
  EXPECT_EQ(Stored("KeepRecentScripts"), "0");
}

TEST(ExportSettings, EscapesUserItemsAndCodePageNames) {
  // Backslashes are doubled for the compiler, so "\\x41B" is the typed text \x41B. In
  // "\\101\\0102" the first escape is octal 101, an A; the second takes the digits 010, a
  // backspace, and leaves the 2 as a plain character.
  const std::pair<std::string, std::string> escapes[] = {
      {"\\n\\t\\v\\b\\r\\a", "\n\t\v\b\r\a"},
      {"\\\\\\?\\'\\\"", "\\?'\""},
      {"a\\0b", "a"},  // a NUL ends the value
      {"\\x7C", "|"},
      {"\\x7cz", "|z"},
      {"\\x4", "\x04"},
      {"\\x41B", "AB"},  // two hex digits at most
      {"\\xg", "g"},     // "\x" alone is dropped, the next character kept
      {"\\101\\0102", "A\b2"},  // three octal digits at most
      {"\\q", "q"},
      {"end\\", "end"},
      {"\\x00tail", ""},
  };
  for (const auto& [text, value] : escapes) EXPECT_EQ(DecodeEscapes(text), value) << text;
  EXPECT_EQ(UserItemText("|"), "User {|} {\\x7c}");
  EXPECT_EQ(UserItemText("\t;"), "User {\t;} {\\x09\\x3b}");
  EXPECT_EQ(UserItemText("\xC3\xA9"), "User {\xC3\xA9} {\\x??\\x??}");
  EXPECT_EQ(CodePageName(CP_UTF8, false), "65001 (UTF-8)");
  EXPECT_EQ(CodePageName(GetACP(), true), "UTF-8 (system code page, no byte-order mark)");
  // A code page other than the offered ones has no name and gives an empty string.
  EXPECT_EQ(CodePageName(1252, false), "");
}

std::string ComboItem(HWND page, int id) {
  char text[700] = {};
  GetWindowTextA(GetDlgItem(page, id), text, sizeof text);
  return text;
}
// CB_SETCURSEL changes the selection without notifying the parent, so CBN_SELCHANGE is sent by
// hand, with id and code in wParam and the combo in lParam.
void ChooseItem(HWND page, int id, int index) {
  HWND combo = GetDlgItem(page, id);
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}
// Text typed into a combo's edit field, as the user's typing tells the page.
void Type(HWND page, int id, const std::string& text) {
  SetDlgItemTextA(page, id, text.c_str());
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, CBN_EDITCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
}
// Leaves the sheet open, unlike IDOK, so a script can go on to look at what the page made of the
// input.
void Apply(CDialog& d) { dynamic_cast<CButton*>(d.GetDlgItem(ID_APPLY_NOW))->Click(); }

TEST_F(Options, TheExportPagePresetsUserValuesAndTheirItems) {
  StoreDword("BufferSize", 1000);
  StoreString("NullValue", "<n>");
  PreferencesSheet sheet(WorksheetModule());
  SetupSheet(sheet);
  std::vector<std::string> seen;
  // Page 5 is Export, the last of the six counted from 0.
  ShowAt(sheet, 5, [&](CDialog& d, HWND page) {
    // Format 0: nothing to choose, no scripts.
    EXPECT_FALSE(Enabled(page, 1059));
    EXPECT_FALSE(Enabled(page, 1061));
    EXPECT_FALSE(Enabled(page, 1045));
    // Choosing format 5 presets the detail combos but leaves the delimiter combo disabled; format
    // 6 opens it for editing.
    ChooseItem(page, 1055, 5);
    seen = {ComboItem(page, 1048), ComboItem(page, 1058), ComboItem(page, 1045)};
    EXPECT_TRUE(Enabled(page, 1059));
    EXPECT_FALSE(Enabled(page, 1045));
    ChooseItem(page, 1055, 6);
    EXPECT_TRUE(Enabled(page, 1045));
    // The third null item follows NullValue as it was when the page was built.
    char item[64] = {};
    SendDlgItemMessageA(page, 1058, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(item));
    seen.push_back(item);
    // The escape is typed as text and decoded on Apply: the block then holds "|" and the combo
    // shows it as a user item.
    Type(page, 1045, "\\x7C");
    ChooseItem(page, 1047, 1);
    ChooseItem(page, 1048, 1);
    ChooseItem(page, 1058, 2);
    Apply(d);
    seen.push_back(ComboItem(page, 1045));
    seen.push_back(sheet.Options().view.ExportDelimiter);
    seen.push_back(std::to_string(SendDlgItemMessageA(page, 1047, CB_GETCURSEL, 0, 0)));
    // A user item naming a fixed value selects the fixed item.
    Type(page, 1045, "User {;} {\\x3b}");
    Apply(d);
    seen.push_back(ComboItem(page, 1045));
    // Longer than the field, which holds 20 characters and a NUL. Typed text is cut to 20, where
    // the same length in the registry would be ignored on loading.
    Type(page, 1045, std::string(25, 'd'));
    d.SendMessage(WM_COMMAND, IDOK);
  });
  const ResultViewSettings& v = sheet.Options().view;
  // In the order noted: three presets of format 5, the third null item, then text, stored value
  // and selection after the first Apply, and the item after the second.
  const std::vector<std::string> want{"LF {\n} {\\x0A}", "Vorn default {~",   "Vorn default {\x7F} {\\x7F}",
                                      "Display Null {<n>}", "User {|} {\\x7c}", "|",
                                      "1",                  "Semicolon {;} {\\x3B}"};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(v.ExportFormat, 6u);
  EXPECT_EQ(std::string(v.ExportDelimiter), std::string(20, 'd'));
  EXPECT_STREQ(v.ExportQualifier, "\"");
  EXPECT_STREQ(v.ExportEOL, "\n");
  // The null item was chosen by its text for display, but the block receives the bare value from
  // inside the braces.
  EXPECT_STREQ(v.ExportNULL, "<n>");
  sheet.SaveOptions();
  EXPECT_EQ(Stored("ExportDelimiter"), std::string(20, 'd') + '\0');
}

TEST_F(Options, ADetailComboEditsItsRawValueAndKeepsWhatWasTyped) {
  // Stored beforehand so that the page opens with the delimiter combo already enabled.
  StoreDword("ExportFormat", 6);
  StoreString("ExportDelimiter", "\t");
  PreferencesSheet sheet(WorksheetModule());
  SetupSheet(sheet);
  std::vector<std::string> seen;
  ShowAt(sheet, 5, [&](CDialog& d, HWND page) {
    HWND combo = GetDlgItem(page, 1045);
    seen.push_back(ComboItem(page, 1045));  // the stored tab as its fixed item
    // The focus notifications are sent by hand. Gaining focus replaces the item text by the raw
    // value; losing it decodes what was typed and turns it into an item again.
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(1045, CBN_SETFOCUS), reinterpret_cast<LPARAM>(combo));
    seen.push_back(ComboItem(page, 1045));  // its raw value to edit
    Type(page, 1045, "\\x7e");
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(1045, CBN_KILLFOCUS), reinterpret_cast<LPARAM>(combo));
    seen.push_back(ComboItem(page, 1045));  // kept, decoded, as a user item
    d.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"Tab {\t} {\\x09}", "\t", "User {~} {\\x7e}"}));
  EXPECT_STREQ(sheet.Options().view.ExportDelimiter, "~");
}

TEST_F(Options, TheCodePagePageMapsItsTwoItems) {
  StoreDword("UseCodepage", 65001);
  PreferencesSheet sheet(WorksheetModule());
  SetupSheet(sheet);
  std::vector<std::string> items;
  // Starts at -1, so the test cannot pass unless the script read a selection.
  int selected = -1;
  ShowAt(sheet, 4, [&](CDialog& d, HWND page) {
    HWND combo = GetDlgItem(page, 1064);
    for (int i = 0; i < 2; ++i) {
      char text[128] = {};
      SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      items.push_back(text);
    }
    selected = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
    // Item 0 puts 3 in the block, which is saved as 0; item 1 stands for 65001, the value stored
    // at the start.
    ChooseItem(page, 1064, 0);
    d.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(items, (std::vector<std::string>{"UTF-8 (system code page, no byte-order mark)", "65001 (UTF-8)"}));
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(sheet.Options().view.UseCodepage, 3u);
  sheet.SaveOptions();
  EXPECT_EQ(Stored("UseCodepage"), "0");
}

}  // namespace
