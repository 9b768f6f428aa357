// The main view's commands and panes.
#include "loadsim/childview.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <bit>
#include <fstream>
#include <sstream>

#include "loadsim/odbcsample.h"
#include "platform/afx/afx.h"

// Carries out the main view's commands and keeps the pane, caption and status texts in step with
// the documents that exist. OnCommand asks IsEnabled first, and handlers such as GoTo and Extract
// use m_pData untested because of that gate. Opening runs from Open through CloseSequence to
// OpenData, goes on to OpenSample on error 4, and falls back to the script editor. A data document
// and an editor can exist together; shown tells which one is in front. The display member holds
// the settings handed to the next data document that is opened.
bool CScriptEditDoc::Load(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return false;
  std::stringstream s;
  s << f.rdbuf();
  text = s.str();
  modified = false;
  return true;
}

bool CScriptEditDoc::Save(const std::string& p) {
  // Set even when the write below fails, because opening with trunc may already have changed the
  // file. ShowDataMode reads this flag and opens the data again from the script.
  saved = 1;
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f << text;
  // Closing pushes out the buffered bytes, so a write error may show only now. In that case
  // modified stays true and the text still counts as unsaved.
  f.close();
  if (!f) return false;
  modified = false;
  return true;
}

CChildView::CChildView(int32_t screenRows, int32_t gridRows) : m_nScreenRows(screenRows), m_nGridRows(gridRows) {
  m_Settings.Read();
}

CChildView::~CChildView() {
  m_Settings.Write();
  m_pData.reset();
}

// ------------------------------------------------------------ enabling

bool CChildView::IsEnabled(uint32_t c) const {
  // data means a document exists; enabled also needs the data pane in front. With the editor or a
  // text pane showing, data can be true while enabled is false.
  const bool data = m_pData != nullptr, enabled = DataEnabled();
  switch (c) {
    case ID_FILE_NEW: case ID_FILE_OPEN: case ID_CONTENTS: return true;
    case ID_FILE_SAVE_SCRIPT: case ID_FILE_SAVE_SCRIPT_AS: return EditorEnabled();
    case ID_FILE_CLOSE: return data || m_pEditor;
    case ID_EXTRACT_TO: case ID_SAVE_DATA_AS: return enabled && display.viewMode == 0;
    case ID_EDIT_UNDO: return (enabled && m_pData->GetAccess().CanUndo()) || EditorEnabled();
    case ID_EDIT_REDO: return enabled && m_pData->GetAccess().CanRedo();
    case ID_DELETE: return enabled && (m_pData->HasCurrentRow() || m_pData->selFirst >= 0);
    case ID_FIND: return EditorEnabled() || shown == kAscii;
    case ID_VIEW_TABLE: case ID_VIEW_RECORD: case ID_SPEC_FILE: return data || m_pEditor;
    case ID_DISPLAY_MODE: return data;
    case ID_VIEW_ASCII: return data || m_bAscii;
    case ID_VIEW_HEX: return data || m_bHex;
    case ID_FIRST_ERROR: case ID_NEXT_ERROR: case ID_GO_TO: return enabled;
    // 9 is 1 + 8, the SKIPIF and PICTURE bits, which are the two rules that reject rows. With ops
    // 6, only MISSINGIF and NULLIF, the command stays off.
    case ID_FIRST_REJECTED: return enabled && (m_pData->GetOptions().settings.ops & 9) != 0;
    case ID_NEXT_REJECTED:
      // -1 means no search has been started. FirstRejected stores a mask and AfterOpen resets it,
      // so Next needs a successful First on the same document.
      return enabled && (m_pData->GetOptions().settings.ops & 9) != 0 && lastRejectedMask != -1;
    case ID_OPTIONS: return data;
    case ID_TOGGLE_SKIPIF: case ID_TOGGLE_MISSINGIF: case ID_TOGGLE_NULLIF: case ID_TOGGLE_PICTURE: {
      const uint32_t bit = c == ID_TOGGLE_SKIPIF ? 1 : c == ID_TOGGLE_MISSINGIF ? 2 : c == ID_TOGGLE_NULLIF ? 4 : 8;
      return enabled && (m_pData->AllowedOperations() & bit);
    }
    case ID_TOGGLE_BLANKS: return enabled;
    case ID_PAGE_DOWN: return (enabled && m_pData->HasRowsAfter()) || m_pEditor || m_bAscii || m_bHex;
    case ID_PAGE_UP: return (enabled && m_pData->HasRowsBefore()) || m_pEditor || m_bAscii || m_bHex;
    case ID_HOME: case ID_END: return data || m_pEditor || m_bAscii || m_bHex;
    default: {
      for (int i = 0; i < CLoadSimSettings::kMaxRecent; ++i)
        if (c == CLoadSimSettings::kRecentCommands[i]) return m_Settings.IsRecentEnabled(i);
      return false;
    }
  }
}

