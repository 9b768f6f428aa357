/*
 * Checks the driver's building blocks one at a time: chunk layouts and their descriptors, date and
 * time texts, the text arena, row and error lists, the pending error file and the reports on
 * rejected rows. Most tests compare exact bytes, because descriptors and pending records have a
 * fixed binary form. Fixtures supply what a part needs from outside, a scratch folder, a session
 * marked open by hand or an open reject file. The pending error tests rely on an order: records
 * are added first, First writes them out and rewinds, and Next walks on from there.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/library/session/clisession.h"
#include "loader/driver/driver.h"
#include "loader/driver/rowparts.h"
#include "loader/driver/units.h"
#include "loader/script/enf.h"
#include "loader/script/userlib.h"

namespace rowparts_tests {

using namespace loader;

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvloadrpXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

// ------------------------------------------------------------ descriptors
TEST(Descriptors, TableOfFourColumns) {
  std::vector<LoadColumn> columns = {
      {"s", kSqlSmallint, 2, false, 0, 0},
      {"Amount", kSqlDecimal, 14, false, 0, 0},
      {"bin", kSqlBinary, 10, false, 0, 0},
      {"d", kSqlDate, 10, false, 0, 0},
  };
  // Names are matched without regard to case, AMOUNT to Amount, while the descriptor keeps the
  // column's own spelling. The numbers are domain type, precision and scale; a precision of -1
  // means none is given, and the descriptor then gets 44.
  std::vector<TableHeaderColumn> table = {
      {"S", 3, 5, 0, false}, {"AMOUNT", 7, 12, 2, true}, {"bin", 9, -1, 0, false}, {"D", 4, 10, 0, false}};
  LoadDescriptors d;
  ASSERT_EQ(BuildLoadDescriptors(&d, columns, &table, false, true, 100, 2), 0);
  ASSERT_EQ(d.server.size(), 4u);
  const uint16_t alignment[] = {2, 4, 64, 32};
  const uint16_t width[] = {2, 14, 16, 10};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.server[i].alignment, alignment[i]) << i;
    EXPECT_EQ(d.layout[i].width, width[i]) << i;
  }
  EXPECT_EQ(d.server[1].precision, 0x8000 | (12 * 256 + 2));
  EXPECT_EQ(d.server[1].domainType, 7);
  EXPECT_EQ(d.server[2].precision, 44 * 256);  // none given
  EXPECT_EQ(d.server[0].precision, 5 * 256);
  // The values of a column lie together for all 100 rows, so the offsets grow by 100 times the
  // widths 2, 14 and 16. Binary needs 10 bytes plus a 4-byte length, rounded up to 16.
  const uint32_t offsets[] = {0, 200, 200 + 1400, 200 + 1400 + 1600};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.layout[i].offset, offsets[i]) << i;
  // Values 4200 bytes (a multiple of 4), 4 x 100 indicators, 4 more.
  EXPECT_EQ(d.chunkSize, 4200 + 1600 + 4);
  EXPECT_EQ(d.chunks.size(), 2u);

  // The descriptor's bytes as the column load engine reads them.
  const auto* b = reinterpret_cast<const unsigned char*>(&d.server[1]);
  // 32 bytes of name come first, then words with the lowest byte first: alignment 4, width 14 and
  // precision 0x8C02, that is nullable, 12 digits, scale 2. Byte 38 is the domain type 7, and 0xC8
  // at byte 44 is the offset 200. Reordering the struct's fields or changing their padding breaks
  // this comparison.
  const unsigned char expected[52] = {'A', 'm', 'o', 'u', 'n', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0,
                                      4,   0,   14,  0,   2,   0x8C, 7, 0, 0, 0, 0, 0,
                                      0xC8, 0,  0,   0,   0,   0,   0, 0};
  EXPECT_EQ(memcmp(b, expected, 52), 0);

  LoadDescriptors columnWise;
  ASSERT_EQ(BuildLoadDescriptors(&columnWise, columns, nullptr, false, false, 100, 1), 0);
  // Without indicators the chunk is just the 4200 value bytes and one more. With no table header
  // the precision word stays 0.
  EXPECT_EQ(columnWise.chunkSize, 4200 + 1);
  EXPECT_EQ(columnWise.server[1].precision, 0);

  sqlda* values = AllocSqlda(4);
  SetSqldaCounts(values, 4);
  BindChunk(d, d.chunks[1], values);
  EXPECT_EQ(values->sqlvar[2].sqltype, kSqlBinary);
  // The bound length leaves out the 4-byte prefix: 16 - 4 = 12.
  EXPECT_EQ(values->sqlvar[2].sqllen, 12);
  EXPECT_EQ(values->sqlvar[1].sqllen, 14);
  // Addresses are taken from the chunk passed in, so a switch to another chunk needs a new
  // BindChunk.
  EXPECT_EQ(values->sqlvar[3].sqldata, d.chunks[1] + offsets[3]);
  CliSqldaFree(values, 0);
}

TEST(Descriptors, LayoutWidthsFromFields) {
  std::vector<LoadColumn> columns = {
      {"c", kSqlChar, 40, true, 12, 0},     // the field's length
      {"i", kSqlInteger, 4, true, 1, 0},    // 1 becomes 2 for class 2
      {"k", kSqlChar, 8, true, 30, 0},      // never over the column
      {"b", kSqlBinary, 20, true, 5, 0},    // 5 + 4 rounded
      {"t", kSqlTime, 17, true, 5, 0},      // date and time keep theirs
      {"x", kSqlChar, 40, true, 12, 2},     // domain type 1: flags, at least 4
  };
  std::vector<TableHeaderColumn> table = {{"x", 1, 10, 0, false}};
  LoadDescriptors d;
  // With the field lengths in use, the layout can be narrower than the server's column. The binary
  // field takes 5 + 4 = 9 bytes, rounded up to 12, while the server's width stays at 20 + 4 = 24.
  ASSERT_EQ(BuildLoadDescriptors(&d, columns, &table, true, false, 10, 1), 0);
  const uint16_t width[] = {12, 2, 8, 12, 17, 4};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d.layout[i].width, width[i]) << i;
  EXPECT_EQ(d.server[3].width, 24);
}

TEST(Descriptors, SqldaAreas) {
  sqlda* one = AllocSqlda(1);
  EXPECT_EQ(one->sqln, 0);
  EXPECT_EQ(one->sqld, 0);
  CliSqldaFree(one, 0);
  std::vector<LoadColumn> columns = {{"first", kSqlChar, 5}, {"second", kSqlInteger, 4}};
  sqlda *names = nullptr, *values = nullptr;
  ASSERT_EQ(BuildNameSqldas(columns, &names, &values), 0);
  EXPECT_EQ(names->sqln, 2);
  EXPECT_EQ(names->sqlvar[1].sqltype, kSqlChar);
  EXPECT_EQ(names->sqlvar[1].sqllen, 7);
  EXPECT_STREQ(static_cast<const char*>(names->sqlvar[1].sqldata), "second");
  EXPECT_EQ(values->sqlvar[1].sqltype, 0);
  EXPECT_EQ(values->sqlvar[1].sqldata, nullptr);
  CliSqldaFree(names, 0);
  CliSqldaFree(values, 0);
}

TEST(Descriptors, TextWidths) {
  struct Case {
    int32_t type, length, width;
  } cases[] = {{kSqlDate, 0, 10},       {kSqlTime, 0, 17},   {kSqlTimestamp, 0, 26}, {kSqlSmallint, 2, 6},
               {kSqlInteger, 4, 11},    {kSqlDouble, 8, 24}, {kSqlReal, 8, 16},    {kSqlUnsigned, 8, 19},
               {kSqlBinary, 10, 8192},  {kSqlDecimal, 12 * 256 + 2, 15}, {kSqlDecimal, 5 * 256 + 5, 9},
               {kSqlChar, 33, 33}};
  // TextWidthOfType replaces sqllen in place with the width of the value's text. A decimal comes
  // in packed as precision * 256 + scale: 12 and 2 give 15, three more than the digits, while 5
  // and 5 give 9, four more.
  for (const Case& c : cases) {
    sqlvar v{};
    v.sqltype = c.type;
    v.sqllen = c.length;
    TextWidthOfType(&v);
    EXPECT_EQ(v.sqllen, c.width) << c.type;
  }
}

// ------------------------------------------------------------ wire texts
class Wire : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CliDatePictureSet(&l_.m_DatePicture, "dd.mm.yyyy"), 0);
    ASSERT_GE(CliTimePictureSet(&l_.m_TimePicture, "hh:mm:ss"), 0);
    l_.m_pSession = std::make_unique<LoaderSession>();
    l_.m_pSession->open = true;
    l_.m_pSession->net.Timezone = 1;
    BindWireSession(l_);
  }
  void TearDown() override {
    l_.m_pSession->open = false;
    // The hook is set through a free function and not on l_, so it has to be cleared before l_
    // goes away.
    SetColumnKeyTextHook(nullptr);
  }
  CDataLoader l_;
};

TEST_F(Wire, DateTimeAndTimestampTexts) {
  // 500 marks a day dropped by the calendar change, 3 to 13 September 1752, and 89 a text that is
  // no valid date at all. The 2nd and the 14th convert, and 31 September is simply invalid.
  // ConvertColumnValue reports 89 for both kinds.
  struct Case {
    int type;
    const char* text;
    int32_t rc;
    const char* wire;
  } cases[] = {
      {kSqlDate, "31.01.2024", 0, "+20240131"},
      {kSqlDate, "31.01.2024   \t", 0, "+20240131"},
      {kSqlDate, "2024-01-31", 89, ""},
      {kSqlDate, "10.09.1752", 500, ""},
      {kSqlDate, "03.09.1752", 500, ""},
      {kSqlDate, "13.09.1752", 500, ""},
      {kSqlDate, "13.09.1752 1752", 89, ""},
      {kSqlDate, "31.09.1752", 89, ""},
      {kSqlDate, "02.09.1752", 0, "+17520902"},
      {kSqlDate, "14.09.1752", 0, "+17520914"},
      {kSqlTime, "23:59:59", 0, "235959000000+0100"},
      {kSqlTime, "7 o'clock", 89, ""},
      {kSqlTime, "25:00:00", 89, ""},
      {kSqlTimestamp, "2024-01-31 23:59:59.0005", 0, "+20240131235959000500+0100"},
      {kSqlTimestamp, "1752-09-10 00:00:00", 500, ""},
      {kSqlTimestamp, "no time", 89, ""},
  };
  sqlda* columns = AllocSqlda(4);
  SetSqldaCounts(columns, 4);
  columns->sqlvar[0].sqltype = kSqlDate;
  columns->sqlvar[1].sqltype = kSqlTime;
  columns->sqlvar[2].sqltype = kSqlTimestamp;
  columns->sqlvar[3].sqltype = kSqlChar;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[kWireTextSize] = {};
    int32_t n = -1;
    int32_t column = c.type == kSqlDate ? 0 : c.type == kSqlTime ? 1 : 2;
    ASSERT_EQ(ConvertDateTimeField(column, c.text, static_cast<int32_t>(strlen(c.text)), out, &n, columns), c.rc);
    if (c.rc != 0) continue;
    EXPECT_STREQ(out, c.wire);
    EXPECT_EQ(n, static_cast<int32_t>(strlen(c.wire)));
  }
  char out[kWireTextSize];
  int32_t n;
  EXPECT_EQ(ConvertDateTimeField(3, "x", 1, out, &n, columns), -1);
  CliSqldaFree(columns, 0);
}

TEST_F(Wire, FieldsAreCutBeforeParsing) {
  // 40 characters: the date in the first 31 parses, blanks included.
  std::string forty = "31.01.2024" + std::string(30, ' ');
  char out[kWireTextSize];
  EXPECT_EQ(DateToWire(forty.c_str(), 40, out), 0);
  EXPECT_STREQ(out, "+20240131");
  // Beyond the 31st character it is not seen: the text left is not a date.
  std::string late = std::string(31, ' ') + "31.01.2024";
  EXPECT_EQ(DateToWire(late.c_str(), static_cast<int32_t>(late.size()), out), 89);
  // Only the length given is read.
  EXPECT_EQ(DateToWire("31.01.2024xyz", 10, out), 0);
}

TEST_F(Wire, HostZoneBeforeLogin) {
  // With the session closed the host's zone is used and not the 1 that SetUp stored.
  l_.m_pSession->open = false;
  const char* old = getenv("TZ");
  // The value is copied because setenv may change the string that getenv returned.
  std::string saved = old ? old : "";
  // Offsets in TZ count westward from Greenwich, so XST-3 lies three hours east and the expected
  // zone is 3.
  setenv("TZ", "XST-3", 1);
  // tzset makes the C library take up the changed variable; it is called again once the old value
  // is back.
  tzset();
  EXPECT_EQ(GetSessionTimeZone(l_), 3);
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST_F(Wire, KeyTextsUseTheSession) {
  char out[256];
  int32_t n = 0;
  ASSERT_TRUE(ColumnKeyText(kSqlDate, 0, 0, "31.01.2024", 10, out, &n));
  EXPECT_STREQ(out, "+20240131");
}

// The check on MS_UNDEF fails the test when a number does not encode, so a mistyped expected value
// does not pass unnoticed.
std::string Encoded(const char* number) {
  CNUM v[kEncodedTextSize] = {};
  EXPECT_EQ(EnfFromText(v, number) & MS_UNDEF, 0u);
  return std::string(reinterpret_cast<const char*>(v));
}

TEST(ThreePhase, WireDateTimes) {
  // A date alone gets 990000 as its time, and a zone that is not zero fails. Second 60 becomes 59
  // on 31 December and 30 June 2016 but stays on 29 June. Microseconds turn into a fraction
  // without its trailing zeros, 000500 into .0005.
  struct Case {
    const char* wire;
    const char* number;  // null: fails
  } cases[] = {
      {"+20240131235959000500+0000", "20240131235959.0005"},
      {"+20240131235959000500-0000", "20240131235959.0005"},
      {"+20240131235959000500+0100", nullptr},
      {"+20240131235959000500+0030", nullptr},
      {"+20240131", "20240131990000"},
      {"-00010203040506000007", "-10203040506.000007"},
      {"+99991231235958999999", "99991231235958.999999"},
      {"+20240131120000000000", "20240131120000"},
      {"120000000001", "120000.000001"},
      {"120000000001+0000", "120000.000001"},
      {"+20161231235960000000", "20161231235959"},
      {"+20160630235960000000", "20160630235959"},
      {"+20160629235960000000", "20160629235960"},
      {"+0000", nullptr},                      // a zone alone
      {"+20240131+0000", nullptr},             // a date with a zone
      {"", nullptr},
      {"+2024013", nullptr},                   // too few digits
      {"+20240131120000", nullptr},
      {"+20240131120000000000x", nullptr},     // something after it
      {"+20240131120000000000+01", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire);
    char buffer[kEncodedTextSize] = {};
    int32_t n = static_cast<int32_t>(strlen(c.wire));
    memcpy(buffer, c.wire, static_cast<size_t>(n));
    // Source and target are the same buffer, so the conversion has to work in place. n is the
    // input length going in and the stored length coming out.
    int32_t rc = ConvertWireDateTime(buffer, buffer, &n);
    if (!c.number) {
      EXPECT_EQ(rc, -1);
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), Encoded(c.number));
  }
}

TEST(ThreePhase, DecimalsAndNulls) {
  char buffer[kEncodedTextSize] = "-12.50";
  int32_t n = 6;
  ASSERT_EQ(ConvertToEnf(buffer, buffer, &n), 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), Encoded("-12.5"));
  // A single byte 127 is a null, and both conversions pass it through with its length unchanged.
  char null[4] = {127, 0, 0, 0};
  n = 1;
  EXPECT_EQ(ConvertToEnf(null, null, &n), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(null[0], 127);
  EXPECT_EQ(ConvertWireDateTime(null, null, &n), 0);
  EXPECT_EQ(null[0], 127);
  std::string tooLong(65, '1');
  n = 65;
  char out[kEncodedTextSize];
  EXPECT_EQ(ConvertToEnf(out, tooLong.c_str(), &n), -1);
}

// ------------------------------------------------------------ arena and rows
TEST(TextArena, AllocateReleaseResetAndGrowth) {
  // The first block holds 16 bytes and growth blocks 8. 10 + 6 fill the first block exactly, so q
  // follows p with no padding between them.
  CTextArena a(16, 8);
  char* p = a.Alloc(10);
  ASSERT_NE(p, nullptr);
  char* q = a.Alloc(6);
  EXPECT_EQ(q, p + 10);
  a.ReleaseLast();
  EXPECT_EQ(a.Alloc(6), q);  // back to the mark
  // A request above the growth size gets a block half as large again, 100 + 50, which is why the
  // next 50 bytes need no new one.
  char* big = a.Alloc(100);  // a new block of 150
  ASSERT_NE(big, nullptr);
  memset(big, 'x', 100);
  EXPECT_EQ(a.BlockCount(), 2u);
  EXPECT_NE(a.Alloc(50), nullptr);  // fits in the 150
  EXPECT_EQ(a.BlockCount(), 2u);
  EXPECT_NE(a.Alloc(4), nullptr);  // growth block
  EXPECT_EQ(a.BlockCount(), 3u);
  // Reset keeps the three blocks and starts again in the first, so the same address comes back and
  // texts handed out earlier are overwritten.
  a.Reset();
  EXPECT_EQ(a.Alloc(10), p);
  EXPECT_EQ(a.BlockCount(), 3u);
  TextPair pair;
  const char* copy = CopyRowText(&pair, &a, "abcdef", 3);
  EXPECT_STREQ(copy, "abc");
  EXPECT_EQ(pair.length, 3);
}

TEST(RowDescs, AppendIterateAndGoodRows) {
  CTyldBuffer::CRowDescArray rows;
  rows.Allocate(3);
  EXPECT_TRUE(rows.IsEmpty());
  for (uint32_t status : {0u, 89u, CTyldBuffer::CRowDesc::kCut}) {
    CTyldBuffer::CRowDesc* d = rows.Append();
    ASSERT_NE(d, nullptr);
    d->status = status;
    d->row = static_cast<int32_t>(rows.Count());
  }
  EXPECT_EQ(rows.Append(), nullptr);
  // NthGood counts from 0 and passes over the row with status 89, so index 1 is row 3.
  EXPECT_EQ(rows.NthGood(1)->row, 3);  // a cut value is still a good row
  EXPECT_EQ(rows.NthGood(2), nullptr);
  int n = 0;
  for (auto* d = rows.First(); d; d = rows.Next()) ++n;
  EXPECT_EQ(n, 3);
  rows.Clear();
  EXPECT_EQ(rows.First(), nullptr);

  CTyldBuffer::CRowErrorList errors;
  errors.Add({2, 5, -1, ""});
  errors.Add({89, 0, 1, "d"});
  EXPECT_EQ(errors.Take()->code, 2);
  EXPECT_EQ(errors.Take()->columnName, "d");
  EXPECT_TRUE(errors.IsEmpty());
  EXPECT_EQ(errors.Take(), nullptr);
}

// ------------------------------------------------------------ pending errors
using PendingFile = TempDir;

TEST_F(PendingFile, RecordsRoundTripByteExact) {
  std::string path;
  {
    CPendingErrors p;
    ASSERT_TRUE(p.Create(dir_ + ";/elsewhere"));
    path = p.Path();
    EXPECT_EQ(path, dir_ + "/pes00000.tmp");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Rows of the second reader start at 0x3FFFFFFF; the first has 25.
    p.AddRowRange(0x3FFFFFFF, 10);
    // The range with the lower start is added second, so translation must not depend on the order
    // of the calls. Row 0x3FFFFFFF + 4 is written as it is and becomes 25 + 4 = 29 only on
    // reading.
    p.AddRowRange(0, 25);
    p.AddRowError('.', 0x3FFFFFFF + 4);
    p.AddWidthWarning(29, 3, 12, "name", 8);
    p.AddReadError(62, 7, "a.txt", "bad");
    // A record starts with a length word of 28 plus its text bytes, which leaves out the three
    // 4-byte text lengths: 32 for name, 36 for a.txt and bad. A row error without texts thus takes
    // 28 + 12 = 40 bytes in the file.
    const unsigned char golden[] = {
        // row error {'.', 29}
        28, 0, 0, 0, '.', 0, 0, 0, 0x03, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        // width warning
        32, 0, 0, 0, 29, 0, 0, 0, 3, 0, 0, 0, 12, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        4, 0, 0, 0, 'n', 'a', 'm', 'e', 0, 0, 0, 0, 0, 0, 0, 0,
        // read error
        36, 0, 0, 0, 62, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 5, 0, 0, 0, 'a', '.', 't', 'x', 't', 3, 0, 0, 0, 'b', 'a', 'd'};
    PendingError e;
    // First also writes out the records still held in memory, so the file is compared only after
    // it.
    ASSERT_TRUE(p.First(&e));
    EXPECT_EQ(FileText(path), std::string(reinterpret_cast<const char*>(golden), sizeof golden));
    EXPECT_EQ(e.code, '.');
    EXPECT_EQ(e.row, 25 + 4);
    ASSERT_TRUE(p.Next(&e));
    EXPECT_EQ(e.code, 29);
    EXPECT_EQ(e.row, 3);
    EXPECT_EQ(e.value1, 12);
    EXPECT_EQ(e.value2, 8);
    EXPECT_STREQ(e.text[0], "name");
    EXPECT_EQ(e.text[1], nullptr);
    ASSERT_TRUE(p.Next(&e));
    EXPECT_EQ(e.row, 7);
    EXPECT_STREQ(e.text[1], "a.txt");
    EXPECT_STREQ(e.text[2], "bad");
    EXPECT_FALSE(p.Next(&e));
    ASSERT_TRUE(p.First(&e));  // rewinds
    EXPECT_EQ(e.code, '.');
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(PendingFile, NamesAndLinks) {
  // A planted link is never followed: the next name is taken.
  std::string target = dir_ + "/target";
  { std::ofstream(target) << "keep"; }
  ASSERT_EQ(symlink(target.c_str(), (dir_ + "/pes00000.tmp").c_str()), 0);
  CPendingErrors p;
  ASSERT_TRUE(p.Create(dir_ + "/"));
  EXPECT_EQ(p.Path(), dir_ + "/pes00001.tmp");
  p.AddRowError('/', 1);
  EXPECT_EQ(FileText(target), "keep");
  CPendingErrors none;
  EXPECT_FALSE(none.Create(dir_ + "/missing"));
  // Open ends the process where Create returns false. EXPECT_DEATH runs it in a child process, so
  // the test itself goes on.
  EXPECT_DEATH(none.Open(dir_ + "/missing"), "Cannot create pending errors file '.*/missing/pes00000.tmp'.");
}

