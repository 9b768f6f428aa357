// The system log's filter settings, their test of an entry and their dialog.
#include "manager/dlgsysmsgfilter.h"

#include <clocale>
#include <cstring>
#include <cwctype>
#include <iterator>
#include <locale.h>
#include <vector>

#include "mfc/standard/RegItem.h"
#include "platform/win/ctrls.h"

namespace {

// Decides which log entries pass a set of criteria, and lets the user edit and store those
// criteria. The free functions work on a plain SysMsgFilterValues, and the dialog wraps them
// around its own copy. Opening the dialog loads the stored settings into that copy and then into
// the controls; OK reads the controls back, checks them and saves. The entry test compares texts
// and times with the same values, so the placeholder texts for "no restriction" must be identical
// in the struct's initialisers, the test and the save.
constexpr const char* kFilterKey = "System Log\\Filter";
constexpr const char* kAllCodes = "(All codes)";
constexpr const char* kNoCodes = "(None)";
constexpr const char* kAllUsers = "(All users)";
constexpr int kLabelInclude = 561, kLabelExclude = 562, kLabelUsers = 563, kTypeGroup = 564;

// The list's items: runs between blanks, commas and semicolons.
std::vector<std::string> Items(const std::string& list) {
  std::vector<std::string> items;
  std::string item;
  for (char c : list) {
    if (c == ' ' || c == '\t' || c == ',' || c == ';') {
      // Empty runs are dropped, so "10,, 20;" gives the two items "10" and "20", and a list of
      // separators alone gives none.
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

// Items are compared as text, not as numbers: "010" does not match the code 10.
bool InList(const std::vector<std::string>& items, const std::string& value) {
  for (const std::string& i : items)
    if (i == value) return true;
  return false;
}

// Works on UTF-16 units so that letters beyond ASCII are raised too. Surrogate halves are left
// alone, since half a character has no upper case and changing it would break the pair.
std::u16string Upper(const std::string& text) {
  std::u16string wide = AfxUtf16FromUtf8(text);
  for (char16_t& c : wide)
    if (c < 0xD800 || c > 0xDFFF) c = static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
  return wide;
}

// Succeeds only when the format uses up the whole text apart from trailing blanks, so a date
// followed by something unexpected is refused instead of being half read. The output is cleared
// first, because strptime sets just the fields its format names.
bool ReadsAs(const std::string& text, const char* format, struct tm* out) {
  *out = {};
  const char* rest = strptime(text.c_str(), format, out);
  if (rest == nullptr) return false;
  while (*rest == ' ') ++rest;
  return *rest == 0;
}

// The service's local-format date and time as a time of this machine; false
// when neither form reads.
bool ParseEntryTime(const std::string& date, const std::string& time, time_t* when) {
  const std::string text = date + " " + time;
  struct tm parts {};
  bool read = false;
  // The user's locale is needed for "%x %X" and is set for this thread alone, so other threads
  // keep theirs. The previous one must be back in place before freelocale, as a locale still in
  // use may not be freed.
  if (locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr))) {
    locale_t previous = uselocale(user);
    read = ReadsAs(text, "%x %X", &parts);
    uselocale(previous);
    freelocale(user);
  } else {
    read = ReadsAs(text, "%x %X", &parts);
  }
  // ReadsAs clears the parts again, so nothing of a failed locale reading is left in this second
  // try.
  if (!read) read = ReadsAs(text, "%Y-%m-%d %H:%M:%S", &parts);
  if (!read) return false;
  // A negative value makes mktime work out whether daylight saving applies on that date. The
  // cleared 0 would claim standard time and shift summer entries by an hour.
  parts.tm_isdst = -1;
  *when = mktime(&parts);
  return *when != static_cast<time_t>(-1);
}

// A control that the current layout lacks counts as unchecked, and SetChecked and Enable likewise
// pass over it.
bool Checked(CWnd* dialog, int id) {
  auto* button = dynamic_cast<CButton*>(dialog->GetDlgItem(id));
  return button != nullptr && button->GetCheck() == BST_CHECKED;
}

void SetChecked(CWnd* dialog, int id, bool on) {
  if (auto* button = dynamic_cast<CButton*>(dialog->GetDlgItem(id))) button->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
}

void Enable(CWnd* dialog, int id, bool on) {
  if (CWnd* item = dialog->GetDlgItem(id)) item->EnableWindow(on);
}

// The position in this array is the period number, as in FilterPeriodSeconds: 2 is IDC_FILTER_WEEK
// and seven days. Reordering it would change the meaning of stored settings.
constexpr int kPeriodIds[] = {IDC_FILTER_HOUR, IDC_FILTER_DAY, IDC_FILTER_WEEK, IDC_FILTER_MONTH};
// What the filter switch enables or disables as a block. The period buttons are kept apart because
// they depend on the time limit box as well.
constexpr int kFilterIds[] = {IDC_FILTER_TIMELIMIT, kTypeGroup,   IDC_FILTER_ERROR, IDC_FILTER_WARNING,
                              IDC_FILTER_MESSAGES,  kLabelInclude, IDC_FILTER_INCLUDE, kLabelExclude,
                              IDC_FILTER_EXCLUDE,   kLabelUsers,   IDC_FILTER_USERS};

constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_VISIBLE;
constexpr DWORD kLabel = SS_LEFT | WS_VISIBLE;
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;

// The short layout: the filter's criteria only.
const AfxDlgItem kShortItems[] = {
    {"BUTTON", "Types", kTypeGroup, 7, 7, 120, 46, BS_GROUPBOX | WS_VISIBLE, 0},
    {"BUTTON", "&Error", IDC_FILTER_ERROR, 14, 18, 60, 10, kCheck | WS_GROUP, 0},
    {"BUTTON", "&Warning", IDC_FILTER_WARNING, 14, 29, 60, 10, kCheck, 0},
    {"BUTTON", "&Messages", IDC_FILTER_MESSAGES, 14, 40, 60, 10, kCheck, 0},
    {"BUTTON", "&Time Limit", IDC_FILTER_TIMELIMIT, 134, 7, 70, 10, kCheck, 0},
    {"BUTTON", "last hour", IDC_FILTER_HOUR, 144, 18, 60, 10, kRadio | WS_GROUP | WS_TABSTOP, 0},
    {"BUTTON", "last day", IDC_FILTER_DAY, 144, 29, 60, 10, kRadio, 0},
    {"BUTTON", "last week", IDC_FILTER_WEEK, 144, 40, 60, 10, kRadio, 0},
    {"BUTTON", "last month", IDC_FILTER_MONTH, 144, 51, 60, 10, kRadio, 0},
    {"STATIC", "Show Event Codes:", kLabelInclude, 7, 68, 80, 8, kLabel, 0},
    {"EDIT", "", IDC_FILTER_INCLUDE, 90, 66, 150, 12, kEdit | WS_GROUP, 0},
    {"STATIC", "Exclude Event Codes:", kLabelExclude, 7, 84, 80, 8, kLabel, 0},
    {"EDIT", "", IDC_FILTER_EXCLUDE, 90, 82, 150, 12, kEdit, 0},
    {"STATIC", "User Names:", kLabelUsers, 7, 100, 80, 8, kLabel, 0},
    {"EDIT", "", IDC_FILTER_USERS, 90, 98, 150, 12, kEdit, 0},
    {"BUTTON", "OK", IDOK, 250, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "Cancel", IDCANCEL, 250, 24, 50, 14, kPush, 0},
    {"BUTTON", "Set &Default", IDC_FILTER_DEFAULT, 250, 41, 50, 14, kPush, 0},
};
// The up-down control must directly follow the page size field: UDS_AUTOBUDDY takes the window
// before it as its buddy, and UDS_SETBUDDYINT then writes the number there. WS_GROUP on "last
// hour" and on "Ascending" starts a new radio group each time, so that choosing an order does not
// clear the period.
const AfxDlgItem kFullItems[] = {
    {"BUTTON", "&Filter", IDC_FILTER_ON, 7, 7, 60, 10, kCheck | WS_GROUP, 0},
    {"BUTTON", "Types", kTypeGroup, 7, 21, 120, 46, BS_GROUPBOX | WS_VISIBLE, 0},
    {"BUTTON", "&Error", IDC_FILTER_ERROR, 14, 32, 60, 10, kCheck | WS_GROUP, 0},
    {"BUTTON", "&Warning", IDC_FILTER_WARNING, 14, 43, 60, 10, kCheck, 0},
    {"BUTTON", "&Messages", IDC_FILTER_MESSAGES, 14, 54, 60, 10, kCheck, 0},
    {"BUTTON", "Time &Limit", IDC_FILTER_TIMELIMIT, 134, 21, 70, 10, kCheck, 0},
    {"BUTTON", "last hour", IDC_FILTER_HOUR, 144, 32, 60, 10, kRadio | WS_GROUP | WS_TABSTOP, 0},
    {"BUTTON", "last day", IDC_FILTER_DAY, 144, 43, 60, 10, kRadio, 0},
    {"BUTTON", "last week", IDC_FILTER_WEEK, 144, 54, 60, 10, kRadio, 0},
    {"BUTTON", "last month", IDC_FILTER_MONTH, 144, 65, 60, 10, kRadio, 0},
    {"STATIC", "Show Event Codes:", kLabelInclude, 7, 82, 80, 8, kLabel, 0},
    {"EDIT", "", IDC_FILTER_INCLUDE, 90, 80, 150, 12, kEdit | WS_GROUP, 0},
    {"STATIC", "Exclude Event Codes:", kLabelExclude, 7, 98, 80, 8, kLabel, 0},
    {"EDIT", "", IDC_FILTER_EXCLUDE, 90, 96, 150, 12, kEdit, 0},
    {"STATIC", "User Names:", kLabelUsers, 7, 114, 80, 8, kLabel, 0},
    {"EDIT", "", IDC_FILTER_USERS, 90, 112, 150, 12, kEdit, 0},
    {"STATIC", "&Page Size (rows):", IDC_STATIC, 7, 134, 80, 8, kLabel, 0},
    {"EDIT", "", IDC_FILTER_PAGESIZE, 90, 132, 40, 12, kEdit | ES_NUMBER | WS_GROUP, 0},
    {"msctls_updown32", "", IDC_FILTER_SPIN, 130, 132, 10, 12,
     UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | WS_VISIBLE, 0},
    {"BUTTON", "Ascending", IDC_FILTER_ASCENDING, 150, 133, 50, 10, kRadio | WS_GROUP | WS_TABSTOP, 0},
    {"BUTTON", "Descending", IDC_FILTER_DESCENDING, 200, 133, 50, 10, kRadio, 0},
    {"BUTTON", "OK", IDOK, 250, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0},
    {"BUTTON", "Cancel", IDCANCEL, 250, 24, 50, 14, kPush, 0},
    {"BUTTON", "Set &Default", IDC_FILTER_DEFAULT, 250, 41, 50, 14, kPush, 0},
};
constexpr DWORD kDialogStyle = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
const AfxDlgTemplate kShortTemplate{"Filter", kDialogStyle, 0, 0, 0, 307, 117, nullptr, 0, kShortItems,
                                    static_cast<int>(std::size(kShortItems))};
const AfxDlgTemplate kFullTemplate{"Filter Settings", kDialogStyle, 0, 0, 0, 307, 151, nullptr, 0, kFullItems,
                                   static_cast<int>(std::size(kFullItems))};

}  // namespace

// Differs from a freshly constructed object, which shows no type and has no time limit: here
// errors and warnings of the last hour pass. The three texts keep their initialisers, which let
// everything through.
SysMsgFilterValues SysMsgFilterValues::Defaults() {
  SysMsgFilterValues v;
  v.showErrors = 1;
  v.showWarnings = 1;
  v.showMessages = 0;
  v.timeLimit = 1;
  v.period = 0;
  v.pageSize = 50;
  v.order = 1;
  v.filterOn = 0;
  return v;
}

int64_t FilterPeriodSeconds(int period) {
  switch (period) {
    case 0: return 3600;
    case 1: return 24 * 3600;
    case 2: return 7 * 24 * 3600;
    // A month is a fixed 31 days, 2678400 seconds, whatever the calendar month.
    case 3: return 31 * 24 * 3600;
    default: return 0;
  }
}

// Each criterion can only reject, so an entry must get through all of them. The filterOn setting
// is not looked at; a caller that wants it respected has to check it first.
bool AcceptsEntry(const SysMsgFilterValues& filter, const SysLogEntryFields& entry, time_t now) {
  // A type other than 1, 2 or 3 is not rejected here, whatever boxes are set.
  if ((entry.type == 1 && !filter.showErrors) || (entry.type == 2 && !filter.showWarnings) ||
      (entry.type == 3 && !filter.showMessages))
    return false;
  // Without a chosen period (-1) there is no limit to compute, so the time test is skipped even
  // with timeLimit set.
  if (filter.timeLimit && filter.period >= 0 && filter.period <= 3) {
    // With now at 1000000 and period 1 the limit is 913600: an entry of exactly that second
    // passes, one of 913599 fails.
    const time_t limit = now - static_cast<time_t>(FilterPeriodSeconds(filter.period));
    time_t when = 0;
    if (!ParseEntryTime(entry.date, entry.time, &when) || when < limit) return false;
  }
  char number[16];
  // The code is matched in its unsigned decimal form, so a stored -1 is listed as 4294967295.
  snprintf(number, sizeof number, "%u", static_cast<unsigned>(entry.number));
  const std::string include(filter.includeCodes.GetString());
  // The placeholder has to be recognised before splitting: Items would cut it into "(All" and
  // "codes)", which match no number, and every entry would be rejected.
  if (include != kAllCodes) {
    const std::vector<std::string> items = Items(include);
    if (!items.empty() && !InList(items, number)) return false;
  }
  const std::string exclude(filter.excludeCodes.GetString());
  // Exclusion comes after inclusion and wins: a code found in both lists is rejected. An empty
  // list needs no check of its own, as nothing is found in it.
  if (exclude != kNoCodes && InList(Items(exclude), number)) return false;
  const std::string users(filter.userNames.GetString());
  if (users != kAllUsers) {
    const std::vector<std::string> items = Items(users);
    if (!items.empty()) {
      // The entry's name is raised once, outside the loop over the items. Names must match as a
      // whole, so "ann" matches "ANN" but not "Anna".
      const std::u16string user = Upper(entry.user);
      bool found = false;
      for (const std::string& item : items) found = found || Upper(item) == user;
      if (!found) return false;
    }
  }
  return true;
}

void LoadFilter(SysMsgFilterValues& filter) {
  const CString product = CemSettingsKey();
  if (product.IsEmpty()) {
    filter = SysMsgFilterValues::Defaults();  // no installation: nothing stored
    return;
  }
  CRegItem key(HKEY_CURRENT_USER, product);
  // If the key cannot be opened or made, the filter keeps the values it came with.
  if (!key.CreateKey(kFilterKey)) return;
  if (!key.KeyExisted()) {
    filter = SysMsgFilterValues::Defaults();
    key.CloseKey();
    return;
  }
  unsigned int packed = 0;
  // Each value is optional: one that cannot be read leaves its field as the caller passed it, not
  // at the default.
  if (key.QueryValue("Time Limit", &packed)) {
    // Two settings share this number, the switch in the upper 16 bits and the period in the lower:
    // 65538 is 1 * 65536 + 2, a limit of the last week.
    filter.timeLimit = static_cast<int>(packed >> 16);
    filter.period = static_cast<int>(packed & 0xFFFF);
    if (filter.period > 3) filter.period = 0;
  }
  unsigned int types = 0;
  if (key.QueryValue("Type", &types)) {
    // One bit for each type, 1 for errors, 2 for warnings and 4 for messages; errors with warnings
    // is stored as 3. SaveFilter packs them the same way.
    filter.showErrors = (types & 1) != 0;
    filter.showWarnings = (types & 2) != 0;
    filter.showMessages = (types & 4) != 0;
  }
  key.QueryValue("Include codes", &filter.includeCodes);
  key.QueryValue("Exclude codes", &filter.excludeCodes);
  key.QueryValue("User Names", &filter.userNames);
  int size = 0;
  if (key.QueryValue("Chunk size", &size)) filter.pageSize = size < 10 || size > 1000 ? 50 : size;
  int flag = 0;
  if (key.QueryValue("Ascending Order", &flag)) filter.order = flag & 1;
  if (key.QueryValue("Do Filter", &flag)) filter.filterOn = flag & 1;
  key.CloseKey();
}

void SaveFilter(SysMsgFilterValues& filter) {
  // The placeholders are filled in before the installation is checked, so the caller's filter is
  // changed even when nothing gets stored.
  if (filter.includeCodes.IsEmpty()) filter.includeCodes = kAllCodes;
  if (filter.excludeCodes.IsEmpty()) filter.excludeCodes = kNoCodes;
  if (filter.userNames.IsEmpty()) filter.userNames = kAllUsers;
  const CString product = CemSettingsKey();
  if (product.IsEmpty()) return;
  CRegItem key(HKEY_CURRENT_USER, product);
  if (!key.CreateKey(kFilterKey)) return;
  if (key.KeyExisted()) {
    // The period -1 of a never-chosen setting reads back as 65535, then 0.
    key.SetValue("Time Limit", static_cast<unsigned int>(filter.period + filter.timeLimit * 65536));
    key.SetValue("Type", static_cast<unsigned int>((filter.showErrors ? 1 : 0) | (filter.showWarnings ? 2 : 0) |
                                                   (filter.showMessages ? 4 : 0)));
    key.SetValue("Include codes", filter.includeCodes.GetString());
    key.SetValue("Exclude codes", filter.excludeCodes.GetString());
    key.SetValue("User Names", filter.userNames.GetString());
    key.SetValue("Chunk size", filter.pageSize);
    key.SetValue("Ascending Order", filter.order);
    key.SetValue("Do Filter", filter.filterOn);
  }
  key.CloseKey();
}

// --- the dialog ---------------------------------------------------------------

CDlgSysMsgFilter::CDlgSysMsgFilter(CWnd* parent) : CDialog(IDD_SYSMSGFILTER, parent) {}

// The layout and parent are taken here, not in the constructor, so SetFilterLayout and
// SetParentWindow work up to this call. OnInitDialog and the transfers rely on m_full matching the
// template chosen here.
INT_PTR CDlgSysMsgFilter::DoModal() {
  m_nIDTemplate = m_full ? IDD_SYSMSGFILTER : IDD_SYSMSGFILTER_SHORT;
  InitModalIndirect(m_full ? &kFullTemplate : &kShortTemplate, m_pParentWnd);
  return CDialog::DoModal();
}

// Turns the entry into plain UTF-8 fields, with an empty text for a null buffer; an entry with no
// date therefore fails whenever a time limit applies. The current time is taken anew at each call,
// so the same entry can pass now and fail later. The "::" is needed because this member hides the
// free function.
bool CDlgSysMsgFilter::AcceptsEntry(CLogEntry& entry) const {
  SysLogEntryFields fields;
  fields.type = entry.getType();
  fields.number = entry.getNumber();
  auto text = [](JavaString s) {
    const char16_t* t = s.GetBuffer();
    return t == nullptr ? std::string() : AfxUtf8FromUtf16(t);
  };
  fields.date = text(entry.getDate());
  fields.time = text(entry.getTime());
  fields.user = text(entry.getUserName());
  return ::AcceptsEntry(m_values, fields, static_cast<time_t>(CTime::GetCurrentTime().GetTime()));
}

BOOL CDlgSysMsgFilter::OnInitDialog() {
  // The range comes before ToControls sets the position, since an up-down control limits a
  // position to the range it has at that moment.
  if (m_full)
    if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_FILTER_SPIN))) spin->SetRange32(10, 1000);
  // Opening the dialog starts from the stored settings; values put into the object beforehand are
  // overwritten where the key supplies them.
  LoadFilter();
  ToControls();
  EnableControls();
  return TRUE;
}

