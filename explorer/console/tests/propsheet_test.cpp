// The console's property sheets with a snap-in of the test program (its
// pages are this process's window layer's): the Properties verb collects
// the snap-in's two pages and an extension's page, OK applies every page
// that was shown, a page's change notice reaches the snap-in as
// MMCN_PROPERTY_CHANGE, Cancel applies nothing, and the verb is refused
// where the snap-in did not enable it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explorer/console/consoledriver.h"
#include "explorer/console/propsheet.h"
#include "platform/com/tests/com_test_util.h"
#include "platform/registry/registry.h"
#include "platform/win/dlg.h"
#include "platform/win/help.h"
#include "platform/win/propsheet.h"

namespace propsheettest {

// Supplies a snap-in and an extension from inside the test program and watches the console's
// property sheets work with them. The fixture registers both as class objects, adds the snap-in to
// a host and finds its root node. Opening the sheet calls CreatePropertyPages on each, and addPage
// turns every request into a page that shares one template and PageProc. What the pages and the
// snap-in hear goes into g_log, whose order the tests compare. Tests work the sheet through a
// modal hook or a driver script.
inline constexpr CLSID kSheetSnapin = COM_GUID(0x7E57C0DE, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x01);
inline constexpr CLSID kSheetExtension = COM_GUID(0x7E57C0DE, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x02);
inline constexpr GUID kRootType = COM_GUID(0x7E57C0DE, 0x0002, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0xA0);
constexpr const char* kRootTypeText = "{7E57C0DE-0002-4000-8000-0000000000A0}";
constexpr const char* kExtensionText = "{7E57C0DE-0002-4000-8000-000000000002}";

// Shared by the page procedure and the snap-in, so one list shows the order between page and
// snap-in events. SetUp empties it for each test.
std::vector<std::string> g_log;

// A page template of the test's own module.
char g_module;
// The variable's own address serves as a module handle that nothing else in the process can share.
// The template is registered under it, and addPage must name the same handle to find it.
HINSTANCE PageModule() { return reinterpret_cast<HINSTANCE>(&g_module); }
const AfxDlgItem kEdit[] = {{"EDIT", "", 10, 4, 4, 80, 12, WS_TABSTOP, 0}};
const AfxDlgTemplate kPage{"Page", WS_CHILD, 0, 0, 0, 120, 60, nullptr, 0, kEdit, 1};
// Registers the template as dialog 800 of that module, the number addPage asks for.
const AfxResource kPageEntry(PageModule(), RT_DIALOG, 800, &kPage);

// One per page, allocated in addPage and carried in the page record's lParam. PageCallback deletes
// it when the page is released.
struct PageInfo {
  std::string name;
  LONG_PTR handle;  // the console's notify handle, or 0
  // Set for at most one page per handle, so that the handle is freed once.
  bool releasesHandle;
};

// At WM_INITDIALOG lParam is the page record, and the record's own lParam is the PageInfo. It is
// kept in DWLP_USER, because later messages don't bring the record along.
INT_PTR CALLBACK PageProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* info = reinterpret_cast<PageInfo*>(reinterpret_cast<const PROPSHEETPAGEA*>(lParam)->lParam);
    SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(info));
    // A value changed: the sheet's Apply comes on.
    SendMessageA(GetParent(hwnd), PSM_CHANGED, reinterpret_cast<WPARAM>(hwnd), 0);
    return TRUE;
  }
  auto* info = reinterpret_cast<PageInfo*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  // Messages sent before WM_INITDIALOG find no PageInfo yet and are left to the default handling.
  if (message != WM_NOTIFY || info == nullptr) return FALSE;
  const auto* n = reinterpret_cast<const PSHNOTIFY*>(lParam);
  if (n->hdr.code == PSN_APPLY) {
    g_log.push_back("apply " + info->name);
    // The 42 comes back as the last argument of the snap-in's Notify, which logs "property change
    // 1 42". A page without a handle logs its apply alone.
    if (info->handle != 0) MMCPropertyChangeNotify(info->handle, 42);
  } else if (n->hdr.code == PSN_RESET) {
    g_log.push_back("reset " + info->name);
  }
  // A dialog procedure gives a notification's result through DWLP_MSGRESULT and returns TRUE. Zero
  // accepts the apply and also lets the sheet switch from one page to another.
  SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, 0);
  return TRUE;
}

