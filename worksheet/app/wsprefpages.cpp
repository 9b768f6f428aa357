// The Connection, Display, Batch and History pages: filling from the
// block, the controls that depend on check boxes, and Apply.
#include <cstring>
#include <string>

#include "platform/win/filedlg.h"
#include "worksheet/app/wsoptions.h"

namespace {

enum : int {
  ID_KEEPSCRIPTS = 1000,
  ID_AUTOCOMMIT = 1001,
  ID_MAXROWS = 1002,
  ID_LIMITFETCH = 1003,
  ID_TRUNCATE = 1004,
  ID_TRUNCATEWIDTH = 1005,
  ID_TIMEOUT = 1006,
  ID_CONTINUE = 1007,
  ID_USETIMEOUT = 1010,
  ID_BUFFERSIZE = 1014,
  ID_KEEPCONNECTIONS = 1015,
  ID_CLEARCONNECTIONS = 1016,
  ID_CLEARSCRIPTS = 1017,
  ID_KEEPQUERIES = 1018,
  ID_CLEARQUERIES = 1020,
  ID_NULLTEXT = 1021,
  ID_FIXED = 1022,
  ID_USERREGIONAL = 1023,
  ID_DEFAULTREGIONAL = 1024,
  ID_DECIMALS = 1025,
  ID_CONVERT = 1026,
  ID_LOGSESSION = 1027,
  ID_LOGFILE = 1029,
  ID_BROWSE = 1030,
  ID_LOGEVERY = 1039,
};

bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
void Check(HWND page, int id, bool on) { CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }
void Enable(HWND page, int id, bool on) { EnableWindow(GetDlgItem(page, id), on ? TRUE : FALSE); }
UINT Number(HWND page, int id) { return GetDlgItemInt(page, id, nullptr, FALSE); }

std::string Text(HWND page, int id, int capacity) {
  std::string text(static_cast<size_t>(capacity), '\0');
  const UINT n = GetDlgItemTextA(page, id, text.data(), capacity);
  text.resize(n);
  return text;
}

void CopyInto(char* field, size_t capacity, const std::string& text) {
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

}  // namespace

PreferencesPage::PreferencesPage(HINSTANCE module, UINT templateId, WORD titleId, int index,
                                 WorksheetOptions* options, OptionsConnection* connection)
    : PropertyPage(module, templateId, titleId), m_options(options), m_connection(connection), m_index(index) {}

void PreferencesPage::SetLists(CRecentlyUsedList* scripts, CRecentlyUsedList* connections,
                               CRecentlyUsedList* queries) {
  m_scripts = scripts;
  m_connections = connections;
  m_queries = queries;
}

void PreferencesPage::FillHistoryLog() {
  const ResultViewSettings& v = m_options->view;
  HWND page = m_hwnd;
  SetDlgItemTextA(page, ID_LOGFILE, v.HistoryFileName);
  Check(page, ID_LOGSESSION, v.HistoryFile != 0);
  Check(page, ID_LOGEVERY, v.HistoryFile2 != 0);
  for (int id : {ID_LOGFILE, ID_BROWSE, ID_LOGEVERY}) Enable(page, id, v.HistoryFile != 0);
}

BOOL PreferencesPage::OnInitDialog() {
  HWND page = m_hwnd;
  const WorksheetOptions& o = *m_options;
  const ResultViewSettings& v = o.view;
  switch (m_index) {
    case kPrefConnection:
      Check(page, ID_AUTOCOMMIT, o.AutoCommit != 0);
      if (o.TransactionTimeout != 0) {
        Check(page, ID_USETIMEOUT, true);
        SetDlgItemInt(page, ID_TIMEOUT, o.TransactionTimeout, FALSE);
      } else {
        Enable(page, ID_TIMEOUT, false);
      }
      if (m_connection == nullptr || !m_connection->Verify(false))
        for (int id : {ID_USETIMEOUT, ID_AUTOCOMMIT, ID_TIMEOUT}) Enable(page, id, false);
      break;
    case kPrefDisplay:
      if (v.MaxRows != 0) {
        Check(page, ID_LIMITFETCH, true);
        SetDlgItemInt(page, ID_MAXROWS, v.MaxRows, FALSE);
      } else {
        Enable(page, ID_MAXROWS, false);
      }
      if (v.TruncateCol != 0) {
        Check(page, ID_TRUNCATE, true);
        SetDlgItemInt(page, ID_TRUNCATEWIDTH, v.TruncateCol, FALSE);
      } else {
        Enable(page, ID_TRUNCATEWIDTH, false);
      }
      if (v.ExponentConversion != 0) {
        Check(page, ID_CONVERT, true);
        Check(page, ID_FIXED, v.ExponentConversion == 1);
        Check(page, ID_USERREGIONAL, v.ExponentConversion == 2);
        Check(page, ID_DEFAULTREGIONAL, v.ExponentConversion == 3);
        SetDlgItemInt(page, ID_DECIMALS, v.DecimalPrecision, FALSE);
      } else {
        for (int id : {ID_FIXED, ID_DECIMALS, ID_USERREGIONAL, ID_DEFAULTREGIONAL}) Enable(page, id, false);
      }
      if (v.ExponentConversion != 1) Enable(page, ID_DECIMALS, false);
      SetDlgItemInt(page, ID_BUFFERSIZE, v.BufferSize, FALSE);
      SetDlgItemTextA(page, ID_NULLTEXT, v.NullValue);
      break;
    case kPrefBatch: Check(page, ID_CONTINUE, v.ContinueOnError != 0); break;
    case kPrefExport: InitExportPage(); break;
    case kPrefCodePage: InitCodePage(); break;
    case kPrefHistory:
      Check(page, ID_KEEPSCRIPTS, o.KeepRecentScripts != 0);
      Check(page, ID_KEEPCONNECTIONS, o.KeepRecentConnections != 0);
      Check(page, ID_KEEPQUERIES, o.KeepRecentQueries != 0);
      FillHistoryLog();
      break;
    default: break;
  }
  return TRUE;
}

void PreferencesPage::UpdateDependents(int control, bool checked) {
  HWND page = m_hwnd;
  switch (control) {
    case ID_LIMITFETCH: Enable(page, ID_MAXROWS, checked); break;
    case ID_TRUNCATE: Enable(page, ID_TRUNCATEWIDTH, checked); break;
    case ID_USETIMEOUT: Enable(page, ID_TIMEOUT, checked); break;
    case ID_FIXED: Enable(page, ID_DECIMALS, checked); break;
    case ID_USERREGIONAL:
    case ID_DEFAULTREGIONAL: Enable(page, ID_DECIMALS, !checked); break;
    case ID_CONVERT:
      for (int id : {ID_FIXED, ID_USERREGIONAL, ID_DEFAULTREGIONAL}) Enable(page, id, checked);
      Enable(page, ID_DECIMALS, checked && Checked(page, ID_FIXED));
      if (!Checked(page, ID_FIXED) && !Checked(page, ID_USERREGIONAL) && !Checked(page, ID_DEFAULTREGIONAL)) {
        Check(page, ID_FIXED, checked);
        Enable(page, ID_DECIMALS, true);
        SetDlgItemTextA(page, ID_DECIMALS, "6");
      }
      break;
    case ID_LOGSESSION:
      for (int id : {ID_LOGFILE, ID_LOGEVERY, ID_BROWSE}) Enable(page, id, checked);
      break;
    default: break;
  }
}

LRESULT PreferencesPage::PageApply() {
  HWND page = m_hwnd;
  WorksheetOptions& o = *m_options;
  ResultViewSettings& v = o.view;
  switch (m_index) {
    case kPrefConnection:
      o.AutoCommit = Checked(page, ID_AUTOCOMMIT) ? 1 : 0;
      o.TransactionTimeout = Checked(page, ID_USETIMEOUT) ? Number(page, ID_TIMEOUT) : 0;
      break;
    case kPrefDisplay: {
      v.MaxRows = 0;
      if (Checked(page, ID_LIMITFETCH)) {
        v.MaxRows = Number(page, ID_MAXROWS);
        if (v.MaxRows == 0) {
          Check(page, ID_LIMITFETCH, false);
          Enable(page, ID_MAXROWS, false);
        }
      }
      v.BufferSize = Number(page, ID_BUFFERSIZE);
      if (v.BufferSize < 100) {
        v.BufferSize = 100;
        SetDlgItemTextA(page, ID_BUFFERSIZE, "100");
      }
      v.TruncateCol = 0;
      if (Checked(page, ID_TRUNCATE)) {
        v.TruncateCol = Number(page, ID_TRUNCATEWIDTH);
        if (v.TruncateCol < 10) {
          v.TruncateCol = 10;
          SetDlgItemTextA(page, ID_TRUNCATEWIDTH, "10");
        }
      }
      CopyInto(v.NullValue, 128, Text(page, ID_NULLTEXT, 128));
      if (Checked(page, ID_CONVERT)) {
        if (Checked(page, ID_FIXED)) {
          v.ExponentConversion = 1;
          UINT decimals = Number(page, ID_DECIMALS);
          if (decimals > 15) decimals = 15;
          if (decimals == 0) decimals = 6;
          v.DecimalPrecision = decimals;
          SetDlgItemInt(page, ID_DECIMALS, decimals, FALSE);
        } else if (Checked(page, ID_USERREGIONAL)) {
          v.ExponentConversion = 2;
        } else if (Checked(page, ID_DEFAULTREGIONAL)) {
          v.ExponentConversion = 3;
        }
      } else {
        v.ExponentConversion = 0;
      }
      break;
    }
    case kPrefBatch: v.ContinueOnError = Checked(page, ID_CONTINUE) ? 1 : 0; break;
    case kPrefExport: ApplyExportPage(); break;
    case kPrefCodePage: ApplyCodePage(); break;
    case kPrefHistory: {
      const struct {
        int id;
        uint32_t* flag;
        CRecentlyUsedList* list;
      } keeps[] = {{ID_KEEPSCRIPTS, &o.KeepRecentScripts, m_scripts},
                   {ID_KEEPCONNECTIONS, &o.KeepRecentConnections, m_connections},
                   {ID_KEEPQUERIES, &o.KeepRecentQueries, m_queries}};
      for (const auto& k : keeps) {
        *k.flag = Checked(page, k.id) ? 1 : 0;
        if (k.list != nullptr) k.list->SetEnabled(*k.flag != 0);
      }
      v.HistoryFile2 = Checked(page, ID_LOGEVERY) ? 1 : 0;
      if (m_applyLog) m_applyLog(o, Checked(page, ID_LOGSESSION), Text(page, ID_LOGFILE, 260).c_str());
      break;
    }
    default: break;
  }
  return PSNRET_NOERROR;
}

BOOL PreferencesPage::OnDestroy() {
  if (m_index != kPrefHistory) return TRUE;
  ResultViewSettings& v = m_options->view;
  // A named log that did not open leaves logging off.
  if (v.historyHandle == kNoLogHandle && v.HistoryFile != 0) v.HistoryFile = 0;
  FillHistoryLog();
  return TRUE;
}

void PreferencesPage::Browse() {
  CFileDialog dialog(TRUE, "sql", nullptr, OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER,
                     "Sql Files (*.sql,*.txt,*.ddl)|*.sql;*.txt;*.ddl|All files (*.*)|*.*||", CWnd::FromHandle(m_hwnd),
                     MAX_PATH);
  if (dialog.DoModal() != IDOK) return;
  std::string path = dialog.GetPathName().str();
  if (path.size() >= MAX_PATH) path.resize(MAX_PATH - 1);
  SetDlgItemTextA(m_hwnd, ID_LOGFILE, path.c_str());
}

void PreferencesPage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* messageResult,
                                INT_PTR* procedureResult) {
  if (message == WM_NOTIFY) {
    const auto* n = reinterpret_cast<const NMHDR*>(lParam);
    if (n != nullptr && n->code == PSN_APPLY) {
      *messageResult = PageApply();
      *procedureResult = TRUE;
    }
    return;
  }
  if (message != WM_COMMAND) return;
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if ((m_index == kPrefExport || m_index == kPrefCodePage) && OnExportCommand(id, code)) return;
  switch (id) {
    case ID_KEEPSCRIPTS:
    case ID_AUTOCOMMIT:
    case ID_LIMITFETCH:
    case ID_TRUNCATE:
    case ID_CONTINUE:
    case ID_USETIMEOUT:
    case ID_KEEPCONNECTIONS:
    case ID_KEEPQUERIES:
    case ID_FIXED:
    case ID_USERREGIONAL:
    case ID_DEFAULTREGIONAL:
    case ID_CONVERT:
    case ID_LOGSESSION:
    case ID_LOGEVERY:
      if (code == BN_CLICKED) {
        UpdateDependents(id, Checked(m_hwnd, id));
        SetModified();
      }
      break;
    case ID_MAXROWS:
    case ID_TRUNCATEWIDTH:
    case ID_TIMEOUT:
    case ID_BUFFERSIZE:
    case ID_NULLTEXT:
    case ID_DECIMALS:
    case ID_LOGFILE:
      if (code == EN_CHANGE) SetModified();
      break;
    case ID_CLEARSCRIPTS:
      if (code == BN_CLICKED && m_scripts != nullptr) m_scripts->Clear();
      break;
    case ID_CLEARCONNECTIONS:
      if (code == BN_CLICKED && m_connections != nullptr) m_connections->Clear();
      break;
    case ID_CLEARQUERIES:
      if (code == BN_CLICKED && m_queries != nullptr) m_queries->Clear();
      break;
    case ID_BROWSE:
      if (code == BN_CLICKED) Browse();
      break;
    default: break;
  }
}
