#include "platform/registry/registry.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/registry/regstore.h"

namespace {

using regstore::Key;
using regstore::Store;

enum Root { kUser = 0, kMachine = 1 };

struct Handle {
  Root root;
  std::string path;  // "\"-separated, case as asked for
  REGSAM access;
};

// Open keys by handle value. Handles are numbers that never equal a root.
struct HandleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, Handle> open;
  uintptr_t next = 0x1000;
};

HandleTable& handles() {
  static HandleTable t;
  return t;
}

bool lookup(HKEY key, Handle* out) {
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
    *out = Handle{key == HKEY_CURRENT_USER ? kUser : kMachine, "", KEY_ALL_ACCESS};
    return true;
  }
  HandleTable& t = handles();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.open.find(reinterpret_cast<uintptr_t>(key));
  if (it == t.open.end()) return false;
  *out = it->second;
  return true;
}

HKEY add_handle(Handle h) {
  HandleTable& t = handles();
  std::lock_guard<std::mutex> g(t.lock);
  uintptr_t id = t.next++;
  t.open.emplace(id, std::move(h));
  return reinterpret_cast<HKEY>(id);
}

std::string store_file(Root root) {
  if (const char* dir = getenv("CORVANE_REGISTRY"); dir != nullptr && *dir != 0)
    return std::string(dir) + (root == kUser ? "/user.reg" : "/machine.reg");
  if (root == kMachine) return "/etc/corvane/machine.reg";
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
    return std::string(xdg) + "/corvane/user.reg";
  const char* home = getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.config/corvane/user.reg";
}

// Joins a key's path and a sub-path into a normal path (no empty
// components); false for a component longer than a key name may be.
bool join(const std::string& base, const char* sub, std::string* out) {
  std::string all = base;
  if (sub != nullptr && *sub != 0) all += std::string("\\") + sub;
  out->clear();
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find('\\', start);
    if (end == std::string::npos) end = all.size();
    if (end - start > 255) return false;
    if (end > start) {
      if (!out->empty()) *out += '\\';
      out->append(all, start, end - start);
    }
    start = end + 1;
  }
  return true;
}

// The machine-wide store is changed only by the superuser.
bool may_write(Root root) { return root == kUser || geteuid() == 0; }

