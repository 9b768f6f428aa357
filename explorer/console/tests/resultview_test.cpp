// The result views a snap-in of the test program chooses per node: the
// list, the message view it fills through QueryResultView, a control
// hosted by class identifier that it gets with MMCN_INITOCX and puts a
// property on, a web page and a taskpad URL; a control that cannot be made
// leaves the list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "explorer/console/consoledriver.h"
#include "explorer/console/taskpad.h"
#include "explorer/console/webview.h"
#include "platform/ax/axcontrol.h"
#include "platform/ax/tests/testcontrol.h"
#include "platform/com/tests/com_test_util.h"

namespace resultviewtest {

// Runs scripts against a console host and compares the printed lines, and the g_log entries left
// by callbacks, with the expected ones. Expanding the root inserts a node for each kind of view;
// selecting one makes the console ask the component for a type text, and a later MMCN_SHOW or
// MMCN_INITOCX lets the component fill what was built from it. The two address globals are read
// when the type is asked for, so a test sets them before it selects the node. The last three tests
// need no console: they feed tables of input straight to the taskpad parser, the script parser and
// the view chooser.
inline constexpr CLSID kViewsSnapin = COM_GUID(0x7E57C0DE, 0x0003, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x01);

// The values double as indexes into kNames, and the expand loop runs from kList to kBroken, so
// both lists keep one order and kBroken stays last. For example kWeb is 4 and kNames[4] is "Web".
enum Cookie : MMC_COOKIE { kRoot, kList, kMessage, kControl, kWeb, kTaskpad, kBroken };
const char16_t* const kNames[] = {u"Views", u"List", u"Message", u"Control", u"Web", u"Taskpad", u"Broken"};

// Callbacks run deep inside the console, so they leave their trace here for the test to compare.
// SetUp empties it, and the web page test empties it again to keep the load apart from the clicks.
std::vector<std::string> g_log;
std::u16string g_pageUrl = u"file:///tmp/page.html";
std::u16string g_taskpadUrl = u"res://libviews.so/pad.htm#pad#1";

// A taskpad's receiver: two rows, two actions, flags the test sets.
class Receiver : public ComObjectRoot, public IXReceiver {
 public:
  // The table is returned without a count; the pair of nulls marks its end and has to stay last.
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<Receiver, IXReceiver>(IID_IXReceiver), {nullptr, nullptr}};
    return rows;
  }
  // Rows 0 and 1 of the pad description land here, giving "skarvel01" and "running". Any other
  // index sets the text to null and fails. The caller owns the returned BSTR.
  HRESULT GetName(LONG index, BSTR* text) override {
    static const char16_t* const names[] = {u"skarvel01", u"running"};
    *text = index >= 0 && index < 2 ? SysAllocString(names[index]) : nullptr;
    return *text != nullptr ? S_OK : E_INVALIDARG;
  }
  HRESULT OnClick(LONG index) override {
    g_log.push_back("click " + std::to_string(index));
    return S_OK;
  }
  // An index outside the four flags reads as 0 and still succeeds, so the caller sees a flag that
  // is off and no error.
  HRESULT GetFlag(LONG index, LONG* flag) override {
    *flag = index >= 0 && index < 4 ? flags[index] : 0;
    return S_OK;
  }
  HRESULT RegisterLog(LONG, LONG, IUnknown*) override { return E_NOTIMPL; }
  HRESULT Reserved1() override { return E_NOTIMPL; }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  // Flag 3 starts off, which is why the "Disconnect" action is absent from the page. The field is
  // public so that a test can switch a row off while the receiver is registered.
  LONG flags[4] = {1, 1, 1, 0};
};

// The page's external object: two methods that record their arguments.
class External : public ComObjectRoot, public ComDispatchTable<External> {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<External, IDispatch>(IID_IDispatch), {nullptr, nullptr}};
    return rows;
  }
  // A handler finds its arguments in the order the script wrote them: for Open, a[0] is the text
  // and a[1] the number. The types in each row must match the union members its handler reads, and
  // the count returned must match the rows.
  static std::pair<const DispMember*, size_t> DispatchMembers() {
    static const DispMember members[] = {
        {1, "Connect", DISPATCH_METHOD, VT_EMPTY, 1, {VT_BSTR},
         [](void*, VARIANT* a, VARIANT*) {
           // The length comes from SysStringLen and not from a search for the terminator; it is 0
           // for a null BSTR, which gives an empty view.
           g_log.push_back("Connect " + AfxUtf8FromUtf16(std::u16string_view(a[0].bstrVal, SysStringLen(a[0].bstrVal))));
           return S_OK;
         }},
        {2, "Open", DISPATCH_METHOD, VT_EMPTY, 2, {VT_BSTR, VT_I4},
         [](void*, VARIANT* a, VARIANT*) {
           g_log.push_back("Open " + AfxUtf8FromUtf16(std::u16string_view(a[0].bstrVal, SysStringLen(a[0].bstrVal))) +
                           " " + std::to_string(a[1].lVal));
           return S_OK;
         }},
    };
    return {members, 2};
  }
};

