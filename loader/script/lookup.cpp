// Lookup tables: the rows of a server table, a server query or another
// loader script, kept in key order in memory or in a file of the lookup
// directory, and the LOOKUP call's binary search under the table's lock.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "loader/base/base.h"
#include "loader/script/expr.h"
#include "loader/script/script.h"
#include "loader/script/userlib.h"

namespace loader {

// Loading turns each used lookup declaration into a table. LoadLookUp fetches the source's rows,
// StoreRow encodes the picked columns into one record per row, and CRowDevice collects the records
// with an index of positions and lengths. Once the last row is in, the store moves to memory if it
// fits, IndexSorter orders the index by the declared keys, and the table is registered with
// LookUpSearch as its callback. The search relies on that order and on CompareValues being the
// comparison in both places. A table's lock guards the read buffers that its searches share, and
// the numeric codes the loaders return become text in FormatLookupMessage.
enum : int { kColText = 1, kColInt = 2, kColFloat = 3 };

struct LookupColumn {
  std::string name;
  int kind = kColText;
  int32_t length = 0;
  int32_t position = -1;  // in the fetched row
};

// The store of a table's records: appended to a private file of the lookup
// directory, then read into memory when the file fits the table's buffer.
class CRowDevice {
 public:
  // The backing file lives no longer than the store: Close removes it here, or earlier when
  // SwitchToMemory has copied its content.
  ~CRowDevice() { Close(); }
  bool Create(const std::string& directory) {
    std::string pattern = directory + "/corvane-lookup-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back(0);
    // mkstemp: a new file (O_EXCL, mode 0600) of a name no one can plant.
    m_nFd = mkostemp(path.data(), O_CLOEXEC);
    if (m_nFd < 0) return false;
    m_Path = path.data();
    return true;
  }
  // Resets the bookkeeping but neither truncates the file nor moves its write offset. It therefore
  // belongs right after Create, before the first Flush, or the positions would no longer match the
  // file.
  void Rewind() {
    m_Index.clear();
    m_Pending.clear();
    m_nSize = 0;
  }
  // A record's position counts bytes still pending as well as those written, so it is the final
  // file offset whenever the flush happens. Two records of 10 and 7 bytes get positions 0 and 10,
  // and the next one starts at 17. Writes go out in batches once 1 MiB is pending.
  bool Append(const std::vector<char>& record) {
    m_Index.push_back({m_nSize, static_cast<uint32_t>(record.size())});
    m_Pending.insert(m_Pending.end(), record.begin(), record.end());
    m_nSize += record.size();
    return m_Pending.size() < (1u << 20) || Flush();
  }
  bool Flush() {
    size_t done = 0;
    while (done < m_Pending.size()) {
      // write may take just a part of the buffer, so the loop goes on from the bytes already
      // accepted. An interrupted call is repeated, and any other failure or a zero count ends the
      // flush with false.
      ssize_t w = write(m_nFd, m_Pending.data() + done, m_Pending.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += static_cast<size_t>(w);
    }
    m_Pending.clear();
    return true;
  }
  // Memory mode when the file fits the buffer; false when it cannot be read.
  bool SwitchToMemory(int64_t bufferSize) {
    // The tail of the records may still be pending. Without this flush the file would be shorter
    // than m_nSize, and both the copy below and later reads by position would fail.
    if (!Flush()) return false;
    // Too large for the buffer is no error: the store stays in file mode, the file remains open,
    // and RecordAt reads each record from it on demand.
    if (static_cast<int64_t>(m_nSize) > bufferSize) return true;
    m_Memory.resize(m_nSize);
    size_t done = 0;
    while (done < m_nSize) {
      ssize_t r = pread(m_nFd, m_Memory.data() + done, m_nSize - done, static_cast<off_t>(done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        m_Memory.clear();
        return false;
      }
      done += static_cast<size_t>(r);
    }
    // The copy is complete at this point, so the file can go. m_bMemory is set afterwards and
    // sends RecordAt to m_Memory instead of the closed descriptor.
    Close();
    m_bMemory = true;
    return true;
  }
  bool InMemory() const { return m_bMemory; }
  size_t Rows() const { return m_Index.size(); }
  const std::string& Path() const { return m_Path; }
  struct Entry;
  // The record of an index entry: in memory, or read into the buffer.
  const char* Record(size_t i, std::vector<char>& buffer, uint32_t* length) const {
    return RecordAt(m_Index[i], buffer, length);
  }
  // Returns a pointer into m_Memory or into the caller's buffer, so in file mode the next read
  // through the same buffer overwrites the record. Two records needed at once take two buffers.
  template <class E>
  const char* RecordAt(const E& e, std::vector<char>& buffer, uint32_t* length) const {
    *length = e.length;
    if (m_bMemory) return m_Memory.data() + e.position;
    // The buffer grows to the longest record met and is not shrunk. The extra byte keeps data()
    // from being null even for an empty record, so nullptr is left to mean a failed read.
    if (buffer.size() < e.length + 1) buffer.resize(e.length + 1);
    size_t done = 0;
    while (done < e.length) {
      ssize_t r = pread(m_nFd, buffer.data() + done, e.length - done, static_cast<off_t>(e.position + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return nullptr;
      done += static_cast<size_t>(r);
    }
    return buffer.data();
  }
  // 64-bit positions: a file store past 4 GiB keeps its rows apart.
  struct Entry {
    uint64_t position;
    uint32_t length;
  };
  // The sorter permutes these entries in place. The records themselves stay where they were
  // appended, so a swap moves one small entry however long the row is.
  std::vector<Entry>& Index() { return m_Index; }

 private:
  void Close() {
    // Works more than once: after the first call m_nFd is -1, so the destructor does nothing for a
    // store that already moved to memory.
    if (m_nFd >= 0) {
      close(m_nFd);
      unlink(m_Path.c_str());
    }
    m_nFd = -1;
  }
  int m_nFd = -1;
  std::string m_Path;
  std::vector<Entry> m_Index;
  std::vector<char> m_Pending;
  std::vector<char> m_Memory;
  uint64_t m_nSize = 0;
  bool m_bMemory = false;
};

// One loaded table. It refers to its declaration instead of copying it, so the declaration must
// outlive the table. The store's index is sorted before the table is registered, and searches do
// not change it.
class CLookUpTable {
 public:
  explicit CLookUpTable(const CELookupDecl& decl) : m_Decl(decl) {}
  const CELookupDecl& m_Decl;
  std::vector<LookupColumn> columns;  // the stored ones: attributes, then the other keys
  std::vector<int32_t> keyColumns;    // the declared keys' stored columns
  CRowDevice store;
  // Held for a whole search, because file records are read into readBuffer and text values point
  // into it until the result is copied out.
  std::mutex lock;
  std::vector<char> readBuffer[2];  // under the lock
};

namespace {

std::mutex g_DirectoryLock;
std::string g_Directory = ".";

// ------------------------------------------------------------ records
// Text: a 16-bit little-endian length and the bytes (0xFFFF NULL); integer:
// a flag byte (0 value, 127 NULL) and 4 bytes; float: a flag and 8 bytes.
struct Value {
  bool null = false;
  const char* text = nullptr;
  uint32_t length = 0;
  int32_t i = 0;
  double d = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The text without the white space around it.
std::pair<const char*, const char*> Trimmed(const char* p, size_t n) {
  const char* b = p;
  const char* e = p + n;
  while (b < e && IsBlank(*b)) ++b;
  while (e > b && IsBlank(e[-1])) --e;
  return {b, e};
}

// The whole text a decimal number (an empty one is 0).
bool ParseInt(const char* p, size_t n, int32_t* out) {
  auto [b, e] = Trimmed(p, n);
  *out = 0;
  // Blank text counts as 0 here, which is how an empty numeric field is stored. KeyValue turns an
  // empty key away before it gets this far, so an empty key does not match rows holding 0.
  if (b == e) return true;
  const std::string t(b, e);
  char* end = nullptr;
  errno = 0;
  long long v = strtoll(t.c_str(), &end, 10);
  // The whole trimmed text has to be used up and fit 32 bits: " 42 " gives 42, while "12abc" and
  // "2147483648" are refused.
  if (*end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool ParseFloat(const char* p, size_t n, double* out) {
  auto [b, e] = Trimmed(p, n);
  *out = 0;
  return b == e || ReadNumberText(b, e, out);
}

// Appends one value: false when it cannot be encoded.
bool Encode(const LookupColumn& c, const char* text, size_t n, std::vector<char>& out) {
  // A value made of the single marker character stands for NULL; the same character inside a
  // longer text is ordinary data.
  const bool null = n == 1 && text[0] == kNullMarker;
  if (c.kind == kColText) {
    if (null) {
      out.push_back('\xFF');
      out.push_back('\xFF');
      return true;
    }
    const void* zero = memchr(text, 0, n);
    // Text ends at its first zero byte, and then at the column's length if one is set. A length of
    // 0 means no cut, as for columns of a script source.
    if (zero) n = static_cast<size_t>(static_cast<const char*>(zero) - text);
    if (c.length > 0 && n > static_cast<size_t>(c.length)) n = static_cast<size_t>(c.length);
    if (n >= 0xFFFF) return false;  // the length would read as NULL or wrap
    out.push_back(static_cast<char>(n & 0xFF));
    out.push_back(static_cast<char>(n >> 8));
    out.insert(out.end(), text, text + n);
    return true;
  }
  // A NULL number still writes its 4 or 8 value bytes, as zeros, so Decode can step over it
  // without a special case.
  out.push_back(null ? 127 : 0);
  if (c.kind == kColInt) {
    int32_t v = 0;
    if (!null && !ParseInt(text, n, &v)) return false;
    uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(u >> (8 * k)));
  } else {
    double v = 0;
    if (!null && !ParseFloat(text, n, &v)) return false;
    // The double goes through an integer of the same size, so its bytes are written lowest first
    // by shifts, just like the integers.
    uint64_t u;
    memcpy(&u, &v, 8);
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<char>(u >> (8 * k)));
  }
  return true;
}

// The values of a record by stored column.
void Decode(const std::vector<LookupColumn>& columns, const char* p, uint32_t length, Value* out, size_t count) {
  const char* end = p + length;
  for (size_t c = 0; c < count && p < end; ++c) {
    Value& v = out[c];
    v = Value{};
    if (columns[c].kind == kColText) {
      uint32_t n = static_cast<uint8_t>(p[0]) | (static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8);
      p += 2;
      if (n == 0xFFFF) {
        v.null = true;
        continue;
      }
      v.text = p;
      v.length = n;
      p += n;
      continue;
    }
    v.null = static_cast<uint8_t>(p[0]) == 127;
    ++p;
    if (columns[c].kind == kColInt) {
      uint32_t u = 0;
      for (int k = 0; k < 4; ++k) u |= static_cast<uint32_t>(static_cast<uint8_t>(p[k])) << (8 * k);
      v.i = static_cast<int32_t>(u);
      p += 4;
    } else {
      uint64_t u = 0;
      for (int k = 0; k < 8; ++k) u |= static_cast<uint64_t>(static_cast<uint8_t>(p[k])) << (8 * k);
      memcpy(&v.d, &u, 8);
      p += 8;
    }
  }
}

// NULL after every value; texts by bytes, then the shorter first.
int CompareValues(int kind, const Value& a, const Value& b) {
  // Two NULLs compare equal, so sorting sees a consistent order and NULL rows gather at the end of
  // their key range.
  if (a.null || b.null) return a.null == b.null ? 0 : a.null ? 1 : -1;
  if (kind == kColText) {
    // memcmp compares unsigned bytes, so case matters and no locale is involved. "ab" comes before
    // "abc" because the common part ties and the shorter length decides.
    int c = memcmp(a.text, b.text, std::min(a.length, b.length));
    if (c) return c;
    return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
  }
  if (kind == kColInt) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
  return a.d < b.d ? -1 : a.d > b.d ? 1 : 0;
}

// ------------------------------------------------------------ sorting
class IndexSorter {
 public:
  explicit IndexSorter(CLookUpTable& t) : m_T(t), m_A(t.columns.size()), m_B(t.columns.size()) {}
  bool ok = true;

  // The two records go into separate buffer slots; with a shared one, reading y in file mode would
  // overwrite x. A failed read clears ok and reports equality, which lets the loops of Sort run
  // out, and the caller must then discard the order.
  int Compare(const CRowDevice::Entry& x, const CRowDevice::Entry& y) {
    uint32_t lx = 0, ly = 0;
    const char* px = Read(x, 0, &lx);
    const char* py = Read(y, 1, &ly);
    if (!px || !py) {
      ok = false;
      return 0;
    }
    Decode(m_T.columns, px, lx, m_A.data(), m_A.size());
    Decode(m_T.columns, py, ly, m_B.data(), m_B.size());
    for (int32_t k : m_T.keyColumns) {
      int c = CompareValues(m_T.columns[static_cast<size_t>(k)].kind, m_A[static_cast<size_t>(k)],
                            m_B[static_cast<size_t>(k)]);
      if (c) return c;
    }
    return 0;
  }

  // Quicksort on an explicit stack with the first entry as pivot; ranges up
  // to the threshold by shell sort; an uneven split quadruples the threshold.
  void Sort() {
    std::vector<CRowDevice::Entry>& e = m_T.store.Index();
    // Besides saving work, this keeps e.size() - 1 below from wrapping around for an empty table.
    if (e.size() < 2) return;
    // Rows already in order make the first entry a poor pivot, and the growing threshold limits
    // the cost. With 1000 sorted rows the splits are 0 and 999, 0 and 998, 0 and 997. The
    // threshold goes to 64, 256 and 1024, and the remaining 997 entries go to ShellSort.
    size_t threshold = 16;
    std::vector<std::pair<size_t, size_t>> stack{{0, e.size() - 1}};
    while (!stack.empty() && ok) {
      auto [lo, hi] = stack.back();
      stack.pop_back();
      if (hi - lo + 1 <= threshold) {
        ShellSort(lo, hi);
        continue;
      }
      // A copy, not a reference, since the swaps below move entries. The original stays at lo
      // during the partition and stops the downward scan of j, which has no bound of its own.
      const CRowDevice::Entry pivot = e[lo];
      size_t i = lo + 1, j = hi;
      for (;;) {
        while (i <= hi && Compare(e[i], pivot) < 0) ++i;
        while (Compare(e[j], pivot) > 0) --j;
        if (i >= j) break;
        std::swap(e[i], e[j]);
        ++i;
        --j;
      }
      // j now marks the last entry not greater than the pivot, so this swap puts the pivot in its
      // final place and neither side includes it. Entries with equal keys may change their
      // relative order.
      std::swap(e[lo], e[j]);
      const size_t left = j - lo, right = hi - j;
      if (std::max(left, right) > 16 * (std::min(left, right) + 1)) threshold *= 4;
      if (left > 1) stack.push_back({lo, j - 1});
      if (right > 1) stack.push_back({j + 1, hi});
    }
  }

 private:
  // Insertion sort over shrinking gaps h. For 1000 entries the first loop ends at 121, and the
  // passes use 121, 40, 13, 4 and 1. Below 9 entries h stays 1, which is a plain insertion sort.
  void ShellSort(size_t lo, size_t hi) {
    std::vector<CRowDevice::Entry>& e = m_T.store.Index();
    const size_t n = hi - lo + 1;
    size_t h = 1;
    while (h <= n / 9) h = 3 * h + 1;
    for (; h > 0 && ok; h /= 3) {
      for (size_t i = lo + h; i <= hi; ++i) {
        const CRowDevice::Entry v = e[i];
        size_t j = i;
        while (j >= lo + h && Compare(e[j - h], v) > 0) {
          e[j] = e[j - h];
          j -= h;
        }
        e[j] = v;
      }
    }
  }
  const char* Read(const CRowDevice::Entry& x, int slot, uint32_t* length) {
    return m_T.store.RecordAt(x, m_T.readBuffer[slot], length);
  }
  CLookUpTable& m_T;
  std::vector<Value> m_A, m_B;
};

// ------------------------------------------------------------ search
bool SameName(const std::string& a, const char* b, size_t n) {
  return a.size() == n && strncasecmp(a.c_str(), b, n) == 0;
}

int32_t ColumnOf(const CLookUpTable& t, const CEValue* name) {
  for (size_t i = 0; i < t.columns.size(); ++i)
    if (SameName(t.columns[i].name, name->value.pText, static_cast<size_t>(name->length))) return static_cast<int32_t>(i);
  return -1;
}

// The outcome of every search without a hit, including unknown names, unusable keys and failed
// reads. A NULL default leaves the result untouched and is reported through the return code.
int DefaultResult(const CEValue* def, CEValue* result) {
  if (IsNullText(def->value.pText, def->length)) return kEvalNull;
  memcpy(result->value.pText, def->value.pText, static_cast<size_t>(def->length));
  result->length = def->length;
  return kEvalOk;
}

// The key value as its column's kind: false when it cannot be one. A NULL
// key finds no row: a NULL in the table counts as greater than any key.
bool KeyValue(const LookupColumn& c, const CEValue* v, Value* out) {
  *out = Value{};
  const char* p = v->value.pText;
  const size_t n = static_cast<size_t>(v->length);
  if (n == 1 && p[0] == kNullMarker) return false;
  if (c.kind == kColText) {
    out->text = p;
    out->length = static_cast<uint32_t>(n);
    return true;
  }
  // An empty key is no number, although ParseInt and ParseFloat would turn it into 0.
  if (n == 0) return false;
  return c.kind == kColInt ? ParseInt(p, n, &out->i) : ParseFloat(p, n, &out->d);
}

// Finds a row whose key columns equal the given values and writes its attribute as text. The names
// may come in any order. If several rows match, the one the search meets first is used, which need
// not be the first loaded.
int LookUpSearch(void* table, int32_t keys, const CEValue* const* names, const CEValue* const* values,
                 const CEValue* attribute, const CEValue* def, CEValue* result) {
  auto& t = *static_cast<CLookUpTable*>(table);
  std::lock_guard<std::mutex> hold(t.lock);
  const int32_t attr = ColumnOf(t, attribute);
  // The call's keys in the declared order: the table is sorted by it.
  struct Key {
    size_t position;
    Value value;
  };
  Key order[3];
  int32_t count = 0;
  // The limit of three keys protects the fixed order array below.
  bool known = attr >= 0 && keys > 0 && keys <= 3;
  for (int32_t k = 0; k < keys && known; ++k) {
    const int32_t c = ColumnOf(t, names[k]);
    auto at = std::find(t.keyColumns.begin(), t.keyColumns.end(), c);
    if (c < 0 || at == t.keyColumns.end()) {
      known = false;
      break;
    }
    Value v;
    // A key that is NULL or does not fit its column's kind cannot equal a stored value, so the
    // default is returned without a search.
    if (!KeyValue(t.columns[static_cast<size_t>(c)], values[k], &v)) return DefaultResult(def, result);
    order[count++] = {static_cast<size_t>(at - t.keyColumns.begin()), v};
  }
  if (!known) return DefaultResult(def, result);
  for (int32_t i = 1; i < count; ++i)
    for (int32_t j = i; j > 0 && order[j - 1].position > order[j].position; --j) std::swap(order[j - 1], order[j]);
  // Binary search needs the given keys to be the leading declared ones. With declared keys A, B,
  // C, a call with B and A sorts to positions 0 and 1 and qualifies; a call with B alone has
  // position 1 and falls back to the scan.
  bool prefix = true;
  for (int32_t i = 0; i < count; ++i) prefix = prefix && order[i].position == static_cast<size_t>(i);
  // Records are decoded up to the last column the search reads.
  size_t needed = static_cast<size_t>(attr) + 1;
  for (int32_t i = 0; i < count; ++i)
    needed = std::max(needed, static_cast<size_t>(t.keyColumns[order[i].position]) + 1);
  // Reused between calls of a thread to save allocations. Values from earlier searches may remain
  // past the needed columns, so nothing beyond that count may be read.
  thread_local std::vector<Value> rec;
  rec.resize(t.columns.size());
  // Compares the call's keys with one row: a negative result means the keys sort before the row.
  // False means the row could not be read. As a side effect rec holds the row's values, which the
  // result is later taken from.
  auto compare = [&](size_t row, int* out) {
    uint32_t length = 0;
    const char* p = t.store.Record(row, t.readBuffer[0], &length);
    if (!p) return false;
    Decode(t.columns, p, length, rec.data(), needed);
    *out = 0;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t c = t.keyColumns[order[i].position];
      *out = CompareValues(t.columns[static_cast<size_t>(c)].kind, order[i].value, rec[static_cast<size_t>(c)]);
      if (*out) break;
    }
    return true;
  };
  const int64_t n = static_cast<int64_t>(t.store.Rows());
  int64_t found = -1;
  if (prefix) {
    // Signed indexes let an empty table start with high at -1 and skip the loop, and let high drop
    // below 0 when the key is smaller than the first row.
    int64_t low = 0, high = n - 1;
    while (low <= high) {
      const int64_t mid = (low + high + 1) / 2;
      int c = 0;
      if (!compare(static_cast<size_t>(mid), &c)) break;
      if (c == 0) {
        found = mid;
        break;
      }
      if (c < 0) high = mid - 1;
      else low = mid + 1;
    }
  } else {
    // Keys that are no prefix of the order: every row is looked at.
    for (int64_t i = 0; i < n && found < 0; ++i) {
      int c = 0;
      if (!compare(static_cast<size_t>(i), &c)) break;
      if (c == 0) found = i;
    }
  }
  if (found < 0) return DefaultResult(def, result);
  // Both searches stop right at the hit, so rec still describes the found row. Another compare
  // call before this point would replace it.
  const Value& v = rec[static_cast<size_t>(attr)];
  const int kind = t.columns[static_cast<size_t>(attr)].kind;
  if (v.null) {
    result->value.pText[0] = kNullMarker;
    result->length = 1;
  } else if (kind == kColText) {
    memcpy(result->value.pText, v.text, v.length);
    result->length = static_cast<int32_t>(v.length);
  } else if (kind == kColInt) {
    result->length = FormatInt(v.i, result->value.pText, 10);
  } else {
    result->length = FormatDouble(v.d, 320, result->value.pText, kColumnSlotSize);
  }
  return kEvalOk;
}

// ------------------------------------------------------------ loading
// The stored columns: attributes, then the keys not among them.
bool SelectColumns(CLookUpTable& t, const std::vector<LookupColumn>& source, std::vector<int32_t>* picked,
                   std::string* missing) {
  const CELookupDecl& d = t.m_Decl;
  auto find = [&](const std::string& name) {
    for (size_t i = 0; i < source.size(); ++i)
      if (StrICmp(source[i].name.c_str(), name.c_str()) == 0) return static_cast<int32_t>(i);
    return -1;
  };
  // picked and t.columns grow in step: entry k of picked is the source column that stored column k
  // is filled from. Attributes NAME, ID with keys ID, CITY give the stored columns NAME, ID, CITY
  // and keyColumns 1, 2.
  t.columns.clear();
  picked->clear();
  auto add = [&](const std::string& name) {
    const int32_t i = find(name);
    if (i < 0) {
      *missing = name;
      return -1;
    }
    // A source column already picked is shared, so a key that is also an attribute is stored once.
    for (size_t k = 0; k < picked->size(); ++k)
      if ((*picked)[k] == i) return static_cast<int32_t>(k);
    picked->push_back(i);
    LookupColumn c = source[static_cast<size_t>(i)];
    // The declared spelling replaces the source's, since searches look columns up by the names in
    // t.columns.
    c.name = name;
    t.columns.push_back(c);
    return static_cast<int32_t>(t.columns.size()) - 1;
  };
  for (const std::string& a : d.attributes)
    if (add(a) < 0) return false;
  t.keyColumns.clear();
  for (const std::string& k : d.keys) {
    const int32_t c = add(k);
    if (c < 0) return false;
    t.keyColumns.push_back(c);
  }
  return true;
}

// One fetched row: its values by source column (null: NULL).
int StoreRow(CLookUpTable& t, const std::vector<int32_t>& picked, const std::vector<std::string>& values,
             const std::vector<bool>& nulls, bool clean, std::vector<char>& record) {
  record.clear();
  for (size_t c = 0; c < picked.size(); ++c) {
    const size_t i = static_cast<size_t>(picked[c]);
    // The marker sends NULL through Encode's own NULL path, so the layout is decided in one place.
    if (nulls[i]) {
      const char marker = kNullMarker;
      if (!Encode(t.columns[c], &marker, 1, record)) return 104;
      continue;
    }
    // A copy, because the cleaning edits the text. Cleaning also turns a lone marker character
    // into an empty value, so server data cannot pass for NULL; script values skip this step, and
    // there the marker does mean NULL.
    std::string v = values[i];
    if (clean) {
      // Server values: bytes 0, 127 and white space become blanks; trailing
      // blanks go, and for numbers leading ones too.
      for (char& ch : v)
        if (ch == 0 || ch == kNullMarker || IsBlank(ch)) ch = ' ';
      while (!v.empty() && v.back() == ' ') v.pop_back();
      if (t.columns[c].kind != kColText) v.erase(0, v.find_first_not_of(' ') == std::string::npos ? v.size() : v.find_first_not_of(' '));
    }
    if (!Encode(t.columns[c], v.data(), v.size(), record)) return 104;
  }
  return t.store.Append(record) ? 0 : 104;
}

// Not owned here. While it is null, a table or query source fails with code 113, but script
// sources still load.
LookupServerCalls* g_Server = nullptr;

// A name of the script as one SQL identifier: a quoted one stays as it is,
// any other is quoted with its double quotes doubled, so no name can change
// the statement. The server folds quoted names the same way.
std::string SqlIdentifier(std::string name) {
  const size_t a = name.find_first_not_of(" \t");
  name = a == std::string::npos ? std::string() : name.substr(a, name.find_last_not_of(" \t") - a + 1);
  bool quoted = name.size() >= 2 && name.front() == '"' && name.back() == '"';
  // A name counts as quoted only if each inner quote is doubled. "a""b" stays as it is, while
  // "a"b" fails at the b and is quoted afresh as """a""b""".
  for (size_t i = 1; quoted && i + 1 < name.size(); ++i)
    if (name[i] == '"') quoted = name[++i] == '"' && i + 1 < name.size();
  if (quoted) return name;
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + '"';
}

// "schema.table": split at the first dot outside double quotes.
std::string SqlTableName(const std::string& name) {
  bool inQuotes = false;
  for (size_t i = 0; i < name.size(); ++i) {
    // A doubled quote flips the state twice and so stays inside the name. "a.b".c therefore splits
    // after the quoted part, and whatever follows the first outside dot becomes a single
    // identifier.
    if (name[i] == '"') inQuotes = !inQuotes;
    if (name[i] == '.' && !inQuotes) return SqlIdentifier(name.substr(0, i)) + "." + SqlIdentifier(name.substr(i + 1));
  }
  return SqlIdentifier(name);
}

int LoadFromServer(CLookUpTable& t, std::string* missing) {
  const CELookupDecl& d = t.m_Decl;
  std::string sql;
  if (d.sourceKind == kLookupTable) {
    sql = "SELECT ";
    // A key that is also an attribute is requested once, matching how SelectColumns shares the
    // column later.
    std::vector<std::string> names = d.attributes;
    for (const std::string& k : d.keys) {
      bool there = false;
      for (const std::string& a : d.attributes) there = there || StrICmp(a.c_str(), k.c_str()) == 0;
      if (!there) names.push_back(k);
    }
    for (size_t i = 0; i < names.size(); ++i) sql += (i ? "," : "") + SqlIdentifier(names[i]);
    sql += " FROM " + SqlTableName(d.source);
  } else {
    if (d.source.find(" ORDER BY ") != std::string::npos) return 101;
    if (d.source.find(" UNION ") != std::string::npos) return 114;
    sql = "SELECT " + d.source;
  }
  // Every source is sorted here with the search's own comparison: the
  // server's collation and NULL order need not be it.
  if (!g_Server) return 113;
  LookupServerCalls& s = *g_Server;
  if (s.Prepare(sql.c_str()) < 0) return 113;
  std::vector<LookupServerColumn> described;
  int64_t rows = -1;
  if (s.Describe(&described) < 0 || (rows = s.Execute()) < 0) {
    // Once Prepare has succeeded, every way out of this function passes through Qend, including
    // the failures below.
    s.Qend();
    return 113;
  }
  std::vector<LookupColumn> source;
  for (const LookupServerColumn& c : described) {
    LookupColumn l;
    l.name = c.name;
    // The length limits text alone; Encode ignores it for numbers. Client types not listed below
    // keep the default kind and are stored as text.
    l.length = LookupFetchLength(c);
    if (c.clientType == 1 || c.clientType == 2) l.kind = kColInt;
    if (c.clientType == 3 || c.clientType == 8 || c.clientType == 15) l.kind = kColFloat;
    source.push_back(l);
  }
  std::vector<int32_t> picked;
  if (!SelectColumns(t, source, &picked, missing)) {
    s.Qend();
    return 100;
  }
  if (!t.store.Create(g_Directory)) {
    s.Qend();
    return 102;
  }
  t.store.Rewind();
  std::vector<std::string> values;
  std::vector<bool> nulls;
  std::vector<char> record;
  int r = 0;
  if (rows == 0) printf("no values returned ... ");
  for (; rows != 0;) {
    // Both vectors are reset before each fetch, so nothing of the previous row shows through in a
    // column the fetch leaves alone.
    values.assign(source.size(), std::string());
    nulls.assign(source.size(), false);
    const int f = s.Fetch(&values, &nulls);
    if (f == 0) break;
    if (f < 0) {
      r = 108;
      break;
    }
    if ((r = StoreRow(t, picked, values, nulls, true, record))) break;
  }
  s.Qend();
  return r;
}

// "-S 2 -N "x y"": the options of a SCRIPT source, up to the first malformed one.
struct ScriptOptions {
  SD_PARAMS params{};
  std::string nullText;
  bool nullGiven = false;
  std::string errorLog;
};

// Options read before a malformed one stay in force and the rest is ignored. For -S 2 -N "x y"
// this sets nSkip to 2 and nullText to x y. Letters may be in either case.
void ReadScriptOptions(const std::string& text, ScriptOptions* o) {
  size_t i = 0;
  // Takes the next word: up to a blank, or up to the closing quote if it starts with one. A
  // missing closing quote counts as malformed.
  auto word = [&](std::string* out) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) return false;
    out->clear();
    if (text[i] == '"') {
      size_t q = text.find('"', i + 1);
      if (q == std::string::npos) return false;
      *out = text.substr(i + 1, q - i - 1);
      i = q + 1;
      return true;
    }
    while (i < text.size() && text[i] != ' ') out->push_back(text[i++]);
    return true;
  };
  // Writes its target only on success, so a bad number leaves the value set before. Negative
  // numbers and trailing characters are refused.
  auto number = [&](int32_t* out) {
    std::string w;
    if (!word(&w) || w.empty()) return false;
    char* end = nullptr;
    long long v = strtoll(w.c_str(), &end, 10);
    if (*end || v < 0 || v > INT32_MAX) return false;
    *out = static_cast<int32_t>(v);
    return true;
  };
  SD_PARAMS& p = o->params;
  for (;;) {
    std::string opt;
    if (!word(&opt) || opt.size() != 2 || opt[0] != '-') return;
    int32_t n = 0;
    switch (toupper(static_cast<unsigned char>(opt[1]))) {
      case 'B': p.nInteractiveLogin = 1; break;
      case 'E': {
        std::string path;
        if (!word(&path)) return;
        o->errorLog = path;
        break;
      }
      case 'F':
        // The option is given in units of 1024 bytes. The bound of 2097151 keeps the product
        // within 32 bits.
        if (!number(&n) || n > INT32_MAX / 1024) return;
        p.nReadBufferSize = n * 1024;
        break;
      case 'I': if (!number(&p.nIgnore)) return; break;
      case 'L': p.nTrimLeading = 1; break;
      case 'N':
        if (!word(&o->nullText)) return;
        o->nullGiven = true;
        break;
      case 'O':
        if (!number(&n) || n > 1) return;
        // Stored shifted by one: option value 0 becomes 1, and 1 becomes 2.
        p.nCaseConversion = n + 1;
        break;
      case 'P': if (!number(&p.nProcess)) return; break;
      case 'Q': p.nCaseSensitive = 1; break;
      case 'S': if (!number(&p.nSkip)) return; break;
      case 'Z':
        if (!number(&n) || n > 1) return;
        p.nUnprintable = n;
        break;
      default: return;
    }
  }
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) fclose(f);
  }
};

// The source reads path;form;options, split at the first two semicolons, so the options may
// contain more of them. An absent or empty form means column mode. The driver's own code goes out
// through driverCode, with 109 as the result.
int LoadFromScript(CLookUpTable& t, int* driverCode, std::string* missing, std::string* scriptPath) {
  const std::string& text = t.m_Decl.source;
  const size_t a = text.find(';');
  const std::string path = text.substr(0, a);
  *scriptPath = path;
  std::string form, options;
  if (a != std::string::npos) {
    const size_t b = text.find(';', a + 1);
    form = text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b != std::string::npos) options = text.substr(b + 1);
  }
  ScriptOptions o;
  o.params.pszFieldSeparator = "\x7F";
  o.params.nReadBufferSize = 1048576;
  o.params.nProcess = -1;
  o.params.nOdbcBufferRows = 1024;
  // Runs after the defaults above, so that -F and -P can replace them.
  ReadScriptOptions(options, &o);
  o.params.nColumnMode = form.empty() || StrICmp(form.c_str(), "COLUMN") == 0 ? 1 : 0;
  std::unique_ptr<FILE, FileCloser> log;
  if (!o.errorLog.empty()) log.reset(fopen(o.errorLog.c_str(), "w"));
  // The driver borrows the log file and the NULL text. Both are locals of this function, released
  // after sdDone has run.
  o.params.pMessageFile = log.get();
  if (o.nullGiven) o.params.pszNullIndicator = o.nullText.c_str();
  const int r = sdInit(path.c_str(), &o.params);
  if (r != 0) {
    *driverCode = r;
    sdDone();
    return 109;
  }
  int32_t n = 0;
  SD_COLUMN* c = sdGetColumns(&n);
  std::vector<LookupColumn> source;
  for (int32_t i = 0; i < n; ++i) {
    LookupColumn l;
    l.name = c[i].pszName;
    l.kind = c[i].nType == 1 ? kColText : c[i].nType == 2 ? kColInt : kColFloat;
    source.push_back(l);
  }
  std::vector<int32_t> picked;
  int result = 0;
  if (!SelectColumns(t, source, &picked, missing)) result = 100;
  else if (!t.store.Create(g_Directory)) result = 102;
  std::vector<std::string> values(static_cast<size_t>(n));
  std::vector<bool> nulls(static_cast<size_t>(n), false);
  std::vector<char> record;
  if (result == 0) t.store.Rewind();
  while (result == 0) {
    const int row = sdGetRow();
    // This 109 from the driver is the normal end of the rows and leaves result at 0; any other
    // nonzero code is a read error.
    if (row == 109) break;
    if (row != 0) {
      result = 108;
      break;
    }
    // The column array is fetched once, and sdGetRow renews its data pointers and lengths, so the
    // values are copied after each call.
    for (int32_t i = 0; i < n; ++i) values[static_cast<size_t>(i)].assign(c[i].pData, static_cast<size_t>(c[i].nLength));
    // One value that cannot be encoded, such as letters in an integer column, ends the loop and
    // fails the whole table.
    result = StoreRow(t, picked, values, nulls, false, record);
  }
  sdDone();
  return result;
}

void FormatLookupMessage(int code, int driverCode, const std::string& name, const std::string& script,
                         char* out, size_t size) {
  switch (code) {
    case 100: snprintf(out, size, "Column '%s' not found.", name.c_str()); return;
    case 101: snprintf(out, size, "The SQL cannot contain the ORDER BY clause."); return;
    case 102: case 103: case 104: case 105: snprintf(out, size, "Row storage operation failure."); return;
    case 108: snprintf(out, size, "Error reading row."); return;
    case 109:
      switch (driverCode) {
        case 100: snprintf(out, size, "Invalid use of the Tyld Script Driver."); return;
        case 101: case 102: case 103: {
          char text[16384];
          sdGetScriptError(text);
          snprintf(out, size, "%s", text);
          return;
        }
        case 106: snprintf(out, size, "Script '%s': Error opening ODBC source.", script.c_str()); return;
        case 107: snprintf(out, size, "Script '%s': Cannot find or open data files.", script.c_str()); return;
        case 122: snprintf(out, size, "Script '%s': User DLL initialization error.", script.c_str()); return;
        default: snprintf(out, size, "Erroneous script '%s'.", script.c_str()); return;
      }
    case 113: snprintf(out, size, "Error executing lookup SQL."); return;
    case 114: snprintf(out, size, "The SQL cannot contain the UNION operator."); return;
    default: snprintf(out, size, "Row storage operation failure."); return;
  }
}

}  // namespace

