// The compressed column files: what the column load engine and the loader
// driver call. The I/O classes (io/vio.h), the key context (kvfcrypt.h) and
// the stored-record helpers (lrf.h) stay inside the component.
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

#include "loader/base/base.h"
#include "loader/columnload/dclrecords.h"

namespace loader {

class CIO;
class CKVFCrypt;
struct AbHeader;

// The user's encryption key for one load or import. Never printed; key
// contexts wipe their copy when they drop it.
struct KVF_KEY {
  uint8_t key[32];  // a 128-bit key uses the first 16 bytes, a 192-bit key 24
  uint32_t bits;    // 128, 192 or 256; 0: no key
  uint32_t level;   // stored in the key word's upper 16 bits
};
static_assert(sizeof(KVF_KEY) == 40);

constexpr int32_t kKVFTableNameSize = 262;  // 261 characters and the NUL
constexpr int32_t kKVFNameSize = 131;       // 130 characters and the NUL
constexpr int32_t kKVFMaxLen = 4095;        // the widest value slot a reader accepts
constexpr int32_t kKVFBlockBufferSize = 1114112;
constexpr uint32_t kKVFTokensPerBlock = 262144;

// The 32-byte format record and, in memory only, the version and byte order.
struct KVF_FORMAT {
  char magic[16];
  char domainCoder[8];
  char tokenCoder[8];
  int32_t version = -1;  // the major version; -1 while unknown
  bool swap = false;     // a big-endian version 4 file

  KVF_FORMAT();
  void SetCurrent();
  bool Write(CIO* io);
  bool Read(CIO* io);
  char Minor() const { return magic[7]; }
};

struct AbColumn {
  char name[kKVFNameSize];
  uint32_t type = 0, length = 0, scale = 0xFFFFFFFFu, precision = 0xFFFFFFFFu, nullable = 0;
  int64_t blockListPos = -1;
  uint32_t minToken = 0xFFFFFFFFu, maxToken = 0;
  uint32_t nullKind = 0;  // 1 holds NULL tokens, 2 holds none, 0 not written
  AbHeader* header = nullptr;

  AbColumn() { memset(name, 0, sizeof name); }
  bool ReadDesc(CIO* io);
  bool WriteDesc(CIO* io);
  bool RewriteDesc(CIO* io, int32_t domain, int32_t column);
  bool Check(uint32_t nVal) const;
  void Print() const;
};

struct AbDomain {
  char name[kKVFNameSize];
  uint32_t DomID = 0;
  int32_t nCol = 0;
  int32_t nVal = 0;
  int32_t MaxLen = 0;
  int32_t kind = 0;
  std::vector<AbColumn> columns;
  int64_t blockListPos = -1;
  AbHeader* header = nullptr;

  AbDomain() { memset(name, 0, sizeof name); }
  bool ReadDesc(CIO* io);
  bool WriteDesc(CIO* io);
  bool RewriteDesc(CIO* io, int32_t domain);
  void AllocColumns();
  bool Check(bool withColumns) const;
  bool IsNullOnly() const;
  int32_t GetTokenWidth() const;
};

struct KVF_BLOCK_DESC;

// The table descriptor of one KVF file. Reading accepts versions 4 to 8.1;
// writing always gives version 8.1. Every count and length read from a file
// is bounded by what the rest of the file can hold.
struct AbHeader {
  uint32_t rows = 0;
  int32_t domainCount = 0;
  char tableName[kKVFTableNameSize];
  std::vector<AbDomain> domains;
  uint32_t headerTag = 0;
  uint64_t headerValue = 0;
  KVF_FORMAT format;
  std::unique_ptr<CKVFCrypt> key;
  bool keyCheckWritten = false;

  AbHeader();
  ~AbHeader();
  AbHeader(const AbHeader&) = delete;
  AbHeader& operator=(const AbHeader&) = delete;

