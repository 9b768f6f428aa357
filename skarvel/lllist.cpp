/*
 * Links records into and out of lists through the header they begin with, allocating nothing
 * itself. Appending and inserting only rewire neighbours, while removal also frees the record and,
 * by recursion, the sublists held in its slots. Freeing a whole list is removal of its head until
 * none is left.
 */
#include "skarvel/lllist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void llInitLink(void* element, size_t size) { std::memset(element, 0, size); }

llLink* llAddLink(llLink** head, llLink* element) {
  element->Next = nullptr;
  if (!*head) {
    element->Prev = nullptr;
    *head = element;
    return element;
  }
  // The walk visits each record, so llInsertAfter is the cheaper call when the tail is known.
  llLink* tail = *head;
  while (tail->Next) tail = tail->Next;
  tail->Next = element;
  element->Prev = tail;
  return element;
}

llLink* llInsertAfter(llLink* after, llLink* element) {
  if (!after) return nullptr;
  element->Prev = after;
  element->Next = after->Next;
  // Must run before after->Next is overwritten, as it still needs the old neighbour.
  if (after->Next) after->Next->Prev = element;
  after->Next = element;
  return element;
}

llLink* llInsertBefore(llLink** head, llLink* before, llLink* element) {
  if (!before) {
    if (*head) return nullptr;
    element->Prev = element->Next = nullptr;
    *head = element;
    return element;
  }
  element->Next = before;
  element->Prev = before->Prev;
  if (before->Prev)
    before->Prev->Next = element;
  else
    *head = element;
  before->Prev = element;
  return element;
}

void llAddLocalPtr2Link(llLink* element, void* block) {
  for (int k = 0; k < 3; ++k) {
    if (!element->LocalPtr[k]) {
      element->LocalPtr[k] = block;
      element->LocalPtrFlags &= ~llListSlotFlag(k);
      return;
    }
  }
  std::fputs("ASSERT llAddLocalPtr2Link() passed the max local ptr list. Memory leak detected\n", stderr);
}

llLink* llRemoveLink(llLink** head, llLink* element) {
  if (!element) return nullptr;
  // Read before the record is freed, because it is also the return value.
  llLink* next = element->Next;
  if (element->Prev)
    element->Prev->Next = next;
  else if (*head == element)
    *head = next;
  if (next) next->Prev = element->Prev;
  for (int k = 0; k < 3; ++k) {
    void* p = element->LocalPtr[k];
    if (!p) continue;
    if (element->LocalPtrFlags & llListSlotFlag(k)) {
      // Each call frees the head of the sublist and returns its successor.
      llLink* sub = static_cast<llLink*>(p);
      while (sub) sub = llRemoveLink(&sub, sub);
    } else {
      std::free(p);
    }
  }
  std::free(element);
  return next;
}

int llFreeList(llLink** head) {
  if (!*head) return 0;
  while (*head) llRemoveLink(head, *head);
  return 1;
}
