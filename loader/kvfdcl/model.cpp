/*
 * Compresses and expands byte streams in two ways: a context model driving a carryless range
 * coder, and an adaptive single-symbol frequency model driving a range coder that propagates
 * carries. CPPMD owns a CPPM model, which needs an arena before Encode or Decode will run; arenas
 * the model owned go back to a process-wide pool. Within an arena, text grows up from the bottom,
 * contexts and state tables fill the rest, and links are offsets from its base. Encoder and
 * decoder update their models alike after each symbol, so both sides must change together. CPPMDRC
 * in PPMd mode falls back to CRC when memory runs out.
 */
#include "loader/kvfdcl/model.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "loader/kvfdcl/kvfdcl.h"

namespace loader {

namespace {

constexpr int32_t kUnit = kPpmUnitSize;
constexpr int32_t kPeriodBits = 7;
constexpr int32_t kTotBits = 14;
constexpr int32_t kInterval = 1 << 7;
constexpr int32_t kBinScale = 1 << kTotBits;
// Ceiling for a frequency in a multi-symbol context. The usual step is 4, so 124 becomes 128 at
// worst before Rescale halves it, which still fits a byte. Binary contexts have their own limit of
// 196.
constexpr int32_t kMaxFreq = 124;
constexpr int32_t kUpFreq = 5;
constexpr uint32_t kTop = 1u << 24;
constexpr uint32_t kBot = 1u << 15;
constexpr uint32_t kFreeStamp = 0xFFFFFFFFu;

// Lookup tables built at compile time: block sizes by list index, the smallest list that holds a
// number of units, and two quantizers that turn symbol counts and frequencies into rows and
// columns of the adaptive tables.
struct PpmTables {
  uint8_t Indx2Units[kPpmIndexes] = {};
  uint8_t Units2Indx[128] = {};
  uint8_t NS2BSIndx[256] = {};
  uint8_t QTable[260] = {};
};

constexpr PpmTables MakeTables() {
  PpmTables t;
  // List sizes run 1 to 4 by 1, 6 to 12 by 2, 15 to 24 by 3 and 28 to 128 by 4 units. Small
  // remainders of 1 to 3 units therefore have exact lists, which SplitBlock and GlueFreeBlocks
  // rely on.
  int i = 0, k = 1;
  for (; i < 4; ++i, k += 1) t.Indx2Units[i] = static_cast<uint8_t>(k);
  for (++k; i < 8; ++i, k += 2) t.Indx2Units[i] = static_cast<uint8_t>(k);
  for (++k; i < 12; ++i, k += 3) t.Indx2Units[i] = static_cast<uint8_t>(k);
  for (++k; i < kPpmIndexes; ++i, k += 4) t.Indx2Units[i] = static_cast<uint8_t>(k);
  // Maps a need of k + 1 units to the smallest size that covers it: 5 units give index 4, a block
  // of 6.
  for (k = 0, i = 0; k < 128; ++k) {
    i += (t.Indx2Units[i] < k + 1);
    t.Units2Indx[k] = static_cast<uint8_t>(i);
  }
  t.NS2BSIndx[0] = 2 * 0;
  t.NS2BSIndx[1] = 2 * 1;
  for (i = 2; i < 11; ++i) t.NS2BSIndx[i] = 2 * 2;
  for (; i < 256; ++i) t.NS2BSIndx[i] = 2 * 3;
  for (i = 0; i < kUpFreq; ++i) t.QTable[i] = static_cast<uint8_t>(i);
  // Past the first five entries each value repeats once more than the one before: 5 once, 6 twice,
  // 7 three times, and so on.
  int m = kUpFreq, step = 1;
  k = 1;
  for (; i < 260; ++i) {
    t.QTable[i] = static_cast<uint8_t>(m);
    if (!--k) {
      k = ++step;
      ++m;
    }
  }
  return t;
}

constexpr PpmTables kT = MakeTables();
static_assert(kT.Indx2Units[kPpmIndexes - 1] == 128);
// These bounds keep table indexes in range. A binary frequency stops at 196, so Freq - 1 reaches
// 195 and row 24 of m_BinSumm; NumStats up to 254 gives QTable[256] - 3 = 23, the last row of
// m_See.
static_assert(kT.QTable[195] == 24 && kT.QTable[256] == 26);
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                     0x64A1, 0x5ABC, 0x6632, 0x6051};

inline uint32_t U2B(int32_t nu) { return static_cast<uint32_t>(nu) * kUnit; }

// A free block's head; Stamp sits where a context's or state's first bytes
// are, and no used unit starts with four 0xFF bytes.
struct MemBlk {
  uint32_t Stamp;
  uint32_t NU;
  uint32_t next;
};

std::atomic<ArenaAllocFn> g_ArenaAlloc{nullptr};

// Blocks from the hook or from malloc are not freed here; they end up in the pool. A block made by
// an earlier allocator can therefore still be handed out after SetArenaAllocator has changed the
// hook.
uint8_t* NewArenaBlock(size_t bytes) {
  ArenaAllocFn fn = g_ArenaAlloc.load(std::memory_order_relaxed);
  return static_cast<uint8_t*>(fn ? fn(bytes) : malloc(bytes));
}

void SwapStates(PpmState* a, PpmState* b) { std::swap(*a, *b); }

}  // namespace

void SetArenaAllocator(ArenaAllocFn fn) { g_ArenaAlloc.store(fn, std::memory_order_relaxed); }

// ------------------------------------------------------------- the pool

CDiffArraySizePool& CDiffArraySizePool::Get() {
  // in static storage and never destroyed: its blocks live until the
  // process ends
  alignas(CDiffArraySizePool) static unsigned char storage[sizeof(CDiffArraySizePool)];
  static CDiffArraySizePool* pool = new (storage) CDiffArraySizePool();
  return *pool;
}

// Only an exact size matches, and the block leaves the list, so one arena cannot be handed to two
// models. Its old contents remain, which is why AdoptBlock and InitSubAllocator set up what they
// need. Returns null when no block fits.
uint8_t* CDiffArraySizePool::Take(uint32_t size) {
  CCritSectGuard guard(m_Lock);
  for (auto* n = m_Blocks.Head(); n; n = n->next) {
    if (n->item.size == size) {
      uint8_t* start = n->item.start;
      m_Blocks.Remove(n);
      return start;
    }
  }
  return nullptr;
}

void CDiffArraySizePool::Give(uint8_t* start, uint32_t size) {
  CCritSectGuard guard(m_Lock);
  m_Blocks.AddTail(CMemBlck{start, size});
}

int32_t CDiffArraySizePool::Count() {
  CCritSectGuard guard(m_Lock);
  return m_Blocks.Count();
}

// ------------------------------------------------------- the sub-allocator

void CAllocator::InitSubAllocator() {
  memset(m_FreeList, 0, sizeof(m_FreeList));
  m_Text = m_Base;
  m_HiUnit = m_Base + m_Size;
  uint32_t diff = kUnit * (m_Size / 8 / kUnit * 7);
  m_LoUnit = m_UnitsStart = m_HiUnit - diff;
  m_GlueCount = 0;
}

// Writes the list links into the block itself, so its first bytes are lost: callers copy out what
// they need first. The list head's stamp counts the blocks on that list.
void CAllocator::InsertNode(uint8_t* p, int32_t indx) {
  auto* b = reinterpret_cast<MemBlk*>(p);
  b->Stamp = kFreeStamp;
  b->NU = kT.Indx2Units[indx];
  b->next = m_FreeList[indx].next;
  m_FreeList[indx].next = Ref(p);
  ++m_FreeList[indx].stamp;
}

// The list must not be empty; callers test next for 0 first.
uint8_t* CAllocator::RemoveNode(int32_t indx) {
  uint8_t* p = m_Base + m_FreeList[indx].next;
  m_FreeList[indx].next = reinterpret_cast<MemBlk*>(p)->next;
  --m_FreeList[indx].stamp;
  return p;
}

