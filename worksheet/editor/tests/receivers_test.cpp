// Dialogs and property pages bound to objects, without a display: binding
// at WM_INITDIALOG, message results, modal ends, page records, what marks a
// page changed, the sheet's Apply and OK, reference counts over showings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/afx/afxstr.h"
#include "platform/win/dlg.h"
#include "platform/win/propsheet.h"
#include "worksheet/editor/receivers.h"

namespace {

// Just the address matters: it gives a module handle that is unique in the process without loading
// a module.
char g_moduleTag;
HINSTANCE Module() { return reinterpret_cast<HINSTANCE>(&g_moduleTag); }

constexpr UINT kDialogId = 900, kPageA = 901, kPageB = 902, kTitleString = 903;
constexpr int kEdit1 = 10, kEdit2 = 11, kCheck = 12, kRadio = 13, kPush = 14;

// Two edits, a check box, an automatic radio button and a push button.
const AfxDlgItem kItems[] = {
    {"EDIT", "", kEdit1, 4, 4, 60, 12, WS_TABSTOP, 0},
    {"EDIT", "", kEdit2, 4, 20, 60, 12, WS_TABSTOP, 0},
    {"BUTTON", "Check", kCheck, 4, 36, 60, 12, BS_AUTOCHECKBOX | WS_TABSTOP, 0},
    {"BUTTON", "Radio", kRadio, 4, 52, 60, 12, BS_AUTORADIOBUTTON | WS_GROUP, 0},
    {"BUTTON", "Push", kPush, 4, 68, 60, 14, BS_PUSHBUTTON, 0},
};
const AfxDlgTemplate kDialog{"Probe", WS_POPUP | WS_CAPTION, 0, 0, 0, 120, 90, nullptr, 0, kItems, 5};
const AfxDlgTemplate kPageATemplate{"First", WS_CHILD, 0, 0, 0, 120, 90, nullptr, 0, kItems, 5};
// Shares kItems but takes one item, so the second page holds the first edit alone.
const AfxDlgTemplate kPageBTemplate{"Second", WS_CHILD, 0, 0, 0, 100, 60, nullptr, 0, kItems, 1};
// The entries are registered under Module(), so the dialogs and pages below must pass the same
// handle to find their templates. Module() merely takes an address, so it can be called during
// static initialisation.
const AfxResource kDialogEntry(Module(), RT_DIALOG, kDialogId, &kDialog);
const AfxResource kPageAEntry(Module(), RT_DIALOG, kPageA, &kPageATemplate);
const AfxResource kPageBEntry(Module(), RT_DIALOG, kPageB, &kPageBTemplate);
const AfxStringEntry kStrings[] = {{kTitleString, "Titled by number"}};
const AfxStringResources kStringEntries(kStrings, 1);

constexpr UINT WM_ANSWER = WM_USER + 1, WM_UNHANDLED = WM_USER + 2, WM_END = WM_USER + 3;

class ProbeDialog : public Receivers::Dialog {
 public:
  ProbeDialog() : Dialog(Module(), kDialogId) {}
  BOOL OnInitDialog() override {
    log.push_back("init");
    return TRUE;
  }
  void OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT* messageResult, INT_PTR* procedureResult) override {
    if (message == WM_INITDIALOG) log.push_back("WM_INITDIALOG");
    // The log is still empty here only if a message arrives before both the hook and
    // WM_INITDIALOG. The marker would then take the first place and fail the test's check of
    // log[0].
    if (log.empty()) log.push_back("before init");
    // The two custom messages differ in the procedure result: here it is 1, so 42 counts as the
    // answer. WM_UNHANDLED sets a message result alone, and its 43 must not reach the sender.
    if (message == WM_ANSWER) *messageResult = 42, *procedureResult = 1;
    if (message == WM_UNHANDLED) *messageResult = 43;
    if (message == WM_END) End(static_cast<INT_PTR>(wParam));
  }
  std::vector<std::string> log;
};

