// KVFIMPORT: a table loaded from compressed column files without converting
// rows. n "LoadKVFE" readers decode the file; one "LoadKVFS" thread hands
// their chunks, one per busy reader and round, to DCL or the partitioner.
#include <stddef.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "client/library/clisupport.h"
#include "loader/columnload/columnload.h"
#include "loader/columnload/kvfcompat.h"
#include "loader/kvfdcl/kvfdcl.h"

namespace loader {

// The tail of KVF_SOURCE from Key on must mirror KVF_KEY, with the bit count at the same distance
// and the same total size. A field added to one struct but not the other stops the build here.
static_assert(offsetof(KVF_SOURCE, KeyBits) - offsetof(KVF_SOURCE, Key) == offsetof(KVF_KEY, bits));
static_assert(sizeof(KVF_SOURCE) - offsetof(KVF_SOURCE, Key) == sizeof(KVF_KEY));

namespace {

// A job code packs the domain into bits 16 to 29 and the column into the low 16 bits. File domain
// 3, column 5 is 0x00030005. With this bit set the numbers are the target table's instead of the
// file's, so target domain 2, column 3 becomes 0x40024003 together with kGeneratedColumn.
constexpr int32_t kGenerated = 0x40000000;
constexpr int32_t kGeneratedColumn = 0x4000;
// All 16 column bits set means the domain's values rather than one of its columns. The pattern
// also contains kGeneratedColumn, so code must test for it before stripping that bit, as Send
// does.
constexpr int32_t kWholeDomain = 0xFFFF;
// At 4 bytes a token, a full column chunk is 1 MiB.
constexpr int32_t kTokensPerChunk = 262144;
constexpr int32_t kMaxReaders = 64;  // the chunk queue holds every reader at once

// The mask keeps 14 bits, which drops the kGenerated flag and limits domain numbers to 16383.
int32_t DomainOf(int32_t code) { return (code >> 16) & 0x3FFF; }
int32_t ColumnOf(int32_t code) { return code & 0xFFFF; }
// The stop code -1 has this bit set as well, so callers must rule out negative codes first, as
// ReaderLoop does.
bool IsGenerated(int32_t code) { return (code & kGenerated) != 0; }

// Queue items are pointers: a code travels as code + 2 (the stop code -1 as 1).
void* CodeItem(int32_t code) { return reinterpret_cast<void*>(static_cast<intptr_t>(code) + 2); }
// The offset keeps code 0 (domain 0, column 0) from travelling as a null pointer: it is sent as 2
// and comes back as 0.
int32_t ItemCode(void* item) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(item) - 2); }

KVF_KEY KeyOf(const KVF_SOURCE& s) {
  KVF_KEY k{};
  memcpy(k.key, s.Key, sizeof k.key);
  k.bits = s.KeyBits;
  k.level = s.KeyLevel;
  return k;
}

// The phase timing file: seconds since the driver call began.
class PhaseTimer {
 public:
  // A null file turns the other methods into no-ops, so callers need not test whether timing was
  // asked for.
  explicit PhaseTimer(FILE* file) : m_pFile(file), m_nStart(CLoadTimer::Now()), m_nLast(m_nStart) {}
  void Phase(const std::string& text) {
    if (!m_pFile) return;
    const int64_t now = CLoadTimer::Now();
    fprintf(m_pFile, "%s %06d\n", text.c_str(), static_cast<int>(now - m_nStart));
    m_nLast = now;
  }
  // Prints the time since construction and then the time since the last Phase call. Started at
  // 100, with Phase at 103 and End at 110, it prints 000010 and then an elapsed 000007.
  void End(const char* text) {
    if (!m_pFile) return;
    const int64_t now = CLoadTimer::Now();
    fprintf(m_pFile, "%s %06d\n", text, static_cast<int>(now - m_nStart));
    fprintf(m_pFile, "Time elapsed %06d\n\n", static_cast<int>(now - m_nLast));
  }
  void Total() {
    if (!m_pFile) return;
    fprintf(m_pFile, "\nTotal time elapsed %06d\n", static_cast<int>(CLoadTimer::Now() - m_nStart));
    fflush(m_pFile);
  }

 private:
  FILE* m_pFile;
  int64_t m_nStart;
  int64_t m_nLast;
};

// The session a fatal error ends before the process exits.
std::atomic<SESSION_PARAMS*> g_FatalSession{nullptr};
// The hook that was installed before ours, called after the disconnect and put back by
// UnregisterFatalDisconnect.
std::atomic<FatalHookFn> g_PreviousHook{nullptr};

void FatalDisconnect() {
  // The exchange hands the session to one caller only, so two threads failing together cannot both
  // end it.
  if (SESSION_PARAMS* s = g_FatalSession.exchange(nullptr)) {
    KVF_Printf(1, "On Error: Disconnecting from server\n");
    DCL_End(s);
  }
  if (FatalHookFn previous = g_PreviousHook.load()) previous();
}

