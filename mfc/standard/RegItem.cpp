/*
 * Keeps one registry key open at a time below m_hRoot and reads, writes and deletes its values.
 * CreateKey opens the base path plus a sub path, while CreateKeyEx first replaces the base path
 * itself; both leave the handle in m_hKey. The value methods and EnumKey work on that handle,
 * whereas the folder tests and deletions start from the root with m_strCurrentPath. Opening does
 * not close the key opened before, and neither does the destructor, so the caller pairs each open
 * with CloseKey.
 */
#include "mfc/standard/RegItem.h"

#include "mfc/standard/MsgBox.h"

namespace {

bool ends_in_separator(const CString& s) {
  return !s.IsEmpty() && (s[s.GetLength() - 1] == '\\' || s[s.GetLength() - 1] == '/');
}

}  // namespace

CRegItem::CRegItem(HKEY root, const char* basePath) : m_hRoot(root), m_strBasePath(basePath) {
  SetMode(root == HKEY_LOCAL_MACHINE ? modeRead : modeAllAccess);
}

// The path set here is overwritten as soon as CreateKey goes on. The access mask and the base path
// are not reset, so a SetMode or SetAccess made earlier still holds for the next open.
void CRegItem::SetDefault() {
  m_dwReserved = 0;
  m_strCurrentPath = "MyApp\\1.0";
  m_dwOptions = REG_OPTION_NON_VOLATILE;
  m_pSecurity = nullptr;
  m_pValueData = nullptr;
  m_dwValueSize = 0;
}

bool CRegItem::SetMode(EMode mode) {
  switch (mode) {
    case modeAllAccess: m_samDesired = KEY_ALL_ACCESS; return true;
    case modeRead: m_samDesired = KEY_READ; return true;
  }
  ST_INTERNAL_ERROR("RegItem");
  return false;
}

// Opens the key, or creates it when it is missing; m_dwDisposition tells which. Base "A" with sub
// path "B" gives "A\B", base "A\" gets no second separator, and a null or empty sub path opens the
// base itself.
int CRegItem::CreateKey(const char* subPath) {
  SetDefault();
  bool hasSub = subPath != nullptr && *subPath != 0;
  m_strCurrentPath = m_strBasePath;
  if (!m_strBasePath.IsEmpty() && !ends_in_separator(m_strBasePath) && hasSub) m_strCurrentPath += "\\";
  if (hasSub) m_strCurrentPath += subPath;
  m_dwValueType = REG_DWORD;
  m_pValueData = nullptr;
  m_dwValueSize = 0;
  LONG rc = RegCreateKeyEx(m_hRoot, m_strCurrentPath, m_dwReserved, nullptr, m_dwOptions, m_samDesired, m_pSecurity,
                           &m_hKey, &m_dwDisposition);
  m_bKeyOpen = rc == ERROR_SUCCESS;
  return m_bKeyOpen;
}

int CRegItem::CreateKeyEx(const char* path) {
  SetDefault();
  // A null or empty path keeps the present base. Any other path becomes the base for later
  // CreateKey calls too.
  if (path != nullptr && *path != 0) m_strBasePath = path;
  return CreateKey(static_cast<const char*>(nullptr));
}

int CRegItem::CreateKey(UINT resourceID) {
  CString sub;
  sub.LoadString(resourceID);
  return CreateKey(sub.GetString());
}

int CRegItem::CreateKeyEx(UINT resourceID) {
  CString path;
  path.LoadString(resourceID);
  return CreateKeyEx(path.GetString());
}

// m_hKey keeps its old value after the close, so it must not be used until the next open.
int CRegItem::CloseKey() {
  m_bKeyOpen = FALSE;
  return RegCloseKey(m_hKey) == ERROR_SUCCESS;
}

CString CRegItem::Join(const CString& path, const char* name) {
  CString joined = path;
  if (!joined.IsEmpty() && !ends_in_separator(joined)) joined += "\\";
  joined += name;
  return joined;
}

CString CRegItem::WithoutTrailingSeparator(const CString& path) {
  return ends_in_separator(path) ? path.Left(path.GetLength() - 1) : path;
}

