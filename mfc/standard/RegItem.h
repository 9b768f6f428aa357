// CRegItem: typed access to one registry key below a base path, with folder
// walking that never climbs above where it started.
#pragma once

#include <type_traits>

#include "platform/afx/afx.h"
#include "platform/registry/registry.h"

// Registry form of the typed values: type and byte count.
template <class T>
struct RegValueForm;
template <> struct RegValueForm<long> { static constexpr DWORD type = REG_DWORD; using Stored = int32_t; };
template <> struct RegValueForm<unsigned long> { static constexpr DWORD type = REG_DWORD; using Stored = uint32_t; };
template <> struct RegValueForm<int> { static constexpr DWORD type = REG_BINARY; using Stored = int32_t; };
template <> struct RegValueForm<unsigned int> { static constexpr DWORD type = REG_BINARY; using Stored = uint32_t; };
template <> struct RegValueForm<char> { static constexpr DWORD type = REG_BINARY; using Stored = char; };
template <> struct RegValueForm<unsigned char> { static constexpr DWORD type = REG_BINARY; using Stored = unsigned char; };
template <> struct RegValueForm<unsigned short> { static constexpr DWORD type = REG_BINARY; using Stored = unsigned short; };
template <> struct RegValueForm<double> { static constexpr DWORD type = REG_BINARY; using Stored = double; };
template <> struct RegValueForm<CSize> { static constexpr DWORD type = REG_BINARY; using Stored = CSize; };
template <> struct RegValueForm<CTime> { static constexpr DWORD type = REG_BINARY; using Stored = CTime; };
template <> struct RegValueForm<CTimeSpan> { static constexpr DWORD type = REG_BINARY; using Stored = CTimeSpan; };
template <> struct RegValueForm<CRect> { static constexpr DWORD type = REG_BINARY; using Stored = CRect; };

template <class T>
concept RegTypedValue = requires { RegValueForm<T>::type; };

class CRegItem : public CObject {
 public:
  enum EMode : int { modeAllAccess = 0, modeRead = 1 };

  // Keys below HKEY_LOCAL_MACHINE are opened for reading only.
  CRegItem(HKEY root, const char* basePath);
  ~CRegItem() override = default;

  virtual void SetDefault();
  bool SetMode(EMode mode);

  int CreateKey(const char* subPath);
  int CreateKey(UINT resourceID);
  int CreateKeyEx(const char* path);
  int CreateKeyEx(UINT resourceID);
  int CloseKey();
  // True when the last creation opened a key that existed already.
  int IsOpen() const { return m_dwDisposition == REG_OPENED_EXISTING_KEY; }
  // The same under the name the settings' readers and writers use: a reader
  // takes a key it has just created as empty, a writer writes only into a
  // key that existed.
  int KeyExisted() const { return IsOpen(); }
  // The access mask of later opens (KEY_ALL_ACCESS, or KEY_READ below the
  // machine's tree, unless set).
  void SetAccess(REGSAM mask) { m_samDesired = mask; }
  // The name of the open key's index-th sub-key (in the store's order, at
  // most 255 characters); 0 past the last one.
  int EnumKey(DWORD index, CString* name);
  int DeleteValue(const char* name);
  void GetCurrentHKEY(HKEY* key) const { *key = m_hKey; }
  HKEY GetHKEY() const { return m_hKey; }
  void GetCurrentPath(CString* path) const { *path = m_strCurrentPath; }
  CString GetPath() const { return m_strCurrentPath; }
  const CString& GetBasePath() const { return m_strBasePath; }

  int IsFolderExist(const char* name);
  int AddFolder(const char* name);
  int BackFolder(int levels);
  // Deletes the sub-key name of the current path; 0, without a report, when
  // it is missing or has sub-keys of its own (other failures are reported
  // as internal errors).
  int DeleteFolder(const char* name);
  int DeleteKey(BOOL reopen);

