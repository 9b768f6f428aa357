// Prepare-time evaluation: constants, arithmetic and CONCAT, the conversions
// between value slots, working values and result records, and the errors.
#include "server/jastrel/exec/expr/expeval.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/exec/expr/expint.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/sem/tree/semtags.h"
#include "server/jastrel/sem/tree/semtree.h"
#include "server/jastrel/sem/tree/semutl.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

uint32_t code_of(int64_t type) { return static_cast<uint32_t>(type); }
// Codes with any of the top four bits set keep their length or precision below them: 0x40000010
// has kind 0x40000000 and length 16. Codes without those bits are their own kind.
uint32_t kind_of(uint32_t code) { return (code & 0xF0000000) ? code & 0xF0000000 : code; }
// Binary strings belong to this class as well, so code that wants readable text must exclude them
// by kind.
bool character_class(uint32_t code) { return code >= 0x40000000; }

// Copies byte by byte because slots and tree nodes are plain char memory, which need not be
// aligned for T.
template <typename T>
T read_at(const char* p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Records the error code of a failing decimal status; true when it did.
bool failed(envblock* env, MSTAT st) { return expChkRc(env, st) != 0; }

// A decimal text parsed into a working decimal, the status checked.
bool parse_decimal(envblock* env, CNUM* out, const char* text) { return !failed(env, asc2ctml(out, text)); }

// Rounds to width w and p fraction digits into out (28 bytes), cut digits no failure.
bool round_to(envblock* env, CNUM* out, const CNUM* in, int w, int p) {
  // Cleared: the rounding writes only the digits it needs, and the whole
  // buffer goes into slots that plans store.
  CNUM r[XCNUM_LEN + 8] = {};
  if (failed(env, cround(r, in, w, p) & ~MS_CUT)) return false;
  // The rounding works in the longer local buffer; only the CNUM_LEN bytes that a slot has room
  // for leave it.
  memcpy(out, r, CNUM_LEN);
  return true;
}

// A character value's result record: its address, length and type as they
// are. Word by word: the operators write the words one by one, and a wider
// read over two of them waits for both stores to retire.
inline void recover_text(d_type* rp, const Expr_t* v) {
  int64_t scale = v->sPrecAndScale, type = v->sType, length = v->sLength;
  asm("" : "+r"(scale), "+r"(type), "+r"(length));  // a register each: no paired load
  rp->uVal.p = v->uValue.p;
  rp->sPrecAndScale = scale;
  rp->sType = type;
  rp->sLength = length;
}

}  // namespace

int64_t expSlotSize(int64_t type) { return qepValueSlotSize(type); }

// ---- Slots, working values, result records --------------------------------------------

int expMakeExprVal(envblock* envptr, Expr_t* pstReturn, const char* pcValue, int64_t lValType) {
  // Turns a slot, a null word and then the value, into a working value. Numbers become decimals so
  // that arithmetic has one form to deal with; dates, times and timestamps keep their image; text
  // is handed to text_value, NULL included.
  const uint32_t code = code_of(lValType);
  const char* value = pcValue + 8;
  if (character_class(code)) {
    expint::text_value(pstReturn, pcValue, code);
    return 0;
  }
  pstReturn->lIsNull = read_at<int64_t>(pcValue);
  if (!pstReturn->lIsNull) {
    // This is the default for plain numbers. The cases that keep the slot's own image replace it
    // with the original code.
    pstReturn->sType = EXP_WORK_DECIMAL;
    CNUM* dec = pstReturn->uValue.dec;
    char text[64];
    switch (kind_of(code)) {
      case smallintT: {
        MSTAT st = bin2ctml(dec, read_at<int16_t>(value));
        XASSERT(st == 0);
        break;
      }
      case integerT: {
        MSTAT st = slb2ctml(dec, read_at<int64_t>(value));
        XASSERT(st == 0);
        break;
      }
      case unsignedT: {
        MSTAT st = ulb2ctml(dec, read_at<uint64_t>(value));
        XASSERT(st == 0);
        break;
      }
      case floatT:
        // Six significant digits are what a float holds reliably, so a stored 0.1 becomes the
        // decimal 0.1 and not 0.100000001490116. The double case does the same with fifteen
        // digits.
        snprintf(text, sizeof text, "%13.5e", static_cast<double>(read_at<float>(value)));
        parse_decimal(envptr, dec, text);
        break;
      case double_floatT:
        snprintf(text, sizeof text, "%22.14e", read_at<double>(value));
        parse_decimal(envptr, dec, text);
        break;
      case decimalT:
      case intervalT:
        memcpy(dec, value, CNUM_LEN);
        // The full code is kept, since the width and scale in its low bytes would be lost with the
        // general decimal type.
        pstReturn->sType = code;
        break;
      case timeT:
        memcpy(pstReturn->uValue.tm, value, 3);
        pstReturn->sType = code;
        break;
      case dateT:
        memcpy(pstReturn->uValue.dt, value, 6);
        pstReturn->sType = code;
        break;
      case timestampT:
        memcpy(pstReturn->uValue.ts, value, 12);
        pstReturn->sType = code;
        break;
      default: {
        bool bKnownValueType = false;
        XASSERT(bKnownValueType);
        break;
      }
    }
  }
  // The length follows the type just set, not lValType: a smallint now has the size of a working
  // decimal.
  pstReturn->sLength = expSlotSize(pstReturn->sType);
  return 0;
}