// The session is stored before the hook is installed, so a fatal error right after the exchange
// already finds it.
void RegisterFatalDisconnect(SESSION_PARAMS* s) {
  g_FatalSession.store(s);
  g_PreviousHook.store(FatalHook.exchange(FatalDisconnect));
}

// The session is cleared first. From then on a fatal error disconnects nothing, even if it still
// reaches our hook.
void UnregisterFatalDisconnect() {
  g_FatalSession.store(nullptr);
  FatalHook.store(g_PreviousHook.exchange(nullptr));
}

bool Cancelled() { return KVFBreakRequested.load(); }

class CKVFLoader;

// The hand-over thread's own copy of one reader's chunk. With the copy made, the reader can refill
// its buffer while this one is being sent. A code of -1 marks a slot with nothing to send.
struct CKVFChunk {
  int32_t code = -1;
  int32_t count = 0;
  std::vector<char> data;
  int32_t length = 0;
  int32_t elemSize = 0;
};

// One reader's state, shared with the hand-over thread. The reader fills buffer, length and
// elemSize and then leaves them alone from Produce's Put until `taken` is released. The lock
// covers code, ready and finished where the hand-over thread scans the workers to see who is still
// busy.
struct CKVFWorker {
  int32_t index = 0;
  int32_t code = -1;  // under lock; -1 between jobs
  int32_t chunks = 0;
  std::vector<char> buffer;
  int32_t length = 0;
  int32_t elemSize = 0;
  CCritSect lock;
  // Set when the chunk has been picked up in the current round and cleared when the round releases
  // the reader.
  bool ready = false;
  bool finished = false;
  // Starts at 0, so each Produce blocks until the hand-over thread releases it once.
  CSemaphore taken{0};
  std::unique_ptr<CCLRF> file;
  CKVFLoader* engine = nullptr;
  std::unique_ptr<CRowsIter> rows;
};

// Run posts the domain jobs, readers decode them, and each chunk goes through m_Produced to the
// hand-over thread, which sends it. A job ends with an empty chunk. Only when a domain has ended
// does its reader report it through m_Finished, and Run then posts that domain's columns, so
// tokens are never sent before the values they refer to. After an error or a cancel the jobs still
// run through with empty chunks, which lets every thread end normally.
class CKVFLoader {
 public:
  int32_t Run(SESSION_PARAMS* session, CCLRF* source, CColRef* ref, const KVF_KEY* key, int32_t readers,
              IDataPartitioner* partitioner);

 private:
  static void ReaderThread(void* arg);
  static void HandOverThread(void* arg);
  void ReaderLoop(CKVFWorker& w);
  void HandOverLoop();
  void Produce(CKVFWorker& w);
  void DomainJob(CKVFWorker& w, int32_t d);
  void ColumnJob(CKVFWorker& w, int32_t d, int32_t c);
  void NullColumnJob(CKVFWorker& w);
  bool Send(CKVFChunk& chunk);
  // Polled in the loops instead of interrupting threads: work stops at the next test, but the
  // closing empty chunks are still produced.
  bool Stopped() const { return m_bError.load() || Cancelled(); }
  void Post(int32_t code) {
    bool closed = false;
    m_Jobs.Put(CodeItem(code), closed);
  }

  int32_t m_nReaders = 0;
  SESSION_PARAMS* m_pSession = nullptr;
  const AbHeader* m_pHeader = nullptr;
  TABLE_HEADER* m_pTarget = nullptr;
  // One slot per reader, indexed by the worker's index. While the threads run, only the hand-over
  // thread touches them.
  std::vector<CKVFChunk> m_Chunks;
  std::vector<std::unique_ptr<CKVFWorker>> m_Workers;
  CLFFifo m_Jobs{64};
  CLFFifo m_Finished{4096};
  // A reader waits after each chunk it puts here, so it has at most one entry queued and
  // kMaxReaders places are enough.
  CLFFifo m_Produced{kMaxReaders};
  std::atomic<bool> m_bError{false};
  IDataPartitioner* m_pPartitioner = nullptr;
  CThreadMan m_Threads;
};

void CKVFLoader::ReaderThread(void* arg) {
  auto* w = static_cast<CKVFWorker*>(arg);
  w->engine->ReaderLoop(*w);
}

void CKVFLoader::HandOverThread(void* arg) { static_cast<CKVFLoader*>(arg)->HandOverLoop(); }

// Hands the current chunk over and waits until the hand-over thread took it.
void CKVFLoader::Produce(CKVFWorker& w) {
  bool closed = false;
  w.chunks++;
  m_Produced.Put(&w, closed);
  // The reader may not touch its buffer before this returns. The release comes when the whole
  // round is gathered, not as soon as this one chunk is copied.
  w.taken.Wait(closed);
}

