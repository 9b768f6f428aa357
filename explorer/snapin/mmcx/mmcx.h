// The MmcX snap-in framework, part 1: the framework's interfaces, module
// registration with the console's layout, resource strings, the console
// thread (hand-over of calls from other threads), the busy cursor and the
// persistent dictionary. Snap-in libraries of the system build on it.
#pragma once

#include <string>
#include <vector>

#include "explorer/kernel/xstring/xstring.h"
#include "platform/afx/afxres.h"
#include "platform/mmc/mmc.h"

// ---------------------------------------------------------------- identifiers

constexpr IID MmcXInterfaceId(uint8_t nn) {
  return COM_GUID(0x6C0E59FA, 0xF422, 0x4A8C, 0xA9, 0x69, 0, 0, 0, 0, 0, nn);
}
inline constexpr IID IID_IXComponent = MmcXInterfaceId(0x00);
inline constexpr IID IID_IXNode = MmcXInterfaceId(0x01);
inline constexpr IID IID_IXNodeResult = MmcXInterfaceId(0x02);
inline constexpr IID IID_IXExtendContextMenu = MmcXInterfaceId(0xF2);
inline constexpr IID IID_IXDictionary = MmcXInterfaceId(0xF3);
// The dictionary's class identifier (IPersist::GetClassID).
inline constexpr CLSID CLSID_MmcXDictionary = MmcXInterfaceId(0xF3);

// ---------------------------------------------------------------- the dictionary

// Strings by (section, name); sections may be null.
struct IXDictionary : IUnknown {
  virtual HRESULT Clear() = 0;
  // The value AddRef'd; E_FAIL and null when there is none.
  virtual HRESULT Get(IXString* section, IXString* name, IUnknown** value) = 0;
  // A null value removes the key (S_FALSE when it did not exist); a value
  // that is no IXString, or transient, is kept in memory only.
  virtual HRESULT Set(IXString* section, IXString* name, IUnknown* value, BOOL transient) = 0;
};

// The keyed store a component data embeds and the console saves in its
// document (IPersistStream; AddRef and Release do not count). The stream:
// u16 flags (bit 0: texts are UTF-16; Save writes 0), per saved entry u16
// marker 1, u16 section length (0: none) and text, u16 name length and
// text, u16 value type (0: a string follows) with u32 length and text, then
// u16 0; little-endian; texts are 8-bit (UTF-8) without terminators.
class CMmcXDictionary final : public IXDictionary, public IPersistStream {
 public:
  CMmcXDictionary() = default;
  ~CMmcXDictionary();
  CMmcXDictionary(const CMmcXDictionary&) = delete;
  CMmcXDictionary& operator=(const CMmcXDictionary&) = delete;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

  HRESULT Clear() override;
  HRESULT Get(IXString* section, IXString* name, IUnknown** value) override;
  HRESULT Set(IXString* section, IXString* name, IUnknown* value, BOOL transient) override;

  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

  LONG Count() const { return m_count; }

 private:
  struct Entry {
    uint32_t hash;
    IXString* section;
    IXString* name;
    IUnknown* value;
    bool transient;
    Entry* next;
  };
  Entry* Find(uint32_t hash, const std::string& section, const std::string& name, Entry*** link);
  void Free(Entry* e);
  // What Save writes.
  std::string Bytes() const;
  Entry* m_buckets[256] = {};
  LONG m_count = 0;
  bool m_dirty = false;
};

// The dictionary's hash: the sum of the texts' characters as signed 8-bit
// values, each text from its second character on; the bucket is its low byte.
uint32_t MmcXDictionaryHash(const std::string& section, const std::string& name);

// ---------------------------------------------------------------- the module

// A snap-in library's start, run by its first entry point: the bundle
// beside `modulePath` for the user's language, else the English one
// (the resource module from then on); without one, outside registration,
// one message box with `noLanguage` (no caption, MB_ICONERROR |
// MB_TOPMOST) and E_FAIL (a later entry point tries again).
HRESULT MmcXModuleAttach(const std::string& modulePath, bool registering, const char* noLanguage);

// ---------------------------------------------------------------- registration

// The language library's module (the snap-in's module start sets it); null
// while registering without one.
void MmcXSetResourceModule(HINSTANCE module);
HINSTANCE MmcXResourceModule();

