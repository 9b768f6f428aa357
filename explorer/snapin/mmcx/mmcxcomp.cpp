// Components, views and the result node lookup.
#include <cstring>

#include "explorer/snapin/mmcx/mmcx.h"
#include "platform/lang/lang.h"
#include "platform/win/gdi.h"

namespace {

// Gives the caller a counted pointer to something this object keeps. When nothing is held, *out is
// still set to null and the result is the caller's choice of code: the consoles use a failure,
// while GetControlbar uses S_FALSE, which passes SUCCEEDED, so its callers have to test the
// pointer too.
template <class I>
HRESULT handOut(const ComPtr<I>& held, I** out, HRESULT none) {
  if (out == nullptr) return E_POINTER;
  *out = held.get();
  if (*out == nullptr) return none;
  (*out)->AddRef();
  return S_OK;
}

// Asks a data object for an interface and returns an empty pointer when there is none, so callers
// test only the pointer. MMC sometimes passes small reserved values where a data object pointer is
// expected; they are filtered out first because calling QueryInterface through one would crash.
template <class I>
ComPtr<I> queryOf(IUnknown* object, REFIID iid) {
  ComPtr<I> p;
  if (object != nullptr && !IS_SPECIAL_DATAOBJECT(reinterpret_cast<IDataObject*>(object)))
    object->QueryInterface(iid, p.outVoid());
  return p;
}

// E_NOTIMPL from a node: the console's default.
HRESULT consoleResult(HRESULT hr) { return hr == E_NOTIMPL ? S_FALSE : hr; }

}  // namespace

// Finds the result-side object for a node. With a view, an object that offers IXNode is asked for
// its result node for that view, and that answer is final even if it fails. Otherwise the object
// itself must offer IXNodeResult. *out is nulled before any lookup, so callers here may ignore the
// HRESULT and test the pointer.
HRESULT MmcXQueryNodeInterface(IXComponentResult* view, IUnknown* object, IXNodeResult** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (object == nullptr) return E_INVALIDARG;
  if (view != nullptr) {
    ComPtr<IXNode> node;
    if (SUCCEEDED(object->QueryInterface(IID_IXNode, node.outVoid())) && node) return node->GetResultNode(view, out);
  }
  return object->QueryInterface(IID_IXNodeResult, reinterpret_cast<void**>(out));
}

// ---------------------------------------------------------------- CMmcXComponent

CMmcXComponent::~CMmcXComponent() = default;

// The caller owns the reference returned: detach takes it out of the local pointer, which would
// otherwise release it on the way out. Notify adopts it accordingly.
IXNode* CMmcXComponent::GetNodeFromDataObject(IDataObject* object) {
  ComPtr<IXNode> node = queryOf<IXNode>(object, IID_IXNode);
  return node.detach();
}

// The root is made on first need and kept in m_root. Initialize and QueryDataObject both come
// through here, and a call that finds m_root set returns S_OK without attaching it again.
HRESULT CMmcXComponent::EnsureRootNode() {
  if (m_root) return S_OK;
  if (FAILED(CreateRootNode(m_root.out())) || !m_root) return E_UNEXPECTED;
  return m_root->Attach(Self(), 0);
}

HRESULT CMmcXComponent::Initialize(IUnknown* console) {
  if (console == nullptr) return E_POINTER;
  if (FAILED(console->QueryInterface(IID_IConsole2, m_console.outVoid())) ||
      FAILED(console->QueryInterface(IID_IConsoleNameSpace2, m_space.outVoid())))
    return E_UNEXPECTED;
  MmcXCreateThreadWindow();
  MmcXCreateCursorWindow();
  // The previous global console is kept before it is overwritten, so that it can be put back if
  // the root node fails.
  ComPtr<IConsole2> before(MmcXGlobalConsole());
  MmcXSetGlobalConsole(m_console.get());
  ComPtr<IImageList> images;
  // Images are optional: a console that yields no scope image list does not fail the start.
  if (SUCCEEDED(m_console->QueryScopeImageList(images.out())) && images) AddImages(images.get());
  HRESULT hr = EnsureRootNode();
  if (FAILED(hr)) {
    // Without its root the snap-in is not added: the console it was given
    // goes, and another instance's stays the global one.
    MmcXSetGlobalConsole(before.get());
    m_console = ComPtr<IConsole2>();
    m_space = ComPtr<IConsoleNameSpace2>();
  }
  return hr;
}

