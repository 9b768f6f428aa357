// corvconsole's host model, headless: the snap-ins of a console document,
// the scope tree they insert, the result list of the one view, context
// menus, toolbars, verbs, message boxes and status text, namespace
// extensions loaded at a node's first expansion, and console files. The
// test driver and the window (later) sit on top. Everything runs on the
// GUI thread of platform/win.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "explorer/console/propsheet.h"
#include "explorer/console/resultview.h"
#include "platform/mmc/mmc.h"

// A snap-in registered under "Software\Microsoft\MMC\SnapIns" (the user's
// tree first, then the machine's).
struct SnapinEntry {
  CLSID clsid;
  std::string name;       // NameString
  bool standAlone;
  std::string about;      // About, registry form, or empty
};
std::vector<SnapinEntry> ConsoleListSnapins();
// The namespace extensions registered under a node type (both trees).
std::vector<CLSID> ConsoleNameSpaceExtensions(const GUID& nodeType);
// The extensions of a kind ("NameSpace", "PropertySheet", ...) under
// "...\NodeTypes\{type}\Extensions\<kind>".
std::vector<CLSID> ConsoleExtensionsOf(const GUID& nodeType, const char* kind);

struct ScopeNode {
  HSCOPEITEM id = 0;
  HSCOPEITEM parent = 0;
  std::vector<HSCOPEITEM> children;
  std::u16string text;  // when not a callback
  bool callback = false;
  LPARAM lParam = 0;
  int image = 0, openImage = 0;
  int cChildren = 0;
  UINT state = 0;
  size_t owner = 0;  // the snap-in that inserted it
  bool expanded = false;
};

// The scope tree: item 0 is the console root; ids from 1 in insertion
// order; children in the order SDI_FIRST, SDI_PREVIOUS and SDI_NEXT ask.
class ScopeTree {
 public:
  ScopeTree();
  // Inserts under item.relativeID (SDI_PARENT), or after (SDI_PREVIOUS:
  // relativeID is the new item's previous sibling) or before (SDI_NEXT)
  // the item named there; E_INVALIDARG for an unknown
  // item. Sets item.ID.
  HRESULT Insert(SCOPEDATAITEM* item, size_t owner);
  // Deletes the item's children, and the item itself when asked.
  HRESULT Delete(HSCOPEITEM id, bool self);
  ScopeNode* Find(HSCOPEITEM id);
  size_t Size() const { return m_nodes.size(); }

 private:
  std::vector<std::unique_ptr<ScopeNode>> m_nodes;  // by id; null once deleted
};

struct ResultItem {
  HRESULTITEM id;
  bool scopeItem;
  std::u16string text;
  bool callback;
  LPARAM lParam;
  int image;
  UINT state;
};

struct MenuEntry {
  std::u16string name;
  std::u16string status;
  LONG command;
  LONG insertionPoint;
  LONG flags;
  LONG special;
  size_t owner;
};

struct ToolbarButton {
  int bitmap;
  int command;
  BYTE state;
  BYTE type;
  std::u16string text, tip;
};

// The picture strip a snap-in gave a toolbar, as the toolbar copied it.
struct ToolbarBitmap {
  int images, width, height;
  COLORREF mask;
  int stripWidth, stripHeight;
  std::vector<COLORREF> pixels;  // top-down rows; empty without a picture
};

class ConsoleSite;

class ConsoleHost {
 public:
  ConsoleHost();
  ~ConsoleHost();
  ConsoleHost(const ConsoleHost&) = delete;
  ConsoleHost& operator=(const ConsoleHost&) = delete;

