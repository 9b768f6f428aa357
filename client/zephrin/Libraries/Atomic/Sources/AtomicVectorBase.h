// The storage of the library's vectors: VectorBase (of pointers, the storage
// part of Atomic::Vector and of the environment's lists) and FermelVector (of
// plain values, the module cleanup list). Storage holds capacity + 1
// elements, the one behind the last kept zero; it comes from the
// environment's Allocate and grows to the needed count plus the growth step
// (not by doubling). A vector that becomes empty drops its storage.
#pragma once

#include <type_traits>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicObject.h"

namespace Atomic {

namespace Private {
// The one implementation behind both: storage of elements of size bytes.
struct VectorStorage {
  uint32_t count;
  void* storage;
  uint32_t capacity;
  uint32_t step;
};
void StorageInit(VectorStorage& v, uint32_t capacity, uint32_t step, size_t size);
void StorageEnsureCapacity(VectorStorage& v, uint32_t n, size_t size);
// Index above the count (WholeText among them) appends; returns the index used.
uint32_t StorageInsertAt(VectorStorage& v, const void* element, uint32_t index, size_t size);
// False when index is not below the count.
bool StorageRemoveAt(VectorStorage& v, uint32_t index, size_t size);
void StorageClear(VectorStorage& v);
// The stable merge sort of n pointers in place, scratch holding n: insertion
// sort below 7, halves sorted, nothing more when they are already in order,
// else merged back from the scratch (left head taken on ties).
using CompareFunction = int32_t (*)(void* context, void* a, void* b);
void MergeSort(CompareFunction compare, void* context, void** scratch, void** range, uint32_t n);
}  // namespace Private

// Fields count, storage, capacity, growth step, in that order.
template <class T>
class VectorBase : public GarbageCollected {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  VectorBase(uint32_t capacity, uint32_t step) { Private::StorageInit(m_v, capacity, step, sizeof(T)); }
  VectorBase(const VectorBase&) = delete;
  VectorBase& operator=(const VectorBase&) = delete;
  ~VectorBase() { Private::StorageClear(m_v); }

  uint32_t Count() const { return m_v.count; }
  uint32_t Capacity() const { return m_v.capacity; }
  uint32_t GrowthStep() const { return m_v.step; }
  T* Storage() const { return static_cast<T*>(m_v.storage); }
  T& At(uint32_t i) const { return Storage()[i]; }

  void EnsureCapacity(uint32_t n) { Private::StorageEnsureCapacity(m_v, n, sizeof(T)); }
  uint32_t InsertAt(const T& element, uint32_t index) { return Private::StorageInsertAt(m_v, &element, index, sizeof(T)); }
  bool RemoveAt(uint32_t index) { return Private::StorageRemoveAt(m_v, index, sizeof(T)); }
  void Clear() { Private::StorageClear(m_v); }
  // The pointers range[0..n) sorted in place, stable; scratch holds n.
  template <class C>
  static void MergeSort(C* comparator, T* scratch, T* range, uint32_t n) {
    static_assert(std::is_pointer_v<T>);
    Private::MergeSort(
        [](void* c, void* a, void* b) {
          return static_cast<C*>(c)->Compare(static_cast<T>(a), static_cast<T>(b));
        },
        comparator, reinterpret_cast<void**>(scratch), reinterpret_cast<void**>(range), n);
  }

 protected:
  Private::VectorStorage m_v;
};

// A vector of plain values. Insert at an index past the end (0xFFFFFFFF
// among them) appends.
template <class T>
class FermelVector : public Object {
 public:
  FermelVector(uint32_t capacity, uint32_t step) : m_base(capacity, step) {}
  // A new vector with a copy of the entries (capacity the count).
  Object* Clone() override {
    auto* copy = new FermelVector<T>(m_base.Count(), m_base.GrowthStep());
    for (uint32_t i = 0; i < m_base.Count(); i++) copy->m_base.InsertAt(m_base.At(i), i);
    return copy;
  }

  uint32_t Count() const { return m_base.Count(); }
  uint32_t Capacity() const { return m_base.Capacity(); }
  T* Storage() const { return m_base.Storage(); }
  T& At(uint32_t i) const { return m_base.At(i); }
  uint32_t Insert(const T& value, uint32_t index = 0xFFFFFFFF) { return m_base.InsertAt(value, index); }
  bool RemoveAt(uint32_t index) { return m_base.RemoveAt(index); }
  void EnsureCapacity(uint32_t n) { m_base.EnsureCapacity(n); }
  void Clear() { m_base.Clear(); }

 private:
  VectorBase<T> m_base;
};

}  // namespace Atomic
