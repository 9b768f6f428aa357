/*
 * Builds two results for service implementations: a described failure in the thread's error
 * object, and a variant holding an array of strings.
 */
#include "reports/corvbrowse/remotefileservice.h"

#include "platform/com/comimpl.h"

HRESULT RemoteFileFailure(const std::u16string& description) {
  ComPtr<ICreateErrorInfo> made;
  // When no error object can be made the caller still gets E_FAIL, only without the description.
  if (SUCCEEDED(CreateErrorInfo(made.out()))) {
    std::u16string d = description;
    made->SetDescription(d.data());
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(made->QueryInterface(IID_IErrorInfo, info.outVoid()))) SetErrorInfo(0, info.get());
  }
  return E_FAIL;
}

HRESULT RemoteFileStrings(const std::vector<std::u16string>& items, VARIANT* out) {
  if (out == nullptr) return E_POINTER;
  SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size()));
  if (array == nullptr) return E_OUTOFMEMORY;
  for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
    const std::u16string& s = items[static_cast<size_t>(i)];
    BSTR b = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    SafeArrayPutElement(array, &i, b);
    // SafeArrayPutElement stores its own copy of the BSTR, so this one is freed on each turn.
    SysFreeString(b);
  }
  VariantInit(out);
  out->vt = VT_ARRAY | VT_BSTR;
  out->parray = array;
  return S_OK;
}
