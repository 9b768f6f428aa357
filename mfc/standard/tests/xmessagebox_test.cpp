// The extended message box headless: answers by the modal hook, timers on a
// clock the test moves, the registry store in a temporary folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mfc/standard/standard.h"
#include "mfc/standard/tests/recording.h"
#include "platform/registry/registry.h"
#include "platform/win/testing/testclock.h"

namespace {

// Records each help request as one string, "file command data", and answers true. It replaces the
// current service for its lifetime and restores the former one at the end.
class Helps final : public CHtmlHelpServiceA {
 public:
  Helps() { m_prev = AfxSetHtmlHelpService(this); }
  ~Helps() { AfxSetHtmlHelpService(m_prev); }
  bool Show(HWND, const char* file, UINT command, DWORD_PTR data) override {
    calls.push_back(std::string(file) + " " + std::to_string(command) + " " + std::to_string(data));
    return true;
  }
  std::vector<std::string> calls;

 private:
  CHtmlHelpServiceA* m_prev;
};

class XBox : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    char tmpl[] = "/tmp/xboxXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("CORVANE_REGISTRY", dir_.c_str(), 1);
  }
  void TearDown() override {
    // A test may leave its hook installed, and hooks refer to the test's locals; clearing it here
    // keeps it from being called after they are gone.
    CDialog::SetModalHook(nullptr);
    unsetenv("CORVANE_REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  // The captions of the box's buttons, left to right, with their numbers.
  static std::vector<std::pair<int, std::string>> Buttons(const CXDialogTemplate& t) {
    // The check box is a BUTTON by class as well, so it is left out by its number. Order follows
    // the template.
    std::vector<std::pair<int, std::string>> out;
    for (const auto& c : t.Controls())
      if (std::string(c.className) == "BUTTON" && c.id != XID_CHECKBOX) out.push_back({static_cast<int>(c.id), c.text.str()});
    return out;
  }
  // The number must belong to a button of the open box, since the lookup is used without a check.
  static void Press(CDialog& d, int id) { static_cast<CButton*>(d.GetDlgItem(id))->Click(); }
  std::string dir_;
  RecordingBoxes boxes_;
  // Time in these tests moves only when now is advanced, in milliseconds; AfxRunDueTimers then
  // fires what has become due, so no test really waits.
  wintest::TestClock clock_;
};

TEST_F(XBox, ButtonSetsCommandsAndEscape) {
  using B = std::vector<std::pair<int, std::string>>;
  struct Case {
    UINT type;
    B buttons;
    int escape;  // what Escape gives, 0 when ignored
  } cases[] = {
      {MB_OK, {{IDOK, "OK"}}, IDOK},
      {MB_OKCANCEL, {{IDOK, "OK"}, {IDCANCEL, "Cancel"}}, IDCANCEL},
      {MB_ABORTRETRYIGNORE, {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}}, 0},
      {MB_YESNOCANCEL, {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}}, IDCANCEL},
      {MB_YESNO, {{IDYES, "&Yes"}, {IDNO, "&No"}}, 0},
      {MB_RETRYCANCEL, {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}}, IDCANCEL},
      {6, {{IDCANCEL, "Cancel"}, {IDTRYAGAIN, "&Try Again"}, {IDCONTINUE, "&Continue"}}, IDCANCEL},
      {7, {{IDCONTINUE, "&Continue"}, {IDABORT, "&Abort"}}, 0},
      {8, {{XID_SKIP, "&Skip"}, {XID_SKIPALL, "S&kip All"}, {IDCANCEL, "Cancel"}}, IDCANCEL},
      {9, {{IDIGNORE, "&Ignore"}, {XID_IGNOREALL, "I&gnore All"}, {IDCANCEL, "Cancel"}}, IDCANCEL},
      {12, {{IDOK, "OK"}}, 0},
      {MB_YESNO | XMB_ADD_YESALL | XMB_ADD_NOALL,
       {{IDYES, "&Yes"}, {XID_YESALL, "Y&es to All"}, {IDNO, "&No"}, {XID_NOALL, "N&o to All"}}, 0},
  };
  for (const Case& c : cases) {
    XMSGBOXPARAMS p;
    // Built apart from the box shown below, only to read the buttons; XMessageBox is called with
    // the same type and runs the dialog.
    CXDialogTemplate t(nullptr, "Go on?", "Load", c.type | XMB_BUILTIN_TEXTS, p);
    EXPECT_EQ(Buttons(t), c.buttons) << c.type;
    // Escape, then (when ignored) the last button.
    int last = c.buttons.back().first;
    // If Escape is ignored the box would stay open, so the last button ends it, and the result
    // tells which of the two worked.
    CDialog::SetModalHook([last](CDialog& d) {
      CWnd::AfxDispatchInput(&d, WM_KEYDOWN, VK_ESCAPE, 0);
      if (!d.IsModalEnded()) Press(d, last);
    });
    EXPECT_EQ(XMessageBox(nullptr, "Go on?", "Load", c.type | XMB_SILENT, nullptr), c.escape != 0 ? c.escape : last) << c.type;
  }
}

