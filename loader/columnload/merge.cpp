// The k-way merge of one domain: every chunk of every column of the domain
// read page by page, its values handed out in value order by a heap over the
// chunks' current values, each value given its domain token.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "loader/columnload/chunkstore.h"
#include "loader/columnload/columnload.h"

namespace loader {

namespace {

// A value made of this single byte marks a null in MergeValues; a longer value that merely begins
// with it is ordinary text.
constexpr char kNull = 0x7F;

// errno is saved before the formatting, which may change it, and goes to RegisterError with the
// text. The code comes back unchanged, so a caller can log and store the result in one expression.
__attribute__((format(printf, 5, 6))) int32_t Fail(char* msg, size_t size, int32_t code, int32_t agent,
                                                   const char* format, ...) {
  const int err = errno;
  va_list args;
  va_start(args, format);
  vsnprintf(msg, size, format, args);
  va_end(args);
  RegisterError(code, err, agent, msg);
  return code;
}

// The elements start at zero. A count of zero still allocates one element, so a null pointer can
// only mean that memory ran out.
template <class T>
std::unique_ptr<T[]> Array(int32_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(std::max(n, 1))]());
}

// Caps a 64-bit byte count where a plain cast could turn it negative: 3,000,000,000 becomes
// 2,147,483,647.
int32_t MergeBytes32(int64_t n) { return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)); }

}  // namespace

// ------------------------------------------------------------- CMergeBuffers
int32_t CMergeBuffers::Init(int32_t recLen, int32_t chunks, int32_t maxRecs, CMemorySlot* slot,
                            CChunkHeader* records) {
  // Only the small per-chunk arrays are made here. AllocateForMerge reads one descriptor per chunk
  // from m_pChunks, so the header created below must be filled between the two calls.
  m_nRecLen = recLen;
  m_nChunks = chunks;
  m_nMaxRecs = maxRecs;
  m_pSlot = slot;
  m_pRecords = records;
  m_pChunks.reset(new (std::nothrow) CChunkHeader(sizeof(CHUNK_DESC)));
  if (int32_t rc = CheckCreate(m_pChunks.get(), "CMergeBuffers::Init", "CChunkHeader")) return m_nLastResult = rc;
  const int32_t n = chunks;
  // All six allocations run while this table is built; the loop after it then reports the first
  // that failed, with its own label and size.
  struct {
    bool ok;
    const char* name;
    int32_t bytes;
  } checks[] = {
      {static_cast<bool>(m_pNextPos = Array<int64_t>(n)), "CMergeBuffers::Init 1", MergeBytes32(8LL * n)},
      {static_cast<bool>(m_pRead = Array<int64_t>(n)), "CMergeBuffers::Init 2", MergeBytes32(8LL * n)},
      {static_cast<bool>(m_pUnread = Array<int64_t>(n)), "CMergeBuffers::Init 3", MergeBytes32(8LL * n)},
      {static_cast<bool>(m_pNextIdx = Array<int32_t>(n)), "CMergeBuffers::Init 4", MergeBytes32(4LL * n)},
      {static_cast<bool>(m_pInPage = Array<int32_t>(n)), "CMergeBuffers::Init 5", MergeBytes32(4LL * n)},
      {static_cast<bool>(m_pPage = Array<char*>(n)), "CMergeBuffers::Init 6", MergeBytes32(8LL * n)},
  };
  for (const auto& c : checks)
    if (!c.ok) return m_nLastResult = CheckAlloc(nullptr, c.name, c.bytes);
  return m_nLastResult = 0;
}

