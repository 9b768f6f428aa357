// libgaugeview.so registered, its class found by its identifiers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "controls/gaugeview/gaugeview.h"
#include "platform/ax/axcontrol.h"
#include "platform/com/tests/com_test_env.h"

namespace {

TEST(GaugeviewModule, RegisteredAndFoundByItsProgIds) {
  comtest::PrivateRegistry registry;
  std::string path = comtest::BesideProgram("libgaugeview.so");
  void* module = dlopen(path.c_str(), RTLD_NOW);
  ASSERT_NE(module, nullptr) << dlerror();
  auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(reg(), S_OK);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Gaugeview.MeterGraphCombo", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_MeterGraphCombo));
  clsid = CLSID{};
  ASSERT_EQ(CLSIDFromProgID(u"Gaugeview.MeterGraphCombo.1", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_MeterGraphCombo));
  // The class object is offered (the gauge classes registered at load).
  auto get = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(module, "DllGetClassObject"));
  ASSERT_NE(get, nullptr);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(get(CLSID_MeterGraphCombo, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IUnknown* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMeterGraphCombo, reinterpret_cast<void**>(&object)), S_OK);
  object->Release();
  factory->Release();
  auto unreg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllUnregisterServer"));
  ASSERT_EQ(unreg(), S_OK);
  EXPECT_EQ(CLSIDFromProgID(u"Gaugeview.MeterGraphCombo", &clsid), CO_E_CLASSSTRING);
}

}  // namespace