// Keeps the first part of the block and lists the tail. Splitting 28 units to 15 leaves 13, which
// is no list size, so 12 go to one list and the last 1 to another.
void CAllocator::SplitBlock(uint8_t* pv, int32_t oldIndx, int32_t newIndx) {
  int32_t uDiff = kT.Indx2Units[oldIndx] - kT.Indx2Units[newIndx];
  uint8_t* p = pv + U2B(kT.Indx2Units[newIndx]);
  int32_t i = kT.Units2Indx[uDiff - 1];
  if (kT.Indx2Units[i] != uDiff) {
    InsertNode(p, --i);
    p += U2B(kT.Indx2Units[i]);
    uDiff -= kT.Indx2Units[i];
  }
  InsertNode(p, kT.Units2Indx[uDiff - 1]);
}

void CAllocator::GlueFreeBlocks() {
  // Every free block, newest first as the lists give them up; neighbours
  // are merged into the block below them, then the blocks are cut back into
  // list sizes in that order.
  uint32_t total = 0;
  // The per-list counts give the exact number of free blocks, so order needs no growth. A change
  // that lets a count drift from its list would break this size.
  for (int32_t i = 0; i < kPpmIndexes; ++i) total += m_FreeList[i].stamp;
  std::vector<uint32_t> order(total);
  // The gap between tables and contexts may hold old bytes that look like a free stamp. Clearing
  // them stops a free block just below the gap from merging into space that AllocUnits still hands
  // out directly.
  if (m_LoUnit != m_HiUnit) reinterpret_cast<MemBlk*>(m_LoUnit)->Stamp = 0;
  uint32_t n = 0;
  for (int32_t i = 0; i < kPpmIndexes; ++i) {
    while (m_FreeList[i].next) {
      uint8_t* p = RemoveNode(i);
      auto* b = reinterpret_cast<MemBlk*>(p);
      b->Stamp = kFreeStamp;
      b->NU = kT.Indx2Units[i];
      order[n++] = Ref(p);
    }
  }
  // the list is built by inserting at its head: walk it newest first
  for (uint32_t k = n; k-- > 0;) {
    auto* b = reinterpret_cast<MemBlk*>(m_Base + order[k]);
    if (b->Stamp != kFreeStamp) continue;  // merged into another
    for (;;) {
      auto* b1 = reinterpret_cast<MemBlk*>(m_Base + order[k] + U2B(static_cast<int32_t>(b->NU)));
      // Stops at a used unit or when the merged block would reach 0x10000 units. The root context,
      // allocated first, fills the arena's last unit, so merging stops before the 0xFF guard
      // bytes, which would read as a free stamp.
      if (b1->Stamp != kFreeStamp || b->NU + b1->NU >= 0x10000) break;
      // Clearing the stamp marks the neighbour as absorbed, so neither pass treats it as a block
      // of its own.
      b1->Stamp = 0;
      b->NU += b1->NU;
    }
    // InsertNode overwrites this mark with a real link. A piece cut in the next pass can start at
    // an address still ahead in order, and the missing 1 keeps it from being cut a second time.
    b->next = 1;  // still listed
  }
  for (uint32_t k = n; k-- > 0;) {
    uint8_t* p = m_Base + order[k];
    auto* b = reinterpret_cast<MemBlk*>(p);
    if (b->Stamp != kFreeStamp || b->next != 1) continue;
    int32_t sz = static_cast<int32_t>(b->NU);
    for (; sz > 128; sz -= 128, p += U2B(128)) InsertNode(p, kPpmIndexes - 1);
    // One to 128 units remain. For 133 units, one block of 128 is listed first; the other 5 have
    // no exact list and become 4 units at p and 1 unit after them.
    int32_t i = kT.Units2Indx[sz - 1];
    if (kT.Indx2Units[i] != sz) {
      int32_t k2 = sz - kT.Indx2Units[--i];
      InsertNode(p + U2B(sz - k2), k2 - 1);
    }
    InsertNode(p, i);
  }
  // Gluing walks all the free blocks, so it waits until 8192 further requests have found no larger
  // block on any list.
  m_GlueCount = 1 << 13;
}

// Last resort, after the exact list and the gap are empty: glue if due, then split the next larger
// block, then take space from below m_UnitsStart. Null means the arena is exhausted, and the model
// must restart or stop.
uint8_t* CAllocator::AllocUnitsRare(int32_t indx) {
  if (!m_GlueCount) {
    GlueFreeBlocks();
    if (m_FreeList[indx].next) return RemoveNode(indx);
  }
  int32_t i = indx;
  do {
    if (++i == kPpmIndexes) {
      --m_GlueCount;
      uint32_t bytes = U2B(kT.Indx2Units[indx]);
      // Strictly greater leaves at least one byte between the text and the units, so m_Text stays
      // below m_UnitsStart.
      if (static_cast<uint32_t>(m_UnitsStart - m_Text) > bytes) return m_UnitsStart -= bytes;
      return nullptr;
    }
  } while (!m_FreeList[i].next);
  uint8_t* p = RemoveNode(i);
  SplitBlock(p, i, indx);
  return p;
}

// Takes 1 to 128 units and may return a block rounded up to the list size, so the same unit count
// has to be used when it is freed.
uint8_t* CAllocator::AllocUnits(int32_t nu) {
  int32_t indx = kT.Units2Indx[nu - 1];
  if (m_FreeList[indx].next) return RemoveNode(indx);
  uint8_t* p = m_LoUnit;
  uint32_t bytes = U2B(kT.Indx2Units[indx]);
  if (static_cast<uint32_t>(m_HiUnit - m_LoUnit) >= bytes) {
    m_LoUnit += bytes;
    return p;
  }
  return AllocUnitsRare(indx);
}

uint8_t* CAllocator::AllocContext() {
  if (m_HiUnit != m_LoUnit) return m_HiUnit -= kUnit;
  if (m_FreeList[0].next) return RemoveNode(0);
  return AllocUnitsRare(0);
}

// Grows a table by one unit. Going from 5 to 6 units keeps the block, as both round to 6;
// otherwise the contents move and the old block is listed. On failure the old block is left
// untouched and null is returned.
uint8_t* CAllocator::ExpandUnits(uint8_t* old, int32_t oldNU) {
  int32_t i0 = kT.Units2Indx[oldNU - 1], i1 = kT.Units2Indx[oldNU];
  if (i0 == i1) return old;
  uint8_t* p = AllocUnits(oldNU + 1);
  if (p) {
    memcpy(p, old, U2B(oldNU));
    InsertNode(old, i0);
  }
  return p;
}

// Prefers a free block of the smaller size, which returns the old one whole; otherwise it cuts the
// old block in place. The table may move, so callers must store the result.
uint8_t* CAllocator::ShrinkUnits(uint8_t* old, int32_t oldNU, int32_t newNU) {
  int32_t i0 = kT.Units2Indx[oldNU - 1], i1 = kT.Units2Indx[newNU - 1];
  if (i0 == i1) return old;
  if (m_FreeList[i1].next) {
    uint8_t* p = RemoveNode(i1);
    memcpy(p, old, U2B(newNU));
    InsertNode(old, i0);
    return p;
  }
  SplitBlock(old, i0, i1);
  return old;
}

void CAllocator::FreeUnits(uint8_t* p, int32_t nu) { InsertNode(p, kT.Units2Indx[nu - 1]); }

// ------------------------------------------------------- the range coder

void CARI::EncodeRange(uint32_t lo, uint32_t hi, uint32_t scale) {
  m_Range /= scale;
  m_Low += lo * m_Range;
  m_Range *= hi - lo;
}

void CARI::EncodeShift(uint32_t lo, uint32_t hi, int shift) {
  m_Range >>= shift;
  m_Low += lo * m_Range;
  m_Range *= hi - lo;
}

