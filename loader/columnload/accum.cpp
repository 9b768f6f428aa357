// Phase 0 of the column loader: the table-to-load object, which builds every
// part of a load, and the accumulator with its "Accum" threads.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "loader/base/base.h"
#include "loader/columnload/engine.h"
#include "loader/columnload/tabledata.h"

namespace loader {

namespace {

constexpr int32_t kLowest = INT32_MIN;
// Bytes of the one block that holds the column and sort buffers: 0x1e000000 is 503316480, or 480
// MiB. A positive test value replaces it.
constexpr int32_t kAccumBlock = 0x1e000000;
constexpr int32_t kMaxBufferRows = 8388608;
constexpr size_t kAccumStack = 0x40000;

std::atomic<int32_t> g_BlockForTests{0};

int32_t BlockSize() {
  const int32_t b = g_BlockForTests.load();
  return b > 0 ? b : kAccumBlock;
}

// The queues carry pointers, so a column number travels as a fake pointer, raised by one to keep
// column 0 from becoming null. Column 0 goes out as 1, and Column() takes the one off again; the
// value must not be dereferenced.
void* Message(int32_t c) { return reinterpret_cast<void*>(static_cast<intptr_t>(c) + 1); }
int32_t Column(void* m) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(m)) - 1; }

int32_t WorstRegistered() {
  CErrorManager* em = GetErrorManager();
  return em && em->GetCount() > 0 ? em->GetWorstError() : 0;
}

}  // namespace

// ------------------------------------------------------------ CColumnData

void CColumnData::StartAccumulation(int32_t bufferRows, int32_t chunkRows, CChunkManager* manager, char* buffer,
                                    char* spare) {
  LOADER_TRACE(kTraceFinest, "CColumnData::StartAccumulation()nMemQuant=%d nChunkSize=%d", bufferRows, chunkRows);
  m_pChunkMgr = manager;
  m_pBuffer = buffer;
  m_pSpare = spare;
  m_pFlushBuffer = nullptr;
  m_nFlushRows = 0;
  m_nAccumRows = 0;
  m_nBuffered = 0;
  m_nWriteOffset = 0;
  m_nBuffRows = bufferRows;
  m_nChunkRows = chunkRows;
  // Split mode is for a buffer smaller than one driver chunk. With 300 buffer rows and 1000 chunk
  // rows, a chunk takes 3 full buffers and a remainder of 100 rows; with the two numbers
  // exchanged, one buffer takes 3 whole chunks and the flag stays 0.
  m_nSplit = bufferRows < chunkRows ? 1 : 0;
  m_bBusy = 0;
  if (m_nSplit) {
    m_nBuffersPerChunk = chunkRows / bufferRows;
    m_nRemainder = chunkRows % bufferRows;
    m_nChunksPerBuffer = 0;
  } else {
    m_nChunksPerBuffer = chunkRows > 0 ? bufferRows / chunkRows : 0;
    m_nBuffersPerChunk = 0;
    m_nRemainder = 0;
  }
}

// Appends n rows to the driver's buffer and returns true when it must be handed over, that is,
// when the room left is less than a chunk. With 1000 buffer rows and chunks of 300, the third put
// leaves 100 rows of room and returns true. In split mode the room is below a chunk from the
// start, so each accepted put returns true. A refused put returns false with *error set and copies
// nothing.
bool CColumnData::PutDataToBuffer(const char* values, int32_t n, int32_t width, int32_t* error) {
  *error = 0;
  if (width > m_nWidth) {
    *error = RegisterErrorf(kLoadText, 0, 0, "CColumnData::PutDataToBuffer - ERROR: DataLen=%d > MaxLen=%d", width,
                            m_nWidth);
    return false;
  }
  // A driver that hands over more rows than a chunk would run past the buffer.
  if (n < 0 || width < 0 || n > m_nBuffRows - m_nBuffered) {
    *error = RegisterErrorf(kLoadText, 0, 0, "CColumnData::PutDataToBuffer - ERROR: Rows=%d > Room=%d", n,
                            m_nBuffRows - m_nBuffered);
    return false;
  }
  char* out = m_pBuffer + m_nWriteOffset;
  // Values as wide as the column are copied in one piece. Narrower ones go row by row into cells
  // of the column's width, with a zero byte behind each; that byte still lies inside the cell
  // because width is smaller than m_nWidth here.
  if (width == m_nWidth) {
    memcpy(out, values, static_cast<size_t>(n) * static_cast<size_t>(width));
  } else {
    for (int32_t r = 0; r < n; r++, out += m_nWidth, values += width) {
      memcpy(out, values, static_cast<size_t>(width));
      out[width] = 0;
    }
  }
  m_nWriteOffset += n * m_nWidth;
  m_nBuffered += n;
  return m_nBuffRows - m_nBuffered < m_nChunkRows;
}

