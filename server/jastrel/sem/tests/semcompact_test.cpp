/*
 * Builds query trees by hand and checks how they are turned into their compact form: linked lists
 * of columns, subqueries and aggregates become arrays indexed by number, and expressions become
 * contiguous blocks behind a header. The first fixture keeps a root statement and appends tables
 * and columns to its chains; the second adds a table, a column and a separate output memory
 * object. Results are read back through byte offsets, counted from the root for the arrays and
 * from the node itself for links. Later tests swizzle a compacted tree, copy it flat and compare
 * the walk or the exact words. The last one checks the padding behind short constants.
 */
#include "server/jastrel/sem/tree/semcompact.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/sem/tree/semswizzle.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/sem/tests/node_test.h"
#include "server/jastrel/util/except.h"

namespace {

// Holds the root and the tail of each of its two chains, so that tables and columns are numbered
// in the order the test adds them.
class Compact : public NodeTest {
 public:
  void SetUp() override {
    NodeTest::SetUp();
    q = b->node(semQUERY);
    // The conversion insists on this tag: with an expression's tag at the root it stops in an
    // assertion.
    q[semQUERY_tag] = semTAG_QUERY;
  }
  // Appends a table to the statement's table list.
  XLONG* table(XLONG tag, char type, XLONG tin) {
    // The two node kinds share the words for the tag, the instance number and the next link, so
    // the code below treats them alike; only a table with tag 9 has a type letter.
    XLONG* t = b->node(tag == semTAG_METATABLE ? semMETATABLE : semTABLE);
    t[0] = tag;
    t[semTABLE_tin] = tin;
    if (tag == 9) t[semTABLE_type] = type;
    if (last_) b->link(last_, semTABLE_rpNextTable, t);
    else b->link(q, semQUERY_rpTableList, t);
    last_ = t;
    // Counts each table appended, including those that get no number. The conversion lowers it to
    // the numbered ones.
    q[semQUERY_nTins]++;
    return t;
  }
  // Appends a column symbol to the statement's list.
  semCSTNode_t* col(XLONG tin, XLONG colId, XLONG refs, XLONG flag = 0) {
    auto* c = reinterpret_cast<semCSTNode_t*>(b->node(semCSL));
    c->shInstanceNum = tin;
    c->sColId = colId;
    c->iNumRef = refs;
    c->lFlag = flag;
    // Makes records recognisable after the conversion: column 3 gives 103. Columns with the same
    // id on different tables share the value.
    c->lAid = 100 + colId;
    // -1 means no number yet; the conversion leaves it there for a column it drops.
    c->scsn = -1;
    if (lastCol_) b->link(reinterpret_cast<XLONG*>(lastCol_), 1, c);
    else b->link(q, semQUERY_rpCSL, c);
    lastCol_ = c;
    q[semQUERY_nCols]++;
    return c;
  }
  // Word 2 is the outer-column link; it may lead to another column symbol or to a meta reference.
  void outer(semCSTNode_t* c, const void* to) { b->link(reinterpret_cast<XLONG*>(c), 2, to); }
  template <typename T>
  T* at(XLONG word) {
    // The root's word holds a byte offset from the root itself. An offset of 0 is not treated
    // specially and would yield the root.
    return reinterpret_cast<T*>(reinterpret_cast<char*>(q) + q[word]);
  }
  char* root() { return reinterpret_cast<char*>(q); }
  XLONG* q = nullptr;
  XLONG* last_ = nullptr;
  semCSTNode_t* lastCol_ = nullptr;
};

// Six columns go in and three come out. The table-standing entry with a successor in its instance,
// the entry with column id -1 and the unreferenced one are dropped, so a, c and d become 0, 1 and
// 2.
TEST_F(Compact, ColumnAndTableNumbering) {
  XLONG* t0 = table(9, 'B', 0);
  XLONG* derived = table(9, 'Q', 1);
  XLONG* t2 = table(9, 'S', 2);
  XLONG* meta = table(133, 0, 3);
  semCSTNode_t* a = col(0, 1, 1);
  semCSTNode_t* firstOnly = col(0, 2, 1, 0x80);  // stands for the table; another column follows
  semCSTNode_t* c = col(0, 3, 2);
  semCSTNode_t* d = col(2, 1, 1, 0x80);  // flag 0x80, but the last of its instance
  semCSTNode_t* view = col(3, -1, 1);
  semCSTNode_t* unused = col(3, 4, 0);
  // d names its outer column directly, while c goes through a meta reference. Both resolve to
  // column 0, but only c also records the meta table, under its new number 2.
  outer(d, a);
  XLONG* ref = b->node(semMETAREF);
  b->link(ref, semMETAREF_rpCol, a);
  b->link(ref, semMETAREF_rpTable, meta);
  outer(c, ref);

  semCST_t* cst = semConvertCST(&env_, root(), b->mob());
  struct {
    semCSTNode_t* entry;
    XLONG scsn;
  } numbers[] = {{a, 0}, {firstOnly, -1}, {c, 1}, {d, 2}, {view, -1}, {unused, -1}};
  for (auto& k : numbers) EXPECT_EQ(k.entry->scsn, k.scsn) << k.entry->sColId;
  EXPECT_EQ(q[semQUERY_nCols], 3);
  EXPECT_EQ(at<semCST_t>(semQUERY_rpCST), cst);
  // Tables are renumbered without gaps. The derived one is skipped and keeps its old 1, the same
  // value t2 now gets, so the number alone does not identify a table node. The info table follows
  // the new numbers: t0, t2, meta.
  EXPECT_EQ(t0[semTABLE_tin], 0);
  EXPECT_EQ(derived[semTABLE_tin], 1);  // no number of its own
  EXPECT_EQ(t2[semTABLE_tin], 1);
  EXPECT_EQ(meta[semMETATABLE_tin], 2);
  EXPECT_EQ(q[semQUERY_nTins], 3);
  XLONG* info = at<XLONG>(semQUERY_rpTableInfoTable);
  EXPECT_EQ(info[0], 9);
  EXPECT_EQ(info[1], 9);
  EXPECT_EQ(info[2], 133);

  // The third record shows instance 1, not the 2 that d was built with, because records use the
  // new table numbers. Nor is the reference count the one of the list entry: a goes in with 1 and
  // comes out with 2, c the other way round.
  struct {
    XLONG tin, aid, outerCsn, outerMeta, refs;
  } records[] = {{0, 101, -1, -1, 2}, {0, 103, 0, 2, 1}, {1, 101, 0, -1, 1}};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cst[i].shInstanceNum, records[i].tin);
    EXPECT_EQ(cst[i].lAid, records[i].aid);
    EXPECT_EQ(cst[i].sOuterCsn, records[i].outerCsn);
    EXPECT_EQ(cst[i].sOuterMeta, records[i].outerMeta);
    EXPECT_EQ(cst[i].sRefs, records[i].refs);
    EXPECT_EQ(cst[i].UniqueCol, -1);
  }
}