// Shifts out the top byte once both ends of the interval share it. A range below 32768 that
// straddles a byte boundary is cut back to end on it, so written bytes need no carry. With low
// 0x12FFFFF0 and range 0x20, the range becomes 0x10 and 0x12 then 0xFF go out.
void CARI::EncoderNormalize() {
  while ((m_Low ^ (m_Low + m_Range)) < kTop ||
         (m_Range < kBot && ((m_Range = (0u - m_Low) & (kBot - 1)), true))) {
    // With a range of 0 the two ends stay equal, so the loop would otherwise run forever. The flag
    // makes the coding loops stop.
    if (!m_Range) {  // cannot shift out of a zero range
      m_Broken = true;
      return;
    }
    m_Out->Put(static_cast<int>(m_Low >> 24));
    m_Range <<= 8;
    m_Low <<= 8;
  }
}

void CARI::EncoderFlush() {
  for (int i = 0; i < 4; ++i) {
    m_Out->Put(static_cast<int>(m_Low >> 24));
    m_Low <<= 8;
  }
}

void CARI::DecoderInit() {
  m_Low = m_Code = 0;
  m_Range = 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) m_Code = (m_Code << 8) | static_cast<uint32_t>(m_In->Get(-1));
}

// Divides the range and returns where the code falls within scale. RemoveSubrange must follow with
// the slot that holds this count, and it multiplies the already divided range, so GetCount must
// not be called twice for one symbol.
uint32_t CARI::GetCount(uint32_t scale) {
  m_Range /= scale;
  if (!m_Range) {
    m_Broken = true;
    return 0;
  }
  return (m_Code - m_Low) / m_Range;
}

uint32_t CARI::GetShiftCount(int shift) {
  m_Range >>= shift;
  if (!m_Range) {
    m_Broken = true;
    return 0;
  }
  return (m_Code - m_Low) / m_Range;
}

void CARI::RemoveSubrange(uint32_t lo, uint32_t hi) {
  m_Low += m_Range * lo;
  m_Range *= hi - lo;
}

void CARI::DecoderNormalize() {
  while ((m_Low ^ (m_Low + m_Range)) < kTop ||
         (m_Range < kBot && ((m_Range = (0u - m_Low) & (kBot - 1)), true))) {
    if (!m_Range) {
      m_Broken = true;
      return;
    }
    m_Code = (m_Code << 8) | static_cast<uint32_t>(m_In->Get(-1));
    m_Range <<= 8;
    m_Low <<= 8;
  }
}

// ------------------------------------------------------------- the model

CPPM::~CPPM() { StopSubAllocator(); }

// An arena of the right size is kept as it is. Pool blocks are keyed by size + 256, the arena plus
// both guard areas.
bool CPPM::StartSubAllocator(uint32_t size) {
  if (m_Block && m_Size == size) return true;
  StopSubAllocator();
  uint8_t* block = CDiffArraySizePool::Get().Take(size + 256);
  if (!block) block = NewArenaBlock(size_t{size} + 264);
  if (!block) {
    fprintf(stderr, "Cannot allocate %u bytes of memory\n", size + 256);
    return false;
  }
  AdoptBlock(block, size, true);
  return true;
}

// The arena starts 128 bytes into its block, with 128 bytes of 0xFF on
// either side.
void CPPM::AdoptBlock(uint8_t* block, uint32_t size, bool own) {
  memset(block, 0xFF, 128);
  memset(block + 128 + size, 0xFF, 128);
  m_Block = block;
  m_Base = block + 128;
  m_Size = size;
  m_OwnBlock = own;
}

// Owned blocks go to the pool for reuse, while caller memory is only forgotten. Pointers into the
// arena are invalid after this, so RestartModel has to run before the model is used again.
void CPPM::StopSubAllocator() {
  if (m_Block && m_OwnBlock) CDiffArraySizePool::Get().Give(m_Block, m_Size + 256);
  m_Block = m_Base = nullptr;
  m_Size = 0;
  m_OwnBlock = false;
}

// The memory must hold size + 256 bytes, because the guard areas lie outside the arena. It stays
// the caller's and must outlive its use by the model.
void CPPM::UseArena(void* memory, uint32_t size) {
  StopSubAllocator();
  AdoptBlock(static_cast<uint8_t*>(memory), size, false);
}

void CPPM::RestartModel() {
  memset(m_CharMask, 0, sizeof(m_CharMask));
  InitSubAllocator();
  // The run length starts below zero, from -2 at order 1 down to -13 at order 12 and above. While
  // it is negative, BinSummOf selects the upper half of its columns.
  m_InitRL = -(m_MaxOrder < 12 ? m_MaxOrder : 12) - 1;
  m_MinContext = m_MaxContext = reinterpret_cast<PpmContext*>(AllocContext());
  m_MinContext->Suffix = 0;
  m_OrderFall = m_MaxOrder;
  // NumStats is the number of symbols minus one, so 255 stands for all 256 bytes. Each starts at
  // frequency 1, and the total of 257 leaves 1 for the escape.
  m_MinContext->NumStats = 255;
  m_MinContext->Flags = 0;
  m_MinContext->SummFreq = 255 + 2;
  m_MinContext->One = PpmState{};
  auto* stats = reinterpret_cast<PpmState*>(AllocUnits(256 / 2));
  m_FoundState = stats;
  m_MinContext->Stats = Ref(stats);
  m_RunLength = m_InitRL;
  m_PrevSuccess = 0;
  for (int i = 0; i < 256; ++i) stats[i] = PpmState{static_cast<uint8_t>(i), 1, 0, 0};
  for (int i = 0; i < 25; ++i)
    for (int k = 0; k < 8; ++k)
      for (int m = 0; m < 64; m += 8)
        m_BinSumm[i][k + m] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
  for (int i = 0; i < 24; ++i)
    for (int k = 0; k < 32; ++k) {
      // Summ >> Shift is the escape estimate, so row i starts at 2 * i + 5.
      m_See[i][k].Shift = kPeriodBits - 4;
      m_See[i][k].Summ = static_cast<uint16_t>((2 * i + 5) << m_See[i][k].Shift);
      m_See[i][k].Count = 7;
    }
}

void CPPM::StartModel() {
  memset(m_CharMask, 0, sizeof(m_CharMask));
  m_EscCount = m_PrintCount = 1;
  m_Restarts = 0;
  m_Broken = false;
  RestartModel();
  // At this shift SeeUpdate leaves the entry alone, and MakeEscFreq returns it with a fixed escape
  // frequency of 1.
  m_DummySee.Shift = kPeriodBits;
  m_DummySee.Summ = 0;
  m_DummySee.Count = 64;
}

// Drops everything learned and lets coding go on, so the caller sees success. The zero m_EscCount
// makes NextContext call ClearMask before the next symbol.
bool CPPM::RestoreModel() {
  // restart from scratch: the only method this program uses
  RestartModel();
  m_EscCount = 0;
  m_PrintCount = 0xFF;
  ++m_Restarts;
  return true;
}

// Reports failure instead of restarting, which ends EncodeFile or DecodeFile. The flag lets
// CPPMDRC tell this case from a finished encoding.
bool CPPM2::RestoreModel() {
  m_OutOfMemory = true;
  return false;
}

// A symbol is masked while its entry equals m_EscCount, so adding one to the counter unmasks all
// of them without touching the table. Once the counter wraps to 0, old entries could match again,
// hence the full clear.
void CPPM::ClearMask() {
  m_EscCount = 1;
  memset(m_CharMask, 0, sizeof(m_CharMask));
  ++m_PrintCount;
}

// Picks an adaptive escape estimate by symbol count, total, suffix size and flags. The estimate r
// is taken out of Summ at once; an escape later adds the whole scale back, so the value falls on
// hits and rises on escapes. The result is at least 1, as a zero width could not be coded.
PpmSee* CPPM::MakeEscFreq(uint32_t* escFreq) {
  PpmContext* mc = m_MinContext;
  if (mc->NumStats != 0xFF && mc->Suffix) {
    unsigned ns = mc->NumStats;
    PpmSee* see = &m_See[kT.QTable[ns + 2] - 3]
                        [(mc->SummFreq > 11 * (ns + 1)) +
                         2 * (2 * ns < static_cast<unsigned>(Ctx(mc->Suffix)->NumStats) +
                                           static_cast<unsigned>(m_NumMasked)) +
                         mc->Flags];
    uint32_t r = see->Summ >> see->Shift;
    see->Summ = static_cast<uint16_t>(see->Summ - r);
    *escFreq = r + (r == 0);
    return see;
  }
  *escFreq = 1;
  return &m_DummySee;
}

