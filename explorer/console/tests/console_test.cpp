// The console host with a test snap-in registered in a private registry.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "explorer/console/consoledriver.h"
#include "explorer/console/consolewnd.h"
#include "platform/win/menu.h"
#include "platform/com/tests/com_test_util.h"
#include "platform/registry/registry.h"
#include "platform/win/wnd.h"

namespace {

using Lines = std::vector<std::string>;

// Drives the console host through text scripts and compares each script's printed lines, the saved
// file bytes and the built program's output with exact expected text. SetUp registers a snap-in
// and its extension in a private registry; the host then loads both from a shared library beside
// the test program. Run feeds one script to the fixture's driver. Host state lasts from one Run to
// the next within a test, so the order of the calls matters. The window test works on the same
// host through a ConsoleWindow, and the last test starts the program as a child process.
const char* kSnapin = "{7E57C0DE-0001-4000-8000-000000000001}";
const char* kExtension = "{7E57C0DE-0001-4000-8000-000000000002}";
const char* kAlphaType = "{7E57C0DE-0001-4000-8000-0000000000A1}";

// A null name sets the key's default value. A null text leaves the key without a value, which is
// enough for marker keys such as StandAlone. A failed ASSERT leaves just this helper; the calling
// SetUp goes on.
void setText(HKEY root, const std::string& key, const char* name, const char* text) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  if (text != nullptr)
    RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(strlen(text) + 1));
  RegCloseKey(k);
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    std::string module = comtest::BesideProgram("libconsoletestsnapin.so");
    setText(HKEY_CURRENT_USER, std::string("Software\\Classes\\CLSID\\") + kSnapin + "\\InprocServer32", nullptr,
            module.c_str());
    setText(HKEY_CURRENT_USER, std::string("Software\\Classes\\CLSID\\") + kExtension + "\\InprocServer32", nullptr,
            module.c_str());
    // The ProgID's CLSID key lets add-snapin take a name in place of a class id.
    setText(HKEY_CURRENT_USER, "Software\\Classes\\Corvane.ConsoleTestSnapin\\CLSID", nullptr, kSnapin);
    std::string snapins = "Software\\Microsoft\\MMC\\SnapIns\\";
    setText(HKEY_CURRENT_USER, snapins + kSnapin, "NameString", "Console Test");
    setText(HKEY_CURRENT_USER, snapins + kSnapin + "\\StandAlone", nullptr, nullptr);
    // The extension gets a name but no StandAlone key, so add-snapin must refuse it although its
    // class is registered.
    setText(HKEY_CURRENT_USER, snapins + kExtension, "NameString", "Console Test Extension");
    // Ties the extension to Alpha's node type: the value's name is the extension's class id and
    // its data stays empty. This entry is what puts "Extension Node" under Alpha.
    setText(HKEY_CURRENT_USER, std::string("Software\\Microsoft\\MMC\\NodeTypes\\") + kAlphaType +
                                   "\\Extensions\\NameSpace",
            kExtension, "");
  }
  // Returns the lines of this one script. With expectOk false the script has to fail, and its
  // error text comes back as an output line.
  Lines Run(const std::string& script, bool expectOk = true) {
    Lines out;
    EXPECT_EQ(driver.RunScript(script, &out), expectOk) << script;
    return out;
  }
  // Members are destroyed in reverse order: the driver, which points at the host, goes first, and
  // the private registry outlives both.
  comtest::PrivateRegistry registry;
  ConsoleHost host;
  ConsoleDriver driver{&host};
};

TEST_F(ConsoleTest, TreeListAndExtensions) {
  Run(std::string("add-snapin ") + kSnapin);
  EXPECT_EQ(Run("expand Test Root"), (Lines{"Alpha", "Beta"}));  // SDI_FIRST put Alpha first
  EXPECT_EQ(Run("expand Test Root/Alpha"), (Lines{"Extension Node"}));
  EXPECT_EQ(Run("expand Test Root/Alpha"), (Lines{"Extension Node"}));  // loaded once
  EXPECT_EQ(Run("select Test Root/Alpha"), (Lines{"selected Test Root/Alpha"}));
  // The node's children come before the snap-in's own rows, so the extension's node is row 0 and
  // "first" is row 1. The window test relies on the same order.
  EXPECT_EQ(Run("list"), (Lines{"Name\tSize", "Extension Node", "first\t10", "second\t20"}));
  EXPECT_EQ(Run("status"), (Lines{"selected Alpha"}));
  EXPECT_EQ(Run("expand Test Root/Gamma", false), (Lines{"error: no item \"Test Root/Gamma\""}));
  EXPECT_EQ(Run("add-snapin Corvane.Nothing", false), (Lines{"error: no snap-in \"Corvane.Nothing\""}));
  EXPECT_EQ(Run(std::string("add-snapin ") + kExtension, false),
            (Lines{std::string("error: \"") + kExtension + "\" is not a registered stand-alone snap-in"}));
  Run("add-snapin Corvane.ConsoleTestSnapin");  // by ProgID: a second copy
  // An empty path names the level above the roots, so both copies of the snap-in are listed under
  // the same name.
  EXPECT_EQ(Run("expand "), (Lines{"Test Root", "Test Root"}));
}

