/*
 * Checks the walk over semantic trees: which visits it reports, in what order, with which parent
 * and link, and how a callback's answers steer it. Trees are built by hand from the fixture's node
 * builder, walked with a recording callback, and the resulting text is compared with a literal.
 * Random trees are also walked by a plain recursive model that hears the same answers, and the two
 * texts must agree. Further tests cover trees the walk must refuse, and very deep ones walked and
 * compared on a thread with a small stack.
 */
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semwalk.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <random>
#include <string>

#include "engine/tst/harness/harness.h"
#include "server/jastrel/sem/tree/semcmp.h"
#include "server/jastrel/sem/tests/node_test.h"
#include "server/jastrel/util/except.h"

namespace {

// The names come from the node definition list itself: each kind of record is mapped to the same
// macro, which stores the type's spelling at the index of its value. A new kind of record in that
// list needs a line here too, or the table does not compile.
std::string type_name(semNodeType_t t) {
  static const char* const names[semNODE_TYPE_RECORDS] = {
#define NAME(value, type, ...) [value] = #type,
#define REAL NAME
#define CSTRUCT NAME
#define EXCEPTIONAL NAME
#define SELF NAME
#define ARRAY NAME
#define VIRTUAL NAME
#define VIRTCODE NAME
#include "server/jastrel/sem/tree/semnodes.def"
#undef NAME
  };
  // The type needs a record in the definition list. A value without one has a null entry, which
  // cannot be made into a string.
  return names[t];
}

// What a walk reported: one line per visit, "order type <- parent @link",
// the link as the word index in the parent ("-" for none).
struct Log {
  std::string text;
  // Left empty, it stands for semContinue at every visit.
  std::function<semWalkDir_t(char*, semNodeType_t, semOrder_t)> answer;
};

// The callback for the hand-written cases; info carries the Log. The line is written before the
// answer is asked for, so a visit that stops the descent still shows in the text.
semWalkDir_t record(char* node, semNodeType_t type, char* parent, semNodeType_t ptype, XLONG* link, semOrder_t mode,
                    void* info) {
  auto* log = static_cast<Log*>(info);
  // The byte distance from parent to link, divided by the word size of 8, is the word index: a
  // link 16 bytes into its parent prints as @2.
  std::string at = link && parent ? std::to_string((reinterpret_cast<char*>(link) - parent) / 8) : "-";
  log->text += std::string(mode == semPreOrder ? "pre " : "post ") + type_name(type) + " <- " + type_name(ptype) +
               " @" + at + "\n";
  return log->answer ? log->answer(node, type, mode) : semContinue;
}

class Walker : public NodeTest {
 public:
  // Runs one walk and returns its text. The Log lives on this call's stack and is used only while
  // the walk runs, so each call starts from an empty text.
  std::string walk(char* root, semNodeType_t type, semOrder_t mode = semPreOrder,
                   std::function<semWalkDir_t(char*, semNodeType_t, semOrder_t)> answer = {}) {
    Log log{"", std::move(answer)};
    semWalkTree(&env_, root, type, record, &log, mode, semRelativePtr, nullptr);
    return log.text;
  }
  char* c(XLONG* n) { return reinterpret_cast<char*>(n); }
  // The projection a + 1 over a column list entry.
  XLONG* projection() {
    // The expression hangs below a header node, which adds the semPSM_EXPR level to the expected
    // visits: projection, header, function, then the two operands.
    XLONG* col = b->node(semCSL);
    XLONG* p = b->node(semPROJEXPR);
    b->link(p, semPROJEXPR_rpExpr, header(binary(51, col, num(1))));
    return p;
  }
};

TEST_F(Walker, VisitSequences) {
  struct Case {
    const char* name;
    std::function<std::string(Walker&)> run;
    const char* expect;
  };
  // One node can give several lines, because a virtual type is reported before the type it
  // resolves to. In the first case semPROJFIELD, semPROJNODE and semPROJEXPR are the same node
  // with the same parent and link. The expected text fixes these steps as well as the order of
  // nodes.
  Case cases[] = {
      {"projection a + 1", [](Walker& w) { return w.walk(w.c(w.projection()), semPROJFIELD); },
       "pre semPROJFIELD <- no_type @-\n"
       "pre semPROJNODE <- no_type @-\n"
       "pre semPROJEXPR <- no_type @-\n"
       "pre semPSM_EXPR <- semPROJEXPR @2\n"
       "pre semEXPR <- semPSM_EXPR @4\n"
       "pre semBUILTIN_FUNCTION <- semPSM_EXPR @4\n"
       "pre semBINARY_FUNC <- semPSM_EXPR @4\n"
       "pre semEXPR <- semBINARY_FUNC @1\n"
       "pre semCSL <- semBINARY_FUNC @1\n"
       "pre semEXPR <- semBINARY_FUNC @2\n"
       "pre semPCON <- semBINARY_FUNC @2\n"},
      {"range with equal bounds",
       [](Walker& w) {
         XLONG* r = w.b->node(semPREDRANGE);
         // Both bounds link to one node. It is reported once, through the high link at word 4, and
         // the low link at word 3 gives no visit.
         XLONG* bound = w.header(w.num(7));
         w.b->link(r, semPREDRANGE_rpCol, w.b->node(semCSL));
         w.b->link(r, semPREDRANGE_rpLoValue, bound);
         w.b->link(r, semPREDRANGE_rpHiValue, bound);
         return w.walk(w.c(r), semBOOLEANOP);
       },
       "pre semBOOLEANOP <- no_type @-\n"
       "pre semPREDRANGE <- no_type @-\n"
       "pre semCSTNODE <- semPREDRANGE @1\n"
       "pre semEXPR_OPT_HDR <- semPREDRANGE @4\n"
       "pre semPSM_EXPR <- semPREDRANGE @4\n"
       "pre semEXPR <- semPSM_EXPR @4\n"
       "pre semPCON <- semPSM_EXPR @4\n"},
      {"range with its indicator set",
       [](Walker& w) {
         XLONG* r = w.b->node(semPREDRANGE);
         r[semPREDRANGE_csn] = 3;
         // With the indicator set, no column is visited. The bounds are different nodes here, so
         // both are reported, low before high. They also lack a header, so semEXPR_OPT_HDR leads
         // straight to semEXPR.
         r[semPREDRANGE_indicator] = 1;
         w.b->link(r, semPREDRANGE_rpLoValue, w.num(1));
         w.b->link(r, semPREDRANGE_rpHiValue, w.num(9));
         return w.walk(w.c(r), semPREDRANGE);
       },
       "pre semPREDRANGE <- no_type @-\n"
       "pre semEXPR_OPT_HDR <- semPREDRANGE @3\n"
       "pre semEXPR <- semPREDRANGE @3\n"
       "pre semPCON <- semPREDRANGE @3\n"
       "pre semEXPR_OPT_HDR <- semPREDRANGE @4\n"
       "pre semEXPR <- semPREDRANGE @4\n"
       "pre semPCON <- semPREDRANGE @4\n"},
      {"AND of three items",
       [](Walker& w) {
         // Five words hold the two fixed ones and three items, the items starting at word 2. The
         // walk takes their number from nItems, so that word has to match the links filled in
         // below.
         XLONG* a = w.b->node(semPANDN, 5);
         a[semPANDN_nItems] = 3;
         for (int i = 0; i < 3; i++) {
           XLONG* p = w.b->node(semPREDEXPR);
           p[semPREDEXPR_op] = 5 + i;
           w.b->link(a, semPANDN_rpFirst + i, p);
         }
         return w.walk(w.c(a), semBOOLEANOP);
       },
       "pre semBOOLEANOP <- no_type @-\n"
       "pre semPANDN <- no_type @-\n"
       "pre semBOOLEANOP <- semPANDN @2\n"
       "pre semPREDEXPR <- semPANDN @2\n"
       "pre semBOOLEANOP <- semPANDN @3\n"
       "pre semPREDEXPR <- semPANDN @3\n"
       "pre semBOOLEANOP <- semPANDN @4\n"
       "pre semPREDEXPR <- semPANDN @4\n"},
      {"union whose member element is 0",
       [](Walker& w) {
         XLONG* u = w.b->node(semUNION);
         u[semUNION_op] = 303;
         XLONG* elems = w.b->node(semQUERYELEM, 2);
         XLONG* q = w.b->node(semQUERY_ARG);
         q[semQUERY_tag] = semTAG_QUERY;
         elems[0] = 0;
         // Each element is a node of its own, so its link is made from the element's address and
         // not from the start of the table. The element left at 0 is still visited but leads
         // nowhere, and elements report no link of their own.
         elems[1] = semLinkWord(elems + 1, q, semRelativePtr, nullptr);
         w.b->link(u, semUNION_rpQueryTable, elems);
         u[semUNION_nItems] = 2;
         return w.walk(w.c(u), semUNION);
       },
       "pre semUNION <- no_type @-\n"
       "pre semUNIONTABLE <- semUNION @2\n"
       "pre semQUERYELEM <- semUNION @-\n"
       "pre semQUERYELEM <- semUNION @-\n"
       "pre semQUERY_SET <- semQUERYELEM @0\n"
       "pre semQUERY_ARG <- semQUERYELEM @0\n"},
      {"meta table with its TIN list",
       [](Walker& w) {
         XLONG* m = w.b->node(semMETATABLE);
         XLONG* t1 = w.b->node(semTINLIST, 5);
         XLONG* t2 = w.b->node(semTINLIST);
         w.b->link(t1, semTINLIST_rpTable, w.b->node(semTABLE));
         w.b->link(t1, semTINLIST_next, t2);
         // The count of two changes nothing in the visits: the numbers stored in the list node are
         // not nodes, so just its table and its successor are reported.
         t1[semTINLIST_nTins] = 2;
         w.b->link(m, semMETATABLE_rpFirstTin, t1);
         return w.walk(w.c(m), semFROMNAME);
       },
       "pre semFROMNAME <- no_type @-\n"
       "pre semMETATABLE <- no_type @-\n"
       "pre semTINS <- semMETATABLE @5\n"
       "pre semTINLIST <- semMETATABLE @5\n"
       "pre semFROMNODE_REDUNDANT <- semTINLIST @0\n"
       "pre semREDUNDANT <- semTINLIST @0\n"
       "pre semTINLIST <- semTINLIST @1\n"},
      {"compacted block: symbol tables, an aggregate array of 0",
       [](Walker& w) {
         XLONG* q = w.b->node(semQUERY);
         q[semQUERY_tag] = semTAG_QUERY;
         // This flag decides that the symbol links lead to tables and not to lists. The table
         // lengths come from the block's counters: no aggregates give the table visit alone, one
         // subquery gives one semQST, and two instances give two info entries.
         q[semQUERY_bOptimizerForm] = 1;
         XLONG* proj = w.b->node(optPROJCOL);
         w.b->link(q, semQUERY_rpProj, proj);
         w.b->link(q, semQUERY_rpCST, w.b->node(semCOLUMN_SYMBOL_TABLE, 16));
         w.b->link(q, semQUERY_rpAST, w.b->node(semAGGREGATE_SYMBOL_TABLE, 9));
         q[semQUERY_nAggs] = 0;
         XLONG* qst = w.b->node(semQST);
         w.b->link(q, semQUERY_rpQST, qst);
         q[semQUERY_nSubqueries] = 1;
         w.b->link(q, semQUERY_rpTableInfoTable, w.b->node(semTABLE_INFO_ENTRY, 2));
         q[semQUERY_nTins] = 2;
         return w.walk(w.c(q), semROOT);
       },
       "pre semROOT <- no_type @-\n"
       "pre semQUERY <- no_type @-\n"
       "pre semPROJFIELD <- semQUERY @1\n"
       "pre semPROJNODE <- semQUERY @1\n"
       "pre semPROJNODE2 <- semQUERY @1\n"
       "pre optPROJCOL <- semQUERY @1\n"
       "pre semCOLUMN_SYMBOL_TABLE <- semQUERY @4\n"
       "pre semAGGREGATE_SYMBOL_TABLE <- semQUERY @18\n"
       "pre semQUERY_SYMBOL_TABLE <- semQUERY @27\n"
       "pre semQST <- semQUERY @-\n"
       "pre semTABLE_INFO_TABLE <- semQUERY @40\n"
       "pre semTABLE_INFO_ENTRY <- semQUERY @-\n"
       "pre semTABLE_INFO_ENTRY <- semQUERY @-\n"},
      {"semantic-form block: symbol lists",
       [](Walker& w) {
         XLONG* q = w.b->node(semQUERY);
         q[semQUERY_tag] = semTAG_QUERY;
         XLONG* e1 = w.b->node(semCSL);
         w.b->link(e1, 1, w.b->node(semCSL));
         w.b->link(q, semQUERY_rpCSL, e1);
         XLONG* agg = w.b->node(semCOLAGGR);
         agg[semAGGRLIST_tag] = semTAG_PAGG;
         w.b->link(q, semQUERY_rpASL, agg);
         XLONG* sub = w.b->node(semSUBQUERY);
         sub[semQUERY_tag] = semTAG_QUERY;
         w.b->link(q, semQUERY_rpQSL, sub);
         // One block is walked three ways. As semQUERY it reports its column and subquery lists
         // but not the aggregates. As semQUERY_ARG it reports the column list alone. The walk with
         // the aggregate list adds the aggregates to that, still without the subqueries.
         std::string s = w.walk(w.c(q), semQUERY) + "--\n" + w.walk(w.c(q), semQUERY_ARG) + "--\n";
         Log log;
         semWalkTreeWithAggrList(w.env(), w.c(q), semQUERY_ARG, record, &log, semPreOrder, semRelativePtr);
         return s + log.text;
       },
       "pre semQUERY <- no_type @-\n"
       "pre semCOLUMN_SYMBOL_LIST <- semQUERY @4\n"
       "pre semCOLUMN_SYMBOL_LIST <- semCOLUMN_SYMBOL_LIST @1\n"
       "pre semQUERY_SYMBOL_LIST <- semQUERY @27\n"
       "pre semSUBQUERY <- semQUERY @27\n"
       "--\n"
       "pre semQUERY_ARG <- no_type @-\n"
       "pre semCOLUMN_SYMBOL_LIST <- semQUERY_ARG @4\n"
       "pre semCOLUMN_SYMBOL_LIST <- semCOLUMN_SYMBOL_LIST @1\n"
       "--\n"
       "pre semQUERY_ARG <- no_type @-\n"
       "pre semCOLUMN_SYMBOL_LIST <- semQUERY_ARG @4\n"
       "pre semCOLUMN_SYMBOL_LIST <- semCOLUMN_SYMBOL_LIST @1\n"
       "pre semAGGRLISTALL <- semQUERY_ARG @18\n"
       "pre semAGGRNODE <- semQUERY_ARG @18\n"
       "pre semAGGRLIST <- semQUERY_ARG @18\n"
       "pre semCOLAGGR <- semQUERY_ARG @18\n"},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.run(*this), k.expect);
  }
}

