// The block coders: the values of one domain or the tokens of one column cut
// into blocks of at most 1 MiB, checked, packed, compressed by the codec the
// file header names (or stored plain), encrypted with the file's key and
// appended to the file in input order; at the end the block list, the
// bounds record and the completed descriptors.
#pragma once

#include <atomic>
#include <memory>

#include "loader/kvfdcl/lrf.h"
#include "loader/kvfdcl/model.h"
#include "loader/kvfdcl/mthread.h"

namespace loader {

// The codec named by a file header, initialised (with caller memory when
// given, see CPPMD::MemoryBytes): null or "" PPMd order 3 in 10 MiB; "PPM RC"
// (RC mode first when rcFirst); "PPM" with an order digit 2 to 9, a comma and
// 1 to 63 MiB; "RC1". Anything else prints "Undefined coder type" and gives
// null. A codec whose arena could not be had fails every Encode and Decode.
std::unique_ptr<CAbstractCodec> CreateCodecByName(const char* name, bool rcFirst,
                                                  bool forEncoding, void* memory);

constexpr int32_t kKVFBlockArea = 1048576;
constexpr int32_t kKVFValueBuffer = 4096;
// The longest value a coder takes: its MaxLen (length + 1) must stay within
// what every reader accepts.
constexpr int32_t kKVFMaxValueLength = kKVFMaxLen - 1;

// One block on its way through the pipeline.
struct CBufData : CVData {
  uint8_t data[kKVFBlockBufferSize];  // the block area and a tail zeroed at every allocation
  KVF_BLOCK_DESC desc;                // size: the valid bytes while in memory
  char firstValue[kKVFValueBuffer];
  char lastValue[kKVFValueBuffer];
  int32_t maxLen = 0;
  // The bytes to write: data, or the input block of the same pair when it is
  // stored as packed (it stays untouched until the pair is free again).
  const uint8_t* payload = nullptr;

  int32_t Size() const override { return static_cast<int32_t>(desc.size); }
  void SetBounds(const char* first, const char* last, int32_t longest);
};

// A writer chunk: u32 element width, u32 element count, count × width bytes
// (in the writer's byte order; it never leaves the process).
struct KVF_CHUNK_HEAD {
  uint32_t width;
  uint32_t count;
};

class CDataObj {
 public:
  virtual ~CDataObj() = default;
  virtual bool Begin(int32_t rows, AbDomain* domain, int32_t domainIndex, int32_t columnIndex);
  virtual bool End() { return true; }
  // Bytes copied into destination and their element count, or -1.
  virtual int32_t Read(void* destination, int32_t capacity, int32_t* count);
};

// Reads the writer chunk it was last given.
class CData3 : public CDataObj {
 public:
  void SetChunk(const void* chunk) { m_pChunk = static_cast<const uint8_t*>(chunk); }
  int32_t Read(void* destination, int32_t capacity, int32_t* count) override;

 private:
  const uint8_t* m_pChunk = nullptr;
};

int32_t GetKVFCoderLimit();  // see SetKVFCoderLimit

class CCodec : public CMultithreadObj {
 public:
  static constexpr int32_t kMessageSize = 1024;

  CCodec();
  ~CCodec() override;

  CVData* AllocData() override;
  void FreeData(CVData* buffer) override;
  int32_t ReleaseWorker(void* worker) override;

  virtual bool Init(CIO* io, CDataObj* source, AbHeader* header, int32_t threads) = 0;
  virtual bool Start(int32_t rows, AbDomain* domain, int32_t domainIndex, int32_t columnIndex,
                     bool ownOutThread);
  // Any thread may ask while the coder's threads run: a text is visible only
  // once complete, and is never changed after.
  const char* GetErrorText() const { return m_HasMessage.load(std::memory_order_acquire) ? m_Message : ""; }
  // Only the first text is kept.
  void SetError(const char* format, ...) __attribute__((format(printf, 2, 3)));

 protected:
  CBufData* TakeBuffer();