// The page's host handler: hands out the external object.
class Handler : public ComObjectRoot, public IDocHostUIHandler {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<Handler, IDocHostUIHandler>(IID_IDocHostUIHandler),
                                             {nullptr, nullptr}};
    return rows;
  }
  // The reference that New gives goes straight to the caller, so there is no Release here. On
  // failure the out pointer is left untouched.
  HRESULT GetExternal(IDispatch** external) override {
    ComObject<External>* e = nullptr;
    HRESULT hr = ComObject<External>::New(nullptr, nullptr, &e);
    if (SUCCEEDED(hr)) *external = e;
    return hr;
  }
};

// The browser's events: at the end of each load the handler goes to the
// new document.
class BrowserEvents : public ComObjectRoot, public ComDispatchTable<BrowserEvents> {
 public:
  // Both identifiers lead to the same IDispatch. An event interface is a dispatch interface, and a
  // connection point may ask its sink for the event identifier instead of the plain one.
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<BrowserEvents, IDispatch>(IID_IDispatch),
                                             ComEntry<BrowserEvents, IDispatch>(DIID_DWebBrowserEvents2),
                                             {nullptr, nullptr}};
    return rows;
  }
  static std::pair<const DispMember*, size_t> DispatchMembers() {
    static const DispMember members[] = {{DISPID_DOWNLOADCOMPLETE, "DownloadComplete", DISPATCH_METHOD, VT_EMPTY, 0, {},
                                          [](void* o, VARIANT*, VARIANT*) {
                                            static_cast<BrowserEvents*>(o)->Loaded();
                                            return S_OK;
                                          }}};
    return {members, 1};
  }
  // A handler belongs to one document, so it is set again after each load. The log entry comes
  // first and therefore appears even when there is no document to attach to.
  void Loaded() {
    g_log.push_back("loaded");
    ComPtr<IDispatch> document;
    ComPtr<ICustomDoc> custom;
    // The comparison is with S_OK itself, so a success code that brings no document does not lead
    // to a call through a null pointer.
    if (browser->get_Document(document.out()) == S_OK &&
        SUCCEEDED(document->QueryInterface(IID_ICustomDoc, custom.outVoid()))) {
      ComObject<Handler>* h = nullptr;
      ComObject<Handler>::New(nullptr, nullptr, &h);
      custom->SetUIHandler(h);
      // Gives up the reference from New; from here on the handler lives by whatever reference the
      // document took.
      h->Release();
    }
  }
  // Borrowed, not counted: the browser's connection point holds this sink, and a counted pointer
  // back would tie the two in a cycle. It must be set before the sink is connected.
  IWebBrowser2* browser = nullptr;
};

// Carries nothing but a cookie and refuses all data formats. The snap-in recognises its nodes by
// casting the pointer back, which works because the objects stay in one process.
class Node : public ComObjectRoot, public IDataObject {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<Node, IDataObject>(IID_IDataObject), {nullptr, nullptr}};
    return rows;
  }
  MMC_COOKIE cookie = 0;
  HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_FAIL; }
  HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IUnknown**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, IUnknown*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IUnknown**) override { return E_NOTIMPL; }
};

// The comma joins two assignments under one condition, so on failure neither the cookie nor the
// out pointer is written. The caller receives the reference.
HRESULT newNode(MMC_COOKIE cookie, IDataObject** out) {
  ComObject<Node>* n = nullptr;
  HRESULT hr = ComObject<Node>::New(nullptr, nullptr, &n);
  if (SUCCEEDED(hr)) n->cookie = cookie, *out = n;
  return hr;
}

// A null pointer or an object of another class gives -1, which equals no Cookie value, so the
// comparisons in Notify simply fail.
MMC_COOKIE cookieOf(IDataObject* d) {
  auto* n = dynamic_cast<Node*>(d);
  return n != nullptr ? n->cookie : -1;
}

// Copies into task memory because the console takes over the type text and frees it. The length
// includes the terminator: a text of 4 characters needs 5 units.
LPOLESTR taskText(const char16_t* s) {
  size_t n = std::char_traits<char16_t>::length(s) + 1;
  auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc(n * sizeof(OLECHAR)));
  std::char_traits<char16_t>::copy(p, s, n);
  return p;
}

