// The remote file dialogs through the remote browse component.
#include "manager/remotebrowse.h"

#include <memory>

#include "platform/com/comimpl.h"
#include "reports/corvbrowse/corvbrowse.h"
#include "reports/corvbrowse/talvofileservice.h"

namespace {

// Runs the remote browse component's open, save and browse dialogs over a session's directory
// manager. Both entry points build a RemoteDialog, stop unless it is ready, set the captions and
// starting paths, show the dialog and read the choice back as strings. They return 1 and write
// their outputs when the dialog answers OK, and 0 otherwise. RemoteDialog also owns the directory
// manager, the file service and the component, and lets them go in reverse order of use.
std::u16string text(const char16_t* t) { return t != nullptr ? t : u""; }

// Built by length, so embedded nulls survive; the caller frees the result.
BSTR bstr(const std::u16string& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

// Takes ownership: the BSTR is freed here and must not be used afterwards. Null gives an empty
// string.
std::u16string take(BSTR b) {
  std::u16string s = b != nullptr ? std::u16string(b, SysStringLen(b)) : std::u16string();
  SysFreeString(b);
  return s;
}

// One dialog: the component, the session's folders as its service.
class RemoteDialog {
 public:
  // Each early return leaves a pointer empty, which Ready() reports as false, so callers need no
  // separate error path.
  explicit RemoteDialog(CTalvo* talvo) {
    if (talvo == nullptr) return;
    try {
      m_dirs.reset(talvo->getDirectoryManager());
    } catch (const CTalvoError& e) {
      ShowTalvoError(e, u"Service Message");
      return;
    }
    if (!m_dirs) return;
    // The service is given a raw pointer to the directory manager, so m_dirs has to outlive it.
    m_service = ComPtr<RemoteFileService>(NewTalvoFileService(m_dirs.get()), false);
    if (FAILED(CoCreateInstance(CLSID_CorvaneBrowse, nullptr, CLSCTX_INPROC_SERVER, IID_CorvaneBrowseDefault,
                                m_browse.outVoid())))
      ShowMessageBox(u"The remote browse component (corvbrowse.CorvaneBrowse) is not registered.", u"Warning",
                     MB_ICONEXCLAMATION);
  }
  ~RemoteDialog() {
    // The component goes before the service, and m_dirs follows when the members are destroyed.
    m_browse = ComPtr<ICorvaneBrowse>();
    m_service = ComPtr<RemoteFileService>();
  }
  bool Ready() const { return m_browse && m_service; }
  RemoteFileService* Service() const { return m_service.get(); }
  ICorvaneBrowse* Browse() const { return m_browse.get(); }
  void Put(HRESULT (ICorvaneBrowse::*put)(BSTR), const std::u16string& value) {
    // An input BSTR stays the caller's under COM rules, so it is freed once the setter returns.
    BSTR b = bstr(value);
    (m_browse.get()->*put)(b);
    SysFreeString(b);
  }
  std::u16string Get(HRESULT (ICorvaneBrowse::*get)(BSTR*)) {
    // Starts null so that a getter that writes nothing yields an empty string.
    BSTR b = nullptr;
    (m_browse.get()->*get)(&b);
    return take(b);
  }
  char16_t Separator() const {
    // The slash stands if the service does not supply a separator.
    LONG code = '/';
    m_service->GetSeparatorChar(&code);
    return static_cast<char16_t>(code);
  }

 private:
  std::unique_ptr<CDirectoryManager> m_dirs;
  ComPtr<RemoteFileService> m_service;
  ComPtr<ICorvaneBrowse> m_browse;
};

}  // namespace

int OpenRemoteFile(std::u16string* dir, std::u16string* file, CTalvo* talvo, bool open, int flags,
                   const char16_t* initialDir, const char16_t* initialFile, const char16_t* caption,
                   const char16_t* filter, const std::vector<RemoteFilter>& filters) {
  if (dir == nullptr || file == nullptr) return 0;
  RemoteDialog d(talvo);
  if (!d.Ready()) return 0;
  for (const RemoteFilter& f : filters) {
    BSTR name = bstr(f.first + u" (" + f.second + u")"), pattern = bstr(f.second);
    d.Service()->AddFilter(name, pattern);
    // The caller names a filter by its bare name, such as "Logs", but it is selected by the full
    // label, such as "Logs (*.log)".
    if (filter != nullptr && f.first == filter) d.Service()->SelectFilter(name);
    SysFreeString(name);
    SysFreeString(pattern);
  }
  d.Put(&ICorvaneBrowse::put_DialogTitle, text(caption));
  d.Put(&ICorvaneBrowse::put_DirPath, text(initialDir));
  d.Put(&ICorvaneBrowse::put_FileName, text(initialFile));
  d.Browse()->put_RaiseError(VARIANT_FALSE);
  d.Browse()->put_Flags(flags);
  RemoteFileService* service = d.Service();
  // Starting from cancel means a show call that fails without setting a result counts as
  // cancelled.
  int32_t result = cdlCancel;
  if (open)
    d.Browse()->ShowOpen(&service, &result);
  else
    d.Browse()->ShowSave(&service, &result);
  if (result != cdlOK) return 0;
  // The name box may hold a path of its own: its folder wins.
  const char16_t sep = d.Separator();
  std::u16string name = d.Get(&ICorvaneBrowse::get_FileName);
  std::u16string folder = d.Get(&ICorvaneBrowse::get_DirPath);
  size_t last = name.find_last_of(sep);
  // With "/" as separator, "/tmp/x.log" splits into "/tmp/" and "x.log". A name that does not
  // begin with the separator stays whole, and the dialog's folder gets a closing separator if it
  // lacks one, so the returned folder ends with one either way.
  if (!name.empty() && name[0] == sep && last != std::u16string::npos) {
    folder = name.substr(0, last + 1);
    name = name.substr(last + 1);
  } else if (folder.empty() || folder.back() != sep) {
    folder += sep;
  }
  *dir = folder;
  *file = name;
  return 1;
}

int BrowseRemoteTarget(std::u16string* path, CTalvo* talvo, const char16_t* current, const char16_t* host,
                       const char16_t* title) {
  if (path == nullptr) return 0;
  RemoteDialog d(talvo);
  if (!d.Ready()) return 0;
  std::u16string caption = text(title).empty() ? u"Browse" : text(title);
  // A title "Pick" with host "box1" becomes "Pick  [box1]".
  if (host != nullptr && *host != 0) caption += u"  [" + text(host) + u"]";
  d.Put(&ICorvaneBrowse::put_DialogTitle, caption);
  d.Put(&ICorvaneBrowse::put_DirPath, text(current));
  // The name starts blank, so a non-empty one afterwards came from the dialog.
  d.Put(&ICorvaneBrowse::put_FileName, u"");
  d.Browse()->put_RaiseError(VARIANT_FALSE);
  d.Browse()->put_Flags(0);
  RemoteFileService* service = d.Service();
  int32_t result = cdlCancel;
  d.Browse()->ShowBrowse(&service, &result);
  if (result != cdlOK) return 0;
  // A file name wins over the folder. Unlike OpenRemoteFile, the value is returned as read, with
  // no splitting and no separator added.
  std::u16string chosen = d.Get(&ICorvaneBrowse::get_FileName);
  *path = chosen.empty() ? d.Get(&ICorvaneBrowse::get_DirPath) : chosen;
  return 1;
}
