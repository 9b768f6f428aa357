// The drawing objects of the window layer: movable memory blocks, the DIB
// records of .bmp images, device bitmaps, palettes, pens and brushes, and the
// DIB conversions the device contexts use. Device bitmaps are pixel buffers
// of COLORREF values (0x00BBGGRR) kept in the process, headless and under Qt
// alike, so raster operations give the same pixels with either back end.
// Displays are true colour: palettes are kept, never realised.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/afx/afx.h"
#include "platform/afx/afxmem.h"
#include "platform/win/winmsg.h"

// Movable memory blocks (GlobalAlloc ...): platform/afx/afxmem.h.

// --- DIB records (little-endian, packed as in a .bmp file) ------------------

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
struct BITMAPCOREHEADER {
  DWORD bcSize;
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
};
struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct RGBTRIPLE {
  BYTE rgbtBlue, rgbtGreen, rgbtRed;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
struct BITMAPCOREINFO {
  BITMAPCOREHEADER bmciHeader;
  RGBTRIPLE bmciColors[1];
};
static_assert(sizeof(BITMAPFILEHEADER) == 14 && offsetof(BITMAPFILEHEADER, bfOffBits) == 10);
static_assert(sizeof(BITMAPINFOHEADER) == 40 && offsetof(BITMAPINFOHEADER, biClrImportant) == 36);
static_assert(sizeof(BITMAPCOREHEADER) == 12 && offsetof(BITMAPCOREHEADER, bcBitCount) == 10);
static_assert(sizeof(RGBQUAD) == 4 && sizeof(RGBTRIPLE) == 3);
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;
using LPBITMAPINFO = BITMAPINFO*;

constexpr WORD DIB_HEADER_MARKER = 0x4D42;  // "BM"
constexpr DWORD BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
constexpr UINT DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;
constexpr DWORD CBM_INIT = 0x4;

// Bytes of one stored DIB row: width x bits rounded up to 32 bits (64-bit so
// a crafted width cannot wrap).
constexpr uint64_t AfxDibRowBytes(int64_t width, int bits) {
  return ((static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 31) / 32) * 4;
}

// The pixels of a packed DIB (40-byte header, colour table, rows bottom-up)
// as COLORREF rows top-down, width x height. `bitsBytes` is how many bytes
// the pixel data holds; rows beyond it stay black. RLE8/RLE4 data is decoded
// with every run checked against the row and the image: a run that would
// leave them ends the decoding (pixels not reached stay black). False for a
// form the layer does not draw (16/32 bits without BI_RGB/BI_BITFIELDS
// masks it knows, bit counts other than 1, 4, 8, 16, 24, 32).
bool AfxDibToPixels(const BITMAPINFOHEADER& header, const RGBQUAD* colours, int colourCount, const BYTE* bits,
                    size_t bitsBytes, std::vector<COLORREF>& pixels);

// --- Device bitmaps ----------------------------------------------------------

struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HPALETTE__;
using HPALETTE = HPALETTE__*;

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

// A pixel of an image handed to a DC that is left out (transparent).
constexpr COLORREF AFX_NO_PIXEL = 0x01000000;

// What a bitmap handle points to. Colour bitmaps have 32 bits a pixel;
// monochrome ones (masks) 1 bit, kept as black (0) and white (0xFFFFFF).
struct AfxBitmapData {
  int width = 0;
  int height = 0;
  bool mono = false;
  CSize dimension;
  std::vector<COLORREF> pixels;  // top-down rows
  COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
  void Set(int x, int y, COLORREF c) {
    pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = mono ? (c == 0 ? 0 : 0xFFFFFF) : c & 0xFFFFFF;
  }
};
AfxBitmapData* AfxBitmapFromHandle(HBITMAP bitmap);
// An icon (the layer's art) as an image of that size: colour and mask
// (white = transparent); a diamond in the icon's colour.
void AfxIconImage(HICON icon, int cx, int cy, AfxBitmapData& colour, AfxBitmapData& mask);
// A new bitmap handle; null for a size that is not positive or too large.
HBITMAP AfxCreateBitmap(int width, int height, bool mono);
BOOL DeleteObject(HBITMAP bitmap);

class CDC;

// A device bitmap; owns its handle (DeleteObject, destructor).
class CBitmap {
 public:
  CBitmap() = default;
  ~CBitmap() { DeleteObject(); }
  CBitmap(const CBitmap&) = delete;
  CBitmap& operator=(const CBitmap&) = delete;

  // Planes x bits of 1 gives a monochrome bitmap, anything else 32 bits.
  // `bits` (may be null) holds rows of the given depth, each a multiple of
  // 16 bits, as a device bitmap's memory (1 bit: MSB first, 1 = white; 32:
  // B, G, R, unused).
  BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
  // Same kind as the bitmap selected into dc (monochrome when that one is,
  // else colour; a DC without one gives colour).
  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
  // A bitmap resource (a packed DIB) of the module, converted to 32 bits.
  BOOL LoadBitmap(HINSTANCE module, UINT id);
  BOOL LoadBitmap(UINT id) { return LoadBitmap(nullptr, id); }
  // A PNG file (any depth, palette or grey) as a colour bitmap. A pixel
  // that is not opaque is blended over `behind`, so a transparent one is
  // `behind` itself. FALSE with the reason in *error when it does not decode.
  BOOL LoadPng(const std::string& path, COLORREF behind, std::string* error = nullptr);
  int GetBitmap(BITMAP* info) const;
  CSize SetBitmapDimension(int cx, int cy);
  CSize GetBitmapDimension() const;
  BOOL Attach(HBITMAP bitmap);
  HBITMAP Detach();
  BOOL DeleteObject();
  HBITMAP GetSafeHandle() const { return m_hObject; }
  operator HBITMAP() const { return m_hObject; }
  AfxBitmapData* Data() const { return AfxBitmapFromHandle(m_hObject); }
  static CBitmap* FromHandle(HBITMAP bitmap);

  HBITMAP m_hObject = nullptr;
};

// A bitmap resource (type RT_BITMAP): the bytes of a packed DIB.
struct AfxBitmapResource {
  const BYTE* data;
  size_t size;
};

// Artwork drawn in code as a bitmap resource: rows of hexadecimal digits,
// the top row first, each a colour of the standard 16-colour table (0
// black, 7 light grey, 8 dark grey, 9 red, 10 green, 12 blue, 13 magenta,
// 15 white), kept as a packed 4-bit DIB.
class AfxArtBitmap {
 public:
  AfxArtBitmap(int width, int height, const char* const* rows);
  AfxArtBitmap(const AfxArtBitmap&) = delete;
  AfxArtBitmap& operator=(const AfxArtBitmap&) = delete;
  const AfxBitmapResource* Resource() const { return &m_res; }

 private:
  std::vector<BYTE> m_bytes;
  AfxBitmapResource m_res{};
};

// A device bitmap made from a packed DIB's pixels (init CBM_INIT), of the
// kind of the bitmap selected into dc. The caller deletes it (DeleteObject).
HBITMAP CreateDIBitmap(CDC* dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
// Copies rows of a bitmap into DIB rows of the depth info's header asks (1,
// 4, 8: the nearest colour of info's table; 24, 32: B, G, R). Rows are
// counted from the bottom as DIBs store them. `bits` null only fills the
// header's biSizeImage. Returns the rows copied, 0 on failure.
int GetDIBits(CDC* dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);

// --- Palettes ---------------------------------------------------------------

struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};
struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};
static_assert(sizeof(PALETTEENTRY) == 4 && sizeof(LOGPALETTE) == 8);
constexpr BYTE PC_RESERVED = 0x1, PC_EXPLICIT = 0x2, PC_NOCOLLAPSE = 0x4;

