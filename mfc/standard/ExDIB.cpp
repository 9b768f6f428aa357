/*
 * Keeps a packed device-independent bitmap (header, colour table and rows in one movable global
 * block) and a palette built from its colour table, and loads, saves, draws, resizes, rotates and
 * dithers it. A file goes through ReadBitmapInfo, which checks the header and leaves a block of
 * header and table, and then through Read, which grows that block and fills in the pixels. The
 * object owns its block, so handles passed in are copied and Detach hands the block over.
 * Resizing, rotating and dithering write into a second block and free the old one once its lock is
 * gone. Helpers that take a raw pointer accept the 12-byte core header too, but drawing and
 * transforming refuse it.
 */
#include "mfc/standard/ExDIB.h"

#include <cstring>

#include "platform/win/dlg.h"

IMPLEMENT_SERIAL(CExDIB, CObject, 1)

namespace {

constexpr DWORD kHugePiece = 16384;

// A lock held for a scope.
class Locked {
 public:
  // GlobalLock gives null on failure, and the destructor and Release then unlock nothing.
  explicit Locked(HGLOBAL block) : m_block(block), m_p(static_cast<BYTE*>(GlobalLock(block))) {}
  ~Locked() {
    if (m_p != nullptr) GlobalUnlock(m_block);
  }
  // A copy would unlock the same block twice, so copying is ruled out.
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  BYTE* get() const { return m_p; }
  // Unlocks now (before the block is freed).
  void Release() {
    // Needed wherever the block is freed before the scope ends, since the destructor would
    // otherwise unlock a freed handle. Clearing the pointer keeps the destructor from unlocking
    // again.
    if (m_p != nullptr) GlobalUnlock(m_block);
    m_p = nullptr;
  }
  BITMAPINFOHEADER* header() const { return reinterpret_cast<BITMAPINFOHEADER*>(m_p); }
  BITMAPINFO* info() const { return reinterpret_cast<BITMAPINFO*>(m_p); }

 private:
  HGLOBAL m_block;
  BYTE* m_p;
};

// Both header kinds begin with their own size in four bytes, so this may be read before the kind
// is known. The memcpy avoids any demand on the pointer's alignment.
DWORD HeaderSize(const void* dib) {
  DWORD size;
  memcpy(&size, dib, 4);
  return size;
}

// Each size other than 40 counts as a core header. Longer headers must therefore be cut down to
// the 40-byte form before they are held, as ReadBitmapInfo does.
bool IsCore(const void* dib) { return HeaderSize(dib) != sizeof(BITMAPINFOHEADER); }

// Image bytes of the normalised rows.
uint64_t ImageBytes(int64_t width, int64_t height, int bits) {
  // The height may be negative (rows stored from the top), so its magnitude counts. The product is
  // 64 bits wide so that callers can compare it with a limit before narrowing it.
  return AfxDibRowBytes(width, bits) * static_cast<uint64_t>(height < 0 ? -height : height);
}

// The cube entries of the 16 standard colours, repeated into colour tables.
constexpr RGBQUAD kStandardColours[16] = {
    {0, 0, 0, 0},       {0, 0, 128, 0},   {0, 128, 0, 0},   {0, 128, 128, 0}, {128, 0, 0, 0},   {128, 0, 128, 0},
    {128, 128, 0, 0},   {192, 192, 192, 0}, {128, 128, 128, 0}, {0, 0, 255, 0}, {0, 255, 0, 0},   {0, 255, 255, 0},
    {255, 0, 0, 0},     {255, 0, 255, 0}, {255, 255, 0, 0}, {255, 255, 255, 0}};

// The ordered dither's thresholds, indexed [x mod 8][y mod 8].
constexpr BYTE kThreshold[8][8] = {
    {0, 38, 9, 47, 2, 40, 11, 50},  {25, 12, 35, 22, 27, 15, 37, 24}, {6, 44, 3, 41, 8, 47, 5, 43},
    {31, 19, 28, 15, 34, 21, 31, 18}, {1, 39, 11, 49, 0, 39, 10, 48},  {27, 14, 36, 23, 26, 13, 35, 23},
    {7, 46, 4, 43, 7, 45, 3, 42},   {33, 20, 30, 17, 32, 19, 29, 16}};

// Checks an RLE stream: every run within its row and the image.
bool RleFits(const BYTE* p, size_t n, int width, int height, bool nibbles) {
  // The stream is pairs of bytes. A non-zero first byte is a run of that many pixels; after a
  // zero, 0 ends the row, 1 ends the image, 2 moves the position and a larger value announces that
  // many literal pixels.
  size_t i = 0;
  int64_t x = 0, y = 0;
  while (i + 1 < n) {
    int count = p[i], value = p[i + 1];
    i += 2;
    if (count > 0) {
      if (y >= height || x + count > width) return false;
      x += count;
    } else if (value == 0) {
      x = 0, ++y;
      // Reaching y == height is allowed, because the last row may have its end mark too. A run or
      // a move after that is refused.
      if (y > height) return false;
    } else if (value == 1) {
      return true;
    } else if (value == 2) {
      if (i + 1 >= n) return false;
      x += p[i], y += p[i + 1];
      i += 2;
      if (x > width || y >= height) return false;
    } else {
      // Literal pixels take half a byte each in the 4-bit form, and the data is padded to an even
      // length. Five pixels need (5 + 1) / 2 = 3 bytes, and i moves on by 4.
      size_t bytes = nibbles ? (static_cast<size_t>(value) + 1) / 2 : static_cast<size_t>(value);
      if (y >= height || x + value > width || bytes > n - i) return false;
      x += value;
      i += bytes + (bytes & 1);
    }
  }
  // A stream that stops without an end-of-image mark is accepted as long as its runs fitted.
  return true;
}

// Extracts the bits that the mask selects and brings them to the range 0 to 255. Fields of 8 or
// more bits keep their top 8; narrower ones are scaled with rounding, so the 5-bit value 16 gives
// (16 * 255 + 15) / 31 = 132 and 31 gives 255.
int Channel(DWORD pixel, DWORD mask) {
  // An absent channel reads as 0. Without this test the search for the lowest set bit would never
  // end.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  DWORD m = mask >> shift;
  int width = 0;
  while (width < 32 && ((m >> width) & 1) != 0) ++width;
  DWORD v = (pixel & mask) >> shift;
  if (width >= 8) return static_cast<int>(v >> (width - 8));
  return static_cast<int>((v * 255 + ((1u << width) - 1) / 2) / ((1u << width) - 1));
}

}  // namespace

// --- Construction and ownership ---------------------------------------------

CExDIB::CExDIB(HDIB dib) {
  // The caller keeps its handle, since the object holds a copy. If the copy fails, Take gets null
  // and the object stays empty.
  if (dib != nullptr) Take(CopyHandle(dib));
}

CExDIB::CExDIB(const CExDIB& other) : CObject() {
  if (other.m_hDIB != nullptr) Take(CopyHandle(other.m_hDIB));
}

CExDIB::~CExDIB() { Empty(); }

