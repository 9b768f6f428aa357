// The MmcX snap-in framework, part 1: the framework's interfaces, module
// registration with the console's layout, resource strings, the console
// thread (hand-over of calls from other threads), the busy cursor and the
// persistent dictionary. Snap-in libraries of the system build on it.
#pragma once

#include <string>

#include "explorer/kernel/xstring/xstring.h"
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
