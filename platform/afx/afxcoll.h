// Collections: CArray (checked access throws CInvalidArgException), CList
// with POSITION walking, CStringArray, CByteArray, the maps CMapPtrToPtr,
// CMapWordToPtr and CMap (POSITION walking in no stated order). Growth that outside input sizes
// (SetSize, loading) throws CMemoryException instead of std::bad_alloc.
#pragma once

#include <new>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/afx/afxarch.h"

// Archive form of an element array: strings as strings, plain data as its
// bytes, anything else through its Serialize.
template <class TYPE>
void SerializeElements(CArchive& ar, TYPE* elements, INT_PTR count) {
  // Loading fills elements that already exist, so the caller must size the array first, as
  // CArray::Serialize does.
  for (INT_PTR i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<TYPE, CString>) {
      if (ar.IsStoring()) ar << elements[i]; else ar >> elements[i];
    } else if constexpr (std::is_trivially_copyable_v<TYPE>) {
      // The memory layout of TYPE is the file format here: changing the order, size or padding of
      // its members makes older data unreadable.
      if (ar.IsStoring()) {
        ar.Write(&elements[i], sizeof(TYPE));
      } else if (ar.Read(&elements[i], sizeof(TYPE)) != sizeof(TYPE)) {
        AfxThrowArchiveException(CArchiveException::endOfFile);
      }
    } else {
      elements[i].Serialize(ar);
    }
  }
}

// A std::vector with signed indices and library exceptions. ARG_TYPE is the form in which elements
// are passed in. Growth may move the storage, so pointers from GetData and references from
// operator[] must not be kept across it.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
 public:
  CArray() = default;
  CArray(const CArray&) = default;
  CArray& operator=(const CArray&) = default;
  ~CArray() override = default;

  INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  bool IsEmpty() const { return m_data.empty(); }
  INT_PTR GetUpperBound() const { return GetSize() - 1; }

  void SetSize(INT_PTR newSize, INT_PTR growBy = -1) {
    (void)growBy;
    // Checked before the cast, which would turn -1 into a huge unsigned size. growBy has no
    // effect.
    if (newSize < 0) AfxThrowInvalidArgException();
    try {
      m_data.resize(static_cast<size_t>(newSize));
    } catch (const std::bad_alloc&) {
      AfxThrowMemoryException();
    } catch (const std::length_error&) {
      // resize reports a size beyond the vector's maximum as length_error, not bad_alloc; callers
      // see the same exception for both.
      AfxThrowMemoryException();
    }
  }
  void RemoveAll() { m_data.clear(); }
  void FreeExtra() { m_data.shrink_to_fit(); }

  const TYPE& GetAt(INT_PTR i) const { return m_data[Check(i)]; }
  TYPE& ElementAt(INT_PTR i) { return m_data[Check(i)]; }
  const TYPE& ElementAt(INT_PTR i) const { return m_data[Check(i)]; }
  void SetAt(INT_PTR i, ARG_TYPE v) { m_data[Check(i)] = v; }
  TYPE& operator[](INT_PTR i) { return ElementAt(i); }
  const TYPE& operator[](INT_PTR i) const { return GetAt(i); }
  TYPE* GetData() { return m_data.data(); }
  const TYPE* GetData() const { return m_data.data(); }

  void SetAtGrow(INT_PTR i, ARG_TYPE v) {
    if (i < 0) AfxThrowInvalidArgException();
    // Slots skipped by the growth are value-initialised: setting index 5 in an array of 3 gives
    // size 6, with elements 3 and 4 blank.
    if (i >= GetSize()) SetSize(i + 1);
    m_data[static_cast<size_t>(i)] = v;
  }
  INT_PTR Add(ARG_TYPE v) {
    Grow([&] { m_data.push_back(v); });
    return GetSize() - 1;
  }
  INT_PTR Append(const CArray& other) {
    INT_PTR at = GetSize();
    Grow([&] { m_data.insert(m_data.end(), other.m_data.begin(), other.m_data.end()); });
    // The index of the first appended element, which is the old size: appending 2 to 3 elements
    // returns 3.
    return at;
  }
  void Copy(const CArray& other) {
    if (&other != this) m_data = other.m_data;
  }
  void InsertAt(INT_PTR i, ARG_TYPE v, INT_PTR count = 1) {
    if (i < 0 || count < 0) AfxThrowInvalidArgException();
    // Inserting past the end first fills the gap: index 5 in an array of 3 adds elements 3 and 4,
    // then inserts at 5. The gap is filled even when count is 0.
    if (i > GetSize()) SetSize(i);
    Grow([&] { m_data.insert(m_data.begin() + i, static_cast<size_t>(count), v); });
  }
  void RemoveAt(INT_PTR i, INT_PTR count = 1) {
    // With 5 elements, removing 2 from index 3 is allowed and 3 is not. Removing 0 elements at the
    // very end is accepted.
    if (i < 0 || count < 0 || i + count > GetSize()) AfxThrowInvalidArgException();
    m_data.erase(m_data.begin() + i, m_data.begin() + i + count);
  }

  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar.WriteCount(static_cast<DWORD_PTR>(GetSize()));
    } else {
      DWORD_PTR n = ar.ReadCount();
      // Compares the element count with the bytes left, counting at least one byte for each
      // element. A claim of 1000000 elements with 200 bytes left thus fails before SetSize
      // allocates, provided the file can tell its size.
      ar.EnsureAvailable(n);
      SetSize(static_cast<INT_PTR>(n));
    }
    SerializeElements<TYPE>(ar, m_data.data(), GetSize());
  }

 private:
  size_t Check(INT_PTR i) const {
    // Accepts 0 to size - 1, so an empty array refuses every index.
    if (i < 0 || i >= GetSize()) AfxThrowInvalidArgException();
    return static_cast<size_t>(i);
  }
  // Runs a growing operation and turns bad_alloc into the library's memory exception.
  template <class F>
  void Grow(F f) {
    try {
      f();
    } catch (const std::bad_alloc&) {
      AfxThrowMemoryException();
    }
  }
  std::vector<TYPE> m_data;
};