// Replaces the image by a copy of the block. A null handle, the object's own handle, or a block
// without a 40-byte header leaves the object as it was.
CExDIB& CExDIB::operator=(HDIB dib) {
  if (dib == nullptr || dib == m_hDIB) return *this;
  {
    Locked p(dib);
    if (p.get() == nullptr || GlobalSize(dib) < 4 || HeaderSize(p.get()) != sizeof(BITMAPINFOHEADER)) return *this;
  }
  // Copied before Empty runs, so a failed allocation costs nothing of the present image.
  HDIB copy = CopyHandle(dib);
  if (copy == nullptr) return *this;
  Empty();
  Take(copy);
  return *this;
}

CExDIB& CExDIB::operator=(const CExDIB& other) {
  if (this != &other) *this = other.m_hDIB;
  return *this;
}

// Becomes the owner of the handle and builds the palette from it. It doesn't free an earlier
// block, so the object must be empty when this is called.
void CExDIB::Take(HDIB dib) {
  m_hDIB = dib;
  InitPalette(m_hDIB);
}

void CExDIB::Empty() {
  // GlobalFree returns null on success, which also clears the member.
  if (m_hDIB != nullptr) m_hDIB = GlobalFree(m_hDIB);
  m_pPalette.reset();
}

HDIB CExDIB::MakeCopy() const { return m_hDIB == nullptr ? nullptr : CopyHandle(m_hDIB); }

// The caller becomes the owner and must free the block. The palette stays behind in the object,
// which Rotate and HalfToneDitherDIB take into account.
HDIB CExDIB::Detach() {
  HDIB h = m_hDIB;
  m_hDIB = nullptr;
  return h;
}

// The copy is a movable block, and the extra bytes at its end are zero because GHND clears the
// memory. The source is only read and remains the caller's.
HDIB CExDIB::CopyHandle(HDIB source, size_t extraBytes) {
  if (source == nullptr) return nullptr;
  size_t size = GlobalSize(source);
  // Compared by subtraction, so that adding a huge extraBytes cannot wrap round.
  if (extraBytes > AFX_MAX_GLOBAL_BLOCK - size) return nullptr;
  HDIB copy = GlobalAlloc(GHND, size + extraBytes);
  if (copy == nullptr) return nullptr;
  Locked from(source), to(copy);
  memcpy(to.get(), from.get(), size);
  return copy;
}

// --- Queries --------------------------------------------------------------------

WORD CExDIB::GetNumBitsPerPixel(const void* dib) const {
  // Null stands for the held image: the block is locked and the same function is called again with
  // its address. GetNumColors and GetSize follow the same pattern.
  if (dib == nullptr) {
    if (m_hDIB == nullptr) return 0;
    Locked p(m_hDIB);
    return GetNumBitsPerPixel(p.get());
  }
  if (IsCore(dib)) return static_cast<const BITMAPCOREHEADER*>(dib)->bcBitCount;
  return static_cast<const BITMAPINFOHEADER*>(dib)->biBitCount;
}

// A non-zero biClrUsed takes precedence over the depth, so an 8-bit image that names 20 colours
// gives 20. Without it, depths above 8 bits have no table and give 0.
WORD CExDIB::GetNumColors(const void* dib) const {
  if (dib == nullptr) {
    if (m_hDIB == nullptr) return 0;
    Locked p(m_hDIB);
    return GetNumColors(p.get());
  }
  WORD bits;
  if (!IsCore(dib)) {
    const auto* h = static_cast<const BITMAPINFOHEADER*>(dib);
    if (h->biClrUsed != 0) return static_cast<WORD>(h->biClrUsed);
    bits = h->biBitCount;
  } else {
    bits = static_cast<const BITMAPCOREHEADER*>(dib)->bcBitCount;
  }
  switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// Bytes taken by the colour table: 256 colours make 1024 bytes of RGBQUADs, or 768 of RGBTRIPLEs
// after a core header. Null gives 0 here and doesn't mean the held image.
WORD CExDIB::GetPaletteSize(const void* dib) {
  if (dib == nullptr) return 0;
  // An empty object serves just to reach the member function; the pointer passed to it is not
  // null, so its own missing image is never consulted.
  CExDIB probe;
  return static_cast<WORD>(probe.GetNumColors(dib) * (IsCore(dib) ? sizeof(RGBTRIPLE) : sizeof(RGBQUAD)));
}

// The pixels follow the header and the table. For an 8-bit image with a full table they begin at
// 40 + 1024 = 1064. Changing biClrUsed moves this position, so the field must be set before the
// pixels are located.
BYTE* CExDIB::FindDIBBits(void* dib) {
  if (dib == nullptr) return nullptr;
  return static_cast<BYTE*>(dib) + HeaderSize(dib) + GetPaletteSize(dib);
}

CSize CExDIB::GetSize(const void* dib) const {
  if (dib == nullptr) {
    if (m_hDIB == nullptr) return CSize(0, 0);
    Locked p(m_hDIB);
    return GetSize(p.get());
  }
  if (IsCore(dib)) {
    const auto* c = static_cast<const BITMAPCOREHEADER*>(dib);
    return CSize(c->bcWidth, c->bcHeight);
  }
  const auto* h = static_cast<const BITMAPINFOHEADER*>(dib);
  // The height is passed on with its sign.
  return CSize(h->biWidth, h->biHeight);
}

BOOL CExDIB::GetMonoColors(const void* dib, COLORREF& first, COLORREF& second) {
  if (dib == nullptr) return FALSE;
  CExDIB probe;
  if (probe.GetNumBitsPerPixel(dib) != 1) return FALSE;
  // Table entries are stored blue, green, red, hence the reversed indexes. The second entry starts
  // 3 bytes on after a core header and 4 bytes on otherwise.
  const BYTE* t = static_cast<const BYTE*>(dib) + HeaderSize(dib);
  size_t step = IsCore(dib) ? 3 : 4;
  first = RGB(t[2], t[1], t[0]);
  second = RGB(t[step + 2], t[step + 1], t[step]);
  return TRUE;
}

// Overwrites the two table entries in place and leaves the fourth byte of an RGBQUAD alone. Images
// of another depth are not touched.
void CExDIB::SetMonoColors(void* dib, COLORREF first, COLORREF second) {
  if (dib == nullptr) return;
  CExDIB probe;
  if (probe.GetNumBitsPerPixel(dib) != 1) return;
  BYTE* t = static_cast<BYTE*>(dib) + HeaderSize(dib);
  size_t step = IsCore(dib) ? 3 : 4;
  auto put = [](BYTE* e, COLORREF c) {
    e[0] = static_cast<BYTE>(GetBValue(c)), e[1] = static_cast<BYTE>(GetGValue(c)), e[2] = static_cast<BYTE>(GetRValue(c));
  };
  put(t, first);
  put(t + step, second);
}

int CExDIB::CalcPadding(int width, int bitsPerPixel) {
  // Multiplied in 64 bits, as a wide image could overflow an int.
  int64_t bits = static_cast<int64_t>(width) * bitsPerPixel;
  if (bits % 32 == 0) return 0;
  return static_cast<int>((32 - bits % 32 + 7) / 8);
}

// Raises the depth to the next of 1, 4, 8 or 24 bits, so 16 becomes 24, and so does 32 in effect:
// nothing above 24 is produced. The colour count stays 0, which means a full table. The image size
// is narrowed to 32 bits here, so a size from outside has to be bounded first, as CreateEmptyDIB
// does.
void CExDIB::InitBitmapInfoHeader(BITMAPINFOHEADER& h, int width, int height, int bits) {
  memset(&h, 0, sizeof h);
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24);
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(ImageBytes(width, height, h.biBitCount));
}

