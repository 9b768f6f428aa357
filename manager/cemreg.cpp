// The product settings key and the help file, looked up once per process;
// the sealed form of remembered codes.
#include <mutex>

#include "manager/cem.h"
#include "mfc/standard/RegItem.h"
#include "platform/protect/protect.h"

namespace {

// The lock guards both texts, which are read and replaced only while it is held.
struct ProductState {
  std::mutex lock;
  CString key;
  CString help;
};
// A local static is built on first use, so it is ready even for a call made during static
// initialisation.
ProductState& state() {
  static ProductState s;
  return s;
}

constexpr const char* kVendorKey = "Software\\Vorn Technology";
constexpr const char* kProduct = "VORN Analytic Server";

}  // namespace

bool InitProductKey() {
  ProductState& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // Once the key is stored, the registry is not read again until ForgetProductKey, even if the
  // help path was not found.
  if (!s.key.IsEmpty()) return true;
  CRegItem product(HKEY_LOCAL_MACHINE, kVendorKey);
  product.SetAccess(KEY_READ);
  if (!product.CreateKey(kProduct)) return false;
  bool found = false;
  CString version;
  // A successful CreateKey alone is not taken as an installation: the key must have existed before
  // and name a version.
  if (product.KeyExisted() && product.QueryValue("CurrentVersion", &version) && !version.IsEmpty()) {
    CString key;
    key.Format("%s\\%s\\%s\\Enterprise Manager", kVendorKey, kProduct, version.GetString());
    if (key.GetLength() > 255) key.Truncate(255);
    s.key = key;
    CString folder;
    if (product.AddFolder(version) && product.KeyExisted() && product.QueryValue("Folder", &folder) &&
        !folder.IsEmpty()) {
      // Folder "/opt/vas" and "/opt/vas/" both give "/opt/vas/Documentation/Pdf/VEM.chm".
      if (folder[folder.GetLength() - 1] != '/') folder += "/";
      s.help = folder + "Documentation/Pdf/VEM.chm";
      found = true;
    }
  }
  product.CloseKey();
  return found;
}

CString ProductKey() {
  std::lock_guard<std::mutex> g(state().lock);
  return state().key;
}

CString GetHelpPath(const char* topic) {
  std::lock_guard<std::mutex> g(state().lock);
  const CString& help = state().help;
  if (help.IsEmpty() || topic == nullptr || *topic == 0) return help;
  return help + "::" + topic;
}

// No lock is taken here: both calls lock for themselves, and std::mutex cannot be locked twice by
// one thread.
CString CemSettingsKey() {
  InitProductKey();
  return ProductKey();
}

void ForgetProductKey() {
  std::lock_guard<std::mutex> g(state().lock);
  state().key.Empty();
  state().help.Empty();
}

bool CemSealCode(const CString& code, CString* stored) {
  std::string field;
  // An empty code skips sealing and is stored as empty with true, so false always means that
  // sealing a real code failed.
  bool ok = code.IsEmpty() || AfxProtectText(std::string_view(code.GetString(), code.GetLength()), &field);
  *stored = CString(field.c_str());
  return ok;
}

CString CemOpenCode(const CString& stored) {
  std::string code;
  AfxUnprotectText(std::string_view(stored.GetString(), stored.GetLength()), &code);
  return CString(code.c_str());
}
