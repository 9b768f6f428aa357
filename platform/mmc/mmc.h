// The snap-in console's interfaces, as the snap-ins of the system call
// them: our own declarations (the console is corvconsole, the snap-ins are
// the system's), with the identifiers the snap-ins' Parts fix and our own
// where they fix none. Snap-ins include only this header. Every call runs
// on the console's GUI thread; calls from other threads are posted by the
// snap-ins themselves.
#pragma once

#include "platform/com/com.h"

// ---------------------------------------------------------------- scalar types

using LPARAM = intptr_t;
using LONG_PTR = intptr_t;
using HSCOPEITEM = intptr_t;
using MMC_COOKIE = intptr_t;
using HRESULTITEM = intptr_t;
using LPDATAOBJECT = struct IDataObject*;

// A display text the console asks for later (GetDisplayInfo).
#define MMC_CALLBACK (reinterpret_cast<LPOLESTR>(static_cast<intptr_t>(-1)))
// A data object that stands for no item (multiple selection and the like).
constexpr MMC_COOKIE MMC_MULTI_SELECT_COOKIE = -2;
inline bool IS_SPECIAL_DATAOBJECT(IDataObject* d) {
  intptr_t v = reinterpret_cast<intptr_t>(d);
  return v >= -10 && v <= 0;
}

// Notifications.
enum MMC_NOTIFY_TYPE : UINT {
  MMCN_ACTIVATE = 0x8001, MMCN_ADD_IMAGES = 0x8002, MMCN_BTN_CLICK = 0x8003, MMCN_CLICK = 0x8004,
  MMCN_COLUMN_CLICK = 0x8005, MMCN_CONTEXTMENU = 0x8006, MMCN_CUTORMOVE = 0x8007, MMCN_DBLCLICK = 0x8008,
  MMCN_DELETE = 0x8009, MMCN_DESELECT_ALL = 0x800A, MMCN_EXPAND = 0x800B, MMCN_HELP = 0x800C,
  MMCN_MENU_BTNCLICK = 0x800D, MMCN_MINIMIZED = 0x800E, MMCN_PASTE = 0x800F, MMCN_PROPERTY_CHANGE = 0x8010,
  MMCN_QUERY_PASTE = 0x8011, MMCN_REFRESH = 0x8012, MMCN_REMOVE_CHILDREN = 0x8013, MMCN_RENAME = 0x8014,
  MMCN_SELECT = 0x8015, MMCN_SHOW = 0x8016, MMCN_VIEW_CHANGE = 0x8017, MMCN_SNAPINHELP = 0x8018,
  MMCN_CONTEXTHELP = 0x8019, MMCN_INITOCX = 0x801A, MMCN_PRINT = 0x801E, MMCN_PRELOAD = 0x801F,
};

// Standard verbs and their states; button and item states.
enum MMC_CONSOLE_VERB : UINT {
  MMC_VERB_NONE = 0, MMC_VERB_OPEN = 0x8000, MMC_VERB_COPY = 0x8001, MMC_VERB_PASTE = 0x8002,
  MMC_VERB_DELETE = 0x8003, MMC_VERB_PROPERTIES = 0x8004, MMC_VERB_RENAME = 0x8005, MMC_VERB_REFRESH = 0x8006,
  MMC_VERB_PRINT = 0x8007, MMC_VERB_CUT = 0x8008,
};
enum MMC_BUTTON_STATE : UINT {
  ENABLED = 1, CHECKED = 2, HIDDEN = 4, INDETERMINATE = 8, BUTTONPRESSED = 16,
};

