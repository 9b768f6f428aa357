// Tree dumps: the printers, the two entry points and the expression dumpers.
#include "server/jastrel/sem/tree/semdump.h"

#include <cstring>

#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/sem/tree/semdumpint.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/jastrel/util/xtrace.h"

using namespace semdump;

namespace {


// A child level of parent as the node's state, or false at the depth limit.
bool child_of(envblock* env, DumpInfo_t* child, DumpInfo_t* parent) { return InitChildDumpStruct(env, child, parent); }

// Marks the level before the dump: DumpSemSubtree takes its state by value, so a mark set
// afterwards would not reach the lines printed for this child. The caller's level stays marked, so
// nothing more should be dumped at it.
void dump_last(envblock* env, const char* node, DumpInfo_t* level) {
  SetLastChild(level);
  DumpSemSubtree(env, node, *level);
}

// The returned texts carry their own newline, so the caller prints them with a bare "%s" and adds
// nothing.
const char* direction(XLONG dir) {
  switch (dir) {
    case 113:
      return "Ascending/Descending - COL_ORDER_ASCEND_NF\n";
    case 114:
      return "Ascending/Descending - COL_ORDER_ASCEND_NL\n";
    case 115:
      return "Ascending/Descending - COL_ORDER_DESCEND_NF\n";
    case 116:
      return "Ascending/Descending - COL_ORDER_DESCEND_NL\n";
    default:
      return "Unknown Ascending/Descending !!!\n";
  }
}

// Copies the bytes out instead of casting the pointer, so a value can be read at any offset within
// a constant without regard to alignment or aliasing.
template <typename T>
T read_at(const unsigned char* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Characters of a constant: at most 32, stopping at a zero byte; a text cut
// at 32 shows "...".
void char_text(char* out, const unsigned char* p, int64_t length) {
  // The out buffer needs room for 36 bytes: 32 characters, the three dots and the terminating
  // zero.
  int64_t n = 0;
  while (n < 32 && n < length && p[n] != 0) {
    out[n] = static_cast<char>(p[n]);
    n++;
  }
  strcpy(out + n, n == 32 ? "..." : "");
}

// Bytes as uppercase hexadecimal, at most 39 digits.
void hex_text(char* out, const unsigned char* p, int64_t length) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  int n = 0;
  // The limit counts digits, not bytes, and is tested again before the low digit. 19 bytes give 38
  // digits and a 20th adds only its high one, so out needs 40 bytes with the terminating zero. The
  // bytes 0F A0 print as "0FA0".
  for (int64_t i = 0; i < length && n < 39; i++) {
    out[n++] = kDigits[p[i] >> 4];
    if (n < 39) out[n++] = kDigits[p[i] & 0xF];
  }
  out[n] = 0;
}

// A varying value's length word, kept within the type's length.
int64_t varying_length(const unsigned char* p, int64_t maxLength) {
  // The length word is data and is not relied on: with a type length of 20, a stored 25 becomes 20
  // and a stored -1 becomes 0, so the text helpers never read beyond the declared length.
  int32_t n = read_at<int32_t>(p);
  return n < 0 ? 0 : n > maxLength ? maxLength : n;
}

}  // namespace

// ---- Entry points -------------------------------------------------------------------

namespace {
// Values of the statement (card numbers among them) stay out of the trace
// while data protection is on.
bool dumps_off() { return xSuppressTrace != 0 || PCI_Enabled != 0; }
}  // namespace

// Prints a whole statement, starting at a fresh state that has no parent level. DumpQuery receives
// pcTree as a query block, so expressions go through ShowExprNode instead.
void ShowRootNode(envblock* envptr, const char* pcTree) {
  if (dumps_off()) return;
  DumpInfo_t stDs;
  InitDumpStruct(envptr, &stDs, nullptr, nullptr);
  DumpQuery(envptr, pcTree, stDs);
  XTracePrintf(envptr, "\n");
}

// Same frame as ShowRootNode, but enters at the tag dispatch, so any node that DumpSemSubtree
// knows can be the root.
void ShowExprNode(envblock* envptr, const char* pcTree) {
  if (dumps_off()) return;
  DumpInfo_t stDs;
  InitDumpStruct(envptr, &stDs, nullptr, nullptr);
  DumpSemSubtree(envptr, pcTree, stDs);
  XTracePrintf(envptr, "\n");
}