TEST_F(PendingFile, ReadStopsAtShortOrNegativeRecords) {
  CPendingErrors p;
  ASSERT_TRUE(p.Create(dir_));
  p.AddRowError('0', 1);
  p.AddRowError('0', -5);  // a negative row reads as the end
  p.AddRowError('0', 3);
  PendingError e;
  ASSERT_TRUE(p.First(&e));
  EXPECT_FALSE(p.Next(&e));
  CPendingErrors q;
  ASSERT_TRUE(q.Create(dir_));
  q.AddRowError('0', 1);
  ASSERT_TRUE(q.First(&e));  // written out
  // A record without texts takes 40 bytes, so a file of 30 ends inside it and reading stops as at
  // the end.
  ASSERT_EQ(truncate(q.Path().c_str(), 30), 0);
  EXPECT_FALSE(q.First(&e));
}

TEST(PendingOrder, TranslatedRowNumbers) {
  CPendingErrors p;  // the ranges need no file
  // The starts are multiples of 2147483647 / 3, one stretch of numbers for each of three readers.
  // A record number is the row's place in its range plus the sizes of the ranges below it, so the
  // last range gives 3 + 7 + 4 = 14 for its row 4.
  p.AddRowRange(2 * 0x2AAAAAAA, 5);
  p.AddRowRange(0x2AAAAAAA, 7);
  p.AddRowRange(0, 3);
  EXPECT_EQ(p.ToRecordNumber(2), 2);
  EXPECT_EQ(p.ToRecordNumber(0x2AAAAAAA), 3);
  EXPECT_EQ(p.ToRecordNumber(0x2AAAAAAA + 6), 9);
  EXPECT_EQ(p.ToRecordNumber(2 * 0x2AAAAAAA + 4), 14);
  EXPECT_EQ(p.ToRecordNumber(0x2AAAAAAA + 7), 0x2AAAAAAA + 7);  // in no range
}

