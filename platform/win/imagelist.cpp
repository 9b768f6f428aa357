/*
 * Keeps equally sized images side by side in a colour strip and a mask strip, so image i starts at
 * column i * m_cx in both. Adding widens the strips through Grow, writes pixels through Put and
 * raises m_count last; Draw composes one image in memory and hands it to the device context.
 * m_icons holds one entry per image, so whatever adds or removes an image must change it too.
 * Images can be added only after Create.
 */
#include "platform/win/imagelist.h"

#include <algorithm>
#include <cmath>

#include "platform/win/wnd.h"

void AfxIconImage(HICON icon, int cx, int cy, AfxBitmapData& colour, AfxBitmapData& mask) {
  colour = AfxBitmapData{cx, cy, false, CSize(), std::vector<COLORREF>(static_cast<size_t>(cx) * static_cast<size_t>(cy), 0)};
  mask = AfxBitmapData{cx, cy, true, CSize(), std::vector<COLORREF>(colour.pixels.size(), 0xFFFFFF)};
  // Without an icon the result stays black and wholly transparent.
  if (icon == nullptr) return;
  const char* art = reinterpret_cast<const char*>(icon);
  // The handle is read as a pointer to the art's characters, and the first one picks the colour.
  COLORREF c = art[0] == '!' ? RGB(230, 180, 0) : art[0] == 'x' ? RGB(200, 0, 0) : RGB(0, 90, 200);
  // The diamond the static control draws for an icon, scaled to the image.
  double hx = cx / 2.0, hy = cy / 2.0;
  // The 0.5 measures from pixel centres. At 4 x 4, pixel (1, 0) gives 0.25 + 0.75 = 1 and is
  // inside; (0, 0) gives 1.5 and is not.
  for (int y = 0; y < cy; ++y)
    for (int x = 0; x < cx; ++x)
      if (std::abs(x + 0.5 - hx) / hx + std::abs(y + 0.5 - hy) / hy <= 1.0) colour.Set(x, y, c), mask.Set(x, y, 0);
}

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
  DeleteImageList();
  if (cx <= 0 || cy <= 0) return FALSE;
  m_cx = cx, m_cy = cy, m_flags = flags, m_grow = std::max(grow, 1);
  m_created = true;
  // Grow reads m_cx, m_cy and m_grow, so they are set before this call.
  return Grow(std::max(initial, 1));
}

BOOL CImageList::DeleteImageList() {
  if (!m_created) return FALSE;
  m_image.DeleteObject();
  m_mask.DeleteObject();
  m_icons.clear();
  m_count = 0;
  m_created = false;
  return TRUE;
}

bool CImageList::Grow(int count) {
  // Capacity is not stored but derived from the strip's width; it may exceed m_count.
  int have = m_image.Data() != nullptr ? m_image.Data()->width / m_cx : 0;
  if (count <= have) return true;
  // Widens by at least m_grow images: with 4 slots and m_grow 4, asking for 5 gives 8, asking for
  // 10 gives 10.
  int slots = std::max(count, have + m_grow);
  // Built aside, so a failed allocation leaves the old strips untouched.
  CBitmap image, mask;
  if (!image.CreateBitmap(slots * m_cx, m_cy, 1, 32, nullptr) || !mask.CreateBitmap(slots * m_cx, m_cy, 1, 1, nullptr))
    return false;
  for (int y = 0; y < m_cy; ++y)
    for (int x = 0; x < have * m_cx; ++x) {
      image.Data()->Set(x, y, m_image.Data()->At(x, y));
      mask.Data()->Set(x, y, m_mask.Data()->At(x, y));
    }
  m_image.DeleteObject(), m_mask.DeleteObject();
  m_image.Attach(image.Detach());
  m_mask.Attach(mask.Detach());
  return true;
}

