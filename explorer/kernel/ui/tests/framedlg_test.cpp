// The frame dialog headless: its page protocol (apply, cancel and Escape,
// OK enabling), the spring toggle's hover click and balloon on the test's
// clock, labels and margins; then the kernel's error dialog on the real
// English bundle, alone and through IRuxErrors::MessageBox.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "explorer/kernel/ruxerrors.h"
#include "explorer/kernel/ruxmodule.h"
#include "explorer/kernel/ui/errordlg.h"
#include "explorer/kernel/ui/framedlg.h"
#include "explorer/kernel/ui/kernelwindows.h"
#include "explorer/kernel/ui/spring.h"
#include "platform/win/testing/testclock.h"
#include "platform/lang/lang.h"
#include "platform/win/dlg.h"
#include "platform/win/propsheet.h"
#include "platform/win/tooltip.h"

namespace {

namespace fs = std::filesystem;

using Clock = wintest::TestClock;

// Serves as the message box service while it lives: each box is recorded as "text|caption|type"
// and answered with IDOK, so no test waits for a user. The destructor puts the former service
// back, so nested instances must end in reverse order.
class Boxes final : public CMessageBoxServiceA {
 public:
  Boxes() { previous_ = AfxSetMessageBoxService(this); }
  ~Boxes() { AfxSetMessageBoxService(previous_); }
  int Show(CWnd*, const CString& text, const CString& caption, UINT type) override {
    shown.push_back(text.str() + "|" + caption.str() + "|" + std::to_string(type));
    return IDOK;
  }
  std::vector<std::string> shown;

 private:
  CMessageBoxServiceA* previous_;
};

const std::string kLong(200, 'x');

// Two pages and the labels, in a bundle of the test's own.
HINSTANCE TestBundle() {
  // Built on first use and shared by the tests of this process; the process id in the directory
  // name keeps runs side by side apart.
  static HINSTANCE bundle = [] {
    fs::path dir = fs::temp_directory_path() / ("framedlg" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "framepages.09.lang";
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before LangOpen reads it.
    std::ofstream(file) << "STRING 1 \"OK\"\nSTRING 2 \"Cancel\"\nSTRING 3 \"Help\"\n"
                        << "STRING 4 \"Details >>\"\nSTRING 5 \"<< Details\"\nSTRING 6 \"Frame title\"\n"
                        << "STRING 7 \"" << kLong << "\"\nSTRING 8 \"Balloon title\"\nSTRING 9 \"Balloon text\"\n"
                        << "STRING 10 \"More\"\n"
                        << "DIALOG 500 \"\" 0x40000440 0 0 0 150 60 \"Tahoma\" 8 {\n"
                        << "  CONTROL \"EDIT\" \"\" 100 7 7 100 12 0x50010000 0\n}\n"
                        << "DIALOG 501 \"\" 0x40000440 0 0 0 180 40 \"Tahoma\" 8 {\n"
                        << "  CONTROL \"EDIT\" \"\" 101 7 7 100 12 0x50010000 0\n}\n";
    std::string error;
    HINSTANCE h = LangOpen(file.string(), &error);
    EXPECT_NE(h, nullptr) << error;
    // The handle outlives the file, so the bundle must not need to read it again after LangOpen.
    fs::remove_all(dir);
    return h;
  }();
  return bundle;
}

// A page's name in the log and its answers to the frame. PageProc holds a pointer to it, so a
// script can change an answer while the dialog is open. The defaults let both OK and Cancel
// through.
struct Page {
  const char* name;
  LONG_PTR apply = 0, queryCancel = 0, queryOk = 1;
};
std::vector<std::string> g_log;

INT_PTR CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    return TRUE;
  }
  auto* page = reinterpret_cast<Page*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  // Messages can arrive before WM_INITDIALOG has stored the Page.
  if (page == nullptr) return FALSE;
  LONG_PTR answer = 0;
  switch (message) {
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const NMHDR*>(lParam);
      EXPECT_EQ(n->hwndFrom, GetParent(hwnd));
      EXPECT_EQ(n->idFrom, 0u);
      const char* code = n->code == PSN_APPLY ? "apply" : n->code == PSN_QUERYCANCEL ? "querycancel"
                         : n->code == PSN_RESET ? "reset" : "?";
      g_log.push_back(std::string(page->name) + " " + code);
      // A non-zero answer to apply or querycancel keeps the dialog open; reset is answered with 0.
      answer = n->code == PSN_APPLY ? page->apply : n->code == PSN_QUERYCANCEL ? page->queryCancel : 0;
      break;
    }
    case FRAME_QUERYOK: answer = page->queryOk; break;
    case WM_HELP:
      g_log.push_back(std::string(page->name) + " help " +
                      std::to_string(reinterpret_cast<const HELPINFO*>(lParam)->cbSize));
      break;
    case WM_COMMAND:  // the frame's own commands only, not the page's edit
      if (LOWORD(wParam) < 100) g_log.push_back(std::string(page->name) + " command " + std::to_string(LOWORD(wParam)));
      break;
    default: return FALSE;
  }
  // A dialog procedure's return value only says that the message was handled, so the page's answer
  // goes into DWLP_MSGRESULT.
  SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, answer);
  return TRUE;
}

class FrameDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    // Registered once per process under the default name; a class that already exists counts as
    // success. The check below still runs for each test.
    static bool registered = [] {
      WNDCLASSEXA wc;
      FillSpringClass(&wc);
      return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    ASSERT_TRUE(registered);
    g_log.clear();
    // Parks the pointer far from the dialog, so no spring is hovered until a test moves it there.
    AfxSetCursorPos(CPoint(5000, 5000));
    p_ = FrameDialogParams{};
    p_.size = sizeof p_;
    p_.instance = TestBundle();
    p_.mainPage = {0, MAKEINTRESOURCE(500), PageProc, reinterpret_cast<LPARAM>(&main_)};
    p_.detailsPage = {0, MAKEINTRESOURCE(501), PageProc, reinterpret_cast<LPARAM>(&details_)};
    p_.titleId = 6;
    p_.okLabelId = 1;
    p_.cancelLabelId = 2;
    p_.helpLabelId = 3;
    p_.detailsHiddenLabelId = 4;
    p_.detailsShownLabelId = 5;
    p_.extraLabelId = 10;
    p_.margin = 7;
    p_.balloonTitleId = 8;
    p_.balloonTextId = 9;
    p_.balloonIcon = TTI_INFO;
  }
  // Runs the dialog with the script as its user; a dialog the script left
  // open ends with 77.
  INT_PTR Run(const std::function<void(HWND)>& script) {
    // The hook acts in place of a user, and its captures by reference stay valid because it is
    // replaced before Run returns. Posted messages are pumped before the check, so a close still
    // in the queue counts as the script's own.
    auto previous = CDialog::SetModalHook([&](CDialog& d) {
      HWND h = d.GetSafeHwnd();
      script(h);
      AfxPumpMessages();
      if (!d.IsModalEnded()) EndDialog(h, 77);
    });
    // p_ is passed by pointer and the dialog writes into it; tests read back the margin, the
    // details rectangle and the spring's handle.
    INT_PTR result = FrameDialogBox(&p_);
    CDialog::SetModalHook(previous);
    return result;
  }
  static std::string Text(HWND h) {
    char buffer[512] = {};
    GetWindowTextA(h, buffer, sizeof buffer);
    return buffer;
  }
  static CSize ClientSize(HWND h) {
    RECT r{};
    GetClientRect(h, &r);
    return CSize(r.right - r.left, r.bottom - r.top);
  }
  static bool Open(HWND h) {
    auto* d = dynamic_cast<CDialog*>(CWnd::FromHandle(h));
    return d != nullptr && !d->IsModalEnded();
  }

  Clock clock_;
  Page main_{"main"}, details_{"details"};
  FrameDialogParams p_{};
};