// Makes a view, ties it to this component, then returns its IComponent. The local pointer drops
// its reference at the end, so the one from QueryInterface is what the console holds. SetComponent
// comes first because the view looks up the root node and the snap-in class id through the
// component.
HRESULT CMmcXComponent::CreateComponent(IComponent** component) {
  if (component == nullptr) return E_POINTER;
  *component = nullptr;
  ComPtr<IXComponentResult> view;
  HRESULT hr = CreateView(view.out());
  if (FAILED(hr)) return hr;
  view->SetComponent(Self());
  return view->QueryInterface(IID_IComponent, reinterpret_cast<void**>(component));
}

HRESULT CMmcXComponent::Notify(IDataObject* object, UINT event, LPARAM arg, LPARAM param) {
  // The false makes the pointer take over the reference it is given instead of adding one;
  // otherwise each notification would leak a reference to the node.
  ComPtr<IXNode> node(GetNodeFromDataObject(object), false);
  if (!node) return S_FALSE;
  MmcXBusyCursorOn();
  HRESULT hr = node->OnNotify(event, arg, param);
  MmcXBusyCursorTimer();
  return hr;
}

HRESULT CMmcXComponent::Destroy() {
  // Attach gave the node a link to this component, so it is detached while m_root still holds it,
  // and only then released.
  if (m_root) m_root->Detach();
  m_root = ComPtr<IXNode>();
  // Another instance that started later keeps its console the global one.
  if (m_console && MmcXGlobalConsole() == m_console.get()) MmcXSetGlobalConsole(nullptr);
  // Cleared only after the comparison above, which needs m_console to tell whether the global
  // console is this one.
  m_console = ComPtr<IConsole2>();
  m_space = ComPtr<IConsoleNameSpace2>();
  MmcXSetActiveComponent(nullptr);
  MmcXDestroyCursorWindow();
  return S_OK;
}

// A cookie is the IXNode pointer itself, and 0 stands for the root, which is created here if it
// does not exist yet. The node supplies its own data object.
HRESULT CMmcXComponent::QueryDataObject(MMC_COOKIE cookie, DWORD, IDataObject** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // A C++ exception must not cross the COM boundary into the console, so it is turned into a
  // failure with *object null.
  try {
    IXNode* node = reinterpret_cast<IXNode*>(cookie);
    if (cookie == 0) {
      if (FAILED(EnsureRootNode())) return E_UNEXPECTED;
      node = m_root.get();
    }
    return node->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(object));
  } catch (...) {
    *object = nullptr;
    return E_UNEXPECTED;
  }
}

HRESULT CMmcXComponent::GetDisplayInfo(SCOPEDATAITEM* item) {
  if (item == nullptr) return E_POINTER;
  // As with cookies, lParam 0 means the root, but here a missing root is not created and the
  // answer is E_NOTIMPL.
  IXNode* node = item->lParam != 0 ? reinterpret_cast<IXNode*>(item->lParam) : m_root.get();
  if (node == nullptr) return E_NOTIMPL;
  return node->FillScopeItem(item, FALSE);
}

// Pointer identity is the whole test: two different objects that describe the same item still give
// S_FALSE.
HRESULT CMmcXComponent::CompareObjects(IDataObject* a, IDataObject* b) { return a == b ? S_OK : S_FALSE; }

HRESULT CMmcXComponent::AddMenuItems(IDataObject* object, IContextMenuCallback* callback, LONG* allowed) {
  // The menu calls go to the selected node's own IXExtendContextMenu. The null first argument
  // tells it that the call comes from the scope side with no view; the view's versions pass View()
  // there.
  ComPtr<IXExtendContextMenu> menu = queryOf<IXExtendContextMenu>(object, IID_IXExtendContextMenu);
  return menu ? menu->AddMenuItems(nullptr, object, callback, allowed) : S_FALSE;
}

