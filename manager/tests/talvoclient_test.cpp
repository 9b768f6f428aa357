// The service root in corvconsole's host against the in-memory service: the
// Java start-up and its refusals (the console goes on), the first connect
// from the taskpad's load, the dialog, disconnect, the root's children,
// commands and taskpad, the search by handle and the remote file choice.
#include "manager/talvoclient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "explorer/console/consoledriver.h"
#include "explorer/console/consolehost.h"
#include "explorer/console/propsheet.h"
#include "explorer/console/taskpad.h"
#include "manager/cemcomponent.h"
#include "manager/cemsnapin.h"
#include "manager/dlgmsgdetails.h"
#include "manager/remotebrowse.h"
#include "manager/testing/scriptedconnection.h"
#include "platform/com/tests/com_test_env.h"
#include "platform/lang/lang.h"
#include "platform/registry/registry.h"
#include "talvo/testing/talvotesting.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kProduct = "Software\\Vorn Technology\\VORN Analytic Server";
constexpr const char* kJava = "Software\\Vorn Technology\\VORN Analytic Server\\8.1\\Enterprise Manager\\Java";

void SetMachineText(const char* key, const char* name, const char* text) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(strlen(text) + 1)),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

const ComClassEntry kClasses[] = {{&CLSID_Cem, ComObject<CCemComponent>::Creator, nullptr, 0, nullptr, nullptr}};

// The snap-in's class in this process, and its pages beside a module path.
struct SnapinInProcess {
  ComModule module{kClasses, 1};
  ComPtr<IUnknown> factory;
  DWORD cookie = 0;
  fs::path pages;
  SnapinInProcess() {
    module.GetClassObject(CLSID_Cem, IID_IClassFactory, factory.outVoid());
    CoRegisterClassObject(CLSID_Cem, factory.get(), CLSCTX_INPROC_SERVER, 0, &cookie);
    pages = fs::temp_directory_path() / ("corvmanager-pages-" + std::to_string(getpid()));
    fs::create_directories(pages);
    for (const char* f : {"libcorvmanager.09.lang", "SERVICE.HTM"})
      fs::copy_file(fs::path(CORVMANAGER_SOURCE_DIR) / "lang" / f, pages / f, fs::copy_options::overwrite_existing);
    CemSetTaskpadModule((pages / "libcorvmanager.so").string());
  }
  ~SnapinInProcess() {
    CemSetTaskpadModule("");
    if (cookie != 0) CoRevokeClassObject(cookie);
    fs::remove_all(pages);
  }
};

class TalvoClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxWinInit();
    MmcXSetResourceModule(CemModule());
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    talvo_testing::Reset();
    ForgetProductKey();
    CemSetJavaStarted(false);
    SetMachineText(kProduct, "CurrentVersion", "8.1");
    SetMachineText("Software\\Vorn Technology\\VORN Analytic Server\\8.1", "Folder", "/opt/corvane/");
    SetMachineText(kJava, "Virtual Machine", "/usr/lib/jvm/default-java/lib/server/libjvm.so");
    SetMachineText(kJava, "Virtual Machine Classes", "/opt/corvane/lib/classes.jar");
    SetMachineText(kJava, "Enterprise Service Api", "/opt/corvane/lib/talvoserver.jar");
    SetMachineText(kJava, "Enterprise Service Api Classes", "/opt/corvane/lib/talvoapi.jar");
    script.host = u"srv01";
    script.user = u"admin";
    script.password = u"admin";
    script.port = 9595;
  }
  void TearDown() override {
    host.Close();
    MmcXSetResourceModule(nullptr);
    CemSetJavaStarted(false);
    ForgetProductKey();
  }
  std::vector<std::string> Run(const std::string& line) {
    std::vector<std::string> out;
    EXPECT_TRUE(driver.RunScript(line, &out)) << line << ": " << (out.empty() ? "" : out.back());
    return out;
  }
  CTalvoClient* Root() {
    ComPtr<IXComponent> component;
    ComPtr<IXNode> root;
    if (host.SnapinCount() == 0 ||
        FAILED(host.SnapinAt(0)->data->QueryInterface(IID_IXComponent, component.outVoid())) ||
        FAILED(component->GetRootNode(root.out())))
      return nullptr;
    return dynamic_cast<CTalvoClient*>(root.get());
  }
  // Adds the snap-in and shows the root's taskpad (its load asks for the
  // first connect, which runs once the queue is idle).
  CTalvoClient* AddAndShow() {
    std::string error;
    EXPECT_TRUE(host.AddSnapin(CLSID_Cem, &error)) << error;
    Run("expand Enterprise Manager\nselect Enterprise Manager\nwait-idle");
    return Root();
  }

  comtest::PrivateRegistry registry;
  ConsoleNodeManagerRegistration nodeManager;
  SnapinInProcess snapin;
  ConnectionScript script;
  ScriptedConnection::Install dialog{&script};
  ConsoleHost host;
  ConsoleDriver driver{&host};
};

