// Expression nodes: a scalar operator or function over whole columns as one
// column-expression node, its operands, result type and domain, the
// collation check of string operands and the deferral into a block's
// multi-operation scope.
#include <cstring>

#include "server/jastrel/exec/qep.h"
#include "server/jastrel/opt/gen/genemit.h"
#include "server/jastrel/opt/gen/genexprop.h"
#include "server/jastrel/opt/optlink.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"

using opt::linked;
using opt::word;

namespace {

// Size of one node word; the node is written as 64-bit words, and a result's thread buffer is one
// word long.
constexpr int64_t kWord = 8;
// Eleven words of a node do not depend on the operand count: nine stand before the operands and
// two after them.
constexpr int64_t kHeadBytes = 88;
// Five words per operand, written for scalars and columns alike; a two-operand node therefore
// takes 88 + 2 * 40 = 168 bytes.
constexpr int64_t kParamBytes = 40;
constexpr int64_t kMaxParams = 10;
constexpr int64_t kScopeRecord = 48;
constexpr int64_t kColumn = 0;  // operand kind
// Result flags.
constexpr int64_t kDeferred = 2, kShared = 4, kOverDependents = 5;
constexpr int64_t kPostJoin = 1;
constexpr int64_t kPlainCollation = WDB_KIND_NATIVE;
constexpr auto kNative = static_cast<int64_t>(TEMP_DOM_NATIVE);
constexpr auto kNumstr = static_cast<int64_t>(TEMP_DOM_NUMSTR);

// Operands with these tags get no column reference, so they bring no rows with them and can't
// drive an expression.
bool isScalar(int64_t tag) {
  return tag == semTAG_PCON || tag == semTAG_SPEC || tag == semTAG_HOSTVAR || tag == semTAG_SCALAR;
}

int64_t domainOf(envblock* env, int64_t type) {
  return static_cast<int64_t>(utlGetDomainId(env, static_cast<WdbDataType>(type)));
}

// If execution goes on past the assertion, the value-initialized row stands in: emitter Unary and
// preset Result for each operand. Callers may therefore keep a reference without a null test.
const optExprOpRow& rowOf(int64_t lOp) {
  const optExprOpRow* r = optExprOp(lOp);
  XASSERT(r != nullptr && "operator of the expression dispatch");
  static constexpr optExprOpRow kNone{};
  return r ? *r : kNone;
}

// Result reads col->lDomId at the time of the call, so whatever changes the domain before an
// operand is preset also changes that operand's preset.
int64_t presetDomain(envblock* env, optExprPreset p, const optNcol* col) {
  switch (p) {
    case optExprPreset::TypeDom:
      return domainOf(env, col->lType);
    case optExprPreset::Native:
      return kNative;
    case optExprPreset::Numstr:
      return kNumstr;
    case optExprPreset::Result:
      break;
  }
  return col->lDomId;
}

// A subquery's value, or a CASE's, may drive an expression on rows of
// another table (weakDrive): the operand keeps its node in pcCont.
bool weakDrive(const char* n) { return word(n, 0) == semTAG_OPT_SCALARSUBQ || word(n, 0) == semTAG_CASE; }

// A scalar node stays as it is; any other becomes a column reference
// preset with domain dom.
void operand(envblock* env, optPlanInfo_t* st, char* n, int64_t dom, optNexpr* p) {
  XCHECK(env, n != nullptr);
  *p = optNexpr{};
  // A scalar is marked by bIsCont, not by a filled pcCont: weakDrive fills pcCont for operands
  // that are still columns.
  if (isScalar(word(n, 0))) {
    p->bIsCont = 1;
    p->pcCont = n;
    return;
  }
  p->stCol.lDomId = dom;
  p->stCol.sFlag = 0;
  if (weakDrive(n)) p->pcCont = n;
  GetNcol(env, st, n, &p->stCol);
}

// The integer a constant operand holds: a smallint by its 16-bit image,
// any other by its 64-bit one. False for another scalar.
bool constValue(const optNexpr& p, int64_t* v) {
  // On false *v stays untouched; finishTernary relies on this to keep its defaults.
  if (!p.bIsCont || word(p.pcCont, 0) != semTAG_PCON) return false;
  const char* image = p.pcCont + semPCON_value * kWord;
  // The type decides how many bytes are read: a smallint fills just two bytes of the image, so
  // reading eight would mix in bytes that are not part of the value.
  if (word(p.pcCont, semPCON_type) == smallintT) {
    int16_t s = 0;
    memcpy(&s, image, sizeof s);
    *v = s;
  } else {
    memcpy(v, image, sizeof *v);
  }
  return true;
}

// The collation of an operand: its real domain's, else the plain one.
int64_t collation(envblock* env, const optNexpr& p) {
  // A constant never differs from a plain column, but it does differ from a column whose real
  // domain has another collation.
  if (p.bIsCont) return kPlainCollation;
  const auto dom = static_cast<uint64_t>(p.stCol.lDomId);
  // Domain 0 and the temporary domains are answered here, before the lookup that needs a real
  // domain id.
  if (dom == 0 || WdbTempDomOf(dom)) return kPlainCollation;
  const EID col = qep_rel_info(env, dom, WHAT_DOM_REL_COLS);
  return al_dom_info(env, col, DOM_INFO_TYPE);
}

// The result domain follows a column operand of collation c.
void follow(const optNexpr& p, int64_t c, optNcol* col) {
  // With a plain collation the operand's own domain is dropped for the native one; any other
  // collation survives only by carrying that domain on to the result.
  col->lDomId = c == kPlainCollation ? kNative : p.stCol.lDomId;
}

// Returns only when both collations are equal; otherwise it records the condition and leaves
// through excJump with error -11, so callers may treat the two as one afterwards.
void sameCollation(envblock* env, int64_t a, int64_t b) {
  if (a == b) return;
  const char* text = "Mismatched domain collation sequences";
  diagAddCond(env, SQLSTATE_BAD_PICTURE, 0, 0, nullptr, nullptr, 0, text);
  excJump(env->exceptions, excError(env, -11, text));
}

// Reached when no operand is a column, since such an expression has no row source to run on. The
// condition is recorded before the jump because nothing after excJump runs.
[[noreturn]] void notFolded(envblock* env) {
  const char* text = "constant not folded";
  diagAddCond(env, SQLSTATE_NOT_IMPLEMENTED, 0, 0, nullptr, nullptr, 0, text);
  excJump(env->exceptions, excError(env, -64, text));
  __builtin_unreachable();
}

bool isTemporalOrInterval(int64_t cls) { return cls == intervalT || cls == dateT || cls == timeT || cls == timestampT; }

// Operators whose column operands carry their type in the node: the casts
// (whose run time reads an interval's fields by its SQL type), the
// generated key and the pads.
bool typedColumns(int64_t lOp) {
  // EmitNexpr asks with the code it was given, which for unary, binary and ternary jobs has
  // already been through MapExpOperator. For a code not listed, the type word of a column operand
  // is written as 0.
  switch (lOp) {
    case 71: case 72: case 73: case 74: case 87: case 1141: case 1142: case 1143: case 1188:
    case 1201: case 1202: case 1206: case 1210: case 1211: case semTAG_GENKEY:
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace {

// The whole job is reset first, so both the operand slots and cls start at zero; -1 then says that
// the operand keeps the type GetNcol gives it.
void beginUnary(optExprJob* j, int64_t lOp, char* pcExpr) {
  *j = optExprJob{};
  j->row = &rowOf(lOp);
  j->kind = optExprEmitter::Unary;
  j->lOp = lOp;
  j->n = 1;
  j->ops[0] = pcExpr;
  j->types[0] = -1;
}

void beginBinary(optNcol* col, optExprJob* j, int64_t lOp, char* pcLeft, char* pcRight) {
  *j = optExprJob{};
  j->row = &rowOf(lOp);
  j->kind = optExprEmitter::Binary;
  j->lOp = lOp;
  j->n = 2;
  j->ops[0] = pcLeft;
  j->ops[1] = pcRight;
  j->types[0] = j->types[1] = -1;
  // The class comes from the result type as it stands before the operands are built; scalarRight
  // may still replace it, and finishBinary decides by the final value.
  j->cls = TypeType(static_cast<WdbDataType>(col->lType));
  // The domain is changed before the operands are preset, so operands with preset Result see it.
  // For an interval under 53 or 54 the change is temporary: the operands are preset with kNumstr,
  // then finishBinary puts the interval type's own domain back.
  if ((j->cls == decimalT && col->lDomId != kNumstr) || (j->cls == intervalT && (lOp == 53 || lOp == 54)) ||
      lOp == 1204)
    col->lDomId = kNumstr;
}

void beginTernary(optExprJob* j, int64_t lOp, char* pcParam1, char* pcParam2, char* pcParam3) {
  *j = optExprJob{};
  j->row = &rowOf(lOp);
  j->kind = optExprEmitter::Ternary;
  j->lOp = lOp;
  j->n = 3;
  j->ops[0] = pcParam1;
  j->ops[1] = pcParam2;
  j->ops[2] = pcParam3;
  j->types[0] = j->types[1] = j->types[2] = -1;
  // For these two codes pcParam1 is the operator node itself, not an operand, and the other two
  // parameters are ignored. The operands are its words 1 to 3, the types of the first and third
  // its words 4 and 5.
  if (lOp == 1210 || lOp == 1211) {
    char* node = pcParam1;
    for (int64_t i = 0; i < 3; i++) j->ops[i] = linked(node, i + 1);
    j->types[0] = word(node, 4);
    j->types[1] = integerT;
    j->types[2] = word(node, 5);
  }
}

// A scalar operand stays as it is (null); any other becomes a column
// reference preset with domain dom, built by the caller.
char* presetOperand(char* n, int64_t dom, optNexpr* p) {
  XASSERT(n != nullptr);
  *p = optNexpr{};
  // Null tells the caller to skip GetNcol; the operand is then complete as it stands.
  if (isScalar(word(n, 0))) {
    p->bIsCont = 1;
    p->pcCont = n;
    return nullptr;
  }
  p->stCol.lDomId = dom;
  p->stCol.sFlag = 0;
  if (weakDrive(n)) p->pcCont = n;
  return n;
}

// A binary operator's scalar right operand settles the result type of
// some operators.
void scalarRight(envblock* env, optNcol* col, optExprJob* j) {
  // Runs when operand 1 is reached, after operand 0 was preset, so the changes made to col here
  // affect the result and not the left operand.
  optNexpr& r = j->p[1];
  r.bIsCont = 1;
  r.pcCont = j->ops[1];
  int64_t n = 0;
  if (j->lOp == 1141) {
    // The class is set with the type so that finishBinary takes the temporal branch and looks up
    // the date domain.
    col->lType = j->cls = dateT;
  } else if (j->lOp == 1188) {
    // A character class keeps finishBinary from replacing the native domain set here with that of
    // a temporal or interval type.
    j->cls = characterT;
    col->lDomId = kNative;
  } else if ((j->lOp == 1201 || j->lOp == 1206) && constValue(r, &n)) {
    // The constant becomes part of the result type: under 1201 a value of 10 gives decimalT +
    // 2560. A scalar that is not a constant leaves type and domain as they were.
    col->lType = decimalT + (j->lOp == 1201 ? n * 256 : n);
    col->lDomId = domainOf(env, col->lType);
  }
}

int64_t finishUnary(envblock* env, optPlanInfo_t* st, optNcol* col, optExprJob* j) {
  const optNexpr& p = j->p[0];
  switch (j->lOp) {
    case 71:
      switch (col->lType) {
        case unsignedT: col->lType = decimalT + 0x13; break;
        case integerT: col->lType = decimalT + 0x0a; break;
        case smallintT: col->lType = decimalT + 0x05; break;
        default: col->lType = decimalT + 0xf00; break;
      }
      col->lDomId = domainOf(env, col->lType);
      break;
    case 72: case 73: case 74: case 87: case 1143: case 5710: case 5711:
      col->lType = j->lOp == 72   ? double_floatT
                   : j->lOp == 73 ? integerT
                   : j->lOp == 74 ? timeT
                   : j->lOp == 87 ? timestampT
                                  : dateT;
      col->lDomId = domainOf(env, col->lType);
      break;
    case 1142:
      col->lDomId = kNative;
      break;
    // The result takes over the operand's collation; with a scalar operand the domain already in
    // col stays.
    case 1082: case 1087: case 5730:
      if (!p.bIsCont) follow(p, collation(env, p), col);
      break;
    default:
      if (TypeType(static_cast<WdbDataType>(col->lType)) == intervalT) col->lDomId = domainOf(env, col->lType);
      break;
  }
  return EmitNexpr(env, st, col, MapExpOperator(j->lOp), 1, j->p);
}

int64_t finishBinary(envblock* env, optPlanInfo_t* st, optNcol* col, optExprJob* j) {
  optNexpr* p = j->p;
  switch (j->lOp) {
    case 1078: case 1079: case 1126: case 1162: case 1175: case 1203: {
      // Operator 1175 has its operands compared but keeps its result domain, while 1078 follows
      // its left operand and never looks at the right one.
      const int64_t left = collation(env, p[0]);
      if (j->lOp != 1175 && !p[0].bIsCont) follow(p[0], left, col);
      if (p[1].bIsCont || j->lOp == 1078) break;
      const int64_t right = collation(env, p[1]);
      sameCollation(env, left, right);
      // A constant on the left counts as plain, so once the check has passed the right column is
      // plain too and the result gets the native domain.
      if (p[0].bIsCont && j->lOp != 1175) follow(p[1], right, col);
      break;
    }
    default:
      break;
  }
  // Comes after the operand cases because it has the last word: a temporal or interval result
  // carries the domain of its type, whatever the operands were preset with.
  if (isTemporalOrInterval(j->cls)) col->lDomId = domainOf(env, col->lType);
  return EmitNexpr(env, st, col, MapExpOperator(j->lOp), 2, p);
}

int64_t finishTernary(envblock* env, optPlanInfo_t* st, optNcol* col, optExprJob* j) {
  optNexpr* p = j->p;
  const bool pad = j->lOp == 1210 || j->lOp == 1211;
  if (j->lOp == 1202) {
    int64_t prec = WdbTypePrecision(static_cast<WdbDataType>(col->lType));
    int64_t scale = WdbTypeScale(static_cast<WdbDataType>(col->lType));
    // Precision and scale start from the current result type and are replaced only by constants.
    // Constants 10 and 2 give decimalT + 10 * 256 + 2, that is decimalT + 2562.
    constValue(p[1], &prec);
    constValue(p[2], &scale);
    col->lType = decimalT + prec * 256 + scale;
  }
  if (j->lOp == 1200 || pad) {
    const int64_t first = collation(env, p[0]);
    if (!p[0].bIsCont) follow(p[0], first, col);
    // The first and third operands must agree in collation; the second takes no part in the check.
    // If the first is a scalar, the third settles the domain.
    if (pad && !p[2].bIsCont) {
      const int64_t third = collation(env, p[2]);
      sameCollation(env, first, third);
      if (p[0].bIsCont) follow(p[2], third, col);
    }
  }
  // Has to follow the type computation above, since the domain is looked up from the final type.
  if (j->lOp == 1202 || j->lOp == 1074) col->lDomId = domainOf(env, col->lType);
  return EmitNexpr(env, st, col, MapExpOperator(j->lOp), 3, p);
}

// The steps of a job with each column operand built by GetNcol.
int64_t runJob(envblock* env, optPlanInfo_t* st, optNcol* col, optExprJob* j) {
  // Operands are built strictly in order, and optExprOperandDone comes after GetNcol so that the
  // type it puts in is the last one written.
  for (int64_t i = 0; i < j->n; i++) {
    if (char* n = optExprOperand(env, st, col, j, i)) GetNcol(env, st, n, &j->p[i].stCol);
    optExprOperandDone(j, i);
  }
  return optExprFinish(env, st, col, j);
}

}  // namespace

void optExprBegin(envblock*, optPlanInfo_t*, optNcol* col, char* pcNode, optExprJob* j) {
  const int64_t op = word(pcNode, 0);
  // The presets are indexed by the job's operand order, not by the node's words: for
  // BinarySwapped, preset 0 belongs to node word 2.
  switch (rowOf(op).emitter) {
    case optExprEmitter::Unary:
      beginUnary(j, op, linked(pcNode, 1));
      return;
    case optExprEmitter::Binary:
      beginBinary(col, j, op, linked(pcNode, 1), linked(pcNode, 2));
      return;
    case optExprEmitter::BinarySwapped:
      beginBinary(col, j, op, linked(pcNode, 2), linked(pcNode, 1));
      return;
    case optExprEmitter::Ternary:
      beginTernary(j, op, linked(pcNode, 1), linked(pcNode, 2), linked(pcNode, 3));
      return;
    case optExprEmitter::TernaryNode:
      beginTernary(j, op, pcNode, nullptr, nullptr);
      return;
    case optExprEmitter::GenKey:
      break;
  }
  // A generated key gets here with *j unwritten; its operands are a list of varying length, which
  // EmitNgenkey handles.
  XASSERT(false && "a generated key is no job");
}

char* optExprOperand(envblock* env, optPlanInfo_t*, optNcol* col, optExprJob* j, int64_t i) {
  const optExprOpRow& r = *j->row;
  switch (j->kind) {
    case optExprEmitter::Unary: {
      optExprPreset preset = r.preset[0];
      // An interval result presets its operand with kNumstr but leaves col->lDomId alone, unlike
      // beginBinary, which changes the result's domain itself.
      if (preset == optExprPreset::Result && TypeType(static_cast<WdbDataType>(col->lType)) == intervalT)
        preset = optExprPreset::Numstr;
      return presetOperand(j->ops[0], presetDomain(env, preset, col), &j->p[0]);
    }
    case optExprEmitter::Binary:
      // Only a scalar on the right can settle the result type; one on the left goes the ordinary
      // way through presetOperand.
      if (i == 1) {
        XCHECK(env, j->ops[1] != nullptr);
        if (isScalar(word(j->ops[1], 0))) {
          scalarRight(env, col, j);
          return nullptr;
        }
      }
      return presetOperand(j->ops[i], presetDomain(env, r.preset[i], col), &j->p[i]);
    default:
      return presetOperand(j->ops[i], presetDomain(env, r.preset[i], col), &j->p[i]);
  }
}

void optExprOperandDone(optExprJob* j, int64_t i) {
  // Takes effect only where beginTernary filled in types; a scalar is skipped because its stCol is
  // not used.
  if (j->types[i] != -1 && !j->p[i].bIsCont) j->p[i].stCol.lType = j->types[i];
}

// Needs all operands done, since the collation checks read their domains. The begin functions
// reduce the swapped and node-reading emitters to Binary and Ternary, so the default is the
// ternary case.
int64_t optExprFinish(envblock* env, optPlanInfo_t* st, optNcol* col, optExprJob* j) {
  switch (j->kind) {
    case optExprEmitter::Unary:
      return finishUnary(env, st, col, j);
    case optExprEmitter::Binary:
      return finishBinary(env, st, col, j);
    default:
      return finishTernary(env, st, col, j);
  }
}

int64_t EmitNunary(envblock* env, optPlanInfo_t* st, optNcol* col, int64_t lOp, char* pcExpr) {
  optExprJob j;
  beginUnary(&j, lOp, pcExpr);
  return runJob(env, st, col, &j);
}

int64_t EmitNbinexp(envblock* env, optPlanInfo_t* st, optNcol* col, int64_t lOp, char* pcLeft, char* pcRight) {
  optExprJob j;
  beginBinary(col, &j, lOp, pcLeft, pcRight);
  return runJob(env, st, col, &j);
}

int64_t EmitNternary(envblock* env, optPlanInfo_t* st, optNcol* col, int64_t lOp, char* pcParam1, char* pcParam2,
                     char* pcParam3) {
  optExprJob j;
  beginTernary(&j, lOp, pcParam1, pcParam2, pcParam3);
  return runJob(env, st, col, &j);
}

int64_t EmitNgenkey(envblock* env, optPlanInfo_t* st, char* pcNode, optNcol* col) {
  optNexpr p[kMaxParams]{};
  int64_t n = 0;
  // An empty list, or one of scalars only, leaves no column operand and ends in notFolded inside
  // EmitNexpr.
  for (char* e = linked(pcNode, semGENKEY_FUNC_rpExprList); e; e = linked(e, expr_list_next)) {
    XCHECK(env, n < kMaxParams);
    // Keeps the write to p[n] inside the array even if the check above lets execution continue.
    if (n == kMaxParams) break;
    const int64_t type = word(e, expr_list_origType);
    // Each operand is preset with the domain of its own original type, not with the result's, and
    // gets that type back after GetNcol has filled the column.
    operand(env, st, linked(e, expr_list_rpExpr), domainOf(env, type), &p[n]);
    if (!p[n].bIsCont) p[n].stCol.lType = type;
    n++;
  }
  return EmitNexpr(env, st, col, semTAG_GENKEY, n, p);
}

int64_t EmitNexpr(envblock* env, optPlanInfo_t* st, optNcol* col, int64_t lOp, int64_t sNParams, optNexpr* astParams) {
  // The drive's rows are the expression's: a column operand's before a
  // subquery's value or a CASE's without columns (on the block's first
  // table), whose rows may be another table's.
  const auto weak = [&](const optNexpr& p) {
    // pcCont is set on a column operand only by weakDrive, so a plain column is ruled out at once.
    if (!p.pcCont) return false;
    if (word(p.pcCont, 0) == semTAG_OPT_SCALARSUBQ) return true;
    XLONG first = -1;
    stCaseExprInfo probe{env, st->astAggTab, st->astColSymTab, 0, &first};
    semCaseExprProbe(p.pcCont, &probe);
    // The probe leaves first at -1 when the CASE refers to no column; a CASE with columns drives
    // like an ordinary operand.
    return first == -1;
  };
  const optNexpr* drive = nullptr;
  for (int64_t i = 0; i < sNParams && !drive; i++)
    if (!astParams[i].bIsCont && !weak(astParams[i])) drive = &astParams[i];
  for (int64_t i = 0; i < sNParams && !drive; i++)
    if (!astParams[i].bIsCont) drive = &astParams[i];
  if (!drive) notFolded(env);

  const int64_t size = kHeadBytes + kParamBytes * sNParams;
  optSegMem_t* m = psmMakeSegElem(env, st->mobMemSrc, size);
  m->lType = QEP_OP_EXPR;
  m->lDataLength = size;
  // The member is inserted before its words are filled in; they are written through m->aData
  // afterwards, while the offset is already needed for the result and the deferral list.
  const int64_t off = psmInsertSegMember(env, &st->Code, m);
  auto* w = reinterpret_cast<int64_t*>(m->aData);
  *w++ = QEP_OP_EXPR;
  *w++ = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, QEP_STATS_SIZE);
  *w++ = sNParams;
  *w++ = EmitStateObj(env, st, QEP_OP_EXPR, {.n = sNParams});
  *w++ = lOp;
  *w++ = col->lType;
  *w++ = col->lDomId;
  col->lAtt = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord);
  *w++ = col->lAtt;
  *w++ = drive->stCol.lSel;
  // The result column takes its selection, column and table numbers from the driving operand, so
  // an expression built on top of this one runs over the same rows.
  col->lSel = drive->stCol.lSel;
  col->sCsn = drive->stCol.sCsn;
  col->sTin = drive->stCol.sTin;

  bool producers = false, dependents = false;
  for (int64_t i = 0; i < sNParams; i++) {
    const optNexpr& p = astParams[i];
    if (p.bIsCont) {
      // Fills three words; the two zeros that follow bring the scalar to the same five words as a
      // column.
      optScalarOperand(env, st, p.pcCont, w, w + 1, w + 2);
      w += 3;
      *w++ = 0;
      *w++ = 0;
      continue;
    }
    // A nonzero lSub means the operand has a producing node of its own. A deferred expression has
    // lSub 0 and is recognised by its flag instead.
    producers = producers || p.stCol.lSub != 0;
    dependents = dependents || p.stCol.sFlag == kDeferred || p.stCol.sFlag == kShared;
    *w++ = kColumn;
    *w++ = 0;
    *w++ = typedColumns(lOp) ? p.stCol.lType : 0;
    *w++ = p.stCol.lAtt;
    *w++ = p.stCol.lSub;
  }
  // Marks a node whose operands have no producer and at least one is deferred or shared. The
  // deferral below can replace the flag only when there are neither producers nor dependents.
  col->sFlag = !producers && dependents ? kOverDependents : 0;
  // One word is reserved on first use and shared by all expressions of this plan; 0 means not
  // reserved yet.
  if (st->lQryRidOff == 0) st->lQryRidOff = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kWord);
  *w++ = st->lQryRidOff;

