/*
 * Keeps bitmaps and palettes as heap records behind raw handles, and converts between
 * device-independent bitmap data and rows of COLORREF stored top row first. Resource loading and
 * CreateDIBitmap both decode through AfxDibToPixels, while GetDIBits goes the other way and
 * matches colours against a table. Each record embeds a wrapper object that FromHandle returns, so
 * a wrapper lives exactly as long as its handle. Raster operations and brush patterns are computed
 * here one pixel at a time, for drawing code to call.
 */
#include "platform/win/gdi.h"

#include "platform/win/dc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/win/dlg.h"
#include "platform/win/wnd.h"

// --- DIB pixels ----------------------------------------------------------------

namespace {

COLORREF FromQuad(const RGBQUAD& q) { return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue); }

// One channel of a masked 16- or 32-bit pixel scaled to 8 bits.
BYTE MaskChannel(DWORD pixel, DWORD mask) {
  // An empty mask has no lowest set bit, so the shift loop below would never find its end.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  DWORD m = mask >> shift;
  int width = 0;
  while (width < 32 && ((m >> width) & 1) != 0) ++width;
  DWORD v = (pixel & mask) >> shift;
  // Channels wider than 8 bits keep their top 8: a 10-bit value is shifted right by 2.
  if (width >= 8) return static_cast<BYTE>(v >> (width - 8));
  // Narrow channels are scaled with rounding so that the full value reaches 255. With mask 0x03E0
  // and pixel 0x0200, v is 16 of 31, and (16 * 255 + 15) / 31 gives 132.
  return static_cast<BYTE>((v * 255 + ((1u << width) - 1) / 2) / ((1u << width) - 1));
}

// Decodes RLE8 (nibbles = false) or RLE4 data into index rows (bottom-up).
void DecodeRle(const BYTE* p, size_t n, int width, int height, bool nibbles, std::vector<BYTE>& index) {
  size_t i = 0;
  int x = 0, y = 0;
  // Writes one index and moves x on. It has no bounds check of its own, so each run is measured
  // against the row before its first put.
  auto put = [&](int v) { index[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x++)] = static_cast<BYTE>(v); };
  // Two bytes must remain for each pair. This also keeps i <= n after the step past the pair, so n
  // - i below cannot wrap.
  while (i + 1 < n && y < height) {
    int count = p[i], value = p[i + 1];
    i += 2;
    if (count > 0) {
      // A run never wraps into the next row; one that is too long ends decoding, and the rows
      // filled so far are kept.
      if (count > width - x) return;
      // In RLE4 the two nibbles of the value alternate, high one first: count 3 with value 0x5A
      // gives 5, 10, 5.
      for (int k = 0; k < count; ++k) put(nibbles ? ((k & 1) == 0 ? value >> 4 : value & 0xF) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0, ++y;
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // delta
      if (i + 1 >= n) return;
      int dx = p[i], dy = p[i + 1];
      i += 2;
      // The target row must exist, because put may write there at once. The column may equal
      // width, since the next run is then refused by its own check.
      if (dx > width - x || dy >= height - y) return;
      x += dx, y += dy;
    } else {  // absolute run, padded to 16 bits
      // Two RLE4 pixels share a byte and an odd count rounds up: 5 pixels take 3 bytes, and the
      // padding step below then skips 4.
      size_t bytes = nibbles ? (static_cast<size_t>(value) + 1) / 2 : static_cast<size_t>(value);
      if (value > width - x || bytes > n - i) return;
      for (int k = 0; k < value; ++k)
        put(nibbles ? ((k & 1) == 0 ? p[i + static_cast<size_t>(k / 2)] >> 4 : p[i + static_cast<size_t>(k / 2)] & 0xF) : p[i + static_cast<size_t>(k)]);
      i += bytes + (bytes & 1);
    }
  }
}

}  // namespace

