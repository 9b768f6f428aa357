// The leaves and control nodes of a stored tree: constants, special
// registers, host and routine variables, stored-function calls, CASE and
// generated keys. Offsets of variables, parameters and results are taken
// relative to the thread state object the evaluation was given.
#include <atomic>
#include <cstring>

#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/exec/expr/expint.h"
#include "server/jastrel/sem/tree/semsym.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/sem/tree/semtype.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/sqlstate.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/jastrel/util/xstring.h"
#include "server/lib/wdbu/xdate.h"

using namespace expint;

namespace {

constexpr int64_t SPEC_DATE = 1118, SPEC_TIME = 1119, SPEC_USER = 1120, SPEC_TIMESTAMP = 1121,
                  SPEC_TIMEZONE = 1123, SPEC_SQLID = 1189, SPEC_SERVER = 1190;
// The largest image expEvalSpec writes is a 128-character register: 8 leading bytes, 128
// characters and the NUL make 137, so one slot size serves all codes. A wider register must still
// fit in here.
constexpr int64_t kSpecSlotBytes = 188;
constexpr int64_t PARAM_EXPRESSION = 55;
// Bounds the array of text pointers in generated_key, which cuts a longer parameter list to this
// many.
constexpr int64_t kGenKeyMaxParams = 10;
constexpr int64_t kGenKeyBufferWord = 2;  // thread offset of the key's 20 bytes

// Stands in the hook until an executor is installed, so that routine_call can call through it
// without testing for null.
void no_routine_executor(envblock* env, void* /*pvCallingRoutine*/, const char* /*pcCallRecord*/,
                         void* /*pvThreadBase*/) {
  semTypeError(env, SQLSTATE_NOT_SUPPORTED, -64, "stored functions are not available");
}

// Atomic because the hook is one for the whole process, while evaluations on several threads may
// load it.
std::atomic<expRoutineCallFn> routine_call_hook{no_routine_executor};

// The slot a text register's value lives in while its working value points
// at it: one per register and thread, rewritten by each evaluation, so that
// a plan evaluated row after row takes nothing from the call heap.
char* text_register_slot(int64_t code) {
  // A value in here lasts until the same register is evaluated again on the same thread. Index 2
  // takes every code other than the first two, so callers must pass text registers only.
  alignas(8) thread_local char slots[3][kSpecSlotBytes];
  return slots[code == SPEC_USER ? 0 : code == SPEC_SQLID ? 1 : 2];
}

// A call-heap block given back on every path.
struct CallHeapBlock {
  envblock* env;
  char* p;
  CallHeapBlock(envblock* e, int64_t bytes) : env(e), p(static_cast<char*>(hpAlloc(e, x_CallHeap, bytes))) {}
  ~CallHeapBlock() { hpFree(env, x_CallHeap, p); }
  // A copy would hand the same block to hpFree twice.
  CallHeapBlock(const CallHeapBlock&) = delete;
  CallHeapBlock& operator=(const CallHeapBlock&) = delete;
};

}  // namespace

// Passing null puts the refusing default back, which keeps the hook callable at any time.
void expSetRoutineCall(expRoutineCallFn fn) { routine_call_hook.store(fn ? fn : no_routine_executor); }

// Writes iOutValueSize + 9 bytes: 8 zero bytes, the text padded with blanks to the full width, and
// a NUL. With a width of 5, "abc" becomes 8 zeros, "ABC", two blanks and the NUL.
void XUtilSpecRegisterLoad(envblock* /*envptr*/, char* pszOutValue, const char* pszInValue, int64_t iOutValueSize) {
  memset(pszOutValue, 0, 8);
  char* text = pszOutValue + 8;
  const size_t n = static_cast<size_t>(iOutValueSize);
  // A source with no NUL in its first n bytes is cut at n and not read past it.
  const size_t len = strnlen(pszInValue, n);
  memcpy(text, pszInValue, len);
  memset(text + len, ' ', n - len);
  text[n] = 0;
  StringUpper(text);
}

