// The object base, ISupportErrorInfo and the error path.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "client/oledb/oledbprovider.h"
#include "platform/com/comimpl.h"

// Holds the common object base and the way a failure reaches the consumer. FailWith stores the
// message in the object, traces the formatted line and passes it to PostErrorRecord, which adds a
// record to the calling thread's error object. SetPlainErrorInfo instead replaces that object with
// a simple one. An object created without an outer unknown acts as its own.
CBaseObj::CBaseObj(int32_t kind, IUnknown* outer) : m_iKind(kind), m_pUnkOuter(outer != nullptr ? outer : this) {}

CBaseObj::~CBaseObj() = default;

// The object is deleted as `owner` leaves scope, so no member may be used after this call.
void CBaseObj::Destroy() { std::unique_ptr<CBaseObj> owner(this); }

HRESULT CImpISupportErrorInfo::InterfaceSupportsErrorInfo(REFIID iid) {
  char name[kOleDbNameSize];
  OleDbTrace(2, "> ISupportErrorInfo::InterfaceSupportsErrorInfo(), enter: riid=%s\n", GuidName(iid, name));
  // There is no list of interfaces to keep up: IUnknown alone is answered with S_FALSE.
  HRESULT hr = IsEqualIID(iid, IID_IUnknown) ? S_FALSE : S_OK;
  OleDbTrace(2, "> ISupportErrorInfo::InterfaceSupportsErrorInfo(), return hr=%s\n", HResultName(hr, name));
  return hr;
}

namespace {

// A wide copy of an OEM text as a BSTR (null when it does not convert).
BSTR wideText(const char* text) {
  OLECHAR* wide = nullptr;
  if (OemToWideAlloc(text, &wide) < 0) return nullptr;
  BSTR b = SysAllocString(wide);
  free(wide);
  return b;
}

}  // namespace

HRESULT PostErrorRecord(const char* text, HRESULT hr, REFIID iid) {
  ComPtr<ICreateErrorInfo> create;
  HRESULT made = CreateErrorInfo(create.out());
  if (FAILED(made)) return made;
  create->SetGUID(iid);
  BSTR source = wideText(kOleDbProviderName), description = wideText(text);
  create->SetSource(source);
  create->SetDescription(description);
  // Either string may be null after a failed conversion, which SysFreeString accepts.
  SysFreeString(source);
  SysFreeString(description);
  ComPtr<IErrorInfo> custom;
  create->QueryInterface(IID_IErrorInfo, custom.outVoid());

  // The thread's error object, or a new one.
  ComPtr<IErrorInfo> current;
  ComPtr<IErrorRecords> records;
  // GetErrorInfo takes the object off the thread, so it has to be set again below, even when it
  // offers no IErrorRecords and gets no record.
  if (GetErrorInfo(0, current.out()) == S_OK) {
    current->QueryInterface(IID_IErrorRecords, records.outVoid());
  } else if (SUCCEEDED(CoCreateInstance(CLSID_EXTENDEDERRORINFO, nullptr, CLSCTX_INPROC_SERVER, IID_IErrorRecords,
                                        records.outVoid()))) {
    records->QueryInterface(IID_IErrorInfo, current.outVoid());
  }
  if (records) {
    ERRORINFO info{hr, 0, CLSID_VornProv, iid, 0};
    records->AddErrorRecord(&info, 0, nullptr, custom.get(), 0);
  }
  if (current) SetErrorInfo(0, current.get());
  return made;
}

HRESULT SetPlainErrorInfo(const char* description, const char* source) {
  SetErrorInfo(0, nullptr);
  ComPtr<ICreateErrorInfo> create;
  HRESULT hr = CreateErrorInfo(create.out());
  if (FAILED(hr)) return hr;
  BSTR s = wideText(source), d = wideText(description);
  create->SetSource(s);
  create->SetDescription(d);
  SysFreeString(s);
  SysFreeString(d);
  ComPtr<IErrorInfo> info;
  hr = create->QueryInterface(IID_IErrorInfo, info.outVoid());
  if (SUCCEEDED(hr)) SetErrorInfo(0, info.get());
  return hr;
}

void FormatLine(char* line, size_t size, const char* format, const char* text) {
  if (size == 0) return;
  std::string out = format;
  size_t at = out.find("%s");
  // The text is inserted by hand rather than through printf, so a percent sign in a server message
  // stays plain text.
  if (at != std::string::npos) out.replace(at, 2, text != nullptr ? text : "");
  CopyTextCut(line, size, out.c_str());
}

HRESULT FailWith(CBaseObj* obj, HRESULT hr, REFIID iid, const char* format, const char* text) {
  char line[kOleDbErrorLineSize];
  {
    std::lock_guard<std::mutex> held(obj->m_errorLock);
    CopyTextCut(obj->m_szErrorText, sizeof obj->m_szErrorText, text);
    FormatLine(obj->m_szErrorLine, sizeof obj->m_szErrorLine, format, obj->m_szErrorText);
    // A local copy lets the tracing and posting run outside the error lock.
    memcpy(line, obj->m_szErrorLine, sizeof line);
  }
  OleDbTraceStatement(1, "%s \n", line);  // a server's message may quote the statement
  PostErrorRecord(line, hr, iid);
  return hr;
}