// Holds the console from Initialize to Destroy. GetResultViewType names the view for a node, and
// Notify afterwards fetches that view with QueryResultView or receives the control as a parameter.
class ViewsComponent : public ComObjectRoot, public IComponent {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<ViewsComponent, IComponent>(IID_IComponent), {nullptr, nullptr}};
    return rows;
  }
  HRESULT Initialize(IConsole2* console) override {
    m_console = ComPtr<IConsole2>(console);
    return S_OK;
  }
  HRESULT Notify(IDataObject* d, UINT event, LPARAM arg, LPARAM param) override {
    // A nonzero arg means the node is being shown; the same event comes with zero when it is left,
    // and then there is nothing to fill.
    if (event == MMCN_SHOW && arg && cookieOf(d) == kMessage) {
      ComPtr<IUnknown> view;
      // An expectation inside a callback still counts against the running test, and execution goes
      // on, so the pointer is checked again below.
      EXPECT_EQ(m_console->QueryResultView(view.out()), S_OK);
      ComPtr<IMessageView> message;
      if (view && SUCCEEDED(view->QueryInterface(IID_IMessageView, message.outVoid()))) {
        message->SetTitleText(u"Nothing to show");
        message->SetBodyText(u"Connect to the database first.");
        message->SetIcon(Icon_Warning);
      }
    }
    // The browser and its connection points are two faces of the same view object. The chain of
    // conditions stops at the first interface that is lacking, and then no sink is made.
    if (event == MMCN_SHOW && arg && cookieOf(d) == kWeb) {
      ComPtr<IUnknown> view;
      ComPtr<IWebBrowser2> browser;
      ComPtr<IConnectionPointContainer> points;
      ComPtr<IConnectionPoint> point;
      m_console->QueryResultView(view.out());
      if (view && SUCCEEDED(view->QueryInterface(IID_IWebBrowser2, browser.outVoid())) &&
          SUCCEEDED(view->QueryInterface(IID_IConnectionPointContainer, points.outVoid())) &&
          SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, point.out()))) {
        ComObject<BrowserEvents>* events = nullptr;
        ComObject<BrowserEvents>::New(nullptr, nullptr, &events);
        // Set before Advise, because events can arrive as soon as the sink is connected and Loaded
        // uses this pointer without a check.
        events->browser = browser.get();
        DWORD cookie = 0;
        point->Advise(static_cast<IDispatch*>(events), &cookie);
        // The connection point keeps the sink alive now, so the creating reference can go.
        events->Release();
      }
    }
    // For a plain list the answer is S_FALSE, which SUCCEEDED would also accept; a caller has to
    // look at the exact code or at the pointer.
    if (event == MMCN_SHOW && arg && cookieOf(d) == kList) {
      ComPtr<IUnknown> view;
      EXPECT_EQ(m_console->QueryResultView(view.out()), S_FALSE);
    }
    // Comes once a hosted control has been made, before its view is used, so properties put here
    // are in place when it is shown.
    if (event == MMCN_INITOCX) {
      EXPECT_EQ(cookieOf(d), kControl);
      // The control travels as an integer in param and is borrowed: it is queried here but not
      // released.
      auto* control = reinterpret_cast<IUnknown*>(param);
      ComPtr<IDispatch> dispatch;
      if (control != nullptr && SUCCEEDED(control->QueryInterface(IID_IDispatch, dispatch.outVoid()))) {
        LPOLESTR name = const_cast<LPOLESTR>(u"Caption");
        DISPID id = 0;
        // Looking the property up by name keeps the snap-in independent of the control's own
        // dispatch identifiers.
        dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
        VARIANT v;
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(u"Set by the snap-in");
        // A property put must pass the new value as an argument named DISPID_PROPERTYPUT; with a
        // plain positional argument IDispatch implementations may reject the call.
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS p{&v, &put, 1, 1};
        EXPECT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr), S_OK);
        // Invoke leaves its arguments with the caller, so the string is freed on this side.
        SysFreeString(v.bstrVal);
      }
      // Written even if the control offers no IDispatch. It proves that the notification came, not
      // that the put worked, so the control test reads the caption as well.
      g_log.push_back("initocx");
    }
    return S_OK;
  }
  HRESULT Destroy(MMC_COOKIE) override {
    m_console = ComPtr<IConsole2>();
    return S_OK;
  }
  HRESULT QueryDataObject(MMC_COOKIE cookie, DWORD, IDataObject** out) override { return newNode(cookie, out); }
  // The text handed out is task memory that passes to the console. The root and the list node fall
  // to the default branch, where a null text with S_FALSE asks for the standard list.
  HRESULT GetResultViewType(MMC_COOKIE cookie, LPOLESTR* type, LONG* options) override {
    *options = MMC_VIEW_OPTIONS_NONE;
    switch (cookie) {
      case kMessage: *type = taskText(u"{80F94176-FCCC-11D2-B991-00C04F8ECD78}"); return S_OK;
      // This class has to be one that SetUp registers. The option set with it shows up in the
      // script's output as "(no list views)".
      case kControl:
        *type = taskText(u"{7E57C0DE-0005-4000-8000-000000000001}");
        *options = MMC_VIEW_OPTIONS_NOLISTVIEWS;
        return S_OK;
      case kWeb: *type = taskText(g_pageUrl.c_str()); return S_OK;
      case kTaskpad:
        *type = taskText(g_taskpadUrl.c_str());
        *options = MMC_VIEW_OPTIONS_NOLISTVIEWS;
        return S_OK;
      // Well formed as a class identifier, but SetUp registers no factory for it, so creating the
      // control fails and the list remains.
      case kBroken: *type = taskText(u"{7E57C0DE-0003-4000-8000-0000000000FF}"); return S_OK;
      default: *type = nullptr; return S_FALSE;
    }
  }
  HRESULT GetDisplayInfo(RESULTDATAITEM*) override { return S_OK; }
  HRESULT CompareObjects(IDataObject*, IDataObject*) override { return S_FALSE; }

 private:
  ComPtr<IConsole2> m_console;
};