// Dispatches on the tag in word 0 of the node. The cases begin the node's line and the dumpers
// finish it: a name printed without a newline means that the dumper, or the case itself, continues
// on the same line. A new case has to agree with its dumper on who writes the newline.
void DumpSemSubtree(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  // A null link is not read here; it counts as tag 0.
  const XLONG tag = pcTree ? word(pcTree, 0) : 0;
  const char* name = GetTagName(tag);
  switch (tag) {
    case semTAG_METAREF:
      PrintText1(envptr, &stDs, false, "%s\n", name);
      return DumpMetaReference(envptr, pcTree, stDs);
    case semTAG_METACOL:
    case semTAG_PCOL:
      // Both column forms keep their symbol number in the same word, so one case serves them.
      PrintText1(envptr, &stDs, false, "%s", name);
      XTracePrintf(envptr, " CSN: %u\n", u32(word(pcTree, semPCOL_csn)));
      return;
    case semTAG_PREDSUBQUERY:
    case semTAG_PREDINLIST:
      PrintText1(envptr, &stDs, false, "%s", name);
      return DumpPredicateExpression(envptr, pcTree, stDs);
    case semTAG_PREDEXPR:
      // Prints an empty text to begin the line at the right depth; DumpPredicateExpression then
      // continues it with "Op: ".
      PrintText1(envptr, &stDs, false, "%s", "");
      return DumpPredicateExpression(envptr, pcTree, stDs);
    case semTAG_OR:
      PrintText1(envptr, &stDs, false, "%s\n", name);
      return DumpOR(envptr, pcTree, stDs);
    case semTAG_PREDEXISTS:
    case semTAG_OPT_PREDEXISTS:
      PrintText1(envptr, &stDs, false, "%s\n", name);
      return DumpExists(envptr, pcTree, stDs);
    case semTAG_PCON:
      PrintText1(envptr, &stDs, false, "%s", name);
      DumpPConstant(envptr, pcTree, stDs);
      XTracePrintf(envptr, "\n");
      return;
    case semTAG_HOSTVAR:
      PrintText1(envptr, &stDs, false, "%s\n", name);
      return DumpHostVariable(envptr, pcTree, stDs);
    case semTAG_PVAR:
      PrintText1(envptr, &stDs, false, "%s\n", name);
      // The node only points at the variable, so the linked node is dumped in its place, at the
      // same level.
      return DumpHostVariable(envptr, linked(pcTree, semPVAR_rpVarNode), stDs);
    case semTAG_NOT:
      PrintText1(envptr, &stDs, false, "%s\n", name);
      return DumpNot(envptr, pcTree, stDs);
    case semTAG_AND:
      PrintText1(envptr, &stDs, false, "%s\n", name);
      return DumpAND(envptr, pcTree, stDs);
    case semTAG_PFUNCTION:
      PrintText1(envptr, &stDs, false, "%s\n", name);
      PrintTextnLeaf(envptr, &stDs, false, "PFUNCTION tree not displayed\n");
      return;
    case semTAG_PCALL:
      PrintText1(envptr, &stDs, false, "%s\n", name);
      PrintTextnLeaf(envptr, &stDs, false, "PCALL tree not displayed\n");
      return;
    case semTAG_PSM_EXPR:
      // Prints no line of its own: the wrapped expression appears where the wrapper stands.
      return DumpPsmExpression(envptr, pcTree, stDs);
    case semTAG_CASE:
      PrintText1(envptr, &stDs, false, "%s\n", name);
      return DumpCaseExpr(envptr, pcTree, stDs);
    case semTAG_PVCOMPV:
      PrintText1(envptr, &stDs, false, "%s\n", name);
      return DumpPVCompV(envptr, pcTree, stDs);
    case semTAG_PREDRANGE:
      PrintText1(envptr, &stDs, false, "%s", name);
      return DumpPredicateRange(envptr, pcTree, stDs);
    case semTAG_PAGG:
      PrintText1(envptr, &stDs, false, "%s", name);
      // The single form keeps the dumper from following the link to the next aggregate, which
      // belongs to the statement's list and not to this expression.
      return DumpAggregatesList(envptr, pcTree, stDs, true);
    case semTAG_OPT_PAGG:
      PrintText1(envptr, &stDs, false, "%s", name);
      // In the optimizer form the node is reduced to a number, so there is no argument to descend
      // into.
      XTracePrintf(envptr, " ASN: %d\n", s32(word(pcTree, optPAGG_asn)));
      return;
    case semTAG_CSL:
      PrintText1(envptr, &stDs, false, "%s", name);
      // Single column, for the same reason as with aggregates: the node is also a member of a
      // linked list, and a reference must print just its own symbol.
      return DumpCSL(envptr, reinterpret_cast<const semCSTNode_t*>(pcTree), stDs, true, false);
    case semTAG_SCALARSUBQ:
      PrintText1(envptr, &stDs, false, "%s\n", name);
      return DumpScalarSubq(envptr, pcTree, stDs);
    case semTAG_OPT_SCALARSUBQ:
      PrintText1(envptr, &stDs, false, "%s", name);
      return DumpScalarSubq(envptr, pcTree, stDs);
    case semTAG_WINDOW:
      PrintText1(envptr, &stDs, false, "%s\n", name);
      return DumpWindowExpr(envptr, pcTree, stDs);
    default:
      break;
  }
  // Tags without a case above are classified by the shape of their operands. These dumpers print
  // their complete first line themselves, so nothing is begun for them here.
  switch (semGetFunctionNodeType(pcTree)) {
    case semOP_DATE:
      return DumpOpDate(envptr, pcTree, stDs);
    case semBINARY_FUNC:
      return DumpBinaryFunction(envptr, pcTree, stDs);
    case semUNARY_FUNC:
      return DumpUnaryFunction(envptr, pcTree, stDs);
    case semATOMIC_FUNC:
      return DumpAtomicFunction(envptr, pcTree, stDs);
    case semVALUE_FUNC:
      return DumpValueFunction(envptr, pcTree, stDs);
    case semTERNARY_FUNC:
      return DumpTernaryFunction(envptr, pcTree, stDs);
    case semGENKEY_FUNC:
      return DumpGenKey(envptr, pcTree, stDs);
    default:
      PrintTextnLeaf(envptr, &stDs, false, "Unknown function node type !!! - %u\n", u32(tag));
      return;
  }
}

