// The chunk and temporary-file store: numbered file units on the VFS, the
// checked file wrapper, the record cache with its chunk writers, the
// per-column chunk manager and the chunk and token-run lists.
#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <new>

#include "loader/columnload/chunkstore.h"
#include "loader/columnload/columnload.h"
#include "loader/script/enf.h"

namespace loader {

namespace {

// First byte that marks a slot as null for text and CNUM input. The QBD writers turn such a slot
// into token 0.
constexpr char kNull = 0x7F;
// Subtracting the bias modulo 2^32 maps signed order onto unsigned order: -5 becomes 0x7FFFFFFB, 5
// becomes 0x80000005, and INT32_MIN becomes 0.
constexpr uint32_t kBias32 = 0x80000000u;
constexpr uint64_t kBias64 = 0x8000000000000000ull;

// Formats into the caller's own 256-byte buffer, registers the text and hands the code back, so a
// caller can report and return in one statement. Longer text is cut by vsnprintf, and taking the
// array by reference keeps sizeof correct.
__attribute__((format(printf, 4, 5))) int32_t Fail(char (&msg)[256], int32_t code, int err, const char* format,
                                                   ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(msg, sizeof msg, format, args);
  va_end(args);
  RegisterError(code, err, 0, msg);
  return code;
}

int32_t Bytes32(int64_t n) { return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)); }

// The slot's text up to its first zero or its end, zero-ended in out.
void SlotText(const char* slot, int32_t stride, char* out, size_t size) {
  // A value that fills its slot has no ending zero, so the scan must stop at stride. Text that
  // does not fit in out is cut to size - 1 bytes.
  size_t n = strnlen(slot, static_cast<size_t>(stride));
  if (n >= size) n = size - 1;
  memcpy(out, slot, n);
  out[n] = 0;
}

bool IsFloatText(const char* text) { return strpbrk(text, ".eE") != nullptr; }

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. The negated range test
// also catches NaN, which comes out as INT64_MAX.
int64_t RoundHalfAway(double d) {
  double r = d < 0 ? -floor(-d + 0.5) : floor(d + 0.5);
  if (!(r > -9.3e18 && r < 9.3e18)) return r < 0 ? INT64_MIN : INT64_MAX;
  return static_cast<int64_t>(r);
}

}  // namespace

// Keeps the low 32 bits instead of clamping, so "4294967297" gives 1. Text with a point or
// exponent goes through strtod and is rounded: "1e3" gives 1000 and "2.5" gives 3.
int32_t QbdTextToInt32(const char* text) {
  if (IsFloatText(text)) return static_cast<int32_t>(static_cast<uint32_t>(RoundHalfAway(strtod(text, nullptr))));
  return static_cast<int32_t>(static_cast<uint32_t>(strtoll(text, nullptr, 10)));
}

int64_t QbdTextToInt64(const char* text) {
  if (IsFloatText(text)) return RoundHalfAway(strtod(text, nullptr));
  return strtoll(text, nullptr, 10);
}

// -------------------------------------------------------------- CChunkHeader
bool CChunkHeader::Add(const void* record) {
  // The old count is the index of the new record, so it is read before the list grows.
  const int32_t n = m_nCount;
  if (!SetSize(n + 1)) return false;
  memcpy(At(n), record, static_cast<size_t>(m_nRecSize));
  return true;
}

// Stamps a copy with the position it is about to take, leaving the caller's record as it was.
// CreateTokenList later insists that ChunkIdx equals the position, so chunks have to be added here
// in their final order.
bool CChunkHeader::AddChunk(const CHUNK_DESC& chunk) {
  CHUNK_DESC c = chunk;
  c.ChunkIdx = c.ChunkIdx2 = m_nCount;
  c.ColIdx2 = c.ColIdx3 = c.ColIdx;
  return Add(&c);
}

// ----------------------------------------------------------- CSubChunkHeader
int32_t CSubChunkHeader::Create(int32_t n, const int32_t* distinct) {
  // At least one element is allocated, so n = 0 still yields valid arrays. The trailing
  // parentheses zero them, which leaves a chunk without runs at first 0 and count 0.
  const size_t count = static_cast<size_t>(std::max(n, 1));
  m_pFirst.reset(new (std::nothrow) int32_t[count]());
  m_pCount.reset(new (std::nothrow) int32_t[count]());
  m_pDistinct.reset(new (std::nothrow) int32_t[count]());
  if (!m_pFirst || !m_pCount || !m_pDistinct) {
    m_nChunks = 0;
    return CheckAlloc(nullptr, "CSubChunkHeader::Create", Bytes32(int64_t{3} * 4 * n));
  }
  m_nChunks = n;
  for (int32_t i = 0; i < n; i++) m_pDistinct[i] = distinct[i];
  return 0;
}

