// The version note: the bytes every built program and shared library
// carries, and the reader over well-formed and damaged files.
#include <elf.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/bootsplash/fileinfo.h"
#include "desktop/bootsplash/tests/elf_fixture.h"

using namespace bootsplash;

namespace {

// Checks the version note from two sides: in the files the build made, and in small files made
// here with one defect each. For the built files, the section that objcopy takes out must equal
// the bytes of Note, and ReadFileInfo must then give the same values. The made files go through
// Put into a temporary folder that each test gets afresh and TearDown removes. Shell returns what
// a command printed on both streams and drops its exit status, so callers judge by the output or
// by the file it wrote.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  pclose(p);
  return out;
}

class FileInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/bootsplash_fileinfo_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string Put(const std::string& name, const Bytes& bytes) const {
    std::string path = m_dir + "/" + name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before its path is returned. An existing file of that name is replaced.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A file that cannot be opened gives an empty vector and no error.
  static Bytes Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // The section's bytes as the binutils take them out of the file.
  Bytes Section(const std::string& path) const {
    std::string out = m_dir + "/section.bin";
    Shell("objcopy -O binary --only-section=.note.corvane.fileinfo '" + path + "' '" + out + "'");
    return Load(out);
  }
  std::string m_dir;
};

TEST_F(FileInfoTest, BuiltFilesCarryTheNote) {
  // The shell prints the tool's path when it finds one and nothing otherwise, so empty output
  // means that it is not installed.
  if (Shell("command -v objcopy").empty()) GTEST_SKIP() << "no objcopy";
  struct Case {
    const char* path;
    const char* description;
  } cases[] = {{CORVANED_PATH, "corvaned"}, {VORNODBC_PATH, "Corvane ODBC Driver"}};
  for (const Case& k : cases) {
    Bytes golden = Note(PROJECT_VERSION_TEXT, k.description, SPECIAL_BUILD_TEXT);
    EXPECT_EQ(Section(k.path), golden) << k.path;  // the section holds this note and no other
    std::string sections = Shell(std::string("readelf -W -S '") + k.path + "'");
    size_t first = sections.find(".note.corvane.fileinfo");
    ASSERT_NE(first, std::string::npos) << sections;
    // The search goes on one character after the first hit, so a second section of that name would
    // be found.
    EXPECT_EQ(sections.find(".note.corvane.fileinfo", first + 1), std::string::npos);
    std::string notes = Shell(std::string("readelf -W --notes '") + k.path + "'");
    EXPECT_NE(notes.find("Displaying notes found in: .note.corvane.fileinfo"), std::string::npos) << notes;
    EXPECT_NE(notes.find("Corvane "), std::string::npos) << notes;

    FileInfo info;
    ASSERT_TRUE(ReadFileInfo(k.path, &info)) << k.path;
    EXPECT_EQ(FormatVersion(info), PROJECT_VERSION_TEXT);
    EXPECT_EQ(info.description, k.description);
    EXPECT_EQ(info.specialBuild, SPECIAL_BUILD_TEXT);
    EXPECT_EQ(info.language, 0x0409);
    EXPECT_EQ(info.codePage, 65001);
  }
}

// The note's source carries neither a date nor a path: written again in
// another run from the same inputs, it is the same to the byte.
TEST_F(FileInfoTest, TheNoteIsTheSameInEveryConfiguration) {
  // Runs the generating script again with the inputs of corvaned's note, since the result is
  // compared with the source the build made for that program. The script's output is shown when
  // they differ.
  std::string again = m_dir + "/again.c";
  std::string out = Shell(std::string(CMAKE_PROGRAM) + " -DOUT=" + again + " -DVERSION=" PROJECT_VERSION_TEXT +
                        " -DDESCRIPTION=corvaned -DSPECIAL=" SPECIAL_BUILD_TEXT " -P " FILEINFO_SCRIPT);
  Bytes built = Load(CORVANED_NOTE_SOURCE);
  ASSERT_FALSE(built.empty()) << out;
  EXPECT_EQ(Load(again), built) << out;
}

TEST_F(FileInfoTest, TheReaderTakesOnlyAWholeNote) {
  // The valid note that the damaged ones start from: 20 bytes of header and name, a descriptor of
  // 61 bytes and 3 bytes of padding, 84 in all.
  Bytes good = Note("1.2.3.4", "A program", "asan");
  Bytes otherName = Note("1.2.3.4", "A program", "", 1, "Other");
  Bytes type2 = Note("1.2.3.4", "A program", "", 2);
  Bytes longDesc = good;
  // Byte 4 is the lowest byte of descsz, after the four of the name's size. It goes from 61 to
  // 240, while only 64 bytes follow the name.
  longDesc[4] = 0xF0;  // descsz beyond the section
  // The descriptor ends inside its last string: no zero after it.
  Bytes unterminated = good;
  // Takes off the 3 bytes of padding and the descriptor's last zero; the loop then takes the zero
  // that ends "asan", which leaves 79 bytes.
  unterminated.resize(unterminated.size() - 4);
  while (unterminated.back() == 0) unterminated.pop_back();
  // 20 is the 12 bytes of sizes and type plus "Corvane" with its zero, so descsz becomes 59. Pad
  // then adds one zero that lies outside the descriptor, and a reader that looks past descsz would
  // wrongly accept it.
  uint32_t descsz = static_cast<uint32_t>(unterminated.size() - 20);
  std::memcpy(&unterminated[4], &descsz, 4);
  Pad(&unterminated);
  // A note of another owner before ours: passed over.
  Bytes second = otherName;
  // Note pads its end to a multiple of 4, so the next note can follow directly.
  second.insert(second.end(), good.begin(), good.end());

  struct Case {
    const char* name;
    Bytes bytes;
    bool found;
  } cases[] = {
      {"valid", Elf{.body = good}.Build(), true},
      {"after another note", Elf{.body = second}.Build(), true},
      {"no section", Elf{.name = ".note.other", .body = good}.Build(), false},
      {"another name", Elf{.body = otherName}.Build(), false},
      {"type 2", Elf{.body = type2}.Build(), false},
      {"truncated section headers", Elf{.body = good, .truncateHeaders = true}.Build(), false},
      {"section past the end", Elf{.body = good, .offsetPastEnd = true}.Build(), false},
      {"descsz beyond the section", Elf{.body = longDesc}.Build(), false},
      {"string without its zero", Elf{.body = unterminated}.Build(), false},
      {"32-bit", Elf{.body = good, .bits32 = true}.Build(), false},
      {"script", Bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}, false},
      {"empty", Bytes{}, false},
  };
  for (const Case& k : cases) {
    FileInfo info;
    // A marker: on failure the reader has to leave the caller's FileInfo as it was.
    info.description = "untouched";
    EXPECT_EQ(ReadFileInfo(Put("f", k.bytes), &info), k.found) << k.name;
    if (k.found) {
      EXPECT_EQ(FormatVersion(info), "1.2.3.4") << k.name;
      EXPECT_EQ(info.description, "A program") << k.name;
      EXPECT_EQ(info.specialBuild, "asan") << k.name;
    } else {
      EXPECT_EQ(info.description, "untouched") << k.name;
    }
  }
  FileInfo info;
  EXPECT_FALSE(ReadFileInfo(m_dir + "/missing", &info));
  // On Linux a folder can be opened for reading and fails only at the read, so this takes another
  // path than the missing file.
  EXPECT_FALSE(ReadFileInfo(m_dir, &info));  // a folder
}

}  // namespace
