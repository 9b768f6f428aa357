// The snap-in's tables as data: node types, texts, menus, toolbars and the
// pictures (simple art of our own), entered under the module's handle.
#include "manager/cemtables.h"

#include <string>
#include <vector>

#include "platform/win/gdi.h"

namespace {

const char g_moduleMark = 0;

const CemNodeTypeInfo kNodeTypes[] = {
    {CemNode::TalvoClient, "TalvoClient", "TalvoClient Class", IDR_CEM_ROOT, 0, 1, 1,
     "/Vemhelp/start_the_VORN_enterprise_manager_1.htm"},
    {CemNode::Account, "ItemAccount", "Account Class", IDR_CEM_SECURITY, 0, 4, 4, nullptr},
    {CemNode::Security, "ItemSecurity", "Security Class", IDR_CEM_SECURITY, 0, 4, 4, "Vemhelp/security_overview_1.htm"},
    {CemNode::Event, "ItemEvent", "System Log's Event Class", IDR_CEM_EVENT, 0, 13, 13, nullptr},
    {CemNode::SystemLog, "ItemSystemLog", "System Log Class", IDR_CEM_SYSTEMLOG, IDR_CEM_TOOLBAR_SYSTEMLOG, 5, 5,
     "Vemhelp/system_log_overview.htm"},
    {CemNode::Databases, "ItemDBS", "DataBases List Class", IDR_CEM_DATABASES, IDR_CEM_TOOLBAR_DATABASES, 3, 3,
     "Vemhelp/view_a_list_of_databases_on_the_system_1.htm"},
    {CemNode::Database, "ItemDB", "Database class", IDR_CEM_DATABASE, IDR_CEM_TOOLBAR_DATABASE, 6, 6,
     "Vemhelp/database_drives_overview_1.htm"},
    {CemNode::PVDB, "ItemPVDB", "PVDB class", IDR_CEM_PVDB, IDR_CEM_TOOLBAR_DATABASE, 18, 18,
     "Vemhelp/database_drives_overview_1.htm"},
    {CemNode::Instance, "ItemVDB", "Instance class", IDR_CEM_INSTANCE, 0, 7, 8,
     "Vemhelp/database_instances_overview_1.htm"},
    {CemNode::SkarvelInstance, "ItemSkarvelVDB", "Instance class", IDR_CEM_SKARVEL, 0, 16, 17,
     "Vemhelp/database_instances_overview_1.htm"},
    {CemNode::Odbc, "ItemODBC", "Instance class", IDR_CEM_ODBC, 0, 19, 19, "/Vemhelp/what_s_new_in_Release_3.htm"},
};

// ---------------------------------------------------------------- texts

struct Text {
  UINT id;
  const char* text;
};
const Text kTexts[] = {
    {IDS_CEM_DESCRIPTION, "Graphical \ntool for remote control of VORN Analytic Server operations."},
    {IDS_CEM_PROVIDER, "Vorn Technology"},
    {IDS_CEM_VERSION, "Version 8.1"},
    {IDS_CEM_NAME, "VORN Enterprise Manager"},
    {ID_CEM_CONNECT, "Connect to VORN Enterprise Service"},
    {ID_CEM_DISCONNECT, "Disconnect from VORN Enterprise Service"},
    {ID_CEM_ADMIN_ACCOUNT, "Change user settings for login"},
    {ID_CEM_SERVICE_ACCOUNT, "Change user settings for the VORN Enterprise \nService"},
    {ID_CEM_ALL_EVENTS, "Display events without filtering"},
    {ID_CEM_FILTER_EVENTS, "Filter events"},
    {ID_CEM_FILTER_SETTINGS, "Set system log options"},
    {ID_CEM_NEXT_PAGE, "Next page of system log"},
    {ID_CEM_PREVIOUS_PAGE, "Previous page of system log"},
    {ID_CEM_ASCENDING, "Sort events from earliest to latest"},
    {ID_CEM_DESCENDING, "Sort events from latest to earliest"},
    {ID_CEM_REFRESH, "Refresh the current selection"},
    {ID_CEM_NEW_DATABASE, "Create a new database"},
    {ID_CEM_ADD_DATABASE, "Add an existing database to VORN Enterprise \nService"},
    {ID_CEM_IMPORT_EXPORT, "Call VORN Import-Export Wizard to \nimport/export data "},
    {ID_CEM_DRIVE_CONFIGURATION, "Modify the drive \nconfiguration of the selected database"},
    {ID_CEM_NEW_INSTANCE, "Create a new instance"},
    {ID_CEM_COMPACT, "Reclaim unused space inside the selected database"},
    {ID_CEM_DELETE_DATABASE, "Delete the selected database"},
    {ID_CEM_INSTANCE_SETTINGS, "Modify the startup \nsettings of the selected instance"},
    {ID_CEM_DELETE_INSTANCE, "Delete instance"},
    {ID_CEM_START, "Start the VORN Analytic Server"},
    {ID_CEM_SHUTDOWN, "Disconnect all clients, stop database, and \nshut down VORN Analytic server"},
    {ID_CEM_SHUTDOWN_KEEP, "Write virtual mode changes to the real database"},
    {ID_CEM_ABANDON_KEEP, "Undo the previous keep change"},
    {ID_CEM_APPLY_LAST, "Apply last changes"},
    {ID_CEM_APPLY_FILE, "Apply changes in update file to real database"},
    {ID_CEM_TERMINATE, "Terminate Instance"},
    {ID_CEM_DETAIL, "Show "},
    {ID_CEM_TREE_STRUCTURE, "Display database tree structure"},
    {ID_CEM_TASKPAD, "Display the taskpad view"},
    {ID_CEM_REFRESH_SKARVEL, "Refresh Skarvel"},
};

// ---------------------------------------------------------------- menus

constexpr UINT I = AFX_MENU_ITEM, P = AFX_MENU_POPUP;
#define CEM_ITEMS(name) name, static_cast<int>(sizeof name / sizeof name[0])

const AfxMenuItemTemplate kEventTop[] = {{I, "Detail ...\t Enter", ID_CEM_DETAIL, nullptr, 0}};
const AfxMenuItemTemplate kRootTop[] = {{I, "Connect", ID_CEM_CONNECT, nullptr, 0},
                                        {I, "Disconnect", ID_CEM_DISCONNECT, nullptr, 0},
                                        {I, "Import/Export data", ID_CEM_ROOT_IMPORT_EXPORT, nullptr, 0}};
const AfxMenuItemTemplate kTaskpadView[] = {{I, "Taskpad", ID_CEM_TASKPAD, nullptr, 0}};
const AfxMenuItemTemplate kSecurityTop[] = {{I, "Administrator Account Settings...", ID_CEM_ADMIN_ACCOUNT, nullptr, 0},
                                            {I, "Service Account Settings...", ID_CEM_SERVICE_ACCOUNT, nullptr, 0}};
const AfxMenuItemTemplate kSystemLogTop[] = {{I, "All E&vents", ID_CEM_ALL_EVENTS, nullptr, 0},
                                             {I, "&Filter Events", ID_CEM_FILTER_EVENTS, nullptr, 0},
                                             {I, "Filter &Settings\t...", ID_CEM_FILTER_SETTINGS, nullptr, 0},
                                             {I, "&Next Page", ID_CEM_NEXT_PAGE, nullptr, 0},
                                             {I, "&Previous Page", ID_CEM_PREVIOUS_PAGE, nullptr, 0},
                                             {I, "&Ascending order", ID_CEM_ASCENDING, nullptr, 0},
                                             {I, "&Descending order", ID_CEM_DESCENDING, nullptr, 0},
                                             {I, "&Refresh\tCtrl F5", ID_CEM_REFRESH, nullptr, 0}};
const AfxMenuItemTemplate kDatabasesTop[] = {{I, "&New Database ...", ID_CEM_NEW_DATABASE, nullptr, 0},
                                             {I, "&Add Existing Database...", ID_CEM_ADD_DATABASE, nullptr, 0},
                                             {I, "Import/Export Data", ID_CEM_IMPORT_EXPORT, nullptr, 0}};
const AfxMenuItemTemplate kDatabaseTop[] = {{I, "Drive &Configuration ...", ID_CEM_DRIVE_CONFIGURATION, nullptr, 0},
                                            {I, "New &Instance ...", ID_CEM_NEW_INSTANCE, nullptr, 0},
                                            {I, "Com&pact Database", ID_CEM_COMPACT, nullptr, 0},
                                            {I, "&Delete", ID_CEM_DELETE_DATABASE, nullptr, 0}};
const AfxMenuItemTemplate kInstanceTop[] = {{I, "Instance &settings", ID_CEM_INSTANCE_SETTINGS, nullptr, 0},
                                            {I, "Delete", ID_CEM_DELETE_INSTANCE, nullptr, 0},
                                            {I, "S&tart", ID_CEM_START, nullptr, 0},
                                            {I, "Shut&down", ID_CEM_SHUTDOWN, nullptr, 0},
                                            {I, "Shutdown and &Keep Change", ID_CEM_SHUTDOWN_KEEP, nullptr, 0},
                                            {I, "Abandon Keep Change", ID_CEM_ABANDON_KEEP, nullptr, 0},
                                            {I, "&Apply Last Changes", ID_CEM_APPLY_LAST, nullptr, 0},
                                            {I, "Apply Change From &File ...", ID_CEM_APPLY_FILE, nullptr, 0},
                                            {I, "Terminate Instance", ID_CEM_TERMINATE, nullptr, 0},
                                            {I, "Connect...", ID_CEM_INSTANCE_CONNECT, nullptr, 0}};
const AfxMenuItemTemplate kPvdbTop[] = {{I, "Drive &Configuration ...", ID_CEM_DRIVE_CONFIGURATION, nullptr, 0},
                                        {I, "&New Instance ...", ID_CEM_NEW_INSTANCE, nullptr, 0},
                                        {I, "Com&pact", ID_CEM_COMPACT, nullptr, 0},
                                        {I, "&Delete", ID_CEM_DELETE_DATABASE, nullptr, 0}};
const AfxMenuItemTemplate kPvdbView[] = {{I, "Tree Structure", ID_CEM_TREE_STRUCTURE, nullptr, 0}};
const AfxMenuItemTemplate kSkarvelTop[] = {{I, "Instance &settings", ID_CEM_INSTANCE_SETTINGS, nullptr, 0},
                                           {I, "Delete", ID_CEM_DELETE_INSTANCE, nullptr, 0},
                                           {I, "S&tart", ID_CEM_START, nullptr, 0},
                                           {I, "Shut&down", ID_CEM_SHUTDOWN, nullptr, 0},
                                           {I, "Kill Skarvel", ID_CEM_TERMINATE, nullptr, 0},
                                           {I, "Connect ...", ID_CEM_INSTANCE_CONNECT, nullptr, 0},
                                           {I, "&Refresh Skarvel", ID_CEM_REFRESH_SKARVEL, nullptr, 0},
                                           {I, "Roll &Log", ID_CEM_ROLL_LOG, nullptr, 0}};
const AfxMenuItemTemplate kOdbcTop[] = {{I, "&Disconnect", ID_CEM_ODBC_DISCONNECT, nullptr, 0}};

const AfxMenuItemTemplate kEventMenu[] = {{P, "Top", 0, CEM_ITEMS(kEventTop)}};
const AfxMenuItemTemplate kRootMenu[] = {{P, "Top", 0, CEM_ITEMS(kRootTop)}, {P, "View", 0, CEM_ITEMS(kTaskpadView)}};
const AfxMenuItemTemplate kSecurityMenu[] = {{P, "Top", 0, CEM_ITEMS(kSecurityTop)}};
const AfxMenuItemTemplate kSystemLogMenu[] = {{P, "Top", 0, CEM_ITEMS(kSystemLogTop)}};
const AfxMenuItemTemplate kDatabasesMenu[] = {{P, "Top", 0, CEM_ITEMS(kDatabasesTop)}};
const AfxMenuItemTemplate kDatabaseMenu[] = {{P, "Top", 0, CEM_ITEMS(kDatabaseTop)}};
const AfxMenuItemTemplate kInstanceMenu[] = {{P, "Top", 0, CEM_ITEMS(kInstanceTop)},
                                             {P, "View", 0, CEM_ITEMS(kTaskpadView)}};
const AfxMenuItemTemplate kPvdbMenu[] = {{P, "Top", 0, CEM_ITEMS(kPvdbTop)}, {P, "View", 0, CEM_ITEMS(kPvdbView)}};
const AfxMenuItemTemplate kSkarvelMenu[] = {{P, "Top", 0, CEM_ITEMS(kSkarvelTop)},
                                            {P, "View", 0, CEM_ITEMS(kTaskpadView)}};
const AfxMenuItemTemplate kOdbcMenu[] = {{P, "Top", 0, CEM_ITEMS(kOdbcTop)}};

struct Menu {
  UINT id;
  AfxMenuTemplate menu;
};
const Menu kMenus[] = {
    {IDR_CEM_EVENT, {CEM_ITEMS(kEventMenu)}},         {IDR_CEM_ROOT, {CEM_ITEMS(kRootMenu)}},
    {IDR_CEM_SECURITY, {CEM_ITEMS(kSecurityMenu)}},   {IDR_CEM_SYSTEMLOG, {CEM_ITEMS(kSystemLogMenu)}},
    {IDR_CEM_DATABASES, {CEM_ITEMS(kDatabasesMenu)}}, {IDR_CEM_DATABASE, {CEM_ITEMS(kDatabaseMenu)}},
    {IDR_CEM_INSTANCE, {CEM_ITEMS(kInstanceMenu)}},   {IDR_CEM_PVDB, {CEM_ITEMS(kPvdbMenu)}},
    {IDR_CEM_SKARVEL, {CEM_ITEMS(kSkarvelMenu)}},     {IDR_CEM_ODBC, {CEM_ITEMS(kOdbcMenu)}},
};

// ---------------------------------------------------------------- toolbars

const UINT kDatabasesButtons[] = {ID_CEM_NEW_DATABASE, ID_CEM_ADD_DATABASE, 0, ID_CEM_IMPORT_EXPORT};
const UINT kDatabaseButtons[] = {ID_CEM_NEW_INSTANCE, ID_CEM_DRIVE_CONFIGURATION, ID_CEM_COMPACT, 0,
                                 ID_CEM_DELETE_DATABASE};
const UINT kSystemLogButtons[] = {ID_CEM_FILTER_SETTINGS, 0, ID_CEM_PREVIOUS_PAGE, ID_CEM_NEXT_PAGE};
const AfxToolbarResource kToolbars[] = {{16, 16, CEM_ITEMS(kDatabasesButtons)},
                                        {16, 16, CEM_ITEMS(kDatabaseButtons)},
                                        {16, 16, CEM_ITEMS(kSystemLogButtons)}};
#undef CEM_ITEMS

// ---------------------------------------------------------------- pictures

// A strip of `count` square images of `size` pixels: each a frame and a
// fill of its own colours on the transparent teal (colour 6).
std::vector<std::string> StripRows(int count, int size) {
  static const char frames[] = "0C9A4D5812E3B";
  static const char fills[] = "F7EBAEF7FBAE7";
  std::vector<std::string> rows(static_cast<size_t>(size), std::string(static_cast<size_t>(count * size), '6'));
  const int edge = size / 8;
  for (int i = 0; i < count; ++i)
    for (int y = edge; y < size - edge; ++y)
      for (int x = edge; x < size - edge; ++x) {
        const bool frame = y == edge || y == size - edge - 1 || x == edge || x == size - edge - 1;
        rows[static_cast<size_t>(y)][static_cast<size_t>(i * size + x)] =
            frame ? frames[i % (sizeof frames - 1)] : fills[i % (sizeof fills - 1)];
      }
  return rows;
}

struct Picture {
  std::vector<std::string> rows;
  std::vector<const char*> pointers;
  AfxArtBitmap art;
  Picture(int count, int size)
      : rows(StripRows(count, size)), pointers(Pointers(rows)), art(count * size, size, pointers.data()) {}
  static std::vector<const char*> Pointers(const std::vector<std::string>& rows) {
    std::vector<const char*> p;
    for (const std::string& r : rows) p.push_back(r.c_str());
    return p;
  }
};

struct Resources {
  Picture folderSmall{1, 16}, folderLarge{1, 32}, stripLarge{20, 32}, stripSmall{20, 16};
  Picture databasesButtons{3, 16}, databaseButtons{4, 16}, systemLogButtons{3, 16};
  std::vector<std::unique_ptr<AfxResource>> entries;
  Resources() {
    HINSTANCE m = CemModule();
    auto enter = [&](UINT type, UINT id, const void* data) {
      entries.push_back(std::make_unique<AfxResource>(m, type, id, data));
    };
    for (const Text& t : kTexts) enter(RT_STRING, t.id, t.text);
    for (const Menu& menu : kMenus) enter(RT_MENU, menu.id, &menu.menu);
    for (UINT i = 0; i < 3; ++i) enter(RT_TOOLBAR, IDR_CEM_TOOLBAR_DATABASES + i, &kToolbars[i]);
    enter(RT_BITMAP, IDB_CEM_FOLDER_SMALL, folderSmall.art.Resource());
    enter(RT_BITMAP, IDB_CEM_FOLDER_LARGE, folderLarge.art.Resource());
    enter(RT_BITMAP, IDB_CEM_STRIP_LARGE, stripLarge.art.Resource());
    enter(RT_BITMAP, IDB_CEM_STRIP_SMALL, stripSmall.art.Resource());
    enter(RT_BITMAP, IDR_CEM_TOOLBAR_DATABASES, databasesButtons.art.Resource());
    enter(RT_BITMAP, IDR_CEM_TOOLBAR_DATABASE, databaseButtons.art.Resource());
    enter(RT_BITMAP, IDR_CEM_TOOLBAR_SYSTEMLOG, systemLogButtons.art.Resource());
    enter(RT_ICON, IDI_CEM, "V");
  }
};
const Resources g_resources;

}  // namespace

HINSTANCE CemModule() { return reinterpret_cast<HINSTANCE>(const_cast<char*>(&g_moduleMark)); }

const CemNodeTypeInfo& CemNodeTypeOf(CemNode node) {
  for (const CemNodeTypeInfo& row : kNodeTypes)
    if (row.node == node) return row;
  return kNodeTypes[0];  // unreachable: every node has its row
}

const CemNodeTypeInfo* CemFindNodeType(const GUID& type) {
  for (const CemNodeTypeInfo& row : kNodeTypes)
    if (IsEqualGUID(CemNodeTypeId(row.node), type)) return &row;
  return nullptr;
}
