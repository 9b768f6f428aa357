// The node classes in corvconsole's host: sorted children in the scope
// pane, marks, the child list and the context menu from a menu.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "explorer/console/consoledriver.h"
#include "explorer/console/consolehost.h"
#include "explorer/snapin/mmcx/mmcxnode.h"
#include "platform/com/comimpl.h"
#include "platform/lang/lang.h"

namespace {

// The class id and the node type ids share one prefix and differ in the last byte (0x01, 0x0A,
// later 0x0B). A new id here needs a last byte of its own.
inline constexpr CLSID kNodeSnapin = COM_GUID(0x7E57C0DE, 0x0005, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x01);
inline constexpr GUID kFolderType = COM_GUID(0x7E57C0DE, 0x0005, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x0A);

// An expandable folder listing its scope children; its menu and command
// states come from the test.
class Folder : public ComObjectRoot,
               public CMmcXDataObjectImpl,
               public CMmcXNodeMenuResource,
               public CMmcXNodeExpandable,
               public CMmcXNodeResultChild {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<Folder, IDataObject>(IID_IDataObject),
                                             ComEntry<Folder, IXExtendContextMenu>(IID_IXExtendContextMenu),
                                             ComEntry<Folder, IXNode>(IID_IXNode),
                                             ComEntry<Folder, IXNodeResult>(IID_IXNodeResult),
                                             {nullptr, nullptr}};
    return rows;
  }
  // The caller receives the reference that creation leaves on the object and must give it up
  // through IXNode, since Folder inherits Release through several interfaces. AddChild does not
  // take that reference over: the tests still release after adding.
  static Folder* Make(const std::u16string& name) {
    ComObject<Folder>* made = nullptr;
    ComObject<Folder>::New(nullptr, nullptr, &made);
    made->name = name;
    return made;
  }

  std::u16string name;
  // The menu: popups of (text, items); an item text "-" is a separator,
  // one with sub-items a popup.
  struct Item {
    // The text decides how an item is built: "-" wins over everything else, then non-empty
    // sub-items, and only a plain item uses its id. Popups can therefore carry 0 as id.
    std::string text;
    UINT id;
    std::vector<Item> items;
  };
  std::vector<Item> menu;
  // Command states by id. A command with no entry keeps the state the caller passed in, so a test
  // lists only the commands that differ from the default.
  std::map<LONG, UINT> states;
  // Tells the menu code whether this node owns the menu or merely extends it; the menu test runs
  // both values against the same popups.
  BOOL primary = TRUE;
  std::vector<LONG> commands;

  HRESULT GetDisplayText(IXString** text, int) override {
    *text = NewXString(name.c_str());
    return S_OK;
  }
  const GUID* NodeTypeGuid() override { return &kFolderType; }
  HRESULT GetCommandState(LONG id, UINT* state, BOOL, BOOL) override {
    auto it = states.find(id);
    // The state is written only for a known id, and S_OK is returned either way; the caller must
    // have set a default before the call.
    if (it != states.end()) *state = it->second;
    return S_OK;
  }
  HRESULT OnCommand(LONG id) override {
    commands.push_back(id);
    return S_OK;
  }
  BOOL IsPrimaryMenu() override { return primary; }
  HRESULT GetMenu(CMenu* out) override {
    // Popups from the previous call are dropped first. A menu filled by an earlier GetMenu must
    // not be used after the next one, because its popup handles belonged to those objects.
    m_popups.clear();
    out->CreatePopupMenu();
    // Each top-level entry becomes a popup in the order of the vector, and that order is also the
    // order in which the menu test expects the lines.
    for (const Item& p : menu) out->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(Popup(p.items)), p.text.c_str());
    return S_OK;
  }

 private:
  // Builds one popup and, by recursion, those nested in it. The objects stay in m_popups because
  // the caller gets only a bare handle, which has to outlive this call.
  HMENU Popup(const std::vector<Item>& items) {
    m_popups.push_back(std::make_unique<CMenu>());
    // A pointer to the CMenu itself, not a reference into the vector: the recursive call below
    // pushes more entries and may move the vector's storage, while the heap object stays where it
    // is.
    CMenu* m = m_popups.back().get();
    m->CreatePopupMenu();
    for (const Item& i : items) {
      if (i.text == "-") {
        m->AppendMenu(MF_SEPARATOR);
      } else if (!i.items.empty()) {
        // The nested popup is built completely before it is attached, so its handle exists when
        // the parent's entry is appended.
        HMENU sub = Popup(i.items);
        m->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub), i.text.c_str());
      } else {
        m->AppendMenu(MF_STRING, i.id, i.text.c_str());
      }
    }
    return m->GetSafeHmenu();
  }
  std::vector<std::unique_ptr<CMenu>> m_popups;
};