// Context menus: insertion points (primary snap-in 0xA000000x, extensions
// 0x9000000x), what the host's menu allows, item flags and special flags.
constexpr LONG CCM_INSERTIONPOINTID_PRIMARY_TOP = static_cast<LONG>(0xA0000000),
               CCM_INSERTIONPOINTID_PRIMARY_NEW = static_cast<LONG>(0xA0000001),
               CCM_INSERTIONPOINTID_PRIMARY_TASK = static_cast<LONG>(0xA0000002),
               CCM_INSERTIONPOINTID_PRIMARY_VIEW = static_cast<LONG>(0xA0000003),
               CCM_INSERTIONPOINTID_3RDPARTY_NEW = static_cast<LONG>(0x90000001),
               CCM_INSERTIONPOINTID_3RDPARTY_TASK = static_cast<LONG>(0x90000002),
               CCM_INSERTIONPOINTID_ROOT_MENU = static_cast<LONG>(0x80000000);
constexpr LONG CCM_INSERTIONALLOWED_TOP = 1, CCM_INSERTIONALLOWED_NEW = 2, CCM_INSERTIONALLOWED_TASK = 4,
               CCM_INSERTIONALLOWED_VIEW = 8;
constexpr LONG MF_ENABLED_ITEM = 0, MF_GRAYED_ITEM = 1, MF_DISABLED_ITEM = 2, MF_CHECKED_ITEM = 8,
               MF_POPUP_ITEM = 0x10, MF_SEPARATOR_ITEM = 0x800;
constexpr LONG CCM_SPECIAL_SEPARATOR = 1, CCM_SPECIAL_SUBMENU = 2, CCM_SPECIAL_DEFAULT_ITEM = 4,
               CCM_SPECIAL_INSERTION_POINT = 8;

struct CONTEXTMENUITEM {
  LPOLESTR strName;
  LPOLESTR strStatusBarText;
  LONG lCommandID;
  LONG lInsertionPointID;
  LONG fFlags;
  LONG fSpecialFlags;
};

// Scope items.
constexpr DWORD SDI_STR = 0x2, SDI_IMAGE = 0x4, SDI_OPENIMAGE = 0x8, SDI_STATE = 0x10, SDI_PARAM = 0x20,
                SDI_CHILDREN = 0x40, SDI_PARENT = 0, SDI_PREVIOUS = 0x10000000, SDI_NEXT = 0x20000000,
                SDI_FIRST = 0x08000000;
struct SCOPEDATAITEM {
  DWORD mask;
  LPOLESTR displayname;
  int nImage;
  int nOpenImage;
  UINT nState;
  int cChildren;
  LPARAM lParam;
  HSCOPEITEM relativeID;
  HSCOPEITEM ID;
};

// Result items.
constexpr DWORD RDI_STR = 0x2, RDI_IMAGE = 0x4, RDI_STATE = 0x8, RDI_PARAM = 0x10, RDI_INDEX = 0x20,
                RDI_INDENT = 0x40;
constexpr UINT LVIS_FOCUSED_ITEM = 0x1, LVIS_SELECTED_ITEM = 0x2;
struct RESULTDATAITEM {
  DWORD mask;
  BOOL bScopeItem;
  HRESULTITEM itemID;
  int nIndex;
  int nCol;
  LPOLESTR str;
  int nImage;
  UINT nState;
  LPARAM lParam;
  int iIndent;
};

// Result-view options and the message view's class.
constexpr LONG MMC_VIEW_OPTIONS_NONE = 0, MMC_VIEW_OPTIONS_NOLISTVIEWS = 1;
inline constexpr CLSID CLSID_MessageView =
    COM_GUID(0x80F94176, 0xFCCC, 0x11D2, 0xB9, 0x91, 0x00, 0xC0, 0x4F, 0x8E, 0xCD, 0x78);
// UpdateAllViews and the console's own window.
constexpr LONG MMC_TOOLBAR = 1, MMC_MENU_BUTTON = 2;

// Toolbars.
constexpr BYTE TBSTYLE_BUTTON_MMC = 0x0, TBSTYLE_SEP_MMC = 0x1;
constexpr BYTE TBSTATE_ENABLED_MMC = 0x4;
struct MMCBUTTON {
  int nBitmap;
  int idCommand;
  BYTE fsState;
  BYTE fsType;
  LPOLESTR lpButtonText;
  LPOLESTR lpTooltipText;
};

// ---------------------------------------------------------------- data objects

