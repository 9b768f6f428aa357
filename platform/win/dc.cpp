/*
 * Draws into the bitmap selected in a device context, pixel by pixel in software. Lines, frames,
 * polygons, ellipses and controls break down into RasterFill, RasterInvert, RasterBlit and
 * RasterPattern, which clip to the bitmap and return without effect when none is selected. Block
 * transfers and DIB calls first build a complete image in memory and then hand it to RasterBlit
 * with a raster operation. Text goes to a drawing backend, or in CRecordingDC into a list of
 * calls. Pen, brush, colours, current position and dash step are shared state of the context, so
 * methods that borrow them put the old value back.
 */
#include "platform/win/dc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/win/wnd.h"

namespace {

// Marks a pixel of a block transfer's image that has no source pixel.
constexpr COLORREF kNoPixel = AFX_NO_PIXEL;

// The part of a rectangle inside the bitmap.
CRect Clip(const AfxBitmapData& b, CRect r) {
  // Reversed edges are swapped, so a rectangle from 10 to 4 covers 4 to 10. One wholly outside the
  // bitmap comes back with left beyond right (50 to 40 in a bitmap 40 wide), which the callers'
  // loops treat as empty.
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return CRect(std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, b.width),
               std::min<LONG>(r.bottom, b.height));
}

void Fill(AfxBitmapData* b, const CRect& rect, COLORREF c) {
  if (b == nullptr) return;
  CRect r = Clip(*b, rect);
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) b->Set(x, y, c);
}

bool Inside(const AfxBitmapData& b, int x, int y) { return x >= 0 && y >= 0 && x < b.width && y < b.height; }

// The on/off pattern of a pen style, in pixels (empty: solid).
std::vector<int> Pattern(int style) {
  // Lengths alternate on, off, on, off, starting with on; PenPixel relies on this by taking even
  // indexes as drawn. A new pattern needs an even number of entries to repeat properly.
  switch (style) {
    case PS_DASH: return {18, 6};
    case PS_DOT: return {3, 3};
    case PS_DASHDOT: return {9, 6, 3, 6};
    case PS_ALTERNATE: return {1, 1};
    default: return {};
  }
}

// The pens are static because the context keeps a pointer to the selected one after this returns.
// Values other than WHITE_PEN and NULL_PEN give the black pen.
CPen& StockPen(int which) {
  static CPen white(PS_SOLID, 1, RGB(255, 255, 255)), black(PS_SOLID, 1, 0), none(PS_NULL, 1, 0);
  return which == WHITE_PEN ? white : which == NULL_PEN ? none : black;
}

// The array is indexed directly by the Windows stock numbers, WHITE_BRUSH (0) to NULL_BRUSH (5),
// so its order must follow them and the caller must check the range first. The last entry's colour
// is only a filler: m_null is what marks it as painting nothing.
CBrush& StockBrush(int which) {
  static CBrush brushes[6] = {CBrush(RGB(255, 255, 255)), CBrush(RGB(192, 192, 192)), CBrush(RGB(128, 128, 128)),
                              CBrush(RGB(64, 64, 64)), CBrush(RGB(0, 0, 0)), CBrush(RGB(0, 0, 0))};
  brushes[NULL_BRUSH].m_null = true;
  return brushes[which];
}

}  // namespace

// Data() is asked once, at selection, and drawing then uses that pointer. The previous bitmap is
// returned so that the caller can select it again; null leaves the context without a bitmap.
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  CBitmap* old = m_pBitmapObject;
  m_pBitmapObject = bitmap;
  m_pBitmap = bitmap != nullptr ? bitmap->Data() : nullptr;
  return old;
}

void* CDC::SelectStockObject(int object) {
  // The range tests depend on Windows numbering the stock brushes 0 to 5 and the pens 6 to 8
  // without gaps. Any other object returns null and leaves the selection as it was.
  if (object >= WHITE_BRUSH && object <= NULL_BRUSH) return SelectObject(&StockBrush(object));
  if (object >= WHITE_PEN && object <= NULL_PEN) return SelectObject(&StockPen(object));
  return nullptr;
}

int CDC::GetDeviceCaps(int index) const {
  switch (index) {
    case BITSPIXEL: return m_pBitmap != nullptr && m_pBitmap->mono ? 1 : 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return 0;
    case SIZEPALETTE: return 0;
    case LOGPIXELSX: return m_bPrinting ? m_printDpi.cx : AFX_SCREEN_DPI;
    case LOGPIXELSY: return m_bPrinting ? m_printDpi.cy : AFX_SCREEN_DPI;
    // A page size exists only while printing. Otherwise both dimensions are 0, so callers must not
    // divide by them unchecked.
    case HORZRES: return m_bPrinting ? m_printPage.cx : 0;
    case VERTRES: return m_bPrinting ? m_printPage.cy : 0;
    default: return 0;
  }
}

void CDC::RasterFill(const CRect& rect, COLORREF colour) { Fill(m_pBitmap, rect, colour); }

