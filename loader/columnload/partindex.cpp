// The partition rules and the destination index of a partitioned load.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "loader/columnload/columnload.h"
#include "loader/kvfdcl/kvfdcl.h"

namespace loader {

namespace {

// Shared by the whole process; null stands for PwriteTransfer. It is atomic because it may be set
// while another thread is in Flush.
std::atomic<TransferFn> g_WriteStep{nullptr};

// Copied byte by byte because the field may sit at an address not aligned for an integer.
int32_t Int32At(const char* p) {
  int32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

// Without lengths the text must be terminated. With them the scan stops at the given length, so
// "abcdef" with length 3 gives 3; a negative length counts as 0.
size_t BoundedLength(const char* text, const int32_t* lengths, int32_t position) {
  if (!lengths) return strlen(text);
  return strnlen(text, static_cast<size_t>(std::max(lengths[position], 0)));
}

}  // namespace

// Used by both the row rule and the file rule, so any change here moves rows to other destinations
// in both. The arithmetic is unsigned and wraps by definition.
uint32_t PartHashInt(uint32_t k) {
  k = (k ^ 61u) ^ (k >> 16);
  k = k * 9u;
  k = k ^ (k >> 4);
  k = k * 0x27D4EB2Du;
  k = k ^ (k >> 15);
  return k;
}

// Multiplies by 113 and adds each byte: "ab" gives 97 * 113 + 98 = 11059. Bytes are taken as
// signed, so 0xE9 adds -23 modulo 2^32, and the cast keeps this the same on platforms where plain
// char is unsigned. A zero byte ends the text early.
uint32_t PartHashText(const char* text, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; i < length && text[i]; i++)
    h = h * 113u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
  return h;
}

// ------------------------------------------------------------ CPartitonParams

bool CPartitonParams::SetRange(const char* column, const char* const* values) {
  // m_nDestinations must be set before this call, because it fixes the number of boundaries: one
  // fewer than the destinations, the last of which takes everything not below a boundary. A
  // missing value becomes an empty boundary.
  LOADER_TRACE(kTraceFinest, " CPartitonParams::SetRange(pColName=%s,...) ", column);
  m_nPartCols = 1;
  m_pColNames.assign(1, column ? column : "");
  m_pColIdx.assign(1, 0);
  m_pColQBD.assign(1, 0);
  m_pRangeVals.clear();
  for (int32_t i = 0; i + 1 < m_nDestinations; i++) {
    std::string v = values && values[i] ? values[i] : "";
    // Room for the binary value the driver may put over a QBD boundary.
    if (v.size() < 4) v.resize(4, '\0');
    m_pRangeVals.push_back(std::move(v));
    LOADER_TRACE(kTraceFinest, " CPartitonParams::SetRange() Destination %d, m_pRangeVals[%d]=%s) ", i, i,
                 m_pRangeVals.back().c_str());
  }
  return true;
}

bool CPartitonParams::SetHash(int32_t nHashCols, const char* const* names) {
  LOADER_TRACE(kTraceFinest, " CPartitonParams::SetHash(nHashCols=%d,...) ", nHashCols);
  // A negative count is treated as no columns, and a missing name is stored as empty text so that
  // the three lists keep equal lengths.
  m_nPartCols = std::max(nHashCols, 0);
  m_pColNames.clear();
  for (int32_t j = 0; j < m_nPartCols; j++) {
    m_pColNames.emplace_back(names && names[j] ? names[j] : "");
    LOADER_TRACE(kTraceFinest, " CPartitonParams::SetHash() Destination %d, m_pColNames[%d]=%s) ", j, j,
                 m_pColNames.back().c_str());
  }
  // Positions and type flags are placeholders until SetPartColIdx, or for the flags
  // ApplyHashRuleKVF, fills them in.
  m_pColIdx.assign(static_cast<size_t>(m_nPartCols), 0);
  m_pColQBD.assign(static_cast<size_t>(m_nPartCols), 0);
  return true;
}

// Links the partition columns to their places in the table and copies their type flags. It returns
// whether at least one was found; if several table columns match the same name, the last one wins.
bool CPartitonParams::SetPartColIdx(const char* const* pTabColNames, int32_t nTabCols, const uint8_t* pColQBD) {
  LOADER_TRACE(kTraceFinest, "CPartitonParams::SetPartColIdx(%s,nTabCols=%d,pColQBD=%d)",
               pTabColNames && nTabCols > 0 ? pTabColNames[0] : "", nTabCols, pColQBD ? 1 : 0);
  // A rule without partition columns, such as round robin, has nothing to link and succeeds.
  if (m_nPartCols <= 0) return true;
  bool matched = false;
  for (int32_t i = 0; i < nTabCols; i++)
    for (int32_t j = 0; j < m_nPartCols; j++)
      if (pTabColNames[i] && StrICmp(pTabColNames[i], m_pColNames[static_cast<size_t>(j)].c_str()) == 0) {
        LOADER_TRACE(kTraceFinest, "CPartitonParams::SetPartColIdx() Associating pTabColNames[%d] and m_pColNames[%d]",
                     i, j);
        m_pColIdx[static_cast<size_t>(j)] = i;
        m_pColQBD[static_cast<size_t>(j)] = pColQBD ? pColQBD[i] : 0;
        matched = true;
      }
  return matched;
}

// ---------------------------------------------------------------- CIndexCache

CIndexCache::~CIndexCache() { CloseFd(m_rfh); }

// Opens the index file and preloads its first buffer. It may be called again, since the earlier
// handle is closed first.
bool CIndexCache::Init(const char* path) {
  CloseFd(m_rfh);
  m_rfh = OpenBinaryForRead(path);
  if (m_rfh < 0) {
    printf("CIndexCache::Init( %s ), openRO(szFName) failed ", path);
    return false;
  }
  m_pRBuf = std::make_unique<uint8_t[]>(CPartDestIdx::kBufferSize);
  m_nFileSize = GetFdSize(m_rfh);
  const int64_t want = std::min<int64_t>(std::max<int64_t>(m_nFileSize, 0), CPartDestIdx::kBufferSize);
  const int64_t got = want > 0 ? RetryTransfer("pread", m_rfh, m_pRBuf.get(), static_cast<int32_t>(want), 0, PreadTransfer) : 0;
  m_nCacheStart = 0;
  if (got != want) {
    printf("CIndexCache::Init( %s ) read(m_rfh (%d), m_pRBuf (%d), m_nCachedElems (%d)) failed ", path, m_rfh,
           CPartDestIdx::kBufferSize, static_cast<int32_t>(want));
    // A failed preload only leaves the cache empty. Init still succeeds, and GetValue then makes
    // its own read.
    m_nCachedElems = 0;
  } else {
    m_nCachedElems = static_cast<int32_t>(got);
  }
  return true;
}

// The file holds one byte per row, so the row number is also the file offset. Returns the
// destination, or -1 for a negative row, a failed read or a row past the end.
int32_t CIndexCache::GetValue(int32_t row) {
  if (row < 0) return -1;
  // The cache covers the rows from m_nCacheStart up to but not including m_nCacheStart +
  // m_nCachedElems. With 100 rows cached from 200, row 299 is a hit and row 300 starts a new read.
  // Each refill begins at the row asked for, so reading forward costs about one read per buffer,
  // while stepping backwards out of the window reads again for each row.
  if (row < m_nCacheStart || row >= m_nCacheStart + m_nCachedElems) {
    LOADER_TRACE(kTraceFine, "CIndexCache::IsElemActive(int n=%d) is not in the cache (m_nCacheStart=%d, m_nCachedElems=%d)",
                 row, m_nCacheStart, m_nCachedElems);
    const int64_t got = RetryTransfer("pread", m_rfh, m_pRBuf.get(), CPartDestIdx::kBufferSize, row, PreadTransfer);
    if (got < 0) {
      printf("CIndexCache::GetValue() read(%d, 0x%x , IDX_READ_BUF_SIZE/sizeof(BYTE)) failed", m_rfh, row);
      // The failed read may have overwritten part of the buffer, so the old rows can no longer be
      // served.
      m_nCachedElems = 0;
      return -1;
    }
    m_nCacheStart = row;
    m_nCachedElems = static_cast<int32_t>(got);
    // A row past the end of the file has no destination.
    if (m_nCachedElems == 0) return -1;
  }
  return m_pRBuf[static_cast<size_t>(row - m_nCacheStart)];
}

// --------------------------------------------------------------- CPartDestIdx

void CPartDestIdx::SetWriteStep(TransferFn step) { g_WriteStep.store(step); }

CPartDestIdx::~CPartDestIdx() {
  CloseFd(m_fh);
  m_fh = -1;
  // The read handles go first: the removal takes the file exclusively.
  m_Caches.DeleteAll();
  // The index file lives only as long as this object. The path is filled in only once StartSetIdx
  // has created and locked the file, so a refused name is not removed here.
  if (m_szPath[0]) RemoveFileForce(m_szPath);
}

// Creates the index file and takes its lock. SetIdx needs the buffer made here; before that it
// returns 0.
bool CPartDestIdx::StartSetIdx(const char* path) {
  if (!path || strlen(path) >= sizeof m_szPath) return false;
  // A name made unique by the driver: an existing file is never reused.
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Does not wait for the lock. If it cannot be had, the file just created is removed again.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    unlink(path);
    return false;
  }
  snprintf(m_szPath, sizeof m_szPath, "%s", path);
  m_fh = fd;
  m_pWBuf = std::make_unique<uint8_t[]>(kBufferSize);
  m_iWBufPos = 0;
  m_nWritten = 0;
  m_nFileBytes = 0;
  return true;
}

