// Dialog procedures and property sheets by handle, without a display: the
// number reading of dialog items, the page callbacks' order, refusals by
// kill-active, apply and query-cancel, the sheet's answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win/dlg.h"
#include "platform/win/propsheet.h"
#include "platform/win/win32.h"

namespace {

// Drives property sheets and dialog items through their handles and compares what the pages were
// told with an expected log. ShowSheet builds two pages, hangs a script on the modal hook and runs
// the sheet; the script sends OK, Cancel or a page switch, and PageProc and PageCallback write
// each event to g_log. PageProc takes its replies from g_answers, so a test sets the answers
// before the sheet runs and clears the log where its expectation starts.
char g_pageModule, g_otherModule;
// The address of a distinct static byte serves as a module handle: non-null, different from the
// other one, and used only as a lookup key.
HINSTANCE PageModule() { return reinterpret_cast<HINSTANCE>(&g_pageModule); }
HINSTANCE OtherModule() { return reinterpret_cast<HINSTANCE>(&g_otherModule); }

const AfxDlgItem kEdit[] = {{"EDIT", "", 10, 4, 4, 60, 12, WS_TABSTOP, 0}};
const AfxDlgTemplate kPage{"Page", WS_CHILD, 0, 0, 0, 100, 50, nullptr, 0, kEdit, 1};
// Only the page module holds template 700: a sheet of another module finds it there.
const AfxResource kPageEntry(PageModule(), RT_DIALOG, 700, &kPage);
const AfxDlgTemplate kBox{"Box", WS_POPUP | WS_CAPTION, 0, 0, 0, 100, 50, nullptr, 0, kEdit, 1};
const AfxResource kBoxEntry(PageModule(), RT_DIALOG, 702, &kBox);

std::vector<std::string> g_log;
// What each page answers, by its lParam.
struct Answers {
  // The defaults agree to everything: the page may be left, apply succeeds and Cancel is allowed.
  LONG_PTR killActive = 0, apply = PSNRET_NOERROR, queryCancel = 0;
};
Answers g_answers[2];

// The page record arrives only with WM_INITDIALOG, so its lParam is kept in DWLP_USER, where later
// notifications find the page's index into g_answers.
INT_PTR CALLBACK PageProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<const PROPSHEETPAGEA*>(lParam)->lParam);
    g_log.push_back("init " + std::to_string(reinterpret_cast<const PROPSHEETPAGEA*>(lParam)->lParam));
    return TRUE;
  }
  if (message != WM_NOTIFY) return FALSE;
  const LONG_PTR page = GetWindowLongPtrA(hwnd, DWLP_USER);
  const auto* n = reinterpret_cast<const PSHNOTIFY*>(lParam);
  const Answers& a = g_answers[page];
  LONG_PTR answer = 0;
  std::string name;
  switch (n->hdr.code) {
    case PSN_SETACTIVE: name = "setactive"; break;
    case PSN_KILLACTIVE: name = "killactive", answer = a.killActive; break;
    case PSN_APPLY: name = "apply", answer = a.apply; break;
    case PSN_QUERYCANCEL: name = "querycancel", answer = a.queryCancel; break;
    case PSN_RESET: name = "reset"; break;
    default: return FALSE;
  }
  g_log.push_back(name + " " + std::to_string(page));
  // A dialog procedure's return value only says that the message was handled; the real answer
  // travels in DWLP_MSGRESULT and counts only with TRUE.
  SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, answer);
  return TRUE;
}

UINT CALLBACK PageCallback(HWND, UINT code, PROPSHEETPAGEA* record) {
  // Indexed by the callback code: 0 addref, 1 release, 2 create. Create must return nonzero, or
  // the page is refused.
  const char* names[] = {"addref", "release", "create"};
  g_log.push_back(std::string(names[code]) + " " + std::to_string(record->lParam));
  return code == PSPCB_CREATE ? 1 : 0;
}

HPROPSHEETPAGE MakePage(LPARAM index) {
  PROPSHEETPAGEA r{};
  r.dwSize = PROPSHEETPAGEA_V2_SIZE;
  r.dwFlags = PSP_USECALLBACK;
  r.hInstance = PageModule();
  r.pszTemplate = MAKEINTRESOURCE(700);
  r.pfnDlgProc = PageProc;
  r.lParam = index;
  r.pfnCallback = PageCallback;
  return CreatePropertySheetPageA(&r);
}

// Shows a two-page sheet of the other module; the script runs once it shows.
INT_PTR ShowSheet(const std::function<void(CDialog&)>& script) {
  // Braced initialisers are evaluated in order, so page 0 is made before page 1.
  HPROPSHEETPAGE pages[] = {MakePage(0), MakePage(1)};
  PROPSHEETHEADERA h{};
  h.dwSize = PROPSHEETHEADERA_V2_SIZE;
  h.hInstance = OtherModule();
  h.pszCaption = "Sheet";
  h.nPages = 2;
  h.phpage = pages;
  auto before = CDialog::SetModalHook(script);
  INT_PTR r = PropertySheetA(&h);
  CDialog::SetModalHook(before);
  return r;
}