void SetLookupServerCalls(LookupServerCalls* calls) { g_Server = calls; }

int32_t LookupFetchLength(const LookupServerColumn& c) {
  switch (c.clientType) {
    case 1: return 7;
    case 2: return 12;
    case 3: return 26;
    // Precision 5 with scale 2 gives 8, and precision 5 with scale 5 gives 9.
    case 8: return c.precision + (c.scale == c.precision ? 4 : 3);
    case 11: return 26;
    case 15: return 17;
    case 21: return 21;  // a bigint is kept as its text
    default: return c.length;  // char, varchar, date and time pictures, others as text
  }
}

std::string GetLookupDirectory() {
  std::lock_guard<std::mutex> hold(g_DirectoryLock);
  return g_Directory;
}

ScriptUserCode::ScriptUserCode() = default;
// The body runs before the members are destroyed, so each table is unregistered while it still
// exists. The definition sits here because CLookUpTable must be a complete type when the tables
// are deleted.
ScriptUserCode::~ScriptUserCode() {
  for (const auto& t : tables) UnregisterLoadedLookup(t.get());
}

// Loads the used lookups in turn and returns 0 or the first failure's code. Tables loaded before a
// failure stay registered and belong to the script's user code.
int LoadLookUp(CSyntBlock& script, const char* directoryList) {
  {
    // The first folder of the list that exists, else the last entry.
    std::lock_guard<std::mutex> hold(g_DirectoryLock);
    std::string list = directoryList ? directoryList : "";
    std::vector<std::string> entries;
    // The bound includes list.size(), so even an empty list yields one entry and entries.back() is
    // valid. "x;" yields x and an empty entry, which falls back to the current directory if x does
    // not exist.
    for (size_t p = 0; p <= list.size();) {
      size_t q = list.find(';', p);
      if (q == std::string::npos) q = list.size();
      entries.push_back(list.substr(p, q - p));
      p = q + 1;
    }
    g_Directory = entries.back().empty() ? "." : entries.back();
    for (const std::string& e : entries) {
      struct stat st;
      if (!e.empty() && stat(e.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        g_Directory = e;
        break;
      }
    }
  }
  ScriptUserCode& code = script.UserCode();
  for (const auto& decl : code.lookups) {
    if (!decl->used) continue;
    printf("loading lookup: '%s' ... \n", decl->name.c_str());
    auto table = std::make_unique<CLookUpTable>(*decl);
    int driverCode = 0;
    std::string missing, scriptPath;
    int r = decl->sourceKind == kLookupScript ? LoadFromScript(*table, &driverCode, &missing, &scriptPath)
                                              : LoadFromServer(*table, &missing);
    // Done before sorting, so that the many comparisons read from memory when the table fits.
    if (r == 0 && !table->store.SwitchToMemory(decl->bufferSize)) r = 105;
    if (r == 0) {
      // Every source is sorted with the search's own comparison.
      IndexSorter sorter(*table);
      // No lock is needed yet, since the table is not registered and no search can reach it.
      sorter.Sort();
      if (!sorter.ok) r = 105;
    }
    if (r != 0) {
      char text[16384];
      FormatLookupMessage(r, driverCode, missing, scriptPath, text, sizeof text);
      printf("failed: '%s'\n", text);
      return r;
    }
    printf("finished successfully\n");
    // Registered only once it is loaded and sorted. Moving the unique_ptr afterwards does not move
    // the table, so the registered address stays valid.
    RegisterLoadedLookup(decl->name.c_str(), table.get(), LookUpSearch);
    code.tables.push_back(std::move(table));
  }
  return 0;
}

// False covers both a table kept in its file and a name with no loaded table.
bool LookupInMemory(const CSyntBlock& script, const char* name) {
  for (const auto& t : script.UserCode().tables)
    if (StrICmp(t->m_Decl.name.c_str(), name) == 0) return t->store.InMemory();
  return false;
}

}  // namespace loader