// Sizes the pages to the memory slot, carves the slot up and puts every chunk at its start. With 3
// chunks, 100 records a page and 20-byte records, the pages take 6008 bytes, the tokens 1200 and
// the counts 12, and the page of chunk 2 begins at byte 4000.
bool CMergeBuffers::AllocateForMerge(int32_t* outRecs) {
  const int32_t size = m_pSlot->GetSize();
  const int32_t L = m_nRecLen, N = m_nChunks;
  if (int32_t rc = m_Ajust.AjustPageSize(size, L, N, m_nMaxRecs)) {
    m_nLastResult = Fail(m_szMsg, sizeof m_szMsg, rc, m_nAgent, "CMergeBuffers::AllocateForMerge - ERROR: Failed to Ajust Page Size");
    return false;
  }
  if (m_Ajust.m_nAvail > size) {
    m_nLastResult = Fail(m_szMsg, sizeof m_szMsg, 0, m_nAgent, "CMergeBuffers::AllocateForMerge - ERROR: MemSlot Insufficient memory");
    return false;
  }
  m_nPageRecs = m_Ajust.m_nPageRecs;
  m_nOutRecs = m_Ajust.m_nOutRecs;
  // Held in 64 bits so that the products below are computed without 32-bit overflow before
  // MergeBytes32 caps them.
  const int64_t R = m_nPageRecs;
  m_pPages = m_pSlot->ALLOC(MergeBytes32(N * R * L + 8));
  // Each allocation is tried only if the one before it succeeded, so the single test of m_pOutput
  // covers all four.
  m_pTokens = m_pPages ? reinterpret_cast<uint32_t*>(m_pSlot->ALLOC(MergeBytes32(N * R * 4))) : nullptr;
  m_pTokCount = m_pTokens ? reinterpret_cast<int32_t*>(m_pSlot->ALLOC(MergeBytes32(int64_t{N} * 4))) : nullptr;
  m_pOutput = m_pTokCount ? m_pSlot->ALLOC(MergeBytes32(int64_t{L} * m_nOutRecs + 8)) : nullptr;
  if (!m_pOutput) {
    m_nLastResult = Fail(m_szMsg, sizeof m_szMsg, 0, m_nAgent, "CMergeBuffers::AllocateForMerge - ALLOC ERROR");
    return false;
  }
  for (int32_t i = 0; i < N; i++) {
    const CHUNK_DESC* d = m_pChunks->Chunk(i);
    m_pNextPos[i] = d->SrcPos;
    m_pUnread[i] = d->Values;
    m_pRead[i] = 0;
    // Equal index and page count mean a used-up page, so the first GetNextValue on a chunk reads
    // from the column unless ReadAllBuffers has already done so.
    m_pNextIdx[i] = m_pInPage[i] = m_pTokCount[i] = 0;
    m_pPage[i] = m_pPages + static_cast<size_t>(i) * static_cast<size_t>(R * L);
  }
  if (int32_t rc = m_pSlot->CheckIntegrity()) {
    m_nLastResult = rc;
    return false;
  }
  *outRecs = m_nOutRecs;
  return true;
}

// Loads a first page for each chunk. It belongs before the first GetNextValue, because a page read
// replaces whatever the page still holds. An empty chunk yields 0 records and is no error.
bool CMergeBuffers::ReadAllBuffers() {
  for (int32_t i = 0; i < m_nChunks; i++) {
    int32_t err = 0;
    if (ReadNextPage(i, &err) < 0) {
      m_nLastResult =
          Fail(m_szMsg, sizeof m_szMsg, kLoadText, m_nAgent, "CMergeBuffers::ReadAllBuffers - ERROR: Failed to read buffer #%d", i);
      return false;
    }
  }
  return true;
}

