// The main view's behaviour without its windows: which pane shows, the
// commands of the menu and toolbar with their enabling rules, opening a
// script (and an ODBC import script through its sample), the close sequence
// with its questions, the script editor's document, the text and hex panes'
// contents, and the captions. The dialogs and file choosers it opens are
// hooks a window fills (tests answer them).
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "loadsim/ffedwnd.h"
#include "loadsim/lsdialogs.h"
#include "loadsim/lssettings.h"

// Command numbers of menu 128.
enum : uint32_t {
  ID_FILE_NEW = 57600, ID_FILE_OPEN = 57601, ID_FILE_CLOSE = 57602, ID_FILE_SAVE_SCRIPT = 32849,
  ID_FILE_SAVE_SCRIPT_AS = 32852, ID_EXTRACT_TO = 32801, ID_SAVE_DATA_AS = 32802, ID_EDIT_UNDO = 57643,
  ID_EDIT_REDO = 57644, ID_DELETE = 32790, ID_FIND = 57636, ID_VIEW_TABLE = 32807, ID_VIEW_RECORD = 32808,
  ID_DISPLAY_MODE = 32806, ID_SPEC_FILE = 32799, ID_VIEW_ASCII = 32851, ID_VIEW_HEX = 32855,
  ID_FIRST_ERROR = 32787, ID_NEXT_ERROR = 32788, ID_FIRST_REJECTED = 32792, ID_NEXT_REJECTED = 32793,
  ID_GO_TO = 32794, ID_OPTIONS = 32791, ID_TOGGLE_NULLIF = 32821, ID_TOGGLE_MISSINGIF = 32822,
  ID_TOGGLE_PICTURE = 32823, ID_TOGGLE_SKIPIF = 32824, ID_TOGGLE_BLANKS = 32825, ID_PAGE_DOWN = 32777,
  ID_PAGE_UP = 32778, ID_HOME = 32779, ID_END = 32780, ID_CONTENTS = 32805,
};

// The script editor's document: the script's bytes as they are.
class CScriptEditDoc {
 public:
  bool Load(const std::string& path);
  bool Save(const std::string& path);  // sets the saved flag first
  void OnNewDocument() {
    text.clear();
    path.clear();
    modified = false;
  }
  std::string text, path;
  bool untitled = true;
  bool modified = false;
  int32_t saved = 0;   // saved since the data document was opened
  int32_t reload = 0;  // the next Spec File loads the script again
};

class CChildView {
 public:
  enum Pane { kNone, kData, kEditor, kAscii, kHex };
  static constexpr const char* kTemplate =
      "import @<file name>\r\n{\r\n    record\r\n    {\r\n\r\n    }\r\n    <table name>\r\n    {\r\n\r\n    }\r\n}";

  // Reads the settings (the window's creation).
  explicit CChildView(int32_t screenRows = 40, int32_t gridRows = 20);
  ~CChildView();  // writes the settings
  CChildView(const CChildView&) = delete;
  CChildView& operator=(const CChildView&) = delete;

  bool IsEnabled(uint32_t command) const;
  bool IsRadio(uint32_t command) const;
  // Runs a command; false when it failed or was refused.
  bool OnCommand(uint32_t command);
  // The close sequence (Close, New, Open, closing the window).
  bool CloseSequence();
  // The frame's reaction to a recent-files command.
  bool OpenRecent(uint32_t command);
  // The frame's command line: exactly one argument after the program is a
  // script to open; any other count opens nothing.
  bool OpenFromCommandLine(int argc, const char* const* argv);
  // WM_APP+25: the data document opened again from its script, no dialogs.
  bool Reload();

  // Hooks: the file to open ("" cancels), the script's Save As name, and
  // the dialogs run modally (false: Cancel).
  std::function<std::string()> askOpenPath;
  std::function<std::string(const std::string& initial)> askSaveScriptPath;
  std::function<bool(CExtractToFileDlg&)> runExtractDialog;
  std::function<bool(CSaveToDlg&)> runSaveDataDialog;
  std::function<bool(COptionsDialog&)> runOptionsDialog;
  std::function<bool(CFindRejMaskDlg&)> runRejectedDialog;
  std::function<bool(CGoToDlg&)> runGoToDialog;

  // What the windows show.
  Pane shown = kNone;
  std::string caption = "Vorn Load Simulator";
  std::string asciiText, hexText;
  std::string statusPane[4];
  CFFEdWnd* DataView() { return m_pData.get(); }
  CScriptEditDoc* Editor() { return m_pEditor.get(); }
  bool EditorEnabled() const { return m_pEditor && shown == kEditor; }
  CLoadSimSettings& Settings() { return m_Settings; }

  std::string pendingPath;
  int32_t lastRejectedMask = -1;
  int32_t lastGoToRow = 0;
  std::string lastExtractFile, lastSaveDataFile;
  int32_t lastExtractFrom = 0, lastExtractTo = -1;
  int32_t readBufferSize = 1048576;
  FFDisplaySettings display;
  int32_t temporaryDocument = 0;
  std::string sampleBasePath, importScriptPath;

 private:
  bool Open();
  bool OpenData(const std::string& path, int* error, OdbcImportDescription* description);
  bool OpenSample(OdbcImportDescription& description);
  bool OpenInEditor(const std::string& path);
  bool NewOrSpecFile(bool isNew);
  bool SaveScript();
  bool SaveScriptAs();
  bool ShowDataMode(int32_t mode);
  bool ShowBuffer(Pane pane);
  bool FirstRejected();
  bool Options();
  bool Extract();
  bool SaveData();
  bool GoTo();
  void SetCaption(const std::string& path) { caption = std::string("Vorn Load Simulator - [") + path + "]"; }
  void AfterOpen(const std::string& shownPath);
  void RemoveSample();
  bool DataEnabled() const { return m_pData && shown == kData; }

  CLoadSimSettings m_Settings;
  std::unique_ptr<CFFEdWnd> m_pData;
  std::unique_ptr<CScriptEditDoc> m_pEditor;
  bool m_bAscii = false, m_bHex = false;
  int32_t m_nScreenRows, m_nGridRows;
};
