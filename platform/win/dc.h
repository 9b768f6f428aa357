// Drawing goes through CDC, a small device-context interface with three
// forms: the base class draws into the bitmap selected into it (a memory DC,
// CreateCompatibleDC; pixels in the process, the same headless and under Qt),
// the Qt one paints a window with a QPainter (qtwin.cpp), and CRecordingDC
// keeps every call so tests can check what a window drew without a display.
// Drawing on a DC without a selected bitmap (the base form) draws nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/afx/afx.h"
#include "platform/win/gdi.h"
#include "platform/win/winmsg.h"

class CFont;

// DrawText flags beyond those of winmsg.h, and ExtTextOut's.
// DT_WORD_ELLIPSIS: a text too wide ends in "..." after its last whole word
// that fits (one word alone is cut as with DT_END_ELLIPSIS).
constexpr UINT DT_TOP = 0x0, DT_RIGHT = 0x2, DT_BOTTOM = 0x8, DT_CALCRECT = 0x400, DT_END_ELLIPSIS = 0x8000,
               DT_WORD_ELLIPSIS = 0x40000;
constexpr UINT ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4;

// Text into a memory DC's bitmap by the window back end's glyphs (Qt);
// headless there are none and this answers false.
bool AfxBackendDrawText(AfxBitmapData& target, const CString& text, const CRect& rect, UINT format, COLORREF colour,
                        CFont* font);

// The text DT_WORD_ELLIPSIS draws in a width, by a measure of texts: the
// text when it fits, else its longest run of whole words that fits with
// "..." after it, else as many characters as fit with "..." (none fit: "").
CString AfxElideWords(const CString& text, int width, const std::function<int(const CString&)>& measure);
// A label's text as drawn: "&x" gives x (the first such x underlined, its
// index in *underline, else -1), "&&" gives one "&", a last lone "&" nothing.
CString AfxStripPrefix(const CString& text, int* underline = nullptr);
// The character a label's "&x" names (upper case), 0 for none.
char AfxMnemonicOf(const CString& text);

class CDC {
 public:
  CDC() = default;
  virtual ~CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  // A memory DC: drawing goes into the bitmap selected into it (none at
  // first: nothing is drawn). The other DC only tells what it is like.
  BOOL CreateCompatibleDC(CDC*) { m_bMemory = true; return TRUE; }
  BOOL DeleteDC() { m_pBitmap = nullptr; m_bMemory = false; return TRUE; }
  bool IsMemoryDC() const { return m_bMemory; }

  // Selects the font the DC measures and writes with; returns the previous
  // one (null: the layer's own).
  CFont* SelectObject(CFont* font) {
    CFont* old = m_pFont;
    m_pFont = font;
    return old;
  }
  // The bitmap drawn into; returns the previous one (null: none).
  CBitmap* SelectObject(CBitmap* bitmap);
  CPen* SelectObject(CPen* pen) { CPen* old = m_pPen; m_pPen = pen; return old; }
  CBrush* SelectObject(CBrush* brush) { CBrush* old = m_pBrush; m_pBrush = brush; return old; }
  // WHITE_BRUSH ... NULL_PEN; the previous pen or brush of that kind.
  void* SelectStockObject(int object);
  // Palettes are kept, never realised (true-colour displays).
  CPalette* SelectPalette(CPalette* palette, BOOL) { CPalette* old = m_pPalette; m_pPalette = palette; return old; }
  UINT RealizePalette() { return 0; }
  CFont* GetCurrentFont() const { return m_pFont; }
  CBitmap* GetCurrentBitmap() const { return m_pBitmapObject; }
  CPen* GetCurrentPen() const { return m_pPen; }
  CPalette* GetCurrentPalette() const { return m_pPalette; }
  AfxBitmapData* Target() const { return m_pBitmap; }

