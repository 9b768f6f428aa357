/*
 * Saves a control's listed properties and its extent, and puts them back, in two forms: one binary
 * byte string and a property bag. The stream and storage functions wrap the byte string, storage
 * keeping it in a stream named "Contents". The caller's list drives both directions: it fixes
 * order, dispids and types, and a load accepts a byte string only when it matches that list entry
 * by entry. Loads collect the values first and put them into the control only after all were read,
 * so unreadable input leaves the control as it was.
 */
#include <cstring>
#include <vector>

#include "platform/ax/ax.h"

namespace {

constexpr char kMagic[4] = {'A', 'X', 'P', 'L'};
constexpr uint32_t kVersion = 1;

// Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
void putU16(std::string& o, uint32_t v) {
  o += static_cast<char>(v & 0xFF);
  o += static_cast<char>((v >> 8) & 0xFF);
}
void putU32(std::string& o, uint32_t v) {
  putU16(o, v & 0xFFFF);
  putU16(o, v >> 16);
}

// Cursor over the bytes. `at` never passes in.size(), since it moves only after a length check;
// code that moves it directly must keep that, or the unsigned subtraction in U16 would wrap and
// let reads run past the end.
struct Reader {
  const std::string& in;
  size_t at = 0;
  bool U16(uint32_t* v) {
    if (in.size() - at < 2) return false;
    *v = static_cast<unsigned char>(in[at]) | (static_cast<unsigned char>(in[at + 1]) << 8);
    at += 2;
    return true;
  }
  // A failure on the second half leaves `at` two bytes further on, so a caller must give up after
  // false and not retry.
  bool U32(uint32_t* v) {
    uint32_t lo, hi;
    if (!U16(&lo) || !U16(&hi)) return false;
    *v = lo | (hi << 16);
    return true;
  }
};

// Asks for the property in whatever type the control returns, then converts it to the listed type.
// `out` is initialised before the Invoke, so it is a valid empty VARIANT on failure too; on
// success the caller must clear it.
HRESULT getProperty(IDispatch* d, DISPID id, VARTYPE type, VARIANT* out) {
  VariantInit(out);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT raw;
  VariantInit(&raw);
  HRESULT hr = d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &raw, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  hr = VariantChangeType(out, &raw, 0, type);
  VariantClear(&raw);
  return hr;
}

// A property put must name its single argument DISPID_PROPERTYPUT. `value` stays the caller's to
// clear.
HRESULT putProperty(IDispatch* d, DISPID id, VARIANT* value) {
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{value, &named, 1, 1};
  return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

bool supported(VARTYPE t) { return t == VT_I4 || t == VT_UI4 || t == VT_BOOL || t == VT_BSTR; }

}  // namespace

// Writes the magic, version and count, then for each entry its dispid, its type and the value. The
// bytes are built in a local string, so `out` is untouched unless the whole save succeeds.
HRESULT AxSaveProperties(IDispatch* control, const AxPersistEntry* list, size_t count, const SIZEL& extent,
                         std::string* out) {
  if (control == nullptr || out == nullptr) return E_POINTER;
  std::string o(kMagic, 4);
  putU32(o, kVersion);
  putU32(o, static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const AxPersistEntry& e = list[i];
    putU32(o, static_cast<uint32_t>(e.dispid));
    // The extent comes from the caller, not from a property, and is marked VT_EMPTY with two
    // 32-bit words behind it.
    if (e.dispid == AX_EXTENT) {
      putU16(o, VT_EMPTY);
      putU32(o, static_cast<uint32_t>(extent.cx));
      putU32(o, static_cast<uint32_t>(extent.cy));
      continue;
    }
    if (!supported(e.type)) return E_INVALIDARG;
    putU16(o, e.type);
    VARIANT v;
    HRESULT hr = getProperty(control, e.dispid, e.type, &v);
    if (FAILED(hr)) return hr;
    if (e.type == VT_BSTR) {
      uint32_t bytes = SysStringByteLen(v.bstrVal);
      putU32(o, bytes);
      // A null BSTR counts as an empty string: its length is 0, and the literal only supplies a
      // pointer that is not null.
      o.append(reinterpret_cast<const char*>(v.bstrVal != nullptr ? v.bstrVal : u""), bytes);
    } else {
      // VARIANT_BOOL is 16 bits wide and is sign-extended, so VARIANT_TRUE (-1) becomes FF FF FF
      // FF. VT_I4 and VT_UI4 share the same 32 bits of the union, so lVal serves both.
      putU32(o, e.type == VT_BOOL ? static_cast<uint32_t>(static_cast<int32_t>(v.boolVal)) : static_cast<uint32_t>(v.lVal));
    }
    VariantClear(&v);
  }
  *out = std::move(o);
  return S_OK;
}

// Decodes and checks the whole input, then puts the values in list order. Anything that differs
// from the list, is cut short or is left over gives E_FAIL before the first put.
HRESULT AxLoadProperties(IDispatch* control, const AxPersistEntry* list, size_t count, const std::string& in,
                         SIZEL* extent) {
  if (control == nullptr) return E_POINTER;
  Reader r{in};
  uint32_t version, n;
  if (in.size() < 4 || memcmp(in.data(), kMagic, 4) != 0) return E_FAIL;
  r.at = 4;
  if (!r.U32(&version) || version != kVersion || !r.U32(&n) || n != count) return E_FAIL;
  // Sized by the caller's count, which the stored count has just been found equal to, so the input
  // cannot choose how much is allocated.
  std::vector<VARIANT> values(count);
  for (VARIANT& v : values) VariantInit(&v);
  SIZEL got{0, 0};
  bool haveExtent = false;
  // Clears every slot, filled or not, which works because all were initialised above. Each return
  // from here on must run it, or strings already read would leak.
  auto cleanup = [&] {
    for (VARIANT& v : values) VariantClear(&v);
  };
  for (size_t i = 0; i < count; ++i) {
    uint32_t dispid, type;
    if (!r.U32(&dispid) || static_cast<DISPID>(dispid) != list[i].dispid || !r.U16(&type)) {
      cleanup();
      return E_FAIL;
    }
    if (list[i].dispid == AX_EXTENT) {
      uint32_t cx, cy;
      if (type != VT_EMPTY || !r.U32(&cx) || !r.U32(&cy)) {
        cleanup();
        return E_FAIL;
      }
      got = {static_cast<LONG>(cx), static_cast<LONG>(cy)};
      haveExtent = true;
      continue;
    }
    if (type != list[i].type) {
      cleanup();
      return E_FAIL;
    }
    uint32_t word;
    if (!r.U32(&word)) {
      cleanup();
      return E_FAIL;
    }
    VARIANT& v = values[i];
    if (type == VT_BSTR) {
      // The length is in bytes and UTF-16 units take two, so an odd one is refused. The remaining
      // size is compared before the allocation and the copy.
      if (word % 2 != 0 || in.size() - r.at < word) {
        cleanup();
        return E_FAIL;
      }
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocStringByteLen(in.data() + r.at, word);
      r.at += word;
      if (v.bstrVal == nullptr && word != 0) {
        cleanup();
        return E_OUTOFMEMORY;
      }
    } else if (type == VT_BOOL) {
      v.vt = VT_BOOL;
      // Any word but zero becomes VARIANT_TRUE, so a stored 1 is put as -1.
      v.boolVal = word != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
      v.vt = static_cast<VARTYPE>(type);
      v.lVal = static_cast<LONG>(word);
    }
  }
  // The entries must use up the input exactly; one extra byte refuses it.
  if (r.at != in.size()) {
    cleanup();
    return E_FAIL;
  }
  HRESULT hr = S_OK;
  // The first put that fails ends the loop, and its code is returned.
  for (size_t i = 0; i < count && SUCCEEDED(hr); ++i)
    if (list[i].dispid != AX_EXTENT) hr = putProperty(control, list[i].dispid, &values[i]);
  cleanup();
  // The caller's extent changes only when every put succeeded and the list held an extent entry.
  if (SUCCEEDED(hr) && haveExtent && extent != nullptr) *extent = got;
  return hr;
}

HRESULT AxSaveToStream(IDispatch* control, const AxPersistEntry* list, size_t count, const SIZEL& extent,
                       IStream* stream) {
  if (stream == nullptr) return E_POINTER;
  std::string bytes;
  HRESULT hr = AxSaveProperties(control, list, count, extent, &bytes);
  if (FAILED(hr)) return hr;
  return stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
}

HRESULT AxLoadFromStream(IDispatch* control, const AxPersistEntry* list, size_t count, IStream* stream,
                         SIZEL* extent) {
  if (stream == nullptr) return E_POINTER;
  std::string bytes;
  char buf[4096];
  ULONG n = 0;
  // A property list is small: more than 16 MiB is no list of ours.
  while (SUCCEEDED(stream->Read(buf, sizeof buf, &n)) && n > 0) {
    bytes.append(buf, n);
    // Tested after each block, so the buffer outgrows the limit by at most one block of 4096
    // bytes.
    if (bytes.size() > (16u << 20)) return E_FAIL;
  }
  return AxLoadProperties(control, list, count, bytes, extent);
}

HRESULT AxSaveToStorage(IDispatch* control, const AxPersistEntry* list, size_t count, const SIZEL& extent,
                        IStorage* storage) {
  if (storage == nullptr) return E_POINTER;
  ComPtr<IStream> s;
  // STGM_CREATE replaces a stream of that name left by an earlier save.
  HRESULT hr = storage->CreateStream(u"Contents", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, s.out());
  return SUCCEEDED(hr) ? AxSaveToStream(control, list, count, extent, s.get()) : hr;
}

HRESULT AxLoadFromStorage(IDispatch* control, const AxPersistEntry* list, size_t count, IStorage* storage,
                          SIZEL* extent) {
  if (storage == nullptr) return E_POINTER;
  ComPtr<IStream> s;
  HRESULT hr = storage->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, s.out());
  return SUCCEEDED(hr) ? AxLoadFromStream(control, list, count, s.get(), extent) : hr;
}