HRESULT CMmcXComponent::Command(LONG command, IDataObject* object) {
  ComPtr<IXExtendContextMenu> menu = queryOf<IXExtendContextMenu>(object, IID_IXExtendContextMenu);
  return menu ? menu->Command(nullptr, command, object) : S_FALSE;
}

HRESULT CMmcXComponent::CreatePropertyPages(IPropertySheetCallback* callback, LONG_PTR handle, IDataObject* object) {
  ComPtr<IExtendPropertySheet2> sheet = queryOf<IExtendPropertySheet2>(object, IID_IExtendPropertySheet2);
  return sheet ? sheet->CreatePropertyPages(callback, handle, object) : S_FALSE;
}

// S_FALSE tells MMC that the object has no property pages, which is also the answer when it lacks
// the interface.
HRESULT CMmcXComponent::QueryPagesFor(IDataObject* object) {
  ComPtr<IExtendPropertySheet2> sheet = queryOf<IExtendPropertySheet2>(object, IID_IExtendPropertySheet2);
  return sheet ? sheet->QueryPagesFor(object) : S_FALSE;
}

HRESULT CMmcXComponent::GetWatermarks(IDataObject* object, intptr_t* watermark, intptr_t* header, intptr_t* palette,
                                      BOOL* stretch) {
  ComPtr<IExtendPropertySheet2> sheet = queryOf<IExtendPropertySheet2>(object, IID_IExtendPropertySheet2);
  return sheet ? sheet->GetWatermarks(object, watermark, header, palette, stretch) : S_FALSE;
}

HRESULT CMmcXComponent::GetSnapinClassId(const CLSID** clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = SnapinClassId();
  return S_OK;
}

HRESULT CMmcXComponent::GetRootNode(IXNode** root) { return handOut(m_root, root, E_UNEXPECTED); }
HRESULT CMmcXComponent::GetConsole(IConsole2** console) { return handOut(m_console, console, E_UNEXPECTED); }
HRESULT CMmcXComponent::GetConsoleNameSpace(IConsoleNameSpace2** space) {
  return handOut(m_space, space, E_UNEXPECTED);
}

// The data object is ignored and the new node is not stored in m_root; the caller owns it. The
// extension's Notify uses this for nodes placed under another snap-in's item.
HRESULT CMmcXComponent::CreateSnapinNode(IXNode** node, IDataObject*) {
  if (node == nullptr) return E_POINTER;
  return CreateRootNode(node);
}

HRESULT CMmcXComponent::CreateView(IXComponentResult** view) {
  if (view == nullptr) return E_POINTER;
  ComObject<CMmcXComponentResult>* made = nullptr;
  HRESULT hr = ComObject<CMmcXComponentResult>::New(nullptr, nullptr, &made);
  if (FAILED(hr)) return hr;
  *view = made;
  return S_OK;
}

// ---------------------------------------------------------------- the extension

HRESULT CMmcXComponentExtension::Notify(IDataObject* object, UINT event, LPARAM arg, LPARAM param) {
  // An expand event may concern an item of another snap-in that this one extends. The class id
  // inside the data object decides: if it differs from ours, a new node is hooked onto that item;
  // if it is equal or cannot be read, the event goes to the base class as one of our own.
  if (event == MMCN_EXPAND && object != nullptr && !IS_SPECIAL_DATAOBJECT(object)) {
    CLSID owner{};
    const CLSID* mine = SnapinClassId();
    if (SUCCEEDED(MmcExtractData(object, RegisterClipboardFormatA(CCF_SNAPIN_CLASSID), &owner, sizeof owner)) &&
        mine != nullptr && !IsEqualCLSID(owner, *mine)) {
      ComPtr<IXNode> node;
      if (FAILED(CreateSnapinNode(node.out(), object)) || !node) return S_FALSE;
      if (FAILED(node->Attach(Self(), 0))) return S_FALSE;
      // For MMCN_EXPAND, param is the handle of the item being expanded. The node must have it
      // before OnNotify runs, since anything it inserts belongs under that handle.
      node->SetScopeItem(static_cast<HSCOPEITEM>(param));
      node->OnNotify(MMCN_EXPAND, TRUE, param);
      // Kept so that the node stays alive while its items are in the tree and so that Destroy can
      // detach it.
      m_extensionNodes.push_back(node);
      return S_OK;
    }
  }
  return CMmcXComponent::Notify(object, event, arg, param);
}

