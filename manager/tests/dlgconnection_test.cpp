// The connection dialog: a fresh profile, the quiet load of the current
// scheme, remembered codes (sealed, sent unchanged), Save As, selection,
// edits, Delete, the heights, and the checks of OK.
#include "manager/dlgconnection.h"

#include <utility>

#include "manager/dlgmsgdetails.h"
#include "manager/tests/settings_fixture.h"

namespace {

// The key that receives the connection when no named scheme is selected. Named schemes such as
// TEST and PROD are sibling keys under the same parent, so a missing key here shows that a dialog
// stored no unnamed connection.
const std::string kCurrent = "Connection to Enterprise Service\\Current";

// Drives the dialog through window messages, as a user would, and then compares its controls and
// members with the registry values read through the settings fixture. RunWith calls the given
// script for the shown dialog and returns the code the dialog ended with.
class ConnectionDialogTest : public SettingsTest {
 protected:
  // Measures the outer window, frame included. FullHeight, CollapsedLabelHeight and
  // CollapsedHeight are compared with this value, so a client height would not match them.
  static int Height(CDialog& d) {
    CRect r;
    d.GetWindowRect(&r);
    return r.Height();
  }
  static bool Visible(CDialog& d, int id) { return d.GetDlgItem(id)->IsWindowVisible() != 0; }
  static void Choose(CDialog& d, int index) {
    static_cast<CComboBox*>(d.GetDlgItem(IDC_CONN_SCHEMES))->SetCurSel(index);
    // SetCurSel changes the selection without notifying the parent, so the CBN_SELCHANGE a real
    // click would cause is sent by hand. Without it the dialog would not load the chosen scheme.
    d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CONN_SCHEMES, CBN_SELCHANGE),
                  reinterpret_cast<LPARAM>(d.GetDlgItem(IDC_CONN_SCHEMES)->GetSafeHwnd()));
  }
  // Fills the fields and presses OK.
  static void Connect(CDialog& d, const char* host, const char* user, const char* password, bool remember,
                      bool automatic) {
    Type(d, IDC_CONN_HOST, host);
    Type(d, IDC_CONN_USER, user);
    // A null password leaves the field as the dialog loaded it, which differs from typing an empty
    // one.
    if (password != nullptr) Type(d, IDC_CONN_PASSWORD, password);
    // Click toggles a box, so the current state is compared first. Remember has to come before
    // Connect Automatically, because the second box is disabled while the first is unchecked.
    if (Checked(d, IDC_CONN_REMEMBER) != remember) Click(d, IDC_CONN_REMEMBER);
    if (Checked(d, IDC_CONN_AUTOMATIC) != automatic) Click(d, IDC_CONN_AUTOMATIC);
    d.SendMessage(WM_COMMAND, IDOK);
  }
};

// Checks the same defaults twice: first in the members after a load without a window, then in the
// controls of a shown dialog.
TEST_F(ConnectionDialogTest, AFreshProfileShowsTheDetailsWithTheDefaults) {
  CDlgConnection quiet(talvo.get());
  quiet.LoadSchemeList();
  EXPECT_STREQ(quiet.m_schemeName, "Current");
  EXPECT_EQ(quiet.m_port, 9595);
  // The port has a default, but the host and the user are still empty, and the connection counts
  // as complete only with them.
  EXPECT_FALSE(quiet.IsConnectionComplete());
  EXPECT_TRUE(KeyExists("Connection to Enterprise Service"));  // made by the read, so a save finds it
  EXPECT_FALSE(KeyExists(kCurrent));

  CDlgConnection dialog(talvo.get());
  EXPECT_EQ(RunWith(dialog,
                    [&](CDialog& d) {
                      EXPECT_STREQ(d.GetWindowText(), "Connect to VORN Enterprise Service");
                      EXPECT_STREQ(TextOf(d, IDC_CONN_PORT), "9595");
                      EXPECT_TRUE(Checked(d, IDC_CONN_DETAILS));  // host and user missing
                      for (int id : {IDC_CONN_HOST, IDC_CONN_DOMAIN, IDC_CONN_SCHEMES, IDC_CONN_REMEMBER,
                                     IDC_CONN_SEPARATOR})
                        EXPECT_TRUE(Visible(d, id)) << id;
                      // The label belongs to the collapsed layout and needs a named scheme. Here
                      // the details are open and the name is still "Current".
                      EXPECT_FALSE(Visible(d, IDC_CONN_SCHEME_LABEL));
                      EXPECT_FALSE(d.GetDlgItem(IDC_CONN_DELETE)->IsWindowEnabled());
                      EXPECT_FALSE(d.GetDlgItem(IDC_CONN_AUTOMATIC)->IsWindowEnabled());
                      EXPECT_EQ(Height(d), dialog.FullHeight());
                      d.SendMessage(WM_COMMAND, IDCANCEL);
                    }),
            IDCANCEL);
  EXPECT_FALSE(KeyExists(kCurrent));  // Cancel saves nothing
}

