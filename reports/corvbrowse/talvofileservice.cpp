/*
 * Adapts a CDirectoryManager to the RemoteFileService interface. Calls on the folder manager run
 * inside guarded, which turns its exceptions into failure codes with a description. Names of files
 * and folders first go through resolve, which makes them paths under the current folder, and each
 * listed entry is copied into an object of its own. The folders-only filter lives here as a flag:
 * selecting it is not passed on, and next applies it while listing.
 */
#include "reports/corvbrowse/talvofileservice.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/com/comimpl.h"
#include "talvo/jni/talvojni.h"

namespace {

// The length is taken from the BSTR itself, not from a terminator; a null BSTR reads as empty
// text.
std::u16string text(BSTR b) { return b != nullptr ? std::u16string(b, SysStringLen(b)) : std::u16string(); }
BSTR bstr(const std::u16string& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

std::u16string wide(JavaString s) {
  const TalvoWChar* w = s.GetBuffer();
  return w != nullptr ? std::u16string(w) : std::u16string();
}

// Runs a call of the client; its refusal becomes a described failure.
template <class F>
HRESULT guarded(F f) {
  try {
    f();
    return S_OK;
  } catch (const CTalvoError& e) {
    // Message and detail are joined by a colon: "Denied" and "/etc" give "Denied: /etc". If one is
    // missing the other stands alone, and if both are missing the fixed sentence below is used, so
    // the description is not left empty.
    std::u16string d = e.getErrorMessage() != nullptr ? e.getErrorMessage() : u"";
    std::u16string detail = e.getDetailedMessage() != nullptr ? e.getDetailedMessage() : u"";
    if (!detail.empty()) d += (d.empty() ? u"" : u": ") + detail;
    return RemoteFileFailure(d.empty() ? u"The remote administration service refused the call." : d);
  } catch (const std::exception&) {
    return RemoteFileFailure(u"The remote administration service could not be reached.");
  }
}

// Takes over the client's array, which is freed when the call is done. A null array counts as
// empty, so then only the names in more go out.
HRESULT strings(std::unique_ptr<JavaStringArray> a, std::vector<std::u16string> more, VARIANT* out) {
  std::vector<std::u16string> items;
  for (int32_t i = 0; a && i < a->GetSize(); ++i) items.push_back(wide(a->GetAt(i)));
  for (std::u16string& m : more) items.push_back(std::move(m));
  return RemoteFileStrings(items, out);
}

// An entry's values, copied when it was read.
class TalvoFileEntry : public ComObjectRoot, public RemoteFileEntry {
 public:
  static const ComInterfaceEntry* Interfaces() {
    // Holds only the terminating row, so the table names no interface for an entry; callers work
    // with the pointer that FirstEntry or NextEntry gives them.
    static const ComInterfaceEntry rows[] = {{nullptr, nullptr}};
    return rows;
  }
  std::u16string name, path, modified;
  double size = 0;
  bool writable = false, readable = false, folder = false;
  double Size() override { return size; }
  BSTR Modified() override { return bstr(modified); }
  VARIANT_BOOL IsWritable() override { return writable ? VARIANT_TRUE : VARIANT_FALSE; }
  BSTR Name() override { return bstr(name); }
  BSTR FullPath() override { return bstr(path); }
  VARIANT_BOOL IsReadable() override { return readable ? VARIANT_TRUE : VARIANT_FALSE; }
  VARIANT_BOOL IsFolder() override { return folder ? VARIANT_TRUE : VARIANT_FALSE; }
};

class TalvoFileService : public ComObjectRoot, public RemoteFileService {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<TalvoFileService, RemoteFileService>(IID_RemoteFileService),
                                             {nullptr, nullptr}};
    return rows;
  }
  // Not owned and not deleted here. NewTalvoFileService sets it before the object is handed out,
  // which is why the methods use it without a null check.
  CDirectoryManager* dirs = nullptr;
  // True while "Directories." is selected. The client keeps its own filter meanwhile, and the flag
  // takes precedence in GetCurrentFilter and in next.
  bool foldersOnly = false;

