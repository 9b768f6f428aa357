// In-process servers: registration rows, creation by class identifier and
// ProgID through the class root, module loading and unloading, aggregation.
#include <dlfcn.h>

#include "platform/com/com.h"
#include "platform/com/tests/com_test_util.h"
#include "platform/com/tests/testserver.h"

namespace {

using comtest::ClassKeyExists;
using comtest::ClassText;

// Path below the class root. The tests append subkey names to it, so it has no trailing backslash.
const char* kWidget = "CLSID\\{5A1C0001-7E2B-4C11-9A00-C0C0A0000001}";

// GoogleTest builds a new fixture for each test, so each one starts with an empty private registry
// and must call reg_ itself before it creates a registered class. The module opened here serves to
// reach its two registration entry points; creation through the runtime loads the module by the
// path found in the registry.
class ComServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = comtest::BesideProgram("libcomtestserver.so");
    handle_ = dlopen(module_.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failure here ends SetUp and skips the test body, but TearDown still runs, which is one
    // reason it checks the handle for null.
    ASSERT_NE(handle_, nullptr) << dlerror();
    reg_ = reinterpret_cast<DllRegisterServerFn>(dlsym(handle_, "DllRegisterServer"));
    unreg_ = reinterpret_cast<DllRegisterServerFn>(dlsym(handle_, "DllUnregisterServer"));
    ASSERT_TRUE(reg_ && unreg_);
  }
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
  }
  // As a member it exists before SetUp runs and is destroyed after TearDown, so registration done
  // by a test goes to the temporary store.
  comtest::PrivateRegistry registry_;
  std::string module_;
  void* handle_ = nullptr;
  DllRegisterServerFn reg_ = nullptr, unreg_ = nullptr;
};

