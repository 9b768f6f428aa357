// The archive readers over the stand-in vendor libraries built beside the
// tests: paths, connections, credentials, refusals, missing libraries, and a
// KVF file read through them exactly as from disk.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "loader/kvfdcl/io/archive.h"
#include "loader/kvfdcl/tests/kvf_test_util.h"
#include "loader/kvfdcl/tests/session_feed.h"

using namespace loader;
using kvftest::TempDir;

namespace {

// RTLD_NOLOAD gives a handle only if the library is already in the process, so the log comes from
// the copy the readers use and asking for it loads nothing. A successful dlopen still adds a
// reference, which dlclose gives back; the text is copied into a std::string before that.
std::string CallLog(const char* library, const char* function) {
  void* h = dlopen((std::string(KVF_FAKE_ARCHIVE_DIR) + "/" + library).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return "(not loaded)";
  auto fn = reinterpret_cast<const char* (*)()>(dlsym(h, function));
  std::string log = fn ? fn() : "";
  dlclose(h);
  return log;
}
std::string XamLog() { return CallLog("xam.so", "FakeXam_Log"); }
std::string DshLog() { return CallLog("libdsh_2MD.so", "FakeDsh_Log"); }

// The temporary stream is destroyed at the end of its statement, so the text is flushed and the
// file closed before chmod narrows access to the owner.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  chmod(path.c_str(), 0600);
}


// A small table written by a load session: two domains, 300,000 rows.
void WriteKvf(const std::string& path) {
  // A column block holds 262,144 tokens, so 300,000 rows give every column one full block and a
  // second one of 37,856. A reader has to follow the block list to get them all.
  kvftest::DomSpec a = kvftest::SortedDomain("A", 500, {"CA"}, 300000);
  kvftest::DomSpec b = kvftest::SortedDomain("B", 20, {"CB", "CC"}, 300000);
  kvftest::SessionTable t({a, b}, 300000, &t);
  testing::internal::CaptureStdout();
  bool ok = t.Write(path, nullptr, 1);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok);
}

// Every descriptor and block of the file as one text.
std::string ReadAll(const char* path) {
  // Failures come back as text, not as assertions, so in a comparison with the disk copy a failed
  // open or read shows up as a difference that carries the reader's message.
  CCLRF f;
  if (!f.Open(path, nullptr)) return std::string("open failed: ") + f.GetMessage();
  std::string out = std::to_string(f.Header()->rows) + " " + f.Header()->tableName + "\n";
  // ReadBlock is told no buffer size, so this buffer has to be large enough for the largest block
  // of the file.
  std::vector<char> block(1 << 20);
  for (int32_t d = 0; d < f.Header()->domainCount; ++d) {
    // ReadBlock takes only a block number and reads from the list opened last, so the domain's
    // value blocks are read before OpenColumn turns to its columns.
    int32_t n = f.OpenDomain(d);
    for (int32_t b = 0; b < n; ++b) {
      int32_t len = f.ReadBlock(b, block.data());
      if (len < 0) return std::string("read failed: ") + f.GetMessage();
      out.append(block.data(), static_cast<size_t>(len));
    }
    for (int32_t c = 0; c < f.Header()->domains[static_cast<size_t>(d)].nCol; ++c) {
      int32_t m = f.OpenColumn(d, c);
      for (int32_t b = 0; b < m; ++b) {
        int32_t len = f.ReadBlock(b, block.data());
        if (len < 0) return std::string("read failed: ") + f.GetMessage();
        out.append(block.data(), static_cast<size_t>(len));
      }
    }
  }
  return out;
}

