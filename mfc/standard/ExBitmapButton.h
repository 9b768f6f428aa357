// CExBitmapButton: the owner-drawn push button with an image (bitmap, icon
// or animation strip) beside its caption, laid out by the BS_ alignment
// styles. It offers a flat track look raised only while the pointer is
// over it, a hyperlink look over the parent's background, drop-down and
// two- or three-state toggle behaviour, a tooltip from the window text
// (caption "\n" tip), a pseudo-disabled mode and its own cursors. Every
// drawing step is virtual; the whole button is drawn into a memory bitmap
// and copied in one block. The pointer's hover is followed by the layer's
// leave tracking rather than by holding the capture.
#pragma once

#include "platform/win/win.h"

// Extended styles and states.
constexpr DWORD EXBBS_DROPDOWN = 0x1, EXBBS_TOGGLE = 0x2, EXBBS_DROPDOWNRIGHT = 0x10000, EXBBS_NOARROW = 0x20000,
                EXBBS_TOGGLE3STATE = 0x40000;
constexpr DWORD EXBBSTATE_CHECKED = 0x1, EXBBSTATE_INDETERMINATE = 0x2;
// Re-checks the hover at the cursor; answers 1.
constexpr UINT EXBBM_CHECKTRACKLOOK = WM_APP + 200;
// WM_NOTIFY codes to the parent; an answer of 0 lets OnDropDown / OnToggle run.
constexpr UINT EXBBN_DROPDOWN = WM_APP + 210, EXBBN_TOGGLE = WM_APP + 221;
// The hyper look's cursors (a hand, a crossed hand).
constexpr UINT IDC_EXBB_HAND = 23460, IDC_EXBB_NOHAND = 23461;

class CExBitmapButton : public CButton {
  DECLARE_DYNAMIC(CExBitmapButton)
 public:
  CExBitmapButton();
  ~CExBitmapButton() override;

  // Adds BS_OWNERDRAW.
  BOOL Create(const char* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);

  // Images. resize: SizeToContent afterwards. FALSE when the resource is
  // missing; LoadBitmap and LoadIcon have dropped the previous images by then.
  // Image 0 is the normal one, 1 inactive (the colour table greyed up to 8
  // bits, else a copy), 2 disabled (embossed on the button colour); a
  // palette reads only its table's colours. The hyper look grabs the
  // parent's pixels at its first paint after a move or resize (no
  // WM_ERASEBKGND comes); the drop-down glyph is the layer's arrow,
  // SM_CXMENUCHECK wide. LoadInactiveBitmap and LoadDisabledBitmap put a
  // bitmap in place of image 1 or 2, its pixels of LoadBitmap's transparent
  // colour transparent too; FALSE before any image or for a missing one.
  BOOL LoadBitmap(UINT id, BOOL resize = FALSE, COLORREF transparent = CLR_NONE);
  BOOL LoadBitmap(const char* name, BOOL resize = FALSE, COLORREF transparent = CLR_NONE);
  BOOL LoadInactiveBitmap(UINT id);
  BOOL LoadDisabledBitmap(UINT id);
  BOOL LoadIcon(UINT id, BOOL resize = FALSE, UINT cx = 0, UINT cy = 0);
  BOOL LoadInactiveIcon(UINT id, UINT cx = 0, UINT cy = 0);
  BOOL LoadDisabledIcon(UINT id, UINT cx = 0, UINT cy = 0);
  // An animation clip (RT_ANIMATION) by name, else by id.
  BOOL LoadAvi(UINT id, const char* name = nullptr, BOOL resize = FALSE);
  BOOL RemoveImage(BOOL resize = FALSE);

  BOOL SetTrackLook(BOOL on);
  BOOL GetTrackLook() const { return m_bTrackLook; }
  BOOL SetHyperLook(BOOL on);
  BOOL GetHyperLook() const { return m_bHyperLook; }
  BOOL SetPseudoDisableMode(BOOL on);
  BOOL GetPseudoDisableMode() const { return m_bPseudoDisableMode; }
  // In pseudo-disable mode: the pseudo flag and the tab stop; returns the
  // previous pseudo flag. Outside it CWnd's.
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  // 0: the window's own cursor. FALSE (nothing changed) for a missing one.
  BOOL SetDefaultCursor(UINT id);
  BOOL SetDisabledCursor(UINT id);
  UINT GetDefaultCursor() const { return m_nDefaultCursorID; }
  UINT GetDisabledCursor() const { return m_nDisabledCursorID; }
  BOOL AdjustBackground();
  BOOL RegrabBackground();

