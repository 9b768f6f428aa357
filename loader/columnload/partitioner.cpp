// The partitioned load: every domain to all destinations, every column split
// by the destination index, one send thread per destination.
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "loader/columnload/columnload.h"

namespace loader {

namespace {

// Domains and columns may use the same id, so a job is looked up by id and type together. The
// first two values also tell a message's kind, while the third marks a message that has no job
// behind it.
constexpr int32_t kDomainJob = 1;
constexpr int32_t kColumnJob = 2;
constexpr int32_t kIndexRequest = 3;
// Every message shares the lowest priority, so each queue keeps their order.
constexpr int32_t kPriority = INT32_MIN;
constexpr size_t kSendThreadStack = 0x40000;

// Copies the session's error text into the destination's own buffer, where the final report finds
// it. The precision bounds how much of the source is read as well as how much is written.
void CopyError(CPartDestination& d) {
  snprintf(d.m_szError, sizeof d.m_szError, "%.*s", static_cast<int>(sizeof d.m_szError - 1), d.m_Session.szError);
}

}  // namespace

// One message of a destination queue.
struct CSendMsg {
  // For a domain message, m_nChunkIdx picks the reference counter of the block that all
  // destinations share. Column messages leave it 0. m_nArg is passed on to DCL_Index and is 0 for
  // data.
  int32_t m_nID;
  int32_t m_nType;
  int32_t m_nChunkIdx;
  int32_t m_nArg;
  DOMAIN_HEADER m_Dom;
  COLUMN_HEADER m_Col;
};
static_assert(sizeof(CSendMsg) == 544);

// A domain or column in flight.
class CJobCtx {
 public:
  // Bytes from start to pos are filled and hold count elements; pos to end is free room. With
  // element size 0 the pointers stay null and count stays 0.
  struct Buffer {
    char* start = nullptr;
    char* end = nullptr;
    char* pos = nullptr;
    int32_t count = 0;
  };
  // The pool is borrowed and must outlive the job, because the destructor gives the buffers back
  // to it.
  CJobCtx(int32_t type, int32_t id, CLFMem1Pool* pool) : m_nType(type), m_nID(id), m_pPool(pool) {}
  ~CJobCtx() {
    for (Buffer& b : m_Buf)
      if (b.start) m_pPool->Free(b.start);
  }
  CJobCtx(const CJobCtx&) = delete;
  CJobCtx& operator=(const CJobCtx&) = delete;

  // Buffers of 2 MiB (none for element size 0) and, for columns, the staging
  // areas: false for an element wider than a buffer.
  bool Init(int32_t elemSize, int32_t buffers, int32_t destinations, int32_t stageTokens) {
    // Size 0 is accepted: it belongs to a job whose very first chunk is the empty end chunk, which
    // needs no storage.
    if (elemSize < 0 || elemSize > CDataPartitioner::kBlockSize) return false;
    m_nElemSize = elemSize;
    m_Buf.resize(static_cast<size_t>(buffers));
    if (elemSize > 0)
      for (Buffer& b : m_Buf) {
        b.start = b.pos = static_cast<char*>(m_pPool->Alloc());
        b.end = b.start + CDataPartitioner::kBlockSize;
      }
    if (m_nType == kColumnJob) {
      m_Stage.resize(static_cast<size_t>(destinations));
      m_Staged.assign(static_cast<size_t>(destinations), 0);
      GrowStaging(stageTokens);
    }
    // The array form of make_unique zeroes the counters, so each chunk index starts with no
    // destination waiting on it.
    m_pRefs = std::make_unique<int32_t[]>(CDataPartitioner::kChunkIndexes);
    return true;
  }
  // A later chunk larger than the first still fits: every staging area can
  // take all of a chunk's rows.
  void GrowStaging(int32_t tokens) {
    for (auto& s : m_Stage)
      if (s.size() < static_cast<size_t>(std::max(tokens, 0))) s.resize(static_cast<size_t>(tokens));
  }
  // Adds delta to one chunk's counter and returns the new value: plus the number of destinations
  // before a chunk is posted, minus one as each destination finishes with it. As the result is
  // taken under the lock, exactly one caller sees the count reach 0, and that one cleans up. An
  // index out of range fails the load and gives -1.
  int32_t SetChunkRefCount(int32_t index, int32_t delta, std::atomic<bool>& failed) {
    if (index < 0 || index >= CDataPartitioner::kChunkIndexes) {
      failed.store(true);
      printf("CJobCtx::SetChunkRefCount: Chunk index out of range (%d) for job:%d type:%d value:%d", index, m_nID,
             m_nType, delta);
      return -1;
    }
    std::lock_guard<std::mutex> g(m_Lock);
    LOADER_TRACE(kTraceFinest, "CJobCtx::SetChunkRefCount( nIdx = %d, m_nChunkIdxArr[nIdx] = %d, nValue = %d )", index,
                 m_pRefs[static_cast<size_t>(index)], delta);
    // Kept in step with the counters so that IsJobDone need not scan the whole array.
    m_nOutstanding += delta;
    return m_pRefs[static_cast<size_t>(index)] += delta;
  }
  bool IsJobDone() {
    std::lock_guard<std::mutex> g(m_Lock);
    // Both conditions are needed. Between two chunks the sum can drop to 0 while the importer
    // still has data to come, and once the importer is done, destinations may still be working.
    return m_bDone && m_nOutstanding == 0;
  }
  void SetDone() {
    std::lock_guard<std::mutex> g(m_Lock);
    m_bDone = true;
  }
  // Buffer i (none for -1) emptied; with nextChunk the next chunk index.
  void ResetBuffer(int32_t i, bool nextChunk) {
    std::lock_guard<std::mutex> g(m_Lock);
    if (i >= 0) {
      Buffer& b = m_Buf[static_cast<size_t>(i)];
      b.pos = b.start;
      b.count = 0;
    }
    // Domains move on to a fresh counter after each message, so one domain can use at most
    // kChunkIndexes messages, its end message included. Columns pass false and stay on counter 0.
    if (nextChunk) m_nChunkIdx++;
  }

