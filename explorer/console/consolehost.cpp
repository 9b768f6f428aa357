/*
 * Runs MMC snap-ins without drawing a console: it creates them through COM, answers their calls on
 * the console interfaces, and keeps what they insert in plain lists. A node a snap-in inserts
 * carries that snap-in's index in m_snapins, which decides who is asked for its text, data object
 * and menu. Children arrive when a node is first expanded. Select hides the old node, clears the
 * shared results, columns and verbs, then shows the new one. Save writes the primary snap-ins and
 * the selected path, and Open parses the whole file before it closes the current console.
 */
#include "explorer/console/consolehost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/registry/registry.h"
#include "platform/win/gdi.h"
#include "platform/win/help.h"

namespace {

// MMC_CALLBACK is a marker value and not a string, so it must not be read through. Both it and
// null become empty text; callers that must tell them apart keep a separate callback flag.
std::u16string text16(LPCOLESTR s) { return s != nullptr && s != MMC_CALLBACK ? std::u16string(s) : std::u16string(); }

// The copy is made with CoTaskMemAlloc because it crosses a COM interface: whoever receives it
// frees it with CoTaskMemFree. The extra element holds the terminator, so a text of 4 characters
// takes 10 bytes. Returns null when memory runs out.
LPOLESTR taskCopy(const std::u16string& s) {
  auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
  if (p != nullptr) memcpy(p, s.c_str(), (s.size() + 1) * sizeof(OLECHAR));
  return p;
}

// Turns a verb into its place in m_verbs, counted from MMC_VERB_OPEN, which gives 0. Anything
// outside the range up to MMC_VERB_CUT gives -1, which callers must test before they index.
int verbSlot(MMC_CONSOLE_VERB verb) {
  return verb >= MMC_VERB_OPEN && verb <= MMC_VERB_CUT ? static_cast<int>(verb - MMC_VERB_OPEN) : -1;
}

// A toolbar a snap-in made: its buttons, each with its state bits.
class Toolbar : public ComObjectRoot, public IToolbar {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<Toolbar, IToolbar>(IID_IToolbar), {nullptr, nullptr}};
    return rows;
  }
  // The strip is copied: the snap-in keeps and frees its bitmap.
  HRESULT AddBitmap(int images, intptr_t bitmap, int width, int height, COLORREF mask) override {
    if (images < 0 || width <= 0 || height <= 0) return E_INVALIDARG;
    ToolbarBitmap copy{images, width, height, mask, 0, 0, {}};
    // A zero handle, or one with no bitmap data behind it, still adds an entry, with a strip size
    // of 0 by 0 and no pixels.
    if (const AfxBitmapData* d = bitmap != 0 ? AfxBitmapFromHandle(reinterpret_cast<HBITMAP>(bitmap)) : nullptr) {
      copy.stripWidth = d->width;
      copy.stripHeight = d->height;
      copy.pixels = d->pixels;
    }
    m_bitmaps.push_back(std::move(copy));
    return S_OK;
  }
  HRESULT AddButtons(int count, MMCBUTTON* buttons) override {
    // Each button goes in at the current end, so the array's order is kept. A count of zero or
    // less adds nothing.
    for (int i = 0; i < count; ++i) InsertButton(static_cast<int>(m_buttons.size()), &buttons[i]);
    return S_OK;
  }
  HRESULT InsertButton(int index, MMCBUTTON* b) override {
    // An index equal to the number of buttons is allowed and appends; one beyond it is refused.
    if (b == nullptr || index < 0 || index > static_cast<int>(m_buttons.size())) return E_INVALIDARG;
    // The texts are copied into strings of the toolbar's own, so the snap-in's MMCBUTTON need not
    // outlive the call.
    m_buttons.insert(m_buttons.begin() + index,
                     ToolbarButton{b->nBitmap, b->idCommand, b->fsState, b->fsType, text16(b->lpButtonText),
                                   text16(b->lpTooltipText)});
    return S_OK;
  }
  HRESULT DeleteButton(int index) override {
    if (index < 0 || index >= static_cast<int>(m_buttons.size())) return E_INVALIDARG;
    m_buttons.erase(m_buttons.begin() + index);
    return S_OK;
  }
  // Looks at the first button with this command ID. If state holds several bits, one of them being
  // set is enough for TRUE.
  HRESULT GetButtonState(int command, MMC_BUTTON_STATE state, BOOL* on) override {
    if (on == nullptr) return E_POINTER;
    for (const ToolbarButton& b : m_buttons)
      if (b.command == command) {
        *on = (StateBits(b) & state) != 0;
        return S_OK;
      }
    return E_INVALIDARG;
  }
  HRESULT SetButtonState(int command, MMC_BUTTON_STATE state, BOOL on) override {
    for (ToolbarButton& b : m_buttons)
      if (b.command == command) {
        // Only the bits in state change. With bits 3 and state 1, switching off leaves 2, and
        // switching on again gives 3.
        UINT bits = StateBits(b);
        bits = on ? bits | state : bits & ~static_cast<UINT>(state);
        b.state = static_cast<BYTE>(bits);
        return S_OK;
      }
    return E_INVALIDARG;
  }
  // The button's MMC_BUTTON_STATE bits (the toolbar's enabled bit is ENABLED).
  static UINT StateBits(const ToolbarButton& b) { return b.state; }
  std::vector<ToolbarButton> m_buttons;
  std::vector<ToolbarBitmap> m_bitmaps;
  // The snap-in's object that gets this toolbar's clicks and selection changes. It and the toolbar
  // can hold each other, which is why Close sends SetControlbar(nullptr) before it destroys the
  // component.
  ComPtr<IExtendControlbar> owner;
};
using ToolbarObject = ComObject<Toolbar>;

// The host keeps attached toolbars as the IToolbar of one it made.
Toolbar* asToolbar(IUnknown* held) { return static_cast<Toolbar*>(static_cast<IToolbar*>(held)); }

// MMCN_SELECT's argument for a scope item selected: scope flag low, select flag high.
LPARAM scopeSelected() { return static_cast<LPARAM>(1u | (1u << 16)); }

// Collects the items snap-ins add to a context menu.
class MenuCallback : public ComObjectRoot, public IContextMenuCallback {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<MenuCallback, IContextMenuCallback>(IID_IContextMenuCallback),
                                             {nullptr, nullptr}};
    return rows;
  }
  HRESULT AddItem(CONTEXTMENUITEM* item) override {
    if (item == nullptr) return E_INVALIDARG;
    // The host's menu offers the four insertion points, each only to the
    // snap-ins it allows.
    LONG point = item->lInsertionPointID;
    // The top four bits tell a primary insertion point from the others. A callback takes one sort
    // only, as its primary flag says.
    bool primaryPoint = (point & static_cast<LONG>(0xF0000000)) == static_cast<LONG>(0xA0000000);
    if (primaryPoint != primary) return E_INVALIDARG;
    // The low four bits of the point number a bit in allowed: a point ending in 2 gives 1 << 2 =
    // 4, which must be set in the mask.
    LONG which = 1L << (point & 0xF);
    if ((point & CCM_SPECIAL_INSERTION_POINT) == 0 && (allowed & which) == 0) return E_INVALIDARG;
    // The texts are copied and the entry is stamped with the owner, so the list stays usable after
    // AddMenuItems returns and Command can find the snap-in again.
    entries.push_back(MenuEntry{text16(item->strName), text16(item->strStatusBarText), item->lCommandID, point,
                                item->fFlags, item->fSpecialFlags, owner});
    return S_OK;
  }
  std::vector<MenuEntry> entries;
  // Index in m_snapins of the snap-in being asked; it must be set before AddMenuItems runs.
  size_t owner = 0;
  bool primary = true;
  LONG allowed = 0;
};
using MenuCallbackObject = ComObject<MenuCallback>;

}  // namespace