// Turns the packed strings of a domain into fixed-width slots of elemSize bytes, one chunk per
// block, followed by the empty chunk that ends the domain.
void CKVFLoader::DomainJob(CKVFWorker& w, int32_t d) {
  const AbDomain& dom = m_pHeader->domains[static_cast<size_t>(d)];
  // At least 1, so a domain whose longest value is empty still gets slots of a real size.
  w.elemSize = std::max(dom.MaxLen, 1);
  // A reader that is stopped or has no file gets zero blocks and falls through to the closing
  // chunk, which the hand-over thread still needs.
  const int32_t blocks = Stopped() || !w.file ? 0 : w.file->OpenDomain(d);
  if (blocks < 0) m_bError.store(true);
  // One value whose columns hold only NULLs: nothing to read.
  const bool nullOnly = dom.nVal == 1 && dom.IsNullOnly();
  if (blocks > 0 && !nullOnly) {
    std::vector<char> packed(kKVFBlockBufferSize);
    for (int32_t b = 0; b < blocks && !Stopped(); b++) {
      int32_t left = w.file->ReadBlock(b, packed.data());
      if (left < 0) {
        m_bError.store(true);
        break;
      }
      // Slots for the block's values: one NUL ends each.
      const size_t values = static_cast<size_t>(std::count(packed.data(), packed.data() + left, '\0'));
      // The buffer only grows and keeps its size between blocks, so w.length, not the vector's
      // size, says how much is valid. A block holding "ab" and "c" with elemSize 3 needs 2 * 3 = 6
      // bytes.
      w.buffer.resize(std::max(w.buffer.size(), values * static_cast<size_t>(w.elemSize)));
      const char* from = packed.data();
      w.length = CopyPackedStrings(w.buffer.data(), static_cast<int32_t>(values) * w.elemSize, w.elemSize, &from, &left);
      Produce(w);
    }
  }
  if (w.file) w.file->CloseData();
  // The zero length is the end mark: HandOverLoop marks the reader idle on it and Send reports the
  // domain as loaded.
  w.length = 0;
  Produce(w);
}

// Collects the column's tokens in row order into chunks of kTokensPerChunk, independent of how the
// file splits them into blocks, and closes with an empty chunk.
void CKVFLoader::ColumnJob(CKVFWorker& w, int32_t d, int32_t c) {
  w.elemSize = 4;
  const int32_t blocks = Stopped() || !w.file ? 0 : w.file->OpenColumn(d, c);
  if (blocks < 0) m_bError.store(true);
  if (blocks > 0) {
    std::vector<uint32_t> block(kKVFTokensPerBlock);
    w.buffer.assign(static_cast<size_t>(kTokensPerChunk) * 4, '\0');
    auto* out = reinterpret_cast<uint32_t*>(w.buffer.data());
    // The blocks hold the rows one after another: block b the rows from
    // `first` on, as many as its tokens.
    int32_t n = 0, current = -1;
    int64_t first = 0, count = 0;
    for (int64_t row = w.rows->First(); row >= 0 && !Stopped(); row = w.rows->Next()) {
      // Reads on until the current block covers the row. count starts at 0, so row 0 loads block
      // 0. If that block held 100 tokens, row 100 moves first to 100 and loads block 1, where the
      // row is token 0.
      while (row >= first + count && current + 1 < blocks) {
        first += count;
        const int32_t bytes = w.file->ReadBlock(++current, block.data());
        if (bytes < 0) {
          m_bError.store(true);
          // This leaves only the inner loop; the test after it sees the error flag and ends the
          // row loop.
          break;
        }
        count = bytes / 4;
      }
      // A row that no block covers means the file holds fewer tokens than rows, which fails the
      // load rather than sending a short column.
      if (m_bError.load() || row < first || row >= first + count) {
        m_bError.store(true);
        break;
      }
      out[n++] = block[static_cast<size_t>(row - first)];
      // The chunk is full. Once Produce returns, its contents have been copied and the buffer can
      // be refilled from the start.
      if (n == kTokensPerChunk) {
        w.length = n * 4;
        Produce(w);
        n = 0;
      }
    }
    // The last, partly filled chunk; after a stop it is dropped.
    if (n > 0 && !Stopped()) {
      w.length = n * 4;
      Produce(w);
    }
  }
  if (w.file) w.file->CloseData();
  w.length = 0;
  Produce(w);
}