// Supplies the tree side: it keeps the namespace interface between Initialize and Destroy and
// inserts the child nodes when the root is expanded.
class ViewsSnapin : public ComObjectRoot, public IComponentData {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<ViewsSnapin, IComponentData>(IID_IComponentData),
                                             {nullptr, nullptr}};
    return rows;
  }
  // Passing on the query's result makes a console without this interface fail here, before an
  // expand could use the null pointer.
  HRESULT Initialize(IUnknown* console) override {
    return console->QueryInterface(IID_IConsoleNameSpace2, m_names.outVoid());
  }
  HRESULT CreateComponent(IComponent** out) override {
    ComObject<ViewsComponent>* c = nullptr;
    HRESULT hr = ComObject<ViewsComponent>::New(nullptr, nullptr, &c);
    if (SUCCEEDED(hr)) *out = c;
    return hr;
  }
  HRESULT Notify(IDataObject* d, UINT event, LPARAM arg, LPARAM param) override {
    // param is the handle of the node being expanded and becomes the parent of the new items.
    // Child nodes have other cookies, so expanding them adds nothing.
    if (event == MMCN_EXPAND && arg && cookieOf(d) == kRoot)
      for (MMC_COOKIE c = kList; c <= kBroken; ++c) {
        SCOPEDATAITEM item{};
        item.mask = SDI_STR | SDI_PARAM;
        // The name is not stored with the item; the console asks GetDisplayInfo for it and passes
        // back the lParam set below.
        item.displayname = MMC_CALLBACK;
        item.lParam = c;
        item.relativeID = static_cast<HSCOPEITEM>(param);
        m_names->InsertItem(&item);
      }
    return S_OK;
  }
  HRESULT Destroy() override {
    m_names = ComPtr<IConsoleNameSpace2>();
    return S_OK;
  }
  HRESULT QueryDataObject(MMC_COOKIE cookie, DWORD, IDataObject** out) override { return newNode(cookie, out); }
  HRESULT GetDisplayInfo(SCOPEDATAITEM* item) override {
    // lParam must be one of the Cookie values given at insertion, as it is used directly as an
    // index. The text is static, so the pointer stays valid and nobody frees it.
    item->displayname = const_cast<LPOLESTR>(kNames[item->lParam]);
    return S_OK;
  }
  HRESULT CompareObjects(IDataObject*, IDataObject*) override { return S_FALSE; }

 private:
  ComPtr<IConsoleNameSpace2> m_names;
};

// The number of rows is repeated in the fixture's module_ member, so a class added here needs that
// count raised too.
const ComClassEntry kClasses[] = {
    {&kViewsSnapin, ComObject<ViewsSnapin>::Creator, nullptr, 0, nullptr, nullptr},
    {&axtest::CLSID_TestControl, axtest::TestControlObject::Creator, nullptr, 0, nullptr, nullptr}};

