// The writer of load sessions: one channel and block coder per domain and
// per column, all writing one temporary file; at a good end the file is made
// durable, checked and renamed over the target, otherwise removed.
#include <errno.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "loader/kvfdcl/clrf.h"
#include "loader/kvfdcl/codedata.h"

namespace loader {

namespace {

// Two transfer buffers circulate in a channel and one null end mark closes its input, so 16 slots
// hold everything a channel puts into either queue.
constexpr int32_t kQueueCapacity = 16;
constexpr int32_t kTransferData = kKVFBlockBufferSize;

// All channels draw on this one pool. It is never deleted, so a channel destroyed late in program
// exit can still give its buffers back.
CLFMem1Pool& TransferPool() {
  static CLFMem1Pool* pool =
      new CLFMem1Pool(sizeof(KVF_CHUNK_HEAD) + kTransferData, "KVF transfer buffers");
  return *pool;
}

// A coder whose input end also stops the channel's wait for a free buffer,
// so a coder that refused a chunk never leaves the loading thread blocked.
template <class Base>
class CChannelCoder : public Base {
 public:
  bool InPut(CVData* in) override {
    bool ok = Base::InPut(in);
    // CloseGet makes the free queue's Get return null instead of waiting for a buffer. DomInsert
    // then looks for the coder's message.
    if (!ok && this->m_pFreeChunks) this->m_pFreeChunks->CloseGet();
    return ok;
  }
};

class CDCLWrap;

// One stream of elements: a domain's values, with ColID -1, or a column's tokens. The loading
// thread packs elements into a transfer buffer and passes it to the coder through m_FilledQueue;
// emptied buffers come back through m_FreeQueue. The order is one successful start call, then Put
// calls, then Close.
class CDCLChannel {
 public:
  explicit CDCLChannel(CDCLWrap* wrap);
  ~CDCLChannel();
  int32_t StartDomain(const DOMAIN_HEADER* chunk);
  int32_t Start(const COLUMN_HEADER* chunk);
  int32_t PutDomain(const DOMAIN_HEADER* chunk);
  int32_t PutColumn(const COLUMN_HEADER* chunk);
  int32_t Close();  // the pipeline status, or -1 for a recorded coder message

  int32_t DomID = -1;
  int32_t ColID = -1;
  char description[256];

 private:
  int32_t CreateCoder(bool tokens);
  int32_t StartCoder(int32_t domainIndex, int32_t columnIndex);
  int32_t DomInsert(const void* data, int32_t count, int32_t width, bool appendNul);
  bool CoderFailed();
  void HandOver();
  int32_t Finish();

  CDCLWrap* m_pWrap;
  std::unique_ptr<CCoder> m_pCoder;
  std::unique_ptr<CData3> m_pSource;
  // The channel owns both buffers from constructor to destructor, even while a queue or the coder
  // is using them.
  uint8_t* m_pBufA;
  uint8_t* m_pBufB;
  // The buffer being filled, or null. Between calls a buffer kept here holds at least one element
  // and has room for at least one more, because a full one is handed over at once.
  uint8_t* m_pCurrent = nullptr;
  CLFFifo m_FreeQueue{kQueueCapacity};
  CLFFifo m_FilledQueue{kQueueCapacity};
  // m_Started turns true when the coder has started, m_Finished when Finish begins. Close and the
  // destructor test both, so Finish runs at most once.
  bool m_Started = false;
  bool m_Finished = false;
};

// The writer of one load session. It owns the temporary file and the running channels. Begin has
// to succeed before the import calls, which look up domains and columns in the file's header.
// m_ChannelLock guards the list, while fileLock is shared by the coders that write to the one
// file.
class CDCLWrap {
 public:
  int32_t Begin(const char* path, const KVF_KEY* key, const TABLE_HEADER* table,
                uint32_t headerTag, uint64_t headerValue);
  int32_t ImportDomain(const DOMAIN_HEADER* chunk);
  int32_t ImportCol(const COLUMN_HEADER* chunk);
  bool Finish(bool ok, int32_t checkLevel);
  // A channel that failed to start, refused a chunk or ended with a bad
  // status: the session's end must not commit the file.
  bool Failed() const { return m_Failed.load(); }
  ~CDCLWrap();

  CCritSect fileLock;
  CCLRF file;
  void* session = nullptr;
  char tempPath[kMaxPath + 8];