class CStringArray : public CArray<CString, const CString&> {};

// Bytes; the archive form is WriteCount and the bytes themselves.
class CByteArray : public CArray<BYTE, BYTE> {
 public:
  // Gives the same bytes as the base version, but moves them as one block instead of one call for
  // each element.
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar.WriteCount(static_cast<DWORD_PTR>(GetSize()));
      if (GetSize() > 0) ar.Write(GetData(), static_cast<UINT>(GetSize()));
      return;
    }
    DWORD_PTR n = ar.ReadCount();
    // One element is one byte, so this check is exact rather than a lower bound.
    ar.EnsureAvailable(n);
    SetSize(static_cast<INT_PTR>(n));
    if (n > 0 && ar.Read(GetData(), static_cast<UINT>(n)) != n) AfxThrowArchiveException(CArchiveException::endOfFile);
  }
};
class CUIntArray : public CArray<UINT, UINT> {};

// Position of an element of a CList; null past either end.
struct __POSITION;
using POSITION = __POSITION*;

// A doubly linked list. Each node owns its successor through `next`, m_head owns the first, and
// `prev` and m_tail are plain back pointers that must be kept in step. A POSITION is a node's
// address: it survives changes elsewhere in the list and ends with the removal of its node.
template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
  struct Node {
    TYPE data;
    std::unique_ptr<Node> next;
    Node* prev = nullptr;
  };

 public:
  explicit CList(INT_PTR blockSize = 10) { (void)blockSize; }
  CList(const CList&) = delete;
  CList& operator=(const CList&) = delete;
  ~CList() override { RemoveAll(); }

  INT_PTR GetCount() const { return m_count; }
  INT_PTR GetSize() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }

  TYPE& GetHead() { return Head()->data; }
  const TYPE& GetHead() const { return Head()->data; }
  TYPE& GetTail() { return Tail()->data; }
  const TYPE& GetTail() const { return Tail()->data; }

  POSITION AddHead(ARG_TYPE v) {
    // Allocated before anything is linked, so a failure leaves the list unchanged.
    auto n = MakeNode(v);
    Node* raw = n.get();
    // The old head must learn its new predecessor before ownership of it moves into the new node.
    // In an empty list the new node is the tail as well.
    if (m_head) m_head->prev = raw;
    else m_tail = raw;
    n->next = std::move(m_head);
    m_head = std::move(n);
    ++m_count;
    return Pos(raw);
  }
  POSITION AddTail(ARG_TYPE v) {
    auto n = MakeNode(v);
    Node* raw = n.get();
    raw->prev = m_tail;
    // After the move `n` is empty, which is why the raw pointer was taken first.
    if (m_tail) m_tail->next = std::move(n);
    else m_head = std::move(n);
    m_tail = raw;
    ++m_count;
    return Pos(raw);
  }
  void AddTail(const CList& other) {
    for (Node* n = other.m_head.get(); n; n = n->next.get()) AddTail(n->data);
  }

  void RemoveAll() {
    // Unlinked one by one: a long chain must not recurse in destructors.
    while (m_head) m_head = std::move(m_head->next);
    m_tail = nullptr;
    m_count = 0;
  }
  TYPE RemoveHead() {
    Node* h = Head();
    // Copied out first, because RemoveAt destroys the node. An empty list throws in Head.
    TYPE v = h->data;
    RemoveAt(Pos(h));
    return v;
  }
  TYPE RemoveTail() {
    Node* t = Tail();
    TYPE v = t->data;
    RemoveAt(Pos(t));
    return v;
  }
  void RemoveAt(POSITION pos) {
    Node* n = NodeOf(pos);
    // The neighbour's back pointer, or m_tail, is corrected while the node still exists.
    if (n->next) n->next->prev = n->prev;
    else m_tail = n->prev;
    // Finds the one pointer that owns the node. Removing B from A, B, C sets C's prev to A and
    // moves C into A's next; that assignment destroys B, so `n` must not be used after it.
    std::unique_ptr<Node>& owner = n->prev ? n->prev->next : m_head;
    owner = std::move(n->next);
    --m_count;
  }

  POSITION GetHeadPosition() const { return Pos(m_head.get()); }
  POSITION GetTailPosition() const { return Pos(m_tail); }
  TYPE& GetNext(POSITION& pos) {
    Node* n = NodeOf(pos);
    // The position moves on before the element is returned, becoming null after the last one. A
    // caller that kept the old position can therefore remove that element and continue the walk;
    // calling with null throws.
    pos = Pos(n->next.get());
    return n->data;
  }
  const TYPE& GetNext(POSITION& pos) const {
    Node* n = NodeOf(pos);
    pos = Pos(n->next.get());
    return n->data;
  }
  TYPE& GetPrev(POSITION& pos) {
    Node* n = NodeOf(pos);
    pos = Pos(n->prev);
    return n->data;
  }
  TYPE& GetAt(POSITION pos) { return NodeOf(pos)->data; }
  const TYPE& GetAt(POSITION pos) const { return NodeOf(pos)->data; }
  void SetAt(POSITION pos, ARG_TYPE v) { NodeOf(pos)->data = v; }

  // The search starts behind `after`, so passing the last result finds the next match: in 7, 3, 7
  // the first call for 7 gives the first node, the second call the third. Null means no match.
  POSITION Find(ARG_TYPE v, POSITION after = nullptr) const {
    Node* n = after ? NodeOf(after)->next.get() : m_head.get();
    for (; n; n = n->next.get())
      if (n->data == v) return Pos(n);
    return nullptr;
  }
  // Walks from the head, so the cost grows with the index. An index out of range gives null
  // instead of an exception.
  POSITION FindIndex(INT_PTR index) const {
    if (index < 0 || index >= m_count) return nullptr;
    Node* n = m_head.get();
    while (index--) n = n->next.get();
    return Pos(n);
  }

 private:
  static POSITION Pos(Node* n) { return reinterpret_cast<POSITION>(n); }
  // Catches just a null position. The caller must make sure that the position came from this list
  // and its node has not been removed.
  static Node* NodeOf(POSITION p) {
    if (p == nullptr) AfxThrowInvalidArgException();
    return reinterpret_cast<Node*>(p);
  }
  Node* Head() const {
    if (!m_head) AfxThrowInvalidArgException();
    return m_head.get();
  }
  Node* Tail() const {
    if (!m_tail) AfxThrowInvalidArgException();
    return m_tail;
  }
  static std::unique_ptr<Node> MakeNode(ARG_TYPE v) {
    try {
      return std::unique_ptr<Node>(afx_new<Node>(Node{v, nullptr, nullptr}));
    } catch (const std::bad_alloc&) {
      AfxThrowMemoryException();
    }
  }

  std::unique_ptr<Node> m_head;
  Node* m_tail = nullptr;
  INT_PTR m_count = 0;
};

