// The process's class table, the loaded-module list, creation by class
// identifier and ProgID, and task memory.
#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/afx/afxstr.h"
#include "platform/com/comsrv.h"
#include "platform/registry/registry.h"

namespace {

// Finds and creates COM classes by identifier. A lookup tries the process's own table of
// registered factories first, then the registry's path to a module, which is loaded once and kept
// in a list until it agrees to be unloaded. Creation by CLSID is built on that lookup, and ProgIDs
// resolve to a CLSID through the same registry reader. Each table has its own lock. Task memory
// and clipboard format numbers are handled here as well.
struct ClassRow {
  CLSID clsid;
  IUnknown* factory;
  DWORD cookie;
};

// Registered class objects; searched before the registry.
struct ClassTable {
  std::mutex lock;
  std::vector<ClassRow> rows;
  // Starts at 1, so a cookie variable left at 0 does not match the first registrations.
  DWORD nextCookie = 1;
};

// Never destroyed: modules still loaded at exit revoke their classes from
// their own static destructors, which may run after this library's.
ClassTable& classTable() {
  static ClassTable* t = std::make_unique<ClassTable>().release();
  return *t;
}

struct LoadedModule {
  std::string path;
  void* handle;
};

// Modules loaded for their classes. Recursive: a module's start may create
// objects of another module.
struct ModuleList {
  std::recursive_mutex lock;
  std::vector<LoadedModule> modules;
};

ModuleList& moduleList() {
  static ModuleList* m = std::make_unique<ModuleList>().release();
  return *m;
}

// Null means no allocation is refused. Atomic, because it may be changed while other threads
// allocate.
std::atomic<bool (*)(size_t)> gRefuse{nullptr};

// The class root's text value of `key` (default value), or false.
bool readText(const std::string& key, std::string* text) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  // The first query only asks for type and size; the second fills a buffer of that size. A value
  // of any other type is treated as missing.
  bool ok = RegQueryValueEx(k, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ);
  if (ok) {
    text->assign(size, '\0');
    ok = RegQueryValueEx(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text->data()), &size) == ERROR_SUCCESS;
    text->resize(size);
    while (!text->empty() && text->back() == '\0') text->pop_back();  // stored with or without one
  }
  RegCloseKey(k);
  return ok;
}

// The DllGetClassObject of the module at `path`, loading it once.
HRESULT moduleEntry(const std::string& path, DllGetClassObjectFn* entry) {
  ModuleList& list = moduleList();
  // Held across the load, so two threads asking for the same path can't both add it to the list.
  std::lock_guard<std::recursive_mutex> held(list.lock);
  void* handle = nullptr;
  // Paths are compared as plain text, so two spellings of one file get two entries.
  for (const LoadedModule& m : list.modules)
    if (m.path == path) handle = m.handle;
  if (handle == nullptr) {
    // RTLD_NOW makes unresolved symbols fail here and not at a later call. RTLD_LOCAL keeps each
    // module's exports, which share the same names, out of the global scope.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return CO_E_DLLNOTFOUND;
    void* symbol = dlsym(handle, "DllGetClassObject");
    if (symbol == nullptr) {
      // A library without the entry point is closed again and never listed, so a later request
      // tries it afresh.
      dlclose(handle);
      return CO_E_ERRORINDLL;
    }
    list.modules.push_back(LoadedModule{path, handle});
  }
  void* symbol = dlsym(handle, "DllGetClassObject");
  *entry = reinterpret_cast<DllGetClassObjectFn>(symbol);
  return S_OK;
}

}  // namespace