// --- Palettes -------------------------------------------------------------------

int CExDIB::InitPalette(HDIB dib) {
  if (dib == nullptr) return 0;
  Locked p(dib);
  int count = GetNumColors(p.get());
  // An image without a table counts as success, and m_pPalette is left as it is. The callers have
  // emptied or replaced it by then.
  if (count == 0) return 1;
  bool core = IsCore(p.get());
  const BYTE* t = p.get() + HeaderSize(p.get());
  std::vector<PALETTEENTRY> entries(static_cast<size_t>(count));
  for (size_t i = 0; i < entries.size(); ++i) {
    // The table holds blue first while a PALETTEENTRY holds red first, so the bytes are swapped
    // over.
    const BYTE* e = t + i * (core ? 3 : 4);
    entries[i] = PALETTEENTRY{e[2], e[1], e[0], 0};
  }
  m_pPalette = std::make_unique<CPalette>();
  m_pPalette->Attach(AfxCreatePalette(entries));
  return 1;
}

// Returns a palette that the caller owns and sets count to the number of table entries, from which
// LoadResource works out where the pixels begin. A 4-bit image naming 10 colours gives 10; with
// none named it gives 16. Without a table both results are zero.
HPALETTE CExDIB::CreateDIBPalette(const BITMAPINFO* info, int& count) {
  count = 0;
  if (info == nullptr) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  count = h.biBitCount <= 8 ? 1 << h.biBitCount : 0;
  if (h.biClrUsed != 0) count = static_cast<int>(std::min<DWORD>(h.biClrUsed, 256));
  if (count == 0) return nullptr;
  std::vector<PALETTEENTRY> entries(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    entries[static_cast<size_t>(i)] = PALETTEENTRY{info->bmiColors[i].rgbRed, info->bmiColors[i].rgbGreen, info->bmiColors[i].rgbBlue, 0};
  return AfxCreatePalette(entries);
}

int CExDIB::GetSystemPalette(CPalette*) { return 0; }

int CExDIB::GetHalfTonePalette(CPalette* palette) {
  if (palette == nullptr) return 0;
  // The old handle goes first, because the object is about to hold another. The new palette is
  // made from the entries, so its owner can delete it without touching the shared one.
  palette->DeleteObject();
  return palette->Attach(AfxCreatePalette(*AfxPaletteEntries(AfxHalftonePalette())));
}

int CExDIB::ClearSystemPalette() { return 0; }

// Rewrites the table of the held image, either as palette indexes or as colours taken from the
// palette (null: the stock one). Returns 0 only when there is no image; a table that doesn't exist
// or cannot be filled still gives 1.
int CExDIB::SetPaletteUsage(CPalette* palette, UINT usage) {
  if (m_hDIB == nullptr) return 0;
  Locked p(m_hDIB);
  BITMAPINFOHEADER* h = p.header();
  if (IsCore(h)) return 1;
  DWORD count = h->biClrUsed != 0 ? h->biClrUsed : h->biBitCount <= 8 ? 1u << h->biBitCount : 0;
  // With BITFIELDS, three entries are the channel masks and not colours, so they must not be
  // overwritten.
  if (count == 0 || (count == 3 && h->biCompression == BI_BITFIELDS)) return 1;
  if (usage == DIB_PAL_COLORS) {
    // The table becomes 16-bit indexes 0, 1, 2 and so on, written over the colours, which are
    // lost.
    auto* idx = reinterpret_cast<WORD*>(p.get() + sizeof(BITMAPINFOHEADER));
    for (DWORD i = 0; i < count; ++i) idx[i] = static_cast<WORD>(i);
    return 1;
  }
  const std::vector<PALETTEENTRY>* e = AfxPaletteEntries(palette != nullptr ? palette->GetSafeHandle() : AfxStockDefaultPalette());
  if (e == nullptr) return 1;
  RGBQUAD* q = p.info()->bmiColors;
  // Stops at the shorter of palette and table, so entries beyond the palette keep their colours.
  for (size_t i = 0; i < e->size() && i < count && i < 256; ++i) q[i] = RGBQUAD{(*e)[i].peBlue, (*e)[i].peGreen, (*e)[i].peRed, 0};
  return 1;
}

// --- Reading and writing ------------------------------------------------------------

DWORD CExDIB::ReadHuge(CArchive& ar, void* data, DWORD count) {
  // Reads in pieces of at most 16384 bytes, so 40000 bytes go as 16384, 16384 and 7232. A short
  // piece ends the loop, and the caller detects that by comparing the returned total with what it
  // asked for.
  auto* p = static_cast<BYTE*>(data);
  DWORD done = 0;
  while (done < count) {
    DWORD piece = std::min(count - done, kHugePiece);
    UINT got = ar.Read(p + done, piece);
    done += got;
    if (got < piece) break;
  }
  return done;
}

void CExDIB::WriteHuge(CArchive& ar, const void* data, DWORD count) {
  const auto* p = static_cast<const BYTE*>(data);
  // Has no result to check: a failed write leaves through the archive's exception.
  for (DWORD done = 0; done < count;) {
    DWORD piece = std::min(count - done, kHugePiece);
    ar.Write(p + done, piece);
    done += piece;
  }
}

// Reads everything before the pixels and returns a block with a 40-byte header and an RGBQUAD
// table, or null. The layout records how the pixels lie in the file, which may differ from how
// they will be held. On success the archive stands before layout.skipBytes bytes, with the pixels
// after them.
HDIB CExDIB::ReadBitmapInfo(CArchive& ar, FileLayout& layout) {
  BYTE fileHeader[14];
  if (ar.Read(fileHeader, sizeof fileHeader) != sizeof fileHeader) return nullptr;
  BITMAPFILEHEADER fh;
  memcpy(&fh, fileHeader, sizeof fh);
  if (fh.bfType != DIB_HEADER_MARKER) return nullptr;
  DWORD headerSize;
  if (ar.Read(&headerSize, 4) != 4) return nullptr;
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  // Counts the bytes read from the start of the file, so that it can be compared with the data
  // offset in the file header.
  uint64_t consumed = 14 + 4;
  if (headerSize == sizeof(BITMAPCOREHEADER)) {
    WORD core[4];
    if (ar.Read(core, sizeof core) != sizeof core) return nullptr;
    // A core header has 16-bit fields and no compression field; h was zeroed, so the image counts
    // as uncompressed with a full table.
    h.biWidth = core[0], h.biHeight = core[1], h.biPlanes = core[2], h.biBitCount = core[3];
    consumed += sizeof core;
  } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124) {
    // The four size bytes are already read, so the remaining 36 go in behind them.
    if (ar.Read(reinterpret_cast<BYTE*>(&h) + 4, 36) != 36) return nullptr;
    h.biSize = sizeof h;
    consumed += 36;
    // Newer headers: the colour masks follow at once, the rest is skipped.
    for (DWORD extra = headerSize - 40, k = 0; extra > 0; ++k) {
      DWORD v;
      if (ar.Read(&v, 4) != 4) return nullptr;
      if (k < 3) layout.masks[k] = v;
      extra -= 4, consumed += 4;
    }
  } else {
    return nullptr;
  }
  // Checked before anything is sized by them.
  int bits = h.biBitCount;
  bool core = headerSize == sizeof(BITMAPCOREHEADER);
  // Only rows stored from the bottom are accepted: a negative height is refused along with empty
  // images.
  if (h.biWidth <= 0 || h.biHeight <= 0 || h.biPlanes != 1) return nullptr;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
  if (core && (bits == 16 || bits == 32)) return nullptr;
  switch (h.biCompression) {
    case BI_RGB: break;
    case BI_RLE8: if (bits != 8) return nullptr; break;
    case BI_RLE4: if (bits != 4) return nullptr; break;
    case BI_BITFIELDS: if (bits != 16 && bits != 32) return nullptr; break;
    default: return nullptr;
  }
  uint64_t maxColours = bits <= 8 ? uint64_t{1} << bits : 256;
  if (h.biClrUsed > maxColours) return nullptr;
  uint64_t rows = ImageBytes(h.biWidth, h.biHeight, bits);
  bool rle = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4;
  // The header's size field has 32 bits. RLE is exempt because its size field gives the compressed
  // length, which says nothing about the unpacked rows.
  if (!rle && rows > UINT32_MAX) return nullptr;
  // Zero is allowed in files, so the computed size stands in for it.
  if (h.biSizeImage == 0) h.biSizeImage = static_cast<DWORD>(rows);
  // Later steps walk the full rows, so an uncompressed image with fewer bytes than that would be
  // read past its end.
  if (!rle && h.biSizeImage < rows) return nullptr;
  // Makes the implied count explicit, so that a 4-bit image gets 16 entries in the sizes below.
  if (bits <= 8 && h.biClrUsed == 0) h.biClrUsed = 1u << bits;
  // A 40-byte header with BITFIELDS has its three masks where the colour
  // table would begin; a table may follow at any depth.
  bool convert = bits == 16 || bits == 32;
  uint64_t tableBytes = static_cast<uint64_t>(h.biClrUsed) * (core ? 3 : 4);
  uint64_t maskBytes = h.biCompression == BI_BITFIELDS && headerSize == 40 ? 12 : 0;
  uint64_t skip = 0;
  uint64_t afterTable = consumed + maskBytes + tableBytes;
  // The data offset is followed only after the longer headers. With a 124-byte header and no
  // table, 138 bytes are consumed; an offset of 150 gives a gap of 12.
  if (headerSize > 40 && fh.bfOffBits > afterTable) skip = fh.bfOffBits - afterTable;
  LONGLONG remaining = ar.RemainingBytes();
  // A negative answer is treated as an unknown length, and a short file then shows up when the
  // reads fall short. Otherwise the sizes are checked against the file before anything is
  // allocated from them.
  if (remaining >= 0) {
    if (skip > static_cast<uint64_t>(remaining)) skip = 0;  // a data offset beyond the file is not used
    if (maskBytes + tableBytes + skip + h.biSizeImage > static_cast<uint64_t>(remaining)) return nullptr;
  }
  // Saved before the conversion below changes the header. A 100 by 100 image of 32 bits has 40000
  // bytes in the file but is held in 24-bit rows of 300 bytes, 30000 in all.
  layout.imageBytes = h.biSizeImage;
  layout.fileBits = h.biBitCount;
  layout.compression = h.biCompression;
  DWORD heldEntries = h.biClrUsed;
  if (convert) {
    // Held as 24 bits without a table: the pixels are converted once read.
    if (h.biCompression == BI_RGB) {
      // Uncompressed images bring no masks, so the usual ones are set, red first: five bits per
      // channel for 16-bit pixels, eight for 32-bit ones.
      layout.masks[0] = bits == 16 ? 0x7C00 : 0xFF0000;
      layout.masks[1] = bits == 16 ? 0x03E0 : 0xFF00;
      layout.masks[2] = bits == 16 ? 0x001F : 0xFF;
    }
    if (ImageBytes(h.biWidth, h.biHeight, 24) > AFX_MAX_GLOBAL_BLOCK) return nullptr;
    // The file's table is of no use to 24-bit pixels, so its bytes join the gap that Read will
    // skip.
    skip += tableBytes, tableBytes = 0, heldEntries = 0;
    h.biBitCount = 24, h.biCompression = BI_RGB, h.biClrUsed = 0, h.biClrImportant = 0;
    h.biSizeImage = static_cast<DWORD>(ImageBytes(h.biWidth, h.biHeight, 24));
  }
  layout.skipBytes = static_cast<DWORD>(skip);
  DWORD tableEntries = heldEntries;
  HDIB dib = GlobalAlloc(GHND, sizeof h + static_cast<size_t>(tableEntries) * 4);
  if (dib == nullptr) return nullptr;
  Locked p(dib);
  memcpy(p.get(), &h, sizeof h);
  BYTE* table = p.get() + sizeof h;
  if (maskBytes != 0 && ar.Read(layout.masks, 12) != 12) {
    // The block has to be unlocked before it is freed, and the destructor of p runs too late for
    // that.
    p.Release();
    GlobalFree(dib);
    return nullptr;
  }
  if (core) {
    // RGBTRIPLEs spread in place into RGBQUADs, from the last one back.
    if (ReadHuge(ar, table, static_cast<DWORD>(tableBytes)) != tableBytes) {
      p.Release();
      GlobalFree(dib);
      return nullptr;
    }
    // Going backwards, entry i lands at 4 * i and covers only sources already moved. Its three
    // bytes are fetched first because the target can overlap its own source: entry 1 is read from
    // 3 to 5 and written to 4 to 7.
    for (DWORD i = tableEntries; i-- > 0;) {
      BYTE b = table[i * 3], g = table[i * 3 + 1], r = table[i * 3 + 2];
      table[i * 4] = b, table[i * 4 + 1] = g, table[i * 4 + 2] = r, table[i * 4 + 3] = 0;
    }
  } else if (ReadHuge(ar, table, static_cast<DWORD>(tableBytes)) != tableBytes) {
    p.Release();
    GlobalFree(dib);
    return nullptr;
  }
  return dib;
}