namespace {

// Knuth's gaps over an index array, the first above m ÷ 9.
template <class Less>
void ShellSortIndex(int32_t* idx, int32_t m, Less less) {
  // Gaps follow 1, 4, 13, 40. With m = 100 the limit is 11, so h stops at 13 and the passes use
  // 13, 4 and 1. Below 9 entries h stays 1, a plain insertion sort. Entries that compare equal may
  // change their relative order.
  int32_t h = 1;
  if (m >= 9)
    while (h <= m / 9) h = 3 * h + 1;
  for (; h > 0; h /= 3)
    for (int32_t i = h; i < m; i++) {
      const int32_t t = idx[i];
      int32_t j = i;
      // Strict comparison ends the shift at an equal entry. The callbacks get index values, not
      // positions, so the records themselves stay put until they are rewritten.
      while (j >= h && less(t, idx[j - h])) {
        idx[j] = idx[j - h];
        j -= h;
      }
      idx[j] = t;
    }
}

}  // namespace

// Groups the runs by Source, notes where each group starts and how long it is, then orders each
// group by ValsRead. Create must have run first, because it allocates m_pFirst and m_pCount and
// sets m_nChunks. With no runs it succeeds and leaves both arrays zero.
int32_t CSubChunkHeader::ArrangeSubChunks() {
  const int32_t m = m_Runs.GetCount();
  if (m == 0) return 0;
  std::unique_ptr<int32_t[]> idx(new (std::nothrow) int32_t[static_cast<size_t>(m)]);
  std::unique_ptr<SUBCHUNK_DESC[]> copy(new (std::nothrow) SUBCHUNK_DESC[static_cast<size_t>(m)]);
  if (!idx || !copy) return CheckAlloc(nullptr, "CSubChunkHeader::ArrangeSubChunks", Bytes32(int64_t{44} * m));
  auto rewrite = [&] {
    // The records are gathered in a second array first, since writing them straight into place
    // would overwrite some that are still to be read.
    for (int32_t i = 0; i < m; i++) copy[i] = *m_Runs.Run(idx[i]);
    memcpy(m_Runs.At(0), copy.get(), sizeof(SUBCHUNK_DESC) * static_cast<size_t>(m));
  };
  for (int32_t i = 0; i < m; i++) idx[i] = i;
  ShellSortIndex(idx.get(), m, [&](int32_t a, int32_t b) { return m_Runs.Run(a)->Source < m_Runs.Run(b)->Source; });
  rewrite();

  int32_t g = 0, covered = 0;
  // Slot g takes the g-th distinct Source met in sorted order. With Sources 0, 0, 1 and two
  // chunks, m_pFirst becomes 0, 2 and m_pCount becomes 2, 1, and covered reaches 3.
  for (int32_t i = 0; i < m && g < m_nChunks; g++) {
    int32_t j = i + 1;
    while (j < m && m_Runs.Run(j)->Source == m_Runs.Run(i)->Source) j++;
    m_pFirst[g] = i;
    m_pCount[g] = j - i;
    covered += j - i;
    i = j;
  }
  // The loop stops after m_nChunks groups, so runs left over mean more distinct Sources than
  // chunks. Sources 0, 1, 2 with two chunks cover only 2 of 3 runs.
  if (covered != m) {
    RegisterError(-1, 0, 0, "CSubChunkHeader::ArrangeSubChunks - ERROR: The MAP is corrupted");
    return -1;
  }
  // The first rewrite moved the records, so the old indices no longer apply. Each group's part of
  // idx is reset to its present absolute positions before sorting; as the groups cover all m runs,
  // the second rewrite reads no stale index.
  for (int32_t c = 0; c < g; c++) {
    int32_t* part = idx.get() + m_pFirst[c];
    for (int32_t k = 0; k < m_pCount[c]; k++) part[k] = m_pFirst[c] + k;
    ShellSortIndex(part, m_pCount[c],
                   [&](int32_t a, int32_t b) { return m_Runs.Run(a)->ValsRead < m_Runs.Run(b)->ValsRead; });
  }
  rewrite();
  return 0;
}

// Takes the value count of each chunk, passes the counts to Create and then arranges the runs. The
// runs must already be in the list. False means that an error was registered on the way.
bool CreateTokenList(CChunkHeader& chunks, CSubChunkHeader& runs) {
  const int32_t n = chunks.GetCount();
  LOADER_TRACE(kTraceFinest, "CColumnData::CreateTokenList() nChunkAmnt=%d", n);
  std::unique_ptr<int32_t[]> sizes(new (std::nothrow) int32_t[static_cast<size_t>(std::max(n, 1))]);
  if (!sizes) {
    CheckAlloc(nullptr, "CColumnData::CreateTokenList", Bytes32(int64_t{4} * n));
    return false;
  }
  for (int32_t i = 0; i < n; i++) {
    const CHUNK_DESC* c = chunks.Chunk(i);
    // The sizes are stored by position, so a chunk that is out of place would lend its count to
    // another one.
    if (c->ChunkIdx != i) {
      RegisterErrorf(kLoadText, 0, 0, "CColumnData::CreateTokenList - ERROR: Wrong chunk index (%d != %d)", c->ChunkIdx,
                     i);
      return false;
    }
    // For a sorted chunk this is the number of distinct values. For a QBD chunk it equals the
    // number of rows.
    sizes[i] = c->Values;
    LOADER_TRACE(kTraceFinest, "CColumnData::CreateTokenList() pChunkSize[%d]=%d", i, sizes[i]);
  }
  if (runs.Create(n, sizes.get()) != 0) {
    RegisterError(kLoadText, 0, 0, "CColumnData::CreateTokenList - ERROR: Failed to create CSubChunkHeader structures");
    return false;
  }
  return runs.ArrangeSubChunks() == 0;
}