// Writes at the offset m_nFileBytes, which moves on only after a complete write, so a failed flush
// does not shift the position of later ones.
bool CPartDestIdx::Flush(int32_t bytes) {
  if (m_fh < 0) return false;
  TransferFn step = g_WriteStep.load();
  const int64_t done = RetryTransfer("write", m_fh, m_pWBuf.get(), bytes, m_nFileBytes, step ? step : PwriteTransfer);
  if (done != bytes) return false;
  m_nFileBytes += bytes;
  return true;
}

// Appends the destination of the next row and returns the number of rows stored so far, or 0 on
// failure. The row number is implied by the order of calls, so there must be exactly one call per
// row, in row order.
int32_t CPartDestIdx::SetIdx(int32_t value) {
  if (!m_pWBuf) return 0;
  // One byte per row limits destinations to 0 through 255; 256 would be stored as 0.
  m_pWBuf[static_cast<size_t>(m_iWBufPos)] = static_cast<uint8_t>(value);
  // The buffer is flushed as soon as its last byte is filled, so between calls it is never full
  // and StopSetIdx has at most kBufferSize - 1 bytes left to write.
  if (m_iWBufPos == kBufferSize - 1) {
    m_iWBufPos = 0;
    if (!Flush(kBufferSize)) {
      LOADER_TRACE(kTraceWarning, "CPartDestIdx::SetIdx(int nValue=%d), write failed", value);
      return 0;
    }
  } else {
    m_iWBufPos++;
  }
  return ++m_nWritten;
}

