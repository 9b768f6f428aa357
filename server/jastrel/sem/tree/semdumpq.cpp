// Tree dumps of query blocks: symbol tables in either form, general
// information, projection, FROM list, clauses, hints, INTO and UNION.
#include <cinttypes>

#include "server/jastrel/sem/tree/semdump.h"
#include "server/jastrel/sem/tree/semdumpint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

using namespace semdump;

namespace {

// A continuation line in the children form when the node has children
// below, else in the leaf form.
void continuation(envblock* env, DumpInfo_t* st, bool bChildren, const char* text) {
  // The text is passed as an argument, not as the format, so a percent sign in it is printed as it
  // stands. The caller's text has to bring its own line end.
  if (bChildren)
    PrintTextn(env, st, false, "%s", text);
  else
    PrintTextnLeaf(env, st, false, "%s", text);
}

// Each answer is seven characters wide, which keeps the columns after it in place in the row of
// DumpQueryGeneralInfo.
const char* quantifier(XLONG q) {
  switch (q) {
    case 0:
      return "     no";
    case 1054:
      return "    ALL";
    case 1055:
      return "    ANY";
    case 1195:
      return " EXISTS";
    case 1196:
      return "    ONE";
    default:
      return "Unknown";
  }
}

// One of the two links is enough. The answer decides both whether DumpQuery draws the block-wide
// tables and whether the general information says Sub or Master.
bool is_sub_block(const char* q) { return linked(q, semQUERY_rpParentQuery) || linked(q, semQUERY_rpMaster); }

// The instance number of the table node a link leads to (position 3).
uint32_t tin_of(const char* table) { return table ? u32(word(table, semTABLE_tin)) : 0; }

}  // namespace

