/*
 * Implements the registry calls on two store files, one for the user and one for the machine. A
 * handle stands for a root, a path and the access asked for, not for loaded data, so calls that
 * look at keys or values resolve it and read the store again. Changes run through modify, which
 * locks, reloads, applies a callback and replaces the file. The class root has no file of its own:
 * reads lay the user's tree over the machine's, and a change goes to one of the two. Names are
 * compared folded but keep the spelling they were created with.
 */
#include "platform/registry/registry.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/registry/regstore.h"

namespace {

using regstore::Key;
using regstore::Store;

// kClasses is the class-root view: its paths are relative to
// "Software\Classes" of the user's and the machine's trees.
enum Root { kUser = 0, kMachine = 1, kClasses = 2 };

constexpr const char* kClassesPath = "Software\\Classes";

// Since only the path is kept, a key deleted after it was opened is noticed at the next use, which
// reports ERROR_KEY_DELETED in most calls.
struct Handle {
  Root root;
  std::string path;  // "\"-separated, case as asked for
  // The rights asked for when the key was opened. Later calls test these bits; writing to the
  // machine's store is checked separately in may_write.
  REGSAM access;
};

// Open keys by handle value. Handles are numbers that never equal a root.
struct HandleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, Handle> open;
  // Counts upwards and does not take back closed numbers, so a stale handle fails in lookup and
  // does not reach some other key.
  uintptr_t next = 0x1000;
};

HandleTable& handles() {
  static HandleTable t;
  return t;
}

