// Dispatch by a table of members.
#include <cctype>
#include <string>

#include "platform/afx/afxstr.h"
#include "platform/com/comimpl.h"

namespace {

bool sameName(const char* a, LPCOLESTR b) {
  std::string wide = AfxUtf8FromUtf16(b);
  size_t n = strlen(a);
  if (wide.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(wide[i]))) return false;
  return true;
}

}  // namespace

HRESULT ComDispatchGetIDsOfNames(const DispMember* table, size_t count, LPOLESTR* names, UINT n, DISPID* ids) {
  if (names == nullptr || ids == nullptr) return E_INVALIDARG;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < n; ++i) {
    ids[i] = DISPID_UNKNOWN;
    // Only the first name is a member; the others would name its arguments.
    if (i == 0 && names[i] != nullptr) {
      for (size_t r = 0; r < count; ++r) {
        if (sameName(table[r].name, names[i])) {
          ids[i] = table[r].dispid;
          break;
        }
      }
    }
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT ComDispatchInvoke(const DispMember* table, size_t count, void* object, DISPID member, WORD flags,
                          DISPPARAMS* params, VARIANT* result, UINT* argError) {
  const DispMember* row = nullptr;
  for (size_t r = 0; r < count && row == nullptr; ++r)
    if (table[r].dispid == member && (table[r].kind & flags)) row = &table[r];
  if (row == nullptr) return DISP_E_MEMBERNOTFOUND;
  static DISPPARAMS none = {nullptr, nullptr, 0, 0};
  if (params == nullptr) params = &none;
  if (row->kind == DISPATCH_PROPERTYPUT) {
    if (params->cNamedArgs > 1 ||
        (params->cNamedArgs == 1 && (params->rgdispidNamedArgs == nullptr ||
                                     params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)))
      return DISP_E_NONAMEDARGS;
  } else if (params->cNamedArgs != 0) {
    return DISP_E_NONAMEDARGS;
  }
  if (params->cArgs != row->argc) return DISP_E_BADPARAMCOUNT;
  if (params->cArgs > 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  VARIANT args[4];
  for (UINT i = 0; i < row->argc; ++i) VariantInit(&args[i]);
  HRESULT hr = S_OK;
  for (UINT i = 0; i < row->argc && SUCCEEDED(hr); ++i) {
    UINT at = params->cArgs - 1 - i;  // the first argument is the last in rgvarg
    HRESULT got = row->args[i] == VT_VARIANT ? VariantCopy(&args[i], &params->rgvarg[at])
                                             : VariantChangeType(&args[i], &params->rgvarg[at], 0, row->args[i]);
    if (FAILED(got)) {
      if (argError != nullptr) *argError = at;
      hr = DISP_E_TYPEMISMATCH;
    }
  }
  if (SUCCEEDED(hr)) {
    VARIANT out;
    VariantInit(&out);
    out.vt = row->result;
    hr = row->call(object, args, &out);
    if (SUCCEEDED(hr) && result != nullptr) {
      VariantClear(result);
      *result = out;
    } else {
      VariantClear(&out);  // no one asked for it, or the member failed
    }
  }
  for (UINT i = 0; i < row->argc; ++i) VariantClear(&args[i]);
  return hr;
}
