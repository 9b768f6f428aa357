// The browse dialog's window: a dialog whose controls mirror a CBrowseForm
// and whose control notices become the form's events.
#pragma once

#include "platform/win/ctrls.h"
#include "platform/win/dlg.h"
#include "reports/corvbrowse/browseform.h"

// Control numbers of the template.
enum : UINT {
  IDC_BROWSE_PATHLABEL = 1001,
  IDC_BROWSE_PATHLIST,
  IDC_BROWSE_FILELIST,
  IDC_BROWSE_NAMELABEL,
  IDC_BROWSE_FILENAME,
  IDC_BROWSE_TYPELABEL,
  IDC_BROWSE_FILETYPE,
  IDC_BROWSE_OPEN,
  IDC_BROWSE_UP = 1011,
  IDC_BROWSE_NEWFOLDER,
  IDC_BROWSE_VIEWLIST,
  IDC_BROWSE_VIEWDETAILS,
};

class CBrowseWnd : public CDialog, public CBrowseFormView {
 public:
  explicit CBrowseWnd(CBrowseForm& form);
  ~CBrowseWnd() override;
  CBrowseForm& Form() { return m_form; }

  void CloseForm() override;
  void BeginLabelEdit(int row) override;
  void CancelLabelEdit() override;
  void PumpEvents() override {}
  void Refresh() override;
  CWnd* Owner() override { return this; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CBrowseForm& m_form;
  bool m_refreshing = false;
  bool m_editing = false;
};

// Shows the form's window modally without an owner; returns when it closed.
void BrowseRunModal(CBrowseForm& form);
