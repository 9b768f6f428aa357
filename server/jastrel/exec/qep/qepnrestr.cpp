// The restriction node: one predicate on one column, decided against the
// column's ordered domain (the matching domain values are found first, then
// the rows using them are selected in one column operation), or decided once
// when both operands are values. Also the executor's short circuits: an
// empty input, an empty column, and a result already computed for an
// identical restriction (the duplicate slot).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/exec/qep/qepexec.h"
#include "server/jastrel/exec/qep/qeptopred.h"
#include "server/jastrel/opt/optcodes.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"

namespace {

constexpr int64_t kStorage3 = 3;
// Row kinds handed to al_col_exist. The operator table uses the last two as the rows a NULL value
// stands for, so "= NULL" picks the NULL rows and "<> NULL" the others.
constexpr ARG kAllRows = 49, kNonNullRows = 50, kNullRows = 51;
constexpr int64_t kTextIndexed = 162, kNatural18 = 163, kInteger9 = 164;
constexpr uint32_t kValueArray = 257;
// Above this count of matching domain values, fetch checks whether intersecting them with the
// values used by the input is worth an extra column operation.
constexpr double kManyValues = 10000000.0;
constexpr int64_t kDiagMessage = 6;
constexpr int64_t kTextSearchCode = -280, kBadNullCode = -86;

// The operator table: code, two-value comparison (with a NULL right value),
// accepts NULL, the rows a NULL stands for.
constexpr qepNrOper kOpers[] = {
    {QEP_NR_EQ, 5, 1, true, kNullRows},       {QEP_NR_NE, 8, 2, true, kNonNullRows},
    {QEP_NR_LE, 9, 9, true, kNullRows},       {QEP_NR_LT, 7, 7, false, 0},
    {QEP_NR_GT, 6, 6, false, 0},              {QEP_NR_GE, 10, 10, true, kNullRows},
    {QEP_NR_IN, 0, 0, true, kNullRows},       {QEP_NR_NOTIN, 0, 0, true, kNonNullRows},
    {QEP_NR_LIKE, 11, 11, false, 0},          {QEP_NR_NOTLIKE, 12, 12, false, 0},
    {QEP_NR_SOUND, 13, 13, false, 0},         {QEP_NR_MATCH, 15, 15, false, 0},
    {1298, 17, 17, false, 0},                 {1299, 17, 17, false, 0},
    {1300, 17, 17, false, 0},                 {1301, 17, 17, false, 0},
    {1302, 17, 17, false, 0},                 {1303, 17, 17, false, 0},
    {1304, 17, 17, false, 0},                 {1305, 17, 17, false, 0},
    {QEP_NR_SPELL_LAST, 17, 17, false, 0},
};

// Records the condition in the diagnostics area before building the error record and jumping,
// because nothing after the jump can add to it. The diagnostic text may be null when the error
// record's own text is enough.
[[noreturn]] void raise(envblock* env, const char* state, int64_t code, const char* text, const char* diagText) {
  diagAddCond(env, state, kDiagMessage, -1, nullptr, nullptr, -1, diagText);
  excHead* rec = excError(env, code, text);
  excJump(env->exceptions, rec);
  excTerminate(rec, nullptr);
}

// The plan record s holds offsets, and the changing state lives in thread memory at lThread.
// Anything that varies between executions belongs in qepNrto, not in qepNrso.
qepNrto* threadRecord(qepSo* so, qepNrso* s) { return reinterpret_cast<qepNrto*>(so->pcThrmem + s->lThread); }

// Inside a parallel section identical restrictions on other workers run
// each: a slot one worker wrote while another read it would be a race.
void saveDuplicate(envblock* env, const qepNrto* t, uint64_t sel) {
  // The first result saved stays: once the slot holds a selector, later calls leave it alone until
  // open empties it again.
  if (!t->plDuplSel || *t->plDuplSel != QEP_NR_NOTHING_SAVED || env->pParaCtrl) return;
  *t->plDuplSel = sel;
  qepInfoLine(env, "Duplicate Restriction Selector Saved");
}

// For short circuits that return before fetch has run the child. If the child also has to build a
// needed map, it must still run here, or that map would be missing for its other users.
void neededMap(envblock* env, qepSo* so, qepNrso* s) {
  if (s->sFlag & QEP_NR_NEEDED_MAP) qepRunNeededMap(env, so, s->pstNode);
}

bool likeOper(int64_t op) { return op == QEP_NR_LIKE || op == QEP_NR_NOTLIKE; }
// A range test on the codes, so it depends on the numeric order of the operators from SOUND to
// SPELL_LAST. An operator numbered inside that range gets this treatment too.
bool engineCompare(int64_t op) { return op >= QEP_NR_SOUND && op <= QEP_NR_SPELL_LAST; }

// Frees the value list and its texts.
void freeValues(envblock* env, qepNrto* t) {
  if (!t->pstVals) return;
  // argc counts the texts appended so far, not the values planned, so a list abandoned halfway is
  // freed correctly. The texts go first because their pointers live in the list.
  for (uint32_t i = 0; i < t->pstVals->argc; i++)
    hpFree(env, x_SessHeap, const_cast<uint8_t*>(t->pstVals->u.vals[i].val));
  hpFree(env, x_SessHeap, t->pstVals);
  t->pstVals = nullptr;
}

// Gives this execution's temporary objects back.
void release(envblock* env, qepNrto* t) {
  // Each id is zeroed once its object is removed, so a second call, such as close after a fetch
  // that already released, does nothing.
  if (t->lRelId) {
    qep_rel_remove(env, t->lRelId, REL_REMOVE_RELATION);
    t->lRelId = 0;
  }
  if (t->lSelRel) {
    qep_rel_remove(env, t->lSelRel, REL_REMOVE_SELECTOR);
    t->lSelRel = 0;
  }
  // These two columns are only forgotten, not removed one by one: lSelCid is the mask of the
  // selector just removed, and lDomValsCid belongs to an attribute of the temporary relation.
  t->lSelCid = 0;
  t->lDomValsCid = 0;
  freeValues(env, t);
}

// A call-heap copy of a value slot, freed on every way out of its scope.
struct CallSlot {
  envblock* env;
  char* p = nullptr;
  CallSlot(envblock* e, int64_t type) : env(e) {
    // At least 16 bytes, which leaves room for the 8-byte null indicator and 8 bytes of value
    // whatever size the type reports. The zero fill makes a fresh slot read as not null.
    const int64_t n = std::max<int64_t>(qepValueSlotSize(type), 16);
    p = static_cast<char*>(hpAlloc(env, x_CallHeap, n));
    memset(p, 0, static_cast<size_t>(n));
  }
  ~CallSlot() { hpFree(env, x_CallHeap, p); }
  CallSlot(const CallSlot&) = delete;
  CallSlot& operator=(const CallSlot&) = delete;
};

// A slot begins with an 8-byte indicator, and any nonzero value means NULL. The value itself
// starts at byte 8.
bool isNull(const char* slot) {
  int64_t indicator;
  memcpy(&indicator, slot, sizeof indicator);
  return indicator != 0;
}

// Where a value's slot is; an expression is evaluated into buf.
const char* valueSlot(envblock* env, qepSo* so, const qepNrvals& v, char* buf) {
  // Three sources: an expression is computed into buf, a host value is read in thread memory, and
  // anything else comes from the plan's data segment. In the last two cases the pointer leads to
  // storage that is not the caller's, so copy the slot before changing it.
  if (v.sFlag & QEP_NRV_EXPR) {
    expEvalExpression(env, so->pstHdr->pcDataSegment + v.lOffset, buf, so->pcThrmem);
    return buf;
  }
  if (v.sFlag & QEP_NRV_HOSTVAR) return so->pcThrmem + v.lOffset;
  return so->pstHdr->pcDataSegment + v.lOffset;
}

// A character slot's text bounds: the text and its length.
void slotText(char* slot, int64_t type, char** text, size_t* len) {
  const auto cap = static_cast<size_t>(WdbTypeLength(static_cast<WdbDataType>(type)));
  if (TypeType(static_cast<WdbDataType>(type)) == varcharT) {
    int32_t n;
    // A varchar stores a 32-bit length at byte 8 with the text after it. The length is clamped to
    // the range 0 to cap: with cap 20, a stored -1 gives 0 and a stored 500 gives 20. A
    // fixed-length text ends at its first NUL or at cap.
    memcpy(&n, slot + 8, sizeof n);
    *text = slot + 8 + WDB_VARLEN_BYTES;
    *len = std::min(static_cast<size_t>(std::max(n, 0)), cap);
  } else {
    *text = slot + 8;
    *len = strnlen(*text, cap);
  }
}

bool characterType(int64_t type) {
  const WdbDataType c = TypeType(static_cast<WdbDataType>(type));
  return c == characterT || c == varcharT;
}

// A host LIKE pattern in the stored form, in a copy (the host value stays
// as the client wrote it, so a second execution sees the same pattern).
void mapPattern(envblock* env, const char* from, int64_t type, char escape, char* into) {
  const int64_t n = qepValueSlotSize(type);
  memcpy(into, from, static_cast<size_t>(n));
  char* text;
  size_t len;
  slotText(into, type, &text, &len);
  // A fixed-length pattern's padding is not part of it.
  if (TypeType(static_cast<WdbDataType>(type)) == characterT)
    while (len > 0 && text[len - 1] == ' ') len--;
  // The mapping rewrites the string in place, so the new length is read back with strlen; it may
  // be shorter than before.
  std::string pattern(text, len);
  MapSearchStr(env, pattern.data(), escape);
  const size_t out = strlen(pattern.c_str());
  memcpy(text, pattern.c_str(), out);
  if (TypeType(static_cast<WdbDataType>(type)) == varcharT) {
    // The stored length must follow the mapped text, since later readers of a varchar slot take
    // the length from there and not from the NUL.
    text[out] = '\0';
    const auto n32 = static_cast<int32_t>(out);
    memcpy(into + 8, &n32, sizeof n32);
  } else {
    // Fixed length: blank-padded again, as the value came.
    memset(text + out, ' ', WdbTypeLength(static_cast<WdbDataType>(type)) - out);
    text[WdbTypeLength(static_cast<WdbDataType>(type))] = '\0';
  }
}

// The two-value path: 3 when the comparison holds, else 4.
int64_t decideOnce(envblock* env, qepSo* so, qepNrso* s, const qepNrOper* op) {
  // Needs at least two values and an operator with a nonzero comparison code, which fetch checks.
  // IN and NOT IN have code 0 and go to decideAmong.
  const qepNrvals& lv = s->astVals()[0];
  const qepNrvals& rv = s->astVals()[1];
  CallSlot lbuf(env, lv.lDataType), rbuf(env, rv.lDataType);
  const char* left = valueSlot(env, so, lv, lbuf.p);
  if ((lv.sFlag & QEP_NRV_HOSTVAR) && TypeType(static_cast<WdbDataType>(lv.lDataType)) == characterT) {
    // A fixed-length host value loses its trailing blanks here only; all
    // blank, it counts as NULL.
    memcpy(lbuf.p, left, static_cast<size_t>(qepValueSlotSize(lv.lDataType)));
    char* text;
    size_t len;
    slotText(lbuf.p, lv.lDataType, &text, &len);
    while (len > 0 && (text[len - 1] == ' ' || text[len - 1] == '\t' || text[len - 1] == '\n' || text[len - 1] == '\r'))
      len--;
    text[len] = '\0';
    // Nothing left after trimming: setting the indicator makes the copy NULL for expFldComp,
    // whatever the host value's own indicator said.
    if (len == 0) {
      const int64_t one = 1;
      memcpy(lbuf.p, &one, sizeof one);
    }
    left = lbuf.p;
  }
  const char* right = valueSlot(env, so, rv, rbuf.p);
  int64_t cmp = op->cmp;
  int64_t param = 0;
  if (s->lOper == QEP_NR_EQ || s->lOper == QEP_NR_NE) {
    // With a NULL on the right, equality becomes a null test: EQ switches from comparison 5 to 1,
    // and NE from 8 to 2.
    if (isNull(right)) cmp = op->nullCmp;
  } else if (s->lOper > QEP_NR_MATCH && s->lOper <= QEP_NR_SPELL_LAST) {
    // The operators after MATCH share comparison 17, so their distance from MATCH tells them
    // apart; the one directly after it passes 1.
    param = s->lOper - QEP_NR_MATCH;
  } else if (likeOper(s->lOper)) {
    // Going through unsigned char keeps an escape character above 127 from turning into a negative
    // parameter.
    param = static_cast<unsigned char>(qepNrEscape(s->sFlag));
  }
  const int r = expFldComp(env, left, cmp, right, lv.lDataType, rv.lDataType, param);
  // Any result other than 1 counts as false, so an unknown comparison selects no rows.
  return r == 1 ? QEP_NR_TRUE : QEP_NR_FALSE;
}

// The two-value path of a list (IN, NOT IN): the first value against each
// of the others. Unknown (a null met, no match) selects nothing, as false.
int64_t decideAmong(envblock* env, qepSo* so, qepNrso* s) {
  // The flag flips the operator: IN with QEP_NR_NOT_AMONG acts as NOT IN, and NOT IN with the flag
  // acts as IN.
  const bool in = (s->lOper == QEP_NR_IN) != ((s->sFlag & QEP_NR_NOT_AMONG) != 0);
  const qepNrvals& lv = s->astVals()[0];
  CallSlot lbuf(env, lv.lDataType);
  const char* left = valueSlot(env, so, lv, lbuf.p);
  if (isNull(left)) return QEP_NR_FALSE;
  bool unknown = false;
  // A match settles the answer at once, while a NULL is only remembered. So 5 NOT IN (3, 4) is
  // true, 5 NOT IN (3, NULL) is false because the NULL might be 5, and 5 IN (NULL, 5) is still
  // true.
  for (int64_t i = 1; i < s->sNumVals; i++) {
    const qepNrvals& rv = s->astVals()[i];
    CallSlot rbuf(env, rv.lDataType);
    const char* right = valueSlot(env, so, rv, rbuf.p);
    if (isNull(right)) {
      unknown = true;
    } else if (expFldComp(env, left, 5, right, lv.lDataType, rv.lDataType, 0) == 1) {
      return in ? QEP_NR_TRUE : QEP_NR_FALSE;
    }
  }
  return in || unknown ? QEP_NR_FALSE : QEP_NR_TRUE;
}

// Appends the non-null values' engine texts to a new list on the session
// heap (held by the thread record from the start, so close frees whatever
// was appended); the appended values' types into types.
void buildValues(envblock* env, qepSo* so, qepNrso* s, qepNrto* t, std::vector<int64_t>* types) {
  // Room for at least one VAL, even when the restriction has no values.
  const int64_t n = std::max<int64_t>(s->sNumVals, 1);
  const auto bytes = static_cast<int64_t>(offsetof(VALS, u) + static_cast<size_t>(n) * sizeof(VAL));
  t->pstVals = static_cast<VALS*>(hpAlloc(env, x_SessHeap, bytes));
  memset(t->pstVals, 0, static_cast<size_t>(bytes));
  t->pstVals->arytype = kValueArray;
  for (int64_t i = 0; i < s->sNumVals; i++) {
    const qepNrvals& v = s->astVals()[i];
    CallSlot buf(env, v.lDataType);
    const char* slot = valueSlot(env, so, v, buf.p);
    // Only host and expression patterns are mapped here; a pattern from the data segment is used
    // as it stands.
    if (likeOper(s->lOper) && (v.sFlag & (QEP_NRV_HOSTVAR | QEP_NRV_EXPR)) && characterType(v.lDataType) &&
        !isNull(slot)) {
      mapPattern(env, slot, v.lDataType, qepNrEscape(s->sFlag), buf.p);
      slot = buf.p;
    }
    // NULLs leave no entry, and fetch detects them by the shortfall: for (3, NULL, 7) argc ends at
    // 2 while sNumVals is 3.
    if (isNull(slot)) continue;
    const auto type = static_cast<WdbDataType>(v.lDataType);
    auto* text = static_cast<char*>(hpAlloc(env, x_SessHeap, utlGetDispSize(type)));
    VAL& out = t->pstVals->u.vals[t->pstVals->argc];
    // The entry is linked and counted with length 0 before the conversion runs. If the conversion
    // raises an error, freeValues can still find and free the text.
    out.val = reinterpret_cast<const uint8_t*>(text);
    out.len = 0;
    t->pstVals->argc++;
    out.len = static_cast<uint64_t>(utlQlVal2N(env, type, text, slot));
    // Runs parallel to the VALS entries, not to astVals, because the NULLs were skipped in both.
    types->push_back(v.lDataType);
  }
}

}  // namespace

