// The "corvload" page (template 27118): exclusive and warnings flags, and
// four numbers each behind its box: threads of the parallel loader, the
// input buffer (KB), the rows to process and the rows to skip.
#pragma once

#include "tasks/taskcore/TYLD/CORVLOADSetupPageDlg.h"

class CCORVLOADSetupCORVLOADPageDlg : public CCORVLOADSetupPageDlg {
 public:
  // The numbers' ranges, checked on a validating read while their box is
  // not cleared.
  static constexpr int kMinBuffer = 64, kMaxBuffer = 10000000, kMinRows = 1, kMaxRows = 1000000000, kMinThreads = 0,
                       kMaxThreads = 1024;
  // What an undecided number's edit starts with.
  static constexpr int kStartBuffer = 64, kStartRows = 1, kStartSkip = 1, kStartThreads = 0;

  explicit CCORVLOADSetupCORVLOADPageDlg(CWnd* parent = nullptr) : CCORVLOADSetupPageDlg(27118, parent) {}
  CString GetName() const override { return "corvload"; }
  // reduced: the skip rows hidden; parallelLocked: the parallel box disabled.
  bool SetData(const CCORVLOADSettingsSet& set, bool reduced, bool parallelLocked);
  bool GetData(CCORVLOADSettingsSet& set, bool validate) override;

  CButton& GetExclusiveCheck() { return m_btnExclusive; }
  CButton& GetWarningsCheck() { return m_btnWarnings; }
  CButton& GetParallelCheck() { return m_btnParallel; }
  CButton& GetBufferCheck() { return m_btnBuffer; }
  CButton& GetRowsCheck() { return m_btnRows; }
  CButton& GetSkipCheck() { return m_btnSkip; }
  CEdit& GetThreadsEdit() { return m_editThreads; }
  CEdit& GetBufferEdit() { return m_editBuffer; }
  CEdit& GetRowsEdit() { return m_editRows; }
  CEdit& GetSkipEdit() { return m_editSkip; }
  CWnd* GetOptionsGroup() { return GetDlgItem(kGroupId); }

  static constexpr UINT kGroupId = 1000;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  int FieldOfEdit(HWND hwnd) const override;
  bool UpdateCtrls();
  // The group's bottom below the last shown edit by that edit's distance
  // to the group's right edge.
  void LayoutGroup();
  void OnExclusive();
  void OnWarnings();
  void OnParallel();
  void OnBuffer();
  void OnRows();
  void OnSkip();
  void OnChangeThreads();
  void OnChangeBuffer();
  void OnChangeRows();
  void OnChangeSkip();

  CButton m_btnExclusive, m_btnWarnings, m_btnParallel, m_btnBuffer, m_btnRows, m_btnSkip;
  CEdit m_editThreads, m_editBuffer, m_editRows, m_editSkip;
  // The exchanged numbers (validating reads).
  int m_nThreads = 0, m_nBuffer = 0, m_nRows = 0, m_nSkip = 0;
  bool m_bReduced = false;
  bool m_bParallelLocked = false;
  DECLARE_MESSAGE_MAP()
};
