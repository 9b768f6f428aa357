// Fetch: positioning a query descriptor's plan on a row, collecting the
// row's values from the plan's memory and converting them into the client's
// entries (commands 4 and 28), and the raw rows of internal callers.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/math/cnum.h"

#include "server/jastrel/api/api.h"
#include "server/jastrel/exec/qep/qepqd.h"
#include "server/jastrel/exec/qep/xapidim.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/exec/expr/expconv.h"
#include "server/jastrel/opt/opt.h"
#include "server/jastrel/util/capblob.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"
#include "common/protocol/engrequest.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

constexpr int64_t kBadOrientation = -234;
constexpr int64_t kBadOutput = -30;
constexpr int64_t kOverflow = -4;
constexpr int64_t kLobType = 23;
constexpr int64_t kLobLength = 16;

bool changeRoot(const qepSo* so) { return so->pstRoot && so->pstRoot->sOpcode > QEP_LAST_QUERY_OPCODE + 1; }

// A plan a fetch may move: a query that ran and is not closed.
bool movable(const qepSo* so) {
  return so && so->pstRoot && !changeRoot(so) && (so->sFlags & QEP_FLAG_OPENED) && so->sState != QEP_STATE_CLOSED;
}

int64_t step(envblock* env, int64_t qd, int64_t orientation) {
  qepSo* so = qepQdGet(qd);
  so->sOrientation = orientation;
  QepAction(env, qd, QEP_EXECUTE);
  return so->sState == QEP_STATE_ROW ? 1 : 0;
}

// 1 on a row, 0 without, -234 for an orientation not served.
int64_t position(envblock* env, int64_t qd, int64_t orientation, int64_t row) {
  switch (orientation) {
    case QEP_FETCH_NEXT: return new_internal_xnext(env, qd);
    case QEP_FETCH_CURRENT: return new_internal_xcurrent(env, qd);
    case QEP_FETCH_FIRST: return new_internal_xfirst(env, qd);
    case QEP_FETCH_DIRECT: return new_internal_xdirect(env, qd, row);
    default: return kBadOrientation;
  }
}

// The value list of the projected columns, built once per descriptor: a
// description's fldnum is the item's position from 0, a value's the output
// number from 1. Behind the list lies one packed-decimal area per output
// (the plan holds engine decimals, the client reads packed ones).
constexpr int64_t kPackedBytes = XDEC_MAXPREC / 2 + 2;

values* valueList(envblock* env, qepSo* so) {
  if (so->astValuelst) return static_cast<values*>(so->astValuelst);
  const int64_t n = so->nProjCount > 0 ? so->nProjCount : 0;
  const int64_t outs = so->pstHdr ? so->pstHdr->sNouts : 0;
  if (n == 0 && outs == 0) return nullptr;
  auto* list = static_cast<values*>(
      hpAlloc(env, x_SessHeap, n * static_cast<int64_t>(sizeof(values)) + outs * kPackedBytes));
  for (int64_t i = 0; i < n; i++) {
    list[i] = values{};
    list[i].fldnum = so->astSelListNames ? so->astSelListNames[i].fldnum + 1 : i + 1;
  }
  so->astValuelst = list;
  return list;
}

// A fetched large object's bytes, copied out of the row: the reply is
// packed after the request has given its memory back, so the value the
// client gets must point at bytes the descriptor keeps (until its next
// fetch or its release).
struct LobCopy {
  CapBlobData value;  // what the value list points at
  int64_t cap;
};

const char* lobCopy(envblock* env, qepSo* so, int64_t out, const char* slotValue) {
  const int64_t outs = so->pstHdr->sNouts;
  auto* copies = static_cast<LobCopy*>(so->pvLobCopies);
  if (!copies) {
    copies = static_cast<LobCopy*>(hpAlloc(env, x_SessHeap, outs * static_cast<int64_t>(sizeof(LobCopy))));
    std::memset(copies, 0, static_cast<size_t>(outs) * sizeof(LobCopy));
    so->pvLobCopies = copies;
    apiFillQdServices();  // release frees what this made, with or without the start-up
  }
  LobCopy& c = copies[out - 1];
  CapBlobData src;
  std::memcpy(&src, slotValue, sizeof src);
  const int64_t len = src.liBytes > 0 && src.pcData ? src.liBytes : 0;
  if (len > c.cap) {
    if (c.value.pcData) hpFree(env, x_SessHeap, c.value.pcData);
    c.value.pcData = static_cast<char*>(hpAlloc(env, x_SessHeap, len));
    c.cap = len;
  }
  if (len > 0) std::memcpy(c.value.pcData, src.pcData, static_cast<size_t>(len));
  c.value.liBytes = src.liBytes < 0 ? src.liBytes : len;
  return reinterpret_cast<const char*>(&c.value);
}