// The registry form of a GUID, "{...}" upper case.
std::string MmcXGuidToString(const GUID& guid);

// The console's registration layout. The class keys go to the class root;
// the snap-in and node-type keys to "Software\Microsoft\MMC" of the user's
// tree, or the machine's for the superuser (the class root's rule). Each
// answers S_OK; registry failures are ignored, an unknown extension kind
// gives E_FAIL. The module path is that of the library holding mmcx.
HRESULT MmcXRegisterSnapin(UINT nameId, const char* progId, const CLSID& clsid, const GUID* typeLib, BOOL reg);
HRESULT MmcXRegisterAbout(const CLSID& clsid, const CLSID& about, BOOL reg);
HRESULT MmcXRegisterStandAlone(const CLSID& clsid, BOOL reg);
HRESULT MmcXRegisterNodeType(const CLSID& clsid, const GUID& nodeType, BOOL reg);
// kind: 0 NameSpace, 1 ContextMenu, 2 Toolbar, 3 PropertySheet, 4 Task
// (under "Extensions"), 5 "Dynamic Extensions".
HRESULT MmcXRegisterExtension(const CLSID& extension, const GUID& parentNodeType, int kind, BOOL reg);

// Resource strings of the language library (at most 255 characters):
// E_FAIL when missing, E_OUTOFMEMORY when the copy cannot be made.
HRESULT LoadResourceStringCoTaskW(UINT id, LPOLESTR* out);
HRESULT LoadResourceStringA(UINT id, char** out);
HRESULT LoadResourceStringW(UINT id, LPOLESTR* out);
HRESULT AnsiToCoTaskW(const char* text, LPOLESTR* out);
HRESULT CoTaskDupW(LPCOLESTR text, LPOLESTR* out);

// ---------------------------------------------------------------- the console thread

// Messages of the thread window "MMCX_Thread_Window".
constexpr UINT MMCX_SEND_COMPONENT = 1025, MMCX_SEND_COMPONENTDATA = 1026, MMCX_SEND_NODE = 1027,
               MMCX_POST_COMPONENT = 1034, MMCX_POST_COMPONENTDATA = 1035, MMCX_POST_NODE = 1036;

struct IXNode;

// Once per process, on the console thread: the hidden thread window.
HRESULT MmcXCreateThreadWindow();
// Posts IComponentData or IComponent Notify of (node's data object, event,
// arg, param) to the console thread (E_FAIL when an interface is missing).
HRESULT MmcXPostNotify(IUnknown* componentOrData, IUnknown* node, UINT event, LPARAM arg, LPARAM param);
// Posts OnNotify(event, value, arg) of the node.
HRESULT MmcXPostNodeEvent(IXNode* node, UINT event, LPARAM value, LPARAM arg);
// On the console thread a direct call; elsewhere the call is sent and
// waited for; the call's result.
HRESULT MmcXSendComponentNotify(IComponent* component, IDataObject* object, UINT event, LPARAM arg, LPARAM param);
HRESULT MmcXSendComponentDataNotify(IComponentData* data, IDataObject* object, UINT event, LPARAM arg,
                                    LPARAM param);
HRESULT MmcXSendNodeNotify(IXNode* node, UINT event, LPARAM arg, LPARAM param);

// The busy cursor: shown while a notification is handled, the normal one
// back one interval (800 ms unless set) after the last.
HRESULT MmcXCreateCursorWindow();
HRESULT MmcXBusyCursorOn();
HRESULT MmcXBusyCursorTimer();
void MmcXDestroyCursorWindow();
void MmcXSetCursorDelay(UINT millis);
bool MmcXCursorBusy();

// The global console and the active view's console (AddRef of the new,
// Release of the old; the same pointer again does nothing).
void MmcXSetGlobalConsole(IConsole2* console);
void MmcXSetActiveComponent(IConsole2* console);
IConsole2* MmcXGlobalConsole();
IConsole2* MmcXActiveComponent();

// ---------------------------------------------------------------- node interfaces

