/*
 * Gathers property pages from snap-ins into modal sheets, and keeps a process-wide table of
 * numbered taskpad receivers. A sheet needs its calls in order: CreatePropertySheet records the
 * title and the data object, AddPrimaryPages and AddExtensionPages ask the snap-ins, which hand
 * their pages back through AddPage, and Show passes the gathered pages to PropertySheetA. One node
 * manager serves one sheet, while the receiver table is shared by all of them under its own lock.
 * A counted registration makes the class creatable through COM.
 */
#include "explorer/console/propsheet.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "explorer/console/consolehost.h"
#include "platform/win/help.h"
#include "platform/win/propsheet.h"

namespace {

// What a page's notify handle reaches: the snap-in that gave the pages.
struct NotifyTarget {
  // Must stay the first member: a page holds just the address of this handle, and notifyChange and
  // freeTarget cast it back to the whole NotifyTarget.
  MmcNotifyHandle handle;
  ComPtr<IUnknown> snapin;
  BOOL scope;
};

// The snap-in is called on the GUI thread, whichever thread the page speaks from. IComponentData
// is tried first and IComponent when that is missing, so an object with both interfaces hears of a
// change once.
void notifyChange(MmcNotifyHandle* h, LPARAM param) {
  auto* t = reinterpret_cast<NotifyTarget*>(h);
  auto tell = [t, param] {
    ComPtr<IComponentData> data;
    ComPtr<IComponent> component;
    if (SUCCEEDED(t->snapin->QueryInterface(IID_IComponentData, data.outVoid())))
      data->Notify(nullptr, MMCN_PROPERTY_CHANGE, t->scope, param);
    else if (SUCCEEDED(t->snapin->QueryInterface(IID_IComponent, component.outVoid())))
      component->Notify(nullptr, MMCN_PROPERTY_CHANGE, t->scope, param);
  };
  AfxCallOnGuiThread(tell);
}

void freeTarget(MmcNotifyHandle* h) { delete reinterpret_cast<NotifyTarget*>(h); }

// Special data objects are marker values, not pointers to real objects, so they are ruled out
// before MmcExtractData gets to use the pointer. The type is meaningful only when the answer is
// true.
bool nodeTypeOf(IDataObject* object, GUID* type) {
  return object != nullptr && !IS_SPECIAL_DATAOBJECT(object) &&
         SUCCEEDED(MmcExtractData(object, RegisterClipboardFormatA(CCF_NODETYPE), type, sizeof *type));
}

// The taskpad receivers by number.
struct Receivers {
  std::mutex lock;
  std::map<DWORD, ComPtr<IXReceiver>> byNumber;
  // Numbers start at 1 and count upward; a revoked number is not handed out again by Revoke, so a
  // stale URL does not reach a newer receiver.
  DWORD next = 1;
};
Receivers& receivers() {
  static Receivers r;
  return r;
}

class NodeManager : public ComObjectRoot,
                    public IPropertySheetProvider,
                    public IPropertySheetCallback,
                    public IDisplayHelp,
                    public IMmcReceiverTable {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {
        ComEntry<NodeManager, IPropertySheetProvider>(IID_IPropertySheetProvider),
        ComEntry<NodeManager, IPropertySheetCallback>(IID_IPropertySheetCallback),
        ComEntry<NodeManager, IDisplayHelp>(IID_IDisplayHelp),
        ComEntry<NodeManager, IMmcReceiverTable>(IID_IMmcReceiverTable),
        {nullptr, nullptr}};
    return rows;
  }
  HRESULT Register(IXReceiver* receiver, DWORD* number) override {
    if (receiver == nullptr || number == nullptr) return E_POINTER;
    Receivers& r = receivers();
    std::lock_guard<std::mutex> g(r.lock);
    *number = r.next++;
    r.byNumber[*number] = ComPtr<IXReceiver>(receiver);
    return S_OK;
  }
  HRESULT Revoke(DWORD number) override {
    ComPtr<IXReceiver> gone;  // released outside the lock
    Receivers& r = receivers();
    // The guard is declared after gone and therefore ends first. A receiver whose last release
    // calls back into this table would otherwise wait on a lock its own thread holds.
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.byNumber.find(number);
    if (it == r.byNumber.end()) return E_INVALIDARG;
    gone = std::move(it->second);
    r.byNumber.erase(it);
    return S_OK;
  }
  HRESULT Find(DWORD number, IXReceiver** receiver) override {
    if (receiver == nullptr) return E_POINTER;
    // found keeps the receiver alive until the caller's own reference is added below. For an
    // unknown number the caller's pointer is set to null as well.
    ComPtr<IXReceiver> found = ConsoleFindReceiver(number);
    *receiver = found.get();
    if (*receiver == nullptr) return E_INVALIDARG;
    (*receiver)->AddRef();
    return S_OK;
  }
  HRESULT ShowTopic(LPOLESTR topic) override { return ConsoleShowHelpTopic(topic); }
  // Destroys the pages that were added but not handed to a sheet; Show empties the list before it
  // opens one.
  ~NodeManager() {
    for (void* p : m_pages) DestroyPropertySheetPage(static_cast<HPROPSHEETPAGE>(p));
  }