// Moves the filled rows to the flush fields, which the worker reads, and gives the driver an empty
// buffer. Without a spare both pointers name the same memory, so the driver must not put again
// until the column is back. With a spare, the swap makes the buffer of the previous flush the new
// target, so that flush must be over before this is called.
void CColumnData::HandOver() {
  m_pFlushBuffer = m_pBuffer;
  m_nFlushRows = m_nBuffered;
  if (m_pSpare) std::swap(m_pBuffer, m_pSpare);
  m_nWriteOffset = 0;
  m_nBuffered = 0;
}

// Runs on an "Accum" thread and works from the flush fields, not from the buffer the driver may be
// filling meanwhile. The counters and m_Chunks are changed here without a lock; this holds because
// a column is queued again only after its previous chunk came back.
int32_t CColumnData::Accumulation(int32_t thread) {
  LOADER_TRACE(kTraceFinest, "CColumnData::Accumulation(%d)", thread);
  m_nAccumRows += static_cast<uint32_t>(m_nFlushRows);
  CHUNK_DESC d{};
  const CHUNK_SOURCE s{m_nColumn,    m_nDomainIndex, m_nWidth,         m_pFlushBuffer,
                       m_nFlushRows, m_pCollation,   m_nDomainType, m_nQbdKind};
  if (int32_t rc = m_pChunkMgr->FlushAccumulatedRows(&d, s, thread)) {
    RegisterError(rc, 0, thread, "CColumnData::Accumulation - ERROR: FlushAccumulatedRows");
    return rc;
  }
  // The descriptor joins the list after a successful flush, so a failed flush adds no entry. The
  // list order is the order in which the driver handed the buffers over.
  d.ColIdx = m_pHeader->ColIdx;
  m_Chunks.AddChunk(d);
  return 0;
}

void CColumnData::StopAccumulation(int32_t thread) {
  LOADER_TRACE(kTraceFinest, "CColumnData::StopAccumulation(%d)", thread);
}

// ------------------------------------------------------------ CAccumulator

void CAccumulator::SetBlockSizeForTests(int32_t bytes) { g_BlockForTests.store(bytes); }

CAccumulator::CAccumulator() = default;

CAccumulator::~CAccumulator() { EndThreads(); }

