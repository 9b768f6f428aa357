/*
 * Classifies words by binary search through sorted keyword tables, and builds the pieces a parse
 * leaves behind: nodes, symbols, stored text and select-item headings. Xenglookup tries the
 * general tables first and then the one picked by the current keyword context, so one word can be
 * a keyword in one statement and a name in another. Its first lookup in a statement also sets the
 * context that later lookups depend on. The builders take their memory from the parse memory
 * object in the control block and hand back addresses as 64-bit integers, which become the links
 * of the tree.
 */
#include "server/jastrel/prs/lexstuff.h"

#include <cstring>

#include "server/jastrel/prs/prstokens.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/xstring.h"

// Tables not named in the header have internal linkage (constexpr).
#include "server/jastrel/prs/lexstuff_tables.inc"

const int64_t prsNumKeywordTables = sizeof prsAllKeywordTables / sizeof prsAllKeywordTables[0];

namespace {

// Compares a word with a table entry in the tables' order: letters of the
// word lower-cased, bytes unsigned.
int compareWord(const char* word, const char* entry) {
  // The difference of the first unequal bytes gives the order, and a shared NUL gives 0. A word
  // that is a prefix of the entry sorts before it, since its NUL is compared with a letter. Only
  // the word is folded, so an entry with a capital letter could never match.
  for (;; ++word, ++entry) {
    int a = xtolower(static_cast<unsigned char>(*word));
    int b = static_cast<unsigned char>(*entry);
    if (a != b || a == 0) return a - b;
  }
}

// Function words that may also be names, in the order of the dialect.
constexpr int64_t kValidTokens[] = {
    tok::AVG,      tok::SUM,        tok::XMIN,      tok::XMAX,    tok::AGE,        tok::DIGITS,     tok::HEX,
    tok::LENGTH,   tok::VALUE,      tok::MOD,       tok::CEILING, tok::FLOOR,      tok::SIGN,       tok::PI,
    tok::TRUNCATE, tok::FACTORIAL,  tok::CHR,       tok::ASCII,   tok::INITCAP,    tok::MONTHSBTWN, tok::QUARTERBEG,
    tok::YEARBEG,  tok::QUARTER,    tok::WEEKDAY,   tok::DAYOFYEAR, tok::WEEKOFYEAR, tok::WEEKSBTWN,
};
// Adding or removing a word above means changing this count as well.
static_assert(sizeof kValidTokens / sizeof kValidTokens[0] == 27);

}  // namespace

// The list must be sorted in compareWord's order, or words that are present go unfound.
int64_t XengSearchReserved(const char* string, const rsrv_word* pstReserveList, int64_t iNumReserved) {
  if (iNumReserved <= 0) return 0;
  int64_t left = 0, right = iNumReserved - 1;
  while (left < right) {
    int64_t mid = (left + right) / 2;
    int c = compareWord(string, pstReserveList[mid].rsrv_id);
    if (c < 0)
      right = mid - 1;
    else if (c > 0)
      left = mid + 1;
    else
      return pstReserveList[mid].rsrv_value;
  }
  // The loop ends before a single remaining entry is compared, so it is checked here. With two
  // entries, mid is 0: a larger word leaves left = right = 1 for this test, a smaller one leaves
  // right = -1 and the word is absent.
  if (left == right && compareWord(string, pstReserveList[left].rsrv_id) == 0) return pstReserveList[left].rsrv_value;
  return 0;
}