// ------------------------------------------------------------ reports
class Rejects : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    l_.m_Inputs.push_back(InputFile{});
    l_.m_Inputs[0].name = "data.txt";
    l_.m_Inputs[0].nReject = 0;
    l_.m_RejectFiles.push_back(RejectFile{});
    l_.m_RejectFiles[0].name = dir_ + "/data.bad";
    l_.m_RejectFiles[0].file = fopen(l_.m_RejectFiles[0].name.c_str(), "wb");
  }
  std::string Written() {
    // The reject file is still open for writing, so it is flushed before it is read through
    // another stream.
    fflush(l_.m_RejectFiles[0].file);
    return FileText(l_.m_RejectFiles[0].name);
  }
  void TearDown() override {
    fclose(l_.m_RejectFiles[0].file);
    l_.m_RejectFiles[0].file = nullptr;
    TempDir::TearDown();
  }
  CDataLoader l_;
};

TEST_F(Rejects, MarkerLines) {
  l_.m_bMarkBadData = true;
  struct Case {
    int32_t code;
    const char* marker;
  } cases[] = {
      {1, "   |<-(row 7)data misalignment\n"},
      {2, "   |<-(row 7)wrong delimeter\n"},
      {16, "   |<-(row 7)nonprintable symbol\n"},
      {32, "   |<-(row 7)invalid symbol\n"},
      {89, "   |<-(row 7)date or time value is invalid\n"},
      {95, "   |<-(row 7)incompatible datatype\n"},
      {97, "   |<-(row 7)integer outside range\n"},
      {81, "   |<-(row 7)input record %lu: NULL   violation\n"},
  };
  std::string expected;
  for (const Case& c : cases) {
    CTyldBuffer::RowError e{c.code, 3, 0, "a"};
    // Position 3 puts three blanks before the arrow, which then stands above the semicolon of the
    // row that follows. The file name is passed in capitals and still finds data.txt.
    WriteRejectedRow(l_, 7, &e, "abc;def\n", 8, "DATA.TXT", true);
    expected += std::string(c.marker) + "abc;def\n";
  }
  EXPECT_EQ(Written(), expected);
}

