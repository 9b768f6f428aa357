// The service root in corvconsole's host against the in-memory service: the
// Java start-up and its refusals (the console goes on), the first connect
// from the taskpad's load, the dialog, disconnect, the root's children,
// commands and taskpad, the search by handle, the remote file choice and
// the service's events reaching the nodes through the event handler.
#include "manager/talvoclient.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "explorer/console/consoledriver.h"
#include "explorer/console/consolehost.h"
#include "explorer/console/propsheet.h"
#include "explorer/console/taskpad.h"
#include "manager/cemcomponent.h"
#include "manager/cemsnapin.h"
#include "manager/dlgmsgdetails.h"
#include "manager/dlgnewdb.h"
#include "manager/dlgvdb.h"
#include "manager/itemdb.h"
#include "manager/itempvdb.h"
#include "manager/iteminstance.h"
#include "manager/itemskarvel.h"
#include "manager/logctl.h"
#include "manager/odbcsetup.h"
#include "manager/tests/odbc_environment.h"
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
// This path and the one in SchemeScript::Store spell out version 8.1. They are the keys the code
// under test reads only as long as SetUp stores 8.1 as the current version.
constexpr const char* kJava = "Software\\Vorn Technology\\VORN Analytic Server\\8.1\\Enterprise Manager\\Java";

// An ASSERT in a helper leaves the helper alone: a failed write marks the test as failed, but the
// caller goes on. The size passed on counts the closing zero, so "8.1" is stored as 4 bytes.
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
  // The scheme fields reach the registry when Store is called. SetUp has already stored the
  // defaults by the time a test body runs, so a test that wants an automatic connect or another
  // password sets the field and stores again before the connect.
  bool automatic = false;
  std::string host = "srv01", user = "admin";
  std::u16string password = u"admin";
  int port = 9595;
  INT_PTR answer = IDOK;
  int shows = 0;

  // Creating the scheme's own key also creates the keys above it, so the parent can be opened
  // right after for the value that names the current scheme. Calling this again overwrites the
  // earlier values, which lets one test move from a good password to a wrong one.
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
    // Eight bytes: the seven letters of "Current" and the closing zero. The text must equal the
    // name of the subkey created above, as it is what points to the scheme.
    RegSetValueEx(schemes, "Current Scheme", 0, REG_SZ, reinterpret_cast<const BYTE*>("Current"), 8);
    RegCloseKey(schemes);
    CString code;
    // The password is encrypted in the service's way first and the result is then sealed, so the
    // stored code has two layers. SetUp points CORVANE_PROTECT_KEY at a private file before it
    // calls Store, which keeps the user's own key out of the tests.
    ASSERT_TRUE(CemSealCode(AfxUtf8FromUtf16(talvo_testing::Encrypted(password)).c_str(), &code));
    text("Host Name", host);
    text("User Name", user);
    text("Code", code.GetString());
    number("Port Number", port);
    // Holds the length of the password and not a plain yes or no: "admin" is stored as 5, and an
    // empty password would be stored as 0.
    number("Remember Password", static_cast<int>(password.size()));
    number("Connect Automatically", automatic ? 1 : 0);
    RegCloseKey(k);
  }
  // The connection dialog's user; any other dialog gets OK.
  CDialog::ModalHook User() {
    // The hook keeps a pointer to this object, so the object must outlive it. Because answer is
    // read when a dialog appears, a test can switch from OK to Cancel between two connects without
    // setting a new hook.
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
  // Registers the snap-in's class factory by hand, so that the host can create the class by its id
  // within this process and no installed library is needed. The cookie is kept for the destructor,
  // which withdraws the registration while the module that made the factory still exists.
  SnapinInProcess() {
    module.GetClassObject(CLSID_Cem, IID_IClassFactory, factory.outVoid());
    CoRegisterClassObject(CLSID_Cem, factory.get(), CLSCTX_INPROC_SERVER, 0, &cookie);
    pages = fs::temp_directory_path() / ("corvmanager-pages-" + std::to_string(getpid()));
    fs::create_directories(pages);
    // The language file and the two pages are copied next to the module path set below. The module
    // file itself is not put there; the path serves to find the files beside it.
    for (const char* f : {"libcorvmanager.09.lang", "SERVICE.HTM", "VDB.HTM"})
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
    // LC_ALL and LC_MESSAGES take precedence over LANG, so they are removed as well. The tests
    // compare English texts word for word and would fail under a developer's own language.
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    // The in-memory service, the product key and the mark that Java has started belong to the
    // whole process and outlive a fixture. They are cleared before the registry is filled, so a
    // test begins from the same state whatever ran before it.
    talvo_testing::Reset();
    ForgetProductKey();
    CemSetJavaStarted(false);
    SetMachineText(kProduct, "CurrentVersion", "8.1");
    SetMachineText("Software\\Vorn Technology\\VORN Analytic Server\\8.1", "Folder", "/opt/corvane/");
    // The Java paths are plain texts for the in-memory service and the settings reader. The tests
    // compare them or pass them on; no Java machine needs to be installed for them.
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
    // The host closes first, while the dialog hook and the protection key are still in place,
    // because a root that is still connected disconnects as it goes and may show a dialog on the
    // way.
    host.Close();
    CDialog::SetModalHook(hookBefore);
    unsetenv("CORVANE_PROTECT_KEY");
    fs::remove_all(protectDir);
    MmcXSetResourceModule(nullptr);
    CemSetJavaStarted(false);
    ForgetProductKey();
  }
  // One string may hold several commands separated by line breaks, and the output of all of them
  // comes back in one list. A failing command marks the test as failed and names the script with
  // its last output line, but the caller goes on.
  std::vector<std::string> Run(const std::string& line) {
    std::vector<std::string> out;
    EXPECT_TRUE(driver.RunScript(line, &out)) << line << ": " << (out.empty() ? "" : out.back());
    return out;
  }
  // Asks the first snap-in for its root node. The returned pointer holds no reference, since the
  // local ones end with the function; it stays usable as long as the host keeps the snap-in.
  // Without a snap-in, or with a root of another class, the result is null.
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
    // Selecting the root loads its page, the page asks for the connect, and the connect is posted
    // work. Without the wait a test would look at the root before the attempt had run. After a
    // successful connect the root is named after the host, so later paths begin with "srv01".
    Run("expand Enterprise Manager\nselect Enterprise Manager\nwait-idle");
    return Root();
  }

  // The order of these members matters, as they end in reverse. The driver goes before the host it
  // points to, the host before the snap-in's module and pages, and the private registry last, so
  // whatever runs during the clean-up still finds it.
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
  // This initializer installs the hook, and the text list is declared before it so that it exists
  // when the hook first writes to it. While the object lives it replaces the scripted user: a
  // connection dialog is answered with OK too, but is not counted in script.shows.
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
  // The page address carries the number under which the root is registered as a receiver. The page
  // finds its way back to this node through that number, which is why the expected text is built
  // from the live root.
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
  // Puts an entry into one line: the command, 1 for the top insertion point or 0 for another, the
  // flags, then name and status text. "32832 0 8" is thus the taskpad command at the view point
  // with flag 8, the menu flag for a check mark, as the taskpad is on.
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
  // SetUp stored the scheme with the automatic connect off, so it is stored again before the
  // snap-in is added; the first attempt reads it from the registry.
  script.Store();
  CTalvoClient* root = AddAndShow();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(script.shows, 0);
  ASSERT_TRUE(root->IsConnected());
  EXPECT_EQ(root->Name(), u"srv01");
  // Image 2 stands for a connected root; the test of Disconnect finds image 1 once the session has
  // ended. The open image follows the same state.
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
  // Connect returns false here because no new session was made, not because something failed. The
  // cleared call list stays empty and no dialog is counted, so the running session has not been
  // touched.
  EXPECT_FALSE(root->Connect());
  EXPECT_TRUE(talvo_testing::Calls().empty());
  EXPECT_EQ(script.shows, 0);
  // Menu 221 while connected.
  std::vector<std::string> menu = Run("menu srv01");
  // Looks for the text anywhere in a menu line. The search for " Connect" with its leading space
  // and capital letter cannot match inside "Disconnect", so the two commands are told apart.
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
  // A search that finds nothing must not change the tree on its way, so the three children are
  // still there.
  EXPECT_EQ(host.ChildTexts(item).size(), 3u);
  // The taskpad off: the child list; on again with a restored view.
  Run("command srv01 32832");
  EXPECT_FALSE(root->TaskpadShown());
  EXPECT_EQ(Run("select srv01\nview").back(), "list");
  // An empty view text leaves the taskpad off, as it was; the text "taskpad" turns it on again.
  // The root therefore keeps its present view when the saved state says nothing.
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
  // The count follows the selection: 0 before the node is shown, 1 while its pane is open, and 0
  // again after the root has been selected. The toolbar goes away along with the pane.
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
  // The pane is not compared until the queue is idle, as the change to the message view may still
  // be waiting there. The expected lines are those CemServiceErrorText makes from the same error:
  // a title with the number, then the message and its details.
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
  // The failure has to be arranged before the snap-in is added, because the connect and the
  // filling of the tree both happen inside AddAndShow. The log is the third child to be made, so
  // Databases and Security are already in the tree and stay, and the session remains connected.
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
  // Closing the host lets the root go without a Disconnect by the user. The list was cleared just
  // before, so a recorded disconnect can only come from the root's own end.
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
    // The result is true although the service refused, because the session did end on this side.
    // The error is shown, yet the root goes back to its first name and image and loses its
    // children and storage. A second call finds nothing to end and returns false.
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
  // Empties the list of earlier messages, so that the comparison after the click sees that one
  // alone.
  host.TakeMessages();
  root->OnClick(3);
  EXPECT_EQ(host.TakeMessages(), std::vector<std::string>{"message: Unsupported task -> ok"});
}