// The log traces three presses of OK: main refuses and details is not asked, main agrees and
// details refuses, then both agree and the dialog ends with IDOK.
TEST_F(FrameDialogTest, OkAppliesEachPageAndAnAnswerKeepsItOpen) {
  p_.flags = FRAME_CANCEL | FRAME_CREATE_DETAILS;
  main_.apply = 1;
  INT_PTR result = Run([&](HWND h) {
    EXPECT_NE(GetWindowLongA(h, GWL_STYLE) & static_cast<LONG>(WS_SYSMENU), 0);
    ASSERT_NE(GetDlgItem(h, FRAME_ID_DETAILS), nullptr);  // made hidden at the start
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(h, FRAME_ID_DETAILS)));
    SendMessageA(h, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(Open(h));
    main_.apply = 0;
    details_.apply = 1;
    SendMessageA(h, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(Open(h));
    details_.apply = 0;
    SendMessageA(h, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(g_log, (std::vector<std::string>{"main apply", "main apply", "details apply", "main apply",
                                             "details apply"}));
}

TEST_F(FrameDialogTest, CancelAndEscapeAskBothPagesThenResetThem) {
  struct Case {
    DWORD flags;
    bool escape;
  };
  // The first case cancels by command with the button present; the second has no Cancel button and
  // uses the Escape key, sent to the focused window through the input dispatch.
  for (const Case& c : {Case{FRAME_CANCEL | FRAME_CREATE_DETAILS, false}, Case{FRAME_CREATE_DETAILS, true}}) {
    g_log.clear();
    p_.flags = c.flags;
    // Only the details page refuses at first. Both pages are still asked each time, and neither
    // gets a reset until both have agreed, hence two query pairs before the single reset pair.
    details_.queryCancel = 1;
    INT_PTR result = Run([&](HWND h) {
      EXPECT_EQ(GetDlgItem(h, FRAME_ID_CANCEL) != nullptr, !c.escape);
      auto cancel = [&] {
        if (c.escape) CWnd::AfxDispatchInput(CWnd::FromHandle(GetFocus()), WM_KEYDOWN, VK_ESCAPE, 0);
        else SendMessageA(h, WM_COMMAND, IDCANCEL, 0);
      };
      cancel();
      EXPECT_TRUE(Open(h));
      details_.queryCancel = 0;
      cancel();
    });
    EXPECT_EQ(result, IDCANCEL) << c.escape;
    EXPECT_EQ(g_log, (std::vector<std::string>{"main querycancel", "details querycancel", "main querycancel",
                                               "details querycancel", "main reset", "details reset"}))
        << c.escape;
  }
}

TEST_F(FrameDialogTest, OkIsEnabledOnlyWhileBothPagesAllowIt) {
  p_.flags = FRAME_CREATE_DETAILS;
  struct Case {
    LONG_PTR main, details;
    bool enabled;
  };
  // The last case shows that a non-zero answer other than 1 allows OK too.
  const Case cases[] = {{1, 1, true}, {0, 1, false}, {1, 0, false}, {5, 2, true}};
  Run([&](HWND h) {
    for (const Case& c : cases) {
      main_.queryOk = c.main;
      details_.queryOk = c.details;
      SendMessageA(h, FRAMEM_UPDATEOK, 0, 0);
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(h, FRAME_ID_OK)) != FALSE, c.enabled) << c.main << c.details;
    }
    SendMessageA(h, WM_COMMAND, IDOK, 0);
  });
}

TEST_F(FrameDialogTest, TheSpringOpensTheDetailsOnTheSeventeenthHoverTick) {
  // No FRAME_CREATE_DETAILS here, so the details page does not exist until the first opening.
  p_.flags = FRAME_SPRING | FRAME_CANCEL;
  Run([&](HWND h) {
    HWND spring = GetDlgItem(h, FRAME_ID_TOGGLE);
    ASSERT_NE(spring, nullptr);
    char cls[64] = {};
    GetClassNameA(spring, cls, sizeof cls);
    EXPECT_STREQ(cls, kSpringDefaultClass);
    EXPECT_EQ(GetWindowLongA(spring, GWL_STYLE) & static_cast<LONG>(SPRS_DIRECTION | SPRS_HOVERCLICK),
              static_cast<LONG>(SPRS_DOWN | SPRS_HOVERCLICK));
    const CSize hidden = ClientSize(h);
    RECT r{};
    GetWindowRect(spring, &r);
    AfxSetCursorPos(CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    // By 1590 ms the fast poll has ticked 15 times and the slow one once, so the hover count
    // stands at 16 and nothing has been clicked. The fast tick at 1600 ms is the seventeenth and
    // finds that count.
    clock_.Advance(1590, 10);
    EXPECT_EQ(GetDlgItem(h, FRAME_ID_DETAILS), nullptr);
    clock_.Advance(10, 10);
    HWND details = GetDlgItem(h, FRAME_ID_DETAILS);
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(IsWindowVisible(details));
    EXPECT_EQ(GetWindowLongA(spring, GWL_STYLE) & static_cast<LONG>(SPRS_DIRECTION), static_cast<LONG>(SPRS_UP));
    // The details page stands under the main page and the frame grew by it.
    RECT d{}, m{};
    GetWindowRect(details, &d);
    GetWindowRect(GetDlgItem(h, FRAME_ID_MAIN), &m);
    EXPECT_EQ(d.top, m.bottom);
    EXPECT_EQ(ClientSize(h).cy, hidden.cy + (p_.detailsRect.bottom - p_.detailsRect.top));
    AfxSetCursorPos(CPoint(5000, 5000));
    SendMessageA(h, FRAMEM_TOGGLE, 0, 0);
    // Closing hides the page but keeps its window: the same handle is still queried.
    EXPECT_FALSE(IsWindowVisible(details));
    EXPECT_EQ(GetWindowLongA(spring, GWL_STYLE) & static_cast<LONG>(SPRS_DIRECTION), static_cast<LONG>(SPRS_DOWN));
    EXPECT_EQ(ClientSize(h), hidden);
  });
}

TEST_F(FrameDialogTest, AnUnansweredBalloonOpensTheDetails) {
  p_.flags = FRAME_SPRING | FRAME_BALLOON | FRAME_FLASH;
  Run([&](HWND h) {
    HWND spring = GetDlgItem(h, FRAME_ID_TOGGLE);
    EXPECT_EQ(p_.balloonSpring, spring);
    // At 4000 ms the flash count is still 3, as it drops only when a flash goes dark. The balloon
    // follows within the next 300 ms.
    clock_.Advance(4000, 10);
    EXPECT_EQ(SpringBalloonOf(spring), nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t>(GetPropA(spring, "SpringFlashCount")), 3);
    clock_.Advance(300, 10);
    CBalloonTip* tip = SpringBalloonOf(spring);
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->IsTracking());
    EXPECT_EQ(tip->GetTitle(), "Balloon title");
    EXPECT_EQ(tip->GetText(), "Balloon text");
    EXPECT_EQ(tip->GetIcon(), TTI_INFO);
    EXPECT_EQ(GetDlgItem(h, FRAME_ID_DETAILS), nullptr);
    // The balloon's timer hides it and posts a button-up to the spring, which then posts the
    // toggle command to the frame as a click would.
    clock_.Advance(4000, 10);
    EXPECT_FALSE(tip->IsTracking());
    ASSERT_NE(GetDlgItem(h, FRAME_ID_DETAILS), nullptr);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(h, FRAME_ID_DETAILS)));
    SendMessageA(h, WM_COMMAND, IDOK, 0);
  });
  // A command before the four seconds are up: no balloon.
  Run([&](HWND h) {
    HWND spring = GetDlgItem(h, FRAME_ID_TOGGLE);
    SendMessageA(h, WM_COMMAND, 55, 0);
    clock_.Advance(5000, 10);
    EXPECT_EQ(SpringBalloonOf(spring), nullptr);
    SendMessageA(h, WM_COMMAND, IDOK, 0);
  });
}