int CRegItem::EnumKey(DWORD index, CString* name) {
  char buffer[256];
  // Goes in as the room in the buffer, with the terminating zero, and comes back as the name's
  // length without it.
  DWORD size = sizeof buffer;
  if (RegEnumKeyEx(m_hKey, index, buffer, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return 0;
  *name = CString(buffer, static_cast<int>(size));
  return 1;
}

int CRegItem::DeleteValue(const char* name) { return RegDeleteValue(m_hKey, name) == ERROR_SUCCESS; }

// The trial open asks for m_samDesired, so a key that exists but refuses that access also counts
// as absent.
int CRegItem::IsFolderExist(const char* name) {
  HKEY key;
  if (RegOpenKeyEx(m_hRoot, Join(m_strCurrentPath, name), 0, m_samDesired, &key) != ERROR_SUCCESS) return 0;
  RegCloseKey(key);
  return 1;
}

int CRegItem::AddFolder(const char* name) {
  // The first AddFolder fixes the floor below which BackFolder works; later calls leave it alone.
  if (m_strStartFolder.IsEmpty()) m_strStartFolder = WithoutTrailingSeparator(m_strCurrentPath);
  // Joined before the reopening, because CreateKeyEx resets m_strCurrentPath. The new folder also
  // becomes the base path.
  CString joined = Join(m_strCurrentPath, name);
  if (!CloseKey()) return 0;
  return CreateKeyEx(joined);
}

// Reopens the parent once per level. With start "A" and current path "A\B\C", one level opens
// "A\B"; three levels open "A\B", then "A", then return 0 with "A" still open. Without an earlier
// AddFolder there is no start folder and the answer is 0.
int CRegItem::BackFolder(int levels) {
  if (m_strStartFolder.IsEmpty()) return 0;
  for (int i = 0; i < levels; ++i) {
    CString path = WithoutTrailingSeparator(m_strCurrentPath);
    if (path == m_strStartFolder) return 0;
    while (!path.IsEmpty() && !ends_in_separator(path)) path.Truncate(path.GetLength() - 1);
    path = WithoutTrailingSeparator(path);
    if (!CloseKey() || !CreateKeyEx(path)) return 0;
  }
  return 1;
}

int CRegItem::DeleteFolder(const char* name) {
  const LONG rc = RegDeleteKey(m_hRoot, Join(m_strCurrentPath, name));
  if (rc == ERROR_SUCCESS) return 1;
  // A key that is not there or still has sub-keys is the caller's to
  // handle (the credentials' cleanup skips such a key); anything else is ours.
  if (rc != ERROR_FILE_NOT_FOUND && rc != ERROR_ACCESS_DENIED) ST_INTERNAL_ERROR("RegItem");
  return 0;
}

int CRegItem::DeleteKey(BOOL reopen) {
  if (!CloseKey()) return 0;
  if (RegDeleteKey(m_hRoot, m_strCurrentPath) != ERROR_SUCCESS) {
    ST_INTERNAL_ERROR("RegItem");
    return 0;
  }
  // The empty path leaves m_strBasePath unchanged, so it is the base key that is opened, or
  // created if missing.
  if (reopen && !CreateKeyEx("")) return 0;
  return 1;
}

// The overloads that take a resource ID pass in the pointer Name returned, which is this string's
// own buffer; the test keeps the string from being assigned from itself.
void CRegItem::SetValueName(const char* name) {
  if (name != m_strValueName.GetString()) m_strValueName = name;
}

// The pointer returned points into m_strValueName and holds only until the next value name is set.
const char* CRegItem::Name(UINT id) {
  m_strValueName.Empty();
  m_strValueName.LoadString(id);
  return m_strValueName.GetString();
}

// The type argument is not compared with the stored type, which callers can learn from GetType.
// The value fields are updated on failure too, and m_pValueData only points at the caller's
// buffer.
int CRegItem::QueryValue(const char* name, DWORD, void* data, DWORD size) {
  SetValueName(name);
  DWORD type = 0;
  DWORD got = size;
  LONG rc = RegQueryValueEx(m_hKey, name, nullptr, &type, static_cast<BYTE*>(data), &got);
  m_dwValueType = type;
  m_dwValueSize = got;
  m_pValueData = data;
  return rc == ERROR_SUCCESS;
}

int CRegItem::SetValue(const char* name, DWORD type, const void* data, DWORD size) {
  SetValueName(name);
  m_dwValueType = type;
  m_pValueData = data;
  m_dwValueSize = size;
  return RegSetValueEx(m_hKey, name, m_dwReserved, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

// A result of 0 can mean a missing value or one stored as REG_NONE, which is also 0.
DWORD CRegItem::GetType(const char* name) {
  DWORD type = 0;
  return RegQueryValueEx(m_hKey, name, nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS ? type : 0;
}

DWORD CRegItem::GetSize(const char* name) {
  DWORD size = 0;
  return RegQueryValueEx(m_hKey, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS ? size : 0;
}

// Asks for the size first, then reads into a buffer of that size. If the value grows between the
// two calls the second fails; on any failure the caller's text is left as it was.
int CRegItem::QueryValue(const char* name, CString* text) {
  SetValueName(name);
  DWORD size = 0, type = 0;
  if (RegQueryValueEx(m_hKey, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return 0;
  CString read;
  char* buffer = read.GetBufferSetLength(static_cast<int>(size));
  DWORD got = size;
  if (RegQueryValueEx(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &got) != ERROR_SUCCESS) return 0;
  // Five bytes "ab", zero, "cd" give length 5 here and length 2 after the next call.
  read.ReleaseBuffer(static_cast<int>(got));
  read.ReleaseBuffer();  // the text ends at its first zero byte
  *text = read;
  m_dwValueType = type;
  m_dwValueSize = got;
  return 1;
}

// The byte count leaves out the terminating zero, so "abc" is stored as 3 bytes. Reading it back
// works because QueryValue takes the length from the byte count.
int CRegItem::SetValue(const char* name, const char* text) {
  CString copy(text);
  return SetValue(name, REG_SZ, copy.GetString(), static_cast<DWORD>(copy.GetLength()));
}

int CRegItem::GetValue(const char* name, CString* text, const char* defaultText) {
  if (QueryValue(name, text)) return 1;
  *text = defaultText;
  return 0;
}