// Follows one password through a whole cycle: the service turns it into a code, the registry keeps
// that code in sealed form, a load brings back stars plus the code, and a second OK passes the
// same code on.
TEST_F(ConnectionDialogTest, ARememberedPasswordLoadsAsStarsAndItsCodeIsSentUnchanged) {
  // The login that the connect call further down has to match, with an empty domain.
  talvo_testing::SetLogin(u"", u"admin", u"secret7");
  CDlgConnection first(talvo.get());
  ASSERT_EQ(RunWith(first, [](CDialog& d) { Connect(d, "db1", "admin", "secret7", true, true); }), IDOK);
  // The expected code is made separately from the dialog's own. The comparison relies on the
  // service giving the same code each time for the same text.
  const std::string code = Encrypted(u"secret7");
  EXPECT_STREQ(first.m_code, code.c_str());

  EXPECT_EQ(Text("Connection to Enterprise Service", "Current Scheme"), "Current");
  EXPECT_EQ(Text(kCurrent, "Host Name"), "db1");
  EXPECT_EQ(Value(kCurrent, "Host Name").type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(Number(kCurrent, "Port Number"), 9595);
  // Not a plain 0 or 1: the value equals the length of "secret7", and the load below shows the
  // same number of stars.
  EXPECT_EQ(Number(kCurrent, "Remember Password"), 7);
  EXPECT_EQ(Number(kCurrent, "Connect Automatically"), 1);
  // The code is kept sealed for the user, not as the service gave it.
  const std::string stored = Text(kCurrent, "Code");
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // next check makes sure the service's code does not appear anywhere in the stored text.
  EXPECT_EQ(stored.rfind("PROT1:", 0), 0u);
  EXPECT_EQ(stored.find(code), std::string::npos);

  // The automatic first connection: loaded quietly, complete, automatic.
  CDlgConnection quiet(talvo.get());
  quiet.LoadSchemeList();
  // The stars only fill the field. The usable secret after a load is m_code, and the password
  // itself is not recovered.
  EXPECT_STREQ(quiet.m_password, "*******");
  EXPECT_STREQ(quiet.m_code, code.c_str());
  EXPECT_EQ(quiet.m_connectAutomatically, 1);
  EXPECT_TRUE(quiet.IsConnectionComplete());
  // The service takes the code in place of the password, so a positive result proves that the code
  // survived storing and loading intact.
  EXPECT_GT(talvo->connect(CemToJava(quiet.m_domain).c_str(), CemToJava(quiet.m_userName).c_str(),
                           CemToJava(quiet.m_code).c_str(), CemToJava(quiet.m_hostName).c_str(), quiet.m_port),
            0);
  talvo->disconnect();

  // OK without touching the password: the same code, nothing encrypted anew.
  talvo_testing::ClearCalls();
  CDlgConnection again(talvo.get());
  ASSERT_EQ(RunWith(again,
                    [](CDialog& d) {
                      EXPECT_STREQ(TextOf(d, IDC_CONN_PASSWORD), "*******");
                      EXPECT_FALSE(Checked(d, IDC_CONN_DETAILS));  // complete: collapsed
                      d.SendMessage(WM_COMMAND, IDOK);
                    }),
            IDOK);
  EXPECT_STREQ(again.m_code, code.c_str());
  // The call log was emptied just before this dialog ran. An empty log now means that OK
  // recognised the untouched stars and did not encrypt them as if they were a new password.
  EXPECT_TRUE(talvo_testing::Calls().empty());
  EXPECT_EQ(Number(kCurrent, "Remember Password"), 7);

  // A code stored before codes were sealed is read as it stands.
  PutText(kCurrent, "Code", code);
  CDlgConnection old(talvo.get());
  old.LoadSchemeList();
  EXPECT_STREQ(old.m_code, code.c_str());
  // One sealed for another user opens to nothing: no stars, no code.
  PutText(kCurrent, "Code", "PROT1:AAAA");
  // The same object is loaded a second time while it still holds the code and stars of the
  // previous load. Both have to be overwritten even when unsealing fails, or the old code would be
  // sent for this profile.
  old.LoadSchemeList();
  EXPECT_STREQ(old.m_code, "");
  EXPECT_STREQ(old.m_password, "");
}

TEST_F(ConnectionDialogTest, UncheckingRememberClearsConnectAutomaticallyAndTheSaveForgetsTheCode) {
  CDlgConnection first(talvo.get());
  ASSERT_EQ(RunWith(first, [](CDialog& d) { Connect(d, "db1", "admin", "pw", true, true); }), IDOK);
  CDlgConnection second(talvo.get());
  ASSERT_EQ(RunWith(second,
                    [](CDialog& d) {
                      EXPECT_TRUE(d.GetDlgItem(IDC_CONN_AUTOMATIC)->IsWindowEnabled());
                      // The saved connection is complete, so the dialog opens collapsed and the
                      // details are opened to reach the Remember box.
                      Click(d, IDC_CONN_DETAILS);
                      Click(d, IDC_CONN_REMEMBER);
                      EXPECT_FALSE(Checked(d, IDC_CONN_AUTOMATIC));
                      EXPECT_FALSE(d.GetDlgItem(IDC_CONN_AUTOMATIC)->IsWindowEnabled());
                      d.SendMessage(WM_COMMAND, IDOK);
                    }),
            IDOK);
  EXPECT_EQ(Number(kCurrent, "Remember Password"), 0);
  EXPECT_EQ(Number(kCurrent, "Connect Automatically"), 0);
  EXPECT_EQ(Text(kCurrent, "Code"), "");
  // The type shows that the value is still present as an empty string, so the old code was
  // overwritten and not merely left out of the save.
  EXPECT_EQ(Value(kCurrent, "Code").type, static_cast<DWORD>(REG_SZ));
}

// Walks one open dialog through the life of a scheme: saving under a name, saving again under the
// same name, collapsing, selecting another, editing away from it and deleting. The steps depend on
// each other, since each starts from the state the previous one left.
TEST_F(ConnectionDialogTest, SchemesAreSavedUpperCaseSelectedByNameAndDeletedKeepingTheFields) {
  // This scheme is written straight to the registry with no port and no code, so it is already
  // there when the dialog builds its list.
  PutText("Connection to Enterprise Service\\TEST", "Host Name", "testhost");
  PutText("Connection to Enterprise Service\\TEST", "User Name", "tester");
  PutNumber("Connection to Enterprise Service\\TEST", "Remember Password", 0);
  CDlgConnection dialog(talvo.get());
  std::vector<std::string> proposed;
  // One script serves two dialogs. Save As opens the name dialog inside the outer one, and the
  // script is then entered again for it; the cast tells them apart, and the early return keeps the
  // outer steps from running twice.
  auto script = [&](CDialog& d) {
    if (auto* ask = dynamic_cast<CDlgNewSchemeName*>(&d)) {
      EXPECT_STREQ(ask->GetWindowText(), "Save Scheme");
      proposed.push_back(TextOf(d, IDC_SCHEME_NAME).GetString());
      EXPECT_EQ(static_cast<CEdit*>(d.GetDlgItem(IDC_SCHEME_NAME))->GetLimitText(), 32u);
      // The two answers differ only in case. Both must become PROD, so the second save overwrites
      // the first scheme instead of adding another.
      Type(d, IDC_SCHEME_NAME, proposed.size() == 1 ? "prod" : "Prod");
      d.SendMessage(WM_COMMAND, IDOK);
      return;
    }
    EXPECT_EQ(dialog.SchemeNames(), std::vector<CString>{"TEST"});
    Type(d, IDC_CONN_HOST, "prodhost");
    Type(d, IDC_CONN_USER, "admin");
    Type(d, IDC_CONN_PASSWORD, "pw");
    Click(d, IDC_CONN_REMEMBER);
    // SendMessage returns only after the nested name dialog has closed, so the checks that follow
    // already see the saved scheme.
    d.SendMessage(WM_COMMAND, IDC_CONN_SAVE_AS);
    EXPECT_TRUE(KeyExists("Connection to Enterprise Service\\PROD"));
    EXPECT_EQ(Text("Connection to Enterprise Service", "Current Scheme"), "PROD");
    EXPECT_EQ(Text("Connection to Enterprise Service\\PROD", "Host Name"), "prodhost");
    EXPECT_EQ(Text("Connection to Enterprise Service\\PROD", "Code"), "");  // encrypted only at OK
    d.SendMessage(WM_COMMAND, IDC_CONN_SAVE_AS);  // the same name again: one entry
    // The names are in alphabetical order: index 0 is PROD and index 1 is TEST. The Choose calls
    // below rely on these positions.
    EXPECT_EQ(dialog.SchemeNames(), (std::vector<CString>{"PROD", "TEST"}));
    EXPECT_EQ(static_cast<CComboBox*>(d.GetDlgItem(IDC_CONN_SCHEMES))->GetCount(), 2);
    EXPECT_EQ(static_cast<CComboBox*>(d.GetDlgItem(IDC_CONN_SCHEMES))->GetCurSel(), 0);
    EXPECT_TRUE(d.GetDlgItem(IDC_CONN_DELETE)->IsWindowEnabled());

    // Collapsed with a scheme: the label, and the height below it.
    Click(d, IDC_CONN_DETAILS);
    EXPECT_TRUE(Visible(d, IDC_CONN_SCHEME_LABEL));
    EXPECT_STREQ(TextOf(d, IDC_CONN_SCHEME_LABEL), "Current Scheme: PROD");
    EXPECT_FALSE(Visible(d, IDC_CONN_SEPARATOR));
    EXPECT_FALSE(Visible(d, IDC_CONN_HOST));
    EXPECT_EQ(Height(d), dialog.CollapsedLabelHeight());

    // The scheme without a remembered password: none shown, remember off.
    Click(d, IDC_CONN_DETAILS);
    Choose(d, 1);
    EXPECT_STREQ(dialog.m_schemeName, "TEST");
    EXPECT_STREQ(TextOf(d, IDC_CONN_HOST), "testhost");
    EXPECT_STREQ(TextOf(d, IDC_CONN_PASSWORD), "");
    EXPECT_FALSE(Checked(d, IDC_CONN_REMEMBER));
    EXPECT_FALSE(d.GetDlgItem(IDC_CONN_AUTOMATIC)->IsWindowEnabled());

    // Typing a host: no scheme any more; collapsed down to the separator.
    Type(d, IDC_CONN_HOST, "otherhost");
    // Editing a field detaches the dialog from the scheme. The name falls back to "Current" and
    // Delete is disabled, so the edited values cannot be taken for those stored under TEST.
    EXPECT_STREQ(dialog.m_schemeName, "Current");
    EXPECT_EQ(static_cast<CComboBox*>(d.GetDlgItem(IDC_CONN_SCHEMES))->GetCurSel(), -1);
    EXPECT_FALSE(d.GetDlgItem(IDC_CONN_DELETE)->IsWindowEnabled());
    Click(d, IDC_CONN_DETAILS);
    EXPECT_FALSE(Visible(d, IDC_CONN_SCHEME_LABEL));
    EXPECT_EQ(Height(d), dialog.CollapsedHeight());
    Click(d, IDC_CONN_DETAILS);

    // Delete the selected scheme: the fields stay, the name is "Current".
    Choose(d, 0);
    d.SendMessage(WM_COMMAND, IDC_CONN_DELETE);
    EXPECT_FALSE(KeyExists("Connection to Enterprise Service\\PROD"));
    EXPECT_EQ(Text("Connection to Enterprise Service", "Current Scheme"), "Current");
    EXPECT_EQ(dialog.SchemeNames(), std::vector<CString>{"TEST"});
    EXPECT_STREQ(dialog.m_schemeName, "Current");
    EXPECT_STREQ(TextOf(d, IDC_CONN_HOST), "prodhost");
    d.SendMessage(WM_COMMAND, IDCANCEL);
  };
  EXPECT_EQ(RunWith(dialog, script), IDCANCEL);
  EXPECT_EQ(proposed, (std::vector<std::string>{"prodhost", "PROD"}));  // the host, then the scheme's name
  // The three heights must really differ. If two were equal, the height checks in the script could
  // not tell one layout from another.
  EXPECT_LT(dialog.CollapsedHeight(), dialog.CollapsedLabelHeight());
  EXPECT_LT(dialog.CollapsedLabelHeight(), dialog.FullHeight());
}

// Runs OK against a fresh dialog for each row. Refusals are recorded in two places: the
// empty-field warning among the console's boxes and the range message among the layer's texts, so
// each row lists both.
TEST_F(ConnectionDialogTest, OkNeedsHostUserAndAPortInRange) {
  LayerBoxes layer;
  struct Case {
    const char* host;
    const char* user;
    const char* port;
    bool accepted;
    std::vector<RecordedBox> boxes;
    std::vector<std::string> layerBoxes;
  } cases[] = {
      {"", "admin", "9595", false, {{u"This field may not be left empty.", u"Warning", 48}}, {}},
      {"h", "", "9595", false, {{u"This field may not be left empty.", u"Warning", 48}}, {}},
      {"h", "admin", "1000001", false, {}, {"Enter an integer between 0 and 1000000."}},
      {"h", "admin", "70000", true, {}, {}},  // the range's own bound holds; the connect reports the rest
      {"h", "admin", "0", true, {}, {}},
  };
  for (const Case& c : cases) {
    CDlgConnection dialog(talvo.get());
    bool stayed = false;
    EXPECT_EQ(RunWith(dialog,
                      [&](CDialog& d) {
                        Type(d, IDC_CONN_HOST, c.host);
                        Type(d, IDC_CONN_USER, c.user);
                        Type(d, IDC_CONN_PORT, c.port);
                        d.SendMessage(WM_COMMAND, IDOK);
                        // Whether OK was accepted has to be read before Cancel is sent. The Cancel
                        // is needed after a refusal because the modal loop would otherwise go on;
                        // the run then returns IDCANCEL, as the table expects.
                        stayed = !d.IsModalEnded();
                        if (stayed) d.SendMessage(WM_COMMAND, IDCANCEL);
                      }),
              c.accepted ? IDOK : IDCANCEL)
        << c.host << "/" << c.user << "/" << c.port;
    EXPECT_EQ(stayed, !c.accepted);
    EXPECT_EQ(console.TakeBoxes(), c.boxes) << c.port;
    // The exchange hands over the texts and leaves the list empty, so a message from one row is
    // not counted again in the next.
    EXPECT_EQ(std::exchange(layer.texts, {}), c.layerBoxes) << c.port;
    if (c.accepted) {
      // Port 0 passes the range check, yet the connection is not complete with it. For "h",
      // "admin", 0 both sides are false; for port 70000 both are true.
      EXPECT_EQ(dialog.IsConnectionComplete(), dialog.m_port > 0);
    }
  }
}

TEST_F(ConnectionDialogTest, AServiceErrorFromTheEncryptionEndsTheDialogWithCancel) {
  // Arms a failure for the next encryption, so it has to be set before the dialog's OK asks for
  // the code.
  talvo_testing::FailNext("CTalvo::encryptPassword", CTalvoError(12, "No cipher", "service down"));
  std::vector<std::string> details;
  CDlgConnection dialog(talvo.get());
  EXPECT_EQ(RunWith(dialog,
                    [&](CDialog& d) {
                      // The error is shown in a dialog of its own, opened while the outer OK is
                      // still being handled. IDOK here closes only that message; the connection
                      // dialog then ends by itself with IDCANCEL.
                      if (auto* shown = dynamic_cast<CDlgMsgDetails*>(&d)) {
                        details.push_back(std::string(shown->Caption()) + "|" + shown->Message().GetString());
                        d.SendMessage(WM_COMMAND, IDOK);
                        return;
                      }
                      Connect(d, "db1", "admin", "pw", true, false);
                    }),
            IDCANCEL);
  EXPECT_EQ(details, std::vector<std::string>{"Service Message|No cipher"});
  // No key was made, so the password is encrypted before anything is written. A failing service
  // leaves no half-saved profile.
  EXPECT_FALSE(KeyExists(kCurrent));
}

}  // namespace
