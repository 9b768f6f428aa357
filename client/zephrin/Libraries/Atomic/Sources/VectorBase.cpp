// The storage behind VectorBase and FermelVector.
#include <cstring>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicEnvironment.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicVectorBase.h"

namespace Atomic::Private {

namespace {

char* At(const VectorStorage& v, uint32_t i, size_t size) { return static_cast<char*>(v.storage) + i * size; }

}  // namespace

// The block holds one element more than the capacity, kept zero, so that a zero element follows
// the last one. A capacity of 0 allocates nothing until the first insertion.
void StorageInit(VectorStorage& v, uint32_t capacity, uint32_t step, size_t size) {
  v.count = 0;
  v.step = step;
  v.capacity = 0;
  v.storage = nullptr;
  if (capacity > 0) {
    v.storage = Allocate((capacity + 1) * size);
    std::memset(v.storage, 0, (capacity + 1) * size);
    v.capacity = capacity;
  }
}

void StorageEnsureCapacity(VectorStorage& v, uint32_t n, size_t size) {
  if (v.capacity >= n) return;
  // Growth is by the requested count plus the step: needing 5 with a step of 10 gives a capacity
  // of 15 in a block of 16 slots.
  uint32_t capacity = n + v.step;
  size_t bytes = (static_cast<size_t>(capacity) + 1) * size;
  v.storage = v.storage != nullptr ? Reallocate(v.storage, bytes) : Allocate(bytes);
  // Everything past the live elements is cleared, since neither fresh nor enlarged memory can be
  // counted on to be zero.
  std::memset(At(v, v.count, size), 0, bytes - v.count * size);
  v.capacity = capacity;
}

uint32_t StorageInsertAt(VectorStorage& v, const void* element, uint32_t index, size_t size) {
  // An index past the end appends, so the return value tells where the element really went.
  if (index > v.count) index = v.count;
  // The element must not lie inside this storage, because growing or shifting can move it before
  // it is copied.
  StorageEnsureCapacity(v, v.count + 1, size);
  std::memmove(At(v, index + 1, size), At(v, index, size), (v.count - index) * size);
  std::memcpy(At(v, index, size), element, size);
  v.count++;
  std::memset(At(v, v.count, size), 0, size);
  return index;
}

bool StorageRemoveAt(VectorStorage& v, uint32_t index, size_t size) {
  if (index >= v.count) return false;
  std::memmove(At(v, index, size), At(v, index + 1, size), (v.count - index - 1) * size);
  v.count--;
  std::memset(At(v, v.count, size), 0, size);
  // Removing the last element frees the block, so the next insertion allocates again; the step is
  // kept.
  if (v.count == 0) StorageClear(v);
  return true;
}

void StorageClear(VectorStorage& v) {
  v.count = 0;
  if (v.storage != nullptr) Free(v.storage);
  v.storage = nullptr;
  v.capacity = 0;
}

// Sorts pointers in place and keeps equal elements in their order. The scratch array needs room
// for n pointers, and its contents on entry do not matter.
void MergeSort(CompareFunction compare, void* context, void** scratch, void** range, uint32_t n) {
  if (n < 7) {
    for (uint32_t i = 1; i < n; i++) {
      for (uint32_t j = i; j > 0 && compare(context, range[j - 1], range[j]) > 0; j--) {
        void* t = range[j];
        range[j] = range[j - 1];
        range[j - 1] = t;
      }
    }
    return;
  }
  uint32_t m = n / 2;
  MergeSort(compare, context, scratch, range, m);
  MergeSort(compare, context, scratch + m, range + m, n - m);
  // If the halves already meet in order, the merge is skipped.
  if (compare(context, range[m - 1], range[m]) <= 0) return;
  std::memcpy(scratch, range, n * sizeof(void*));
  uint32_t left = 0, right = m;
  for (uint32_t k = 0; k < n; k++) {
    // Testing right first keeps scratch[right] from being read past the end; on a tie the left
    // element wins, which keeps the sort stable.
    if (right >= n || (left < m && compare(context, scratch[left], scratch[right]) <= 0)) {
      range[k] = scratch[left++];
    } else {
      range[k] = scratch[right++];
    }
  }
}

// Compares addresses, not contents, and gives the first match.
uint32_t PointerVector::Find(const void* element) const {
  for (uint32_t i = 0; i < Count(); i++) {
    if (At(i) == element) return i;
  }
  return 0xFFFFFFFF;
}

bool PointerVector::RemoveAt(uint32_t index, void** removed) {
  if (index >= Count()) return false;
  if (removed != nullptr) *removed = At(index);
  return VectorBase<void*>::RemoveAt(index);
}

// When nothing is found, Find returns 0xFFFFFFFF, which RemoveAt rejects as out of range, so the
// result is false.
bool PointerVector::Remove(const void* element) { return RemoveAt(Find(element), nullptr); }

}  // namespace Atomic::Private
