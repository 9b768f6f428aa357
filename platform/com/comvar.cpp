// VARIANT services over the served tags, and colour translation.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "platform/afx/afxstr.h"
#include "platform/com/comobj.h"

namespace {

// Clears, copies and converts VARIANT values and translates OLE colours to RGB. VariantChangeType
// lets convert build the result in a separate variant and replaces the destination only on
// success; integer results travel as int64_t from toNumber to store, which checks the target's
// range. Ownership follows the tag: VariantCopy duplicates texts and arrays and adds references,
// and VariantClear gives them up again. A destination must hold a valid tag beforehand, because
// its old value is cleared according to it. The colour functions stand apart and share only the
// atomic hook pointer.
bool isNumber(VARTYPE vt) {
  return vt == VT_I2 || vt == VT_I4 || vt == VT_I8 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_BOOL ||
         vt == VT_EMPTY;
}

// Tags outside this set are refused with DISP_E_BADVARTYPE, so the code behind the check need not
// handle other layouts.
bool served(VARTYPE vt) {
  return isNumber(vt) || vt == VT_NULL || vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH ||
         vt == (VT_ARRAY | VT_BSTR);
}

// Expects a tag accepted by isNumber. VT_EMPTY reaches the default and counts as 0, and any
// nonzero boolVal becomes -1, so a stored 1 also reads as -1.
int64_t numberOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2: return v.iVal;
    case VT_I4: return v.lVal;
    case VT_I8: return v.llVal;
    case VT_UI2: return v.uiVal;
    case VT_UI4: return v.ulVal;
    case VT_BOOL: return v.boolVal != 0 ? -1 : 0;
    default: return 0;
  }
}

