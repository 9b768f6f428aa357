// The file object: one KVF file created for a writer or read block by block,
// and the descriptor built from a load session's table description.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "loader/kvfdcl/clrf.h"
#include "loader/kvfdcl/codedata.h"

namespace loader {

namespace {

const char* DomainTypeName(int32_t type) {
  return type == 2 ? "Cardinal" : type == 1 ? "QBD" : "Regular";
}

}  // namespace

void CopyName(char* to, size_t size, const char* from) {
  // The scan stops at size - 1 bytes, which leaves room for the terminator: a 256-byte field keeps
  // at most 255 characters. The size must be at least 1, as size - 1 is unsigned.
  size_t n = from ? strnlen(from, size - 1) : 0;
  memcpy(to, from ? from : "", n);
  to[n] = 0;
}

CLFMem1Pool& KVFBlockBufferPool() {
  // The pool is never deleted, so file objects destroyed late in process exit can still return
  // their buffers to it.
  static CLFMem1Pool* pool = new CLFMem1Pool(kKVFBlockBufferSize, "KVF block buffers");
  return *pool;
}

// Every column is checked for the unsupported token size 8 before anything is copied, so a refused
// table leaves the descriptor as it was.
bool AbHeader::FromTableHeader(const TABLE_HEADER* table) {
  for (int32_t i = 0; i < table->NbDomains; ++i) {
    const DOMAIN_HEADER& dh = table->pDomHdr[i];
    for (int32_t j = 0; j < dh.NbColumns; ++j) {
      const COLUMN_HEADER& ch = dh.pColHdr[j];
      if (ch.TokenSize == 8) {
        PrintError("Unsupported datatype, column: %s, data type %d, token size: 8, "
                   "domain: %s, Type: %s",
                   ch.ColName, ch.DataType, dh.DomName, DomainTypeName(dh.DomainType));
        return false;
      }
    }
  }
  format.SetCurrent();
  domainCount = table->NbDomains;
  // A row count that does not fit 32 bits is stored as 0, not cut: 4294967295 is kept, while
  // 4294967296 and negative counts become 0.
  rows = table->Rows > 0 && table->Rows <= int64_t{UINT32_MAX} ? static_cast<uint32_t>(table->Rows)
                                                               : 0;
  CopyName(tableName, sizeof tableName, table->name);
  AllocDomains();
  for (int32_t i = 0; i < domainCount; ++i) {
    const DOMAIN_HEADER& dh = table->pDomHdr[i];
    AbDomain& d = domains[static_cast<size_t>(i)];
    CopyName(d.name, sizeof d.name, dh.DomName);
    d.DomID = static_cast<uint32_t>(dh.DomID);
    d.nCol = dh.NbColumns;
    // A domain without data counts as having no values, whatever NbEle says; OpenDomain later
    // returns 0 for it without reading a block list.
    d.nVal = dh.DataPtr ? dh.NbEle : 0;
    d.MaxLen = dh.MaxLen;
    d.kind = dh.DomainType >= 0 && dh.DomainType <= 6 ? dh.DomainType : 0;
    d.AllocColumns();
    for (int32_t j = 0; j < d.nCol; ++j) {
      const COLUMN_HEADER& ch = dh.pColHdr[j];
      AbColumn& c = d.columns[static_cast<size_t>(j)];
      CopyName(c.name, sizeof c.name, ch.ColName);
      c.type = static_cast<uint32_t>(ch.DataType);
      c.length = static_cast<uint32_t>(ch.DataLen);
      c.scale = static_cast<uint32_t>(ch.Scale);
      c.precision = static_cast<uint32_t>(ch.Precision);
      c.nullable = static_cast<uint32_t>(ch.Nulls);
      c.nullKind = 0;
    }
  }
  return true;
}

// Gives the DomID stored in the first domain that has a column of exactly this name, not the
// domain's position in the array.
int32_t AbHeader::FindDomainByName(const char* columnName) const {
  for (const AbDomain& d : domains)
    for (const AbColumn& c : d.columns)
      if (strcmp(c.name, columnName) == 0) return static_cast<int32_t>(d.DomID);
  return -1;
}

// ------------------------------------------------------------------ CCLRF

CCLRF::CCLRF() {
  m_Path[0] = 0;
  m_Message[0] = 0;
}

// The result of Close is lost here, so a writer that must know whether the flush or close failed
// has to call Close itself.
CCLRF::~CCLRF() { Close(); }

void CCLRF::SetMessage(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(m_Message, sizeof m_Message, format, ap);
  va_end(ap);
}

// The descriptor is built before the file is opened, so an unsupported table creates no file. The
// header only gets its tags here; writing it is left to WriteHeader.
bool CCLRF::Create(const char* path, const TABLE_HEADER* table, uint32_t headerTag,
                   uint64_t headerValue) {
  CopyName(m_Path, sizeof m_Path, path);
  m_pHeader = std::make_unique<AbHeader>();
  if (!m_pHeader->FromTableHeader(table)) {
    SetMessage("Cannot load data from the table: %s", table->name);
    return false;
  }
  KVF_Printf(4, "Table: %s, Domains = %d, Rows = %d.\n", table->name, m_pHeader->domainCount,
             static_cast<int32_t>(m_pHeader->rows));
  m_pHeader->headerTag = headerTag;
  m_pHeader->headerValue = headerValue;
  return OpenIO(path, true);
}

bool CCLRF::OpenIO(const char* path, bool writing) {
  m_pIO = CreateIO(writing);
  if (!m_pIO->Open(path, writing ? OpenMode::Write : OpenMode::Read)) {
    // The message must be built before the reset, because its reason comes from the I/O object.
    // Afterwards m_pIO is null and Close has nothing to flush or close.
    SetMessage("Cannot %s %s; %s", writing ? "create" : "open", path, m_pIO->GetMessage());
    m_pIO.reset();
    return false;
  }
  return true;
}

bool CCLRF::WriteHeader() {
  if (!m_pHeader->Write(m_pIO.get())) {
    SetMessage("Cannot write header; %s", m_pIO->GetMessage());
    return false;
  }
  return true;
}

bool CCLRF::Open(const char* path, const KVF_KEY* key) {
  CopyName(m_Path, sizeof m_Path, path);
  if (!OpenIO(path, false)) return false;
  m_pHeader = std::make_unique<AbHeader>();
  // A key with zero bits is treated like no key at all. It is set before Read, which gets no key
  // of its own.
  m_pHeader->key->SetKey(key && key->bits ? key : nullptr, true);
  if (!m_pHeader->Read(m_pIO.get())) {
    SetMessage("Cannot read %s; %s", path, m_pIO->GetMessage());
    return false;
  }
  KVF_Printf(4, "Opened File: %s, Domains: %d, Rows: %d.\n", path, m_pHeader->domainCount,
             static_cast<int32_t>(m_pHeader->rows));
  return true;
}

// Returns -1 on failure, 0 for a domain without values, otherwise the block count, which is at
// least 1 because ReadBlockList refuses an empty list.
int32_t CCLRF::OpenDomain(int32_t domain) {
  CloseData();
  m_CurDomain = domain;
  m_CurColumn = -1;
  // Width 0 marks domain reading: StartDecoder then picks the domain coder and DecodeBlock writes
  // straight to the caller's buffer.
  m_TokenWidth = 0;
  if (!m_pHeader || domain < 0 || domain >= m_pHeader->domainCount) {
    SetMessage("Invalid domain index %d", domain);
    return -1;
  }
  const AbDomain& d = m_pHeader->domains[static_cast<size_t>(domain)];
  if (!d.Check(false)) {
    SetMessage("Invalid descriptor of domain %s", d.name);
    return -1;
  }
  if (d.nVal == 0) return 0;
  if (m_pIO->Seek(d.blockListPos) != d.blockListPos || !ReadBlockList()) return -1;
  return m_BlockCount;
}

int32_t CCLRF::OpenColumn(int32_t domain, int32_t column) {
  CloseData();
  m_CurDomain = domain;
  m_CurColumn = column;
  if (!m_pHeader || domain < 0 || domain >= m_pHeader->domainCount) {
    SetMessage("Invalid domain index %d", domain);
    return -1;
  }
  const AbDomain& d = m_pHeader->domains[static_cast<size_t>(domain)];
  if (column < 0 || column >= d.nCol) {
    SetMessage("Invalid column index %d of domain %s", column, d.name);
    return -1;
  }
  // The width belongs to the domain and is shared by its columns. When nonzero it selects the
  // token coder and the expansion step in DecodeBlock.
  m_TokenWidth = d.GetTokenWidth();
  const AbColumn& c = d.columns[static_cast<size_t>(column)];
  if (!c.Check(d.kind == 0 ? static_cast<uint32_t>(d.nVal) : 0)) {
    SetMessage("Invalid descriptor of column %s", c.name);
    return -1;
  }
  // The list is read only if the seek arrived exactly at the recorded position.
  if (m_pIO->Seek(c.blockListPos) != c.blockListPos || !ReadBlockList()) return -1;
  return m_BlockCount;
}

bool CCLRF::ReadBlockList() {
  uint32_t count = 0;
  // Counts above INT32_MAX are refused because m_BlockCount is signed.
  if (!m_pHeader->ReadBlockCount(m_pIO.get(), &count) || count == 0 || count > INT32_MAX) {
    SetMessage("Cannot read the block list of %s; %s", m_Path,
               count == 0 ? "it has no block" : m_pIO->GetMessage());
    return false;
  }
  m_pBlocks = std::make_unique<KVF_BLOCK_DESC[]>(count);
  // Position -1 keeps an entry that was not filled in from passing for a block at offset 0.
  for (uint32_t i = 0; i < count; ++i) {
    m_pBlocks[i].pos = -1;
    m_pBlocks[i].first = 0xFFFFFFFFu;
  }
  if (!m_pHeader->ReadRefArr(m_pIO.get(), m_pBlocks.get(), count)) {
    SetMessage("Cannot read the block list of %s; %s", m_Path, m_pIO->GetMessage());
    m_pBlocks.reset();
    return false;
  }
  // Set only once the whole list is read. Until then the count is 0 from CloseData, so ReadBlock
  // refuses every index.
  m_BlockCount = static_cast<int32_t>(count);
  return true;
}

bool CCLRF::StartDecoder() {
  m_pInBuf = static_cast<uint8_t*>(KVFBlockBufferPool().Alloc());
  m_pWorkBuf = static_cast<uint8_t*>(KVFBlockBufferPool().Alloc());
  if (!m_pInBuf || !m_pWorkBuf) AllocFailure(__FILE__, __LINE__);
  const KVF_FORMAT& f = m_pHeader->format;
  m_pDecoder = CreateCodecByName(m_TokenWidth ? f.tokenCoder : f.domainCoder, false, false, nullptr);
  m_Progress.Reset();
  if (!m_pDecoder) {
    SetMessage("Undefined coder type of %s", m_Path);
    return false;
  }
  return true;
}

// Clearing the pointers makes a repeated call harmless, which matters because CloseData runs on
// every open and again on Close.
void CCLRF::ReleaseDecoder() {
  m_pDecoder.reset();
  if (m_pInBuf) KVFBlockBufferPool().Free(m_pInBuf);
  if (m_pWorkBuf) KVFBlockBufferPool().Free(m_pWorkBuf);
  m_pInBuf = m_pWorkBuf = nullptr;
}

int32_t CCLRF::ReadBlock(int32_t index, void* destination) {
  if (index < 0 || index >= m_BlockCount) {
    SetMessage("Invalid block index %d (%d blocks)", index, m_BlockCount);
    return -1;
  }
  // Buffers and decoder are taken at the first block read, so opening a domain or column just for
  // its block list costs neither.
  if (!m_pDecoder && !StartDecoder()) return -1;
  return DecodeBlock(destination, m_pBlocks[static_cast<size_t>(index)], index);
}

// Nothing of the descriptor is trusted for a size: every result must fit the
// 1 MiB destination and agree with the block's count.
int32_t CCLRF::DecodeBlock(void* destination, const KVF_BLOCK_DESC& desc, int32_t index) {
  if (!m_pHeader->ReadBlock(m_pIO.get(), m_pInBuf, desc, m_pWorkBuf, kKVFBlockBufferSize)) {
    SetMessage("Cannot read block %d of %s", index, m_Path);
    return -1;
  }
  // Packed tokens go through the work buffer because they grow when expanded to four bytes each;
  // domain bytes need no such step.
  uint8_t* plain = m_TokenWidth ? m_pWorkBuf : static_cast<uint8_t*>(destination);
  int32_t n;
  // Bit 0 marks a block stored without coding. No codec limits its output, so the size is checked
  // before the copy.
  if (desc.flags & 1) {
    if (desc.size > static_cast<uint32_t>(kKVFBlockArea)) {
      SetMessage("Invalid size of block %d: %u bytes", index, desc.size);
      return -1;
    }
    n = static_cast<int32_t>(desc.size);
    memcpy(plain, m_pInBuf, static_cast<size_t>(n));
  } else {
    // One decoder serves all blocks, so the mode is set again for each from bit 1 of its flags.
    m_pDecoder->SetMode(desc.flags & 2 ? 1 : 0);
    CCodecStream out = CCodecStream::Output(plain, kKVFBlockArea);
    CCodecStream in = CCodecStream::Input(m_pInBuf, static_cast<int32_t>(desc.size));
    if (!m_pDecoder->Decode(&out, &in) || out.Overflowed()) {
      SetMessage("Invalid CheckSum of decoded data: block %d cannot be decoded", index);
      return -1;
    }
    n = out.Length();
  }
  // The sum covers the packed bytes, so it has to be compared before expansion.
  if (m_pHeader->format.version >= 6 && ByteSum(plain, n) != desc.plainSum) {
    SetMessage("Invalid CheckSum of decoded data");
    return -1;
  }
  int32_t result = n;
  if (m_TokenWidth) {
    // With width 2 and count 1000, n must be 2000: 2001 is not a multiple and 2002 gives 1001
    // tokens. The last test limits the expanded size: 300000 tokens of width 1 take 300000 bytes
    // packed but 1200000 expanded, over 1 MiB. It is done in 64 bits so that a huge count cannot
    // wrap.
    if (n % m_TokenWidth != 0 || static_cast<uint32_t>(n / m_TokenWidth) != desc.count ||
        int64_t{desc.count} * 4 > kKVFBlockArea) {
      SetMessage("Invalid size of decoded data: block %d holds %d bytes for %u tokens of width %d",
                 index, n, desc.count, m_TokenWidth);
      return -1;
    }
    auto* tokens = static_cast<uint32_t*>(destination);
    bool swap = m_pHeader->format.swap;
    result = m_pHeader->format.version == 4 ? ExpandTokensV4(tokens, plain, n, m_TokenWidth, swap)
                                            : ExpandTokens(tokens, plain, n, m_TokenWidth, swap);
  }
  // Reached only by blocks that passed every check, so failed ones do not count as progress.
  m_Progress.AddBytes(result, desc.size);
  m_Progress.MarkTime();
  m_Progress.Print();
  return result;
}

// Works on the domain and block count left by the last OpenDomain, so that call must have
// succeeded first.
bool CCLRF::ReadBounds(CStringStore* texts) {
  char text[kIOMessageSize];
  text[0] = 0;
  if (!m_pHeader->ReadBounds(m_pIO.get(), m_CurDomain, static_cast<uint32_t>(m_BlockCount), texts,
                             text)) {
    // Passed through "%s" so that a percent sign in the text is not taken as a format.
    SetMessage("%s", text);
    return false;
  }
  return true;
}

// Leaves the file and its header open, so another domain or column can be opened on the same
// object.
void CCLRF::CloseData() {
  ReleaseDecoder();
  m_pBlocks.reset();
  m_BlockCount = 0;
}

int32_t CCLRF::Close(bool durable) {
  int32_t rc = 0;
  if (m_pIO) {
    if (durable && m_pIO->Flush() < 0) {
      SetMessage("Cannot flush %s; %s", m_Path, m_pIO->GetMessage());
      rc = -1;
    }
    // The file is closed even after a failed flush, but the flush error keeps its message and
    // result.
    if (m_pIO->Close() < 0 && rc == 0) {
      SetMessage("Cannot close %s; %s", m_Path, m_pIO->GetMessage());
      rc = -1;
    }
    m_pIO.reset();
  }
  CloseData();
  // Without a header, later calls to OpenDomain and OpenColumn fail until the next Open or Create.
  // The message and path remain readable.
  m_pHeader.reset();
  m_CurDomain = m_CurColumn = -1;
  return rc;
}

}  // namespace loader