// The extension nodes are detached while the console and name space are still held, as the base
// Destroy releases both.
HRESULT CMmcXComponentExtension::Destroy() {
  for (ComPtr<IXNode>& n : m_extensionNodes) n->Detach();
  m_extensionNodes.clear();
  return CMmcXComponent::Destroy();
}

// ---------------------------------------------------------------- the view

const ComInterfaceEntry* CMmcXComponentResult::Interfaces() {
  // The null row ends the table, so further interfaces go above it.
  static const ComInterfaceEntry rows[] = {
      ComEntry<CMmcXComponentResult, IComponent>(IID_IComponent),
      ComEntry<CMmcXComponentResult, IExtendContextMenu>(IID_IExtendContextMenu),
      ComEntry<CMmcXComponentResult, IExtendControlbar>(IID_IExtendControlbar),
      ComEntry<CMmcXComponentResult, IExtendTaskPad>(IID_IExtendTaskPad),
      ComEntry<CMmcXComponentResult, IExtendPropertySheet2>(IID_IExtendPropertySheet2),
      {nullptr, nullptr}};
  return rows;
}

CMmcXComponentResult::~CMmcXComponentResult() = default;

HRESULT CMmcXComponentResult::Initialize(IConsole2* console) {
  m_console = ComPtr<IConsole2>(console);
  return S_OK;
}

// Finds the node an event is meant for, updates what the view remembers, then passes the event on.
// m_selected and m_shown exist for the events that arrive without a usable object: view changes
// and some toolbar clicks.
HRESULT CMmcXComponentResult::Notify(IDataObject* object, UINT event, LPARAM arg, LPARAM param) {
  ComPtr<IXNodeResult> target;
  if (event == MMCN_PROPERTY_CHANGE) {
    // For a property change the item comes in param, not in object, so whoever sends the change
    // must pass a live COM interface pointer there.
    MmcXQueryNodeInterface(View(), reinterpret_cast<IUnknown*>(param), target.out());
  } else if (event != MMCN_VIEW_CHANGE) {
    if (object == nullptr || IS_SPECIAL_DATAOBJECT(object)) return S_FALSE;
    MmcXQueryNodeInterface(View(), object, target.out());
  }
  switch (event) {
    case MMCN_ACTIVATE:
      // Acts on activation only; when arg is 0 the active component is left as it was.
      if (arg) MmcXSetActiveComponent(m_console.get());
      break;
    case MMCN_SELECT:
      // The low word of arg says that the item is in the scope pane, the high word that it is
      // being selected. 0x00010001 is stored; 0x00010000, a result item, and 0x00000001, a
      // deselection, are not. m_selected therefore stays on the last scope item selected.
      if ((arg & 0xFFFF) != 0 && ((arg >> 16) & 0xFFFF) != 0) m_selected = target;
      break;
    case MMCN_SHOW:
      // Being hidden (arg 0) clears m_shown, but target is still set, so the node receives the
      // hide event below.
      m_shown = arg ? target : ComPtr<IXNodeResult>();
      break;
    case MMCN_VIEW_CHANGE:
      // param chooses the receiver: 1000 reaches the selected node and 1002 the shown one, with
      // arg handed through. Other values are accepted with S_OK and do nothing.
      if (param == 1000 && m_selected) m_selected->OnViewChange(View(), arg);
      if (param == 1002 && m_shown) m_shown->OnResultItemsChanged(View(), arg);
      return S_OK;
    default:
      break;
  }
  // Tested after the switch on purpose: activation must take effect even when the object has no
  // result node.
  if (!target) return S_FALSE;
  MmcXBusyCursorOn();
  HRESULT hr = target->OnNotify(View(), event, arg, param);
  MmcXBusyCursorTimer();
  return consoleResult(hr);
}