TEST_F(ComServerTest, RegisterWritesExactlyItsRowsAndUnregisterRemovesThem) {
  char real[PATH_MAX];
  // The module registers its resolved path, so the expected text has to be resolved too before
  // comparing.
  ASSERT_NE(realpath(module_.c_str(), real), nullptr);
  for (int pass = 0; pass < 2; ++pass) {  // a second register changes nothing
    ASSERT_EQ(reg_(), S_OK);
    EXPECT_EQ(ClassText(kWidget), "Test Widget");
    EXPECT_EQ(ClassText(std::string(kWidget) + "\\InprocServer32"), real);
    EXPECT_EQ(ClassText(std::string(kWidget) + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(ClassText(std::string(kWidget) + "\\ProgID"), "Corvane.TestWidget");
    // Stored as a 32-bit number and printed by ClassText as unsigned: 4294967291 is 2^32 - 5, the
    // same bits as a signed -5.
    EXPECT_EQ(ClassText(std::string(kWidget) + "\\Version", "Build"), "dword:4294967291");
    EXPECT_EQ(ClassText("Corvane.TestWidget\\CLSID"), "{5A1C0001-7E2B-4C11-9A00-C0C0A0000001}");
    EXPECT_EQ(ClassText("TypeLib\\{5A1C0001-7E2B-4C11-9A00-C0C0A0000020}\\1.0"), "Test Widget 1.0 Type Library");
    EXPECT_EQ(ClassText("TypeLib\\{5A1C0001-7E2B-4C11-9A00-C0C0A0000020}\\1.0\\0\\linux64"), real);
  }
  // Only the rows' keys (and the folders above them) exist.
  HKEY clsid = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &clsid), ERROR_SUCCESS);
  char name[64];
  // size is both input and output: the enumeration replaces the buffer's room with the length of
  // the name. The loop therefore restores it before each further call, or the next name could be
  // refused as too long.
  DWORD size = sizeof name, n = 0;
  while (RegEnumKeyEx(clsid, n, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) size = sizeof name, ++n;
  RegCloseKey(clsid);
  // One key is the widget's; the other ends in 0002 and is among those checked for removal below.
  EXPECT_EQ(n, 2u);

  ASSERT_EQ(unreg_(), S_OK);
  for (const std::string& key : {std::string(kWidget), std::string(kWidget) + "\\InprocServer32",
                                  std::string("Corvane.TestWidget"),
                                  std::string("CLSID\\{5A1C0001-7E2B-4C11-9A00-C0C0A0000002}"),
                                  std::string("TypeLib\\{5A1C0001-7E2B-4C11-9A00-C0C0A0000020}")})
    EXPECT_FALSE(ClassKeyExists(key)) << key;
  EXPECT_EQ(unreg_(), S_OK);  // nothing left to remove
}

TEST_F(ComServerTest, CreatesByClassAndProgIdAndUnloadsWhenUnused) {
  ASSERT_EQ(reg_(), S_OK);
  // Drops the test's own hold on the library, leaving the runtime to load and unload it. From here
  // on reg_ and unreg_ must not be called, as they may point into unmapped code; the null handle
  // keeps TearDown from closing it twice.
  dlclose(handle_);
  handle_ = nullptr;

  CLSID byName;
  ASSERT_EQ(CLSIDFromProgID(u"Corvane.TestWidget", &byName), S_OK);
  EXPECT_TRUE(IsEqualCLSID(byName, CLSID_TestWidget));
  EXPECT_EQ(CLSIDFromProgID(u"Corvane.Nothing", &byName), CO_E_CLASSSTRING);

  ComPtr<IUnknown> unknown;
  ASSERT_EQ(CoCreateInstance(byName, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unknown.outVoid()), S_OK);
  EXPECT_EQ(ComLoadedModuleCount(), 1u);
  ComPtr<ITestWidget> widget;
  ASSERT_EQ(unknown->QueryInterface(IID_ITestWidget, widget.outVoid()), S_OK);
  ComPtr<IUnknown> again;
  ASSERT_EQ(widget->QueryInterface(IID_IUnknown, again.outVoid()), S_OK);
  EXPECT_EQ(again.get(), unknown.get());  // one identity
  void* other = nullptr;
  EXPECT_EQ(unknown->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  LONG value = 0;
  widget->GetValue(&value);
  EXPECT_EQ(value, 7);
  // Three pointers are held but they share one widget: the module counts objects, not references.
  EXPECT_EQ(widget->ModuleLocks(), 1);

  // Held objects keep the module; the last release lets it go.
  CoFreeUnusedLibraries();
  EXPECT_EQ(ComLoadedModuleCount(), 1u);
  // All three pointers must go before the object ends; one left over would keep the module loaded.
  unknown = ComPtr<IUnknown>();
  again = ComPtr<IUnknown>();
  widget = ComPtr<ITestWidget>();
  CoFreeUnusedLibraries();
  EXPECT_EQ(ComLoadedModuleCount(), 0u);

  // LockServer holds a module without objects; it loads again cleanly.
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_TestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.outVoid()),
            S_OK);
  factory->LockServer(TRUE);
  CoFreeUnusedLibraries();
  EXPECT_EQ(ComLoadedModuleCount(), 1u);
  factory->LockServer(FALSE);
  // The factory's code lives in the module, so its pointer must be released before the module can
  // be unloaded. Releasing it afterwards would call into code that is gone.
  factory = ComPtr<IClassFactory>();
  CoFreeUnusedLibraries();
  EXPECT_EQ(ComLoadedModuleCount(), 0u);
}