TEST_F(TalvoClientTest, AConfigurationProblemFailsTheSnapinAndTheConsoleGoesOn) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string message;  // the box shown; empty for the details dialog
    // Tells how far the start-up came. With a missing setting it stops before Java is started; a
    // refused version is found after the start, so the mark stays true although the snap-in was
    // not added.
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
    // Runs the set-up again to undo the case: the deleted registry value is written anew, the
    // in-memory service accepts its version once more and the mark for Java is cleared. The next
    // case starts from a complete configuration.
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
  // A failed start leaves the mark false, so the next add has to try again; the first recorded
  // call after it is the initialize. With the mark true, as for the second instance further down,
  // the first call is the create and the initialize is left out.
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
  // A click without a task makes the root show a message. That it still arrives shows that the
  // refused second instance did not take the first one's link to the console with it.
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
  // No snap-in is added in this test, so the product key that CemReadJavaSettings builds on has to
  // be found explicitly.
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
  // The value is copied because the text returned by getenv may be replaced once setenv changes
  // the same variable. At the end an empty copy means the variable is removed again.
  const std::string saved = given != nullptr ? given : "";
  setenv("JAVA_HOME", home.c_str(), 1);
  // The path of the machine is put together from JAVA_HOME although no such file was made. The
  // class path is different: it stays empty until lib/rt.jar exists, and a second read after the
  // file is written finds it.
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
  // The three addresses carry a number that is not in the table, the right number followed by a
  // further "#1", and the largest possible number. Each one must leave the taskpad with an error,
  // and the empty call list then shows that building the page reached no service function.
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
  // Registers the browse component's factory for this process, so that the code under test can
  // create it by its class id. The cookie takes the registration back at the end.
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
    // One entry holds the caption, the file name shown and the listed items, with a blank before
    // each item. "old.n00| db old.n00" means that the name field was filled with old.n00 and the
    // folder lists db and old.n00.
    seen.push_back(std::string(caption.GetString()) + "|" + shown.GetString() + "|" + listed);
    d.GetDlgItem(IDC_BROWSE_FILENAME)->SetWindowText(AfxUtf8FromUtf16(typed).c_str());
    d.SendMessage(WM_COMMAND, typed.empty() ? static_cast<WPARAM>(IDCANCEL) : static_cast<WPARAM>(IDC_BROWSE_OPEN));
    // After Open with a name the service does not have, the dialog is still up. The script notes
    // that and cancels, since DoModal would otherwise not return.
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
  // The path serves as both input and output: it chooses the first folder and name, and is written
  // when a file has been chosen. After the cancel it still holds the earlier choice.
  EXPECT_FALSE(root->BrowseRemoteFile(&path, 0, u"Restore", {}));
  EXPECT_EQ(path, u"/data/db/sales.n00");
  typed = u"sales.n00";
  EXPECT_TRUE(root->BrowseRemoteFile(&path, 0, u"Restore", {}));
  EXPECT_EQ(path, u"/data/db/sales.n00");
  typed.clear();
  // The second argument picks the kind of dialog when no caption is given: 0 gave "Open File"
  // above and 1 gives "Save As". The empty text makes the script cancel.
  EXPECT_FALSE(root->BrowseRemoteFile(&path, 1, nullptr, {}));
  CDialog::SetModalHook(before);
  CoRevokeClassObject(cookie);
  // Four calls give five entries, because the second call adds "stayed" after its own. The list at
  // index 3 belongs to the third call and is not compared.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], "Open File  [srv01]|old.n00| db old.n00");
  EXPECT_EQ(seen[1], "Restore  [srv01]|sales.n00| sales.n00");
  EXPECT_EQ(seen[2], "stayed");
  EXPECT_EQ(seen[4], "Save As  [srv01]|sales.n00| sales.n00");
}


// ---------------------------------------------------------------- the service's events

// Beeps the handler asks for, counted.
struct CountingBeeps final : CBeepServiceA {
  // Counts in place of making a sound. The event tests set it back to 0 before each case.
  int count = 0;
  void Beep(UINT) override { ++count; }
};

// Every delivered event handled on this thread.
void DrainEvents(CTalvoClient* root) {
  // First waits until the service has handed over its events, then handles them by pumping
  // messages on the calling thread. Both the handler's queue and the message window must be empty,
  // as an event may have left the one and still wait in the other. The loop gives up after 500
  // rounds of 10 ms, about 5 seconds.
  talvo_testing::WaitForEvents();
  for (int i = 0; i < 500; ++i) {
    AfxPumpMessages();
    if (root->EventHandler()->QueuedCount() == 0 && root->MessageWindow().PendingCount() == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "events still queued";
}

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
    // The list's own nodes make way for the stand-ins (expanded once, it
    // is not populated again).
    Run("expand srv01/Databases");
    // The list has been expanded once by now, so taking its nodes away does not make it read the
    // service again. Were they left in place, two nodes would carry the same handle and an event
    // could go to the wrong one.
    for (CItemTalvo* own : databases->TalvoChildren()) own->RemoveFromParent();
    salesNode = RecordingEventNode::Add(databases, CemNode::Database, u"sales", sales);
    ASSERT_NE(salesNode, nullptr);
    salesNode->configuration = talvo_testing::ConfigHandle(sales);
    histNode = RecordingEventNode::Add(databases, CemNode::PVDB, u"hist", hist);
    instNode = RecordingEventNode::Add(salesNode, CemNode::Instance, u"inst1", inst);
    odbcNode = RecordingEventNode::Add(instNode, CemNode::Odbc, u"odbc1", 9001);
    ASSERT_TRUE(histNode != nullptr && instNode != nullptr && odbcNode != nullptr);
    // The host's console and view are held by reference while the recording console stands in for
    // them. The exchange comes after the tree is built, so the set-up's own texts are not in the
    // record.
    hostConsole = ComPtr<IConsole2>(MmcXGlobalConsole());
    hostView = ComPtr<IConsole2>(MmcXActiveComponent());
    MmcXSetGlobalConsole(&console);
    MmcXSetActiveComponent(&console);
    beepsBefore = AfxSetBeepService(&beeps);
  }
  void TearDown() override {
    AfxSetBeepService(beepsBefore);
    // The host gets its own console back, and the extra references are dropped, before the base
    // class closes it. The recording console is a member of this fixture and must not be the
    // global one after it ends.
    MmcXSetGlobalConsole(hostConsole.get());
    MmcXSetActiveComponent(hostView.get());
    hostConsole = ComPtr<IConsole2>();
    hostView = ComPtr<IConsole2>();
    TalvoClientTest::TearDown();
  }
  void Drain() { DrainEvents(root); }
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
  // A client handle other than the root's own stands for another user. Adding 1 is enough, since
  // the handler compares the number of the sender with its own.
  int32_t other = root->ClientHandle() + 1;
  int32_t later = talvo_testing::AddView(sales, u"inst2");
  talvo_testing::QueueLog(other, later, u"first\n");
  talvo_testing::QueueLog(other, later, u"second\n");
  talvo_testing::QueueLog(other, inst, u"own node\n");
  Drain();
  // The two lines for inst2 share one entry, as the buffer is kept by instance handle. The line
  // for inst1 went straight to its node and is the last one to set a status text.
  ASSERT_EQ(root->EventHandler()->BufferedLogs().size(), 1u);
  EXPECT_EQ(root->EventHandler()->BufferedLogs()[0].handle, later);
  EXPECT_EQ(instNode->log, (std::vector<CLogStr>{{u"own node\n", 0}}));
  EXPECT_EQ(LastStatus(), u"Received log for <inst1>");
  // The node appears and shows its taskpad: the kept lines are its log.
  RecordingEventNode* laterNode = RecordingEventNode::Add(salesNode, CemNode::Instance, u"inst2", later);
  ASSERT_NE(laterNode, nullptr);
  LPOLESTR type = nullptr;
  LONG options = 0;
  // The console makes this call when it is about to show a node, so the test makes it directly. It
  // is the moment at which the node collects the lines kept for its handle, in their order, and
  // the buffer is emptied.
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
  // The calls to QueueModify give the sender, the handle, a child's handle and the kind of change:
  // 1 for added, 2 for deleted and 3 for modified. Style 48 is the exclamation icon. Another
  // user's change to a shown database opens a box; the same change to one not shown goes to the
  // status line. A beep goes with announcements of other users' actions.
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
    // The dash is a marker: if it is still the last status text afterwards, the event has set
    // none. Boxes, beeps and reactions are cleared for the same reason, so a case sees nothing of
    // the one before.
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
  // The nodes set these flags as they end. Asking the flag is the way to learn about it, since the
  // pointer to a deleted node may no longer be used.
  salesNode->deleted = &salesGone;
  instNode->deleted = &instGone;
  // The instance first, by another client, its database shown.
  Run("select srv01/Databases/sales");
  // A deletion is reported under the parent's handle with the child's as the third value: here the
  // instance is gone from sales. The sender is another client and sales is shown, hence a box
  // rather than a status text.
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
  // Three remembered logins that differ in host or database: the one that must go, one for another
  // database on the same host, and one for the same database name on another host. Together they
  // show that both names count when the keys are removed.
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
  // Walking the storage hands over an object for each database, and the caller owns them. The one
  // for sales is kept for the deletion, and the others are deleted on the way.
  for (CDatabaseN* d = storage->getFirstDatabase(); d != nullptr; d = storage->getNextDatabase()) {
    if (d->getHandle() == sales)
      database = d;
    else
      delete d;
  }
  ASSERT_NE(database, nullptr);
  // The deletion goes through the service, which then reports it like one by the console's own
  // client. That is why the result is a status text without "by another user", and why the node
  // stays until Drain has handled the report.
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
    // The exchange lets the body run once, should a further box open while this one is up. Without
    // it the events would be queued again.
    if (std::exchange(opened, true)) return;
    // The box's loop: two more events arrive and posted work runs.
    talvo_testing::QueueModify(own, talvo_testing::StorageHandle(), sales, 2);
    talvo_testing::QueueModify(own, talvo_testing::StorageHandle(), 0, 3);
    talvo_testing::WaitForEvents();
    // Calls the handler while it is still inside the event whose box is open. It must take nothing
    // from the queue: the open event belongs to sales, and the waiting one deletes that node.
    // Handling it now would end the node under the code that is using it.
    root->EventHandler()->ProcessQueuedEvent();  // as posted work in the loop would
    // Thirty rounds of 10 ms cover about three of the message window's 100 ms ticks, so posted
    // work has its chance to run. Two events still queued and the node still there show that it
    // held back.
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
  // The last two status texts have the order in which the events were queued: first the deletion,
  // then the change to the list.
  EXPECT_EQ(texts[texts.size() - 2], u"Database <sales> was deleted");
  EXPECT_EQ(texts.back(), u"The database list was modified");
}

// ---------------------------------------------------------------- databases

