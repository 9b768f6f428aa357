// The intrusive doubly linked list every record list of the manager uses.
// A record begins with an `llLink`; a list is a pointer to its first record
// (null when empty). An element may own up to three heap blocks in its
// `LocalPtr` slots: a plain block is freed with `free`, a slot flagged as a
// list (`llListSlotFlag`) holds the head of a list whose elements belong to
// this one and are removed with it. Callers lock: a list is guarded by its
// owner's mutex. Elements are allocated with `malloc` (they are `free`d).
#pragma once

#include <cstddef>
#include <cstdint>

struct llLink {
  llLink* Prev;
  llLink* Next;
  void* LocalPtr[3];
  uint32_t LocalPtrFlags;
};

constexpr uint32_t llListSlotFlag(int slot) { return 1u << slot; }

// Zeroes `size` bytes of the record, its header included.
void llInitLink(void* element, size_t size);
// Appends at the tail; returns the element.
llLink* llAddLink(llLink** head, llLink* element);
// Links behind `after`; null when `after` is null.
llLink* llInsertAfter(llLink* after, llLink* element);
// Links in front of `before` (the head moves when it was the head); with a
// null `before` the element becomes the head of an empty list, else null.
llLink* llInsertBefore(llLink** head, llLink* before, llLink* element);
// Stores `block` in the first free slot as a plain block; with all three in
// use prints the ASSERT line on standard error and leaves the element alone.
void llAddLocalPtr2Link(llLink* element, void* block);
// Unlinks and frees the element with what it owns; returns its former Next
// (null for a null element).
llLink* llRemoveLink(llLink** head, llLink* element);
// Removes every element; 1, or 0 when the list was empty.
int llFreeList(llLink** head);

// A typed record of a list: `T` begins with its `llLink`.
template <typename T>
llLink* llOf(T* record) {
  return reinterpret_cast<llLink*>(record);
}