// IDataObject, FORMATETC and STGMEDIUM are the component object layer's (comsrv.h).
// Clipboard formats are registered by name with RegisterClipboardFormatA
// (platform/com: one table per process).
constexpr const char* CCF_DISPLAY_NAME = "CCF_DISPLAY_NAME";
constexpr const char* CCF_NODETYPE = "CCF_NODETYPE";
constexpr const char* CCF_SZNODETYPE = "CCF_SZNODETYPE";
constexpr const char* CCF_SNAPIN_CLASSID = "CCF_SNAPIN_CLASSID";
constexpr const char* CCF_OBJECT_TYPES_IN_MULTI_SELECT = "CCF_OBJECT_TYPES_IN_MULTI_SELECT";
constexpr const char* CCF_MMC_MULTISELECT_DATAOBJECT = "CCF_MMC_MULTISELECT_DATAOBJECT";

// Data objects write a format into the block of an HGLOBAL medium through
// CreateStreamOnHGlobal(block, FALSE, ...) (platform/com).
// GetDataHere of a format into a zeroed block of `size` bytes, copied out
// (E_FAIL when the object writes nothing).
HRESULT MmcExtractData(IDataObject* object, CLIPFORMAT format, void* out, size_t size);

// ---------------------------------------------------------------- identifiers

// {103D842A-AA63-11D1-A7E1-00C04FD8D565} as the Parts fix it; the others ours.
inline constexpr IID IID_IConsole2 = COM_GUID(0x103D842A, 0xAA63, 0x11D1, 0xA7, 0xE1, 0x00, 0xC0, 0x4F, 0xD8, 0xD5, 0x65);
constexpr IID MmcInterfaceId(uint8_t nn) {
  return COM_GUID(0xC0B50E00, 0x4D4D, 0x4343, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, nn);
}
inline constexpr IID IID_IComponentData = MmcInterfaceId(0x02);
inline constexpr IID IID_IComponent = MmcInterfaceId(0x03);
inline constexpr IID IID_IConsoleNameSpace2 = MmcInterfaceId(0x04);
inline constexpr IID IID_IConsoleVerb = MmcInterfaceId(0x05);
inline constexpr IID IID_IResultData = MmcInterfaceId(0x06);
inline constexpr IID IID_IHeaderCtrl2 = MmcInterfaceId(0x07);
inline constexpr IID IID_IImageList = MmcInterfaceId(0x08);
inline constexpr IID IID_IControlbar = MmcInterfaceId(0x09);
inline constexpr IID IID_IToolbar = MmcInterfaceId(0x0A);
inline constexpr IID IID_IExtendContextMenu = MmcInterfaceId(0x0B);
inline constexpr IID IID_IContextMenuCallback = MmcInterfaceId(0x0C);
inline constexpr IID IID_IExtendControlbar = MmcInterfaceId(0x0D);
inline constexpr IID IID_IExtendPropertySheet2 = MmcInterfaceId(0x0E);
inline constexpr IID IID_IPropertySheetCallback = MmcInterfaceId(0x0F);
inline constexpr IID IID_IPropertySheetProvider = MmcInterfaceId(0x10);
inline constexpr IID IID_IExtendTaskPad = MmcInterfaceId(0x11);
inline constexpr IID IID_IMessageView = MmcInterfaceId(0x12);
inline constexpr IID IID_ISnapinAbout = MmcInterfaceId(0x13);
inline constexpr IID IID_ISnapinHelp2 = MmcInterfaceId(0x14);
inline constexpr IID IID_IDisplayHelp = MmcInterfaceId(0x15);
inline constexpr IID IID_IEnumTASK = MmcInterfaceId(0x16);

// ---------------------------------------------------------------- interfaces

struct IConsole2;
struct IComponent;
struct IToolbar;

