// The worksheet's options: the WorksheetOptions block (the result view's
// settings record first, so the view takes the block as it stands), its
// registry key (kWorksheetOptionsKey under HKEY_CURRENT_USER), and the
// Preferences sheet that shows and applies it. Everything runs on the main window's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "worksheet/editor/receivers.h"
#include "worksheet/editor/recentlist.h"
#include "worksheet/results/resultview.h"

struct WorksheetOptions {
  ResultViewSettings view;
  uint32_t AutoCommit;
  uint32_t TransactionTimeout;  // seconds, 0 none
  uint32_t KeepRecentScripts;
  uint32_t KeepRecentConnections;
  uint32_t KeepRecentQueries;
};
static_assert(offsetof(WorksheetOptions, view) == 0);
static_assert(offsetof(WorksheetOptions, AutoCommit) == sizeof(ResultViewSettings));

// What the options need of the worksheet's connection: whether it is open
// (without a round trip) and the two settings they carry over. The
// worksheet's connection object implements it.
class OptionsConnection {
 public:
  virtual bool Verify(bool roundTrip) = 0;
  virtual int SetQueryTimeout(uint32_t seconds) = 0;
  virtual int SetAutoCommit(uint32_t on) = 0;

 protected:
  ~OptionsConnection() = default;
};

// The History page's log step (check box 1027, path of edit 1029): switches
// the statement log, opening and closing its files in the block.
using ApplyLogSettingsFn = std::function<void(WorksheetOptions& options, bool logOn, const char* path)>;

// Page and dialog numbers, and the pages' indexes.
constexpr UINT IDD_PREF_CONNECTION = 209, IDD_PREF_DISPLAY = 210, IDD_PREF_BATCH = 211, IDD_PREF_HISTORY = 212,
               IDD_PREF_REFRESH = 213, IDD_PREF_EXPORT = 305, IDD_PREF_CODEPAGE = 306;
constexpr int kPrefConnection = 0, kPrefDisplay = 1, kPrefBatch = 2, kPrefHistory = 3, kPrefExport = 5,
              kPrefCodePage = 6;
constexpr UINT kPreferencesCaption = 74;
// Every mask bit of the result view's settings.
constexpr uint32_t kAllOptionsMask = 0xFFFFF;

class PreferencesSheet;

// One page of the sheet: which one is its index. Pages read and write only
// their own controls; the History page alone holds the three lists.
class PreferencesPage : public Receivers::PropertyPage {
 public:
  PreferencesPage(HINSTANCE module, UINT templateId, WORD titleId, int index, WorksheetOptions* options,
                  OptionsConnection* connection);
  void SetLists(CRecentlyUsedList* scripts, CRecentlyUsedList* connections, CRecentlyUsedList* queries);
  void SetLogSettings(ApplyLogSettingsFn applyLog) { m_applyLog = std::move(applyLog); }
  int Index() const { return m_index; }

  void OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* messageResult,
                 INT_PTR* procedureResult) override;
  BOOL OnInitDialog() override;
  BOOL OnDestroy() override;

 private:
  void UpdateDependents(int control, bool checked);
  LRESULT PageApply();
  // The Export and Code Page pages (wsexportpages.cpp).
  void ApplyExportPreset(int control, uint32_t format);
  void SelectByValue(int control, const std::string& value, HWND combo);
  void ComboEditText(int control);
  void KeepComboValue(int control);
  std::string ComboValue(int control, HWND combo, size_t capacity);
  void InitExportPage();
  void InitCodePage();
  void ApplyExportPage();
  void ApplyCodePage();
  bool OnExportCommand(int id, UINT code);
  void FillHistoryLog();
  void Browse();
  WorksheetOptions* m_options;
  OptionsConnection* m_connection;
  CRecentlyUsedList* m_scripts = nullptr;
  CRecentlyUsedList* m_connections = nullptr;
  CRecentlyUsedList* m_queries = nullptr;
  int m_index;
  ApplyLogSettingsFn m_applyLog;
  std::string m_nullAtBuild;  // NullValue when the Export page was built
};