  void SetText(const char* text);
  CString GetText() const { return GetSubString(GetWindowText(), 1, '\n'); }
  void SetToolTipText(const char* text);
  CString GetToolTipText() const { return GetSubString(GetWindowText(), 2, '\n'); }
  BOOL SetToolTip(BOOL on);
  BOOL GetToolTip() const { return m_toolTip.GetSafeHwnd() != nullptr; }
  CToolTipCtrl& GetToolTipCtrl() { return m_toolTip; }
  void SetTextColor(COLORREF colour);
  COLORREF GetTextColor() const { return m_clrText; }
  void SetTextFont(CFont* font);
  CFont* GetTextFont();
  void SetHorizontalAlignment(DWORD align);
  void SetVerticalAlignment(DWORD align);
  DWORD GetHorizontalAlignment() const;
  DWORD GetVerticalAlignment() const;
  void SetStyleEx(DWORD style, BOOL redraw = TRUE);
  DWORD GetStyleEx() const { return m_dwStyleEx; }
  void SetStateEx(DWORD state, BOOL redraw = TRUE);
  DWORD GetStateEx() const { return m_dwStateEx; }
  BOOL IsDropDownButton() const { return (m_dwStyleEx & EXBBS_DROPDOWN) != 0; }
  BOOL IsToggleButton() const { return (m_dwStyleEx & EXBBS_TOGGLE) != 0; }
  BOOL HasDropDownArrow() const { return IsDropDownButton() && (m_dwStyleEx & EXBBS_NOARROW) == 0; }
  BOOL IsChecked() const { return (m_dwStateEx & EXBBSTATE_CHECKED) != 0; }
  BOOL IsIndeterminate() const { return (m_dwStateEx & EXBBSTATE_INDETERMINATE) != 0; }
  void SetDrawDropdownSeparator(BOOL on) { m_bDrawDropdownSeparator = on; }
  BOOL IsDrawingDropdownSeparator() const { return m_bDrawDropdownSeparator; }
  BOOL IsHot() const { return m_bMouseOver; }

  CPoint GetImageOffset() const { return m_ptImageOffset; }
  void SetImageOffset(CPoint p) { m_ptImageOffset = p; }
  CPoint GetTextOffset() const { return m_ptTextOffset; }
  void SetTextOffset(CPoint p) { m_ptTextOffset = p; }
  CPoint GetOuterFocusOffset() const { return m_ptOuterFocusOffset; }
  void SetOuterFocusOffset(CPoint p) { m_ptOuterFocusOffset = p; }
  CPoint GetInnerFocusOffset() const { return m_ptInnerFocusOffset; }
  void SetInnerFocusOffset(CPoint p) { m_ptInnerFocusOffset = p; }
  CPoint GetPressedDownOffset() const { return m_ptPressedDownOffset; }
  void SetPressedDownOffset(CPoint p) { m_ptPressedDownOffset = p; }
  CPoint GetCheckedOffset() const { return m_ptCheckedOffset; }
  void SetCheckedOffset(CPoint p) { m_ptCheckedOffset = p; }
  CPoint GetHyperOffset() const { return m_ptHyperOffset; }
  void SetHyperOffset(CPoint p) { m_ptHyperOffset = p; }
  CPoint GetArrowOffset() const { return m_ptArrowOffset; }
  void SetArrowOffset(CPoint p) { m_ptArrowOffset = p; }
  CSize GetHyperFocusSize() const { return m_sizeHyperFocus; }
  void SetHyperFocusSize(CSize s) { m_sizeHyperFocus = s; }
  CPalette* GetPalette() { return &m_palette; }
  CImageList* GetImageList() { return &m_imageList; }
  CAnimateCtrl* GetAnimation() { return &m_animation; }
  CSize GetButtonSize() const;
  CSize GetImageSize() const;
  // fit FALSE: what the button's room lets the caption take; TRUE: the
  // caption's natural size (a multi-line one rewrapped to a balanced shape).
  CSize GetTextSize(BOOL fit);

  virtual void SizeToContent();
  virtual CSize GetFitButtonSize();
  virtual CSize GetReservedSpace();
  virtual void DistributeSpace(UINT state, CRect rect, CRect& button, CRect& image, CRect& text);
  virtual void SelectPalette(CDC* dc, UINT state, CRect button, CPalette*& old);
  virtual void DrawButton(CDC* dc, UINT state, CRect rect);
  virtual void DrawImage(CDC* dc, UINT state, CImageList* images, CRect rect);
  virtual void DrawText(CDC* dc, UINT state, CString text, CRect rect);
  virtual void DrawFocusRectangle(CDC* dc, UINT state, CRect item, CRect image);
  virtual void RestorePalette(CDC* dc, UINT state, CRect button, CPalette* old);
  virtual int GetDropDownArrowWidth();
  virtual void DrawDropDownArrow(CDC* dc, UINT state, CRect rect);
  virtual void OnDropDown() {}
  virtual void OnToggle() {}
  virtual BOOL OnClicked();
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // Field n (from 1) of the text split at separator; empty past the last.
  static CString GetSubString(const char* text, int n, char separator);
  // Single "&" removed, "&&" one "&".
  static CString RemoveAmpersand(const char* text);
  // header is followed by its colour table; FALSE above 8 bits a pixel.
  static BOOL GetImagePalette(const BITMAPINFOHEADER* header, CPalette& palette);
  static BOOL GetBitmapPalette(UINT id, CPalette& palette);
  static BOOL GetBitmapPalette(const char* name, CPalette& palette);
  // Icons here are art without a colour table: FALSE.
  static BOOL GetIconPalette(const char*, CPalette&) { return FALSE; }
  // A bitmap resource and its palette (names are numbers here).
  static BOOL LoadBitmap(const char* name, CBitmap& bitmap, CPalette& palette);

