#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "loader/driver/driver.h"
#include "loader/driver/units.h"
#include "loader/driver/tests/scratch_loader.h"

namespace reader_tests {

using namespace loader;

// A parsed script over data files in a scratch folder that is the current
// folder, its input opened in batch mode with a small buffer.
class Reader : public ScratchLoader {
 protected:
  // 0 or the status of the parse or the opening.
  int32_t Open(const std::string& script, int64_t bufferSize, int64_t readSize = 0) {
    l_.m_ScriptText = script;
    l_.m_nParsePos = 0;
    l_.m_bBatch = true;
    int32_t rc = ParseLoaderScript(l_);
    if (rc != 0) return rc;
    l_.m_nBufferSize = bufferSize;
    l_.m_nReadSize = readSize;
    l_.m_pInputBuffer = static_cast<char*>(malloc(static_cast<size_t>(bufferSize) + 1));
    rc = OpenInput(l_);
    if (rc != 0) return rc;
    reader_ = static_cast<RowReader*>(RowReaderOf(l_));
    return reader_->PrepareRowReading();
  }
  // Every row to the end: the fields joined by "|", a reading code as "#code".
  std::vector<std::string> All(int32_t* last) {
    std::vector<std::string> rows;
    for (int i = 0; i < 100; ++i) {
      bool end = false;
      int32_t rc = reader_->ReadAcceptedRow(&end);
      *last = rc;
      if (rc == 18 || rc == 66 || rc == 70 || end) break;
      if (rc != 0) {
        rows.push_back("#" + std::to_string(rc));
        continue;
      }
      std::string row;
      for (int32_t f = 0; f < reader_->FieldCount(); ++f) {
        int32_t n = 0;
        const char* t = reader_->FieldText(f, &n);
        row += (f ? "|" : "") + std::string(t ? t : "", static_cast<size_t>(n));
      }
      rows.push_back(row);
    }
    return rows;
  }
  RowReader* reader_ = nullptr;
};

const char* kTwoFields = "EXECSQL @d*.txt { RECORD {\n a * ,\n b * \\n\n} SQL INSERT INTO t VALUES (a, b); }";

// Refills with a read size that does not divide the buffer keep the tail of
// a record; empty lines are counted; the next file continues the numbers.
TEST_F(Reader, RowsAcrossRefillsAndFiles) {
  Write("d1.txt", "a,1\nbb,22\n\nccc,333\n");
  Write("d2.txt", "d,4444\n");
  ASSERT_EQ(Open(kTwoFields, 12, 5), 0);
  int32_t last = -1;
  EXPECT_EQ(All(&last), (std::vector<std::string>{"a|1", "bb|22", "ccc|333", "d|4444"}));
  EXPECT_EQ(last, 0);
  EXPECT_TRUE(l_.m_bEndOfInput);
  EXPECT_EQ(l_.m_Inputs[0].nLastRow, 3);
  EXPECT_EQ(l_.m_Inputs[0].nEmpty, 1);
  EXPECT_EQ(l_.m_Inputs[1].nFirstRow, 4);
  EXPECT_EQ(l_.m_Inputs[1].nLastRow, 4);
  EXPECT_GT(reader_->Refills(), 3);
}

// A CSVFORMAT separator goes through the separator escapes: "\x4g" is no
// byte, so the backslash and the rest stand as written.
TEST_F(Reader, AnEscapeThatIsNoByteStandsAsWritten) {
  Write("d1.txt", "a\\x4gb\n");
  ASSERT_EQ(Open("EXECSQL @d1.txt { RECORD {\n CSVFORMAT(NUMBEROFFIELDS: 2 FIELDSEPARATOR: '\\x4g')\n}"
                 " SQL INSERT INTO t VALUES (F1, F2); }",
                 64),
            0);
  int32_t last = -1;
  EXPECT_EQ(All(&last), (std::vector<std::string>{"a|b"}));
  EXPECT_EQ(last, 0);
}

// A record the buffer cannot hold ends reading with 18 at once, and so do
// SKIP and the accepted-row reader's callers: nothing reads forever.
TEST_F(Reader, ARecordLargerThanTheBufferEndsWith18) {
  Write("d1.txt", "a,1\n" + std::string(40, 'x') + ",2\nb,3\n");
  ASSERT_EQ(Open(kTwoFields, 16), 0);
  int32_t last = -1;
  EXPECT_EQ(All(&last), (std::vector<std::string>{"a|1"}));
  EXPECT_EQ(last, 18);
  CloseInput(l_);
  l_.m_nSkipRows = 3;
  ASSERT_EQ(Open(kTwoFields, 16), 0);
  EXPECT_EQ(SkipRows(l_), 18);
}

// A row the cutter refuses comes back with its code and its record, and
// reading goes on; a data file gone in the middle gives 66 with its name.
TEST_F(Reader, ReadingCodesAndAMissingFile) {
  Write("d1.txt", "a,1\nb\x01,x\nb,2\n");
  Write("d2.txt", "c,3\n");
  Write("d3.txt", "d,4\n");
  l_.m_nUnprintable = 1;  // control bytes refused
  ASSERT_EQ(Open(kTwoFields, 64), 0);
  unlink("d2.txt");
  int32_t last = -1;
  std::vector<std::string> rows;
  bool end = false;
  EXPECT_EQ(reader_->ReadAcceptedRow(&end), 0);
  EXPECT_EQ(reader_->ReadAcceptedRow(&end), 76);
  int64_t n = 0;
  const char* text = reader_->RecordText(&n);
  EXPECT_EQ(std::string(text, static_cast<size_t>(n)), "b\x01,x\n");
  EXPECT_EQ(All(&last), (std::vector<std::string>{"b|2"}));
  EXPECT_EQ(last, 66);
  EXPECT_EQ(l_.m_CurrentInput, "d2.txt");
}

// SKIP: fixed-length records are passed by a seek, the others read; more
// rows than the input holds is 30131.
TEST_F(Reader, SkipBySeekAndByRows) {
  Write("d1.txt", "0001\n0002\n0003\n0004\n");
  l_.m_nSkipRows = 2;
  ASSERT_EQ(Open("EXECSQL @d1.txt { RECORD {\n a 4\n nl 1\n} SQL DELETE FROM t WHERE k = a; }", 64), 0);
  ASSERT_GT(l_.m_nRecordLength, 0);
  EXPECT_EQ(SkipRows(l_), 0);
  EXPECT_EQ(lseek(l_.m_hInput, 0, SEEK_CUR), 10);
  int32_t last = -1;
  EXPECT_EQ(All(&last), (std::vector<std::string>{"0003|", "0004|"}));
  EXPECT_EQ(l_.m_nRowsRead, 2);
  CloseInput(l_);

  Write("d1.txt", "a,1\nb,2\n");
  l_.m_nSkipRows = 1;
  ASSERT_EQ(Open(kTwoFields, 64), 0);
  EXPECT_EQ(SkipRows(l_), 0);
  EXPECT_EQ(All(&last), (std::vector<std::string>{"b|2"}));
  CloseInput(l_);
  l_.m_nSkipRows = 5;
  ASSERT_EQ(Open(kTwoFields, 64), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(SkipRows(l_), 32);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR 30131: Nothing to IMPORT. Too many rows skipped!\n");
}

TEST(ExportText, TheSelectAfterTheRecord) {
  struct Case {
    std::string text;
    int32_t status;
    std::string select;
  } cases[] = {
      {"SELECT a,\n\tb FROM t }", 0, "SELECT a,  b FROM t "},
      {"SELECT '--;}' -- a comment }\n, x - 1 FROM t; anything } more", 0, "SELECT '--;}'  , x - 1 FROM t"},
      {"SELECT a FROM t", 5, ""},
      {"SELECT 'open }", 5, ""},
      {"  \n }", 4, ""},
      {"SELECT a FROM t ; no brace", 5, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(ExtractSelectText(c.text.data(), static_cast<int64_t>(c.text.size()), 0, &out), c.status) << c.text;
    if (c.status == 0) {
      EXPECT_EQ(out, c.select) << c.text;
    }
  }
  std::string big = "SELECT '" + std::string(1048576, 'x') + "' }";
  std::string out;
  EXPECT_EQ(ExtractSelectText(big.data(), static_cast<int64_t>(big.size()), 0, &out), 3);
}

// The option refusals, in their order.
TEST(OptionChecks, ExportAndImport) {
  CDataLoader l;
  l.m_bCommit = true;
  l.m_nIgnoreBytes = 5;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CheckExportOptions(l), 21);
  l.m_bCommit = false;
  EXPECT_EQ(CheckExportOptions(l), 21);
  l.m_nIgnoreBytes = 0;
  l.m_bMaxErrorsGiven = true;
  EXPECT_EQ(CheckExportOptions(l), 21);
  l.m_op_code = A_EXECSQL;
  l.m_bBatch = true;
  EXPECT_EQ(CheckImportOptions(l), 23);
  l.m_bMaxErrorsGiven = false;
  l.m_nFuncCode = 1;
  EXPECT_EQ(CheckImportOptions(l), 21);
  l.m_op_code = A_IMPORT;
  l.m_bBatch = false;
  EXPECT_EQ(CheckImportOptions(l), 21);
  l.m_nFuncCode = 0;
  l.m_nSkipRows = 1;
  l.m_bThreadPerFile = true;
  EXPECT_EQ(CheckImportOptions(l), 33);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR 30121: C is not a valid EXPORT option\n"
            "ERROR 30121: I is not a valid EXPORT option\n"
            "ERROR 30121: M is not a valid EXPORT option\n"
            "ERROR 30123: -M option cannot be used with -B option\n"
            "ERROR 30121: K is not a valid EXECSQL option\n"
            "ERROR 30121: -K is not a valid non-batch mode option\n");
}

// Field texts against columns: the encoding, its fit and the integer ranges.
TEST(Numbers, ConvertAndCheck) {
  const ColumnCheck smallint{2, true, 5, 0, 0}, integer{2, true, 10, 0, 0}, unsigned64{16, false, 19, 0, 0},
      decimal{4, true, 8, 2, 0}, dbl{8, true, 15, 0, 0};
  struct Case {
    const ColumnCheck* column;
    const char* text;
    int32_t status;
  } cases[] = {
      {&smallint, "32767", 0},         {&smallint, "32768", 97},       {&smallint, "-32767", 0},
      {&smallint, "-32768", 97},       {&smallint, "-32767.6", 97},    {&smallint, "123456", 96},
      {&integer, "2147483647", 0},     {&integer, "2147483648", 97},   {&integer, "-2147483647", 0},
      {&integer, "-2147483648", 97},   {&integer, "-2.147483648e9", 97}, {&integer, "-2147483649", 97},
      {&integer, " 42", 0},            {&integer, "4x", 95},           {&integer, "", 95},
      {&unsigned64, "0", 0},               {&unsigned64, "-1", 97},            {&unsigned64, "-9223372036854775808", 97},
      {&unsigned64, "9223372036854775805", 0}, {&unsigned64, "9223372036854775806", 97},
      {&unsigned64, "9223372036854775808", 97}, {&decimal, "123456.78", 0}, {&decimal, "1234567.8", 96},
      {&decimal, "-0.125", 0},         {&dbl, "1.5e30", 0},
  };
  for (const Case& c : cases) {
    char out[kEncodedTextSize];
    int32_t n = static_cast<int32_t>(strlen(c.text));
    EXPECT_EQ(ConvertNumericField(*c.column, out, c.text, &n), c.status) << c.text;
    if (c.status == 0) {
      EXPECT_EQ(n, static_cast<int32_t>(strlen(out))) << c.text;
    }
  }
  // Two encodings order as their numbers.
  char a[kEncodedTextSize], b[kEncodedTextSize];
  int32_t na = 3, nb = 4;
  ASSERT_EQ(ConvertNumericField(integer, a, "-12", &na), 0);
  ASSERT_EQ(ConvertNumericField(integer, b, "-3.5", &nb), 0);
  EXPECT_LT(strcmp(a, b), 0);
  // NULL, and the character classes' length.
  const char null[] = {0x7F, 0};
  EXPECT_EQ(CheckEncodedValue(null, 1, unsigned64), 32507);
  EXPECT_EQ(CheckEncodedValue(null, 1, integer), 0);
  const ColumnCheck text{1, true, 3, 0, 0};
  EXPECT_EQ(CheckEncodedValue("abc", 3, text), 0);
  EXPECT_EQ(CheckEncodedValue("abcd", 4, text), 32504);
}

// A float column's text as SQL INSERT keeps it, byte for byte: 16 digits
// first, then 15 half away from zero, FLOAT(n)'s n digits rounded once, or a
// single float's 6 ties to even.
TEST(Numbers, FloatTextsAsSqlKeepsThem) {
  struct Case {
    bool single;
    int32_t digits;
    const char* text;
    int32_t status;
    const char* kept;
  } cases[] = {
      {false, 0, "1.5", 0, "1.5E+000"},
      {false, 0, "-0", 0, "0E+000"},
      {false, 0, "1.00000000000000499", 0, "1.00000000000001E+000"},
      {false, 0, "-3.141592653589793238e-5", 0, "-3.14159265358979E-005"},
      {false, 0, "1e-0005", 0, "1E-005"},
      {false, 0, "9.9e123", 0, "9.9E+123"},
      {false, 0, "1e-123", 0, "1E-123"},
      {false, 0, "9.9e-124", 96, nullptr},
      {false, 0, "1e124", 96, nullptr},
      {false, 0, "2e400", 96, nullptr},
      {false, 0, "NaN", 95, nullptr},
      {false, 0, "-inf", 95, nullptr},
      {false, 0, "1.5.5", 95, nullptr},
      {true, 0, "123456.5", 0, "1.23456e+05"},
      {true, 0, "1.0000005", 0, "1.00000e+00"},
      {true, 0, "3.4028234e38", 0, "3.40282e+38"},
      {true, 0, "3.4028236e38", 96, nullptr},
      {true, 0, "-1.1754942e-38", 0, "0.00000e+00"},
      {true, 0, "1e100", 96, nullptr},
  };
  for (const Case& c : cases) {
    char out[64] = {};
    int32_t n = -1;
    EXPECT_EQ(FitFloatText(c.single, c.digits, c.text, static_cast<int32_t>(strlen(c.text)), out, sizeof out, &n), c.status)
        << c.text;
    if (c.kept) {
      EXPECT_EQ(std::string(out, static_cast<size_t>(std::max(n, 0))), c.kept) << c.text;
    }
  }
}

}  // namespace reader_tests