// ---- Expression dumpers --------------------------------------------------------------

void DumpPsmExpression(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  if (const char* expr = linked(pcTree, semPSM_EXPR_rpExpr)) DumpSemSubtree(envptr, expr, stDs);
}

// Writes only "Value: ..." without a newline; DumpSemSubtree has begun the line and ends it.
void DumpPConstant(envblock* envptr, const char* pcTree, DumpInfo_t /*stDs*/) {
  const uint32_t type = u32(word(pcTree, semPCON_type));
  // The type word has two layouts. If one of the top four bits is set, they are the family and the
  // lower 28 bits hold the length or precision; otherwise the whole word is the type code. So
  // 0x0000000A under a family nibble means length 10, while a word whose top nibble is zero is
  // compared as it stands.
  const uint32_t family = (type & 0xF0000000) ? type & 0xF0000000 : type;
  const int64_t length = type & 0x0FFFFFFF;
  const auto* v = reinterpret_cast<const unsigned char*>(pcTree) + semPCON_value * 8;
  // The longest text: a decimal of precision 255 with its sign, point and zero.
  char text[300];
  text[0] = 0;
  // Tested before the value is looked at, since a null constant's value bytes carry no meaning for
  // the dump.
  if (word(pcTree, semPCON_isnull) == 1 || family == nullT) {
    strcpy(text, "<NULL>");
  } else {
    switch (family) {
      case undeterminedT: {
        bool bTypeResolved = false;
        XASSERT(bTypeResolved);
        // Reached only if XASSERT returns; the text then keeps the dump line complete.
        strcpy(text, "unresolved type");
        break;
      }
      case unsignedT:
        snprintf(text, sizeof text, "%u", u32(read_at<XLONG>(v)));
        break;
      case smallintT:
      case booleanT:
        snprintf(text, sizeof text, "%d", read_at<int16_t>(v));
        break;
      case integerT:
        snprintf(text, sizeof text, "%d", read_at<int32_t>(v));
        break;
      case floatT:
        snprintf(text, sizeof text, "%13.5e", static_cast<double>(read_at<float>(v)));
        break;
      case double_floatT:
        snprintf(text, sizeof text, "%22.14e", read_at<double>(v));
        break;
      case timeT:
        // Three single bytes, read as signed, in the order in which they are printed.
        snprintf(text, sizeof text, "%d:%d:%d", static_cast<signed char>(v[0]), static_cast<signed char>(v[1]),
                 static_cast<signed char>(v[2]));
        break;
      case dateT:
        // Three 16-bit numbers at byte offsets 0, 2 and 4.
        snprintf(text, sizeof text, "%d-%d-%d", read_at<int16_t>(v), read_at<int16_t>(v + 2),
                 read_at<int16_t>(v + 4));
        break;
      case timestampT:
        // A mixed layout: a 16-bit number at offset 0, single bytes at offsets 2 to 6 and a 32-bit
        // number at offset 8. Byte 7 is skipped, which puts the last number on a four-byte
        // boundary.
        snprintf(text, sizeof text, "%d-%d-%d-%d.%d.%d.%d", read_at<int16_t>(v), static_cast<signed char>(v[2]),
                 static_cast<signed char>(v[3]), static_cast<signed char>(v[4]), static_cast<signed char>(v[5]),
                 static_cast<signed char>(v[6]), read_at<int32_t>(v + 8));
        break;
      case decimalT:
      case intervalT:
        // The two low bytes of the type word are passed separately: low bits of 0x0A02 give 10 and
        // 2. Neither can exceed 255, which is what the size of the text buffer is based on.
        expCtml2asc(text, v, static_cast<int>((type >> 8) & 0xFF), static_cast<int>(type & 0xFF));
        break;
      case characterT:
        char_text(text, v, length);
        break;
      case varcharT:
        // The characters start after the four-byte length word, and the length is clamped to the
        // one declared in the type.
        char_text(text, v + 4, varying_length(v, length));
        break;
      case binaryT:  // the bare code, a large object, has no bytes here
        hex_text(text, v, length);
        break;
      case varbinaryT:
        hex_text(text, v + 4, varying_length(v, length));
        break;
      default: {
        bool bKnownConstantType = false;
        XASSERT(bKnownConstantType);
        // Shows the first four bytes as one number, padded with zeros to ten digits.
        snprintf(text, sizeof text, "%.10X", read_at<uint32_t>(v));
        break;
      }
    }
  }
  XTracePrintf(envptr, "Value: %s", text);
}