// Member order matters, as destruction runs backwards: the driver goes before the host it points
// to, and the host before the module whose classes it created.
class ResultViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    g_log.clear();
    g_pageUrl = u"file:///tmp/page.html";
    g_taskpadUrl = u"res://libviews.so/pad.htm#pad#1";
    // Registering the factories with COM for this process lets the console create both classes by
    // identifier without any registry entries.
    for (const CLSID* c : {&kViewsSnapin, &axtest::CLSID_TestControl}) {
      ComPtr<IUnknown> factory;
      ASSERT_EQ(module_.GetClassObject(*c, IID_IClassFactory, factory.outVoid()), S_OK);
      DWORD cookie = 0;
      ASSERT_EQ(CoRegisterClassObject(*c, factory.get(), CLSCTX_INPROC_SERVER, 0, &cookie), S_OK);
      cookies_.push_back(cookie);
    }
    std::string error;
    // Has to follow the registrations, since adding the snap-in creates an instance of its class.
    ASSERT_TRUE(host_.AddSnapin(kViewsSnapin, &error)) << error;
  }
  // The host closes first, so the snap-in's objects are let go while their classes are still
  // registered. After a failed SetUp, cookies_ holds just the registrations that succeeded.
  void TearDown() override {
    host_.Close();
    for (DWORD c : cookies_) CoRevokeClassObject(c);
  }
  // For scripts that are meant to succeed. Those that should fail call RunScript directly and
  // inspect the error lines.
  std::vector<std::string> Run(const std::string& script) {
    std::vector<std::string> out;
    EXPECT_TRUE(driver_.RunScript(script, &out)) << script;
    return out;
  }
  ComModule module_{kClasses, 2};
  std::vector<DWORD> cookies_;
  ConsoleHost host_;
  ConsoleDriver driver_{&host_};
};

// One script walks through the nodes, so each selection also has to replace the view left by the
// one before. The message view prints two lines, title with icon and then body.
TEST_F(ResultViewTest, EachNodeShowsTheViewItsComponentChose) {
  EXPECT_EQ(Run("select Views/List\nview\nselect Views/Message\nview\nselect Views/Web\nview\n"
                "select Views/Taskpad\nview"),
            (std::vector<std::string>{"selected Views/List", "list", "selected Views/Message",
                                      "message warning: Nothing to show", "Connect to the database first.",
                                      "selected Views/Web", "web file:///tmp/page.html", "selected Views/Taskpad",
                                      "taskpad res://libviews.so/pad.htm#pad#1"}));
}

TEST_F(ResultViewTest, AControlIsHostedByClassAndTheSnapinsPutReachesIt) {
  EXPECT_EQ(Run("select Views/Control\nview"),
            (std::vector<std::string>{"selected Views/Control",
                                      "control {7E57C0DE-0005-4000-8000-000000000001} (no list views)"}));
  EXPECT_EQ(g_log, std::vector<std::string>{"initocx"});
  ComPtr<IOleObject> object;
  ASSERT_NE(host_.Pane().View(), nullptr);
  ASSERT_EQ(host_.Pane().View()->QueryInterface(IID_IOleObject, object.outVoid()), S_OK);
  // A plain cast from the interface to the class, valid because the object is made in this process
  // by the factory registered in SetUp.
  auto* control = static_cast<axtest::TestControl*>(object.get());
  EXPECT_EQ(control->caption, u"Set by the snap-in");
  // Active in the pane's client area, as a child of the container.
  ASSERT_NE(host_.Pane().Container(), nullptr);
  EXPECT_EQ(control->Window()->GetParent(), host_.Pane().Container());
  EXPECT_EQ(CSize(control->width, control->height), CSize(600, 400));
  // Another node ends the control's view.
  Run("select Views/List");
  // The local pointer still keeps the control alive here, so these checks show that the pane
  // itself let go of it.
  EXPECT_EQ(host_.Pane().Container(), nullptr);
  EXPECT_EQ(host_.Pane().View(), nullptr);
}

TEST_F(ResultViewTest, AControlThatCannotBeMadeLeavesTheList) {
  // The selection still succeeds and prints no error. The empty log below shows that MMCN_INITOCX
  // is not sent when there is no control.
  EXPECT_EQ(Run("select Views/Broken\nview"), (std::vector<std::string>{"selected Views/Broken", "list"}));
  EXPECT_TRUE(g_log.empty());
}