// Doubling Summ while raising Shift keeps the estimate the same but makes it react more slowly.
// From shift 3 the first step comes after 7 hits and the next after 24, until shift 7 is reached.
static void SeeUpdate(PpmSee* see) {
  if (see->Shift < kPeriodBits && --see->Count == 0) {
    see->Summ = static_cast<uint16_t>(see->Summ * 2);
    see->Count = static_cast<uint8_t>(3 << see->Shift++);
  }
}

// The context must be binary and have a suffix. The column adds values with separate bits: suffix
// size 0 to 6, last success 1, flags 0x08 and 0x10, and 0x20 for a negative run length, 63 at
// most.
uint16_t* CPPM::BinSummOf(const PpmContext* c) {
  return &m_BinSumm[kT.QTable[c->One.Freq - 1]]
                   [kT.NS2BSIndx[Ctx(c->Suffix)->NumStats] + m_PrevSuccess + c->Flags +
                    ((m_RunLength >> 26) & 0x20)];
}

void CPPM::Rescale() {
  PpmContext* mc = m_MinContext;
  PpmState* stats = StatsOf(mc);
  PpmState* s = m_FoundState;
  // The found state moves to the front while the others keep their order.
  for (; s != stats; --s) SwapStates(&s[0], &s[-1]);
  int32_t oldNS = mc->NumStats, i = mc->NumStats;
  int32_t escFreq = mc->SummFreq - s->Freq;
  // With 1 added, a frequency of 1 halves to 1 and the symbol survives. At the highest order
  // nothing is added, so it becomes 0 and the symbol is dropped below.
  int32_t adder = (m_OrderFall != 0);
  s->Freq = static_cast<uint8_t>((s->Freq + 4 + adder) >> 1);
  int32_t sumFreq = s->Freq;
  do {
    escFreq -= (++s)->Freq;
    s->Freq = static_cast<uint8_t>((s->Freq + adder) >> 1);
    sumFreq += s->Freq;
    // Halving can break the descending order, so each state is inserted back into place. Zero
    // frequencies therefore gather at the end, where the next step counts them.
    if (s[0].Freq > s[-1].Freq) {
      PpmState* s1 = s;
      PpmState tmp = *s1;
      do {
        s1[0] = s1[-1];
      } while (--s1 != stats && tmp.Freq > s1[-1].Freq);
      *s1 = tmp;
    }
  } while (--i);
  if (s->Freq == 0) {
    do {
      ++i;
    } while ((--s)->Freq == 0);
    escFreq += i;
    mc->NumStats = static_cast<uint8_t>(mc->NumStats - i);
    if (mc->NumStats == 0) {
      // The state is copied out first because FreeUnits overwrites the start of the table. One
      // symbol remains, so the context turns binary and its state moves into the context.
      PpmState tmp = *stats;
      tmp.Freq = static_cast<uint8_t>((2 * tmp.Freq + escFreq - 1) / escFreq);
      if (tmp.Freq > kMaxFreq / 3) tmp.Freq = kMaxFreq / 3;
      FreeUnits(reinterpret_cast<uint8_t*>(stats), (oldNS + 2) >> 1);
      mc->One = tmp;
      mc->Stats = 0;
      m_FoundState = &mc->One;
      // Flag 0x04 is dropped here, since in a binary context it would run into the suffix-size
      // part of the BinSummOf column.
      mc->Flags = static_cast<uint8_t>((mc->Flags & 0x10) + 0x08 * (tmp.Symbol >= 0x40));
      return;
    }
    stats = reinterpret_cast<PpmState*>(ShrinkUnits(reinterpret_cast<uint8_t*>(stats),
                                                    (oldNS + 2) >> 1, (mc->NumStats + 2) >> 1));
    mc->Stats = Ref(stats);
    mc->Flags &= ~0x08;
    s = stats;
    i = mc->NumStats;
    mc->Flags |= 0x08 * (s->Symbol >= 0x40);
    do {
      mc->Flags |= 0x08 * ((++s)->Symbol >= 0x40);
    } while (--i);
  }
  // The escape share is halved and rounded up: 5 becomes 3.
  mc->SummFreq = static_cast<uint16_t>(sumFreq + escFreq - (escFreq >> 1));
  mc->Flags |= 0x04;
  m_FoundState = stats;
}

// The state must not be the first in its table, as its predecessor is read. Only a swap calls for
// the limit check: a state that does not pass its predecessor is no higher than a value already
// within kMaxFreq.
void CPPM::Update1(PpmState* s) {
  m_FoundState = s;
  s->Freq += 4;
  m_MinContext->SummFreq += 4;
  if (s[0].Freq > s[-1].Freq) {
    SwapStates(&s[0], &s[-1]);
    m_FoundState = --s;
    if (s->Freq > kMaxFreq) Rescale();
  }
}

void CPPM::Update1First() {
  // Judged before the increment: true when the symbol held at least half of the total.
  m_PrevSuccess = (2 * m_FoundState->Freq >= m_MinContext->SummFreq);
  m_RunLength += m_PrevSuccess;
  m_MinContext->SummFreq += 4;
  if ((m_FoundState->Freq += 4) > kMaxFreq) Rescale();
}

void CPPM::UpdateBin() {
  m_FoundState->Freq = static_cast<uint8_t>(m_FoundState->Freq + (m_FoundState->Freq < 196));
  m_PrevSuccess = 1;
  ++m_RunLength;
}

void CPPM::Update2() {
  m_MinContext->SummFreq += 4;
  if ((m_FoundState->Freq += 4) > kMaxFreq) Rescale();
  ++m_EscCount;
  m_RunLength = m_InitRL;
}

// Turns a text pointer into real contexts. It walks the suffixes, collecting states that still
// point to the same text position, until one leads elsewhere, then builds one binary context per
// collected state, shortest first. With skip set, the caller stores the link in the found state
// itself. Null means memory ran out partway, so the model cannot go on as it is.
PpmContext* CPPM::CreateSuccessors(bool skip, PpmState* s1, PpmContext* c) {
  uint32_t upBranch = m_FoundState->Successor;
  uint8_t fSymbol = m_FoundState->Symbol;
  PpmState* ps[kPpmMaxOrder + 1];
  int32_t numPs = 0;
  if (!skip) ps[numPs++] = m_FoundState;
  while (c->Suffix) {
    PpmState* s;
    c = Ctx(c->Suffix);
    if (s1) {
      s = s1;
      s1 = nullptr;
    } else if (c->NumStats != 0) {
      for (s = StatsOf(c); s->Symbol != fSymbol; ++s) {
      }
      if (s->Freq < kMaxFreq - 9) {
        ++s->Freq;
        ++c->SummFreq;
      }
    } else {
      s = &c->One;
      s->Freq = static_cast<uint8_t>(s->Freq +
                                     (!Ctx(c->Suffix)->NumStats & (s->Freq < 24)));
    }
    if (s->Successor != upBranch) {
      c = Ctx(s->Successor);
      if (numPs == 0) return c;
      break;
    }
    ps[numPs++] = s;
  }
  if (numPs == 0) return c;
  PpmState up;
  // The text byte at the pointer is the symbol that followed last time; it becomes the only symbol
  // of the new contexts, with its successor one byte further on.
  up.Symbol = m_Base[upBranch];
  up.pad = 0;
  up.Successor = upBranch + 1;
  uint8_t flags = static_cast<uint8_t>(0x10 * (fSymbol >= 0x40) + 0x08 * (up.Symbol >= 0x40));
  if (c->NumStats == 0) {
    up.Freq = c->One.Freq;
  } else {
    PpmState* s = StatsOf(c);
    while (s->Symbol != up.Symbol) ++s;
    // Scales the inherited frequency to the symbol's share in the shorter context. With frequency
    // 21, total 30 and NumStats 3, cf is 20 and s0 is 7, so the new frequency is 1 + 31 / 7 = 5.
    uint32_t cf = s->Freq - 1u;
    uint32_t s0 = c->SummFreq - c->NumStats - cf;
    up.Freq = static_cast<uint8_t>(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((cf + 2 * s0 - 3) / s0)));
  }
  do {
    auto* c1 = reinterpret_cast<PpmContext*>(AllocContext());
    if (!c1) return nullptr;
    c1->NumStats = 0;
    c1->Flags = flags;
    c1->SummFreq = 0;
    c1->One = up;
    c1->Stats = 0;
    c1->Suffix = Ref(c);
    ps[--numPs]->Successor = Ref(c1);
    c = c1;
  } while (numPs != 0);
  return c;
}

