// Segments under construction: the plan generator and the routine compiler
// build their blobs as ordered lists of members, each reserving a run of
// bytes at the offset it gets when it is appended. A code or data member
// carries its bytes; a thread member only reserves room in the memory one
// execution allocates. When emission is over the code and data segments are
// written one after the other into the blob (psmWriteSeg) and the thread
// segment gives only its size (lNextOffset). No locks: a segment belongs to
// the request that builds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/jastrel/sem/analysis/psmcall.h"  // psmGetCallRecSize
#include "server/jastrel/util/envblock.h"
#include "server/jastrel/util/mob.h"
#include "server/jastrel/util/xtrace.h"

// Segment kinds (utlSegHeader::sSegmentType).
constexpr int64_t SEG_ROUTINE_CODE = 1;
constexpr int64_t SEG_QEP_CODE = 2;
constexpr int64_t SEG_ROUTINE_DATA = 3;
constexpr int64_t SEG_QEP_DATA = 4;
constexpr int64_t SEG_ROUTINE_THREAD = 5;
constexpr int64_t SEG_QEP_THREAD = 6;

// Member kinds (utlSegMember::lType). A plan code member's kind is its
// node's opcode, a routine code member's its instruction code, a routine
// thread member's its variable's SQL type code; a plan thread member is a
// plain buffer (kind 0) or a node's state object of the kind its emitter gives.
constexpr int64_t SEGMEM_QEP_EXPR_TREE = 1;  // plan data
constexpr int64_t SEGMEM_QEP_CALL_REC = 2;   // plan data: a trigger action's call record
constexpr int64_t SEGMEM_QEP_CONSTANT = 5;   // plan data
constexpr int64_t SEGMEM_BUFFER = 0;         // plan thread
constexpr int64_t SEGMEM_RTN_EXPR_TREE = 1;  // routine data
constexpr int64_t SEGMEM_RTN_CALL_REC = 2;
constexpr int64_t SEGMEM_RTN_QEP_REC = 3;
constexpr int64_t SEGMEM_RTN_CURSOR_REC = 4;

// Trace bit of xTraceLevel under which every appended member is traced.
constexpr int64_t PSM_TRACE_MEMBERS = 0x80000;

// One member: the record and its data in one allocation.
struct utlSegMember {
  utlSegMember* pstNextMember;
  int64_t lDataLength;  // bytes reserved; a multiple of 8 once inserted
  int64_t lType;        // member kind within its segment
  char aData[];         // lDataLength bytes; none for a member that only reserves room
};
static_assert(sizeof(utlSegMember) == 24 && offsetof(utlSegMember, aData) == 24);

struct utlSegHeader {
  int64_t sSegmentType;
  utlSegMember* pstHead;  // null when empty
  utlSegMember* pstTail;
  int64_t lNextOffset;  // offset the next member gets; a multiple of 8
};

// The plan generator's and the routine compiler's names.
using optQepSeg_t = utlSegHeader;
using optSegMem_t = utlSegMember;
using psmRoutSeg_t = utlSegHeader;
using RoutSegMem_t = utlSegMember;

// Sets the kind, empties the list and starts at lStartOffset; returns 0.
// lStartOffset must be a multiple of 8 (fatal otherwise): the plan code
// segment starts at the header size, data and thread segments at 0.
int64_t psmInitSegment(envblock* envptr, utlSegHeader* pstSegment, int64_t sType, int64_t lStartOffset);

// A new member with room for lExtraSpace data bytes (raised to a multiple of
// 8), record and data zeroed, from mobMemorySource or, when that is null,
// from x_CallHeap; then the owner of the segment frees each member with
// hpFree. The caller sets lType and lDataLength (at most lExtraSpace) and
// writes aData. Allocation failures raise as the source does.
utlSegMember* psmMakeSegElem(envblock* envptr, MOB mobMemorySource, int64_t lExtraSpace);

// Appends the member at the tail and returns its offset (lNextOffset before
// the call); raises its lDataLength to a multiple of 8 and adds that to
// lNextOffset; then traces it (psmDumpMember).
int64_t psmInsertSegMember(envblock* envptr, utlSegHeader* pstSegment, utlSegMember* pstNewMember);

// Whether an appended member is traced (psmDumpMember's test): a caller
// appending a run of members tests once.
inline bool psmTracingMembers() { return !xSuppressTrace && (xTraceLevel & PSM_TRACE_MEMBERS); }

// psmMakeSegElem and psmInsertSegMember in one: a member of kind lType with
// lDataLength data bytes (a multiple of 8), appended and traced; its offset
// goes to *plOffset. Nothing is zeroed: the caller writes every data byte
// before the segment is written.
utlSegMember* psmAppendMember(envblock* envptr, MOB Mob, utlSegHeader* pstSegment, int64_t lType, int64_t lDataLength,
                              int64_t* plOffset);

// One member that only reserves room: its kind and size in, its offset out.
struct psmReservation {
  int64_t lType;
  int64_t lSize;
  int64_t lOffset;
};

// Appends n members without data in order, each as psmEmitBuffer (kind 0) or
// psmEmitVar would append it: kind lType, lSize raised to a multiple of 8,
// traced; each offset goes to its lOffset. From Mob the n member records are
// one allocation; without a memory object each is a call-heap block of its
// own, so that the segment's owner still frees member by member.
void psmEmitReservations(envblock* envptr, MOB Mob, utlSegHeader* pstSegment, psmReservation* pstItems, int64_t n);

// Appends a member of kind 0 without data that reserves lSize bytes (a word,
// a statistics record, a buffer); returns its offset.
int64_t psmEmitBuffer(envblock* envptr, MOB Mob, utlSegHeader* pstSegment, int64_t lSize);

// Appends a member of kind lType (an SQL type code) that reserves a value
// slot of that type (qepValueSlotSize; 8 for -1); returns its offset.
int64_t psmEmitVar(envblock* envptr, MOB Mob, utlSegHeader* pstThreadSegment, int64_t lType);

// Writes every member's data, lDataLength bytes each, in list order at
// *ppcBuffer with WindCurptr, advancing *ppcBuffer. A thread segment writes
// nothing. *ppcBuffer must not be null (fatal otherwise).
void psmWriteSeg(envblock* envptr, utlSegHeader* pstSegment, char** ppcBuffer);

// psmWriteSeg of pstFirst, which began at offset lFirstStart, then of
// pstSecond, the bytes the same; the two lists are walked together (a walk
// is bound by each member's wait for its link). Fatal when pstFirst's
// members do not fill lNextOffset - lFirstStart bytes.
void psmWriteSegPair(envblock* envptr, utlSegHeader* pstFirst, int64_t lFirstStart, utlSegHeader* pstSecond,
                     char** ppcBuffer);

// Writes the member's trace line when trace bit PSM_TRACE_MEMBERS is set and
// traces are not suppressed: the segment's prefix with the offset, the
// member kind's word (or a "Don't know this ..." line), then
// "<size>: <lDataLength>\n". Returns 0.
int64_t psmDumpMember(envblock* envptr, const utlSegHeader* pstSegment, const utlSegMember* pstMember,
                      int64_t lOffset);