void DumpNot(envblock* envptr, const char* pcTree, DumpInfo_t stDs) { dump_below(envptr, linked(pcTree, semPNOT_rpExpr), &stDs); }

// The operands are links in consecutive words from semPANDN_rpFirst on. With three items the words
// at +0, +1 and +2 are dumped, and the level is marked as last just before the one at +2. A count
// of zero prints nothing below the node.
void DumpAND(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  DumpInfo_t child;
  if (!child_of(envptr, &child, &stDs)) return;
  const XLONG n = word(pcTree, semPANDN_nItems);
  for (XLONG i = 0; i < n; i++) {
    if (i == n - 1) SetLastChild(&child);
    DumpSemSubtree(envptr, linked(pcTree, semPANDN_rpFirst + i), child);
  }
}

// Unlike AND, which holds a counted array, OR has exactly two operands, in words 1 and 2; a longer
// disjunction has to be nested.
void DumpOR(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  DumpInfo_t child;
  if (!child_of(envptr, &child, &stDs)) return;
  DumpSemSubtree(envptr, linked(pcTree, 1), child);
  dump_last(envptr, linked(pcTree, 2), &child);
}

void DumpPredicateExpression(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  const XLONG tag = word(pcTree, 0);
  const XLONG op = word(pcTree, semPREDEXPR_op);
  // One word with several meanings: a quantifier, a join type, or, depending on the operation, an
  // escape character (op 11 and 12) or a distance (op 17 and 18). The fixed codes are tried first
  // and the operation decides about the rest. Under op 11, 37 prints as "Escape - %" in ASCII;
  // under op 17, 2 prints as "Within - 2".
  const XLONG kind = word(pcTree, semPREDEXPR_kindOfJoin);
  XTracePrintf(envptr, "Op: %s\n", GetOperationName(op));
  const bool like = op == 11 || op == 12;
  const bool spell = op == 17 || op == 18;
  switch (kind) {
    case 0:
      // Zero means that nothing was specified, which deserves a line only for the operations that
      // can take an escape or a distance.
      if (like) PrintTextn(envptr, &stDs, false, "No Escape\n");
      if (spell) PrintTextn(envptr, &stDs, false, "Within - 0\n");
      break;
    case 1054:
      PrintTextn(envptr, &stDs, false, "Quantifier - QALL\n");
      break;
    case 1055:
      PrintTextn(envptr, &stDs, false, "Quantifier - QANY\n");
      break;
    case 1196:
      PrintTextn(envptr, &stDs, false, "Quantifier - QONE\n");
      break;
    case 2203:
      PrintTextn(envptr, &stDs, false, "Join Type - LEFTMATCH\n");
      break;
    case 2205:
      PrintTextn(envptr, &stDs, false, "Join Type - LEFTJOIN\n");
      break;
    case 2207:
      PrintTextn(envptr, &stDs, false, "Join Type - INNERJOIN\n");
      break;
    case 2208:
      PrintTextn(envptr, &stDs, false, "Join Type - FULLJOIN\n");
      break;
    default:
      if (like)
        PrintTextn(envptr, &stDs, false, "Escape - %c\n", static_cast<char>(kind));
      else if (spell)
        PrintTextn(envptr, &stDs, false, "Within - %d\n", s32(kind));
      else
        PrintTextn(envptr, &stDs, false, "Unknown quantifier !!! - %u\n", u32(kind));
      break;
  }
  DumpInfo_t child;
  if (!child_of(envptr, &child, &stDs)) return;
  DumpSemSubtree(envptr, linked(pcTree, semPREDEXPR_rpLeftExpr), child);
  SetLastChild(&child);
  // An in-list has no right-hand expression: the "CONSTANT LIST" line stands as the second child,
  // and its elements go one level deeper.
  if (tag != semTAG_PREDINLIST) return DumpSemSubtree(envptr, linked(pcTree, semPREDEXPR_rpRightExpr), child);
  PrintText1(envptr, &child, false, "CONSTANT LIST\n");
  DumpInfo_t list;
  if (!child_of(envptr, &list, &child)) return;
  for (const char* e = linked(pcTree, semPREDINLIST_rpConstList); e; e = linked(e, semEXPRLIST_next)) {
    // Looks one element ahead, because the mark has to be set before the final element is printed.
    if (!linked(e, semEXPRLIST_next)) SetLastChild(&list);
    // A marker's value projection holds its sequence number, not a link.
    if (word(e, semPROJNODE_tag) == 2196)
      PrintText1(envptr, &list, false, "PROJVAR VSN: %5lu\n", static_cast<unsigned long>(u32(word(e, semPROJVAR_sequence))));
    else
      DumpSemSubtree(envptr, linked(e, semEXPRLIST_rpExpr), list);
  }
}