  HRESULT GetSeparatorChar(LONG* code) override {
    if (code == nullptr) return E_POINTER;
    return guarded([&] { *code = dirs->getSeparatorCharacter(); });
  }
  HRESULT GetCurrentPath(BSTR* path) override {
    if (path == nullptr) return E_POINTER;
    return guarded([&] { *path = bstr(wide(dirs->getCurrentPath())); });
  }
  HRESULT SetCurrentPath(BSTR path) override {
    // resolve is called inside the lambda because it queries the client too, and a refusal there
    // has to become a described failure as well.
    return guarded([&] { dirs->setCurrentPath(resolve(text(path)).c_str()); });
  }
  HRESULT GetCurrentFilter(BSTR* name) override {
    if (name == nullptr) return E_POINTER;
    if (foldersOnly) {
      *name = bstr(kDirectoriesFilter);
      return S_OK;
    }
    return guarded([&] { *name = bstr(wide(dirs->getCurrentFilterName())); });
  }
  HRESULT SelectFilter(BSTR name) override {
    if (text(name) == kDirectoriesFilter) {
      foldersOnly = true;
      return S_OK;
    }
    HRESULT hr = guarded([&] { dirs->setCurrentFilterName(text(name).c_str()); });
    // Cleared only after the client has accepted the new name; a refused name leaves the
    // folders-only listing in force.
    if (SUCCEEDED(hr)) foldersOnly = false;
    return hr;
  }
  HRESULT FirstEntry(RemoteFileEntry** entry) override { return next(entry, true); }
  HRESULT NextEntry(RemoteFileEntry** entry) override { return next(entry, false); }
  HRESULT DeleteEntry(BSTR name) override {
    return guarded([&] { dirs->deleteEntry(resolve(text(name)).c_str()); });
  }
  HRESULT GetPathParts(VARIANT* parts) override {
    if (parts == nullptr) return E_POINTER;
    std::unique_ptr<JavaStringArray> a;
    HRESULT hr = guarded([&] { a.reset(dirs->getCurrentPathParsed()); });
    return FAILED(hr) ? hr : strings(std::move(a), {}, parts);
  }
  HRESULT GetDrives(VARIANT* drives) override {
    if (drives == nullptr) return E_POINTER;
    std::unique_ptr<JavaStringArray> a;
    HRESULT hr = guarded([&] { a.reset(dirs->getRootDrives()); });
    return FAILED(hr) ? hr : strings(std::move(a), {}, drives);
  }
  HRESULT GetFilterNames(VARIANT* names) override {
    if (names == nullptr) return E_POINTER;
    std::unique_ptr<JavaStringArray> a;
    HRESULT hr = guarded([&] { a.reset(dirs->getFilterNames()); });
    // The service's own filter is appended after the client's names, since the client does not
    // supply it.
    return FAILED(hr) ? hr : strings(std::move(a), {kDirectoriesFilter}, names);
  }
  HRESULT CreateFolder(BSTR name) override {
    return guarded([&] { dirs->createFolder(resolve(text(name)).c_str()); });
  }
  HRESULT AddFilter(BSTR name, BSTR pattern) override {
    return guarded([&] { dirs->addFilter(text(name).c_str(), text(pattern).c_str()); });
  }
  HRESULT RemoveFilter(BSTR name) override {
    return guarded([&] { dirs->removeFilter(text(name).c_str()); });
  }
  HRESULT FolderExists(BSTR name, VARIANT_BOOL* exists) override {
    if (exists == nullptr) return E_POINTER;
    return guarded(
        [&] { *exists = dirs->isDirectoryExist(resolve(text(name)).c_str()) ? VARIANT_TRUE : VARIANT_FALSE; });
  }
  HRESULT FileExists(BSTR name, VARIANT_BOOL* exists) override {
    if (exists == nullptr) return E_POINTER;
    return guarded([&] { *exists = dirs->isFileExist(resolve(text(name)).c_str()) ? VARIANT_TRUE : VARIANT_FALSE; });
  }

 private:
  // A name in the current folder made a path; a path as it stands.
  std::u16string resolve(const std::u16string& name) {
    // With "\" as separator, "D:\logs" and "D:" stand as they are, while "logs" in "C:\data"
    // becomes "C:\data\logs". In "C:\" it becomes "C:\logs", as no second separator is added. A
    // leading "/" counts as absolute whatever the separator is, and an empty name is returned
    // unchanged.
    const char16_t sep = static_cast<char16_t>(dirs->getSeparatorCharacter());
    const bool absolute = (!name.empty() && (name[0] == sep || name[0] == u'/')) ||
                          (sep == u'\\' && name.size() >= 2 && name[1] == u':');
    if (absolute || name.empty()) return name;
    std::u16string base = wide(dirs->getCurrentPath());
    if (!base.empty() && base.back() != sep) base += sep;
    return base + name;
  }

  HRESULT next(RemoteFileEntry** out, bool first) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::unique_ptr<CDirectoryEntry> e;
    // The position in the listing is the folder manager's, not this object's, so two walks over
    // one manager disturb each other. With foldersOnly the loop steps past files, even on the
    // first call: for files a and b and folder c, FirstEntry returns c.
    HRESULT hr = guarded([&] {
      e.reset(first ? dirs->getFirstDirectoryEntry() : dirs->getNextDirectoryEntry());
      while (e && foldersOnly && !e->isDirectory()) e.reset(dirs->getNextDirectoryEntry());
    });
    if (FAILED(hr)) return hr;
    // S_FALSE passes SUCCEEDED, so a caller recognises the end of the listing by the null entry.
    if (!e) return S_FALSE;
    ComObject<TalvoFileEntry>* made = nullptr;
    hr = ComObject<TalvoFileEntry>::New(nullptr, nullptr, &made);
    if (FAILED(hr)) return hr;
    // The values are copied while e is alive; e is freed on return, and the object handed out
    // keeps nothing of it.
    hr = guarded([&] {
      made->name = wide(e->getEntryName());
      made->path = wide(e->getFullPath());
      made->modified = wide(e->getLastModified());
      // 2500000 bytes become 2.5. The divisor is a double, so fractions of a million are kept.
      made->size = e->getSize() / 1000000.0;
      made->writable = e->isWriteale();
      made->readable = e->isReadable();
      made->folder = e->isDirectory();
    });
    if (FAILED(hr)) {
      // Gives up the one reference made here; *out is still null for the caller.
      made->Release();
      return hr;
    }
    *out = made;
    return S_OK;
  }
};

}  // namespace

RemoteFileService* NewTalvoFileService(CDirectoryManager* directories) {
  // A null manager yields no object, which keeps dirs non-null in each object handed out.
  if (directories == nullptr) return nullptr;
  ComObject<TalvoFileService>* made = nullptr;
  if (FAILED(ComObject<TalvoFileService>::New(nullptr, nullptr, &made))) return nullptr;
  made->dirs = directories;
  return made;
}
