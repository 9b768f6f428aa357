// CExSeparator: a static control drawing an etched line (horizontal or
// vertical) with an optional caption set into it at its start, centre or
// end (SS_LEFT, SS_CENTER, SS_RIGHT). It keeps its own copy of the caption:
// WM_SETTEXT and WM_GETTEXT work on that copy, not on the static's text.
#pragma once

#include "platform/win/ctrls.h"

class CExSeparator : public CStatic {
 public:
  CExSeparator();

  // The setters redraw when asked to and the value changed; TRUE.
  BOOL SetTextColor(COLORREF colour, BOOL redraw = TRUE);
  BOOL GetTextColor(COLORREF& colour) const;
  BOOL SetSeparatorColors(COLORREF shadow, COLORREF highlight, BOOL redraw = TRUE);
  BOOL GetSeparatorColors(COLORREF& shadow, COLORREF& highlight) const;
  BOOL SetVertOriented(BOOL vertical, BOOL redraw = TRUE);
  BOOL IsVertOriented() const { return m_bVertOriented; }
  // These redraw when asked to, changed or not; TRUE.
  BOOL SetSpaceOffset(int offset, BOOL redraw = TRUE);
  BOOL SetEdgeOffset(int offset, BOOL redraw = TRUE);
  int GetSpaceOffset() const { return m_nSpaceOffset; }
  int GetEdgeOffset() const { return m_nEdgeOffset; }
  const CString& GetCaption() const { return m_sCaption; }

 protected:
  int OnCreate(CREATESTRUCT* cs);
  LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
  LRESULT OnGetText(WPARAM wParam, LPARAM lParam);
  LRESULT OnGetTextLength(WPARAM wParam, LPARAM lParam);
  BOOL OnEraseBkgnd(CDC* dc);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  void PreSubclassWindow() override;
  void Redraw();
  // Removes the border and the edge styles.
  void StripFrame(UINT flags);

  COLORREF m_clrText;
  COLORREF m_clrShadow;
  COLORREF m_clrHighlight;
  BOOL m_bVertOriented = FALSE;
  CString m_sCaption;
  int m_nSpaceOffset = 6;
  int m_nEdgeOffset = 25;
  DECLARE_MESSAGE_MAP()
};
