// The enterprise manager's base: boxes and status texts through the
// console, system errors, the dialog base's service errors, the required
// field, and the framework's property pages.
#include "manager/cem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "manager/dlgmsgdetails.h"
#include "manager/testing/recordingconsole.h"
#include "platform/win/win32.h"
#include "talvo/testing/talvotesting.h"

namespace {

// Holds a console (and an active view) for a test, none before or after.
struct HeldConsole {
  RecordingConsole console;
  // The destructor's body runs before the console member is destroyed, so both globals let go of
  // the console while it still exists. With active false a test can look at the state in which a
  // console is held but no view is.
  explicit HeldConsole(bool active = true) {
    MmcXSetGlobalConsole(&console);
    if (active) MmcXSetActiveComponent(&console);
  }
  ~HeldConsole() {
    MmcXSetActiveComponent(nullptr);
    MmcXSetGlobalConsole(nullptr);
  }
};

TEST(ConsoleMessagesTest, BoxesAndStatusTextsGoThroughTheConsolesHeld) {
  // With no console held a box answers -1, which is no button's id, and the status text reports
  // E_UNEXPECTED.
  EXPECT_EQ(ShowMessageBox(u"t", u"T", MB_YESNO), -1);
  EXPECT_EQ(SetStatusText(u"s"), E_UNEXPECTED);
  {
    HeldConsole held(false);
    held.console.QueueAnswer(IDNO);
    EXPECT_EQ(ShowMessageBox(u"t", u"T", MB_YESNO), IDNO);
    EXPECT_EQ(held.console.TakeBoxes(), (std::vector<RecordedBox>{{u"t", u"T", MB_YESNO}}));
    EXPECT_EQ(SetStatusText(u"s"), E_UNEXPECTED);  // no active view yet
    MmcXSetActiveComponent(&held.console);
    MmcXSetActiveComponent(&held.console);  // the same again: one reference
    // One reference belongs to the global console and one to the active view. Setting the same
    // view twice must not make it three.
    EXPECT_EQ(held.console.References(), 2u);
    EXPECT_EQ(SetStatusText(u"Modifying Database configuration..."), S_OK);
    EXPECT_EQ(held.console.StatusTexts(), std::vector<std::u16string>{u"Modifying Database configuration..."});
    EXPECT_EQ(PassThroughW(u"w")[0], u'w');
  }
  // This console was never handed to the globals, so its count stays 0, and the -1 below shows
  // that the end of the block really let go of the held one.
  RecordingConsole other;
  EXPECT_EQ(other.References(), 0u);
  EXPECT_EQ(ShowMessageBox(u"t", u"T", MB_OK), -1);
}

TEST(ConsoleMessagesTest, SystemErrorsShowTheSystemsText) {
  HeldConsole held;
  // An argument of 0 makes the function take the code from errno, while a non-zero argument is
  // used itself. errno is still set to ENOENT for the first call, and the second shows the text of
  // EACCES.
  errno = ENOENT;
  ShowSystemError(0);
  ShowSystemError(EACCES);
  EXPECT_EQ(held.console.TakeBoxes(), (std::vector<RecordedBox>{{u"No such file or directory", u"Error", 64},
                                                                {u"Permission denied", u"Error", 64}}));
}

// ---------------------------------------------------------------- dialogs

char g_module;
// The address of a static char is unique in the process, which is all that a resource module's
// handle needs here.
HINSTANCE Module() { return reinterpret_cast<HINSTANCE>(&g_module); }

constexpr int kField = 100;
const AfxDlgItem kItems[] = {{"EDIT", "", kField, 4, 4, 80, 12, WS_TABSTOP | WS_VISIBLE, 0},
                             {"BUTTON", "OK", IDOK, 4, 20, 40, 14, WS_TABSTOP | WS_VISIBLE, 0}};
// The closing 2 is the number of rows in kItems and must follow any change to that table.
const AfxDlgTemplate kDialog{"Dialog", WS_POPUP | WS_CAPTION, 0, 0, 0, 100, 40, nullptr, 0, kItems, 2};
constexpr UINT kDialogId = 4001;
// Constructing this object makes the template findable by its id, so it has to exist before a
// dialog with kDialogId runs.
const AfxResource kDialogEntry(Module(), RT_DIALOG, kDialogId, &kDialog);

// Its OK reads the management account from the service.
class AccountDialog : public CDlgTalvo {
 public:
  AccountDialog(CAccountManager* accounts, bool inInit) : CDlgTalvo(kDialogId), m_accounts(accounts), m_inInit(inInit) {}
  bool okReached = false;

