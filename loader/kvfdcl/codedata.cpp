/*
 * Turns elements from a data source into packed, encoded blocks of a file and picks the codec for
 * them. A derived Start clears the old state with Reset and ends in CCodec::Start, which notes the
 * target and hands over to Run. InPut fills and checks a buffer, Execute packs and encodes it into
 * a second one, OutPut writes that and keeps its descriptor, and OnStop writes the block list and
 * completes the domain or column descriptor. The element count, descriptors, bounds and RC switch
 * belong to the coder and span its blocks. Init must come before Start, which uses the source at
 * once.
 */
#include "loader/kvfdcl/codedata.h"

#include <stdarg.h>
#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace loader {

namespace {

std::atomic<int32_t> g_CoderLimit{32000};

// "o,m" after "PPM": a one-digit order, a comma, the MiB.
bool ParsePpmName(const char* rest, int32_t* order, int32_t* mib) {
  // rest[1] is read only after rest[0] proved to be a digit, so a name that ends right after "PPM"
  // is not read past its NUL. For "PPM3,10" rest is "3,10", which gives order 3 and 10 MiB.
  if (rest[0] < '2' || rest[0] > '9' || rest[1] != ',') return false;
  *order = rest[0] - '0';
  const char* p = rest + 2;
  int32_t m = 0;
  if (*p < '0' || *p > '9') return false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    m = m * 10 + (*p - '0');
    // Checked after each digit, so m is at most 63 * 10 + 9 = 639 here and a long run of digits
    // cannot overflow it.
    if (m > 63) return false;
  }
  // Trailing characters and a size of 0 are refused; the outputs may then hold the order but not
  // the size, so callers must go by the result.
  if (*p || m < 1) return false;
  *mib = m;
  return true;
}

}  // namespace

std::unique_ptr<CAbstractCodec> CreateCodecByName(const char* name, bool rcFirst,
                                                  bool forEncoding, void* memory) {
  std::unique_ptr<CAbstractCodec> codec;
  int32_t order = 0, mib = 0;
  if (!name || !*name) {
    codec = std::make_unique<CPPMD>(3, 10, 0);
  } else if (!strncmp(name, "PPM RC", 6)) {
    // The names are matched as prefixes here and for "RC1", so text after them is accepted. Only
    // the order and size form is parsed to its last character.
    codec = std::make_unique<CPPMDRC>(rcFirst ? 1 : 0);
  } else if (!strncmp(name, "PPM", 3) && ParsePpmName(name + 3, &order, &mib)) {
    codec = std::make_unique<CPPMD>(order, mib, 0);
    codec->SetMode(1);
  } else if (!strncmp(name, "RC1", 3)) {
    codec = std::make_unique<CRC>();
  } else {
    PrintError("Undefined coder type");
    return nullptr;
  }
  if (memory)
    codec->InitWithMemory(forEncoding, memory);
  else
    codec->Init(forEncoding);
  return codec;
}

void SetKVFCoderLimit(int32_t kind) {
  // A limit of 0 (kind 9) keeps CCodeTok::Start from choosing RC mode at all, because it asks for
  // limit > 0 first.
  int32_t limit = kind == 1 ? 120 : kind == 2 ? 10 : kind == 9 ? 0 : 32000;
  g_CoderLimit.store(limit, std::memory_order_relaxed);
}

int32_t GetKVFCoderLimit() { return g_CoderLimit.load(std::memory_order_relaxed); }

// ------------------------------------------------------------ buffers

void CBufData::SetBounds(const char* first, const char* last, int32_t longest) {
  // Keeps at most 4095 bytes of a value and always adds a NUL, so a longer value is cut rather
  // than overrunning the bound.
  auto copy = [](char* to, const char* from) {
    size_t n = strnlen(from, kKVFValueBuffer - 1);
    memcpy(to, from, n);
    to[n] = 0;
  };
  copy(firstValue, first);
  copy(lastValue, last);
  maxLen = longest;
}