TEST_F(Rejects, ReadersLineEndsAndLongRecords) {
  // Position 0 sets the arrow at the start of the line, while -1 stands for an unknown position
  // and leaves the marker out.
  CTyldBuffer::RowError e{2, 0, -1, ""};
  CTyldBuffer::RowError unknown{2, -1, -1, ""};
  l_.m_bMarkBadData = true;
  // With false as the last argument the marker carries no row number. A record without a line feed
  // gets one, so the next marker starts a new line.
  WriteRejectedRow(l_, 9, &e, "x;y", 3, "data.txt", false);        // several readers, no line feed
  WriteRejectedRow(l_, 9, &unknown, "u\n", 2, "data.txt", true);   // position unknown: no marker
  l_.m_bMarkBadData = false;
  WriteRejectedRow(l_, 9, &e, "plain", 5, "data.txt", true);
  std::string big(5000, 'b');
  l_.m_bMarkBadData = true;
  WriteRejectedRow(l_, 1, &e, big.c_str(), static_cast<int64_t>(big.size()), "data.txt", true);
  EXPECT_EQ(Written(), "|<-wrong delimeter\nx;y\nu\nplain\n|<-(row 1)wrong delimeter\n" + big + "\n");
  EXPECT_TRUE(l_.m_RejectFiles[0].written);
}

