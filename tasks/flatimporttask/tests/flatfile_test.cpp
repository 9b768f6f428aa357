// The flat-file description and its stored form, the row reader and the
// preview text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mfc/standard/tests/recording.h"
#include "tasks/flatimporttask/flatimporttask.h"

namespace {

CFFRowDelimiter Delimiter(const char* bytes) {
  CFFRowDelimiter d;
  d.Set(CString(bytes));
  return d;
}

// Takes a non-const description because the one Serialize both stores and loads.
Bytes Store(CFlatFileInfo& info) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    info.Serialize(ar);
    // Closing flushes the archive's buffer; bytes taken from the file earlier could lack the tail.
    ar.Close();
  }
  return file.Bytes();
}

// An archive exception passes through to the caller, which the truncation test relies on.
void Load(const Bytes& bytes, CFlatFileInfo& info) {
  CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
  CArchive ar(&file, CArchive::load);
  info.Serialize(ar);
  ar.Close();
}

// Builders of the stored bytes, each named for the archive form it writes.
void I32(Bytes& b, int32_t v) {
  // Low byte first, so 2 becomes 02 00 00 00 and -1 becomes FF FF FF FF. The unsigned cast keeps
  // the shift of negative values free of sign bits.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(static_cast<uint32_t>(v) >> (8 * i)));
}
void Text(Bytes& b, const std::string& s) {  // a length byte below 255
  b.push_back(static_cast<BYTE>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}
void ByteArray(Bytes& b, const std::string& s) {  // a 2-byte count below 0xFFFF
  b.push_back(static_cast<BYTE>(s.size()));
  // The high byte of the count is fixed at zero, so this builder serves up to 255 bytes: CR LF
  // becomes 02 00 0D 0A.
  b.push_back(0);
  b.insert(b.end(), s.begin(), s.end());
}

// The current file, field delimiter and text qualifier differ from the reset state (-1, tab and
// 2), so a field lost in storing or loading shows up in the comparison.
CFlatFileInfo TwoDelimitedColumns() {
  CFlatFileInfo info;
  info.GetFileNames().Add("/data/a.csv");
  info.SetCurrentFile(0);
  info.m_fieldDelimiter.Set(CString(","));
  info.m_nTextQualifier = 0;
  info.m_bFirstRowNames = true;
  info.m_nMaxErrors = 5;
  // The last column ends with the row delimiter, not with the field delimiter.
  const char* ends[] = {",", "\r\n"};
  for (int i = 0; i < 2; ++i) {
    CFlatFileColumn c;
    c.m_nameID.Define(static_cast<UINT>(i), CString("Column") + CString(std::to_string(i).c_str()));
    c.m_startDelimiter.Set(CString("\""));
    c.m_endDelimiter.Set(CString(ends[i]));
    info.m_columns.Add(c);
  }
  return info;
}

}  // namespace

TEST(FlatFileInfoTest, ResetStateAndDelimitedFlag) {
  RecordingBoxes boxes;
  CFlatFileInfo info;
  EXPECT_EQ(info.m_nFileType, 0);
  EXPECT_EQ(info.m_nTextQualifier, 2);
  EXPECT_EQ(info.m_nDelimited, 1);
  EXPECT_FALSE(info.m_columns.m_bFixed);
  EXPECT_EQ(info.GetCurrentFile(), -1);
  EXPECT_EQ(info.m_rowDelimiter.GetStr().str(), "\r\n");
  EXPECT_EQ(info.m_fieldDelimiter.GetStr().str(), "\t");
  // The column array's fixed flag must stay the opposite of the delimited flag; SetDelimited keeps
  // the two in step.
  info.SetDelimited(0);
  EXPECT_TRUE(info.m_columns.m_bFixed);
  info.SetDelimited(1);
  EXPECT_FALSE(info.m_columns.m_bFixed);

  // No box so far, so the two counted below come from the two getters.
  EXPECT_TRUE(boxes.boxes.empty());
  // With no file named, the getters report and return the report text in place of a path, so a
  // caller must not take the result for a file name.
  EXPECT_EQ(info.GetFirstFileName().str(), "INTERNAL ERROR");
  EXPECT_EQ(info.GetCurrentFileName().str(), "INTERNAL ERROR");
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, "INTERNAL ERROR");
  info.GetFileNames().Add("/a");
  info.GetFileNames().Add("/b");
  info.SetCurrentFile(1);
  // The first name ignores the current index; only the second getter follows it.
  EXPECT_EQ(info.GetFirstFileName().str(), "/a");
  EXPECT_EQ(info.GetCurrentFileName().str(), "/b");
}