  static COLORREF m_defaultButtonColor;
  static const int m_nNormalImageIndex = 0;
  static const int m_nInactiveImageIndex = 1;
  static const int m_nDisabledImageIndex = 2;

 protected:
  // Greys a DIB's colour table (at most 8 bits a pixel) but the transparent
  // colour; FALSE above 8 bits.
  static BOOL MakeGray(BITMAPINFOHEADER* header, COLORREF transparent);
  // The grey copy of a bitmap resource; FALSE above 8 bits a pixel.
  static BOOL BuildGrayBitmap(UINT id, COLORREF transparent, CBitmap& grey);
  BOOL BuildDisabledImage(const AfxBitmapData& image, const AfxBitmapData* mask, CBitmap& out);
  // Puts a bitmap resource in place of image index, masked by the colour
  // LoadBitmap made transparent.
  BOOL ReplaceBitmap(int index, UINT id);
  void CheckTrackLook(CPoint screen);
  void PostCheckTrackLook();
  void LeaveHot();
  BOOL Toggle();
  void EndAnimation();
  void ApplyCursor();
  bool Inside(CPoint screen) const;

  void OnMouseMove(UINT flags, CPoint pt);
  void OnLButtonDown(UINT flags, CPoint pt);
  void OnLButtonUp(UINT flags, CPoint pt);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnKeyUp(UINT key, UINT repeat, UINT flags);
  void OnKillFocus(CWnd* pNew);
  void OnSize(UINT type, int cx, int cy);
  LRESULT OnMove(WPARAM, LPARAM);
  LRESULT OnMButtonUp(WPARAM, LPARAM);
  LRESULT OnSysKey(WPARAM, LPARAM);
  LRESULT OnBmClick(WPARAM, LPARAM);
  LRESULT OnEnable(WPARAM, LPARAM);
  LRESULT OnSetCursor(WPARAM, LPARAM);
  LRESULT OnEraseBkgnd(WPARAM, LPARAM);
  LRESULT OnSetText(WPARAM, LPARAM);
  LRESULT OnSysColorChange(WPARAM, LPARAM);
  LRESULT OnCheckTrackLook(WPARAM, LPARAM);
  LRESULT OnMouseLeave(WPARAM, LPARAM);
  BOOL OnClickedReflect() { return OnClicked(); }

  CAnimateCtrl m_animation;
  BOOL m_bAnimationPlayed = FALSE;
  CImageList m_imageList;
  COLORREF m_clrTransparent = CLR_NONE;  // of the images LoadBitmap built
  CPalette m_palette;
  COLORREF m_clrText = 0;
  CFont m_textFont;
  CToolTipCtrl m_toolTip;
  BOOL m_bTrackLook = FALSE;
  BOOL m_bMouseOver = FALSE;
  BOOL m_bMouseDown = FALSE;
  BOOL m_bHyperLook = FALSE;
  CImageList m_background;
  BOOL m_bBackgroundGrabbed = FALSE;
  UINT m_nDefaultCursorID = 0;
  HCURSOR m_hDefaultCursor = nullptr;
  UINT m_nDisabledCursorID = 0;
  HCURSOR m_hDisabledCursor = nullptr;
  BOOL m_bPseudoDisableMode = FALSE;
  BOOL m_bPseudoEnabled = FALSE;
  BOOL m_bHadTabStop = FALSE;
  BOOL m_bDrawDropdownSeparator = TRUE;
  CPoint m_ptImageOffset{-5, -5};
  CPoint m_ptTextOffset{-7, -6};
  CPoint m_ptOuterFocusOffset{0, 0};
  CPoint m_ptInnerFocusOffset{-4, -4};
  CSize m_sizeHyperFocus{7, 6};
  CPoint m_ptPressedDownOffset{2, 2};
  CPoint m_ptCheckedOffset{1, 1};
  CPoint m_ptHyperOffset{-1, -1};
  CPoint m_ptArrowOffset{-2, -5};
  DWORD m_dwStyleEx = 0;
  int m_nDropDownArrowWidth = 0;
  DWORD m_dwStateEx = 0;

  DECLARE_MESSAGE_MAP()
};

// Save: -1 for a button that is no toggle, 2 indeterminate, 1 checked, 0
// not. Load (toggles only): 1 checked, 2 checked and indeterminate, any
// other value 0 (the variable too).
void DDX_Toggle(CDataExchange* dx, int id, int& value);