// Converts a working value to the result type and stores it in the record. The value must not be
// NULL; callers test that first. A failure shows only in envptr->error, and sType is set at the
// very end, so a failed numeric or date conversion never gets its type.
void expRecover(envblock* envptr, int64_t rtype, d_type* rp, const Expr_t* expvalue) {
  const uint32_t code = code_of(rtype);
  // A bare BLOB code too: its descriptor takes the value's length.
  if (character_class(code)) {
    recover_text(rp, expvalue);
    return;
  }
  const CNUM* dec = expvalue->uValue.dec;
  CNUM r[XCNUM_LEN + 8];
  switch (kind_of(code)) {
    case unsignedT:
      if (!round_to(envptr, r, dec, 20, 0) || failed(envptr, ctml2ulb(&rp->uVal.ul, r))) return;
      break;
    case smallintT: {
      int32_t v = 0;
      // Rounding comes before the range test, so a fraction is rounded and not cut: 123.6 gives
      // 124.
      if (!round_to(envptr, r, dec, 5, 0) || failed(envptr, ctml2bin(&v, r))) return;
      rp->uVal.si = static_cast<int16_t>(v);
      // The accepted range is symmetric, so -32768 is refused with error 4 although it fits in 16
      // bits.
      if (v > 32767 || v < -32767) {
        envptr->error = 4;
        return;
      }
      break;
    }
    case integerT: {
      int32_t v = 0;
      if (!round_to(envptr, r, dec, 10, 0) || failed(envptr, ctml2bin(&v, r))) return;
      rp->uVal.li = v;
      // The lowest 32-bit value is refused here too: -2147483648 gives error 4, -2147483647
      // passes.
      if (v == INT32_MIN) {
        envptr->error = 4;
        return;
      }
      break;
    }
    case floatT:
    case double_floatT: {
      // Seventeen significant digits in exponent form: every double reads
      // back to itself, however small.
      char text[128] = "";
      if (failed(envptr, expCtml2asc(text, dec, 0, 17))) return;
      double d = 0;
      // A decimal beyond the range of a double reads back as infinity, which xatof refuses; that
      // becomes a numeric overflow.
      if (xatof(text, &d) != 1) {
        envptr->error = 4;
        return;
      }
      if (kind_of(code) == double_floatT) {
        rp->uVal.fl = d;
        break;
      }
      if (std::fabs(d) > 3.4028234663852886e38) {
        envptr->error = 4;
        return;
      }
      // Values too small for a normal float become zero and raise no error: 1e-40 gives 0.
      rp->uVal.sfl = std::fabs(d) < 1.1754943508222875e-38 ? 0.0f : static_cast<float>(d);
      break;
    }
    case timeT:
    case dateT:
    case timestampT: {
      const size_t bytes = code == timeT ? 3 : code == dateT ? 6 : 12;
      // A text result can still be asked for as a date or time. It is bound first, and the image
      // is taken from behind the slot's null word.
      if (character_class(code_of(expvalue->sType))) {
        char slot[8 + 12];
        if (expBindChar(envptr, expvalue->uValue.p, slot, code, characterT, expvalue->sLength) != 0) {
          if (!envptr->error) envptr->error = 247;
          return;
        }
        memcpy(&rp->uVal, slot + 8, bytes);
      } else {
        memcpy(&rp->uVal, &expvalue->uValue, bytes);
      }
      // Midnight written as hour 24 is stored as hour 0, so that equal times have equal bytes.
      // Timestamps keep their hour.
      if (code == timeT && rp->uVal.tm[0] == 24) rp->uVal.tm[0] = 0;
      if (code == dateT && (rp->uVal.dt[0] > 9999 || rp->uVal.dt[0] < 1 || rp->uVal.dt[1] < 1 || rp->uVal.dt[2] < 1)) {
        envptr->error = 5;
        return;
      }
      break;
    }
    case decimalT:
    case intervalT: {
      CNUM parsed[XCNUM_LEN + 8];
      const CNUM* from = dec;
      // The decimal field means nothing for a double or a text, so both are parsed into a separate
      // decimal before rounding.
      if (code_of(expvalue->sType) == double_floatT) {
        char text[64];
        snprintf(text, sizeof text, "%22.14e", expvalue->uValue.d);
        if (!parse_decimal(envptr, parsed, text)) return;
        from = parsed;
      } else if (character_class(code_of(expvalue->sType))) {
        char text[128];
        const int64_t n = expvalue->sLength < 127 ? expvalue->sLength : 127;
        memcpy(text, expvalue->uValue.p, static_cast<size_t>(n < 0 ? 0 : n));
        text[n < 0 ? 0 : n] = 0;
        if (!parse_decimal(envptr, parsed, text)) return;
        from = parsed;
      }
      // The second-lowest byte of the code is the width and the lowest the scale: 0x0A02 there
      // means 10 digits, 2 of them after the point.
      if (!round_to(envptr, rp->uVal.dec, from, static_cast<int>((code >> 8) & 0xFF), static_cast<int>(code & 0xFF)))
        return;
      break;
    }
    default: {
      bool bKnownResultType = false;
      XASSERT(bKnownResultType);
      return;
    }
  }
  rp->sType = code;
}

