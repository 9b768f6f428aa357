// The meter window driven by messages, without a display: its size rules,
// the settings and what it passes to a linked graph, the value texts, the
// strips and the bar read back as pixels of a memory DC the paint drew into.
#include <string>
#include <vector>

#include "controls/gaugeview/windows/tests/gauge_fixture.h"

namespace {

using namespace gaugetest;

// The clock is a member, so it exists before the constructor body creates a window and outlives
// the windows the destructor destroys. The sizes passed in are only a request, since the meter
// fixes its own width and minimum height.
struct Meter {
  Clock clock;
  HWND hwnd = nullptr, graph = nullptr;
  explicit Meter(int height, bool linked = false, int width = 72) {
    RegisterGauges();
    hwnd = Make(kMeterClassName, width, height);
    if (linked) {
      graph = Make(kGraphClassName, 200, 100);
      Send(hwnd, MTRM_SETGRAPH, reinterpret_cast<LPARAM>(graph));
    }
  }
  // The meter goes first, while the graph it is linked to still exists. A test that destroys the
  // graph itself must set `graph` to null, or it would be destroyed twice.
  ~Meter() {
    DestroyWindow(hwnd);
    if (graph != nullptr) DestroyWindow(graph);
  }
  // Dereferences without a check, so it may be called only while the window has its record.
  MeterInfo& info() const { return *MeterInfoOf(hwnd); }
  CRect Client() const {
    RECT r;
    GetClientRect(hwnd, &r);
    return r;
  }
};

// The meter's paint into a memory DC the size of its client area.
struct Painted {
  // Declared before `dc`, so it is destroyed after it and stays alive as long as the DC it is
  // selected into.
  CBitmap bitmap;
  CRecordingDC dc;
  explicit Painted(const Meter& m) {
    CRect c = m.Client();
    dc.CreateCompatibleDC(nullptr);
    bitmap.CreateBitmap(c.Width(), c.Height(), 1, 32, nullptr);
    dc.SelectObject(&bitmap);
    // The whole client area is passed as invalid, so the bottom 19 rows are included and the value
    // text is drawn too.
    MeterPaint(m.hwnd, dc, c);
  }
  COLORREF At(int x, int y) const { return dc.GetPixel(x, y); }
};

TEST(Meter, IsSeventyTwoWideAndAtLeastSixtyTwoHigh) {
  Meter low(50, false, 100);
  EXPECT_EQ(WindowSize(low.hwnd), CSize(72, 62));
  Meter tall(130, false, 30);
  EXPECT_EQ(WindowSize(tall.hwnd), CSize(72, 130));
  SetWindowPos(tall.hwnd, nullptr, 0, 0, 200, 40, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(WindowSize(tall.hwnd), CSize(72, 62));
  // The strips follow the window's height: after the resize they are 62 high, not the 130 they
  // were created with.
  EXPECT_EQ(tall.info().strip[kStripEmpty]->Data()->height, 62);
}

TEST(Meter, StartsWithTheDocumentedSettings) {
  Meter m(130);
  MeterInfo& d = m.info();
  EXPECT_EQ(d.bkColor, kBlack);
  EXPECT_EQ(d.fgColor, kGreen);
  EXPECT_EQ(d.format, MdfPercentage);
  EXPECT_EQ(d.emptyPen.m_colour, kHalfGreen);
  EXPECT_EQ(d.emptyPen.m_style, PS_ALTERNATE);
  LOGFONT lf{};
  d.font.GetLogFont(&lf);
  EXPECT_STREQ(lf.lfFaceName, "Tahoma");
  // 8 x 96 / 72 = 10.67, which MulDiv rounds to 11; the minus sign asks for a character height
  // rather than a cell height.
  EXPECT_EQ(lf.lfHeight, -11);  // -MulDiv(8, 96, 72)
  EXPECT_EQ(lf.lfWeight, 400);
  EXPECT_EQ(Send(m.hwnd, MTRM_GETGRAPH, 0), 0);
}

TEST(Meter, RefusedSettingsChangeNothingAndPassNothingOn) {
  Meter m(130, true);
  // 40 differs from the default 0, so reading it back from the graph proves that the link works
  // before the refusals are tried.
  Send(m.hwnd, MTRM_SETVALUE, 40);
  ASSERT_EQ(Send(m.graph, GRPM_GETVALUE, 0), 40);
  struct Case {
    UINT message;
    int value;
    UINT getter, graphGetter;
    int expect;
  } cases[] = {
      {MTRM_SETVALUE, 150, MTRM_GETVALUE, GRPM_GETVALUE, 40},
      {MTRM_SETVALUE, -1, MTRM_GETVALUE, GRPM_GETVALUE, 40},
      {MTRM_SETMIN, 91, MTRM_GETMIN, GRPM_GETMIN, 0},
      {MTRM_SETMAX, 9, MTRM_GETMAX, GRPM_GETMAX, 100},
      {MTRM_SETFORMAT, 4, MTRM_GETFORMAT, 0, MdfPercentage},
      {MTRM_SETFORMAT, -1, MTRM_GETFORMAT, 0, MdfPercentage},
  };
  for (const Case& c : cases) {
    Send(m.hwnd, c.message, c.value);
    EXPECT_EQ(static_cast<int>(Send(m.hwnd, c.getter, 0)), c.expect) << c.message << " " << c.value;
    if (c.graphGetter != 0) EXPECT_EQ(static_cast<int>(Send(m.graph, c.graphGetter, 0)), c.expect) << c.message;
  }
}

// The two classes number their messages differently, so passing one on means translating it:
// MTRM_SETFORMAT is 1054, which a graph would take as GRPM_SETVALUE.
TEST(Meter, PassesEveryAcceptedSettingButTheFormatToItsGraph) {
  Meter m(130, true);
  struct Case {
    UINT set;
    LPARAM value;
    UINT graphGetter;
  } cases[] = {
      {MTRM_SETBKCOLOR, 0x00203040, GRPM_GETBKCOLOR},
      {MTRM_SETCRITICALCOLOR, 0x00000080, GRPM_GETCRITICALCOLOR},
      {MTRM_SETWARNINGCOLOR, 0x00008080, GRPM_GETWARNINGCOLOR},
      {MTRM_SETFGCOLOR, 0x00FF8000, GRPM_GETLINECOLOR},
      {MTRM_SETMAX, 1000, GRPM_GETMAX},
      {MTRM_SETMIN, -50, GRPM_GETMIN},
      {MTRM_SETVALUE, 700, GRPM_GETVALUE},
      {MTRM_SETCRITICAL, 900, GRPM_GETCRITICAL},
      {MTRM_SETWARNING, 600, GRPM_GETWARNING},
  };
  for (const Case& c : cases) {
    Send(m.hwnd, c.set, c.value);
    EXPECT_EQ(Send(m.graph, c.graphGetter, 0), c.value) << c.set;
  }
  // Each channel is halved on its own: 0xFF gives 0x7F and 0x80 gives 0x40.
  EXPECT_EQ(GraphInfoOf(m.graph)->gridPen.m_colour, 0x007F4000u) << "the graph halves its line colour";
  Send(m.hwnd, MTRM_SETFORMAT, MdfMegabytes);
  EXPECT_EQ(Send(m.hwnd, MTRM_GETFORMAT, 0), MdfMegabytes);
  // SETINFO passes through the setters too.
  MeterSettings s{};
  // Only these two fields are applied; the zeros left in the others, the maximum among them, must
  // not reach either window.
  s.mask = MTRF_VALUE | MTRF_WARNING;
  s.value = 10;
  s.warning = 20;
  Send(m.hwnd, MTRM_SETINFO, reinterpret_cast<LPARAM>(&s));
  EXPECT_EQ(Send(m.graph, GRPM_GETVALUE, 0), 10);
  EXPECT_EQ(Send(m.graph, GRPM_GETWARNING, 0), 20);
  MeterSettings out{};
  out.mask = 0x7FF;
  Send(m.hwnd, MTRM_GETINFO, reinterpret_cast<LPARAM>(&out));
  EXPECT_EQ(out.graph, m.graph);
  EXPECT_EQ(out.minimum, -50);
  EXPECT_EQ(out.format, MdfMegabytes);
  EXPECT_EQ(out.fgColor, 0x00FF8000u);
}

TEST(Meter, ANewLimitMovesTheMetersValueNotTheGraphs) {
  Meter m(130, true);
  Send(m.hwnd, MTRM_SETVALUE, 50);
  // The meter pulls its value down from 50 to 30 but passes on only the maximum, so the graph is
  // left holding a value above its own limit.
  Send(m.hwnd, MTRM_SETMAX, 30);
  EXPECT_EQ(Send(m.hwnd, MTRM_GETVALUE, 0), 30);
  EXPECT_EQ(Send(m.graph, GRPM_GETMAX, 0), 30);
  EXPECT_EQ(Send(m.graph, GRPM_GETVALUE, 0), 50) << "until the next value message";
  Send(m.hwnd, MTRM_SETMIN, 15);
  EXPECT_EQ(Send(m.hwnd, MTRM_GETVALUE, 0), 30);
  Send(m.hwnd, MTRM_SETVALUE, 16);
  // 30 - 20 is exactly the smallest distance accepted, so the minimum is taken and raises the
  // value from 16 to 20.
  Send(m.hwnd, MTRM_SETMIN, 20);
  EXPECT_EQ(Send(m.hwnd, MTRM_GETVALUE, 0), 20);
}

TEST(Meter, ALinkToAWindowGoneIsHarmless) {
  Meter m(130, true);
  DestroyWindow(m.graph);
  // Clears only the fixture's copy, for the destructor's sake; the meter is not told, and its next
  // two settings meet a handle whose window is gone.
  m.graph = nullptr;
  Send(m.hwnd, MTRM_SETVALUE, 60);
  Send(m.hwnd, MTRM_SETBKCOLOR, 0x00111111);
  EXPECT_EQ(Send(m.hwnd, MTRM_GETVALUE, 0), 60);
}

TEST(Meter, TheValueTextsOfEachFormat) {
  struct Case {
    int format, value;
    const char* text;
  } cases[] = {
      {MdfMegabytes, 512, "512 MB"},   {MdfHexadecimal, 255, "0x000000ff"}, {MdfPercentage, 40, "40 %"},
      {MdfSimple, -7, "-7"},           {MdfHexadecimal, -1, "0xffffffff"},  {9, 3, "3"},
      {MdfPercentage, INT32_MIN, "-2147483648 %"},
  };
  for (const Case& c : cases) EXPECT_EQ(MeterValueText(c.value, c.format), CString(c.text)) << c.format;
  Meter m(130);
  Send(m.hwnd, MTRM_SETFORMAT, MdfMegabytes);
  Send(m.hwnd, MTRM_SETVALUE, 64);
  Painted p(m);
  std::vector<CRecordingDC::Call> texts = p.dc.Of("text");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "64 MB");
  EXPECT_EQ(texts[0].rect, CRect(4, 130 - 19, 68, 130));
  EXPECT_EQ(texts[0].format & DT_CENTER, static_cast<UINT>(DT_CENTER));
  // A paint away from the bottom 19 rows draws no text.
  CRecordingDC top;
  CBitmap bitmap;
  top.CreateCompatibleDC(nullptr);
  bitmap.CreateBitmap(72, 130, 1, 32, nullptr);
  top.SelectObject(&bitmap);
  // The invalid rectangle ends at row 100, above the text's first row, 130 - 19 = 111.
  MeterPaint(m.hwnd, top, CRect(0, 0, 72, 100));
  EXPECT_TRUE(top.Of("text").empty());
}

TEST(Meter, EachStripHoldsTheSegmentPatternInItsPen) {
  Meter m(130);
  MeterInfo& d = m.info();
  struct Case {
    int strip;
    COLORREF colour;
    bool alternate;
  } cases[] = {{kStripEmpty, kHalfGreen, true},
               {kStripNormal, kGreen, false},
               {kStripWarning, kYellow, false},
               {kStripCritical, kRed, false}};
  for (const Case& c : cases) {
    CDC& s = d.stripDC[c.strip];
    // A segment is two coloured rows and an empty one. The last starts at 104, the largest 8 + 3i
    // below 130 - 25 = 105, which makes 33.
    for (int y = 8; y < 105; y += 3) {
      for (int row : {y, y + 1}) {
        EXPECT_EQ(s.GetPixel(19, row), c.colour) << c.strip << " row " << row;
        EXPECT_EQ(s.GetPixel(20, row), c.alternate ? kBlack : c.colour) << c.strip << " row " << row;
        EXPECT_EQ(s.GetPixel(35, row), kBlack) << "the gap";
        // Column 36 is lit in the alternating strip as well, though it lies 17 columns from 19:
        // the every-other-pixel pattern starts afresh to the right of the gap.
        EXPECT_EQ(s.GetPixel(36, row), c.colour);
        EXPECT_EQ(s.GetPixel(52, row), kBlack);
      }
      EXPECT_EQ(s.GetPixel(25, y + 2), kBlack) << "the empty row";
    }
    EXPECT_EQ(s.GetPixel(19, 107), kBlack) << "no segment from bottom - 25 on";
  }
}

TEST(Meter, TheBarCopiesSegmentsFromTheStripsItsValueAndThresholdsChoose) {
  // H = 130: n = 97, 33 segments of step 100 / 33 by the count, copied
  // upwards from bottom - 27 = 103 while at least top + 8: 32 copies, each
  // one row above the strips' segment rows (rows y + 1, y + 2 hold one).
  Meter m(130);
  Send(m.hwnd, MTRM_SETVALUE, 50);
  Painted p(m);
  int normal = 0, empty = 0;
  for (int k = 1, y = 103; y >= 8; ++k, y -= 3) {
    COLORREF first = p.At(19, y + 1), second = p.At(20, y + 1);
    // One step is 3.03, so segment 16 stands for 48.5 and is lit, while segment 17 stands for 51.5
    // and stays empty.
    if (k * (100.0 / 33) <= 50) {
      EXPECT_EQ(first, kGreen) << k;
      EXPECT_EQ(second, kGreen) << k;
      ++normal;
    } else {
      EXPECT_EQ(first, kHalfGreen) << k;
      EXPECT_EQ(second, kBlack) << k;
      ++empty;
    }
  }
  EXPECT_EQ(normal, 16);
  EXPECT_EQ(empty, 16);
  // The last copy is at y = 10 and fills rows 11 and 12, so the strips' segment in rows 8 and 9 is
  // never reached.
  EXPECT_EQ(p.At(19, 8), kBlack) << "the pattern's topmost segment gets no copy";
  // The full bar: normal below the warning threshold, warning, critical.
  Send(m.hwnd, MTRM_SETVALUE, 100);
  Painted full(m);
  for (int k = 1, y = 103; y >= 8; ++k, y -= 3) {
    double g = k * (100.0 / 33);
    // Segment 26 (78.8) is the last green one, 27 (81.8) to 31 (93.9) are yellow, and only the
    // topmost copy, 32 (97.0), is red.
    COLORREF expect = g >= 95 ? kRed : g >= 80 ? kYellow : kGreen;
    EXPECT_EQ(full.At(30, y + 2), expect) << k;
  }
}

TEST(Meter, TheBarLinesUpWithTheSegmentRowsForTheOtherRemainders) {
  // The bar's height is the window's less 33: 97 leaves remainder 1 when divided by 3, while 96
  // and 98 here leave 0 and 2. At these heights the topmost segment is copied too.
  for (int height : {129, 131}) {
    Meter m(height);
    Send(m.hwnd, MTRM_SETVALUE, 100);
    Painted p(m);
    int rows = 0;
    for (int y = 8; y < height - 25; y += 3, ++rows) {
      EXPECT_NE(p.At(19, y), kBlack) << height << " row " << y;
      EXPECT_NE(p.At(19, y + 1), kBlack) << height << " row " << y;
    }
    // Guards against a loop that checked nothing: the heights give 32 and 33 segments.
    EXPECT_GT(rows, 30);
  }
}

TEST(Meter, AColourChangeRedrawsItsStrips) {
  Meter m(130);
  // The foreground colour feeds two strips, the normal one as it is and the empty one halved.
  Send(m.hwnd, MTRM_SETFGCOLOR, 0x00FF0000);
  EXPECT_EQ(m.info().stripDC[kStripNormal].GetPixel(19, 8), 0x00FF0000u);
  EXPECT_EQ(m.info().stripDC[kStripEmpty].GetPixel(19, 8), 0x007F0000u);
  Send(m.hwnd, MTRM_SETBKCOLOR, 0x00102030);
  // Row 10 is the empty row under the first segment, so it shows the background in each strip.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(m.info().stripDC[k].GetPixel(25, 10), 0x00102030u) << k;
  Send(m.hwnd, MTRM_SETCRITICALCOLOR, 0x00ABCDEF);
  EXPECT_EQ(m.info().stripDC[kStripCritical].GetPixel(19, 8), 0x00ABCDEFu);
}

TEST(Meter, WithoutItsRecordEveryMessageAnswersNothing) {
  Meter m(130);
  // Removing the property only detaches the record; the handle is kept so that the same record can
  // be put back.
  HANDLE record = RemovePropA(m.hwnd, kMeterProperty);
  EXPECT_EQ(Send(m.hwnd, MTRM_GETMAX, 0), 0);
  EXPECT_EQ(Send(m.hwnd, MTRM_SETVALUE, 5), 0);
  SetPropA(m.hwnd, kMeterProperty, record);
  // 5 lies within the limits and would have been stored, so 0 shows the message never reached the
  // record. The maximum of 100 then proves the record is back, as a window without one would also
  // answer 0.
  EXPECT_EQ(Send(m.hwnd, MTRM_GETVALUE, 0), 0);
  EXPECT_EQ(Send(m.hwnd, MTRM_GETMAX, 0), 100);
}

}  // namespace