// ------------------------------------------------------------------- CVLFile
void CVLFile::SetName(const char* name) { snprintf(m_szName, sizeof m_szName, "%s", name ? name : ""); }

// A short read is an error only when exact is set; otherwise the smaller count is returned and the
// caller has to deal with it.
int32_t CVLFile::Read(void* buffer, int32_t n, bool exact) {
  const int32_t r = m_pVFS->Read(m_hFile, buffer, n);
  if (r < 0) {
    Fail(m_szMsg, kLoadText, m_pVFS->GetError(), "CVLFile::Read: ERROR -  Can't read file : %s ", m_szName);
    return -1;
  }
  if (exact && r < n) {
    Fail(m_szMsg, kLoadText, m_pVFS->GetError(), "CVLFile::Read: ERROR -  RES:%d  REQ:%d\n", r, n);
    return -1;
  }
  return r;
}

// A short write counts as failure, yet m_nLastBytes still keeps how many bytes went out. It is 0
// when the write itself failed.
int32_t CVLFile::Write(const void* buffer, int32_t n) {
  const int32_t r = m_pVFS->Write(m_hFile, buffer, n);
  m_nLastBytes = r < 0 ? 0 : r;
  if (r < n) {
    Fail(m_szMsg, kLoadWriteError, m_pVFS->GetError(), "CVLFile::Write: ERROR -  Can't write file : %s Hndl=%d\n",
         m_szName, m_hFile);
    return -1;
  }
  return r;
}

int64_t CVLFile::LSeek(int64_t offset, int32_t origin) {
  const int64_t r = m_pVFS->LSeek(m_hFile, offset, origin);
  if (r < 0) {
    Fail(m_szMsg, kLoadText, m_pVFS->GetError(), "CVLFile::LSeek: ERROR - Wrong file position hFile=%d\n", m_hFile);
    return -1;
  }
  return r;
}

// -------------------------------------------------------------------- CCache
int32_t CCache::Init(int32_t size) {
  // The previous buffer is released first, so a repeated call may change the size. The record
  // length limit drops back to 0 and must be set again before Read, which rejects records longer
  // than it.
  free(m_pBuffer);
  m_pBuffer = static_cast<char*>(malloc(static_cast<size_t>(std::max(size, 1))));
  m_nSize = m_pBuffer ? size : 0;
  m_nMaxRecLen = 0;
  if (!m_pBuffer)
    return Fail(m_szMsg, kLoadText, errno, "CCache::Init: ERROR - Failed to allocate cache buffer=%d BYTES\n", size);
  return 0;
}

int32_t CCache::SetMultiHandles(int32_t n, const HandlePair* pairs) {
  // The pairs are copied, so the caller's array need not outlive the call.
  m_pPairs.reset(new (std::nothrow) HandlePair[static_cast<size_t>(std::max(n, 1))]);
  if (!m_pPairs) {
    m_nPairs = 0;
    return CheckAlloc(nullptr, "CCache::SetMultiHandles", Bytes32(int64_t{8} * n));
  }
  std::copy(pairs, pairs + n, m_pPairs.get());
  m_nPairs = n;
  return 0;
}

// Switches the shared file wrapper to the column's handle; the first matching pair wins. When the
// column is not listed, the former handle stays in force, so the result must be checked before
// reading.
bool CCache::SelectHandle(int32_t column) {
  for (int32_t i = 0; i < m_nPairs; i++)
    if (m_pPairs[i].column == column) {
      m_File.SetHandle(m_pPairs[i].fd);
      return true;
    }
  return false;
}

