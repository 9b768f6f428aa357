// Leaves of expression analysis (constants, NULL, host and routine
// variables), calls of user-defined functions, the CASE family and GENKEY,
// and the assignability rule the calls need.
#include <cstdio>
#include <cstring>

#include "server/jastrel/sem/analysis/semexprint.h"
#include "server/jastrel/sem/tree/semfunc.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/sqlstate.h"

namespace {

bool isTemporal(WdbDataType t) { return t == timeT || t == dateT || t == timestampT; }
constexpr WdbDataType kGenkeyType = 0x40000013;  // CHAR(19)
// Sizes the three local arrays of semCheckGenkey, which refuses a longer list before it writes
// past them.
constexpr int64_t kMaxGenkeyArgs = 10;

// Items of a parse list hanging from word `first` of node, chained by `next`; at least one.
int64_t parseListLength(const semExprInfo* info, const XLONG* node, XLONG first, XLONG next) {
  int64_t n = 0;
  for (const XLONG* e = semParseLink(info, node, first); e; e = semParseLink(info, e, next)) ++n;
  // Both callers keep one of the counted records for their own result, so a list without items
  // would leave them no slot.
  XASSERT(n > 0);
  return n;
}

}  // namespace

// Tells whether a value of type right may be stored in left. The tests run from general to narrow:
// an open marker, NULL or an equal type fits at once, a BLOB takes a string, and numbers fit each
// other whatever their size. A date, time or timestamp target accepts character text, but a
// character target does not accept a temporal value.
bool semIsAssignmentCompatible(envblock* /*envptr*/, WdbDataType left, WdbDataType right) {
  if (right == undeterminedT || right == nullT || left == right) return true;
  if (semTypeIsBlob(left) && semTypeIsString(right)) return true;
  // Intervals pass TypeIsNumeric too, so they are shut out here; an interval fits only its
  // identical type, a marker or NULL.
  const auto number = [](WdbDataType t) { return TypeIsNumeric(t) && TypeType(t) != intervalT; };
  if (number(left) && number(right)) return true;
  if (!semTypeIsString(left) || !semTypeIsString(right))
    return isTemporal(left) && (TypeType(right) == characterT || TypeType(right) == varcharT);
  // Between two strings only the bits under WDB_VARTYPE_MASK count: the target's must not be the
  // smaller.
  return (left & WDB_VARTYPE_MASK) >= (right & WDB_VARTYPE_MASK);
}

// Copies the parse constant into a node of its own. Numbers and temporal values sit in the parse
// node itself, while a string is reached through a link based on the common space. The null word
// stays 0 from the zeroed node.
void semCheckConstant(const XLONG* pcNode, semExprInfo* info) {
  const auto type = static_cast<WdbDataType>(pcNode[semPCON_type]);
  XLONG* c = semNewNodeBytes(info, semPconSize(type));
  c[semPCON_tag] = semTAG_PCON;
  c[semPCON_type] = type;
  char* v = reinterpret_cast<char*>(&c[semPCON_value]);
  const int64_t len = semTypeLength(type);
  if (!semTypeIsString(type)) {
    memcpy(v, &pcNode[semPCON_value], static_cast<size_t>(len));
  } else {
    const auto* text = static_cast<const char*>(semLinkTarget(pcNode, semPCON_value, semBasedPtr, info->pcCommonSpace));
    const WdbDataType cls = TypeType(type);
    // The varying types carry a 4-byte length before the text: VARCHAR(5) stores 5 and then the
    // five bytes. constantText and semCheckNVL read the value back in this layout.
    if (cls == varcharT || cls == varbinaryT) {
      const auto n = static_cast<int32_t>(len);
      memcpy(v, &n, 4);
      v += 4;
    }
    if (text && len > 0) memcpy(v, text, static_cast<size_t>(len));
  }
  semPushResult(info, type, semRESULT_SCALAR | semRESULT_KNOWN | semRESULT_LEAF, c);
}

// The record's type nullT lets the other operand decide: semCheckCase replaces it with the type of
// another result, and semIsAssignmentCompatible accepts it for any target.
void semCheckNullConstant(const XLONG* /*pcNode*/, semExprInfo* info) {
  semPushResult(info, nullT, semRESULT_SCALAR | semRESULT_LEAF, semNullConstant(info));
}

