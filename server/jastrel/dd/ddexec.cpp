// Internal statements, catalog type codes, stored executables and the
// internal call of a stored procedure.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "server/jastrel/dd/dd.h"
#include "server/jastrel/dd/ddservices.h"
#include "server/jastrel/dd/ddload.h"
#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/util/corvane/corvane.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/lib/wdbu/xdecimal.h"

namespace {

constexpr int64_t kBlobStore = 2;
constexpr int64_t kBlobDelete = 400;
constexpr int64_t kPlanExec = 3460;
constexpr int64_t kRoutineExec = 4710;

// What a statement run from inside the server changes, restored on every way out.
struct StatementSettings {
  envblock* env;
  int64_t explainOnly = *ddUp().bExplainPlanOnly;
  int64_t quiet;
  int64_t sysman;
  int64_t duration;
  explicit StatementSettings(envblock* e)
      : env(e), quiet(e->xactive->bQuietInit), sysman(e->sysman), duration(e->xactive->lDuration) {}
  ~StatementSettings() {
    *ddUp().bExplainPlanOnly = explainOnly;
    env->xactive->bQuietInit = quiet;
    env->sysman = sysman;
    env->xactive->lDuration = duration;
  }
  StatementSettings(const StatementSettings&) = delete;
  StatementSettings& operator=(const StatementSettings&) = delete;
};

// One argument of an internal routine call.
bool isCharClass(WdbDataType t) { return TypeType(t) == characterT || TypeType(t) == varcharT; }
bool isDecimalClass(WdbDataType t) { return TypeType(t) == decimalT || TypeType(t) == intervalT; }

}  // namespace

int64_t CmdExec(envblock* envptr, const char* cmdstr) {
  StatementSettings saved(envptr);
  *ddUp().bExplainPlanOnly = 0;
  envptr->xactive->bQuietInit = 1;
  return ddUp().ProcCmd(envptr, cmdstr);
}

int64_t SysExec(envblock* envptr, const char* cmdstr) {
  StatementSettings saved(envptr);
  *ddUp().bExplainPlanOnly = 0;
  envptr->xactive->bQuietInit = 1;
  envptr->sysman = 1;
  envptr->xactive->lDuration = 0;
  return ddUp().ProcCmd(envptr, cmdstr);
}

CapBlobData* utlCapBlob(envblock* envptr, char* pcData, int64_t liBytes) {
  auto* b = static_cast<CapBlobData*>(hpAlloc(envptr, x_CallHeap, sizeof(CapBlobData)));
  b->liBytes = liBytes;
  b->pcData = pcData;
  return b;
}

void utlUpdateExecutable(envblock* envptr, int64_t Id, int64_t lSize, const void* pvExecutable, bool bIsQep,
                         int64_t* plBlobHandle) {
  envblock* env = envptr;
  if (*plBlobHandle > 0) catRunQuery(env, kBlobDelete, 1, integerT, plBlobHandle, 8);
  int64_t blobId = utlCorObid(env, "BLOBS", "SYSTEM");
  CapBlobData* blob = utlCapBlob(env, static_cast<char*>(const_cast<void*>(pvExecutable)), lSize);
  catRunQuery(env, kBlobStore, 3, integerT, &blobId, 8, integerT, &lSize, 8, binaryT, blob);
  catRunQuery(env, bIsQep ? kPlanExec : kRoutineExec, 3, integerT, &lSize, 8, integerT, &blobId, 8, integerT, &Id,
              8);
  // Every user asks the shared routine cache: the old image must go.
  if (!bIsQep) ddFlushRoutine(env, Id, nullptr, nullptr);
  *plBlobHandle = blobId;
}

void utlSysExecRoutine(envblock* envptr, const char* pszRoutineName, const char* pszAuthId, int64_t iNumParams,
                       ...) {
  envblock* env = envptr;
  XASSERT(iNumParams >= 0);
  std::vector<utlParmInfo> args(static_cast<size_t>(iNumParams));
  va_list ap;
  va_start(ap, iNumParams);
  for (utlParmInfo& a : args) {
    a = utlParmInfo{static_cast<WdbDataType>(va_arg(ap, unsigned)), 0, nullptr, 0};
    if (a.UserType == nullT) continue;
    a.pvUserDest = va_arg(ap, void*);
    a.lUserSize = va_arg(ap, int64_t);
  }
  va_end(ap);
  char name[129] = {}, owner[129] = {};
  snprintf(name, sizeof name, "%s", pszRoutineName);
  snprintf(owner, sizeof owner, "%s", pszAuthId);
  int64_t retType = 0, nParams = 0;
  const int64_t rid = ddGetRoutineId(env, name, owner, &retType, &nParams);
  XASSERT(nParams == iNumParams && retType == -1);
  utlExecRoutine(env, rid, iNumParams, args.data(), true);
}

