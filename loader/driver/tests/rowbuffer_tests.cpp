/*
 * Checks how text fields of an import file become stored column values and how records reach the
 * caller in chunks. The first tests call ConvertColumnValue on hand-built descriptors and compare
 * the return code, the slot's bytes and the ValueResult; one passes such slots on through the
 * chunk store. The later tests write a data file, let Start parse a script, open the input and
 * start the driver, then pull chunks with Drain or TYLDMT_LoadChunk. These share the global
 * pGTyldBuffer and the process's working directory, so their fixture has to stop the driver and
 * return to the old directory after a test.
 */
#include <string.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/library/session/clisession.h"
#include "loader/columnload/chunkstore.h"
#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/units.h"
#include "loader/script/enf.h"
#include "loader/script/expr.h"

namespace rowbuffer_tests {

using namespace loader;

// Packs a descriptor in the form RowColumnOf reads: precision in the high byte, scale in the low
// byte, the nullable flag in the top bit. Precision 12, scale 3 and nullable give 0x0C03 | 0x8000
// = 0x8C03. A precision above 127 would run into the flag. Passing 1 as last makes an integer
// column value-coded in the tests below.
DATA_DESC Desc(int32_t type, bool nullable, int32_t precision, int32_t scale, int32_t width, uint32_t last = 0) {
  DATA_DESC d{};
  strcpy(d.name, "C1");
  d.alignment = AlignmentClassOfType(type);
  d.width = static_cast<uint16_t>(width);
  d.precision = static_cast<uint16_t>((precision << 8) | scale | (nullable ? 0x8000 : 0));
  d.reserved2 = last;
  return d;
}

// Gives the expected column-layout bytes of a number, up to the first zero byte. strnlen keeps the
// scan inside the buffer should the encoding fill it.
std::string Encoded(const char* number) {
  CNUM v[kEncodedTextSize] = {};
  EnfFromText(v, number);
  return std::string(reinterpret_cast<const char*>(v), strnlen(reinterpret_cast<const char*>(v), kEncodedTextSize));
}

// Spells a number as four bytes, lowest first, whatever the host's byte order: U32(3) is 03 00 00
// 00.
std::string U32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Prepares date and time conversion without a server. The pictures fix the input format, and a
// session marked open by hand supplies zone 1, which becomes the +0100 at the end of a stored
// time. ConvertColumnValue gets no loader argument, so BindWireSession has to run before the first
// conversion.
class RowValue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CliDatePictureSet(&l_.m_DatePicture, "dd.mm.yyyy"), 0);
    ASSERT_GE(CliTimePictureSet(&l_.m_TimePicture, "hh:mm:ss"), 0);
    l_.m_pSession = std::make_unique<LoaderSession>();
    l_.m_pSession->open = true;
    l_.m_pSession->net.Timezone = 1;
    BindWireSession(l_);
  }
  void TearDown() override { l_.m_pSession->open = false; }
  CDataLoader l_;
};

// Shows where the length limit comes from. A decimal takes the descriptor's precision, 12, and
// ignores the target length 99; a character column takes the target length 8 and ignores the 44 in
// the descriptor.
TEST_F(RowValue, CheckRecordFromTheDescriptor) {
  RowColumn c = RowColumnOf(Desc(kSqlDecimal, true, 12, 3, 16, 7), kSqlDecimal, 16, 99);
  EXPECT_EQ(c.check.typeClass, 4u);
  EXPECT_TRUE(c.check.nullable);
  EXPECT_EQ(c.check.limit, 12);
  EXPECT_EQ(c.check.scale, 3);
  EXPECT_EQ(c.check.lastWord, 7u);
  EXPECT_EQ(c.name, "C1");
  RowColumn t = RowColumnOf(Desc(kSqlChar, false, 44, 0, 10), kSqlChar, 10, 8);
  EXPECT_EQ(t.check.typeClass, 1u);
  EXPECT_FALSE(t.check.nullable);
  EXPECT_EQ(t.check.limit, 8);  // the target's length
  EXPECT_EQ(t.check.scale, 0);
}

