// Module registration with the console's layout, and resource strings.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "explorer/snapin/mmcx/mmcx.h"
#include "platform/afx/afxres.h"
#include "platform/registry/registry.h"

namespace {

// The module whose string table the lookups below read. While it is null, resourceText fails, so
// the LoadResourceString functions return E_FAIL. Being atomic, it can be set and read on
// different threads without a data race.
std::atomic<HINSTANCE> g_resources{nullptr};

// The snap-in and node-type keys follow the class root's rule: the user's
// tree, the machine's for the superuser.
HKEY consoleRoot() { return geteuid() == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// Both prefixes end in a backslash, so the text of a GUID can be appended directly to name a
// sub-key.
const std::string kSnapIns = "Software\\Microsoft\\MMC\\SnapIns\\";
const std::string kNodeTypes = "Software\\Microsoft\\MMC\\NodeTypes\\";

// A null name writes the key's default value.
void setValue(const std::string& key, const char* name, const std::string& text) {
  HKEY k = nullptr;
  if (RegCreateKeyEx(consoleRoot(), key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
      ERROR_SUCCESS)
    return;
  // REG_SZ data counts its terminator, hence the size + 1: a 12-character description is stored as
  // 13 bytes.
  RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                static_cast<DWORD>(text.size() + 1));
  RegCloseKey(k);
}

// For keys whose mere presence carries the meaning, such as StandAlone. A key that exists already
// is opened and keeps its contents.
void createKey(const std::string& key) {
  HKEY k = nullptr;
  if (RegCreateKeyEx(consoleRoot(), key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) == ERROR_SUCCESS)
    RegCloseKey(k);
}

// Deletes a key and its sub-keys, deepest first; a key whose sub-key
// cannot go stays.
bool deleteTree(HKEY root, const std::string& key) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(root, key.c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return true;
  // The names are gathered first and the keys deleted after the walk, because a deletion during it
  // would shift the indexes RegEnumKeyEx counts by and skip sub-keys.
  std::vector<std::string> children;
  char name[256];
  for (DWORD i = 0;; ++i) {
    // RegEnumKeyEx overwrites size with the length of the name it found, so the full buffer size
    // has to be given again on each turn.
    DWORD size = sizeof name;
    if (RegEnumKeyEx(k, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.emplace_back(name, size);
  }
  RegCloseKey(k);
  bool all = true;
  // The recursive call stands left of &&, so the remaining sub-keys are still tried after one has
  // failed.
  for (const std::string& c : children) all = deleteTree(root, key + "\\" + c) && all;
  return all && RegDeleteKey(root, key.c_str()) == ERROR_SUCCESS;
}

// An id without a resource gives the empty string, and the registration goes on with an empty
// description.
std::string name63(UINT id) {
  char* text = nullptr;
  if (FAILED(LoadResourceStringA(id, &text))) return std::string();
  std::string s(text);
  free(text);
  if (s.size() > 63) s.resize(63);
  return s;
}

// The resource text, cut at 255 characters (UTF-16 units).
bool resourceText(UINT id, std::u16string* out) {
  const auto* utf8 = static_cast<const char*>(AfxFindResource(MmcXResourceModule(), RT_STRING, id));
  if (utf8 == nullptr || MmcXResourceModule() == nullptr) return false;
  *out = AfxUtf16FromUtf8(utf8);
  if (out->size() > 255) out->resize(255);
  return true;
}

}  // namespace

void MmcXSetResourceModule(HINSTANCE module) { g_resources = module; }
HINSTANCE MmcXResourceModule() { return g_resources.load(); }

std::string MmcXGuidToString(const GUID& guid) {
  // A GUID's text is 38 characters with its braces and hyphens, 39 with the terminator, so 40
  // units hold it.
  OLECHAR text[40];
  StringFromGUID2(guid, text, 40);
  return AfxUtf8FromUtf16(text);
}

// Writes or removes the COM class rows and the key under SnapIns. Writing sets About to the
// snap-in's own class id, so MmcXRegisterAbout has to come after this call, or its value is
// overwritten.
HRESULT MmcXRegisterSnapin(UINT nameId, const char* progId, const CLSID& clsid, const GUID* typeLib, BOOL reg) {
  std::string id = MmcXGuidToString(clsid), prog = progId != nullptr ? progId : "";
  // Cuts at the last dot: "corvtest.TestSnapin.1" gives "corvtest.TestSnapin". A program id
  // without a dot stays whole.
  std::string independent = prog.substr(0, prog.rfind('.') == std::string::npos ? prog.size() : prog.rfind('.'));
  std::string description = name63(nameId), clsidKey = "CLSID\\" + id;
  std::string lib = typeLib != nullptr ? MmcXGuidToString(*typeLib) : "";
  // Owns the key texts that the rows point into. It has to outlive the rows and must not grow once
  // they are built, since a reallocation can leave their c_str pointers dangling.
  std::vector<std::string> keep = {prog, prog + "\\CLSID", independent, independent + "\\CLSID", clsidKey,
                                   clsidKey + "\\ProgID", clsidKey + "\\VersionIndependentProgID",
                                   clsidKey + "\\InprocServer32", clsidKey + "\\TypeLib"};
  std::vector<ComRegRow> rows = {
      {keep[0].c_str(), nullptr, ComRegKind::Text, description.c_str(), 0},
      {keep[1].c_str(), nullptr, ComRegKind::Text, id.c_str(), 0},
      {keep[2].c_str(), nullptr, ComRegKind::Text, description.c_str(), 0},
      {keep[3].c_str(), nullptr, ComRegKind::Text, id.c_str(), 0},
      {keep[4].c_str(), nullptr, ComRegKind::Text, description.c_str(), 0},
      {keep[5].c_str(), nullptr, ComRegKind::Text, prog.c_str(), 0},
      {keep[6].c_str(), nullptr, ComRegKind::Text, independent.c_str(), 0},
      {keep[7].c_str(), nullptr, ComRegKind::Text, "%MODULE%", 0},
      {keep[7].c_str(), "ThreadingModel", ComRegKind::Text, "Apartment", 0},
  };
  if (typeLib != nullptr) rows.push_back({keep[8].c_str(), nullptr, ComRegKind::Text, lib.c_str(), 0});
  if (!reg) {
    ComUnregisterRows(rows.data(), rows.size());
    // Deletes whatever still lies below the class keys, beyond the rows named above.
    for (const std::string& k : {prog, independent, clsidKey}) deleteTree(HKEY_CLASSES_ROOT, k);
    deleteTree(consoleRoot(), kSnapIns + id);
    return S_OK;
  }
  // The address of this function tells which module's path is wanted; that path replaces %MODULE%
  // in the InprocServer32 row.
  ComRegisterRows(rows.data(), rows.size(), ComModulePathOf(reinterpret_cast<const void*>(&MmcXRegisterSnapin)).c_str());
  setValue(kSnapIns + id, nullptr, description);
  setValue(kSnapIns + id, "NameString", description);
  setValue(kSnapIns + id, "About", id);
  return S_OK;
}

HRESULT MmcXRegisterAbout(const CLSID& clsid, const CLSID& about, BOOL reg) {
  // Removal needs no step here: the value lies in the SnapIns key that MmcXRegisterSnapin deletes
  // with its whole tree.
  if (reg) setValue(kSnapIns + MmcXGuidToString(clsid), "About", MmcXGuidToString(about));
  return S_OK;
}

HRESULT MmcXRegisterStandAlone(const CLSID& clsid, BOOL reg) {
  if (reg) createKey(kSnapIns + MmcXGuidToString(clsid) + "\\StandAlone");
  return S_OK;
}

// A node type is written in two places: in the list below its snap-in, and as a key of its own
// where extensions attach. Removal deletes the second with its extensions; the list goes when the
// snap-in's key does.
HRESULT MmcXRegisterNodeType(const CLSID& clsid, const GUID& nodeType, BOOL reg) {
  std::string type = MmcXGuidToString(nodeType);
  if (!reg) {
    deleteTree(consoleRoot(), kNodeTypes + type);
    return S_OK;
  }
  setValue(kSnapIns + MmcXGuidToString(clsid) + "\\NodeTypes\\" + type, nullptr, type);
  createKey(kNodeTypes + type);
  return S_OK;
}

HRESULT MmcXRegisterExtension(const CLSID& extension, const GUID& parentNodeType, int kind, BOOL reg) {
  static const char* kinds[] = {"Extensions\\NameSpace", "Extensions\\ContextMenu", "Extensions\\Toolbar",
                                "Extensions\\PropertySheet", "Extensions\\Task", "Dynamic Extensions"};
  // Guards the index into kinds: 0 to 5 are valid, and 6 is refused before the registry is
  // touched.
  if (kind < 0 || kind > 5) return E_FAIL;
  std::string key = kNodeTypes + MmcXGuidToString(parentNodeType) + "\\" + kinds[kind];
  HKEY k = nullptr;
  // Removing a value creates no key on the way.
  LONG rc = reg ? RegCreateKeyEx(consoleRoot(), key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr)
                : RegOpenKeyEx(consoleRoot(), key.c_str(), 0, KEY_ALL_ACCESS, &k);
  if (rc != ERROR_SUCCESS) return S_OK;
  // The extension's class id is the value's name, so registering it twice rewrites one value
  // instead of adding another.
  std::string name = MmcXGuidToString(extension);
  if (reg) {
    static const BYTE empty[2] = {0, 0};  // the empty text, two bytes
    RegSetValueEx(k, name.c_str(), 0, REG_SZ, empty, 2);
  } else {
    RegDeleteValue(k, name.c_str());
  }
  RegCloseKey(k);
  return S_OK;
}

// The text comes from the COM task allocator by way of CoTaskDupW, so the caller frees it with
// CoTaskMemFree.
HRESULT LoadResourceStringCoTaskW(UINT id, LPOLESTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::u16string w;
  if (!resourceText(id, &w)) return E_FAIL;
  return CoTaskDupW(w.c_str(), out);
}

// The caller owns the text and releases it with free, not CoTaskMemFree. On failure it gets null,
// so freeing it anyway does no harm.
HRESULT LoadResourceStringA(UINT id, char** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::u16string w;
  if (!resourceText(id, &w)) return E_FAIL;
  // The cut is made in UTF-16 units but the size is taken after conversion: 255 units can need up
  // to 765 bytes in UTF-8.
  std::string a = AfxUtf8FromUtf16(w);
  *out = static_cast<char*>(malloc(a.size() + 1));
  if (*out == nullptr) return E_OUTOFMEMORY;
  memcpy(*out, a.c_str(), a.size() + 1);
  return S_OK;
}

// Wide like LoadResourceStringCoTaskW, but allocated with malloc: the two results must not be
// freed by each other's function.
HRESULT LoadResourceStringW(UINT id, LPOLESTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  std::u16string w;
  if (!resourceText(id, &w)) return E_FAIL;
  *out = static_cast<LPOLESTR>(malloc((w.size() + 1) * sizeof(OLECHAR)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  memcpy(*out, w.c_str(), (w.size() + 1) * sizeof(OLECHAR));
  return S_OK;
}

HRESULT AnsiToCoTaskW(const char* text, LPOLESTR* out) {
  if (out == nullptr) return E_POINTER;
  std::u16string w = AfxUtf16FromUtf8(text != nullptr ? text : "");
  return CoTaskDupW(w.c_str(), out);
}

// A null text is copied as the empty string: n stays 0 and one unit is allocated for the
// terminator.
HRESULT CoTaskDupW(LPCOLESTR text, LPOLESTR* out) {
  if (out == nullptr) return E_POINTER;
  size_t n = 0;
  while (text != nullptr && text[n] != 0) ++n;
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc((n + 1) * sizeof(OLECHAR)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  // memcpy must not be given a null source even for zero bytes, and text can be null here.
  if (n != 0) memcpy(*out, text, n * sizeof(OLECHAR));
  (*out)[n] = 0;
  return S_OK;
}