// A connected root over databases of every kind; boxes and status texts go
// to a recording console.
class DatabaseNodesTest : public TalvoClientTest {
 protected:
  void SetUp() override {
    TalvoClientTest::SetUp();
    script.automatic = true;
    script.Store();
    // The fields choose the kinds of node to expect. sales has a path, a host and a size; missing
    // and unknown have the configuration states 3 and 0; hist has PvdbState 2, which makes it a
    // snapshot database; odd has a PvdbState that the list does not support.
    sales = talvo_testing::AddDatabase(u"sales", {{"Path", std::u16string(u"/data/")},
                                                  {"Host", std::u16string(u"srv01")},
                                                  {"PrimaryFileSize", 12.5}});
    main = talvo_testing::AddView(sales, u"sales_1", {{"MainView", true}});
    talvo_testing::AddView(sales, u"sales_2");
    talvo_testing::AddSkarvel(sales, u"sect");
    missing = talvo_testing::AddDatabase(u"missing", {{"State", int32_t{3}}});
    talvo_testing::AddDatabase(u"unknown", {{"State", int32_t{0}}});
    int32_t hist = talvo_testing::AddDatabase(u"hist", {{"PvdbState", int32_t{2}}});
    talvo_testing::AddView(hist, u"hist_main", {{"MainView", true}});
    talvo_testing::AddView(hist, u"hist_2");
    talvo_testing::AddDatabase(u"odd", {{"PvdbState", int32_t{7}}});
    root = AddAndShow();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(root->IsConnected());
    hostConsole = ComPtr<IConsole2>(MmcXGlobalConsole());
    hostView = ComPtr<IConsole2>(MmcXActiveComponent());
    // The recording console is set before the list is expanded, because reading the list is what
    // brings up the box about "odd". That box is put aside in setupBoxes, so the tests begin with
    // an empty record.
    MmcXSetGlobalConsole(&console);
    MmcXSetActiveComponent(&console);
    Run("expand srv01/Databases");
    databases = dynamic_cast<CItemDBS*>(root->TalvoChildren().at(0));
    ASSERT_NE(databases, nullptr);
    setupBoxes = console.TakeBoxes();
  }
  void TearDown() override {
    MmcXSetGlobalConsole(hostConsole.get());
    MmcXSetActiveComponent(hostView.get());
    hostConsole = ComPtr<IConsole2>();
    hostView = ComPtr<IConsole2>();
    TalvoClientTest::TearDown();
  }
  CItemDB* Database(const char16_t* name) {
    for (CItemTalvo* child : databases->TalvoChildren())
      if (child->Name() == name) return dynamic_cast<CItemDB*>(child);
    return nullptr;
  }
  // Starts from 0 and expects the call to succeed. The last two arguments are FALSE in all these
  // checks, so one call differs from another in the node and the command alone.
  UINT State(CItemTalvo* node, LONG command) {
    UINT state = 0;
    EXPECT_EQ(node->GetCommandState(command, &state, FALSE, FALSE), S_OK);
    return state;
  }
  void Drain() { DrainEvents(root); }
  // Picks the recorded calls that begin with a name. The class name belongs to the prefix, so
  // calls of other objects with a method of the same name are left out.
  std::vector<std::string> CallsOf(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : talvo_testing::Calls())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

  std::vector<std::u16string> Names(CItemTalvo* node) {
    std::vector<std::u16string> out;
    for (CItemTalvo* child : node->TalvoChildren()) out.push_back(child->Name());
    return out;
  }

  int32_t sales = 0, main = 0, missing = 0;
  CTalvoClient* root = nullptr;
  CItemDBS* databases = nullptr;
  std::vector<RecordedBox> setupBoxes;
  RecordingConsole console;
  ComPtr<IConsole2> hostConsole, hostView;
};

TEST_F(DatabaseNodesTest, TheListShowsEachDatabaseOfAKnownKindWithItsColumns) {
  // The service has five databases, but odd is of an unsupported kind and gets no node. The
  // remaining four are sorted by name and not in the order in which they were added.
  EXPECT_EQ(Names(databases), (std::vector<std::u16string>{u"hist", u"missing", u"sales", u"unknown"}));  // sorted
  EXPECT_EQ(host.ChildTexts(host.FindPath("srv01/Databases")).size(), 4u);
  EXPECT_EQ(setupBoxes, (std::vector<RecordedBox>{{u"Database type odd is not supported", u"Warning", 48}}));
  struct Row {
    const char16_t* name;
    CemNode kind;
    const char16_t* columns[5];
  } rows[] = {{u"sales", CemNode::Database, {u"sales", u"/data/", u"srv01", u" 12.50", u"undefined name"}},
              {u"missing", CemNode::Database, {u"missing", u"", u"localhost", u"Missing file(s)", u"undefined name"}},
              {u"unknown", CemNode::Database, {u"unknown", u"", u"localhost", u"Unknown Database state", u"undefined name"}},
              {u"hist", CemNode::PVDB, {u"hist", u"", u"localhost", u"  0.00", u"undefined name"}}};
  for (const Row& r : rows) {
    CItemDB* node = Database(r.name);
    ASSERT_NE(node, nullptr) << AfxUtf8FromUtf16(r.name);
    EXPECT_EQ(node->Kind(), r.kind);
    // The fourth column shows the size with two decimals in a field of six, so 12.5 becomes "
    // 12.50", or a text in place of the size when the state is not a good one. A database without
    // a host shows "localhost", and column 4 lies past the last real one.
    for (int c = 0; c < 5; ++c) EXPECT_EQ(node->GetColumnText(c), r.columns[c]) << AfxUtf8FromUtf16(r.name) << c;
  }
  // A snapshot database never lists its main instance.
  Run("expand srv01/Databases/hist");
  EXPECT_EQ(Names(Database(u"hist")), std::vector<std::u16string>{u"hist_2"});
  // The list's columns and the event handler's lookups.
  Run("select srv01/Databases");
  EXPECT_EQ(databases->FindByConfigurationHandle(talvo_testing::ConfigHandle(missing)), Database(u"missing"));
  EXPECT_EQ(databases->FindByConfigurationHandle(987654), nullptr);
  EXPECT_EQ(CemFindByHandle(root, sales), Database(u"sales"));
  // A database the service reports is added by its handle.
  int32_t added = talvo_testing::AddDatabase(u"later");
  // The node is made from the handle and put into its sorted place: "later" comes after "hist" and
  // so gets index 1. A handle the service does not know gives null and leaves the list as it was.
  EXPECT_EQ(databases->AddDatabaseByHandle(added), Database(u"later"));
  EXPECT_EQ(databases->AddDatabaseByHandle(987654), nullptr);
  EXPECT_EQ(Names(databases)[1], u"later");
  EXPECT_EQ(host.ChildTexts(host.FindPath("srv01/Databases")).size(), 5u);
}

TEST_F(DatabaseNodesTest, CommandStatesFollowTheListTheMainInstanceAndTheLocks) {
  CItemDB* salesNode = Database(u"sales");
  CItemDB* missingNode = Database(u"missing");
  ASSERT_TRUE(salesNode != nullptr && missingNode != nullptr);
  Run("expand srv01/Databases/sales\nexpand srv01/Databases/missing");
  EXPECT_EQ(Names(salesNode), (std::vector<std::u16string>{u"sales_1", u"sales_2", u"sect"}));
  EXPECT_EQ(salesNode->TalvoChildren().at(2)->Kind(), CemNode::SkarvelInstance);
  EXPECT_EQ(salesNode->MainInstance(), CemFindByHandle(salesNode, main));
  EXPECT_EQ(salesNode->FindInstanceHandle(u"sales_1"), main);
  // The search for an instance compares the exact letters, so another case gives 0, the value for
  // not found.
  EXPECT_EQ(salesNode->FindInstanceHandle(u"SALES_1"), 0);
  // The name is the database's with the first free number: sales_1 and sales_2 are taken, so 3
  // follows. A database without instances starts at 1.
  EXPECT_EQ(salesNode->MakeUniqueInstanceName(), u"sales_3");
  EXPECT_EQ(missingNode->MakeUniqueInstanceName(), u"missing_1");
  struct Case {
    CItemTalvo* node;
    LONG command;
    UINT state;
  } cases[] = {{databases, ID_CEM_NEW_DATABASE, ENABLED},       {databases, ID_CEM_ADD_DATABASE, ENABLED},
               {databases, ID_CEM_IMPORT_EXPORT, ENABLED},      {databases, ID_CEM_COMPACT, INDETERMINATE},
               {salesNode, ID_CEM_DRIVE_CONFIGURATION, ENABLED}, {salesNode, ID_CEM_NEW_INSTANCE, ENABLED},
               {salesNode, ID_CEM_COMPACT, ENABLED},             {missingNode, ID_CEM_COMPACT, INDETERMINATE},
               {salesNode, ID_CEM_DELETE_DATABASE, ENABLED},     {salesNode, ID_CEM_START, INDETERMINATE}};
  for (const Case& c : cases) EXPECT_EQ(State(c.node, c.command), c.state) << c.command;
  // An empty list offers no import/export.
  ComPtr<IXNode> empty;
  // A list node made without a storage has no databases. It shows that the command depends on the
  // content of the list and not on the kind of node.
  ASSERT_EQ(CemNewDatabasesNode(nullptr, 0, empty.out()), S_OK);
  EXPECT_EQ(State(dynamic_cast<CItemTalvo*>(empty.get()), ID_CEM_IMPORT_EXPORT), static_cast<UINT>(INDETERMINATE));
  // Locked by another client: no delete, and busy once refreshed (no compact).
  std::unique_ptr<CDatabaseN> other;
  // Fetches a second object for the same database, apart from the one the node uses, so that its
  // lock counts as another client's. Objects for the other databases belong to the caller as well
  // and are deleted in the loop.
  for (CDatabaseN* d = root->Storage()->getFirstDatabase(); d != nullptr; d = root->Storage()->getNextDatabase()) {
    if (d->getHandle() == sales && !other)
      other.reset(d);
    else
      delete d;
  }
  ASSERT_TRUE(other);
  std::unique_ptr<CDatabaseEntry> lock(other->lock());
  ASSERT_TRUE(lock);
  // Delete asks the service about the lock at the moment of the query, so it is gray at once.
  // Compact relies on the remembered busy state, which does not change until RefreshState has run.
  EXPECT_EQ(State(salesNode, ID_CEM_DELETE_DATABASE), static_cast<UINT>(INDETERMINATE));
  salesNode->RefreshState();
  EXPECT_TRUE(salesNode->Busy());
  EXPECT_EQ(State(salesNode, ID_CEM_COMPACT), static_cast<UINT>(INDETERMINATE));
  other->unlock(lock.get(), false);
  // A negative configuration state is busy too; a failing lock query grays Delete.
  talvo_testing::SetField(talvo_testing::ConfigHandle(sales), "State", int32_t{-1});
  salesNode->RefreshFromService();
  EXPECT_TRUE(salesNode->Busy());
  talvo_testing::SetField(talvo_testing::ConfigHandle(sales), "State", int32_t{1});
  salesNode->RefreshFromService();
  EXPECT_FALSE(salesNode->Busy());
  // The arranged failure is used up by one call. The first query finds the lock state unknown and
  // grays the command; the second reaches the service again and offers it, so a passing fault is
  // not remembered.
  talvo_testing::FailNext("CDatabaseN::isLocked", CTalvoError(9, "Gone", ""));
  EXPECT_EQ(State(salesNode, ID_CEM_DELETE_DATABASE), static_cast<UINT>(INDETERMINATE));
  EXPECT_EQ(State(salesNode, ID_CEM_DELETE_DATABASE), static_cast<UINT>(ENABLED));
}