TEST_F(Walker, Answers) {
  char* p = c(projection());
  // A null root is an empty tree: no visit and no error.
  EXPECT_EQ(walk(nullptr, semPROJFIELD), "");
  // The stop comes at the first virtual visit, so even the types this same node resolves to go
  // unreported.
  EXPECT_EQ(walk(p, semPROJFIELD, semPreOrder, [](char*, semNodeType_t, semOrder_t) { return semStopDescent; }),
            "pre semPROJFIELD <- no_type @-\n");
  // Revisit: the post-order visit carries the pre-order visit's parent and link.
  std::string revisit = walk(p, semPROJFIELD, semPreOrder, [](char*, semNodeType_t t, semOrder_t) {
    return t == semEXPR || t == semPSM_EXPR ? semRevisit : semContinue;
  });
  EXPECT_NE(revisit.find("pre semPSM_EXPR <- semPROJEXPR @2\n"), std::string::npos);
  // The constant is the last node entered, so the text from there on shows how the open visits
  // close, from the inside outwards. Types answered with semContinue get no post-order line, which
  // is why semPCON and semBINARY_FUNC do not come back.
  EXPECT_EQ(revisit.substr(revisit.find("pre semPCON")),
            "pre semPCON <- semBINARY_FUNC @2\n"
            "post semEXPR <- semBINARY_FUNC @2\n"
            "post semEXPR <- semPSM_EXPR @4\n"  // the virtual visit's own post-order, after the resolved ones
            "post semPSM_EXPR <- semPROJEXPR @2\n");
  // StopDescent on a virtual visit keeps the node from its resolved types.
  std::string stopped = walk(p, semPROJFIELD, semPreOrder, [](char*, semNodeType_t t, semOrder_t) {
    return t == semEXPR ? semStopDescent : semContinue;
  });
  EXPECT_EQ(stopped.find("semBINARY_FUNC"), std::string::npos);
  // Post-order: every visit once, after its children; answers change nothing.
  std::string post = walk(p, semPROJFIELD, semPostOrder, [](char*, semNodeType_t, semOrder_t) { return semStopDescent; });
  // Virtual types close after the types they resolve to, the mirror image of pre-order:
  // semPROJFIELD, first there, is last here.
  EXPECT_EQ(post,
            "post semCSL <- semBINARY_FUNC @1\n"
            "post semEXPR <- semBINARY_FUNC @1\n"
            "post semPCON <- semBINARY_FUNC @2\n"
            "post semEXPR <- semBINARY_FUNC @2\n"
            "post semBINARY_FUNC <- semPSM_EXPR @4\n"
            "post semBUILTIN_FUNCTION <- semPSM_EXPR @4\n"
            "post semEXPR <- semPSM_EXPR @4\n"
            "post semPSM_EXPR <- semPROJEXPR @2\n"
            "post semPROJEXPR <- no_type @-\n"
            "post semPROJNODE <- no_type @-\n"
            "post semPROJFIELD <- no_type @-\n");
  // Skip: the header is transparent, its children name the projection and its link.
  std::string skipped = walk(p, semPROJFIELD, semPreOrder, [](char*, semNodeType_t t, semOrder_t) {
    return t == semPSM_EXPR ? semSkip : semContinue;
  });
  EXPECT_NE(skipped.find("pre semEXPR <- semPROJEXPR @2\n"), std::string::npos);
  EXPECT_EQ(skipped.find("<- semPSM_EXPR"), std::string::npos);
}