// Context -1 is the start of a statement; the others are set by earlier words, and several may
// share one table. Table and size must be assigned together, because the search trusts the size.
const rsrv_word* prsContextTable(int64_t context, int64_t* size) {
  const rsrv_word* t = nullptr;
  int64_t n = 0;
  switch (context) {
    case -1: t = stInitialReserved, n = iX_InitialSize; break;
    case 3: t = stLockReserved, n = iX_LockSize; break;
    case 6: t = stReferentialReserved, n = iX_ReferentialSize; break;
    case 7: t = stCheckOptionReserved, n = iX_CheckOptionSize; break;
    case 8: t = stCreateDBReserved, n = iX_CreateDBSize; break;
    case 9: t = stAuditReserved, n = iX_AuditSize; break;
    case 10: case 410: t = stCompactReserved, n = iX_CompactSize; break;
    case 11: t = stTableSpaceReserved, n = iX_TableSpaceSize; break;
    case 12: t = stDescribeUsingReserved, n = iX_DescribeUsingSize; break;
    case 14: case 16: case 18: case 19: case 20: case 21: t = stAuthNameReserved, n = iX_AuthNameSize; break;
    case 15: t = stAuthNameTabReserved, n = iX_AuthNameTabSize; break;
    case 22: t = stDataCaptureReserved, n = iX_DataCaptureSize; break;
    case 23: t = stTraceReserved, n = iX_TraceSize; break;
    case 277: t = stCreateReserved, n = iX_CreateSize; break;
    case 282: t = stDropReserved, n = iX_DropSize; break;
    case 287: case 390: t = stSetReserved, n = iX_SetSize; break;
    case 319: t = stAlterReserved, n = iX_AlterSize; break;
    case 352: case 353: t = stPrivilegeReserved, n = iX_PrivilegeSize; break;
    case 359: case 360: t = stCommitReserved, n = iX_CommitSize; break;
    case 524: t = stBackupReserved, n = iX_BackupSize; break;
    case 528: t = stShutDownReserved, n = iX_ShutDownSize; break;
    case 536: t = stExplainReserved, n = iX_ExplainSize; break;
    case 597: t = stFetchReserved, n = iX_FetchSize; break;
    case 614: case 615: t = stStartStopDBReserved, n = iX_StartStopDBSize; break;
    case 680: t = stProcedureReserved, n = iX_ProcedureSize; break;
    case 702: case 713: t = stExceptionReserved, n = iX_ExceptionSize; break;
    case 735: t = stDiagnosticsReserved, n = iX_DiagnosticsSize; break;
    case 754: t = stOptimizerReserved, n = iX_OptimizerSize; break;
    default: break;
  }
  *size = n;
  return t;
}

int64_t prsCompatMode(envblock* env) { return env->xactive ? env->xactive->compatflg : 0; }
int64_t prsPivotYear(envblock* env) { return env->xactive ? env->xactive->pivotYear : 1900; }

// The first code wins, so a follow-up error cannot hide the cause that xparser later reports.
void prsSetAbort(envblock* env, int64_t code) {
  if (env->error == 0) env->error = code;
}

// The tables are tried in a fixed order and the first hit wins, so a word in both a general and a
// context table gets the general token.
int64_t Xenglookup(envblock* env, prsState* st, const char* string, int64_t* piCurrentState) {
  int64_t state = *piCurrentState;
  int64_t token = XengSearchReserved(string, stAlwaysReserved, iX_AlwaysSize);
  // In these four contexts the conditional keywords are skipped, so such a word reads as a name
  // unless a later table holds it.
  if (token == 0 && state != -1 && state != 17 && state != 702 && state != 713)
    token = XengSearchReserved(string, stConditionalReserved, iX_ConditionalSize);
  if (token == 0 && prsCompatMode(env) == 0) token = XengSearchReserved(string, stWdbReserved, iX_WdbSize);
  if (token == 0) {
    int64_t n = 0;
    if (const rsrv_word* t = prsContextTable(state, &n)) token = XengSearchReserved(string, t, n);
  }
  // This also happens when the token is 0: a statement that starts with an unknown word leaves
  // context 0, and the initial table is not consulted again.
  if (state == -1) {
    *piCurrentState = token;
    st->ix_CommandType = token;
  }
  // Only the command type changes here, not the caller's context. The words "check" in ALTER and
  // "default" in CREATE count by their spelling, whatever token the tables gave them.
  if (token == tok::SELECT || (st->ix_CommandType == tok::ALTER && compareWord(string, "check") == 0) ||
      (st->ix_CommandType == tok::CREATE && compareWord(string, "default") == 0))
    st->ix_CommandType = tok::SELECT;
  return token;
}

bool xisvaltok(int64_t toknum) {
  for (int64_t t : kValidTokens)
    if (t == toknum) return true;
  return false;
}

// With dialect 1, CHR is refused but DIGITS is kept; dialects 2 and 3 refuse both, and dialect 0
// refuses nothing.
int xtokcompat(envblock*, int64_t tokval, int64_t compatflg) {
  switch (tokval) {
    case tok::DIGITS: case tok::VALUE: case tok::HEX: return compatflg == 2 || compatflg == 3;
    case tok::CHR: case tok::ASCII: case tok::INITCAP: return compatflg != 0;
    default: return 0;
  }
}

// ---- Parse nodes -------------------------------------------------------------