 protected:
  BOOL OnInitDialog() override {
    // The fetch matters only for its failure; an entry that does come back is freed at once by the
    // temporary unique_ptr. It stands before the base call so that a service error strikes during
    // initialization.
    if (m_inInit) std::unique_ptr<CAccountEntry>(m_accounts->getAccount(2));
    return CDlgTalvo::OnInitDialog();
  }
  void OnOK() override {
    // Set before the fetch, so the test can tell a handler that ran and failed from one that was
    // never entered.
    okReached = true;
    std::unique_ptr<CAccountEntry> account(m_accounts->getAccount(1));
    CDlgTalvo::OnOK();
  }

 private:
  CAccountManager* m_accounts;
  bool m_inInit;
};

// Runs one modal dialog under the given script and then puts the earlier hook back, so scripts do
// not leak from one run to the next.
INT_PTR RunWith(CDialog& dialog, const CDialog::ModalHook& script) {
  CDialog::ModalHook before = CDialog::SetModalHook(script);
  INT_PTR r = dialog.DoModal();
  CDialog::SetModalHook(before);
  return r;
}

// The message-details dialogs a run shows, each closed with OK: caption,
// message, details.
struct ShownDetails {
  std::vector<std::string> shown;
  // Runs script on the dialog under test, records and closes a details dialog.
  CDialog::ModalHook Around(std::function<void(CDialog&)> script) {
    // The hook is called for the details dialog as well as for the one under test, and the cast
    // tells them apart. It captures this, so the ShownDetails object must outlive the run; the
    // script is captured by copy.
    return [this, script](CDialog& d) {
      if (auto* details = dynamic_cast<CDlgMsgDetails*>(&d)) {
        shown.push_back(std::string(details->Caption()) + "|" + details->Message().GetString() + "|" +
                        details->Details().GetString());
        d.SendMessage(WM_COMMAND, IDOK);
        return;
      }
      script(d);
    };
  }
  // Empties the list as it returns it, so each check sees just the dialogs shown since the last
  // one.
  std::vector<std::string> Take() { return std::exchange(shown, {}); }
};

TEST(DlgTalvoTest, AServiceErrorInAHandlerEndsTheDialogWithCancelAndIsShownOnce) {
  AfxWinInit();
  talvo_testing::Reset();
  HeldConsole held;
  {
    std::unique_ptr<CTalvo> talvo(CTalvo::create());
    ASSERT_GT(talvo->connect(u"", u"admin", talvo_testing::Encrypted(u"admin").c_str(), u"localhost", 1099), 0);
    std::unique_ptr<CAccountManager> accounts(talvo->getAccountManager());
    // The failure is used up by one call of the named method, which is why the last run in this
    // test succeeds without clearing anything.
    talvo_testing::FailNext("CAccountManager::getAccount", CTalvoError(17, "Locked", "by admin"));
    ShownDetails details;
    AccountDialog ok(accounts.get(), false);
    bool ended = false;
    EXPECT_EQ(RunWith(ok, details.Around([&](CDialog& d) {
                d.SendMessage(WM_COMMAND, IDOK);
                // Read while the script still runs: the handler's error has already ended the
                // dialog, but DoModal has not yet returned and the details are not yet shown.
                ended = d.IsModalEnded() != 0;
                EXPECT_TRUE(details.shown.empty());  // shown once the dialog is gone
              })),
              IDCANCEL);
    EXPECT_TRUE(ok.okReached);
    EXPECT_TRUE(ended);
    EXPECT_EQ(ok.GetSafeHwnd(), nullptr);
    EXPECT_EQ(details.Take(), std::vector<std::string>{"Service Message|Locked|by admin"});

    // A null details text must come out as an empty part, giving "Service Message|Busy|" with
    // nothing after the second bar.
    talvo_testing::FailNext("CAccountManager::getAccount", CTalvoError(3, "Busy", nullptr));
    AccountDialog init(accounts.get(), true);
    bool hooked = false;
    // Around still records the details dialog here, so a false hooked means that the dialog under
    // test itself never reached the hook.
    EXPECT_EQ(RunWith(init, details.Around([&](CDialog&) { hooked = true; })), IDCANCEL);
    EXPECT_FALSE(hooked);  // ended before it showed
    EXPECT_EQ(details.Take(), std::vector<std::string>{"Service Message|Busy|"});

    // The service answers again: the same dialog ends with OK, the old error gone.
    EXPECT_EQ(RunWith(ok, details.Around([](CDialog& d) { d.SendMessage(WM_COMMAND, IDOK); })), IDOK);
    EXPECT_TRUE(details.Take().empty());
    // Service errors go through the details dialog, so the console must have recorded no box in
    // any of the three runs.
    EXPECT_TRUE(held.console.TakeBoxes().empty());
  }
  talvo_testing::Reset();
}

class NamedDialog : public CDlgTalvo {
 public:
  NamedDialog() : CDlgTalvo(kDialogId) {}
  CString name;