TEST_F(Walker, SkippedQueryBlockStaysParent) {
  XLONG* outer = b->node(semUNION);
  XLONG* elems = b->node(semQUERYELEM, 1);
  XLONG* q = b->node(semQUERY_ARG);
  q[semQUERY_tag] = semTAG_QUERY;
  b->link(q, semQUERY_rpWhere, b->node(semPREDEXPR));
  elems[0] = semLinkWord(elems, q, semRelativePtr, nullptr);
  b->link(outer, semUNION_rpQueryTable, elems);
  outer[semUNION_nItems] = 1;
  std::string s = walk(c(outer), semUNION, semPreOrder, [](char*, semNodeType_t t, semOrder_t) {
    return t == semQUERY_ARG || t == semQUERYELEM ? semSkip : semContinue;
  });
  // The element is skipped: the block reports the union; the block is
  // skipped too, yet stays the parent of its WHERE, with the block's own link.
  EXPECT_NE(s.find("pre semQUERY_ARG <- semUNION @-\n"), std::string::npos) << s;
  // The missing link is handed down: an array element has none, the skipped element passes that on
  // to the block, and the skipped block passes it on to its WHERE.
  EXPECT_NE(s.find("pre semBOOLEANOP <- semQUERY_ARG @-\n"), std::string::npos) << s;
}

