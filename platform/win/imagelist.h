// CImageList: equally sized images in one strip with an optional mask strip,
// drawn normally, transparently or blended. Icons (the layer's art letters)
// become images with a mask: a diamond in the icon's colour.
#pragma once

#include <vector>

#include "platform/win/dc.h"

constexpr UINT ILC_MASK = 0x0001, ILC_COLOR = 0x0000, ILC_COLORDDB = 0x00FE, ILC_COLOR4 = 0x0004, ILC_COLOR8 = 0x0008,
               ILC_COLOR24 = 0x0018, ILC_COLOR32 = 0x0020;
constexpr UINT ILD_NORMAL = 0x0000, ILD_TRANSPARENT = 0x0001, ILD_BLEND25 = 0x0002, ILD_FOCUS = 0x0002,
               ILD_BLEND50 = 0x0004, ILD_SELECTED = 0x0004, ILD_BLEND = 0x0004, ILD_MASK = 0x0010;

struct IMAGEINFO {
  HBITMAP hbmImage;
  HBITMAP hbmMask;
  int Unused1;
  int Unused2;
  CRect rcImage;
};

class CImageList {
 public:
  CImageList() = default;
  ~CImageList() { DeleteImageList(); }
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;

  // Images of cx x cy; with ILC_MASK a mask strip is kept. The colour
  // depth flags are carried (every image is kept at 32 bits).
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  BOOL DeleteImageList();
  void* GetSafeHandle() const { return m_created ? const_cast<CImageList*>(this) : nullptr; }
  // The bitmap's width / cx images (at least one), with the mask's bits
  // (white = transparent; null: opaque). The first new index, -1 on failure.
  int Add(CBitmap* image, CBitmap* mask);
  // The mask is made of the pixels of that colour, which become black in
  // the image (so ORing the image over the masked background draws it).
  int Add(CBitmap* image, COLORREF maskColour);
  int Add(HICON icon);
  BOOL Replace(int index, CBitmap* image, CBitmap* mask);
  BOOL Remove(int index);
  int GetImageCount() const { return m_count; }
  BOOL GetImageInfo(int index, IMAGEINFO* info) const;
  BOOL GetIconSize(int* cx, int* cy) const;
  // ILD_NORMAL: transparent pixels in the background colour, or left out
  // when it is CLR_NONE; ILD_TRANSPARENT: left out; ILD_BLEND25/50: the
  // image mixed 3:1 or 1:1 with the background colour (the highlight
  // colour when none is set); ILD_MASK: the mask itself.
  BOOL Draw(CDC* dc, int index, CPoint at, UINT style) const;
  COLORREF SetBkColor(COLORREF colour);
  COLORREF GetBkColor() const { return m_bk; }
  // The icon the image was added from (icons here are art, not pixels);
  // null for an image added as a bitmap.
  HICON ExtractIcon(int index) const;

 private:
  bool Grow(int count);
  void Put(int index, const AfxBitmapData& image, const AfxBitmapData* mask);

  bool m_created = false;
  int m_cx = 0, m_cy = 0;
  UINT m_flags = 0;
  int m_grow = 1;
  int m_count = 0;
  COLORREF m_bk = CLR_NONE;
  CBitmap m_image, m_mask;  // strips, m_cx per image
  std::vector<HICON> m_icons;
};