// A node's scope part, in slot order; the node classes (the framework's
// second part) give the defaults.
struct IXComponent;
struct IXNodeResult;
struct IXComponentResult;
struct IXFilter;
struct IXNode : IUnknown {
  virtual HRESULT GetNodeType(const GUID** type) = 0;
  virtual HRESULT GetSnapinClassId(const CLSID** clsid) = 0;
  virtual HRESULT GetComponent(IXComponent** component) = 0;
  virtual HRESULT GetDisplayText(IXString** text, int column) = 0;
  virtual HRESULT FillScopeItem(SCOPEDATAITEM* item, BOOL insert) = 0;
  virtual HRESULT GetScopeItem(HSCOPEITEM* item) = 0;
  virtual HRESULT SetScopeItem(HSCOPEITEM item) = 0;
  virtual HRESULT GetResultNode(IXComponentResult* view, IXNodeResult** result) = 0;
  virtual HRESULT CompareTo(IXNode* other, int column, int* result) = 0;
  virtual HRESULT AddChild(IXNode* child) = 0;
  virtual HRESULT RemoveChild(IXNode* child) = 0;
  virtual HRESULT RemoveAllChildren() = 0;
  virtual HRESULT GetParent(IXNode** parent) = 0;
  virtual HRESULT GetChildren(IXNode*** children, LONG* count) = 0;
  virtual HRESULT UpdateScopeItem() = 0;
  virtual HRESULT UpdateViews() = 0;
  virtual HRESULT Refresh() = 0;
  virtual HRESULT EnsureExpanded() = 0;
  virtual HRESULT UpdateResultLists() = 0;
  virtual HRESULT OnButtonClick(MMC_CONSOLE_VERB verb) = 0;
  virtual HRESULT OnDelete() = 0;
  virtual HRESULT OnExpand(BOOL expanding) = 0;
  virtual HRESULT OnPreload() = 0;
  virtual HRESULT OnRemoveChildren() = 0;
  virtual HRESULT OnRename(LPOLESTR name) = 0;
  virtual HRESULT OnCommand(LONG command) = 0;
  virtual HRESULT GetCommandState(LONG command, UINT* state, BOOL multi1, BOOL multi2) = 0;
  virtual HRESULT GetDefaultVerb(MMC_CONSOLE_VERB* verb) = 0;
  virtual HRESULT OnNotify(UINT event, LPARAM arg, LPARAM param) = 0;
  virtual HRESULT OnOtherNotify(UINT event, LPARAM arg, LPARAM param) = 0;
  virtual HRESULT IsPrimary() = 0;
  virtual HRESULT Attach(IXComponent* component, HSCOPEITEM parent) = 0;
  virtual HRESULT Detach() = 0;
  virtual HRESULT IsNeverExpanded() = 0;
};

// A node's result part, in slot order (defaults in the node classes).
struct IXNodeResult : IUnknown {
  virtual HRESULT GetResultViewType(IXComponentResult* view, LPOLESTR* viewType, LONG* options) = 0;
  virtual HRESULT GetDisplayInfo(IXComponentResult* view, RESULTDATAITEM* item, BOOL insert) = 0;
  virtual HRESULT OnAddImages(IImageList* images) = 0;
  virtual HRESULT SetColumns(IHeaderCtrl2* header) = 0;
  virtual HRESULT OnInitOCX(IUnknown* control) = 0;
  virtual HRESULT OnActivate(IXComponentResult* view, BOOL active) = 0;
  virtual HRESULT OnButtonClick(IXComponentResult* view, MMC_CONSOLE_VERB verb) = 0;
  virtual HRESULT OnColumnsChanged(IXComponentResult* view, LPARAM columns) = 0;
  virtual HRESULT OnColumnClick(IXComponentResult* view, int column, DWORD sortOptions) = 0;
  virtual HRESULT OnContextHelp(IXComponentResult* view) = 0;
  virtual HRESULT OnDelete(IXComponentResult* view) = 0;
  virtual HRESULT OnDeselectAll(IXComponentResult* view) = 0;
  virtual HRESULT OnDoubleClick(IXComponentResult* view) = 0;
  virtual HRESULT OnListPad(IXComponentResult* view, LPARAM arg) = 0;
  virtual HRESULT OnMinimized(IXComponentResult* view, LPARAM arg) = 0;
  virtual HRESULT OnPaste(IXComponentResult* view, LPARAM arg) = 0;
  virtual HRESULT OnPrint(IXComponentResult* view) = 0;
  virtual HRESULT OnPasteQuery(IXComponentResult* view, LPARAM arg) = 0;
  virtual HRESULT OnRefresh(IXComponentResult* view) = 0;
  virtual HRESULT OnRename(IXComponentResult* view, LPOLESTR name) = 0;
  virtual HRESULT OnRestoreView(IXComponentResult* view, LPARAM arg) = 0;
  virtual HRESULT OnSelect(IXComponentResult* view, BOOL scope, BOOL select) = 0;
  virtual HRESULT OnShow(IXComponentResult* view, BOOL show) = 0;
  virtual HRESULT OnViewChange(IXComponentResult* view, LPARAM data) = 0;
  virtual HRESULT OnResultItemsChanged(IXComponentResult* view, LPARAM data) = 0;
  virtual HRESULT OnCommand(IXComponentResult* view, LONG command) = 0;
  virtual HRESULT GetCommandState(IXComponentResult* view, LONG command, UINT* state, BOOL multi1, BOOL multi2) = 0;
  virtual HRESULT OnNotify(IXComponentResult* view, UINT event, LPARAM arg, LPARAM param) = 0;
  virtual HRESULT OnOtherNotify(IXComponentResult* view, UINT event, LPARAM arg, LPARAM param) = 0;
  virtual HRESULT Attach(IXComponent* component, IXNode* node) = 0;
  virtual HRESULT Detach() = 0;
  virtual HRESULT GetNode(IXNode** node) = 0;
};

