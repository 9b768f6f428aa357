// The wizard framework headless: the layout and button rules on their own,
// and a derived wizard run modally with the test pressing its buttons.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mfc/standard/tests/recording.h"
#include "platform/win/testing/testclock.h"
#include "tasks/taskcore/taskcore.h"

namespace {

TEST(WizardRules, LayoutKeepsHelpInTheCornerAndThePageAboveTheButtons) {
  // The template's buttons in pixels, as the dialog has them at first.
  const CRect buttons[CWizardLayout::bCount] = {CRect(505, 475, 580, 498), CRect(337, 475, 412, 498),
                                                CRect(412, 475, 487, 498), CRect(592, 475, 667, 498),
                                                CRect(9, 475, 87, 498)};
  for (const CRect client : {CRect(0, 0, 676, 500), CRect(0, 0, 900, 700), CRect(0, 0, 400, 300)}) {
    const CWizardLayout l = WizardLayout(client, buttons, CRect(0, 0, 48, 13));
    const CRect& help = l.buttons[CWizardLayout::bHelp];
    EXPECT_EQ(client.right - help.right, 10);
    EXPECT_EQ(client.bottom - help.bottom, 5);
    for (int i = 0; i < CWizardLayout::bCount; ++i) {
      EXPECT_EQ(l.buttons[i].Size(), buttons[i].Size());
      EXPECT_EQ(l.buttons[i].left - help.left, buttons[i].left - buttons[CWizardLayout::bHelp].left);
    }
    const int cancelTop = l.buttons[CWizardLayout::bCancel].top;
    EXPECT_EQ(l.pageArea, CRect(0, 0, client.right, cancelTop - 10));
    EXPECT_EQ(l.separator, CRect(0, cancelTop - 10, client.right, cancelTop + 2));
  }
  const CWizardPageLayout p = WizardPageLayout(CRect(0, 0, 600, 400));
  EXPECT_EQ(p.info, CRect(0, 0, 600, 60));
  EXPECT_EQ(p.separator, CRect(0, 60, 600, 62));
  EXPECT_EQ(p.setup, CRect(0, 62, 600, 400));
}

TEST(WizardRules, ButtonStates) {
  struct Case {
    CWizardState s;
    bool next, back, cancel, help;
    const char* text;
  };
  const Case cases[] = {
      {{false, true, true, true, true, true, false}, false, false, true, true, "&Next >"},
      {{false, false, true, true, true, true, false}, false, false, true, false, "&Next >"},
      {{true, true, true, true, true, true, false}, true, true, true, true, "&Next >"},
      {{true, true, true, true, false, true, true}, true, false, true, true, "&Finish"},
      {{true, true, false, false, true, false, false}, false, false, false, true, "&Next >"},
      {{true, false, true, true, true, true, false}, false, false, false, false, "&Next >"},
  };
  for (const Case& c : cases) {
    const CWizardButtons b = WizardButtons(c.s);
    EXPECT_EQ(b.next, c.next);
    EXPECT_EQ(b.back, c.back);
    EXPECT_EQ(b.cancel, c.cancel);
    EXPECT_EQ(b.help, c.help);
    EXPECT_STREQ(b.nextText, c.text);
  }
}

// What the pages were asked, in order: "S1+" is OnSetData of page 1 forward.
using Journal = std::vector<std::string>;

class ScriptedSetup final : public CPageSetupDlg {
 public:
  ScriptedSetup(int index, Journal* journal) : m_index(index), m_journal(journal) {}
  bool OnSetData(bool forward) override { return Note("S", forward, setResults); }
  bool OnGetData(bool forward) override { return Note("G", forward, getResults); }
  bool IsReadyToDoNext() override { return readyNext; }
  std::vector<bool> setResults, getResults;  // consumed front first; empty: true
  bool readyNext = true;
  int oks = 0, cancels = 0;

 protected:
  void OnOK() override { ++oks; }
  void OnCancel() override { ++cancels; }

 private:
  bool Note(const char* what, bool forward, std::vector<bool>& results) {
    m_journal->push_back(what + std::to_string(m_index) + (forward ? "+" : "-"));
    if (results.empty()) return true;
    const bool r = results.front();
    results.erase(results.begin());
    return r;
  }
  int m_index;
  Journal* m_journal;
};

class ScriptedPage final : public CWizardPageDlg {
 public:
  ScriptedPage(int index, Journal* journal) : m_setup(afx_new<ScriptedSetup>(index, journal)) {}
  CPageSetupDlg* CreatePageSetupDlg() override {
    if (m_setup == nullptr || !m_setup->CreateDlg(CRect(0, 0, 9, 9), this)) return nullptr;
    m_setup->ShowWindow(SW_SHOW);
    ScriptedSetup* made = m_setup;
    m_setup = nullptr;  // the page owns it now
    return made;
  }
  ~ScriptedPage() override { afx_delete(m_setup); }
  ScriptedSetup* Setup() { return static_cast<ScriptedSetup*>(GetPageSetupDlg()); }

