// The MmcX framework, part 2: the parts a node class is assembled from.
//
// A concrete node class derives, in this order, from CMmcXDataObjectImpl
// (mmcx.h), CMmcXNodeMenuResource, optionally CMmcXNodePropertySheets, one
// scope part (CMmcXNodeImpl, CMmcXNodeContainer, CMmcXNodeExpandable or
// CMmcXNodeExtension), one result part (CMmcXNodeResultImpl,
// CMmcXNodeResultChild, CMmcXNodeResultList, CMmcXNodeResultAutoList,
// CMmcXNodeResultHTML, CMmcXNodeResultHTMLAdv), and is made a COM object with ComObject<...>; its interface table lists
// IDataObject, IXExtendContextMenu, IExtendPropertySheet2 (with sheets),
// IXNode and IXNodeResult. One reference count covers every part. The class
// supplies NodeTypeGuid, GetDisplayText, GetMenu (and CreatePropertyPages,
// GetPageUrl for the parts that need them); every other slot has a default.
//
// The cookie of a node everywhere (the scope item's lParam, the result
// item's lParam) is its IXNode pointer. Every method runs on the console
// thread. The result part holds its own object between Attach and Detach,
// so a node is detached (by its parent's RemoveAt, or Detach) before its
// last Release.
#pragma once

#include "explorer/snapin/mmcx/mmcx.h"
#include "platform/win/menu.h"

// Picks one child of a container (Mark): S_OK when `candidate` is the one
// looked for, S_FALSE otherwise.
inline constexpr IID IID_IXFilter = MmcXInterfaceId(0xF4);
struct IXFilter : IUnknown {
  virtual HRESULT Match(IXNode* candidate) = 0;
};

// ---------------------------------------------------------------- scope parts

