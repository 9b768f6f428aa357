// Working memory of the large passes (sorts, scatters, inversions): fresh
// memory written once, so a large room is asked for in huge pages, where
// faulting it in page by page would cost about as much as the pass itself.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

struct FreeRoom {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using WorkRoom = std::unique_ptr<T[], FreeRoom>;

// bytes of uninitialised memory; throws std::bad_alloc.
void* work_room_bytes(std::size_t bytes);

template <class T>
WorkRoom<T> work_room(std::size_t n) {
  return WorkRoom<T>(static_cast<T*>(work_room_bytes(n * sizeof(T))));
}