TEST_F(DatabaseNodesTest, CompactAndDeleteAskFirstAndTheDeletedDatabaseLeavesWithTheServicesReport) {
  CItemDB* salesNode = Database(u"sales");
  ASSERT_NE(salesNode, nullptr);
  Run("expand srv01/Databases/sales");
  console.TakeBoxes();
  talvo_testing::ClearCalls();
  // The two answers go with two runs of the command. Both ask the same question, but a single
  // compact is recorded, so No must have stopped the first run. In the box the second button, No,
  // is the default.
  console.QueueAnswer(IDNO);
  EXPECT_EQ(salesNode->OnCommand(ID_CEM_COMPACT), S_OK);
  console.QueueAnswer(IDYES);
  EXPECT_EQ(salesNode->OnCommand(ID_CEM_COMPACT), S_OK);
  EXPECT_EQ(CallsOf("CDatabaseView::compact"), std::vector<std::string>{"CDatabaseView::compact()"});
  const std::u16string compactText =
      u"The time required to compact a database varies, depending\non the database size and the amount of unused "
      u"space.\n\nDo you wish to continue?";
  EXPECT_EQ(console.TakeBoxes(),
            (std::vector<RecordedBox>{{compactText, u"Warning", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2},
                                      {compactText, u"Warning", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2}}));
  // Events left over from the compact are handled here, so that they do not mix with those of the
  // deletion.
  Drain();
  // Delete: No keeps it; Yes asks the service, and its report removes the node.
  console.QueueAnswer(IDNO);
  salesNode->OnCommand(ID_CEM_DELETE_DATABASE);
  EXPECT_TRUE(talvo_testing::Exists(sales));
  console.QueueAnswer(IDYES);
  salesNode->OnCommand(ID_CEM_DELETE_DATABASE);
  EXPECT_EQ(console.TakeBoxes(), (std::vector<RecordedBox>{
                                     {u"Do you really want to delete database <sales> ?", u"Attention", MB_YESNO | MB_ICONEXCLAMATION},
                                     {u"Do you really want to delete database <sales> ?", u"Attention", MB_YESNO | MB_ICONEXCLAMATION}}));
  EXPECT_FALSE(talvo_testing::Exists(sales));
  EXPECT_NE(std::find(console.StatusTexts().begin(), console.StatusTexts().end(), u"Deleting database <sales>"),
            console.StatusTexts().end());
  EXPECT_NE(Database(u"sales"), nullptr);  // until the service reports it
  // The command leaves the node in the tree; the service's report of the deletion takes it out. A
  // change by this console and one by another client are thus shown in the same way.
  Drain();
  EXPECT_EQ(Database(u"sales"), nullptr);
  EXPECT_EQ(Names(databases), (std::vector<std::u16string>{u"hist", u"missing", u"unknown"}));
  EXPECT_EQ(host.ChildTexts(host.FindPath("srv01/Databases")).size(), 3u);
  // A service error of a command is shown.
  CItemDB* missingNode = Database(u"missing");
  talvo_testing::FailNext("CDatabaseN::deleteDatabase", CTalvoError(11, "Refused", "in use"));
  console.QueueAnswer(IDYES);
  DetailsShown details;
  // The user agrees, but the service refuses. The command must catch the error and show it in the
  // details dialog, since an error that went on would end in the console's own code.
  missingNode->OnCommand(ID_CEM_DELETE_DATABASE);
  EXPECT_EQ(details.shown, std::vector<std::string>{"Service Message|Refused|in use"});
}

TEST_F(DatabaseNodesTest, AnExistingFileIsAddedByItsNameAndKindAndAnotherExtensionAsksAgain) {
  talvo_testing::AddFile(u"/data/old/HIST2.tree", {1});
  talvo_testing::AddFile(u"/data/old/big.N00", {1});
  talvo_testing::AddFile(u"/data/old/notes.txt", {1});
  ComPtr<IUnknown> factory;
  DWORD cookie = 0;
  ASSERT_EQ(CorvbrowseModule().GetClassObject(CLSID_CorvaneBrowse, IID_IClassFactory, factory.outVoid()), S_OK);
  ASSERT_EQ(CoRegisterClassObject(CLSID_CorvaneBrowse, factory.get(), CLSCTX_INPROC_SERVER, 0, &cookie), S_OK);
  std::vector<std::u16string> typed;
  std::vector<std::string> captions;
  auto before = CDialog::SetModalHook([&](CDialog& d) {
    if (dynamic_cast<CBrowseWnd*>(&d) == nullptr) {
      d.SendMessage(WM_COMMAND, IDOK);
      return;
    }
    CString caption;
    d.GetWindowText(caption);
    captions.push_back(caption.GetString());
    // The names are used one per dialog. When none is left the script cancels, which is how the
    // third case, with no names, stands for a user who closes the dialog at once.
    std::u16string next = typed.empty() ? u"" : typed.front();
    if (!typed.empty()) typed.erase(typed.begin());
    d.GetDlgItem(IDC_BROWSE_FILENAME)->SetWindowText(AfxUtf8FromUtf16(next).c_str());
    d.SendMessage(WM_COMMAND, next.empty() ? static_cast<WPARAM>(IDCANCEL) : static_cast<WPARAM>(IDC_BROWSE_OPEN));
    if (!d.IsModalEnded()) d.SendMessage(WM_COMMAND, IDCANCEL);
  });
  struct Case {
    std::vector<std::u16string> typed;
    std::vector<RecordedBox> boxes;
    const char16_t* added;  // null: nothing kept
    int32_t pvdbState;
  } cases[] = {
      {{u"/data/old/notes.txt", u"/data/old/HIST2.tree"},
       {{u"The selected file\n/data/old/notes.txt\nis not a database file.", u"Attention !!!", MB_ICONEXCLAMATION}},
       u"HIST2",
       2},
      {{u"/data/old/big.N00"}, {}, u"big", 1},
      {{}, {}, nullptr, 0},
  };
  for (const Case& c : cases) {
    typed = c.typed;
    talvo_testing::ClearCalls();
    EXPECT_EQ(databases->OnCommand(ID_CEM_ADD_DATABASE), S_OK);
    EXPECT_EQ(console.TakeBoxes(), c.boxes);
    std::vector<std::string> unlocks = CallsOf("CDatabaseStorage::unlockNewDatabase");
    // Each case gives its lock on the new entry back exactly once, the cancelled one too. The
    // recorded call ends in two flags: the first says whether the entry is kept, and the second is
    // true here for an existing file and false for a new database.
    ASSERT_EQ(unlocks.size(), 1u);
    EXPECT_NE(unlocks[0].find(c.added != nullptr ? ",true,true)" : ",false,true)"), std::string::npos) << unlocks[0];
    if (c.added == nullptr) continue;
    int32_t made = talvo_testing::FindDatabase(c.added);
    ASSERT_NE(made, 0) << AfxUtf8FromUtf16(c.added);
    EXPECT_EQ(std::get<std::u16string>(talvo_testing::Field(made, "Path")), u"/data/old/");
    EXPECT_EQ(std::get<int32_t>(talvo_testing::Field(made, "PvdbState")), c.pvdbState);
    EXPECT_EQ(console.StatusTexts().back(), u"Creating database " + std::u16string(c.added) + u" ...");
    Drain();  // the service's report adds its node
    ASSERT_NE(Database(c.added), nullptr);
    EXPECT_EQ(Database(c.added)->Kind(), c.pvdbState == 2 ? CemNode::PVDB : CemNode::Database);
  }
  // The first case shows the dialog twice and the two others once each, which makes four.
  EXPECT_EQ(captions.size(), 4u);
  EXPECT_EQ(captions[0], "Add existing database  [srv01]");
  CDialog::SetModalHook(before);
  CoRevokeClassObject(cookie);
}

TEST_F(DatabaseNodesTest, ImportExportLoadsTheTaskLibraryByNameAndCallsItsEntry) {
  struct Case {
    std::string file;
    std::vector<RecordedBox> boxes;
  } cases[] = {
      {"/nonexistent/libtaskcore.so",
       {{u"Cannot load /nonexistent/libtaskcore.so.\nThe file was not found", u"Error", MB_ICONSTOP}}},
      {"libm.so.6", {{u"Cannot find entry Executetaskcore\nin module libm.so.6", u"Error", MB_ICONSTOP}}},
      {CORVMANAGER_TASK_ENTRY, {}},
  };
  // Held here too, so the calls it counted outlive the command's release.
  void* entry = dlopen(CORVMANAGER_TASK_ENTRY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(entry, nullptr);
  // Loading the same library again gives the copy already in memory, so these two functions read
  // the counter and text that the command's own call has changed.
  auto calls = reinterpret_cast<int (*)()>(dlsym(entry, "TaskEntryCalls"));
  auto last = reinterpret_cast<const char* (*)()>(dlsym(entry, "TaskEntryLastText"));
  ASSERT_TRUE(calls != nullptr && last != nullptr);
  for (const Case& c : cases) {
    CemSetTaskLibraryFile(c.file);
    EXPECT_EQ(databases->OnCommand(ID_CEM_IMPORT_EXPORT), S_OK);
    EXPECT_EQ(console.TakeBoxes(), c.boxes) << c.file;
  }
  // Three commands ran, but two of them ended in a box before reaching the entry. The one call
  // passed an empty text.
  EXPECT_EQ(calls(), 1);
  EXPECT_STREQ(last(), "");
  EXPECT_EQ(root->OnCommand(ID_CEM_ROOT_IMPORT_EXPORT), S_OK);  // the root's command too
  EXPECT_EQ(calls(), 2);
  // The setting is put back before the handle is closed, so that later tests do not load the task
  // library of this one.
  CemSetTaskLibraryFile("");
  dlclose(entry);
}

TEST_F(DatabaseNodesTest, NewDatabaseFillsTheLockedEntryAtOkAndCancelGivesItBackUnkept) {
  struct Case {
    const char* name;
    const char* location;
    bool timeTravel;
    WPARAM button;
  } cases[] = {{"newdb", "/data/new/", true, IDOK}, {"", "/data/x/", false, IDOK}, {"other", "/data/o/", false, IDCANCEL}};
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    CDialog::ModalHook before = CDialog::SetModalHook([&](CDialog& d) {
      auto* dialog = dynamic_cast<CDlgNewDB*>(&d);
      if (dialog == nullptr) {
        d.SendMessage(WM_COMMAND, IDCANCEL);
        return;
      }
      CString caption;
      d.GetWindowText(caption);
      seen.push_back(std::string(caption.GetString()) + " ok " + std::to_string(d.GetDlgItem(IDOK)->IsWindowEnabled()));
      d.GetDlgItem(IDC_NEWDB_NAME)->SetWindowText(c.name);
      d.GetDlgItem(IDC_NEWDB_LOCATION)->SetWindowText(c.location);
      if (c.timeTravel) static_cast<CButton*>(d.GetDlgItem(IDC_NEWDB_TIME_TRAVEL))->SetCheck(BST_CHECKED);
      seen.push_back("ok " + std::to_string(d.GetDlgItem(IDOK)->IsWindowEnabled()));
      // OK stays disabled without a name: the user can only cancel.
      d.SendMessage(WM_COMMAND, d.GetDlgItem(IDOK)->IsWindowEnabled() ? c.button : static_cast<WPARAM>(IDCANCEL));
    });
    talvo_testing::ClearCalls();
    databases->OnCommand(ID_CEM_NEW_DATABASE);
    CDialog::SetModalHook(before);
    // A database is kept if OK was pressed and a name was there. The second case asks for OK with
    // an empty name, but the button is disabled, so the script cancels and the entry is given back
    // unkept like the third.
    const bool kept = c.button == IDOK && *c.name != 0;
    EXPECT_EQ(seen, (std::vector<std::string>{"New Database ok 0", std::string("ok ") + (*c.name != 0 ? "1" : "0")}));
    std::vector<std::string> unlocks = CallsOf("CDatabaseStorage::unlockNewDatabase");
    ASSERT_EQ(unlocks.size(), 1u);
    EXPECT_NE(unlocks[0].find(kept ? ",true,false)" : ",false,false)"), std::string::npos) << unlocks[0];
    if (!kept) continue;
    int32_t made = talvo_testing::FindDatabase(AfxUtf16FromUtf8(c.name));
    ASSERT_NE(made, 0);
    EXPECT_EQ(std::get<std::u16string>(talvo_testing::Field(made, "Path")), AfxUtf16FromUtf8(c.location));
    // Time travel is what makes the new database a snapshot one: PvdbState 2 with the box checked,
    // 1 without it.
    EXPECT_EQ(std::get<int32_t>(talvo_testing::Field(made, "PvdbState")), c.timeTravel ? 2 : 1);
    EXPECT_EQ(console.StatusTexts().back(), u"Creating database newdb ...");
    Drain();
    EXPECT_NE(Database(u"newdb"), nullptr);
  }
}

