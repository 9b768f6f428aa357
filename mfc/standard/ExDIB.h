// CExDIB: one device-independent bitmap (a packed DIB in a movable block)
// with the palette to show it. Loads from bitmap resources, .bmp files and
// archives, saves .bmp images, paints into a DC, converts to and from device
// bitmaps, and resizes, rotates, mirrors and dithers.
//
// Everything read is checked before anything is allocated: sizes positive
// (top-down images refused), planes 1, bits 1, 4, 8, 16, 24 or 32,
// compression RGB, RLE8 with 8 bits, RLE4 with 4, BITFIELDS with 16 or 32;
// at most 2^bits colours (256 above 8 bits); an uncompressed image size at
// least what its rows need; everything within the bytes the file still
// holds; RLE runs within their row and the image. Anything else reads as 0
// with the holder empty. 16- and 32-bit images become 24-bit ones as they
// are read (alpha dropped); 108- and 124-byte headers are read as what they
// are, their pixels from the file header's data offset, and held with the
// 40-byte header that Write writes.
#pragma once

#include "platform/afx/afx.h"
#include "platform/win/dc.h"

using HDIB = HGLOBAL;

class CExDIB : public CObject {
  DECLARE_SERIAL(CExDIB)
 public:
  CExDIB() = default;
  // Holds a copy of the block (and builds its palette).
  explicit CExDIB(HDIB dib);
  CExDIB(const CExDIB& other);
  ~CExDIB() override;
  // A non-null block with a 40-byte header replaces the held DIB by a copy;
  // anything else (an empty holder too) changes nothing.
  CExDIB& operator=(HDIB dib);
  CExDIB& operator=(const CExDIB& other);

  void Empty();
  bool IsEmpty() const { return m_hDIB == nullptr; }
  // A copy of the DIB for the caller (GlobalFree); null when empty.
  HDIB MakeCopy() const;
  HDIB GetHandle() const { return m_hDIB; }
  CPalette* GetPalette() const { return m_pPalette.get(); }

  // Queries of a locked DIB (40- or 12-byte header); null means the held
  // DIB for the bit count, the colours and the size.
  WORD GetNumBitsPerPixel(const void* dib = nullptr) const;
  WORD GetNumColors(const void* dib = nullptr) const;
  static WORD GetPaletteSize(const void* dib);
  static BYTE* FindDIBBits(void* dib);
  CSize GetSize(const void* dib = nullptr) const;
  // The two table entries of a 1-bit DIB; false for other depths or null.
  static BOOL GetMonoColors(const void* dib, COLORREF& first, COLORREF& second);
  static void SetMonoColors(void* dib, COLORREF first, COLORREF second);

  // A bitmap resource (RT_BITMAP, a packed DIB) by number
  // (MAKEINTRESOURCE); names are not resources here. Without a module all
  // modules are searched. On this true-colour screen the held DIB has 24
  // bits and no palette. Non-zero when a DIB is held.
  int LoadResource(const char* name, HINSTANCE module = nullptr);
  int LoadResource(UINT id, HINSTANCE module = nullptr) { return LoadResource(MAKEINTRESOURCE(id), module); }
  // Files: opened with others denied writing (Read) or created exclusively
  // (Write); 0 on any failure, exceptions caught.
  int Read(const char* path);
  int Write(const char* path);
  // Through an archive with a 4,096-byte buffer. Read leaves the file
  // open; Write closes the archive and the file. 0 on any exception.
  int Read(CFile* file);
  int Write(CFile* file);
  // The .bmp form. Read: 0 with the holder empty for anything malformed
  // (see above); archive exceptions other than a short read pass on.
  // Write needs a 40-byte header (else 0) and passes file exceptions on.
  int Read(CArchive& ar);
  int Write(CArchive& ar);
  void Serialize(CArchive& ar) override;

  // Paints the source rectangle (image coordinates, y from the top row)
  // into the destination: copied when the sizes agree in MM_TEXT, else
  // stretched. The scan lines drawn; 0 when empty.
  int Paint(CDC* dc, const CRect& dest, const CRect& source) const;
  // A device bitmap of the DIB compatible with dc (caller owns); null when
  // empty, without a DC or on failure.
  CBitmap* MakeBitmapFromDIB(CDC* dc) const;
  // Selects a new bitmap of the DIB into dc and returns the bitmap dc held
  // before (the caller selects it back and deletes the new one); size gets
  // the bitmap's size. Uncompressed DIBs only; null (size 0,0) otherwise.
  CBitmap* MakeBitmap(CDC* dc, CSize& size);
  // Replaces the held DIB by one made from a device bitmap, with the
  // palette's colours when given. The new block, null on failure.
  HDIB BitmapToDIB(HBITMAP bitmap, CPalette* palette);

  int CreateEmptyDIB(WORD bitsPerPixel, int width, int height);
  int ResizeDIB(int newWidth, int newHeight);
  int Rotate(int angle, BOOL flipVert, BOOL flipHorz);
  int FlipVert() { return Rotate(0, TRUE, FALSE); }
  int FlipHorz() { return Rotate(0, FALSE, TRUE); }
  int HalfToneDitherDIB();
  int SetPaletteUsage(CPalette* palette, UINT usage);

  // A new palette of the DIB's colour table (caller deletes); null
  // without colours. count receives the number of entries.
  static HPALETTE CreateDIBPalette(const BITMAPINFO* info, int& count);
  // No palette displays: 0.
  static int GetSystemPalette(CPalette* palette);
  // Attaches the fixed halftone palette of the window layer.
  static int GetHalfTonePalette(CPalette* palette);
  static int ClearSystemPalette();

  // Bytes that end a pixel row of this width and depth.
  static int CalcPadding(int width, int bitsPerPixel);
  // The 40-byte header of a new DIB at the normalised depth (0, 1 → 1;
  // 2-4 → 4; 5-8 → 8; more → 24).
  static void InitBitmapInfoHeader(BITMAPINFOHEADER& header, int width, int height, int bitsPerPixel);

 protected:
  static HDIB CopyHandle(HDIB source, size_t extraBytes = 0);
  int InitPalette(HDIB dib);
  // What the file says beyond the held header: the pixel bytes stored, the
  // bytes between the colour table and the pixels, and the form of 16- and
  // 32-bit pixels that reading turns into 24 bits.
  struct FileLayout {
    DWORD imageBytes = 0;
    DWORD skipBytes = 0;
    WORD fileBits = 0;
    DWORD compression = BI_RGB;
    DWORD masks[3] = {0, 0, 0};
  };
  // The header and colour table in a new block (40-byte header), checked
  // as above; null for anything malformed or a short read.
  HDIB ReadBitmapInfo(CArchive& ar, FileLayout& layout);
  static DWORD ReadHuge(CArchive& ar, void* data, DWORD count);
  static void WriteHuge(CArchive& ar, const void* data, DWORD count);

 private:
  HDIB Detach();
  void Take(HDIB dib);

  HDIB m_hDIB = nullptr;
  std::unique_ptr<CPalette> m_pPalette;
};