// The old image goes first, so a failed read leaves the object empty. The new handle is stored
// only after all the checks, and the failure paths before that free the block themselves.
int CExDIB::Read(CArchive& ar) {
  Empty();
  FileLayout layout;
  HDIB dib;
  try {
    dib = ReadBitmapInfo(ar, layout);
  } catch (CArchiveException* e) {
    // Archive errors become a result of 0; exceptions of other kinds pass on to the caller.
    e->Delete();
    return 0;
  }
  if (dib == nullptr) return 0;
  // Taken while the block ends with its table; the pixels are placed at this offset once it has
  // grown.
  size_t headerAndTable = GlobalSize(dib);
  std::vector<BYTE> raw;
  bool converted = layout.fileBits == 16 || layout.fileBits == 32;
  bool ok = true;
  try {
    // The bytes to skip are read in pieces and dropped, so the archive only has to move forward.
    for (DWORD left = layout.skipBytes; ok && left > 0;) {
      BYTE sink[512];
      DWORD n = std::min<DWORD>(left, sizeof sink);
      ok = ar.Read(sink, n) == n;
      left -= n;
    }
    if (ok && converted) {
      // Pixels to be converted need a buffer of their own, because their rows in the file and in
      // the block differ in length.
      raw.resize(layout.imageBytes);
      ok = ReadHuge(ar, raw.data(), layout.imageBytes) == layout.imageBytes;
    }
  } catch (CArchiveException* e) {
    e->Delete();
    ok = false;
  }
  if (!ok) {
    GlobalFree(dib);
    return 0;
  }
  DWORD heldImage;
  {
    // Locked in a scope of its own, so that the block is unlocked when it is resized.
    Locked p(dib);
    heldImage = p.header()->biSizeImage;
  }
  HDIB grown = GlobalReAlloc(dib, headerAndTable + heldImage, GMEM_ZEROINIT);
  if (grown == nullptr) {
    // A failed reallocation leaves the old block in existence, so it still has to be freed.
    GlobalFree(dib);
    return 0;
  }
  {
    Locked p(dib);
    BITMAPINFOHEADER* h = p.header();
    BYTE* bits = p.get() + headerAndTable;
    if (converted) {
      // 16 and 32 bits through their masks into 24-bit rows.
      uint64_t inRow = AfxDibRowBytes(h->biWidth, layout.fileBits), outRow = AfxDibRowBytes(h->biWidth, 24);
      for (int64_t y = 0; y < h->biHeight; ++y)
        for (int64_t x = 0; x < h->biWidth; ++x) {
          const BYTE* in = raw.data() + static_cast<size_t>(static_cast<uint64_t>(y) * inRow) + static_cast<size_t>(x) * (layout.fileBits / 8);
          // Puts the pixel together from its lowest byte up, whatever its alignment.
          DWORD v = layout.fileBits == 16 ? static_cast<DWORD>(in[0] | (in[1] << 8)) : static_cast<DWORD>(in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<DWORD>(in[3]) << 24));
          BYTE* out = bits + static_cast<size_t>(static_cast<uint64_t>(y) * outRow) + static_cast<size_t>(x) * 3;
          // The masks are kept red, green, blue while a 24-bit pixel is stored blue first, hence
          // the reversed indexes.
          out[0] = static_cast<BYTE>(Channel(v, layout.masks[2]));
          out[1] = static_cast<BYTE>(Channel(v, layout.masks[1]));
          out[2] = static_cast<BYTE>(Channel(v, layout.masks[0]));
        }
    } else {
      try {
        ok = ReadHuge(ar, bits, heldImage) == heldImage;
      } catch (CArchiveException* e) {
        e->Delete();
        ok = false;
      }
      // RLE data is held as it came and is later passed undecoded to the drawing functions, so a
      // stream with runs outside the image is refused here.
      if (ok && (h->biCompression == BI_RLE8 || h->biCompression == BI_RLE4))
        ok = RleFits(bits, heldImage, h->biWidth, h->biHeight, h->biCompression == BI_RLE4);
    }
    if (!ok) {
      p.Release();
      GlobalFree(dib);
      return 0;
    }
  }
  m_hDIB = dib;
  return InitPalette(m_hDIB);
}

