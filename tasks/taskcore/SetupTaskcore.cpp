/*
 * Fills the workflow's settings with defaults and moves them to and from the registry. The
 * defaults rest on product detection, which leaves its result in static members shared by the
 * whole process: construction runs SetDefault, which asks for the installation folder and so
 * triggers detection. One table drives both reading and writing, so the two directions use the
 * same names and order. A failed read ends in SetDefault again.
 */
#include "tasks/taskcore/SetupTaskcore.h"

#include <cstdlib>
#include <cstring>

#include "tasks/taskcore/Taskcore.h"

namespace {

constexpr char kProductRoot[] = "Software\\Vorn Technology";

bool KeyExists(HKEY root, const CString& path) {
  HKEY key;
  if (RegOpenKeyEx(root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool ReadText(HKEY root, const CString& path, const char* name, CString& text) {
  HKEY key;
  if (RegOpenKeyEx(root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  // The first call asks only for type and size, the second fetches that many bytes. Types other
  // than REG_SZ, REG_EXPAND_SZ included, are refused and text stays untouched.
  bool ok = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ;
  if (ok) {
    std::string data(size, '\0');
    ok = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS;
    if (ok) text = data.c_str();  // the text ends at its first zero byte
  }
  RegCloseKey(key);
  return ok;
}

// The folder without trailing white space, then trailing separators.
CString WithoutTrailingSeparators(const CString& folder) {
  CString f = folder;
  f.TrimRight();
  f.TrimRight("\\/");
  return f;
}

// The environment's variables put into "%NAME%" references; an unset one
// stays as written.
CString ExpandEnvironment(const CString& text) {
  CString out;
  int i = 0;
  const int n = text.GetLength();
  while (i < n) {
    const int end = text[i] == '%' ? text.Find('%', i + 1) : -1;
    // An empty pair "%%" is no reference. When a name is unset only its opening sign is copied at
    // first, so the closing one can open the next reference: with X unset and A set to 1, "%X%A%"
    // gives "%X1".
    if (end > i + 1) {
      const CString name = text.Mid(i + 1, end - i - 1);
      if (const char* value = std::getenv(name)) {
        out += value;
        i = end + 1;
        continue;
      }
    }
    out += text[i];
    ++i;
  }
  return out.Left(32767);
}

// One product's key: "<root>\<name>" holding "CurrentVersion" that names
// a sub-key.
bool FindProduct(const char* name, CString& versionPath) {
  const CString productPath = CString(kProductRoot) + "\\" + name;
  if (!KeyExists(HKEY_LOCAL_MACHINE, productPath)) return false;
  CString version;
  if (!ReadText(HKEY_LOCAL_MACHINE, productPath, "CurrentVersion", version) || version.IsEmpty()) return false;
  const CString path = productPath + "\\" + version;
  if (!KeyExists(HKEY_LOCAL_MACHINE, path)) return false;
  // Written only when every step succeeded, so a failed try leaves the caller's value.
  versionPath = path;
  return true;
}

}  // namespace

// The static texts must already be constructed when an object is built, because SetDefault reads
// them; detection may also show its message box here.
CSetupTaskcore::CSetupTaskcore() { SetDefault(); }

void CSetupTaskcore::ResetProductDetection() {
  s_eProductName = epnNone;
  s_strLoaderFileName.Empty();
  s_strProductRegistryPath.Empty();
  s_strInstallFolder.Empty();
  s_strBaseFolder.Empty();
}

bool CSetupTaskcore::DetectProductName() {
  if (s_eProductName != epnNone) return true;
  // Opened for reading only: a user cannot create keys in the machine store.
  CString position = kProductRoot;
  CString versionPath;
  if (FindProduct("VORN Analytic Server", versionPath)) {
    s_eProductName = epnCorvane;
    s_strLoaderFileName = "corvload";
    position = versionPath;
  } else if (FindProduct("Qel", versionPath)) {
    s_eProductName = epnQel;
    s_strLoaderFileName = "qelload";
    position = versionPath;
  } else {
    CMessageBox::Show("Can't get the install path from the registry.\n", MB_ICONERROR);
    s_strLoaderFileName = "corvload";
    // The fallback product is stored too, so later calls return early and the message is not
    // repeated. position is still the root key, which then serves for both the settings path and
    // the "Folder" value.
    s_eProductName = epnCorvane;
  }
  s_strProductRegistryPath = position + "\\Cortask_v2";
  s_strInstallFolder.Empty();
  return ReadText(HKEY_LOCAL_MACHINE, position, "Folder", s_strInstallFolder);
}

bool CSetupTaskcore::GetRegistryPath(CString& path) {
  // The emptiness test is needed because later detection calls answer true even when no folder was
  // read. path is filled in either case.
  const bool found = DetectProductName() && !s_strInstallFolder.IsEmpty();
  path = s_strProductRegistryPath;
  return found;
}

bool CSetupTaskcore::GetBasePath(CString& path) {
  const bool found = DetectProductName() && !s_strInstallFolder.IsEmpty();
  path = s_strInstallFolder;
  return found;
}

CString CSetupTaskcore::GetCorvaneBaseFolder() {
  // Replaces the shared base folder, which SetDefault falls back on when no installation folder is
  // known.
  s_strBaseFolder = ExpandEnvironment(s_strDefaultBaseFolder);
  return s_strBaseFolder;
}

bool CSetupTaskcore::SetDefault() {
  m_bWindowMode = true;
  m_strBaseRegistryFolder = g_strRegistry;
  CString installed;
  // This has to come before the loader path is built, as detection supplies the loader's file
  // name. "C:\x\" becomes "C:\x/"; without an installation folder the base folder keeps its former
  // value.
  if (GetBasePath(installed)) s_strBaseFolder = WithoutTrailingSeparators(installed) + "/";
  m_bShowIntroPage = m_bWarnIfSelectSystemSchema = m_bShowWaitwindow = m_bHexInput = true;
  m_nTYLDPreviewLineMaxCount = 10;
  m_strFileNameOfCORVLOAD = s_strBaseFolder + s_strLoaderFileName;
  const CString start = GetAppStartupDirectory();
  m_strProjectFolder = start.IsEmpty() ? s_strBaseFolder : start;
  m_strSQLStatementFolder = m_strProjectFolder;
  m_strOutputFolder = s_strDefaultOutputFolder;
  m_maskTableTypeFilter = 63;
  return true;
}

void CSetupTaskcore::SetDefaultOutputFolder() { m_strOutputFolder = s_strDefaultOutputFolder; }

bool CSetupTaskcore::IsDefaultOutputFolder() const { return m_strOutputFolder == s_strDefaultOutputFolder; }

CString CSetupTaskcore::GetOutputFolderSmart() const {
  if (!IsDefaultOutputFolder()) return m_strOutputFolder;
  // Worked out on each call, so the default follows later changes of the project folder:
  // "C:\work\" gives "C:\work/Output".
  return WithoutTrailingSeparators(m_strProjectFolder) + "/" + s_strOutputFolderName;
}

bool CSetupTaskcore::SetTYLDPreviewLineMaxCount(int count) {
  m_nTYLDPreviewLineMaxCount = count <= 0 ? 1 : count;
  return true;
}

bool CSetupTaskcore::SetWindowMode(bool window) {
  const bool previous = m_bWindowMode;
  m_bWindowMode = window;
  return previous;
}

namespace {

enum class ValueKind { kVersion, kSwitch, kText, kLimit, kMask };

// flag is set for kSwitch rows and text for kText rows; the other kinds leave both null, and their
// branches name what they use themselves.
struct SettingsValue {
  const CString* name;
  ValueKind kind;
  bool CSetupTaskcore::*flag;
  CString CSetupTaskcore::*text;
};

}  // namespace

bool CSetupTaskcore::IORegistry(CRegItem& item, bool read) {
  // The stored order; reading stops at the first value missing.
  const SettingsValue values[] = {
      {&s_strValueVersion, ValueKind::kVersion, nullptr, nullptr},
      {&s_strValueShowIntroPage, ValueKind::kSwitch, &CSetupTaskcore::m_bShowIntroPage, nullptr},
      {&s_strValueWarnIfSelectSystemSchema, ValueKind::kSwitch, &CSetupTaskcore::m_bWarnIfSelectSystemSchema, nullptr},
      {&s_strValueShowWaitwindow, ValueKind::kSwitch, &CSetupTaskcore::m_bShowWaitwindow, nullptr},
      {&s_strValueHexInput, ValueKind::kSwitch, &CSetupTaskcore::m_bHexInput, nullptr},
      {&s_strValueFileNameOfCORVLOAD, ValueKind::kText, nullptr, &CSetupTaskcore::m_strFileNameOfCORVLOAD},
      {&s_strValueProjectFolder, ValueKind::kText, nullptr, &CSetupTaskcore::m_strProjectFolder},
      {&s_strValueSQLStatementFolder, ValueKind::kText, nullptr, &CSetupTaskcore::m_strSQLStatementFolder},
      {&s_strValueOutputFolder, ValueKind::kText, nullptr, &CSetupTaskcore::m_strOutputFolder},
      {&s_strValueTYLDPreviewLineMaxCount, ValueKind::kLimit, nullptr, nullptr},
      {&s_strValueTableTypeFilter, ValueKind::kMask, nullptr, nullptr},
  };
  for (const SettingsValue& v : values) {
    const char* name = v.name->GetString();
    bool ok = false;
    switch (v.kind) {
      case ValueKind::kVersion:
        if (read) {
          CString version;
          // The version is the first row, so another format is turned away before any stored
          // setting is taken over.
          ok = item.QueryValue(name, &version) && version == s_strFormatVersion;
        } else {
          ok = item.SetValue(name, s_strFormatVersion.GetString());
        }
        break;
      case ValueKind::kSwitch: {
        BYTE b = this->*v.flag ? 1 : 0;
        if (read) {
          // The size is checked first, so a value of another length is refused; any non-zero byte
          // counts as true.
          ok = item.GetSize(name) == 1 && item.QueryValue(name, REG_BINARY, &b, 1);
          if (ok) this->*v.flag = b != 0;
        } else {
          ok = item.SetValue(name, REG_BINARY, &b, 1);
        }
        break;
      }
      case ValueKind::kText:
        ok = read ? item.QueryValue(name, &(this->*v.text)) != 0 : item.SetValue(name, (this->*v.text).GetString()) != 0;
        break;
      case ValueKind::kLimit: {
        BYTE b[4];
        if (read) {
          ok = item.GetSize(name) == 4 && item.QueryValue(name, REG_BINARY, b, 4);
          // The bytes are widened to unsigned before shifting, as a top byte of 128 or more would
          // not fit a signed int. 300 is stored as 2C 01 00 00 and read back as 44 + 256.
          if (ok)
            m_nTYLDPreviewLineMaxCount =
                static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                     static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
        } else {
          const uint32_t u = static_cast<uint32_t>(m_nTYLDPreviewLineMaxCount);
          for (int i = 0; i < 4; ++i) b[i] = static_cast<BYTE>(u >> (8 * i));
          ok = item.SetValue(name, REG_BINARY, b, 4);
        }
        break;
      }
      case ValueKind::kMask: {
        BYTE b[4];
        if (read) {
          ok = item.GetType(name) == REG_DWORD && item.GetSize(name) == 4 && item.QueryValue(name, REG_DWORD, b, 4);
          if (ok)
            m_maskTableTypeFilter = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                    static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
        } else {
          for (int i = 0; i < 4; ++i) b[i] = static_cast<BYTE>(m_maskTableTypeFilter >> (8 * i));
          ok = item.SetValue(name, REG_DWORD, b, 4);
        }
        break;
      }
    }
    if (!ok) {
      // Values read before the failure are overwritten too, along with the window mode, which is
      // not among the stored values.
      if (read) SetDefault();
      return false;
    }
  }
  return true;
}