// A map of pointers to pointers. The block size is kept for callers that
// give one; storage grows as entries come.
class CMapPtrToPtr : public CObject {
 public:
  explicit CMapPtrToPtr(INT_PTR blockSize = 10) : m_blockSize(blockSize) {}
  INT_PTR GetCount() const { return static_cast<INT_PTR>(m_map.size()); }
  INT_PTR GetSize() const { return GetCount(); }
  BOOL IsEmpty() const { return m_map.empty(); }
  INT_PTR GetBlockSize() const { return m_blockSize; }
  // A missing key leaves `value` untouched, so the result must be checked first.
  BOOL Lookup(void* key, void*& value) const {
    auto at = m_map.find(key);
    if (at == m_map.end()) return FALSE;
    value = at->second;
    return TRUE;
  }
  void SetAt(void* key, void* value) { m_map[key] = value; }
  // Reading a missing key adds it with a null pointer; Lookup tests for a key without changing the
  // map.
  void*& operator[](void* key) { return m_map[key]; }
  // Drops the entry alone; what the pointers refer to is not freed.
  BOOL RemoveKey(void* key) { return m_map.erase(key) != 0; }
  void RemoveAll() { m_map.clear(); }

 private:
  INT_PTR m_blockSize;
  std::unordered_map<void*, void*> m_map;
};

