/*
 * Pins the bit layouts that vectors are stored in: the header word written by vec_mark, the span
 * copied by vec_copy_body, the element word that holds either a child address or an atomic value,
 * and the field order of a register. The tests share no state and work on local blocks or plain
 * values. Where bytes are compared, the block is first filled with a pattern, so a byte wrongly
 * written or wrongly skipped shows.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "engine/vm/vmtypes.h"

namespace {

// A block as bytes; 16-byte aligned like a buddy block.
struct alignas(16) Block {
  std::array<BYTE, 64> b;
  VHDR* hdr() { return reinterpret_cast<VHDR*>(b.data()); }
};

TEST(VecMark, HeaderWordByteForByte) {
  // The length takes bits 0-19, the type 20-23 and log2 of the element size 25-26, low byte first.
  // The BYTE_TYPE row gives 0x4a212345: class 9 is 0x48000000, size code 1 adds 0x02000000, type 2
  // adds 0x00200000.
  struct Case {
    UINT type, elts, eltsize;
    std::array<BYTE, 8> bytes;  // first 8 bytes afterwards
  };
  // The block starts with class 9 in bits 27-31, bits 24-26 set (they must
  // not survive) and 0xee everywhere else.
  const Case cases[] = {
      {MAP_TYPE, 3, 1, {0x03, 0x00, 0x50, 0x48, 0xee, 0xee, 0xee, 0xee}},
      {BYTE_TYPE, 0x12345, 2, {0x45, 0x23, 0x21, 0x4a, 0xee, 0xee, 0xee, 0xee}},
      {BIT_TYPE, 1, 4, {0x01, 0x00, 0x10, 0x4c, 0xee, 0xee, 0xee, 0xee}},
      {CMPND_TYPE, VHDR_MAXLEN, 8, {0xfc, 0xff, 0x9f, 0x4e, 0x00, 0x00, 0x00, 0x00}},
      {CONNECT_TYPE, 0, 8, {0x00, 0x00, 0xc0, 0x4e, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    Block blk;
    blk.b.fill(0xee);
    const uint32_t cls9 = 9u << 27;
    std::memcpy(blk.b.data(), &cls9, 4);
    blk.b[3] |= 0x07;
    vec_mark(blk.hdr(), c.type, c.elts, c.eltsize);
    // With 8-byte elements bytes 4-7 are padding and become 0; narrower elements start at byte 4,
    // so there the fill must survive.
    for (int i = 0; i < 8; i++) EXPECT_EQ(blk.b[i], c.bytes[i]) << "size " << c.eltsize << " byte " << i;
    EXPECT_EQ(blk.b[8], 0xee);
    EXPECT_EQ(blk.hdr()->length(), c.elts);
    EXPECT_EQ(blk.hdr()->type(), c.type);
    EXPECT_EQ(blk.hdr()->availbit(), 0u);
    EXPECT_EQ(1u << blk.hdr()->elt_siz(), c.eltsize);
    EXPECT_EQ(blk.hdr()->blksiz(), 9u);
  }
}

TEST(VecMark, BadSizesAreFatal) {
  Block blk{};
  EXPECT_FATAL(vec_mark(blk.hdr(), MAP_TYPE, 4, 3), "vec_mark\\(\\): bad eltsize: 3");
  EXPECT_FATAL(vec_mark(blk.hdr(), MAP_TYPE, VHDR_MAXLEN + 1, 1), "vec_mark\\(\\): elts GT MAX");
}

TEST(VecCopyBody, WholeParagraphsAfterTheHeader) {
  struct Case {
    UINT veclen;
    size_t copied_to;  // bytes [4, copied_to) come from the source
  };
  // The end is 4 + veclen rounded up to 16: 12 gives 16, but 13 gives 17 and so 32.
  const Case cases[] = {{0, 16}, {1, 16}, {12, 16}, {13, 32}, {28, 32}, {29, 48}, {60, 64}};
  for (const Case& c : cases) {
    Block src, dst;
    for (size_t i = 0; i < 64; i++) src.b[i] = static_cast<BYTE>(i + 1);
    dst.b.fill(0xaa);
    vec_copy_body(dst.b.data(), src.b.data(), c.veclen);
    for (size_t i = 0; i < 64; i++) {
      BYTE want = i >= 4 && i < c.copied_to ? src.b[i] : 0xaa;
      EXPECT_EQ(dst.b[i], want) << "veclen " << c.veclen << " byte " << i;
    }
  }
}

TEST(Uelt, ChildAddressAndAtomicForms) {
  // Bit 63 marks a child address and bit 31 a compound-like child; the frame starts at bit 32, the
  // offset at bit 0.
  UELT e = uelt_child(0x7654321, 0xfffe, CMPND_TYPE);
  EXPECT_EQ(e.ueltval, 0x87654321'8000fffeULL);
  EXPECT_EQ(e.etype(), 1u);
  EXPECT_EQ(e.offset(), 0xfffeu);
  EXPECT_EQ(e.ctype(), 1u);
  EXPECT_EQ(e.frame(), 0x7654321u);
  UELT m = uelt_child(2, 0x10, MAP_TYPE);
  EXPECT_EQ(m.ueltval, 0x80000002'00000010ULL);
  UELT a{0x12345678'9abcdef0ULL};
  EXPECT_EQ(a.etype(), 0u);
  EXPECT_EQ(a.atomic(), 0x9abcdef0u);
  EXPECT_EQ(a.atomhi(), 0x12345678u);
}

TEST(Vmreg, FieldsInDeclaredOrder) {
  EXPECT_EQ(offsetof(VMREG, xrefs), 0u);
  EXPECT_LT(offsetof(VMREG, vflag), offsetof(VMREG, pool));
  EXPECT_LT(offsetof(VMREG, regnum), offsetof(VMREG, ctxreg));
  EXPECT_LT(offsetof(VMREG, ctx_valid), offsetof(VMREG, vframe));
  EXPECT_LT(offsetof(VMREG, vpage), offsetof(VMREG, srcp));
  EXPECT_LT(offsetof(VMREG, srcp), offsetof(VMREG, otype));
}

}  // namespace