// Makes the tokens of a target column that the file lacks. Every token is 0, so the buffer is
// filled once and only the row count matters. 600000 rows give two chunks of 262144 tokens, one of
// 75712 and the empty one.
void CKVFLoader::NullColumnJob(CKVFWorker& w) {
  w.elemSize = 4;
  w.buffer.assign(static_cast<size_t>(kTokensPerChunk) * 4, '\0');
  int32_t n = 0;
  for (int64_t row = w.rows->First(); row >= 0 && !Stopped(); row = w.rows->Next())
    if (++n == kTokensPerChunk) {
      w.length = n * 4;
      Produce(w);
      n = 0;
    }
  if (n > 0 && !Stopped()) {
    w.length = n * 4;
    Produce(w);
  }
  w.length = 0;
  Produce(w);
}

void CKVFLoader::ReaderLoop(CKVFWorker& w) {
  for (;;) {
    bool closed = false;
    const int32_t code = ItemCode(m_Jobs.Get(closed));
    // Each reader ends on the one stop code it takes, so Run has to post as many as there are
    // readers.
    if (closed || code < 0) break;
    {
      // From here the hand-over thread counts this reader as busy and holds its round open until
      // the reader's chunk arrives.
      CCritSectGuard g(w.lock);
      w.code = code;
    }
    const bool domain = ColumnOf(code) == kWholeDomain;
    // A target domain without any column in the file has no values to send, so its job is the
    // closing chunk alone.
    if (IsGenerated(code) && domain) {
      w.elemSize = 0;
      w.length = 0;
      Produce(w);
    } else if (IsGenerated(code)) {
      NullColumnJob(w);
    } else if (domain) {
      DomainJob(w, DomainOf(code));
    } else {
      ColumnJob(w, DomainOf(code), ColumnOf(code));
    }
    CCritSectGuard g(w.lock);
    // Reported only after Produce returned for the domain's empty chunk. The columns Run posts in
    // answer can reach the hand-over thread no earlier than its next round, after that end has
    // been sent.
    if (domain) m_Finished.Put(CodeItem(code), closed);
    w.code = -1;
  }
  {
    CCritSectGuard g(w.lock);
    w.code = -1;
    // Set before the last Put, because the hand-over thread reads it to tell a reader that has
    // ended from one with a chunk. No wait follows, since nobody releases a finished reader.
    w.finished = true;
  }
  bool closed = false;
  m_Produced.Put(&w, closed);
}

// Passes one chunk to DCL or the partitioner under the target table's numbers. False makes the
// caller stop the whole load.
bool CKVFLoader::Send(CKVFChunk& chunk) {
  const int32_t code = chunk.code;
  int32_t td = -1, tc = -1;
  const AbDomain* source = nullptr;
  // Generated codes already carry target numbers. File codes are translated by column name, as the
  // file and the table may order their domains and columns differently.
  if (IsGenerated(code)) {
    td = DomainOf(code);
    tc = ColumnOf(code) == kWholeDomain ? -1 : ColumnOf(code) & ~kGeneratedColumn;
  } else {
    source = &m_pHeader->domains[static_cast<size_t>(DomainOf(code))];
    const char* name = nullptr;
    // A domain is located through the first of its columns that the target has; its other columns
    // may be missing there.
    if (ColumnOf(code) == kWholeDomain) {
      for (const AbColumn& c : source->columns) {
        int32_t d, k;
        FindTableColumn(c.name, m_pTarget, &d, &k);
        if (d >= 0) {
          name = c.name;
          break;
        }
      }
    } else {
      name = source->columns[static_cast<size_t>(ColumnOf(code))].name;
    }
    int32_t column = -1;
    if (name) FindTableColumn(name, m_pTarget, &td, &column);
    if (ColumnOf(code) != kWholeDomain) tc = column;
  }
  if (td < 0 || (ColumnOf(code) != kWholeDomain && tc < 0)) return false;
  DOMAIN_HEADER& target = m_pTarget->pDomHdr[td];
  int32_t rc;
  if (ColumnOf(code) == kWholeDomain) {
    // A copy is filled in, so the table's own header keeps its values for the next chunk.
    DOMAIN_HEADER h = target;
    h.ChunkSize = chunk.length;
    h.MaxLen = chunk.elemSize;
    // Generated domains have elemSize 0, hence the test before dividing. 600 bytes in slots of 20
    // are 30 values.
    h.NbEle = chunk.elemSize > 0 ? chunk.length / chunk.elemSize : 0;
    h.DataPtr = chunk.length > 0 ? chunk.data.data() : nullptr;
    h.Compress = 0;
    // Only kinds 1 and 2 are passed on as such, the others as 0. A generated domain keeps the type
    // from the target header.
    if (source) h.DomainType = source->kind == 1 || source->kind == 2 ? source->kind : 0;
    rc = m_pPartitioner ? m_pPartitioner->ImportDom(&h) : DCL_ImportDomain(m_pSession, &h);
    // An empty chunk that was accepted completes the domain, so the message appears once per
    // domain and not once per chunk.
    if (rc == 0 && chunk.length == 0) printf("Domain %s has been loaded\n", target.DomName);
  } else {
    COLUMN_HEADER h = target.pColHdr[tc];
    // DomIdx counts from 1 while td counts from 0.
    h.DomIdx = td + 1;
    h.NbRows = chunk.length / 4;
    h.TokenSize = 4;
    h.ChunkSize = chunk.length;
    h.DataPtr = chunk.length > 0 ? chunk.data.data() : nullptr;
    rc = m_pPartitioner ? m_pPartitioner->ImportCol(&h) : DCL_ImportColumn(m_pSession, &h);
    if (rc == 0 && chunk.length == 0) printf("Column %s has been loaded\n", h.ColName);
  }
  // There is no session when a partitioner receives the data, so nothing is reported here then.
  if (rc != 0 && m_pSession) ReportDCLResult(m_pSession, " SendResult", rc);
  return rc == 0;
}

