// The options block: setup, its registry values, and applying it.
#include <cstring>
#include <string>

#include "platform/registry/registry.h"
#include "worksheet/app/wsoptions.h"

const char* const kWorksheetOptionsKey = "Software\\Vorn Technology\\Vorn Analytic Server\\8.1\\Corvworksheet\\Options";

namespace {

// The numeric values by name and field, in the order they are written.
struct DwordValue {
  const char* name;
  uint32_t WorksheetOptions::*field;
  uint32_t ResultViewSettings::*viewField;
};
const DwordValue kDwords[] = {
    {"ExponentConversion", nullptr, &ResultViewSettings::ExponentConversion},
    {"DecimalPrecision", nullptr, &ResultViewSettings::DecimalPrecision},
    {"ExportFormat", nullptr, &ResultViewSettings::ExportFormat},
    {"ExportFieldName", nullptr, &ResultViewSettings::ExportFieldName},
    {"GenerateTyld", nullptr, &ResultViewSettings::GenerateTyld},
    {"GenerateDDL", nullptr, &ResultViewSettings::GenerateDDL},
    {"ContinueOnError", nullptr, &ResultViewSettings::ContinueOnError},
    {"TruncateCol", nullptr, &ResultViewSettings::TruncateCol},
    {"MaxRows", nullptr, &ResultViewSettings::MaxRows},
    {"BufferSize", nullptr, &ResultViewSettings::BufferSize},
    {"AutoCommit", &WorksheetOptions::AutoCommit, nullptr},
    {"TransactionTimeout", &WorksheetOptions::TransactionTimeout, nullptr},
    {"KeepRecentScripts", &WorksheetOptions::KeepRecentScripts, nullptr},
    {"KeepRecentConnections", &WorksheetOptions::KeepRecentConnections, nullptr},
    {"KeepRecentQueries", &WorksheetOptions::KeepRecentQueries, nullptr},
};

uint32_t& FieldOf(WorksheetOptions& o, const DwordValue& v) { return v.field ? o.*v.field : o.view.*v.viewField; }

// The string values: the field and how much of it the registry may fill.
struct StringValue {
  const char* name;
  size_t offset;
  size_t limit;
};
const StringValue kStrings[] = {
    {"NullValue", offsetof(ResultViewSettings, NullValue), 128},
    {"ExportDelimiter", offsetof(ResultViewSettings, ExportDelimiter), 21},
    {"ExportQualifier", offsetof(ResultViewSettings, ExportQualifier), 21},
    {"ExportEOL", offsetof(ResultViewSettings, ExportEOL), 21},
    {"ExportNULL", offsetof(ResultViewSettings, ExportNULL), 129},
    {"HistoryFileName", offsetof(ResultViewSettings, HistoryFileName), 260},
};

char* StringOf(WorksheetOptions& o, const StringValue& v) { return reinterpret_cast<char*>(&o.view) + v.offset; }

bool ReadDword(HKEY key, const char* name, uint32_t* out) {
  DWORD value = 0, size = sizeof value, type = 0;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      size != sizeof value)
    return false;
  *out = value;
  return true;
}