TEST(FlatFileInfoTest, ColumnWidth) {
  RecordingBoxes boxes;
  CFlatFileColumn c;
  EXPECT_EQ(c.m_nameID.GetName().str(), "UNDEFINED");
  // Reading an unset width and setting a width of 0 together raise the two reports counted below.
  EXPECT_EQ(c.GetWidth(), -1);
  EXPECT_FALSE(c.SetWidth(0));
  EXPECT_EQ(boxes.boxes.size(), 2u);
  EXPECT_TRUE(c.SetWidth(12));
  EXPECT_EQ(c.GetWidth(), 12);
  EXPECT_FALSE(c.SetWidth(-3));
  // A refused width leaves the former one in place.
  EXPECT_EQ(c.m_nWidth, 12);
  c.ResetWidth();
  // The field is read directly because GetWidth on an unset width would report again.
  EXPECT_EQ(c.m_nWidth, -1);
}

TEST(FlatFileInfoTest, StoredBytesOfTwoDelimitedColumns) {
  CFlatFileInfo info = TwoDelimitedColumns();
  // The expected bytes are built by hand, not taken from a round trip, which would still pass if
  // storing and loading changed together. A change in the order or size of a stored field fails
  // here.
  Bytes want;
  I32(want, 2);
  const char* ends[] = {",", "\r\n"};
  for (int i = 0; i < 2; ++i) {
    Text(want, "Column" + std::to_string(i));  // the identity: name, then ID
    I32(want, i);
    for (int v : {0, -1, -1, -1, -1}) I32(want, v);  // relative, width, reference, start, end
    ByteArray(want, "\"");
    ByteArray(want, ends[i]);
    for (int t = 0; t < 3; ++t) Text(want, "");
  }
  want.push_back(0);  // fixed
  ByteArray(want, "\r\n");
  // The names carry a 2-byte count, low byte first, unlike the columns, whose count takes 4 bytes.
  want.insert(want.end(), {1, 0});  // one file name
  Text(want, "/data/a.csv");
  for (int v : {0, 0, 0, 0}) I32(want, v);  // current file, file type, qualifier, ignore
  want.push_back(1);                        // first row holds names
  I32(want, 5);
  I32(want, 1);
  ByteArray(want, ",");
  EXPECT_EQ(Store(info), want);

  CFlatFileInfo back;
  Load(want, back);
  // Loading the hand-built bytes and storing them again must lose nothing, including fields not
  // checked one by one below.
  EXPECT_EQ(Store(back), want);
  ASSERT_EQ(back.m_columns.GetSize(), 2);
  EXPECT_EQ(back.m_columns[1].m_endDelimiter.GetStr().str(), "\r\n");
  EXPECT_EQ(back.m_columns[1].m_nameID.GetName().str(), "Column1");
  EXPECT_EQ(back.m_nMaxErrors, 5);

  // A copy is independent of its source, columns included.
  CFlatFileInfo copy = info;
  // The source is changed after the copy was made; a shared column array would let the new name
  // show through.
  info.m_columns[0].m_nameID.SetName("changed");
  info.m_columns.m_bFixed = true;
  EXPECT_EQ(copy.m_columns[0].m_nameID.GetName().str(), "Column0");
  EXPECT_FALSE(copy.m_columns.m_bFixed);
}

TEST(FlatFileInfoTest, TruncatedStreamIsTheArchivesEndOfFile) {
  CFlatFileInfo info = TwoDelimitedColumns();
  const Bytes full = Store(info);
  // The cuts fall in different places. 3 is inside the 4-byte column count. 40 is between the two
  // count bytes of the first column's end delimiter: 4 for the count, 12 for the identity, 20 for
  // five numbers and 3 for the start delimiter make 39. The last cut drops only the final comma.
  for (size_t cut : {size_t{3}, size_t{40}, full.size() - 1}) {
    const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    CFlatFileInfo back;
    // Stays -1 when nothing is thrown, which then fails the comparison.
    int cause = -1;
    try {
      Load(part, back);
    } catch (CArchiveException* e) {
      // MFC exceptions are thrown by pointer and belong to the catcher, so the cause is read
      // before Delete destroys the object.
      cause = e->m_cause;
      e->Delete();
    }
    EXPECT_EQ(cause, CArchiveException::endOfFile) << cut;
  }
}

