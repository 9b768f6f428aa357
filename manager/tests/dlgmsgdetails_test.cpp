// The message-details dialog: what it makes of its texts, its measuring,
// its layout and the details toggle, without a display.
#include "manager/dlgmsgdetails.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/win/ctrls.h"

namespace {

// Headless text is 6 x 13 pixels a character; the screen 1024 x 768, so
// two thirds of its width is 682.
TEST(MessageDetailsTest, MeasureTextCountsWrappedLinesAndCapsTheWidth) {
  AfxWinInit();
  AfxSetScreenMetrics(AfxScreenMetrics{});
  struct Case {
    std::string text;
    CSize size;
  } cases[] = {
      {"", CSize(120, 13)},                        // 20 units of "T" at least
      {std::string(30, 'x'), CSize(180, 13)},
      {std::string(113, 'x'), CSize(678, 13)},     // 678 < 682: one line
      {std::string(120, 'x'), CSize(682, 26)},     // wider than two thirds: two lines
      {std::string(228, 'x'), CSize(682, 39)},     // 1368 > 2 * 682: three
      {"a\nbb\nccc", CSize(120, 39)},
      {"\nabc\ndef", CSize(120, 13)},              // a leading break: one line
      {"first line\r\nsecond", CSize(120, 26)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MeasureText(nullptr, CString(c.text.c_str())), c.size);
  }
}

TEST(MessageDetailsTest, CaptionDetailsAndIconFollowTheirRules) {
  CDlgMsgDetails plain("m", "one\ntwo\r\nthree\r\r", "", 0);
  EXPECT_STREQ(plain.Caption(), "Error");
  EXPECT_STREQ(plain.Details(), "one\r\ntwo\r\nthree\r");
  EXPECT_STREQ(CDlgMsgDetails("m", "", "Service Message", 0).Caption(), "Service Message");
  struct Icon {
    UINT style;
    UINT icon;
  } icons[] = {{0, IDI_ERROR},
               {MB_ICONERROR, IDI_ERROR},
               {MB_ICONEXCLAMATION, IDI_WARNING},
               {MB_ICONINFORMATION, IDI_INFORMATION},
               {MB_ICONQUESTION | MB_YESNO, IDI_INFORMATION}};
  for (const Icon& i : icons) {
    EXPECT_EQ(CDlgMsgDetails("m", "d", "c", i.style).IconId(), i.icon) << i.style;
  }
}

// The dialog's children in its client coordinates, while the hook runs.
CRect DetailsChild(CDialog& d, int id) {
  CRect r;
  d.GetDlgItem(id)->GetWindowRect(&r);
  d.ScreenToClient(&r);
  return r;
}

INT_PTR RunDetails(CDialog& dialog, const std::function<void(CDialog&)>& script) {
  CDialog::ModalHook before = CDialog::SetModalHook(script);
  INT_PTR r = dialog.DoModal();
  CDialog::SetModalHook(before);
  return r;
}

CString DetailLines(int count) {
  CString text;
  for (int i = 0; i < count; ++i) text += i ? "\nline" : "line";
  return text;
}

TEST(MessageDetailsTest, DetailsAreaIsBetween42PixelsAndHalfTheScreen) {
  AfxWinInit();
  AfxSetScreenMetrics(AfxScreenMetrics{});
  struct Case {
    CString details;
    int height;
  } cases[] = {{DetailLines(200), 384}, {DetailLines(1), 42}, {DetailLines(5), 65}};
  for (const Case& c : cases) {
    CDlgMsgDetails dialog("Locked", c.details, "Service Message", 0);
    int height = 0;
    RunDetails(dialog, [&](CDialog& d) {
      height = DetailsChild(d, IDC_MSGDETAILS_DETAILS).Height();
      d.SendMessage(WM_COMMAND, IDOK);
    });
    EXPECT_EQ(height, c.height);
  }
}

TEST(MessageDetailsTest, LayoutFollowsTheLabelAndTheToggleResizesTheWindow) {
  AfxWinInit();
  AfxSetScreenMetrics(AfxScreenMetrics{});
  // A short message over details 100 characters wide: the label is widened
  // so that the label and the buttons span the details.
  CDlgMsgDetails dialog("Locked", CString(std::string(100, 'd').c_str()), "Service Message", MB_ICONEXCLAMATION);
  CRect label, ok, toggle, details, margin(0, 0, 5, 5);
  bool startsHidden = false, shownAfter = false, hiddenAgain = false;
  CSize hiddenSize, shownSize;
  EXPECT_EQ(RunDetails(dialog,
                    [&](CDialog& d) {
                      d.MapDialogRect(&margin);
                      label = DetailsChild(d, IDC_MSGDETAILS_MESSAGE);
                      ok = DetailsChild(d, IDOK);
                      toggle = DetailsChild(d, IDC_MSGDETAILS_TOGGLE);
                      details = DetailsChild(d, IDC_MSGDETAILS_DETAILS);
                      startsHidden = !d.GetDlgItem(IDC_MSGDETAILS_DETAILS)->IsWindowVisible();
                      CRect w;
                      d.GetWindowRect(&w);
                      hiddenSize = w.Size();
                      static_cast<CButton*>(d.GetDlgItem(IDC_MSGDETAILS_TOGGLE))->Click();
                      shownAfter = d.GetDlgItem(IDC_MSGDETAILS_DETAILS)->IsWindowVisible() != 0;
                      d.GetWindowRect(&w);
                      shownSize = w.Size();
                      static_cast<CButton*>(d.GetDlgItem(IDC_MSGDETAILS_TOGGLE))->Click();
                      hiddenAgain = !dialog.DetailsShown();
                      d.SendMessage(WM_COMMAND, IDOK);
                    }),
            IDOK);
  EXPECT_EQ(label.Height(), 13);
  EXPECT_EQ(details.Width(), 600);  // the details' measured width
  EXPECT_EQ(ok.left, label.right + margin.Width());
  EXPECT_EQ(ok.top, label.top);  // the label's bottom less a margin and two buttons lies above it
  EXPECT_EQ(toggle.top, ok.bottom + margin.Height());
  EXPECT_EQ(toggle.left, ok.left);
  EXPECT_EQ(details.top, toggle.bottom + margin.Height());
  EXPECT_EQ(details.left, label.left);
  EXPECT_EQ(details.right, toggle.right);
  EXPECT_TRUE(startsHidden);
  EXPECT_EQ(hiddenSize, CSize(toggle.right + dialog.ExtraSize().cx, toggle.bottom + dialog.ExtraSize().cy));
  EXPECT_TRUE(shownAfter);
  EXPECT_EQ(shownSize, CSize(details.right + dialog.ExtraSize().cx, details.bottom + dialog.ExtraSize().cy));
  EXPECT_TRUE(hiddenAgain);
}

TEST(MessageDetailsTest, ATallMessagePutsTheButtonsNearItsBottom) {
  AfxWinInit();
  CDlgMsgDetails dialog(DetailLines(10), "", "", 0);
  CRect label, ok, margin(0, 0, 5, 5);
  RunDetails(dialog, [&](CDialog& d) {
    d.MapDialogRect(&margin);
    label = DetailsChild(d, IDC_MSGDETAILS_MESSAGE);
    ok = DetailsChild(d, IDOK);
    d.SendMessage(WM_COMMAND, IDCANCEL);
  });
  EXPECT_EQ(label.Height(), 130);
  EXPECT_EQ(ok.top, label.bottom - margin.Height() - 2 * ok.Height());
}

TEST(MessageDetailsTest, ShowMessageDetailsAnswersTheDialogsResult) {
  AfxWinInit();
  std::string seen;
  CDialog::ModalHook before = CDialog::SetModalHook([&](CDialog& d) {
    auto* m = dynamic_cast<CDlgMsgDetails*>(&d);
    ASSERT_NE(m, nullptr);
    seen = std::string(m->Caption()) + "|" + m->Message().GetString() + "|" + m->Details().GetString();
    d.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(ShowMessageDetails(u"Gr\u00fc\u00dfe", u"a\nb", nullptr, MB_ICONINFORMATION), IDOK);
  CDialog::SetModalHook(before);
  EXPECT_EQ(seen, "Error|Gr\u00fc\u00dfe|a\r\nb");
}

}  // namespace