int CExDIB::Write(CArchive& ar) {
  if (m_hDIB == nullptr) return 0;
  Locked p(m_hDIB);
  BITMAPINFOHEADER* h = p.header();
  if (h->biSize != sizeof(BITMAPINFOHEADER)) return 0;
  // Uncompressed images get their size worked out afresh. For RLE the length cannot be derived
  // from width and height, so the stored value stands.
  if (h->biCompression != BI_RLE8 && h->biCompression != BI_RLE4)
    h->biSizeImage = static_cast<DWORD>(ImageBytes(h->biWidth, h->biHeight, h->biBitCount));
  DWORD table = GetPaletteSize(h);
  if (h->biCompression == BI_BITFIELDS) table = 12;
  DWORD body = sizeof(BITMAPINFOHEADER) + table + h->biSizeImage;
  // Checked before the first byte is written, so an image refused here leaves nothing in the
  // archive.
  if (body > GlobalSize(m_hDIB)) return 0;
  // The pixels start behind the file header, the info header and the table: 14 + 40 + 1024 = 1078
  // for 256 colours.
  BITMAPFILEHEADER fh{DIB_HEADER_MARKER, 14 + body, 0, 0, static_cast<DWORD>(14 + sizeof(BITMAPINFOHEADER) + table)};
  BYTE fileHeader[14];
  memcpy(fileHeader, &fh, sizeof fh);
  ar.Write(fileHeader, sizeof fileHeader);
  // The packed block has the layout of the file, so header, table and rows go out together. Spare
  // room at the end of the block, as CreateEmptyDIB leaves it, is not included in body.
  WriteHuge(ar, p.get(), body);
  return 1;
}

void CExDIB::Serialize(CArchive& ar) {
  if (ar.IsLoading())
    Read(ar);
  else
    Write(ar);
}

int CExDIB::Read(CFile* file) {
  if (file == nullptr) return 0;
  try {
    CArchive ar(file, CArchive::load, 4096);
    int r = Read(ar);
    // Closed inside the try, so that an exception from closing is handled like one from reading.
    ar.Close();
    return r;
  } catch (CException* e) {
    e->Delete();
    // An exception may come after the image was stored, so the object is emptied to match the
    // result of 0.
    Empty();
    return 0;
  }
}

// The file is finished with afterwards: closed normally, or aborted after an exception. Flushing
// and closing lie inside the try, so an error that appears only then also gives 0.
int CExDIB::Write(CFile* file) {
  if (file == nullptr) return 0;
  try {
    CArchive ar(file, CArchive::store, 4096);
    int r = Write(ar);
    ar.Close();
    file->Close();
    return r;
  } catch (CException* e) {
    e->Delete();
    file->Abort();
    return 0;
  }
}

