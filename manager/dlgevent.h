// The event-detail window of the system log: one event's type, code,
// date, time, user and description, modeless, gone once it loses
// activation.
#pragma once

#include <string>

#include "manager/cem.h"

constexpr UINT IDD_EVENT = 260;
constexpr int IDC_EVENT_TYPE = 580, IDC_EVENT_CODE = 581, IDC_EVENT_DATE = 582, IDC_EVENT_TIME = 583,
              IDC_EVENT_USER = 584, IDC_EVENT_ICON = 585, IDC_EVENT_DESCRIPTION = 586, IDC_EVENT_DATELABEL = 590;

// The values of the system-log event item the window shows (its texts and
// its image 11, 12 or 13), copied: the item may go with its page while the
// window is open.
struct EventDetail {
  std::u16string date, time, code, user, message;
  int image = 13;
};

class CDlgEvent : public CDlgTalvo {
 public:
  // Opens the window modeless over parent; it deletes itself when its
  // window is gone. Null when the window cannot be made.
  static CDlgEvent* Show(const EventDetail& event, CWnd* parent);

  // By image: 11 "Information", 12 "Warning", 13 "Error", else no text;
  // the icon the same (the error icon for any other image).
  static const char* TypeText(int image);
  static UINT TypeIcon(int image);

  explicit CDlgEvent(const EventDetail& event);

 protected:
  BOOL OnInitDialog() override;
  // Close and Escape end the window.
  void OnOK() override { DestroyWindow(); }
  void OnCancel() override { DestroyWindow(); }
  void PostNcDestroy() override;
  // Losing activation closes it (a posted WM_CLOSE).
  void OnActivate(UINT state, CWnd* other, BOOL minimized);
  void OnSize(UINT type, int width, int height);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  DECLARE_MESSAGE_MAP()

 private:
  EventDetail m_event;
  bool m_closing = false;
  int m_margin = 0;       // the description's left margin, kept on both sides and below
  int m_closeRight = 0;   // "Close"'s distance from the right edge
  CSize m_minimum{0, 0};  // the smallest window
};
