// The routine compiler: the analysed body of one stored routine (the "sem"
// chunk source, one semantic tree per statement, and the "vst" file of its
// variables and exception entries beside it) into a routine blob of the
// layout exec/psm/rtnblob.h states, stored as the routine's executable.
// Each embedded SQL statement and cursor query becomes a stored plan of its
// own; the blob names it by plan id. No locks: a compilation belongs to the
// request that runs it.
#pragma once

#include <cstdint>

#include "server/jastrel/exec/psm/rtnblob.h"
#include "server/jastrel/psm/psmseg.h"
#include "server/jastrel/sem/analysis/seman.h"
#include "server/jastrel/util/chunk.h"
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"

// Segment kind of the handler segment (the others are psmseg.h's).
constexpr int64_t SEG_ROUTINE_HANDLER = 7;

// A label: placed at lOffset of the segment of kind sSegment.
constexpr int64_t psmLABEL_PLACED = 0x1;
constexpr int64_t psmLABEL_REFERENCED = 0x2;
struct psmLabel {
  int64_t lOffset;   // -1 until placed
  int64_t sSegment;  // SEG_ROUTINE_CODE or SEG_ROUTINE_HANDLER
  int64_t sState;
};
static_assert(sizeof(psmLabel) == 24);
constexpr int64_t psmLABELS_PER_SECTION = 20;
struct psmLabelSection {
  psmLabel* pstLabInfo;  // 20 labels, 480 bytes, from the call heap
  psmLabelSection* pstNext;
};
struct psmLabelHdr {
  psmLabelSection* pstFirstSect;
  psmLabelSection* pstLastSect;
  int64_t sCount;  // labels in use
};

// A declared cursor: its query's plan and host variables (symbol-table
// indexes in the query's order). From the call heap, sNumVars + 3 words.
struct psmCrsInfo {
  int64_t QepId;
  int64_t sNumVars;
  int64_t aVarIdx[];
};

// One compilation.
struct psmRoutine {
  MOB Mob;  // segment members and tables; freed at the end
  psmRoutineHdr stRoutHdr;
  psmRoutSeg_t stCode;
  psmRoutSeg_t stData;
  psmRoutSeg_t stThread;
  psmRoutSeg_t stHandler;
  psmLabelHdr stLabels;
  semVST_t* astVarSymTbl;  // lOffset: the variable's thread offset once mapped
  int64_t nVariables;
  semEXT_t* astExcepts;  // lOffset: the handler's offset, labelnum: the scope's label
  int64_t nExcepts;
  int64_t nGetDiag;
  psmRoutSeg_t* pstCurSeg;  // the code segment, or the handler segment inside a handler body
  psmCrsInfo** apCursors;   // per variable, the cursor declared in it (null otherwise)
};

// Compiles the routine of the chunk source Chunkmgr, destroys the chunk
// source and returns the routine id. The blob goes to utlUpdateExecutable
// (routine kind, no previous blob); under trace bit PSM_TRACE_MEMBERS the
// listing is printed. A "vst" file that cannot be read raises -213 with its
// path as the first error value before anything is emitted; an unknown chunk
// raises a data exception (trcPsmCompiler). The chunk source is destroyed
// on every path.
int64_t psmCodeGenerator(envblock* envptr, CHUNK Chunkmgr);

// The listing of a blob of lBlobSize bytes to the trace (tracing on and bit
// PSM_TRACE_MEMBERS set; nothing otherwise).
void psmMakeAssemFile(envblock* envptr, const char* pcBlob, int64_t lBlobSize);

// The listing of the stored routine (name, authorization id) from the
// routine cache, its size the blob's own (bounded by the cached object's);
// the pin is released on every path.
void psmDumpStoredPsm(envblock* envptr, const char* pszRoutineName, const char* pszAuthId);

// Where SQL statements and cursor queries become stored plans: the
// optimizer's optBuildAndStoreQep unless a test installs another (null
// restores it).
using psmQepBuilder = int64_t (*)(envblock* env, char* pcRoot);
void psmSetQepBuilder(psmQepBuilder fn);
