// The pages that edit one data source: General (151) and Advanced (152 in
// the configuration dialog, 153 in the explorer's property sheet), the
// configuration dialog of ConfigDSNW that holds them beside its button pane
// (101), and GetPropertyPagesForDSNW/A, which hands them to the explorer.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/zephrin/SetupDialogs.h"
#include "client/zephrin/SetupLibrary.h"
#include "platform/win/dlg.h"
#include "platform/win/help.h"
#include "platform/win/propsheet.h"
#include "platform/win/win32.h"
#include "platform/win/wnd.h"

using namespace Atomic;
using namespace Atomic::OdbcConfig;
using namespace VornSetup;

namespace {

constexpr int kNameEdit = 5100, kDescriptionEdit = 5101, kDatabaseEdit = 5102, kUidEdit = 5103,
              kConnectionList = 5104;
constexpr int kCodePageList = 1008, kFormatList = 5208, kRefreshCheck = 5205, kRefreshList = 5206,
              kCommitCheck = 5202, kTraceButton = 5203, kVerifyButton = 5207, kDefaultsButton = 5204;
// Commands with control id 0 the pages and panes exchange.
constexpr WORD kValid = 0x8000, kInvalid = 0x8001, kStore = 0x300;
// Item data that marks the list's configure entry, so the handler recognises it wherever sorting
// puts it and whatever its loaded text says.
constexpr DWORD_PTR kConfigureItem = 1;
// A COLORREF holds its bytes as 0x00BBGGRR, so 0x7F7FFF is red FF, green 7F, blue 7F: a light red.
constexpr COLORREF kHighlight = 0x7F7FFF;

// DS_CONTROL lets a page work as a child of another dialog, with the Tab key moving through its
// controls as if they were the parent's own.
constexpr DWORD kPageStyle = WS_CHILD | DS_CONTROL;
constexpr DWORD kPageEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kPageList = CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kPageCheck = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;
// WS_VISIBLE is left out here, unlike in the styles above. Trace and Verify Config therefore start
// hidden until code shows them, while Restore Defaults adds the bit in its own item.
constexpr DWORD kPageButton = BS_PUSHBUTTON | WS_TABSTOP;

const AfxDlgItem kGeneralItems[] = {
    {"STATIC", "Data Source &Name:", IDC_STATIC, 7, 9, 70, 10, WS_VISIBLE, 0},
    {"EDIT", "", kNameEdit, 80, 7, 150, 13, kPageEdit, 0},
    {"STATIC", "&Description :", IDC_STATIC, 7, 27, 70, 10, WS_VISIBLE, 0},
    {"EDIT", "", kDescriptionEdit, 80, 25, 150, 13, kPageEdit, 0},
    {"BUTTON", "Database", IDC_STATIC, 7, 44, 223, 66, BS_GROUPBOX | WS_VISIBLE, 0},
    {"STATIC", "Na&me:", IDC_STATIC, 14, 58, 60, 10, WS_VISIBLE, 0},
    {"EDIT", "", kDatabaseEdit, 80, 56, 143, 13, kPageEdit, 0},
    {"STATIC", "&User:", IDC_STATIC, 14, 76, 60, 10, WS_VISIBLE, 0},
    {"EDIT", "", kUidEdit, 80, 74, 143, 13, kPageEdit, 0},
    {"STATIC", "&Connection:", IDC_STATIC, 14, 94, 60, 10, WS_VISIBLE, 0},
    {"COMBOBOX", "", kConnectionList, 80, 92, 143, 80, kPageList, 0},
};
// The last number is the length of the item array and is written by hand, so it has to change with
// every item added to or removed from the table.
const AfxDlgTemplate kGeneralTemplate = {"General", kPageStyle, 0, 0, 0, 237, 116, "Tahoma", 8, kGeneralItems, 11};

const AfxDlgItem kAdvancedItems[] = {
    {"STATIC", "Code page ", IDC_STATIC, 7, 9, 100, 10, WS_VISIBLE, 0},
    {"COMBOBOX", "", kCodePageList, 110, 7, 120, 60, kPageList, 0},
    {"STATIC", "Date, Time, Number formats", IDC_STATIC, 7, 27, 100, 10, WS_VISIBLE, 0},
    {"COMBOBOX", "", kFormatList, 110, 25, 120, 60, kPageList, 0},
    {"BUTTON", "Auto&refresh", kRefreshCheck, 7, 45, 100, 10, kPageCheck, 0},
    {"COMBOBOX", "", kRefreshList, 110, 43, 120, 60, kPageList, 0},
    {"BUTTON", "A&utocommit", kCommitCheck, 7, 61, 100, 10, kPageCheck, 0},
    {"BUTTON", "&Trace...", kTraceButton, 7, 78, 60, 14, kPageButton, 0},
    {"BUTTON", "Verify Config", kVerifyButton, 72, 78, 60, 14, kPageButton, 0},
    {"BUTTON", "Restore D&efaults", kDefaultsButton, 150, 78, 80, 14, kPageButton | WS_VISIBLE, 0},
};
const AfxDlgTemplate kAdvancedTemplate = {"Advanced", kPageStyle, 0, 0, 0, 237, 98, "Tahoma", 8, kAdvancedItems, 10};

// The sheet's variant uses the same control ids as the dialog's Advanced page, so one dialog
// procedure serves both. It has no Verify Config or Restore Defaults button.
const AfxDlgItem kSheetAdvancedItems[] = {
    {"STATIC", "Codepage", IDC_STATIC, 7, 9, 100, 10, WS_VISIBLE, 0},
    {"COMBOBOX", "", kCodePageList, 110, 7, 120, 60, kPageList, 0},
    {"STATIC", "Date, Time, Number formats", IDC_STATIC, 7, 27, 100, 10, WS_VISIBLE, 0},
    {"COMBOBOX", "", kFormatList, 110, 25, 120, 60, kPageList, 0},
    {"BUTTON", "Autorefresh", kRefreshCheck, 7, 45, 100, 10, kPageCheck, 0},
    {"COMBOBOX", "", kRefreshList, 110, 43, 120, 60, kPageList, 0},
    {"BUTTON", "A&utocommit", kCommitCheck, 7, 61, 100, 10, kPageCheck, 0},
    {"BUTTON", "&Trace...", kTraceButton, 7, 78, 60, 14, kPageButton, 0},
};
const AfxDlgTemplate kSheetAdvancedTemplate = {"Advanced", kPageStyle, 0, 0, 0, 237, 98, "Tahoma", 8,
                                               kSheetAdvancedItems, 8};

const AfxDlgItem kButtonPaneItems[] = {
    {"BUTTON", "OK", IDOK, 4, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "Cancel", IDCANCEL, 4, 25, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "Help", IDHELP, 4, 43, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
};
const AfxDlgTemplate kButtonPaneTemplate = {"", kPageStyle, 0, 0, 0, 58, 116, "Tahoma", 8, kButtonPaneItems, 3};

// The template has no items and its size is only a starting value: configProc creates the panes as
// child windows, and layout then resizes the dialog around them.
const AfxDlgTemplate kConfigTemplate = {"", DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CONTEXTHELP, 0, 0,
                                        0, 300, 216, "Tahoma", 8, nullptr, 0};

// The property pages' data source: tells the caller of a rename and of its end.
class PageSource : public Source {
 public:
  // The info block is copied, so the caller's own block may go away after the call;
  // GetPropertyPagesForDSNA relies on this, as it passes one from its stack. The name is loaded
  // here and now, through a temporary String that is gone when the constructor ends.
  explicit PageSource(const DsnPageInfo* info) : Source(info->mode, nullptr), m_info(*info) {
    m_info.cbSize = 40;
    if (info->name != nullptr) {
      String* name = NewString(static_cast<const char16_t*>(info->name));
      Load(info->mode, name);
      delete name;
    }
  }
  // Event 0 is the last call the callback gets from this source. The 8-bit adapter frees its
  // context on it, so nothing may use that context afterwards.
  ~PageSource() override {
    if (m_info.callback != nullptr) m_info.callback(0, nullptr, nullptr, &m_info);
  }
  void OnRename(const String*, const String* newName) override {
    if (m_info.callback != nullptr) m_info.callback(1, newName != nullptr ? newName->GetChars() : nullptr, nullptr, &m_info);
  }
  uint32_t Flags() const { return m_info.flags; }
  // makePage counts up for each handle it creates and pageCallback counts down on release.
  // GetPropertyPagesForDSNW adds a hold of its own while it works.
  int pages = 0;  // page handles alive; the last one's release ends the source

 private:
  DsnPageInfo m_info;
};

struct PageState {
  // Borrowed, not owned: in the dialog it points to a Source on RunConfigDialog's stack, in the
  // sheet to the PageSource that its pages share.
  Source* source = nullptr;
  bool sheet = false;  // in the explorer's property sheet (else the configuration dialog)
  // Made when the General page starts and deleted when its window is destroyed. The highlighted
  // controls keep a copy of this handle as a window property.
  HBRUSH brush = nullptr;
  HWND hwnd = nullptr;
};

// The buffer starts as an empty text, so a control that is missing or has no text gives an empty
// string.
std::string itemText(HWND dialog, int id) {
  char buffer[1024] = "";
  GetDlgItemTextA(dialog, id, buffer, 256);
  return buffer;
}

std::u16string itemWide(HWND dialog, int id) { return Wide(itemText(dialog, id).c_str()); }

void setItem(HWND dialog, int id, const String* text) {
  SetDlgItemTextA(dialog, id, text != nullptr ? Narrow(text->GetChars()).c_str() : "");
}

void addString(HWND dialog, int id, uint32_t stringId) {
  std::string text = LoadText(stringId);
  SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Leaves the colours as window properties on the control, where generalProc finds them when the
// control is about to be painted. Switching on a control that is already marked changes none of
// its properties.
void highlight(HWND control, HBRUSH brush, COLORREF front, COLORREF back, bool on) {
  if (control == nullptr) return;
  if (on && GetPropA(control, "WM_CTLCOLOR") == nullptr) {
    SetPropA(control, "WM_CTLCOLOR", reinterpret_cast<HANDLE>(1));
    SetPropA(control, "WM_CTLCOLOR_HBRUSH", reinterpret_cast<HANDLE>(brush));
    SetPropA(control, "WM_CTLCOLOR_FRONT", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(front)));
    SetPropA(control, "WM_CTLCOLOR_BACK", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(back)));
  } else if (!on) {
    // Removing the marker alone is enough, because generalProc tests it before it reads the brush
    // and colours. Those stay behind and are overwritten the next time the highlight goes on.
    SetPropA(control, "WM_CTLCOLOR", nullptr);
  }
  // Position, size and stacking order stay as they are; the call is made for SWP_FRAMECHANGED,
  // which has the control's frame worked out anew.
  SetWindowPos(control, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}

// Rebuilds the list from corvane.ini and selects the source's stored connection again. It runs
// when the page starts and again after the connections dialog, so it begins by emptying the box.
void fillConnections(PageState* p) {
  HWND box = GetDlgItem(p->hwnd, kConnectionList);
  SendMessageA(box, CB_RESETCONTENT, 0, 0);
  try {
    CorvaneIni ini;
    Connections* list = ini.GetConnections();
    for (uint32_t i = 0; i < list->Count(); ++i) InsertSorted(box, Narrow(list->Get(i)->GetName()->GetChars()));
  } catch (Exception* e) {
    delete e;  // an unreadable corvane.ini lists no connections
  }
  // Added after the try block, so the configure entry is there even when the file can't be read
  // and the user can still open the connections dialog.
  int at = InsertSorted(box, LoadText(kStringConfigureEntry));
  SendMessageA(box, CB_SETITEMDATA, static_cast<WPARAM>(at), kConfigureItem);
  // The list's exact search ignores case.
  const String* connection = p->source->GetConnection();
  // Stays -1 when the source has no connection or names one that is no longer listed. CB_SETCURSEL
  // with -1 clears the selection, and validate then treats the connection as missing.
  int selected = -1;
  if (connection != nullptr) {
    std::string wanted = Narrow(connection->GetChars());
    int count = static_cast<int>(SendMessageA(box, CB_GETCOUNT, 0, 0));
    char item[1024];
    for (int i = 0; i < count && selected < 0; ++i) {
      SendMessageA(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
      if (strcasecmp(item, wanted.c_str()) == 0) selected = i;
    }
  }
  SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// Checks name, database and connection without stopping at the first failure, so each field's
// highlight is brought up to date. The quiet form runs on every edit and only colours the fields.
// The loud form runs on OK or Apply and adds messages, a beep and focus changes; with several bad
// fields the focus ends on the last one that asked for it.
bool validate(PageState* p, bool loud) {
  HWND h = p->hwnd;
  bool valid = true;
  auto edit = [&](int id, bool ok) { highlight(GetDlgItem(h, id), p->brush, 0xFFFFFF, kHighlight, !ok); };
  std::u16string name = itemWide(h, kNameEdit);
  if (name.empty()) {
    edit(kNameEdit, false);
    valid = false;
  } else if (!ValidDsn(name.c_str())) {
    if (loud) {
      ShowErrorMessage(kStringInvalidName);
      SetFocus(GetDlgItem(h, kNameEdit));
    }
    edit(kNameEdit, false);
    valid = false;
  } else {
    const String* origin = p->source->GetDSNOrigin();
    String* typed = NewString(name.c_str());
    // Keeping the original name, or changing only its case, is no clash: a source loaded as Sales
    // may be typed as SALES. Any other name counts as taken if a source key of that name opens in
    // this source's mode.
    bool own = origin != nullptr && origin->EqualsIgnoreCase(typed);
    bool taken = !own && OpenSourceKey(p->source->GetMode(), typed);
    delete typed;
    if (taken) {
      if (loud) {
        ShowErrorMessage(kStringNameUsed);
        SetFocus(GetDlgItem(h, kNameEdit));
      }
      valid = false;
    }
    edit(kNameEdit, !taken);
  }
  if (itemText(h, kDatabaseEdit).empty()) {
    if (loud) {
      MessageBeep(MB_ICONEXCLAMATION);
      SetFocus(GetDlgItem(h, kDatabaseEdit));
    }
    edit(kDatabaseEdit, false);
    valid = false;
  } else {
    edit(kDatabaseEdit, true);
  }
  HWND list = GetDlgItem(h, kConnectionList);
  std::string connection = itemText(h, kConnectionList);
  // The configure entry is a command and not a connection. A text that begins with '<' is
  // therefore refused just like an empty one, and the selection is cleared.
  if (!connection.empty() && connection[0] != '<') {
    highlight(list, p->brush, kHighlight, GetSysColor(COLOR_BTNFACE), false);
  } else {
    if (loud) {
      ShowErrorMessage(kStringSelectConnection);
      SetFocus(list);
    }
    highlight(list, p->brush, kHighlight, GetSysColor(COLOR_BTNFACE), true);
    SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    valid = false;
  }
  return valid;
}

// Copies the fields into the shared source without checking them; OK and Apply call validate
// first. Saving is a separate step left to the callers.
void storeGeneral(PageState* p) {
  HWND h = p->hwnd;
  p->source->SetConnection(itemWide(h, kConnectionList).c_str());
  p->source->SetDSN(itemWide(h, kNameEdit).c_str());
  p->source->SetDescription(itemWide(h, kDescriptionEdit).c_str());
  p->source->SetDatabase(itemWide(h, kDatabaseEdit).c_str());
  p->source->SetUID(itemWide(h, kUidEdit).c_str());
}

// Sends both messages whichever parent the page has. The configuration dialog passes the first on
// to its button pane, which switches OK, and ignores PSM_CHANGED; a property sheet takes
// PSM_CHANGED as the sign to enable Apply.
void tellParent(PageState* p) {
  bool valid = validate(p, false);
  HWND parent = GetParent(p->hwnd);
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(0, valid ? kValid : kInvalid), 0);
  SendMessageA(parent, PSM_CHANGED, reinterpret_cast<WPARAM>(p->hwnd), 0);
}

// The answer of a notification from the sheet.
INT_PTR answer(HWND page, LONG_PTR value) {
  // The return value of a dialog procedure only says that the message was handled. The sheet reads
  // the real answer from DWLP_MSGRESULT, so it must be set before returning TRUE.
  SetWindowLongPtrA(page, DWLP_MSGRESULT, value);
  return TRUE;
}

INT_PTR CALLBACK generalProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* p = reinterpret_cast<PageState*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      // A property sheet passes the page record as lParam. The configuration dialog passes a
      // record of its own, filled only with lParam, so the page starts the same way in both
      // places.
      auto* page = reinterpret_cast<PROPSHEETPAGEA*>(lParam);
      p = reinterpret_cast<PageState*>(page->lParam);
      // Until this is set, p is null for messages that arrive earlier, which is why the other
      // cases test it.
      SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(p));
      p->hwnd = hwnd;
      if (p->brush == nullptr) p->brush = CreateSolidBrush(kHighlight);
      SendDlgItemMessageA(hwnd, kNameEdit, EM_LIMITTEXT, 32, 0);
      for (int id : {kDescriptionEdit, kDatabaseEdit, kUidEdit}) SendDlgItemMessageA(hwnd, id, EM_LIMITTEXT, 256, 0);
      fillConnections(p);
      setItem(hwnd, kNameEdit, p->source->GetDSN());
      setItem(hwnd, kDescriptionEdit, p->source->GetDescription());
      setItem(hwnd, kDatabaseEdit, p->source->GetDatabase());
      setItem(hwnd, kUidEdit, p->source->GetUID());
      // Posted and not sent, so the first full check runs after start-up. In the configuration
      // dialog this page is created before the button pane, and a message sent now would find no
      // pane whose OK button it could switch.
      PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(kNameEdit, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(hwnd, kNameEdit)));
      return TRUE;
    }
    case WM_CTLCOLOREDIT:
    case 0x0138: {  // WM_CTLCOLORSTATIC
      HWND control = reinterpret_cast<HWND>(lParam);
      // Controls without the marker get the default colours.
      if (GetPropA(control, "WM_CTLCOLOR") == nullptr) return FALSE;
      auto front = static_cast<COLORREF>(reinterpret_cast<uintptr_t>(GetPropA(control, "WM_CTLCOLOR_FRONT")));
      auto back = static_cast<COLORREF>(reinterpret_cast<uintptr_t>(GetPropA(control, "WM_CTLCOLOR_BACK")));
      HDC dc = reinterpret_cast<HDC>(wParam);
      // 0xFFFFFFFF stands for no colour and leaves the device context's own setting alone.
      if (front != 0xFFFFFFFF) SetTextColor(dc, front);
      if (back != 0xFFFFFFFF) SetBkColor(dc, back);
      // The colour messages are an exception to the DWLP_MSGRESULT rule: the brush handle is
      // returned directly by the dialog procedure.
      return reinterpret_cast<INT_PTR>(GetPropA(control, "WM_CTLCOLOR_HBRUSH"));
    }
    case WM_COMMAND: {
      if (p == nullptr) return FALSE;
      WORD id = LOWORD(wParam), code = HIWORD(wParam);
      // Control id 0 marks a message between panes and not one from a control. The dialog also
      // sends this page's own valid and invalid codes back to it; they match no branch and end in
      // the final else, so no loop arises.
      if (id == 0 && code == kStore) {
        storeGeneral(p);
      } else if ((id == kNameEdit || id == kDescriptionEdit || id == kDatabaseEdit || id == kUidEdit) &&
                 code == EN_CHANGE) {
        tellParent(p);
      } else if (id == kConnectionList && code == CBN_SELCHANGE) {
        int at = static_cast<int>(SendDlgItemMessageA(hwnd, kConnectionList, CB_GETCURSEL, 0, 0));
        // Picking the configure entry opens the connections dialog. The refill afterwards takes
        // the selection from the source again, so the entry doesn't stay selected as if it were a
        // connection.
        if (at >= 0 && static_cast<DWORD_PTR>(SendDlgItemMessageA(hwnd, kConnectionList, CB_GETITEMDATA,
                                                                  static_cast<WPARAM>(at), 0)) == kConfigureItem) {
          CWnd* active = CWnd::GetActiveWindow();
          RunConnectionsDialog(active != nullptr ? active->m_hWnd : hwnd, p->source);
          fillConnections(p);
        }
        tellParent(p);
      } else if (id == IDOK && !p->sheet) {
        if (validate(p, true)) {
          // The dialog passes the store command to each page that exists, so the Advanced values
          // reach the source too. This is a send and not a post, so the values are stored before
          // EndDialog lets RunConfigDialog go on to save.
          SendMessageA(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(0, kStore), 0);
          EndDialog(GetParent(hwnd), IDOK);
        }
      } else if (id == IDCANCEL && !p->sheet) {
        EndDialog(GetParent(hwnd), IDCANCEL);
      } else if (id == IDHELP) {
        HtmlHelpA(hwnd, "VORNODBCSETUP.CHM", HH_HELP_CONTEXT, 13);
      } else {
        return FALSE;
      }
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      // Accepts notifications from the page itself or from its parent sheet; those of other
      // windows are left unhandled.
      if (p == nullptr || (header->hwndFrom != hwnd && header->hwndFrom != GetParent(hwnd))) return FALSE;
      if (header->code == PSN_APPLY) {
        // This answer stops the Apply and keeps the sheet open on this page, so the user can
        // correct the highlighted field.
        if (!validate(p, true)) return answer(hwnd, PSNRET_INVALID_NOCHANGEPAGE);
        storeGeneral(p);
        p->source->Save();
        return answer(hwnd, PSNRET_NOERROR);
      }
      return answer(hwnd, 0);
    }
    case WM_DESTROY:
      if (p != nullptr && p->brush != nullptr) DeleteObject(p->brush);
      // The PageState outlives the window, so a null here makes a later WM_INITDIALOG create a new
      // brush and keeps the deleted handle from being used again.
      if (p != nullptr) p->brush = nullptr;
      return FALSE;
    default: return FALSE;
  }
}

