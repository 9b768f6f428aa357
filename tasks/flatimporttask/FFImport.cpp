// The plug-in's load-time objects, in the order later ones are built from
// earlier ones: one unit, so the order is the language's. They are built
// when the module is loaded and destroyed when it is unloaded.
#include "tasks/flatimporttask/FFImport.h"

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

bool InitFlatimporttask() { return true; }

HINSTANCE GetFlatimporttaskInstance() { return reinterpret_cast<HINSTANCE>(const_cast<char*>(&g_moduleMark)); }
