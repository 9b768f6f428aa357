// String objects, the builder and the string resource cache.
#include "explorer/kernel/xstring/xstring.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/afx/afxres.h"

namespace {

// Holds one text in a narrow and a wide form and makes the missing form from the other on first
// request. The factories funnel into makeString, which decides who owns the memory and fills one
// form of a new object. Copying getters borrow the needed form first and then duplicate it. The
// builder edits a growable wide buffer, and its insert and append calls end in one padding
// routine. LoadXString keeps string objects per module and resource number. The cache and the lazy
// conversions share one non-recursive mutex, so code that holds it must not ask a string for a
// form.
std::atomic<ComModule*> g_module{nullptr};

// The one process-wide mutex of the lazy conversions and the cache.
std::mutex& globalLock() {
  static std::mutex m;
  return m;
}

// Counts code units up to the terminator, not characters: a surrogate pair counts as 2. The text
// must be non-null and terminated.
template <class C>
size_t unitLength(const C* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// `n` excludes the terminator, which is added here: 3 wide units take (3 + 1) * 2 = 8 bytes. With
// n = 0 the source is never read. The flag picks the allocator, and the same flag must reach
// freeText later.
template <class C>
C* heapCopy(const C* s, size_t n, bool coTaskMem) {
  size_t bytes = (n + 1) * sizeof(C);
  C* p = static_cast<C*>(coTaskMem ? CoTaskMemAlloc(bytes) : malloc(bytes));
  if (p == nullptr) return nullptr;
  if (n != 0) memcpy(p, s, n * sizeof(C));
  p[n] = 0;
  return p;
}

void freeText(void* p, bool coTaskMem) {
  if (coTaskMem) CoTaskMemFree(p);
  else free(p);
}

// A text and how its memory ends.
template <class C>
struct Form {
  // Null means this form has not been made yet. Once set it is not replaced while the object
  // lives, which is why getters can lend the pointer out.
  std::atomic<C*> text{nullptr};
  // False for literals, caller-kept texts and the shared empty text, which Release must leave
  // alone.
  bool owned = false;
  bool coTaskMem = false;
  void Release() {
    C* p = text.load();
    if (p != nullptr && owned) freeText(p, coTaskMem);
  }
};

// One object may be used from several threads: the forms are atomics that go from null to a text
// once, and each form records how its own memory ends. The two can differ, for example a borrowed
// literal in one and a malloc'd conversion in the other.
class CXString : public ComObjectRoot, public ComDispatchTable<CXString, IXString> {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<CXString, IXString>(IID_IXString),
                                             ComEntry<CXString, IDispatch>(IID_IDispatch),
                                             {nullptr, nullptr}};
    return rows;
  }
  static std::pair<const DispMember*, size_t> DispatchMembers();

  ~CXString() {
    m_a.Release();
    m_w.Release();
  }

  // Sets the form without the lock and without releasing an earlier text, so it is for a new
  // object that no other thread can see yet.
  void SetWide(OLECHAR* text, bool owned, bool coTaskMem) {
    m_w.text = text;
    m_w.owned = owned;
    m_w.coTaskMem = coTaskMem;
  }
  void SetNarrow(char* text, bool owned, bool coTaskMem) {
    m_a.text = text;
    m_a.owned = owned;
    m_a.coTaskMem = coTaskMem;
  }

  HRESULT get_Value(BSTR* out) override { return GetBStringDup(out); }
  HRESULT GetOleString(LPOLESTR* out) override { return GetUnicodeString(out); }

  // The narrow form is converted from the wide one when missing, with '?' for what cannot be
  // encoded. The pointer stays the object's property, so callers must not free it.
  HRESULT GetAsciiString(char** out) override {
    return Borrow(out, m_a, m_w, [](const OLECHAR* w) {
      return AfxUtf8FromUtf16(std::u16string_view(w, unitLength(w)), U'?');
    });
  }
  HRESULT GetUnicodeString(LPOLESTR* out) override {
    return Borrow(out, m_w, m_a, [](const char* a) { return AfxUtf16FromUtf8(std::string_view(a, strlen(a))); });
  }

  HRESULT GetOleStringDup(LPOLESTR* out) override { return WideDup(out, true); }
  HRESULT GetUnicodeStringDup(LPOLESTR* out) override { return WideDup(out, false); }