void refreshChanged(HWND hwnd) {
  bool on = IsDlgButtonChecked(hwnd, kRefreshCheck) == BST_CHECKED;
  EnableWindow(GetDlgItem(hwnd, kRefreshList), on ? TRUE : FALSE);
  // Makes sure a row is selected once the list has been used or enabled; storeAdvanced works out
  // the stored value from the selected row.
  if (SendDlgItemMessageA(hwnd, kRefreshList, CB_GETCURSEL, 0, 0) < 0)
    SendDlgItemMessageA(hwnd, kRefreshList, CB_SETCURSEL, 0, 0);
  SendMessageA(GetParent(hwnd), PSM_CHANGED, reinterpret_cast<WPARAM>(hwnd), 0);
}

void storeAdvanced(PageState* p) {
  HWND h = p->hwnd;
  p->source->SetAutoCommit(IsDlgButtonChecked(h, kCommitCheck) == BST_CHECKED);
  LRESULT refresh = SendDlgItemMessageA(h, kRefreshList, CB_GETCURSEL, 0, 0);
  // The stored value is 0 for off, otherwise the row plus one: the commit row 0 gives 1 and the
  // rollback row 1 gives 2. WM_INITDIALOG reverses this, so the order in which it adds the two
  // rows matters.
  p->source->SetAutoRefresh(IsDlgButtonChecked(h, kRefreshCheck) == BST_CHECKED ? static_cast<uint32_t>(refresh + 1) : 0);
  p->source->SetUTF8Data(SendDlgItemMessageA(h, kCodePageList, CB_GETCURSEL, 0, 0) != 0);
  p->source->SetUseRegionalSettings(SendDlgItemMessageA(h, kFormatList, CB_GETCURSEL, 0, 0) != 0);
}