// Draws the tag line, then for a master block its block-wide tables, then general information,
// projection and the clauses that are present. Nested blocks come back here through DumpTable,
// DumpUnion and the expression dumpers' entry DumpSemSubtree. A null block draws nothing.
void DumpQuery(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  if (!pcTree) return;
  const char* q = pcTree;
  PrintText1(envptr, &stDs, false, "%s\n", GetTagName(word(q, 0)));
  DumpInfo_t c;
  // At the depth limit the block is reduced to its tag line.
  if (!InitChildDumpStruct(envptr, &c, &stDs)) return;
  // The flag selects how the symbol lists are read: arrays with an element count in the optimizer
  // form, node lists in the analysis form. Reading one as the other would take unrelated words for
  // links.
  const bool optForm = word(q, semQUERY_bOptimizerForm) != 0;

  // A sub-block skips these tables, so they are drawn once, at the top of the statement, and not
  // again for each nested block.
  if (!is_sub_block(q)) {
    PrintText1(envptr, &c, false, "Master Query Block\n");
    if (const char* tables = linked(q, semQUERY_rpTableList)) {
      PrintText1(envptr, &c, false, "Table List\n");
      DumpTable(envptr, tables, c, false, true);
    }
    const XLONG nCols = word(q, semQUERY_nCols);
    // DumpCST depends on the count to know where its array ends, while DumpCSL is given no count.
    // An empty table is left out together with its heading.
    if (const char* cols = linked(q, semQUERY_rpCSL); cols && nCols > 0) {
      PrintText1(envptr, &c, false, "Column Symbol table, number of columns - %d\n", s32(nCols));
      if (optForm)
        DumpCST(envptr, reinterpret_cast<const semCST_t*>(cols), nCols, c);
      else
        DumpCSL(envptr, reinterpret_cast<const semCSTNode_t*>(cols), c, false, true);
    }
    if (const char* aggs = linked(q, semQUERY_rpASL)) {
      PrintText1(envptr, &c, false, "Aggregate list, No of aggs - %u\n", u32(word(q, semQUERY_nAggs)));
      if (optForm)
        DumpAggregatesTable(envptr, reinterpret_cast<const optAST_t*>(aggs), word(q, semQUERY_nAggs), c);
      else
        DumpAggregatesList(envptr, aggs, c, false);
    }
    if (const char* vars = linked(q, semQUERY_rpVST)) {
      PrintText1(envptr, &c, false, "Number of variables used - %u\n", u32(word(q, semQUERY_nVars)));
      DumpVariableTable(envptr, vars, word(q, semQUERY_nVars), c);
    }
    const XLONG nSub = word(q, semQUERY_nSubqueries);
    if (const char* subs = linked(q, semQUERY_rpQSL); subs && nSub > 0) {
      if (optForm)
        DumpQuerySymbolTable(envptr, reinterpret_cast<const semQST_t*>(subs), nSub, c);
      else
        DumpQuerySymbolList(envptr, subs, c);
    }
    // Merged views are chained through semTABLE_next like a FROM list, not through the master list
    // link, hence the two false arguments.
    if (const char* views = linked(q, semQUERY_rpViews)) {
      PrintText1(envptr, &c, false, "Merged Views\n");
      DumpTable(envptr, views, c, false, false);
    }
  }

  DumpQueryGeneralInfo(envptr, q, c);
  if (const char* proj = linked(q, semQUERY_rpProj)) DumpProjected(envptr, proj, c);

  // These enumerators index present[], whose initializers follow the same order, and they also fix
  // the order of drawing. A new clause needs its entry at the same position in both, before N, and
  // a case in the switch.
  enum Clause { FROM, META, WHERE, ORDER, GROUP, HAVING, HINTS, SUBJECT, INTO, UNION, N };
  const bool present[N] = {
      linked(q, semQUERY_rpFrom) != nullptr,
      linked(q, semQUERY_rpFirstMetaTable) != nullptr,
      linked(q, semQUERY_rpWhere) != nullptr,
      linked(q, semQUERY_rpOrderBy) != nullptr,
      linked(q, semQUERY_rpGroupBy) != nullptr,
      linked(q, semQUERY_rpHaving) != nullptr,
      optForm && linked(q, semQUERY_rpOptimizerDirectives) != nullptr,
      word(q, semQUERY_subjectTableId) != 0,
      linked(q, semQUERY_rpInto) != nullptr,
      linked(q, semQUERY_rpUnionExpr) != nullptr,
  };
  // The last clause must be known before drawing starts, because its branch looks different. With
  // FROM, WHERE and GROUP present, last becomes 4; with no clause it stays -1 and the second loop
  // draws nothing.
  int last = -1;
  for (int k = 0; k < N; k++)
    if (present[k]) last = k;
  for (int k = 0; k < N; k++) {
    if (!present[k]) continue;
    // This changes c for good, so it may happen only at the final clause, and before that clause
    // prints its first line.
    if (k == last) SetLastChild(&c);
    switch (k) {
      case FROM:
        PrintText1(envptr, &c, false, "Query block FROM tables\n");
        DumpTable(envptr, linked(q, semQUERY_rpFrom), c, false, false);
        break;
      case META:
        PrintText1(envptr, &c, false, "Query block metatables\n");
        DumpTable(envptr, linked(q, semQUERY_rpFirstMetaTable), c, false, false);
        break;
      case WHERE:
        PrintText1(envptr, &c, false, "WHERE CLAUSE\n");
        // The heading takes the line at this level, and the condition hangs one level below it as
        // its only child. The ORDER, GROUP, HINTS, INTO and UNION dumpers print their own
        // headings.
        dump_below(envptr, linked(q, semQUERY_rpWhere), &c);
        break;
      case ORDER:
        DumpOrderBy(envptr, linked(q, semQUERY_rpOrderBy), c);
        break;
      case GROUP:
        DumpGroupBy(envptr, linked(q, semQUERY_rpGroupBy), c);
        break;
      case HAVING:
        PrintText1(envptr, &c, false, "HAVING CLAUSE\n");
        dump_below(envptr, linked(q, semQUERY_rpHaving), &c);
        break;
      case HINTS:
        DumpHint(envptr, linked(q, semQUERY_rpOptimizerDirectives), c);
        break;
      case SUBJECT:
        PrintText1(envptr, &c, false, "SUBJECT TABLE - %d, location %u\n", s32(word(q, semQUERY_subjectTableId)),
                   u32(word(q, semQUERY_subjectLocId)));
        break;
      case INTO:
        DumpInto(envptr, linked(q, semQUERY_rpInto), c);
        break;
      case UNION:
        DumpUnion(envptr, linked(q, semQUERY_rpUnionExpr), q, c);
        break;
      default:
        break;
    }
  }
}