// The message-details dialogs shown, each closed: caption|message|details.
struct DetailsShown {
  std::vector<std::string> shown;
  CDialog::ModalHook before = CDialog::SetModalHook([this](CDialog& d) {
    if (auto* details = dynamic_cast<CDlgMsgDetails*>(&d))
      shown.push_back(std::string(details->Caption()) + "|" + details->Message().GetString() + "|" +
                      details->Details().GetString());
    d.SendMessage(WM_COMMAND, IDOK);
  });
  ~DetailsShown() { CDialog::SetModalHook(before); }
};

TEST_F(TalvoClientTest, ASchemeWithoutAutomaticConnectShowsOnlyConnectUntilTheDialogConnects) {
  CTalvoClient* root = AddAndShow();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(script.loads, 1);  // the first attempt loaded the scheme quietly
  EXPECT_EQ(script.shows, 0);
  EXPECT_FALSE(root->IsConnected());
  EXPECT_FALSE(root->FirstConnect());
  EXPECT_EQ(Run("view"), std::vector<std::string>{"taskpad " + AfxUtf8FromUtf16(CemTaskpadUrl("service.htm", root->ReceiverNumber()))});
  EXPECT_EQ(Run("page Enterprise Manager"),
            (std::vector<std::string>{"taskpad: VORN Enterprise Service", "banner LOGO.BMP LOGOFILL.BMP", "frame 100%",
                                      "action Connect [CONNECT.BMP] (Connect to VORN Enterprise Service)"}));
  // The page's load again: the first attempt is over, nothing is asked.
  EXPECT_EQ(root->OnClick(CEM_SERVICE_LOADED), S_OK);
  Run("wait-idle");
  EXPECT_EQ(script.loads, 1);
  EXPECT_EQ(root->MessageWindow().PendingCount(), 0u);
  // Menu 221 while disconnected: "Top" at the top, "View" at the view point.
  std::vector<std::string> menu;
  for (const MenuEntry& e : host.Menu(host.FindPath("Enterprise Manager")))
    menu.push_back(std::to_string(e.command) + " " + std::to_string(e.insertionPoint == CCM_INSERTIONPOINTID_PRIMARY_TOP) +
                   " " + std::to_string(e.flags) + " " + AfxUtf8FromUtf16(e.name) + " | " + AfxUtf8FromUtf16(e.status));
  EXPECT_EQ(menu, (std::vector<std::string>{"32800 1 0 Connect | Connect to VORN Enterprise Service",
                                            "32841 1 0 Import/Export data | ", "32832 0 8 Taskpad | Display the taskpad view"}));

  // Connect shows the dialog, and its values connect.
  EXPECT_EQ(Run("click Enterprise Manager Connect"), std::vector<std::string>{"clicked Connect"});
  EXPECT_EQ(script.shows, 1);
  ASSERT_TRUE(root->IsConnected());
  EXPECT_EQ(Run("page srv01"),
            (std::vector<std::string>{"taskpad: VORN Enterprise Service", "banner LOGO.BMP LOGOFILL.BMP", "frame 100%",
                                      "heading Connection Properties", "Domain: ", "Host name: srv01",
                                      "Port Number: 9595", "User name: admin",
                                      "action Disconnect [DISCONNECT.BMP] (Disconnect from VORN Enterprise Service)"}));
  // A cancelled dialog leaves the session disconnected.
  ASSERT_TRUE(root->Disconnect());
  script.answer = IDCANCEL;
  EXPECT_FALSE(root->Connect());
  EXPECT_EQ(script.shows, 2);
  EXPECT_FALSE(root->IsConnected());
}