  int32_t m_Rows = 0;
  AbDomain* m_pDomain = nullptr;
  int32_t m_DomainIndex = 0;
  int32_t m_ColumnIndex = -1;  // -1 while coding domain values
  char m_Message[kMessageSize];
  std::atomic<bool> m_HasMessage{false};
  CDataObj* m_pSource = nullptr;
  AbHeader* m_pHeader = nullptr;
  CCritSect m_Lock;  // the descriptor array, the bounds store, the domain's MaxLen, the message
  TSimpleArray<KVF_BLOCK_DESC> m_Descs;
  CBufData* m_pSpare = nullptr;  // the encryption output of block writes
  CLFMem1Pool m_Pool{sizeof(CBufData), "coder buffers"};
};

class CCoder : public CCodec {
 public:
  // The codec the header names for domain values or for tokens.
  void* CreateWorker() override;
  bool InPut(CVData* in) override;
  bool Execute(void* worker, CVData* in, CVData* out) override;
  bool OutPut(CVData* out) override;
  bool OnStart() override;
  bool OnStop() override;

  bool Init(CIO* io, CDataObj* source, AbHeader* header, int32_t threads) override;
  void SetWriteLock(CCritSect* lock) { m_pWriteLock = lock; }
  bool UsesRC() const { return m_UseRC.load(std::memory_order_relaxed); }
  const CStringStore& Bounds() const { return m_Bounds; }
  const TSimpleArray<KVF_BLOCK_DESC>& Descs() const { return m_Descs; }

 protected:
  virtual bool Check(CBufData* block) = 0;
  virtual int32_t Pack(CBufData* block) = 0;  // the packed size
  void Reset();
  void CollectTokenRange(const CBufData* block);
  AbColumn* Column() { return &m_pDomain->columns[static_cast<size_t>(m_ColumnIndex)]; }
  // "domain: name" or "column: name"
  const char* Describe(char* text, size_t n);

  CIO* m_pIO = nullptr;
  uint32_t m_Count = 0;  // index of the next block's first element
  CStringStore m_Bounds{65536, 256};
  std::atomic<bool> m_UseRC{false};
  CCritSect* m_pWriteLock = nullptr;  // shared by every coder of one file
};

// Values as a u32 length (the source's byte order) and the bytes, read
// straight from the source.
class CCodeDom : public CCoder {
 public:
  bool Start(int32_t rows, AbDomain* domain, int32_t domainIndex, int32_t columnIndex,
             bool ownOutThread) override;

 protected:
  bool Check(CBufData* block) override;
  int32_t Pack(CBufData* block) override;
  // Fails with the texts of both forms: too long, or not above the previous value.
  bool CheckValue(const char* value, size_t length);
  bool Truncated(const CBufData* block);  // sizes that do not add up

  char m_Previous[kKVFValueBuffer];
  bool m_HasPrevious = false;  // the first value is compared with nothing
};

// The writer channel's two queues: filled chunks (a null item ends the data)
// and the free chunk buffers they go back to.
struct CChunkQueues {
  void SetQueues(CLFFifo* filled, CLFFifo* free) {
    m_pFilled = filled;
    m_pFreeChunks = free;
  }
  // The next chunk read into in by coder's own InPut, then given back.
  bool ChunkInPut(CDataObj* source, CCoder* coder, CVData* in);

  CLFFifo* m_pFilled = nullptr;
  CLFFifo* m_pFreeChunks = nullptr;
};

// Values in fixed-width, NUL-padded slots, one writer chunk per block.
class CCodeDomFix : public CCodeDom, public CChunkQueues {
 public:
  bool InPut(CVData* in) override { return ChunkInPut(m_pSource, this, in); }
  bool OnStop() override;

 protected:
  bool Check(CBufData* block) override;
  int32_t Pack(CBufData* block) override;
};

class CCodeTok : public CCoder {
 public:
  bool Start(int32_t rows, AbDomain* domain, int32_t domainIndex, int32_t columnIndex,
             bool ownOutThread) override;

 protected:
  bool Check(CBufData* block) override;
  int32_t Pack(CBufData* block) override;

  int32_t m_TokenWidth = 4;
};

// 4-byte tokens (0 is NULL), one writer chunk per block.
class CCodeTokFix : public CCodeTok, public CChunkQueues {
 public:
  bool InPut(CVData* in) override { return ChunkInPut(m_pSource, this, in); }
};

}  // namespace loader
