// BSTR, GUID texts and one-dimensional BSTR arrays.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/afx/afxstr.h"
#include "platform/com/comtypes.h"

namespace {

// A BSTR's block: the byte length, the units, a zero unit.
BSTR allocBytes(const void* bytes, UINT size) {
  // The margin of 8 covers the 6 bytes added around the payload, so the whole block's size still
  // fits a UINT. A larger request gives null, just as a failed malloc does.
  if (size > std::numeric_limits<UINT>::max() - 8) return nullptr;
  char* block = static_cast<char*>(malloc(size_t(size) + 4 + 2));
  if (block == nullptr) return nullptr;
  // The prefix counts payload bytes only, without the zero unit: a text of three units stores 6 in
  // a block of 12 bytes.
  uint32_t length = size;
  memcpy(block, &length, 4);
  if (bytes != nullptr)
    memcpy(block + 4, bytes, size);
  else
    memset(block + 4, 0, size);
  // The terminator is written byte by byte because an odd size puts it at an odd address.
  block[4 + size] = 0;
  block[4 + size + 1] = 0;
  return reinterpret_cast<BSTR>(block + 4);
}

// Steps back from the first unit to the pointer malloc returned, the one free needs. Callers test
// for null first, as the subtraction would turn null into a wild pointer.
char* blockOf(BSTR text) { return reinterpret_cast<char*>(text) - 4; }

// The result is 0 to 15, or -1 for anything else, the terminator included, which is how parseGuid
// notices a text that ends early.
int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Parses "{8-4-4-4-12}" from `units` (at least 38 readable or terminated).
template <class Ch>
bool parseGuid(const Ch* text, GUID* guid) {
  static constexpr int kDigits[] = {8, 4, 4, 4, 12};
  if (text == nullptr || text[0] != '{') return false;
  int pos = 1;
  uint8_t bytes[16];
  int b = 0;
  for (int group = 0; group < 5; ++group) {
    for (int d = 0; d < kDigits[group]; d += 2) {
      // The low digit is read only when the high one is valid, so a short text stops at its
      // terminator and nothing behind it is touched.
      int hi = hexValue(char16_t(text[pos])), lo = hi < 0 ? -1 : hexValue(char16_t(text[pos + 1]));
      if (hi < 0 || lo < 0) return false;
      // Two digits make one byte, '7' and 'F' giving 0x7F. The groups hold 32 digits together, so
      // b ends at exactly 16.
      bytes[b++] = uint8_t(hi << 4 | lo);
      pos += 2;
    }
    if (text[pos] != (group < 4 ? '-' : '}')) return false;
    ++pos;
  }
  // Text after the closing brace is refused. The GUID is written only past this point, so a failed
  // parse leaves it unchanged.
  if (text[pos] != 0) return false;
  // The text has the most significant digits first while x86-64 stores integers low byte first, so
  // these three fields are put together by shifts. Data4 is a byte array and keeps the text's
  // order.
  guid->Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  guid->Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
  guid->Data3 = uint16_t(bytes[6] << 8 | bytes[7]);
  memcpy(guid->Data4, bytes + 8, 8);
  return true;
}

// The element and bound functions pass through this test before they read pvData as BSTR pointers
// or rely on rgsabound[0].
bool validArray(SAFEARRAY* a) { return a != nullptr && a->cDims == 1 && (a->fFeatures & FADF_BSTR); }

HRESULT elementAt(SAFEARRAY* a, LONG* indices, BSTR** slot) {
  if (!validArray(a) || indices == nullptr) return E_INVALIDARG;
  // The difference is taken in 64 bits so that extreme bounds cannot wrap. With lower bound 1 and
  // 3 elements, index 3 gives offset 2, and index 4 gives 3, which is refused.
  int64_t i = int64_t(indices[0]) - a->rgsabound[0].lLbound;
  if (i < 0 || i >= int64_t(a->rgsabound[0].cElements)) return DISP_E_BADINDEX;
  *slot = static_cast<BSTR*>(a->pvData) + i;
  return S_OK;
}

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  size_t n = 0;
  while (text[n] != 0) ++n;
  // Keeps the doubling below from overflowing a UINT, which would allocate a block much shorter
  // than the text.
  if (n > std::numeric_limits<UINT>::max() / 2 - 8) return nullptr;
  return allocBytes(text, UINT(n * 2));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT units) {
  if (units > std::numeric_limits<UINT>::max() / 2 - 8) return nullptr;
  return allocBytes(text, units * 2);
}

BSTR SysAllocStringByteLen(const char* bytes, UINT size) { return allocBytes(bytes, size); }

void SysFreeString(BSTR text) {
  if (text != nullptr) free(blockOf(text));
}

UINT SysStringByteLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t length;
  memcpy(&length, blockOf(text), 4);
  return length;
}

// An odd byte length rounds down: 5 bytes count as 2 units.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / 2; }

