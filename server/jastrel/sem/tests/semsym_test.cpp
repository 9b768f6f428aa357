/*
 * These tests drive the symbol lists of semantic analysis (variables, exceptions, diagnostics
 * areas, labels, columns) and the steps that fill a column node or find a table in the dictionary.
 * The insert calls return the head of the list, which has to be passed to the next call. Variable
 * lookups start at that head, so a newer entry hides an older one of the same name, and ending a
 * block uncovers it again. The fixture puts a fake dictionary beside the node builder and counts
 * its pins, so a lookup that keeps a descriptor shows up.
 */
#include "server/jastrel/sem/tree/semsym.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/dd/testing/ddfake.h"
#include "server/jastrel/sem/tree/semfrom.h"
#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/sem/tests/node_test.h"
#include "server/jastrel/util/except.h"

namespace {

class SymTab : public NodeTest {
 public:
  void SetUp() override {
    // The base comes first because the fake dictionary is set up on its env_; TearDown undoes the
    // two in reverse order.
    NodeTest::SetUp();
    ddFakeInit(&env_);
  }
  void TearDown() override {
    ddFakeReset(&env_);
    NodeTest::TearDown();
  }
  // Returns the new head, which is also the entry just made, so callers use the result both as the
  // list and as the variable.
  semVSTNode_t* declare(semVSTNode_t* tab, const char* name, XLONG block, XLONG type = 5) {
    return semInsertVar(semFillinNode(&env_, name, type, semVST_LOCAL, block), tab);
  }
  // Error code of what fn raised, 0 when it returned.
  template <typename Fn>
  int64_t raised(Fn fn) {
    excStatus_t st{};
    int64_t code = 0;
    excTry(
        &stack_, st, fn,
        [&](excStatus_t& s) {
          // The code is read only from an excERROR; a raise of another type leaves 0, the same
          // result as a normal return.
          if (s.eType == excERROR) code = reinterpret_cast<struct excERROR*>(s.peType)->error;
          s.peType = nullptr;
        },
        excNoFinally);
    return code;
  }
  // The three TableId words are column number, table number and a fixed 3, which
  // FillColNodeFromTheDescription expects back as LocId. The name is copied without a length
  // check, so it must fit acName.
  ddColumn column(const char* name, XLONG flags, XLONG colNo, XLONG tableNo) {
    ddColumn c{};
    strcpy(c.acName, name);
    c.sFlags = flags;
    c.TableId[0] = colNo;
    c.TableId[1] = tableNo;
    c.TableId[2] = 3;
    c.stype = 0x2080000;
    c.lAid = 70;
    c.lDomainId = 11;
    return c;
  }
  semCSTNode_t* col(XLONG tin, const char* name) {
    semCSTNode_t* c = semInitCST(&env_);
    c->shInstanceNum = tin;
    strcpy(c->ColName, name);
    return c;
  }
};

std::string names(semCSTNode_t* head) {
  std::string s;
  for (semCSTNode_t* c = head; c; c = semNextCol(c)) s += c->ColName;
  return s;
}

TEST_F(SymTab, FirstSlotIsOneInAFunctionAndZeroInAProcedure) {
  // A non-zero second argument makes semInitVST start the list with an entry, so p follows it in
  // slot 1. With 0 the list starts empty and p takes slot 0.
  semVSTNode_t* fn = declare(semInitVST(&env_, 7), "p", 0);
  semVSTNode_t* proc = declare(semInitVST(&env_, 0), "p", 0);
  EXPECT_EQ(fn->lOffset, 1);
  EXPECT_NE(fn->next, nullptr);  // slot 0 holds the return value
  EXPECT_EQ(proc->lOffset, 0);
  EXPECT_EQ(proc->next, nullptr);
  semVSTNode_t* q = declare(proc, "q", 0);
  EXPECT_EQ(q->lOffset, 1);
  EXPECT_EQ(q->pTypeDesc->stype, 5);
  EXPECT_EQ(q->pTypeDesc->sFlags, 1);
}

TEST_F(SymTab, ScopesHideRedeclareAndEnd) {
  semVSTNode_t* t = declare(semInitVST(&env_, 0), "x", 0);  // parameter of block 0
  semVSTNode_t* outer = t = declare(t, "a", 1);
  t = declare(t, "A", 2);  // hides the outer "a"
  semVSTNode_t* inner = t;
  EXPECT_EQ(semLookUp("a", t), inner);

  // These two nodes are filled in but not inserted. They use up no slot, which is why "b" below
  // still gets slot 3 after x, a and A took 0 to 2.
  semVSTNode_t* twice = semFillinNode(&env_, "a", 5, semVST_LOCAL, 2);
  semVSTNode_t* nested = semFillinNode(&env_, "a", 5, semVST_LOCAL, 3);
  EXPECT_EQ(semChkRedecl(twice, t), 1);
  EXPECT_EQ(semChkRedecl(nested, t), 0);

  semInvalidateLocal(2, t, nullptr, nullptr);
  EXPECT_EQ(semLookUp("A", t), outer);
  EXPECT_EQ(inner->lOffset, 2);  // ended entries keep their slots
  semVSTNode_t* b = t = declare(t, "b", 1);
  EXPECT_EQ(b->lOffset, 3);
  // Block 4 lies above the level 2 that is ended next, so "c" goes although its block number is
  // not 2 itself.
  t = declare(t, "c", 4);
  // The walk stops at "b", the first entry of a lower block.
  semInvalidateLocal(2, t, nullptr, nullptr);
  EXPECT_EQ(semLookUp("B", t), b);
  EXPECT_EQ(semLookUp("c", t), nullptr);
  EXPECT_EQ(semLookUp("x", t)->lOffset, 0);

  // The local b hides the fixture's builder, hence this->b.
  auto* ref = semBldSymbol(&env_, b, this->b->mob());
  EXPECT_EQ(ref->lOffset, 3);
  EXPECT_EQ(ref->stype, 5);
}

TEST_F(SymTab, ExceptionsAndDiagnosticsAreasEndWithTheirBlock) {
  semEXTNode_t named{};
  named.exceptName = const_cast<char*>("Overdrawn");
  named.sqlcode = -1;
  named.labelnum = 1;
  named.svalid = 1;
  strcpy(named.sqlstate, "45000");
  semEXTNode_t general{};
  general.sqlcode = semNOTFOUND;
  general.labelnum = 2;
  general.svalid = 1;
  // The caller's nodes are linked themselves, not copies, as the lookups below give back their
  // addresses; they must outlive the list.
  semEXTNode_t* ex = semInsertEx(&named, nullptr);
  ex = semInsertEx(&general, ex);
  EXPECT_EQ(named.lOffset, 0);
  EXPECT_EQ(general.lOffset, 1);
  EXPECT_EQ(semLookUpEx("OVERDRAWN", ex, semEX_BY_NAME), &named);
  EXPECT_EQ(semLookUpEx("45000", ex, semEX_BY_STATE), &named);
  EXPECT_EQ(semLookUpOther(semNOTFOUND, ex), &general);

  semDiagVar d1{const_cast<char*>("da"), 1, 1, nullptr};
  semDiagVar d2{const_cast<char*>("db"), 1, 2, nullptr};
  semDiagVar* diag = semInsertDiagVar(&d2, semInsertDiagVar(&d1, nullptr));
  EXPECT_EQ(semLookupDiagVar("DA", diag), &d1);

  // Ending level 2 takes the general handler with label number 2 and the area "db". The entries
  // numbered 1 stay and can still be found.
  semInvalidateLocal(2, nullptr, ex, diag);
  EXPECT_EQ(semLookUpOther(semNOTFOUND, ex), nullptr);
  EXPECT_EQ(semLookUpEx("overdrawn", ex, semEX_BY_NAME), &named);
  EXPECT_EQ(semLookupDiagVar("db", diag), nullptr);
  EXPECT_EQ(semLookupDiagVar("da", diag), &d1);
}

TEST_F(SymTab, LabelsAreAStack) {
  SemanHdr h{};
  EXPECT_EQ(popLabel(&h), nullptr);
  pushLabel(&env_, &h, "outer", 0);
  pushLabel(&env_, &h, " ", 1);
  // The same name as the bottom label, apart from case: the lookup starts at the top and finds
  // offset 2, and after the pop it passes the blank label and finds offset 0.
  pushLabel(&env_, &h, "Outer", 2);
  EXPECT_EQ(semlookupStack(&h, "OUTER")->soffset, 2);
  EXPECT_EQ(popLabel(&h)->soffset, 2);
  EXPECT_EQ(semlookupStack(&h, "outer")->soffset, 0);
  EXPECT_EQ(semlookupStack(&h, "none"), nullptr);
}

TEST_F(SymTab, InsertColKeepsInstanceOrder) {
  // A column goes behind those with its own or a lower instance number and before the first higher
  // one. Instance 2 passes a and b (both 1) and stops before c (3), giving abXc; instance 1 lands
  // in the same place because equals keep their order of insertion.
  struct Case {
    XLONG tin;
    std::string want;
  } cases[] = {{2, "abXc"}, {1, "abXc"}, {0, "Xabc"}, {3, "abcX"}, {9, "abcX"}};
  for (const Case& k : cases) {
    // Spread over blocks of the memory object: links cross them.
    semCSTNode_t* head = nullptr;
    ddColumn d = column("c", 0x80, 1, 1);
    head = semInsertCol(semFillColNode(&env_, &d, 3, nullptr, b->mob()), head);
    head = semInsertCol(col(1, "a"), head);
    head = semInsertCol(col(1, "b"), head);
    head = semInsertCol(col(k.tin, "X"), head);
    EXPECT_EQ(names(head), k.want) << "instance " << k.tin;
  }
  EXPECT_EQ(semInsertCol(col(4, "Y"), nullptr)->rpNext, 0);
}

TEST_F(SymTab, FillColNodeFromTheDescription) {
  ddFakeAddTable(&env_, "s", "base", 'B', 40, 3);
  ddFakeAddTable(&env_, "s", "view", 'R', 41, 3);
  // Flags 0x40 and 0x80 decide the kind without regard to the table: the first row is a view
  // column on table 40, a base table, and the second a base column on table 41, a view. Without
  // them the kind comes from the dictionary. Column number 4 goes to the id of that kind and the
  // other id is -1. Bit 1 of the description becomes 16 in lFlag.
  struct Case {
    XLONG flags, tableNo;
    XLONG colId, viewColId, lFlag;
  } cases[] = {
      {0x40, 40, -1, 4, 0x100},         // a view column of analysis' own
      {0x80 | 1, 41, 4, -1, 0x200 | 16},  // a base column of analysis' own
      {0, 40, 4, -1, 0},                // looked up: base table
      {1, 41, -1, 4, 16},               // looked up: view
      {0, 99, 4, -1, 0},                // table not found: taken as a base table
  };
  semCSTNode_t* outer = col(0, "o");
  for (const Case& k : cases) {
    ddColumn d = column("Price", k.flags, 4, k.tableNo);
    semCSTNode_t* c = semFillColNode(&env_, &d, 2, outer, b->mob());
    EXPECT_EQ(c->tag, 2167);
    EXPECT_STREQ(c->ColName, "Price");
    EXPECT_EQ(c->sColId, k.colId);
    EXPECT_EQ(c->sViewColId, k.viewColId);
    EXPECT_EQ(c->lFlag, k.lFlag);
    EXPECT_EQ(c->TableId, k.tableNo);
    EXPECT_EQ(c->LocId, 3);
    EXPECT_EQ(c->shInstanceNum, 2);
    EXPECT_EQ(c->lAid, 70);
    EXPECT_EQ(c->DomainId, 11);
    EXPECT_EQ(c->scsn, -1);
    EXPECT_EQ(c->iNumRef, 0);
    EXPECT_EQ(c->rpNext, 0);
    // The outer link is a byte distance from the start of the node, not an address.
    EXPECT_EQ(reinterpret_cast<intptr_t>(c) + c->rpOuterCol, reinterpret_cast<intptr_t>(outer));
  }
  EXPECT_EQ(ddFakePins(), 0);
}

TEST_F(SymTab, CheckTableFindsOrRefuses) {
  ddFakeAddTable(&env_, "sales", "orders", 'B', 40, 3);
  ddTable* t = semCheckTable(&env_, nullptr, " Sales ", "ORDERS");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Obid[0], 40);
  EXPECT_STREQ(t->pszName, "ORDERS");
  EXPECT_EQ(ddFakePins(), 1);
  // A table that was found comes back pinned, and the caller has to release it.
  caUnpin(&env_, t, false);
  diagHeader diag{};
  userctrl user{};
  user.pstDiag = &diag;
  // The condition checked below is recorded through the session's diagnostics header, so one is
  // hung into env_ for the refusal.
  env_.xactive = &user;
  EXPECT_EQ(raised([&] { semCheckTable(&env_, nullptr, "sales", "lines"); }), -28);
  EXPECT_EQ(standinLastCond().sqlstate, "90400");
  EXPECT_EQ(standinLastCond().objtype, 10);
  EXPECT_EQ(standinLastCondObjname(), "lines");
  EXPECT_EQ(ddFakePins(), 0);
  // user and diag live in this function, so env_ must not point to them once it returns.
  env_.xactive = nullptr;
}