// Overwrites one slot, which must already exist; m_count and m_icons are left to the caller.
// Pixels beyond the source become opaque black, and without ILC_MASK every pixel is stored as
// opaque.
void CImageList::Put(int index, const AfxBitmapData& image, const AfxBitmapData* mask) {
  for (int y = 0; y < m_cy; ++y)
    for (int x = 0; x < m_cx; ++x) {
      bool inside = x < image.width && y < image.height;
      m_image.Data()->Set(index * m_cx + x, y, inside ? image.At(x, y) : 0);
      bool clear = mask != nullptr && inside && x < mask->width && y < mask->height && mask->At(x, y) != 0;
      m_mask.Data()->Set(index * m_cx + x, y, (m_flags & ILC_MASK) != 0 && clear ? 0xFFFFFF : 0);
    }
}

int CImageList::Add(CBitmap* image, CBitmap* mask) {
  if (!m_created || image == nullptr || image->Data() == nullptr) return -1;
  const AfxBitmapData& src = *image->Data();
  // With 16-pixel images, a 40-pixel bitmap gives 2 and its last 8 columns are dropped; a 10-pixel
  // one gives 1, padded with black.
  int n = std::max(1, src.width / m_cx);
  if (!Grow(m_count + n)) return -1;
  int first = m_count;
  for (int i = 0; i < n; ++i) {
    AfxBitmapData one{m_cx, m_cy, false, CSize(), std::vector<COLORREF>(static_cast<size_t>(m_cx) * static_cast<size_t>(m_cy), 0)};
    // Starts all zero, so parts the caller's mask does not reach are opaque.
    AfxBitmapData oneMask{m_cx, m_cy, true, CSize(), one.pixels};
    for (int y = 0; y < m_cy && y < src.height; ++y)
      for (int x = 0; x < m_cx && i * m_cx + x < src.width; ++x) {
        one.Set(x, y, src.At(i * m_cx + x, y));
        if (mask != nullptr && mask->Data() != nullptr && i * m_cx + x < mask->Data()->width && y < mask->Data()->height)
          oneMask.Set(x, y, mask->Data()->At(i * m_cx + x, y));
      }
    Put(first + i, one, mask != nullptr ? &oneMask : nullptr);
    m_icons.push_back(nullptr);
  }
  m_count += n;
  return first;
}

int CImageList::Add(CBitmap* image, COLORREF maskColour) {
  if (image == nullptr || image->Data() == nullptr) return -1;
  const AfxBitmapData& src = *image->Data();
  CBitmap colour, mask;
  colour.CreateBitmap(src.width, src.height, 1, 32, nullptr);
  mask.CreateBitmap(src.width, src.height, 1, 1, nullptr);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      bool clear = src.At(x, y) == (maskColour & 0xFFFFFF);
      mask.Data()->Set(x, y, clear ? 0xFFFFFF : 0);
      colour.Data()->Set(x, y, clear ? 0 : src.At(x, y));
    }
  // The pixels are copied into the strips, so both temporaries may go when this returns. A list
  // not yet created is also refused there, with -1.
  return Add(&colour, &mask);
}

int CImageList::Add(HICON icon) {
  if (!m_created || icon == nullptr || !Grow(m_count + 1)) return -1;
  AfxBitmapData colour, mask;
  AfxIconImage(icon, m_cx, m_cy, colour, mask);
  Put(m_count, colour, &mask);
  m_icons.push_back(icon);
  return m_count++;
}

BOOL CImageList::Replace(int index, CBitmap* image, CBitmap* mask) {
  if (index < 0 || index >= m_count || image == nullptr || image->Data() == nullptr) return FALSE;
  // Only the bitmap's top-left m_cx x m_cy pixels are taken; a wider one is not split as in Add.
  Put(index, *image->Data(), mask != nullptr ? mask->Data() : nullptr);
  m_icons[static_cast<size_t>(index)] = nullptr;
  return TRUE;
}

