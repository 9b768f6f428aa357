// Under a virtual display (a smoke test with a screenshot): corvconsole's
// window with the test snap-in, its tree opened and Alpha's list shown.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "explorer/console/consolewnd.h"
#include "platform/com/tests/com_test_util.h"
#include "platform/registry/registry.h"
#include "platform/win/tests/gui_main.h"

namespace {

// Shows the console's window with the test snap-in twice, once built in this process and once by
// running the program, and checks that a picture comes out. Each test makes its own private
// registry and fills it through setText before a snap-in is loaded. The first test hands the class
// id straight to the host; the second goes through a driver script, so it also registers the name
// and the StandAlone key.
void setText(const std::string& key, const char* name, const char* text) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  if (text != nullptr)
    RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(strlen(text) + 1));
  RegCloseKey(k);
}

TEST(ConsoleOnScreen, TheTreeAndTheListOfTheTestSnapin) {
  comtest::PrivateRegistry registry;
  const char* snapin = "{7E57C0DE-0001-4000-8000-000000000001}";
  setText(std::string("Software\\Classes\\CLSID\\") + snapin + "\\InprocServer32", nullptr,
          comtest::BesideProgram("libconsoletestsnapin.so").c_str());
  ConsoleHost host;
  CLSID clsid;
  ASSERT_EQ(CLSIDFromString(u"{7E57C0DE-0001-4000-8000-000000000001}", &clsid), S_OK);
  std::string error;
  ASSERT_TRUE(host.AddSnapin(clsid, &error)) << error;
  {
    ConsoleWindow window(&host);
    ASSERT_TRUE(window.Create("corvconsole", 760, 420));
    // Row 0 is the root; opening it makes Alpha row 1 for the click that follows.
    window.ToggleRow(0);
    window.ClickRow(1);
    // Lets pending window events run, so that the picture shows the list as filled by the click.
    AfxQtProcessEvents();
    EXPECT_EQ(window.Results().GetItemCount(), 2);  // first, second (no extension registered here)
    EXPECT_TRUE(AfxGuiTestShot(window.GetSafeHwnd(), "corvconsole.png"));
  }
  // The window was destroyed at the end of the block above, so the host closes with no window
  // still using it.
  host.Close();
}

// The program itself: a script before the window, then its picture.
TEST(ConsoleOnScreen, TheProgramOpensItsWindowAfterAScript) {
  comtest::PrivateRegistry registry;
  const char* snapin = "{7E57C0DE-0001-4000-8000-000000000001}";
  setText(std::string("Software\\Classes\\CLSID\\") + snapin + "\\InprocServer32", nullptr,
          comtest::BesideProgram("libconsoletestsnapin.so").c_str());
  setText(std::string("Software\\Microsoft\\MMC\\SnapIns\\") + snapin, "NameString", "Console Test");
  setText(std::string("Software\\Microsoft\\MMC\\SnapIns\\") + snapin + "\\StandAlone", nullptr, nullptr);
  std::string script = registry.dir() + "/s.txt", shot = "corvconsole_program.png";
  std::ofstream(script) << "add-snapin " << snapin << "\nselect Test Root/Alpha\n";
  // Removes a picture left by an earlier run; otherwise the stat below could succeed without this
  // run having written one.
  std::remove(shot.c_str());
  std::string cmd = comtest::BesideProgram("corvconsole") + " --driver " + script + " --screenshot " + shot;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
  // Zero means that the program ended by itself with exit code 0.
  EXPECT_EQ(pclose(p), 0) << out;
  // add-snapin prints nothing, so the select line is the whole output.
  EXPECT_EQ(out, "selected Test Root/Alpha\n");
  struct stat st;
  ASSERT_EQ(stat(shot.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 100);
}

}  // namespace

int main(int argc, char** argv) { return AfxGuiTestMain(argc, argv); }