// With dowhat 0 both the type and the value are written; with anything else only the type is, so a
// caller can ask for the type and value may stay unset. A code not listed leaves both untouched,
// which special_register uses to detect it.
void expEvalSpec(envblock* envptr, int64_t lSpecType, char* value, int64_t* type, int64_t dowhat) {
  const userctrl* user = envptr->xactive;
  const char* source = nullptr;
  int64_t width = 0;
  switch (lSpecType) {
    case SPEC_DATE:
      *type = dateT;
      if (dowhat == 0) {
        int16_t y = 0, m = 0, d = 0;
        xtoday(&y, &m, &d);
        // The first 8 bytes of a slot are its null word; zero there marks a value that is present,
        // and the data starts at byte 8.
        memset(value, 0, 8);
        packdate(value + 8, y, m, d);
      }
      return;
    case SPEC_TIME:
      *type = timeT;
      if (dowhat == 0) {
        int h = 0, mi = 0, s = 0, ms = 0;
        xtime(&h, &mi, &s, &ms);
        memset(value, 0, 8);
        // Hour, minute and second take one byte each; the milliseconds that xtime returned are
        // dropped.
        value[8] = static_cast<char>(h), value[9] = static_cast<char>(mi), value[10] = static_cast<char>(s);
      }
      return;
    case SPEC_TIMESTAMP:
      *type = timestampT;
      if (dowhat == 0) {
        memset(value, 0, 8 + 12);
        xgetcurts(reinterpret_cast<uint8_t*>(value + 8));
      }
      return;
    case SPEC_TIMEZONE: {
      *type = integerT;
      if (dowhat == 0) {
        // Without an active user there is no session zone, and the value is 0.
        const int64_t zone = user ? user->timezone : 0;
        memset(value, 0, 8);
        memcpy(value + 8, &zone, 8);
      }
      return;
    }
    case SPEC_USER:
      source = user ? user->achUserName : "", width = 128;
      break;
    case SPEC_SQLID:
      source = user ? user->achCurrentSqlid : "", width = 128;
      break;
    case SPEC_SERVER:
      source = x_startup.sconfig.servename, width = 31;
      break;
    default:
      return;
  }
  *type = characterT | static_cast<int64_t>(strnlen(source, static_cast<size_t>(width)));
  // The type above carries the text's own length while the slot is padded to the full width: a
  // 5-character name is typed with length 5, though 128 characters are stored.
  if (dowhat == 0) XUtilSpecRegisterLoad(envptr, value, source, width);
}