// (type, nullable, precision or target length, scale, width, column length,
// layout, value) -> code, stored bytes, cut, warning 122.
TEST_F(RowValue, ValuesByClass) {
  // In the input and in a text slot a null is this one byte. A null binary is stored as a zero
  // length instead, and a value-coded null as four zero bytes.
  const std::string null(1, kNullMarker);
  // The limit is a precision for numeric types and a target length for the others. For binary, the
  // width includes the 4-byte length, so a width of 12 holds a column length of 8. The rounded
  // entry is the number of fraction digits before rounding, 3 for 12.345 at scale 2, and -1 when
  // no rounding is reported.
  struct Case {
    int32_t type;
    bool nullable;
    int32_t limit, scale, width, length;
    bool columnLayout;
    std::string value;
    int32_t code;
    std::string stored;
    bool cut;
    int32_t rounded;
  } cases[] = {
      // Nulls: the marker or an empty value; refused where none is allowed.
      {kSqlInteger, true, 10, 0, 12, 12, false, null, 0, null, false, -1},
      {kSqlInteger, true, 10, 0, 12, 12, false, "", 0, null, false, -1},
      {kSqlInteger, false, 10, 0, 12, 12, false, "", 94, "", false, -1},
      {kSqlChar, true, 8, 0, 8, 8, false, "   ", 0, null, false, -1},
      {kSqlChar, false, 8, 0, 8, 8, false, null, 94, "", false, -1},
      {kSqlBinary, true, 8, 0, 12, 8, false, null, 0, U32(0), false, -1},
      {kSqlDate, false, 10, 0, 10, 10, false, "", 94, "", false, -1},
      // Numbers: fitted first, then checked by precision and range.
      {kSqlInteger, true, 10, 0, 12, 12, false, "42", 0, "42", false, -1},
      {kSqlInteger, true, 5, 0, 12, 12, false, "+000042", 0, "42", false, -1},
      {kSqlInteger, true, 5, 0, 12, 12, false, "1234567", 96, "", false, -1},
      {kSqlSmallint, true, 5, 0, 12, 12, false, "40000", 97, "", false, -1},
      {kSqlInteger, true, 10, 0, 12, 12, false, "4x", 95, "", false, -1},
      {kSqlDecimal, true, 6, 2, 10, 10, false, "12.345", 0, "12.35", false, 3},
      {kSqlDecimal, true, 6, 2, 10, 10, false, "12.5", 0, "12.5", false, -1},
      {kSqlDecimal, true, 6, 2, 10, 10, false, "12345.6", 96, "", false, -1},
      {kSqlDecimal, true, 6, 2, 10, 10, true, "12.5", 0, Encoded("12.5"), false, -1},
      {kSqlDecimal, true, 6, 2, 10, 10, true, "1234567", 96, "", false, -1},
      {kSqlReal, true, 19, 0, 24, 24, true, "-7", 0, Encoded("-7"), false, -1},
      // Plain digits on both sides of the short way's bounds (nine digits,
      // the scale, the integer room) store what the general checks store.
      {kSqlInteger, true, 10, 0, 12, 12, true, "000000123", 0, Encoded("123"), false, -1},
      {kSqlInteger, true, 10, 0, 12, 12, false, "999999999", 0, "999999999", false, -1},
      {kSqlInteger, true, 10, 0, 12, 12, true, "2147483647", 0, Encoded("2147483647"), false, -1},
      {kSqlInteger, true, 10, 0, 12, 12, true, "2147483648", 97, "", false, -1},
      {kSqlDecimal, true, 6, 2, 10, 10, true, "1234.5", 0, Encoded("1234.5"), false, -1},
      {kSqlDecimal, true, 6, 2, 10, 10, true, ".5", 0, Encoded(".5"), false, -1},
      {kSqlDecimal, true, 6, 2, 10, 10, true, "5.", 0, Encoded("5"), false, -1},
      {kSqlDecimal, true, 6, 2, 10, 10, true, "12345.", 96, "", false, -1},
      {kSqlDecimal, true, 6, 2, 10, 10, true, "0.125", 0, Encoded("0.13"), false, 3},  // rounded to the scale
      {kSqlDecimal, true, 6, 2, 10, 10, false, "007.25", 0, "007.25", false, -1},
      // Any other decimal text goes as the rounded value's, row-wise as well.
      {kSqlDecimal, true, 10, 2, 13, 13, true, "-.005", 0, Encoded("-0.01"), false, 3},
      {kSqlDecimal, true, 10, 2, 13, 13, false, "-.005", 0, "-0.01", false, 3},
      {kSqlDecimal, true, 10, 2, 13, 13, false, "-0.001", 0, "0.00", false, 3},
      {kSqlDecimal, true, 10, 2, 13, 13, false, "12e-10", 0, "0.00", false, -1},
      {kSqlDecimal, true, 10, 2, 13, 13, false, "1e0002", 0, "100.00", false, -1},
      {kSqlDecimal, true, 10, 2, 13, 13, false, "+99999999.99", 0, "99999999.99", false, -1},
      {kSqlDecimal, true, 10, 2, 13, 13, false, "99999999.995", 96, "", false, 3},
      {kSqlDecimal, true, 2, 2, 6, 6, false, "-.125", 0, "-0.13", false, 3},
      {kSqlDecimal, true, 10, 2, 13, 13, false, "-0012.5", 0, "-0012.5", false, -1},
      {kSqlDecimal, true, 10, 2, 13, 13, false, "-12.", 0, "-12.", false, -1},
      {kSqlDecimal, true, 5, 0, 8, 8, false, "-1.5", 0, "-2", false, 1},
      {kSqlDecimal, true, 10, 2, 13, 13, false, ".", 95, "", false, -1},
      {kSqlDecimal, true, 10, 2, 13, 13, true, ".", 95, "", false, -1},
      // Character values: trimmed, cut to the column, NUL and limit refused.
      {kSqlChar, true, 8, 0, 8, 8, false, "abc  ", 0, "abc", false, -1},
      {kSqlChar, true, 8, 0, 6, 6, false, "abcdefghij", 0, "abcdef", true, -1},
      {kSqlChar, true, 4, 0, 8, 8, false, "abcdef", 75, "", false, -1},
      {kSqlChar, true, 8, 0, 8, 8, false, std::string("a\0b", 3), 76, "", false, -1},
      // Binary: a 4-byte length, cut to the column, the limit refused.
      {kSqlBinary, true, 8, 0, 12, 8, false, "xyz", 0, U32(3) + "xyz", false, -1},
      {kSqlBinary, true, 8, 0, 12, 6, false, "abcdefgh", 0, U32(6) + "abcdef", true, -1},
      {kSqlBinary, true, 4, 0, 12, 8, false, "abcdef", 98, "", false, -1},
      // Dates and times to the wire; the calendar gap is refused like a bad date.
      {kSqlDate, true, 10, 0, 10, 10, false, "31.01.2024 ", 0, "+20240131", false, -1},
      {kSqlDate, true, 10, 0, 10, 10, false, "2024-01-31", 89, "", false, -1},
      {kSqlDate, true, 10, 0, 10, 10, false, "10.09.1752", 89, "", false, -1},
      {kSqlDate, false, 10, 0, 10, 10, false, "10.09.1752", 89, "", false, -1},
      {kSqlTime, true, 17, 0, 17, 17, false, "23:59:59", 0, "235959000000+0100", false, -1},
  };
  const uint8_t* trim = nullptr;
  // The table is indexed by byte value and a nonzero entry marks a byte to trim; only the blank is
  // set.
  uint8_t blanks[256] = {};
  blanks[' '] = 1;
  trim = blanks;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value + " type " + std::to_string(k.type));
    bool numeric = k.type != kSqlChar && k.type != kSqlBinary && k.type != kSqlDate && k.type != kSqlTime;
    // Each limit goes in by the one route its class reads, and the other route gets a filler: 44
    // as the precision of text types, 0 as the target length of numbers.
    DATA_DESC d = Desc(k.type, k.nullable, numeric ? k.limit : 44, k.scale, k.width);
    RowColumn c = RowColumnOf(d, k.type, k.length, numeric ? 0 : k.limit);
    // The slot starts full of 0x55, so bytes the conversion does not clear show up in the
    // zero-fill check.
    std::string slot(static_cast<size_t>(k.width), '\x55');
    ValueResult r;
    int32_t code =
        ConvertColumnValue(c, k.columnLayout, k.value.data(), static_cast<int32_t>(k.value.size()), trim, slot.data(), &r);
    ASSERT_EQ(code, k.code);
    // After a refusal neither the slot nor the result is compared, so the stored and rounded
    // entries of such cases have no effect.
    if (code != 0) continue;
    EXPECT_EQ(slot.substr(0, static_cast<size_t>(r.stored)), k.stored);
    EXPECT_EQ(slot.find_first_not_of('\0', static_cast<size_t>(r.stored)), std::string::npos);  // zero-filled
    EXPECT_EQ(r.cut, k.cut);
    if (k.cut) {
      EXPECT_EQ(r.fullLength, static_cast<int32_t>(k.value.size()));
    }
    EXPECT_EQ(r.roundedFrom, k.rounded);
  }
}

