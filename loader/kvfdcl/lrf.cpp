// The KVF format: the table descriptor, its stored records in every version
// a reader accepts, blocks, block lists and bounds, and the layer's services.
#include "loader/kvfdcl/lrf.h"

#include <inttypes.h>
#include <stdarg.h>

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace loader {

namespace {

// Reads and writes the metadata of a KVF table file and the data blocks it points to. AbHeader
// drives the work: KVF_FORMAT settles version and byte order first, because these decide where the
// later records lie and how wide they are. Then come the row and domain counts, a reference table
// of three 8-byte words per domain, the names, and the descriptors those references lead to.
// Domains and columns hold a pointer back to their header and share its format and key. Small
// records pass through KVFRecordBuf, which takes the key when it is read or written. The token,
// string and progress helpers at the end work on memory alone.
constexpr const char* kCorrupted = "The kvf file might be corrupted.";
constexpr int64_t kHeaderTailSize = 12;  // headerTag and headerValue

// An IO object without a message prints nothing, so the caller's false result may be the only sign
// of such a failure.
void PrintIOMessage(CIO* io) {
  if (io->GetMessage()[0]) PrintError("%s", io->GetMessage());
}

// A size or count the file cannot hold.
bool Corrupt(CIO* io, const char* field, int64_t value) {
  PrintError("File %s: %s %" PRId64 " does not fit the file. %s", io->GetName(), field, value,
             kCorrupted);
  // The constant false lets a caller report and fail in one return statement.
  return false;
}

// Bytes from the current position to the end; 0 when unknown.
int64_t BytesLeft(CIO* io) {
  int64_t size = io->GetSize();
  int64_t at = io->Tell();
  // With an unknown size the limit becomes 0, so callers refuse a nonempty area or count instead
  // of allocating for it.
  return size > at ? size - at : 0;
}

// The stored length of an area of n bytes through the key context.
int64_t AreaBytes(const CKVFCrypt& key, int64_t n) {
  // With a key, n is rounded up to whole cipher blocks. If the block were 16 bytes, 40 would
  // occupy 48 and 48 would stay 48. Limits on encrypted areas must use this length, as the padding
  // is in the file too.
  return key.HasKey() ? (n + kKVFCipherBlock - 1) / kKVFCipherBlock * kKVFCipherBlock : n;
}

bool SeekTo(CIO* io, int64_t position) {
  // Seek returns the position it reached, so any other value than the one asked for counts as a
  // failure.
  if (io->Seek(position) != position) {
    PrintIOMessage(io);
    return false;
  }
  return true;
}

// One NUL-terminated name at the buffer's cursor into a field of size bytes.
bool TakeName(CIO* io, KVFRecordBuf& buf, char* field, int32_t size, const char* what) {
  const uint8_t* start = buf.data.data() + buf.cursor;
  int32_t left = buf.size - buf.cursor;
  // The search stops at buf.size, not at the end of data, which is larger. An exhausted buffer has
  // left == 0, finds no NUL and is reported as corrupt.
  const void* nul = memchr(start, 0, static_cast<size_t>(left));
  if (!nul) return Corrupt(io, what, left);
  int32_t len = static_cast<int32_t>(static_cast<const uint8_t*>(nul) - start);
  // A name as long as the field is refused, since its terminator would not fit: a 32-byte field
  // takes 31 characters at most. On failure neither the field nor the cursor has moved.
  if (len >= size) return Corrupt(io, what, len);
  memset(field, 0, static_cast<size_t>(size));
  memcpy(field, start, static_cast<size_t>(len));
  buf.cursor += len + 1;
  return true;
}

bool ReadTextName(CIO* io, char* field, int32_t size, const char* what) {
  memset(field, 0, static_cast<size_t>(size));
  if (io->ReadText(field, size)) return true;
  PrintIOMessage(io);
  // ReadText may have filled the whole field, so it is terminated by force before strlen measures
  // it for the message.
  field[size - 1] = 0;
  return Corrupt(io, what, static_cast<int64_t>(strlen(field)));
}

// Messages whose level is above this value are suppressed; at the initial 0, level 0 still prints.
std::atomic<int32_t> g_Verbose{0};

}  // namespace

// Raised by KVFOnCtrlBreak. Long-running work has to poll it, as setting it interrupts nothing by
// itself.
std::atomic<bool> KVFBreakRequested{false};

// ------------------------------------------------------------ integers

bool ReadU32(CIO* io, uint32_t* out, bool swap) {
  uint8_t b[4];
  if (io->Read(b, 4) != 4) return false;
  *out = swap ? ByteSwap32(GetLE32(b)) : GetLE32(b);
  return true;
}

bool ReadU64Swapped(CIO* io, uint64_t* out, bool swap) {
  uint8_t b[8];
  if (io->Read(b, 8) != 8) return false;
  *out = swap ? ByteSwap64(GetLE64(b)) : GetLE64(b);
  return true;
}

// Negative sizes become 0. The zero fill matters: WriteBounds copies short texts into data and
// relies on the rest of each slot being zero. The storage is more than twice size, but the Put and
// Get methods stop at size.
void KVFRecordBuf::Init(int32_t n) {
  size = n < 0 ? 0 : n;
  cursor = 0;
  overrun = false;
  data.assign(static_cast<size_t>(2 * KVFCipherPadded(size) + kKVFCipherBlock), 0);
}

void KVFRecordBuf::Free() {
  data.clear();
  data.shrink_to_fit();
  size = cursor = 0;
}

// A write that does not fit stores nothing and leaves the cursor alone: with size 10 and cursor 8,
// four bytes set overrun and the cursor stays 8. The flag stays set until the next Init, so one
// test after a series of Puts covers them all.
void KVFRecordBuf::PutBytes(const void* p, int32_t n) {
  if (cursor + n > size) {
    overrun = true;
    return;
  }
  memcpy(data.data() + cursor, p, static_cast<size_t>(n));
  cursor += n;
}

void KVFRecordBuf::PutU32(uint32_t v) {
  uint8_t b[4];
  PutLE32(b, v);
  PutBytes(b, 4);
}

void KVFRecordBuf::PutU64(uint64_t v) {
  uint8_t b[8];
  PutLE64(b, v);
  PutBytes(b, 8);
}

// Past the end the result is 0 with overrun set, so a 0 alone does not tell a stored zero from a
// missing field.
uint32_t KVFRecordBuf::GetU32(bool swap) {
  if (cursor + 4 > size) {
    overrun = true;
    return 0;
  }
  uint32_t v = GetLE32(data.data() + cursor);
  cursor += 4;
  return swap ? ByteSwap32(v) : v;
}

uint64_t KVFRecordBuf::GetU64(bool swap) {
  if (cursor + 8 > size) {
    overrun = true;
    return 0;
  }
  uint64_t v = GetLE64(data.data() + cursor);
  cursor += 8;
  return swap ? ByteSwap64(v) : v;
}

// ------------------------------------------------------- format record

KVF_FORMAT::KVF_FORMAT() {
  memset(magic, 0, sizeof magic);
  memset(domainCoder, 0, sizeof domainCoder);
  memset(tokenCoder, 0, sizeof tokenCoder);
}

// The text in magic and the numeric version must be changed together. Write stores only the text,
// while the code that picks record sizes looks only at the number.
void KVF_FORMAT::SetCurrent() {
  memset(magic, 0, sizeof magic);
  memcpy(magic, "KVF V8.1", 8);
  magic[12] = 'L';
  memset(domainCoder, 0, sizeof domainCoder);
  memset(tokenCoder, 0, sizeof tokenCoder);
  memcpy(domainCoder, "PPM RC", 6);
  memcpy(tokenCoder, "PPM RC", 6);
  version = 8;
  swap = false;
}

// The record is always laid out with the coder names directly after magic, at bytes 16 and 24.
// Success leaves the position just behind the record.
bool KVF_FORMAT::Write(CIO* io) {
  uint8_t b[kKVFFormatSize];
  memcpy(b, magic, 16);
  memcpy(b + 16, domainCoder, 8);
  memcpy(b + 24, tokenCoder, 8);
  if (!SeekTo(io, 0)) return false;
  if (io->Write(b, kKVFFormatSize) != kKVFFormatSize) {
    PrintIOMessage(io);
    return false;
  }
  return true;
}

bool KVF_FORMAT::Read(CIO* io) {
  // version stays -1 until the whole record has been read, so a failed Read cannot pass for a
  // usable format.
  version = -1;
  swap = false;
  if (!SeekTo(io, 0)) return false;
  if (io->Read(magic, 16) != 16) {
    PrintIOMessage(io);
    return false;
  }
  // The last byte is given up for a terminator, because magic is printed as a string in the errors
  // below.
  magic[15] = 0;
  if (memcmp(magic, "KVF V", 5) != 0) {
    PrintError("Unsupported file format: %s", magic);
    return false;
  }
  int32_t v = magic[5] - '0';
  if (v == 8) {
    // magic[7] is the digit after the dot: "KVF V8.1" passes and "KVF V8.2" is refused. The other
    // versions have no such limit here.
    if (magic[7] > '1') {
      PrintError("Unsupported subversion of KVF file format: %s. Accepted up to %s", magic,
                 "KVF V8.1");
      return false;
    }
  } else if (v < 4 || v > 7) {
    PrintError("unsupported version of KVF file format: %s", magic);
    return false;
  }
  // Version 4 stores the two counts between magic and the coder names, so they must be consumed
  // here even though only the domain count is used.
  if (v == 4) {
    uint32_t rows, domains;
    if (!ReadU32(io, &rows, false) || !ReadU32(io, &domains, false)) {
      PrintIOMessage(io);
      return false;
    }
    // Byte order is judged by plausibility. Three domains stored in the opposite order read as
    // 0x03000000, or 50331648, which is outside 1 to 4095 and turns swapping on. Other versions
    // keep swap false.
    swap = domains < 1 || domains > 4095;
  }
  if (io->Read(domainCoder, 8) != 8 || io->Read(tokenCoder, 8) != 8) {
    PrintIOMessage(io);
    return false;
  }
  version = v;
  return true;
}

// ------------------------------------------------------ block descriptors

// The 20 bytes both layouts share; the old count word carries flags 1 and 2.
static uint32_t DecodeHead(KVF_BLOCK_DESC* d, const uint8_t* in, bool swap, uint32_t* u32s,
                           int n) {
  // pos takes the first 8 bytes and the 32-bit words start at byte 8, so n = 3 ends at byte 20 and
  // n = 6 at byte 32. The caller's array must hold n words, and n must be at least 3.
  uint64_t p = GetLE64(in);
  d->pos = static_cast<int64_t>(swap ? ByteSwap64(p) : p);
  for (int i = 0; i < n; ++i) {
    uint32_t v = GetLE32(in + 8 + 4 * i);
    u32s[i] = swap ? ByteSwap32(v) : v;
  }
  d->size = u32s[0];
  d->first = u32s[1];
  // The third word goes back raw because its meaning differs: the current layout uses it whole as
  // the count, while the old one also keeps flags in it.
  return u32s[2];
}

void KVF_BLOCK_DESC::EncodeOld(uint8_t* out) const {
  PutLE64(out, static_cast<uint64_t>(pos));
  PutLE32(out + 8, size);
  PutLE32(out + 12, first);
  PutLE32(out + 16, count);
}

void KVF_BLOCK_DESC::Encode(uint8_t* out) const {
  // The current layout is the old one with three words appended, so a change to EncodeOld changes
  // both.
  EncodeOld(out);
  PutLE32(out + 20, flags);
  PutLE32(out + 24, plainSum);
  PutLE32(out + 28, storedSum);
}

void KVF_BLOCK_DESC::Decode(const uint8_t* in, bool swap) {
  uint32_t v[6];
  count = DecodeHead(this, in, swap, v, 6);
  flags = v[3];
  plainSum = v[4];
  storedSum = v[5];
}

void KVF_BLOCK_DESC::DecodeOld(const uint8_t* in, bool swap) {
  uint32_t v[3];
  uint32_t word = DecodeHead(this, in, swap, v, 3);
  // The low 24 bits are the count and the next two the flags: 0x02000010 gives count 16 and flags
  // 2. Flag 4 cannot appear here, so ReadBlock never decrypts a block described in the old layout.
  count = word & 0xFFFFFFu;
  flags = (word >> 24) & 3u;
  // The old layout carries no checksums. ReadBlock skips its comparison below version 6 for the
  // same reason.
  plainSum = storedSum = 0;
}

bool KVF_BLOCK_DESC::Read(CIO* io, bool swap) {
  uint8_t b[kKVFBlockDescSize];
  if (io->Read(b, kKVFBlockDescSize) != kKVFBlockDescSize) return false;
  Decode(b, swap);
  return true;
}

bool KVF_BLOCK_DESC::ReadOld(CIO* io, bool swap) {
  uint8_t b[kKVFBlockDescSizeOld];
  if (io->Read(b, kKVFBlockDescSizeOld) != kKVFBlockDescSizeOld) return false;
  DecodeOld(b, swap);
  return true;
}

bool KVF_BLOCK_DESC::Write(CIO* io) const {
  uint8_t b[kKVFBlockDescSize];
  Encode(b);
  return io->Write(b, kKVFBlockDescSize) == kKVFBlockDescSize;
}

bool KVF_BLOCK_DESC::WriteOld(CIO* io) const {
  uint8_t b[kKVFBlockDescSizeOld];
  EncodeOld(b);
  return io->Write(b, kKVFBlockDescSizeOld) == kKVFBlockDescSizeOld;
}

void KVF_BLOCK_DESC::Print() const {
  printf("pos: %" PRId64 ", size: %u, ind0: %d, count: %u, flag: %x\n", pos, size,
         static_cast<int32_t>(first), count, flags);
}

// ------------------------------------------------------------- columns

bool AbColumn::ReadDesc(CIO* io) {
  // The stored size depends on the file version, so it comes from the header. The fields below are
  // taken strictly in stored order, and WriteDesc must keep the same order.
  int32_t n = header->ColumnDescSize();
  KVFRecordBuf buf;
  buf.Init(n);
  if (!buf.Read(header->key.get(), io)) {
    PrintIOMessage(io);
    return false;
  }
  bool swap = header->format.swap;
  type = buf.GetU32(swap);
  length = buf.GetU32(swap);
  scale = buf.GetU32(swap);
  precision = buf.GetU32(swap);
  nullable = buf.GetU32(swap);
  blockListPos = static_cast<int64_t>(buf.GetU64(swap));
  minToken = buf.GetU32(swap);
  maxToken = buf.GetU32(swap);
  nullKind = buf.GetU32(swap);
  return true;
}

bool AbColumn::WriteDesc(CIO* io) {
  KVFRecordBuf buf;
  buf.Init(kKVFColumnDescSize);
  buf.PutU32(type);
  buf.PutU32(length);
  buf.PutU32(scale);
  buf.PutU32(precision);
  buf.PutU32(nullable);
  // A negative position, meaning one not yet set, is stored as 0.
  buf.PutU64(static_cast<uint64_t>(blockListPos < 0 ? 0 : blockListPos));
  buf.PutU32(minToken);
  buf.PutU32(maxToken);
  buf.PutU32(nullKind);
  if (!buf.Write(header->key.get(), io)) {
    PrintIOMessage(io);
    return false;
  }
  return true;
}

bool AbColumn::RewriteDesc(CIO* io, int32_t domain, int32_t column) {
  int64_t at = header->ReadRef(io, domain, 0);
  if (at < 0) return false;
  // The step is the stored length of one column descriptor, and the descriptors follow the domain
  // descriptor without a gap. In version 7 column 2 begins 96 bytes after the end of the domain
  // descriptor.
  int64_t step = header->format.version >= 7 ? 48 : 52;
  if (!SeekTo(io, at + kKVFDomainDescSize + column * step)) return false;
  return WriteDesc(io);
}

// Domains without values need only named columns. Otherwise tokens must satisfy minToken <=
// maxToken <= nVal; a token equal to nVal is valid, a fact GetTokenWidth depends on.
bool AbColumn::Check(uint32_t nVal) const {
  if (!name[0]) {
    PrintError("%s", "Empty column name");
    return false;
  }
  if (nVal == 0) return true;
  if (blockListPos <= 0) {
    PrintError("Invalid descriptor of column %s", name);
    return false;
  }
  if (maxToken < minToken) {
    PrintError("Invalid min max values of column %s", name);
    return false;
  }
  if (maxToken > nVal) {
    PrintError("The max token: %u of column %s exceed amount of domain values: %u", maxToken,
               name, nVal);
    return false;
  }
  return true;
}

void AbColumn::Print() const {
  printf("Type: %d, Length: %d, Precision: %d, Scale: %d, Nulable: %s, pos: %" PRId64
         ", Min token: %u, Max token: %u\n",
         static_cast<int32_t>(type), static_cast<int32_t>(length),
         static_cast<int32_t>(precision), static_cast<int32_t>(scale), nullable ? "YES" : "NO",
         blockListPos, minToken, maxToken);
}

// ------------------------------------------------------------- domains

const char* DomainKindName(int32_t kind) {
  switch (kind) {
    case 0: return "";
    case 1: return "QBD";
    case 2: return "Cardinal";
    case 3: return "BLOB";
    case 6: return "CLOB";
    default: return "INVALID TYPE";
  }
}

bool AbDomain::ReadDesc(CIO* io) {
  KVFRecordBuf buf;
  buf.Init(kKVFDomainDescSize);
  if (!buf.Read(header->key.get(), io)) {
    PrintIOMessage(io);
    return false;
  }
  bool swap = header->format.swap;
  DomID = buf.GetU32(swap);
  nVal = static_cast<int32_t>(buf.GetU32(swap));
  nCol = static_cast<int32_t>(buf.GetU32(swap));
  uint32_t word = buf.GetU32(swap);
  // One word holds both values: 0x0300012C is kind 3 with MaxLen 300. Bits 27 to 31 are left in
  // MaxLen on purpose of the range check below, where a set top bit shows up as a negative length.
  kind = static_cast<int32_t>((word >> 24) & 7u);
  MaxLen = static_cast<int32_t>(word & ~(7u << 24));
  if (MaxLen < 0 || MaxLen > kKVFMaxLen) {
    PrintError("Domain %s, Data length: %d -is out of range. The kvf file might be corrupted.",
               name, MaxLen);
    return false;
  }
  return true;
}

bool AbDomain::WriteDesc(CIO* io) {
  KVFRecordBuf buf;
  buf.Init(kKVFDomainDescSize);
  buf.PutU32(DomID);
  buf.PutU32(static_cast<uint32_t>(nVal));
  buf.PutU32(static_cast<uint32_t>(nCol));
  // MaxLen is cut to 24 bits so that it can never spill into the kind bits above it.
  buf.PutU32((static_cast<uint32_t>(kind) & 7u) << 24 | (static_cast<uint32_t>(MaxLen) & 0xFFFFFFu));
  if (!buf.Write(header->key.get(), io)) {
    PrintIOMessage(io);
    return false;
  }
  return true;
}

bool AbDomain::RewriteDesc(CIO* io, int32_t domain) {
  // Pending output is flushed first, because ReadRef then reads the descriptor's position back
  // from the same file.
  if (io->Flush() != 0) {
    PrintIOMessage(io);
    return false;
  }
  int64_t at = header->ReadRef(io, domain, 0);
  // Reference 0 means that no descriptor was written, so there is nothing to overwrite; -1 is a
  // failed lookup.
  if (at < 1) return false;
  if (!SeekTo(io, at)) return false;
  return WriteDesc(io);
}

// Existing columns are dropped. Each new one needs the header pointer before its ReadDesc or
// WriteDesc, which take the key from it.
void AbDomain::AllocColumns() {
  columns.assign(static_cast<size_t>(std::max(nCol, 0)), AbColumn());
  for (AbColumn& c : columns) c.header = header;
}

// Problems are printed as they are found rather than stopping at the first, but the columns are
// examined only when the domain itself passed.
bool AbDomain::Check(bool withColumns) const {
  bool ok = DomID != 0 && name[0] && nCol >= 1;
  if (blockListPos < 0) PrintError("%s", "Domain header is not initialized");
  if (!name[0]) PrintError("Domain %d is not named", static_cast<int32_t>(DomID));
  if (DomID == 0) PrintError("Invalid ID for domain %s", name);
  if (nVal > 0 && blockListPos == 0) {
    PrintError("Domain %s is not empty but link to descriptor is not specified; nVal: %d, pos: 0",
               name, nVal);
    ok = false;
  }
  if ((kind == 1 || kind == 2) && nVal > 0) {
    PrintError("Not Empty domain %s is marked as %s; nVal: %d", name, DomainKindName(kind), nVal);
    ok = false;
  }
  if (nVal > 1 && MaxLen < 1) {
    PrintError("Invalid parameters: MaxLen: %d and nVal: %d for domain %s", MaxLen, nVal, name);
    ok = false;
  }
  if (nCol < 1) PrintError("Domain %s has no column", name);
  if (withColumns && ok) {
    // Only kind 0 has its columns' block lists and token ranges checked. For the other kinds a
    // count of 0 reduces the column check to the name.
    uint32_t n = kind == 0 ? static_cast<uint32_t>(nVal) : 0;
    for (const AbColumn& c : columns)
      if (!c.Check(n)) return false;
  }
  return ok;
}

// A domain without columns also returns true, since no column contradicts it.
bool AbDomain::IsNullOnly() const {
  for (const AbColumn& c : columns)
    if (!c.nullable || c.nullKind != 1 || c.minToken != 0 || c.maxToken != 0) return false;
  return true;
}

int32_t AbDomain::GetTokenWidth() const {
  if (kind == 1 || kind == 2) return 4;
  // Tokens run up to and including nVal, so the limits are the largest value each width can hold:
  // 255 values fit one byte, 256 need two. A negative count turns into a huge unsigned one and
  // gets 4 bytes.
  uint32_t n = static_cast<uint32_t>(nVal);
  if (n <= 255) return 1;
  if (n <= 65535) return 2;
  if (n <= 16777215) return 3;
  return 4;
}

// -------------------------------------------------------------- header

AbHeader::AbHeader() : key(std::make_unique<CKVFCrypt>()) { memset(tableName, 0, sizeof tableName); }

AbHeader::~AbHeader() = default;

// The domains keep a raw pointer to this header, so the header must stay at its address while they
// are in use. The vector's size and domainCount agree after this call, which the index checks in
// the other methods rely on.
void AbHeader::AllocDomains() {
  domains.assign(static_cast<size_t>(std::max(domainCount, 0)), AbDomain());
  for (AbDomain& d : domains) d.header = this;
}

// domainCount keeps its value, so ReadRef and WriteRef still accept the same indexes, but methods
// that index domains must not run until AllocDomains has been called again.
void AbHeader::FreeDomains() {
  domains.clear();
  domains.shrink_to_fit();
}

bool AbHeader::Read(CIO* io) {
  if (!format.Read(io)) return false;
  bool swap = format.swap;
  int32_t version = format.version;
  uint32_t r = 0, d = 0;
  if (version < 7) {
    key->SetKey(nullptr, true);  // such files are never encrypted
    // Version 4 has the row and domain counts directly after magic, at 16; versions 5 and 6 have
    // them after the coder names, at 32.
    if (!SeekTo(io, version == 4 ? 16 : 32)) return false;
    if (!ReadU32(io, &r, swap) || !ReadU32(io, &d, swap)) {
      PrintIOMessage(io);
      return false;
    }
  } else {
    if (!SeekTo(io, 32)) return false;
    // From version 7 on, the counts come out of the key check record, so the key must be set
    // before Read is called on an encrypted file.
    if (!key->ReadKeyCheck(io, &r, &d)) return false;
  }
  rows = r;
  int64_t refPos = RefTablePos();
  int64_t size = io->GetSize();
  // The count is held against the room behind refPos before anything is allocated from it. With
  // 240 bytes there and 24 bytes per entry, 10 domains are accepted and 11 are not.
  if (d > 0x7FFFFFFFu || static_cast<int64_t>(d) > std::max<int64_t>(size - refPos, 0) / kKVFDomRefSize)
    return Corrupt(io, "the domain count", d);
  domainCount = static_cast<int32_t>(d);
  AllocDomains();
  std::vector<uint64_t> refs;
  if (!ReadRefs(io, &refs)) return false;
  // The second reference word is the domain's block list position. The domain descriptor does not
  // contain it, so this is where it is set.
  for (int32_t i = 0; i < domainCount; ++i)
    domains[i].blockListPos = static_cast<int64_t>(refs[3 * i + 1]);
  if (!SeekTo(io, refPos + int64_t{kKVFDomRefSize} * domainCount)) return false;

  if (version < 7) {
    if (!ReadTextName(io, tableName, kKVFTableNameSize, "the table name")) return false;
    for (AbDomain& dom : domains)
      if (!ReadTextName(io, dom.name, kKVFNameSize, "a domain name")) return false;
    // Version 5 files with a minor digit up to 2 end their names here. Reading the tag and value
    // from them would consume bytes of whatever follows.
    if (version == 6 || (version == 5 && format.Minor() > '2')) {
      uint64_t value;
      if (!ReadU32(io, &headerTag, swap) || !ReadU64Swapped(io, &value, swap)) {
        PrintIOMessage(io);
        return false;
      }
      headerValue = value;
    }
  } else {
    uint32_t n;
    if (!ReadU32(io, &n, swap)) {
      PrintIOMessage(io);
      return false;
    }
    // A length of zero or less leaves the names empty and is not an error. The length itself is
    // stored in plain form; only the block behind it passes through the key.
    if (static_cast<int32_t>(n) >= 1) {
      if (AreaBytes(*key, n) > BytesLeft(io)) return Corrupt(io, "the names block length", n);
      KVFRecordBuf buf;
      buf.Init(static_cast<int32_t>(n));
      if (!buf.Read(key.get(), io)) {
        PrintIOMessage(io);
        return false;
      }
      if (!TakeName(io, buf, tableName, kKVFTableNameSize, "the table name")) return false;
      for (AbDomain& dom : domains)
        if (!TakeName(io, buf, dom.name, kKVFNameSize, "a domain name")) return false;
      // The 12-byte tail is optional: a block that ends after the last name leaves headerTag and
      // headerValue as they were.
      if (buf.size - buf.cursor >= kHeaderTailSize) {
        headerTag = buf.GetU32(swap);
        headerValue = buf.GetU64(swap);
      }
    }
  }

  for (int32_t i = 0; i < domainCount; ++i) {
    AbDomain& dom = domains[i];
    uint64_t at = refs[3 * i];
    // No descriptor was written for this domain, so it keeps its name and block list position but
    // gets no columns.
    if (at == 0) continue;
    // The comparison is unsigned, so a position above INT64_MAX is caught here instead of turning
    // negative in the cast.
    if (at > static_cast<uint64_t>(size)) return Corrupt(io, "a domain descriptor position", static_cast<int64_t>(at));
    if (!SeekTo(io, static_cast<int64_t>(at)) || !dom.ReadDesc(io)) return false;
    // The column descriptors follow at once, each padded on its own when a key is in use. The
    // count is therefore limited by the padded length, before AllocColumns trusts it.
    int64_t descBytes = AreaBytes(*key, ColumnDescSize());
    if (dom.nCol < 0 || dom.nCol > BytesLeft(io) / descBytes)
      return Corrupt(io, "the column count", dom.nCol);
    dom.AllocColumns();
    for (AbColumn& c : dom.columns)
      if (!c.ReadDesc(io)) return false;
    if (version < 7) {
      for (AbColumn& c : dom.columns)
        if (!ReadTextName(io, c.name, kKVFNameSize, "a column name")) return false;
    } else {
      // The names come directly after the last column descriptor, in column order, with a plain
      // length in front.
      uint32_t n;
      if (!ReadU32(io, &n, swap)) {
        PrintIOMessage(io);
        return false;
      }
      if (static_cast<int32_t>(n) > 0) {
        if (AreaBytes(*key, n) > BytesLeft(io))
          return Corrupt(io, "the column names block length", n);
        KVFRecordBuf buf;
        buf.Init(static_cast<int32_t>(n));
        if (!buf.Read(key.get(), io)) {
          PrintIOMessage(io);
          return false;
        }
        for (AbColumn& c : dom.columns)
          if (!TakeName(io, buf, c.name, kKVFNameSize, "a column name")) return false;
      }
    }
  }
  return true;
}

// Lays the file out from the start in the order Read expects. The domains and columns must already
// be allocated and named, as their count and name lengths fix the size of each area.
bool AbHeader::Write(CIO* io) {
  if (!format.Write(io)) return false;
  if (!SeekTo(io, 32) || !key->WriteKeyCheck(io, rows, static_cast<uint32_t>(domainCount)))
    return false;
  // The reference table is reserved as zeros, since descriptor positions are not known yet.
  // Entries not filled in later keep 0, which readers take as "not written".
  if (!io->WriteFill(0, int64_t{kKVFDomRefSize} * domainCount)) {
    PrintIOMessage(io);
    return false;
  }
  // Each name counts with its terminator, then the tail. Table "T" with domains "A" and "BC" gives
  // 2 + 12 + 2 + 3 = 19 bytes. This sum must match the Puts below exactly, or the last of them
  // would overrun.
  int64_t n = static_cast<int64_t>(strlen(tableName)) + 1 + kHeaderTailSize;
  for (const AbDomain& d : domains) n += static_cast<int64_t>(strlen(d.name)) + 1;
  uint8_t len[4];
  PutLE32(len, static_cast<uint32_t>(n));
  KVFRecordBuf buf;
  buf.Init(static_cast<int32_t>(n));
  buf.PutBytes(tableName, static_cast<int32_t>(strlen(tableName)) + 1);
  for (const AbDomain& d : domains) buf.PutBytes(d.name, static_cast<int32_t>(strlen(d.name)) + 1);
  buf.PutU32(headerTag);
  buf.PutU64(headerValue);
  if (io->Write(len, 4) != 4 || !buf.Write(key.get(), io)) {
    PrintIOMessage(io);
    return false;
  }
  for (int32_t i = 0; i < domainCount; ++i) {
    AbDomain& d = domains[i];
    int64_t p = io->Tell();
    // WriteRef moves the position into the reference table, so the code must seek back to p before
    // the descriptor is written.
    if (!WriteRef(io, i, 0, p) || !SeekTo(io, p) || !d.WriteDesc(io)) return false;
    for (AbColumn& c : d.columns)
      if (!c.WriteDesc(io)) return false;
    int32_t m = 0;
    for (const AbColumn& c : d.columns) m += static_cast<int32_t>(strlen(c.name)) + 1;
    PutLE32(len, static_cast<uint32_t>(m));
    if (io->Write(len, 4) != 4) {
      PrintIOMessage(io);
      return false;
    }
    if (m > 0) {
      KVFRecordBuf names;
      names.Init(m);
      for (const AbColumn& c : d.columns)
        names.PutBytes(c.name, static_cast<int32_t>(strlen(c.name)) + 1);
      if (!names.Write(key.get(), io)) {
        PrintIOMessage(io);
        return false;
      }
    }
  }
  return true;
}

bool AbHeader::Check() const {
  bool ok = true;
  if (rows < 1) {
    PrintError("Invalid header of kvf file. The number of rows = %d", static_cast<int32_t>(rows));
    ok = false;
  }
  if (domainCount < 1) {
    PrintError("Invalid header of kvf file. The number of domains = %d", domainCount);
    ok = false;
  }
  if (!tableName[0]) {
    PrintError("%s", "Invalid header of kvf file. The table name is not specified");
    ok = false;
  }
  // With a broken header the domains are not examined.
  if (!ok) return false;
  // Check stands left of && so that it runs for each domain even after a failure, and one pass
  // prints the problems of them all.
  for (const AbDomain& d : domains) ok = d.Check(true) && ok;
  return ok;
}

int32_t AbHeader::GetColumnCount() const {
  int32_t n = 0;
  for (const AbDomain& d : domains) n += d.nCol;
  return n;
}

// Names compare without regard to case and the first match wins. The outputs are untouched when
// the result is false.
bool AbHeader::FindColumn(const char* name, int32_t* domain, int32_t* column) const {
  for (size_t i = 0; i < domains.size(); ++i)
    for (size_t j = 0; j < domains[i].columns.size(); ++j)
      if (StrICmp(domains[i].columns[j].name, name) == 0) {
        *domain = static_cast<int32_t>(i);
        *column = static_cast<int32_t>(j);
        return true;
      }
  return false;
}

bool AbHeader::FindDomain(const char* name, int32_t* domain) const {
  for (size_t i = 0; i < domains.size(); ++i)
    if (StrICmp(domains[i].name, name) == 0) {
      *domain = static_cast<int32_t>(i);
      return true;
    }
  return false;
}

// The result is flat: word k of domain i is at 3 * i + k, where k is 0 for the descriptor, 1 for
// the block list and 2 for the bounds.
bool AbHeader::ReadRefs(CIO* io, std::vector<uint64_t>* table) {
  int64_t bytes = int64_t{kKVFDomRefSize} * domainCount;
  table->assign(static_cast<size_t>(3 * std::max(domainCount, 0)), 0);
  if (!SeekTo(io, RefTablePos())) return false;
  std::vector<uint8_t> raw(static_cast<size_t>(bytes));
  if (bytes > 0 && io->Read(raw.data(), static_cast<int32_t>(bytes)) != bytes) {
    PrintIOMessage(io);
    return false;
  }
  for (size_t i = 0; i < table->size(); ++i) {
    uint64_t v = GetLE64(raw.data() + 8 * i);
    (*table)[i] = format.swap ? ByteSwap64(v) : v;
  }
  return true;
}

// Returns -1 on a bad index, a failed read or a value beyond INT64_MAX. 0 is a normal result and
// means that the reference was never filled in.
int64_t AbHeader::ReadRef(CIO* io, int32_t domain, int32_t k) {
  if (domain < 0 || domain >= domainCount || k < 0 || k > 2) return -1;
  uint64_t v;
  if (!SeekTo(io, RefTablePos() + int64_t{kKVFDomRefSize} * domain + 8 * k)) return -1;
  if (!ReadU64Swapped(io, &v, format.swap)) {
    PrintIOMessage(io);
    return -1;
  }
  return v > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(v);
}

// Leaves the position behind the word just written. A caller that was appending must save its
// place first and seek back, as Write and WriteBounds do.
bool AbHeader::WriteRef(CIO* io, int32_t domain, int32_t k, int64_t position) {
  if (domain < 0 || domain >= domainCount || k < 0 || k > 2) return false;
  uint8_t b[8];
  PutLE64(b, static_cast<uint64_t>(position));
  if (!SeekTo(io, RefTablePos() + int64_t{kKVFDomRefSize} * domain + 8 * k)) return false;
  if (io->Write(b, 8) != 8) {
    PrintIOMessage(io);
    return false;
  }
  return true;
}

// At most one call per header reaches the file; later ones return true and ignore newRows.
bool AbHeader::RewriteKeyCheck(CIO* io, uint32_t newRows) {
  if (keyCheckWritten) return true;
  keyCheckWritten = true;
  if (!SeekTo(io, 32)) return false;
  return key->WriteKeyCheck(io, newRows, static_cast<uint32_t>(domainCount));
}

bool AbHeader::WriteBlock(CIO* io, const void* data, KVF_BLOCK_DESC* desc, void* spare,
                          int32_t capacity) {
  // The block goes to the current position and the descriptor records where that was. desc->size
  // and desc->flags must be set beforehand; pos and storedSum are filled in here, plainSum is left
  // to the caller.
  desc->pos = io->Tell();
  int64_t n = desc->size;
  const void* out = data;
  if (desc->flags & 4) {
    // Flag 4 marks an encrypted block. Its stored length is padded to whole cipher blocks while
    // desc->size keeps the plain length, so the reader can repeat the rounding. spare and capacity
    // matter only in this case.
    n = KVFCipherPadded(static_cast<int32_t>(desc->size));
    if (n > capacity) return Corrupt(io, "a block size", desc->size);
    uint8_t* s = static_cast<uint8_t*>(spare);
    // memmove allows data to lie inside spare already. The padding is cleared so that stale bytes
    // of spare do not get into the file.
    memmove(s, data, desc->size);
    memset(s + desc->size, 0, static_cast<size_t>(n - desc->size));
    key->EncryptBuffer(s, s, static_cast<int32_t>(n));
    out = s;
  }
  // The sum covers the bytes as stored, after padding and encryption, so ReadBlock can verify them
  // before it decrypts.
  desc->storedSum = ByteSum(out, n);
  if (io->Write(out, static_cast<int32_t>(n)) != n) {
    PrintIOMessage(io);
    return false;
  }
  return true;
}

bool AbHeader::ReadBlock(CIO* io, void* destination, const KVF_BLOCK_DESC& desc, void* work,
                         int32_t capacity) {
  int64_t n = desc.size;
  if (desc.flags & 4) n = (n + kKVFCipherBlock - 1) / kKVFCipherBlock * kKVFCipherBlock;
  // n is 64-bit and is compared before it is narrowed for Read, so a damaged size cannot wrap
  // around to a small one.
  if (n > capacity) return Corrupt(io, "a block size", desc.size);
  if (desc.pos < 0 || desc.pos > io->GetSize()) return Corrupt(io, "a block position", desc.pos);
  if (!SeekTo(io, desc.pos)) return false;
  // Encrypted bytes land in work and are decrypted into destination, which must then have room for
  // the padded length, not just desc.size. Plain blocks go straight to destination and leave work
  // unused.
  void* into = (desc.flags & 4) ? work : destination;
  if (io->Read(into, static_cast<int32_t>(n)) != n) {
    PrintIOMessage(io);
    return false;
  }
  if (format.version >= 6 && ByteSum(into, n) != desc.storedSum) {
    PrintError("%s", "Invalid CheckSum of readed data");
    return false;
  }
  if (desc.flags & 4) key->DecryptBuffer(destination, work, static_cast<int32_t>(n));
  return true;
}

// Returns the position of the count word, which is what ReadBlockList later takes. 0 can signal
// failure because a list never starts at the beginning of the file.
int64_t AbHeader::WriteRefArr(CIO* io, const KVF_BLOCK_DESC* descs, uint32_t count) {
  int64_t p = io->Tell();
  uint8_t b[4];
  PutLE32(b, count);
  if (io->Write(b, 4) != 4) {
    PrintIOMessage(io);
    return 0;
  }
  bool current = format.version >= 6;
  for (uint32_t i = 0; i < count; ++i)
    if (!(current ? descs[i].Write(io) : descs[i].WriteOld(io))) {
      PrintIOMessage(io);
      return 0;
    }
  return p;
}

bool AbHeader::ReadBlockCount(CIO* io, uint32_t* count) {
  if (!ReadU32(io, count, format.swap)) {
    PrintIOMessage(io);
    return false;
  }
  // Limits the count by the descriptors that still fit, before ReadBlockList sizes its vector from
  // it. With 100 bytes left and 32-byte descriptors, 3 is the largest count accepted.
  if (*count > BytesLeft(io) / BlockDescSize()) return Corrupt(io, "a block list's count", *count);
  return true;
}

// The position must be just behind the count word, and descs must have room for count entries.
bool AbHeader::ReadRefArr(CIO* io, KVF_BLOCK_DESC* descs, uint32_t count) {
  bool current = format.version >= 6;
  for (uint32_t i = 0; i < count; ++i)
    if (!(current ? descs[i].Read(io, format.swap) : descs[i].ReadOld(io, format.swap))) {
      PrintIOMessage(io);
      return false;
    }
  return true;
}

// A failure part way through leaves the list at its full count with only the first entries filled,
// so its contents count only when the result is true.
bool AbHeader::ReadBlockList(CIO* io, int64_t position, std::vector<KVF_BLOCK_DESC>* list) {
  uint32_t count;
  list->clear();
  if (position <= 0) return Corrupt(io, "a block list position", position);
  if (!SeekTo(io, position) || !ReadBlockCount(io, &count)) return false;
  list->resize(count);
  return ReadRefArr(io, list->data(), count);
}

bool AbHeader::WriteBounds(CIO* io, int32_t domain, const CStringStore& texts, char* errorText) {
  // Nothing is written for an empty store, so the reference stays as it was; if that is 0,
  // ReadBounds reports that the file cannot be queried.
  if (texts.Count() == 0) return true;
  if (domain < 0 || domain >= domainCount) return false;
  AbDomain& d = domains[static_cast<size_t>(domain)];
  auto fail = [&]() {
    if (errorText)
      SetIOMessage(errorText, "Cannot write First and Last strings for domain: %s; %s", d.name,
                   io->GetMessage());
    else
      PrintError("Cannot write First and Last strings for domain: %s; %s", d.name,
                 io->GetMessage());
    return false;
  };
  int64_t p = io->Tell();
  // The reference is written first, then the position returns to p, where the texts themselves go.
  if (!WriteRef(io, domain, 2, p) || io->Seek(p) != p) return fail();
  int64_t n = int64_t{texts.Count()} * d.MaxLen;
  // Init allocates over twice this size with 32-bit arithmetic. A quarter of INT32_MAX, 536870911,
  // still leaves room for the doubling and the padding.
  if (n > INT32_MAX / 4) return fail();
  KVFRecordBuf buf;
  buf.Init(static_cast<int32_t>(n));
  for (uint32_t i = 0; i < texts.Count(); ++i) {
    // Each text gets a slot of exactly MaxLen bytes. Longer ones are cut, shorter ones keep the
    // buffer's zeros behind them, and one that fills its slot has no terminator.
    size_t len = std::min(strlen(texts[i]), static_cast<size_t>(d.MaxLen));
    memcpy(buf.data.data() + size_t{i} * static_cast<size_t>(d.MaxLen), texts[i], len);
  }
  if (!buf.Write(key.get(), io)) return fail();
  return true;
}

bool AbHeader::ReadBounds(CIO* io, int32_t domain, uint32_t blocks, CStringStore* texts,
                          char* errorText) {
  texts->Clear();
  auto fail = [&](const char* text) {
    if (errorText)
      SetIOMessage(errorText, "%s", text);
    else
      PrintError("%s", text);
    return false;
  };
  if (domain < 0 || domain >= domainCount) return fail("Invalid domain index");
  const AbDomain& d = domains[static_cast<size_t>(domain)];
  int64_t at = ReadRef(io, domain, 2);
  if (at < 0) return fail(io->GetMessage());
  if (at == 0) return fail("The min/max values are not written. File cannot be queried");
  // Two texts are stored per block: 3 blocks with MaxLen 10 make 60 bytes and 6 texts. blocks must
  // be the count used when writing, as the file stores no count here.
  int64_t n = 2 * int64_t{blocks} * d.MaxLen;
  int64_t size = io->GetSize();
  // at > size is tested before size - at is used, so the difference cannot be negative. MaxLen < 1
  // is refused because the slots would have no width.
  if (d.MaxLen < 1 || at > size || AreaBytes(*key, n) > size - at || n > INT32_MAX / 4) {
    char text[kIOMessageSize];
    SetIOMessage(text, "File %s: the bounds of domain %s do not fit the file. %s", io->GetName(),
                 d.name, kCorrupted);
    return fail(text);
  }
  if (io->Seek(at) != at) return fail(io->GetMessage());
  KVFRecordBuf buf;
  buf.Init(static_cast<int32_t>(n));
  if (!buf.Read(key.get(), io)) return fail(io->GetMessage());
  // The extra last byte is never overwritten and ends a text that fills its whole slot.
  std::vector<char> slot(static_cast<size_t>(d.MaxLen) + 1, 0);
  for (int64_t i = 0; i < 2 * int64_t{blocks}; ++i) {
    memcpy(slot.data(), buf.data.data() + i * d.MaxLen, static_cast<size_t>(d.MaxLen));
    texts->Add(slot.data());
  }
  return true;
}

// ------------------------------------------------- values and tokens

int32_t CopyPackedStrings(char* destination, int32_t destinationLength, int32_t slotWidth,
                          const char** source, int32_t* remaining) {
  // The whole destination is cleared, so short values are zero-padded, but a value as wide as its
  // slot has no terminator.
  memset(destination, 0, static_cast<size_t>(std::max(destinationLength, 0)));
  if (slotWidth < 1) return 0;
  int32_t copied = 0;
  const char* src = *source;
  // Source "ab", "c", each with its NUL, makes remaining 5. Slots of 4 in an 8-byte destination
  // receive both values, the result is 8 and remaining drops to 0. When the destination fills
  // first, source and remaining mark where the next call continues.
  while (*remaining > 0 && (copied + 1) * int64_t{slotWidth} <= destinationLength) {
    const void* nul = memchr(src, 0, static_cast<size_t>(*remaining));
    int32_t len = nul ? static_cast<int32_t>(static_cast<const char*>(nul) - src) : *remaining;
    // An overlong value is cut to the slot but consumed in full, so the following value still
    // starts at the right place.
    memcpy(destination + copied * slotWidth, src, static_cast<size_t>(std::min(len, slotWidth)));
    // The last value may lack its NUL; min keeps the cursor from stepping one byte past the input.
    int32_t used = std::min(len + 1, *remaining);
    src += used;
    *remaining -= used;
    ++copied;
  }
  *source = src;
  return copied * slotWidth;
}

// Returns 0 when the values strictly ascend, -1 at the first that does not, or the length of a
// value longer than limit. previous must be NUL-terminated and hold limit + 1 bytes. It carries
// the last value over to the next call, so a sequence can be checked in pieces.
int32_t CheckPackedOrder(char* previous, int32_t limit, const char* packed, int32_t bytes) {
  int32_t at = 0;
  while (at < bytes) {
    const char* v = packed + at;
    const void* nul = memchr(v, 0, static_cast<size_t>(bytes - at));
    int32_t len = nul ? static_cast<int32_t>(static_cast<const char*>(nul) - v) : bytes - at;
    if (len > limit) return len;
    size_t prevLen = strlen(previous);
    // unsigned byte order; a proper prefix is the smaller value
    int c = memcmp(v, previous, std::min(static_cast<size_t>(len), prevLen));
    // An empty previous means no predecessor, so anything may follow it. After "ab", "abc" passes
    // because the common part is equal and it is longer; a second "ab" fails.
    bool greater = !previous[0] || c > 0 || (c == 0 && static_cast<size_t>(len) > prevLen);
    memcpy(previous, v, static_cast<size_t>(len));
    previous[len] = 0;
    if (!greater) return -1;
    at += len + 1;
  }
  return 0;
}

namespace {

template <int W, bool Swap>
void Widen(uint32_t* out, const uint8_t* in, int32_t count) {
  for (int32_t i = 0; i < count; ++i, in += W) {
    uint32_t v = 0;
    if constexpr (Swap) {
      // Swapped tokens have the highest byte first: bytes 01 02 03 become 0x010203 here, and
      // 0x030201 in the unswapped branch below.
      for (int b = 0; b < W; ++b) v = v << 8 | in[b];
    } else if constexpr (W == 1) {
      v = in[0];
    } else if constexpr (W == 2) {
      v = uint32_t{in[0]} | uint32_t{in[1]} << 8;
    } else if constexpr (W == 3) {
      v = uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16;
    } else {
      v = GetLE32(in);
    }
    out[i] = v;
  }
}

#if defined(__x86_64__)
// Width 3 and swapped width 4 do not vectorise by themselves: four tokens per
// byte shuffle.
__attribute__((target("ssse3"))) int32_t WidenShuffle(uint32_t* out, const uint8_t* in,
                                                      int32_t count, int32_t width, bool swap) {
  __m128i mask;
  int32_t stop;
  if (width == 4) {  // only the swapped form comes here
    mask = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    stop = 4;
  } else {
    // A mask entry of -1 makes the shuffle write a zero byte, which clears the top byte of each
    // widened 3-byte token.
    mask = swap ? _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
                : _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    stop = 6;  // a 16-byte load reaches 4 bytes past its 4 tokens
  }
  int32_t i = 0;
  // For width 3 and count 10, i = 0 and i = 4 run and 8 is returned; the second load covers bytes
  // 12 to 27 of 30. The caller must widen the remaining tokens itself.
  for (; i + stop <= count; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + width * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(v, mask));
  }
  return i;
}

// The processor is asked once and the answer kept. WidenShuffle may run only when this is true, as
// its instructions do not exist on processors without SSSE3.
bool HasShuffle() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

template <bool Swap>
void WidenAny(uint32_t* out, const uint8_t* in, int32_t count, int32_t width) {
  switch (width) {
    case 1: Widen<1, Swap>(out, in, count); break;
    case 2: Widen<2, Swap>(out, in, count); break;
    case 3: {
      int32_t done = 0;
#if defined(__x86_64__)
      if (HasShuffle()) done = WidenShuffle(out, in, count, 3, Swap);
#endif
      // Finishes the tail that the shuffle left, or does the whole run when done is still 0.
      Widen<3, Swap>(out + done, in + 3 * done, count - done);
      break;
    }
    default: {
      int32_t done = 0;
#if defined(__x86_64__)
      if (Swap && HasShuffle()) done = WidenShuffle(out, in, count, 4, true);
#endif
      Widen<4, Swap>(out + done, in + 4 * done, count - done);
      break;
    }
  }
}

}  // namespace