// The return value tells only whether the item was NULL, 1 if so. Whether the conversion worked
// must be read from envptr->error.
int expConvertVal(envblock* envptr, const char* item, int64_t type, int64_t rslttype, d_type* rslt) {
  if (read_at<int64_t>(item)) {
    rslt->lIsNull = 1;
    return 1;
  }
  Expr_t value;
  memset(&value, 0, sizeof value);
  expMakeExprVal(envptr, &value, item, type);
  XASSERT(!value.lIsNull);
  rslt->lIsNull = 0;
  expRecover(envptr, rslttype, rslt, &value);
  return 0;
}

int utlConvertInto(envblock* envptr, const char* pcOldVal, int64_t eOldType, char* pcDestination, int64_t eNewType) {
  // With equal types the whole slot is copied, null word included, and no rounding takes place.
  if (eOldType == eNewType) {
    memcpy(pcDestination, pcOldVal, static_cast<size_t>(expSlotSize(eOldType)));
    return 0;
  }
  d_type result;
  memset(&result, 0, sizeof result);
  const uint32_t to = code_of(eNewType), from = code_of(eOldType);
  if (character_class(to) && kind_of(to) != binaryT && kind_of(to) != varbinaryT && !character_class(from)) {
    // A number, date or time as text: CHAR's form of it.
    char text[128];
    int64_t n = 0;
    Expr_t value;
    memset(&value, 0, sizeof value);
    expMakeExprVal(envptr, &value, pcOldVal, eOldType);
    result.lIsNull = value.lIsNull;
    if (!value.lIsNull) {
      // On failure the destination is not written and the return is still 0, so the caller has to
      // look at envptr->error.
      if (envptr->error || !expint::value_text(envptr, value, from, text, &n)) return 0;
      // The record points into the local buffer. That holds because expCreateEngVal copies the
      // characters of these target types before this function returns.
      result.uVal.p = text;
      result.sLength = n;
    }
    return expCreateEngVal(envptr, &result, pcDestination, eNewType);
  }
  expConvertVal(envptr, pcOldVal, eOldType, eNewType, &result);
  return expCreateEngVal(envptr, &result, pcDestination, eNewType);
}

void* expDiagExpr(envblock* envptr) {
  rtnDiag* area = envptr->xactive ? envptr->xactive->pstRtnDiag : nullptr;
  // Without an active request or a diagnostics area there is no place for a record, and the caller
  // gets null.
  if (!area) return nullptr;
  void* record = mobAlloc(envptr, area->mobDiag, 184);
  memset(record, 0, 128);
  return record;
}

