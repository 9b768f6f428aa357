/*
 * Checks how a node's type is found from its tag word, its function code or a declared type, what
 * size constants take, and how links between nodes are followed. Two tables, one of tags and one
 * of function code ranges, drive the lookup tests, and there a node is just a small local array
 * with the tag or code in its expected word. The link test instead builds real nodes in a memory
 * object and walks them from the query down to its operands. Each test makes its own nodes, so the
 * order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/sem/tests/node_builder.h"
#include "server/jastrel/util/tests/request_fixture.h"

namespace {

// As an expression result this means that the tag has no expression type of its own. The word may
// then be a function code, which a second lookup under semBUILTIN_FUNCTION resolves: 54 gives BF
// here and semBINARY_FUNC through kCodes.
constexpr semNodeType_t BF = semBUILTIN_FUNCTION;

// Every tag the node model names: the type semGetType gives, and the real
// type of a node with that tag reached as a value expression and as a predicate.
struct TagRow {
  XLONG tag;
  // The three answers are independent. Tag 2197 is query by tag, nested_query as an expression and
  // nothing as a predicate.
  semNodeType_t byTag, asExpr, asPred;
};
// Rows with a predicate type all have BF as expression type, so the two contexts never claim the
// same tag with different specific types.
const TagRow kTags[] = {
    {0, no_type, BF, no_type},
    {9, no_type, BF, no_type},
    {54, no_type, BF, no_type},
    {55, no_type, BF, no_type},
    {129, no_type, BF, no_type},
    {130, no_type, BF, no_type},
    {131, no_type, BF, no_type},
    {132, no_type, BF, no_type},
    {133, no_type, BF, no_type},
    {135, semTINLIST, BF, no_type},
    {139, semMETAREF, semMETAREF, no_type},
    {140, no_type, semMETACOL, no_type},
    {146, optTINLIST, BF, no_type},
    {152, no_type, function_invocation, no_type},
    {156, semNESTEDTABLE, BF, no_type},
    {157, optNESTEDTABLE, BF, no_type},
    {303, no_type, BF, no_type},
    {333, no_type, BF, no_type},
    {1006, semPREDSUBQUERY, BF, semPREDSUBQUERY},
    {1019, no_type, null_constant, no_type},
    {1027, no_type, BF, no_type},
    {1029, no_type, BF, semPOR},
    {1034, semPREDEXPR, BF, semPREDEXPR},
    {1035, semPREDEXISTS, BF, semPREDEXISTS},
    {1043, semPCON, semPCON, no_type},
    {1044, no_type, field_name_in_expr, no_type},
    {1067, semPREDINLIST, BF, semPREDINLIST},
    {1069, no_type, BF, no_type},
    {1096, no_type, semHOSTVAR, no_type},
    {1108, no_type, sel_fun_in_expr, no_type},
    {1125, no_type, BF, semPNOT},
    {1193, no_type, BF, semPANDN},
    {1197, semCAST, BF, no_type},
    {1304, no_type, BF, no_type},
    {1305, no_type, BF, no_type},
    {2014, semQUERY, semQUERY, no_type},
    {2015, semQUERY, BF, no_type},
    {2016, semQUERY, BF, no_type},
    {2017, semQUERY, BF, no_type},
    {2033, semQUERY, BF, no_type},
    {2093, semPFUNCTION, semPFUNCTION, no_type},
    {2097, semPCALL, BF, no_type},
    {2105, semPSM_EXPR, semPSM_EXPR, no_type},
    {2106, no_type, semPVAR, no_type},
    {2107, semPCOL, semPCOL, no_type},
    {2108, no_type, BF, no_type},
    {2109, no_type, case_expr, no_type},
    {2113, no_type, BF, semPVCOMPV},
    {2124, semPROJCOL, BF, no_type},
    {2125, semPROJEXPR, BF, no_type},
    {2128, semQUERY, BF, no_type},
    {2146, semPREDRANGE, BF, semPREDRANGE},
    {2159, no_type, BF, no_type},
    {2160, semSUBQUERYREF, BF, no_type},
    {2162, semPROJAGG, BF, no_type},
    {2163, optPROJAGG, BF, no_type},
    {2164, semPROJEXPR_AGG, BF, no_type},
    {2165, no_type, semASL, no_type},
    {2166, no_type, optPAGG, no_type},
    {2167, semCSL, semCSL, no_type},
    {2168, no_type, BF, no_type},
    {2186, no_type, semCOLUMN_REF, no_type},
    {2187, no_type, BF, predicate},
    {2191, no_type, semHOSTVAR, no_type},
    {2192, no_type, semHOSTVAR, no_type},
    {2195, semPROJCON, BF, no_type},
    {2196, no_type, BF, no_type},
    {2197, query, nested_query, no_type},
    {2198, no_type, BF, basic_subquery_predicate},
    {2199, no_type, BF, exists_predicate},
    {2200, optSUBQUERYREF, BF, no_type},
    {2201, optPREDEXISTS, BF, optPREDEXISTS},
    {2212, no_type, BF, inlist_predicate},
    {2514, no_type, scalar_subquery, no_type},
    {2515, semSCALARSUBQ, semSCALARSUBQ, no_type},
    {2516, optSCALARSUBQ, optSCALARSUBQ, no_type},
    {2517, no_type, window_expr, no_type},
    {3000, no_type, BF, no_type},
};

TEST(Tags, ResolveByTable) {
  for (const TagRow& r : kTags) {
    SCOPED_TRACE(r.tag);
    XLONG node[4] = {r.tag, 0, 0, 0};
    EXPECT_EQ(semGetType(r.tag), r.byTag);
    EXPECT_EQ(semGetVirtualNodeType(node, semEXPR), r.asExpr);
    EXPECT_EQ(semGetVirtualNodeType(node, semBOOLEANOP), r.asPred);
    // semEXPR2 takes either kind: the predicate type wins when there is one, else the expression
    // type holds. Tag 1034 gives semPREDEXPR, 1043 gives semPCON. The two truth tags keep their
    // predicate answer even if it is no_type, and so do not fall back to BF.
    semNodeType_t both = r.asPred != no_type || r.tag == semTAG_TRUE || r.tag == semTAG_FALSE ? r.asPred : r.asExpr;
    EXPECT_EQ(semGetVirtualNodeType(node, semEXPR2), both);
    EXPECT_EQ(semGetVirtualNodeType(node, no_type), no_type);
  }
  // At the root the context decides: 2159 has no type by tag, yet counts as semQUERY here.
  for (XLONG tag : {2014, 2015, 2016, 2017, 2033, 2128, 2159}) {
    XLONG node[1] = {tag};
    EXPECT_EQ(semGetVirtualNodeType(node, semROOT), semQUERY) << tag;
  }
  XLONG nested[1] = {2197};
  EXPECT_EQ(semGetVirtualNodeType(nested, semROOT), query);
  // No node reads as a first word of 0.
  EXPECT_EQ(semGetVirtualNodeType(nullptr, semEXPR), BF);
  EXPECT_EQ(semGetVirtualNodeType(nullptr, semBOOLEANOP), no_type);
  // Agrees with code 0 in the list of gaps below, which has no function type either.
  EXPECT_EQ(semGetFunctionNodeType(nullptr), no_type);
  // Exactly the virtual types the code resolves have a case count of -1.
  for (XLONG t = 0; t < semNODE_TYPE_RECORDS; t++) {
    const prsNodeInfo& r = x_astNodeInfo[static_cast<size_t>(t)];
    bool coded = r.sFlags == VIRTUAL_NODE && r.asData[nVirtCases] == -1;
    bool expected = t == no_type || t == semROOT || t == semBOOLEANOP || t == semEXPR || t == semEXPR2 ||
                    t == semBUILTIN_FUNCTION || t == expr;
    // Comparing the two flags, rather than testing only the expected types, also catches a type
    // that carries the -1 mark without being in the list.
    EXPECT_EQ(coded, expected) << t;
  }
}

// Both ends are inclusive: {51, 54} stands for the four codes 51, 52, 53 and 54.
struct CodeRow {
  XLONG lo, hi;
  semNodeType_t type;
};
const CodeRow kCodes[] = {
    {51, 54, semBINARY_FUNC},     {56, 56, semBINARY_FUNC},     {75, 75, semBINARY_FUNC},
    {85, 85, semBINARY_FUNC},     {1075, 1075, semBINARY_FUNC}, {1078, 1079, semBINARY_FUNC},
    {1126, 1126, semBINARY_FUNC}, {1141, 1141, semBINARY_FUNC}, {1162, 1162, semBINARY_FUNC},
    {1166, 1168, semBINARY_FUNC}, {1174, 1176, semBINARY_FUNC}, {1181, 1181, semBINARY_FUNC},
    {1185, 1186, semBINARY_FUNC}, {1188, 1188, semBINARY_FUNC}, {1201, 1201, semBINARY_FUNC},
    {1203, 1206, semBINARY_FUNC}, {5685, 5689, semBINARY_FUNC}, {71, 74, semUNARY_FUNC},
    {77, 83, semUNARY_FUNC},      {86, 87, semUNARY_FUNC},      {1082, 1082, semUNARY_FUNC},
    {1087, 1087, semUNARY_FUNC},  {1122, 1122, semUNARY_FUNC},  {1135, 1136, semUNARY_FUNC},
    {1142, 1143, semUNARY_FUNC},  {1158, 1158, semUNARY_FUNC},  {1187, 1187, semUNARY_FUNC},
    {1207, 1207, semUNARY_FUNC},  {5701, 5715, semUNARY_FUNC},  {5717, 5748, semUNARY_FUNC},
    {385, 385, semATOMIC_FUNC},   {1117, 1117, semATOMIC_FUNC}, {1169, 1169, semATOMIC_FUNC},
    {1302, 1303, semATOMIC_FUNC}, {1074, 1074, semOP_DATE},     {1080, 1080, semGENKEY_FUNC},
    {1144, 1144, semVALUE_FUNC},  {1200, 1200, semTERNARY_FUNC}, {1202, 1202, semTERNARY_FUNC},
    {1210, 1211, semTERNARY_FUNC},
};

TEST(Tags, FunctionCodesAndGaps) {
  for (const CodeRow& r : kCodes)
    for (XLONG op = r.lo; op <= r.hi; op++) {
      XLONG node[3] = {op, 0, 0};
      ASSERT_EQ(semGetFunctionNodeType(node), r.type) << op;
      // The route through the virtual type must agree with the direct lookup for every code in the
      // ranges.
      ASSERT_EQ(semGetVirtualNodeType(node, semBUILTIN_FUNCTION), r.type) << op;
    }
  // Values that touch the ranges, such as 55 between 54 and 56 or 5716 between 5715 and 5717, so a
  // bound shifted by one shows up. Only the direct lookup is asked, because the virtual route ends
  // in an assertion for a code without a type.
  for (XLONG op : {0, 50, 55, 57, 70, 76, 84, 88, 384, 386, 1073, 1076, 1077, 1081, 1116, 1170, 1173, 1177, 1189,
                   1199, 1208, 1212, 1301, 1304, 5684, 5690, 5700, 5716, 5749}) {
    XLONG node[1] = {op};
    EXPECT_EQ(semGetFunctionNodeType(node), no_type) << op;
  }
}

TEST(Tags, CheckReadsTheTagWord) {
  struct Row {
    semNodeType_t type;
    // The index of the word that holds the tag, then the tag. Position matters as much as value:
    // semCOLAGGR and semGROUPBYCOL both look for 2107, in word 3 and word 2. A tag of 0 marks a
    // type without a fixed tag.
    XLONG word, tag;
  } rows[] = {{semTINLIST, 2, 135}, {optTINLIST, 2, 146}, {semCOLAGGR, 3, 2107}, {semEXPRAGGR, 3, 2105},
              {semGROUPBYCOL, 2, 2107}, {optGROUPBYCOL, 2, 2124}, {semGROUPBYEXPR, 2, 2125},
              {semQUERY, 0, 0},        {semPCON, 0, 1043},       {semTABLE, 0, 9}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    XLONG node[8] = {};
    // A type without a fixed tag accepts even the zeroed node, so the refusal can be tested only
    // for the others.
    if (r.tag) {
      EXPECT_FALSE(semCheckNodeType(node, r.type));
      node[r.word] = r.tag;
    }
    EXPECT_TRUE(semCheckNodeType(node, r.type));
  }
  // Every type: the fixed tag at its word passes, at any other word it does not.
  for (XLONG t = 0; t < semNODE_TYPE_RECORDS; t++) {
    XLONG word;
    XLONG tag = semGetTagAndPosition(static_cast<semNodeType_t>(t), &word);
    XLONG node[8];
    // The filler must differ from every tag, or the refusal below could fail on a word that was
    // never set.
    for (XLONG& w : node) w = 0x5a5a;
    if (tag == 0) {
      EXPECT_TRUE(semCheckNodeType(node, static_cast<semNodeType_t>(t))) << t;
      continue;
    }
    node[word] = tag;
    EXPECT_TRUE(semCheckNodeType(node, static_cast<semNodeType_t>(t))) << t;
    // The right word is cleared first, so that the tag stands only in the neighbouring word. The
    // modulo keeps that within the array: a tag in word 7 would move to word 0.
    node[word] = 0x5a5a;
    node[(word + 1) % 8] = tag;
    EXPECT_FALSE(semCheckNodeType(node, static_cast<semNodeType_t>(t))) << t;
  }
  XLONG special[8] = {7, 7, 7, 7};
  EXPECT_TRUE(semCheckNodeType(special, semSPECAGGR));
  EXPECT_EQ(semGetNodeSize(semCSL), 256);
  // The 0 is no usable length; a constant's size follows from its data type, through semPconSize.
  EXPECT_EQ(semGetNodeSize(semPCON), 0);
  EXPECT_EQ(semGetNodeSize(semPROJFIELD), semPROJNODE);
}

TEST(Tags, ConstantSizes) {
  struct Row {
    // The sizes in these rows build on 32 bytes. For number, date, time and boolean types the
    // second byte of the type is added: integer 0x02080000 gives 32 + 8 = 40, timestamp 0x040C0000
    // gives 32 + 12 = 44. Strings add their length: binary 7 gives 39, character 5 gives 32 + 5 +
    // 1 = 38, and the varying forms take 4 more. Decimal and interval are 60 here.
    XLONG type, bytes;
  } rows[] = {
      {0x40000005, 38},  // character 5
      {0x60000005, 42},  // varying character 5
      {0x50000007, 39},  // binary 7
      {0x50000000, 48},  // binary without length: a large object
      {0x70000007, 43},  // varying binary 7
      {0x70000000, 36},
      {0x10000A02, 60},  // decimal(10,2)
      {0x20000A00, 60},  // interval
      {0x04030000, 35},  // time
      {0x04060000, 38},  // date
      {0x040C0000, 44},  // timestamp
      {0x02080000, 40},  // integer
      {0x02020000, 34},  // smallint
      {0x03080000, 40},  // double
      {0x05010000, 33},  // boolean
  };
  for (const Row& r : rows) EXPECT_EQ(semPconSize(r.type), r.bytes) << std::hex << r.type;
}

TEST(Tags, UnresolvableNodesAreFatal) {
  XLONG root[1] = {2014 + 1000};
  EXPECT_FATAL(semGetVirtualNodeType(root, semROOT), "Assertion failure: \\(bRootTagKnown\\) sem/tree/semutl:[0-9]+");
  XLONG gap[1] = {5716};
  // The same word stops at different assertions depending on the type asked for: as a builtin
  // function its code has no type, while expr itself cannot be resolved for it.
  EXPECT_FATAL(semGetVirtualNodeType(gap, semBUILTIN_FUNCTION), "function != no_type");
  EXPECT_FATAL(semGetVirtualNodeType(gap, expr), "bResolvableType");
  // A leading hex digit of 3 is the one value from 0 to 7 that the size table above does not use.
  EXPECT_FATAL(semPconSize(0x30000000), "bKnownTypeClass");
}

// Links across the blocks of one memory object, in the three link modes.
class Links : public RequestTest {};

TEST_F(Links, ResolveInEveryModeAcrossBlocks) {
  // The small block size spreads the nodes over several blocks, which the fragment count below
  // confirms. Operands are created before the nodes that point to them, so the links run
  // backwards.
  NodeBuilder b(&env_, 64);
  XLONG* col = b.node(semPCOL);
  col[semPCOL_csn] = 4;
  XLONG* left = b.node(semPSM_EXPR);
  XLONG* right = b.node(semPSM_EXPR);
  XLONG* con = b.node(semPCON, 5);
  con[semPCON_type] = 0x02080000;
  con[semPCON_value] = 42;
  XLONG* pred = b.node(semPREDEXPR);
  pred[semPREDEXPR_op] = 5;
  XLONG* q = b.node(semQUERY);
  ASSERT_GE(mobFragments(b.mob()), 3);
  // The virtual distance counts the blocks as if they were joined; it must differ from the plain
  // pointer difference, or the test would not really cross blocks.
  ASSERT_NE(mobDiff(&env_, b.mob(), col, q), q - col);  // not one block apart

  struct Edge {
    XLONG* from;
    XLONG word;
    XLONG* to;
  } edges[] = {{q, semQUERY_rpWhere, pred},
               {pred, semPREDEXPR_rpLeftExpr, left},
               {pred, semPREDEXPR_rpRightExpr, right},
               {left, semPSM_EXPR_rpExpr, col},
               {right, semPSM_EXPR_rpExpr, con}};
  char base_buf[8];
  for (semPtrType_t mode : {semRelativePtr, semBasedPtr, semAbsolutePtr}) {
    SCOPED_TRACE(mode);
    // Linking and resolving must use the same base. Only the based mode has one, an address
    // outside the memory object.
    const void* base = mode == semBasedPtr ? base_buf : nullptr;
    // Each pass overwrites the same link words, so they can be read only in the mode of the
    // current pass.
    for (const Edge& e : edges) b.link(e.from, e.word, e.to, mode, base);
    EXPECT_LT(pred[semPREDEXPR_rpLeftExpr], mode == semRelativePtr ? 0 : INT64_MAX);  // backwards
    // Follow the declared links of the predicate from the query.
    auto* p = static_cast<XLONG*>(semLinkTarget(q, semQUERY_rpWhere, mode, base));
    ASSERT_EQ(p, pred);
    const prsNodeInfo& r = x_astNodeInfo[semPREDEXPR];
    // The record holds its links as pairs of word offset and target type: link 1 has its offset in
    // asData[2] and its type in asData[3]. The left operand comes first, which the checks on
    // operands rely on.
    ASSERT_EQ(r.u, 2);
    std::vector<XLONG*> operands;
    for (XLONG i = 0; i < r.u; i++) {
      auto* hdr = static_cast<XLONG*>(semLinkTarget(p, r.asData[2 * i], mode, base));
      EXPECT_EQ(r.asData[2 * i + 1], semPSM_EXPR);
      EXPECT_TRUE(semCheckNodeType(hdr, semPSM_EXPR));
      operands.push_back(static_cast<XLONG*>(semLinkTarget(hdr, semPSM_EXPR_rpExpr, mode, base)));
    }
    EXPECT_EQ(semGetVirtualNodeType(operands[0], semEXPR), semPCOL);
    EXPECT_EQ(operands[0][semPCOL_csn], 4);
    EXPECT_EQ(semGetVirtualNodeType(operands[1], semEXPR), semPCON);
    EXPECT_EQ(operands[1][semPCON_value], 42);
    // A link that was never set gives null in every mode, not the base address or the node itself.
    EXPECT_EQ(semLinkTarget(q, semQUERY_rpFrom, mode, base), nullptr);
  }
  // A relative tree stays valid in a flat copy once its words are virtual distances.
  for (const Edge& e : edges) e.from[e.word] = mobDiff(&env_, b.mob(), e.from, e.to);
  // The size is in bytes; the extra word covers a remainder, so 100 bytes would get 13 words.
  std::vector<XLONG> flat(static_cast<size_t>(mobVirtualSize(b.mob())) / 8 + 1);
  mobCopy(&env_, b.mob(), flat.data());
  // Maps a node in the blocks to its place in the flat copy, turning the virtual byte address into
  // a word index.
  auto at = [&](XLONG* p) { return flat.data() + mobVirtualAddr(&env_, b.mob(), p) / 8; };
  // The last pass left absolute addresses, so this walk depends on the rewrite to virtual
  // distances having come before the copy. Those distances count words from the start of the node,
  // not from the link word.
  auto* fp = static_cast<XLONG*>(semLinkTarget(at(q), semQUERY_rpWhere, semRelativePtr, nullptr));
  EXPECT_EQ(fp, at(pred));
  auto* fl = static_cast<XLONG*>(semLinkTarget(fp, semPREDEXPR_rpLeftExpr, semRelativePtr, nullptr));
  EXPECT_EQ(static_cast<XLONG*>(semLinkTarget(fl, semPSM_EXPR_rpExpr, semRelativePtr, nullptr))[semPCOL_csn], 4);
}

}  // namespace