// Each mark needs a data document, so a new script alone in the editor marks no view, not even
// Spec File.
bool CChildView::IsRadio(uint32_t c) const {
  switch (c) {
    case ID_VIEW_TABLE: return DataEnabled() && display.viewMode == 1;
    case ID_VIEW_RECORD: return DataEnabled() && display.viewMode == 0;
    case ID_SPEC_FILE: return m_pData && EditorEnabled();
    case ID_VIEW_ASCII: return m_pData && shown == kAscii;
    case ID_VIEW_HEX: return m_pData && shown == kHex;
    default: return false;
  }
}

// ------------------------------------------------------------ commands

bool CChildView::OnCommand(uint32_t c) {
  // This test is also what lets the cases below use d without checking it. A rule loosened in
  // IsEnabled needs a matching check here.
  if (!IsEnabled(c)) return false;
  CFFEdWnd* d = m_pData.get();
  switch (c) {
    case ID_FILE_OPEN: return Open();
    case ID_FILE_NEW: return NewOrSpecFile(true);
    case ID_SPEC_FILE: return NewOrSpecFile(false);
    case ID_FILE_SAVE_SCRIPT: return SaveScript();
    case ID_FILE_SAVE_SCRIPT_AS: return SaveScriptAs();
    case ID_FILE_CLOSE: return CloseSequence();
    case ID_EXTRACT_TO: return Extract();
    case ID_SAVE_DATA_AS: return SaveData();
    case ID_EDIT_UNDO:
      // Undo is also enabled by the editor pane, where d may be null, so this case tests again.
      // With the editor in front it returns true and leaves the data alone.
      if (DataEnabled()) d->Undo();
      return true;
    case ID_EDIT_REDO: d->Redo(); return true;
    case ID_DELETE: d->DeleteRows(); return true;
    case ID_VIEW_TABLE: return ShowDataMode(1);
    case ID_VIEW_RECORD: return ShowDataMode(0);
    case ID_DISPLAY_MODE: {
      FFDisplaySettings s = d->GetOptions();
      s.viewMode = s.viewMode == 1 ? 0 : 1;
      d->ApplyOptions(s);
      // IsEnabled and IsRadio read the mode from display, not from the document, so both must
      // change together.
      display.viewMode = s.viewMode;
      return true;
    }
    case ID_VIEW_ASCII: return ShowBuffer(kAscii);
    case ID_VIEW_HEX: return ShowBuffer(kHex);
    case ID_FIRST_ERROR: d->FirstError(); return true;
    case ID_NEXT_ERROR: d->NextError(); return true;
    case ID_FIRST_REJECTED: return FirstRejected();
    case ID_NEXT_REJECTED: d->NextRejected(); return true;
    case ID_GO_TO: return GoTo();
    case ID_OPTIONS: return Options();
    case ID_TOGGLE_SKIPIF: case ID_TOGGLE_MISSINGIF: case ID_TOGGLE_NULLIF: case ID_TOGGLE_PICTURE: {
      const uint32_t bit = c == ID_TOGGLE_SKIPIF ? 1 : c == ID_TOGGLE_MISSINGIF ? 2 : c == ID_TOGGLE_NULLIF ? 4 : 8;
      FFDisplaySettings s = d->GetOptions();
      // The exclusive or flips one rule and leaves the others: ops 5 with the PICTURE bit 8
      // becomes 13, and a second toggle brings back 5.
      s.settings.ops ^= bit;
      d->ApplyOptions(s);
      const uint32_t allowed = d->AllowedOperations();
      // Only bits the document allows are taken over; the rest keep their remembered value for a
      // later script. With display 12, allowed 5 and document ops 1, the result is (12 & ~5) | (1
      // & 5) = 8 | 1 = 9.
      display.settings.ops = (display.settings.ops & ~allowed) | (d->GetOptions().settings.ops & allowed);
      return true;
    }
    case ID_TOGGLE_BLANKS: {
      FFDisplaySettings s = d->GetOptions();
      s.settings.leadingBlanks = s.settings.leadingBlanks ? 0 : 1;
      d->ApplyOptions(s);
      display.settings.leadingBlanks = s.settings.leadingBlanks;
      return true;
    }
    case ID_PAGE_DOWN: if (DataEnabled() && d->HasRowsAfter()) d->PageDown(); return true;
    case ID_PAGE_UP: if (DataEnabled() && d->HasRowsBefore()) d->PageUp(); return true;
    case ID_HOME: if (DataEnabled()) d->GoHome(); return true;
    case ID_END: if (DataEnabled()) d->GoEnd(); return true;
    default: return OpenRecent(c);
  }
}