TEST_F(Compact, RemoteTableColumnsBecomeNumbers) {
  XLONG* remote = table(9, 'Z', 0);
  semCSTNode_t* x = col(0, 1, 1);
  semCSTNode_t* y = col(0, 2, 1);
  // This statement hangs below the remote table and is no part of the root's own lists, yet the
  // conversion has to reach its INTO entries.
  XLONG* block = b->node(semQUERY);
  block[semQUERY_tag] = semTAG_QUERY;
  b->link(remote, semTABLE_rpViewTree, block);
  XLONG* e2 = b->node(semREDUNDANT, 2);
  XLONG* e1 = b->node(semREDUNDANT, 2);
  // These entries hold absolute addresses, unlike the relative links made by link(). They name y
  // before x, so the numbers expected are 1 and then 0, which shows that each comes from the
  // symbol and not from the entry's position.
  e1[0] = reinterpret_cast<XLONG>(y);
  e1[1] = reinterpret_cast<XLONG>(e2);
  e2[0] = reinterpret_cast<XLONG>(x);
  b->link(block, semQUERY_rpInto, e1);
  semCST_t* cst = semConvertCST(&env_, root(), b->mob());
  EXPECT_EQ(e1[0], 1);
  EXPECT_EQ(e2[0], 0);
  EXPECT_EQ(cst[0].sRefs, 1);
  EXPECT_EQ(cst[1].sRefs, 1);
  EXPECT_EQ(remote[semTABLE_tin], 0);
}

