// Under a virtual display (a smoke test with a screenshot): the kernel's
// error dialog on the English bundle, its details shown.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "explorer/kernel/ruxerrors.h"
#include "explorer/kernel/ruxmodule.h"
#include "explorer/kernel/ui/errordlg.h"
#include "explorer/kernel/ui/framedlg.h"
#include "explorer/kernel/ui/kernelwindows.h"
#include "platform/win/dlg.h"
#include "platform/win/tests/gui_main.h"

namespace {

TEST(ErrorDialogOnScreen, TheStatementShowsInTheDetails) {
  // Overwrites whatever LANG the environment holds, so the run does not depend on the machine's
  // setting.
  setenv("LANG", "C", 1);
  ASSERT_EQ(RuxModuleAttach(std::string(RUX_LANG_DIR) + "/libruxkernel.so"), S_OK);
  RuxKernelWindowsAttach(nullptr);
  IRuxErrors* errors = nullptr;
  ASSERT_EQ(RuxCreateErrors(&RuxModule(), nullptr, IID_IRuxErrors, reinterpret_cast<void**>(&errors)), S_OK);
  AddRuxError(errors, -4002, u"42S02", u"Table SALES.ORDERS2 does not exist in schema SALES.",
              u"CREATE VIEW SALES.BIG_ORDERS AS SELECT * FROM SALES.ORDERS2 WHERE AMOUNT > 1000");
  IRuxError* item = nullptr;
  errors->get_Item(0, &item);
  std::string statement;
  // Set before the dialog opens, because the call that opens it returns only after the dialog has
  // ended; the hook does the clicking, the reading and the closing.
  CDialog::SetModalHook([&](CDialog& d) {
    HWND h = d.GetSafeHwnd();
    AfxQtProcessEvents();
    // The button-up alone opens the details; the events are then run before the details window is
    // looked up and tested for visibility.
    SendMessageA(GetDlgItem(h, FRAME_ID_TOGGLE), WM_LBUTTONUP, 0, 0);
    AfxQtProcessEvents();
    HWND details = GetDlgItem(h, FRAME_ID_DETAILS);
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(IsWindowVisible(details));
    char text[256] = {};
    GetDlgItemTextA(details, RUX_IDC_STATEMENT, text, sizeof text);
    statement = text;
    EXPECT_TRUE(AfxGuiTestShot(h, "ruxkernel_error_dialog.png"));
    // Posted, not sent, so the dialog handles it after the hook has returned; it makes the dialog
    // box return IDOK.
    PostMessageA(h, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(RuxErrorDialogBox(nullptr, item), IDOK);
  // The lambda holds references to this test's locals, so it is removed before they go.
  CDialog::SetModalHook(nullptr);
  EXPECT_EQ(statement, "CREATE VIEW SALES.BIG_ORDERS AS SELECT * FROM SALES.ORDERS2 WHERE AMOUNT > 1000");
  // The item carries a reference of its own, apart from the collection's.
  item->Release();
  errors->Release();
}

}  // namespace

int main(int argc, char** argv) { return AfxGuiTestMain(argc, argv); }
