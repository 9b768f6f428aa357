// A server module for the tests: one registered class, a second row
// registered under its path that its table lacks, and a class it puts in
// the process's class table on request.
#include "platform/com/tests/testserver.h"

namespace {

class TestWidget : public ComObjectRoot, public ITestWidget {
 public:
  // The table ends with a pair of nulls in place of a count, so new interfaces go before that row.
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<TestWidget, ITestWidget>(IID_ITestWidget), {nullptr, nullptr}};
    return rows;
  }
  HRESULT GetValue(LONG* value) override {
    *value = m_value;
    return S_OK;
  }
  HRESULT SetValue(LONG value) override {
    m_value = value;
    return S_OK;
  }
  HRESULT PublishInProcClass() override;
  // Reports on the module the widget was created with; widgets from InProcFactory are given
  // gModule too.
  LONG ModuleLocks() override { return Module()->LockCount(); }

 private:
  // A new widget reports 7 until SetValue changes it.
  LONG m_value = 7;
};

// Text rows carry their value in the fourth column, the Dword row in the last. 0xFFFFFFFB has its
// top bit set and would read as -5 if taken as signed. The last row names CLSID_TestMissing, for
// which kClasses has no entry.
constexpr ComRegRow kWidgetRows[] = {
    {"CLSID\\{5A1C0001-7E2B-4C11-9A00-C0C0A0000001}", nullptr, ComRegKind::Text, "Test Widget", 0},
    {"CLSID\\{5A1C0001-7E2B-4C11-9A00-C0C0A0000001}\\InprocServer32", nullptr, ComRegKind::Text, "%MODULE%", 0},
    {"CLSID\\{5A1C0001-7E2B-4C11-9A00-C0C0A0000001}\\InprocServer32", "ThreadingModel", ComRegKind::Text, "Both", 0},
    {"CLSID\\{5A1C0001-7E2B-4C11-9A00-C0C0A0000001}\\ProgID", nullptr, ComRegKind::Text, "Corvane.TestWidget", 0},
    {"CLSID\\{5A1C0001-7E2B-4C11-9A00-C0C0A0000001}\\Version", "Build", ComRegKind::Dword, nullptr, 0xFFFFFFFBu},
    {"Corvane.TestWidget", nullptr, ComRegKind::Text, "Test Widget", 0},
    {"Corvane.TestWidget\\CLSID", nullptr, ComRegKind::Text, "{5A1C0001-7E2B-4C11-9A00-C0C0A0000001}", 0},
    {"CLSID\\{5A1C0001-7E2B-4C11-9A00-C0C0A0000002}\\InprocServer32", nullptr, ComRegKind::Text, "%MODULE%", 0},
};

constexpr ComClassEntry kClasses[] = {
    {&CLSID_TestWidget, ComObject<TestWidget>::Creator, kWidgetRows, std::size(kWidgetRows), nullptr, nullptr},
};

constexpr ComTypeLib kTypeLib = {&LIBID_TestWidget, 1, 0, "Test Widget 1.0 Type Library"};

// The module is given pointers to both tables, which therefore have static storage.
ComModule gModule(kClasses, std::size(kClasses), &kTypeLib);

// The in-process class: a factory of widgets, published once.
class InProcFactory : public ComObjectRoot, public IClassFactory {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<InProcFactory, IClassFactory>(IID_IClassFactory),
                                             {nullptr, nullptr}};
    return rows;
  }
  // Widgets are created against gModule, although the factory itself is created with no module.
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    return ComObject<TestWidget>::Create(&gModule, outer, iid, object);
  }
  // Reports success without changing any count.
  HRESULT LockServer(BOOL) override { return S_OK; }
};

// Keeps the registration's cookie, with 0 meaning not published. gPublished is declared after
// gModule and so is destroyed before it, which means the class is revoked while the module object
// still exists.
struct Published {
  DWORD cookie = 0;
  ~Published() {
    if (cookie != 0) CoRevokeClassObject(cookie);
  }
} gPublished;

// A second call returns S_FALSE and registers nothing, since only one cookie can be remembered for
// the revocation. The local reference to the factory ends with this method.
HRESULT TestWidget::PublishInProcClass() {
  if (gPublished.cookie != 0) return S_FALSE;
  ComPtr<IUnknown> factory;
  // The factory holds no module lock: the table's reference is revoked at the end.
  HRESULT hr = ComObject<InProcFactory>::Create(nullptr, nullptr, IID_IUnknown, factory.outVoid());
  if (FAILED(hr)) return hr;
  return CoRegisterClassObject(CLSID_TestInProc, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                               &gPublished.cookie);
}

}  // namespace

COM_SERVER_EXPORTS(gModule)