// A plain node: no children. Detached, it answers E_UNEXPECTED where it
// needs its component (GetSnapinClassId, GetComponent, GetParent).
class CMmcXNodeImpl : public IXNode {
 public:
  HRESULT GetNodeType(const GUID** type) override;
  HRESULT GetSnapinClassId(const CLSID** clsid) override;
  HRESULT GetComponent(IXComponent** component) override;
  // Column 0 is the scope name.
  HRESULT GetDisplayText(IXString** text, int column) override = 0;
  // Insert: the item zeroed, SDI_STR | SDI_PARAM, text MMC_CALLBACK, ID the
  // own scope item. Otherwise SDI_STR is the column-0 text (kept alive in
  // the node). SDI_PARAM the node; SDI_CHILDREN 1 when there are children.
  // Node classes add SDI_IMAGE/SDI_OPENIMAGE after calling this.
  HRESULT FillScopeItem(SCOPEDATAITEM* item, BOOL insert) override;
  HRESULT GetScopeItem(HSCOPEITEM* item) override;
  HRESULT SetScopeItem(HSCOPEITEM item) override;
  // The object's own IXNodeResult (one result part serves every view).
  HRESULT GetResultNode(IXComponentResult* view, IXNodeResult** result) override;
  // Case-insensitive comparison of the two texts of that column; 0 when
  // either cannot be had.
  HRESULT CompareTo(IXNode* other, int column, int* result) override;
  HRESULT AddChild(IXNode*) override { return E_NOTIMPL; }
  HRESULT RemoveChild(IXNode*) override { return E_NOTIMPL; }
  HRESULT RemoveAllChildren() override { return E_NOTIMPL; }
  // The parent scope item's lParam; the root node when it has none.
  HRESULT GetParent(IXNode** parent) override;
  HRESULT GetChildren(IXNode***, LONG*) override { return E_NOTIMPL; }
  // FillScopeItem (insert) and the namespace's SetItem; E_FAIL without one.
  HRESULT UpdateScopeItem() override;
  // UpdateAllViews with the own scope item: hint 1000 (the node's view is
  // rebuilt), 1002 (its result lists re-synchronised).
  HRESULT UpdateViews() override;
  HRESULT UpdateResultLists() override;
  // RemoveAllChildren and OnExpand(TRUE) when there is a namespace, then
  // UpdateScopeItem and on success UpdateViews.
  HRESULT Refresh() override;
  HRESULT EnsureExpanded() override { return OnExpand(TRUE); }
  HRESULT OnButtonClick(MMC_CONSOLE_VERB) override { return E_NOTIMPL; }
  HRESULT OnDelete() override { return E_NOTIMPL; }
  HRESULT OnExpand(BOOL) override { return E_NOTIMPL; }
  HRESULT OnPreload() override { return E_NOTIMPL; }
  HRESULT OnRemoveChildren() override { return E_NOTIMPL; }
  HRESULT OnRename(LPOLESTR) override { return E_NOTIMPL; }
  HRESULT OnCommand(LONG) override { return E_NOTIMPL; }
  // S_OK without changing the state.
  HRESULT GetCommandState(LONG, UINT*, BOOL, BOOL) override { return S_OK; }
  HRESULT GetDefaultVerb(MMC_CONSOLE_VERB* verb) override;
  // BTN_CLICK, DELETE, EXPAND (the scope item is param; sets the expanded
  // flag), REMOVE_CHILDREN, RENAME, PRELOAD (the scope item is arg) to
  // their On... slot; every other event to OnOtherNotify.
  HRESULT OnNotify(UINT event, LPARAM arg, LPARAM param) override;
  HRESULT OnOtherNotify(UINT, LPARAM, LPARAM) override { return E_NOTIMPL; }
  HRESULT IsPrimary() override;
  // Keeps the component and the parent's scope item and attaches the
  // object's result part; Detach runs OnDetach, then detaches the result
  // part and releases the component. IXNode::Detach and IXNodeResult::Detach
  // have one signature: a node class that overrode Detach would override
  // both, so it overrides OnDetach instead (stopping its listeners there).
  HRESULT Attach(IXComponent* component, HSCOPEITEM parent) override;
  HRESULT Detach() override;
  virtual void OnDetach() {}
  // TRUE (S_OK) until the first MMCN_EXPAND, again after RemoveAllChildren.
  HRESULT IsNeverExpanded() override { return m_everExpanded ? S_FALSE : S_OK; }

  virtual HRESULT RemoveFromParent();
  virtual const GUID* NodeTypeGuid() = 0;
  virtual const GUID* TypeLibId() { return nullptr; }

  bool Expanded() const { return m_expanded; }
  HSCOPEITEM ParentScopeItem() const { return m_parentItem; }

 protected:
  CMmcXNodeImpl() = default;
  virtual ~CMmcXNodeImpl();
  IXNode* Node() { return this; }
  // The component's namespace and console (empty when detached).
  ComPtr<IConsoleNameSpace2> NameSpace();
  ComPtr<IConsole2> Console();

  ComPtr<IXComponent> m_component;
  ComPtr<IXString> m_text;
  HSCOPEITEM m_item = 0;
  HSCOPEITEM m_parentItem = 0;
  bool m_expanded = false;
  bool m_everExpanded = false;
};

// A node with children, kept sorted by their column-0 texts (binary search,
// an equal text after the first) unless KeepInsertionOrder. The children are
// not shown in the scope pane: InsertInConsole and RemoveFromConsole do
// nothing here (the expandable part shows them).
class CMmcXNodeContainer : public CMmcXNodeImpl {
 public:
  // E_FAIL while detached; the child attached under the own scope item and
  // inserted (in the console too) with its mark set.
  HRESULT AddChild(IXNode* child) override;
  // S_FALSE when the child is not one of this node's.
  HRESULT RemoveChild(IXNode* child) override;
  // Every child removed, last first; the node counts as never expanded.
  HRESULT RemoveAllChildren() override;
  // The array (not AddRef'd) and its count.
  HRESULT GetChildren(IXNode*** children, LONG* count) override;
  // Each child's OnRemoveChildren and Detach, then its release; a child
  // that throws leaves its slot and the walk goes on.
  HRESULT OnRemoveChildren() override;
  HRESULT Detach() override;