void qepInfoLine(envblock* env, const char* line) {
  if (xSuppressTrace == 0 && !PCI_Enabled && (xTraceLevel & 0x8000)) XTracePrintf(env, "%s\n", line);
}

void qepRunNeededMap(envblock* env, qepSo* so, qepNode* child) {
  qepInfoLine(env, "Short Circuit Subordinate Has Needed Map");
  qepRunChild(env, so, child);
}

// Null for a code outside the table, so test the result before use. The row belongs to a constant
// table and is never freed.
const qepNrOper* qepNrOperInfo(int64_t lOper) {
  for (const qepNrOper& o : kOpers)
    if (o.lOper == lOper) return &o;
  return nullptr;
}

// Tells whether a value cannot be expressed in a whole-number domain, in which case the column
// must be moved to a decimal domain before the lookup. Other domain types return false
// immediately. The three arrays must each hold n entries.
bool qepNrMustTranslate(int64_t vtype, int64_t n, const int64_t* types, const char* const* texts, const uint64_t* lens) {
  if (vtype != kNatural18 && vtype != kInteger9) return false;
  for (int64_t i = 0; i < n; i++) {
    const auto t = static_cast<WdbDataType>(types[i]);
    // The type alone decides here: a float, or a decimal or interval with a scale, may carry a
    // fraction, even if this particular value happens to be whole.
    if (t == floatT || t == double_floatT) return true;
    const WdbDataType c = TypeType(t);
    if ((c == decimalT || c == intervalT) && WdbTypeScale(t) != 0) return true;
  }
  const size_t most = vtype == kInteger9 ? 9 : 18;
  for (int64_t i = 0; i < n; i++) {
    std::string_view text(texts[i], lens[i]);
    // The fraction is cut off and only integer digits are counted, leading zeros included. For
    // kInteger9, "-1234567890.5" becomes "-1234567890", which has 10 digits, more than 9, so it
    // returns true; "123456789.0" has 9 and passes.
    const size_t dot = text.rfind('.');
    if (dot != std::string_view::npos) text = text.substr(0, dot);
    size_t p = 0;
    while (p < text.size() && text[p] == ' ') p++;
    if (p < text.size() && text[p] == '-') {
      // A minus sign alone forces translation for kNatural18, while kInteger9 accepts it and goes
      // on counting.
      if (vtype == kNatural18) return true;
      p++;
    }
    size_t digits = 0;
    for (; p < text.size(); p++)
      if (text[p] >= '0' && text[p] <= '9') digits++;
    if (digits > most) return true;
  }
  return false;
}