// A callback may rewrite a link the walk has not read yet.
TEST_F(Walker, LinksAreReadJustBeforeDescending) {
  XLONG* f = binary(51, num(1), num(2));
  XLONG* other = b->node(semCSL);
  std::string s = walk(c(f), semEXPR, semPreOrder, [&](char* n, semNodeType_t t, semOrder_t) {
    // The right operand is swapped from a constant to a column entry while the function node
    // itself is being visited. A walk that had fetched its child links before calling back would
    // still report the constant at word 2.
    if (t == semBINARY_FUNC) b->link(reinterpret_cast<XLONG*>(n), semBINARY_FUNC_rpRight, other);
    return semContinue;
  });
  EXPECT_NE(s.find("pre semCSL <- semBINARY_FUNC @2\n"), std::string::npos) << s;
}

TEST_F(Walker, WrongFixedTagIsAnSqlError) {
  XLONG* h = header(num(1));
  h[0] = semTAG_PVAR;  // not the header's tag
  XLONG* p = b->node(semPROJEXPR);
  b->link(p, semPROJEXPR_rpExpr, h);
  diagHeader diag{};
  userctrl user{};
  user.pstDiag = &diag;
  // diag and user are locals of this test, so the environment's pointer to them is cleared again
  // at the end, before they go out of scope.
  env_.xactive = &user;
  int64_t code = 0;
  std::string msg, visits;
  excStatus_t st;
  excTry(
      &stack_, st, [&] { visits = walk(c(p), semPROJFIELD); },
      [&](excStatus_t& s) {
        if (s.eType == excERROR) {
          // Code and message are copied out before the pointer to the exception is cleared, since
          // they cannot be reached through it afterwards.
          code = reinterpret_cast<struct excERROR*>(s.peType)->error;
          msg = s.peType->acMessage;
          s.peType = nullptr;
        }
      },
      excNoFinally);
  EXPECT_EQ(code, -213);
  EXPECT_EQ(msg, "Fatal ERROR processing the semantic tree");
  EXPECT_EQ(standinLastCond().sqlstate, "0A000");
  EXPECT_EQ(standinLastCond().objtype, 6);
  EXPECT_EQ(diag.sNumber, 1);  // the walker's condition only
  // The exception stack has to be back at its empty position once the error has left the try
  // block.
  EXPECT_EQ(stack_.shTop, -1);
  env_.xactive = nullptr;
}