uint8_t* packedArea(envblock* env, qepSo* so, int64_t out) {
  values* list = valueList(env, so);
  const int64_t n = so->nProjCount > 0 ? so->nProjCount : 0;
  return reinterpret_cast<uint8_t*>(list + n) + (out - 1) * kPackedBytes;
}

// The packed precision and scale of an approximate decimal: its digits
// where they sit, from its integer digits down to its last significant
// one. Only a tiny value with many digits needs more than the packed
// ceiling; it keeps the digits above the last place. False for a value
// that is not a number.
bool approxLength(const CNUM* cnum, int64_t* prec, int64_t* scale) {
  char text[2 * XCNUM_LEN + 16];  // "+EEE" and the sign, then the digits
  if (ctml2approx(text, cnum, 0) != CTMLOK) return false;
  char* digits = nullptr;
  const long lead = std::strtol(text, &digits, 10);  // the leading digit's power of ten
  if (digits == text || (*digits != '+' && *digits != '-')) return false;
  ++digits;
  int64_t count = static_cast<int64_t>(std::strlen(digits));
  while (count > 0 && digits[count - 1] == '0') --count;
  for (int64_t i = 0; i < count; i++)
    if (digits[i] < '0' || digits[i] > '9') return false;
  if (count == 0) {  // zero
    *prec = 1, *scale = 0;
    return true;
  }
  const int64_t whole = std::max<int64_t>(lead + 1, 0);
  *scale = std::min<int64_t>(std::max<int64_t>(count - 1 - lead, 0), XDEC_MAXPREC - whole);
  *prec = std::max<int64_t>(whole + *scale, 1);
  return whole <= XDEC_MAXPREC;
}

// An engine decimal as the packed decimal of the output's precision and
// scale; one of no precision (an approximate decimal) with the precision
// and scale its own digits need. The length word, or -4 when it does not
// fit.
int64_t packDecimal(envblock* env, WdbDataType type, const char* cnum, uint8_t* packed) {
  const auto* value = reinterpret_cast<const CNUM*>(cnum);
  int64_t prec = WdbTypePrecision(type), scale = WdbTypeScale(type);
  if (prec == 0 && !approxLength(value, &prec, &scale)) return kOverflow;
  if (scale > prec) scale = prec;
  char text[XDEC_MAXPREC + 16];
  if (expCtml2asc(text, value, static_cast<int>(prec), static_cast<int>(scale)) != CTMLOK) return kOverflow;
  const int64_t length = prec << 8 | scale;
  const char* t = text;
  while (*t == ' ') t++;
  (void)env;
  return xstodec(t, length, packed) < 0 ? kOverflow : length;
}

}  // namespace

void apiFillQdServices() {
  static constexpr qepQdServices kRelease{apiFreeLobCopies, XApiDimensionQend};
  qepQdSetServices(&kRelease);
}

void apiFreeLobCopies(envblock* env, qepSo* so) {
  auto* copies = static_cast<LobCopy*>(so->pvLobCopies);
  if (!copies) return;
  for (int64_t i = 0; i < so->pstHdr->sNouts; i++)
    if (copies[i].value.pcData) hpFree(env, x_SessHeap, copies[i].value.pcData);
  hpFree(env, x_SessHeap, copies);
  so->pvLobCopies = nullptr;
}


int64_t new_internal_xnext(envblock* env, int64_t qd) {
  return movable(qepQdGet(qd)) ? step(env, qd, QEP_FETCH_NEXT) : 0;
}

int64_t new_internal_xfirst(envblock* env, int64_t qd) {
  return movable(qepQdGet(qd)) ? step(env, qd, QEP_FETCH_FIRST) : 0;
}

int64_t new_internal_xcurrent(envblock* env, int64_t qd) {
  const qepSo* so = qepQdGet(qd);
  if (!movable(so)) return 0;
  if (so->sState == QEP_STATE_NOROW) return step(env, qd, QEP_FETCH_FIRST);
  return so->sState == QEP_STATE_ROW ? 1 : 0;
}

int64_t new_internal_xdirect(envblock* env, int64_t qd, int64_t row) {
  qepSo* so = qepQdGet(qd);
  if (!movable(so)) return 0;
  so->lRecOff = row;
  return step(env, qd, QEP_FETCH_DIRECT);
}

