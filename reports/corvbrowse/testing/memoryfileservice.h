// A remote file service in memory, for the browse component's tests: folders
// and files under roots, named glob filters, the separator of the host, the
// calls made, and failures on request. Linked only into tests.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/com/comimpl.h"
#include "reports/corvbrowse/remotefileservice.h"

namespace browse_testing {

struct MemoryEntry {
  bool folder = false;
  double size = 0;  // as the service reports it (the list shows size * 1e6)
  bool writable = true;
  std::u16string modified = u"2027-01-03 12:00:00";
};

class MemoryFileService : public ComObjectRoot, public RemoteFileService {
 public:
  static const ComInterfaceEntry* Interfaces();
  // A new service with one reference: roots as GetDrives spells them; the
  // current folder the first root; filters "All files" ("*", current) and
  // "Directories.".
  static MemoryFileService* Make(char16_t separator, std::vector<std::u16string> roots);

  // A path of the host's form ("/a/b", "C:\a\b"); folders above are made.
  void AddFolder(const std::u16string& path);
  void AddFile(const std::u16string& path, MemoryEntry entry = {});
  bool Has(const std::u16string& path) const;
  // The next calls of the named method fail with the description.
  void Fail(const std::string& method, const std::u16string& description) { m_fail[method] = description; }
  void Heal(const std::string& method) { m_fail.erase(method); }
  // "Method(argument)" per call, arguments of the string methods only.
  std::vector<std::string> calls;
  // GetPathParts spells the root with this text instead (a host whose
  // roots differ in case between the two calls).
  std::u16string pathRootSpelling;

  HRESULT GetSeparatorChar(LONG* code) override;
  HRESULT GetCurrentPath(BSTR* path) override;
  HRESULT SetCurrentPath(BSTR path) override;
  HRESULT GetCurrentFilter(BSTR* name) override;
  HRESULT SelectFilter(BSTR name) override;
  HRESULT FirstEntry(RemoteFileEntry** entry) override;
  HRESULT NextEntry(RemoteFileEntry** entry) override;
  HRESULT DeleteEntry(BSTR name) override;
  HRESULT GetPathParts(VARIANT* parts) override;
  HRESULT GetDrives(VARIANT* drives) override;
  HRESULT GetFilterNames(VARIANT* names) override;
  HRESULT CreateFolder(BSTR name) override;
  HRESULT AddFilter(BSTR name, BSTR pattern) override;
  HRESULT RemoveFilter(BSTR name) override;
  HRESULT FolderExists(BSTR name, VARIANT_BOOL* exists) override;
  HRESULT FileExists(BSTR name, VARIANT_BOOL* exists) override;

 private:
  using Parts = std::vector<std::u16string>;
  bool parse(const std::u16string& path, Parts* out) const;
  std::u16string join(const Parts& p) const;
  bool failing(const std::string& method, HRESULT* hr);
  HRESULT entry(RemoteFileEntry** out);

  char16_t m_sep = u'/';
  std::vector<std::u16string> m_roots;
  std::map<Parts, MemoryEntry> m_entries;
  Parts m_current;
  std::vector<std::pair<std::u16string, std::u16string>> m_filters;
  std::u16string m_filter = u"All files";
  std::vector<std::pair<std::u16string, MemoryEntry>> m_listing;
  size_t m_next = 0;
  std::map<std::string, std::u16string> m_fail;
};

}  // namespace browse_testing
