/*
 * Turns values, strings, classes and object graphs into a byte stream over a CFile and back,
 * through one buffer whose cursor is m_lpBufCur and whose limit is m_lpBufMax. When storing, the
 * limit is the end of the buffer; when loading, it is the end of the bytes read ahead. Classes and
 * objects draw numbers from one sequence, m_storeMap on the writing side and positions in
 * m_loadArray on the reading side. Both sides must therefore register entries in the same order,
 * or later back references name the wrong entry. Damaged input ends in an archive exception.
 */
#include "platform/afx/afxarch.h"

#include <algorithm>
#include <new>

namespace {

constexpr WORD wNullTag = 0;
constexpr WORD wNewClassTag = 0xFFFF;
constexpr WORD wClassTag = 0x8000;
constexpr WORD wBigObjectTag = 0x7FFF;
constexpr DWORD dwBigClassTag = 0x80000000u;
// Upper limit of the shared class and object numbering; it leaves bit 31 free, which marks a class
// in a 32-bit tag.
constexpr DWORD nMaxMapCount = 0x3FFFFFFEu;
constexpr size_t kMinBuffer = 256;
// Strings of unknown size are read in steps of this many bytes.
constexpr size_t kStringStep = 1 << 16;

// Reads `bytes` bytes, growing the target step by step when the file cannot
// say how much remains, so a false length costs at most one step.
std::string ReadBytes(CArchive& ar, ULONGLONG bytes) {
  ar.EnsureAvailable(bytes);
  std::string out;
  try {
    // Reserving the full size is reasonable here because EnsureAvailable has already compared it
    // with what is really left. Without that knowledge the string grows by steps: 150000 bytes are
    // read as 65536, 65536 and 18928.
    if (ar.IsBuffered(bytes) || ar.RemainingBytes() >= 0) out.reserve(bytes);
    while (out.size() < bytes) {
      size_t step = std::min<ULONGLONG>(bytes - out.size(), kStringStep);
      size_t at = out.size();
      out.resize(at + step);
      if (ar.Read(out.data() + at, static_cast<UINT>(step)) != step)
        AfxThrowArchiveException(CArchiveException::endOfFile);
    }
  } catch (const std::bad_alloc&) {
    AfxThrowMemoryException();
  }
  return out;
}

}  // namespace

CArchive::CArchive(CFile* file, UINT mode, int bufferSize, void* buffer)
    : m_pFile(file), m_nMode(mode) {
  // A caller's buffer stays the caller's and must outlive the archive. One below 256 bytes is
  // ignored in favour of m_ownBuffer, so a scalar fits the buffer once it has been flushed or
  // compacted.
  if (buffer != nullptr && bufferSize >= static_cast<int>(kMinBuffer)) {
    m_lpBufStart = static_cast<BYTE*>(buffer);
    m_nBufSize = static_cast<size_t>(bufferSize);
  } else {
    m_ownBuffer.resize(std::max<size_t>(bufferSize > 0 ? bufferSize : 0, kMinBuffer));
    m_lpBufStart = m_ownBuffer.data();
    m_nBufSize = m_ownBuffer.size();
  }
  m_lpBufCur = m_lpBufStart;
  // Loading starts with an empty buffer, storing with an empty one to fill.
  m_lpBufMax = IsLoading() ? m_lpBufStart : m_lpBufStart + m_nBufSize;
  // Slot 0 is a placeholder, so that loaded entries start at index 1 like m_nMapCount; tag 0 means
  // null.
  m_loadArray.push_back({nullptr, nullptr, 0});
}

CArchive::~CArchive() {
  if (m_pFile == nullptr) return;
  if (m_nMode & bNoFlushOnDelete) {
    Abort();
    return;
  }
  try {
    Close();
  } catch (CException* e) {
    // An exception must not leave the destructor. Close may have thrown before it cleared m_pFile,
    // so Abort detaches the file.
    e->Delete();
    Abort();
  }
}

