/*
 * Finds, loads and creates saved connections by trying the keys "1" to "19" in the dictionary,
 * where a successful Get means that the number is taken. A provider is always attached to its key
 * and section before it is loaded or persisted. GetFirstProvider and GetNextProvider share
 * m_current, the number last found, and Init has to supply the dictionary first.
 */
#include "controls/skarconnect/enumdataprovider.h"

namespace {

ComPtr<IXString> keyOf(LONG n) { return ComPtr<IXString>(XStringFormat(u"%d", static_cast<int>(n)), false); }

}  // namespace

CEnumDataProvider::~CEnumDataProvider() {
  ComRelease(m_dictionary);
  ComRelease(m_section);
}

const ComInterfaceEntry* CEnumDataProvider::Interfaces() {
  static const ComInterfaceEntry rows[] = {
      ComEntry<CEnumDataProvider, IEnumDataProvider>(IID_IEnumDataProvider), {nullptr, nullptr}};
  return rows;
}

HRESULT CEnumDataProvider::MakeProvider(IXString* key, CDataProviderObject** made) {
  HRESULT hr = CDataProviderObject::New(Module(), nullptr, made);
  if (FAILED(hr)) return hr;
  (*made)->Attach(key, m_section, m_dictionary);
  return S_OK;
}

HRESULT CEnumDataProvider::FindFrom(LONG start, IDataProvider** out) {
  // With 2 and 5 stored, the first call finds 2 and the next one 5. The one after that tries 6 to
  // 19 and returns S_FALSE with m_current still 5. A start of 20 skips the loop altogether.
  for (LONG n = start; n <= kLastNumber; ++n) {
    ComPtr<IXString> key = keyOf(n);
    if (key.get() == nullptr) return E_OUTOFMEMORY;
    ComPtr<IUnknown> value;
    if (FAILED(m_dictionary->Get(m_section, key.get(), value.out()))) continue;
    CDataProviderObject* made = nullptr;
    HRESULT hr = MakeProvider(key.get(), &made);
    if (FAILED(hr)) return hr;
    made->Load();
    m_current = n;
    *out = made;
    return S_OK;
  }
  return S_FALSE;
}

HRESULT CEnumDataProvider::GetFirstProvider(IDataProvider** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (m_dictionary == nullptr) return E_FAIL;
  // FindFrom moves this on only when it finds something, so after an empty search the next call
  // starts at 2. Without any first call it starts at 1, as m_current begins at 0.
  m_current = 1;
  return FindFrom(1, out);
}

HRESULT CEnumDataProvider::GetNextProvider(IDataProvider** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (m_dictionary == nullptr) return E_FAIL;
  return FindFrom(m_current + 1, out);
}

HRESULT CEnumDataProvider::GetNewProvider(IDataProvider** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (m_dictionary == nullptr) return E_FAIL;
  // Gaps are filled first: with 1 and 3 stored, the new provider gets 2. m_current is left alone,
  // so a walk in progress keeps its place.
  for (LONG n = 1; n <= kLastNumber; ++n) {
    ComPtr<IXString> key = keyOf(n);
    if (key.get() == nullptr) return E_OUTOFMEMORY;
    ComPtr<IUnknown> value;
    if (SUCCEEDED(m_dictionary->Get(m_section, key.get(), value.out()))) continue;
    CDataProviderObject* made = nullptr;
    HRESULT hr = MakeProvider(key.get(), &made);
    if (FAILED(hr)) return hr;
    made->Persist();
    *out = made;
    return S_OK;
  }
  return E_FAIL;
}

HRESULT CEnumDataProvider::Init(IUnknown* dictionary, IXString* context) {
  if (dictionary == nullptr) return E_POINTER;
  IXDictionary* d = nullptr;
  // The reference from QueryInterface is the one kept in m_dictionary. On failure the function
  // returns before touching the members, so an earlier dictionary and section stay in use.
  if (FAILED(dictionary->QueryInterface(IID_IXDictionary, reinterpret_cast<void**>(&d))) || d == nullptr) {
    return E_FAIL;
  }
  // Taken before the old section is released, as both may be the same object.
  if (context != nullptr) context->AddRef();
  ComRelease(m_dictionary);
  ComRelease(m_section);
  m_dictionary = d;
  m_section = context;
  return S_OK;
}