TEST(OdbcSetupLinkTest, OnlyTheManagersOwnDataSourcesOfTheDatabaseCount) {
  const std::u16string sep(1, char16_t{0x7F});
  // An entry is made of fields that end in the separator, the last one included. An empty
  // description still has its separator, so the fields after it keep their places.
  auto entry = [&](const char16_t* name, const char16_t* description, const char16_t* connection) {
    return std::u16string(name) + sep + description + sep + connection + sep;
  };
  struct Case {
    std::u16string entry;
    bool managed;
  } cases[] = {
      {entry(u"SRV01-sales", u"Created by VORN Enterprise Manager DB: sales", u"c1"), true},
      {entry(u"srv01-sales", u"created by vorn enterprise manager, DB: sales", u"c1"), true},
      {entry(u"srv01-sales", u"Created by VORN Enterprise Manager DB: other", u"c1"), false},
      {entry(u"srv02-sales", u"Created by VORN Enterprise Manager DB: sales", u"c1"), false},
      {entry(u"srv01-sales", u"sales on c1 listening on port 6001 DB: sales", u"c1"), false},
      {entry(u"srv01-sales", u"", u"c1"), false},
      {u"srv01-sales", false},
  };
  // An entry counts when its name begins with the host, its description says that the manager made
  // it, and the database named there fits; letter case plays no part. Row 1 differs from row 3 in
  // the database and from row 4 in the host. An entry with nothing but a name has no description
  // and does not count.
  for (const Case& c : cases) EXPECT_EQ(IsManagedDataSource(c.entry, u"srv01", u"sales"), c.managed) << AfxUtf8FromUtf16(c.entry);
  std::u16string field;
  // Fields are counted from 0, so 2 is the connection. An empty field and one past the end both
  // give false, and the caller need not tell them apart.
  EXPECT_TRUE(GetSourceField(entry(u"a", u"b", u"c"), 2, &field));
  EXPECT_EQ(field, u"c");
  EXPECT_FALSE(GetSourceField(entry(u"a", u"", u"c"), 1, &field));
  EXPECT_FALSE(GetSourceField(entry(u"a", u"b", u"c"), 3, &field));
  EXPECT_EQ(MakeDsnName(u"srv01:6001", u"sales_1"), u"dsn://srv01:6001/sales_1");
  // A library that is not there, or not ours, is said once and nothing is done.
  RecordingConsole console;
  ComPtr<IConsole2> before(MmcXGlobalConsole());
  MmcXSetGlobalConsole(&console);
  for (const char* file : {"/nonexistent/libvornodbcsetup.so", "libm.so.6"}) {
    CemSetOdbcSetupLibrary(file);
    // A fresh link for each file. Its first call fails and shows the box; the two after it fail
    // quietly, so there are two boxes for six calls. A removal gives -1 when the library cannot be
    // used, which differs from 0 for nothing to remove.
    OdbcSetupLink link;
    EXPECT_FALSE(link.LoadSetupLibrary());
    EXPECT_FALSE(link.AddDataSource(u"x", u"c", u"d", 1, u""));
    EXPECT_EQ(link.RemoveDatabaseDataSources(u"srv01", u"sales"), -1);
  }
  // The library's path is a setting for the whole program, and the environment set it once at the
  // start. It has to be set again for the tests that follow.
  CemSetOdbcSetupLibrary(VORNODBCSETUP_PATH);
  MmcXSetGlobalConsole(before.get());
  EXPECT_EQ(console.TakeBoxes(),
            (std::vector<RecordedBox>{
                {u"Cannot load /nonexistent/libvornodbcsetup.so.\nDSN will not be updated.", u"Error", MB_ICONSTOP},
                {u"Invalid version of libm.so.6.\nDSN will not be updated.", u"Error", MB_ICONSTOP}}));
}

