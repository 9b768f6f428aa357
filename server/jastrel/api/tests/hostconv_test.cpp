// Client values into input slots: one table of (client type, length, bytes,
// network form, target) against the slot's bytes or the code, and the
// integer widening, the unknown type and the conversion table's ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/math/cnum.h"
#include "server/jastrel/api/api.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/tests/request_fixture.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

// Converts one client variable at a time with utlConvertHost and compares what it leaves in the
// slot, or the code of the error it raises. convert() builds the variable, prepares the slot and
// turns an exception into a return code; flag() and value() then read the slot. All of them share
// var_, buffer_ and slot_, so a result must be read before the next conversion.
template <class T>
std::string bytes(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}
// Returns the whole decimal array, whatever the precision. The cases cut it to 8 bytes, which is
// what 15 digits and the sign nibble take at two per byte.
std::string decimalText(const char* text, int p, int s) {
  uint8_t dec[WDB_DECIMAL_BYTES] = {};
  EXPECT_EQ(xstodec(text, xdeclen(p, s), dec), 1);
  return std::string(reinterpret_cast<const char*>(dec), sizeof dec);
}
const std::string kNul(1, '\0');
// The engine decimal of a number's text with its terminating zero, as the
// plan's input slot holds it.
std::string engineDecimal(const char* text) {
  CNUM n[XCNUM_LEN] = {};
  EXPECT_EQ(asc2ctml(n, text), 0u) << text;
  return std::string(reinterpret_cast<const char*>(n), strlen(reinterpret_cast<const char*>(n)) + 1);
}

class HostConvert : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    env_.xactive = &user_;
  }
  // Converts data (copied to an odd address) into a slot filled with 0xAA.
  int64_t convert(int16_t type, int32_t len, const std::string& data, bool network, WdbDataType target,
                  int16_t* ind = nullptr) {
    // The leading byte shifts the data by one, so code that reads a number through a cast pointer
    // instead of copying it would make a misaligned access.
    buffer_.assign(1, 'x');
    buffer_ += data;
    var_ = sqlvar{};
    var_.sqltype = type;
    var_.sqllen = len;
    var_.sqldata = buffer_.data() + 1;
    var_.sqlind = ind;
    // Bytes that keep the value 0xAA were not written, which is how the NULL test tells that the
    // value was left alone.
    memset(slot_, 0xAA, sizeof slot_);
    int64_t rc = 0;
    excStatus_t st;
    excTry(
        env_.exceptions, st, [&] { rc = utlConvertHost(&env_, &var_, slot_, target, network); },
        [&](excStatus_t& s) {
          // Takes whatever was raised for an excERROR; an exception of another type would need a
          // branch of its own here.
          rc = reinterpret_cast<struct excERROR*>(s.peType)->error;
          s.peType = nullptr;
        },
        excNoFinally);
    return rc;
  }
  // n comes from the caller, so this shows the first n bytes after the flag and not how many the
  // conversion wrote.
  std::string value(size_t n) const { return std::string(slot_ + WDB_SLOT_VALUE, n); }
  NULLFLG flag() const {
    NULLFLG f;
    memcpy(&f, slot_, sizeof f);
    return f;
  }
  userctrl user_{};
  std::string buffer_;
  sqlvar var_{};
  char slot_[96];
};

struct Case {
  const char* what;
  int16_t type;
  int32_t len;
  std::string data;
  bool network;
  WdbDataType target;
  // Only when this is 0 are the flag and the value compared; after an error the slot's content is
  // not looked at.
  int64_t rc;
  std::string value;  // the slot after its null flag
};

