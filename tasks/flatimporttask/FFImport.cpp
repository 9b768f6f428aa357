// The plug-in's load-time objects, in the order later ones are built from
// earlier ones: one unit, so the order is the language's. They are built
// when the module is loaded and destroyed when it is unloaded.
#include "tasks/flatimporttask/FFImport.h"

#include "tasks/flatimporttask/FFImportSettings.h"
#include "tasks/flatimporttask/FFImportTask.h"
#include "tasks/flatimporttask/flatimporttask.h"

namespace {
const char g_moduleMark = 0;
}  // namespace

// The fallback text, before the catalogue whose lookup answers with it.
const CString& FFImportInternalErrorText() {
  static const CString text("INTERNAL ERROR");
  return text;
}

namespace {
[[maybe_unused]] const CString& g_internalError = FFImportInternalErrorText();
// The catalogue last, so that a duplicate entry can already show its box.
[[maybe_unused]] const CMessageManager& g_catalogue = FFImportCatalogue();
}  // namespace

// The import's default loader settings: "\FFImport" under the library's
// task folder, and the same followed by "KVF". Their registry paths are set
// by every task constructor.
CCORVLOADSettingsDefault& FFImportDefaultsDB() {
  static CCORVLOADSettingsDefault defaults("-j 4");
  return defaults;
}

CCORVLOADSettingsDefault& FFImportDefaultsKVF() {
  static CCORVLOADSettingsDefault defaults("");
  return defaults;
}

namespace {
[[maybe_unused]] CCORVLOADSettingsDefault& g_defaultsDB = FFImportDefaultsDB();
[[maybe_unused]] CCORVLOADSettingsDefault& g_defaultsKVF = FFImportDefaultsKVF();
}  // namespace

bool InitFlatimporttask() { return true; }

HINSTANCE GetFlatimporttaskInstance() { return reinterpret_cast<HINSTANCE>(const_cast<char*>(&g_moduleMark)); }