// The console as one snap-in sees it: every console interface, with the
// snap-in's index so that what it inserts is its own.
class ConsoleSite : public ComObjectRoot,
                    public IConsole2,
                    public IConsoleNameSpace2,
                    public IResultData,
                    public IHeaderCtrl2,
                    public IConsoleVerb,
                    public IImageList,
                    public IControlbar,
                    public IDisplayHelp {
 public:
  // The owner index must be the place the snap-in will have in m_snapins. Nodes inserted through
  // this site are stamped with it.
  void Init(ConsoleHost* host, size_t owner) {
    m_host = host;
    m_owner = owner;
  }
  // The site is reference counted and a snap-in may hold it longer than the host keeps the
  // snap-in. With the pointer cleared, calls such as Expand answer E_UNEXPECTED instead of
  // reaching the host.
  void Forget() { m_host = nullptr; }
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<ConsoleSite, IConsole2>(IID_IConsole2),
                                             ComEntry<ConsoleSite, IConsoleNameSpace2>(IID_IConsoleNameSpace2),
                                             ComEntry<ConsoleSite, IResultData>(IID_IResultData),
                                             ComEntry<ConsoleSite, IHeaderCtrl2>(IID_IHeaderCtrl2),
                                             ComEntry<ConsoleSite, IConsoleVerb>(IID_IConsoleVerb),
                                             ComEntry<ConsoleSite, IImageList>(IID_IImageList),
                                             ComEntry<ConsoleSite, IControlbar>(IID_IControlbar),
                                             ComEntry<ConsoleSite, IDisplayHelp>(IID_IDisplayHelp),
                                             {nullptr, nullptr}};
    return rows;
  }

  // IDisplayHelp
  HRESULT ShowTopic(LPOLESTR topic) override { return ConsoleShowHelpTopic(topic); }

  // IConsole2
  HRESULT SetHeader(IHeaderCtrl2*) override { return S_OK; }
  HRESULT SetToolbar(IToolbar*) override { return S_OK; }
  // The selection's view object; S_FALSE and null for the list.
  HRESULT QueryResultView(IUnknown** view) override {
    if (view == nullptr) return E_POINTER;
    *view = m_host != nullptr ? m_host->Pane().View() : nullptr;
    if (*view == nullptr) return S_FALSE;
    (*view)->AddRef();
    return S_OK;
  }
  // Scope and result images share one object, the site itself, since the image calls take the
  // images and keep nothing.
  HRESULT QueryScopeImageList(IImageList** images) override { return Self(images, IID_IImageList); }
  HRESULT QueryResultImageList(IImageList** images) override { return Self(images, IID_IImageList); }
  // The console's one view of this snap-in gets MMCN_VIEW_CHANGE (data, hint).
  HRESULT UpdateAllViews(IDataObject* object, LPARAM data, LONG hint) override {
    if (m_host == nullptr) return E_UNEXPECTED;
    // The local reference keeps the component alive while it handles the notification. An
    // extension has no component, so for it the call does nothing and still succeeds.
    ComPtr<IComponent> view = m_host->SnapinAt(m_owner)->component;
    if (view) view->Notify(object, MMCN_VIEW_CHANGE, data, hint);
    return S_OK;
  }
  HRESULT MessageBox(LPCOLESTR text, LPCOLESTR, UINT, int* answer) override {
    if (m_host == nullptr) return E_UNEXPECTED;
    // No box is shown. The answer comes from the host's queue, and the text is logged with it so
    // that TakeMessages can report what was asked and how it was answered.
    int a = m_host->NextAnswer();
    m_host->Message(text16(text), a);
    if (answer != nullptr) *answer = a;
    return S_OK;
  }
  HRESULT QueryConsoleVerb(IConsoleVerb** verb) override { return Self(verb, IID_IConsoleVerb); }
  HRESULT SelectScopeItem(HSCOPEITEM item) override { return m_host != nullptr ? m_host->Select(item) : E_UNEXPECTED; }
  HRESULT GetMainWindow(HWND* window) override {
    if (window == nullptr) return E_POINTER;
    *window = nullptr;
    return S_OK;
  }
  HRESULT NewWindow(HSCOPEITEM, DWORD) override { return E_NOTIMPL; }
  HRESULT Expand(HSCOPEITEM item, BOOL expand) override {
    if (m_host == nullptr) return E_UNEXPECTED;
    // Collapsing is accepted and ignored. The node keeps its children and its expanded mark, so
    // expanding it later does not ask the snap-in again.
    return expand ? m_host->Expand(item) : S_OK;
  }
  HRESULT IsTaskpadViewPreferred() override { return S_FALSE; }
  HRESULT SetStatusText(LPOLESTR text) override {
    if (m_host != nullptr) m_host->SetStatus(text16(text));
    return S_OK;
  }

  // IConsoleNameSpace2
  HRESULT InsertItem(SCOPEDATAITEM* item) override {
    return m_host != nullptr ? m_host->Tree().Insert(item, m_owner) : E_UNEXPECTED;
  }
  HRESULT DeleteItem(HSCOPEITEM item, long deleteThis) override {
    return m_host != nullptr ? m_host->Tree().Delete(item, deleteThis != 0) : E_UNEXPECTED;
  }
  HRESULT SetItem(SCOPEDATAITEM* item) override {
    ScopeNode* n = Node(item);
    if (n == nullptr) return E_INVALIDARG;
    // Only fields named in the mask are changed. The callback flag is set anew with the text, so a
    // node can move from a fixed text to one asked for on demand, and back.
    if (item->mask & SDI_STR) {
      n->callback = item->displayname == MMC_CALLBACK;
      n->text = text16(item->displayname);
    }
    if (item->mask & SDI_IMAGE) n->image = item->nImage;
    if (item->mask & SDI_OPENIMAGE) n->openImage = item->nOpenImage;
    if (item->mask & SDI_STATE) n->state = item->nState;
    if (item->mask & SDI_PARAM) n->lParam = item->lParam;
    if (item->mask & SDI_CHILDREN) n->cChildren = item->cChildren;
    return S_OK;
  }
  // Gives back the fields the mask asks for, apart from the text: displayname is left as the
  // caller set it, even with SDI_STR.
  HRESULT GetItem(SCOPEDATAITEM* item) override {
    ScopeNode* n = Node(item);
    if (n == nullptr) return E_INVALIDARG;
    if (item->mask & SDI_IMAGE) item->nImage = n->image;
    if (item->mask & SDI_OPENIMAGE) item->nOpenImage = n->openImage;
    if (item->mask & SDI_STATE) item->nState = n->state;
    if (item->mask & SDI_PARAM) item->lParam = n->lParam;
    if (item->mask & SDI_CHILDREN) item->cChildren = n->cChildren;
    return S_OK;
  }
  // Item 0 is the root and so is nobody's child, which lets 0 mean that there is no child. In that
  // case the cookie is 0 too and the result is S_FALSE.
  HRESULT GetChildItem(HSCOPEITEM item, HSCOPEITEM* child, MMC_COOKIE* cookie) override {
    ScopeNode* n = m_host != nullptr ? m_host->Tree().Find(item) : nullptr;
    if (n == nullptr || child == nullptr) return E_INVALIDARG;
    *child = n->children.empty() ? 0 : n->children.front();
    if (cookie != nullptr) *cookie = *child != 0 ? m_host->Tree().Find(*child)->lParam : 0;
    return *child != 0 ? S_OK : S_FALSE;
  }
  HRESULT GetNextItem(HSCOPEITEM item, HSCOPEITEM* next, MMC_COOKIE* cookie) override {
    ScopeNode* n = m_host != nullptr ? m_host->Tree().Find(item) : nullptr;
    if (n == nullptr || next == nullptr) return E_INVALIDARG;
    ScopeNode* parent = m_host->Tree().Find(n->parent);
    *next = 0;
    auto& siblings = parent->children;
    auto it = std::find(siblings.begin(), siblings.end(), item);
    // Siblings are in display order, which need not be the order of their ids: with children 1, 3,
    // 2 the item after 1 is 3, and after 2 comes 0 with S_FALSE.
    if (it != siblings.end() && it + 1 != siblings.end()) *next = *(it + 1);
    if (cookie != nullptr) *cookie = *next != 0 ? m_host->Tree().Find(*next)->lParam : 0;
    return *next != 0 ? S_OK : S_FALSE;
  }
  HRESULT GetParentItem(HSCOPEITEM item, HSCOPEITEM* parent, MMC_COOKIE* cookie) override {
    ScopeNode* n = m_host != nullptr ? m_host->Tree().Find(item) : nullptr;
    if (n == nullptr || parent == nullptr) return E_INVALIDARG;
    *parent = n->parent;
    if (cookie != nullptr) *cookie = m_host->Tree().Find(n->parent)->lParam;
    return S_OK;
  }
  HRESULT Expand(HSCOPEITEM item) override { return m_host != nullptr ? m_host->Expand(item) : E_UNEXPECTED; }
  HRESULT AddExtension(HSCOPEITEM, const CLSID*) override { return E_NOTIMPL; }

  // IResultData
  HRESULT InsertItem(RESULTDATAITEM* item) override {
    if (m_host == nullptr || item == nullptr) return E_INVALIDARG;
    // The text pointer is checked for MMC_CALLBACK here because text16 turns that marker into an
    // empty string. The flag makes ResultRows ask the component for each cell.
    ResultItem r{m_host->NewResultId(), item->bScopeItem != FALSE, text16(item->str), item->str == MMC_CALLBACK,
                 item->lParam, item->nImage, item->nState};
    // The new id is handed back as the snap-in's handle for later calls. Lookups take an itemID of
    // 0 to mean that no id was given.
    item->itemID = r.id;
    m_host->Results().push_back(r);
    return S_OK;
  }
  HRESULT DeleteItem(HRESULTITEM item, int) override {
    auto& v = m_host->Results();
    auto it = std::find_if(v.begin(), v.end(), [&](const ResultItem& r) { return r.id == item; });
    if (it == v.end()) return E_INVALIDARG;
    v.erase(it);
    return S_OK;
  }
  // If several items share an lParam, the first in list order is found. A miss sets the id to 0
  // and returns E_FAIL.
  HRESULT FindItemByLParam(LPARAM lParam, HRESULTITEM* item) override {
    if (item == nullptr) return E_POINTER;
    for (const ResultItem& r : m_host->Results())
      if (r.lParam == lParam) {
        *item = r.id;
        return S_OK;
      }
    *item = 0;
    return E_FAIL;
  }
  HRESULT DeleteAllRsltItems() override {
    m_host->Results().clear();
    return S_OK;
  }
  HRESULT SetItem(RESULTDATAITEM* item) override {
    ResultItem* r = Result(item);
    if (r == nullptr) return E_INVALIDARG;
    if (item->mask & RDI_STR) {
      r->callback = item->str == MMC_CALLBACK;
      r->text = text16(item->str);
    }
    if (item->mask & RDI_IMAGE) r->image = item->nImage;
    if (item->mask & RDI_STATE) r->state = item->nState;
    if (item->mask & RDI_PARAM) r->lParam = item->lParam;
    return S_OK;
  }
  // The item's id and scope flag are filled in whatever the mask says; image, state and lParam
  // only on request. The text is not returned.
  HRESULT GetItem(RESULTDATAITEM* item) override {
    ResultItem* r = Result(item);
    if (r == nullptr) return E_INVALIDARG;
    item->itemID = r->id;
    item->bScopeItem = r->scopeItem;
    if (item->mask & RDI_IMAGE) item->nImage = r->image;
    if (item->mask & RDI_STATE) item->nState = r->state;
    if (item->mask & RDI_PARAM) item->lParam = r->lParam;
    return S_OK;
  }
  HRESULT GetNextItem(RESULTDATAITEM* item) override {
    if (item == nullptr) return E_POINTER;
    auto& v = m_host->Results();
    // The search starts after nIndex, so -1 begins at the first item, and passing the same
    // structure back continues the walk. An item matches if it has all the bits in nState: with
    // nState 2, a state of 3 matches and 1 does not. An nState of 0 matches every item.
    for (int i = item->nIndex + 1; i < static_cast<int>(v.size()); ++i)
      if ((v[static_cast<size_t>(i)].state & item->nState) == item->nState) {
        item->nIndex = i;
        item->itemID = v[static_cast<size_t>(i)].id;
        item->lParam = v[static_cast<size_t>(i)].lParam;
        item->bScopeItem = v[static_cast<size_t>(i)].scopeItem;
        return S_OK;
      }
    item->nIndex = -1;
    return S_FALSE;
  }
  HRESULT ModifyItemState(int index, HRESULTITEM item, UINT add, UINT remove) override {
    auto& v = m_host->Results();
    for (size_t i = 0; i < v.size(); ++i)
      if ((item != 0 && v[i].id == item) || (item == 0 && static_cast<int>(i) == index)) {
        // Bits are added first and removed second, so a bit in both masks ends up cleared. State 1
        // with add 2 and remove 1 becomes 2.
        v[i].state = (v[i].state | add) & ~remove;
        return S_OK;
      }
    return E_INVALIDARG;
  }
  HRESULT SetItemCount(int, DWORD) override { return E_NOTIMPL; }
  HRESULT UpdateItem(HRESULTITEM) override { return S_OK; }
  HRESULT Sort(int, DWORD, LPARAM) override { return S_OK; }
  HRESULT SetDescBarText(LPOLESTR) override { return S_OK; }

  // IHeaderCtrl2
  HRESULT InsertColumn(int column, LPCOLESTR title, int, int) override {
    auto& c = m_host->Columns();
    // A column equal to the current count is allowed and appends, so a snap-in can insert columns
    // 0, 1, 2 in turn.
    if (column < 0 || column > static_cast<int>(c.size())) return E_INVALIDARG;
    c.insert(c.begin() + column, text16(title));
    return S_OK;
  }
  HRESULT DeleteColumn(int column) override {
    auto& c = m_host->Columns();
    if (column < 0 || column >= static_cast<int>(c.size())) return E_INVALIDARG;
    c.erase(c.begin() + column);
    return S_OK;
  }
  HRESULT SetColumnText(int column, LPCOLESTR title) override {
    auto& c = m_host->Columns();
    if (column < 0 || column >= static_cast<int>(c.size())) return E_INVALIDARG;
    c[static_cast<size_t>(column)] = text16(title);
    return S_OK;
  }
  // The caller gets its own copy of the title and must free it with CoTaskMemFree.
  HRESULT GetColumnText(int column, LPOLESTR* title) override {
    auto& c = m_host->Columns();
    if (title == nullptr) return E_POINTER;
    if (column < 0 || column >= static_cast<int>(c.size())) return E_INVALIDARG;
    *title = taskCopy(c[static_cast<size_t>(column)]);
    return *title != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT SetColumnWidth(int, int) override { return S_OK; }
  // Widths are not kept: every column reports 100, whatever SetColumnWidth was given.
  HRESULT GetColumnWidth(int, int* width) override {
    if (width == nullptr) return E_POINTER;
    *width = 100;
    return S_OK;
  }

  // IConsoleVerb
  HRESULT GetVerbState(MMC_CONSOLE_VERB verb, MMC_BUTTON_STATE state, BOOL* on) override {
    if (on == nullptr) return E_POINTER;
    UINT* bits = m_host->VerbBits(verb);
    if (bits == nullptr) return E_INVALIDARG;
    *on = (*bits & state) != 0;
    return S_OK;
  }
  // Changes only the given bits of the verb. They last until the next selection, because Select
  // puts all verbs back to HIDDEN before it notifies the snap-in.
  HRESULT SetVerbState(MMC_CONSOLE_VERB verb, MMC_BUTTON_STATE state, BOOL on) override {
    UINT* bits = m_host->VerbBits(verb);
    if (bits == nullptr) return E_INVALIDARG;
    *bits = on ? *bits | state : *bits & ~static_cast<UINT>(state);
    return S_OK;
  }
  HRESULT SetDefaultVerb(MMC_CONSOLE_VERB) override { return S_OK; }
  HRESULT GetDefaultVerb(MMC_CONSOLE_VERB* verb) override {
    if (verb == nullptr) return E_POINTER;
    *verb = MMC_VERB_NONE;
    return S_OK;
  }

  // IImageList: images are taken and not drawn headless.
  HRESULT ImageListSetIcon(intptr_t*, LONG) override { return S_OK; }
  HRESULT ImageListSetStrip(intptr_t*, intptr_t*, LONG, COLORREF) override { return S_OK; }

  // IControlbar
  HRESULT Create(MMC_CONTROL_TYPE type, IExtendControlbar* owner, IUnknown** control) override {
    if (control == nullptr) return E_POINTER;
    *control = nullptr;
    // Toolbars are the one kind of control offered. The output pointer is already null here, so a
    // refusal leaves the caller nothing to release.
    if (type != TOOLBAR) return E_NOTIMPL;
    ToolbarObject* t = nullptr;
    HRESULT hr = ToolbarObject::New(nullptr, nullptr, &t);
    if (FAILED(hr)) return hr;
    // Clicks and selection changes are sent to this owner. A toolbar created with a null owner can
    // be attached, but Button then returns E_FAIL for it.
    t->owner = ComPtr<IExtendControlbar>(owner);
    *control = static_cast<IToolbar*>(t);
    return S_OK;
  }
  // Only toolbars this console made can be attached.
  HRESULT Attach(MMC_CONTROL_TYPE, IUnknown* control) override {
    ComPtr<IToolbar> t;
    // Asking for IToolbar gives Attach and Detach the same pointer for the same toolbar. The host
    // compares these pointers to refuse duplicates and to find the one to remove.
    if (control == nullptr || FAILED(control->QueryInterface(IID_IToolbar, t.outVoid()))) return E_INVALIDARG;
    m_host->AttachToolbar(t.get());
    return S_OK;
  }
  HRESULT Detach(IUnknown* control) override {
    ComPtr<IToolbar> t;
    if (control == nullptr || FAILED(control->QueryInterface(IID_IToolbar, t.outVoid()))) return E_INVALIDARG;
    m_host->DetachToolbar(t.get());
    return S_OK;
  }

 private:
  // The class inherits IUnknown along several paths, so the query names IConsole2 to pick one. On
  // success the caller owns a reference to the site.
  template <class I>
  HRESULT Self(I** out, REFIID iid) {
    if (out == nullptr) return E_POINTER;
    return static_cast<IConsole2*>(this)->QueryInterface(iid, reinterpret_cast<void**>(out));
  }
  // Null comes back for a null item, an unknown or deleted id, or a site the host has left, so
  // callers need just one test.
  ScopeNode* Node(SCOPEDATAITEM* item) {
    return m_host != nullptr && item != nullptr ? m_host->Tree().Find(item->ID) : nullptr;
  }
  // Finds an item by position if RDI_INDEX is set, else by a nonzero id, else by the first equal
  // lParam. The pointer leads into the results vector, so it must not be used after an item has
  // been added or removed.
  ResultItem* Result(RESULTDATAITEM* item) {
    if (m_host == nullptr || item == nullptr) return nullptr;
    if (item->mask & RDI_INDEX) {  // by position
      auto& v = m_host->Results();
      return item->nIndex >= 0 && static_cast<size_t>(item->nIndex) < v.size() ? &v[static_cast<size_t>(item->nIndex)]
                                                                               : nullptr;
    }
    for (ResultItem& r : m_host->Results())
      if ((item->itemID != 0 && r.id == item->itemID) || (item->itemID == 0 && r.lParam == item->lParam)) return &r;
    return nullptr;
  }
  // Not owned. The host sets it through Init and clears it through Forget.
  ConsoleHost* m_host = nullptr;
  size_t m_owner = 0;
};
using ConsoleSiteObject = ComObject<ConsoleSite>;