  void AllocDomains();
  void FreeDomains();
  bool Read(CIO* io);  // the key context holds the caller's key before
  bool Write(CIO* io);
  bool Check() const;
  int32_t GetColumnCount() const;
  bool FindColumn(const char* name, int32_t* domain, int32_t* column) const;
  bool FindDomain(const char* name, int32_t* domain) const;
  // The descriptor of a file made by a load session; refuses 8-byte tokens.
  bool FromTableHeader(const TABLE_HEADER* table);
  // The DomID of the first domain with a column of exactly that name, or -1.
  int32_t FindDomainByName(const char* columnName) const;

  int64_t RefTablePos() const { return format.version >= 7 ? 56 : 40; }
  bool ReadRefs(CIO* io, std::vector<uint64_t>* table);
  int64_t ReadRef(CIO* io, int32_t domain, int32_t k);
  bool WriteRef(CIO* io, int32_t domain, int32_t k, int64_t position);
  bool RewriteKeyCheck(CIO* io, uint32_t rows);

  // capacity: the bytes of data/spare (write) and destination/work (read).
  bool WriteBlock(CIO* io, const void* data, KVF_BLOCK_DESC* desc, void* spare,
                  int32_t capacity = kKVFBlockBufferSize);
  bool ReadBlock(CIO* io, void* destination, const KVF_BLOCK_DESC& desc, void* work,
                 int32_t capacity = kKVFBlockBufferSize);
  int64_t WriteRefArr(CIO* io, const KVF_BLOCK_DESC* descs, uint32_t count);
  bool ReadBlockCount(CIO* io, uint32_t* count);  // at the list's position
  bool ReadRefArr(CIO* io, KVF_BLOCK_DESC* descs, uint32_t count);
  // Positions to the list and reads it whole.
  bool ReadBlockList(CIO* io, int64_t position, std::vector<KVF_BLOCK_DESC>* list);
  // errorText, when given, holds kIOMessageSize bytes.
  bool WriteBounds(CIO* io, int32_t domain, const CStringStore& texts, char* errorText);
  bool ReadBounds(CIO* io, int32_t domain, uint32_t blocks, CStringStore* texts,
                  char* errorText);

