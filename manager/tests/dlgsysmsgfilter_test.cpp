// The system log's filter: its stored settings, its test of an entry and
// the two layouts of its dialog.
#include "manager/dlgsysmsgfilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "manager/tests/settings_fixture.h"
#include "platform/win/ctrls.h"

namespace {

// The settings fixture's installed product in a private registry.
class FilterTest : public SettingsTest {
 protected:
  static void Store(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, Key("System Log\\Filter").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(k, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(k);
  }
  static void StoreWord(const char* name, uint32_t value) { Store(name, REG_BINARY, &value, 4); }
  static uint32_t StoredWord(const char* name) {
    const std::string bytes = Value("System Log\\Filter", name).bytes;
    uint32_t value = 0xDEADBEEF;
    if (bytes.size() == 4) memcpy(&value, bytes.data(), 4);
    return value;
  }
  static std::string StoredText(const char* name) { return Text("System Log\\Filter", name); }
};

TEST_F(FilterTest, AFreshProfileLoadsTheDefaultsAndStoredValuesAreCheckedAsTheyLoad) {
  SysMsgFilterValues v;  // the object's own start values
  EXPECT_EQ(v.period, -1);
  EXPECT_EQ(v.timeLimit, 0);
  EXPECT_EQ(v.showErrors, 0);
  LoadFilter(v);  // no key yet: "Set Default"'s values
  EXPECT_EQ(v.showErrors, 1);
  EXPECT_EQ(v.showWarnings, 1);
  EXPECT_EQ(v.showMessages, 0);
  EXPECT_EQ(v.timeLimit, 1);
  EXPECT_EQ(v.period, 0);
  EXPECT_EQ(v.pageSize, 50);
  EXPECT_EQ(v.order, 1);
  EXPECT_EQ(v.filterOn, 0);

  // The key exists now: stored values are taken one by one, checked.
  StoreWord("Time Limit", 7 + 1 * 65536);  // period above 3
  StoreWord("Type", 4);
  StoreWord("Chunk size", 5);
  StoreWord("Ascending Order", 2);  // only bit 0 counts
  StoreWord("Do Filter", 3);
  Store("User Names", REG_SZ, "ALICE", 6);
  SysMsgFilterValues w;
  LoadFilter(w);
  EXPECT_EQ(w.timeLimit, 1);
  EXPECT_EQ(w.period, 0);
  EXPECT_EQ(w.showErrors, 0);
  EXPECT_EQ(w.showWarnings, 0);
  EXPECT_EQ(w.showMessages, 1);
  EXPECT_EQ(w.pageSize, 50);
  EXPECT_EQ(w.order, 0);
  EXPECT_EQ(w.filterOn, 1);
  EXPECT_STREQ(w.userNames, "ALICE");
  EXPECT_STREQ(w.includeCodes, "(All codes)");  // unreadable: kept

  for (uint32_t size : {9u, 1001u, 10u, 1000u}) {
    StoreWord("Chunk size", size);
    LoadFilter(w);
    EXPECT_EQ(w.pageSize, size == 10 || size == 1000 ? static_cast<int>(size) : 50) << size;
  }
}

TEST(FilterStoreTest, WithoutAnInstallationNothingIsStoredAndTheDefaultsHold) {
  comtest::PrivateRegistry registry;
  ForgetProductKey();
  SysMsgFilterValues v;
  v.pageSize = 300;
  SaveFilter(v);
  LoadFilter(v);
  EXPECT_EQ(v.pageSize, 50);
  EXPECT_EQ(v.period, 0);
  HKEY k = nullptr;
  EXPECT_NE(RegOpenKeyEx(HKEY_CURRENT_USER, "System Log\\Filter", 0, KEY_READ, &k), ERROR_SUCCESS);
}

TEST_F(FilterTest, SavingWritesAllValuesOnlyIntoAKeyThatExisted) {
  SysMsgFilterValues v;
  v.includeCodes = "";
  SaveFilter(v);  // the key did not exist: made, nothing written
  EXPECT_EQ(StoredWord("Chunk size"), 0xDEADBEEFu);
  EXPECT_STREQ(v.includeCodes, "(All codes)");

  v.showErrors = 1;
  v.showMessages = 1;
  v.timeLimit = 1;
  v.period = 2;
  v.excludeCodes = "";
  v.userNames = "bob";
  v.pageSize = 200;
  v.order = 0;
  v.filterOn = 1;
  SaveFilter(v);
  EXPECT_EQ(StoredWord("Time Limit"), 2u + 65536u);
  EXPECT_EQ(StoredWord("Type"), 5u);
  EXPECT_EQ(StoredWord("Chunk size"), 200u);
  EXPECT_EQ(StoredWord("Ascending Order"), 0u);
  EXPECT_EQ(StoredWord("Do Filter"), 1u);
  EXPECT_EQ(StoredText("Include codes"), "(All codes)");
  EXPECT_EQ(StoredText("Exclude codes"), "(None)");
  EXPECT_EQ(StoredText("User Names"), "bob");
  SysMsgFilterValues back;
  LoadFilter(back);
  EXPECT_EQ(back.period, 2);
  EXPECT_EQ(back.pageSize, 200);
  EXPECT_EQ(back.order, 0);

  // No period chosen: the packed value does not read back as that setting.
  v.period = -1;
  SaveFilter(v);
  LoadFilter(back);
  EXPECT_EQ(back.timeLimit, 0);
  EXPECT_EQ(back.period, 0);
}

SysLogEntryFields Entry(int32_t type, int32_t number, const char* user = "admin",
                        const char* date = "2027-01-03", const char* time = "12:00:00") {
  SysLogEntryFields e;
  e.type = type;
  e.number = number;
  e.user = user;
  e.date = date;
  e.time = time;
  return e;
}

time_t LocalTime(int year, int month, int day, int hour, int minute) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  return mktime(&t);
}

TEST(AcceptsEntryTest, TypesCodesAndUsersAreMatchedItemByItem) {
  const time_t now = LocalTime(2027, 1, 3, 12, 30);
  SysMsgFilterValues errorsOff;
  errorsOff.showWarnings = errorsOff.showMessages = 1;
  SysMsgFilterValues all;
  all.showErrors = all.showWarnings = all.showMessages = 1;
  SysMsgFilterValues excluded = all;
  excluded.excludeCodes = "100 200";
  SysMsgFilterValues included = all;
  included.includeCodes = "12";
  SysMsgFilterValues listed = all;
  listed.includeCodes = "7,12;300";
  SysMsgFilterValues users = all;
  users.userNames = "ALICE, bob";
  SysMsgFilterValues blank = all;
  blank.includeCodes = " , ";
  blank.excludeCodes = "";
  blank.userNames = "";
  struct Case {
    const char* what;
    const SysMsgFilterValues& filter;
    SysLogEntryFields entry;
    bool passes;
  } cases[] = {
      {"errors off, type 1", errorsOff, Entry(1, 5), false},
      {"errors off, type 4", errorsOff, Entry(4, 5), true},
      {"no type shown, type 0", SysMsgFilterValues(), Entry(0, 5), true},
      {"no type shown, type 3", SysMsgFilterValues(), Entry(3, 5), false},
      {"excluded 100", excluded, Entry(1, 100), false},
      {"excluded 200", excluded, Entry(1, 200), false},
      {"excluded list, 10", excluded, Entry(1, 10), true},
      {"excluded list, 1", excluded, Entry(1, 1), true},
      {"excluded list, 0", excluded, Entry(1, 0), true},
      {"excluded list, 300", excluded, Entry(1, 300), true},
      {"included 12, 112", included, Entry(1, 112), false},
      {"included 12, 12", included, Entry(1, 12), true},
      {"included 12, 1", included, Entry(1, 1), false},
      {"included list, 300", listed, Entry(1, 300), true},
      {"included list, 30", listed, Entry(1, 30), false},
      {"negative code as unsigned", listed, Entry(1, -1), false},
      {"users, al", users, Entry(1, 5, "al"), false},
      {"users, Bob", users, Entry(1, 5, "Bob"), true},
      {"users, alice", users, Entry(1, 5, "alice"), true},
      {"users, LI", users, Entry(1, 5, "LI"), false},
      {"lists without items", blank, Entry(1, 5, "x"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(AcceptsEntry(c.filter, c.entry, now), c.passes) << c.what;
}

TEST(AcceptsEntryTest, TheTimeLimitCountsBackFromNowAndAnUnreadableDateFails) {
  // The user's locale form is read in the environment's locale: the C one here.
  const char* was = getenv("LC_ALL");
  const std::string saved = was == nullptr ? "" : was;
  setenv("LC_ALL", "C", 1);
  const time_t now = LocalTime(2027, 1, 3, 12, 30);
  SysMsgFilterValues day;
  day.showErrors = 1;
  day.timeLimit = 1;
  day.period = 1;
  SysMsgFilterValues unchosen = day;
  unchosen.period = -1;
  SysMsgFilterValues off = day;
  off.timeLimit = 0;
  struct Case {
    const char* what;
    const SysMsgFilterValues& filter;
    const char* date;
    const char* time;
    bool passes;
  } cases[] = {
      {"25 hours earlier", day, "2027-01-02", "11:30:00", false},
      {"1 hour earlier", day, "2027-01-03", "11:30:00", true},
      {"locale form, 1 hour earlier", day, "01/03/27", "11:30:00", true},
      {"locale form, 2 days earlier", day, "01/01/27", "12:30:00", false},
      {"unreadable", day, "yesterday", "noon", false},
      {"trailing rubbish", day, "2027-01-03", "11:30:00 x", false},
      {"no period chosen", unchosen, "yesterday", "noon", true},
      {"limit off", off, "2020-01-01", "00:00:00", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AcceptsEntry(c.filter, Entry(1, 5, "admin", c.date, c.time), now), c.passes) << c.what;
  EXPECT_EQ(FilterPeriodSeconds(2), 7 * 24 * 3600);
  EXPECT_EQ(FilterPeriodSeconds(3), 31 * 24 * 3600);
  EXPECT_EQ(FilterPeriodSeconds(4), 0);
  if (was == nullptr) unsetenv("LC_ALL");
  else setenv("LC_ALL", saved.c_str(), 1);
}

bool IsChecked(CDialog& d, int id) { return dynamic_cast<CButton*>(d.GetDlgItem(id))->GetCheck() == BST_CHECKED; }
bool Enabled(CDialog& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled(); }
void Press(CDialog& d, int id) { d.GetDlgItem(id)->SendMessage(BM_CLICK); }
CString ControlText(CDialog& d, int id) {
  CString t;
  d.GetDlgItem(id)->GetWindowText(t);
  return t;
}

INT_PTR RunFilter(CDlgSysMsgFilter& dialog, const CDialog::ModalHook& script) {
  CDialog::ModalHook before = CDialog::SetModalHook(script);
  INT_PTR r = dialog.DoModal();
  CDialog::SetModalHook(before);
  return r;
}

const int kCriteria[] = {IDC_FILTER_TIMELIMIT, IDC_FILTER_ERROR, IDC_FILTER_WARNING, IDC_FILTER_MESSAGES,
                         IDC_FILTER_INCLUDE,   IDC_FILTER_EXCLUDE, IDC_FILTER_USERS};
const int kPeriods[] = {IDC_FILTER_HOUR, IDC_FILTER_DAY, IDC_FILTER_WEEK, IDC_FILTER_MONTH};

TEST_F(FilterTest, TheFullLayoutShowsTheDefaultsEnablesByTheFilterBoxAndSavesAtOk) {
  AfxWinInit();
  CDlgSysMsgFilter dialog;
  EXPECT_EQ(RunFilter(dialog,
                [&](CDialog& d) {
                  EXPECT_EQ(d.GetTemplateId(), IDD_SYSMSGFILTER);
                  EXPECT_TRUE(IsChecked(d, IDC_FILTER_ERROR));
                  EXPECT_TRUE(IsChecked(d, IDC_FILTER_WARNING));
                  EXPECT_FALSE(IsChecked(d, IDC_FILTER_MESSAGES));
                  EXPECT_TRUE(IsChecked(d, IDC_FILTER_TIMELIMIT));
                  EXPECT_TRUE(IsChecked(d, IDC_FILTER_HOUR));
                  EXPECT_TRUE(IsChecked(d, IDC_FILTER_DESCENDING));
                  EXPECT_FALSE(IsChecked(d, IDC_FILTER_ASCENDING));
                  EXPECT_STREQ(ControlText(d, IDC_FILTER_PAGESIZE), "50");
                  EXPECT_STREQ(ControlText(d, IDC_FILTER_INCLUDE), "(All codes)");
                  // "&Filter" off: the criteria are disabled, then enabled by it.
                  for (int id : kCriteria) EXPECT_FALSE(Enabled(d, id)) << id;
                  Press(d, IDC_FILTER_ON);
                  for (int id : kCriteria) EXPECT_TRUE(Enabled(d, id)) << id;
                  for (int id : kPeriods) EXPECT_TRUE(Enabled(d, id)) << id;
                  Press(d, IDC_FILTER_TIMELIMIT);
                  for (int id : kPeriods) EXPECT_FALSE(Enabled(d, id)) << id;
                  Press(d, IDC_FILTER_TIMELIMIT);
                  Press(d, IDC_FILTER_WEEK);
                  Press(d, IDC_FILTER_ASCENDING);
                  d.GetDlgItem(IDC_FILTER_USERS)->SetWindowText("bob");
                  // A page size out of range keeps the dialog open.
                  d.GetDlgItem(IDC_FILTER_PAGESIZE)->SetWindowText("5");
                  Press(d, IDOK);
                  EXPECT_FALSE(d.IsModalEnded());
                  d.GetDlgItem(IDC_FILTER_PAGESIZE)->SetWindowText("120");
                  Press(d, IDOK);
                }),
            IDOK);
  EXPECT_EQ(StoredWord("Chunk size"), 120u);
  EXPECT_EQ(StoredWord("Time Limit"), 2u + 65536u);
  EXPECT_EQ(StoredWord("Ascending Order"), 0u);
  EXPECT_EQ(StoredWord("Do Filter"), 1u);
  EXPECT_EQ(StoredText("User Names"), "bob");
  EXPECT_TRUE(dialog.FilterOn());
  EXPECT_EQ(dialog.PageSize(), 120);
  EXPECT_EQ(dialog.Order(), 0);

  // "Set Default" puts the defaults back; Cancel saves nothing.
  EXPECT_EQ(RunFilter(dialog,
                [&](CDialog& d) {
                  EXPECT_TRUE(IsChecked(d, IDC_FILTER_ASCENDING));
                  Press(d, IDC_FILTER_DEFAULT);
                  EXPECT_TRUE(IsChecked(d, IDC_FILTER_DESCENDING));
                  EXPECT_FALSE(IsChecked(d, IDC_FILTER_ON));
                  EXPECT_STREQ(ControlText(d, IDC_FILTER_USERS), "(All users)");
                  for (int id : kCriteria) EXPECT_FALSE(Enabled(d, id)) << id;
                  Press(d, IDCANCEL);
                }),
            IDCANCEL);
  EXPECT_EQ(StoredWord("Chunk size"), 120u);
}

TEST_F(FilterTest, TheShortLayoutHasNoFilterBoxAndEveryCriterionEnabled) {
  AfxWinInit();
  SysMsgFilterValues stored;
  LoadFilter(stored);
  stored.timeLimit = 0;
  SaveFilter(stored);  // time limit off, "&Filter" off as stored
  CDlgSysMsgFilter dialog;
  dialog.SetFilterLayout(false);
  RunFilter(dialog, [&](CDialog& d) {
    EXPECT_EQ(d.GetTemplateId(), IDD_SYSMSGFILTER_SHORT);
    EXPECT_EQ(d.GetDlgItem(IDC_FILTER_ON), nullptr);
    EXPECT_EQ(d.GetDlgItem(IDC_FILTER_PAGESIZE), nullptr);
    EXPECT_EQ(d.GetDlgItem(IDC_FILTER_ASCENDING), nullptr);
    for (int id : kCriteria) EXPECT_TRUE(Enabled(d, id)) << id;
    for (int id : kPeriods) EXPECT_FALSE(Enabled(d, id)) << id;  // time limit off
    Press(d, IDC_FILTER_TIMELIMIT);
    for (int id : kPeriods) EXPECT_TRUE(Enabled(d, id)) << id;
    Press(d, IDOK);
  });
  EXPECT_EQ(StoredWord("Time Limit"), 0u + 65536u);
  EXPECT_EQ(StoredWord("Chunk size"), 50u);
}

}  // namespace