void utlExecRoutine(envblock* env, int64_t rid, int64_t iNumParams, utlParmInfo* argv, bool bCopyBack) {
  const std::span<utlParmInfo> args(argv, static_cast<size_t>(iNumParams));
  MOB values = nullptr;
  excStatus_t st;
  excTry(
      env->exceptions, st,
      [&] {
        auto* block = static_cast<rtnParms*>(hpAlloc(env, x_CallHeap, sizeof(rtnParms)));
        block->sNparms = iNumParams;
        block->pcBase = nullptr;
        block->pstPents = static_cast<rtnPent*>(
            hpAlloc(env, x_CallHeap, (iNumParams > 0 ? iNumParams : 1) * static_cast<int64_t>(sizeof(rtnPent))));
        values = mobInstantiate(env, 256, 256, x_CallHeap);
        parm_t* parms = nullptr;
        ddGetparmsByRid(env, rid, iNumParams, &parms);

        std::vector<char*> slots(args.size(), nullptr);
        int64_t offset = 0, largest = 0;
        for (size_t i = 0; i < args.size(); i++) {
          utlParmInfo& a = args[i];
          rtnPent& e = block->pstPents[i];
          const auto type = static_cast<WdbDataType>(parms[i].stype);
          e = rtnPent{0, offset, static_cast<int64_t>(type)};
          if (a.UserType == nullT) continue;
          a.ParmType = type;
          // The slot the routine's variable has (a character value's NUL
          // included): the executor lays the arguments out by these sizes.
          const int64_t size = qepValueSlotSize(type);
          const int64_t room = (size + 7) & ~int64_t{7};  // the next value's offset stays a word's
          char* slot = static_cast<char*>(mobAlloc(env, values, room));
          memset(slot, 0, static_cast<size_t>(room));
          char* v = slot + WDB_SLOT_VALUE;
          if (isCharClass(a.UserType) && isCharClass(type)) {
            const auto* src = static_cast<const char*>(a.pvUserDest);
            const int64_t room = WdbTypeLength(type);
            int64_t n = static_cast<int64_t>(strnlen(src, static_cast<size_t>(a.lUserSize)));
            if (n > room) n = room;  // never past the value the type sizes
            if (TypeType(type) == characterT) {
              memcpy(v, src, static_cast<size_t>(n));
              memset(v + n, ' ', static_cast<size_t>(room - n));
            } else {
              const auto len = static_cast<uint32_t>(n);
              memcpy(v, &len, WDB_VARLEN_BYTES);
              memcpy(v + WDB_VARLEN_BYTES, src, static_cast<size_t>(n));
            }
          } else if (isDecimalClass(type)) {
            // The slot holds the engine's decimal, made from the text of
            // the packed number the conversion gives.
            uint8_t packed[WDB_DECIMAL_BYTES] = {};
            char text[XDEC_MAXPREC + 8];
            if (ddUp().utlHostConvertInto(env, a.pvUserDest, a.UserType, packed, type) < 0 ||
                xdectos(packed, type & 0xFFFF, text) < 0)
              ddRaise(env, -11, "Unable to convert routine paramter datatype");
            utlNVal2Ql(env, TypeType(type) == intervalT ? decimalT | (type & 0xFFFF) : type, slot, text, 0);
          } else if (ddUp().utlHostConvertInto(env, a.pvUserDest, a.UserType, v, type) < 0) {
            ddRaise(env, -11, "Unable to convert routine paramter datatype");
          }
          e.lSize = size;
          offset += room;
          slots[i] = slot;
          const int64_t userBytes = std::max<int64_t>(a.lUserSize, WdbTypeBytes(a.UserType));
          if (userBytes > largest) largest = userBytes;
        }

        ddUp().rtnCallRoutine(env, rid, block, values);

        if (!bCopyBack) return;
        char* buffer = static_cast<char*>(hpAlloc(env, x_CallHeap, largest > 0 ? largest : 1));
        for (size_t i = 0; i < args.size(); i++) {
          const utlParmInfo& a = args[i];
          if (!slots[i]) continue;
          const char* v = slots[i] + WDB_SLOT_VALUE;
          auto* dst = static_cast<char*>(a.pvUserDest);
          if (isCharClass(a.UserType) && isCharClass(a.ParmType)) {
            if (a.lUserSize < 1) continue;
            int64_t n = WdbTypeLength(a.ParmType);
            if (TypeType(a.ParmType) == varcharT) {
              uint32_t len = 0;
              memcpy(&len, v, WDB_VARLEN_BYTES);
              v += WDB_VARLEN_BYTES;
              n = len;
            }
            if (n > a.lUserSize - 1) n = a.lUserSize - 1;
            memcpy(dst, v, static_cast<size_t>(n));
            dst[n] = '\0';
          } else if (isDecimalClass(a.ParmType)) {
            // Back through the engine's text into the caller's packed number
            // (or, through that, its other numeric type).
            char text[XDEC_MAXPREC + 8] = {};
            uint8_t packed[WDB_DECIMAL_BYTES] = {};
            const WdbDataType asDecimal = decimalT | (a.ParmType & 0xFFFF);
            utlQlVal2N(env, asDecimal, text, slots[i]);
            if (xstodec(text, a.ParmType & 0xFFFF, packed) < 0 ||
                (isDecimalClass(a.UserType) ? xdectos(packed, a.ParmType & 0xFFFF, text) < 0 ||
                                                  xstodec(text, a.UserType & 0xFFFF, packed) < 0
                                            : ddUp().utlHostConvertInto(env, packed, asDecimal, buffer, a.UserType) < 0))
              ddRaise(env, -11, "Unable to convert routine return datatype");
            if (isDecimalClass(a.UserType))
              memcpy(dst, packed, static_cast<size_t>(std::min<int64_t>(a.lUserSize, WDB_DECIMAL_BYTES)));
            else
              memcpy(dst, buffer, static_cast<size_t>(a.lUserSize));
          } else {
            if (ddUp().utlHostConvertInto(env, v, a.ParmType, buffer, a.UserType) < 0)
              ddRaise(env, -11, "Unable to convert routine return datatype");
            memcpy(dst, buffer, static_cast<size_t>(a.lUserSize));
          }
        }
        hpFree(env, x_CallHeap, buffer);
      },
      excNoHandler, [&](excStatus_t&) {
        if (values) mobFree(env, values, false);
      });
}