// Works in rounds: gather one chunk from each busy reader, release those readers, then send the
// copies one after another. Being the only sender, it keeps the order of the chunks of a domain or
// column.
void CKVFLoader::HandOverLoop() {
  int32_t running = m_nReaders;
  while (running > 0) {
    // One chunk from every busy reader: at least one taken, then until no
    // busy reader is left without its chunk.
    for (bool waiting = true; waiting && running > 0;) {
      bool closed = false;
      auto* w = static_cast<CKVFWorker*>(m_Produced.Get(closed));
      if (closed) return;
      if (w->finished) {
        running--;
      } else {
        CKVFChunk& chunk = m_Chunks[static_cast<size_t>(w->index)];
        CCritSectGuard g(w->lock);
        // After a stop the slot keeps its code of -1 and is not sent, but the reader is still
        // marked ready so that it gets released.
        if (!Stopped()) {
          chunk.code = w->code;
          chunk.count = w->chunks;
          chunk.data.assign(w->buffer.data(), w->buffer.data() + w->length);
          chunk.length = w->length;
          chunk.elemSize = w->elemSize;
        }
        // A job's last chunk is its empty one: then the reader is not busy.
        if (w->length == 0) w->code = -1;
        w->ready = true;
      }
      waiting = false;
      // The round stays open while some reader has a job but has not delivered. Idle and finished
      // readers are not waited for, otherwise the last jobs would never go out.
      for (auto& r : m_Workers) {
        CCritSectGuard g(r->lock);
        if (!r->finished && r->code != -1 && !r->ready) waiting = true;
      }
    }
    // Released, the readers decode their next chunks while these are sent.
    for (auto& r : m_Workers) {
      CCritSectGuard g(r->lock);
      if (r->ready) {
        r->ready = false;
        r->taken.Release();
      }
    }
    for (CKVFChunk& chunk : m_Chunks) {
      if (chunk.code == -1) continue;
      // The first failed send sets the flag, which also skips the remaining chunks of this round.
      if (!Stopped() && !Send(chunk)) m_bError.store(true);
      chunk = CKVFChunk{};
    }
  }
}