TEST_F(Compact, SubqueriesAreNumberedInListOrder) {
  XLONG* s1 = b->node(semQUERY);
  XLONG* s2 = b->node(semQUERY);
  s1[semQUERY_tag] = s2[semQUERY_tag] = semTAG_QUERY;
  s1[semQUERY_nOuterRefDepth] = 1;
  s2[semQUERY_quantifier] = 7;
  // The second subquery is chained behind the first through the same word that starts the list at
  // the root. The count at the root is kept by hand.
  b->link(q, semQUERY_rpQSL, s1);
  b->link(s1, semQUERY_rpQSL, s2);
  q[semQUERY_nSubqueries] = 2;
  semCopyInfo info{nullptr, b->mob(), &env_, nullptr, 0, 0, nullptr};
  semQST_t* qst = semConvertQST(&env_, root(), &info);
  EXPECT_EQ(at<semQST_t>(semQUERY_rpQST), qst);
  EXPECT_EQ(s1[semQUERY_qsn], 0);
  EXPECT_EQ(s2[semQUERY_qsn], 1);
  // The flags depend on the outer reference depth: s1 with depth 1 gets 2, s2 with none gets 1.
  EXPECT_EQ(qst[0].flags, 2);
  EXPECT_EQ(qst[1].flags, 1);
  EXPECT_EQ(qst[1].quantifier, 7);
  // rpSubquery is counted from its own record, not from the root or the start of the array.
  EXPECT_EQ(reinterpret_cast<char*>(&qst[1]) + qst[1].rpSubquery, reinterpret_cast<char*>(s2));
  EXPECT_EQ(qst[0].SubqTin, -1);
  EXPECT_EQ(s1[semQUERY_rpQST], 0);  // only the root holds symbol tables
}

// Each death statement runs in a child process, so the nodes it adds never reach the parent and
// every block starts again with empty lists.
TEST_F(Compact, BrokenTreesAreFatal) {
  EXPECT_DEATH(
      {
        table(9, 'B', 0);
        col(5, 1, 1);  // its table is not in the list
        semConvertCST(&env_, root(), b->mob());
      },
      "Assertion failure");
  EXPECT_DEATH(
      {
        table(9, 'B', 0);
        semCSTNode_t* c = col(0, 1, 1);
        auto* o = reinterpret_cast<semCSTNode_t*>(b->node(semCSL));
        o->scsn = -1;
        outer(c, o);  // an outer column without a number
        semConvertCST(&env_, root(), b->mob());
      },
      "Assertion failure");
  EXPECT_DEATH(
      {
        q[semQUERY_tag] = semTAG_PSM_EXPR;
        semConvertCST(&env_, root(), b->mob());
      },
      "Assertion failure");
}

// Statements compacted into an output memory object of their own.
class CompactTree : public Compact {
 public:
  // Compact::SetUp makes the root that table and col append to, so it has to run first.
  void SetUp() override {
    Compact::SetUp();
    out = mobInstantiate(&env_, 64, 64, x_CallHeap);
    table(9, 'B', 0);
    a = col(0, 1, 1);
    a->stype = 0x2080000;
  }
  // Without arg the aggregate has no column, as for a count. The number stays -1 until compaction
  // assigns it, and the link back to q names the statement it belongs to.
  XLONG* aggregate(XLONG kind, semCSTNode_t* arg) {
    XLONG* g = b->node(semAGGRLIST, 8);
    g[0] = semTAG_PAGG;
    g[semAGGRLIST_op] = 5;
    g[semAGGRLIST_parameterType] = kind;
    g[semAGGRLIST_resultType] = 0x2080000;
    g[semAGGRLIST_asn] = -1;
    if (arg) b->link(g, semCOLAGGR_rpCSL, arg);
    b->link(g, semAGGRLIST_rpQuery, q);
    return g;
  }
  MOB out = nullptr;
  semCSTNode_t* a = nullptr;