  // Adds a stand-alone snap-in by class identifier (its root under the
  // console root); an error text when it cannot.
  bool AddSnapin(const CLSID& clsid, std::string* error);
  // The item at a path of display texts joined by "/" (0: none).
  HSCOPEITEM FindPath(const std::string& path);
  std::string PathOf(HSCOPEITEM id);
  // Expands an item (once: the owner's MMCN_EXPAND, then the namespace
  // extensions of its node type).
  HRESULT Expand(HSCOPEITEM id);
  // Selects an item in the view: the result list is cleared, the old
  // selection hears MMCN_SHOW FALSE, the new one MMCN_SHOW TRUE and
  // MMCN_SELECT (scope and selected), the toolbar owners MMCN_SELECT.
  HRESULT Select(HSCOPEITEM id);
  HSCOPEITEM Selected() const { return m_selected; }
  // The selection's result pane (the view its component chose).
  ConsoleResultPane& Pane() { return m_pane; }
  // Display texts of an item's children (expanding it first).
  std::vector<std::u16string> ChildTexts(HSCOPEITEM id);
  std::u16string TextOf(HSCOPEITEM id);
  // The result list as rows of column texts (the columns' titles first).
  std::vector<std::vector<std::u16string>> ResultRows();
  // The context menu of an item (primary snap-in and context-menu extensions).
  std::vector<MenuEntry> Menu(HSCOPEITEM id);
  HRESULT Command(HSCOPEITEM id, LONG command);
  // A standard verb on an item: "delete", "refresh", "rename" (text), "paste" (source).
  HRESULT Verb(HSCOPEITEM id, const std::string& verb, const std::u16string& text, HSCOPEITEM source);
  BOOL VerbState(MMC_CONSOLE_VERB verb, MMC_BUTTON_STATE state) const;
  // The Properties verb on an item: the node manager's sheet with the
  // owner's pages (a notify handle for them) and the property-sheet
  // extensions' of its node type, shown modally; E_ACCESSDENIED while the
  // verb is not enabled, S_FALSE when nobody gave a page.
  HRESULT Properties(HSCOPEITEM id);
  // The snap-in's help (ISnapinHelp2's file) through the window layer's
  // help service; E_NOINTERFACE when it offers none.
  HRESULT Help(HSCOPEITEM id);
  // A toolbar button of the selection.
  HRESULT Button(int command);
  std::vector<ToolbarButton> Buttons() const;
  // The strips of the attached toolbars, in attaching order.
  std::vector<ToolbarBitmap> ToolbarBitmaps() const;

  // Message boxes: answers queued by the driver (IDOK when none is left).
  void QueueAnswer(int answer) { m_answers.push_back(answer); }
  std::vector<std::string> TakeMessages();
  const std::u16string& Status() const { return m_status; }

  // Console files ("CVCF", version 1): the snap-ins with their streams and
  // the view's selected path. A damaged file: false and an error naming it.
  bool Save(const std::string& file, std::string* error);
  bool Open(const std::string& file, std::string* error);
  size_t SnapinCount() const { return m_snapins.size(); }

  // Ends every snap-in and forgets the tree: the selection hears MMCN_SHOW
  // FALSE while its result pane and items are still there, then each
  // snap-in's view and component data are destroyed and released.
  void Close();

  // ---- what the console sites call
  struct Snapin;
  Snapin* SnapinAt(size_t i) { return m_snapins[i].get(); }
  ScopeTree& Tree() { return m_tree; }
  std::vector<ResultItem>& Results() { return m_results; }
  std::vector<std::u16string>& Columns() { return m_columns; }
  int NextAnswer();
  void Message(const std::u16string& text, int answer);
  void SetStatus(const std::u16string& text) { m_status = text; }
  UINT* VerbBits(MMC_CONSOLE_VERB verb);
  void AttachToolbar(IUnknown* toolbar);
  void DetachToolbar(IUnknown* toolbar);
  HRESULTITEM NewResultId() { return ++m_lastResult; }

 private:
  bool CreateSnapin(const CLSID& clsid, bool extension, IStream* state, size_t* index, std::string* error);
  ComPtr<IDataObject> DataObjectOf(HSCOPEITEM id, bool scope);
  void LoadExtensions(HSCOPEITEM id);
  void ResetVerbs();
  // MMCN_SHOW FALSE to the selection's view, when there is one.
  void HideSelected();

  ConsoleNodeManagerRegistration m_nodeManager;
  ConsoleResultPane m_pane;
  std::vector<std::unique_ptr<Snapin>> m_snapins;
  ScopeTree m_tree;
  std::vector<ResultItem> m_results;
  std::vector<std::u16string> m_columns;
  HSCOPEITEM m_selected = 0;
  std::vector<int> m_answers;
  std::vector<std::string> m_messages;
  std::u16string m_status;
  UINT m_verbs[9] = {};
  MMC_CONSOLE_VERB m_defaultVerb = MMC_VERB_NONE;
  std::vector<ComPtr<IUnknown>> m_toolbars;
  HRESULTITEM m_lastResult = 0;
};

// One snap-in of the document.
struct ConsoleHost::Snapin {
  CLSID clsid;
  bool extension = false;
  ComPtr<IComponentData> data;
  ComPtr<IComponent> component;
  ConsoleSite* site = nullptr;  // held through siteRef
  ComPtr<IUnknown> siteRef;
};