 private:
  ScriptedSetup* m_setup;
};

class TestWizard : public CWizardDlg {
 public:
  explicit TestWizard(int pages) : m_nPages(pages) {}
  ScriptedPage* Page(int i) { return static_cast<ScriptedPage*>(GetPage(i)); }
  CButton& Button(UINT id) { return *static_cast<CButton*>(GetDlgItem(static_cast<int>(id))); }
  using CWizardDlg::EnableAllCommands;
  Journal journal;
  std::function<CString()> title;

 protected:
  int OnCreate(CREATESTRUCT* cs) {
    const int r = CWizardDlg::OnCreate(cs);
    for (int i = 0; i < m_nPages; ++i) AddPage(afx_new<ScriptedPage>(i, &journal));
    return r;
  }
  CString GetTitle() const override { return title ? title() : CWizardDlg::GetTitle(); }
  DECLARE_MESSAGE_MAP()

 private:
  int m_nPages;
};

BEGIN_MESSAGE_MAP(TestWizard, CWizardDlg)
  ON_WM_CREATE()
END_MESSAGE_MAP()

class Wizard : public ::testing::Test {
 protected:
  void SetUp() override { AfxWinInit(); }
  void TearDown() override { CDialog::SetModalHook(nullptr); }
  // Runs the wizard modally with `drive` in place of the user.
  INT_PTR Run(TestWizard& w, std::function<void(TestWizard&)> drive) {
    CDialog::SetModalHook([&](CDialog&) {
      AfxPumpMessages();
      drive(w);
    });
    return w.DoModal();
  }
  static void Press(TestWizard& w, UINT id) {
    w.Button(id).Click();
    AfxPumpMessages();
  }
  static void Tick(TestWizard& w) {
    w.SendMessage(WM_TASKCORE_IDLEUPDATE);
    AfxPumpMessages();
  }
  RecordingBoxes boxes_;
};

TEST_F(Wizard, OnePageFinishesWithTheDataCollectedForward) {
  TestWizard w(1);
  int oks = -1;
  const INT_PTR result = Run(w, [&](TestWizard& w) {
    EXPECT_EQ(w.GetCurrentPage(), 0);
    Tick(w);
    EXPECT_EQ(w.Button(27201).GetWindowText(), "&Finish");
    EXPECT_FALSE(w.Button(27101).IsWindowEnabled());
    EXPECT_TRUE(w.Button(27201).IsWindowEnabled());
    EXPECT_TRUE(w.Button(IDCANCEL).IsWindowEnabled());
    EXPECT_EQ(w.GetWindowText(), "Wizard    Page 1/1");
    Press(w, 27201);
    oks = w.Page(0)->Setup()->oks;
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(w.journal, (Journal{"S0+", "G0+"}));
  EXPECT_EQ(oks, 1);
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(Wizard, APageThatRefusesItsDataKeepsTheWizardThere) {
  TestWizard w(3);
  const INT_PTR result = Run(w, [&](TestWizard& w) {
    w.Page(0)->Setup()->getResults = {false};
    w.Page(1)->Setup()->getResults = {false};
    w.Page(2)->Setup()->setResults = {false};
    Press(w, 27201);  // page 0 refuses
    EXPECT_EQ(w.GetCurrentPage(), 0);
    Press(w, 27201);  // to page 1
    EXPECT_EQ(w.GetCurrentPage(), 1);
    EXPECT_TRUE(w.Page(1)->IsWindowVisible());
    EXPECT_FALSE(w.Page(0)->IsWindowVisible());
    Press(w, 27101);  // page 1 refuses going back
    EXPECT_EQ(w.GetCurrentPage(), 1);
    Press(w, 27201);  // page 2 refuses to be shown
    EXPECT_EQ(w.GetCurrentPage(), 1);
    EXPECT_FALSE(w.Page(2)->IsWindowVisible());
    Press(w, 27101);
    EXPECT_EQ(w.GetCurrentPage(), 0);
    Tick(w);
    EXPECT_FALSE(w.Button(27101).IsWindowEnabled());
    w.Page(0)->Setup()->readyNext = false;
    Tick(w);
    EXPECT_FALSE(w.Button(27201).IsWindowEnabled());
    Press(w, IDCANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(w.journal, (Journal{"S0+", "G0+", "G0+", "S1+", "G1-", "G1+", "S2+", "G1-", "S0-"}));
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(Wizard, CaptionNamesThePageOrTheDerivedTitle) {
  TestWizard w(5);
  Run(w, [&](TestWizard& w) {
    Press(w, 27201);
    EXPECT_EQ(w.GetWindowText(), "Wizard    Page 2/5");
    EXPECT_EQ(w.Button(27201).GetWindowText(), "&Next >");
    w.title = [] { return CString("Import"); };
    Tick(w);
    EXPECT_EQ(w.GetWindowText(), "Import");
    Press(w, IDCANCEL);
  });
}

TEST_F(Wizard, WithCommandsOffItCannotBeClosed) {
  TestWizard w(2);
  const INT_PTR result = Run(w, [&](TestWizard& w) {
    ASSERT_TRUE(w.EnableAllCommands(false));
    EXPECT_FALSE(w.Page(0)->Setup()->AreAllCommandsEnabled());
    Tick(w);
    for (UINT id : {27201u, 27101u, static_cast<UINT>(IDCANCEL), 9u})
      EXPECT_FALSE(w.Button(id).IsWindowEnabled()) << id;
    w.SetWindowText("kept");
    Tick(w);
    EXPECT_EQ(w.GetWindowText(), "kept");
    w.SendMessage(WM_CLOSE);
    w.SendMessage(WM_COMMAND, IDCANCEL);  // Escape
    AfxPumpMessages();
    EXPECT_FALSE(w.IsModalEnded());
    ASSERT_TRUE(w.EnableAllCommands(true));
    Tick(w);
    EXPECT_EQ(w.GetWindowText(), "Wizard    Page 1/2");
    w.SendMessage(WM_CLOSE);
  });
  EXPECT_EQ(result, IDCANCEL);
  ASSERT_EQ(boxes_.boxes.size(), 1u);  // Escape while commands were off
  EXPECT_EQ(boxes_.boxes[0].text, "INTERNAL ERROR");
}

TEST_F(Wizard, WithoutPagesItCannotOpen) {
  TestWizard w(0);
  bool shown = false;
  const INT_PTR result = Run(w, [&](TestWizard&) { shown = true; });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_FALSE(shown);
  EXPECT_GE(boxes_.boxes.size(), 2u);
  for (const RecordedBox& b : boxes_.boxes) EXPECT_EQ(b.text, "INTERNAL ERROR");
}

TEST_F(Wizard, PagesStackInformationSeparatorAndSetup) {
  TestWizard w(2);
  Run(w, [&](TestWizard& w) {
    CWizardPageDlg* page = w.Page(1);
    CRect client, info, setup;
    page->GetClientRect(&client);
    page->GetPageInfoDlg()->GetWindowRect(&info);
    page->ScreenToClient(&info);
    page->GetPageSetupDlg()->GetWindowRect(&setup);
    page->ScreenToClient(&setup);
    EXPECT_EQ(info, CRect(0, 0, client.right, 60));
    EXPECT_EQ(setup, CRect(0, 62, client.right, client.bottom));
    CRect wizardClient, help;
    w.GetClientRect(&wizardClient);
    w.Button(9).GetWindowRect(&help);
    w.ScreenToClient(&help);
    EXPECT_EQ(wizardClient.right - help.right, 10);
    EXPECT_EQ(wizardClient.bottom - help.bottom, 5);
    EXPECT_EQ(page->GetPageInfoDlg()->GetTitle(), "PageInfoWnd");
    Press(w, IDCANCEL);
  });
}

TEST(PageInfoWnd, TitleAboveTextOnWhite) {
  CPageInfoWnd plain;
  CRecordingDC dc;
  plain.Draw(dc, CRect(0, 0, 400, 100));
  ASSERT_GE(dc.calls.size(), 3u);
  EXPECT_EQ(dc.calls[0].op, "fill");
  EXPECT_EQ(dc.calls[0].rect, CRect(0, 0, 400, 100));
  EXPECT_EQ(dc.calls[0].colour, RGB(255, 255, 255));
  // h 100: 5 off top and bottom; the title a third of the 90 left, 20 in
  // from each side; the text below it, 8 in.
  const CRecordingDC::Call* title = nullptr;
  const CRecordingDC::Call* text = nullptr;
  for (const auto& c : dc.calls) {
    if (c.text == "PageInfoWnd") title = &c;
    if (c.text == "TextLine1\nTextLine2") text = &c;
  }
  ASSERT_NE(title, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(title->rect, CRect(20, 5, 380, 34));
  EXPECT_EQ(text->rect.top, 35);
  EXPECT_EQ(text->rect.left, 8);

  CTaskcorePageInfoWnd look;
  look.SetTitle("T");
  CRecordingDC dc2;
  look.Draw(dc2, CRect(0, 0, 400, 100));
  ASSERT_FALSE(dc2.calls.empty());
  EXPECT_EQ(dc2.calls[0].rect, CRect(0, 0, 400, 100));
  for (const auto& c : dc2.calls)
    if (c.text == "T") EXPECT_EQ(c.rect, CRect(8, 5, 392, 34));
}

TEST_F(Wizard, TheTickAsksThePage) {
  wintest::TestClock clock{5000};
  TestWizard w(2);
  Run(w, [&](TestWizard& w) {
    EXPECT_TRUE(w.Button(27201).IsWindowEnabled());
    w.Page(0)->Setup()->readyNext = false;
    clock.now += 199;
    AfxRunDueTimers();
    AfxPumpMessages();
    EXPECT_TRUE(w.Button(27201).IsWindowEnabled());
    clock.now += 1;
    EXPECT_EQ(AfxRunDueTimers(), 1);
    AfxPumpMessages();
    EXPECT_FALSE(w.Button(27201).IsWindowEnabled());
    Press(w, IDCANCEL);
  });
}

}  // namespace