// Sets up what lasts for the whole load: one slot and one chunk manager for each column, both
// indexed by the table's column number. The table must be initialised before, since its thread
// count is read here. The pointers to table, columns and translation are kept, not copied, and
// must outlive the accumulator's use of them.
int32_t CAccumulator::Init(CTableData* table, CColumnData* columns, int32_t columnCount, int32_t chunkRows,
                           CFileManager* files, const int32_t* translation) {
  m_pTable = table;
  m_pColumns = columns;
  m_nColumns = columnCount;
  m_nChunkRows = chunkRows;
  m_pTranslation = translation;
  m_pMemory.reset(new (std::nothrow) CLMemoryManager);
  if (int32_t rc = CheckCreate(m_pMemory.get(), "CAccumulator::Init", "CLMemoryManager")) return rc;
  const size_t n = static_cast<size_t>(std::max(columnCount, 1));
  m_pSlots.reset(new (std::nothrow) CHDR[n]);
  if (int32_t rc = CheckAlloc(m_pSlots.get(), "CAccumulator::Init", static_cast<int32_t>(n * sizeof(CHDR))))
    return rc;
  for (int32_t i = 0; i < columnCount; i++) m_pSlots[i] = CHDR{&columns[i], 0};
  m_nThreads = table->GetAccumThreads();
  m_pManagers.reset(new (std::nothrow) CChunkManager[n]);
  if (int32_t rc = CheckCreate(m_pManagers.get(), "CAccumulator::Init", "CChunkManager")) return rc;
  for (int32_t i = 0; i < columnCount; i++) {
    if (int32_t rc = m_pManagers[i].Init(files, i)) return rc;
    columns[i].SetChunkManager(&m_pManagers[i]);
  }
  m_nState = 4;
  return 0;
}

// Shares one memory block among the columns and finds how many rows fit, the same number for each
// column. Value buffers are carved out first, then the three sort buffers of each column. On
// failure after the block is allocated and the rows are computed, the block is given back before
// returning.
int32_t CAccumulator::InitColumns() {
  m_nWidths = 0;
  for (int32_t i = 0; i < m_nColumns; i++) m_nWidths += m_pColumns[i].GetValueWidth();
  m_pMemory->Init(m_nColumns);
  const int32_t block = BlockSize();
  if (m_pMemory->AllocateMemory(block))
    return RegisterError(kLoadText, 0, 0, "CAccumulator::InitColumns - ERROR: m_pMemoryManager->AllocateMemory");
  // One row costs its values plus 24 bytes for each column: 16 of work space, 4 of order and 4 of
  // lengths, as allocated further down. Ten columns with 100 bytes of values cost 100 + 240 = 340
  // bytes a row. A change to the sort buffers' sizes must be made here too.
  const int64_t rowCost = int64_t{m_nWidths} + 24 * int64_t{m_nColumns};
  if (rowCost == 0) return RegisterError(kLoadText, 0, 0, "CAccumulator::InitColumns - ERROR: FullPattern=0");
  // 64 bytes for each column are set aside before dividing. In the example, (503316480 - 640) /
  // 340 gives 1480340 rows, below the limit of 8388608. The arithmetic is in 64 bits because the
  // products can exceed an int32_t.
  int64_t rows = std::min<int64_t>((int64_t{block} - 64 * int64_t{m_nColumns}) / rowCost, kMaxBufferRows);
  // The loop below drops rows until they fit together with this reserve. Ten columns and four
  // threads reserve 16 * (10 + 12) = 352 bytes; 340 * 1480340 + 352 is 503315952, less than the
  // block, so no row is dropped.
  const int64_t reserve = 16 * (int64_t{m_nColumns} + 3 * int64_t{m_nThreads});
  while (rows > 0 && rowCost * rows + reserve >= block) rows--;
  if (rows <= 0) {
    m_pMemory->FreeMemory();
    return RegisterError(kLoadText, 0, 0, "CAccumulator::InitColumns - ERROR: no room for one row");
  }
  m_nBuffRows = static_cast<int32_t>(rows);
  // The spare buffers lie outside the block, so the rows of a buffer, and
  // with them every chunk, stay what the block gives; without the memory
  // for them the driver waits for each buffer as it comes back.
  m_pSpares.reset(new (std::nothrow) std::unique_ptr<char[]>[static_cast<size_t>(std::max(m_nColumns, 1))]);
  for (int32_t i = 0; i < m_nColumns && m_pSpares; i++) {
    m_pSpares[i].reset(new (std::nothrow) char[static_cast<size_t>(m_pColumns[i].GetValueWidth()) *
                                               static_cast<size_t>(m_nBuffRows)]);
    // Spares are all or nothing: one failed allocation frees those already made, and the loop
    // condition then ends the loop. The columns are started with a null spare in that case.
    if (!m_pSpares[i]) m_pSpares.reset();
  }
  for (int32_t i = 0; i < m_nColumns; i++) {
    char* buffer = m_pMemory->ALLOC(m_pColumns[i].GetValueWidth() * m_nBuffRows);
    if (!buffer) {
      m_pMemory->FreeMemory();
      return RegisterError(kLoadText, 0, 0, "CAccumulator::InitColumns - ERROR: column buffer");
    }
    m_pColumns[i].StartAccumulation(m_nBuffRows, m_nChunkRows, &m_pManagers[i], buffer,
                                    m_pSpares ? m_pSpares[i].get() : nullptr);
  }
  for (int32_t i = 0; i < m_nColumns; i++) {
    char* work = m_pMemory->ALLOC(16 * m_nBuffRows);
    auto* order = reinterpret_cast<uint32_t*>(m_pMemory->ALLOC(4 * m_nBuffRows));
    auto* lengths = reinterpret_cast<uint32_t*>(m_pMemory->ALLOC(4 * m_nBuffRows));
    if (!work || !order || !lengths) {
      m_pMemory->FreeMemory();
      return RegisterError(kLoadText, 0, 0, "CAccumulator::InitColumns - ERROR: sort buffers");
    }
    m_pManagers[i].SetBuffers(m_nBuffRows, work, order, lengths);
  }
  return 0;
}

