// The script result preview as a grid of cells: it runs the loader-script
// emulator over the task's script and data and shows one row per record
// read (up to a maximum), the column names as header, a status picture per
// row (a click on it explains a rejected row) and a status text.
#pragma once

#include "mfc/standard/standard.h"
#include "tasks/taskcore/TYLD/TYLDPreview/TYLDEmulator.h"

// Bitmaps of the row states (12 x 12, magenta transparent).
constexpr UINT IDB_TYLD_ROW_OK = 27104, IDB_TYLD_ROW_REJECTED = 27111;

// A value longer than 100 characters: its first 97 characters and "...",
// cut at a character boundary of the UTF-8 text.
CString TYLD_CutPreviewValue(const CString& text);

class CTYLDResultPreviewGridCtrl : public CExCellGrid {
 public:
  enum TypeAlignment : int { taCenter = 0, taLeft = 1, taRight = 2 };

  // One row, one column, one fixed row, one fixed column.
  CTYLDResultPreviewGridCtrl() : CExCellGrid(1, 1, 1, 1) {}
  ~CTYLDResultPreviewGridCtrl() override = default;

  // Not owned. With update and a window: UpdateCtrl's result, else true.
  // Null: internal-error report, false.
  bool SetData(CTYLDEmulatorSettingsI* settings, bool update);
  // 0 or less: internal-error report, false, the old value kept.
  bool SetSourceLineMaxCount(int maximum, bool update);
  int GetSourceLineMaxCount() const { return m_nSourceLineMaxCount; }
  // Runs the emulation and fills the grid. False without settings or window
  // (internal-error report) or when the script does not start (the status
  // text says why); true also after a failure in the middle (status not
  // valid, the rows read so far kept).
  bool UpdateCtrl();
  // 0 rows, 0 columns; true.
  bool Reset();
  CString GetStatusStr() const { return m_strStatus; }
  bool IsStatusValid() const { return m_bStatusValid; }
  // The loader's message of data row `row` (0 = first), empty for a good
  // row or one not read.
  CString GetRowError(int row) const;

 protected:
  UINT GetImageID(int status);
  void SetText(int row, int column, const CString& text, int alignment);
  void OnLButtonUp(UINT flags, CPoint point);
  // The base grid's answer without the wants-Tab flag: Tab leaves the grid.
  UINT OnGetDlgCode();

  CTYLDEmulatorSettingsI* m_pSettings = nullptr;
  int m_nSourceLineMaxCount = 10;
  CStringArray m_arrRowErrors;
  CString m_strStatus;
  bool m_bStatusValid = false;
  DECLARE_MESSAGE_MAP()
};