  // BITSPIXEL 32 (1 for a memory DC holding a monochrome bitmap), PLANES 1,
  // RASTERCAPS without RC_PALETTE, SIZEPALETTE 0, NUMCOLORS -1, 96 dpi.
  int GetDeviceCaps(int index) const;
  int SetStretchBltMode(int mode) { int o = m_stretchMode; m_stretchMode = mode; return o; }
  int GetStretchBltMode() const { return m_stretchMode; }
  // The binary raster mode: how pattern fills (PatBlt with PATCOPY, the
  // API's FillRect) combine the brush with the destination (gdi.h).
  int SetROP2(int mode) {
    int o = m_rop2;
    if (mode >= R2_BLACK && mode <= R2_WHITE) m_rop2 = mode;
    return o;
  }
  int GetROP2() const { return m_rop2; }
  int SetBkMode(int mode) { int o = m_bkMode; m_bkMode = mode; return o; }
  int GetBkMode() const { return m_bkMode; }
  int SetMapMode(int mode) { int o = m_mapMode; m_mapMode = mode; return o; }
  int GetMapMode() const { return m_mapMode; }
  // The extents of MM_ANISOTROPIC: logical window units to device units of
  // the viewport. Kept for the back end; drawing is in logical units.
  CSize SetWindowExt(int cx, int cy) { CSize o = m_windowExt; m_windowExt = CSize(cx, cy); return o; }
  CSize SetViewportExt(int cx, int cy) { CSize o = m_viewportExt; m_viewportExt = CSize(cx, cy); return o; }
  CSize GetWindowExt() const { return m_windowExt; }
  CSize GetViewportExt() const { return m_viewportExt; }
  // A printing DC: LOGPIXELSX/Y answer the printer's resolution, HORZRES
  // and VERTRES (print.h) its printable page in device units (0 unset).
  // The DC is its own attribute context.
  void SetPrinting(int dpiX, int dpiY) { m_bPrinting = true, m_printDpi = CSize(dpiX, dpiY); }
  void SetPrintablePage(int width, int height) { m_printPage = CSize(width, height); }
  BOOL IsPrinting() const { return m_bPrinting; }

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