// Copies up to n zero-ended records into slots of stride bytes. With m_nMaxRecLen = 3, n = 2 and
// the records "ab", "c", "de", it asks for 8 bytes, takes two records (5 bytes), seeks back 3 and
// moves the position on by 5. Returns the record count, or -1 with the position unchanged.
int32_t CCache::Read(char* out, int32_t stride, int32_t n, int64_t* position) {
  if (m_File.LSeek(*position, 0) < 0) return -1;
  int32_t records = 0;
  while (records < n) {
    // Room for the remaining records at their greatest length, each with its zero. The sum is done
    // in 64 bits before it is capped to the buffer size.
    const int64_t want = int64_t{n - records} * (int64_t{m_nMaxRecLen} + 1);
    const int32_t request = static_cast<int32_t>(std::min<int64_t>(want, m_nSize));
    const int32_t got = m_File.Read(m_pBuffer, request, false);
    if (got < 0) {
      Fail(m_szMsg, kLoadText, m_File.Error(), "CCache::Read(1): ERROR - Can't read %d Bytes\n", request);
      return -1;
    }
    if (got == 0) break;
    int32_t at = 0;
    int32_t taken = 0;
    while (records < n) {
      const char* rec = m_pBuffer + at;
      const void* end = memchr(rec, 0, static_cast<size_t>(got - at));
      // Without an ending zero, len is only the part seen so far. It can still prove that the
      // record is too long, so the limit check comes before the test for a cut record.
      const int32_t len = end ? static_cast<int32_t>(static_cast<const char*>(end) - rec) : got - at;
      if (len > m_nMaxRecLen || len > stride) {
        Fail(m_szMsg, kLoadText, 0, "CCache::Read(2): ERROR - The record length=%d, m_nMaxRecLen=%d\n", len,
             m_nMaxRecLen);
        return -1;
      }
      if (!end) break;
      memcpy(out, rec, static_cast<size_t>(len));
      // A record of exactly stride bytes fills its slot and gets no ending zero, so consumers must
      // bound their scan by stride, as SlotText does.
      if (len < stride) out[len] = 0;
      out += stride;
      records++;
      taken++;
      at += len + 1;
      if (at == got) break;
    }
    if (at < got) {
      // A record cut by the buffer's end, or the rest after the n-th record,
      // is read again by the next call.
      if (m_File.LSeek(-int64_t{got - at}, 1) < 0) {
        Fail(m_szMsg, kLoadText, m_File.Error(), records < n ? "CCache::Read(3): ERROR - I/O error\n"
                                                     : "CCache::Read(4): ERROR - I/O error\n");
        return -1;
      }
      if (taken == 0) {
        // A short read that ends without a record is the end of the data; a
        // full one without a record holds one that can never fit.
        if (got < request) break;
        Fail(m_szMsg, kLoadText, 0, "CCache::Read(2): ERROR - The record length=%d, m_nMaxRecLen=%d\n", got,
             m_nMaxRecLen);
        return -1;
      }
    }
  }
  // By now any unread rest has been given back, so this is the start of the next unread record.
  // The caller's position changes only after this succeeds.
  const int64_t now = m_File.Tell();
  if (now < 0) return -1;
  *position = now;
  return records;
}

// Reads straight into the caller's array without using the cache buffer. Fewer than n entries is
// not an error; the position moves on by the bytes actually read.
int32_t CCache::ReadQBD32(int32_t* out, int32_t n, int64_t* position) {
  const int32_t bytes = Bytes32(int64_t{n} * 4);
  int32_t r = -1;
  if (m_File.LSeek(*position, 0) >= 0) r = m_File.Read(out, bytes, false);
  if (r < 0) {
    Fail(m_szMsg, kLoadText, m_File.Error(), "CCache::ReadQBD32: ERROR - I/O error\n");
    return -1;
  }
  *position += r;
  return r / 4;
}

int32_t CCache::ReadQBD64(int64_t* out, int32_t n, int64_t* position) {
  const int32_t bytes = Bytes32(int64_t{n} * 8);
  int32_t r = -1;
  if (m_File.LSeek(*position, 0) >= 0) r = m_File.Read(out, bytes, false);
  if (r < 0) {
    Fail(m_szMsg, kLoadText, m_File.Error(), "CCache::ReadQBD64: ERROR - I/O error\n");
    return -1;
  }
  *position += r;
  return r / 8;
}

// The codes agree with the domain types in AppendChunk: 1 for 32-bit entries, 2 for 64-bit ones.
// Another code gives -1 without registering an error.
int32_t CCache::ReadQBD(int32_t width, void* out, int32_t n, int64_t* position) {
  if (width == 1) return ReadQBD32(static_cast<int32_t*>(out), n, position);
  if (width == 2) return ReadQBD64(static_cast<int64_t*>(out), n, position);
  return -1;
}