TEST_F(DatabaseNodesTest, AnInstanceGetsItsDataSourceAndADeletedDatabaseTakesTheManagersOwn) {
  auto read = [](const std::string& name) {
    std::ifstream in(OdbcTestFile(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // Two sources that were there before: one carries the manager's own description and one a user's
  // that also ends in "DB: sales". The second shows that the database name alone is not enough for
  // a removal.
  OdbcTestPut("user.ini",
              "[srv01-sales-old]\nDriver=Corvane ODBC Driver\nDescription=Created by VORN Enterprise Manager DB: sales\n"
              "Connection=oldconn\n\n"
              "[srv01-mine]\nDriver=Corvane ODBC Driver\nDescription=My own DB: sales\nConnection=mine\n");
  int32_t second = talvo_testing::FindChild(sales, u"sales_2");
  // The fields are set before the database is expanded, because the data source is written when
  // the node of the instance is made, with the connection it has then.
  talvo_testing::SetField(second, "Connection", std::u16string(u"srv01:6002"));
  talvo_testing::SetField(second, "Host", std::u16string(u"srv01"));
  Run("expand srv01/Databases/sales");
  CItemDB* salesNode = Database(u"sales");
  ASSERT_NE(salesNode, nullptr);
  std::string sources = read("user.ini");
  EXPECT_NE(sources.find("[dsn://srv01:6002/sales_2]"), std::string::npos) << sources;
  EXPECT_NE(sources.find("sales_2 on srv01:6002 listening on port 5002"), std::string::npos) << sources;
  EXPECT_NE(read("corvane.ini").find("srv01:6002"), std::string::npos);
  // Seen again (the service reports it anew): brought up to date, no message.
  salesNode->AddInstanceByHandle(second);
  EXPECT_EQ(console.TakeBoxes(), std::vector<RecordedBox>{});
  // The database's deletion takes only what the manager made for it.
  EXPECT_EQ(RemoveDatabaseDataSources(salesNode), 1);
  sources = read("user.ini");
  EXPECT_EQ(sources.find("[srv01-sales-old]"), std::string::npos) << sources;
  EXPECT_NE(sources.find("[srv01-mine]"), std::string::npos);
  EXPECT_NE(sources.find("[dsn://srv01:6002/sales_2]"), std::string::npos);
  EXPECT_EQ(RemoveDatabaseDataSources(salesNode), 0);
  // The folder is shared by the whole test program, so the file is left empty as it was found.
  OdbcTestPut("user.ini", "");
}

TEST_F(DatabaseNodesTest, ASnapshotDatabaseShowsItsTreeControlUntilTreeStructureIsTurnedOff) {
  auto* hist = dynamic_cast<CItemPVDB*>(Database(u"hist"));
  ASSERT_NE(hist, nullptr);
  EXPECT_NE(hist->Snapshots(), nullptr);
  EXPECT_EQ(hist->Image(), 18);
  struct Case {
    LONG command;
    UINT state;
  } cases[] = {{ID_CEM_COMPACT, HIDDEN},          {ID_CEM_TREE_STRUCTURE, ENABLED | CHECKED},
               {ID_CEM_NEW_INSTANCE, ENABLED},    {ID_CEM_DELETE_DATABASE, ENABLED},
               {0x8000, INDETERMINATE},           {ID_CEM_START, INDETERMINATE}};
  // Compact is hidden rather than gray, as it does not belong to a snapshot database. The tree
  // item is enabled and checked at once, since its state joins both bits. Command 0x8000 and Start
  // are not for this node and come back gray.
  for (const Case& c : cases) EXPECT_EQ(State(hist, c.command), c.state) << c.command;
  LPOLESTR type = nullptr;
  LONG options = 0;
  ASSERT_EQ(hist->GetResultViewType(nullptr, &type, &options), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(type)), u"{1091F8FB-16F9-11D5-9B18-0080C87E5AFB}");
  EXPECT_EQ(options, MMC_VIEW_OPTIONS_NOLISTVIEWS);
  CoTaskMemFree(type);
  // The tree control is not installed here: the console falls back to its
  // list and no tree view is counted.
  Run("expand srv01/Databases/hist\nselect srv01/Databases/hist");
  EXPECT_EQ(hist->TreeViews(), 0);
  // Command 32831 switches the tree structure. The first use turns it off, so the next selection
  // shows the list of instances, and the same command at the end turns it on again.
  Run("command srv01/Databases/hist 32831");
  EXPECT_FALSE(hist->TreeShown());
  EXPECT_EQ(State(hist, ID_CEM_TREE_STRUCTURE), static_cast<UINT>(ENABLED));
  EXPECT_EQ(Run("select srv01\nselect srv01/Databases/hist\nlist"),
            (std::vector<std::string>{"selected srv01", "selected srv01/Databases/hist",
                                      "Instance Name\tType\tState\tConnection Name\tPort Number\tSnapshot", "hist_2"}));
  // Without an open tree view a snapshot's start opens no log window, and
  // its lines are dropped.
  hist->OnNotification(1);
  EXPECT_FALSE(hist->LogWindow()->IsOpen());
  hist->AddSnapshotLogLine(u"step 1\n");
  hist->OnNotification(3);
  Run("command srv01/Databases/hist 32831");
  EXPECT_TRUE(hist->TreeShown());
}

// ---------------------------------------------------------------- instances

TEST(InstanceTextsTest, NotificationLinesAndTheRunningNamesFollowTheirTables) {
  struct Line {
    int32_t type;
    const char16_t* server;
    const char16_t* text;  // null: no line
    COLORREF colour;
  } lines[] = {{1, u"corvaned", u"\n<Instance start successful. corvaned is running.>\n", CEM_LOG_SUCCESS},
               {2, u"Skarvel", u"<Instance start failed. Skarvel could not be started.>\n", CEM_LOG_FAILURE},
               {22, u"corvaned", u"<Shutdown successful.>\n", CEM_LOG_SUCCESS},
               {31, u"corvaned", u"<Shutdown successful.>\n", CEM_LOG_SUCCESS},
               {30, u"corvaned", u"<Apply change failed. There are running instances which conflict with this operation.>\n",
                CEM_LOG_FAILURE},
               {84, u"Skarvel", u"<Skarrolllog terminated.>\n", CEM_LOG_SUCCESS},
               {40, u"corvaned", nullptr, 0},
               {-1, u"corvaned", nullptr, 0}};
  for (const Line& l : lines) {
    std::u16string text;
    COLORREF colour = 0;
    // The result says whether the type has a line. The server's name goes into the text where the
    // line has a place for it, as in types 1, 2 and 84. An unused number such as 40 and a negative
    // one give false, and their text and colour are not looked at.
    EXPECT_EQ(CemNotificationLine(l.type, l.server, &text, &colour), l.text != nullptr) << l.type;
    if (l.text == nullptr) continue;
    EXPECT_EQ(text, l.text) << l.type;
    EXPECT_EQ(colour, l.colour) << l.type;
  }
  // Each name counts its length plus 2; past 32 the next one starts a line.
  EXPECT_EQ(CemJoinInstanceNames({u"a"}), u"a");
  EXPECT_EQ(CemJoinInstanceNames({u"a", u"b"}), u"a, b");
  // Each of these names has 14 characters and counts 16. The first two fill the 32, so the third
  // goes to a new line, which starts after the comma without a blank.
  EXPECT_EQ(CemJoinInstanceNames({u"instance_00001", u"instance_00002", u"instance_00003", u"instance_00004"}),
            u"instance_00001, instance_00002,\ninstance_00003, instance_00004");
}

// The database "sales" of DatabaseNodesTest with instances of every kind:
// sales_1 the main virtual one (stopped), run (virtual, running, not main),
// pers (persistent, stopped at snapshot 5) and real (real, running).
class InstanceNodesTest : public DatabaseNodesTest {
 protected:
  void SetUp() override {
    DatabaseNodesTest::SetUp();
    // State 2 means running, and type 1, 2 and 3 are real, virtual and persistent. An entry point
    // of -1 asks for the current snapshot, and the running entry point tells which one that turned
    // out to be: 3 for this instance.
    run = talvo_testing::AddView(sales, u"run", {{"Type", int32_t{2}}, {"State", int32_t{2}}, {"EntryPoint", int32_t{-1}},
                                                 {"Port", int32_t{6101}},
                                                 {"RunningEntryPoint", int32_t{3}}});
    pers = talvo_testing::AddView(sales, u"pers", {{"Type", int32_t{3}}, {"EntryPoint", int32_t{5}}, {"Port", int32_t{6102}}});
    real = talvo_testing::AddView(sales, u"real", {{"Type", int32_t{1}}, {"State", int32_t{2}}, {"EntryPoint", int32_t{4}},
                                                   {"Port", int32_t{6103}},
                                                   {"RunningEntryPoint", int32_t{4}}});
    // The main instance was made by the base fixture. Its type, entry point and delta folder are
    // set before the database is expanded, so the node reads the new values. The blanks after the
    // folder matter to the test that opens a file there.
    talvo_testing::SetField(main, "Type", int32_t{2});
    talvo_testing::SetField(main, "EntryPoint", int32_t{-1});
    talvo_testing::SetField(main, "TF", std::u16string(u"/delta/dir/  "));
    Run("expand srv01/Databases/sales");
    salesNode = Database(u"sales");
    ASSERT_NE(salesNode, nullptr);
  }
  CItemInstance* Instance(int32_t handle) { return dynamic_cast<CItemInstance*>(CemFindByHandle(salesNode, handle)); }
  std::u16string ScopeText(CItemInstance* node) {
    SCOPEDATAITEM item{};
    item.mask = SDI_STR;
    // The mask asks for the text alone, as the console does when it draws the item. The returned
    // pointer is copied at once, because the text belongs to the node.
    node->FillScopeItem(&item, FALSE);
    return item.displayname != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(item.displayname)) : u"";
  }
  LONG Flag(CItemInstance* node, LONG index) {
    // Starts at -1, so a call that writes nothing cannot be taken for a flag that is off.
    LONG flag = -1;
    node->GetFlag(index, &flag);
    return flag;
  }
  // The credentials dialog answered with a user and password.
  CDialog::ModalHook AnswerCredentials(const char* user, const char* password) {
    // Returns the hook that was there before, and the caller must set it again. The two texts are
    // held as pointers and must live as long as the hook, which string literals do.
    return CDialog::SetModalHook([user, password](CDialog& d) {
      if (dynamic_cast<CDlgClientConnect*>(&d) == nullptr) {
        d.SendMessage(WM_COMMAND, IDOK);
        return;
      }
      d.GetDlgItem(IDC_CLIENT_USER)->SetWindowText(user);
      d.GetDlgItem(IDC_CLIENT_PASSWORD)->SetWindowText(password);
      d.SendMessage(WM_COMMAND, IDOK);
    });
  }
  int32_t run = 0, pers = 0, real = 0;
  CItemDB* salesNode = nullptr;
};

TEST_F(InstanceNodesTest, ColumnsScopeTextsAndCommandStatesFollowTypeAndState) {
  ASSERT_EQ(salesNode->TalvoChildren().size(), 6u);
  CItemInstance *mainNode = Instance(main), *runNode = Instance(run), *persNode = Instance(pers), *realNode = Instance(real);
  ASSERT_TRUE(mainNode && runNode && persNode && realNode);
  EXPECT_EQ(salesNode->MainInstance(), mainNode);
  struct Row {
    CItemInstance* node;
    const char16_t* columns[7];
    int image;
    UINT del, start, shutdown, keep, terminate;
  } rows[] = {
      {mainNode, {u"sales_1", u"Virtual", u"Stopped", u"", u"5001", u"Current", u"undefined name"}, 9, HIDDEN, ENABLED,
       HIDDEN, INDETERMINATE, INDETERMINATE},
      {runNode, {u"run", u"Virtual", u"Started (Non-Master)", u"", u"6101", u"3 (Current)", u"undefined name"}, 10,
       INDETERMINATE, INDETERMINATE, HIDDEN, INDETERMINATE, ENABLED},
      {persNode, {u"pers", u"Persistent", u"Stopped", u"", u"6102", u"5", u"undefined name"}, 9, ENABLED, ENABLED,
       HIDDEN, INDETERMINATE, INDETERMINATE},
      {realNode, {u"real", u"Real", u"Started", u"", u"6103", u"4", u"undefined name"}, 8, INDETERMINATE,
       INDETERMINATE, ENABLED, INDETERMINATE, ENABLED},
  };
  // The main and the running instance are both virtual, yet their rows differ: the main one can be
  // started, while the other is marked "(Non-Master)" and can only be killed. Its sixth column
  // reads "3 (Current)", the running snapshot with a note that the current one was asked for.
  for (const Row& r : rows) {
    const std::string name = AfxUtf8FromUtf16(r.node->Name());
    for (int c = 0; c < 7; ++c) EXPECT_EQ(r.node->GetColumnText(c), r.columns[c]) << name << " " << c;
    EXPECT_EQ(r.node->Image(), r.image) << name;
    EXPECT_EQ(State(r.node, ID_CEM_DELETE_INSTANCE), r.del) << name;
    EXPECT_EQ(State(r.node, ID_CEM_START), r.start) << name;
    EXPECT_EQ(State(r.node, ID_CEM_SHUTDOWN), r.shutdown) << name;
    EXPECT_EQ(State(r.node, ID_CEM_SHUTDOWN_KEEP), r.keep) << name;
    EXPECT_EQ(State(r.node, ID_CEM_TERMINATE), r.terminate) << name;
  }
  // The non-master's page offers only Kill.
  EXPECT_EQ((std::vector<LONG>{Flag(runNode, CEM_VDB_START), Flag(runNode, CEM_VDB_SHUTDOWN), Flag(runNode, CEM_VDB_KEEP),
                               Flag(runNode, CEM_VDB_KILL)}),
            (std::vector<LONG>{0, 0, 0, 1}));
  // The apply-change items: only the main instance, and the update file
  // items only with an update file.
  EXPECT_EQ(State(mainNode, ID_CEM_APPLY_FILE), static_cast<UINT>(ENABLED));
  EXPECT_EQ(State(mainNode, ID_CEM_APPLY_LAST), static_cast<UINT>(HIDDEN));
  EXPECT_EQ(State(runNode, ID_CEM_APPLY_FILE), static_cast<UINT>(HIDDEN));
  talvo_testing::SetField(main, "UpdateFileName", std::u16string(u"/delta/u.C01"));
  // The node keeps the values it read from the service. A field changed there shows up in the
  // command states after the refresh, which is why it stands between the change and the check.
  mainNode->RefreshInstance();
  EXPECT_EQ(State(mainNode, ID_CEM_APPLY_LAST), static_cast<UINT>(ENABLED));
  // A persistent instance's scope text carries its snapshot.
  EXPECT_EQ(ScopeText(persNode), u"pers [5]");
  EXPECT_EQ(ScopeText(runNode), u"run");
  talvo_testing::SetField(pers, "State", int32_t{2});
  talvo_testing::SetField(pers, "EntryPoint", int32_t{-1});
  // The instance now runs at snapshot 7 and was asked for the current one. Its name in the tree
  // therefore changes from "pers [5]" to "pers [7:Current]", while a virtual instance such as run
  // shows its plain name.
  talvo_testing::SetField(pers, "RunningEntryPoint", int32_t{7});
  persNode->RefreshInstance();
  EXPECT_EQ(ScopeText(persNode), u"pers [7:Current]");
  EXPECT_EQ(persNode->GetColumnText(5), u"7 (Current)");
  // The page's fields.
  BSTR text = nullptr;
  ASSERT_EQ(persNode->GetName(9, &text), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), u"Unlimited");
  SysFreeString(text);
  persNode->GetName(10, &text);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), u"Off");
  SysFreeString(text);
  // The database's instance list: its own columns.
  EXPECT_EQ(salesNode->FindInstanceHandle(u"real"), real);
}