// Writes each property under its listed name. The bag has no magic, version or count, so it is
// names, not order, that tie values to entries.
HRESULT AxSaveToBag(IDispatch* control, const AxPersistEntry* list, size_t count, const SIZEL& extent,
                    IPropertyBag* bag) {
  if (control == nullptr || bag == nullptr) return E_POINTER;
  for (size_t i = 0; i < count; ++i) {
    const AxPersistEntry& e = list[i];
    if (e.dispid == AX_EXTENT) {
      // The extent has no single VARIANT form here, so it becomes two VT_I4 values with fixed
      // names.
      for (auto [name, value] : {std::pair{u"_ExtentX", extent.cx}, std::pair{u"_ExtentY", extent.cy}}) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = value;
        HRESULT hr = bag->Write(name, &v);
        if (FAILED(hr)) return hr;
      }
      continue;
    }
    VARIANT v;
    HRESULT hr = getProperty(control, e.dispid, e.type, &v);
    if (FAILED(hr)) return hr;
    std::u16string name = AfxUtf16FromUtf8(e.name != nullptr ? e.name : "");
    hr = bag->Write(name.c_str(), &v);
    VariantClear(&v);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Reads every value before the first put, as the byte form does, so an entry the bag fails to give
// leaves the control unchanged.
HRESULT AxLoadFromBag(IDispatch* control, const AxPersistEntry* list, size_t count, IPropertyBag* bag,
                      SIZEL* extent) {
  if (control == nullptr || bag == nullptr) return E_POINTER;
  std::vector<VARIANT> values(count);
  for (VARIANT& v : values) VariantInit(&v);
  SIZEL got{0, 0};
  HRESULT hr = S_OK;
  for (size_t i = 0; i < count && SUCCEEDED(hr); ++i) {
    const AxPersistEntry& e = list[i];
    if (e.dispid == AX_EXTENT) {
      VARIANT x, y;
      VariantInit(&x);
      VariantInit(&y);
      // The type set before Read tells the bag which type is wanted.
      x.vt = y.vt = VT_I4;
      hr = bag->Read(u"_ExtentX", &x, nullptr);
      if (SUCCEEDED(hr)) hr = bag->Read(u"_ExtentY", &y, nullptr);
      got = {x.lVal, y.lVal};
      continue;
    }
    std::u16string name = AfxUtf16FromUtf8(e.name != nullptr ? e.name : "");
    values[i].vt = e.type;
    hr = bag->Read(name.c_str(), &values[i], nullptr);
  }
  // The extent's slot in `values` stays empty and is skipped, which keeps both arrays on the same
  // index.
  for (size_t i = 0; i < count && SUCCEEDED(hr); ++i)
    if (list[i].dispid != AX_EXTENT) hr = putProperty(control, list[i].dispid, &values[i]);
  for (VARIANT& v : values) VariantClear(&v);
  if (SUCCEEDED(hr) && extent != nullptr) *extent = got;
  return hr;
}

// Reports that no safety option is supported and none is enabled.
HRESULT AxGetSafetyOptions(DWORD* supported, DWORD* enabled) {
  if (supported == nullptr || enabled == nullptr) return E_POINTER;
  *supported = 0;
  *enabled = 0;
  return S_OK;
}

// Refuses only a request to turn one of the two options on, that is, with its bit in both
// arguments. A mask with `enabled` 0 gives 0 and succeeds, since the option is off already.
HRESULT AxSetSafetyOptions(DWORD mask, DWORD enabled) {
  if ((mask & enabled & (INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA)) != 0) return E_FAIL;
  return S_OK;
}