// Writes one header and one row, both as leaf lines since nothing is drawn beneath. Other dumpers
// use it alone where a block should be summarized and not expanded. Column widths are fixed by the
// formats, so a changed text must keep its width.
void DumpQueryGeneralInfo(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  if (!pcTree) return;
  const char* q = pcTree;
  PrintText1(envptr, &stDs, false, "Query General Information\n");
  PrintTextnLeaf(envptr, &stDs, false,
                 "Tag           ,  QSN, Master/Sub, Quant, Groups, Val agg, aggs,   dups, ORD\n");
  PrintTextnLeaf(envptr, &stDs, false, "%s ", GetTagName(word(q, 0)));
  XTracePrintf(envptr, " %3d", s32(word(q, semQUERY_qsn)));
  XTracePrintf(envptr, "%s", is_sub_block(q) ? "         Sub" : "      Master");
  XTracePrintf(envptr, "%s", quantifier(word(q, semQUERY_quantifier)));
  XTracePrintf(envptr, "%s", word(q, semQUERY_bHasGroups) ? "     yes" : "        ");
  // Only the lowest bit of the aggregate flags counts here; other bits leave the column blank.
  XTracePrintf(envptr, "%s", (word(q, semQUERY_AggFlags) & 0x1) ? "      yes" : "         ");
  XTracePrintf(envptr, "%4u", u32(word(q, semQUERY_nAggsBlock)));
  // The column tells whether duplicates are allowed, so a set distinct flag reads "no".
  XTracePrintf(envptr, "%s", word(q, semQUERY_bDistinct) ? "     no " : " dup ok ");
  // The last column is filled only for a non-zero depth.
  if (XLONG depth = word(q, semQUERY_nOuterRefDepth)) XTracePrintf(envptr, "ORD %u", u32(depth));
  XTracePrintf(envptr, "\n");
}

// Works in two passes over the same chain: first one row per table, then the details of each node
// that isn't a plain table. Both passes step with next, so they see the same nodes in the same
// order.
void DumpTable(envblock* envptr, const char* pcTable, DumpInfo_t stDs, bool bSingleTable, bool bMasterList) {
  // A single-table dump ends after the first node whatever bMasterList says; otherwise that flag
  // picks which of the two chains is followed.
  auto next = [&](const char* t) -> const char* {
    return bSingleTable ? nullptr : linked(t, bMasterList ? semTABLE_rpNextTable : semTABLE_next);
  };
  // Tag 9 is the plain table node. A node with another tag is read as a metatable in the second
  // pass, through the semMETATABLE fields.
  auto is_table = [](const char* t) { return word(t, 0) == 9; };
  // Counted ahead because the header and rows are drawn differently when children follow, and
  // because the second pass must recognize the last child.
  int nOther = 0;
  for (const char* t = pcTable; t; t = next(t))
    if (!is_table(t)) nOther++;
  const bool children = nOther > 0;
  continuation(envptr, &stDs, children, "Tag                TIN  MT TIN  ObId, name,  Loc Id  restrMTTIN \n");
  for (const char* t = pcTable; t; t = next(t)) {
    if (children)
      PrintTextn(envptr, &stDs, false, "%10s", GetTagName(word(t, 0)));
    else
      PrintTextnLeaf(envptr, &stDs, false, "%10s", GetTagName(word(t, 0)));
    XTracePrintf(envptr, "%6u", tin_of(t));
    if (is_table(t)) {
      if (const char* meta = linked(t, semTABLE_rpMetaRef))
        XTracePrintf(envptr, "  %6u", tin_of(meta));
      else
        XTracePrintf(envptr, "        ");
      // Without a metatable link, eight blanks took the place of the two blanks and six digits, so
      // object id and name stay under their headings.
      XTracePrintf(envptr, " %6u %12s", u32(word(t, semTABLE_obid)), text(t, semTABLE_rpszTableName));
      if (const char* rstr = linked(t, semTABLE_rpRstrMeta)) XTracePrintf(envptr, " %10u", tin_of(rstr));
    }
    XTracePrintf(envptr, "\n");
  }
  if (!children) return;
  DumpInfo_t c;
  if (!InitChildDumpStruct(envptr, &c, &stDs)) return;
  int seen = 0;
  for (const char* t = pcTable; t; t = next(t)) {
    if (is_table(t)) continue;
    // With three metatables in the chain, seen reaches 3 at the third one, and its branch is
    // closed even if plain tables follow it.
    if (++seen == nOther) SetLastChild(&c);
    PrintText1(envptr, &c, false, "%10s\n", GetTagName(word(t, 0)));
    PrintTextn(envptr, &c, false, "Number of constituent tables - %u\n", u32(word(t, semMETATABLE_nTins)));
    DumpInfo_t s;
    // At the depth limit the node keeps its two lines and the loop goes on with the next
    // metatable.
    if (!InitChildDumpStruct(envptr, &s, &c)) continue;
    // Only nested tables, in either form, have a query and a restriction metatable. For other
    // metatables those fields must not be read.
    const bool nested = word(t, 0) == semTAG_NESTEDTABLE || word(t, 0) == semTAG_OPT_NESTEDTABLE;
    const char* tins = linked(t, semMETATABLE_rpFirstTin);
    const char* hints = linked(t, semMETATABLE_rpHints);
    const char* query = nested ? linked(t, semNESTEDTABLE_rpQuery) : nullptr;
    if (tins) {
      // The last child differs by node: the query for a nested table, otherwise the hints, or the
      // TIN list when there are no hints. Each test therefore looks ahead at what is still to
      // come.
      if (!nested && !hints) SetLastChild(&s);
      DumpListOfTins(envptr, tins, s);
    }
    if (hints) {
      if (!nested) SetLastChild(&s);
      DumpHint(envptr, hints, s);
    }
    if (!nested) continue;
    if (const char* rstr = linked(t, semNESTEDTABLE_rpRstrMeta))
      PrintTextn(envptr, &s, false, "Represented for restriction by metatable with TIN - %u\n", tin_of(rstr));
    if (query) {
      SetLastChild(&s);
      // The master list and a single-table dump only summarize the nested block; a FROM chain
      // draws it in full. A statement dump passes through both lists, so this keeps the whole
      // block from being drawn under each.
      if (bSingleTable || bMasterList)
        DumpQueryGeneralInfo(envptr, query, s);
      else
        DumpQuery(envptr, query, s);
    }
  }
}