void verifyConfig(PageState* p) {
  // Has the dialog store all its pages first, so the test uses what is on the screen. This fills
  // only the source in memory; RunConfigDialog saves it if the dialog ends with OK.
  SendMessageA(GetParent(p->hwnd), WM_COMMAND, MAKEWPARAM(0, kStore), 0);
  AttributeList list;
  list.Put(u"Driver", u"{Corvane ODBC Driver}");
  p->source->GetAttributes(&list);
  list.Put(u"Description", nullptr);
  // One unit longer than the 2048 reported to the login window, so the text keeps a terminator
  // even when the buffer is full.
  std::u16string output(2049, u'\0');
  LoginWindowInfoW info{64, kLoginHideDsn, GetParent(p->hwnd), list.ToText()->GetChars(), output.data(), 2048,
                        ConnectionTestLauncher, nullptr, nullptr};
  if (LoginWindowW(&info) > 0)
    ShowBox(p->hwnd, LoadText(kStringConnected), LoadText(kStringSuccess).c_str(), 0);
  // The buffer can hold the completed connection string, password included, so it is wiped before
  // its memory is released.
  explicit_bzero(output.data(), output.size() * sizeof(char16_t));
}

INT_PTR CALLBACK advancedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* p = reinterpret_cast<PageState*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      auto* page = reinterpret_cast<PROPSHEETPAGEA*>(lParam);
      p = reinterpret_cast<PageState*>(page->lParam);
      SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(p));
      p->hwnd = hwnd;
      bool traceView = false;
      try {
        CorvaneIni ini;
        // Without a readable corvane.ini or a TraceView entry the value stays false and the Trace
        // button stays hidden.
        traceView = ini.GetIniFile()->GetBoolean(u"Trace", u"TraceView", false);
      } catch (Exception* e) {
        delete e;
      }
      if (traceView) ShowWindow(GetDlgItem(hwnd, kTraceButton), SW_SHOW);
      // Only the explorer's sheet works on a PageSource; the configuration dialog has a plain
      // Source, so the cast gives null and both boxes stay enabled. Bit 1 of the flags locks
      // autocommit and bit 2 autorefresh, so a value of 3 locks both.
      if (auto* own = dynamic_cast<PageSource*>(p->source)) {
        if ((own->Flags() & 1) != 0) EnableWindow(GetDlgItem(hwnd, kCommitCheck), FALSE);
        if ((own->Flags() & 2) != 0) EnableWindow(GetDlgItem(hwnd, kRefreshCheck), FALSE);
      }
      addString(hwnd, kRefreshList, kStringCommit);
      addString(hwnd, kRefreshList, kStringRollback);
      addString(hwnd, kFormatList, kStringIso);
      addString(hwnd, kFormatList, kStringRegional);
      // ANSI is UTF-8 here: the system's code page and 65001 are named apart.
      for (const char* name : {"System code page", "65001 (UTF-8)"})
        SendDlgItemMessageA(hwnd, kCodePageList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      CheckDlgButton(hwnd, kCommitCheck, p->source->GetAutoCommit() ? BST_CHECKED : BST_UNCHECKED);
      uint32_t refresh = p->source->GetAutoRefresh();
      CheckDlgButton(hwnd, kRefreshCheck, refresh != 0 ? BST_CHECKED : BST_UNCHECKED);
      EnableWindow(GetDlgItem(hwnd, kRefreshList), refresh != 0 ? TRUE : FALSE);
      if (refresh != 0) SendDlgItemMessageA(hwnd, kRefreshList, CB_SETCURSEL, refresh == 2 ? 1 : 0, 0);
      // The row number is the setting itself: row 1 means UTF-8 here and regional formats in the
      // next list. storeAdvanced reads both back as not equal to 0, so the rows must keep their
      // order.
      SendDlgItemMessageA(hwnd, kCodePageList, CB_SETCURSEL, p->source->GetUTF8Data() ? 1 : 0, 0);
      SendDlgItemMessageA(hwnd, kFormatList, CB_SETCURSEL, p->source->GetUseRegionalSettings() ? 1 : 0, 0);
      return TRUE;
    }
    case WM_COMMAND: {
      if (p == nullptr) return FALSE;
      WORD id = LOWORD(wParam), code = HIWORD(wParam);
      // Reached through the dialog's broadcast, which is sent when OK is accepted or Verify Config
      // is pressed.
      if (id == 0 && code == kStore) storeAdvanced(p);
      else if (id == kRefreshCheck || id == kCommitCheck || (id == kRefreshList && code == CBN_SELCHANGE)) refreshChanged(hwnd);
      else if (id == kDefaultsButton) {
        CheckDlgButton(hwnd, kCommitCheck, BST_UNCHECKED);
        CheckDlgButton(hwnd, kRefreshCheck, BST_UNCHECKED);
      } else if (id == kTraceButton) {
        CWnd* active = CWnd::GetActiveWindow();
        RunTraceDialog(active != nullptr ? active->m_hWnd : hwnd);
      } else if (id == kVerifyButton) {
        verifyConfig(p);
      } else {
        return FALSE;
      }
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (p == nullptr || (header->hwndFrom != hwnd && header->hwndFrom != GetParent(hwnd))) return FALSE;
      if (header->code == PSN_APPLY) storeAdvanced(p);
      return answer(hwnd, header->code == PSN_HELP ? 1 : 0);
    }
    default: return FALSE;
  }
}