void CDlgSysMsgFilter::ToControls() {
  SetChecked(this, IDC_FILTER_ERROR, m_values.showErrors);
  SetChecked(this, IDC_FILTER_WARNING, m_values.showWarnings);
  SetChecked(this, IDC_FILTER_MESSAGES, m_values.showMessages);
  SetChecked(this, IDC_FILTER_TIMELIMIT, m_values.timeLimit);
  // All four buttons are written, so a period of -1 clears the group and an earlier choice does
  // not stay checked.
  for (int i = 0; i < 4; ++i) SetChecked(this, kPeriodIds[i], m_values.period == i);
  GetDlgItem(IDC_FILTER_INCLUDE)->SetWindowText(m_values.includeCodes);
  GetDlgItem(IDC_FILTER_EXCLUDE)->SetWindowText(m_values.excludeCodes);
  GetDlgItem(IDC_FILTER_USERS)->SetWindowText(m_values.userNames);
  if (m_full) {
    CString size;
    size.Format("%d", m_values.pageSize);
    GetDlgItem(IDC_FILTER_PAGESIZE)->SetWindowText(size);
    if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_FILTER_SPIN))) spin->SetPos(m_values.pageSize);
    SetChecked(this, IDC_FILTER_ASCENDING, m_values.order == 0);
    SetChecked(this, IDC_FILTER_DESCENDING, m_values.order == 1);
    SetChecked(this, IDC_FILTER_ON, m_values.filterOn);
  }
}