// Decodes a DIB into w * h colours, top row first whatever the order of the source. False means a
// header it cannot decode; data that ends early still succeeds, with the missing part left at its
// initial value. With BI_BITFIELDS, colours must point to three DWORD masks instead of a colour
// table.
bool AfxDibToPixels(const BITMAPINFOHEADER& h, const RGBQUAD* colours, int colourCount, const BYTE* bits,
                    size_t bitsBytes, std::vector<COLORREF>& pixels) {
  int bpp = h.biBitCount;
  if (h.biWidth <= 0 || h.biHeight == 0 || bits == nullptr) return false;
  // Widened to 64 bits before the sign is changed, as the lowest LONG has no positive counterpart.
  int64_t width = h.biWidth, height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  bool topDown = h.biHeight < 0;
  // A COLORREF takes four bytes, so this limits the pixel buffer to AFX_MAX_GLOBAL_BLOCK. It comes
  // before the narrowing to int and the allocation.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > AFX_MAX_GLOBAL_BLOCK / 4) return false;
  auto w = static_cast<int>(width), hh = static_cast<int>(height);
  pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(hh), 0);
  // An index outside the table gives black instead of a read past its end.
  auto colourOf = [&](int i) { return i < colourCount && colours != nullptr ? FromQuad(colours[i]) : COLORREF{0}; };
  auto store = [&](int x, int rowFromBottom, COLORREF c) {
    // Source rows are counted in file order. In a bottom-up DIB 10 rows high, row 0 lands in
    // output row 9; a top-down one keeps its order.
    int top = topDown ? rowFromBottom : hh - 1 - rowFromBottom;
    pixels[static_cast<size_t>(top) * static_cast<size_t>(w) + static_cast<size_t>(x)] = c;
  };
  if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) {
    // RLE8 goes only with 8 bits and RLE4 only with 4, and run-length data must be bottom-up.
    if ((h.biCompression == BI_RLE8) != (bpp == 8) || (h.biCompression == BI_RLE4) != (bpp == 4) || topDown)
      return false;
    // Zero-filled, so pixels that a delta or an early end skips take colour 0 of the table.
    std::vector<BYTE> index(pixels.size(), 0);
    DecodeRle(bits, bitsBytes, w, hh, h.biCompression == BI_RLE4, index);
    for (int y = 0; y < hh; ++y)
      for (int x = 0; x < w; ++x) store(x, y, colourOf(index[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]));
    return true;
  }
  // The masks in red, green, blue order used when the header brings none: 5-5-5 for 16 bits,
  // replaced by 8-8-8 for 32 bits.
  DWORD masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  if (h.biCompression == BI_BITFIELDS) {
    if ((bpp != 16 && bpp != 32) || colours == nullptr) return false;
    memcpy(masks, colours, sizeof masks);
  } else if (h.biCompression != BI_RGB) {
    return false;
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  uint64_t rowBytes = AfxDibRowBytes(width, bpp);
  for (int y = 0; y < hh; ++y) {
    uint64_t at = static_cast<uint64_t>(y) * rowBytes;
    // Only whole rows are read. The rest stay black, which in a bottom-up DIB means the upper part
    // of the picture.
    if (at + rowBytes > bitsBytes) break;
    const BYTE* row = bits + at;
    for (int x = 0; x < w; ++x) {
      COLORREF c = 0;
      auto ux = static_cast<size_t>(x);
      switch (bpp) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
        case 1: c = colourOf((row[ux / 8] >> (7 - ux % 8)) & 1); break;
        case 4: c = colourOf((row[ux / 2] >> ((ux & 1) == 0 ? 4 : 0)) & 0xF); break;
        case 8: c = colourOf(row[ux]); break;
        case 16: {
          DWORD v = static_cast<DWORD>(row[ux * 2] | (row[ux * 2 + 1] << 8));
          c = RGB(MaskChannel(v, masks[0]), MaskChannel(v, masks[1]), MaskChannel(v, masks[2]));
          break;
        }
        // DIB pixels are stored blue, green, red, so the bytes are taken in reverse.
        case 24: c = RGB(row[ux * 3 + 2], row[ux * 3 + 1], row[ux * 3]); break;
        default: {
          DWORD v;
          // Copied bytewise because nothing guarantees that the row is aligned for a DWORD.
          memcpy(&v, row + ux * 4, 4);
          c = RGB(MaskChannel(v, masks[0]), MaskChannel(v, masks[1]), MaskChannel(v, masks[2]));
          break;
        }
      }
      store(x, y, c);
    }
  }
  return true;
}

// --- Bitmaps -----------------------------------------------------------------

struct HBITMAP__ {
  AfxBitmapData data;
  CBitmap wrapper;  // FromHandle's object; never owns the handle
};

