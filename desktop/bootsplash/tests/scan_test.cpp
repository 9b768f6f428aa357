// The file scan without a display: which files in which order, the rows'
// cells, MD5 over blocks, unreadable files, UTC dates, and the Copy text.
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/bootsplash/scan.h"
#include "desktop/bootsplash/strings.h"
#include "desktop/bootsplash/tests/elf_fixture.h"

using namespace bootsplash;

namespace {

// Runs the scan over files made in a temporary folder and compares its rows and the Copy text with
// values worked out here. SetUp saves the locale and zone variables before it changes them, and
// TearDown puts them back, so a test may set them freely. Put makes the files, and Md5 gives the
// digest to compare with, computed in one go and not in blocks. Read failures and stops come from
// a FileReader whose functions a test replaces before it hands it to a Scanner.
class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bootsplash_scan_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    for (const char* name : {"LC_ALL", "LANG", "LC_MESSAGES", "TZ"}) {
      const char* v = getenv(name);
      // The one-character text stands for a variable that was not set, which TearDown must unset;
      // one set to an empty text is restored as empty.
      m_env.emplace_back(name, v != nullptr ? std::string(v) : std::string("\x01"));
    }
    // The English forms of a headless run, in UTC whatever the zone.
    setenv("LC_ALL", "C", 1);
    // This zone is 14 hours ahead of UTC: 14:05 on March 5 would read 4:05 AM on March 6, so a row
    // in local time cannot pass.
    setenv("TZ", "Pacific/Kiritimati", 1);
  }
  void TearDown() override {
    for (auto& [name, value] : m_env) {
      if (value == "\x01") unsetenv(name.c_str());
      else setenv(name.c_str(), value.c_str(), 1);
    }
    std::filesystem::remove_all(m_dir);
  }
  std::string Put(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    std::string path = m_dir + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    // Set after writing, since a mode such as 0000 would keep the stream from opening the file;
    // chmod also gives the exact mode whatever the umask.
    chmod(path.c_str(), mode);
    return path;
  }
  std::string m_dir;
  std::vector<std::pair<std::string, std::string>> m_env;
};

