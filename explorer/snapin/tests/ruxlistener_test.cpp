// Kernel events reach nodes on the console thread: a collection's nodes
// follow its children, an object's node leaves when it is ghost-committed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explorer/console/consolehost.h"
#include "explorer/kernel/ruxjobs.h"
#include "explorer/kernel/testing/ruxtestcollection.h"
#include "explorer/snapin/ruxlistener.h"

namespace {

using namespace ruxtest;

inline constexpr CLSID kListenSnapin = COM_GUID(0x7E57C0DE, 0x0006, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x01);
inline constexpr GUID kTablesType = COM_GUID(0x7E57C0DE, 0x0006, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x0A);
inline constexpr GUID kTableType = COM_GUID(0x7E57C0DE, 0x0006, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x0B);

std::vector<std::string> g_events;  // "<node> <code>", console thread only
// Borrowed from the fixture, which sets it before AddSnapin, because CreateRootNode reads it to
// start the root node.
IRuxTestCollection* g_collection = nullptr;

// Gives "?" for a null text or a failed conversion, so an event is still recorded when its node
// has no name to show.
std::string ascii(IXString* text) {
  char* a = nullptr;
  return text != nullptr && SUCCEEDED(text->GetAsciiString(&a)) && a != nullptr ? a : "?";
}

// A table: its node answers IRuxDatabaseObject with its kernel object.
class TableNode : public ComObjectRoot,
                  public CMmcXDataObjectImpl,
                  public CMmcXNodeImpl,
                  public CMmcXNodeResultImpl,
                  public CRuxElementListener<TableNode, IRuxDatabaseObject> {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<TableNode, IDataObject>(IID_IDataObject),
                                             ComEntry<TableNode, IXNode>(IID_IXNode),
                                             ComEntry<TableNode, IXNodeResult>(IID_IXNodeResult),
                                             {nullptr, nullptr}};
    return rows;
  }
  // Hands out the kernel object's own interface, not one of the node. CRuxFilter relies on this:
  // it asks a candidate node for the interface and compares the answer with the element. Once
  // Stop(TRUE) has let the object go, the node matches no element.
  HRESULT QueryOther(REFIID iid, void** out) {
    if (IsEqualIID(iid, IID_IRuxDatabaseObject) && Watched() != nullptr)
      return Watched()->QueryInterface(iid, out);
    return E_NOINTERFACE;
  }
  HRESULT GetDisplayText(IXString** text, int) override {
    return Watched() != nullptr ? Watched()->get_ObjectName(text) : E_FAIL;
  }
  const GUID* NodeTypeGuid() override { return &kTableType; }
  // The name is read and recorded before OnEvent, since OnEvent may take the node out of the tree
  // and detaching drops the object that supplies the name. For codes 3 and 4 param is 0, so the
  // cast gives a null element, which the element listener ignores.
  HRESULT OnOtherNotify(UINT code, LPARAM value, LPARAM param) override {
    ComPtr<IXString> name;
    GetDisplayText(name.out(), 0);
    g_events.push_back(ascii(name.get()) + " " + std::to_string(code));
    return OnEvent(code, value, reinterpret_cast<IDispatch*>(param), IID_IRuxDatabaseObject);
  }
  void OnDetach() override { Stop(TRUE); }
};

