// The about box: its class, window procedure and loop, and device bitmaps
// from the stored pictures.
#include <cstring>

#include "worksheet/app/wsmessages.h"

// Shows a modal about window and turns stored .bmp bytes into bitmaps for it. ShowAboutBox
// registers the window class, passes an AboutRecord through the creation parameter and runs its
// own message loop. AboutProc moves what it needs from the record into window properties, paints
// from them, and ends the loop by setting a flag on ShowAboutBox's stack. The window must
// therefore be destroyed before ShowAboutBox returns, which its last steps see to.
extern const unsigned char kWs_about_banner[];
extern const unsigned long kWs_about_banner_size;
extern const unsigned char kWs_about_strip[];
extern const unsigned long kWs_about_strip_size;

namespace {

constexpr char kClass[] = "TccAboutBoxClass";
constexpr char kQuitProp[] = "LPBOOL pbQuit  ";
constexpr char kAboutProp[] = "HDC    hAboutDC";
constexpr char kSplitProp[] = "HDC    hSplitDC";

// Lives on ShowAboutBox's stack and is read during WM_CREATE, which runs inside CreateWindowExA.
// Of its members only the quit pointer is kept afterwards, as a window property.
struct AboutRecord {
  bool* quit;
  const char* text;
  bool noPicture;
};

// A memory DC holding a picture; both end together.
struct Picture {
  CDC dc;
  HBITMAP bitmap = nullptr;
  ~Picture() {
    dc.SelectObject(static_cast<CBitmap*>(nullptr));
    if (bitmap != nullptr) DeleteObject(bitmap);
  }
};

// The result is never null: without a picture, or when the bytes can't be decoded, the Picture
// still has its memory DC but no bitmap. The caller owns it; here that passes to a window
// property, which EndPictures empties.
Picture* MakePicture(const unsigned char* file, size_t size, bool none) {
  auto* p = new Picture;
  p->dc.CreateCompatibleDC(nullptr);
  if (none) return p;
  HPALETTE palette = nullptr;
  p->bitmap = DeviceBitmapFromFile(file, size, &palette);
  // DeviceBitmapFromFile hands the palette over to its caller, and painting doesn't use it, so it
  // ends here.
  if (palette != nullptr) DeleteObject(palette);
  if (p->bitmap != nullptr) SelectObject(AfxHandleOf(&p->dc), p->bitmap);
  return p;
}

// RemovePropA returns the stored pointer and drops the property, so a second call gets null and
// deletes nothing. That matters because closing and WM_DESTROY both come here for the same window.
void EndPictures(HWND hwnd) {
  delete reinterpret_cast<Picture*>(RemovePropA(hwnd, kAboutProp));
  delete reinterpret_cast<Picture*>(RemovePropA(hwnd, kSplitProp));
}

LRESULT CALLBACK AboutProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      // lpCreateParams is the last argument of CreateWindowExA, the address of ShowAboutBox's
      // record.
      const auto* record = static_cast<const AboutRecord*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
      HWND ok = CreateWindowExA(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 326, 176, 83, 23, hwnd,
                                nullptr, nullptr, nullptr);
      HWND text = CreateWindowExA(0, "STATIC", record->text != nullptr ? record->text : "", WS_CHILD | WS_VISIBLE, 10,
                                  98, 300, 300, hwnd, nullptr, nullptr, nullptr);
      auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
      SendMessageA(ok, WM_SETFONT, font, FALSE);
      SendMessageA(text, WM_SETFONT, font, FALSE);
      SetPropA(hwnd, kQuitProp, record->quit);
      SetPropA(hwnd, kAboutProp, MakePicture(kWs_about_banner, kWs_about_banner_size, record->noPicture));
      SetPropA(hwnd, kSplitProp, MakePicture(kWs_about_strip, kWs_about_strip_size, record->noPicture));
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      auto* about = static_cast<Picture*>(GetPropA(hwnd, kAboutProp));
      auto* split = static_cast<Picture*>(GetPropA(hwnd, kSplitProp));
      // Between closing and DestroyWindow the pictures are already gone, so a paint then draws
      // nothing but still pairs BeginPaint with EndPaint.
      if (dc != nullptr && about != nullptr && split != nullptr) {
        AfxDCOf(dc)->BitBlt(0, 0, 413, 88, &about->dc, 0, 0, SRCCOPY);
        // The strip starts where the banner ends, at row 88, and takes 5 rows; the text control
        // begins at 98, below row 93.
        AfxDCOf(dc)->BitBlt(0, 88, 413, 5, &split->dc, 0, 0, SRCCOPY);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam != VK_ESCAPE) break;
      [[fallthrough]];
    // The OK button's click arrives as WM_COMMAND. The window isn't destroyed here: the flag ends
    // the loop, and ShowAboutBox then enables the owner and destroys the window, in that order.
    case WM_CLOSE: case WM_COMMAND: {
      EndPictures(hwnd);
      if (auto* quit = static_cast<bool*>(GetPropA(hwnd, kQuitProp))) *quit = true;
      // A sent close would leave the loop waiting for a message: one comes.
      PostMessageA(hwnd, WM_NULL, 0, 0);
      return 1;
    }
    // Covers a window that ends without a close, as when WM_QUIT breaks the loop.
    case WM_DESTROY: EndPictures(hwnd); return 0;
    default: break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

// Checks the headers and sizes against the given length before it reads the colours or pixels, and
// returns null when they don't fit. The caller owns the bitmap, and also the palette if it asked
// for one; *palette is null after an early failure.
HBITMAP DeviceBitmapFromFile(const unsigned char* file, size_t size, HPALETTE* palette) {
  if (palette != nullptr) *palette = nullptr;
  BITMAPFILEHEADER fh;
  BITMAPINFOHEADER ih;
  if (file == nullptr || size < sizeof fh + sizeof ih) return nullptr;
  // Copied rather than cast, since the bytes need not be aligned for these structures.
  memcpy(&fh, file, sizeof fh);
  memcpy(&ih, file + sizeof fh, sizeof ih);
  if (fh.bfType != DIB_HEADER_MARKER || ih.biSize < sizeof ih || ih.biBitCount == 0 || ih.biBitCount > 32) return nullptr;
  // A zero biClrUsed means a full table up to 8 bits per pixel: 4 bits give 16 colours, 8 bits
  // 256. Above 8 bits it means no table.
  size_t colours = ih.biClrUsed != 0 ? ih.biClrUsed : ih.biBitCount <= 8 ? size_t{1} << ih.biBitCount : 0;
  size_t table = sizeof fh + ih.biSize;
  // The pixels are taken to follow the colours directly. With a 40-byte header and 256 colours
  // that is 14 + 40 + 1024 = 1078.
  size_t pixels = table + colours * sizeof(RGBQUAD);
  if (ih.biBitCount > 8 && ih.biCompression == BI_BITFIELDS) pixels += 3 * sizeof(DWORD);
  if (colours > 256 || pixels > size) return nullptr;
  // A negative height marks a top-down bitmap, so its magnitude gives the number of rows.
  uint64_t need = AfxDibRowBytes(ih.biWidth, ih.biBitCount) * static_cast<uint64_t>(ih.biHeight < 0 ? -ih.biHeight : ih.biHeight);
  if (pixels + need > size) return nullptr;
  // The info record (header and colours) as the DIB calls read it.
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + colours * sizeof(RGBQUAD));
  memcpy(info.data(), &ih, sizeof ih);
  // Only the basic header was copied, so a larger biSize from the file would make the DIB calls
  // look for the colours too far on.
  reinterpret_cast<BITMAPINFOHEADER*>(info.data())->biSize = sizeof ih;
  memcpy(info.data() + sizeof ih, file + table, colours * sizeof(RGBQUAD));
  std::vector<PALETTEENTRY> entries(colours);
  for (size_t i = 0; i < colours; ++i) {
    RGBQUAD q;
    memcpy(&q, file + table + i * sizeof q, sizeof q);
    // The file stores blue first and a palette entry red first, hence the copy field by field.
    entries[i] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
  }
  HPALETTE made = colours > 0 ? AfxCreatePalette(entries) : nullptr;
  // Realised in a DC of its own (displays are true colour: nothing moves).
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CPalette* old = made != nullptr ? dc.SelectPalette(CPalette::FromHandle(made), FALSE) : nullptr;
  dc.RealizePalette();
  HBITMAP bitmap = CreateDIBitmap(&dc, reinterpret_cast<const BITMAPINFOHEADER*>(info.data()), CBM_INIT, file + pixels,
                                  reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
  // Takes the new palette out of the DC before it may be deleted below.
  dc.SelectPalette(old, FALSE);
  if (palette != nullptr) *palette = made;
  else if (made != nullptr) DeleteObject(made);
  return bitmap;
}

// The bytes are static data, not to be freed; size may be null.
const unsigned char* AboutBanner(size_t* size) {
  if (size != nullptr) *size = kWs_about_banner_size;
  return kWs_about_banner;
}

const unsigned char* AboutStrip(size_t* size) {
  if (size != nullptr) *size = kWs_about_strip_size;
  return kWs_about_strip;
}

// Returns the wParam of the last message fetched, or 0 when the class or window can't be made.
WPARAM ShowAboutBox(HWND owner, const char* text, const char* caption, bool noPicture) {
  // Runs once per process, and its result is kept: after a failure each later call returns 0 at
  // once. A class that already exists counts as registered.
  static bool registered = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_PARENTDC;
    wc.lpfnWndProc = &AboutProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // A class brush may be a system colour index plus one; the one keeps index 0 apart from a null
    // brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kClass;
    return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return 0;
  bool quit = false;
  AboutRecord record{&quit, text, noPicture};
  HWND about = CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT, kClass, caption,
                               WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                               CW_USEDEFAULT, 419, 230, owner, nullptr, nullptr, &record);
  if (about == nullptr) return 0;
  ShowWindow(about, SW_SHOW);
  UpdateWindow(about);
  if (owner != nullptr) EnableWindow(owner, FALSE);
  MSG m{};
  WPARAM last = 0;
  // The flag is looked at before each fetched message is dispatched, and
  // after each dispatch (a loop waiting for a message the flag already
  // ended would wait for nothing).
  while (!quit) {
    if (GetMessageA(&m, nullptr, 0, 0) <= 0) {
      last = m.wParam;
      break;
    }
    last = m.wParam;
    // A sent message runs AboutProc inside GetMessageA, so the flag can turn true during the
    // fetch. The message that woke the loop, such as the posted WM_NULL, is then not dispatched.
    if (quit) break;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  // The owner is enabled before the box is destroyed; otherwise Windows would pass activation to
  // some other window, as a disabled one can't take it.
  if (owner != nullptr) {
    EnableWindow(owner, TRUE);
    SetFocus(owner);
  }
  DestroyWindow(about);
  return last;
}
