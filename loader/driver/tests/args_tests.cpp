#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "loader/driver/driver.h"

namespace {

using namespace loader;

// The words of a command line in writable storage, as argv is.
struct Argv {
  explicit Argv(std::vector<std::string> words) : store(std::move(words)) {
    store.insert(store.begin(), "corvload");
    for (auto& w : store) ptrs.push_back(w.data());
    ptrs.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(store.size()); }
  char** argv() { return ptrs.data(); }
  std::vector<std::string> store;
  std::vector<char*> ptrs;
};

int32_t Parse(CDataLoader& l, std::vector<std::string> words, std::string* err = nullptr,
              std::string* out = nullptr) {
  Argv a(std::move(words));
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  int32_t status = l.ArgParse(a.argc(), a.argv());
  std::string e = testing::internal::GetCapturedStderr();
  std::string o = testing::internal::GetCapturedStdout();
  if (err) *err = e;
  if (out) *out = o;
  return status;
}

using V = std::vector<std::string>;
const V kTail = {"conn", "db", "user/pw", "script.ctl"};
V With(V options) {
  options.insert(options.end(), kTail.begin(), kTail.end());
  return options;
}

TEST(ArgParse, MessagesAndStatuses) {
  struct Case {
    V words;
    const char* message;
    int32_t status;
  } cases[] = {
      // An unknown letter (also "--help") is followed by where the options are.
      {With({"-x"}), "ERROR 30121: X is not a valid TYLD option\n" "  corvload -h lists the options and shows a control script.\n", 21},
      {With({"/x"}), "ERROR 30121: X is not a valid TYLD option\n" "  corvload -h lists the options and shows a control script.\n", 21},
      {With({"-5"}), "ERROR 30121: 5 is not a valid TYLD option\n" "  corvload -h lists the options and shows a control script.\n", 21},
      {With({"--help"}), "ERROR 30121: - is not a valid TYLD option\n" "  corvload -h lists the options and shows a control script.\n", 21},
      {With({"-s", "abc"}), "ERROR 30127: 'abc' is not a valid number for SKIP option\n", 27},
      {With({"-p", "12345678901234567x"}), "ERROR 30127: '1234567890123' is not a valid number for PROCESS option\n", 27},
      {With({"-e", "a.log", "-e", "b.log"}), "WARNING 30140: E already defined, duplicate ignored\n", 0},
      {With({"-k", "40"}), "WARNING 30155: defaulting -k option to 32 threads\n", 0},
      {With({"-f", "0"}), "ERROR 30121: -F 0 is not a valid TYLD option\n", 21},
      {With({"-f", "256001"}), "ERROR 30121: -F with a value greater than 256000 is not a valid TYLD option\n", 21},
      {With({"-f", "1,2,3"}), "ERROR 30127: '1,2,3' is not a valid number for BUFSIZE option\n", 27},
      {With({"-f", "1x"}), "ERROR 30127: '1x' is not a valid number for BUFSIZE option\n", 27},
      {{"conn", "db", "user"}, "", 25},
      {{"-e"}, "ERROR 30122: E option must have a filename argument\n", 22},
      {{"a", "b", "c", "d", "-t"}, "", 25},
      {With({"-h"}), "", 25},
      {With({"-o", "3"}), "ERROR 30121: 3 is not a valid TYLD option\n", 21},
      {With({"-z", "7"}), "ERROR 30121: 7 is not a valid TYLD option\n", 21},
      {With({"-dxy"}), "ERROR 30121: DXY is not a valid TYLD option\n", 21},
      {With({"-lx"}), "ERROR 30121: LX is not a valid TYLD option\n", 21},
      {With({"-lc", "0x09,0x0e"}), "ERROR 30121: -LC 0x09,0x0e is not a valid TYLD option\n", 21},
      {With({"-ux"}), "ERROR 30121: UX is not a valid TYLD option\n", 21},
      {With({"-ur", "2000"}), "WARNING: Max. number or reconnection attempts set to 1440.\n", 0},
      {With({"-m", "3", "-m", "4"}), "WARNING 30140: M already defined, duplicate ignored\n", 0},
      {With({"-b", "-b"}), "", 0},
      {With({"-f", "8", "-f", "16", "-u", "-uw", "-twophase", "-t", "t1"}), "", 0},
      {{"conn", "db", "user", "s", "-k"}, "", 25},
  };
  for (const Case& c : cases) {
    CDataLoader l;
    std::string err;
    EXPECT_EQ(Parse(l, c.words, &err), c.status) << c.words[0];
    EXPECT_EQ(err, c.message) << c.words[0];
    l.CloseLogs();
    std::filesystem::remove("t1");
  }
}

TEST(ArgParse, MissingArgumentsWarnOrStop) {
  struct Case {
    const char* option;
    const char* message;
    int32_t status;
  } cases[] = {
      {"-s", "WARNING 30141: missing parameter for SKIP, option ignored\n", 25},
      {"-n", "WARNING 30141: missing parameter for NULL, option ignored\n", 25},
      {"-k", "WARNING 30141: missing parameter for -K, option ignored\n", 42},
      {"-o", "WARNING 30141: missing parameter for -O, option ignored\n", 42},
      {"-z", "WARNING 30141: missing parameter for -Z, option ignored\n", 42},
      {"-ddl", "WARNING 30141: missing parameter for -ddl, option ignored\n", 25},
      {"-t", "ERROR 30122: T option must have a filename argument\n", 22},
  };
  for (const Case& c : cases) {
    CDataLoader l;
    std::string err;
    EXPECT_EQ(Parse(l, {c.option}, &err), c.status) << c.option;
    EXPECT_EQ(err, c.message) << c.option;
  }
}

TEST(ArgParse, OptionEffects) {
  {
    CDataLoader l;
    ASSERT_EQ(Parse(l, With({"-e", "first.log", "-e", "second.log"})), 0);
    EXPECT_EQ(l.m_ErrorLogName, "first.log");
    EXPECT_EQ(l.m_OptionWords, (V{"corvload", "-e", "first.log", "-e", "second.log", ""}));
  }
  {
    CDataLoader l;
    ASSERT_EQ(Parse(l, With({"-j", "40", "-k", "40"})), 0);
    EXPECT_EQ(l.m_nReadThreads, 16);
    EXPECT_EQ(l.m_nLoadThreads, 32);
    EXPECT_EQ(l.m_nFuncCode, 1);
  }
  {
    CDataLoader l;
    ASSERT_EQ(Parse(l, With({"-j", "0", "-k", "08"})), 0);
    EXPECT_TRUE(l.m_bThreadPerFile);
    EXPECT_EQ(l.m_nLoadThreads, -1);
  }
  {
    CDataLoader l;
    ASSERT_EQ(Parse(l, With({"-f", "2048,1024"})), 0);
    EXPECT_EQ(l.m_nBufferSize, 2048 * 1024);
    EXPECT_EQ(l.m_nReadSize, 2048 * 1024);
  }
  {
    CDataLoader l;
    ASSERT_EQ(Parse(l, With({"-f", "1024,4096", "-s", "+1.5", "-p", "10", "-o", "1", "-z", "0",
                             "-lc", "0X20,0x09", "-forceindex", "5", "-n", "NIL", "-w", "-r", "-y"})),
              0);
    EXPECT_EQ(l.m_nReadSize, 4096 * 1024);
    EXPECT_EQ(l.m_nSkipRows, 1);
    EXPECT_EQ(l.m_nProcessRows, 10);
    EXPECT_EQ(l.m_nCaseConversion, 2);
    EXPECT_EQ(l.m_nUnprintable, 1);
    EXPECT_EQ(l.m_CharClass[0x20], 0);
    EXPECT_EQ(l.m_CharClass[0x09], 0);
    EXPECT_EQ(l.m_CharClass[0x0A], 1);
    EXPECT_EQ(l.m_nForceIndexRows, 5000000);
    EXPECT_EQ(l.m_NullText, "NIL");
    EXPECT_FALSE(l.m_bWarningsOn);
    EXPECT_FALSE(l.m_bPrintSettings);
  }
  {
    CDataLoader l;
    std::string out;
    ASSERT_EQ(Parse(l, With({"-j", "4", "-a", "host:7000"}), nullptr, &out), 0);
    EXPECT_EQ(out, "Warning : ignoring -j option\n");
    EXPECT_TRUE(l.m_bSatellite);
    EXPECT_EQ(l.m_SatelliteStream, "host:7000");
    EXPECT_EQ(l.m_nReadThreads, 1);
  }
  {
    CDataLoader l;
    std::string out;
    ASSERT_EQ(Parse(l, With({"-a", "host:7000", "-j", "4"}), nullptr, &out), 0);
    EXPECT_EQ(out, "Warning: ignoring -j option\n");
    EXPECT_EQ(l.m_nReadThreads, 1);
  }
}

TEST(ArgParse, UserWordSplitAndWiped) {
  struct Case {
    const char* word;
    const char* user;
    const char* password;
  } cases[] = {{"scott/tiger", "scott", "tiger"}, {"scott", "scott", ""}, {"a/b/c", "a", "b"}, {"a//", "a", ""}};
  for (const Case& c : cases) {
    CDataLoader l;
    Argv a({"conn", "db", c.word, "x.ctl"});
    size_t n = strlen(c.word);
    ASSERT_EQ(l.ArgParse(a.argc(), a.argv()), 0);
    EXPECT_STREQ(l.m_UserName, c.user);
    EXPECT_STREQ(l.m_Password, c.password);
    EXPECT_EQ(a.store[3], std::string(n, '\0')) << c.word;
    EXPECT_EQ(l.m_ConnectionName, "conn");
    EXPECT_EQ(l.m_DatabaseName, "db");
    EXPECT_EQ(l.m_desc_name, "x.ctl");
  }
  CDataLoader l;
  std::string err;
  EXPECT_EQ(Parse(l, {"c", "d", std::string(129, 'u') + "/p", "s"}, &err), 114);
  EXPECT_NE(err.find("at most 128 characters"), std::string::npos);
}

class LoginFile : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/loaderloginXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Make(const std::string& text, mode_t mode) {
    std::string path = dir_ + "/login";
    std::filesystem::remove(path);
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
  }
  std::string dir_;
};