// Runs for pages that were never shown as well, so cleanup belongs here and not in PageProc. After
// PSPCB_RELEASE the PageInfo is gone.
UINT CALLBACK PageCallback(HWND, UINT code, PROPSHEETPAGEA* record) {
  auto* info = reinterpret_cast<PageInfo*>(record->lParam);
  if (code == PSPCB_RELEASE) {
    if (info->releasesHandle) MMCFreeNotifyHandle(info->handle);
    delete info;
  }
  // At creation a nonzero result lets the page be made; at release the result is ignored.
  return 1;
}

HRESULT addPage(IPropertySheetCallback* callback, const char* title, LONG_PTR handle, bool releasesHandle) {
  PROPSHEETPAGEA r{};
  r.dwSize = PROPSHEETPAGEA_V2_SIZE;
  // PSP_USECALLBACK makes the sheet call PageCallback; without it the PageInfo would stay
  // allocated. PSP_USETITLE puts the given title on the tab in place of the template's "Page".
  r.dwFlags = PSP_USECALLBACK | PSP_USETITLE;
  r.hInstance = PageModule();
  r.pszTemplate = MAKEINTRESOURCE(800);
  r.pszTitle = title;
  r.pfnDlgProc = PageProc;
  r.lParam = reinterpret_cast<LPARAM>(new PageInfo{title, handle, releasesHandle});
  r.pfnCallback = PageCallback;
  // The record may live on the stack, as creating the page copies it. The PageInfo now belongs to
  // the page.
  return callback->AddPage(CreatePropertySheetPageA(&r));
}

// The root node's data object: its node type and name.
class Node : public ComObjectRoot, public IDataObject {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<Node, IDataObject>(IID_IDataObject), {nullptr, nullptr}};
    return rows;
  }
  MMC_COOKIE cookie = 0;
  HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  // Writes into memory the caller provides. The stream is made with FALSE for delete-on-release,
  // so letting it go leaves the caller's block alive.
  HRESULT GetDataHere(FORMATETC* f, STGMEDIUM* m) override {
    ComPtr<IStream> s;
    if (f == nullptr || m == nullptr || FAILED(CreateStreamOnHGlobal(m->hGlobal, FALSE, s.out()))) return E_FAIL;
    if (f->cfFormat == RegisterClipboardFormatA(CCF_NODETYPE)) return s->Write(&kRootType, 16, nullptr);
    // Ten characters of two bytes each, so 20 bytes are written.
    if (f->cfFormat == RegisterClipboardFormatA(CCF_DISPLAY_NAME)) return s->Write(u"Sheet Root", 20, nullptr);
    return E_FAIL;
  }
  HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IUnknown**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, IUnknown*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IUnknown**) override { return E_NOTIMPL; }
};

// Hands on the pointer from New without another AddRef, so releasing it is up to the caller. On
// failure *out is left untouched.
HRESULT newNode(IDataObject** out) {
  ComObject<Node>* n = nullptr;
  HRESULT hr = ComObject<Node>::New(nullptr, nullptr, &n);
  if (SUCCEEDED(hr)) *out = n;
  return hr;
}

// Read at each MMCN_SELECT, so a test can switch the verb off between two sheets. SetUp turns it
// back on.
bool g_propertiesVerb = true;

class SheetComponent : public ComObjectRoot, public IComponent {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<SheetComponent, IComponent>(IID_IComponent), {nullptr, nullptr}};
    return rows;
  }
  // Notify uses this pointer, so it depends on Initialize having run; Destroy drops it again.
  HRESULT Initialize(IConsole2* console) override {
    m_console = ComPtr<IConsole2>(console);
    return S_OK;
  }
  HRESULT Notify(IDataObject*, UINT event, LPARAM, LPARAM) override {
    if (event == MMCN_SELECT) {
      ComPtr<IConsoleVerb> verbs;
      m_console->QueryConsoleVerb(verbs.out());
      verbs->SetVerbState(MMC_VERB_PROPERTIES, ENABLED, g_propertiesVerb);
    }
    return S_OK;
  }
  HRESULT Destroy(MMC_COOKIE) override {
    m_console = ComPtr<IConsole2>();
    return S_OK;
  }
  HRESULT QueryDataObject(MMC_COOKIE, DWORD, IDataObject** out) override { return newNode(out); }
  // S_FALSE with no view type asks for the console's standard list view.
  HRESULT GetResultViewType(MMC_COOKIE, LPOLESTR* type, LONG* options) override {
    *type = nullptr;
    *options = 0;
    return S_FALSE;
  }
  HRESULT GetDisplayInfo(RESULTDATAITEM*) override { return S_OK; }
  HRESULT CompareObjects(IDataObject*, IDataObject*) override { return S_FALSE; }

 private:
  ComPtr<IConsole2> m_console;
};