  // Follows a link stored in a node. Such links are relative to the node holding them, so the same
  // word means another place if the node is moved alone.
  static XLONG* linked(XLONG* node, XLONG word) {
    return reinterpret_cast<XLONG*>(reinterpret_cast<char*>(node) + node[word]);
  }
  // SELECT a + 1; with nested, the 1 sits in an expression header of its own.
  void checkProjection(bool nested) {
    XLONG* one = num(1);
    XLONG* p = b->node(semPROJEXPR);
    XLONG* sum = binary(51, a, nested ? header(one) : one);
    sum[3] = 77;  // an extra field: copied with the node
    b->link(p, semPROJEXPR_rpExpr, header(sum));
    b->link(q, semQUERY_rpProj, p);
    semCompactTree(&env_, root(), out);

    EXPECT_EQ(q[semQUERY_bOptimizerForm], 1);
    XLONG* h = linked(p, semPROJEXPR_rpExpr);
    // The projection node stays where it was; only its expression moves, and its link must now
    // lead into the output object.
    ASSERT_TRUE(mobAddrCheck(out, h));
    // A function takes three words plus the extra fields of its operator; leaving those out would
    // lose the 77 set above.
    const XLONG funcBytes = 8 * (3 + semGetNumOfExtraOpFields(51));
    const XLONG pconBytes = semPconSize(0x2080000);
    EXPECT_EQ(h[0], 2105);
    EXPECT_EQ(h[2], 48);
    // The size covers what follows the six-word header: the function, a three-word column
    // reference and the constant. A nested header would make it larger, so this one value serves
    // both variants.
    EXPECT_EQ(h[5], funcBytes + 24 + pconBytes);
    XLONG* f = h + 6;  // contiguous behind the header
    EXPECT_EQ(h[semPSM_EXPR_rpExpr], 48);
    EXPECT_EQ(f[0], 51);
    EXPECT_EQ(f[3], 77);
    XLONG* c = linked(f, semBINARY_FUNC_rpLeft);
    EXPECT_EQ(c, f + funcBytes / 8);
    EXPECT_EQ(c[0], 2107);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 0x2080000);
    // The constant lies right behind the left operand in either variant, so nothing is left of a
    // nested header between them.
    XLONG* k = linked(f, semBINARY_FUNC_rpRight);
    EXPECT_EQ(k, c + 3);
    EXPECT_EQ(k[semPCON_value], 1);
    EXPECT_EQ(at<semCST_t>(semQUERY_rpCST)[0].sRefs, 1);
  }
};

TEST_F(CompactTree, ProjectionBecomesOneBlockBehindItsHeader) { checkProjection(false); }

TEST_F(CompactTree, NestedHeaderIsNotCopied) { checkProjection(true); }

TEST_F(CompactTree, CompactedInItsOwnObjectSwizzlesAndWalksTheSameInTheCopy) {
  XLONG* p = b->node(semPROJEXPR);
  b->link(p, semPROJEXPR_rpExpr, header(binary(51, a, num(1))));
  b->link(q, semQUERY_rpProj, p);
  semCompactTree(&env_, root(), b->mob());
  // With several blocks, a difference of addresses is not an offset in the flat copy, which is
  // what makes the comparison below worth something.
  ASSERT_GT(mobFragments(b->mob()), 2);
  // In place, a node's place is its virtual address; in the copy, its offset.
  struct Ctx {
    std::string text;
    envblock* env;
    MOB mob;
    const char* base;
  };
  // Records each node's type and place in walking order. It captures nothing and gets its state
  // through the info pointer.
  auto visit = [](char* node, semNodeType_t type, char*, semNodeType_t, XLONG*, semOrder_t, void* info) {
    auto* c = static_cast<Ctx*>(info);
    const int64_t at = c->mob ? mobVirtualAddr(c->env, c->mob, node) : node - c->base;
    c->text += std::to_string(static_cast<int>(type)) + "@" + std::to_string(at) + " ";
    return semContinue;
  };
  Ctx inPlace{"", &env_, b->mob(), nullptr};
  // Walked before swizzling, which adapts the links to the flat copy.
  semWalkTree(&env_, root(), semROOT, visit, &inPlace, semPreOrder, semRelativePtr, nullptr);
  semSwizzleTree(&env_, root(), b->mob());
  std::vector<char> buf(static_cast<size_t>(mobVirtualSize(b->mob())));
  mobCopy(&env_, b->mob(), buf.data());
  Ctx copy{"", &env_, nullptr, buf.data()};
  // The root's place in the buffer is its virtual address in the memory object.
  semWalkTree(&env_, buf.data() + mobVirtualAddr(&env_, b->mob(), q), semROOT, visit, &copy, semPreOrder,
              semRelativePtr, nullptr);
  EXPECT_EQ(copy.text, inPlace.text);
  // Guards against two walks that agree only because both stopped early: the column reference deep
  // in the expression must have been visited.
  EXPECT_NE(inPlace.text.find(std::to_string(static_cast<int>(semPCOL)) + "@"), std::string::npos);
}