// ---- the configuration dialog of ConfigDSNW

// The configuration dialog: the General page in the centre, the button pane
// fixed on the right, the Advanced page below them, expandable: it is made
// at the first click on the chevron strip under it and then only hidden and
// shown, the dialog growing and shrinking by its natural height.
struct ConfigState {
  PageState general, advanced;
  // Stand in for the records a property sheet would pass. The advanced one is read only when that
  // page is first opened, so the whole struct must live as long as the dialog.
  PROPSHEETPAGEA generalRecord{}, advancedRecord{};
  HWND generalPage = nullptr, advancedPage = nullptr, pane = nullptr, chevron = nullptr;
  // The page's size as first created. layout later stretches the page to the dialog's width, so
  // its current size can't be used for this.
  int advancedWidth = 0, advancedHeight = 0;
  std::string caption;
};

constexpr int kChevronId = 32, kChevronHeight = 8;

// The button pane: commands go to the dialog; control-id-0 codes 0x8000 and
// 0x8001 switch OK on and off.
INT_PTR CALLBACK paneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message != WM_COMMAND) return FALSE;
  WORD id = LOWORD(wParam), code = HIWORD(wParam);
  // A button click goes to the dialog, which hands it to the General page, where OK, Cancel and
  // Help are carried out.
  if (id != 0) PostMessageA(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(id, code), 0);
  else if (code == kValid) EnableWindow(GetDlgItem(hwnd, IDOK), TRUE);
  else if (code == kInvalid) EnableWindow(GetDlgItem(hwnd, IDOK), FALSE);
  return TRUE;
}