// Prints one row per projected item, then in a second pass the trees of the items that carry an
// expression, in the same order.
void DumpProjected(envblock* envptr, const char* pcProjNode, DumpInfo_t stDs) {
  auto has_expr = [](const char* p) {
    XLONG tag = word(p, 0);
    return tag == semTAG_PROJCOL || tag == semTAG_PROJEXPR || tag == semTAG_PROJAGG || tag == semTAG_PROJEXPR_AGG;
  };
  // The count decides the title, the style of the rows and which tree is the last child.
  int nExpr = 0;
  for (const char* p = pcProjNode; p; p = linked(p, semPROJNODE_next))
    if (has_expr(p)) nExpr++;
  PrintText1(envptr, &stDs, false, "Project List Table%s\n", nExpr > 0 ? " (Followed by project expression trees)" : "");
  for (const char* p = pcProjNode; p; p = linked(p, semPROJNODE_next)) {
    const XLONG tag = word(p, 0);
    if (nExpr > 0)
      PrintTextn(envptr, &stDs, false, "%s, ", GetTagName(tag));
    else
      PrintTextnLeaf(envptr, &stDs, false, "%s, ", GetTagName(tag));
    switch (tag) {
      case semTAG_PROJCOL:
      case semTAG_PROJEXPR:
      case semTAG_PROJAGG:
      // These four show nothing extra in their row, because their argument is drawn as a tree
      // below.
      case semTAG_PROJEXPR_AGG:
        break;
      case semTAG_OPT_PROJAGG:
        XTracePrintf(envptr, "ASN %5u ", u32(word(p, optPROJAGG_asn)));
        break;
      case semTAG_OPT_PROJCOL:
        XTracePrintf(envptr, "CSN: %5u ", u32(word(p, optPROJCOL_csn)));
        break;
      case semTAG_PROJCON:
        // Only a constant node goes to DumpPConstant; with an empty link or another tag the row
        // shows just the heading.
        if (const char* k = linked(p, semPROJCON_rpExpr); k && word(k, 0) == semTAG_PCON)
          DumpPConstant(envptr, k, stDs);
        break;
      case semTAG_PROJVAR:
        XTracePrintf(envptr, "VSN: %5u ", u32(word(p, semPROJVAR_sequence)));
        break;
      default:
        XTracePrintf(envptr, "Unknown tag !!!");
        break;
    }
    XTracePrintf(envptr, " Heading: %s\n", text(p, semPROJNODE_rpszHeading));
  }
  if (nExpr == 0) return;
  DumpInfo_t c;
  if (!InitChildDumpStruct(envptr, &c, &stDs)) return;
  int seen = 0;
  for (const char* p = pcProjNode; p; p = linked(p, semPROJNODE_next)) {
    if (!has_expr(p)) continue;
    if (++seen == nExpr) SetLastChild(&c);
    // An empty argument link is still passed on and read as tag 0, so each counted item gets its
    // place in the drawing.
    DumpSemSubtree(envptr, linked(p, semPROJNODE_rpArg), c);
  }
}