bool CDataObj::Begin(int32_t, AbDomain*, int32_t, int32_t) { return true; }

int32_t CDataObj::Read(void*, int32_t, int32_t*) { return -1; }

int32_t CData3::Read(void* destination, int32_t capacity, int32_t* count) {
  if (!m_pChunk) return -1;
  KVF_CHUNK_HEAD head;
  memcpy(&head, m_pChunk, sizeof head);
  // Widened before the multiplication, as two 32-bit factors can exceed 32 bits: 65536 * 65536
  // would wrap to 0 and pass the capacity test.
  uint64_t bytes = uint64_t{head.width} * head.count;
  // A negative capacity counts as 0 instead of turning into a huge unsigned number. On this
  // failure neither destination nor count is touched.
  if (bytes > static_cast<uint64_t>(std::max(capacity, 0))) return -1;
  memcpy(destination, m_pChunk + sizeof head, static_cast<size_t>(bytes));
  *count = static_cast<int32_t>(head.count);
  return static_cast<int32_t>(bytes);
}

// -------------------------------------------------------------- CCodec

CCodec::CCodec() { m_Message[0] = 0; }

CCodec::~CCodec() {
  // The spare goes back while m_Pool still exists; members are destroyed after this body. In a
  // destructor the virtual FreeData resolves to the version of this class, which is the one that
  // knows the pool.
  if (m_pSpare) FreeData(m_pSpare);
  FreeBuffers();  // the owner's to call; a second call finds nothing
}

CBufData* CCodec::TakeBuffer() {
  // Built in place in pool memory, so FreeData has to run the destructor by hand. The block area
  // itself is left unset; InPut or the encoder fills it.
  auto* b = new (m_Pool.Alloc()) CBufData;
  b->desc = KVF_BLOCK_DESC{};
  b->desc.pos = -1;
  b->firstValue[0] = b->lastValue[0] = 0;
  memset(b->data + kKVFBlockArea, 0, kKVFBlockBufferSize - kKVFBlockArea);
  return b;
}

CVData* CCodec::AllocData() { return TakeBuffer(); }

void CCodec::FreeData(CVData* buffer) {
  auto* b = static_cast<CBufData*>(buffer);
  b->~CBufData();
  m_Pool.Free(b);
}

int32_t CCodec::ReleaseWorker(void* worker) {
  // Takes back the ownership that CreateWorker gave up with release(). A null worker is possible,
  // since an unknown codec name yields one.
  std::unique_ptr<CAbstractCodec> codec(static_cast<CAbstractCodec*>(worker));
  if (codec) codec->Done();
  return 0;
}

void CCodec::SetError(const char* format, ...) {
  // OnStop calls SetError with m_Lock already held, so this relies on one thread being able to
  // enter the lock twice.
  CCritSectGuard g(m_Lock);
  if (m_HasMessage.load(std::memory_order_relaxed)) return;
  va_list args;
  va_start(args, format);
  vsnprintf(m_Message, sizeof m_Message, format, args);
  va_end(args);
  // The release store comes after the text is complete and pairs with the acquire load in
  // GetErrorText; set earlier, the flag could expose a half-written message.
  m_HasMessage.store(true, std::memory_order_release);
}

bool CCodec::Start(int32_t rows, AbDomain* domain, int32_t domainIndex, int32_t columnIndex,
                   bool ownOutThread) {
  // These fields are set before Begin and Run because the hooks depend on them: CreateWorker, for
  // one, picks the codec name by the sign of m_ColumnIndex.
  m_Rows = rows;
  m_pDomain = domain;
  m_DomainIndex = domainIndex;
  m_ColumnIndex = columnIndex;
  if (!m_pSource->Begin(rows, domain, domainIndex, columnIndex)) return false;
  return Run(ownOutThread, 1000);
}

// -------------------------------------------------------------- CCoder