struct IComponentData : IUnknown {
  virtual HRESULT Initialize(IUnknown* console) = 0;
  virtual HRESULT CreateComponent(IComponent** component) = 0;
  virtual HRESULT Notify(IDataObject* object, UINT event, LPARAM arg, LPARAM param) = 0;
  virtual HRESULT Destroy() = 0;
  virtual HRESULT QueryDataObject(MMC_COOKIE cookie, DWORD type, IDataObject** object) = 0;
  virtual HRESULT GetDisplayInfo(SCOPEDATAITEM* item) = 0;
  virtual HRESULT CompareObjects(IDataObject* a, IDataObject* b) = 0;
};

struct IComponent : IUnknown {
  virtual HRESULT Initialize(IConsole2* console) = 0;
  virtual HRESULT Notify(IDataObject* object, UINT event, LPARAM arg, LPARAM param) = 0;
  virtual HRESULT Destroy(MMC_COOKIE cookie) = 0;
  virtual HRESULT QueryDataObject(MMC_COOKIE cookie, DWORD type, IDataObject** object) = 0;
  // The result pane: null (a list), a class identifier in registry form (a
  // control) or a URL; the console frees the text with CoTaskMemFree.
  virtual HRESULT GetResultViewType(MMC_COOKIE cookie, LPOLESTR* viewType, LONG* options) = 0;
  virtual HRESULT GetDisplayInfo(RESULTDATAITEM* item) = 0;
  virtual HRESULT CompareObjects(IDataObject* a, IDataObject* b) = 0;
};

struct IConsoleNameSpace2 : IUnknown {
  virtual HRESULT InsertItem(SCOPEDATAITEM* item) = 0;
  // deleteThis is a C long so that the one console object can also be
  // IResultData, whose DeleteItem takes an int.
  virtual HRESULT DeleteItem(HSCOPEITEM item, long deleteThis) = 0;
  virtual HRESULT SetItem(SCOPEDATAITEM* item) = 0;
  virtual HRESULT GetItem(SCOPEDATAITEM* item) = 0;
  virtual HRESULT GetChildItem(HSCOPEITEM item, HSCOPEITEM* child, MMC_COOKIE* cookie) = 0;
  virtual HRESULT GetNextItem(HSCOPEITEM item, HSCOPEITEM* next, MMC_COOKIE* cookie) = 0;
  virtual HRESULT GetParentItem(HSCOPEITEM item, HSCOPEITEM* parent, MMC_COOKIE* cookie) = 0;
  virtual HRESULT Expand(HSCOPEITEM item) = 0;
  virtual HRESULT AddExtension(HSCOPEITEM item, const CLSID* extension) = 0;
};

struct IHeaderCtrl2 : IUnknown {
  virtual HRESULT InsertColumn(int column, LPCOLESTR title, int format, int width) = 0;
  virtual HRESULT DeleteColumn(int column) = 0;
  virtual HRESULT SetColumnText(int column, LPCOLESTR title) = 0;
  virtual HRESULT GetColumnText(int column, LPOLESTR* title) = 0;
  virtual HRESULT SetColumnWidth(int column, int width) = 0;
  virtual HRESULT GetColumnWidth(int column, int* width) = 0;
};

struct IResultData : IUnknown {
  virtual HRESULT InsertItem(RESULTDATAITEM* item) = 0;
  virtual HRESULT DeleteItem(HRESULTITEM item, int column) = 0;
  virtual HRESULT FindItemByLParam(LPARAM lParam, HRESULTITEM* item) = 0;
  virtual HRESULT DeleteAllRsltItems() = 0;
  virtual HRESULT SetItem(RESULTDATAITEM* item) = 0;
  virtual HRESULT GetItem(RESULTDATAITEM* item) = 0;
  // The next item (from nIndex, -1 for the first) whose state has nState.
  virtual HRESULT GetNextItem(RESULTDATAITEM* item) = 0;
  virtual HRESULT ModifyItemState(int index, HRESULTITEM item, UINT add, UINT remove) = 0;
  virtual HRESULT SetItemCount(int count, DWORD options) = 0;
  virtual HRESULT UpdateItem(HRESULTITEM item) = 0;
  virtual HRESULT Sort(int column, DWORD options, LPARAM userParam) = 0;
  virtual HRESULT SetDescBarText(LPOLESTR text) = 0;
};

