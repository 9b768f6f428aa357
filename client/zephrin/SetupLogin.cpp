// The Connect dialog (158) of LoginWindowW and LoginWindowA: data source,
// database, user and password; each attempt goes to the caller's callback
// (on a worker thread unless asked otherwise) while the progress control
// runs, and the caller answers the dialog's queries for a data source's
// defaults and its databases.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/zephrin/SetupDialogs.h"
#include "client/zephrin/SetupLibrary.h"
#include "platform/win/dc.h"
#include "platform/win/dlg.h"
#include "platform/win/gdi.h"
#include "platform/win/help.h"
#include "platform/win/win32.h"
#include "platform/win/wnd.h"

using namespace Atomic;
using namespace Atomic::OdbcConfig;
using namespace VornSetup;

namespace {

constexpr int kDatabaseBox = 5609, kUserEdit = 5600, kPasswordEdit = 5601, kSourceBox = 5602,
              kConfigureButton = 5603, kConnectButton = 5604, kSourceLabel = 5605, kSeparator = 5606,
              kProgressBar = 5607;
constexpr UINT kAttemptEnded = WM_USER + 8;
constexpr int kLoginHelpTopic = 5;

constexpr DWORD kLoginEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kLoginPush = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;
const AfxDlgItem kLoginItems[] = {
    {kProgressClass, "", kProgressBar, 0, 54, 275, 6, WS_CHILD | WS_VISIBLE, 0},
    {"STATIC", "&Database :", IDC_STATIC, 10, 66, 66, 10, WS_VISIBLE, 0},
    {"COMBOBOX", "", kDatabaseBox, 80, 64, 185, 80, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_TABSTOP | WS_VISIBLE, 0},
    {"STATIC", "&User name :", IDC_STATIC, 10, 84, 66, 10, WS_VISIBLE, 0},
    {"EDIT", "", kUserEdit, 80, 82, 185, 13, kLoginEdit, 0},
    {"STATIC", "&Password :", IDC_STATIC, 10, 102, 66, 10, WS_VISIBLE, 0},
    {"EDIT", "", kPasswordEdit, 80, 100, 185, 13, kLoginEdit | ES_PASSWORD, 0},
    {"STATIC", "Data &Source :", kSourceLabel, 10, 120, 66, 10, WS_VISIBLE, 0},
    {"COMBOBOX", "", kSourceBox, 80, 118, 185, 80, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE, 0},
    {"STATIC", "", kSeparator, 5, 138, 265, 1, WS_VISIBLE | WS_BORDER, 0},
    {"BUTTON", "Con&figure", kConfigureButton, 5, 148, 60, 14, kLoginPush, 0},
    {"BUTTON", "C&onnect", kConnectButton, 74, 148, 60, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "Cancel", IDCANCEL, 143, 148, 60, 14, kLoginPush, 0},
    {"BUTTON", "&Help", IDHELP, 210, 148, 60, 14, kLoginPush, 0},
};
const AfxDlgTemplate kLoginTemplate = {
    "Connect", DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CONTEXTHELP, 0, 0, 0, 275, 170, "Tahoma", 8,
    kLoginItems, static_cast<int>(sizeof kLoginItems / sizeof kLoginItems[0])};

// An option of the input that switches a flag: its value begins with 1, T, Y, t or y.
bool optionOn(AttributeList& list, const char16_t* key) {
  const String* v = list.Get(key);
  if (v == nullptr || v->Length() == 0) return false;
  char16_t c = v->GetChars()[0];
  return c == u'1' || c == u'T' || c == u'Y' || c == u't' || c == u'y';
}

// The leading decimal digits of a value, or -1 without any.
int64_t leadingNumber(const String* v) {
  if (v == nullptr) return -1;
  const char16_t* p = v->GetChars();
  if (*p < u'0' || *p > u'9') return -1;
  int64_t n = 0;
  for (; *p >= u'0' && *p <= u'9' && n < (INT64_C(1) << 56); ++p) n = n * 10 + (*p - u'0');
  return n;
}

struct LoginDialog {
  LoginWindowInfoW* info = nullptr;
  uint32_t flags = 0;
  HWND hwnd = nullptr;
  AttributeList* input = nullptr;
  Source* source = nullptr;  // the input's DSN, loaded
  bool roleMode = false;
  std::atomic<bool> running{false};
  std::atomic<bool> workerDone{true};
  std::thread worker;
  HCURSOR wait = nullptr;
  HBITMAP banner = nullptr;  // the caller's, or the library's own
  bool ownsBanner = false;
};

constexpr int kBannerWidth = 413, kBannerHeight = 88;

// The library's own banner: white with a band of the product's blue along
// its foot (the picture is free; its size and place are not).
HBITMAP makeBanner() {
  CBitmap bitmap;
  if (!bitmap.CreateBitmap(kBannerWidth, kBannerHeight, 1, 32, nullptr)) return nullptr;
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap* previous = dc.SelectObject(&bitmap);
  RECT all{0, 0, kBannerWidth, kBannerHeight}, band{0, kBannerHeight - 12, kBannerWidth, kBannerHeight};
  FillRect(AfxHandleOf(&dc), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HBRUSH blue = CreateSolidBrush(RGB(0x1F, 0x5F, 0xBF));
  FillRect(AfxHandleOf(&dc), &band, blue);
  DeleteObject(blue);
  dc.SelectObject(previous);
  dc.DeleteDC();
  return bitmap.Detach();
}

// The banner unscaled, centred in its area grown by the device's scale,
// the area white.
void paintBanner(HWND hwnd, HBITMAP banner) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  CDC* dc = AfxDCOf(hdc);
  BITMAP info{};
  CBitmap* bitmap = banner != nullptr ? CBitmap::FromHandle(banner) : nullptr;
  if (bitmap != nullptr && bitmap->GetBitmap(&info) != 0) {
    double sx = dc->GetDeviceCaps(LOGPIXELSX) / 96.0, sy = dc->GetDeviceCaps(LOGPIXELSY) / 96.0;
    int x = 0, y = 0;
    if (static_cast<int>(sx) != 0 || static_cast<int>(sy) != 0) {
      int w = static_cast<int>(info.bmWidth * sx), h = static_cast<int>(info.bmHeight * sy);
      RECT area{0, 0, w, h};
      FillRect(hdc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      x = (w - info.bmWidth) / 2;
      y = (h - info.bmHeight) / 2;
    }
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap* previous = memory.SelectObject(bitmap);
    dc->BitBlt(x, y, info.bmWidth, info.bmHeight, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(previous);
    memory.DeleteDC();
  }
  EndPaint(hwnd, &ps);
}

std::string controlText(HWND dialog, int id, int limit) {
  std::vector<char> buffer(static_cast<size_t>(limit) * 4 + 1);
  int n = GetDlgItemTextA(dialog, id, buffer.data(), static_cast<int>(buffer.size()));
  return std::string(buffer.data(), static_cast<size_t>(std::max(n, 0)));
}

std::u16string wideText(HWND dialog, int id, int limit) {
  std::string bytes = controlText(dialog, id, limit);
  std::u16string text = Wide(bytes.c_str());
  explicit_bzero(bytes.data(), bytes.size());
  if (text.size() > static_cast<size_t>(limit)) text.resize(static_cast<size_t>(limit));
  return text;
}

void setWideText(HWND dialog, int id, const String* text) {
  SetDlgItemTextA(dialog, id, text != nullptr ? Narrow(text->GetChars()).c_str() : "");
}

// The caller's own block, when both context fields lead to it.
LoginWindowContext* callerBlock(LoginDialog* d) {
  auto* outer = static_cast<LoginWindowInfo*>(d->info->context);
  if (d->info->callback == nullptr || outer == nullptr || outer->context == nullptr) return nullptr;
  return static_cast<LoginWindowContext*>(outer->context);
}

// One query: the caller's first three words and the slots in a block of
// the dialog's own, put in the caller's context field for the call.
bool query(LoginDialog* d, int32_t action, uintptr_t slots[3]) {
  LoginWindowContext* own = callerBlock(d);
  if (own == nullptr) return false;
  auto* outer = static_cast<LoginWindowInfo*>(d->info->context);
  LoginWindowContext local{own->area, own->connection, own->settings, {slots[0], slots[1], slots[2]}};
  outer->context = &local;
  d->info->callback(d->hwnd, action, d->info);
  outer->context = own;
  for (int i = 0; i < 3; ++i) slots[i] = local.slot[i];
  return true;
}

std::string slotText(uintptr_t slot) { return slot != 0 ? std::string(reinterpret_cast<const char*>(slot)) : ""; }

int selectPrefix(HWND dialog, int id, const std::string& text) {
  return static_cast<int>(SendDlgItemMessageA(dialog, id, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                                              reinterpret_cast<LPARAM>(text.c_str())));
}

void fillDatabases(LoginDialog* d) {
  HWND box = GetDlgItem(d->hwnd, kDatabaseBox);
  SendMessageA(box, CB_RESETCONTENT, 0, 0);
  SetWindowTextA(box, "");
  EnableWindow(box, FALSE);
  uintptr_t slots[3] = {0, 0, 0};
  if (callerBlock(d) != nullptr) {
    HCURSOR previous = SetCursor(d->wait);
    query(d, kLoginDatabases, slots);
    SetCursor(previous);
    if (slots[2] == 1 && (d->flags & kLoginLockInfo) == 0) EnableWindow(box, TRUE);
    std::string current = slotText(slots[0]);
    if (slots[1] != 0) {
      auto* names = reinterpret_cast<char*>(slots[1]);
      for (const char* n = names; *n != 0; n += std::strlen(n) + 1) InsertSorted(box, n);
      std::free(names);
      int count = static_cast<int>(SendMessageA(box, CB_GETCOUNT, 0, 0));
      char item[1024];
      for (int i = 0; i < count; ++i) {
        SendMessageA(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
        if (strcasecmp(item, current.c_str()) == 0) SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      }
    } else if (!current.empty()) {
      SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(InsertSorted(box, current)), 0);
    }
  }
  if (SendMessageA(box, CB_GETCOUNT, 0, 0) == 0) {
    std::u16string database;
    const String* dsn = d->input->Get(u"DSN");
    if (dsn != nullptr) database = ReadDsnDatabase(dsn->GetChars());
    if (database.empty()) {
      const String* given = d->input->Get(u"DATABASE");
      if (given != nullptr) database = given->GetChars();
    }
    if (!database.empty()) SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(InsertSorted(box, Narrow(database.c_str()))), 0);
  }
}

void sourceChanged(LoginDialog* d) {
  bool selected = false;
  if (callerBlock(d) != nullptr) {
    std::string shown = controlText(d->hwnd, kSourceBox, 256);
    if (!shown.empty()) {
      char name[257];
      std::snprintf(name, sizeof name, "%s", shown.c_str());
      uintptr_t slots[3] = {reinterpret_cast<uintptr_t>(name), 0, 0};
      query(d, kLoginDataSource, slots);
      uintptr_t which[3] = {0, 0, 0};
      query(d, kLoginWhichSource, which);
      std::string back = slotText(which[0]);
      if (!back.empty() && selectPrefix(d->hwnd, kSourceBox, back) != CB_ERR) {
        d->roleMode = which[1] != 0;
        selected = true;
      } else {
        SendDlgItemMessageA(d->hwnd, kSourceBox, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        d->roleMode = false;
      }
    }
    if (controlText(d->hwnd, kSourceBox, 256).empty()) {
      uintptr_t which[3] = {0, 0, 0};
      query(d, kLoginWhichSource, which);
      std::string back = slotText(which[0]);
      if (!back.empty()) {
        if (selectPrefix(d->hwnd, kSourceBox, back) != CB_ERR) {
          d->roleMode = which[1] != 0;
          selected = true;
        } else {
          HWND box = GetDlgItem(d->hwnd, kSourceBox);
          SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(InsertSorted(box, back)), 0);
        }
      }
    }
    if (selected) {
      uintptr_t user[3] = {0, 0, 0};
      query(d, d->roleMode ? kLoginWhichRole : kLoginWhichUser, user);
      std::string text = slotText(user[0]);
      SetDlgItemTextA(d->hwnd, kUserEdit, text.c_str());
      if (!text.empty()) SendDlgItemMessageA(d->hwnd, kUserEdit, EM_SETSEL, 0, -1);
    }
  }
  fillDatabases(d);
}

void fillSources(LoginDialog* d, const std::string& select) {
  HWND box = GetDlgItem(d->hwnd, kSourceBox);
  SendMessageA(box, CB_RESETCONTENT, 0, 0);
  Sources list(false);
  for (uint32_t i = 0; i < list.Count(); ++i) {
    int at = InsertSorted(box, Narrow(list.NameAt(i)->GetChars()));
    SendMessageA(box, CB_SETITEMDATA, static_cast<WPARAM>(at), list.ModeAt(i));
  }
  if (!select.empty()) selectPrefix(d->hwnd, kSourceBox, select);
}

void moveUp(HWND dialog, int id, int delta) {
  HWND child = GetDlgItem(dialog, id);
  RECT r;
  if (child == nullptr || !GetWindowRect(child, &r)) return;
  POINT p{r.left, r.top};
  ScreenToClient(dialog, &p);
  MoveWindow(child, p.x, p.y - delta, r.right - r.left, r.bottom - r.top, TRUE);
}

void centre(HWND dialog, HWND owner) {
  RECT me, over;
  GetWindowRect(dialog, &me);
  if (owner == nullptr || !GetWindowRect(owner, &over))
    over = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  int w = me.right - me.left, h = me.bottom - me.top;
  int x = std::clamp(over.left + (over.right - over.left - w) / 2, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - w));
  int y = std::clamp(over.top + (over.bottom - over.top - h) / 2, 0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - h));
  MoveWindow(dialog, x, y, w, h, TRUE);
}

