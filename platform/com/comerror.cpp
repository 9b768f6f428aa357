// Error information: the thread's error object and the plain error object.
#include <string>

#include "platform/com/comimpl.h"

namespace {

// The thread's error object, released when the thread ends.
struct ThreadError {
  IErrorInfo* info = nullptr;
  ~ThreadError() { ComRelease(info); }
};
thread_local ThreadError tError;

HRESULT copyText(const std::u16string& text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = SysAllocStringLen(text.data(), UINT(text.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

class PlainErrorInfo : public ComObjectRoot, public IErrorInfo, public ICreateErrorInfo {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<PlainErrorInfo, IErrorInfo>(IID_IErrorInfo),
                                             ComEntry<PlainErrorInfo, ICreateErrorInfo>(IID_ICreateErrorInfo),
                                             {nullptr, nullptr}};
    return rows;
  }
  HRESULT GetGUID(GUID* guid) override {
    if (guid == nullptr) return E_POINTER;
    *guid = m_guid;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return copyText(m_source, source); }
  HRESULT GetDescription(BSTR* description) override { return copyText(m_description, description); }
  HRESULT GetHelpFile(BSTR* helpFile) override { return copyText(m_helpFile, helpFile); }
  HRESULT GetHelpContext(DWORD* helpContext) override {
    if (helpContext == nullptr) return E_POINTER;
    *helpContext = m_helpContext;
    return S_OK;
  }
  HRESULT SetGUID(REFGUID guid) override {
    m_guid = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR source) override { return set(&m_source, source); }
  HRESULT SetDescription(LPOLESTR description) override { return set(&m_description, description); }
  HRESULT SetHelpFile(LPOLESTR helpFile) override { return set(&m_helpFile, helpFile); }
  HRESULT SetHelpContext(DWORD helpContext) override {
    m_helpContext = helpContext;
    return S_OK;
  }

 private:
  static HRESULT set(std::u16string* field, LPOLESTR text) {
    try {
      *field = text != nullptr ? text : u"";
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  GUID m_guid = GUID_NULL;
  std::u16string m_source, m_description, m_helpFile;
  DWORD m_helpContext = 0;
};

}  // namespace

extern "C" {

HRESULT GetErrorInfo(DWORD, IErrorInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  *info = tError.info;
  tError.info = nullptr;
  return *info != nullptr ? S_OK : S_FALSE;
}

HRESULT SetErrorInfo(DWORD, IErrorInfo* info) {
  if (info != nullptr) info->AddRef();
  IErrorInfo* old = tError.info;
  tError.info = info;
  ComRelease(old);
  return S_OK;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  return ComObject<PlainErrorInfo, ComAtomicCount>::Create(nullptr, nullptr, IID_ICreateErrorInfo,
                                                           reinterpret_cast<void**>(info));
}

}  // extern "C"

const char* ComResultName(HRESULT hr) {
  struct Row {
    HRESULT hr;
    const char* name;
  };
  static constexpr Row kRows[] = {
      {S_OK, "S_OK"}, {S_FALSE, "S_FALSE"}, {E_NOTIMPL, "E_NOTIMPL"}, {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_POINTER, "E_POINTER"}, {E_FAIL, "E_FAIL"}, {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_ACCESSDENIED, "E_ACCESSDENIED"}, {E_OUTOFMEMORY, "E_OUTOFMEMORY"}, {E_INVALIDARG, "E_INVALIDARG"},
      {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"}, {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
      {SELFREG_E_CLASS, "SELFREG_E_CLASS"}, {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
      {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"}, {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"},
      {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"}, {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
      {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
  };
  for (const Row& r : kRows)
    if (r.hr == hr) return r.name;
  return nullptr;
}
