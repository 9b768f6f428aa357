// The system log's filter: the settings that decide which events the node
// shows and how it pages them, kept under "System Log\Filter" of the
// product settings key, the test of one entry, and the dialog (full layout
// 258 "Filter Settings", short layout 257 "Filter") that edits them.
#pragma once

#include <ctime>
#include <string>

#include "manager/cem.h"

constexpr UINT IDD_SYSMSGFILTER_SHORT = 257, IDD_SYSMSGFILTER = 258;
constexpr int IDC_FILTER_ERROR = 544, IDC_FILTER_WARNING = 545, IDC_FILTER_MESSAGES = 546, IDC_FILTER_HOUR = 547,
              IDC_FILTER_DAY = 548, IDC_FILTER_TIMELIMIT = 549, IDC_FILTER_WEEK = 550, IDC_FILTER_MONTH = 551,
              IDC_FILTER_USERS = 552, IDC_FILTER_EXCLUDE = 553, IDC_FILTER_INCLUDE = 554,
              IDC_FILTER_ASCENDING = 555, IDC_FILTER_DESCENDING = 556, IDC_FILTER_PAGESIZE = 557,
              IDC_FILTER_SPIN = 558, IDC_FILTER_ON = 559, IDC_FILTER_DEFAULT = 560;

// The settings. Construction gives the object's own start values; Defaults
// those of "Set &Default".
struct SysMsgFilterValues {
  int showErrors = 0, showWarnings = 0, showMessages = 0;
  int timeLimit = 0;
  int period = -1;  // 0 hour, 1 day, 2 week, 3 month; -1 none chosen
  CString includeCodes{"(All codes)"};
  CString excludeCodes{"(None)"};
  CString userNames{"(All users)"};
  int pageSize = 50;  // 10..1000
  int order = 1;      // 0 ascending (oldest first), 1 descending
  int filterOn = 0;

  static SysMsgFilterValues Defaults();
};

// One log entry's fields as the filter reads them (texts UTF-8).
struct SysLogEntryFields {
  int32_t type = 0;
  int32_t number = 0;
  std::string date, time, user;
};

// Whether the entry passes: its type, its date and time against now less
// the period (a date neither the user's locale form "%x %X" nor
// "%Y-%m-%d %H:%M:%S" reads fails), its code against the included and
// excluded lists and its user against the user list. A list is split into
// items at blanks, commas and semicolons and matched item by item (users
// without regard to case); an empty list or its "(All ...)"/"(None)" text
// lets everything pass.
bool AcceptsEntry(const SysMsgFilterValues& filter, const SysLogEntryFields& entry, time_t now);
// The seconds of the period index (0..3), 0 for any other.
int64_t FilterPeriodSeconds(int period);

// Reads the settings from "System Log\Filter" below the product settings
// key of the user's tree: the defaults of "Set &Default" when the key did
// not exist (or there is no installation, when nothing is stored); else each value that can be read (a period above 3 becomes 0,
// a page size outside 10..1000 becomes 50, the two flags their bit 0).
void LoadFilter(SysMsgFilterValues& filter);
// Writes all eight values, only into a key that existed; empty texts are
// replaced by "(All codes)", "(None)" and "(All users)" first.
void SaveFilter(SysMsgFilterValues& filter);

class CDlgSysMsgFilter : public CDialog {
 public:
  explicit CDlgSysMsgFilter(CWnd* parent = nullptr);

  // The full layout (page size, order, "&Filter") or the short one; the
  // object starts with the full one.
  void SetFilterLayout(bool full) { m_full = full; }
  bool FullLayout() const { return m_full; }
  void SetParentWindow(CWnd* parent) { m_pParentWnd = parent; }
  INT_PTR DoModal() override;

  void LoadFilter() { ::LoadFilter(m_values); }
  void SaveFilter() { ::SaveFilter(m_values); }
  bool AcceptsEntry(CLogEntry& entry) const;

  SysMsgFilterValues& Values() { return m_values; }
  const SysMsgFilterValues& Values() const { return m_values; }
  int PageSize() const { return m_values.pageSize; }
  int Order() const { return m_values.order; }
  bool FilterOn() const { return m_values.filterOn != 0; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ToControls();
  bool FromControls();
  void EnableControls();

  SysMsgFilterValues m_values;
  bool m_full = true;
};
