// The service root in corvconsole's host against the in-memory service: the
// Java start-up and its refusals (the console goes on), the first connect
// from the taskpad's load, the dialog, disconnect, the root's children,
// commands and taskpad, the search by handle, the remote file choice and
// the service's events reaching the nodes through the event handler.
#include "manager/talvoclient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "explorer/console/consoledriver.h"
#include "explorer/console/consolehost.h"
#include "explorer/console/propsheet.h"
#include "explorer/console/taskpad.h"
#include "manager/cemcomponent.h"
#include "manager/cemsnapin.h"
#include "manager/dlgmsgdetails.h"
#include "manager/remotebrowse.h"
#include "reports/corvbrowse/browsewnd.h"
#include "reports/corvbrowse/corvanebrowse.h"
#include "manager/dlgclientconnect.h"
#include "manager/dlgconnection.h"
#include "manager/testing/eventnode.h"
#include "manager/testing/recordingconsole.h"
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

// The current connection scheme the dialog finds (its password remembered
// in the service's code), and the user at the shown dialog: its shows
// counted, answered OK (the values as loaded) or Cancel.
struct SchemeScript {
  bool automatic = false;
  std::string host = "srv01", user = "admin";
  std::u16string password = u"admin";
  int port = 9595;
  INT_PTR answer = IDOK;
  int shows = 0;