// Turns each slot into a 32-bit token and writes all n in one call. Token 0 stands for null. Kind
// 0 reads text, kind 1 a CNUM, and kind 2 takes the slot's bytes as they are. The count in written
// is set only on success.
int32_t CCache::WriteQBD32(const char* values, int32_t stride, int32_t n, int32_t kind, int32_t* written) {
  if (n <= 0) return Fail(m_szMsg, kLoadEmptyChunk, 0, "CCache::WriteQBD32: ERROR - The chunk is empty\n");
  if (kind < 0 || kind > 2) return Fail(m_szMsg, kLoadText, 0, "CCache::WriteQBD32: Unknpown QBD type = %derror\n", kind);
  std::unique_ptr<uint32_t[]> out(new (std::nothrow) uint32_t[static_cast<size_t>(n)]);
  if (!out) return CheckAlloc(nullptr, "CCache::WriteQBD32", Bytes32(int64_t{4} * n));
  char text[kEnfSize > 128 ? kEnfSize : 128];
  for (int32_t r = 0; r < n; r++) {
    const char* slot = values + static_cast<size_t>(r) * static_cast<size_t>(stride);
    uint32_t v = 0;
    // Kind 2 gets no bias. Here the null test is on the whole integer, not on the first byte, so a
    // larger number whose low byte happens to be 127 is kept.
    if (kind == 2) {
      int32_t b = 0;
      memcpy(&b, slot, static_cast<size_t>(std::min(stride, 4)));
      v = b == 127 ? 0 : static_cast<uint32_t>(b);
    } else if (slot[0] != kNull) {
      if (kind == 0) {
        SlotText(slot, stride, text, sizeof text);
        // Text "5" becomes 0x80000005 and "-1" becomes 0x7FFFFFFF, so comparing tokens as unsigned
        // numbers gives the order of the values.
        v = static_cast<uint32_t>(QbdTextToInt32(text)) - kBias32;
      } else {
        // A slot may be narrower than kEnfSize. Clearing the buffer keeps bytes of the previous
        // row out of the tail of this number.
        memset(text, 0, kEnfSize);
        memcpy(text, slot, static_cast<size_t>(std::min<int32_t>(stride, kEnfSize)));
        v = static_cast<uint32_t>(CNx100::toInt(reinterpret_cast<const CNUM*>(text))) - kBias32;
      }
      // -2147483648 would be the null's token: it takes the smallest entity,
      // as the server's own value-coded load gives it.
      if (v == 0) v = 1;
    }
    out[r] = v;
  }
  if (m_File.Write(out.get(), Bytes32(int64_t{4} * n)) < 0)
    return Fail(m_szMsg, kLoadWriteError, m_File.Error(), "CCache::WriteQBD32: ERROR - Write error\n");
  *written = n;
  return 0;
}

// Same three kinds and the same null token as WriteQBD32, with 8-byte tokens and a bias of 2^63.
// Each row is written, repeats included, so the file position tells the row.
int32_t CCache::WriteQBD64(const char* values, int32_t stride, int32_t n, int32_t kind, int32_t* written) {
  if (n <= 0) return Fail(m_szMsg, kLoadEmptyChunk, 0, "CCache::WriteQBD64: ERROR - The chunk is empty\n");
  if (kind < 0 || kind > 2) return Fail(m_szMsg, kLoadText, 0, "CCache::WriteQBD64: Unknpown QBD type = %derror\n", kind);
  std::unique_ptr<uint64_t[]> out(new (std::nothrow) uint64_t[static_cast<size_t>(n)]);
  if (!out) return CheckAlloc(nullptr, "CCache::WriteQBD64", Bytes32(int64_t{8} * n));
  char text[kEnfSize > 128 ? kEnfSize : 128];
  for (int32_t r = 0; r < n; r++) {
    const char* slot = values + static_cast<size_t>(r) * static_cast<size_t>(stride);
    uint64_t v = 0;
    if (kind == 2) {
      // The slot's first 8 bytes (fewer in a narrower slot, the rest zero).
      uint64_t b = 0;
      memcpy(&b, slot, static_cast<size_t>(std::min(stride, 8)));
      v = b == 127 ? 0 : b;
    } else if (slot[0] != kNull) {
      if (kind == 0) {
        SlotText(slot, stride, text, sizeof text);
        // Text "7" becomes 0x8000000000000007 and "-1" becomes 0x7FFFFFFFFFFFFFFF.
        v = static_cast<uint64_t>(QbdTextToInt64(text)) - kBias64;
      } else {
        memset(text, 0, kEnfSize);
        memcpy(text, slot, static_cast<size_t>(std::min<int32_t>(stride, kEnfSize)));
        // 64 bits wide: the 32-bit conversion cut every value above 2^31.
        int64_t wide = 0;
        if (const MSTAT rc = EnfToInt64(&wide, reinterpret_cast<const CNUM*>(text)))
          printf("\ncornum CNx100::toInt() Conversion error, rc=%d\n", static_cast<int>(rc));
        v = static_cast<uint64_t>(wide) - kBias64;
      }
    }
    out[r] = v;
  }
  if (m_File.Write(out.get(), Bytes32(int64_t{8} * n)) < 0)
    return Fail(m_szMsg, kLoadWriteError, m_File.Error(), "CCache::WriteQBD64: ERROR - Write error\n");
  *written = n;
  return 0;
}

// Zero bytes count as success without a write. The fill level belongs to the caller, who must
// reset it before using the buffer again.
int32_t CCache::Flush(int32_t bytes) {
  if (bytes > 0 && m_File.Write(m_pBuffer, bytes) < 0) return kLoadWriteError;
  return 0;
}