// Releases the nodes and the console. After this, methods that need the console, such as
// GetConsoleVerb, return E_FAIL.
HRESULT CMmcXComponentResult::Destroy(MMC_COOKIE) {
  m_selected = ComPtr<IXNodeResult>();
  m_shown = ComPtr<IXNodeResult>();
  m_console = ComPtr<IConsole2>();
  return S_OK;
}

HRESULT CMmcXComponentResult::QueryDataObject(MMC_COOKIE cookie, DWORD, IDataObject** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (cookie == 0) return E_UNEXPECTED;
  // Has to come before the range test below, because MMC's multi-select cookie is itself one of
  // the reserved negative values and would be refused there.
  if (cookie == MMC_MULTI_SELECT_COOKIE) {
    ComPtr<IResultData> results;
    if (!m_console || FAILED(m_console->QueryInterface(IID_IResultData, results.outVoid()))) return E_FAIL;
    return MmcXNewMultiSelection(View(), results.get(), object);
  }
  // -10 to -1 are reserved by MMC and are not node pointers, so they must not reach the cast.
  if (cookie >= -10 && cookie <= -1) return E_FAIL;
  return reinterpret_cast<IXNode*>(cookie)->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(object));
}

// Cookie 0 means the root node, fetched through the component. S_FALSE, given when the node has no
// result side, makes MMC show its standard list view.
HRESULT CMmcXComponentResult::GetResultViewType(MMC_COOKIE cookie, LPOLESTR* viewType, LONG* options) {
  ComPtr<IXNode> node;
  if (cookie != 0) node = ComPtr<IXNode>(reinterpret_cast<IXNode*>(cookie));
  else if (m_component) m_component->GetRootNode(node.out());
  if (!node) return E_UNEXPECTED;
  ComPtr<IXNodeResult> result;
  if (FAILED(MmcXQueryNodeInterface(View(), node.get(), result.out())) || !result) return S_FALSE;
  return result->GetResultViewType(View(), viewType, options);
}

HRESULT CMmcXComponentResult::GetDisplayInfo(RESULTDATAITEM* item) {
  if (item == nullptr) return E_POINTER;
  ComPtr<IXNodeResult> result;
  // lParam holds the node pointer stored with the result item; an item without one has nothing to
  // ask.
  if (item->lParam == 0 ||
      FAILED(MmcXQueryNodeInterface(View(), reinterpret_cast<IUnknown*>(item->lParam), result.out())) || !result)
    return E_NOTIMPL;
  return result->GetDisplayInfo(View(), item, FALSE);
}

HRESULT CMmcXComponentResult::CompareObjects(IDataObject* a, IDataObject* b) { return a == b ? S_OK : S_FALSE; }

HRESULT CMmcXComponentResult::AddMenuItems(IDataObject* object, IContextMenuCallback* callback, LONG* allowed) {
  ComPtr<IXExtendContextMenu> menu = queryOf<IXExtendContextMenu>(object, IID_IXExtendContextMenu);
  return menu ? menu->AddMenuItems(View(), object, callback, allowed) : S_FALSE;
}

HRESULT CMmcXComponentResult::Command(LONG command, IDataObject* object) {
  ComPtr<IXExtendContextMenu> menu = queryOf<IXExtendContextMenu>(object, IID_IXExtendContextMenu);
  return menu ? menu->Command(View(), command, object) : S_FALSE;
}

HRESULT CMmcXComponentResult::CreatePropertyPages(IPropertySheetCallback* callback, LONG_PTR handle,
                                                  IDataObject* object) {
  ComPtr<IExtendPropertySheet2> sheet = queryOf<IExtendPropertySheet2>(object, IID_IExtendPropertySheet2);
  return sheet ? sheet->CreatePropertyPages(callback, handle, object) : S_FALSE;
}

HRESULT CMmcXComponentResult::QueryPagesFor(IDataObject* object) {
  ComPtr<IExtendPropertySheet2> sheet = queryOf<IExtendPropertySheet2>(object, IID_IExtendPropertySheet2);
  return sheet ? sheet->QueryPagesFor(object) : S_FALSE;
}