// A string that does not fit its field (with its NUL) leaves the field.
void ReadString(HKEY key, const StringValue& v, char* field) {
  std::string buffer(v.limit, '\0');
  DWORD size = static_cast<DWORD>(v.limit), type = 0;
  if (RegQueryValueEx(key, v.name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
    return;
  const size_t length = strnlen(buffer.data(), size);
  if (length >= v.limit) return;
  std::memcpy(field, buffer.data(), length);
  field[length] = 0;
}

void WriteDword(HKEY key, const char* name, uint32_t value) {
  DWORD v = value;
  RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

void WriteString(HKEY key, const char* name, const char* value, size_t capacity) {
  const size_t length = strnlen(value, capacity - 1);
  std::string text(value, length);
  RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(length + 1));
}

// The fields from the mask on; the two log handles are closed and stay none.
void ClearFromMask(WorksheetOptions& o) {
  CloseLogFiles(o);
  o = WorksheetOptions{};
  o.view.mask = kAllOptionsMask;
  o.view.historyHandle = kNoLogHandle;
  o.view.tempHandle = kNoLogHandle;
}

}  // namespace

PreferencesSheet::PreferencesSheet(HINSTANCE module, UINT captionId)
    : PropertyPages(module, captionId, false), m_module(module), m_applyLog(ApplyLogSettings) {
  // Keeps the unit that enters the templates in a static link.
  (void)PreferencesTemplate(IDD_PREF_CONNECTION);
}

void PreferencesSheet::Setup(HWND resultView, OptionsConnection* connection, CRecentlyUsedList* scripts,
                             CRecentlyUsedList* connections, CRecentlyUsedList* queries) {
  m_resultView = resultView;
  m_connection = connection;
  m_scripts = scripts;
  m_connections = connections;
  m_queries = queries;
  m_registry = 1;
  m_options.view.mask = kAllOptionsMask;
  m_options.view.historyHandle = kNoLogHandle;
  m_options.view.tempHandle = kNoLogHandle;
  m_options.KeepRecentScripts = m_options.KeepRecentConnections = m_options.KeepRecentQueries = 1;
  LoadOptions();
  ApplyOptions();
  struct PageDef {
    UINT templateId;
    WORD titleId;
    int index;
  };
  const PageDef pages[] = {{IDD_PREF_CONNECTION, 71, kPrefConnection},
                           {IDD_PREF_DISPLAY, 73, kPrefDisplay},
                           {IDD_PREF_BATCH, 72, kPrefBatch},
                           {IDD_PREF_HISTORY, 101, kPrefHistory}};
  for (const PageDef& p : pages) {
    auto page = std::make_unique<PreferencesPage>(m_module, p.templateId, p.titleId, p.index, &m_options, connection);
    if (p.index == kPrefHistory) {
      page->SetLists(scripts, connections, queries);
      page->SetLogSettings(m_applyLog);
    }
    AddOwnedPage(std::move(page));
  }
  AddExportPages(*this);
}

PreferencesPage* PreferencesSheet::AddOwnedPage(std::unique_ptr<PreferencesPage> page) {
  PreferencesPage* raw = page.get();
  m_owned.push_back(std::move(page));
  AddPage(raw);
  return raw;
}

void PreferencesSheet::SetLogSettings(ApplyLogSettingsFn applyLog) {
  m_applyLog = std::move(applyLog);
  for (const auto& page : m_owned)
    if (page->Index() == kPrefHistory) page->SetLogSettings(m_applyLog);
}

int PreferencesSheet::LoadOptions() {
  if (m_registry == 0) return 1;
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kWorksheetOptionsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                     nullptr, &key, &disposition) != ERROR_SUCCESS)
    return 0;
  if (disposition == REG_CREATED_NEW_KEY) {
    // First start: the defaults, stored at once. Both log handles stay
    // none: a cleared 0 would be descriptor 0, which closing and logging
    // would then treat as an open log.
    ClearFromMask(m_options);
    m_options.view.BufferSize = 1000;
    m_options.view.DecimalPrecision = 6;
    RegCloseKey(key);
    SaveOptions();
    return 0;
  }
  WorksheetOptions& o = m_options;
  for (const DwordValue& v : kDwords) ReadDword(key, v.name, &FieldOf(o, v));
  uint32_t history = 0;
  if (ReadDword(key, "HistoryFile", &history)) o.view.HistoryFile = o.view.HistoryFile2 = history;
  ReadDword(key, "UseCodepage", &o.view.UseCodepage);
  for (const StringValue& v : kStrings) ReadString(key, v, StringOf(o, v));
  RegCloseKey(key);
  if (o.view.MaxRows == 0xFFFFFFFFu) o.view.MaxRows = 0;
  if (o.view.BufferSize == 0xFFFFFFFFu || o.view.BufferSize < 100) o.view.BufferSize = 1000;
  if (o.view.TruncateCol == 0xFFFFFFFFu || (o.view.TruncateCol >= 1 && o.view.TruncateCol <= 9)) o.view.TruncateCol = 0;
  if (o.view.UseCodepage == 0) o.view.UseCodepage = 3;
  return 0;
}

int PreferencesSheet::SaveOptions() {
  if (m_registry == 0) return 1;
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kWorksheetOptionsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                     nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 0;
  WorksheetOptions& o = m_options;
  for (const DwordValue& v : kDwords) WriteDword(key, v.name, FieldOf(o, v));
  WriteDword(key, "HistoryFile", o.view.HistoryFile != 0 && o.view.HistoryFile2 != 0 ? o.view.HistoryFile : 0);
  WriteDword(key, "UseCodepage", o.view.UseCodepage == 65001 ? 65001 : 0);
  const size_t capacities[] = {sizeof o.view.NullValue,      sizeof o.view.ExportDelimiter,
                               sizeof o.view.ExportQualifier, sizeof o.view.ExportEOL,
                               sizeof o.view.ExportNULL,      sizeof o.view.HistoryFileName};
  for (size_t i = 0; i < std::size(kStrings); ++i)
    WriteString(key, kStrings[i].name, StringOf(o, kStrings[i]), capacities[i]);
  RegCloseKey(key);
  return 0;
}

int PreferencesSheet::ApplyOptions() {
  if (m_registry == 0) return 1;
  SendMessageA(m_resultView, SRVM_SETOPTIONS, 0, reinterpret_cast<LPARAM>(&m_options));
  if (m_connection != nullptr && m_connection->Verify(false)) {
    m_connection->SetQueryTimeout(m_options.TransactionTimeout);
    m_connection->SetAutoCommit(m_options.AutoCommit);
  }
  if (m_scripts != nullptr) m_scripts->SetEnabled(m_options.KeepRecentScripts != 0);
  if (m_connections != nullptr) m_connections->SetEnabled(m_options.KeepRecentConnections != 0);
  if (m_queries != nullptr) m_queries->SetEnabled(m_options.KeepRecentQueries != 0);
  return 0;
}
