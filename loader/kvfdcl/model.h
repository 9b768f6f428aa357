// The block codecs: PPMd var.I over 40-byte memory units with its carry-less
// range coder, the order-0 range coder with the quasistatic frequency model
// ("RC1"), the "PPM RC" codec that falls back from the first to the second,
// and the process-wide pool of model arenas. Nothing here knows the file
// format: a codec turns one block into one self-contained stream and back.
#pragma once

#include <stdint.h>

#include <memory>

#include "loader/base/base.h"

namespace loader {

// One side of an Encode or Decode call. Writing counts every byte and stores
// it only while count <= limit; reading counts every byte and yields the end
// value once count passes limit.
struct CCodecStream {
  int32_t count = 0;
  int32_t limit = 0;
  uint8_t* cur = nullptr;
  uint8_t* start = nullptr;

  static CCodecStream Output(void* buffer, int32_t capacity) {
    CCodecStream s;
    s.limit = capacity;
    s.cur = s.start = static_cast<uint8_t*>(buffer);
    return s;
  }
  static CCodecStream Input(const void* data, int32_t size) {
    return Output(const_cast<void*>(data), size);
  }
  void Put(int c) {
    if (++count <= limit) *cur++ = static_cast<uint8_t>(c);
  }
  int Get(int endValue) { return ++count <= limit ? *cur++ : endValue; }
  void Rewind() {
    count = 0;
    cur = start;
  }
  bool Overflowed() const { return count > limit; }
  int32_t Length() const { return static_cast<int32_t>(cur - start); }
};

// Encode and Decode report false for a codec without its arena and for a
// stream that decodes past its output limit (damaged); the caller fails the
// block. An encoder's overflow of the output is the caller's to see (count >
// limit).
class CAbstractCodec {
 public:
  virtual ~CAbstractCodec() = default;
  virtual bool Init(bool forEncoding) = 0;
  virtual bool InitWithMemory(bool forEncoding, void* memory) = 0;
  virtual bool Encode(CCodecStream* out, CCodecStream* in) = 0;
  virtual bool Decode(CCodecStream* out, CCodecStream* in) = 0;
  virtual void Done() = 0;
  virtual void SetMode(int32_t mode) = 0;
  virtual int32_t GetMode() = 0;
  virtual void ReleaseMemory() = 0;
  virtual bool AllocMemory() = 0;
  virtual void UseMemory(void* memory) = 0;
};

// Arenas given back by codecs, reused by the next codec asking for exactly
// the same size; freed only when the process ends. One per process.
class CDiffArraySizePool {
 public:
  struct CMemBlck {
    uint8_t* start;
    uint32_t size;
  };
  static CDiffArraySizePool& Get();
  // A pooled block of exactly size bytes, else null.
  uint8_t* Take(uint32_t size);
  void Give(uint8_t* start, uint32_t size);
  int32_t Count();

 private:
  CDiffArraySizePool() = default;
  CCritSect m_Lock;
  TList<CMemBlck> m_Blocks{16, "codec arenas"};
};

// Test seam: the allocation of new arena blocks (null restores malloc).
using ArenaAllocFn = void* (*)(size_t bytes);
void SetArenaAllocator(ArenaAllocFn fn);

// ------------------------------------------------------------------ PPMd

constexpr int32_t kPpmUnitSize = 40;
constexpr int32_t kPpmIndexes = 38;
constexpr int32_t kPpmMaxOrder = 64;

struct PpmState {
  uint8_t Symbol;
  uint8_t Freq;
  uint16_t pad;
  uint32_t Successor;  // arena offset: a context, a text position, or 0
};
struct PpmContext {
  uint8_t NumStats;  // symbols - 1; 0 is a binary context holding One
  uint8_t Flags;
  uint16_t SummFreq;
  PpmState One;
  uint32_t Stats;
  uint32_t Suffix;
};
static_assert(sizeof(PpmContext) <= kPpmUnitSize);
static_assert(2 * sizeof(PpmState) <= kPpmUnitSize);

struct PpmSee {
  uint16_t Summ;
  uint8_t Shift;
  uint8_t Count;
};

// The sub-allocator: the text area grows up from the arena's start, units
// of 40 bytes are handed out from the area above it.
class CAllocator {
 public:
  uint32_t ArenaSize() const { return m_Size; }
  bool HasArena() const { return m_Base != nullptr; }

