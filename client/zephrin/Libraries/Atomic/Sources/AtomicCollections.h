// The library's one container, Atomic::Vector, its interfaces and its
// iterator. Elements are pointers to objects of the library (T derives from
// Atomic::Object), placed there by their owner: a vector never creates,
// copies or destroys them; a null element is allowed. Not thread-safe.
//
// Counted operations (Add, AddAll, Insert, InsertAll, RemoveAt,
// InsertElementAt, SetSize's adds and removals) raise the modification
// count; an iterator made before one fails its next checked step with
// ConcurrentModificationException. Remove, RemoveAll, Set and the sorts are
// not counted; Clear sets the count back to 0. Failures are exceptions
// thrown by pointer, without message.
#pragma once

#include "client/zephrin/Libraries/Atomic/Sources/AtomicEnvironment.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicVectorBase.h"

namespace Atomic {

template <class T>
class Iterator {
 public:
  virtual ~Iterator() = default;
  virtual bool HasNext() = 0;
  virtual T* Next() = 0;
  virtual void Remove() = 0;
};

template <class T>
class ListIterator : public Iterator<T> {
 public:
  virtual void Add(T* element) = 0;
  virtual bool HasPrevious() = 0;
  virtual uint32_t NextIndex() = 0;
  virtual T* Previous() = 0;
  virtual uint32_t PreviousIndex() = 0;
  virtual void Set(T* element) = 0;
};

template <class T>
class Iterable {
 public:
  virtual ~Iterable() = default;
  virtual Iterator<T>* GetIterator() = 0;
};

// Negative, 0 or positive: a before, with or after b.
template <class T>
class Comparator {
 public:
  virtual int32_t Compare(T* a, T* b) = 0;

 protected:
  ~Comparator() = default;
};

template <class T>
class Collection {
 public:
  virtual ~Collection() = default;
  virtual bool Add(T* element) = 0;
  virtual bool AddAll(Collection<T>* other) = 0;
  virtual void Clear() = 0;
  virtual bool Contains(T* element) = 0;
  virtual bool ContainsAll(Collection<T>* other) = 0;
  virtual Iterator<T>* GetIterator() = 0;
  virtual bool Remove(T* element) = 0;
  virtual bool RemoveAll(Collection<T>* other) = 0;
  virtual bool RetainAll(Collection<T>* other) = 0;
  virtual bool IsEmpty() = 0;
  virtual uint32_t Size() = 0;
  virtual T** ToArray(T** array) = 0;
  virtual T** ToArray() = 0;
};

template <class T>
class List : public Collection<T> {
 public:
  virtual bool Insert(uint32_t index, T* element) = 0;
  virtual bool InsertAll(uint32_t index, Collection<T>* other) = 0;
  virtual T* Get(uint32_t index) = 0;
  virtual T* Set(uint32_t index, T* element) = 0;
  virtual uint32_t IndexOf(T* element) = 0;
  virtual uint32_t LastIndexOf(T* element) = 0;
  virtual ListIterator<T>* GetListIterator(uint32_t index) = 0;
  virtual bool RemoveAt(uint32_t index) = 0;
  virtual List<T>* SubList(uint32_t from, uint32_t to) = 0;
  virtual void Sort(Comparator<T>* comparator, uint32_t from, uint32_t to) = 0;
  virtual void Sort(Comparator<T>* comparator) = 0;
};

template <class T>
class VectorIterator;

// Storage grows to the needed count plus the growth step; index checks
// raise IndexOutOfBoundsException unless index < Size (so Insert at the
// count is refused; InsertElementAt appends). IndexOf and LastIndexOf look
// for the very pointer first, then for an element whose Equals is true.
template <class T>
class Vector : public Object, public List<T>, public Iterable<T>, public VectorBase<T*> {
  using Base = VectorBase<T*>;

 public:
  explicit Vector(uint32_t capacity = 0, uint32_t step = 5) : Base(capacity, step) {}
  static Vector* Create(uint32_t capacity, uint32_t step) { return new Vector(capacity, step); }

  // Same elements in order, the same step, capacity the count, count 0.
  Object* Clone() override {
    auto* copy = new Vector(Base::Count(), Base::GrowthStep());
    for (uint32_t i = 0; i < Base::Count(); i++) copy->Base::InsertAt(Base::At(i), i);
    return copy;
  }