// A borrowed pointer to the root of the snapin created last. The tests set it back to null after
// closing the host, so that no later test reaches a root from an earlier console.
Folder* g_root = nullptr;

class NodeSnapin : public ComObjectRoot, public CMmcXComponent {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<NodeSnapin, IComponentData>(IID_IComponentData),
                                             ComEntry<NodeSnapin, IExtendContextMenu>(IID_IExtendContextMenu),
                                             ComEntry<NodeSnapin, IXComponent>(IID_IXComponent),
                                             {nullptr, nullptr}};
    return rows;
  }

 protected:
  HRESULT CreateRootNode(IXNode** node) override {
    // The creation reference goes out through the node parameter without an AddRef for g_root, so
    // the global does not keep the root alive.
    g_root = Folder::Make(u"Folders");
    *node = g_root;
    return S_OK;
  }
  const CLSID* SnapinClassId() override { return &kNodeSnapin; }
};

const ComClassEntry kNodeClasses[] = {{&kNodeSnapin, ComObject<NodeSnapin>::Creator, nullptr, 0, nullptr, nullptr}};

// Makes the snapin creatable by class id for the lifetime of the object. A test declares it before
// the host, so that it is destroyed after the host.
struct NodeSnapinRegistered {
  ComModule module{kNodeClasses, 1};
  ComPtr<IUnknown> factory;
  DWORD cookie = 0;
  // Members are initialised in declaration order, and this initialiser uses module and factory, so
  // hr has to stay below both. The constructor body then replaces a success with the result of the
  // registration; a failure is kept for the test to assert on.
  HRESULT hr = module.GetClassObject(kNodeSnapin, IID_IClassFactory, factory.outVoid());
  NodeSnapinRegistered() {
    if (SUCCEEDED(hr)) hr = CoRegisterClassObject(kNodeSnapin, factory.get(), CLSCTX_INPROC_SERVER, 0, &cookie);
  }
  ~NodeSnapinRegistered() {
    // A cookie of 0 means that nothing was registered. The destructor body runs before the members
    // are destroyed, so the class object is revoked while factory and module still exist.
    if (cookie != 0) CoRevokeClassObject(cookie);
  }
};

// Looks children up by name.
class NameFilter : public IXFilter {
 public:
  explicit NameFilter(std::u16string n) : name(std::move(n)) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The filter lives on the test's stack, so reference counts are constant and a Release never
  // deletes it.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Match(IXNode* candidate) override {
    ComPtr<IXString> text;
    LPOLESTR wide = nullptr;
    candidate->GetDisplayText(text.out(), 0);
    text->GetOleString(&wide);
    // An exact, case-sensitive comparison, unlike the sorting of the children: a filter for
    // "gamma" would not match the node "Gamma". S_FALSE means no match and is still a success
    // code, so SUCCEEDED cannot tell the two apart.
    return name == wide ? S_OK : S_FALSE;
  }
  std::u16string name;
};

