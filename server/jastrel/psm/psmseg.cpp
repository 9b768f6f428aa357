#include "server/jastrel/psm/psmseg.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/xtrace.h"
#include "server/jastrel/util/wdbtype.h"

namespace {

struct KindWord {
  int64_t lType;
  const char* word;
};

// Per segment kind: the offset's prefix, the words of the known member
// kinds and the line of an unknown one. Offsets and kinds print as 32-bit values.
struct SegTrace {
  const char* prefix;
  const KindWord* words;
  size_t count;
  const char* unknown;
};

constexpr KindWord kRoutineCode[] = {
    {1, "alloc "}, {2, "copy "},  {3, "eval "},    {4, "sqlop "},    {6, "return "},
    {7, "test "},  {8, "jump "},  {9, "commit "},  {10, "rollback "},
};
constexpr KindWord kQepCode[] = {{10, "insert node "}};
constexpr KindWord kRoutineData[] = {
    {SEGMEM_RTN_EXPR_TREE, "expression tree "},
    {SEGMEM_RTN_CALL_REC, "call activation record "},
    {SEGMEM_RTN_QEP_REC, "QEP activation record "},
    {SEGMEM_RTN_CURSOR_REC, "cursor activation record "},
};
constexpr KindWord kQepData[] = {{SEGMEM_QEP_EXPR_TREE, "expression tree "}, {SEGMEM_QEP_CONSTANT, "constant value "}};
// Only the bare codes: a type with a length or precision is unknown here.
constexpr KindWord kRoutineThread[] = {
    {unsignedT, "var <type>:unsigned "},
    {smallintT, "var <type>:smallint "},
    {integerT, "var <type>:int "},
    {floatT, "var <type>:float "},
    {double_floatT, "var <type>:double float "},
    {timeT, "var <type>:time "},
    {dateT, "var <type>:date "},
    {timestampT, "var <type>:timestamp "},
    {booleanT, "var <type>:boolean "},
    {decimalT, "var <type>:decimal "},
    {intervalT, "var <type>:interval "},
    {characterT, "var <type>:char "},
    {binaryT, "var <type>:blob (char for bit data) "},
    {varcharT, "var <type>:var char "},
    {varbinaryT, "var <type>:var blob (varchar for bit data) "},
};
constexpr KindWord kQepThread[] = {
    {SEGMEM_BUFFER, "record buffer "},
    {1, "table scan state object "},
    {2, "merge join state object "},
    {3, "filter state object "},
    {10, "insert node state object "},
};

#define SEG_TRACE(prefix, table, unknown) {prefix, table, sizeof table / sizeof table[0], unknown}
const SegTrace kSegTrace[] = {
    SEG_TRACE("Routine Code Offset [%" PRId32 "]: ", kRoutineCode, "Don't know this command[%" PRId32 "].\n"),
    SEG_TRACE("QEP Code Offset [%" PRId32 "]: ", kQepCode, "Don't know this command[%" PRId32 "].\n"),
    SEG_TRACE("          Routine Data Offset {%" PRId32 "}: ", kRoutineData,
              "Don't know this data seg type[%" PRId32 "].\n"),
    SEG_TRACE("          QEP Data Offset {%" PRId32 "}: ", kQepData, "Don't know this data seg type[%" PRId32 "].\n"),
    SEG_TRACE("                   Routine Thread Offset (%" PRId32 "): ", kRoutineThread,
              "Don't know this var type[%" PRId32 "].\n"),
    SEG_TRACE("                   QEP Thread Offset (%" PRId32 "): ", kQepThread,
              "Don't know this var type[%" PRId32 "].\n"),
};
#undef SEG_TRACE

bool isThreadSegment(int64_t kind) { return kind == SEG_ROUTINE_THREAD || kind == SEG_QEP_THREAD; }

}  // namespace

int64_t psmInitSegment(envblock* /*envptr*/, utlSegHeader* pstSegment, int64_t sType, int64_t lStartOffset) {
  XASSERT(!(lStartOffset % sizeof(void*)));
  pstSegment->sSegmentType = sType;
  pstSegment->pstHead = nullptr;
  pstSegment->pstTail = nullptr;
  pstSegment->lNextOffset = qepWordSize(lStartOffset);
  return 0;
}