  void Store() const {
    const std::string key =
        "Software\\Vorn Technology\\VORN Analytic Server\\8.1\\Enterprise Manager\\Connection to Enterprise Service";
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, (key + "\\Current").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                             nullptr),
              ERROR_SUCCESS);
    auto text = [&](const char* name, const std::string& value) {
      RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
    };
    auto number = [&](const char* name, int value) {
      RegSetValueEx(k, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), 4);
    };
    HKEY schemes = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &schemes), ERROR_SUCCESS);
    RegSetValueEx(schemes, "Current Scheme", 0, REG_SZ, reinterpret_cast<const BYTE*>("Current"), 8);
    RegCloseKey(schemes);
    CString code;
    ASSERT_TRUE(CemSealCode(AfxUtf8FromUtf16(talvo_testing::Encrypted(password)).c_str(), &code));
    text("Host Name", host);
    text("User Name", user);
    text("Code", code.GetString());
    number("Port Number", port);
    number("Remember Password", static_cast<int>(password.size()));
    number("Connect Automatically", automatic ? 1 : 0);
    RegCloseKey(k);
  }
  // The connection dialog's user; any other dialog gets OK.
  CDialog::ModalHook User() {
    return [this](CDialog& d) {
      if (dynamic_cast<CDlgConnection*>(&d) != nullptr) ++shows;
      d.SendMessage(WM_COMMAND, dynamic_cast<CDlgConnection*>(&d) != nullptr ? static_cast<WPARAM>(answer) : IDOK);
    };
  }
};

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
    protectDir = fs::temp_directory_path() / ("corvmanager-key-" + std::to_string(getpid()));
    fs::create_directories(protectDir);
    setenv("CORVANE_PROTECT_KEY", (protectDir / "user.key").c_str(), 1);
    script.Store();
    hookBefore = CDialog::SetModalHook(script.User());
  }
  void TearDown() override {
    host.Close();
    CDialog::SetModalHook(hookBefore);
    unsetenv("CORVANE_PROTECT_KEY");
    fs::remove_all(protectDir);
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
  SchemeScript script;
  CDialog::ModalHook hookBefore;
  fs::path protectDir;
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
  EXPECT_EQ(script.shows, 0);  // the first attempt loaded the scheme quietly
  EXPECT_FALSE(root->IsConnected());
  EXPECT_FALSE(root->FirstConnect());
  EXPECT_EQ(Run("view"), std::vector<std::string>{"taskpad " + AfxUtf8FromUtf16(CemTaskpadUrl("service.htm", root->ReceiverNumber()))});
  EXPECT_EQ(Run("page Enterprise Manager"),
            (std::vector<std::string>{"taskpad: VORN Enterprise Service", "banner LOGO.BMP LOGOFILL.BMP", "frame 100%",
                                      "action Connect [CONNECT.BMP] (Connect to VORN Enterprise Service)"}));
  // The page's load again: the first attempt is over, nothing is asked.
  EXPECT_EQ(root->OnClick(CEM_SERVICE_LOADED), S_OK);
  Run("wait-idle");
  EXPECT_EQ(script.shows, 0);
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
  script.Store();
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
  EXPECT_EQ(script.shows, 0);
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
  script.Store();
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
  script.Store();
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
  script.Store();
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
  script.Store();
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
  script.Store();
  CTalvoClient* root = AddAndShow();
  ASSERT_NE(root, nullptr);
  talvo_testing::AddFile(u"/data/db/sales.n00", {1, 2, 3});
  talvo_testing::AddFile(u"/data/old.n00", {1});
  // The browse component in this process, as its registration would give it.
  ComPtr<IUnknown> factory;
  DWORD cookie = 0;
  ASSERT_EQ(CorvbrowseModule().GetClassObject(CLSID_CorvaneBrowse, IID_IClassFactory, factory.outVoid()), S_OK);
  ASSERT_EQ(CoRegisterClassObject(CLSID_CorvaneBrowse, factory.get(), CLSCTX_INPROC_SERVER, 0, &cookie), S_OK);
  std::vector<std::string> seen;
  std::u16string typed;
  auto before = CDialog::SetModalHook([&](CDialog& d) {
    auto* browse = dynamic_cast<CBrowseWnd*>(&d);
    if (browse == nullptr) {
      d.SendMessage(WM_COMMAND, IDOK);
      return;
    }
    CString caption, shown;
    d.GetWindowText(caption);
    d.GetDlgItem(IDC_BROWSE_FILENAME)->GetWindowText(shown);
    std::string listed;
    for (const BrowseListItem& item : browse->Form().listItems) listed += " " + AfxUtf8FromUtf16(item.text);
    seen.push_back(std::string(caption.GetString()) + "|" + shown.GetString() + "|" + listed);
    d.GetDlgItem(IDC_BROWSE_FILENAME)->SetWindowText(AfxUtf8FromUtf16(typed).c_str());
    d.SendMessage(WM_COMMAND, typed.empty() ? static_cast<WPARAM>(IDCANCEL) : static_cast<WPARAM>(IDC_BROWSE_OPEN));
    if (!d.IsModalEnded()) {
      seen.push_back("stayed");
      d.SendMessage(WM_COMMAND, IDCANCEL);
    }
  });
  // The dialog starts in the file's folder, listing it, with its name.
  std::u16string path = u"/data/old.n00";
  typed = u"/data/db/sales.n00";
  EXPECT_TRUE(root->BrowseRemoteFile(&path, 0, nullptr, {{u"Database files", u"*.n00"}}));
  EXPECT_EQ(path, u"/data/db/sales.n00");
  // A file the service lacks keeps the open dialog up; Cancel then leaves
  // the path. A name in the folder is taken there.
  typed = u"missing.n00";
  EXPECT_FALSE(root->BrowseRemoteFile(&path, 0, u"Restore", {}));
  EXPECT_EQ(path, u"/data/db/sales.n00");
  typed = u"sales.n00";
  EXPECT_TRUE(root->BrowseRemoteFile(&path, 0, u"Restore", {}));
  EXPECT_EQ(path, u"/data/db/sales.n00");
  typed.clear();
  EXPECT_FALSE(root->BrowseRemoteFile(&path, 1, nullptr, {}));
  CDialog::SetModalHook(before);
  CoRevokeClassObject(cookie);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], "Open File  [srv01]|old.n00| db old.n00");
  EXPECT_EQ(seen[1], "Restore  [srv01]|sales.n00| sales.n00");
  EXPECT_EQ(seen[2], "stayed");
  EXPECT_EQ(seen[4], "Save As  [srv01]|sales.n00| sales.n00");
}