bool CChildView::OpenRecent(uint32_t command) {
  const RecentFile* r = m_Settings.FindCommand(command);
  if (!r) return false;
  // Copied before Open runs, so r is not needed once a successful open adds to the recent list. A
  // filled pendingPath also makes Open skip the file chooser.
  pendingPath = r->path;
  return Open();
}

bool CChildView::OpenFromCommandLine(int argc, const char* const* argv) {
  // argv[0] is the program, so a count of 2 means one argument. An empty argument is refused like
  // a missing one.
  if (argc != 2 || !argv[1] || !*argv[1]) return false;
  pendingPath = argv[1];
  return Open();
}

bool CChildView::Reload() {
  if (!m_pData) return false;
  // This must be a copy, because OpenData destroys the current document before it uses the path.
  const std::string path = m_pData->GetScriptPath();
  int error = 0;
  OdbcImportDescription d;
  return OpenData(path, &error, &d);
}

// ------------------------------------------------------------ opening

void CChildView::AfterOpen(const std::string& shownPath) {
  // What the dialogs remember belongs to one document, so row numbers, file names and the rejected
  // mask start afresh. shownPath is the name the user knows; for an ODBC sample it is the import
  // script, not the file that was really opened.
  lastRejectedMask = -1;
  lastGoToRow = 0;
  lastExtractFile.clear();
  lastSaveDataFile.clear();
  lastExtractFrom = 0;
  lastExtractTo = -1;
  SetCaption(shownPath);
  m_Settings.AddRecent(shownPath);
  shown = kData;
  if (m_pEditor) {
    // The editor may still hold the previous script. reload makes the next Spec File read the new
    // one, and saved at 0 says the data already matches the script on disk.
    m_pEditor->reload = 1;
    m_pEditor->saved = 0;
  }
}

// The path must not refer to a string inside the current document, which is destroyed first. After
// a failure neither the old nor the new document remains, so callers must not expect to go back.
bool CChildView::OpenData(const std::string& path, int* error, OdbcImportDescription* description) {
  m_pData.reset();
  // A newly opened document starts in the default mode from the settings, not in the mode last
  // shown.
  display.viewMode = m_Settings.defaultViewMode;
  m_pData = std::make_unique<CFFEdWnd>(m_nScreenRows, m_nGridRows);
  if (m_pData->Open(path, display, readBufferSize, error, description)) {
    temporaryDocument = 0;
    AfterOpen(path);
    return true;
  }
  // Error 4 marks an ODBC import script. The half-opened document is kept at this point because
  // OpenSample still reads the script path from it.
  if (*error == 4) return OpenSample(*description);
  m_pData.reset();
  return false;
}

void CChildView::RemoveSample() {
  // An empty base path means no sample was made. Otherwise the sample is a pair of files, the base
  // path itself and the same path with .tyld added.
  if (sampleBasePath.empty()) return;
  unlink(sampleBasePath.c_str());
  unlink((sampleBasePath + ".tyld").c_str());
}