// The position in the array is the aggregate's number. Rows come first, then the argument trees of
// the entries with an expression.
void DumpAggregatesTable(envblock* envptr, const optAST_t* pstAST, XLONG sNum, DumpInfo_t stDs) {
  int nExpr = 0;
  for (XLONG i = 0; i < sNum; i++)
    if (pstAST[i].lParmType == semTAG_PSM_EXPR) nExpr++;
  const bool children = nExpr > 0;
  continuation(envptr, &stDs, children, "    ASN   Agg fn  AQB  CSN Expr Star\n");
  for (XLONG i = 0; i < sNum; i++) {
    const optAST_t& a = pstAST[i];
    if (children)
      PrintTextn(envptr, &stDs, false, "%5hd  %7s%5d", static_cast<short>(i), GetAggrName(a.lAggFun), s32(a.lQsn));
    else
      PrintTextnLeaf(envptr, &stDs, false, "%5hd  %7s%5d", static_cast<short>(i), GetAggrName(a.lAggFun),
                     s32(a.lQsn));
    // lParm is printed only for a column argument. An expression is announced here and drawn in
    // the second pass, and whatever is neither expression nor column counts as a star.
    if (a.lParmType == semTAG_PSM_EXPR)
      XTracePrintf(envptr, "      Expr\n");
    else if (a.lParmType == semTAG_PCOL)
      XTracePrintf(envptr, "%5u\n", u32(a.lParm));
    else
      XTracePrintf(envptr, "           Star\n");
  }
  if (!children) return;
  DumpInfo_t c;
  if (!InitChildDumpStruct(envptr, &c, &stDs)) return;
  int seen = 0;
  for (XLONG i = 0; i < sNum; i++) {
    if (pstAST[i].lParmType != semTAG_PSM_EXPR) continue;
    if (++seen == nExpr) SetLastChild(&c);
    // Repeats the aggregate's number so that the tree can be matched to its row above.
    PrintText1(envptr, &c, false, "%5hd\n", static_cast<short>(i));
    DumpSemSubtree(envptr, linked(&pstAST[i], semAGGRTABLE_rpExpr), c);
  }
}

void DumpCST(envblock* envptr, const semCST_t* pstCST, XLONG sNum, DumpInfo_t stDs) {
  PrintTextnLeaf(envptr, &stDs, false, "    CSN  Col_ID  Tab_ID  Loc_ID     TIN     AID  Outer_CSN  Refs\n");
  PrintTextnLeaf(envptr, &stDs, false, "================================================================\n");
  for (XLONG i = 0; i < sNum; i++) {
    const semCST_t& c = pstCST[i];
    PrintTextnLeaf(envptr, &stDs, false, "%7hd", static_cast<short>(i));
    XTracePrintf(envptr, " %7d %7d %7d %7d", s32(c.sColId), s32(c.TableId), s32(c.LocId), s32(c.shInstanceNum));
    // These two are printed with all 64 bits, unlike the other columns, which go through s32.
    XTracePrintf(envptr, " %7" PRId64 " %10" PRId64, c.lAid, c.sOuterCsn);
    XTracePrintf(envptr, " %4d\n", s32(c.sRefs));
  }
}

void DumpVariableTable(envblock* envptr, const char* pcVariable, XLONG sVars, DumpInfo_t stDs) {
  constexpr XLONG kRecordWords = 3;
  PrintTextnLeaf(envptr, &stDs, false, "TABLE: VARIABLE TABLE\n");
  for (XLONG i = 0; i < sVars; i++) {
    // Records lie back to back, three words of eight bytes each, so the third record (i = 2)
    // starts 48 bytes in.
    const char* v = pcVariable + i * kRecordWords * 8;
    PrintTextnLeaf(envptr, &stDs, false, "Type: %s, VS no: %d, Var offset: %d\n",
                   GetDataTypeName(word(v, semVARIABLE_type)), s32(word(v, semVARIABLE_vsn)),
                   s32(word(v, semVARIABLE_offset)));
  }
}

