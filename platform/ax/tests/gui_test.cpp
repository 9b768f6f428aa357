// The container with the test control under a virtual display: real
// windows open and a screenshot is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/ax/tests/testcontrol.h"
#include "platform/win/qtwin.h"
#include "platform/win/tests/gui_main.h"

namespace {

using namespace axtest;

// Opens a real container window, attaches and activates the test control in it, and checks that
// the control's window is visible and that a screenshot of the host reaches the disk. The
// picture's content is not compared, only that the file exists and is not empty.
TEST(AxGui, TheContainerShowsTheControl) {
  CAxContainerWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "Control container", WS_POPUP | WS_CAPTION | WS_VISIBLE,
                            CRect(20, 20, 420, 320), nullptr, 0));
  TestControlObject* control = nullptr;
  ASSERT_EQ(TestControlObject::New(nullptr, nullptr, &control), S_OK);
  ASSERT_EQ(host.AttachControl(static_cast<IOleObject*>(control)), S_OK);
  ASSERT_EQ(host.Activate(), S_OK);
  ASSERT_NE(control->Window(), nullptr);
  EXPECT_TRUE(control->Window()->IsWindowVisible());
  // Lets pending window events run before the grab, so the windows have had a chance to appear and
  // paint.
  AfxQtProcessEvents();
  std::string shot = "ax_container.png";
  EXPECT_TRUE(AfxQtGrab(&host, shot.c_str()));
  struct stat st;
  ASSERT_EQ(stat(shot.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);
  host.Deactivate();
  host.DestroyWindow();
  static_cast<IOleObject*>(control)->Release();
}

}  // namespace

int main(int argc, char** argv) { return AfxGuiTestMain(argc, argv); }