// Resets the counters, lays out the memory and clears the queues before the first thread starts,
// as a thread begins reading m_QRead at once. A thread that fails to start ends the call with an
// error and leaves the earlier ones running; EndThreads stops them.
int32_t CAccumulator::AccumulationStart() {
  m_nRows = 0;
  m_nLastError = 0;
  m_nStopResult = 0;
  m_nInFlight = 0;
  if (InitColumns())
    return RegisterError(kLoadText, 0, 0, "CAccumulator::AccumulationStart - ERROR: InitColumns failed");
  m_QRead.Clear();
  m_QLoad.Clear();
  m_nSharedError.store(0);
  m_pThreads = std::make_unique<CThreadMan>();
  // Each thread gets a pointer into this array, so it is allocated once at full size and must stay
  // in place until the threads have ended.
  m_pAgents = std::make_unique<AgentStart[]>(static_cast<size_t>(std::max(m_nThreads, 1)));
  for (int32_t t = 0; t < m_nThreads; t++) {
    m_pAgents[t] = AgentStart{ACCUM_AGENT{&m_QRead, &m_QLoad, t, &m_nSharedError}, this};
    if (m_pThreads->Start(&CAccumulator::AccumThreadFunction, &m_pAgents[t], "Accum", kAccumStack) == 0)
      return RegisterErrorf(kLoadText, 0, 0, "CAccumulator::AccumulationStart - ERROR: Thread #%d failed to start", t);
  }
  // Column 0 answers for the whole table, because each column was started with the same buffer and
  // chunk rows.
  m_pSplit = m_nColumns > 0 ? m_pColumns[0].GetSplitFlag() : nullptr;
  return 0;
}

// Copies names and widths but only the addresses of the values. The memory behind the sqlda must
// therefore keep its contents until Accumulate has copied the rows.
void CAccumulator::BindChunk(const sqlda* input, BOUND_CHUNK* chunk) {
  chunk->Count = input->sqld;
  chunk->Rows = input->sqlrows;
  for (int32_t i = 0; i < input->sqld; i++) {
    BOUND_COLUMN& b = chunk->Columns[i];
    snprintf(b.Name, sizeof b.Name, "%s", input->sqlvar[i].sqlname);
    b.Width = input->sqlvar[i].sqllen;
    b.Values = static_cast<const char*>(input->sqlvar[i].sqldata);
  }
}