  // Works once per node manager: m_created is not reset, so a second call answers E_UNEXPECTED
  // even after the first sheet has closed.
  HRESULT CreatePropertySheet(LPCOLESTR title, BOOL, MMC_COOKIE cookie, IDataObject* object, DWORD) override {
    if (m_created) return E_UNEXPECTED;
    m_created = true;
    m_title = title != nullptr ? AfxUtf8FromUtf16(std::u16string_view(title)) : std::string();
    m_cookie = cookie;
    m_object = ComPtr<IDataObject>(object);
    return S_OK;
  }
  // Sheets are modal here: none is ever open when a snap-in asks.
  HRESULT FindPropertySheet(MMC_COOKIE, IComponent*, IDataObject*) override { return S_FALSE; }
  HRESULT AddPrimaryPages(IUnknown* snapin, BOOL createHandle, HWND, BOOL scopePane) override {
    if (!m_created) return E_UNEXPECTED;
    if (snapin == nullptr) return E_POINTER;
    ComPtr<IExtendPropertySheet2> sheet;
    if (FAILED(snapin->QueryInterface(IID_IExtendPropertySheet2, sheet.outVoid()))) return E_NOINTERFACE;
    // S_FALSE is a success code that means no pages for this object, so the test is against S_OK
    // and not with FAILED.
    if (sheet->QueryPagesFor(m_object.get()) != S_OK) return S_FALSE;
    LONG_PTR handle = 0;
    if (createHandle) {
      // The target holds a reference on the snap-in, so a page can still notify it while the sheet
      // is up. Once the pages are made, they own the handle and free it.
      auto* t = new NotifyTarget{{notifyChange, freeTarget, nullptr}, ComPtr<IUnknown>(snapin), scopePane};
      handle = reinterpret_cast<LONG_PTR>(&t->handle);
    }
    HRESULT hr = sheet->CreatePropertyPages(this, handle, m_object.get());
    // After a failure no page is left to free the handle, so it is freed here, which also drops
    // the reference on the snap-in.
    if (FAILED(hr) && handle != 0) MMCFreeNotifyHandle(handle);
    return hr;
  }
  HRESULT AddExtensionPages() override {
    if (!m_created) return E_UNEXPECTED;
    GUID type;
    if (!nodeTypeOf(m_object.get(), &type)) return S_FALSE;
    // Extensions registered for the node type each get a chance: one that cannot be created or
    // declines the object is passed over and does not stop the rest. They get a notify handle of
    // 0, so their pages have none to report changes through.
    for (const CLSID& c : ConsoleExtensionsOf(type, "PropertySheet")) {
      ComPtr<IExtendPropertySheet2> extension;
      if (FAILED(CoCreateInstance(c, nullptr, CLSCTX_INPROC_SERVER, IID_IExtendPropertySheet2, extension.outVoid())))
        continue;
      if (extension->QueryPagesFor(m_object.get()) == S_OK) extension->CreatePropertyPages(this, 0, m_object.get());
    }
    return S_OK;
  }
  // The sheet runs modally over the window; its pages' handles end with it.
  HRESULT Show(LONG_PTR window, int page) override {
    if (!m_created) return E_UNEXPECTED;
    if (m_pages.empty()) return S_FALSE;
    std::vector<HPROPSHEETPAGE> pages;
    // The sheet takes over the page handles, so they move to a local list and m_pages is emptied
    // first. If they stayed, the destructor would destroy them a second time.
    for (void* p : m_pages) pages.push_back(static_cast<HPROPSHEETPAGE>(p));
    m_pages.clear();
    PROPSHEETHEADERA h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_DEFAULT;
    h.hwndParent = reinterpret_cast<HWND>(window);
    h.pszCaption = m_title.c_str();
    h.nPages = static_cast<UINT>(pages.size());
    // A start page out of range falls back to the first: with 3 pages, 2 is kept, while 3 and -1
    // both become 0.
    h.nStartPage = page >= 0 && static_cast<size_t>(page) < pages.size() ? static_cast<UINT>(page) : 0;
    h.phpage = pages.data();
    return PropertySheetA(&h) < 0 ? E_FAIL : S_OK;
  }