// The tables of a collection; lists them at its expansion.
class TablesNode : public ComObjectRoot,
                   public CMmcXDataObjectImpl,
                   public CMmcXNodeExpandable,
                   public CMmcXNodeResultChild,
                   public CRuxCollectionListener<TablesNode, IRuxTestCollection> {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<TablesNode, IDataObject>(IID_IDataObject),
                                             ComEntry<TablesNode, IXNode>(IID_IXNode),
                                             ComEntry<TablesNode, IXNodeResult>(IID_IXNodeResult),
                                             {nullptr, nullptr}};
    return rows;
  }
  HRESULT GetDisplayText(IXString** text, int) override {
    *text = NewXStringStatic(u"Tables");
    return S_OK;
  }
  const GUID* NodeTypeGuid() override { return &kTablesType; }
  // Makes a table node that watches the element through a listener of its own, so later status
  // changes of that table arrive at its node and not at the container. The reference to the new
  // node passes to the caller.
  HRESULT CreateChildNode(IDispatch* element, IXNode** node) override {
    ComPtr<IRuxDatabaseObject> object;
    HRESULT hr = element->QueryInterface(IID_IRuxDatabaseObject, object.outVoid());
    if (FAILED(hr)) return hr;
    ComObject<TableNode>* made = nullptr;
    hr = ComObject<TableNode>::New(nullptr, nullptr, &made);
    if (FAILED(hr)) return hr;
    // Start returns S_OK even if the advice fails, so there is no result to check; such a node
    // shows its table but hears no events.
    made->Start(object.get());
    *node = made;
    return S_OK;
  }
  // The expansion synchronises the children with the collection.
  HRESULT OnExpand(BOOL expanding) override {
    if (!expanding || Watched() == nullptr) return S_OK;
    // The pass needs this order: Mark without a filter before the loop, Mark with a filter for
    // each element, RemoveUnmarked after the loop. Nodes that already show an element are kept and
    // not made again.
    Mark(nullptr, nullptr);
    LONG count = 0;
    Watched()->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      VARIANT index;
      VariantInit(&index);
      index.vt = VT_I4;
      index.lVal = i;
      ComPtr<IRuxDatabaseObject> element;
      // A position that yields no element is skipped and the rest are still listed; the count was
      // read before the loop.
      if (FAILED(Watched()->get_Item(&index, element.out()))) continue;
      // The filter keeps a bare pointer, so the element's ComPtr has to outlive it, as it does
      // within one turn of the loop.
      CRuxFilter filter(element.get(), IID_IRuxDatabaseObject);
      ComPtr<IXNode> shown;
      if (Mark(&filter, shown.out()) == S_OK) continue;
      ComPtr<IXNode> made;
      if (SUCCEEDED(CreateChildNode(element.get(), made.out()))) AddChild(made.get());
    }
    return RemoveUnmarked();
  }
  // For codes 1 and 2 param carries a posted reference that OnEvent releases. OnEvent must
  // therefore run once per notification, and the element must not be touched after it.
  HRESULT OnOtherNotify(UINT code, LPARAM value, LPARAM param) override {
    g_events.push_back("Tables " + std::to_string(code));
    return OnEvent(code, value, reinterpret_cast<IDispatch*>(param), IID_IRuxDatabaseObject);
  }
  void OnDetach() override { Stop(TRUE); }
};

// Not an owner: it points at the root node that the console holds, and is of use only while the
// snap-in is loaded.
TablesNode* g_tables = nullptr;

class ListenSnapin : public ComObjectRoot, public CMmcXComponent {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<ListenSnapin, IComponentData>(IID_IComponentData),
                                             ComEntry<ListenSnapin, IXComponent>(IID_IXComponent),
                                             {nullptr, nullptr}};
    return rows;
  }

 protected:
  HRESULT CreateRootNode(IXNode** node) override {
    ComObject<TablesNode>* made = nullptr;
    HRESULT hr = ComObject<TablesNode>::New(nullptr, nullptr, &made);
    if (FAILED(hr)) return hr;
    made->Start(g_collection);
    g_tables = made;
    *node = made;
    return S_OK;
  }
  const CLSID* SnapinClassId() override { return &kListenSnapin; }
};

const ComClassEntry kListenClasses[] = {
    {&kListenSnapin, ComObject<ListenSnapin>::Creator, nullptr, 0, nullptr, nullptr}};

class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    catalog.rows = {{10, u"Alpha"}, {11, u"42"}, {12, u"gamma"}};
    ASSERT_EQ(RuxNewJobs(&queue), S_OK);
    coll = NewTestCollection(&catalog, queue);
    g_collection = coll;
    ASSERT_EQ(module.GetClassObject(kListenSnapin, IID_IClassFactory, factory.outVoid()), S_OK);
    ASSERT_EQ(CoRegisterClassObject(kListenSnapin, factory.get(), CLSCTX_INPROC_SERVER, 0, &cookie), S_OK);
    std::string error;
    ASSERT_TRUE(host.AddSnapin(kListenSnapin, &error)) << error;
    root = host.FindPath("Tables");
    // Starts each test with an empty record, whatever loading the snap-in may have caused.
    g_events.clear();
  }
  // The console closes first, while the collection its nodes listen to still exists. The queue
  // goes last because the collection was made with it.
  void TearDown() override {
    host.Close();
    CoRevokeClassObject(cookie);
    g_tables = nullptr;
    g_collection = nullptr;
    coll->Detach();
    coll->Release();
    queue->Shutdown();
    queue->Release();
  }
  // A refresh on the queue's worker, then the console thread's turn.
  void RefreshOnWorker() {
    // The single pump below must deliver everything, so the tests count on the notifications being
    // posted by the time Refresh returns. A failed ASSERT here leaves this helper only; the
    // calling test goes on.
    ASSERT_EQ(coll->Refresh(VARIANT_FALSE), S_OK);
    AfxPumpMessages();
  }
  Catalog catalog;
  CRuxJobsObject* queue = nullptr;
  TestCollectionObject* coll = nullptr;
  ComModule module{kListenClasses, 1};
  ComPtr<IUnknown> factory;
  DWORD cookie = 0;
  ConsoleHost host;
  HSCOPEITEM root = 0;
};

