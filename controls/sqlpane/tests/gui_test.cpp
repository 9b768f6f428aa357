// The control in its container under a virtual display, showing a formatted
// statement in the editor's colours, screenshotted (a smoke test, not a
// pixel comparison).
#include <gtest/gtest.h>

#include "client/zephrin/Libraries/Atomic/Sources/Atomic.h"
#include "controls/sqlpane/sqlpanectl.h"
#include "platform/win/tests/gui_main.h"

namespace {

TEST(SqlpaneOnScreen, AFormattedStatementInTheEditor) {
  // Comes first and is matched by TermEnvironment at the end, because the formatter's Strings need
  // the class library's environment.
  Atomic::InitEnvironment(nullptr, Atomic::Environment_Private);
  ASSERT_TRUE(SqlpaneRegisterClass(nullptr));
  {
    // The inner block makes the host's destructor run before the class is unregistered and the
    // environment ends.
    CAxContainerWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, "Sqlpane", WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(40, 40, 520, 360),
                              nullptr, 0));
    SqlpaneCtlObject* control = nullptr;
    ASSERT_EQ(SqlpaneCtlObject::New(nullptr, nullptr, &control), S_OK);
    ASSERT_EQ(host.AttachControl(static_cast<IOleObject*>(control)), S_OK);
    ASSERT_EQ(host.Activate(), S_OK);
    BSTR text = SysAllocString(
        u"select c.name, count(*) from city c left join people p on p.city = c.id where c.size > 10 "
        "and p.age between 20 and 30 group by c.name order by 2 desc");
    EXPECT_EQ(static_cast<ISqlpaneCtl*>(control)->put_Text(text), S_OK);
    // The caller still owns a BSTR passed to a property setter.
    SysFreeString(text);
    char shown[512] = {};
    GetWindowTextA(control->Editor(), shown, sizeof shown);
    // Fourteen characters reach just past the first indent: 6 for select, 2 for the line break, 4
    // blanks and "c.".
    EXPECT_EQ(std::string(shown).substr(0, 14), "select\r\n    c.");
    // Handles pending events before the window is captured.
    AfxQtProcessEvents();
    EXPECT_TRUE(AfxGuiTestShot(host.GetSafeHwnd(), "sqlpane.png"));
    host.Deactivate();
    host.DestroyWindow();
    // Gives back the reference obtained from New, once the host has deactivated the control and
    // destroyed its window.
    static_cast<IOleObject*>(control)->Release();
  }
  SqlpaneUnregisterClass(nullptr);
  Atomic::TermEnvironment();
}

}  // namespace

int main(int argc, char** argv) { return AfxGuiTestMain(argc, argv); }