void DumpPredicateRange(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  const XLONG indicator = word(pcTree, semPREDRANGE_indicator);
  const semCSTNode_t* col = nullptr;
  XLONG csn = 0;
  // The indicator tells how the column is stored. With 0 there is a link to the column symbol,
  // which supplies both the name and the number; with 1 only the symbol number is left, and col
  // stays null, which later selects the shorter text.
  if (indicator == 0) {
    col = reinterpret_cast<const semCSTNode_t*>(linked(pcTree, semPREDRANGE_rpCol));
    XASSERT(col != nullptr);
    csn = col ? col->scsn : 0;
  } else {
    bool bKnownIndicator = indicator == 1;
    XASSERT(bKnownIndicator);
    csn = word(pcTree, semPREDRANGE_csn);
  }
  const char* lo = linked(pcTree, semPREDRANGE_rpLoValue);
  const char* hi = linked(pcTree, semPREDRANGE_rpHiValue);
  const XLONG flags = word(pcTree, semPREDRANGE_flags);
  const bool lowNull = flags & 0x8;
  const bool highNull = flags & 0x80;
  // Compares the links, not the values: a range whose two bounds are the same node is an equality,
  // and the value is dumped once. Two separate nodes that hold equal constants still print as a
  // range. With a null flag set, the links say nothing about a value, so the test is skipped.
  if (lo == hi && !lowNull && !highNull) {
    XTracePrintf(envptr, "Equality test CSN: %d =\n", s32(csn));
    dump_below(envptr, hi, &stDs);
    return;
  }
  if (col)
    DumpCSL(envptr, col, stDs, true, false);
  else
    XTracePrintf(envptr, "CSN: %u\n", u32(csn));
  static constexpr struct {
    XLONG bit;
    const char* name;
  } kFlags[] = {{0x1, "INVALID_RANGE"},
                {0x4, "LOW_INCLUSIVE"},
                {0x8, "LOW_NULL"},
                {0x40, "HIGH_INCLUSIVE"},
                {0x80, "HIGH_NULL"}};
  // Finishes with the flags and a caption for the values below. Flags 0x44 give "- LOW_INCLUSIVE,
  // HIGH_INCLUSIVE. Low and High values:", and 0x84 gives "- LOW_INCLUSIVE, HIGH_NULL. Low
  // value:".
  PrintTextn(envptr, &stDs, false, "Range Flags ");
  bool first = true;
  for (const auto& f : kFlags) {
    if (!(flags & f.bit)) continue;
    XTracePrintf(envptr, "%c %s", first ? '-' : ',', f.name);
    first = false;
  }
  if (first) XTracePrintf(envptr, "none");
  XTracePrintf(envptr, ". %s%s%svalue%s:\n", lowNull ? "" : "Low ", lowNull || highNull ? "" : "and ",
               highNull ? "" : "High ", lowNull || highNull ? "" : "s");
  DumpInfo_t child;
  if (!child_of(envptr, &child, &stDs)) return;
  // A bound flagged as null has no value to show. If the high bound is missing, the low one is the
  // only child and therefore takes the last mark.
  if (!lowNull) {
    if (highNull) SetLastChild(&child);
    DumpSemSubtree(envptr, lo, child);
  }
  if (!highNull) dump_last(envptr, hi, &child);
}

// Prints only the number of the sub-query and does not descend. The optimizer form holds the
// number in the node itself; the earlier form reaches it through the linked query block.
void DumpExists(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  switch (word(pcTree, 0)) {
    case semTAG_OPT_PREDEXISTS:
      PrintTextnLeaf(envptr, &stDs, false, "Subquery, QSN: %d\n", s32(word(pcTree, optPREDEXISTS_qsn)));
      return;
    case semTAG_PREDEXISTS: {
      const char* query = linked(pcTree, semPREDEXISTS_rpSubquery);
      XASSERT(query != nullptr);
      PrintTextnLeaf(envptr, &stDs, false, "Subquery, QSN: %d\n", query ? s32(word(query, semQUERY_qsn)) : 0);
      return;
    }
    default:
      PrintText1(envptr, &stDs, false, "predexists node, unknown tag, QSN: %d\n", s32(word(pcTree, 1)));
      return;
  }
}

// The two forms differ in depth as well as in layout. The optimizer form continues the line begun
// by DumpSemSubtree with the number; the other one dumps the complete query block as its only
// child.
void DumpScalarSubq(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  switch (word(pcTree, 0)) {
    case semTAG_OPT_SCALARSUBQ:
      XTracePrintf(envptr, "QSN: %d\n", s32(word(pcTree, optSCALARSUBQ_qsn)));
      return;
    case semTAG_SCALARSUBQ: {
      DumpInfo_t child;
      if (!child_of(envptr, &child, &stDs)) return;
      SetLastChild(&child);
      DumpQuery(envptr, linked(pcTree, semSCALARSUBQ_rpSubQuery), child);
      return;
    }
    default:
      PrintTextn(envptr, &stDs, false, "scalarsubquery, unknown tag, QSN: %d\n", s32(word(pcTree, 1)));
      return;
  }
}