bool CCoder::Init(CIO* io, CDataObj* source, AbHeader* header, int32_t threads) {
  m_pIO = io;
  m_pSource = source;
  m_pHeader = header;
  return SetThreads(threads);
}

void* CCoder::CreateWorker() {
  const char* name = m_ColumnIndex < 0 ? m_pHeader->format.domainCoder : m_pHeader->format.tokenCoder;
  // May give null for an unknown name. That is not reported here as a coder error; Execute does so
  // when the first block reaches it.
  return CreateCodecByName(name, UsesRC(), true, nullptr).release();
}

void CCoder::Reset() {
  m_Descs.Release();
  m_Bounds.Clear();
  m_Count = 0;
  m_UseRC.store(false, std::memory_order_relaxed);
}

const char* CCoder::Describe(char* text, size_t n) {
  if (m_ColumnIndex < 0)
    snprintf(text, n, "domain: %s", m_pDomain->name);
  else
    snprintf(text, n, "column: %s", Column()->name);
  return text;
}

void CCoder::CollectTokenRange(const CBufData* block) {
  // Without branches, so the loop vectorises: t - 1 turns NULL into the
  // largest value, neutral for the smallest token.
  AbColumn* c = Column();
  // For tokens 5, 0, 3 the values of t - 1 are 4, 0xFFFFFFFF and 2, so lowMinus1 ends as 2 and the
  // smallest token is 3, with a NULL noted. A block of NULLs alone leaves 0xFFFFFFFF, and minToken
  // is then not touched.
  uint32_t lowMinus1 = 0xFFFFFFFFu, high = 0, nulls = 0;
  for (uint32_t i = 0; i < block->desc.count; ++i) {
    uint32_t t;
    memcpy(&t, block->data + 4 * size_t{i}, 4);
    nulls |= t == 0;
    lowMinus1 = std::min(lowMinus1, t - 1);
    high = std::max(high, t);
  }
  if (nulls) c->nullKind = 1;
  if (lowMinus1 != 0xFFFFFFFFu) c->minToken = std::min(c->minToken, lowMinus1 + 1);
  c->maxToken = std::max(c->maxToken, high);
}

bool CCoder::InPut(CVData* in) {
  auto* b = static_cast<CBufData*>(in);
  int32_t count = 0;
  // False from this method means either the end of the data or a failure; the two differ in
  // whether an error text was set. m_Count is changed without a lock, so calls for one coder must
  // not overlap.
  int32_t bytes = m_pSource->Read(b->data, kKVFBlockArea, &count);
  if (bytes < 0) {
    PrintError("%s", "Input Error");
    char what[200];
    SetError("Input Error in %s", Describe(what, sizeof what));
    return false;
  }
  b->desc = KVF_BLOCK_DESC{};
  b->desc.pos = -1;
  b->desc.size = static_cast<uint32_t>(bytes);
  // Taken before m_Count grows: after a first block of 100 elements the second one gets first =
  // 100.
  b->desc.first = m_Count;
  b->desc.count = static_cast<uint32_t>(count);
  m_Count += static_cast<uint32_t>(count);
  if (bytes < 1) return false;
  if (m_ColumnIndex >= 0) CollectTokenRange(b);
  if (Check(b)) return true;
  // The refused block is never written: the counts stay those of the file.
  m_Count -= static_cast<uint32_t>(count);
  return false;
}