TEST_F(XBox, CustomCaptionsDefaultsHelpAndReport) {
  XMSGBOXPARAMS p;
  strcpy(p.szButtonsText, "One\nTwo\nThree\nFour\nFive");
  CXDialogTemplate custom(nullptr, "Pick", nullptr, MB_OK, p);
  // Five captions are given but only four buttons appear, numbered from 23 upwards; the fifth line
  // is dropped.
  EXPECT_EQ(Buttons(custom), (std::vector<std::pair<int, std::string>>{{23, "One"}, {24, "Two"}, {25, "Three"}, {26, "Four"}}));
  EXPECT_EQ(custom.EscapeFlags() & 0x18, 0u);
  // MB_DEFBUTTON3 with two buttons: the first; MB_DEFBUTTON2: the second.
  XMSGBOXPARAMS none;
  EXPECT_EQ(CXDialogTemplate(nullptr, "x", "y", MB_OKCANCEL | MB_DEFBUTTON3, none).DefaultId(), IDOK);
  EXPECT_EQ(CXDialogTemplate(nullptr, "x", "y", MB_OKCANCEL | MB_DEFBUTTON2, none).DefaultId(), IDCANCEL);
  // Help and Report keep the box open.
  static std::string reported;
  XMSGBOXPARAMS r;
  // The callback is a plain function pointer, so the lambda cannot capture; it reaches the text
  // through a static variable.
  r.pfnReport = [](LPCSTR text, DWORD cookie) { reported = std::string(text) + "#" + std::to_string(cookie); };
  r.dwReportCookie = 42;
  r.uHelpContext = 7;
  Helps helps;
  CDialog::SetModalHook([](CDialog& d) {
    Press(d, XID_HELPBUTTON);
    Press(d, XID_REPORTBUTTON);
    EXPECT_FALSE(d.IsModalEnded());
    Press(d, IDOK);
  });
  EXPECT_EQ(XMessageBox(nullptr, "The whole text", "T", MB_OK | MB_HELP | XMB_SILENT, &r), IDOK);
  EXPECT_EQ(reported, "The whole text#42");
  ASSERT_EQ(helps.calls.size(), 1u);
  // 15 is the command HH_HELP_CONTEXT and 7 the topic from uHelpContext.
  EXPECT_NE(helps.calls[0].find(".chm 15 7"), std::string::npos) << helps.calls[0];
}