// Only `a` is folded, so `b` must be given in lower case.
bool foldEqual(const std::string& a, const char* b) {
  if (a.size() != strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// A decimal integer with optional blanks around it and a sign.
bool parseInteger(const std::string& text, int64_t* value) {
  size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  bool negative = false;
  // The sign must stand directly before the digits: "-5" passes, "- 5" fails at the blank.
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Catches empty and blank texts and a lone sign, which would otherwise come out as 0.
  if (i == n) return false;
  uint64_t magnitude = 0;
  for (; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    uint64_t digit = uint64_t(text[i] - '0');
    // Tests before multiplying that the result stays within 2^63, the magnitude of INT64_MIN.
    // After 922337203685477580 a digit 8 gives exactly 2^63 and passes, while a 9 is refused.
    if (magnitude > (uint64_t(INT64_MAX) + 1 - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // A magnitude of 2^63 is valid only with a minus sign; the unsigned negation below then yields
  // INT64_MIN without signed overflow.
  if (!negative && magnitude > uint64_t(INT64_MAX)) return false;
  *value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
  return true;
}

HRESULT toNumber(const VARIANT& v, int64_t* value, bool* overflow) {
  *overflow = false;
  if (isNumber(v.vt)) {
    *value = numberOf(v);
    return S_OK;
  }
  if (v.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
  // The view takes its length from the BSTR prefix, so embedded zeros reach the parser and make
  // the text invalid instead of cutting it short.
  std::string text = AfxUtf8FromUtf16(std::u16string_view(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)));
  if (parseInteger(text, value)) return S_OK;
  // Digits beyond 64 bits are an overflow, anything else no number.
  size_t digits = text.find_first_not_of(" +-");
  if (digits != std::string::npos && text.find_first_not_of("0123456789 ", digits) == std::string::npos) {
    *overflow = true;
    return DISP_E_OVERFLOW;
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT store(VARIANT* out, VARTYPE vt, int64_t n) {
  struct Range {
    VARTYPE vt;
    int64_t low, high;
  };
  static constexpr Range kRanges[] = {{VT_I2, INT16_MIN, INT16_MAX}, {VT_I4, INT32_MIN, INT32_MAX},
                                      {VT_I8, INT64_MIN, INT64_MAX}, {VT_UI2, 0, UINT16_MAX},
                                      {VT_UI4, 0, UINT32_MAX}};
  for (const Range& r : kRanges) {
    if (r.vt != vt) continue;
    // The range is checked before `out` is touched, so an overflow leaves it VT_EMPTY. For VT_UI2,
    // 65535 is stored, but 65536 and -1 are refused.
    if (n < r.low || n > r.high) return DISP_E_OVERFLOW;
    out->vt = vt;
    switch (vt) {
      case VT_I2: out->iVal = SHORT(n); break;
      case VT_I4: out->lVal = LONG(n); break;
      case VT_I8: out->llVal = n; break;
      case VT_UI2: out->uiVal = USHORT(n); break;
      default: out->ulVal = ULONG(n); break;
    }
    return S_OK;
  }
  return DISP_E_BADVARTYPE;
}

HRESULT convert(const VARIANT& src, VARTYPE vt, VARIANT* out) {
  // Comes first because VariantChangeType clears `out` even after a failure, and that needs a
  // valid tag on each return path.
  VariantInit(out);
  if (src.vt == vt) return VariantCopy(out, &src);
  if (vt == VT_EMPTY) return S_OK;
  if (vt == VT_NULL) {
    if (src.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
    out->vt = VT_NULL;
    return S_OK;
  }
  if (src.vt == VT_NULL || src.vt == (VT_ARRAY | VT_BSTR) || vt == (VT_ARRAY | VT_BSTR)) return DISP_E_TYPEMISMATCH;
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if (src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    IUnknown* from = src.vt == VT_UNKNOWN ? src.punkVal : src.pdispVal;
    void* got = nullptr;
    // A successful QueryInterface hands over a reference that `out` then owns, so no AddRef
    // follows. A null source skips the call and converts to a null reference of the new tag.
    if (from != nullptr && FAILED(from->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &got)))
      return DISP_E_TYPEMISMATCH;
    out->vt = vt;
    out->byref = got;
    return S_OK;
  }
  if (src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH) return DISP_E_TYPEMISMATCH;
  if (vt == VT_BSTR) {
    std::string text;
    if (src.vt == VT_BOOL)
      text = src.boolVal != 0 ? "True" : "False";
    else if (src.vt != VT_EMPTY)
      text = std::to_string(numberOf(src));
    // The tag is set only once the text exists, so on a short memory `out` is still VT_EMPTY.
    out->bstrVal = AfxBstrFromUtf8(text.data(), text.size());
    if (out->bstrVal == nullptr) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    return S_OK;
  }
  if (vt == VT_BOOL) {
    // The words are tried first, with blanks around them ignored. Other texts go on to toNumber,
    // so "2" gives VARIANT_TRUE, "0" VARIANT_FALSE and "yes" a type mismatch.
    if (src.vt == VT_BSTR) {
      std::string text =
          AfxUtf8FromUtf16(std::u16string_view(src.bstrVal ? src.bstrVal : u"", SysStringLen(src.bstrVal)));
      size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
      std::string word = a == std::string::npos ? "" : text.substr(a, b - a + 1);
      if (foldEqual(word, "true") || foldEqual(word, "false")) {
        out->vt = VT_BOOL;
        out->boolVal = foldEqual(word, "true") ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      }
    }
    int64_t n;
    bool overflow;
    HRESULT hr = toNumber(src, &n, &overflow);
    if (FAILED(hr)) return hr;
    out->vt = VT_BOOL;
    out->boolVal = n != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  int64_t n;
  bool overflow;
  HRESULT hr = toNumber(src, &n, &overflow);
  if (FAILED(hr)) return hr;
  return store(out, vt, n);
}

// Atomic, so the hook can be set on one thread while another translates a colour.
std::atomic<COLORREF (*)(int)> gSysColor{nullptr};

}  // namespace

extern "C" {

void VariantInit(VARIANT* v) {
  if (v == nullptr) return;
  memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  switch (v->vt) {
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case VT_UNKNOWN:
      if (v->punkVal != nullptr) v->punkVal->Release();
      break;
    case VT_DISPATCH:
      if (v->pdispVal != nullptr) v->pdispVal->Release();
      break;
    case VT_ARRAY | VT_BSTR: {
      HRESULT hr = SafeArrayDestroy(v->parray);
      // A locked array cannot be destroyed; the variant then keeps its tag and pointer and still
      // owns the array.
      if (FAILED(hr)) return hr;
      break;
    }
    default:
      // Numbers, VT_EMPTY and VT_NULL own nothing and are simply reset. An unknown tag is reported
      // and the variant left alone, since what it might own is not known here.
      if (!served(v->vt)) return DISP_E_BADVARTYPE;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  // Without this, clearing the destination would free the very value about to be copied.
  if (destination == source) return S_OK;
  // Checked before the clear, so a source that cannot be copied does not cost the destination its
  // value. A later lack of memory leaves the destination VT_EMPTY.
  if (!served(source->vt)) return DISP_E_BADVARTYPE;
  HRESULT hr = VariantClear(destination);
  if (FAILED(hr)) return hr;
  // Plain values are complete with this bitwise copy; the cases below replace owned pointers or
  // add a reference before it is published to the destination.
  VARIANT copy = *source;
  switch (source->vt) {
    case VT_BSTR:
      if (source->bstrVal != nullptr) {
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
      }
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (source->punkVal != nullptr) source->punkVal->AddRef();
      break;
    case VT_ARRAY | VT_BSTR:
      if (source->parray != nullptr) {
        SAFEARRAY* from = source->parray;
        copy.parray = SafeArrayCreateVector(VT_BSTR, from->rgsabound[0].lLbound, from->rgsabound[0].cElements);
        if (copy.parray == nullptr) return E_OUTOFMEMORY;
        for (ULONG i = 0; i < from->rgsabound[0].cElements; ++i) {
          // SafeArrayPutElement takes indices counted from the lower bound: with lower bound 1,
          // slot 0 is index 1. It stores its own copy of each text, so the arrays share nothing.
          LONG index = LONG(from->rgsabound[0].lLbound + int64_t(i));
          if (FAILED(SafeArrayPutElement(copy.parray, &index, static_cast<BSTR*>(from->pvData)[i]))) {
            // Frees the texts copied so far; the slots not yet reached are null and cost nothing.
            SafeArrayDestroy(copy.parray);
            return E_OUTOFMEMORY;
          }
        }
      }
      break;
    default: break;
  }
  *destination = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT, VARTYPE type) {
  if (destination == nullptr || source == nullptr) return E_INVALIDARG;
  if (!served(source->vt) || !served(type)) return DISP_E_BADVARTYPE;
  VARIANT out;
  HRESULT hr = convert(*source, type, &out);
  if (FAILED(hr)) {
    // Drops whatever a failed conversion left in `out`; the destination has not been touched yet.
    VariantClear(&out);
    return hr;
  }
  VariantClear(destination);  // after the conversion: it may be the source
  *destination = out;
  return S_OK;
}

void OleSetSysColorHook(COLORREF (*sysColor)(int)) { gSysColor.store(sysColor); }

HRESULT OleTranslateColor(OLE_COLOR colour, HPALETTE, COLORREF* rgb) {
  switch (colour >> 24) {
    case 0x00:
      if (rgb != nullptr) *rgb = colour;
      return S_OK;
    case 0x80: {
      // Loaded once, so the null test and the call use the same pointer even if the hook changes
      // in between.
      COLORREF (*sysColor)(int) = gSysColor.load();
      if (sysColor == nullptr) return E_FAIL;
      // The low 16 bits are the index: 0x8000000F asks the hook for 15. With a null `rgb` the hook
      // is not called and the result only tells that the colour is translatable.
      if (rgb != nullptr) *rgb = sysColor(int(colour & 0xFFFF));
      return S_OK;
    }
    default:
      return E_INVALIDARG;
  }
}

}  // extern "C"