// With a symbol list (pVSL) the variable is found by name and its declared type is used. Without
// one, the type comes from the entry in arpHostVars, which may still be undetermined.
void semCheckHostVariable(const XLONG* pcNode, semExprInfo* info) {
  envblock* env = info->envptr;
  XLONG* node = semNewNode(info, semHOSTVAR_Size);
  node[semHOSTVAR_tag] = semTAG_HOSTVAR;
  node[semHOSTVAR_sequence] = pcNode[semHOSTVAR_sequence];
  WdbDataType type = undeterminedT;
  if (info->pVSL) {
    const auto* name = static_cast<const char*>(semLinkTarget(pcNode, semHOSTVAR_rpszName, semBasedPtr, info->pcCommonSpace));
    const auto* field =
        static_cast<const char*>(semLinkTarget(pcNode, semHOSTVAR_rpszSubfield, semBasedPtr, info->pcCommonSpace));
    // A marker without a name, an indicator pair or a numbered variable
    // names no routine variable.
    if (!name || (!field && pcNode[0] != semTAG_HOSTVAR))
      semBareError(env, -20, "inappropriate specification of variable");
    char full[600];
    if (field)
      snprintf(full, sizeof full, "%s.%s", name, field);
    else
      snprintf(full, sizeof full, "%s", name);
    semVSTNode_t* var = semLookUp(full, info->pVSL);
    if (!var) {
      char text[700];
      snprintf(text, sizeof text, "%s: unknown variable", full);
      semBareError(env, -412, text);
    }
    ++var->busage;
    type = static_cast<WdbDataType>(var->stype);
    // Each entry takes three words, so sequence 2 starts at word 6. With a table the node keeps
    // its sequence and the entry carries the variable's offset; without a table the node itself
    // must carry the offset, in the place of the sequence.
    if (info->arpHostVars) {
      XLONG* e = info->arpHostVars + pcNode[semHOSTVAR_sequence] * 3;
      e[semVARIABLE_type] = type;
      e[semVARIABLE_vsn] = var->lOffset;
      e[semVARIABLE_offset] = -1;
    } else {
      node[semHOSTVAR_sequence] = var->lOffset;
    }
  } else {
    // With neither a symbol list nor a table there is nowhere to learn the variable's type, so it
    // is refused.
    if (!info->arpHostVars) semBareError(env, -20, "inappropriate specification of variable");
    type = static_cast<WdbDataType>(info->arpHostVars[pcNode[semHOSTVAR_sequence] * 3 + semVARIABLE_type]);
  }
  node[semHOSTVAR_type] = type;
  // The open-marker flag is set only while the type is undetermined; a later check may then give
  // it one through semSetTypeOfHostVar.
  semPushResult(info, type, semRESULT_SCALAR | semRESULT_LEAF | (type == undeterminedT ? semRESULT_OPENMARKER : 0),
                node);
}