  // S_FALSE past the count; else RemoveFromConsole, Detach, release.
  virtual HRESULT RemoveAt(LONG index);
  // Null filter: every mark cleared, S_OK. Otherwise the first child the
  // filter accepts is marked and given AddRef'd; S_FALSE for none.
  virtual HRESULT Mark(IXFilter* filter, IXNode** found);
  virtual HRESULT InsertInConsole(IXNode*, LONG) { return S_OK; }
  virtual HRESULT RemoveFromConsole(IXNode*) { return S_OK; }
  virtual HRESULT Reserve(LONG count);
  // Every child whose mark is clear, last first.
  virtual HRESULT RemoveUnmarked();
  // Null resets the cursor; else the next unmarked child AddRef'd, S_FALSE
  // at the end.
  virtual HRESULT NextUnmarked(IXNode** child);
  virtual BOOL KeepInsertionOrder() { return FALSE; }

  LONG Count() const { return m_count; }
  IXNode* ChildAt(LONG index) const { return index >= 0 && index < m_count ? m_children[index] : nullptr; }

 protected:
  CMmcXNodeContainer() = default;
  ~CMmcXNodeContainer() override;
  // The index after which a new child goes (-1: first).
  LONG InsertPosition(IXNode* child);
  LONG IndexOf(IXNode* child) const;

  IXNode** m_children = nullptr;
  BYTE* m_marks = nullptr;
  LONG m_count = 0, m_capacity = 0, m_cursor = 0;
};

// A container whose children are scope items of the console.
class CMmcXNodeExpandable : public CMmcXNodeContainer {
 public:
  // The namespace's Expand of the own item unless expanded already.
  HRESULT EnsureExpanded() override;
  // The child's scope item: first under the own item (after < 0), else
  // after the child at that index; text MMC_CALLBACK, lParam the child,
  // images and the children flag from its FillScopeItem.
  HRESULT InsertInConsole(IXNode* child, LONG after) override;
  HRESULT RemoveFromConsole(IXNode* child) override;
  // The child with that scope item removed; S_FALSE for none.
  virtual HRESULT RemoveByScopeItem(HSCOPEITEM item);

 protected:
  CMmcXNodeExpandable() = default;
};

// A node an extension places under another snap-in's parent.
class CMmcXNodeExtension : public CMmcXNodeExpandable {
 protected:
  CMmcXNodeExtension() = default;
};

// ---------------------------------------------------------------- result parts

// The result part's base: the console's list, or the message view when
// UsesListView is FALSE (GetMessageViewText supplies its texts).
class CMmcXNodeResultImpl : public CMmcXNotImplNodeResult {
 public:
  HRESULT GetResultViewType(IXComponentResult* view, LPOLESTR* viewType, LONG* options) override;
  // Insert: RDI_STR | RDI_IMAGE | RDI_PARAM with MMC_CALLBACK, E_NOTIMPL.
  // Else the column's text ("(deleted)" without a node) and the image.
  HRESULT GetDisplayInfo(IXComponentResult* view, RESULTDATAITEM* item, BOOL insert) override;
  HRESULT OnButtonClick(IXComponentResult* view, MMC_CONSOLE_VERB verb) override;
  HRESULT OnColumnClick(IXComponentResult*, int, DWORD) override { return S_FALSE; }
  HRESULT OnDelete(IXComponentResult* view) override;
  HRESULT OnRename(IXComponentResult* view, LPOLESTR name) override;
  // Verbs OPEN..CUT hidden unless GetCommandState says otherwise, then the
  // node's default verb; S_FALSE on a deselection.
  HRESULT OnSelect(IXComponentResult* view, BOOL scope, BOOL select) override;
  // The message view's icon, title and body (message-view mode only).
  HRESULT OnShow(IXComponentResult* view, BOOL show) override;
  // Data = the node's scope item: the console selects it again.
  HRESULT OnViewChange(IXComponentResult* view, LPARAM data) override;
  HRESULT OnResultItemsChanged(IXComponentResult*, LPARAM) override { return S_OK; }
  HRESULT OnCommand(IXComponentResult* view, LONG command) override;
  HRESULT GetCommandState(IXComponentResult* view, LONG command, UINT* state, BOOL multi1, BOOL multi2) override;
  // By event to the slots above (SELECT: scope in the low 16 bits of arg,
  // select in the high ones); others to OnOtherNotify.
  HRESULT OnNotify(IXComponentResult* view, UINT event, LPARAM arg, LPARAM param) override;
  // Each kept only when none is held yet; Detach releases both.
  HRESULT Attach(IXComponent* component, IXNode* node) override;
  HRESULT Detach() override;
  HRESULT GetNode(IXNode** node) override;