// Sub-blocks are chained through the same link field that leads from the master block to the first
// of them. Each gets only its general information here.
void DumpQuerySymbolList(envblock* envptr, const char* pcQSL, DumpInfo_t stDs) {
  PrintText1(envptr, &stDs, false, "QSL\n");
  DumpInfo_t c;
  if (!InitChildDumpStruct(envptr, &c, &stDs)) return;
  for (const char* q = pcQSL; q; q = linked(q, semQUERY_rpQSL)) {
    if (!linked(q, semQUERY_rpQSL)) SetLastChild(&c);
    DumpQueryGeneralInfo(envptr, q, c);
  }
}

// Unlike the list of the analysis form, this table draws each subquery in full beneath its
// quantifier and scope.
void DumpQuerySymbolTable(envblock* envptr, const semQST_t* astSQT, XLONG sNum, DumpInfo_t stDs) {
  PrintText1(envptr, &stDs, false, "QST\n");
  DumpInfo_t c;
  if (!InitChildDumpStruct(envptr, &c, &stDs)) return;
  for (XLONG i = 0; i < sNum; i++) {
    // Must stay a reference: the subquery link is relative to where the entry lies, so a copied
    // entry would lead elsewhere.
    const semQST_t& r = astSQT[i];
    if (i == sNum - 1) SetLastChild(&c);
    const char* quant = "Unknown quantifier !!! ";
    switch (r.quantifier) {
      case 1054:
        quant = "Quantifier - QALL";
        break;
      case 1055:
        quant = "Quantifier - QANY";
        break;
      case 1195:
        quant = "Quantifier - QEXISTS";
        break;
      case 1196:
        quant = "Quantifier - QONE";
        break;
      default:
        break;
    }
    // The flags are compared as a whole value, not bit by bit, so 3 reads as an unknown scope.
    const char* scope = r.flags == 1   ? " Scope - STATIC\n"
                        : r.flags == 2 ? " Scope - CORRELATED\n"
                                       : " Unknown scope !!!\n";
    PrintText1(envptr, &c, false, "%s", quant);
    XTracePrintf(envptr, "%s", scope);
    DumpQuery(envptr, linked(&r, semQST_rpSubquery), c);
  }
}

// Draws the whole chain of hints under one heading, each with its type, its flag and the tables it
// concerns.
void DumpHint(envblock* envptr, const char* pcHint, DumpInfo_t stDs) {
  PrintText1(envptr, &stDs, false, "HINT NODE\n");
  DumpInfo_t c;
  if (!InitChildDumpStruct(envptr, &c, &stDs)) return;
  for (const char* h = pcHint; h; h = linked(h, semHINT_next)) {
    if (!linked(h, semHINT_next)) SetLastChild(&c);
    if (word(h, semHINT_type) == 2011)
      PrintText1(envptr, &c, false, "Hint type - JOIN_ORDER\n");
    else
      PrintText1(envptr, &c, false, "Hint type - %u\n", u32(word(h, semHINT_type)));
    PrintTextn(envptr, &c, false, "Hint flag - %u\n", u32(word(h, semHINT_flag)));
    DumpInfo_t s;
    if (!InitChildDumpStruct(envptr, &s, &c)) continue;
    // The TIN list is a hint's only child, so its branch is closed at once. An empty list still
    // prints its heading and an empty line of ids.
    SetLastChild(&s);
    DumpListOfTins(envptr, linked(h, semHINT_rpTin), s);
  }
}

