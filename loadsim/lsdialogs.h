// What the load simulator's dialogs do, apart from their windows: the
// controls' states they start with, the clicks that change them, and what OK
// takes, refuses or asks. A window shows a model's members and hands it the
// user's changes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "loadsim/ffaccess.h"

// The display settings the main view keeps and hands to each data view
// (272 bytes): the view mode (1 table, 0 record), then the script settings.
struct FFDisplaySettings {
  int32_t viewMode = 0;
  FFSettings settings;
};
static_assert(sizeof(FFDisplaySettings) == 272);

// One check box: checked, enabled, in the tab order.
struct DlgCheck {
  bool checked = false;
  bool enabled = true;
  bool tabStop = true;
  void Disable() {
    checked = false;
    enabled = false;
    tabStop = false;
  }
};

// Control identifiers a refused OK gives the focus to.
enum : int { kIdcFrom = 1048, kIdcTo = 1047, kIdcPath = 1056 };

// The filter check boxes shared by Extract To and Save As (data).
struct FilterChecks {
  DlgCheck other, error, missingIf, nullIf, picture, rejectedPicture, rejectedSkipIf;
  // "Other" checked, "Error" unchecked, the rest checked when their
  // operation is enabled, else unchecked and disabled.
  void Init(uint32_t ops);
  uint32_t Mask() const;
};

// "Extract To" (dialog 150).
class CExtractToFileDlg {
 public:
  static constexpr int32_t kToEnd = 0x7fffffff;
  // selFirst and selLast -1 when nothing is selected; a To of 0x7fffffff
  // shows as -1.
  CExtractToFileDlg(const std::string& path, int32_t selFirst, int32_t selLast, int32_t from, int32_t to,
                    uint32_t ops);
  void ClickSelected();
  // The file dialog's choice: not counted as modified.
  void Browsed(const std::string& chosen);
  // True closes the dialog with the result; false keeps it open (a message
  // was shown or a question answered No, the focus on `focus`).
  bool OnOK();

  DlgCheck selected;
  bool rangeEnabled = true;
  std::string fromText, toText;
  FilterChecks filter;
  std::string path;
  bool pathModified = true;
  DlgCheck append;
  int focus = 0;
  int beeps = 0;
  struct Result {
    std::string path;
    bool append = false;
    int32_t from = 0, to = 0;
    uint32_t filter = 0;
  } result;

 private:
  int32_t m_nSelFirst, m_nSelLast;
};

// "Save As" (dialog 153): the file and the filter of Save Data As.
class CSaveToDlg {
 public:
  CSaveToDlg(const std::string& path, uint32_t ops);
  void Browsed(const std::string& chosen);
  bool OnOK();

  FilterChecks filter;
  std::string path;
  bool pathModified = true;
  int focus = 0;
  int beeps = 0;
  struct Result {
    std::string path;
    uint32_t filter = 0;
  } result;
};

// "Options" (dialog 138) over the display settings.
class COptionsDialog {
 public:
  COptionsDialog(FFDisplaySettings& settings, uint32_t allowed);
  void ClickNullIf();
  void OnOK();  // writes back into the caller's settings

  int32_t viewMode;              // 0 "Record", 1 "Table"
  DlgCheck nullIf, missingIf, picture, skipIf;
  int32_t unprintable;           // 1 "Reject", 2 "Replace", 0 "Keep"
  int32_t leadingBlanks;         // 1 "Remove", 0 "Keep"
  std::string nullText;
  bool nullReadOnly;

 private:
  FFDisplaySettings& m_Settings;
};

// "Rejected By" (dialog 140): bits 1 SKIPIF and 8 PICTURE of the caller's mask.
class CFindRejMaskDlg {
 public:
  CFindRejMaskDlg(uint32_t& mask, uint32_t allowed);
  void OnOK();
  DlgCheck skipIf, picture;

 private:
  uint32_t& m_nMask;
};

// "Go To" (dialog 141).
class CGoToDlg {
 public:
  explicit CGoToDlg(int32_t row) : text(std::to_string(row)) {}
  int32_t OnOK() const;  // the decimal text; empty gives 0
  std::string text;
};

// The insert-delimiter popup (dialog 146): its size for the texts, and the
// caller's position of the text chosen in the sorted display.
struct InsDelimLayout {
  int32_t rows, width, height;
};
InsDelimLayout LayOutInsDelim(int32_t texts, int32_t clientHeight, int32_t itemHeight, int32_t widestText,
                              int32_t frameWidth, int32_t frameHeight);
int32_t InsDelimChoice(const std::vector<std::string>& texts, int32_t sortedIndex);

// ------------------------------------------------------------ data view texts
// A cell's text: "<D_NULL>" for the null marker alone, at most 2,040 bytes.
std::string CellDisplayText(const char* text, uint32_t length);
// The tooltip of a row (column -1: the row-number column) as the data view
// explains it; columnField: the record field feeding each table column.
std::string RowTooltipText(const CFFRecRTMInfo& info, int32_t column, bool tableMode,
                           const std::vector<CFFFieldAttributes>& fields,
                           const std::vector<CFFColumnAttributes>& columns);
// The delimiter list of a raw record's edit box, in record order.
std::vector<std::string> DelimiterListItems(const std::vector<CFFFieldAttributes>& fields);