TEST_F(FrameDialogTest, LabelsTitlesMarginsAndTheOtherButtons) {
  p_.flags = FRAME_HELP | FRAME_EXTRA | FRAME_BUTTON_ROW | FRAME_SEPARATOR | FRAME_CONTEXT_HELP;
  p_.okLabelId = 7;  // 200 characters
  // Outside 5 to 10, so the dialog falls back to 5 and writes that into p_; the 4 further down
  // checks the lower end.
  p_.margin = 11;
  Run([&](HWND h) {
    EXPECT_EQ(Text(h), "Frame title");
    // The label keeps the first 127 of its 200 characters.
    EXPECT_EQ(Text(GetDlgItem(h, FRAME_ID_OK)), kLong.substr(0, 127));
    // Without FRAME_SPRING the toggle carries a text label, which changes with the state.
    EXPECT_EQ(Text(GetDlgItem(h, FRAME_ID_TOGGLE)), "Details >>");
    EXPECT_NE(GetDlgItem(h, FRAME_ID_SEPARATOR), nullptr);
    EXPECT_NE(GetWindowLongA(h, GWL_STYLE) & static_cast<LONG>(DS_CONTEXTHELP), 0);
    EXPECT_EQ(GetWindowLongA(h, GWL_STYLE) & static_cast<LONG>(WS_SYSMENU), 0);
    SendMessageA(h, WM_COMMAND, FRAME_ID_HELP, 0);
    SendMessageA(h, WM_COMMAND, FRAME_ID_EXTRA, 0);
    AfxPumpMessages();
    SendMessageA(h, WM_COMMAND, FRAME_ID_TOGGLE, 0);
    AfxPumpMessages();
    EXPECT_EQ(Text(GetDlgItem(h, FRAME_ID_TOGGLE)), "<< Details");
    SendMessageA(h, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(p_.margin, 5);
  // Help reaches the main page as WM_HELP and the extra button as a plain command, while the
  // toggle is not passed on. The details page applies too, because the toggle had created it by
  // then.
  EXPECT_EQ(g_log, (std::vector<std::string>{"main help 28", "main command 17", "main apply", "details apply"}));
  // The title text serves when there is no title string.
  p_.titleId = 0;
  p_.title = "Given title";
  p_.margin = 4;
  Run([&](HWND h) { EXPECT_EQ(Text(h), "Given title"); });
  EXPECT_EQ(p_.margin, 5);
}

// The kernel's error dialog, on the English bundle beside a module path.
class ErrorDialogTest : public FrameDialogTest {
 protected:
  void SetUp() override {
    FrameDialogTest::SetUp();
    // Selects the English bundle. LC_ALL and LC_MESSAGES take precedence over LANG, so values from
    // the surrounding environment must be removed.
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    // Drops the module state of an earlier test, so the attach below starts afresh with the bundle
    // path.
    RuxModuleReset();
    ASSERT_EQ(RuxModuleAttach(std::string(RUX_LANG_DIR) + "/libruxkernel.so"), S_OK);
    ASSERT_NE(RuxResourceModule(), nullptr);
    // The once flag inside makes this do nothing from the second test on, so the classes and the
    // table stay installed throughout.
    RuxKernelWindowsAttach(reinterpret_cast<HINSTANCE>(0x5000));  // as KernelWindowsTest
    ASSERT_EQ(RuxCreateErrors(&RuxModule(), nullptr, IID_IRuxErrors, reinterpret_cast<void**>(&errors_)), S_OK);
  }
  void TearDown() override { errors_->Release(); }
  IRuxError* Item(LONG i) {
    IRuxError* e = nullptr;
    errors_->get_Item(i, &e);
    e->Release();  // the collection holds it
    return e;
  }
  // Opens the details with the spring and reads the statement shown there.
  static std::string OpenDetails(HWND h) {
    // The spring answers a button-up by posting WM_COMMAND to the frame, so the queue must be
    // pumped before the page can be there.
    SendMessageA(GetDlgItem(h, FRAME_ID_TOGGLE), WM_LBUTTONUP, 0, 0);
    AfxPumpMessages();
    HWND details = GetDlgItem(h, FRAME_ID_DETAILS);
    if (details == nullptr || !IsWindowVisible(details)) return "(closed)";
    return Text(GetDlgItem(details, RUX_IDC_STATEMENT));
  }
  IRuxErrors* errors_ = nullptr;
};

TEST_F(ErrorDialogTest, TheMessageOnTheMainPageAndTheStatementInTheDetails) {
  AddRuxError(errors_, -4002, u"42000", u"Table T1 does not exist", u"DROP TABLE T1");
  INT_PTR result = 0;
  auto previous = CDialog::SetModalHook([&](CDialog& d) {
    HWND h = d.GetSafeHwnd();
    EXPECT_EQ(Text(h), "Error");
    EXPECT_EQ(Text(GetDlgItem(h, FRAME_ID_OK)), "OK");
    EXPECT_EQ(GetDlgItem(h, FRAME_ID_CANCEL), nullptr);
    char cls[64] = {};
    GetClassNameA(GetDlgItem(h, FRAME_ID_TOGGLE), cls, sizeof cls);
    // The error dialog uses the spring under the kernel's own class name, not the default one the
    // fixture registers.
    EXPECT_STREQ(cls, kRuxSpringClass);
    HWND page = GetDlgItem(h, FRAME_ID_MAIN);
    HWND text = GetDlgItem(page, RUX_IDC_ERROR_TEXT);
    EXPECT_EQ(Text(text), "Table T1 does not exist");
    // A one-line message: the control's width + 75 by 32 + 25.
    RECT r{};
    GetWindowRect(text, &r);
    EXPECT_EQ(ClientSize(page), CSize(r.right - r.left + 75, 57));
    EXPECT_EQ(GetDlgItem(h, FRAME_ID_DETAILS), nullptr);
    EXPECT_EQ(OpenDetails(h), "DROP TABLE T1");
    SendMessageA(h, WM_COMMAND, IDOK, 0);
  });
  result = RuxErrorDialogBox(nullptr, Item(0));
  CDialog::SetModalHook(previous);
  EXPECT_EQ(result, IDOK);
}

// Items with a statement go through the error dialog; the one without goes to a message box, here
// caught by Boxes. The empty field between the bars is the caption.
TEST_F(ErrorDialogTest, MessageBoxShowsTheDialogForEachItemWithAStatement) {
  AddRuxError(errors_, 1, u"42000", u"first", u"CREATE TABLE A (X INT)");
  AddRuxError(errors_, 2, u"08001", u"second", nullptr);
  AddRuxError(errors_, 3, u"42000", u"third", u"CREATE TABLE B (Y INT)");
  Boxes boxes;
  std::vector<std::string> dialogs;
  auto previous = CDialog::SetModalHook([&](CDialog& d) {
    HWND h = d.GetSafeHwnd();
    dialogs.push_back(Text(GetDlgItem(GetDlgItem(h, FRAME_ID_MAIN), RUX_IDC_ERROR_TEXT)) + "|" + OpenDetails(h));
    SendMessageA(h, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(errors_->MessageBox(0), S_OK);
  CDialog::SetModalHook(previous);
  EXPECT_EQ(dialogs, (std::vector<std::string>{"first|CREATE TABLE A (X INT)", "third|CREATE TABLE B (Y INT)"}));
  EXPECT_EQ(boxes.shown, (std::vector<std::string>{"second||" + std::to_string(MB_ICONERROR)}));
}

}  // namespace
