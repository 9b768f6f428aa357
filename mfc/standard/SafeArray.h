// Container templates of the library: checked arrays with iterators, their
// serialisable forms, ranges and stacks.
#pragma once

#include <algorithm>
#include <type_traits>
#include <unordered_set>

#include "platform/afx/afx.h"

// Forward iteration over an array's elements: use Current() while it is not
// null, Advance(1) to move on.
template <class TYPE>
class CIterator {
 public:
  CIterator(TYPE* current = nullptr, TYPE* end = nullptr) : m_pCurrent(current), m_pEnd(end) {
    if (m_pCurrent == m_pEnd) m_pCurrent = nullptr;
  }
  virtual ~CIterator() = default;
  CIterator(const CIterator&) = default;
  CIterator& operator=(const CIterator&) = default;

  virtual CIterator& Advance(int n) {
    if (m_pCurrent != nullptr) {
      if (n >= m_pEnd - m_pCurrent) m_pCurrent = nullptr;
      else m_pCurrent += n;
    }
    return *this;
  }
  TYPE* Current() const { return m_pCurrent; }
  operator TYPE*() const { return m_pCurrent; }

 private:
  TYPE* m_pCurrent;
  TYPE* m_pEnd;
};

// Element access is checked: an index outside the array throws
// CInvalidArgException (so does CArray's here).
template <class TYPE, class ARG_TYPE>
class CSafeArray : public CArray<TYPE, ARG_TYPE> {
 public:
  CSafeArray() = default;
  ~CSafeArray() override = default;

  CIterator<TYPE> GetIterator() {
    TYPE* first = this->GetData();
    return CIterator<TYPE>(first, first + this->GetSize());
  }
  CIterator<const TYPE> GetIterator() const {
    const TYPE* first = this->GetData();
    return CIterator<const TYPE>(first, first + this->GetSize());
  }
};

// An array that serialises as a 4-byte count and its elements one by one.
template <class TYPE, class ARG_TYPE>
class _CSafeArrayIO : public CSafeArray<TYPE, ARG_TYPE> {
 public:
  virtual void SerializeItem(CArchive& ar, TYPE& item) = 0;
  virtual bool RemoveAll() = 0;
  // Told the count a load announces, before the first element.
  virtual void PrepareLoad(CArchive& /*ar*/, INT_PTR /*count*/) {}

  // Loading takes the count from the file: a negative count is a bad index;
  // a count above the bytes the file still holds is the end of the file
  // (every element takes a byte at least); the array grows as elements come.
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << static_cast<int>(this->GetSize());
      for (INT_PTR i = 0; i < this->GetSize(); ++i) SerializeItem(ar, this->ElementAt(i));
      return;
    }
    int count;
    ar >> count;
    if (count < 0) AfxThrowArchiveException(CArchiveException::badIndex);
    ar.EnsureAvailable(static_cast<ULONGLONG>(count));
    RemoveAll();
    PrepareLoad(ar, count);
    for (INT_PTR i = 0; i < count; ++i) {
      if (i == this->GetSize()) this->SetSize(std::min<INT_PTR>(count, std::max<INT_PTR>(16, 2 * i)));
      SerializeItem(ar, this->ElementAt(i));
    }
  }
};

// Owns the objects its elements point to; they are stored with their classes
// (WriteObject) and made again on loading (ReadObject of TYPE's class).
template <class TYPE, class ARG_TYPE>
class CSafePtrArrayIO : public _CSafeArrayIO<TYPE, ARG_TYPE> {
  static_assert(std::is_pointer_v<TYPE>);
  using Object = std::remove_pointer_t<TYPE>;

 public:
  ~CSafePtrArrayIO() override { RemoveAll(); }

  void SerializeItem(CArchive& ar, TYPE& item) override {
    if (ar.IsStoring()) {
      ar.WriteObject(item);
      return;
    }
    CObject* object = ar.ReadObject(Object::GetThisClass());
    // A reference to an object still loading or owned by any container of
    // the archive would be owned twice.
    if (object != nullptr && !ar.ClaimLoadedObject(object)) AfxThrowArchiveException(CArchiveException::badIndex);
    item = static_cast<TYPE>(object);
  }

  // The announced count is bounded by the bytes left, not by memory: room
  // for at most a million claims up front, more as they come.
  void PrepareLoad(CArchive& ar, INT_PTR count) override {
    ar.ReserveClaims(static_cast<size_t>(std::min<INT_PTR>(count, INT_PTR{1} << 20)));
  }

  bool RemoveAll() override {
    for (INT_PTR i = 0; i < this->GetSize(); ++i) afx_delete(this->ElementAt(i));
    CArray<TYPE, ARG_TYPE>::RemoveAll();
    return true;
  }
};

// Values with their own Serialize(CArchive&).
template <class TYPE, class ARG_TYPE>
class CSafeArrayIO : public _CSafeArrayIO<TYPE, ARG_TYPE> {
 public:
  void SerializeItem(CArchive& ar, TYPE& item) override { item.Serialize(ar); }
  bool RemoveAll() override {
    CArray<TYPE, ARG_TYPE>::RemoveAll();
    return true;
  }
};

// Bounds and the rule that brings a value into them (kinds: 0 none, 1 and 3
// clamp to low..high, 2 wrap into low..high, 4 and 6 clamp to low..high-1,
// 5 wrap into low..high-1).
template <class TYPE>
class CRange : public CObject {
 public:
  CRange() : m_low(), m_high(), m_nKind(0) {}
  CRange(TYPE low, TYPE high, int kind = 0) : m_low(low), m_high(high), m_nKind(kind) {}
  CRange(const CRange&) = default;
  CRange& operator=(const CRange&) = default;

  virtual void SetBounds(TYPE a, TYPE b) {
    m_low = std::min(a, b);
    m_high = std::max(a, b);
  }

  TYPE m_low;
  TYPE m_high;
  int m_nKind;
};

template <class TYPE, class ARG_TYPE>
class CStack : public CObject {
 public:
  void Push(ARG_TYPE v) { m_array.Add(v); }
  // Pop and GetTop throw CUserException on an empty stack.
  TYPE Pop() {
    TYPE v = GetTop();
    m_array.RemoveAt(m_array.GetUpperBound());
    return v;
  }
  TYPE GetTop() const {
    if (m_array.IsEmpty()) AfxThrowUserException();
    return m_array.GetAt(m_array.GetUpperBound());
  }
  void RemoveAll() { m_array.RemoveAll(); }
  INT_PTR GetSize() const { return m_array.GetSize(); }

 private:
  CArray<TYPE, ARG_TYPE> m_array;
};