// Handles a found state without a successor: it and each suffix state also lacking one get the
// current text position, and m_OrderFall rises each time. The walk ends at a state that has a
// successor, or at the root, which is returned itself.
PpmContext* CPPM::ReduceOrder(PpmState* s1, PpmContext* c) {
  PpmState* s = nullptr;
  PpmContext* c1 = c;
  uint32_t upBranch = Ref(m_Text);
  uint8_t sym = m_FoundState->Symbol;
  m_FoundState->Successor = upBranch;
  ++m_OrderFall;
  for (;;) {
    if (s1) {
      c = Ctx(c->Suffix);
      s = s1;
      s1 = nullptr;
    } else {
      if (!c->Suffix) return c;
      c = Ctx(c->Suffix);
      if (c->NumStats) {
        s = StatsOf(c);
        while (s->Symbol != sym) ++s;
        if (s->Freq < kMaxFreq - 9) {
          s->Freq += 2;
          c->SummFreq += 2;
        }
      } else {
        s = &c->One;
        s->Freq = static_cast<uint8_t>(s->Freq + (s->Freq < 32));
      }
    }
    if (s->Successor) break;
    s->Successor = upBranch;
    ++m_OrderFall;
  }
  // Text lies below the units, so an offset up to the current text end is a text pointer and needs
  // real contexts first. m_FoundState is swapped for the call, because CreateSuccessors works from
  // it.
  if (s->Successor <= upBranch) {
    PpmState* s2 = m_FoundState;
    m_FoundState = s;
    PpmContext* successor = CreateSuccessors(false, nullptr, c);
    s->Successor = successor ? Ref(successor) : 0;
    m_FoundState = s2;
  }
  if (m_OrderFall == 1 && c1 == m_MaxContext) {
    m_FoundState->Successor = s->Successor;
    --m_Text;
  }
  return s->Successor ? Ctx(s->Successor) : nullptr;
}

// Adds the coded symbol to the contexts that escaped and finds the next context. Allocation
// failures go to RestoreModel, whose result decides whether coding continues.
bool CPPM::UpdateModel() {
  PpmState* fs = m_FoundState;
  uint8_t fSymbol = fs->Symbol;
  uint32_t fFreq = fs->Freq;
  uint32_t fSuccessor = fs->Successor;
  PpmState* s = nullptr;
  if (fFreq < kMaxFreq / 4 && m_MinContext->Suffix) {
    PpmContext* c = Ctx(m_MinContext->Suffix);
    if (c->NumStats == 0) {
      s = &c->One;
      if (s->Freq < 32) ++s->Freq;
    } else {
      s = StatsOf(c);
      if (s->Symbol != fSymbol) {
        do {
          ++s;
        } while (s->Symbol != fSymbol);
        if (s[0].Freq >= s[-1].Freq) {
          SwapStates(&s[0], &s[-1]);
          --s;
        }
      }
      if (s->Freq < kMaxFreq - 9) {
        s->Freq += 2;
        c->SummFreq += 2;
      }
    }
  }
  // No context escaped here, so there is nothing to add the symbol to. NextContext has already
  // taken the case of a real context, so this successor is a text pointer.
  if (m_OrderFall == 0 && fSuccessor) {
    PpmContext* cs = CreateSuccessors(true, s, m_MinContext);
    if (!cs) {
      fs->Successor = 0;
      return RestoreModel();
    }
    fs->Successor = Ref(cs);
    m_MaxContext = m_MinContext = cs;
    return true;
  }
  *m_Text++ = fSymbol;
  uint32_t successor = Ref(m_Text);
  if (m_Text >= m_UnitsStart) return RestoreModel();
  if (!fSuccessor) {
    PpmContext* cs = ReduceOrder(s, m_MinContext);
    if (!cs) return RestoreModel();
    fSuccessor = Ref(cs);
  } else if (!IsContext(fSuccessor)) {
    PpmContext* cs = CreateSuccessors(false, s, m_MinContext);
    if (!cs) return RestoreModel();
    fSuccessor = Ref(cs);
  }
  // Back at the highest order, the new states link straight to the context and the text byte is
  // not needed. When both contexts are equal, ReduceOrder may have taken that byte back already,
  // so it is not removed here.
  if (--m_OrderFall == 0) {
    successor = fSuccessor;
    m_Text -= (m_MaxContext != m_MinContext);
  }
  uint32_t ns = m_MinContext->NumStats;
  uint32_t s0 = m_MinContext->SummFreq - ns - fFreq;
  uint8_t flag = static_cast<uint8_t>(0x08 * (fSymbol >= 0x40));
  for (PpmContext* c = m_MaxContext; c != m_MinContext; c = Ctx(c->Suffix)) {
    uint32_t ns1 = c->NumStats;
    if (ns1 != 0) {
      // An odd NumStats means an even number of states, two to a unit, so the table is full. With
      // NumStats 3, four states fill 2 units and a third unit is needed.
      if (ns1 & 1) {
        uint8_t* p = ExpandUnits(m_Base + c->Stats, static_cast<int32_t>((ns1 + 1) >> 1));
        if (!p) return RestoreModel();
        c->Stats = Ref(p);
      }
      c->SummFreq = static_cast<uint16_t>(c->SummFreq + (3 * ns1 + 1 < ns));
    } else {
      auto* p = reinterpret_cast<PpmState*>(AllocUnits(1));
      if (!p) return RestoreModel();
      *p = c->One;
      c->Stats = Ref(p);
      if (p->Freq < kMaxFreq / 4 - 1)
        p->Freq = static_cast<uint8_t>(p->Freq * 2);
      else
        p->Freq = kMaxFreq - 4;
      // m_InitEsc was set by the binary escape that brought the coder here; it becomes the first
      // escape share of the new table.
      c->SummFreq = static_cast<uint16_t>(p->Freq + m_InitEsc + (ns > 2));
    }
    // Chooses the new symbol's frequency, 1 to 7, from its weight in the shorter context. With
    // fFreq 10, s0 37 and SummFreq 14, cf is 400 and sf is 51; 400 is not below 306, so the
    // frequency is 4 and SummFreq becomes 18.
    uint32_t cf = 2 * fFreq * (c->SummFreq + 6u);
    uint32_t sf = s0 + c->SummFreq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c->SummFreq += 4;
    } else {
      cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
      c->SummFreq = static_cast<uint16_t>(c->SummFreq + cf);
    }
    PpmState* added = StatsOf(c) + ns1 + 1;
    added->Successor = successor;
    added->Symbol = fSymbol;
    added->Freq = static_cast<uint8_t>(cf);
    added->pad = 0;
    c->Flags |= flag;
    c->NumStats = static_cast<uint8_t>(ns1 + 1);
  }
  m_MaxContext = m_MinContext = Ctx(fSuccessor);
  return true;
}

// After a symbol: straight on at the highest order, else the model update.
bool CPPM::NextContext() {
  // The shortcut skips the mask check without harm: m_EscCount moves only after an escape, and an
  // escape leaves m_OrderFall above 0.
  uint32_t successor = m_FoundState->Successor;
  if (m_OrderFall == 0 && successor && IsContext(successor)) {
    m_MinContext = m_MaxContext = Ctx(successor);
    return true;
  }
  if (!UpdateModel()) return false;
  if (m_EscCount == 0) ClearMask();
  return true;
}

