// CExItemTip: a hook on a report-view list that shows the whole text of a
// cell cut off (by its column, the control's edge or the screen) in a small
// pop-up, CExItemTipWnd, placed exactly over the cell text; it hides when
// the pointer leaves it. On each plain mouse move (no button or modifier) a
// request record is filled, answered by the built-in NeedItemTip, then
// adjusted by the owner: the callback, or without one EXITM_NEEDITEMTIP sent
// to the hooked window. Only ITEMTIP_SHOW shows a tip. GUI thread only.
#pragma once

#include "mfc/standard/ExHookWnd.h"
#include "platform/win/ctrls.h"

constexpr UINT EXITM_NEEDITEMTIP = WM_USER + 150;

// nResult; owners may use further values of their own (shown as no tip).
constexpr int ITEMTIP_SHOW = 1, ITEMTIP_NOTREPORTVIEW = 2, ITEMTIP_NOITEM = 3, ITEMTIP_NOTONTEXT = 4,
              ITEMTIP_NOTNEEDED = 5;

struct _tagNEEDITEMTIPINFO {
  POINT pt;       // the pointer, client coordinates of the hooked window
  int32_t row;    // -1
  int32_t col;    // -1
  RECT rectItem;  // where the tip goes, client coordinates
  char szText[300];
  int32_t nTextMax;  // 300
  int32_t nOffset;   // horizontal margin of the text in the tip
  CFont* pFont;
  COLORREF clrText;
  COLORREF clrBackground;  // -1: the tip window's own
  int32_t nAlignment;      // 0 left, 1 centre, 2 right
  int32_t nResult;         // ITEMTIP_*
};
using NEEDITEMTIPINFO = _tagNEEDITEMTIPINFO;
using LPNEEDITEMTIPINFO = _tagNEEDITEMTIPINFO*;

// (the CExItemTip, the record), both as long.
using ITEMTIPCALLBACK = void (*)(long tip, long record);

// The window class "ItemTipWnd": a caption-less pop-up tool window with a
// border, owned by the hooked window, shown without activation.
class CExItemTipWnd : public CWnd {
 public:
  // Registers "ItemTipWnd" (background: the brush, else COLOR_INFOBK) and
  // creates the hidden window; FALSE when either fails.
  BOOL Create(CWnd* owner, CBrush* background);
  // Shows the text in rect (client coordinates of the owner), made
  // text + 2 x offset + 1 wide and moved inside the work area (the desktop
  // when the owner's top-level window is topmost); rect becomes the screen
  // rectangle used. Nothing unless an active window exists and the owner
  // lies under it or is topmost. Starts the 100 ms hide timer.
  virtual void Display(CRect& rect, CString text, int offset, int alignment, CFont* font, COLORREF textColour,
                       COLORREF bkColour);
  // Hides; a message given is posted to the target (null: the owner).
  virtual void Hide(MSG* msg = nullptr, CWnd* target = nullptr);
  // For messages to the tip: the hide timer and moves away from it hide
  // it, keys hide it and go to the owner's top-level window, presses hide
  // it and go to the window under them (client or non-client form).
  BOOL PreTranslateMessage(MSG* msg) override;
  CWnd* GetTipOwner() const { return FromHandle(m_hOwner); }
  const CString& GetTipText() const { return m_text; }

 protected:
  // Walks up from window (owner, else parent) looking for ancestor.
  BOOL IsDescendant(CWnd* ancestor, CWnd* window) const;
  void Draw(CDC& dc) override;
  void OnDestroy();
  void OnTimer(UINT_PTR id);

  HWND m_hOwner = nullptr;
  UINT m_nHideTimer = 0;
  CString m_text;
  int m_nOffset = 0;
  int m_nAlignment = 0;
  CFont* m_pFont = nullptr;
  COLORREF m_clrText = static_cast<COLORREF>(-1);
  COLORREF m_clrBk = static_cast<COLORREF>(-1);
  DECLARE_MESSAGE_MAP()
};

class CExItemTip : public CExHookWnd {
  DECLARE_DYNAMIC(CExItemTip)
 public:
  CExItemTip();
  ~CExItemTip() override;

  // Hooks the window, takes it as the list when it is one, keeps the
  // callback (may be null) and creates the tip window once; TRUE.
  BOOL Attach(CWnd* wnd, ITEMTIPCALLBACK callback = nullptr);
  // Unhooks; the tip window stays.
  void Detach();
  // Text font null, colours -1, offset 6.
  void Reset();
  void SetTextFont(CFont* font) { m_pTextFont = font; }
  CFont* GetTextFont() const { return m_pTextFont; }
  void SetTextColor(COLORREF colour) { m_clrText = colour; }
  COLORREF GetTextColor() const { return m_clrText; }
  void SetBkColor(COLORREF colour) { m_clrBackground = colour; }
  COLORREF GetBkColor() const { return m_clrBackground; }
  void SetOffset(int offset) { m_nOffset = offset; }
  int GetOffset() const { return m_nOffset; }
  CExItemTipWnd& GetTipWnd() { return m_wndTip; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The built-in rule for report-view lists.
  virtual void NeedItemTip(LPNEEDITEMTIPINFO info);

 protected:
  CListCtrl* m_pListCtrl = nullptr;
  CExItemTipWnd m_wndTip;
  ITEMTIPCALLBACK m_pfnCallback = nullptr;
  CFont* m_pTextFont = nullptr;
  COLORREF m_clrText = static_cast<COLORREF>(-1);
  COLORREF m_clrBackground = static_cast<COLORREF>(-1);
  int m_nOffset = 6;

 private:
  // The column shown at a display position; -1 when none.
  int GetRealColumn(int position) const;
  void OnMouseMove(CPoint point);
};
