// A snap-in for the console's tests: a root "Test Root" with "Alpha" and
// "Beta", a result list under Alpha, context menus at the four insertion
// points, a toolbar, verbs, message boxes and a saved state; and a
// namespace extension of Alpha's node type.
#include <cstring>
#include <string>

#include "platform/mmc/mmc.h"

namespace {

// Serves two COM classes to a console under test: a snap-in that adds Alpha and Beta below its
// root, and an extension that adds a node below Alpha. The snap-in creates a component that fills
// the result list and handles verbs and the toolbar. Most of what the handlers do is reported as
// status text, where a test can read it. Each Initialize stores console interfaces that later
// calls use unchecked, so it has to come first, and Destroy lets them go.
inline constexpr CLSID CLSID_TestSnapin = COM_GUID(0x7E57C0DE, 0x0001, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x01);
inline constexpr CLSID CLSID_TestExtension = COM_GUID(0x7E57C0DE, 0x0001, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x02);
inline constexpr GUID kRootType = COM_GUID(0x7E57C0DE, 0x0001, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0xA0);
inline constexpr GUID kAlphaType = COM_GUID(0x7E57C0DE, 0x0001, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0xA1);
// Shared by Beta and the extension's node, so an extension registered for Alpha's type does not
// apply to them.
inline constexpr GUID kOtherType = COM_GUID(0x7E57C0DE, 0x0001, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0xA2);

// The module whose lock every object of it holds.
ComModule* testModule();

enum Cookie : MMC_COOKIE { kRoot = 0, kAlpha = 1, kBeta = 2, kExtension = 3 };

// Never returns null: any other value, such as -1 or a result row's 11, gets the extension's name.
// A data object made for row 11 is therefore read back by cookieOf as kExtension.
const char16_t* nameOf(MMC_COOKIE c) {
  switch (c) {
    case kRoot: return u"Test Root";
    case kAlpha: return u"Alpha";
    case kBeta: return u"Beta";
    default: return u"Extension Node";
  }
}

// A node's data object: its node type, name and snap-in.
class Node : public ComObjectRoot, public IDataObject {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<Node, IDataObject>(IID_IDataObject), {nullptr, nullptr}};
    return rows;
  }
  MMC_COOKIE cookie = 0;
  CLSID owner = CLSID_TestSnapin;
  HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  // The caller supplies the global memory and this writes into it. Type, class identifier and
  // display name are answered; other formats or media are refused with the format error.
  HRESULT GetDataHere(FORMATETC* f, STGMEDIUM* m) override {
    if (f == nullptr || m == nullptr || m->tymed != TYMED_HGLOBAL) return DV_E_FORMATETC_TEST;
    ComPtr<IStream> s;
    // FALSE keeps the stream from freeing the memory when it is released, since the medium still
    // belongs to the caller.
    if (FAILED(CreateStreamOnHGlobal(m->hGlobal, FALSE, s.out()))) return E_FAIL;
    if (f->cfFormat == RegisterClipboardFormatA(CCF_NODETYPE)) {
      const GUID& t = cookie == kRoot ? kRootType : cookie == kAlpha ? kAlphaType : kOtherType;
      return s->Write(&t, 16, nullptr);
    }
    if (f->cfFormat == RegisterClipboardFormatA(CCF_SNAPIN_CLASSID)) return s->Write(&owner, 16, nullptr);
    if (f->cfFormat == RegisterClipboardFormatA(CCF_DISPLAY_NAME)) {
      const char16_t* n = nameOf(cookie);
      // The count is in bytes and leaves out the terminator: "Alpha" writes 5 * 2 = 10 bytes. The
      // reader has to supply the ending zero itself.
      return s->Write(n, static_cast<ULONG>(std::char_traits<char16_t>::length(n) * 2), nullptr);
    }
    return DV_E_FORMATETC_TEST;
  }
  HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IUnknown**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, IUnknown*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IUnknown**) override { return E_NOTIMPL; }
  static constexpr HRESULT DV_E_FORMATETC_TEST = HRESULT(0x80040064);
};

