// In-process servers: task memory, the process's class table, creation by
// class identifier or ProgID through the class root of the registry, and
// the pieces a server library is made of (its module state, object table,
// registration rows and the four entry points).
//
// One runtime per process: this layer is the shared library libcorvcom.so,
// and every program and server module links it, so the in-process class
// table, the loaded-module list and each thread's error object exist once
// even for modules loaded with RTLD_LOCAL.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/com/comobj.h"

extern "C" {

// Task memory is malloc's. A hook the tests set may refuse an allocation
// (it answers true for the sizes to refuse); null removes it.
void* CoTaskMemAlloc(size_t size);
void* CoTaskMemRealloc(void* block, size_t size);
void CoTaskMemFree(void* block);
void CoTaskMemSetFailHook(bool (*refuse)(size_t size));

// Nothing to start: no apartments. Both answer S_OK and do nothing else.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD model);
void CoUninitialize();

// The class table of the process, searched before the registry. The table
// holds a reference on the factory until the registration is revoked.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

// The class object: the class table's, else the module that
// "CLSID\{...}\InprocServer32" of the class root names. That path must be
// absolute and name an existing regular file (REGDB_E_CLASSNOTREG before
// any load otherwise, or when the class has no registration); the module
// is loaded once (RTLD_NOW | RTLD_LOCAL; CO_E_DLLNOTFOUND when that fails,
// CO_E_ERRORINDLL without DllGetClassObject) and kept until
// CoFreeUnusedLibraries finds its DllCanUnloadNow S_OK.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid, void** object);
// The class object's IClassFactory::CreateInstance.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
// Unloads every loaded module whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();

// The thread's error object. GetErrorInfo hands it over and clears it
// (S_FALSE and null when there is none); SetErrorInfo replaces it (null
// clears). Each thread has its own, in this one runtime of the process.
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
// A plain error object: what ICreateErrorInfo sets, IErrorInfo reads back.
HRESULT CreateErrorInfo(ICreateErrorInfo** info);

// A clipboard format by name: the same number for the same name in the
// whole process (this one runtime), from 0xC000; 0 for an empty name or a
// full table.
using CLIPFORMAT = WORD;
CLIPFORMAT RegisterClipboardFormatA(const char* name);

// "<ProgID>\CLSID" of the class root; CO_E_CLASSSTRING when missing or no GUID.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);

}  // extern "C"

// ---------------------------------------------------------------- data objects

// A data object's formats and media (the snap-ins' clipboard formats, the
// controls' data-change advice). Identifier ours.
constexpr DWORD TYMED_HGLOBAL = 1, TYMED_ISTREAM = 4;
constexpr DWORD DVASPECT_CONTENT = 1;
struct FORMATETC {
  CLIPFORMAT cfFormat;
  void* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};
