// The persistence pieces: a memory stream, a storage of named streams in
// memory and a property bag.
#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/afx/afxmem.h"
#include "platform/afx/afxstr.h"
#include "platform/com/comimpl.h"

namespace {

// What a stream's bytes live in: a string of its own, or a movable block
// the caller handed in (CreateStreamOnHGlobal), grown as it is written.
class Backing {
 public:
  virtual ~Backing() = default;
  virtual char* data() = 0;
  virtual size_t size() const = 0;
  // Resizes (growth zero-filled); std::bad_alloc when it cannot.
  virtual void resize(size_t n) = 0;
};
class StringBacking final : public Backing {
 public:
  char* data() override { return m_bytes.data(); }
  size_t size() const override { return m_bytes.size(); }
  void resize(size_t n) override { m_bytes.resize(n); }

 private:
  std::string m_bytes;
};
class BlockBacking final : public Backing {
 public:
  BlockBacking(HGLOBAL block, bool free) : m_block(block), m_free(free) {}
  ~BlockBacking() override {
    if (m_free) GlobalFree(m_block);
  }
  char* data() override { return static_cast<char*>(GlobalLock(m_block)); }
  size_t size() const override { return GlobalSize(m_block); }
  void resize(size_t n) override {
    if (GlobalReAlloc(m_block, n, GMEM_ZEROINIT) == nullptr) throw std::bad_alloc();
  }

 private:
  HGLOBAL m_block;
  bool m_free;
};
using Bytes = std::shared_ptr<Backing>;

class MemoryStream : public ComObjectRoot, public IStream {
 public:
  MemoryStream(Bytes bytes, std::u16string name) : m_bytes(std::move(bytes)), m_name(std::move(name)) {}
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<MemoryStream, IStream>(IID_IStream),
                                             ComEntry<MemoryStream, ISequentialStream>(IID_ISequentialStream),
                                             {nullptr, nullptr}};
    return rows;
  }

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    if (read != nullptr) *read = 0;
    if (buffer == nullptr && size > 0) return STG_E_INVALIDPOINTER;
    uint64_t left = m_position < m_bytes->size() ? m_bytes->size() - m_position : 0;
    ULONG n = ULONG(std::min<uint64_t>(size, left));
    if (n > 0) memcpy(buffer, m_bytes->data() + m_position, n);
    m_position += n;
    if (read != nullptr) *read = n;
    return S_OK;  // a short read is no failure
  }
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    if (written != nullptr) *written = 0;
    if (buffer == nullptr && size > 0) return STG_E_INVALIDPOINTER;
    try {
      if (m_position + size > m_bytes->size()) m_bytes->resize(m_position + size);
    } catch (const std::bad_alloc&) {
      return STG_E_MEDIUMFULL;
    }
    if (size > 0) memcpy(m_bytes->data() + m_position, buffer, size);
    m_position += size;
    if (written != nullptr) *written = size;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    int64_t base = origin == STREAM_SEEK_SET   ? 0
                   : origin == STREAM_SEEK_CUR ? int64_t(m_position)
                   : origin == STREAM_SEEK_END ? int64_t(m_bytes->size())
                                               : -1;
    if (base < 0) return STG_E_INVALIDFUNCTION;
    int64_t to = base + move.QuadPart;
    if (to < 0) return STG_E_INVALIDFUNCTION;
    m_position = uint64_t(to);
    if (position != nullptr) position->QuadPart = m_position;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    try {
      m_bytes->resize(size.QuadPart);
    } catch (const std::exception&) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }
  HRESULT CopyTo(IStream* to, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (to == nullptr) return STG_E_INVALIDPOINTER;
    uint64_t left = m_position < m_bytes->size() ? m_bytes->size() - m_position : 0;
    uint64_t n = std::min<uint64_t>({size.QuadPart, left, 0xFFFFFFFFu});
    ULONG done = 0;
    HRESULT hr = to->Write(m_bytes->data() + m_position, ULONG(n), &done);
    m_position += n;
    if (read != nullptr) read->QuadPart = n;
    if (written != nullptr) written->QuadPart = done;
    return hr;
  }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = m_bytes->size();
    stat->grfMode = STGM_READWRITE;
    if (!(flags & STATFLAG_NONAME) && !m_name.empty()) {
      stat->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc((m_name.size() + 1) * sizeof(OLECHAR)));
      if (stat->pwcsName == nullptr) return STG_E_INSUFFICIENTMEMORY;
      memcpy(stat->pwcsName, m_name.c_str(), (m_name.size() + 1) * sizeof(OLECHAR));
    }
    return S_OK;
  }
  HRESULT Clone(IStream** copy) override {
    if (copy == nullptr) return STG_E_INVALIDPOINTER;
    ComObject<MemoryStream>* made = nullptr;
    HRESULT hr = ComObject<MemoryStream>::New(nullptr, nullptr, &made, m_bytes, m_name);
    if (FAILED(hr)) return hr;
    made->m_position = m_position;
    *copy = made;
    return S_OK;
  }

 private:
  Bytes m_bytes;
  std::u16string m_name;
  uint64_t m_position = 0;
};

HRESULT newStream(Bytes bytes, std::u16string name, IStream** stream) {
  return ComObject<MemoryStream>::Create(nullptr, nullptr, IID_IStream, reinterpret_cast<void**>(stream),
                                         std::move(bytes), std::move(name));
}

