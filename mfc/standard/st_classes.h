// Small value types of the library: keys, named IDs, validity, stopwatch,
// growable text buffer, sorted word array, text exception, archive with a
// log stream, and the text-sink interface.
#pragma once

#include "mfc/standard/SafeArray.h"

class CIOStorage;

class CKey {
 public:
  CKey() = default;
  CKey(const CKey&) = default;
  CKey& operator=(const CKey&) = default;

  void Set(UINT key) { m_nKey = key; }
  UINT Get() const { return m_nKey; }
  operator UINT() const { return m_nKey; }
  void Reset() { m_nKey = 0xFFFFFFFFu; }
  bool IsValid() const { return m_nKey != 0xFFFFFFFFu; }
  bool operator==(const CKey& other) const { return m_nKey == other.m_nKey; }
  CKey operator++() {
    ++m_nKey;
    return *this;
  }

 private:
  uint32_t m_nKey = 0xFFFFFFFFu;
};

class CNameID {
 public:
  CNameID() : m_nID(GetUndefinedID()), m_strName("UNDEFINED") {}
  CNameID(UINT id, const CString& name) : m_nID(id), m_strName(name) {}
  CNameID(const CNameID&) = default;
  CNameID& operator=(const CNameID&) = default;

  void Define(UINT id, const CString& name) { m_nID = id, m_strName = name; }
  void UnDefine() { m_nID = GetUndefinedID(), m_strName = "UNDEFINED"; }
  bool IsDefined() const { return m_nID != GetUndefinedID(); }
  UINT GetID() const { return m_nID; }
  void SetID(UINT id) { m_nID = id; }
  CString GetName() const { return m_strName; }
  void SetName(const CString& name) { m_strName = name; }
  bool operator==(const CNameID& o) const { return m_nID == o.m_nID && m_strName == o.m_strName; }
  bool operator!=(const CNameID& o) const { return !(*this == o); }

  // The name, then (only when the name was read) the ID.
  bool IO_Storage(CIOStorage& io);
  void Serialize(CArchive& ar);
  static UINT GetUndefinedID() { return 0xFFFFFFFFu; }

 private:
  uint32_t m_nID;
  CString m_strName;
};

class CNameIDSafeArray : public CSafeArray<CNameID, const CNameID&> {};

class CValidState {
 public:
  CValidState(bool valid = true) : m_bValid(valid) {}
  CValidState(bool valid, const CString& reason) : m_bValid(valid), m_strReason(reason) {}
  CValidState(const CValidState&) = default;
  CValidState& operator=(const CValidState&) = default;

  bool IsValid() const { return m_bValid; }
  bool operator()() const { return m_bValid; }
  CString GetReason() const { return m_strReason; }
  bool operator==(const CValidState& o) const { return m_bValid == o.m_bValid && m_strReason == o.m_strReason; }
  bool operator!=(const CValidState& o) const { return !(*this == o); }
  void Serialize(CArchive& ar);

 private:
  bool m_bValid;
  CString m_strReason;
};

class CValidFlag {
 public:
  CValidFlag(bool valid = false, bool needVerify = true) : m_bValid(valid), m_bNeedVerify(needVerify) {}
  CValidFlag& operator=(const CValidFlag&) = default;
  CValidFlag(const CValidFlag&) = default;

  bool IsValid() const { return m_bValid && !m_bNeedVerify; }
  bool IsNeedVerify() const { return m_bNeedVerify; }
  void SetValid(bool valid) { m_bValid = valid; }
  void SetNeedVerify(bool needVerify) { m_bNeedVerify = needVerify; }

 private:
  bool m_bValid;
  bool m_bNeedVerify;
};

// A stopwatch on the layer's clock (1000 ticks a second); -1 marks an
// unset mark.
class CTimeMeasure {
 public:
  CTimeMeasure() = default;
  CTimeMeasure(const CTimeMeasure&) = default;
  CTimeMeasure& operator=(const CTimeMeasure&) = default;

  void Start() {
    m_nFinish = -1;
    m_nStart = AfxClockTicks();
  }
  void Finish() { m_nFinish = AfxClockTicks(); }
  long GetDuration() const { return Unset() ? 0 : Elapsed(); }
  double GetDurationMS() const { return Unset() ? 0.0 : Elapsed() / 1000.0 * 1000; }
  long GetStartValue() const { return m_nStart; }
  long GetFinishValue() const { return m_nFinish; }
  bool TraceDuration() const { return true; }
  bool TraceDurationMS() const { return true; }

 private:
  bool Unset() const { return m_nStart == -1 || m_nFinish == -1; }
  // The clock wraps at 32 bits.
  int32_t Elapsed() const {
    return static_cast<int32_t>(static_cast<uint32_t>(m_nFinish) - static_cast<uint32_t>(m_nStart));
  }
  int32_t m_nStart = -1;
  int32_t m_nFinish = -1;
};

// Appends text quickly into a buffer that grows by a step (negative: doubles;
// 0: never). While collecting, the buffer string is as long as the capacity;
// Done() cuts it to the text written.
class CGrowString {
 public:
  CGrowString() = default;
  CGrowString(const CGrowString&) = default;
  CGrowString& operator=(const CGrowString&) = default;

  bool Init(int initialSize, int growStep);
  bool Add(const char* text, int length);
  bool Add(const char* text);
  bool Add(const CString& text) { return Add(text.GetString(), text.GetLength()); }
  CGrowString& operator+=(const char* text) {
    Add(text);
    return *this;
  }
  CGrowString& operator+=(const CString& text) {
    Add(text);
    return *this;
  }
  bool Done();
  CString GetString() const { return m_strBuffer; }

 private:
  CString m_strBuffer;
  int m_nWrite = 0;  // offset of the next byte
  int m_nEnd = 0;    // capacity
  int m_nGrowStep = -1;
};

class CSortedStringArray : public CStringArray {
 public:
  static int compareString(const CString* a, const CString* b);
  bool Sort();
  // Upper-cases the word and looks it up by binary search.
  bool IsExist(const CString& word) const;
};

class CStrException : public CException {
  DECLARE_DYNAMIC(CStrException)
 public:
  explicit CStrException(const CString& text) : m_strMessage(text) {}
  ~CStrException() override = default;
  BOOL GetErrorMessage(LPTSTR buffer, UINT maxChars, PUINT helpContext = nullptr) const override;

 private:
  CString m_strMessage;
};

[[noreturn]] void ThrowStrException(const CString& text);
CString GetStrMessageFromException(const CException* e);

// A sink of text. Streams that implement AddString(const CString&) bring the
// formatted form in with `using CTextStreamA::AddString;`.
class CTextStreamA {
 public:
  CTextStreamA() = default;
  CTextStreamA(const CTextStreamA&) = default;
  virtual ~CTextStreamA() = default;
  virtual bool AddString(const CString& text) = 0;
  bool AddString(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

class CArchiveEx : public CArchive {
 public:
  CArchiveEx(CFile* file, UINT mode, int bufferSize = 4096, void* buffer = nullptr)
      : CArchive(file, mode, bufferSize, buffer) {}
  bool SetTextStream(CTextStreamA* stream) {
    m_pTextStream = stream;
    return true;
  }
  CTextStreamA* GetTextStream() const { return m_pTextStream; }
  bool AddStringToLog(const CString& text) { return m_pTextStream != nullptr && m_pTextStream->AddString(text); }

 private:
  CTextStreamA* m_pTextStream = nullptr;
};