TEST(Receivers, ADialogBindsAtInitAndAnswersThroughItsMessageResult) {
  ProbeDialog d;
  HWND hwnd = d.Create(nullptr);
  ASSERT_NE(hwnd, nullptr);
  // Nothing reached the object before WM_INITDIALOG; the hook ran first.
  ASSERT_GE(d.log.size(), 2u);
  EXPECT_EQ(d.log[0], "init");
  EXPECT_EQ(d.log[1], "WM_INITDIALOG");
  EXPECT_EQ(d.GetHwnd(), hwnd);
  // The cast to Receiver comes first because a base class pointer may have another address than
  // the object, and the window stores the base pointer.
  EXPECT_EQ(GetWindowLongPtrA(hwnd, DWLP_USER), reinterpret_cast<LONG_PTR>(static_cast<Receivers::Receiver*>(&d)));
  EXPECT_EQ(SendMessageA(hwnd, WM_ANSWER, 0, 0), 42);
  // The answer also stays in the dialog's DWLP_MSGRESULT slot, which is where a dialog procedure
  // leaves its result.
  EXPECT_EQ(GetWindowLongPtrA(hwnd, DWLP_MSGRESULT), 42);
  // Not handled (procedure result 0): the dialog's default answer.
  EXPECT_EQ(SendMessageA(hwnd, WM_UNHANDLED, 0, 0), 0);
  DestroyWindow(hwnd);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST(Receivers, AModalDialogAnswersTheValueGivenToEnd) {
  ProbeDialog d;
  // The hook gets the dialog while it is modal and ends it through a message, so DoModal returns
  // without any user input. The 7 travels as wParam to End and comes back as DoModal's result.
  auto before = CDialog::SetModalHook([](CDialog& dialog) { dialog.SendMessage(WM_END, 7); });
  EXPECT_EQ(d.DoModal(nullptr), 7);
  // The hook outlives the test if it is not put back, and later modal dialogs would then receive
  // WM_END.
  CDialog::SetModalHook(before);
  EXPECT_EQ(d.log[0], "init");
}

// A page that marks itself changed as the framework decides and records
// the notifications it hears.
class ProbePage : public Receivers::PropertyPage {
 public:
  ProbePage(UINT templateId, WORD titleId, int* deleted = nullptr)
      : PropertyPage(Module(), templateId, titleId), m_deleted(deleted) {}
  ~ProbePage() override {
    // The counter lies outside the page, so a test can still read it when the page has deleted
    // itself.
    if (m_deleted != nullptr) ++*m_deleted;
  }
  void OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* messageResult, INT_PTR* procedureResult) override {
    // WM_COMMAND carries the control's id in the low word and the notification code in the high
    // word. Without this forwarding the page would not hear of its controls' changes.
    if (message == WM_COMMAND) OnControlNotify(reinterpret_cast<HWND>(lParam), LOWORD(wParam), HIWORD(wParam));
    if (message == WM_DESTROY) log.push_back("WM_DESTROY");
    if (message == WM_NOTIFY) {
      const auto* n = reinterpret_cast<const PSHNOTIFY*>(lParam);
      // For PSN_APPLY a nonzero lParam means the sheet is closing with OK, zero means the Apply
      // button. The field is read for this code alone, as other notifications need not carry a
      // full PSHNOTIFY.
      if (n->hdr.code == PSN_APPLY) log.push_back(n->lParam != 0 ? "apply ok" : "apply");
      *messageResult = PSNRET_NOERROR;
      *procedureResult = 1;
    }
  }
  BOOL OnDestroy() override {
    log.push_back("destroy");
    return TRUE;
  }
  void OnFirstReference() override { ++firstReferences; }
  std::vector<std::string> log;
  int firstReferences = 0;

 private:
  int* m_deleted;
};