// Inverting twice restores the pixels, which DrawFocusRect builds on. The mask keeps the
// complement within 24 bits: 0xFF0000 becomes 0x00FFFF, without the top byte that ~ would set.
void CDC::RasterInvert(const CRect& rect) {
  if (m_pBitmap == nullptr) return;
  CRect r = Clip(*m_pBitmap, rect);
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) m_pBitmap->Set(x, y, ~m_pBitmap->At(x, y) & 0xFFFFFF);
}

// Image pixel (i, j) lands on (x + i, y + j), and positions outside the bitmap are skipped one by
// one, so negative origins are fine. Since the test for a missing pixel looks at the bits of
// kNoPixel, real colours in an image must not carry them.
void CDC::RasterBlit(int x, int y, const AfxBitmapData& image, DWORD rop, COLORREF pattern) {
  if (m_pBitmap == nullptr) return;
  for (int j = 0; j < image.height; ++j)
    for (int i = 0; i < image.width; ++i) {
      COLORREF src = image.At(i, j);
      if ((src & kNoPixel) != 0 || !Inside(*m_pBitmap, x + i, y + j)) continue;
      COLORREF out;
      AfxApplyRop(rop, m_pBitmap->At(x + i, y + j), src, pattern, &out);
      m_pBitmap->Set(x + i, y + j, out);
    }
}

void CDC::FillSolidRect(const CRect& rect, COLORREF colour) { RasterFill(rect, colour); }

void CDC::FrameRect(const CRect& r, COLORREF c) {
  // Without this check a rectangle of zero width would still get its left and right strips, as
  // these are built one pixel wide from a single edge.
  if (r.IsRectEmpty()) return;
  RasterFill(CRect(r.left, r.top, r.right, r.top + 1), c);
  RasterFill(CRect(r.left, r.bottom - 1, r.right, r.bottom), c);
  RasterFill(CRect(r.left, r.top, r.left + 1, r.bottom), c);
  RasterFill(CRect(r.right - 1, r.top, r.right, r.bottom), c);
}

void CDC::Line(CPoint from, CPoint to, COLORREF colour) {
  CPen pen(PS_SOLID, 1, colour);
  // The pen and the dash step are borrowed for one solid line and restored afterwards, so a dashed
  // outline in progress continues its pattern. The pen is a local object, so its address must not
  // stay in m_pPen after the return.
  int step = m_penStep;
  m_penStep = 0;
  CPen* old = m_pPen;
  m_pPen = &pen;
  CDC::PenLine(from, to);
  m_pPen = old;
  m_penStep = step;
}

void CDC::DrawText(const CString& text, const CRect& rect, UINT format) {
  // Colour and font are read from the context at the moment of the call, so DrawState can change
  // m_text between two calls. A monochrome bitmap gets no text.
  if (m_pBitmap != nullptr && !m_pBitmap->mono) AfxBackendDrawText(*m_pBitmap, text, rect, format, m_text, m_pFont);
}

void CDC::Polygon(const CPoint* pts, int count, COLORREF colour) {
  if (!HasSurface() || count < 3) return;
  // Even-odd fill of the pixel centres, a span at a time.
  LONG top = pts[0].y, bottom = pts[0].y;
  for (int i = 1; i < count; ++i) top = std::min(top, pts[i].y), bottom = std::max(bottom, pts[i].y);
  for (LONG y = top; y <= bottom; ++y) {
    // Vertices have whole coordinates, so a row centre at y + 0.5 never meets one. Each crossing
    // is therefore counted once, horizontal edges give none, and the division below cannot be by
    // zero.
    double cy = y + 0.5;
    std::vector<double> xs;
    for (int i = 0, j = count - 1; i < count; j = i++) {
      const CPoint &a = pts[i], &b = pts[j];
      if ((a.y <= cy) != (b.y <= cy)) xs.push_back(a.x + (cy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y));
    }
    std::sort(xs.begin(), xs.end());
    // Crossings pair up as entry and exit. For the triangle (0,0), (4,0), (0,4), row 0 is crossed
    // at 0 and 3.5, which rounds to the span 0 to 4 and fills pixels 0 to 3; row 1 ends at 2.5 and
    // fills 0 to 2.
    for (size_t k = 0; k + 1 < xs.size(); k += 2)
      RasterFill(CRect(static_cast<LONG>(xs[k] + 0.5), y, static_cast<LONG>(xs[k + 1] + 0.5), y + 1), colour);
  }
}

CSize CDC::GetTextExtent(const CString& text) { return AfxGetTextExtent(text); }

int CDC::GetLineHeight() { return AfxGetTextExtent("x").cy; }

COLORREF CDC::SetPixel(int x, int y, COLORREF colour) {
  // With no bitmap the pixel is passed to RasterFill, and HasSurface() decides between the colour
  // and CLR_INVALID. With a bitmap the stored value is read back, so the caller learns what it
  // really holds.
  if (m_pBitmap == nullptr) {
    RasterFill(CRect(x, y, x + 1, y + 1), colour);
    return HasSurface() ? colour & 0xFFFFFF : CLR_INVALID;
  }
  if (!Inside(*m_pBitmap, x, y)) return CLR_INVALID;
  m_pBitmap->Set(x, y, colour);
  return m_pBitmap->At(x, y);
}