// An IXNodeResult whose every slot answers E_NOTIMPL: the base of a result
// part that answers only a few.
class CMmcXNotImplNodeResult : public IXNodeResult {
 public:
#define MMCX_NOT(sig) \
  HRESULT sig override { return E_NOTIMPL; }
  MMCX_NOT(GetResultViewType(IXComponentResult*, LPOLESTR*, LONG*))
  MMCX_NOT(GetDisplayInfo(IXComponentResult*, RESULTDATAITEM*, BOOL))
  MMCX_NOT(OnAddImages(IImageList*))
  MMCX_NOT(SetColumns(IHeaderCtrl2*))
  MMCX_NOT(OnInitOCX(IUnknown*))
  MMCX_NOT(OnActivate(IXComponentResult*, BOOL))
  MMCX_NOT(OnButtonClick(IXComponentResult*, MMC_CONSOLE_VERB))
  MMCX_NOT(OnColumnsChanged(IXComponentResult*, LPARAM))
  MMCX_NOT(OnColumnClick(IXComponentResult*, int, DWORD))
  MMCX_NOT(OnContextHelp(IXComponentResult*))
  MMCX_NOT(OnDelete(IXComponentResult*))
  MMCX_NOT(OnDeselectAll(IXComponentResult*))
  MMCX_NOT(OnDoubleClick(IXComponentResult*))
  MMCX_NOT(OnListPad(IXComponentResult*, LPARAM))
  MMCX_NOT(OnMinimized(IXComponentResult*, LPARAM))
  MMCX_NOT(OnPaste(IXComponentResult*, LPARAM))
  MMCX_NOT(OnPrint(IXComponentResult*))
  MMCX_NOT(OnPasteQuery(IXComponentResult*, LPARAM))
  MMCX_NOT(OnRefresh(IXComponentResult*))
  MMCX_NOT(OnRename(IXComponentResult*, LPOLESTR))
  MMCX_NOT(OnRestoreView(IXComponentResult*, LPARAM))
  MMCX_NOT(OnSelect(IXComponentResult*, BOOL, BOOL))
  MMCX_NOT(OnShow(IXComponentResult*, BOOL))
  MMCX_NOT(OnViewChange(IXComponentResult*, LPARAM))
  MMCX_NOT(OnResultItemsChanged(IXComponentResult*, LPARAM))
  MMCX_NOT(OnCommand(IXComponentResult*, LONG))
  MMCX_NOT(GetCommandState(IXComponentResult*, LONG, UINT*, BOOL, BOOL))
  MMCX_NOT(OnNotify(IXComponentResult*, UINT, LPARAM, LPARAM))
  MMCX_NOT(OnOtherNotify(IXComponentResult*, UINT, LPARAM, LPARAM))
  MMCX_NOT(Attach(IXComponent*, IXNode*))
  MMCX_NOT(Detach())
  MMCX_NOT(GetNode(IXNode**))
#undef MMCX_NOT

 protected:
  CMmcXNotImplNodeResult() = default;
  ~CMmcXNotImplNodeResult() = default;
};

