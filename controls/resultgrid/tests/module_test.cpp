// libresultgrid.so registered, made by its ProgID and shown in a container.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "controls/resultgrid/resultgrid.h"
#include "platform/ax/axcontrol.h"
#include "platform/com/tests/com_test_env.h"

namespace {

TEST(ResultgridModule, RegisteredAndMadeByItsProgId) {
  comtest::PrivateRegistry registry;
  AfxWinInit();
  void* module = dlopen(comtest::BesideProgram("libresultgrid.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  ASSERT_EQ(reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"))(), S_OK);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Resultgrid.SqlResultView", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_SqlResultView));
  // The versioned name is looked up into the same variable, so the class created below is the one
  // this second lookup gave.
  ASSERT_EQ(CLSIDFromProgID(u"Resultgrid.SqlResultView.1", &clsid), S_OK);
  {
    // This block has to end before the module is unregistered and closed: view and host then give
    // up their references while the control's code is still mapped.
    CAxContainerWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0));
    ASSERT_EQ(host.CreateControl(clsid), S_OK);
    ASSERT_EQ(host.Activate(), S_OK);
    ComPtr<ISqlResultView> view;
    ASSERT_EQ(host.Control()->QueryInterface(IID_ISqlResultView, view.outVoid()), S_OK);
    // Starts at 0, so the 1000 checked below can only have been written by the control.
    LONG buffer = 0;
    ASSERT_EQ(view->get_BufferSize(&buffer), S_OK);
    EXPECT_EQ(buffer, 1000);
    host.Deactivate();
    host.DestroyWindow();
  }
  ASSERT_EQ(reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllUnregisterServer"))(), S_OK);
  // The same lookup that succeeded above now has to fail, which shows that unregistering removed
  // the ProgID.
  EXPECT_EQ(CLSIDFromProgID(u"Resultgrid.SqlResultView", &clsid), CO_E_CLASSSTRING);
  dlclose(module);
  CoFreeUnusedLibraries();
}

}  // namespace
