#include <cstring>
#include <vector>

#include "explorer/snapin/mmcx/mmcx.h"

namespace {

std::string narrow(IXString* s) {
  char* a = nullptr;
  if (s == nullptr || FAILED(s->GetAsciiString(&a)) || a == nullptr) return std::string();
  return a;
}

bool isString(IUnknown* value) {
  ComPtr<IXString> x;
  return value != nullptr && SUCCEEDED(value->QueryInterface(IID_IXString, x.outVoid()));
}

void putU16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void putU32(std::string& out, uint32_t v) {
  putU16(out, v & 0xFFFF);
  putU16(out, v >> 16);
}

// Reads exactly n bytes.
bool readAll(IStream* s, void* buf, ULONG n) {
  ULONG got = 0;
  return n == 0 || (SUCCEEDED(s->Read(buf, n, &got)) && got == n);
}
bool readU16(IStream* s, uint32_t* v) {
  unsigned char b[2];
  if (!readAll(s, b, 2)) return false;
  *v = b[0] | (b[1] << 8);
  return true;
}
bool readU32(IStream* s, uint32_t* v) {
  uint32_t lo, hi;
  if (!readU16(s, &lo) || !readU16(s, &hi)) return false;
  *v = lo | (hi << 16);
  return true;
}
// A text of n characters, 8-bit or UTF-16 (then converted to UTF-8).
bool readText(IStream* s, uint32_t n, bool wide, std::string* out) {
  if (n > (1u << 24)) return false;
  if (!wide) {
    out->assign(n, '\0');
    return readAll(s, out->data(), n);
  }
  std::u16string w(n, u'\0');
  if (!readAll(s, w.data(), n * 2)) return false;
  *out = AfxUtf8FromUtf16(w);
  return true;
}

ComPtr<IXString> text(const std::string& s) { return ComPtr<IXString>(NewXStringExA(s.c_str(), true, true, false), false); }

}  // namespace

uint32_t MmcXDictionaryHash(const std::string& section, const std::string& name) {
  uint32_t sum = 0;
  for (const std::string* t : {&section, &name})
    for (size_t i = 1; i < t->size(); ++i) sum += static_cast<uint32_t>(static_cast<int8_t>((*t)[i]));
  return sum;
}

CMmcXDictionary::~CMmcXDictionary() { Clear(); }

HRESULT CMmcXDictionary::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IXDictionary)) *out = static_cast<IXDictionary*>(this);
  else if (IsEqualIID(iid, IID_IPersist) || IsEqualIID(iid, IID_IPersistStream))
    *out = static_cast<IPersistStream*>(this);
  return *out != nullptr ? S_OK : E_NOINTERFACE;
}

void CMmcXDictionary::Free(Entry* e) {
  ComRelease(e->section);
  ComRelease(e->name);
  ComRelease(e->value);
  std::unique_ptr<Entry> owner(e);
}

HRESULT CMmcXDictionary::Clear() {
  for (Entry*& head : m_buckets)
    while (head != nullptr) {
      Entry* next = head->next;
      Free(head);
      head = next;
    }
  m_count = 0;
  return S_OK;
}

CMmcXDictionary::Entry* CMmcXDictionary::Find(uint32_t hash, const std::string& section, const std::string& name,
                                              Entry*** link) {
  Entry** at = &m_buckets[hash & 0xFF];
  for (; *at != nullptr; at = &(*at)->next) {
    Entry* e = *at;
    if (e->hash != hash || narrow(e->name) != name) continue;
    if (e->section != nullptr && narrow(e->section) != section) continue;
    if (link != nullptr) *link = at;
    return e;
  }
  return nullptr;
}

HRESULT CMmcXDictionary::Get(IXString* section, IXString* name, IUnknown** value) {
  if (value == nullptr) return E_POINTER;
  *value = nullptr;
  std::string s = narrow(section), n = narrow(name);
  Entry* e = Find(MmcXDictionaryHash(s, n), s, n, nullptr);
  if (e == nullptr) return E_FAIL;
  e->value->AddRef();
  *value = e->value;
  return S_OK;
}