// Reads into a copy and assigns it at the end, so a refused page size leaves m_values whole. In
// the short layout the copy also carries page size, order and the filter switch through unchanged,
// as that layout has no controls for them.
bool CDlgSysMsgFilter::FromControls() {
  SysMsgFilterValues v = m_values;
  if (m_full) {
    CDataExchange dx(this, TRUE);
    int size = v.pageSize;
    // The DDX and DDV routines report bad input by throwing CUserException after telling the user.
    // UpdateData would normally catch it; these calls are made without it, so it is caught and
    // deleted here.
    try {
      DDX_Text(&dx, IDC_FILTER_PAGESIZE, size);
      DDV_MinMaxInt(&dx, size, 10, 1000);
    } catch (CUserException* e) {
      e->Delete();
      return false;
    }
    v.pageSize = size;
    v.order = Checked(this, IDC_FILTER_ASCENDING) ? 0 : 1;
    v.filterOn = Checked(this, IDC_FILTER_ON);
  }
  v.showErrors = Checked(this, IDC_FILTER_ERROR);
  v.showWarnings = Checked(this, IDC_FILTER_WARNING);
  v.showMessages = Checked(this, IDC_FILTER_MESSAGES);
  v.timeLimit = Checked(this, IDC_FILTER_TIMELIMIT);
  // Stays -1 when no button is checked. A disabled button still reports its check, so the chosen
  // period is kept while the time limit is off.
  v.period = -1;
  for (int i = 0; i < 4; ++i)
    if (Checked(this, kPeriodIds[i])) v.period = i;
  GetDlgItem(IDC_FILTER_INCLUDE)->GetWindowText(v.includeCodes);
  GetDlgItem(IDC_FILTER_EXCLUDE)->GetWindowText(v.excludeCodes);
  GetDlgItem(IDC_FILTER_USERS)->GetWindowText(v.userNames);
  m_values = v;
  return true;
}