COLORREF CDC::GetPixel(int x, int y) const {
  if (m_pBitmap == nullptr || !Inside(*m_pBitmap, x, y)) return CLR_INVALID;
  return m_pBitmap->At(x, y);
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, DWORD rop) {
  // Equal source and target sizes let StretchBlt copy whole row spans when both bitmaps are of the
  // same kind.
  return StretchBlt(x, y, width, height, src, xSrc, ySrc, width, height, rop);
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* src, int xSrc, int ySrc, int srcWidth, int srcHeight,
                     DWORD rop) {
  // Zero and negative sizes are refused, so this never mirrors an image.
  if (!HasSurface() || width <= 0 || height <= 0) return FALSE;
  // Operations whose code does not depend on the source need none.
  DWORD code = (rop >> 16) & 0xFF;
  // The code is a truth table indexed by pattern, source and destination bits, with the source as
  // bit 1 of the index. Shifting by 2 lines up the entries for source 1 with those for source 0;
  // if they agree, the source is irrelevant. SRCCOPY (0xCC) compares 0x33 with 0 and needs it,
  // PATCOPY (0xF0) compares 0x30 with 0x30 and does not.
  bool usesSource = ((code >> 2) & 0x33) != (code & 0x33);
  const AfxBitmapData* s = src != nullptr ? src->m_pBitmap : nullptr;
  if (usesSource && (s == nullptr || srcWidth <= 0 || srcHeight <= 0)) return FALSE;
  bool monoTarget = m_pBitmap != nullptr && m_pBitmap->mono;
  COLORREF pat = m_pBrush != nullptr ? m_pBrush->m_colour : 0xFFFFFF;
  // A monochrome target knows two values, so every brush colour but black counts as white.
  if (monoTarget) pat = pat == 0 ? 0 : 0xFFFFFF;
  // The source scaled to the destination and converted to its kind, read
  // before anything is written (the same bitmap may be both).
  AfxBitmapData image;
  image.width = width, image.height = height;
  // When a source is used, positions that map outside it keep the marker and leave the target
  // untouched. Without one, 0 stands in as an ordinary pixel, so that RasterBlit applies the
  // operation everywhere.
  image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), usesSource ? kNoPixel : 0);
  if (usesSource && srcWidth == width && srcHeight == height && s->mono == monoTarget) {
    // Unscaled and of the same kind: whole spans of the rows.
    int from = std::max(0, -xSrc), to = std::min(width, s->width - xSrc);
    // Columns outside the source are cut off beforehand. With xSrc -2, width 10 and a source 5
    // wide, from is 2 and to is 7: source columns 0 to 4 go to image columns 2 to 6.
    for (int j = 0; j < height && from < to; ++j) {
      int sy = ySrc + j;
      if (sy < 0 || sy >= s->height) continue;
      const COLORREF* in = s->pixels.data() + static_cast<size_t>(sy) * static_cast<size_t>(s->width) + (xSrc + from);
      COLORREF* out = image.pixels.data() + static_cast<size_t>(j) * static_cast<size_t>(width) + from;
      for (int i = from; i < to; ++i) *out++ = *in++ & 0xFFFFFF;
    }
  } else if (usesSource)
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) {
        // Each target pixel takes one source pixel, rounded down: widening 2 to 4 reads columns 0,
        // 0, 1, 1, and narrowing 4 to 2 reads 0 and 2. The product is formed in 64 bits because
        // two large int sizes could overflow.
        int sx = xSrc + static_cast<int>(static_cast<int64_t>(i) * srcWidth / width);
        int sy = ySrc + static_cast<int>(static_cast<int64_t>(j) * srcHeight / height);
        if (!Inside(*s, sx, sy)) continue;
        COLORREF c = s->At(sx, sy);
        // Monochrome to colour uses the target context's colours: 0 becomes its text colour, the
        // rest its background. The other way round, the source context's background colour
        // decides: pixels equal to it turn white, all others black.
        if (s->mono && !monoTarget) c = c == 0 ? m_text : m_bk;
        else if (!s->mono && monoTarget) c = c == (src->m_bk & 0xFFFFFF) ? 0xFFFFFF : 0;
        image.pixels[static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(i)] = c & 0xFFFFFF;
      }
  RasterBlit(x, y, image, rop, pat);
  return TRUE;
}

BOOL CDC::PatBlt(int x, int y, int width, int height, DWORD rop) {
  bool patterned = m_pBrush != nullptr && m_pBrush->m_kind != AFX_BRUSH_SOLID && !m_pBrush->m_null;
  // StretchBlt knows the brush only as one colour and ignores m_rop2. Brushes whose colour varies
  // by pixel, and PATCOPY under a drawing mode other than R2_COPYPEN, therefore go to
  // RasterPattern.
  if ((patterned && (rop == PATCOPY || rop == PATINVERT)) || (rop == PATCOPY && m_rop2 != R2_COPYPEN)) {
    if (!HasSurface() || width <= 0 || height <= 0) return FALSE;
    RasterPattern(CRect(x, y, x + width, y + height), rop);
    return TRUE;
  }
  return StretchBlt(x, y, width, height, nullptr, 0, 0, 0, 0, rop);
}