  int32_t m_nType;
  int32_t m_nID;
  int32_t m_nChunkIdx = 0;
  std::vector<Buffer> m_Buf;
  // Rows of this column split so far. It runs on across chunks, because the destination is chosen
  // by the row's number in the column and not in the chunk.
  int32_t m_nRowNum = 0;
  int32_t m_nElemSize = 0;
  // One area per destination, holding the tokens of the current chunk, with m_Staged giving how
  // many are in use. ImportCol empties the areas into m_Buf before it returns, so each chunk
  // starts with all counts at 0.
  std::vector<std::vector<uint32_t>> m_Stage;
  std::vector<int32_t> m_Staged;
  bool m_bChunkReady = false;

 private:
  bool m_bDone = false;
  std::unique_ptr<int32_t[]> m_pRefs;  // per chunk index: destinations still to process it
  int64_t m_nOutstanding = 0;          // their sum: a done job with none left can go
  std::mutex m_Lock;
  CLFMem1Pool* m_pPool;
};

// The jobs in flight. Its lock is taken before a job's.
class CActiveJobsList {
 public:
  ~CActiveJobsList() { RemoveAll(); }
  // The pointer is used after the lock is released. That holds because RemoveWhenDone leaves a job
  // alone until its importer has called SetDone.
  CJobCtx* Find(int32_t id, int32_t type) {
    std::lock_guard<std::mutex> g(m_Lock);
    return FindLocked(id, type);
  }
  // Waits for a free slot; false when the transfer failed meanwhile.
  bool Add(std::unique_ptr<CJobCtx> job, int32_t most, const std::atomic<bool>& failed) {
    std::unique_lock<std::mutex> g(m_Lock);
    LOADER_TRACE(kTraceFinest, "ImportDom: check to make sure we don't exceed nb jobs. Current Number of Jobs:%d, m_nMaxJobsAmnt=%d ",
                 m_Jobs.Count(), most);
    // Failure is part of the condition because send threads stop removing jobs then, and an
    // importer waiting for a slot would otherwise sleep on.
    m_Changed.wait(g, [&] { return failed.load() || m_Jobs.Count() < most; });
    if (failed.load()) return false;
    // The list stores plain pointers but owns the jobs: from here RemoveWhenDone or RemoveAll
    // deletes them.
    m_Jobs.AddTail(job.release());
    return true;
  }
  int32_t Count() {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Jobs.Count();
  }
  // Looks up the job and lowers its counter under the list lock, so the job cannot be removed in
  // between. Returns what is left, or -1 with the load marked failed if the index or the job is
  // unknown.
  int32_t DecJobChunkRefCount(int32_t id, int32_t type, int32_t index, std::atomic<bool>& failed) {
    std::lock_guard<std::mutex> g(m_Lock);
    if (index < 0 || index >= CDataPartitioner::kChunkIndexes) {
      printf("Chunk index out of range (%d) for job:%d type:%d\n", index, id, type);
      failed.store(true);
      return -1;
    }
    CJobCtx* job = FindLocked(id, type);
    if (!job) {
      printf("Cannot find job:%d for type:%d\n", id, type);
      failed.store(true);
      return -1;
    }
    return job->SetChunkRefCount(index, -1, failed);
  }
  // Waits until the job is done (its importer has sent its end) and removes
  // it; false when the transfer failed first (the job stays for RemoveAll).
  bool RemoveWhenDone(int32_t id, int32_t type, const std::atomic<bool>& failed) {
    std::unique_lock<std::mutex> g(m_Lock);
    for (;;) {
      auto* n = FindNode(id, type);
      if (!n) {
        LOADER_TRACE(kTraceWarning, "CActiveJobsList::RemoveIfJobDone(int nId=%d, int nType=%d) JOB NOT FOUND!!!!", id, type);
        return false;
      }
      // The test and the wait below share the list lock, and Notify takes the same lock. SetDone
      // followed by Notify is therefore either seen here or wakes the wait.
      if (n->item->IsJobDone()) {
        // Ownership is taken from the node before Remove drops the node; the job and its buffers
        // go at the end of this block.
        std::unique_ptr<CJobCtx> doomed(n->item);
        m_Jobs.Remove(n);
        // Importers waiting in Add and send threads waiting here share one condition variable, so
        // all are woken and each tests its own condition.
        m_Changed.notify_all();
        return true;
      }
      if (failed.load()) return false;
      m_Changed.wait(g);
    }
  }
  // Wakes the waiters: a job became done, or the transfer failed.
  void Notify() {
    std::lock_guard<std::mutex> g(m_Lock);
    m_Changed.notify_all();
  }
  void RemoveAll() {
    std::lock_guard<std::mutex> g(m_Lock);
    while (m_Jobs.Count()) std::unique_ptr<CJobCtx> doomed(m_Jobs.RemoveHead());
    m_Changed.notify_all();
  }

