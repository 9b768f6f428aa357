// Run logs: the line record, the host's sink, the adapters by which runs
// write into a sink, and the shared pointer by which a run holds the window
// that shows its state.
#pragma once

#include <atomic>

#include "mfc/standard/standard.h"
#include "platform/win/wnd.h"

class CTaskRunI;

class CTaskMsg {
 public:
  CTaskMsg() = default;
  CTaskMsg(const CString& text, const CTaskRunI* run) : m_strText(text), m_pRun(run) {}
  CTaskMsg(const CTaskMsg&) = default;
  CTaskMsg& operator=(const CTaskMsg&) = default;
  ~CTaskMsg() = default;
  CString m_strText;
  const CTaskRunI* m_pRun = nullptr;
};

// Implemented by the host. The runs call it on their own threads, and the
// loader capture from its reader thread: the sink decides what is safe.
class CTaskTextStreamA {
 public:
  CTaskTextStreamA() = default;
  CTaskTextStreamA(const CTaskTextStreamA&) {}
  CTaskTextStreamA& operator=(const CTaskTextStreamA&) { return *this; }
  virtual ~CTaskTextStreamA() = default;
  virtual bool AddMsg(const CTaskMsg& msg) = 0;
};

// Holds only the sink and run pointers.
class CTaskLog {
 public:
  CTaskLog(CTaskTextStreamA& sink, const CTaskRunI* run) : m_pSink(&sink), m_pRun(run) {}
  CTaskLog(const CTaskLog&) = default;
  virtual ~CTaskLog() = default;
  // The text unchanged, with the log's run.
  virtual bool AddString(const CString& text);

 protected:
  CTaskTextStreamA* m_pSink;
  const CTaskRunI* m_pRun;
};

class CTaskLogNToRN : public CTaskLog {
 public:
  CTaskLogNToRN(CTaskTextStreamA& sink, const CTaskRunI* run) : CTaskLog(sink, run) {}
  explicit CTaskLogNToRN(const CTaskLog& log) : CTaskLog(log) {}
  CTaskLogNToRN(const CTaskLogNToRN&) = default;
  // Every bare line feed becomes CR LF first.
  bool AddString(const CString& text) override;
  static CString ConvertString(const CString& text);
};

class CTextStreamNtoRN {
 public:
  explicit CTextStreamNtoRN(CTextStreamA& stream) : m_pStream(&stream) {}
  bool AddString(const CString& text) { return m_pStream->AddString(ConvertString(text)); }
  static CString ConvertString(const CString& text) { return CTaskLogNToRN::ConvertString(text); }

 private:
  CTextStreamA* m_pStream;
};

// The creation tag: NEW_OBJECT asks for a new object, a null pointer for an
// empty shared pointer.
struct CExObjectCreator {};
extern const CExObjectCreator NEW_OBJECT;

// Shared owning pointer; the counter is atomic since runs hand windows
// between the GUI thread and run threads. A window whose last pointer lets
// go on another thread is deleted on the GUI thread.
template <class T>
class CExSPtr {
 public:
  using Counter = std::atomic<long>;
  explicit CExSPtr(const CExObjectCreator*) {}
  explicit CExSPtr(const CExObjectCreator& = NEW_OBJECT) : m_pObject(afx_new<T>()), m_pCount(new Counter(1)) {}
  CExSPtr(const CExSPtr& o) : m_pObject(o.m_pObject), m_pCount(o.m_pCount) {
    if (m_pObject != nullptr) Grab();
  }
  ~CExSPtr() {
    if (m_pObject != nullptr) Release();
  }
  CExSPtr& operator=(const CExSPtr& o) {
    if (o.m_pObject == m_pObject) return *this;
    if (m_pObject != nullptr) Release();
    m_pObject = o.m_pObject;
    m_pCount = o.m_pCount;
    if (m_pObject != nullptr) Grab();
    return *this;
  }
  // The object must not be held by another shared pointer.
  CExSPtr& operator=(T* object) {
    if (object == m_pObject) return *this;
    if (m_pObject != nullptr) Release();
    if (object != nullptr) {
      m_pObject = object;
      m_pCount = new Counter(1);
    }
    return *this;
  }
  CExSPtr& operator=(const CExObjectCreator*) {
    if (m_pObject != nullptr) Release();
    return *this;
  }
  CExSPtr& operator=(const CExObjectCreator&) {
    if (m_pObject != nullptr) Release();
    m_pObject = afx_new<T>();
    m_pCount = new Counter(1);
    return *this;
  }
  void PolyAssign(T* object, Counter* count) {
    if (object == m_pObject) return;
    if (m_pObject != nullptr) Release();
    if (object == nullptr) return;
    m_pObject = object;
    m_pCount = count;
    Grab();
  }
  T* operator->() const {
    if (m_pObject == nullptr) AfxThrowMemoryException();
    return m_pObject;
  }
  T& operator*() const {
    if (m_pObject == nullptr) AfxThrowMemoryException();
    return *m_pObject;
  }
  operator T*() const { return m_pObject; }
  bool operator!() const { return m_pObject == nullptr; }
  bool operator==(T* p) const { return m_pObject == p; }
  bool operator!=(T* p) const { return m_pObject != p; }
  Counter* GetRefCountAddress() const { return m_pCount; }

 protected:
  long Grab() { return ++*m_pCount; }
  long Release() {
    T* object = m_pObject;
    Counter* count = m_pCount;
    m_pObject = nullptr;
    m_pCount = nullptr;
    const long left = --*count;
    if (left != 0) return left;
    delete count;
    if (AfxIsGuiThread()) {
      delete object;
    } else {
      AfxCallOnGuiThread([object] { delete object; });
    }
    return 0;
  }

 private:
  T* m_pObject = nullptr;
  Counter* m_pCount = nullptr;
};

class CWndSPtr : public CExSPtr<CWnd> {
 public:
  using CExSPtr<CWnd>::CExSPtr;
  CWndSPtr(const CWndSPtr&) = default;
  CWndSPtr& operator=(const CWndSPtr& o) {
    CExSPtr<CWnd>::operator=(o);
    return *this;
  }
  CWndSPtr& operator=(CWnd* w) {
    CExSPtr<CWnd>::operator=(w);
    return *this;
  }
  CWndSPtr& operator=(const CExObjectCreator* c) {
    CExSPtr<CWnd>::operator=(c);
    return *this;
  }
  CWndSPtr& operator=(const CExObjectCreator& c) {
    CExSPtr<CWnd>::operator=(c);
    return *this;
  }
};