void CDC::RasterPattern(const CRect& rect, DWORD rop) {
  if (m_pBitmap == nullptr) return;
  CRect r = Clip(*m_pBitmap, rect);
  CBrush solid(0xFFFFFF);
  const CBrush& b = m_pBrush != nullptr ? *m_pBrush : solid;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) {
      // The pattern is asked for at bitmap coordinates, not relative to the rectangle, so
      // adjoining fills share one origin. Positions without a pattern pixel keep what the bitmap
      // had.
      COLORREF pat = b.PatternAt(x, y, m_text, m_bk, m_bkMode != TRANSPARENT);
      if ((pat & kNoPixel) != 0) continue;
      if (m_pBitmap->mono) pat = pat == 0 ? 0 : 0xFFFFFF;
      COLORREF dst = m_pBitmap->At(x, y), out = 0;
      // PATCOPY obeys the context's drawing mode m_rop2, while other operations follow their own
      // code with 0 as the source.
      if (rop == PATCOPY) out = AfxApplyRop2(m_rop2, pat, dst);
      else AfxApplyRop(rop, dst, 0, pat, &out);
      m_pBitmap->Set(x, y, out);
    }
}

int CDC::SetDIBitsToDevice(int x, int y, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan, UINT numScans,
                           const void* bits, const BITMAPINFO* info, UINT usage) {
  if (!HasSurface() || info == nullptr || bits == nullptr || usage == DIB_PAL_COLORS) return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // A negative biHeight marks a DIB stored top row first; the row arithmetic here needs the plain
  // count.
  LONG imageHeight = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Entries in the colour table: three masks for BI_BITFIELDS, else biClrUsed capped at 256, else
  // the full table for up to 8 bits (16 entries at 4 bits) and none above.
  int n = h.biCompression == BI_BITFIELDS ? 3 : h.biClrUsed != 0 ? static_cast<int>(std::min<DWORD>(h.biClrUsed, 256))
                                               : h.biBitCount <= 8 ? 1 << h.biBitCount : 0;
  // The bits handed over are the rows startScan onwards (from the bottom).
  BITMAPINFOHEADER band = h;
  band.biHeight = static_cast<LONG>(std::min<UINT>(numScans, static_cast<UINT>(imageHeight)));
  if (band.biHeight <= 0 || startScan >= static_cast<UINT>(imageHeight)) return 0;
  // Run-length data has no size that follows from its dimensions, so the header's own figure is
  // used. Other formats are row bytes times the rows in the band.
  size_t bytes = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4
                     ? h.biSizeImage
                     : static_cast<size_t>(AfxDibRowBytes(h.biWidth, h.biBitCount) * static_cast<uint64_t>(band.biHeight));
  // When the band is the whole image, the signed height returns, so a top-down DIB is still
  // decoded as one.
  if (startScan == 0 && band.biHeight == imageHeight) band.biHeight = h.biHeight;
  std::vector<COLORREF> px;
  if (!AfxDibToPixels(band, info->bmiColors, n, static_cast<const BYTE*>(bits), bytes, px)) return 0;
  int bandHeight = band.biHeight < 0 ? -band.biHeight : band.biHeight;
  // The destination rows whose source row (y from the image's top) lies in
  // the band, as one image with the pixels outside the DIB left out.
  AfxBitmapData image;
  image.width = static_cast<int>(width), image.height = static_cast<int>(height);
  image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), kNoPixel);
  int drawn = 0;
  for (int dy = 0; dy < static_cast<int>(height); ++dy) {
    int srcTop = ySrc + dy;
    // Scans count from the bottom, ySrc rows from the top. With 10 rows, startScan 2 and 3 scans,
    // the band holds rows 5 to 7 from the top: srcTop 7 gives inBand 0 and bandTop 2, the band's
    // last row, and srcTop 5 gives bandTop 0.
    int inBand = imageHeight - 1 - srcTop - static_cast<int>(startScan);
    if (srcTop < 0 || srcTop >= imageHeight || inBand < 0 || inBand >= bandHeight) continue;
    int bandTop = bandHeight - 1 - inBand;
    for (int dx = 0; dx < static_cast<int>(width); ++dx) {
      int sx = xSrc + dx;
      if (sx < 0 || sx >= h.biWidth) continue;
      image.pixels[static_cast<size_t>(dy) * width + static_cast<size_t>(dx)] =
          px[static_cast<size_t>(bandTop) * static_cast<size_t>(h.biWidth) + static_cast<size_t>(sx)];
    }
    // This counts rows found in the band, before RasterBlit clips them to the bitmap, so the
    // result can exceed the rows that became visible.
    ++drawn;
  }
  RasterBlit(x, y, image, SRCCOPY, 0);
  return drawn;
}