TEST(MmcXNodeTest, ChildrenAreSortedMarkedAndRemovedInTheScopePane) {
  AfxWinInit();
  NodeSnapinRegistered registered;
  ASSERT_EQ(registered.hr, S_OK);
  ConsoleHost host;
  std::string error;
  ASSERT_TRUE(host.AddSnapin(kNodeSnapin, &error)) << error;
  HSCOPEITEM root = host.FindPath("Folders");
  ASSERT_NE(root, 0);
  // The answer is in the kind of success: S_OK for yes, S_FALSE for no. The root is found by path
  // before it was ever expanded, and Expand flips the answer.
  EXPECT_EQ(g_root->IsNeverExpanded(), S_OK);
  ASSERT_EQ(host.Expand(root), S_OK);
  EXPECT_EQ(g_root->IsNeverExpanded(), S_FALSE);
  // Case is ignored; an equal text goes after the first.
  std::vector<Folder*> made;
  for (const char16_t* n : {u"Gamma", u"Alpha", u"beta", u"Alpha", u"delta"}) {
    // The creation references are kept in made until the end, so removed children stay valid for
    // the checks below. Indexes follow the order of adding: 0 Gamma, 1 Alpha, 2 beta, 3 Alpha, 4
    // delta.
    made.push_back(Folder::Make(n));
    ASSERT_EQ(g_root->AddChild(made.back()), S_OK);
  }
  // By character code "beta" would come after "Gamma", as capitals sort before small letters; its
  // place before "delta" shows that case is ignored.
  EXPECT_EQ(host.ChildTexts(root), (std::vector<std::u16string>{u"Alpha", u"Alpha", u"beta", u"delta", u"Gamma"}));
  // The two Alphas have the same text, so only the pointers can show that made[1], added first,
  // stays ahead of made[3].
  EXPECT_EQ(g_root->ChildAt(0), static_cast<IXNode*>(made[1]));
  EXPECT_EQ(g_root->ChildAt(1), static_cast<IXNode*>(made[3]));
  // The child's parent is the node of its parent scope item.
  ComPtr<IXNode> parent;
  ASSERT_EQ(made[2]->GetParent(parent.out()), S_OK);
  EXPECT_EQ(parent.get(), static_cast<IXNode*>(g_root));

  // Synchronising: keep beta and Gamma, drop the rest.
  EXPECT_EQ(g_root->Mark(nullptr, nullptr), S_OK);
  ComPtr<IXNode> found;
  NameFilter beta(u"beta"), gamma(u"Gamma"), none(u"omega");
  EXPECT_EQ(g_root->Mark(&beta, found.out()), S_OK);
  EXPECT_EQ(found.get(), static_cast<IXNode*>(made[2]));
  EXPECT_EQ(g_root->Mark(&gamma, found.out()), S_OK);
  // A filter without a match returns S_FALSE and leaves no node in found, which held Gamma after
  // the call before. The marks on beta and Gamma remain, as the walk below shows.
  EXPECT_EQ(g_root->Mark(&none, found.out()), S_FALSE);
  EXPECT_EQ(found.get(), nullptr);
  std::vector<IXNode*> unmarked;
  // The call with a null pointer comes before the walk and its result is not used; the loop then
  // runs until something other than S_OK comes back.
  g_root->NextUnmarked(nullptr);
  // Only raw pointers are collected while n lets go of each node in turn. They stay valid because
  // made holds a reference to each child.
  for (ComPtr<IXNode> n; g_root->NextUnmarked(n.out()) == S_OK;) unmarked.push_back(n.get());
  // The walk follows the sorted order of the children, not the order of adding: Alpha, Alpha,
  // delta, that is made[1], made[3], made[4].
  EXPECT_EQ(unmarked, (std::vector<IXNode*>{made[1], made[3], made[4]}));
  EXPECT_EQ(g_root->RemoveUnmarked(), S_OK);
  EXPECT_EQ(host.ChildTexts(root), (std::vector<std::u16string>{u"beta", u"Gamma"}));
  // A detached child has no component.
  ComPtr<IXComponent> component;
  EXPECT_EQ(made[1]->GetComponent(component.out()), E_UNEXPECTED);
  // Removing a node that is no longer a child is not an error: it yields S_FALSE.
  EXPECT_EQ(g_root->RemoveChild(made[1]), S_FALSE);
  // A null filter clears every mark: everything goes.
  g_root->Mark(nullptr, nullptr);
  g_root->RemoveUnmarked();
  EXPECT_TRUE(host.ChildTexts(root).empty());
  EXPECT_EQ(g_root->Count(), 0);
  // The child list: the console's list of scope children, multiple selection.
  LPOLESTR view = nullptr;
  // Starts at a value the call is not expected to return, so the check for 2 also proves that
  // options was written.
  LONG options = -1;
  EXPECT_EQ(static_cast<IXNodeResult*>(g_root)->GetResultViewType(nullptr, &view, &options), S_OK);
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(options, 2);
  // The console closes first, while the root and the nodes are still there; only then does the
  // test drop its own references to the five children.
  host.Close();
  g_root = nullptr;
  for (Folder* f : made) static_cast<IXNode*>(f)->Release();
}