TEST_F(Walker, InconsistentTreesAreFatal) {
  XLONG* bad = b->node(semPREDEXPR);
  bad[0] = 4242;  // reached as a predicate, resolves to nothing
  EXPECT_FATAL(walk(c(bad), semBOOLEANOP), "real != no_type");
  env_.error = 2;
  EXPECT_FATAL(walk(c(num(1)), semPCON), "error != 1 && error != 2");
  // The error state has to go back to 0 first, or the next walk would stop at the check just
  // tested and never reach the one meant here.
  env_.error = 0;
  XLONG* sub = b->node(semSUBQUERY);
  // Symbol tables in optimizer form are accepted in a top block but not in a subquery, so these
  // two words together make the tree inconsistent.
  sub[semQUERY_bOptimizerForm] = 1;
  b->link(sub, semQUERY_rpAST, b->node(semAGGREGATE_SYMBOL_TABLE, 9));
  EXPECT_FATAL(walk(c(sub), semSUBQUERY), "tablesOnlyInTop");
}

// The walk as plain recursion over the descriptor table, for the trees the
// random test builds (query blocks there hold only a projection and a WHERE).
struct ModelWalk {
  USER_WALK_FUN fn;
  void* info;
  semOrder_t mode;

  // X is visited as type T. L is the link reported to the callback, and La is the link that really
  // led here. They part below a skipped node, where the report uses that node's own link while an
  // array still needs the real one to find its length.
  void visit(char* X, semNodeType_t T, char* P, semNodeType_t PT, XLONG* L, XLONG* La) {
    const prsNodeInfo& r = x_astNodeInfo[static_cast<size_t>(T)];
    // In post-order mode every node gets its closing visit and answers have no effect. In
    // pre-order the answer decides: semStopDescent returns at once, semRevisit asks for the
    // closing visit, semSkip hides the node from its children. Any other answer just descends.
    bool post = true, skip = false;
    if (mode == semPreOrder) {
      semWalkDir_t a = fn(X, T, P, PT, L, semPreOrder, info);
      if (a == semStopDescent) return;
      post = a == semRevisit;
      skip = a == semSkip;
    }
    auto child = [&](XLONG word, XLONG type, bool alwaysParent) {
      // The link is read here, just before the descent, so a change made by an earlier callback
      // counts. A null link ends the branch without a visit.
      auto* t = static_cast<char*>(semLinkTarget(X, word, semRelativePtr, nullptr));
      if (!t) return;
      XLONG* link = reinterpret_cast<XLONG*>(X) + word;
      bool transparent = skip && !alwaysParent;
      // Children of a skipped node report the parent and link of that node instead. Types that are
      // always parents, such as the query block, keep their place as parent, but the link reported
      // is still the skipped node's own.
      visit(t, static_cast<semNodeType_t>(type), transparent ? P : X, transparent ? PT : T, skip ? L : link, link);
    };
    auto* w = reinterpret_cast<XLONG*>(X);
    switch (r.sFlags) {
      case SELF_NODE:
        // For this kind of record nSize holds a type, not a size. The node is first visited again
        // as that type, then its own links follow through the fallthrough.
        visit(X, static_cast<semNodeType_t>(r.nSize), P, PT, L, La);
        [[fallthrough]];
      case REAL_NODE:
      case CSTRUCT_NODE:
        // The record's data are pairs of word index and child type, and u is the number of pairs.
        for (XLONG i = 0; i < r.u; i++) child(r.asData[2 * i], r.asData[2 * i + 1], false);
        break;
      case VIRTUAL_NODE: {
        // u is the type taken when no case matches. A case count of -1 means a function picks the
        // type, and the loop below then does not run. Otherwise one word of the node is compared
        // with the case values and the first match wins. A result of no_type ends the branch.
        semNodeType_t real = static_cast<semNodeType_t>(r.u);
        if (r.asData[nVirtCases] == -1) real = semGetVirtualNodeType(X, T);
        for (XLONG c = 0; c < r.asData[nVirtCases]; c++)
          if (w[r.asData[VirtTestValue]] == r.asData[VirtFirstCaseValue + 2 * c]) {
            real = static_cast<semNodeType_t>(r.asData[VirtFirstCaseValue + 2 * c + 1]);
            break;
          }
        if (real != no_type) visit(X, real, P, PT, L, La);
        break;
      }
      case ARRAY_NODE:
        // The element count stands in the word right after the link to the array, which is why La
        // is needed. The step nSize is in words, hence the factor 8. Elements are visited without
        // a link.
        for (XLONG i = 0; La && i < La[1]; i++)
          visit(X + i * r.nSize * 8, static_cast<semNodeType_t>(r.u), P, PT, nullptr, nullptr);
        break;
      case EXCEPTIONAL_NODE:
        if (T == semPANDN) {
          for (XLONG i = 0; i < w[semPANDN_nItems]; i++) child(semPANDN_rpFirst + i, semBOOLEANOP, true);
        } else if (T == semPREDRANGE) {
          if (w[semPREDRANGE_indicator] == 0) child(semPREDRANGE_rpCol, semCSTNODE, true);
          // Both links start from the same node, so equal words mean the same target. A shared
          // bound is then visited once, through the high link.
          if (w[semPREDRANGE_rpLoValue] != w[semPREDRANGE_rpHiValue])
            child(semPREDRANGE_rpLoValue, semEXPR_OPT_HDR, true);
          child(semPREDRANGE_rpHiValue, semEXPR_OPT_HDR, true);
        } else {
          child(semQUERY_rpProj, semPROJFIELD, true);
          child(semQUERY_rpWhere, semBOOLEANOP, true);
        }
        break;
    }
    if (post) fn(X, T, P, PT, L, semPostOrder, info);
  }
};