class CPalette {
 public:
  CPalette() = default;
  ~CPalette() { DeleteObject(); }
  CPalette(const CPalette&) = delete;
  CPalette& operator=(const CPalette&) = delete;

  // Entries from the record; FALSE without entries.
  BOOL CreatePalette(const LOGPALETTE* logPalette);
  int GetEntryCount() const;
  UINT GetPaletteEntries(UINT start, UINT count, PALETTEENTRY* entries) const;
  BOOL Attach(HPALETTE palette);
  HPALETTE Detach();
  BOOL DeleteObject();
  HPALETTE GetSafeHandle() const { return m_hObject; }
  operator HPALETTE() const { return m_hObject; }
  // The palette a handle names (a temporary object of the layer for the
  // stock palette); null for null.
  static CPalette* FromHandle(HPALETTE palette);

  HPALETTE m_hObject = nullptr;
};
// A new palette handle with these entries; the caller deletes it.
HPALETTE AfxCreatePalette(const std::vector<PALETTEENTRY>& entries);
const std::vector<PALETTEENTRY>* AfxPaletteEntries(HPALETTE palette);
BOOL DeleteObject(HPALETTE palette);
// The stock default palette: the 20 static colours.
HPALETTE AfxStockDefaultPalette();
// The halftone palette of our own: the 216 colours of the cube of levels 0,
// 51, ... 255 at indices 0 to 215 (36 x blue + 6 x green + red), then 40
// greys from 6 to 240 in steps of 6 (none equal to a cube grey).
HPALETTE AfxHalftonePalette();