// Writes all numbers on one line, the separator going before each element but the first, as in
// "Table IDs - 3, 7".
void DumpListOfTins(envblock* envptr, const char* pcTinList, DumpInfo_t stDs) {
  PrintText1(envptr, &stDs, false, "TIN LIST\n");
  PrintTextnLeaf(envptr, &stDs, false, "Table IDs - ");
  for (const char* e = pcTinList; e; e = linked(e, semTINLIST_next)) {
    if (e != pcTinList) XTracePrintf(envptr, ", ");
    switch (word(e, semTINLIST_tag)) {
      // The analysis form links to the table node, whose number is looked up (0 for an empty
      // link); the optimizer form holds the number itself. The tag is tested per element.
      case semTAG_TINLIST:
        XTracePrintf(envptr, "%u", tin_of(linked(e, semTINLIST_rpTable)));
        break;
      case semTAG_OPT_TINLIST:
        XTracePrintf(envptr, "%u", u32(word(e, optTINLIST_tin)));
        break;
      default:
        XTracePrintf(envptr, "Unknown tag !!!");
        break;
    }
  }
  XTracePrintf(envptr, "\n");
}

namespace {
// A suffix for a row already begun: it brings its own leading blank, and code 0 adds nothing.
const char* group_direction(XLONG dir) {
  switch (dir) {
    case 0:
      return "";
    case 113:
      return " ASCEND_NF";
    case 114:
      return " ASCEND_NL";
    case 115:
      return " DESCEND_NF";
    case 116:
      return " DESCEND_NL";
    default:
      return " Unknown Asc/Desc!!!";
  }
}

// Takes the same codes as group_direction but returns a complete line with its line end, since
// DumpOrderBy prints it as a row of its own.
const char* order_direction(XLONG dir) {
  switch (dir) {
    case 0:
      return "Ascending/Descending - none\n";
    case 113:
      return "COL_ORDER_ASCEND_NF\n";
    case 114:
      return "COL_ORDER_ASCEND_NL\n";
    case 115:
      return "COL_ORDER_DESCEND_NF\n";
    case 116:
      return "COL_ORDER_DESCEND_NL\n";
    default:
      return "Unknown Ascending/Descending !!!\n";
  }
}
}  // namespace

void DumpGroupBy(envblock* envptr, const char* pcGroupBy, DumpInfo_t stDs) {
  PrintText1(envptr, &stDs, false, "GROUPBY\n");
  DumpInfo_t c;
  if (!InitChildDumpStruct(envptr, &c, &stDs)) return;
  for (const char* g = pcGroupBy; g; g = linked(g, semGROUPBY_next)) {
    if (!linked(g, semGROUPBY_next)) SetLastChild(&c);
    const XLONG kind = word(g, semGROUPBY_colSpecd);
    const char* dir = group_direction(word(g, semGROUPBY_ascDesc));
    // The codes are the tags PROJCOL, PROJEXPR and PCOL of the name table. The first two are shown
    // by a number; only PCOL has a column node to draw below.
    switch (kind) {
      case 2124:
        PrintText1(envptr, &c, false, "PROJCOL  CSN - %u%s\n", u32(word(g, semGROUPBY_csn)), dir);
        break;
      case 2125:
        PrintText1(envptr, &c, false, "PROJEXPR proj position - %u%s\n", u32(word(g, semGROUPBY_projPos)), dir);
        break;
      case 2107:
        PrintText1(envptr, &c, false, "PCOL     %s\n", dir);
        dump_below(envptr, linked(g, semGROUPBY_rpCST), &c);
        break;
      default:
        PrintText1(envptr, &c, false, "Unknown  %s\n", dir);
        break;
    }
  }
}

// Each element starts with its direction, followed by what it sorts by: a CSN, a position in the
// projection, or a column node.
void DumpOrderBy(envblock* envptr, const char* pcOrderBy, DumpInfo_t stDs) {
  PrintText1(envptr, &stDs, false, "ORDERBY\n");
  DumpInfo_t c;
  if (!InitChildDumpStruct(envptr, &c, &stDs)) return;
  for (const char* o = pcOrderBy; o; o = linked(o, semORDERBY_next)) {
    if (!linked(o, semORDERBY_next)) SetLastChild(&c);
    PrintText1(envptr, &c, false, "%s", order_direction(word(o, semORDERBY_ascDesc)));
    switch (word(o, semORDERBY_colSpecd)) {
      case semTAG_PROJCOL:
        PrintTextnLeaf(envptr, &c, false, "Expr specified - PROJCOL\n");
        PrintTextnLeaf(envptr, &c, false, "Order by CSN - %u\n", u32(word(o, semORDERBY_csn)));
        break;
      case semTAG_PROJEXPR:
        PrintTextnLeaf(envptr, &c, false, "Expr specified - PROJEXPR\n");
        PrintTextnLeaf(envptr, &c, false, "Order by project position - %u\n", u32(word(o, semORDERBY_projPos)));
        break;
      case semTAG_PCOL:
        // Not a leaf line, unlike the other cases, because the column node is drawn beneath it.
        PrintTextn(envptr, &c, false, "Expr specified - PCOL\n");
        DumpSemSubtree(envptr, linked(o, semORDERBY_rpCST), c);
        break;
      default:
        PrintTextnLeaf(envptr, &c, false, "Unknown expr specified !!!\n");
        break;
    }
  }
}