// An escape from the first context tried: all its symbols are masked below.
void CPPM::EscapeFirst() {
  PpmState* s = StatsOf(m_MinContext);
  for (int32_t i = m_MinContext->NumStats; i >= 0; --i) m_CharMask[s[i].Symbol] = m_EscCount;
  m_NumMasked = m_MinContext->NumStats;
  m_FoundState = nullptr;
}

// A symbol of -1, the end of input, matches no state, so it escapes from each context in turn.
void CPPM::EncodeSymbol1(int symbol) {
  PpmContext* mc = m_MinContext;
  PpmState* s = StatsOf(mc);
  uint32_t scale = mc->SummFreq;
  if (s->Symbol == symbol) {
    EncodeRange(0, s->Freq, scale);
    m_FoundState = s;
    Update1First();
    return;
  }
  m_PrevSuccess = 0;
  uint32_t lo = s->Freq;
  int32_t i = mc->NumStats;
  while ((++s)->Symbol != symbol) {
    lo += s->Freq;
    if (--i == 0) {
      EscapeFirst();
      EncodeRange(lo, scale, scale);
      return;
    }
  }
  EncodeRange(lo, lo + s->Freq, scale);
  Update1(s);
}

void CPPM::EncodeBinSymbol(int symbol) {
  PpmContext* mc = m_MinContext;
  PpmState* rs = &mc->One;
  // The entry is the chance of a hit out of 16384 and is used before it is adapted. From 8594, a
  // hit gives 8594 + 128 - 67 = 8655 and a miss gives 8527, for which kExpEscape[8] sets m_InitEsc
  // to 4.
  uint16_t* bs = BinSummOf(mc);
  if (rs->Symbol == symbol) {
    EncodeShift(0, *bs, kTotBits);
    *bs = static_cast<uint16_t>(*bs + kInterval - ((*bs + 32) >> 7));
    m_FoundState = rs;
    UpdateBin();
  } else {
    EncodeShift(*bs, kBinScale, kTotBits);
    *bs = static_cast<uint16_t>(*bs - ((*bs + 32) >> 7));
    m_InitEsc = kExpEscape[*bs >> 10];
    m_CharMask[rs->Symbol] = m_EscCount;
    m_NumMasked = m_PrevSuccess = 0;
    m_FoundState = nullptr;
  }
}

// The unmasked states of the current context in order, at most the
// NumStats - NumMasked that the masking leaves.
int32_t CPPM::Unmasked(PpmState** out) {
  PpmContext* mc = m_MinContext;
  int32_t want = mc->NumStats - m_NumMasked, n = 0;
  PpmState* s = StatsOf(mc);
  for (int32_t i = mc->NumStats + 1; i > 0 && n < want; --i, ++s)
    if (m_CharMask[s->Symbol] != m_EscCount) out[n++] = s;
  return n;
}

void CPPM::EncodeSymbol2(int symbol) {
  PpmContext* mc = m_MinContext;
  uint32_t escFreq;
  PpmSee* see = MakeEscFreq(&escFreq);
  PpmState* ps[256];
  int32_t n = Unmasked(ps);
  PpmState* found = nullptr;
  uint32_t sum = 0, lo = 0;
  // The loop goes on after a match, because the scale needs the sum of all unmasked frequencies.
  for (int32_t k = 0; k < n; ++k) {
    if (ps[k]->Symbol == symbol) {
      found = ps[k];
      lo = sum;
    }
    sum += ps[k]->Freq;
  }
  if (found) {
    EncodeRange(lo, lo + found->Freq, sum + escFreq);
    SeeUpdate(see);
    m_FoundState = found;
    Update2();
    return;
  }
  EncodeRange(sum, sum + escFreq, sum + escFreq);
  see->Summ = static_cast<uint16_t>(see->Summ + sum + escFreq);
  for (int32_t k = 0; k < n; ++k) m_CharMask[ps[k]->Symbol] = m_EscCount;
  // This context's symbols are now all masked, either here or by a longer context, so its NumStats
  // describes the whole mask.
  m_NumMasked = mc->NumStats;
}

void CPPM::DecodeSymbol1() {
  PpmContext* mc = m_MinContext;
  PpmState* s = StatsOf(mc);
  uint32_t scale = mc->SummFreq;
  uint32_t count = GetCount(scale);
  uint32_t hi = s->Freq;
  if (count < hi) {
    RemoveSubrange(0, hi);
    m_FoundState = s;
    Update1First();
    return;
  }
  m_PrevSuccess = 0;
  int32_t i = mc->NumStats;
  // When i reaches 0, hi holds the sum of all the symbols and the count lies above it, which is
  // the escape.
  while ((hi += (++s)->Freq) <= count) {
    if (--i == 0) {
      EscapeFirst();
      RemoveSubrange(hi, scale);
      return;
    }
  }
  RemoveSubrange(hi - s->Freq, hi);
  Update1(s);
}

void CPPM::DecodeBinSymbol() {
  PpmContext* mc = m_MinContext;
  PpmState* rs = &mc->One;
  uint16_t* bs = BinSummOf(mc);
  if (GetShiftCount(kTotBits) < *bs) {
    RemoveSubrange(0, *bs);
    *bs = static_cast<uint16_t>(*bs + kInterval - ((*bs + 32) >> 7));
    m_FoundState = rs;
    UpdateBin();
  } else {
    RemoveSubrange(*bs, kBinScale);
    *bs = static_cast<uint16_t>(*bs - ((*bs + 32) >> 7));
    m_InitEsc = kExpEscape[*bs >> 10];
    m_CharMask[rs->Symbol] = m_EscCount;
    m_NumMasked = m_PrevSuccess = 0;
    m_FoundState = nullptr;
  }
}

void CPPM::DecodeSymbol2() {
  PpmContext* mc = m_MinContext;
  uint32_t escFreq;
  PpmSee* see = MakeEscFreq(&escFreq);
  PpmState* ps[256];
  int32_t n = Unmasked(ps);
  uint32_t sum = 0;
  for (int32_t k = 0; k < n; ++k) sum += ps[k]->Freq;
  uint32_t scale = sum + escFreq;
  uint32_t count = GetCount(scale);
  if (count < sum) {
    uint32_t hi = 0;
    int32_t k = 0;
    while ((hi += ps[k]->Freq) <= count) ++k;  // count < sum: k stays below n
    RemoveSubrange(hi - ps[k]->Freq, hi);
    SeeUpdate(see);
    m_FoundState = ps[k];
    Update2();
    return;
  }
  RemoveSubrange(sum, scale);
  see->Summ = static_cast<uint16_t>(see->Summ + scale);
  for (int32_t k = 0; k < n; ++k) m_CharMask[ps[k]->Symbol] = m_EscCount;
  m_NumMasked = mc->NumStats;
}

// Codes each byte in the longest context and moves to shorter ones on escapes. The end is coded as
// an escape out of the root, so no length is stored. If the model stops early, the output is still
// flushed but covers only part of the input.
void CPPM::EncodeFile(CCodecStream* out, CCodecStream* in) {
  m_Out = out;
  m_In = in;
  EncoderInit();
  StartModel();
  for (;;) {
    int c = in->Get(-1);
    if (m_MinContext->NumStats)
      EncodeSymbol1(c);
    else
      EncodeBinSymbol(c);
    while (!m_FoundState) {
      EncoderNormalize();
      do {
        ++m_OrderFall;
        m_MinContext = m_MinContext->Suffix ? Ctx(m_MinContext->Suffix) : nullptr;
        if (!m_MinContext) goto stop;
      } while (m_MinContext->NumStats == m_NumMasked);
      EncodeSymbol2(c);
    }
    if (!NextContext()) break;
    EncoderNormalize();
    if (m_Broken) break;
  }
stop:
  EncoderFlush();
}