namespace {

// Gives each test its own folder, removed with its contents afterwards, and reads whole files
// through the reader under test.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("ffread_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string File(const std::string& bytes) {
    const std::string path = (dir / ("f" + std::to_string(++files) + ".txt")).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Every row from the first after the skipped ones.
  std::vector<std::string> Rows(CFlatFile& reader, bool& ok) {
    std::vector<std::string> rows;
    ok = reader.Open();
    CFlatFileRow row;
    // ReadRow moves n to the next row and sets it to 0 after the last one. An empty file, or a
    // skip past the end, starts at 0, so the loop never runs and ok stays true.
    for (int n = reader.GetFirstRow(); ok && n != 0;) {
      ok = reader.ReadRow(n, row);
      // The size is passed along because a row may hold zero bytes, at which a plain C string
      // would end.
      if (ok) rows.push_back(std::string(reinterpret_cast<const char*>(row.GetData()), row.GetSize()));
    }
    reader.Close();
    return rows;
  }
  std::filesystem::path dir;
  int files = 0;
};

}  // namespace

TEST_F(ReaderTest, RowsOfSmallFiles) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* delimiter;
    int skip;
    std::vector<std::string> rows;
  } const cases[] = {
      {"no final delimiter", "a\r\nb\r\nc", "\r\n", 0, {"a", "b", "c"}},
      {"final delimiter ends the last row", "a\r\nb\r\n", "\r\n", 0, {"a", "b"}},
      {"empty rows kept", "a\n\nb", "\n", 0, {"a", "", "b"}},
      {"one byte", "x|y|z", "|", 0, {"x", "y", "z"}},
      {"half a delimiter at the end", "ab\r", "\r\n", 0, {"ab\r"}},
      {"empty file", "", "\r\n", 0, {}},
      {"skip the header", "h\nr1\nr2", "\n", 1, {"r1", "r2"}},
      {"skip more than the file has", "a\nb\nc", "\n", 5, {}},
      {"bytes of any value", std::string("\0\x01\xff;q", 5), ";", 0, {std::string("\0\x01\xff", 3), "q"}},
  };
  // A delimiter at the very end closes the last row and opens no empty one, while an empty row
  // between two delimiters counts. Half a delimiter at the end is ordinary text. Skipping more
  // rows than exist is not an error.
  for (const Case& c : cases) {
    CFlatFile reader;
    reader.SetFileName(File(c.bytes).c_str());
    ASSERT_TRUE(reader.SetRowDelimiter(Delimiter(c.delimiter), c.skip)) << c.what;
    bool ok = false;
    EXPECT_EQ(Rows(reader, ok), c.rows) << c.what;
    EXPECT_TRUE(ok) << c.what;
  }
}

TEST_F(ReaderTest, KnownRowsReadAgainAndTheEndStaysKnown) {
  CFlatFile reader;
  reader.SetFileName(File("one\r\ntwo\r\nthree").c_str());
  reader.SetRowDelimiter(Delimiter("\r\n"), 0);
  ASSERT_TRUE(reader.Open());
  CFlatFileRow row;
  int n = 1;
  // The third read returns the last row and sets n to 0 at the same time, so 0 means no further
  // row, not a failure.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(reader.ReadRow(n, row));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(row.GetStr().str(), "three");
  EXPECT_TRUE(reader.ReadRow(n, row));  // row 0 after the end: nothing
  EXPECT_EQ(row.GetSize(), 0);
  // Rows already passed can be read in any order. Row 3 must be recognised as the last one again,
  // although row 2 was read just before it.
  for (auto [number, text] : {std::pair{2, "two"}, {3, "three"}, {1, "one"}}) {
    n = number;
    ASSERT_TRUE(reader.ReadRow(n, row));
    EXPECT_EQ(row.GetStr().str(), text);
    EXPECT_EQ(n, number == 3 ? 0 : number + 1);
  }
}

TEST_F(ReaderTest, RowsAcrossManyBuffersMatchAModel) {
  std::string bytes;
  std::vector<std::string> want;
  for (int i = 0; i < 40000; ++i) {
    // The 0 to 12 dots vary the row length, so buffer ends fall at varying places in rows and
    // delimiters. The file comes to 668,884 bytes, more than two buffers of 256 KB.
    want.push_back("row " + std::to_string(i) + std::string(static_cast<size_t>(i % 13), '.'));
    bytes += want.back() + "\r\n";
  }
  CFlatFile reader;
  reader.SetFileName(File(bytes).c_str());
  reader.SetRowDelimiter(Delimiter("\r\n"), 0);
  bool ok = false;
  EXPECT_EQ(Rows(reader, ok), want);
  EXPECT_TRUE(ok);
}