// The archive: an XAM store of two XSets and a document server, with their
// settings in qel.ini.
class Archive : public testing::Test {
 protected:
  // The library folder and the ini path are process-wide settings, while the files belong to this
  // one test. The ini text embeds root_ and the log paths, so it is written after they are known
  // and SetIniFile comes last.
  void SetUp() override {
    SetArchiveLibraryFolder(KVF_FAKE_ARCHIVE_DIR);
    root_ = dir_.File("store");
    std::filesystem::create_directories(root_ + "/AAAA/BBBB");
    std::filesystem::create_directories(dir_.File("ot/server1/arch/doc"));
    // A document without a KVF component, which must be refused with another message than a
    // document that does not exist.
    std::filesystem::create_directories(dir_.File("ot/server1/arch/empty"));
    plain_ = dir_.File("plain.kvf");
    WriteKvf(plain_);
    // The XUID AAAA_BBBB is looked up as AAAA/BBBB with the stream KVF in it, hence this folder.
    // The document server gets the same bytes under server, archive and document.
    std::filesystem::copy_file(plain_, root_ + "/AAAA/BBBB/KVF");
    std::filesystem::copy_file(plain_, dir_.File("ot/server1/arch/doc/KVF"));
    setenv("FAKE_DSH_ROOT", dir_.File("ot").c_str(), 1);
    ini_ = dir_.File("qel.ini");
    // The four connections share one store and differ only in credentials: none, a matching pair,
    // a password that is refused, and a name alone. Different outcomes can therefore come only
    // from the credentials.
    WriteText(ini_, "[XAM]\nLOG_PATH=" + dir_.File("xam.log") +
                        "\nLOG_LEVEL=3\n"
                        "[XAM_CONNECTION arch]\nXRI=" + root_ +
                        "\n"
                        "[XAM_CONNECTION auth]\nXRI=" + root_ +
                        "\nSYS_NAME=alice\nSYS_ID=s3cret\n"
                        "[XAM_CONNECTION bad]\nXRI=" + root_ +
                        "\nSYS_NAME=alice\nSYS_ID=wrong\n"
                        "[XAM_CONNECTION half]\nXRI=" + root_ +
                        "\nSYS_NAME=alice\n"
                        "[OPEN_TEXT]\nUSER=reader\nLOGFILE=" + dir_.File("dsh.log") +
                        "\nLOGLEVEL=DSH ENTRY INFO\n");
    ASSERT_TRUE(SetIniFile(ini_.c_str()));
  }
  // Runs before dir_ is destroyed with the fixture, so the process-wide setting does not go on
  // naming a file in a removed folder.
  void TearDown() override { SetIniFile(nullptr); }

  TempDir dir_;
  std::string root_, plain_, ini_;
};

}  // namespace

TEST(ArchivePaths, Split) {
  std::string a, b, c;
  EXPECT_TRUE(SplitXamPath("snia-xam://arch/AAAA_BBBB", &a, &b));
  EXPECT_EQ(a, "arch");
  EXPECT_EQ(b, "AAAA_BBBB");
  EXPECT_FALSE(SplitXamPath("snia-xam://arch", &a, &b));
  // b still held "AAAA_BBBB" from the first call, so this shows that a failed split clears the
  // part it did not find.
  EXPECT_EQ(b, "");
  EXPECT_FALSE(SplitXamPath("snia-xam:///AAAA", &a, &b));
  // A backslash separates parts just as a slash does, even when both occur in one path.
  EXPECT_TRUE(SplitOpenTextPath("OT://srv/arch\\doc", &a, &b, &c));
  EXPECT_EQ(a + "|" + b + "|" + c, "srv|arch|doc");
  // Unlike an XAM path without its XUID, a path without a document still splits; the document is
  // then empty.
  EXPECT_TRUE(SplitOpenTextPath("OT://srv/arch", &a, &b, &c));
  EXPECT_EQ(a + "|" + b + "|" + c, "srv|arch|");
  // Only the first two separators split the path; later ones stay inside the document part.
  EXPECT_TRUE(SplitOpenTextPath("OT://srv/a/b/c", &a, &b, &c));
  EXPECT_EQ(c, "b/c");
  // The prefix counts only at the very start of a path, so a disk path that merely contains it is
  // not an archive path.
  EXPECT_FALSE(SplitOpenTextPath("/data/OT://x", &a, &b, &c));
  // A null result means "not an archive path". For the others the prefix alone picks the reader
  // class, and nothing is opened yet.
  EXPECT_EQ(CreateArchiveIO("/data/t.kvf"), nullptr);
  EXPECT_NE(dynamic_cast<CXamIO*>(CreateArchiveIO("snia-xam://a/B").get()), nullptr);
  EXPECT_NE(dynamic_cast<COpenTextIO*>(CreateArchiveIO("OT://s/a/d").get()), nullptr);
}

