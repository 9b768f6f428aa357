// CArchive: the byte-exact serialisation stream of the class library.
//
// Scalars are little-endian, LONG/long/DWORD are 4 bytes. Strings carry the
// length prefix of AfxWriteStringLength; counts the form of WriteCount;
// objects the tags of WriteObject (null 0x0000, new class 0xFFFF with schema
// and name, an earlier class 0x8000|index, an earlier object its index; one
// index space for classes and objects starting at 1; 0x7FFF and a 32-bit tag
// above 0x7FFE).
//
// Reading never trusts a length or a count: where the file can tell how many
// bytes remain (files, memory), a larger claim is an end-of-file archive
// exception before anything is allocated; elsewhere strings grow step by step.
#pragma once

#include <bit>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/afx/afxfile.h"

static_assert(std::endian::native == std::endian::little, "the archive copies scalars as they lie");

class CArchive {
 public:
  enum Mode : UINT { store = 0, load = 1, bNoFlushOnDelete = 2, bNoByteSwap = 4 };

  CArchive(CFile* file, UINT mode, int bufferSize = 4096, void* buffer = nullptr);
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  bool IsLoading() const { return (m_nMode & load) != 0; }
  bool IsStoring() const { return (m_nMode & load) == 0; }
  bool IsBufferEmpty() const { return m_lpBufCur == m_lpBufMax; }
  CFile* GetFile() const { return m_pFile; }

  // Schema of the object being read; reading it resets it to (UINT)-1.
  UINT GetObjectSchema();
  void SetObjectSchema(UINT schema) { m_nObjectSchema = schema; }

  // Bytes read; fewer than count only at the end of the data.
  UINT Read(void* data, UINT count);
  void Write(const void* data, UINT count);
  // Storing: writes the buffer to the file. Loading: gives unread bytes back.
  void Flush();
  void Close();
  // Detaches without writing.
  void Abort();

  // Bytes that reading can still give, or -1 when the file cannot tell.
  LONGLONG RemainingBytes() const;
  // Throws the end-of-file exception when fewer than `need` bytes remain.
  void EnsureAvailable(ULONGLONG need) const;
  // True when the loading buffer holds at least `need` unread bytes.
  bool IsBuffered(ULONGLONG need) const {
    return IsLoading() && need <= static_cast<ULONGLONG>(m_lpBufMax - m_lpBufCur);
  }

  void WriteCount(DWORD_PTR count);
  DWORD_PTR ReadCount();

  void WriteObject(const CObject* object);
  CObject* ReadObject(const CRuntimeClass* requested);
  // Loading: an owning container claims an object it read. False for an
  // object whose own Serialize is still running (it would own itself) or
  // one already claimed in this archive (it would be deleted twice).
  bool ClaimLoadedObject(CObject* object);
  void ReserveClaims(size_t count) { m_claimed.reserve(m_claimed.size() + count); }
  void WriteClass(const CRuntimeClass* cls);
  const CRuntimeClass* ReadClass(const CRuntimeClass* requested = nullptr, UINT* schema = nullptr,
                                 DWORD* objectTag = nullptr);

  CArchive& operator<<(bool v) { return Put<BYTE>(v ? 1 : 0); }
  CArchive& operator<<(char v) { return Put(v); }
  CArchive& operator<<(signed char v) { return Put(v); }
  CArchive& operator<<(unsigned char v) { return Put(v); }
  CArchive& operator<<(short v) { return Put(v); }
  CArchive& operator<<(unsigned short v) { return Put(v); }
  CArchive& operator<<(int v) { return Put(v); }
  CArchive& operator<<(unsigned int v) { return Put(v); }
  CArchive& operator<<(long v) { return Put(static_cast<int32_t>(v)); }
  CArchive& operator<<(unsigned long v) { return Put(static_cast<uint32_t>(v)); }
  CArchive& operator<<(long long v) { return Put(v); }
  CArchive& operator<<(unsigned long long v) { return Put(v); }
  CArchive& operator<<(float v) { return Put(v); }
  CArchive& operator<<(double v) { return Put(v); }