// One object plays three parts: it owns the scope tree, supplies the property pages and names the
// help file. The console reaches each part through QueryInterface, so an interface must also have
// a row in the table below, ahead of the null row that ends it.
class SheetSnapin : public ComObjectRoot, public IComponentData, public IExtendPropertySheet2, public ISnapinHelp2 {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {
        ComEntry<SheetSnapin, IComponentData>(IID_IComponentData),
        ComEntry<SheetSnapin, IExtendPropertySheet2>(IID_IExtendPropertySheet2),
        ComEntry<SheetSnapin, ISnapinHelp2>(IID_ISnapinHelp2), {nullptr, nullptr}};
    return rows;
  }
  // The string comes from CoTaskMemAlloc because the caller frees it. sizeof counts bytes and
  // std::size counts characters, both with the terminator: 56 bytes for 28 characters.
  HRESULT GetHelpTopic(LPOLESTR* file) override {
    const char16_t text[] = u"/opt/corvane/help/sheet.chm";
    *file = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof text));
    std::char_traits<char16_t>::copy(*file, text, std::size(text));
    return S_OK;
  }
  // S_FALSE and a null pointer tell the console that there are no further help files.
  HRESULT GetLinkedTopics(LPOLESTR* files) override {
    *files = nullptr;
    return S_FALSE;
  }
  HRESULT Initialize(IUnknown*) override { return S_OK; }
  HRESULT CreateComponent(IComponent** out) override {
    ComObject<SheetComponent>* c = nullptr;
    HRESULT hr = ComObject<SheetComponent>::New(nullptr, nullptr, &c);
    if (SUCCEEDED(hr)) *out = c;
    return hr;
  }
  HRESULT Notify(IDataObject* object, UINT event, LPARAM arg, LPARAM param) override {
    // For this event the console should pass no data object. If one arrives, " ?" is added to the
    // line and the log comparison fails.
    if (event == MMCN_PROPERTY_CHANGE)
      g_log.push_back("property change " + std::to_string(arg) + " " + std::to_string(param) +
                      (object == nullptr ? "" : " ?"));
    return S_OK;
  }
  HRESULT Destroy() override { return S_OK; }
  HRESULT QueryDataObject(MMC_COOKIE, DWORD, IDataObject** out) override { return newNode(out); }
  // The name points to a literal, which stays valid for the whole run. It is also the path under
  // which SetUp looks up the root.
  HRESULT GetDisplayInfo(SCOPEDATAITEM* item) override {
    item->displayname = const_cast<LPOLESTR>(u"Sheet Root");
    return S_OK;
  }
  HRESULT CompareObjects(IDataObject*, IDataObject*) override { return S_FALSE; }
  // Two pages; the first one keeps the handle and frees it when it goes.
  HRESULT CreatePropertyPages(IPropertySheetCallback* callback, LONG_PTR handle, IDataObject* object) override {
    GUID type{};
    // Goes through Node::GetDataHere, which shows that the object passed in can be asked for its
    // node type.
    EXPECT_EQ(MmcExtractData(object, RegisterClipboardFormatA(CCF_NODETYPE), &type, sizeof type), S_OK);
    EXPECT_NE(handle, 0);
    // "General" takes the handle and the duty to free it. "Advanced" gets 0, so its apply sends no
    // change notice and the handle isn't freed twice.
    addPage(callback, "General", handle, true);
    return addPage(callback, "Advanced", 0, false);
  }
  HRESULT QueryPagesFor(IDataObject*) override { return S_OK; }
  HRESULT GetWatermarks(IDataObject*, intptr_t*, intptr_t*, intptr_t*, BOOL*) override { return E_NOTIMPL; }
};

// An extension adding one page to the root's node type.
class SheetExtension : public ComObjectRoot, public IExtendPropertySheet2 {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {
        ComEntry<SheetExtension, IExtendPropertySheet2>(IID_IExtendPropertySheet2), {nullptr, nullptr}};
    return rows;
  }
  HRESULT CreatePropertyPages(IPropertySheetCallback* callback, LONG_PTR handle, IDataObject*) override {
    // An extension receives no notify handle here, so its page passes 0 on and has nothing to
    // free.
    EXPECT_EQ(handle, 0);
    return addPage(callback, "Extension", 0, false);
  }
  HRESULT QueryPagesFor(IDataObject*) override { return S_OK; }
  HRESULT GetWatermarks(IDataObject*, intptr_t*, intptr_t*, intptr_t*, BOOL*) override { return E_NOTIMPL; }
};