TEST_F(ResultViewTest, AWebPageShowsAsTextAndItsActionsCallTheExternalObject) {
  namespace fs = std::filesystem;
  // The process number keeps test runs that go on at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("corvconsole-web-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "page one.htm";
  // The stream is a temporary, closed at the end of the statement, so the page is complete on disk
  // before it is loaded. It mixes things that must not show (style, commented link) with entities,
  // quoted escapes and a label split by a tag.
  std::ofstream(file) << R"html(<html><head><title>Data Sources</title><style>td { color: red }</style></head><body>
<h2>General</h2>
<table><tr><td>Name</td><td>Sales &amp; Marketing</td></tr>
<tr><td>Driver</td><td>&quot;Corvane&quot;</td></tr></table>
<!-- <a href="javascript:Connect('hidden')">Hidden</a> -->
<h2>Actions</h2>
<a href="javascript:Connect('a\'b')"><img src="res://x/connect.gif" alt="">Connect</a>
<div onclick="Open('C:\\dir', -7);">Open <b>it</b></div>
<a href="javascript:alert(1); Connect('x')">Evil</a>
<a href="javascript:Missing()">Missing</a>
<a href="http://example.invalid/">Elsewhere</a>
</body></html>)html";
  // The space in the file's name is written as %20, so the page is found only if the address is
  // decoded.
  g_pageUrl = u"file://" + AfxUtf16FromUtf8(dir.string()) + u"/page%20one.htm";
  std::vector<std::string> out = Run("page Views/Web");
  // Table cells are joined by tabs and neighbouring links share one line. "Evil" and "Missing" are
  // listed as actions because a script is judged when clicked; the http link is mere text.
  EXPECT_EQ(out, (std::vector<std::string>{
                     "page: Data Sources", "General", "Name\tSales & Marketing", "Driver\t\"Corvane\"", "Actions",
                     "Connect", "Open it", "Evil Missing Elsewhere",
                     "action Connect: javascript:Connect('a\\'b')", "action Open it: Open('C:\\\\dir', -7);",
                     "action Evil: javascript:alert(1); Connect('x')", "action Missing: javascript:Missing()"}));
  EXPECT_EQ(g_log, std::vector<std::string>{"loaded"});
  // The page's text is what the rich edit shows.
  ASSERT_NE(host_.Pane().Web(), nullptr);
  // The 22 characters are 12 for the title, 2 line ends, 7 for the heading and 1 more line end.
  EXPECT_EQ(host_.Pane().Web()->Window()->GetWindowText().str().substr(0, 22), "Data Sources\n\nGeneral\n");

  g_log.clear();
  EXPECT_EQ(Run("click Views/Web Connect\nclick Views/Web Open it"),
            (std::vector<std::string>{"clicked Connect", "clicked Open it"}));
  // The page's \' becomes a plain quote and its doubled backslash a single one before the method
  // sees them.
  EXPECT_EQ(g_log, (std::vector<std::string>{"Connect a'b", "Open C:\\dir -7"}));
  std::vector<std::string> refused;
  // Each label stops at a different stage: the script parser, the lookup of the method on the
  // external object, and the search for an action with that label.
  for (const char* label : {"Evil", "Missing", "Elsewhere"}) {
    std::vector<std::string> lines;
    EXPECT_FALSE(driver_.RunScript(std::string("click Views/Web ") + label, &lines));
    refused.insert(refused.end(), lines.begin(), lines.end());
  }
  EXPECT_EQ(refused, (std::vector<std::string>{
                         "error: script refused (more than one call: javascript:alert(1); Connect('x'))",
                         "error: no method Missing", "error: no action \"Elsewhere\""}));
  EXPECT_EQ(g_log.size(), 2u);  // nothing more ran
  fs::remove_all(dir);

  // A page that cannot be read.
  g_pageUrl = u"file:///nonexistent/corvconsole.htm";
  // Moves off the web node first, so that the next command builds its view again from the changed
  // address.
  Run("select Views/List");
  std::vector<std::string> lines;
  EXPECT_FALSE(driver_.RunScript("page Views/Web", &lines));
  EXPECT_EQ(lines, std::vector<std::string>{"error: cannot read /nonexistent/corvconsole.htm"});
}