struct STGMEDIUM {
  DWORD tymed;
  HGLOBAL hGlobal;
  IUnknown* pUnkForRelease;
};
inline constexpr IID IID_IDataObject =
    COM_GUID(0xC0B50E00, 0x4D4D, 0x4343, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
inline constexpr IID IID_IAdviseSink = COM_GUID(0x0000010F, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);

struct IDataObject : IUnknown {
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  // Writes the format into medium->hGlobal (a stream over the block).
  virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
  virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
  virtual HRESULT EnumFormatEtc(DWORD direction, IUnknown** formats) = 0;
  virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT DUnadvise(DWORD cookie) = 0;
  virtual HRESULT EnumDAdvise(IUnknown** advises) = 0;
};

// What a data object's (DAdvise) and a view's (SetAdvise) advice sinks
// hear: only these two members are live.
struct IAdviseSink : IUnknown {
  virtual void OnDataChange(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual void OnViewChange(DWORD aspect, LONG index) = 0;
};

// The entry points a server module exports.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

// The name of a result the layer knows ("E_FAIL", "SELFREG_E_CLASS", ...);
// null for others.
const char* ComResultName(HRESULT hr);

// The number of modules CoGetClassObject has loaded and keeps (for tests).
size_t ComLoadedModuleCount();

// ---------------------------------------------------------------- registration rows

enum class ComRegKind : uint8_t {
  Key,    // the key only
  Text,   // REG_SZ value, "%MODULE%" replaced by the module's path
  Dword,  // REG_DWORD value (the number in `dword`)
};

// One row: a key of the class root, a value name (null: the default value)
// and the value.
struct ComRegRow {
  const char* key;
  const char* name;
  ComRegKind kind;
  const char* text;
  DWORD dword;
};

// Writes the rows in order under HKEY_CLASSES_ROOT; stops at the first
// failure and answers SELFREG_E_CLASS (rows written stay).
HRESULT ComRegisterRows(const ComRegRow* rows, size_t count, const char* modulePath);
// Removes the rows' keys and the keys above them below the top level
// ("CLSID\{...}" goes with its sub-keys, "CLSID" stays), deepest first;
// keys missing, or holding sub-keys the rows do not name, are left. S_OK.
HRESULT ComUnregisterRows(const ComRegRow* rows, size_t count);

// "Registers a type library": TypeLib\{id}\<major>.<minor> holds the help
// string, its "0\linux64" sub-key the module path. No type information is
// read at run time.
struct ComTypeLib {
  const GUID* libid;
  WORD major;
  WORD minor;
  const char* helpString;
};
HRESULT ComRegisterTypeLib(const ComTypeLib& lib, const char* modulePath);
HRESULT ComUnregisterTypeLib(const ComTypeLib& lib);

// The real path of the loaded file that holds `address` (dladdr and
// realpath); empty when not found.
std::string ComModulePathOf(const void* address);

// ---------------------------------------------------------------- a server module

class ComModule;

// Makes an object of a class: the interface `iid` of a new object, with
// `outer` as its controlling unknown when given (then iid is IID_IUnknown).
using ComCreator = HRESULT (*)(ComModule* module, IUnknown* outer, REFIID iid, void** object);

// One row of a module's object table.
struct ComClassEntry {
  const CLSID* clsid;
  ComCreator create;
  const ComRegRow* rows;  // written by DllRegisterServer
  size_t rowCount;
  void (*classInit)();    // at the module's start, or null
  void (*classTerm)();    // at its end, or null
};

// The state of one server module: its lock count (every live object and
// every LockServer(TRUE)) and its object table with the class factories,
// each made on first request under the module's lock and kept until the
// module ends. One static object per module.
class ComModule {
 public:
  ComModule(const ComClassEntry* classes, size_t count, const ComTypeLib* typeLib = nullptr);
  ~ComModule();
  ComModule(const ComModule&) = delete;
  ComModule& operator=(const ComModule&) = delete;

  void Lock() { m_locks.fetch_add(1); }
  void Unlock() { m_locks.fetch_sub(1); }
  LONG LockCount() const { return m_locks.load(); }

  // DllGetClassObject: E_POINTER for a null out pointer,
  // CLASS_E_CLASSNOTAVAILABLE for a class not in the table, else the
  // factory's QueryInterface.
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object);
  // DllCanUnloadNow: S_OK only at lock count 0.
  HRESULT CanUnloadNow() const { return LockCount() == 0 ? S_OK : S_FALSE; }
  // DllRegisterServer: each class's rows, then the type library; the
  // first failure's code.
  HRESULT RegisterServer();
  // DllUnregisterServer: the rows and the type library removed; S_OK.
  HRESULT UnregisterServer();
  // The module's file.
  std::string Path() const { return ComModulePathOf(this); }

 private:
  const ComClassEntry* m_classes;
  size_t m_count;
  const ComTypeLib* m_typeLib;
  std::atomic<LONG> m_locks{0};
  std::mutex m_lock;
  IClassFactory** m_factories;  // one per class, made on first request
};

// The four exports of a server module, defined from its ComModule. Only
// these are exported (corvane_com_server's version script).
#define COM_SERVER_EXPORTS(module) COM_SERVER_EXPORTS_WHILE(module, true)
// The same for a module that offers no class object while `available` is
// false (its window classes could not be registered: a shared object cannot
// refuse to load).
#define COM_SERVER_EXPORTS_WHILE(module, available)                                             \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,   \
                                                                              REFIID iid,       \
                                                                              void** object) {  \
    if (!(available)) {                                                                         \
      if (object != nullptr) *object = nullptr;                                                 \
      return CLASS_E_CLASSNOTAVAILABLE;                                                         \
    }                                                                                           \
    return (module).GetClassObject(clsid, iid, object);                                         \
  }                                                                                             \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {                 \
    return (module).CanUnloadNow();                                                             \
  }                                                                                             \
  extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {               \
    return (module).RegisterServer();                                                           \
  }                                                                                             \
  extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {             \
    return (module).UnregisterServer();                                                         \
  }