TEST_F(SymTab, NullInsertionIsFatal) {
  // A null node or description stops the process instead of raising an error, so raised() cannot
  // catch it and a death test is needed.
  EXPECT_DEATH(semInsertCol(nullptr, nullptr), "Assertion failure");
  EXPECT_DEATH(semInsertVar(nullptr, nullptr), "Assertion failure");
  EXPECT_DEATH(semFillColNode(&env_, nullptr, 0, nullptr, b->mob()), "Assertion failure");
}

TEST(TableKinds, OnlyViewsAndDerivedTablesAreNotBase) {
  for (char c : std::string("BSLNZY")) EXPECT_TRUE(IsTableBase(c)) << c;
  for (char c : std::string("QRU")) EXPECT_FALSE(IsTableBase(c)) << c;
}

TEST(ExtraOpFields, TableOfOperators) {
  // The count does not follow from a range of codes: 26 has four extra fields and 27 none, 1207
  // has two and 1209 none.
  struct Case {
    XLONG op;
    int fields;
  } cases[] = {{1, 4},    {3, 0},    {5, 4},    {26, 4},   {27, 0},   {1057, 4}, {1158, 3}, {1211, 3},
               {75, 2},   {1207, 2}, {50, 0},   {51, 1},   {54, 1},   {71, 1},   {74, 1},   {1185, 1},
               {1187, 1}, {5707, 0}, {5709, 0}, {5727, 0}, {5730, 1}, {0, 0},    {1209, 0}};
  for (const Case& k : cases) EXPECT_EQ(semGetNumOfExtraOpFields(k.op), k.fields) << k.op;
}

}  // namespace
