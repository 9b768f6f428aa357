// The task's wizard on a virtual display (xvfb-run, started by CTest),
// saved as a screenshot with its page filled (a smoke test, not a pixel
// comparison).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "mfc/standard/tests/recording.h"
#include "platform/win/qtwin.h"
#include "tasks/usertask/CustomWizard.h"
#include "tasks/usertask/usertask.h"

namespace {

TEST(UsertaskGui, TheWizardPageWithATask) {
  RecordingBoxes boxes;
  CCustomTask task;
  task.SetName("Daily load");
  task.SetAppPath("/bin/true");
  task.SetArgs("--orders /data/orders.txt");
  task.SetEnvVars("REGION=north\0MODE=full\0");
  task.SetPipeOutPath("/tmp/Daily_load_output.txt");
  CDialog::SetModalHook([&](CDialog& d) {
    AfxQtProcessEvents();
    d.SendMessage(WM_TASKCORE_IDLEUPDATE);
    AfxQtProcessEvents();
    EXPECT_TRUE(AfxQtGrab(&d, "usertask_wizard.png"));
    d.EndDialog(IDCANCEL);
  });
  EXPECT_FALSE(task.Setup(nullptr));
  CDialog::SetModalHook(nullptr);
  struct stat st;
  EXPECT_TRUE(stat("usertask_wizard.png", &st) == 0 && st.st_size > 100);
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