BOOL SysReAllocString(BSTR* text, const OLECHAR* with) {
  if (text == nullptr) return FALSE;
  // The copy is made before the old text is freed, so `with` may point into *text, and a failed
  // allocation leaves *text as it was.
  BSTR copy = SysAllocString(with);
  if (copy == nullptr && with != nullptr) return FALSE;
  SysFreeString(*text);
  *text = copy;
  return TRUE;
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int units) {
  if (text == nullptr || units < 39) return 0;
  char narrow[39];
  ComGuidText(guid, narrow);
  for (int i = 0; i < 39; ++i) text[i] = char16_t(narrow[i]);
  return 39;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (clsid == nullptr) return E_INVALIDARG;
  return parseGuid(text, clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
  if (iid == nullptr) return E_INVALIDARG;
  return parseGuid(text, iid) ? S_OK : E_INVALIDARG;
}

SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dims, SAFEARRAYBOUND* bounds) {
  if (type != VT_BSTR || dims != 1 || bounds == nullptr) return nullptr;
  return SafeArrayCreateVector(type, bounds[0].lLbound, bounds[0].cElements);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG count) {
  if (type != VT_BSTR) return nullptr;
  auto* a = static_cast<SAFEARRAY*>(calloc(1, sizeof(SAFEARRAY)));
  if (a == nullptr) return nullptr;
  // An empty array still gets one slot, so a null result here can only mean lack of memory. The
  // zeroed slots are null BSTRs, which SafeArrayDestroy can free even if no element was ever
  // stored.
  a->pvData = calloc(count > 0 ? count : 1, sizeof(BSTR));
  if (a->pvData == nullptr) {
    free(a);
    return nullptr;
  }
  a->cDims = 1;
  a->fFeatures = FADF_BSTR | FADF_HAVEVARTYPE;
  a->cbElements = sizeof(BSTR);
  a->rgsabound[0] = SAFEARRAYBOUND{count, lowerBound};
  return a;
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
  if (a == nullptr) return S_OK;
  if (!validArray(a)) return E_INVALIDARG;
  // While an access is open nothing is freed and the caller still owns the array.
  if (a->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  auto* items = static_cast<BSTR*>(a->pvData);
  for (ULONG i = 0; i < a->rgsabound[0].cElements; ++i) SysFreeString(items[i]);
  free(a->pvData);
  free(a);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* a) { return a != nullptr ? a->cDims : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* type) {
  if (!validArray(a) || type == nullptr) return E_INVALIDARG;
  *type = VT_BSTR;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!validArray(a) || bound == nullptr) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = a->rgsabound[0].lLbound;
  return S_OK;
}

// An empty array answers one less than its lower bound, for example -1 for lower bound 0, so a
// loop from lower to upper bound runs zero times.
HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!validArray(a) || bound == nullptr) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = LONG(int64_t(a->rgsabound[0].lLbound) + a->rgsabound[0].cElements - 1);
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* a, LONG* indices, void* element) {
  BSTR* slot;
  HRESULT hr = elementAt(a, indices, &slot);
  if (FAILED(hr)) return hr;
  if (element == nullptr) return E_INVALIDARG;
  BSTR copy = *slot != nullptr ? SysAllocStringLen(*slot, SysStringLen(*slot)) : nullptr;
  if (*slot != nullptr && copy == nullptr) return E_OUTOFMEMORY;
  *static_cast<BSTR*>(element) = copy;
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* a, LONG* indices, void* element) {
  BSTR* slot;
  HRESULT hr = elementAt(a, indices, &slot);
  if (FAILED(hr)) return hr;
  auto text = static_cast<BSTR>(element);
  // Copying before the old element is freed allows storing an element's own text back into its
  // slot, and keeps the old element when memory is short.
  BSTR copy = text != nullptr ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
  if (text != nullptr && copy == nullptr) return E_OUTOFMEMORY;
  SysFreeString(*slot);
  *slot = copy;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
  if (!validArray(a) || data == nullptr) return E_INVALIDARG;
  // Each successful access needs one SafeArrayUnaccessData; until the count is back at 0,
  // SafeArrayDestroy refuses the array.
  ++a->cLocks;
  *data = a->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) {
  if (!validArray(a)) return E_INVALIDARG;
  if (a->cLocks == 0) return E_UNEXPECTED;
  --a->cLocks;
  return S_OK;
}

}  // extern "C"

BSTR AfxBstrFromUtf8(const char* text, size_t length) {
  try {
    std::u16string wide = AfxUtf16FromUtf8(std::string_view(text != nullptr ? text : "", text ? length : 0));
    // Checked before the cast to UINT, which would otherwise cut off the high bits of a huge size.
    if (wide.size() > std::numeric_limits<UINT>::max() / 2 - 8) return nullptr;
    return SysAllocStringLen(wide.data(), UINT(wide.size()));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

CString AfxUtf8FromBstr(BSTR text) {
  return CString(AfxUtf8FromUtf16(std::u16string_view(text != nullptr ? text : u"", SysStringLen(text))));
}

void ComGuidText(REFGUID g, char out[39]) {
  // The form has 38 characters, so 39 bytes just hold it with its terminator.
  snprintf(out, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3, g.Data4[0],
           g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

bool ComGuidParse(const char* text, GUID* guid) { return guid != nullptr && parseGuid(text, guid); }
