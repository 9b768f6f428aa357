// The COM server: the module counters, the class factory, the exports' work
// and the registration table.
#include <mutex>
#include <string>

#include "client/oledb/oledbprovider.h"
#include "platform/com/comimpl.h"
#include "platform/registry/registry.h"

// Serves the provider's data source to COM clients and writes or removes its registry entries.
// ProviderGetClassObject hands out a class factory, whose CreateInstance builds, initialises and
// queries a data source. Factories count themselves in ModuleObjectCount and LockServer moves
// ModuleLockCount; ProviderCanUnloadNow allows unloading once both are zero. One conversion
// library object is shared through acquire and release calls under a lock, and registration and
// its removal walk the same table in opposite directions.
std::atomic<LONG> ModuleObjectCount{0};
std::atomic<LONG> ModuleLockCount{0};

// fetch_add returns the value before the change, so 1 is added again for the trace: a count going
// from 0 to 1 prints 1. The format must take exactly one int.
void ModuleObjectUp(const char* format) { OleDbTrace(2, format, int(ModuleObjectCount.fetch_add(1) + 1)); }

void ModuleObjectDown(const char* format) { OleDbTrace(2, format, int(ModuleObjectCount.fetch_sub(1) - 1)); }

// ---------------------------------------------------------------- the conversion library

namespace {

// Guards the pointer below together with the reference changes made through it, so that two first
// callers cannot both create the object.
std::mutex gConvertLock;
IDataConvert* gDataConvert = nullptr;  // g_pIDataConvert

}  // namespace

// Each successful call gives the caller one reference, to be returned through DataConvertRelease.
// The version is applied only by the call that creates the object; later callers share it as it
// was first set up.
IDataConvert* DataConvertAcquire(ULONG version) {
  std::lock_guard<std::mutex> held(gConvertLock);
  if (gDataConvert != nullptr) {
    gDataConvert->AddRef();
    return gDataConvert;
  }
  // The reference that creation returns becomes this first caller's own, so no AddRef follows.
  if (FAILED(CoCreateInstance(CLSID_OLEDB_CONVERSIONLIBRARY, nullptr, CLSCTX_INPROC_SERVER, IID_IDataConvert,
                              reinterpret_cast<void**>(&gDataConvert))))
    return gDataConvert = nullptr;
  ComPtr<IDCInfo> info;
  if (SUCCEEDED(gDataConvert->QueryInterface(IID_IDCInfo, info.outVoid()))) {
    DCINFO told{DCINFOTYPE_VERSION, {}};
    told.vData.vt = VT_UI4;
    told.vData.ulVal = version;
    // The result is ignored: the converter is returned even if it does not accept the version.
    info->SetInfo(1, &told);
  }
  return gDataConvert;
}

void DataConvertRelease() {
  std::lock_guard<std::mutex> held(gConvertLock);
  // The pointer is cleared only when the last reference goes, so the next acquire creates a new
  // object instead of touching a destroyed one.
  if (gDataConvert != nullptr && gDataConvert->Release() == 0) gDataConvert = nullptr;
}

// Returns a borrowed pointer, or null when nothing is acquired. No reference is added, so the
// caller must rely on one already held through DataConvertAcquire.
IDataConvert* DataConvert() {
  std::lock_guard<std::mutex> held(gConvertLock);
  return gDataConvert;
}

// ---------------------------------------------------------------- the class factory

CClassFactory::CClassFactory(REFCLSID clsid) : m_clsid(clsid) {
  ModuleObjectUp("> CClassFactory::CClassFactory(), new DLL ref count=%d\n");
}

CClassFactory::~CClassFactory() { ModuleObjectDown("> CClassFactory::~CClassFactory(), new DLL ref count=%d\n"); }

HRESULT CClassFactory::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_INVALIDARG;
  *object = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
  AddRef();
  *object = static_cast<IClassFactory*>(this);
  return S_OK;
}

ULONG CClassFactory::AddRef() { return ULONG(++m_cRef); }