  virtual BOOL UsesListView() { return TRUE; }
  // Task-memory texts the part frees after showing them.
  virtual HRESULT GetMessageViewText(IconIdentifier*, LPOLESTR*, LPOLESTR*) { return E_NOTIMPL; }

  bool MessageViewMode() const { return m_messageView; }

 protected:
  CMmcXNodeResultImpl() = default;
  virtual ~CMmcXNodeResultImpl() = default;

  bool m_messageView = false;
  ComPtr<IXComponent> m_component;
  ComPtr<IXString> m_text;
  ComPtr<IXNode> m_node;
};

// The console lists the node's scope children (multiple selection allowed).
class CMmcXNodeResultChild : public CMmcXNodeResultImpl {
 public:
  HRESULT GetResultViewType(IXComponentResult* view, LPOLESTR* viewType, LONG* options) override;
  HRESULT OnAddImages(IImageList* images) override;
  // Show: SetColumns on the view console's IHeaderCtrl2.
  HRESULT OnShow(IXComponentResult* view, BOOL show) override;

 protected:
  CMmcXNodeResultChild() = default;
};

// A list the node fills: on show SetColumns, DeleteAllRsltItems, then
// FillResultItems.
class CMmcXNodeResultList : public CMmcXNodeResultImpl {
 public:
  HRESULT OnAddImages(IImageList* images) override;
  HRESULT OnShow(IXComponentResult* view, BOOL show) override;
  virtual HRESULT FillResultItems(IResultData* results) = 0;

 protected:
  CMmcXNodeResultList() = default;
};

// A filled list of the node's children (one column "?"); each item holds
// its child (AddRef'd) until hidden. OnResultItemsChanged brings the list
// back in step with the children.
class CMmcXNodeResultAutoList : public CMmcXNodeResultList {
 public:
  HRESULT SetColumns(IHeaderCtrl2* header) override;
  HRESULT OnShow(IXComponentResult* view, BOOL show) override;
  HRESULT OnResultItemsChanged(IXComponentResult* view, LPARAM data) override;
  HRESULT FillResultItems(IResultData* results) override;

 protected:
  CMmcXNodeResultAutoList() = default;
};

// A web page: the URL the node gives (GetPageUrl) through MmcXMakePageUrl,
// with options 17 (no list views, a new view); S_FALSE when the node gives
// no URL. A node that overrides UsesListView to answer FALSE (say, while it
// has an error to show) gets the message view instead.
class CMmcXNodeResultHTML : public CMmcXNodeResultImpl {
 public:
  HRESULT GetResultViewType(IXComponentResult* view, LPOLESTR* viewType, LONG* options) override;
  HRESULT Detach() override;
  // A file URL, or a bare name of the language library's (task memory).
  virtual HRESULT GetPageUrl(LPOLESTR* url) = 0;
  // The view's result control as IWebBrowser2.
  virtual HRESULT GetWebBrowser(IXComponentResult* view, IWebBrowser2** browser);