// Opens the file once per reader, starts the threads, and feeds jobs until each domain has been
// followed by its columns. It returns only after all threads have ended, as they use the workers
// and chunks held here.
int32_t CKVFLoader::Run(SESSION_PARAMS* session, CCLRF* source, CColRef* ref, const KVF_KEY* key, int32_t readers,
                        IDataPartitioner* partitioner) {
  m_nReaders = std::clamp(readers, 1, kMaxReaders);
  m_pSession = session;
  m_pHeader = source->Header();
  m_pTarget = partitioner ? partitioner->GetTableHeader(0)->Table : session->Table;
  m_pPartitioner = partitioner;
  m_Jobs.Reset();
  m_Finished.Reset();
  m_Chunks.assign(static_cast<size_t>(m_nReaders), CKVFChunk{});
  for (int32_t i = 0; i < m_nReaders; i++) {
    auto w = std::make_unique<CKVFWorker>();
    w->index = i;
    w->engine = this;
    // Each reader gets its own file object, because OpenDomain, ReadBlock and CloseData work on
    // whatever that object currently has open.
    w->file = std::make_unique<CCLRF>();
    if (w->file->Open(source->Path(), key)) {
      w->rows = ref->CreateRowsIter();
    } else {
      // Its jobs give their empty chunks only.
      m_bError.store(true);
      w->file.reset();
      w->rows = std::make_unique<CRowsIter>(0);
    }
    m_Workers.push_back(std::move(w));
  }
  for (auto& w : m_Workers)
    if (!m_Threads.Start(ReaderThread, w.get(), "LoadKVFE", 64 * 1024)) AllocFailure("loadExp", __LINE__);
  if (!m_Threads.Start(HandOverThread, this, "LoadKVFS", 128 * 1024)) AllocFailure("loadExp", __LINE__);

  const AbHeader& h = *m_pHeader;
  int32_t posted = 0;
  // The values of every used file domain go first; their columns are posted below as the domains
  // finish.
  for (int32_t d = 0; d < h.domainCount; d++)
    if (ref->DomainUsed(d)) {
      Post((d << 16) | kWholeDomain);
      posted++;
    }
  auto inFile = [&](const char* name) {
    int32_t d, c;
    return h.FindColumn(name, &d, &c);
  };
  const TABLE_HEADER& t = *m_pTarget;
  // A target domain with no column in the file still gets a job, so that it is completed and its
  // columns can follow as NULLs.
  for (int32_t td = 0; td < t.NbDomains; td++) {
    const DOMAIN_HEADER& dom = t.pDomHdr[td];
    bool any = false;
    for (int32_t c = 0; c < dom.NbColumns; c++) any = any || inFile(dom.pColHdr[c].ColName);
    if (!any) {
      Post(kGenerated | (td << 16) | kWholeDomain);
      posted++;
    }
  }
  // Posts a NULL job for each column of a target domain that the file lacks. It is called only
  // once that domain is finished.
  auto postMissing = [&](int32_t td) {
    const DOMAIN_HEADER& dom = t.pDomHdr[td];
    for (int32_t c = 0; c < dom.NbColumns; c++)
      if (!inFile(dom.pColHdr[c].ColName)) Post(kGenerated | (td << 16) | kGeneratedColumn | c);
  };
  // Each posted domain comes back once, even after an error, since readers report a job whether or
  // not it read anything. Get therefore does not wait for a report that never comes.
  for (int32_t i = 0; i < posted && !Stopped(); i++) {
    bool closed = false;
    const int32_t code = ItemCode(m_Finished.Get(closed));
    if (closed) break;
    if (IsGenerated(code)) {
      postMissing(DomainOf(code));
      continue;
    }
    const AbDomain& dom = h.domains[static_cast<size_t>(DomainOf(code))];
    int32_t last = -1;
    for (int32_t c = 0; c < dom.nCol; c++)
      if (ref->ColumnUsed(DomainOf(code), c)) {
        Post((DomainOf(code) << 16) | c);
        last = c;
      }
    // Any used column leads to the target domain, so the last one serves to find which missing
    // columns to add.
    if (last >= 0) {
      int32_t td, tc;
      FindTableColumn(dom.columns[static_cast<size_t>(last)].name, m_pTarget, &td, &tc);
      if (td >= 0) postMissing(td);
    }
  }
  // One stop code per reader, posted behind the remaining jobs.
  for (int32_t i = 0; i < m_nReaders; i++) Post(-1);
  m_Threads.WaitForAll();
  for (auto& w : m_Workers) {
    w->rows.reset();
    if (w->file) w->file->Close();
  }
  m_Workers.clear();
  m_Chunks.clear();
  return Stopped() ? -1 : 0;
}

// Opens, prints, maps and describes one source; false after its message.
struct OpenedSource {
  // Declared before ref, which points into this file's header, so that it is destroyed after it.
  CCLRF file;
  std::unique_ptr<CColRef> ref;
  TABLE_HEADER described{};
  // Set once BuildSourceHeader has run; without it the destructor has nothing to free.
  bool hasDescription = false;
  ~OpenedSource() {
    if (hasDescription) FreeSourceHeader(&described);
  }
};

}  // namespace

int32_t RunKVFLoader(SESSION_PARAMS* session, CCLRF* source, CColRef* ref, const KVF_KEY* key, int32_t readers,
                     IDataPartitioner* partitioner) {
  CKVFLoader engine;
  return engine.Run(session, source, ref, key, readers, partitioner);
}