bool CChildView::OpenSample(OdbcImportDescription& d) {
  // Has to be read before the reset below, which destroys its source.
  const std::string odbcScript = m_pData ? m_pData->GetScriptPath() : std::string();
  m_pData.reset();
  display.viewMode = m_Settings.defaultViewMode;
  m_pData = std::make_unique<CFFEdWnd>(m_nScreenRows, m_nGridRows);
  RemoveSample();
  // This slot brings back the sample's base path. It is cleared first so that an empty value after
  // SampleOdbcImport can be told from a leftover one.
  d.text[10].clear();
  try {
    SampleOdbcImport(d);
  } catch (CException* e) {
    // The framework's report of a file that cannot be written.
    char text[512] = {};
    // The text must be fetched before Delete, which ends the exception object's life. Framework
    // exceptions are thrown as pointers, so the catcher has to release them.
    e->GetErrorMessage(text, sizeof text);
    e->Delete();
    // The message goes in as an argument, not as the format, so a percent sign in a file name is
    // not taken for a conversion.
    ShowMessage(nullptr, nullptr, MB_OK | MB_ICONERROR, "%s", text);
    m_pData.reset();
    return false;
  }
  int error = 0;
  if (d.text[10].empty() || !m_pData->Open(d.text[10] + ".tyld", display, readBufferSize, &error, &d)) {
    m_pData.reset();
    return false;
  }
  temporaryDocument = 1;
  sampleBasePath = d.text[10];
  importScriptPath = odbcScript;
  // The caption and the recent list get the import script, so choosing it again later draws a
  // fresh sample instead of looking for the temporary files.
  AfterOpen(odbcScript);
  return true;
}

bool CChildView::OpenInEditor(const std::string& path) {
  if (!m_pEditor) m_pEditor = std::make_unique<CScriptEditDoc>();
  if (!m_pEditor->Load(path)) return false;
  // Path and caption change only after the load has worked, so a file that cannot be read does not
  // take over the editor's name.
  m_pEditor->path = path;
  m_pEditor->untitled = false;
  shown = kEditor;
  SetCaption(path);
  m_Settings.AddRecent(path);
  return true;
}

bool CChildView::Open() {
  std::string path;
  if (!pendingPath.empty()) {
    char full[PATH_MAX];
    // Resolved before chdir below, since a relative path would mean another file once the folder
    // changes. When realpath fails, the path is used as given.
    path = realpath(pendingPath.c_str(), full) ? std::string(full) : pendingPath;
    const size_t slash = path.find_last_of('/');
    // The script's folder becomes the current one. "/d/a.tyld" has its last slash at 2 and gives
    // "/d"; "/a.tyld" has it at 0, where the length 1 keeps the root "/".
    if (slash != std::string::npos && chdir(path.substr(0, slash ? slash : 1).c_str()) != 0) {
      // the folder is gone: the open below says so
    }
    pendingPath.clear();
  } else if (askOpenPath) {
    path = askOpenPath();
  }
  if (path.empty()) return false;
  if (m_pData && !CloseSequence()) return false;
  int error = 0;
  OdbcImportDescription d;
  if (OpenData(path, &error, &d)) return true;
  m_pData.reset();
  // A file that does not open as data is still shown as text, so a script with errors can be read
  // and edited.
  return OpenInEditor(path);
}

// ------------------------------------------------------------ editor

bool CChildView::NewOrSpecFile(bool isNew) {
  if (isNew && m_pData && !CloseSequence()) return false;
  const bool created = !m_pEditor;
  if (created) m_pEditor = std::make_unique<CScriptEditDoc>();
  if (isNew) {
    m_pEditor->OnNewDocument();
    m_pEditor->untitled = true;
    m_pEditor->text = kTemplate;
    caption = "Vorn Load Simulator - [New Tyld Document.tyld]";
  } else if (m_pData) {
    const std::string path = m_pData->GetScriptPath();
    // The script is read from disk only for a new editor or after a data document was opened.
    // Otherwise the text stays, so edits not yet saved survive a switch to another pane and back.
    if (created || m_pEditor->reload) {
      m_pEditor->Load(path);
      m_pEditor->path = path;
      m_pEditor->untitled = false;
    }
    SetCaption(temporaryDocument ? importScriptPath : path);
  }
  shown = kEditor;
  statusPane[1] = "Spec File";
  statusPane[2].clear();
  statusPane[3].clear();
  m_pEditor->reload = 0;
  return true;
}

bool CChildView::SaveScript() {
  // Beside a data document the script already has a file, so it is written straight there. Only an
  // untitled script without data has to ask for a name.
  if (m_pData || !m_pEditor->untitled) return m_pEditor->Save(m_pEditor->path);
  return SaveScriptAs();
}

