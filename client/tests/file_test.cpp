/*
 * Runs the client's file entries against real files in a temporary directory. The tests open,
 * write, read, rename and remove through the library, then check the outcome with stat, a
 * whole-file read or another entry. Mode 0 needs an existing file, 3 creates or empties one, and 4
 * creates or appends. The path of the last failed open is state kept between calls, so the order
 * of opens matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "client/library/clisupport.h"
#include "client/tests/support_helpers.h"

namespace {

std::string lastFailure() {
  char buf[kCliPathSize];
  CliLastOpenFailure(buf, sizeof buf);
  return buf;
}

TEST(Files, OpenFailuresAreNamedUntilTheNextSuccess) {
  TempDir dir;
  std::string missing = dir.file("missing.ini");
  struct Case {
    const char* path;
    int mode, result;
  } cases[] = {
      {missing.c_str(), 0, -604},
      {"", 0, -605},
      {nullptr, 0, -605},
      {dir.path().c_str(), 1, -603},  // a directory cannot be written
  };
  for (const Case& c : cases) EXPECT_EQ(CliOpen(c.path, c.mode, 0), c.result);

  // Fails once more on the missing file, because the last case above left the directory as the
  // recorded path.
  int fd = CliOpen(missing.c_str(), 0, 0);
  EXPECT_EQ(fd, -604);
  EXPECT_EQ(lastFailure(), missing);
  // A null buffer only asks for the size needed, terminating zero included; that is why an empty
  // record gives 1 further down.
  EXPECT_EQ(CliLastOpenFailure(nullptr, 0), static_cast<int32_t>(missing.size()) + 1);
  char small[5];
  CliLastOpenFailure(small, sizeof small);
  // Five bytes hold four characters and the terminating zero.
  EXPECT_EQ(std::string(small), missing.substr(0, 4));

  fd = CliOpen(missing.c_str(), 3, 0);
  ASSERT_GT(fd, 0);
  CliClose(fd);
  EXPECT_EQ(lastFailure(), "");
  EXPECT_EQ(CliLastOpenFailure(nullptr, 0), 1);
}

TEST(Files, CreateEmptyAppendReadLines) {
  TempDir dir;
  std::string path = dir.file("data.txt");
  int fd = CliOpen(path.c_str(), 4, 1);  // creates
  ASSERT_GT(fd, 0);
  EXPECT_EQ(CliWriteText(fd, "one\n"), 4);
  CliClose(fd);
  fd = CliOpen(path.c_str(), 4, 1);  // appends
  EXPECT_EQ(CliWriteText(fd, "two\nthree"), 9);
  CliClose(fd);
  EXPECT_EQ(ReadWholeFile(path), "one\ntwo\nthree");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  fd = CliOpen(path.c_str(), 0, 1);
  // 4 + 4 + 5 bytes: the last line has no newline.
  EXPECT_EQ(CliFileSize(fd), 13);
  char line[8];
  EXPECT_EQ(CliReadLine(fd, line, sizeof line), 4);
  EXPECT_STREQ(line, "one\n");
  EXPECT_EQ(CliReadLine(fd, nullptr, 0), 4);  // counted, not kept
  EXPECT_EQ(CliReadLine(fd, line, 4), 3);      // cut at size - 1
  EXPECT_STREQ(line, "thr");
  // A cut line is not lost: the next read continues behind "thr".
  EXPECT_EQ(CliReadLine(fd, line, sizeof line), 2);
  EXPECT_STREQ(line, "ee");
  EXPECT_EQ(CliReadLine(fd, line, sizeof line), 0);
  char buf[4];
  EXPECT_EQ(CliRead(fd, buf, 4), 0);
  CliClose(fd);

  fd = CliOpen(path.c_str(), 3, 0);  // empties
  EXPECT_EQ(CliFileSize(fd), 0);
  CliClose(fd);
  EXPECT_EQ(CliRead(-1, buf, 4), 0);
  EXPECT_EQ(CliWrite(-1, "x", 1), 0);
  // Unlike -1, which does nothing and gives 0, a positive number that is not an open file gives an
  // error code.
  EXPECT_EQ(CliRead(0x7FFF, buf, 4), -606);
  EXPECT_EQ(CliWrite(0x7FFF, "x", 1), -607);
}

TEST(Files, DirectoriesAndNames) {
  TempDir dir;
  // A directory that already exists counts as success, even with a trailing slash.
  EXPECT_EQ(CliMkdir((dir.path() + "/").c_str()), 1);
  std::string sub = dir.file("sub");
  EXPECT_EQ(CliMkdir(sub.c_str()), 1);
  struct stat st;
  ASSERT_EQ(stat(sub.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(CliMkdir(dir.file("no/parent").c_str()), 0);
  EXPECT_EQ(CliMkdir(""), 0);

  std::string a = dir.file("a"), b = dir.file("b");
  CliClose(CliOpen(a.c_str(), 3, 0));
  EXPECT_EQ(CliAccess(a.c_str()), 1);
  // The new name comes first and the old one second, so "a" is gone afterwards.
  EXPECT_EQ(CliRename(b.c_str(), a.c_str()), 1);
  EXPECT_EQ(CliAccess(a.c_str()), 0);
  CliRemove(b.c_str());
  EXPECT_EQ(CliAccess(b.c_str()), 0);
  EXPECT_EQ(CliAccess(nullptr), 0);

  char cwd[kCliPathSize];
  CliGetCwd(cwd);
  EXPECT_EQ(std::string(cwd), std::filesystem::current_path().string());
  EXPECT_EQ(CliIsTerminal(-1), 0);
}

}  // namespace