// A node's context menu (the view is null for the scope pane).
struct IXExtendContextMenu : IUnknown {
  virtual HRESULT AddMenuItems(IXComponentResult* view, IDataObject* object, IContextMenuCallback* callback,
                               LONG* allowed) = 0;
  virtual HRESULT Command(IXComponentResult* view, LONG command, IDataObject* object) = 0;
};

// The framework's side of a snap-in's component data.
struct IXComponent : IUnknown {
  virtual HRESULT GetSnapinClassId(const CLSID** clsid) = 0;
  // E_UNEXPECTED when there is no root.
  virtual HRESULT GetRootNode(IXNode** root) = 0;
  virtual HRESULT AddImages(IImageList* images) = 0;
  // E_UNEXPECTED before Initialize.
  virtual HRESULT GetConsole(IConsole2** console) = 0;
  virtual HRESULT GetConsoleNameSpace(IConsoleNameSpace2** space) = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Reserved7() = 0;
  // S_OK for a stand-alone snap-in, S_FALSE for an extension.
  virtual HRESULT IsPrimary() = 0;
  virtual HRESULT CreateSnapinNode(IXNode** node, IDataObject* parent) = 0;
  virtual HRESULT CreateView(IXComponentResult** view) = 0;
  virtual HRESULT Destroy() = 0;
};

// A view (one result pane); no identifier of its own.
struct IXComponentResult : IUnknown {
  virtual HRESULT GetConsole(IConsole2** console) = 0;
  virtual HRESULT GetConsoleVerb(IConsoleVerb** verb) = 0;
  virtual HRESULT GetResultView(IUnknown** view) = 0;
  virtual HRESULT GetComponent(IXComponent** component) = 0;
  virtual HRESULT GetControlbar(IControlbar** bar) = 0;
  virtual HRESULT GetToolbar(HINSTANCE module, UINT id, IToolbar** toolbar) = 0;
  virtual HRESULT AttachToolbar(HINSTANCE module, UINT id, UINT defaultTipId) = 0;
  virtual HRESULT DetachToolbar(UINT id) = 0;
  virtual HRESULT UpdateToolbarButtons(IXNodeResult* item) = 0;
  virtual HRESULT SetBrowserCookie(DWORD cookie) = 0;
  virtual HRESULT GetBrowserCookie(DWORD* cookie) = 0;
  virtual HRESULT SetComponent(IXComponent* component) = 0;
  virtual HRESULT Reserved13() = 0;
};

// The result node of an object for a view: with a view the node's
// GetResultNode (else the object's IXNodeResult), without one the
// object's IXNodeResult; E_INVALIDARG for null.
HRESULT MmcXQueryNodeInterface(IXComponentResult* view, IUnknown* object, IXNodeResult** out);

// ---------------------------------------------------------------- data objects

// The data object part of a node (its first base; the node is its own data
// object). GetDataHere writes into the medium's block: CCF_NODETYPE the 16
// bytes of the node type, CCF_SZNODETYPE its registry form and
// CCF_DISPLAY_NAME the column-0 text as UTF-16 without terminator,
// CCF_SNAPIN_CLASSID the owning snap-in's 16-byte class identifier, other
// formats through WriteCustomFormat; E_UNEXPECTED when the object is no
// node. GetData fills a new block through WriteCustomFormat. The other
// IDataObject members answer E_NOTIMPL.
class CMmcXDataObjectImpl : public IDataObject {
 public:
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IUnknown**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, IUnknown*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IUnknown**) override { return E_NOTIMPL; }
  // A node class's own formats.
  virtual HRESULT WriteCustomFormat(IStream*, CLIPFORMAT) { return E_NOTIMPL; }

 protected:
  CMmcXDataObjectImpl() = default;
  ~CMmcXDataObjectImpl() = default;
};

// The data object of a multiple selection (the view's cookie -2): the
// selected items' result nodes (room for 5, growing by 5).
// CCF_OBJECT_TYPES_IN_MULTI_SELECT gives a u32 count and each item's
// 16-byte node type (zeros for an item that is no node),
// CCF_MMC_MULTISELECT_DATAOBJECT the u32 1. As a result node it deletes
// every item on MMCN_DELETE and on MMCN_SELECT enables COPY, PASTE, DELETE,
// PRINT and CUT only when every item's GetCommandState answers exactly
// ENABLED (else hides them); MMCN_PRINT and the rest: E_NOTIMPL.
HRESULT MmcXNewMultiSelection(IXComponentResult* view, IResultData* results, IDataObject** out);