// Expects the arguments' records on the stack and replaces them with one record for the call.
// Every argument becomes a cast to its parameter's type inside a linked parameter list. The result
// flags are 0, so the call counts neither as scalar nor as known, whatever its arguments were.
void semCheckUserFunctionCall(const XLONG* pcNode, semExprInfo* info) {
  envblock* env = info->envptr;
  const XLONG* name = semParseLink(info, pcNode, function_invocation_rpName);
  XASSERT(name != nullptr);
  const auto* rname = static_cast<const char*>(semLinkTarget(name, three_part_name_rpszName, semBasedPtr, info->pcCommonSpace));
  const auto* schema =
      static_cast<const char*>(semLinkTarget(name, three_part_name_rpszAuthId, semBasedPtr, info->pcCommonSpace));
  // The lookup trims and upper-cases its arguments in place: it gets copies.
  char routine[260] = {}, owner[260] = {};
  snprintf(routine, sizeof routine, "%s", rname ? rname : "");
  if (schema)
    snprintf(owner, sizeof owner, "%s", schema);
  else if (env->xactive)
    snprintf(owner, sizeof owner, "%s", env->xactive->achCurrentSqlid);
  int64_t returnType = 0, nParams = 0;
  const int64_t rid = ddGetRoutineId(env, routine, owner, &returnType, &nParams);
  // The lookup reports a return type of -1 for a routine that returns nothing usable in an
  // expression.
  if (returnType == -1) semBareError(env, -414, "procedure cannot be called inside an expression");
  const int64_t nArgs = pcNode[function_invocation_nArgs];
  // Past this test one index serves both the parameter descriptions and the arguments.
  if (nParams != nArgs) semBareError(env, -415, "called with more/fewer arguments than defined");
  // The node's fixed words are followed by room for the call record, whose size depends on the
  // parameter count. The total is kept in the node itself.
  const int64_t size = semPFUNCTION_sizeOfThisNode * 8 + 8 + psmGetCallRecSize(nParams, true);
  XLONG* call = semNewNodeBytes(info, size);
  call[semPFUNCTION_tag] = semTAG_PFUNCTION;
  call[semPFUNCTION_routineId] = rid;
  call[semPFUNCTION_nParams] = nParams;
  call[semPFUNCTION_returnType] = returnType;
  call[semPFUNCTION_sizeOfThisNode] = size;
  // Without arguments there is no record to reuse, so the result is pushed as a new one.
  if (nParams == 0) {
    semPushResult(info, static_cast<WdbDataType>(returnType), 0, call);
    return;
  }
  parm_t* parms = nullptr;
  ddGetparmsByRid(env, rid, nParams, &parms);
  XLONG* prev = nullptr;
  for (int64_t i = 0; i < nArgs; ++i) {
    // The first argument lies deepest.
    semResult_t* arg = semTopResult(info, nArgs - 1 - i);
    const auto ptype = static_cast<WdbDataType>(parms[i].stype);
    // The test must see the argument's own type, because the parameter's type overwrites it just
    // below. A marker passes the test and is then typed from the parameter.
    if (!semIsAssignmentCompatible(env, ptype, arg->stype)) semBareError(env, -11, "field cannot be assigned to type");
    if (arg->stype == undeterminedT) semSetTypeOfHostVar(env, ptype, info->arpHostVars, arg);
    // Set before the wrapping, so that the wrapper is built for the parameter's type; changing its
    // tag to CAST makes it the conversion.
    arg->stype = ptype;
    XLONG* cast = semWrapInPsmExpr(env, info->Mob, arg);
    cast[semPSM_EXPR_tag] = semTAG_CAST;
    XLONG* p = semNewNode(info, semPARAMEXPR_Size);
    p[semPARAMLIST_kind] = semTAG_PARAMEXPR;
    semSetLink(p, semPARAMEXPR_rpExpr, cast);
    p[semPARAMLIST_mode] = parms[i].smode;
    if (prev)
      semSetLink(prev, semPARAMLIST_next, p);
    else
      semSetLink(call, semPFUNCTION_rpParams, p);
    prev = p;
  }
  // Of three records two go, and the deepest, the first argument's, is overwritten with the call.
  semPopResults(info, nArgs - 1);
  semResult_t* r = semTopResult(info, 0);
  r->stype = static_cast<WdbDataType>(returnType);
  r->sFlags = 0;
  r->pcExpr = call;
}

// Rewrites operator 12 against a NULL constant and hands back any other condition untouched. The
// node is changed in place, so the caller must use the returned pointer, which may be a new AND
// node around the old one.
XLONG* semCheckNVL(envblock* envptr, semExprInfo* info, XLONG* pcWhen) {
  if (!pcWhen || pcWhen[0] != semTAG_PREDEXPR || pcWhen[semPREDEXPR_op] != 12) return pcWhen;
  XLONG* rightWrap = semLinked(pcWhen, semPREDEXPR_rpRightExpr);
  XLONG* right = rightWrap ? semLinked(rightWrap, semPSM_EXPR_rpExpr) : nullptr;
  if (!right || right[0] != semTAG_PCON || right[semPCON_isnull] == 0) return pcWhen;
  pcWhen[semPREDEXPR_op] = 2;
  XLONG* leftWrap = semLinked(pcWhen, semPREDEXPR_rpLeftExpr);
  const auto ltype = static_cast<WdbDataType>(leftWrap[semPSM_EXPR_dataType]);
  if (!semTypeIsString(ltype)) return pcWhen;
  XLONG* left = semLinked(leftWrap, semPSM_EXPR_rpExpr);
  // A constant on the left can be judged now: an empty one is turned into the NULL constant in
  // place and needs no length test at run time.
  if (left && left[0] == semTAG_PCON) {
    const char* v = reinterpret_cast<const char*>(&left[semPCON_value]);
    int64_t len = semTypeLength(static_cast<WdbDataType>(left[semPCON_type]));
    const WdbDataType cls = TypeType(static_cast<WdbDataType>(left[semPCON_type]));
    if (cls == varcharT || cls == varbinaryT) {
      int32_t l = 0;
      memcpy(&l, v, 4);
      len = l;
      v += 4;
    }
    // A fixed-length constant also counts as empty when its first byte is zero, whatever its
    // declared length.
    if (len == 0 || (cls == characterT && v[0] == 0) || left[semPCON_isnull]) {
      left[semPCON_type] = nullT;
      left[semPCON_isnull] = 1;
    }
    return pcWhen;
  }
  // a IS NOT NULL AND LENGTH(a) > 0: an empty string counts as missing.
  XLONG* length = semNewNode(info, 2 + semGetNumOfExtraOpFields(semOP_LENGTH));
  length[0] = semOP_LENGTH;
  semResult_t arg{ltype, 0, left};
  const WdbDataType lenType = semFunctionResult(envptr, semOP_LENGTH, length, info, &arg, nullptr, nullptr);
  // The expression is now linked from both the predicate's left wrapper and the LENGTH node; it is
  // shared, not copied.
  semSetLink(length, 1, left);
  semResult_t lenRes{lenType, 0, length};
  // The slot holds a null word of 0 and then the value 0, which makes the integer constant zero.
  alignas(8) XLONG zeroSlot[2] = {0, 0};
  semResult_t zeroRes{integerT, 0, semConstantFromSlot(info, integerT, zeroSlot)};
  XLONG* gt = semNewNode(info, semPREDEXPR_Size);
  gt[semPREDEXPR_tag] = semTAG_PREDEXPR;
  semSetLink(gt, semPREDEXPR_rpLeftExpr, semWrapInPsmExpr(envptr, info->Mob, &lenRes));
  semSetLink(gt, semPREDEXPR_rpRightExpr, semWrapInPsmExpr(envptr, info->Mob, &zeroRes));
  gt[semPREDEXPR_op] = 6;
  XLONG* both = semNewNode(info, semPANDN_rpFirst + 2);
  both[semPANDN_tag] = semTAG_AND;
  both[semPANDN_nItems] = 2;
  semSetLink(both, semPANDN_rpFirst, pcWhen);
  semSetLink(both, semPANDN_rpFirst + 1, gt);
  return both;
}