TEST(PropertySheet, PagesAreMadeWhenShownAndReleasedWhenTheSheetEnds) {
  g_log.clear();
  g_answers[0] = g_answers[1] = {};
  const INT_PTR r = ShowSheet([](CDialog& d) { d.SendMessage(WM_COMMAND, IDOK); });
  EXPECT_EQ(r, 1);
  // Page 1 is never shown, so it gets addref and release but no create or init, and neither
  // killactive nor apply.
  const std::vector<std::string> want{"addref 0", "addref 1", "create 0", "init 0",   "setactive 0",
                                      "killactive 0", "apply 0", "release 0", "release 1"};
  EXPECT_EQ(g_log, want);
}

TEST(PropertySheet, RefusalsKeepThePageOrTheSheet) {
  struct Case {
    const char* name;
    Answers first;
    bool cancelFirst;
    INT_PTR result;
    std::vector<std::string> tail;  // after the switch to the second page
  };
  // In the first case both pages have been shown: OK passes killactive 1, stops at apply 0 before
  // page 1 is asked, and Cancel then resets both. In the second the switch fails, page 1 is never
  // made, and only page 0 is reset.
  const Case cases[] = {
      // Apply refused without changing page: OK does not close; Cancel does.
      {"nochangepage", {0, PSNRET_INVALID_NOCHANGEPAGE, 0}, false, 0,
       {"killactive 1", "apply 0", "querycancel 1", "reset 0", "reset 1"}},
      // The leaving page keeps the focus: no switch, OK never reaches apply.
      {"killactive", {1, 0, 0}, false, 0, {"querycancel 0", "reset 0"}},
      // The shown page refuses Cancel; OK then applies every shown page.
      {"querycancel", {0, 0, 0}, true, 1, {"querycancel 1", "killactive 1", "apply 0", "apply 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_answers[0] = c.first;
    g_answers[1] = c.cancelFirst ? Answers{0, 0, 1} : Answers{};
    const INT_PTR r = ShowSheet([&c](CDialog& d) {
      d.SendMessage(PSM_SETCURSEL, 1);
      g_log.clear();
      d.SendMessage(WM_COMMAND, c.cancelFirst ? IDCANCEL : IDOK);
      // Sent only when the first command left the sheet open, so every case ends the modal loop
      // and yields a result.
      if (!d.IsModalEnded()) d.SendMessage(WM_COMMAND, c.cancelFirst ? IDOK : IDCANCEL);
    });
    std::vector<std::string> tail;
    // Releases are left out, and so is "killactive 0", which the second case logs when OK asks
    // page 0 again.
    for (const std::string& s : g_log)
      if (s.rfind("release", 0) != 0 && s != "killactive 0") tail.push_back(s);
    EXPECT_EQ(tail, c.tail);
    EXPECT_EQ(r, c.result);
  }
}

TEST(PropertySheet, BadRecordsAreRefused) {
  PROPSHEETPAGEA r{};
  // Everything else in the record is valid, so the size alone causes the refusal.
  r.dwSize = 44;
  r.pszTemplate = MAKEINTRESOURCE(700);
  r.hInstance = PageModule();
  r.pfnDlgProc = PageProc;
  EXPECT_EQ(CreatePropertySheetPageA(&r), nullptr);  // an unknown size
  r.dwSize = PROPSHEETPAGEA_V1_SIZE;
  r.pszTemplate = MAKEINTRESOURCE(701);
  EXPECT_EQ(CreatePropertySheetPageA(&r), nullptr);  // no such template
  // A null page handle fails the whole sheet with -1, which differs from the 0 of a cancelled one.
  HPROPSHEETPAGE pages[] = {nullptr};
  PROPSHEETHEADERA h{};
  h.dwSize = PROPSHEETHEADERA_V1_SIZE;
  h.nPages = 1;
  h.phpage = pages;
  EXPECT_EQ(PropertySheetA(&h), -1);
  h.nPages = 0;
  EXPECT_EQ(PropertySheetA(&h), -1);
}

TEST(DialogItems, NumbersAreReadAsTheSystemReadsThem) {
  struct Case {
    const char* text;
    BOOL isSigned;
    UINT value;
    BOOL translated;
  };
  // Leading spaces are skipped, but trailing letters, an empty text or a value out of range give 0
  // and FALSE. Unsigned ends at 4294967295; signed ends at 2147483647, so 2147483648 is refused
  // there.
  const Case cases[] = {
      {"42", FALSE, 42, TRUE},          {"  7", FALSE, 7, TRUE},      {"-5", TRUE, static_cast<UINT>(-5), TRUE},
      {"-5", FALSE, 0, FALSE},          {"12a", FALSE, 0, FALSE},     {"", FALSE, 0, FALSE},
      {"4294967295", FALSE, 0xFFFFFFFFu, TRUE}, {"4294967296", FALSE, 0, FALSE}, {"2147483648", TRUE, 0, FALSE},
  };
  HWND d = CreateDialogParamA(PageModule(), MAKEINTRESOURCE(702), nullptr,
                              [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(d, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetDlgItemTextA(d, 10, c.text);
    // Neither TRUE nor FALSE, so a call that leaves the flag unwritten fails the check.
    BOOL ok = 2;
    EXPECT_EQ(GetDlgItemInt(d, 10, &ok, c.isSigned), c.value);
    EXPECT_EQ(ok, c.translated);
  }
  // As a UINT this is 4294967293; the signed flag makes it "-3".
  SetDlgItemInt(d, 10, static_cast<UINT>(-3), TRUE);
  char text[16];
  GetDlgItemTextA(d, 10, text, sizeof text);
  EXPECT_STREQ(text, "-3");
  DestroyWindow(d);
}

}  // namespace