TEST_F(XBox, LayoutOnTheHeadlessFont) {
  // "Hello, world": 12 characters, 72 x 13 pixels; the warning icon 32 x 32.
  XMSGBOXPARAMS p;
  CXDialogTemplate t(nullptr, "Hello, world", "T", MB_YESNO | MB_ICONWARNING | XMB_CHECK_ASK | XMB_BUILTIN_TEXTS, p);
  EXPECT_EQ(t.PixelRect(XID_ICON), CRect(8, 8, 42, 42));
  EXPECT_EQ(t.PixelRect(XID_TEXT), CRect(56, 16, 140, 34));  // 16 + 40, 72 + 28 + 40, 13 + 21
  // Row top: below the icon (42) + 10; the row of 186 makes the box 218
  // wide (row + 32) and is centred in it.
  EXPECT_EQ(t.PixelRect(IDYES), CRect(16, 52, 106, 78));
  // Two buttons of 90 with a gap of 6 make the row of 186. The second starts 96 after the first:
  // 16 + 96 = 112.
  EXPECT_EQ(t.PixelRect(IDNO), CRect(112, 52, 202, 78));
  // "Don't ask me again": 18 characters, 108 wide, + a third = 144.
  EXPECT_EQ(t.PixelRect(XID_CHECKBOX), CRect(17, 90, 161, 106));
  EXPECT_EQ(t.PixelSize(), CSize(218, 114));  // bottom: the box's top + 24
  // Dialog units: x * 4 / 6, y * 8 / 13.
  const auto& yes = t.Controls()[2];
  // The icon and the text come first in the template, so index 2 is the first button.
  EXPECT_EQ(yes.id, static_cast<UINT>(IDYES));
  // Whole-number division rounds down: 16 * 4 / 6 gives 10, and 52 * 8 / 13 gives 32.
  EXPECT_EQ(yes.x, 16 * 4 / 6);
  EXPECT_EQ(yes.y, 52 * 8 / 13);
  EXPECT_EQ(yes.cx, 90 * 4 / 6);
  EXPECT_EQ(yes.cy, 26 * 8 / 13);
  EXPECT_EQ(t.Template().cx, 218 * 4 / 6);
  EXPECT_EQ(t.Template().cy, 114 * 8 / 13);
}

TEST_F(XBox, RightAlignedButtonsAndTheChosenPosition) {
  // 50 characters: the text is 300 pixels, the box 328 wide; the row of two
  // 90-pixel buttons (186) is centred at 71, right-aligned at 328 - 96 * 2 - 6.
  const std::string text(50, 'x');
  XMSGBOXPARAMS p;
  CXDialogTemplate centred(nullptr, text.c_str(), "T", MB_YESNO | XMB_BUILTIN_TEXTS, p);
  // Without an icon the row starts 10 below the text's lower edge: 34 + 10 = 44. Its left edge is
  // (328 - 186) / 2 = 71.
  EXPECT_EQ(centred.PixelRect(IDYES), CRect(71, 44, 161, 70));
  EXPECT_EQ(centred.PixelSize().cx, 328);
  p.dwLayoutFlags = 1;
  CXDialogTemplate right(nullptr, text.c_str(), "T", MB_YESNO | XMB_BUILTIN_TEXTS, p);
  // 328 - 192 - 6 = 130. The second button then ends at 316, and 16 more widen the box to 332.
  EXPECT_EQ(right.PixelRect(IDYES), CRect(130, 44, 220, 70));
  EXPECT_EQ(right.PixelRect(IDNO), CRect(226, 44, 316, 70));
  EXPECT_EQ(right.PixelSize().cx, 332);  // at least the row's right + 16

  // xPos, yPos place the box; without them it is centred on its owner; MB_TOPMOST.
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, "AfxWnd", "owner", WS_POPUP | WS_VISIBLE, CRect(100, 100, 500, 400), nullptr, 0));
  CRect placed;
  DWORD exStyle = 0;
  // Position and style are read inside the hook, because the window is gone once XMessageBox
  // returns.
  CDialog::SetModalHook([&](CDialog& d) {
    d.GetWindowRect(&placed);
    exStyle = d.GetExStyle();
    Press(d, IDOK);
  });
  XMSGBOXPARAMS at;
  at.xPos = 150;
  at.yPos = 120;
  EXPECT_EQ(XMessageBox(owner.GetSafeHwnd(), "Here", "T", MB_OK | MB_TOPMOST | XMB_SILENT, &at), IDOK);
  EXPECT_EQ(CPoint(placed.left, placed.top), CPoint(150, 120));
  EXPECT_NE(exStyle & WS_EX_TOPMOST, 0u);
  EXPECT_EQ(XMessageBox(owner.GetSafeHwnd(), "Here", "T", MB_OK | XMB_SILENT, nullptr), IDOK);
  // Centring uses the owner's rectangle, 400 x 300 at 100, 100, and the box's own measured size.
  EXPECT_EQ(placed.left, 100 + (400 - placed.Width()) / 2);
  EXPECT_EQ(placed.top, 100 + (300 - placed.Height()) / 2);
  EXPECT_EQ(exStyle & WS_EX_TOPMOST, 0u);
  owner.DestroyWindow();
}