struct PaneSize {
  int cx, cy;
};

PaneSize clientSize(HWND h) {
  RECT r{};
  GetClientRect(h, &r);
  return PaneSize{r.right - r.left, r.bottom - r.top};
}

// Rows: centre and button pane, the Advanced page when shown, the chevron;
// the dialog's client area is made exactly that size.
void layout(HWND dialog, ConfigState* c) {
  PaneSize centre = clientSize(c->generalPage), pane = clientSize(c->pane);
  int width = centre.cx + pane.cx;
  int middle = std::max(centre.cy, pane.cy);
  // The page counts only while it is visible, so a page that was made and then hidden takes no
  // room.
  bool shown = c->advancedPage != nullptr && IsWindowVisible(c->advancedPage);
  int bottom = shown ? c->advancedHeight : 0;
  // With a 400 by 200 centre, a 100 by 200 pane and a 400 by 170 Advanced page, the width is 500.
  // The client height is 200 + 8 = 208 when collapsed and 200 + 170 + 8 = 378 when expanded.
  width = std::max<int>(width, shown ? c->advancedWidth : 0);
  MoveWindow(c->generalPage, 0, 0, centre.cx, centre.cy, TRUE);
  MoveWindow(c->pane, centre.cx, 0, pane.cx, pane.cy, TRUE);
  if (shown) MoveWindow(c->advancedPage, 0, middle, width, bottom, TRUE);
  MoveWindow(c->chevron, 0, middle + bottom, width, kChevronHeight, TRUE);
  RECT window{}, client{};
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  // MoveWindow takes the outer size, so the border and caption are measured as window size minus
  // client size and added to the wanted client area.
  int frameX = (window.right - window.left) - (client.right - client.left);
  int frameY = (window.bottom - window.top) - (client.bottom - client.top);
  MoveWindow(dialog, window.left, window.top, width + frameX, middle + bottom + kChevronHeight + frameY, TRUE);
}