void initialize(LoginDialog* d) {
  HWND h = d->hwnd;
  d->banner = d->info->cbSize == 64 ? static_cast<HBITMAP>(d->info->banner) : nullptr;
  if (d->banner == nullptr) {
    d->banner = makeBanner();
    d->ownsBanner = d->banner != nullptr;
  }
  const String* dsn = d->input->Get(u"DSN");
  if (dsn != nullptr) d->source = new Source(kModeBoth, dsn);
  if ((dsn != nullptr && (d->flags & kLoginForceDsn) == 0) || (d->flags & kLoginHideDsn) != 0) {
    RECT password, list;
    GetWindowRect(GetDlgItem(h, kPasswordEdit), &password);
    GetWindowRect(GetDlgItem(h, kSourceBox), &list);
    int delta = list.bottom - password.bottom;
    DestroyWindow(GetDlgItem(h, kConfigureButton));
    DestroyWindow(GetDlgItem(h, kSourceLabel));
    ShowWindow(GetDlgItem(h, kSourceBox), SW_HIDE);
    for (int id : {kSeparator, kConnectButton, static_cast<int>(IDCANCEL), static_cast<int>(IDHELP)}) moveUp(h, id, delta);
    RECT me;
    GetWindowRect(h, &me);
    MoveWindow(h, me.left, me.top, me.right - me.left, me.bottom - me.top - delta, TRUE);
  }
  if ((d->flags & kLoginHideConfig) != 0 && GetDlgItem(h, kConfigureButton) != nullptr)
    DestroyWindow(GetDlgItem(h, kConfigureButton));
  fillSources(d, dsn != nullptr ? Narrow(dsn->GetChars()) : std::string());
  sourceChanged(d);
  const String* promptRole = d->input->Get(u"PROMPTROLE");
  d->roleMode = leadingNumber(promptRole) > 0;
  const char16_t* userKey = d->roleMode ? u"ROLE" : u"UID";
  if (const String* user = d->input->Get(userKey)) {
    setWideText(h, kUserEdit, user);
  } else if (d->source != nullptr) {
    setWideText(h, kUserEdit, d->roleMode ? d->source->GetRole() : d->source->GetUID());
  }
  if (const String* password = d->input->Get(u"PWD")) {
    setWideText(h, kPasswordEdit, password);
  } else if (d->source != nullptr) {
    setWideText(h, kPasswordEdit, d->source->GetPWD());
  }
  if (dsn != nullptr) selectPrefix(h, kSourceBox, Narrow(dsn->GetChars()));
  if (const String* database = d->input->Get(u"DATABASE"))
    selectPrefix(h, kDatabaseBox, Narrow(database->GetChars()));
  SendDlgItemMessageA(h, kUserEdit, EM_SETSEL, 0, -1);
  if ((d->flags & kLoginLockInfo) != 0) {
    for (int id : {kSourceBox, kUserEdit, kDatabaseBox}) EnableWindow(GetDlgItem(h, id), FALSE);
  }
  centre(h, GetParent(h));
}

