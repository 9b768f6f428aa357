// The drawing layer on small bitmaps: raster operations as tables of pixels,
// masks, pens, inversion, DIB conversions, PNG pictures, and the recording DC.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/tests/doubles.h"
#include "platform/win/win.h"

namespace {

// M serves as the transparent colour in the mask and image list tests. K is also what a new Canvas
// holds before anything is drawn on it, which several expectations use for untouched pixels.
constexpr COLORREF R = RGB(255, 0, 0), G = RGB(0, 255, 0), B = RGB(0, 0, 255), K = 0, W = RGB(255, 255, 255),
                   M = RGB(255, 0, 255);

// A memory DC with its own bitmap of the given pixels (rows top-down).
struct Canvas {
  // Declared before the DC so that it is destroyed after it: the DC has this bitmap selected to
  // the end.
  CBitmap bitmap;
  CDC dc;
  Canvas(int w, int h, bool mono = false) {
    bitmap.CreateBitmap(w, h, 1, mono ? 1 : 32, nullptr);
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&bitmap);
  }
  // The height comes from the number of pixels, 6 at width 3 making 2 rows, so the count must be a
  // whole multiple of w. The pixels replace the bitmap's storage directly, without any drawing.
  Canvas(int w, const std::vector<COLORREF>& px) : Canvas(w, static_cast<int>(px.size()) / w) {
    bitmap.Data()->pixels = px;
  }
  std::vector<COLORREF> Pixels() const { return bitmap.Data()->pixels; }
};