 protected:
  struct FreeHead {
    uint32_t stamp;
    uint32_t next;
  };
  void InitSubAllocator();
  uint8_t* AllocContext();
  uint8_t* AllocUnits(int32_t nu);
  uint8_t* AllocUnitsRare(int32_t indx);
  uint8_t* ExpandUnits(uint8_t* old, int32_t oldNU);
  uint8_t* ShrinkUnits(uint8_t* old, int32_t oldNU, int32_t newNU);
  void FreeUnits(uint8_t* p, int32_t nu);
  void InsertNode(uint8_t* p, int32_t indx);
  uint8_t* RemoveNode(int32_t indx);
  void SplitBlock(uint8_t* p, int32_t oldIndx, int32_t newIndx);
  void GlueFreeBlocks();
  uint32_t Ref(const void* p) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - m_Base);
  }

  uint8_t* m_Block = nullptr;  // the allocation: 128 guard bytes, arena, guard
  uint8_t* m_Base = nullptr;   // the arena
  uint32_t m_Size = 0;
  bool m_OwnBlock = false;
  uint8_t* m_Text = nullptr;
  uint8_t* m_UnitsStart = nullptr;
  uint8_t* m_LoUnit = nullptr;
  uint8_t* m_HiUnit = nullptr;
  int32_t m_GlueCount = 0;
  FreeHead m_FreeList[kPpmIndexes] = {};
};

// The carry-less range coder of the PPMd model.
class CARI {
 protected:
  void EncoderInit() {
    m_Low = 0;
    m_Range = 0xFFFFFFFFu;
  }
  void EncodeRange(uint32_t lo, uint32_t hi, uint32_t scale);
  void EncodeShift(uint32_t lo, uint32_t hi, int shift);
  void EncoderNormalize();
  void EncoderFlush();
  void DecoderInit();
  uint32_t GetCount(uint32_t scale);
  uint32_t GetShiftCount(int shift);
  void RemoveSubrange(uint32_t lo, uint32_t hi);
  void DecoderNormalize();

  CCodecStream* m_Out = nullptr;
  CCodecStream* m_In = nullptr;
  uint32_t m_Low = 0;
  uint32_t m_Range = 0;
  uint32_t m_Code = 0;
  bool m_Broken = false;  // a zero range: only a damaged stream gets here
};

class CPPM : public CAllocator, public CARI {
 public:
  CPPM(int32_t order, int32_t restartMethod) : m_MaxOrder(order), m_Method(restartMethod) {}
  virtual ~CPPM();
  CPPM(const CPPM&) = delete;
  CPPM& operator=(const CPPM&) = delete;

  // Keeps an arena of this size, else takes a pooled block of size + 256
  // bytes or allocates size + 264; false (printed) when that fails.
  bool StartSubAllocator(uint32_t size);
  void StopSubAllocator();
  // Works in caller memory of size + 256 bytes, laid out as a pooled block.
  void UseArena(void* memory, uint32_t size);
  void EncodeFile(CCodecStream* out, CCodecStream* in);
  // False when the output passed its limit or the model ran out of memory.
  bool DecodeFile(CCodecStream* out, CCodecStream* in);
  int32_t Restarts() const { return m_Restarts; }

 protected:
  // What the model does when an update finds no memory; false ends the block.
  virtual bool RestoreModel();
  void RestartModel();
  void StartModel();
  void AdoptBlock(uint8_t* block, uint32_t size, bool own);

