// The assembly listing of a routine blob, to the trace.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "server/jastrel/psm/psmcomp.h"
#include "server/jastrel/dd/dd.h"
#include "server/jastrel/util/cache.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/xtrace.h"

namespace {

int64_t word(const char* blob, int64_t off) { return rtnGetWord(blob + off); }

// The bytes from `from` in lines of 8 until the word at the next position is
// the end word; stops early (1) when the offset passes the blob.
int64_t dumpSegBytes(envblock* env, const char* blob, int64_t size, int64_t from, int64_t base, char open, char close) {
  int64_t p = from;
  for (;;) {
    if (p + RTN_WORD > size) return 1;
    if (word(blob, p) == sSegEnd) return 0;
    XTracePrintf(env, "%c%4" PRId64 "%c: ", open, p - base, close);
    for (int k = 0; k < 8; k++) XTracePrintf(env, "0x%02hx  ", static_cast<unsigned short>(static_cast<unsigned char>(blob[p + k])));
    XTracePrintf(env, "\n");
    p += RTN_WORD;
  }
}

// One segment's instructions; the offset of its end word (or the blob's size).
int64_t listSegment(envblock* env, const char* blob, int64_t size, int64_t from, int64_t codeEnd, char open,
                    char close) {
  int64_t p = from;
  while (p + RTN_WORD <= size) {
    const int64_t op = word(blob, p);
    if (op == sSegEnd) return p;
    const rtnInstrInfo* info = rtnInstr(rtnOpcodeOf(op));
    if (!info || p + info->Words * RTN_WORD > size) {
      XTracePrintf(env, "unknown command[%" PRId64 "] -- check dump below\n", op);
      dumpSegBytes(env, blob, size, p, 0, open, close);
      while (p + RTN_WORD <= size && word(blob, p) != sSegEnd) p += RTN_WORD;
      return p;
    }
    XTracePrintf(env, "%c%4" PRId64 "%c: %s", open, p, close, info->Mnemonic);
    auto o = [&](int k) { return word(blob, p + RTN_WORD * k); };
    switch (info->Code) {
      case rtnOP_ALLOC:
        XTracePrintf(env, "\t%" PRId64 "\n", o(1));
        break;
      case rtnOP_COPY:
        XTracePrintf(env, "\t(%" PRId64 ") \t(%" PRId64 ")\t%" PRId64 "\n", o(1), o(2), o(3));
        break;
      case rtnOP_EVAL:
        XTracePrintf(env, "\t{%" PRId64 "} \t(%" PRId64 ")\t%" PRId64 "\n", o(1), o(2), o(3));
        break;
      case rtnOP_SQLOP:
      case rtnOP_CRSOP:
        XTracePrintf(env, "\t{%" PRId64 "}\t(%" PRId64 ")\n", o(1), o(2));
        break;
      case rtnOP_CALL:
        XTracePrintf(env, "\t{%" PRId64 "}\n", o(1));
        break;
      case rtnOP_TEST: {
        const bool h = o(1) > codeEnd;
        XTracePrintf(env, "\t%c%" PRId64 "%c \t(%" PRId64 ")\n", h ? '|' : '[', o(1), h ? '|' : ']', o(2));
        break;
      }
      case rtnOP_JUMP: {
        const bool h = o(1) > codeEnd;
        XTracePrintf(env, "\t%c%" PRId64 "%c\n", h ? '|' : '[', o(1), h ? '|' : ']');
        break;
      }
      case rtnOP_ACTIVATE:
      case rtnOP_DEACTIVATE:
        XTracePrintf(env, " <%" PRId64 ">\n", o(1));
        break;
      case rtnOP_GETDIAG:
        XTracePrintf(env, "\t{%" PRId64 "}\t%" PRId64 "%s\n", o(1), o(2), o(2) == rtnCONDITION ? "(CONDITION)" : "(STATEMENT)");
        break;
      default:  // return, commit, rollback
        XTracePrintf(env, " \n");
        break;
    }
    p += info->Words * RTN_WORD;
  }
  return size;
}

}  // namespace

