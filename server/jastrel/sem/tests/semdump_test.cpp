/*
 * Checks the text dumps of semantic trees by building nodes word by word, printing them and
 * comparing the text with expected strings. Control runs from a test through builders that return
 * node pointers to expr() or root(), and on to capture(), which runs the dump, compares standard
 * output with the trace file and empties that file for the next dump. Printing depends on shared
 * global state, x_TraceInfo, xSuppressTrace and PCI_Enabled, which the fixture sets before a test
 * and resets after it. A derived fixture adds builders for whole statements, and its small() has
 * to run before a test uses the tree it stores in the fields. A dump taken before semCompactTree
 * shows the analysis form, one taken after it the compacted form.
 */
#include "server/jastrel/sem/tree/semdump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/math/cnum.h"
#include "server/jastrel/sem/tree/semcompact.h"
#include "server/jastrel/sem/tree/semdumpint.h"
#include "server/jastrel/sem/tests/node_test.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// Dumps into a trace file of their own; every text is read back from that
// file and checked to be the same on the standard output.
class Dump : public NodeTest {
 public:
  void SetUp() override {
    NodeTest::SetUp();
    // The reset comes before the new file is installed, since XTraceReset closes the file that the
    // trace settings hold. In the other order it would close the file just opened here.
    XTraceReset();
    trace_ = tmpfile();
    // A fatal failure here leaves SetUp before the trace settings are filled, and gtest then skips
    // the test body but still runs TearDown.
    ASSERT_NE(trace_, nullptr);
    x_TraceInfo.lTraceLevel = 4;
    x_TraceInfo.pTraceFile = trace_;
    // Either of these two switches, when set, makes the dumps write nothing. Both are global, so a
    // value left by an earlier test would turn the expected texts of this one into empty strings.
    xSuppressTrace = 0;
    PCI_Enabled = 0;
  }
  void TearDown() override {
    XTraceReset();  // closes the file
    xSuppressTrace = 0;
    PCI_Enabled = 0;
    NodeTest::TearDown();
  }
  // Returns what has been written to the trace file since the last call and leaves the file empty.
  // The dumps write through the same stream that is read here, so the stream has to be flushed and
  // repositioned between writing and reading.
  std::string traced() {
    fflush(trace_);
    std::string text;
    rewind(trace_);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, trace_)) > 0) text.append(buf, n);
    // Truncating does not move the stream position. Without this rewind the next dump would start
    // at its old offset, and the file would begin with a run of zero bytes.
    rewind(trace_);
    EXPECT_EQ(ftruncate(fileno(trace_), 0), 0);
    return text;
  }
  // The text one dump writes.
  std::string capture(const std::function<void()>& dump) {
    // gtest allows one capture of standard output at a time, so capture() must not be called from
    // inside a dump function passed to it. The checks use EXPECT because ASSERT cannot be used in
    // a function that returns a value.
    testing::internal::CaptureStdout();
    dump();
    std::string out = testing::internal::GetCapturedStdout();
    std::string file = traced();
    EXPECT_EQ(out, file) << "the standard output differs from the trace file";
    return file;
  }
  // Takes a void pointer so that plain word arrays and semCSTNode_t nodes can both be passed
  // without a cast. The expected texts end with an empty line that the entry point adds; dumps run
  // directly through capture() do not have it.
  std::string expr(const void* node) {
    return capture([&] { ShowExprNode(&env_, static_cast<const char*>(node)); });
  }
  std::string root(const void* node) {
    return capture([&] { ShowRootNode(&env_, static_cast<const char*>(node)); });
  }

  // ---- Expression builders ----
  XLONG* n(semNodeType_t type, XLONG tag, int64_t words = 0) {
    // The node type and the tag in word 0 are set independently, which lets a test pair a real
    // node type with a tag that does not belong to it. The marker tests use this, for example a
    // semPREDEXISTS node with tag 77.
    XLONG* x = b->node(type, words);
    x[0] = tag;
    return x;
  }
  // Stores in the given word of one node a link to another. The list walk in
  // FullStatementInAnalysisForm shows the form: a byte offset counted from the start of the node
  // that holds it, with 0 for no link. A linked node therefore cannot be copied elsewhere without
  // making its links anew.
  void to(XLONG* from, XLONG word, const void* target) { b->link(from, word, target); }
  XLONG* pcol(XLONG csn) {
    XLONG* c = b->node(semPCOL);
    // The column is known by its number alone, which the dump prints as PCOL CSN. The type code
    // 0x2080000 is the one GetDataTypeName answers with integerT.
    c[semPCOL_csn] = csn;
    c[semPCOL_type] = 0x2080000;
    return c;
  }
  // The op is a code from the operation names, such as 5 for EQCOMP, 6 for GTCOMP, 7 for LTCOMP
  // and 8 for NECOMP. The kind selects the second line of the dump (quantifier, join type, escape
  // or distance), and 0 means no quantifier or join. The default tag 1034 prints the operator
  // alone; tags 1006 and 1067 put PREDIN or PREDINLST in front of it.
  XLONG* pred(XLONG op, const void* l, const void* r, XLONG kind = 0, XLONG tag = 1034) {
    XLONG* p = n(semPREDEXPR, tag);
    p[semPREDEXPR_op] = op;
    p[semPREDEXPR_kindOfJoin] = kind;
    to(p, semPREDEXPR_rpLeftExpr, l);
    to(p, semPREDEXPR_rpRightExpr, r);
    return p;
  }
  XLONG* andn(std::vector<const void*> items) {
    // The size is counted as two words plus one link per operand, so the item count must be known
    // when the node is made. With three items the links fill the words semPANDN_rpFirst, +1 and
    // +2.
    XLONG* a = b->node(semPANDN, 2 + static_cast<int64_t>(items.size()));
    a[semPANDN_nItems] = static_cast<XLONG>(items.size());
    for (size_t i = 0; i < items.size(); i++) to(a, semPANDN_rpFirst + static_cast<XLONG>(i), items[i]);
    return a;
  }
  XLONG* por(const void* l, const void* r) {
    XLONG* o = n(semPOR, 1029);
    to(o, 1, l);
    to(o, 2, r);
    return o;
  }
  XLONG* pnot(const void* e) {
    XLONG* x = n(semPNOT, 1125);
    to(x, semPNOT_rpExpr, e);
    return x;
  }
  // A constant of the type with the given value bytes.
  XLONG* pcon(XLONG type, const void* bytes, size_t size, bool isNull = false) {
    // The division drops a remainder, so one more word is asked for to hold a value that does not
    // fill a whole number of words.
    XLONG* k = b->node(semPCON, semPconSize(type) / 8 + 1);
    k[semPCON_type] = type;
    k[semPCON_isnull] = isNull ? 1 : 0;
    // An empty vector may hand over a null data pointer, as the NULL literal case does, and memcpy
    // must not be given one even for zero bytes. The number of bytes copied comes from the caller
    // and not from the type, so a test can store a value that disagrees with its type.
    if (size) memcpy(k + semPCON_value, bytes, size);
    return k;
  }
  // Precision and scale sit in the two low bytes of the type: 0x10000A02 is decimal(10,2), from
  // 0x0A and 0x02. The text is converted at full value, so "123.456" under that type is rounded to
  // 123.46 when it is printed, not when it is stored. The buffer is zeroed first because the whole
  // array is copied into the node.
  XLONG* decimal(XLONG type, const char* text) {
    CNUM v[XCNUM_LEN] = {};
    EXPECT_EQ(asc2ctml(v, text), 0u);
    return pcon(type, v, sizeof v);
  }
  XLONG* chars(const char* s) {
    // The length goes into the low bits of the type and no closing zero byte is stored. "MANY"
    // becomes type 0x40000004 with four value bytes.
    return pcon(0x40000000 | static_cast<XLONG>(strlen(s)), s, strlen(s));
  }
  // Builds a column symbol as analysis has it, with its name and its numbers. The default scsn of
  // -1 stands for a column without a number, for which an aggregate prints no CSN part. stype is
  // not set here, and the name must fit ColName together with its zero byte.
  semCSTNode_t* csl(const char* name, XLONG aid, XLONG colId, XLONG tabId, XLONG refs, XLONG tin, XLONG flags,
                    XLONG scsn = -1) {
    auto* c = reinterpret_cast<semCSTNode_t*>(b->node(semCSL));
    strcpy(c->ColName, name);
    c->lAid = aid;
    c->sColId = colId;
    c->TableId = tabId;
    c->iNumRef = refs;
    c->shInstanceNum = tin;
    c->lFlag = flags;
    c->scsn = scsn;
    return c;
  }
  // The parameter type decides how the argument is shown: 2107 prints PCOL with the column's
  // number, 2105 prints PSM_EXPR and draws the expression, and 0 prints the star form, for which
  // arg is null. In the texts expected below the ASN part appears for positive numbers and is left
  // out for 0 and -1.
  XLONG* aggr(XLONG op, XLONG asn, XLONG parType, const void* arg) {
    XLONG* g = b->node(semAGGRLIST, 8);
    g[0] = semTAG_PAGG;
    g[semAGGRLIST_op] = op;
    g[semAGGRLIST_asn] = asn;
    g[semAGGRLIST_parameterType] = parType;
    g[semAGGRLIST_resultType] = 0x2080000;
    if (arg) to(g, semEXPRAGGR_rpExpr, arg);
    return g;
  }
  // A null name or subfield leaves its link at zero, and the dump prints (null) for a missing
  // subfield. The sequence is passed as a wide number, so 4294967295 is printed as it stands and
  // not as -1.
  XLONG* hostvar(const char* name, const char* sub, XLONG number, XLONG seq) {
    XLONG* h = b->node(semHOSTVAR);
    if (name) to(h, semHOSTVAR_rpszName, b->text(name));
    if (sub) to(h, semHOSTVAR_rpszSubfield, b->text(sub));
    h[semHOSTVAR_number] = number;
    h[semHOSTVAR_sequence] = seq;
    return h;
  }
  // The operator code is the tag in word 0, and the arguments follow from word 1 in the order
  // given. A function without arguments, such as OP_PI, passes an empty list.
  XLONG* func(semNodeType_t type, XLONG op, std::vector<const void*> args, XLONG words = 0) {
    XLONG* f = n(type, op, words);
    for (size_t i = 0; i < args.size(); i++) to(f, 1 + static_cast<XLONG>(i), args[i]);
    return f;
  }
  // This overload hides the one in NodeTest, so the call has to be qualified. Unqualified it would
  // accept the const XLONG pointer as a void pointer and call itself without end. The wrapper node
  // made here adds no line to a dump: header(pred(...)) prints like the predicate itself.
  XLONG* header(const void* e) { return NodeTest::header(static_cast<const XLONG*>(e)); }
  // The fixture does not close this file itself. The pointer is not reset after TearDown has had
  // it closed, so traced() may be called only between SetUp and TearDown.
  FILE* trace_ = nullptr;
};

// ---- Name tables ---------------------------------------------------------------------

TEST_F(Dump, TagNames) {
  // The names are compared with their trailing blanks, because the padding is part of the dump's
  // column layout. The neighbours of a range are tried as well: 6 and 61 around 7 to 60, and 2518
  // after 2517. A tag is looked up with its full 64 bits, so 2014 with bit 32 set is unknown,
  // unlike a data type code, whose upper half is ignored.
  struct Case {
    XLONG tag;
    const char* name;
  } cases[] = {
      {7, "semROOT"}, {8, "semQUERY"}, {9, "semTABLE"}, {15, "optPAGG"}, {21, "optPROJCOL"},
      {24, "optPROJAGG"}, {50, "optGROUPBYCOL"}, {60, "semATOMIC_FUNC"}, {6, "unknown tag!!!!"},
      {61, "unknown tag!!!!"}, {0, "unknown tag!!!!"}, {-1, "unknown tag!!!!"},
      {81, "semCOLUMN_REF"}, {110, "semPREDINLIST "}, {119, "semCOL_REF"}, {133, "semMETATABLE"},
      {139, "semMETAREF    "}, {140, "semMETACOL    "}, {156, "semNESTEDTABLE "}, {157, "optNESTEDTABLE "},
      {1006, "PREDIN        "}, {1029, "POR           "}, {1034, "PREDEXPR      "}, {1035, "PREDEXIN      "},
      {1043, "CONT          "}, {1067, "PREDINLST     "}, {1096, "HOSTVAR       "}, {1125, "PNOT          "},
      {1193, "PANDN         "}, {2014, "QUERY         "}, {2015, "PINSERT       "}, {2016, "PUPDATE       "},
      {2017, "PDELETE       "}, {2033, "PINSERTSEL    "}, {2093, "PFUNCTION     "}, {2097, "PCALL         "},
      {2105, "PSM_EXPR      "}, {2106, "PVAR          "}, {2107, "PCOL"}, {2109, "PCASE         "},
      {2113, "PVCOMPV       "}, {2124, "PROJCOL"}, {2125, "PROJEXPR"}, {2128, "PSELECT_INTO  "},
      {2146, "PREDRANGE     "}, {2162, "PROJAGG"}, {2163, "PROJAGGT"}, {2164, "PROJEXPR_AGG"},
      {2165, "PAGG          "}, {2166, "PAGGT         "}, {2167, "PCSL          "}, {2168, "PROJCOLT"},
      {2195, "PROJCON"}, {2196, "PROJVAR"}, {2197, "NESTEDQUERY   "}, {2201, "PREDEXISTS"},
      {2515, "SCALARSUBQUERY"}, {2516, "SCALARSUBQ    "}, {2517, "PWINDOW       "}, {2518, "unknown tag!!!!"},
      {(XLONG{1} << 32) | 2014, "unknown tag!!!!"},
  };
  for (const Case& c : cases) EXPECT_STREQ(GetTagName(c.tag), c.name) << c.tag;
  // Every node type from 7 to 60 by its enumerator's name, each its own.
  for (XLONG tag = 7; tag <= 60; tag++) {
    EXPECT_STRNE(GetTagName(tag), "unknown tag!!!!") << tag;
    // The marker for an unknown tag starts with neither prefix, so this also fails for a tag that
    // has lost its name.
    EXPECT_EQ(strncmp(GetTagName(tag), "sem", 3) == 0 || strncmp(GetTagName(tag), "opt", 3) == 0, true) << tag;
    for (XLONG other = 7; other < tag; other++) EXPECT_STRNE(GetTagName(tag), GetTagName(other));
  }
}