// Expects the ELSE record on top and beneath it, for each WHEN, the result above its condition.
// The records are taken from the top down and appended in that order. R is the running result type
// and F the running flags, both starting from ELSE.
void semCheckCase(const XLONG* pcNode, semExprInfo* info) {
  envblock* env = info->envptr;
  const int64_t nItems = parseListLength(info, pcNode, case_expr_rpWhenExprList, case_when_expr_list_next);
  XLONG* node = semNewNode(info, case_expr_Size);
  node[case_expr_tag] = semTAG_CASE;
  semResult_t* els = semTopResult(info, 0);
  semSetLink(node, case_expr_rpElseExpr, els->pcExpr);
  WdbDataType R = els->stype;
  int64_t F = els->sFlags;
  // A marker among the results takes the type the later results give R:
  // its node and its host-variable entry must be typed then, not only R.
  semResult_t open = R == undeterminedT ? *els : semResult_t{nullT, 0, nullptr};
  semPopResults(info, 1);
  XLONG* prev = nullptr;
  for (int64_t i = 0; i < nItems; ++i) {
    semResult_t* res = semTopResult(info, 0);
    XLONG* when = semNewNode(info, case_when_expr_list_Size);
    when[case_when_expr_list_tag] = semTAG_WHEN;
    // NULL has no type of its own, so whichever side is NULL takes the type of the other before
    // the two are compared.
    if (R == nullT) R = res->stype;
    if (res->stype == nullT) res->stype = R;
    if (res->stype != undeterminedT) {
      // The direction matters: a text constant is converted when the running type is already
      // temporal, but a temporal result meeting a running string type is refused. Text that is not
      // a constant cannot be converted here and is refused too.
      if (semTypeIsString(res->stype) && isTemporal(R)) {
        XLONG* c = semConvertTextConstant(info, res->pcExpr, R);
        if (!c)
          semExprError(env, SQLSTATE_BAD_PICTURE, -11, "A character column is not compatible with a temporal column");
        res->pcExpr = c;
        res->stype = R;
      } else if (isTemporal(res->stype) && semTypeIsString(R)) {
        semExprError(env, SQLSTATE_BAD_PICTURE, -11, "A temporal column is not compatible with a character column");
      }
      if (semTypeIsBlob(R) || semTypeIsBlob(res->stype))
        semExprError(env, SQLSTATE_BAD_PICTURE, -11, "A BLOB column cannot be used");
    }
    // The marker's node goes along only while R is open, so that finding the type can also reach
    // the marker; once R is settled it is dropped.
    semResult_t running{R, F, R == undeterminedT ? open.pcExpr : nullptr};
    semFunctionResult(env, 5, nullptr, info, res, &running, nullptr);
    if (running.stype != nullT) R = running.stype;
    if (R != undeterminedT) open.pcExpr = nullptr;
    F = semCombineFlags(F, res->sFlags);
    semSetLink(when, case_when_expr_rpValueExpr, res->pcExpr);
    semPopResults(info, 1);
    semResult_t* cond = semTopResult(info, 0);
    // The condition is read after its result is popped, since it lies directly beneath.
    semSetLink(when, case_when_expr_list_rpWhenExpr, semCheckNVL(env, info, cond->pcExpr));
    F = semCombineFlags(F, cond->sFlags);
    if (prev)
      semSetLink(prev, case_when_expr_list_next, when);
    else
      semSetLink(node, case_expr_rpWhenExprList, when);
    prev = when;
    // The last condition's record stays to receive the CASE. With two WHENs there are five
    // records: ELSE, two results and one condition are popped, and one remains.
    if (i + 1 < nItems) semPopResults(info, 1);
  }
  // A CASE is a computed node even if all its parts were plain columns or constants, so these
  // marks must not survive from them.
  F &= ~(semRESULT_SCALAR | semRESULT_PLAIN);
  node[case_expr_dataType] = R;
  if (R == nullT) {
    // Every result NULL: the node becomes the NULL constant in place.
    node[semPCON_tag] = semTAG_PCON;
    node[semPCON_type] = nullT;
    node[semPCON_isnull] = 1;
    node[semPCON_value] = 0;
    F = semRESULT_SCALAR | semRESULT_LEAF;
  }
  semResult_t* r = semTopResult(info, 0);
  r->stype = R;
  r->sFlags = F;
  r->pcExpr = node;
}