bool CChildView::SaveScriptAs() {
  // CloseSequence calls this while another pane may be in front, so an existing editor is enough.
  if (!EditorEnabled() && !m_pEditor) return false;
  const std::string initial = m_pEditor->path.empty() ? "New Tyld Document.tyld" : m_pEditor->path;
  const std::string chosen = askSaveScriptPath ? askSaveScriptPath(initial) : std::string();
  // The file is written before path and caption change; a cancelled choice or a failed write
  // leaves the old name in place.
  if (chosen.empty() || !m_pEditor->Save(chosen)) return false;
  m_pEditor->path = chosen;
  if (!m_pData) m_pEditor->untitled = false;
  SetCaption(chosen);
  return true;
}

// ------------------------------------------------------------ closing

bool CChildView::CloseSequence() {
  if (m_pData && m_pData->CanUndoOrRedo()) {
    std::string name = m_pData->GetAccess().DataFilePath();
    for (char& ch : name)
      if (ch == '/') ch = '\\';
    // Both separators have become backslashes, so "in/a.txt" gives "a.txt". Without a separator
    // the search returns npos, and adding 1 wraps to 0, which keeps the whole name.
    name = name.substr(name.find_last_of('\\') + 1);
    const int r = ShowMessage(nullptr, "Vorn Load Simulator", MB_YESNOCANCEL | MB_ICONWARNING, "Save changes to %s?",
                              name.c_str());
    if (r == IDCANCEL) return false;
    if (r == IDYES && !SaveData()) return false;
  }
  if (m_pEditor && m_pEditor->modified) {
    const std::string title =
        m_pEditor->path.empty() ? "New Tyld Document.tyld" : m_pEditor->path.substr(m_pEditor->path.find_last_of('/') + 1);
    const int r = ShowMessage(nullptr, "Vorn Load Simulator", MB_YESNOCANCEL | MB_ICONWARNING, "Save changes to %s?",
                              title.c_str());
    if (r == IDCANCEL) return false;
    if (r == IDYES && !SaveScriptAs()) return false;
    m_pEditor->OnNewDocument();
  }
  if (temporaryDocument) importScriptPath.clear();
  m_pData.reset();
  m_pEditor.reset();
  m_bAscii = m_bHex = false;
  hexText.clear();
  asciiText.clear();
  for (int i = 1; i < 4; ++i) statusPane[i].clear();
  caption = "Vorn Load Simulator";
  shown = kNone;
  // Runs after m_pData is gone, so the files are removed only when the document that used them has
  // been destroyed.
  if (temporaryDocument) RemoveSample();
  return true;
}

// ------------------------------------------------------------ panes

bool CChildView::ShowDataMode(int32_t mode) {
  // A script saved since the last open no longer matches the data, so the document is opened
  // again. This is also how a new script gets its first data document: without m_pData the
  // editor's own path is used.
  if (m_pEditor && m_pEditor->saved) {
    const std::string path = m_pData ? m_pData->GetScriptPath() : m_pEditor->path;
    int error = 0;
    OdbcImportDescription d;
    if (!OpenData(path, &error, &d)) return false;
    m_pEditor->saved = 0;
  } else if (!m_pData) {
    return false;
  }
  shown = kData;
  FFDisplaySettings s = m_pData->GetOptions();
  s.viewMode = mode;
  m_pData->ApplyOptions(s);
  display.viewMode = mode;
  SetCaption(temporaryDocument ? importScriptPath : m_pData->GetScriptPath());
  statusPane[1] = mode == 1 ? "Table" : "Record";
  return true;
}

bool CChildView::ShowBuffer(Pane pane) {
  if (!m_pData) return false;
  bool& exists = pane == kAscii ? m_bAscii : m_bHex;
  exists = true;
  CFFDriver& driver = m_pData->GetAccess().GetDocument().GetDriver();
  // A reference, so clearing it below reaches the driver. Each pane has its own mark, so
  // refreshing the ASCII text leaves the hex text still due.
  int32_t& mark = driver.m_aBufferChanged[pane == kAscii ? 0 : 1];
  if (mark) {
    mark = 0;
    const char* b = driver.Buffer();
    // The text ends at the fill length or at the first zero byte, whichever comes first.
    const std::string text(b, strnlen(b, static_cast<size_t>(driver.FillLength())));
    const size_t lastLf = text.find_last_of('\n');
    if (pane == kAscii) {
      // Cuts at the last line feed so that a row only partly in the buffer is not shown:
      // "ab\ncd\nef" becomes "ab\ncd". With no line feed after the first byte, the text up to the
      // first CD byte is used, or nothing if there is none.
      if (text.size() > 1 && text.find('\n', 1) != std::string::npos) asciiText = text.substr(0, lastLf);
      else asciiText = text.substr(0, text.find('\xCD') == std::string::npos ? 0 : text.find('\xCD'));
    } else {
      hexText = lastLf == std::string::npos ? std::string() : text.substr(0, lastLf);
    }
  }
  SetCaption(m_pData->GetAccess().DataFilePath());
  shown = pane;
  statusPane[1] = pane == kAscii ? "ASCII" : "Hex";
  statusPane[2].clear();
  statusPane[3].clear();
  return true;
}