// Writes a result record into a slot. The return is 1 when a text was longer than the target and
// has been cut, otherwise 0.
int expCreateEngVal(envblock* /*envptr*/, const d_type* pstExpValue, char* pcResult, int64_t lRetType) {
  const uint32_t code = code_of(lRetType);
  if (!character_class(code)) {
    // For these types the record begins just like a slot, null word and then value, so one copy
    // serves both.
    memcpy(pcResult, pstExpValue, static_cast<size_t>(expSlotSize(code)));
    return 0;
  }
  const int64_t isNull = pstExpValue->lIsNull ? 1 : 0;
  memcpy(pcResult, &isNull, 8);
  // For a NULL only the null word is written; the bytes behind it keep their old content and must
  // not be read.
  if (isNull) return 0;
  char* value = pcResult + 8;
  // A bare binary code has no declared length. The slot then holds the length and the address, not
  // the bytes, so the data must outlive the slot.
  if (code == binaryT) {
    const int64_t bytes = pstExpValue->sLength;
    memcpy(value, &bytes, 8);
    memcpy(value + 8, &pstExpValue->uVal.p, 8);
    return 0;
  }
  const uint32_t kind = kind_of(code);
  const int64_t m = code & 0x0FFFFFFF;
  const int64_t n = pstExpValue->sLength < 0 ? 0 : pstExpValue->sLength;
  const int64_t taken = n < m ? n : m;
  // Varying types store the real length in four bytes ahead of the data, counted after any cut.
  if (kind == varcharT || kind == varbinaryT) {
    const int32_t length = static_cast<int32_t>(taken);
    memcpy(value, &length, 4);
    value += 4;
  }
  if (taken > 0) memcpy(value, pstExpValue->uVal.p, static_cast<size_t>(taken));
  int64_t written = taken;
  // Fixed-length types are filled up with blanks: "ab" in a length of 5 is stored with three
  // blanks after it.
  if ((kind == characterT || kind == binaryT) && n < m) {
    memset(value + n, ' ', static_cast<size_t>(m - n));
    written = m;
  }
  // The terminator goes behind the data, so a full-length text needs one byte more than its
  // declared length.
  if (kind == characterT || kind == varcharT) value[written] = 0;
  return n > m ? 1 : 0;
}

// ---- Evaluation -----------------------------------------------------------------------

namespace {

const char* operand(const char* node, XLONG word) { return expint::linked(node, word); }

}  // namespace

// If evaluation fails, pstResult stays as it was; for a NULL only the flag is set. The caller
// therefore checks envptr->error before using the record.
void expCalcExpr(envblock* envptr, const char* pcExpr, void* pcThreadStObj, d_type* pstResult, int64_t lResultType) {
  Expr_t value;
  memset(&value, 0, sizeof value);
  expCal(envptr, pcExpr, &value, pcThreadStObj);
  if (envptr->error) return;
  pstResult->lIsNull = value.lIsNull;
  if (value.lIsNull) return;
  // expRecover's first rule inline: every text result takes it.
  if (character_class(code_of(lResultType)))
    recover_text(pstResult, &value);
  else
    expRecover(envptr, lResultType, pstResult, &value);
}

// Turns a recorded error into a condition in the diagnostics area and then leaves through excJump,
// so it returns only when there was no error.
void expCalcError(envblock* envptr) {
  const int64_t e = envptr->error;
  if (e == 0) return;
  const char* sqlstate = SQLSTATE_OVERFLOW;
  const char* message = "expression evaluation error";
  // Tells whether the message goes into the diagnostics too; codes without a text of their own
  // record only the SQLSTATE.
  bool named = true;
  switch (e) {
    case 4:
      sqlstate = SQLSTATE_OUT_OF_RANGE, message = "numeric overflow";
      break;
    case 86:
      sqlstate = SQLSTATE_NULL_IN_NOT_NULL, message = "zero length string";
      break;
    case 194:
      sqlstate = SQLSTATE_DIVISION_BY_ZERO, named = false;
      break;
    case 267:
      sqlstate = SQLSTATE_OUT_OF_RANGE, message = "undefined number";
      break;
    default:
      named = false;
      break;
  }
  // Object kind 6 (a message) carries the text as the object's name; -1
  // records the SQLSTATE alone (0 would name an authorization).
  diagAddCond(envptr, sqlstate, named ? 6 : -1, -1, named ? message : nullptr, nullptr, 0, named ? message : nullptr);
  // The exception carries the code negated: error 4 is raised as -4.
  excJump(envptr->exceptions, excError(envptr, -e, message));
}