// On entry order lists the rows in sorted order; on success order[row] is the zero-based number of
// that row's distinct value. Rows "b", "a", "b" arrive with order 1, 0, 2: the file gets "a" and
// "b", each with its zero, order becomes 1, 0, 1 and distinct is 2.
int32_t CCache::WriteInSortedOrder(const char* values, uint32_t* order, const uint32_t* lengths, int32_t stride,
                                   int32_t n, int32_t* distinct, const uint8_t* collation) {
  if (n <= 0) return kLoadEmptyChunk;
  // All lengths are checked before anything is written. This also ensures that a value and its
  // zero fit an empty buffer, so one flush in the loop below makes enough room.
  for (int32_t e = 0; e < n; e++)
    if (int64_t{lengths[e]} + 1 > m_nSize)
      return Fail(m_szMsg, kLoadText, 0, "CCache::WriteInSortedOrder: ERROR - value of %d bytes exceeds the cache buffer",
                  static_cast<int32_t>(lengths[e]));
  std::unique_ptr<uint32_t[]> sorted(new (std::nothrow) uint32_t[static_cast<size_t>(n)]);
  if (!PrintAllocFailure(sorted.get(), "CCache::WriteInSortedOrder", Bytes32(int64_t{4} * n))) return kLoadNoMemory;
  // The results go into order by row number while the sorted sequence is still being read, so the
  // sequence needs its own copy.
  memcpy(sorted.get(), order, sizeof(uint32_t) * static_cast<size_t>(n));

  int32_t count = 0;
  int32_t fill = 0;
  const char* prev = nullptr;
  uint32_t prevLength = 0;
  // Starts from the maximum of earlier calls, so the figure grows over all chunks written through
  // this cache.
  int32_t longest = m_nLongest;
  for (int32_t k = 0; k < n; k++) {
    const uint32_t e = sorted[k];
    const char* value = values + static_cast<size_t>(e) * static_cast<size_t>(stride);
    const uint32_t length = lengths[e];
    if (static_cast<int32_t>(length) > longest) longest = static_cast<int32_t>(length);
    bool fresh = true;
    if (prev) {
      const int32_t c = CollateCompare(prev, value, static_cast<int32_t>(length), collation);
      // Input out of order stops the work, but values flushed earlier are already in the file and
      // part of order has been replaced. The caller cannot simply repeat the call with the same
      // arrays.
      if (c > 0) {
        m_nLongest = longest;
        return kLoadUnsorted;
      }
      // The comparison covers only the current value's length, so "abc" followed by "ab" may
      // compare equal. The length test then keeps them as two values.
      fresh = c != 0 || length != prevLength;
    }
    if (fresh) {
      if (fill + static_cast<int64_t>(length) + 1 > m_nSize) {
        if (Flush(fill)) return kLoadWriteError;
        fill = 0;
      }
      memcpy(m_pBuffer + fill, value, length);
      m_pBuffer[fill + static_cast<int32_t>(length)] = 0;
      fill += static_cast<int32_t>(length) + 1;
      // Points into the caller's rows rather than the cache buffer, so it stays valid when a flush
      // lets the buffer be refilled.
      prev = value;
      prevLength = length;
      count++;
    }
    // The first row is fresh by definition, so count is at least 1 here. Repeats get the number of
    // the value last stored.
    order[e] = static_cast<uint32_t>(count - 1);
  }
  m_nLongest = longest;
  if (Flush(fill)) return kLoadWriteError;
  *distinct = count;
  return 0;
}

// ----------------------------------------------------------------- CFileUnit
bool CFileUnit::Init(int32_t number, int32_t limit, const char* extension, CVFS* vfs) {
  // Number and extension form the file name: 12 with "SRC" gives "000012.SRC". The VFS pointer is
  // only borrowed and has to outlive the unit.
  m_nNumber = number;
  m_nLimit = limit;
  m_pVFS = vfs;
  snprintf(m_szExt, sizeof m_szExt, "%s", extension);
  snprintf(m_szName, sizeof m_szName, "%06d.%s", number, extension);
  m_pSlots.reset(new (std::nothrow) int32_t[static_cast<size_t>(std::max(limit, 1))]);
  if (!PrintAllocFailure(m_pSlots.get(), "CFileUnit::Init", Bytes32(int64_t{4} * limit))) return false;
  // -1 marks a free slot. The number of used slots must stay equal to m_nOpen, because OpenRO
  // relies on it to find room.
  std::fill(m_pSlots.get(), m_pSlots.get() + limit, -1);
  m_nOpen = 0;
  return true;
}

// The caller's flags decide how the file is opened, and OpenReadFiles uses it to create files as
// well. Each success takes one slot and returns a handle positioned at the start, to be given back
// through Close.
bool CFileUnit::OpenRO(int32_t* fd, int32_t flags) {
  if (m_nOpen >= m_nLimit) {
    printf("CFileUnit::OpenRO: ERROR -  Open limit=%d has been exceeded %s\n", m_nLimit, m_szName);
    fflush(stdout);
    return false;
  }
  const int32_t h = m_pVFS->Open(m_szName, flags, kVfsDenyNone, kVfsPermRead | kVfsPermWrite);
  if (h < 0) {
    printf("CFileUnit::OpenRO: ERROR -  Can't open file %s\n", m_szName);
    fflush(stdout);
    return false;
  }
  m_pVFS->LSeek(h, 0, 0);
  for (int32_t i = 0; i < m_nLimit; i++)
    if (m_pSlots[i] == -1) {
      m_pSlots[i] = h;
      break;
    }
  m_nOpen++;
  *fd = h;
  return true;
}