struct IImageList : IUnknown {
  virtual HRESULT ImageListSetIcon(intptr_t* icon, LONG index) = 0;
  // A strip of images (a bitmap handle and its mask), starting at index.
  virtual HRESULT ImageListSetStrip(intptr_t* bitmap, intptr_t* mask, LONG start, COLORREF maskColour) = 0;
};

struct IConsoleVerb : IUnknown {
  virtual HRESULT GetVerbState(MMC_CONSOLE_VERB verb, MMC_BUTTON_STATE state, BOOL* on) = 0;
  virtual HRESULT SetVerbState(MMC_CONSOLE_VERB verb, MMC_BUTTON_STATE state, BOOL on) = 0;
  virtual HRESULT SetDefaultVerb(MMC_CONSOLE_VERB verb) = 0;
  virtual HRESULT GetDefaultVerb(MMC_CONSOLE_VERB* verb) = 0;
};

struct IConsole2 : IUnknown {
  virtual HRESULT SetHeader(IHeaderCtrl2* header) = 0;
  virtual HRESULT SetToolbar(IToolbar* toolbar) = 0;
  virtual HRESULT QueryResultView(IUnknown** view) = 0;
  virtual HRESULT QueryScopeImageList(IImageList** images) = 0;
  virtual HRESULT QueryResultImageList(IImageList** images) = 0;
  virtual HRESULT UpdateAllViews(IDataObject* object, LPARAM data, LONG hint) = 0;
  // A box through the host (its answer queued by the test driver).
  virtual HRESULT MessageBox(LPCOLESTR text, LPCOLESTR title, UINT style, int* answer) = 0;
  virtual HRESULT QueryConsoleVerb(IConsoleVerb** verb) = 0;
  virtual HRESULT SelectScopeItem(HSCOPEITEM item) = 0;
  virtual HRESULT GetMainWindow(HWND* window) = 0;
  virtual HRESULT NewWindow(HSCOPEITEM item, DWORD options) = 0;
  virtual HRESULT Expand(HSCOPEITEM item, BOOL expand) = 0;
  virtual HRESULT IsTaskpadViewPreferred() = 0;
  virtual HRESULT SetStatusText(LPOLESTR text) = 0;
};

struct IContextMenuCallback : IUnknown {
  virtual HRESULT AddItem(CONTEXTMENUITEM* item) = 0;
};

struct IExtendContextMenu : IUnknown {
  virtual HRESULT AddMenuItems(IDataObject* object, IContextMenuCallback* callback, LONG* allowed) = 0;
  virtual HRESULT Command(LONG command, IDataObject* object) = 0;
};

struct IToolbar : IUnknown {
  virtual HRESULT AddBitmap(int images, intptr_t bitmap, int width, int height, COLORREF mask) = 0;
  virtual HRESULT AddButtons(int count, MMCBUTTON* buttons) = 0;
  virtual HRESULT InsertButton(int index, MMCBUTTON* button) = 0;
  virtual HRESULT DeleteButton(int index) = 0;
  virtual HRESULT GetButtonState(int command, MMC_BUTTON_STATE state, BOOL* on) = 0;
  virtual HRESULT SetButtonState(int command, MMC_BUTTON_STATE state, BOOL on) = 0;
};

enum MMC_CONTROL_TYPE : UINT { TOOLBAR = 0, MENUBUTTON = 1, COMBOBOXBAR = 2 };
struct IControlbar : IUnknown {
  virtual HRESULT Create(MMC_CONTROL_TYPE type, struct IExtendControlbar* owner, IUnknown** control) = 0;
  virtual HRESULT Attach(MMC_CONTROL_TYPE type, IUnknown* control) = 0;
  virtual HRESULT Detach(IUnknown* control) = 0;
};

struct IExtendControlbar : IUnknown {
  virtual HRESULT SetControlbar(IControlbar* bar) = 0;
  virtual HRESULT ControlbarNotify(UINT event, LPARAM arg, LPARAM param) = 0;
};