  HRESULT AddPage(void* page) override {
    if (page == nullptr) return E_INVALIDARG;
    m_pages.push_back(page);
    return S_OK;
  }
  // Removing a page also destroys it, so the caller must not use the handle afterwards. A page not
  // in the list is left alone and answers E_INVALIDARG.
  HRESULT RemovePage(void* page) override {
    for (size_t i = 0; i < m_pages.size(); ++i)
      if (m_pages[i] == page) {
        DestroyPropertySheetPage(static_cast<HPROPSHEETPAGE>(page));
        m_pages.erase(m_pages.begin() + static_cast<std::ptrdiff_t>(i));
        return S_OK;
      }
    return E_INVALIDARG;
  }

 private:
  bool m_created = false;
  std::string m_title;
  MMC_COOKIE m_cookie = 0;
  ComPtr<IDataObject> m_object;
  std::vector<void*> m_pages;
};

const ComClassEntry kClasses[] = {
    {&CLSID_NodeManager, ComObject<NodeManager>::Creator, nullptr, 0, nullptr, nullptr}};

std::mutex g_lock;
int g_holders = 0;
// Zero means that nothing is registered, either before the first holder or because the
// registration failed; the destructor then has nothing to revoke.
DWORD g_cookie = 0;

ComModule& nodeManagerModule() {
  static ComModule module(kClasses, 1);
  return module;
}

}  // namespace

// The copy is made under the lock and carries its own reference, so the receiver outlives a Revoke
// that comes right after.
ComPtr<IXReceiver> ConsoleFindReceiver(DWORD number) {
  Receivers& r = receivers();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.byNumber.find(number);
  return it != r.byNumber.end() ? it->second : ComPtr<IXReceiver>();
}

HRESULT ConsoleShowHelpTopic(LPCOLESTR topic) {
  if (topic == nullptr || *topic == 0) return E_INVALIDARG;
  std::string text = AfxUtf8FromUtf16(std::u16string_view(topic));
  // "a.chm::/b.htm" splits at 5 into the file "a.chm" and the page "/b.htm". Without a separator
  // the whole text is the file, and its table of contents opens.
  size_t sep = text.find("::");
  std::string file = text.substr(0, sep);
  if (sep == std::string::npos) {
    HtmlHelpA(nullptr, file.c_str(), HH_DISPLAY_TOC, 0);
    return S_OK;
  }
  std::string page = text.substr(sep + 2);
  HtmlHelpA(nullptr, file.c_str(), HH_DISPLAY_TOPIC, reinterpret_cast<DWORD_PTR>(page.c_str()));
  return S_OK;
}

HRESULT ConsoleCreateNodeManager(REFIID iid, void** object) {
  return ComObject<NodeManager>::Creator(nullptr, nullptr, iid, object);
}

ConsoleNodeManagerRegistration::ConsoleNodeManagerRegistration() {
  std::lock_guard<std::mutex> g(g_lock);
  // The first holder registers the class and later ones just raise the count; the matching
  // destructors lower it, and the last one revokes.
  if (g_holders++ > 0) return;
  ComPtr<IUnknown> factory;
  if (SUCCEEDED(nodeManagerModule().GetClassObject(CLSID_NodeManager, IID_IClassFactory, factory.outVoid())))
    CoRegisterClassObject(CLSID_NodeManager, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &g_cookie);
}

ConsoleNodeManagerRegistration::~ConsoleNodeManagerRegistration() {
  std::lock_guard<std::mutex> g(g_lock);
  if (--g_holders > 0 || g_cookie == 0) return;
  CoRevokeClassObject(g_cookie);
  g_cookie = 0;
}