TEST_F(TalvoClientTest, AnAutomaticCompleteSchemeConnectsAtOnceAndTheRootShowsTheHost) {
  script.automatic = true;
  CTalvoClient* root = AddAndShow();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(script.shows, 0);
  ASSERT_TRUE(root->IsConnected());
  EXPECT_EQ(root->Name(), u"srv01");
  EXPECT_EQ(root->Image(), 2);
  EXPECT_EQ(root->OpenImage(), 2);
  EXPECT_EQ(root->ClientHandle() > 0, true);
  EXPECT_EQ(root->Separator(), u'/');
  HSCOPEITEM item = host.FindPath("srv01");
  ASSERT_NE(item, 0);
  EXPECT_EQ(host.ChildTexts(item), (std::vector<std::u16string>{u"Databases", u"Security", u"System Log"}));
  EXPECT_EQ(root->GetHandle(), root->ClientHandle());
  // The session through any node's parent chain.
  std::vector<CItemTalvo*> children = root->TalvoChildren();
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[1]->Root(), root);
  EXPECT_EQ(children[1]->GetTalvo(), root->Talvo());
  EXPECT_EQ(children[1]->GetHostName(), u"srv01");
  // A second Connect changes nothing.
  talvo_testing::ClearCalls();
  EXPECT_FALSE(root->Connect());
  EXPECT_TRUE(talvo_testing::Calls().empty());
  EXPECT_EQ(script.loads, 1);
  // Menu 221 while connected.
  std::vector<std::string> menu = Run("menu srv01");
  auto offered = [&](const std::string& text) {
    for (const std::string& m : menu)
      if (m.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(offered("Disconnect"));
  EXPECT_FALSE(offered(" Connect"));
  // The search by handle: the storage's is the database list; an unused
  // one is none and the tree stays.
  EXPECT_EQ(CemFindByHandle(root, root->ClientHandle()), root);
  EXPECT_EQ(children[0]->Name(), u"Databases");
  EXPECT_EQ(CemFindByHandle(root, talvo_testing::StorageHandle()), children[0]);
  EXPECT_EQ(CemFindByHandle(root, 987654), nullptr);
  EXPECT_EQ(host.ChildTexts(item).size(), 3u);
  // The taskpad off: the child list; on again with a restored view.
  Run("command srv01 32832");
  EXPECT_FALSE(root->TaskpadShown());
  EXPECT_EQ(Run("select srv01\nview").back(), "list");
  root->RestoreView(u"");
  EXPECT_FALSE(root->TaskpadShown());
  root->RestoreView(u"taskpad");
  EXPECT_TRUE(root->TaskpadShown());
}

TEST_F(TalvoClientTest, AChildsPaneCarriesItsToolbarAndShowsItsServiceError) {
  script.automatic = true;
  CTalvoClient* root = AddAndShow();
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(root->IsConnected());
  auto* databases = dynamic_cast<CItemResultImpl<CMmcXNodeResultChild>*>(root->TalvoChildren()[0]);
  ASSERT_NE(databases, nullptr);
  EXPECT_EQ(databases->VisibleCount(), 0);
  Run("select srv01/Databases");
  EXPECT_EQ(databases->VisibleCount(), 1);
  std::vector<std::string> buttons = Run("toolbar");
  ASSERT_EQ(buttons.size(), 4u);  // 32813, 32814, a separator, 32839
  EXPECT_EQ(buttons[0].rfind("32813 ", 0), 0u) << buttons[0];
  EXPECT_EQ(buttons[2], "-");
  EXPECT_EQ(Run("view"), std::vector<std::string>{"list"});
  // A failed refresh while shown: the pane turns into the message view.
  databases->SetServiceError(CTalvoError(42, "Locked", "by admin"));
  Run("wait-idle");
  EXPECT_EQ(Run("view"), (std::vector<std::string>{"message error: Service Error: 42", "Locked\n\nDetails:\nby admin"}));
  databases->ClearServiceError();
  Run("select srv01");
  EXPECT_EQ(databases->VisibleCount(), 0);
  EXPECT_TRUE(Run("toolbar").empty());
}

TEST_F(TalvoClientTest, AServiceErrorWhilePopulatingKeepsTheChildrenBeforeIt) {
  script.automatic = true;
  talvo_testing::FailNext("CTalvo::getLogManager", CTalvoError(5, "No log", ""));
  CTalvoClient* root = nullptr;
  {
    DetailsShown details;
    root = AddAndShow();
    EXPECT_EQ(details.shown, std::vector<std::string>{"Service Message|No log|"});
  }
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->IsConnected());
  EXPECT_EQ(host.ChildTexts(host.FindPath("srv01")), (std::vector<std::u16string>{u"Databases", u"Security"}));
  // The root going away while connected disconnects.
  talvo_testing::ClearCalls();
  host.Close();
  std::vector<std::string> calls = talvo_testing::Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "CTalvo::disconnect()"), calls.end());
}

