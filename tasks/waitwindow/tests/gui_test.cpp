// The wait window on a virtual display (xvfb-run, started by CTest): shown
// by its delay thread with messages, progress and Cancel, then saved as a
// screenshot (a smoke test, not a pixel comparison).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "mfc/standard/tests/recording.h"
#include "platform/win/qtwin.h"
#include "tasks/waitwindow/SmartWaitDlg.h"
#include "tasks/waitwindow/waitwindow.h"

namespace {

class NoCancel final : public CCancelFeedBackA {
 public:
  void OnCancel() override {}
};

TEST(WaitwindowGui, ShownWithMessagesProgressAndCancel) {
  RecordingBoxes boxes;
  ASSERT_TRUE(CWaitwindowI::Init(true, nullptr));
  NoCancel cancel;
  {
    CWaitwindow w(nullptr, true);
    w.m_pCancelFeedBack = &cancel;
    w.SetTitle("Loading orders", false);
    w.SetControls(CWaitwindowData::kMessageList | CWaitwindowData::kProgress | CWaitwindowData::kCancel, true);
    w.AddMsg("Reading orders.txt\nrow 1000");
    w.SetProgressPercent(0.4, true);
    w.Show(0);
    bool shown = false;
    for (int i = 0; i < 200 && !shown; ++i) {
      AfxQtProcessEvents();
      shown = WaitwindowDialog()->IsShown();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(shown);
    AfxQtProcessEvents();
    EXPECT_TRUE(AfxQtGrab(WaitwindowDialog(), "waitwindow.png"));
    w.m_pCancelFeedBack = nullptr;
  }
  AfxQtProcessEvents();
  EXPECT_TRUE(CWaitwindowI::Done());
  struct stat st;
  EXPECT_TRUE(stat("waitwindow.png", &st) == 0 && st.st_size > 100);
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!AfxQtStart(argc, argv)) {
    fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  const int r = RUN_ALL_TESTS();
  AfxQtStop();
  return r;
}