  optMultiInfo_t& mi = st->stMultiInfo;
  int64_t result = off;
  // Deferral needs operands that depend on no other node, and a place outside an aggregate's
  // argument; otherwise the expression stays a node of its own and its offset is returned.
  if (!st->bSumArgument && !producers && !dependents && (mi.QueryState == kPostJoin || mi.QueryState == POSTHAVING_STATE)) {
    const bool postJoin = mi.QueryState == kPostJoin;
    if (!postJoin) XCHECK(env, mi.QueryState == POSTHAVING_STATE);
    optSubList** list = postJoin ? &mi.pstPostJoinExps : &mi.pstPostHaveExps;
    int64_t* area = postJoin ? &mi.lPostJoinExpOff : &mi.lPostHaveExpOff;
    // The cell is put at the head, so the list holds the expressions in reverse order of emission.
    auto* cell = static_cast<optSubList*>(hpAlloc(env, x_CallHeap, sizeof(optSubList)));
    cell->lSubOff = off;
    cell->pstNext = *list;
    *list = cell;
    // The first deferred expression of a scope reserves the record; later ones in that scope write
    // the same offset into their last word.
    if (*area == 0) *area = psmEmitBuffer(env, st->mobMemSrc, &st->Thread, kScopeRecord);
    *w++ = *area;
    col->sFlag = kDeferred;
    // Callers get 0 instead of an offset: the node exists, but it is reached through the scope's
    // list and not as a producer.
    result = 0;
  } else {
    *w++ = 0;
  }
  col->lSub = result;
  // Catches a layout that no longer matches the size constants: with one operand, 9 + 5 + 2 = 16
  // words must equal 88 + 40 = 128 bytes.
  XCHECK(env, reinterpret_cast<char*>(w) - m->aData == size);
  return result;
}