TEST_F(Rejects, RowErrorsPrintedOrKept) {
  l_.m_ErrorLogName = dir_ + "/log.tyld";
  l_.OpenErrorLog();
  ::testing::internal::CaptureStderr();
  // The codes are plain character values: K is 75, the code of a text over its target. Nine go in
  // and eight lines come out, since one of the last two prints nothing.
  for (char c : {'.', '/', '0', '1', '2', 'K', 'X', '=', '?'}) ReportRowError(l_, nullptr, c, 12);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "ERROR 30145: input record 12: UNIQUE violation\n"
            "ERROR 30146: input record 12: NULL   violation\n"
            "ERROR 30147: input record 12: incompatible datatype\n"
            "ERROR 30148: input record 12: numeric truncation error\n"
            "ERROR 30149: input record 12: integer outside range\n"
            "ERROR 30150: input record 12: string truncation error\n"
            "ERROR 30153: input record 12: DATE/TIME value is invalid\n"
            "input record 12: UNKNOWN ERROR\n");
  l_.CloseLogs();
  EXPECT_NE(FileText(dir_ + "/log.tyld").find("input record 12: UNKNOWN ERROR\n"), std::string::npos);
  CPendingErrors p;
  ASSERT_TRUE(p.Create(dir_));
  ::testing::internal::CaptureStderr();
  // Given a store for pending errors, the function prints nothing and adds a record with the same
  // code and row there.
  ReportRowError(l_, &p, 'X', 4);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  PendingError e;
  ASSERT_TRUE(p.First(&e));
  EXPECT_EQ(e.code, 'X');
  EXPECT_EQ(e.row, 4);
}

}  // namespace rowparts_tests
