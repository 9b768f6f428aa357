/*
 * Plays a remote host in memory. Folders and files share one map keyed by the parts of their path,
 * so {"/", "a", "b"} stands for /a/b; parse turns text into such a key, starting at a root or the
 * current folder, and join turns a key back into text. FirstEntry takes a snapshot of the current
 * folder, and entry hands it out one item at a time. Methods that record themselves in calls do so
 * before checking for a requested failure, so failed calls are recorded too.
 */
#include "reports/corvbrowse/testing/memoryfileservice.h"

#include <algorithm>

namespace browse_testing {

namespace {

std::u16string text(BSTR b) { return b != nullptr ? std::u16string(b, SysStringLen(b)) : std::u16string(); }
BSTR bstr(const std::u16string& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

// Folds A to Z only; other characters compare by their exact code.
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool same(const std::u16string& a, const std::u16string& b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return fold(x) == fold(y);
         });
}

// Glob with * and ?, any case.
bool matches(const char16_t* p, const char16_t* s) {
  if (*p == 0) return *s == 0;
  // A star either matches nothing or takes one character and stays. "*.txt" against "a.txt" takes
  // the "a", then matches ".txt" with the rest. An empty pattern matches only an empty name.
  if (*p == u'*') return matches(p + 1, s) || (*s != 0 && matches(p, s + 1));
  return *s != 0 && (*p == u'?' || fold(*p) == fold(*s)) && matches(p + 1, s + 1);
}

HRESULT strings(const std::vector<std::u16string>& items, VARIANT* out) { return RemoteFileStrings(items, out); }

class MemoryFileEntry : public ComObjectRoot, public RemoteFileEntry {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {{nullptr, nullptr}};
    return rows;
  }
  std::u16string name, path;
  MemoryEntry e;
  double Size() override { return e.size; }
  BSTR Modified() override { return bstr(e.modified); }
  VARIANT_BOOL IsWritable() override { return e.writable ? VARIANT_TRUE : VARIANT_FALSE; }
  BSTR Name() override { return bstr(name); }
  BSTR FullPath() override { return bstr(path); }
  VARIANT_BOOL IsReadable() override { return VARIANT_TRUE; }
  VARIANT_BOOL IsFolder() override { return e.folder ? VARIANT_TRUE : VARIANT_FALSE; }
};

}  // namespace

const ComInterfaceEntry* MemoryFileService::Interfaces() {
  static const ComInterfaceEntry rows[] = {ComEntry<MemoryFileService, RemoteFileService>(IID_RemoteFileService),
                                           {nullptr, nullptr}};
  return rows;
}

MemoryFileService* MemoryFileService::Make(char16_t separator, std::vector<std::u16string> roots) {
  ComObject<MemoryFileService>* made = nullptr;
  if (FAILED(ComObject<MemoryFileService>::New(nullptr, nullptr, &made))) return nullptr;
  made->m_sep = separator;
  made->m_roots = std::move(roots);
  for (const std::u16string& r : made->m_roots) made->m_entries[{r}].folder = true;
  // At least one root is needed: at(0) throws on an empty list.
  made->m_current = {made->m_roots.at(0)};
  // "Directories." has an empty pattern because FirstEntry recognises it by name and does not
  // match files under it.
  made->m_filters = {{u"All files", u"*"}, {kDirectoriesFilter, u""}};
  return made;
}

// With separator "\" and root "C:", the path "c:\a\..\b" becomes {"C:", "b"}. The root is found in
// any case and takes its listed spelling, ".." drops a part but not the root, and empty parts and
// "." are skipped. Only the text is examined; whether an entry exists is for the caller to look
// up.
bool MemoryFileService::parse(const std::u16string& path, Parts* out) const {
  Parts p;
  size_t at = 0;
  if (m_sep == u'/' && !path.empty() && path[0] == u'/') {
    p.push_back(u"/");
    at = 1;
  } else {
    size_t first = path.find(m_sep);
    std::u16string head = path.substr(0, first);
    auto root = std::find_if(m_roots.begin(), m_roots.end(), [&](const std::u16string& r) { return same(r, head); });
    if (m_sep != u'/' && root != m_roots.end()) {
      p.push_back(*root);
      // A bare "C:" has no separator after it; at then goes to the end, so the root is not read
      // again as a part.
      at = first == std::u16string::npos ? path.size() : first + 1;
    } else {
      // No root in front, so the path continues from the current folder; at is still 0 and the
      // first part is read as a name.
      p = m_current;
    }
  }
  while (at < path.size()) {
    size_t end = path.find(m_sep, at);
    if (end == std::u16string::npos) end = path.size();
    std::u16string part = path.substr(at, end - at);
    if (part == u"..") {
      if (p.size() > 1) p.pop_back();
    } else if (!part.empty() && part != u".") {
      p.push_back(part);
    }
    at = end + 1;
  }
  if (p.empty()) return false;
  *out = p;
  return true;
}