// A container whose children show only in its auto list.
class ListFolder : public ComObjectRoot,
                   public CMmcXDataObjectImpl,
                   public CMmcXNodeContainer,
                   public CMmcXNodeResultAutoList {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<ListFolder, IDataObject>(IID_IDataObject),
                                             ComEntry<ListFolder, IXNode>(IID_IXNode),
                                             ComEntry<ListFolder, IXNodeResult>(IID_IXNodeResult),
                                             {nullptr, nullptr}};
    return rows;
  }
  HRESULT GetDisplayText(IXString** text, int) override {
    *text = NewXStringStatic(u"Users");
    return S_OK;
  }
  // The same type id as Folder: two classes may report one node type, and the test below tells
  // them apart by name and path.
  const GUID* NodeTypeGuid() override { return &kFolderType; }
};

TEST(MmcXNodeTest, AnAutoListFollowsTheChildren) {
  AfxWinInit();
  NodeSnapinRegistered registered;
  ASSERT_EQ(registered.hr, S_OK);
  ConsoleHost host;
  std::string error;
  ASSERT_TRUE(host.AddSnapin(kNodeSnapin, &error)) << error;
  HSCOPEITEM root = host.FindPath("Folders");
  ASSERT_EQ(host.Expand(root), S_OK);
  ComObject<ListFolder>* users = nullptr;
  ASSERT_EQ(ComObject<ListFolder>::New(nullptr, nullptr, &users), S_OK);
  ASSERT_EQ(g_root->AddChild(users), S_OK);
  // Here the test gives up its reference right after AddChild, so from now on the parent alone
  // keeps users alive. The Folders added below are handled the same way, which makes the pointers
  // in made borrowed ones.
  static_cast<IXNode*>(users)->Release();
  std::vector<Folder*> made;
  for (const char16_t* n : {u"SYSTEM", u"ADMIN"}) {
    made.push_back(Folder::Make(n));
    users->AddChild(made.back());
    static_cast<IXNode*>(made.back())->Release();
  }
  // The list has to be on show before its rows can be read, so the node is selected by its path
  // below the root.
  ASSERT_EQ(host.Select(host.FindPath("Folders/Users")), S_OK);
  EXPECT_EQ(host.Columns(), std::vector<std::u16string>{u"?"});
  using Rows = std::vector<std::vector<std::u16string>>;
  // SYSTEM was added before ADMIN, yet ADMIN is listed first: the rows need not come in the order
  // of adding.
  EXPECT_EQ(host.ResultRows(), (Rows{{u"?"}, {u"ADMIN"}, {u"SYSTEM"}}));
  // One child goes, one comes: the list follows at hint 1002.
  users->RemoveChild(made[1]);
  users->AddChild(Folder::Make(u"GUEST"));
  static_cast<IXNode*>(users->ChildAt(0))->Release();
  ASSERT_EQ(users->UpdateResultLists(), S_OK);
  EXPECT_EQ(host.ResultRows(), (Rows{{u"?"}, {u"SYSTEM"}, {u"GUEST"}}));
  // Closing the console hides the list, which lets its children go: the
  // extra reference taken here is the last one.
  IXNode* guest = users->ChildAt(1);
  ASSERT_NE(guest, nullptr);
  guest->AddRef();
  host.Close();
  g_root = nullptr;
  EXPECT_EQ(guest->Release(), 0u);
}

// Records what the menu gives the console.
class MenuRecorder : public IContextMenuCallback {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // Like the name filter, the recorder is a local variable whose lifetime does not depend on
  // reference counts.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT AddItem(CONTEXTMENUITEM* item) override {
    char line[160];
    std::string name;
    // Each character is cut down to one byte, which is right for the ASCII names used here. A null
    // name is recorded as an empty one.
    for (const char16_t* p = item->strName; p != nullptr && *p != 0; ++p) name.push_back(static_cast<char>(*p));
    // Insertion point in hex, command id, name, flags. A separator has no name, so its line shows
    // two blanks in a row, as in "A0000002 0  2048"; 2048 is MF_SEPARATOR.
    snprintf(line, sizeof line, "%08X %ld %s %ld", static_cast<unsigned>(item->lInsertionPointID),
             static_cast<long>(item->lCommandID), name.c_str(), static_cast<long>(item->fFlags));
    lines.emplace_back(line);
    return S_OK;
  }
  std::vector<std::string> lines;
};