const ComClassEntry kClasses[] = {
    {&kSheetSnapin, ComObject<SheetSnapin>::Creator, nullptr, 0, nullptr, nullptr},
    {&kSheetExtension, ComObject<SheetExtension>::Creator, nullptr, 0, nullptr, nullptr}};

// Sets up everything in this process: class objects instead of a library on disk, a private
// registry for the extension entry, and a host that already holds the snap-in. Tests start from
// root_.
class PropertySheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    g_log.clear();
    g_propertiesVerb = true;
    for (const CLSID* c : {&kSheetSnapin, &kSheetExtension}) {
      ComPtr<IUnknown> factory;
      ASSERT_EQ(module_.GetClassObject(*c, IID_IClassFactory, factory.outVoid()), S_OK);
      DWORD cookie = 0;
      // Registering the factory lets COM create the class by its id without an InprocServer32 key.
      // The cookie is kept to revoke it in TearDown.
      ASSERT_EQ(CoRegisterClassObject(*c, factory.get(), CLSCTX_INPROC_SERVER, 0, &cookie), S_OK);
      cookies_.push_back(cookie);
    }
    HKEY k = nullptr;
    std::string key = std::string("Software\\Microsoft\\MMC\\NodeTypes\\") + kRootTypeText + "\\Extensions\\PropertySheet";
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The value's name carries the extension's class id. Its data is an empty string, so the size
    // of 1 is the terminator alone.
    RegSetValueEx(k, kExtensionText, 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    RegCloseKey(k);
    std::string error;
    ASSERT_TRUE(host_.AddSnapin(kSheetSnapin, &error)) << error;
    root_ = host_.FindPath("Sheet Root");
    ASSERT_NE(root_, 0);
  }
  void TearDown() override {
    // The host lets go of its snap-ins first; the class objects are revoked after that.
    host_.Close();
    for (DWORD c : cookies_) CoRevokeClassObject(c);
  }
  comtest::PrivateRegistry registry_;
  // The 2 is the number of rows in kClasses; a class added there has to be counted here as well.
  ComModule module_{kClasses, 2};
  std::vector<DWORD> cookies_;
  ConsoleHost host_;
  HSCOPEITEM root_ = 0;
};

TEST_F(PropertySheetTest, OkAppliesTheShownPagesAndTheChangeReachesTheSnapin) {
  std::vector<std::string> tabs;
  // The hook acts as the user once the sheet is up. It captures tabs by reference, so the previous
  // hook is restored before tabs goes out of scope.
  auto previous = CDialog::SetModalHook([&](CDialog& d) {
    HWND h = d.GetSafeHwnd();
    tabs.push_back(d.GetWindowText().str());
    SendMessageA(h, PSM_SETCURSEL, 1, 0);  // the second page is shown too
    SendMessageA(h, PSM_PRESSBUTTON, PSBTN_OK, 0);
  });
  EXPECT_EQ(host_.Properties(root_), S_OK);
  CDialog::SetModalHook(previous);
  EXPECT_EQ(tabs, std::vector<std::string>{"Sheet Root"});
  // "Extension" is missing because its page was never shown. The change line directly follows its
  // page's apply, so the notice arrives before the next page applies.
  EXPECT_EQ(g_log, (std::vector<std::string>{"apply General", "property change 1 42", "apply Advanced"}));
}

TEST_F(PropertySheetTest, TheDriverPrintsTheSheetAndCancelAppliesNothing) {
  ConsoleDriver driver(&host_);
  std::vector<std::string> out;
  ASSERT_TRUE(driver.RunScript("properties Sheet Root cancel", &out));
  // The driver prints the sheet's title and then its tabs, with the extension's page after the
  // snap-in's own.
  EXPECT_EQ(out, std::vector<std::string>{"sheet: Sheet Root | General, Advanced, Extension"});
  // Opening the sheet shows just the first page, so Cancel resets that one alone.
  EXPECT_EQ(g_log, (std::vector<std::string>{"reset General"}));
  g_log.clear();
  out.clear();
  ASSERT_TRUE(driver.RunScript("properties Sheet Root apply", &out));
  // Apply, then OK: the shown page applies at each.
  EXPECT_EQ(g_log, (std::vector<std::string>{"apply General", "property change 1 42", "apply General",
                                             "property change 1 42"}));

  // Where the snap-in did not enable the verb, there is no sheet.
  g_propertiesVerb = false;
  out.clear();
  EXPECT_FALSE(driver.RunScript("properties Sheet Root ok", &out));
  EXPECT_EQ(out, std::vector<std::string>{"error: properties: 0x80070005"});
}