// Writes the remaining rows and closes the file, which also gives up its lock. It returns the
// number of bytes that were pending. Zero is a success, for a row count that filled the last
// buffer exactly, so callers test for a negative result; a second call returns -1.
int32_t CPartDestIdx::StopSetIdx() {
  LOADER_TRACE(kTraceFinest, "CPartDestIdx::StopSetIdx() m_fh=%d m_iWBufPos=%d", m_fh, m_iWBufPos);
  if (m_fh < 0) return -1;
  const int32_t pending = m_iWBufPos;
  const bool ok = pending == 0 || Flush(pending);
  m_iWBufPos = 0;
  CloseFd(m_fh);
  m_fh = -1;
  return ok ? pending : -1;
}

// Meant for use after StopSetIdx: rows still in the write buffer are not in the file that the
// cache reads.
int32_t CPartDestIdx::GetIdx(int32_t row) {
  CIndexCache* cache = m_Caches.Get();
  // A cache whose file could not be opened tries again at the next call.
  if (!cache->IsOpen() && !cache->Init(m_szPath)) {
    printf("CPartDestIdx::GetIdx(%d), pIdxCache->Init(%s) failed", row, m_szPath);
    LOADER_TRACE(kTraceError, "CPartDestIdx::GetIdx(%d), pIdxCache->Init(%s) failed", row, m_szPath);
    return -1;
  }
  return cache->GetValue(row);
}