TEST_F(ResultViewTest, ATaskpadShowsItsReceiversRowsAndActionsFromTheModulesBundle) {
  namespace fs = std::filesystem;
  // Fixes the language so the choice of the ".09.lang" file does not depend on the machine. LC_ALL
  // and LC_MESSAGES outrank LANG, so they have to be removed for it to count.
  setenv("LANG", "C", 1);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  fs::path dir = fs::temp_directory_path() / ("corvconsole-pad-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The bundle is found by the module's path and base name; no libviews.so exists in the
  // directory. The address asks for "pad.htm" and the entry says "PAD.HTM", so the match ignores
  // case.
  std::ofstream(dir / "libviews.09.lang") << "FILE HTML \"PAD.HTM\" \"pad.txt\"\n";
  // The numbers after ROW and ACTION are the indexes passed to the receiver: ROW 0 leads to
  // GetName(0), and a click on ACTION 2 to OnClick(2). The frames share the width as 60 and 40.
  std::ofstream(dir / "pad.txt") << "# the service taskpad\nTITLE \"Service\"\nFRAME 60\nROW 0 \"Server\"\n"
                                    "ROW 1 \"State\"\nACTION 2 \"Connect\"\nACTION 3 \"Disconnect\"\n"
                                    "FRAME 40 CONTROL {7E57C0DE-0005-4000-8000-000000000001}\n";
  ComObject<Receiver>* receiver = nullptr;
  ASSERT_EQ(ComObject<Receiver>::New(nullptr, nullptr, &receiver), S_OK);
  DWORD number = 0;
  ASSERT_EQ(MmcRegisterReceiver(receiver, &number), S_OK);
  char hex[16];
  // The address carries the receiver's number in hexadecimal, so 26 would be written "1a". Eight
  // digits and a terminator fit well within the buffer.
  snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(number));
  g_taskpadUrl = u"res://" + AfxUtf16FromUtf8(dir.string()) + u"/libviews.so/Reload.htm#pad.htm#" + AfxUtf16FromUtf8(hex);
  EXPECT_EQ(Run("page Views/Taskpad"),
            (std::vector<std::string>{"taskpad: Service", "frame 60%", "Server: skarvel01", "State: running",
                                      "action Connect",
                                      "frame 40% control {7E57C0DE-0005-4000-8000-000000000001}"}));
  ASSERT_NE(host_.Pane().Taskpad(), nullptr);
  EXPECT_NE(host_.Pane().Taskpad()->Control(1), nullptr);  // the framed control is hosted
  EXPECT_EQ(Run("click Views/Taskpad Connect"), std::vector<std::string>{"clicked Connect"});
  EXPECT_EQ(g_log, std::vector<std::string>{"click 2"});
  std::vector<std::string> out;
  EXPECT_FALSE(driver_.RunScript("click Views/Taskpad Disconnect", &out));  // its flag is off
  EXPECT_EQ(out, std::vector<std::string>{"error: no action \"Disconnect\""});
  // The receiver is asked anew each time.
  receiver->flags[1] = 0;
  // With flag 1 off the "State" row goes, leaving five of the six lines printed before.
  EXPECT_EQ(Run("page Views/Taskpad").size(), 5u);
  // A number nobody registered.
  ASSERT_EQ(MmcRevokeReceiver(number), S_OK);
  // Revoking twice is an error and not a silent success.
  EXPECT_EQ(MmcRevokeReceiver(number), E_INVALIDARG);
  Run("select Views/List");
  out.clear();
  EXPECT_FALSE(driver_.RunScript("page Views/Taskpad", &out));
  // The message gives the number in decimal, although the address holds it in hexadecimal.
  EXPECT_EQ(out, std::vector<std::string>{"error: no receiver " + std::to_string(number)});
  // The test's own reference is kept until here because the flags are changed through this raw
  // pointer.
  receiver->Release();
  fs::remove_all(dir);
}

// Each outcome is folded into one text: the title, then for each frame a bar, its share, "c" for a
// control or ":" for items, and the labels run together. So a frame of 100 holding "H", "a" and
// "go" reads "|100:Hago".
TEST(TaskpadTest, DescriptionsAndUrlsAreCheckedWhole) {
  struct Case {
    const char* text;
    const char* result;  // frames/items, or the reason
  };
  // Reasons start with the line at fault, counted from 1. A fault of the whole description uses 0,
  // as when 70 and 40 add up to 110%.
  const Case cases[] = {
      {"TITLE \"T\"\nFRAME 50\nROW 0 \"a \\\"b\\\"\"\nFRAME 50 CONTROL {7E57C0DE-0005-4000-8000-000000000001}",
       "T|50:a \"b\"|50c"},
      {"ROW 0 \"a\"", "1: ROW before the first FRAME"},
      {"FRAME 0", "1: not a description line: FRAME 0"},
      {"FRAME 70\nFRAME 40", "0: the frames take 110%"},
      {"FRAME 10 CONTROL {nope}", "1: not a class identifier: {nope}"},
      {"FRAME 10\nACTION x \"go\"", "2: not a description line: ACTION x \"go\""},
      {"TITLE \"open", "1: unterminated text"},
      {"BANNER \"L\" \"F\"\nFRAME 100\nHEADING \"H\" WHEN 0\nROW 0 \"a\" UNLESS 2\n"
       "ACTION 1 \"go\" PICTURE \"G.BMP\" TIP \"Go\" WHEN 0\nONLOAD 4",
       "|100:Hago"},
      {"FRAME 10\nROW 0 \"a\" TIP \"t\"", "2: not a description line: ROW 0 \"a\" TIP \"t\""},
      {"FRAME 10\nACTION 0 \"a\" WHEN", "2: not a description line: ACTION 0 \"a\" WHEN"},
      {"HEADING \"h\"", "1: HEADING before the first FRAME"},
  };
  for (const Case& c : cases) {
    TaskpadDescription d;
    std::string why, got;
    if (TaskpadParse(c.text, &d, &why)) {
      got = d.title;
      for (const TaskpadFrame& f : d.frames) {
        got += "|" + std::to_string(f.share) + (f.hasControl ? "c" : ":");
        for (const TaskpadItem& i : f.items) got += i.label;
      }
    } else {
      got = why;
    }
    EXPECT_EQ(got, c.result) << c.text;
  }
  // The options of the items and the page.
  TaskpadDescription d;
  std::string why;
  // Takes the BANNER case by its position, so a row inserted above it would shift this index.
  ASSERT_TRUE(TaskpadParse(cases[7].text, &d, &why)) << why;
  EXPECT_EQ(d.banner + "/" + d.bannerFill, "L/F");
  EXPECT_EQ(d.onLoad, std::vector<LONG>{4});
  const std::vector<TaskpadItem>& items = d.frames[0].items;
  ASSERT_EQ(items.size(), 3u);
  // Items keep the order of their lines: heading, row, action. WHEN and UNLESS both store a flag
  // number, and UNLESS also sets the field that reverses its meaning.
  EXPECT_TRUE(items[0].heading);
  EXPECT_EQ(items[0].flag, 0);
  EXPECT_EQ(items[1].flag, 2);
  EXPECT_TRUE(items[1].unless);
  EXPECT_EQ(items[2].picture + "/" + items[2].tip, "G.BMP/Go");
  EXPECT_EQ(items[2].flag, 0);
  EXPECT_FALSE(items[2].unless);
  TaskpadUrl u;
  // The third slash begins an absolute path. The page comes from the first fragment, not from
  // Reload.htm, and the last fragment is hexadecimal: 1f is 16 + 15 = 31.
  ASSERT_TRUE(TaskpadParseUrl(u"res:///opt/libx.so/Reload.htm#vdb.htm#1f", &u));
  EXPECT_EQ(u.module, "/opt/libx.so");
  EXPECT_EQ(u.page, "vdb.htm");
  EXPECT_EQ(u.receiver, 0x1Fu);
  // In turn: no fragments, a page without a receiver, a receiver that is not hexadecimal, and
  // another scheme.
  for (const char16_t* bad : {u"res://libx.so/page.htm", u"res://libx.so/p#q", u"res://libx.so/p#q#zz", u"file:///x#a#1"})
    EXPECT_FALSE(TaskpadParseUrl(bad, &u)) << AfxUtf8FromUtf16(bad);
}