 private:
  PpmContext* Ctx(uint32_t ref) const { return reinterpret_cast<PpmContext*>(m_Base + ref); }
  PpmState* StatsOf(const PpmContext* c) const {
    return reinterpret_cast<PpmState*>(m_Base + c->Stats);
  }
  bool IsContext(uint32_t ref) const { return m_Base + ref >= m_UnitsStart; }
  PpmSee* MakeEscFreq(uint32_t* escFreq);
  uint16_t* BinSummOf(const PpmContext* c);
  void Rescale();
  void Update1(PpmState* s);
  void Update1First();
  void UpdateBin();
  void Update2();
  bool UpdateModel();
  bool NextContext();
  PpmContext* CreateSuccessors(bool skip, PpmState* s1, PpmContext* c);
  PpmContext* ReduceOrder(PpmState* s1, PpmContext* c);
  void EncodeSymbol1(int symbol);
  void EncodeBinSymbol(int symbol);
  void EncodeSymbol2(int symbol);
  void DecodeSymbol1();
  void DecodeBinSymbol();
  void DecodeSymbol2();
  void ClearMask();
  void EscapeFirst();
  int32_t Unmasked(PpmState** out);

  int32_t m_MaxOrder;
  int32_t m_Method;
  int32_t m_Restarts = 0;
  PpmContext* m_MinContext = nullptr;
  PpmContext* m_MaxContext = nullptr;
  PpmState* m_FoundState = nullptr;
  int32_t m_NumMasked = 0;
  int32_t m_InitEsc = 0;
  int32_t m_OrderFall = 0;
  int32_t m_RunLength = 0;
  int32_t m_InitRL = 0;
  int32_t m_PrevSuccess = 0;
  uint8_t m_EscCount = 0;
  uint8_t m_PrintCount = 0;
  uint8_t m_CharMask[256] = {};
  PpmSee m_See[24][32] = {};
  PpmSee m_DummySee = {};
  uint16_t m_BinSumm[25][64] = {};
};

// Records that its memory ran out instead of restarting; the block ends there.
class CPPM2 : public CPPM {
 public:
  using CPPM::CPPM;
  bool OutOfMemory() const { return m_OutOfMemory; }
  void ClearOutOfMemory() { m_OutOfMemory = false; }

 protected:
  bool RestoreModel() override;

 private:
  bool m_OutOfMemory = false;
};

class CPPMD : public CAbstractCodec {
 public:
  CPPMD(int32_t order, int32_t mib, int32_t restartMethod)
      : m_Order(order), m_MiB(mib), m_Restart(restartMethod) {}
  ~CPPMD() override;
  // Arena bytes: MiB x 1,048,576 for encoding; for decoding MiB x 2^25 / 12
  // rounded down to 256, plus 256 (32-bit arithmetic, 1 to 63 MiB).
  static uint32_t ArenaBytes(int32_t mib, bool forEncoding);
  // Caller memory for InitWithMemory/UseMemory: the arena and 256 guard bytes.
  static uint32_t MemoryBytes(int32_t mib, bool forEncoding) {
    return ArenaBytes(mib, forEncoding) + 256;
  }
  bool Init(bool forEncoding) override;
  bool InitWithMemory(bool forEncoding, void* memory) override;
  bool Encode(CCodecStream* out, CCodecStream* in) override;
  bool Decode(CCodecStream* out, CCodecStream* in) override;
  void Done() override;
  void SetMode(int32_t) override {}
  int32_t GetMode() override { return 0; }
  void ReleaseMemory() override;
  bool AllocMemory() override;
  void UseMemory(void* memory) override;
  CPPM* Model() const { return m_Model.get(); }
  int32_t Order() const { return m_Order; }
  int32_t MiB() const { return m_MiB; }

 protected:
  virtual std::unique_ptr<CPPM> NewModel();
  std::unique_ptr<CPPM> m_Model;
  int32_t m_Order;
  int32_t m_MiB;
  int32_t m_Restart;
  bool m_ForEncoding = true;
  bool m_CallerMemory = false;
};