int CExDIB::Read(const char* path) {
  CFile file;
  if (path == nullptr || !file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return 0;
  int r = Read(&file);
  // Abort closes the file without throwing, which suits a place outside any try.
  file.Abort();
  return r;
}

int CExDIB::Write(const char* path) {
  CFile file;
  if (path == nullptr || !file.Open(path, CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive)) return 0;
  int r = Write(&file);
  file.Abort();
  return r;
}

// --- Resources and device bitmaps ------------------------------------------------------

int CExDIB::LoadResource(const char* name, HINSTANCE module) {
  auto id = reinterpret_cast<uintptr_t>(name);
  // Only numeric resource IDs are accepted, that is, values up to 0xFFFF carried in the pointer. A
  // real string lies above that and gives 0.
  if (id == 0 || id > 0xFFFF) return 0;
  const auto* res = static_cast<const AfxBitmapResource*>(AfxFindResource(module, RT_BITMAP, static_cast<UINT>(id)));
  if (res == nullptr || res->size < sizeof(BITMAPINFOHEADER)) return 0;
  // A copy keeps the resource's alignment out of the picture.
  std::vector<BYTE> packed(res->data, res->data + res->size);
  const auto* info = reinterpret_cast<const BITMAPINFO*>(packed.data());
  if (info->bmiHeader.biSize != sizeof(BITMAPINFOHEADER) || info->bmiHeader.biClrUsed > 256) return 0;
  int count = 0;
  CPalette palette;
  palette.Attach(CreateDIBPalette(info, count));
  // The three channel masks take the place of the table, so the pixels begin 12 bytes after the
  // header.
  if (info->bmiHeader.biCompression == BI_BITFIELDS) count = 3;
  // For a 4-bit image with a full table this is 40 + 16 * 4 = 104.
  size_t offset = sizeof(BITMAPINFOHEADER) + static_cast<size_t>(count) * 4;
  if (offset > packed.size()) return 0;
  CDC screen;
  CBitmap device;
  // Only the resource's bytes are decoded: a short one leaves rows black.
  BITMAPINFOHEADER h = info->bmiHeader;
  if (h.biCompression != BI_RLE8 && h.biCompression != BI_RLE4) {
    uint64_t need = ImageBytes(h.biWidth, h.biHeight, h.biBitCount);
    if (need > packed.size() - offset) return 0;
  } else if (h.biSizeImage > packed.size() - offset) {
    return 0;
  }
  // The image makes a detour over a device bitmap, from which BitmapToDIB makes the held form. Its
  // depth therefore follows the device bitmap and not the resource.
  if (!device.Attach(CreateDIBitmap(&screen, &h, CBM_INIT, packed.data() + offset, info, DIB_RGB_COLORS))) return 0;
  BitmapToDIB(device, palette.GetSafeHandle() != nullptr ? &palette : nullptr);
  return m_hDIB != nullptr;
}

HDIB CExDIB::BitmapToDIB(HBITMAP bitmap, CPalette* palette) {
  CBitmap* b = CBitmap::FromHandle(bitmap);
  BITMAP bm;
  if (b == nullptr || b->GetBitmap(&bm) == 0) return nullptr;
  BITMAPINFOHEADER h;
  InitBitmapInfoHeader(h, bm.bmWidth, bm.bmHeight, bm.bmPlanes * bm.bmBitsPixel);
  // The present image is dropped only once the bitmap has been measured. A failure after this
  // point leaves the object empty.
  Empty();
  size_t table = h.biBitCount <= 8 ? (size_t{1} << h.biBitCount) * 4 : 0;
  HDIB dib = GlobalAlloc(GHND, sizeof h + table + h.biSizeImage);
  if (dib == nullptr) return nullptr;
  {
    Locked p(dib);
    memcpy(p.get(), &h, sizeof h);
    CDC screen;
    // Selected so that GetDIBits reads the bitmap's colours through this palette.
    screen.SelectPalette(palette, FALSE);
    if (GetDIBits(&screen, bitmap, 0, static_cast<UINT>(bm.bmHeight), p.get() + sizeof h + table, p.info(),
                  DIB_RGB_COLORS) == 0) {
      p.Release();
      GlobalFree(dib);
      return nullptr;
    }
  }
  m_hDIB = dib;
  // With a palette given, its colours replace those in the table and m_pPalette is rebuilt to
  // match. Without one the object has no palette after Empty.
  if (palette != nullptr) {
    SetPaletteUsage(palette, DIB_RGB_COLORS);
    InitPalette(m_hDIB);
  }
  return m_hDIB;
}

// Returns a new bitmap that the caller owns, or null. The image's palette is in the device context
// only while the bitmap is made, and is put back before the result is examined.
CBitmap* CExDIB::MakeBitmapFromDIB(CDC* dc) const {
  if (m_hDIB == nullptr || dc == nullptr) return nullptr;
  Locked p(m_hDIB);
  if (IsCore(p.get())) return nullptr;
  CPalette* old = dc->SelectPalette(m_pPalette.get(), FALSE);
  HBITMAP h = CreateDIBitmap(dc, p.header(), CBM_INIT, FindDIBBits(p.get()), p.info(), DIB_RGB_COLORS);
  dc->SelectPalette(old, FALSE);
  if (h == nullptr) return nullptr;
  auto* bitmap = afx_new<CBitmap>();
  bitmap->Attach(h);
  return bitmap;
}

// Leaves the new bitmap selected in the device context and returns the one that was selected
// before, which the caller uses to select the new one out again. On failure it returns null with a
// size of 0 by 0.
CBitmap* CExDIB::MakeBitmap(CDC* dc, CSize& size) {
  size = CSize(0, 0);
  if (m_hDIB == nullptr || dc == nullptr) return nullptr;
  Locked p(m_hDIB);
  BITMAPINFOHEADER* h = p.header();
  if (IsCore(h) || h->biCompression != BI_RGB) return nullptr;
  bool mono = h->biBitCount == 1;
  auto probe = std::make_unique<CBitmap>();
  // CreateDIBitmap matches its result to the device context, so a 1 by 1 bitmap of the wanted
  // depth is selected first. It also yields the previous bitmap that is returned at the end.
  if (!probe->CreateBitmap(1, 1, mono ? 1 : 1, mono ? 1 : static_cast<UINT>(dc->GetDeviceCaps(BITSPIXEL)), nullptr))
    return nullptr;
  CBitmap* previous = dc->SelectObject(probe.get());
  COLORREF c1 = 0, c2 = 0;
  // A two-colour image is converted with a plain black and white table, so that its bits carry
  // over unchanged whatever its colours are. The real colours are saved here and put back after
  // the conversion, before any return.
  if (mono) {
    GetMonoColors(h, c1, c2);
    SetMonoColors(h, RGB(0, 0, 0), RGB(255, 255, 255));
  }
  CPalette* oldPalette = dc->SelectPalette(m_pPalette.get(), TRUE);
  HBITMAP made = CreateDIBitmap(dc, h, CBM_INIT, FindDIBBits(h), p.info(), DIB_RGB_COLORS);
  dc->SelectPalette(oldPalette, TRUE);
  if (mono) SetMonoColors(h, c1, c2);
  if (made == nullptr) {
    // The probe is destroyed on return, so it must not remain selected.
    dc->SelectObject(previous);
    return nullptr;
  }
  // The new bitmap belongs to whoever selects it out again (its wrapper).
  dc->SelectObject(CBitmap::FromHandle(made));
  size = CSize(h->biWidth, h->biHeight);
  return previous;
}

int CExDIB::Paint(CDC* dc, const CRect& dest, const CRect& source) const {
  if (m_hDIB == nullptr || dc == nullptr) return 0;
  Locked p(m_hDIB);
  if (IsCore(p.get())) return 0;
  CPalette* old = dc->SelectPalette(m_pPalette.get(), TRUE);
  // The palette has to be realised before drawing for its colours to take effect. The function
  // returns the number of lines reported by the drawing call, and 0 without a usable image.
  dc->RealizePalette();
  dc->SetStretchBltMode(COLORONCOLOR);
  const BITMAPINFOHEADER* h = p.header();
  BYTE* bits = FindDIBBits(p.get());
  int lines;
  // With equal sizes and pixel units no scaling is needed, so the rows go straight to the device.
  // Otherwise StretchDIBits does the mapping.
  if (dest.Width() == source.Width() && dest.Height() == source.Height() && dc->GetMapMode() == MM_TEXT)
    lines = dc->SetDIBitsToDevice(dest.left, dest.top, static_cast<DWORD>(dest.Width()), static_cast<DWORD>(dest.Height()),
                                  source.left, source.top, 0, static_cast<UINT>(h->biHeight), bits, p.info(), DIB_RGB_COLORS);
  else
    lines = dc->StretchDIBits(dest.left, dest.top, dest.Width(), dest.Height(), source.left, source.top, source.Width(),
                              source.Height(), bits, p.info(), DIB_RGB_COLORS, SRCCOPY);
  dc->SelectPalette(old, TRUE);
  return lines;
}

// --- Image operations ----------------------------------------------------------------

int CExDIB::CreateEmptyDIB(WORD bitsPerPixel, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  BITMAPINFOHEADER h;
  uint64_t image = ImageBytes(width, height, bitsPerPixel <= 1 ? 1 : bitsPerPixel <= 4 ? 4 : bitsPerPixel <= 8 ? 8 : 24);
  // Tested on the 64-bit size, before InitBitmapInfoHeader narrows it.
  if (image > AFX_MAX_GLOBAL_BLOCK) return 0;
  InitBitmapInfoHeader(h, width, height, bitsPerPixel);
  // Room for 256 entries is allocated at any depth, so the block can be longer than header, table
  // and rows together. That also leaves space for a table copied in later, as Rotate does.
  HDIB dib = GlobalAlloc(GHND, sizeof h + 256 * sizeof(RGBQUAD) + h.biSizeImage);
  if (dib == nullptr) return 0;
  {
    Locked p(dib);
    memcpy(p.get(), &h, sizeof h);
    if (h.biBitCount == 4 || h.biBitCount == 8) {
      RGBQUAD* t = p.info()->bmiColors;
      // At 8 bits the 16 colours repeat, so entry 17 equals entry 1. A 1-bit table is left zeroed,
      // with both entries black until the caller fills it.
      for (int i = 0; i < (1 << h.biBitCount); ++i) t[i] = kStandardColours[i % 16];
    }
  }
  // The old image and its palette go only after the new block is ready. No palette is built here,
  // so m_pPalette is null on success and the caller supplies one if needed.
  Empty();
  m_hDIB = dib;
  return 1;
}

// Scales by repeating or dropping whole rows and columns, with no blending. Depths below 8 bits
// are refused because pixels are copied as whole bytes, and RLE8 because its rows have no fixed
// length.
int CExDIB::ResizeDIB(int newWidth, int newHeight) {
  if (m_hDIB == nullptr || newWidth <= 0 || newHeight <= 0) return 0;
  Locked p(m_hDIB);
  const BITMAPINFOHEADER* h = p.header();
  if (IsCore(h) || h->biBitCount < 8 || h->biCompression == BI_RLE8) return 0;
  int bytesPerPixel = h->biBitCount / 8;
  DWORD table = h->biCompression == BI_BITFIELDS ? 12 : GetPaletteSize(h);
  uint64_t outRow = AfxDibRowBytes(newWidth, h->biBitCount), inRow = AfxDibRowBytes(h->biWidth, h->biBitCount);
  uint64_t image = outRow * static_cast<uint64_t>(newHeight);
  if (image > AFX_MAX_GLOBAL_BLOCK) return 0;
  HDIB dib = GlobalAlloc(GHND, sizeof(BITMAPINFOHEADER) + table + static_cast<size_t>(image));
  if (dib == nullptr) return 0;
  Locked q(dib);
  // The colours don't change, so header and table are copied and m_pPalette remains valid.
  memcpy(q.get(), p.get(), sizeof(BITMAPINFOHEADER) + table);
  BITMAPINFOHEADER* nh = q.header();
  nh->biWidth = newWidth, nh->biHeight = newHeight, nh->biSizeImage = static_cast<DWORD>(image);
  // How often each source index is used so that the totals are the new size.
  auto uses = [](int oldSize, int newSize) {
    std::vector<int> n(static_cast<size_t>(oldSize));
    // The error e carries the rounding from one index to the next. From 3 to 5 it grows by 4 each
    // time and the uses come out as 2, 1, 2; from 4 to 2 they are 0, 1, 0, 1.
    int64_t e = 0;
    for (int i = 0; i < oldSize; ++i) {
      e += 2 * static_cast<int64_t>(newSize - oldSize);
      int64_t k = e > 0 ? (e + oldSize) / (2 * static_cast<int64_t>(oldSize)) : (e - oldSize) / (2 * static_cast<int64_t>(oldSize));
      n[static_cast<size_t>(i)] = static_cast<int>(k + 1);
      if (k != 0) e -= 2 * static_cast<int64_t>(oldSize) * k;
    }
    return n;
  };
  std::vector<int> cols = uses(h->biWidth, newWidth), rows = uses(h->biHeight, newHeight);
  const BYTE* in = FindDIBBits(p.get());
  BYTE* out = q.get() + sizeof(BITMAPINFOHEADER) + table;
  int outY = 0;
  for (int y = 0; y < h->biHeight && outY < newHeight; ++y) {
    // A count of zero means that this source row is dropped when shrinking.
    if (rows[static_cast<size_t>(y)] <= 0) continue;
    const BYTE* src = in + static_cast<size_t>(static_cast<uint64_t>(y) * inRow);
    BYTE* dst = out + static_cast<size_t>(static_cast<uint64_t>(outY) * outRow);
    int outX = 0;
    for (int x = 0; x < h->biWidth; ++x)
      for (int k = 0; k < cols[static_cast<size_t>(x)] && outX < newWidth; ++k, ++outX)
        memcpy(dst + static_cast<size_t>(outX) * static_cast<size_t>(bytesPerPixel), src + static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel), static_cast<size_t>(bytesPerPixel));
    ++outY;
    // The first output row was built pixel by pixel; its repeats are copied whole, so k starts at
    // 1.
    for (int k = 1; k < rows[static_cast<size_t>(y)] && outY < newHeight; ++k, ++outY)
      memcpy(out + static_cast<size_t>(static_cast<uint64_t>(outY) * outRow), dst, static_cast<size_t>(outRow));
  }
  q.Release();
  // The old block must be unlocked before it is freed, and the destructors run only at the return.
  p.Release();
  GlobalFree(m_hDIB);
  m_hDIB = dib;
  return 1;
}

