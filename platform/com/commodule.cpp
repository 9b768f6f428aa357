// A server module's object table, class factories and registration.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/comsrv.h"
#include "platform/registry/registry.h"

namespace {

// The factory of one object-table row; its count is its own (a kept
// factory does not hold the module).
class ClassFactory final : public IClassFactory {
 public:
  ClassFactory(ComModule* module, const ComClassEntry* entry) : m_module(module), m_entry(entry) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return m_count.fetch_add(1) + 1; }
  ULONG Release() override {
    ULONG n = m_count.fetch_sub(1) - 1;
    if (n == 0) std::unique_ptr<ClassFactory> owner(this);
    return n;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return m_entry->create(m_module, outer, iid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      m_module->Lock();
    else
      m_module->Unlock();
    return S_OK;
  }

 private:
  std::atomic<ULONG> m_count{0};
  ComModule* m_module;
  const ComClassEntry* m_entry;
};

std::string replaceModule(const char* text, const char* modulePath) {
  std::string out = text != nullptr ? text : "";
  const std::string marker = "%MODULE%";
  for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at)) {
    out.replace(at, marker.size(), modulePath);
    at += strlen(modulePath);
  }
  return out;
}

LONG writeRow(const ComRegRow& row, const char* modulePath) {
  HKEY k = nullptr;
  LONG rc = RegCreateKeyEx(HKEY_CLASSES_ROOT, row.key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  if (row.kind == ComRegKind::Text) {
    std::string text = replaceModule(row.text, modulePath);
    rc = RegSetValueEx(k, row.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
  } else if (row.kind == ComRegKind::Dword) {
    rc = RegSetValueEx(k, row.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&row.dword), sizeof row.dword);
  }
  RegCloseKey(k);
  return rc;
}

size_t depth(const std::string& key) { return size_t(std::count(key.begin(), key.end(), '\\')); }

// Deletes keys deepest first, with the keys above them that the creation
// made, down to the top-level folder ("CLSID" stays); the ones missing or
// still holding others are left.
void deleteKeys(std::vector<std::string> keys) {
  for (size_t i = 0, n = keys.size(); i < n; ++i) {
    const std::string key = keys[i];  // the list grows below
    for (size_t cut = key.rfind('\\'); cut != std::string::npos && cut > 0; cut = key.rfind('\\', cut - 1)) {
      std::string above = key.substr(0, cut);
      if (above.find('\\') == std::string::npos) break;
      if (std::find(keys.begin(), keys.end(), above) == keys.end()) keys.push_back(above);
    }
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
  for (const std::string& k : keys) RegDeleteKey(HKEY_CLASSES_ROOT, k.c_str());
}

std::string typeLibKey(const ComTypeLib& lib) {
  char id[39];
  ComGuidText(*lib.libid, id);
  return std::string("TypeLib\\") + id;
}

std::string versionText(const ComTypeLib& lib) {
  char v[24];
  snprintf(v, sizeof v, "%u.%u", unsigned(lib.major), unsigned(lib.minor));
  return v;
}

}  // namespace

HRESULT ComRegisterRows(const ComRegRow* rows, size_t count, const char* modulePath) {
  for (size_t i = 0; i < count; ++i)
    if (writeRow(rows[i], modulePath) != ERROR_SUCCESS) return SELFREG_E_CLASS;
  return S_OK;
}

HRESULT ComUnregisterRows(const ComRegRow* rows, size_t count) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < count; ++i)
    if (std::find(keys.begin(), keys.end(), rows[i].key) == keys.end()) keys.emplace_back(rows[i].key);
  deleteKeys(std::move(keys));
  return S_OK;
}

HRESULT ComRegisterTypeLib(const ComTypeLib& lib, const char* modulePath) {
  std::string version = typeLibKey(lib) + "\\" + versionText(lib);
  std::string platform = version + "\\0\\linux64";
  const ComRegRow rows[] = {{version.c_str(), nullptr, ComRegKind::Text, lib.helpString, 0},
                            {platform.c_str(), nullptr, ComRegKind::Text, "%MODULE%", 0}};
  return ComRegisterRows(rows, 2, modulePath);
}

HRESULT ComUnregisterTypeLib(const ComTypeLib& lib) {
  std::string version = typeLibKey(lib) + "\\" + versionText(lib);
  deleteKeys({version + "\\0\\linux64"});
  return S_OK;
}

std::string ComModulePathOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return "";
  return resolved;
}

ComModule::ComModule(const ComClassEntry* classes, size_t count, const ComTypeLib* typeLib)
    : m_classes(classes), m_count(count), m_typeLib(typeLib),
      m_factories(static_cast<IClassFactory**>(calloc(count > 0 ? count : 1, sizeof(IClassFactory*)))) {
  for (size_t i = 0; i < count; ++i)
    if (classes[i].classInit != nullptr) classes[i].classInit();
}

ComModule::~ComModule() {
  for (size_t i = 0; i < m_count; ++i) {
    if (m_factories != nullptr && m_factories[i] != nullptr) m_factories[i]->Release();
    if (m_classes[i].classTerm != nullptr) m_classes[i].classTerm();
  }
  free(m_factories);
}

HRESULT ComModule::GetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  for (size_t i = 0; i < m_count; ++i) {
    if (!IsEqualCLSID(*m_classes[i].clsid, clsid)) continue;
    IClassFactory* factory;
    {
      std::lock_guard<std::mutex> held(m_lock);
      if (m_factories == nullptr) return E_OUTOFMEMORY;
      if (m_factories[i] == nullptr) {
        try {
          m_factories[i] = std::make_unique<ClassFactory>(this, &m_classes[i]).release();
        } catch (const std::bad_alloc&) {
          return E_OUTOFMEMORY;
        }
        m_factories[i]->AddRef();  // the module's reference
      }
      factory = m_factories[i];
    }
    HRESULT hr = factory->QueryInterface(iid, object);
    return FAILED(hr) && hr != E_NOINTERFACE ? CLASS_E_CLASSNOTAVAILABLE : hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComModule::RegisterServer() {
  std::string path = Path();
  if (path.empty()) return E_FAIL;
  for (size_t i = 0; i < m_count; ++i) {
    HRESULT hr = ComRegisterRows(m_classes[i].rows, m_classes[i].rowCount, path.c_str());
    if (FAILED(hr)) return hr;
  }
  return m_typeLib != nullptr ? ComRegisterTypeLib(*m_typeLib, path.c_str()) : S_OK;
}

HRESULT ComModule::UnregisterServer() {
  for (size_t i = 0; i < m_count; ++i) ComUnregisterRows(m_classes[i].rows, m_classes[i].rowCount);
  if (m_typeLib != nullptr) ComUnregisterTypeLib(*m_typeLib);
  return S_OK;
}
