// Bitmaps 101 and 105: the splash pictures, 570 x 246, drawn in code as
// packed 32-bit DIBs: a gradient band with the product's mark (rising
// columns) above a pale strip that carries the legal notice.
#include <cstdint>
#include <cstring>
#include <vector>

#include "desktop/bootsplash/splash.h"
#include "platform/win/gdi.h"

namespace bootsplash {

namespace {

struct Rgb {
  int r, g, b;
};

std::vector<BYTE> Picture(Rgb top, Rgb bottom, Rgb mark) {
  constexpr int w = kSplashWidth, h = kSplashHeight, band = 150;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = w;
  header.biHeight = h;  // bottom-up rows
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biSizeImage = static_cast<DWORD>(w * h * 4);
  std::vector<BYTE> bytes(sizeof header + header.biSizeImage);
  std::memcpy(bytes.data(), &header, sizeof header);
  BYTE* pixels = bytes.data() + sizeof header;
  auto mix = [](int a, int b, int i, int n) { return a + (b - a) * i / n; };
  // Five columns rising to the right, standing on the band's floor.
  auto inMark = [](int x, int y) {
    for (int c = 0; c < 5; ++c) {
      int left = 40 + c * 22, height = 24 + c * 16;
      if (x >= left && x < left + 16 && y >= band - 20 - height && y < band - 20) return true;
    }
    return false;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Rgb c;
      if (y < band) c = inMark(x, y) ? mark : Rgb{mix(top.r, bottom.r, y, band), mix(top.g, bottom.g, y, band),
                                                   mix(top.b, bottom.b, y, band)};
      else if (y < band + 3) c = mark;
      else c = Rgb{244, 244, 240};
      BYTE* p = pixels + (static_cast<size_t>(h - 1 - y) * w + x) * 4;
      p[0] = static_cast<BYTE>(c.b);
      p[1] = static_cast<BYTE>(c.g);
      p[2] = static_cast<BYTE>(c.r);
      p[3] = 0;
    }
  }
  return bytes;
}

const std::vector<BYTE> kSplashBytes = Picture({12, 38, 84}, {40, 110, 160}, {236, 242, 250});
const std::vector<BYTE> kArchiveBytes = Picture({84, 48, 10}, {170, 112, 30}, {250, 240, 220});
const AfxBitmapResource kSplashRes{kSplashBytes.data(), kSplashBytes.size()};
const AfxBitmapResource kArchiveRes{kArchiveBytes.data(), kArchiveBytes.size()};
const AfxResource kSplashEntry(SplashModule(), RT_BITMAP, kSplashBitmap, &kSplashRes);
const AfxResource kArchiveEntry(SplashModule(), RT_BITMAP, kArchiveBitmap, &kArchiveRes);

}  // namespace

HBITMAP LoadSplashPicture(bool archive) {
  CBitmap picture;
  if (!picture.LoadBitmap(SplashModule(), archive ? kArchiveBitmap : kSplashBitmap)) return nullptr;
  return picture.Detach();
}

}  // namespace bootsplash