// Missing libraries: in a process of their own, before anything loaded them.
TEST(ArchiveDeathTest, MissingLibraryFailsTheOpenAndALaterOpenRetries) {
  // In this style the child starts the test binary afresh and runs the test again from its top, so
  // it inherits no library that the parent has loaded, and it makes its own TempDir.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  std::string empty = dir.File("none");
  std::filesystem::create_directories(empty);
  // The same reader x is opened twice: first with an empty folder, then with one whose xam library
  // lacks a function. The change from "Cannot load library" to "Cannot load function" shows that
  // the first failure was not remembered. Results go to stderr because that is the stream
  // EXPECT_EXIT matches. exit() runs no destructors of locals, so the folder is removed by hand.
  EXPECT_EXIT(
      {
        SetArchiveLibraryFolder(empty.c_str());
        CXamIO x;
        bool opened = x.Open("snia-xam://arch/AAAA_BBBB", OpenMode::Read);
        fprintf(stderr, "[%d %s]\n", opened, x.GetMessage());
        COpenTextIO o;
        opened = o.Open("OT://server1/arch/doc", OpenMode::Read);
        fprintf(stderr, "[%d %s]\n", opened, o.GetMessage());
        SetArchiveLibraryFolder(KVF_FAKE_ARCHIVE_SHORT_DIR);
        opened = x.Open("snia-xam://arch/AAAA_BBBB", OpenMode::Read);
        fprintf(stderr, "[%d %s]\n", opened, x.GetMessage());
        dir.Remove();
        exit(0);
      },
      testing::ExitedWithCode(0),
      "\\[0 Cannot load library: xam.dll\\]\n"
      "\\[0 Cannot load library: libLog_2MD.dll\\]\n"
      "\\[0 Cannot load function: XSet_Commit from library xam.dll\\]");
}