void enableControls(LoginDialog* d, bool on) {
  for (int id : {kSourceBox, kUserEdit, kPasswordEdit, kConfigureButton, kConnectButton, static_cast<int>(IDCANCEL)})
    if (HWND c = GetDlgItem(d->hwnd, id)) EnableWindow(c, on ? TRUE : FALSE);
  if ((d->flags & kLoginLockInfo) != 0)
    for (int id : {kSourceBox, kUserEdit}) EnableWindow(GetDlgItem(d->hwnd, id), FALSE);
}

// The output string: the input without UID, PWD and DATABASE, then the
// controls' values; cut to the caller's buffer.
void writeOutput(LoginDialog* d) {
  AttributeList out;
  d->input->ForEach([&](const String* key, const String* value) { out.Put(key, value); });
  for (const char16_t* key : {u"UID", u"PWD", u"DATABASE"}) out.Put(key, nullptr);
  std::u16string dsn = wideText(d->hwnd, kSourceBox, 255);
  if (!dsn.empty()) out.Put(u"DSN", dsn.c_str());
  std::u16string database = wideText(d->hwnd, kDatabaseBox, 255);
  if (!database.empty()) out.Put(u"DATABASE", database.c_str());
  std::u16string user = wideText(d->hwnd, kUserEdit, 255);
  out.Put(d->roleMode ? u"ROLE" : u"UID", user.c_str());
  std::u16string password = wideText(d->hwnd, kPasswordEdit, 255);
  out.Put(u"PWD", password.c_str());
  explicit_bzero(password.data(), password.size() * sizeof(char16_t));
  const String* text = out.ToText();
  if (d->info->output != nullptr && d->info->outputLength > 0) {
    size_t n = std::min<size_t>(text->Length(), static_cast<size_t>(d->info->outputLength) - 1);
    std::memcpy(d->info->output, text->GetChars(), n * sizeof(char16_t));
    d->info->output[n] = 0;
  }
}

