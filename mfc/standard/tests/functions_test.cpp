/*
 * Checks free functions for texts, paths, files, times, words, fonts, message numbers, checksums
 * and stored strings, largely by running small tables of inputs against exact results. The default
 * time pattern and the numbers given to message names outlive a single call, so the tests set or
 * reset them before relying on them. File checks work on real temporary files, and RecordingBoxes
 * collects the message boxes that failures raise when no CError is passed. String records are
 * written to a MemStream and read back in the order of writing.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "mfc/standard/tests/recording.h"

namespace {

// Binary mode keeps CR and LF as stored, which the line-end checks depend on. A file that cannot
// be opened gives an empty string, not an error.
std::string FileBytes(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(FunctionsTest, LineEndsAndNumberTexts) {
  EXPECT_EQ(ReplaceNToNR("a\nb\r\nc"), "a\r\nb\r\nc");
  EXPECT_EQ(ReplaceNToNR("\n"), "\r\n");
  EXPECT_EQ(ReplaceNRToN("a\r\nb\r\nc"), "a\nb\nc");
  // A CR is dropped even where no LF follows it.
  EXPECT_EQ(ReplaceNRToN("\rx\r"), "x");

  // Zeros go only from behind a decimal point, so "100" stays whole, and "2.000" loses the point
  // with its zeros. "3." has no zero to cut and keeps its point.
  const struct {
    const char* in;
    const char* out;
  } trims[] = {{"1.500", "1.5"}, {"2.000", "2"}, {"100", "100"}, {"0.000", "0"},
               {"  12.50  ", "12.5"}, {"3.", "3."}, {"-0.10", "-0.1"}, {"", ""}};
  for (const auto& c : trims) EXPECT_EQ(TrimRightDoubleStr(c.in), c.out) << c.in;

  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(DoubleToStr(3.14159, 6, 2), "  3.14");

  // The total is shared between both sides of the point: 123.4 has 3 integer digits, so a total of
  // 6 leaves 3 for the fraction. 99999 with a total of 3 is capped at 3 and 0, and -7 counts as
  // having no integer digits.
  const struct {
    double value;
    int total;
    const char* format;
    int integer, fraction;
  } formats[] = {{123.4, 6, "%3.3f", 3, 3}, {0.5, 6, "%0.6f", 0, 6}, {1.0, 6, "%1.5f", 1, 5},
                 {99999.0, 3, "%3.0f", 3, 0}, {5e9, 12, "%10.2f", 10, 2}, {-7.0, 4, "%0.4f", 0, 4}};
  for (const auto& c : formats) {
    // Starting from -1, which no row expects, shows up an output that was never written.
    int i = -1, f = -1;
    EXPECT_EQ(GetOutFormat(c.value, c.total, i, f), c.format) << c.value;
    EXPECT_EQ(i, c.integer);
    EXPECT_EQ(f, c.fraction);
  }
  // The code 0xFFFFFFFF stands for the current errno, so errno is set directly before the call. An
  // explicit code such as EACCES wins over it.
  errno = ENOENT;
  EXPECT_EQ(GetLastErrorStr(0xFFFFFFFFu), CString(strerror(ENOENT)));
  EXPECT_EQ(GetLastErrorStr(EACCES), CString(strerror(EACCES)));
}

TEST(FunctionsTest, PathParts) {
  // Only the last dot of the name splits off an extension, and neither a dot in a directory
  // ("dir.old") nor one that opens the name (".profile") counts. A separator at position 0 does
  // not split either, so "/root" is all name.
  const struct {
    const char* path;
    const char* dir;
    const char* name;
    const char* stem;
    const char* ext;
  } cases[] = {
      {"C:\\dir\\file.txt", "C:\\dir", "file.txt", "file", "txt"},
      {"file.txt", "", "file.txt", "file", "txt"},
      {"\\file.txt", "", "\\file.txt", "\\file", "txt"},  // the separator stands first
      {"C:\\dir.old\\file", "C:\\dir.old", "file", "file", ""},
      {"archive.tar.gz", "", "archive.tar.gz", "archive.tar", "gz"},
      {"/home/u/.profile", "/home/u", ".profile", ".profile", ""},
      {"/etc/x/a.b", "/etc/x", "a.b", "a", "b"},
      {"/root", "", "/root", "/root", ""},
      {"a/b\\c.d", "a/b", "c.d", "c", "d"},  // a backslash makes the slash plain text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetDirectoryName(c.path), c.dir) << c.path;
    EXPECT_EQ(GetFileName(c.path), c.name) << c.path;
    EXPECT_EQ(GetFileNameWithoutExtension(c.path), c.stem) << c.path;
    EXPECT_EQ(GetExtension(c.path), c.ext) << c.path;
  }
  // The directory comes without a closing separator. The check needs an entry called
  // standard_tests in it, so renaming that entry breaks the test.
  CString dir = GetAppStartupDirectory();
  EXPECT_TRUE(IsFileExist(dir + "/standard_tests")) << dir.str();
}

TEST(FunctionsTest, FilesTempAndAccess) {
  // The files are created by the call itself, empty and open to their owner alone, which is why a
  // second call with the same prefix has to find another name.
  CString a = MakeTempFileName("stt");
  CString b = MakeTempFileName("stt");
  ASSERT_FALSE(a.IsEmpty());
  EXPECT_NE(a, b);
  EXPECT_NE(GetFileName(a).Find("stt"), -1);
  for (const CString& n : {a, b}) {
    struct stat st;
    ASSERT_EQ(::stat(n, &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_TRUE(IsFileExist(a));
  EXPECT_EQ(IsFileAccessDenied(a), 0);
  ::chmod(a, 0400);
  // Root may write in spite of mode 0400, so the refusal can be seen only by other users.
  if (::geteuid() != 0) {
    EXPECT_NE(IsFileAccessDenied(a), 0);
  }
  ::unlink(a);
  EXPECT_FALSE(IsFileExist(a));
  // A missing file counts as denied too, so a nonzero answer does not prove that the file exists.
  EXPECT_NE(IsFileAccessDenied(a), 0);

  RecordingBoxes boxes;
  // The lone LF after x gains a CR, while the CR LF after y is not doubled.
  ASSERT_TRUE(StoreStringToTextFile("x\ny\r\n", b, nullptr));
  EXPECT_EQ(FileBytes(b), "x\r\ny\r\n");
  ASSERT_TRUE(StoreStringToFile("short", b, nullptr));
  EXPECT_EQ(FileBytes(b), "short");  // the file is made anew
  ::unlink(b);
  EXPECT_TRUE(boxes.boxes.empty());

  // A failure: standard text 1 into the error list, or in a box.
  CError errors;
  EXPECT_FALSE(StoreStringToFile("x", "/no/such/dir/f", &errors));
  EXPECT_EQ(errors.GetErrorStr(nullptr), "Cannot create file \"/no/such/dir/f\".");
  EXPECT_FALSE(StoreStringToFile("x", "/no/such/dir/f", nullptr));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Cannot create file \"/no/such/dir/f\".");
  // The mask leaves only the icon bits, so the choice of buttons does not matter here.
  EXPECT_EQ(boxes.boxes[0].type & MB_ICONMASK, MB_ICONERROR);
  // Writing fails on a full device: standard text 2.
  if (IsFileExist("/dev/full")) {
    // This device opens normally and refuses the write, which separates the second error text from
    // the failure to create a file.
    CError full;
    EXPECT_FALSE(StoreStringToFile("x", "/dev/full", &full));
    EXPECT_EQ(full.GetErrorStr(nullptr), "Cannot write to file \"/dev/full\"");
    EXPECT_FALSE(StoreStringToFile("x", "/dev/full", nullptr));
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text, "Cannot write to file \"/dev/full\"");
  }
}

TEST(FunctionsTest, TimeTextsBothWays) {
  SetDefaultTimeFormat("hh:mm:ss:ttt");
  // 3723004 ms is 1 h (3600000) + 2 min (120000) + 3 s (3000) + 4 ms. A null pattern takes the
  // default set above, letters work in either case, and units below the last field are cut, not
  // rounded: 59999 gives 00:59.
  const struct {
    long ms;
    const char* pattern;
    const char* text;
  } out[] = {
      {3723004, nullptr, "01:02:03:004"},
      {3723004, "s.ttt", "3.004"},  // hours and minutes skipped, not added in
      {3723004, "HH-MM", "01-02"},
      {360000000, nullptr, "100:00:00:000"},  // a field widens to its digits
      {0, "h:m:s", "0:0:0"},
      {59999, "mm:ss", "00:59"},
      {-1500, "s.ttt", "-1.500"},
      {1000, "", ""},
  };
  for (const auto& c : out) EXPECT_EQ(TimeToStr(c.ms, c.pattern), c.text) << c.ms << " " << (c.pattern ? c.pattern : "-");
  char buffer[260];
  EXPECT_STREQ(TimeToStr(61000, buffer, "mm:ss"), "01:01");

  // Fields missing at the end count as zero, so "01:02" is 3600000 + 120000 = 3720000. Each field
  // is checked against its own limit, with the limit itself still accepted.
  const struct {
    const char* text;
    const char* pattern;
    long ms;
  } in[] = {
      {"01:02:03:004", nullptr, 3723004},
      {"25:00:00:000", nullptr, ST_BAD_TIME},
      {"24:60:60:999", nullptr, 24 * 3600000L + 60 * 60000 + 60 * 1000 + 999},  // the stated limits
      {"00:61:00:000", nullptr, ST_BAD_TIME},
      {"3.004", "s.ttt", 3004},
      {"", nullptr, 0},
      {"01:02", nullptr, 3720000},
      {"-1:00:00:000", nullptr, ST_BAD_TIME},
  };
  for (const auto& c : in) EXPECT_EQ(StrToTime(c.text, c.pattern), c.ms) << c.text;
  // With a 64-bit long this is a positive number, far above 90060999, the largest time the limits
  // allow, so it cannot be mistaken for a result.
  EXPECT_EQ(ST_BAD_TIME, 0x80000001L);

  // The default pattern takes at most 15 characters.
  SetDefaultTimeFormat("ss..............................hh");
  // The cut leaves ss and 13 points. The run of points comes out as a single one, and hh is lost.
  EXPECT_EQ(TimeToStr(3723004), "03.");
  // The default is shared, so it is put back for whatever runs next.
  SetDefaultTimeFormat("hh:mm:ss:ttt");
  std::string wide(300, 't');
  EXPECT_EQ(TimeToStr(5, wide.c_str()).GetLength(), 255);
}

TEST(FunctionsTest, WordsShortStringsAndFonts) {
  // Indices count from 0 and a run of delimiters separates only once, so ", " and ";;" yield no
  // empty words. Without delimiters the whole text is word 0.
  const struct {
    int index;
    const char* text;
    const char* delimiters;
    const char* word;
  } words[] = {{0, "  alpha, beta;;gamma", " ,;", "alpha"}, {2, "  alpha, beta;;gamma", " ,;", "gamma"},
               {3, "  alpha, beta;;gamma", " ,;", ""},      {0, ";;;", ";", ""},
               {1, "a b", "", ""},                           {0, "a b", "", "a b"}};
  for (const auto& c : words) EXPECT_EQ(ExtractWord(c.index, c.text, c.delimiters), c.word) << c.index << c.text;
  char out[260];
  // With a caller's buffer, a word that does not exist is told by a null pointer; the CString form
  // answers an empty string instead.
  EXPECT_EQ(ExtractWord(5, "a b", " ", out), nullptr);
  std::string longText = std::string(300, 'x') + " tail";
  EXPECT_EQ(ExtractWord(0, longText.c_str(), " ").GetLength(), 259);  // cut, never overrun
  // Text behind the cut is not searched, so "tail" is not found although it is the second word.
  EXPECT_EQ(ExtractWord(1, longText.c_str(), " "), "");

  CRecordingDC dc;  // 6 pixels a character
  const char* fits = "abcdef";
  EXPECT_EQ(MakeShortString(&dc, fits, 36, 0), fits);  // the caller's own pointer
  EXPECT_EQ(MakeShortString(&dc, "", 0, 0), std::string(""));
  // The points count as four characters: 24 pixels.
  EXPECT_STREQ(MakeShortString(&dc, "abcdefghij", 50, 0), "abcd...");
  // The extra 14 pixels come off the width first: 50 - 14 - 24 = 12, room for two characters. At
  // least one character is kept, even when the width is only 5.
  EXPECT_STREQ(MakeShortString(&dc, "abcdefghij", 50, 14), "ab...");
  EXPECT_STREQ(MakeShortString(&dc, "abcdefghij", 5, 0), "a...");
  std::string huge(1000, 'w');
  // The width would hold 600 characters, but the result stops at 259, points included.
  EXPECT_EQ(strlen(MakeShortString(&dc, huge.c_str(), 6 * 600, 0)), 259u);

  LOGFONT lf{};
  ASSERT_EQ(GetLogFontDefault(lf), 1);
  EXPECT_EQ(lf.lfWeight, 100);
  EXPECT_EQ(lf.lfCharSet, 204);
  EXPECT_NE(lf.lfFaceName[0], '\0');
  CFont base;
  base.CreateFontIndirect(&lf);
  EXPECT_EQ(GetHeightFromFont(&base), lf.lfHeight);
  // 5 mm on a 96-dpi screen: 18.9 dots, so a character height of 19.
  std::unique_ptr<CFont, void (*)(CFont*)> print(CreateFontForPrint(&base, &dc, 500), [](CFont* f) { afx_delete(f); });
  ASSERT_NE(print, nullptr);
  // The size is passed in hundredths of a millimetre, and a negative lfHeight asks for a character
  // height instead of a cell height.
  EXPECT_EQ(GetHeightFromFont(print.get()), -19);
  LOGFONT pl;
  print->GetLogFont(&pl);
  EXPECT_STREQ(pl.lfFaceName, lf.lfFaceName);

  CFont other("Mono", 10);
  CFont* before = dc.SelectObject(&base);
  EXPECT_EQ(GetSizeStr(&dc, &other, "abc"), CSize(18, 13));
  EXPECT_EQ(dc.GetCurrentFont(), &base);  // the previous font is back
  // base is declared after dc and is destroyed before it, so it must not stay selected.
  dc.SelectObject(before);
  CWnd wnd;
  EXPECT_EQ(GetTextExtentFor(&wnd, "abcd"), AfxGetTextExtent("abcd"));
}

TEST(FunctionsTest, UserMessagesAndCheckSums) {
  // Numbers are handed out in order of first registration, so the exact values below hold only
  // after a reset.
  ResetUserMessages();
  EXPECT_EQ(RegisterUserMessage("first"), 1124u);
  EXPECT_EQ(RegisterUserMessage("second"), 1125u);
  EXPECT_EQ(RegisterUserMessage("first"), 1124u);
  EXPECT_EQ(RegisterUserMessage("First"), 1126u);  // names are case-sensitive
  std::string a(300, 'n'), b = std::string(255, 'n') + "other";
  UINT cut = RegisterUserMessage(a.c_str());
  EXPECT_EQ(RegisterUserMessage(b.c_str()), cut);  // both cut to 255 characters

  // The sum is the number of set bits: 0xFF gives 8 and 0x01 gives 1, together 9. The five-byte
  // row reaches past a 32-bit word: 4 * 8 + 1 = 33.
  const struct {
    std::vector<BYTE> data;
    int bits;
  } sums[] = {{{0xFF, 0x01}, 9}, {{}, 0}, {{0xFF, 0xFF, 0xFF, 0xFF, 0x80}, 33}, {{1, 2, 4, 8, 16, 32, 64}, 7}};
  for (const auto& c : sums) EXPECT_EQ(CalcCheckSum(c.data.data(), static_cast<int>(c.data.size())), c.bits);
}

TEST(FunctionsTest, StringRecordsAreByteExactAndBounded) {
  MemStream out;
  ASSERT_TRUE(UnloadStringToStorage("abc", &out));
  // A record is a four-byte length, lowest byte first, then the text with its zero. The length
  // counts that zero: 3 + 1 = 4, and 8 bytes in all.
  EXPECT_EQ(out.bytes, (Bytes{4, 0, 0, 0, 'a', 'b', 'c', 0}));
  EXPECT_EQ(GetStringSizeInStorage("abc"), 8);
  // Eight different bytes make the stored order visible. The second argument of the Storage_IO
  // functions is 0 to write and 1 to read.
  CTime t(0x0102030405060708LL);
  ASSERT_TRUE(Storage_IO_Time(out, 0, t));
  CString s("xy");
  ASSERT_TRUE(Storage_IO_String(out, 0, s));
  EXPECT_EQ(out.bytes, (Bytes{4, 0, 0, 0, 'a', 'b', 'c', 0, 8, 7, 6, 5, 4, 3, 2, 1, 3, 0, 0, 0, 'x', 'y', 0}));

  MemStream in(out.bytes);
  // Records carry no type mark, so they have to be read in the order in which they were written.
  EXPECT_EQ(LoadStringFromStorage(&in), "abc");
  CTime back;
  ASSERT_TRUE(Storage_IO_Time(in, 1, back));
  EXPECT_EQ(back, t);
  CString text;
  ASSERT_TRUE(Storage_IO_String(in, 1, text));
  EXPECT_EQ(text, "xy");

  // A record of 256 bytes and no zero: the buffer ends at byte 255.
  Bytes full{0, 1, 0, 0};
  full.insert(full.end(), 256, 'z');
  MemStream f(full);
  char buffer[256];
  ASSERT_TRUE(LoadStringFromStorage(buffer, &f));
  EXPECT_EQ(strlen(buffer), 255u);
  MemStream f2(full);
  EXPECT_EQ(LoadStringFromStorage(&f2), CString(std::string(255, 'z')));

  // The last row ends inside the length field itself.
  const struct {
    Bytes bytes;
  } bad[] = {{{0, 0, 0, 0}},                   // length 0
             {{1, 1, 0, 0, 'a'}},              // 257: above the buffer
             {{0xFF, 0xFF, 0xFF, 0x7F, 'a'}},  // 0x7FFFFFFF
             {{0x00, 0x00, 0x00, 0x80, 'a'}},  // below 1 as a signed length
             {{5, 0, 0, 0, 'a', 'b'}},         // cut short
             {{2, 0}}};
  for (const auto& c : bad) {
    MemStream m(c.bytes);
    // Old content in the buffer shows that a failed load empties it and does not leave it as it
    // was.
    memcpy(buffer, "keep", 5);
    EXPECT_FALSE(LoadStringFromStorage(buffer, &m));
    EXPECT_STREQ(buffer, "");
    MemStream m2(c.bytes);
    CString str("old");
    EXPECT_FALSE(Storage_IO_String(m2, 1, str));
    EXPECT_EQ(str, "");
  }
  // No limit on the stream form, and text after an inner zero is dropped.
  Bytes big{0x01, 0x00, 0x02, 0x00};
  // The length bytes 01 00 02 00 read as 0x20001, far beyond the 256-byte buffer of the other
  // form. The zero is set at text position 10, behind the four length bytes.
  big.insert(big.end(), 0x20001, 'q');
  big[4 + 10] = 0;
  MemStream bs(big);
  ASSERT_TRUE(Storage_IO_String(bs, 1, text));
  EXPECT_EQ(text.GetLength(), 10);
}

}  // namespace
