/*
 * Keeps a counted list of COM pointers in two parallel vectors, one of pointers and one of mark
 * bytes, and owns one reference per stored entry. Both vectors are sized to the capacity, so slots
 * at or past m_count are spare. A refresh is driven through the marks: set everything unmarked,
 * mark what is still found, add what is new, then let Sweep drop what stayed unmarked. NewEnum and
 * Clone hand out enumerators that walk a private copy, so later changes to the source array do not
 * show in them.
 */
#include "explorer/kernel/ruxarray.h"

#include <cstdlib>
#include <new>

#include "explorer/kernel/ruxmodule.h"

namespace {

// Capacity moves in steps of this size, in Grow and in the rounding that Assign does.
constexpr LONG kGrowth = 5;

// An enumerator over its own copy of an array; one client thread's.
class CRuxArray_EnumVariant : public ComObjectRoot, public IEnumVARIANT {
 public:
  HRESULT Init(const CRuxArray& source, LONG position) {
    m_position = position;
    return m_items.Assign(source, false);
  }
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<CRuxArray_EnumVariant, IEnumVARIANT>(IID_IEnumVARIANT),
                                             {nullptr, nullptr}};
    return rows;
  }
  // Entries that do not answer IDispatch are stepped over and not counted, so one call may advance
  // the position by more than it returns. S_FALSE means the copy ran out before count was reached.
  // The slots in items must already be initialised VARIANTs, because a slot is cleared before it
  // is filled.
  HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) override {
    if (items == nullptr) return E_POINTER;
    ULONG n = 0;
    while (n < count && m_position >= 0 && m_position < m_items.Count()) {
      IUnknown* item = nullptr;
      m_items.Item(m_position++, &item);
      IDispatch* d = nullptr;
      if (item != nullptr && SUCCEEDED(item->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)))) {
        VariantClear(&items[n]);
        items[n].vt = VT_DISPATCH;
        // The reference from QueryInterface passes to the caller's VARIANT; the one Item added is
        // dropped below.
        items[n].pdispVal = d;
        ++n;
      }
      if (item != nullptr) item->Release();
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  // Answers S_OK even when the position ends up past the last entry; the following Next then
  // returns S_FALSE with nothing fetched.
  HRESULT Skip(ULONG count) override {
    m_position += static_cast<LONG>(count);
    return S_OK;
  }
  HRESULT Reset() override {
    m_position = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT** copy) override;

 private:
  CRuxArray m_items;
  LONG m_position = 0;
};
using EnumObject = ComObject<CRuxArray_EnumVariant>;

HRESULT newEnum(const CRuxArray& items, LONG position, IEnumVARIANT** out) {
  *out = nullptr;
  EnumObject* made = nullptr;
  if (FAILED(EnumObject::New(&RuxModule(), nullptr, &made))) return E_OUTOFMEMORY;
  if (FAILED(made->Init(items, position))) {
    made->Release();
    return E_OUTOFMEMORY;
  }
  *out = made;
  return S_OK;
}

HRESULT CRuxArray_EnumVariant::Clone(IEnumVARIANT** copy) {
  if (copy == nullptr) return E_POINTER;
  return newEnum(m_items, m_position, copy);
}

}  // namespace

CRuxArray::CRuxArray() { RuxModule().Lock(); }

CRuxArray::CRuxArray(const CRuxArray& source, bool keepMarks) : CRuxArray() {
  Assign(source, keepMarks);  // on a short memory the copy stays empty
}

CRuxArray::~CRuxArray() {
  Clear();
  RuxModule().Unlock();
}