int64_t* prsBuildWords(envblock* env, parsecb* pstParse, int64_t size, int64_t nArgs, const int64_t* words) {
  // Sizes are in 8-byte words: size 5 with 3 arguments allocates 40 bytes, copies 24 and zeroes
  // 16. The zeroed tail makes omitted links read as null.
  XASSERT(pstParse && pstParse->Mob);
  XASSERT(size >= nArgs);
  auto* node = static_cast<int64_t*>(mobAlloc(env, pstParse->Mob, size * 8));
  std::memcpy(node, words, static_cast<size_t>(nArgs) * 8);
  std::memset(node + nArgs, 0, static_cast<size_t>(size - nArgs) * 8);
  return node;
}

int64_t* prsBuildTyped(envblock* env, parsecb* pstParse, prsNodeType_t nodeType, int64_t nArgs, const int64_t* words) {
  return prsBuildWords(env, pstParse, semGetNodeSize(nodeType), nArgs, words);
}

// The name is copied into the node, but the correlation and schema names are kept as addresses, so
// those strings must live as long as the symbol. A zero corrpos becomes a null corrname, which
// marks an unqualified column.
tnode* xsymboltable(envblock* env, parsecb* pstParse, const char* sptr, int64_t corrpos, int64_t uSchemaPos) {
  auto* t = static_cast<tnode*>(mobAlloc(env, pstParse->Mob, sizeof(tnode)));
  t->varno = -1;
  t->fldno = -1;
  t->corrname = reinterpret_cast<char*>(corrpos);
  t->uSchemaName = reinterpret_cast<char*>(uSchemaPos);
  t->typesymb = 0;
  size_t n = strnlen(sptr, sizeof t->symbol - 1);
  std::memcpy(t->symbol, sptr, n);
  t->symbol[n] = 0;
  return t;
}

int64_t XengAddTabSymbInfo(envblock*, parsecb*, int64_t uTabLocation, int64_t uCorrelationName, int64_t shTableOrder) {
  auto* node = reinterpret_cast<int64_t*>(uTabLocation);
  node[table_name_rpszCorrName] = uCorrelationName;
  node[table_name_order] = shTableOrder;
  return 0;
}

// The end is clamped to the text and never lies before the start, so a position before the offset
// yields an empty string. Offset 7 with x_curp at 12 copies 5 characters into 6 bytes.
int64_t prsStoreText(envblock* env, parsecb* ptrparse, int64_t sFirstTokenPos, const char* x_curp) {
  const char* text = ptrparse->cmdstr;
  int64_t len = static_cast<int64_t>(std::strlen(text));
  if (sFirstTokenPos < 0 || sFirstTokenPos > len) excJump(env->exceptions, excError(env, -213, "internal error: prsStoreText"));
  const char* from = text + sFirstTokenPos;
  const char* to = x_curp < from ? from : (x_curp > text + len ? text + len : x_curp);
  int64_t n = to - from;
  auto* copy = static_cast<char*>(mobAlloc(env, ptrparse->Mob, n + 1));
  std::memcpy(copy, from, static_cast<size_t>(n));
  copy[n] = 0;
  // Links are relative to pcCommonSpace; as that base is null, the link equals the copy's address.
  return reinterpret_cast<int64_t>(copy) - reinterpret_cast<int64_t>(ptrparse->pcCommonSpace);
}

// Each node's link is turned to its predecessor in one pass: A, B, C becomes C, B, A and 3 is
// returned. An empty list stays 0 and returns 0.
int64_t parse_node_reverse(int64_t* prpFirst) {
  int64_t prev = 0, count = 0;
  for (int64_t cur = *prpFirst; cur != 0; ++count) {
    auto* node = reinterpret_cast<int64_t*>(cur);
    int64_t next = node[1];
    node[1] = prev;
    prev = cur;
    cur = next;
  }
  *prpFirst = prev;
  return count;
}

// The text goes in without its NUL, so successive pieces run together into one heading until
// xchain ends it.
void xass(envblock* env, const char* code, parsecb* ptrparse) {
  if (env->x_symbtype != tok::SELECT || !ptrparse->Headings) return;
  mobPush(env, ptrparse->Headings, static_cast<int64_t>(std::strlen(code)), code);
}

void xass1(envblock* env, char chr, parsecb* ptrparse) {
  if (env->x_symbtype != tok::SELECT || !ptrparse->Headings) return;
  mobPutChar(env, ptrparse->Headings, chr);
}

// The NUL separates this heading from the next; a call with nothing added since the last one
// stores an empty heading.
void xchain(envblock* env, parsecb* ptrparse) {
  if (env->x_symbtype != tok::SELECT || !ptrparse->Headings || !ptrparse->Mob) return;
  mobPutChar(env, ptrparse->Headings, 0);
}