// --------------------------------------------------------------- CDestIndexer

bool CDestIndexer::Init(IPartDestIdx* index, CPartitonParams* params) {
  // Both pointers are used by later calls and must stay valid until then. Null params are accepted
  // here and reported when a rule is applied.
  m_pIndex = index;
  m_pParams = params;
  m_bError = false;
  m_szMsg[0] = '\0';
  LOADER_TRACE(kTraceFinest, "CDestIndexer::Init(pPartParams->m_nPartCols=%d)", params ? params->m_nPartCols : 0);
  return true;
}

// Keeps the text for the caller and sets m_bError. The constant false lets a caller report and
// return in one statement.
bool CDestIndexer::Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(m_szMsg, sizeof m_szMsg, format, args);
  va_end(args);
  m_bError = true;
  return false;
}

// Picks the first boundary that is greater than the value, so boundaries must be in ascending
// order and each one belongs to the destination above it. With boundaries "g" and "p", "c" goes to
// 0, "g" to 1 and "z" to 2.
int32_t CDestIndexer::RangeDestination(const char* value, int32_t length) const {
  const CPartitonParams& p = *m_pParams;
  const int32_t last = p.m_nDestinations - 1;
  // With flag 1, value and boundary are both read as signed 32-bit integers, so the boundary must
  // hold the binary number by now and not its text.
  const bool qbd = !p.m_pColQBD.empty() && p.m_pColQBD[0] == 1;
  const size_t len = qbd ? 0 : strnlen(value, static_cast<size_t>(std::max(length, 0)));
  for (int32_t i = 0; i < last && static_cast<size_t>(i) < p.m_pRangeVals.size(); i++) {
    const std::string& bound = p.m_pRangeVals[static_cast<size_t>(i)];
    bool below;
    if (qbd) {
      below = Int32At(value) < Int32At(bound.data());
    } else {
      // Over the common length, a value that is a proper prefix of the
      // boundary sorts below it, as a full comparison (and the file rule) has it.
      const int r = strncmp(value, bound.c_str(), len);
      // For "ab" against "abc" the two compared bytes are equal, and the length test 2 < 3 puts
      // the value below. For "abc" against "ab" the third byte meets the terminator, so it is not
      // below.
      below = r < 0 || (r == 0 && len < strlen(bound.c_str()));
    }
    if (below) return i;
  }
  return last;
}