bool CPPM::DecodeFile(CCodecStream* out, CCodecStream* in) {
  m_Out = out;
  m_In = in;
  DecoderInit();
  StartModel();
  for (;;) {
    if (m_MinContext->NumStats)
      DecodeSymbol1();
    else
      DecodeBinSymbol();
    while (!m_FoundState) {
      DecoderNormalize();
      do {
        ++m_OrderFall;
        m_MinContext = m_MinContext->Suffix ? Ctx(m_MinContext->Suffix) : nullptr;
        if (!m_MinContext) return !m_Broken;
      } while (m_MinContext->NumStats == m_NumMasked);
      DecodeSymbol2();
    }
    // The symbol is written before NextContext, which can restart the model and reuse the memory
    // m_FoundState points to.
    out->Put(m_FoundState->Symbol);
    if (out->Overflowed() || m_Broken) return false;
    if (!NextContext()) return false;
    DecoderNormalize();
  }
}

// ------------------------------------------------------------ PPMd codecs

CPPMD::~CPPMD() { Done(); }

// Encoding and decoding use different sizes: 5 gives 5242880 bytes for encoding and 13981184 for
// decoding. The decoding product is computed in int32_t, so mib may not exceed 63.
uint32_t CPPMD::ArenaBytes(int32_t mib, bool forEncoding) {
  if (forEncoding) return static_cast<uint32_t>(mib) * 1048576u;
  int32_t sz = (mib * 33554432) / 12;
  return static_cast<uint32_t>((sz & ~255) + 256);
}

std::unique_ptr<CPPM> CPPMD::NewModel() { return std::make_unique<CPPM>(m_Order, m_Restart); }

std::unique_ptr<CPPM> CPPMD2::NewModel() { return std::make_unique<CPPM2>(m_Order, m_Restart); }

bool CPPMD2::RanOutOfMemory() const {
  auto* m = dynamic_cast<CPPM2*>(m_Model.get());
  return m && m->OutOfMemory();
}

bool CPPMD::Init(bool forEncoding) {
  Done();
  m_ForEncoding = forEncoding;
  m_Model = NewModel();
  return AllocMemory();
}

// The memory must hold ArenaBytes for the same direction plus 256 bytes for the guard areas.
bool CPPMD::InitWithMemory(bool forEncoding, void* memory) {
  Done();
  m_ForEncoding = forEncoding;
  m_Model = std::make_unique<CPPM>(m_Order, m_Restart);
  m_Model->UseArena(memory, ArenaBytes(m_MiB, forEncoding));
  m_CallerMemory = true;
  return true;
}

// Gets an arena again after ReleaseMemory, or keeps the caller's if one is in place. Needs the
// model that Init creates.
bool CPPMD::AllocMemory() {
  if (!m_Model) return false;
  if (m_CallerMemory && m_Model->HasArena()) return true;
  m_CallerMemory = false;
  return m_Model->StartSubAllocator(ArenaBytes(m_MiB, m_ForEncoding));
}

void CPPMD::ReleaseMemory() {
  if (m_Model && !m_CallerMemory) m_Model->StopSubAllocator();
}

void CPPMD::UseMemory(void* memory) {
  if (!m_Model) return;
  m_Model->UseArena(memory, ArenaBytes(m_MiB, m_ForEncoding));
  m_CallerMemory = true;
}

void CPPMD::Done() {
  if (!m_Model) return;
  m_Model.reset();
  m_CallerMemory = false;
}

// Returns true even if the model stopped for lack of memory; RanOutOfMemory tells the difference.
// The flag is cleared first so that an earlier run does not count.
bool CPPMD::Encode(CCodecStream* out, CCodecStream* in) {
  if (!m_Model || !m_Model->HasArena()) return false;
  if (auto* m2 = dynamic_cast<CPPM2*>(m_Model.get())) m2->ClearOutOfMemory();
  m_Model->EncodeFile(out, in);
  return true;
}

bool CPPMD::Decode(CCodecStream* out, CCodecStream* in) {
  if (!m_Model || !m_Model->HasArena()) return false;
  return m_Model->DecodeFile(out, in);
}

// ------------------------------------------------------------------ "RC1"

namespace {
constexpr int32_t kLgTotal = CQsModel::kLgTotal;
constexpr int32_t kEndSymbol = CQsModel::kSymbols - 1;
constexpr uint32_t kRcTop = 1u << 31;
constexpr uint32_t kRcBottom = kRcTop >> 8;
constexpr int kRcShiftBits = 23;
constexpr int kRcExtraBits = 7;
}  // namespace

void CQsModel::Init(bool withSearch) {
  cf = std::make_unique<uint32_t[]>(kSymbols + 1);
  newf = std::make_unique<uint32_t[]>(kSymbols + 1);
  search.reset();
  if (withSearch) search = std::make_unique<uint32_t[]>((1 << kTableShift) + 1);
}

void CQsModel::Reset() {
  cf[kSymbols] = 1u << kLgTotal;
  cf[0] = 0;
  // GetSymbol reads the entry after its bucket, so the last bucket needs this closing one.
  if (search) search[1 << kTableShift] = kSymbols - 1;
  rescale = kSymbols >> 4 | 2;
  nextLeft = 0;
  uint32_t initval = cf[kSymbols] / kSymbols;
  int32_t end = static_cast<int32_t>(cf[kSymbols] % kSymbols);
  for (int32_t i = 0; i < kSymbols; ++i) newf[i] = initval + (i < end);
  Rescale();
}

// Turns the counts in newf into the cumulative table cf, then halves them and spreads the freed
// total over the next updates. The counts must add up to 1 << kLgTotal; the check against newf[0]
// ends the process if they do not.
void CQsModel::Rescale() {
  if (nextLeft) {  // the remainder's share first
    ++incr;
    left = nextLeft;
    nextLeft = 0;
    return;
  }
  if (rescale < targetRescale) {
    rescale <<= 1;
    if (rescale > targetRescale) rescale = targetRescale;
  }
  int32_t c = static_cast<int32_t>(cf[kSymbols]);
  int32_t missing = c;
  for (int32_t i = kSymbols - 1; i; --i) {
    int32_t tmp = static_cast<int32_t>(newf[i]);
    c -= tmp;
    cf[i] = static_cast<uint32_t>(c);
    // Setting the low bit keeps counts above zero, so no symbol becomes impossible to code.
    tmp = tmp >> 1 | 1;
    missing -= tmp;
    newf[i] = static_cast<uint32_t>(tmp);
  }
  if (c != static_cast<int32_t>(newf[0])) {
    fprintf(stderr, "BUG: rescaling left %d total frequency\n", c);
    exit(1);
  }
  newf[0] = newf[0] >> 1 | 1;
  missing -= static_cast<int32_t>(newf[0]);
  // Shares out missing exactly: with 1000 over 18 updates, 8 add 55 and the other 10 add 56.
  incr = missing / rescale;
  nextLeft = missing % rescale;
  left = rescale - nextLeft;
  if (search) {
    const int shift = kLgTotal - kTableShift;
    // Going down through the symbols, lower ones overwrite shared buckets, so each entry ends as
    // the symbol at the start of its bucket.
    for (int32_t i = kSymbols; i;) {
      int32_t last = static_cast<int32_t>((cf[i] - 1) >> shift);
      --i;
      for (int32_t first = static_cast<int32_t>(cf[i] >> shift); first <= last; ++first)
        search[first] = static_cast<uint32_t>(i);
    }
  }
}

// The symbol lies between the entries of this bucket and the next, and a binary search in cf finds
// it. Only a model set up with search can do this, so CRC::Decode checks for it.
int32_t CQsModel::GetSymbol(uint32_t ltf) const {
  const uint32_t* t = search.get() + (ltf >> (kLgTotal - kTableShift));
  int32_t lo = static_cast<int32_t>(t[0]);
  int32_t hi = static_cast<int32_t>(t[1]) + 1;
  while (lo + 1 < hi) {
    int32_t mid = (lo + hi) >> 1;
    if (ltf < cf[mid])
      hi = mid;
    else
      lo = mid;
  }
  return lo;
}

bool CRC::Init(bool forEncoding) {
  m_ForEncoding = forEncoding;
  m_Model.Init(!forEncoding);
  m_Ready = true;
  return true;
}

void CRC::Done() {
  m_Model.cf.reset();
  m_Model.newf.reset();
  m_Model.search.reset();
  m_Ready = false;
}