bool CRuxArray::Grow() {
  try {
    LONG capacity = m_capacity + kGrowth;
    m_items.resize(static_cast<size_t>(capacity), nullptr);
    m_marks.resize(static_cast<size_t>(capacity), RUX_MARK_NEW);
    // The capacity is raised after both resizes succeeded, so a failed one leaves Add's view of
    // the array unchanged.
    m_capacity = capacity;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Builds the copy in local vectors first, so E_OUTOFMEMORY leaves the old contents in place.
// Assigning an array to itself does nothing, and its marks stay even when keepMarks is false.
HRESULT CRuxArray::Assign(const CRuxArray& source, bool keepMarks) {
  if (&source == this) return S_OK;
  std::vector<IUnknown*> items;
  std::vector<BYTE> marks;
  try {
    items.assign(source.m_items.begin(), source.m_items.begin() + source.m_count);
    marks.assign(source.m_marks.begin(), source.m_marks.begin() + source.m_count);
    // Rounds the count up to a whole growth step: 7 entries give (7 + 4) / 5 * 5 = 10 slots, and 0
    // entries give 0.
    LONG capacity = (source.m_count + kGrowth - 1) / kGrowth * kGrowth;
    items.resize(static_cast<size_t>(capacity), nullptr);
    marks.resize(static_cast<size_t>(capacity), RUX_MARK_NEW);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (LONG i = 0; i < source.m_count; ++i) {
    // The vectors were filled by plain pointer copies; each entry needs its own reference because
    // both arrays will release it.
    items[static_cast<size_t>(i)]->AddRef();
    if (!keepMarks) marks[static_cast<size_t>(i)] = RUX_MARK_NEW;
  }
  Clear();
  m_items.swap(items);
  m_marks.swap(marks);
  m_count = source.m_count;
  m_capacity = static_cast<LONG>(m_items.size());
  return S_OK;
}

HRESULT CRuxArray::Add(IUnknown* item) {
  if (item == nullptr) return E_INVALIDARG;
  if (m_count == m_capacity && !Grow()) return E_OUTOFMEMORY;
  item->AddRef();
  m_items[static_cast<size_t>(m_count)] = item;
  m_marks[static_cast<size_t>(m_count)] = RUX_MARK_NEW;
  ++m_count;
  return S_OK;
}

HRESULT CRuxArray::Item(LONG index, IUnknown** out) const {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (index < 0 || index >= m_count) return DISP_E_BADINDEX;
  *out = m_items[static_cast<size_t>(index)];
  (*out)->AddRef();
  return S_OK;
}

// Compares raw pointers, not COM identity, so a caller must pass the same interface pointer that
// was added.
HRESULT CRuxArray::IndexOf(IUnknown* item, LONG* out) const {
  if (out == nullptr) return E_POINTER;
  for (LONG i = 0; i < m_count; ++i)
    if (m_items[static_cast<size_t>(i)] == item) {
      *out = i;
      return S_OK;
    }
  *out = -1;
  return S_FALSE;
}

HRESULT CRuxArray::RemoveAt(LONG index) {
  if (index < 0 || index >= m_count) return DISP_E_BADINDEX;
  IUnknown* gone = m_items[static_cast<size_t>(index)];
  // Closes the gap in both vectors together, so every later entry keeps its own mark.
  for (LONG i = index; i + 1 < m_count; ++i) {
    m_items[static_cast<size_t>(i)] = m_items[static_cast<size_t>(i) + 1];
    m_marks[static_cast<size_t>(i)] = m_marks[static_cast<size_t>(i) + 1];
  }
  --m_count;
  m_items[static_cast<size_t>(m_count)] = nullptr;
  // Released last, when the array is consistent again, because Release may run the object's
  // destructor.
  gone->Release();
  return S_OK;
}

HRESULT CRuxArray::Remove(IUnknown* item) {
  if (item == nullptr) return E_INVALIDARG;
  LONG index;
  if (IndexOf(item, &index) != S_OK) return S_FALSE;
  return RemoveAt(index);
}

void CRuxArray::Clear() {
  LONG n = m_count;
  // The count drops to zero first, so code that runs during a release already finds the array
  // empty.
  m_count = 0;
  for (LONG i = 0; i < n; ++i) ComRelease(m_items[static_cast<size_t>(i)]);
}

HRESULT CRuxArray::SetMarks(LONG which) {
  if (which == RUX_MARKS_ALL_UNMARKED || which == RUX_MARKS_ALL_KEPT) {
    BYTE mark = which == RUX_MARKS_ALL_UNMARKED ? RUX_MARK_UNMARKED : RUX_MARK_KEPT;
    for (LONG i = 0; i < m_count; ++i) m_marks[static_cast<size_t>(i)] = mark;
    return S_OK;
  }
  if (which < 0 || which >= m_count) return DISP_E_BADINDEX;
  m_marks[static_cast<size_t>(which)] = RUX_MARK_KEPT;
  return S_OK;
}

HRESULT CRuxArray::Mark(IUnknown* item) {
  LONG index;
  if (IndexOf(item, &index) != S_OK) return S_FALSE;
  m_marks[static_cast<size_t>(index)] = RUX_MARK_KEPT;
  return S_OK;
}

void CRuxArray::Sweep() {
  // Runs from the end, so RemoveAt shifts down just entries that were already looked at.
  for (LONG i = m_count - 1; i >= 0; --i) {
    if (m_marks[static_cast<size_t>(i)] != RUX_MARK_UNMARKED) continue;
    ComPtr<IRuxDatabaseObject> object;
    RuxObjectStatus status = RuxObjectStatusUnknown;
    if (SUCCEEDED(m_items[static_cast<size_t>(i)]->QueryInterface(IID_IRuxDatabaseObject, object.outVoid())) &&
        SUCCEEDED(object->get_ObjectStatus(&status)) && status == RuxObjectStatusGhostUncommitted)
      continue;
    RemoveAt(i);
  }
}

void CRuxArray::ForEach(int (*fn)(IUnknown*, void*), void* context) const {
  for (LONG i = 0; i < m_count; ++i)
    if (fn(m_items[static_cast<size_t>(i)], context) != 0) return;
}

void CRuxArray::ForEachUnmarked(int (*fn)(IUnknown*, void*), void* context) {
  for (LONG i = 0; i < m_count; ++i)
    if (m_marks[static_cast<size_t>(i)] == RUX_MARK_UNMARKED && fn(m_items[static_cast<size_t>(i)], context) != 0)
      m_marks[static_cast<size_t>(i)] = RUX_MARK_KEPT;
}

void CRuxArray::ForEachNew(int (*fn)(IUnknown*, void*), void* context) {
  for (LONG i = 0; i < m_count; ++i)
    if (m_marks[static_cast<size_t>(i)] == RUX_MARK_NEW && fn(m_items[static_cast<size_t>(i)], context) != 0)
      m_marks[static_cast<size_t>(i)] = RUX_MARK_KEPT;
}

void CRuxArray::Sort(int (*compare)(const void*, const void*)) {
  // The comparer receives the addresses of two array slots, so it must dereference them to reach
  // the interface pointers.
  if (m_count > 1) qsort(m_items.data(), static_cast<size_t>(m_count), sizeof(IUnknown*), compare);
}

// On failure the caller's pointer is set to null along with the error code.
HRESULT CRuxArray::NewEnum(IUnknown** out) const {
  if (out == nullptr) return E_POINTER;
  IEnumVARIANT* e = nullptr;
  HRESULT hr = newEnum(*this, 0, &e);
  *out = e;
  return hr;
}