// Adds the hashes of the partition columns, divides by their number and takes the remainder by
// destinations. A single text column "ab" with 4 destinations gives 11059 % 4 = 3. As a sum, the
// result does not depend on the order of the columns.
int32_t CDestIndexer::HashDestination(const char* const* fields, const int32_t* lengths) const {
  const CPartitonParams& p = *m_pParams;
  uint32_t sum = 0;
  for (int32_t j = 0; j < p.m_nPartCols; j++) {
    const int32_t pos = p.m_pColIdx[static_cast<size_t>(j)];
    const char* v = fields[pos];
    if (p.m_pColQBD[static_cast<size_t>(j)])
      sum += PartHashInt(static_cast<uint32_t>(Int32At(v)));
    else
      sum += PartHashText(v, BoundedLength(v, lengths, pos));
  }
  const uint32_t cols = static_cast<uint32_t>(std::max(p.m_nPartCols, 1));
  return static_cast<int32_t>((sum / cols) % static_cast<uint32_t>(p.m_nDestinations));
}

// Computes the destination without touching the index. The row number matters only for round
// robin; range and hash look only at the fields. Returns -1 without usable parameters or for an
// unknown rule.
int32_t CDestIndexer::getPartitionIndexForRow(const char* const* fields, const int32_t* lengths, int32_t row) {
  if (!m_pParams || m_pParams->m_nDestinations <= 0) {
    printf("\nPartition information is NULL.\n");
    LOADER_TRACE(kTraceError, "CDestIndexer::getPartitionIndexForRow() Partition information is NULL!.");
    return -1;
  }
  switch (m_pParams->m_nRule) {
    case kPartRuleRoundRobin:
      return row % m_pParams->m_nDestinations;
    case kPartRuleRange: {
      const int32_t pos = m_pParams->m_pColIdx.empty() ? 0 : m_pParams->m_pColIdx[0];
      // Without lengths, INT32_MAX lets the scan run to the terminator of the field.
      return RangeDestination(fields[pos], lengths ? lengths[pos] : INT32_MAX);
    }
    case kPartRuleHash:
      return HashDestination(fields, lengths);
    default:
      printf("\nUnknown partitioning rule specified.\n");
      LOADER_TRACE(kTraceError, "CDestIndexer::getPartitionIndexForRow() Unknown partitioning rule specified (%d).",
                   m_pParams->m_nRule);
      return -1;
  }
}

bool CDestIndexer::ApplyRule2Row(const char* const* fields, const int32_t* lengths) {
  // Called here for its error message; it returns -1 for such parameters, so the result is false.
  if (!m_pParams || m_pParams->m_nDestinations <= 0) return getPartitionIndexForRow(fields, lengths, 0) >= 0;
  const int32_t rule = m_pParams->m_nRule;
  // Nothing is stored for round robin, because the destination follows from the row number alone.
  if (rule == kPartRuleRoundRobin) return true;
  if (rule != kPartRuleRange && rule != kPartRuleHash) {
    printf("\nUnknown partitioning rule specified.\n");
    LOADER_TRACE(kTraceError, "CDestIndexer::ApplyRule2Row() Unknown partitioning rule specified (%d).", rule);
    return false;
  }
  // Row 0 is only a filler: just the range and hash rules get this far, and neither uses it.
  const int32_t d = getPartitionIndexForRow(fields, lengths, 0);
  if (d < 0 || !m_pIndex) return false;
  if (m_pIndex->SetIdx(d) == 0) return Fail("Cannot write the destination index");
  return true;
}

bool CDestIndexer::ApplyRule2KVF(const char* path, const KVF_KEY* key) {
  // The row function does not reach the null fields in this case; it reports the missing
  // parameters and the result is false.
  if (!m_pParams) return getPartitionIndexForRow(nullptr, nullptr, 0) >= 0;
  switch (m_pParams->m_nRule) {
    case kPartRuleRoundRobin:
      return true;
    case kPartRuleRange:
      return ApplyRangeRuleKVF(path, key);
    case kPartRuleHash:
      return ApplyHashRuleKVF(path, key);
    default:
      printf("\nUnknown partitioning rule specified.\n");
      LOADER_TRACE(kTraceError, "CDestIndexer::ApplyRule2KVF() Unknown partitioning rule specified (%d).",
                   m_pParams->m_nRule);
      return false;
  }
}