TEST_F(ListenerTest, CollectionEventsFromTheWorkerReachTheNodesInOrder) {
  // Never expanded: the children the kernel reports make no nodes.
  RefreshOnWorker();
  EXPECT_EQ(g_events, (std::vector<std::string>{"Tables 1", "Tables 1", "Tables 1"}));
  // OnEvent adds a node only when IsNeverExpanded answers S_FALSE. Until then it just releases the
  // three elements, and the expansion below lists them.
  EXPECT_EQ(g_tables->Count(), 0);
  ASSERT_EQ(host.Expand(root), S_OK);
  EXPECT_EQ(host.ChildTexts(root), (std::vector<std::u16string>{u"42", u"Alpha", u"gamma"}));
  // Added and removed by the catalog, reported in that order.
  g_events.clear();
  catalog.rows[13] = u"beta";
  catalog.rows.erase(11);
  RefreshOnWorker();
  // "42 4" comes from the table node of row 11, whose own listener heard the status change. The
  // container then hears the removal of that row and the arrival of row 13; the unchanged rows
  // report nothing.
  EXPECT_EQ(g_events, (std::vector<std::string>{"42 4", "Tables 2", "Tables 1"}));
  EXPECT_EQ(host.ChildTexts(root), (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));
  // An element a node shows already makes no second node; an unknown
  // member posts nothing.
  ComPtr<CRuxListenerObject> listener;
  // A second listener on the same node, beside the one its Start made, lets the test call Invoke
  // directly with a chosen element.
  ASSERT_EQ(RuxNewListener(listener.out()), S_OK);
  ASSERT_EQ(listener->Advise(DIID__IRuxCollectionEvents, static_cast<IConnectionPointContainer*>(coll),
                             static_cast<IXNode*>(g_tables)),
            S_OK);
  VARIANT index;
  VariantInit(&index);
  index.vt = VT_I4;
  index.lVal = 0;
  ComPtr<IRuxDatabaseObject> first;
  ASSERT_EQ(coll->get_Item(&index, first.out()), S_OK);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_DISPATCH;
  // The argument borrows the pointer that first owns, without a reference of its own, so it must
  // not be cleared with VariantClear.
  arg.pdispVal = first.get();
  DISPPARAMS params{&arg, nullptr, 1, 0};
  g_events.clear();
  EXPECT_EQ(listener->Invoke(DISPID_RUX_ONCHILDADDED, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                             nullptr),
            S_OK);
  EXPECT_EQ(listener->Invoke(99, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  AfxPumpMessages();
  // One entry for two Invoke calls: member 99 was refused and posted nothing. The entry appears
  // only after the pump, as Invoke itself just posts.
  EXPECT_EQ(g_events, std::vector<std::string>{"Tables 1"});
  EXPECT_EQ(g_tables->Count(), 3);
  // The node's Stop ends only the listener it made itself, so this one has to be disconnected by
  // hand.
  listener->Unadvise();
}

TEST_F(ListenerTest, AGhostCommittedObjectLeavesItsParentNode) {
  RefreshOnWorker();
  ASSERT_EQ(host.Expand(root), S_OK);
  ASSERT_EQ(g_tables->Count(), 3);
  VARIANT name;
  VariantInit(&name);
  name.vt = VT_BSTR;
  // The variant owns this string. It serves both get_Item and Remove as the key, and VariantClear
  // frees it after the last use.
  name.bstrVal = SysAllocString(u"gamma");
  ComPtr<IRuxDatabaseObject> gamma;
  // Fetched before Remove, so that the test still holds the object when it commits the drop later.
  ASSERT_EQ(coll->get_Item(&name, gamma.out()), S_OK);
  ASSERT_EQ(coll->Remove(&name, VARIANT_FALSE, nullptr), S_OK);
  VariantClear(&name);
  AfxPumpMessages();
  // Dropped but not committed: the node stays.
  EXPECT_EQ(host.ChildTexts(root), (std::vector<std::u16string>{u"42", u"Alpha", u"gamma"}));
  g_events.clear();
  ComPtr<IRuxObjectMaintainer> maintainer;
  ASSERT_EQ(gamma->QueryInterface(IID_IRuxObjectMaintainer, maintainer.outVoid()), S_OK);
  // The node does not get the new status with the event: its OnEvent asks the object during the
  // pump and leaves the parent if it finds the ghost-committed status.
  maintainer->OnCommit();
  AfxPumpMessages();
  ASSERT_FALSE(g_events.empty());
  // Only the first entry is pinned down; further events after it would not fail the test.
  EXPECT_EQ(g_events[0], "gamma 4");
  EXPECT_EQ(host.ChildTexts(root), (std::vector<std::u16string>{u"42", u"Alpha"}));
}

}  // namespace
