// The status window ("msctls_statusbar32"): a strip at the bottom of its
// parent's client area, divided into parts by their right edges (-1: to
// the window's right edge), each showing a text in a sunken frame. It
// places itself at its parent's bottom at creation and at every WM_SIZE it
// is sent.
#pragma once

#include <vector>

#include "platform/win/win32.h"

constexpr UINT SB_SETTEXTA = WM_USER + 1, SB_GETTEXTA = WM_USER + 2, SB_GETTEXTLENGTHA = WM_USER + 3,
               SB_SETPARTS = WM_USER + 4, SB_GETPARTS = WM_USER + 6;
constexpr UINT SBT_NOBORDERS = 0x100, SBT_POPOUT = 0x200;
constexpr int kStatusPartsMax = 256;
constexpr char STATUSCLASSNAMEA[] = "msctls_statusbar32";

class CStatusBarCtrl : public CWnd {
  DECLARE_DYNAMIC(CStatusBarCtrl)
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  struct Part {
    int right;  // -1: to the right edge
    CString text;
    UINT flags = 0;
  };
  const std::vector<Part>& Parts() const { return m_parts; }
  // The part's rectangle in client coordinates.
  CRect PartRect(int part) const;
  // Height a bar takes: the text height and its frame.
  static int BarHeight();

 protected:
  void Draw(CDC& dc) override;

 private:
  void PlaceAtParentBottom();
  std::vector<Part> m_parts{Part{-1, CString(), 0}};
  bool m_placing = false;
};

// A status window: WS_CHILD and the style given, the text in part 0.
HWND CreateStatusWindowA(LONG style, const char* text, HWND parent, UINT id);