int32_t ExpandTokens(uint32_t* destination, const void* packed, int32_t bytes, int32_t width,
                     bool swap) {
  if (width < 1 || width > 4) return 0;
  // Bytes that do not make up a whole token are ignored: 10 bytes of width 3 give 3 tokens and a
  // result of 12, the number of bytes written.
  int32_t count = bytes / width;
  const uint8_t* in = static_cast<const uint8_t*>(packed);
  if (width == 4 && !swap && std::endian::native == std::endian::little) {
    // Only this path tolerates overlapping buffers. For narrower widths the output outgrows the
    // input, so a destination starting at packed would overwrite tokens not yet read.
    memmove(destination, in, static_cast<size_t>(count) * 4);
  } else if (swap) {
    WidenAny<true>(destination, in, count, width);
  } else {
    WidenAny<false>(destination, in, count, width);
  }
  return count * 4;
}

int32_t ExpandTokensV4(uint32_t* destination, const void* packed, int32_t bytes, int32_t width,
                       bool swap) {
  return ExpandTokens(destination, packed, bytes, width, swap);
}

// Narrows in place and returns the bytes used. The caller must have picked a width that holds the
// largest token, because higher bytes are dropped without notice.
int32_t PackTokens(void* tokens, int32_t bytes, int32_t width, bool swap) {
  if (width < 1 || width > 4) return 0;
  int32_t count = bytes / 4;
  uint8_t* p = static_cast<uint8_t*>(tokens);
  if (width == 4 && !swap) return count * 4;  // already in place
  if (width == 1 && !swap) {
    for (int32_t i = 0; i < count; ++i) p[i] = p[4 * i];
    return count;
  }
  // Going upward works in place: output i ends at width * (i + 1), never beyond the token just
  // read. With width 3, 0x012345 is stored as 45 23 01, or as 01 23 45 when swapped.
  for (int32_t i = 0; i < count; ++i) {
    uint32_t v = GetLE32(p + 4 * i);  // read before the narrowed output can reach it
    uint8_t* out = p + width * i;
    for (int b = 0; b < width; ++b)
      out[b] = static_cast<uint8_t>(swap ? v >> (8 * (width - 1 - b)) : v >> (8 * b));
  }
  return count * width;
}