// The object is made with the module, so a live node keeps the module locked. The out pointer is
// written only on success and takes over the reference.
HRESULT newNode(MMC_COOKIE cookie, const CLSID& owner, IDataObject** out) {
  ComObject<Node>* n = nullptr;
  HRESULT hr = ComObject<Node>::New(testModule(), nullptr, &n);
  if (FAILED(hr)) return hr;
  n->cookie = cookie;
  n->owner = owner;
  *out = n;
  return S_OK;
}

// Identifies a node through its published display name instead of a cast, so the names in nameOf
// must stay distinct. Gives -1 when nothing matches.
MMC_COOKIE cookieOf(IDataObject* d) {
  // Special data objects are marker values and not real pointers, so this test has to come before
  // any call through d.
  if (d == nullptr || IS_SPECIAL_DATAOBJECT(d)) return -1;
  char16_t name[64] = {};
  // Two bytes of the zeroed buffer are held back, so the name is terminated even if the data fills
  // the rest.
  MmcExtractData(d, RegisterClipboardFormatA(CCF_DISPLAY_NAME), name, sizeof name - 2);
  for (MMC_COOKIE c : {kRoot, kAlpha, kBeta, kExtension})
    if (std::u16string(name) == nameOf(c)) return c;
  return -1;
}

// The view.
class TestComponent : public ComObjectRoot, public IComponent, public IExtendControlbar {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<TestComponent, IComponent>(IID_IComponent),
                                             ComEntry<TestComponent, IExtendControlbar>(IID_IExtendControlbar),
                                             {nullptr, nullptr}};
    return rows;
  }
  HRESULT Initialize(IConsole2* console) override {
    m_console = ComPtr<IConsole2>(console);
    return S_OK;
  }
  // S_FALSE at the end tells the console that the event was not handled here, which leaves any
  // default action to it.
  HRESULT Notify(IDataObject* d, UINT event, LPARAM arg, LPARAM) override {
    MMC_COOKIE c = cookieOf(d);
    if (event == MMCN_SHOW && arg && c == kAlpha) {
      ComPtr<IHeaderCtrl2> header;
      ComPtr<IResultData> results;
      m_console->QueryInterface(IID_IHeaderCtrl2, header.outVoid());
      m_console->QueryInterface(IID_IResultData, results.outVoid());
      // Columns go in before the rows, as a list needs its columns before it can take items.
      header->InsertColumn(0, u"Name", 0, 100);
      header->InsertColumn(1, u"Size", 0, 60);
      for (LPARAM l : {11, 12}) {
        RESULTDATAITEM item{};
        item.mask = RDI_STR | RDI_PARAM;
        // The text is fetched later through GetDisplayInfo, once for each column, with the lParam
        // set below as the key.
        item.str = MMC_CALLBACK;
        item.lParam = l;
        results->InsertItem(&item);
      }
      return S_OK;
    }
    // arg is not examined, so this runs both when a node is selected and when it is deselected.
    if (event == MMCN_SELECT) {
      ComPtr<IConsoleVerb> verbs;
      m_console->QueryConsoleVerb(verbs.out());
      // Enabled and hidden are separate states and are set as opposites: Beta gets a visible,
      // working Delete, and other nodes get one that is disabled and hidden.
      verbs->SetVerbState(MMC_VERB_DELETE, ENABLED, c == kBeta);
      verbs->SetVerbState(MMC_VERB_DELETE, HIDDEN, c != kBeta);
      verbs->SetVerbState(MMC_VERB_REFRESH, ENABLED, TRUE);
      std::u16string status = u"selected " + std::u16string(nameOf(c));
      m_console->SetStatusText(status.data());
      return S_OK;
    }
    // Deleting is only reported; Beta stays in the tree. The answer starts at 0, so anything but
    // IDYES gives "kept".
    if (event == MMCN_DELETE && c == kBeta) {
      int answer = 0;
      m_console->MessageBox(u"Delete Beta?", u"Test", MB_YESNO, &answer);
      std::u16string status = answer == IDYES ? u"deleted" : u"kept";
      m_console->SetStatusText(status.data());
      return S_OK;
    }
    if (event == MMCN_REFRESH) {
      m_console->SetStatusText(const_cast<LPOLESTR>(u"refreshed"));
      return S_OK;
    }
    return S_FALSE;
  }
  // The toolbar was created with this object as its receiver, so its pointers are dropped here to
  // keep the two from holding each other.
  HRESULT Destroy(MMC_COOKIE) override {
    m_console = ComPtr<IConsole2>();
    m_bar = ComPtr<IControlbar>();
    m_toolbar = ComPtr<IUnknown>();
    return S_OK;
  }
  HRESULT QueryDataObject(MMC_COOKIE cookie, DWORD, IDataObject** out) override {
    return newNode(cookie, CLSID_TestSnapin, out);
  }
  HRESULT GetResultViewType(MMC_COOKIE, LPOLESTR* view, LONG* options) override {
    *view = nullptr;
    *options = MMC_VIEW_OPTIONS_NONE;
    return S_FALSE;
  }
  // The range check guards the array below. Row 12, column 1 reads texts[1][1], which is "20". The
  // texts are static, so the console must not free them.
  HRESULT GetDisplayInfo(RESULTDATAITEM* item) override {
    static const char16_t* texts[2][2] = {{u"first", u"10"}, {u"second", u"20"}};
    if (item->lParam < 11 || item->lParam > 12 || item->nCol < 0 || item->nCol > 1) return E_INVALIDARG;
    item->str = const_cast<LPOLESTR>(texts[item->lParam - 11][item->nCol]);
    return S_OK;
  }
  // Compares identity, and QueryDataObject builds a new object each time, so two objects for the
  // same node count as different.
  HRESULT CompareObjects(IDataObject* a, IDataObject* b) override { return a == b ? S_OK : S_FALSE; }

  // A null bar means the console is taking the control bar away; storing it first drops the old
  // pointer before returning.
  HRESULT SetControlbar(IControlbar* bar) override {
    m_bar = ComPtr<IControlbar>(bar);
    if (!bar) return S_OK;
    if (FAILED(bar->Create(TOOLBAR, this, m_toolbar.out()))) return E_FAIL;
    ComPtr<IToolbar> t;
    m_toolbar->QueryInterface(IID_IToolbar, t.outVoid());
    // The command number 100 is what ControlbarNotify later receives in param. The second entry is
    // a separator and needs no texts.
    MMCBUTTON buttons[] = {{0, 100, TBSTATE_ENABLED_MMC | ENABLED, TBSTYLE_BUTTON_MMC, const_cast<LPOLESTR>(u"Run"),
                            const_cast<LPOLESTR>(u"Run it")},
                           {0, 0, 0, TBSTYLE_SEP_MMC, nullptr, nullptr}};
    t->AddButtons(2, buttons);
    // Attached after the buttons are in place, so the toolbar appears complete.
    return bar->Attach(TOOLBAR, m_toolbar.get());
  }
  HRESULT ControlbarNotify(UINT event, LPARAM, LPARAM param) override {
    if (event != MMCN_BTN_CLICK) return S_FALSE;
    std::u16string status = u"button " + std::u16string(param == 100 ? u"100" : u"?");
    m_console->SetStatusText(status.data());
    return S_OK;
  }

 private:
  ComPtr<IConsole2> m_console;
  ComPtr<IControlbar> m_bar;
  ComPtr<IUnknown> m_toolbar;
};