int expEvalExpression(envblock* envptr, const char* pcExprTree, char* pcResultLoc, void* pvThreadStObj) {
  int64_t type = 0;
  const char* root = pcExprTree;
  switch (read_at<int64_t>(pcExprTree)) {
    case semTAG_AND:
    case semTAG_OR:
    case semTAG_NOT:
    case semTAG_PREDEXPR:
    case semTAG_PREDRANGE:
    case semTAG_PVCOMPV:
    case semTAG_TRUE:
    case semTAG_FALSE: {
      // A routine's condition: its truth value in the result word.
      envptr->error = 0;
      const int64_t truth = expProcessBoolean(envptr, pcExprTree, pvThreadStObj);
      if (truth < 0) {
        // A negative truth value is itself an error code with its sign turned, used when the
        // evaluation recorded none.
        if (!envptr->error) envptr->error = -truth;
        expCalcError(envptr);
      }
      // Values 1 and 2 are passed on as they are, and anything else becomes 0.
      const int64_t word = truth == 1 ? 1 : truth == 2 ? 2 : 0;
      memcpy(pcResultLoc, &word, 8);
      return 0;
    }
    case semTAG_CAST:
    case semTAG_PSM_EXPR:
      type = code_of(read_at<int64_t>(pcExprTree + semPSM_EXPR_dataType * 8));
      root = operand(pcExprTree, semPSM_EXPR_rpExpr);
      // A scalar wrapper under the cast is skipped so that its inner expression is evaluated; the
      // result type remains that of the cast.
      if (root && read_at<int64_t>(root) == semTAG_SCALAR) root = operand(root, 1);
      break;
    case semTAG_SCALAR:
      type = read_at<int64_t>(pcExprTree + 2 * 8);
      root = operand(pcExprTree, 1);
      break;
    case semTAG_SPEC:
      type = read_at<int64_t>(pcExprTree + 2 * 8);
      break;
    default:
      break;
  }
  // Cleared so that an error left from earlier work is not taken for one of this expression.
  envptr->error = 0;
  d_type result;
  memset(&result, 0, sizeof result);
  expCalcExpr(envptr, root, pvThreadStObj, &result, type);
  if (envptr->error == 194) {
    // lAlterDivision decides the outcome of a division by zero: zero, or no active request, raises
    // -194; any other value lets the result become NULL.
    if (!envptr->xactive || envptr->xactive->lAlterDivision == 0) {
      diagAddCond(envptr, SQLSTATE_DIVISION_BY_ZERO, -1, -1, nullptr, nullptr, 0, nullptr);
      excJump(envptr->exceptions, excError(envptr, -194, "expression evaluation error"));
    }
    // The NULL stands for the quotient: the code goes, or every predicate
    // over this value would turn into an error.
    memset(&result, 0, sizeof result);
    result.lIsNull = 1;
    envptr->error = 0;
  } else if (envptr->error) {
    expCalcError(envptr);
  }
  return expCreateEngVal(envptr, &result, pcResultLoc, type);
}

// Describes a constant node as a result record without evaluating anything. Character data is not
// copied: uVal.p points into the node, so the record is valid only as long as the node.
void expGetConstVal(envblock* /*envptr*/, const char* pcConst, d_type* pstValue) {
  const int64_t type = read_at<int64_t>(pcConst + semPCON_type * 8);
  const uint32_t code = code_of(type);
  const char* slot = pcConst + semPCON_isnull * 8;
  memset(pstValue, 0, sizeof *pstValue);
  pstValue->lIsNull = read_at<int64_t>(slot) ? 1 : 0;
  pstValue->sType = code;
  if (character_class(code)) {
    const bool varying = kind_of(code) == varcharT || kind_of(code) == varbinaryT;
    // Varying types carry their length in front of the data; for fixed ones it is in the low 28
    // bits of the type code.
    const int32_t length = varying ? read_at<int32_t>(slot + 8) : static_cast<int32_t>(code & 0x0FFFFFFF);
    pstValue->uVal.p = slot + 8 + (varying ? 4 : 0);
    pstValue->sLength = length < 0 ? 0 : length;
    return;
  }
  // The slot size includes the eight-byte null word, which is subtracted because only the value is
  // copied.
  if (!pstValue->lIsNull) memcpy(&pstValue->uVal, slot + 8, static_cast<size_t>(expSlotSize(code) - 8));
  pstValue->sLength = expSlotSize(code);
}