// Texts are printed in brackets and numbers bare, so an argument parsed as the wrong kind changes
// the result.
TEST(WebScriptTest, OnlyOneCallOfTextsAndNumbers) {
  struct Case {
    const char* script;
    const char* call;  // name and arguments, or the reason
  };
  const Case cases[] = {
      {"Connect('a\\'b')", "Connect [a'b]"},
      {"javascript: window.external.Open('x\\\\y', 12, -3);", "Open [x\\y] 12 -3"},
      {"Refresh()", "Refresh"},
      {"Go( 'one' , 'two' )", "Go [one] [two]"},
      {"Go('a\\nb')", "unknown escape"},
      {"Go('open", "unfinished text"},
      {"Go(x)", "an argument that is neither a text nor a number"},
      {"Go(99999999999)", "number out of range"},
      {"Go(-)", "not a number"},
      {"Go(1) Go(2)", "more than one call"},
      {"alert", "not a call"},
      {"9Go()", "not a call"},
  };
  for (const Case& c : cases) {
    WebCall call;
    std::string why, got;
    if (WebParseScript(c.script, &call, &why)) {
      got = call.name;
      for (const WebArgument& a : call.arguments)
        got += a.isText ? " [" + AfxUtf8FromUtf16(a.text) + "]" : " " + std::to_string(a.number);
    } else {
      // Cuts the reason before its colon, where the quoted script begins. Without a colon, find
      // gives npos and the whole reason is kept.
      got = why.substr(0, why.find(':'));
    }
    EXPECT_EQ(got, c.call) << c.script;
  }
}

// The message view's identifier must be recognised before the general class identifier form, which
// it also fits. A malformed identifier or an http address falls back to the list.
TEST(ResultViewChoiceTest, TheTypeTextChoosesTheKind) {
  struct Case {
    const char16_t* type;
    ResultViewKind kind;
  };
  const Case cases[] = {
      {nullptr, ResultViewKind::List},
      {u"", ResultViewKind::List},
      {u"{80F94176-FCCC-11D2-B991-00C04F8ECD78}", ResultViewKind::Message},
      {u"{7E57C0DE-0005-4000-8000-000000000001}", ResultViewKind::Control},
      {u"file:///tmp/x.html", ResultViewKind::Web},
      {u"res://ruxsnapin.so/page.htm#page#3", ResultViewKind::Taskpad},
      {u"http://example.invalid/", ResultViewKind::List},
      {u"{not a class}", ResultViewKind::List},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConsoleChooseResultView(c.type, 0).kind, c.kind) << (c.type ? AfxUtf8FromUtf16(c.type) : "null");
}

}  // namespace resultviewtest