// Runs change() on the freshly read store under the store's write lock and
// stores the result when change() reports success.
template <class F>
LONG modify(Root root, F change) {
  if (!may_write(root)) return ERROR_ACCESS_DENIED;
  std::string file = store_file(root);
  try {
    regstore::WriteLock lock(file, root == kMachine);
    if (lock.status() != ERROR_SUCCESS) return lock.status();
    Store store;
    LONG rc = regstore::load(file, &store);
    if (rc != ERROR_SUCCESS) return rc;
    bool changed = false;
    rc = change(store, &changed);
    if (rc != ERROR_SUCCESS || !changed) return rc;
    return regstore::replace(file, store, root == kMachine);
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

LONG read_store(Root root, Store* store) {
  try {
    return regstore::load(store_file(root), store);
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

bool has_children(const Store& store, const std::string& folded) {
  std::string prefix = folded + "\\";
  auto it = store.keys.lower_bound(prefix);
  return it != store.keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string reg_store_path(HKEY root) {
  if (root == HKEY_CURRENT_USER) return store_file(kUser);
  if (root == HKEY_LOCAL_MACHINE) return store_file(kMachine);
  return "";
}

LONG RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, SECURITY_ATTRIBUTES*,
                    PHKEY result, LPDWORD disposition) {
  Handle parent;
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  if (!lookup(key, &parent)) return ERROR_INVALID_HANDLE;
  std::string path;
  if (!join(parent.path, subKey, &path)) return ERROR_INVALID_PARAMETER;
  std::string folded = regstore::fold(path);

  Store store;
  LONG rc = read_store(parent.root, &store);
  if (rc != ERROR_SUCCESS) return rc;
  if (!store.keys.count(regstore::fold(parent.path))) return ERROR_KEY_DELETED;
  DWORD how = REG_OPENED_EXISTING_KEY;
  if (!store.keys.count(folded)) {
    if (!(parent.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    rc = modify(parent.root, [&](Store& s, bool* changed) {
      if (s.keys.count(folded)) return ERROR_SUCCESS;  // another process was quicker
      how = REG_CREATED_NEW_KEY;
      // The key and every missing key above it.
      for (size_t p = 0; p != std::string::npos;) {
        p = path.find('\\', p + 1);
        std::string upto = path.substr(0, p);
        s.keys.try_emplace(regstore::fold(upto), Key{upto, {}});
      }
      *changed = true;
      return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
  }
  *result = add_handle(Handle{parent.root, path, access});
  if (disposition != nullptr) *disposition = how;
  return ERROR_SUCCESS;
}

LONG RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  Handle parent;
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  if (!lookup(key, &parent)) return ERROR_INVALID_HANDLE;
  std::string path;
  if (!join(parent.path, subKey, &path)) return ERROR_INVALID_PARAMETER;
  Store store;
  LONG rc = read_store(parent.root, &store);
  if (rc != ERROR_SUCCESS) return rc;
  if (!store.keys.count(regstore::fold(path))) return ERROR_FILE_NOT_FOUND;
  *result = add_handle(Handle{parent.root, path, access});
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  HandleTable& t = handles();
  std::lock_guard<std::mutex> g(t.lock);
  return t.open.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegSetValueEx(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  Handle h;
  if (!lookup(key, &h)) return ERROR_INVALID_HANDLE;
  if (!(h.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  std::string valueName = name != nullptr ? name : "";
  std::string bytes(reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
  return modify(h.root, [&](Store& s, bool* changed) {
    auto it = s.keys.find(regstore::fold(h.path));
    if (it == s.keys.end()) return ERROR_KEY_DELETED;
    if (regstore::Value* v = regstore::find_value(it->second, valueName)) {
      v->type = type;
      v->data = bytes;
    } else {
      it->second.values.push_back({valueName, type, bytes});
    }
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegQueryValueEx(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  Handle h;
  if (!lookup(key, &h)) return ERROR_INVALID_HANDLE;
  if (!(h.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  Store store;
  LONG rc = read_store(h.root, &store);
  if (rc != ERROR_SUCCESS) return rc;
  auto it = store.keys.find(regstore::fold(h.path));
  if (it == store.keys.end()) return ERROR_KEY_DELETED;
  const regstore::Value* v = regstore::find_value(it->second, name != nullptr ? name : "");
  if (v == nullptr) return ERROR_FILE_NOT_FOUND;
  if (type != nullptr) *type = v->type;
  DWORD stored = static_cast<DWORD>(v->data.size());
  if (data != nullptr && *size < stored) {
    *size = stored;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr) memcpy(data, v->data.data(), stored);
  if (size != nullptr) *size = stored;
  return ERROR_SUCCESS;
}

LONG RegDeleteKey(HKEY key, LPCSTR subKey) {
  Handle h;
  if (!lookup(key, &h)) return ERROR_INVALID_HANDLE;
  std::string path;
  if (!join(h.path, subKey, &path)) return ERROR_INVALID_PARAMETER;
  if (path.empty()) return ERROR_ACCESS_DENIED;  // a root stays
  std::string folded = regstore::fold(path);
  return modify(h.root, [&](Store& s, bool* changed) {
    if (!s.keys.count(folded)) return ERROR_FILE_NOT_FOUND;
    if (has_children(s, folded)) return ERROR_ACCESS_DENIED;
    s.keys.erase(folded);
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValue(HKEY key, LPCSTR name) {
  Handle h;
  if (!lookup(key, &h)) return ERROR_INVALID_HANDLE;
  if (!(h.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  std::string want = regstore::fold(name != nullptr ? name : "");
  return modify(h.root, [&](Store& s, bool* changed) {
    auto it = s.keys.find(regstore::fold(h.path));
    if (it == s.keys.end()) return ERROR_KEY_DELETED;
    auto& values = it->second.values;
    for (auto v = values.begin(); v != values.end(); ++v) {
      if (regstore::fold(v->name) == want) {
        values.erase(v);
        *changed = true;
        return ERROR_SUCCESS;
      }
    }
    return ERROR_FILE_NOT_FOUND;
  });
}
