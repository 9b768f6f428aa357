/*
 * The node catalogue is checked against itself, against the size enumerators and tag lookups made
 * from it, and against the C++ records that serve as nodes. semnodes.def is expanded twice under
 * different macros, once into a list of fixed tags and once into size checks. The last test
 * compares whole records in memory with written-out bytes, so a moved, added or resized field
 * fails there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/sem/tree/semutl.h"

namespace {

// Does not check the range; the type has to pass valid_type first.
const prsNodeInfo& rec(XLONG type) { return x_astNodeInfo[static_cast<size_t>(type)]; }
bool valid_type(XLONG t) { return t >= 0 && t < semNODE_TYPE_RECORDS; }

// One fixed tag of the catalogue: the node type, the word of the node that holds the tag, and the
// tag's value.
struct Fixed {
  XLONG type, word, tag;
};
const std::vector<Fixed>& fixed_list() {
  static const std::vector<Fixed> v = {
#define FIXTAG(type, word, tag) {type, word, tag},
#include "server/jastrel/sem/tree/semnodes.def"
  };
  return v;
}

// Catches transcription slips of the catalogue without restating it.
TEST(Catalogue, RecordsAreConsistent) {
  EXPECT_EQ(semTOTAL_NUMBER_OF_NODE_TYPES, 169);
  EXPECT_EQ(x_astNodeInfo.size(), 170u);
  for (XLONG t = 0; t < semNODE_TYPE_RECORDS; t++) {
    SCOPED_TRACE(t);
    const prsNodeInfo& r = rec(t);
    // The style decides how the other members are read: u is a number of links, a default type or
    // an element type, and nSize is a count of words or bytes or, for SELF_NODE, a type.
    switch (r.sFlags) {
      case REAL_NODE:
      case CSTRUCT_NODE:
      case EXCEPTIONAL_NODE:
      case SELF_NODE:
        // Has to stop the test on failure, because u bounds the loop that reads pairs of word and
        // type from asData.
        ASSERT_LE(r.u, semMAX_LINKS);
        for (XLONG i = 0; i < r.u; i++) {
          XLONG word = r.asData[2 * i], type = r.asData[2 * i + 1];
          EXPECT_TRUE(valid_type(type));
          EXPECT_GE(word, 0);
          // CSTRUCT_NODE sizes are in bytes, so a size of 256 allows words 0 to 31. A SELF_NODE
          // has no size of its own; 0 turns the bound off for it, and for a node whose recorded
          // size is 0.
          XLONG words = r.sFlags == CSTRUCT_NODE ? r.nSize / 8 : r.sFlags == SELF_NODE ? 0 : r.nSize;
          EXPECT_TRUE(words == 0 || word < words) << "word " << word;
        }
        EXPECT_TRUE(r.sFlags != SELF_NODE || valid_type(r.nSize));
        break;
      case VIRTUAL_NODE: {
        XLONG n = r.asData[nVirtCases];
        // A case count of -1 is valid and simply leaves the loop without a turn.
        ASSERT_GE(n, -1);
        ASSERT_LE(n, semMAX_VIRTUAL_CASES);
        EXPECT_TRUE(valid_type(r.u));
        for (XLONG i = 0; i < n; i++)
          EXPECT_TRUE(valid_type(r.asData[VirtFirstCaseValue + i * VirtCaseSize + VirtCaseSubType]));
        break;
      }
      case ARRAY_NODE:
        EXPECT_GT(r.nSize, 0);
        EXPECT_TRUE(valid_type(r.u));
        break;
      default:
        ADD_FAILURE() << "style " << r.sFlags;
    }
  }
}

TEST(Catalogue, SizeEnumeratorsAndRecordsAgree) {
// Turns a catalogue entry into a check that its _Size enumerator equals the nSize of the record
// with that number; the type name is printed on failure.
#define REAL(value, type, words, ...) EXPECT_EQ(type##_Size, rec(value).nSize) << #type;
#define EXCEPTIONAL REAL
#include "server/jastrel/sem/tree/semnodes.def"
  // Records used as nodes have the catalogue's sizes.
  EXPECT_EQ(semGetNodeSize(field_name), static_cast<XLONG>(sizeof(tnode)));
  EXPECT_EQ(semGetNodeSize(semCSL), static_cast<XLONG>(sizeof(semCSTNode_t)));
  EXPECT_EQ(semGetNodeSize(semVSTNODE), static_cast<XLONG>(sizeof(semVSTNode_t)));
  // These two nodes are counted in words of eight bytes, the records above in bytes.
  EXPECT_EQ(semGetNodeSize(semAGGREGATE_SYMBOL_TABLE) * 8, static_cast<XLONG>(sizeof(optAST_t)));
  EXPECT_EQ(semGetNodeSize(semQUERY_SYMBOL_TABLE) * 8, static_cast<XLONG>(sizeof(semQST_t)));
  EXPECT_EQ(semQUERY_Size, 52);
  EXPECT_EQ(semQUERY_rpWhere, 3);
}

TEST(Catalogue, FixedTagsAgreeWithTagLookup) {
  // A tag shared by several node types cannot lead back to one type, so the reverse lookup is
  // compared just for tags used once.
  std::map<XLONG, int> uses;
  for (const Fixed& f : fixed_list()) uses[f.tag]++;
  int compared = 0;
  for (const Fixed& f : fixed_list()) {
    SCOPED_TRACE(f.tag);
    XLONG position = -1;
    EXPECT_EQ(semGetTagAndPosition(static_cast<semNodeType_t>(f.type), &position), f.tag);
    EXPECT_EQ(position, f.word);
    XLONG words = rec(f.type).sFlags == CSTRUCT_NODE ? rec(f.type).nSize / 8 : rec(f.type).nSize;
    EXPECT_TRUE(words == 0 || f.word < words);
    semNodeType_t byTag = semGetType(f.tag);
    // 2197 is a nested query block, and a query when it heads a tree.
    if (uses[f.tag] == 1 && byTag != no_type && f.tag != semTAG_NESTED_QUERY) {
      EXPECT_EQ(byTag, f.type);
      compared++;
    }
  }
  // Keeps the conditions above from skipping comparisons unnoticed. A new fixed tag used by one
  // type changes this number.
  EXPECT_EQ(compared, 23);
}

// The records pinned as node layouts, against hand-written little-endian bytes.
std::string le(std::initializer_list<int64_t> words) {
  std::string s;
  for (int64_t w : words)
    for (int i = 0; i < 8; i++) s += static_cast<char>(static_cast<uint64_t>(w) >> (8 * i));
  return s;
}

TEST(Records, BytesMatchFixture) {
  tnode t{};
  t.varno = 3;
  t.fldno = -2;
  t.typesymb = 'C';
  strcpy(t.symbol, "PRICE");
  // Four words are 32 bytes, the type letter and PRICE bring that to 38, and zeros fill the rest
  // up to 168.
  std::string tf = le({3, -2, 0, 0}) + "CPRICE" + std::string(168 - 38, '\0');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&t), sizeof t), tf);

  semCSTNode_t c{};
  c.tag = 2167;
  c.rpNext = -256;
  c.lAid = 0x0102030405060708;
  c.scsn = 4;
  strcpy(c.ColName, "QTY");
  c.sColId = -1;
  c.DomainId = 0x7fffffffffffffff;
  // The lengths are given because a zero byte would otherwise end the literal. 2167 is 0x0877,
  // hence 77 08, and the name takes 3 + 133 = 136 bytes.
  std::string cf = std::string("\x77\x08\0\0\0\0\0\0", 8) + std::string("\0\xff\xff\xff\xff\xff\xff\xff", 8) +
                   le({0}) + std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8) + le({4}) + "QTY" +
                   std::string(133, '\0') + le({0, 0}) + std::string(8, '\xff') + le({0, 0, 0, 0, 0, 0}) +
                   std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8);
  ASSERT_EQ(cf.size(), 256u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&c), sizeof c), cf);

  semCST_t s{};
  s.lFlag = 0x80;
  s.sColId = 2;
  s.TableId = 1000;
  s.shInstanceNum = 1;
  s.UniqueCol = -1;
  s.sOuterCsn = -1;
  s.sOuterMeta = -1;
  s.lPressAttOff = 16;
  // 1000 is 0x3e8, hence e8 03. The 24 bytes of ff are the three neighbouring fields set to -1.
  std::string sf = std::string("\x80\0\0\0\0\0\0\0", 8) + le({2}) + std::string("\xe8\x03\0\0\0\0\0\0", 8) +
                   le({0, 1, 0, 0}) + std::string(24, '\xff') + le({0, 0, 0, 0, 0}) +
                   std::string("\x10\0\0\0\0\0\0\0", 8);
  ASSERT_EQ(sf.size(), 128u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&s), sizeof s), sf);
}

}  // namespace