// Turns n argument records into one key expression of type CHAR(19), which is folded where the
// arguments allow it.
void semCheckGenkey(const XLONG* pcNode, semExprInfo* info) {
  envblock* env = info->envptr;
  const int64_t n = parseListLength(info, pcNode, semGENKEY_FUNC_rpExprList, expr_list_next);
  XLONG* node = semNewNode(info, semGENKEY_WORDS);
  node[semGENKEY_FUNC_tag] = semTAG_GENKEY;
  semResult_t* ops[kMaxGenkeyArgs];
  semOperandLink links[kMaxGenkeyArgs];
  semResult_t copies[kMaxGenkeyArgs];
  // Starting from 0, semCombineFlags can gather only the bits in 0x50: an argument with 0x30
  // contributes 0x10.
  int64_t F = 0;
  XLONG* prev = nullptr;
  for (int64_t i = 0; i < n; ++i) {
    semResult_t* arg = semTopResult(info, i);  // the first argument on top
    // A BLOB type is tolerated only on a constant node.
    if (semTypeIsBlob(arg->stype) && !(arg->pcExpr && arg->pcExpr[0] == semTAG_PCON))
      semExprError(env, SQLSTATE_BAD_PICTURE, -11, "A BLOB column cannot be used");
    if (i >= kMaxGenkeyArgs) semExprError(env, SQLSTATE_OVERFLOW, -4, "the parameter list is too long");
    XLONG* item = semNewNode(info, expr_list_Size);
    semSetLink(item, expr_list_rpExpr, arg->pcExpr);
    // The list item remembers the type the argument had before any folding.
    item[expr_list_origType] = arg->stype;
    if (prev)
      semSetLink(prev, expr_list_next, item);
    else
      semSetLink(node, semGENKEY_FUNC_rpExprList, item);
    prev = item;
    F = semCombineFlags(F, arg->sFlags);
    // The fold writes its result into the last argument's record, so it must read its operands
    // from copies. The links name the list items, because the arguments hang there and not from
    // the node.
    copies[i] = *arg;
    ops[i] = &copies[i];
    links[i] = {item, expr_list_rpExpr};
  }
  semPopResults(info, n - 1);
  semResult_t* out = semTopResult(info, 0);
  semFoldOrMark(info, node, ops, links, static_cast<int>(n), kGenkeyType, out, false);
  // Only an unfolded node takes the combined flags; otherwise the flags left by semFoldOrMark
  // stand.
  if (out->pcExpr == node) {
    out->sFlags = F & ~semRESULT_PLAIN;
  } else if (out->pcExpr[0] == semOP_SCALAR) {
    node[semGENKEY_FUNC_nParams] = 19;  // the key's buffer in the evaluation's work area
  }
}