// The reference is a packed 30-byte record in little-endian order. The 2-byte field at 16 puts the
// later ones at unaligned offsets, so they are read bytewise by offset and not through a struct.
void ParseBlobRef(const void* reference, KVF_BLOB_REF* out) {
  const uint8_t* p = static_cast<const uint8_t*>(reference);
  out->a = GetLE64(p);
  out->b = GetLE64(p + 8);
  out->c = GetLE16(p + 16);
  out->number = GetLE32(p + 18);
  out->e = GetLE64(p + 22);
}

// ----------------------------------------------------- layer services

void SetKVFVerbose(int32_t level) { g_Verbose.store(level, std::memory_order_relaxed); }
int32_t GetKVFVerbose() { return g_Verbose.load(std::memory_order_relaxed); }

void KVF_Printf(int32_t level, const char* format, ...) {
  if (GetKVFVerbose() < level) return;
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
}

void KVF_PrintElapsed(const char* label, uint32_t startTick) {
  if (GetKVFVerbose() < 2) return;
  char text[48];
  if (label) printf("%s", label);
  printf("Time %s\n", FormatDuration(text, GetTicks() - startTick));
}

// Does no more than store a flag, so it adds no locking or output to whatever context the event
// arrives in. Other event numbers are ignored.
void KVFOnCtrlBreak(int event, void*) {
  if (event == 0 || event == 1) KVFBreakRequested.store(true, std::memory_order_relaxed);
}

