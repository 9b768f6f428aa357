#include "server/jastrel/exec/qep/format/qepfmt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/util/wdbtype.h"

namespace {

std::string hex(const char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    if (i && i % 8 == 0) s += ' ';
    auto b = static_cast<unsigned char>(p[i]);
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

TEST(QepFormat, ValueSlotSizes) {
  struct Case {
    int64_t type;
    int64_t size;
  } cases[] = {
      {-1, 8},
      {0xFFFFFFFF, 8},  // the same code read as unsigned 32 bits
      {integerT, 16},
      {smallintT, 10},
      {unsignedT, 16},
      {floatT, 12},
      {double_floatT, 16},
      {booleanT, 9},
      {timeT, 11},
      {dateT, 14},
      {timestampT, 20},
      {0x10000A02, 36},  // DECIMAL(10,2)
      {0x20000C00, 36},  // interval of days
      {characterT | 10, 19},
      {varcharT | 10, 23},
      {binaryT | 10, 18},
      {varbinaryT | 10, 22},
      {binaryT, 24},     // a large object: the 16-byte descriptor
      {varbinaryT, 12},  // only the bare binary code carries the descriptor
      {characterT, 9},
      {0x30000005, 13},  // a class of its own: length + 8
      {0x0A030000, 11},  // class 0 without a name: its size byte + 8
  };
  for (const Case& c : cases) EXPECT_EQ(qepValueSlotSize(c.type), c.size) << std::hex << c.type;
}

TEST(QepFormat, HeaderSize) {
  struct Case {
    int64_t ins, outs, maps, masks, size;
  } cases[] = {
      {0, 0, 0, 0, 72},
      {1, 2, 2, 1, 224},
      {3, 0, 0, 0, 144},
      {0, 0, 0, 5, 152},
  };
  for (const Case& c : cases) EXPECT_EQ(qepHeaderSize(c.ins, c.outs, c.maps, c.masks), c.size) << c.ins << c.outs;
  EXPECT_EQ(qepBlobSize(qepHeaderSize(0, 0, 0, 0) + 40, 24), 152);
}

TEST(QepFormat, NarrowValuesTakeAWholeZeroPaddedWord) {
  std::vector<char> buf(24, '\xAA');
  char* p = buf.data();
  WindCurptr(&p, "ABCDE", 5);
  EXPECT_EQ(p - buf.data(), 8);
  int32_t op = -2;
  WindCurptr(&p, &op, 4);
  EXPECT_EQ(p - buf.data(), 16);
  WindCurptr(&p, "", 0);
  EXPECT_EQ(p - buf.data(), 16);
  EXPECT_EQ(hex(buf.data(), buf.size()), "4142434445000000 feffffff00000000 aaaaaaaaaaaaaaaa");

  // A 32-bit field is read from the word's low half whatever the high half holds.
  const unsigned char word[16] = {7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8};
  char in[16];
  memcpy(in, word, sizeof in);
  char* r = in;
  int32_t v = 0;
  UnwindCurptr(&v, &r, 4);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(r - in, 8);
  char five[5];
  UnwindCurptr(five, &r, 5);
  EXPECT_EQ(memcmp(five, "\x01\x02\x03\x04\x05", 5), 0);
  EXPECT_EQ(r - in, 16);
}

// A header as the blob assembly writes it: both counts of maps and masks
// before either list, every entry a run of whole words.
TEST(QepFormat, HeaderWordsGolden) {
  const int64_t nIns = 1, nOuts = 1, nMaps = 2, nMasks = 1;
  const int64_t hdrSize = qepHeaderSize(nIns, nOuts, nMaps, nMasks);
  ASSERT_EQ(hdrSize, 72 + 48 + 64 + 16);
  std::vector<char> blob(static_cast<size_t>(hdrSize), '\xEE');
  char* p = blob.data();
  const int64_t head[5] = {QEP_TRANSIENT_ID, QEP_VERSION, 0x58, hdrSize + 16, 8};
  for (int64_t w : head) WindCurptr(&p, &w, 8);
  const qepInt in{integerT, 16, 8}, out{varcharT | 10, 23, -0x10};
  const qepMap maps[2] = {{0x2, 0x1122334455667788, 0x99, 0x40}, {}};
  const qepMask mask{0xA0B0C0D0E0F00102, 0x48};
  WindCurptr(&p, &nIns, 8);
  WindCurptr(&p, &in, sizeof in);
  WindCurptr(&p, &nOuts, 8);
  WindCurptr(&p, &out, sizeof out);
  WindCurptr(&p, &nMaps, 8);
  WindCurptr(&p, &nMasks, 8);
  WindCurptr(&p, maps, sizeof maps);
  WindCurptr(&p, &mask, sizeof mask);
  ASSERT_EQ(p - blob.data(), hdrSize);
  EXPECT_EQ(hex(blob.data(), blob.size()),
            "ffffffffffffffff 0100000000000000 5800000000000000 d800000000000000 0800000000000000 "  // ids, sizes
            "0100000000000000 0000080200000000 1000000000000000 0800000000000000 "                   // one input
            "0100000000000000 0a00006000000000 1700000000000000 f0ffffffffffffff "                   // one output
            "0200000000000000 0100000000000000 "                                                     // both counts
            "0200000000000000 8877665544332211 9900000000000000 4000000000000000 "                   // map 0
            "0000000000000000 0000000000000000 0000000000000000 0000000000000000 "                   // map 1: empty
            "0201f0e0d0c0b0a0 4800000000000000");                                                    // the mask

  // Read back in the same order.
  char* r = blob.data();
  int64_t words[5];
  for (int64_t& w : words) UnwindCurptr(&w, &r, 8);
  EXPECT_EQ(words[3], hdrSize + 16);
  int64_t n = 0;
  qepInt got{};
  UnwindCurptr(&n, &r, 8);
  UnwindCurptr(&got, &r, sizeof got);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(got.lDatatype, integerT);
  EXPECT_EQ(got.lOffset, 8);
}

TEST(QepFormat, Opcodes) {
  const int64_t valid[QEP_NUM_OPCODES] = {22, 23, 24, 26, 27, 28, 30, 32, 33, 34, 35, 36, 37, 38,
                                          39, 40, 41, 42, 43, 44, 48, 49, 50, 51, 277, 278, 279};
  for (int64_t i = 0; i < QEP_NUM_OPCODES; i++) {
    EXPECT_EQ(qepOpcodeTable[i].sOpcode, valid[i]);
    EXPECT_EQ(qepOpcodeIndex(valid[i]), i);
    EXPECT_TRUE(qepIsValidOpcode(valid[i]));
    ASSERT_NE(qepOpcodeName(valid[i]), nullptr);
    EXPECT_EQ(qepIsDataChangeRoot(valid[i]), valid[i] >= 277) << valid[i];
  }
  for (int64_t op : {-1, 0, 1, 21, 25, 29, 31, 45, 46, 47, 52, 255, 256, 257, 276, 280, 1000}) {
    EXPECT_EQ(qepOpcodeIndex(op), -1) << op;
    EXPECT_FALSE(qepIsValidOpcode(op)) << op;
    EXPECT_EQ(qepOpcodeName(op), nullptr) << op;
  }
  EXPECT_STREQ(qepOpcodeName(QEP_OP_JOIN), "join");
  EXPECT_STREQ(qepOpcodeName(QEP_OP_INSERT), "insert");
  // The catalog's test of a query root against a data-change root.
  EXPECT_FALSE(qepIsDataChangeRoot(QEP_LAST_QUERY_OPCODE));
  EXPECT_TRUE(qepIsDataChangeRoot(QEP_FIRST_CHANGE_OPCODE));
}

}  // namespace