// ---------------------------------------------------------------- components

// The component data of a stand-alone snap-in: a derived class supplies
// CreateRootNode and SnapinClassId and is made a COM object (ComObject);
// it answers IXDictionary, IPersist and IPersistStream with Dictionary().
class CMmcXComponent : public IComponentData,
                       public IExtendContextMenu,
                       public IExtendPropertySheet2,
                       public IXComponent {
 public:
  // IComponentData
  HRESULT Initialize(IUnknown* console) override;
  HRESULT CreateComponent(IComponent** component) override;
  HRESULT Notify(IDataObject* object, UINT event, LPARAM arg, LPARAM param) override;
  HRESULT Destroy() override;
  HRESULT QueryDataObject(MMC_COOKIE cookie, DWORD type, IDataObject** object) override;
  HRESULT GetDisplayInfo(SCOPEDATAITEM* item) override;
  HRESULT CompareObjects(IDataObject* a, IDataObject* b) override;
  // IExtendContextMenu and IExtendPropertySheet2: the data object's own.
  HRESULT AddMenuItems(IDataObject* object, IContextMenuCallback* callback, LONG* allowed) override;
  HRESULT Command(LONG command, IDataObject* object) override;
  HRESULT CreatePropertyPages(IPropertySheetCallback* callback, LONG_PTR handle, IDataObject* object) override;
  HRESULT QueryPagesFor(IDataObject* object) override;
  HRESULT GetWatermarks(IDataObject* object, intptr_t* watermark, intptr_t* header, intptr_t* palette,
                        BOOL* stretch) override;
  // IXComponent
  HRESULT GetSnapinClassId(const CLSID** clsid) override;
  HRESULT GetRootNode(IXNode** root) override;
  HRESULT AddImages(IImageList*) override { return E_NOTIMPL; }
  HRESULT GetConsole(IConsole2** console) override;
  HRESULT GetConsoleNameSpace(IConsoleNameSpace2** space) override;
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return S_OK; }
  HRESULT IsPrimary() override { return S_OK; }
  HRESULT CreateSnapinNode(IXNode** node, IDataObject* parent) override;
  HRESULT CreateView(IXComponentResult** view) override;

  CMmcXDictionary& Dictionary() { return m_dictionary; }

 protected:
  CMmcXComponent() = default;
  virtual ~CMmcXComponent();
  virtual HRESULT CreateRootNode(IXNode** node) = 0;
  virtual const CLSID* SnapinClassId() = 0;
  virtual const GUID* TypeLibId() { return nullptr; }
  HRESULT EnsureRootNode();
  static IXNode* GetNodeFromDataObject(IDataObject* object);
  IXComponent* Self() { return this; }

  ComPtr<IXNode> m_root;
  ComPtr<IConsole2> m_console;
  ComPtr<IConsoleNameSpace2> m_space;
  CMmcXDictionary m_dictionary;
};

// The component data of a namespace extension: it places its nodes under
// another snap-in's parents at their expansion.
class CMmcXComponentExtension : public CMmcXComponent {
 public:
  HRESULT Notify(IDataObject* object, UINT event, LPARAM arg, LPARAM param) override;
  HRESULT Destroy() override;
  HRESULT IsPrimary() override { return S_FALSE; }

 protected:
  HRESULT CreateRootNode(IXNode** node) override {
    *node = nullptr;
    return E_FAIL;
  }
  std::vector<ComPtr<IXNode>> m_extensionNodes;
};

