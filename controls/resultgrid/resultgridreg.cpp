/*
 * Holds the registry rows and type library record of the control, and registers the result view's
 * window class. The rows and the record are constant data handed to the module object, while the
 * two functions form a pair that the module calls at load and unload with one and the same handle.
 */
#include "controls/resultgrid/sqlresultview.h"

// The text form of CLSID_SqlResultView. The two are written out separately, so they have to change
// together, or the ProgID rows would lead to a class the module does not offer.
#define SRV_CLSID "{14E048C7-DCAC-4911-8175-64892B07F7E8}"
#define SRV_KEY "CLSID\\" SRV_CLSID

const ComRegRow kResultgridRows[] = {
    {"Resultgrid.SqlResultView.1", nullptr, ComRegKind::Text, "SqlResultView Class", 0},
    {"Resultgrid.SqlResultView.1\\CLSID", nullptr, ComRegKind::Text, SRV_CLSID, 0},
    {"Resultgrid.SqlResultView", nullptr, ComRegKind::Text, "SqlResultView Class", 0},
    {"Resultgrid.SqlResultView\\CLSID", nullptr, ComRegKind::Text, SRV_CLSID, 0},
    {"Resultgrid.SqlResultView\\CurVer", nullptr, ComRegKind::Text, "Resultgrid.SqlResultView.1", 0},
    {SRV_KEY, nullptr, ComRegKind::Text, "SqlResultView Class", 0},
    {SRV_KEY "\\ProgID", nullptr, ComRegKind::Text, "Resultgrid.SqlResultView.1", 0},
    {SRV_KEY "\\VersionIndependentProgID", nullptr, ComRegKind::Text, "Resultgrid.SqlResultView", 0},
    {SRV_KEY "\\Programmable", nullptr, ComRegKind::Key, nullptr, 0},
    {SRV_KEY "\\Control", nullptr, ComRegKind::Key, nullptr, 0},
    {SRV_KEY "\\InprocServer32", nullptr, ComRegKind::Text, "%MODULE%", 0},
    {SRV_KEY "\\InprocServer32", "ThreadingModel", ComRegKind::Text, "Apartment", 0},
    {SRV_KEY "\\ToolboxBitmap32", nullptr, ComRegKind::Text, "%MODULE%, 101", 0},
    {SRV_KEY "\\MiscStatus", nullptr, ComRegKind::Text, "0", 0},
    {SRV_KEY "\\MiscStatus\\1", nullptr, ComRegKind::Text, "131473", 0},
    {SRV_KEY "\\TypeLib", nullptr, ComRegKind::Text, "{9A745E0D-F335-40B4-9F0E-BE92AEB0F091}", 0},
    {SRV_KEY "\\Version", nullptr, ComRegKind::Text, "1.0", 0},
};
const size_t kResultgridRowCount = std::size(kResultgridRows);
const ComTypeLib kResultgridTypeLib = {&LIBID_RESULTGRIDLib, 1, 0, "Resultgrid 1.0 Type Library"};

bool ResultgridRegisterClass(HINSTANCE module) {
  WNDCLASSEXA view;
  ResultViewFillClass(&view);
  // Set after the fill, so the class belongs to the caller's module whatever the fill put there.
  view.hInstance = module;
  return RegisterClassExA(&view) != 0;
}

void ResultgridUnregisterClass(HINSTANCE module) { UnregisterClassA(kResultViewClass, module); }