TEST(Gdi, ColourToMonochromeMakesTheMaskOfTheBackgroundColour) {
  Canvas src(3, {M, R, M, G, M, B});
  Canvas mask(3, 2, true);
  // From colour to monochrome the source's background colour decides: pixels equal to it turn
  // white, all others black. In the other direction, further down, the destination's two colours
  // are used.
  src.dc.SetBkColor(M);
  ASSERT_TRUE(mask.dc.BitBlt(0, 0, 3, 2, &src.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(mask.Pixels(), (std::vector<COLORREF>{W, K, W, K, W, K}));
  // Back to colour: black becomes the text colour, white the background.
  Canvas back(3, 2);
  back.dc.SetTextColor(G);
  back.dc.SetBkColor(B);
  back.dc.BitBlt(0, 0, 3, 2, &mask.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(back.Pixels(), (std::vector<COLORREF>{B, G, B, G, B, G}));
}

// Four source colours meet one grey-blue destination, so each channel can be worked out by hand:
// for red, 0xFF AND 0x10 is 0x10, and 0xFF XOR 0x10 is 0xEF. DSTINVERT, BLACKNESS and WHITENESS
// ignore the source.
TEST(Gdi, RasterOperationsGiveTheirPixels) {
  struct Case {
    DWORD rop;
    std::vector<COLORREF> expect;
  } cases[] = {
      {SRCCOPY, {R, G, B, K}},
      {SRCAND, {RGB(0x10, 0, 0), RGB(0, 0x20, 0), RGB(0, 0, 0x30), 0}},
      {SRCPAINT, {RGB(255, 0x20, 0x30), RGB(0x10, 255, 0x30), RGB(0x10, 0x20, 255), RGB(0x10, 0x20, 0x30)}},
      {NOTSRCCOPY, {RGB(0, 255, 255), RGB(255, 0, 255), RGB(255, 255, 0), W}},
      {SRCINVERT, {RGB(0xEF, 0x20, 0x30), RGB(0x10, 0xDF, 0x30), RGB(0x10, 0x20, 0xCF), RGB(0x10, 0x20, 0x30)}},
      {DSTINVERT, std::vector<COLORREF>(4, RGB(0xEF, 0xDF, 0xCF))},
      {BLACKNESS, std::vector<COLORREF>(4, K)},
      {WHITENESS, std::vector<COLORREF>(4, W)},
  };
  for (const Case& c : cases) {
    Canvas src(2, {R, G, B, K});
    // Made anew for each case, since the operation overwrites the destination it depends on.
    Canvas dst(2, std::vector<COLORREF>(4, RGB(0x10, 0x20, 0x30)));
    EXPECT_TRUE(dst.dc.BitBlt(0, 0, 2, 2, &src.dc, 0, 0, c.rop));
    EXPECT_EQ(dst.Pixels(), c.expect) << std::hex << c.rop;
  }
}

TEST(Gdi, TransparentDrawingThroughAMask) {
  // The classic pair: the mask ANDed, the image with black behind its
  // transparent pixels ORed; the background shows where the image is M.
  Canvas image(2, {M, R, G, M});
  image.dc.SetBkColor(M);
  Canvas mask(2, 2, true);
  mask.dc.BitBlt(0, 0, 2, 2, &image.dc, 0, 0, SRCCOPY);
  // The mask had to be made first, because it was the background colour M that picked out the
  // transparent pixels. With these new colours the mask's white expands to black and its black to
  // white, so the AND leaves K, R, G, K in the image.
  image.dc.SetTextColor(W);
  image.dc.SetBkColor(K);
  image.dc.BitBlt(0, 0, 2, 2, &mask.dc, 0, 0, SRCAND);  // transparent pixels to black
  Canvas scene(2, std::vector<COLORREF>(4, B));
  // Now the mask's black stays black and its white stays white: the AND cuts holes where the image
  // will show, B, K, K, B. ORing K, R, G, K into that gives B, R, G, B.
  scene.dc.SetTextColor(K);
  scene.dc.SetBkColor(W);
  scene.dc.BitBlt(0, 0, 2, 2, &mask.dc, 0, 0, SRCAND);
  scene.dc.BitBlt(0, 0, 2, 2, &image.dc, 0, 0, SRCPAINT);
  EXPECT_EQ(scene.Pixels(), (std::vector<COLORREF>{B, R, G, B}));
}

TEST(Gdi, StretchReplicatesAndDropsPixels) {
  Canvas src(2, {R, G, B, K});
  Canvas dst(4, 4);
  // Doubling turns each source pixel into a 2 x 2 block.
  dst.dc.StretchBlt(0, 0, 4, 4, &src.dc, 0, 0, 2, 2, SRCCOPY);
  EXPECT_EQ(dst.Pixels(), (std::vector<COLORREF>{R, R, G, G, R, R, G, G, B, B, K, K, B, B, K, K}));
  Canvas small(1, 1);
  // Shrinking picks one source pixel, the top left, and does not average the sixteen.
  small.dc.StretchBlt(0, 0, 1, 1, &dst.dc, 0, 0, 4, 4, SRCCOPY);
  EXPECT_EQ(small.Pixels(), std::vector<COLORREF>{R});
}

TEST(Gdi, PenStylesSetTheirPixels) {
  struct Case {
    int style;
    std::string expect;  // '#' set along a 12-pixel line
  } cases[] = {
      {PS_SOLID, "############"},
      {PS_ALTERNATE, "#.#.#.#.#.#."},
      {PS_DOT, "###...###..."},
      {PS_NULL, "............"},
  };
  for (const Case& c : cases) {
    // One pixel wider than the line, so that the undrawn end point can be checked as well; it is
    // the "." added to each expected pattern.
    Canvas cv(13, 1);
    CPen pen(c.style, 1, R);
    cv.dc.SelectObject(&pen);
    cv.dc.MoveTo(0, 0);
    cv.dc.LineTo(12, 0);  // the end point is not drawn
    std::string got;
    for (int x = 0; x < 13; ++x) got += cv.dc.GetPixel(x, 0) == R ? '#' : '.';
    EXPECT_EQ(got, c.expect + ".") << c.style;
  }
  // The pattern runs on round a corner.
  Canvas cv(4, 4);
  CPen pen(PS_ALTERNATE, 1, R);
  cv.dc.SelectObject(&pen);
  cv.dc.MoveTo(0, 0);
  // This line takes steps 0 to 2 of the pattern, on, off, on. The next one starts at the corner
  // with step 3, which is off, so (3, 0) stays black and (3, 1) is set; a pattern begun afresh
  // would set the corner.
  cv.dc.LineTo(3, 0);
  cv.dc.LineTo(3, 3);
  EXPECT_EQ(cv.dc.GetPixel(2, 0), R);
  EXPECT_EQ(cv.dc.GetPixel(3, 0), K);
  EXPECT_EQ(cv.dc.GetPixel(3, 1), R);
}

TEST(Gdi, InvertTwiceAndFocusFramesRestoreTheImage) {
  Canvas cv(3, {R, G, B, K, W, M});
  std::vector<COLORREF> before = cv.Pixels();
  cv.dc.InvertRect(CRect(0, 0, 3, 2));
  EXPECT_EQ(cv.dc.GetPixel(0, 0), RGB(0, 255, 255));
  cv.dc.InvertRect(CRect(0, 0, 3, 2));
  EXPECT_EQ(cv.Pixels(), before);
  // The focus frame is drawn by inversion too, so a second call with the same rectangle is what
  // erases it.
  cv.dc.DrawFocusRect(CRect(0, 0, 3, 2));
  EXPECT_NE(cv.Pixels(), before);
  cv.dc.DrawFocusRect(CRect(0, 0, 3, 2));
  EXPECT_EQ(cv.Pixels(), before);
}

TEST(Gdi, Draw3dRectAndShapes) {
  Canvas cv(4, 3);
  cv.dc.Draw3dRect(0, 0, 4, 3, R, B);
  // The bottom-right colour wins the two shared corners, top right and bottom left, and the inside
  // is left alone.
  EXPECT_EQ(cv.Pixels(), (std::vector<COLORREF>{R, R, R, B, R, K, K, B, B, B, B, B}));
  Canvas box(4, 4);
  CBrush brush(G);
  CPen pen(PS_SOLID, 1, R);
  box.dc.SelectObject(&brush);
  box.dc.SelectObject(&pen);
  // Right and bottom are exclusive: a rectangle to 4 has its border at 3. Reading (4, 4) falls
  // outside the bitmap and gives CLR_INVALID.
  box.dc.Rectangle(0, 0, 4, 4);
  EXPECT_EQ(box.dc.GetPixel(0, 0), R);
  EXPECT_EQ(box.dc.GetPixel(3, 3), R);
  EXPECT_EQ(box.dc.GetPixel(1, 2), G);
  EXPECT_EQ(box.dc.GetPixel(4, 4), CLR_INVALID);
}

// An 8-bit 3 x 2 DIB: rows bottom-up, padded to 4 bytes.
struct Dib8 {
  // The tests cast the whole struct to BITMAPINFO, so the colour table must directly follow the
  // header. The image size of 8 is two rows of three bytes, each padded to four.
  BITMAPINFOHEADER h{40, 3, 2, 1, 8, BI_RGB, 8, 0, 0, 3, 0};
  // RGBQUAD stores blue first, so the entries are red, green and blue in that order.
  RGBQUAD table[3] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
  BYTE bits[8] = {0, 1, 2, 0, 2, 1, 0, 0};  // bottom row R G B, top row B G R
};

TEST(Gdi, DibsBecomeBitmapsAndBack) {
  Dib8 d;
  CDC screen;
  CBitmap b;
  ASSERT_TRUE(b.Attach(CreateDIBitmap(&screen, &d.h, CBM_INIT, d.bits, reinterpret_cast<BITMAPINFO*>(&d), DIB_RGB_COLORS)));
  // Bitmap pixels run top-down, so the DIB's second row, indices 2, 1, 0, comes first.
  EXPECT_EQ(b.Data()->pixels, (std::vector<COLORREF>{B, G, R, R, G, B}));
  // Asks for 24-bit rows back. The size field starts at 0 and is filled in by the call: three
  // pixels take 9 bytes, padded to 12, and two rows make 24. The extra RGBQUAD completes the
  // layout of a BITMAPINFO.
  struct {
    BITMAPINFOHEADER h{40, 3, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    RGBQUAD unused;
  } info;
  BYTE rows[24] = {};
  EXPECT_EQ(GetDIBits(&screen, b, 0, 2, rows, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 2);
  // The bottom row again comes first, each pixel as blue, green, red, with three zero bytes of
  // padding after every third pixel.
  const BYTE expect[24] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
  EXPECT_EQ(0, memcmp(rows, expect, sizeof rows));
  EXPECT_EQ(info.h.biSizeImage, 24u);
}

TEST(Gdi, SetDIBitsCopiesAndStretchDIBitsScales) {
  Dib8 d;
  Canvas cv(6, 4);
  // Placed at (1, 1), the picture covers x 1 to 3 and y 1 to 2. Both corners checked are blue,
  // from the start of the top row and the end of the bottom one.
  EXPECT_EQ(cv.dc.SetDIBitsToDevice(1, 1, 3, 2, 0, 0, 0, 2, d.bits, reinterpret_cast<BITMAPINFO*>(&d), DIB_RGB_COLORS), 2);
  EXPECT_EQ(cv.dc.GetPixel(1, 1), B);
  EXPECT_EQ(cv.dc.GetPixel(3, 2), B);
  EXPECT_EQ(cv.dc.GetPixel(0, 0), K);
  Canvas big(6, 4);
  // The result counts source rows, so it is 2 although four rows are drawn.
  EXPECT_EQ(big.dc.StretchDIBits(0, 0, 6, 4, 0, 0, 3, 2, d.bits, reinterpret_cast<BITMAPINFO*>(&d), DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(big.Pixels(), (std::vector<COLORREF>{B, B, G, G, R, R, B, B, G, G, R, R, R, R, G, G, B, B, R, R, G, G, B, B}));
}

TEST(Gdi, RleRunsLeavingTheRowEndTheDecoding) {
  BITMAPINFOHEADER h{40, 4, 2, 1, 8, BI_RLE8, 0, 0, 0, 2, 0};
  RGBQUAD table[2] = {{0, 0, 0, 0}, {0, 0, 255, 0}};
  // Row 0: 2 x index 1 then end of line; row 1: a run of 9 (past the end).
  const BYTE good[] = {2, 1, 0, 0, 4, 1, 0, 1};
  const BYTE bad[] = {2, 1, 0, 0, 9, 1, 0, 1};
  std::vector<COLORREF> px;
  h.biSizeImage = sizeof good;
  ASSERT_TRUE(AfxDibToPixels(h, table, 2, good, sizeof good, px));
  EXPECT_EQ(px, (std::vector<COLORREF>{R, R, R, R, R, R, K, K}));
  // An overlong run is not a failure: the call succeeds, the row decoded before it is kept and the
  // upper row stays black. Both streams have 8 bytes, so the header's size fits this one too.
  ASSERT_TRUE(AfxDibToPixels(h, table, 2, bad, sizeof bad, px));
  EXPECT_EQ(px, (std::vector<COLORREF>{K, K, K, K, R, R, K, K}));
}

TEST(Gdi, RecordingDcRecordsTheNewPrimitives) {
  CRecordingDC rec;
  Canvas src(2, {R, G, B, K});
  rec.BitBlt(1, 2, 2, 2, &src.dc, 0, 0, SRCAND);
  rec.StretchBlt(0, 0, 4, 4, &src.dc, 0, 0, 2, 2, SRCCOPY);
  rec.Draw3dRect(0, 5, 10, 2, R, B);
  CPen pen(PS_DOT, 1, G);
  rec.SelectObject(&pen);
  rec.MoveTo(0, 0);
  rec.LineTo(5, 0);
  rec.InvertRect(CRect(0, 0, 3, 3));
  ASSERT_EQ(rec.Of("bitblt").size(), 1u);
  // The record holds a rectangle, not a size: 2 x 2 at (1, 2) reaches to (3, 4).
  EXPECT_EQ(rec.Of("bitblt")[0].rect, CRect(1, 2, 3, 4));
  EXPECT_EQ(rec.Of("bitblt")[0].rop, SRCAND);
  EXPECT_EQ(rec.Of("stretchblt")[0].source, CRect(0, 0, 2, 2));
  EXPECT_EQ(rec.Of("3drect")[0].rect, CRect(0, 5, 10, 7));
  // Some record fields are reused: a 3D frame keeps its bottom-right colour in source.top, and a
  // line keeps its pen style in rop.
  EXPECT_EQ(rec.Of("3drect")[0].source.top, static_cast<LONG>(B));
  EXPECT_EQ(rec.Of("lineto")[0].rop, static_cast<DWORD>(PS_DOT));
  EXPECT_EQ(rec.Of("invert").size(), 1u);
  EXPECT_TRUE(rec.Of("fill").empty());  // a 3D frame is one call, not its fills
}

TEST(Gdi, PalettesAndBlocks) {
  const std::vector<PALETTEENTRY>& half = *AfxPaletteEntries(AfxHalftonePalette());
  ASSERT_EQ(half.size(), 256u);
  // These entries fix the order of the palette: red already rises at index 1, blue is full at 215,
  // and 216 starts again at a low red.
  EXPECT_EQ(half[1].peRed, 51);
  EXPECT_EQ(half[215].peBlue, 255);
  EXPECT_EQ(half[216].peRed, 6);
  EXPECT_FALSE(DeleteObject(AfxHalftonePalette()));  // stock objects stay
  // GHND asks for a movable block filled with zeros, so p[2] can be read before anything is
  // written.
  HGLOBAL g = GlobalAlloc(GHND, 3);
  auto* p = static_cast<BYTE*>(GlobalLock(g));
  EXPECT_EQ(p[2], 0);
  p[0] = 7;
  GlobalUnlock(g);
  ASSERT_EQ(GlobalReAlloc(g, 10, GMEM_ZEROINIT), g);
  // The block has to be locked again, as growing it may move it and leave the earlier pointer
  // stale. The old byte survives and the added ones are zero.
  p = static_cast<BYTE*>(GlobalLock(g));
  EXPECT_EQ(p[0], 7);
  EXPECT_EQ(p[9], 0);
  GlobalUnlock(g);
  GlobalFree(g);
  // One byte over the limit is refused with null. The bitmap below would have 2^40 pixels, more
  // than a 32-bit product can hold, and is refused as well.
  EXPECT_EQ(GlobalAlloc(GHND, AFX_MAX_GLOBAL_BLOCK + 1), nullptr);
  EXPECT_EQ(AfxCreateBitmap(1 << 20, 1 << 20, false), nullptr);
}

TEST(Gdi, LabelsDrawTheirMnemonicsUnderlined) {
  AfxWinInit();
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0));
  // The underline is an index into the text as shown, after the ampersands are taken out: "Sa&ve"
  // gives 2, the v. A doubled ampersand shows as one and a trailing one vanishes, both with -1 for
  // no underline.
  struct Case {
    const char* text;
    std::string shown;
    int underline;
  } cases[] = {{"&Server name:", "Server name:", 0}, {"Fish && Chips", "Fish & Chips", -1}, {"Sa&ve", "Save", 2}, {"end&", "end", -1}};
  for (const Case& c : cases) {
    CStatic label;
    ASSERT_TRUE(label.Create("STATIC", c.text, WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 20), &host, 1));
    CRecordingDC dc;
    label.PaintTo(dc);
    ASSERT_EQ(dc.Of("text").size(), 1u);
    EXPECT_EQ(dc.Of("text")[0].text, c.shown) << c.text;
    EXPECT_EQ(dc.Of("text")[0].underline, c.underline) << c.text;
  }
  // Data texts keep their ampersands.
  CListCtrl list;
  ASSERT_TRUE(list.Create("SysListView32", "", WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 200, 100), &host, 2));
  list.InsertColumn(0, "A&B", 0, 80);
  list.InsertItem(0, "a&b");
  CRecordingDC dc;
  list.PaintTo(dc);
  list.GetHeaderCtrl()->PaintTo(dc);  // the header is a window of its own
  // Gathered over every text drawn, so neither the order nor other texts matter.
  bool item = false, heading = false;
  for (const auto& t : dc.Of("text")) item |= t.text == "a&b", heading |= t.text == "A&B";
  EXPECT_TRUE(item);
  EXPECT_TRUE(heading);
  // DT_CALCRECT measures what is shown.
  CRect r(0, 0, 0, 0);
  dc.DrawText("&Go", &r, DT_CALCRECT | DT_SINGLELINE);
  // The width of the two characters "Go"; the ampersand adds nothing.
  EXPECT_EQ(r.Width(), 12);
}

// The order matters: a label's letter moves the focus to the control listed after it, so each
// STATIC must stand directly before its EDIT.
const AfxDlgItem kLabelled[] = {
    {"STATIC", "&Server name:", IDC_STATIC, 5, 5, 50, 10, WS_VISIBLE, 0},
    {"EDIT", "", 300, 60, 5, 60, 12, WS_VISIBLE | WS_TABSTOP, 0},
    {"STATIC", "&Port:", IDC_STATIC, 5, 20, 50, 10, WS_VISIBLE, 0},
    {"EDIT", "", 301, 60, 20, 60, 12, WS_VISIBLE | WS_TABSTOP, 0},
    {"BUTTON", "&Flag", 302, 5, 35, 50, 10, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0},
    {"BUTTON", "OK", IDOK, 60, 35, 40, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
};
// The final 6 is the number of items and must change along with the array above.
const AfxDlgTemplate kLabelledTemplate = {"Labels", WS_POPUP | WS_CAPTION, 0, 0, 0, 130, 60, "MS Sans Serif", 8, kLabelled, 6};
const AfxResource kLabelledDialog(nullptr, RT_DIALOG, 931, &kLabelledTemplate);

TEST(Gdi, AltWithALabelsLetterMovesTheFocusAfterIt) {
  Keys keys;
  CDialog dlg(931);
  // The hook runs while DoModal is active and plays the user. It must end the dialog itself, and
  // the IDOK it passes there is what DoModal returns.
  CDialog::SetModalHook([&keys](CDialog& d) {
    CWnd* port = d.GetDlgItem(301);
    port->SetFocus();
    // Alt is read from the key state double and not from a message, so it stays down for all the
    // keys until the set is cleared.
    keys.down.insert(VK_MENU);
    CWnd::AfxDispatchInput(port, WM_KEYDOWN, 'S', 0);
    EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(300));
    CWnd::AfxDispatchInput(d.GetDlgItem(300), WM_CHAR, 's', 0);  // its character types nothing
    EXPECT_EQ(d.GetDlgItem(300)->GetWindowText(), "");
    CWnd::AfxDispatchInput(d.GetDlgItem(300), WM_KEYDOWN, 'P', 0);
    EXPECT_EQ(CWnd::GetFocus(), port);
    CWnd::AfxDispatchInput(port, WM_KEYDOWN, 'F', 0);  // a button's own letter presses it
    EXPECT_EQ(static_cast<CButton*>(d.GetDlgItem(302))->GetCheck(), BST_CHECKED);
    keys.down.clear();
    CWnd::AfxDispatchInput(CWnd::GetFocus(), WM_KEYDOWN, 'S', 0);  // without Alt: an ordinary key
    // Pressing the check box by its letter also moved the focus there, and a plain S leaves it
    // where it is.
    EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(302));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // The hook refers to the local keys and must not outlive this test.
  CDialog::SetModalHook(nullptr);
}

TEST(Gdi, ImageListsDrawThroughTheirMasks) {
  CImageList list;
  // Room for one image at first, growing by two, so the pair added next already exceeds it.
  ASSERT_TRUE(list.Create(2, 2, ILC_COLOR24 | ILC_MASK, 1, 2));
  Canvas strip(4, {M, R, G, B, G, M, M, M});  // two images side by side
  // The strip is cut into pieces of the list's width, 4 / 2 = 2 images, and the result is the
  // index of the first. Pixels of colour M become the transparent ones.
  ASSERT_EQ(list.Add(&strip.bitmap, M), 0);
  EXPECT_EQ(list.GetImageCount(), 2);
  struct Case {
    int index;
    UINT style;
    COLORREF bk;
    std::vector<COLORREF> expect;  // drawn over blue
  } cases[] = {
      // Image 0 is M R / G M, image 1 G B / M M (M is transparent).
      {0, ILD_TRANSPARENT, CLR_NONE, {B, R, G, B}},
      {1, ILD_TRANSPARENT, CLR_NONE, {G, B, B, B}},
      {0, ILD_NORMAL, CLR_NONE, {B, R, G, B}},
      {0, ILD_NORMAL, W, {W, R, G, W}},
      {0, ILD_BLEND25, K, {B, RGB(191, 0, 0), RGB(0, 191, 0), B}},
      {0, ILD_BLEND50, W, {B, RGB(255, 127, 127), RGB(127, 255, 127), B}},
      {0, ILD_MASK, CLR_NONE, {W, K, K, W}},
  };
  for (const Case& c : cases) {
    Canvas scene(2, std::vector<COLORREF>(4, B));
    list.SetBkColor(c.bk);
    ASSERT_TRUE(list.Draw(&scene.dc, c.index, CPoint(0, 0), c.style));
    EXPECT_EQ(scene.Pixels(), c.expect) << c.index << " " << c.style;
  }
  IMAGEINFO info;
  ASSERT_TRUE(list.GetImageInfo(1, &info));
  // The images share one strip, so image 1 starts at x = 2.
  EXPECT_EQ(info.rcImage, CRect(2, 0, 4, 2));
  // The masked colour became black in the image strip.
  EXPECT_EQ(CBitmap::FromHandle(info.hbmImage)->Data()->At(0, 0), K);
  EXPECT_EQ(CBitmap::FromHandle(info.hbmMask)->Data()->At(0, 0), W);
  // Icons become images; the list grows past its first slots.
  ASSERT_EQ(list.Add(AfxLoadSysIcon(IDI_WARNING)), 2);
  // An icon can be taken back out of the slot it was added to; image 0 came from a bitmap and has
  // none.
  EXPECT_EQ(list.ExtractIcon(2), AfxLoadSysIcon(IDI_WARNING));
  EXPECT_EQ(list.ExtractIcon(0), nullptr);
  Canvas one(2, {K, K, K, K});
  // Without a mask the new image is wholly opaque, so its black covers all four pixels, also the
  // two that were transparent before.
  EXPECT_TRUE(list.Replace(1, &one.bitmap, nullptr));
  Canvas scene(2, std::vector<COLORREF>(4, B));
  list.Draw(&scene.dc, 1, CPoint(0, 0), ILD_TRANSPARENT);
  EXPECT_EQ(scene.Pixels(), std::vector<COLORREF>(4, K));
  // The same drawing on the recording DC.
  CRecordingDC rec;
  list.Draw(&rec, 0, CPoint(5, 6), ILD_BLEND25);
  ASSERT_EQ(rec.Of("image").size(), 1u);
  EXPECT_EQ(rec.Of("image")[0].rect, CRect(5, 6, 7, 8));
  EXPECT_EQ(rec.Of("image")[0].format, ILD_BLEND25);
}

TEST(Gdi, FrameControlsAndTheDisabledLook) {
  Canvas cv(10, 10);
  ASSERT_TRUE(cv.dc.DrawFrameControl(CRect(0, 0, 10, 10), DFC_BUTTON, DFCS_BUTTONPUSH));
  EXPECT_EQ(cv.dc.GetPixel(0, 0), GetSysColor(COLOR_BTNHIGHLIGHT));
  // Light falls from the top left: highlight there, dark shadow at the bottom right. Pushed, the
  // top-left edge changes to shadow.
  EXPECT_EQ(cv.dc.GetPixel(9, 9), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(cv.dc.GetPixel(5, 5), GetSysColor(COLOR_BTNFACE));
  cv.dc.DrawFrameControl(CRect(0, 0, 10, 10), DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED);
  EXPECT_EQ(cv.dc.GetPixel(0, 0), GetSysColor(COLOR_BTNSHADOW));
  cv.dc.DrawFrameControl(CRect(0, 0, 10, 10), DFC_SCROLL, DFCS_SCROLLDOWN | DFCS_INACTIVE);
  EXPECT_EQ(cv.dc.GetPixel(5, 5), GetSysColor(COLOR_BTNSHADOW));  // the arrow, grey
  // Menu glyphs are not drawn, and the call says so by returning FALSE.
  EXPECT_FALSE(cv.dc.DrawFrameControl(CRect(0, 0, 10, 10), DFC_MENU, 0));
  // A black pixel disabled: highlight one down and right, shadow in place.
  Canvas glyph(2, {K, W, W, W});
  Canvas out(3, std::vector<COLORREF>(9, B));
  ASSERT_TRUE(out.dc.DrawState(CPoint(0, 0), CSize(2, 2), &glyph.bitmap, DSS_DISABLED));
  EXPECT_EQ(out.dc.GetPixel(0, 0), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(out.dc.GetPixel(1, 1), GetSysColor(COLOR_BTNHIGHLIGHT));
  // The glyph's white pixel at (1, 1) would throw its highlight here; white pixels draw nothing,
  // so the blue remains.
  EXPECT_EQ(out.dc.GetPixel(2, 2), B);
  CRecordingDC rec;
  rec.DrawState(CPoint(1, 2), CSize(30, 13), "Off", DSS_DISABLED);
  rec.DrawFrameControl(CRect(0, 0, 16, 16), DFC_SCROLL, DFCS_SCROLLUP);
  ASSERT_EQ(rec.Of("state").size(), 1u);
  // The overload taking a string adds DST_TEXT to the caller's flags.
  EXPECT_EQ(rec.Of("state")[0].format, DST_TEXT | DSS_DISABLED);
  EXPECT_EQ(rec.Of("state")[0].text, "Off");
  EXPECT_EQ(rec.Of("framecontrol")[0].rop, DFC_SCROLL);
}

// PNG pictures of other kinds than a toolbar's RGBA strip, and the refusals.
TEST(Gdi, PngPicturesBecomeBitmapsOverTheirBackground) {
  // Three different channels, so that a swap of red and blue in the blending would show.
  constexpr COLORREF behind = RGB(8, 16, 32);
  const std::string dir = WIN_FIXTURE_DIR;
  CBitmap b;
  std::string error;
  ASSERT_TRUE(b.LoadPng(dir + "/palette.png", behind, &error)) << error;  // 2-bit palette, one entry clear
  EXPECT_EQ(b.Data()->width, 3);
  EXPECT_EQ(b.Data()->pixels, (std::vector<COLORREF>{R, behind, B, W, B, R}));
  ASSERT_TRUE(b.LoadPng(dir + "/greyalpha.png", behind, &error)) << error;  // grey with alpha 64
  // At alpha 64 a pixel keeps 64/255 of its grey and takes 191/255 of the background: a grey of
  // 200 gives 56, 62 and 74.
  EXPECT_EQ(b.Data()->pixels, (std::vector<COLORREF>{RGB(100, 100, 100), RGB(56, 62, 74)}));

  const std::string junk = testing::TempDir() + "/not.png";
  FILE* f = fopen(junk.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("BM not a picture", f);
  fclose(f);
  // The absent file comes last on purpose, since the check after the loop reads the error it left.
  for (const std::string& path : {junk, dir + "/huge.png", dir + "/absent.png"}) {
    error.clear();
    EXPECT_FALSE(b.LoadPng(path, behind, &error)) << path;
    // A failed load also lets go of the picture held before, so the object ends up empty and not
    // stale.
    EXPECT_EQ(b.GetSafeHandle(), nullptr);
    // Finding the path at position 0 means that the message begins with it.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
  }
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  remove(junk.c_str());
}

}  // namespace