// Puts n rows of each bound column. Normally a column's rows go in with one put; in split mode
// they are cut to the buffer size, so 1000 rows with a buffer of 300 go as 300, 300, 300 and 100.
// A piece is put for all columns before the next begins, which keeps the columns level. Any
// failure comes back as -1.
int32_t CAccumulator::Accumulate(const BOUND_CHUNK* chunk, int32_t n) {
  if (!m_pSplit || !*m_pSplit) {
    for (int32_t i = 0; i < chunk->Count; i++)
      if (PutColumn(chunk->Columns[i].Values, i, n, chunk->Columns[i].Width)) return -1;
    return 0;
  }
  for (int32_t done = 0; done < n;) {
    const int32_t piece = std::min(n - done, m_nBuffRows);
    for (int32_t i = 0; i < chunk->Count; i++) {
      const BOUND_COLUMN& b = chunk->Columns[i];
      const char* values = b.Values + static_cast<size_t>(done) * static_cast<size_t>(b.Width);
      if (PutColumn(values, i, piece, b.Width)) return -1;
    }
    done += piece;
  }
  return 0;
}

// Waits until column `until` is back (every handed-over column when
// negative). A closed queue or a failed thread ends the wait with a
// failure: the columns still out are never written to by the driver.
int32_t CAccumulator::TakeBack(int32_t until) {
  // Threads finish in any order, so messages of other columns may arrive before the awaited one.
  // They are taken as well and their columns marked free, which is why the condition looks at the
  // column and not at the message.
  while (m_nInFlight > 0 && (until < 0 || m_pColumns[until].IsBusy())) {
    int status = 0;
    void* m = m_QLoad.Get(status);
    // The shared error is tested even when a message was received, because another thread may have
    // failed in the meantime. If the queue was closed without an error code, kLoadText stands in.
    if (status != 0 || m_nSharedError.load()) {
      const int32_t e = m_nSharedError.load();
      return m_nLastError = e ? e : kLoadText;
    }
    const int32_t c = Column(m);
    m_pColumns[c].SetBusy(false);
    if (m_pSlots[c].error) return m_nLastError = m_pSlots[c].error;
    m_nInFlight--;
  }
  return 0;
}

int32_t CAccumulator::PutColumn(const char* values, int32_t input, int32_t n, int32_t width) {
  if (n == 0) return 0;
  // Input columns are numbered as the driver delivers them, table columns by ColId; from here on
  // only the table's number counts. An input beyond the table's columns fails the range check
  // below.
  const int32_t c = m_pTranslation ? m_pTranslation[input] : input;
  if (c < 0 || c >= m_nColumns)
    return RegisterErrorf(kLoadText, 0, 0, "CAccumulator::PutColumn - ERROR: input column %d has no table column",
                          input);
  // Only this column's buffer must be back: the others' sorts and writes go
  // on beside it, so a full block's columns are sorted on the threads at
  // once, not one after another. With a spare buffer the driver fills it
  // meanwhile and waits only to hand over the next one.
  if (m_pColumns[c].IsBusy() && !m_pColumns[c].HasSpare())
    if (int32_t rc = TakeBack(c)) return rc;
  // A failure of a column still out ends the load at the next put, as a
  // wait for all of them would.
  if (int32_t e = m_nSharedError.load()) return m_nLastError = e;
  int32_t error = 0;
  // With a spare the column may still be out at this point, its earlier buffer being flushed.
  // HandOver would give that very buffer back to the driver, so the column is taken back first and
  // queued afterwards.
  if (m_pColumns[c].PutDataToBuffer(values, n, width, &error)) {
    // One chunk of a column at a time: its chunks keep their order.
    if (m_pColumns[c].IsBusy())
      if (int32_t rc = TakeBack(c)) return rc;
    if (int32_t rc = QueueColumn(c)) return rc;
  }
  // A refused put returns false just like a buffer that still has room; the error value tells them
  // apart, 0 meaning the rows were stored.
  return error;
}