  // --- primitives: the base draws into the selected bitmap ---
  virtual void FillSolidRect(const CRect& rect, COLORREF colour);
  virtual void FrameRect(const CRect& rect, COLORREF colour);
  // A one-pixel line from `from` up to (not including) `to`.
  virtual void Line(CPoint from, CPoint to, COLORREF colour);
  // Text needs glyphs: the base (memory DC) draws them through the window
  // back end when there is one (Qt), else none, only the opaque background
  // of ExtTextOut. With DT_CALCRECT nothing is drawn and rect
  // (a pointer form below) receives the text's size.
  virtual void DrawText(const CString& text, const CRect& rect, UINT format);
  // Fills the polygon (the size grip's triangle, check marks).
  virtual void Polygon(const CPoint* points, int count, COLORREF colour);
  virtual CSize GetTextExtent(const CString& text);
  virtual int GetLineHeight();
  virtual COLORREF SetPixel(int x, int y, COLORREF colour);
  // CLR_INVALID outside the bitmap or without one.
  virtual COLORREF GetPixel(int x, int y) const;
  // Block transfer from src's bitmap by raster operation. Colour to
  // monochrome: pixels of src's background colour become white (1), the
  // rest black; monochrome to colour: black becomes this DC's text colour
  // and white its background colour. Pixels outside either bitmap are not
  // touched.
  virtual BOOL BitBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, DWORD rop);
  // The same, scaled by pixel replication or dropping (COLORONCOLOR).
  virtual BOOL StretchBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, int srcWidth,
                          int srcHeight, DWORD rop);
  // Pattern operations with the selected brush (PATCOPY, PATINVERT,
  // DSTINVERT, BLACKNESS, WHITENESS).
  virtual BOOL PatBlt(int x, int y, int width, int height, DWORD rop);
  // The DIB's rows startScan .. startScan + numScans (counted from the
  // bottom) drawn with its source rectangle's top left (y from the top)
  // at x, y. Returns the scan lines drawn.
  virtual int SetDIBitsToDevice(int x, int y, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                                UINT numScans, const void* bits, const BITMAPINFO* info, UINT usage);
  // The DIB's source rectangle (y from the top) stretched onto the
  // destination. Returns the source height drawn, 0 on failure.
  virtual int StretchDIBits(int x, int y, int width, int height, int xSrc, int ySrc, int srcWidth, int srcHeight,
                            const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
  // The top-left edge in one colour, the bottom-right in the other.
  virtual void Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);
  // Inverts every pixel's colour (twice gives the image back).
  virtual void InvertRect(const CRect& rect);
  // With ETO_OPAQUE the rectangle is filled with the background colour.
  virtual BOOL ExtTextOut(int x, int y, UINT options, const CRect* rect, const CString& text);

  // An image (pixels with AFX_NO_PIXEL left out) at x, y; the image list
  // draws through it, style its ILD_ flags.
  virtual void DrawImage(int x, int y, const AfxBitmapData& image, UINT style);
  // Push buttons (DFC_BUTTON, DFCS_BUTTONPUSH with DFCS_PUSHED, DFCS_CHECKED,
  // DFCS_INACTIVE, DFCS_FLAT) and scroll arrows (DFC_SCROLL, DFCS_SCROLLUP
  // ... RIGHT), drawn anew: a face, a 3D edge, an arrow grey when inactive.
  virtual BOOL DrawFrameControl(const CRect& rect, UINT type, UINT state);
  // DST_ICON (icon), DST_BITMAP (bitmap) or DST_TEXT (text) at pt; with
  // DSS_DISABLED the embossed look: the shape's ink in the highlight colour
  // one pixel down and right, then in the shadow colour. A bitmap's ink is
  // its pixels darker than mid-grey.
  virtual BOOL DrawState(CPoint pt, CSize size, HICON icon, CBitmap* bitmap, const CString& text, UINT flags);
  BOOL DrawState(CPoint pt, CSize size, HICON icon, UINT flags) { return DrawState(pt, size, icon, nullptr, CString(), flags | DST_ICON); }
  BOOL DrawState(CPoint pt, CSize size, CBitmap* bitmap, UINT flags) { return DrawState(pt, size, nullptr, bitmap, CString(), flags | DST_BITMAP); }
  BOOL DrawState(CPoint pt, CSize size, const char* text, UINT flags) { return DrawState(pt, size, nullptr, nullptr, CString(text), flags | DST_TEXT); }
  // Grey text: the disabled text colour (COLOR_GRAYTEXT).
  BOOL GrayString(const CString& text, int x, int y);

  // --- composed of the primitives ---
  void Draw3dRect(const CRect& r, COLORREF topLeft, COLORREF bottomRight) {
    Draw3dRect(r.left, r.top, r.Width(), r.Height(), topLeft, bottomRight);
  }
  int DrawText(const CString& text, CRect* rect, UINT format);
  BOOL TextOut(int x, int y, const CString& text);
  CPoint MoveTo(int x, int y) { CPoint o = m_pos; m_pos = CPoint(x, y); m_penStep = 0; return o; }
  // With the selected pen (solid black without one): its style's pattern
  // and width; the end point is not drawn.
  BOOL LineTo(int x, int y);
  // Outlined with the pen, filled with the brush, right and bottom edges
  // outside as the system draws them.
  BOOL Rectangle(int x1, int y1, int x2, int y2);
  BOOL Ellipse(int x1, int y1, int x2, int y2);
  // The dotted focus frame: every other pixel inverted (twice removes it).
  virtual void DrawFocusRect(const CRect& rect);
  int GetClipBox(CRect* rect) const;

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
  // Where every primitive ends: the base writes the selected bitmap, the Qt
  // DC paints. True when drawing goes somewhere.
  virtual bool HasSurface() const { return m_pBitmap != nullptr; }
  virtual void RasterFill(const CRect& rect, COLORREF colour);
  virtual void RasterInvert(const CRect& rect);
  // An image of the destination's size (pixels with bit 24 set are left
  // out) combined at x, y by the raster operation with the pattern colour.
  virtual void RasterBlit(int x, int y, const AfxBitmapData& image, DWORD rop, COLORREF pattern);
  // A fill with a pattern or hatch brush, or through a raster mode other
  // than R2_COPYPEN: PATCOPY combines the brush through the raster mode,
  // other operations (PATINVERT, DSTINVERT) by their codes. The base
  // computes each pixel of the selected bitmap.
  virtual void RasterPattern(const CRect& rect, DWORD rop);
  // One pixel of a pen's line, counted along the polyline.
  void PenPixel(int x, int y, const CPen& pen);
  // The selected pen's line; the recording DC records LineTo itself.
  virtual void PenLine(CPoint from, CPoint to);

  CFont* m_pFont = nullptr;
  CBitmap* m_pBitmapObject = nullptr;
  AfxBitmapData* m_pBitmap = nullptr;
  CPen* m_pPen = nullptr;
  CBrush* m_pBrush = nullptr;
  CPalette* m_pPalette = nullptr;
  bool m_bMemory = false;
  COLORREF m_text = 0;
  COLORREF m_bk = 0xFFFFFF;
  int m_stretchMode = BLACKONWHITE;
  int m_bkMode = OPAQUE;
  int m_mapMode = MM_TEXT;
  int m_rop2 = R2_COPYPEN;
  CSize m_windowExt{1, 1};
  CSize m_viewportExt{1, 1};
  bool m_bPrinting = false;
  CSize m_printDpi{AFX_SCREEN_DPI, AFX_SCREEN_DPI};
  CSize m_printPage{0, 0};
  CPoint m_pos;
  int m_penStep = 0;
  std::vector<std::pair<COLORREF, COLORREF>> m_saved;
};

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF, CLR_NONE = 0xFFFFFFFF, CLR_DEFAULT = 0xFF000000;