// The stand-alone snap-in.
class TestSnapin : public ComObjectRoot, public IComponentData, public IExtendContextMenu, public IPersistStream {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<TestSnapin, IComponentData>(IID_IComponentData),
                                             ComEntry<TestSnapin, IExtendContextMenu>(IID_IExtendContextMenu),
                                             ComEntry<TestSnapin, IPersistStream>(IID_IPersistStream),
                                             {nullptr, nullptr}};
    return rows;
  }
  HRESULT Initialize(IUnknown* console) override {
    console->QueryInterface(IID_IConsole2, m_console.outVoid());
    console->QueryInterface(IID_IConsoleNameSpace2, m_space.outVoid());
    // The results of the two queries are not looked at; the pointers themselves show whether both
    // interfaces were obtained.
    return m_console && m_space ? S_OK : E_UNEXPECTED;
  }
  HRESULT CreateComponent(IComponent** out) override {
    return ComObject<TestComponent>::Create(testModule(), nullptr, IID_IComponent, reinterpret_cast<void**>(out));
  }
  HRESULT Notify(IDataObject* d, UINT event, LPARAM arg, LPARAM param) override {
    if (event != MMCN_EXPAND || !arg || cookieOf(d) != kRoot) return S_FALSE;
    SCOPEDATAITEM beta{};
    beta.mask = SDI_STR | SDI_PARAM | SDI_PARENT;
    beta.displayname = const_cast<LPOLESTR>(u"Beta");
    beta.lParam = kBeta;
    beta.relativeID = param;
    // Beta is inserted first and Alpha second, yet SDI_FIRST puts Alpha at the top, so the tree
    // order differs from the order of the calls.
    m_space->InsertItem(&beta);
    SCOPEDATAITEM alpha{};
    alpha.mask = SDI_STR | SDI_PARAM | SDI_FIRST;
    // Alpha's name is asked for through GetDisplayInfo while Beta's is given outright, so both
    // ways of naming a node are used.
    alpha.displayname = MMC_CALLBACK;
    alpha.lParam = kAlpha;
    alpha.relativeID = param;
    return m_space->InsertItem(&alpha);
  }
  HRESULT Destroy() override {
    m_console = ComPtr<IConsole2>();
    m_space = ComPtr<IConsoleNameSpace2>();
    return S_OK;
  }
  HRESULT QueryDataObject(MMC_COOKIE cookie, DWORD, IDataObject** out) override {
    return newNode(cookie, CLSID_TestSnapin, out);
  }
  HRESULT GetDisplayInfo(SCOPEDATAITEM* item) override {
    item->displayname = const_cast<LPOLESTR>(nameOf(item->lParam));
    return S_OK;
  }
  HRESULT CompareObjects(IDataObject* a, IDataObject* b) override { return a == b ? S_OK : S_FALSE; }

  // The first four items use the primary insertion points and the last a third-party one.
  // AddItem's results are ignored, so a refusal of one item does not stop the others.
  HRESULT AddMenuItems(IDataObject*, IContextMenuCallback* cb, LONG*) override {
    CONTEXTMENUITEM items[] = {
        {const_cast<LPOLESTR>(u"Open"), nullptr, 1, CCM_INSERTIONPOINTID_PRIMARY_TOP, MF_ENABLED_ITEM, 0},
        {const_cast<LPOLESTR>(u"New Thing"), nullptr, 2, CCM_INSERTIONPOINTID_PRIMARY_NEW, MF_CHECKED_ITEM, 0},
        {const_cast<LPOLESTR>(u"Ask"), nullptr, 3, CCM_INSERTIONPOINTID_PRIMARY_TASK, MF_ENABLED_ITEM, 0},
        {const_cast<LPOLESTR>(u"Greyed View"), nullptr, 4, CCM_INSERTIONPOINTID_PRIMARY_VIEW, MF_GRAYED_ITEM, 0},
        {const_cast<LPOLESTR>(u"Not Mine"), nullptr, 5, CCM_INSERTIONPOINTID_3RDPARTY_TASK, MF_ENABLED_ITEM, 0},
    };
    for (CONTEXTMENUITEM& i : items) cb->AddItem(&i);
    return S_OK;
  }
  // The number is the third field of the menu item. Commands 2 and 3 are handled; the rest return
  // S_FALSE.
  HRESULT Command(LONG command, IDataObject*) override {
    if (command == 2) {
      ++m_counter;
      return S_OK;
    }
    if (command == 3) {
      int answer = 0;
      m_console->MessageBox(u"Proceed?", u"Test", MB_YESNO, &answer);
      std::u16string status = u"ask answered " + std::u16string(answer == IDYES ? u"yes" : u"no");
      m_console->SetStatusText(status.data());
      return S_OK;
    }
    return S_FALSE;
  }

  HRESULT GetClassID(CLSID* c) override {
    *c = CLSID_TestSnapin;
    return S_OK;
  }
  // S_OK means changed, so the console has reason to save each time it asks.
  HRESULT IsDirty() override { return S_OK; }
  // Accepts exactly 11 bytes: the 10 of the mark and one digit, so "TESTSTATE:3" sets the counter
  // to 3. The buffer is larger than that so a longer stream is noticed and refused.
  HRESULT Load(IStream* s) override {
    char buf[16] = {};
    ULONG n = 0;
    s->Read(buf, sizeof buf, &n);
    if (n != 11 || memcmp(buf, "TESTSTATE:", 10) != 0) return E_FAIL;
    m_counter = buf[10] - '0';
    return S_OK;
  }
  HRESULT Save(IStream* s, BOOL) override {
    char buf[11];
    memcpy(buf, "TESTSTATE:", 10);
    // The remainder keeps the counter to one digit, so the length stays 11: a counter of 12 is
    // saved as 2.
    buf[10] = static_cast<char>('0' + m_counter % 10);
    return s->Write(buf, 11, nullptr);
  }
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
    // Must agree with the length that Save writes and Load demands.
    size->QuadPart = 11;
    return S_OK;
  }

 private:
  ComPtr<IConsole2> m_console;
  ComPtr<IConsoleNameSpace2> m_space;
  int m_counter = 0;
};