// ---------------------------------------------------------------- registry

namespace {

// A missing value, or one that does not fit the 511 bytes offered, reads as an empty string.
std::string queryText(HKEY key, const char* name) {
  char buf[512];
  DWORD size = sizeof buf - 1, type = 0;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS) return "";
  // The registry's size can include the terminator: "About" may be reported as 6 bytes. Zeros at
  // the end are taken off so that the string compares and joins as plain text.
  std::string s(buf, size);
  while (!s.empty() && s.back() == 0) s.pop_back();
  return s;
}

bool parseGuid(const std::string& text, GUID* out) {
  std::u16string w = AfxUtf16FromUtf8(text);
  return SUCCEEDED(CLSIDFromString(w.c_str(), out));
}

std::string guidText(const GUID& g) {
  // The text form has 38 characters with its braces, so 40 leaves room for the terminator.
  OLECHAR buf[40];
  StringFromGUID2(g, buf, 40);
  return AfxUtf8FromUtf16(buf);
}

}  // namespace

std::vector<SnapinEntry> ConsoleListSnapins() {
  std::vector<SnapinEntry> out;
  // The user's hive is read first and the first entry for a CLSID wins, so a user's registration
  // hides the machine's.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY list = nullptr;
    if (RegOpenKeyEx(root, "Software\\Microsoft\\MMC\\SnapIns", 0, KEY_READ, &list) != ERROR_SUCCESS) continue;
    char name[64];
    for (DWORD i = 0;; ++i) {
      // The call overwrites size with the length of the name it found, so it must be reset to the
      // full buffer each round.
      DWORD size = sizeof name;
      if (RegEnumKeyEx(list, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      SnapinEntry e{};
      if (!parseGuid(name, &e.clsid)) continue;
      bool seen = false;
      for (const SnapinEntry& o : out) seen = seen || IsEqualCLSID(o.clsid, e.clsid);
      if (seen) continue;  // the user's registration is the one
      HKEY k = nullptr;
      if (RegOpenKeyEx(list, name, 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
      e.name = queryText(k, "NameString");
      e.about = queryText(k, "About");
      HKEY standAlone = nullptr;
      // The flag is the existence of the StandAlone subkey; nothing inside it is read.
      e.standAlone = RegOpenKeyEx(k, "StandAlone", 0, KEY_READ, &standAlone) == ERROR_SUCCESS;
      if (standAlone != nullptr) RegCloseKey(standAlone);
      RegCloseKey(k);
      out.push_back(e);
    }
    RegCloseKey(list);
  }
  return out;
}

std::vector<CLSID> ConsoleNameSpaceExtensions(const GUID& nodeType) { return ConsoleExtensionsOf(nodeType, "NameSpace"); }

// Extensions are listed as value names below the node type's key, with the kind as the last key
// part, such as NameSpace. The data of the values is not read. A CLSID found in both hives is
// returned once, in the place the user's hive gave it.
std::vector<CLSID> ConsoleExtensionsOf(const GUID& nodeType, const char* kind) {
  std::vector<CLSID> out;
  std::string key = "Software\\Microsoft\\MMC\\NodeTypes\\" + guidText(nodeType) + "\\Extensions\\" + kind;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY k = nullptr;
    if (RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
    char name[64];
    for (DWORD i = 0;; ++i) {
      DWORD size = sizeof name;
      if (RegEnumValue(k, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      CLSID c;
      // Names that are not a CLSID are passed over and the rest are still read.
      if (!parseGuid(name, &c)) continue;
      bool seen = false;
      for (const CLSID& o : out) seen = seen || IsEqualCLSID(o, c);
      if (!seen) out.push_back(c);
    }
    RegCloseKey(k);
  }
  return out;
}

// ---------------------------------------------------------------- scope tree

ScopeTree::ScopeTree() {
  // A node's id is its index in m_nodes, and the root takes index 0. The root starts out expanded
  // because no snap-in owns it, so there is nobody to ask for its children.
  m_nodes.push_back(std::make_unique<ScopeNode>());
  m_nodes[0]->text = u"Console Root";
  m_nodes[0]->expanded = true;
}

// Returns null for an id out of range and for a deleted node, whose slot stays behind empty. Nodes
// are held by unique_ptr, so a returned pointer stays good while others are inserted, until its
// own node is deleted.
ScopeNode* ScopeTree::Find(HSCOPEITEM id) {
  if (id < 0 || static_cast<size_t>(id) >= m_nodes.size()) return nullptr;
  return m_nodes[static_cast<size_t>(id)].get();
}

HRESULT ScopeTree::Insert(SCOPEDATAITEM* item, size_t owner) {
  if (item == nullptr) return E_POINTER;
  ScopeNode* relative = Find(item->relativeID);
  if (relative == nullptr) return E_INVALIDARG;
  // The mask decides what relativeID means: with SDI_PREVIOUS or SDI_NEXT it is a sibling of the
  // new item, otherwise it is the parent.
  bool sibling = (item->mask & (SDI_PREVIOUS | SDI_NEXT)) != 0;
  ScopeNode* parent = sibling ? Find(relative->parent) : relative;
  // The root has no siblings, so an insert beside it is refused.
  if (parent == nullptr || (sibling && relative->id == 0)) return E_INVALIDARG;
  auto node = std::make_unique<ScopeNode>();
  // Slots of deleted nodes are never filled again, so a snap-in's old id cannot come to mean a new
  // node within the same tree.
  node->id = static_cast<HSCOPEITEM>(m_nodes.size());
  node->parent = parent->id;
  node->owner = owner;
  if (item->mask & SDI_STR) {
    node->callback = item->displayname == MMC_CALLBACK;
    node->text = text16(item->displayname);
  }
  if (item->mask & SDI_IMAGE) node->image = item->nImage;
  if (item->mask & SDI_OPENIMAGE) node->openImage = item->nOpenImage;
  if (item->mask & SDI_STATE) node->state = item->nState;
  if (item->mask & SDI_PARAM) node->lParam = item->lParam;
  if (item->mask & SDI_CHILDREN) node->cChildren = item->cChildren;
  auto& siblings = parent->children;
  // With no position flag the item goes last. For children 1, 2 and a new node 3, SDI_PREVIOUS
  // with relativeID 1 gives 1, 3, 2, and SDI_NEXT with relativeID 1 gives 3, 1, 2.
  auto at = siblings.end();
  if (item->mask & SDI_FIRST) at = siblings.begin();
  if (sibling) {
    at = std::find(siblings.begin(), siblings.end(), relative->id);
    if (item->mask & SDI_PREVIOUS) ++at;  // relativeID is the new item's previous sibling
  }
  siblings.insert(at, node->id);
  item->ID = node->id;
  m_nodes.push_back(std::move(node));
  return S_OK;
}

// Removes all that lies below the node and, if self is set, the node as well. The root can be
// emptied but not removed.
HRESULT ScopeTree::Delete(HSCOPEITEM id, bool self) {
  ScopeNode* n = Find(id);
  if (n == nullptr || (self && id == 0)) return E_INVALIDARG;
  // The loop needs a copy, since each recursive call erases its child from n->children.
  std::vector<HSCOPEITEM> children = n->children;
  for (HSCOPEITEM c : children) Delete(c, true);
  n->children.clear();
  // A node that stays is marked unexpanded, so the next Expand asks its snap-in for children
  // again.
  n->expanded = false;
  if (self) {
    ScopeNode* parent = Find(n->parent);
    parent->children.erase(std::find(parent->children.begin(), parent->children.end(), id));
    // This frees the node, so n must not be touched afterwards.
    m_nodes[static_cast<size_t>(id)].reset();
  }
  return S_OK;
}

// ---------------------------------------------------------------- the host

ConsoleHost::ConsoleHost() { ResetVerbs(); }

// Close can run more than once: after the first time there is no selection and no snap-in left to
// notify.
ConsoleHost::~ConsoleHost() { Close(); }

void ConsoleHost::Close() {
  // As when the selection moves: the shown node lets its result items go.
  HideSelected();
  m_pane.Clear();
  for (auto& s : m_snapins) {
    // As the console does: the control bar goes first, which lets a view
    // free the toolbars that hold it as their owner.
    ComPtr<IExtendControlbar> bar;
    if (s->component && SUCCEEDED(s->component->QueryInterface(IID_IExtendControlbar, bar.outVoid())))
      bar->SetControlbar(nullptr);
    if (s->component) s->component->Destroy(0);
    if (s->data) s->data->Destroy();
    // The snap-in may still hold its site, so the site must lose its pointer to this host before
    // the entry is dropped.
    if (s->site != nullptr) s->site->Forget();
  }
  m_toolbars.clear();
  m_snapins.clear();
  // The nodes hold indexes into m_snapins, so tree and list must be emptied together. Ids start
  // again from 1 in the new tree.
  m_tree = ScopeTree();
  m_results.clear();
  m_columns.clear();
  m_selected = 0;
}

// Creates a snap-in, gives it a site, loads its state if there is one, initializes it and adds it
// to m_snapins. Each failure returns before the add, so the indexes already handed out stay valid
// and a failed snap-in leaves no entry.
bool ConsoleHost::CreateSnapin(const CLSID& clsid, bool extension, IStream* state, size_t* index,
                               std::string* error) {
  auto s = std::make_unique<Snapin>();
  s->clsid = clsid;
  s->extension = extension;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IComponentData, s->data.outVoid());
  if (FAILED(hr)) {
    if (error != nullptr) *error = "the snap-in " + guidText(clsid) + " cannot be created (0x" + [&] {
      char b[16];
      // The code is printed as eight hex digits, so E_FAIL reads 80004005.
      snprintf(b, sizeof b, "%08X", static_cast<unsigned>(hr));
      return std::string(b);
    }() + ")";
    return false;
  }
  ConsoleSiteObject* site = nullptr;
  if (FAILED(ConsoleSiteObject::New(nullptr, nullptr, &site))) return false;
  // The snap-in is added to the list only at the end, so the index it is about to get is the
  // present size.
  site->Init(this, m_snapins.size());
  s->site = site;
  s->siteRef = ComPtr<IUnknown>(static_cast<IConsole2*>(site), false);
  if (state != nullptr) {
    ComPtr<IPersistStream> persist;
    // Saved state is loaded before Initialize, so the snap-in starts with its settings in place.
    // One without IPersistStream is started as if new and its state is ignored.
    if (SUCCEEDED(s->data->QueryInterface(IID_IPersistStream, persist.outVoid()))) {
      hr = persist->Load(state);
      if (FAILED(hr)) {
        if (error != nullptr) *error = "the snap-in " + guidText(clsid) + " refused its saved state";
        // The snap-in may have kept a reference to the site, so it is cut off from the host on
        // this way out too.
        site->Forget();
        return false;
      }
    }
  }
  hr = s->data->Initialize(static_cast<IConsole2*>(site));
  if (FAILED(hr)) {
    if (error != nullptr) *error = "the snap-in " + guidText(clsid) + " did not start";
    site->Forget();
    return false;
  }
  // Extensions get no component: they add nodes but show no results. A primary snap-in whose
  // component cannot be made is still accepted, so other code must test component before it is
  // used.
  if (!extension && SUCCEEDED(s->data->CreateComponent(s->component.out())) && s->component) {
    s->component->Initialize(static_cast<IConsole2*>(site));
    ComPtr<IExtendControlbar> bar;
    if (SUCCEEDED(s->component->QueryInterface(IID_IExtendControlbar, bar.outVoid())))
      bar->SetControlbar(static_cast<IControlbar*>(site));
  }
  *index = m_snapins.size();
  m_snapins.push_back(std::move(s));
  return true;
}

// Adds a primary snap-in and its node under the console root. Nothing checks for duplicates:
// adding a CLSID twice gives two instances with a node each.
bool ConsoleHost::AddSnapin(const CLSID& clsid, std::string* error) {
  size_t index;
  if (!CreateSnapin(clsid, false, nullptr, &index, error)) return false;
  // The snap-in's static node: its text from the snap-in (cookie 0).
  SCOPEDATAITEM root{};
  root.mask = SDI_STR | SDI_PARAM;
  root.displayname = MMC_CALLBACK;
  root.lParam = 0;
  root.relativeID = 0;
  return SUCCEEDED(m_tree.Insert(&root, index));
}

std::u16string ConsoleHost::TextOf(HSCOPEITEM id) {
  ScopeNode* n = m_tree.Find(id);
  if (n == nullptr) return u"";
  // The root has fixed text and no snap-in to ask, so it is answered here whatever its callback
  // flag says.
  if (!n->callback || id == 0) return n->text;
  SCOPEDATAITEM item{};
  item.mask = SDI_STR;
  item.lParam = n->lParam;
  item.ID = id;
  // The snap-in is asked on every call and nothing is cached, so a changed name shows at once. The
  // text is copied before returning, as its memory belongs to the snap-in.
  if (FAILED(m_snapins[n->owner]->data->GetDisplayInfo(&item))) return u"";
  return text16(item.displayname);
}

// Walks down from the root by display text, one part per round: "A/B" looks for A, then for B
// among A's children. The first child with equal text is taken, and 0 means not found. A name with
// a slash in it cannot be matched, because it is split.
HSCOPEITEM ConsoleHost::FindPath(const std::string& path) {
  HSCOPEITEM at = 0;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::u16string part = AfxUtf16FromUtf8(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    // Children exist only after the node has been expanded, so this must come before the search.
    Expand(at);
    HSCOPEITEM found = 0;
    for (HSCOPEITEM c : m_tree.Find(at)->children)
      if (TextOf(c) == part) {
        found = c;
        break;
      }
    if (found == 0) return 0;
    at = found;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return at;
}

// Joins the texts from the node up to, but without, the root, in the form FindPath reads. The root
// and an unknown id give an empty path.
std::string ConsoleHost::PathOf(HSCOPEITEM id) {
  std::string path;
  for (ScopeNode* n = m_tree.Find(id); n != nullptr && n->id != 0; n = m_tree.Find(n->parent))
    path = AfxUtf8FromUtf16(TextOf(n->id)) + (path.empty() ? "" : "/" + path);
  return path;
}

// Returns an empty pointer for the root, for an unknown node and when the snap-in supplies
// nothing; callers test the pointer, as no error code is passed on.
ComPtr<IDataObject> ConsoleHost::DataObjectOf(HSCOPEITEM id, bool scope) {
  ComPtr<IDataObject> d;
  ScopeNode* n = m_tree.Find(id);
  if (n == nullptr || id == 0) return d;
  // A scope item's data object is its component data's, in either pane.
  (void)scope;
  m_snapins[n->owner]->data->QueryDataObject(n->lParam, 0x8000 /* scope */, d.out());
  return d;
}

HRESULT ConsoleHost::Expand(HSCOPEITEM id) {
  ScopeNode* n = m_tree.Find(id);
  if (n == nullptr) return E_INVALIDARG;
  if (n->expanded) return S_OK;
  // Marked before the snap-in is told, because it may call Expand on the same item while it
  // handles the notification. That inner call then returns at once instead of looping.
  n->expanded = true;
  ComPtr<IDataObject> d = DataObjectOf(id, true);
  if (!d) return S_FALSE;
  m_snapins[n->owner]->data->Notify(d.get(), MMCN_EXPAND, TRUE, id);
  // Extensions come after the owner's own children have been inserted, so by default theirs are
  // appended below them.
  LoadExtensions(id);
  return S_OK;
}

void ConsoleHost::LoadExtensions(HSCOPEITEM id) {
  ComPtr<IDataObject> d = DataObjectOf(id, true);
  GUID nodeType;
  // The node's type comes from its data object in the CCF_NODETYPE clipboard format. A node that
  // does not offer it gets no extensions.
  if (!d || FAILED(MmcExtractData(d.get(), RegisterClipboardFormatA(CCF_NODETYPE), &nodeType, sizeof nodeType)))
    return;
  for (const CLSID& c : ConsoleNameSpaceExtensions(nodeType)) {
    size_t index = m_snapins.size();
    bool found = false;
    // One instance of an extension serves all nodes it extends. The extension flag is tested so
    // that the same CLSID loaded as a primary snap-in is not used in its place.
    for (size_t i = 0; i < m_snapins.size(); ++i)
      if (m_snapins[i]->extension && IsEqualCLSID(m_snapins[i]->clsid, c)) index = i, found = true;
    std::string error;
    if (!found && !CreateSnapin(c, true, nullptr, &index, &error)) {
      // An extension that fails is logged and skipped, and the others are still loaded.
      m_messages.push_back("extension: " + error);
      continue;
    }
    // The extension gets the extended node's data object and id, so it can insert its items below
    // a node that another snap-in owns. Those items carry the extension's index as their owner.
    m_snapins[index]->data->Notify(d.get(), MMCN_EXPAND, TRUE, id);
  }
}

// Expands the node first, so asking for its children can load extensions and run snap-in code.
std::vector<std::u16string> ConsoleHost::ChildTexts(HSCOPEITEM id) {
  Expand(id);
  std::vector<std::u16string> out;
  ScopeNode* n = m_tree.Find(id);
  if (n == nullptr) return out;
  for (HSCOPEITEM c : n->children) out.push_back(TextOf(c));
  return out;
}

void ConsoleHost::ResetVerbs() {
  for (UINT& v : m_verbs) v = HIDDEN;
}

// Returns the verb's own storage, so SetVerbState writes through it. Null stands for a verb
// outside the table.
UINT* ConsoleHost::VerbBits(MMC_CONSOLE_VERB verb) {
  int slot = verbSlot(verb);
  return slot < 0 ? nullptr : &m_verbs[slot];
}

BOOL ConsoleHost::VerbState(MMC_CONSOLE_VERB verb, MMC_BUTTON_STATE state) const {
  int slot = verbSlot(verb);
  return slot >= 0 && (m_verbs[slot] & state) != 0;
}

// Tells the old node's component to let go of its view with MMCN_SHOW and FALSE. It leaves
// m_selected alone; Select and Close set it afterwards. If the node has been deleted in the
// meantime there is no one to tell, and nothing is sent.
void ConsoleHost::HideSelected() {
  if (m_selected == 0) return;
  ScopeNode* old = m_tree.Find(m_selected);
  ComPtr<IDataObject> d = DataObjectOf(m_selected, false);
  if (old != nullptr && d && m_snapins[old->owner]->component)
    m_snapins[old->owner]->component->Notify(d.get(), MMCN_SHOW, FALSE, m_selected);
}

HRESULT ConsoleHost::Select(HSCOPEITEM id) {
  ScopeNode* n = m_tree.Find(id);
  if (n == nullptr || id == 0) return E_INVALIDARG;
  HideSelected();
  m_results.clear();
  m_columns.clear();
  // This must come before the notifications below, during which the snap-in switches on the verbs
  // that suit the new node.
  ResetVerbs();
  m_selected = id;
  Expand(id);
  Snapin* s = m_snapins[n->owner].get();
  ComPtr<IDataObject> d = DataObjectOf(id, false);
  m_pane.Show(s->component.get(), n->lParam, d.get());
  // A node whose snap-in has no component, such as one added by an extension, does become the
  // selection, but nothing is shown for it and the toolbars are not told.
  if (!s->component || !d) return S_FALSE;
  // MMCN_SHOW comes first so that the snap-in can fill columns and results; MMCN_SELECT then lets
  // it set the verbs.
  s->component->Notify(d.get(), MMCN_SHOW, TRUE, id);
  s->component->Notify(d.get(), MMCN_SELECT, scopeSelected(), reinterpret_cast<LPARAM>(d.get()));
  // Every attached toolbar hears of the selection, including those of other snap-ins, so each
  // owner can enable or disable its buttons.
  for (ComPtr<IUnknown>& t : m_toolbars) {
    Toolbar* bar = asToolbar(t.get());
    if (bar->owner) bar->owner->ControlbarNotify(MMCN_SELECT, scopeSelected(), reinterpret_cast<LPARAM>(d.get()));
  }
  return S_OK;
}

// The first row is the header, followed by one row for each child node and then one for each
// result item. Child rows hold just the name, so they can be shorter than the header.
std::vector<std::vector<std::u16string>> ConsoleHost::ResultRows() {
  std::vector<std::vector<std::u16string>> rows;
  rows.push_back(m_columns.empty() ? std::vector<std::u16string>{u"Name"} : m_columns);
  ScopeNode* sel = m_tree.Find(m_selected);
  if (sel == nullptr) return rows;
  for (HSCOPEITEM c : sel->children) rows.push_back({TextOf(c)});
  Snapin* s = m_snapins[sel->owner].get();
  // At least one column is assumed, so items still show their name when the snap-in has inserted
  // no columns.
  size_t columns = std::max<size_t>(1, m_columns.size());
  for (const ResultItem& r : m_results) {
    std::vector<std::u16string> row;
    for (size_t col = 0; col < columns; ++col) {
      if (!r.callback) {
        // A fixed text belongs to the first column and the other cells stay empty. Callback items
        // are asked for each cell by nCol: with two columns, once with 0 and once with 1.
        row.push_back(col == 0 ? r.text : u"");
        continue;
      }
      RESULTDATAITEM item{};
      item.mask = RDI_STR;
      item.itemID = r.id;
      item.lParam = r.lParam;
      item.nCol = static_cast<int>(col);
      item.bScopeItem = r.scopeItem;
      row.push_back(s->component && SUCCEEDED(s->component->GetDisplayInfo(&item)) ? text16(item.str) : u"");
    }
    rows.push_back(row);
  }
  return rows;
}

// Asks the node's own snap-in for its menu, and does so anew on each call. A snap-in without
// IExtendContextMenu gives an empty list.
std::vector<MenuEntry> ConsoleHost::Menu(HSCOPEITEM id) {
  std::vector<MenuEntry> out;
  ScopeNode* n = m_tree.Find(id);
  if (n == nullptr || id == 0) return out;
  ComPtr<IDataObject> d = DataObjectOf(id, true);
  ComPtr<IExtendContextMenu> menu;
  if (!d || FAILED(m_snapins[n->owner]->data->QueryInterface(IID_IExtendContextMenu, menu.outVoid()))) return out;
  MenuCallbackObject* cb = nullptr;
  if (FAILED(MenuCallbackObject::New(nullptr, nullptr, &cb))) return out;
  ComPtr<IContextMenuCallback> held(cb, false);
  cb->owner = n->owner;
  cb->primary = true;
  cb->allowed = CCM_INSERTIONALLOWED_TOP | CCM_INSERTIONALLOWED_NEW | CCM_INSERTIONALLOWED_TASK |
                CCM_INSERTIONALLOWED_VIEW;
  // The snap-in gets a pointer to a copy, so what it writes there does not alter the mask that
  // AddItem checks.
  LONG allowed = cb->allowed;
  menu->AddMenuItems(d.get(), cb, &allowed);
  return cb->entries;
}

HRESULT ConsoleHost::Command(HSCOPEITEM id, LONG command) {
  ScopeNode* n = m_tree.Find(id);
  if (n == nullptr || id == 0) return E_INVALIDARG;
  // The menu is built again so that only a command offered right now can run. An id that is not in
  // it gives E_INVALIDARG.
  for (const MenuEntry& e : Menu(id)) {
    if (e.command != command) continue;
    if (e.flags & (MF_GRAYED_ITEM | MF_DISABLED_ITEM)) return E_ACCESSDENIED;
    ComPtr<IExtendContextMenu> menu;
    ComPtr<IDataObject> d = DataObjectOf(id, true);
    if (FAILED(m_snapins[e.owner]->data->QueryInterface(IID_IExtendContextMenu, menu.outVoid()))) return E_FAIL;
    return menu->Command(command, d.get());
  }
  return E_INVALIDARG;
}

HRESULT ConsoleHost::Verb(HSCOPEITEM id, const std::string& verb, const std::u16string& text, HSCOPEITEM source) {
  ScopeNode* n = m_tree.Find(id);
  if (n == nullptr || id == 0) return E_INVALIDARG;
  // The node is selected first because the verb bits belong to the selection; without this the
  // checks below would read those of another node.
  Select(id);
  Snapin* s = m_snapins[n->owner].get();
  ComPtr<IDataObject> d = DataObjectOf(id, false);
  if (!s->component || !d) return E_FAIL;
  if (verb == "delete") {
    if (!VerbState(MMC_VERB_DELETE, ENABLED)) return E_ACCESSDENIED;
    return s->component->Notify(d.get(), MMCN_DELETE, 0, 0);
  }
  if (verb == "refresh") {
    if (!VerbState(MMC_VERB_REFRESH, ENABLED)) return E_ACCESSDENIED;
    return s->component->Notify(d.get(), MMCN_REFRESH, 0, 0);
  }
  if (verb == "rename") {
    if (!VerbState(MMC_VERB_RENAME, ENABLED)) return E_ACCESSDENIED;
    // The notification carries only a pointer, so the copy must live until Notify returns.
    std::u16string copy = text;
    return s->component->Notify(d.get(), MMCN_RENAME, TRUE, reinterpret_cast<LPARAM>(copy.c_str()));
  }
  if (verb == "paste") {
    if (!VerbState(MMC_VERB_PASTE, ENABLED)) return E_ACCESSDENIED;
    ComPtr<IDataObject> from = DataObjectOf(source, false);
    if (!from) return E_INVALIDARG;
    HRESULT hr = s->component->Notify(d.get(), MMCN_QUERY_PASTE, reinterpret_cast<LPARAM>(from.get()), 0);
    // Only S_OK lets the paste go on. S_FALSE is a success code too, so SUCCEEDED would let a
    // refusal through; here it is returned to the caller.
    if (hr != S_OK) return hr;
    return s->component->Notify(d.get(), MMCN_PASTE, reinterpret_cast<LPARAM>(from.get()), 0);
  }
  return E_INVALIDARG;
}

HRESULT ConsoleHost::Help(HSCOPEITEM id) {
  ScopeNode* n = m_tree.Find(id);
  if (n == nullptr || id == 0) return E_INVALIDARG;
  ComPtr<ISnapinHelp2> help;
  if (FAILED(m_snapins[n->owner]->data->QueryInterface(IID_ISnapinHelp2, help.outVoid()))) return E_NOINTERFACE;
  LPOLESTR file = nullptr;
  HRESULT hr = help->GetHelpTopic(&file);
  // Success with no file name is turned into E_FAIL, so a caller never gets S_OK without help
  // having been opened.
  if (FAILED(hr) || file == nullptr) return FAILED(hr) ? hr : E_FAIL;
  std::string path = AfxUtf8FromUtf16(std::u16string_view(file));
  // The snap-in allocated the name and the caller owns it, so it is freed here, after the
  // conversion has made its own copy.
  CoTaskMemFree(file);
  HtmlHelpA(nullptr, path.c_str(), HH_DISPLAY_TOC, 0);
  return S_OK;
}

HRESULT ConsoleHost::Properties(HSCOPEITEM id) {
  ScopeNode* n = m_tree.Find(id);
  if (n == nullptr || id == 0) return E_INVALIDARG;
  // Selecting lets the snap-in set its verbs, and the sheet opens only if it has enabled
  // Properties for this node.
  Select(id);
  if (!VerbState(MMC_VERB_PROPERTIES, ENABLED)) return E_ACCESSDENIED;
  Snapin* s = m_snapins[n->owner].get();
  ComPtr<IDataObject> d = DataObjectOf(id, true);
  ComPtr<IPropertySheetProvider> sheet;
  HRESULT hr = CoCreateInstance(CLSID_NodeManager, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySheetProvider,
                                sheet.outVoid());
  if (FAILED(hr)) return hr;
  std::u16string title = TextOf(id);
  // The provider needs its calls in this order: create the sheet, add the owner's pages, add those
  // of extensions, then show it.
  hr = sheet->CreatePropertySheet(title.c_str(), TRUE, n->lParam, d.get(), 0);
  if (FAILED(hr)) return hr;
  hr = sheet->AddPrimaryPages(s->data.get(), TRUE, nullptr, TRUE);
  if (FAILED(hr)) return hr;
  // The result is not checked, so the sheet opens with the owner's pages even if no extension adds
  // any.
  sheet->AddExtensionPages();
  return sheet->Show(0, 0);
}

// Attaching a toolbar twice keeps one entry, so its owner is notified once for a selection and its
// buttons are listed once.
void ConsoleHost::AttachToolbar(IUnknown* toolbar) {
  for (auto& t : m_toolbars)
    if (t.get() == toolbar) return;
  m_toolbars.emplace_back(toolbar);
}

void ConsoleHost::DetachToolbar(IUnknown* toolbar) {
  m_toolbars.erase(std::remove_if(m_toolbars.begin(), m_toolbars.end(),
                                  [&](const ComPtr<IUnknown>& t) { return t.get() == toolbar; }),
                   m_toolbars.end());
}

std::vector<ToolbarButton> ConsoleHost::Buttons() const {
  std::vector<ToolbarButton> out;
  for (const ComPtr<IUnknown>& t : m_toolbars)
    for (const ToolbarButton& b : asToolbar(t.get())->m_buttons)
      out.push_back(b);
  return out;
}

std::vector<ToolbarBitmap> ConsoleHost::ToolbarBitmaps() const {
  std::vector<ToolbarBitmap> out;
  for (const ComPtr<IUnknown>& t : m_toolbars)
    for (const ToolbarBitmap& b : asToolbar(t.get())->m_bitmaps) out.push_back(b);
  return out;
}

// Presses the first button with this command that is not a separator, across all toolbars in the
// order they were attached. A disabled one gives E_ACCESSDENIED, and no match gives E_INVALIDARG.
HRESULT ConsoleHost::Button(int command) {
  for (const ComPtr<IUnknown>& t : m_toolbars) {
    Toolbar* bar = asToolbar(t.get());
    for (const ToolbarButton& b : bar->m_buttons) {
      if (b.command != command || b.type == TBSTYLE_SEP_MMC) continue;
      if ((b.state & ENABLED) == 0) return E_ACCESSDENIED;
      // With nothing selected this is empty, and the owner then gets a null data object with the
      // click.
      ComPtr<IDataObject> d = DataObjectOf(m_selected, false);
      if (!bar->owner) return E_FAIL;
      return bar->owner->ControlbarNotify(MMCN_BTN_CLICK, reinterpret_cast<LPARAM>(d.get()), command);
    }
  }
  return E_INVALIDARG;
}

// Answers are used up from the front, one for each message box. When none are left the reply is
// IDOK, so a snap-in never waits.
int ConsoleHost::NextAnswer() {
  if (m_answers.empty()) return IDOK;
  int a = m_answers.front();
  m_answers.erase(m_answers.begin());
  return a;
}

void ConsoleHost::Message(const std::u16string& text, int answer) {
  // The index is the dialog result, from IDOK = 1 to IDNO = 7, so an answer of 6 is logged as
  // "yes". Other values are logged as a question mark.
  static const char* names[] = {"", "ok", "cancel", "abort", "retry", "ignore", "yes", "no"};
  m_messages.push_back("message: " + AfxUtf8FromUtf16(text) + " -> " +
                       (answer >= 1 && answer <= 7 ? names[answer] : "?"));
}

// Hands over the log and leaves it empty, so each message is returned once.
std::vector<std::string> ConsoleHost::TakeMessages() { return std::exchange(m_messages, {}); }

// ---------------------------------------------------------------- console files

namespace {

constexpr char kMagic[4] = {'C', 'V', 'C', 'F'};
constexpr uint32_t kVersion = 1;

void putU32(std::string& out, uint32_t v) {
  // The lowest byte goes first whatever the machine's own order: 258 is written as 2, 1, 0, 0.
  // Reader::U32 must match this.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// The length goes in front, so the bytes may hold anything, zeros included. An empty string is
// just four zero bytes.
void putBytes(std::string& out, const std::string& bytes) {
  putU32(out, static_cast<uint32_t>(bytes.size()));
  out += bytes;
}

// Reads what a console file holds, never past its end.
struct Reader {
  // A reference, so the string must outlive the reader.
  const std::string& in;
  size_t at = 0;
  bool U32(uint32_t* v) {
    // The position never passes the end, so this unsigned subtraction cannot wrap; code that moves
    // it directly must check the size first, as Open does.
    if (in.size() - at < 4) return false;
    *v = 0;
    // The cast to unsigned char matters: where char is signed, a byte of 0xFF would otherwise
    // widen to 0xFFFFFFFF and spoil the higher bytes.
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    at += 4;
    return true;
  }
  bool Bytes(std::string* out) {
    uint32_t n;
    // The length is compared with what is left, not added to the position, so a huge length in the
    // file cannot overflow the test.
    if (!U32(&n) || in.size() - at < n) return false;
    *out = in.substr(at, n);
    at += n;
    return true;
  }
};

std::string streamBytes(IStream* s) {
  LARGE_INTEGER zero{0};
  // Writing left the stream's position at the end, so it must be moved back before the bytes can
  // be read.
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::string out;
  char buf[4096];
  ULONG n = 0;
  while (SUCCEEDED(s->Read(buf, sizeof buf, &n)) && n > 0) out.append(buf, n);
  return out;
}

}  // namespace

bool ConsoleHost::Save(const std::string& file, std::string* error) {
  std::string out(kMagic, 4);
  putU32(out, kVersion);
  std::vector<Snapin*> primaries;
  for (auto& s : m_snapins)
    if (!s->extension) primaries.push_back(s.get());
  putU32(out, static_cast<uint32_t>(primaries.size()));
  for (Snapin* s : primaries) {
    out.append(reinterpret_cast<const char*>(&s->clsid), 16);
    std::string state;
    ComPtr<IPersistStream> persist;
    ComPtr<IStream> stream;
    // A snap-in that cannot persist itself is saved with an empty state, so its CLSID still brings
    // it back.
    if (SUCCEEDED(s->data->QueryInterface(IID_IPersistStream, persist.outVoid())) &&
        SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()))) {
      if (FAILED(persist->Save(stream.get(), TRUE))) {
        if (error != nullptr) *error = file + ": the snap-in " + guidText(s->clsid) + " could not save itself";
        // Nothing has been written to disk yet, so an existing file stays as it was.
        return false;
      }
      state = streamBytes(stream.get());
    }
    putBytes(out, state);
  }
  putU32(out, 1);  // one view: the selected path and its (empty) description
  std::vector<std::string> parts;
  // The walk goes from the node up, so each name is put in front to give the order from the top
  // down. With nothing selected there are no parts.
  for (ScopeNode* n = m_tree.Find(m_selected); n != nullptr && n->id != 0; n = m_tree.Find(n->parent))
    parts.insert(parts.begin(), AfxUtf8FromUtf16(TextOf(n->id)));
  putU32(out, static_cast<uint32_t>(parts.size()));
  // The names are stored one by one and not as a joined path, each with its own length.
  for (const std::string& p : parts) putBytes(out, p);
  putBytes(out, "");
  // The data goes to a second file that is then renamed over the real one, so a failed write
  // leaves the old file whole. The block closes the stream before the rename.
  std::string tmp = file + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!f.good()) {
      if (error != nullptr) *error = file + ": cannot be written";
      return false;
    }
  }
  if (rename(tmp.c_str(), file.c_str()) != 0) {
    if (error != nullptr) *error = file + ": cannot be written";
    return false;
  }
  return true;
}

// A file that does not parse is refused with the present console untouched, since nothing is
// closed until the last byte has been checked.
bool ConsoleHost::Open(const std::string& file, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = file + ": " + why;
    return false;
  };
  std::ifstream f(file, std::ios::binary);
  if (!f) return fail("cannot be read");
  std::string in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Reader r{in};
  uint32_t version = 0, count = 0;
  if (in.size() < 4 || in.compare(0, 4, kMagic, 4) != 0) return fail("not a console file");
  r.at = 4;
  if (!r.U32(&version) || version != kVersion) return fail("a console file of another version");
  // A snap-in takes at least 20 bytes, 16 for its CLSID and 4 for the length of its state. With
  // 100 bytes left, a count above 5 cannot be true and is refused before the loop starts.
  if (!r.U32(&count) || count > (in.size() - r.at) / 20) return fail("damaged (snap-in count)");
  std::vector<std::pair<CLSID, std::string>> snapins;
  for (uint32_t i = 0; i < count; ++i) {
    CLSID c;
    std::string state;
    if (in.size() - r.at < 16) return fail("damaged (snap-in " + std::to_string(i + 1) + ")");
    memcpy(&c, in.data() + r.at, 16);
    r.at += 16;
    if (!r.Bytes(&state)) return fail("damaged (snap-in " + std::to_string(i + 1) + ")");
    snapins.emplace_back(c, state);
  }
  uint32_t views = 0, parts = 0;
  std::vector<std::string> path;
  if (!r.U32(&views) || views > 1) return fail("damaged (views)");
  if (views == 1) {
    // Each part needs at least the 4 bytes of its length, which limits the count in the same way.
    if (!r.U32(&parts) || parts > (in.size() - r.at) / 4) return fail("damaged (view path)");
    for (uint32_t i = 0; i < parts; ++i) {
      std::string p;
      if (!r.Bytes(&p)) return fail("damaged (view path)");
      path.push_back(p);
    }
    std::string description;
    if (!r.Bytes(&description)) return fail("damaged (view)");
  }
  // The parts read must fill the file exactly; extra bytes count as damage.
  if (r.at != in.size()) return fail("damaged (trailing bytes)");
  // From here on the former console is gone. A snap-in that fails below ends Open with an error
  // while those loaded before it stay.
  Close();
  for (auto& [clsid, state] : snapins) {
    ComPtr<IStream> s;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, s.out()))) return fail("out of memory");
    s->Write(state.data(), static_cast<ULONG>(state.size()), nullptr);
    LARGE_INTEGER zero{0};
    // The snap-in reads from the current position, so the stream is moved back to its start after
    // the write.
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    size_t index;
    std::string why;
    if (!CreateSnapin(clsid, false, s.get(), &index, &why)) return fail(why);
    // The same static node that AddSnapin makes. relativeID is 0 from the initializer, so it goes
    // under the console root, and the nodes keep the file's order.
    SCOPEDATAITEM root{};
    root.mask = SDI_STR | SDI_PARAM;
    root.displayname = MMC_CALLBACK;
    m_tree.Insert(&root, index);
  }
  if (!path.empty()) {
    std::string joined;
    for (const std::string& p : path) joined += (joined.empty() ? "" : "/") + p;
    // Finding the path expands the nodes along it. If the node no longer exists, nothing is
    // selected and the file still counts as opened.
    if (HSCOPEITEM id = FindPath(joined)) Select(id);
  }
  return true;
}
