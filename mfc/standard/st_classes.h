// Small value types of the library: keys, named IDs, validity, stopwatch,
// growable text buffer, sorted word array, text exception, archive with a
// log stream, and the text-sink interface.
#pragma once

#include "mfc/standard/SafeArray.h"
#include "platform/win/win.h"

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

// --- Name checks, command dispatch and list helpers ----------------------------

// Tells reserved words; the task libraries implement it.
class CCheckKeyword {
 public:
  CCheckKeyword() = default;
  CCheckKeyword(const CCheckKeyword&) = default;
  CCheckKeyword& operator=(const CCheckKeyword&) = default;
  virtual ~CCheckKeyword() = default;
  virtual bool IsKeyword(const CString& name) const = 0;
};

// Checks identifiers (table, column, script names) and words a rejection.
// Text is UTF-8: every byte of a character outside ASCII is ctInvalid.
// Checked byte by byte in a fixed order (length, empty, first letter, later
// characters, reserved word); GetLastError words the last rejection once.
class CCheckName {
 public:
  enum TCharType { ctLetter = 0, ctDigit = 1, ctSpecial = 2, ctInvalid = 3 };
  explicit CCheckName(const CCheckKeyword* checker = nullptr) : m_pCheckKeyword(checker) {}
  CCheckName(const CCheckName&) = default;
  CCheckName& operator=(const CCheckName&) = default;

  bool SetCheckKeyword(const CCheckKeyword* checker) {
    m_pCheckKeyword = checker;
    return true;
  }
  // Records the kind of the first failed check (0: none): longer than
  // maxLength 4, empty 5, not a letter first 1, an invalid later character
  // 2, a reserved word 3.
  bool IsValid(const CString& name, int maxLength);
  // The message of the recorded kind; kind and parameter go back to 0.
  CString GetLastError();
  static TCharType GetTypeChar(char c);
  // Drops everything before the first letter and every invalid character.
  static CString GetValidName(const CString& name);

  int m_nLastError = 0;
  int m_nErrorParam = 0;
  const CCheckKeyword* m_pCheckKeyword = nullptr;
};

// The hidden frame through which a tracked pop-up menu's commands reach a
// window: the window sees each command and its update first; what it does
// not handle, the frame enables. It has no peer under a back end.
class CDispatchMiniFrameWnd : public CMiniFrameWnd {
 public:
  explicit CDispatchMiniFrameWnd(CWnd* target = nullptr) : m_pTarget(target) { m_bNoPeer = true; }
  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
  CWnd* m_pTarget;

 protected:
  void OnUpdateAnyCommand(CCmdUI* ui);
  DECLARE_MESSAGE_MAP()
};

// Owns the frame of one window's pop-up menus; the frame closes with it.
// Not copied: one frame is closed once.
class CDispatchCommand {
 public:
  explicit CDispatchCommand(CWnd* wnd = nullptr) : m_pWnd(wnd) {}
  ~CDispatchCommand();
  CDispatchCommand(const CDispatchCommand&) = delete;
  CDispatchCommand& operator=(const CDispatchCommand&) = delete;
  // The frame to give TrackPopupMenu as owner, made on first use; null
  // when its window cannot be made.
  CWnd* GetWnd();
  CWnd* operator()() { return GetWnd(); }

  CWnd* m_pWnd;
  CDispatchMiniFrameWnd* m_pFrame = nullptr;
};

// Selection, focus and column widths of report lists. A null list gives
// the internal-error report (SelectItem excepted) and false, -1 or 0.
class CListCtrlAdd {
 public:
  CListCtrlAdd& operator=(const CListCtrlAdd&) { return *this; }
  static bool SelectItem(CListCtrl* list, int item);
  static bool ClearSelectedItems(CListCtrl* list);
  static bool SelectOneItem(CListCtrl* list, int item);
  static int GetFirstSelectedItem(CListCtrl* list);
  static int GetFocusedItem(CListCtrl* list);
  static bool SetFocusedItem(CListCtrl* list, int item);
  static int GetItemByData(CListCtrl* list, DWORD data);
  // The widest text of the column with "WW" as margin (LVSCW_AUTOSIZE
  // without items); report lists only.
  static bool AutoSizeCol(CListCtrl* list, int column);
  static bool AutoSizeAllCols(CListCtrl* list);
};

// A value brought into a range by its kind: 0 unchanged, 1 and 3 clamped to
// low..high, 2 wrapped into low..high, 4 and 6 clamped to low..high-1, 5
// wrapped into low..high-1 (equal bounds give the low bound); other kinds 0.
long NormalizeToRange(const CRange<long>& range, long value);

// Maps a content extent onto a window's own scroll bar in units (lines or
// characters). Set m_pWnd and m_bVert after construction; read m_nPos.
// A page is 90 % of the visible units; the range runs from 0 to the hidden
// units (at least 1) plus a page, the maximum one below. Ranges bring a
// position in by kind; wrapping takes the remainder (no loop), a kind-5
// wrap over equal bounds gives the low bound.
class CParamScrollBar {
 public:
  CParamScrollBar() : m_range(0, 10, 1) {}
  CParamScrollBar(const CParamScrollBar&) = default;
  CParamScrollBar& operator=(const CParamScrollBar&) = default;
  virtual ~CParamScrollBar() = default;

  void SetRange(long lo, long hi);
  // Shows the bar with a page of 90 % of the visible units while the
  // content does not fit, else hides it and goes back to the start.
  bool UpdateSize(int total, int visible, int unit);
  // The code of a WM_HSCROLL or WM_VSCROLL; moves the bar's position.
  bool Processing(UINT code);
  long StepLeft();
  long StepRight();
  long PageStepLeft();
  long PageStepRight();
  bool IsOn() const { return m_nMode == 1; }
  bool IsOff() const { return m_nMode == 2; }
  bool IsNoDefine() const { return m_nMode == 0; }

  int m_nMode = 0;
  CRange<long> m_range;
  long m_nPos = 0;
  long m_nLineStep = 1;
  long m_nPageStep = 1;
  bool m_bEnable = true;
  CWnd* m_pWnd = nullptr;
  bool m_bVert = true;
  bool m_bInUpdate = false;

 protected:
  long AGetPos(long pos) const;
  int GetBarType() const { return m_bVert ? SB_VERT : SB_HORZ; }
};