// The operands are printed in the order month, date, year, so the year is the one marked as last.
void DumpOpDate(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  PrintText1(envptr, &stDs, false, "FNT: semOP_DATE\n");
  DumpInfo_t child;
  if (!child_of(envptr, &child, &stDs)) return;
  DumpSemSubtree(envptr, linked(pcTree, semOP_DATE_rpMonth), child);
  DumpSemSubtree(envptr, linked(pcTree, semOP_DATE_rpDate), child);
  dump_last(envptr, linked(pcTree, semOP_DATE_rpYear), &child);
}

void DumpTernaryFunction(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  PrintText1(envptr, &stDs, false, "FNT: semTERNARY_FUNC, op %s\n", GetOperationName(word(pcTree, 0)));
  DumpInfo_t child;
  if (!child_of(envptr, &child, &stDs)) return;
  DumpSemSubtree(envptr, linked(pcTree, semTERNARY_FUNC_param1), child);
  DumpSemSubtree(envptr, linked(pcTree, semTERNARY_FUNC_param2), child);
  dump_last(envptr, linked(pcTree, semTERNARY_FUNC_param3), &child);
}

void DumpBinaryFunction(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  PrintText1(envptr, &stDs, false, "FNT: semBINARY_FUNC, op %s\n", GetOperationName(word(pcTree, 0)));
  DumpInfo_t child;
  if (!child_of(envptr, &child, &stDs)) return;
  DumpSemSubtree(envptr, linked(pcTree, semBINARY_FUNC_rpLeft), child);
  dump_last(envptr, linked(pcTree, semBINARY_FUNC_rpRight), &child);
}

void DumpUnaryFunction(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  PrintText1(envptr, &stDs, false, "FNT: semUNARY_FUNC, op %s\n", GetOperationName(word(pcTree, 0)));
  dump_below(envptr, linked(pcTree, semUNARY_FUNC_rpArg), &stDs);
}

void DumpAtomicFunction(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  const XLONG op = word(pcTree, 0);
  PrintText1(envptr, &stDs, false, "FNT: semATOMIC_FUNC, op %s\n", GetOperationName(op));
  // Only this operation has a word that selects a special constant; for other atomic functions the
  // name says it all, and the word is not read.
  if (op != 1117) return;
  const char* which = "Unknown special constant !!!\n";
  switch (word(pcTree, semATOMIC_FUNC_which)) {
    case 1118:
      which = "Special constant - CURRENT DATE\n";
      break;
    case 1119:
      which = "Special constant - CURRENT TIME\n";
      break;
    case 1120:
      which = "Special constant - USER\n";
      break;
    case 1121:
      which = "Special constant - CURRENT TIMESTAMP\n";
      break;
    case 1123:
      which = "Special constant - CURRENT TIMEZONE\n";
      break;
    case 1189:
      which = "Special constant - CURRENT SQLID\n";
      break;
    case 1190:
      which = "Special constant - CURRENT SERVER\n";
      break;
    default:
      break;
  }
  PrintTextn(envptr, &stDs, false, "%s", which);
}

void DumpValueFunction(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  PrintText1(envptr, &stDs, false, "FNT: semVALUE_FUNC, Op: %u\n", u32(word(pcTree, semVALUE_FUNC_op)));
  dump_below(envptr, linked(pcTree, semVALUE_FUNC_rpFirstExpr), &stDs);
}

void DumpGenKey(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  PrintText1(envptr, &stDs, false, "GENKEY_FUNC NODE\n");
  DumpInfo_t child;
  if (!child_of(envptr, &child, &stDs)) return;
  // Every key expression gets a line with its original data type, and the expression hangs below
  // that line, not directly below the function node.
  for (const char* e = linked(pcTree, semGENKEY_FUNC_rpExprList); e; e = linked(e, expr_list_next)) {
    if (!linked(e, expr_list_next)) SetLastChild(&child);
    PrintText1(envptr, &child, false, "Original datatype - %s\n", GetDataTypeName(word(e, expr_list_origType)));
    dump_below(envptr, linked(e, expr_list_rpExpr), &child);
  }
}

void DumpCaseExpr(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  DumpInfo_t child;
  if (!child_of(envptr, &child, &stDs)) return;
  for (const char* w = linked(pcTree, case_expr_rpWhenExprList); w; w = linked(w, case_when_expr_list_next)) {
    // WHEN and THEN are siblings at one level, in pairs; the condition and the value go one level
    // below their captions.
    PrintText1(envptr, &child, false, "WHEN PRED\n");
    dump_below(envptr, linked(w, case_when_expr_list_rpWhenExpr), &child);
    PrintText1(envptr, &child, false, "THEN VALUE\n");
    dump_below(envptr, linked(w, case_when_expr_rpValueExpr), &child);
  }
  // The ELSE line is printed for every CASE, so no WHEN or THEN line can be the last child and the
  // loop needs no look-ahead.
  SetLastChild(&child);
  PrintText1(envptr, &child, false, "ELSE\n");
  dump_below(envptr, linked(pcTree, case_expr_rpElseExpr), &child);
}