TEST_F(ReaderTest, FailuresAndTheirMessages) {
  RecordingBoxes boxes;
  CFlatFile reader;
  // An empty delimiter and a negative skip are each refused with a report.
  EXPECT_FALSE(reader.SetRowDelimiter(CFFRowDelimiter(), 0));
  EXPECT_FALSE(reader.SetRowDelimiter(Delimiter("\n"), -1));
  EXPECT_EQ(boxes.boxes.size(), 2u);
  CFlatFileRow row;
  int n = 1;
  EXPECT_FALSE(reader.ReadRow(n, row));  // not open
  // A failed read also clears n, so a loop that runs until 0 ends.
  EXPECT_EQ(n, 0);

  // A row longer than the buffer.
  reader.SetFileName(File(std::string(262145, 'x') + "\r\nshort\r\n").c_str());
  reader.SetRowDelimiter(Delimiter("\r\n"), 0);
  ASSERT_TRUE(reader.Open());
  n = 1;
  // 262145 is one byte more than 256 KB. Opening succeeds; the missing delimiter shows only when
  // the row is read.
  EXPECT_FALSE(reader.ReadRow(n, row));
  EXPECT_EQ(reader.GetErrorStr(nullptr).str(), "Cannot find row delimiter or row exceeds buffer limit - 256 KB.");
  reader.Close();
}

TEST_F(ReaderTest, TextLoadsUpToItsLimit) {
  RecordingBoxes boxes;
  CFlatFile reader;
  reader.SetFileName(File("a\tb\nc\x01\nd\ne").c_str());
  reader.SetRowDelimiter(Delimiter("\n"), 0);
  CFlatFileText text;
  EXPECT_FALSE(text.Load(&reader, false));  // no limit set yet
  EXPECT_FALSE(text.SetMaxLines(-1));
  ASSERT_TRUE(text.SetMaxLines(0));
  // A limit of 0 is valid and gives a valid text without lines, unlike a limit never set.
  ASSERT_TRUE(text.Load(&reader, false));
  EXPECT_EQ(text.GetLineCount(), 0);

  // The file has four rows, so the last one, "e", is left out.
  ASSERT_TRUE(text.SetMaxLines(3));
  ASSERT_TRUE(text.Load(&reader, false));
  ASSERT_EQ(text.GetLineCount(), 3);
  CString all;
  ASSERT_TRUE(text.GetText(all));
  // For display the tab and the byte 01 each become a question mark and every line ends in CR LF;
  // the raw row read below keeps its bytes.
  EXPECT_EQ(all.str(), "a?b\r\nc?\r\nd\r\n");
  CStrItem raw;
  ASSERT_TRUE(text.GetRow(1, raw));
  EXPECT_EQ(raw.GetHexStr().str(), "6301");
  CString line;
  int cause = 0;
  try {
    // Lines count from 0, so 3 is one past the last. This is thrown, not reported in a box.
    text.GetLine(3, line);
  } catch (CInvalidArgException* e) {
    cause = 1;
    e->Delete();
  }
  EXPECT_EQ(cause, 1);
  EXPECT_EQ(boxes.boxes.size(), 2u);  // the two internal errors above

  // Skipping past the end leaves a valid, empty text.
  reader.SetRowDelimiter(Delimiter("\n"), 5);
  ASSERT_TRUE(text.Load(&reader, false));
  EXPECT_EQ(text.GetLineCount(), 0);
}

TEST_F(ReaderTest, TextReportsToItsListOrInABox) {
  const std::string missing = (dir / "missing.txt").string();
  // One byte over the buffer limit and no delimiter anywhere.
  const std::string tooLong = File(std::string(262145, 'x'));
  struct Case {
    std::string path;
    std::string message;
  } const cases[] = {
      {missing, "Error opening file \"" + missing + "\"."},
      {tooLong, "Cannot find row delimiter or row exceeds buffer limit - 256 KB."},
  };
  for (const Case& c : cases) {
    // A failure goes to one place only: with show it is put in a box and the error list stays
    // empty, without it the list holds it and no box appears.
    for (bool show : {false, true}) {
      RecordingBoxes boxes;
      CFlatFile reader;
      reader.SetFileName(c.path.c_str());
      reader.SetRowDelimiter(Delimiter("\r\n"), 0);
      CFlatFileText text;
      text.SetMaxLines(10);
      EXPECT_FALSE(text.Load(&reader, show));
      EXPECT_FALSE(text.IsValid());
      if (show) {
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, c.message);
        // 16 is MB_ICONERROR.
        EXPECT_EQ(boxes.boxes[0].type, 16u);
        EXPECT_FALSE(text.GetError().IsExistError());
      } else {
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(text.GetError().GetErrorStr(nullptr).str(), c.message);
      }
    }
  }
}