void attemptEnded(LoginDialog* d, int32_t result) {
  d->running = false;
  if (d->worker.joinable()) d->worker.join();
  SendDlgItemMessageA(d->hwnd, kProgressBar, kAttemptEnded, 0, 0);
  if (result != 0) {
    EndDialog(d->hwnd, IDOK);
  } else {
    enableControls(d, true);
  }
}

void connect(LoginDialog* d) {
  enableControls(d, false);
  EnableWindow(GetDlgItem(d->hwnd, kDatabaseBox), FALSE);
  if ((d->flags & kLoginCancelUsable) != 0) EnableWindow(GetDlgItem(d->hwnd, IDCANCEL), TRUE);
  writeOutput(d);
  if (d->info->callback == nullptr) {
    EndDialog(d->hwnd, IDOK);
    return;
  }
  SendDlgItemMessageA(d->hwnd, kProgressBar, kAttemptEnded, 1, 0);
  if ((d->flags & kLoginOwnThread) != 0) {
    int32_t result = d->info->callback(d->hwnd, kLoginTry, d->info);
    SendDlgItemMessageA(d->hwnd, kProgressBar, kAttemptEnded, 0, 0);
    if (result != 0) EndDialog(d->hwnd, IDOK);
    else enableControls(d, true);
    return;
  }
  d->running = true;
  d->workerDone = false;
  HWND dialog = d->hwnd;
  d->worker = std::thread([d, dialog] {
    int32_t result = d->info->callback(dialog, kLoginTry, d->info);
    PostMessageA(dialog, kAttemptEnded, 0, static_cast<LPARAM>(result));
    d->workerDone = true;
  });
}

