// libgaugeview.so as a host meets it: registered, found by its identifiers,
// made by class identifier and shown in the host's own container.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "controls/gaugeview/gaugeview.h"
#include "platform/ax/axcontrol.h"
#include "platform/com/tests/com_test_env.h"
#include "platform/win/win32.h"

namespace {

const char* const kGraphClass = "TccGraphXControl";
const char* const kMeterClass = "TccMeterXControl";

template <class F>
F Entry(void* module, const char* name) {
  return reinterpret_cast<F>(dlsym(module, name));
}

bool ClassKnown(const char* name) {
  WNDCLASSEXA entry{};
  return GetClassInfoExA(nullptr, name, &entry) != FALSE;
}

BOOL CollectChild(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

// The host's window classes took the meter's name first: the module offers
// no class object and takes the graph's registration back. Run in a fresh
// process, where the module is not loaded yet.
int LoadWithTheMeterNameTaken() {
  AfxWinInit();
  WNDCLASSEXA taken{};
  taken.cbSize = sizeof taken;
  taken.lpfnWndProc = DefWindowProcA;
  taken.lpszClassName = kMeterClass;
  if (RegisterClassExA(&taken) == 0) return 2;
  void* module = dlopen(comtest::BesideProgram("libgaugeview.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return 3;
  auto get = Entry<HRESULT (*)(REFCLSID, REFIID, void**)>(module, "DllGetClassObject");
  void* factory = &taken;
  if (get == nullptr || get(CLSID_MeterGraphCombo, IID_IClassFactory, &factory) != CLASS_E_CLASSNOTAVAILABLE)
    return 4;
  if (factory != nullptr) return 5;
  if (ClassKnown(kGraphClass)) return 6;  // the graph's registration taken back
  dlclose(module);
  if (!ClassKnown(kMeterClass)) return 7;  // the host's entry stays
  return 0;
}

TEST(GaugeviewModuleDeathTest, ANameTakenBeforeLoadLeavesNoClassObject) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(LoadWithTheMeterNameTaken()), testing::ExitedWithCode(0), "");
}

TEST(GaugeviewModule, RegisteredAndShownInTheHostsContainer) {
  comtest::PrivateRegistry registry;
  AfxWinInit();
  void* module = dlopen(comtest::BesideProgram("libgaugeview.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  ASSERT_EQ(Entry<HRESULT (*)()>(module, "DllRegisterServer")(), S_OK);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Gaugeview.MeterGraphCombo.1", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_MeterGraphCombo));
  ASSERT_EQ(CLSIDFromProgID(u"Gaugeview.MeterGraphCombo", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_MeterGraphCombo));
  // Loaded, the module's gauge classes are in the host's one class table.
  EXPECT_TRUE(ClassKnown(kGraphClass));
  EXPECT_TRUE(ClassKnown(kMeterClass));

  {
    CAxContainerWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 250), nullptr, 0));
    ASSERT_EQ(host.CreateControl(clsid), S_OK);
    ASSERT_EQ(host.Activate(), S_OK);
    ComPtr<IOleInPlaceObject> inPlace;
    ASSERT_EQ(host.Control()->QueryInterface(IID_IOleInPlaceObject, inPlace.outVoid()), S_OK);
    HWND window = nullptr;
    ASSERT_EQ(inPlace->GetWindow(&window), S_OK);
    EXPECT_EQ(GetParent(window), host.GetSafeHwnd());

    // The host feeds it through dispatch, by name.
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(host.Control()->QueryInterface(IID_IDispatch, dispatch.outVoid()), S_OK);
    auto call = [&](const char16_t* name, std::vector<VARIANT> args) {
      DISPID id = 0;
      LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
      HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
      if (FAILED(hr)) return hr;
      DISPPARAMS p{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
      hr = dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr);
      for (VARIANT& v : args) VariantClear(&v);
      return hr;
    };
    VARIANT cpu;
    VariantInit(&cpu);
    cpu.vt = VT_BSTR;
    cpu.bstrVal = SysAllocString(u"CPU");
    ASSERT_EQ(call(u"AddCombo", {cpu}), S_OK);
    VARIANT index, value;  // arguments in reverse order
    VariantInit(&index);
    VariantInit(&value);
    index.vt = value.vt = VT_I4;
    index.lVal = 0;
    value.lVal = 42;
    ASSERT_EQ(call(u"SetComboValue", {value, index}), S_OK);

    std::vector<HWND> children;
    EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
    HWND meter = nullptr;
    for (HWND c : children) {
      char name[64] = {};
      GetClassNameA(c, name, sizeof name);
      if (std::string(name) == kMeterClass) meter = c;
    }
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(GetParent(meter), window);
    EXPECT_EQ(SendMessageA(meter, MTRM_GETVALUE, 0, 0), 42);
    host.Deactivate();
    host.DestroyWindow();
  }

  // Unregistered, and with nothing of it alive the module unloads and takes
  // its classes out.
  ASSERT_EQ(Entry<HRESULT (*)()>(module, "DllUnregisterServer")(), S_OK);
  EXPECT_EQ(CLSIDFromProgID(u"Gaugeview.MeterGraphCombo", &clsid), CO_E_CLASSSTRING);
  dlclose(module);
  CoFreeUnusedLibraries();
  EXPECT_EQ(ComLoadedModuleCount(), 0u);
  EXPECT_FALSE(ClassKnown(kGraphClass));
  EXPECT_FALSE(ClassKnown(kMeterClass));
}

}  // namespace
