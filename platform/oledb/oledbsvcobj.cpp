// The service objects: the extended error object and the data-links stand-in.
#include <mutex>
#include <vector>

#include "platform/com/comimpl.h"
#include "platform/oledb/oledbsvc.h"

namespace {

// One added error. The ERRORINFO is a copy, while the custom object is shared through a counted
// reference that the destructor gives back.
struct Record {
  ERRORINFO info;
  DWORD lookupId;
  IUnknown* custom;  // held
  DWORD dynamicId;
};

// Records are appended and never removed, so an index that was once valid stays valid. That lets
// methods check count() and fetch the record in two separate locked steps.
class ErrorObject : public ComObjectRoot, public IErrorRecords, public IErrorInfo {
 public:
  ~ErrorObject() {
    for (Record& r : m_records) ComRelease(r.custom);
  }
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<ErrorObject, IErrorRecords>(IID_IErrorRecords),
                                             ComEntry<ErrorObject, IErrorInfo>(IID_IErrorInfo), {nullptr, nullptr}};
    return rows;
  }

  // The parameters argument is not kept, which is why GetErrorParameters answers with an empty
  // set.
  HRESULT AddErrorRecord(ERRORINFO* info, DWORD lookupId, DISPPARAMS*, IUnknown* custom, DWORD dynamicId) override {
    if (info == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> held(m_lock);
    try {
      m_records.push_back(Record{*info, lookupId, custom, dynamicId});
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    // The reference is taken only once the record is stored, so running out of memory leaves the
    // caller's count unchanged. The lock is still held, so no reader sees the pointer before it is
    // counted.
    if (custom != nullptr) custom->AddRef();
    return S_OK;
  }
  HRESULT GetBasicErrorInfo(ULONG n, ERRORINFO* info) override {
    if (info == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> held(m_lock);
    // The index is unsigned, so this one test covers everything, including index 0 of an empty
    // list.
    if (n >= m_records.size()) return DB_E_BADRECORDNUM;
    *info = m_records[n].info;
    return S_OK;
  }
  HRESULT GetCustomErrorObject(ULONG n, REFIID iid, IUnknown** object) override {
    if (object == nullptr) return E_INVALIDARG;
    *object = nullptr;
    IUnknown* custom = customOf(n);
    // customOf gives null both for a record without a custom object and for a bad index; the count
    // tells them apart. The former is a success with a null object.
    if (custom == nullptr) return n < count() ? S_OK : DB_E_BADRECORDNUM;
    // Runs outside the lock, because the custom object's code is foreign and might call back into
    // this one. The reference from customOf keeps it alive meanwhile.
    HRESULT hr = custom->QueryInterface(iid, reinterpret_cast<void**>(object));
    custom->Release();
    return hr;
  }
  // The records carry their texts themselves: no lookup service exists.
  HRESULT GetErrorInfo(ULONG n, LCID, IErrorInfo** info) override {
    if (info == nullptr) return E_INVALIDARG;
    *info = nullptr;
    if (n >= count()) return DB_E_BADRECORDNUM;
    IUnknown* custom = customOf(n);
    if (custom == nullptr) return E_FAIL;
    HRESULT hr = custom->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(info));
    custom->Release();
    // The custom object's own failure code is not passed on, so a missing IErrorInfo looks the
    // same as a missing custom object.
    return FAILED(hr) ? E_FAIL : S_OK;
  }
  HRESULT GetErrorParameters(ULONG n, DISPPARAMS* params) override {
    if (params == nullptr) return E_INVALIDARG;
    if (n >= count()) return DB_E_BADRECORDNUM;
    *params = DISPPARAMS{nullptr, nullptr, 0, 0};
    return S_OK;
  }
  HRESULT GetRecordCount(ULONG* n) override {
    if (n == nullptr) return E_INVALIDARG;
    *n = ULONG(count());
    return S_OK;
  }

  // IErrorInfo: the first record's, what a consumer that never asks for
  // IErrorRecords sees.
  HRESULT GetGUID(GUID* guid) override {
    if (guid == nullptr) return E_INVALIDARG;
    *guid = GUID_NULL;
    // The answer is preset above because withFirst may succeed without running the lambda.
    return withFirst([&](IErrorInfo* e) { return e->GetGUID(guid); });
  }
  HRESULT GetSource(BSTR* text) override { return firstText(text, &IErrorInfo::GetSource); }
  HRESULT GetDescription(BSTR* text) override { return firstText(text, &IErrorInfo::GetDescription); }
  HRESULT GetHelpFile(BSTR* text) override { return firstText(text, &IErrorInfo::GetHelpFile); }
  HRESULT GetHelpContext(DWORD* context) override {
    if (context == nullptr) return E_INVALIDARG;
    *context = 0;
    return withFirst([&](IErrorInfo* e) { return e->GetHelpContext(context); });
  }

 private:
  size_t count() {
    std::lock_guard<std::mutex> held(m_lock);
    return m_records.size();
  }
  // The record's custom object, held for the caller; null when none.
  IUnknown* customOf(ULONG n) {
    std::lock_guard<std::mutex> held(m_lock);
    if (n >= m_records.size() || m_records[n].custom == nullptr) return nullptr;
    m_records[n].custom->AddRef();
    return m_records[n].custom;
  }
  template <class F>
  HRESULT withFirst(F f) {
    IErrorInfo* first = nullptr;
    // With no records GetErrorInfo returns DB_E_BADRECORDNUM, and the caller still gets S_OK with
    // its preset answer.
    if (GetErrorInfo(0, 0, &first) != S_OK) return S_OK;  // no texts: empty answers
    HRESULT hr = f(first);
    first->Release();
    return hr;
  }
  // Shared by the three text getters; the member pointer calls virtually, so it reaches the first
  // record's own object.
  HRESULT firstText(BSTR* text, HRESULT (IErrorInfo::*get)(BSTR*)) {
    if (text == nullptr) return E_INVALIDARG;
    *text = nullptr;
    HRESULT hr = withFirst([&](IErrorInfo* e) { return (e->*get)(text); });
    // A success without a text gets a newly allocated BSTR, which the caller frees like a real
    // one.
    if (SUCCEEDED(hr) && *text == nullptr) *text = SysAllocString(u"");
    return hr;
  }

  // Not recursive: a method holding it must not call count() or customOf, which lock it
  // themselves.
  std::mutex m_lock;
  std::vector<Record> m_records;
};

class DataLinks : public ComObjectRoot, public IDBPromptInitialize {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<DataLinks, IDBPromptInitialize>(IID_IDBPromptInitialize),
                                             {nullptr, nullptr}};
    return rows;
  }
  HRESULT PromptDataSource(IUnknown*, HWND, DBPROMPTOPTIONS, ULONG, DBSOURCETYPE*, LPCOLESTR, REFIID,
                           IUnknown**) override {
    return E_NOTIMPL;
  }
  HRESULT PromptFileName(HWND, DBPROMPTOPTIONS, LPCOLESTR, LPCOLESTR, LPOLESTR*) override { return E_NOTIMPL; }
};

}  // namespace

// The module registers its classes as ThreadingModel Both, so references may be taken and dropped
// on several threads; hence the atomic count.
HRESULT OleDbCreateErrorObject(ComModule* module, IUnknown* outer, REFIID iid, void** object) {
  return ComObject<ErrorObject, ComAtomicCount>::Create(module, outer, iid, object);
}

HRESULT OleDbCreateDataLinks(ComModule* module, IUnknown* outer, REFIID iid, void** object) {
  return ComObject<DataLinks, ComAtomicCount>::Create(module, outer, iid, object);
}