AfxBitmapData* AfxBitmapFromHandle(HBITMAP bitmap) { return bitmap == nullptr ? nullptr : &bitmap->data; }

// Makes a black bitmap and gives its ownership to the caller, to be ended with ::DeleteObject.
// Null for an empty or too large size. The mono flag changes no storage: such a bitmap also holds
// one COLORREF per pixel, and those who fill it must keep to black and white.
HBITMAP AfxCreateBitmap(int width, int height, bool mono) {
  if (width <= 0 || height <= 0 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > AFX_MAX_GLOBAL_BLOCK / 4)
    return nullptr;
  auto b = std::make_unique<HBITMAP__>();
  b->data.width = width, b->data.height = height, b->data.mono = mono;
  b->data.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  // The wrapper points back at its own record, which is what FromHandle hands out.
  b->wrapper.m_hObject = b.get();
  return b.release();
}

BOOL DeleteObject(HBITMAP bitmap) {
  if (bitmap == nullptr) return FALSE;
  // Cleared before the record is destroyed, so that the embedded wrapper no longer refers to it
  // while its members are torn down.
  bitmap->wrapper.m_hObject = nullptr;
  std::unique_ptr<HBITMAP__> owner(bitmap);
  return TRUE;
}

CBitmap* CBitmap::FromHandle(HBITMAP bitmap) { return bitmap == nullptr ? nullptr : &bitmap->wrapper; }

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  // The previous bitmap is given up first, so a failed creation leaves this object empty rather
  // than with its old content.
  DeleteObject();
  bool mono = planes * bitsPerPixel == 1;
  m_hObject = AfxCreateBitmap(width, height, mono);
  if (m_hObject == nullptr) return FALSE;
  if (bits != nullptr) {
    AfxBitmapData& d = *Data();
    const auto* p = static_cast<const BYTE*>(bits);
    // Mono rows are padded to 16 bits, unlike DIB rows: 17 pixels take 4 bytes. Other input is
    // read as four bytes per pixel, blue first, and must be laid out that way.
    size_t rowBytes = mono ? ((static_cast<size_t>(width) + 15) / 16) * 2 : static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const BYTE* row = p + static_cast<size_t>(y) * rowBytes;
        auto ux = static_cast<size_t>(x);
        d.Set(x, y, mono ? (((row[ux / 8] >> (7 - ux % 8)) & 1) != 0 ? 0xFFFFFF : 0)
                         : RGB(row[ux * 4 + 2], row[ux * 4 + 1], row[ux * 4]));
      }
  }
  return TRUE;
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  DeleteObject();
  // The new bitmap is mono only if the DC currently draws on a mono target; without a DC or target
  // it is a colour bitmap.
  bool mono = dc != nullptr && dc->Target() != nullptr && dc->Target()->mono;
  m_hObject = AfxCreateBitmap(width, height, mono);
  return m_hObject != nullptr;
}

// Reads a packed DIB resource: header, then colour table or masks, then pixel data. The result is
// always a colour bitmap, even for a 1-bit source.
BOOL CBitmap::LoadBitmap(HINSTANCE module, UINT id) {
  DeleteObject();
  const auto* res = static_cast<const AfxBitmapResource*>(AfxFindResource(module, RT_BITMAP, id));
  if (res == nullptr || res->size < sizeof(BITMAPINFOHEADER)) return FALSE;
  BITMAPINFOHEADER h;
  // The header is copied out, so the resource bytes need no particular alignment.
  memcpy(&h, res->data, sizeof h);
  if (h.biSize != sizeof h) return FALSE;
  int colours = h.biClrUsed != 0 ? static_cast<int>(h.biClrUsed) : h.biBitCount <= 8 ? 1 << h.biBitCount : 0;
  // The three masks stand where the colour table would be, so they count as three entries of four
  // bytes.
  if (h.biCompression == BI_BITFIELDS) colours = 3;
  if (colours > 256) return FALSE;
  size_t off = sizeof h + static_cast<size_t>(colours) * 4;
  if (off > res->size) return FALSE;
  std::vector<RGBQUAD> table(static_cast<size_t>(colours));
  if (colours > 0) memcpy(table.data(), res->data + sizeof h, table.size() * 4);
  std::vector<COLORREF> px;
  // Decoding comes before the handle is created, so a bad resource leaves nothing to delete.
  if (!AfxDibToPixels(h, table.data(), colours, res->data + off, res->size - off, px)) return FALSE;
  m_hObject = AfxCreateBitmap(h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, false);
  if (m_hObject == nullptr) return FALSE;
  // Replaces the black pixels; both buffers have width * |height| entries, taken from the same
  // header.
  Data()->pixels = std::move(px);
  return TRUE;
}