TEST_F(Dump, NameTablesEndInTheirClosingRowAndAnswerEveryRow) {
  // The count n includes the closing row, which carries the text UNKNOWN and a code that no real
  // row may use. The lookup function is checked against the rows it is meant to answer from.
  struct Table {
    const pair* rows;
    int n;
    XLONG closing;
    const char* (*lookup)(XLONG);
  } tables[] = {
      {astOperations, kNum_astOperations, 0, GetOperationName},
      {astAggrOperations, kNum_astAggrOperations, 0, GetAggrName},
      {astOlapOperations, kNum_astOlapOperations, 0, GetOlapName},
      {astDataTypes, kNum_astDataTypes, -1, GetDataTypeName},
  };
  for (const Table& t : tables) {
    EXPECT_EQ(t.rows[t.n - 1].value, t.closing);
    EXPECT_STREQ(t.rows[t.n - 1].string, "UNKNOWN");
    for (int i = 0; i < t.n - 1; i++) {
      EXPECT_NE(t.rows[i].value, t.closing) << t.rows[i].string;
      // Two rows with the same code could not both be found by a lookup that takes nothing but the
      // code, so the codes are compared pair by pair.
      for (int j = 0; j < i; j++) EXPECT_NE(t.rows[i].value, t.rows[j].value) << t.rows[i].string;
      // nullT's code is 0: the data types close with -1 for it.
      EXPECT_STREQ(t.lookup(t.rows[i].value), t.rows[i].string) << t.rows[i].value;
    }
  }
  // Rows whose text is easy to get wrong, and the closing answers.
  struct Case {
    // For data types the answer depends on the class of the type and not on its length or
    // precision: 0x40000014 and 0x40000005 are both characterT. Bits above the lower 32 are
    // dropped first, so a code of 1 shifted left by 32 is looked up as 0 and gives nullT.
    const char* (*lookup)(XLONG);
    XLONG code;
    const char* name;
  } cases[] = {
      {GetOperationName, 51, "OP_PLUS"},
      {GetOperationName, 1185, "OP_FINDANY  "},
      {GetOperationName, 11, "LIKE (PMATCH)"},
      {GetOperationName, 1078, "OP_MID (SUBSTR)"},
      {GetOperationName, 1211, "OP_RPAD"},
      {GetOperationName, 999, "UNKNOWN"},
      {GetOperationName, 0, "UNKNOWN"},
      {GetAggrName, 21, "COUNTALLFUN"},
      {GetAggrName, 20, "ONEOFFUN"},
      {GetAggrName, 1, "UNKNOWN"},
      {GetOlapName, 1027, "RANK"},
      {GetOlapName, 1030, "NTILE"},
      {GetOlapName, 5, "SUMFUN"},  // a SUM in a window: the aggregate table
      {GetOlapName, 999, "UNKNOWN"},
      {GetOlapName, 0, "UNKNOWN"},
      {GetDataTypeName, 0, "nullT"},
      {GetDataTypeName, 0x10000A02, "decimalT"},
      {GetDataTypeName, 0x20001406, "intervalT"},
      {GetDataTypeName, 0x40000014, "characterT"},
      {GetDataTypeName, 0x60000100, "varcharT"},
      {GetDataTypeName, 0x50000000, "binaryT"},
      {GetDataTypeName, 0x70000010, "varbinaryT"},
      {GetDataTypeName, 0x5010000, "UNKNOWN"},  // booleanT has no row
      {GetDataTypeName, 0x1000000, "UNKNOWN"},
      {GetDataTypeName, (XLONG{7} << 32) | 0x2080000, "integerT"},
      {GetDataTypeName, (XLONG{-1} << 32) | 0x40000005, "characterT"},
      {GetDataTypeName, XLONG{1} << 32, "nullT"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.lookup(c.code), c.name) << c.code;
  // These counts include the closing row, so 141 means 140 named operations. Adding or removing a
  // row in a table means changing the number here too.
  EXPECT_EQ(kNum_astOperations, 141);
  EXPECT_EQ(kNum_astAggrOperations, 23);
  EXPECT_EQ(kNum_astOlapOperations, 7);
  EXPECT_EQ(kNum_astDataTypes, 16);
}

// ---- Printers ----------------------------------------------------------------------------

TEST_F(Dump, PrintersDrawBranchesAndRefuseTheHundredAndFirstLevel) {
  // Shows what the printers draw at one level. PrintText1 starts a node with a plus sign,
  // PrintTextn writes a further line under it behind a bar, and PrintTextnLeaf writes one with
  // blanks instead of the bar. With the flag set to true the tree position is ignored and the line
  // is indented by two blanks.
  std::string text = capture([&] {
    DumpInfo_t root;
    InitDumpStruct(&env_, &root, nullptr, nullptr);
    EXPECT_EQ(root.Depth, 0);
    EXPECT_TRUE(root.LastChild);
    PrintText1(&env_, &root, false, "root\n");
    PrintTextn(&env_, &root, false, "more %d\n", 1);
    DumpInfo_t a;
    ASSERT_TRUE(InitChildDumpStruct(&env_, &a, &root));
    PrintText1(&env_, &a, false, "first\n");
    PrintTextnLeaf(&env_, &a, false, "leaf\n");
    // After this call the branch of the node is drawn with a backslash, and the lines below it
    // have a blank where the bar of this level stood. It has to come before the node's own line is
    // printed, as the two lines "first" and "last" of the same struct show.
    SetLastChild(&a);
    PrintText1(&env_, &a, false, "last\n");
    PrintTextn(&env_, &a, false, "under last\n");
    DumpInfo_t b2;
    ASSERT_TRUE(InitChildDumpStruct(&env_, &b2, &a));
    SetLastChild(&b2);
    PrintText1(&env_, &b2, false, "grandchild\n");
    PrintText1(&env_, &b2, true, "explain\n");
    PrintTextn(&env_, &b2, true, "explain n\n");
    PrintTextnLeaf(&env_, &b2, true, "explain leaf\n");
    // The depth is set to 99 by hand to save 99 nested calls. The child gets depth 100, the last
    // one granted, with the closing zero of its branch string at index 100. The child of that one
    // is refused: the call returns false and writes the three error lines that end the expected
    // text.
    DumpInfo_t deep = root;
    deep.Depth = 99;
    DumpInfo_t d100;
    EXPECT_TRUE(InitChildDumpStruct(&env_, &d100, &deep));
    EXPECT_EQ(d100.Depth, 100);
    EXPECT_EQ(d100.BranchString[100], 0);
    DumpInfo_t d101;
    EXPECT_FALSE(InitChildDumpStruct(&env_, &d101, &d100));
  });
  EXPECT_EQ(text,
            "  + root\n"
            "  | more 1\n"
            "  |--+ first\n"
            "  |    leaf\n"
            "  \\--+ last\n"
            "     | under last\n"
            "     \\--+ grandchild\n"
            "  explain\n"
            "  explain n\n"
            "  explain leaf\n"
            "************************************************************\n"
            "****TRACE ERROR: can not print tree, depth of tree > 100 ****\n"
            "************************************************************\n");
}

// ---- Expressions ---------------------------------------------------------------------------

// Writes the text for a first look when the golden is still empty.
void golden(const std::string& name, const std::string& got, const std::string& want) {
  // A blank expected text does not let a test pass: the comparison below still fails as soon as
  // the dump has written something. A failed fopen is ignored, since that comparison reports the
  // text as well.
  if (want.empty()) {
    FILE* f = fopen(("/tmp/golden_" + name + ".txt").c_str(), "w");
    if (f) {
      fputs(got.c_str(), f);
      fclose(f);
    }
  }
  EXPECT_EQ(got, want) << name;
}

TEST_F(Dump, ComparisonOfAColumnWithAConstant) {
  EXPECT_EQ(expr(header(pred(5, pcol(3), num(5)))),
            "  + Op: EQCOMP\n"
            "  |--+ PCOL CSN: 3\n"
            "  \\--+ CONT          Value: 5\n"
            "\n");
}

TEST_F(Dump, AndOrNot) {
  // The three-way AND is the first operand of the OR, so the bar of the OR runs along its whole
  // subtree. Its own bar stops at the third comparison, which is its last child, and the lines
  // under LTCOMP have a blank in that column.
  XLONG* three = andn({pred(5, pcol(1), num(1)), pred(6, pcol(2), num(2)), pred(7, pcol(3), num(3))});
  golden("AndOrNot", expr(pnot(por(three, pred(8, pcol(4), num(4))))), R"(  + PNOT          
  \--+ POR           
     |--+ PANDN         
     |  |--+ Op: EQCOMP
     |  |  |--+ PCOL CSN: 1
     |  |  \--+ CONT          Value: 1
     |  |--+ Op: GTCOMP
     |  |  |--+ PCOL CSN: 2
     |  |  \--+ CONT          Value: 2
     |  \--+ Op: LTCOMP
     |     |--+ PCOL CSN: 3
     |     \--+ CONT          Value: 3
     \--+ Op: NECOMP
        |--+ PCOL CSN: 4
        \--+ CONT          Value: 4

)");
}

TEST_F(Dump, InListAndSubqueryPredicate) {
  // An IN list has no right operand. Its values hang as a chain of semEXPRLIST entries on
  // semPREDINLIST_rpConstList, which is why null is passed here and the loop below links the first
  // entry to the predicate and later ones to the entry before.
  XLONG* in = pred(1056, pcol(7), nullptr, 0, 1067);
  XLONG* prev = nullptr;
  for (XLONG v : {10, 20, 30}) {
    XLONG* e = b->node(semEXPRLIST);
    to(e, semEXPRLIST_rpExpr, num(v));
    if (prev)
      to(prev, semEXPRLIST_next, e);
    else
      to(in, semPREDINLIST_rpConstList, e);
    prev = e;
  }
  // Tag 2160 has no drawing of its own, so the right side of this predicate comes out as the
  // unknown marker. That marker is a leaf line without a branch, and the column before it
  // therefore keeps the bar form of its branch.
  XLONG* ref = n(semSUBQUERYREF, 2160);
  XLONG* sub = pred(5, pcol(8), ref, 1055, 1006);
  golden("InList", expr(andn({in, sub})), R"(  + PANDN         
  |--+ PREDINLST     Op: INCOMP
  |  |--+ PCOL CSN: 7
  |  \--+ CONSTANT LIST
  |     |--+ CONT          Value: 10
  |     |--+ CONT          Value: 20
  |     \--+ CONT          Value: 30
  \--+ PREDIN        Op: EQCOMP
     | Quantifier - QANY
     |--+ PCOL CSN: 8
     |    Unknown function node type !!! - 2160

)");
}

TEST_F(Dump, PredicateSecondLineByKind) {
  // The second line depends on both the operator and the kind. With kind 0, operator 11 reports no
  // escape, while 12 reads the kind as the escape character and 17 and 18 read it as a distance.
  // Operator 11 with kind 1196 prints the quantifier instead. An unknown kind is shown as an
  // unsigned 32-bit number, so -1 becomes 4294967295.
  struct Case {
    XLONG op, kind;
    const char* line;
  } cases[] = {
      {11, 0, "  | No Escape\n"},
      {12, '!', "  | Escape - !\n"},
      {17, 0, "  | Within - 0\n"},
      {18, 3, "  | Within - 3\n"},
      {5, 0, ""},
      {5, 1054, "  | Quantifier - QALL\n"},
      {5, 1055, "  | Quantifier - QANY\n"},
      {11, 1196, "  | Quantifier - QONE\n"},
      {5, 2203, "  | Join Type - LEFTMATCH\n"},
      {5, 2205, "  | Join Type - LEFTJOIN\n"},
      {5, 2207, "  | Join Type - INNERJOIN\n"},
      {5, 2208, "  | Join Type - FULLJOIN\n"},
      {5, 77, "  | Unknown quantifier !!! - 77\n"},
      {5, -1, "  | Unknown quantifier !!! - 4294967295\n"},
  };
  for (const Case& c : cases) {
    std::string want = std::string("  + Op: ") + GetOperationName(c.op) + "\n" + c.line +
                       "  |--+ PCOL CSN: 1\n  \\--+ CONT          Value: 2\n\n";
    EXPECT_EQ(expr(pred(c.op, pcol(1), num(2), c.kind)), want) << c.op << " " << c.kind;
  }
}

TEST_F(Dump, RangeWithColumnSymbolAndEquality) {
  // Leaving the indicator at zero makes the range name its column through a linked column symbol.
  // Setting it to 1, as in the two ranges below, makes it use the number in semPREDRANGE_csn.
  semCSTNode_t* c = csl("PRICE", 12, 3, 1001, 2, 0, 0, 4);
  XLONG* r = n(semPREDRANGE, 2146);
  to(r, semPREDRANGE_rpCol, c);
  to(r, semPREDRANGE_rpLoValue, num(1));
  to(r, semPREDRANGE_rpHiValue, num(9));
  r[semPREDRANGE_flags] = 0x4 | 0x40;
  XLONG* eq = n(semPREDRANGE, 2146);
  eq[semPREDRANGE_indicator] = 1;
  eq[semPREDRANGE_csn] = 6;
  // Both bounds link to the same node, and the dump then prints an equality test with a single
  // value. Zero flags alone do not cause this: combination 0 of the next test has no flags either
  // but two different bounds, and it prints as a range.
  XLONG* v = num(5);
  to(eq, semPREDRANGE_rpLoValue, v);
  to(eq, semPREDRANGE_rpHiValue, v);
  XLONG* open = n(semPREDRANGE, 2146);
  open[semPREDRANGE_indicator] = 1;
  open[semPREDRANGE_csn] = 7;
  to(open, semPREDRANGE_rpHiValue, num(3));
  open[semPREDRANGE_flags] = 0x8 | 0x40;
  golden("Range", expr(andn({r, eq, open})), R"(  + PANDN         
  |--+ PREDRANGE     PRICE AID:12 ColId:3 TabId:1001 Refs: 2 TIN:0
  |  | Range Flags - LOW_INCLUSIVE, HIGH_INCLUSIVE. Low and High values:
  |  |--+ CONT          Value: 1
  |  \--+ CONT          Value: 9
  |--+ PREDRANGE     Equality test CSN: 6 =
  |  \--+ CONT          Value: 5
  \--+ PREDRANGE     CSN: 7
     | Range Flags - LOW_NULL, HIGH_INCLUSIVE. High value:
     \--+ CONT          Value: 3

)");
}

// Every combination of the five flags, column by number: the flag names in
// order, the words for the bounds drawn, and the bounds themselves.
TEST_F(Dump, RangeFlagCombinations) {
  // The order of the rows is the order in which the dump names the flags, and the expected text is
  // built from it. The 32 combinations are the subsets of these five bits. Combination 18 has bits
  // 1 and 4 set, giving flags 0x84 and the line "Range Flags - LOW_INCLUSIVE, HIGH_NULL. Low
  // value:".
  static constexpr struct {
    XLONG bit;
    const char* name;
  } kFlags[] = {{0x1, "INVALID_RANGE"}, {0x4, "LOW_INCLUSIVE"}, {0x8, "LOW_NULL"}, {0x40, "HIGH_INCLUSIVE"},
                {0x80, "HIGH_NULL"}};
  for (int combo = 0; combo < 32; combo++) {
    XLONG flags = 0;
    std::string names;
    for (int i = 0; i < 5; i++) {
      if (!(combo & (1 << i))) continue;
      flags |= kFlags[i].bit;
      names += std::string(names.empty() ? "-" : ",") + " " + kFlags[i].name;
    }
    const bool lowNull = flags & 0x8, highNull = flags & 0x80;
    XLONG* r = n(semPREDRANGE, 2146);
    r[semPREDRANGE_indicator] = 1;
    r[semPREDRANGE_csn] = 2;
    // Both bounds are linked in every combination, so a bound that is not drawn has been left out
    // because of its null flag and not for want of a node.
    to(r, semPREDRANGE_rpLoValue, num(10));
    to(r, semPREDRANGE_rpHiValue, num(20));
    r[semPREDRANGE_flags] = flags;
    std::string want = "  + PREDRANGE     CSN: 2\n  | Range Flags " + (names.empty() ? "none" : names) + ". ";
    want += std::string(lowNull ? "" : "Low ") + (lowNull || highNull ? "" : "and ") + (highNull ? "" : "High ") +
            "value" + (lowNull || highNull ? "" : "s") + ":\n";
    // The low bound is the last child when the high one is null, so its branch changes from a bar
    // to a backslash. With both null neither line is printed, and the heading is just the word
    // "value:".
    if (!lowNull) want += std::string(highNull ? "  \\" : "  |") + "--+ CONT          Value: 10\n";
    if (!highNull) want += "  \\--+ CONT          Value: 20\n";
    EXPECT_EQ(expr(r), want + "\n") << combo;
  }
}

TEST_F(Dump, CaseWithAndWithoutElse) {
  // One entry holds a condition and its result, and semantically it stands for a WHEN and THEN
  // pair. The entries form a chain, and the dump prints two branches for each before it comes to
  // ELSE.
  auto when = [&](const void* cond, const void* value) {
    XLONG* w = n(case_when_expr_list, 0);
    to(w, case_when_expr_list_rpWhenExpr, cond);
    to(w, case_when_expr_rpValueExpr, value);
    return w;
  };
  XLONG* w1 = when(pred(5, pcol(1), num(1)), chars("ONE"));
  XLONG* w2 = when(pred(5, pcol(1), num(2)), chars("TWO"));
  to(w1, case_when_expr_list_next, w2);
  XLONG* withElse = n(case_expr, 2109);
  to(withElse, case_expr_rpWhenExprList, w1);
  to(withElse, case_expr_rpElseExpr, chars("MANY"));
  // No ELSE expression is linked here, yet the dump still prints the ELSE branch. Under it comes
  // the unknown marker with number 0, the same text DumpSemSubtree writes for a null node.
  XLONG* noElse = n(case_expr, 2109);
  to(noElse, case_expr_rpWhenExprList, when(pred(6, pcol(2), num(0)), num(1)));
  golden("Case", expr(binary(1079, withElse, noElse)), R"(  + FNT: semBINARY_FUNC, op OP_CONCAT
  |--+ PCASE         
  |  |--+ WHEN PRED
  |  |  \--+ Op: EQCOMP
  |  |     |--+ PCOL CSN: 1
  |  |     \--+ CONT          Value: 1
  |  |--+ THEN VALUE
  |  |  \--+ CONT          Value: ONE
  |  |--+ WHEN PRED
  |  |  \--+ Op: EQCOMP
  |  |     |--+ PCOL CSN: 1
  |  |     \--+ CONT          Value: 2
  |  |--+ THEN VALUE
  |  |  \--+ CONT          Value: TWO
  |  \--+ ELSE
  |     \--+ CONT          Value: MANY
  \--+ PCASE         
     |--+ WHEN PRED
     |  \--+ Op: GTCOMP
     |     |--+ PCOL CSN: 2
     |     \--+ CONT          Value: 0
     |--+ THEN VALUE
     |  \--+ CONT          Value: 1
     \--+ ELSE
        |    Unknown function node type !!! - 0

)");
}

TEST_F(Dump, WindowWithPartitionOrderAndNtile) {
  // The same entry type serves PARTITION BY and ORDER BY. The direction is printed for ORDER BY
  // alone: 113 is ascending, 115 descending, and the 9 used below has no name and gives the
  // unknown marker.
  auto entry = [&](const void* by, XLONG dir) {
    XLONG* o = n(order_defn, 0);
    to(o, order_defn_rpBy, by);
    o[order_defn_dir] = dir;
    return o;
  };
  XLONG* w = n(window_expr, 2517);
  // Code 1030 is NTILE. For it the dump adds a line with the number from window_fun_num, which the
  // SUM window further down does not have.
  w[window_operation] = 1030;
  w[window_fun_num] = 4;
  XLONG* p1 = entry(pcol(1), 0);
  to(p1, order_defn_next, entry(pcol(2), 0));
  to(w, window_partition_rpList, p1);
  XLONG* o1 = entry(pcol(3), 115);
  XLONG* o2 = entry(pcol(4), 113);
  to(o1, order_defn_next, o2);
  to(o2, order_defn_next, entry(pcol(5), 9));
  to(w, window_order_rpList, o1);
  to(w, window_fun_rpExpr, pcol(9));  // not drawn
  XLONG* rank = n(window_expr, 2517);
  rank[window_operation] = 5;  // a SUM over a window: the aggregate's name
  to(rank, window_partition_rpList, entry(pcol(6), 0));
  golden("Window", expr(binary(51, w, rank)), R"(  + FNT: semBINARY_FUNC, op OP_PLUS
  |--+ PWINDOW       
  |  | Olap function - NTILE
  |  | Ntile - 4
  |  |--+ PARTITION BY
  |  |  \--+ PCOL CSN: 1
  |  |--+ PARTITION BY
  |  |  \--+ PCOL CSN: 2
  |  |--+ ORDER BY
  |  |  | Ascending/Descending - COL_ORDER_DESCEND_NF
  |  |  \--+ PCOL CSN: 3
  |  |--+ ORDER BY
  |  |  | Ascending/Descending - COL_ORDER_ASCEND_NF
  |  |  \--+ PCOL CSN: 4
  |  \--+ ORDER BY
  |     | Unknown Ascending/Descending !!!
  |     \--+ PCOL CSN: 5
  \--+ PWINDOW       
     | Olap function - SUMFUN
     \--+ PARTITION BY
        \--+ PCOL CSN: 6

)");
}

TEST_F(Dump, GenKeyHostVariablesAndMetaReference) {
  // The entries of a GENKEY carry the type their column had originally, and the dump prints its
  // name above the expression. Lengths and precision are dropped there: 0x40000001 is shown as
  // characterT. The parameter count is stored but not printed.
  XLONG* g = n(semGENKEY_FUNC, 1080);
  XLONG* e1 = n(expr_list, 0);
  to(e1, expr_list_rpExpr, pcol(1));
  e1[expr_list_origType] = 0x10000A02;
  XLONG* e2 = n(expr_list, 0);
  to(e2, expr_list_rpExpr, chars("K"));
  e2[expr_list_origType] = 0x40000001;
  to(e1, expr_list_next, e2);
  to(g, semGENKEY_FUNC_rpExprList, e1);
  g[semGENKEY_FUNC_nParams] = 2;
  XLONG* hv = hostvar(":CUST", "ID", 3, 1);
  // A PVAR has no name of its own and links to a host variable node. The dump prints that node's
  // four lines under the PVAR heading, with no HOSTVAR line between them.
  XLONG* pvar = n(semPVAR, 2106);
  to(pvar, semPVAR_rpVarNode, hostvar("V_TOTAL", nullptr, 0, 4294967295));
  XLONG* table = n(semMETATABLE, 133);
  table[semMETATABLE_tin] = 5;
  XLONG* ref = n(semMETAREF, 139);
  to(ref, semMETAREF_rpTable, table);
  to(ref, semMETAREF_rpCol, csl("QTY", 7, 2, 1002, 1, 1, 0x3));
  XLONG* metacol = n(semMETACOL, 140, 4);
  // The number is written through the offset of a plain column node, as a semMETACOL keeps its CSN
  // in that same word.
  metacol[semPCOL_csn] = 11;
  XLONG* pvc = n(semPVCOMPV, 2113);
  pvc[semPVCOMPV_op] = 9;
  to(pvc, semPVCOMPV_rpLeft, hostvar("A", nullptr, 1, 1));
  to(pvc, semPVCOMPV_rpRight, hostvar("B", nullptr, 2, 2));
  golden("GenKeyHostMeta", expr(andn({g, pred(5, hv, pvar), ref, metacol, pvc})), R"(  + PANDN         
  |--+ GENKEY_FUNC NODE
  |  |--+ Original datatype - decimalT
  |  |  \--+ PCOL CSN: 1
  |  \--+ Original datatype - characterT
  |     \--+ CONT          Value: K
  |--+ Op: EQCOMP
  |  |--+ HOSTVAR       
  |  |  | Host variable name - :CUST
  |  |  | Host variable subfield - ID
  |  |  | Identifier - 3
  |  |  | Variable symbol number - 1
  |  \--+ PVAR          
  |     | Host variable name - V_TOTAL
  |     | Host variable subfield - (null)
  |     | Identifier - 0
  |     | Variable symbol number - 4294967295
  |--+ semMETAREF    
  |  | semMETAREF, TIN: 5
  |  \--+ PCSL          QTY AID:7 ColId:2 TabId:1002 Refs: 1 TIN:1
  |--+ semMETACOL     CSN: 11
  \--+ PVCOMPV       
  \--+ PVCOMPV, Op: LECOMP
     |--+ HOSTVAR       
     |  | Host variable name - A
     |  | Host variable subfield - (null)
     |  | Identifier - 1
     |  | Variable symbol number - 1
     \--+ HOSTVAR       
        | Host variable name - B
        | Host variable subfield - (null)
        | Identifier - 2
        | Variable symbol number - 2

)");
}

TEST_F(Dump, AggregatesSingleAndList) {
  // The two columns differ in their scsn: this one has 2 and prints "CSN: 2", the other has the
  // default -1 and prints none. Likewise the ASN values 3 and 1 are shown, while the 0 and -1 of
  // the other aggregates are not.
  semCSTNode_t* col = csl("AMOUNT", 21, 4, 1001, 3, 0, 0x1, 2);
  semCSTNode_t* unnumbered = csl("NOTE", 22, 5, 1001, 1, 0, 0);
  XLONG* byCol = aggr(5, 3, 2107, col);
  XLONG* byExpr = aggr(6, 0, 2105, header(binary(53, pcol(2), num(2))));
  XLONG* star = aggr(21, 1, 0, nullptr);
  XLONG* noCsn = aggr(3, -1, 2107, unnumbered);
  XLONG* paggt = n(optPAGG, 2166);
  paggt[optPAGG_asn] = 7;
  golden("AggregatesSingle", expr(andn({byCol, byExpr, star, noCsn, paggt})), R"(  + PANDN         
  |--+ PAGG          fn: SUMFUN , ASN: 3 Par type: PCOL, CSN: 2
  |--+ PAGG          fn: AVGFUN ,Par type: PSM_EXPR
  |  \--+ PAGG          , fn: AVGFUN,
  |     \--+ FNT: semBINARY_FUNC, op OP_TIMES
  |        |--+ PCOL CSN: 2
  |        \--+ CONT          Value: 2
  |--+ PAGG          fn: COUNTALLFUN , ASN: 1 Par type: (default) star
  |--+ PAGG          fn: MAXFUN ,Par type: PCOL
  \--+ PAGGT          ASN: 7

)");

  // The list of a query block: one row per aggregate, the expression
  // arguments below.
  XLONG* byExpr2 = aggr(24, 2, 2105, header(pcol(5)));
  // The nodes already dumped one by one are now chained into a list, so both forms are checked on
  // the same data. The list form prints the rows of the whole chain first and then the trees of
  // the aggregates over an expression, here AVGFUN and AVGDSTNCTFUN.
  to(byCol, semAGGRLIST_next, byExpr);
  to(byExpr, semAGGRLIST_next, star);
  to(star, semAGGRLIST_next, byExpr2);
  std::string list = capture([&] {
    DumpInfo_t st;
    InitDumpStruct(&env_, &st, nullptr, nullptr);
    PrintText1(&env_, &st, false, "Aggregate list\n");
    DumpAggregatesList(&env_, reinterpret_cast<char*>(byCol), st, false);
    // A list without an expression argument has no tree to follow its rows, so its row is drawn
    // with blanks where the list above has a bar.
    DumpAggregatesList(&env_, reinterpret_cast<char*>(noCsn), st, false);
  });
  golden("AggregatesList", list, R"(  + Aggregate list
  | PAGG           fn: SUMFUN , ASN: 3 Par type: PCOL, CSN: 2
  | PAGG           fn: AVGFUN ,Par type: PSM_EXPR
  | PAGG           fn: COUNTALLFUN , ASN: 1 Par type: (default) star
  | PAGG           fn: AVGDSTNCTFUN , ASN: 2 Par type: PSM_EXPR
  |--+ PAGG          , fn: AVGFUN,
  |  \--+ FNT: semBINARY_FUNC, op OP_TIMES
  |     |--+ PCOL CSN: 2
  |     \--+ CONT          Value: 2
  \--+ PAGG          , fn: AVGDSTNCTFUN,ASN: 2
     \--+ PCOL CSN: 5
    PAGG           fn: MAXFUN ,Par type: PCOL
)");
}

TEST_F(Dump, FunctionNodesOfEveryKind) {
  // The three operands of a date are drawn in the order of their words, here 12, 31 and 1999. The
  // nodes below cover the function types one after another; a semVALUE_FUNC prints its operator as
  // a number, the others by name.
  XLONG* date = func(semOP_DATE, 1074, {num(12), num(31), num(1999)});
  XLONG* ternary = func(semTERNARY_FUNC, 1200, {chars("ABCDEF"), num(2), num(3)});
  XLONG* unary = func(semUNARY_FUNC, 1082, {chars("abc")}, 3);
  XLONG* pi = func(semATOMIC_FUNC, 1169, {});
  XLONG* value = func(semVALUE_FUNC, 1144, {pcol(1)});
  XLONG* lpad = func(semTERNARY_FUNC, 1210, {pcol(2), num(8), chars("*")});
  XLONG* sum = binary(52, header(date), ternary);
  std::vector<const void*> items = {sum, unary, pi, value, lpad};
  // These nodes have the same operator, SPEC_CONT, and differ in the word that selects the
  // constant: 1118 is CURRENT DATE and 1190 CURRENT SERVER. The final 1 stands for no constant and
  // must give the marker.
  for (XLONG which : {1118, 1119, 1120, 1121, 1123, 1189, 1190, 1}) {
    XLONG* fn = func(semATOMIC_FUNC, 1117, {}, 3);
    fn[semATOMIC_FUNC_which] = which;
    items.push_back(fn);
  }
  golden("Functions", expr(andn(items)), R"(  + PANDN         
  |--+ FNT: semBINARY_FUNC, op OP_MINUS
  |  |--+ FNT: semOP_DATE
  |  |  |--+ CONT          Value: 12
  |  |  |--+ CONT          Value: 31
  |  |  \--+ CONT          Value: 1999
  |  \--+ FNT: semTERNARY_FUNC, op OP_MID3 (SUBSTR)
  |     |--+ CONT          Value: ABCDEF
  |     |--+ CONT          Value: 2
  |     \--+ CONT          Value: 3
  |--+ FNT: semUNARY_FUNC, op OP_UPPER
  |  \--+ CONT          Value: abc
  |--+ FNT: semATOMIC_FUNC, op OP_PI
  |--+ FNT: semVALUE_FUNC, Op: 1144
  |  \--+ PCOL CSN: 1
  |--+ FNT: semTERNARY_FUNC, op OP_LPAD
  |  |--+ PCOL CSN: 2
  |  |--+ CONT          Value: 8
  |  \--+ CONT          Value: *
  |--+ FNT: semATOMIC_FUNC, op SPEC_CONT
  |  | Special constant - CURRENT DATE
  |--+ FNT: semATOMIC_FUNC, op SPEC_CONT
  |  | Special constant - CURRENT TIME
  |--+ FNT: semATOMIC_FUNC, op SPEC_CONT
  |  | Special constant - USER
  |--+ FNT: semATOMIC_FUNC, op SPEC_CONT
  |  | Special constant - CURRENT TIMESTAMP
  |--+ FNT: semATOMIC_FUNC, op SPEC_CONT
  |  | Special constant - CURRENT TIMEZONE
  |--+ FNT: semATOMIC_FUNC, op SPEC_CONT
  |  | Special constant - CURRENT SQLID
  |--+ FNT: semATOMIC_FUNC, op SPEC_CONT
  |  | Special constant - CURRENT SERVER
  \--+ FNT: semATOMIC_FUNC, op SPEC_CONT
     | Unknown special constant !!!

)");
}

TEST_F(Dump, RoutineCallsAreNotDrawn) {
  XLONG* f = n(semPFUNCTION, 2093, 8);
  // The parameter is linked to show that it is left out: a routine call prints a fixed line in
  // place of its tree, so the column does not appear in the expected text.
  to(f, semPFUNCTION_rpParams, pcol(1));
  XLONG* call = n(semPCALL, 2097);
  golden("Routines", expr(binary(51, f, call)), R"(  + FNT: semBINARY_FUNC, op OP_PLUS
  |--+ PFUNCTION     
  |    PFUNCTION tree not displayed
  \--+ PCALL         
       PCALL tree not displayed

)");
}

TEST_F(Dump, ConstantsOfEveryClass) {
  auto bytes = [](std::initializer_list<int> v) {
    std::vector<unsigned char> out;
    for (int x : v) out.push_back(static_cast<unsigned char>(x));
    return out;
  };
  auto pconv = [&](XLONG type, const std::vector<unsigned char>& v, bool isNull = false) {
    return pcon(type, v.data(), v.size(), isNull);
  };
  // A varying value is a 4-byte length followed by its bytes. The length is passed apart from the
  // data so that the two can disagree. The dump takes the smaller of the stored length and the
  // type's length: 1000 under type 0x60000003 prints three characters, and -4 prints nothing.
  auto varying = [&](XLONG type, int32_t length, const std::string& v) {
    std::vector<unsigned char> out(4);
    memcpy(out.data(), &length, 4);
    out.insert(out.end(), v.begin(), v.end());
    return pconv(type, out);
  };
  // The C++ type of the argument decides how many bytes are stored, so a smallint needs an int16_t
  // and a real needs a float. A plain int literal would put four bytes into the node.
  auto scalar = [&](XLONG type, auto value) {
    return pcon(type, &value, sizeof value);
  };
  // Forty characters, cut to length in the cases below to find the limit. A value of 31 characters
  // is printed whole, while from 32 on the dump writes the first 32 and three dots.
  const std::string s40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  std::vector<unsigned char> b25(25);
  // The bytes run 00, 11, 22 up to FF and then start again, so a lost or doubled digit is easy to
  // see. The 25 bytes would need 50 hex digits, but the dump stops after 39, in the middle of a
  // byte.
  for (size_t i = 0; i < b25.size(); i++) b25[i] = static_cast<unsigned char>(0x11 * (i % 16));
  int16_t date[3] = {1999, 12, 31};
  unsigned char ts[12] = {0xE8, 0x07, 2, 29, 13, 5, 9, 0, 0x40, 0xE2, 0x01, 0};  // 2024, fraction 123456
  struct Case {
    // A null value in this table means that the text is not compared in the loop but collected for
    // the expected text at the end. This is used for the decimals and the interval, whose padding
    // is easier to check there.
    const char* what;
    XLONG* node;
    const char* value;
  } cases[] = {
      {"null integer", scalar(0x2080000, XLONG{5}), nullptr},
      {"NULL flag", pconv(0x2080000, bytes({5}), true), "<NULL>"},
      {"NULL literal", pconv(0, {}), "<NULL>"},
      {"NULL varchar", varying(0x60000010, 3, "abc"), nullptr},
      {"unsigned, low 32 bits", scalar(0x1080000, (XLONG{1} << 32) | 7), "7"},
      {"unsigned above 2^31", scalar(0x1080000, XLONG{4294967295}), "4294967295"},
      {"smallint", scalar(0x2020000, int16_t{-12}), "-12"},
      {"boolean", scalar(0x5010000, int16_t{1}), "1"},
      {"integer", scalar(0x2080000, int32_t{-5}), "-5"},
      {"real", scalar(0x3040000, 1.5f), "  1.50000e+00"},
      {"float", scalar(0x3080000, -2.25e-7), " -2.25000000000000e-07"},
      {"time", pconv(0x4030000, bytes({23, 59, 7})), "23:59:7"},
      {"date", pcon(0x4060000, date, sizeof date), "1999-12-31"},
      {"timestamp", pcon(0x40C0000, ts, sizeof ts), "2024-2-29-13.5.9.123456"},
      {"decimal(10,2) rounded", decimal(0x10000A02, "123.456"), nullptr},
      {"decimal(5,1) negative", decimal(0x10000501, "-0.5"), nullptr},
      {"interval", decimal(0x20000A00, "14"), nullptr},
      {"char 31", chars(s40.substr(0, 31).c_str()), "abcdefghijklmnopqrstuvwxyz01234"},
      {"char 32", chars(s40.substr(0, 32).c_str()), "abcdefghijklmnopqrstuvwxyz012345..."},
      {"char 40", chars(s40.c_str()), "abcdefghijklmnopqrstuvwxyz012345..."},
      {"char stops at a zero byte", pcon(0x40000008, "ab\0cdefg", 8), "ab"},
      {"varchar", varying(0x60000020, 5, "hello"), "hello"},
      {"varchar 40", varying(0x60000040, 40, s40), "abcdefghijklmnopqrstuvwxyz012345..."},
      {"varchar length beyond its type", varying(0x60000003, 1000, "abcdef"), "abc"},
      {"varchar negative length", varying(0x60000003, -4, "abc"), ""},
      {"binary", pconv(0x50000002, bytes({0x0A, 0xFF})), "0AFF"},
      {"binary of 25 bytes: 39 digits", pcon(0x50000019, b25.data(), b25.size()),
       "00112233445566778899AABBCCDDEEFF0011223"},
      {"large object", pconv(0x50000000, bytes({1, 2, 3})), ""},
      {"varbinary", varying(0x70000010, 3, "\xDE\xAD\xBE"), "DEADBE"},
      {"varbinary length beyond its type", varying(0x70000001, 3, "\xDE\xAD\xBE"), "DE"},
  };
  // These assignments go by position: rows 0 and 3 must stay the null integer and the null
  // varchar. A case inserted before them would set the flag on the wrong node. Both nodes hold
  // real value bytes, so the test shows that the flag wins over the value.
  cases[0].node[semPCON_isnull] = 1;
  cases[3].node[semPCON_isnull] = 1;
  cases[0].value = cases[3].value = "<NULL>";
  std::string decimals;
  for (const Case& c : cases) {
    std::string got = expr(c.node);
    if (!c.value) {
      decimals += got;
      continue;
    }
    EXPECT_EQ(got, std::string("  + CONT          Value: ") + c.value + "\n\n") << c.what;
  }
  // The three texts follow one another in table order, with the empty line after each. The values
  // are right-aligned, and the column widens with the precision, so decimal(10,2) and decimal(5,1)
  // start at different places.
  golden("Decimals", decimals, R"(  + CONT          Value:       123.46

  + CONT          Value:    -0.5

  + CONT          Value:          14

)");
}

TEST_F(Dump, SubqueryNodesAndColumnSymbols) {
  XLONG* sub = n(semQUERY, 2014);
  sub[semQUERY_qsn] = 3;
  // The master block is there for the link alone. Having a parent is what makes the inner block
  // print as Sub in the general information.
  XLONG* master = n(semQUERY, 2014);
  to(sub, semQUERY_rpParentQuery, master);
  XLONG* exin = n(semPREDEXISTS, 1035);
  to(exin, semPREDEXISTS_rpSubquery, sub);
  XLONG* exopt = n(optPREDEXISTS, 2201);
  // The optimizer forms keep the number of the block in the node itself, where the analysis forms
  // link to the block. That is why SCALARSUBQ prints one line with its QSN, while SCALARSUBQUERY
  // draws the block below it.
  exopt[optPREDEXISTS_qsn] = 4;
  XLONG* scalar = n(semSCALARSUBQ, 2515);
  to(scalar, semSCALARSUBQ_rpSubQuery, sub);
  XLONG* scalarOpt = n(optSCALARSUBQ, 2516);
  scalarOpt[optSCALARSUBQ_qsn] = 5;
  // The values are wider than their columns on purpose. The dump must print them in full and push
  // the line out, as "Refs:12" without its blank and the uncut name show.
  semCSTNode_t* col = csl("A_VERY_LONG_COLUMN_NAME_OF_MORE_THAN_TWENTY", -1, 70000, -2, 12, 511, 0xFF);
  golden("Subqueries", expr(andn({exin, exopt, scalar, scalarOpt, col})), R"(  + PANDN         
  |--+ PREDEXIN      
  |    Subquery, QSN: 3
  |--+ PREDEXISTS
  |    Subquery, QSN: 4
  |--+ SCALARSUBQUERY
  |  \--+ QUERY         
  |     |--+ Query General Information
  |     |    Tag           ,  QSN, Master/Sub, Quant, Groups, Val agg, aggs,   dups, ORD
  |     |    QUERY             3         Sub     no                    0 dup ok 
  |--+ SCALARSUBQ    QSN: 5
  \--+ PCSL          A_VERY_LONG_COLUMN_NAME_OF_MORE_THAN_TWENTY AID:-1 ColId:70000 TabId:-2 Refs:12 TIN:511

)");
}

TEST_F(Dump, UnknownKindsPrintTheirMarkers) {
  std::string text = capture([&] {
    DumpInfo_t st;
    InitDumpStruct(&env_, &st, nullptr, nullptr);
    // The first two printers are called directly with a node of their own type but a foreign tag,
    // and each answers with a marker of its own. Tag 6000 and a null node go through
    // DumpSemSubtree, which prints the general marker and takes a null node as tag 0.
    DumpExists(&env_, reinterpret_cast<char*>(n(semPREDEXISTS, 77)), st);
    DumpScalarSubq(&env_, reinterpret_cast<char*>(n(semSCALARSUBQ, 78)), st);
    DumpSemSubtree(&env_, reinterpret_cast<char*>(n(semREDUNDANT, 6000, 2)), st);
    DumpSemSubtree(&env_, nullptr, st);
  });
  EXPECT_EQ(text,
            "  + predexists node, unknown tag, QSN: 0\n"
            "  | scalarsubquery, unknown tag, QSN: 0\n"
            "    Unknown function node type !!! - 6000\n"
            "    Unknown function node type !!! - 0\n");
}

// 150 nested additions beside a column: the chain is cut below level 100
// with the TRACE ERROR lines, the right operands above the cut and the
// column are still drawn.
TEST_F(Dump, DeepExpressionIsCutAtTheHundredthLevel) {
  XLONG* chain = pcol(1);
  // Each round wraps the previous tree as the left operand, so the addition with 149 is the
  // outermost. In the dump it stands at level 1, and the addition at level d has the right operand
  // 150 - d.
  for (int i = 0; i < 150; i++) chain = binary(51, chain, num(i));
  std::string text = expr(andn({chain, pcol(9)}));
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  // The AND, 100 additions, the three error lines, 99 right operands, the
  // column and the closing empty line.
  ASSERT_EQ(lines.size(), 1u + 100 + 3 + 99 + 1 + 1);
  EXPECT_EQ(lines[0], "  + PANDN         ");
  const std::string deepest = lines[100];
  // Every level takes three characters and the branch sign "--+ " four more, which puts the text
  // of a level 100 line after column 304. This is also why the comparisons cut the line at 300.
  EXPECT_EQ(deepest.size(), 3u * 100 + 4 + strlen("FNT: semBINARY_FUNC, op OP_PLUS"));
  EXPECT_EQ(deepest.substr(300), "--+ FNT: semBINARY_FUNC, op OP_PLUS");
  EXPECT_EQ(lines[101], "************************************************************");
  EXPECT_EQ(lines[102], "****TRACE ERROR: can not print tree, depth of tree > 100 ****");
  EXPECT_EQ(lines[103], "************************************************************");
  // The innermost right operand drawn, at level 100, belongs to the addition
  // drawn at level 99.
  EXPECT_EQ(lines[104].substr(300), "--+ CONT          Value: 51");
  EXPECT_EQ(lines[104].substr(297, 3), "  \\");
  // This is the right operand of the outermost addition, 150 - 1 = 149, drawn last because the
  // left side is finished first. Its bar on the left belongs to the AND, which still has the
  // column to draw.
  EXPECT_EQ(lines[202], "  |  \\--+ CONT          Value: 149");
  EXPECT_EQ(lines[203], "  \\--+ PCOL CSN: 9");
  EXPECT_EQ(lines[204], "");
}

// At the limit an entry of a CASE or a GENKEY still prints its own lines;
// only its expression gives way to the error lines, and the next entry follows.
TEST_F(Dump, EntriesAtTheDepthLimitKeepTheirOwnLines) {
  XLONG* w = n(case_when_expr_list, 0);
  to(w, case_when_expr_list_rpWhenExpr, pcol(1));
  to(w, case_when_expr_rpValueExpr, num(1));
  XLONG* c = n(case_expr, 2109);
  to(c, case_expr_rpWhenExprList, w);
  XLONG* e1 = n(expr_list, 0);
  to(e1, expr_list_rpExpr, pcol(1));
  XLONG* e2 = n(expr_list, 0);
  to(e1, expr_list_next, e2);
  XLONG* g = n(semGENKEY_FUNC, 1080);
  to(g, semGENKEY_FUNC_rpExprList, e1);
  std::string text = capture([&] {
    DumpInfo_t st;
    InitDumpStruct(&env_, &st, nullptr, nullptr);
    // The dump starts at level 99 without 99 real parents, and the branch string is filled with
    // blanks so that the bars of those levels do not appear. The WHEN, THEN and ELSE lines then
    // stand at level 100 and their expressions would be at 101.
    st.Depth = 99;
    memset(st.BranchString, ' ', 99);
    st.LastChild = false;
    DumpCaseExpr(&env_, reinterpret_cast<char*>(c), st);
    DumpGenKey(&env_, reinterpret_cast<char*>(g), st);
  });
  const std::string pad(3 * 99, ' ');
  const std::string stars = "************************************************************\n";
  const std::string error = stars + "****TRACE ERROR: can not print tree, depth of tree > 100 ****\n" + stars;
  // The error lines come once for each expression that was refused: three times for the CASE and
  // twice for the GENKEY. The ELSE and the second GENKEY entry have no expression linked, and they
  // get the error lines all the same. An entry whose original type was not set prints nullT.
  EXPECT_EQ(text, pad + "  |--+ WHEN PRED\n" + error + pad + "  |--+ THEN VALUE\n" + error + pad +
                      "  \\--+ ELSE\n" + error + pad + "--+ GENKEY_FUNC NODE\n" + pad + "  |--+ Original datatype - nullT\n" +
                      error + pad + "  \\--+ Original datatype - nullT\n" + error);
}

TEST_F(Dump, NothingIsWrittenUnderDataProtectionOrWhileTracingIsSuppressed) {
  XLONG* e = pred(5, pcol(1), chars("4111111111111111"));
  XLONG* q = n(semQUERY, 2014);
  to(q, semQUERY_rpWhere, e);
  // The two switches are tried one at a time, with the other at zero, so that each is shown to be
  // enough by itself. capture() checks standard output as well, so an empty text means that
  // neither place received anything.
  PCI_Enabled = 1;
  EXPECT_EQ(expr(e), "");
  EXPECT_EQ(root(q), "");
  PCI_Enabled = 0;
  xSuppressTrace = 1;
  EXPECT_EQ(expr(e), "");
  EXPECT_EQ(root(q), "");
  xSuppressTrace = 0;
  // With both switches off the constant does appear. Without this check the empty texts above
  // could also come from a tree that prints nothing at all.
  EXPECT_NE(expr(e).find("4111111111111111"), std::string::npos);
}

TEST_F(Dump, InconsistentNodesAreFatal) {
  // EXPECT_DEATH runs its statement in a child process, so the failed assertion ends the child and
  // the fixture's settings in this process stay as they were. Several fatal cases can therefore
  // stand in one test.
  XLONG* unresolved = pcon(0x1000000, "", 0);
  EXPECT_DEATH(ShowExprNode(&env_, reinterpret_cast<char*>(unresolved)), "Assertion failure");
  XLONG* row = pcon(0x6000000, "", 0);
  EXPECT_DEATH(ShowExprNode(&env_, reinterpret_cast<char*>(row)), "Assertion failure");
  XLONG* range = n(semPREDRANGE, 2146);
  // The other tests use 0 for a column symbol and 1 for a column number. A value outside these two
  // is treated as a damaged tree and stops the program, where an unknown tag just prints a marker.
  range[semPREDRANGE_indicator] = 2;
  EXPECT_DEATH(ShowExprNode(&env_, reinterpret_cast<char*>(range)), "Assertion failure");
  XLONG* u = n(semUNION, 303);
  u[semUNION_nItems] = 1;
  to(u, semUNION_rpQueryTable, b->node(semUNIONTABLE, 1));
  EXPECT_DEATH(capture([&] {
                 DumpInfo_t st;
                 InitDumpStruct(&env_, &st, nullptr, nullptr);
                 DumpUnion(&env_, reinterpret_cast<char*>(u), nullptr, st);
               }),
               "Assertion failure");
}

// Statements built as analysis leaves them, for the whole-tree dumps.
class DumpStatement : public Dump {
 public:
  // The parent link decides how the block is labelled in the general information: with one it
  // prints as Sub. Blocks made without a parent below are given a semQUERY_rpMaster link instead,
  // which has the same effect, and a block with neither prints as Master.
  XLONG* query(XLONG qsn, XLONG* parent = nullptr) {
    XLONG* q = n(semQUERY, 2014);
    q[semQUERY_qsn] = qsn;
    if (parent) to(q, semQUERY_rpParentQuery, parent);
    return q;
  }
  XLONG* table(XLONG tin, XLONG obid, const char* name) {
    XLONG* t = n(semTABLE, 9);
    t[semTABLE_tin] = tin;
    t[semTABLE_obid] = obid;
    t[semTABLE_type] = 'B';
    to(t, semTABLE_rpszTableName, b->text(name));
    return t;
  }
  // A list of table instances of the analysis form: the first entry holds
  // the count and the last one.
  XLONG* tins(std::vector<XLONG*> tables) {
    // The list must not be empty, since the count is written through the first entry at the end.
    // That entry is asked for with five words instead of three because it has the count and the
    // last link in addition. For a single table the last link stays zero.
    XLONG* first = nullptr;
    XLONG* prev = nullptr;
    for (XLONG* t : tables) {
      XLONG* e = b->node(semTINLIST, first ? 3 : 5);
      to(e, semTINLIST_rpTable, t);
      if (prev) to(prev, semTINLIST_next, e);
      if (!first) first = e;
      prev = e;
    }
    first[semTINLIST_nTins] = static_cast<XLONG>(tables.size());
    if (prev != first) to(first, semTINLIST_last, prev);
    return first;
  }
  // Links neighbours through the given word, so the same nodes can stand in several lists at once.
  // A list of one node is left as it is, and the last node's link is not touched, so it keeps what
  // it held.
  void chain(std::vector<XLONG*> nodes, XLONG word) {
    for (size_t i = 1; i < nodes.size(); i++) to(nodes[i - 1], word, nodes[i]);
  }
  // An item names its column in one of two ways, by a link to the column symbol or, when col is
  // null, by a number. For semGROUPBYCOL that number is a CSN and for semGROUPBYEXPR a position in
  // the projection. ORDER BY items are built with the GROUP BY offsets too, so both layouts must
  // keep these words in the same places.
  XLONG* order(semNodeType_t type, XLONG by, const void* col, XLONG dir) {
    XLONG* o = b->node(type);
    if (col)
      to(o, semGROUPBY_rpCST, col);
    else
      o[semGROUPBY_csn] = by;
    o[semGROUPBY_ascDesc] = dir;
    return o;
  }
  XLONG* proj(semNodeType_t type, const void* arg, const char* heading) {
    XLONG* p = b->node(type);
    if (arg) to(p, semPROJNODE_rpArg, arg);
    if (heading) to(p, semPROJNODE_rpszHeading, b->text(heading));
    return p;
  }

  // SELECT DISTINCT O_ID, SUM(QTY * 2), COUNT(*) FROM ORDERS, ITEMS
  // WHERE EXISTS (SELECT R_ID FROM RETURNS WHERE R_ID = O_ID) AND QTY > 0
  // GROUP BY O_ID ORDER BY O_ID DESC, 2 with a metatable over ORDERS and
  // ITEMS and a join-order hint.
  void small() {
    // Leaves the tree in the fields of the fixture, so that a test can dump it as it is or change
    // it first. The inner block is numbered 0 like the outer one, so the dumps tell them apart by
    // Master and Sub and not by QSN.
    q = query(0);
    t0 = table(0, 1001, "ORDERS");
    t1 = table(1, 1002, "ITEMS");
    m = n(semMETATABLE, 133);
    m[semMETATABLE_tin] = 2;
    m[semMETATABLE_nTins] = 2;
    to(m, semMETATABLE_rpFirstTin, tins({t0, t1}));
    to(t0, semTABLE_rpMetaRef, m);
    to(t0, semTABLE_rpRstrMeta, m);
    to(t1, semTABLE_rpMetaRef, m);
    t3 = table(3, 1004, "RETURNS");
    // The tables stand in two lists. This one covers the whole statement, including the metatable
    // and the table of the subquery, and gives the count of 4. The list through semTABLE_next
    // holds the FROM tables of the outer block alone, so RETURNS is not in it.
    chain({t0, t1, m, t3}, semTABLE_rpNextTable);
    q[semQUERY_nTins] = 4;
    to(q, semQUERY_rpTableList, t0);
    to(q, semQUERY_rpFrom, t0);
    chain({t0, t1}, semTABLE_next);
    to(q, semQUERY_rpFirstMetaTable, m);

    a = csl("O_ID", 101, 1, 1001, 3, 0, 0x1 | 0x8 | 0x20 | 0x80);
    qty = csl("QTY", 102, 2, 1002, 2, 1, 0x2 | 0x40);
    r = csl("R_ID", 104, 1, 1004, 1, 3, 0x2 | 0x10);
    // csl() leaves the type unset, so the three columns are made integers here.
    for (semCSTNode_t* c : {a, qty, r}) c->stype = 0x2080000;
    chain({reinterpret_cast<XLONG*>(a), reinterpret_cast<XLONG*>(qty), reinterpret_cast<XLONG*>(r)}, 1);
    to(q, semQUERY_rpCSL, a);
    to(q, semQUERY_rpCSLBlock, a);
    q[semQUERY_nCols] = 3;

    // An ASN of -1 means not yet numbered, and the analysis dump prints none. Compaction hands out
    // the numbers, and the second dump shows 0 for the SUM and 1 for the COUNT.
    sum = aggr(5, -1, 2105, header(binary(53, qty, num(2))));
    count = aggr(21, -1, 0, nullptr);
    to(sum, semAGGRLIST_next, count);
    for (XLONG* g : {sum, count}) to(g, semAGGRLIST_rpQuery, q);
    to(q, semQUERY_rpASL, sum);
    to(q, semQUERY_rpASLBlock, sum);
    q[semQUERY_nAggs] = 2;
    q[semQUERY_nAggsBlock] = 2;
    q[semQUERY_AggFlags] = 1;
    q[semQUERY_bHasGroups] = 1;
    q[semQUERY_bDistinct] = 1;

    sub = query(0, q);
    // Code 1195 prints as EXISTS. The outer reference depth of 1 fits the comparison below, which
    // reaches O_ID of the outer block; it appears as "ORD 1" in both dumps, and the compacted form
    // calls the subquery CORRELATED.
    sub[semQUERY_quantifier] = 1195;
    sub[semQUERY_nOuterRefDepth] = 1;
    to(sub, semQUERY_rpFrom, t3);
    to(sub, semQUERY_rpWhere, pred(5, header(r), header(a)));
    to(sub, semQUERY_rpProj, proj(semPROJCOL, r, "R_ID"));
    to(q, semQUERY_rpQSL, sub);
    q[semQUERY_nSubqueries] = 1;

    XLONG* p1 = proj(semPROJCOL, a, "O_ID");
    XLONG* p2 = proj(semPROJAGG, sum, "TOTAL");
    XLONG* p3 = proj(semPROJAGG, count, nullptr);
    chain({p1, p2, p3}, semPROJNODE_next);
    to(q, semQUERY_rpProj, p1);

    // The subquery is reached by two ways, through this predicate and through the subquery list of
    // the block. Both must lead to the same node. The predicate prints just its number, while the
    // list shows the block's general information.
    XLONG* exists = n(semPREDEXISTS, 1035);
    to(exists, semPREDEXISTS_rpSubquery, sub);
    to(q, semQUERY_rpWhere, andn({exists, pred(6, header(qty), header(num(0)))}));
    to(q, semQUERY_rpGroupBy, order(semGROUPBYCOL, 0, a, 0));
    XLONG* o1 = order(semGROUPBYCOL, 0, a, 115);
    XLONG* o2 = order(semGROUPBYEXPR, 2, nullptr, 0);
    to(o1, semORDERBY_next, o2);
    to(q, semQUERY_rpOrderBy, o1);

    XLONG* hint = b->node(semHINT);
    hint[semHINT_type] = 2011;
    hint[semHINT_flag] = 1;
    // The tables are listed against their FROM order, since the order is what a join-order hint
    // states. The compacted dump must keep it and prints "Table IDs - 1, 0".
    to(hint, semHINT_rpTin, tins({t1, t0}));
    to(q, semQUERY_rpOptimizerDirectives, hint);
  }
  // These are null until small() has run. gtest makes a new fixture object for each test, so no
  // tree is carried over from one test to the next.
  XLONG *q = nullptr, *sub = nullptr, *t0 = nullptr, *t1 = nullptr, *t3 = nullptr, *m = nullptr;
  XLONG *sum = nullptr, *count = nullptr;
  semCSTNode_t *a = nullptr, *qty = nullptr, *r = nullptr;
};

TEST_F(DumpStatement, SmallStatementInBothForms) {
  small();
  golden("SmallAnalysis", root(q), R"(  + QUERY         
  |--+ Master Query Block
  |--+ Table List
  |  | Tag                TIN  MT TIN  ObId, name,  Loc Id  restrMTTIN 
  |  |   semTABLE     0       2   1001       ORDERS          2
  |  |   semTABLE     1       2   1002        ITEMS
  |  | semMETATABLE     2
  |  |   semTABLE     3           1004      RETURNS
  |  \--+ semMETATABLE
  |     | Number of constituent tables - 2
  |     \--+ TIN LIST
  |          Table IDs - 0, 1
  |--+ Column Symbol table, number of columns - 3
  |    Name           AID  ColId  TabId Refs  TIN
  |    =================================================================
  |    O_ID                   101     1  1001  3     0 Flags - PROJ, GROUPED, ORDERED, FIRST_TABREF
  |    QTY                    102     2  1002  2     1 Flags - WHERE, PROJECTED
  |    R_ID                   104     1  1004  1     3 Flags - WHERE, ALLOWS_NULL
  |--+ Aggregate list, No of aggs - 2
  |  | PAGG           fn: SUMFUN ,Par type: PSM_EXPR
  |  | PAGG           fn: COUNTALLFUN ,Par type: (default) star
  |  \--+ PAGG          , fn: SUMFUN,
  |     \--+ FNT: semBINARY_FUNC, op OP_TIMES
  |        |--+ PCSL          QTY AID:102 ColId:2 TabId:1002 Refs: 2 TIN:1
  |        \--+ CONT          Value: 2
  |--+ QSL
  |  \--+ Query General Information
  |       Tag           ,  QSN, Master/Sub, Quant, Groups, Val agg, aggs,   dups, ORD
  |       QUERY             0         Sub EXISTS                    0 dup ok ORD 1
  |--+ Query General Information
  |    Tag           ,  QSN, Master/Sub, Quant, Groups, Val agg, aggs,   dups, ORD
  |    QUERY             0      Master     no     yes      yes   2     no 
  |--+ Project List Table (Followed by project expression trees)
  |  | PROJCOL,  Heading: O_ID
  |  | PROJAGG,  Heading: TOTAL
  |  | PROJAGG,  Heading: (null)
  |  |--+ PCSL          O_ID AID:101 ColId:1 TabId:1001 Refs: 3 TIN:0
  |  |--+ PAGG          fn: SUMFUN ,Par type: PSM_EXPR
  |  |  \--+ PAGG          , fn: SUMFUN,
  |  |     \--+ FNT: semBINARY_FUNC, op OP_TIMES
  |  |        |--+ PCSL          QTY AID:102 ColId:2 TabId:1002 Refs: 2 TIN:1
  |  |        \--+ CONT          Value: 2
  |  \--+ PAGG          fn: COUNTALLFUN ,Par type: (default) star
  |--+ Query block FROM tables
  |    Tag                TIN  MT TIN  ObId, name,  Loc Id  restrMTTIN 
  |      semTABLE     0       2   1001       ORDERS          2
  |      semTABLE     1       2   1002        ITEMS
  |--+ Query block metatables
  |  | Tag                TIN  MT TIN  ObId, name,  Loc Id  restrMTTIN 
  |  | semMETATABLE     2
  |  \--+ semMETATABLE
  |     | Number of constituent tables - 2
  |     \--+ TIN LIST
  |          Table IDs - 0, 1
  |--+ WHERE CLAUSE
  |  \--+ PANDN         
  |     |--+ PREDEXIN      
  |     |    Subquery, QSN: 0
  |     \--+ Op: GTCOMP
  |        |--+ PCSL          QTY AID:102 ColId:2 TabId:1002 Refs: 2 TIN:1
  |        \--+ CONT          Value: 0
  |--+ ORDERBY
  |  |--+ COL_ORDER_DESCEND_NF
  |  |  | Expr specified - PCOL
  |  |--+ PCSL          O_ID AID:101 ColId:1 TabId:1001 Refs: 3 TIN:0
  |  \--+ Ascending/Descending - none
  |       Expr specified - PROJEXPR
  |       Order by project position - 2
  \--+ GROUPBY
     \--+ PCOL     
        \--+ PCSL          O_ID AID:101 ColId:1 TabId:1001 Refs: 3 TIN:0

)");
  // Compaction changes the tree that q points to, so the analysis form has to be dumped before
  // this call. Afterwards the same q is dumped again and shows the new form.
  MOB out = mobInstantiate(&env_, 64, 64, x_CallHeap);
  semCompactTree(&env_, reinterpret_cast<char*>(q), out);
  // The column symbols have become a numbered table: PCSL lines for QTY turn into "PCOL CSN: 1".
  // The reference counts are those found during compaction, 4 for O_ID and 2 for R_ID where
  // analysis had 3 and 1. The subquery is now drawn in full under QST.
  golden("SmallCompacted", root(q), R"(  + QUERY         
  |--+ Master Query Block
  |--+ Table List
  |  | Tag                TIN  MT TIN  ObId, name,  Loc Id  restrMTTIN 
  |  |   semTABLE     0       2   1001       ORDERS          2
  |  |   semTABLE     1       2   1002        ITEMS
  |  | semMETATABLE     2
  |  |   semTABLE     3           1004      RETURNS
  |  \--+ semMETATABLE
  |     | Number of constituent tables - 2
  |     \--+ TIN LIST
  |          Table IDs - 0, 1
  |--+ Column Symbol table, number of columns - 3
  |        CSN  Col_ID  Tab_ID  Loc_ID     TIN     AID  Outer_CSN  Refs
  |    ================================================================
  |          0       1    1001       0       0     101         -1    4
  |          1       2    1002       0       1     102         -1    2
  |          2       1    1004       0       3     104         -1    2
  |--+ Aggregate list, No of aggs - 2
  |  |     ASN   Agg fn  AQB  CSN Expr Star
  |  |     0   SUMFUN    0      Expr
  |  |     1  COUNTALLFUN    0           Star
  |  \--+     0
  |  \--+ FNT: semBINARY_FUNC, op OP_TIMES
  |     |--+ PCOL CSN: 1
  |     \--+ CONT          Value: 2
  |--+ QST
  |  \--+ Quantifier - QEXISTS Scope - CORRELATED
  |  \--+ QUERY         
  |     |--+ Query General Information
  |     |    Tag           ,  QSN, Master/Sub, Quant, Groups, Val agg, aggs,   dups, ORD
  |     |    QUERY             0         Sub EXISTS                    0 dup ok ORD 1
  |     |--+ Project List Table
  |     |    PROJCOLT, CSN:     2  Heading: R_ID
  |     |--+ Query block FROM tables
  |     |    Tag                TIN  MT TIN  ObId, name,  Loc Id  restrMTTIN 
  |     |      semTABLE     3           1004      RETURNS
  |     \--+ WHERE CLAUSE
  |        \--+ Op: EQCOMP
  |           |--+ PCOL CSN: 2
  |           \--+ PCOL CSN: 0
  |--+ Query General Information
  |    Tag           ,  QSN, Master/Sub, Quant, Groups, Val agg, aggs,   dups, ORD
  |    QUERY             0      Master     no     yes      yes   2     no 
  |--+ Project List Table
  |    PROJCOLT, CSN:     0  Heading: O_ID
  |    PROJAGGT, ASN     0  Heading: TOTAL
  |    PROJAGGT, ASN     1  Heading: (null)
  |--+ Query block FROM tables
  |    Tag                TIN  MT TIN  ObId, name,  Loc Id  restrMTTIN 
  |      semTABLE     0       2   1001       ORDERS          2
  |      semTABLE     1       2   1002        ITEMS
  |--+ Query block metatables
  |  | Tag                TIN  MT TIN  ObId, name,  Loc Id  restrMTTIN 
  |  | semMETATABLE     2
  |  \--+ semMETATABLE
  |     | Number of constituent tables - 2
  |     \--+ TIN LIST
  |          Table IDs - 0, 1
  |--+ WHERE CLAUSE
  |  \--+ PANDN         
  |     |--+ PREDEXISTS
  |     |    Subquery, QSN: 0
  |     \--+ Op: GTCOMP
  |        |--+ PCOL CSN: 1
  |        \--+ CONT          Value: 0
  |--+ ORDERBY
  |  |--+ COL_ORDER_DESCEND_NF
  |  |    Expr specified - PROJCOL
  |  |    Order by CSN - 0
  |  \--+ Ascending/Descending - none
  |       Expr specified - PROJEXPR
  |       Order by project position - 2
  |--+ GROUPBY
  |  \--+ PROJCOL  CSN - 0
  \--+ HINT NODE
     \--+ Hint type - JOIN_ORDER
        | Hint flag - 1
        \--+ TIN LIST
             Table IDs - 1, 0

)");
}

// Everything else a block can hold, in the analysis form: a nested table,
// merged views, host variables, GROUP BY and ORDER BY of the three kinds,
// HAVING, the subject table, INTO and a UNION with a nested union.
TEST_F(DumpStatement, FullStatementInAnalysisForm) {
  small();
  // Writing 0 removes the link to the statement's hint. A hint of a type without a name is hung on
  // the metatable instead, and it prints as the bare number 3.
  q[semQUERY_rpOptimizerDirectives] = 0;
  XLONG* hint = b->node(semHINT);
  hint[semHINT_type] = 3;
  to(hint, semHINT_rpTin, tins({t1}));
  to(m, semMETATABLE_rpHints, hint);

  // The query of the nested table has no parent and is tied to the outer block by its master link.
  // Its table V_BASE is not put into the statement's table list, so it shows up under the nested
  // table alone.
  XLONG* viewRoot = query(7);
  to(viewRoot, semQUERY_rpMaster, q);
  XLONG* t2 = table(4, 1003, "V_BASE");
  to(viewRoot, semQUERY_rpFrom, t2);
  XLONG* nt = n(semNESTEDTABLE, 156);
  // A nested table shares the words of a metatable for its number, its first table and its next
  // link. Its table count is not set, so the dump reports 0 constituent tables although the list
  // under it names table 4.
  nt[semMETATABLE_tin] = 5;
  to(nt, semNESTEDTABLE_rpRstrMeta, m);
  to(nt, semNESTEDTABLE_rpQuery, viewRoot);
  to(nt, semMETATABLE_rpFirstTin, tins({t2}));
  // The nested table has to be linked twice: here into the metatables of the block, and below into
  // the statement's table list. The first place draws its query as a whole block, the second gives
  // the general information alone.
  to(m, semMETATABLE_next, nt);
  to(t3, semTABLE_rpNextTable, nt);
  XLONG* view = table(6, 2001, "V_ORDERS");
  view[semTABLE_type] = 'V';
  to(q, semQUERY_rpViews, view);

  // The node serves as raw storage for two rows of three words: type, variable number and offset.
  // The first row prints as integerT, 0 and 8, the second as varcharT with -1 twice. How many rows
  // are read is set by semQUERY_nVars, which must agree with the size asked for here.
  XLONG* vst = b->node(semREDUNDANT, 6);
  vst[0] = 0x2080000, vst[1] = 0, vst[2] = 8;
  vst[3] = 0x60000014, vst[4] = -1, vst[5] = -1;
  to(q, semQUERY_rpVST, vst);
  q[semQUERY_nVars] = 2;
  q[semQUERY_nOuterRefDepth] = 2;

  XLONG* pc = proj(semPROJCON, chars("X"), "K");
  XLONG* pv = proj(semPROJVAR, nullptr, "V");
  pv[semPROJVAR_sequence] = 1;
  XLONG* pe = proj(semPROJEXPR, header(binary(51, r, num(1))), nullptr);
  XLONG* odd = proj(semPROJVAR, nullptr, "?");
  odd[0] = semTAG_BEGIN;  // a tag no projection item has
  // Finds the end of the projection that small() has built, by adding each link to the address of
  // the node that holds it until a link is 0. Linking the new items to the first node instead
  // would cut off the two aggregates.
  XLONG* last = reinterpret_cast<XLONG*>(reinterpret_cast<char*>(q) + q[semQUERY_rpProj]);
  while (last[semPROJNODE_next]) last = reinterpret_cast<XLONG*>(reinterpret_cast<char*>(last) + last[semPROJNODE_next]);
  chain({last, pc, pv, pe, odd}, semPROJNODE_next);

  // The five items cover the ways a GROUP BY can name its column and its direction. Direction 0
  // prints nothing, 113 prints ASCEND_NF, 114 ASCEND_NL and 116 DESCEND_NL. The fourth item has a
  // column kind without a name and the fifth a direction without one, so each marker is seen
  // beside a valid half.
  XLONG* g1 = order(semGROUPBYCOL, 0, a, 0);
  XLONG* g2 = order(semGROUPBYCOL, 3, nullptr, 113);
  g2[semGROUPBY_colSpecd] = semTAG_PROJCOL;
  XLONG* g3 = order(semGROUPBYEXPR, 2, nullptr, 114);
  XLONG* g4 = order(semGROUPBYEXPR, 1, nullptr, 116);
  g4[semGROUPBY_colSpecd] = 9;
  XLONG* g5 = order(semGROUPBYEXPR, 1, nullptr, 115);
  g5[semGROUPBY_ascDesc] = 200;
  chain({g1, g2, g3, g4, g5}, semGROUPBY_next);
  to(q, semQUERY_rpGroupBy, g1);
  // The same for ORDER BY, where the wording differs: the direction comes first and the column or
  // position on lines of its own. In the last item both the direction 117 and the kind 1 are
  // unknown.
  XLONG* o1 = order(semGROUPBYCOL, 0, a, 113);
  XLONG* o2 = order(semGROUPBYCOL, 4, nullptr, 114);
  o2[semORDERBY_colSpecd] = semTAG_PROJCOL;
  XLONG* o3 = order(semGROUPBYEXPR, 3, nullptr, 116);
  XLONG* o4 = order(semGROUPBYEXPR, 3, nullptr, 117);
  o4[semORDERBY_colSpecd] = 1;
  chain({o1, o2, o3, o4}, semORDERBY_next);
  to(q, semQUERY_rpOrderBy, o1);
  // The aggregate here is the node that also heads the aggregate list. Its link to the COUNT must
  // be ignored in an expression, and so the dump draws the SUM alone under HAVING.
  to(q, semQUERY_rpHaving, pred(6, sum, num(10)));
  q[semQUERY_subjectTableId] = 1001;
  q[semQUERY_subjectLocId] = 2;

  // The tag separates the targets: 2193 is a variable, 2194 a column, and 7 belongs to neither and
  // gives the marker. The variable's number is printed after "Col no". The flags 0x1 and 0x4 print
  // as semNULL_ALLOWED and semINTO_FROMFILE, and 0x2 as semINTO_ABSENT.
  XLONG* i1 = n(semINTO, 2193);
  i1[semINTO_vsn] = 1;
  i1[semINTO_tin] = -1;
  XLONG* i2 = n(semINTO, 2194);
  i2[semINTO_sColNo] = 3;
  i2[semINTO_aid] = 103;
  i2[semINTO_flags] = 0x1 | 0x4;
  i2[semINTO_tin] = 1;
  XLONG* i3 = n(semINTO, 7);
  i3[semINTO_flags] = 0x2;
  chain({i1, i2, i3}, semINTO_next);
  to(q, semQUERY_rpInto, i1);

  XLONG* qa = query(8);
  to(qa, semQUERY_rpMaster, q);
  to(qa, semQUERY_rpFrom, t3);
  XLONG* qb = query(9);
  to(qb, semQUERY_rpMaster, q);
  XLONG* inner = n(semUNION, 333);
  inner[semUNION_nItems] = 2;
  XLONG* innerMembers = b->node(semUNIONTABLE, 2);
  // The members are an array of one-word links, and each offset counts from its own entry. The
  // second is therefore set with members + 1 as the holder and word 0, not with the array's start
  // and word 1.
  to(innerMembers, 0, qa);
  to(innerMembers + 1, 0, qb);
  to(inner, semUNION_rpQueryTable, innerMembers);
  // Tag 303 prints as UNION and 333 as UNION ALL. The holding query appears as a member with its
  // general information alone; drawing it in full would lead back to this same UNION.
  XLONG* u = n(semUNION, 303);
  u[semUNION_nItems] = 2;
  to(u, semUNION_rpProj, proj(semPROJCOL, a, "O_ID"));
  XLONG* members = b->node(semUNIONTABLE, 2);
  to(members + 1, 0, inner);  // the first, empty, stands for the holding query
  to(u, semUNION_rpQueryTable, members);
  to(q, semQUERY_rpUnionExpr, u);
  golden("FullAnalysis", root(q), R"(  + QUERY         
  |--+ Master Query Block
  |--+ Table List
  |  | Tag                TIN  MT TIN  ObId, name,  Loc Id  restrMTTIN 
  |  |   semTABLE     0       2   1001       ORDERS          2
  |  |   semTABLE     1       2   1002        ITEMS
  |  | semMETATABLE     2
  |  |   semTABLE     3           1004      RETURNS
  |  | semNESTEDTABLE      5
  |  |--+ semMETATABLE
  |  |  | Number of constituent tables - 2
  |  |  |--+ TIN LIST
  |  |  |    Table IDs - 0, 1
  |  |  \--+ HINT NODE
  |  |     \--+ Hint type - 3
  |  |        | Hint flag - 0
  |  |        \--+ TIN LIST
  |  |             Table IDs - 1
  |  \--+ semNESTEDTABLE 
  |     | Number of constituent tables - 0
  |     |--+ TIN LIST
  |     |    Table IDs - 4
  |     |  | Represented for restriction by metatable with TIN - 2
  |     \--+ Query General Information
  |          Tag           ,  QSN, Master/Sub, Quant, Groups, Val agg, aggs,   dups, ORD
  |          QUERY             7         Sub     no                    0 dup ok 
  |--+ Column Symbol table, number of columns - 3
  |    Name           AID  ColId  TabId Refs  TIN
  |    =================================================================
  |    O_ID                   101     1  1001  3     0 Flags - PROJ, GROUPED, ORDERED, FIRST_TABREF
  |    QTY                    102     2  1002  2     1 Flags - WHERE, PROJECTED
  |    R_ID                   104     1  1004  1     3 Flags - WHERE, ALLOWS_NULL
  |--+ Aggregate list, No of aggs - 2
  |  | PAGG           fn: SUMFUN ,Par type: PSM_EXPR
  |  | PAGG           fn: COUNTALLFUN ,Par type: (default) star
  |  \--+ PAGG          , fn: SUMFUN,
  |     \--+ FNT: semBINARY_FUNC, op OP_TIMES
  |        |--+ PCSL          QTY AID:102 ColId:2 TabId:1002 Refs: 2 TIN:1
  |        \--+ CONT          Value: 2
  |--+ Number of variables used - 2
  |    TABLE: VARIABLE TABLE
  |    Type: integerT, VS no: 0, Var offset: 8
  |    Type: varcharT, VS no: -1, Var offset: -1
  |--+ QSL
  |  \--+ Query General Information
  |       Tag           ,  QSN, Master/Sub, Quant, Groups, Val agg, aggs,   dups, ORD
  |       QUERY             0         Sub EXISTS                    0 dup ok ORD 1
  |--+ Merged Views
  |    Tag                TIN  MT TIN  ObId, name,  Loc Id  restrMTTIN 
  |      semTABLE     6           2001     V_ORDERS
  |--+ Query General Information
  |    Tag           ,  QSN, Master/Sub, Quant, Groups, Val agg, aggs,   dups, ORD
  |    QUERY             0      Master     no     yes      yes   2     no ORD 2
  |--+ Project List Table (Followed by project expression trees)
  |  | PROJCOL,  Heading: O_ID
  |  | PROJAGG,  Heading: TOTAL
  |  | PROJAGG,  Heading: (null)
  |  | PROJCON, Value: X Heading: K
  |  | PROJVAR, VSN:     1  Heading: V
  |  | PROJEXPR,  Heading: (null)
  |  | unknown tag!!!!, Unknown tag !!! Heading: ?
  |  |--+ PCSL          O_ID AID:101 ColId:1 TabId:1001 Refs: 3 TIN:0
  |  |--+ PAGG          fn: SUMFUN ,Par type: PSM_EXPR
  |  |  \--+ PAGG          , fn: SUMFUN,
  |  |     \--+ FNT: semBINARY_FUNC, op OP_TIMES
  |  |        |--+ PCSL          QTY AID:102 ColId:2 TabId:1002 Refs: 2 TIN:1
  |  |        \--+ CONT          Value: 2
  |  |--+ PAGG          fn: COUNTALLFUN ,Par type: (default) star
  |  \--+ FNT: semBINARY_FUNC, op OP_PLUS
  |     |--+ PCSL          R_ID AID:104 ColId:1 TabId:1004 Refs: 1 TIN:3
  |     \--+ CONT          Value: 1
  |--+ Query block FROM tables
  |    Tag                TIN  MT TIN  ObId, name,  Loc Id  restrMTTIN 
  |      semTABLE     0       2   1001       ORDERS          2
  |      semTABLE     1       2   1002        ITEMS
  |--+ Query block metatables
  |  | Tag                TIN  MT TIN  ObId, name,  Loc Id  restrMTTIN 
  |  | semMETATABLE     2
  |  | semNESTEDTABLE      5
  |  |--+ semMETATABLE
  |  |  | Number of constituent tables - 2
  |  |  |--+ TIN LIST
  |  |  |    Table IDs - 0, 1
  |  |  \--+ HINT NODE
  |  |     \--+ Hint type - 3
  |  |        | Hint flag - 0
  |  |        \--+ TIN LIST
  |  |             Table IDs - 1
  |  \--+ semNESTEDTABLE 
  |     | Number of constituent tables - 0
  |     |--+ TIN LIST
  |     |    Table IDs - 4
  |     |  | Represented for restriction by metatable with TIN - 2
  |     \--+ QUERY         
  |        |--+ Query General Information
  |        |    Tag           ,  QSN, Master/Sub, Quant, Groups, Val agg, aggs,   dups, ORD
  |        |    QUERY             7         Sub     no                    0 dup ok 
  |        \--+ Query block FROM tables
  |             Tag                TIN  MT TIN  ObId, name,  Loc Id  restrMTTIN 
  |               semTABLE     4           1003       V_BASE
  |--+ WHERE CLAUSE
  |  \--+ PANDN         
  |     |--+ PREDEXIN      
  |     |    Subquery, QSN: 0
  |     \--+ Op: GTCOMP
  |        |--+ PCSL          QTY AID:102 ColId:2 TabId:1002 Refs: 2 TIN:1
  |        \--+ CONT          Value: 0
  |--+ ORDERBY
  |  |--+ COL_ORDER_ASCEND_NF
  |  |  | Expr specified - PCOL
  |  |--+ PCSL          O_ID AID:101 ColId:1 TabId:1001 Refs: 3 TIN:0
  |  |--+ COL_ORDER_ASCEND_NL
  |  |    Expr specified - PROJCOL
  |  |    Order by CSN - 4
  |  |--+ COL_ORDER_DESCEND_NL
  |  |    Expr specified - PROJEXPR
  |  |    Order by project position - 3
  |  \--+ Unknown Ascending/Descending !!!
  |       Unknown expr specified !!!
  |--+ GROUPBY
  |  |--+ PCOL     
  |  |  \--+ PCSL          O_ID AID:101 ColId:1 TabId:1001 Refs: 3 TIN:0
  |  |--+ PROJCOL  CSN - 3 ASCEND_NF
  |  |--+ PROJEXPR proj position - 2 ASCEND_NL
  |  |--+ Unknown   DESCEND_NL
  |  \--+ PROJEXPR proj position - 1 Unknown Asc/Desc!!!
  |--+ HAVING CLAUSE
  |  \--+ Op: GTCOMP
  |     |--+ PAGG          fn: SUMFUN ,Par type: PSM_EXPR
  |     |  \--+ PAGG          , fn: SUMFUN,
  |     |     \--+ FNT: semBINARY_FUNC, op OP_TIMES
  |     |        |--+ PCSL          QTY AID:102 ColId:2 TabId:1002 Refs: 2 TIN:1
  |     |        \--+ CONT          Value: 2
  |     \--+ CONT          Value: 10
  |--+ SUBJECT TABLE - 1001, location 2
  |--+ INTO CLAUSE
  |  |--+ PINTO_VAR Col no: 1 AID: 0
  |  |    Flags none
  |  |    Table instance number - -1
  |  |--+ PINTO_COL Col no: 3 AID: 103
  |  |    Flags - semNULL_ALLOWED, semINTO_FROMFILE
  |  |    Table instance number - 1
  |  \--+ Unknown tag !!!
 Col no: 0 AID: 0
  |       Flags - semINTO_ABSENT
  |       Table instance number - 0
  \--+ UNION
     | Number of UNION-ed queries - 2
     |--+ Project List Table (Followed by project expression trees)
     |  | PROJCOL,  Heading: O_ID
     |  \--+ PCSL          O_ID AID:101 ColId:1 TabId:1001 Refs: 3 TIN:0
     |--+ Query General Information
     |    Tag           ,  QSN, Master/Sub, Quant, Groups, Val agg, aggs,   dups, ORD
     |    QUERY             0      Master     no     yes      yes   2     no ORD 2
     \--+ WDB_ALL(UNION ALL)
        | Number of UNION-ed queries - 2
        |--+ QUERY         
        |  |--+ Query General Information
        |  |    Tag           ,  QSN, Master/Sub, Quant, Groups, Val agg, aggs,   dups, ORD
        |  |    QUERY             8         Sub     no                    0 dup ok 
        |  \--+ Query block FROM tables
        |       Tag                TIN  MT TIN  ObId, name,  Loc Id  restrMTTIN 
        |         semTABLE     3           1004      RETURNS
        \--+ QUERY         
           |--+ Query General Information
           |    Tag           ,  QSN, Master/Sub, Quant, Groups, Val agg, aggs,   dups, ORD
           |    QUERY             9         Sub     no                    0 dup ok 

)");
}

// The optimizer-form tables by themselves: 64-bit numbers where the trace
// has always shown them, 32 bits elsewhere, unknown quantifiers and scopes.
TEST_F(DumpStatement, OptimizerTables) {
  semCST_t cst[2] = {};
  // The rows are filled by position and so depend on the order of the struct's fields. The first
  // has an AID of 2 to the 40th plus 5, which must print in full as 1099511627781. This one has a
  // table number of 2 to the 32nd plus 7, which prints as 7.
  cst[0] = {0, 1, 1001, 0, 0, (XLONG{1} << 40) + 5, 0x2080000, -1, -1, -1, 3, 0, 0, 0, 0, 0};
  cst[1] = {0, -1, (XLONG{1} << 32) + 7, 2, 65536, 102, 0x2080000, -1, 0, -1, 0, 0, 0, 0, 0, 0};
  optAST_t ast[3] = {};
  ast[0] = {0, 3, 0x2080000, 2107, 1, 0, 0, 0, -1};
  ast[1] = {0, 99, 0x2080000, 0, 0, 0, -1, 0, -1};
  ast[2] = {0, 6, 0x2080000, 2105, 0, 0, 2, 0, -1};
  XLONG* e = header(pcol(0));
  // The link is made from the address of the row itself, so the row has to stay where it is until
  // the dump is done. The same holds for the rows of qst below.
  ast[2].lParm = semLinkWord(&ast[2], e, semRelativePtr, nullptr);
  semQST_t qst[3] = {};
  // The assignment inside the call stores the parent in q, which the next line uses for the second
  // block.
  XLONG* s1 = query(1, q = query(0));
  XLONG* s2 = query(2, q);
  // The first number of a row is the scope, 1 for STATIC and 2 for CORRELATED, and the second the
  // quantifier. The middle row has an unknown value for both. The last two rows share one block,
  // which is drawn under each of them.
  qst[0] = {1, 1054, semLinkWord(&qst[0], s1, semRelativePtr, nullptr), 0, 0, 0};
  qst[1] = {7, 1300, semLinkWord(&qst[1], s2, semRelativePtr, nullptr), 0, 0, 0};
  qst[2] = {2, 1196, semLinkWord(&qst[2], s2, semRelativePtr, nullptr), 0, 0, 0};
  std::string text = capture([&] {
    DumpInfo_t st;
    InitDumpStruct(&env_, &st, nullptr, nullptr);
    PrintText1(&env_, &st, false, "tables\n");
    DumpCST(&env_, cst, 2, st);
    // With a count of 2 the row over an expression is left out, so the table is printed with
    // blanks and without trees. The second call takes in all three rows; the lines then have a
    // bar, and the expression follows under its number 2.
    DumpAggregatesTable(&env_, ast, 2, st);
    DumpAggregatesTable(&env_, ast, 3, st);
    DumpQuerySymbolTable(&env_, qst, 3, st);
  });
  golden("OptimizerTables", text, R"(  + tables
        CSN  Col_ID  Tab_ID  Loc_ID     TIN     AID  Outer_CSN  Refs
    ================================================================
          0       1    1001       0       0 1099511627781         -1    3
          1      -1       7       2   65536     102          0    0
        ASN   Agg fn  AQB  CSN Expr Star
        0   MAXFUN    0    1
        1  UNKNOWN   -1           Star
  |     ASN   Agg fn  AQB  CSN Expr Star
  |     0   MAXFUN    0    1
  |     1  UNKNOWN   -1           Star
  |     2   AVGFUN    2      Expr
  \--+     2
  \--+ PCOL CSN: 0
  + QST
  |--+ Quantifier - QALL Scope - STATIC
  |--+ QUERY         
  |  |--+ Query General Information
  |  |    Tag           ,  QSN, Master/Sub, Quant, Groups, Val agg, aggs,   dups, ORD
  |  |    QUERY             1         Sub     no                    0 dup ok 
  |--+ Unknown quantifier !!!  Unknown scope !!!
  |--+ QUERY         
  |  |--+ Query General Information
  |  |    Tag           ,  QSN, Master/Sub, Quant, Groups, Val agg, aggs,   dups, ORD
  |  |    QUERY             2         Sub     no                    0 dup ok 
  \--+ Quantifier - QONE Scope - CORRELATED
  \--+ QUERY         
     |--+ Query General Information
     |    Tag           ,  QSN, Master/Sub, Quant, Groups, Val agg, aggs,   dups, ORD
     |    QUERY             2         Sub     no                    0 dup ok 
)");
}

}  // namespace