namespace {

void open(envblock* env, qepSo* so, qepNrso* s, qepNrto* t) {
  qepRunChild(env, so, s->pstNode);
  t->plAtt = reinterpret_cast<uint64_t*>(so->pcThrmem + s->lAttOff);
  t->plSel = reinterpret_cast<uint64_t*>(so->pcThrmem + s->lResSel);
  t->plDuplSel = nullptr;
  // Opening empties the duplicate slot, so a selector saved by an earlier execution is not picked
  // up again.
  if (s->lDuplSel) {
    t->plDuplSel = reinterpret_cast<uint64_t*>(so->pcThrmem + s->lDuplSel);
    *t->plDuplSel = QEP_NR_NOTHING_SAVED;
  }
  t->sState = QEP_NR_OPEN;
}

void close(envblock* env, qepSo* so, qepNrso* s, qepNrto* t) {
  qepRunChild(env, so, s->pstNode);
  // This removes the result selector too. Whoever read its id from plSel or the duplicate slot
  // must be finished with it by now.
  release(env, t);
}

// A temporary column of this execution's relation (no domain).
CID tempColumn(envblock* env, const qepNrto* t, DID dom = 0) {
  return qep_rel_info(env, qep_rel_create_att(env, t->lRelId, dom, REL_ATT_NORMAL), WHAT_ATT_REL_COLS);
}

// Rows of the column of the existence kind into the result, intersected with
// the input when there is one.
void existing(envblock* env, const qepNrto* t, CID attCol, CID inCol, ARG kind) {
  // Overwrites lSelCid, so the mask must already have been looked up. The intersection comes
  // second because al_col_exist is given no input mask.
  al_col_exist(env, t->lSelCid, attCol, kind);
  if (inCol) al_col_setop(env, t->lSelCid, t->lSelCid, inCol, COL_SETOP_AND);
}

void fetch(envblock* env, qepSo* so, qepNrso* s, qepNrto* t) {
  // A restriction without an input selector reads this shared zero, which means no input limit. It
  // must never be written through plColSel.
  static uint64_t zero = 0;
  t->plColSel = s->lSelOff ? reinterpret_cast<uint64_t*>(so->pcThrmem + s->lSelOff) : &zero;

  // Tested before release, so on a repeated fetch the node can also return the selector it saved
  // itself, which is still alive at this point.
  if (t->plDuplSel && *t->plDuplSel != QEP_NR_NOTHING_SAVED) {
    qepInfoLine(env, "Short Circuit Duplicate Restriction");
    *t->plSel = *t->plDuplSel;
    neededMap(env, so, s);
    return;
  }
  const SID inSel = *t->plColSel;
  const CID inCol = inSel ? qep_rel_info(env, inSel, WHAT_SEL_MASK) : 0;
  // The empty input selector is passed on as the result, so nothing temporary is created on this
  // path.
  if (inSel && al_col_info(env, inCol, COL_INFO_TYPE) == COL_TYPE_EMPTY) {
    qepInfoLine(env, "Short Circuit Restriction Selector Empty");
    *t->plSel = inSel;
    saveDuplicate(env, t, inSel);
    neededMap(env, so, s);
    return;
  }

  // A fetch after a fetch starts over.
  release(env, t);
  qepRunChild(env, so, s->pstNode);
  t->lRelId = qep_rel_create_rel(env, REL_CREATE_TEMPORARY);
  // A local copy, because the translation call may replace the attribute. The column and domain
  // ids are looked up only afterwards, so that they match the attribute in use.
  AID att = *t->plAtt;
  utlChkXlateNoIndex(env, t->lRelId, &att, inSel);
  CID attCol = qep_rel_info(env, att, WHAT_ATT_REL_COLS);
  DID dom = qep_rel_info(env, att, WHAT_ATT_REL_DOMS);
  CID domCol = qep_rel_info(env, dom, WHAT_DOM_REL_COLS);

  // The new selector is left unfilled and so selects nothing. The child has already run, so no
  // needed map call is required here.
  if (!inSel && al_col_info(env, attCol, COL_INFO_TYPE) == COL_TYPE_EMPTY) {
    qepInfoLine(env, "Short Circuit Restriction Column Empty");
    t->lSelRel = qep_rel_create_sel(env);
    *t->plSel = t->lSelRel;
    saveDuplicate(env, t, t->lSelRel);
    return;
  }
  t->lSelRel = qep_rel_create_sel(env);
  t->lSelCid = qep_rel_info(env, t->lSelRel, WHAT_SEL_MASK);

  int64_t oper = s->lOper;
  const qepNrOper* row = qepNrOperInfo(oper);
  // A decision replaces oper with TRUE or FALSE, so the list test below no longer applies to it.
  if ((s->sFlag & QEP_NR_TWO_VALUES) && row && row->cmp && s->sNumVals >= 2) oper = decideOnce(env, so, s, row);
  if ((s->sFlag & QEP_NR_TWO_VALUES) && (oper == QEP_NR_IN || oper == QEP_NR_NOTIN) && s->sNumVals >= 2)
    oper = decideAmong(env, so, s);
  if (oper == QEP_NR_TRUE || oper == QEP_NR_FALSE) {
    // Negation of a decided predicate is the other decision (input minus
    // all rows, or input minus nothing).
    if (s->sFlag & QEP_NR_NEGATE) oper = oper == QEP_NR_TRUE ? QEP_NR_FALSE : QEP_NR_TRUE;
    // For FALSE the new selector just stays unfilled. That empty result is offered to duplicates;
    // a TRUE result is not.
    if (oper == QEP_NR_TRUE) existing(env, t, attCol, inCol, kAllRows);
    *t->plSel = t->lSelRel;
    if (oper == QEP_NR_FALSE) saveDuplicate(env, t, t->lSelRel);
    return;
  }

  std::vector<int64_t> types;
  buildValues(env, so, s, t, &types);
  const int64_t found = t->pstVals->argc;
  const bool nulls = found < s->sNumVals;
  // Passing this check also guarantees that row is set whenever nulls is true, which the NULL
  // branch further down relies on.
  if (nulls && !(row && row->bAcceptsNull))
    raise(env, SQLSTATE_NULL_IN_NOT_NULL, kBadNullCode, "bad NULL Pred op", nullptr);

  const int64_t vtype = al_dom_info(env, domCol, DOM_INFO_TYPE);
  if (found > 0 && (vtype == kNatural18 || vtype == kInteger9)) {
    std::vector<const char*> texts;
    std::vector<uint64_t> lens;
    for (int64_t i = 0; i < found; i++) {
      texts.push_back(reinterpret_cast<const char*>(t->pstVals->u.vals[i].val));
      lens.push_back(t->pstVals->u.vals[i].len);
    }
    if (qepNrMustTranslate(vtype, found, types.data(), texts.data(), lens.data())) {
      const AID target = qep_rel_create_att(env, t->lRelId, utlGetDomainId(env, decimalT), REL_ATT_NORMAL);
      utlDomTrans(env, &att, inSel, target);
      // The attribute now points to the translated column, so all three ids must be read again;
      // the old domain would not match the new rows.
      attCol = qep_rel_info(env, att, WHAT_ATT_REL_COLS);
      dom = qep_rel_info(env, att, WHAT_ATT_REL_DOMS);
      domCol = qep_rel_info(env, dom, WHAT_DOM_REL_COLS);
    }
  }

  // NOT IN over a list holding NULL is never true (SQL's answer): nothing
  // is selected.
  const bool notInNull = nulls && oper == QEP_NR_NOTIN;
  // Three outcomes: real values are looked up, a list of nothing but NULLs selects by existence,
  // and NOT IN with a NULL leaves the selector empty. IN (3, NULL) is looked up with 3 alone, so
  // NULL rows are not selected.
  if (found > 0 && !notInNull) {
    CID restrict = 0;
    const char* first = reinterpret_cast<const char*>(t->pstVals->u.vals[0].val);
    const bool leadingWild = likeOper(oper) && t->pstVals->u.vals[0].len > 0 &&
                             (first[0] == OPT_LIKE_ANY_ONE || first[0] == OPT_LIKE_ANY_RUN);
    // These searches cannot go straight to a place in the domain's order: a pattern starting with
    // a wildcard has no fixed prefix. The values used by the input rows are collected first, and
    // the search is limited to them.
    if (engineCompare(oper) || oper == QEP_NR_TEXT || leadingWild) {
      restrict = tempColumn(env, t);
      al_col_entities(env, restrict, attCol, inCol);
    }
    t->lDomValsCid = tempColumn(env, t);
    if (oper == QEP_NR_TEXT) {
      if (vtype != kTextIndexed)
        raise(env, SQLSTATE_DOMAIN_NO_TEXT_SEARCH, kTextSearchCode, "Domain not altered for text search",
              "Domain not altered for text search");
      ddDomain* names = ddLookupDomainByName(env, nullptr, "SYSTEM", "_NAMES");
      if (!names)
        raise(env, SQLSTATE_DOMAIN_NO_TEXT_SEARCH, kTextSearchCode, "Names domain not found", "Names domain not found");
      // The id is copied out before the unpin, since the cache entry must not be touched after
      // that.
      const DID namesDom = names->DomId;
      caUnpin(env, names, false);
      const CID namesCol = qep_rel_info(env, namesDom, WHAT_DOM_REL_COLS);
      al_dom_query_txt(env, t->lDomValsCid, 0, domCol, namesCol, restrict, &t->pstVals->u.vals[0]);
    } else {
      al_dom_find_cc(env, t->lDomValsCid, domCol, restrict, oper, t->pstVals);
    }
    // Prunes a very long match list when the input probably uses few of its values. A search with
    // restrict is already limited that way.
    if (inSel && !restrict && oper != QEP_NR_EQ && oper != QEP_NR_IN && al_col_info(env, attCol, COL_INFO_TYPE) != COL_TYPE_FUNCTION) {
      const auto values = static_cast<double>(al_col_info(env, t->lDomValsCid, COL_INFO_SET));
      if (values > kManyValues) {
        const int64_t kind = al_col_info(env, attCol, COL_INFO_TYPE);
        const ARG dcode = kind == COL_TYPE_FUNCTION && al_col_info(env, attCol, COL_INFO_SCOPE) != kStorage3 ? COL_INFO_SET : COL_INFO_ENTITIES;
        const auto d = static_cast<double>(al_col_info(env, attCol, dcode));
        const auto rows = static_cast<double>(al_col_info(env, attCol, COL_INFO_ROWS));
        const auto inRows = static_cast<double>(al_col_info(env, inCol, COL_INFO_SET));
        // Scales the column's distinct values by the input's share of rows. With 1,000,000 values,
        // 100,000,000 rows and 5,000,000 input rows the estimate is 50,000; against 20,000,000
        // matches that is below a tenth, so the list is intersected. The rows test avoids a
        // division by zero.
        const double estimate = rows > 0 ? std::trunc(d * inRows / rows) : 0;
        if (d != 0 && estimate < values / 10) {
          const CID used = tempColumn(env, t);
          al_col_entities(env, used, attCol, inCol);
          // Dropping values that no input row uses cannot change which rows are selected; it only
          // shortens the list for the select.
          al_col_setop(env, t->lDomValsCid, t->lDomValsCid, used, COL_SETOP_AND);
        }
      }
    }
    // No value matches, possibly after the pruning, so every input row with a non-NULL value
    // qualifies. Rows with NULL stay out.
    if ((s->sFlag & QEP_NR_NOT_AMONG) && al_col_info(env, t->lDomValsCid, COL_INFO_SET) == 0)
      existing(env, t, attCol, inCol, kNonNullRows);
    else
      al_col_select(env, t->lSelCid, attCol, inCol, t->lDomValsCid,
                    (s->sFlag & QEP_NR_NOT_AMONG) ? COL_SELECT_NOTIN : COL_SELECT_IN);
  } else if (found == 0 && nulls && !notInNull) {
    existing(env, t, attCol, inCol, row->nullExist);
  }

  // Takes the selection away from the whole input: rows 1 to 4 with row 2 selected give 1, 3 and
  // 4. Unselected rows with NULL in the column therefore enter the result, unlike with
  // QEP_NR_NOT_AMONG. Without an input, a column of all rows stands in.
  if (s->sFlag & QEP_NR_NEGATE) {
    CID from = inCol;
    if (!from) {
      from = tempColumn(env, t);
      al_col_exist(env, from, attCol, kAllRows);
    }
    al_col_setop(env, t->lSelCid, from, t->lSelCid, COL_SETOP_MINUS);
  }
  *t->plSel = t->lSelRel;
  // Saved after the negation, so a duplicate receives the final rows.
  saveDuplicate(env, t, t->lSelRel);
  t->sState = QEP_NR_RAN;
}

}  // namespace