int CBitmap::GetBitmap(BITMAP* info) const {
  const AfxBitmapData* d = Data();
  if (d == nullptr || info == nullptr) return 0;
  // Reported as 1 or 32 bits a pixel with rows padded to 16 bits, the row layout CreateBitmap
  // reads. A mono width of 17 gives 4 bytes.
  int bits = d->mono ? 1 : 32;
  *info = BITMAP{0, d->width, d->height, static_cast<LONG>(((d->width * bits + 15) / 16) * 2), 1,
                 static_cast<WORD>(bits), nullptr};
  return static_cast<int>(sizeof(BITMAP));
}

// The dimension is only stored for GetBitmapDimension; neither the pixel size nor the pixels
// change. The old value is returned.
CSize CBitmap::SetBitmapDimension(int cx, int cy) {
  AfxBitmapData* d = Data();
  if (d == nullptr) return CSize();
  CSize old = d->dimension;
  d->dimension = CSize(cx, cy);
  return old;
}

CSize CBitmap::GetBitmapDimension() const { return Data() == nullptr ? CSize() : Data()->dimension; }

BOOL CBitmap::Attach(HBITMAP bitmap) {
  // A held bitmap is not replaced silently: the caller must Detach or delete it first.
  if (m_hObject != nullptr || bitmap == nullptr) return FALSE;
  m_hObject = bitmap;
  return TRUE;
}

HBITMAP CBitmap::Detach() {
  HBITMAP h = m_hObject;
  m_hObject = nullptr;
  return h;
}

BOOL CBitmap::DeleteObject() {
  if (m_hObject == nullptr) return FALSE;
  // The FromHandle object lives in the handle: deleting through it ends
  // both, and nothing of this object is touched afterwards.
  HBITMAP h = Detach();
  return ::DeleteObject(h);
}