  int QueryValue(const char* name, DWORD type, void* data, DWORD size);
  int SetValue(const char* name, DWORD type, const void* data, DWORD size);
  int QueryValue(const char* name, void* data, DWORD size) { return QueryValue(name, REG_BINARY, data, size); }
  int SetValue(const char* name, const void* data, DWORD size) { return SetValue(name, REG_BINARY, data, size); }
  DWORD GetType(const char* name);
  DWORD GetSize(const char* name);

  int QueryValue(const char* name, CString* text);
  int SetValue(const char* name, const char* text);
  int GetValue(const char* name, CString* text, const char* defaultText);

  template <RegTypedValue T>
  int QueryValue(const char* name, T* value) {
    using S = typename RegValueForm<T>::Stored;
    S stored;
    if constexpr (std::is_arithmetic_v<T>) stored = static_cast<S>(*value);
    else stored = *value;
    // A shorter stored value leaves the rest of the target as it was.
    int ok = QueryValue(name, RegValueForm<T>::type, &stored, sizeof stored);
    if (ok) *value = static_cast<T>(stored);
    return ok;
  }
  template <RegTypedValue T>
  int SetValue(const char* name, T value) {
    typename RegValueForm<T>::Stored stored = static_cast<typename RegValueForm<T>::Stored>(value);
    return SetValue(name, RegValueForm<T>::type, &stored, sizeof stored);
  }
  template <RegTypedValue T>
  int GetValue(const char* name, T* value, T defaultValue) {
    if (QueryValue(name, value)) return 1;
    *value = defaultValue;
    return 0;
  }

  // The same with the value name taken from a string resource.
  int QueryValue(UINT nameID, DWORD type, void* data, DWORD size) { return QueryValue(Name(nameID), type, data, size); }
  int SetValue(UINT nameID, DWORD type, const void* data, DWORD size) { return SetValue(Name(nameID), type, data, size); }
  int QueryValue(UINT nameID, void* data, DWORD size) { return QueryValue(Name(nameID), data, size); }
  int SetValue(UINT nameID, const void* data, DWORD size) { return SetValue(Name(nameID), data, size); }
  DWORD GetType(UINT nameID) { return GetType(Name(nameID)); }
  DWORD GetSize(UINT nameID) { return GetSize(Name(nameID)); }
  int QueryValue(UINT nameID, CString* text) { return QueryValue(Name(nameID), text); }
  int SetValue(UINT nameID, const char* text) { return SetValue(Name(nameID), text); }
  int GetValue(UINT nameID, CString* text, const char* defaultText) { return GetValue(Name(nameID), text, defaultText); }
  template <RegTypedValue T>
  int QueryValue(UINT nameID, T* value) { return QueryValue(Name(nameID), value); }
  template <RegTypedValue T>
  int SetValue(UINT nameID, T value) { return SetValue(Name(nameID), value); }
  template <RegTypedValue T>
  int GetValue(UINT nameID, T* value, T defaultValue) { return GetValue(Name(nameID), value, defaultValue); }

 private:
  const char* Name(UINT id);
  void SetValueName(const char* name);
  static CString WithoutTrailingSeparator(const CString& path);
  static CString Join(const CString& path, const char* name);

  CString m_strCurrentPath;
  CString m_strValueName;
  DWORD m_dwDisposition = 0;
  HKEY m_hRoot;
  HKEY m_hKey = nullptr;
  DWORD m_dwReserved = 0;
  CString m_strBasePath;
  DWORD m_dwOptions = REG_OPTION_NON_VOLATILE;
  REGSAM m_samDesired = KEY_ALL_ACCESS;
  SECURITY_ATTRIBUTES* m_pSecurity = nullptr;
  DWORD m_dwValueType = 0;
  const void* m_pValueData = nullptr;
  DWORD m_dwValueSize = 0;
  BOOL m_bKeyOpen = FALSE;
  CString m_strStartFolder;
};