bool CCoder::Execute(void* worker, CVData* in, CVData* out) {
  auto* codec = static_cast<CAbstractCodec*>(worker);
  auto* b = static_cast<CBufData*>(in);
  auto* o = static_cast<CBufData*>(out);
  char what[200];
  int32_t sz0 = static_cast<int32_t>(b->desc.size);
  // Pack works in place and shrinks or keeps the data, so from here on the first sz1 bytes of the
  // input buffer are the block. The sum is taken over these packed bytes, before encoding.
  int32_t sz1 = Pack(b);
  b->desc.size = static_cast<uint32_t>(sz1);
  b->desc.plainSum = ByteSum(b->data, sz1);
  if (!codec) {
    SetError("Cannot compress the block at element %u of %s: no codec", b->desc.first,
             Describe(what, sizeof what));
    return false;
  }
  // Once one block has ended in RC mode, workers that see the flag start their next blocks in that
  // mode too. Relaxed order is enough, as a worker that sees it late just tries the other mode
  // first.
  if (m_UseRC.load(std::memory_order_relaxed)) codec->SetMode(1);
  CCodecStream src = CCodecStream::Input(b->data, sz1);
  CCodecStream dst = CCodecStream::Output(o->data, kKVFBlockArea);
  if (!codec->Encode(&dst, &src)) {
    SetError("Cannot compress the block at element %u of %s", b->desc.first,
             Describe(what, sizeof what));
    return false;
  }
  // Copied only now, when size and plainSum describe the packed data; the size is replaced below
  // by the number of bytes to be written.
  o->desc = b->desc;
  o->payload = o->data;
  o->SetBounds(b->firstValue, b->lastValue, b->maxLen);
  if (codec->GetMode() != 0) {
    o->desc.flags |= 2;
    m_UseRC.store(true, std::memory_order_relaxed);
  }
  int32_t coded = dst.Length();
  // Encoding must save at least one byte. With sz1 = 1000, a result of 999 is kept, while 1000
  // makes the block stored: flag 1 is set and payload points into the input buffer, which must
  // therefore stay unchanged until OutPut is done.
  if (coded < sz1) {
    o->desc.size = static_cast<uint32_t>(coded);
  } else {
    KVF_Printf(3, "\n!!! sz0:%d, sz1:%d, sz2:%d; Skip compression\n", sz0, sz1, coded);
    o->payload = b->data;
    o->desc.size = static_cast<uint32_t>(sz1);
    o->desc.flags |= 1;
  }
  // The flags add up: a block encoded in RC mode under a key carries 2 | 4 = 6, a stored one in
  // mode 0 under a key 1 | 4 = 5.
  if (m_pHeader->key->KeyBits() > 0) o->desc.flags |= 4;
  return o->desc.size > 0;
}

bool CCoder::OutPut(CVData* out) {
  auto* o = static_cast<CBufData*>(out);
  bool ok;
  // The file's message is shared by every coder of the file: it is read
  // under the write lock that guards the failed write.
  char ioMessage[kIOMessageSize];
  ioMessage[0] = 0;
  {
    if (m_pWriteLock) m_pWriteLock->Enter();
    ok = m_pHeader->WriteBlock(m_pIO, o->payload ? o->payload : o->data, &o->desc,
                               m_pSpare ? m_pSpare->data : nullptr);
    if (!ok || o->desc.pos <= 0) snprintf(ioMessage, sizeof ioMessage, "%s", m_pIO->GetMessage());
    if (m_pWriteLock) m_pWriteLock->Leave();
  }
  if (!ok || o->desc.pos <= 0) {
    char what[200];
    // The descriptor is added only after a good write, so Descs.Count() is still the zero-based
    // number of the block that failed.
    SetError("Cannot write block %u of %s: %s", m_Descs.Count(), Describe(what, sizeof what),
             ioMessage);
    return false;
  }
  // One descriptor and two bounds are added per written block under one hold of the lock, which
  // keeps the two stores in step. Tokens add empty bounds.
  CCritSectGuard g(m_Lock);
  m_Descs.Add(o->desc);
  m_Bounds.Add(o->firstValue);
  m_Bounds.Add(o->lastValue);
  if (m_ColumnIndex < 0) m_pDomain->MaxLen = std::max(m_pDomain->MaxLen, o->maxLen);
  return true;
}