TEST_F(XBox, CountdownPressesTheDefaultButton) {
  XMSGBOXPARAMS p;
  p.nCountdownSecs = 5;
  std::vector<std::string> captions;
  CDialog::SetModalHook([&](CDialog& d) {
    // The first tick shows the full 5 instead of 4, so five seconds take six ticks. The sixth
    // presses the button, leaving the caption at "OK = 1", and the result carries the timed-out
    // bit beside IDOK.
    for (int s = 0; s < 6 && !d.IsModalEnded(); ++s) {
      clock_.now += 1000;
      AfxRunDueTimers();
      captions.push_back(d.GetDlgItem(IDOK)->GetWindowText().str());
    }
  });
  EXPECT_EQ(XMessageBox(nullptr, "Wait", "T", MB_OK | XMB_SILENT | XMB_BUILTIN_TEXTS, &p),
            static_cast<int>(IDOK | XMB_TIMED_OUT));
  EXPECT_EQ(captions, (std::vector<std::string>{"OK = 5", "OK = 4", "OK = 3", "OK = 2", "OK = 1", "OK = 1"}));
  // A click stops it and brings the caption back; 1,000 seconds count as 10.
  p.nCountdownSecs = 1000;
  CDialog::SetModalHook([&](CDialog& d) {
    clock_.now += 1000;
    AfxRunDueTimers();
    EXPECT_EQ(d.GetDlgItem(IDOK)->GetWindowText(), "OK = 10");
    CWnd::AfxDispatchInput(&d, WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(d.GetDlgItem(IDOK)->GetWindowText(), "OK");
    // Twenty seconds is more than the ten of the capped countdown, so a timer still running would
    // have ended the box.
    clock_.now += 20000;
    AfxRunDueTimers();
    EXPECT_FALSE(d.IsModalEnded());
    Press(d, IDOK);
  });
  EXPECT_EQ(XMessageBox(nullptr, "Wait", "T", MB_OK | XMB_SILENT | XMB_BUILTIN_TEXTS, &p), IDOK);
}

TEST_F(XBox, TheLockDisablesTheButtonsForItsTime) {
  XMSGBOXPARAMS p;
  p.nLockSecs = 3;
  CDialog::SetModalHook([&](CDialog& d) {
    // Both ways out are blocked while the lock runs: the button is disabled and closing is
    // ignored. After 3000 ms both work, and closing gives Cancel.
    EXPECT_FALSE(d.GetDlgItem(IDOK)->IsWindowEnabled());
    d.SendMessage(WM_CLOSE);
    EXPECT_FALSE(d.IsModalEnded());  // Close is greyed too
    clock_.now += 3000;
    AfxRunDueTimers();
    EXPECT_TRUE(d.GetDlgItem(IDOK)->IsWindowEnabled());
    d.SendMessage(WM_CLOSE);
  });
  EXPECT_EQ(XMessageBox(nullptr, "Locked", "T", MB_OKCANCEL | XMB_SILENT, &p), IDCANCEL);
}

TEST_F(XBox, RememberedAnswers) {
  XMSGBOXPARAMS p;
  // The source name and line together name the stored answer, and the company name selects the
  // key, so changing one of them makes the box ask again.
  p.pszSourceName = "Loader.cpp";
  p.nSourceLine = 120;
  strcpy(p.szRegCompany, "Corvane");
  const UINT type = MB_YESNO | XMB_CHECK_ASK | XMB_SILENT;
  int shown = 0;
  // Counts the dialogs that really open; a remembered answer must leave the count alone.
  CDialog::SetModalHook([&](CDialog& d) {
    ++shown;
    static_cast<CButton*>(d.GetDlgItem(XID_CHECKBOX))->Click();
    Press(d, IDYES);
  });
  // IDYES is 6; the top byte carries the check box bit. The same number is returned, stored and
  // returned again later.
  EXPECT_EQ(XMessageBox(nullptr, "Overwrite?", "T", type, &p), static_cast<int>(0x01000006));
  EXPECT_EQ(shown, 1);
  HKEY key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, XMessageBoxKey("Corvane"), 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD value = 0, size = sizeof value, kind = 0;
  ASSERT_EQ(RegQueryValueEx(key, XMessageBoxValueName("Loader.cpp", 120), nullptr, &kind, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(kind, REG_DWORD);
  EXPECT_EQ(value, 0x01000006u);
  // Next time: the answer without a dialog.
  EXPECT_EQ(XMessageBox(nullptr, "Overwrite?", "T", type, &p), static_cast<int>(0x01000006));
  EXPECT_EQ(shown, 1);
  // A value this box could not give, or without its check bit: shown again.
  auto store = [&](DWORD v) {
    HKEY k;
    RegCreateKeyEx(HKEY_CURRENT_USER, XMessageBoxKey("Corvane"), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
    RegSetValueEx(k, XMessageBoxValueName("Loader.cpp", 120), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(k);
  };
  // In turn: no check bit, a different bit, Cancel in a box without a Cancel button, and button
  // number 23, which this box does not have. Each must open the dialog. The hook then stores a
  // valid answer, so every round overwrites it first: 1 + 4 = 5 dialogs.
  for (DWORD v : {0x00000006u, 0x02000006u, 0x01000002u, 0x01000017u}) {
    store(v);
    XMessageBox(nullptr, "Overwrite?", "T", type, &p);
  }
  EXPECT_EQ(shown, 5);
  // Cancel with the box ticked stores nothing (and gives no bit).
  XMSGBOXPARAMS q = p;
  q.nSourceLine = 121;
  CDialog::SetModalHook([](CDialog& d) {
    static_cast<CButton*>(d.GetDlgItem(XID_CHECKBOX))->Click();
    CWnd::AfxDispatchInput(&d, WM_KEYDOWN, VK_ESCAPE, 0);
  });
  EXPECT_EQ(XMessageBox(nullptr, "Overwrite?", "T", MB_YESNOCANCEL | XMB_CHECK_ASK | XMB_SILENT, &q), IDCANCEL);
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, XMessageBoxKey("Corvane"), 0, KEY_READ, &key), ERROR_SUCCESS);
  // The earlier query wrote the length it found into size, so it is set again before the next one.
  size = sizeof value;
  EXPECT_NE(RegQueryValueEx(key, XMessageBoxValueName("Loader.cpp", 121), nullptr, &kind, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(XBox, ValueNamesAndTheSystemModalError) {
  // The table is pinned: stored answers depend on it.
  EXPECT_STREQ(XMessageBoxNameTable(), "7G3qLm0ZtXa9RkVc2WbN5sEyJ8hUoD1fPgT4iKxQ6lMvCnYr0BzHwSe3AjFdOpIu");
  // The index is masked with 63, so the table needs exactly 64 entries for every result to hit
  // one.
  EXPECT_EQ(strlen(XMessageBoxNameTable()), 64u);
  // 'A' (65) at 0 -> 65 & 63 = 1; 'A' at 1 -> 70 & 63 = 6.
  EXPECT_EQ(XMessageBoxValueName("AA", 9), "G09");
  // A long source name is cut so that the whole value name stays within 256 characters.
  EXPECT_EQ(XMessageBoxValueName(std::string(300, 'x').c_str(), 1).GetLength(), 256);
  // Error icon with MB_SYSTEMMODAL: the service's box, caption unchanged.
  boxes_.answers = {IDRETRY};
  // No hook is set here: the recorder supplies the answer, and the missing caption arrives as an
  // empty string instead of a default title.
  EXPECT_EQ(XMessageBox(nullptr, "Disk failed", nullptr, MB_RETRYCANCEL | MB_ICONERROR | MB_SYSTEMMODAL, nullptr), IDRETRY);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "Disk failed");
  EXPECT_EQ(boxes_.boxes[0].caption, "");
}

}  // namespace