// The namespace extension of Alpha's node type.
class TestExtension : public ComObjectRoot, public IComponentData {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<TestExtension, IComponentData>(IID_IComponentData),
                                             {nullptr, nullptr}};
    return rows;
  }
  HRESULT Initialize(IUnknown* console) override { return console->QueryInterface(IID_IConsoleNameSpace2, m_space.outVoid()); }
  // A namespace extension adds nodes to another snap-in's tree and has no view of its own, so the
  // pointer is cleared and the call refused.
  HRESULT CreateComponent(IComponent** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT Notify(IDataObject* d, UINT event, LPARAM arg, LPARAM param) override {
    if (event != MMCN_EXPAND || !arg || cookieOf(d) != kAlpha) return S_FALSE;
    SCOPEDATAITEM node{};
    node.mask = SDI_STR | SDI_PARAM;
    node.displayname = const_cast<LPOLESTR>(u"Extension Node");
    node.lParam = kExtension;
    // No position flag is in the mask, so this handle names the parent and the node becomes a
    // child of Alpha.
    node.relativeID = param;
    return m_space->InsertItem(&node);
  }
  HRESULT Destroy() override {
    m_space = ComPtr<IConsoleNameSpace2>();
    return S_OK;
  }
  HRESULT QueryDataObject(MMC_COOKIE cookie, DWORD, IDataObject** out) override {
    // Passes its own class identifier as owner, so the console can tell which snap-in the node
    // belongs to.
    return newNode(cookie, CLSID_TestExtension, out);
  }
  // The node was inserted with a fixed text and not with MMC_CALLBACK, so the console has no name
  // to ask for.
  HRESULT GetDisplayInfo(SCOPEDATAITEM*) override { return E_NOTIMPL; }
  HRESULT CompareObjects(IDataObject* a, IDataObject* b) override { return a == b ? S_OK : S_FALSE; }

 private:
  ComPtr<IConsoleNameSpace2> m_space;
};