TEST_F(InstanceNodesTest, KeepChangeListsTheOtherRunningInstancesAndGoesOnlyOnYes) {
  CItemInstance* mainNode = Instance(main);
  CItemInstance* runNode = Instance(run);
  ASSERT_TRUE(mainNode != nullptr && runNode != nullptr);
  // Keeping changes is offered to a running instance, so the main one is marked as running and
  // read again. The question then names real and run, sorted; pers is stopped and the main
  // instance is not listed against itself.
  talvo_testing::SetField(main, "State", int32_t{2});
  mainNode->RefreshInstance();
  talvo_testing::ClearCalls();
  const std::u16string question =
      u"The following running virtual instances will prevent\nthe KEEP CHANGE operation from completing:\nreal, run.\n\n"
      u"Continue with the operation?\n";
  console.QueueAnswer(IDNO);
  EXPECT_EQ(mainNode->OnCommand(ID_CEM_SHUTDOWN_KEEP), S_OK);
  EXPECT_EQ(console.TakeBoxes(),
            (std::vector<RecordedBox>{{question, u"Attention", MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2}}));
  EXPECT_TRUE(CallsOf("CDatabaseView::keepChange").empty());
  console.QueueAnswer(IDYES);
  CDialog::ModalHook before = AnswerCredentials("dbu", "pw");
  mainNode->OnCommand(ID_CEM_SHUTDOWN_KEEP);
  CDialog::SetModalHook(before);
  // One call is recorded, so the earlier No sent nothing. The password goes to the service in its
  // encrypted form, and the user name is remembered in the node for the next dialog.
  EXPECT_EQ(CallsOf("CDatabaseView::keepChange"),
            std::vector<std::string>{"CDatabaseView::keepChange(dbu," + AfxUtf8FromUtf16(talvo_testing::Encrypted(u"pw")) +
                                     ",1,false)"});
  EXPECT_EQ(console.StatusTexts().back(), u"KEEP CHANGE operation in progress ...");
  EXPECT_EQ(mainNode->UserName(), u"dbu");
  // An instance that keeps no changes is refused.
  console.TakeBoxes();
  runNode->OnCommand(ID_CEM_SHUTDOWN_KEEP);
  std::vector<RecordedBox> refused = console.TakeBoxes();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].text.rfind(u"Unable to perfom the KEEP CHANGE operation.\n", 0), 0u);
  EXPECT_EQ(refused[0].title, u"Error");
  Drain();
}

TEST_F(InstanceNodesTest, StartReachesTheServiceAndItsNotificationTheLogAndTheState) {
  CItemInstance* mainNode = Instance(main);
  ASSERT_NE(mainNode, nullptr);
  // The taskpad: the fields and the actions its flags allow.
  Run("select srv01/Databases/sales/sales_1");
  EXPECT_EQ(Run("view"), std::vector<std::string>{"taskpad " + AfxUtf8FromUtf16(CemTaskpadUrl("vdb.htm", mainNode->ReceiverNumber()))});
  // The main instance is stopped, so Start is the one action on the page; the others would need a
  // running instance. The last line is the frame with the log control.
  EXPECT_EQ(Run("page srv01/Databases/sales/sales_1"),
            (std::vector<std::string>{"taskpad: VORN Analytic Server Instance", "frame 67%", "Instance: sales_1",
                                      "heading Instance Settings", "Run mode: Virtual", "State: Stopped",
                                      "Connection Name: ", "Port number: 5001", "Cache Size in Megabytes: 0",
                                      "Delta file location: /delta/dir/  ", "Maximum size of delta file: Unlimited",
                                      "Auto start at system boot time: Off", "heading Instance Actions",
                                      "action Start [MOUNT.BMP] (Start this instance)",
                                      "frame 33% control {626E2388-0E50-11D5-9B18-0080C87E5AFB}"}));
  ComPtr<IMessageLog> log;
  ASSERT_EQ(MessageLogObject::Create(nullptr, nullptr, IID_IMessageLog, log.outVoid()), S_OK);
  auto* control = static_cast<CMessageLogCtrl*>(log.get());
  mainNode->AddInstanceLogLine(u"earlier\n", 0);
  // The first argument is the action, in the numbers the log control sends: 1 registers, 3 empties
  // the log and 0 lets go. A second argument other than -1 is not supported and is refused.
  ASSERT_EQ(mainNode->RegisterLog(1, -1, log.get()), S_OK);  // replays what it holds
  EXPECT_EQ(mainNode->RegisterLog(1, 5, log.get()), E_NOTIMPL);
  EXPECT_EQ(static_cast<int>(control->Rows().size()), 2);
  // The command returns as soon as the service has the request. The running state and the log line
  // come with its events, so both are checked after Drain, while the status text is there at once.
  EXPECT_EQ(mainNode->OnCommand(ID_CEM_START), S_OK);
  EXPECT_EQ(console.StatusTexts().back(), u"Starting instance...");
  Drain();
  EXPECT_TRUE(mainNode->Running());
  ASSERT_EQ(mainNode->Log().size(), 2u);
  EXPECT_EQ(mainNode->Log()[1], (CLogStr{u"\n<Instance start successful. corvaned is running.>\n", CEM_LOG_SUCCESS}));
  EXPECT_GT(static_cast<int>(control->Rows().size()), 2);
  // A type without a line adds none; the log control may empty the log.
  mainNode->OnNotification(40);
  EXPECT_EQ(mainNode->Log().size(), 2u);
  mainNode->RegisterLog(3, -1, nullptr);
  EXPECT_TRUE(mainNode->Log().empty());
  // The node outlives the control, which ends with this test's variables, so the control is taken
  // off its list first.
  mainNode->RegisterLog(0, -1, log.get());
  // Terminate of a running delta instance asks about the changes first.
  console.TakeBoxes();
  console.QueueAnswer(IDNO);
  talvo_testing::ClearCalls();
  mainNode->OnCommand(ID_CEM_TERMINATE);
  // The No to the question about the changes must stop the command before it reaches the service;
  // one box and no recorded call show it.
  EXPECT_TRUE(CallsOf("CDatabaseView::kill").empty());
  ASSERT_EQ(console.TakeBoxes().size(), 1u);
}

TEST_F(InstanceNodesTest, ApplyChangeFromFileStartsInTheDeltaFolderWithOneSeparator) {
  CItemInstance* mainNode = Instance(main);
  ASSERT_NE(mainNode, nullptr);
  talvo_testing::AddFile(u"/delta/dir/c1.C01", {1});
  ComPtr<IUnknown> factory;
  DWORD cookie = 0;
  ASSERT_EQ(CorvbrowseModule().GetClassObject(CLSID_CorvaneBrowse, IID_IClassFactory, factory.outVoid()), S_OK);
  ASSERT_EQ(CoRegisterClassObject(CLSID_CorvaneBrowse, factory.get(), CLSCTX_INPROC_SERVER, 0, &cookie), S_OK);
  std::vector<std::string> seen;
  auto before = CDialog::SetModalHook([&](CDialog& d) {
    auto* browse = dynamic_cast<CBrowseWnd*>(&d);
    if (browse == nullptr) {
      d.SendMessage(WM_COMMAND, IDOK);
      return;
    }
    CString caption;
    d.GetWindowText(caption);
    std::string listed;
    for (const BrowseListItem& item : browse->Form().listItems) listed += " " + AfxUtf8FromUtf16(item.text);
    seen.push_back(std::string(caption.GetString()) + "|" + listed);
    d.GetDlgItem(IDC_BROWSE_FILENAME)->SetWindowText("c1.C01");
    d.SendMessage(WM_COMMAND, IDC_BROWSE_OPEN);
    if (!d.IsModalEnded()) d.SendMessage(WM_COMMAND, IDCANCEL);
  });
  talvo_testing::ClearCalls();
  // Applying a change asks about the other running instances before the file dialog opens. Without
  // this answer the command would not get as far as the file.
  console.QueueAnswer(IDYES);  // real and run are running
  EXPECT_EQ(mainNode->OnCommand(ID_CEM_APPLY_FILE), S_OK);
  CDialog::SetModalHook(before);
  CoRevokeClassObject(cookie);
  EXPECT_EQ(seen, std::vector<std::string>{"Open Change File  [srv01]| c1.C01"});
  // The delta folder is stored as "/delta/dir/" with two blanks behind it, and the typed name has
  // no folder. The path sent has the blanks removed and a single slash before the name.
  EXPECT_EQ(CallsOf("CDatabaseView::applyChange1"), std::vector<std::string>{"CDatabaseView::applyChange1(1,/delta/dir/c1.C01)"});
  EXPECT_EQ(console.StatusTexts().back(), u"APPLY CHANGE operation in progress ...");
  Drain();
}

TEST_F(InstanceNodesTest, AServiceManagerSectionOffersItsCommandsByStateAndItsConnectionWithoutPassword) {
  // The children are sorted by name, so sect comes last, after pers, real, run, sales_1 and
  // sales_2, at index 5.
  auto* section = dynamic_cast<CItemSkarvelVDB*>(salesNode->TalvoChildren().at(5));
  ASSERT_NE(section, nullptr);
  const int32_t handle = section->GetHandle();
  talvo_testing::SetField(handle, "State", int32_t{2});
  talvo_testing::SetField(handle, "Connection", std::u16string(u"salesconn"));
  section->RefreshInstance();
  EXPECT_EQ(section->GetColumnText(2), u"Stopped (Read Only)");
  EXPECT_EQ(section->Image(), 16);
  struct Case {
    LONG command;
    UINT stopped, running;
  } cases[] = {{ID_CEM_REFRESH_SKARVEL, INDETERMINATE, ENABLED}, {ID_CEM_ROLL_LOG, INDETERMINATE, ENABLED},
               {ID_CEM_TERMINATE, INDETERMINATE, ENABLED},       {ID_CEM_INSTANCE_CONNECT, HIDDEN, ENABLED},
               {ID_CEM_SHUTDOWN, INDETERMINATE, ENABLED},        {ID_CEM_INSTANCE_SETTINGS, ENABLED, ENABLED}};
  // The same table is used twice: first for the stopped section and, after its fields have been
  // changed and read again, for the running one. Connecting is hidden while it is stopped, the
  // others are gray, and the settings can be opened in both states.
  for (const Case& c : cases) EXPECT_EQ(State(section, c.command), c.stopped) << c.command;
  // Running as the main section.
  talvo_testing::SetField(handle, "State", int32_t{1});
  talvo_testing::SetField(handle, "Running", true);
  talvo_testing::SetField(handle, "MainView", true);
  talvo_testing::SetField(handle, "ExecMode", int32_t{2});
  section->RefreshInstance();
  EXPECT_EQ(section->GetColumnText(2), u"Started (Public Update)");
  EXPECT_EQ(section->Image(), 17);
  for (const Case& c : cases) EXPECT_EQ(State(section, c.command), c.running) << c.command;
  // Kill asks about the changes first; Roll Log asks for credentials.
  talvo_testing::ClearCalls();
  console.TakeBoxes();
  console.QueueAnswer(IDNO);
  section->OnCommand(ID_CEM_TERMINATE);
  EXPECT_TRUE(CallsOf("CDatabaseSkarvel::kill").empty());
  ASSERT_EQ(console.TakeBoxes().size(), 1u);
  CDialog::ModalHook before = AnswerCredentials("dbu", "pw");
  section->OnCommand(ID_CEM_ROLL_LOG);
  CDialog::SetModalHook(before);
  EXPECT_EQ(CallsOf("CDatabaseSkarvel::rollLog"),
            std::vector<std::string>{"CDatabaseSkarvel::rollLog(dbu," + AfxUtf8FromUtf16(talvo_testing::Encrypted(u"pw")) + ")"});
  EXPECT_EQ(console.StatusTexts().back(), u"Recycling Skarvel log files ...");
  Drain();
  // The saved-connection answers: one provider, read only, no password.
  ComPtr<IEnumDataProvider> providers;
  ASSERT_EQ(static_cast<IXNode*>(section)->QueryInterface(IID_IEnumDataProvider, providers.outVoid()), S_OK);
  ComPtr<IDataProvider> provider, next;
  ASSERT_EQ(providers->GetFirstProvider(provider.out()), S_OK);
  // S_FALSE together with an empty pointer marks the end of the list, so a caller that walks it
  // stops after the first provider.
  EXPECT_EQ(providers->GetNextProvider(next.out()), S_FALSE);
  EXPECT_FALSE(next);
  // Takes the getter as an argument, so one function reads the four texts. A failed call gives
  // "?", which keeps it apart from the password, whose right answer is an empty text.
  auto text = [](HRESULT (IDataProvider::*get)(IXString**), IDataProvider* p) {
    ComPtr<IXString> value;
    LPOLESTR wide = nullptr;
    if (FAILED((p->*get)(value.out())) || !value || FAILED(value->GetOleString(&wide)) || wide == nullptr) return std::u16string(u"?");
    return std::u16string(reinterpret_cast<const char16_t*>(wide));
  };
  EXPECT_EQ(text(&IDataProvider::get_ProviderName, provider.get()), u"Console");
  EXPECT_EQ(text(&IDataProvider::get_ConnName, provider.get()), u"salesconn");
  EXPECT_EQ(text(&IDataProvider::get_Username, provider.get()), u"dbu");
  EXPECT_EQ(text(&IDataProvider::get_Password, provider.get()), u"");
  // Both start with the opposite of the expected value, so the checks fail if a getter writes
  // nothing. The user name above comes from the credentials given for Roll Log.
  BYTE remember = 0, automatic = 1;
  provider->get_RememberPwd(&remember);
  provider->get_AutoConnect(&automatic);
  EXPECT_EQ(remember, 1);
  EXPECT_EQ(automatic, 0);
  EXPECT_EQ(provider->put_ConnName(nullptr), E_FAIL);
  EXPECT_EQ(provider->put_AutoConnect(1), E_FAIL);
}