class CPPMD2 : public CPPMD {
 public:
  using CPPMD::CPPMD;
  // The last Encode stopped because the model's memory ran out.
  bool RanOutOfMemory() const;

 protected:
  std::unique_ptr<CPPM> NewModel() override;
};

// Schindler's quasistatic frequency model: 257 symbols (the bytes and the
// end symbol 256), total 2^18. Frequencies gathered in newf become the coding
// table cf at each rescale, which halves them ((f >> 1) | 1) and spreads the
// rest of the total as increments over the next interval; the interval
// doubles from 36 up to 2^17.
struct CQsModel {
  static constexpr int32_t kSymbols = 257;
  static constexpr int32_t kLgTotal = 18;
  static constexpr int32_t kTableShift = 7;
  void Init(bool withSearch);
  void Reset();
  void Rescale();
  void Update(int32_t sym) {
    if (left <= 0) Rescale();
    --left;
    newf[sym] += static_cast<uint32_t>(incr);
  }
  int32_t GetSymbol(uint32_t ltf) const;  // needs the search table
  std::unique_ptr<uint32_t[]> cf, newf, search;
  int32_t left = 0, nextLeft = 0, rescale = 0, targetRescale = 1 << 17, incr = 0;
};

// "RC1": Schindler's range coder with carry propagation over CQsModel, the
// model reset for every block.
class CRC : public CAbstractCodec {
 public:
  bool Init(bool forEncoding) override;
  bool InitWithMemory(bool forEncoding, void*) override { return Init(forEncoding); }
  bool Encode(CCodecStream* out, CCodecStream* in) override;
  bool Decode(CCodecStream* out, CCodecStream* in) override;
  void Done() override;
  void SetMode(int32_t) override {}
  int32_t GetMode() override { return 0; }
  void ReleaseMemory() override {}
  bool AllocMemory() override { return true; }
  void UseMemory(void*) override {}

 private:
  void StartEncoding();
  void Normalize(CCodecStream* out);
  void EncodeShift(CCodecStream* out, uint32_t syf, uint32_t ltf);
  void DoneEncoding(CCodecStream* out);
  void StartDecoding(CCodecStream* in);
  void DecoderNormalize(CCodecStream* in);
  uint32_t DecodeShift(CCodecStream* in);
  void DecodeUpdate(uint32_t syf, uint32_t ltf);

  bool m_Ready = false;
  bool m_ForEncoding = true;
  CQsModel m_Model;
  uint32_t m_RcLow = 0, m_RcRange = 0, m_RcHelp = 0, m_RcBytes = 0;
  uint8_t m_RcBuffer = 0;
};

// "PPM RC": PPMd of order 2 in 5 MiB, re-coded by "RC1" for a block whose
// model ran out of memory; mode 0 PPMd, 1 RC.
class CPPMDRC : public CAbstractCodec {
 public:
  explicit CPPMDRC(int32_t initialMode);
  bool Init(bool forEncoding) override;
  bool InitWithMemory(bool forEncoding, void* memory) override;
  bool Encode(CCodecStream* out, CCodecStream* in) override;
  bool Decode(CCodecStream* out, CCodecStream* in) override;
  void Done() override;
  void SetMode(int32_t mode) override;
  int32_t GetMode() override { return m_Mode; }
  void ReleaseMemory() override { m_Inner->ReleaseMemory(); }
  bool AllocMemory() override { return m_Inner->AllocMemory(); }
  void UseMemory(void* memory) override { m_Inner->UseMemory(memory); }
  CAbstractCodec* Inner() const { return m_Inner.get(); }

 private:
  static std::unique_ptr<CAbstractCodec> NewInner(int32_t mode);
  std::unique_ptr<CAbstractCodec> m_Inner;
  bool m_ForEncoding = true;
  int32_t m_Mode;
};

}  // namespace loader
