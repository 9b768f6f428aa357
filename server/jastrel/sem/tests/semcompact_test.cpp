#include "server/jastrel/sem/semcompact.h"

#include <gtest/gtest.h>

#include <cstring>

#include "server/jastrel/sem/tests/node_test.h"
#include "server/jastrel/util/except.h"

namespace {

class Compact : public NodeTest {
 public:
  void SetUp() override {
    NodeTest::SetUp();
    q = b->node(semQUERY);
    q[semQUERY_tag] = 2014;
  }
  // Appends a table to the statement's table list.
  XLONG* table(XLONG tag, char type, XLONG tin) {
    XLONG* t = b->node(tag == 133 ? semMETATABLE : semTABLE);
    t[0] = tag;
    t[semTABLE_tin] = tin;
    if (tag == 9) t[semTABLE_type] = type;
    if (last_) b->link(last_, semTABLE_rpNextTable, t);
    else b->link(q, semQUERY_rpTableList, t);
    last_ = t;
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
    c->lAid = 100 + colId;
    c->scsn = -1;
    if (lastCol_) b->link(reinterpret_cast<XLONG*>(lastCol_), 1, c);
    else b->link(q, semQUERY_rpCSL, c);
    lastCol_ = c;
    q[semQUERY_nCols]++;
    return c;
  }
  void outer(semCSTNode_t* c, const void* to) { b->link(reinterpret_cast<XLONG*>(c), 2, to); }
  template <typename T>
  T* at(XLONG word) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(q) + q[word]);
  }
  char* root() { return reinterpret_cast<char*>(q); }
  XLONG* q = nullptr;
  XLONG* last_ = nullptr;
  semCSTNode_t* lastCol_ = nullptr;
};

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
  EXPECT_EQ(t0[semTABLE_tin], 0);
  EXPECT_EQ(derived[semTABLE_tin], 1);  // no number of its own
  EXPECT_EQ(t2[semTABLE_tin], 1);
  EXPECT_EQ(meta[semMETATABLE_tin], 2);
  EXPECT_EQ(q[semQUERY_nTins], 3);
  XLONG* info = at<XLONG>(semQUERY_rpTableInfoTable);
  EXPECT_EQ(info[0], 9);
  EXPECT_EQ(info[1], 9);
  EXPECT_EQ(info[2], 133);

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
  XLONG* block = b->node(semQUERY);
  block[semQUERY_tag] = 2014;
  b->link(remote, semTABLE_rpViewTree, block);
  XLONG* e2 = b->node(semREDUNDANT, 2);
  XLONG* e1 = b->node(semREDUNDANT, 2);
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
  s1[semQUERY_tag] = s2[semQUERY_tag] = 2014;
  s1[semQUERY_nOuterRefDepth] = 1;
  s2[semQUERY_quantifier] = 7;
  b->link(q, semQUERY_rpQSL, s1);
  b->link(s1, semQUERY_rpQSL, s2);
  q[semQUERY_nSubqueries] = 2;
  semCopyInfo info{nullptr, b->mob(), &env_, nullptr, 0};
  semQST_t* qst = semConvertQST(&env_, root(), &info);
  EXPECT_EQ(at<semQST_t>(semQUERY_rpQST), qst);
  EXPECT_EQ(s1[semQUERY_qsn], 0);
  EXPECT_EQ(s2[semQUERY_qsn], 1);
  EXPECT_EQ(qst[0].flags, 2);
  EXPECT_EQ(qst[1].flags, 1);
  EXPECT_EQ(qst[1].quantifier, 7);
  EXPECT_EQ(reinterpret_cast<char*>(&qst[1]) + qst[1].rpSubquery, reinterpret_cast<char*>(s2));
  EXPECT_EQ(qst[0].SubqTin, -1);
  EXPECT_EQ(s1[semQUERY_rpQST], 0);  // only the root holds symbol tables
}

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
        q[semQUERY_tag] = 2105;
        semConvertCST(&env_, root(), b->mob());
      },
      "Assertion failure");
}

}  // namespace