// The identifiers in these keys repeat the COM_GUID constants as text and must change together
// with them. The last row lets the class be found by its program name too.
constexpr ComRegRow kRows[] = {
    {"CLSID\\{7E57C0DE-0001-4000-8000-000000000001}", nullptr, ComRegKind::Text, "Console Test Snap-in", 0},
    {"CLSID\\{7E57C0DE-0001-4000-8000-000000000001}\\InprocServer32", nullptr, ComRegKind::Text, "%MODULE%", 0},
    {"Corvane.ConsoleTestSnapin\\CLSID", nullptr, ComRegKind::Text, "{7E57C0DE-0001-4000-8000-000000000001}", 0},
};
// No program name is registered here, so the extension is reached by its class identifier.
constexpr ComRegRow kExtensionRows[] = {
    {"CLSID\\{7E57C0DE-0001-4000-8000-000000000002}", nullptr, ComRegKind::Text, "Console Test Extension", 0},
    {"CLSID\\{7E57C0DE-0001-4000-8000-000000000002}\\InprocServer32", nullptr, ComRegKind::Text, "%MODULE%", 0},
};
constexpr ComClassEntry kClasses[] = {
    {&CLSID_TestSnapin, ComObject<TestSnapin>::Creator, kRows, std::size(kRows), nullptr, nullptr},
    {&CLSID_TestExtension, ComObject<TestExtension>::Creator, kExtensionRows, std::size(kExtensionRows), nullptr,
     nullptr},
};
ComModule gModule(kClasses, std::size(kClasses));
// Declared near the top and defined here, because the classes above need the module while the
// module needs the table of those classes.
ComModule* testModule() { return &gModule; }

}  // namespace

COM_SERVER_EXPORTS(gModule)