void cancel(LoginDialog* d) {
  if (d->running) {
    if (d->info->callback(d->hwnd, kLoginCancel, d->info) == 0) return;
    // The worker may still send to the GUI thread (a follow-up dialog).
    AfxWaitServing([d] { return d->workerDone.load(); });
    if (d->worker.joinable()) d->worker.join();
    d->running = false;
  }
  EndDialog(d->hwnd, IDCANCEL);
}

void showHelp(HWND dialog) { HtmlHelpA(dialog, "VORNODBCSETUP.CHM", HH_HELP_CONTEXT, kLoginHelpTopic); }

INT_PTR CALLBACK loginProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* d = reinterpret_cast<LoginDialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  try {
    switch (message) {
      case WM_INITDIALOG:
        d = reinterpret_cast<LoginDialog*>(lParam);
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        d->hwnd = hwnd;
        initialize(d);
        return TRUE;
      case WM_PAINT:
        if (d == nullptr) return FALSE;
        paintBanner(hwnd, d->banner);
        return TRUE;
      case WM_SETCURSOR:
        if (d == nullptr || !d->running) return FALSE;
        SetCursor(d->wait);
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, TRUE);
        return TRUE;
      case kAttemptEnded:
        if (d != nullptr && wParam == 0) attemptEnded(d, static_cast<int32_t>(lParam));
        return TRUE;
      case WM_HELP:
        if (GetKeyState(VK_F1) < 0) showHelp(hwnd);
        return TRUE;
      case WM_COMMAND:
        if (d == nullptr) return FALSE;
        switch (LOWORD(wParam)) {
          case kConnectButton: connect(d); return TRUE;
          case IDCANCEL: cancel(d); return TRUE;
          case IDHELP: showHelp(hwnd); return TRUE;
          case kConfigureButton: {
            std::string shown = controlText(hwnd, kSourceBox, 127);
            CWnd* active = CWnd::GetActiveWindow();
            RunSourceListDialog(active != nullptr ? active->m_hWnd : hwnd);
            fillSources(d, shown);
            return TRUE;
          }
          case kSourceBox:
            if (HIWORD(wParam) == CBN_SELCHANGE) sourceChanged(d);
            return TRUE;
          default: return FALSE;
        }
      default: return FALSE;
    }
  } catch (Exception* e) {
    String* text = e->GetDescription();
    ShowBox(hwnd, text != nullptr ? Narrow(text->GetChars()) : std::string(), nullptr, MB_ICONERROR);
    delete text;
    delete e;
    return TRUE;
  }
}

