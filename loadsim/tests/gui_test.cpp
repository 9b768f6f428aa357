// Under a virtual display (a smoke test with a screenshot): the simulator's
// window with a script's rows in the grid, one of them rejected, then its
// hexadecimal pane.
#include <gtest/gtest.h>

#include "loadsim/lsframe.h"
#include "loadsim/tests/fixtures.h"
#include "platform/win/tests/gui_main.h"

namespace {

class FrameOnScreen : public LoadSimRegistryFolder {};

TEST_F(FrameOnScreen, TheRowsOfTheCommandLineScript) {
  Write("d.txt", "1,one\n2,skp\n3,thr\n");
  const std::string script =
      Write("s.tyld", "IMPORT @" + Path("d.txt") + " {\nRECORD {\n a * ,\n b 3 \\n\n}\nSKIPIF b == 'skp'\nTABLE t { x a y b }\n}");
  CMainFrame f;
  const char* argv[] = {"corvloadsim", script.c_str()};
  ASSERT_TRUE(f.Create(760, 420, 2, argv));
  AfxQtProcessEvents();
  EXPECT_EQ(f.Grid().GetRowCount(), 4);
  // The settings may move the working folder: the picture goes where the test started.
  EXPECT_TRUE(AfxGuiTestShot(f.GetSafeHwnd(), (m_Cwd + "/corvloadsim.png").c_str()));
  // The hexadecimal pane in the text box.
  ASSERT_TRUE(f.RunCommand(ID_VIEW_HEX));
  AfxQtProcessEvents();
  EXPECT_TRUE(f.TextBox().IsWindowVisible());
  EXPECT_TRUE(AfxGuiTestShot(f.GetSafeHwnd(), (m_Cwd + "/corvloadsim_hex.png").c_str()));
}

}  // namespace

int main(int argc, char** argv) { return AfxGuiTestMain(argc, argv); }