int CDC::StretchDIBits(int x, int y, int width, int height, int xSrc, int ySrc, int srcWidth, int srcHeight,
                       const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (!HasSurface() || info == nullptr || bits == nullptr || usage == DIB_PAL_COLORS) return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  int n = h.biCompression == BI_BITFIELDS ? 3 : h.biClrUsed != 0 ? static_cast<int>(std::min<DWORD>(h.biClrUsed, 256))
                                               : h.biBitCount <= 8 ? 1 << h.biBitCount : 0;
  size_t bytes = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4
                     ? h.biSizeImage
                     : static_cast<size_t>(AfxDibRowBytes(h.biWidth, h.biBitCount) *
                                           static_cast<uint64_t>(h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight));
  std::vector<COLORREF> px;
  if (!AfxDibToPixels(h, info->bmiColors, n, static_cast<const BYTE*>(bits), bytes, px)) return 0;
  // A temporary bitmap of the image, then an ordinary stretch.
  CBitmap image;
  if (!image.CreateBitmap(h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, 1, 32, nullptr)) return 0;
  // The decoded pixels replace the new bitmap's own, so their number must match the width and
  // height passed to CreateBitmap.
  image.Data()->pixels = std::move(px);
  // Declared after the image, this context is destroyed first and never outlives the bitmap
  // selected in it.
  CDC source;
  source.CreateCompatibleDC(this);
  source.SelectObject(&image);
  return CDC::StretchBlt(x, y, width, height, &source, xSrc, ySrc, srcWidth, srcHeight, rop) ? srcHeight : 0;
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
  // As the class library composes it: top and left, then right and bottom.
  RasterFill(CRect(x, y, x + cx - 1, y + 1), topLeft);
  RasterFill(CRect(x, y, x + 1, y + cy - 1), topLeft);
  // The right and bottom strips run the full length while the top and left ones stop a pixel
  // short, so the top right and bottom left corners take the bottomRight colour.
  RasterFill(CRect(x + cx - 1, y, x + cx, y + cy), bottomRight);
  RasterFill(CRect(x, y + cy - 1, x + cx, y + cy), bottomRight);
}

void CDC::InvertRect(const CRect& rect) { RasterInvert(rect); }