TEST(MmcXNodeMenuTest, PopupsGoToTheirInsertionPointsWithTheNodesStates) {
  AfxWinInit();
  Folder* node = Folder::Make(u"n");
  // Takes over the creation reference without adding one, so the node is released when the test
  // ends. This test needs no console and no registered snapin.
  ComPtr<IXNode> hold(node, false);
  IDataObject* object = node;
  node->menu = {{"TASK", 0, {{"Refresh", 101, {}}, {"-", 0, {}}, {"Hidden", 102, {}}, {"Off", 103, {}},
                             {"More", 0, {{"Checked", 104, {}}, {"Grey", 105, {}}}}}},
                {"Top", 0, {{"Open", 106, {}}}},
                {"New", 0, {{"Table", 107, {}}}},
                {"View", 0, {{"Large", 108, {}}}}};
  // How states turn into flags: 102 is hidden and gives no line, 103 has no bits and becomes 2
  // (disabled), 104 becomes 8 (checked), 105 becomes 1 (grey). The ids without an entry, such as
  // 101, come out as 0.
  node->states = {{102, HIDDEN}, {103, 0}, {104, ENABLED | CHECKED}, {105, ENABLED | INDETERMINATE}};
  struct Case {
    BOOL primary;
    LONG allowed;
    std::vector<std::string> lines;
  };
  // A nested popup gets a command id that its items then use as insertion point: "More" is added
  // with id 1 and flag 16 (MF_POPUP), and 104 and 105 follow at 00000001. The popup must therefore
  // come before its items.
  const Case cases[] = {
      {TRUE, CCM_INSERTIONALLOWED_TOP | CCM_INSERTIONALLOWED_NEW | CCM_INSERTIONALLOWED_TASK |
                 CCM_INSERTIONALLOWED_VIEW,
       {"A0000002 101 Refresh 0", "A0000002 0  2048", "A0000002 103 Off 2", "A0000002 1 More 16",
        "00000001 104 Checked 8", "00000001 105 Grey 1", "A0000000 106 Open 0", "A0000001 107 Table 0",
        "A0000003 108 Large 0"}},
      // An extension: no top or view popups; new and task at the third-party points.
      {FALSE, CCM_INSERTIONALLOWED_TOP | CCM_INSERTIONALLOWED_NEW | CCM_INSERTIONALLOWED_TASK |
                  CCM_INSERTIONALLOWED_VIEW,
       {"90000002 101 Refresh 0", "90000002 0  2048", "90000002 103 Off 2", "90000002 1 More 16",
        "00000001 104 Checked 8", "00000001 105 Grey 1", "90000001 107 Table 0"}},
      // What the console does not allow is skipped.
      {TRUE, CCM_INSERTIONALLOWED_NEW, {"A0000001 107 Table 0"}},
  };
  for (const Case& c : cases) {
    node->primary = c.primary;
    MenuRecorder recorder;
    // A copy, because AddMenuItems takes the mask by pointer and the table of cases is const.
    LONG allowed = c.allowed;
    EXPECT_EQ(node->AddMenuItems(nullptr, object, &recorder, &allowed), S_OK);
    EXPECT_EQ(recorder.lines, c.lines) << c.primary << " " << c.allowed;
  }
  // Commands without a view reach the node's OnCommand.
  EXPECT_EQ(node->Command(nullptr, 101, object), S_OK);
  // Exactly one entry: building the menu three times has run no command.
  EXPECT_EQ(node->commands, std::vector<LONG>{101});
}

// A page node: its page's actions call its dual interface.
inline constexpr GUID kPageType = COM_GUID(0x7E57C0DE, 0x0005, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0x0B);
// Page calls are recorded in a global because the method in the dispatch table is a lambda without
// captures, and it ignores the object pointer it is given.
std::vector<std::string> g_pageCalls;
std::u16string g_pageUrl;