// m_Lock is a spin lock: 0 is free, 1 is held, and waiters yield. The release store makes the
// changed fields visible to the next holder. It is not recursive, so no method may call another
// locking one while holding it.
void CKVFProgress::Reset() {
  while (!AtomicCompareExchange(m_Lock, 0, 1)) YieldThread();
  m_BytesIn = m_BytesOut = 0;
  m_StartTick = m_LastTick = GetTicks();
  m_Lock.store(0, std::memory_order_release);
}

// Print measures up to this mark and not up to the moment of printing, so call it before Print to
// include the latest work.
void CKVFProgress::MarkTime() {
  while (!AtomicCompareExchange(m_Lock, 0, 1)) YieldThread();
  m_LastTick = GetTicks();
  m_Lock.store(0, std::memory_order_release);
}

void CKVFProgress::AddBytes(int64_t first, int64_t second) {
  while (!AtomicCompareExchange(m_Lock, 0, 1)) YieldThread();
  m_BytesIn += first;
  m_BytesOut += second;
  m_Lock.store(0, std::memory_order_release);
}

void CKVFProgress::Print() {
  if (GetKVFVerbose() < 2) return;
  while (!AtomicCompareExchange(m_Lock, 0, 1)) YieldThread();
  // The values are copied under the lock and printed after it is released, so slow output does not
  // hold up threads that add bytes.
  int64_t a = m_BytesIn, b = m_BytesOut;
  uint32_t start = m_StartTick, last = m_LastTick;
  m_Lock.store(0, std::memory_order_release);
  char sa[32], sb[32], rate[64] = "", dur[48];
  printf("%s >> %s; ", FormatSize(sa, a), FormatSize(sb, b));
  // The ratio is always larger to smaller, so it is at least 1 whichever total is greater. It is
  // left out while either total is 0, which also avoids a division by zero.
  int64_t larger = std::max(a, b), smaller = std::min(a, b);
  if (smaller > 0)
    snprintf(rate, sizeof rate, "Rate %2.1f; ", static_cast<double>(larger) / static_cast<double>(smaller));
  // Unsigned subtraction survives a wrap of the tick counter: start 4294967290 and last 10 give
  // 16. A negative span is shown as 0 and prints no speed.
  int32_t span = static_cast<int32_t>(last - start);
  printf("%s %s", rate, FormatDuration(dur, static_cast<uint64_t>(span > 0 ? span : 0)));
  if (span > 0) {
    // Ticks count as milliseconds: 5120000 bytes in 1000 ticks give e = 5000, printed as 4.9Mb/s.
    // Below 1000 the value is printed as whole Kb/s.
    int64_t e = larger * 1000 / span / 1024;
    if (e >= 1000)
      printf(" Speed %2.1fMb/s;    ", static_cast<double>(e) / 1024);
    else
      printf(" Speed %3d Kb/s;     ", static_cast<int32_t>(e));
  }
}

}  // namespace loader
