// Enumerators over a copy of items.
#include <memory>
#include <vector>

#include "platform/com/comimpl.h"

namespace {

struct VariantTraits {
  static const IID& iid() { return IID_IEnumVARIANT; }
  static HRESULT copy(VARIANT* to, const VARIANT& from) {
    VariantInit(to);
    return VariantCopy(to, &from);
  }
  static void release(VARIANT& v) { VariantClear(&v); }
};

struct ConnectionTraits {
  static const IID& iid() { return IID_IEnumConnections; }
  static HRESULT copy(CONNECTDATA* to, const CONNECTDATA& from) {
    *to = from;
    if (to->pUnk != nullptr) to->pUnk->AddRef();
    return S_OK;
  }
  static void release(CONNECTDATA& c) { ComRelease(c.pUnk); }
};

struct PointTraits {
  static const IID& iid() { return IID_IEnumConnectionPoints; }
  static HRESULT copy(IConnectionPoint** to, IConnectionPoint* from) {
    *to = from;
    if (from != nullptr) from->AddRef();
    return S_OK;
  }
  static void release(IConnectionPoint*& p) { ComRelease(p); }
};

// The items of an enumerator and its clones.
template <class Item, class Traits>
struct Items {
  std::vector<Item> v;
  Items() = default;
  Items(const Items&) = delete;
  Items& operator=(const Items&) = delete;
  ~Items() {
    for (Item& i : v) Traits::release(i);
  }
};

template <class I, class Item, class Traits>
class Enumerator : public ComObjectRoot, public I {
 public:
  using Shared = std::shared_ptr<Items<Item, Traits>>;
  Enumerator(Shared items, size_t position) : m_items(std::move(items)), m_position(position) {}

  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<Enumerator, I>(Traits::iid()), {nullptr, nullptr}};
    return rows;
  }

  HRESULT Next(ULONG count, Item* out, ULONG* fetched) override {
    if (fetched != nullptr) *fetched = 0;
    if (out == nullptr || (count > 1 && fetched == nullptr)) return E_INVALIDARG;
    ULONG n = 0;
    for (; n < count && m_position < m_items->v.size(); ++n, ++m_position) {
      HRESULT hr = Traits::copy(&out[n], m_items->v[m_position]);
      if (FAILED(hr)) {
        for (ULONG k = 0; k < n; ++k) Traits::release(out[k]);
        return hr;
      }
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    size_t left = m_items->v.size() - m_position;
    m_position += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    m_position = 0;
    return S_OK;
  }
  HRESULT Clone(I** copy) override {
    if (copy == nullptr) return E_POINTER;
    return ComObject<Enumerator, ComAtomicCount>::Create(nullptr, nullptr, Traits::iid(),
                                                         reinterpret_cast<void**>(copy), m_items, m_position);
  }

 private:
  Shared m_items;
  size_t m_position;
};

template <class I, class Item, class Traits, class From>
HRESULT makeEnum(const From* items, ULONG count, I** e) {
  if (e == nullptr) return E_POINTER;
  *e = nullptr;
  if (items == nullptr && count > 0) return E_INVALIDARG;
  using E = Enumerator<I, Item, Traits>;
  typename E::Shared shared;
  try {
    shared = std::make_shared<Items<Item, Traits>>();
    shared->v.reserve(count);
    for (ULONG i = 0; i < count; ++i) {
      Item item;
      HRESULT hr = Traits::copy(&item, items[i]);
      if (FAILED(hr)) return hr;
      shared->v.push_back(item);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return ComObject<E, ComAtomicCount>::Create(nullptr, nullptr, Traits::iid(), reinterpret_cast<void**>(e),
                                              std::move(shared), size_t{0});
}

}  // namespace

HRESULT ComCreateVariantEnum(const VARIANT* items, ULONG count, IEnumVARIANT** e) {
  return makeEnum<IEnumVARIANT, VARIANT, VariantTraits>(items, count, e);
}

HRESULT ComCreateVariantEnumFromArray(SAFEARRAY* array, IEnumVARIANT** e) {
  if (e == nullptr) return E_POINTER;
  *e = nullptr;
  VARTYPE vt;
  if (FAILED(SafeArrayGetVartype(array, &vt))) return E_INVALIDARG;
  ULONG count = array->rgsabound[0].cElements;
  std::vector<VARIANT> items;
  try {
    items.resize(count);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  auto* texts = static_cast<BSTR*>(array->pvData);
  for (ULONG i = 0; i < count; ++i) {
    VariantInit(&items[i]);
    items[i].vt = VT_BSTR;
    items[i].bstrVal = texts[i];  // borrowed: the enumerator copies
  }
  return ComCreateVariantEnum(items.data(), count, e);
}

HRESULT ComCreateConnectionEnum(const CONNECTDATA* items, ULONG count, IEnumConnections** e) {
  return makeEnum<IEnumConnections, CONNECTDATA, ConnectionTraits>(items, count, e);
}

HRESULT ComCreateConnectionPointEnum(IConnectionPoint* const* items, ULONG count, IEnumConnectionPoints** e) {
  return makeEnum<IEnumConnectionPoints, IConnectionPoint*, PointTraits>(items, count, e);
}