// Returns the records read, 0 for a chunk with nothing left and -1 on failure; err is set only
// when the token write failed. With 100 records a page, a chunk of 250 values gives at most 100,
// 100 and 50, then 0.
int32_t CMergeBuffers::ReadNextPage(int32_t i, int32_t* err) {
  *err = 0;
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(m_nPageRecs, m_pUnread[i]));
  // A finished chunk returns before its tokens are written, so the tokens of its last page wait
  // for FlushTokens.
  if (n <= 0) return 0;
  // The tokens of the old page go out before the new page is read, since both pages use the same
  // slots for tokens. m_pRead still excludes the new page here, so the descriptor counts values up
  // to the end of the old one.
  if (int32_t rc = WriteChunkTokens(i)) {
    Fail(m_szMsg, sizeof m_szMsg, rc, m_nAgent, "CMergeBuffers::ReadNextPage - ERROR: Failed to write token page");
    *err = rc;
    return -1;
  }
  // One cache serves all chunks, so the column handle and record length are set again for each
  // read, and the chunk's own position is kept in m_pNextPos.
  m_pCache->SelectHandle(m_pChunks->Chunk(i)->TabColIdx);
  m_pCache->SetMaxRecLen(m_nRecLen);
  int64_t pos = m_pNextPos[i];
  const int32_t k = m_pCache->Read(m_pPage[i], m_nRecLen, n, &pos);
  if (k < 0) return -1;
  m_pRead[i] += k;
  m_pNextPos[i] = pos;
  m_pUnread[i] -= k;
  m_pNextIdx[i] = 0;
  m_pInPage[i] = k;
  return k;
}

// Copies the next record to dest, which needs m_nRecLen + 1 bytes for the added terminator. False
// with err at 0 means the chunk is finished; false with a nonzero err is a failure. The index is
// the record's place within its page, as SetToken needs it.
bool CMergeBuffers::GetNextValue(int32_t i, char* dest, int32_t* index, int32_t* err) {
  *err = 0;
  if (m_pNextIdx[i] == m_pInPage[i]) {
    const int32_t k = ReadNextPage(i, err);
    if (k < 0 || *err) {
      const int32_t code = *err ? *err : kLoadText;
      Fail(m_szMsg, sizeof m_szMsg, code, m_nAgent, "CMergeBuffers::GetNextValue - ERROR: Failed to read page #%d", i);
      *err = code;
      return false;
    }
    if (k == 0) return false;
  }
  const int32_t j = m_pNextIdx[i]++;
  memcpy(dest, m_pPage[i] + static_cast<size_t>(j) * static_cast<size_t>(m_nRecLen), static_cast<size_t>(m_nRecLen));
  dest[m_nRecLen] = 0;
  *index = j;
  return true;
}

int32_t CMergeBuffers::WriteChunkTokens(int32_t i) {
  const int32_t count = m_pTokCount[i];
  if (count <= 0) return 0;
  const CHUNK_DESC* d = m_pChunks->Chunk(i);
  SUBCHUNK_DESC r{};
  r.ColIdx = d->ColIdx;
  r.Source = i;
  r.ColIdx2 = d->ColIdx2;
  r.ChunkIdx = d->ChunkIdx;
  r.ValsRead = m_pRead[i];
  // Taken before the write, so it is the position at which this run of tokens starts.
  r.RelPos = m_pRel->Tell();
  r.Tokens = count;
  r.Agent = m_nAgent;
  if (r.RelPos < 0) return m_nLastResult = kLoadWriteError;
  if (!m_pRecords->Add(&r)) return m_nLastResult = CheckAlloc(nullptr, "CMergeBuffers::WriteChunkTokens", 40);
  const int32_t bytes = MergeBytes32(int64_t{count} * 4);
  if (m_pRel->Write(m_pTokens + static_cast<size_t>(i) * static_cast<size_t>(m_nPageRecs), bytes) < 0) {
    snprintf(m_szMsg, sizeof m_szMsg, "CMergeBuffers::WriteChunkTokens - ERROR: Failed to write %d bytes, %d was written",
             bytes, m_pRel->LastBytes());
    RegisterError(kLoadWriteError, m_pRel->Error(), m_nAgent, m_szMsg);
    return m_nLastResult = kLoadWriteError;
  }
  // Cleared only after a full write, so a later FlushTokens does not write the same tokens twice.
  m_pTokCount[i] = 0;
  return 0;
}