  bool Add(T* element) override {
    Base::InsertAt(element, 0xFFFFFFFF);
    m_modCount++;
    return true;
  }
  bool AddAll(Collection<T>* other) override {
    Each(other, [this](T* e) { Base::InsertAt(e, 0xFFFFFFFF); });
    m_modCount++;
    return true;
  }
  void Clear() override {
    Base::Clear();
    m_modCount = 0;
  }
  bool Contains(T* element) override { return IndexOf(element) != 0xFFFFFFFF; }
  bool ContainsAll(Collection<T>* other) override {
    bool all = true;
    Each(other, [&](T* e) { all = all && Contains(e); });
    return all;
  }
  Iterator<T>* GetIterator() override { return new VectorIterator<T>(this, 0); }
  bool Remove(T* element) override {
    uint32_t i = IndexOf(element);
    return i != 0xFFFFFFFF && Base::RemoveAt(i);
  }
  bool RemoveAll(Collection<T>* other) override {
    Each(other, [this](T* e) { Remove(e); });
    return true;
  }
  bool RetainAll(Collection<T>* other) override {
    Iterator<T>* it = GetIterator();
    while (it->HasNext()) {
      if (!other->Contains(it->Next())) it->Remove();
    }
    delete it;
    return true;
  }
  bool IsEmpty() override { return Base::Count() == 0; }
  uint32_t Size() override { return Base::Count(); }
  T** ToArray(T** array) override {
    for (uint32_t i = 0; i < Base::Count(); i++) array[i] = Base::At(i);
    return array;
  }
  T** ToArray() override {
    return ToArray(static_cast<T**>(Allocate(static_cast<size_t>(Base::Count()) * sizeof(T*))));
  }

  bool Insert(uint32_t index, T* element) override {
    CheckIndex(index);
    Base::InsertAt(element, index);
    m_modCount++;
    return true;
  }
  bool InsertAll(uint32_t index, Collection<T>* other) override {
    CheckIndex(index);
    Each(other, [&](T* e) { Base::InsertAt(e, index++); });
    m_modCount++;
    return true;
  }
  T* Get(uint32_t index) override {
    CheckIndex(index);
    return Base::At(index);
  }
  T* Set(uint32_t index, T* element) override {
    CheckIndex(index);
    T* previous = Base::At(index);
    Base::At(index) = element;
    return previous;
  }
  uint32_t IndexOf(T* element) override {
    uint32_t n = Base::Count();
    for (uint32_t i = 0; i < n; i++) {
      if (Base::At(i) == element) return i;
    }
    if (element == nullptr) return 0xFFFFFFFF;
    for (uint32_t i = 0; i < n; i++) {
      if (Base::At(i) != nullptr && EqualObjects(Base::At(i), element)) return i;
    }
    return 0xFFFFFFFF;
  }
  uint32_t LastIndexOf(T* element) override {
    for (uint32_t i = Base::Count(); i-- > 0;) {
      if (Base::At(i) == element) return i;
    }
    if (element == nullptr) return 0xFFFFFFFF;
    for (uint32_t i = Base::Count(); i-- > 0;) {
      if (Base::At(i) != nullptr && EqualObjects(Base::At(i), element)) return i;
    }
    return 0xFFFFFFFF;
  }
  ListIterator<T>* GetListIterator(uint32_t index) override {
    CheckIndex(index);
    return new VectorIterator<T>(this, index);
  }
  bool RemoveAt(uint32_t index) override {
    CheckIndex(index);
    Base::RemoveAt(index);
    m_modCount++;
    return true;
  }
  // An independent vector of the elements from..to (exclusive).
  List<T>* SubList(uint32_t from, uint32_t to) override {
    CheckIndex(from);
    CheckIndex(to - 1);
    auto* sub = new Vector(0, 5);
    for (uint32_t i = from; i < to; i++) sub->Base::InsertAt(Base::At(i), 0xFFFFFFFF);
    return sub;
  }
  void Sort(Comparator<T>* comparator, uint32_t from, uint32_t to) override {
    if (from >= to) return;
    CheckIndex(from);
    CheckIndex(to - 1);
    uint32_t n = to - from;
    auto** scratch = static_cast<T**>(Allocate(static_cast<size_t>(n) * sizeof(T*)));
    for (uint32_t i = 0; i < n; i++) scratch[i] = Base::At(from + i);
    Base::MergeSort(comparator, scratch, Base::Storage() + from, n);
    Free(scratch);
  }
  void Sort(Comparator<T>* comparator) override { Sort(comparator, 0, Base::Count()); }