namespace expint {

// A type whose code is 0 denotes the null constant; there is no value to read then.
void constant(envblock* env, const char* node, Expr_t* ret, void* /*thread*/) {
  const int64_t type = word(node, semPCON_type);
  if (code_of(type) == 0) {
    ret->lIsNull = 1;
    return;
  }
  // From its null word on, the node has the layout of a value slot, so it is passed as one and
  // nothing is copied here.
  expMakeExprVal(env, ret, node + semPCON_isnull * 8, type);
}

// Evaluates the register into a slot, then turns the slot into a working value. A text's working
// value keeps pointing at its slot, which therefore must outlive this call; the other registers
// can use the local buffer, which ends with it.
void special_register(envblock* env, const char* node, Expr_t* ret, void* /*thread*/) {
  const int64_t code = word(node, semSPEC_CONT_op);
  const bool text = code == SPEC_USER || code == SPEC_SQLID || code == SPEC_SERVER;
  alignas(8) char local[kSpecSlotBytes];
  char* slot = text ? text_register_slot(code) : local;
  // Has to start at 0, because expEvalSpec does not touch it for an unknown code and the test
  // below reads that as null.
  int64_t type = 0;
  expEvalSpec(env, code, slot, &type, 0);
  if (type == 0) {
    ret->lIsNull = 1;  // no register of that code
    return;
  }
  expMakeExprVal(env, ret, slot, type);
}

// The node holds a byte offset into the thread state object and a type. With no such object, as in
// folding, the error tells the caller that the value cannot be had yet.
void host_variable(envblock* env, const char* node, Expr_t* ret, void* thread) {
  if (!thread) {
    env->error = EXP_NOT_EVALUATED;
    return;
  }
  expMakeExprVal(env, ret, static_cast<const char*>(thread) + word(node, semHOSTVAR_sequence),
                 word(node, semHOSTVAR_type));
}

// Offset and type come from the linked variable node, not from this one, so a missing link is
// treated like a missing thread object.
void routine_variable(envblock* env, const char* node, Expr_t* ret, void* thread) {
  const auto* var = reinterpret_cast<const semVarNode_t*>(linked(node, semPVAR_rpVarNode));
  if (!thread || !var) {
    env->error = EXP_NOT_EVALUATED;
    return;
  }
  expMakeExprVal(env, ret, static_cast<const char*>(thread) + var->lOffset, var->stype);
}

void column_reference(envblock* env, const char* /*node*/, Expr_t* /*ret*/, void* /*thread*/) {
  // Plans store -1 for a column and an attribute word for an aggregate:
  // neither is a value slot.
  semTypeError(env, SQLSTATE_NOT_SUPPORTED, -64, "column reference in a value expression");
}

// Works in three steps whose order matters: evaluate the parameters into thread memory, run the
// routine through the hook, then read the result from thread memory.
void routine_call(envblock* env, const char* node, Expr_t* ret, void* thread) {
  if (!thread) {
    env->error = EXP_NOT_EVALUATED;
    return;
  }
  char* base = static_cast<char*>(thread);
  const char* item = linked(node, semPFUNCTION_rpParams);
  for (int64_t i = 0; i < word(node, semPFUNCTION_nParams) && item; ++i, item = linked(item, semPARAMLIST_next)) {
    // A parameter of another kind is not evaluated here, but it still counts towards nParams.
    if (word(item, semPARAMLIST_kind) != PARAM_EXPRESSION) continue;
    const char* expr = linked(item, semPARAMEXPR_rpExpr);
    // The value goes to the offset stored in the expression itself, which is where the called
    // routine finds it.
    expEvalExpression(env, expr, base + word(expr, optPSM_EXPR_resOffset), thread);
  }
  // No calling routine: the call's entry offsets are resolved against the
  // thread state object, which is not a routine's state.
  routine_call_hook.load()(env, nullptr, node + 7 * 8, thread);
  // Reads what the routine left at the return offset, so it must come after the call.
  expMakeExprVal(env, ret, base + word(node, semPFUNCTION_returnOffset), word(node, semPFUNCTION_returnType));
}

// Tests the WHEN conditions in list order and evaluates just the value of the first that is true;
// later conditions and the other values are not computed.
void case_value(envblock* env, const char* node, Expr_t* ret, void* thread) {
  for (const char* item = linked(node, case_expr_rpWhenExprList); item;
       item = linked(item, case_when_expr_list_next)) {
    const int64_t truth = expProcessBoolean(env, linked(item, case_when_expr_list_rpWhenExpr), thread);
    // Checked before the truth value is used, since a failed condition must not fall through to
    // the next WHEN or to ELSE.
    if (env->error) return;
    // Unknown (2) is passed over just like false. For conditions yielding 2, 0, 1 the third value
    // is taken.
    if (truth == 1) {
      expCal(env, linked(item, case_when_expr_rpValueExpr), ret, thread);
      return;
    }
  }
  const char* otherwise = linked(node, case_expr_rpElseExpr);
  // With no condition true and no ELSE the result is null.
  if (!otherwise) {
    ret->lIsNull = 1;
    return;
  }
  expCal(env, otherwise, ret, thread);
}

// Goes over the parameters twice: first to find the largest slot and text, then to turn each value
// into text for expGenKeyEval. One null parameter makes the whole key null.
void generated_key(envblock* env, const char* node, Expr_t* ret, void* thread) {
  int64_t n = 0, slotBytes = 8, textBytes = 2;
  for (const char* item = linked(node, semGENKEY_FUNC_rpExprList); item; item = linked(item, expr_list_next), ++n) {
    const auto type = static_cast<WdbDataType>(code_of(word(item, expr_list_origType)));
    const int64_t s = expSlotSize(type), t = utlGetDispSize(type);
    if (s > slotBytes) slotBytes = s;
    if (t > textBytes) textBytes = t;
  }
  XASSERT(n <= kGenKeyMaxParams);
  if (n > kGenKeyMaxParams) n = kGenKeyMaxParams;
  // A single slot is reused by all parameters, but each needs a text of its own until the key is
  // built. With 3 parameters and textBytes 12, the block has 36 bytes and the last text starts at
  // 24.
  CallHeapBlock slot(env, slotBytes), texts(env, n * textBytes);
  const char* pv[kGenKeyMaxParams];
  const char* item = linked(node, semGENKEY_FUNC_rpExprList);
  for (int64_t i = 0; i < n; ++i, item = linked(item, expr_list_next)) {
    const int64_t type = code_of(word(item, expr_list_origType));
    d_type r;
    memset(&r, 0, sizeof r);
    expCalcExpr(env, linked(item, expr_list_rpExpr), thread, &r, type);
    if (env->error) return;
    ret->lIsNull = r.lIsNull;
    // Returning from inside the loop is fine for memory: the two blocks are freed by their
    // destructors.
    if (r.lIsNull) return;
    // The text is made from the engine's form of the value, so the working value is first stored
    // in the slot and then converted from there.
    expCreateEngVal(env, &r, slot.p, type);
    char* text = texts.p + i * textBytes;
    utlQlVal2N(env, static_cast<WdbDataType>(type), text, slot.p);
    // Points into texts, which must stay allocated until expGenKeyEval has run.
    pv[i] = text;
  }
  // Folding has no thread state object: the key then lives in the call heap.
  char* out = thread ? static_cast<char*>(thread) + word(node, kGenKeyBufferWord)
                     : static_cast<char*>(hpAlloc(env, x_CallHeap, wdbgenkey::kKeyLength + 1));
  expKeyVal key{out, 0};
  if (expGenKeyEval(n, pv, &key) != 0) {
    env->error = 421;
    return;
  }
  out[wdbgenkey::kKeyLength] = 0;
  // The result refers to the buffer itself, so out must not be one of the blocks freed on return.
  ret->uValue.p = out;
  ret->sLength = key.len;
}

}  // namespace expint