ULONG CClassFactory::Release() {
  LONG n = --m_cRef;
  // The unique_ptr deletes this object as the statement ends. The count was copied to n first
  // because members may not be read afterwards.
  if (n == 0) std::unique_ptr<CClassFactory> owner(this);
  return ULONG(n);
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  char a[kOleDbNameSize], b[kOleDbNameSize];
  OleDbTrace(2, "> CClassFactory::CreateInstance(), enter: pUnkOuter=0x%llx, riid=%s, ppvObj=%llx\n",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(outer)), GuidName(iid, a),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)));
  HRESULT hr;
  if (object == nullptr) {
    hr = E_INVALIDARG;
  } else {
    *object = nullptr;
    // COM lets an outer object ask only for IUnknown at creation, since it needs the inner
    // object's own non-delegating one to control its lifetime.
    if (outer != nullptr && !IsEqualIID(iid, IID_IUnknown)) {
      hr = DB_E_NOAGGREGATION;
    } else if (!IsEqualCLSID(m_clsid, CLSID_VornProv)) {
      hr = CLASS_E_CLASSNOTAVAILABLE;
    } else {
      CDataSource* ds = nullptr;
      // An exception must not cross the COM boundary, so failed allocation is turned into a null
      // pointer and then E_OUTOFMEMORY.
      try {
        ds = std::make_unique<CDataSource>(outer).release();
      } catch (const std::bad_alloc&) {
        ds = nullptr;
      }
      if (ds == nullptr) {
        hr = E_OUTOFMEMORY;
      } else if (!ds->InitDS()) {
        std::unique_ptr<CDataSource> owner(ds);
        hr = E_FAIL;
      } else {
        hr = ds->QueryInterface(iid, object);  // the non-delegating one
        // With no interface handed out, no client could release the data source, so it is deleted
        // here.
        if (FAILED(hr)) std::unique_ptr<CDataSource> owner(ds);
      }
    }
  }
  OleDbTrace(2, "> CClassFactory::CreateInstance(), return: ppvObj=0x%llx, hr=%s\n",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object != nullptr ? *object : nullptr)),
             HResultName(hr, b));
  return hr;
}

HRESULT CClassFactory::LockServer(BOOL lock) {
  LONG n = lock ? ModuleLockCount.fetch_add(1) + 1 : ModuleLockCount.fetch_sub(1) - 1;
  OleDbTrace(2, "> CClassFactory::LockServer(%d), new DLL ref count=%d\n", lock, int(n));
  return S_OK;
}

// ---------------------------------------------------------------- exports

HRESULT ProviderGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  OleDbTrace(2, ">DllGetClassObject(): enter\n");
  if (object == nullptr) return E_INVALIDARG;
  *object = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_VornProv)) return CLASS_E_CLASSNOTAVAILABLE;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
  CClassFactory* factory;
  try {
    factory = std::make_unique<CClassFactory>(clsid).release();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  HRESULT hr = factory->QueryInterface(iid, object);
  if (FAILED(hr)) std::unique_ptr<CClassFactory> owner(factory);
  return hr;
}

// Either count alone keeps the module loaded: one live factory with no locks still gives S_FALSE.
HRESULT ProviderCanUnloadNow() { return ModuleObjectCount.load() == 0 && ModuleLockCount.load() == 0 ? S_OK : S_FALSE; }