std::string Md5(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  std::string hex;
  // Two hex digits and the ending zero.
  char two[3];
  for (unsigned i = 0; i < size; i++) {
    snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

TEST_F(ScanTest, FilesInTheirOrder) {
  // Made out of name order, so the expected list also shows the sorting within the folder.
  Put("bin/libb.so", "b");
  Put("bin/liba.so.1", "a");
  Put("bin/prog", "#!/bin/sh\n", 0755);
  // Neither a library by its name nor executable, so it is left out, while prog counts through its
  // mode.
  Put("bin/notes.txt", "n");
  std::filesystem::create_directory(m_dir + "/bin/sub");
  // A link to a folder is left out like the folder itself; the link to prog below is listed under
  // its own name.
  std::filesystem::create_directory_symlink(m_dir + "/bin/sub", m_dir + "/bin/subl");
  std::filesystem::create_symlink(m_dir + "/bin/prog", m_dir + "/bin/run");
  Put("odbc/libvornodbc.so", "d");
  // From the second folder only the product's driver is taken, not every library there.
  Put("odbc/libother.so", "o");
  std::vector<std::string> names;
  // Cuts off the temporary folder, whose name changes from run to run.
  for (const std::string& path : ScanFiles(m_dir + "/bin", m_dir + "/odbc")) names.push_back(path.substr(m_dir.size()));
  EXPECT_EQ(names, (std::vector<std::string>{"/bin/liba.so.1", "/bin/libb.so", "/bin/prog", "/bin/run",
                                             "/odbc/libvornodbc.so"}));
  EXPECT_TRUE(ScanFiles(m_dir + "/none", m_dir + "/none").empty());
  // rfind with position 0 looks only at the start, so this asks whether the path begins with the
  // prefix.
  EXPECT_EQ(DriverFolder().rfind("/usr/lib/", 0), 0u);
  EXPECT_EQ(DriverFolder().substr(DriverFolder().size() - 5), "/odbc");
}

TEST_F(ScanTest, RowsOfFiles) {
  Bytes elf = Elf{.body = Note("1.0.0.0", "The server", "asan")}.Build();
  std::string noted = Put("noted", std::string(elf.begin(), elf.end()), 0755);
  std::string empty = Put("empty", "");
  std::string big(9 << 20, 0);
  // i * 7 alone repeats every 256 bytes, which would make all blocks of a round size alike. The
  // second term shifts the pattern, so blocks that are swapped, skipped or repeated change the
  // digest.
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7 + i / 4093);
  std::string large = Put("large", big);
  // 2026-03-05 14:05:09 UTC.
  struct timespec times[2] = {{1772719509, 0}, {1772719509, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, noted.c_str(), times, 0), 0);

  Scanner scanner;
  std::atomic<bool> go{true};
  FileRow row;
  ASSERT_TRUE(scanner.Row(noted, go, &row));
  EXPECT_EQ(row.file, "noted");
  EXPECT_EQ(row.description, "The server");
  EXPECT_EQ(row.version, "1.0.0.0");
  EXPECT_EQ(row.additionalInfos, "asan");
  EXPECT_EQ(row.size, std::to_string(elf.size()));
  EXPECT_EQ(row.date, "Thursday, March 5, 2026");
  EXPECT_EQ(row.time, "2:05 PM");
  EXPECT_EQ(row.md5, Md5(std::string(elf.begin(), elf.end())));

  // The same row is used again on purpose: the cells of the file before must not stay in it.
  ASSERT_TRUE(scanner.Row(empty, go, &row));
  EXPECT_EQ(row.size, "0");
  // The MD5 of no bytes at all.
  EXPECT_EQ(row.md5, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(row.description, "");
  EXPECT_EQ(row.version, "");
  EXPECT_EQ(row.additionalInfos, "");

  ASSERT_TRUE(scanner.Row(large, go, &row));  // three blocks
  EXPECT_EQ(row.md5, Md5(big));
  EXPECT_EQ(row.size, std::to_string(9 << 20));
}

TEST_F(ScanTest, UnreadableFilesSaySo) {
  std::string path = Put("data", std::string(5 << 20, 'x'));
  std::atomic<bool> go{true};
  FileRow row;
  FileReader refusing = SystemReader();
  refusing.open = [](const char*) { return -1; };
  // Row still succeeds: a file that cannot be read is a row with a text in its MD5 cell, not a
  // failure of the scan.
  ASSERT_TRUE(Scanner(refusing).Row(path, go, &row));
  EXPECT_EQ(row.md5, "unreadable");
  EXPECT_EQ(row.size, std::to_string(5 << 20));  // the rest of the row stays

  int reads = 0;
  FileReader failing = SystemReader();
  // inner keeps its own copy of the real read function, as failing.read is being replaced. The
  // first block comes from the file and the second call fails, in the middle of a digest.
  failing.read = [&reads, inner = SystemReader().read](int fd, void* b, size_t n) -> ssize_t {
    if (++reads > 1) {
      errno = EIO;
      return -1;
    }
    return inner(fd, b, n);
  };
  ASSERT_TRUE(Scanner(failing).Row(path, go, &row));
  // The 5 MiB need more than one read, and the first failure ends the reading without another try.
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(row.md5, "unreadable");

  setenv("LC_ALL", "fr_CA.UTF-8", 1);
  ASSERT_TRUE(Scanner(refusing).Row(path, go, &row));
  EXPECT_EQ(row.md5, "illisible");
  setenv("LC_ALL", "C", 1);

  // The superuser can read a file of mode 0000, so the case would show nothing there.
  if (geteuid() != 0) {
    std::string closed = Put("closed", "secret", 0000);
    ASSERT_TRUE(Scanner().Row(closed, go, &row));
    EXPECT_EQ(row.md5, "unreadable");
  }
}

TEST_F(ScanTest, AClearedFlagStopsBetweenBlocks) {
  std::string first = Put("bin/liba.so", std::string(9 << 20, 'a'));
  Put("bin/libb.so", "b");
  std::atomic<bool> go{true};
  int reads = 0;
  FileReader stopping = SystemReader();
  stopping.read = [&, inner = SystemReader().read](int fd, void* b, size_t n) {
    // Cleared inside the first read, which still finishes. The flag is seen before the second
    // block, so the half-read file gives no row and the next file is not begun.
    if (++reads == 1) go = false;  // the dialog closes during the first file
    return inner(fd, b, n);
  };
  std::vector<FileRow> rows;
  Scanner(stopping).Scan(m_dir + "/bin", m_dir + "/none", go, [&](FileRow&& r) { rows.push_back(r); });
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(reads, 1);

  go = true;
  Scanner().Scan(m_dir + "/bin", m_dir + "/none", go, [&](FileRow&& r) {
    rows.push_back(r);
    // liba.so is complete and has its row; libb.so is not started.
    go = false;  // after each file the flag is read
  });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file, "liba.so");
  (void)first;
}

TEST_F(ScanTest, TheCopyText) {
  std::vector<FileRow> rows = {
      {"corvaned", "Corvane server", "1.0.0.0", "1234", "Thursday, March 5, 2026", "2:05 PM",
       "0123456789abcdef0123456789abcdef", "asan"},
      {"libvornodbc.so", "", "", "0", "Monday, January 1, 2024", "12:00 AM", "unreadable", ""},
  };
  // The cells are padded to 60, 60, 14 and 16 characters, and date and time together to 36, with
  // one space between cells: "corvaned" has 8 characters and gets 52 blanks. The MD5 and the last
  // cell are not padded, so an empty last cell leaves a blank before the line end.
  std::string expected =
      "corvaned" + std::string(52, ' ') + " Corvane server" + std::string(46, ' ') + " 1.0.0.0" +
      std::string(7, ' ') + " 1234" + std::string(12, ' ') + " Thursday, March 5, 2026 2:05 PM" +
      std::string(5, ' ') + " 0123456789abcdef0123456789abcdef asan\r\n" + "libvornodbc.so" + std::string(46, ' ') +
      " " + std::string(60, ' ') + " " + std::string(14, ' ') + " 0" + std::string(15, ' ') +
      " Monday, January 1, 2024 12:00 AM" + std::string(4, ' ') + " unreadable \r\n";
  EXPECT_EQ(CopyText(rows), expected);
  EXPECT_EQ(CopyText({}), "");

  FileRow wide;
  // Longer than the cell may be: 300 characters are cut to 259 and the 70 of the size to 62. Each
  // limit is checked from both sides, by finding the full length and by not finding one more.
  wide.description = std::string(300, 'd');
  wide.size = std::string(70, '9');
  std::string line = CopyText({wide});
  EXPECT_NE(line.find(std::string(259, 'd') + " "), std::string::npos);
  EXPECT_EQ(line.find(std::string(260, 'd')), std::string::npos);
  EXPECT_NE(line.find(" " + std::string(62, '9') + " "), std::string::npos);
  EXPECT_EQ(line.find(std::string(63, '9')), std::string::npos);
  // Never inside a character: 258 bytes, then a two-byte one that would end past 259.
  EXPECT_EQ(CutCell(std::string(258, 'e') + "\xC3\xA9" + "x", 259), std::string(258, 'e'));
  EXPECT_EQ(CutCell("short", 259), "short");
}

TEST_F(ScanTest, FrenchTexts) {
  // SetUp has set LC_ALL to "C", which would win; empty, it lets the later variables speak.
  setenv("LC_ALL", "", 1);
  setenv("LC_MESSAGES", "", 1);
  setenv("LANG", "fr_CA.UTF-8", 1);
  std::vector<std::string> titles;
  for (int id : {kStringFile, kStringDescription, kStringVersion, kStringSize, kStringDate, kStringTime, kStringMD5,
                 kStringAdditionalInfos, kStringCopy, kStringClose}) {
    titles.push_back(Text(id));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Fichier", "Description", "Version", "Taille", "Date", "Heure", "MD5",
                                              "Informations suppl\xC3\xA9mentaires", "&Copier", "Fermer"}));
  setenv("LC_MESSAGES", "en_US.UTF-8", 1);  // the first one set wins
  EXPECT_STREQ(Text(kStringFile), "File");
  setenv("LC_MESSAGES", "", 1);
  setenv("LANG", "fr", 1);
  EXPECT_STREQ(Text(kStringClose), "Fermer");
  setenv("LANG", "frx_XX", 1);
  EXPECT_STREQ(Text(kStringClose), "Close");
}

}  // namespace