HRESULT CMmcXComponentResult::GetWatermarks(IDataObject* object, intptr_t* watermark, intptr_t* header,
                                            intptr_t* palette, BOOL* stretch) {
  ComPtr<IExtendPropertySheet2> sheet = queryOf<IExtendPropertySheet2>(object, IID_IExtendPropertySheet2);
  return sheet ? sheet->GetWatermarks(object, watermark, header, palette, stretch) : S_FALSE;
}

// Task pad calls go to the node's own IExtendTaskPad. Here a missing interface gives E_NOTIMPL,
// not the S_FALSE used for menus and property pages.
HRESULT CMmcXComponentResult::TaskNotify(IDataObject* object, VARIANT* arg, VARIANT* param) {
  ComPtr<IExtendTaskPad> pad = queryOf<IExtendTaskPad>(object, IID_IExtendTaskPad);
  return pad ? pad->TaskNotify(object, arg, param) : E_NOTIMPL;
}

HRESULT CMmcXComponentResult::EnumTasks(IDataObject* object, LPOLESTR group, IUnknown** tasks) {
  ComPtr<IExtendTaskPad> pad = queryOf<IExtendTaskPad>(object, IID_IExtendTaskPad);
  return pad ? pad->EnumTasks(object, group, tasks) : E_NOTIMPL;
}

HRESULT CMmcXComponentResult::GetConsole(IConsole2** console) { return handOut(m_console, console, E_FAIL); }

HRESULT CMmcXComponentResult::GetConsoleVerb(IConsoleVerb** verb) {
  if (verb == nullptr) return E_POINTER;
  *verb = nullptr;
  return m_console ? m_console->QueryConsoleVerb(verb) : E_FAIL;
}

HRESULT CMmcXComponentResult::GetResultView(IUnknown** view) {
  if (view == nullptr) return E_POINTER;
  *view = nullptr;
  return m_console ? m_console->QueryResultView(view) : E_FAIL;
}

HRESULT CMmcXComponentResult::GetComponent(IXComponent** component) {
  return handOut(m_component, component, E_FAIL);
}

HRESULT CMmcXComponentResult::GetControlbar(IControlbar** bar) { return handOut(m_bar, bar, S_FALSE); }