// A value-coded INTEGER is stored as the value plus 0x80000000 in four bytes, which leaves 0 free
// for null: 5 becomes 0x80000005 and -1 becomes 0x7FFFFFFF.
TEST_F(RowValue, ValueCodedColumnGetsTheShiftedInteger) {
  RowColumn c = RowColumnOf(Desc(kSqlInteger, true, 10, 0, 12, 1), kSqlInteger, 12, 0);
  char slot[12];
  ValueResult r;
  ASSERT_EQ(ConvertColumnValue(c, true, "5", 1, nullptr, slot, &r), 0);
  EXPECT_EQ(std::string(slot, 4), U32(0x80000005u));
  ASSERT_EQ(ConvertColumnValue(c, true, "-1", 2, nullptr, slot, &r), 0);
  EXPECT_EQ(std::string(slot, 4), U32(0x7FFFFFFFu));
  const char null = kNullMarker;
  ASSERT_EQ(ConvertColumnValue(c, true, &null, 1, nullptr, slot, &r), 0);
  EXPECT_EQ(std::string(slot, 4), U32(0));
  // The values whose shifted form is a null marker are refused, their
  // neighbours kept; -2147483648 is outside INTEGER's range before that.
  EXPECT_EQ(ConvertColumnValue(c, true, "-2147483648", 11, nullptr, slot, &r), 97);
  // -2147483521 + 2147483648 is 127, the value of the null marker, so it is refused with 96. One
  // higher gives 128 and is stored.
  EXPECT_EQ(ConvertColumnValue(c, true, "-2147483521", 11, nullptr, slot, &r), 96);
  ASSERT_EQ(ConvertColumnValue(c, true, "-2147483520", 11, nullptr, slot, &r), 0);
  EXPECT_EQ(std::string(slot, 4), U32(128));
  ASSERT_EQ(ConvertColumnValue(c, true, "-2147483647", 11, nullptr, slot, &r), 0);
  EXPECT_EQ(std::string(slot, 4), U32(1));
  // A fraction rounds half away from zero, as SQL INSERT rounds it.
  ASSERT_EQ(ConvertColumnValue(c, true, "1.5", 3, nullptr, slot, &r), 0);
  EXPECT_EQ(std::string(slot, 4), U32(0x80000002u));
  ASSERT_EQ(ConvertColumnValue(c, true, "-2.5", 4, nullptr, slot, &r), 0);
  // -2.5 becomes -3, and 0x80000000 - 3 is 0x7FFFFFFD; rounding toward zero would give 0x7FFFFFFE.
  EXPECT_EQ(std::string(slot, 4), U32(0x7FFFFFFDu));
  // The row layout keeps a plain text and sends any other integer as the
  // rounded value's digits: the server's value-coded load reads digits only.
  struct Text {
    const char* in;
    const char* out;
  } texts[] = {{"5", "5"}, {"1.5", "2"}, {"-0", "0"}, {"-0.4", "0"}, {"+1e2", "100"}, {"-2.5", "-3"}};
  for (const Text& t : texts) {
    ASSERT_EQ(ConvertColumnValue(c, false, t.in, static_cast<int32_t>(strlen(t.in)), nullptr, slot, &r), 0) << t.in;
    EXPECT_EQ(std::string(slot, static_cast<size_t>(r.stored)), t.out) << t.in;
  }
}


