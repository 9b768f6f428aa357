// The snap-in's component data in process: About's texts and images, a
// missing resource, help from the installation.
#include "manager/cemcomponent.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "manager/cem.h"
#include "manager/cemsnapin.h"
#include "platform/win/menu.h"
#include "manager/dlgmsgdetails.h"
#include "talvo/testing/talvotesting.h"
#include "platform/com/tests/com_test_env.h"
#include "platform/registry/registry.h"

namespace {

// The getters hand over task memory, so the text is copied and then freed. Null gives an empty
// string. The caller's own pointer is stale afterwards and must be filled again before its next
// use.
std::u16string Take(LPOLESTR text) {
  std::u16string s(text != nullptr ? text : u"");
  CoTaskMemFree(text);
  return s;
}

ComPtr<ISnapinAbout> NewComponent() {
  ComPtr<ISnapinAbout> about;
  // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value;
  // callers get the pointer whatever the result.
  EXPECT_EQ(ComObject<CCemComponent>::Create(nullptr, nullptr, IID_ISnapinAbout, about.outVoid()), S_OK);
  return about;
}

TEST(CemComponentTest, AboutAnswersTheModulesTextsAndImages) {
  // The component looks its texts and images up in this module, so it is set before the first
  // question and cleared at the end.
  MmcXSetResourceModule(CemModule());
  ComPtr<ISnapinAbout> about = NewComponent();
  LPOLESTR text = nullptr;
  ASSERT_EQ(about->GetSnapinDescription(&text), S_OK);
  EXPECT_EQ(Take(text), u"Graphical \ntool for remote control of VORN Analytic Server operations.");
  ASSERT_EQ(about->GetSnapinVersion(&text), S_OK);
  EXPECT_EQ(Take(text), u"Version 8.1");
  ASSERT_EQ(about->GetProvider(&text), S_OK);
  EXPECT_FALSE(Take(text).empty());
  intptr_t icon = 0, small = 0, open = 0, large = 0;
  COLORREF mask = 0;
  EXPECT_EQ(about->GetSnapinImage(&icon), S_OK);
  EXPECT_NE(icon, 0);
  ASSERT_EQ(about->GetStaticFolderImage(&small, &open, &large, &mask), S_OK);
  EXPECT_EQ(small, open);  // the open folder is the small one
  BITMAP info{};
  // The image comes back as a plain integer and has to be cast to a bitmap handle before its size
  // can be read.
  CBitmap::FromHandle(reinterpret_cast<HBITMAP>(large))->GetBitmap(&info);
  EXPECT_EQ(info.bmWidth, 32);
  EXPECT_EQ(mask, RGB(0, 128, 128));

  // The strips: twenty images each, small and large.
  for (UINT id : {IDB_CEM_STRIP_SMALL, IDB_CEM_STRIP_LARGE}) {
    CBitmap strip;
    ASSERT_TRUE(strip.LoadBitmap(CemModule(), id));
    strip.GetBitmap(&info);
    // Twenty square images side by side: a strip 16 high must be 320 wide.
    EXPECT_EQ(info.bmWidth, 20 * info.bmHeight) << id;
  }

  ComPtr<ISnapinHelp2> help;
  ASSERT_EQ(about->QueryInterface(IID_ISnapinHelp2, help.outVoid()), S_OK);
  EXPECT_EQ(help->GetLinkedTopics(&text), S_FALSE);

  // Task memory refused: no text, E_OUTOFMEMORY.
  CoTaskMemSetFailHook([](size_t) { return true; });
  // Earlier calls left an old value here; clearing it makes the null check below speak for this
  // call alone.
  text = nullptr;
  EXPECT_EQ(about->GetProvider(&text), E_OUTOFMEMORY);
  // The hook applies to all task memory, so it is removed as soon as the one call under test is
  // done.
  CoTaskMemSetFailHook(nullptr);
  EXPECT_EQ(text, nullptr);
  MmcXSetResourceModule(nullptr);
}

TEST(CemComponentTest, AMissingResourceFailsItsAnswer) {
  // A resource module holding the small folder and the icon only.
  static char tag;
  auto* module = reinterpret_cast<HINSTANCE>(&tag);
  // Both entries reuse the real module's data under the made-up handle, so these two lookups
  // succeed and the others find nothing.
  AfxResource small(module, RT_BITMAP, IDB_CEM_FOLDER_SMALL, AfxFindResource(CemModule(), RT_BITMAP, IDB_CEM_FOLDER_SMALL));
  AfxResource icon(module, RT_ICON, IDI_CEM, AfxFindResource(CemModule(), RT_ICON, IDI_CEM));
  MmcXSetResourceModule(module);
  ComPtr<ISnapinAbout> about = NewComponent();
  intptr_t a = 0, b = 0, c = 0;
  COLORREF mask = 0;
  // The small folder is there and the large one is not: a single missing image fails the whole
  // answer.
  EXPECT_EQ(about->GetStaticFolderImage(&a, &b, &c, &mask), E_FAIL);  // no bitmap 152
  LPOLESTR text = nullptr;
  EXPECT_EQ(about->GetSnapinVersion(&text), E_FAIL);
  EXPECT_EQ(text, nullptr);
  // The icon is present, so the failures above stay with the resources that are missing.
  EXPECT_EQ(about->GetSnapinImage(&a), S_OK);
  MmcXSetResourceModule(nullptr);
}

TEST(CemComponentTest, HelpIsTheInstalledHelpFile) {
  comtest::PrivateRegistry registry;
  // The product key is remembered between calls. It is dropped here, again after the keys are
  // written, and at the end, so that no answer rests on an earlier state of the registry.
  ForgetProductKey();
  ComPtr<ISnapinAbout> about = NewComponent();
  ComPtr<ISnapinHelp2> help;
  ASSERT_EQ(about->QueryInterface(IID_ISnapinHelp2, help.outVoid()), S_OK);
  LPOLESTR file = nullptr;
  EXPECT_EQ(help->GetHelpTopic(&file), E_FAIL);  // nothing installed
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Vorn Technology\\VORN Analytic Server\\8.1", 0, nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // The size counts the closing null: 13 characters make 14 bytes, and "8.1" below makes 4.
  RegSetValueEx(k, "Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>("/opt/corvane/"), 14);
  RegCloseKey(k);
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Vorn Technology\\VORN Analytic Server", 0, nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueEx(k, "CurrentVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>("8.1"), 4);
  RegCloseKey(k);
  ForgetProductKey();
  ASSERT_EQ(help->GetHelpTopic(&file), S_OK);
  // CurrentVersion gives "8.1", the key of that name gives the folder "/opt/corvane/", and the
  // help file's relative path is joined to it. The slash between them is the one stored in Folder.
  EXPECT_EQ(Take(file), u"/opt/corvane/Documentation/Pdf/VEM.chm");
  ForgetProductKey();
}

// The module object's start and end in process: the resource module, the
// streams, and the Java machine stopped only when it was started.
TEST(CemSnapInAppTest, ExitStopsAStartedJavaMachineAndShowsItsRefusal) {
  AfxWinInit();
  talvo_testing::Reset();
  char tmpl[] = "/tmp/corvmanager_appXXXXXX";
  // mkdtemp writes the chosen name into its argument, so tmpl is an array and not a pointer to a
  // literal.
  const std::string state = mkdtemp(tmpl);
  // Set before the app object exists, because its start sends the process's output to files below
  // this folder.
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  struct stat before {}, after {};
  // The inode identifies what standard output refers to, so comparing it later shows whether the
  // app gave the stream back.
  fstat(STDOUT_FILENO, &before);
  std::vector<std::string> shown;
  CDialog::ModalHook hook = CDialog::SetModalHook([&](CDialog& d) {
    if (auto* details = dynamic_cast<CDlgMsgDetails*>(&d))
      shown.push_back(std::string(details->Caption()) + "|" + details->Message().GetString() + "|" +
                      details->Details().GetString());
    // Closes every dialog, recorded or not; without it the modal loop would wait for a user.
    d.SendMessage(WM_COMMAND, IDOK);
  });
  // The same failure is set in both rounds. With started false deinitialize is never called and
  // the failure stays unused; with true the app's end runs into it. That is why just one dialog is
  // expected after the loop.
  for (bool started : {false, true}) {
    talvo_testing::ClearCalls();
    {
      CCemSnapInApp app;
      EXPECT_TRUE(app.Started());
      EXPECT_EQ(MmcXResourceModule(), CemModule());
      CemSetJavaStarted(started);
      // Set after the constructor, so it is the destructor at the end of this block that meets it.
      talvo_testing::FailNext("CTalvo::deinitialize", CTalvoError(9008, "Stop", "refused"));
    }
    // Removes the failure the first round leaves unused, which would otherwise carry over into the
    // second.
    talvo_testing::ClearFailures();
    const std::vector<std::string> calls = talvo_testing::Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CTalvo::deinitialize()"), started ? 1 : 0);
    // The flag is cleared even when stopping was refused.
    EXPECT_FALSE(CemJavaStarted());
    EXPECT_EQ(MmcXResourceModule(), nullptr);
    fstat(STDOUT_FILENO, &after);
    EXPECT_EQ(after.st_ino, before.st_ino);  // the test's own stream again
  }
  CDialog::SetModalHook(hook);
  EXPECT_EQ(shown, std::vector<std::string>{"Service Message|Stop|refused"});
  unsetenv("XDG_STATE_HOME");
  std::filesystem::remove_all(state);
  talvo_testing::Reset();
}

// The tables hold together: every menu is a "Top" pop-up (and perhaps a
// "View" one) whose items have their status texts, save the four the
// design leaves without; every toolbar's strip has one image a button.
TEST(CemTablesTest, MenusAndToolbarsHoldTogether) {
  const std::vector<UINT> silent = {ID_CEM_ROOT_IMPORT_EXPORT, ID_CEM_INSTANCE_CONNECT, ID_CEM_ODBC_DISCONNECT,
                                    ID_CEM_ROLL_LOG};
  MmcXSetResourceModule(CemModule());
  // Walks the ids as one unbroken range, so a menu numbered outside it would go unchecked.
  for (UINT id = IDR_CEM_EVENT; id <= IDR_CEM_ODBC; ++id) {
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(CemModule(), id)) << id;
    ASSERT_GE(menu.GetMenuItemCount(), 1) << id;
    for (int p = 0; p < menu.GetMenuItemCount(); ++p) {
      CString name;
      menu.GetMenuString(static_cast<UINT>(p), name, MF_BYPOSITION);
      EXPECT_STREQ(name, p == 0 ? "Top" : "View") << id;
      CMenu* popup = menu.GetSubMenu(p);
      // Fatal, because popup is used on the next lines.
      ASSERT_NE(popup, nullptr);
      EXPECT_GE(popup->GetMenuItemCount(), 1) << id;
      for (int i = 0; i < popup->GetMenuItemCount(); ++i) {
        const UINT command = popup->GetMenuItemID(i);
        LPOLESTR status = nullptr;
        const bool has = LoadResourceStringCoTaskW(command, &status) == S_OK;
        CoTaskMemFree(status);
        // Checks both directions: a command outside the silent list without a text fails, and so
        // does a silent one that has gained a text.
        EXPECT_EQ(has, std::find(silent.begin(), silent.end(), command) == silent.end()) << id << " " << command;
      }
    }
  }
  for (UINT id = IDR_CEM_TOOLBAR_DATABASES; id <= IDR_CEM_TOOLBAR_SYSTEMLOG; ++id) {
    const auto* bar = static_cast<const AfxToolbarResource*>(AfxFindResource(CemModule(), RT_TOOLBAR, id));
    ASSERT_NE(bar, nullptr) << id;
    // A zero entry is a separator and has no image. The items {a, 0, b} count as 2 buttons, so
    // with images 16 wide the strip must be 32 wide.
    const int buttons = static_cast<int>(std::count_if(bar->items, bar->items + bar->count, [](UINT c) { return c != 0; }));
    CBitmap strip;
    ASSERT_TRUE(strip.LoadBitmap(CemModule(), id)) << id;
    BITMAP info{};
    strip.GetBitmap(&info);
    EXPECT_EQ(info.bmWidth, buttons * bar->width) << id;
    EXPECT_EQ(info.bmHeight, bar->height) << id;
  }
  // The lookup must return the table's own entry, not merely an equal one, and an id that is no
  // node type gives null.
  EXPECT_EQ(CemFindNodeType(CemNodeTypeId(CemNode::Odbc)), &CemNodeTypeOf(CemNode::Odbc));
  EXPECT_EQ(CemFindNodeType(CLSID_Cem), nullptr);
  MmcXSetResourceModule(nullptr);
}

}  // namespace