// ---------------------------------------------------------------- the service's events

// Beeps the handler asks for, counted.
struct CountingBeeps final : CBeepServiceA {
  int count = 0;
  void Beep(UINT) override { ++count; }
};

// A connected root with the database list's stand-ins below it: database
// "sales" (its configuration's handle known), its instance "inst1", an
// ODBC node below that and the snapshot database "hist". Boxes and status
// texts go to a recording console.
class EventHandlerTest : public TalvoClientTest {
 protected:
  void SetUp() override {
    TalvoClientTest::SetUp();
    script.automatic = true;
    script.Store();
    sales = talvo_testing::AddDatabase(u"sales");
    hist = talvo_testing::AddDatabase(u"hist");
    inst = talvo_testing::AddView(sales, u"inst1");
    root = AddAndShow();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(root->IsConnected());
    ASSERT_NE(host.FindPath("srv01/Databases"), 0);
    databases = root->TalvoChildren().at(0);
    ASSERT_EQ(root->EventHandler()->Databases(), databases);
    salesNode = RecordingEventNode::Add(databases, CemNode::Database, u"sales", sales);
    ASSERT_NE(salesNode, nullptr);
    salesNode->configuration = talvo_testing::ConfigHandle(sales);
    histNode = RecordingEventNode::Add(databases, CemNode::PVDB, u"hist", hist);
    instNode = RecordingEventNode::Add(salesNode, CemNode::Instance, u"inst1", inst);
    odbcNode = RecordingEventNode::Add(instNode, CemNode::Odbc, u"odbc1", 9001);
    ASSERT_TRUE(histNode != nullptr && instNode != nullptr && odbcNode != nullptr);
    hostConsole = ComPtr<IConsole2>(MmcXGlobalConsole());
    hostView = ComPtr<IConsole2>(MmcXActiveComponent());
    MmcXSetGlobalConsole(&console);
    MmcXSetActiveComponent(&console);
    beepsBefore = AfxSetBeepService(&beeps);
  }
  void TearDown() override {
    AfxSetBeepService(beepsBefore);
    MmcXSetGlobalConsole(hostConsole.get());
    MmcXSetActiveComponent(hostView.get());
    hostConsole = ComPtr<IConsole2>();
    hostView = ComPtr<IConsole2>();
    TalvoClientTest::TearDown();
  }
  // Every delivered event handled on this thread.
  void Drain() {
    talvo_testing::WaitForEvents();
    for (int i = 0; i < 500; ++i) {
      AfxPumpMessages();
      if (root->EventHandler()->QueuedCount() == 0 && root->MessageWindow().PendingCount() == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "events still queued";
  }
  std::u16string LastStatus() const {
    return console.StatusTexts().empty() ? u"" : console.StatusTexts().back();
  }

  int32_t sales = 0, hist = 0, inst = 0;
  CTalvoClient* root = nullptr;
  CItemTalvo* databases = nullptr;
  RecordingEventNode *salesNode = nullptr, *histNode = nullptr, *instNode = nullptr, *odbcNode = nullptr;
  RecordingConsole console;
  CountingBeeps beeps;
  CBeepServiceA* beepsBefore = nullptr;
  ComPtr<IConsole2> hostConsole, hostView;
  bool salesGone = false, instGone = false;  // set as the nodes end
};

TEST_F(EventHandlerTest, LogLinesOfAnInstanceWithoutNodeWaitForItsTaskpadThenReachItsLog) {
  int32_t other = root->ClientHandle() + 1;
  int32_t later = talvo_testing::AddView(sales, u"inst2");
  talvo_testing::QueueLog(other, later, u"first\n");
  talvo_testing::QueueLog(other, later, u"second\n");
  talvo_testing::QueueLog(other, inst, u"own node\n");
  Drain();
  ASSERT_EQ(root->EventHandler()->BufferedLogs().size(), 1u);
  EXPECT_EQ(root->EventHandler()->BufferedLogs()[0].handle, later);
  EXPECT_EQ(instNode->log, (std::vector<CLogStr>{{u"own node\n", 0}}));
  EXPECT_EQ(LastStatus(), u"Received log for <inst1>");
  // The node appears and shows its taskpad: the kept lines are its log.
  RecordingEventNode* laterNode = RecordingEventNode::Add(salesNode, CemNode::Instance, u"inst2", later);
  ASSERT_NE(laterNode, nullptr);
  LPOLESTR type = nullptr;
  LONG options = 0;
  laterNode->GetResultViewType(nullptr, &type, &options);
  CoTaskMemFree(type);
  EXPECT_EQ(laterNode->log, (std::vector<CLogStr>{{u"first\n", 0}, {u"second\n", 0}}));
  EXPECT_TRUE(root->EventHandler()->BufferedLogs().empty());
  // This console's own log lines change no status text.
  console.SetStatusText(const_cast<LPOLESTR>(u"-"));
  talvo_testing::QueueLog(root->ClientHandle(), later, u"third\n");
  Drain();
  EXPECT_EQ(laterNode->log.size(), 3u);
  EXPECT_EQ(LastStatus(), u"-");
  EXPECT_EQ(beeps.count, 0);
  // A burst reaches the log in order within the wait (posted work runs
  // one record per 100 ms tick while the console is busy).
  for (int i = 0; i < 2000; ++i) talvo_testing::QueueLog(other, later, AfxUtf16FromUtf8(std::to_string(i)));
  Drain();
  ASSERT_EQ(laterNode->log.size(), 2003u);
  EXPECT_EQ(laterNode->log[3].text, u"0");
  EXPECT_EQ(laterNode->log.back().text, u"1999");
  // Attaching again forgets what is kept.
  talvo_testing::QueueLog(other, 777, u"nobody\n");
  Drain();
  EXPECT_EQ(root->EventHandler()->BufferedLogs().size(), 1u);
  root->EventHandler()->AttachToNode(databases);
  EXPECT_TRUE(root->EventHandler()->BufferedLogs().empty());
}

TEST_F(EventHandlerTest, EachEventReachesItsNodeWithTheAnnouncementOfItsKindAndClient) {
  const int32_t own = root->ClientHandle(), other = own + 1;
  const int32_t storage = talvo_testing::StorageHandle(), config = talvo_testing::ConfigHandle(sales);
  // sales is shown in a result pane for the rows marked so.
  struct Case {
    const char* what;
    std::function<void()> queue;
    bool shown;
    std::u16string status;  // "-": unchanged
    std::vector<RecordedBox> boxes;
    int beeps;
    RecordingEventNode* node;
    std::vector<std::string> reactions;
  };
  const std::vector<Case> cases = {
      {"another client modifies a shown database", [&] { talvo_testing::QueueModify(other, sales, 0, 3); }, true, u"-",
       {{u"Database <sales> was modified by another user", u"Attention", 48}}, 1, salesNode, {"refresh"}},
      {"this console modifies a shown database", [&] { talvo_testing::QueueModify(own, sales, 0, 3); }, true,
       u"Database <sales> was modified", {}, 0, salesNode, {"refresh"}},
      {"another client modifies a database not shown", [&] { talvo_testing::QueueModify(other, sales, 0, 3); }, false,
       u"Database <sales> was modified by another user", {}, 1, salesNode, {"refresh"}},
      {"a new database", [&] { talvo_testing::QueueModify(own, storage, 4242, 1); }, false, u"A new database was added",
       {}, 0, nullptr, {}},
      {"the list modified", [&] { talvo_testing::QueueModify(own, storage, 0, 3); }, false,
       u"The database list was modified", {}, 0, nullptr, {}},
      {"a new instance", [&] { talvo_testing::QueueModify(own, sales, 4243, 1); }, false,
       u"A new instance was created for database <sales>", {}, 0, salesNode, {"add 4243"}},
      {"an unknown child deleted", [&] { talvo_testing::QueueModify(other, sales, 4244, 2); }, true, u"-", {}, 0,
       salesNode, {}},
      {"an instance's settings", [&] { talvo_testing::QueueModify(own, inst, 0, 3); }, false,
       u"Settings were modified for instance <inst1>", {}, 0, instNode, {"notify 0"}},
      {"another node", [&] { talvo_testing::QueueModify(own, 9001, 0, 3); }, false, u"The item <odbc1> was modified", {},
       0, odbcNode, {"refresh"}},
      {"an addition below an instance has no text", [&] { talvo_testing::QueueModify(other, inst, 4245, 1); }, false,
       u"-", {}, 0, instNode, {"notify 0"}},
      {"a snapshot database modified", [&] { talvo_testing::QueueModify(own, hist, 0, 3); }, false,
       u"Database <hist> was modified", {}, 0, histNode, {"notify 0"}},
      {"this console reconfigures", [&] { talvo_testing::QueueModify(own, config, 0, 3); }, false,
       u"Database <sales> was reconfigured", {}, 0, salesNode, {}},
      {"another client reconfigures", [&] { talvo_testing::QueueModify(other, config, 0, 3); }, false, u"-",
       {{u"Database <sales> was reconfigured by another user", u"Attention", 48}}, 1, salesNode, {}},
      {"an unknown handle", [&] { talvo_testing::QueueModify(other, 5555, 0, 3); }, true, u"-", {}, 0, nullptr, {}},
      {"another client's state change", [&] { talvo_testing::QueueNotify(other, inst, 4); }, false,
       u"Received notification of state change for <inst1>", {}, 1, instNode, {"notify 4"}},
      {"this console's state change", [&] { talvo_testing::QueueNotify(own, inst, 1); }, false, u"-", {}, 0, instNode,
       {"notify 1"}},
      {"a notification for a database is dropped", [&] { talvo_testing::QueueNotify(other, sales, 1); }, false, u"-", {},
       0, salesNode, {}},
      {"snapshot progress", [&] { talvo_testing::QueuePVDBLog(other, hist, u"step 1\n"); }, false,
       u"Received log for <hist>", {}, 0, histNode, {"snapshot step 1\n"}},
      {"the snapshot utility ends", [&] { talvo_testing::QueuePVDBNotify(other, hist, 4); }, false,
       u"Received notification of state change for <hist>", {}, 1, histNode, {"notify 4"}},
  };
  std::string salesPath = "srv01/Databases/sales";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run(c.shown ? "select " + salesPath : "select srv01");
    ASSERT_EQ(CemVisibleCount(salesNode) > 0, c.shown);
    for (RecordingEventNode* n : {salesNode, histNode, instNode, odbcNode}) n->reactions.clear();
    console.SetStatusText(const_cast<LPOLESTR>(u"-"));
    console.TakeBoxes();
    beeps.count = 0;
    c.queue();
    Drain();
    EXPECT_EQ(LastStatus(), c.status);
    EXPECT_EQ(console.TakeBoxes(), c.boxes);
    EXPECT_EQ(beeps.count, c.beeps);
    if (c.node != nullptr) {
      EXPECT_EQ(c.node->reactions, c.reactions);
    }
  }
}

TEST_F(EventHandlerTest, ADeletedDatabaseOrInstanceLeavesTheTree) {
  salesNode->deleted = &salesGone;
  instNode->deleted = &instGone;
  // The instance first, by another client, its database shown.
  Run("select srv01/Databases/sales");
  talvo_testing::QueueModify(root->ClientHandle() + 1, sales, inst, 2);
  Drain();
  EXPECT_EQ(console.TakeBoxes(),
            (std::vector<RecordedBox>{{u"Instance <inst1> was deleted from database <sales> by another user", u"Attention", 48}}));
  EXPECT_TRUE(instGone);
  EXPECT_TRUE(salesNode->TalvoChildren().empty());
  // Then the database itself through the service: its instances'
  // remembered credentials go with it; another database's and another
  // host's stay.
  Run("select srv01");
  for (const auto& [hostName, databaseName] : {std::pair{"srv01", "sales"}, {"srv01", "hist"}, {"srv02", "sales"}}) {
    CDlgClientConnect remembered(root->Talvo(), hostName, databaseName, "inst1");
    remembered.LoadCredentials();  // makes the instance's key
    remembered.m_userName = "dbu";
    remembered.SaveCredentials();
  }
  auto remembered = [&](const char* below) {
    const std::string key =
        std::string("Software\\Vorn Technology\\VORN Analytic Server\\8.1\\Enterprise Manager\\Instances List\\") + below;
    HKEY k = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
  };
  ASSERT_TRUE(remembered("srv01\\sales"));
  CDatabaseStorage* storage = root->Storage();
  CDatabaseN* database = nullptr;
  for (CDatabaseN* d = storage->getFirstDatabase(); d != nullptr; d = storage->getNextDatabase()) {
    if (d->getHandle() == sales)
      database = d;
    else
      delete d;
  }
  ASSERT_NE(database, nullptr);
  database->deleteDatabase();
  delete database;
  Drain();
  EXPECT_EQ(LastStatus(), u"Database <sales> was deleted");
  EXPECT_TRUE(salesGone);
  EXPECT_FALSE(remembered("srv01\\sales"));
  EXPECT_TRUE(remembered("srv01\\hist\\inst1"));
  EXPECT_TRUE(remembered("srv02\\sales\\inst1"));
  EXPECT_EQ(host.ChildTexts(host.FindPath("srv01/Databases")), std::vector<std::u16string>{u"hist"});
  ASSERT_EQ(databases->TalvoChildren().size(), 1u);
  EXPECT_EQ(databases->TalvoChildren()[0], histNode);
}

TEST_F(EventHandlerTest, EventsArrivingWhileABoxIsOpenRunAfterItInOrder) {
  Run("select srv01/Databases/sales");
  const int32_t own = root->ClientHandle(), other = own + 1;
  salesNode->deleted = &salesGone;
  std::vector<std::string> seen;
  bool opened = false;
  console.WhileBoxOpen([&] {
    if (std::exchange(opened, true)) return;
    // The box's loop: two more events arrive and posted work runs.
    talvo_testing::QueueModify(own, talvo_testing::StorageHandle(), sales, 2);
    talvo_testing::QueueModify(own, talvo_testing::StorageHandle(), 0, 3);
    talvo_testing::WaitForEvents();
    root->EventHandler()->ProcessQueuedEvent();  // as posted work in the loop would
    for (int i = 0; i < 30; ++i) {
      AfxPumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    seen.push_back("queued " + std::to_string(root->EventHandler()->QueuedCount()));
    seen.push_back(salesGone ? "sales gone" : "sales there");
  });
  talvo_testing::QueueModify(other, sales, 0, 3);
  Drain();
  EXPECT_EQ(seen, (std::vector<std::string>{"queued 2", "sales there"}));
  EXPECT_EQ(console.TakeBoxes(),
            (std::vector<RecordedBox>{{u"Database <sales> was modified by another user", u"Attention", 48}}));
  ASSERT_EQ(databases->TalvoChildren().size(), 1u);
  EXPECT_EQ(databases->TalvoChildren()[0], histNode);
  // The view let go of the deleted node once another one is selected.
  Run("select srv01");
  EXPECT_TRUE(salesGone);
  const std::vector<std::u16string>& texts = console.StatusTexts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], u"Database <sales> was deleted");
  EXPECT_EQ(texts.back(), u"The database list was modified");
}

}  // namespace
