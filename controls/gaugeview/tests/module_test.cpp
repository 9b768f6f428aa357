// libgaugeview.so registered, its class found by its identifiers.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "controls/gaugeview/gaugeview.h"
#include "platform/ax/axcontrol.h"

namespace {

// A registry of the test's own (the registry header and the window
// layer's cannot meet in one unit).
struct PrivateRegistry {
  PrivateRegistry() {
    char tmpl[] = "/tmp/corvane_gaugeXXXXXX";
    dir = mkdtemp(tmpl);
    setenv("CORVANE_REGISTRY", dir.c_str(), 1);
  }
  ~PrivateRegistry() {
    unsetenv("CORVANE_REGISTRY");
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

std::string BesideProgram(const char* name) {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return name;
  exe[n] = 0;
  return (std::filesystem::path(exe).parent_path() / name).string();
}

TEST(GaugeviewModule, RegisteredAndCreatedByItsProgId) {
  PrivateRegistry registry;
  std::string path = BesideProgram("libgaugeview.so");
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
