#include "server/jastrel/sem/semdump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/math/cnum.h"
#include "server/jastrel/sem/semcompact.h"
#include "server/jastrel/sem/semdumpint.h"
#include "server/jastrel/sem/tests/node_test.h"
#include "server/jastrel/util/xtrace.h"

namespace {

// Dumps into a trace file of their own; every text is read back from that
// file and checked to be the same on the standard output.
class Dump : public NodeTest {
 public:
  void SetUp() override {
    NodeTest::SetUp();
    XTraceReset();
    trace_ = tmpfile();
    ASSERT_NE(trace_, nullptr);
    x_TraceInfo.lTraceLevel = 4;
    x_TraceInfo.pTraceFile = trace_;
    xSuppressTrace = 0;
    PCI_Enabled = 0;
  }
  void TearDown() override {
    XTraceReset();  // closes the file
    xSuppressTrace = 0;
    PCI_Enabled = 0;
    NodeTest::TearDown();
  }
  std::string traced() {
    fflush(trace_);
    std::string text;
    rewind(trace_);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, trace_)) > 0) text.append(buf, n);
    rewind(trace_);
    EXPECT_EQ(ftruncate(fileno(trace_), 0), 0);
    return text;
  }
  // The text one dump writes.
  std::string capture(const std::function<void()>& dump) {
    testing::internal::CaptureStdout();
    dump();
    std::string out = testing::internal::GetCapturedStdout();
    std::string file = traced();
    EXPECT_EQ(out, file) << "the standard output differs from the trace file";
    return file;
  }
  std::string expr(const void* node) {
    return capture([&] { ShowExprNode(&env_, static_cast<const char*>(node)); });
  }
  std::string root(const void* node) {
    return capture([&] { ShowRootNode(&env_, static_cast<const char*>(node)); });
  }

  // ---- Expression builders ----
  XLONG* n(semNodeType_t type, XLONG tag, int64_t words = 0) {
    XLONG* x = b->node(type, words);
    x[0] = tag;
    return x;
  }
  void to(XLONG* from, XLONG word, const void* target) { b->link(from, word, target); }
  XLONG* pcol(XLONG csn) {
    XLONG* c = b->node(semPCOL);
    c[semPCOL_csn] = csn;
    c[semPCOL_type] = 0x2080000;
    return c;
  }
  XLONG* pred(XLONG op, const void* l, const void* r, XLONG kind = 0, XLONG tag = 1034) {
    XLONG* p = n(semPREDEXPR, tag);
    p[semPREDEXPR_op] = op;
    p[semPREDEXPR_kindOfJoin] = kind;
    to(p, semPREDEXPR_rpLeftExpr, l);
    to(p, semPREDEXPR_rpRightExpr, r);
    return p;
  }
  XLONG* andn(std::vector<const void*> items) {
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
    XLONG* k = b->node(semPCON, semPconSize(type) / 8 + 1);
    k[semPCON_type] = type;
    k[semPCON_isnull] = isNull ? 1 : 0;
    if (size) memcpy(k + semPCON_value, bytes, size);
    return k;
  }
  XLONG* decimal(XLONG type, const char* text) {
    CNUM v[XCNUM_LEN] = {};
    EXPECT_EQ(asc2ctml(v, text), 0u);
    return pcon(type, v, sizeof v);
  }
  XLONG* chars(const char* s) {
    return pcon(0x40000000 | static_cast<XLONG>(strlen(s)), s, strlen(s));
  }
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
  XLONG* aggr(XLONG op, XLONG asn, XLONG parType, const void* arg) {
    XLONG* g = b->node(semAGGRLIST, 8);
    g[0] = 2165;
    g[semAGGRLIST_op] = op;
    g[semAGGRLIST_asn] = asn;
    g[semAGGRLIST_parameterType] = parType;
    g[semAGGRLIST_resultType] = 0x2080000;
    if (arg) to(g, semEXPRAGGR_rpExpr, arg);
    return g;
  }
  XLONG* hostvar(const char* name, const char* sub, XLONG number, XLONG seq) {
    XLONG* h = b->node(semHOSTVAR);
    if (name) to(h, semHOSTVAR_rpszName, b->text(name));
    if (sub) to(h, semHOSTVAR_rpszSubfield, b->text(sub));
    h[semHOSTVAR_number] = number;
    h[semHOSTVAR_sequence] = seq;
    return h;
  }
  XLONG* func(semNodeType_t type, XLONG op, std::vector<const void*> args, XLONG words = 0) {
    XLONG* f = n(type, op, words);
    for (size_t i = 0; i < args.size(); i++) to(f, 1 + static_cast<XLONG>(i), args[i]);
    return f;
  }
  FILE* trace_ = nullptr;
};

// ---- Name tables ---------------------------------------------------------------------

TEST_F(Dump, TagNames) {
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
    EXPECT_EQ(strncmp(GetTagName(tag), "sem", 3) == 0 || strncmp(GetTagName(tag), "opt", 3) == 0, true) << tag;
    for (XLONG other = 7; other < tag; other++) EXPECT_STRNE(GetTagName(tag), GetTagName(other));
  }
}