struct IPropertySheetCallback : IUnknown {
  virtual HRESULT AddPage(void* page) = 0;
  virtual HRESULT RemovePage(void* page) = 0;
};

struct IExtendPropertySheet2 : IUnknown {
  virtual HRESULT CreatePropertyPages(IPropertySheetCallback* callback, LONG_PTR handle, IDataObject* object) = 0;
  virtual HRESULT QueryPagesFor(IDataObject* object) = 0;
  virtual HRESULT GetWatermarks(IDataObject* object, intptr_t* watermark, intptr_t* header, intptr_t* palette,
                                BOOL* stretch) = 0;
};

struct IPropertySheetProvider : IUnknown {
  virtual HRESULT CreatePropertySheet(LPCOLESTR title, BOOL type, MMC_COOKIE cookie, IDataObject* object,
                                      DWORD options) = 0;
  virtual HRESULT FindPropertySheet(MMC_COOKIE cookie, IComponent* component, IDataObject* object) = 0;
  virtual HRESULT AddPrimaryPages(IUnknown* snapin, BOOL createHandle, HWND notify, BOOL scopePane) = 0;
  virtual HRESULT AddExtensionPages() = 0;
  virtual HRESULT Show(LONG_PTR window, int page) = 0;
};

struct IExtendTaskPad : IUnknown {
  virtual HRESULT TaskNotify(IDataObject* object, VARIANT* arg, VARIANT* param) = 0;
  virtual HRESULT EnumTasks(IDataObject* object, LPOLESTR group, IUnknown** tasks) = 0;
  virtual HRESULT GetTitle(LPOLESTR group, LPOLESTR* title) = 0;
  virtual HRESULT GetDescriptiveText(LPOLESTR group, LPOLESTR* text) = 0;
  virtual HRESULT GetBackground(LPOLESTR group, void* background) = 0;
  virtual HRESULT GetListPadInfo(LPOLESTR group, void* info) = 0;
};

enum IconIdentifier : LONG { Icon_None = 0, Icon_Error = 32513, Icon_Question = 32514, Icon_Warning = 32515,
                             Icon_Information = 32516 };
struct IMessageView : IUnknown {
  virtual HRESULT SetTitleText(LPCOLESTR title) = 0;
  virtual HRESULT SetBodyText(LPCOLESTR body) = 0;
  virtual HRESULT SetIcon(IconIdentifier icon) = 0;
  virtual HRESULT Clear() = 0;
};

struct ISnapinAbout : IUnknown {
  virtual HRESULT GetSnapinDescription(LPOLESTR* text) = 0;
  virtual HRESULT GetProvider(LPOLESTR* text) = 0;
  virtual HRESULT GetSnapinVersion(LPOLESTR* text) = 0;
  virtual HRESULT GetSnapinImage(intptr_t* icon) = 0;
  virtual HRESULT GetStaticFolderImage(intptr_t* small, intptr_t* smallOpen, intptr_t* large, COLORREF* mask) = 0;
};

struct ISnapinHelp2 : IUnknown {
  virtual HRESULT GetHelpTopic(LPOLESTR* file) = 0;
  virtual HRESULT GetLinkedTopics(LPOLESTR* files) = 0;
};

struct IDisplayHelp : IUnknown {
  virtual HRESULT ShowTopic(LPOLESTR topic) = 0;
};

// ---------------------------------------------------------------- the web view

// What a console's web view offers a snap-in that shows a page (only the
// members the snap-ins call; identifiers ours). QueryResultView gives the
// browser; its DWebBrowserEvents2 point fires DISPID_DOWNLOADCOMPLETE once
// the page has loaded; its document takes the page's host handler, whose
// external object the page's actions call by name.
inline constexpr IID IID_IDocHostUIHandler = MmcInterfaceId(0x17);
inline constexpr IID IID_ICustomDoc = MmcInterfaceId(0x18);
inline constexpr IID IID_IWebBrowser2 = MmcInterfaceId(0x19);
inline constexpr IID DIID_DWebBrowserEvents2 = MmcInterfaceId(0x1A);
constexpr DISPID DISPID_DOWNLOADCOMPLETE = 104;

