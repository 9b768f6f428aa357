// libsqlpane.so as a host meets it: registered, made by its ProgID, shown
// in the host's own container and driven by name through IDispatch.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "controls/sqlpane/sqlpane.h"
#include "platform/ax/axcontrol.h"
#include "platform/ax/testing/axsinks.h"
#include "platform/com/tests/com_test_env.h"
#include "platform/registry/registry.h"
#include "platform/win/win32.h"

namespace {

// The LPARAM carries the caller's vector; returning TRUE keeps the enumeration going.
BOOL CollectChild(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

bool EditorClassKnown() {
  WNDCLASSEXA entry{};
  return GetClassInfoExA(nullptr, "TccSQLEditorControl", &entry) != FALSE;
}

// The host registered the editor's class first: the module offers no class
// object, and its unload leaves the host's entry. Run in a fresh process,
// where the module is not loaded yet.
int LoadWithTheEditorNameTaken() {
  AfxWinInit();
  WNDCLASSEXA taken{};
  taken.cbSize = sizeof taken;
  taken.lpfnWndProc = DefWindowProcA;
  taken.lpszClassName = "TccSQLEditorControl";
  // Each step that can fail has its own exit code, 2 to 6, so the death test's report shows which
  // one did.
  if (RegisterClassExA(&taken) == 0) return 2;
  void* module = dlopen(comtest::BesideProgram("libsqlpane.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return 3;
  auto get = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(dlsym(module, "DllGetClassObject"));
  // Starts as a non-null pointer, so the later null check proves that the module cleared the
  // output on failure.
  void* factory = &taken;
  if (get == nullptr || get(CLSID_SqlpaneCtl, IID_IClassFactory, &factory) != CLASS_E_CLASSNOTAVAILABLE) return 4;
  if (factory != nullptr) return 5;
  dlclose(module);
  if (!EditorClassKnown()) return 6;
  return 0;
}

TEST(SqlpaneModuleDeathTest, ANameTakenBeforeLoadLeavesNoClassObject) {
  // The threadsafe style starts the test program anew for the child instead of only forking, which
  // gives the fresh process this check needs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(LoadWithTheEditorNameTaken()), testing::ExitedWithCode(0), "");
}

TEST(SqlpaneModule, RegisteredAndMadeByItsProgId) {
  comtest::PrivateRegistry registry;
  AfxWinInit();
  void* module = dlopen(comtest::BesideProgram("libsqlpane.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  ASSERT_EQ(reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"))(), S_OK);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Sqlpane.SqlpaneCtl", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_SqlpaneCtl));
  ASSERT_EQ(CLSIDFromProgID(u"Sqlpane.SqlpaneCtl.1", &clsid), S_OK);
  EXPECT_TRUE(EditorClassKnown());  // registered while the module is loaded
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{AAF3F670-D540-11D5-BB5E-0080C8E6544E}\\Insertable", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  if (key != nullptr) RegCloseKey(key);
  {
    // The host, the interface pointers and the control must all be gone before dlclose, because
    // their code lives in the module; the block ends their lifetimes in time.
    CAxContainerWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0));
    ASSERT_EQ(host.CreateControl(clsid), S_OK);
    std::vector<std::string> log;
    AxScriptedSink* sink = AxNewScriptedSink("s", false, DIID__ISqlpaneCtlEvents, &log);
    DWORD cookie = 0;
    ASSERT_EQ(host.Connect(DIID__ISqlpaneCtlEvents, static_cast<IPropertyNotifySink*>(sink), &cookie), S_OK);
    // The connection keeps its own reference to the sink, so the test can drop the one it was
    // created with.
    sink->Release();
    ASSERT_EQ(host.Activate(), S_OK);
    // Activation alone fires event 1; setting the text below adds event 2.
    EXPECT_EQ(log, std::vector<std::string>{"s event 1"});

    ComPtr<IDispatch> control;
    ASSERT_EQ(host.Control()->QueryInterface(IID_ISqlpaneCtl, control.outVoid()), S_OK);
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Text")};
    DISPID id = 0;
    ASSERT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    VARIANT value;
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(u"select a, b from t where c = 1");
    // IDispatch requires the new value of a property put to be passed as an argument named
    // DISPID_PROPERTYPUT, hence one argument and one named argument.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&value, &named, 1, 1};
    ASSERT_EQ(control->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
    // Frees the BSTR as well; Invoke leaves the arguments with the caller.
    VariantClear(&value);
    EXPECT_EQ(log, (std::vector<std::string>{"s event 1", "s event 2"}));

    // The module's editor window shows the formatted text.
    HWND window = nullptr;
    ComPtr<IOleInPlaceObject> inPlace;
    ASSERT_EQ(host.Control()->QueryInterface(IID_IOleInPlaceObject, inPlace.outVoid()), S_OK);
    ASSERT_EQ(inPlace->GetWindow(&window), S_OK);
    std::vector<HWND> children;
    EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
    // The control's window has exactly one child, the editor, so children[0] below is the window
    // whose text is compared.
    ASSERT_EQ(children.size(), 1u);
    char text[256] = {};
    GetWindowTextA(children[0], text, sizeof text);
    // Clause keywords stand on lines of their own with their contents indented by four blanks; the
    // blank before some line breaks is part of the expected output.
    EXPECT_STREQ(text, "select\r\n    a,\r\n    b \r\nfrom\r\n    t \r\nwhere\r\n    c = 1");
    host.Deactivate();
    host.DestroyWindow();
  }
  ASSERT_EQ(reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllUnregisterServer"))(), S_OK);
  // With the registration removed, the ProgID no longer resolves.
  EXPECT_EQ(CLSIDFromProgID(u"Sqlpane.SqlpaneCtl", &clsid), CO_E_CLASSSTRING);
  // Drops only the handle this test opened. COM holds another from creating the control, which
  // CoFreeUnusedLibraries lets go, and only then can the module unload and take its window class
  // along.
  dlclose(module);
  CoFreeUnusedLibraries();
  EXPECT_FALSE(EditorClassKnown());
}

}  // namespace
