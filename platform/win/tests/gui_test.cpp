// The Qt back end under a virtual display (xvfb-run, started by CTest):
// messages through Qt's loop, peers that follow their windows, a modal loop,
// and a screenshot as a smoke test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "platform/win/qtwin.h"
#include "platform/win/win.h"

namespace {

constexpr UINT WM_PING = WM_APP + 1;

class Target : public CWnd {
 public:
  std::vector<int> got;
  bool onGui = true;

 protected:
  LRESULT OnPing(WPARAM w, LPARAM) {
    onGui = onGui && AfxIsGuiThread();
    got.push_back(static_cast<int>(w));
    return static_cast<LRESULT>(w) + 1;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Target, CWnd)
  ON_MESSAGE(WM_PING, OnPing)
END_MESSAGE_MAP()

TEST(QtBackEnd, WorkerMessagesRunOnTheGuiThreadInOrder) {
  Target t;
  ASSERT_TRUE(t.CreateEx(0, nullptr, "target", WS_POPUP | WS_CAPTION, CRect(10, 10, 200, 100), nullptr, 0));
  LRESULT answer = 0;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) t.PostMessage(WM_PING, static_cast<WPARAM>(i));
    answer = t.SendMessage(WM_PING, 41);
  });
  AfxGetGuiLoop()->RunUntil([&] { return t.got.size() == 4; });
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(t.got, (std::vector<int>{0, 1, 2, 41}));
  EXPECT_TRUE(t.onGui);
}

const AfxDlgItem kItems[] = {
    {"BUTTON", "OK", IDOK, 10, 40, 40, 14, BS_DEFPUSHBUTTON | WS_VISIBLE, 0},
    {"STATIC", "A dialog drawn by the layer", 100, 10, 10, 150, 10, WS_VISIBLE, 0},
    {"RICHEDIT", "", 101, 10, 22, 150, 14, WS_VISIBLE | WS_BORDER, 0},
};
const AfxDlgTemplate kTemplate = {"Smoke", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 170, 60, "MS Sans Serif", 8,
                                  kItems, 3};
char kMark;
const AfxResource kDialog(reinterpret_cast<HINSTANCE>(&kMark), RT_DIALOG, 700, &kTemplate);

TEST(QtBackEnd, ModalDialogShowsAndEndsThroughTheQtLoop) {
  CDialog dlg(700);
  std::string shot = "win_dialog.png";  // in the build folder, where CTest runs it
  CDialog::SetModalHook([&](CDialog& d) {
    EXPECT_TRUE(d.IsWindowVisible());
    static_cast<CRichEditCtrl*>(d.GetDlgItem(101))->SetText("text in the field");
    EXPECT_TRUE(AfxQtGrab(&d, shot.c_str()));
    d.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  CDialog::SetModalHook(nullptr);
  struct stat st;
  ASSERT_EQ(stat(shot.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 100);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!AfxQtStart(argc, argv)) {
    fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  int r = RUN_ALL_TESTS();
  AfxQtStop();
  return r;
}