extern "C" {

void* CoTaskMemAlloc(size_t size) {
  // Read once into a local, so the null test and the call use the same pointer even if the hook is
  // changed in between.
  bool (*refuse)(size_t) = gRefuse.load();
  if (refuse != nullptr && refuse(size)) return nullptr;
  return malloc(size);
}

void* CoTaskMemRealloc(void* block, size_t size) {
  bool (*refuse)(size_t) = gRefuse.load();
  // As with a failed realloc, a refusal leaves the old block valid and still owned by the caller.
  if (refuse != nullptr && refuse(size)) return nullptr;
  return realloc(block, size);
}

void CoTaskMemFree(void* block) { free(block); }

void CoTaskMemSetFailHook(bool (*refuse)(size_t)) { gRefuse.store(refuse); }

HRESULT CoInitialize(void*) { return S_OK; }
HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }
void CoUninitialize() {}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD, DWORD, DWORD* cookie) {
  if (factory == nullptr || cookie == nullptr) return E_INVALIDARG;
  ClassTable& t = classTable();
  std::lock_guard<std::mutex> held(t.lock);
  try {
    // The row goes in before the reference is taken and the cookie advanced, so running out of
    // memory leaves both unchanged. A class may be registered twice; lookups then find the earlier
    // row.
    t.rows.push_back(ClassRow{clsid, factory, t.nextCookie});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  factory->AddRef();
  *cookie = t.nextCookie++;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  IUnknown* factory = nullptr;
  {
    ClassTable& t = classTable();
    std::lock_guard<std::mutex> held(t.lock);
    for (auto it = t.rows.begin(); it != t.rows.end(); ++it) {
      if (it->cookie == cookie) {
        factory = it->factory;
        // Removing the row hands the table's reference to the local pointer, to be released below.
        t.rows.erase(it);
        break;
      }
    }
  }
  // Unknown cookie, or one already revoked.
  if (factory == nullptr) return E_INVALIDARG;
  factory->Release();  // outside the lock: the factory's end may revoke others
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!(context & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
  IUnknown* factory = nullptr;
  {
    ClassTable& t = classTable();
    std::lock_guard<std::mutex> held(t.lock);
    for (const ClassRow& row : t.rows) {
      if (IsEqualCLSID(row.clsid, clsid)) {
        factory = row.factory;
        // Taken under the lock; otherwise a revoke on another thread could destroy the factory
        // before QueryInterface runs.
        factory->AddRef();
        break;
      }
    }
  }
  if (factory != nullptr) {
    HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
  }
  // 38 characters for the identifier in braces and hyphens, plus the terminating zero.
  char text[39];
  ComGuidText(clsid, text);
  std::string path;
  if (!readText(std::string("CLSID\\") + text + "\\InprocServer32", &path)) return REGDB_E_CLASSNOTREG;
  struct stat st;
  // Only an absolute path to a regular file is accepted. A bare name such as "x.so" would make
  // dlopen search the library directories.
  if (path.empty() || path[0] != '/' || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return REGDB_E_CLASSNOTREG;
  DllGetClassObjectFn entry = nullptr;
  HRESULT hr = moduleEntry(path, &entry);
  if (FAILED(hr)) return hr;
  return entry(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, iid, object);
  // Released whether or not creation succeeded; the new object does not depend on this reference.
  factory->Release();
  return hr;
}

void CoFreeUnusedLibraries() {
  ModuleList& list = moduleList();
  std::lock_guard<std::recursive_mutex> held(list.lock);
  // The index moves on only when a module stays. After erasing entry 0 of two, the second one is
  // at 0 and is looked at next.
  for (size_t i = 0; i < list.modules.size();) {
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(list.modules[i].handle, "DllCanUnloadNow"));
    // A module that does not export the function can't be asked, so it stays loaded.
    if (canUnload != nullptr && canUnload() == S_OK) {
      dlclose(list.modules[i].handle);
      list.modules.erase(list.modules.begin() + long(i));
    } else {
      ++i;
    }
  }
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
  std::u16string_view wide(progId);
  std::string name = AfxUtf8FromUtf16(wide), text;
  // A missing key and a malformed identifier give the same error, so the caller can't tell them
  // apart.
  if (name.empty() || !readText(name + "\\CLSID", &text) || !ComGuidParse(text.c_str(), clsid))
    return CO_E_CLASSSTRING;
  return S_OK;
}

}  // extern "C"

size_t ComLoadedModuleCount() {
  ModuleList& list = moduleList();
  std::lock_guard<std::recursive_mutex> held(list.lock);
  return list.modules.size();
}

namespace {

struct ClipboardFormats {
  std::mutex lock;
  std::vector<std::string> names;  // format 0xC000 + index
};
ClipboardFormats& clipboardFormats() {
  static ClipboardFormats f;
  return f;
}

}  // namespace

CLIPFORMAT RegisterClipboardFormatA(const char* name) {
  if (name == nullptr || *name == 0) return 0;
  ClipboardFormats& f = clipboardFormats();
  std::lock_guard<std::mutex> g(f.lock);
  // Registering a known name returns its old number: the first name gets 0xC000, the second
  // 0xC001, and the first again 0xC000. The comparison is case-sensitive.
  for (size_t i = 0; i < f.names.size(); ++i)
    if (f.names[i] == name) return static_cast<CLIPFORMAT>(0xC000 + i);
  // With 0x3FFF names the last number given out is 0xFFFE, so the sum never overflows 16 bits.
  // Zero reports that no number is left.
  if (f.names.size() >= 0x3FFF) return 0;
  f.names.emplace_back(name);
  return static_cast<CLIPFORMAT>(0xC000 + f.names.size() - 1);
}