HRESULT CMmcXDictionary::Set(IXString* section, IXString* name, IUnknown* value, BOOL transient) {
  if (name == nullptr) return E_INVALIDARG;
  bool keepInMemory = transient != FALSE || !isString(value);  // only strings are saved
  std::string s = narrow(section), n = narrow(name);
  uint32_t hash = MmcXDictionaryHash(s, n);
  Entry** link = nullptr;
  if (Entry* e = Find(hash, s, n, &link)) {
    if (!e->transient) m_dirty = true;
    if (value != nullptr) {
      value->AddRef();
      ComRelease(e->value);
      e->value = value;
      e->transient = keepInMemory;
    } else {
      *link = e->next;
      Free(e);
      --m_count;
    }
    return S_OK;
  }
  if (value == nullptr) return S_FALSE;
  if (!keepInMemory) m_dirty = true;
  auto e = std::make_unique<Entry>();
  e->hash = hash;
  e->section = section;
  if (section != nullptr) section->AddRef();
  e->name = name;
  name->AddRef();
  e->value = value;
  value->AddRef();
  e->transient = keepInMemory;
  e->next = m_buckets[hash & 0xFF];
  m_buckets[hash & 0xFF] = e.release();
  ++m_count;
  return S_OK;
}

HRESULT CMmcXDictionary::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_MmcXDictionary;
  return S_OK;
}

std::string CMmcXDictionary::Bytes() const {
  const Entry* const* buckets = m_buckets;
  LONG count = m_count;
  std::string out;
  putU16(out, 0);
  LONG seen = 0;
  for (int b = 0; b < 256 && seen < count; ++b)
    for (auto* e = buckets[b]; e != nullptr && seen < count; e = e->next, ++seen) {
      if (e->transient) continue;
      std::string s = narrow(e->section), n = narrow(e->name);
      ComPtr<IXString> value;
      e->value->QueryInterface(IID_IXString, value.outVoid());
      std::string v = narrow(value.get());
      putU16(out, 1);
      putU16(out, static_cast<uint32_t>(e->section != nullptr ? s.size() : 0));
      if (e->section != nullptr) out += s;
      putU16(out, static_cast<uint32_t>(n.size()));
      out += n;
      putU16(out, 0);
      putU32(out, static_cast<uint32_t>(v.size()));
      out += v;
    }
  putU16(out, 0);
  return out;
}

HRESULT CMmcXDictionary::Save(IStream* stream, BOOL clearDirty) {
  if (stream == nullptr) return E_POINTER;
  std::string bytes = Bytes();
  HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  if (SUCCEEDED(hr) && clearDirty) m_dirty = false;
  return hr;
}

HRESULT CMmcXDictionary::GetSizeMax(ULARGE_INTEGER* size) {
  if (size == nullptr) return E_POINTER;
  size->QuadPart = Bytes().size();
  return S_OK;
}

HRESULT CMmcXDictionary::Load(IStream* stream) {
  if (stream == nullptr) return E_POINTER;
  Clear();
  uint32_t flags;
  if (!readU16(stream, &flags)) return E_FAIL;
  bool wide = (flags & 1) != 0;
  for (;;) {
    uint32_t marker, length, type;
    if (!readU16(stream, &marker)) return E_FAIL;
    if (marker == 0) break;
    std::string section, name, value;
    bool hasSection;
    if (!readU16(stream, &length)) return E_FAIL;
    hasSection = length != 0;
    if (!readText(stream, length, wide, &section)) return E_FAIL;
    if (!readU16(stream, &length) || !readText(stream, length, wide, &name)) return E_FAIL;
    if (!readU16(stream, &type)) return E_FAIL;
    ComPtr<IXString> v;
    if (type == 0) {
      if (!readU32(stream, &length) || !readText(stream, length, wide, &value)) return E_FAIL;
      v = text(value);
    }
    Set(hasSection ? text(section).get() : nullptr, text(name).get(), v.get(), FALSE);
  }
  m_dirty = false;
  return S_OK;
}
