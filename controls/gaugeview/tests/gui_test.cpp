// Three fed items of the control in its container under a virtual display
// after 40 samples, screenshotted (a smoke test, not a pixel comparison).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "controls/gaugeview/metergraphcombo.h"
#include "platform/com/tests/com_test_env.h"
#include "platform/win/qtwin.h"

namespace {

TEST(GaugeviewOnScreen, ThreeItemsAfterFortySamples) {
  ASSERT_TRUE(GaugeviewRegisterClasses(nullptr));
  CAxContainerWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "Gauges", WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(40, 40, 440, 400),
                            nullptr, 0));
  // New hands out a reference that belongs to the test; the Release at the end gives it back.
  MeterGraphComboObject* control = nullptr;
  ASSERT_EQ(MeterGraphComboObject::New(nullptr, nullptr, &control), S_OK);
  ASSERT_EQ(host.AttachControl(static_cast<IOleObject*>(control)), S_OK);
  ASSERT_EQ(host.Activate(), S_OK);
  IMeterGraphCombo* combo = control;
  for (const char16_t* name : {u"CPU", u"Memory", u"Disk"}) {
    BSTR b = SysAllocString(name);
    EXPECT_EQ(combo->AddCombo(b), S_OK);
    SysFreeString(b);
  }
  EXPECT_EQ(combo->put_Warning(60), S_OK);
  EXPECT_EQ(combo->put_Critical(85), S_OK);
  for (int i = 0; i < 40; ++i) {
    for (LONG item = 0; item < 3; ++item) {
      // The remainder keeps values within 0..100, and the step differs by item so the curves do
      // too: at i = 3 the items get 51, 9 and 68.
      EXPECT_EQ(combo->SetComboValue(item, (i * (17 + 13 * item) + 20 * item) % 101), S_OK);
      // Sending the timer message by hand takes a sample per value without waiting for the
      // interval to pass.
      SendMessageA(control->Item(item)->graph, WM_TIMER, kGraphTimer, 0);
    }
    AfxQtProcessEvents();
  }
  const char* shot = "gaugeview.png";
  EXPECT_TRUE(AfxQtGrab(&host, shot));
  struct stat st;
  ASSERT_EQ(stat(shot, &st), 0);
  // The size merely shows that an image was written, not what is in it.
  EXPECT_GT(st.st_size, 100);
  host.Deactivate();
  host.DestroyWindow();
  static_cast<IOleObject*>(control)->Release();
}

// A program's exit status and standard error.
struct ProgramRun {
  // Stays -1 when the program could not be started or was ended by a signal.
  int status = -1;
  std::string err;
};
ProgramRun RunProgram(std::vector<std::string> args) {
  ProgramRun run;
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFd[1], 2);
    close(pipeFd[0]);
    close(pipeFd[1]);
    std::vector<char*> argv;
    // These pointers lead into args, which is this function's own copy and outlives the loop;
    // execv wants the list closed by a null.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached when execv failed. Leaving by _exit skips the exit handlers and buffered output
    // inherited from the test process.
    _exit(127);
  }
  // While the parent holds a write end open, read cannot report the end and the loop below would
  // hang.
  close(pipeFd[1]);
  char buf[512];
  // Reads to the end before waiting: a child that fills the pipe would block, and waitpid with it.
  for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;) run.err.append(buf, static_cast<size_t>(n));
  close(pipeFd[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// The module's control in another program's container: registered with
// corvregsvr, shown and fed by corvaxdemo.
TEST(GaugeviewOnScreen, TheModulesControlInTheDemoContainer) {
  comtest::PrivateRegistry registry;
  ASSERT_EQ(RunProgram({CORVREGSVR_PATH, GAUGEVIEW_MODULE_PATH}).status, 0);
  const char* shot = "gaugeview_demo.png";
  // Removes the picture of an earlier run, which would otherwise satisfy the stat below.
  unlink(shot);
  ProgramRun shown = RunProgram({CORVAXDEMO_PATH, "--size", "360x320", "--screenshot", shot, "Gaugeview.MeterGraphCombo",
                          "AddCombo:CPU", "AddCombo:Memory", "Warning=60", "SetComboValue:0,40", "SetComboValue:1,75"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  struct stat st;
  ASSERT_EQ(stat(shot, &st), 0);
  EXPECT_GT(st.st_size, 100);

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Status 1 goes with calls that were understood and refused, 2 with arguments that could not be
  // read. SetComboValue:1,5 is refused because one item has index 0 alone.
  const Case cases[] = {
      {{"Gaugeview.NoSuch"}, 1, "no control is registered as Gaugeview.NoSuch"},
      {{"--screenshot", "refused.png", "Gaugeview.MeterGraphCombo", "AddCombo:CPU", "SetComboValue:1,5"},
       1,
       "SetComboValue: E_INVALIDARG"},
      {{"Gaugeview.MeterGraphCombo", "NoSuchMember:1"}, 1, "NoSuchMember: DISP_E_UNKNOWNNAME"},
      {{"Gaugeview.MeterGraphCombo", "AddCombo"}, 2, "cannot read 'AddCombo'"},
      {{"--size", "10x10000", "Gaugeview.MeterGraphCombo"}, 2, "cannot read '--size'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{CORVAXDEMO_PATH};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun r = RunProgram(args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(RunProgram({CORVREGSVR_PATH, "-u", GAUGEVIEW_MODULE_PATH}).status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first because it takes the test framework's own flags out of argv before Qt sees the
  // rest.
  testing::InitGoogleTest(&argc, argv);
  if (!AfxQtStart(argc, argv)) return 1;
  int r = RUN_ALL_TESTS();
  AfxQtStop();
  return r;
}
