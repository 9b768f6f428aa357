// The data conversion library: the table of cases, a differential round
// trip of NUMERIC texts against an __int128 model, the matrix's answers,
// IDCInfo, and the class through the class root.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <locale.h>

#include <random>
#include <string>
#include <vector>

#include "platform/com/comimpl.h"
#include "platform/com/tests/com_test_util.h"
#include "platform/oledb/oledbconvert.h"
#include "platform/oledb/oledbnumeric.h"
#include "platform/oledb/oledbsvc.h"

namespace {

// Gives the raw bytes an object has in memory, so a row of the table can hold a source or an
// expected result of whatever type. It copies sizeof v bytes with zeros included, so it fits plain
// records and numbers, not types that own memory.
template <class T>
std::string Bytes(const T& v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// Builds a NUMERIC from a plain integer. The sign byte is 1 for positive and 0 for negative, and
// the magnitude goes in with its lowest byte first: 1235 is 0x04D3, so val[0] is 0xD3, val[1] is
// 0x04 and the rest are 0.
DB_NUMERIC Numeric(BYTE precision, BYTE scale, BYTE sign, unsigned __int128 magnitude) {
  DB_NUMERIC n{precision, scale, sign, {}};
  for (int i = 0; i < 16; ++i) n.val[i] = BYTE(magnitude >> (8 * i));
  return n;
}

// Gives the bytes of a UTF-16 text, two for each unit and no terminator, since a row's input
// length is the size of its string: u"é€x" makes 6 bytes.
std::string Wide(const char16_t* s) { return std::string(reinterpret_cast<const char*>(s), std::char_traits<char16_t>::length(s) * 2); }

class OleDbConvertTest : public ::testing::Test {
 protected:
  // The narrow texts in these tests are UTF-8, such as "grüß", so the character type is set before
  // a conversion runs. The ASSERT stops a test early on a machine that lacks this locale.
  void SetUp() override {
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    ASSERT_EQ(OleDbCreateDataConvert(nullptr, nullptr, IID_IDataConvert, convert_.outVoid()), S_OK);
  }
  // The locale belongs to the whole process, so it is put back for the tests that run after this
  // one.
  void TearDown() override { setlocale(LC_CTYPE, "C"); }
  ComPtr<IDataConvert> convert_;
};

// Runs one DataConvert call per row and checks the result code, the status, the length and the
// bytes written. A new case needs only a new row.
TEST_F(OleDbConvertTest, TableOfConversions) {
  struct Case {
    const char* what;
    DBTYPE src;
    std::string in;
    DBTYPE dst;
    DBLENGTH room;
    BYTE precision, scale;
    HRESULT hr;
    DBSTATUS status;
    DBLENGTH length;
    std::string out;  // the destination's bytes (texts with their terminator)
    // The last three members have defaults, so a row names them only when it needs a source
    // status, flags or a source length of its own.
    DBSTATUS srcStatus = DBSTATUS_S_OK;
    DBDATACONVERT flags = DBDATACONVERT_DEFAULT;
    DBLENGTH srcLength = 0;  // 0: the input's size
  };
  // The stored integer is 123456 with scale 2. Converted to NUMERIC(19,4) it gains two decimal
  // places, so the row expects the magnitude 12345600 and sign 0.
  DECIMAL dec{0, 2, DECIMAL_NEG, 0, 123456};  // -1234.56
  // The length is that of the whole value without a terminator, even when the output is cut:
  // "abcdef" into 4 bytes gives "abc", a zero and length 6. A cut never splits a character: of
  // "é€x", room 4 leaves 3 bytes for text, é takes 2 and € would need 3, so only é is kept. Halves
  // round away from zero, 2.5 to 3 and -2.5 to -3. R8 2.675 must give 268 at scale 2, although the
  // double lies slightly below 2.675. Timestamp fractions are in nanoseconds, so 250000 prints as
  // .00025.
  const Case cases[] = {
      {"I4 300 to I2", DBTYPE_I4, Bytes(int32_t(300)), DBTYPE_I2, 2, 0, 0, S_OK, DBSTATUS_S_OK, 2, Bytes(int16_t(300))},
      {"I4 70000 to I2", DBTYPE_I4, Bytes(int32_t(70000)), DBTYPE_I2, 2, 0, 0, DB_E_DATAOVERFLOW,
       DBSTATUS_E_DATAOVERFLOW, 0, ""},
      {"UI8 2^63 to I8", DBTYPE_UI8, Bytes(uint64_t(9223372036854775808ull)), DBTYPE_I8, 8, 0, 0, DB_E_DATAOVERFLOW,
       DBSTATUS_E_DATAOVERFLOW, 0, ""},
      {"R8 2.5 to I4", DBTYPE_R8, Bytes(2.5), DBTYPE_I4, 4, 0, 0, S_OK, DBSTATUS_S_OK, 4, Bytes(int32_t(3))},
      {"R8 -2.5 to I4", DBTYPE_R8, Bytes(-2.5), DBTYPE_I4, 4, 0, 0, S_OK, DBSTATUS_S_OK, 4, Bytes(int32_t(-3))},
      {"STR 12.345 to NUMERIC(5,2)", DBTYPE_STR, "12.345", DBTYPE_NUMERIC, 19, 5, 2, S_OK, DBSTATUS_S_OK, 19,
       Bytes(Numeric(5, 2, 1, 1235))},
      {"STR abc to I4", DBTYPE_STR, "abc", DBTYPE_I4, 4, 0, 0, DB_E_CANTCONVERTVALUE, DBSTATUS_E_CANTCONVERTVALUE,
       0, ""},
      {"NUMERIC -314.16 to STR", DBTYPE_NUMERIC, Bytes(Numeric(10, 2, 0, 31416)), DBTYPE_STR, 20, 0, 0, S_OK,
       DBSTATUS_S_OK, 7, std::string("-314.16\0", 8)},
      {"DECIMAL to NUMERIC(19,4)", DBTYPE_DECIMAL, Bytes(dec), DBTYPE_NUMERIC, 19, 19, 4, S_OK, DBSTATUS_S_OK, 19,
       Bytes(Numeric(19, 4, 0, 12345600))},
      {"NUMERIC(38,4) over 19 digits", DBTYPE_STR, "123456789012345678.5", DBTYPE_NUMERIC, 19, 19, 4,
       DB_E_DATAOVERFLOW, DBSTATUS_E_DATAOVERFLOW, 0, ""},
      {"DBDATE to STR", DBTYPE_DBDATE, Bytes(DBDATE{2024, 2, 29}), DBTYPE_STR, 20, 0, 0, S_OK, DBSTATUS_S_OK, 10,
       std::string("2024-02-29\0", 11)},
      {"STR 2023-02-29 to DBDATE", DBTYPE_STR, "2023-02-29", DBTYPE_DBDATE, 6, 0, 0, DB_E_CANTCONVERTVALUE,
       DBSTATUS_E_CANTCONVERTVALUE, 0, ""},
      {"STR date to DBTIMESTAMP", DBTYPE_STR, " 2024-02-29 ", DBTYPE_DBTIMESTAMP, 16, 0, 0, S_OK, DBSTATUS_S_OK, 16,
       Bytes(DBTIMESTAMP{2024, 2, 29, 0, 0, 0, 0})},
      {"STR stamp to DBTIMESTAMP", DBTYPE_STR, "2024-02-29 13:14:15.5", DBTYPE_DBTIMESTAMP, 16, 0, 0, S_OK,
       DBSTATUS_S_OK, 16, Bytes(DBTIMESTAMP{2024, 2, 29, 13, 14, 15, 500000000})},
      {"DBTIMESTAMP to STR", DBTYPE_DBTIMESTAMP, Bytes(DBTIMESTAMP{2024, 1, 2, 3, 4, 5, 250000}), DBTYPE_STR, 40, 0,
       0, S_OK, DBSTATUS_S_OK, 25, std::string("2024-01-02 03:04:05.00025\0", 26)},
      {"DBTIMESTAMP to DBTIME", DBTYPE_DBTIMESTAMP, Bytes(DBTIMESTAMP{2024, 1, 2, 3, 4, 5, 9}), DBTYPE_DBTIME, 6, 0,
       0, S_OK, DBSTATUS_S_OK, 6, Bytes(DBTIME{3, 4, 5})},
      {"DBTIME to DBTIMESTAMP", DBTYPE_DBTIME, Bytes(DBTIME{3, 4, 5}), DBTYPE_DBTIMESTAMP, 16, 0, 0, S_OK,
       DBSTATUS_S_OK, 16, Bytes(DBTIMESTAMP{2001, 9, 8, 3, 4, 5, 0})},
      {"BYTES to STR", DBTYPE_BYTES, "\x0A\xFF", DBTYPE_STR, 10, 0, 0, S_OK, DBSTATUS_S_OK, 4,
       std::string("0AFF\0", 5)},
      {"STR hex to BYTES", DBTYPE_STR, "0aFf", DBTYPE_BYTES, 10, 0, 0, S_OK, DBSTATUS_S_OK, 2, "\x0A\xFF"},
      {"STR odd hex to BYTES", DBTYPE_STR, "0aF", DBTYPE_BYTES, 10, 0, 0, DB_E_CANTCONVERTVALUE,
       DBSTATUS_E_CANTCONVERTVALUE, 0, ""},
      {"BYTES cut", DBTYPE_BYTES, "abcdef", DBTYPE_BYTES, 4, 0, 0, S_OK, DBSTATUS_S_TRUNCATED, 6, "abcd"},
      {"STR cut", DBTYPE_STR, "abcdef", DBTYPE_STR, 4, 0, 0, S_OK, DBSTATUS_S_TRUNCATED, 6, std::string("abc\0", 4)},
      {"WSTR to STR no half character", DBTYPE_WSTR, Wide(u"é€x"), DBTYPE_STR, 4, 0, 0, S_OK, DBSTATUS_S_TRUNCATED,
       6, std::string("\xC3\xA9\0", 3)},
      {"STR to WSTR cut", DBTYPE_STR, "abc", DBTYPE_WSTR, 6, 0, 0, S_OK, DBSTATUS_S_TRUNCATED, 6,
       std::string("a\0b\0\0\0", 6)},
      {"a NULL", DBTYPE_I4, Bytes(int32_t(5)), DBTYPE_STR, 10, 0, 0, S_OK, DBSTATUS_S_ISNULL, 0, "",
       DBSTATUS_S_ISNULL},
      {"a short VARCHAR marked truncated", DBTYPE_STR, std::string("abc\0zzz", 7), DBTYPE_STR, 10, 0, 0, S_OK,
       DBSTATUS_S_OK, 3, std::string("abc\0", 4), DBSTATUS_S_TRUNCATED, DBDATACONVERT_LENGTHFROMNTS, 7},
      {"BOOL to STR", DBTYPE_BOOL, Bytes(VARIANT_BOOL(VARIANT_TRUE)), DBTYPE_STR, 10, 0, 0, S_OK, DBSTATUS_S_OK, 4,
       std::string("True\0", 5)},
      {"STR false to BOOL", DBTYPE_STR, "FALSE", DBTYPE_BOOL, 2, 0, 0, S_OK, DBSTATUS_S_OK, 2,
       Bytes(VARIANT_BOOL(0))},
      {"R8 to STR shortest", DBTYPE_R8, Bytes(0.1), DBTYPE_STR, 20, 0, 0, S_OK, DBSTATUS_S_OK, 3,
       std::string("0.1\0", 4)},
      {"R8 to NUMERIC", DBTYPE_R8, Bytes(2.675), DBTYPE_NUMERIC, 19, 10, 2, S_OK, DBSTATUS_S_OK, 19,
       Bytes(Numeric(10, 2, 1, 268))},
      {"STR exponent to R8", DBTYPE_STR, " -1.5e3 ", DBTYPE_R8, 8, 0, 0, S_OK, DBSTATUS_S_OK, 8, Bytes(-1500.0)},
      {"I4 to STR", DBTYPE_I4, Bytes(int32_t(-42)), DBTYPE_WSTR, 20, 0, 0, S_OK, DBSTATUS_S_OK, 6,
       std::string("-\0" "4\0" "2\0\0\0", 8)},
      {"IUNKNOWN to I4", DBTYPE_IUNKNOWN, Bytes(int64_t(0)), DBTYPE_I4, 4, 0, 0, DB_E_UNSUPPORTEDCONVERSION,
       DBSTATUS_E_BADACCESSOR, 0, ""},
  };
  // A time converted to a timestamp takes today's date, so the day is fixed here to make the
  // DBTIME row repeatable. The loop below uses EXPECT and not ASSERT, so a failing row can't leave
  // the function before the hook is taken away again.
  OleDbSetConvertToday([](DBDATE* d) { *d = DBDATE{2001, 9, 8}; });
  for (const Case& c : cases) {
    char out[64];
    // The buffer is filled with a known byte, and length and status start at 99, so both a write
    // too many and an output left unset show up.
    memset(out, 0x5A, sizeof out);
    DBLENGTH length = 99;
    DBSTATUS status = 99;
    std::string in = c.in;
    // A length of 0 in the row stands for the size of the input, so the table can't express an
    // empty source.
    DBLENGTH srcLength = c.srcLength != 0 ? c.srcLength : in.size();
    HRESULT hr = convert_->DataConvert(c.src, c.dst, srcLength, &length, in.data(), out, c.room, c.srcStatus, &status,
                                       c.precision, c.scale, c.flags);
    EXPECT_EQ(hr, c.hr) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(length, c.length) << c.what;
    EXPECT_EQ(std::string(out, c.out.size()), c.out) << c.what;
    // The byte right after the expected output must still be the filler. For a row that expects no
    // output this is out[0], which proves that a failed or NULL conversion left the start of the
    // buffer alone.
    EXPECT_EQ(out[c.out.size()], 0x5A) << c.what << ": written past its value";
  }
  OleDbSetConvertToday(nullptr);

  // A BSTR destination is a new text; a null destination gives the length only.
  BSTR made = nullptr;
  DBLENGTH length = 0;
  // The text is 6 bytes in UTF-8 but 4 units in UTF-16, so the null destination further down must
  // report 8 bytes, with no terminator counted. The BSTR made from it belongs to the caller, who
  // frees it.
  std::string in = "grüß";
  ASSERT_EQ(convert_->DataConvert(DBTYPE_STR, DBTYPE_BSTR, in.size(), &length, in.data(), &made, 0, DBSTATUS_S_OK,
                                  nullptr, 0, 0, 0),
            S_OK);
  EXPECT_EQ(std::u16string(made, SysStringLen(made)), u"grüß");
  SysFreeString(made);
  ASSERT_EQ(convert_->DataConvert(DBTYPE_STR, DBTYPE_WSTR, in.size(), &length, in.data(), nullptr, 0, DBSTATUS_S_OK,
                                  nullptr, 0, 0, 0),
            S_OK);
  EXPECT_EQ(length, 8u);
  // A null source is refused when its status says that a value is there.
  EXPECT_EQ(convert_->DataConvert(DBTYPE_I4, DBTYPE_I2, 4, &length, nullptr, nullptr, 0, DBSTATUS_S_OK, nullptr, 0,
                                  0, 0),
            E_INVALIDARG);
}

// Calls the text helpers directly, without the converter, so a fault in them shows apart from the
// conversion's own handling of lengths and room.
TEST_F(OleDbConvertTest, NumericTextsExactly) {
  struct Case {
    unsigned __int128 magnitude;
    BYTE sign, scale;
    // With 0 here the number's own scale places the point. The row with 123 has scale 0 in the
    // number and 2 here, and gives "1.23". A text without decimal places still ends in ".0".
    int scaleArg;
    const char* text;
  };
  const Case cases[] = {{31416, 1, 2, 0, "314.16"}, {5, 1, 2, 0, "0.05"},   {7, 1, 0, 0, "7.0"},
                        {15, 0, 1, 0, "-1.5"},      {123, 1, 0, 2, "1.23"}, {0, 1, 0, 0, "0.0"}};
  char text[300];
  for (const Case& c : cases) {
    NumericToText(Numeric(38, c.scale, c.sign, c.magnitude), c.scaleArg, text);
    EXPECT_STREQ(text, c.text);
  }
  BYTE big[16];
  memset(big, 0xFF, sizeof big);  // 2^128 - 1: 39 digits
  // A NUMERIC holds at most 38 digits. A larger magnitude is answered with 1 and the text "0", not
  // with a cut number.
  EXPECT_EQ(UInt128ToDecimal(big, text), 1);
  EXPECT_STREQ(text, "0");
}

// Writes the expected text independently of the library. The digits come from repeated division,
// and the do loop runs at least once, so zero gives "0". With scale 2, 31416 becomes "314.16",
// while 5 has no more digits than the scale and is padded to "0.05".
std::string Model(unsigned __int128 m, bool negative, int scale) {
  std::string d;
  do {
    d.insert(d.begin(), char('0' + int(m % 10)));
    m /= 10;
  } while (m != 0);
  if (scale == 0) return (negative ? "-" : "") + d + ".0";
  if (int(d.size()) <= scale) d = "0." + std::string(size_t(scale - int(d.size())), '0') + d;
  else d.insert(d.size() - size_t(scale), ".");
  return (negative ? "-" : "") + d;
}

// Converts a number to text and back, 10000 times. The text is compared with Model, so an error
// that both directions share can't cancel itself out.
TEST_F(OleDbConvertTest, NumericRoundTripsAgainstModel) {
  // The fixed seed lets a failing value turn up again in the next run of the same program.
  std::mt19937_64 rng(20270103);
  unsigned __int128 limit = 1;
  // 10^38 still fits in 128 bits, whose largest value is about 3.4 * 10^38, so the product doesn't
  // overflow.
  for (int i = 0; i < 38; ++i) limit *= 10;
  for (int i = 0; i < 10000; ++i) {
    // Two draws of 64 bits fill the whole width, and the remainder keeps the value within 38
    // digits, the precision used below.
    unsigned __int128 m = ((unsigned __int128)(rng()) << 64 | rng()) % limit;
    // Random values of this width nearly all have 37 or 38 digits. Every third one is reduced to
    // at most six, so that small numbers with a large scale, which need zeros after the point, are
    // tried as well.
    if (i % 3 == 0) m %= 1000000;  // short ones too
    BYTE scale = BYTE(rng() % 39), sign = BYTE(rng() % 2);
    DB_NUMERIC n = Numeric(38, scale, sign, m);
    char text[80];
    DBLENGTH length = 0;
    DBSTATUS status;
    ASSERT_EQ(convert_->DataConvert(DBTYPE_NUMERIC, DBTYPE_STR, 19, &length, &n, text, sizeof text, DBSTATUS_S_OK,
                                    &status, 0, 0, 0),
              S_OK);
    std::string expect = Model(m, sign == 0 && m != 0 ? true : sign == 0, scale);
    ASSERT_EQ(std::string(text), expect);
    DB_NUMERIC back{};
    // The length from the first conversion leaves out the terminator and is passed on as the
    // source length. The precision is 38 and the scale is the same as before, so nothing is
    // rounded and the magnitude must come back bit for bit.
    ASSERT_EQ(convert_->DataConvert(DBTYPE_STR, DBTYPE_NUMERIC, length, nullptr, text, &back, 19, DBSTATUS_S_OK,
                                    &status, 38, scale, 0),
              S_OK)
        << text;
    EXPECT_EQ(memcmp(back.val, n.val, 16), 0) << text;
    EXPECT_EQ(back.scale, scale);
    // Zero comes back as positive whatever sign it had, so the drawn sign counts only for other
    // values.
    EXPECT_EQ(back.sign, m == 0 ? 1 : sign) << text;
  }
}

TEST_F(OleDbConvertTest, MatrixVersionAndTheClassRoot) {
  const DBTYPE types[] = {DBTYPE_I1,   DBTYPE_I2,     DBTYPE_I4,      DBTYPE_I8,   DBTYPE_UI1,    DBTYPE_UI2,
                          DBTYPE_UI4,  DBTYPE_UI8,    DBTYPE_R4,      DBTYPE_R8,   DBTYPE_BOOL,   DBTYPE_NUMERIC,
                          DBTYPE_DECIMAL, DBTYPE_STR, DBTYPE_WSTR,    DBTYPE_BSTR, DBTYPE_BYTES,  DBTYPE_DBDATE,
                          DBTYPE_DBTIME, DBTYPE_DBTIMESTAMP};
  // Counts the supported pairs over all 20 * 20 combinations, so a pair added to or dropped from
  // the matrix changes the sum.
  int supported = 0;
  for (DBTYPE a : types)
    for (DBTYPE b : types) supported += convert_->CanConvert(a, b) == S_OK;
  // 13 numbers among themselves, 3 texts with everything both ways, bytes with
  // bytes, dates among themselves but a date with a time.
  EXPECT_EQ(supported, 13 * 13 + 3 * 20 * 2 - 9 + 1 + 3 * 3 - 2);
  // An unsupported pair is answered with S_FALSE, which SUCCEEDED would accept, so the result has
  // to be compared with S_OK.
  EXPECT_EQ(convert_->CanConvert(DBTYPE_IUNKNOWN, DBTYPE_I4), S_FALSE);
  EXPECT_EQ(convert_->CanConvert(DBTYPE_I4, DBTYPE_DBDATE), S_FALSE);

  ComPtr<IDCInfo> info;
  ASSERT_EQ(convert_->QueryInterface(IID_IDCInfo, info.outVoid()), S_OK);
  DCINFOTYPE which = DCINFOTYPE_VERSION;
  DCINFO* got = nullptr;
  // GetInfo allocates the array it returns, so each successful call needs its own CoTaskMemFree
  // before the pointer is used again.
  ASSERT_EQ(info->GetInfo(1, &which, &got), S_OK);
  EXPECT_EQ(got[0].vData.vt, VT_UI4);
  EXPECT_EQ(got[0].vData.ulVal, 0x200u);
  CoTaskMemFree(got);
  DCINFO set{DCINFOTYPE_VERSION, {}};
  set.vData.vt = VT_UI4;
  set.vData.ulVal = 0x250;
  ASSERT_EQ(info->SetInfo(1, &set), S_OK);
  ASSERT_EQ(info->GetInfo(1, &which, &got), S_OK);
  EXPECT_EQ(got[0].vData.ulVal, 0x250u);
  CoTaskMemFree(got);

  DBLENGTH size = 0;
  int32_t value = -123;
  // The size of a text depends on the value, so the source is passed in. Unlike the length from
  // DataConvert, this size includes the terminator. A fixed type such as I8 needs no source, as
  // the next call shows.
  EXPECT_EQ(convert_->GetConversionSize(DBTYPE_I4, DBTYPE_STR, nullptr, &size, &value), S_OK);
  EXPECT_EQ(size, 5u);  // "-123" and its terminator
  EXPECT_EQ(convert_->GetConversionSize(DBTYPE_STR, DBTYPE_I8, nullptr, &size, nullptr), S_OK);
  EXPECT_EQ(size, 8u);

  // Through the class root, from the registered service module.
  comtest::PrivateRegistry registry;
  // RTLD_LOCAL keeps the module's names out of the global scope, so its registration function is
  // looked up through the handle.
  void* module = dlopen(comtest::BesideProgram(kOleDbServiceModule).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(reinterpret_cast<DllRegisterServerFn>(dlsym(module, "DllRegisterServer"))(), S_OK);
  ComPtr<IDataConvert> viaRoot;
  ASSERT_EQ(CoCreateInstance(CLSID_OLEDB_CONVERSIONLIBRARY, nullptr, CLSCTX_INPROC_SERVER, IID_IDataConvert,
                             viaRoot.outVoid()),
            S_OK);
  ComPtr<IDCInfo> alsoInfo;
  EXPECT_EQ(viaRoot->QueryInterface(IID_IDCInfo, alsoInfo.outVoid()), S_OK);
  dlclose(module);
}

}  // namespace