// Needed after the merge for the pages that no further read pushed out. It stops at the first
// failure and leaves the code in m_nLastResult.
bool CMergeBuffers::FlushTokens() {
  for (int32_t i = 0; i < m_nChunks; i++)
    if (WriteChunkTokens(i)) return false;
  return true;
}

bool CMergeBuffers::FreeMemory() { return m_pSlot->Clear() == 0; }

// ------------------------------------------------------------------- CPQueue
int32_t CPQueue::Create() {
  m_pLast.reset(new (std::nothrow) char[static_cast<size_t>(m_nMaxLen)]());
  if (int32_t rc = CheckAlloc(m_pLast.get(), "CPQueue::Create 1", m_nMaxLen)) return rc;
  m_pItems.reset(new (std::nothrow) ITEM[static_cast<size_t>(std::max(m_nCapacity, 1))]());
  if (int32_t rc = CheckAlloc(m_pItems.get(), "CPQueue::Create 2", MergeBytes32(int64_t{24} * m_nCapacity))) return rc;
  m_nCount = 0;
  // A length no first value is expected to have. m_pLast starts as empty text, so an empty first
  // value would compare equal to it; the differing lengths, 0 and 65535, still make it new.
  m_nLastLen = 0xffff;
  m_nLastChunk = -1;
  return 0;
}

// Compares the common length by unsigned bytes, or by collation weights if there is a table; on a
// tie the shorter value comes first, so "ab" precedes "abc".
int CPQueue::Order(const ITEM& a, const ITEM& b) const {
  const int32_t n = std::min(a.length, b.length);
  const auto* x = reinterpret_cast<const uint8_t*>(a.value);
  const auto* y = reinterpret_cast<const uint8_t*>(b.value);
  if (!m_pCollation) {
    // Eight bytes at a time in big-endian order: memcmp's result without its call.
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t u, v;
      memcpy(&u, x + i, 8);
      memcpy(&v, y + i, 8);
      if (u != v) return __builtin_bswap64(u) < __builtin_bswap64(v) ? -1 : 1;
    }
    for (; i < n; i++)
      if (x[i] != y[i]) return int{x[i]} - int{y[i]};
  } else {
    for (int32_t i = 0; i < n; i++)
      if (int c = int{m_pCollation[x[i]]} - int{m_pCollation[y[i]]}) return c;
  }
  return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
}

// The heap keeps the pointer and not the text, so the caller's buffer must stay unchanged while
// the item is queued.
void CPQueue::Insert(int32_t chunk, const char* value, int32_t index) {
  if (m_nCount >= m_nCapacity) return;
  ITEM* h = m_pItems.get();
  h[m_nCount++] = ITEM{chunk, value, static_cast<int32_t>(strnlen(value, static_cast<size_t>(m_nMaxLen))), index};
  if (m_nCount < 2) return;
  // Sifts the new last item up, starting at its parent: with 6 items, index 5 is compared under
  // parent 2, then under 0. It stops once a parent is not greater than its smaller child.
  for (m_nCursor = (m_nCount - 2) / 2;; m_nCursor = (m_nCursor - 1) / 2) {
    const int32_t p = m_nCursor;
    int32_t c = 2 * p + 1;
    if (c + 1 < m_nCount && Order(h[c], h[c + 1]) > 0) c++;
    if (Order(h[p], h[c]) <= 0) break;
    std::swap(h[p], h[c]);
    if (p == 0) break;
  }
}