 private:
  // The caller must hold m_Lock. Returns null when no job has this id and type.
  TList<CJobCtx*>::Node* FindNode(int32_t id, int32_t type) {
    for (auto* n = m_Jobs.Head(); n; n = n->next)
      if (n->item->m_nID == id && n->item->m_nType == type) return n;
    return nullptr;
  }
  CJobCtx* FindLocked(int32_t id, int32_t type) {
    auto* n = FindNode(id, type);
    return n ? n->item : nullptr;
  }
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  TList<CJobCtx*> m_Jobs;
};

// ----------------------------------------------------------- CPartDestination

CPartDestination::CPartDestination() { m_Session.Table = &m_Table; }

// Gives an empty string for a missing path, so the result can go straight to a %s.
const char* CPartDestination::DisplayName() const {
  if (m_nKind == kPartDestKvf) return m_Params.szKVFPath ? m_Params.szKVFPath : "";
  return m_Session.NetInfo.szConnection;
}

// ----------------------------------------------------------- CDataPartitioner

CDataPartitioner::CDataPartitioner(int32_t processors)
    : m_nMaxJobsAmnt(std::max(processors, 1)), m_pJobs(std::make_unique<CActiveJobsList>()), m_Pool(kBlockSize, "Partition") {}

// Threads stop first since they use the queues, jobs and destinations. Queued messages are dropped
// while their jobs can still be found, and the jobs give their buffers back before the pool member
// is destroyed. Sessions are not ended here; End() does that.
CDataPartitioner::~CDataPartitioner() {
  CloseQueues();
  StopThreads();
  DrainQueues();
  m_pJobs->RemoveAll();
  m_pIndex.reset();
  m_pDest.reset();
}

int32_t CDataPartitioner::SetDestinations(std::unique_ptr<CPartDestination[]> destinations, int32_t n,
                                          std::unique_ptr<IPartDestIdx> index) {
  m_pDest = std::move(destinations);
  m_nDest = m_pDest ? n : 0;
  m_pIndex = std::move(index);
  // The kind of the first destination stands for the whole load when IndexAndCommit decides
  // whether to commit.
  m_nKind = m_nDest > 0 ? m_pDest[0].m_nKind : 0;
  m_pGotRows = std::make_unique<uint8_t[]>(static_cast<size_t>(std::max(m_nDest, 1)));
  SetRowCount(m_pIndex ? m_pIndex->GetCount() : 0);
  return m_nDest;
}

SESSION_PARAMS* CDataPartitioner::GetTableHeader(int32_t destination) {
  CPartDestination* d = GetDestination(destination);
  return d ? &d->m_Session : nullptr;
}

// The flag is set before the wake-up, so that a thread waiting in Add or RemoveWhenDone finds it
// set when it tests again.
void CDataPartitioner::SetFailed() {
  m_bFailed.store(true);
  m_pJobs->Notify();
}

// Checks all destinations, opens their sessions one after another, then creates the queues and
// starts the send threads. It must succeed before the first import, since Post needs the queues.
// On failure it returns at once; sessions already opened stay open until End().
int32_t CDataPartitioner::Begin(int32_t, const char* ddlFile, const char* table) {
  // Tokens are split as 32-bit values; refused before any session begins.
  for (int32_t j = 0; j < m_nDest; j++) {
    const TABLE_HEADER* t = m_pDest[j].m_Session.Table;
    for (int32_t d = 0; t && t->pDomHdr && d < t->NbDomains; d++) {
      const DOMAIN_HEADER& dom = t->pDomHdr[d];
      // A TokenSize of 0 passes here; ImportCol checks the size again on each chunk that has rows.
      for (int32_t c = 0; dom.pColHdr && c < dom.NbColumns; c++)
        if (dom.pColHdr[c].TokenSize != 0 && dom.pColHdr[c].TokenSize != 4) {
          snprintf(m_pDest[j].m_szError, sizeof m_pDest[j].m_szError, "Partitioned load supports 4-byte tokens only");
          PrintError("%s", m_pDest[j].m_szError);
          LOADER_TRACE(kTraceError, "DCL_Begin() for destination %d (%s) failed, err=%d, %s", j,
                       m_pDest[j].DisplayName(), kDclFailure, m_pDest[j].m_szError);
          return m_pDest[j].m_nResult = kDclFailure;
        }
    }
  }
  for (int32_t j = 0; j < m_nDest; j++) {
    CPartDestination& d = m_pDest[j];
    if (m_nDclFlags != 0) d.m_Params.Flags = m_nDclFlags;
    if (table && d.m_Session.Table) {
      // The name is copied into the table header and szTable points at that copy, so it does not
      // depend on the caller's string. szDDLFile below keeps the caller's pointer, which must stay
      // valid while the parameters are in use.
      snprintf(d.m_Session.Table->name, sizeof d.m_Session.Table->name, "%s", table);
      d.m_Params.szTable = d.m_Session.Table->name;
    }
    d.m_Params.szDDLFile = ddlFile;
    LOADER_TRACE(kTraceFinest, "Starting DCL_Begin() for destination %d(%s)", j, d.DisplayName());
    const int32_t rc = DCL_Begin(&d.m_Session, &m_nCancel, &d.m_Params);
    d.m_nResult = rc;
    LOADER_TRACE(kTraceFinest, "DCL_Begin() for destination %d(%s) DONE, err=%d,", j, d.DisplayName(), rc);
    if (rc) {
      CopyError(d);
      LOADER_TRACE(kTraceError, "DCL_Begin() for destination %d (%s) failed, err=%d, %s", j, d.DisplayName(), rc,
                   d.m_szError);
      return rc;
    }
  }
  // StartSendThreads.
  m_pArgs = std::make_unique<SendArg[]>(static_cast<size_t>(m_nDest));
  // All queues exist before the first thread starts, so the error path below can close every one
  // of them.
  for (int32_t j = 0; j < m_nDest; j++) {
    char name[32];
    snprintf(name, sizeof name, "SendQueue_%d", j);
    m_pDest[j].m_pQueue = std::make_unique<CMsgQueue>(name);
    m_pDest[j].m_pQueue->SetLimit(kQueueLimit, 0);
  }
  // Set before the first start, so that StopThreads also waits for the threads of a start that
  // failed halfway.
  m_bThreads = true;
  for (int32_t j = 0; j < m_nDest; j++) {
    m_pArgs[j] = {this, j};
    if (!m_Threads.Start(SendThreadFunc, &m_pArgs[j], "SendThread", kSendThreadStack)) {
      // The threads already started stop at their queue's close.
      SetFailed();
      for (int32_t k = 0; k < m_nDest; k++) m_pDest[k].m_pQueue->Close();
      return m_pDest[j].m_nResult = kDclFailure;
    }
  }
  LOADER_TRACE(kTraceFine, "All SendThreadFunc threads started.");
  return 0;
}

// Returns the job of a domain or column, creating it on its first chunk; null means the load has
// failed. Find and Add are separate steps and the job's buffers are filled without a lock, so the
// chunks of one domain or column must not be imported by two threads at once.
CJobCtx* CDataPartitioner::FindOrMakeJob(int32_t type, int32_t id, int32_t elemSize, int32_t buffers,
                                         int32_t stageTokens) {
  if (CJobCtx* job = m_pJobs->Find(id, type)) return job;
  auto job = std::make_unique<CJobCtx>(type, id, &m_Pool);
  if (!job->Init(elemSize, buffers, m_nDest, stageTokens)) {
    if (type == kDomainJob) printf(" CDataPartitioner::ImportDom() bRes = pJob->Init(nElemSize); failed ");
    SetFailed();
    return nullptr;
  }
  CJobCtx* raw = job.get();
  // Blocks while m_nMaxJobsAmnt jobs are in flight. The raw pointer was taken beforehand because
  // the list now owns the job.
  if (!m_pJobs->Add(std::move(job), m_nMaxJobsAmnt, m_bFailed)) return nullptr;
  return raw;
}

// Does the bookkeeping of a message that will not be sent: the last holder of a domain block frees
// it, a column block has just this one holder, and a column's end message gives up its reference.
// An index request has nothing to release. The job itself stays in the list, which must still hold
// it.
void CDataPartitioner::Discard(CSendMsg* msg) {
  std::unique_ptr<CSendMsg> owned(msg);
  if (msg->m_nType == kDomainJob) {
    const int32_t left = m_pJobs->DecJobChunkRefCount(msg->m_nID, kDomainJob, msg->m_nChunkIdx, m_bFailed);
    if (left == 0 && msg->m_Dom.DataPtr) m_Pool.Free(msg->m_Dom.DataPtr);
  } else if (msg->m_nType == kColumnJob) {
    if (msg->m_Col.DataPtr)
      m_Pool.Free(msg->m_Col.DataPtr);
    else
      m_pJobs->DecJobChunkRefCount(msg->m_nID, kColumnJob, 0, m_bFailed);
  }
}

void CDataPartitioner::Post(int32_t dest, std::unique_ptr<CSendMsg> msg) {
  // Ownership is released before Add, because the send thread may handle and delete the message
  // before Add returns. After a successful Add, raw must not be touched.
  CSendMsg* raw = msg.release();
  // A stopped destination's queue is closed: the message is dropped.
  if (m_pDest[dest].m_pQueue->Add(raw, kPriority) != 0) Discard(raw);
}

// Posts the buffered values, or the end message if nothing is buffered, to all destinations. They
// share one copy of the data, freed by the destination that finishes last; a null DataPtr marks
// the end.
int32_t CDataPartitioner::SendDomData(CJobCtx* job, const DOMAIN_HEADER* domain) {
  const bool buffered = !job->m_Buf.empty();
  const int32_t count = buffered ? job->m_Buf[0].count : 0;
  void* block = nullptr;
  for (int32_t i = 0; i < m_nDest; i++) {
    auto msg = std::make_unique<CSendMsg>();
    msg->m_nID = job->m_nID;
    msg->m_nType = kDomainJob;
    msg->m_nChunkIdx = job->m_nChunkIdx;
    msg->m_nArg = 0;
    msg->m_Dom = *domain;
    msg->m_Dom.NbEle = count;
    msg->m_Dom.ChunkSize = count * job->m_nElemSize;
    if (i == 0) {
      // The full count is set before the first Post. Counted one by one, a quick destination could
      // bring it to 0 and free the block while others have yet to get it.
      if (job->SetChunkRefCount(job->m_nChunkIdx, m_nDest, m_bFailed) < 0) return -1;
      if (count > 0) {
        block = m_Pool.Alloc();
        memcpy(block, job->m_Buf[0].start, static_cast<size_t>(msg->m_Dom.ChunkSize));
      }
    }
    msg->m_Dom.DataPtr = block;
    Post(i, std::move(msg));
  }
  // The job still exists even after an end message, because the caller calls SetDone after this
  // returns.
  job->ResetBuffer(buffered ? 0 : -1, true);
  return 0;
}

// Collects values in the job's buffer and sends it each time it is full; a chunk without bytes
// ends the domain. The caller's header is changed on the way: DataPtr, NbEle and ChunkSize move
// past the part already sent.
int32_t CDataPartitioner::ImportDom(DOMAIN_HEADER* d) {
  LOADER_TRACE(kTraceFine, "Starting ImportDom(%s): NbEle=%d, ChunkSize=%d", d->DomName, d->NbEle, d->ChunkSize);
  if (m_bFailed.load()) return -1;
  const bool end = d->ChunkSize <= 0;
  const int32_t elem = !end && d->NbEle > 0 ? d->ChunkSize / d->NbEle : 0;
  CJobCtx* job = FindOrMakeJob(kDomainJob, d->DomID, elem, 1, 0);
  if (!job) return -1;
  if (!end) {
    if (job->m_nElemSize <= 0) {
      // Values after an empty first chunk: the domain has already ended.
      printf(" CDataPartitioner::ImportDom() bRes = pJob->Init(nElemSize); failed ");
      SetFailed();
      return -1;
    }
    CJobCtx::Buffer& b = job->m_Buf[0];
    while (d->ChunkSize > 0) {
      const int64_t room = b.end - b.pos;
      LOADER_TRACE(kTraceFine, "CDataPartitioner::ImportDom(%s): nDataLen = %d", d->DomName, d->ChunkSize);
      // A chunk that exactly fills the room takes the path below and is sent at once. For example,
      // 300000 values of 8 bytes are 2400000 bytes: an empty 2 MiB buffer takes 262144 of them and
      // is sent, then the remaining 37856 values stay buffered.
      if (d->ChunkSize < room) {
        memcpy(b.pos, d->DataPtr, static_cast<size_t>(d->ChunkSize));
        b.pos += d->ChunkSize;
        b.count += d->ChunkSize / job->m_nElemSize;
        job->m_bChunkReady = false;
        break;
      }
      // Rounded down, so no value is split between two messages when the element size does not
      // divide the room.
      const int32_t k = static_cast<int32_t>(room / job->m_nElemSize);
      const int32_t bytes = k * job->m_nElemSize;
      memcpy(b.pos, d->DataPtr, static_cast<size_t>(bytes));
      b.count += k;
      d->ChunkSize -= bytes;
      d->NbEle -= k;
      d->DataPtr = static_cast<char*>(d->DataPtr) + bytes;
      job->m_bChunkReady = true;
      LOADER_TRACE(kTraceFine, "CDataPartitioner::ImportDom(%s): SendDomData() Chunk is ready so SendDomData()", d->DomName);
      if (SendDomData(job, d)) return -1;
    }
    LOADER_TRACE(kTraceInfo, "Exiting ImportDom(%s): NbEle=%d, ChunkSize=%d", d->DomName, d->NbEle, d->ChunkSize);
    return m_bFailed.load() ? -1 : 0;
  }
  LOADER_TRACE(kTraceFine, "CDataPartitioner::ImportDom(%s): Empty chunk, end of domain", d->DomName);
  job->m_bChunkReady = true;
  // The rest goes out first, which empties the buffer. The second call then finds a count of 0 and
  // so sends the end message.
  if (!job->m_Buf.empty() && job->m_Buf[0].count > 0 && SendDomData(job, d)) return -1;
  const int32_t rc = SendDomData(job, d);
  LOADER_TRACE(kTraceFine, "CDataPartitioner::ImportDom(%s):Job is done, setting to done!", d->DomName);
  // From here a send thread may delete the job, so nothing below may dereference it. Notify wakes
  // the thread that waits in RemoveWhenDone.
  job->SetDone();
  m_pJobs->Notify();
  return rc || m_bFailed.load() ? -1 : 0;
}

// Sorts the chunk's tokens into the staging areas by destination. Row r of every column gets the
// same destination, which keeps the parts of a row together. The lock lets one column at a time
// through, so the index is asked by one thread at a time.
int32_t CDataPartitioner::DoPartitioning(CJobCtx* job, int32_t rows, const uint32_t* tokens) {
  std::lock_guard<std::mutex> g(m_Lock);
  LOADER_TRACE(kTraceFine, "CDataPartitioner::DoPartitioning() for pJob %p (ColId:%d): pJob->m_nRowNum = %d",
               static_cast<void*>(job), job->m_nID, job->m_nRowNum);
  const int32_t published = m_nRowCount.load();
  for (int32_t k = 0; k < rows; k++) {
    const int32_t row = job->m_nRowNum;
    int32_t dest;
    if (m_bRoundRobin) {
      // With 3 destinations, rows 0 to 4 go to 0, 1, 2, 0, 1.
      dest = row % m_nDest;
    } else {
      if (row < 0 || row > published - 1) printf("ERROR: iRow = %d\n", row);
      dest = m_pIndex ? m_pIndex->GetIdx(row) : -1;
    }
    // Without an index the destination is -1 and ends up here too. ImportCol turns the -1 into a
    // failed load.
    if (dest < 0 || dest >= m_nDest) {
      printf("Fatal error: Destination index %d out of range for row %d, max. index = %d\n", dest, row, m_nDest - 1);
      return -1;
    }
    std::vector<uint32_t>& stage = job->m_Stage[static_cast<size_t>(dest)];
    // No bounds test is needed: GrowStaging made each area large enough for the whole chunk, even
    // if all its rows go to one destination.
    stage[static_cast<size_t>(job->m_Staged[static_cast<size_t>(dest)]++)] = tokens[k];
    job->m_nRowNum++;
    if (!m_bRoundRobin && job->m_nRowNum > published) printf("ERROR: pJob->m_nRowNum = %d\n", job->m_nRowNum);
  }
  LOADER_TRACE(kTraceFine, "CDataPartitioner::DoPartitioning() for pJob %p (ColId:%d): pJob->m_nRowNum = %d, transfered %d rows in this batch",
               static_cast<void*>(job), job->m_nID, job->m_nRowNum, rows);
  return 0;
}

// Sends one destination's buffer, or the end message if the buffer is empty. The data is copied
// into a block that this message alone owns, since the buffer is reused at once, so column data
// needs no reference count.
int32_t CDataPartitioner::SendColData(CJobCtx* job, const COLUMN_HEADER* column, int32_t dest) {
  LOADER_TRACE(kTraceFinest, "CDataPartitioner::SendColData(DomColId = %d, ColId=%d, nDestIdx=%d)  ", column->DomIdx,
               column->ColId, dest);
  const int32_t count = job->m_Buf.empty() ? 0 : job->m_Buf[static_cast<size_t>(dest)].count;
  auto msg = std::make_unique<CSendMsg>();
  msg->m_nID = job->m_nID;
  msg->m_nType = kColumnJob;
  msg->m_nChunkIdx = 0;
  msg->m_nArg = 0;
  msg->m_Dom = DOMAIN_HEADER{};
  msg->m_Col = *column;
  msg->m_Col.NbRows = count;
  msg->m_Col.ChunkSize = count * job->m_nElemSize;
  msg->m_Col.DataPtr = nullptr;
  if (msg->m_Col.ChunkSize > 0) {
    msg->m_Col.DataPtr = m_Pool.Alloc();
    memcpy(msg->m_Col.DataPtr, job->m_Buf[static_cast<size_t>(dest)].start, static_cast<size_t>(msg->m_Col.ChunkSize));
  } else {
    LOADER_TRACE(kTraceFinest, "CDataPartitioner::SendColData() no data to send");
  }
  Post(dest, std::move(msg));
  if (!job->m_Buf.empty()) job->ResetBuffer(dest, false);
  LOADER_TRACE(kTraceFinest, "CDataPartitioner::SendColData() OUT");
  return 0;
}

// Splits a chunk by destination, then moves each share into that destination's buffer, sending
// whenever it is full. A chunk with neither rows nor bytes ends the column. Rows left in the
// buffers go out with later chunks or at the end.
int32_t CDataPartitioner::ImportCol(COLUMN_HEADER* c) {
  if (m_bFailed.load()) return -1;
  const bool empty = c->NbRows == 0 && c->ChunkSize == 0;
  if (!empty && c->TokenSize != 4) {
    PrintError("Partitioned load supports 4-byte tokens only");
    SetFailed();
    return -1;
  }
  const int32_t elem = empty ? 0 : c->TokenSize;
  CJobCtx* job = FindOrMakeJob(kColumnJob, c->ColId, elem, empty ? 0 : m_nDest, empty ? 0 : c->NbRows);
  if (!job) return -1;
  LOADER_TRACE(kTraceFine, "CDataPartitioner::ImportCol(%s, ColId=%d): NbEle=%d, ChunkSize=%d, assigned pJob=%p",
               c->ColName, c->ColId, c->NbRows, c->ChunkSize, static_cast<void*>(job));
  if (!empty) {
    // An element size other than 4 means the job was created by an empty chunk, so the column has
    // already ended and has no buffers.
    if (job->m_nElemSize != 4 || c->NbRows < 0 || !c->DataPtr) {
      SetFailed();
      return -1;
    }
    job->GrowStaging(c->NbRows);
    if (DoPartitioning(job, c->NbRows, static_cast<const uint32_t*>(c->DataPtr))) {
      SetFailed();
      return -1;
    }
  }
  const int32_t elemSize = job->m_nElemSize;
  for (int32_t i = 0; i < m_nDest; i++) {
    if (!empty) {
      CJobCtx::Buffer& b = job->m_Buf[static_cast<size_t>(i)];
      std::vector<uint32_t>& stage = job->m_Stage[static_cast<size_t>(i)];
      int32_t& staged = job->m_Staged[static_cast<size_t>(i)];
      int32_t read = 0;
      for (;;) {
        const int64_t room = b.end - b.pos;
        // At 4 bytes a token an empty 2 MiB buffer holds 524288. With 600000 staged, that many are
        // sent and the loop comes round with the buffer reset; the other 75712 are copied below
        // and wait.
        if (int64_t{staged} * elemSize >= room) {
          const int32_t k = static_cast<int32_t>(room / elemSize);
          memcpy(b.pos, stage.data() + read, static_cast<size_t>(k) * 4);
          b.pos += static_cast<size_t>(k) * 4;
          b.count += k;
          read += k;
          staged -= k;
          job->m_bChunkReady = true;
          SendColData(job, c, i);
          continue;
        }
        memcpy(b.pos, stage.data() + read, static_cast<size_t>(staged) * 4);
        b.pos += static_cast<size_t>(staged) * 4;
        b.count += staged;
        job->m_bChunkReady = false;
        staged = 0;
        break;
      }
    } else {
      LOADER_TRACE(kTraceFine, "CDataPartitioner::ImportCol(%s, ColId=%d): Empty chunk End of column, nDataLen=%d,i=%d  ",
                   c->ColName, c->ColId, c->ChunkSize, i);
      job->m_bChunkReady = true;
      if (!job->m_Buf.empty() && job->m_Buf[static_cast<size_t>(i)].count > 0) SendColData(job, c, i);
      // Counts the end messages alone, one per destination, and is set before the first of them is
      // posted. Data messages of the column do not touch the counter.
      if (i == 0 && job->SetChunkRefCount(0, m_nDest, m_bFailed) < 0) return -1;
      SendColData(job, c, i);
    }
  }
  if (empty) {
    LOADER_TRACE(kTraceFine, "CDataPartitioner::ImportCol(%s, ColId=%d): Job is done ", c->ColName, c->ColId);
    // The job may be deleted from here on; the trace below prints the pointer's value and does not
    // follow it.
    job->SetDone();
    m_pJobs->Notify();
  }
  LOADER_TRACE(kTraceInfo, "Exiting ImportCol(%s, ColId=%d): NbEle=%d, ChunkSize=%d, assigned pJob=%p", c->ColName,
               c->ColId, c->NbRows, c->ChunkSize, static_cast<void*>(job));
  return m_bFailed.load() ? -1 : 0;
}

void CDataPartitioner::SendThreadFunc(void* arg) {
  auto* a = static_cast<SendArg*>(arg);
  a->self->SendLoop(a->dest);
}

// Handles one destination's messages in order until a null message, a closed queue or a failure
// ends it. This is the only thread that imports or indexes on the session while the load runs.
void CDataPartitioner::SendLoop(int32_t i) {
  CPartDestination& d = m_pDest[i];
  CMsgQueue& q = *d.m_pQueue;
  for (;;) {
    int status = 0;
    void* m = q.Get(status, 0);
    if (!m || status != 0) break;
    auto* msg = static_cast<CSendMsg*>(m);
    if (m_bFailed.load()) {
      // This one message is released here; those still queued are left to DrainQueues.
      Discard(msg);
      // The importers' adds now fail at once; nothing is left to wait for.
      q.Close();
      return;
    }
    int32_t rc = 0;
    switch (msg->m_nType) {
      case kDomainJob: {
        LOADER_TRACE(kTraceFinest, "DCL_ImportDomain(%s) for destination: %d(%s), NbEle=%d, ChunkSize=%d, ChunkIdx=%d, pDomData=%p",
                     msg->m_Dom.DomName, i, d.DisplayName(), msg->m_Dom.NbEle, msg->m_Dom.ChunkSize, msg->m_nChunkIdx,
                     msg->m_Dom.DataPtr);
        rc = DCL_ImportDomain(&d.m_Session, &msg->m_Dom);
        LOADER_TRACE(kTraceFine, "DCL_ImportDomain(%s) for destination: %d(%s) DONE, err=%d", msg->m_Dom.DomName, i,
                     d.DisplayName(), rc);
        // The reference is given up even when the import failed, so the shared block is still
        // freed by the last destination.
        const int32_t left = m_pJobs->DecJobChunkRefCount(msg->m_nID, kDomainJob, msg->m_nChunkIdx, m_bFailed);
        if (left == 0) {
          if (msg->m_Dom.DataPtr) {
            m_Pool.Free(msg->m_Dom.DataPtr);
          } else if (m_pJobs->RemoveWhenDone(msg->m_nID, kDomainJob, m_bFailed)) {
            LOADER_TRACE(kTraceFine, "DOMAIN %s for destination: %d(%s) DONE (ChunkIdx=%d), JOB REMOVED.",
                         msg->m_Dom.DomName, i, d.DisplayName(), msg->m_nChunkIdx);
          }
        }
        break;
      }
      case kColumnJob: {
        LOADER_TRACE(kTraceFinest, "DCL_ImportColumn(%s) for destination: %d(%s), NbRows=%d, ChunkSize=%d, ChunkIdx=%d, pColData=%p",
                     msg->m_Col.ColName, i, d.DisplayName(), msg->m_Col.NbRows, msg->m_Col.ChunkSize, msg->m_nChunkIdx,
                     msg->m_Col.DataPtr);
        rc = DCL_ImportColumn(&d.m_Session, &msg->m_Col);
        // Written and read by this destination's own thread. The index request is queued after the
        // columns, so the flag is final when it is tested there.
        if (rc == 0 && msg->m_Col.NbRows > 0) m_pGotRows[i] = 1;
        LOADER_TRACE(kTraceFine, "DCL_ImportColumn(%s) for destination: %d(%s) DONE, err=%d", msg->m_Col.ColName, i,
                     d.DisplayName(), rc);
        if (msg->m_Col.DataPtr) {
          m_Pool.Free(msg->m_Col.DataPtr);
        } else {
          LOADER_TRACE(kTraceFine, "CDataPartitioner::SendThreadFunc(), SENDING_COLUMN Empty chunk, so decreasing the DecJobChunkRefCount() for m_nID=%d",
                       msg->m_nID);
          if (m_pJobs->DecJobChunkRefCount(msg->m_nID, kColumnJob, 0, m_bFailed) == 0 &&
              m_pJobs->RemoveWhenDone(msg->m_nID, kColumnJob, m_bFailed))
            LOADER_TRACE(kTraceFine, "COLUMN %s for destination: %d(%s) DONE, err=%d, JOB REMOVED.", msg->m_Col.ColName,
                         i, d.DisplayName(), rc);
        }
        break;
      }
      case kIndexRequest:
        LOADER_TRACE(kTraceFine, "Indexing for destination: %d(%s)", i, d.DisplayName());
        if (d.m_nKind == kPartDestKvf && !m_pGotRows[i]) {
          rc = SkipEmptyFile(i);
          break;
        }
        rc = DCL_Index(&d.m_Session, msg->m_nArg);
        LOADER_TRACE(kTraceFine, "Indexing for destination: %d(%s) DONE, err=%d", i, d.DisplayName(), rc);
        break;
      default:
        break;
    }
    std::unique_ptr<CSendMsg> done(msg);
    // A later message does not overwrite an error: a nonzero rc marks the load failed, and the
    // loop then handles nothing more.
    d.m_nDclResult = rc;
    if (rc != 0) {
      CopyError(d);
      LOADER_TRACE(kTraceError, "Error (%d) for destination %d: %s", rc, i, d.m_szError);
      SetFailed();
    }
  }
  if (m_bFailed.load()) q.Close();
}

// A compressed column file cannot hold zero rows (its check refuses it), yet
// a rule may leave a destination without any: it gets no file, and a file of
// an earlier load at its path goes, as a written one would have replaced it.
int32_t CDataPartitioner::SkipEmptyFile(int32_t i) {
  CPartDestination& d = m_pDest[i];
  // The session is rolled back before the path is looked at, so an unfinished file is given up
  // first and a failed rollback leaves the earlier file alone.
  const int32_t rc = DCL_Rollback(&d.m_Session);
  if (rc != 0) return rc;
  const char* path = d.m_Params.szKVFPath;
  if (path && access(path, F_OK) == 0 && RemoveFileForce(path) != 0) {
    // Written to the session's buffer because SendLoop copies the error from there after a nonzero
    // result.
    snprintf(d.m_Session.szError, sizeof d.m_Session.szError, "Cannot remove the file %s of an earlier load", path);
    return -1;
  }
  printf("\nDestination %d(%s) received no rows: no file written.\n", i, d.DisplayName());
  fflush(stdout);
  LOADER_TRACE(kTraceInfo, "Destination %d(%s) received no rows: no file written.", i, d.DisplayName());
  return 0;
}

// Waits until all send threads have returned, so each must first have been given a null message or
// a closed queue. Later calls do nothing, which lets Rollback, End and the destructor all call it.
void CDataPartitioner::StopThreads() {
  if (!m_bThreads) return;
  m_Threads.WaitForAll();
  m_bThreads = false;
}

// Must run after the threads have stopped and before the jobs are removed, because Discard looks
// up each job's counter.
void CDataPartitioner::DrainQueues() {
  for (int32_t j = 0; j < m_nDest; j++) {
    CMsgQueue* q = m_pDest[j].m_pQueue.get();
    if (!q) continue;
    std::vector<CSendMsg*> left;
    // The pointers are collected before Clear empties the queue, as their blocks and references
    // still have to be released. Null end markers are skipped.
    q->Find([&](void* m) {
      if (m) left.push_back(static_cast<CSendMsg*>(m));
      return false;
    });
    q->Clear();
    q->Close();
    for (CSendMsg* m : left) Discard(m);
  }
}

int32_t CDataPartitioner::IndexAndCommit(int32_t argument) {
  printf("\nIndexing...\n");
  for (int32_t j = 0; j < m_nDest; j++) {
    if (!m_pDest[j].m_pQueue) continue;
    if (!m_bFailed.load()) {
      auto msg = std::make_unique<CSendMsg>();
      memset(msg.get(), 0, sizeof *msg);
      msg->m_nType = kIndexRequest;
      msg->m_nArg = argument;
      Post(j, std::move(msg));
    }
    // The null message ends the thread after everything queued before it. It does not go through
    // Post, whose Discard would dereference it if the queue were closed.
    m_pDest[j].m_pQueue->Add(nullptr, kPriority);
  }
  StopThreads();
  LOADER_TRACE(kTraceInfo, "All SendThreadFunc threads finished");
  DrainQueues();
  m_pJobs->RemoveAll();
  if (m_bFailed.load()) return Rollback();
  // For files the index request was the last step; there is nothing to commit.
  if (m_nKind == kPartDestKvf) return 0;
  printf("\nCommiting...\n");
  return CommitAll();
}

int32_t CDataPartitioner::CommitAll() {
  for (int32_t j = 0; j < m_nDest; j++) {
    CPartDestination& d = m_pDest[j];
    const int32_t rc = DCL_Commit(&d.m_Session);
    d.m_nResult = rc;
    if (rc == 0) {
      LOADER_TRACE(kTraceInfo, "DCL_Commit for destination %d(%s) done.", j, d.DisplayName());
      continue;
    }
    CopyError(d);
    LOADER_TRACE(kTraceError, "DCL_Commit for destination %d(%s) failed (%d).", j, d.DisplayName(), rc);
    // No two-phase commit: what is not committed yet is rolled back, and
    // the report says which destinations hold the load.
    std::string text = "Destinations committed: ";
    for (int32_t k = 0; k < j; k++) text += (k ? ", " : "") + std::to_string(k);
    if (j == 0) text += "none";
    text += "; rolled back: ";
    // Starts at the destination whose commit failed. If 1 of three fails, the text reads
    // "Destinations committed: 0; rolled back: 1, 2"; destination 1 keeps its error code and 2 is
    // set to 0.
    for (int32_t k = j; k < m_nDest; k++) {
      const int32_t r = DCL_Rollback(&m_pDest[k].m_Session);
      if (r == 0) {
        if (k > j) m_pDest[k].m_nResult = 0;
        text += (k > j ? ", " : "") + std::to_string(k);
      } else {
        LOADER_TRACE(kTraceError, "DCL_Rollback for destination %d(%s) failed (%d).", k, m_pDest[k].DisplayName(), r);
        text += (k > j ? ", " : "") + std::to_string(k) + " (failed)";
      }
    }
    PrintError("DCL_Commit for destination %d(%s) failed (%d). %s", j, d.DisplayName(), rc, text.c_str());
    LOADER_TRACE(kTraceError, "%s", text.c_str());
    return rc;
  }
  return 0;
}

void CDataPartitioner::CloseQueues() {
  for (int32_t j = 0; j < m_nDest; j++)
    if (m_pDest[j].m_pQueue && !m_pDest[j].m_pQueue->IsClosed()) m_pDest[j].m_pQueue->Close();
}

// Stops the load and undoes it on each server destination. A recorded import or index error makes
// the result -1, and the first failing rollback replaces that with its own code: -1 from
// destination 0 followed by a rollback code of 5 from destination 1 gives 5.
int32_t CDataPartitioner::Rollback() {
  CloseQueues();
  // Closed queues end the send threads at their next wait; none may still be
  // in a DCL call on a session that is rolled back.
  StopThreads();
  DrainQueues();
  int32_t result = 0;
  for (int32_t j = 0; j < m_nDest; j++) {
    CPartDestination& d = m_pDest[j];
    if (d.m_nKind != kPartDestServer) {
      // A file's writer ended with its session; its failure is the load's.
      if (d.m_nDclResult != 0) {
        PrintError("Error with partition destination %d(%s) (%d): %s", j, d.DisplayName(), d.m_nDclResult, d.m_szError);
        if (result == 0) result = -1;
      }
      continue;
    }
    printf("\nError with partition (%s, %s): \n    ErrNo     = %d\n    Error Msg = %s\nRollback initiated\n",
           d.m_Session.NetInfo.szConnection, d.m_Session.NetInfo.szCatalog, d.m_nDclResult, d.m_szError);
    const int32_t rc = DCL_Rollback(&d.m_Session);
    d.m_nResult = rc;
    if (rc) {
      LOADER_TRACE(kTraceError, "DCL_Rollback for destination %d(%s) failed (%d).", j, d.DisplayName(), rc);
      if (result == 0 || result == -1) result = rc;
      continue;
    }
    if (d.m_nDclResult != 0 && result == 0) result = -1;
    LOADER_TRACE(kTraceInfo, "DCL_Rollback for destination %d(%s) done.", j, d.DisplayName());
  }
  return result;
}

// The sessions are ended after the threads have stopped using them, and the pool is emptied last,
// because discarded messages and removed jobs still return blocks to it.
int32_t CDataPartitioner::End() {
  // Without IndexAndCommit or Rollback before, the threads still wait.
  CloseQueues();
  StopThreads();
  DrainQueues();
  m_pJobs->RemoveAll();
  for (int32_t j = 0; j < m_nDest; j++)
    if (m_pDest[j].m_Session.Handle) DCL_End(&m_pDest[j].m_Session);
  m_Pool.FreeAll();
  return 0;
}

}  // namespace loader
