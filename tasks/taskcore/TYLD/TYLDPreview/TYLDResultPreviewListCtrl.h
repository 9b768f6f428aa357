// The script result preview as a report list that other plug-ins embed:
// the grid's interface, with full texts and the row states as small images
// (bitmap 27105: 0 read, 1 reading stopped, 3 rejected).
#pragma once

#include "mfc/standard/standard.h"
#include "tasks/taskcore/TYLD/TYLDPreview/TYLDEmulator.h"

constexpr UINT IDB_TYLD_ROW_STATES = 27105;

// The four row-state images of bitmap 27105 (a check, a stop, a dot, a
// cross; magenta transparent) into the image list; false when it fails.
bool LoadRowStateImages(CImageList& images);

class CTYLDResultPreviewListCtrl : public CEmptyListCtrl {
 public:
  CTYLDResultPreviewListCtrl() = default;
  ~CTYLDResultPreviewListCtrl() override = default;

  // As the grid's.
  bool SetData(CTYLDEmulatorSettingsI* settings, bool update);
  bool SetSourceLineMaxCount(int maximum, bool update);
  // The script's start failing shows its error list in a box and goes on
  // only when the emulator could continue. With the maximum never set
  // (still -1): internal-error report, false, nothing shown.
  bool UpdateCtrl();
  // Deletes all rows and columns; true.
  bool Reset();
  CString GetStatusStr() const { return m_strStatus; }
  bool IsStatusValid() const { return m_bStatusValid; }
  CString GetRowError(int row) const;

 protected:
  int GetImageIndex(int status);
  int OnCreate(CREATESTRUCT* cs);
  // A click on a row's image shows the row's loader message.
  void OnClick(NMHDR* header, LRESULT* result);

  CImageList m_ImageList;
  CTYLDEmulatorSettingsI* m_pSettings = nullptr;
  int m_nSourceLineMaxCount = -1;
  CStringArray m_arrRowErrors;
  CString m_strStatus;
  bool m_bStatusValid = false;
  DECLARE_MESSAGE_MAP()
};
