// The row delimiter guess and the column count of marker arrays.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <string>

#include "mfc/standard/tests/recording.h"
#include "tasks/flatimporttask/flatimporttask.h"

namespace {

// Gives each test its own folder, named by process and test so that parallel runs don't collide,
// and a filled delimiter table.
class DetectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("ffdetect_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    table.Init();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string File(const std::string& bytes) {
    const std::string path = (dir / ("f" + std::to_string(++files))).string();
    // The stream is a temporary, so the file is flushed and closed before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir;
  int files = 0;
  CRowDelimiterDescArr table;
};

}  // namespace

TEST(RowDelimiterTable, EntriesInListOrder) {
  CRowDelimiterDescArr t;
  ASSERT_TRUE(t.Init());
  ASSERT_TRUE(t.Init());  // refills, never appends
  struct Row {
    const char* name;
    const char* bytes;
    double weight;
  } const rows[] = {{"{CR}{LF}", "\r\n", 10}, {"{CR}", "\r", 5},       {"{LF}", "\n", 5},
                    {"Semicolon", ";", 0.1},  {"Comma", ",", 0.1},     {"Tab", "\t", 2},
                    {"Vertical Bar", "|", 1}};
  ASSERT_EQ(t.GetSize(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(t[i].m_nameID.GetID(), static_cast<UINT>(i));
    EXPECT_EQ(t[i].m_nameID.GetName().str(), rows[i].name);
    EXPECT_EQ(t[i].m_delimiter.GetStr().str(), rows[i].bytes);
    EXPECT_EQ(t[i].m_dWeight, rows[i].weight);
  }
  CStrItem bar;
  bar.Set(CString("|"));
  // The whole byte sequence must match: "||" does not find the entry "|".
  EXPECT_EQ(t.FindByDelimiter(bar), 6);
  bar.Set(CString("||"));
  EXPECT_EQ(t.FindByDelimiter(bar), -1);
}

TEST_F(DetectTest, TwelveByteSampleScoresAsDescribed) {
  // Compared by bits because the value is the double directly below 1,000,000,000, which a decimal
  // literal could easily round away.
  EXPECT_EQ(std::bit_cast<uint64_t>(CMeasuredDelimiters::kRegular), 0x41CDCD64FFFFFFFFull);
  CMeasuredDelimiters m;
  // CR LF leaves rows of 2, 2 and 2 bytes and LF rows of 3, 3 and 3, so both have no variance and
  // score their weight times kRegular. CR leaves 2, 3 and 3, since the LF falls into the next row:
  // mean 8/3, variance 2/9, and 5 / (2/9) = 22.5.
  ASSERT_EQ(m.Detect(File("ab\r\ncd\r\nef\r\n").c_str(), table), 0);
  EXPECT_EQ(m[0].m_nCount, 3);
  EXPECT_EQ(m[0].m_dMean, 2);
  EXPECT_EQ(m[0].m_dScore, 10 * CMeasuredDelimiters::kRegular);
  EXPECT_EQ(m[2].m_dScore, 5 * CMeasuredDelimiters::kRegular);
  EXPECT_EQ(m[1].m_nCount, 3);
  EXPECT_DOUBLE_EQ(m[1].m_dVariance, 2.0 / 9);
  EXPECT_DOUBLE_EQ(m[1].m_dScore, 22.5);
  // A delimiter that never occurs has no mean, marked by -1, and scores 0, so it cannot be chosen.
  for (int i = 3; i < 7; ++i) {
    EXPECT_EQ(m[i].m_nCount, 0);
    EXPECT_EQ(m[i].m_dMean, -1);
    EXPECT_EQ(m[i].m_dScore, 0);
  }
}

TEST_F(DetectTest, ChoicesOverSmallFiles) {
  struct Case {
    const char* what;
    std::string bytes;
    int chosen;
  } const cases[] = {
      {"one line", "abcdef", -1},
      {"empty", "", -1},
      {"two LF lines", "ab\ncd\n", 2},
      {"one CRLF line", "abc\r\n", 0},  // count 1 still beats 0
      {"regular bars", "a|b|c|d|", 6},
      // Irregular tabs lose to regular line ends despite their number.
      {"tabs inside lines", "a\tbb\t\tc\r\nd\te\t\tffff\r\nxx\t\ty\tz\r\n", 0},
  };
  // In the last case the rows between CR LF are 7, 9 and 7 bytes, while the gaps between tabs run
  // from 0 to 8; CR LF also weighs 10 against 2.
  for (const Case& c : cases) {
    CMeasuredDelimiters m;
    EXPECT_EQ(m.Detect(File(c.bytes).c_str(), table), c.chosen) << c.what;
  }
}

TEST_F(DetectTest, OnlyTheFirst64KiBAreMeasured) {
  CMeasuredDelimiters m;
  std::string bytes(65536, 'a');
  // All the line feeds lie past the sample, so nothing is found although the file is full of them.
  bytes += std::string(5000, '\n');
  EXPECT_EQ(m.Detect(File(bytes).c_str(), table), -1);
  EXPECT_EQ(m.GetSample().GetSize(), 65536);
}

TEST_F(DetectTest, AMatchDoesNotSkipItsOwnBytes) {
  CMeasuredDelimiters m;
  // The entry is filled by hand, and sampling and measuring are called singly, because the table
  // has no delimiter that can overlap itself.
  m.SetSize(1);
  m[0].m_delimiter.Set(CString("aa"));
  m[0].m_dWeight = 1;
  ASSERT_TRUE(m.ReadSample(File("aaaa").c_str()));
  ASSERT_TRUE(m.Measure());
  EXPECT_EQ(m[0].m_nCount, 3);  // at 0, 1 and 2
}

TEST_F(DetectTest, AFileThatCannotBeOpenedIsNamedInABox) {
  RecordingBoxes boxes;
  CMeasuredDelimiters m;
  const std::string path = (dir / "missing.txt").string();
  // The result -1 also means that no delimiter was found; only the box tells the two apart.
  EXPECT_EQ(m.Detect(path.c_str(), table), -1);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Error opening file \"" + path + "\".\nNo such file or directory");
  EXPECT_EQ(boxes.boxes[0].type, static_cast<UINT>(MB_ICONERROR));
}

TEST(Markers, ColumnCount) {
  struct Case {
    std::vector<int> positions;
    int columns;
  } const cases[] = {{{}, 0}, {{0}, 0}, {{0, 5, 9}, 2}, {{5, 9}, 2}, {{5}, 1}};
  // A marker at 0 opens the first column and ends none, so {0, 5, 9} and {5, 9} both give 2.
  for (const Case& c : cases) {
    CMarkers m;
    for (int p : c.positions) {
      CMarker k;
      k.m_nPosition = p;
      m.Add(k);
    }
    EXPECT_EQ(m.GetColumnCount(), c.columns) << c.positions.size();
  }
}