utlSegMember* psmMakeSegElem(envblock* envptr, MOB mobMemorySource, int64_t lExtraSpace) {
  // The data is rounded up now so that the bytes insertion adds to
  // lDataLength exist, and zeroed so that a blob holds no stale bytes.
  const int64_t size = static_cast<int64_t>(sizeof(utlSegMember)) + qepWordSize(lExtraSpace);
  void* p = mobMemorySource ? mobAlloc(envptr, mobMemorySource, size) : hpAlloc(envptr, x_CallHeap, size);
  memset(p, 0, static_cast<size_t>(size));
  return static_cast<utlSegMember*>(p);
}

namespace {

// Links m at the tail; the segment's offset advances by its (rounded) size.
[[gnu::always_inline]] inline int64_t link(utlSegHeader* seg, utlSegMember* m) {
  const int64_t off = seg->lNextOffset;
  if (seg->pstTail)
    seg->pstTail->pstNextMember = m;
  else
    seg->pstHead = m;
  seg->pstTail = m;
  seg->lNextOffset = off + m->lDataLength;
  return off;
}

}  // namespace

int64_t psmInsertSegMember(envblock* envptr, utlSegHeader* pstSegment, utlSegMember* pstNewMember) {
  pstNewMember->pstNextMember = nullptr;
  pstNewMember->lDataLength = qepWordSize(pstNewMember->lDataLength);
  const int64_t lOffset = link(pstSegment, pstNewMember);
  if (psmTracingMembers()) psmDumpMember(envptr, pstSegment, pstNewMember, lOffset);
  return lOffset;
}

utlSegMember* psmAppendMember(envblock* envptr, MOB Mob, utlSegHeader* pstSegment, int64_t lType, int64_t lDataLength,
                              int64_t* plOffset) {
  XASSERT(!(lDataLength & 7));
  const int64_t size = static_cast<int64_t>(sizeof(utlSegMember)) + lDataLength;
  auto* m = static_cast<utlSegMember*>(Mob ? mobAlloc(envptr, Mob, size) : hpAlloc(envptr, x_CallHeap, size));
  m->pstNextMember = nullptr;
  m->lDataLength = lDataLength;
  m->lType = lType;
  *plOffset = link(pstSegment, m);
  if (psmTracingMembers()) psmDumpMember(envptr, pstSegment, m, *plOffset);
  return m;
}

void psmEmitReservations(envblock* envptr, MOB Mob, utlSegHeader* pstSegment, psmReservation* pstItems, int64_t n) {
  if (n <= 0) return;
  constexpr int64_t rec = sizeof(utlSegMember);
  char* run = Mob ? static_cast<char*>(mobAlloc(envptr, Mob, n * rec)) : nullptr;
  const bool trace = psmTracingMembers();
  for (int64_t i = 0; i < n; i++) {
    auto* m = reinterpret_cast<utlSegMember*>(run ? run + i * rec : hpAlloc(envptr, x_CallHeap, rec));
    m->pstNextMember = nullptr;
    m->lDataLength = qepWordSize(pstItems[i].lSize);
    m->lType = pstItems[i].lType;
    pstItems[i].lOffset = link(pstSegment, m);
    if (trace) psmDumpMember(envptr, pstSegment, m, pstItems[i].lOffset);
  }
}

int64_t psmEmitBuffer(envblock* envptr, MOB Mob, utlSegHeader* pstSegment, int64_t lSize) {
  psmReservation r{SEGMEM_BUFFER, lSize, 0};
  psmEmitReservations(envptr, Mob, pstSegment, &r, 1);
  return r.lOffset;
}

int64_t psmEmitVar(envblock* envptr, MOB Mob, utlSegHeader* pstThreadSegment, int64_t lType) {
  psmReservation r{lType, qepValueSlotSize(lType), 0};
  psmEmitReservations(envptr, Mob, pstThreadSegment, &r, 1);
  return r.lOffset;
}