// HandOver comes before Add because a thread may pick up the message at once and read the flush
// fields. If the queue refuses the message, the in-flight count and busy mark are undone, or a
// later TakeBack would wait for a column that nobody returns.
int32_t CAccumulator::QueueColumn(int32_t c) {
  m_nInFlight++;
  m_pColumns[c].HandOver();
  m_pColumns[c].SetBusy(true);
  if (m_QRead.Add(Message(c), kLowest) != 0) {
    m_nInFlight--;
    m_pColumns[c].SetBusy(false);
    const int32_t e = m_nSharedError.load();
    return m_nLastError = e ? e : kLoadText;
  }
  return 0;
}

// Runs on a worker. It also returns -1 if its own chunk went well but another thread has failed,
// so that this worker takes the failure path too.
int32_t CAccumulator::GetChunk(int32_t c, int32_t thread) {
  if (m_pColumns[c].Accumulation(thread)) {
    RegisterError(kLoadText, 0, thread, "CAccumulator::GetChunk - ERROR: Failed to process current chunk");
    return RegisterError(kLoadText, 0, thread, "CAccumulation::GetChunk - ERROR: Failed to process current chunk");
  }
  return m_nSharedError.load() ? -1 : 0;
}

// Worker loop: takes a column number from the read queue, flushes that column's buffer and returns
// the number through the load queue, until the read queue is closed. The slot's error is written
// before the message is sent, so the driver finds it set when the message arrives.
void CAccumulator::AccumThreadFunction(void* context) {
  auto* start = static_cast<AgentStart*>(context);
  ACCUM_AGENT& a = start->agent;
  for (;;) {
    int status = 0;
    void* m = a.qRead->Get(status);
    if (status != 0) break;
    const int32_t c = Column(m);
    const int32_t rc = start->self->GetChunk(c, a.thread);
    start->self->m_pSlots[c].error = rc;
    if (rc) {
      printf("CAccumulator::AccumThreadFunction Error=%d\n", rc);
      // The error is stored before the queues close: the driver wakes from its Get with a bad
      // status and then looks for the code. Closing the read queue ends the other workers as well.
      a.sharedError->store(rc);
      a.qLoad->Close();
      a.qRead->Close();
    } else {
      a.qLoad->Add(m, kLowest);
    }
  }
}

// Hands over the partly filled buffers, waits for every column and checks that all have the same
// number of rows. An error already registered becomes the result and skips the row comparison, but
// the remaining buffers are still flushed.
int32_t CAccumulator::AccumulationStop() {
  int32_t result = m_nStopResult;
  if (int32_t worst = WorstRegistered()) result = worst;
  for (int32_t i = 0; i < m_nColumns; i++) {
    if (m_pColumns[i].GetBufferedRows() == 0) continue;
    // HandOver overwrites the flush fields, so an earlier chunk of this column must be back before
    // its last rows are queued.
    if (m_pColumns[i].IsBusy())
      if (int32_t rc = TakeBack(i)) return rc;
    QueueColumn(i);
  }
  if (m_nInFlight > 0)
    if (int32_t rc = TakeBack(-1)) return rc;
  // Workers raise the row counts, so they are read after the last column is back. Column 0 sets
  // the measure: 1000 rows there and 900 in another column make the load fail.
  m_nRows = m_nColumns > 0 ? static_cast<int32_t>(m_pColumns[0].GetAccumulatedRows()) : 0;
  for (int32_t i = 0; i < m_nColumns; i++) {
    if (result == 0 && static_cast<int32_t>(m_pColumns[i].GetAccumulatedRows()) != m_nRows)
      return RegisterError(kLoadText, 0, 0, "CAccumulator::AccumulationStop - ERROR: The table is not square");
    m_pColumns[i].StopAccumulation(m_nThreads > 0 ? i % m_nThreads : 0);
  }
  return result;
}

// Closing the queues wakes threads that wait in Get; then the threads are joined, and only after
// that are their contexts and buffers released. Both CTPL::Stop and the destructors call this, so
// it must bear being run again, hence the test of m_pThreads.
void CAccumulator::EndThreads() {
  m_QRead.Close();
  m_QLoad.Close();
  if (m_pThreads) m_pThreads->WaitForAll();
  m_pThreads.reset();
  m_pAgents.reset();
  if (m_pMemory) m_pMemory->FreeMemory();
  m_pSpares.reset();
}