qepRowSource qepRowsRestr(envblock* env, qepSo* so, qepNode* node) {
  const qepNrto* t = threadRecord(so, node->op.pstNrso);
  // Returns an empty source when no usable selector has been stored. The mask is looked up from
  // plSel and not taken from lSelCid, because a short circuit may have put the input's or a
  // duplicate's selector there.
  if (!t->plSel || !qepValidId(*t->plSel)) return {};
  return {*t->plSel, qep_rel_info(env, *t->plSel, WHAT_SEL_MASK), false};
}

void qepNrestr(envblock* env, qepSo* so) {
  qepNrso* s = so->pstCurNode->op.pstNrso;
  qepNrto* t = threadRecord(so, s);
  qepNodeAction(
      env, so,
      [&] {
        // Thread memory has no valid ids yet. Without this reset, the release in the first fetch
        // or in close would try to remove objects that were never created.
        if (so->sOp == QEPSTART) {
          t->lRelId = 0;
          t->lSelRel = 0;
          t->pstVals = nullptr;
        }
        qepRunChild(env, so, s->pstSub);
      },
      [&] {
        switch (so->sOp) {
          case QEPSTART: open(env, so, s, t); break;
          case QEPFETCH: fetch(env, so, s, t); break;
          case QEPCLOSE: close(env, so, s, t); break;
          default: break;
        }
      });
}