TEST_F(LoginFile, GivesUserAndPassword) {
  std::string path = Make("scott\nti/ger\n", 0600);
  CDataLoader l;
  ASSERT_EQ(Parse(l, {"c", "d", "@" + path, "s"}), 0);
  EXPECT_STREQ(l.m_UserName, "scott");
  EXPECT_STREQ(l.m_Password, "ti/ger");
}

TEST_F(LoginFile, RefusalsGive30182) {
  struct Case {
    const char* text;
    mode_t mode;
  } cases[] = {{"scott\ntiger\n", 0640}, {"scott\ntiger\n", 0604}, {"scott\ntiger\n", 0620},
               {"only one line", 0600}, {"\ntiger\n", 0600}};
  for (const Case& c : cases) {
    std::string path = Make(c.text, c.mode);
    CDataLoader l;
    EXPECT_EQ(Parse(l, {"c", "d", "@" + path, "s"}), 123) << c.mode << " " << c.text;
    EXPECT_STREQ(l.m_Password, "");
  }
  CDataLoader l;
  EXPECT_EQ(Parse(l, {"c", "d", "@" + dir_ + "/none", "s"}), 123);
  std::string link = dir_ + "/link";
  std::string target = Make("scott\ntiger\n", 0600);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  CDataLoader l2;
  EXPECT_EQ(Parse(l2, {"c", "d", "@" + link, "s"}), 123);
  // A FIFO (nobody writing) and a folder are refused at once.
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& other : {fifo, dir_}) {
    CDataLoader l3;
    EXPECT_EQ(Parse(l3, {"c", "d", "@" + other, "s"}), 123) << other;
  }
}

