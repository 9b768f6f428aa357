// corvane.ini through the configuration model: the CORVANE variable, the
// named connections loaded and saved with the server's keys kept, the trace
// settings.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "client/zephrin/Libraries/Atomic/tests/atomic_fixture.h"
#include "client/zephrin/OdbcConfig/OdbcConfig.h"

using namespace Atomic;
using namespace Atomic::OdbcConfig;

namespace {

// The tests change CORVANE in the process's own environment, so the fixture keeps what it found
// and puts it back for whatever runs next.
class OdbcConfigIniTest : public AtomicFolderTest {
 protected:
  void SetUp() override {
    AtomicFolderTest::SetUp();
    // The value is copied at once because a later setenv may invalidate getenv's pointer. m_had
    // tells an unset variable from one set to an empty text, which m_saved alone cannot.
    const char* corvane = getenv("CORVANE");
    m_saved = corvane != nullptr ? corvane : "";
    m_had = corvane != nullptr;
  }
  void TearDown() override {
    if (m_had) setenv("CORVANE", m_saved.c_str(), 1);
    else unsetenv("CORVANE");
    AtomicFolderTest::TearDown();  // the kept location is forgotten with the module's cleanups
  }
  std::string Path() const { return PathOf("corvane.ini"); }
  void Put(const std::string& text) const { AtomicFolderTest::Put("corvane.ini", text); }
  std::string Get() const { return Read("corvane.ini"); }
  // The caller deletes the model. A Port that cannot be read throws from here, so a test may
  // expect the exception around Open itself.
  CorvaneIni* Open() {
    String* p = String::FromUTF8(Path().c_str());
    auto* ini = new CorvaneIni(p);
    delete p;
    return ini;
  }
  std::string m_saved;
  bool m_had = false;
};

// A token is KEY:value and ends at a blank outside quotes: in "A:'x y' SUPPORT:/z" the quoted
// blank does not end A's value, so SUPPORT is found next. The key must match whole, ignoring case,
// which is why SUPPORTX is passed over, and an empty value counts as none.
TEST_F(OdbcConfigIniTest, FindSetting) {
  struct Case {
    const char16_t* text;
    const char16_t* key;
    const char16_t* value;  // null: none
  } cases[] = {
      {u"SUPPORT:/srv/cv TRACE:1", u"support", u"/srv/cv"},
      {u"MC:1 SUPPORT:/d", u"SUPPORT", u"/d"},
      {u" SUPPORT:/d", u"SUPPORT", nullptr},  // a leading blank: no token starts there
      {u"\"SUPPORT:'/srv/my dir' X:1\"", u"SUPPORT", u"/srv/my dir"},
      {u"X SUPPORT:/d", u"SUPPORT", nullptr},  // a token without a colon swallows the next key
      {u"SUPPORT:C:\\corvane TRACE:1", u"SUPPORT", u"C:\\corvane"},
      {u"A:'x y' SUPPORT:/z", u"SUPPORT", u"/z"},
      {u"SUPPORT:", u"SUPPORT", nullptr},
      {u"SUP", u"SUPPORT", nullptr},
      {u"SUPPORTX:/a SUPPORT:/b", u"SUPPORT", u"/b"},
      {u"'SUPPORT:/q'", u"SUPPORT", u"/q"},
  };
  for (const Case& k : cases) {
    String* v = FindSetting(S(k.text), k.key);
    // The length printed on failure hints at the row; two rows of 12 characters share theirs.
    EXPECT_EQ(U(v), k.value != nullptr ? std::u16string(k.value) : u"<null>") << U(S(k.text)).size();
  }
}

// With "/srv/cv/" the folder keeps its trailing slash, while the path is joined with a single one.
TEST_F(OdbcConfigIniTest, TheDefaultPathFollowsCorvane) {
  struct Case {
    const char* corvane;  // null: unset
    const char16_t* folder;
    const char16_t* path;
  } cases[] = {
      {"SUPPORT:/srv/cv", u"/srv/cv", u"/srv/cv/corvane.ini"},
      {"MC:1 SUPPORT:/srv/cv/", u"/srv/cv/", u"/srv/cv/corvane.ini"},
      {" SUPPORT:/d", nullptr, nullptr},
      {nullptr, nullptr, nullptr},
  };
  for (const Case& k : cases) {
    if (k.corvane != nullptr) setenv("CORVANE", k.corvane, 1);
    else unsetenv("CORVANE");
    EXPECT_EQ(U(CorvaneIni::GetSupportFolder()), k.folder != nullptr ? std::u16string(k.folder) : u"<null>");
    EXPECT_EQ(U(CorvaneIni::GetDefaultPath()), k.path != nullptr ? std::u16string(k.path) : u"<null>");
    // A path once asked for does not follow the variable. That includes a null one: the last two
    // rows still answer null although a folder is named by now.
    setenv("CORVANE", "SUPPORT:/elsewhere", 1);
    EXPECT_EQ(U(CorvaneIni::GetDefaultPath()), k.path != nullptr ? std::u16string(k.path) : u"<null>");  // kept
    TermEnvironment();  // the module's cleanup forgets it
    InitEnvironment(nullptr, Environment_Private);
  }
  // The loop's last cleanup left no kept path, so this model has no file behind it. It loads as
  // empty, and only Save fails.
  unsetenv("CORVANE");
  CorvaneIni none;
  EXPECT_EQ(none.GetConnections()->Count(), 0u);
  auto* e = Thrown<IO::IOException>([&] { none.Save(); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetCode(), 2u);
  EXPECT_EQ(U(e->GetMessage()), u"CORVANE names no SUPPORT folder");
}

TEST_F(OdbcConfigIniTest, ConnectionsLoadedAndSaved) {
  // As scripts/run writes it, and sections the edge cases name.
  Put("[Connection CORVANE]\nPort=5001\nBindAll=no\nHost=127.0.0.1\nTraceFile=/v/server.trc\nTraceType=1\n"
      "SqlTmpPath=/v/tmp\n\n[Database corvane]\nDatabasePath=/v/corvane\nCache=4096\n\n"
      "[CONNECTION  prod ]\nHost=db1\nPort=5002x\n\n"
      "[connection x]\nTYPE=IPX\nHost=h\n\n"
      "[CONNECTION noport]\nHost=n\n");
  CorvaneIni* ini = Open();
  Connections* c = ini->GetConnections();
  // Five sections give three connections: the Database section is none, and x is left out for its
  // TYPE of IPX.
  ASSERT_EQ(c->Count(), 3u);
  EXPECT_EQ(U(c->Get(0)->GetName()), u"CORVANE");
  EXPECT_EQ(U(c->Get(0)->GetAddress()), u"127.0.0.1:5001");
  EXPECT_EQ(U(c->Get(1)->GetName()), u"prod");
  // Reading stops at the first character that is no digit, so 5002x gives 5002.
  EXPECT_EQ(static_cast<Connection_IPv4*>(c->Get(1))->GetPort(), 5002u);
  auto* noport = static_cast<Connection_IPv4*>(c->Get(2));
  // A loaded section without a Port gets 5001, whereas a connection made in code starts at 1289,
  // as REMOTE shows below.
  EXPECT_EQ(noport->GetPort(), 5001u);
  EXPECT_EQ(c->IndexOf(S(u"corvane")), -1);  // exact names in the list
  EXPECT_EQ(c->Find(S(u"prod")), c->Get(1));

  auto* added = new Connection_IPv4(S(u"REMOTE"));
  EXPECT_EQ(added->GetPort(), 1289u);
  EXPECT_EQ(U(added->GetAddress()), u"localhost:1289");
  added->SetHost(u"10.0.0.9");
  added->SetPort(6000);
  EXPECT_EQ(U(added->GetAddress()), u"10.0.0.9:6000");
  c->Add(added);
  c->Remove(S(u"noport"));
  static_cast<Connection_IPv4*>(c->Get(0))->SetPort(5010);
  ini->Save();
  delete ini;
  // CORVANE's section is updated in place and gains the missing Type at its end. The header of
  // prod was read with two blanks but is looked up with one, so a new section is added and the old
  // one stays with its 5002x. Connection sections whose name is not in the list go: noport after
  // Remove, and x, which was never listed.
  EXPECT_EQ(Get(),
            "\r\n[Connection CORVANE]\r\nPort=5010\r\nBindAll=no\r\nHost=127.0.0.1\r\nTraceFile=/v/server.trc\r\n"
            "TraceType=1\r\nSqlTmpPath=/v/tmp\r\nType=IPv4\r\n\r\n"
            "[Database corvane]\r\nDatabasePath=/v/corvane\r\nCache=4096\r\n\r\n"
            "[CONNECTION  prod]\r\nHost=db1\r\nPort=5002x\r\n\r\n"
            "[CONNECTION prod]\r\nType=IPv4\r\nHost=db1\r\nPort=5002\r\n\r\n"
            "[CONNECTION REMOTE]\r\nType=IPv4\r\nHost=10.0.0.9\r\nPort=6000\r\n\r\n");

  CorvaneIni* again = Open();
  EXPECT_EQ(again->GetConnections()->Count(), 4u);  // CORVANE, prod (old section), prod, REMOTE
  delete again;
}

// The list holds ABC and abc apart, but the file's sections compare without case. The second save
// therefore lands in the first one's section: the header stays ABC, and Host and Port are those of
// the connection added last.
TEST_F(OdbcConfigIniTest, TwoNamesOneSectionAndBadPorts) {
  Put("");
  CorvaneIni* ini = Open();
  auto* upper = new Connection_IPv4(S(u"ABC"));
  upper->SetHost(u"first");
  auto* lower = new Connection_IPv4(S(u"abc"));
  lower->SetHost(u"second");
  lower->SetPort(7);
  ini->GetConnections()->Add(upper);
  ini->GetConnections()->Add(lower);
  ini->Save();
  delete ini;
  EXPECT_EQ(Get(), "\r\n[CONNECTION ABC]\r\nType=IPv4\r\nHost=second\r\nPort=7\r\n\r\n");
  CorvaneIni* reread = Open();
  ASSERT_EQ(reread->GetConnections()->Count(), 1u);
  EXPECT_EQ(U(reread->GetConnections()->Get(0)->GetName()), u"ABC");
  delete reread;

  // A port has to begin with a digit; 5002x passes in the test above, a sign or a letter does not.
  // The exception leaves the constructor, so the delete is never reached.
  for (const char* port : {"abc", "-1", "x5"}) {
    Put(std::string("[Connection C]\nPort=") + port + "\n");
    EXPECT_NE(Thrown<NumberFormatException>([&] { delete Open(); }), nullptr) << port;
  }
}

TEST_F(OdbcConfigIniTest, TraceSettings) {
  Put("[Trace]\nTraceView=1\nApiTrace=3\n");
  CorvaneIni* ini = Open();
  EXPECT_TRUE(ini->HasTrace());
  EXPECT_TRUE(ini->GetIniFile()->GetBoolean(u"Trace", u"TraceView", false));
  // Each setter is checked through its getter before Save, so these checks see the model in memory
  // and not the file.
  struct Case {
    std::function<void()> set;
    std::function<bool()> check;
  } cases[] = {
      {[&] { ini->SetTraceDestination(u"/tmp/t"); }, [&] { return U(ini->GetTraceDestination()) == u"/tmp/t"; }},
      {[&] { ini->SetTraceAppend(true); }, [&] { return ini->GetTraceAppend(); }},
      {[&] { ini->SetApiTrace(5); }, [&] { return ini->GetApiTrace() == 5; }},
      {[&] { ini->SetOdbcTrace(2); }, [&] { return ini->GetOdbcTrace() == 2; }},
      {[&] { ini->SetCommTrace(1); }, [&] { return ini->GetCommTrace() == 1; }},
      {[&] { ini->SetDclTrace(9); }, [&] { return ini->GetDclTrace() == 9; }},
  };
  for (const Case& k : cases) {
    k.set();
    EXPECT_TRUE(k.check());
  }
  ini->Save();
  // ApiTrace keeps its place with the new value, and the new keys follow in the order they were
  // set.
  EXPECT_EQ(Get(), "\r\n[Trace]\r\nTraceView=1\r\nApiTrace=5\r\nTraceDestination=/tmp/t\r\nTraceAppend=1\r\n"
                   "OdbcTrace=2\r\nCommTrace=1\r\nDclTrace=9\r\n\r\n");
  // An empty destination and a level of 0 remove their keys, while a false TraceAppend is written
  // as 0.
  ini->SetTraceDestination(u"");
  ini->SetApiTrace(0);
  ini->SetTraceAppend(false);
  EXPECT_EQ(ini->GetTraceDestination(), nullptr);
  EXPECT_EQ(ini->GetApiTrace(), 0u);
  ini->Save();
  EXPECT_EQ(Get(), "\r\n[Trace]\r\nTraceView=1\r\nTraceAppend=0\r\nOdbcTrace=2\r\nCommTrace=1\r\nDclTrace=9\r\n\r\n");
  delete ini;
  Put("[Trace]\nOdbcTrace=high\n");
  // Trace levels are parsed when asked for, not on loading as ports are. Opening succeeds with
  // "high" in the file, and only the getter throws.
  CorvaneIni* bad = Open();
  EXPECT_NE(Thrown<NumberFormatException>([&] { bad->GetOdbcTrace(); }), nullptr);
  EXPECT_FALSE(bad->GetTraceAppend());
  delete bad;
}

}  // namespace