// Loads all sources in one session and one transaction: the first failure ends the loop and rolls
// everything back, including files loaded before it. *rows is set only for a load that was
// committed.
int32_t LoadKVFFiles(const KVF_SOURCE* sources, int32_t count, const char* connection, const char* database,
                     const char* user, const char* password, const char* table, FILE* timing, int32_t immediate,
                     uint32_t traceValue, int32_t loadFlags, const char* kvfTarget, int32_t readers, int64_t* rows) {
  PhaseTimer phases(timing);
  if (rows) *rows = 0;
  if (readers < 1) readers = GetProcessorCount();
  KVF_Printf(1, "Loading data to the \"%s %s %s\"\n", connection ? connection : "", database ? database : "",
             user ? user : "");
  phases.Phase("Phase of connection to DB begin");
  int32_t flags = loadFlags | 0x218;
  char ddl[257] = {};
  if (CliConfigGetString(ddl, "DCL", "DDL") > 0 && ddl[0]) flags |= kDclDdlFile;
  if (loadFlags == 0) flags |= kDclServerTarget;
  flags |= immediate ? (kDclExclusive | kDclImmediate) : kDclExclusive;
  // Refused before the session is opened, so there is nothing to undo.
  if ((flags & kDclKvfTarget) && count > 1) {
    std::string paths;
    for (int32_t i = 0; i < count; i++) paths += (i ? ", " : "") + std::string(sources[i].Path);
    PrintError("Cannot load to kvf file: %s from multiple sources: %s", kvfTarget ? kvfTarget : "", paths.c_str());
    phases.Total();
    return -1;
  }
  auto session = std::make_unique<SESSION_PARAMS>();
  session->Init(connection, database, user, password);
  // The target description only points at this key, so it has to stay in scope while the session
  // uses it.
  const KVF_KEY firstKey = count > 0 ? KeyOf(sources[0]) : KVF_KEY{};
  DCL_TARGET target{kvfTarget, &firstKey};
  int32_t rc = session->Begin(flags, table, ddl[0] ? ddl : nullptr, &target, traceValue);
  phases.End("Phase of connection to DB end");
  if (rc < 0) {
    PrintError("DCL_Begin returned: %d", rc);
    phases.Total();
    return -1;
  }
  // Installed as soon as there is a session to end, and taken out again before the rollback or
  // commit.
  RegisterFatalDisconnect(session.get());
  AddCtrlCHandler(KVFOnCtrlBreak, nullptr);
  // With many loads, each file is followed by Index(0) and a single Index(1) comes after the last;
  // otherwise each file gets its own Index(1).
  const bool manyLoads = session->NetInfo.bManyLoads == 1;
  bool failed = false;
  int64_t loaded = 0;
  for (int32_t i = 0; i < count && !failed; i++) {
    const KVF_SOURCE& src = sources[i];
    const KVF_KEY key = KeyOf(src);
    phases.Phase(std::string("Phase opening ") + src.Path + " and checking compatibility with target table begin");
    OpenedSource s;
    if (!s.file.Open(src.Path, &key)) {
      PrintError("%s", s.file.GetMessage());
      failed = true;
      break;
    }
    const AbHeader& h = *s.file.Header();
    printf("\nThe source: %s; Table: %s\n", src.Path, h.tableName);
    printf("Rows: %d, Columns: %d, Domains: %d\n\n", static_cast<int32_t>(h.rows), h.GetColumnCount(), h.domainCount);
    s.ref = std::make_unique<CColRef>(&h);
    s.ref->MapToTarget(session->Table);
    if (!s.ref->CheckUsed()) {
      KVF_Printf(1, "\nInvalid source file: %s, data cannon be loaded.\n", src.Path);
      failed = true;
    }
    if (!failed) {
      BuildSourceHeader(&s.described, *s.ref, h.tableName);
      s.hasDescription = true;
      if (s.described.NbColumns == 0) {
        PrintError("There are no columns to load");
        // The structure is checked first, and the type check runs only when it passes.
        failed = true;
      } else if (CheckStructure(session->Table, &s.described) || CheckColumnTypes(session->Table, &s.described, &h)) {
        failed = true;
      } else {
        // A target column the file lacks is loaded as NULLs, so it must allow them.
        const TABLE_HEADER& t = *session->Table;
        for (int32_t d = 0; d < t.NbDomains && !failed; d++)
          for (int32_t c = 0; c < t.pDomHdr[d].NbColumns && !failed; c++) {
            const COLUMN_HEADER& col = t.pDomHdr[d].pColHdr[c];
            int32_t fd, fc;
            // The file's own columns are searched here, so a column counts as missing only if no
            // domain of the file has it.
            if (!h.FindColumn(col.ColName, &fd, &fc) && col.Nulls != 1) {
              PrintError("The column %s in the target table %s is not present in the source %s.\nIt is also not "
                         "nullable and cannot be populated with NULLs.",
                         col.ColName, t.name, src.Path);
              failed = true;
            }
          }
      }
      phases.End("Phase opening and checking end");
    }
    if (!failed) {
      phases.Phase(std::string("Loading ") + src.Path + " phase begin");
      failed = RunKVFLoader(session.get(), &s.file, s.ref.get(), &key, readers, nullptr) != 0;
      phases.End("Loading phase end");
      if (!failed) loaded += h.rows;
    }
    if (failed && s.file.GetMessage()[0]) fprintf(stderr, "Error: %s\n", s.file.GetMessage());
    s.file.Close();
    if (!failed && !Cancelled()) {
      phases.Phase("Invert phase begin");
      KVF_Printf(1, "\nInverting...\n");
      failed = session->Index(manyLoads ? 0 : 1) != 0;
      phases.End("Invert phase end");
    }
  }
  if (!failed && !Cancelled() && manyLoads) {
    phases.Phase("Invert phase begin");
    KVF_Printf(1, "\nInverting...\n");
    failed = session->Index(1) != 0;
    phases.End("Invert phase end");
  }
  UnregisterFatalDisconnect();
  bool finished;
  if (failed) {
    finished = session->RollBack() == 0;
  } else {
    if (!Cancelled()) {
      printf("%lld rows loaded\n", static_cast<long long>(loaded));
      if (rows) *rows = loaded;
    }
    phases.Phase("Commit phase begin");
    KVF_Printf(1, "\nCommitting...\n");
    const int32_t committed = session->Commit();
    phases.End("Commit phase end");
    finished = committed == 0;
    // The count was stored before the commit, so a failed commit has to take it back.
    if (!finished) {
      failed = true;
      if (rows) *rows = 0;
    }
  }
  if (finished) session->End(traceValue);
  // A session that could not finish is ended all the same: nothing more
  // can be done in it.
  if (session->Handle) DCL_End(session.get());
  RemoveCtrlCHandler(KVFOnCtrlBreak);
  if (!failed && !Cancelled()) printf("Successfully loaded data.\n");
  phases.Total();
  return failed || Cancelled() ? -1 : 0;
}