TEST_F(HostConvert, TableOfClientValues) {
  // Needs more than 32 bits, so a conversion that narrowed the integer first would give a wrong
  // number rather than this one or an error.
  const int64_t big = 5000000000;
  // -35 means the entry's lengths do not fit its type; -58 means the value cannot go into the
  // target. The target's low bits carry its size: varcharT | 3 cuts "hello" to "hel", and decimalT
  // | 0x0A01 rounds 123.45 to 123.5. A smallint ends at -32767, so -32768 is refused, and so is
  // 2^32 + 5, whose low 32 bits alone would pass as 5. When text is cut at a blank, the later byte
  // takes its place: "AB X" into 3 characters gives "ABX".
  const std::vector<Case> cases = {
      {"integer of 4 widened", 2, 4, bytes(int32_t{-7}), false, integerT, 0, bytes(int64_t{-7})},
      {"integer of 8", 2, 8, bytes(int64_t{1} << 40), false, integerT, 0, bytes(int64_t{1} << 40)},
      {"double of 4 is a real", 3, 4, bytes(1.5f), false, double_floatT, 0, bytes(1.5)},
      {"real into real", 15, 4, bytes(2.25f), false, floatT, 0, bytes(2.25f)},
      {"varchar, network length", 9, 10, bytes(int16_t{5}) + "hello", true, varcharT | 10, 0,
       bytes(int32_t{5}) + "hello" + kNul},
      {"varchar, 4-byte length", 9, 10, bytes(int32_t{5}) + "hello", false, varcharT | 10, 0,
       bytes(int32_t{5}) + "hello" + kNul},
      {"varchar cut to the target", 9, 10, bytes(int32_t{5}) + "hello", false, varcharT | 3, 0,
       bytes(int32_t{3}) + "hel" + kNul},
      {"varchar length above sqllen", 9, 4, bytes(int32_t{5}) + "hello", false, varcharT | 10, -35, ""},
      {"varchar negative length", 9, 4, bytes(int16_t{-1}) + "hello", true, varcharT | 10, -35, ""},
      {"negative sqllen", 6, -1, "abc", false, characterT | 3, -35, ""},
      {"integer shorter than its value", 2, 3, "abc", false, integerT, -35, ""},
      {"date shorter than its value", 4, 5, "abcde", false, dateT, -35, ""},
      {"cut blank takes the later byte", 6, 4, "AB X", false, characterT | 3, 0, "ABX" + kNul},
      {"cut blank, blanks after", 6, 5, "AB   ", false, characterT | 3, 0, "AB " + kNul},
      {"short char padded", 6, 2, "AB", false, characterT | 3, 0, "AB " + kNul},
      {"char into varchar", 6, 2, "AB", false, varcharT | 8, 0, bytes(int32_t{2}) + "AB" + kNul},
      {"unsigned -1 into integer", 21, 8, bytes(int64_t{-1}), false, integerT, -58, ""},
      {"unsigned into unsigned", 21, 8, bytes(uint64_t{9}), false, unsignedT, 0, bytes(uint64_t{9})},
      {"8-byte integer into decimal", 2, 8, bytes(big), false, decimalT | 0x0C00, 0, engineDecimal("5000000000")},
      {"8-byte integer into smallint", 2, 8, bytes(big), false, smallintT, -58, ""},
      {"2^32 + 5 into smallint", 2, 8, bytes(int64_t{4294967301}), false, smallintT, -58, ""},
      {"8-byte integer into double", 2, 8, bytes(big), false, double_floatT, 0, bytes(5000000000.0)},
      {"smallint edge", 2, 4, bytes(int32_t{-32767}), false, smallintT, 0, bytes(int16_t{-32767})},
      {"smallint past the edge", 2, 4, bytes(int32_t{-32768}), false, smallintT, -58, ""},
      {"negative into unsigned", 1, 2, bytes(int16_t{-3}), false, unsignedT, -58, ""},
      {"unsigned above integer range", 21, 8, bytes(uint64_t{2147483648}), false, integerT, -58, ""},
      {"text into integer", 6, 3, "abc", false, integerT, -58, ""},
      {"real into integer", 15, 4, bytes(1.0f), false, integerT, -58, ""},
      {"decimal rounded to the target", 8, 0x0F02, decimalText("123.45", 15, 2).substr(0, 8), false,
       decimalT | 0x0A01, 0, engineDecimal("123.5")},
      {"decimal past the target's digits", 8, 0x0F02, decimalText("123456789.5", 15, 2).substr(0, 8), false,
       decimalT | 0x0502, -58, ""},
      {"decimal of the target's own digits", 8, 0x0F02, decimalText("12345.67", 15, 2).substr(0, 8), false,
       decimalT | 0x0F02, 0, engineDecimal("12345.67")},
      {"negative decimal of the target's own digits", 8, 0x0F02, decimalText("-0.5", 15, 2).substr(0, 8), false,
       decimalT | 0x0F02, 0, engineDecimal("-0.5")},
      {"decimal with a digit nibble above 9", 8, 0x0F02, std::string("\x00\x00\x00\x00\x00\xA1\x23\x4C", 8), false,
       decimalT | 0x0F02, -58, ""},
      {"decimal into double", 8, 0x0F02, decimalText("-2.5", 15, 2).substr(0, 8), false, double_floatT, 0,
       bytes(-2.5)},
      {"decimal into integer", 8, 0x0F02, decimalText("2", 15, 2).substr(0, 8), false, integerT, -58, ""},
      {"date into date", 4, 6, "\x07\xE8\x00\x01\x00\x1F", false, dateT, 0, "\x07\xE8\x00\x01\x00\x1F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(convert(c.type, c.len, c.data, c.network, c.target), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(flag(), 0);
    EXPECT_EQ(value(c.value.size()), c.value);
    EXPECT_EQ(var_.sqldata, buffer_.data() + 1);  // the caller's pointer as it was
  }
}

TEST_F(HostConvert, BinaryGetsLengthAndPointer) {
  // The entry holds a descriptor of length and pointer, from a network
  // client as from any other (the connection manager makes that form).
  const char* data = "abcdef";
  int64_t len = 0;
  const char* ptr = nullptr;
  for (bool network : {false, true}) {
    // The 16 bytes are an 8-byte length and an 8-byte address. The slot gets that same address, so
    // the data is not copied and must live as long as the slot is used.
    ASSERT_EQ(convert(23, 16, bytes(int64_t{6}) + bytes(data), network, binaryT), 0);
    memcpy(&len, slot_ + WDB_SLOT_VALUE, sizeof len);
    memcpy(&ptr, slot_ + WDB_SLOT_VALUE + 8, sizeof ptr);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(ptr, data);
    EXPECT_EQ(convert(23, 16, bytes(int64_t{-1}) + bytes(data), network, binaryT), -35);
  }
  // A character value: its own length and data.
  ASSERT_EQ(convert(6, 2, "hi", false, binaryT | 8), 0);
  memcpy(&len, slot_ + WDB_SLOT_VALUE, sizeof len);
  memcpy(&ptr, slot_ + WDB_SLOT_VALUE + 8, sizeof ptr);
  EXPECT_EQ(len, 2);
  // The slot points into the client's own buffer, past the filler byte, so here too nothing is
  // copied.
  EXPECT_EQ(ptr, buffer_.data() + 1);
}

TEST_F(HostConvert, NullIndicatorWritesOnlyTheFlag) {
  int16_t ind = -1;
  ASSERT_EQ(convert(2, 8, bytes(int64_t{1}), false, integerT, &ind), 0);
  // All bits set mean NULL and 0 means a value is present, whatever the width of the flag.
  EXPECT_EQ(flag(), ~NULLFLG{0});
  EXPECT_EQ(value(8), std::string(8, '\xAA'));
  // The same variable with an indicator of 0 now gets its value, so it was the -1 alone that held
  // it back.
  ind = 0;
  ASSERT_EQ(convert(2, 8, bytes(int64_t{1}), false, integerT, &ind), 0);
  EXPECT_EQ(flag(), 0);
  EXPECT_EQ(value(8), bytes(int64_t{1}));
}

// A NULL of a client's 4-byte integer sent without its bytes (as a driver
// binds a NULL of no known type): the flag alone, nothing read.
TEST_F(HostConvert, NullWithoutItsBytesWritesOnlyTheFlag) {
  for (const int16_t type : {1, 2, 3, 6}) {
    SCOPED_TRACE(type);
    int16_t ind = -1;
    var_ = sqlvar{};
    var_.sqltype = type;
    var_.sqllen = 4;
    var_.sqldata = nullptr;
    var_.sqlind = &ind;
    memset(slot_, 0xAA, sizeof slot_);
    // Called directly, since convert() would supply a data pointer that is not null. An exception
    // would not be caught here, so success is the only outcome this test allows for.
    EXPECT_EQ(utlConvertHost(&env_, &var_, slot_, integerT, 0), 0);
    EXPECT_EQ(flag(), ~NULLFLG{0});
  }
}

TEST_F(HostConvert, UnknownClientTypeRaises) {
  EXPECT_EQ(convert(24, 8, bytes(int64_t{1}), false, integerT), -11);
  // The refused type number is left as text for the error message.
  EXPECT_STREQ(env_.errvl1, "24");
}

TEST_F(HostConvert, TextIntoTemporalTargets) {
  user_.pivotYear = 2000;
  struct Temporal {
    const char* text;
    WdbDataType target;
    std::string value;
  };
  // The numbers are stored low byte first: 1999 is 0x07CF, hence CF 07. A date uses two bytes for
  // each part; a timestamp uses two for the year and one each down to the seconds. After a zero
  // byte come the microseconds: .5 is 500000, or 0x0007A120, hence 20 A1 07 00.
  const std::vector<Temporal> cases = {
      {"1999-12-31", dateT, std::string("\xCF\x07\x0C\x00\x1F\x00", 6)},
      {"10.30.15", timeT, std::string("\x0A\x1E\x0F", 3)},
      {"1999-12-31-10.30.15.5", timestampT, std::string("\xCF\x07\x0C\x1F\x0A\x1E\x0F\x00\x20\xA1\x07\x00", 12)},
  };
  for (const Temporal& c : cases) {
    SCOPED_TRACE(c.text);
    const auto n = static_cast<int32_t>(strlen(c.text));
    ASSERT_EQ(convert(6, n, c.text, false, c.target), 0);
    EXPECT_EQ(value(c.value.size()), c.value);
    // A varchar host value binds its text only, in either length form.
    ASSERT_EQ(convert(9, 40, bytes(n) + c.text, false, c.target), 0);
    EXPECT_EQ(value(c.value.size()), c.value);
    // Here sqllen is 40 while the text is much shorter, so the length word has to bound what is
    // parsed. With the network form it has 2 bytes instead of 4.
    ASSERT_EQ(convert(9, 40, bytes(static_cast<int16_t>(n)) + c.text, true, c.target), 0);
    EXPECT_EQ(value(c.value.size()), c.value);
  }
  // Text that is no date and a number for a date get the same code, -58.
  EXPECT_EQ(convert(6, 3, "abc", false, dateT), -58);
  EXPECT_EQ(convert(2, 8, bytes(int64_t{1}), false, dateT), -58);
}

}  // namespace