void CRC::StartEncoding() {
  m_RcLow = 0;
  m_RcRange = kRcTop;
  m_RcBuffer = 0;  // the start character
  m_RcHelp = 0;
  m_RcBytes = 0;
}

// Holds back the last byte and counts the 0xFF bytes after it, since a later carry could still
// change them. When a carry comes, the held byte goes up by one and the counted bytes go out as 0.
void CRC::Normalize(CCodecStream* out) {
  while (m_RcRange <= kRcBottom) {
    if (m_RcLow < 0xFFu << kRcShiftBits) {  // no carry possible
      out->Put(m_RcBuffer);
      for (; m_RcHelp; --m_RcHelp) out->Put(0xFF);
      m_RcBuffer = static_cast<uint8_t>(m_RcLow >> kRcShiftBits);
    } else if (m_RcLow & kRcTop) {  // the carry arrived
      out->Put(m_RcBuffer + 1);
      for (; m_RcHelp; --m_RcHelp) out->Put(0);
      m_RcBuffer = static_cast<uint8_t>(m_RcLow >> kRcShiftBits);
    } else {  // a carry may still come
      ++m_RcHelp;
    }
    m_RcRange <<= 8;
    m_RcLow = (m_RcLow << 8) & (kRcTop - 1);
    ++m_RcBytes;
  }
}

void CRC::EncodeShift(CCodecStream* out, uint32_t syf, uint32_t ltf) {
  Normalize(out);
  uint32_t r = m_RcRange >> kLgTotal;
  uint32_t tmp = r * ltf;
  m_RcLow += tmp;
  // The symbol at the top of the table also takes what the shift rounded off, so no part of the
  // range is wasted. DecodeUpdate does the same.
  if ((ltf + syf) >> kLgTotal)
    m_RcRange -= tmp;
  else
    m_RcRange = r * syf;
}

void CRC::DoneEncoding(CCodecStream* out) {
  Normalize(out);
  m_RcBytes += 5;
  uint32_t tmp;
  // The low 24 bits of the byte count follow as the last three bytes, and the decoder reads them
  // as part of the code. If they are too small to reach the low end of the interval, the byte
  // before them is raised by one.
  if ((m_RcLow & (kRcBottom - 1)) < ((m_RcBytes & 0xFFFFFFu) >> 1))
    tmp = m_RcLow >> kRcShiftBits;
  else
    tmp = (m_RcLow >> kRcShiftBits) + 1;
  if (tmp > 0xFF) {
    out->Put(m_RcBuffer + 1);
    for (; m_RcHelp; --m_RcHelp) out->Put(0);
  } else {
    out->Put(m_RcBuffer);
    for (; m_RcHelp; --m_RcHelp) out->Put(0xFF);
  }
  out->Put(static_cast<int>(tmp & 0xFF));
  out->Put(static_cast<int>((m_RcBytes >> 16) & 0xFF));
  out->Put(static_cast<int>((m_RcBytes >> 8) & 0xFF));
  out->Put(static_cast<int>(m_RcBytes & 0xFF));
}

void CRC::StartDecoding(CCodecStream* in) {
  in->Get(255);  // the start character
  m_RcBuffer = static_cast<uint8_t>(in->Get(255));
  // The state has 31 bits, so code bytes straddle its byte boundaries: 7 bits are used now and the
  // last bit at the next shift. The small range makes the first DecoderNormalize load three more
  // bytes.
  m_RcLow = m_RcBuffer >> (8 - kRcExtraBits);
  m_RcRange = 1u << kRcExtraBits;
}

void CRC::DecoderNormalize(CCodecStream* in) {
  while (m_RcRange <= kRcBottom) {
    m_RcLow = (m_RcLow << 8) | ((m_RcBuffer << kRcExtraBits) & 0xFF);
    m_RcBuffer = static_cast<uint8_t>(in->Get(255));
    m_RcLow |= m_RcBuffer >> (8 - kRcExtraBits);
    m_RcRange <<= 8;
  }
}

uint32_t CRC::DecodeShift(CCodecStream* in) {
  DecoderNormalize(in);
  m_RcHelp = m_RcRange >> kLgTotal;
  uint32_t tmp = m_RcLow / m_RcHelp;
  // The part of the range left by rounding belongs to the last symbol, so a result past the table
  // is clamped to its last position. m_RcHelp keeps the step for DecodeUpdate, which must come
  // next.
  return (tmp >> kLgTotal) ? (1u << kLgTotal) - 1 : tmp;
}

void CRC::DecodeUpdate(uint32_t syf, uint32_t ltf) {
  uint32_t tmp = m_RcHelp * ltf;
  m_RcLow -= tmp;
  if (ltf + syf < (1u << kLgTotal))
    m_RcRange = m_RcHelp * syf;
  else
    m_RcRange -= tmp;
}

bool CRC::Encode(CCodecStream* out, CCodecStream* in) {
  if (!m_Ready) return false;
  m_Model.Reset();
  StartEncoding();
  for (;;) {
    int c = in->Get(-1);
    int32_t sym = c < 0 ? kEndSymbol : c;
    uint32_t ltf = m_Model.cf[sym];
    EncodeShift(out, m_Model.cf[sym + 1] - ltf, ltf);
    m_Model.Update(sym);
    if (c < 0) break;
  }
  DoneEncoding(out);
  return true;
}

bool CRC::Decode(CCodecStream* out, CCodecStream* in) {
  if (!m_Ready || !m_Model.search) return false;
  m_Model.Reset();
  StartDecoding(in);
  for (;;) {
    int32_t sym = m_Model.GetSymbol(DecodeShift(in));
    uint32_t ltf = m_Model.cf[sym];
    DecodeUpdate(m_Model.cf[sym + 1] - ltf, ltf);
    if (sym == kEndSymbol) break;
    out->Put(sym);
    if (out->Overflowed()) return false;
    m_Model.Update(sym);
  }
  DecoderNormalize(in);
  return true;
}

// ---------------------------------------------------------------- "PPM RC"

CPPMDRC::CPPMDRC(int32_t initialMode) : m_Mode(initialMode ? 1 : 0) {
  m_Inner = NewInner(m_Mode);
}

std::unique_ptr<CAbstractCodec> CPPMDRC::NewInner(int32_t mode) {
  if (mode) return std::make_unique<CRC>();
  return std::make_unique<CPPMD2>(2, 5, 0);
}

bool CPPMDRC::Init(bool forEncoding) {
  m_ForEncoding = forEncoding;
  return m_Inner->Init(forEncoding);
}

bool CPPMDRC::InitWithMemory(bool forEncoding, void* memory) {
  m_ForEncoding = forEncoding;
  return m_Inner->InitWithMemory(forEncoding, memory);
}

void CPPMDRC::Done() { m_Inner->Done(); }

// The new coder is set up for the last direction given to Init, but with its own memory: a block
// passed to InitWithMemory is not handed on.
void CPPMDRC::SetMode(int32_t mode) {
  mode = mode ? 1 : 0;
  if (mode == m_Mode) return;
  KVF_Printf(4, mode ? "Switch coder from PPMd to RC.\n" : "Switch coder from RC to PPMd.\n");
  m_Inner->Done();
  m_Inner = NewInner(mode);
  m_Mode = mode;
  m_Inner->Init(m_ForEncoding);
}

// If the context model runs out of memory, both streams are rewound and the whole input is encoded
// again by CRC. The switch lasts, and the mode is not written to the output, so the caller has to
// keep it and set the same one before Decode.
bool CPPMDRC::Encode(CCodecStream* out, CCodecStream* in) {
  if (!m_Inner->Encode(out, in)) return false;
  if (m_Mode == 1) return true;
  if (!static_cast<CPPMD2*>(m_Inner.get())->RanOutOfMemory()) return true;
  SetMode(1);
  out->Rewind();
  in->Rewind();
  return m_Inner->Encode(out, in);
}

bool CPPMDRC::Decode(CCodecStream* out, CCodecStream* in) { return m_Inner->Decode(out, in); }

}  // namespace loader