// A numeric column's limit counts digits: a sign or a point takes none of
// it, and a fraction is rounded to the scale, never cut, as SQL INSERT
// rounds it.
TEST_F(RowValue, NumericLimitCountsDigitsAndKeepsFractions) {
  // The last descriptor word is 0 here, so the integer is stored as text and not value-coded.
  const RowColumn integer = RowColumnOf(Desc(kSqlInteger, true, 10, 0, 12, 0), kSqlInteger, 12, 0);
  // Precision 8 with scale 2 leaves six digits before the point. 123456.789 fits as 123456.79,
  // while 999999.995 rounds to 1000000.00 and -1234567.8 has seven digits, so both are refused
  // with 96.
  const RowColumn decimal = RowColumnOf(Desc(kSqlDecimal, true, 8, 2, 16, 0), kSqlDecimal, 16, 0);
  struct Case {
    const RowColumn* column;
    const char* text;
    int32_t status;
    const char* stored;
    int32_t rounded;
  } cases[] = {
      {&integer, "-2147483647", 0, "-2147483647", -1},
      {&integer, "+0002147483647", 0, "2147483647", -1},
      {&decimal, "-123456.78", 0, "-123456.78", -1},
      {&decimal, "12345.678", 0, "12345.68", 3},  // warned and rounded
      {&decimal, "123456.789", 0, "123456.79", 3},  // nine digits, eight once rounded
      {&decimal, "999999.995", 96, "", 3},
      {&decimal, "-1234567.8", 96, "", -1},
  };
  for (const Case& k : cases) {
    char slot[16] = {};
    ValueResult r;
    EXPECT_EQ(ConvertColumnValue(*k.column, false, k.text, static_cast<int32_t>(strlen(k.text)), nullptr, slot, &r),
              k.status)
        << k.text;
    if (k.status != 0) continue;
    EXPECT_EQ(std::string(slot, static_cast<size_t>(r.stored)), k.stored) << k.text;
    EXPECT_EQ(r.roundedFrom, k.rounded) << k.text;
  }
}

// A value-coded column's values through the column loader's chunk store as
// the driver hands them over (binary, kind 2): 127 and NULL stay apart.
TEST_F(RowValue, ValueCodedChunkKeepsOneHundredTwentySevenAndNull) {
  CreateErrorManager(nullptr);
  char tmpl[] = "/tmp/rowbuffer_qbd_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  {
    // The inner block ends the chunk and file managers before the scratch folder is removed and
    // the error manager is destroyed.
    CFileManager files;
    ASSERT_EQ(files.Init(1 << 20, tmpl), 0);
    ASSERT_EQ(files.CreateReadTable(1), 0);
    int32_t src = -1, ndx = -1;
    ASSERT_TRUE(files.OpenReadFiles(&src, &ndx));
    CChunkManager cm;
    ASSERT_EQ(cm.Init(&files, 0), 0);
    cm.SetReadHandles(src, ndx);
    cm.SetBuffers(4, nullptr, nullptr, nullptr);

    RowColumn c = RowColumnOf(Desc(kSqlInteger, true, 10, 0, 12, 1), kSqlInteger, 12, 0);
    const char null = kNullMarker;
    const std::pair<const char*, int32_t> values[] = {{"127", 3}, {&null, 1}, {"-5", 2}, {"0", 1}};
    std::string slots(4 * 12, '\0');
    ValueResult r;
    for (size_t i = 0; i < 4; ++i)
      ASSERT_EQ(ConvertColumnValue(c, true, values[i].first, values[i].second, nullptr, &slots[i * 12], &r), 0);
    CHUNK_DESC d;
    ASSERT_EQ(cm.FlushAccumulatedRows(&d, CHUNK_SOURCE{0, 1, 12, slots.data(), 4, nullptr, 1, 2}, 0), 0);
    int32_t stored[4] = {};
    int64_t at = d.SrcPos;
    ASSERT_EQ(cm.Cache().ReadQBD32(stored, 4, &at), 4);
    // 127 is stored as 127 + 0x80000000, so it cannot be taken for the marker byte of a null,
    // which is stored as 0. The value 0 in turn becomes 0x80000000.
    EXPECT_EQ(static_cast<uint32_t>(stored[0]), 0x8000007Fu);
    EXPECT_EQ(stored[1], 0);
    EXPECT_EQ(static_cast<uint32_t>(stored[2]), 0x7FFFFFFBu);
    EXPECT_EQ(static_cast<uint32_t>(stored[3]), 0x80000000u);
  }
  std::filesystem::remove_all(tmpl);
  DestroyErrorManager();
}