int32_t LoadKVFPartitioned(const KVF_SOURCE* source, FILE* timing, int32_t readers, int64_t* rows,
                           IDataPartitioner* partitioner) {
  PhaseTimer phases(timing);
  if (rows) *rows = 0;
  // The hand-over thread feeds every busy reader's job at once; the
  // partitioner admits one job per processor, so more readers could wait
  // for a job slot that only their own progress would free.
  if (readers < 1 || readers > GetProcessorCount()) readers = GetProcessorCount();
  phases.Phase("Phase of connection to DB begin");
  // Any non-zero result is a failure here, whereas LoadKVFFiles refuses only negative ones.
  if (int32_t rc = partitioner->Begin(0, nullptr, nullptr)) {
    PrintError("DCL_Begin returned: %d", rc);
    phases.Total();
    return -1;
  }
  SESSION_PARAMS* d0 = partitioner->GetTableHeader(0);
  AddCtrlCHandler(KVFOnCtrlBreak, nullptr);
  bool failed = false;
  int64_t loaded = 0;
  const KVF_KEY key = KeyOf(*source);
  phases.Phase(std::string("Phase opening ") + source->Path + " and checking compatibility with target table begin");
  {
    OpenedSource s;
    if (!s.file.Open(source->Path, &key)) {
      PrintError("%s", s.file.GetMessage());
      failed = true;
    } else {
      const AbHeader& h = *s.file.Header();
      printf("\nThe source: %s; Table: %s\n", source->Path, h.tableName);
      printf("Rows: %d, Columns: %d, Domains: %d\n\n", static_cast<int32_t>(h.rows), h.GetColumnCount(), h.domainCount);
      s.ref = std::make_unique<CColRef>(&h);
      // Destination 0's table stands for all destinations when names are matched, as it does
      // inside the engine.
      s.ref->MapToTarget(d0->Table);
      BuildSourceHeader(&s.described, *s.ref, h.tableName);
      s.hasDescription = true;
      if (s.described.NbColumns == 0) {
        PrintError("There are no columns to load");
        failed = true;
      } else {
        phases.Phase(std::string("Loading ") + source->Path + " phase begin");
        // The null session makes Send hand everything to the partitioner.
        failed = RunKVFLoader(nullptr, &s.file, s.ref.get(), &key, readers, partitioner) != 0;
        phases.End("Loading phase end");
        if (!failed) loaded = h.rows;
      }
    }
    if (failed && s.file.GetMessage()[0]) fprintf(stderr, "Error: %s\n", s.file.GetMessage());
    s.file.Close();
  }
  if (failed) {
    partitioner->Rollback();
  } else if (!Cancelled()) {
    phases.Phase("Invert phase begin");
    KVF_Printf(1, "\nInverting...\n");
    if (partitioner->IndexAndCommit(1) != 0) {
      failed = true;
      // *rows is still 0 at this point, so a failed index or commit reports no rows.
      partitioner->Rollback();
    }
    phases.End("Invert phase end");
    if (!failed) {
      printf("%lld rows loaded\n", static_cast<long long>(loaded));
      if (rows) *rows = loaded;
    }
  }
  partitioner->End();
  RemoveCtrlCHandler(KVFOnCtrlBreak);
  if (!failed && !Cancelled()) printf("Successfully loaded data.\n");
  phases.Total();
  return failed || Cancelled() ? -1 : 0;
}

}  // namespace loader