// The twenty-seven lines of the options, then an example control script
// and its command (run as written by the scripts' first-hour test).
TEST(Usage, IsTheTwentySevenLinesAndAnExample) {
  testing::internal::CaptureStdout();
  CDataLoader::Usage();
  const std::string all = testing::internal::GetCapturedStdout();
  size_t end = 0;
  for (int n = 0; n < 27 && end != std::string::npos; n++) end = all.find('\n', end) + 1;
  const std::string text = all.substr(0, end);
  EXPECT_EQ(all.substr(end, 10), "\nexample: ");
  EXPECT_NE(all.find("    IMPORT @orders.csv {\n"), std::string::npos);
  EXPECT_NE(all.find("    corvload -b -c -s 1 CORVANE corvane DBA orders.tyld\n"), std::string::npos);
  EXPECT_EQ(text.substr(0, 70), "usage: CORVLOAD [options] connection dbname user[/password] specfile\nv");
  for (const char* hidden : {"-a ", "-ddl", "-lc", "-r ", "-ur", "-y "}) EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
  EXPECT_NE(text.find("  -l        = enable removal of leading whitespace \n"), std::string::npos);
  EXPECT_NE(text.find("\n  -forceindex nnn = force CaaT indexing at nnn million rows (1-1000/default 200)\n"), std::string::npos);
}

TEST(ArgParse, TimingFile) {
  char tmpl[] = "/tmp/loadertimingXXXXXX";
  std::string dir = mkdtemp(tmpl);
  {
    CDataLoader l;
    ASSERT_EQ(Parse(l, With({"-a", "h:1", "-t", dir + "/time"})), 0);
    EXPECT_TRUE(std::filesystem::exists(dir + "/time.conn"));
  }
  CDataLoader l;
  std::string err;
  EXPECT_EQ(Parse(l, With({"-t", dir + "/no/time"}), &err), 19);
  EXPECT_EQ(err, "ERROR 30119: cannot open file '" + dir + "/no/time'\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