// A hash map whose associations are walked by POSITION (GetStartPosition,
// GetNextAssoc) in no stated order. A position is the association's address
// (stable while it stays in the map); removing the association a position
// names makes that position invalid.
template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
 public:
  explicit CMap(INT_PTR blockSize = 10) : m_blockSize(blockSize) {}
  CMap(const CMap&) = delete;
  CMap& operator=(const CMap&) = delete;
  INT_PTR GetCount() const { return static_cast<INT_PTR>(m_map.size()); }
  INT_PTR GetSize() const { return GetCount(); }
  BOOL IsEmpty() const { return m_map.empty(); }
  INT_PTR GetBlockSize() const { return m_blockSize; }
  UINT GetHashTableSize() const { return m_hashSize; }
  // Only the announced size: the table grows as entries come.
  void InitHashTable(UINT size, BOOL = TRUE) {
    m_hashSize = size;
    m_map.reserve(size);
  }
  BOOL Lookup(ARG_KEY key, VALUE& value) const {
    auto at = m_map.find(key);
    if (at == m_map.end()) return FALSE;
    value = at->second;
    return TRUE;
  }
  void SetAt(ARG_KEY key, ARG_VALUE value) { (*this)[key] = value; }
  // A missing key is added with a value-initialised VALUE, so VALUE needs a default constructor.
  // SetAt relies on this and overwrites an existing value.
  VALUE& operator[](ARG_KEY key) {
    try {
      return m_map[key];
    } catch (const std::bad_alloc&) {
      AfxThrowMemoryException();
    }
  }
  BOOL RemoveKey(ARG_KEY key) { return m_map.erase(key) != 0; }
  void RemoveAll() { m_map.clear(); }
  POSITION GetStartPosition() const { return m_map.empty() ? nullptr : Pos(&*m_map.begin()); }
  void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const {
    if (pos == nullptr) AfxThrowInvalidArgException();
    auto* entry = reinterpret_cast<const typename Map::value_type*>(pos);
    key = entry->first;
    value = entry->second;
    // A position holds an address, not an iterator, so the entry is looked up again by its key to
    // find its successor. It must therefore still be in the map. Once this returns, `pos` names
    // the next entry and the one just delivered may be removed; adding entries during a walk can
    // rehash the table and change the order.
    auto at = m_map.find(entry->first);
    ++at;
    pos = at == m_map.end() ? nullptr : Pos(&*at);
  }

 private:
  using Map = std::unordered_map<KEY, VALUE>;
  // The const_cast serves the opaque type alone; GetNextAssoc casts back to a const entry, so keys
  // cannot be changed through a position.
  static POSITION Pos(const typename Map::value_type* entry) {
    return reinterpret_cast<POSITION>(const_cast<typename Map::value_type*>(entry));
  }
  INT_PTR m_blockSize;
  // Reported by GetHashTableSize until InitHashTable replaces it; it does not reflect the real
  // number of buckets in m_map.
  UINT m_hashSize = 17;
  Map m_map;
};

// 16-bit keys to pointers.
class CMapWordToPtr : public CMap<WORD, WORD, void*, void*> {
 public:
  explicit CMapWordToPtr(INT_PTR blockSize = 10) : CMap(blockSize) {}
};