// --- Pens and brushes ---------------------------------------------------------

// Cosmetic pen styles: PS_DASH 18 on, 6 off; PS_DOT 3 on, 3 off;
// PS_DASHDOT 9, 6, 3, 6; PS_ALTERNATE every other pixel from the first; the
// pattern runs on along a polyline (MoveTo restarts it).
constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_NULL = 5, PS_ALTERNATE = 8;

class CPen {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
  BOOL CreatePen(int style, int width, COLORREF colour) {
    m_style = style, m_width = width < 1 ? 1 : width, m_colour = colour, m_created = true;
    return TRUE;
  }
  BOOL DeleteObject() { m_created = false; return TRUE; }
  void* GetSafeHandle() const { return m_created ? const_cast<CPen*>(this) : nullptr; }
  int m_style = PS_SOLID;
  int m_width = 1;
  COLORREF m_colour = 0;
  bool m_created = false;
};

// Brush kinds: solid; an 8 x 8 pattern (a monochrome bitmap's black pixels
// take the DC's text colour, its white ones the background colour); a hatch
// (lines in the brush's colour over the DC's background colour, or over what
// lies beneath in TRANSPARENT background mode). Patterns repeat from the
// device's origin.
constexpr int AFX_BRUSH_SOLID = 0, AFX_BRUSH_PATTERN = 1, AFX_BRUSH_HATCH = 2;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
              HS_DIAGCROSS = 5;

class CBrush {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
  BOOL CreateSolidBrush(COLORREF colour) {
    m_colour = colour, m_null = false, m_created = true, m_kind = AFX_BRUSH_SOLID;
    return TRUE;
  }
  // The bitmap's top-left 8 x 8 pixels (repeated when smaller); FALSE
  // without a bitmap.
  BOOL CreatePatternBrush(CBitmap* bitmap);
  // HS_BDIAGONAL is "/", HS_FDIAGONAL "\"; FALSE for another style.
  BOOL CreateHatchBrush(int style, COLORREF colour);
  BOOL DeleteObject() { m_created = false; return TRUE; }
  void* GetSafeHandle() const { return m_created ? const_cast<CBrush*>(this) : nullptr; }
  // The brush's colour at device pixel x, y with the DC's colours;
  // AFX_NO_PIXEL where a transparent hatch leaves the destination.
  COLORREF PatternAt(int x, int y, COLORREF text, COLORREF bk, bool opaque) const;
  COLORREF m_colour = 0xFFFFFF;
  bool m_null = false;  // NULL_BRUSH: shapes are not filled
  bool m_created = false;
  int m_kind = AFX_BRUSH_SOLID;
  int m_hatch = 0;
  bool m_monoPattern = false;
  COLORREF m_pattern[64] = {};  // rows top-down
};

// Stock objects (CDC::SelectStockObject).
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4, NULL_BRUSH = 5,
              WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, DEFAULT_PALETTE = 15;

// --- Raster operations and device capabilities ------------------------------

constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6, MERGEPAINT = 0x00BB0226,
                PATCOPY = 0x00F00021, PATINVERT = 0x005A0049, DSTINVERT = 0x00550009, BLACKNESS = 0x00000042,
                WHITENESS = 0x00FF0062;
// The result of a raster operation on one pixel (destination, source,
// pattern), by its ternary code; false for an operation the layer lacks.
bool AfxApplyRop(DWORD rop, COLORREF dst, COLORREF src, COLORREF pat, COLORREF* out);
// Binary raster modes (SetROP2): how a pen or a pattern fill combines with
// the destination. R2_COPYPEN replaces; R2_NOTXORPEN keeps the pixels where
// the pen is white and inverts them where it is black, so the same drawing
// twice gives the pixels back.
constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5, R2_NOT = 6,
              R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11,
              R2_MERGENOTPEN = 12, R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;
// One pixel through a binary raster mode (R2_COPYPEN for an unknown one).
COLORREF AfxApplyRop2(int mode, COLORREF pen, COLORREF dst);

constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr int MM_TEXT = 1, MM_ANISOTROPIC = 8;
constexpr int HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14, NUMCOLORS = 24, RASTERCAPS = 38, LOGPIXELSX = 88, LOGPIXELSY = 90,
              SIZEPALETTE = 104;
constexpr int RC_PALETTE = 0x0100;