// ------------------------------------------------------------ CTPL

CTPL::~CTPL() {
  // The threads hold columns and chunk managers: they end first.
  if (m_pAccum) m_pAccum->EndThreads();
  // Closes the files of a load that did not get as far as closing them in Stop, which clears the
  // flag first so that they are not closed twice.
  if (m_bFilesOpen && m_pFiles) m_pFiles->CloseWriteFiles(m_pSrc.get(), m_pNdx.get());
  m_pTable.reset();
  m_pAccum.reset();
  m_pColumns.reset();
}

// Builds two tables: m_pInfo, from ColId to the column's header and domain, and m_pTranslation,
// from input position to ColId. With reorder the inputs are matched by exact name: inputs B, A
// against a table with A = 0 and B = 1 give 1, 0. Otherwise position i means column i. An input
// name missing from the table fails the call.
bool CTPL::AssignColumns(TABLE_HEADER* table, const sqlda* input, bool reorder) {
  const int32_t n = table->NbColumns;
  m_nColumns = n;
  const size_t count = static_cast<size_t>(std::max(n, 1));
  // The trailing parentheses zero the entries, so a ColId that no domain supplies keeps a null
  // header, which the name search below tests for.
  m_pInfo.reset(new (std::nothrow) COLUMN_INFO[count]());
  if (CheckAlloc(m_pInfo.get(), "CTPL::AssignColumns", static_cast<int32_t>(count * sizeof(COLUMN_INFO)))) return false;
  for (int32_t d = 0; d < table->NbDomains; d++) {
    DOMAIN_HEADER& dom = table->pDomHdr[d];
    for (int32_t k = 0; k < dom.NbColumns; k++) {
      COLUMN_HEADER* h = &dom.pColHdr[k];
      if (h->ColId < 0 || h->ColId >= n) {
        PrintError("CTPL::AssignColumns - Column %s has ColId %d outside 0..%d", h->ColName, h->ColId, n - 1);
        return false;
      }
      m_pInfo[h->ColId] = COLUMN_INFO{h, h->ColId, k, d, dom.DomainType};
    }
  }
  // Sized for the larger of table and input, so that each input position has an entry even when
  // the input has more columns than the table.
  const int32_t inputs = std::max(n, input ? input->sqld : 0);
  m_pTranslation.reset(new (std::nothrow) int32_t[static_cast<size_t>(std::max(inputs, 1))]);
  if (CheckAlloc(m_pTranslation.get(), "CTPL::AssignColumns", inputs * 4)) return false;
  for (int32_t i = 0; i < inputs; i++) m_pTranslation[i] = i;
  if (reorder && input) {
    for (int32_t i = 0; i < input->sqld; i++) {
      const char* name = input->sqlvar[i].sqlname;
      int32_t found = -1;
      for (int32_t c = 0; c < n && found < 0; c++)
        if (m_pInfo[c].header && strcmp(m_pInfo[c].header->ColName, name) == 0) found = c;
      if (found < 0) {
        PrintError("CTPL::AssignColumns - Column %s not found in colunn's list", name);
        return false;
      }
      m_pTranslation[i] = found;
    }
  }
  return true;
}