// Closes only handles that this unit opened. -1 is refused explicitly, since it would otherwise
// match a free slot and push the open count down.
bool CFileUnit::Close(int32_t fd) {
  for (int32_t i = 0; i < m_nLimit; i++)
    if (m_pSlots[i] == fd && fd != -1) {
      m_pVFS->Close(fd);
      m_pSlots[i] = -1;
      m_nOpen--;
      return true;
    }
  printf("CFileUnit::OpenRO: ERROR -  Can't find file handler %d\n", fd);
  fflush(stdout);
  return false;
}

// -------------------------------------------------------------- CFileManager
int32_t CFileManager::Init(int64_t capacity, const char* location) {
  char cwd[4096];
  const char* where = location;
  if (!where || !*where || strcmp(where, ".") == 0) where = getcwd(cwd, sizeof cwd) ? cwd : ".";
  m_pVFS.reset(new (std::nothrow) CVFS(where, 0x8000, capacity, 0x8000, 0, 0, 0));
  if (!m_pVFS || !m_pVFS->IsReady()) {
    // errno is saved at once, because the reporting calls that follow may change it.
    const int err = errno;
    m_nLastResult = Fail(m_szMsg, -1, err, "Error in file creation at TEMPDRIVE location: %s", where);
    fprintf(stderr, "System error message: %s\n", strerror(err));
    fflush(stderr);
    return m_nLastResult;
  }
  m_Cache.Bind(m_pVFS.get());
  m_File.Bind(m_pVFS.get());
  return m_nLastResult = 0;
}

// Sets up one SRC and one NDX unit per column, both numbered by the column. No file is opened yet.
int32_t CFileManager::CreateReadTable(int32_t columns) {
  const size_t n = static_cast<size_t>(std::max(columns, 1));
  m_pSrc.reset(new (std::nothrow) CFileUnit[n]);
  m_pNdx.reset(new (std::nothrow) CFileUnit[n]);
  if (!m_pSrc || !m_pNdx) {
    m_nColumns = 0;
    return m_nLastResult = CheckAlloc(nullptr, "CFileManager::CreateReadTable", Bytes32(int64_t{2} * columns *
                                                                                         int64_t{sizeof(CFileUnit)}));
  }
  m_nColumns = columns;
  for (int32_t i = 0; i < columns; i++)
    if (!m_pSrc[i].Init(i, kUnitOpenLimit, "SRC", m_pVFS.get()) ||
        !m_pNdx[i].Init(i, kUnitOpenLimit, "NDX", m_pVFS.get()))
      return m_nLastResult = kLoadNoMemory;
  return 0;
}

// REL units are numbered by domain, not by column, and have their own count.
int32_t CFileManager::CreateRelTable(int32_t domains) {
  m_pRel.reset(new (std::nothrow) CFileUnit[static_cast<size_t>(std::max(domains, 1))]);
  if (!m_pRel) {
    m_nDomains = 0;
    return m_nLastResult =
               CheckAlloc(nullptr, "CFileManager::CreateReadTable", Bytes32(domains * int64_t{sizeof(CFileUnit)}));
  }
  m_nDomains = domains;
  for (int32_t i = 0; i < domains; i++)
    if (!m_pRel[i].Init(i, kUnitOpenLimit, "REL", m_pVFS.get())) return m_nLastResult = kLoadNoMemory;
  return 0;
}

// Both arrays need room for one handle per column. It stops at the first failure; handles opened
// before that stay recorded in their units.
bool CFileManager::OpenReadFiles(int32_t* src, int32_t* ndx) {
  for (int32_t i = 0; i < m_nColumns; i++)
    if (!m_pSrc[i].OpenRO(&src[i], kUnitCreate) || !m_pNdx[i].OpenRO(&ndx[i], kUnitCreate)) return false;
  return true;
}

bool CFileManager::OpenSrcForRead(int32_t* src) {
  for (int32_t i = 0; i < m_nColumns; i++)
    if (!m_pSrc[i].OpenRO(&src[i], kUnitRead)) return false;
  return true;
}

bool CFileManager::CloseWriteFiles(const int32_t* src, const int32_t* ndx) {
  bool ok = true;
  for (int32_t i = 0; i < m_nColumns; i++) {
    // Close stands before "&& ok" so that it still runs after an earlier failure; the other way
    // round, one bad handle would leave the rest open.
    ok = m_pSrc[i].Close(src[i]) && ok;
    ok = m_pNdx[i].Close(ndx[i]) && ok;
  }
  return ok;
}

bool CFileManager::CloseSrcRead(const int32_t* src) {
  bool ok = true;
  for (int32_t i = 0; i < m_nColumns; i++) ok = m_pSrc[i].Close(src[i]) && ok;
  return ok;
}

bool CFileManager::OpenRel(int32_t domain, int32_t* fd, int32_t flags) {
  // Opening and closing change the unit's slots and open count, so threads working on the same
  // unit have to take turns. The loops over all columns take no lock and need those units to
  // themselves.
  CCritSectGuard g(m_Lock);
  return m_pRel[domain].OpenRO(fd, flags);
}