// The stored form of SELECT 7: a statement in one memory object of several
// blocks, compacted into it, swizzled and copied flat. The expression's
// original nodes lie elsewhere, as they would in a discarded object.
TEST_F(CompactTree, StoredFormIsByteExact) {
  static_assert(std::endian::native == std::endian::little);
  // The offsets below rest on this size: the constant starts at 536 and ends at 576, which is 72
  // words.
  ASSERT_EQ(semPconSize(0x2080000), 40);
  NodeBuilder stored(&env_, 64);
  XLONG* root = stored.node(semQUERY);
  root[semQUERY_tag] = semTAG_QUERY;
  XLONG* p = stored.node(semPROJEXPR);
  stored.link(root, semQUERY_rpProj, p);
  b->link(p, semPROJEXPR_rpExpr, header(num(7)));
  semCompactTree(&env_, reinterpret_cast<char*>(root), stored.mob());
  ASSERT_GT(mobFragments(stored.mob()), 1);
  semSwizzleTree(&env_, reinterpret_cast<char*>(root), stored.mob());
  std::vector<XLONG> got(static_cast<size_t>(mobVirtualSize(stored.mob())) / 8);
  // The division above drops a remainder, so this makes sure that the size is a whole number of
  // words.
  ASSERT_EQ(got.size() * 8, static_cast<size_t>(mobVirtualSize(stored.mob())));
  mobCopy(&env_, stored.mob(), got.data());

  // Byte offsets: query block 0 (52 words), projection 416 (9 words),
  // header image 488 (6 words), constant image 536 (5 words), end 576.
  std::vector<XLONG> want(72, 0);
  // An index is the byte offset divided by 8: the projection at 416 is word 52, the header at 488
  // word 61, the constant at 536 word 67. Words not set here must be zero.
  want[0] = semTAG_QUERY;      // tag
  want[1] = 416;       // rpProj
  want[24] = 1;        // bOptimizerForm
  want[52] = 2125;     // projection tag
  want[54] = 72;       // its expression: 488 - 416
  want[61] = 2105;     // header
  want[63] = 48;       // rpBase
  want[65] = 48;       // rpExpr: the constant right behind
  want[66] = 40;       // exprSize
  want[67] = 1043;     // constant
  want[68] = 0x2080000;
  want[70] = 7;
  EXPECT_EQ(got, want);
}

TEST_F(CompactTree, ExpressionAloneBehindItsHeader) {
  XLONG* f = binary(51, num(2), num(3));
  // No statement is involved here: the call returns the new header itself, placed in the output
  // object with the function and both constants behind it.
  auto* h = reinterpret_cast<XLONG*>(semCompactExpression(&env_, reinterpret_cast<char*>(header(f)), out));
  ASSERT_TRUE(mobAddrCheck(out, h));
  const XLONG funcBytes = 8 * (3 + semGetNumOfExtraOpFields(51));
  EXPECT_EQ(h[2], 48);
  EXPECT_EQ(h[5], funcBytes + 2 * semPconSize(0x2080000));
  EXPECT_EQ(linked(h, semPSM_EXPR_rpExpr), h + 6);
  EXPECT_EQ(linked(h + 6, semBINARY_FUNC_rpRight)[semPCON_value], 3);
}