void psmMakeAssemFile(envblock* envptr, const char* pcBlob, int64_t lBlobSize) {
  envblock* env = envptr;
  if (xSuppressTrace || !(xTraceLevel & PSM_TRACE_MEMBERS) || lBlobSize < RTN_EXC_FIRST) return;
  XTracePrintf(env,
               "[]- code segment offsets; ||- handler segment offsets;\n{}- data segment offsets; ()- thread memory "
               "offsets\n");
  XTracePrintf(env, "Routine ID: %" PRId64 "\nSize of routine: %" PRId64 "\n", word(pcBlob, 8), word(pcBlob, 0));
  const int64_t n = word(pcBlob, RTN_EXC_COUNT_OFF);
  XTracePrintf(env, "**** Exception Section ****\nNumber of Exceptions with handlers: %" PRId64 "\n", n);
  int64_t p = RTN_EXC_FIRST;
  for (int64_t i = 0; i < n && p + rtnExcEntrySize(HEXIT) <= lBlobSize; i++) {
    const int64_t type = word(pcBlob, p + RTN_EXC_TYPE);
    XTracePrintf(env, "-----------------\n");
    XTracePrintf(env, "Id = %" PRId64 "  ", word(pcBlob, p + RTN_EXC_ID));
    XTracePrintf(env, "type = %" PRId64 "\n", type);
    XTracePrintf(env, "flag= %" PRId64 "\n", word(pcBlob, p + RTN_EXC_FLAGS_OFF));
    XTracePrintf(env, "handler offset = |%" PRId64 "|\n", word(pcBlob, p + RTN_EXC_HANDLER));
    if (rtnExcHasScope(type)) XTracePrintf(env, "end of scope = [%" PRId64 "|\n", word(pcBlob, p + RTN_EXC_SCOPE));
    const char* st = pcBlob + p + rtnExcSqlstateOff(type);
    XTracePrintf(env, "sql state value = '%c%c%c%c%c%c'\n", st[0], st[1], st[2], st[3], st[4], st[5]);
    p += rtnExcEntrySize(type);
  }
  XTracePrintf(env, "****************************\n");
  XTracePrintf(env, "Start Code Segment\n");
  const int64_t codeEnd = listSegment(env, pcBlob, lBlobSize, p, INT64_MAX, '[', ']');
  XTracePrintf(env, "Start Handler Segment\n");
  const int64_t handlerEnd = listSegment(env, pcBlob, lBlobSize, codeEnd + RTN_WORD, codeEnd, '|', '|');
  XTracePrintf(env, "Start Data Segment\n");
  dumpSegBytes(env, pcBlob, lBlobSize, handlerEnd + RTN_WORD, 0, '{', '}');
  XTracePrintf(env, "End of routine\n");
}

void psmDumpStoredPsm(envblock* envptr, const char* pszRoutineName, const char* pszAuthId) {
  envblock* env = envptr;
  char name[129], auth[129];
  snprintf(name, sizeof name, "%s", pszRoutineName);
  snprintf(auth, sizeof auth, "%s", pszAuthId);
  int64_t type = 0, parms = 0;
  const int64_t id = ddGetRoutineId(env, name, auth, &type, &parms);
  void* obj = ddInstRtn(env, id);
  if (!obj) return;
  excStatus_t st{};
  excTry(
      env->exceptions, st,
      [&] {
        // The blob's own size, never past the cached object: a damaged size
        // word must not carry the byte dump beyond it.
        const int64_t cached = caHeaderOf(obj)->ulDataSize;
        const int64_t size = std::min(rtnGetWord(static_cast<const char*>(obj)), cached);
        psmMakeAssemFile(env, static_cast<const char*>(obj), size);
      },
      excNoHandler, [&](excStatus_t&) { caUnpin(env, obj, false); });
}