BOOL CDC::ExtTextOut(int x, int y, UINT options, const CRect* rect, const CString& text) {
  // The background has to go down before the text, or it would cover it.
  if ((options & ETO_OPAQUE) != 0 && rect != nullptr) RasterFill(*rect, m_bk);
  CSize e = GetTextExtent(text);
  DrawText(text, CRect(x, y, x + e.cx, y + e.cy), DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
  return TRUE;
}

int CDC::DrawText(const CString& text, CRect* rect, UINT format) {
  if (rect == nullptr) return 0;
  // Only DT_CALCRECT gets past this point. It draws nothing and resizes the rectangle to the
  // measured text, keeping its top left corner.
  if ((format & DT_CALCRECT) == 0) {
    DrawText(text, *rect, format);
    return GetLineHeight();
  }
  int lineHeight = GetLineHeight();
  if ((format & DT_SINGLELINE) != 0 || (format & DT_WORDBREAK) == 0) {
    // Prefix marks take up no room on screen, so they are removed before measuring unless
    // DT_NOPREFIX makes them ordinary characters.
    CSize e = GetTextExtent((format & DT_NOPREFIX) != 0 ? text : AfxStripPrefix(text));
    rect->right = rect->left + e.cx, rect->bottom = rect->top + e.cy;
    return e.cy;
  }
  // Word breaks: lines as wide as the rectangle allows, broken at blanks.
  LONG limit = rect->Width(), widest = 0;
  int lines = 0;
  const std::string& s = text.str();
  size_t start = 0;
  // The comparison includes the end of the text, so "a\n" counts as two lines and an empty text as
  // one.
  while (start <= s.size()) {
    size_t end = s.find('\n', start);
    std::string para = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string line;
    size_t i = 0;
    do {
      size_t blank = para.find(' ', i);
      std::string word = para.substr(i, blank == std::string::npos ? std::string::npos : blank - i);
      std::string tryLine = line.empty() ? word : line + " " + word;
      // Words are added while the line still fits. At 10 units a character and a limit of 50, "aa
      // bbb cc" breaks into three lines, the widest 30. A single word over the limit is kept whole
      // on its own line, so the result may be wider than the rectangle was.
      if (!line.empty() && GetTextExtent(tryLine.c_str()).cx > limit) {
        widest = std::max(widest, GetTextExtent(line.c_str()).cx), ++lines;
        line = word;
      } else {
        line = tryLine;
      }
      // Going one past the end finishes the loop after the last word. A trailing blank leaves i
      // equal to the size, which allows one more round with an empty word.
      i = blank == std::string::npos ? para.size() + 1 : blank + 1;
    } while (i <= para.size());
    widest = std::max(widest, GetTextExtent(line.c_str()).cx), ++lines;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  rect->right = rect->left + widest, rect->bottom = rect->top + lines * lineHeight;
  return lines * lineHeight;
}

BOOL CDC::TextOut(int x, int y, const CString& text) { return ExtTextOut(x, y, 0, nullptr, text); }

void CDC::PenPixel(int x, int y, const CPen& pen) {
  std::vector<int> pattern = Pattern(pen.m_style);
  bool on = true;
  if (!pattern.empty()) {
    int period = 0;
    for (int p : pattern) period += p;
    // The step is reduced to a place within one period and walked through the entries. For
    // PS_DASHDOT the period is 24; step 16 passes 9, then 6, and has 1 left inside the third
    // entry, index 2, so the pixel is drawn.
    int at = m_penStep % period;
    for (size_t i = 0; i < pattern.size(); ++i) {
      if (at < pattern[i]) {
        on = i % 2 == 0;
        break;
      }
      at -= pattern[i];
    }
  }
  // Gaps must advance the step too, or the pattern would stay in its first gap for good.
  ++m_penStep;
  if (!on) return;
  // Wide pens are squares around the point: width 3 covers x - 1 to x + 1, width 2 covers x and x
  // + 1.
  int w = pen.m_width, lo = -(w - 1) / 2;
  RasterFill(CRect(x + lo, y + lo, x + lo + w, y + lo + w), pen.m_colour);
}

void CDC::PenLine(CPoint from, CPoint to) {
  CPen black(PS_SOLID, 1, 0);
  const CPen& pen = m_pPen != nullptr ? *m_pPen : black;
  if (pen.m_style == PS_NULL) return;
  // Bresenham, the end point left out.
  int x = from.x, y = from.y, dx = std::abs(to.x - from.x), dy = -std::abs(to.y - from.y);
  // Since dy is negative, err balances both directions, and both tests below must use the e2 taken
  // before err changes. From (0,0) to (4,2) this draws (0,0), (1,1), (2,1) and (3,2). Leaving out
  // the end lets joined lines share a corner without drawing it twice. The dash step is not reset
  // here, so a pattern runs on around corners.
  int sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1, err = dx + dy;
  while (x != to.x || y != to.y) {
    PenPixel(x, y, pen);
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

BOOL CDC::LineTo(int x, int y) {
  PenLine(m_pos, CPoint(x, y));
  m_pos = CPoint(x, y);
  return TRUE;
}

BOOL CDC::Rectangle(int x1, int y1, int x2, int y2) {
  if (m_pBrush == nullptr || !m_pBrush->m_null) RasterFill(CRect(x1 + 1, y1 + 1, x2 - 1, y2 - 1), m_pBrush != nullptr ? m_pBrush->m_colour : 0xFFFFFF);
  CPoint old = MoveTo(x1, y1);
  // Right and bottom edges are exclusive, hence the - 1. Each side omits its end point and the
  // next side begins there, so the four close the outline. Afterwards the current position goes
  // back to where it was.
  LineTo(x2 - 1, y1), LineTo(x2 - 1, y2 - 1), LineTo(x1, y2 - 1), LineTo(x1, y1);
  m_pos = old;
  return TRUE;
}

BOOL CDC::Ellipse(int x1, int y1, int x2, int y2) {
  if (!HasSurface() || x2 <= x1 || y2 <= y1) return FALSE;
  double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0, rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0;
  COLORREF fill = m_pBrush != nullptr ? m_pBrush->m_colour : 0xFFFFFF;
  COLORREF edge = m_pPen != nullptr ? m_pPen->m_colour : 0;
  bool noPen = m_pPen != nullptr && m_pPen->m_style == PS_NULL, noFill = m_pBrush != nullptr && m_pBrush->m_null;
  for (int y = y1; y < y2; ++y) {
    // Half the row's width follows from the ellipse equation at the row's centre; the max keeps
    // rounding from giving the root a negative value. In a 10 by 10 box, row 0 has t = -0.9 and
    // half about 2.18, which covers pixels 3 to 6.
    double t = (y + 0.5 - cy) / ry, half = rx * std::sqrt(std::max(0.0, 1 - t * t));
    int a = static_cast<int>(cx - half + 0.5), b = static_cast<int>(cx + half + 0.5);
    for (int x = a; x < b; ++x) {
      bool onEdge = x == a || x == b - 1 || y == y1 || y == y2 - 1;
      // With a null pen the edge pixels fall through to the fill, so the interior reaches the full
      // shape.
      if (onEdge && !noPen) RasterFill(CRect(x, y, x + 1, y + 1), edge);
      else if (!noFill) RasterFill(CRect(x, y, x + 1, y + 1), fill);
    }
  }
  return TRUE;
}

void CDC::DrawFocusRect(const CRect& r) {
  if (!HasSurface() || r.IsRectEmpty()) return;
  auto flip = [&](LONG x, LONG y) {
    // Every other pixel is inverted, chosen by its position in the context and not in the
    // rectangle. Drawing the same rectangle again removes it.
    if (((x + y) & 1) == 0) RasterInvert(CRect(x, y, x + 1, y + 1));
  };
  for (LONG x = r.left; x < r.right; ++x) flip(x, r.top), flip(x, r.bottom - 1);
  // The columns leave out the first and last row, because a corner inverted twice would vanish.
  for (LONG y = r.top + 1; y < r.bottom - 1; ++y) flip(r.left, y), flip(r.right - 1, y);
}

int CDC::GetClipBox(CRect* rect) const {
  if (rect == nullptr) return 0;
  *rect = m_pBitmap != nullptr ? CRect(0, 0, m_pBitmap->width, m_pBitmap->height) : CRect();
  return m_pBitmap != nullptr ? 2 : 1;  // SIMPLEREGION, NULLREGION
}

void CDC::DrawImage(int x, int y, const AfxBitmapData& image, UINT) { RasterBlit(x, y, image, SRCCOPY, 0); }

namespace {

// A shape's ink in one colour, the rest left out.
AfxBitmapData Ink(const AfxBitmapData& from, const std::vector<bool>& ink, COLORREF colour) {
  AfxBitmapData out = from;
  out.mono = false;
  // The ink vector must have one entry for each pixel, in the same order.
  for (size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = ink[i] ? colour : AFX_NO_PIXEL;
  return out;
}

}  // namespace

BOOL CDC::DrawFrameControl(const CRect& r, UINT type, UINT state) {
  if (type != DFC_BUTTON && type != DFC_SCROLL) return FALSE;
  if (type == DFC_SCROLL && (state & 0xFF) == DFCS_SCROLLSIZEGRIP) {
    // Three pairs of diagonal grooves in the bottom right corner.
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 2; ++i) {
        // The distances from the corner run 3, 4, 7, 8, 11, 12, a highlight line beside a shadow
        // line each time. The end point at r.right is outside the control, but Line omits it.
        int d = 4 * k + 3 + i;
        Line(CPoint(r.right - d, r.bottom - 1), CPoint(r.right, r.bottom - 1 - d), i == 0 ? GetSysColor(COLOR_BTNHIGHLIGHT) : GetSysColor(COLOR_BTNSHADOW));
      }
    return TRUE;
  }
  bool down = (state & (DFCS_PUSHED | DFCS_CHECKED)) != 0;
  RasterFill(r, (state & DFCS_CHECKED) != 0 ? RGB(224, 224, 224) : GetSysColor(COLOR_BTNFACE));
  COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_3DDKSHADOW), shadow = GetSysColor(COLOR_BTNSHADOW);
  if ((state & DFCS_FLAT) != 0) {
    CDC::FrameRect(r, shadow);
  } else {
    // Swapping the edge colours makes the button look sunken; checked buttons share this look with
    // pushed ones.
    COLORREF tl = down ? shadow : light, br = down ? light : dark;
    CDC::Draw3dRect(r.left, r.top, r.Width(), r.Height(), tl, br);
  }
  if (type == DFC_SCROLL) {
    // The arrow: a triangle in the middle, one pixel on when pressed.
    int cx = (r.left + r.right) / 2 + (down ? 1 : 0), cy = (r.top + r.bottom) / 2 + (down ? 1 : 0);
    // The arrow's half width is a quarter of the shorter side, but at least 2 so that small
    // buttons still show one. In a 16 by 16 button, a is 4 and the up arrow runs from (4,10) to
    // (13,10) with its tip at (8,5). The extra + 1 is there because Polygon's spans exclude their
    // right end.
    int a = std::max(2, std::min(r.Width(), r.Height()) / 4);
    CPoint p[3];
    switch (state & 0xFF) {
      case DFCS_SCROLLUP: p[0] = {cx - a, cy + a / 2}, p[1] = {cx + a + 1, cy + a / 2}, p[2] = {cx, cy - a / 2 - 1}; break;
      case DFCS_SCROLLDOWN: p[0] = {cx - a, cy - a / 2}, p[1] = {cx + a + 1, cy - a / 2}, p[2] = {cx, cy + a / 2 + 1}; break;
      case DFCS_SCROLLLEFT: p[0] = {cx + a / 2, cy - a}, p[1] = {cx + a / 2, cy + a + 1}, p[2] = {cx - a / 2 - 1, cy}; break;
      default: p[0] = {cx - a / 2, cy - a}, p[1] = {cx - a / 2, cy + a + 1}, p[2] = {cx + a / 2 + 1, cy}; break;
    }
    CDC::Polygon(p, 3, (state & DFCS_INACTIVE) != 0 ? shadow : RGB(0, 0, 0));
  }
  return TRUE;
}

BOOL CDC::DrawState(CPoint pt, CSize size, HICON icon, CBitmap* bitmap, const CString& text, UINT flags) {
  UINT kind = flags & 0xF;
  bool disabled = (flags & DSS_DISABLED) != 0;
  if (kind == DST_TEXT || kind == DST_PREFIXTEXT) {
    UINT format = DT_SINGLELINE | DT_LEFT | DT_TOP | (kind == DST_TEXT ? DT_NOPREFIX : 0);
    CSize extent = size.cx > 0 ? size : GetTextExtent(text);
    COLORREF old = m_text;
    // The highlight copy, one pixel down and right, has to come first: the shadow copy then covers
    // most of it and the text looks engraved. m_text is borrowed for both and restored below.
    if (disabled) {
      m_text = GetSysColor(COLOR_BTNHIGHLIGHT);
      DrawText(text, CRect(pt.x + 1, pt.y + 1, pt.x + 1 + extent.cx, pt.y + 1 + extent.cy), format);
      m_text = GetSysColor(COLOR_BTNSHADOW);
    }
    DrawText(text, CRect(pt.x, pt.y, pt.x + extent.cx, pt.y + extent.cy), format);
    m_text = old;
    return TRUE;
  }
  AfxBitmapData image;
  std::vector<bool> ink;
  if (kind == DST_ICON) {
    if (icon == nullptr) return FALSE;
    AfxBitmapData mask;
    AfxIconImage(icon, size.cx > 0 ? size.cx : 32, size.cy > 0 ? size.cy : 32, image, mask);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
      // A mask value of 0 marks a pixel that belongs to the icon, so a disabled icon is drawn as
      // its whole silhouette. The other pixels are taken out of the image and leave the target as
      // it is.
      ink.push_back(mask.pixels[i] == 0);
      if (mask.pixels[i] != 0) image.pixels[i] = AFX_NO_PIXEL;
    }
  } else if (kind == DST_BITMAP) {
    if (bitmap == nullptr || bitmap->Data() == nullptr) return FALSE;
    image = *bitmap->Data();
    image.mono = false;
    // Dark pixels form the ink, by weighted brightness: grey 127 counts, grey 128 does not, and
    // pure red (76) counts while pure green (150) does not.
    for (COLORREF c : image.pixels)
      ink.push_back((GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100 < 128);
  } else {
    return FALSE;
  }
  if (!disabled) {
    RasterBlit(pt.x, pt.y, image, SRCCOPY, 0);
    return TRUE;
  }
  RasterBlit(pt.x + 1, pt.y + 1, Ink(image, ink, GetSysColor(COLOR_BTNHIGHLIGHT)), SRCCOPY, 0);
  RasterBlit(pt.x, pt.y, Ink(image, ink, GetSysColor(COLOR_BTNSHADOW)), SRCCOPY, 0);
  return TRUE;
}

BOOL CDC::GrayString(const CString& text, int x, int y) {
  COLORREF old = SetTextColor(GetSysColor(COLOR_GRAYTEXT));
  TextOut(x, y, text);
  SetTextColor(old);
  return TRUE;
}

// A single & is dropped and the character after it kept, a doubled one becomes one &, and a
// trailing one disappears. The underline is a byte index into the result, set by the first mark
// only: "Save &As" gives "Save As" and 5. It is -1 when there is no mark.
CString AfxStripPrefix(const CString& text, int* underline) {
  if (underline != nullptr) *underline = -1;
  std::string out;
  const std::string& s = text.str();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    if (i + 1 >= s.size()) break;
    if (s[i + 1] != '&' && underline != nullptr && *underline < 0) *underline = static_cast<int>(out.size());
    out += s[++i];
  }
  return CString(out.c_str());
}

char AfxMnemonicOf(const CString& text) {
  int at;
  CString shown = AfxStripPrefix(text, &at);
  if (at < 0) return 0;
  char c = shown.GetString()[at];
  // Only ASCII letters are raised, so "E&xit" gives 'X' and a digit stays as it is. Text without a
  // mark returns 0.
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

void CRecordingDC::DrawText(const CString& text, const CRect& rect, UINT format) {
  Call& c = Add("text", rect, m_text);
  c.format = format;
  // The text is recorded as it would appear, without prefix marks. With DT_NOPREFIX it is kept as
  // given and the underline position is not touched.
  c.text = (format & DT_NOPREFIX) != 0 ? text.str() : AfxStripPrefix(text, &c.underline).str();
  LOGFONT lf{};
  if (m_pFont != nullptr && m_pFont->GetLogFont(&lf) != 0) c.escapement = lf.lfEscapement;
}

CString AfxElideWords(const CString& text, int width, const std::function<int(const CString&)>& measure) {
  if (measure(text) <= width) return text;
  const std::string s = text.str();
  // Cuts are tried from the last blank backwards, so the first that fits keeps the most words. At
  // 10 units a character and width 110, "open the file" becomes "open the...". The test for end >
  // 0 also keeps end - 1 from wrapping around.
  for (size_t end = s.rfind(' '); end != std::string::npos && end > 0; end = s.rfind(' ', end - 1)) {
    std::string cut = s.substr(0, end);
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    if (cut.empty()) break;
    CString candidate((cut + "...").c_str());
    if (measure(candidate) <= width) return candidate;
  }
  // One word too wide: whole UTF-8 characters while they fit.
  std::string best;
  for (size_t at = 0; at < s.size();) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves past them and never
    // splits one.
    size_t next = at + 1;
    while (next < s.size() && (static_cast<unsigned char>(s[next]) & 0xC0) == 0x80) ++next;
    std::string trial = s.substr(0, next);
    if (measure(CString((trial + "...").c_str())) > width) break;
    best = trial;
    at = next;
  }
  // If even the dots are too wide, the result is empty.
  return measure(CString("...")) <= width ? CString((best + "...").c_str()) : CString();
}