// Needs at least one part. {"/", "a"} gives "/a" because the root already ends in the separator,
// {"C:", "a"} gives "C:\a", and a root alone is closed with a separator: "C:\".
std::u16string MemoryFileService::join(const Parts& p) const {
  std::u16string s = p[0];
  for (size_t i = 1; i < p.size(); ++i) s += (s.back() == m_sep ? u"" : std::u16string(1, m_sep)) + p[i];
  if (p.size() == 1 && s.back() != m_sep) s += m_sep;
  return s;
}

void MemoryFileService::AddFolder(const std::u16string& path) {
  Parts p;
  if (!parse(path, &p)) return;
  // Marks each leading run of parts as a folder: /a/b enters {"/"}, {"/", "a"} and {"/", "a",
  // "b"}. Repeating a path does no harm.
  for (size_t n = 1; n <= p.size(); ++n) m_entries[Parts(p.begin(), p.begin() + static_cast<long>(n))].folder = true;
}

void MemoryFileService::AddFile(const std::u16string& path, MemoryEntry entry) {
  Parts p;
  // A root alone cannot be a file, so a path of one part is ignored.
  if (!parse(path, &p) || p.size() < 2) return;
  AddFolder(join(Parts(p.begin(), p.end() - 1)));
  // The entry is stored as a file whatever the caller set in it.
  entry.folder = false;
  m_entries[p] = entry;
}

bool MemoryFileService::Has(const std::u16string& path) const {
  Parts p;
  return parse(path, &p) && m_entries.count(p) != 0;
}

bool MemoryFileService::failing(const std::string& method, HRESULT* hr) {
  // The request is looked up, not used up: the method keeps failing until Heal removes it.
  auto it = m_fail.find(method);
  if (it == m_fail.end()) return false;
  *hr = RemoteFileFailure(it->second);
  return true;
}

// Leaves the calling method with the requested failure, so it belongs before any change to the
// service's state and before results are written.
#define MEMORY_FAIL(name)                      \
  do {                                         \
    HRESULT failed = S_OK;                     \
    if (failing(name, &failed)) return failed; \
  } while (false)

HRESULT MemoryFileService::GetSeparatorChar(LONG* code) {
  MEMORY_FAIL("GetSeparatorChar");
  *code = m_sep;
  return S_OK;
}

HRESULT MemoryFileService::GetCurrentPath(BSTR* path) {
  MEMORY_FAIL("GetCurrentPath");
  *path = bstr(join(m_current));
  return S_OK;
}

HRESULT MemoryFileService::SetCurrentPath(BSTR path) {
  calls.push_back("SetCurrentPath(" + AfxUtf8FromUtf16(text(path)) + ")");
  MEMORY_FAIL("SetCurrentPath");
  Parts p;
  // An unknown path and a file fail alike, and the current folder stays as it was. Below the root,
  // names must match the stored ones in case, because the map compares keys exactly.
  auto it = parse(text(path), &p) ? m_entries.find(p) : m_entries.end();
  if (it == m_entries.end() || !it->second.folder) return RemoteFileFailure(u"The folder " + text(path) + u" does not exist.");
  m_current = p;
  return S_OK;
}

HRESULT MemoryFileService::GetCurrentFilter(BSTR* name) {
  MEMORY_FAIL("GetCurrentFilter");
  *name = bstr(m_filter);
  return S_OK;
}

HRESULT MemoryFileService::SelectFilter(BSTR name) {
  calls.push_back("SelectFilter(" + AfxUtf8FromUtf16(text(name)) + ")");
  MEMORY_FAIL("SelectFilter");
  for (const auto& f : m_filters)
    if (f.first == text(name)) {
      m_filter = f.first;
      return S_OK;
    }
  return RemoteFileFailure(u"No filter " + text(name));
}

HRESULT MemoryFileService::entry(RemoteFileEntry** out) {
  *out = nullptr;
  if (m_next >= m_listing.size()) return S_FALSE;
  ComObject<MemoryFileEntry>* made = nullptr;
  HRESULT hr = ComObject<MemoryFileEntry>::New(nullptr, nullptr, &made);
  if (FAILED(hr)) return hr;
  made->name = m_listing[m_next].first;
  made->e = m_listing[m_next].second;
  // Moves on only once the object exists, so a failed New does not skip an item.
  ++m_next;
  *out = made;
  return S_OK;
}