BOOL CImageList::Remove(int index) {
  if (index < 0 || index >= m_count) return FALSE;
  // Closes the gap by moving later images one slot left. Ascending order matters: each slot is
  // read before it is overwritten. The strips keep their width, so the freed slot serves the next
  // Add.
  for (int i = index; i + 1 < m_count; ++i)
    for (int y = 0; y < m_cy; ++y)
      for (int x = 0; x < m_cx; ++x) {
        m_image.Data()->Set(i * m_cx + x, y, m_image.Data()->At((i + 1) * m_cx + x, y));
        m_mask.Data()->Set(i * m_cx + x, y, m_mask.Data()->At((i + 1) * m_cx + x, y));
      }
  m_icons.erase(m_icons.begin() + index);
  --m_count;
  return TRUE;
}

// The handles are lent and still belong to the list; an Add that has to grow the strips replaces
// them, so fetch them again afterwards.
BOOL CImageList::GetImageInfo(int index, IMAGEINFO* info) const {
  if (index < 0 || index >= m_count || info == nullptr) return FALSE;
  *info = IMAGEINFO{m_image.GetSafeHandle(), (m_flags & ILC_MASK) != 0 ? m_mask.GetSafeHandle() : nullptr, 0, 0,
                    CRect(index * m_cx, 0, (index + 1) * m_cx, m_cy)};
  return TRUE;
}

BOOL CImageList::GetIconSize(int* cx, int* cy) const {
  if (!m_created || cx == nullptr || cy == nullptr) return FALSE;
  *cx = m_cx, *cy = m_cy;
  return TRUE;
}

COLORREF CImageList::SetBkColor(COLORREF colour) {
  COLORREF old = m_bk;
  m_bk = colour;
  return old;
}

BOOL CImageList::Draw(CDC* dc, int index, CPoint at, UINT style) const {
  if (dc == nullptr || index < 0 || index >= m_count) return FALSE;
  bool masked = (m_flags & ILC_MASK) != 0;
  COLORREF blend = m_bk != CLR_NONE ? m_bk & 0xFFFFFF : GetSysColor(COLOR_HIGHLIGHT);
  AfxBitmapData out{m_cx, m_cy, false, CSize(), std::vector<COLORREF>(static_cast<size_t>(m_cx) * static_cast<size_t>(m_cy), 0)};
  for (int y = 0; y < m_cy; ++y)
    for (int x = 0; x < m_cx; ++x) {
      COLORREF c = m_image.Data()->At(index * m_cx + x, y);
      bool clear = masked && m_mask.Data()->At(index * m_cx + x, y) != 0;
      // Written directly because Set keeps only the low 24 bits and would turn AFX_NO_PIXEL into
      // black.
      COLORREF& o = out.pixels[static_cast<size_t>(y) * static_cast<size_t>(m_cx) + static_cast<size_t>(x)];
      // ILD_MASK is tested first and so overrides the blend and transparency styles.
      if ((style & ILD_MASK) != 0) {
        o = clear ? 0xFFFFFF : 0;
      } else if (clear) {
        // The background colour fills a clear pixel only if one is set and neither transparency
        // nor a blend was asked for.
        o = (style & ILD_TRANSPARENT) != 0 || m_bk == CLR_NONE || (style & (ILD_BLEND25 | ILD_BLEND50)) != 0
                ? AFX_NO_PIXEL
                : m_bk & 0xFFFFFF;
      } else if ((style & (ILD_BLEND25 | ILD_BLEND50)) != 0) {
        int w = (style & ILD_BLEND50) != 0 ? 2 : 1;  // quarters of the blend colour
        // A channel of 200 blended with 100 gives (200 * 3 + 100) / 4 = 175 for ILD_BLEND25 and
        // 150 for ILD_BLEND50, which wins if both are set.
        auto mix = [w](int a, int b) { return (a * (4 - w) + b * w) / 4; };
        o = RGB(mix(GetRValue(c), GetRValue(blend)), mix(GetGValue(c), GetGValue(blend)), mix(GetBValue(c), GetBValue(blend)));
      } else {
        o = c;
      }
    }
  dc->DrawImage(at.x, at.y, out, style);
  return TRUE;
}

HICON CImageList::ExtractIcon(int index) const {
  return index >= 0 && index < m_count ? m_icons[static_cast<size_t>(index)] : nullptr;
}