// A script of three columns (an integer, a text of 6 cut from longer ones
// and refused beyond 8, a decimal) over comma-separated files in a scratch
// folder, read through the row buffer as IMPORT reads it.
class RowBuffer : public ::testing::Test {
 protected:
  // The tests use bare file names such as d.txt and d.BAD, so the process moves into the scratch
  // folder and remembers the old directory for TearDown.
  void SetUp() override {
    char tmpl[] = "/tmp/corvloadrbXXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  // The driver is stopped before its input, logs and read buffer go away. Several tests have
  // already called TyldDriverDone and CloseInput, so both must bear a second call. The old
  // directory is restored before the scratch folder is deleted.
  void TearDown() override {
    TyldDriverDone(l_);
    CloseInput(l_);
    l_.CloseLogs();
    free(l_.m_pInputBuffer);
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  // The temporary stream closes at the end of the statement, so the data is in the file before
  // Start opens it.
  void Write(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
  std::string Read(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // 0 or the first failing step's code.
  int32_t Start(const std::string& files, int32_t threads, int64_t rowsPerChunk, int64_t bufferSize = 4096,
                const std::string& skipIf = "") {
    // The script is built from the fixture's strings, so a test has to change aRule_, typeText_ or
    // tableText_ before it calls Start. Fields a, b and c end at a comma, d at the line feed.
    l_.m_ScriptText = "IMPORT " + files + " {\n" + typeText_ + " RECORD {\n a * ," + aRule_ + "\n b * ,\n c * ,\n d * \\n\n}\n" + skipIf +
                      "TABLE t { " + tableText_ + " } }";
    l_.m_nParsePos = 0;
    l_.m_bBatch = true;
    l_.m_TempDrive = dir_;
    int32_t rc = ParseLoaderScript(l_);
    if (rc != 0) return rc;
    l_.m_nBufferSize = bufferSize;
    l_.m_pInputBuffer = static_cast<char*>(malloc(static_cast<size_t>(bufferSize) + 1));
    rc = OpenInput(l_);
    if (rc != 0) return rc;
    rc = RowReaderOf(l_)->PrepareRowReading();
    if (rc != 0) return rc;
    // Skipping runs before the driver starts, so the first row the driver delivers comes from the
    // records after the skipped ones.
    if (l_.m_nSkipRows > 0 && (rc = SkipRows(l_)) != 0) return rc;
    l_.m_nReadThreads = threads;
    columns_ = {{"c1", kSqlInteger, 11}, {"c2", kSqlChar, 6}, {"c3", kSqlDecimal, 12}, {"c4", kSqlChar, 4}};
    // c2 is 6 wide but its target allows 8, so abcdefgh is cut with a warning, while nine
    // characters would be refused. c4 is the other way round, 4 wide with a target of 2, so xyz is
    // refused although it would fit the slot.
    columns_[1].targetLength = 8;
    columns_[3].targetLength = 2;
    table_ = {{"c1", 0, 10, 0, true}, {"c2", 0, -1, 0, true}, {"c3", 0, 8, 2, true}, {"c4", 0, -1, 0, true}};
    return TyldApiInit(l_, rowsPerChunk, columns_, &table_, false, true);
  }
  struct Run {
    std::vector<std::string> rows;  // the good rows' texts in delivery order
    std::vector<std::string> values;  // per good row: c1|c2|c3 as stored
    int32_t status = 0;
    int32_t calls = 0;
  };
  // Every chunk to the end, values read back from the bound chunk.
  Run Drain() {
    Run r;
    // AllocSqlda leaves the counts at zero, so they are set before a chunk is bound.
    sqlda* values = AllocSqlda(4);
    SetSqldaCounts(values, 4);
    for (;;) {
      std::vector<const char*> rows;
      int32_t status = 0;
      int32_t n = TyldApiGetChunk(l_, values, &rows, &status);
      ++r.calls;
      EXPECT_EQ(static_cast<size_t>(n), rows.size());
      for (int32_t i = 0; i < n; ++i) {
        std::string v;
        for (int c = 0; c < 4; ++c) {
          const sqlvar& var = values->sqlvar[c];
          // Values lie column by column: row i of a column starts i * sqllen bytes after the
          // column's own start.
          const char* slot = static_cast<const char*>(var.sqldata) + static_cast<int64_t>(i) * var.sqllen;
          v += std::string(slot, strnlen(slot, static_cast<size_t>(var.sqllen)));
          if (c < 3) v += "|";
        }
        r.values.push_back(v);
        // The text is copied, so a Run stays valid after the driver reuses or closes its buffers.
        r.rows.push_back(rows[static_cast<size_t>(i)]);
      }
      // Rows are collected before the status is looked at, so good rows delivered together with an
      // error code still count. A nonzero status ends the loop; without one, a chunk of no rows
      // does.
      if (status != 0) {
        r.status = status;
        break;
      }
      if (n == 0) break;
    }
    CliSqldaFree(values, 0);
    return r;
  }
  CDataLoader l_;
  std::string aRule_;  // field rules of the first field
  std::string typeText_;  // a TYPE section
  std::string tableText_ = "c1 a c2 b c3 c c4 d";
  std::string dir_;
  std::filesystem::path old_;
  std::vector<LoadColumn> columns_;
  std::vector<TableHeaderColumn> table_;
};

TEST_F(RowBuffer, RowsConvertedIntoTheChunkWithRejectsInOrder) {
  Write("d.txt", "1,abc,1.5,x\nx,b,2,x\n3,abcdefgh,0.25,x\n4,a,1,xyz\n5,,,\n");
  testing::internal::CaptureStderr();
  ASSERT_EQ(Start("@d.txt", 1, 10), 0);
  Run r = Drain();
  // The driver is shut down while stderr is still captured, so messages printed on the way out are
  // in err as well.
  TyldDriverDone(l_);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.status, 0);
  // Row 2's integer does not convert; row 4's last text passes the target's 2.
  ASSERT_EQ(r.values.size(), 3u);
  EXPECT_EQ(r.values[0], "1|abc|1.5|x");
  EXPECT_EQ(r.values[1], "3|abcdef|0.25|x");  // cut to the column's 6, flagged
  EXPECT_EQ(r.values[2], "5|\x7F|\x7F|\x7F");  // empty values are nulls
  EXPECT_EQ(r.rows[1], std::string("3,abcdefgh,0.25,x\n"));
  // Only the two rejected rows count as errors; the text cut in row 3 brings a warning and the row
  // is loaded.
  EXPECT_EQ(l_.m_nErrors, 2);
  EXPECT_NE(err.find("ERROR 30150: string truncation error\n"), std::string::npos) << err;
  EXPECT_EQ(l_.m_nRowsLoaded, 3);
  EXPECT_NE(err.find(" ERROR 30159: bad data type conversion, row 2, column 1 (c1)\n"), std::string::npos) << err;
  EXPECT_NE(err.find("WARNING 30128: input record 3: width (8) of field c2 is too long - column width is defined as 6\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(Read("d.BAD"), "x,b,2,x\n4,a,1,xyz\n");
  EXPECT_TRUE(l_.m_bEndOfInput);
}

// An expression whose field is no number fails its row at that
// expression's column, wherever the column stands.
class RowBufferExpression : public RowBuffer,
                            public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(RowBufferExpression, FailureNamesTheExpressionsColumn) {
  Write("d.txt", "1,a,1.5,x\n2,b,x1.25,x\n3,c,x1.25,x\n");
  typeText_ = GetParam().first;
  tableText_ = GetParam().second;
  testing::internal::CaptureStderr();
  ASSERT_EQ(Start("@d.txt", 1, 10), 0);
  Run r = Drain();
  TyldDriverDone(l_);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.values.size(), 1u);
  for (const char* row : {"row 2", "row 3"})
    EXPECT_NE(err.find(std::string(" ERROR 30159: bad data type conversion, ") + row + ", column 3 (c3)\n"),
              std::string::npos)
        << err;
  // One parameter set also computes c1, as a + 1. The failure of c must not be blamed on that
  // column.
  EXPECT_EQ(err.find("column 1 (c1)"), std::string::npos) << err;
  EXPECT_EQ(Read("d.BAD"), "2,b,x1.25,x\n3,c,x1.25,x\n");
}

// The first of each pair is a TYPE section, the second the column list. They cover a field typed
// in the TYPE section, an expression on an earlier column beside a plain c3, the cast written into
// the expression, and a plain field converted by its column alone.
INSTANTIATE_TEST_SUITE_P(Columns, RowBufferExpression,
                         ::testing::Values(std::pair{"TYPE { FLOAT c }\n", "c1 a c2 b c3 c * 2 c4 d"},
                                           std::pair{"TYPE { INT a FLOAT c }\n", "c1 a + 1 c2 b c3 c c4 d"},
                                           std::pair{"", "c1 a c2 b c3 FLOAT(c) * 2 c4 d"},
                                           std::pair{"", "c1 a c2 b c3 c c4 d"}));

TEST_F(RowBuffer, OneReaderRunsTwoBuffers) {
  std::string data;
  for (int i = 0; i < 20; ++i) data += std::to_string(i) + ",t,1,x\n";
  Write("d.txt", data);
  ASSERT_EQ(Start("@d.txt", 1, 4), 0);
  ASSERT_EQ(pGTyldBuffer->BufferCount(), 2);
  std::vector<const char*> rows;
  int32_t status = 0;
  ASSERT_EQ(TYLDMT_LoadChunk(l_, &rows, &status), 4);
  // While the first buffer is held, the reader fills the second.
  const int32_t other = 1;
  // The reader fills the buffer in its own time, so this polls for about two seconds before giving
  // up.
  for (int i = 0; i < 2000 && pGTyldBuffer->Fills(other) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Sixteen more rows are waiting in the file, yet the second buffer is filled just once, because
  // nobody has taken its rows.
  EXPECT_EQ(pGTyldBuffer->Fills(other), 1);
  EXPECT_EQ(std::string(rows[0]), "0,t,1,x\n");
  EXPECT_EQ(GetRowRecordNumber(0), 1);
  Run r = Drain();
  EXPECT_EQ(r.rows.size(), 16u);
}

TEST_F(RowBuffer, SkippedRowsCountAndSkipIfTakesNoDescriptor) {
  std::string data;
  for (int i = 1; i <= 12; ++i) data += (i == 9 ? std::string("s") : std::to_string(i)) + ",t,1,x\n";
  Write("d.txt", data);
  l_.m_nSkipRows = 7;
  ASSERT_EQ(Start("@d.txt", 1, 3, 4096, "SKIPIF { a == 's' @skip.txt }\n"), 0);
  std::vector<const char*> rows;
  int32_t status = 0;
  // Records 8, 10 and 11: the SKIPIF row takes no place in the buffer.
  ASSERT_EQ(TYLDMT_LoadChunk(l_, &rows, &status), 3);
  EXPECT_EQ(GetRowRecordNumber(0), 8);
  // Record numbers count from the start of the file. The 7 skipped records and record 9, which
  // SKIPIF took out, keep their numbers, so 10 follows 8.
  EXPECT_EQ(GetRowRecordNumber(1), 10);
  EXPECT_EQ(std::string(rows[1]), "10,t,1,x\n");
  Run r = Drain();
  EXPECT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(l_.m_nSkipIfTotal, 1);
  EXPECT_EQ(l_.m_Inputs[0].nSkipIf, 1);
  // A row taken out by SKIPIF counts in its own totals and not as an error.
  EXPECT_EQ(l_.m_nErrors, 0);
}

// A row its PICTURE refuses goes to the reject file beside the data file,
// takes no descriptor and counts in the file's statistics.
TEST_F(RowBuffer, PictureRejectTakesNoDescriptorAndCounts) {
  Write("d.txt", "1,t,1,x\n2,t,1,x\np,t,1,x\n4,t,1,x\n");
  aRule_ = " PIC \"/#\"";
  ASSERT_EQ(Start("@d.txt", 1, 10), 0);
  std::vector<const char*> rows;
  int32_t status = 0;
  ASSERT_EQ(TYLDMT_LoadChunk(l_, &rows, &status), 3);
  // Record 3 was refused, so the third descriptor belongs to record 4: a refused record still uses
  // up its number.
  EXPECT_EQ(GetRowRecordNumber(2), 4);
  EXPECT_EQ(std::string(rows[2]), "4,t,1,x\n");
  Drain();
  EXPECT_EQ(l_.m_nPictureTotal, 1);
  EXPECT_EQ(l_.m_Inputs[0].nPicture, 1);
  EXPECT_EQ(l_.m_nErrors, 0);
  // The driver and the input are closed before the reject file is read, so lines still held in a
  // buffer have been written.
  TyldDriverDone(l_);
  CloseInput(l_);
  EXPECT_EQ(Read("d.pct"), "p,t,1,x\n");
}

TEST_F(RowBuffer, EmptyInputIsOneCallAtTheEnd) {
  Write("d.txt", "");
  ASSERT_EQ(Start("@d.txt", 4, 8), 0);
  Run r = Drain();
  EXPECT_EQ(r.calls, 1);
  EXPECT_TRUE(r.rows.empty());
  EXPECT_TRUE(l_.m_bEndOfInput);
}

TEST_F(RowBuffer, RowsToProcessCutTheBuffer) {
  std::string data;
  for (int i = 0; i < 10; ++i) data += std::to_string(i) + ",t,1,x\n";
  Write("d.txt", data);
  // 5 is no multiple of the 4 rows in a chunk, so the limit falls inside the second buffer and
  // cuts it to one row.
  l_.m_nProcessRows = 5;
  ASSERT_EQ(Start("@d.txt", 1, 4), 0);
  Run r = Drain();
  EXPECT_EQ(r.rows.size(), 5u);
}

TEST_F(RowBuffer, ErrorLimitInBatchMode) {
  Write("d.txt", "x,a,1,x\ny,a,1,x\nz,a,1,x\n4,a,1,x\n");
  // The second bad row reaches the limit. Batch mode asks nothing, so the run ends with 43 and the
  // third bad row is not counted.
  l_.m_nMaxErrors = 2;
  testing::internal::CaptureStderr();
  ASSERT_EQ(Start("@d.txt", 1, 10), 0);
  Run r = Drain();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.status, 43);
  EXPECT_EQ(l_.m_nErrors, 2);
  EXPECT_NE(err.find("WARNING 30154: maximum # of errors reached, stopping load"), std::string::npos) << err;
}

TEST_F(RowBuffer, ErrorLimitAsksAndYesRaisesIt) {
  Write("d.txt", "x,a,1,x\ny,a,1,x\nz,a,1,x\nw,a,1,x\n5,a,1,x\n");
  int keys[2];
  // Both answers are written ahead and the write end is closed, so a prompt never blocks: after Y
  // and N a further read would meet the end of the pipe.
  ASSERT_EQ(pipe(keys), 0);
  ASSERT_EQ(write(keys[1], "YN", 2), 2);
  close(keys[1]);
  l_.m_nMaxErrors = 1;
  l_.m_nErrorIncrement = 2;
  testing::internal::CaptureStderr();
  ASSERT_EQ(Start("@d.txt", 1, 10), 0);
  // Start turns batch mode on, so prompting can be enabled only after it.
  l_.m_bBatch = false;
  l_.m_nKeyFd = keys[0];
  Run r = Drain();
  std::string err = testing::internal::GetCapturedStderr();
  close(keys[0]);
  // Y at the first error raises the limit to 3; N at the third stops.
  EXPECT_EQ(r.status, 43);
  EXPECT_EQ(l_.m_nErrors, 3);
  EXPECT_EQ(l_.m_nMaxErrors, 3);
  EXPECT_NE(err.find("Found 3 error(s) during IMPORT.  Keep going? Yes/No "), std::string::npos) << err;
}

TEST_F(RowBuffer, InterruptEndsReading) {
  std::string data;
  for (int i = 0; i < 200; ++i) data += std::to_string(i) + ",t,1,x\n";
  Write("d.txt", data);
  ASSERT_EQ(Start("@d.txt", 1, 4), 0);
  // The driver is already running when the flag is set and may have filled buffers, so the test
  // asks only for fewer than 200 rows.
  l_.m_RunFlags.fetch_or(kRunInterrupt);
  Run r = Drain();
  EXPECT_LT(r.rows.size(), 200u);
  EXPECT_TRUE(l_.m_bEndOfInput);
}

TEST_F(RowBuffer, TypeMismatchIsRefused) {
  Write("d.txt", "1,a,1,x\n");
  // A quoted text is assigned to the integer column c1. The script still parses; the mismatch
  // comes out only in TyldApiInit, where the script meets the column types.
  l_.m_ScriptText = "IMPORT @d.txt {\n RECORD {\n a * ,\n b * ,\n c * ,\n d * \\n\n}\n"
                    "TABLE t { c1 'abc' c2 b c3 c c4 d } }";
  l_.m_bBatch = true;
  ASSERT_EQ(ParseLoaderScript(l_), 0);
  l_.m_nBufferSize = 4096;
  l_.m_pInputBuffer = static_cast<char*>(malloc(4097));
  ASSERT_EQ(OpenInput(l_), 0);
  std::vector<LoadColumn> cols = {{"c1", kSqlInteger, 11}, {"c2", kSqlChar, 6}, {"c3", kSqlDecimal, 12}, {"c4", kSqlChar, 4}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(TyldApiInit(l_, 4, cols, nullptr, false, true), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Data type <char> can't be assigned to column \"c1\". Expected <int>.\n");
  EXPECT_EQ(pGTyldBuffer, nullptr);
}

TEST_F(RowBuffer, WholeFilesAtMost32) {
  std::string names;
  for (int i = 0; i < 33; ++i) {
    Write("f" + std::to_string(i) + ".txt", "1,a,1,x\n");
    names += "@f" + std::to_string(i) + ".txt ";
  }
  l_.m_bThreadPerFile = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Start(names, 4, 4), 114);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("-j 0 reads at most 32 data files, 33 given\n"), std::string::npos) << err;
}

// A record that cannot fit the read buffer stops its reader with 18: the
// code reaches the run's status while the rows read before it are kept.
TEST_F(RowBuffer, FatalReadCodeReachesTheStatus) {
  std::string data;
  for (int i = 0; i < 400; ++i) data += std::to_string(1000 + i) + ",a,1,x\n";
  // 5000 digits do not fit the 4096-byte read buffer that Start uses by default. Rows before this
  // record begin with 1 and rows after it with 5, so the loop at the end can tell them apart by
  // plain text comparison.
  data += std::string(5000, '7') + ",a,1,x\n";
  for (int i = 0; i < 400; ++i) data += std::to_string(5000 + i) + ",a,1,x\n";
  Write("d.txt", data);
  testing::internal::CaptureStderr();
  ASSERT_EQ(Start("@d.txt", 2, 64), 0);
  ASSERT_EQ(pGTyldBuffer->Threads(), 2);
  Run r = Drain();
  TyldDriverDone(l_);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.status, 18);
  EXPECT_EQ(l_.m_nWorstStatus, 18);
  EXPECT_NE(err.find("ERROR 30118: early end of buffer\n"), std::string::npos) << err;
  for (const std::string& row : r.rows) EXPECT_LT(row, "5") << row;  // nothing after the long record
}

// 10,000 rows with bad rows of several kinds: one thread and four give the
// same good rows and rejected lines; with four the width warnings come at
// the end in input order, truncations at once and again at the end.
struct MixedRun {
  // Multisets ignore the order in which several threads deliver, yet still show a row that is lost
  // or delivered twice.
  std::multiset<std::string> rows, values, rejects;
  std::string err;
  int32_t status;
  int64_t errors;
};

class RowBufferMixed : public RowBuffer {
 protected:
  // Each thousand rows hold one bad integer, one text of 7 for a width of 6, one text over its
  // target of 2 and one number with nine digits before the point. That makes 10 of each kind; the
  // cut text is still a good row, so 30 rows are rejected.
  static std::string Data() {
    std::string data;
    for (int i = 1; i <= 10000; ++i) {
      if (i % 1000 == 17) data += "bad" + std::to_string(i) + ",t,1,x\n";  // 95
      else if (i % 1000 == 345) data += std::to_string(i) + ",abcdefg,1,x\n";  // cut: 29
      else if (i % 1000 == 678) data += std::to_string(i) + ",a,1,xyz\n";      // 75
      else if (i % 1000 == 901) data += std::to_string(i) + ",t,123456789.5,x\n";  // 96
      else data += std::to_string(i) + ",t" + std::to_string(i % 7) + "," + std::to_string(i % 13) + ".5,x\n";
    }
    return data;
  }
  MixedRun Load(int32_t threads) {
    Write("d.txt", Data());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Start("@d.txt", threads, 256), 0);
    if (threads > 1) {
      EXPECT_GT(pGTyldBuffer->Threads(), 1);
    }
    Run r = Drain();
    // Shutting down while the streams are captured brings the replayed messages into err, and
    // closing the input comes before d.BAD is read.
    TyldDriverDone(l_);
    CloseInput(l_);
    MixedRun m;
    m.err = testing::internal::GetCapturedStderr();
    m.err += testing::internal::GetCapturedStdout();
    m.rows.insert(r.rows.begin(), r.rows.end());
    m.values.insert(r.values.begin(), r.values.end());
    std::istringstream bad(Read("d.BAD"));
    for (std::string line; std::getline(bad, line);) m.rejects.insert(line);
    m.status = r.status;
    m.errors = l_.m_nErrors;
    return m;
  }
};

// Returns the lines that begin with start, in their order. Searching backwards from position 0 can
// match only at the beginning, so the column errors, which are printed with a leading blank, are
// found only if start has that blank too.
std::vector<std::string> Lines(const std::string& text, const std::string& start) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) out.push_back(line);
  return out;
}

