// Drawing goes through CDC, a small device-context interface with two back
// ends: the Qt one paints with a QPainter (qtwin.cpp), CRecordingDC keeps
// every call so tests can check what a window drew without a display.
#pragma once

#include <string>
#include <vector>

#include "platform/afx/afx.h"
#include "platform/win/winmsg.h"

class CFont;

class CDC {
 public:
  virtual ~CDC() = default;
  // Selects the font the DC measures and writes with; returns the previous
  // one (null: the layer's own).
  CFont* SelectObject(CFont* font) {
    CFont* old = m_pFont;
    m_pFont = font;
    return old;
  }
  CFont* GetCurrentFont() const { return m_pFont; }
  // The metrics of the selected font as the DC measures it.
  BOOL GetTextMetrics(TEXTMETRIC* metrics) {
    LONG h = GetLineHeight();
    LONG w = GetTextExtent("x").cx;
    *metrics = TEXTMETRIC{h, h - h / 4, h / 4, 0, 0, w, GetTextExtent("W").cx, FW_NORMAL};
    return TRUE;
  }
  // 0.01 mm to device units at the screen's 96 dots per inch.
  void HIMETRICtoDP(CSize* size) const {
    size->cx = static_cast<LONG>((static_cast<int64_t>(size->cx) * AFX_SCREEN_DPI + (size->cx >= 0 ? 1270 : -1270)) / 2540);
    size->cy = static_cast<LONG>((static_cast<int64_t>(size->cy) * AFX_SCREEN_DPI + (size->cy >= 0 ? 1270 : -1270)) / 2540);
  }
  virtual void FillSolidRect(const CRect& rect, COLORREF colour) = 0;
  virtual void FrameRect(const CRect& rect, COLORREF colour) = 0;
  virtual void Line(CPoint from, CPoint to, COLORREF colour) = 0;
  virtual void DrawText(const CString& text, const CRect& rect, UINT format) = 0;
  // Fills the polygon (the size grip's triangle, check marks).
  virtual void Polygon(const CPoint* points, int count, COLORREF colour) = 0;
  virtual CSize GetTextExtent(const CString& text) = 0;
  virtual int GetLineHeight() = 0;
  COLORREF SetTextColor(COLORREF c) { COLORREF o = m_text; m_text = c; return o; }
  COLORREF SetBkColor(COLORREF c) { COLORREF o = m_bk; m_bk = c; return o; }
  COLORREF GetTextColor() const { return m_text; }
  COLORREF GetBkColor() const { return m_bk; }
  int SaveDC() { m_saved.push_back({m_text, m_bk}); return static_cast<int>(m_saved.size()); }
  bool RestoreDC(int) {
    if (m_saved.empty()) return false;
    m_text = m_saved.back().first;
    m_bk = m_saved.back().second;
    m_saved.pop_back();
    return true;
  }

 protected:
  CFont* m_pFont = nullptr;
  COLORREF m_text = 0;
  COLORREF m_bk = 0xFFFFFF;
  std::vector<std::pair<COLORREF, COLORREF>> m_saved;
};

// Keeps the calls; text extents are the layer's headless metrics (6 pixels a
// character, 13 a line), the same the layer uses for dialog units without Qt.
class CRecordingDC final : public CDC {
 public:
  struct Call {
    std::string op;  // "fill", "frame", "line", "text", "polygon"
    CRect rect;
    COLORREF colour = 0;
    std::string text;
    UINT format = 0;
  };
  void FillSolidRect(const CRect& rect, COLORREF colour) override { calls.push_back({"fill", rect, colour, {}, 0}); }
  void FrameRect(const CRect& rect, COLORREF colour) override { calls.push_back({"frame", rect, colour, {}, 0}); }
  void Line(CPoint a, CPoint b, COLORREF colour) override {
    calls.push_back({"line", CRect(a.x, a.y, b.x, b.y), colour, {}, 0});
  }
  void DrawText(const CString& text, const CRect& rect, UINT format) override {
    calls.push_back({"text", rect, m_text, text.str(), format});
  }
  void Polygon(const CPoint* pts, int count, COLORREF colour) override {
    CRect box(pts[0].x, pts[0].y, pts[0].x, pts[0].y);
    for (int i = 1; i < count; ++i) {
      box.left = std::min(box.left, pts[i].x), box.right = std::max(box.right, pts[i].x);
      box.top = std::min(box.top, pts[i].y), box.bottom = std::max(box.bottom, pts[i].y);
    }
    calls.push_back({"polygon", box, colour, {}, 0});
  }
  CSize GetTextExtent(const CString& text) override { return CSize(6 * text.GetLength(), 13); }
  int GetLineHeight() override { return 13; }
  // The calls of one kind, in order.
  std::vector<Call> Of(const std::string& op) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }
  std::vector<Call> calls;
};
