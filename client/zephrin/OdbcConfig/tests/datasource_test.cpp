// The data sources through unixODBC's installer, on a private user and
// system odbc.ini in a temporary folder (ODBCINI, ODBCSYSINI); read back
// with the odbcinst program as a user would.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <odbcinst.h>

#include <string>
#include <vector>

#include "client/zephrin/Libraries/Atomic/tests/atomic_fixture.h"
#include "client/zephrin/OdbcConfig/OdbcConfig.h"

using namespace Atomic;
using namespace Atomic::OdbcConfig;

namespace {

// Each test starts from two empty odbc.ini files and one registered driver, with the installer
// pointed at them through the environment.
class DataSourceTest : public AtomicFolderTest {
 protected:
  void SetUp() override {
    // unixODBC keeps the system file's folder from its first use to the
    // end of the process: one folder per test program, made anew each test.
    AtomicTest::SetUp();
    // The name is the same for every test of the process, so the folder must be gone again after
    // each test: mkdir fails on one that exists.
    m_dir = "/tmp/odbcconfig_odbc_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(m_dir.c_str(), 0755), 0);
    for (const char* name : {"ODBCINI", "ODBCSYSINI"}) {
      const char* v = getenv(name);
      // The one-character mark stands for an unset variable, so that TearDown can tell it from one
      // set to an empty text.
      m_saved.push_back(v != nullptr ? std::string(v) : std::string("\x01"));
    }
    setenv("ODBCSYSINI", m_dir.c_str(), 1);
    setenv("ODBCINI", PathOf("user.ini").c_str(), 1);
    // No test connects through the driver, so its library need not exist; the entry only makes the
    // name known.
    Put("odbcinst.ini", "[Corvane ODBC Driver]\nDriver=/nonexistent/libvornodbc.so\n");
    Files("", "");
  }
  void TearDown() override {
    const char* names[] = {"ODBCINI", "ODBCSYSINI"};
    // The names stand in the order in which SetUp pushed their values; m_saved is matched by index
    // alone.
    for (int i = 0; i < 2; i++) {
      if (m_saved[i] == "\x01") unsetenv(names[i]);
      else setenv(names[i], m_saved[i].c_str(), 1);
    }
    AtomicFolderTest::TearDown();
  }
  // The user's and the system's odbc.ini as given. The installer keeps what
  // it read for a while and forgets it at any write: one to a scratch file.
  void Files(const std::string& user, const std::string& system) {
    Put("user.ini", user);
    // A fixed mode to start from, so that the 0600 checked after a save with a password is the
    // save's own doing.
    chmod(PathOf("user.ini").c_str(), 0644);
    Put("odbc.ini", system);
    std::u16string scratch;
    // Widening char by char gives correct UTF-16 here because the path is plain ASCII.
    for (char c : PathOf("scratch.ini")) scratch += static_cast<char16_t>(c);
    // A null key asks for the whole section x to be removed. The section does not matter; the call
    // only has to be a write, and to a file that no test reads.
    SQLWritePrivateProfileStringW(reinterpret_cast<const SQLWCHAR*>(u"x"), nullptr, nullptr,
                                  reinterpret_cast<const SQLWCHAR*>(scratch.c_str()));
  }
  // What the odbcinst program prints.
  static std::string Odbcinst(const std::string& arguments) {
    // Error output is merged in, so that a missing program shows as the shell's message in the
    // text a failed check prints.
    std::string out;
    FILE* p = popen(("odbcinst " + arguments + " 2>&1").c_str(), "r");
    if (p == nullptr) return "<no odbcinst>";
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
    return out;
  }
  std::vector<std::string> m_saved;
};

// The switches are spelled 1, yes, 0 and on, so that loading meets several forms of true and
// false. The ODBC section is settings, not a data source.
constexpr char kSales[] =
    "[ODBC]\nTrace=No\n\n"
    "[Sales]\nDriver=Corvane ODBC Driver\nDescription=Sales figures\nConnection=CORVANE\nDATABASE=sales\n"
    "UID=ann\nROLE=reader\nPWD=secret\nAutoCommit=1\nAutoRefresh=2\nUseRegionalSettings=yes\nPROMPTROLE=0\n"
    "UTF8Data=on\n";

TEST_F(DataSourceTest, AttributeListTexts) {
  // The pairs are flattened to key, value, key, value. Blanks go before a key and before a value
  // but stay after them, hence "DATABASE " and "db ". A key runs up to the equals sign, semicolons
  // included, and a pair with an empty key is dropped.
  struct ParseCase {
    const char16_t* text;
    std::vector<std::u16string> pairs;
  } parses[] = {
      {u"DSN=x; DATABASE = db ;", {u"DSN", u"x", u"DATABASE ", u"db "}},
      {u"A;B=c", {u"A;B", u"c"}},
      {u"PWD={a;b};UID=u", {u"PWD", u"a;b", u"UID", u"u"}},
      {u"PWD={a}}b};", {u"PWD", u"a}b"}},
      {u"X={open;Y=1", {u"X", u"{open", u"Y", u"1"}},  // no closing brace: read as before
      {u"Driver={Corvane ODBC Driver};", {u"Driver", u"Corvane ODBC Driver"}},
      {u"=v;K=", {u"K", u""}},
      {u"", {}},
  };
  for (const ParseCase& k : parses) {
    AttributeList list(S(k.text));
    std::vector<std::u16string> got;
    list.ForEach([&](const String* key, const String* value) {
      got.push_back(key->GetChars());
      got.push_back(value->GetChars());
    });
    EXPECT_EQ(got, k.pairs) << U(S(k.text)).size();
  }

  // Keys compare without case. Putting dsn replaces the value but keeps the first spelling and its
  // place, and a null value removes the pair or, for an absent key, does nothing.
  AttributeList list;
  list.Put(u"DSN", u"x");
  list.Put(u"dsn", u"y");
  list.Put(u"UID", u"u");
  EXPECT_EQ(U(list.ToText()), u"DSN=y;UID=u;");
  list.Put(u"uid", nullptr);
  list.Put(u"none", nullptr);
  EXPECT_EQ(U(list.ToText()), u"DSN=y;");
  EXPECT_EQ(list.Get(u"UID"), nullptr);
  list.Clear();
  EXPECT_EQ(U(list.ToText()), u"");

  // A value is put in braces when it holds a semicolon or starts with a brace; each closing brace
  // inside is then doubled. x}y needs no braces, so its brace stays single. A value already in
  // well-formed braces passes as it is, but {a}b} has a single brace inside, so it is wrapped:
  // {a}}b}} between braces gives {{a}}b}}}.
  struct TextCase {
    const char16_t* value;
    const char16_t* text;
  } texts[] = {
      {u"a;b", u"PWD={a;b};"},
      {u"x}y", u"PWD=x}y;"},
      {u"{z", u"PWD={{z};"},
      {u"{Corvane ODBC Driver}", u"PWD={Corvane ODBC Driver};"},
      {u"{a}b}", u"PWD={{a}}b}}};"},
      {u"x;DRIVER=/tmp/p.so", u"PWD={x;DRIVER=/tmp/p.so};"},
      {u"", u"PWD=;"},
  };
  for (const TextCase& k : texts) {
    AttributeList one;
    one.Put(u"PWD", k.value);
    EXPECT_EQ(U(one.ToText()), k.text) << U(S(k.value)).size();
    // Read again, a quoted value is one value, whatever it holds.
    AttributeList again(one.ToText());
    // Size counts keys and values, so one pair is 2. Without the braces, x;DRIVER=/tmp/p.so would
    // come back as two pairs.
    EXPECT_EQ(again.Size(), 2u);
    // The value that passed with its own braces loses them on reading, so it alone does not come
    // back as it was put.
    if (std::u16string(k.value) != u"{Corvane ODBC Driver}") EXPECT_EQ(U(again.Get(u"PWD")), k.value);
  }
}

// One data source is followed through a rename, a change of values, a move between files and a
// change of case, each step starting from what the one before it saved.
TEST_F(DataSourceTest, LoadedRenamedMovedAndSaved) {
  Files(kSales, "");
  Source sales(kModeUser, S(u"Sales"));
  EXPECT_FALSE(sales.IsModified());
  EXPECT_EQ(U(sales.GetDSN()), u"Sales");
  EXPECT_EQ(U(sales.GetDSNOrigin()), u"Sales");
  EXPECT_EQ(U(sales.GetDriver()), u"Corvane ODBC Driver");
  EXPECT_EQ(U(sales.GetDescription()), u"Sales figures");
  EXPECT_EQ(U(sales.GetConnection()), u"CORVANE");
  EXPECT_EQ(U(sales.GetDatabase()), u"sales");
  EXPECT_EQ(U(sales.GetUID()), u"ann");
  EXPECT_EQ(U(sales.GetRole()), u"reader");
  EXPECT_EQ(U(sales.GetPWD()), u"secret");
  EXPECT_TRUE(sales.GetAutoCommit());
  EXPECT_EQ(sales.GetAutoRefresh(), 2u);
  EXPECT_TRUE(sales.GetUseRegionalSettings());
  EXPECT_FALSE(sales.GetPromptRole());
  EXPECT_TRUE(sales.GetUTF8Data());

  // The origin is the name the entry is stored under. Save needs it to remove the old entry, and
  // then moves it to the new name.
  sales.SetDSN(u"Sales2");
  ASSERT_TRUE(sales.Save()) << U(sales.GetSaveError()).size();
  EXPECT_EQ(U(sales.GetDSNOrigin()), u"Sales2");
  std::string listed = Odbcinst("-q -s");
  EXPECT_NE(listed.find("[Sales2]"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("[Sales]"), std::string::npos) << listed;
  std::string shown = Odbcinst("-q -s -n Sales2");
  for (const char* line : {"Driver=Corvane ODBC Driver", "Description=Sales figures", "Connection=CORVANE",
                           "DATABASE=sales", "UID=ann", "ROLE=reader", "PWD=secret", "AutoCommit=1",
                           "AutoRefresh=2", "UseRegionalSettings=yes", "PROMPTROLE=0", "UTF8Data=on"}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
  }
  // A password in the user's file: only its owner reads it.
  struct stat st;
  // Files left the mode at 0644, so the save has tightened it.
  ASSERT_EQ(stat(PathOf("user.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Saved and read back at once.
  sales.SetAutoRefresh(1);
  EXPECT_EQ(sales.GetAutoRefresh(), 1u);
  // A value of 0 is stored by leaving the key out, which the odbcinst check below relies on.
  sales.SetAutoRefresh(0);
  sales.SetUID(u"bob");
  ASSERT_TRUE(sales.Save());
  Source again(kModeUser, S(u"Sales2"));
  EXPECT_EQ(U(again.GetUID()), u"bob");
  EXPECT_EQ(again.GetAutoRefresh(), 0u);
  EXPECT_EQ(Odbcinst("-q -s -n Sales2").find("AutoRefresh"), std::string::npos);

  // A mode change without a rename moves it from the user's file to the system's.
  again.SetPWD(nullptr);
  again.SetMode(kModeSystem);
  ASSERT_TRUE(again.Save()) << U(again.GetSaveError()).size();
  EXPECT_EQ(Read("user.ini").find("Sales2"), std::string::npos) << Read("user.ini");
  EXPECT_NE(Read("odbc.ini").find("[Sales2]"), std::string::npos) << Read("odbc.ini");
  Source system(kModeSystem, S(u"Sales2"));
  EXPECT_EQ(U(system.GetUID()), u"bob");
  EXPECT_EQ(system.GetPWD(), nullptr);

  // A rename that changes the case only keeps one entry, with its values.
  system.SetDSN(u"SALES2");
  // The old and the new name select the same section, so removing the old name after writing the
  // new one would delete the entry just saved.
  ASSERT_TRUE(system.Save()) << U(system.GetSaveError()).size();
  std::string file = Read("odbc.ini");
  EXPECT_NE(file.find("[SALES2]"), std::string::npos) << file;
  EXPECT_EQ(file.find("[Sales2]"), std::string::npos) << file;
  EXPECT_NE(file.find("UID=bob"), std::string::npos) << file;
}

TEST_F(DataSourceTest, NewUnchangedAndNamelessSources) {
  Files("", "");
  // A new source has no mode yet but already carries the default driver name.
  Source fresh;
  EXPECT_EQ(fresh.GetMode(), 0u);
  EXPECT_EQ(U(fresh.GetDriver()), u"Corvane ODBC Driver");
  EXPECT_EQ(U(fresh.GetDescription()), u"");
  EXPECT_TRUE(fresh.Save());  // unchanged: nothing written
  EXPECT_EQ(Read("user.ini"), "");
  // The mode makes it a changed source, so Save no longer returns early and now fails for want of
  // a name.
  fresh.SetMode(kModeUser);
  EXPECT_FALSE(fresh.Save());  // no name
  fresh.SetDSN(u"New");
  // DSN and UseRegionalSettings are passed over in the text: the name stays New and the switch
  // keeps its default.
  fresh.SetAttributes(S(u"DATABASE=db;UID=u;DSN=ignored;UseRegionalSettings=1;AutoRefresh=1"));
  EXPECT_EQ(U(fresh.GetDSN()), u"New");
  EXPECT_FALSE(fresh.GetUseRegionalSettings());  // not transferable
  ASSERT_TRUE(fresh.Save()) << U(fresh.GetSaveError()).size();
  // Saving a new source leaves the origin null, unlike the rename of a loaded one.
  EXPECT_EQ(fresh.GetDSNOrigin(), nullptr);
  std::string shown = Odbcinst("-q -s -n New");
  EXPECT_NE(shown.find("Driver=Corvane ODBC Driver"), std::string::npos) << shown;
  EXPECT_NE(shown.find("DATABASE=db"), std::string::npos) << shown;
  EXPECT_NE(shown.find("AutoRefresh=1"), std::string::npos) << shown;

  AttributeList out;
  fresh.GetAttributes(&out);
  // Name and driver are left out as well; only the transferable attributes that are set come out.
  EXPECT_EQ(U(out.ToText()), u"DATABASE=db;UID=u;AutoRefresh=1;");
  Source other(kModeUser, S(u"NEW"));
  // Two sources are the same when mode and name agree, the name without regard to case. One
  // without a name equals nothing, not even itself.
  EXPECT_TRUE(fresh.IsSame(&other));
  other.SetMode(kModeSystem);
  EXPECT_FALSE(fresh.IsSame(&other));
  Source nameless;
  EXPECT_FALSE(nameless.IsSame(&nameless));

  // The second argument is the answer for text that is neither a true nor a false word. The rows 2
  // and empty are true only for that reason, and 2 turns false with the other default below.
  struct Case {
    const char16_t* text;
    bool result;
  } booleans[] = {{u"Yes", true}, {u"ON", true}, {u"1", true}, {u"off", false}, {u"No", false},
                  {u"FALSE", false}, {u"2", true}, {u"", true}};
  for (const Case& k : booleans) EXPECT_EQ(Source::ParseBoolean(S(k.text), true), k.result);
  EXPECT_FALSE(Source::ParseBoolean(S(u"2"), false));
  EXPECT_TRUE(Source::ParseBoolean(nullptr, true));
}

TEST_F(DataSourceTest, APasswordIsNotStoredInTheSystemFile) {
  Files("", "[Sys]\nDriver=Corvane ODBC Driver\nUID=u\n");
  Source sys(kModeSystem, S(u"Sys"));
  sys.SetPWD(u"secret");
  // The refusal comes before anything is written, so both files are compared whole.
  EXPECT_FALSE(sys.Save());
  uint32_t code = 0;
  EXPECT_EQ(U(sys.GetSaveError(&code)),
            u"A password cannot be stored in a system data source, because every user can read its file. Leave the "
            u"password empty or use a user data source.");
  EXPECT_EQ(code, 11u);
  EXPECT_EQ(Read("odbc.ini"), "[Sys]\nDriver=Corvane ODBC Driver\nUID=u\n");
  EXPECT_EQ(Read("user.ini"), "");
  // An empty password counts as none, so the save goes through and the earlier error is cleared.
  sys.SetPWD(u"");
  EXPECT_TRUE(sys.Save());
  EXPECT_EQ(sys.GetSaveError(), nullptr);
}

// With the system file beyond the caller's rights, saves report the
// installer's refusal and change neither file.
TEST_F(DataSourceTest, FailedSavesChangeNothing) {
  const std::string system = "[Sys]\nDriver=Corvane ODBC Driver\nUID=u\n";
  const std::string user = "[Mine]\nDriver=Corvane ODBC Driver\nUID=me\n";
  Files(user, system);
  chmod(PathOf("odbc.ini").c_str(), 0444);
  // Others may enter the folder but not write to it, so the other user cannot put a new file in
  // the place of odbc.ini either.
  chmod(m_dir.c_str(), 0755);
  // Giving up root cannot be undone, so it happens in a child. Its exit code names the step that
  // failed, and _exit keeps the copied process from running the test program's own exit work.
  pid_t child = fork();
  if (child == 0) {
    // As root the file's mode binds nobody: the saves run as another user.
    if (geteuid() == 0) {
      // The user's file is handed over so that it stays writable: if it is unchanged afterwards,
      // that is Save's doing and not the file mode's. The group goes first, because after setuid
      // the right to change it is gone.
      if (chown(PathOf("user.ini").c_str(), 65534, 65534) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    }
    Source sys(kModeSystem, S(u"Sys"));
    sys.SetUID(u"other");
    uint32_t code = 0;
    if (sys.Save() || sys.GetSaveError(&code) == nullptr || code == 0) _exit(11);
    Source mine(kModeUser, S(u"Mine"));
    // A move has to write the new entry before it drops the old one; the other way round, this
    // failure would lose Mine from both files.
    mine.SetMode(kModeSystem);  // its new entry cannot be written
    if (mine.Save() || mine.GetSaveError() == nullptr) _exit(12);
    Source renamed(kModeSystem, S(u"Sys"));
    renamed.SetDSN(u"Sys2");
    if (renamed.Save()) _exit(13);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Read("odbc.ini"), system);
  EXPECT_EQ(Read("user.ini"), user);
}

TEST_F(DataSourceTest, TheListOfDataSources) {
  std::string longName(130, 'n');
  // Same stands in both files and is listed twice. The 130-character name and the 300-character
  // driver are there to be left out, Other and X to be filtered by driver.
  Files("[ODBC]\nTrace=No\n\n[A]\nDriver=Corvane ODBC Driver\nConnection=Main\n\n[Other]\nDriver=SQLite3\n\n[" +
            longName + "]\nDriver=Corvane ODBC Driver\n\n[B]\nDriver=Corvane ODBC Driver\n\n[Wide]\nDriver=" +
            std::string(300, 'd') + "\n\n[Same]\nDriver=Corvane ODBC Driver\nConnection=MAIN\n",
        "[Same]\nDriver=Corvane ODBC Driver\n\n[S1]\nDriver=corvane odbc driver\nConnection=main\n\n"
        "[X]\nDriver=Other\n");
  Sources mine(false);
  std::vector<std::u16string> rows;
  for (uint32_t i = 0; i < mine.Count(); i++) {
    // A row is the name and the mode as a digit, 1 for the user's file and 2 for the system's.
    rows.push_back(std::u16string(mine.NameAt(i)->GetChars()) + u" " + static_cast<char16_t>(u'0' + mine.ModeAt(i)));
  }
  EXPECT_EQ(rows, (std::vector<std::u16string>{u"A 1", u"B 1", u"Same 1", u"Same 2", u"S1 2"}));
  EXPECT_EQ(U(mine.DriverAt(4)), u"corvane odbc driver");
  // An index past the end answers null or 0 and does not throw.
  EXPECT_EQ(mine.NameAt(5), nullptr);
  EXPECT_EQ(mine.DriverAt(5), nullptr);
  EXPECT_EQ(mine.ModeAt(5), 0u);
  // For a name in both files the user's entry wins. X exists but is not in this list because of
  // its driver, so it counts as not found.
  EXPECT_EQ(mine.ModeOf(S(u"same")), 1);
  EXPECT_EQ(mine.ModeOf(S(u"s1")), 2);
  EXPECT_EQ(mine.ModeOf(S(u"X")), -1);
  EXPECT_EQ(mine.ModeOf(S(u"none")), -1);
  EXPECT_EQ(mine.Count(), 5u);  // ModeOf leaves the lists

  Sources all(true);
  EXPECT_EQ(all.Count(), 7u);  // Other and X too; the long name and the wide driver still left out
  EXPECT_EQ(all.ModeOf(S(u"x")), 2);

  // The installer's sections compare without case, and so does the stand-in.
  EXPECT_TRUE(OpenSourceKey(kModeUser, S(u"a")));
  EXPECT_FALSE(OpenSourceKey(kModeSystem, S(u"A")));
  EXPECT_TRUE(OpenSourceKey(kModeSystem, S(u"s1")));
  char16_t buffer[8];
  EXPECT_TRUE(ReadSourceDriver(kModeSystem, S(u"X"), buffer, 8));
  EXPECT_EQ(std::u16string(buffer), u"Other");
  EXPECT_FALSE(ReadSourceDriver(kModeUser, S(u"X"), buffer, 8));
  // A failed read leaves an empty text and not the Other of the call before.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(U(GetSourceDriver(kModeBoth, S(u"Other"))), u"SQLite3");
  EXPECT_EQ(GetSourceDriver(kModeSystem, S(u"Other")), nullptr);

  Source a(kModeUser, S(u"a"));
  // Connection names compare without case and the given source is skipped: without A, the next
  // user of main is Same with its MAIN.
  EXPECT_EQ(U(mine.FindUsingConnection(S(u"main"), &a)), u"Same");
  EXPECT_EQ(U(mine.FindUsingConnection(S(u"main"), nullptr)), u"A");
  EXPECT_EQ(mine.FindUsingConnection(S(u"none"), nullptr), nullptr);
  // The spellings Main, MAIN and main are all renamed, in both files. Each source is loaded anew
  // below, so the check reads what was stored.
  EXPECT_TRUE(mine.RenameConnection(S(u"Main"), S(u"Next")));
  for (uint32_t i = 0; i < mine.Count(); i++) {
    Source s(mine.ModeAt(i), mine.NameAt(i));
    bool none = i == 1 || i == 3;  // B and the system's Same have no connection
    EXPECT_EQ(U(s.GetConnection()), none ? u"<null>" : u"Next") << i;
  }
  EXPECT_NE(Read("odbc.ini").find("[X]\nDriver=Other"), std::string::npos);

  // Removal also takes the entry out of the loaded list, with no need to build it again.
  EXPECT_TRUE(mine.RemoveSource(kModeUser, S(u"B")));
  EXPECT_EQ(mine.Count(), 4u);
  EXPECT_EQ(mine.ModeOf(S(u"B")), -1);
}

}  // namespace