namespace {

// A member of whole words up to this size is copied inline: plans are
// hundreds of members of a few words, where a library call per member costs
// more than the copy.
constexpr int64_t kInlineCopy = 128;

// The words of a member: 16 bytes at a time, then the odd word.
[[gnu::always_inline]] inline void copyWords(char* out, const char* in, int64_t n) {
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) __builtin_memcpy(out + i, in + i, 16);
  if (i < n) __builtin_memcpy(out + i, in + i, 8);
}

// Writes one member at out and advances both.
[[gnu::always_inline]] inline void writeMember(char*& out, const utlSegMember*& m) {
  const int64_t n = m->lDataLength;
  if (n > kInlineCopy || (n & 7))
    WindCurptr(&out, m->aData, n);
  else {
    copyWords(out, m->aData, n);
    out += n;
  }
  m = m->pstNextMember;
}

}  // namespace

// No library call per small member (the loop must stay a loop, not be made one call).
#if defined(__clang__)
#define PSM_LOOP_STAYS_A_LOOP
#else
#define PSM_LOOP_STAYS_A_LOOP [[gnu::optimize("no-tree-loop-distribute-patterns")]]
#endif
PSM_LOOP_STAYS_A_LOOP
void psmWriteSeg(envblock* /*envptr*/, utlSegHeader* pstSegment, char** ppcBuffer) {
  XASSERT(*ppcBuffer);
  if (isThreadSegment(pstSegment->sSegmentType)) return;
  char* out = *ppcBuffer;
  const utlSegMember* m = pstSegment->pstHead;
  while (m) writeMember(out, m);
  *ppcBuffer = out;
}

PSM_LOOP_STAYS_A_LOOP
void psmWriteSegPair(envblock* envptr, utlSegHeader* pstFirst, int64_t lFirstStart, utlSegHeader* pstSecond,
                     char** ppcBuffer) {
  XASSERT(*ppcBuffer);
  if (isThreadSegment(pstFirst->sSegmentType) || isThreadSegment(pstSecond->sSegmentType)) {
    psmWriteSeg(envptr, pstFirst, ppcBuffer);
    psmWriteSeg(envptr, pstSecond, ppcBuffer);
    return;
  }
  char* const second = *ppcBuffer + (pstFirst->lNextOffset - lFirstStart);
  char* outA = *ppcBuffer;
  char* outB = second;
  const utlSegMember* a = pstFirst->pstHead;
  const utlSegMember* b = pstSecond->pstHead;
  // Each walk waits on its last member's link; two at once overlap.
  while (a && b) {
    writeMember(outA, a);
    writeMember(outB, b);
  }
  while (a) writeMember(outA, a);
  while (b) writeMember(outB, b);
  XASSERT(outA == second);
  *ppcBuffer = outB;
}

int64_t psmDumpMember(envblock* envptr, const utlSegHeader* pstSegment, const utlSegMember* pstMember,
                      int64_t lOffset) {
  if (xSuppressTrace || !(xTraceLevel & PSM_TRACE_MEMBERS)) return 0;
  char line[160];
  int n = 0;
  const int64_t kind = pstSegment->sSegmentType;
  if (kind >= 1 && kind <= static_cast<int64_t>(std::size(kSegTrace))) {
    const SegTrace& t = kSegTrace[kind - 1];
    n = snprintf(line, sizeof line, t.prefix, static_cast<int32_t>(lOffset));
    const char* word = nullptr;
    for (size_t i = 0; i < t.count && !word; i++)
      if (t.words[i].lType == pstMember->lType) word = t.words[i].word;
    if (word)
      n += snprintf(line + n, sizeof line - n, "%s", word);
    else
      n += snprintf(line + n, sizeof line - n, t.unknown, static_cast<int32_t>(pstMember->lType));
  }
  snprintf(line + n, sizeof line - n, "<size>: %" PRId64 "\n", pstMember->lDataLength);
  XTracePrintf(envptr, "%s", line);
  return 0;
}