// Keeps the calls; text extents are the layer's headless metrics (6 pixels a
// character, 13 a line), the same the layer uses for dialog units without Qt.
// Block transfers and DIB paints are recorded and also carried out when a
// bitmap is selected, so a recorded scene can be checked by its pixels too.
class CRecordingDC final : public CDC {
 public:
  struct Call {
    // "fill", "frame", "line", "text", "polygon", "pixel", "bitblt",
    // "stretchblt", "patblt", "setdibits", "stretchdibits", "3drect",
    // "invert", "exttext", "lineto", "focusrect"
    std::string op;
    CRect rect;
    COLORREF colour = 0;
    std::string text;
    UINT format = 0;
    CRect source{};        // blits: the source rectangle; 3drect: colours in left/top
    DWORD rop = 0;         // blits: the raster operation; lines: the pen style
    LONG escapement = 0;   // text: the selected font's escapement
    int underline = -1;    // text: the underlined character (labels' "&x")
    int rop2 = R2_COPYPEN;  // the DC's raster mode at the call
    int brush = AFX_BRUSH_SOLID;  // the selected brush's kind at the call
  };
  using CDC::Draw3dRect;
  using CDC::DrawState;
  using CDC::DrawText;
  void FillSolidRect(const CRect& rect, COLORREF colour) override {
    Add("fill", rect, colour);
    CDC::FillSolidRect(rect, colour);
  }
  void FrameRect(const CRect& rect, COLORREF colour) override {
    Add("frame", rect, colour);
    CDC::FrameRect(rect, colour);
  }
  void Line(CPoint a, CPoint b, COLORREF colour) override {
    Add("line", CRect(a.x, a.y, b.x, b.y), colour);
    CDC::Line(a, b, colour);
  }
  void DrawText(const CString& text, const CRect& rect, UINT format) override;
  void Polygon(const CPoint* pts, int count, COLORREF colour) override {
    CRect box(pts[0].x, pts[0].y, pts[0].x, pts[0].y);
    for (int i = 1; i < count; ++i) {
      box.left = std::min(box.left, pts[i].x), box.right = std::max(box.right, pts[i].x);
      box.top = std::min(box.top, pts[i].y), box.bottom = std::max(box.bottom, pts[i].y);
    }
    Add("polygon", box, colour);
  }
  CSize GetTextExtent(const CString& text) override { return CSize(6 * text.GetLength(), 13); }
  int GetLineHeight() override { return 13; }
  COLORREF SetPixel(int x, int y, COLORREF colour) override {
    Add("pixel", CRect(x, y, x + 1, y + 1), colour);
    return CDC::SetPixel(x, y, colour);
  }
  BOOL BitBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, DWORD rop) override {
    Call& c = Add("bitblt", CRect(x, y, x + w, y + h), 0);
    c.source = CRect(xs, ys, xs + w, ys + h), c.rop = rop;
    return CDC::BitBlt(x, y, w, h, src, xs, ys, rop);
  }
  BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, DWORD rop) override {
    Call& c = Add("stretchblt", CRect(x, y, x + w, y + h), 0);
    c.source = CRect(xs, ys, xs + ws, ys + hs), c.rop = rop;
    return CDC::StretchBlt(x, y, w, h, src, xs, ys, ws, hs, rop);
  }
  BOOL PatBlt(int x, int y, int w, int h, DWORD rop) override {
    Add("patblt", CRect(x, y, x + w, y + h), m_pBrush != nullptr ? m_pBrush->m_colour : 0).rop = rop;
    return CDC::PatBlt(x, y, w, h, rop);
  }
  int SetDIBitsToDevice(int x, int y, DWORD w, DWORD h, int xs, int ys, UINT start, UINT n, const void* bits,
                        const BITMAPINFO* info, UINT usage) override {
    Call& c = Add("setdibits", CRect(x, y, x + static_cast<LONG>(w), y + static_cast<LONG>(h)), 0);
    c.source = CRect(xs, ys, xs + static_cast<LONG>(w), ys + static_cast<LONG>(h));
    int r = CDC::SetDIBitsToDevice(x, y, w, h, xs, ys, start, n, bits, info, usage);
    return m_pBitmap != nullptr ? r : static_cast<int>(n);
  }
  int StretchDIBits(int x, int y, int w, int h, int xs, int ys, int ws, int hs, const void* bits,
                    const BITMAPINFO* info, UINT usage, DWORD rop) override {
    Call& c = Add("stretchdibits", CRect(x, y, x + w, y + h), 0);
    c.source = CRect(xs, ys, xs + ws, ys + hs), c.rop = rop;
    int r = CDC::StretchDIBits(x, y, w, h, xs, ys, ws, hs, bits, info, usage, rop);
    return m_pBitmap != nullptr ? r : hs;
  }
  void Draw3dRect(int x, int y, int cx, int cy, COLORREF tl, COLORREF br) override {
    Add("3drect", CRect(x, y, x + cx, y + cy), tl).source = CRect(static_cast<LONG>(tl), static_cast<LONG>(br), 0, 0);
    CDC::Draw3dRect(x, y, cx, cy, tl, br);
  }
  void DrawFocusRect(const CRect& rect) override {
    Add("focusrect", rect, 0);
    CDC::DrawFocusRect(rect);
  }
  void InvertRect(const CRect& rect) override {
    Add("invert", rect, 0);
    CDC::InvertRect(rect);
  }
  BOOL ExtTextOut(int x, int y, UINT options, const CRect* rect, const CString& text) override {
    Call& c = Add("exttext", rect != nullptr ? *rect : CRect(x, y, x, y), m_text);
    c.text = text.str(), c.format = options, c.source = CRect(x, y, x, y);
    return CDC::ExtTextOut(x, y, options, rect, text);
  }
  void DrawImage(int x, int y, const AfxBitmapData& image, UINT style) override {
    Add("image", CRect(x, y, x + image.width, y + image.height), 0).format = style;
    CDC::DrawImage(x, y, image, style);
  }
  // These two record themselves only, not the primitives they are made of.
  BOOL DrawFrameControl(const CRect& rect, UINT type, UINT state) override {
    Call& c = Add("framecontrol", rect, 0);
    c.rop = type, c.format = state;
    return type == DFC_BUTTON || type == DFC_SCROLL;
  }
  BOOL DrawState(CPoint pt, CSize size, HICON, CBitmap*, const CString& text, UINT flags) override {
    Call& c = Add("state", CRect(pt.x, pt.y, pt.x + size.cx, pt.y + size.cy), 0);
    c.format = flags, c.text = text.str();
    return TRUE;
  }
  // The calls of one kind, in order.
  std::vector<Call> Of(const std::string& op) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }
  std::vector<Call> calls;

 protected:
  void PenLine(CPoint from, CPoint to) override {
    Add("lineto", CRect(from.x, from.y, to.x, to.y), m_pPen != nullptr ? m_pPen->m_colour : 0).rop =
        static_cast<DWORD>(m_pPen != nullptr ? m_pPen->m_style : PS_SOLID);
    CDC::PenLine(from, to);
  }

 private:
  Call& Add(const char* op, const CRect& rect, COLORREF colour) {
    calls.push_back(Call{op, rect, colour, {}, 0, CRect(), 0, 0, -1, m_rop2,
                         m_pBrush != nullptr ? m_pBrush->m_kind : AFX_BRUSH_SOLID});
    return calls.back();
  }
};