void DumpWindowExpr(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  const XLONG op = word(pcTree, window_operation);
  PrintTextn(envptr, &stDs, false, "Olap function - %s\n", GetOlapName(op));
  // The number word is shown for this one function only.
  if (op == 1030) PrintTextn(envptr, &stDs, false, "Ntile - %d\n", s32(word(pcTree, window_fun_num)));
  DumpInfo_t child;
  if (!child_of(envptr, &child, &stDs)) return;
  const char* order = linked(pcTree, window_order_rpList);
  for (const char* p = linked(pcTree, window_partition_rpList); p; p = linked(p, order_defn_next)) {
    // Partition and order entries share one child level, so a partition entry can be last only if
    // no order list follows. With two partition entries and one order entry, the mark is set at
    // the order entry.
    if (!order && !linked(p, order_defn_next)) SetLastChild(&child);
    PrintText1(envptr, &child, false, "PARTITION BY\n");
    dump_below(envptr, linked(p, order_defn_rpBy), &child);
  }
  for (const char* o = order; o; o = linked(o, order_defn_next)) {
    if (!linked(o, order_defn_next)) SetLastChild(&child);
    PrintText1(envptr, &child, false, "ORDER BY\n");
    // An order entry has the same layout as a partition entry, but its direction is printed as
    // well.
    PrintTextn(envptr, &child, false, "%s", direction(word(o, order_defn_dir)));
    dump_below(envptr, linked(o, order_defn_rpBy), &child);
  }
}

void DumpPVCompV(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  PrintText1(envptr, &stDs, false, "PVCOMPV, Op: %s\n", GetOperationName(word(pcTree, semPVCOMPV_op)));
  DumpInfo_t child;
  if (!child_of(envptr, &child, &stDs)) return;
  DumpSemSubtree(envptr, linked(pcTree, semPVCOMPV_rpLeft), child);
  dump_last(envptr, linked(pcTree, semPVCOMPV_rpRight), &child);
}

void DumpHostVariable(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  XASSERT(pcTree != nullptr);
  // The pointer may be a link taken from a variable node, so it is checked again in case XASSERT
  // returns.
  if (!pcTree) return;
  PrintTextn(envptr, &stDs, false, "Host variable name - %s\n", text(pcTree, semHOSTVAR_rpszName));
  PrintTextn(envptr, &stDs, false, "Host variable subfield - %s\n", text(pcTree, semHOSTVAR_rpszSubfield));
  PrintTextn(envptr, &stDs, false, "Identifier - %u\n", u32(word(pcTree, semHOSTVAR_number)));
  PrintTextn(envptr, &stDs, false, "Variable symbol number - %u\n", u32(word(pcTree, semHOSTVAR_sequence)));
}

void DumpMetaReference(envblock* envptr, const char* pcTree, DumpInfo_t stDs) {
  const char* table = linked(pcTree, semMETAREF_rpTable);
  XASSERT(table != nullptr);
  // TIN 0 here stands for a missing table link; the column below is still dumped.
  PrintTextn(envptr, &stDs, false, "semMETAREF, TIN: %u\n", table ? u32(word(table, semTABLE_tin)) : 0);
  dump_below(envptr, linked(pcTree, semMETAREF_rpCol), &stDs);
}

// ---- Column symbols and aggregates ------------------------------------------------------

namespace {
// A column name bounded by its field, whatever the node holds.
int name_length(const semCSTNode_t* c) { return static_cast<int>(strnlen(c->ColName, sizeof c->ColName)); }
}  // namespace

// Two formats. A single column continues the current line with labelled fields and ends it;
// otherwise a header and one row per symbol are printed down the whole list. bLeaf matters only
// for the list.
void DumpCSL(envblock* envptr, const semCSTNode_t* pstCST, DumpInfo_t stDs, bool bSingleColumn, bool bLeaf) {
  XASSERT(pstCST != nullptr);
  if (!pstCST) return;
  if (bSingleColumn) {
    const semCSTNode_t* c = pstCST;
    XTracePrintf(envptr, "%.*s ", name_length(c), c->ColName);
    XTracePrintf(envptr, "AID:%d ", s32(c->lAid));
    XTracePrintf(envptr, "ColId:%d ", s32(c->sColId));
    XTracePrintf(envptr, "TabId:%d ", s32(c->TableId));
    XTracePrintf(envptr, "Refs:%2d ", s32(c->iNumRef));
    XTracePrintf(envptr, "TIN:%d\n", s32(c->shInstanceNum));
    return;
  }
  // Begins a row with the printer that bLeaf selects. The rest of a row is appended with plain
  // XTracePrintf calls, so the tree prefix appears once per row.
  auto row_start = [&](const char* format, auto... args) {
    if (bLeaf)
      PrintTextnLeaf(envptr, &stDs, false, format, args...);
    else
      PrintTextn(envptr, &stDs, false, format, args...);
  };
  row_start("%s", "Name           AID  ColId  TabId Refs  TIN\n");
  row_start("%s", "=================================================================\n");
  // Word 1 of a column symbol is the link to the next one; a null link ends the list.
  for (const semCSTNode_t* c = pstCST; c; c = reinterpret_cast<const semCSTNode_t*>(linked(c, 1))) {
    // The precision keeps a name that fills its field without a zero byte from being read past its
    // end; shorter names are padded to 20 columns.
    row_start("%-20.*s ", name_length(c), c->ColName);
    XTracePrintf(envptr, "%5d %5d %5d %2d %5d ", s32(c->lAid), s32(c->sColId), s32(c->TableId), s32(c->iNumRef),
                 s32(c->shInstanceNum));
    PrintFlags(envptr, c->lFlag);
  }
}

