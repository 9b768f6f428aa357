// The checker of finished files: one report line per domain and column,
// spread over up to 16 threads that each read the file themselves.
#include <inttypes.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loader/kvfdcl/clrf.h"
#include "loader/kvfdcl/codedata.h"

namespace loader {

namespace {

// Checks a finished KVF file by handing out one job for each domain and each column to a set of
// worker threads. CheckKVF opens the file for its header, starts the workers and fills a shared
// queue. Each worker opens the file again with its own CKVFChecker, which collects a report line
// and an error text and prints them together under one common lock. A check opens its domain or
// column, tests the block descriptors and then reads the blocks. A single failure clears the
// shared result.
constexpr int32_t kCheckThreadsMax = 16;
// Too small for block buffers on the stack, so the checks take theirs from the pool through
// PoolBuffer.
constexpr size_t kCheckStack = 131072;
// Cannot be mistaken for a job: domain and column numbers are not negative, so neither is a job
// made from them.
constexpr int64_t kEndJob = -1;
// Stands in the column part of a job for the domain itself, so real column numbers must stay below
// it. Domain 2 is job 2 * 65536 + 65535 = 196607, and its column 3 is job 131075.
constexpr int64_t kDomainJob = 0xFFFF;

// Anything other than 0 and 1 is shown as the full test.
const char* ModeName(int32_t mode) {
  switch (mode) {
    case 0: return "METADATA";
    case 1: return "CHECKSUM";
    default: return "FULL TEST";
  }
}

// Shared by all workers of one check. It lives on CheckKVF's stack, and path, key and header are
// only borrowed, so all of them must outlast the workers.
struct CheckContext {
  const char* path;
  const KVF_KEY* key;
  int32_t mode;
  const AbHeader* header;  // the caller's, for the names of jobs a worker cannot run
  CLFFifo jobs;
  CCritSect printLock;
  // Starts true and is only ever set to false, so the order in which workers report does not
  // matter.
  std::atomic<bool> result{true};
};

// A pool element of at least 1 MiB for the time of one check.
struct PoolBuffer {
  // An empty pool ends in AllocFailure here, so the code using the buffer does not test for null.
  uint8_t* p = static_cast<uint8_t*>(KVFBlockBufferPool().Alloc());
  PoolBuffer() {
    if (!p) AllocFailure(__FILE__, __LINE__);
  }
  // Returning the element in the destructor covers the early returns of the checks.
  ~PoolBuffer() { KVFBlockBufferPool().Free(p); }
  PoolBuffer(const PoolBuffer&) = delete;
  PoolBuffer& operator=(const PoolBuffer&) = delete;
};

void CheckKVFWorker(void* arg) {
  auto* ctx = static_cast<CheckContext*>(arg);
  // Checker and file handle belong to this thread alone; only the print lock is shared.
  CKVFChecker checker(ctx->mode, &ctx->printLock);
  bool opened = checker.Open(ctx->path, ctx->key);
  if (opened) {
    // Must come before the first job, because the position tests compare against this size.
    checker.SetFileSize(checker.IO()->GetSize());
  } else {
    // The message is passed as an argument, not as the format, since it may contain percent signs
    // from a path.
    checker.SetError("%s", checker.GetMessage());
    checker.FlushReport();
    ctx->result.store(false, std::memory_order_relaxed);
  }
  // A worker that cannot read the file still takes its jobs, so the queue
  // always drains; each of them fails.
  for (;;) {
    // The queue carries pointers, and the job number travels in the pointer's value; nothing is
    // dereferenced.
    bool closed = false;
    int64_t job = reinterpret_cast<intptr_t>(ctx->jobs.Get(closed));
    if (job == kEndJob || closed) break;
    // Undoes the packing of CheckKVF: 131075 gives domain 2 and column 3.
    int32_t d = static_cast<int32_t>(job >> 16);
    int32_t c = static_cast<int32_t>(job & 0xFFFF);
    bool ok;
    if (opened) {
      ok = c == kDomainJob ? checker.CheckDomain(d) : checker.CheckColumn(d, c);
    } else {
      // This thread's checker has no header of its own after a failed open, so the names come from
      // the caller's.
      const AbDomain& dom = ctx->header->domains[static_cast<size_t>(d)];
      if (c == kDomainJob)
        checker.Append("Domain %s  - Failed", dom.name);
      else
        checker.Append("Column %s - Failed", dom.columns[static_cast<size_t>(c)].name);
      checker.SetError("Not checked: this thread could not open %s", ctx->path);
      checker.FlushReport();
      ok = false;
    }
    // Relaxed order is enough: no other data hangs on the flag, and it is read only after the
    // workers have finished.
    if (!ok) ctx->result.store(false, std::memory_order_relaxed);
  }
  checker.Close();
}

}  // namespace

// Replaces an earlier error and cuts a text that is too long. An empty m_Error means that no error
// has been recorded; CheckDomain, CheckColumn and FlushReport rely on that.
void CKVFChecker::SetError(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(m_Error, sizeof m_Error, format, ap);
  va_end(ap);
}

// Adds at the current end of the line. Text that does not fit is cut, and the line stays
// terminated.
void CKVFChecker::Append(const char* format, ...) {
  size_t at = strlen(m_Line);
  va_list ap;
  va_start(ap, format);
  vsnprintf(m_Line + at, sizeof m_Line - at, format, ap);
  va_end(ap);
}

// The line goes to stderr when an error is set and to stdout otherwise. Line and error are printed
// under one lock so that reports of different threads do not mix. Both buffers are then emptied
// for the next job.
void CKVFChecker::FlushReport() {
  {
    CCritSectGuard g(*m_pPrintLock);
    if (m_Error[0]) {
      fprintf(stderr, "%s\n", m_Line);
      fflush(stderr);
      PrintError("%s", m_Error);
    } else {
      fprintf(stdout, "%s\n", m_Line);
      fflush(stdout);
    }
  }
  m_Line[0] = m_Error[0] = 0;
}

// Goes from cheap tests to costly ones, and later steps rely on earlier ones having passed. ok
// starts false, so a failing branch only has to set its error text. All branches meet at the end,
// where the data is closed and the report printed.
bool CKVFChecker::CheckDomain(int32_t domain) {
  const AbDomain& d = m_pHeader->domains[static_cast<size_t>(domain)];
  m_Line[0] = m_Error[0] = 0;
  Append("Domain %s", d.name);
  bool ok = false;
  // Tested first because the kind is used below to look up a name and to choose the checks.
  if (d.kind < 0 || d.kind > 6) {
    SetError("Invalid Domain Type: %d. The file might be corrupted", d.kind);
  } else {
    if (d.kind != 0) Append(", %s", DomainKindName(d.kind));
    if (d.blockListPos >= m_FileSize) {
      SetError("The descriptor position %" PRId64 " exceed file size %" PRId64
               ".\nThe file might be truncated or not completed.",
               d.blockListPos, m_FileSize);
    } else {
      // Gives the number of blocks, or a negative value with the reason in m_Message.
      int32_t blocks = OpenDomain(domain);
      if (blocks < 0) {
        SetError("%s", m_Message);
      } else if ((d.kind == 1 || d.kind == 2) && blocks > 0) {
        // Kinds 1 and 2 must not have blocks. Kinds 4 and 5 reach the last branch and pass without
        // a look at their blocks.
        SetError("The %s domain should be empty!", DomainKindName(d.kind));
      } else if (d.kind == 0 || d.kind == 3 || d.kind == 6) {
        // Filled by CheckBounds and kept for CheckDomainValues, which compares the bounds with the
        // real values.
        CStringStore bounds(65536, 256);
        // The bounds are indexed by block, so they are read only once the block descriptors have
        // proved consistent.
        ok = CheckBlockDescs(d.blockListPos, d.nVal, false) && CheckBounds(&bounds) == 0;
        if (ok && d.nVal > 0) {
          if (m_Mode == 1) ok = VerifyStoredBlocks();
          if (m_Mode >= 2) ok = CheckDomainValues(bounds);
        }
        // Helpers that fail without calling SetError leave their reason in m_Message. A more
        // specific error already set is kept.
        if (!ok && !m_Error[0]) SetError("%s", m_Message);
      } else {
        ok = true;
      }
    }
  }
  CloseData();
  Append("%s", ok ? "  - Ok." : "  - Failed");
  FlushReport();
  return ok;
}

// Works like CheckDomain, but the descriptors must add up to the file's row count and not to the
// number of values.
bool CKVFChecker::CheckColumn(int32_t domain, int32_t column) {
  const AbDomain& d = m_pHeader->domains[static_cast<size_t>(domain)];
  const AbColumn& c = d.columns[static_cast<size_t>(column)];
  m_Line[0] = m_Error[0] = 0;
  Append("Column %s", c.name);
  bool ok = false;
  // An uncompleted column's descriptor stores 0 for its missing position.
  if (c.blockListPos <= 0 || c.blockListPos >= m_FileSize) {
    c.Print();
    if (c.blockListPos <= 0)
      SetError("%s", "The descriptor position is not initialized (= -1).\nThe file may be not "
                     "fully loaded.");
    else
      SetError("The descriptor position %" PRId64 " exceed file size %" PRId64
               ".\nThe file might be truncated.",
               c.blockListPos, m_FileSize);
  } else if (OpenColumn(domain, column) < 0) {
    SetError("%s", "Cannot read column descriptor.\nThe file might be corrupted.");
  } else {
    ok = CheckBlockDescs(c.blockListPos, m_pHeader->rows, true);
    // Token values are tested against the domain only for kind 0 in mode 2 and above.
    if (ok) ok = m_Mode >= 2 && d.kind == 0 ? CheckColumnTokens() : VerifyStoredBlocks();
    if (!ok && !m_Error[0]) SetError("%s", m_Message);
  }
  CloseData();
  Append("%s", ok ? "  - Ok." : " - Failed");
  FlushReport();
  return ok;
}

// Besides each descriptor's own fields: blocks follow each other, every
// column block but the last is full, and the counts add up.
bool CKVFChecker::CheckBlockDescs(int64_t listPos, int64_t expected, bool column) {
  // Counts the elements of the blocks passed so far, which is also where the next block must
  // start. After blocks of 100 and 50 elements the third must have first = 150.
  int64_t total = 0;
  for (int32_t i = 0; i < m_BlockCount; ++i) {
    const KVF_BLOCK_DESC& b = m_pBlocks[static_cast<size_t>(i)];
    bool bad = true;
    // The casts turn unsigned fields above 2147483647 negative, so absurdly large values are
    // caught along with zero.
    if (static_cast<int32_t>(b.first) < 0 || static_cast<int32_t>(b.count) <= 0 ||
        static_cast<int32_t>(b.size) <= 0 || b.pos <= 0)
      SetError("Invalid descriptor of block %d", i);
    else if (b.pos >= listPos)
      SetError("The data block %d exceed it descriptor position", i);
    else if (int64_t{b.first} != total)
      SetError("Block %d starts at element %u; the blocks before it hold %" PRId64, i, b.first,
               total);
    else if (column && i + 1 < m_BlockCount && b.count != kKVFTokensPerBlock)
      SetError("Block %d holds %u tokens; every block but the last holds %u", i, b.count,
               kKVFTokensPerBlock);
    else
      bad = false;
    if (bad) {
      b.Print();
      return false;
    }
    total += b.count;
  }
  if (m_BlockCount > 0 && total != expected) {
    SetError("The blocks hold %" PRId64 " elements; %" PRId64 " expected", total, expected);
    return false;
  }
  return true;
}

// Returns 0 when the bounds are good, -1 when they are missing or unreadable and -2 when they are
// out of order. Within a block the minimum may equal the maximum, and a minimum may equal the
// maximum of the block before.
int32_t CKVFChecker::CheckBounds(CStringStore* bounds) {
  const AbDomain& d = m_pHeader->domains[static_cast<size_t>(m_CurDomain)];
  // Without values or blocks there is nothing to compare; the store stays empty.
  if (d.nVal <= 0 || m_BlockCount == 0) return 0;
  if (m_pHeader->ReadRef(m_pIO.get(), m_CurDomain, 2) == 0) {
    SetError("%s", "The min/max values are not written. File cannot be queried\n");
    return -1;
  }
  CStringStore& texts = *bounds;
  if (!ReadBounds(&texts)) {
    SetError("%s", "Cannot read min/max values");
    return -1;
  }
  for (int32_t b = 0; b < m_BlockCount; ++b) {
    // The store holds two texts per block, minimum then maximum. Block 3 uses entries 6 and 7, and
    // the maximum of block 2 is entry 5.
    const char* first = texts[2 * static_cast<uint32_t>(b)];
    const char* last = texts[2 * static_cast<uint32_t>(b) + 1];
    if (strcmp(first, last) > 0) {
      SetError("Block %d: min value: \"%s\" exceed max value: \"%s\"\nThe file may not be queried "
               "correctly.",
               b, first, last);
      return -2;
    }
    if (b > 0) {
      const char* previous = texts[2 * static_cast<uint32_t>(b) - 1];
      if (strcmp(first, previous) < 0) {
        SetError("Invalid sort order; The min value of block %d: \"%s\" less then max value: "
                 "\"%s\" of previous block.\nThe file may not be queried correctly.",
                 b, first, previous);
        return -2;
      }
    }
  }
  return 0;
}

// Reads all blocks and drops their content; only whether each read succeeds matters. It stops at
// the first block that fails.
bool CKVFChecker::VerifyStoredBlocks() {
  PoolBuffer into, work;
  for (int32_t i = 0; i < m_BlockCount; ++i)
    if (!m_pHeader->ReadBlock(m_pIO.get(), into.p, m_pBlocks[static_cast<size_t>(i)], work.p,
                              kKVFBlockBufferSize)) {
      SetError("Cannot read block %d of %s", i, m_Path);
      return false;
    }
  return true;
}

bool CKVFChecker::CheckDomainValues(const CStringStore& bounds) {
  const AbDomain& d = m_pHeader->domains[static_cast<size_t>(m_CurDomain)];
  // Holds the last value seen and is carried from block to block, so the order is also checked
  // across block borders. It starts as the empty string and has room for a value of MaxLen
  // characters plus the NUL.
  std::vector<char> previous(static_cast<size_t>(d.MaxLen) + 1, 0);
  PoolBuffer block;
  // The store may hold fewer than two texts per block, in which case the comparison with the
  // bounds is left out.
  const bool boundsRead = bounds.Count() >= 2 * static_cast<uint32_t>(m_BlockCount);
  for (int32_t i = 0; i < m_BlockCount; ++i) {
    int32_t n = ReadBlock(i, block.p);
    if (n < 0) return false;
    const char* packed = reinterpret_cast<char*>(block.p);
    // The search for the NUL is limited to the n bytes decoded, so a damaged block cannot lead it
    // further.
    std::string first(packed, strnlen(packed, static_cast<size_t>(std::max(n, 0))));
    // A positive result is the length of a value over the limit, a negative one means wrong order.
    // After success, previous holds the block's last value, which is compared with the upper bound
    // below.
    int32_t rc = CheckPackedOrder(previous.data(), d.MaxLen, packed, n);
    if (rc > 0) {
      SetError("Invalid domain. Data length: %d exceeded limit: %d", rc, d.MaxLen);
      return false;
    }
    if (rc < 0) {
      SetError("Invalid domain. Data \"%s\" is not in a sorted order", previous.data());
      return false;
    }
    // A search by value goes through the bounds: they must be the block's.
    if (boundsRead) {
      const char* low = bounds[2 * static_cast<uint32_t>(i)];
      const char* high = bounds[2 * static_cast<uint32_t>(i) + 1];
      if (first != low || strcmp(previous.data(), high) != 0) {
        SetError("Block %d: min/max values \"%s\", \"%s\" are not the block's first and last "
                 "values \"%s\", \"%s\".\nThe file may not be queried correctly.",
                 i, low, high, first.c_str(), previous.data());
        return false;
      }
    }
  }
  return true;
}

bool CKVFChecker::CheckColumnTokens() {
  const AbDomain& d = m_pHeader->domains[static_cast<size_t>(m_CurDomain)];
  // A domain without values leaves only NULL tokens, and every block must
  // still decode to its count: a reader would refuse it otherwise.
  uint32_t nVal = static_cast<uint32_t>(d.nVal);
  // One buffer serves all blocks, each overwriting the one before.
  PoolBuffer block;
  for (int32_t i = 0; i < m_BlockCount; ++i) {
    const KVF_BLOCK_DESC& b = m_pBlocks[static_cast<size_t>(i)];
    int32_t n = ReadBlock(i, block.p);
    if (n < 0) return false;
    // A token takes 4 bytes, so a block of 1000 tokens must decode to exactly 4000. The loop below
    // depends on this when it reads count tokens.
    if (int64_t{n} != 4 * int64_t{b.count}) {
      SetError("Wrong number of token. Block: %d, len: %d", i, n);
      return false;
    }
    const uint8_t* p = block.p;
    for (uint32_t k = 0; k < b.count; ++k) {
      uint32_t t;
      memcpy(&t, p + 4 * size_t{k}, 4);
      // Token 0 is NULL and the values count from 1, so nVal itself is still valid: with 5 values,
      // 0 to 5 pass and 6 fails.
      if (t > nVal) {
        SetError("Invalid token. Block: %d, Index %d, data %u is out of Range 0...%u", i,
                 static_cast<int32_t>(b.first + k), t, nVal);
        return false;
      }
    }
  }
  return true;
}

// Returns true only when the file opens, its header passes and no job fails. The file stays open
// here during the whole check because the workers use its header for names.
bool CheckKVF(const char* path, const KVF_KEY* key, int32_t mode, int32_t threads) {
  CCLRF file;
  if (!file.Open(path, key)) {
    PrintError("%s", file.GetMessage());
    return false;
  }
  const AbHeader* h = file.Header();
  int32_t n = threads < 1 ? GetProcessorCount() : threads;
  // At most one worker per domain, at most 16, and at least one even for a file without domains.
  // With 32 processors and 5 domains, 5 threads are started.
  n = std::max(1, std::min({n, kCheckThreadsMax, h->domainCount}));
  printf("\nChecking up file: %s; mode: %s, threads: %d\n", path, ModeName(mode), n);
  fflush(stdout);
  if (!h->Check()) return false;
  CheckContext ctx;
  ctx.path = path;
  ctx.key = key;
  ctx.mode = mode;
  ctx.header = h;
  // The queue is made for few entries, so the workers are started before the first job is put and
  // empty it as it fills.
  ctx.jobs.Alloc(n + 1);
  {
    CThreadMan threadMan;
    int32_t started = 0;
    for (int32_t i = 0; i < n; ++i)
      if (threadMan.Start(CheckKVFWorker, &ctx, "CheckKVF", kCheckStack) > 0) ++started;
    if (started == 0) {
      PrintError("Cannot start the checker threads of %s", path);
      return false;
    }
    // Some threads may have failed to start. The number of end jobs must match those that run, or
    // a worker would wait forever for its own.
    n = started;
    bool closed = false;
    for (int32_t d = 0; d < h->domainCount; ++d) {
      ctx.jobs.Put(reinterpret_cast<void*>(static_cast<intptr_t>(int64_t{d} << 16 | kDomainJob)),
                   closed);
      for (int32_t c = 0; c < h->domains[static_cast<size_t>(d)].nCol; ++c)
        ctx.jobs.Put(reinterpret_cast<void*>(static_cast<intptr_t>(int64_t{d} << 16 | c)), closed);
    }
    // A worker leaves its loop on the first end job it takes, so one for each is enough. They are
    // put last, behind all real jobs.
    for (int32_t i = 0; i < n; ++i)
      ctx.jobs.Put(reinterpret_cast<void*>(static_cast<intptr_t>(kEndJob)), closed);
    // The workers use ctx and the header of file, so they must be finished before either goes away
    // and before the result is read.
    threadMan.WaitForAll();
  }
  file.Close();
  bool ok = ctx.result.load();
  if (ok) {
    printf("\nChecking up successfully completed\n");
    fflush(stdout);
  }
  return ok;
}

}  // namespace loader
