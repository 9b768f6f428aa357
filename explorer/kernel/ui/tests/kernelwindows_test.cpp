// The module's start registers its two window classes, global, with the
// kernel as instance; a window of each works as its control.
#include <gtest/gtest.h>

#include "explorer/kernel/ui/kernelwindows.h"
#include "explorer/kernel/ui/spring.h"
#include "worksheet/editor/sqleditor.h"

namespace {

TEST(KernelWindowsTest, TheSpringAndTheEditorClassesAreRegisteredGlobal) {
  AfxWinInit();
  // A made-up handle that is only compared, never read through; its value is easy to recognise in
  // the class data.
  auto* kernel = reinterpret_cast<HINSTANCE>(0x5000);
  RuxKernelWindowsAttach(kernel);
  RuxKernelWindowsAttach(nullptr);  // once per process

  WNDCLASSEXA spring{}, expectSpring{};
  // Supplies the window procedure to compare with, so the test need not name it.
  FillSpringClass(&expectSpring);
  ASSERT_TRUE(GetClassInfoExA(nullptr, kRuxSpringClass, &spring));
  // Compared as a whole, so an additional style bit fails too.
  EXPECT_EQ(spring.style, static_cast<UINT>(CS_PARENTDC | CS_GLOBALCLASS));
  EXPECT_EQ(spring.lpfnWndProc, expectSpring.lpfnWndProc);
  // Still the handle of the first attach: the second one, with null, did not replace it.
  EXPECT_EQ(spring.hInstance, kernel);
  EXPECT_EQ(spring.hbrBackground, nullptr);

  WNDCLASSEXA editor{}, expectEditor{};
  SqlEditorFillClass(&expectEditor);
  ASSERT_TRUE(GetClassInfoExA(nullptr, kRuxEditorClass, &editor));
  EXPECT_EQ(editor.style, static_cast<UINT>(CS_DBLCLKS | CS_GLOBALCLASS));
  EXPECT_EQ(editor.lpfnWndProc, expectEditor.lpfnWndProc);
  EXPECT_EQ(editor.cbWndExtra, 20);
  EXPECT_EQ(editor.hInstance, kernel);

  // A window made by the kernel's editor name is the SQL editor.
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0));
  HWND host = frame.GetSafeHwnd();
  // For a child window the menu argument carries the control's id, here 310.
  HWND edit = CreateWindowExA(0, kRuxEditorClass, "", WS_CHILD | WS_VISIBLE | 1, 0, 0, 300, 200, host,
                              reinterpret_cast<HMENU>(310), kernel, nullptr);
  ASSERT_NE(edit, nullptr);
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("select 1"));
  char text[32] = {};
  // Writing the text and reading it back by messages shows that the class's own procedure serves
  // the window.
  SendMessageA(edit, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "select 1");
  EXPECT_EQ(SendMessageA(edit, SEDM_GETSHOWSPACES, 0, 0), 0);
  HWND toggle = CreateWindowExA(0, kRuxSpringClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 155, 15, host,
                                reinterpret_cast<HMENU>(16), kernel, nullptr);
  ASSERT_NE(toggle, nullptr);
  // Destroying the frame also destroys its children, the editor and the spring, so neither is
  // destroyed by itself.
  frame.DestroyWindow();
}

}  // namespace