// Ends the line even when no bit is set, which DumpCSL relies on to finish its rows. A value of
// 0x12 prints "Flags - WHERE, ALLOWS_NULL"; bits outside the table are ignored.
void PrintFlags(envblock* envptr, XLONG lFlag) {
  static constexpr struct {
    XLONG bit;
    const char* name;
  } kFlags[] = {{0x1, "PROJ"},        {0x2, "WHERE"},   {0x4, "HAVING"},    {0x8, "GROUPED"},
                {0x10, "ALLOWS_NULL"}, {0x20, "ORDERED"}, {0x40, "PROJECTED"}, {0x80, "FIRST_TABREF"}};
  bool first = true;
  for (const auto& f : kFlags)
    if (lFlag & f.bit) PrintFlag(envptr, f.name, &first);
  XTracePrintf(envptr, "\n");
}

// bFirst is shared by the calls for one row: it selects the introduction or a comma, and is
// cleared so that later names are separated.
void PrintFlag(envblock* envptr, const char* pcFlag, bool* bFirst) {
  XTracePrintf(envptr, *bFirst ? "Flags - %s" : ", %s", pcFlag);
  *bFirst = false;
}

// Works in two passes over the same list: first one line per aggregate, then the argument trees of
// those aggregates that have an expression. The trees come second so that they do not split up the
// list of aggregates.
void DumpAggregatesList(envblock* envptr, const char* pcAggrList, DumpInfo_t stDs, bool bSingleAggr) {
  XASSERT(pcAggrList != nullptr);
  if (!pcAggrList) return;
  // In single form the walk ends after one node, whatever its next link holds.
  auto next = [&](const char* a) { return bSingleAggr ? nullptr : linked(a, semAGGRLIST_next); };
  auto is_expr = [](const char* a) { return word(a, semAGGRLIST_parameterType) == 2105; };
  // The count is needed before printing: it decides whether the lines are printed as leaves, and
  // it later identifies the last tree.
  int nExpr = 0;
  for (const char* a = pcAggrList; a; a = next(a))
    if (is_expr(a)) nExpr++;
  for (const char* a = pcAggrList; a; a = next(a)) {
    // In single form DumpSemSubtree has already begun the line with the tag name.
    if (!bSingleAggr) {
      if (nExpr > 0)
        PrintTextn(envptr, &stDs, false, "%s ", GetTagName(word(a, 0)));
      else
        PrintTextnLeaf(envptr, &stDs, false, "%s ", GetTagName(word(a, 0)));
    }
    XTracePrintf(envptr, "fn: %s ,", GetAggrName(word(a, semAGGRLIST_op)));
    if (word(a, semAGGRLIST_asn) > 0) XTracePrintf(envptr, " ASN: %u ", u32(word(a, semAGGRLIST_asn)));
    switch (word(a, semAGGRLIST_parameterType)) {
      case semTAG_PSM_EXPR:
        XTracePrintf(envptr, "Par type: PSM_EXPR\n");
        break;
      case semTAG_PCOL: {
        auto* col = reinterpret_cast<const semCSTNode_t*>(linked(a, semCOLAGGR_rpCSL));
        // A missing symbol, or one whose number is -1, prints the type alone instead of a
        // meaningless number.
        if (!col || col->scsn == -1)
          XTracePrintf(envptr, "Par type: PCOL\n");
        else
          XTracePrintf(envptr, "Par type: PCOL, CSN: %d\n", s32(col->scsn));
        break;
      }
      default:
        XTracePrintf(envptr, "Par type: (default) star\n");
        break;
    }
  }
  if (nExpr == 0) return;
  DumpInfo_t child;
  if (!child_of(envptr, &child, &stDs)) return;
  int seen = 0;
  for (const char* a = pcAggrList; a; a = next(a)) {
    if (!is_expr(a)) continue;
    // Counts expressions rather than looking at the next link, because aggregates without a tree
    // may follow. In a list of expression, column, expression, star, nExpr is 2 and the third
    // entry gets the mark although a fourth exists.
    if (++seen == nExpr) SetLastChild(&child);
    // Repeats tag, function and number, since this line is printed apart from the aggregate's line
    // in the first pass and has to be matched with it.
    PrintText1(envptr, &child, false, "%s, fn: %s,", GetTagName(word(a, 0)), GetAggrName(word(a, semAGGRLIST_op)));
    if (word(a, semAGGRLIST_asn) > 0) XTracePrintf(envptr, "ASN: %u", u32(word(a, semAGGRLIST_asn)));
    XTracePrintf(envptr, "\n");
    dump_below(envptr, linked(a, semEXPRAGGR_rpExpr), &child);
  }
}
