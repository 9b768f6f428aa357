// The account settings dialog against the in-memory service, and the
// database credentials remembered per instance.
#include "manager/dlgaccount.h"
#include "manager/dlgclientconnect.h"
#include "manager/tests/settings_fixture.h"

namespace {

// Adds a connected session and two known accounts to the settings fixture. Number 1 is shown as
// the management account and number 2 as the built-in service account. The tests compare what the
// service holds after the dialog with these starting values, and read the call log to see how the
// account lock was given back.
class AccountDialogTest : public SettingsTest {
 protected:
  void SetUp() override {
    // The base runs first because the session it prepares is used on the next line.
    SettingsTest::SetUp();
    ASSERT_GT(talvo->connect(u"", u"admin", talvo_testing::Encrypted(u"admin").c_str(), u"localhost", 1099), 0);
    // The manager is handed to the caller to own, hence the unique_ptr. It is asked for only after
    // a successful connect.
    accounts.reset(talvo->getAccountManager());
    talvo_testing::SetAccount(1, u"CORP", u"admin", u"adminpw");
    talvo_testing::SetAccount(2, u"CORP", u"service", u"servicepw");
  }
  void TearDown() override {
    // Releases the manager before the base takes down the session it was obtained from.
    accounts.reset();
    SettingsTest::TearDown();
  }
  // domain|name|password of an account as the service keeps it.
  std::string Account(int32_t number) {
    // Reads the account without locking it, so this works whether or not a dialog still holds the
    // lock. The returned entry belongs to the caller.
    std::unique_ptr<CAccountEntry> e(accounts->getAccount(number));
    return std::string(CemFromJava(e->getDomainName())) + "|" + CemFromJava(e->getName()).GetString() + "|" +
           CemFromJava(e->getPassword()).GetString();
  }
  // The unlock calls made: "number,keep".
  static std::vector<std::string> Unlocks() {
    std::vector<std::string> out;
    const std::string head = "CAccountManager::unlockAccount(";
    for (const std::string& call : talvo_testing::Calls()) {
      if (call.rfind(head, 0) != 0) continue;
      // Takes the single character after the opening bracket as the account number, and the text
      // after the last comma without its closing bracket as the keep flag. A call on account 1
      // whose text ends in ",false)" gives "1,false". Account numbers of two digits would be cut
      // short.
      out.push_back(call.substr(head.size(), 1) + "," + call.substr(call.rfind(',') + 1, call.size() - call.rfind(',') - 2));
    }
    return out;
  }
  std::unique_ptr<CAccountManager> accounts;
};

TEST_F(AccountDialogTest, TheManagementAccountKeepsItsPasswordLockedAndAnUnchangedOkStoresNothing) {
  // With false as the last argument the password fields stay empty and disabled; with true, as in
  // the next test, they are filled and can be edited.
  CDlgAccountSetting dialog(accounts.get(), 1, false);
  talvo_testing::ClearCalls();
  EXPECT_EQ(RunWith(dialog,
                    [](CDialog& d) {
                      EXPECT_STREQ(d.GetWindowText(), "Management Account");
                      EXPECT_STREQ(TextOf(d, IDC_ACCOUNT_DOMAIN), "CORP");
                      EXPECT_STREQ(TextOf(d, IDC_ACCOUNT_USER), "admin");
                      EXPECT_STREQ(TextOf(d, IDC_ACCOUNT_PASSWORD), "");
                      EXPECT_FALSE(d.GetDlgItem(IDC_ACCOUNT_PASSWORD)->IsWindowEnabled());
                      EXPECT_FALSE(d.GetDlgItem(IDC_ACCOUNT_CONFIRM)->IsWindowEnabled());
                      d.SendMessage(WM_COMMAND, IDOK);
                    }),
            IDCANCEL);
  // The account is unlocked once even though nothing changed, with the keep flag false. Together
  // with IDCANCEL this tells the caller that there is nothing new to apply.
  EXPECT_EQ(Unlocks(), std::vector<std::string>{"1,false"});
  EXPECT_EQ(Account(1), "CORP|admin|adminpw");
  EXPECT_TRUE(console.TakeBoxes().empty());

  // A new domain is a change: stored, IDOK, the password untouched.
  talvo_testing::ClearCalls();
  CDlgAccountSetting renamed(accounts.get(), 1, false);
  EXPECT_EQ(RunWith(renamed,
                    [](CDialog& d) {
                      Type(d, IDC_ACCOUNT_DOMAIN, "BRANCH");
                      d.SendMessage(WM_COMMAND, IDOK);
                    }),
            IDOK);
  // The same single unlock, but with the flag true, which is what makes the service keep the new
  // domain.
  EXPECT_EQ(Unlocks(), std::vector<std::string>{"1,true"});
  EXPECT_EQ(Account(1), "BRANCH|admin|adminpw");
}

// Presses OK three times in one dialog: without a confirmation, with the account locked by someone
// else, and with the lock free. Only the third may end the dialog, and what was typed has to
// survive the two refusals.
TEST_F(AccountDialogTest, ANewServicePasswordNeedsItsConfirmationAndALockHeldElsewhereIsReported) {
  CDlgAccountSetting dialog(accounts.get(), 2, true);
  std::vector<RecordedBox> afterEmpty, afterLocked;
  bool selected = false;
  std::unique_ptr<CAccountEntry> held;
  EXPECT_EQ(RunWith(dialog,
                    [&](CDialog& d) {
                      EXPECT_STREQ(d.GetWindowText(), "Built in account for VORN Enterprise Service");
                      EXPECT_STREQ(TextOf(d, IDC_ACCOUNT_PASSWORD), "servicepw");
                      EXPECT_STREQ(TextOf(d, IDC_ACCOUNT_CONFIRM), "servicepw");
                      EXPECT_EQ(CWnd::GetFocus(), d.GetDlgItem(IDC_ACCOUNT_PASSWORD));
                      Type(d, IDC_ACCOUNT_PASSWORD, "newpw");
                      EXPECT_STREQ(TextOf(d, IDC_ACCOUNT_CONFIRM), "");  // typing clears it
                      // Moves the focus away first, so that finding it on the password field
                      // afterwards proves the dialog put it there.
                      d.GetDlgItem(IDOK)->SetFocus();
                      d.SendMessage(WM_COMMAND, IDOK);
                      // Taking the boxes also empties the recorder, so the later check for the
                      // lock message sees only that message.
                      afterEmpty = console.TakeBoxes();
                      int start = -1, end = -1;
                      static_cast<CEdit*>(d.GetDlgItem(IDC_ACCOUNT_PASSWORD))->GetSel(start, end);
                      // "newpw" has five characters, so a selection from 0 to 5 covers the whole
                      // text and the next key typed replaces it.
                      selected = CWnd::GetFocus() == d.GetDlgItem(IDC_ACCOUNT_PASSWORD) && start == 0 && end == 5;
                      EXPECT_FALSE(d.IsModalEnded());

                      // Another console holds the account.
                      held.reset(accounts->lockAccount(2));
                      Type(d, IDC_ACCOUNT_CONFIRM, "newpw");
                      d.SendMessage(WM_COMMAND, IDOK);
                      afterLocked = console.TakeBoxes();
                      EXPECT_FALSE(d.IsModalEnded());
                      // Gives the lock back without keeping anything. The log is cleared straight
                      // after, so this call does not show up among the dialog's unlocks.
                      accounts->unlockAccount(2, held.get(), false);
                      talvo_testing::ClearCalls();
                      d.SendMessage(WM_COMMAND, IDOK);
                    }),
            IDOK);
  EXPECT_EQ(afterEmpty, (std::vector<RecordedBox>{{u"Please, enter and confirm password.", u"Warning", 48}}));
  EXPECT_TRUE(selected);
  EXPECT_EQ(afterLocked,
            (std::vector<RecordedBox>{{u"Cannot lock Built in account for VORN Enterprise Service", u"Warning", 48}}));
  EXPECT_EQ(Unlocks(), std::vector<std::string>{"2,true"});
  EXPECT_EQ(Account(2), "CORP|service|newpw");
  // Locking succeeds only if the dialog released the account. The lock taken for this check has to
  // be returned as well.
  std::unique_ptr<CAccountEntry> again(accounts->lockAccount(2));  // given back
  EXPECT_NE(again, nullptr);
  accounts->unlockAccount(2, again.get(), false);
}

TEST_F(AccountDialogTest, AServiceErrorWhileStoringGivesTheLockBackAndEndsWithCancel) {
  // The failure is placed in the storing step, after the account has been locked, which is the
  // point where a lock could be left behind.
  talvo_testing::FailNext("CAccountEntry::setName", CTalvoError(21, "Refused", "read only"));
  CDlgAccountSetting dialog(accounts.get(), 1, false);
  talvo_testing::ClearCalls();
  std::vector<std::string> details;
  EXPECT_EQ(RunWith(dialog,
                    [&](CDialog& d) {
                      // The script is also entered for the message dialog that reports the error.
                      // The template id tells it from the account dialog.
                      if (d.GetTemplateId() != IDD_ACCOUNT) {
                        details.push_back(d.GetWindowText().GetString());
                        d.SendMessage(WM_COMMAND, IDOK);
                        return;
                      }
                      Type(d, IDC_ACCOUNT_USER, "root");
                      d.SendMessage(WM_COMMAND, IDOK);
                    }),
            IDCANCEL);
  EXPECT_EQ(details, std::vector<std::string>{"Service Message"});
  // The error path still unlocks exactly once, with the flag false, so the partly changed entry is
  // dropped and the account keeps its old name.
  EXPECT_EQ(Unlocks(), std::vector<std::string>{"1,false"});
  std::unique_ptr<CAccountEntry> again(accounts->lockAccount(1));  // free again
  EXPECT_NE(again, nullptr);
  accounts->unlockAccount(1, again.get(), false);
  EXPECT_EQ(Account(1), "CORP|admin|adminpw");
}

// ---------------------------------------------------------------- database credentials

class CredentialsTest : public SettingsTest {
 protected:
  // Builds the key path under the fixed host "h", the same host Remember passes to the dialog.
  // "sales" and "east" give Instances List\h\sales\east.
  static std::string InstanceKey(const std::string& database, const std::string& instance) {
    return "Instances List\\h\\" + database + "\\" + instance;
  }
  // The authorization dialog for an instance, filled and confirmed.
  INT_PTR Remember(const char* database, const char* instance, const char* user, const char* password,
                   bool remember) {
    CDlgClientConnect dialog(talvo.get(), "h", database, instance);
    return RunWith(dialog, [&](CDialog& d) {
      Type(d, IDC_CLIENT_USER, user);
      Type(d, IDC_CLIENT_PASSWORD, password);
      if (Checked(d, IDC_CLIENT_REMEMBER) != remember) Click(d, IDC_CLIENT_REMEMBER);
      d.SendMessage(WM_COMMAND, IDOK);
      // A refused OK leaves the dialog open, and the modal loop would not end without this Cancel.
      // The caller therefore sees IDCANCEL for a refusal and IDOK for a save.
      if (!d.IsModalEnded()) d.SendMessage(WM_COMMAND, IDCANCEL);
    });
  }
};

TEST_F(CredentialsTest, ARememberedPasswordIsStoredSealedAndComesBackDecrypted) {
  ASSERT_EQ(Remember("sales", "east", "dbu", "pw1", true), IDOK);
  const std::string key = InstanceKey("sales", "east");
  EXPECT_EQ(Text(key, "User Name"), "dbu");
  // Here the value is a plain flag: it is 1 although "pw1" has three characters.
  EXPECT_EQ(Number(key, "Remember Password"), 1);
  const std::string stored = Text(key, "Code");
  EXPECT_EQ(stored.rfind("PROT1:", 0), 0u);
  // Looks for the service's code inside the stored text, to show that it was sealed and not just
  // given a prefix.
  EXPECT_EQ(stored.find(Encrypted(u"pw1")), std::string::npos);

  CDlgClientConnect quiet(talvo.get(), "h", "sales", "east");
  quiet.LoadCredentials();
  EXPECT_STREQ(quiet.m_userName, "dbu");
  // Unlike the connection dialog, this one recovers the password itself and shows it, with no
  // stars in its place.
  EXPECT_STREQ(quiet.m_password, "pw1");
  EXPECT_EQ(quiet.m_remember, 1);

  // Shown again: the values in the fields; the caption is the dialog's.
  CDlgClientConnect shown(talvo.get(), "h", "sales", "east");
  EXPECT_EQ(RunWith(shown,
                    [](CDialog& d) {
                      EXPECT_STREQ(d.GetWindowText(), "Database Authorization Required");
                      EXPECT_STREQ(TextOf(d, IDC_CLIENT_USER), "dbu");
                      EXPECT_STREQ(TextOf(d, IDC_CLIENT_PASSWORD), "pw1");
                      EXPECT_TRUE(Checked(d, IDC_CLIENT_REMEMBER));
                      d.SendMessage(WM_COMMAND, IDCANCEL);
                    }),
            IDCANCEL);

  // A code stored before codes were sealed is read as it stands.
  PutText(key, "Code", Encrypted(u"old"));
  // Loads into the object that already holds "pw1", so the result also shows that a later load
  // replaces the earlier password.
  quiet.LoadCredentials();
  EXPECT_STREQ(quiet.m_password, "old");
}

TEST_F(CredentialsTest, WithoutRememberOnlyTheUserIsKeptAndTheUserIsRequired) {
  // The empty user is refused and the helper cancels. The same instance is then saved properly
  // below.
  ASSERT_EQ(Remember("sales", "west", "", "pw", true), IDCANCEL);
  EXPECT_EQ(console.TakeBoxes(), (std::vector<RecordedBox>{{u"This field may not be left empty.", u"Warning", 48}}));

  ASSERT_EQ(Remember("sales", "west", "dbu", "pw", false), IDOK);
  EXPECT_EQ(Number(InstanceKey("sales", "west"), "Remember Password"), 0);
  EXPECT_EQ(Text(InstanceKey("sales", "west"), "Code"), "");
  CDlgClientConnect quiet(talvo.get(), "h", "sales", "west");
  quiet.LoadCredentials();
  EXPECT_STREQ(quiet.m_userName, "dbu");
  EXPECT_STREQ(quiet.m_password, "");
  EXPECT_EQ(quiet.m_remember, 0);  // the quiet lookup does not count it as obtained

  // Nothing remembered for an instance: all empty.
  CDlgClientConnect none(talvo.get(), "h", "sales", "north");
  none.LoadCredentials();
  EXPECT_STREQ(none.m_userName, "");
  EXPECT_EQ(none.m_remember, 0);
}

TEST_F(CredentialsTest, DeletingADatabaseRemovesItsInstancesAndThenItsKey) {
  // Several instances are needed here: deleting keys while counting upwards through them would
  // skip some, and the database key cannot go while one remains.
  for (const char* instance : {"east", "west", "north"}) ASSERT_EQ(Remember("sales", instance, "u", "p", true), IDOK);
  ASSERT_EQ(Remember("hr", "main", "u", "p", true), IDOK);
  ASSERT_EQ(Remember("a\\b", "i", "u", "p", true), IDOK);  // a "\" nests the keys
  EXPECT_TRUE(KeyExists("Instances List\\h\\a\\b\\i"));
  // The same database name has to lead to the same nested path when loading as it did when saving.
  CDlgClientConnect nested(talvo.get(), "h", "a\\b", "i");
  nested.LoadCredentials();
  EXPECT_STREQ(nested.m_password, "p");

  EXPECT_TRUE(DeleteDatabaseCredentials(u"h", u"sales"));
  EXPECT_FALSE(KeyExists("Instances List\\h\\sales"));
  EXPECT_TRUE(KeyExists(InstanceKey("hr", "main")));
  // The result tells whether the database had a key at all, so a second deletion returns false
  // without reporting an error.
  EXPECT_FALSE(DeleteDatabaseCredentials(u"h", u"sales"));
  EXPECT_FALSE(KeyExists("Instances List\\h\\sales"));  // looking made nothing
  EXPECT_FALSE(DeleteDatabaseCredentials(u"other", u"hr"));

  EXPECT_TRUE(DeleteDatabaseCredentials(u"h", u"a\\b"));
  EXPECT_FALSE(KeyExists("Instances List\\h\\a\\b"));
  // Only the last part of the nested path is removed. The key "a" was created just on the way to
  // "b", yet it stays.
  EXPECT_TRUE(KeyExists("Instances List\\h\\a"));
  EXPECT_TRUE(console.TakeBoxes().empty());
}

TEST_F(CredentialsTest, AnInstanceKeyWithKeysOfItsOwnIsSkippedWithoutAReport) {
  LayerBoxes layer;
  for (const char* instance : {"east", "west"}) ASSERT_EQ(Remember("sales", instance, "u", "p", true), IDOK);
  // A registry key that has subkeys cannot be removed by a plain delete, so this extra key makes
  // the deletion of "east" fail.
  PutText(InstanceKey("sales", "east") + "\\Extra", "Note", "x");
  // Still true with "east" left behind: the result does not promise that everything was removed.
  // The failure must not stop the loop either, as "west" has to go.
  EXPECT_TRUE(DeleteDatabaseCredentials(u"h", u"sales"));
  EXPECT_FALSE(KeyExists(InstanceKey("sales", "west")));
  EXPECT_TRUE(KeyExists(InstanceKey("sales", "east") + "\\Extra"));  // and so the database key stays
  EXPECT_TRUE(layer.texts.empty());
  EXPECT_TRUE(console.TakeBoxes().empty());
}

}  // namespace