HRESULT MemoryFileService::FirstEntry(RemoteFileEntry** out) {
  calls.push_back("FirstEntry");
  MEMORY_FAIL("FirstEntry");
  // Stays "*" when the current filter is not in the list, as after RemoveFilter, which does not
  // change m_filter.
  std::u16string pattern = u"*";
  for (const auto& f : m_filters)
    if (f.first == m_filter) pattern = f.second;
  const bool foldersOnly = m_filter == kDirectoriesFilter;
  m_listing.clear();
  for (const auto& [p, e] : m_entries) {
    // Takes direct children only: for {"/", "a"}, the key {"/", "a", "b"} is listed and {"/", "a",
    // "b", "c"} is not. The length test comes first, so std::equal does not read past a shorter
    // key. Map order makes the listing sorted by name.
    if (p.size() != m_current.size() + 1 || !std::equal(m_current.begin(), m_current.end(), p.begin())) continue;
    // Folders are listed under every filter; the pattern applies to files alone. Items are copied,
    // so later changes to the map show only after the next FirstEntry.
    if (e.folder || (!foldersOnly && matches(pattern.c_str(), p.back().c_str()))) m_listing.push_back({p.back(), e});
  }
  m_next = 0;
  return entry(out);
}

HRESULT MemoryFileService::NextEntry(RemoteFileEntry** out) {
  MEMORY_FAIL("NextEntry");
  return entry(out);
}

HRESULT MemoryFileService::DeleteEntry(BSTR name) {
  Parts p;
  if (!parse(text(name), &p) || m_entries.erase(p) == 0) return RemoteFileFailure(u"No entry " + text(name));
  return S_OK;
}

HRESULT MemoryFileService::GetPathParts(VARIANT* parts) {
  MEMORY_FAIL("GetPathParts");
  Parts p = m_current;
  // Changes the root in the copy only; m_current keeps the spelling its key in the map needs.
  if (!pathRootSpelling.empty()) p[0] = pathRootSpelling;
  return strings(p, parts);
}

HRESULT MemoryFileService::GetDrives(VARIANT* drives) {
  MEMORY_FAIL("GetDrives");
  return strings(m_roots, drives);
}

HRESULT MemoryFileService::GetFilterNames(VARIANT* names) {
  MEMORY_FAIL("GetFilterNames");
  std::vector<std::u16string> n;
  for (const auto& f : m_filters) n.push_back(f.first);
  return strings(n, names);
}

HRESULT MemoryFileService::CreateFolder(BSTR name) {
  calls.push_back("CreateFolder(" + AfxUtf8FromUtf16(text(name)) + ")");
  MEMORY_FAIL("CreateFolder");
  Parts p;
  if (!parse(text(name), &p)) return RemoteFileFailure(u"Bad name");
  Parts parent(p.begin(), p.end() - 1);
  // Refuses a name that is already taken by a file or folder, a path of one part, and a parent
  // that is absent or a file. Unlike AddFolder, it does not make the folders above.
  if (m_entries.count(p) != 0 || parent.empty() || !m_entries[parent].folder)
    return RemoteFileFailure(u"The folder " + text(name) + u" cannot be made.");
  m_entries[p].folder = true;
  return S_OK;
}

HRESULT MemoryFileService::AddFilter(BSTR name, BSTR pattern) {
  calls.push_back("AddFilter(" + AfxUtf8FromUtf16(text(name)) + "," + AfxUtf8FromUtf16(text(pattern)) + ")");
  MEMORY_FAIL("AddFilter");
  for (auto& f : m_filters)
    if (f.first == text(name)) {
      // A known name gets the new pattern in place, so names stay unique and keep their order.
      f.second = text(pattern);
      return S_OK;
    }
  m_filters.push_back({text(name), text(pattern)});
  return S_OK;
}

HRESULT MemoryFileService::RemoveFilter(BSTR name) {
  calls.push_back("RemoveFilter(" + AfxUtf8FromUtf16(text(name)) + ")");
  MEMORY_FAIL("RemoveFilter");
  // Removing a name that is not there succeeds too.
  std::erase_if(m_filters, [&](const auto& f) { return f.first == text(name); });
  return S_OK;
}

HRESULT MemoryFileService::FolderExists(BSTR name, VARIANT_BOOL* exists) {
  MEMORY_FAIL("FolderExists");
  Parts p;
  // A missing path is no failure: the answer is VARIANT_FALSE with S_OK, as it is for a file.
  auto it = parse(text(name), &p) ? m_entries.find(p) : m_entries.end();
  *exists = it != m_entries.end() && it->second.folder ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT MemoryFileService::FileExists(BSTR name, VARIANT_BOOL* exists) {
  MEMORY_FAIL("FileExists");
  Parts p;
  // Also false for a folder, so a path is free only when FolderExists denies it as well.
  auto it = parse(text(name), &p) ? m_entries.find(p) : m_entries.end();
  *exists = it != m_entries.end() && !it->second.folder ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

}  // namespace browse_testing