UINT CArchive::GetObjectSchema() {
  UINT s = m_nObjectSchema;
  m_nObjectSchema = static_cast<UINT>(-1);
  return s;
}

void CArchive::CheckMode(bool loading) const {
  if (m_pFile == nullptr) AfxThrowArchiveException(CArchiveException::genericException);
  if (loading != IsLoading())
    AfxThrowArchiveException(loading ? CArchiveException::writeOnly : CArchiveException::readOnly);
}

void CArchive::FlushBuffer() {
  CheckMode(false);
  if (m_lpBufCur > m_lpBufStart)
    m_pFile->Write(m_lpBufStart, static_cast<UINT>(m_lpBufCur - m_lpBufStart));
  // The cursor moves back only after Write has returned, so a throwing Write leaves the bytes in
  // the buffer.
  m_lpBufCur = m_lpBufStart;
}

// Moves the unread tail to the front, then reads until `need` bytes lie together. With 3 bytes
// left and a double wanted, those 3 become the first bytes of the value and the file is asked for
// m_nBufSize - 3 more. `need` must not exceed m_nBufSize.
void CArchive::FillBuffer(size_t need) {
  CheckMode(true);
  size_t have = static_cast<size_t>(m_lpBufMax - m_lpBufCur);
  memmove(m_lpBufStart, m_lpBufCur, have);
  m_lpBufCur = m_lpBufStart;
  m_lpBufMax = m_lpBufStart + have;
  while (have < need) {
    UINT n = m_pFile->Read(m_lpBufMax, static_cast<UINT>(m_nBufSize - have));
    if (n == 0) AfxThrowArchiveException(CArchiveException::endOfFile, m_pFile->GetFilePath());
    have += n;
    m_lpBufMax += n;
  }
}

UINT CArchive::Read(void* data, UINT count) {
  CheckMode(true);
  BYTE* out = static_cast<BYTE*>(data);
  size_t buffered = std::min<size_t>(count, static_cast<size_t>(m_lpBufMax - m_lpBufCur));
  memcpy(out, m_lpBufCur, buffered);
  m_lpBufCur += buffered;
  size_t done = buffered;
  size_t rest = count - done;
  // By now the buffer is used up if anything is still missing, so a large rest can go straight to
  // the caller's memory without losing order. With a 4096-byte buffer holding 100 bytes, a request
  // for 5000 copies 100 and reads 4900 directly; a request for 300 refills the buffer and takes
  // 200 from it.
  if (rest >= m_nBufSize) return static_cast<UINT>(done + m_pFile->Read(out + done, static_cast<UINT>(rest)));
  while (rest > 0) {
    UINT n = m_pFile->Read(m_lpBufStart, static_cast<UINT>(m_nBufSize));
    m_lpBufCur = m_lpBufStart;
    m_lpBufMax = m_lpBufStart + n;
    if (n == 0) break;
    size_t take = std::min<size_t>(rest, n);
    memcpy(out + done, m_lpBufCur, take);
    m_lpBufCur += take;
    done += take;
    rest -= take;
  }
  return static_cast<UINT>(done);
}

void CArchive::Write(const void* data, UINT count) {
  CheckMode(false);
  const BYTE* in = static_cast<const BYTE*>(data);
  if (static_cast<size_t>(m_lpBufMax - m_lpBufCur) >= count) {
    memcpy(m_lpBufCur, in, count);
    m_lpBufCur += count;
    return;
  }
  // Earlier bytes must reach the file before these, above all when a large block bypasses the
  // buffer below.
  FlushBuffer();
  if (count >= m_nBufSize) {
    m_pFile->Write(in, count);
    return;
  }
  memcpy(m_lpBufCur, in, count);
  m_lpBufCur += count;
}