// ------------------------------------------------------------ dialogs

bool CChildView::FirstRejected() {
  uint32_t mask = lastRejectedMask == -1 ? 9u : static_cast<uint32_t>(lastRejectedMask);
  const uint32_t allowed = m_pData->GetOptions().settings.ops & 9;
  // With fewer than two rejecting rules in force there is nothing to choose, so the dialog is
  // skipped. Ops 8 searches with mask 8; ops 0 gives mask 0 and the command fails below.
  if (std::popcount(allowed) < 2) {
    mask = allowed;
  } else {
    CFindRejMaskDlg dlg(mask, allowed);
    if (!runRejectedDialog || !runRejectedDialog(dlg)) return false;
    dlg.OnOK();
  }
  if (mask == 0) return false;
  lastRejectedMask = static_cast<int32_t>(mask);
  m_pData->FirstRejected(mask);
  return true;
}

bool CChildView::Options() {
  FFDisplaySettings s = m_pData->GetOptions();
  const int32_t mode = s.viewMode;
  COptionsDialog dlg(s, m_pData->AllowedOperations());
  if (!runOptionsDialog || !runOptionsDialog(dlg)) return false;
  dlg.OnOK();
  // The mode chosen in the dialog is only the default for later opens. The mode in use is put back
  // into s before it is applied, so the view does not switch.
  m_Settings.defaultViewMode = s.viewMode;
  s.viewMode = mode;
  m_pData->ApplyOptions(s);
  const uint32_t allowed = m_pData->AllowedOperations();
  display.viewMode = s.viewMode;
  display.settings.unprintable = s.settings.unprintable;
  display.settings.leadingBlanks = s.settings.leadingBlanks;
  memcpy(display.settings.nullText, s.settings.nullText, sizeof display.settings.nullText);
  display.settings.ops = (display.settings.ops & ~allowed) | (s.settings.ops & allowed);
  return true;
}

bool CChildView::Extract() {
  int32_t first, last;
  m_pData->GetSelectionRange(&first, &last);
  CExtractToFileDlg dlg(lastExtractFile, first, last, lastExtractFrom, lastExtractTo,
                        m_pData->GetOptions().settings.ops);
  if (!runExtractDialog || !runExtractDialog(dlg)) return false;
  // The range is kept even if the next test refuses the extract, so the dialog offers it again.
  lastExtractFrom = dlg.result.from;
  lastExtractTo = dlg.result.to;
  if (dlg.result.path.empty() || dlg.result.filter == 0) return false;
  lastExtractFile = dlg.result.path;
  // Zero rows is still a success; only a negative result reports failure.
  return m_pData->Extract(dlg.result.from, dlg.result.to, dlg.result.path, dlg.result.append, dlg.result.filter) >= 0;
}

bool CChildView::SaveData() {
  if (!m_pData) return false;
  CSaveToDlg dlg(lastSaveDataFile, m_pData->GetOptions().settings.ops);
  // Cancel, an empty path and an empty filter all return false, which also makes CloseSequence
  // keep the document open.
  if (!runSaveDataDialog || !runSaveDataDialog(dlg) || dlg.result.path.empty() || dlg.result.filter == 0)
    return false;
  lastSaveDataFile = dlg.result.path;
  m_pData->SaveData(dlg.result.path, dlg.result.filter);
  return true;
}

bool CChildView::GoTo() {
  CGoToDlg dlg(lastGoToRow);
  if (!runGoToDialog || !runGoToDialog(dlg)) return false;
  const int32_t n = dlg.OnOK();
  if (n < 0) return false;
  const int32_t reached = m_pData->GetAccess().SetRow(n);
  // The view follows the row that was really reached, which can differ from n. The number asked
  // for is what the dialog offers next time.
  m_pData->GoToRow(reached);
  lastGoToRow = n;
  return true;
}