bool CCoder::OnStart() {
  m_Count = 0;
  if (m_ColumnIndex < 0) {
    m_pDomain->MaxLen = 0;
  } else {
    // Start values that are neutral for min and max, so the first real token replaces both.
    Column()->minToken = 0xFFFFFFFFu;
    Column()->maxToken = 0;
  }
  // The spare is needed only with a key; without one OutPut passes null. It is kept from OnStart
  // to OnStop and used under the write lock when there is one.
  if (m_pHeader->key->KeyBits() > 0 && !m_pSpare) m_pSpare = TakeBuffer();
  return true;
}

bool CCoder::OnStop() {
  if (m_pSpare) {
    FreeData(m_pSpare);
    m_pSpare = nullptr;
  }
  // A block that was not written leaves a hole: the descriptors stay as they were.
  if (OutFailed()) return false;
  char what[200];
  Describe(what, sizeof what);
  bool ok = true, column = m_ColumnIndex >= 0;
  AbDomain* d = m_pDomain;
  // The write lock is taken before m_Lock here. OutPut leaves the write lock before it enters
  // m_Lock, so the two are not nested in the opposite order.
  if (m_pWriteLock) m_pWriteLock->Enter();
  {
    CCritSectGuard g(m_Lock);
    int64_t list = m_pHeader->WriteRefArr(m_pIO, m_Descs.Items(), m_Descs.Count());
    if (list == 0) {
      SetError("AbHeader::WriteRefArr: Cannot write descriptor for %s", what);
      ok = false;
    }
    // The end of the block list. The rewrites below move the file position back to earlier
    // records, so it is restored from p before the bounds are written or another coder appends.
    int64_t p = m_pIO->Tell();
    if (column) {
      AbColumn* c = Column();
      c->blockListPos = list;
      // No token but NULL was seen, so the start value 0xFFFFFFFF is replaced by 0 before the
      // descriptor is stored.
      if (c->minToken == 0xFFFFFFFFu) c->minToken = 0;
      if (c->nullKind == 0) c->nullKind = 2;
      if (!c->RewriteDesc(m_pIO, m_DomainIndex, m_ColumnIndex) ||
          !m_pHeader->RewriteKeyCheck(m_pIO, m_Count))
        ok = false;
    } else if (m_Count > 0) {
      d->blockListPos = list;
      d->nVal = static_cast<int32_t>(m_Count);
      if (!m_pHeader->WriteRef(m_pIO, m_DomainIndex, 1, list) ||
          !d->RewriteDesc(m_pIO, m_DomainIndex))
        ok = false;
    }
    // MaxLen counts the NUL, so even an empty value gives 1.
    if (!column && m_Count > 1 && d->MaxLen <= 0) {
      SetError("Domain %s, contain %u value(s) with data length: %d", d->name, m_Count, d->MaxLen);
      ok = false;
    }
    if (ok && m_pIO->Seek(p) != p) {
      SetError("Error: %s\n", m_pIO->GetMessage());
      ok = false;
    }
    if (ok && !column && m_Count > 0) {
      char text[kIOMessageSize];
      if (!m_pHeader->WriteBounds(m_pIO, m_DomainIndex, m_Bounds, text)) {
        SetError("%s", text);
        ok = false;
      }
    }
  }
  if (m_pWriteLock) m_pWriteLock->Leave();
  // Just a fallback: SetError keeps the first text, so a more exact message from above stays.
  if (!ok) SetError("Cannot write header of %s : %s", column ? "Column" : "Domain",
                    column ? Column()->name : d->name);
  return ok;
}

// ------------------------------------------------------------- domains

bool CCodeDom::Start(int32_t rows, AbDomain* domain, int32_t domainIndex, int32_t columnIndex,
                     bool ownOutThread) {
  Reset();
  // Forgotten per domain, not per block: the order check runs across block borders, but the first
  // value of a new domain must not be compared with the last of the one before.
  m_Previous[0] = 0;
  m_HasPrevious = false;
  return CCodec::Start(rows, domain, domainIndex, columnIndex, ownOutThread);
}