void CArchive::Flush() {
  if (m_pFile == nullptr) return;
  if (IsStoring()) {
    FlushBuffer();
    return;
  }
  // Give the bytes read ahead back to the file where it can seek.
  if (m_lpBufMax > m_lpBufCur && m_pFile->RemainingBytes() >= 0)
    m_pFile->Seek(-static_cast<LONGLONG>(m_lpBufMax - m_lpBufCur), CFile::current);
  // The empty window sends the next read to the file. Where the file cannot tell its remaining
  // size, bytes read ahead are dropped here.
  m_lpBufCur = m_lpBufMax = m_lpBufStart;
}

void CArchive::Close() {
  // Flush needs the file still attached. The CFile itself is not closed, just let go.
  Flush();
  m_pFile = nullptr;
}

void CArchive::Abort() { m_pFile = nullptr; }

LONGLONG CArchive::RemainingBytes() const {
  if (m_pFile == nullptr || IsStoring()) return -1;
  LONGLONG inFile = m_pFile->RemainingBytes();
  return inFile < 0 ? -1 : inFile + (m_lpBufMax - m_lpBufCur);
}

void CArchive::EnsureAvailable(ULONGLONG need) const {
  // What the buffer holds needs no question to the file (a system call).
  if (IsBuffered(need)) return;
  // A result of -1 passes without a check, so callers must still handle a short read themselves.
  LONGLONG remaining = RemainingBytes();
  if (remaining >= 0 && need > static_cast<ULONGLONG>(remaining))
    AfxThrowArchiveException(CArchiveException::endOfFile, m_pFile->GetFilePath());
}

void CArchive::WriteCount(DWORD_PTR count) {
  // 0xFFFF is the escape mark, so 65534 takes two bytes while 65535 already needs the long form of
  // six.
  if (count < 0xFFFF) {
    *this << static_cast<WORD>(count);
  } else {
    *this << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(count);
  }
}

DWORD_PTR CArchive::ReadCount() {
  WORD w;
  *this >> w;
  if (w != 0xFFFF) return w;
  DWORD d;
  *this >> d;
  // 0xFFFFFFFF announces a 64-bit count, more than any archive here holds.
  if (d == 0xFFFFFFFFu) AfxThrowArchiveException(CArchiveException::badIndex, m_pFile->GetFilePath());
  return d;
}

void CArchive::WriteClass(const CRuntimeClass* cls) {
  CheckMode(false);
  if (!cls->IsSerializable()) AfxThrowNotSupportedException();
  auto it = m_storeMap.find(cls);
  if (it != m_storeMap.end()) {
    DWORD index = it->second;
    // 0x7FFF cannot be used as a short index: alone it is wBigObjectTag, and with the class bit it
    // would become 0xFFFF, the new-class tag. Index 5 is written as 0x8005, index 0x7FFF as 0x7FFF
    // followed by 0x80007FFF.
    if (index < wBigObjectTag) {
      *this << static_cast<WORD>(wClassTag | index);
    } else {
      *this << wBigObjectTag << (dwBigClassTag | index);
    }
    return;
  }
  *this << wNewClassTag;
  cls->Store(*this);
  if (m_nMapCount >= nMaxMapCount) AfxThrowArchiveException(CArchiveException::badIndex);
  m_storeMap[cls] = m_nMapCount++;
}

void CArchive::WriteObject(const CObject* object) {
  CheckMode(false);
  if (object == nullptr) {
    *this << wNullTag;
    return;
  }
  // Objects are recognised by address, so a stored object must stay alive and in place until
  // storing ends.
  auto it = m_storeMap.find(object);
  if (it != m_storeMap.end()) {
    DWORD index = it->second;
    if (index < wBigObjectTag) {
      *this << static_cast<WORD>(index);
    } else {
      *this << wBigObjectTag << index;
    }
    return;
  }
  // The class is numbered before its object. The first object of a class writes 0xFFFF and the
  // class data, giving class 1 and object 2; a second one writes 0x8001 and becomes 3; the first
  // one again is just 0x0002.
  WriteClass(object->GetRuntimeClass());
  if (m_nMapCount >= nMaxMapCount) AfxThrowArchiveException(CArchiveException::badIndex);
  // Registered before Serialize runs, so an object that refers back to itself is written as an
  // index instead of recursing without end.
  m_storeMap[object] = m_nMapCount++;
  const_cast<CObject*>(object)->Serialize(*this);
}

const CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* requested, UINT* schema,
                                         DWORD* objectTag) {
  CheckMode(true);
  WORD tag;
  *this >> tag;
  DWORD obTag;
  if (tag == wBigObjectTag) {
    *this >> obTag;
  } else {
    // Widens a short tag to the 32-bit layout by moving the class bit to bit 31: 0x8005 becomes
    // 0x80000005, and 0x0005 stays 5.
    obTag = (static_cast<DWORD>(tag & wClassTag) << 16) | (tag & ~wClassTag);
  }
  if (!(obTag & dwBigClassTag)) {
    // A caller that passes no objectTag can accept just a class, so a null or object tag is an
    // error for it.
    if (objectTag == nullptr) AfxThrowArchiveException(CArchiveException::badIndex, m_pFile->GetFilePath());
    *objectTag = obTag;
    return nullptr;
  }
  const CRuntimeClass* cls;
  UINT fileSchema;
  // Tests the raw tag, because 0xFFFF widens to 0x80007FFF, which is also the long form of class
  // index 0x7FFF.
  if (tag == wNewClassTag) {
    cls = CRuntimeClass::Load(*this, &fileSchema);
    if (cls == nullptr || !cls->IsSerializable())
      AfxThrowArchiveException(CArchiveException::badClass, m_pFile->GetFilePath());
    // A differing schema is accepted just for classes marked VERSIONABLE_SCHEMA; their Serialize
    // can learn the stored number from GetObjectSchema.
    if ((cls->m_wSchema & ~VERSIONABLE_SCHEMA) != fileSchema && !(cls->m_wSchema & VERSIONABLE_SCHEMA))
      AfxThrowArchiveException(CArchiveException::badSchema, m_pFile->GetFilePath());
    if (m_loadArray.size() >= nMaxMapCount) AfxThrowArchiveException(CArchiveException::badIndex);
    m_loadArray.push_back({cls, nullptr, fileSchema});
  } else {
    DWORD index = obTag & ~dwBigClassTag;
    // The index must name a class entry: slot 0, positions past the end and entries holding an
    // object are refused.
    if (index == 0 || index >= m_loadArray.size() || m_loadArray[index].object != nullptr ||
        m_loadArray[index].cls == nullptr)
      AfxThrowArchiveException(CArchiveException::badIndex, m_pFile->GetFilePath());
    cls = m_loadArray[index].cls;
    fileSchema = m_loadArray[index].schema;
  }
  if (requested != nullptr && !cls->IsDerivedFrom(requested))
    AfxThrowArchiveException(CArchiveException::badClass, m_pFile->GetFilePath());
  if (schema != nullptr) *schema = fileSchema;
  if (objectTag != nullptr) *objectTag = 0;
  return cls;
}

CObject* CArchive::ReadObject(const CRuntimeClass* requested) {
  UINT schema = 0;
  DWORD obTag = 0;
  const CRuntimeClass* cls = ReadClass(requested, &schema, &obTag);
  if (cls == nullptr) {
    if (obTag == 0) return nullptr;
    if (obTag >= m_loadArray.size() || m_loadArray[obTag].object == nullptr)
      AfxThrowArchiveException(CArchiveException::badIndex, m_pFile->GetFilePath());
    // A repeated object yields the same pointer again, so several readers can share one object and
    // must agree on who deletes it.
    CObject* earlier = m_loadArray[obTag].object;
    if (requested != nullptr && !earlier->IsKindOf(requested))
      AfxThrowArchiveException(CArchiveException::badClass, m_pFile->GetFilePath());
    return earlier;
  }
  CObject* object = cls->CreateObject();
  if (object == nullptr) AfxThrowArchiveException(CArchiveException::badClass, m_pFile->GetFilePath());
  size_t slot = m_loadArray.size();
  try {
    // The entry must exist before Serialize, matching WriteObject's numbering and letting nested
    // data refer back to this object while it is still loading.
    m_loadArray.push_back({cls, object, schema});
    // A nested ReadObject overwrites this value, so a Serialize that needs its schema must fetch
    // it before reading other objects.
    m_nObjectSchema = schema;
    m_loading.push_back(object);
    object->Serialize(*this);
    m_loading.pop_back();
  } catch (...) {
    m_loading.pop_back();
    // Clears the entry before the object is released, so a later tag cannot hand out the dead
    // pointer. The slot was noted earlier because nested reads append more entries.
    if (slot < m_loadArray.size()) m_loadArray[slot].object = nullptr;
    afx_delete(object);
    throw;
  }
  return object;
}