bool CFileManager::CloseRel(int32_t domain, int32_t fd) {
  CCritSectGuard g(m_Lock);
  return m_pRel[domain].Close(fd);
}

bool CFileManager::OpenNdx(int32_t column, int32_t* fd, int32_t flags) {
  CCritSectGuard g(m_Lock);
  return m_pNdx[column].OpenRO(fd, flags);
}

bool CFileManager::CloseNdx(int32_t column, int32_t fd) {
  CCritSectGuard g(m_Lock);
  return m_pNdx[column].Close(fd);
}

// ------------------------------------------------------------- CChunkManager
int32_t CChunkManager::Init(CFileManager* files, int32_t column) {
  // Binds both files to the manager's VFS and names them just as CFileUnit::Init does, but opens
  // nothing.
  m_pFiles = files;
  m_nColumn = column;
  m_Cache.Bind(files->GetVFS());
  m_Ndx.Bind(files->GetVFS());
  char name[32];
  snprintf(name, sizeof name, "%06d.SRC", column);
  m_Cache.File().SetName(name);
  snprintf(name, sizeof name, "%06d.NDX", column);
  m_Ndx.SetName(name);
  return m_Cache.Init(kChunkCacheBytes);
}

// Sorts the gathered rows where needed and appends them as one chunk. Zero rows return 0 without
// filling the chunk record, so a caller must not take 0 alone as proof of a new chunk.
int32_t CChunkManager::FlushAccumulatedRows(CHUNK_DESC* chunk, const CHUNK_SOURCE& source, int32_t thread) {
  if (source.Rows <= 0) return 0;
  if (source.Rows > m_nBuffRows) {
    snprintf(m_szMsg, sizeof m_szMsg, "CChunkManager::FlushAccumulatedRows - ERROR: Data block is too big %d > %d",
             source.Rows, m_nBuffRows);
    return RegisterError(-1, 0, thread, m_szMsg), -1;
  }
  // Only domain type 0 is stored as sorted distinct values. The QBD types keep row order, and
  // AppendChunk ignores both arrays for them.
  if (source.DomainType == 0) {
    SortVals(source.Buffer, m_pOrder, m_pLengths, source.Rows, source.Width, source.Collation);
    m_nMaxFlushed = std::max(m_nMaxFlushed, source.Rows);
  }
  return AppendChunk(chunk, source, m_pOrder, m_pLengths);
}

int32_t CChunkManager::AppendChunk(CHUNK_DESC* chunk, const CHUNK_SOURCE& source, uint32_t* order,
                                   uint32_t* lengths) {
  // Taken before any write, since this is where the chunk's data will start in the SRC file.
  const int64_t srcPos = m_Cache.File().Tell();
  if (srcPos < 0) {
    printf("CChunkManager::AppendChunk : error = %d\n", m_pFiles->GetVFS()->GetError());
    fflush(stdout);
    return -1;
  }
  int32_t values = 0;
  int64_t ndxPos = 0;
  if (source.DomainType == 1 || source.DomainType == 2) {
    const int32_t rc = source.DomainType == 1
                           ? m_Cache.WriteQBD32(source.Buffer, source.Width, source.Rows, source.QbdKind, &values)
                           : m_Cache.WriteQBD64(source.Buffer, source.Width, source.Rows, source.QbdKind, &values);
    if (rc) {
      printf("CChunkManager::AppendChunk:WriteQBD\n");
      fflush(stdout);
      return rc;
    }
  } else if (source.DomainType != 0) {
    return kLoadIncompatible;
  } else {
    // This call replaces the sort order with value numbers per row, and those are what the NDX
    // file must hold, so the NDX write has to come second.
    const int32_t rc = m_Cache.WriteInSortedOrder(source.Buffer, order, lengths, source.Width, source.Rows, &values,
                                                  source.Collation);
    if (rc) {
      printf("CChunkManager::AppendChunk:WriteInSortedOrder\n");
      fflush(stdout);
      return rc;
    }
    ndxPos = m_Ndx.Tell();
    if (ndxPos < 0) return -1;
    if (m_Ndx.Write(order, Bytes32(int64_t{4} * source.Rows)) < 0) return kLoadWriteError;
  }
  // Filled only after all writes succeeded. Rows "b", "a", "b" give Values 2 and Rows 3, with 4
  // bytes in SRC and 12 in NDX. The chunk index stays 0 here until AddChunk assigns it.
  CHUNK_DESC c{};
  c.ColIdx = source.ColIdx;
  c.DomIdx = source.DomIdx;
  c.MaxLen = m_Cache.GetLongest();
  c.SrcPos = srcPos;
  c.Values = values;
  c.TabColIdx = c.TabColIdx2 = source.ColIdx;
  c.NdxPos = ndxPos;
  c.Rows = c.Rows2 = source.Rows;
  *chunk = c;
  return 0;
}

}  // namespace loader