bool CCodeDom::CheckValue(const char* value, size_t length) {
  // Must come before the copy into m_Previous below.
  if (length > static_cast<size_t>(kKVFMaxValueLength)) {
    SetError("Invalid domain. Data length: %d exceeded limit: %d", static_cast<int32_t>(length),
             kKVFMaxLen);
    return false;
  }
  if (m_HasPrevious) {
    size_t previous = strlen(m_Previous);
    int order = memcmp(value, m_Previous, std::min(length, previous));
    // Values must rise strictly in byte order. After "abc", both "abc" and "ab" are refused, since
    // the common part is equal and the length is not greater; after "ab", "abc" is fine.
    if (order < 0 || (order == 0 && length <= previous)) {
      SetError("Invalid domain. Data \"%s\" is not in a sorted order", m_Previous);
      return false;
    }
  }
  memcpy(m_Previous, value, length);
  m_Previous[length] = 0;
  m_HasPrevious = true;
  return true;
}

bool CCodeDom::Check(CBufData* block) {
  // Such domains hold no values: only an empty first block is taken.
  if ((m_pDomain->kind == 1 || m_pDomain->kind == 2) && m_Count != 0) return false;
  const uint8_t* p = block->data;
  const uint8_t* end = p + block->desc.size;
  for (uint32_t i = 0; i < block->desc.count; ++i) {
    uint32_t length;
    if (end - p < 4) return Truncated(block);
    memcpy(&length, p, 4);
    p += 4;
    // Compared as a remainder rather than as p + length, which could point past the buffer for a
    // damaged length.
    if (static_cast<uint64_t>(end - p) < length) return Truncated(block);
    const char* value = reinterpret_cast<const char*>(p);
    // The stored form ends a value at its first NUL.
    if (memchr(value, 0, length)) {
      SetError("Invalid domain. Data length: %u exceeded limit: %d", length, kKVFMaxLen);
      return false;
    }
    if (!CheckValue(value, length)) return false;
    p += length;
  }
  return p == end || Truncated(block);
}

bool CCodeDom::Truncated(const CBufData* block) {
  SetError("Invalid domain. Data length: %u exceeded limit: %d", block->desc.size, kKVFMaxLen);
  return false;
}

int32_t CCodeDom::Pack(CBufData* block) {
  char* base = reinterpret_cast<char*>(block->data);
  const char* from = base;
  char* to = base;
  const char* last = base;
  int32_t longest = 0;
  for (uint32_t i = 0; i < block->desc.count; ++i) {
    uint32_t length;
    // The lengths are used unchecked because Check has walked the same bytes. "ab" and "c" take 6
    // + 5 = 11 bytes coming in and leave as "ab\0c\0", 5 bytes.
    memcpy(&length, from, 4);
    memmove(to, from + 4, length);  // a value moves down by at least 3 bytes
    from += 4 + size_t{length};
    // Written after from has moved on; the NUL lands before from, so it cannot hit the next
    // length.
    to[length] = 0;
    last = to;
    to += length + 1;
    longest = std::max(longest, static_cast<int32_t>(length) + 1);
  }
  block->SetBounds(base, last, longest);
  return static_cast<int32_t>(to - base);
}

// The writer chunk first; it goes back to its queue once read and checked.
bool CChunkQueues::ChunkInPut(CDataObj* source, CCoder* coder, CVData* in) {
  bool closed = false;
  void* chunk = m_pFilled ? m_pFilled->Get(closed) : nullptr;
  if (!chunk) return false;
  auto* d3 = dynamic_cast<CData3*>(source);
  if (d3) d3->SetChunk(chunk);
  // The qualified call avoids the virtual InPut, which in the fixed-width coders leads back to
  // this function.
  bool ok = coder->CCoder::InPut(in);
  // Cleared before the chunk is given back, because the writer may refill it from then on.
  if (d3) d3->SetChunk(nullptr);
  if (m_pFreeChunks) m_pFreeChunks->Put(chunk, closed);
  return ok;
}