// Works on tokens instead of values. Each boundary is looked up once in the column's domain, and
// after that a row costs only integer comparisons. This relies on tokens rising in value order, as
// MergeValues assigns them.
bool CDestIndexer::ApplyRangeRuleKVF(const char* path, const KVF_KEY* key) {
  const CPartitonParams& p = *m_pParams;
  const char* name = p.m_pColNames.empty() ? "" : p.m_pColNames[0].c_str();
  CColumnCache column(1);
  if (!column.Open(path, key, name)) {
    // The reader's own text is on this thread's error stack.
    TList<const char*>& texts = GetThreadErrorHandler()->Texts();
    Fail("%s", texts.Head() ? texts.Head()->item : "Cannot open the partitioning column");
    return false;
  }
  const int64_t rows = column.Header()->rows;
  int32_t domain = -1, col = -1;
  // Gives the domain that holds the column's values and the column's number within it; both are
  // needed for the token lookup.
  if (!column.Header()->FindColumn(name, &domain, &col)) {
    LOADER_TRACE(kTraceError, "CDestIndexer::ApplyRangeRuleKVF() Cannot find Domain for Partitioning Column %s. nDomIdx=%d, nType=%d ",
                 name, domain, 0);
    return Fail("Cannot find Domain for Partitioning Column %s\n", name);
  }
  CDomCacheRef values(8, 128, 0, nullptr);
  if (!values.Open(path, key, domain)) {
    LOADER_TRACE(kTraceError, "CDestIndexer::ApplyRangeRuleKVF() Error opening Domain with Id=%d for KVF file %s", domain,
                 path);
    return Fail("Error opening Domain with Id=%d for KVF file %s\n", domain, path);
  }
  const int32_t n = p.m_nDestinations;
  // One token per boundary, starting at 0, which the row loop treats as a boundary that no row
  // falls under.
  std::vector<uint32_t> bound(static_cast<size_t>(std::max(n - 1, 0)), 0);
  bool ok = true;
  for (int32_t i = 0; i + 1 < n && ok; i++) {
    const char* text = static_cast<size_t>(i) < p.m_pRangeVals.size() ? p.m_pRangeVals[static_cast<size_t>(i)].c_str() : "";
    if (!values.FindToken(&bound[static_cast<size_t>(i)], col, text, -2)) {
      LOADER_TRACE(kTraceError, "CDestIndexer::ApplyRangeRuleKVF() Cannot find closest token for range value for destination %d", i);
      ok = Fail("Cannot find closest token for range value for destination %d\n", i);
    }
  }
  for (int64_t r = 0; r < rows && ok; r++) {
    const uint32_t t = column.GetToken(r);
    if (column.Failed()) {
      ok = Fail("%s", column.GetMessage());
      break;
    }
    // The first nonzero boundary token not below the row's token decides, otherwise the last
    // destination. With boundary tokens 4 and 9, token 4 goes to 0, 5 to 1 and 10 to 2; with 0 and
    // 9, token 3 goes to 1.
    int32_t d = n - 1;
    for (int32_t i = 0; i + 1 < n; i++)
      if (bound[static_cast<size_t>(i)] != 0 && t <= bound[static_cast<size_t>(i)]) {
        d = i;
        break;
      }
    if (m_pIndex->SetIdx(d) == 0) ok = Fail("Cannot write the destination index");
  }
  values.Close();
  // The index is closed on every path once the column was found.
  if (m_pIndex->StopSetIdx() < 0 && ok) ok = Fail("Cannot write the destination index");
  column.Close();
  return ok;
}