// The short layout has no filter switch, so its criteria are always enabled. The period buttons
// need both the switch and the time limit box.
void CDlgSysMsgFilter::EnableControls() {
  const bool on = !m_full || Checked(this, IDC_FILTER_ON);
  for (int id : kFilterIds) Enable(this, id, on);
  const bool periods = on && Checked(this, IDC_FILTER_TIMELIMIT);
  for (int id : kPeriodIds) Enable(this, id, periods);
}

BOOL CDlgSysMsgFilter::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED) {
    if (id == IDC_FILTER_ON) {
      EnableControls();
      return TRUE;
    }
    if (id == IDC_FILTER_TIMELIMIT) {
      // The filter switch need not be asked: with the filter off this box is disabled and cannot
      // be clicked.
      const bool periods = Checked(this, IDC_FILTER_TIMELIMIT);
      for (int p : kPeriodIds) Enable(this, p, periods);
      return TRUE;
    }
    if (id == IDC_FILTER_DEFAULT) {
      // Both calls below are needed: setting a check from code sends no click, so the enabled
      // states would otherwise stay those of the old boxes. Nothing is written to the key before
      // OK.
      m_values = SysMsgFilterValues::Defaults();
      ToControls();
      EnableControls();
      return TRUE;
    }
  }
  // OK, Cancel and the other notifications still have to reach the base class, which calls OnOK
  // and OnCancel.
  return CDialog::OnCommand(wParam, lParam);
}

void CDlgSysMsgFilter::OnOK() {
  // A page size outside 10 to 1000 keeps the dialog open with nothing saved.
  if (!FromControls()) return;
  SaveFilter();
  EndDialog(IDOK);
}