// The instance dialog's type list, its selection and whether it is enabled.
std::string TypeList(CDialog& d) {
  // Puts a star before the selected type and the state of the list at the end: "Real *Virtual
  // disabled" is a list of two with the second chosen and no way to change it.
  auto* types = static_cast<CComboBox*>(d.GetDlgItem(IDC_VDB_TYPE));
  std::string out;
  for (int i = 0; i < types->GetCount(); ++i) out += std::string(i == types->GetCurSel() ? "*" : "") + types->GetLBText(i).GetString() + " ";
  return out + (types->IsWindowEnabled() ? "enabled" : "disabled");
}

TEST_F(InstanceNodesTest, TheInstanceDialogOffersTheTypesOfItsCaseAndRefusesANameInUse) {
  CItemInstance* runNode = Instance(run);
  ASSERT_NE(runNode, nullptr);
  std::vector<std::string> seen;
  std::function<void(CDialog&)> answer;
  CDialog::ModalHook before = CDialog::SetModalHook([&](CDialog& d) {
    if (dynamic_cast<CDlgVDB*>(&d) == nullptr) {
      d.SendMessage(WM_COMMAND, IDCANCEL);
      return;
    }
    answer(d);
  });
  // A new instance of the plain database: the next free name and port, the
  // virtual page; the name of an existing instance is refused.
  answer = [&](CDialog& d) {
    CString name, connection, port;
    d.GetDlgItem(IDC_VDB_NAME)->GetWindowText(name);
    d.GetDlgItem(IDC_VDB_CONNECTION)->GetWindowText(connection);
    seen.push_back(TypeList(d) + " | " + name.GetString() + " | " + connection.GetString());
    d.GetDlgItem(IDC_VDB_PORT)->SetWindowText("6201");  // the in-memory service's ports start below the range
    d.GetDlgItem(IDC_VDB_NAME)->SetWindowText("run");
    // The first OK meets a name in use: the dialog shows the box and stays open, so the same
    // script can give another name and press OK again. The entries "open" and "ended" record the
    // two outcomes.
    d.SendMessage(WM_COMMAND, IDOK);
    seen.push_back(d.IsModalEnded() ? "ended" : "open");
    d.GetDlgItem(IDC_VDB_NAME)->SetWindowText("fresh");
    d.SendMessage(WM_COMMAND, IDOK);
    seen.push_back(d.IsModalEnded() ? "ended" : "open");
  };
  talvo_testing::ClearCalls();
  console.TakeBoxes();
  EXPECT_EQ(salesNode->OnCommand(ID_CEM_NEW_INSTANCE), S_OK);
  ASSERT_EQ(seen.size(), 3u);
  // The port is chosen by the service and not known here, so the text is compared up to the colon.
  // sales_3 is the first free name after sales_1 and sales_2.
  EXPECT_EQ(seen[0].rfind("*Virtual Skarvel enabled | sales_3 | srv01:", 0), 0u) << seen[0];
  EXPECT_EQ(seen[1], "open");
  EXPECT_EQ(seen[2], "ended");
  // The name refused; then, the port changed from the one offered, the
  // connection name question (not taken).
  std::vector<RecordedBox> refused = console.TakeBoxes();
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0], (RecordedBox{u"The instance name \"run\" is already in use.\nPlease specify a different name\n",
                                     u"Error", MB_ICONSTOP}));
  EXPECT_EQ(refused[1].text.rfind(u"The port number has been changed for this instance.", 0), 0u);
  std::vector<std::string> unlocks = CallsOf("CDatabaseN::unlockNewView");
  ASSERT_EQ(unlocks.size(), 1u);
  EXPECT_NE(unlocks[0].find(",true)"), std::string::npos);
  EXPECT_NE(talvo_testing::FindChild(sales, u"fresh"), 0);
  EXPECT_EQ(console.StatusTexts().back(), u"Creating virtual instance...");
  // Editing a view that is not the main one: real or virtual, fixed type;
  // "As %" writes the percent limit and no MB limit.
  seen.clear();
  answer = [&](CDialog& d) {
    seen.push_back(TypeList(d) + " name " + std::to_string(d.GetDlgItem(IDC_VDB_NAME)->IsWindowEnabled()));
    auto& page = static_cast<CDlgVDB&>(d).VirtualPage();
    static_cast<CButton*>(page.GetDlgItem(IDC_SUB_IN_MB))->SetCheck(BST_UNCHECKED);
    static_cast<CButton*>(page.GetDlgItem(IDC_SUB_AS_PERCENT))->SetCheck(BST_CHECKED);
    // Setting a check mark from code sends no message to the page. The command is sent by hand, so
    // that the page reacts as it would to a click.
    page.SendMessage(WM_COMMAND, IDC_SUB_AS_PERCENT);
    page.GetDlgItem(IDC_SUB_PERCENT)->SetWindowText("40");
    d.SendMessage(WM_COMMAND, IDOK);
  };
  talvo_testing::SetField(run, "Mtfs", int32_t{500});
  runNode->OnCommand(ID_CEM_INSTANCE_SETTINGS);
  EXPECT_EQ(seen, std::vector<std::string>{"Real *Virtual disabled name 1"});
  EXPECT_EQ(std::get<int32_t>(talvo_testing::Field(run, "Mtfr")), 40);
  // The instance started with a limit of 500 MB. Choosing the percentage must also clear that
  // value, or both limits would be stored at once.
  EXPECT_EQ(std::get<int32_t>(talvo_testing::Field(run, "Mtfs")), 0);
  EXPECT_EQ(console.StatusTexts().back(), u"Modifying Virtual instance ...");
  // A reserved port: the next free one taken, then the connection name offered.
  talvo_testing::AddPortInUse(7000);
  answer = [&](CDialog& d) {
    d.GetDlgItem(IDC_VDB_PORT)->SetWindowText("7000");
    d.SendMessage(WM_COMMAND, IDOK);
  };
  console.TakeBoxes();
  // The two answers belong to two questions in a row: the first takes the next free port in place
  // of 7000, and the second takes the connection name that fits the new port.
  console.QueueAnswer(IDYES);
  console.QueueAnswer(IDYES);
  runNode->OnCommand(ID_CEM_INSTANCE_SETTINGS);
  std::vector<RecordedBox> boxes = console.TakeBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text.rfind(u"The port number 7000 is reserved.\n\nWould you like to use the next free number ", 0), 0u);
  EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_YESNOCANCEL | MB_ICONQUESTION));
  EXPECT_EQ(boxes[1].style, static_cast<UINT>(MB_YESNO | MB_ICONEXCLAMATION));
  const int32_t port = std::get<int32_t>(talvo_testing::Field(run, "Port"));
  EXPECT_NE(port, 7000);
  // The stored connection name is built from the port that was really taken, so the check reads
  // that port from the service first.
  EXPECT_EQ(std::get<std::u16string>(talvo_testing::Field(run, "Connection")), u"srv01:" + AfxUtf16FromUtf8(std::to_string(port)));
  CDialog::SetModalHook(before);
  Drain();
}

TEST_F(DatabaseNodesTest, ASnapshotDatabasesInstanceDialogOffersPersistentAndTheSnapshotToStartFrom) {
  auto* hist = dynamic_cast<CItemPVDB*>(Database(u"hist"));
  ASSERT_NE(hist, nullptr);
  Run("expand srv01/Databases/hist");
  int32_t second = talvo_testing::FindChild(talvo_testing::FindDatabase(u"hist"), u"hist_2");
  talvo_testing::SetField(second, "EntryPoint", int32_t{40000});
  talvo_testing::SetField(second, "Type", int32_t{3});
  std::vector<std::string> seen;
  CDialog::ModalHook before = CDialog::SetModalHook([&](CDialog& d) {
    auto* dialog = dynamic_cast<CDlgVDB*>(&d);
    if (dialog == nullptr) {
      d.SendMessage(WM_COMMAND, IDCANCEL);
      return;
    }
    CString number;
    dialog->EntryPoint().GetDlgItem(IDC_SUB_NUMBER)->GetWindowText(number);
    const bool current = static_cast<CButton*>(dialog->EntryPoint().GetDlgItem(IDC_SUB_CURRENT))->GetCheck() == BST_CHECKED;
    // Notes which start point is chosen and the number in its field. The script then cancels, so
    // neither dialog changes the service.
    seen.push_back(TypeList(d) + " | " + (current ? "Current " : "Number ") + number.GetString());
    d.SendMessage(WM_COMMAND, IDCANCEL);
  });
  hist->OnCommand(ID_CEM_NEW_INSTANCE);
  auto* node = dynamic_cast<CItemInstance*>(CemFindByHandle(hist, second));
  ASSERT_NE(node, nullptr);
  node->OnCommand(ID_CEM_INSTANCE_SETTINGS);
  CDialog::SetModalHook(before);
  // A new instance of a snapshot database can be persistent or a Skarvel section, and the list is
  // open. The existing one offers real or persistent, with its type shown but fixed.
  EXPECT_EQ(seen, (std::vector<std::string>{"*Persistent Skarvel enabled | Current -1", "Real *Persistent disabled | Current -1"}));
}

}  // namespace
