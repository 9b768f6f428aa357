// Three fed items of the control in its container under a virtual display
// after 40 samples, screenshotted (a smoke test, not a pixel comparison).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "controls/gaugeview/metergraphcombo.h"
#include "platform/win/qtwin.h"

namespace {

TEST(GaugeviewOnScreen, ThreeItemsAfterFortySamples) {
  ASSERT_TRUE(GaugeviewRegisterClasses(nullptr));
  CAxContainerWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "Gauges", WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(40, 40, 440, 400),
                            nullptr, 0));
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
      EXPECT_EQ(combo->SetComboValue(item, (i * (17 + 13 * item) + 20 * item) % 101), S_OK);
      SendMessageA(control->Item(item)->graph, WM_TIMER, kGraphTimer, 0);
    }
    AfxQtProcessEvents();
  }
  const char* shot = "gaugeview.png";
  EXPECT_TRUE(AfxQtGrab(&host, shot));
  struct stat st;
  ASSERT_EQ(stat(shot, &st), 0);
  EXPECT_GT(st.st_size, 100);
  host.Deactivate();
  host.DestroyWindow();
  static_cast<IOleObject*>(control)->Release();
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!AfxQtStart(argc, argv)) return 1;
  int r = RUN_ALL_TESTS();
  AfxQtStop();
  return r;
}