TEST_F(Dump, NameTablesEndInTheirClosingRowAndAnswerEveryRow) {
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
      for (int j = 0; j < i; j++) EXPECT_NE(t.rows[i].value, t.rows[j].value) << t.rows[i].string;
      // nullT's code is 0: the data types close with -1 for it.
      EXPECT_STREQ(t.lookup(t.rows[i].value), t.rows[i].string) << t.rows[i].value;
    }
  }
  // Rows whose text is easy to get wrong, and the closing answers.
  struct Case {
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
  EXPECT_EQ(kNum_astOperations, 141);
  EXPECT_EQ(kNum_astAggrOperations, 23);
  EXPECT_EQ(kNum_astOlapOperations, 7);
  EXPECT_EQ(kNum_astDataTypes, 16);
}

// ---- Printers ----------------------------------------------------------------------------

TEST_F(Dump, PrintersDrawBranchesAndRefuseTheHundredAndFirstLevel) {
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
            "   \\explain\n"
            "    explain n\n"
            "    explain leaf\n"
            "************************************************************\n"
            "****TRACE ERROR: can not print tree, depth of tree > 100 ****\n"
            "************************************************************\n");
}

// ---- Expressions ---------------------------------------------------------------------------

// Writes the text for a first look when the golden is still empty.
void golden(const std::string& name, const std::string& got, const std::string& want) {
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
  semCSTNode_t* c = csl("PRICE", 12, 3, 1001, 2, 0, 0, 4);
  XLONG* r = n(semPREDRANGE, 2146);
  to(r, semPREDRANGE_rpCol, c);
  to(r, semPREDRANGE_rpLoValue, num(1));
  to(r, semPREDRANGE_rpHiValue, num(9));
  r[semPREDRANGE_flags] = 0x4 | 0x40;
  XLONG* eq = n(semPREDRANGE, 2146);
  eq[semPREDRANGE_indicator] = 1;
  eq[semPREDRANGE_csn] = 6;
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
    to(r, semPREDRANGE_rpLoValue, num(10));
    to(r, semPREDRANGE_rpHiValue, num(20));
    r[semPREDRANGE_flags] = flags;
    std::string want = "  + PREDRANGE     CSN: 2\n  | Range Flags " + (names.empty() ? "none" : names) + ". ";
    want += std::string(lowNull ? "" : "Low ") + (lowNull || highNull ? "" : "and ") + (highNull ? "" : "High ") +
            "value" + (lowNull || highNull ? "" : "s") + ":\n";
    if (!lowNull) want += std::string(highNull ? "  \\" : "  |") + "--+ CONT          Value: 10\n";
    if (!highNull) want += "  \\--+ CONT          Value: 20\n";
    EXPECT_EQ(expr(r), want + "\n") << combo;
  }
}

TEST_F(Dump, CaseWithAndWithoutElse) {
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
  auto entry = [&](const void* by, XLONG dir) {
    XLONG* o = n(order_defn, 0);
    to(o, order_defn_rpBy, by);
    o[order_defn_dir] = dir;
    return o;
  };
  XLONG* w = n(window_expr, 2517);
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
  XLONG* pvar = n(semPVAR, 2106);
  to(pvar, semPVAR_rpVarNode, hostvar("V_TOTAL", nullptr, 0, 4294967295));
  XLONG* table = n(semMETATABLE, 133);
  table[semMETATABLE_tin] = 5;
  XLONG* ref = n(semMETAREF, 139);
  to(ref, semMETAREF_rpTable, table);
  to(ref, semMETAREF_rpCol, csl("QTY", 7, 2, 1002, 1, 1, 0x3));
  XLONG* metacol = n(semMETACOL, 140, 4);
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
  to(byCol, semAGGRLIST_next, byExpr);
  to(byExpr, semAGGRLIST_next, star);
  to(star, semAGGRLIST_next, byExpr2);
  std::string list = capture([&] {
    DumpInfo_t st;
    InitDumpStruct(&env_, &st, nullptr, nullptr);
    PrintText1(&env_, &st, false, "Aggregate list\n");
    DumpAggregatesList(&env_, reinterpret_cast<char*>(byCol), st, false);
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
  XLONG* date = func(semOP_DATE, 1074, {num(12), num(31), num(1999)});
  XLONG* ternary = func(semTERNARY_FUNC, 1200, {chars("ABCDEF"), num(2), num(3)});
  XLONG* unary = func(semUNARY_FUNC, 1082, {chars("abc")}, 3);
  XLONG* pi = func(semATOMIC_FUNC, 1169, {});
  XLONG* value = func(semVALUE_FUNC, 1144, {pcol(1)});
  XLONG* lpad = func(semTERNARY_FUNC, 1210, {pcol(2), num(8), chars("*")});
  XLONG* sum = binary(52, header(date), ternary);
  std::vector<const void*> items = {sum, unary, pi, value, lpad};
  for (XLONG which : {1118, 1119, 1120, 1121, 1123, 1189, 1190, 1}) {
    XLONG* spec = func(semATOMIC_FUNC, 1117, {}, 3);
    spec[semATOMIC_FUNC_which] = which;
    items.push_back(spec);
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
  to(f, semPFUNCTION_rpParams, pcol(1));
  XLONG* call = n(semPCALL, 2097);
  golden("Routines", expr(binary(51, f, call)), R"(  + FNT: semBINARY_FUNC, op OP_PLUS
  |--+ PFUNCTION     
  |    PFUNCTION tree not displayed
  \--+ PCALL         
       PCALL tree not displayed

)");
}

}  // namespace