class MemoryStorage : public ComObjectRoot, public IStorage {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<MemoryStorage, IStorage>(IID_IStorage), {nullptr, nullptr}};
    return rows;
  }

  HRESULT CreateStream(LPCOLESTR name, DWORD mode, DWORD, DWORD, IStream** stream) override {
    if (stream == nullptr) return STG_E_INVALIDPOINTER;
    *stream = nullptr;
    if (name == nullptr || *name == 0) return STG_E_INVALIDNAME;
    try {
      std::u16string key(name);
      auto it = find(key);
      if (it != m_streams.end() && !(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
      Bytes bytes = std::make_shared<StringBacking>();
      if (it != m_streams.end())
        it->second = bytes;
      else
        m_streams.emplace_back(key, bytes);
      return newStream(bytes, key, stream);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
  }
  HRESULT OpenStream(LPCOLESTR name, void*, DWORD, DWORD, IStream** stream) override {
    if (stream == nullptr) return STG_E_INVALIDPOINTER;
    *stream = nullptr;
    if (name == nullptr) return STG_E_INVALIDNAME;
    auto it = find(name);
    if (it == m_streams.end()) return STG_E_FILENOTFOUND;
    return newStream(it->second, it->first, stream);
  }
  HRESULT CreateStorage(LPCOLESTR, DWORD, DWORD, DWORD, IStorage** storage) override {
    if (storage != nullptr) *storage = nullptr;
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT OpenStorage(LPCOLESTR, IStorage*, DWORD, SNB, DWORD, IStorage** storage) override {
    if (storage != nullptr) *storage = nullptr;
    return STG_E_FILENOTFOUND;
  }
  HRESULT CopyTo(DWORD, const IID*, SNB, IStorage*) override { return STG_E_INVALIDFUNCTION; }
  HRESULT MoveElementTo(LPCOLESTR, IStorage*, LPCOLESTR, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** e) override {
    if (e != nullptr) *e = nullptr;
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT DestroyElement(LPCOLESTR name) override {
    if (name == nullptr) return STG_E_INVALIDNAME;
    auto it = find(name);
    if (it == m_streams.end()) return STG_E_FILENOTFOUND;
    m_streams.erase(it);
    return S_OK;
  }
  HRESULT RenameElement(LPCOLESTR, LPCOLESTR) override { return STG_E_INVALIDFUNCTION; }
  HRESULT SetElementTimes(LPCOLESTR, const FILETIME*, const FILETIME*, const FILETIME*) override { return S_OK; }
  HRESULT SetClass(REFCLSID clsid) override {
    m_clsid = clsid;
    return S_OK;
  }
  HRESULT SetStateBits(DWORD, DWORD) override { return S_OK; }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STORAGE;
    stat->grfMode = STGM_READWRITE;
    stat->clsid = m_clsid;
    return S_OK;
  }

 private:
  using Streams = std::vector<std::pair<std::u16string, Bytes>>;
  Streams::iterator find(std::u16string_view name) {
    return std::find_if(m_streams.begin(), m_streams.end(), [&](const auto& s) { return s.first == name; });
  }
  Streams m_streams;
  CLSID m_clsid = CLSID_NULL;
};

class PropertyBag : public ComObjectRoot, public IPropertyBag {
 public:
  ~PropertyBag() {
    for (auto& [name, value] : m_values) VariantClear(&value);
  }
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<PropertyBag, IPropertyBag>(IID_IPropertyBag),
                                             {nullptr, nullptr}};
    return rows;
  }
  HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    if (name == nullptr || value == nullptr) return E_POINTER;
    auto it = find(name);
    if (it == m_values.end()) return E_INVALIDARG;
    if (value->vt == VT_EMPTY) return VariantCopy(value, &it->second);
    return VariantChangeType(value, &it->second, 0, value->vt);
  }
  HRESULT Write(LPCOLESTR name, VARIANT* value) override {
    if (name == nullptr || value == nullptr) return E_POINTER;
    try {
      auto it = find(name);
      if (it == m_values.end()) {
        VARIANT empty;
        VariantInit(&empty);
        m_values.emplace_back(std::u16string(name), empty);
        it = m_values.end() - 1;
      }
      return VariantCopy(&it->second, value);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  using Values = std::vector<std::pair<std::u16string, VARIANT>>;
  Values::iterator find(std::u16string_view name) {
    auto fold = [](char16_t c) { return c < 0x80 ? char16_t(tolower(c)) : c; };
    return std::find_if(m_values.begin(), m_values.end(), [&](const auto& v) {
      return std::equal(v.first.begin(), v.first.end(), name.begin(), name.end(),
                        [&](char16_t a, char16_t b) { return fold(a) == fold(b); });
    });
  }
  Values m_values;
};

}  // namespace

extern "C" HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, IStream** stream) {
  if (stream == nullptr) return E_INVALIDARG;
  *stream = nullptr;
  try {
    if (memory == nullptr) return newStream(std::make_shared<StringBacking>(), u"", stream);
    return newStream(std::make_shared<BlockBacking>(memory, deleteOnRelease != FALSE), u"", stream);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ComCreateMemoryStorage(IStorage** storage) {
  return ComObject<MemoryStorage>::Create(nullptr, nullptr, IID_IStorage, reinterpret_cast<void**>(storage));
}

HRESULT ComCreatePropertyBag(IPropertyBag** bag) {
  return ComObject<PropertyBag>::Create(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag));
}