  // Borrows the narrow form first, which may create and keep it in the object, then copies it with
  // malloc. The out pointer is null on each failure after the null check.
  HRESULT GetAsciiStringDup(char** out) override {
    if (out == nullptr) return E_POINTER;
    char* a = nullptr;
    HRESULT hr = GetAsciiString(&a);
    *out = nullptr;
    if (FAILED(hr)) return hr;
    *out = heapCopy(a, strlen(a), false);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT GetBStringDup(BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    OLECHAR* w = nullptr;
    HRESULT hr = GetUnicodeString(&w);
    *out = nullptr;
    if (FAILED(hr)) return hr;
    *out = SysAllocStringLen(w, static_cast<UINT>(unitLength(w)));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // The form `mine`, made once from `other` under the global mutex when missing.
  template <class C, class D, class Convert>
  static HRESULT Borrow(C** out, Form<C>& mine, Form<D>& other, Convert convert) {
    // The first load avoids the mutex once the form exists. The second one, under the lock,
    // catches a form that another thread made while this one waited; without it two threads could
    // each store a copy, and a pointer already lent out would be replaced.
    if (out == nullptr) return E_POINTER;
    *out = mine.text.load();
    if (*out != nullptr) return S_OK;
    std::lock_guard<std::mutex> g(globalLock());
    *out = mine.text.load();
    if (*out != nullptr) return S_OK;
    const D* from = other.text.load();
    // Reached only when neither form is set. The factories always set one, using an empty text for
    // null. `*out` is already null here from the load above.
    if (from == nullptr) return E_FAIL;
    try {
      auto made = convert(from);
      C* text = heapCopy(made.data(), made.size(), false);
      if (text == nullptr) return E_OUTOFMEMORY;
      // Ownership is recorded before the pointer is published, so whoever sees the text also finds
      // the right way to free it. Conversions always come from malloc.
      mine.owned = true;
      mine.coTaskMem = false;
      mine.text.store(text);
      *out = text;
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT WideDup(LPOLESTR* out, bool coTaskMem) {
    if (out == nullptr) return E_POINTER;
    OLECHAR* w = nullptr;
    HRESULT hr = GetUnicodeString(&w);
    *out = nullptr;
    if (FAILED(hr)) return hr;
    *out = heapCopy(w, unitLength(w), coTaskMem);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  Form<char> m_a;
  Form<OLECHAR> m_w;
};

// Shared by the dispatch handlers. `object` must point at the CXString itself, since a cast from
// void* adjusts nothing. The BSTR passes to `result`, whose holder clears it; on failure `result`
// is untouched.
HRESULT textResult(void* object, VARIANT* result) {
  BSTR b = nullptr;
  HRESULT hr = static_cast<CXString*>(object)->GetBStringDup(&b);
  if (FAILED(hr)) return hr;
  result->vt = VT_BSTR;
  result->bstrVal = b;
  return S_OK;
}

std::pair<const DispMember*, size_t> CXString::DispatchMembers() {
  // The methods also accept a property get, so a late-bound caller may read them either way; Value
  // accepts only the property get.
  constexpr WORD get = DISPATCH_PROPERTYGET, call = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  // Static because the returned pair points into it. The ids are what callers pass to Invoke, so
  // the gap at 4 must stay when rows are edited.
  static const DispMember members[] = {
      {0, "Value", get, VT_BSTR, 0, {}, [](void* o, VARIANT*, VARIANT* r) { return textResult(o, r); }},
      {1, "GetOleString", call, VT_BSTR, 0, {}, [](void* o, VARIANT*, VARIANT* r) { return textResult(o, r); }},
      {2, "GetAsciiString", call, VT_BSTR, 0, {}, [](void* o, VARIANT*, VARIANT* r) { return textResult(o, r); }},
      {3, "GetUnicodeString", call, VT_BSTR, 0, {}, [](void* o, VARIANT*, VARIANT* r) { return textResult(o, r); }},
      {5, "GetOleStringDup", call, VT_BSTR, 0, {}, [](void* o, VARIANT*, VARIANT* r) { return textResult(o, r); }},
      {6, "GetAsciiStringDup", call, VT_BSTR, 0, {}, [](void* o, VARIANT*, VARIANT* r) { return textResult(o, r); }},
      {7, "GetUnicodeStringDup", call, VT_BSTR, 0, {}, [](void* o, VARIANT*, VARIANT* r) { return textResult(o, r); }},
      {8, "GetBStringDup", call, VT_BSTR, 0, {}, [](void* o, VARIANT*, VARIANT* r) { return textResult(o, r); }},
  };
  return {members, sizeof members / sizeof members[0]};
}

using XStringObject = ComObject<CXString, ComAtomicCount>;

XStringObject* newObject(ComModule* module) {
  XStringObject* made = nullptr;
  if (FAILED(XStringObject::New(module, nullptr, &made))) return nullptr;
  return made;
}

IXString* asInterface(XStringObject* made) {
  // New holds one reference through the inner unknown: hand it over as IXString.
  return made != nullptr ? static_cast<IXString*>(made) : nullptr;
}

template <class C>
IXString* makeString(const C* text, bool copy, bool owned, bool coTaskMem, ComModule* module) {
  // A shared terminator stands in for a null text. It is marked as not owned, so the destructor
  // never frees static storage.
  static const C empty[1] = {0};
  C* held;
  if (text == nullptr) {
    held = const_cast<C*>(empty);
    owned = false;
  } else if (copy) {
    held = heapCopy(text, unitLength(text), false);
    if (held == nullptr) return nullptr;
    // A copy overrides the caller's flags: even with owned = false and coTaskMem = true, the
    // malloc'd copy is owned and ends with free. The caller's own text is left to the caller.
    owned = true;
    coTaskMem = false;
  } else {
    held = const_cast<C*>(text);
  }
  XStringObject* made = newObject(module);
  if (made == nullptr) {
    // The object would have freed an owned text, so with no object it must be freed here. This
    // covers both a fresh copy and a text handed over by the caller.
    if (owned) freeText(held, coTaskMem);
    return nullptr;
  }
  if constexpr (std::is_same_v<C, char>) made->SetNarrow(held, owned, coTaskMem);
  else made->SetWide(held, owned, coTaskMem);
  return asInterface(made);
}

// ---------------------------------------------------------------- builder

class CXStringBuilder : public ComObjectRoot, public IXStringBuilder {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<CXStringBuilder, IXStringBuilder>(IID_IXStringBuilder),
                                             ComEntry<CXStringBuilder, IDispatch>(IID_IDispatch),
                                             {nullptr, nullptr}};
    return rows;
  }
  ~CXStringBuilder() { free(m_buf); }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  HRESULT get_Value(BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // An empty text answers S_OK with a null BSTR, so callers must not take null for a failure.
    if (m_length == 0) return S_OK;
    *out = SysAllocStringLen(m_buf, static_cast<UINT>(m_length));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetString(IXString** out) override {
    if (out == nullptr) return E_POINTER;
    *out = NewXString(m_buf != nullptr ? m_buf : u"");
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT AppendVariant(VARIANT value, LONG width) override { return InsertVariant(m_length, value, width); }
  HRESULT AppendObject(IDispatch* object, LONG width) override { return InsertObject(m_length, object, width); }
  HRESULT AppendOleString(LPOLESTR text, LONG width) override { return InsertOleString(m_length, text, width); }
  HRESULT AppendAsciiString(char* text, LONG width) override { return InsertAsciiString(m_length, text, width); }
  HRESULT AppendUnicodeString(LPOLESTR text, LONG width) override {
    return InsertUnicodeString(m_length, text, width);
  }

  HRESULT InsertVariant(LONG position, VARIANT value, LONG width) override {
    VARIANT text;
    VariantInit(&text);
    std::u16string s;
    // The converted BSTR is copied into `s` before VariantClear frees it. If the conversion fails,
    // `s` stays empty and Insert adds only the padding. The caller's `value` is not cleared.
    if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)) && text.vt == VT_BSTR && text.bstrVal != nullptr)
      s.assign(text.bstrVal, SysStringLen(text.bstrVal));
    VariantClear(&text);
    return Insert(position, s.data(), s.size(), width);
  }
  HRESULT InsertObject(LONG position, IDispatch* object, LONG width) override {
    std::u16string s;
    if (object == nullptr) s = u"{null}";
    else if (!XStringObjectText(object, &s)) s = u"{object}";
    return Insert(position, s.data(), s.size(), width);
  }
  HRESULT InsertOleString(LONG position, LPOLESTR text, LONG width) override {
    return Insert(position, text, text != nullptr ? unitLength(text) : 0, width);
  }
  HRESULT InsertAsciiString(LONG position, char* text, LONG width) override {
    std::u16string s = text != nullptr ? AfxUtf16FromUtf8(text) : std::u16string();
    return Insert(position, s.data(), s.size(), width);
  }
  HRESULT InsertUnicodeString(LONG position, LPOLESTR text, LONG width) override {
    return InsertOleString(position, text, width);
  }
  HRESULT Unused(LONG, LONG, LONG) override { return E_NOTIMPL; }

  HRESULT GetCapacity(LONG* out) override {
    if (out == nullptr) return E_POINTER;
    *out = m_capacity;
    return S_OK;
  }
  HRESULT Reserve(LONG characters) override {
    // S_FALSE is a success code, so callers testing FAILED carry on. Zero or a negative count on a
    // new builder also ends here and leaves the buffer null.
    if (m_capacity >= characters) return S_FALSE;
    // Keeps both characters + 8 and characters + 9 within int range.
    if (characters > INT_MAX - 9) return E_OUTOFMEMORY;
    // Allocates 8 spare characters and one for the terminator, which the capacity leaves out:
    // Reserve(10) allocates 19 and reports 18. Single-character appends thus reallocate every 9
    // characters. On failure realloc leaves the old block valid, and m_buf still points to it.
    auto* p = static_cast<OLECHAR*>(realloc(m_buf, (static_cast<size_t>(characters) + 9) * sizeof(OLECHAR)));
    if (p == nullptr) return E_OUTOFMEMORY;
    // A first block has no content, so it is terminated at once; GetString reads m_buf up to its
    // terminator.
    if (m_buf == nullptr) p[0] = 0;
    m_buf = p;
    m_capacity = characters + 8;
    return S_OK;
  }
  HRESULT GetLength(LONG* out) override {
    if (out == nullptr) return E_POINTER;
    *out = m_length;
    return S_OK;
  }
  HRESULT SetLength(LONG characters) override {
    if (characters < 0) return E_INVALIDARG;
    if (FAILED(Reserve(characters))) return E_OUTOFMEMORY;
    if (m_buf == nullptr) return S_OK;  // length 0 and nothing reserved
    // Runs only when growing: "abc" set to 5 gains two blanks, while set to 2 it skips the loop
    // and the terminator below cuts it to "ab".
    for (LONG i = m_length; i < characters; ++i) m_buf[i] = u' ';
    m_buf[characters] = 0;
    m_length = characters;
    return S_OK;
  }

 private:
  HRESULT Insert(LONG position, const OLECHAR* text, size_t n, LONG width) {
    // Widened before negating, because the most negative LONG has no positive counterpart.
    long long field = width < 0 ? -static_cast<long long>(width) : width;
    if (field < static_cast<long long>(n)) field = static_cast<long long>(n);
    // Bounds the new length to INT_MAX - 9, the most Reserve accepts, and makes the narrowing to
    // LONG below lossless. Nothing has been changed yet, so a refusal leaves the text intact.
    if (field > INT_MAX - 9 - static_cast<long long>(m_length)) return E_OUTOFMEMORY;
    LONG f = static_cast<LONG>(field);
    if (f == 0) return S_OK;
    if (FAILED(Reserve(m_length + f))) return E_OUTOFMEMORY;
    LONG p = position < 0 ? 0 : position > m_length ? m_length : position;
    // Opens a gap of f characters at the clamped position. The ranges can overlap, hence memmove.
    // This must follow Reserve, which may move the buffer.
    memmove(m_buf + p + f, m_buf + p, static_cast<size_t>(m_length - p) * sizeof(OLECHAR));
    LONG pad = f - static_cast<LONG>(n);
    OLECHAR* at = m_buf + p;
    // "ab" with width 5 gives f = 5 and pad = 3: three blanks, then "ab". Width -5 puts the blanks
    // after it. Width 1 is raised to the text's length, so pad is 0.
    if (width > 0) {
      for (LONG i = 0; i < pad; ++i) *at++ = u' ';
      if (n != 0) memcpy(at, text, n * sizeof(OLECHAR));
    } else {
      if (n != 0) memcpy(at, text, n * sizeof(OLECHAR));
      at += n;
      for (LONG i = 0; i < pad; ++i) *at++ = u' ';
    }
    m_length += f;
    m_buf[m_length] = 0;
    return S_OK;
  }

  OLECHAR* m_buf = nullptr;
  LONG m_length = 0;
  LONG m_capacity = 0;
};

// ---------------------------------------------------------------- resource cache

struct CacheEntry {
  UINT id;
  // The cache's own reference, dropped when the cache is destroyed; callers get a separate one.
  IXString* text;
};
// Chains are picked by the low byte of the id, so 0x101 and 0x201 share chain 1 and are told apart
// by the full id.
struct ModuleTable {
  HINSTANCE module;
  std::vector<CacheEntry> chains[256];
};
struct Cache {
  // Tables are held by pointer, so inserting into a bucket moves only pointers, not the 256 chains
  // of each table.
  std::vector<std::unique_ptr<ModuleTable>> buckets[16];
  ~Cache() {
    for (auto& bucket : buckets)
      for (auto& table : bucket)
        for (auto& chain : table->chains)
          for (CacheEntry& e : chain) e.text->Release();
  }
};
Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

// The factories read the pointer at each creation, so a change affects only objects made
// afterwards.
void XStringSetModule(ComModule* module) { g_module.store(module); }

IXString* NewXString(const OLECHAR* text) { return makeString(text, true, true, false, g_module.load()); }
// The object keeps the caller's pointer, so the text must outlive it and stay unchanged.
IXString* NewXStringStatic(const OLECHAR* text) { return makeString(text, false, false, false, g_module.load()); }
IXString* NewXStringA(const char* text) { return makeString(text, false, false, false, g_module.load()); }
IXString* NewXStringEx(const OLECHAR* text, bool copy, bool owned, bool coTaskMem) {
  return makeString(text, copy, owned, coTaskMem, g_module.load());
}
IXString* NewXStringExA(const char* text, bool copy, bool owned, bool coTaskMem) {
  return makeString(text, copy, owned, coTaskMem, g_module.load());
}

IXStringBuilder* CreateXStringBuilder() {
  ComObject<CXStringBuilder, ComAtomicCount>* made = nullptr;
  if (FAILED((ComObject<CXStringBuilder, ComAtomicCount>::New(g_module.load(), nullptr, &made)))) return nullptr;
  return made;
}

bool XStringObjectText(IDispatch* object, std::u16string* text) {
  ComPtr<IDispatch> current(object);
  // Two rounds at most: the object's own value, then the value of the object it named. A second
  // object in a row gives false, which also bounds objects that refer to each other. `text` is
  // written only on success.
  for (int hop = 0; hop < 2 && current; ++hop) {
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    if (FAILED(current->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr)))
      return false;
    if (result.vt == VT_BSTR) {
      // A null BSTR is a valid empty string: its length is 0, and the literal keeps a null pointer
      // out of assign.
      text->assign(result.bstrVal != nullptr ? result.bstrVal : u"", SysStringLen(result.bstrVal));
      VariantClear(&result);
      return true;
    }
    if (result.vt != VT_DISPATCH) {
      VariantClear(&result);
      return false;
    }
    // The next object is taken before VariantClear drops the variant's reference to it; the other
    // order could leave `current` pointing at a destroyed object.
    current = ComPtr<IDispatch>(result.pdispVal);
    VariantClear(&result);
  }
  return false;
}

IXString* LoadXString(HINSTANCE module, UINT id) {
  // Held through lookup, creation and insertion, so two threads asking for the same id get the
  // same object.
  std::lock_guard<std::mutex> g(globalLock());
  // The low four bits of the handle choose the bucket; modules that share them are separated by
  // comparing the handle.
  auto& bucket = cache().buckets[reinterpret_cast<uintptr_t>(module) & 0xF];
  ModuleTable* table = nullptr;
  for (auto& t : bucket)
    if (t->module == module) table = t.get();
  try {
    if (table == nullptr) {
      bucket.insert(bucket.begin(), std::make_unique<ModuleTable>());
      table = bucket.front().get();
      table->module = module;
    }
    auto& chain = table->chains[id & 0xFF];
    for (CacheEntry& e : chain)
      if (e.id == id) {
        e.text->AddRef();
        return e.text;
      }
    // Room is made before the string exists, so the insert below cannot throw for lack of memory
    // and strand the new object.
    chain.reserve(chain.size() + 1);
    const auto* utf8 = static_cast<const char*>(AfxFindResource(module, RT_STRING, id));
    // An empty resource counts as missing and is not cached.
    if (utf8 == nullptr || *utf8 == '\0') return nullptr;
    std::u16string wide = AfxUtf16FromUtf8(utf8);
    if (wide.size() > 1023) {
      wide.resize(1023);
      // The cut counts UTF-16 units and may split a surrogate pair. If unit 1023 is a leading
      // surrogate it is dropped too, leaving 1022.
      if (wide.back() >= 0xD800 && wide.back() < 0xDC00) wide.pop_back();  // half a pair
    }
    OLECHAR* buf = heapCopy(wide.data(), wide.size(), false);
    if (buf == nullptr) return nullptr;
    // The cache lives in the module that links this unit: its strings hold no module lock.
    IXString* text = makeString(buf, false, true, false, nullptr);
    if (text == nullptr) return nullptr;
    chain.insert(chain.begin(), CacheEntry{id, text});
    // The creation reference stays with the cache; this second one is the caller's to release.
    text->AddRef();
    return text;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
