/*
 * Checks how segments are laid out, traced and written out. The fixture sets up an environment,
 * the global heaps and a memory object for the test; its helpers append members to a utlSegHeader,
 * whose running lNextOffset yields the offsets that the tests predict. Code and data members carry
 * bytes that psmWriteSeg and psmWriteSegPair copy through a moving pointer, while thread members
 * only take up offsets. Traces go to stdout under the globals xTraceLevel and xSuppressTrace, so
 * tests capture the output and TearDown sets both back to 0.
 */
#include "server/jastrel/psm/psmseg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "server/jastrel/exec/qep/format/qepfmt.h"
#include "server/jastrel/util/except.h"
#include "server/jastrel/util/heap.h"
#include "server/jastrel/util/testing/standin.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/jastrel/util/xtrace.h"

namespace {

class Segments : public ::testing::Test {
 protected:
  // The order matters: the exception stack is initialised before env_ is handed to any call, and
  // the global heaps are created before mobInstantiate builds on x_CallHeap.
  void SetUp() override {
    excStackInit(&stack_);
    env_.curusr = 3;
    env_.ulThreadId = WdbGetThreadId();
    env_.exceptions = &stack_;
    // Raises the limit to at least 8 and leaves a larger one alone. The setting is global and
    // stays raised after the test.
    if (x_startup.maxusers < 8) x_startup.maxusers = 8;
    utlCreateGlobalHeaps(&env_, false);
    mob_ = mobInstantiate(&env_, 4096, 4096, x_CallHeap);
  }
  void TearDown() override {
    xTraceLevel = 0;
    xSuppressTrace = 0;
    // mob_ was instantiated over x_CallHeap, so it must go before the global heaps do.
    mobFree(&env_, mob_, false);
    utlDestroyGlobalHeaps(&env_);
  }
  // A member of the given kind carrying bytes (or only reserving size).
  int64_t add(utlSegHeader* seg, int64_t kind, const std::string& bytes) {
    // The same size goes to the allocation and to lDataLength, unrounded, so raising it to a
    // multiple of 8 is left to the insertion. The result is the offset at which the member was
    // placed.
    utlSegMember* m = psmMakeSegElem(&env_, mob_, static_cast<int64_t>(bytes.size()));
    m->lType = kind;
    m->lDataLength = static_cast<int64_t>(bytes.size());
    memcpy(m->aData, bytes.data(), bytes.size());
    return psmInsertSegMember(&env_, seg, m);
  }
  // Returns what inserting one member prints. The member gets no data bytes although lDataLength
  // claims size, which works because the insertion needs only the header; such a segment must not
  // be written out.
  std::string traced(int64_t segKind, int64_t offset, int64_t kind, int64_t size) {
    utlSegHeader seg;
    psmInitSegment(&env_, &seg, segKind, offset);
    utlSegMember* m = psmMakeSegElem(&env_, mob_, 0);
    m->lType = kind;
    m->lDataLength = size;
    // Capture starts only here, so output from the initialisation and the allocation cannot mix
    // with the insertion's trace.
    testing::internal::CaptureStdout();
    psmInsertSegMember(&env_, &seg, m);
    return testing::internal::GetCapturedStdout();
  }
  excStack_t stack_;
  envblock env_{};
  MOB mob_ = nullptr;
};

TEST_F(Segments, MembersGetTheirOffsetsAsTheyAreAppended) {
  utlSegHeader code;
  EXPECT_EQ(psmInitSegment(&env_, &code, SEG_QEP_CODE, 72), 0);
  EXPECT_EQ(code.pstHead, nullptr);
  EXPECT_EQ(add(&code, QEP_OP_N2QL, "ABCDE"), 72);
  // The five bytes at 72 take up eight, so the next member lands at 80 and its 16 bytes end at 96.
  EXPECT_EQ(code.pstTail->lDataLength, 8);  // written back, raised
  EXPECT_EQ(add(&code, QEP_OP_QRY, std::string(16, 'q')), 80);
  EXPECT_EQ(code.lNextOffset, 96);
  EXPECT_EQ(code.pstHead->lType, QEP_OP_N2QL);
  EXPECT_EQ(code.pstHead->pstNextMember, code.pstTail);
  EXPECT_EQ(code.pstTail->pstNextMember, nullptr);

  // Thread members only reserve room: buffers by size, variables by slot size.
  utlSegHeader thr;
  psmInitSegment(&env_, &thr, SEG_QEP_THREAD, 0);
  // arg is a type value when var is set and a byte count otherwise. The steps between offsets show
  // the slot sizes: a 12-byte buffer moves 112 to 128, integerT takes 16, varcharT | 10 takes 24
  // (144 to 168), type -1 takes 8, and an empty buffer leaves the offset at 192 for the one after
  // it.
  struct Case {
    bool var;
    int64_t arg, offset;
  } cases[] = {
      {false, 8, 0},          {false, 104, 8},       {false, 12, 112},    {true, integerT, 128},
      {true, varcharT | 10, 144}, {true, -1, 168},   {true, smallintT, 176}, {false, 0, 192},
      {false, 1, 192},        {true, binaryT, 200},
  };
  for (const Case& c : cases) {
    int64_t at = c.var ? psmEmitVar(&env_, mob_, &thr, c.arg) : psmEmitBuffer(&env_, mob_, &thr, c.arg);
    EXPECT_EQ(at, c.offset) << c.var << " " << std::hex << c.arg;
    // A variable's member has the type value itself as its kind, whereas buffers share the one
    // kind SEGMEM_BUFFER.
    EXPECT_EQ(thr.pstTail->lType, c.var ? c.arg : SEGMEM_BUFFER);
  }
  EXPECT_EQ(thr.lNextOffset, 224);
}

TEST_F(Segments, CallRecordSizes) {
  struct Case {
    int64_t args;
    bool function;
    // 16 bytes plus 24 per entry, where a function has one entry more than its arguments: two
    // arguments give 16 + 3 * 24 = 88 for a function and 16 + 2 * 24 = 64 for a procedure.
    int64_t size;
  } cases[] = {{2, true, 88}, {2, false, 64}, {0, true, 40}, {0, false, 16}, {1, false, 40}, {5, true, 160}};
  for (const Case& c : cases) EXPECT_EQ(psmGetCallRecSize(c.args, c.function), c.size) << c.args << c.function;
}

// Code then data written back to back into one blob; every pad byte zero,
// even where the member's memory held older bytes.
TEST_F(Segments, WriteSegmentsGolden) {
  std::vector<char> dirty(256, '\x5A');
  mobReset(&env_, mob_, 0);
  // Fills the object's memory with a visible byte and then resets it, so that members allocated
  // later can land on old contents and a pad byte copied from there would show up as 0x5A.
  memcpy(mobAlloc(&env_, mob_, 256), dirty.data(), dirty.size());
  mobReset(&env_, mob_, 0);

  utlSegHeader code, data, thr;
  psmInitSegment(&env_, &code, SEG_QEP_CODE, 16);
  psmInitSegment(&env_, &data, SEG_QEP_DATA, 0);
  psmInitSegment(&env_, &thr, SEG_QEP_THREAD, 0);
  EXPECT_EQ(add(&code, QEP_OP_N2QL, "ABCDE"), 16);
  EXPECT_EQ(add(&code, QEP_OP_RESTR, "0123456789abcdef"), 24);
  // An empty member still gets an offset, 40, but takes no room, so code.lNextOffset stays at 40.
  EXPECT_EQ(add(&code, QEP_OP_JOIN, ""), 40);
  EXPECT_EQ(add(&data, SEGMEM_QEP_CONSTANT, "xyz"), 0);
  EXPECT_EQ(add(&data, SEGMEM_QEP_EXPR_TREE, "123456789"), 8);
  psmEmitBuffer(&env_, mob_, &thr, 40);

  // The 0xEE filler exposes writes outside the segments. Writing starts at byte 16, the start
  // offset of code, so positions in the blob equal code offsets: code ends at 40, the 24 data
  // bytes end at 64, and the last 16 bytes must keep the filler.
  std::vector<char> blob(80, '\xEE');
  char* pos = blob.data() + 16;
  psmWriteSeg(&env_, &code, &pos);
  EXPECT_EQ(pos - blob.data(), code.lNextOffset);
  psmWriteSeg(&env_, &data, &pos);
  EXPECT_EQ(pos - blob.data(), code.lNextOffset + data.lNextOffset);
  char* before = pos;
  psmWriteSeg(&env_, &thr, &pos);  // a thread segment is never written
  EXPECT_EQ(pos, before);
  const std::string want = std::string(16, '\xEE') + "ABCDE" + std::string(3, '\0') + "0123456789abcdef" + "xyz" +
                           std::string(5, '\0') + "123456789" + std::string(7, '\0') + std::string(16, '\xEE');
  // Both strings are built with explicit lengths, so the comparison runs past the zero pad bytes
  // instead of stopping at the first one.
  EXPECT_EQ(std::string(blob.data(), blob.size()), want);

  // Both lists walked together write the same bytes, the longer list's tail
  // included; a wrong start of the first is fatal.
  std::vector<char> paired(80, '\xEE');
  pos = paired.data() + 16;
  // The second argument is the start offset given to code at initialisation. With 16, code spans
  // 40 - 16 = 24 bytes, which is what its members fill; a start of 8 would claim 32.
  psmWriteSegPair(&env_, &code, 16, &data, &pos);
  EXPECT_EQ(pos - paired.data(), code.lNextOffset + data.lNextOffset);
  EXPECT_EQ(std::string(paired.data(), paired.size()), want);
  pos = paired.data() + 16;
  EXPECT_DEATH(psmWriteSegPair(&env_, &code, 8, &data, &pos), "outA == second");
}

TEST_F(Segments, MembersComeFromTheMemoryObjectOrTheCallHeap) {
  utlSegMember* fromMob = psmMakeSegElem(&env_, mob_, 40);
  EXPECT_TRUE(mobAddrCheck(mob_, fromMob));
  // Byte 39 is the last of the 40 asked for, so the data area as well as the header lies in the
  // memory object.
  EXPECT_TRUE(mobAddrCheck(mob_, fromMob->aData + 39));

  const uint64_t freeBefore = x_CallHeap->stats.msTotalFree;
  const uint64_t allocsBefore = x_CallHeap->stats.ulNumAllocs;
  utlSegHeader seg;
  psmInitSegment(&env_, &seg, SEG_QEP_DATA, 0);
  for (int64_t size : {1, 8, 100, 4000}) {
    // A null memory object makes psmMakeSegElem take a call-heap block, which the caller then has
    // to free with hpFree.
    utlSegMember* m = psmMakeSegElem(&env_, nullptr, size);
    EXPECT_FALSE(mobAddrCheck(mob_, m));
    m->lType = SEGMEM_QEP_CONSTANT;
    m->lDataLength = size;
    psmInsertSegMember(&env_, &seg, m);
  }
  EXPECT_EQ(x_CallHeap->stats.ulNumAllocs, allocsBefore + 4);
  for (utlSegMember* m = seg.pstHead; m;) {
    // The link is read before the block holding it is freed.
    utlSegMember* next = m->pstNextMember;
    hpFree(&env_, x_CallHeap, m);
    m = next;
  }
  EXPECT_EQ(x_CallHeap->stats.msTotalFree, freeBefore);
}

// A run of reservations and an appended member give the members, offsets
// and trace lines that one member at a time gives, from the memory object
// (one block for the run) or the call heap (a block per member).
TEST_F(Segments, RunsAndAppendedMembersAsOneAtATime) {
  // TearDown resets this global, so the setting does not reach the next test.
  xTraceLevel = PSM_TRACE_MEMBERS;
  const psmReservation items[] = {{SEGMEM_BUFFER, 104, 0}, {34, 64, 0}, {SEGMEM_BUFFER, 12, 0}, {integerT, 16, 0},
                                  {SEGMEM_BUFFER, 0, 0}, {SEGMEM_BUFFER, 40, 0}};
  constexpr int64_t n = std::size(items);
  struct Built {
    std::string trace;
    std::vector<int64_t> offsets, kinds, sizes;
    int64_t next = 0;
  };
  // Appends the kinds and raised sizes of one segment to b, so calls for code and then thr give
  // one joined list. next is overwritten instead and ends up as the value of the last segment
  // taken.
  auto take = [](const utlSegHeader& seg, Built& b) {
    for (const utlSegMember* m = seg.pstHead; m; m = m->pstNextMember) {
      b.kinds.push_back(m->lType);
      b.sizes.push_back(m->lDataLength);
    }
    b.next = seg.lNextOffset;
  };
  Built one;
  {
    utlSegHeader code, thr;
    psmInitSegment(&env_, &code, SEG_QEP_CODE, 72);
    psmInitSegment(&env_, &thr, SEG_QEP_THREAD, 8);
    testing::internal::CaptureStdout();
    one.offsets.push_back(add(&code, 34, std::string(112, 'm')));
    for (const psmReservation& r : items) {
      utlSegMember* m = psmMakeSegElem(&env_, mob_, 0);
      m->lType = r.lType;
      m->lDataLength = r.lSize;
      one.offsets.push_back(psmInsertSegMember(&env_, &thr, m));
    }
    one.trace = testing::internal::GetCapturedStdout();
    take(code, one);
    take(thr, one);
  }
  // The first offset belongs to code, the rest to thr starting at 8: 8 + 104 = 112, + 64 = 176, +
  // 16 (12 raised) = 192, + 16 = 208. The empty buffer leaves 208 for the last one, which ends at
  // 248.
  EXPECT_EQ(one.offsets, (std::vector<int64_t>{72, 8, 112, 176, 192, 208, 208}));
  for (MOB source : {mob_, static_cast<MOB>(nullptr)}) {
    const uint64_t freeBefore = x_CallHeap->stats.msTotalFree;
    const uint64_t allocsBefore = x_CallHeap->stats.ulNumAllocs;
    Built run;
    utlSegHeader code, thr;
    psmInitSegment(&env_, &code, SEG_QEP_CODE, 72);
    psmInitSegment(&env_, &thr, SEG_QEP_THREAD, 8);
    // psmEmitReservations writes lOffset back into the array it is given, so each pass works on
    // its own copy of the constant items.
    psmReservation got[n];
    std::copy(std::begin(items), std::end(items), got);
    testing::internal::CaptureStdout();
    int64_t off = -1;
    // psmAppendMember allocates and links the member in one step and returns it for the caller to
    // fill, so the trace line is out before the bytes are in place.
    utlSegMember* m = psmAppendMember(&env_, source, &code, 34, 112, &off);
    memset(m->aData, 'm', 112);
    psmEmitReservations(&env_, source, &thr, got, n);
    run.trace = testing::internal::GetCapturedStdout();
    run.offsets.push_back(off);
    for (const psmReservation& r : got) run.offsets.push_back(r.lOffset);
    take(code, run);
    take(thr, run);
    EXPECT_EQ(run.trace, one.trace);
    EXPECT_EQ(run.offsets, one.offsets);
    EXPECT_EQ(run.kinds, one.kinds);
    EXPECT_EQ(run.sizes, one.sizes);
    EXPECT_EQ(run.next, one.next);
    std::vector<char> blob(112);
    char* pos = blob.data();
    psmWriteSeg(&env_, &code, &pos);
    EXPECT_EQ(std::string(blob.data(), blob.size()), std::string(112, 'm'));
    if (source) {
      EXPECT_TRUE(mobAddrCheck(mob_, thr.pstHead));
      EXPECT_EQ(x_CallHeap->stats.ulNumAllocs, allocsBefore);
      continue;
    }
    // Without a memory object every member is a call-heap block of its own.
    EXPECT_EQ(x_CallHeap->stats.ulNumAllocs, allocsBefore + 1 + n);
    for (utlSegHeader* seg : {&code, &thr})
      for (utlSegMember* p = seg->pstHead; p;) {
        utlSegMember* next = p->pstNextMember;
        hpFree(&env_, x_CallHeap, p);
        p = next;
      }
    EXPECT_EQ(x_CallHeap->stats.msTotalFree, freeBefore);
  }
  // Nothing traced while traces are off; an empty run appends nothing.
  xTraceLevel = 0;
  utlSegHeader thr;
  psmInitSegment(&env_, &thr, SEG_QEP_THREAD, 0);
  psmReservation got[n];
  std::copy(std::begin(items), std::end(items), got);
  testing::internal::CaptureStdout();
  psmEmitReservations(&env_, mob_, &thr, got, 0);
  EXPECT_EQ(thr.pstHead, nullptr);
  psmEmitReservations(&env_, mob_, &thr, got, n);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The run that ended at 248 from a start of 8 ends at 240 from 0, so placement does not depend
  // on tracing.
  EXPECT_EQ(thr.lNextOffset, 240);
}

TEST_F(Segments, ContractChecksAreFatal) {
  utlSegHeader seg;
  // 12 is not a multiple of the pointer size. The death test runs its statement in a child
  // process, so seg is initialised again below for the next check.
  EXPECT_DEATH(psmInitSegment(&env_, &seg, SEG_QEP_CODE, 12), "!\\(lStartOffset % sizeof\\(void\\*\\)\\)");
  psmInitSegment(&env_, &seg, SEG_QEP_CODE, 72);
  char* pos = nullptr;
  // The segment has no members here, so the check on the output pointer must come before the walk
  // over the list.
  EXPECT_DEATH(psmWriteSeg(&env_, &seg, &pos), "\\*ppcBuffer");
}

TEST_F(Segments, MemberTraceGolden) {
  xTraceLevel = PSM_TRACE_MEMBERS;
  // Data lines are indented by 10 blanks, thread lines by 19 and code lines not at all.
  const std::string d10(10, ' '), d19(19, ' ');
  struct Case {
    int64_t seg, offset, kind, size;
    // The printed size is the raised one: 5 shows as 8 and 19 as 24. An unknown kind is printed as
    // a number with a line break before the size, as with characterT | 10, where the length bits
    // keep the value from matching a plain type.
    std::string text;
  } cases[] = {
      {SEG_QEP_CODE, 200, 22, 168, "QEP Code Offset [200]: Don't know this command[22].\n<size>: 168\n"},
      {SEG_QEP_CODE, 200, 10, 136, "QEP Code Offset [200]: insert node <size>: 136\n"},
      {SEG_QEP_DATA, 0, 1, 56, d10 + "QEP Data Offset {0}: expression tree <size>: 56\n"},
      {SEG_QEP_DATA, 8, 5, 5, d10 + "QEP Data Offset {8}: constant value <size>: 8\n"},
      {SEG_QEP_DATA, 8, 2, 24, d10 + "QEP Data Offset {8}: Don't know this data seg type[2].\n<size>: 24\n"},
      {SEG_QEP_THREAD, 8, 0, 104, d19 + "QEP Thread Offset (8): record buffer <size>: 104\n"},
      {SEG_QEP_THREAD, 8, 1, 8, d19 + "QEP Thread Offset (8): table scan state object <size>: 8\n"},
      {SEG_QEP_THREAD, 8, 2, 8, d19 + "QEP Thread Offset (8): merge join state object <size>: 8\n"},
      {SEG_QEP_THREAD, 8, 3, 8, d19 + "QEP Thread Offset (8): filter state object <size>: 8\n"},
      {SEG_QEP_THREAD, 8, 10, 8, d19 + "QEP Thread Offset (8): insert node state object <size>: 8\n"},
      {SEG_QEP_THREAD, 8, 13, 8, d19 + "QEP Thread Offset (8): Don't know this var type[13].\n<size>: 8\n"},
      {SEG_ROUTINE_CODE, 16, 1, 8, "Routine Code Offset [16]: alloc <size>: 8\n"},
      {SEG_ROUTINE_CODE, 16, 2, 8, "Routine Code Offset [16]: copy <size>: 8\n"},
      {SEG_ROUTINE_CODE, 16, 3, 8, "Routine Code Offset [16]: eval <size>: 8\n"},
      {SEG_ROUTINE_CODE, 16, 4, 8, "Routine Code Offset [16]: sqlop <size>: 8\n"},
      {SEG_ROUTINE_CODE, 16, 5, 8, "Routine Code Offset [16]: Don't know this command[5].\n<size>: 8\n"},
      {SEG_ROUTINE_CODE, 16, 6, 8, "Routine Code Offset [16]: return <size>: 8\n"},
      {SEG_ROUTINE_CODE, 16, 7, 8, "Routine Code Offset [16]: test <size>: 8\n"},
      {SEG_ROUTINE_CODE, 16, 8, 8, "Routine Code Offset [16]: jump <size>: 8\n"},
      {SEG_ROUTINE_CODE, 16, 9, 8, "Routine Code Offset [16]: commit <size>: 8\n"},
      {SEG_ROUTINE_CODE, 16, 10, 8, "Routine Code Offset [16]: rollback <size>: 8\n"},
      {SEG_ROUTINE_DATA, 0, 1, 8, d10 + "Routine Data Offset {0}: expression tree <size>: 8\n"},
      {SEG_ROUTINE_DATA, 0, 2, 8, d10 + "Routine Data Offset {0}: call activation record <size>: 8\n"},
      {SEG_ROUTINE_DATA, 0, 3, 8, d10 + "Routine Data Offset {0}: QEP activation record <size>: 8\n"},
      {SEG_ROUTINE_DATA, 0, 4, 8, d10 + "Routine Data Offset {0}: cursor activation record <size>: 8\n"},
      {SEG_ROUTINE_DATA, 0, 5, 8, d10 + "Routine Data Offset {0}: Don't know this data seg type[5].\n<size>: 8\n"},
      {SEG_ROUTINE_THREAD, 0, integerT, 16, d19 + "Routine Thread Offset (0): var <type>:int <size>: 16\n"},
      {SEG_ROUTINE_THREAD, 0, varbinaryT, 16,
       d19 + "Routine Thread Offset (0): var <type>:var blob (varchar for bit data) <size>: 16\n"},
      {SEG_ROUTINE_THREAD, 0, characterT | 10, 19,
       d19 + "Routine Thread Offset (0): Don't know this var type[1073741834].\n<size>: 24\n"},
      // Offsets and kinds as 32-bit values.
      {SEG_ROUTINE_THREAD, 0x100000008, -1, 8, d19 + "Routine Thread Offset (8): Don't know this var type[-1].\n<size>: 8\n"},
      {7, 0, 1, 8, "<size>: 8\n"},  // a segment kind without a trace of its own
  };
  for (const Case& c : cases) EXPECT_EQ(traced(c.seg, c.offset, c.kind, c.size), c.text) << c.seg << " " << c.kind;

  // The variable emitters trace too.
  utlSegHeader thr;
  psmInitSegment(&env_, &thr, SEG_ROUTINE_THREAD, 0);
  testing::internal::CaptureStdout();
  psmEmitVar(&env_, mob_, &thr, dateT);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), d19 + "Routine Thread Offset (0): var <type>:date <size>: 16\n");
}

// Tracing depends on the PSM_TRACE_MEMBERS bits alone: setting all the others prints nothing, and
// a nonzero xSuppressTrace wins even when they are set.
TEST_F(Segments, NoTraceWhenSuppressedOrOff) {
  for (auto [level, suppress] : {std::pair<int64_t, int64_t>{0, 0}, {0x7FFFF, 0}, {~PSM_TRACE_MEMBERS, 0},
                                 {PSM_TRACE_MEMBERS, 1}}) {
    xTraceLevel = level;
    xSuppressTrace = suppress;
    EXPECT_EQ(traced(SEG_QEP_CODE, 72, 10, 136), "") << std::hex << level << " " << suppress;
  }
}

}  // namespace
