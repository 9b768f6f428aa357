// The message-details dialog: every service error of the snap-in, a
// message with its details below a "&Details" toggle, sized to its texts.
#pragma once

#include "manager/cem.h"

// Control ids of the dialog (template 264).
constexpr UINT IDD_MSGDETAILS = 264;
constexpr int IDC_MSGDETAILS_ICON = 593, IDC_MSGDETAILS_DETAILS = 595, IDC_MSGDETAILS_MESSAGE = 596,
              IDC_MSGDETAILS_TOGGLE = 597;

// The size a text needs in window's font (the message label's): the unit
// is the extent of "T"; the width starts at 20 units; the text splits at
// "\n" (one that begins with "\n" is one line), and a line of width w adds
// 1 + the number of times two thirds of the screen width fits below w; the
// width is the widest line, each counted at most two thirds of the screen;
// the height is the lines times the unit height.
CSize MeasureText(CWnd* window, const CString& text);

class CDlgMsgDetails : public CDialog {
 public:
  // The caption "Error" when empty; in the details every "\n" becomes
  // "\r\n", then every "\r\r" becomes "\r"; the icon is the warning icon
  // for MB_ICONEXCLAMATION, the information icon for MB_ICONINFORMATION or
  // MB_ICONQUESTION, the error icon otherwise.
  CDlgMsgDetails(const CString& message, const CString& details, const CString& caption, UINT style,
                 CWnd* parent = nullptr);

  const CString& Message() const { return m_message; }
  const CString& Details() const { return m_details; }
  const CString& Caption() const { return m_caption; }
  UINT IconId() const { return m_icon; }  // IDI_ERROR, IDI_WARNING or IDI_INFORMATION
  // The window frame's size plus one margin, added to what the window shows.
  CSize ExtraSize() const { return m_extra; }
  bool DetailsShown() const { return m_shown; }
  // Shows or hides the details: the window reaches the details area's (or
  // the toggle's) bottom right plus the extra size.
  void ShowDetails(bool show);

 protected:
  BOOL OnInitDialog() override;
  void OnToggle();
  DECLARE_MESSAGE_MAP()

 private:
  CString m_message;
  CString m_details;
  CString m_caption;
  UINT m_icon;
  CSize m_extra{0, 0};
  bool m_shown = false;
};