 private:
  CDCLChannel* FindChannel(int32_t domId, int32_t colId);
  // Removes the channel from the list: only the caller that took it ends it.
  CDCLChannel* TakeChannel(int32_t domId, int32_t colId);
  template <class Chunk>
  CDCLChannel* StartChannel(const Chunk* chunk);
  int32_t EndChannel(CDCLChannel* channel);  // of a channel already taken; its status
  int32_t EndValues(int32_t domId);
  int32_t Noted(int32_t rc);

  // The list owns its channels. TakeChannel passes that ownership to its caller, who must then end
  // the channel.
  std::vector<CDCLChannel*> m_Channels;
  CCritSect m_ChannelLock;
  // Held while a domain's values channel is ended, so a column of that
  // domain starts only after the domain's final value count is known.
  CCritSect m_ValuesEndLock;
  std::atomic<bool> m_Failed{false};
  char m_FinalPath[256];
  KVF_KEY m_Key{};
};

CDCLChannel::CDCLChannel(CDCLWrap* wrap) : m_pWrap(wrap) {
  description[0] = 0;
  m_pBufA = static_cast<uint8_t*>(TransferPool().Alloc());
  m_pBufB = static_cast<uint8_t*>(TransferPool().Alloc());
  if (!m_pBufA || !m_pBufB) AllocFailure(__FILE__, __LINE__);
  memset(m_pBufA, 0, sizeof(KVF_CHUNK_HEAD));
  memset(m_pBufB, 0, sizeof(KVF_CHUNK_HEAD));
}

CDCLChannel::~CDCLChannel() {
  // A channel dropped without Close may still have a running coder, so it is ended and waited for
  // here. The coder goes before the buffers return to the pool, where another channel could take
  // them at once.
  if (m_Started && !m_Finished) Finish();
  m_pCoder.reset();
  TransferPool().Free(m_pBufA);
  TransferPool().Free(m_pBufB);
}

// Builds the value or token coder and connects it to the queues, the file and the header. On
// failure m_Started stays false, so nobody later waits for a coder that never ran.
int32_t CDCLChannel::CreateCoder(bool tokens) {
  m_FreeQueue.Reset();
  m_FilledQueue.Reset();
  // The coder object is owned through its CCoder base. This second pointer keeps its CChunkQueues
  // side, which SetQueues needs.
  CChunkQueues* queues;
  if (tokens) {
    auto* c = new CChannelCoder<CCodeTokFix>;
    queues = c;
    m_pCoder.reset(c);
  } else {
    auto* c = new CChannelCoder<CCodeDomFix>;
    queues = c;
    m_pCoder.reset(c);
  }
  queues->SetQueues(&m_FilledQueue, &m_FreeQueue);
  m_pSource = std::make_unique<CData3>();
  if (!m_pCoder->Init(m_pWrap->file.IO(), m_pSource.get(), m_pWrap->file.Header(), 0)) {
    PrintError("%s", m_pCoder->GetErrorText());
    return -1;
  }
  m_pCoder->SetWriteLock(&m_pWrap->fileLock);
  return 0;
}

int32_t CDCLChannel::StartCoder(int32_t domainIndex, int32_t columnIndex) {
  bool closed = false;
  // Both buffers must be in the free queue before loading begins, otherwise the first DomInsert
  // would wait for a buffer that nobody returns.
  m_FreeQueue.Put(m_pBufA, closed);
  m_FreeQueue.Put(m_pBufB, closed);
  AbHeader* h = m_pWrap->file.Header();
  if (!m_pCoder->Start(static_cast<int32_t>(h->rows), &h->domains[static_cast<size_t>(domainIndex)],
                       domainIndex, columnIndex, true)) {
    PrintError("%s", m_pCoder->GetErrorText());
    return -1;
  }
  m_Started = true;
  return 0;
}

// Turns the chunk's DomID into a position in the header's domain array, which the coder works
// with. An unknown id returns -1 before any coder is made. Column position -1 marks a values
// channel.
int32_t CDCLChannel::StartDomain(const DOMAIN_HEADER* chunk) {
  DomID = chunk->DomID;
  ColID = -1;
  AbHeader* h = m_pWrap->file.Header();
  int32_t index = -1;
  for (int32_t i = 0; i < h->domainCount; ++i)
    if (h->domains[static_cast<size_t>(i)].DomID == static_cast<uint32_t>(chunk->DomID)) index = i;
  if (index < 0) return -1;
  AbDomain& d = h->domains[static_cast<size_t>(index)];
  snprintf(description, sizeof description, "Domain: %s, ID: %d", d.name, DomID);
  if (CreateCoder(false) < 0) return -1;
  d.nVal = chunk->NbEle;
  return StartCoder(index, -1);
}

int32_t CDCLChannel::Start(const COLUMN_HEADER* chunk) {
  AbHeader* h = m_pWrap->file.Header();
  // The id comes from the header by column name, the same lookup ImportCol uses, so FindChannel
  // meets this channel again on the next chunk.
  DomID = h->FindDomainByName(chunk->ColName);
  if (DomID < 0) PrintFatal("CDCLChannel::Start: Cannot find column %s in metadata", chunk->ColName);
  ColID = chunk->ColId;
  snprintf(description, sizeof description, "Column: %s, DomID: %d, ColID: %d", chunk->ColName,
           DomID, ColID);
  if (CreateCoder(true) < 0) return -1;
  int32_t domain, column;
  if (!h->FindColumn(chunk->ColName, &domain, &column)) {
    PrintError("Cannot find column %s in metadata", chunk->ColName);
    return -1;
  }
  KVF_Printf(2, "\n|->> Column %s\n", chunk->ColName);
  return StartCoder(domain, column);
}

bool CDCLChannel::CoderFailed() {
  if (!m_pCoder->GetErrorText()[0]) return false;
  PrintError("%s", m_pCoder->GetErrorText());
  return true;
}

int32_t CDCLChannel::PutDomain(const DOMAIN_HEADER* chunk) {
  if (CoderFailed()) return -1;
  // The product is taken in 64 bits: 40,000 elements of 70,000 bytes make 2,800,000,000, more than
  // an int32_t holds. A chunk filled exactly to its size passes.
  if (int64_t{chunk->ChunkSize} < int64_t{chunk->MaxLen} * chunk->NbEle)
    PrintFatal("Incoming data exceed chunk size; Domain: %s, eleSize: %d, count: %d, chunk size: %d",
               chunk->DomName, chunk->MaxLen, chunk->NbEle, chunk->ChunkSize);
  // With Compress set, a zero byte is added after each element. Elements of 10 bytes then take 11
  // in the transfer buffer, though still 10 in the chunk.
  return DomInsert(chunk->DataPtr, chunk->NbEle, chunk->MaxLen, chunk->Compress != 0);
}

int32_t CDCLChannel::PutColumn(const COLUMN_HEADER* chunk) {
  if (CoderFailed()) return -1;
  if (int64_t{chunk->ChunkSize} < int64_t{chunk->TokenSize} * chunk->NbRows)
    PrintFatal("Incoming data exceed chunk size; Column %s, token size: %d, rows: %d, chunk size: %d",
               chunk->ColName, chunk->TokenSize, chunk->NbRows, chunk->ChunkSize);
  // The coder reads every transfer buffer of a column as 4-byte tokens.
  if (chunk->TokenSize != 4) {
    PrintError("Column %s: token size %d; a KVF file takes 4-byte tokens", chunk->ColName,
               chunk->TokenSize);
    return -1;
  }
  return DomInsert(chunk->DataPtr, chunk->NbRows, chunk->TokenSize, false);
}

// Passes a non-empty current buffer to the coder and forgets it, since the coder may read it from
// then on. With no current buffer it does nothing, so Finish can call it unconditionally.
void CDCLChannel::HandOver() {
  if (!m_pCurrent) return;
  KVF_CHUNK_HEAD head;
  memcpy(&head, m_pCurrent, sizeof head);
  if (head.count > 0) {
    bool closed = false;
    m_FilledQueue.Put(m_pCurrent, closed);
    m_pCurrent = nullptr;
  }
}

// Copies elements into transfer buffers, across as many as needed. With a capacity of 1000 and 700
// elements held, 500 new ones split: 300 fill the buffer, which is handed over, and 200 start the
// next.
int32_t CDCLChannel::DomInsert(const void* data, int32_t count, int32_t width, bool appendNul) {
  if (width <= 0 || count < 0) return -1;
  uint32_t stride = static_cast<uint32_t>(width) + (appendNul ? 1 : 0);
  uint32_t capacity = static_cast<uint32_t>(kKVFBlockArea) / stride;
  // An element wider than the block area is refused. With a capacity of 0 the loop below would
  // copy nothing and never end.
  if (capacity == 0) return -1;
  KVF_CHUNK_HEAD head;
  if (m_pCurrent) {
    memcpy(&head, m_pCurrent, sizeof head);
    // A buffer holds elements of one width, recorded in its head, so a change of width sends off
    // what was collected so far.
    if (head.width != stride) HandOver();
  }
  const uint8_t* from = static_cast<const uint8_t*>(data);
  uint32_t remaining = static_cast<uint32_t>(count);
  while (remaining > 0) {
    if (!m_pCurrent) {
      bool closed = false;
      m_pCurrent = static_cast<uint8_t*>(m_FreeQueue.Get(closed));
      if (!m_pCurrent) {
        // The coder ended its input: its message says why.
        if (CoderFailed()) return -1;
        PrintError("%s", "DomInsert: unexpected error");
        return -10;
      }
      head = {stride, 0};
      memcpy(m_pCurrent, &head, sizeof head);
    }
    memcpy(&head, m_pCurrent, sizeof head);
    // The count is below the capacity here, so the subtraction cannot wrap and n is at least 1.
    uint32_t n = std::min(remaining, capacity - head.count);
    uint8_t* to = m_pCurrent + sizeof head + size_t{head.count} * stride;
    if (appendNul) {
      for (uint32_t i = 0; i < n; ++i) {
        memcpy(to, from, static_cast<size_t>(width));
        to[width] = 0;
        to += stride;
        from += width;
      }
    } else {
      memcpy(to, from, size_t{n} * stride);
      from += size_t{n} * stride;
    }
    head.count += n;
    remaining -= n;
    // The count is stored back before HandOver, which reads it from the buffer and not from this
    // local copy.
    memcpy(m_pCurrent, &head, sizeof head);
    if (head.count == capacity) HandOver();
  }
  return 0;
}

// Ends the coder: the partly filled buffer goes first, then a null as end mark, then the wait. The
// status is read after the wait, when the coder has dealt with its input.
int32_t CDCLChannel::Finish() {
  m_Finished = true;
  HandOver();
  bool closed = false;
  m_FilledQueue.Put(nullptr, closed);
  m_pCoder->Wait();
  int32_t status = m_pCoder->Status();
  if (status != 0 && m_pCoder->GetErrorText()[0]) PrintError("%s", m_pCoder->GetErrorText());
  // A coder that refused its last chunk ended its column early.
  if (status == 0 && CoderFailed()) status = -1;
  m_pCoder->FreeBuffers();
  return status;
}

int32_t CDCLChannel::Close() {
  int32_t status = m_Started && !m_Finished ? Finish() : -1;
  // The coder was given a raw pointer to the source in Init, so it is destroyed first.
  m_pCoder.reset();
  m_pSource.reset();
  return status;
}

// ------------------------------------------------------------------ CDCLWrap

CDCLWrap::~CDCLWrap() {
  // Channels still listed are ended by their own destructors. The file is a member and outlives
  // this body, so their coders can still write to it.
  for (CDCLChannel* c : m_Channels) delete c;
}

int32_t CDCLWrap::Begin(const char* path, const KVF_KEY* key, const TABLE_HEADER* table,
                        uint32_t headerTag, uint64_t headerValue) {
  snprintf(m_FinalPath, sizeof m_FinalPath, "%s", path);
  snprintf(tempPath, sizeof tempPath, "%s.tmp", m_FinalPath);
  if (key) m_Key = *key;
  bool ok = file.Create(tempPath, table, headerTag, headerValue);
  // A key whose bits field is 0 counts as no key. The key is set before the header is written.
  if (ok) ok = file.Header()->key->SetKey(m_Key.bits ? &m_Key : nullptr, false);
  if (ok) ok = file.WriteHeader();
  if (!ok) {
    fprintf(stderr, "Error: %s\n", file.GetMessage());
    fflush(stderr);
    return -1;
  }
  return 0;
}

CDCLChannel* CDCLWrap::FindChannel(int32_t domId, int32_t colId) {
  CCritSectGuard g(m_ChannelLock);
  for (CDCLChannel* c : m_Channels)
    if (c->DomID == domId && c->ColID == colId) return c;
  return nullptr;
}

template <class Chunk>
CDCLChannel* CDCLWrap::StartChannel(const Chunk* chunk) {
  // Listed only once started: another thread's search never meets a
  // channel whose ids are still being set.
  auto* channel = new CDCLChannel(this);
  int32_t rc;
  if constexpr (std::is_same_v<Chunk, DOMAIN_HEADER>)
    rc = channel->StartDomain(chunk);
  else
    rc = channel->Start(chunk);
  // No coder is running after a failed start, so the channel can be deleted without waiting. Its
  // description is empty if the domain id was unknown.
  if (rc < 0) {
    PrintError("Cannot start channel %s\n", channel->description);
    delete channel;
    return nullptr;
  }
  CCritSectGuard g(m_ChannelLock);
  m_Channels.push_back(channel);
  return channel;
}

CDCLChannel* CDCLWrap::TakeChannel(int32_t domId, int32_t colId) {
  CCritSectGuard g(m_ChannelLock);
  for (auto it = m_Channels.begin(); it != m_Channels.end(); ++it)
    if ((*it)->DomID == domId && (*it)->ColID == colId) {
      CDCLChannel* c = *it;
      m_Channels.erase(it);
      return c;
    }
  return nullptr;
}

int32_t CDCLWrap::EndChannel(CDCLChannel* channel) {
  int32_t status = channel->Close();
  delete channel;
  // Any nonzero status becomes -1, positive ones too, because Noted records negative results only.
  return status != 0 ? -1 : 0;
}

// A second column thread waits here until the first has ended the values, then finds no channel
// and gets 0. A failure is returned to the thread that ended them, which records it through Noted.
int32_t CDCLWrap::EndValues(int32_t domId) {
  CCritSectGuard g(m_ValuesEndLock);
  CDCLChannel* values = TakeChannel(domId, -1);
  return values ? EndChannel(values) : 0;
}

int32_t CDCLWrap::Noted(int32_t rc) {
  if (rc < 0) m_Failed = true;
  return rc;
}

int32_t CDCLWrap::ImportDomain(const DOMAIN_HEADER* chunk) {
  CDCLChannel* channel = FindChannel(chunk->DomID, -1);
  if (!channel) channel = StartChannel(chunk);
  if (!channel) return Noted(-1);
  // A chunk without elements is the end mark. Since the channel is started first, a domain without
  // any values still passes through a coder.
  if (chunk->NbEle > 0) return Noted(channel->PutDomain(chunk));
  return Noted(EndValues(chunk->DomID));
}

int32_t CDCLWrap::ImportCol(const COLUMN_HEADER* chunk) {
  int32_t domId = file.Header()->FindDomainByName(chunk->ColName);
  if (domId < 0) PrintFatal("CDCLWrap::ImportCol: Cannot find column %s in metadata", chunk->ColName);
  // A domain's values end with the first chunk of one of its columns.
  if (EndValues(domId) < 0) return Noted(-1);
  CDCLChannel* channel = FindChannel(domId, chunk->ColId);
  if (!channel) channel = StartChannel(chunk);
  if (!channel) return Noted(-1);
  if (chunk->NbRows > 0) return Noted(channel->PutColumn(chunk));
  CDCLChannel* taken = TakeChannel(domId, chunk->ColId);
  return Noted(taken ? EndChannel(taken) : 0);
}

// A commit is durable before it is reported: the file's blocks reach the
// disk before the rename, and the rename before the folder's sync returns.
bool CDCLWrap::Finish(bool ok, int32_t checkLevel) {
  {
    CCritSectGuard g(m_ChannelLock);
    while (!m_Channels.empty()) {
      CDCLChannel* c = m_Channels.back();
      m_Channels.pop_back();
      // One bad channel does not stop the loop: the remaining coders must also end before the file
      // is closed below.
      if (c->Close() != 0) ok = false;
      delete c;
    }
  }
  // Catches failures of channels that have already left the list.
  if (m_Failed) ok = false;
  if (file.Close(ok) < 0) {
    PrintError("%s", file.GetMessage());
    ok = false;
  }
  if (ok) {
    // Levels 1, 2 and 3 become modes 0, 1 and 2. Any other level, such as 0 or 7, also gives mode
    // 2.
    int32_t mode = checkLevel >= 1 && checkLevel <= 3 ? checkLevel - 1 : 2;
    ok = CheckKVF(tempPath, &m_Key, mode, 0);
  }
  if (ok && KvfRenameReplace(tempPath, m_FinalPath) != 0) {
    PrintError("Cannot rename file %s to %s, errno: %d", tempPath, m_FinalPath, errno);
    ok = false;
  }
  if (ok && KvfSyncFolder(m_FinalPath) != 0) {
    PrintError("Cannot sync the folder of %s, errno: %d", m_FinalPath, errno);
    ok = false;
  }
  if (!ok) RemoveFileForce(tempPath);
  return ok;
}

// ---------------------------------------------------------------- the list

CCritSect& WriterLock() {
  static CCritSect* lock = new CCritSect;
  return *lock;
}

// The writers of all open sessions. The list is made by the first begin and deleted when its last
// writer leaves. WriterLock is taken before the list's own lock.
struct CConnList {
  std::vector<CDCLWrap*> writers;
  CCritSect lock;
};
CConnList* g_pConnList = nullptr;  // guarded by WriterLock

CDCLWrap* FindWriter(SESSION_PARAMS* session, bool remove) {
  CCritSectGuard w(WriterLock());
  if (!g_pConnList) return nullptr;
  CCritSectGuard g(g_pConnList->lock);
  auto& v = g_pConnList->writers;
  for (auto it = v.begin(); it != v.end(); ++it)
    if ((*it)->session == session->Handle) {
      CDCLWrap* w2 = *it;
      // With remove set, the caller becomes the writer's owner and must delete it.
      if (remove) v.erase(it);
      return w2;
    }
  return nullptr;
}

void DropListWhenEmpty() {
  CCritSectGuard w(WriterLock());
  if (!g_pConnList) return;  // another session's end dropped it first
  bool empty;
  {
    // This guard has to be released before the delete below, because its lock is a member of the
    // list.
    CCritSectGuard g(g_pConnList->lock);
    empty = g_pConnList->writers.empty();
  }
  if (empty) {
    delete g_pConnList;
    g_pConnList = nullptr;
  }
}

}  // namespace

int32_t KVFWriterBegin(SESSION_PARAMS* session, const char* path, const KVF_KEY* key) {
  if (!session->Table) {
    PrintError("%s", "No TABLE_HEADER");
    return -1;
  }
  uint32_t tag = session->KvfTrailerKind >= 1 && session->KvfTrailerKind <= 4
                     ? static_cast<uint32_t>(session->KvfTrailerKind)
                     : 0;
  // Widening through int64_t keeps the sign: -1 becomes a value with all 64 bits set. Without a
  // valid tag the value is 0.
  uint64_t value = tag ? static_cast<uint64_t>(int64_t{session->KvfTrailerValue}) : 0;
  auto* wrap = new CDCLWrap;
  wrap->session = session->Handle;
  int32_t rc;
  {
    CCritSectGuard w(WriterLock());
    if (!g_pConnList) g_pConnList = new CConnList;
    {
      CCritSectGuard g(g_pConnList->lock);
      // A new writer goes to the front, so the FindWriter call after a failed begin removes this
      // one even if the handle is listed twice.
      g_pConnList->writers.insert(g_pConnList->writers.begin(), wrap);
    }
    // WriterLock is still held, so no import call finds the writer before its header is written.
    rc = wrap->Begin(path, key, session->Table, tag, value);
  }
  if (rc < 0) {
    // A failed begin leaves nothing behind: the next chunk begins again.
    FindWriter(session, true);
    bool created = wrap->file.IO() != nullptr;
    wrap->file.Close();
    if (created) RemoveFileForce(wrap->tempPath);
    delete wrap;
    DropListWhenEmpty();
  }
  return rc;
}

int32_t KVFWriterImportDomain(SESSION_PARAMS* session, DOMAIN_HEADER* chunk) {
  CDCLWrap* wrap = FindWriter(session, false);
  return wrap ? wrap->ImportDomain(chunk) : -1;
}

int32_t KVFWriterImportColumn(SESSION_PARAMS* session, COLUMN_HEADER* chunk) {
  CDCLWrap* wrap = FindWriter(session, false);
  return wrap ? wrap->ImportCol(chunk) : -1;
}

bool KVFWriterEnd(SESSION_PARAMS* session, bool ok, int32_t checkLevel) {
  // The writer leaves the list before it finishes, so a later import call for the session gets -1.
  CDCLWrap* wrap = FindWriter(session, true);
  if (!wrap) return false;
  bool result = wrap->Finish(ok, checkLevel);
  delete wrap;
  DropListWhenEmpty();
  return result && ok;
}

}  // namespace loader