// The caller's 8-bit block behind the wide one: outputs converted both ways
// around the caller's callback.
int32_t narrowAdapter(void* dialog, int32_t action, LoginWindowInfoW* wide) {
  auto* caller = static_cast<LoginWindowInfo*>(wide->context);
  if (caller->outBuffer != nullptr && caller->outLength > 0) {
    std::string bytes = Narrow(wide->output);
    size_t n = std::min<size_t>(bytes.size(), static_cast<size_t>(caller->outLength) - 1);
    std::memcpy(caller->outBuffer, bytes.data(), n);
    caller->outBuffer[n] = 0;
    explicit_bzero(bytes.data(), bytes.size());
  }
  int32_t result = caller->callback(dialog, action, caller);
  if (result != 0 && caller->outBuffer != nullptr && wide->output != nullptr && wide->outputLength > 0) {
    std::u16string text = Wide(caller->outBuffer);
    size_t n = std::min<size_t>(text.size(), static_cast<size_t>(wide->outputLength) - 1);
    std::memcpy(wide->output, text.data(), n * sizeof(char16_t));
    wide->output[n] = 0;
    explicit_bzero(text.data(), text.size() * sizeof(char16_t));
  }
  return result;
}

int32_t runLogin(LoginWindowInfoW* info) {
  String* text = NewString(info->input != nullptr ? info->input : u"");
  AttributeList input(text);
  delete text;
  LoginDialog d;
  d.info = info;
  d.flags = info->flags;
  d.input = &input;
  HWND parent = static_cast<HWND>(info->parent);
  int64_t window = leadingNumber(input.Get(u"HWND"));
  if (window >= 0) parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
  if (optionOn(input, u"LOCKINFO")) d.flags |= kLoginLockInfo;
  if (optionOn(input, u"FORCEDSN")) d.flags |= kLoginForceDsn;
  if (optionOn(input, u"HIDEDSN")) d.flags |= kLoginHideDsn;
  if (optionOn(input, u"HIDECONFIG")) d.flags |= kLoginHideConfig;
  if ((d.flags & kLoginNoDialog) != 0) return 0;
  if (!DialogsCanRun()) return -1;
  d.wait = LoadCursor(nullptr, IDC_WAIT);
  INT_PTR result = -1;
  RunOnGuiThread([&] {
    result = DialogBoxIndirectParamA(static_cast<HINSTANCE>(LibraryInstance()), &kLoginTemplate, parent, loginProc,
                                     reinterpret_cast<LPARAM>(&d));
  });
  if (d.worker.joinable()) d.worker.join();
  if (d.ownsBanner) DeleteObject(d.banner);
  delete d.source;
  return result == IDOK ? 1 : 0;
}

}  // namespace