void DumpInto(envblock* envptr, const char* pcInto, DumpInfo_t stDs) {
  PrintText1(envptr, &stDs, false, "INTO CLAUSE\n");
  DumpInfo_t c;
  if (!InitChildDumpStruct(envptr, &c, &stDs)) return;
  for (const char* e = pcInto; e; e = linked(e, semINTO_next)) {
    if (!linked(e, semINTO_next)) SetLastChild(&c);
    const XLONG tag = word(e, semINTO_tag);
    // The two known names carry no line end, so column number and AID continue on the same line.
    PrintText1(envptr, &c, false, "%s",
               tag == semTAG_INTO_VAR   ? "PINTO_VAR"
               : tag == semTAG_INTO_COL ? "PINTO_COL"
                             : "Unknown tag !!!\n");
    XTracePrintf(envptr, " Col no: %u", u32(word(e, semINTO_sColNo)));
    XTracePrintf(envptr, " AID: %u\n", u32(word(e, semINTO_aid)));
    static constexpr struct {
      XLONG bit;
      const char* name;
    } kFlags[] = {{0x1, "semNULL_ALLOWED"}, {0x2, "semINTO_ABSENT"}, {0x4, "semINTO_FROMFILE"}};
    PrintTextnLeaf(envptr, &c, false, "Flags ");
    bool first = true;
    // The first name found is introduced by a dash, later ones by a comma: flags 5 gives "Flags -
    // semNULL_ALLOWED, semINTO_FROMFILE". If no known bit is set, first stays true and "none" is
    // written.
    for (const auto& f : kFlags) {
      if (!(word(e, semINTO_flags) & f.bit)) continue;
      XTracePrintf(envptr, "%c %s", first ? '-' : ',', f.name);
      first = false;
    }
    XTracePrintf(envptr, "%s\n", first ? "none" : "");
    PrintTextnLeaf(envptr, &c, false, "Table instance number - %d\n", s32(word(e, semINTO_tin)));
  }
}

// Calls itself for members that are unions, handing on the same pcQuery, so an empty link at a
// deeper level still stands for the same block. pcUnion is read at once and must not be null.
void DumpUnion(envblock* envptr, const char* pcUnion, const char* pcQuery, DumpInfo_t stDs) {
  const XLONG op = word(pcUnion, semUNION_op);
  PrintText1(envptr, &stDs, false, "%s",
             op == 303   ? "UNION\n"
             : op == 333 ? "WDB_ALL(UNION ALL)\n"
                         : "Unknown tag !!!\n");
  const XLONG n = word(pcUnion, semUNION_nItems);
  PrintTextn(envptr, &stDs, false, "Number of UNION-ed queries - %u\n", u32(n));
  DumpInfo_t c;
  if (!InitChildDumpStruct(envptr, &c, &stDs)) return;
  if (const char* proj = linked(pcUnion, semUNION_rpProj)) DumpProjected(envptr, proj, c);
  const char* members = linked(pcUnion, semUNION_rpQueryTable);
  for (XLONG i = 0; i < n && members; i++) {
    if (i == n - 1) SetLastChild(&c);
    // The member table is an array of eight-byte link words. Each entry is treated as a small node
    // whose word 0 is the link, so the link is resolved from its own place.
    const char* m = linked(members + i * 8, 0);
    if (!m) {
      // An empty link has a meaning only when the holding block was passed in.
      XASSERT(pcQuery != nullptr);
      m = pcQuery;
    }
    const XLONG tag = word(m, 0);
    if (tag == semTAG_UNION || tag == semTAG_UNION_ALL)
      DumpUnion(envptr, m, pcQuery, c);
    else if (m == pcQuery)
      DumpQueryGeneralInfo(envptr, m, c);
    else
      DumpQuery(envptr, m, c);
  }
}
