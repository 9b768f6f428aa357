/*
 * Supplies the data that registers the control with COM and manages the editor's window class. The
 * rows lead from two ProgIDs to one CLSID key, which names the module to load, and the two
 * functions add and remove the window class under the module's handle.
 */
#include "controls/sqlpane/sqlpanectl.h"
#include "worksheet/editor/sqleditor.h"

// Must spell the same GUID as CLSID_SqlpaneCtl; the TypeLib row likewise repeats LIBID_SQLPANELib.
#define SQLPANE_CLSID "{AAF3F670-D540-11D5-BB5E-0080C8E6544E}"
#define SQLPANE_KEY "CLSID\\" SQLPANE_CLSID

// The header's extern declaration gives these constants external linkage; without it, const would
// keep them local to this file.
const ComRegRow kSqlpaneRows[] = {
    {"Sqlpane.SqlpaneCtl.1", nullptr, ComRegKind::Text, "SqlpaneCtl Class", 0},
    {"Sqlpane.SqlpaneCtl.1\\CLSID", nullptr, ComRegKind::Text, SQLPANE_CLSID, 0},
    {"Sqlpane.SqlpaneCtl", nullptr, ComRegKind::Text, "SqlpaneCtl Class", 0},
    {"Sqlpane.SqlpaneCtl\\CLSID", nullptr, ComRegKind::Text, SQLPANE_CLSID, 0},
    {"Sqlpane.SqlpaneCtl\\CurVer", nullptr, ComRegKind::Text, "Sqlpane.SqlpaneCtl.1", 0},
    {SQLPANE_KEY, nullptr, ComRegKind::Text, "SqlpaneCtl Class", 0},
    {SQLPANE_KEY "\\ProgID", nullptr, ComRegKind::Text, "Sqlpane.SqlpaneCtl.1", 0},
    {SQLPANE_KEY "\\VersionIndependentProgID", nullptr, ComRegKind::Text, "Sqlpane.SqlpaneCtl", 0},
    {SQLPANE_KEY "\\Programmable", nullptr, ComRegKind::Key, nullptr, 0},
    {SQLPANE_KEY "\\Control", nullptr, ComRegKind::Key, nullptr, 0},
    {SQLPANE_KEY "\\Insertable", nullptr, ComRegKind::Key, nullptr, 0},
    {SQLPANE_KEY "\\InprocServer32", nullptr, ComRegKind::Text, "%MODULE%", 0},
    {SQLPANE_KEY "\\InprocServer32", "ThreadingModel", ComRegKind::Text, "Apartment", 0},
    {SQLPANE_KEY "\\ToolboxBitmap32", nullptr, ComRegKind::Text, "%MODULE%, 101", 0},
    {SQLPANE_KEY "\\MiscStatus", nullptr, ComRegKind::Text, "0", 0},
    {SQLPANE_KEY "\\MiscStatus\\1", nullptr, ComRegKind::Text, "131473", 0},
    {SQLPANE_KEY "\\TypeLib", nullptr, ComRegKind::Text, "{AAF3F661-D540-11D5-BB5E-0080C8E6544E}", 0},
    {SQLPANE_KEY "\\Version", nullptr, ComRegKind::Text, "1.0", 0},
};
const size_t kSqlpaneRowCount = std::size(kSqlpaneRows);
// The 1 and 0 are the library version and agree with the Version row.
const ComTypeLib kSqlpaneTypeLib = {&LIBID_SQLPANELib, 1, 0, "Sqlpane 1.0 Type Library"};

bool SqlpaneRegisterClass(HINSTANCE module) {
  WNDCLASSEXA editor;
  SqlEditorFillClass(&editor);
  // Set after the fill, so that call cannot overwrite the owner.
  editor.hInstance = module;
  return RegisterClassExA(&editor) != 0;
}

// Needs the handle used to register, and Windows refuses while a window of the class still exists.
void SqlpaneUnregisterClass(HINSTANCE module) { UnregisterClassA(kSqlEditorClass, module); }