bool CArchive::ClaimLoadedObject(CObject* object) {
  if (std::find(m_loading.begin(), m_loading.end(), object) != m_loading.end()) return false;
  return m_claimed.insert(object).second;
}

void AfxWriteStringLength(CArchive& ar, UINT_PTR length, bool utf16) {
  if (utf16) ar << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFE);
  // 254 fits one byte; 255 is the escape and is written as 0xFF and a 16-bit 255. Likewise 0xFFFE
  // is taken by the UTF-16 mark, so that length moves on to the 32-bit form.
  if (length < 255) {
    ar << static_cast<BYTE>(length);
  } else if (length < 0xFFFE) {
    ar << static_cast<BYTE>(0xFF) << static_cast<WORD>(length);
  } else {
    ar << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(length);
  }
}

UINT_PTR AfxReadStringLength(CArchive& ar, bool* utf16) {
  *utf16 = false;
  // A second pass happens just after the UTF-16 mark. The bytes FF FE FF 03 give length 3 with
  // *utf16 true; a repeated mark is refused.
  for (;;) {
    BYTE b;
    ar >> b;
    if (b < 0xFF) return b;
    WORD w;
    ar >> w;
    if (w == 0xFFFE) {
      if (*utf16) AfxThrowArchiveException(CArchiveException::badIndex);
      *utf16 = true;
      continue;
    }
    if (w < 0xFFFF) return w;
    DWORD d;
    ar >> d;
    // Longer texts than 2 GiB (and the 64-bit form) are damage here.
    if (d > 0x7FFFFFFFu) AfxThrowArchiveException(CArchiveException::badIndex);
    return d;
  }
}

CArchive& operator<<(CArchive& ar, const CString& s) {
  AfxWriteStringLength(ar, static_cast<UINT_PTR>(s.GetLength()), false);
  ar.Write(s.GetString(), static_cast<UINT>(s.GetLength()));
  return ar;
}

CArchive& operator>>(CArchive& ar, CString& s) {
  bool utf16;
  UINT_PTR length = AfxReadStringLength(ar, &utf16);
  if (!utf16) {
    s = CString(ReadBytes(ar, length));
    return ar;
  }
  // The length counts 16-bit units, hence twice as many bytes.
  std::string units = ReadBytes(ar, static_cast<ULONGLONG>(length) * 2);
  std::string text;
  try {
    std::u16string wide(length, u'\0');
    // Units are joined low byte first: AC 20 becomes 0x20AC. The BYTE casts keep a negative char
    // from filling the upper bits.
    for (size_t i = 0; i < length; ++i)
      wide[i] = static_cast<char16_t>(static_cast<BYTE>(units[2 * i]) | static_cast<BYTE>(units[2 * i + 1]) << 8);
    text = AfxUtf8FromUtf16(wide);
  } catch (const std::bad_alloc&) {
    AfxThrowMemoryException();
  }
  // Assigned last, so a failed read or conversion leaves the caller's string as it was.
  s = CString(std::move(text));
  return ar;
}

CArchive& operator<<(CArchive& ar, const CRect& r) {
  return ar << r.left << r.top << r.right << r.bottom;
}

CArchive& operator>>(CArchive& ar, CRect& r) {
  return ar >> r.left >> r.top >> r.right >> r.bottom;
}