struct IDocHostUIHandler : IUnknown {
  virtual HRESULT GetExternal(IDispatch** external) = 0;
};
struct ICustomDoc : IUnknown {
  virtual HRESULT SetUIHandler(IDocHostUIHandler* handler) = 0;
};
struct IWebBrowser2 : IDispatch {
  // The loaded page's document (IDispatch, also ICustomDoc); null before.
  virtual HRESULT get_Document(IDispatch** document) = 0;
  virtual HRESULT get_LocationURL(BSTR* url) = 0;
  // Loads the URL anew (later, on the console's thread).
  virtual HRESULT Navigate(BSTR url) = 0;
  virtual HRESULT Refresh() = 0;
};

// ---------------------------------------------------------------- taskpads

// The receiver of a node's taskpad page: the texts and flags of its rows,
// the clicks of its actions.
inline constexpr IID IID_IXReceiver = COM_GUID(0x6C0E59FA, 0xF422, 0x4A8C, 0xA9, 0x69, 0, 0, 0, 0, 0, 0xF0);
struct IXReceiver : IUnknown {
  virtual HRESULT GetName(LONG index, BSTR* text) = 0;
  virtual HRESULT OnClick(LONG index) = 0;
  virtual HRESULT GetFlag(LONG index, LONG* flag) = 0;
  virtual HRESULT RegisterLog(LONG action, LONG cookie, IUnknown* listener) = 0;
  // Not implemented by the framework's receivers.
  virtual HRESULT Reserved1() = 0;
  virtual HRESULT Reserved2() = 0;
  virtual HRESULT Reserved3() = 0;
};
// A taskpad URL names its receiver by a number of the console's
// process-wide table, never by address: "res://<module>/<page>#<page>#<number in hex>".
// Both go through the console's node manager; E_* of its creation without a console.
HRESULT MmcRegisterReceiver(IXReceiver* receiver, DWORD* number);
HRESULT MmcRevokeReceiver(DWORD number);
// The receiver of a number (a new reference); E_INVALIDARG for a number the
// table lacks.
HRESULT MmcFindReceiver(DWORD number, IXReceiver** receiver);
inline constexpr IID IID_IMmcReceiverTable = MmcInterfaceId(0x1B);
struct IMmcReceiverTable : IUnknown {
  virtual HRESULT Register(IXReceiver* receiver, DWORD* number) = 0;
  virtual HRESULT Revoke(DWORD number) = 0;
  virtual HRESULT Find(DWORD number, IXReceiver** receiver) = 0;
};

// ---------------------------------------------------------------- property sheets

// The console's node manager: its IPropertySheetProvider.
inline constexpr CLSID CLSID_NodeManager = COM_GUID(0x43136EB5, 0xD36C, 0x11CF, 0xAD, 0xBC, 0x00, 0xAA, 0x00, 0xA8, 0x00, 0x33);

// The handle a console gives a snap-in's pages (AddPrimaryPages with a
// handle asked for): plain data, so that a snap-in module with its own copy
// of this library reaches the console through it.
struct MmcNotifyHandle {
  void (*notify)(MmcNotifyHandle* self, LPARAM param);
  void (*free)(MmcNotifyHandle* self);
  void* context;
};
// The console tells the snap-in that gave the pages MMCN_PROPERTY_CHANGE
// with param (on the console's thread); E_INVALIDARG for no handle.
HRESULT MMCPropertyChangeNotify(LONG_PTR handle, LPARAM param);
// The pages are done with the handle.
HRESULT MMCFreeNotifyHandle(LONG_PTR handle);
// A page's help topic ("<file>::<topic>") through the console (its node
// manager's IDisplayHelp); the node manager's creation failure otherwise.
HRESULT MMCPropertyHelp(LPOLESTR topic);
