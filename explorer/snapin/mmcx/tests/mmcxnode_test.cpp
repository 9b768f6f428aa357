// The node classes in corvconsole's host: sorted children in the scope
// pane, marks, the child list and the context menu from a menu.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "explorer/console/consolehost.h"
#include "explorer/snapin/mmcx/mmcxnode.h"
#include "platform/com/comimpl.h"

namespace {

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
    std::string text;
    UINT id;
    std::vector<Item> items;
  };
  std::vector<Item> menu;
  std::map<LONG, UINT> states;
  BOOL primary = TRUE;
  std::vector<LONG> commands;

  HRESULT GetDisplayText(IXString** text, int) override {
    *text = NewXString(name.c_str());
    return S_OK;
  }
  const GUID* NodeTypeGuid() override { return &kFolderType; }
  HRESULT GetCommandState(LONG id, UINT* state, BOOL, BOOL) override {
    auto it = states.find(id);
    if (it != states.end()) *state = it->second;
    return S_OK;
  }
  HRESULT OnCommand(LONG id) override {
    commands.push_back(id);
    return S_OK;
  }
  BOOL IsPrimaryMenu() override { return primary; }
  HRESULT GetMenu(CMenu* out) override {
    m_popups.clear();
    out->CreatePopupMenu();
    for (const Item& p : menu) out->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(Popup(p.items)), p.text.c_str());
    return S_OK;
  }

 private:
  HMENU Popup(const std::vector<Item>& items) {
    m_popups.push_back(std::make_unique<CMenu>());
    CMenu* m = m_popups.back().get();
    m->CreatePopupMenu();
    for (const Item& i : items) {
      if (i.text == "-") {
        m->AppendMenu(MF_SEPARATOR);
      } else if (!i.items.empty()) {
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
    g_root = Folder::Make(u"Folders");
    *node = g_root;
    return S_OK;
  }
  const CLSID* SnapinClassId() override { return &kNodeSnapin; }
};

const ComClassEntry kNodeClasses[] = {{&kNodeSnapin, ComObject<NodeSnapin>::Creator, nullptr, 0, nullptr, nullptr}};

struct NodeSnapinRegistered {
  ComModule module{kNodeClasses, 1};
  ComPtr<IUnknown> factory;
  DWORD cookie = 0;
  HRESULT hr = module.GetClassObject(kNodeSnapin, IID_IClassFactory, factory.outVoid());
  NodeSnapinRegistered() {
    if (SUCCEEDED(hr)) hr = CoRegisterClassObject(kNodeSnapin, factory.get(), CLSCTX_INPROC_SERVER, 0, &cookie);
  }
  ~NodeSnapinRegistered() {
    if (cookie != 0) CoRevokeClassObject(cookie);
  }
};

// Looks children up by name.
class NameFilter : public IXFilter {
 public:
  explicit NameFilter(std::u16string n) : name(std::move(n)) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Match(IXNode* candidate) override {
    ComPtr<IXString> text;
    LPOLESTR wide = nullptr;
    candidate->GetDisplayText(text.out(), 0);
    text->GetOleString(&wide);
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
  EXPECT_EQ(g_root->IsNeverExpanded(), S_OK);
  ASSERT_EQ(host.Expand(root), S_OK);
  EXPECT_EQ(g_root->IsNeverExpanded(), S_FALSE);
  // Case is ignored; an equal text goes after the first.
  std::vector<Folder*> made;
  for (const char16_t* n : {u"Gamma", u"Alpha", u"beta", u"Alpha", u"delta"}) {
    made.push_back(Folder::Make(n));
    ASSERT_EQ(g_root->AddChild(made.back()), S_OK);
  }
  EXPECT_EQ(host.ChildTexts(root), (std::vector<std::u16string>{u"Alpha", u"Alpha", u"beta", u"delta", u"Gamma"}));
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
  EXPECT_EQ(g_root->Mark(&none, found.out()), S_FALSE);
  EXPECT_EQ(found.get(), nullptr);
  std::vector<IXNode*> unmarked;
  g_root->NextUnmarked(nullptr);
  for (ComPtr<IXNode> n; g_root->NextUnmarked(n.out()) == S_OK;) unmarked.push_back(n.get());
  EXPECT_EQ(unmarked, (std::vector<IXNode*>{made[1], made[3], made[4]}));
  EXPECT_EQ(g_root->RemoveUnmarked(), S_OK);
  EXPECT_EQ(host.ChildTexts(root), (std::vector<std::u16string>{u"beta", u"Gamma"}));
  // A detached child has no component.
  ComPtr<IXComponent> component;
  EXPECT_EQ(made[1]->GetComponent(component.out()), E_UNEXPECTED);
  EXPECT_EQ(g_root->RemoveChild(made[1]), S_FALSE);
  // A null filter clears every mark: everything goes.
  g_root->Mark(nullptr, nullptr);
  g_root->RemoveUnmarked();
  EXPECT_TRUE(host.ChildTexts(root).empty());
  EXPECT_EQ(g_root->Count(), 0);
  // The child list: the console's list of scope children, multiple selection.
  LPOLESTR view = nullptr;
  LONG options = -1;
  EXPECT_EQ(static_cast<IXNodeResult*>(g_root)->GetResultViewType(nullptr, &view, &options), S_OK);
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(options, 2);
  host.Close();
  g_root = nullptr;
  for (Folder* f : made) static_cast<IXNode*>(f)->Release();
}

// Records what the menu gives the console.
class MenuRecorder : public IContextMenuCallback {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT AddItem(CONTEXTMENUITEM* item) override {
    char line[160];
    std::string name;
    for (const char16_t* p = item->strName; p != nullptr && *p != 0; ++p) name.push_back(static_cast<char>(*p));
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
  ComPtr<IXNode> hold(node, false);
  IDataObject* object = node;
  node->menu = {{"TASK", 0, {{"Refresh", 101, {}}, {"-", 0, {}}, {"Hidden", 102, {}}, {"Off", 103, {}},
                             {"More", 0, {{"Checked", 104, {}}, {"Grey", 105, {}}}}}},
                {"Top", 0, {{"Open", 106, {}}}},
                {"New", 0, {{"Table", 107, {}}}},
                {"View", 0, {{"Large", 108, {}}}}};
  node->states = {{102, HIDDEN}, {103, 0}, {104, ENABLED | CHECKED}, {105, ENABLED | INDETERMINATE}};
  struct Case {
    BOOL primary;
    LONG allowed;
    std::vector<std::string> lines;
  };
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
    LONG allowed = c.allowed;
    EXPECT_EQ(node->AddMenuItems(nullptr, object, &recorder, &allowed), S_OK);
    EXPECT_EQ(recorder.lines, c.lines) << c.primary << " " << c.allowed;
  }
  // Commands without a view reach the node's OnCommand.
  EXPECT_EQ(node->Command(nullptr, 101, object), S_OK);
  EXPECT_EQ(node->commands, std::vector<LONG>{101});
}

}  // namespace
