// The checks every chunk passes on its way in or out, and the level-3 value
// and token dumps.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <bit>
#include <string>

#include "loader/columnload/dclint.h"

namespace loader {

namespace {

// Validates domain and column chunks against the per-domain state in the handle, and writes chunk
// contents to the level-3 trace. Domain chunks must bring their values in strictly ascending
// collation order, across chunk borders too, and add their number to Count; column chunks then
// have their tokens held against that Count. A column chunk sets ColumnSeen, which makes the next
// domain chunk with values start count and order afresh, so a domain's values have to pass before
// its tokens. Refusals go into the session's error record through DclFail and DclFailf.
constexpr int64_t kChunkLimit = 0x40000001;

// Both texts end at their first zero or after their length; neither is longer
// than the compared maximum, so this is CollateCompare on the cut texts.
inline int32_t compareCut(const uint8_t* a, size_t na, const uint8_t* b, size_t nb, const uint8_t* t) {
  size_t m = std::min(na, nb);
  for (size_t i = 0; i < m; i++) {
    int32_t wa = t[a[i]];
    int32_t wb = t[b[i]];
    // The end test looks at the bytes, not the weights: a table may give a nonzero byte weight 0,
    // and such a byte does not end the text.
    if (wa != wb || !a[i] || !b[i]) return wa - wb;
  }
  // With the common part equal, the longer text's next byte decides against 0. In byte order "ab"
  // (length 2) against "abc" (length 3) gives 0 - 99, so the shorter text sorts first.
  int32_t wa = m < na ? t[a[m]] : 0;
  int32_t wb = m < nb ? t[b[m]] : 0;
  return wa - wb;
}

// The same for plain byte order, eight bytes at a time: the first differing
// byte and the left text's first zero byte decide.
inline int32_t compareCutBytes(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
  static_assert(std::endian::native == std::endian::little);
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  size_t m = std::min(na, nb);
  size_t i = 0;
  for (; i + 8 <= m; i += 8) {
    uint64_t wa, wb;
    memcpy(&wa, a + i, 8);
    memcpy(&wb, b + i, 8);
    uint64_t diff = wa ^ wb;
    // The subtraction can borrow out of a zero byte and also mark a 0x01 right above it, so the
    // higher marks are unreliable and only the lowest one is used.
    uint64_t zero = (wa - kOnes) & ~wa & kHighs;  // its lowest bit marks the first zero
    if (diff | zero) {
      // Little-endian loading puts the first text byte in the lowest bits, so trailing zeros
      // divided by 8 give the byte's index; 8 means none in this word.
      unsigned kd = diff ? static_cast<unsigned>(std::countr_zero(diff)) / 8 : 8;
      unsigned kz = zero ? static_cast<unsigned>(std::countr_zero(zero)) / 8 : 8;
      // A tie counts as a difference: there the left text ends while the right one goes on, and 0
      // minus its byte is negative. For "ab\0x" and "ab\0y" kd is 3 and kz is 2, so the bytes
      // behind the end are ignored and the result is 0.
      if (kd <= kz) return int32_t{a[i + kd]} - int32_t{b[i + kd]};
      return 0;  // both texts end at the same place
    }
  }
  for (; i < m; i++)
    if (a[i] != b[i] || !a[i]) return int32_t{a[i]} - int32_t{b[i]};
  int32_t wa = m < na ? a[m] : 0;
  int32_t wb = m < nb ? b[m] : 0;
  return wa - wb;
}

// As compareCut for a table in which only the zero byte weighs 0: equal
// weights of 0 are the texts' common end.
inline int32_t compareCutZeroOnly(const uint8_t* a, size_t na, const uint8_t* b, size_t nb, const uint8_t* t) {
  size_t m = std::min(na, nb);
  for (size_t i = 0; i < m; i++) {
    int32_t wa = t[a[i]];
    int32_t wb = t[b[i]];
    if (wa != wb || wa == 0) return wa - wb;
  }
  int32_t wa = m < na ? t[a[m]] : 0;
  int32_t wb = m < nb ? t[b[m]] : 0;
  return wa - wb;
}

std::string cutText(const uint8_t* p, size_t n) {
  const void* z = memchr(p, 0, n);
  return std::string(reinterpret_cast<const char*>(p), z ? static_cast<const uint8_t*>(z) - p : n);
}

// Needs n >= 1, since p[0] seeds both bounds. Zero is searched for in a second pass, and only if
// the bounds enclose it, which keeps the first loop free of early exits.
template <typename T>
void scanTokens(const void* data, int32_t n, bool wantZero, int64_t* lo, int64_t* hi, bool* zero) {
  const T* p = static_cast<const T*>(data);
  T mn = p[0];
  T mx = p[0];
  for (int32_t i = 0; i < n; i++) {
    T v = p[i];
    mn = v < mn ? v : mn;
    mx = v > mx ? v : mx;
  }
  *lo = mn;
  *hi = mx;
  *zero = false;
  if (wantZero && mn <= 0 && mx >= 0)
    for (int32_t i = 0; i < n && !*zero; i++) *zero = p[i] == 0;
}

// Sizes other than 1, 2 and 4 are read as 8 bytes, so callers must have refused odd sizes first.
int64_t tokenAt(const void* data, int32_t size, int32_t i) {
  switch (size) {
    case 1: return static_cast<const int8_t*>(data)[i];
    case 2: return static_cast<const int16_t*>(data)[i];
    case 4: return static_cast<const int32_t*>(data)[i];
    default: return static_cast<const int64_t*>(data)[i];
  }
}

}  // namespace

int32_t DCL_CheckDomainChunk(SESSION_PARAMS* session, DCL_HANDLE* handle, const DOMAIN_HEADER* chunk,
                             int32_t domainIndex) {
  if (!handle) return DclFail(session, "Invalid session");
  DCL_DOMAIN_STATE& d = handle->Domains[static_cast<size_t>(domainIndex)];
  if (chunk->DomIdx < 1) return DclFailf(session, "Invalid DomIdx: %ld", long{chunk->DomIdx});
  if (chunk->MaxLen < 0) return DclFailf(session, "Invalid MaxLen: %ld", long{chunk->MaxLen});
  // For these two types -1 is an accepted element count; such a chunk skips the size and order
  // checks and leaves the domain state as it was.
  if (chunk->NbEle < 0 &&
      !(chunk->NbEle == -1 && (d.DomainType == kDclDomainBinary || d.DomainType == kDclDomainLargeText)))
    return DclFailf(session, "Invalid NbEle: %ld", long{chunk->NbEle});
  if (chunk->NbEle > 0) {
    if (!chunk->DataPtr) return DclFail(session, "DataPtr is NULL");
    if (chunk->MaxLen == 0) return DclFailf(session, "Invalid MaxLen: %ld", long{chunk->MaxLen});
    // The product is taken in 64 bits: 65536 values of 65536 bytes would wrap to 0 in 32 bits and
    // match a ChunkSize of 0. The largest size accepted is 0x40000000 bytes.
    if (int64_t{chunk->ChunkSize} != int64_t{chunk->NbEle} * chunk->MaxLen || chunk->ChunkSize >= kChunkLimit)
      return DclFailf(session, "Invalid ChunkSize: %ld", long{chunk->ChunkSize});
  }
  if (!chunk->DataPtr || chunk->NbEle < 1) return kDclOk;
  if ((d.DomainType == kDclDomainBinary || d.DomainType == kDclDomainLargeText) &&
      chunk->DomainType != d.DomainType)
    return DclFailf(session, "Invalid Domain Type: %ld", long{chunk->DomainType});
  if (chunk->MaxLen > d.MaxValueLen)
    return DclFailf(session, "Invalid MaxLen: %ld, Maximum: %ld", long{chunk->MaxLen}, long{d.MaxValueLen});
  // Tokens have been seen since the last values, so this chunk begins a new set: with Count at 0
  // its first value is not compared with the old PrevValue.
  if (d.ColumnSeen) {
    d.ColumnSeen = 0;
    d.Count = 0;
    d.ImportKind = d.DomainType;
  }
  // One byte of MaxValueLen is kept for the terminator: 81 leaves 80 bytes to compare. Values that
  // agree in their first 8192 bytes count as equal.
  size_t n = static_cast<size_t>(std::max(0, std::min({d.MaxValueLen - 1, 8192, chunk->MaxLen})));
  const uint8_t* table = chunk->collationTable ? chunk->collationTable : CollationTable(kCollBinary);
  const auto* values = static_cast<const uint8_t*>(chunk->DataPtr);
  const size_t slot = static_cast<size_t>(chunk->MaxLen);
  const auto* prevBuffer = reinterpret_cast<const uint8_t*>(d.PrevValue.data());
  const uint8_t* prev = prevBuffer;
  size_t prevLength = d.PrevValue.size();
  int32_t first = 0;
  // Without a predecessor the first value takes that role and the loop starts at the second, so a
  // single value passes.
  if (d.Count == 0) {
    prev = values;
    prevLength = n;
    first = 1;
  }
  const bool bytes = table == CollationTable(kCollBinary);
  bool zeroOnly = true;
  // One nonzero byte of weight 0 is enough to rule out the shortcut that takes equal zero weights
  // for the end of both texts.
  for (int b = 1; b < 256; b++) zeroOnly &= table[b] != 0;
  for (int32_t i = first; i < chunk->NbEle; i++) {
    const uint8_t* value = values + slot * static_cast<size_t>(i);
    int32_t order = bytes      ? compareCutBytes(prev, prevLength, value, n)
                    : zeroOnly ? compareCutZeroOnly(prev, prevLength, value, n, table)
                               : compareCut(prev, prevLength, value, n, table);
    // Equality fails as well, so duplicates are refused. The return comes before PrevValue and
    // Count are updated, so neither takes in anything from the refused chunk.
    if (order >= 0) {
      std::string p = cutText(prev, prevLength).substr(0, 100);
      std::string v = cutText(value, n).substr(0, 100);
      // The values may contain percent signs, so the finished text goes to DclFail, which does not
      // treat it as a format.
      return DclFail(session, ("Value not in sorted order:\n\tprevious value: " + p + "\n\tcurrent value: " + v +
                               "\n").c_str());
    }
    prev = value;
    prevLength = n;
  }
  // prev points into the caller's chunk, so the last value is copied for comparison with the next
  // chunk. It has at most MaxValueLen - 1 bytes, which leaves room for the zero.
  if (prev != prevBuffer) {
    std::string last = cutText(prev, prevLength);
    memcpy(d.PrevValue.data(), last.data(), last.size());
    d.PrevValue[last.size()] = 0;
  }
  d.Count += chunk->NbEle;
  return kDclOk;
}

int32_t DCL_CheckColumnChunk(SESSION_PARAMS* session, DCL_HANDLE* handle, const COLUMN_HEADER* chunk,
                             int32_t domainIndex, int32_t kind) {
  if (!handle) return DclFail(session, "Invalid session");
  DCL_DOMAIN_STATE& d = handle->Domains[static_cast<size_t>(domainIndex)];
  if (chunk->ColId < 0) return DclFailf(session, "Invalid ColId: %ld", long{chunk->ColId});
  if (chunk->NbRows < 0) return DclFailf(session, "Invalid NbRows: %ld", long{chunk->NbRows});
  if (chunk->NbRows > 0) {
    if (!chunk->DataPtr) return DclFail(session, "DataPtr is NULL");
    if (chunk->TokenSize < 0) return DclFailf(session, "Invalid TokenSize: %ld", long{chunk->TokenSize});
    if (int64_t{chunk->ChunkSize} != int64_t{chunk->NbRows} * chunk->TokenSize ||
        chunk->ChunkSize >= kChunkLimit)
      return DclFailf(session, "Invalid ChunkSize: %ld", long{chunk->ChunkSize});
  }
  if (!chunk->DataPtr) return kDclOk;
  // Set before the tokens are looked at, so a chunk refused below, or one with a data pointer but
  // no rows, also ends the current set of values.
  d.ColumnSeen = 1;
  const bool nullable = chunk->Nulls == 1;
  const bool numbers = kind == kDclKindQbd || kind == kDclKindCardinal;
  int64_t low = 0;
  int64_t high = 0;
  // Numbers may use the whole range of their width, which leaves zero in a non-nullable column as
  // the only value to refuse.
  if (numbers) {
    switch (chunk->TokenSize) {
      case 1: low = INT8_MIN, high = INT8_MAX; break;
      case 2: low = INT16_MIN, high = INT16_MAX; break;
      case 4: low = INT32_MIN, high = INT32_MAX; break;
      case 8: low = INT64_MIN, high = INT64_MAX; break;
      default: break;
    }
  } else {
    // Tokens number the domain's values from 1, and 0 is the null. With Count 5 a nullable column
    // accepts 0..5, any other 1..5.
    low = nullable ? 0 : 1;
    high = d.Count;
  }
  const bool zeroRefused = numbers && !nullable;
  if (chunk->NbRows < 1) return kDclOk;
  int64_t mn = 0;
  int64_t mx = 0;
  bool zero = false;
  switch (chunk->TokenSize) {
    case 1: scanTokens<int8_t>(chunk->DataPtr, chunk->NbRows, zeroRefused, &mn, &mx, &zero); break;
    case 2: scanTokens<int16_t>(chunk->DataPtr, chunk->NbRows, zeroRefused, &mn, &mx, &zero); break;
    case 4: scanTokens<int32_t>(chunk->DataPtr, chunk->NbRows, zeroRefused, &mn, &mx, &zero); break;
    case 8: scanTokens<int64_t>(chunk->DataPtr, chunk->NbRows, zeroRefused, &mn, &mx, &zero); break;
    default: return DclFailf(session, "Invalid TokenSize: %ld", long{chunk->TokenSize});
  }
  if (mn >= low && mx <= high && !(zeroRefused && zero)) return kDclOk;

  // The scan yields only the bounds, so a second pass finds the first offending row for the
  // message. With range 1..5 the tokens 3, 9, 0 report 9, though 0 is out of range too.
  int64_t token = 0;
  for (int32_t i = 0; i < chunk->NbRows; i++) {
    token = tokenAt(chunk->DataPtr, chunk->TokenSize, i);
    if (token < low || token > high || (zeroRefused && token == 0)) break;
  }
  char column[132];
  // The precision stops reading after 131 characters, so the name fits with its terminator.
  snprintf(column, sizeof column, "%.131s", chunk->ColName);
  if (d.Count == 0 && d.DomainType != -1) {
    if (kind == kDclKindQbd && d.DomainType != kDclKindQbd)
      return DclFailf(session, "Tried to load QBD data to a non-QBD column (Column %s)", column);
    if (kind == kDclKindCardinal && d.DomainType != kDclKindCardinal)
      return DclFailf(session, "Tried to load CARDINAL data to a non-CARDINAL column (Column %s)", column);
    if (kind == kDclKindTokens && d.DomainType != kDclKindTokens)
      return DclFailf(session, "Tried to load non-QBD data to a QBD or CARDINAL column (Column %s)", column);
  }
  // With no values counted, high is 0 and any nonzero token ends here. A zero token in a
  // non-nullable column gets the general text below, with the range 1..0.
  if (d.Count == 0 && kind == kDclKindTokens && token != 0)
    return DclFailf(session, "Domain was not loaded and column value was not NULL (Column %s)", column);
  const char* word = kind == kDclKindQbd ? "QBD value" : kind == kDclKindCardinal ? "cardinal value" : "token";
  return DclFailf(session,
                  "Invalid %s found for column \"%s\": %s was %" PRId64 " and domain range %" PRId64 "..%" PRId64,
                  word, column, word, token, low, high);
}

int32_t DCL_DumpTokens(SESSION_PARAMS* session, DCL_HANDLE*, const COLUMN_HEADER* chunk) {
  if (!DclTraceOn(3)) return kDclOk;
  int32_t size = chunk->TokenSize;
  // Tested only while level 3 is on; otherwise the call has already succeeded, whatever the size.
  if (size != 1 && size != 2 && size != 4 && size != 8)
    return DclFailf(session, "Invalid TokenSize: %ld", long{size});
  std::string out = "BEGIN TOKEN VALUES\n";
  char line[32];
  for (int32_t i = 0; chunk->DataPtr && i < chunk->NbRows; i++) {
    int64_t v = tokenAt(chunk->DataPtr, size, i);
    if (size == 8)
      snprintf(line, sizeof line, "%" PRId64 "\n", v);
    else
      snprintf(line, sizeof line, "%d\n", static_cast<int>(v));
    out += line;
  }
  out += "END TOKEN VALUES\n";
  DclTraceText(3, out);
  return kDclOk;
}

int32_t DCL_DumpDomainValues(SESSION_PARAMS*, DCL_HANDLE*, const DOMAIN_HEADER* chunk) {
  if (!DclTraceOn(3)) return kDclOk;
  std::string out = "BEGIN DOMAIN VALUES\n";
  const auto* data = static_cast<const uint8_t*>(chunk->DataPtr);
  const size_t slot = chunk->MaxLen > 0 ? static_cast<size_t>(chunk->MaxLen) : 0;
  char hex[4];
  // Bytes 0a and ff become "0a,ff" with commas and "0aff" without. toZero ends a value at its
  // first zero byte; at most 1366 bytes are shown.
  auto hexBytes = [&](const uint8_t* p, size_t n, bool commas, bool toZero) {
    n = std::min<size_t>(n, 1366);
    for (size_t i = 0; i < n && !(toZero && !p[i]); i++) {
      if (commas && i) out += ',';
      snprintf(hex, sizeof hex, "%02x", p[i]);
      out += hex;
    }
    out += '\n';
  };
  if (data && slot) {
    // NumConv takes precedence over the domain type.
    if (chunk->NumConv) {
      for (int32_t i = 0; i < chunk->NbEle; i++) hexBytes(data + slot * static_cast<size_t>(i), slot, true, true);
    } else if (chunk->DomainType == 0) {
      for (int32_t i = 0; i < chunk->NbEle; i++) {
        out += cutText(data + slot * static_cast<size_t>(i), std::min<size_t>(slot, 4096));
        out += '\n';
      }
    } else if (chunk->DomainType == kDclDomainBinary || chunk->DomainType == kDclDomainLargeText) {
      // NbEle can be -1 for these types, so the rows come from the size: 100 bytes in slots of 32
      // give 3 rows, and the last 4 bytes are not shown. Zero bytes are data here and do not end a
      // row.
      size_t count = chunk->ChunkSize > 0 ? static_cast<size_t>(chunk->ChunkSize) / slot : 0;
      for (size_t i = 0; i < count; i++) hexBytes(data + slot * i, slot, false, false);
    }
  }
  out += "END DOMAIN VALUES\n";
  DclTraceText(3, out);
  return kDclOk;
}

}  // namespace loader