TEST_F(ConsoleTest, TheWindowShowsTheTreeTheListTheToolbarAndAsksBeforeClosing) {
  Run(std::string("add-snapin ") + kSnapin);
  ConsoleWindow window(&host);
  ASSERT_TRUE(window.Create("corvconsole", 800, 500));
  EXPECT_EQ(window.RowTexts(), (Lines{"+ Test Root"}));
  window.ToggleRow(0);
  EXPECT_EQ(window.RowTexts(), (Lines{"- Test Root", "   + Alpha", "   + Beta"}));
  window.ClickRow(1);
  EXPECT_EQ(host.PathOf(host.Selected()), "Test Root/Alpha");
  CListCtrl& results = window.Results();
  ASSERT_EQ(results.GetColumnCount(), 2);
  ASSERT_EQ(results.GetItemCount(), 3);
  EXPECT_EQ(results.GetItemText(1, 0), "first");
  EXPECT_EQ(results.GetItemText(2, 1), "20");
  EXPECT_TRUE(results.IsWindowVisible());
  // The selection's toolbar as buttons; a press reaches the snap-in.
  CWnd* run = nullptr;
  for (CWnd* c : window.GetChildren())
    if (c->GetWindowText() == "Run") run = c;
  ASSERT_NE(run, nullptr);
  // Sends what a real button would send to its parent: the control id in the low word, BN_CLICKED
  // in the high word and the button's handle in lParam.
  window.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(run->GetDlgCtrlID()), BN_CLICKED),
                     reinterpret_cast<LPARAM>(run->GetSafeHwnd()));
  EXPECT_EQ(host.Status(), u"button 100");
  // A right click on a row offers the node's menu; the chosen command runs.
  struct Chooser final : CMenuServiceA {
    // Stands in for the popup: it notes the item texts and returns the id of "Ask" at once, so no
    // menu waits for a user. If "Ask" is absent it returns 0, which means nothing was chosen.
    UINT Track(CMenu& menu, CPoint, CWnd*) override {
      for (const CMenu::Item& item : menu.Items()) {
        names.push_back(item.text.str());
        if (item.text == "Ask") chosen = static_cast<UINT>(item.id);
      }
      return chosen;
    }
    std::vector<std::string> names;
    UINT chosen = 0;
  } chooser;
  // The chooser lives on the stack, so the previous service is put back right after the click,
  // before the chooser can go out of scope.
  CMenuServiceA* previous = AfxSetMenuService(&chooser);
  CRect rowRect;
  // Row 1 is Alpha, since the root is expanded. The small offset into its rectangle makes the
  // click land on that row.
  window.Tree().GetItemRect(1, &rowRect, LVIR_BOUNDS);
  CWnd::AfxDispatchInput(&window.Tree(), WM_RBUTTONUP, 0, MAKELPARAM(rowRect.left + 5, rowRect.top + 3));
  AfxSetMenuService(previous);
  EXPECT_EQ(chooser.names, (Lines{"Open", "New Thing", "Ask", "Greyed View"}));
  // No answer was prepared, so the message box reports "ok".
  EXPECT_EQ(host.TakeMessages(), (Lines{"message: Proceed? -> ok"}));
  EXPECT_EQ(host.Status(), u"ask answered no");  // the snap-in hears only "yes" as yes
  // A close hook may keep the window; when all agree it goes.
  bool allow = false;
  int asked = 0;
  // The comma expression counts the call and then returns allow. Two WM_CLOSE messages must give
  // asked == 2, one refused and one agreed.
  window.AddCloseHook([&] { return ++asked, allow; });
  window.SendMessage(WM_CLOSE);
  EXPECT_FALSE(window.Closed());
  EXPECT_NE(window.GetSafeHwnd(), nullptr);
  allow = true;
  window.SendMessage(WM_CLOSE);
  EXPECT_TRUE(window.Closed());
  EXPECT_EQ(asked, 2);
  host.Close();
}