TEST_F(ComServerTest, RefusalsOfCreation) {
  ASSERT_EQ(reg_(), S_OK);
  // Starts as a non-null marker, so the null check below proves that a failed creation clears the
  // caller's pointer.
  void* object = reinterpret_cast<void*>(1);
  // A class the module lacks.
  EXPECT_EQ(CoCreateInstance(CLSID_TestMissing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  // The refused class may have left its module loaded, so the later check compares with this count
  // rather than with zero.
  size_t loaded = ComLoadedModuleCount();
  // No registration, a relative path, a missing file: nothing is loaded.
  const CLSID unknown = COM_GUID(0x5A1C0001, 0x7E2B, 0x4C11, 0x9A, 0x00, 0xC0, 0xC0, 0xA0, 0x00, 0x00, 0x09);
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
  // The first path names a real module but is relative, the second is absolute but missing, and
  // the third is a directory. Each pass overwrites the same registry value, and each gives the
  // same answer as a class that was never registered.
  for (const char* path : {"libcomtestserver.so", "/nonexistent/libcomtestserver.so", "/tmp"}) {
    const ComRegRow row = {"CLSID\\{5A1C0001-7E2B-4C11-9A00-C0C0A0000009}\\InprocServer32", nullptr,
                           ComRegKind::Text, path, 0};
    ASSERT_EQ(ComRegisterRows(&row, 1, ""), S_OK);
    EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG)
        << path;
  }
  EXPECT_EQ(ComLoadedModuleCount(), loaded);
  // Aggregation asks for IUnknown only.
  struct Outer : IUnknown {
    // This outer lives on the stack and is never freed by a count, so fixed answers are enough for
    // a creation that must be refused.
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
  } outer;
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, &outer, CLSCTX_INPROC_SERVER, IID_ITestWidget, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
}

// An outer object that keeps the widget's inner unknown: the widget's
// interfaces count on the outer, and the inner lives until the outer ends.
TEST_F(ComServerTest, AggregatedObjectCountsOnItsOuter) {
  ASSERT_EQ(reg_(), S_OK);
  struct Outer : IUnknown {
    ULONG count = 1;
    IUnknown* inner = nullptr;
    // Only IUnknown is answered here, with the outer itself. Other requests go to the inner
    // unknown, whose interfaces then add their reference to the outer.
    HRESULT QueryInterface(REFIID iid, void** object) override {
      if (IsEqualIID(iid, IID_IUnknown)) {
        *object = this;
        AddRef();
        return S_OK;
      }
      return inner->QueryInterface(iid, object);
    }
    ULONG AddRef() override { return ++count; }
    ULONG Release() override { return --count; }
  } outer;
  // Aggregation hands back the inner unknown, which keeps a count of its own. That is why the
  // outer's count is still 1 afterwards.
  ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  EXPECT_EQ(outer.count, 1u);
  ITestWidget* widget = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_ITestWidget, reinterpret_cast<void**>(&widget)), S_OK);
  EXPECT_EQ(outer.count, 2u);
  widget->AddRef();
  EXPECT_EQ(outer.count, 3u);
  IUnknown* identity = nullptr;
  // This raises the outer's count from 3 to 4. The three releases that follow, one for identity
  // and two for widget, bring it back to 1.
  widget->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  EXPECT_EQ(identity, &outer);  // the outer's identity, not the widget's
  identity->Release();
  widget->Release();
  widget->Release();
  EXPECT_EQ(outer.count, 1u);
  // The outer owns this reference and must give it up itself, after the widget pointers are gone,
  // since those do not keep the inner alive on their own.
  EXPECT_EQ(outer.inner->Release(), 0u);  // the inner goes with it (ASan checks the free)
  CoFreeUnusedLibraries();
  EXPECT_EQ(ComLoadedModuleCount(), 0u);
}

// The module and the program share one runtime: a class the module puts in
// the process's class table is found by the program.
TEST_F(ComServerTest, ModuleAndProgramShareOneClassTable) {
  ASSERT_EQ(reg_(), S_OK);
  ComPtr<ITestWidget> widget;
  ASSERT_EQ(CoCreateInstance(CLSID_TestWidget, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, widget.outVoid()),
            S_OK);
  ASSERT_EQ(widget->PublishInProcClass(), S_OK);
  ComPtr<ITestWidget> second;
  ASSERT_EQ(CoCreateInstance(CLSID_TestInProc, nullptr, CLSCTX_INPROC_SERVER, IID_ITestWidget, second.outVoid()),
            S_OK);
  // Only the second widget changes. The first still reads 7, so the two share a module but not
  // their state.
  second->SetValue(42);
  LONG value = 0;
  widget->GetValue(&value);
  EXPECT_EQ(value, 7);  // its own object
  // One lock for each of the two live widgets, so the object made from the published class counts
  // in the same module.
  EXPECT_EQ(widget->ModuleLocks(), 2);
}

}  // namespace