namespace {

// The leftmost pixel sits in the highest bits. At 1 bit, x = 10 is byte 1 shifted by 5; at 4 bits,
// x = 3 is the low half of byte 1.
int PixelAt(const BYTE* row, int x, int bits) {
  auto ux = static_cast<size_t>(x);
  switch (bits) {
    case 1: return (row[ux / 8] >> (7 - ux % 8)) & 1;
    case 4: return (row[ux / 2] >> ((ux & 1) == 0 ? 4 : 0)) & 0xF;
    default: return row[ux];
  }
}

// The counterpart of PixelAt: changes one pixel and keeps its neighbours in the same byte. At 1
// bit, any non-zero value sets the pixel.
void PixelSet(BYTE* row, int x, int bits, int v) {
  auto ux = static_cast<size_t>(x);
  switch (bits) {
    case 1: {
      BYTE m = static_cast<BYTE>(0x80 >> (ux % 8));
      row[ux / 8] = static_cast<BYTE>(v != 0 ? row[ux / 8] | m : row[ux / 8] & ~m);
      break;
    }
    case 4: {
      int shift = (ux & 1) == 0 ? 4 : 0;
      row[ux / 2] = static_cast<BYTE>((row[ux / 2] & ~(0xF << shift)) | ((v & 0xF) << shift));
      break;
    }
    default: row[ux] = static_cast<BYTE>(v); break;
  }
}

}  // namespace