class PageNode : public ComObjectRoot,
                 public CMmcXDataObjectImpl,
                 public CMmcXNodeImpl,
                 public CMmcXNodeResultHTMLAdv,
                 public ComDispatchTable<PageNode> {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<PageNode, IDataObject>(IID_IDataObject),
                                             ComEntry<PageNode, IXNode>(IID_IXNode),
                                             ComEntry<PageNode, IXNodeResult>(IID_IXNodeResult),
                                             ComEntry<PageNode, IDocHostUIHandler>(IID_IDocHostUIHandler),
                                             ComEntry<PageNode, IDispatch>(IID_IDispatch),
                                             {nullptr, nullptr}};
    return rows;
  }
  static std::pair<const DispMember*, size_t> DispatchMembers() {
    // The table is static because DispatchMembers returns a pointer to it; the count returned
    // below must match the number of rows.
    static const DispMember members[] = {
        {10, "Connect", DISPATCH_METHOD, VT_EMPTY, 1, {VT_BSTR}, [](void*, VARIANT* a, VARIANT*) {
           std::string text;
           // The length comes from the BSTR itself, not from a terminator, and a null BSTR counts
           // as length 0. Narrowing to char suits ASCII arguments only.
           for (UINT i = 0; i < SysStringLen(a[0].bstrVal); ++i) text.push_back(static_cast<char>(a[0].bstrVal[i]));
           g_pageCalls.push_back("Connect " + text);
           return S_OK;
         }}};
    return {members, 1};
  }
  HRESULT GetDisplayText(IXString** text, int) override {
    *text = NewXStringStatic(u"Page");
    return S_OK;
  }
  const GUID* NodeTypeGuid() override { return &kPageType; }
  HRESULT GetPageUrl(LPOLESTR* url) override {
    // An empty g_pageUrl makes the node refuse, which the test sees as S_FALSE from
    // GetResultViewType.
    if (g_pageUrl.empty()) return E_FAIL;
    return CoTaskDupW(g_pageUrl.c_str(), url);
  }
};