class PreferencesSheet : public Receivers::PropertyPages {
 public:
  // The block cleared; nothing touches the registry until Setup.
  explicit PreferencesSheet(HINSTANCE module, UINT captionId = kPreferencesCaption);
  // Keeps the view, connection and lists; the initial values (mask, log
  // handles none, the KeepRecent flags 1), LoadOptions, ApplyOptions, then
  // the pages in tab order.
  void Setup(HWND resultView, OptionsConnection* connection, CRecentlyUsedList* scripts,
             CRecentlyUsedList* connections, CRecentlyUsedList* queries);
  // Each answers 1 and does nothing before Setup, else 0. Load makes the
  // key when missing (storing the first-start defaults) and corrects
  // out-of-range values; Save writes every value; Apply hands the block to
  // the view, the time-out and auto-commit to an open connection, and the
  // KeepRecent flags to the lists.
  int LoadOptions();
  int SaveOptions();
  int ApplyOptions();
  WorksheetOptions& Options() { return m_options; }
  // The History page's log step (until set: the flag and name only).
  void SetLogSettings(ApplyLogSettingsFn applyLog);
  // Adds a page the sheet owns (after the four of Setup).
  PreferencesPage* AddOwnedPage(std::unique_ptr<PreferencesPage> page);
  HINSTANCE Module() const { return m_module; }
  OptionsConnection* Connection() const { return m_connection; }

 private:
  HINSTANCE m_module;
  HWND m_resultView = nullptr;
  WorksheetOptions m_options{};
  OptionsConnection* m_connection = nullptr;
  uint32_t m_registry = 0;
  CRecentlyUsedList* m_scripts = nullptr;
  CRecentlyUsedList* m_connections = nullptr;
  CRecentlyUsedList* m_queries = nullptr;
  std::vector<std::unique_ptr<PreferencesPage>> m_owned;
  ApplyLogSettingsFn m_applyLog;
};

// The pages' templates (null for another number).
const AfxDlgTemplate* PreferencesTemplate(UINT id);
// The registry path of the options.
extern const char* const kWorksheetOptionsKey;

// The statement log (wslog.cpp). The named log is opened read-write,
// created when missing and never truncated, with a write lock on the whole
// file held while it is open (another holder is a sharing violation); the
// temporary log is "<TMPDIR or /tmp>/cwkXXXXXX", made 0600 and left on disk.
// At most one of the block's two handles is open after each step.
constexpr int kLogPathNotFound = 3, kLogSharingViolation = 32;
// 0, or the code ShowLogFileError takes.
int OpenNamedLog(WorksheetOptions& options);
void CloseLogFiles(WorksheetOptions& options);
// A new temporary log, made and opened (the others closed); false when it
// cannot be (both handles none).
bool OpenTemporaryLog(WorksheetOptions& options);
// Offers to append the temporary log to the named one (both closed first,
// each held exclusively meanwhile; every appended 4096-byte range locked
// while written): 0 copied, 1 the user said No, 3 a file did not open.
// Each read's size goes to *reads when given.
int CopyTemporaryLog(WorksheetOptions& options, std::vector<long>* reads = nullptr);
// "SQL Worksheet - Log File Error" naming the file for the code.
void ShowLogFileError(const char* name, int code);
// The History page's log step: switching on takes the path, copies a
// non-empty temporary log when the user agrees and opens the named log;
// when that fails, or logging is off, a fresh temporary log.
void ApplyLogSettings(WorksheetOptions& options, bool logOn, const char* path);
// After every Connect: the options again, then the named log (a failure
// shows the message and the sheet at its History page) or a temporary log.
void OpenStatementLog(PreferencesSheet& sheet, HWND owner);
// The Code Page and Export pages, added to the sheet after the other four.
void AddExportPages(PreferencesSheet& sheet);
// C escapes to characters: \n \t \v \b \r \a \\ \? \' \" , \x with one or
// two hex digits, one to three octal digits; a NUL ends the value; "\x"
// without digits and unknown escapes lose the backslash and keep the next
// character; a trailing backslash is dropped.
std::string DecodeEscapes(std::string_view text);
// "User {value} {hex}": each byte as \x and two lower-case hex digits, a
// byte from 0x80 up as \x??.
std::string UserItemText(std::string_view value);
// The name the Code Page page shows for a code page; the system's item
// (UTF-8 here) says it writes no byte-order mark. Empty when unknown.
std::string CodePageName(UINT codePage, bool systemItem);