// Takes the place of the help service for its lifetime and records calls instead of opening a
// viewer. The destructor puts the previous service back, so recorders must end in reverse order of
// their creation.
class HelpRecorder final : public CHtmlHelpServiceA {
 public:
  HelpRecorder() { previous_ = AfxSetHtmlHelpService(this); }
  ~HelpRecorder() { AfxSetHtmlHelpService(previous_); }
  // Logs file, command and page. The page is worked out for HH_DISPLAY_TOPIC only; other commands
  // leave it empty, hence the trailing space in the first expected line.
  bool Show(HWND, const char* file, UINT command, DWORD_PTR data) override {
    shown.push_back(std::string(file) + " " + std::to_string(command) + " " +
                    (command == HH_DISPLAY_TOPIC ? AfxHtmlHelpPage(file, command, data).str() : std::string()));
    return true;
  }
  std::vector<std::string> shown;

 private:
  CHtmlHelpServiceA* previous_;
};

TEST_F(PropertySheetTest, HelpOfTheSnapinAndOfAPageGoesToTheHelpService) {
  HelpRecorder help;
  ConsoleDriver driver(&host_);
  std::vector<std::string> out;
  ASSERT_TRUE(driver.RunScript("help Sheet Root", &out));
  // From a page: any module's copy of the console library reaches the
  // console through its node manager.
  EXPECT_EQ(MMCPropertyHelp(const_cast<LPOLESTR>(u"/opt/corvane/help/sheet.chm::/general.htm")), S_OK);
  // The first line comes from GetHelpTopic by way of the driver. In the second, the part after
  // "::" has become a page in a directory named after the help file.
  EXPECT_EQ(help.shown, (std::vector<std::string>{"/opt/corvane/help/sheet.chm 1 ",
                                                  "/opt/corvane/help/sheet.chm 0 /opt/corvane/help/sheet/general.htm"}));
  EXPECT_EQ(MMCPropertyHelp(const_cast<LPOLESTR>(u"")), E_INVALIDARG);
}

TEST_F(PropertySheetTest, TheNodeManagerRefusesOutOfOrderCallsAndIsCreatable) {
  ComPtr<IPropertySheetProvider> sheet;
  ASSERT_EQ(CoCreateInstance(CLSID_NodeManager, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySheetProvider,
                             sheet.outVoid()),
            S_OK);
  // Both calls need a sheet, and CreatePropertySheet has not run yet.
  EXPECT_EQ(sheet->AddExtensionPages(), E_UNEXPECTED);
  EXPECT_EQ(sheet->Show(0, 0), E_UNEXPECTED);
  ComPtr<IDataObject> node;
  ASSERT_EQ(newNode(node.out()), S_OK);
  ASSERT_EQ(sheet->CreatePropertySheet(u"Own", TRUE, 0, node.get(), 0), S_OK);
  // One provider holds one sheet at a time; a second create is refused while the first exists.
  EXPECT_EQ(sheet->CreatePropertySheet(u"Again", TRUE, 0, node.get(), 0), E_UNEXPECTED);
  EXPECT_EQ(sheet->Show(0, 0), S_FALSE);  // no pages
  ComPtr<IPropertySheetCallback> callback;
  // The page callback is another interface of the provider itself, so pages added through it land
  // in the sheet made above.
  ASSERT_EQ(sheet->QueryInterface(IID_IPropertySheetCallback, callback.outVoid()), S_OK);
  EXPECT_EQ(callback->AddPage(nullptr), E_INVALIDARG);
  // A page added and taken back is destroyed with its handle.
  addPage(callback.get(), "Gone", 0, false);
  EXPECT_EQ(callback->RemovePage(reinterpret_cast<void*>(1)), E_INVALIDARG);
  // A zero handle is refused, which is why PageProc checks for it before sending a notice.
  EXPECT_EQ(MMCPropertyChangeNotify(0, 1), E_INVALIDARG);
}

}  // namespace propsheettest