  // At the index when it is below the count, else at the end.
  virtual bool InsertElementAt(uint32_t index, T* element) {
    Base::InsertAt(element, index < Base::Count() ? index : 0xFFFFFFFF);
    m_modCount++;
    return true;
  }
  // Null past the end.
  virtual T* ElementAt(uint32_t index) { return index < Base::Count() ? Base::At(index) : nullptr; }
  // NoSuchElementException when empty.
  virtual T* LastElement() {
    if (Base::Count() == 0) throw new NoSuchElementException();
    return Base::At(Base::Count() - 1);
  }
  virtual void SetSize(uint32_t n) {
    Base::EnsureCapacity(n);
    while (Base::Count() > n) RemoveAt(Base::Count() - 1);
    while (Base::Count() < n) Add(nullptr);
  }

  uint32_t ModificationCount() const { return m_modCount; }
  using Base::Capacity;
  using Base::Count;
  using Base::GrowthStep;

 private:
  void CheckIndex(uint32_t index) {
    if (index >= Base::Count()) throw new IndexOutOfBoundsException(THROW_AT, nullptr);
  }
  // The element's own Equals (the virtual operation, not an overload of its class).
  static bool EqualObjects(T* element, T* other) {
    return static_cast<Object*>(element)->Equals(static_cast<Object*>(other));
  }
  template <class F>
  static void Each(Collection<T>* other, F f) {
    Iterator<T>* it = other->GetIterator();
    while (it->HasNext()) f(it->Next());
    delete it;
  }

  uint32_t m_modCount = 0;
};

// Fail-fast: every checked step compares the vector's modification count
// with the one it last took.
template <class T>
class VectorIterator : public Object, public ListIterator<T> {
 public:
  VectorIterator(Vector<T>* vector, uint32_t cursor)
      : m_vector(vector), m_expected(vector->ModificationCount()), m_cursor(cursor) {}

  bool HasNext() override {
    CheckModification();
    return m_cursor != m_vector->Size();
  }
  T* Next() override {
    CheckModification();
    if (m_cursor >= m_vector->Size()) {
      CheckModification();
      throw new NoSuchElementException();
    }
    T* element = m_vector->Get(m_cursor);
    m_last = m_cursor++;
    return element;
  }
  void Remove() override {
    if (m_last == kNone) throw new IllegalStateException();
    CheckModification();
    if (m_last >= m_vector->Size()) throw new ConcurrentModificationException();
    m_vector->RemoveAt(m_last);
    if (m_last < m_cursor) m_cursor--;
    m_last = kNone;
    m_expected = m_vector->ModificationCount();
  }
  // Inserts at the cursor; at the end (cursor = count) the insertion is
  // refused as an index out of range, which fails as a concurrent change
  // (the cursor has moved already).
  void Add(T* element) override {
    uint32_t at = m_cursor++;
    if (at >= m_vector->Size()) throw new ConcurrentModificationException();
    m_vector->Insert(at, element);
    m_last = kNone;
    m_expected = m_vector->ModificationCount();
  }
  bool HasPrevious() override {
    CheckModification();
    return m_cursor != 0;
  }
  uint32_t NextIndex() override { return m_cursor; }
  T* Previous() override {
    CheckModification();
    if (m_cursor == 0 || m_cursor - 1 >= m_vector->Size()) {
      CheckModification();
      throw new NoSuchElementException();
    }
    T* element = m_vector->Get(m_cursor - 1);
    m_last = --m_cursor;
    return element;
  }
  uint32_t PreviousIndex() override { return m_cursor - 1; }
  void Set(T* element) override {
    if (m_last == kNone) throw new IllegalStateException();
    CheckModification();
    if (m_last >= m_vector->Size()) throw new ConcurrentModificationException();
    m_vector->Set(m_last, element);
    m_expected = m_vector->ModificationCount();
  }

  void CheckModification() {
    if (m_vector->ModificationCount() != m_expected) throw new ConcurrentModificationException();
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  Vector<T>* m_vector;
  uint32_t m_expected;
  uint32_t m_cursor;
  uint32_t m_last = kNone;
};

}  // namespace Atomic