// Hands out the top item but leaves it in the heap; Next must follow to replace or drop it.
// Returns 0 on an empty queue, an overlong value or one that sorts below its predecessor.
int32_t CPQueue::RemoveHead(ITEM* head, int32_t* isNew) {
  const ITEM& top = m_pItems[0];
  if (m_nCount <= 0 || top.length < 0) {
    RegisterError(-1, 0, 0, "CPQueue::RemoveHead - ERROR: Range error");
    return 0;
  }
  if (top.length >= m_nMaxLen) {
    snprintf(m_szMsg, sizeof m_szMsg, "CPQueue::RemoveHead - ERROR: Record %s is too long", top.value);
    RegisterError(-1, 0, 0, m_szMsg);
    return 0;
  }
  // Checks that the merged stream never goes backwards. A value counts as new if it compares
  // differently or has another length than the last one, so spellings that collate equal at the
  // same length share a token.
  const int32_t c = CollateCompare(m_pLast.get(), top.value, m_nMaxLen, m_pCollation);
  if (c > 0) {
    snprintf(m_szMsg, sizeof m_szMsg, "CPQueue::RemoveHead - ERROR:  Unsorted data\n [ %s > %s ]", m_pLast.get(),
             top.value);
    RegisterError(-1, 0, 0, m_szMsg);
    return 0;
  }
  *isNew = c != 0 || top.length != m_nLastLen ? 1 : 0;
  memcpy(m_pLast.get(), top.value, static_cast<size_t>(top.length));
  m_pLast[top.length] = 0;
  m_nLastLen = top.length;
  m_nLastChunk = top.chunk;
  *head = top;
  return 1;
}

// Replaces the top with the next value of the chunk last handed out, or, for a null value, moves
// the last item to the top, then sifts it down.
void CPQueue::Next(const char* value, int32_t index) {
  ITEM* h = m_pItems.get();
  if (value) {
    h[0] = ITEM{m_nLastChunk, value, static_cast<int32_t>(strnlen(value, static_cast<size_t>(m_nMaxLen))), index};
  } else if (m_nCount > 1) {
    h[0] = h[--m_nCount];
  } else {
    // The last item stays in the queue here, which is why MergeValues ends its loop itself when
    // the final chunk runs out.
    return;
  }
  for (m_nCursor = 0;;) {
    const int32_t p = m_nCursor;
    int32_t c = 2 * p + 1;
    if (c >= m_nCount) break;
    if (c + 1 < m_nCount && Order(h[c + 1], h[c]) < 0) c++;
    if (Order(h[p], h[c]) <= 0) break;
    std::swap(h[p], h[c]);
    m_nCursor = c;
  }
}

// --------------------------------------------------------------- MergeValues
int32_t MergeValues(CMergeBuffers& buffers, CDataPool& pool, CPQueue& queue, int64_t totalValues,
                    void (*onValue)(void* context, const char* value, int32_t length), void* context,
                    uint32_t* lastToken) {
  int32_t err = 0, index = 0;
  for (int32_t i = 0; i < buffers.GetChunkCount(); i++) {
    if (buffers.GetNextValue(i, pool.Get(i), &index, &err))
      queue.Insert(i, pool.Get(i), index);
    else if (err)
      return err;
  }
  // Tokens start at 1 and rise with each new value that is not null: "a", "a", "b" get 1, 1, 2.
  uint32_t token = 0;
  for (int64_t v = 0; v < totalValues && queue.GetCount() > 0; v++) {
    CPQueue::ITEM head;
    int32_t isNew = 0;
    if (!queue.RemoveHead(&head, &isNew)) return -1;
    const bool isNull = head.length == 1 && head.value[0] == kNull;
    if (!isNull && isNew) {
      token++;
      if (onValue) onValue(context, head.value, head.length);
    }
    // The token is set and onValue called before the next GetNextValue, which may write out and
    // replace this token page and overwrites the buffer head.value points to.
    buffers.SetToken(!isNull, token, head.chunk, head.index);
    const bool more = buffers.GetNextValue(head.chunk, pool.Get(head.chunk), &index, &err);
    if (err) return err;
    // The last chunk used up: nothing is left, whatever the counts said.
    if (!more && queue.GetCount() == 1) break;
    queue.Next(more ? pool.Get(head.chunk) : nullptr, index);
  }
  if (lastToken) *lastToken = token;
  return 0;
}

}  // namespace loader