 protected:
  CMmcXNodeResultHTML() = default;
  // The node's number in the console's receiver table (0: none yet), kept
  // from the first URL until Detach.
  DWORD m_receiver = 0;
};

// A web page whose script reaches the node: on show a sink on the browser's
// DWebBrowserEvents2 gives each loaded document this part as its host
// handler, whose external object is the node's IDispatch (its dual
// interface). List the part's IDocHostUIHandler in the node's table.
class CMmcXNodeResultHTMLAdv : public CMmcXNodeResultHTML, public IDocHostUIHandler {
 public:
  HRESULT OnShow(IXComponentResult* view, BOOL show) override;
  // S_FALSE when the node has no IDispatch.
  HRESULT GetExternal(IDispatch** external) override;

 protected:
  CMmcXNodeResultHTMLAdv() = default;
};

// The URL of a node's page (task memory): a name holding "://" unchanged;
// else "res://<language library's path>/<name>", and when the name holds
// no "#" and the node is an IXReceiver, "#" and its number in the console's
// receiver table in lower-case hex (registered once: *receiver is 0 until
// then). The number, not the object's address: a page must not be able to
// name an arbitrary address.
HRESULT MmcXMakePageUrl(IUnknown* node, LPCOLESTR name, DWORD* receiver, LPOLESTR* url);

// ---------------------------------------------------------------- menus and sheets

// The context menu from a menu (GetMenu): each top-level popup goes to the
// insertion point its first letter names, when the console allows it: "N"
// new (0xA0000001 primary, 0x90000001 else), "TA" task (0xA0000002 /
// 0x90000002), other "T" top (primary only), "V" view (primary only).
// Items: the state (start ENABLED) from the view's result node, the node,
// or GetStateWithoutNode; HIDDEN drops the item, no ENABLED disables,
// CHECKED/BUTTONPRESSED check, INDETERMINATE greys; the status text is the
// language string of the command's id. Sub-popups get ids 1, 2, ... and
// their items go under them.
class CMmcXNodeMenuResource : public IXExtendContextMenu {
 public:
  HRESULT AddMenuItems(IXComponentResult* view, IDataObject* object, IContextMenuCallback* callback,
                       LONG* allowed) override;
  // To the view's result node (with a view) or the node (without one); an
  // object that is no node: its IXNodeResult's OnCommand.
  HRESULT Command(IXComponentResult* view, LONG command, IDataObject* object) override;

  virtual HRESULT AddPopupItems(IXComponentResult* view, IContextMenuCallback* callback, LONG insertionPoint,
                                CMenu* popup, IDataObject* object, LONG* nextPopupId);
  // Builds the node's menu into `menu` (an empty CMenu).
  virtual HRESULT GetMenu(CMenu* menu) = 0;
  virtual HRESULT GetStateWithoutNode(LONG, UINT*) { return E_NOTIMPL; }
  virtual BOOL IsPrimaryMenu() { return TRUE; }

 protected:
  CMmcXNodeMenuResource() = default;
  ~CMmcXNodeMenuResource() = default;
};

// Property pages of a node: the class adds them in CreatePropertyPages.
class CMmcXNodePropertySheets : public IExtendPropertySheet2 {
 public:
  HRESULT QueryPagesFor(IDataObject*) override { return S_OK; }
  HRESULT GetWatermarks(IDataObject*, intptr_t*, intptr_t*, intptr_t*, BOOL*) override { return S_FALSE; }

 protected:
  CMmcXNodePropertySheets() = default;
  ~CMmcXNodePropertySheets() = default;
};

// Task-memory copy of an IXString's wide text (E_FAIL for none).
HRESULT MmcXDupText(IXString* text, LPOLESTR* out);