 protected:
  // The exchange runs when the dialog fills its fields and again when OK reads them. The test
  // expects a single warning, so the empty name must not raise one on the first pass.
  void DoDataExchange(CDataExchange* dx) override { RequireText(dx, kField, name); }
};

TEST(DlgTalvoTest, ARequiredFieldKeepsTheDialogOpenUntilItHoldsText) {
  AfxWinInit();
  HeldConsole held;
  NamedDialog dialog;
  std::vector<RecordedBox> afterEmpty;
  bool stayed = false, focused = false;
  EXPECT_EQ(RunWith(dialog,
                    [&](CDialog& d) {
                      // The focus is moved away from the field first; otherwise finding it there
                      // afterwards would not prove that the failed check put it back.
                      d.GetDlgItem(IDOK)->SetFocus();
                      d.SendMessage(WM_COMMAND, IDOK);
                      stayed = d.IsModalEnded() == 0;
                      focused = GetFocus() == d.GetDlgItem(kField)->GetSafeHwnd();
                      // Taking the boxes here empties the console's record, so the check after the
                      // run concerns the second OK alone.
                      afterEmpty = held.console.TakeBoxes();
                      d.GetDlgItem(kField)->SetWindowText("sales");
                      d.SendMessage(WM_COMMAND, IDOK);
                    }),
            IDOK);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(focused);
  EXPECT_EQ(afterEmpty, (std::vector<RecordedBox>{{u"This field may not be left empty.", u"Warning", 48}}));
  EXPECT_TRUE(held.console.TakeBoxes().empty());
  EXPECT_STREQ(dialog.name, "sales");
}

// ---------------------------------------------------------------- property pages

const AfxDlgItem kPageItems[] = {{"EDIT", "", kField, 4, 4, 80, 12, WS_TABSTOP | WS_VISIBLE, 0}};
const AfxDlgTemplate kPageTemplate{"Page", WS_CHILD, 0, 0, 0, 100, 40, nullptr, 0, kPageItems, 1};
constexpr UINT kPageId = 4002;
const AfxResource kPageEntry(Module(), RT_DIALOG, kPageId, &kPageTemplate);

// A counted owner: the page holds it for its life.
struct CountedOwner final : IUnknown {
  ULONG refs = 0;
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
};

class TestPage final : public CMmcXPropertySheet {
 public:
  TestPage(CountedOwner* owner, bool* deleted, LRESULT apply) : CMmcXPropertySheet(owner, 0), m_deleted(deleted), m_apply(apply) {}
  // The flag belongs to the test because the page cannot be asked anything after its deletion; it
  // must outlive the page.
  ~TestPage() override { *m_deleted = true; }
  bool FillPageRecord(PROPSHEETPAGEA* page) override {
    page->pszTemplate = MAKEINTRESOURCE(kPageId);
    page->pszTitle = "Drives";
    // The copy is taken during the call, so the size, module, lParam and procedure that a test
    // later finds in it must have been filled in before this method was called.
    record = *page;
    return true;
  }
  bool OnMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT* result) override {
    // False leaves a message to the usual handling. True claims it, with the answer in result.
    if (message != WM_COMMAND) return false;
    ++commands;
    *result = 0;
    return true;
  }
  BOOL OnInitDialog() override {
    inits++;
    return 0;
  }
  LRESULT OnApply() override { return m_apply; }
  PROPSHEETPAGEA record{};
  int commands = 0, inits = 0;

 private:
  bool* m_deleted;
  LRESULT m_apply;
};

// The page's sheet: counts PSM_CHANGED naming the page.
class SheetWindow final : public CWnd {
 public:
  std::vector<HWND> changed;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == PSM_CHANGED) changed.push_back(reinterpret_cast<HWND>(wParam));
    // Passes the message on after recording it, so the sheet otherwise behaves as a plain window.
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

