// The kernel's error dialog: an error that carries the statement that
// failed shows as the frame dialog with the message on its error page and
// the statement on its details page, opened by a spring control.
#pragma once

#include "explorer/kernel/ruxkernel.h"
#include "worksheet/editor/receivers.h"

// Control numbers of the pages' templates.
constexpr int RUX_IDC_ERROR_ICON = 200, RUX_IDC_ERROR_TEXT = 201, RUX_IDC_STATEMENT = 310;
constexpr UINT RUX_IDD_ERROR = 102, RUX_IDD_DETAILS = 172;

// The error page: the item's message in control 201, the page sized to it;
// asked whether OK may be pressed it says yes and puts the item's
// statement into the details page's control 310.
class CRuxErrorDialog : public Receivers::PropertyPage {
 public:
  CRuxErrorDialog(HINSTANCE module, IRuxError* item);
  ~CRuxErrorDialog() override;
  BOOL OnInitDialog() override;
  void OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* messageResult,
                 INT_PTR* procedureResult) override;

 private:
  IRuxError* m_item;
};

// The details page: control 310, a rich edit that wraps to its window and
// fills the page.
class CRuxDetailsDialog : public Receivers::PropertyPage {
 public:
  explicit CRuxDetailsDialog(HINSTANCE module) : PropertyPage(module, RUX_IDD_DETAILS, 0) {}
  BOOL OnInitDialog() override;
  void OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* messageResult,
                 INT_PTR* procedureResult) override;
};

// Shows the item modally over owner with the kernel's resource module:
// title 151, OK label 152, the balloon's title 156 and text 155. IDOK,
// IDCANCEL, or -1 when the dialog cannot be made.
INT_PTR RuxErrorDialogBox(HWND owner, IRuxError* item);