void toggleAdvanced(HWND dialog, ConfigState* c) {
  if (c->advancedPage == nullptr) {
    c->advancedPage = CreateDialogIndirectParamA(static_cast<HINSTANCE>(LibraryInstance()), &kAdvancedTemplate, dialog,
                                                 advancedProc, reinterpret_cast<LPARAM>(&c->advancedRecord));
    // Must be measured before layout runs for the first time with this page, since layout changes
    // its width.
    PaneSize natural = clientSize(c->advancedPage);
    c->advancedWidth = natural.cx;
    c->advancedHeight = natural.cy;
    ShowWindow(GetDlgItem(c->advancedPage, kVerifyButton), SW_SHOW);
  }
  bool expand = !IsWindowVisible(c->advancedPage);
  ShowWindow(c->advancedPage, expand ? SW_SHOW : SW_HIDE);
  LONG style = GetWindowLongA(c->chevron, GWL_STYLE);
  // The lowest two style bits hold the chevron's state, 1 for expanded and 0 for collapsed, and
  // the other bits are kept. Changing a style doesn't repaint the window, hence the
  // InvalidateRect.
  SetWindowLongA(c->chevron, GWL_STYLE, (style & ~3) | (expand ? 1 : 0));
  InvalidateRect(c->chevron, nullptr, TRUE);
  layout(dialog, c);
}

