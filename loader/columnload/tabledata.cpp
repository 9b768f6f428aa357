// Phase 1: domain merges and column sends on the "MergeDom" agents.
#include "loader/columnload/tabledata.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loader/columnload/columnload.h"

namespace loader {

namespace {

constexpr char kNullText = 0x7F;
// Priority of the domain jobs and of the finished jobs sent back by the agents; column jobs are
// queued with kHighest.
constexpr int32_t kLowest = INT32_MIN;
constexpr int32_t kHighest = INT32_MAX;
constexpr int32_t kAgentStack = 0x40000;
constexpr int32_t kMergeCache = 0x40000;

// A failed DCL import as one registered text: the caller's line, then the
// session's message and the DCL text when there are any.
int32_t RegisterDcl(int32_t code, int32_t agent, int32_t result, const SESSION_PARAMS& s, const char* line) {
  // The error unit keeps 127 characters, too few for most server messages:
  // the first failure of a load is printed whole (the later ones repeat it).
  char first[8];
  // This has to run before RegisterError below, since it asks whether a fatal error is registered
  // already. The import's name is taken from the caller's line: a text without "DCL_ImportColumn"
  // in it is reported as DCL_ImportDomain.
  if (CErrorManager* em = GetErrorManager(); em && em->GetFirstFatal(first, sizeof first) == 0)
    ReportDCLResult(&s, strstr(line, "DCL_ImportColumn") ? "DCL_ImportColumn" : "DCL_ImportDomain", result);
  int32_t dclCode = 0;
  std::string dcl;
  DCLResultToMessage(result, &s, &dclCode, &dcl);
  std::string text = line;
  // The message is appended with a bounded length, so it need not be terminated inside its array.
  if (s.szMessage[0]) text.append("\n").append(s.szMessage, strnlen(s.szMessage, sizeof s.szMessage));
  if (!dcl.empty()) text.append("\n").append(dcl);
  return RegisterError(code, 0, agent, text.c_str());
}

}  // namespace

// ------------------------------------------------------------------ CJobDesc
bool CJobDesc::Init(int32_t n) {
  // At least one entry is allocated even for n = 0, and the trailing parentheses zero them all.
  m_pJobs.reset(new (std::nothrow) JOB_ENTRY[static_cast<size_t>(std::max(n, 1))]());
  m_nCount = 0;
  m_nCapacity = m_pJobs ? n : 0;
  // True means the table is there; CTableData::Init turns false into kLoadNoMemory.
  return PrintAllocFailure(m_pJobs.get(), "CJobDesc::Init", static_cast<int32_t>(sizeof(JOB_ENTRY)) * n);
}

// Copies the job into the table and returns the address of the copy, or null when the table is
// full. The array never grows, so the address stays good while the job travels through the queues
// and back.
JOB_ENTRY* CJobDesc::Add(const JOB_ENTRY& job) {
  CCritSectGuard g(m_Lock);
  if (m_nCount >= m_nCapacity) return nullptr;
  m_pJobs[m_nCount] = job;
  return &m_pJobs[m_nCount++];
}

// --------------------------------------------------------------- CColumnData
int32_t CColumnData::GetTypeMaxLen(int32_t dataType, int32_t dataLen) {
  // The result is the byte width of one value's slot in the domain buffer. It must cover the
  // longest value of the type, because DomainSink::OnValue pads each value up to the slot width.
  switch (dataType) {
    case 1: case 2: case 3: case 8: case 15: case 21: case 23: case 31: return 65;
    case 4: return 10;
    // The slot is one byte wider than the declared length: a length of 20 gives 21.
    case 6: case 9: return dataLen + 1;
    case 7: return 18;
    case 11: return 29;
    default: return -1;
  }
}

int32_t CColumnData::Init(int32_t column, COLUMN_HEADER* header, int32_t qbdKind) {
  LOADER_TRACE(kTraceFinest, "CColumnData::Init(ColIdx=%d) IN", column);
  m_nColumn = column;
  m_pHeader = header;
  m_nDomNumber = header->DomIdx;
  m_nQbdKind = qbdKind;
  m_nWidth = GetTypeMaxLen(header->DataType, header->DataLen);
  // An unknown type stops the load here, before a negative width can reach a buffer size.
  if (m_nWidth < 0) {
    printf("CColumnData::GetTypeMaxLen ERROR: Unknown data type %d\n", header->DataType);
    fflush(stdout);
    return m_nLastResult = -1;
  }
  m_Chunks.SetSize(0);
  LOADER_TRACE(kTraceFinest, "CColumnData::Init(ColIdx=%d) OUT domIdx=%d, colIdx=%d, maxLen=%d", column, m_nDomNumber,
               header->ColIdx, m_nWidth);
  return m_nLastResult = 0;
}

// Must run before ReadChunk or PutQuasiBinary, which use the lock without a null test. The lock
// belongs to the CDomainData, which therefore has to outlive the column's work. The header's
// ColIdx is replaced by the column's position within its domain.
void CColumnData::AttachToDomain(const uint8_t* collation, int32_t position, int32_t domain, CCritSect* lock,
                                 int32_t domainType) {
  m_pCollation = collation;
  m_pHeader->ColIdx = position;
  m_nDomainIndex = domain;
  m_pDomainLock = lock;
  m_nDomainType = domainType;
}

// Sorts the runs collected by AddTokenRun under the chunks they belong to; ReadChunk then asks for
// the runs of one chunk.
bool CColumnData::CreateTokenList() { return loader::CreateTokenList(m_Chunks, m_Runs); }

int64_t CColumnData::GetTotalRows() {
  int64_t n = 0;
  for (int32_t i = 0; i < m_Chunks.GetCount(); i++) n += m_Chunks.Chunk(i)->Rows;
  return n;
}

// Sends count slots of MaxLen bytes laid end to end: 1000 values of width 21 make a ChunkSize of
// 21000. A count of 0 is allowed and is how MergeDomainMT closes a domain. The header is shared by
// all blocks of the domain, so two calls for one domain must not overlap.
int32_t CColumnData::ImportDomain(DOMAIN_HEADER* d, int32_t maxLen, int32_t count, char* buffer, int32_t agent) {
  d->MaxLen = std::max(maxLen, 1);
  d->NbEle = count;
  d->ChunkSize = d->MaxLen * count;
  d->DataPtr = buffer;
  d->Compress = 1;
  // The partitioner call gives back no code here, so this path reports success.
  if (m_pPartitioner) {
    m_pPartitioner->ImportDom(d);
    return 0;
  }
  // The call works on its own copy of the session parameters, so the message RegisterDcl reads
  // afterwards cannot be overwritten by another agent's call.
  SESSION_PARAMS s = *m_pSession;
  const int32_t r = DCL_ImportDomain(&s, d);
  if (r == 0) return 0;
  char line[96];
  snprintf(line, sizeof line, "CColumnData::ImportDomain - ERROR: DCL_ImportDomain returned #%d", r);
  return RegisterDcl(kLoadGeneral, agent, r, s, line);
}

int32_t CColumnData::PutEmptyDomain(DOMAIN_HEADER* d, int32_t /*n*/, int32_t agent) {
  // DomIdx keeps the table's number: DCL checks it against the domain it names.
  const int32_t nbEle = d->NbEle;
  void* const data = d->DataPtr;
  d->NbEle = 0;
  d->DataPtr = nullptr;
  int32_t rc = 0;
  if (m_pPartitioner) {
    m_pPartitioner->ImportDom(d);
  } else {
    SESSION_PARAMS s = *m_pSession;
    const int32_t r = DCL_ImportDomain(&s, d);
    if (r) {
      char line[96];
      snprintf(line, sizeof line, "CColumnData::PutEmptyDomain - ERROR: DCL_ImportDomain returned #%d", r);
      rc = RegisterDcl(kLoadText, agent, r, s, line);
    }
  }
  d->NbEle = nbEle;
  d->DataPtr = data;
  return rc;
}

// DCL keeps per-domain state that a column chunk's check writes; the two
// agents may send two columns of one domain at once.
int32_t CColumnData::ImportLocked(SESSION_PARAMS* s, COLUMN_HEADER* c) {
  // A column that was given no domain lock is sent without one.
  if (!m_pDomainLock) return DCL_ImportColumn(s, c);
  CCritSectGuard g(*m_pDomainLock);
  return DCL_ImportColumn(s, c);
}

int32_t CColumnData::ImportColumn(const uint32_t* tokens, int32_t n, int32_t agent) {
  COLUMN_HEADER* c = m_pHeader;
  int32_t done = 0;
  // The body runs once even for n = 0, which sends a chunk with no rows and a null data pointer.
  // Otherwise the tokens go out in blocks of at most kTokensPerSend; twice that number plus 5
  // makes two full blocks and one of 5 rows.
  do {
    const int32_t rows = std::min(n - done, kTokensPerSend);
    LOADER_TRACE(kTraceFinest, "CColumnData::ImportColumn(pColumn=%s, nRows=%d)", c->ColName, rows);
    c->NbRows = rows;
    c->TokenSize = 4;
    c->ChunkSize = 4 * rows;
    c->DataPtr = rows ? const_cast<uint32_t*>(tokens + done) : nullptr;
    if (m_pPartitioner) {
      m_pPartitioner->ImportCol(c);
    } else {
      SESSION_PARAMS s = *m_pSession;
      const int32_t r = ImportLocked(&s, c);
      // Blocks sent before the failing one stay sent; the rest are dropped.
      if (r) return RegisterDcl(kLoadText, agent, r, s, "CColumnData::ImportColumn - ERROR: DCL_ImportColumn");
    }
    done += rows;
  } while (done < n);
  return 0;
}

// Lays three arrays out in the agent's memory slot: the index and the tokens of one chunk, both as
// long as the largest chunk, and the output block with what room is left. Gather and ReadChunk
// depend on these sizes.
int32_t CColumnData::InitFlatRel(CMemorySlot* slot, int32_t agent) {
  m_pSlot = slot;
  m_nLargestChunk = 0;
  for (int32_t i = 0; i < m_Chunks.GetCount(); i++) m_nLargestChunk = std::max(m_nLargestChunk, m_Chunks.Chunk(i)->Rows);
  // Starts from the smaller of all rows and one full send, then shrinks until the three arrays of
  // 4-byte entries and 64 spare bytes stay below the slot size. With a slot of 1000 bytes and a
  // largest chunk of 50 rows, (t + 100) * 4 + 64 must be under 1000, so t ends at 133.
  int64_t t = std::min<int64_t>(GetTotalRows(), kTokensPerSend);
  while (t > 0 && (t + 2 * int64_t{m_nLargestChunk}) * 4 + 64 >= slot->GetSize()) t--;
  m_nTokensPerSend = static_cast<int32_t>(t);
  // No room for even one output token is a failure only when there are rows; a column without rows
  // passes with t = 0 and never calls Gather.
  if (t < 1 && GetTotalRows() > 0) {
    RegisterError(kLoadText, 0, agent, "CColumnData::InitFlatRel - ERROR: m_pMemSlot->ALLOC");
    return kLoadText;
  }
  const int32_t m = std::max(m_nLargestChunk, 1);
  // Each allocation depends on the one before, so the single test of m_pOutput covers all three.
  m_pChunkIndex = reinterpret_cast<uint32_t*>(slot->ALLOC(4 * m));
  m_pChunkTokens = m_pChunkIndex ? reinterpret_cast<uint32_t*>(slot->ALLOC(4 * m)) : nullptr;
  m_pOutput = m_pChunkTokens ? reinterpret_cast<uint32_t*>(slot->ALLOC(4 * std::max(m_nTokensPerSend, 1))) : nullptr;
  if (!m_pOutput) {
    RegisterError(kLoadText, 0, agent, "CColumnData::InitFlatRel - ERROR: m_pMemSlot->ALLOC");
    return kLoadText;
  }
  return 0;
}

// Adds one token to the output block and sends the block as soon as it is full. The count goes
// back to 0 whether or not the send worked; what remains after the last row is sent by
// CreateColRel.
int32_t CColumnData::Gather(uint32_t token, int32_t* n, int32_t agent) {
  m_pOutput[(*n)++] = token;
  if (*n < m_nTokensPerSend) return 0;
  const int32_t r = ImportColumn(m_pOutput, *n, agent);
  *n = 0;
  return r;
}

// Loads one chunk in two parts: its token runs, laid end to end in m_pChunkTokens, and one index
// entry per row in m_pChunkIndex. A row's token is found through its index entry: runs {4, 9, 12}
// and {15, 20} with index {1, 4, 1} stand for the rows 9, 20, 9.
int32_t CColumnData::ReadChunk(int32_t k, int32_t agent) {
  CCritSectGuard g(*m_pDomainLock);
  int32_t got = 0;
  for (int32_t j = 0; j < m_Runs.GetRunCount(k); j++) {
    const SUBCHUNK_DESC* r = m_Runs.GetRun(k, j);
    // The size test comes first, so a run that would overflow the token array is never read. That
    // array has room for as many tokens as the largest chunk has rows.
    if (got + r->Tokens > m_nLargestChunk || m_Tokens.LSeek(r->RelPos, 0) < 0 ||
        m_Tokens.Read(m_pChunkTokens + got, 4 * r->Tokens, true) < 0) {
      RegisterErrorf(kLoadText, 0, agent, "CColumnData::ReadChunk - ERROR: Failed to read %d bytes (Tokens)",
                     4 * r->Tokens);
      return kLoadText;
    }
    got += r->Tokens;
  }
  const CHUNK_DESC* c = m_Chunks.Chunk(k);
  if (m_Index.LSeek(c->NdxPos, 0) < 0 || m_Index.Read(m_pChunkIndex, 4 * c->Rows, true) < 0) {
    RegisterErrorf(kLoadText, 0, agent, "CColumnData::ReadChunk - ERROR: Failed to read %d bytes (Index)", 4 * c->Rows);
    return kLoadText;
  }
  // An index entry beyond the chunk's tokens would read outside them.
  for (int32_t r = 0; r < c->Rows; r++)
    if (m_pChunkIndex[r] >= static_cast<uint32_t>(got)) {
      RegisterErrorf(kLoadText, 0, agent, "CColumnData::ReadChunk - ERROR: Failed to read %d bytes (Index)",
                     4 * c->Rows);
      return kLoadText;
    }
  return 0;
}

// Rebuilds the column row by row as domain tokens and sends them in blocks. InitFlatRel must
// succeed first, and the slot is cleared on every way out, since the agent's next job uses the
// same one.
int32_t CColumnData::CreateColRel(CMemorySlot* slot, int32_t empty, int32_t /*uniqueValues*/, int32_t agent) {
  if (InitFlatRel(slot, agent)) {
    RegisterError(kLoadText, 0, agent, "CColumnData::CreateColRel - ERROR: InitFlatRel(pMemSlot)");
    slot->Clear();
    return kLoadText;
  }
  int32_t n = 0, r = 0;
  const char* caller = "CColumnData::CreateColRel - ERROR: InitFlatRel(pMemSlot)";
  if (!empty) caller = "CColumnData::CreateColRel - ERROR: CreateFlatRel(nMaxToken)";
  for (int32_t k = 0; r == 0 && k < m_Chunks.GetCount(); k++) {
    const int32_t rows = m_Chunks.Chunk(k)->Rows;
    // When the merge found no value, the domain holds just the placeholder, so every row gets
    // token 0 and neither the token file nor the index file is read.
    if (empty) {
      for (int32_t i = 0; r == 0 && i < rows; i++) r = Gather(0, &n, agent);
    } else if (ReadChunk(k, agent)) {
      RegisterError(kLoadText, 0, agent, "CColumnData::CreateFlatRel - ERROR: Failed to read chunk");
      r = kLoadText;
      break;
    } else {
      for (int32_t i = 0; r == 0 && i < rows; i++) r = Gather(m_pChunkTokens[m_pChunkIndex[i]], &n, agent);
    }
    if (r) RegisterErrorf(kLoadText, 0, agent, "%s - ERROR: Ret=%d",
                          empty ? "CColumnData::CreateEmptyRel" : "CColumnData::CreateFlatRel", r);
  }
  // Sends the last, partly filled block. Nothing is left over when the row count is an exact
  // multiple of m_nTokensPerSend.
  if (r == 0 && n > 0) {
    r = ImportColumn(m_pOutput, n, agent);
    if (r) RegisterErrorf(kLoadText, 0, agent, "%s - ERROR: Ret=%d",
                          empty ? "CColumnData::CreateEmptyRel" : "CColumnData::CreateFlatRel", r);
  }
  // The column is closed only when every row has gone out.
  if (r == 0 && CloseColumn(agent)) {
    RegisterError(kLoadText, 0, agent, "CColumnData::CreateEmptyRel - ERROR: CloseColumn");
    r = kLoadText;
  }
  if (r) RegisterError(kLoadText, 0, agent, caller);
  if (slot->Clear()) {
    RegisterError(kLoadText, 0, agent, "CColumnData::CreateColRel - ERROR: m_pMemSlot->Clear()");
    r = kLoadText;
  }
  return r ? kLoadText : 0;
}

int32_t CColumnData::PutQuasiBinary(int32_t chunk, CMemorySlot* slot, int32_t largestChunk, int32_t width,
                                    int32_t agent) {
  // The buffer holds the largest chunk of the whole domain at the given width, so it fits
  // whichever chunk is asked for.
  char* buf = slot->ALLOC(std::max(largestChunk, 1) * width);
  if (!buf) {
    RegisterError(kLoadText, 0, agent, "CColumnData::PutQuasiBinary - ERROR: m_pMemSlot->ALLOC");
    return kLoadText;
  }
  const CHUNK_DESC* c = m_Chunks.Chunk(chunk);
  int32_t got = -1;
  {
    // The lock covers the read alone and is released at the end of this block, because
    // ImportLocked takes the same lock for the send.
    CCritSectGuard g(*m_pDomainLock);
    // The reader gets the address of a local copy, so the chunk's own SrcPos stays as it was.
    int64_t pos = c->SrcPos;
    const int32_t n = std::min(c->Values, largestChunk);
    got = m_nDomainType == 2 ? m_pChunkMgr->Cache().ReadQBD64(reinterpret_cast<int64_t*>(buf), n, &pos)
                             : m_pChunkMgr->Cache().ReadQBD32(reinterpret_cast<int32_t*>(buf), n, &pos);
  }
  int32_t rc = 0;
  if (got < 0) {
    rc = kLoadText;
  } else {
    COLUMN_HEADER* h = m_pHeader;
    h->NbRows = got;
    // This has to agree with the width the buffer was sized and read with: type 1 means 4 bytes
    // and type 2 means 8, here as in RunJob.
    h->TokenSize = m_nDomainType == 1 ? 4 : 8;
    h->ChunkSize = h->TokenSize * got;
    h->DataPtr = got ? buf : nullptr;
    if (m_pPartitioner) {
      m_pPartitioner->ImportCol(h);
    } else {
      SESSION_PARAMS s = *m_pSession;
      const int32_t r = ImportLocked(&s, h);
      if (r) rc = RegisterDcl(kLoadText, agent, r, s, "CColumnData::PutQuasiBinary - ERROR: DCL_ImportColumn");
    }
  }
  if (slot->Clear()) {
    RegisterError(kLoadText, 0, agent, "CColumnData::PutQuasiBinary - ERROR: m_pMemSlot->Clear");
    rc = kLoadText;
  }
  return rc ? kLoadText : 0;
}

// --------------------------------------------------------------- CDomainData
int32_t CDomainData::CreateDomain(DOMAIN_HEADER* header, int32_t index) {
  LOADER_TRACE(kTraceFinest, "CDomainData::CreateDomain(pDomHdr=%s, NbEle=%d)", header->DomName, header->NbEle);
  m_pHeader = header;
  m_nIndex = index;
  m_nColumns = std::max(header->NbColumns, 0);
  // The array holds pointers only, all null at first; the columns belong to the table.
  // AttachColumn has to fill every place before the domain is used, since the loops over
  // m_pColumns do not test for null.
  m_pColumns.reset(new (std::nothrow) CColumnData*[static_cast<size_t>(std::max(m_nColumns, 1))]());
  return CheckCreate(m_pColumns.get(), "CDomainData::CreateDomain", "CColumnData*");
}

void CDomainData::AttachColumn(int32_t k, CColumnData* column) {
  m_pColumns[k] = column;
  column->AttachToDomain(m_pHeader->collationTable, k, m_nIndex, &m_Lock, m_pHeader->DomainType);
}

// Counts values, not rows, over all columns of the domain; RunJob sizes the buffer of
// PutQuasiBinary with it.
int32_t CDomainData::GetLargestChunk() {
  int32_t m = 0;
  for (int32_t k = 0; k < m_nColumns; k++) {
    CChunkHeader& l = m_pColumns[k]->Chunks();
    for (int32_t i = 0; i < l.GetCount(); i++) m = std::max(m, l.Chunk(i)->Values);
  }
  return m;
}

// Always returns kLoadText, so that callers can register and leave in one statement. MergeDomainMT
// often calls it twice, first for the step that failed and then for the merge as a whole.
int32_t CDomainData::Fail(int32_t agent, const char* text) {
  RegisterError(kLoadText, 0, agent, text);
  return m_nLastResult = kLoadText;
}

// The import goes through the first column, so the domain needs at least one; MergeDomainMT makes
// sure by refusing a domain without chunks. With nothing buffered this sends an empty block. The
// count is reset even when the send fails.
int32_t CDomainData::Flush(int32_t agent) {
  const int32_t r = m_pColumns[0]->ImportDomain(m_pHeader, m_nLongest, static_cast<int32_t>(m_nBuffered), m_pBuffer,
                                                agent);
  m_nBuffered = 0;
  return r;
}

// Sends a domain's full buffers on a thread of its own, one at a time and in
// order, while the merge fills another buffer: the merge waits only when
// every spare buffer is handed and unsent, so that an uneven stretch of the
// merge does not leave the connection idle.
constexpr int32_t kSpareBuffers = 3;

struct DomainSender {
  CDomainData* d;
  int32_t agent;
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::pair<char*, int32_t>> handed;  // full, not yet sent, in merge order
  std::vector<char*> free;                       // ready to be filled
  // A block being sent is no longer in handed, so sending marks it; without the flag Finish could
  // take the work for done while the last block is still on its way.
  bool sending = false, done = false;
  int32_t rc = 0;  // written by the sender thread only
  std::thread thread;
  DomainSender(CDomainData* domain, int32_t a, std::vector<char*> spares)
      : d(domain), agent(a), free(std::move(spares)) {
    // Started in the constructor's body, when every member the new thread uses has been set up.
    thread = std::thread([this] { Run(); });
  }
  // Joins the thread if nobody has called Finish yet; destroying a joinable std::thread would end
  // the program.
  ~DomainSender() { Finish(); }
  void Run() {
    std::unique_lock<std::mutex> l(m);
    for (;;) {
      cv.wait(l, [this] { return !handed.empty() || done; });
      // The queue is tested rather than done, so blocks still queued are dealt with before the
      // thread ends.
      if (handed.empty()) return;
      const auto [buffer, count] = handed.front();
      handed.pop_front();
      sending = true;
      // The lock is dropped during the send, otherwise the merge could not hand over or take back
      // a buffer meanwhile.
      l.unlock();
      // After a failure the rest is not sent; its buffers still come back.
      const int32_t r = rc ? 0 : d->m_pColumns[0]->ImportDomain(d->m_pHeader, d->m_nLongest, count, buffer, agent);
      l.lock();
      if (r) rc = r;
      sending = false;
      free.push_back(buffer);
      // Hand and Finish wait on the same condition variable for different things, so all waiters
      // are woken.
      cv.notify_all();
    }
  }
  // Queues this block and returns a buffer to fill next in *next (waiting
  // for one when none is free): 0, or the failure of a send before it.
  int32_t Hand(char* values, int32_t n, char** next) {
    std::unique_lock<std::mutex> l(m);
    if (rc) return rc;
    handed.emplace_back(values, n);
    cv.notify_all();
    // With one spare, the first full buffer is swapped for the spare at once, and the second has
    // to wait until the first has been sent and has come back. A failed send also ends the wait.
    cv.wait(l, [this] { return !free.empty() || rc; });
    if (rc) return rc;
    *next = free.back();
    free.pop_back();
    return 0;
  }
  // Every handed block sent: 0 or the first failure.
  int32_t Finish() {
    if (thread.joinable()) {
      {
        std::unique_lock<std::mutex> l(m);
        // Waits for the queue to be empty and for no send to be running before it tells the thread
        // to stop. A second call skips all this, as the thread is no longer joinable, and just
        // returns rc.
        cv.wait(l, [this] { return handed.empty() && !sending; });
        done = true;
      }
      cv.notify_all();
      thread.join();
    }
    // Reading rc without the lock is sound here because the thread that writes it has been joined.
    return rc;
  }
};

// The merge's new values into the domain buffer, sent whenever it is full
// (handed to the sender, a spare buffer then filled, when there is one).
struct DomainSink {
  CDomainData* d;
  int32_t agent;
  int32_t rc;
  DomainSender* sender;
  static void OnValue(void* ctx, const char* v, int32_t len) {
    auto* s = static_cast<DomainSink*>(ctx);
    CDomainData* d = s->d;
    // After a failure the merge keeps calling, and the remaining values are dropped here.
    if (s->rc) return;
    // The offset is computed in size_t, since count times width can exceed 32 bits.
    char* slot = d->m_pBuffer + static_cast<size_t>(d->m_nBuffered) * static_cast<size_t>(d->m_nLongest);
    memcpy(slot, v, static_cast<size_t>(len));
    // The rest of the slot is zeroed because the buffer is reused and may still hold longer values
    // of an earlier block. A value must not be longer than m_nLongest.
    memset(slot + len, 0, static_cast<size_t>(d->m_nLongest - len));
    if (++d->m_nBuffered < d->m_nCapacity) return;
    if (!s->sender) {
      s->rc = d->Flush(s->agent);
      return;
    }
    char* next = nullptr;
    s->rc = s->sender->Hand(d->m_pBuffer, static_cast<int32_t>(d->m_nBuffered), &next);
    if (s->rc) return;  // the buffer may be queued still: left alone
    // The full buffer now belongs to the sender, so filling goes on in the one it gave back. If
    // the merge ends exactly here, the count is 0 and only the closing empty block is left to
    // send.
    d->m_pBuffer = next;
    d->m_nBuffered = 0;
  }
};

// Merges the sorted values of all chunks of all columns into one list without duplicates, sends it
// as the domain, and leaves each column with the token runs that CreateColRel reads later. The
// tokens go to rel; the slot supplies the merge buffers, and RunJob clears it when this fails.
int32_t CDomainData::MergeDomainMT(CMemorySlot* slot, int32_t* uniqueValues, CCache* cache, CVLFile* rel,
                                   int32_t agent) {
  LOADER_TRACE(kTraceFinest, "CDomainData::MergeDomainMT() pCache->GetFileHndl()=%d", cache->File().GetHandle());
  m_nAgent = agent;
  m_nChunks = 0;
  m_nLongest = 1;
  m_nLargest = 0;
  int64_t total = 0;
  for (int32_t k = 0; k < m_nColumns; k++) {
    CChunkHeader& l = m_pColumns[k]->Chunks();
    m_nChunks += l.GetCount();
    // Columns without chunks do not widen the slots; the width stays at least 1.
    if (l.GetCount()) m_nLongest = std::max(m_nLongest, m_pColumns[k]->GetValueWidth());
    for (int32_t i = 0; i < l.GetCount(); i++) {
      m_nLargest = std::max(m_nLargest, l.Chunk(i)->Values);
      total += l.Chunk(i)->Values;
    }
  }
  if (m_nChunks == 0) {
    Fail(agent, "CDomainData::InitMerge - No chunks for merge");
    return Fail(agent, "CDomainData::MergeDomainMT - ERROR: No chunks for merge");
  }
  // The merge buffers get this list's address below and record in it where each run of tokens was
  // written.
  m_Runs.SetSize(0);
  CMergeBuffers mb;
  mb.SetIO(cache, rel, agent);
  int32_t outRecs = 0;
  bool ok = mb.Init(m_nLongest, m_nChunks, std::max(m_nLargest, 1), slot, &m_Runs) == 0;
  if (ok) {
    mb.SetCollation(m_pHeader->collationTable);
    for (int32_t k = 0; k < m_nColumns; k++) {
      CChunkHeader& l = m_pColumns[k]->Chunks();
      for (int32_t i = 0; ok && i < l.GetCount(); i++) ok = mb.Chunks().Add(l.Chunk(i));
    }
    // A result with room for no value at all is refused: OnValue needs at least one slot, and the
    // number of blocks is found by dividing by this capacity.
    ok = ok && mb.AllocateForMerge(&outRecs) && outRecs > 0;
  }
  if (!ok) {
    Fail(agent, "CDomainData::AllocateForMerge - m_cMergeBuffers failed to allocate memory");
    return Fail(agent, "CDomainData::MergeDomainMT - ERROR: AllocateForMerge");
  }
  m_nCapacity = static_cast<uint32_t>(outRecs);
  // The first output buffer lies in the memory of mb, so it is valid only until FreeMemory or the
  // end of this method.
  m_pBuffer = mb.Output();
  if (!mb.ReadAllBuffers()) {
    Fail(agent, "CDomainData::ReadAllBuffers - ERROR: Failed to read data to the buffers");
    return Fail(agent, "CDomainData::MergeDomainMT - ERROR: ReadAllBuffers");
  }
  CDataPool pool;
  if (int32_t r = pool.Init(m_nChunks, m_nLongest)) {
    RegisterError(r, 0, agent, "CDomainData::MergeDomainMT - ERROR: Failed to initialize CDataPool object");
    return m_nLastResult = r;
  }
  CPQueue queue(m_nChunks, m_nLongest, m_pHeader->collationTable);
  if (int32_t r = queue.Create()) {
    RegisterError(r, 0, agent, "CDomainData::MergeDomainMT - ERROR: pPrior->Create");
    return m_nLastResult = r;
  }
  m_nUnique = 0;
  m_nBuffered = 0;
  m_nEmpty = 0;
  LOADER_TRACE(kTraceFinest, "CDomainData::MergeDomainMT() DomainTotalAmount=%d", static_cast<int32_t>(total));
  // A domain of more than one block sends through a sender when the memory
  // of at least one spare buffer is there (a partitioner takes its blocks in
  // place). The spares outlive the sender: the last block may be in one.
  std::unique_ptr<char[]> spares[kSpareBuffers];
  std::unique_ptr<DomainSender> sender;
  // The total counts values before duplicates are removed, so it is an upper bound: when it fits
  // the buffer, one block is enough and no thread is started.
  if (!m_pColumns[0]->HasPartitioner() && total > static_cast<int64_t>(m_nCapacity)) {
    // No more spares are made than there can be full blocks: a total of 2500 with a capacity of
    // 1000 gives two, and larger domains stop at kSpareBuffers.
    const int64_t blocks = total / static_cast<int64_t>(m_nCapacity);
    std::vector<char*> got;
    for (int32_t i = 0; i < kSpareBuffers && i < blocks; i++) {
      spares[i].reset(new (std::nothrow) char[static_cast<size_t>(m_nCapacity) * static_cast<size_t>(m_nLongest) + 8]);
      // Running out of memory here is no error: the merge goes on with the spares it has, or
      // without a sender when there are none.
      if (!spares[i]) break;
      got.push_back(spares[i].get());
    }
    if (!got.empty()) sender = std::make_unique<DomainSender>(this, agent, std::move(got));
  }
  DomainSink sink{this, agent, 0, sender.get()};
  uint32_t unique = 0;
  const int32_t mr = MergeValues(mb, pool, queue, total, DomainSink::OnValue, &sink, &unique);
  // Finish has to come before anything below touches m_pBuffer or calls Flush: it keeps the
  // closing blocks behind the queued ones and ends the use of the shared header by the sender. It
  // also brings out a failure that happened after the last Hand.
  if (sender && sender->Finish() && !sink.rc) sink.rc = kLoadGeneral;
  if (mr) Fail(agent, "CDomainData::GetTopValue - ERROR: Priority queue internal error");
  if (sink.rc) return Fail(agent, "CDomainData::MergeDomainMT - ERROR: ImportDomain");
  if (mr) return m_nLastResult = kLoadText;
  m_nUnique = unique;
  if (unique == 0) {  // no non-null value: the placeholder, every token 0
    m_pBuffer[0] = static_cast<char>(kEmptyDomainValue);
    memset(m_pBuffer + 1, 0, static_cast<size_t>(m_nLongest - 1));
    m_nBuffered = 1;
    // JobDone passes this flag on to the column jobs, which then write token 0 without reading any
    // file. m_nUnique stays 0 although one placeholder value is sent.
    m_nEmpty = 1;
  }
  // The tokens must be written out before the column jobs read them back from the file.
  if (!mb.FlushTokens()) return Fail(agent, "CDomainData::MergeDomainMT - ERROR: FlushTokens");
  // The first Flush sends what is left in the buffer, if anything; the last one, with a count of
  // 0, closes the domain.
  if ((m_nBuffered && Flush(agent)) || Flush(agent)) {
    Fail(agent, "CDomainData::CloseDomain - ERROR: ImportDomain");
    return Fail(agent, "CDomainData::MergeDomainMT - ERROR: CloseDomain");
  }
  ok = true;
  for (int32_t i = 0; ok && i < m_Runs.GetCount(); i++) {
    const SUBCHUNK_DESC* r = m_Runs.Run(i);
    // The column index of a run is checked before it is used as a subscript; a run for no known
    // column fails the merge.
    ok = r->ColIdx >= 0 && r->ColIdx < m_nColumns && m_pColumns[r->ColIdx]->AddTokenRun(*r);
  }
  for (int32_t k = 0; ok && k < m_nColumns; k++) ok = m_pColumns[k]->CreateTokenList();
  if (!ok) {
    Fail(agent, "CDomainData::SaveChunkData - ERROR: CreateTokenList");
    return Fail(agent, "CDomainData::MergeDomainMT - ERROR: Failed to save chunk data");
  }
  *uniqueValues = static_cast<int32_t>(m_nUnique);
  // Cleared because the memory behind it goes away with mb or with the spares.
  m_pBuffer = nullptr;
  if (!mb.FreeMemory()) return Fail(agent, "CDomainData::MergeDomainMT - ERROR: m_cMergeBuffers.FreeMemory");
  return m_nLastResult = 0;
}

// ---------------------------------------------------------------- CTableData
CTableData::~CTableData() { Teardown(); }

int32_t CTableData::Init(TABLE_HEADER* table, SESSION_PARAMS* session, CColumnData* columns, CFileManager* files,
                         int32_t qbdKind, int32_t threads) {
  m_pTable = table;
  m_pSession = session;
  m_pColumns = columns;
  m_pFiles = files;
  // Room for one job per domain and one per column, with two to spare; Add refuses anything beyond
  // that.
  if (!m_Jobs.Init(table->NbDomains + table->NbColumns + 2)) return m_nLastResult = kLoadNoMemory;
  for (int32_t d = 0; d < table->NbDomains; d++) {
    const DOMAIN_HEADER& h = table->pDomHdr[d];
    for (int32_t k = 0; k < h.NbColumns; k++) {
      COLUMN_HEADER* c = &h.pColHdr[k];
      // ColId is the subscript into the columns array, so it is checked before its first use. The
      // columns are reached through the domains, in the order of the domain headers.
      if (c->ColId < 0 || c->ColId >= table->NbColumns) return m_nLastResult = kLoadGeneral;
      if (int32_t r = columns[c->ColId].Init(c->ColId, c, qbdKind)) return m_nLastResult = r;
      columns[c->ColId].SetSession(session);
    }
  }
  // A value of -1 asks for one thread per column, and the result is at most 16: -1 with 40 columns
  // gives 16, with 5 columns 5.
  m_nAccumThreads = std::min(threads == -1 ? table->NbColumns : threads, 16);
  return m_nLastResult = 0;
}

// Needs the table and columns set by Init, and must run before MergeDomains, which uses the
// domains without a test. Each column is attached at its position in the domain's header list, not
// at its ColId.
int32_t CTableData::CreateDomains(IDataPartitioner* partitioner) {
  const int32_t n = m_pTable->NbDomains;
  m_pDomains.reset(new (std::nothrow) CDomainData[static_cast<size_t>(std::max(n, 1))]);
  if (int32_t r = CheckCreate(m_pDomains.get(), "CTableData::CreateDomains", "CDomainData")) return m_nLastResult = r;
  for (int32_t i = 0; i < n; i++) {
    DOMAIN_HEADER* h = &m_pTable->pDomHdr[i];
    CDomainData& d = m_pDomains[i];
    d.SetPartitioner(partitioner);
    if (int32_t r = d.CreateDomain(h, i)) return m_nLastResult = r;
    for (int32_t k = 0; k < h->NbColumns; k++) {
      CColumnData& c = m_pColumns[h->pColHdr[k].ColId];
      c.SetPartitioner(partitioner);
      d.AttachColumn(k, &c);
    }
  }
  return 0;
}

void CTableData::SetRows(int64_t rows) {
  m_pTable->Rows = rows;
  // With no rows MergeDomains returns at once, without threads or files.
  m_nEmpty = rows <= 0 ? 1 : 0;
}

int32_t CTableData::SetDomainJob(int32_t i) {
  CDomainData* d = &m_pDomains[i];
  const int32_t type = d->Header()->DomainType;
  if (type != 0 && type != 1) {  // refused before phase 0; kept as a check
    RegisterError(kLoadGeneral, 0, 0, "CTableData::SetColumnJob() switch case default");
    return kLoadGeneral;
  }
  // The -1 and the 0 after it, unique values and token file, are not known yet; the agent fills
  // them in when the merge is done.
  JOB_ENTRY j{type == 0 ? kJobMergeDomain : kJobQbdDomain, 0, i, d, nullptr, -1, 0, m_nNextJob, 0};
  JOB_ENTRY* e = m_Jobs.Add(j);
  // The queue gets the address of the copy kept in m_Jobs, as the local job is gone when this
  // method returns.
  if (!e || m_pQJob->Add(e, kLowest)) return kLoadGeneral;
  m_nNextJob++;
  return 0;
}

// Called from JobDone once the column's domain is finished, so the job carries the results of that
// merge.
int32_t CTableData::SetColumnJob(CDomainData* domain, CColumnData* column, int32_t unique, int32_t tokenFile,
                                 int32_t empty, int32_t domIdx) {
  const int32_t type = domain->Header()->DomainType;
  if (type != 0 && type != 1) {
    RegisterError(kLoadGeneral, 0, 0, "CTableData::SetColumnJob() switch case default");
    return kLoadGeneral;
  }
  JOB_ENTRY j{type == 0 ? kJobColumn : kJobQbdColumn, empty, domIdx, domain, column, unique, tokenFile, m_nNextJob, 0};
  JOB_ENTRY* e = m_Jobs.Add(j);
  if (!e || m_pQJob->Add(e, kHighest)) return kLoadGeneral;
  m_nNextJob++;
  return 0;
}

int32_t CTableData::CreateMT() {
  const int32_t n = m_pTable->NbDomains;
  m_nNextJob = 1;
  // Never more than two agents, and a single one when the table has one domain.
  m_nAgents = std::min(n, 2);
  m_nDomJobs = m_nColJobs = 0;
  m_pQJob = std::make_unique<CMsgQueue>("QJOB");
  m_pQDone = std::make_unique<CMsgQueue>("QDONE");
  m_pQJob->Clear();
  m_pQDone->Clear();
  // The agents hold plain pointers to the queues and to this table, so both must stay in place
  // until the threads have been joined.
  for (int32_t a = 0; a < m_nAgents; a++) m_Agents[a] = AgentStart{MERGE_AGENT{m_pQJob.get(), m_pQDone.get(), a, m_pFiles}, this};
  if (m_pFiles->CreateRelTable(n)) return kLoadNoMemory;
  m_pSrc.reset(new (std::nothrow) int32_t[static_cast<size_t>(std::max(m_pTable->NbColumns, 1))]);
  if (int32_t r = CheckAlloc(m_pSrc.get(), "CTableData::CreateMT", 4 * m_pTable->NbColumns)) return r;
  // Every handle starts as -1, so that one that was never opened can be told from a real one.
  for (int32_t i = 0; i < m_pTable->NbColumns; i++) m_pSrc[i] = -1;
  if (!m_pFiles->OpenSrcForRead(m_pSrc.get())) return kLoadGeneral;
  for (int32_t i = 0; i < m_pTable->NbColumns; i++)
    if (CChunkManager* cm = m_pColumns[i].GetChunkManager()) cm->Cache().SetHandle(m_pSrc[i]);
  m_pProgress.reset(new (std::nothrow) DOMAIN_PROGRESS[static_cast<size_t>(std::max(n, 1))]);
  if (int32_t r = CheckAlloc(m_pProgress.get(), "CTableData::CreateMT", 16 * n)) return r;
  for (int32_t i = 0; i < n; i++) {
    m_pProgress[i] = DOMAIN_PROGRESS{&m_pTable->pDomHdr[i], 0, 0};
    m_pDomains[i].SetSession(m_pSession);
    // All domain jobs are queued before MergeDomains starts the first agent. Column jobs are not
    // queued yet, only counted, so that the number of jobs to wait for is known from the start.
    if (int32_t r = SetDomainJob(i)) return r;
    m_nDomJobs++;
    m_nColJobs += m_pDomains[i].GetColumnCount();
  }
  if (m_nDomJobs) {
    m_pMemory = std::make_unique<CMemoryManagerMT>();
    // The second argument, min(n, 8), is never below the number of agents, min(n, 2); agent
    // numbers are what RunJob passes to GetSlot.
    if (int32_t r = m_pMemory->Init(kMergeMemory, std::min(n, 8))) return r;
  }
  return 0;
}

// Runs on the thread of MergeDomains, not on the agents, so m_pProgress and m_nNextJob need no
// lock. A finished domain job leads to one new job per column; a finished column job is only
// counted.
int32_t CTableData::JobDone(JOB_ENTRY* job) {
  CErrorManager* em = GetErrorManager();
  if (!em) return -1;
  char text[128];
  // Any fatal error registered so far stops the load here, even if this job itself went well.
  if (int32_t code = em->GetFirstFatal(text, sizeof text)) {
    LOADER_TRACE(kTraceError, "CTableData::JobDone() pJob nJob=%d, ndomIdx=%d, nError=%d, pErrMsg=%s", job->jobNumber,
                 job->domIdx, job->error, text);
    return code;
  }
  CDomainData* d = job->domain;
  DOMAIN_PROGRESS& p = m_pProgress[job->domIdx];
  switch (job->kind) {
    case kJobMergeDomain:
      p.uniqueValues = job->uniqueValues;
      [[fallthrough]];
    case kJobQbdDomain:
      // The columns can be queued only now: their jobs need the domain already sent and, for a
      // merged one, its token runs and token file.
      for (int32_t k = 0; k < d->GetColumnCount(); k++)
        if (int32_t r = SetColumnJob(d, d->Column(k), job->uniqueValues, job->tokenFile, d->GetEmpty(), job->domIdx))
          return r;
      break;
    case kJobColumn:
    case kJobQbdColumn:
      // The count comes first in the condition, so it advances also in quiet mode. The line is
      // printed once, by the last column of the domain.
      if (++p.columns == d->GetColumnCount() && !m_nQuiet) {
        if (job->kind == kJobColumn)
          printf("Domain %s - %d UV  %d Columns\n", d->Header()->DomName, p.uniqueValues, d->GetColumnCount());
        else
          printf("Domain %s - QBD  %d Columns\n", d->Header()->DomName, d->GetColumnCount());
        fflush(stdout);
      }
      break;
    default:
      break;
  }
  return 0;
}

void CTableData::RunJob(MERGE_AGENT* ag, JOB_ENTRY* job, int32_t* qbdCount, bool* stop) {
  const int32_t a = ag->agent;
  CMemorySlot* slot = m_pMemory->GetSlot(a);
  CFileManager* files = ag->files;
  CDomainData* d = job->domain;
  job->error = 0;
  // Registers the error, marks the job so that MergeDomains sees the failure, and ends this
  // agent's loop after the job has been handed back.
  auto fail = [&](int32_t code, const char* text) {
    RegisterError(code, 0, a, text);
    job->error = code;
    *stop = true;
  };
  switch (job->kind) {
    case kJobMergeDomain: {
      CCache cache;
      cache.Bind(files->GetVFS());
      CVLFile rel;
      rel.Bind(files->GetVFS());
      int32_t fd = -1;
      // The token file is opened only if the cache could be set up. It is created here by the
      // merge and opened again for reading by each column job.
      if (cache.Init(kMergeCache) || !files->OpenRel(job->domIdx, &fd, kUnitCreate)) {
        RegisterError(kLoadText, 0, a, "CDomainData::MergeDomainMT - ERROR: ReadAllBuffers");
        fail(72, "CTableData::AgentMT: error in MergeDomainMT()");
        break;
      }
      rel.SetHandle(fd);
      const int32_t n = d->GetColumnCount();
      std::unique_ptr<CCache::HandlePair[]> pairs(new CCache::HandlePair[static_cast<size_t>(std::max(n, 1))]);
      for (int32_t k = 0; k < n; k++) {
        CColumnData* c = d->Column(k);
        LOADER_TRACE(kTraceFinest, "CTableData::AgentMT() pColumn->GetTotalRows()()=%d",
                     static_cast<int32_t>(c->GetTotalRows()));
        // The pairs follow the order of columns within the domain, while the handle is looked up
        // by the column's index in the table.
        pairs[k] = {m_pSrc[c->GetColumnIndex()], c->GetColumnIndex()};
      }
      cache.SetMultiHandles(n, pairs.get());
      if (d->MergeDomainMT(slot, &job->uniqueValues, &cache, &rel, a)) {
        fail(72, "CTableData::AgentMT: error in MergeDomainMT()");
        // On success the merge has released its memory itself; after a failure the slot is cleared
        // here.
        slot->Clear();
      }
      files->CloseRel(job->domIdx, fd);
      // Token files are numbered by domain; the column jobs get this number and open the file with
      // it.
      job->tokenFile = job->domIdx;
      break;
    }
    case kJobQbdDomain:
      if (d->Column(0)->PutEmptyDomain(d->Header(), (*qbdCount)++, a))
        fail(kLoadText, "CTableData::AgentMT: error in PutEmptyDomain()");
      break;
    case kJobColumn: {
      CColumnData* c = job->column;
      LOADER_TRACE(kTraceFinest, "CTableData::AgentMT() pDomain->GetUniqueValues()=%d, pDomain->GetTotalRowsAmnt()=%d",
                   static_cast<int32_t>(d->GetUniqueValues()), static_cast<int32_t>(c->GetTotalRows()));
      int32_t rfd = -1, nfd = -1;
      // If the first open fails the second is not tried and its handle stays -1, which the guarded
      // closes below rely on.
      const bool opened = files->OpenRel(job->tokenFile, &rfd, kUnitRead) &&
                          files->OpenNdx(c->GetColumnIndex(), &nfd, kUnitRead);
      c->TokenReader().Bind(files->GetVFS());
      c->TokenReader().SetHandle(rfd);
      c->IndexReader().Bind(files->GetVFS());
      c->IndexReader().SetHandle(nfd);
      if (!opened || c->CreateColRel(slot, job->empty, job->uniqueValues, a))
        fail(kLoadText, "CTableData::AgentMT: error in CreateColRel()");
      if (rfd >= 0) files->CloseRel(job->tokenFile, rfd);
      if (nfd >= 0) files->CloseNdx(c->GetColumnIndex(), nfd);
      break;
    }
    case kJobQbdColumn: {
      CColumnData* c = job->column;
      // The slot width for PutQuasiBinary: 8 bytes for type 2, otherwise 4.
      const int32_t width = d->Header()->DomainType == 2 ? 8 : 4;
      const int32_t largest = d->GetLargestChunk();
      bool last = true;
      for (int32_t i = 0; i < c->Chunks().GetCount(); i++) {
        last = c->PutQuasiBinary(i, slot, largest, width, a) == 0;
        if (!last) {
          RegisterError(kLoadText, 0, a, "CTableData::AgentMT: error in PutQuasiBinary()");
          job->error = kLoadText;
        }
      }
      if (last && c->CloseColumn(a)) {
        RegisterError(kLoadText, 0, a, "CTableData::AgentMT: error in CloseColumn()");
        job->error = kLoadText;
      }
      if (!last) *stop = true;
      break;
    }
    default:
      break;
  }
}

// Thread body of one agent: takes a job, runs it and hands it back until the queue gives no more
// or a job asks to stop. The context points into m_Agents, so the table must outlive the thread.
void CTableData::AgentMT(void* context) {
  auto* start = static_cast<AgentStart*>(context);
  MERGE_AGENT* ag = &start->agent;
  int32_t qbd = 1;
  for (bool stop = false; !stop;) {
    int status = 0;
    auto* job = static_cast<JOB_ENTRY*>(ag->qJob->Get(status));
    if (status == 2 || !job) return;
    start->table->RunJob(ag, job, &qbd, &stop);
    // Handed back even when it failed; otherwise MergeDomains would wait for it and never see its
    // error.
    ag->qDone->Add(job, kLowest);
  }
}

void CTableData::Teardown() {
  // Both queues may be gone already, since MergeDomains resets them at its end.
  if (m_pQJob) m_pQJob->Close();
  if (m_pQDone) m_pQDone->Close();
}

int32_t CTableData::MergeDomains() {
  if (m_nEmpty) {
    LOADER_TRACE(kTraceInfo, "CTableData::MergeDomains() Nothing to merge, table is empty");
    printf("Nothing to merge. The table is empty\n");
    fflush(stdout);
    return 0;
  }
  // When this fails no thread is started, but the cleanup at the end still runs, because files may
  // have been opened by then.
  int32_t result = CreateMT();
  if (result) {
    LOADER_TRACE(kTraceError, "CTableData::MergeDomains() Could not CreateMT() res=%d", result);
  } else {
    CThreadMan threads;
    if (m_nDomJobs) {
      for (int32_t a = 0; a < m_nAgents && result == 0; a++)
        if (threads.Start(&CTableData::AgentMT, &m_Agents[a], "MergeDom", kAgentStack) == 0) {
          printf("Error starting CTableData::AgentMT() thread\n");
          fflush(stdout);
          result = kLoadGeneral;
        }
      // Every domain job and every column job comes back once: 3 domains with 10 columns in all
      // make 13.
      const int32_t expected = m_nColJobs + m_nDomJobs;
      for (int32_t finished = 0; result == 0;) {
        int status = 0;
        auto* job = static_cast<JOB_ENTRY*>(m_pQDone->Get(status));
        if (status == 2 || !job) break;
        // The flag is looked at each time a finished job arrives, not while waiting for one, and
        // result stays 0 on this path.
        if (m_pCancel && m_pCancel->load(std::memory_order_relaxed)) {
          LOADER_TRACE(kTraceFine, "CTableData::MergeDomains() Caught a Ctrl-C");
          break;
        }
        // A failed job whose codes are all unlisted would leave the loop
        // waiting for follow-ups that never come.
        if ((result = JobDone(job)) != 0 || (result = job->error) != 0) {
          LOADER_TRACE(kTraceFine, "CTableData::MergeDomains() JobDone(pJob) != OK, for pJob->nDomIdx=%d", job->domIdx);
          break;
        }
        if (++finished >= expected) {
          LOADER_TRACE(kTraceFine, "CTableData::MergeDomains() All job done %d>=%d", finished, expected);
          break;
        }
      }
    } else {
      LOADER_TRACE(kTraceFine, "CTableData::MergeDomains() m_nDomJob=0");
    }
    // The queues are closed before the join, because an agent may be waiting for its next job and
    // WaitForAll needs it to end.
    m_pQJob->Close();
    m_pQDone->Close();
    threads.WaitForAll();
  }
  // The source files are closed only after the join, as the agents read from them.
  if (m_pSrc) m_pFiles->CloseSrcRead(m_pSrc.get());
  // The caches must not keep the handles that were just closed.
  for (int32_t i = 0; i < m_pTable->NbColumns; i++)
    if (CChunkManager* cm = m_pColumns[i].GetChunkManager()) cm->Cache().SetHandle(-1);
  m_pSrc.reset();
  // The queues can go only now that no agent is left to use its pointers to them.
  m_pQJob.reset();
  m_pQDone.reset();
  return m_nLastResult = result;
}

}  // namespace loader