// Creates the parts of the load and connects them in the order they depend on each other: files
// before the table, the table before the accumulator, which reads its thread count, and the chunk
// managers before their read handles. The first failure is kept in m_nLastResult and returned;
// parts made so far stay for the destructor.
int32_t CTPL::Init(TABLE_HEADER* table, int32_t chunkRows, int32_t qbdKind, int32_t threads, const char* tempLocation,
                   IDataPartitioner* partitioner) {
  const char* kName = "CTPL::Init";
  m_nColumns = table->NbColumns;
  m_nChunkRows = chunkRows;
  const size_t n = static_cast<size_t>(std::max(m_nColumns, 1));
  m_pColumns.reset(new (std::nothrow) CColumnData[n]);
  if (int32_t rc = CheckCreate(m_pColumns.get(), kName, "CColumnData")) return m_nLastResult = rc;
  for (int32_t i = 0; i < m_nColumns; i++) m_pColumns[i].SetPartitioner(partitioner);
  m_pAccum.reset(new (std::nothrow) CAccumulator);
  if (int32_t rc = CheckCreate(m_pAccum.get(), kName, "CAccumulator")) return m_nLastResult = rc;
  m_pTable.reset(new (std::nothrow) CTableData);
  if (int32_t rc = CheckCreate(m_pTable.get(), kName, "CTableData")) return m_nLastResult = rc;
  m_pTable->SetQuiet(m_nQuiet);
  m_pFiles.reset(new (std::nothrow) CFileManager);
  if (int32_t rc = CheckCreate(m_pFiles.get(), kName, "CFileManager")) return m_nLastResult = rc;
  m_pSrc.reset(new (std::nothrow) int32_t[n]);
  m_pNdx.reset(new (std::nothrow) int32_t[n]);
  if (int32_t rc = CheckAlloc(m_pSrc.get(), kName, static_cast<int32_t>(n * 4))) return m_nLastResult = rc;
  if (int32_t rc = CheckAlloc(m_pNdx.get(), kName, static_cast<int32_t>(n * 4))) return m_nLastResult = rc;
  if (!m_pTranslation) {  // AssignColumns was not called: the identity
    if (!AssignColumns(table, nullptr, false)) return m_nLastResult = kLoadGeneral;
  }
  if (int32_t rc = m_pFiles->Init(kTempCapacity, tempLocation)) return m_nLastResult = rc;
  if (int32_t rc = m_pFiles->CreateReadTable(m_nColumns)) {
    RegisterError(rc, 0, 0, "CTPL::Init - ERROR: FileManager CreateReadTable()  failed");
    return m_nLastResult = rc;
  }
  if (!m_pFiles->OpenReadFiles(m_pSrc.get(), m_pNdx.get())) {
    RegisterError(kLoadText, 0, 0, "CTPL::Init - ERROR:FileManager OpenReadFiles()  failed");
    return m_nLastResult = kLoadText;
  }
  // Set as soon as the files are open, so a failure in any later step still has them closed by the
  // destructor.
  m_bFilesOpen = true;
  if (int32_t rc = m_pTable->Init(table, m_pSession, m_pColumns.get(), m_pFiles.get(), qbdKind, threads))
    return m_nLastResult = rc;
  if (int32_t rc = m_pAccum->Init(m_pTable.get(), m_pColumns.get(), m_nColumns, chunkRows, m_pFiles.get(),
                                  m_pTranslation.get()))
    return m_nLastResult = rc;
  for (int32_t i = 0; i < m_nColumns; i++) m_pAccum->ChunkManager(i)->SetReadHandles(m_pSrc[i], m_pNdx[i]);
  return m_nLastResult = m_pTable->CreateDomains(partitioner);
}

// Ends phase 0. The threads are stopped before any result is examined, so they are gone on the
// error paths too. A registered error outranks the code from AccumulationStop. The table learns
// its row count and the write files are closed only when both are zero.
int32_t CTPL::Stop() {
  const int32_t stop = m_pAccum->AccumulationStop();
  m_pAccum->EndThreads();
  fflush(stdout);
  if (int32_t worst = WorstRegistered()) return m_nLastResult = worst;
  if (stop) return m_nLastResult = stop;
  m_pTable->SetRows(m_pAccum->GetRows());
  m_bFilesOpen = false;
  if (!m_pFiles->CloseWriteFiles(m_pSrc.get(), m_pNdx.get())) return m_nLastResult = kLoadText;
  return m_nLastResult = 0;
}

}  // namespace loader