// Random trees of every node style, walked with random answers by the
// walker and by the model: the same visits, in the same order.
TEST_F(Walker, RandomTreesWalkAsTheModel) {
  // The fixed seed gives the same sequence of numbers on every run, so a failing tree can be built
  // again.
  std::mt19937 rng(20261217);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // At depth 0 the choice narrows to the two leaf kinds, which ends the recursion. Otherwise two
  // of the six draws make a binary function. Its arguments may be evaluated in any order, so
  // compilers can build different trees from one seed; both walks still see the same one.
  std::function<XLONG*(int)> expr = [&](int depth) -> XLONG* {
    switch (depth <= 0 ? pick(2) : pick(6)) {
      case 0:
        return num(pick(100));
      case 1:
        return b->node(semCSL);
      case 2: {
        XLONG* u = b->node(semUNARY_FUNC);
        u[semUNARY_FUNC_op] = 71;
        b->link(u, semUNARY_FUNC_rpArg, expr(depth - 1));
        return u;
      }
      case 3:
        return header(expr(depth - 1));
      default:
        return binary(51 + pick(4), expr(depth - 1), expr(depth - 1));
    }
  };
  auto projection = [&](int n) {
    XLONG *first = nullptr, *prev = nullptr;
    for (int i = 0; i < n; i++) {
      XLONG* p;
      if (pick(2)) {
        p = b->node(semPROJEXPR);
        b->link(p, semPROJEXPR_rpExpr, header(expr(3)));
      } else {
        p = b->node(semPROJCON);
        b->link(p, semPROJCON_rpExpr, num(i));
      }
      if (pick(3) == 0) b->link(p, semPROJNODE_rpszHeading, b->text("h"));
      if (prev)
        b->link(prev, semPROJNODE_next, p);
      else
        first = p;
      prev = p;
    }
    return first;
  };
  std::function<XLONG*(int)> predicate = [&](int depth) -> XLONG* {
    switch (depth <= 0 ? pick(2) : pick(3)) {
      case 0: {
        XLONG* p = b->node(semPREDEXPR);
        b->link(p, semPREDEXPR_rpLeftExpr, header(expr(2)));
        if (pick(4)) b->link(p, semPREDEXPR_rpRightExpr, header(expr(2)));
        return p;
      }
      case 1: {
        XLONG* r = b->node(semPREDRANGE);
        r[semPREDRANGE_indicator] = pick(2);
        if (!r[semPREDRANGE_indicator]) b->link(r, semPREDRANGE_rpCol, b->node(semCSL));
        XLONG* hi = header(expr(1));
        // In about half the ranges both bounds are the same node, so the rule for shared bounds is
        // exercised along with the one for two separate bounds.
        b->link(r, semPREDRANGE_rpLoValue, pick(2) ? hi : header(expr(1)));
        b->link(r, semPREDRANGE_rpHiValue, hi);
        return r;
      }
      default: {
        int n = 1 + pick(4);
        // Room is made for the fixed words and n items, since the items begin at word
        // semPANDN_rpFirst.
        XLONG* a = b->node(semPANDN, semPANDN_rpFirst + n);
        a[semPANDN_nItems] = n;
        for (int i = 0; i < n; i++) b->link(a, semPANDN_rpFirst + i, predicate(depth - 1));
        return a;
      }
    }
  };
  auto block = [&] {
    XLONG* q = b->node(semQUERY_ARG);
    q[semQUERY_tag] = semTAG_QUERY;
    if (pick(4)) b->link(q, semQUERY_rpProj, projection(1 + pick(4)));
    if (pick(4)) b->link(q, semQUERY_rpWhere, predicate(2));
    return q;
  };
  auto tree = [&] {
    XLONG* u = b->node(semUNION);
    u[semUNION_op] = 303;
    int n = 1 + pick(3);
    XLONG* elems = b->node(semQUERYELEM, n);
    for (int i = 0; i < n; i++)
      if (pick(5)) elems[i] = semLinkWord(elems + i, block(), semRelativePtr, nullptr);
    b->link(u, semUNION_rpQueryTable, elems);
    u[semUNION_nItems] = n;
    return u;
  };
  // Answers from the visit's place in the walk, so both walks hear the same.
  struct Answers {
    std::string text;
    uint32_t seed;
    // Counts pre-order and post-order visits alike. It feeds the choice of answer, so once the two
    // walks differ by one visit, their later answers drift apart too.
    int visits = 0;
  };
  auto answer = [](char* node, semNodeType_t type, char* parent, semNodeType_t ptype, XLONG* link, semOrder_t mode,
                   void* info) {
    auto* a = static_cast<Answers*>(info);
    std::string at = link && parent ? std::to_string((reinterpret_cast<char*>(link) - parent) / 8) : "-";
    // The node's address within 4096 bytes tells nodes of one type apart. Both walks run over the
    // same tree in memory, so equal visits print equal numbers.
    a->text += std::string(mode == semPreOrder ? "pre " : "post ") + type_name(type) + " " +
               std::to_string(reinterpret_cast<uintptr_t>(node) % 4096) + " <- " + type_name(ptype) + " @" + at + "\n";
    // The answer depends on the tree's number and the visit's position alone, and the unsigned
    // product wraps in a defined way. Four of the eight table slots are semContinue, so most trees
    // are entered some way down before a branch is cut.
    uint32_t h = (a->seed ^ static_cast<uint32_t>(a->visits++)) * 2654435761u;
    static const semWalkDir_t kAnswers[] = {semContinue, semContinue, semContinue, semContinue, semRevisit,
                                            semSkip,     semStopDescent, semStopTraversal};
    return kAnswers[(h >> 13) % 8];
  };
  for (int t = 0; t < 200; t++) {
    // Of the 200 trees, 50 are expressions, 50 predicates and 100 unions. The starting type on the
    // next line follows the same remainders, as it has to fit the root.
    XLONG* root = t % 4 == 0 ? expr(6) : t % 4 == 1 ? predicate(3) : tree();
    semNodeType_t type = t % 4 == 0 ? semEXPR : t % 4 == 1 ? semBOOLEANOP : semUNION;
    for (semOrder_t mode : {semPreOrder, semPostOrder}) {
      Answers walked{"", static_cast<uint32_t>(t)}, modelled{"", static_cast<uint32_t>(t)};
      semWalkTree(&env_, c(root), type, answer, &walked, mode, semRelativePtr, nullptr);
      // The model starts as the walker reports a root: no parent, no_type and no link.
      ModelWalk{answer, &modelled, mode}.visit(c(root), type, nullptr, no_type, nullptr, nullptr);
      ASSERT_EQ(walked.text, modelled.text) << "tree " << t << " mode " << mode;
    }
  }
}