TEST(PropertyPageTest, ChangesReachTheSheetApplyAnswersAndTheWindowsEndDeletesThePage) {
  AfxWinInit();
  MmcXSetResourceModule(Module());
  SheetWindow sheet;
  ASSERT_TRUE(sheet.CreateEx(0, nullptr, "sheet", WS_POPUP, CRect(0, 0, 300, 200), nullptr, 0));
  CountedOwner owner;
  bool deleted = false;
  // Allocated with new and never deleted by the test, because the end of its window deletes it.
  auto* page = new TestPage(&owner, &deleted, PSNRET_INVALID);
  EXPECT_EQ(owner.refs, 1u);
  PROPSHEETPAGEA record{};
  // Stands in for the sheet: PageDialogProc receives a page record as its creation parameter and
  // finds the page object through the record's lParam.
  record.lParam = reinterpret_cast<LPARAM>(page);
  HWND hwnd = CreateDialogIndirectParamA(Module(), &kPageTemplate, sheet.GetSafeHwnd(), PageDialogProc,
                                         reinterpret_cast<LPARAM>(&record));
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(page->GetSafeHwnd(), hwnd);
  EXPECT_EQ(page->inits, 1);
  page->commands = 0;  // the edit's focus at creation
  struct Case {
    WORD code;
    bool changes;
  };
  const Case cases[] = {{BN_CLICKED, true}, {CBN_SELCHANGE, true}, {EN_CHANGE, true}, {EN_SETFOCUS, false}};
  for (const Case& c : cases) {
    sheet.changed.clear();
    // MAKEWPARAM puts the control's id in the low word and the code in the high word, so EN_CHANGE
    // (0x0300) from field 100 arrives as 0x03000064. The sender is the same edit in each case, so
    // the code alone decides whether the sheet is told.
    SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(kField, c.code), 0);
    EXPECT_EQ(sheet.changed, c.changes ? std::vector<HWND>{hwnd} : std::vector<HWND>{}) << c.code;
  }
  // OnMessage claims each of the four commands, yet three reached the sheet, so the change notice
  // does not depend on the page leaving a command unhandled.
  EXPECT_EQ(page->commands, 4);  // the page hears them all
  NMHDR apply{sheet.GetSafeHwnd(), 0, PSN_APPLY};
  // A dialog procedure's return value only says that the message was handled; the page's own
  // answer travels in DWLP_MSGRESULT, so both are checked.
  EXPECT_EQ(SendMessageA(hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&apply)), TRUE);
  EXPECT_EQ(GetWindowLongPtr(hwnd, DWLP_MSGRESULT), PSNRET_INVALID);
  DestroyWindow(hwnd);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(owner.refs, 0u);
  sheet.DestroyWindow();
  // The resource module is global to the process and must not carry over into the next test.
  MmcXSetResourceModule(nullptr);
}

TEST(PropertyPageTest, CreatePageFillsTheRecordAndAPageNeverShownGoesWithItsHandle) {
  AfxWinInit();
  MmcXSetResourceModule(Module());
  CountedOwner owner;
  bool deleted = false;
  auto* page = new TestPage(&owner, &deleted, PSNRET_NOERROR);
  HPROPSHEETPAGE handle = page->CreatePage();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(page->record.dwSize, 48u);
  EXPECT_EQ(page->record.hInstance, Module());
  EXPECT_EQ(page->record.lParam, reinterpret_cast<LPARAM>(page));
  EXPECT_EQ(page->record.pfnDlgProc, &PageDialogProc);
  EXPECT_FALSE(deleted);
  // Until a sheet shows the page, the handle owns it, so destroying the handle must delete the
  // page and release the owner.
  DestroyPropertySheetPage(handle);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(owner.refs, 0u);

  // Shown in a sheet: its title on the tab, its window's end frees it.
  deleted = false;
  // This time the test destroys no handle: the sheet takes it over, and the page goes with its
  // window.
  page = new TestPage(&owner, &deleted, PSNRET_NOERROR);
  HPROPSHEETPAGE pages[] = {page->CreatePage()};
  ASSERT_NE(pages[0], nullptr);
  PROPSHEETHEADERA h{};
  h.dwSize = PROPSHEETHEADERA_V2_SIZE;
  h.hInstance = Module();
  h.pszCaption = "Database";
  h.nPages = 1;
  h.phpage = pages;
  std::string tab;
  // The sheet reaches the hook like any modal dialog. The tab's text has to be read here, before
  // OK closes the sheet, and if the cast fails tab stays empty and the later comparison reports
  // it.
  auto before = CDialog::SetModalHook([&](CDialog& d) {
    auto* tabs = dynamic_cast<CTabCtrl*>(CWnd::FromHandle(reinterpret_cast<HWND>(d.SendMessage(PSM_GETTABCONTROL))));
    if (tabs != nullptr) tab = tabs->GetItemText(0).str();
    d.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(PropertySheetA(&h), 1);
  CDialog::SetModalHook(before);
  EXPECT_EQ(tab, "Drives");
  EXPECT_TRUE(deleted);
  EXPECT_EQ(owner.refs, 0u);
  MmcXSetResourceModule(nullptr);
}

}  // namespace