TEST_F(TalvoClientTest, DisconnectShowsTheServicesRefusalAndStillEndsDisconnected) {
  script.automatic = true;
  CTalvoClient* root = AddAndShow();
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(root->IsConnected());
  talvo_testing::FailNext("CTalvo::disconnect", CTalvoError(12, "Connection lost", "srv01 does not answer"));
  {
    DetailsShown details;
    EXPECT_TRUE(root->Disconnect());
    EXPECT_EQ(details.shown, std::vector<std::string>{"Service Message|Connection lost|srv01 does not answer"});
  }
  EXPECT_FALSE(root->IsConnected());
  EXPECT_EQ(root->Name(), u"Enterprise Manager");
  EXPECT_EQ(root->Image(), 1);
  HSCOPEITEM item = host.FindPath("Enterprise Manager");
  ASSERT_NE(item, 0);
  EXPECT_TRUE(host.ChildTexts(item).empty());
  EXPECT_EQ(root->Storage(), nullptr);
  EXPECT_FALSE(root->Disconnect());
  // A refused login: shown, the session stays disconnected.
  script.password = u"wrong";
  {
    DetailsShown details;
    EXPECT_FALSE(root->Connect());
    ASSERT_EQ(details.shown.size(), 1u);
    EXPECT_EQ(details.shown[0].rfind("Service Message|Login refused", 0), 0u);
  }
  EXPECT_FALSE(root->IsConnected());
  // The receiver's fields and the unsupported tasks.
  auto name = [&](LONG i) {
    BSTR b = nullptr;
    root->GetName(i, &b);
    std::u16string s(b, SysStringLen(b));
    SysFreeString(b);
    return s;
  };
  EXPECT_EQ(name(1), u"srv01");
  EXPECT_EQ(name(2), u"9595");
  EXPECT_EQ(name(7), u"undefined field");
  host.TakeMessages();
  root->OnClick(3);
  EXPECT_EQ(host.TakeMessages(), std::vector<std::string>{"message: Unsupported task -> ok"});
}