namespace {

// The nine rows, in order.
struct Row {
  const char* key;
  const char* name;  // null: the default value
  DWORD type;
  // Decimal text for a REG_DWORD row; for REG_SZ the string itself, where exactly "%s" stands for
  // the module's path.
  const char* data;
};
// Parent keys come before their subkeys, which the reverse walk in ProviderUnregisterServer
// depends on. A key with two values takes two rows.
constexpr Row kRows[] = {
    {"VornProv", nullptr, REG_SZ, "Vorn OLE DB Provider 64 bit"},
    {"VornProv\\Clsid", nullptr, REG_SZ, "{033257B0-A3CC-11D5-8A53-0080C8E2F20A}"},
    {"CLSID\\{033257B0-A3CC-11D5-8A53-0080C8E2F20A}", nullptr, REG_SZ, "VornProv"},
    {"CLSID\\{033257B0-A3CC-11D5-8A53-0080C8E2F20A}", "OLEDB_SERVICES", REG_DWORD, "-5"},
    {"CLSID\\{033257B0-A3CC-11D5-8A53-0080C8E2F20A}\\ProgID", nullptr, REG_SZ, "VornProv"},
    {"CLSID\\{033257B0-A3CC-11D5-8A53-0080C8E2F20A}\\VersionIndependentProgID", nullptr, REG_SZ, "VornProv"},
    {"CLSID\\{033257B0-A3CC-11D5-8A53-0080C8E2F20A}\\InprocServer32", nullptr, REG_SZ, "%s"},
    {"CLSID\\{033257B0-A3CC-11D5-8A53-0080C8E2F20A}\\InprocServer32", "ThreadingModel", REG_SZ, "Both"},
    {"CLSID\\{033257B0-A3CC-11D5-8A53-0080C8E2F20A}\\OLE DB Provider", nullptr, REG_SZ,
     "Vorn OLE DB Provider 64 bit"},
};

constexpr size_t kModulePathMax = 2048;

}  // namespace

HRESULT ProviderRegisterServer() {
  std::string path = ComModulePathOf(reinterpret_cast<const void*>(&ProviderRegisterServer));
  if (path.empty() || path.size() > kModulePathMax) return E_FAIL;
  // Clears earlier entries first; its result is ignored, as the rows are written over whatever
  // remains.
  ProviderUnregisterServer();
  for (const Row& row : kRows) {
    HKEY k = nullptr;
    if (RegCreateKeyEx(HKEY_CLASSES_ROOT, row.key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &k,
                       nullptr) != ERROR_SUCCESS)
      return E_FAIL;
    LONG rc;
    if (row.type == REG_DWORD) {
      // The signed text becomes its 32-bit pattern: "-5" is stored as 0xFFFFFFFB.
      DWORD value = DWORD(int32_t(strtol(row.data, nullptr, 10)));
      rc = RegSetValueEx(k, row.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    } else {
      std::string text = row.data;
      if (text == "%s") text = path;
      // The size of a REG_SZ value includes the terminating null, hence the added 1.
      rc = RegSetValueEx(k, row.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
    }
    // Closed before rc is tested, so the failure return does not leak the key.
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS) return E_FAIL;
  }
  return S_OK;
}

HRESULT ProviderUnregisterServer() {
  int failures = 0;
  // RegDeleteKey refuses a key that still has subkeys, so the walk goes from the last row, index
  // 8, down to 0. Testing before the decrement keeps the unsigned index from wrapping.
  for (size_t i = std::size(kRows); i-- > 0;) {
    LONG rc = RegDeleteKey(HKEY_CLASSES_ROOT, kRows[i].key);
    // A missing key is no failure: InprocServer32 is deleted at index 7 and already gone at index
    // 6. Other errors are counted, but the walk continues to remove what it can.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) ++failures;
  }
  return failures == 0 ? S_OK : E_FAIL;
}

namespace {

// The trace of the module's life. Made at the first entry into the module
// (the library's own static objects exist by then) and ended by the
// module's unload or the process's exit before them.
struct Attachment {
  Attachment() {
    // The trace must be open before the first line is written, and the destructor writes its line
    // before closing it.
    OleDbTraceOpen();
    OleDbTrace(2, ">>Entering DllMain(): fdwReason = %d, lpvReserved = %d\n", 1, 0);
  }
  ~Attachment() {
    OleDbTrace(2, ">>Leaving  DllMain(): fdwReason = %d, lpvReserved = %d\n", 0, 0);
    OleDbTraceClose();
  }
};

}  // namespace

// The function-local static is constructed once, on the first call, even if several threads arrive
// together; later calls do nothing.
void ProviderAttach() { static Attachment attachment; }
