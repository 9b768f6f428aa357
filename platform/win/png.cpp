// PNG pictures as device bitmaps, through libpng's simplified reader.
#include <png.h>

#include "platform/win/gdi.h"

namespace {

// Blends one channel over the background; adding 127 rounds to nearest. Value 200 at alpha 128
// over 0 gives (25600 + 127) / 255 = 100; alpha 255 gives the value itself and alpha 0 the
// background.
BYTE over(BYTE value, BYTE alpha, BYTE behind) {
  return static_cast<BYTE>((value * alpha + behind * (255 - alpha) + 127) / 255);
}

}  // namespace

BOOL CBitmap::LoadPng(const std::string& path, COLORREF behind, std::string* error) {
  // The old bitmap goes first, so a failed load leaves the object empty rather than with its
  // former picture.
  DeleteObject();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  auto fail = [&](const char* why) {
    if (error != nullptr) *error = path + ": " + why;
    png_image_free(&image);
    DeleteObject();
    return FALSE;
  };
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return fail(image.message);
  // The bitmap first: it refuses sizes too large before the buffer is taken.
  m_hObject = AfxCreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), false);
  if (m_hObject == nullptr || image.width > 0x7FFF || image.height > 0x7FFF) return fail("picture too large");
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without padding, which the index computed below relies on:
  // 4 bytes a pixel, width pixels a row.
  if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) return fail(image.message);
  AfxBitmapData& d = *Data();
  const BYTE r = GetRValue(behind), g = GetGValue(behind), b = GetBValue(behind);
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      const png_byte* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(d.width) + static_cast<size_t>(x)) * 4];
      d.Set(x, y, RGB(over(p[0], p[3], r), over(p[1], p[3], g), over(p[2], p[3], b)));
    }
  png_image_free(&image);
  return TRUE;
}