int64_t new_internal_xgetrec(envblock* env, int64_t qd, int64_t count, values* list) {
  qepSo* so = qepQdGet(qd);
  const qepHdr* h = so->pstHdr;
  for (int64_t i = 0; i < count; i++) {
    values& v = list[i];
    if (v.fldnum < 1 || v.fldnum > h->sNouts) return kBadOutput;
    const qepInt& out = h->plstOuts[v.fldnum - 1];
    const char* slot = out.lOffset >= 1 ? so->pcThrmem + out.lOffset : h->pcDataSegment - out.lOffset;
    NULLFLG flag;
    memcpy(&flag, slot, sizeof flag);
    if (flag) {
      v.type = 0;
      v.length = 0;
      v.data = nullptr;
      continue;
    }
    const auto type = static_cast<WdbDataType>(out.lDatatype);
    const char* data = slot + WDB_SLOT_VALUE;
    const WdbDataType cls = TypeType(type);
    if ((cls == binaryT || cls == varbinaryT) && WdbTypeLength(type) == 0) {
      v.type = kLobType;
      v.length = kLobLength;
      v.data = lobCopy(env, so, v.fldnum, data);
      continue;
    }
    int64_t length = 0;
    v.type = utlEngToUserType(env, type, &length);
    if (cls == varcharT || cls == varbinaryT) {
      int32_t l;
      memcpy(&l, data, sizeof l);
      length = l < 0 ? 0 : l;
      data += WDB_VARLEN_BYTES;
    } else if (cls == decimalT || cls == intervalT) {
      // An interval's slot holds an engine decimal too: the client reads
      // both packed.
      uint8_t* packed = packedArea(env, so, v.fldnum);
      length = packDecimal(env, type, data, packed);
      if (length < 0) return length;
      v.type = 8;
      data = reinterpret_cast<const char*>(packed);
    }
    v.length = length;
    v.data = data;
  }
  so->nRowsFetched++;
  return 1;
}

int64_t new_xfetch(envblock* env, int64_t qd, sqlda* pstSqlda, int64_t orientation, values** list, int64_t row,
                   int64_t network) {
  const int64_t at = position(env, qd, orientation, row);
  if (at < 0) return at;
  if (at == 0) return API_END_OF_DATA;
  qepSo* so = qepQdGet(qd);
  values* vals = valueList(env, so);
  if (list) *list = vals;
  if (pstSqlda) pstSqlda->sqld = static_cast<int16_t>(so->nProjCount);
  const int64_t rc = new_internal_xgetrec(env, qd, so->nProjCount, vals);
  if (rc < 0) return rc;
  if (!pstSqlda) return 0;
  return XFetchFillSqlda(env, pstSqlda, vals, so->nProjCount, network);
}

int64_t new_internal_xmoveget(envblock* env, int64_t slot, int64_t orientation, int64_t count, values* row) {
  int64_t rc = 0;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        const int64_t at = position(env, slot, orientation, 0);
        if (at <= 0) {
          rc = at;
          return;
        }
        // A catalog plan has no result columns: its outputs in order.
        const qepSo* so = qepQdGet(slot);
        const int64_t cols = so->astSelListNames ? so->nProjCount : so->pstHdr->sNouts;
        const int64_t n = count < cols ? count : cols;
        for (int64_t i = 0; i < n; i++) row[i].fldnum = so->astSelListNames ? so->astSelListNames[i].fldnum + 1 : i + 1;
        rc = new_internal_xgetrec(env, slot, n, row);
      },
      [&](excStatus_t& s) {
        if (s.peType->eType != excERROR) return;  // others pass on
        if ((xTraceLevel & XTRC_INFO) && !xSuppressTrace) XTracePrintf(env, "User error: %s\n", s.peType->acMessage);
        rc = XResExceptionCode(env, s.peType);
        s.peType = nullptr;
      },
      excNoFinally);
  return rc;
}

// ---- Command handlers ----------------------------------------------------------------

int64_t apiCmdFetch(envblock* env, int64_t cmd, int64_t qd, QueryValues* q) {
  if (!qepQdGet(qd)) return -16;
  const bool move = cmd == EngApiMovefetchCmd;
  return new_xfetch(env, qd, q->pstSqlda, move ? q->iInteger1 : QEP_FETCH_NEXT, nullptr, move ? q->lLong1 : 0,
                    env->bFromClient);
}