TEST_F(TalvoClientTest, AConfigurationProblemFailsTheSnapinAndTheConsoleGoesOn) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string message;  // the box shown; empty for the details dialog
    bool startedAfter;
  };
  const Case cases[] = {
      {"no service classes",
       [] {
         HKEY k = nullptr;
         RegOpenKeyEx(HKEY_LOCAL_MACHINE, kJava, 0, KEY_ALL_ACCESS, &k);
         RegDeleteValue(k, "Enterprise Service Api Classes");
         RegCloseKey(k);
       },
       std::string("message: Cannot read java startup info from key '") + kJava +
           "', Error No such file or directory. -> ok",
       false},
      {"a refused version", [] { talvo_testing::SetVersionAccepted(false); },
       "message: Incompatible version of talvoserver.jar and corvmanager.dll !!! -> ok", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CemSetJavaStarted(false);
    c.arrange();
    std::string error;
    EXPECT_FALSE(host.AddSnapin(CLSID_Cem, &error));
    EXPECT_EQ(host.TakeMessages(), std::vector<std::string>{c.message});
    EXPECT_EQ(CemJavaStarted(), c.startedAfter);
    EXPECT_EQ(host.SnapinCount(), 0u);
    SetUp();
  }
  // A failed start-up: shown in the details dialog; the next add starts again.
  talvo_testing::FailNext("CTalvo::initialize", CTalvoError(9001, "No Java machine", "libjvm.so"));
  {
    DetailsShown details;
    std::string error;
    EXPECT_FALSE(host.AddSnapin(CLSID_Cem, &error));
    EXPECT_EQ(details.shown, std::vector<std::string>{"Service Message|No Java machine|libjvm.so"});
  }
  EXPECT_FALSE(CemJavaStarted());
  talvo_testing::ClearCalls();
  CTalvoClient* root = AddAndShow();  // the console went on: the snap-in adds now
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(talvo_testing::Calls().front(), "CTalvo::initialize()");
  EXPECT_TRUE(CemJavaStarted());
  // A second instance refused: the first stays, its messages still reach
  // the console, and the machine is not started again.
  talvo_testing::SetVersionAccepted(false);
  talvo_testing::ClearCalls();
  host.TakeMessages();
  std::string error;
  EXPECT_FALSE(host.AddSnapin(CLSID_Cem, &error));
  EXPECT_EQ(talvo_testing::Calls().front(), "CTalvo::create()");
  EXPECT_EQ(host.SnapinCount(), 1u);
  EXPECT_EQ(host.TakeMessages(),
            std::vector<std::string>{"message: Incompatible version of talvoserver.jar and corvmanager.dll !!! -> ok"});
  EXPECT_NE(host.FindPath("Enterprise Manager"), 0);
  root->OnClick(2);
  EXPECT_EQ(host.TakeMessages(), std::vector<std::string>{"message: Unsupported task -> ok"});
}

TEST_F(TalvoClientTest, TheJavaSettingsFallBackOnTheRegisteredRuntimeThenOnThisMachines) {
  auto drop = [](const char* name) {
    HKEY k = nullptr;
    RegOpenKeyEx(HKEY_LOCAL_MACHINE, kJava, 0, KEY_ALL_ACCESS, &k);
    RegDeleteValue(k, name);
    RegCloseKey(k);
  };
  ASSERT_TRUE(InitProductKey());
  CemJavaSettings s;
  std::u16string message;
  ASSERT_TRUE(CemReadJavaSettings(&s, &message));
  EXPECT_EQ(s.machine + "|" + s.classes + "|" + s.serviceApi + "|" + s.serviceApiClasses,
            "/usr/lib/jvm/default-java/lib/server/libjvm.so|/opt/corvane/lib/classes.jar|/opt/corvane/lib/talvoserver.jar|"
            "/opt/corvane/lib/talvoapi.jar");
  // Neither value nor a registered runtime: this machine's runtime folder,
  // and no class path where it has no rt.jar.
  drop("Virtual Machine");
  drop("Virtual Machine Classes");
  fs::path home = snapin.pages / "jre";
  fs::create_directories(home / "lib");
  const char* given = getenv("JAVA_HOME");
  const std::string saved = given != nullptr ? given : "";
  setenv("JAVA_HOME", home.c_str(), 1);
  ASSERT_TRUE(CemReadJavaSettings(&s, &message));
  EXPECT_EQ(s.machine, (home / "lib/server/libjvm.so").string());
  EXPECT_EQ(s.classes, "");
  std::ofstream(home / "lib/rt.jar") << "jar";
  ASSERT_TRUE(CemReadJavaSettings(&s, &message));
  EXPECT_EQ(s.classes, (home / "lib/rt.jar").string());
  // A registered runtime comes first.
  SetMachineText("Software\\JavaSoft\\Java Runtime Environment", "CurrentVersion", "1.8");
  SetMachineText("Software\\JavaSoft\\Java Runtime Environment\\1.8", "RuntimeLib", "/opt/jre8/lib/libjvm.so");
  SetMachineText("Software\\JavaSoft\\Java Runtime Environment\\1.8", "JavaHome", "/opt/jre8");
  ASSERT_TRUE(CemReadJavaSettings(&s, &message));
  EXPECT_EQ(s.machine + "|" + s.classes, "/opt/jre8/lib/libjvm.so|/opt/jre8/lib/rt.jar");
  if (saved.empty())
    unsetenv("JAVA_HOME");
  else
    setenv("JAVA_HOME", saved.c_str(), 1);
  // The service's values must be there.
  drop("Enterprise Service Api");
  EXPECT_FALSE(CemReadJavaSettings(&s, &message));
  EXPECT_EQ(AfxUtf8FromUtf16(message), std::string("Cannot read java startup info from key '") + kJava +
                                           "', Error No such file or directory.");
}

