// Working memory of the large passes (sorts, scatters, inversions): memory
// each pass writes before it reads it, so a large room is asked for in huge
// pages, where faulting it in page by page would cost about as much as the
// pass itself, and a freed large room is kept for the next pass (a few, a
// bounded total), already faulted in.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

// Gives a room of work_room_bytes back (null: nothing).
void work_room_free(void* p);

struct FreeRoom {
  void operator()(void* p) const { work_room_free(p); }
};
template <class T>
using WorkRoom = std::unique_ptr<T[], FreeRoom>;

// bytes of uninitialised memory (a kept room holds an earlier pass's
// bytes); throws std::bad_alloc.
void* work_room_bytes(std::size_t bytes);
// The large rooms kept for reuse and their bytes, after freeing them all
// when drop (tests).
std::size_t work_rooms_kept(std::size_t* bytes, bool drop = false);

template <class T>
WorkRoom<T> work_room(std::size_t n) {
  return WorkRoom<T>(static_cast<T*>(work_room_bytes(n * sizeof(T))));
}