bool CCodeDomFix::Check(CBufData* block) {
  uint32_t n = block->desc.count;
  // The count is tested first, as it is the divisor. 30 bytes with 3 values give slots of 10
  // bytes, so a value may have at most 9 before its NUL.
  if (n == 0 || block->desc.size % n != 0) return Truncated(block);
  size_t width = block->desc.size / n;
  for (uint32_t i = 0; i < n; ++i) {
    const char* slot = reinterpret_cast<const char*>(block->data) + width * i;
    size_t len = strnlen(slot, width);
    // A slot without its NUL would run into the next one.
    if (len == width) {
      SetError("Invalid domain. Data length: %d exceeded limit: %d", static_cast<int32_t>(len),
               kKVFMaxLen);
      return false;
    }
    if (!CheckValue(slot, len)) return false;
  }
  return true;
}

int32_t CCodeDomFix::Pack(CBufData* block) {
  uint32_t n = block->desc.count;
  size_t width = block->desc.size / n;
  char* base = reinterpret_cast<char*>(block->data);
  char* to = base;
  const char* last = base;
  int32_t longest = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const char* slot = base + width * i;
    size_t len = strlen(slot);
    // len + 1 is at most width, so to stays at or before the slot being read. With width 8, "abc"
    // and "abd" shrink from 16 bytes to 8, the second moving from offset 8 to 4.
    memmove(to, slot, len + 1);
    last = to;
    to += len + 1;
    longest = std::max(longest, static_cast<int32_t>(len) + 1);
  }
  block->SetBounds(base, last, longest);
  return static_cast<int32_t>(to - base);
}

bool CCodeDomFix::OnStop() {
  bool ok = CCodeDom::OnStop();
  KVF_Printf(2, "\n|->> domain %s, data = %d\n", m_pDomain->name, static_cast<int32_t>(m_Count));
  return ok;
}

// -------------------------------------------------------------- tokens

bool CCodeTok::Start(int32_t rows, AbDomain* domain, int32_t domainIndex, int32_t columnIndex,
                     bool ownOutThread) {
  Reset();
  m_TokenWidth = domain->GetTokenWidth();
  int32_t limit = GetKVFCoderLimit();
  bool special = domain->kind == 1 || domain->kind == 2;
  // Follows Reset, which clears the flag, and precedes CCodec::Start, so the workers can see it.
  // With the default limit a domain of 32000 values starts without RC mode and one of 32001 with
  // it.
  m_UseRC.store(limit > 0 && (special || domain->nVal > limit), std::memory_order_relaxed);
  return CCodec::Start(rows, domain, domainIndex, columnIndex, ownOutThread);
}

bool CCodeTok::Check(CBufData* block) {
  if (m_pDomain->kind == 1 || m_pDomain->kind == 2) return true;
  uint32_t nVal = static_cast<uint32_t>(m_pDomain->nVal);
  for (uint32_t i = 0; i < block->desc.count; ++i) {
    uint32_t t;
    memcpy(&t, block->data + 4 * size_t{i}, 4);
    // nVal itself is allowed, as 0 stands for NULL and values count from 1: with nVal = 3 the
    // tokens 0 to 3 pass.
    if (t > nVal) {
      SetError("Invalid token. Index %u, data %u is out of Range 0...%d", block->desc.first + i,
               t, m_pDomain->nVal);
      return false;
    }
  }
  return true;
}

int32_t CCodeTok::Pack(CBufData* block) {
  block->maxLen = 0;
  // Buffers are reused and Execute copies the bounds, so they are emptied for each block of
  // tokens.
  block->firstValue[0] = block->lastValue[0] = 0;
  return PackTokens(block->data, static_cast<int32_t>(block->desc.size), m_TokenWidth,
                    m_pHeader->format.swap);
}

}  // namespace loader
