// What the browse component requires of the remote file service a host hands
// it: two custom interfaces (IUnknown, not dispatch) of the remote
// administration client's type library. Slots are in published order; a
// method that fails returns a failure HRESULT and leaves the thread's error
// object (SetErrorInfo) with a description. Strings are BSTRs the caller
// frees; returned objects carry one reference the caller releases.
#pragma once

#include "platform/com/com.h"

inline constexpr GUID LIBID_TalvoClient = COM_GUID(0xBF5C2160, 0xA28A, 0x11D3, 0xBA, 0xB5, 0x00, 0x80, 0xC8, 0xE6, 0x54, 0x4E);
inline constexpr IID IID_RemoteFileService = COM_GUID(0xBF5C216F, 0xA28A, 0x11D3, 0xBA, 0xB5, 0x00, 0x80, 0xC8, 0xE6, 0x54, 0x4E);

// One entry of a folder listing. The values are returned directly.
class RemoteFileEntry : public IUnknown {
 public:
  // In millions of the service's unit (the browse list shows Size * 1e6).
  virtual double Size() = 0;
  // Text as the service forms it.
  virtual BSTR Modified() = 0;
  virtual VARIANT_BOOL IsWritable() = 0;
  virtual BSTR Name() = 0;
  // Slots 5 and 6: not called by the browse dialog.
  virtual BSTR FullPath() = 0;
  virtual VARIANT_BOOL IsReadable() = 0;
  virtual VARIANT_BOOL IsFolder() = 0;

 protected:
  RemoteFileEntry() = default;
};

class RemoteFileService : public IUnknown {
 public:
  // The character code of the remote path separator.
  virtual HRESULT GetSeparatorChar(LONG* code) = 0;
  virtual HRESULT GetCurrentPath(BSTR* path) = 0;
  // A root plus separator, a joined path, or a name in the current folder.
  virtual HRESULT SetCurrentPath(BSTR path) = 0;
  virtual HRESULT GetCurrentFilter(BSTR* name) = 0;
  // "Directories." is the filter that lists folders only.
  virtual HRESULT SelectFilter(BSTR name) = 0;
  // The first entry of the current folder under the current filter, null
  // (S_FALSE) when there is none; NextEntry the next, null after the last.
  virtual HRESULT FirstEntry(RemoteFileEntry** entry) = 0;
  virtual HRESULT NextEntry(RemoteFileEntry** entry) = 0;
  // Slot 8: not called by the browse dialog.
  virtual HRESULT DeleteEntry(BSTR name) = 0;
  // Zero-based VT_ARRAY | VT_BSTR: the root, then each folder down to the
  // current one.
  virtual HRESULT GetPathParts(VARIANT* parts) = 0;
  // The host's roots, spelled as element 0 of GetPathParts.
  virtual HRESULT GetDrives(VARIANT* drives) = 0;
  virtual HRESULT GetFilterNames(VARIANT* names) = 0;
  // A name in the current folder, or a path.
  virtual HRESULT CreateFolder(BSTR name) = 0;
  virtual HRESULT AddFilter(BSTR name, BSTR pattern) = 0;
  virtual HRESULT RemoveFilter(BSTR name) = 0;
  virtual HRESULT FolderExists(BSTR name, VARIANT_BOOL* exists) = 0;
  virtual HRESULT FileExists(BSTR name, VARIANT_BOOL* exists) = 0;

 protected:
  RemoteFileService() = default;
};

// The filter a browse for folders selects.
inline constexpr char16_t kDirectoriesFilter[] = u"Directories.";

#include <string>
#include <vector>

// For implementations of the service (library corvbrowse_service): a failure
// described for the caller (the thread's error object), E_FAIL; and a
// zero-based VT_ARRAY | VT_BSTR variant of the texts (E_OUTOFMEMORY).
HRESULT RemoteFileFailure(const std::u16string& description);
HRESULT RemoteFileStrings(const std::vector<std::u16string>& items, VARIANT* out);
