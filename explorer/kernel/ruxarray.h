// The growable array of interface pointers every kernel collection keeps
// its children in, with a mark byte per entry, and the enumerator over a
// copy of it. Not locked: its owner's lock guards it.
#pragma once

#include <vector>

#include "explorer/kernel/ruxkernel.h"

// Marks.
constexpr BYTE RUX_MARK_UNMARKED = 0, RUX_MARK_KEPT = 1, RUX_MARK_NEW = 2;
// SetMarks arguments besides an index.
constexpr LONG RUX_MARKS_ALL_UNMARKED = -1, RUX_MARKS_ALL_KEPT = -2;

class CRuxArray {
 public:
  // Every array holds one lock on the kernel module while it lives.
  CRuxArray();
  // A copy (empty on a short memory).
  CRuxArray(const CRuxArray& source, bool keepMarks);
  ~CRuxArray();
  CRuxArray(const CRuxArray&) = delete;
  CRuxArray& operator=(const CRuxArray&) = delete;

  // Clear, then every item of source (marks copied, or all new).
  HRESULT Assign(const CRuxArray& source, bool keepMarks);
  // Appends with mark new (E_OUTOFMEMORY, unchanged, when it cannot grow).
  HRESULT Add(IUnknown* item);
  // The item AddRef'd; DISP_E_BADINDEX and null outside 0..count-1.
  HRESULT Item(LONG index, IUnknown** out) const;
  // S_OK and the first equal pointer's index, else S_FALSE and -1.
  HRESULT IndexOf(IUnknown* item, LONG* out) const;
  HRESULT RemoveAt(LONG index);
  // S_FALSE when absent, E_INVALIDARG for null.
  HRESULT Remove(IUnknown* item);
  void Clear();
  // RUX_MARKS_ALL_UNMARKED, RUX_MARKS_ALL_KEPT, or one index kept.
  HRESULT SetMarks(LONG which);
  HRESULT Mark(IUnknown* item);
  // Drops every unmarked item unless it is a GhostUncommitted catalog object.
  void Sweep();
  // fn(item, context) in order until it answers non-zero.
  void ForEach(int (*fn)(IUnknown*, void*), void* context) const;
  // For unmarked (new) items: a non-zero answer marks the item kept.
  void ForEachUnmarked(int (*fn)(IUnknown*, void*), void* context);
  void ForEachNew(int (*fn)(IUnknown*, void*), void* context);
  // Sorts the items (the marks stay where they are).
  void Sort(int (*compare)(const void*, const void*));
  // An enumerator over a copy.
  HRESULT NewEnum(IUnknown** out) const;

  LONG Count() const { return m_count; }
  LONG Capacity() const { return m_capacity; }
  BYTE MarkAt(LONG index) const { return m_marks[static_cast<size_t>(index)]; }
  IUnknown* At(LONG index) const { return m_items[static_cast<size_t>(index)]; }

 private:
  bool Grow();
  std::vector<IUnknown*> m_items;  // sized to the capacity
  std::vector<BYTE> m_marks;
  LONG m_count = 0;
  LONG m_capacity = 0;
};