SETUP_EXPORT int32_t LoginWindowW(LoginWindowInfoW* info) {
  if (info == nullptr) return 0;
  try {
    return runLogin(info);
  } catch (Exception* e) {
    delete e;
    return 0;
  }
}

SETUP_EXPORT int32_t LoginWindowA(LoginWindowInfo* info) {
  if (info == nullptr) return 0;
  std::u16string input = Wide(info->inString);
  int32_t length = std::max<int32_t>(info->outLength, 0);
  std::u16string output(static_cast<size_t>(length) + 1, u'\0');
  LoginWindowInfoW wide{64,
                        info->flags,
                        info->parent,
                        info->inString != nullptr ? input.c_str() : nullptr,
                        output.data(),
                        length,
                        info->callback != nullptr ? narrowAdapter : nullptr,
                        info->callback != nullptr ? info : nullptr,
                        info->cbSize == 64 ? info->reserved : nullptr};
  int32_t result = LoginWindowW(&wide);
  if (result > 0 && info->outBuffer != nullptr && info->outLength > 0) {
    std::string bytes = Narrow(output.c_str());
    size_t n = std::min<size_t>(bytes.size(), static_cast<size_t>(info->outLength) - 1);
    std::memcpy(info->outBuffer, bytes.data(), n);
    info->outBuffer[n] = 0;
    explicit_bzero(bytes.data(), bytes.size());
  }
  explicit_bzero(output.data(), output.size() * sizeof(char16_t));
  explicit_bzero(input.data(), input.size() * sizeof(char16_t));
  return result;
}