TEST_F(Archive, XamReadsTheFileAsFromDiskAndKeepsConnections) {
  std::string expected = ReadAll(plain_.c_str());
  // rfind with position 0 is a prefix test. It makes sure the reference text is real content;
  // otherwise two equal error texts could pass the next comparison.
  ASSERT_EQ(expected.rfind("300000 S.T\n", 0), 0u);
  EXPECT_EQ(ReadAll("snia-xam://arch/AAAA_BBBB"), expected);
  std::string log = XamLog();
  // The log names the XRI from the ini section, not the connection name used in the path.
  EXPECT_NE(log.find("Connect snia-xam://" + root_ + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("OpenXSet AAAA/BBBB readonly\nOpenXStream KVF readonly\n"), std::string::npos);
  EXPECT_NE(log.find("SetString 1 .xam.log.path=" + dir_.File("xam.log")), std::string::npos);
  EXPECT_NE(log.find("SetInt 1 .xam.log.level=3"), std::string::npos);
  EXPECT_NE(log.find("CreateString 1 com.emc.centera.application.name=corvload"),
            std::string::npos);
  EXPECT_EQ(log.find("Authenticate"), std::string::npos);  // no credentials: none

  // The same connection by another spelling, with qel.ini gone.
  std::filesystem::remove(ini_);
  size_t connects = 0;
  CXamIO x;
  ASSERT_TRUE(x.Open("snia-xam://ARCH/AAAA_BBBB", OpenMode::Read)) << x.GetMessage();
  log = XamLog();
  // The trailing blank keeps the match to the word itself, and ++at steps past each hit so that
  // find does not return it again.
  for (size_t at = 0; (at = log.find("Connect ", at)) != std::string::npos; ++at) ++connects;
  EXPECT_EQ(connects, 1u);
  EXPECT_EQ(x.GetSize(), static_cast<int64_t>(std::filesystem::file_size(plain_)));
  struct tm t = {};
  // tm_year counts from 1900 and tm_mon from 0. tm_isdst = -1 lets mktime decide on daylight
  // saving, so the expected value is right in whatever time zone the test runs.
  t.tm_year = 121, t.tm_mon = 2, t.tm_mday = 4, t.tm_hour = 5, t.tm_min = 6, t.tm_sec = 7;
  t.tm_isdst = -1;
  EXPECT_EQ(x.GetCTime(), static_cast<uint32_t>(mktime(&t)));
  EXPECT_EQ(x.GetModTime(), x.GetCTime());
  char head[8];
  EXPECT_EQ(x.Read(0, head, 3), 3);
  EXPECT_EQ(std::string(head, 3), "KVF");
  // An empty read is a success of 0 bytes, while a negative length is an error.
  EXPECT_EQ(x.Read(0, head, 0), 0);
  EXPECT_EQ(x.Read(0, head, -1), -1);
}

TEST_F(Archive, XamCredentialsAndRefusals) {
  CXamIO a;
  ASSERT_TRUE(a.Open("snia-xam://auth/AAAA_BBBB", OpenMode::Read)) << a.GetMessage();
  // The 19 bytes are "PLAIN" with its NUL (6), an empty identity with its NUL (1), the 5-letter
  // name with its NUL (6) and the 6-letter password. The log writes each NUL as a backslash and a
  // 0.
  EXPECT_NE(XamLog().find("Authenticate 19 PLAIN\\0\\0alice\\0s3cret\n"), std::string::npos)
      << XamLog();

  // A rejected password: the open fails and nothing shows the secret.
  testing::internal::CaptureStdout();
  // Both streams are captured, so the search for the password below covers whatever the failed
  // open prints, wherever it goes.
  testing::internal::CaptureStderr();
  CXamIO bad;
  EXPECT_FALSE(bad.Open("snia-xam://bad/AAAA_BBBB", OpenMode::Read));
  std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("XAM ERROR: fake-error-12; Cannot authenticate system with XRI:" + root_),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("wrong"), std::string::npos);
  EXPECT_EQ(std::string(bad.GetMessage()).find("wrong"), std::string::npos);
  CXamIO half;  // a name without a password connects without authenticating
  ASSERT_TRUE(half.Open("snia-xam://half/AAAA_BBBB", OpenMode::Read)) << half.GetMessage();

  // The first and last paths are readable, so only the mode can refuse them. An absent or
  // malformed XUID is refused with a message of its own; a well-formed but unknown one brings back
  // the archive's error text.
  struct Case {
    const char* path;
    OpenMode mode;
    const char* message;
  } cases[] = {
      {"snia-xam://arch/AAAA_BBBB", OpenMode::Write,
       "Invalid flag 770 specified for XAM object. The read only access is allowed"},
      {"snia-xam://arch", OpenMode::Read, "Invalid XUID specified:\n"},
      {"snia-xam://arch/AA-A", OpenMode::Read, "Invalid XUID specified:AA-A\n"},
      {"snia-xam://arch/AAAA_CCCC", OpenMode::Read,
       "Cannot open XSet with XUID:AAAA_CCCC\nXAM ERROR: fake-error-14\n\n"},
      {"OT://server1/arch/doc", OpenMode::Write,
       "Invalid flag 770 specifyed for openning OPEN TEXT document. The read only access is "
       "allowed"},
  };
  for (const Case& c : cases) {
    // The factory picks the reader by prefix, so one table serves both archive kinds.
    std::unique_ptr<COneThrIO> io = CreateArchiveIO(c.path);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(io->Open(c.path, c.mode));
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(io->GetMessage(), c.message) << c.path;
  }
  testing::internal::CaptureStdout();
  // a has been open since the start of the test, so these refusals concern the operation, not a
  // closed reader.
  EXPECT_EQ(a.Write(0, "x", 1), -1);
  EXPECT_EQ(a.Flush(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "CXamIO: Write operation not supported for XAM storage, use DORIDADI tool.\n"
            "CXamIO: Flush operation not supported operatoin for XAM storage.\n");
}

TEST(ArchiveExitDeathTest, XamConnectionsCloseAtProcessEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  std::string store = dir.File("store");
  std::filesystem::create_directories(store + "/X1");
  // Three bytes are enough here: CXamIO only opens the stream, and nothing parses it as a table.
  std::ofstream(store + "/X1/KVF") << "KVF";
  std::string ini = dir.File("qel.ini");
  WriteText(ini, "[XAM_CONNECTION arch]\nXRI=" + store + "\n");
  // x is closed before exit, so the XSystem_Close line must come from the cleanup of the kept
  // connection at process end. Exit code 3 tells a failed open apart from a missing close.
  EXPECT_EXIT(
      {
        SetArchiveLibraryFolder(KVF_FAKE_ARCHIVE_DIR);
        SetIniFile(ini.c_str());
        CXamIO x;
        const bool opened = x.Open("snia-xam://arch/X1", OpenMode::Read);
        x.Close();
        dir.Remove();
        exit(opened ? 0 : 3);
      },
      // The child runs the test again, in a folder of its own.
      testing::ExitedWithCode(0), "fake xam: XSystem_Close /.*/store\n");
}

TEST_F(Archive, OpenTextReadsTheComponent) {
  std::string expected = ReadAll(plain_.c_str());
  EXPECT_EQ(ReadAll("OT://server1/arch/doc"), expected);
  std::string log = DshLog();
  // Matching one joined text also fixes the order: log file and levels are set before the server
  // is opened. The levels are switched on as INFO, ENTRY, DSH although the ini lists them the
  // other way round.
  EXPECT_NE(log.find("SetLogFile " + dir_.File("dsh.log") +
                     " 1\nSetLogLevel INFO on\nSetLogLevel ENTRY on\nSetLogLevel DSH on\n"
                     "Open server1 4060 8080 http reader QEL\nIsComp arch/doc/KVF\n"),
            std::string::npos)
      << log;

  {
    COpenTextIO o;
    ASSERT_TRUE(o.Open("OT://server1\\arch\\doc", OpenMode::Read)) << o.GetMessage();
    EXPECT_EQ(o.GetSize(), static_cast<int64_t>(std::filesystem::file_size(plain_)));
    // Unlike the XAM reader, this one reports a modification time different from its creation
    // time.
    EXPECT_EQ(o.GetModTime(), 1600000000u);
    struct tm t = {};
    t.tm_year = 121, t.tm_mon = 2, t.tm_mday = 4, t.tm_hour = 5, t.tm_min = 6, t.tm_sec = 7;
    t.tm_isdst = -1;
    EXPECT_EQ(o.GetCTime(), static_cast<uint32_t>(mktime(&t)));
    testing::internal::CaptureStderr();
    EXPECT_EQ(o.Write(0, "x", 1), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "COpenTextIO::Write; Operation not supported for OT document"),
              std::string::npos);
    // The last reader's end says goodbye to the library.
    size_t exits = 0;
    log = DshLog();
    for (size_t at = 0; (at = log.find("Exit\n", at)) != std::string::npos; ++at) ++exits;
    EXPECT_GE(exits, 1u);
  }
  // o is gone now, and the log has to be fetched again because the string is a copy. "Close\n" and
  // "Exit\n" are 6 + 5 = 11 characters.
  log = DshLog();
  EXPECT_EQ(log.substr(log.size() - 11), "Close\nExit\n");

  // Three levels of failure: the document exists but has no KVF in it, the document is unknown,
  // and the server is unknown. Each must keep its own message.
  struct Case {
    const char* path;
    const char* message;
  } cases[] = {
      {"OT://server1/arch/empty", "Unknown component: arch/empty/KVF"},
      {"OT://server1/arch/none",
       "Cannot get info for component: arch/none/KVF; Error: no such document"},
      {"OT://server9/arch/doc", "Archive server 'server9' is not reachable"},
  };
  for (const Case& c : cases) {
    COpenTextIO o;
    EXPECT_FALSE(o.Open(c.path, OpenMode::Read));
    EXPECT_STREQ(o.GetMessage(), c.message);
  }
}
