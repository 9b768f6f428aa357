// The graph window driven by messages and the layer's clock, without a
// display: its timer, limits and settings, the line and its recolouring
// read back as pixels of the history bitmap, the 64-bit row, the paint.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "controls/gaugeview/windows/tests/gauge_fixture.h"

namespace {

using namespace gaugetest;

struct Graph {
  Clock clock;
  HWND hwnd = nullptr;
  Graph(int width, int height, DWORD exStyle = 0) {
    RegisterGauges();
    hwnd = Make(kGraphClassName, width, height, exStyle);
  }
  ~Graph() { DestroyWindow(hwnd); }
  GraphInfo& info() const { return *GraphInfoOf(hwnd); }
  // One sample of each value, as the timer takes them.
  void Samples(std::initializer_list<int> values) {
    for (int v : values) {
      Send(hwnd, GRPM_SETVALUE, v);
      clock.Advance(info().interval);
    }
  }
  // The colours column x holds in rows first .. last.
  std::vector<COLORREF> Column(int x, int first, int last) const {
    std::vector<COLORREF> out;
    for (int y = first; y <= last; ++y) out.push_back(HistoryPixel(hwnd, x, y));
    return out;
  }
  // Whether row y of the last two columns holds colour c.
  bool RowHas(int y, COLORREF c, int x = -1) const {
    int right = x < 0 ? info().history->Data()->width : x + 2;
    return HistoryPixel(hwnd, right - 2, y) == c || HistoryPixel(hwnd, right - 1, y) == c;
  }
};

TEST(GaugeClasses, TheRecordsAsTheHostRegistersThem) {
  for (const WNDCLASSEXA& wc : {GraphWindowClass(), MeterWindowClass()}) {
    EXPECT_EQ(wc.style, CS_PARENTDC);
    EXPECT_EQ(wc.cbWndExtra, 4);
    EXPECT_EQ(wc.hbrBackground, nullptr);
    EXPECT_EQ(wc.hCursor, LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_NE(wc.lpfnWndProc, nullptr);
  }
  EXPECT_STREQ(GraphWindowClass().lpszClassName, "TccGraphControl");
  EXPECT_STREQ(MeterWindowClass().lpszClassName, "TccMeterControl");
}

TEST(Graph, StartsWithTheDocumentedSettings) {
  Graph g(200, 100);
  ASSERT_NE(g.hwnd, nullptr);
  GraphInfo& d = g.info();
  EXPECT_EQ(d.bkColor, kBlack);
  EXPECT_EQ(d.criticalColor, kRed);
  EXPECT_EQ(d.warningColor, kYellow);
  EXPECT_EQ(d.lineColor, kGreen);
  EXPECT_EQ(d.gridPen.m_colour, 0x00007F00u);
  EXPECT_EQ(d.interval, 250);
  EXPECT_EQ(d.phase, 11);
  EXPECT_EQ(Send(g.hwnd, GRPM_GETMAX, 0), 100);
  EXPECT_EQ(Send(g.hwnd, GRPM_GETCRITICAL, 0), 95);
  EXPECT_EQ(Send(g.hwnd, GRPM_GETWARNING, 0), 80);
  EXPECT_EQ(d.history->Data()->width, 200);
  EXPECT_EQ(d.history->Data()->height, 100);
}

TEST(Graph, SamplesOnItsTimerAndAnIntervalOfNothingRestartsIt) {
  Graph g(200, 100);
  g.clock.Advance(249);
  EXPECT_EQ(g.info().phase, 11);
  g.clock.Advance(1);
  EXPECT_EQ(g.info().phase, 9) << "the first sample when the clock passes 250 ms";
  for (int bad : {0, -5}) {
    g.clock.Advance(100);
    int phase = g.info().phase;
    Send(g.hwnd, GRPM_SETINTERVAL, bad);
    EXPECT_EQ(Send(g.hwnd, GRPM_GETINTERVAL, 0), 250);
    g.clock.Advance(249);
    EXPECT_EQ(g.info().phase, phase) << "restarted: nothing 150 ms after the message";
    g.clock.Advance(1);
    EXPECT_EQ(g.info().phase, phase - 2 < 0 ? 11 : phase - 2);
  }
  Send(g.hwnd, GRPM_SETINTERVAL, 1000);
  g.clock.Advance(999);
  int phase = g.info().phase;
  g.clock.Advance(1);
  EXPECT_NE(g.info().phase, phase);
}

TEST(Graph, TheGridPhaseStepsBackByTwoAndWraps) {
  Graph g(200, 100);
  std::vector<int> phases;
  for (int i = 0; i < 7; ++i) {
    g.clock.Advance(250);
    phases.push_back(g.info().phase);
  }
  EXPECT_EQ(phases, (std::vector<int>{9, 7, 5, 3, 1, 11, 9}));
}

TEST(Graph, LimitsStayTenApartAndValuesInsideThem) {
  Graph g(200, 100);
  struct Case {
    UINT message;
    int value;
    UINT getter;
    int expect;
  } cases[] = {
      {GRPM_SETMIN, 91, GRPM_GETMIN, 0},       // max - 9: refused
      {GRPM_SETMIN, 90, GRPM_GETMIN, 90},      // max - 10
      {GRPM_SETMAX, 99, GRPM_GETMAX, 100},     // min + 9
      {GRPM_SETMAX, 100, GRPM_GETMAX, 100},    // min + 10
      {GRPM_SETMIN, 0, GRPM_GETMIN, 0},
      {GRPM_SETVALUE, 150, GRPM_GETVALUE, 0},  // outside 0 .. 100
      {GRPM_SETVALUE, -1, GRPM_GETVALUE, 0},
      {GRPM_SETVALUE, 100, GRPM_GETVALUE, 100},
      {GRPM_SETCRITICAL, 500, GRPM_GETCRITICAL, 500},  // thresholds: stored
      {GRPM_SETWARNING, -7, GRPM_GETWARNING, -7},
      {GRPM_SETMIN, INT32_MIN, GRPM_GETMIN, INT32_MIN},
      {GRPM_SETMAX, INT32_MIN + 9, GRPM_GETMAX, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(g.hwnd, c.message, c.value), 0);
    EXPECT_EQ(static_cast<int>(Send(g.hwnd, c.getter, 0)), c.expect) << c.message << " " << c.value;
  }
}

TEST(Graph, SetInfoAppliesTheMaskedFieldsValueFirst) {
  Graph g(200, 100);
  GraphSettings s{};
  s.mask = GRPF_VALUE | GRPF_MAX | GRPF_LINECOLOR | GRPF_INTERVAL | 0x040;
  s.value = 150;  // against the old limits: refused
  s.maximum = 200;
  s.lineColor = 0x00FF0000;
  s.interval = 500;
  s.minimum = 77;  // not in the mask
  Send(g.hwnd, GRPM_SETINFO, reinterpret_cast<LPARAM>(&s));
  GraphSettings out{};
  out.mask = 0x7FF;
  Send(g.hwnd, GRPM_GETINFO, reinterpret_cast<LPARAM>(&out));
  EXPECT_EQ(out.value, 0);
  EXPECT_EQ(out.maximum, 200);
  EXPECT_EQ(out.minimum, 0);
  EXPECT_EQ(out.lineColor, 0x00FF0000u);
  EXPECT_EQ(g.info().gridPen.m_colour, 0x007F0000u);
  EXPECT_EQ(out.interval, 500);
  EXPECT_EQ(out.bkColor, kBlack);
  GraphSettings only{};
  only.mask = GRPF_CRITICAL;
  only.value = 12345;
  Send(g.hwnd, GRPM_GETINFO, reinterpret_cast<LPARAM>(&only));
  EXPECT_EQ(only.critical, 95);
  EXPECT_EQ(only.value, 12345) << "fields outside the mask are left";
}

TEST(Graph, TheLineLiesAtTheComputedRowsAndRecoloursAboveTheWarningLine) {
  Graph g(200, 100);
  g.Samples({10, 20, 20});
  // y(20) = 100 - 20 x 100 / 100 = 80: the flat segment of the last sample.
  EXPECT_EQ(HistoryPixel(g.hwnd, 198, 80), kGreen);
  EXPECT_EQ(HistoryPixel(g.hwnd, 199, 80), kGreen);
  EXPECT_EQ(HistoryPixel(g.hwnd, 198, 79), kBlack);
  // The sample before rose from y(10) = 90 to 80, now two columns left.
  for (int y = 81; y <= 89; ++y) EXPECT_TRUE(g.RowHas(y, kGreen, 196)) << y;
  // 90 is above the warning threshold 80 (y 20): the new segment's pixels
  // in rows 0 .. 20 turn yellow, those below stay green.
  g.Samples({90});
  for (int y = 11; y <= 20; ++y) {
    EXPECT_TRUE(g.RowHas(y, kYellow)) << y;
    EXPECT_FALSE(g.RowHas(y, kGreen)) << y;
  }
  for (int y = 21; y <= 79; ++y) EXPECT_TRUE(g.RowHas(y, kGreen)) << y;
  // 99 (y 1) reaches above the critical threshold 95 (y 5): red there.
  g.Samples({99});
  for (int y = 2; y <= 5; ++y) EXPECT_TRUE(g.RowHas(y, kRed)) << y;
  for (int y = 6; y <= 9; ++y) EXPECT_TRUE(g.RowHas(y, kYellow)) << y;
}

TEST(Graph, TheRecolouringCoversTheWholeVisibleHistory) {
  Graph g(200, 100);
  Send(g.hwnd, GRPM_SETWARNING, 99);
  Send(g.hwnd, GRPM_SETCRITICAL, 100);
  // The rise from y(0) = 100 to y(90) = 10, then two flat samples at row 10.
  g.Samples({90, 90, 90});
  for (int x = 196; x < 200; ++x) EXPECT_EQ(HistoryPixel(g.hwnd, x, 10), kGreen) << "below the threshold: " << x;
  Send(g.hwnd, GRPM_SETWARNING, 80);  // stored only: the history stays
  EXPECT_EQ(HistoryPixel(g.hwnd, 196, 10), kGreen);
  // The next sample in the warning range recolours every earlier sample's
  // line above y(80) = 20 too, the rise among them; below it stays green.
  g.Samples({90});
  for (int x = 194; x < 200; ++x) EXPECT_EQ(HistoryPixel(g.hwnd, x, 10), kYellow) << x;
  for (int y = 11; y <= 20; ++y) {
    EXPECT_TRUE(g.RowHas(y, kYellow, 192)) << y;
    EXPECT_FALSE(g.RowHas(y, kGreen, 192)) << y;
  }
  EXPECT_TRUE(g.RowHas(50, kGreen, 192));
}

TEST(Graph, RowsOfLargeValuesAreComputedIn64Bits) {
  EXPECT_EQ(GraphRow(1500000000, 0, 2000000000, 400), 100);
  EXPECT_EQ(GraphRow(INT32_MAX, INT32_MIN, INT32_MAX, 400), 0);
  EXPECT_EQ(GraphRow(INT32_MIN, INT32_MIN, INT32_MAX, 400), 400);
  EXPECT_EQ(GraphRow(20, 0, 100, 100), 80);
  EXPECT_EQ(GraphRow(33, 0, 100, 100), 67) << "the division truncates";
  Graph g(400, 400);
  Send(g.hwnd, GRPM_SETMAX, 2000000000);
  ASSERT_EQ(Send(g.hwnd, GRPM_GETMAX, 0), 2000000000);
  Send(g.hwnd, GRPM_SETWARNING, 1800000000);
  Send(g.hwnd, GRPM_SETCRITICAL, 1900000000);
  g.Samples({1500000000, 1500000000});
  EXPECT_EQ(HistoryPixel(g.hwnd, 398, 100), kGreen);
  EXPECT_EQ(HistoryPixel(g.hwnd, 399, 100), kGreen);
  // 1.95e9 rises to row 10: red up to y(critical) = 20, yellow to
  // y(warning) = 40, green below.
  g.Samples({1950000000});
  EXPECT_TRUE(g.RowHas(15, kRed));
  EXPECT_TRUE(g.RowHas(30, kYellow));
  EXPECT_TRUE(g.RowHas(60, kGreen));
}

TEST(Graph, ColourAndLimitChangesClearTheHistoryThresholdsDoNot) {
  Graph g(200, 100);
  auto lineCount = [&](COLORREF c) {
    int n = 0;
    for (int x = 0; x < 200; ++x)
      for (int y = 0; y < 100; ++y) n += HistoryPixel(g.hwnd, x, y) == c ? 1 : 0;
    return n;
  };
  g.Samples({50, 50});
  ASSERT_GT(lineCount(kGreen), 0);
  Send(g.hwnd, GRPM_SETWARNING, 70);
  Send(g.hwnd, GRPM_SETCRITICAL, 90);
  EXPECT_GT(lineCount(kGreen), 0);
  Send(g.hwnd, GRPM_SETBKCOLOR, 0x00102030);
  EXPECT_EQ(lineCount(kGreen), 0);
  EXPECT_EQ(lineCount(0x00102030), 200 * 100);
  g.Samples({50, 50});
  Send(g.hwnd, GRPM_SETMIN, 10);
  EXPECT_EQ(lineCount(kGreen), 0);
  g.Samples({50, 50});
  Send(g.hwnd, GRPM_SETVALUE, 60);
  EXPECT_GT(lineCount(kGreen), 0) << "a value alone waits for the next sample";
}

TEST(Graph, PaintLaysTheGridUnderTheHistory) {
  Graph g(96, 72);
  g.Samples({50, 50});
  CBitmap bitmap;
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  bitmap.CreateBitmap(96, 72, 1, 32, nullptr);
  dc.SelectObject(&bitmap);
  GraphPaint(g.hwnd, dc);
  const COLORREF grid = 0x00007F00;
  int phase = g.info().phase;  // 7 after two samples
  ASSERT_EQ(phase, 7);
  EXPECT_EQ(dc.GetPixel(0, 11), grid);
  EXPECT_EQ(dc.GetPixel(40, 23), grid);
  EXPECT_EQ(dc.GetPixel(phase, 3), grid);
  EXPECT_EQ(dc.GetPixel(phase + 12, 40), grid);
  EXPECT_EQ(dc.GetPixel(phase + 1, 3), kBlack);
  // The flat line at y(50) = 36 over the last columns, drawn over the grid.
  EXPECT_EQ(dc.GetPixel(94, 36), kGreen);
  EXPECT_EQ(dc.GetPixel(95, 36), kGreen);
}

TEST(Graph, KeepsItsMinimumSizeAndANewHistoryOnEachResize) {
  Graph g(200, 100);
  g.Samples({50, 50});
  SetWindowPos(g.hwnd, nullptr, 0, 0, 40, 40, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(WindowSize(g.hwnd), CSize(72, 62));
  EXPECT_EQ(g.info().history->Data()->width, 72);
  EXPECT_EQ(g.info().history->Data()->height, 62);
  for (int x = 0; x < 72; ++x) EXPECT_EQ(HistoryPixel(g.hwnd, x, 36), kBlack) << x;
  SetWindowPos(g.hwnd, nullptr, 0, 0, 300, 50, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(WindowSize(g.hwnd), CSize(300, 62));
  MINMAXINFO mmi{};
  SendMessageA(g.hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  EXPECT_EQ(mmi.ptMinTrackSize.x, 72);
  EXPECT_EQ(mmi.ptMinTrackSize.y, 62);
}

TEST(Graph, WithAClientEdgeTheSamplingRectangleStartsTwoPixelsIn) {
  Graph g(200, 100, WS_EX_CLIENTEDGE);
  CRect client;
  GetClientRect(g.hwnd, &client);
  int right = client.right;
  g.Samples({50, 50});
  EXPECT_EQ(HistoryPixel(g.hwnd, right - 1, GraphRow(50, 0, 100, client.bottom)), kGreen);
}

TEST(Graph, WithoutItsRecordEveryMessageAnswersNothing) {
  Graph g(200, 100);
  HANDLE record = RemovePropA(g.hwnd, kGraphProperty);
  EXPECT_EQ(Send(g.hwnd, GRPM_GETMAX, 0), 0);
  EXPECT_EQ(Send(g.hwnd, GRPM_SETMAX, 500), 0);
  g.clock.Advance(250);  // the timer finds no record
  SetPropA(g.hwnd, kGraphProperty, record);
  EXPECT_EQ(Send(g.hwnd, GRPM_GETMAX, 0), 100);
}

// The scroll of a sample gives what a block transfer of the history onto
// itself gives, whatever the overlap, the rectangle's edges and the bitmap's.
TEST(Graph, TheHistoryScrollIsTheBlockTransferOntoItself) {
  struct Case {
    CRect rect;
  } cases[] = {{CRect(0, 0, 16, 12)}, {CRect(2, 0, 16, 12)}, {CRect(0, 3, 16, 9)},
               {CRect(-4, -2, 20, 14)}, {CRect(5, 0, 7, 12)}, {CRect(0, 0, 2, 12)}};
  for (const Case& c : cases) {
    CBitmap a, b;
    CDC da, db;
    da.CreateCompatibleDC(nullptr);
    db.CreateCompatibleDC(nullptr);
    a.CreateBitmap(16, 12, 1, 32, nullptr);
    b.CreateBitmap(16, 12, 1, 32, nullptr);
    da.SelectObject(&a);
    db.SelectObject(&b);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) {
        da.SetPixel(x, y, RGB(x * 10, y * 10, 7));
        db.SetPixel(x, y, RGB(x * 10, y * 10, 7));
      }
    const CRect& r = c.rect;
    if (r.Width() > 2) da.BitBlt(r.left, r.top, r.Width() - 2, r.Height(), &da, r.left + 2, r.top, SRCCOPY);
    GraphScrollHistory(*b.Data(), r);
    EXPECT_EQ(a.Data()->pixels, b.Data()->pixels) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

}  // namespace