  CArchive& operator>>(bool& v) { BYTE b; Get(b); v = b != 0; return *this; }
  CArchive& operator>>(char& v) { return Get(v); }
  CArchive& operator>>(signed char& v) { return Get(v); }
  CArchive& operator>>(unsigned char& v) { return Get(v); }
  CArchive& operator>>(short& v) { return Get(v); }
  CArchive& operator>>(unsigned short& v) { return Get(v); }
  CArchive& operator>>(int& v) { return Get(v); }
  CArchive& operator>>(unsigned int& v) { return Get(v); }
  CArchive& operator>>(long& v) { int32_t x; Get(x); v = x; return *this; }
  CArchive& operator>>(unsigned long& v) { uint32_t x; Get(x); v = x; return *this; }
  CArchive& operator>>(long long& v) { return Get(v); }
  CArchive& operator>>(unsigned long long& v) { return Get(v); }
  CArchive& operator>>(float& v) { return Get(v); }
  CArchive& operator>>(double& v) { return Get(v); }

  CArchive& operator<<(const CObject* object) { WriteObject(object); return *this; }
  // The document whose data the archive carries; serialisers read the format
  // version from it.
  CDocument* m_pDocument = nullptr;

 private:
  template <class T>
  CArchive& Put(T v) {
    if (m_lpBufMax - m_lpBufCur < static_cast<ptrdiff_t>(sizeof v)) FlushBuffer();
    memcpy(m_lpBufCur, &v, sizeof v);
    m_lpBufCur += sizeof v;
    return *this;
  }
  template <class T>
  CArchive& Get(T& v) {
    if (m_lpBufMax - m_lpBufCur < static_cast<ptrdiff_t>(sizeof v)) FillBuffer(sizeof v);
    memcpy(&v, m_lpBufCur, sizeof v);
    m_lpBufCur += sizeof v;
    return *this;
  }
  void FlushBuffer();                 // storing: empties the buffer into the file
  void FillBuffer(size_t need);       // loading: at least `need` bytes buffered or end of file
  void CheckMode(bool loading) const;

  struct LoadEntry {
    const CRuntimeClass* cls;
    CObject* object;  // null for a class entry
    UINT schema;
  };

  CFile* m_pFile;
  UINT m_nMode;
  UINT m_nObjectSchema = static_cast<UINT>(-1);
  std::vector<BYTE> m_ownBuffer;
  BYTE* m_lpBufStart;
  BYTE* m_lpBufCur;
  BYTE* m_lpBufMax;
  size_t m_nBufSize;
  DWORD m_nMapCount = 1;
  std::unordered_map<const void*, DWORD> m_storeMap;
  std::vector<LoadEntry> m_loadArray;
  // The objects whose Serialize is running, outermost first (as deep as
  // the nesting of the data).
  std::vector<const CObject*> m_loading;
  std::unordered_set<const CObject*> m_claimed;
};

CArchive& operator<<(CArchive& ar, const CString& s);
CArchive& operator>>(CArchive& ar, CString& s);
CArchive& operator<<(CArchive& ar, const CRect& r);
CArchive& operator>>(CArchive& ar, CRect& r);

// Reads a typed object pointer (ReadObject with the pointer's class).
template <class T>
CArchive& operator>>(CArchive& ar, T*& object) {
  object = static_cast<T*>(ar.ReadObject(T::GetThisClass()));
  return ar;
}

// The string length prefix: below 255 one byte; below 0xFFFE 0xFF and 16
// bits; else 0xFF, 0xFFFF and 32 bits. UTF-16 text is marked by 0xFF 0xFFFE
// in front of the same form.
void AfxWriteStringLength(CArchive& ar, UINT_PTR length, bool utf16);
// The length; *utf16 tells whether the units that follow are 16-bit.
UINT_PTR AfxReadStringLength(CArchive& ar, bool* utf16);
