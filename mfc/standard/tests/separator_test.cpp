// The separator's geometry on the recording DC (6 x 13 pixels a character),
// its own caption and the styles it removes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mfc/standard/standard.h"

namespace {

// Gives the tests a popup window as parent for the separators they create. Those are locals of the
// test body, so they end before TearDown destroys the host.
class Separator : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "host", WS_POPUP, CRect(0, 0, 400, 400), nullptr, 0));
  }
  void TearDown() override { host_.DestroyWindow(); }
  CWnd host_;
};

struct Drawn {
  std::vector<CRect> lines;  // the etched segments, in order
  std::vector<CRecordingDC::Call> texts;
};

// Paints into a fresh recording DC, so the calls belong to this one painting, and copies them out
// because the DC ends with this function.
Drawn Paint(CExSeparator& sep) {
  CRecordingDC dc;
  sep.PaintTo(dc);
  Drawn d;
  for (const auto& c : dc.Of("3drect")) d.lines.push_back(c.rect);
  d.texts = dc.Of("text");
  return d;
}

// The line is two pixels thick: height 20 puts it at 9 to 11, height 21 at 10 to 12. A caption
// interrupts it with a gap of 6. For "start" the text takes 25 to 25 + 42 = 67, so the line stops
// at 25 - 6 = 19 and resumes at 67 + 6 = 73. "end" counts from the far side: 200 - 25 = 175, and
// 175 - 42 = 133.
TEST_F(Separator, GeometryByAlignmentAndOrientation) {
  // "Caption": 42 pixels long, 13 high.
  struct Case {
    const char* name;
    const char* caption;
    DWORD align;
    // Vertical swaps the axes, and the text rectangle becomes 42 + 13 = 55 both ways, hence 4 to
    // 59 and 25 to 80.
    bool vertical;
    int w, h, edge;
    // A segment without length is left out: with edge 4 the first would end at 4 - 6, so just the
    // one from 4 + 42 + 6 = 52 remains. The text is not clipped: centred in 30 pixels it starts at
    // (30 - 42) / 2 = -6.
    std::vector<CRect> lines;
    CRect text;
  } cases[] = {
      {"no caption, even height", "", SS_LEFT, false, 200, 20, 25, {{0, 9, 200, 11}}, {}},
      {"no caption, odd height", "", SS_LEFT, false, 200, 21, 25, {{0, 10, 200, 12}}, {}},
      {"start", "Caption", SS_LEFT, false, 200, 20, 25, {{0, 9, 19, 11}, {73, 9, 200, 11}}, {25, 4, 67, 17}},
      {"end", "Caption", SS_RIGHT, false, 200, 20, 25, {{0, 9, 127, 11}, {181, 9, 200, 11}}, {133, 4, 175, 17}},
      {"centre", "Caption", SS_CENTER, false, 200, 20, 25, {{0, 9, 73, 11}, {128, 9, 200, 11}}, {80, 4, 122, 17}},
      {"vertical start", "Caption", SS_LEFT, true, 20, 200, 25, {{9, 0, 11, 19}, {9, 73, 11, 200}}, {4, 25, 59, 80}},
      {"vertical end", "Caption", SS_RIGHT, true, 20, 200, 25, {{9, 0, 11, 127}, {9, 181, 11, 200}}, {4, 133, 59, 188}},
      {"vertical centre", "Caption", SS_CENTER, true, 20, 200, 25, {{9, 0, 11, 73}, {9, 127, 11, 200}}, {4, 79, 59, 134}},
      {"edge below space", "Caption", SS_LEFT, false, 200, 20, 4, {{0 + 52, 9, 200, 11}}, {4, 4, 46, 17}},
      {"longer than the control, start", "Caption", SS_LEFT, false, 30, 20, 25, {{0, 9, 19, 11}}, {25, 4, 67, 17}},
      {"longer than the control, centre", "Caption", SS_CENTER, false, 30, 20, 25, {}, {-6, 4, 36, 17}},
  };
  CFont font;
  LOGFONT lf{};
  lf.lfHeight = -11;
  font.CreateFontIndirect(&lf);
  for (const Case& c : cases) {
    CExSeparator sep;
    ASSERT_TRUE(sep.Create("STATIC", c.caption, WS_CHILD | WS_VISIBLE | c.align, CRect(0, 0, c.w, c.h), &host_, 10));
    // Turned text needs a window font: without one even a vertical caption has escapement 0, as
    // the next test shows.
    sep.SetFont(&font, FALSE);
    sep.SetVertOriented(c.vertical, FALSE);
    sep.SetEdgeOffset(c.edge, FALSE);
    Drawn d = Paint(sep);
    EXPECT_EQ(d.lines, c.lines) << c.name;
    if (*c.caption == 0) {
      EXPECT_TRUE(d.texts.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(d.texts.size(), 1u) << c.name;
    EXPECT_EQ(d.texts[0].rect, c.text) << c.name;
    EXPECT_EQ(d.texts[0].format, DT_SINGLELINE | DT_BOTTOM) << c.name;
    // Escapement counts tenths of a degree, so 900 is a quarter turn.
    EXPECT_EQ(d.texts[0].escapement, c.vertical ? 900 : 0) << c.name;
    EXPECT_EQ(d.texts[0].colour, GetSysColor(COLOR_WINDOWTEXT)) << c.name;
  }
}

TEST_F(Separator, ColoursAndTheDcFontWithoutAWindowFont) {
  CExSeparator sep;
  ASSERT_TRUE(sep.Create("STATIC", "A", WS_CHILD, CRect(0, 0, 100, 10), &host_, 11));
  sep.SetSeparatorColors(RGB(1, 2, 3), RGB(4, 5, 6));
  sep.SetTextColor(RGB(7, 8, 9));
  sep.SetVertOriented(TRUE);
  CRecordingDC dc;
  sep.PaintTo(dc);
  auto lines = dc.Of("3drect");
  ASSERT_FALSE(lines.empty());
  // The recording holds the two colours in source.left and source.top, in the order given to
  // SetSeparatorColors.
  EXPECT_EQ(lines[0].source.left, static_cast<LONG>(RGB(1, 2, 3)));
  EXPECT_EQ(lines[0].source.top, static_cast<LONG>(RGB(4, 5, 6)));
  ASSERT_EQ(dc.Of("text").size(), 1u);
  EXPECT_EQ(dc.Of("text")[0].colour, RGB(7, 8, 9));
  EXPECT_EQ(dc.Of("text")[0].escapement, 0);  // no window font: unrotated
  EXPECT_EQ(dc.GetBkMode(), TRANSPARENT);
  EXPECT_EQ(sep.GetSpaceOffset(), 6);
  EXPECT_EQ(sep.GetEdgeOffset(), 25);
}

TEST_F(Separator, KeepsItsOwnCaption) {
  CExSeparator sep;
  ASSERT_TRUE(sep.Create("STATIC", "First", WS_CHILD, CRect(0, 0, 100, 10), &host_, 12));
  sep.SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Second"));
  EXPECT_EQ(sep.GetCaption(), "Second");
  EXPECT_EQ(sep.GetWindowText(), "First");
  EXPECT_EQ(sep.SendMessage(WM_GETTEXTLENGTH), 6);
  // Filled beforehand so that a write shows: size 1 has room for the terminator alone, size 4 for
  // three characters and the terminator.
  char buf[4] = "xyz";
  EXPECT_EQ(sep.SendMessage(WM_GETTEXT, 1, reinterpret_cast<LPARAM>(buf)), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(sep.SendMessage(WM_GETTEXT, 4, reinterpret_cast<LPARAM>(buf)), 3);
  EXPECT_STREQ(buf, "Sec");
  EXPECT_EQ(sep.SendMessage(WM_GETTEXT, 0, reinterpret_cast<LPARAM>(buf)), 0);
  CRecordingDC dc;
  EXPECT_EQ(sep.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc)), TRUE);
  ASSERT_EQ(dc.Of("fill").size(), 1u);
  EXPECT_EQ(dc.Of("fill")[0].colour, GetSysColor(COLOR_BTNFACE));
}

TEST_F(Separator, BorderAndEdgeStylesGoAtCreationAndSubclassing) {
  CExSeparator sep;
  ASSERT_TRUE(sep.CreateEx(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE | WS_EX_TOOLWINDOW, "STATIC", "x",
                           WS_CHILD | WS_BORDER, CRect(0, 0, 100, 10), &host_, 13));
  EXPECT_EQ(sep.GetStyle() & WS_BORDER, 0u);
  // The whole extended style is compared: both edge styles must go, the tool window style must
  // stay.
  EXPECT_EQ(sep.GetExStyle(), WS_EX_TOOLWINDOW);
  CStatic native;
  ASSERT_TRUE(native.CreateEx(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE, "STATIC", "&Group", WS_CHILD | WS_BORDER,
                              CRect(0, 20, 100, 30), &host_, 14));
  CExSeparator templ;
  // The window already exists with its border here, so attaching must strip the styles and take
  // over the caption, ampersand included.
  ASSERT_TRUE(templ.SubclassDlgItem(14, &host_));
  EXPECT_EQ(templ.GetStyle() & WS_BORDER, 0u);
  EXPECT_EQ(templ.GetExStyle(), 0u);
  EXPECT_EQ(templ.GetCaption(), "&Group");
}

}  // namespace