INT_PTR CALLBACK configProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* c = reinterpret_cast<ConfigState*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      c = reinterpret_cast<ConfigState*>(lParam);
      // Set before the panes are created, because the General page sends commands to this dialog
      // while it fills its fields. The handler then finds the state, with the pane handles still
      // null.
      SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
      SetWindowTextA(hwnd, c->caption.c_str());
      auto instance = static_cast<HINSTANCE>(LibraryInstance());
      c->generalPage = CreateDialogIndirectParamA(instance, &kGeneralTemplate, hwnd, generalProc,
                                                  reinterpret_cast<LPARAM>(&c->generalRecord));
      c->pane = CreateDialogIndirectParamA(instance, &kButtonPaneTemplate, hwnd, paneProc, 0);
      c->chevron = CreateWindowExA(0, kChevronClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd,
                                   reinterpret_cast<HMENU>(static_cast<uintptr_t>(kChevronId)), instance, nullptr);
      ShowWindow(c->generalPage, SW_SHOW);
      ShowWindow(c->pane, SW_SHOW);
      layout(hwnd, c);
      return TRUE;
    }
    case WM_COMMAND: {
      if (c == nullptr) return FALSE;
      WORD id = LOWORD(wParam);
      // Tested before the general case, which would pass the chevron's click on to the General
      // page.
      if (id == kChevronId && HIWORD(wParam) == 0) {
        toggleAdvanced(hwnd, c);
      } else if (id == 0) {
        // Broadcast to every pane there is.
        for (HWND pane : {c->generalPage, c->advancedPage, c->pane})
          if (pane != nullptr) SendMessageA(pane, WM_COMMAND, wParam, 0);
      } else {
        SendMessageA(c->generalPage, WM_COMMAND, wParam, 0);
      }
      return TRUE;
    }
    case WM_CLOSE:
      EndDialog(hwnd, IDCANCEL);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

namespace VornSetup {

bool RunConfigDialog(void* parent, const char16_t* driver, const char16_t* attributes) {
  if (!DialogsCanRun()) return false;
  String* text = NewString(attributes != nullptr ? attributes : u"");
  AttributeList list(text);
  delete text;
  // In mode 0 the data source is the one the installer finds (the user's
  // first): the pages and the connections dialog know it by that mode.
  uint16_t mode = GetConfigMode();
  const String* name = list.Get(u"DSN");
  if (mode == kModeBoth && name != nullptr) {
    Sources all(false);
    // A result of 0 or less means no mode was found for the name, and the source keeps the mode
    // the installer set.
    int32_t found = all.ModeOf(name);
    if (found > 0) mode = static_cast<uint16_t>(found);
  }
  Source source(mode, name);
  ConfigState state;
  state.general.source = &source;
  state.advanced.source = &source;
  state.generalRecord.lParam = reinterpret_cast<LPARAM>(&state.general);
  state.advancedRecord.lParam = reinterpret_cast<LPARAM>(&state.advanced);
  state.caption = Narrow(driver);
  INT_PTR result = 0;
  // The lambda refers to the source, the state and the result on this stack, so it depends on the
  // call returning only after the dialog has closed.
  RunOnGuiThread([&] {
    result = DialogBoxIndirectParamA(static_cast<HINSTANCE>(LibraryInstance()), &kConfigTemplate,
                                     static_cast<HWND>(parent), configProc, reinterpret_cast<LPARAM>(&state));
  });
  // Cancel skips the save and returns false, as does a save that fails.
  return result == IDOK && source.Save();
}

}  // namespace VornSetup