TEST_F(ConsoleTest, MenusCommandsVerbsAndMessageBoxes) {
  Run(std::string("add-snapin ") + kSnapin);
  // The extension's insertion point is refused for the primary snap-in.
  EXPECT_EQ(Run("menu Test Root/Alpha"),
            (Lines{"A0000000 1 0 Open", "A0000001 2 8 New Thing", "A0000002 3 0 Ask", "A0000003 4 1 Greyed View"}));
  // The number given to command is the second column of the menu listing, so 3 is "Ask". The
  // prepared "no" does not carry over: the same command in a later script gets "ok" again.
  EXPECT_EQ(Run("answer no\ncommand Test Root/Alpha 3\nstatus"), (Lines{"message: Proceed? -> no", "ask answered no"}));
  // Item 4 is the greyed one, so the console refuses it instead of passing it on.
  EXPECT_EQ(Run("command Test Root/Alpha 4", false), (Lines{"error: command 4: 0x80070005"}));
  EXPECT_EQ(Run("command Test Root/Alpha 3\nstatus"), (Lines{"message: Proceed? -> ok", "ask answered no"}));
  EXPECT_EQ(Run("answer yes\ndelete Test Root/Beta\nstatus"), (Lines{"message: Delete Beta? -> yes", "deleted"}));
  EXPECT_EQ(Run("delete Test Root/Alpha", false), (Lines{"error: delete: 0x80070005"}));  // the verb is hidden
  EXPECT_EQ(Run("refresh Test Root/Alpha\nstatus"), (Lines{"refreshed"}));
  EXPECT_EQ(Run("toolbar"), (Lines{"100 5 Run | Run it", "-"}));
  EXPECT_EQ(Run("button 100\nstatus"), (Lines{"button 100"}));
  EXPECT_EQ(Run("answer maybe", false), (Lines{"error: answer yes|no|cancel|ok"}));
  EXPECT_EQ(Run("frobnicate", false), (Lines{"error: unknown command \"frobnicate\""}));
}

// Binary mode keeps the bytes as they are for the comparison. A file that can't be opened reads as
// an empty string.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST_F(ConsoleTest, ConsoleFilesRoundTrip) {
  std::string file = registry.dir() + "/test.cvc";
  // Command 2 runs twice, and the snap-in's saved state below ends in 2.
  Run(std::string("add-snapin ") + kSnapin + "\ncommand Test Root/Alpha 2\ncommand Test Root/Alpha 2\n"
      "select Test Root/Alpha\nsave " + file);
  std::string bytes = readFile(file);
  // Each piece carries its explicit length, because the text holds zero bytes that would otherwise
  // end it early.
  std::string expected("CVCF\x01\x00\x00\x00\x01\x00\x00\x00", 12);
  // The class id of kSnapin as a GUID lies in memory: the first three fields are little-endian, so
  // 7E57C0DE becomes DE C0 57 7E.
  expected.append("\xDE\xC0\x57\x7E\x01\x00\x00\x40\x80\x00\x00\x00\x00\x00\x00\x01", 16);
  // A little-endian length of 11, then 11 characters: 15 bytes.
  expected.append("\x0B\x00\x00\x00TESTSTATE:2", 15);
  expected.append("\x01\x00\x00\x00\x02\x00\x00\x00", 8);
  // The selected path, one length and name per part: 4 + 9 and 4 + 5 make 22 bytes. "Alpha" is a
  // separate literal because its A is a hex digit and would be read into the \x00 before it.
  expected.append("\x09\x00\x00\x00Test Root\x05\x00\x00\x00" "Alpha", 22);
  expected.append("\x00\x00\x00\x00", 4);
  EXPECT_EQ(bytes, expected);

  ConsoleHost other;
  ConsoleDriver again(&other);
  Lines out;
  ASSERT_TRUE(again.RunScript("open " + file + "\nstatus", &out));
  EXPECT_EQ(out, (Lines{"selected Alpha"}));  // the saved selection
  std::string copy = registry.dir() + "/copy.cvc";
  ASSERT_TRUE(again.RunScript("save " + copy, &out));
  EXPECT_EQ(readFile(copy), bytes);  // the snap-in's stream came back

  // The whole file has 77 bytes. The cuts fall inside the leading mark, the 12-byte header, the
  // state's length (bytes 28 to 31) and the closing four bytes.
  for (size_t cut : {size_t{3}, size_t{10}, size_t{30}, bytes.size() - 1}) {
    // The temporary stream closes at the end of the statement, so the file is complete before open
    // reads it.
    std::ofstream(registry.dir() + "/cut.cvc", std::ios::binary) << bytes.substr(0, cut);
    Lines refused;
    EXPECT_FALSE(again.RunScript("open " + registry.dir() + "/cut.cvc", &refused));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].rfind("error: " + registry.dir() + "/cut.cvc: ", 0), 0u) << refused[0];
  }
}

// Error output is merged in, so messages count in the comparison too. If the program can't be
// started the result is empty and the callers' checks fail.
std::string runProgram(const std::string& args) {
  std::string cmd = comtest::BesideProgram("corvconsole") + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p != nullptr && fgets(buf, sizeof buf, p) != nullptr) out += buf;
  if (p != nullptr) pclose(p);
  return out;
}

TEST_F(ConsoleTest, TheProgramListsAndRunsAScript) {
  // The child has to see this test's private registry: the list holds exactly the two entries from
  // SetUp, and only the first is marked stand-alone.
  EXPECT_EQ(runProgram("--list-snapins"), std::string(kSnapin) + " Console Test (stand-alone)\n" + kExtension +
                                              " Console Test Extension\n");
  std::string script = registry.dir() + "/s.txt";
  std::ofstream(script) << "add-snapin " << kSnapin << "\nexpand Test Root\n";
  EXPECT_EQ(runProgram("--headless --driver " + script), "Alpha\nBeta\n");
  EXPECT_NE(runProgram("--help").find("usage: corvconsole"), std::string::npos);
}

}  // namespace