// Statements from clients can make trees of any depth and length: walking
// and comparing them must not use the thread's stack per level.
TEST_F(Walker, DeepTreesOnASmallStack) {
  constexpr int kN = 100000;
  NodeBuilder big(&env_, 1 << 20);
  // Builds a chain leaning to the left: each function takes the expression so far as its left
  // operand and a new constant as its right. The value passed in goes into the right operand of
  // the outermost function, so deep(1) and deep(2) differ in that one constant.
  auto deep = [&](XLONG last) {
    XLONG* e = big.node(semPCON, 4);
    e[semPCON_type] = 0x2080000;
    for (int i = 0; i < kN; i++) {
      XLONG* k = big.node(semPCON, 4);
      k[semPCON_type] = 0x2080000;
      k[semPCON_value] = i == kN - 1 ? last : i;
      XLONG* f = big.node(semBINARY_FUNC);
      f[0] = 51;
      big.link(f, 1, e);
      big.link(f, 2, k);
      e = f;
    }
    return e;
  };
  XLONG* e1 = deep(1);
  XLONG* e2 = deep(1);
  XLONG* e3 = deep(2);
  XLONG* first = nullptr;
  XLONG* prev = nullptr;
  for (int i = 0; i < kN; i++) {
    XLONG* p = big.node(semPROJCOL);
    // A flat list can cost stack as well if each next link is followed by a nested call, so 100000
    // projections are chained in the same way.
    if (prev)
      big.link(prev, semPROJNODE_next, p);
    else
      first = p;
    prev = p;
  }
  // Carries inputs and results through the single pointer a thread takes. The comparison results
  // start at -1, so one that never ran cannot pass for equal (0) or different (1).
  struct Job {
    Walker* w;
    XLONG *e1, *e2, *e3, *list;
    XLONG pre = 0, post = 0, listVisits = 0, same = -1, differ = -1;
  } job{this, e1, e2, e3, first};
  // The thread just stores numbers, and the checks are made after the join, on the test's own
  // thread. The lambda captures nothing, which lets it serve as a plain function pointer.
  auto body = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    envblock* env = j->w->env();
    semWalkTree(env, reinterpret_cast<char*>(j->e1), semEXPR, +[](char*, semNodeType_t, char*, semNodeType_t, XLONG*, semOrder_t, void* info) {
      ++*static_cast<XLONG*>(info);
      return semContinue;
    }, &j->pre, semPreOrder, semRelativePtr, nullptr);
    semWalkTree(env, reinterpret_cast<char*>(j->e1), semEXPR, +[](char*, semNodeType_t, char*, semNodeType_t, XLONG*, semOrder_t, void* info) {
      ++*static_cast<XLONG*>(info);
      return semContinue;
    }, &j->post, semPostOrder, semRelativePtr, nullptr);
    semWalkTree(env, reinterpret_cast<char*>(j->list), semPROJFIELD, +[](char*, semNodeType_t, char*, semNodeType_t, XLONG*, semOrder_t, void* info) {
      ++*static_cast<XLONG*>(info);
      return semContinue;
    }, &j->listVisits, semPreOrder, semRelativePtr, nullptr);
    j->same = semExprCompare(env, reinterpret_cast<char*>(j->e1), reinterpret_cast<char*>(j->e2), semRelativePtr);
    j->differ = semExprCompare(env, reinterpret_cast<char*>(j->e1), reinterpret_cast<char*>(j->e3), semRelativePtr);
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 256 KiB shared by 100000 levels is under three bytes a level, so code that makes a nested call
  // per level would overrun the stack long before the bottom.
  pthread_attr_setstacksize(&attr, 256 << 10);
  pthread_t th;
  ASSERT_EQ(pthread_create(&th, &attr, body, &job), 0);
  // job lives on this stack frame, so the thread has to finish before the results are read and the
  // frame goes away.
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  // Each function node three visits (semEXPR, builtin, binary), each constant two.
  EXPECT_EQ(job.pre, 3 * kN + 2 * (kN + 1));
  EXPECT_EQ(job.post, job.pre);
  EXPECT_EQ(job.listVisits, 3 * kN);  // field, node, projection kind
  EXPECT_EQ(job.same, 0);
  // Trees that differ in a single constant compare as 1, equal ones as 0.
  EXPECT_EQ(job.differ, 1);
}

}  // namespace
