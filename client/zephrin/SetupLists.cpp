// The list dialogs: the data sources (150, from the Connect dialog's
// Configure button), the server connections of corvane.ini (155, from the
// General page's "<Configure>" entry) with the editor of one connection
// (156), and the trace settings (154, from the Advanced page).
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/zephrin/SetupDialogs.h"
#include "client/zephrin/SetupLibrary.h"
#include "platform/win/dlg.h"
#include "platform/win/help.h"
#include "platform/win/win32.h"
#include "platform/win/wnd.h"

using namespace Atomic;
using namespace Atomic::OdbcConfig;
using namespace VornSetup;

namespace {

// Control ids are the link between the template tables and the dialog procedures: a number used in
// a table is the one that later arrives in WM_COMMAND or goes to GetDlgItem. Change one only
// through its constant, and keep ids distinct within a dialog. The closing buttons use the
// system's IDOK and IDCANCEL instead.
constexpr int kSourceView = 5000, kAddUser = 5001, kAddSystem = 5002, kEditSource = 5003, kRemoveSource = 5004;
constexpr int kConnectionView = 5400, kNewConnection = 5401, kEditConnection = 5402, kDeleteConnection = 5403;
constexpr int kConnectionName = 5500, kConnectionType = 5501, kConnectionHost = 5502, kConnectionPort = 5503;
constexpr int kTraceFolder = 5301, kTraceBrowse = 5304, kTraceAppend = 5303, kApiLevel = 5305, kCommLevel = 5306,
              kDclLevel = 5307, kOdbcLevel = 5308;

constexpr DWORD kListFrame = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CONTEXTHELP;
constexpr DWORD kListButton = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;
// LVS_SINGLESEL lets selectedRow stop at the first hit, and LVS_SHOWSELALWAYS keeps the row marked
// while a button has the focus. LVS_SORTASCENDING orders rows by label, so a row's index is not
// the index of the object it was filled from; rows are traced back by their text.
constexpr DWORD kListView = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SORTASCENDING | WS_BORDER |
                            WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kListEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE;

const AfxDlgItem kSourceListItems[] = {
    {"SysListView32", "", kSourceView, 7, 7, 260, 120, kListView, 0},
    {"BUTTON", "Add &User DSN", kAddUser, 274, 7, 70, 14, kListButton, 0},
    {"BUTTON", "Add &System DSN", kAddSystem, 274, 25, 70, 14, kListButton, 0},
    {"BUTTON", "&Edit", kEditSource, 274, 43, 70, 14, kListButton, 0},
    {"BUTTON", "&Remove", kRemoveSource, 274, 61, 70, 14, kListButton, 0},
    {"BUTTON", "&Close", IDOK, 274, 113, 70, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
};
// The last number is the length of the item table. It is written by hand, so adding or removing a
// control means changing it too, here and in the other three templates.
const AfxDlgTemplate kSourceListTemplate = {"Configuration", kListFrame, 0, 0, 0, 351, 134, "Tahoma", 8,
                                            kSourceListItems, 6};

const AfxDlgItem kConnectionsItems[] = {
    {"SysListView32", "", kConnectionView, 7, 7, 220, 110, kListView, 0},
    {"BUTTON", "&New...", kNewConnection, 234, 7, 60, 14, kListButton, 0},
    {"BUTTON", "&Edit...", kEditConnection, 234, 25, 60, 14, kListButton, 0},
    {"BUTTON", "&Delete", kDeleteConnection, 234, 43, 60, 14, kListButton, 0},
    {"BUTTON", "OK", IDOK, 234, 85, 60, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "&Close", IDCANCEL, 234, 103, 60, 14, kListButton, 0},
};
const AfxDlgTemplate kConnectionsTemplate = {"Connections", kListFrame, 0, 0, 0, 301, 124, "Tahoma", 8,
                                             kConnectionsItems, 6};

const AfxDlgItem kConnectionItems[] = {
    {"STATIC", "Connection &Name:", IDC_STATIC, 7, 9, 70, 10, WS_VISIBLE, 0},
    {"EDIT", "", kConnectionName, 80, 7, 140, 13, kListEdit, 0},
    {"STATIC", "Connection &Type:", IDC_STATIC, 7, 27, 70, 10, WS_VISIBLE, 0},
    {"COMBOBOX", "", kConnectionType, 80, 25, 140, 60, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE, 0},
    {"STATIC", "&Host:", IDC_STATIC, 7, 45, 70, 10, WS_VISIBLE, 0},
    {"EDIT", "", kConnectionHost, 80, 43, 140, 13, kListEdit, 0},
    {"STATIC", "P&ort:", IDC_STATIC, 7, 63, 70, 10, WS_VISIBLE, 0},
    {"EDIT", "", kConnectionPort, 80, 61, 60, 13, kListEdit | ES_NUMBER, 0},
    {"BUTTON", "OK", IDOK, 113, 83, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "Cancel", IDCANCEL, 170, 83, 50, 14, kListButton, 0},
};
// Ten items: four label and field pairs, then OK and Cancel. The port field carries ES_NUMBER, so
// typing is limited to digits.
const AfxDlgTemplate kConnectionTemplate = {"Connection", kListFrame, 0, 0, 0, 227, 104, "Tahoma", 8,
                                            kConnectionItems, 10};

const AfxDlgItem kTraceItems[] = {
    {"STATIC", "Trace folder:", IDC_STATIC, 7, 9, 60, 10, WS_VISIBLE, 0},
    {"EDIT", "", kTraceFolder, 70, 7, 150, 13, kListEdit, 0},
    {"BUTTON", "...", kTraceBrowse, 224, 7, 16, 13, kListButton, 0},
    {"BUTTON", "Append to the trace files", kTraceAppend, 70, 25, 150, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 0},
    {"STATIC", "API:", IDC_STATIC, 7, 44, 60, 10, WS_VISIBLE, 0},
    {"COMBOBOX", "", kApiLevel, 70, 42, 100, 60, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE, 0},
    {"STATIC", "Communication:", IDC_STATIC, 7, 62, 60, 10, WS_VISIBLE, 0},
    {"COMBOBOX", "", kCommLevel, 70, 60, 100, 60, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE, 0},
    {"STATIC", "DCL:", IDC_STATIC, 7, 80, 60, 10, WS_VISIBLE, 0},
    {"COMBOBOX", "", kDclLevel, 70, 78, 100, 60, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE, 0},
    {"STATIC", "ODBC:", IDC_STATIC, 7, 98, 60, 10, WS_VISIBLE, 0},
    {"COMBOBOX", "", kOdbcLevel, 70, 96, 100, 60, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "OK", IDOK, 76, 118, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "Cancel", IDCANCEL, 133, 118, 50, 14, kListButton, 0},
    {"BUTTON", "Help", IDHELP, 190, 118, 50, 14, kListButton, 0},
};
const AfxDlgTemplate kTraceTemplate = {"Trace", kListFrame, 0, 0, 0, 247, 139, "Tahoma", 8, kTraceItems, 15};

// ---- list view helpers

void addColumn(HWND view, int index, uint32_t titleId, int width) {
  // The title is held in a local string because the column structure wants a writable char pointer
  // that stays valid during the send.
  std::string title = LoadText(titleId);
  LVCOLUMN c{LVCF_TEXT | LVCF_WIDTH, LVCFMT_LEFT, width, title.data(), 0, index};
  SendMessageA(view, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&c));
}

// Inserts a row and returns the index it really got. The requested index 0x7FFFFFFF means "at the
// end", but the sorting style may put the row elsewhere, so the cells of the row must be set with
// the returned index, and before the next insertion can shift it.
int addRow(HWND view, const std::string& label, LPARAM data) {
  std::string text = label;
  LVITEM item{LVIF_TEXT | LVIF_PARAM, 0x7FFFFFFF, 0, 0, 0, text.data(), 0, 0, data};
  return static_cast<int>(SendMessageA(view, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

// Sets a column of an existing row; column 0 is the label that addRow has already written.
void setCell(HWND view, int row, int column, const std::string& value) {
  std::string text = value;
  LVITEM item{LVIF_TEXT, row, column, 0, 0, text.data(), 0, 0, 0};
  SendMessageA(view, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// The state and the state mask name the same two bits, so both selection and focus are switched on
// and other state bits stay as they are.
void selectRow(HWND view, int row) {
  LVITEM item{LVIF_STATE, row, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, nullptr, 0, 0, 0};
  SendMessageA(view, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Starting from -1 searches from the top of the list. The result is -1 when no row is selected,
// which is why callers test for a value below 0.
int selectedRow(HWND view) {
  return static_cast<int>(SendMessageA(view, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// Reads column 0, the name by which the callers find the data source or connection again. The
// buffer starts empty, so a read that writes nothing gives "".
std::string cellText(HWND view, int row) {
  char buffer[512] = "";
  LVITEM item{LVIF_TEXT, row, 0, 0, 0, buffer, 256, 0, 0};
  SendMessageA(view, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return buffer;
}

// Gives back the number stored with the row by addRow. The source list keeps the configuration
// mode there, since the name alone does not tell a user source from a system source; the
// connection list stores 0.
LPARAM rowData(HWND view, int row) {
  LVITEM item{LVIF_PARAM, row, 0, 0, 0, nullptr, 0, 0, 0};
  SendMessageA(view, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  return item.lParam;
}

int clientWidth(HWND view) {
  RECT r{};
  GetClientRect(view, &r);
  return r.right - r.left;
}

void showHelpTopic(HWND dialog, int topic) { HtmlHelpA(dialog, "VORNODBCSETUP.CHM", HH_HELP_CONTEXT, static_cast<DWORD_PTR>(topic)); }

// ---- 150: the data sources

void fillSourceList(HWND dialog) {
  HWND view = GetDlgItem(dialog, kSourceView);
  SendMessageA(view, LVM_DELETEALLITEMS, 0, 0);
  Sources list(false);
  for (uint32_t i = 0; i < list.Count(); ++i) {
    Source source(list.ModeAt(i), list.NameAt(i));
    int row = addRow(view, Narrow(list.NameAt(i)->GetChars()), list.ModeAt(i));
    setCell(view, row, 1, LoadText(list.ModeAt(i) == kModeUser ? kStringUser : kStringSystem));
    setCell(view, row, 2, Narrow(source.GetDescription()->GetChars()));
  }
  // The refilled list has no selection, so Edit and Remove go grey until the user picks a row and
  // LVN_ITEMCHANGED switches them on again.
  bool any = selectedRow(view) >= 0;
  EnableWindow(GetDlgItem(dialog, kEditSource), any);
  EnableWindow(GetDlgItem(dialog, kRemoveSource), any);
}

// Sends a request through the library's own ConfigDSNW entry, the same way an outside installer
// would. The configuration mode is state outside this dialog: it is set to the wanted mode before
// the call and put back afterwards. The list is refilled whatever the call returned, so a
// cancelled request merely redraws it.
void runInstaller(HWND dialog, uint16_t mode, uint16_t request, const std::u16string& driver,
                  const std::u16string& attributes) {
  uint16_t remembered = GetConfigMode();
  SetConfigMode(mode);
  ConfigDSNW(dialog, request, driver.c_str(), attributes.c_str());
  SetConfigMode(remembered);
  fillSourceList(dialog);
}

// Serves both Edit and Remove, which differ only in the request number. The name comes from the
// label and the mode from the row data. For a selected user source "Sales" the call goes out in
// user mode with the attributes "DSN=Sales;".
void editSource(HWND dialog, uint16_t request) {
  HWND view = GetDlgItem(dialog, kSourceView);
  int row = selectedRow(view);
  if (row < 0) return;
  std::u16string name = Wide(cellText(view, row).c_str());
  auto mode = static_cast<uint16_t>(rowData(view, row));
  char16_t driver[256];
  String* n = NewString(name.c_str());
  ReadSourceDriver(mode, n, driver, 256);
  delete n;
  runInstaller(dialog, mode, request, driver, u"DSN=" + name + u";");
}

INT_PTR CALLBACK sourceListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      HWND view = GetDlgItem(hwnd, kSourceView);
      SendMessageA(view, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
      addColumn(view, 0, kStringDataSourceColumn, 130);
      addColumn(view, 1, kStringTypeColumn, 60);
      // The last column takes what is left: 190 is the sum of the first two widths, 130 and 60,
      // and the scroll bar's width is kept free so that a vertical bar does not force a horizontal
      // one. With a client width of 400 and a bar of 17 it gets 193.
      addColumn(view, 2, kStringDescriptionColumn, clientWidth(view) - GetSystemMetrics(SM_CXVSCROLL) - 190);
      fillSourceList(hwnd);
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      // Selecting and deselecting both arrive as LVN_ITEMCHANGED, so the selection is asked for
      // anew instead of being worked out from the notification.
      if (header->idFrom == static_cast<UINT_PTR>(kSourceView) && header->code == LVN_ITEMCHANGED) {
        bool any = selectedRow(GetDlgItem(hwnd, kSourceView)) >= 0;
        EnableWindow(GetDlgItem(hwnd, kEditSource), any);
        EnableWindow(GetDlgItem(hwnd, kRemoveSource), any);
      }
      return FALSE;
    }
    case WM_HELP:
      if (GetKeyState(VK_F1) < 0) showHelpTopic(hwnd, 14);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        // Adding passes the driver's description and no attributes, as there is no data source to
        // name yet.
        case kAddUser: runInstaller(hwnd, kModeUser, kAddDsn, kDriverDescription, u""); return TRUE;
        case kAddSystem: runInstaller(hwnd, kModeSystem, kAddDsn, kDriverDescription, u""); return TRUE;
        case kEditSource: editSource(hwnd, kConfigDsn); return TRUE;
        case kRemoveSource: editSource(hwnd, kRemoveDsn); return TRUE;
        // Both ways of closing give the same result, because the additions, edits and removals
        // were carried out when their buttons were pressed and there is nothing left to confirm or
        // undo.
        case IDOK:
        case IDCANCEL: EndDialog(hwnd, 1); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

// ---- 155 and 156: the connections

struct ConnectionsRun {
  Sources* sources;
  Source* current;
  CorvaneIni* ini;
  Connection* edited = nullptr;  // 156: the connection edited, or none for a new one
};

// Tells the user that the ini file was not modified, with its path and the reason; the exception's
// description stands in when it has no message. The strings made here are deleted here and the
// path is released with free. The exception itself stays with the caller, who deletes it.
void showIniFailure(HWND dialog, Exception* e) {
  char16_t* path = GetCorvaneIniW();
  String* reason = e->GetMessage();
  if (reason == nullptr) reason = e->GetDescription();
  String* pattern = String::FromUTF8(LoadText(kStringIniNotModified).c_str());
  String* p = NewString(path != nullptr ? path : u"");
  String* text = String::Format(pattern, FormatArg_StringObject, p, FormatArg_StringObject, reason, FormatArg_End);
  ShowBox(dialog, Narrow(text->GetChars()), nullptr, kBoxIconError);
  delete text;
  delete p;
  delete pattern;
  delete reason;
  std::free(path);
}

// Turns a failed save into a message and false, so callers can decide what happens to their
// dialog. The objects in memory keep the changes that could not be written; undoing them is up to
// the caller.
bool ownsSave(HWND dialog, CorvaneIni* ini) {
  try {
    ini->Save();
    return true;
  } catch (Exception* e) {
    showIniFailure(dialog, e);
    delete e;
    return false;
  }
}

// Rebuilds the rows from the ini object in memory, not from the file. The connection named by
// select is marked, ignoring case; with null, or a name that is not in the list, no row is
// selected and Edit, Delete and OK are disabled.
void fillConnectionList(HWND dialog, ConnectionsRun* run, const String* select) {
  HWND view = GetDlgItem(dialog, kConnectionView);
  SendMessageA(view, LVM_DELETEALLITEMS, 0, 0);
  Connections* list = run->ini->GetConnections();
  for (uint32_t i = 0; i < list->Count(); ++i) {
    Connection* c = list->Get(i);
    int row = addRow(view, Narrow(c->GetName()->GetChars()), 0);
    setCell(view, row, 1, Narrow(c->GetAddress()->GetChars()));
    if (select != nullptr && c->GetName()->EqualsIgnoreCase(select)) selectRow(view, row);
  }
  bool any = selectedRow(view) >= 0;
  for (int id : {kEditConnection, kDeleteConnection, static_cast<int>(IDOK)}) EnableWindow(GetDlgItem(dialog, id), any);
}

INT_PTR runConnectionDialog(HWND parent, ConnectionsRun* run);

// Makes the selected connection the current source's and ends the list dialog with IDOK. Without a
// selection nothing happens and the dialog stays. When there is no current source, the dialog just
// closes.
void chooseSelected(HWND dialog, ConnectionsRun* run) {
  HWND view = GetDlgItem(dialog, kConnectionView);
  int row = selectedRow(view);
  if (row < 0) return;
  if (run->current != nullptr) run->current->SetConnection(Wide(cellText(view, row).c_str()).c_str());
  EndDialog(dialog, IDOK);
}

void deleteConnection(HWND dialog, ConnectionsRun* run) {
  HWND view = GetDlgItem(dialog, kConnectionView);
  int row = selectedRow(view);
  // The last connection cannot be deleted: with one row in the list the count is below 2 and the
  // message appears. A missing selection gives the same message.
  if (SendMessageA(view, LVM_GETITEMCOUNT, 0, 0) < 2 || row < 0) {
    ShowErrorMessage(kStringNeedConnection);
    SetFocus(view);
    return;
  }
  String* name = String::FromUTF8(cellText(view, row).c_str());
  // A connection found in use by a data source is refused before anything is changed. The current
  // source is passed along as well, and its own use of the connection is dealt with further down.
  if (run->sources->FindUsingConnection(name, run->current) != nullptr) {
    ShowErrorMessage(kStringConnectionInUse);
    SetFocus(view);
    delete name;
    return;
  }
  // If the current source uses the connection being deleted, closing without a choice would leave
  // it naming a connection that is gone. Close is therefore disabled, leaving OK with another row,
  // or a new connection, as the way out. The same is done when there is no connection name to
  // compare.
  const String* own = run->current != nullptr ? run->current->GetConnection() : nullptr;
  if (own == nullptr || own->EqualsIgnoreCase(name)) EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
  run->ini->GetConnections()->Remove(name);
  delete name;
  // After a successful save, taking out the one row is enough, and the buttons follow the
  // selection that remains. After a failure the connection is already gone from the object in
  // memory, so that object is thrown away, a new one takes its place in run, and the list is
  // rebuilt from it.
  if (ownsSave(dialog, run->ini)) {
    SendMessageA(view, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
    bool any = selectedRow(view) >= 0;
    for (int id : {kEditConnection, kDeleteConnection, static_cast<int>(IDOK)}) EnableWindow(GetDlgItem(dialog, id), any);
  } else {
    delete run->ini;
    run->ini = new CorvaneIni();
    fillConnectionList(dialog, run, own);
  }
}

INT_PTR CALLBACK connectionsProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The window's user slot is empty until WM_INITDIALOG fills it from the creation parameter. Code
  // for messages that may come earlier must not use run; the WM_NOTIFY branch does without it.
  auto* run = reinterpret_cast<ConnectionsRun*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  try {
    switch (message) {
      case WM_INITDIALOG: {
        run = reinterpret_cast<ConnectionsRun*>(lParam);
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        HWND view = GetDlgItem(hwnd, kConnectionView);
        SendMessageA(view, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        addColumn(view, 0, kStringConnectionColumn, 130);
        addColumn(view, 1, kStringDescriptionColumn, clientWidth(view) - 130 - GetSystemMetrics(SM_CXVSCROLL));
        fillConnectionList(hwnd, run, run->current != nullptr ? run->current->GetConnection() : nullptr);
        return TRUE;
      }
      case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->idFrom == static_cast<UINT_PTR>(kConnectionView) && header->code == LVN_ITEMCHANGED) {
          bool any = selectedRow(GetDlgItem(hwnd, kConnectionView)) >= 0;
          for (int id : {kEditConnection, kDeleteConnection, static_cast<int>(IDOK)}) EnableWindow(GetDlgItem(hwnd, id), any);
        }
        return FALSE;
      }
      case WM_HELP:
        if (GetKeyState(VK_F1) < 0) showHelpTopic(hwnd, 8);
        return TRUE;
      case WM_COMMAND:
        switch (LOWORD(wParam)) {
          case IDOK: chooseSelected(hwnd, run); return TRUE;
          case IDCANCEL:
            // The button's state is checked because IDCANCEL can also come from Escape or the
            // title bar. Once deleteConnection has disabled the button, the command is swallowed
            // and the dialog stays open.
            if (IsWindowEnabled(GetDlgItem(hwnd, IDCANCEL))) EndDialog(hwnd, IDCANCEL);
            return TRUE;
          case kNewConnection: {
            // The editor gets its own structure with edited set to null, which marks a new
            // connection. It shares the same ini object, so what it adds is seen by the refill
            // below.
            ConnectionsRun editor{run->sources, run->current, run->ini, nullptr};
            if (runConnectionDialog(hwnd, &editor) == IDOK) {
              // Saving in the editor has already given the current source the new connection's
              // name, so the refill selects that row and chooseSelected closes this dialog as
              // well: a new connection is chosen at once. Without a current source no row is
              // selected, and the list stays open.
              fillConnectionList(hwnd, run, run->current != nullptr ? run->current->GetConnection() : nullptr);
              chooseSelected(hwnd, run);
            }
            return TRUE;
          }
          case kEditConnection: {
            HWND view = GetDlgItem(hwnd, kConnectionView);
            int row = selectedRow(view);
            if (row < 0) return TRUE;
            String* name = String::FromUTF8(cellText(view, row).c_str());
            // The editor receives the object held by the connection list itself, not a copy. The
            // name is needed just for the lookup and can be deleted before the editor runs.
            ConnectionsRun editor{run->sources, run->current, run->ini, run->ini->GetConnections()->Find(name)};
            delete name;
            if (runConnectionDialog(hwnd, &editor) == IDOK)
              fillConnectionList(hwnd, run, run->current != nullptr ? run->current->GetConnection() : nullptr);
            return TRUE;
          }
          case kDeleteConnection: deleteConnection(hwnd, run); return TRUE;
          default: return FALSE;
        }
      default: return FALSE;
    }
  } catch (Exception* e) {
    showIniFailure(hwnd, e);
    delete e;
    return TRUE;
  }
}

std::string connectionField(HWND dialog, int id) {
  char buffer[1024] = "";
  GetDlgItemTextA(dialog, id, buffer, 256);
  return buffer;
}

// Runs on each change of the three text fields and enables OK when name, host and port will do.
// The name must either be the edited connection's own or not be in the list yet: while editing
// "Main", leaving "Main" is accepted, but typing "Backup" when such a connection exists disables
// OK.
void decideOk(HWND dialog, ConnectionsRun* run) {
  String* name = String::FromUTF8(connectionField(dialog, kConnectionName).c_str());
  bool nameOk = (run->edited != nullptr && run->edited->GetName()->Equals(static_cast<const String*>(name))) ||
                run->ini->GetConnections()->Find(name) == nullptr;
  delete name;
  BOOL translated = FALSE;
  // GetDlgItemInt gives 0 for an empty field or one it cannot read, so the test for a port other
  // than 0 covers those cases and the translated flag is not looked at.
  UINT port = GetDlgItemInt(dialog, kConnectionPort, &translated, FALSE);
  bool ok = nameOk && !connectionField(dialog, kConnectionHost).empty() && port != 0;
  EnableWindow(GetDlgItem(dialog, IDOK), ok ? TRUE : FALSE);
}

// Handles three cases: a changed name replaces the connection object, an unchanged name updates
// the existing one, and with nothing edited a new one is added. Host and port are then taken from
// the fields and the ini is saved.
void saveConnection(HWND dialog, ConnectionsRun* run) {
  String* name = String::FromUTF8(connectionField(dialog, kConnectionName).c_str());
  Connections* list = run->ini->GetConnections();
  Connection_IPv4* target = nullptr;
  if (run->edited != nullptr && !run->edited->GetName()->Equals(static_cast<const String*>(name))) {
    // The old name is copied first because the original belongs to the connection that is about to
    // leave the list. Renaming "A" to "B" moves the data sources that use "A" over to "B", removes
    // "A" and adds a new connection "B", which gets its host and port below.
    String* old = String::FromWide(run->edited->GetName()->GetChars());
    run->sources->RenameConnection(old, name);
    list->Remove(old);
    delete old;
    target = new Connection_IPv4(name);
    list->Add(target);
  } else if (run->edited != nullptr) {
    // The cast gives null for a connection of another kind; its host and port are then left alone,
    // though the save still takes place.
    target = dynamic_cast<Connection_IPv4*>(run->edited);
  } else {
    target = new Connection_IPv4(name);
    list->Add(target);
  }
  // The current source is pointed at the saved connection, new or edited. The list dialog relies
  // on this to find the row to select after its refill.
  if (run->current != nullptr) run->current->SetConnection(name);
  if (target != nullptr) {
    target->SetHost(Wide(connectionField(dialog, kConnectionHost).c_str()).c_str());
    BOOL translated = FALSE;
    target->SetPort(GetDlgItemInt(dialog, kConnectionPort, &translated, FALSE));
  }
  // The editor closes only after the file was written. Otherwise ownsSave has shown the reason and
  // the dialog stays open with the fields as typed.
  if (ownsSave(dialog, run->ini)) EndDialog(dialog, IDOK);
  else list->Remove(name);
  delete name;
}

INT_PTR CALLBACK connectionProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* run = reinterpret_cast<ConnectionsRun*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  try {
    switch (message) {
      case WM_INITDIALOG: {
        run = reinterpret_cast<ConnectionsRun*>(lParam);
        // Must come before the fields are filled: setting an edit field's text raises EN_CHANGE,
        // which calls decideOk with the pointer read back from this slot.
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        // The type box has a single entry, selected from the start. Its value is not read when
        // saving; saveConnection creates Connection_IPv4 objects in any case.
        std::string type = LoadText(kStringTcpIp4);
        SendDlgItemMessageA(hwnd, kConnectionType, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(type.c_str()));
        SendDlgItemMessageA(hwnd, kConnectionType, CB_SETCURSEL, 0, 0);
        if (run->edited != nullptr) {
          SetDlgItemTextA(hwnd, kConnectionName, Narrow(run->edited->GetName()->GetChars()).c_str());
          SendDlgItemMessageA(hwnd, kConnectionName, EM_LIMITTEXT, 256, 0);
          SendDlgItemMessageA(hwnd, kConnectionHost, EM_LIMITTEXT, 256, 0);
          SendDlgItemMessageA(hwnd, kConnectionPort, EM_LIMITTEXT, 8, 0);
          if (auto* ip = dynamic_cast<Connection_IPv4*>(run->edited)) {
            SetDlgItemTextA(hwnd, kConnectionHost, Narrow(ip->GetHost()->GetChars()).c_str());
            SetDlgItemInt(hwnd, kConnectionPort, ip->GetPort(), FALSE);
          }
        }
        return TRUE;
      }
      case WM_HELP:
        if (GetKeyState(VK_F1) < 0) showHelpTopic(hwnd, 8);
        return TRUE;
      case WM_COMMAND: {
        WORD id = LOWORD(wParam);
        // Edit fields send several notifications through WM_COMMAND; only EN_CHANGE means that the
        // text is different and OK has to be decided again.
        if ((id == kConnectionName || id == kConnectionHost || id == kConnectionPort) && HIWORD(wParam) == EN_CHANGE) {
          decideOk(hwnd, run);
        } else if (id == IDOK) {
          saveConnection(hwnd, run);
        } else if (id == IDCANCEL) {
          EndDialog(hwnd, IDCANCEL);
        } else {
          return FALSE;
        }
        return TRUE;
      }
      default: return FALSE;
    }
  } catch (Exception* e) {
    showIniFailure(hwnd, e);
    delete e;
    return TRUE;
  }
}

// Runs the editor modally and returns IDOK after a successful save or IDCANCEL. It returns only
// when the dialog has ended, so run may be a local variable of the caller.
INT_PTR runConnectionDialog(HWND parent, ConnectionsRun* run) {
  return DialogBoxIndirectParamA(static_cast<HINSTANCE>(LibraryInstance()), &kConnectionTemplate, parent,
                                 connectionProc, reinterpret_cast<LPARAM>(run));
}

// ---- 154: the trace settings

void fillLevels(HWND dialog, int id, uint32_t level) {
  for (uint32_t s = 0; s < 4; ++s) {
    std::string text = LoadText(kStringTraceLevel0 + s);
    SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  SendDlgItemMessageA(dialog, id, CB_SETCURSEL, level < 4 ? level : 0, 0);
}

// CB_GETCURSEL answers -1 when nothing is selected; that and position 0 both give level 0.
uint32_t levelOf(HWND dialog, int id) {
  LRESULT at = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
  return at > 0 ? static_cast<uint32_t>(at) : 0;
}

INT_PTR CALLBACK traceProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* ini = reinterpret_cast<CorvaneIni*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  try {
    switch (message) {
      case WM_INITDIALOG: {
        ini = reinterpret_cast<CorvaneIni*>(lParam);
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        fillLevels(hwnd, kApiLevel, ini->GetApiTrace());
        fillLevels(hwnd, kCommLevel, ini->GetCommTrace());
        fillLevels(hwnd, kDclLevel, ini->GetDclTrace());
        fillLevels(hwnd, kOdbcLevel, ini->GetOdbcTrace());
        const String* folder = ini->GetTraceDestination();
        SetDlgItemTextA(hwnd, kTraceFolder, folder != nullptr ? Narrow(folder->GetChars()).c_str() : "");
        CheckDlgButton(hwnd, kTraceAppend, ini->GetTraceAppend() ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
      }
      case WM_HELP:
        if (GetKeyState(VK_F1) < 0) showHelpTopic(hwnd, 11);
        return TRUE;
      case WM_COMMAND:
        switch (LOWORD(wParam)) {
          case IDOK: {
            // Nothing is put into the ini object before OK. The setters change it in memory only,
            // and the save below writes the file; if that fails, the dialog stays open and Cancel
            // drops the values along with the object in RunTraceDialog.
            ini->SetApiTrace(levelOf(hwnd, kApiLevel));
            ini->SetCommTrace(levelOf(hwnd, kCommLevel));
            ini->SetDclTrace(levelOf(hwnd, kDclLevel));
            ini->SetOdbcTrace(levelOf(hwnd, kOdbcLevel));
            char folder[2080] = "";
            GetDlgItemTextA(hwnd, kTraceFolder, folder, 520);
            ini->SetTraceDestination(Wide(folder).c_str());
            ini->SetTraceAppend(IsDlgButtonChecked(hwnd, kTraceAppend) == BST_CHECKED);
            // A failure to write stays in the dialog.
            if (ownsSave(hwnd, ini)) EndDialog(hwnd, IDOK);
            return TRUE;
          }
          case IDCANCEL: EndDialog(hwnd, IDCANCEL); return TRUE;
          case IDHELP: showHelpTopic(hwnd, 11); return TRUE;
          default: return FALSE;
        }
      default: return FALSE;
    }
  } catch (Exception* e) {
    showIniFailure(hwnd, e);
    delete e;
    return TRUE;
  }
}

}  // namespace

namespace VornSetup {

// Returns without a word when dialogs cannot run. The lambda captures parent by reference, so this
// depends on RunOnGuiThread coming back only after the dialog has closed; the two functions below
// lean on it even more, with their locals in use by the dialog.
void RunSourceListDialog(void* parent) {
  if (!DialogsCanRun()) return;
  RunOnGuiThread([&] {
    DialogBoxIndirectParamA(static_cast<HINSTANCE>(LibraryInstance()), &kSourceListTemplate, static_cast<HWND>(parent),
                            sourceListProc, 0);
  });
}

// Lets the user choose, add, edit or delete connections for source, which may be null when there
// is no source to assign one to. A chosen connection is set on the source object; this function
// does not store the source itself.
void RunConnectionsDialog(void* parent, Source* source) {
  if (!DialogsCanRun()) return;
  try {
    Sources sources(false);
    ConnectionsRun run{&sources, source, new CorvaneIni(), nullptr};
    RunOnGuiThread([&] {
      DialogBoxIndirectParamA(static_cast<HINSTANCE>(LibraryInstance()), &kConnectionsTemplate,
                              static_cast<HWND>(parent), connectionsProc, reinterpret_cast<LPARAM>(&run));
    });
    // Deletes whatever run.ini points to at the end, which is not necessarily the object created
    // above, as deleteConnection replaces it after a failed save.
    delete run.ini;
  } catch (Exception* e) {
    showIniFailure(static_cast<HWND>(parent), e);
    delete e;
  }
}

void RunTraceDialog(void* parent) {
  if (!DialogsCanRun()) return;
  try {
    // The ini object lives in this frame for as long as the dialog runs, and the dialog gets its
    // address. An exception from creating it ends in the handler below, and no dialog appears.
    CorvaneIni ini;
    RunOnGuiThread([&] {
      DialogBoxIndirectParamA(static_cast<HINSTANCE>(LibraryInstance()), &kTraceTemplate, static_cast<HWND>(parent),
                              traceProc, reinterpret_cast<LPARAM>(&ini));
    });
  } catch (Exception* e) {
    showIniFailure(static_cast<HWND>(parent), e);
    delete e;
  }
}

}  // namespace VornSetup