// Hands out a copy made under the lock, so the caller can go on without the lock even if another
// thread closes the handle meanwhile. The predefined roots are not in the table and get an empty
// path with full access.
bool lookup(HKEY key, Handle* out) {
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) {
    Root root = key == HKEY_CURRENT_USER ? kUser : key == HKEY_LOCAL_MACHINE ? kMachine : kClasses;
    *out = Handle{root, "", KEY_ALL_ACCESS};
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
  // One variable moves both stores, for instance into a scratch folder. Without it the machine's
  // path is fixed, and XDG_CONFIG_HOME counts only when it is absolute.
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
  // Base "A" with sub "\B\\C\" gives "A\B\C": empty pieces are skipped. After the last piece start
  // is one past the end, which stops the loop.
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

// A key of one tree: the handle's own, or for the class root the path
// inside the tree named.
struct Place {
  Root root;
  std::string path;
};

// Handles of the other roots ignore the tree argument. A class-root handle with path "CLSID"
// becomes "Software\Classes\CLSID" in the tree given.
Place in_tree(const Handle& h, Root tree) {
  if (h.root != kClasses) return Place{h.root, h.path};
  return Place{tree, h.path.empty() ? kClassesPath : std::string(kClassesPath) + "\\" + h.path};
}

// Where a change goes: the class root's changes go to the user's tree, or
// to the machine's for the superuser.
Place write_place(const Handle& h) { return in_tree(h, geteuid() == 0 ? kMachine : kUser); }

// The trees a read looks in, in order.
int read_places(const Handle& h, Place out[2]) {
  if (h.root != kClasses) {
    out[0] = Place{h.root, h.path};
    return 1;
  }
  // The user's tree comes first, so its values and spellings win over the machine's.
  out[0] = in_tree(h, kUser);
  out[1] = in_tree(h, kMachine);
  return 2;
}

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
    // The store is loaded after the lock is taken, so the change builds on what the last writer
    // left and does not overwrite it with an older copy.
    LONG rc = regstore::load(file, &store);
    if (rc != ERROR_SUCCESS) return rc;
    bool changed = false;
    rc = change(store, &changed);
    // A callback that succeeds without setting changed leaves the file untouched.
    if (rc != ERROR_SUCCESS || !changed) return rc;
    return regstore::replace(file, store, root == kMachine);
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

// Takes no write lock. Running out of memory becomes an error code here, so it does not leave the
// registry calls as an exception.
LONG read_store(Root root, Store* store) {
  try {
    return regstore::load(store_file(root), store);
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

bool has_children(const Store& store, const std::string& folded) {
  // The backslash keeps a sibling such as "AB" from passing as a child of "A". The keys are
  // sorted, so if there is a child, the first key not below the prefix is one.
  std::string prefix = folded + "\\";
  auto it = store.keys.lower_bound(prefix);
  return it != store.keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

// Adds the key and every missing key above it.
void add_key(Store& s, const std::string& path) {
  // For "A\B" the first round adds "A" and the second, with no further backslash, adds the whole
  // path and ends the loop.
  for (size_t p = 0; p != std::string::npos;) {
    p = path.find('\\', p + 1);
    std::string upto = path.substr(0, p);
    // try_emplace leaves a key that is already there alone, with its values and spelling.
    s.keys.try_emplace(regstore::fold(upto), Key{upto, {}});
  }
}

// Whether the key exists in any tree the handle reads; *rc is set when a
// store could not be read.
bool key_exists(const Handle& h, LONG* rc) {
  Place places[2];
  int n = read_places(h, places);
  *rc = ERROR_SUCCESS;
  for (int i = 0; i < n; ++i) {
    Store store;
    // An unreadable store ends the search with its error, so callers have to look at rc before
    // taking false to mean that the key is missing.
    LONG r = read_store(places[i].root, &store);
    if (r != ERROR_SUCCESS) {
      *rc = r;
      return false;
    }
    if (store.keys.count(regstore::fold(places[i].path))) return true;
  }
  return h.root == kClasses && h.path.empty();  // the class root itself
}

}  // namespace

std::string reg_store_path(HKEY root) {
  if (root == HKEY_CURRENT_USER) return store_file(kUser);
  if (root == HKEY_LOCAL_MACHINE) return store_file(kMachine);
  return "";
}

// Opens or creates a key in the tree that changes go to. For the class root this means that a key
// held only by the other tree is created anew in this one and reported as new.
LONG RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, SECURITY_ATTRIBUTES*,
                    PHKEY result, LPDWORD disposition) {
  Handle parent;
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  if (!lookup(key, &parent)) return ERROR_INVALID_HANDLE;
  Handle child{parent.root, "", access};
  if (!join(parent.path, subKey, &child.path)) return ERROR_INVALID_PARAMETER;
  LONG rc;
  // The parent may have been deleted since its handle was opened; without this check add_key would
  // quietly bring it back.
  if (!key_exists(parent, &rc)) return rc != ERROR_SUCCESS ? rc : ERROR_KEY_DELETED;
  Place place = write_place(child);
  std::string folded = regstore::fold(place.path);

  Store store;
  rc = read_store(place.root, &store);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD how = REG_OPENED_EXISTING_KEY;
  // This look without the lock lets an existing key be opened without create rights or write
  // access to the store. The callback looks again under the lock, because the key may have
  // appeared in between.
  if (!store.keys.count(folded)) {
    if (!(parent.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    rc = modify(place.root, [&](Store& s, bool* changed) {
      if (s.keys.count(folded)) return ERROR_SUCCESS;  // another process was quicker
      how = REG_CREATED_NEW_KEY;
      add_key(s, place.path);
      *changed = true;
      return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
  }
  *result = add_handle(std::move(child));
  if (disposition != nullptr) *disposition = how;
  return ERROR_SUCCESS;
}

// Unlike creation, opening a class-root key succeeds if either tree has it. The access asked for
// is recorded as it stands, for later calls to test.
LONG RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  Handle parent;
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  if (!lookup(key, &parent)) return ERROR_INVALID_HANDLE;
  Handle child{parent.root, "", access};
  if (!join(parent.path, subKey, &child.path)) return ERROR_INVALID_PARAMETER;
  LONG rc;
  if (!key_exists(child, &rc)) return rc != ERROR_SUCCESS ? rc : ERROR_FILE_NOT_FOUND;
  *result = add_handle(std::move(child));
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  // The predefined roots have no table entry, so closing one succeeds and changes nothing.
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT)
    return ERROR_SUCCESS;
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
  LONG rc;
  // The callback below creates a missing class-root key, so one that has gone from both trees must
  // be caught here or it would come back.
  if (h.root == kClasses && !key_exists(h, &rc)) return rc != ERROR_SUCCESS ? rc : ERROR_KEY_DELETED;
  Place place = write_place(h);
  return modify(place.root, [&](Store& s, bool* changed) {
    auto it = s.keys.find(regstore::fold(place.path));
    if (it == s.keys.end()) {
      // A class-root key the machine's tree holds gets its copy in the tree written.
      if (h.root != kClasses) return ERROR_KEY_DELETED;
      add_key(s, place.path);
      it = s.keys.find(regstore::fold(place.path));
    }
    // An existing value is changed in place and a new one goes to the end, so overwriting does not
    // move a value in the enumeration order. A null name stands for the value with the empty name.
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
  Place places[2];
  int n = read_places(h, places);
  // Tells a missing value from a missing key at the end. The class root counts as present even
  // when neither tree has its path.
  bool keyFound = h.root == kClasses && h.path.empty();
  for (int i = 0; i < n; ++i) {
    Store store;
    LONG rc = read_store(places[i].root, &store);
    if (rc != ERROR_SUCCESS) return rc;
    auto it = store.keys.find(regstore::fold(places[i].path));
    if (it == store.keys.end()) continue;
    keyFound = true;
    const regstore::Value* v = regstore::find_value(it->second, name != nullptr ? name : "");
    // The key is in this tree but the value is not, so the next tree may still supply it.
    if (v == nullptr) continue;
    if (type != nullptr) *type = v->type;
    DWORD stored = static_cast<DWORD>(v->data.size());
    // With 10 bytes stored and room for 4, size becomes 10 and nothing is copied. A null data
    // pointer skips this test, which lets a caller ask for the size first.
    if (data != nullptr && *size < stored) {
      *size = stored;
      return ERROR_MORE_DATA;
    }
    if (data != nullptr) memcpy(data, v->data.data(), stored);
    if (size != nullptr) *size = stored;
    return ERROR_SUCCESS;
  }
  return keyFound ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

LONG RegDeleteKey(HKEY key, LPCSTR subKey) {
  Handle h;
  if (!lookup(key, &h)) return ERROR_INVALID_HANDLE;
  // An empty or null subKey leaves the handle's own path, so the key itself is deleted.
  Handle target{h.root, "", h.access};
  if (!join(h.path, subKey, &target.path)) return ERROR_INVALID_PARAMETER;
  if (target.path.empty()) return ERROR_ACCESS_DENIED;  // a root stays
  // Only one tree is changed. For an ordinary user, a class-root key that exists only in the
  // machine's tree gives ERROR_FILE_NOT_FOUND, and deleting the user's copy makes the machine's
  // values visible again.
  Place place = write_place(target);
  std::string folded = regstore::fold(place.path);
  return modify(place.root, [&](Store& s, bool* changed) {
    if (!s.keys.count(folded)) return ERROR_FILE_NOT_FOUND;
    // Keys are stored flat by path, so erasing a parent would leave its children behind without
    // one.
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
  Place place = write_place(h);
  return modify(place.root, [&](Store& s, bool* changed) {
    auto it = s.keys.find(regstore::fold(place.path));
    // For the class root the key may still exist in the tree not written to, so the answer is a
    // missing value, not a deleted key.
    if (it == s.keys.end()) return h.root == kClasses ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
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

// Builds the full merged list for each call and picks the entry at index, in order of folded
// names. Positions shift when keys change: after deleting entry 0, the next key is entry 0, so a
// loop that deletes should keep asking for the same index.
LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR keyClass,
                  LPDWORD classSize, FILETIME* lastWrite) {
  Handle h;
  if (!lookup(key, &h)) return ERROR_INVALID_HANDLE;
  if (!(h.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  if (name == nullptr || nameSize == nullptr) return ERROR_INVALID_PARAMETER;
  // Direct sub-keys of every tree read, by folded name; the first tree's
  // spelling wins.
  std::map<std::string, std::string> children;
  Place places[2];
  int n = read_places(h, places);
  bool keyFound = h.root == kClasses && h.path.empty();
  try {
    for (int i = 0; i < n; ++i) {
      Store store;
      LONG rc = read_store(places[i].root, &store);
      if (rc != ERROR_SUCCESS) return rc;
      std::string folded = regstore::fold(places[i].path);
      if (!store.keys.count(folded)) continue;
      keyFound = true;
      // At the top of a tree the prefix is empty and matches every key; there the size test below
      // drops the root's own entry.
      std::string prefix = folded.empty() ? "" : folded + "\\";
      for (auto it = store.keys.lower_bound(prefix);
           it != store.keys.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        // With prefix "P\", "P\X" is kept, while "P\X\Y" has a further backslash and is skipped as
        // a grandchild.
        if (it->first.size() == prefix.size() || it->first.find('\\', prefix.size()) != std::string::npos)
          continue;
        // The offset found in the folded name is applied to the unfolded path too, so folding must
        // not change the length.
        children.try_emplace(it->first.substr(prefix.size()), it->second.path.substr(prefix.size()));
      }
    }
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
  if (!keyFound) return ERROR_KEY_DELETED;
  if (index >= children.size()) return ERROR_NO_MORE_ITEMS;
  auto it = children.begin();
  std::advance(it, index);
  const std::string& found = it->second;
  // The size passed in counts the closing NUL but the one passed back does not: a name of 3
  // characters needs room for 4 and reports 3.
  if (found.size() >= *nameSize) {
    *nameSize = static_cast<DWORD>(found.size());
    return ERROR_MORE_DATA;
  }
  memcpy(name, found.c_str(), found.size() + 1);
  *nameSize = static_cast<DWORD>(found.size());
  if (keyClass != nullptr && classSize != nullptr && *classSize > 0) {
    keyClass[0] = 0;
    *classSize = 0;
  }
  if (lastWrite != nullptr) *lastWrite = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

// Lists values in stored order, the user's tree before the machine's. As with sub-keys, the list
// is rebuilt on each call, so an index holds only while the stores stay unchanged.
LONG RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                  LPDWORD dataSize) {
  Handle h;
  if (!lookup(key, &h)) return ERROR_INVALID_HANDLE;
  if (!(h.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (name == nullptr || nameSize == nullptr || (data != nullptr && dataSize == nullptr))
    return ERROR_INVALID_PARAMETER;
  std::vector<regstore::Value> values;
  Place places[2];
  int n = read_places(h, places);
  bool keyFound = h.root == kClasses && h.path.empty();
  try {
    for (int i = 0; i < n; ++i) {
      Store store;
      LONG rc = read_store(places[i].root, &store);
      if (rc != ERROR_SUCCESS) return rc;
      auto it = store.keys.find(regstore::fold(places[i].path));
      if (it == store.keys.end()) continue;
      keyFound = true;
      for (const regstore::Value& v : it->second.values) {
        bool seen = false;
        // A value already taken from the user's tree hides the machine's value of the same folded
        // name, matching what RegQueryValueEx returns.
        for (const regstore::Value& w : values) seen = seen || regstore::fold(w.name) == regstore::fold(v.name);
        if (!seen) values.push_back(v);
      }
    }
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
  if (!keyFound) return ERROR_KEY_DELETED;
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  const regstore::Value& v = values[index];
  if (v.name.size() >= *nameSize) {
    *nameSize = static_cast<DWORD>(v.name.size());
    return ERROR_MORE_DATA;
  }
  DWORD stored = static_cast<DWORD>(v.data.size());
  // Both sizes are tested before the first copy, so a buffer that is too small leaves name and
  // data untouched and updates just the size that fell short.
  if (data != nullptr && *dataSize < stored) {
    *dataSize = stored;
    return ERROR_MORE_DATA;
  }
  memcpy(name, v.name.c_str(), v.name.size() + 1);
  *nameSize = static_cast<DWORD>(v.name.size());
  if (type != nullptr) *type = v.type;
  if (data != nullptr) memcpy(data, v.data.data(), stored);
  if (dataSize != nullptr) *dataSize = stored;
  return ERROR_SUCCESS;
}