// Turns by a multiple of 90 degrees, with the flips applied to the turned result. Other angles and
// compressed images give 0 and change nothing.
int CExDIB::Rotate(int angle, BOOL flipVert, BOOL flipHorz) {
  if (angle % 90 != 0) return 0;
  angle %= 360;
  // The remainder keeps the sign of the angle, so -90 becomes 270.
  if (angle < 0) angle += 360;
  if (m_hDIB == nullptr) return 0;
  if (angle == 0 && !flipVert && !flipHorz) return 1;
  int bits, width, height;
  {
    Locked p(m_hDIB);
    const BITMAPINFOHEADER* h = p.header();
    if (IsCore(h) || h->biCompression != BI_RGB) return 0;
    bits = h->biBitCount, width = h->biWidth, height = h->biHeight;
  }
  // Image and palette are taken out of the object first, because CreateEmptyDIB frees what it
  // finds there. If it fails, both are put back.
  HDIB old = Detach();
  std::unique_ptr<CPalette> oldPalette = std::move(m_pPalette);
  bool swap = angle == 90 || angle == 270;
  int W = swap ? height : width, H = swap ? width : height;
  if (!CreateEmptyDIB(static_cast<WORD>(bits), W, H)) {
    m_hDIB = old;
    m_pPalette = std::move(oldPalette);
    return 0;
  }
  {
    Locked src(old), dst(m_hDIB);
    if (bits <= 8) {
      memcpy(dst.get() + sizeof(BITMAPINFOHEADER), src.get() + sizeof(BITMAPINFOHEADER), GetPaletteSize(src.get()));
      // Must come before the pixels are located in the new block, since FindDIBBits derives the
      // table's length from this field.
      dst.header()->biClrUsed = src.header()->biClrUsed;
    }
    const BYTE* in = FindDIBBits(src.get());
    BYTE* out = FindDIBBits(dst.get());
    uint64_t inRow = AfxDibRowBytes(width, bits), outRow = AfxDibRowBytes(W, bits);
    int bytes = bits / 8;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        int R, C;
        // R and C are the target row and column, with row 0 at the bottom. For a 3 by 2 image
        // turned by 90, H is 3, so the bottom left pixel (0, 0) goes to row 2, column 0, the top
        // left: a clockwise turn. Each flip mirrors R or C, as x is H - 1 - (H - x - 1).
        switch (angle) {
          case 0: R = flipVert ? H - y - 1 : y, C = flipHorz ? W - x - 1 : x; break;
          case 90: R = flipVert ? x : H - x - 1, C = flipHorz ? W - y - 1 : y; break;
          case 180: R = flipVert ? y : H - y - 1, C = flipHorz ? x : W - x - 1; break;
          default: R = flipVert ? H - x - 1 : x, C = flipHorz ? y : W - y - 1; break;
        }
        const BYTE* srow = in + static_cast<size_t>(static_cast<uint64_t>(y) * inRow);
        BYTE* drow = out + static_cast<size_t>(static_cast<uint64_t>(R) * outRow);
        if (bits <= 8)
          PixelSet(drow, C, bits, PixelAt(srow, x, bits));
        else
          memcpy(drow + static_cast<size_t>(C) * static_cast<size_t>(bytes), srow + static_cast<size_t>(x) * static_cast<size_t>(bytes), static_cast<size_t>(bytes));
      }
  }
  GlobalFree(old);
  // The table was copied after the empty image was made, so the palette has to be built now.
  if (bits <= 8) InitPalette(m_hDIB);
  return 1;
}

// Reduces a true-colour image to 8 bits over the halftone palette, using a cube of six levels per
// channel and an ordered dither to imitate the shades between them.
int CExDIB::HalfToneDitherDIB() {
  if (m_hDIB == nullptr) return 0;
  int width, height;
  {
    Locked p(m_hDIB);
    const BITMAPINFOHEADER* h = p.header();
    if (IsCore(h) || h->biBitCount < 24 || h->biCompression != BI_RGB) return 0;
    width = h->biWidth, height = h->biHeight;
  }
  CPalette halftone;
  if (!GetHalfTonePalette(&halftone)) return 0;
  std::vector<PALETTEENTRY> entries(static_cast<size_t>(halftone.GetEntryCount()));
  halftone.GetPaletteEntries(0, static_cast<UINT>(entries.size()), entries.data());
  if (entries.size() < 256) return 0;
  // The cube index of each colour, as its index in this palette.
  BYTE translate[216];
  bool direct = entries[1].peRed == 44 && entries[1].peGreen == 0 && entries[1].peBlue == 0;
  for (int i = 0; i < 216; ++i) {
    // Splits the cube index into levels 51 apart, red fastest and blue slowest: 43 = 36 + 6 + 1 is
    // (51, 51, 51). A colour missing from the palette falls back to entry 0.
    int r = (i % 6) * 51, g = (i / 6 % 6) * 51, b = (i / 36) * 51, found = 0;
    for (size_t k = 0; k < entries.size(); ++k)
      if (entries[k].peRed == r && entries[k].peGreen == g && entries[k].peBlue == b) {
        found = static_cast<int>(k);
        break;
      }
    translate[i] = static_cast<BYTE>(found);
  }
  // The palette stays in the object. CreateEmptyDIB drops it only on success, so after a failure
  // putting the handle back restores everything.
  HDIB old = Detach();
  if (!CreateEmptyDIB(8, width, height)) {
    m_hDIB = old;
    return 0;
  }
  {
    Locked src(old), dst(m_hDIB);
    RGBQUAD* t = dst.info()->bmiColors;
    for (size_t i = 0; i < 256; ++i) t[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    int bytes = src.header()->biBitCount / 8;
    const BYTE* in = FindDIBBits(src.get());
    BYTE* out = FindDIBBits(dst.get());
    uint64_t inRow = AfxDibRowBytes(width, src.header()->biBitCount), outRow = AfxDibRowBytes(width, 8);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const BYTE* px = in + static_cast<size_t>(static_cast<uint64_t>(y) * inRow) + static_cast<size_t>(x) * static_cast<size_t>(bytes);
        int T = kThreshold[x % 8][y % 8];
        // Takes the whole steps of 51 and goes one up when the remainder exceeds the threshold at
        // this position. For 100 that is 1 with remainder 49, so a threshold of 38 gives 2 and one
        // of 50 gives 1. As 255 divides evenly, the level never exceeds 5.
        auto level = [T](int v) { return v / 51 + (v % 51 > T ? 1 : 0); };
        // The pixel's first byte is blue, which has the weight 36 in the cube. The highest index
        // is 5 * 36 + 5 * 6 + 5 = 215.
        int cube = 36 * level(px[0]) + 6 * level(px[1]) + level(px[2]);
        out[static_cast<size_t>(static_cast<uint64_t>(y) * outRow) + static_cast<size_t>(x)] =
            static_cast<BYTE>(direct ? cube : translate[cube]);
      }
  }
  GlobalFree(old);
  m_pPalette = std::make_unique<CPalette>();
  // Detach passes the handle on, so the local palette object doesn't delete it at the return.
  m_pPalette->Attach(halftone.Detach());
  return 1;
}
