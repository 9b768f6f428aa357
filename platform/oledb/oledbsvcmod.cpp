// The service module libcorvoledbsvc.so: its object table, registration
// rows (InprocServer32 its own path, ThreadingModel "Both") and exports.
#include <iterator>

#include "platform/oledb/oledbconvert.h"
#include "platform/oledb/oledbsvc.h"

namespace {

// Expands to three rows without an enclosing brace, so it fits straight into an array initializer.
// The class id must be a string literal, since the key is built by joining adjacent literals.
#define SVC_ROWS(clsid, name)                                                                  \
  {"CLSID\\" clsid, nullptr, ComRegKind::Text, name, 0},                                       \
      {"CLSID\\" clsid "\\InprocServer32", nullptr, ComRegKind::Text, "%MODULE%", 0},          \
  {                                                                                            \
    "CLSID\\" clsid "\\InprocServer32", "ThreadingModel", ComRegKind::Text, "Both", 0          \
  }

// The id text must equal CLSID_EXTENDEDERRORINFO in oledbguid.cpp; the next two arrays repeat
// their constants in the same way.
constexpr ComRegRow kErrorRows[] = {SVC_ROWS("{C8B522CF-5CF3-11CE-ADE5-00AA0044773D}", "OLE DB Error Object")};
constexpr ComRegRow kConvertRows[] = {
    SVC_ROWS("{C8B522D1-5CF3-11CE-ADE5-00AA0044773D}", "OLE DB Data Conversion Library")};
constexpr ComRegRow kLinksRows[] = {SVC_ROWS("{2206CDB2-19C1-11D1-89E0-00C04FD7A829}", "Data Links")};

// Each entry ties a class id to its creator and its own registration rows; a mismatched pair would
// register one class and create another.
constexpr ComClassEntry kClasses[] = {
    {&CLSID_EXTENDEDERRORINFO, OleDbCreateErrorObject, kErrorRows, std::size(kErrorRows), nullptr, nullptr},
    {&CLSID_OLEDB_CONVERSIONLIBRARY, OleDbCreateDataConvert, kConvertRows, std::size(kConvertRows), nullptr,
     nullptr},
    {&CLSID_DataLinks, OleDbCreateDataLinks, kLinksRows, std::size(kLinksRows), nullptr, nullptr},
};

ComModule gModule(kClasses, std::size(kClasses));

}  // namespace

COM_SERVER_EXPORTS(gModule)