// Opens a reader and a domain for each partition column, then hashes row by row. The index must
// already be started, since each row is appended through SetIdx.
bool CDestIndexer::ApplyHashRuleKVF(const char* path, const KVF_KEY* key) {
  CPartitonParams& p = *m_pParams;
  const size_t cols = static_cast<size_t>(std::max(p.m_nPartCols, 0));
  // The three lists run in parallel: entry j of each belongs to partition column j, and all are
  // filled together once the column is completely open. On an early return their destructors
  // release the earlier columns.
  std::vector<std::unique_ptr<CColumnCache>> readers;
  std::vector<std::unique_ptr<CDomCacheRef>> domains;
  std::vector<std::unique_ptr<char[]>> buffers;
  p.m_pColQBD.resize(cols, 0);
  for (size_t j = 0; j < cols; j++) {
    const char* name = p.m_pColNames[j].c_str();
    auto reader = std::make_unique<CColumnCache>(1);
    if (!reader->Open(path, key, name)) {
      LOADER_TRACE(kTraceError, "CDestIndexer::ApplyHashRuleKVF() Error opening Column %s for KVF file %s", name, path);
      return Fail("Error opening Column %s for KVF file %s\n", name, path);
    }
    int32_t domain = -1, col = -1;
    if (!reader->Header()->FindColumn(name, &domain, &col)) {
      LOADER_TRACE(kTraceError, "CDestIndexer::ApplyHashRuleKVF() Cannot find Domain for Partitioning Column %s", name);
      return Fail("Cannot find Domain for Partitioning Column %s\n", name);
    }
    const int32_t kind = reader->Header()->domains[static_cast<size_t>(domain)].kind;
    // The type flag now comes from the domain kind in this file and replaces the one in the shared
    // parameters, so later users of those parameters see it too.
    p.m_pColQBD[j] = kind == 1 || kind == 2;
    auto values = std::make_unique<CDomCacheRef>(8, 128, 0, nullptr);
    if (!values->Open(path, key, domain)) {
      LOADER_TRACE(kTraceError, "CDestIndexer::ApplyHashRuleKVF() Error opening Domain with Id=%d for KVF file %s\n",
                   domain, path);
      return Fail("Error opening Domain with Id=%d for KVF file %s\n", domain, path);
    }
    // GetValueText may fill the widest value a file holds.
    buffers.push_back(std::make_unique<char[]>(kKVFMaxLen + 1));
    readers.push_back(std::move(reader));
    domains.push_back(std::move(values));
  }
  // Must come before readers[0] is used and before the division by the number of columns.
  if (cols == 0) return Fail("Cannot find Domain for Partitioning Column %s\n", "");
  const int64_t rows = readers[0]->Header()->rows;
  const uint32_t n = static_cast<uint32_t>(p.m_nDestinations);
  bool ok = true;
  for (int64_t r = 0; r < rows && ok; r++) {
    uint32_t sum = 0;
    for (size_t j = 0; j < cols && ok; j++) {
      const uint32_t t = readers[j]->GetToken(r);
      if (readers[j]->Failed()) {
        ok = Fail("%s", readers[j]->GetMessage());
        break;
      }
      if (p.m_pColQBD[j]) {
        // For these kinds the token itself is hashed, with no lookup in the domain.
        sum += PartHashInt(t);
      } else {
        const int32_t len = domains[j]->GetValueText(buffers[j].get(), t);
        if (len < 0) {
          ok = Fail("Error opening Domain with Id=%d for KVF file %s\n", static_cast<int32_t>(j), path);
          break;
        }
        sum += PartHashText(buffers[j].get(), static_cast<size_t>(len));
      }
    }
    // The same formula as in HashDestination; the two must change together, or equal values would
    // go to different destinations by row and by file.
    if (ok && m_pIndex->SetIdx(static_cast<int32_t>((sum / static_cast<uint32_t>(cols)) % n)) == 0)
      ok = Fail("Cannot write the destination index");
  }
  for (auto& d : domains) d->Close();
  // The index is also closed after a failed row loop, and the test of ok keeps the first error
  // message from being replaced.
  if (m_pIndex->StopSetIdx() < 0 && ok) ok = Fail("Cannot write the destination index");
  for (auto& c : readers) c->Close();
  return ok;
}

}  // namespace loader