TEST_F(CompactTree, AggregatesAndTheirColumns) {
  XLONG* byCol = aggregate(2107, a);
  XLONG* count = aggregate(0, nullptr);
  b->link(q, semQUERY_rpASL, byCol);
  b->link(byCol, semAGGRLIST_next, count);
  q[semQUERY_nAggs] = 2;
  // These two mark where the statement's own symbols begin. They come out as numbers: count is the
  // second aggregate, giving 1, and a the first column, giving 0.
  b->link(q, semQUERY_rpASLBlock, count);
  b->link(q, semQUERY_rpCSLBlock, a);
  // SELECT a, SUM(a)
  XLONG* pc = b->node(semPROJCOL);
  b->link(pc, semPROJCOL_rpColSym, a);
  XLONG* pa = b->node(semPROJAGG);
  b->link(pa, semPROJAGG_rpAggSym, byCol);
  b->link(pc, semPROJNODE_next, pa);
  b->link(q, semQUERY_rpProj, pc);
  semCompactTree(&env_, root(), out);

  EXPECT_EQ(byCol[semAGGRLIST_asn], 0);
  EXPECT_EQ(count[semAGGRLIST_asn], 1);
  EXPECT_EQ(q[semQUERY_firstASN], 1);
  EXPECT_EQ(q[semQUERY_firstCSN], 0);
  // The words that linked to the symbols now hold their numbers, 0 for the column and 0 for the
  // aggregate.
  EXPECT_EQ(pc[0], 2168);
  EXPECT_EQ(pc[semPROJCOL_rpColSym], 0);
  EXPECT_EQ(pa[0], 2163);
  EXPECT_EQ(pa[semPROJAGG_rpAggSym], 0);
  auto* ast = at<optAST_t>(semQUERY_rpAST);
  // An aggregate over a column stores the column's number as its parameter; the one without an
  // argument has parameter type 0 and offset -1.
  EXPECT_EQ(ast[0].lParm, 0);
  EXPECT_EQ(ast[0].lParmType, 2107);
  EXPECT_EQ(ast[1].lParmType, 0);
  EXPECT_EQ(ast[1].lAttOff, -1);
  EXPECT_EQ(at<semCST_t>(semQUERY_rpCST)[0].sRefs, 2);  // the projection and the aggregate's argument
}

}  // namespace

// A constant shorter than its whole words: its image ends in zero bytes,
// whatever the output object's memory held before (a plan copies the image
// as it lies). The object's block is filled with a pattern, and so is the
// source node's tail beyond the constant's size.
TEST_F(CompactTree, ShortConstantsEndInZeroBytes) {
  std::vector<char> block(4096, '\xA5');
  MOB filled = mobCreate(&env_, block.data(), static_cast<int64_t>(block.size()), block.data(), 4096, x_CallHeap);
  const struct {
    XLONG type;
    const char* value;  // the bytes after the null word
    size_t valueBytes;
  } cases[] = {
      {0x2020000, "\x07\x00", 2},          // SMALLINT 7: 34 bytes
      {0x40000001, "x", 2},                // CHAR(1) 'x': 34 bytes
      {0x40000004, "abcd", 5},             // CHAR(4): 37 bytes
      {0x60000002, "\x02\0\0\0ab", 7},     // VARCHAR(2) 'ab': 39 bytes
  };
  for (const auto& c : cases) {
    const XLONG size = semPconSize(c.type);
    // Rounds up to whole words: 34 and 37 both become 40, leaving tails of six and three bytes.
    const XLONG room = (size + 7) & ~XLONG{7};
    // A case without a tail would prove nothing, so each type must have one.
    ASSERT_NE(size, room) << c.type;
    XLONG* k = b->node(semPCON, room / 8);
    memset(reinterpret_cast<char*>(k) + size, 0x5A, static_cast<size_t>(room - size));
    k[semPCON_type] = c.type;
    memcpy(&k[semPCON_value], c.value, c.valueBytes);
    // Everything up to the constant's size must match the source; only the tail is expected to
    // change, from the pattern to zeros.
    std::vector<XLONG> want(k, k + room / 8);
    memset(reinterpret_cast<char*>(want.data()) + size, 0, static_cast<size_t>(room - size));

    auto* h = reinterpret_cast<XLONG*>(semCompactExpression(&env_, reinterpret_cast<char*>(header(k)), filled));
    ASSERT_TRUE(mobAddrCheck(filled, h)) << c.type;
    // The header gives the rounded size, so the zeroed tail counts as part of the expression.
    EXPECT_EQ(h[5], room) << c.type;
    XLONG* image = linked(h, semPSM_EXPR_rpExpr);
    EXPECT_EQ(std::vector<XLONG>(image, image + room / 8), want) << c.type;
  }
  // Released while the vector whose memory it was laid over still exists.
  mobFree(&env_, filled, false);
}