namespace {

UINT pageCallback(HWND, UINT message, PROPSHEETPAGEA* page) {
  // The create message also comes here, and a nonzero answer lets the page be created.
  if (message != PSPCB_RELEASE) return 1;
  auto* state = reinterpret_cast<PageState*>(page->lParam);
  // Read before the state is deleted. The cast holds because makePage is the only place that
  // installs this callback, and it takes a PageSource.
  auto* source = static_cast<PageSource*>(state->source);
  delete state;
  if (--source->pages == 0) delete source;
  return 1;
}

HPROPSHEETPAGE makePage(PageSource* source, const AfxDlgTemplate* dialogTemplate, DLGPROC proc, uint32_t title) {
  // The page record only points to its title, so the texts are kept in static storage. Each one is
  // loaded on first use and then shared by later sheets.
  static std::string titles[2];
  std::string& text = titles[title == kStringGeneral ? 0 : 1];
  if (text.empty()) text = LoadText(title);
  PROPSHEETPAGEA page{};
  page.dwSize = sizeof page;
  page.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE | PSP_USECALLBACK;
  page.hInstance = static_cast<HINSTANCE>(LibraryInstance());
  page.pResource = dialogTemplate;
  page.pszTitle = text.c_str();
  page.pfnDlgProc = proc;
  auto* state = new PageState;
  state->source = source;
  state->sheet = true;
  page.lParam = reinterpret_cast<LPARAM>(state);
  page.pfnCallback = pageCallback;
  HPROPSHEETPAGE handle = CreatePropertySheetPageA(&page);
  // From here on the handle's release frees the state and drops the count. If creation fails, the
  // state is freed at once and nothing is counted.
  if (handle != nullptr) ++source->pages;
  else delete state;
  return handle;
}

// The 8-bit caller's block behind the wide one, with a name of its own.
struct NarrowPages {
  DsnPageInfo copy;  // the caller's block, its name an 8-bit copy
  DsnPageCallbackFn callback;
};

int32_t narrowPageAdapter(int32_t event, const void* name, void*, DsnPageInfo* wide) {
  // The context is the only field read from the wide block; the caller is handed its own 8-bit
  // copy instead.
  auto* n = static_cast<NarrowPages*>(wide->context);
  if (event == 0) {
    n->callback(0, nullptr, nullptr, &n->copy);
    std::free(const_cast<void*>(n->copy.name));
    delete n;
    return 0;
  }
  if (event != 1) return 0;
  std::string bytes = Narrow(static_cast<const char16_t*>(name));
  char* fresh = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (fresh != nullptr) std::memcpy(fresh, bytes.c_str(), bytes.size() + 1);
  // During a rename the caller gets the new name as the argument while the block still holds the
  // old one. The old name is freed and replaced only after the callback returns.
  int32_t result = n->callback(1, name != nullptr ? fresh : nullptr, nullptr, &n->copy);
  std::free(const_cast<void*>(n->copy.name));
  n->copy.name = fresh;
  return result;
}

}  // namespace

SETUP_EXPORT int32_t GetPropertyPagesForDSNW(DsnPageInfo* info, void** pages, int32_t count) {
  if (count <= 0 || info == nullptr || pages == nullptr) return 0;
  try {
    auto* source = new PageSource(info);
    // With two pages the count goes 1, 2, 3 and back to 2 below, and the two releases bring it to
    // 0. If no page can be made it drops from 1 to 0 below, which deletes the source and sends the
    // caller event 0.
    source->pages = 1;  // held while the pages are made
    int32_t made = 0;
    if ((pages[0] = makePage(source, &kGeneralTemplate, generalProc, kStringGeneral)) != nullptr) made = 1;
    // The second page is tried only if the first was made and the caller has room for two, so the
    // return value tells how many leading entries of the array are valid handles.
    if (made == 1 && count > 1 &&
        (pages[1] = makePage(source, &kSheetAdvancedTemplate, advancedProc, kStringAdvanced)) != nullptr)
      made = 2;
    if (--source->pages == 0) delete source;
    return made;
  } catch (Exception* e) {
    delete e;
    return 0;
  }
}

SETUP_EXPORT int32_t GetPropertyPagesForDSNA(DsnPageInfo* info, void** pages, int32_t count) {
  if (info == nullptr || count <= 0 || pages == nullptr) return 0;
  std::u16string name = Wide(static_cast<const char*>(info->name));
  // The name points into a local string, which is enough because the PageSource loads it before
  // the wide call returns.
  DsnPageInfo wide{40, info->flags, info->name != nullptr ? name.c_str() : nullptr, info->mode, nullptr, nullptr};
  NarrowPages* n = nullptr;
  if (info->callback != nullptr) {
    n = new NarrowPages{*info, info->callback};
    n->copy.cbSize = 40;
    // Allocated with strdup because narrowPageAdapter releases it with free, both on a rename and
    // at the end.
    if (info->name != nullptr) n->copy.name = strdup(static_cast<const char*>(info->name));
    wide.callback = narrowPageAdapter;
    wide.context = n;
  }
  // The adapter block belongs to the page source from here on. If no page could be made, the
  // source's end has already freed it through event 0, so n must not be touched after this call.
  int32_t made = GetPropertyPagesForDSNW(&wide, pages, count);
  return made;
}