// A view: the result pane of one console window.
class CMmcXComponentResult : public ComObjectRoot,
                             public IComponent,
                             public IExtendContextMenu,
                             public IExtendControlbar,
                             public IExtendTaskPad,
                             public IExtendPropertySheet2,
                             public IXComponentResult {
 public:
  static const ComInterfaceEntry* Interfaces();
  ~CMmcXComponentResult();
  // IComponent
  HRESULT Initialize(IConsole2* console) override;
  HRESULT Notify(IDataObject* object, UINT event, LPARAM arg, LPARAM param) override;
  HRESULT Destroy(MMC_COOKIE cookie) override;
  HRESULT QueryDataObject(MMC_COOKIE cookie, DWORD type, IDataObject** object) override;
  HRESULT GetResultViewType(MMC_COOKIE cookie, LPOLESTR* viewType, LONG* options) override;
  HRESULT GetDisplayInfo(RESULTDATAITEM* item) override;
  HRESULT CompareObjects(IDataObject* a, IDataObject* b) override;
  // IExtendContextMenu, IExtendPropertySheet2: the data object's own
  HRESULT AddMenuItems(IDataObject* object, IContextMenuCallback* callback, LONG* allowed) override;
  HRESULT Command(LONG command, IDataObject* object) override;
  HRESULT CreatePropertyPages(IPropertySheetCallback* callback, LONG_PTR handle, IDataObject* object) override;
  HRESULT QueryPagesFor(IDataObject* object) override;
  HRESULT GetWatermarks(IDataObject* object, intptr_t* watermark, intptr_t* header, intptr_t* palette,
                        BOOL* stretch) override;
  // IExtendTaskPad: TaskNotify and EnumTasks go to the data object's own.
  HRESULT TaskNotify(IDataObject* object, VARIANT* arg, VARIANT* param) override;
  HRESULT EnumTasks(IDataObject* object, LPOLESTR group, IUnknown** tasks) override;
  HRESULT GetTitle(LPOLESTR, LPOLESTR*) override { return E_NOTIMPL; }
  HRESULT GetDescriptiveText(LPOLESTR, LPOLESTR*) override { return E_NOTIMPL; }
  HRESULT GetBackground(LPOLESTR, void*) override { return E_NOTIMPL; }
  HRESULT GetListPadInfo(LPOLESTR, void*) override { return E_NOTIMPL; }
  // IExtendControlbar
  HRESULT SetControlbar(IControlbar* bar) override;
  HRESULT ControlbarNotify(UINT event, LPARAM arg, LPARAM param) override;
  // IXComponentResult
  HRESULT GetConsole(IConsole2** console) override;
  HRESULT GetConsoleVerb(IConsoleVerb** verb) override;
  HRESULT GetResultView(IUnknown** view) override;
  HRESULT GetComponent(IXComponent** component) override;
  HRESULT GetControlbar(IControlbar** bar) override;
  HRESULT GetToolbar(HINSTANCE module, UINT id, IToolbar** toolbar) override;
  HRESULT AttachToolbar(HINSTANCE module, UINT id, UINT defaultTipId) override;
  HRESULT DetachToolbar(UINT id) override;
  HRESULT UpdateToolbarButtons(IXNodeResult* item) override;
  HRESULT SetBrowserCookie(DWORD cookie) override {
    m_browserCookie = cookie;
    return S_OK;
  }
  HRESULT GetBrowserCookie(DWORD* cookie) override {
    if (cookie == nullptr) return E_POINTER;
    *cookie = m_browserCookie;
    return S_OK;
  }
  HRESULT SetComponent(IXComponent* component) override {
    m_component = ComPtr<IXComponent>(component);
    return S_OK;
  }
  HRESULT Reserved13() override { return S_OK; }

  // The view's selected scope node and shown node (tests).
  IXNodeResult* SelectedScopeNode() const { return m_selected.get(); }
  IXNodeResult* ShownNode() const { return m_shown.get(); }

 protected:
  IXComponentResult* View() { return this; }
  struct Toolbar {
    UINT id;
    const AfxToolbarResource* resource;
    ComPtr<IToolbar> toolbar;
    UINT defaultTipId;
  };
  HRESULT MakeToolbar(HINSTANCE module, UINT id, UINT defaultTipId, Toolbar** out);

  ComPtr<IXNodeResult> m_selected, m_shown;
  ComPtr<IXComponent> m_component;
  ComPtr<IConsole2> m_console;
  ComPtr<IControlbar> m_bar;
  std::vector<Toolbar> m_toolbars;
  std::vector<std::pair<HINSTANCE, std::pair<UINT, UINT>>> m_pendingToolbars;
  DWORD m_browserCookie = 0;
};

// The view of an extension: MMCN_ADD_IMAGES of another snap-in's object
// goes to the component's AddImages.
class CMmcXComponentResultExtension : public CMmcXComponentResult {
 public:
  HRESULT Notify(IDataObject* object, UINT event, LPARAM arg, LPARAM param) override;
};