  int32_t ColumnDescSize() const { return format.version >= 7 ? 48 : 52; }
  int32_t BlockDescSize() const { return format.version >= 6 ? 32 : 20; }
};

const char* DomainKindName(int32_t kind);

// Copies one NUL-terminated text of *source per slot of slotWidth bytes
// (a text of slotWidth characters or more is cut without its NUL); returns
// slotWidth × texts copied.
int32_t CopyPackedStrings(char* destination, int32_t destinationLength, int32_t slotWidth,
                          const char** source, int32_t* remaining);

// ------------------------------------------------------- layer services
void SetKVFVerbose(int32_t level);
int32_t GetKVFVerbose();
void KVF_Printf(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void KVF_PrintElapsed(const char* label, uint32_t startTick);
extern std::atomic<bool> KVFBreakRequested;
// The token coders' domain-size limit (KVFCODER): 1 gives 120, 2 gives 10,
// 9 gives 0 (never RC first), anything else 32,000.
void SetKVFCoderLimit(int32_t kind);
void KVFOnCtrlBreak(int event, void* context);  // an AddCtrlCHandler callback

class CKVFProgress {
 public:
  CKVFProgress() { Reset(); }
  void Reset();
  void MarkTime();
  void AddBytes(int64_t first, int64_t second);
  void Print();

 private:
  int64_t m_BytesIn = 0;
  int64_t m_BytesOut = 0;
  uint32_t m_StartTick = 0;
  uint32_t m_LastTick = 0;
  std::atomic<int32_t> m_Lock{0};
};

// ------------------------------------------------------------ file object
class CAbstractCodec;

// One KVF file: created empty for a load session's writer, or opened for
// reading domain by domain and column by column, block by block. Nothing
// printed by the object itself: failures leave their text in the message.
class CCLRF {
 public:
  static constexpr int32_t kMessageSize = 1024;

  CCLRF();
  virtual ~CCLRF();
  CCLRF(const CCLRF&) = delete;
  CCLRF& operator=(const CCLRF&) = delete;

  bool Create(const char* path, const TABLE_HEADER* table, uint32_t headerTag,
              uint64_t headerValue);
  bool OpenIO(const char* path, bool writing);
  bool WriteHeader();
  bool Open(const char* path, const KVF_KEY* key);
  int32_t OpenDomain(int32_t domain);  // blocks, 0 for an empty domain, -1
  int32_t OpenColumn(int32_t domain, int32_t column);  // blocks or -1
  bool ReadBlockList();
  // Into at least 1 MiB: a domain's packed values (their bytes), a column's
  // 4-byte tokens (4 x count); -1 on failure.
  int32_t ReadBlock(int32_t index, void* destination);
  bool ReadBounds(CStringStore* texts);
  void CloseData();
  // Flushes and syncs a written file before closing it when durable: 0, or
  // -1 with the message set (the file is closed either way).
  int32_t Close(bool durable = false);

  const char* GetMessage() const { return m_Message; }
  AbHeader* Header() const { return m_pHeader.get(); }
  CIO* IO() const { return m_pIO.get(); }
  int32_t BlockCount() const { return m_BlockCount; }
  const KVF_BLOCK_DESC* Blocks() const { return m_pBlocks.get(); }
  const char* Path() const { return m_Path; }

 protected:
  bool StartDecoder();
  void ReleaseDecoder();
  int32_t DecodeBlock(void* destination, const KVF_BLOCK_DESC& desc, int32_t index);
  void SetMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

  std::unique_ptr<AbHeader> m_pHeader;
  char m_Path[256];
  std::unique_ptr<CIO> m_pIO;
  char m_Message[kMessageSize];
  int32_t m_CurDomain = -1;
  int32_t m_CurColumn = -1;
  int32_t m_BlockCount = 0;
  std::unique_ptr<KVF_BLOCK_DESC[]> m_pBlocks;
  uint8_t* m_pInBuf = nullptr;
  uint8_t* m_pWorkBuf = nullptr;
  int32_t m_TokenWidth = 0;
  CKVFProgress m_Progress;
  std::unique_ptr<CAbstractCodec> m_pDecoder;
};

// Checks a finished file: 0 "METADATA" (descriptors, block lists, bounds,
// the columns' stored byte sums), 1 "CHECKSUM" (and the domains' stored
// byte sums), 2 "FULL TEST" (and every block decoded, values and tokens
// checked). threads < 1: the processors; at most 16.
bool CheckKVF(const char* path, const KVF_KEY* key, int32_t mode, int32_t threads);

// ------------------------------------------------------------ value caches
// How a domain value cache gives NULL: the two bytes 127, 0.
inline constexpr char KVFNullMarker[2] = {127, 0};

// Unsigned byte order; a text that is a prefix of the other equals it when
// the rest of the longer is blanks only (CHAR and VARCHAR columns).
int CharCompare(const char* a, const char* b);
// An encoded decimal (the loader's ENF form) of a QBD (1) or Cardinal (2)
// domain to its token; false for another kind, a value that is not an integer
// of 10 digits or less, or one outside the kind's range (QBD -2^31 to
// 2^31 - 1, Cardinal 0 to 2^32 - 2): a wrapped token would route rows.
bool KVFNumberToToken(uint32_t* token, const char* number, int32_t kind);
// The token's value in encoded form into output (28 bytes): its length, -1.
int32_t KVFTokenToNumber(char* output, uint32_t token, int32_t kind);

class CDomCache;

// A handle on the process-wide value cache of one (file, domain): tokens of
// values for RANGE bounds and values of tokens for HASH rules, decoding only
// the blocks asked for. Failures (a damaged block, missing bounds) give false
// or -1 with the text pushed on the thread's error stack (ErrPush).
class CDomCacheRef {
 public:
  // Only memBlocks has an effect: the decoded blocks a new cache may keep.
  explicit CDomCacheRef(int32_t memBlocks = 8, int32_t spare = 128, uint8_t flag = 0,
                        const char* folder = nullptr);
  ~CDomCacheRef() { Release(); }
  CDomCacheRef(const CDomCacheRef&) = delete;
  CDomCacheRef& operator=(const CDomCacheRef&) = delete;

  // After a false result Close must still drop the cache (the destructor does).
  bool Open(const char* path, const KVF_KEY* key, int32_t domain);
  // mode: <= -2 less than, -1 less or equal, 0 equal, 1 greater or equal,
  // >= 2 greater than; token 0 is "none". column: its type picks CharCompare.
  bool FindToken(uint32_t* token, int32_t column, const char* value, int32_t mode);
  // output holds kKVFMaxLen + 1 bytes; the value's length or -1.
  int32_t GetValueText(char* output, uint32_t token);
  void Close();
  void Release();

  CDomCache* Cache() const { return m_pCache; }
  CCLRF* File() const { return m_pFile; }

 private:
  CDomCache* m_pCache = nullptr;
  CCLRF* m_pFile = nullptr;
  int32_t m_MemBlocks;
  int32_t m_Spare;
  uint8_t m_Flag;
  char m_Folder[256];
};

class CColumnBuffer;
struct KVF_TOKEN_BUFFER;

// Random access to one column's tokens by row: blocks of 262,144 tokens
// decoded on demand into buffers shared by every reader of the same (file,
// domain, column). A reader is used by one thread. A block that cannot be
// read, or a row beyond the column's tokens, gives 0xFFFFFFFF and sets the
// failed state with its text.
class CColumnCache : public CCLRF {
 public:
  static constexpr uint32_t kNoToken = 0xFFFFFFFFu;

  explicit CColumnCache(int32_t maxBuffers = 1);
  ~CColumnCache() override;

  // Open failures are pushed on the thread's error stack (ErrPush).
  bool Open(const char* path, const KVF_KEY* key, const char* columnName);
  // path and key null: the file already open (or this object's path).
  bool StartDecode(const char* path, const KVF_KEY* key, int32_t domain, int32_t column);
  uint32_t GetToken(int64_t row) {
    if (row >= 0 && m_pCurrent && static_cast<uint64_t>(row >> 18) == m_CurrentBlock &&
        static_cast<uint32_t>(row & (kKVFTokensPerBlock - 1)) < m_CurrentCount)
      return m_pCurrentTokens[row & (kKVFTokensPerBlock - 1)];
    return GetTokenSlow(row);
  }
  void Close();

  bool Failed() const { return m_Failed; }
  CColumnBuffer* Buffer() const { return m_pBuffer; }

 private:
  uint32_t GetTokenSlow(int64_t row);
  void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int32_t m_MaxBuffers;
  int32_t m_Domain = -1;
  int32_t m_Column = -1;
  CColumnBuffer* m_pBuffer = nullptr;
  KVF_TOKEN_BUFFER* m_pCurrent = nullptr;
  const uint32_t* m_pCurrentTokens = nullptr;
  uint64_t m_CurrentBlock = 0;
  uint32_t m_CurrentCount = 0;
  bool m_Failed = false;
};

// ------------------------------------------------------------ load sessions
// A load session's table written into path's "%s.tmp", checked at a good end
// and renamed to path durably; any other end removes the temporary file and
// leaves path as it was. A session is known by its `Handle`.
int32_t KVFWriterBegin(SESSION_PARAMS* session, const char* path, const KVF_KEY* key);
int32_t KVFWriterImportDomain(SESSION_PARAMS* session, DOMAIN_HEADER* chunk);
int32_t KVFWriterImportColumn(SESSION_PARAMS* session, COLUMN_HEADER* chunk);
// level: 1 METADATA, 2 CHECKSUM, 3 FULL TEST, anything else FULL TEST.
bool KVFWriterEnd(SESSION_PARAMS* session, bool ok, int32_t checkLevel);

}  // namespace loader