// A page object of a taskpad.
class Receiver : public ComObjectRoot, public IXReceiver {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<Receiver, IXReceiver>(IID_IXReceiver), {nullptr, nullptr}};
    return rows;
  }
  // None of the methods does any work: the test needs the object only for its identity, to be put
  // in the receiver table and found again.
  HRESULT GetName(LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT OnClick(LONG) override { return E_NOTIMPL; }
  HRESULT GetFlag(LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT RegisterLog(LONG, LONG, IUnknown*) override { return E_NOTIMPL; }
  HRESULT Reserved1() override { return E_NOTIMPL; }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT Reserved3() override { return E_NOTIMPL; }
};

// Copies the text before freeing it, so each URL returned to the test is released exactly once.
// Null becomes an empty string, and CoTaskMemFree accepts null.
std::u16string taken(LPOLESTR text) {
  std::u16string out = text != nullptr ? text : u"";
  CoTaskMemFree(text);
  return out;
}

TEST(MmcXNodeHtmlTest, APageNodeShowsItsFileAndItsActionsReachTheNode) {
  namespace fs = std::filesystem;
  AfxWinInit();
  NodeSnapinRegistered registered;
  ASSERT_EQ(registered.hr, S_OK);
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  fs::path dir = fs::temp_directory_path() / ("mmcx-page-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the console loads it. In the link, &amp; stands for a plain &, so the script must see
  // 'a&b'.
  std::ofstream(dir / "p.htm") << "<html><body><h2>Overview</h2>"
                                  "<a href=\"javascript:Connect('a&amp;b')\">Connect</a></body></html>";
  {
    // The inner block ends the driver and then the host before the directory with the page is
    // removed.
    ConsoleHost host;
    ConsoleDriver driver(&host);
    std::string error;
    ASSERT_TRUE(host.AddSnapin(kNodeSnapin, &error)) << error;
    ASSERT_EQ(host.Expand(host.FindPath("Folders")), S_OK);
    ComObject<PageNode>* page = nullptr;
    ASSERT_EQ(ComObject<PageNode>::New(nullptr, nullptr, &page), S_OK);
    ASSERT_EQ(g_root->AddChild(page), S_OK);
    static_cast<IXNode*>(page)->Release();
    // The path is absolute and brings its own leading slash, which gives the three slashes of a
    // file URL.
    std::string file = "file://" + (dir / "p.htm").string();
    g_pageUrl.assign(file.begin(), file.end());
    std::vector<std::string> out;
    // A file URL is shown unchanged; the page's action calls the node's method.
    ASSERT_TRUE(driver.RunScript("page Folders/Page\nclick Folders/Page Connect", &out));
    EXPECT_EQ(out, (std::vector<std::string>{"page: ", "Overview", "Connect",
                                             "action Connect: javascript:Connect('a&b')", "clicked Connect"}));
    // One entry only: listing the action on the page does not run it, the click does, and the
    // argument arrives with & decoded.
    EXPECT_EQ(g_pageCalls, std::vector<std::string>{"Connect a&b"});
    // No URL from the node: no page.
    g_pageUrl.clear();
    LPOLESTR view = nullptr;
    LONG options = 0;
    EXPECT_EQ(static_cast<IXNodeResult*>(page)->GetResultViewType(nullptr, &view, &options), S_FALSE);
    EXPECT_EQ(view, nullptr);

    // Bare names become resource URLs; a page object is named by its number
    // in the console's receiver table, once, until its node is detached.
    std::u16string library;
    // The cast to unsigned char avoids sign extension: a byte 0xC3 becomes 0x00C3, where a signed
    // char would give 0xFFC3.
    for (char c : LangBundlePath(MmcXResourceModule())) library.push_back(static_cast<unsigned char>(c));
    ComObject<Receiver>* receiver = nullptr;
    ASSERT_EQ(ComObject<Receiver>::New(nullptr, nullptr, &receiver), S_OK);
    ComPtr<IXReceiver> held(receiver, false);
    LPOLESTR url = nullptr;
    DWORD number = 0;
    // A complete URL passes through untouched and the receiver is not registered, so number stays
    // 0.
    ASSERT_EQ(MmcXMakePageUrl(receiver, u"file:///x/y.htm", &number, &url), S_OK);
    EXPECT_EQ(taken(url), u"file:///x/y.htm");
    EXPECT_EQ(number, 0u);
    // The name already has a fragment, so there is no room for a receiver number: the fragment is
    // kept and number stays 0 again.
    ASSERT_EQ(MmcXMakePageUrl(receiver, u"pad.htm#inner.htm", &number, &url), S_OK);
    EXPECT_EQ(taken(url), u"res://" + library + u"/pad.htm#inner.htm");
    EXPECT_EQ(number, 0u);
    ASSERT_EQ(MmcXMakePageUrl(receiver, u"pad.htm", &number, &url), S_OK);
    ASSERT_NE(number, 0u);
    char hex[16];
    // The fragment is the number in lower-case hex without padding or prefix: 26 would give "#1a".
    snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(number));
    std::u16string expected = u"res://" + library + u"/pad.htm#";
    for (const char* p = hex; *p != 0; ++p) expected.push_back(static_cast<char16_t>(*p));
    EXPECT_EQ(taken(url), expected);
    // A number that is not 0 says the object is already in the table. It is used again, so both
    // the URL and the number come out the same.
    DWORD again = number;
    ASSERT_EQ(MmcXMakePageUrl(receiver, u"pad.htm", &again, &url), S_OK);
    EXPECT_EQ(taken(url), expected);
    EXPECT_EQ(again, number);
    EXPECT_EQ(MmcRevokeReceiver(number), S_OK);
    // A node without a page object gets no number.
    number = 0;
    // PageNode does not list IXReceiver among its interfaces, so the URL ends at the page name,
    // without "#".
    ASSERT_EQ(MmcXMakePageUrl(static_cast<IXNode*>(page), u"pad.htm", &number, &url), S_OK);
    EXPECT_EQ(taken(url), u"res://" + library + u"/pad.htm");
    EXPECT_EQ(number, 0u);
    host.Close();
  }
  g_root = nullptr;
  fs::remove_all(dir);
}

}  // namespace