TEST_F(RowBufferMixed, OneThreadAndFourAgree) {
  MixedRun one = Load(1);
  // The fixture's loader is destroyed and built again in the same place, so the second run begins
  // with fresh counters and settings.
  l_.~CDataLoader();
  new (&l_) CDataLoader();
  MixedRun four = Load(4);
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(four.status, 0);
  EXPECT_EQ(one.rows.size(), 10000u - 30u);
  EXPECT_EQ(one.rows, four.rows);
  EXPECT_EQ(one.values, four.values);
  EXPECT_EQ(one.rejects, four.rejects);
  EXPECT_EQ(one.rejects.size(), 30u);
  EXPECT_EQ(one.errors, 30);
  EXPECT_EQ(four.errors, 30);
  // One thread: every message once, at once.
  EXPECT_EQ(Lines(one.err, "WARNING 30128").size(), 10u);
  EXPECT_EQ(Lines(one.err, "ERROR 30150: string truncation error").size(), 10u);
  EXPECT_EQ(Lines(one.err, "ERROR 30150: input record").size(), 0u);
  // Four: truncations at once and replayed with their records, in order;
  // width warnings and read errors only in the replay, in order.
  EXPECT_EQ(Lines(four.err, "ERROR 30150: string truncation error").size(), 10u);
  std::vector<std::string> replay = Lines(four.err, "ERROR 30150: input record ");
  ASSERT_EQ(replay.size(), 10u);
  // The texts over their target are in records 678, 1678 and so on to 9678, so this holds only if
  // the replay follows the input order and not the order in which the threads met them.
  for (size_t i = 0; i < replay.size(); ++i)
    EXPECT_EQ(replay[i], "ERROR 30150: input record " + std::to_string(i * 1000 + 678) + ": string truncation error");
  std::vector<std::string> widths = Lines(four.err, "WARNING 30128");
  ASSERT_EQ(widths.size(), 10u);
  for (size_t i = 0; i < widths.size(); ++i)
    EXPECT_EQ(widths[i].rfind("WARNING 30128: input record " + std::to_string(i * 1000 + 345) + ":", 0), 0u) << widths[i];
  // Column errors are printed at once only.
  EXPECT_EQ(Lines(four.err, " ERROR 30160: numeric truncation").size(), 10u);
  EXPECT_EQ(Lines(four.err, "ERROR 30148: input record").size(), 0u);
  // The width warnings come after every read error was printed at once.
  EXPECT_GT(four.err.find("WARNING 30128"), four.err.rfind("ERROR 30150: string truncation error"));
}

}  // namespace rowbuffer_tests