namespace {

// The weights add up to 100, so white stays 255. Pure green gives 150 and pure red 76, on either
// side of the 128 threshold in CreateDIBitmap.
int Luminance(COLORREF c) { return (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100; }

// Finds the entry with the least squared distance in RGB. Of equal entries the first wins, and an
// exact match ends the search. A bestDist of -1 means that nothing has been compared yet.
int NearestIndex(COLORREF c, const RGBQUAD* table, int count) {
  int best = 0;
  long bestDist = -1;
  for (int i = 0; i < count; ++i) {
    long dr = GetRValue(c) - table[i].rgbRed, dg = GetGValue(c) - table[i].rgbGreen, db = GetBValue(c) - table[i].rgbBlue;
    long dist = dr * dr + dg * dg + db * db;
    if (bestDist < 0 || dist < bestDist) best = i, bestDist = dist;
    if (dist == 0) break;
  }
  return best;
}

// Entries that follow the header: three masks for BI_BITFIELDS, else biClrUsed limited to 256,
// else the full table for the depth, such as 16 for 4 bits and none above 8.
int ColourCountOf(const BITMAPINFOHEADER& h) {
  if (h.biCompression == BI_BITFIELDS) return 3;
  if (h.biClrUsed != 0) return static_cast<int>(std::min<DWORD>(h.biClrUsed, 256));
  return h.biBitCount <= 8 ? 1 << h.biBitCount : 0;
}

// The colour table of a DIB as RGBQUADs (DIB_PAL_COLORS: indexes into the
// selected palette).
std::vector<RGBQUAD> TableOf(const BITMAPINFO* info, UINT usage, const CPalette* palette) {
  int n = ColourCountOf(info->bmiHeader);
  std::vector<RGBQUAD> t(static_cast<size_t>(n));
  if (n == 0) return t;
  if (usage == DIB_PAL_COLORS && info->bmiHeader.biCompression != BI_BITFIELDS) {
    const auto* idx = reinterpret_cast<const WORD*>(info->bmiColors);
    const std::vector<PALETTEENTRY>* pe =
        AfxPaletteEntries(palette != nullptr ? palette->GetSafeHandle() : AfxStockDefaultPalette());
    for (int i = 0; i < n; ++i) {
      size_t k = idx[i];
      // An index outside the palette leaves the zeroed entry, which is black.
      if (pe != nullptr && k < pe->size()) t[static_cast<size_t>(i)] = RGBQUAD{(*pe)[k].peBlue, (*pe)[k].peGreen, (*pe)[k].peRed, 0};
    }
    return t;
  }
  memcpy(t.data(), info->bmiColors, t.size() * sizeof(RGBQUAD));
  return t;
}

// Bytes of pixel data a DIB header describes.
size_t BitsBytesOf(const BITMAPINFOHEADER& h) {
  // The length of run-length data does not follow from the picture size, so the header must state
  // it. With biSizeImage 0 nothing is decoded and every pixel takes colour 0.
  if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) return h.biSizeImage;
  int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  uint64_t n = AfxDibRowBytes(h.biWidth, h.biBitCount) * static_cast<uint64_t>(height);
  return n > AFX_MAX_GLOBAL_BLOCK ? AFX_MAX_GLOBAL_BLOCK : static_cast<size_t>(n);
}

// Decodes a caller's BITMAPINFO and separate bits. The length passed on is derived from the header
// alone, so the caller's buffer must really hold that much.
bool DecodeInfo(const BITMAPINFO* info, const void* bits, UINT usage, const CPalette* palette,
                std::vector<COLORREF>& px) {
  if (info == nullptr || bits == nullptr || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return false;
  std::vector<RGBQUAD> table = TableOf(info, usage, palette);
  return AfxDibToPixels(info->bmiHeader, table.data(), static_cast<int>(table.size()), static_cast<const BYTE*>(bits),
                        BitsBytesOf(info->bmiHeader), px);
}

}  // namespace

// The size comes from header, but the pixels are decoded as info describes them. Without CBM_INIT
// the bitmap is returned black and the bits are not looked at.
HBITMAP CreateDIBitmap(CDC* dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
  if (header == nullptr || header->biWidth <= 0 || header->biHeight == 0) return nullptr;
  bool mono = dc != nullptr && dc->Target() != nullptr && dc->Target()->mono;
  LONG height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  HBITMAP b = AfxCreateBitmap(header->biWidth, height, mono);
  if (b == nullptr || (init & CBM_INIT) == 0) return b;
  std::vector<COLORREF> px;
  // A differing pixel count would break the width * height size that the bitmap's pixel buffer
  // must have. The bitmap already exists here, so it has to be deleted on failure.
  if (!DecodeInfo(info, bits, usage, nullptr, px) || px.size() != b->data.pixels.size()) {
    DeleteObject(b);
    return nullptr;
  }
  if (mono)
    for (COLORREF& c : px) c = Luminance(c) >= 128 ? 0xFFFFFF : 0;
  b->data.pixels = std::move(px);
  return b;
}

// Writes scan lines start to start + lines - 1 as an uncompressed DIB and returns how many were
// written. The header must already give a supported depth and the bitmap's exact size; a negative
// height asks for top-down order.
int GetDIBits(CDC* dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
  AfxBitmapData* d = AfxBitmapFromHandle(bitmap);
  if (d == nullptr || info == nullptr || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return 0;
  if (h.biWidth != d->width || (h.biHeight != d->height && h.biHeight != -d->height)) return 0;
  uint64_t rowBytes = AfxDibRowBytes(h.biWidth, bpp);
  h.biSizeImage = static_cast<DWORD>(rowBytes * static_cast<uint64_t>(d->height));
  // Without a buffer this is a query: biSizeImage has been set, the height is returned, and the
  // colour table is left alone.
  if (bits == nullptr) return d->height;
  // The colour table: black and white for a mask, else the DC's palette or,
  // without one, the halftone palette.
  int n = bpp <= 8 ? 1 << bpp : 0;
  if (bpp <= 8) {
    if (d->mono && bpp == 1) {
      info->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
      info->bmiColors[1] = RGBQUAD{255, 255, 255, 0};
    } else if (usage != DIB_PAL_COLORS) {
      const CPalette* pal = dc != nullptr ? dc->GetCurrentPalette() : nullptr;
      const std::vector<PALETTEENTRY>* pe = AfxPaletteEntries(pal != nullptr ? pal->GetSafeHandle() : AfxHalftonePalette());
      for (int i = 0; i < n; ++i) {
        // A short palette is repeated to fill the table: with 20 entries, slot 20 takes entry 0
        // again.
        const PALETTEENTRY& e = (*pe)[static_cast<size_t>(i) % pe->size()];
        info->bmiColors[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
      }
    }
  }
  auto* out = static_cast<BYTE*>(bits);
  UINT done = 0;
  for (UINT r = start; r < start + lines && r < static_cast<UINT>(d->height); ++r, ++done) {
    int top = h.biHeight < 0 ? static_cast<int>(r) : d->height - 1 - static_cast<int>(r);
    BYTE* row = out + static_cast<size_t>(r - start) * rowBytes;
    // The 1- and 4-bit cases below only set bits, so the row must start at zero. This also clears
    // the padding and the fourth byte of 32-bit pixels.
    memset(row, 0, static_cast<size_t>(rowBytes));
    for (int x = 0; x < d->width; ++x) {
      COLORREF c = d->At(x, top);
      auto ux = static_cast<size_t>(x);
      switch (bpp) {
        case 1: if (NearestIndex(c, info->bmiColors, 2) != 0) row[ux / 8] |= static_cast<BYTE>(0x80 >> (ux % 8)); break;
        case 4: row[ux / 2] |= static_cast<BYTE>(NearestIndex(c, info->bmiColors, 16) << ((ux & 1) == 0 ? 4 : 0)); break;
        case 8: row[ux] = static_cast<BYTE>(NearestIndex(c, info->bmiColors, 256)); break;
        case 24: row[ux * 3] = static_cast<BYTE>(GetBValue(c)), row[ux * 3 + 1] = static_cast<BYTE>(GetGValue(c)), row[ux * 3 + 2] = static_cast<BYTE>(GetRValue(c)); break;
        default: row[ux * 4] = static_cast<BYTE>(GetBValue(c)), row[ux * 4 + 1] = static_cast<BYTE>(GetGValue(c)), row[ux * 4 + 2] = static_cast<BYTE>(GetRValue(c)); break;
      }
    }
  }
  return static_cast<int>(done);
}

// --- Palettes -------------------------------------------------------------------

struct HPALETTE__ {
  std::vector<PALETTEENTRY> entries;
  bool stock = false;
  CPalette wrapper;
};

// Copies the entries into a new record that the caller owns until ::DeleteObject.
HPALETTE AfxCreatePalette(const std::vector<PALETTEENTRY>& entries) {
  auto p = std::make_unique<HPALETTE__>();
  p->entries = entries;
  p->wrapper.m_hObject = p.get();
  return p.release();
}

const std::vector<PALETTEENTRY>* AfxPaletteEntries(HPALETTE palette) {
  return palette == nullptr ? nullptr : &palette->entries;
}

BOOL DeleteObject(HPALETTE palette) {
  // Stock palettes are shared by all callers and refuse deletion.
  if (palette == nullptr || palette->stock) return FALSE;
  palette->wrapper.m_hObject = nullptr;
  std::unique_ptr<HPALETTE__> owner(palette);
  return TRUE;
}

namespace {
HPALETTE MakeStock(std::vector<PALETTEENTRY> entries) {
  HPALETTE p = AfxCreatePalette(entries);
  p->stock = true;
  return p;
}
}  // namespace

// Built on first use and then shared; the stock mark keeps DeleteObject from freeing it.
HPALETTE AfxStockDefaultPalette() {
  static HPALETTE stock = MakeStock({{0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
                                     {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
                                     {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
                                     {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
                                     {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0}});
  return stock;
}

// 256 colours: a 6 x 6 x 6 cube in steps of 51, then 40 greys from 6 to 240. Red varies fastest,
// so the cube index is r + 6 * g + 36 * b; index 41 is (255, 0, 51).
HPALETTE AfxHalftonePalette() {
  static HPALETTE stock = [] {
    std::vector<PALETTEENTRY> e;
    for (int b = 0; b < 6; ++b)
      for (int g = 0; g < 6; ++g)
        for (int r = 0; r < 6; ++r)
          e.push_back(PALETTEENTRY{static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(b * 51), 0});
    for (int i = 1; i <= 40; ++i) e.push_back(PALETTEENTRY{static_cast<BYTE>(i * 6), static_cast<BYTE>(i * 6), static_cast<BYTE>(i * 6), 0});
    return MakeStock(std::move(e));
  }();
  return stock;
}

BOOL CPalette::CreatePalette(const LOGPALETTE* logPalette) {
  DeleteObject();
  if (logPalette == nullptr || logPalette->palNumEntries == 0) return FALSE;
  m_hObject = AfxCreatePalette(std::vector<PALETTEENTRY>(logPalette->palPalEntry, logPalette->palPalEntry + logPalette->palNumEntries));
  return TRUE;
}

int CPalette::GetEntryCount() const {
  const std::vector<PALETTEENTRY>* e = AfxPaletteEntries(m_hObject);
  return e == nullptr ? 0 : static_cast<int>(e->size());
}

UINT CPalette::GetPaletteEntries(UINT start, UINT count, PALETTEENTRY* entries) const {
  const std::vector<PALETTEENTRY>* e = AfxPaletteEntries(m_hObject);
  if (e == nullptr || entries == nullptr) return 0;
  UINT n = 0;
  // Clipped at the end of the palette: from 20 entries, start 18 and count 5 copy two.
  for (; n < count && start + n < e->size(); ++n) entries[n] = (*e)[start + n];
  return n;
}

BOOL CPalette::Attach(HPALETTE palette) {
  if (m_hObject != nullptr || palette == nullptr) return FALSE;
  m_hObject = palette;
  return TRUE;
}

HPALETTE CPalette::Detach() {
  HPALETTE h = m_hObject;
  m_hObject = nullptr;
  return h;
}

BOOL CPalette::DeleteObject() {
  // Tested before Detach, so an object holding a stock palette keeps it when deletion is refused.
  if (m_hObject == nullptr || m_hObject->stock) return FALSE;
  return ::DeleteObject(Detach());
}

CPalette* CPalette::FromHandle(HPALETTE palette) { return palette == nullptr ? nullptr : &palette->wrapper; }

// --- Raster operations ---------------------------------------------------------------

bool AfxApplyRop(DWORD rop, COLORREF d, COLORREF s, COLORREF p, COLORREF* out) {
  // The ternary code's bit i is the result for pattern, source and
  // destination bits (i >> 2, i >> 1, i) & 1: the same for every colour bit.
  DWORD code = (rop >> 16) & 0xFF;
  // Builds the result as a sum of minterms, one for each set bit of the code. For SRCCOPY the code
  // is 0xCC, bits 2, 3, 6 and 7, exactly those with the source bit set, so the result is the
  // source.
  DWORD r = 0;
  for (int i = 0; i < 8; ++i) {
    if (((code >> i) & 1) == 0) continue;
    r |= ((i & 4) != 0 ? p : ~p) & ((i & 2) != 0 ? s : ~s) & ((i & 1) != 0 ? d : ~d);
  }
  *out = r & 0xFFFFFF;
  return true;
}

COLORREF AfxApplyRop2(int mode, COLORREF pen, COLORREF dst) {
  // An unknown mode draws with the plain pen colour.
  if (mode < R2_BLACK || mode > R2_WHITE) mode = R2_COPYPEN;
  // mode - 1 is a truth table over (pen, destination): bit 3 for (1, 1),
  // 2 for (1, 0), 1 for (0, 1), 0 for (0, 0), the same for every colour bit.
  DWORD n = static_cast<DWORD>(mode - 1), p = pen, d = dst, r = 0;
  // R2_XORPEN is 7, so n is 6 and the two middle terms remain: p & ~d | ~p & d. The complements
  // also set the top byte, which the final mask removes.
  if ((n & 8) != 0) r |= p & d;
  if ((n & 4) != 0) r |= p & ~d;
  if ((n & 2) != 0) r |= ~p & d;
  if ((n & 1) != 0) r |= ~p & ~d;
  return r & 0xFFFFFF;
}

// --- Pattern and hatch brushes ---------------------------------------------------------

BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) {
  const AfxBitmapData* b = bitmap != nullptr ? bitmap->Data() : nullptr;
  if (b == nullptr || b->width <= 0 || b->height <= 0) return FALSE;
  // The brush takes its own 8 x 8 copy. A smaller bitmap is repeated, with width 3 giving columns
  // 0 1 2 0 1 2 0 1; of a larger one only the top left corner is used.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) m_pattern[y * 8 + x] = b->At(x % b->width, y % b->height) & 0xFFFFFF;
  m_monoPattern = b->mono;
  m_kind = AFX_BRUSH_PATTERN, m_null = false, m_created = true;
  return TRUE;
}

BOOL CBrush::CreateHatchBrush(int style, COLORREF colour) {
  if (style < HS_HORIZONTAL || style > HS_DIAGCROSS) return FALSE;
  m_kind = AFX_BRUSH_HATCH, m_hatch = style, m_colour = colour & 0xFFFFFF, m_null = false, m_created = true;
  return TRUE;
}

// Gives the brush colour at a point, repeating every 8 pixels both ways. AFX_NO_PIXEL marks a
// hatch gap with a transparent background, where the caller must leave the destination as it is.
COLORREF CBrush::PatternAt(int x, int y, COLORREF text, COLORREF bk, bool opaque) const {
  // The mask, unlike %, also works for negative coordinates: -1 gives 7, so the pattern runs on
  // across zero.
  int px = x & 7, py = y & 7;
  if (m_kind == AFX_BRUSH_PATTERN) {
    COLORREF c = m_pattern[py * 8 + px];
    // In a mono pattern black stands for the text colour and white for the background, chosen at
    // drawing time.
    return m_monoPattern ? (c == 0 ? text & 0xFFFFFF : bk & 0xFFFFFF) : c;
  }
  if (m_kind == AFX_BRUSH_HATCH) {
    bool line = false;
    switch (m_hatch) {
      case HS_HORIZONTAL: line = py == 7; break;
      case HS_VERTICAL: line = px == 7; break;
      case HS_FDIAGONAL: line = px == py; break;
      case HS_BDIAGONAL: line = px + py == 7; break;
      case HS_CROSS: line = px == 7 || py == 7; break;
      default: line = px == py || px + py == 7; break;
    }
    if (line) return m_colour;
    return opaque ? bk & 0xFFFFFF : AFX_NO_PIXEL;
  }
  return m_colour & 0xFFFFFF;
}

// Packs a picture written as text into the DIB layout that CBitmap::LoadBitmap reads: header, 16
// colours, 4-bit rows. There must be height strings of at least width characters, each 0-9 or
// upper-case A-F.
AfxArtBitmap::AfxArtBitmap(int width, int height, const char* const* rows) {
  static const RGBQUAD table[16] = {
      {0, 0, 0, 0},       {0, 0, 128, 0},     {0, 128, 0, 0},     {0, 128, 128, 0}, {128, 0, 0, 0},   {128, 0, 128, 0},
      {128, 128, 0, 0},   {192, 192, 192, 0}, {128, 128, 128, 0}, {0, 0, 255, 0},   {0, 255, 0, 0},   {0, 255, 255, 0},
      {255, 0, 0, 0},     {255, 0, 255, 0},   {255, 255, 0, 0},   {255, 255, 255, 0}};
  BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), width, height, 1, 4, BI_RGB, 0, 0, 0, 16, 0};
  const size_t row = AfxDibRowBytes(width, 4);
  m_bytes.resize(sizeof h + sizeof table + row * static_cast<size_t>(height));
  memcpy(m_bytes.data(), &h, sizeof h);
  memcpy(m_bytes.data() + sizeof h, table, sizeof table);
  BYTE* bits = m_bytes.data() + sizeof h + sizeof table;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const char c = rows[y][x];
      // The character is the colour index: 'C' gives 12, which is bright blue, as table entries
      // are blue first.
      const BYTE v = static_cast<BYTE>(c <= '9' ? c - '0' : c - 'A' + 10);
      // Text runs from the top down but the DIB is bottom-up, so the first string goes into the
      // last row.
      BYTE& b = bits[static_cast<size_t>(height - 1 - y) * row + static_cast<size_t>(x / 2)];
      // Two pixels share a byte, the even one in the high nibble. The OR relies on the zeros that
      // resize put there.
      b |= x % 2 == 0 ? static_cast<BYTE>(v << 4) : v;
    }
  // Points into m_bytes, so that buffer must not be resized while the resource is in use.
  m_res = AfxBitmapResource{m_bytes.data(), m_bytes.size()};
}