TEST_F(TalvoClientTest, ATaskpadOfAnUnknownOrForgedNumberCallsNothing) {
  CTalvoClient* root = AddAndShow();
  ASSERT_NE(root, nullptr);
  DWORD own = root->ReceiverNumber();
  ASSERT_NE(own, 0u);
  CWnd pane;
  ASSERT_TRUE(pane.CreateEx(0, nullptr, "pane", WS_VISIBLE, CRect(0, 0, 300, 200), nullptr, 0));
  talvo_testing::ClearCalls();
  for (const std::u16string& url : {CemTaskpadUrl("service.htm", own + 0x100), CemTaskpadUrl("service.htm", own) + u"#1",
                                    CemTaskpadUrl("service.htm", 0xFFFFFFFFu)}) {
    ConsoleTaskpad pad(&pane, url);
    EXPECT_FALSE(pad.Error().empty()) << AfxUtf8FromUtf16(url);
  }
  EXPECT_TRUE(talvo_testing::Calls().empty());
  pane.DestroyWindow();
}

TEST_F(TalvoClientTest, ARemoteFileIsChosenByItsPathOnTheService) {
  script.automatic = true;
  CTalvoClient* root = AddAndShow();
  ASSERT_NE(root, nullptr);
  talvo_testing::AddFile(u"/data/db/sales.n00", {1, 2, 3});
  std::vector<std::string> seen;
  std::u16string typed;
  auto before = CDialog::SetModalHook([&](CDialog& d) {
    auto* file = dynamic_cast<CDlgRemoteFile*>(&d);
    if (file == nullptr) {
      d.SendMessage(WM_COMMAND, IDOK);
      return;
    }
    CString shown;
    d.GetDlgItem(IDC_REMOTE_PATH)->GetWindowText(shown);
    seen.push_back(AfxUtf8FromUtf16(file->Caption()) + "|" + shown.GetString());
    d.GetDlgItem(IDC_REMOTE_PATH)->SetWindowText(AfxUtf8FromUtf16(typed).c_str());
    d.SendMessage(WM_COMMAND, typed.empty() ? IDCANCEL : IDOK);
    if (!d.IsModalEnded()) {
      seen.push_back("stayed");
      d.SendMessage(WM_COMMAND, IDCANCEL);
    }
  });
  std::u16string path = u"/data/old.n00";
  typed = u"/data/db/sales.n00";
  EXPECT_TRUE(root->BrowseRemoteFile(&path, 0, nullptr, {{u"Database files", u"*.n00"}}));
  EXPECT_EQ(path, u"/data/db/sales.n00");
  // A file the service lacks keeps the open dialog up; Cancel then leaves
  // the path.
  typed = u"/data/db/missing.n00";
  EXPECT_FALSE(root->BrowseRemoteFile(&path, 0, u"Restore", {}));
  EXPECT_EQ(path, u"/data/db/sales.n00");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], "Restore  [srv01]|/data/db/sales.n00");
  EXPECT_EQ(seen[2], "stayed");
  typed.clear();
  EXPECT_FALSE(root->BrowseRemoteFile(&path, 1, nullptr, {}));
  CDialog::SetModalHook(before);
  EXPECT_EQ(seen[0], "Open File  [srv01]|/data/old.n00");
  EXPECT_EQ(seen.back(), "Save As  [srv01]|/data/db/sales.n00");
}

}  // namespace