// Each case checks the title twice, in the page record's flags and on the tab of a real sheet. The
// second case has both a number and a text, and the number wins.
TEST(Receivers, PageRecordsAndTheTitlesTheTabsShow) {
  struct Case {
    WORD titleId;
    const char* text;
    DWORD flags;
    const char* tab;
  };
  const Case cases[] = {
      {0, nullptr, PSP_USECALLBACK, "First"},  // the template's caption
      {static_cast<WORD>(kTitleString), "Ignored", PSP_USECALLBACK | PSP_USETITLE, "Titled by number"},
      {0, "By text", PSP_USECALLBACK | PSP_USETITLE, "By text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    ProbePage page(kPageA, c.titleId);
    page.SetTitleText(c.text);
    PROPSHEETPAGEA record{};
    page.FillPageRecord(&record);
    EXPECT_EQ(record.dwSize, 48u);
    EXPECT_EQ(record.dwFlags, c.flags);
    EXPECT_EQ(record.lParam, reinterpret_cast<LPARAM>(&page));
    // Declared after the page, so it is destroyed first and does not outlast the page it refers
    // to.
    Receivers::PropertyPages sheet(Module(), 0, false);
    sheet.SetCaption("Sheet");
    sheet.AddPage(&page);
    std::string tab;
    auto before = CDialog::SetModalHook([&tab](CDialog& d) {
      auto* tabs = reinterpret_cast<CTabCtrl*>(CWnd::FromHandle(reinterpret_cast<HWND>(d.SendMessage(PSM_GETTABCONTROL))));
      tab = tabs->GetItemText(0).str();
      EXPECT_EQ(d.GetWindowText().str(), "Sheet");
      // Without the cancel the sheet would stay modal and DoModal would not return.
      d.SendMessage(WM_COMMAND, IDCANCEL);
    });
    sheet.DoModal(nullptr);
    CDialog::SetModalHook(before);
    EXPECT_EQ(tab, c.tab);
  }
  // A sheet without pages is enough to check the header record. The constructor's last argument,
  // true here, is what brings PSH_PROPTITLE.
  Receivers::PropertyPages sheet(Module(), 0, true);
  PROPSHEETHEADERA record{};
  sheet.FillSheetRecord(&record);
  EXPECT_EQ(record.dwSize, 52u);
  EXPECT_EQ(record.dwFlags, PSH_PROPTITLE);
  EXPECT_EQ(record.nPages, 0u);
  sheet.FreeSheetRecord(&record);
}

// The dynamic_cast gives null when the control is no CButton, and the callers use the result
// unchecked, so the id must name one of the buttons in kItems.
CButton* Button(HWND page, int id) { return dynamic_cast<CButton*>(CWnd::FromHandle(GetDlgItem(page, id))); }

// The hook plays the user: after each click or edit it notes whether Apply is enabled, and the
// list is compared once the sheet has closed. The push button and the automatic radio button must
// leave Apply disabled; the check box and the edit must enable it.
TEST(Receivers, OnlyValueChangesEnableApplyAndApplyReachesTheShownPages) {
  ProbePage a(kPageA, 0), b(kPageB, 0);
  Receivers::PropertyPages sheet(Module(), 0, false);
  // AddPage answers the number of pages so far, so the first page gives 1, not 0.
  EXPECT_EQ(sheet.AddPage(&a), 1);
  EXPECT_EQ(sheet.AddPage(&b), 2);
  std::vector<std::pair<std::string, bool>> steps;
  auto before = CDialog::SetModalHook([&](CDialog& d) {
    CWnd* apply = d.GetDlgItem(ID_APPLY_NOW);
    HWND page = reinterpret_cast<HWND>(d.SendMessage(PSM_GETCURRENTPAGEHWND));
    ASSERT_EQ(page, a.GetHwnd());
    steps.emplace_back("shown", apply->IsWindowEnabled() != 0);
    Button(page, kPush)->Click();
    steps.emplace_back("push", apply->IsWindowEnabled() != 0);
    Button(page, kRadio)->Click();
    steps.emplace_back("auto radio", apply->IsWindowEnabled() != 0);
    Button(page, kCheck)->Click();
    steps.emplace_back("check box", apply->IsWindowEnabled() != 0);
    // Applying turns the button off again, so the edit that follows has to enable it anew.
    dynamic_cast<CButton*>(apply)->Click();
    steps.emplace_back("applied", apply->IsWindowEnabled() != 0);
    SetDlgItemTextA(page, kEdit2, "typed");
    steps.emplace_back("edit", apply->IsWindowEnabled() != 0);
    // The edit was not applied yet, so OK notifies the page a second time, which gives the "apply
    // ok" in the log ahead of the two destruction entries.
    d.SendMessage(WM_COMMAND, IDOK);
  });
  sheet.DoModal(nullptr);
  CDialog::SetModalHook(before);
  const std::vector<std::pair<std::string, bool>> want{{"shown", false},     {"push", false},    {"auto radio", false},
                                                       {"check box", true}, {"applied", false}, {"edit", true}};
  EXPECT_EQ(steps, want);
  // The second page was never shown: no window, no notification.
  EXPECT_EQ(a.log, (std::vector<std::string>{"apply", "apply ok", "destroy", "WM_DESTROY"}));
  EXPECT_TRUE(b.log.empty());
}

TEST(Receivers, ShowingASheetTwiceMakesFreshPagesAndReleasesThemEachTime) {
  int deleted = 0;
  ProbePage kept(kPageA, 0);
  // The pointer is released from the unique_ptr because the page will delete itself; a smart
  // pointer left in charge would delete it a second time.
  auto* owned = std::make_unique<ProbePage>(kPageB, 0, &deleted).release();
  EXPECT_TRUE(owned->SetAutoDelete(true));
  Receivers::PropertyPages sheet(Module(), 0, false);
  sheet.AddPage(&kept);
  sheet.AddPage(owned);
  // One entry for each showing, taken from inside the hook, where the sheet holds its reference to
  // the page.
  std::vector<LONG> counts;
  auto before = CDialog::SetModalHook([&](CDialog& d) {
    counts.push_back(kept.GetRefCount());
    d.SendMessage(PSM_SETCURSEL, 1);  // the second page gets its window too
    d.SendMessage(WM_COMMAND, IDCANCEL);
  });
  sheet.DoModalAtPage(nullptr, 0);
  // Closing the sheet gives the reference back. The kept page lives on the stack without
  // auto-delete, so it survives and can be shown again.
  EXPECT_EQ(kept.GetRefCount(), 0);
  EXPECT_EQ(deleted, 1);  // the auto-deleting page went with its last reference
  // A new sheet with the kept page alone: the first one also refers to the page that has just been
  // deleted.
  Receivers::PropertyPages again(Module(), 0, false);
  again.AddPage(&kept);
  again.DoModal(nullptr);
  again.DoModalAtPage(nullptr, 0);
  CDialog::SetModalHook(before);
  EXPECT_EQ(kept.GetRefCount(), 0);
  // One showing of the first sheet and two of the second. The count falls to 0 between them, so
  // each showing takes a first reference again.
  EXPECT_EQ(kept.firstReferences, 3);
  EXPECT_EQ(counts, (std::vector<LONG>{1, 1, 1}));
}

}  // namespace