// Finds or builds the toolbar for a resource id. The search is by id alone, so a repeated call
// gets the existing toolbar, with the tips it was built with. *out points into m_toolbars, which
// SetControlbar empties, so use it at once and do not store it.
HRESULT CMmcXComponentResult::MakeToolbar(HINSTANCE module, UINT id, UINT defaultTipId, Toolbar** out) {
  for (Toolbar& t : m_toolbars)
    if (t.id == id) {
      *out = &t;
      return S_OK;
    }
  const auto* res = static_cast<const AfxToolbarResource*>(AfxFindResource(module, RT_TOOLBAR, id));
  if (res == nullptr || !m_bar) return E_FAIL;
  Toolbar t{id, res, ComPtr<IToolbar>(), defaultTipId};
  ComPtr<IUnknown> control;
  HRESULT hr = m_bar->Create(TOOLBAR, this, control.out());
  if (FAILED(hr) || FAILED(control->QueryInterface(IID_IToolbar, t.toolbar.outVoid()))) return FAILED(hr) ? hr : E_FAIL;
  // A bundle keeps the strip as a PNG file, a module as a DIB record; the
  // toolbar copies it, so it is ours to free. Without one the console gets
  // the button count and no picture.
  constexpr COLORREF kMask = 0xC0C0C0;
  CBitmap strip;
  const LangFile* file = LangFindFile(module, RT_BITMAP, id);
  bool pictured = file != nullptr ? strip.LoadPng(file->path, kMask) : strip.LoadBitmap(module, id);
  int images = 0;
  if (pictured) {
    // Images are taken to be square, so the strip's height is also the width of one: a 96 by 16
    // strip holds 6.
    images = strip.Data()->width / strip.Data()->height;
  } else {
    // An item of 0 is a separator and has no image: items {100, 0, 101} count as 2.
    for (int i = 0; i < res->count; ++i) images += res->items[i] != 0;
  }
  t.toolbar->AddBitmap(images, reinterpret_cast<intptr_t>(strip.GetSafeHandle()), res->width, res->height, kMask);
  // Image index, advanced for buttons only. With items {100, 0, 101}, button 100 gets image 0 and
  // button 101 gets image 1; using i would give 101 the wrong picture.
  int bitmap = 0;
  for (int i = 0; i < res->count; ++i) {
    MMCBUTTON b{};
    std::u16string text, tip;
    if (res->items[i] == 0) {
      b.fsType = TBSTYLE_SEP_MMC;
    } else {
      b.nBitmap = bitmap++;
      b.idCommand = static_cast<int>(res->items[i]);
      b.fsState = TBSTATE_ENABLED_MMC;
      b.fsType = TBSTYLE_BUTTON_MMC;
      LPOLESTR s = nullptr;
      // The button's command id is also its string id. The part before a tab is the button text
      // and the part after it the tooltip: "Stop\tStop the job" gives "Stop" and "Stop the job".
      // Without a tab the whole string serves as both. If the string is missing, only the tooltip
      // is filled, from defaultTipId when that is not 0. Each loaded string is copied and then
      // freed here.
      if (SUCCEEDED(LoadResourceStringW(res->items[i], &s))) {
        std::u16string whole(s);
        free(s);
        size_t tab = whole.find(u'\t');
        text = tab == std::u16string::npos ? whole : whole.substr(0, tab);
        tip = tab == std::u16string::npos ? whole : whole.substr(tab + 1);
      } else if (defaultTipId != 0 && SUCCEEDED(LoadResourceStringW(defaultTipId, &s))) {
        tip = s;
        free(s);
      }
    }
    // These pointers refer to strings local to this pass, so the button is added before the pass
    // ends and not collected for one call after the loop.
    b.lpButtonText = text.data();
    b.lpTooltipText = tip.data();
    t.toolbar->AddButtons(1, &b);
  }
  // Stored only once it is complete, so an earlier failure leaves nothing half built for later
  // calls to find.
  m_toolbars.push_back(std::move(t));
  *out = &m_toolbars.back();
  return S_OK;
}

// Builds the toolbar if needed but does not attach it. The 0 means that buttons without a string
// get no fallback tooltip.
HRESULT CMmcXComponentResult::GetToolbar(HINSTANCE module, UINT id, IToolbar** toolbar) {
  if (toolbar == nullptr) return E_POINTER;
  *toolbar = nullptr;
  Toolbar* t = nullptr;
  HRESULT hr = MakeToolbar(module, id, 0, &t);
  if (FAILED(hr)) return hr;
  return handOut(t->toolbar, toolbar, E_FAIL);
}

// May be called before the console has supplied a control bar. The request is then queued and S_OK
// returned, and SetControlbar carries it out later; an error at that point does not reach the
// original caller.
HRESULT CMmcXComponentResult::AttachToolbar(HINSTANCE module, UINT id, UINT defaultTipId) {
  if (!m_bar) {
    m_pendingToolbars.push_back({module, {id, defaultTipId}});
    return S_OK;
  }
  Toolbar* t = nullptr;
  HRESULT hr = MakeToolbar(module, id, defaultTipId, &t);
  if (FAILED(hr)) return hr;
  return m_bar->Attach(TOOLBAR, t->toolbar.get());
}

// The toolbar leaves the control bar but stays in m_toolbars, so a later AttachToolbar with the
// same id reuses it.
HRESULT CMmcXComponentResult::DetachToolbar(UINT id) {
  if (!m_bar) return S_FALSE;
  for (Toolbar& t : m_toolbars)
    if (t.id == id) return m_bar->Detach(t.toolbar.get());
  return S_FALSE;
}

HRESULT CMmcXComponentResult::SetControlbar(IControlbar* bar) {
  // The toolbars were created by the old control bar, so they are detached from it before they and
  // the bar are released.
  if (m_bar)
    for (Toolbar& t : m_toolbars) m_bar->Detach(t.toolbar.get());
  m_toolbars.clear();
  m_bar = ComPtr<IControlbar>(bar);
  // With a null bar, which is how MMC takes the bar away, queued requests stay queued for the next
  // one.
  if (!m_bar) return S_OK;
  // Moved to a local list because AttachToolbar can itself append to m_pendingToolbars, which
  // would upset a loop over it. m_bar must already be set here, or the requests would only be
  // queued again.
  auto pending = std::move(m_pendingToolbars);
  m_pendingToolbars.clear();
  for (auto& [module, ids] : pending) AttachToolbar(module, ids.first, ids.second);
  return S_OK;
}

HRESULT CMmcXComponentResult::ControlbarNotify(UINT event, LPARAM arg, LPARAM param) {
  if (event == MMCN_SELECT) {
    // The high word of arg is the selected flag. On a deselection (0) the buttons keep their state
    // until another item is selected.
    if (((arg >> 16) & 0xFFFF) == 0) return S_FALSE;
    ComPtr<IXNodeResult> item;
    MmcXQueryNodeInterface(View(), reinterpret_cast<IUnknown*>(param), item.out());
    return item ? UpdateToolbarButtons(item.get()) : S_FALSE;
  }
  if (event == MMCN_BTN_CLICK) {
    ComPtr<IXNodeResult> item;
    auto* object = reinterpret_cast<IDataObject*>(arg);
    // A click may come with no real object, for instance when the result pane shows a custom view.
    // The node on show then receives the command; param is the id of the button.
    if (object == nullptr || IS_SPECIAL_DATAOBJECT(object)) item = m_shown;
    else MmcXQueryNodeInterface(View(), object, item.out());
    return item ? item->OnCommand(View(), static_cast<LONG>(param)) : S_FALSE;
  }
  return S_FALSE;
}

// Asks the item for the state of each button on every toolbar and applies it. Separators (id 0)
// have no state and are skipped.
HRESULT CMmcXComponentResult::UpdateToolbarButtons(IXNodeResult* item) {
  if (item == nullptr) return E_POINTER;
  for (Toolbar& t : m_toolbars)
    for (int i = 0; i < t.resource->count; ++i) {
      UINT id = t.resource->items[i];
      if (id == 0) continue;
      // Preset so that a button whose command the item does not answer for is shown as
      // indeterminate.
      UINT state = INDETERMINATE;
      item->GetCommandState(View(), static_cast<LONG>(id), &state, FALSE, FALSE);
      // SetButtonState handles one MMC state flag at a time, so all five are written, both on and
      // off. A state of 3 turns on enabled (1) and checked (2) and turns off hidden (4),
      // indeterminate (8) and pressed (16), so nothing remains from the previously selected item.
      for (UINT bit : {1u, 2u, 4u, 8u, 16u})
        t.toolbar->SetButtonState(static_cast<int>(id), static_cast<MMC_BUTTON_STATE>(bit), (state & bit) != 0);
    }
  return S_OK;
}

// When the result pane lists items of another snap-in that this one extends, there is no node of
// ours to add the icons. The component adds them itself, to the image list that MMC passes in arg.
// Our own items take the usual path through the base class.
HRESULT CMmcXComponentResultExtension::Notify(IDataObject* object, UINT event, LPARAM arg, LPARAM param) {
  if (event == MMCN_ADD_IMAGES && m_component && object != nullptr && !IS_SPECIAL_DATAOBJECT(object)) {
    CLSID owner{};
    const CLSID* mine = nullptr;
    // The result is not checked: mine stays null if the call fails, and the condition below tests
    // for that.
    m_component->GetSnapinClassId(&mine);
    if (SUCCEEDED(MmcExtractData(object, RegisterClipboardFormatA(CCF_SNAPIN_CLASSID), &owner, sizeof owner)) &&
        mine != nullptr && !IsEqualCLSID(owner, *mine))
      return m_component->AddImages(reinterpret_cast<IImageList*>(arg));
  }
  return CMmcXComponentResult::Notify(object, event, arg, param);
}
