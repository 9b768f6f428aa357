/*
 * Holds the diagnostics of ODBC calls as COM objects: one object per error, and a collection of
 * them that can show itself to the user. ODBC callers pass a handle, its diagnostic records are
 * read in turn, and each record goes through AddRuxError, which makes an error object, fills it
 * and appends it to the caller's collection. A null collection is a normal input and turns
 * recording into S_FALSE. The collection guards its list with a lock, while a single error object
 * has none, so an error is filled before it is added.
 */
#include "explorer/kernel/ruxerrors.h"

#include "explorer/kernel/ruxkernel_ui.h"
#include "explorer/kernel/ruxmodule.h"

namespace {

// One diagnostic; no lock (filled by one operation at a time).
class CRuxError : public ComObjectRoot, public ComDispatchTable<CRuxError, IRuxError> {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {ComEntry<CRuxError, IRuxError>(IID_IRuxError),
                                             ComEntry<CRuxError, IDispatch>(IID_IDispatch), {nullptr, nullptr}};
    return rows;
  }
  static std::pair<const DispMember*, size_t> DispatchMembers();
  ~CRuxError() {
    SysFreeString(m_text);
    SysFreeString(m_state);
    SysFreeString(m_stmt);
  }
  HRESULT get_Text(BSTR* out) override { return Get(m_text, out); }
  HRESULT put_Text(BSTR v) override { return Put(&m_text, v); }
  HRESULT get_State(BSTR* out) override { return Get(m_state, out); }
  HRESULT put_State(BSTR v) override { return Put(&m_state, v); }
  HRESULT get_Error(LONG* out) override {
    if (out == nullptr) return E_POINTER;
    *out = m_error;
    return S_OK;
  }
  HRESULT put_Error(LONG v) override {
    m_error = v;
    return S_OK;
  }
  HRESULT get_Stmt(BSTR* out) override { return Get(m_stmt, out); }
  HRESULT put_Stmt(BSTR v) override { return Put(&m_stmt, v); }

 private:
  // Hands out a fresh copy that the caller frees with SysFreeString. A field that was not set
  // answers S_OK with a null string, so a null output alone does not mean failure.
  static HRESULT Get(BSTR have, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (have == nullptr) return S_OK;
    *out = SysAllocStringLen(have, SysStringLen(have));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  // Copies before it frees, so a failed allocation leaves the old value in place and passing the
  // field's own string still works. Null clears the field. The length comes from the BSTR, so
  // embedded null characters survive.
  static HRESULT Put(BSTR* have, BSTR v) {
    BSTR copy = v != nullptr ? SysAllocStringLen(v, SysStringLen(v)) : nullptr;
    if (v != nullptr && copy == nullptr) return E_OUTOFMEMORY;
    SysFreeString(*have);
    *have = copy;
    return S_OK;
  }
  BSTR m_text = nullptr, m_state = nullptr;
  LONG m_error = 0;
  BSTR m_stmt = nullptr;
};
using ErrorObject = ComObject<CRuxError, ComAtomicCount>;

// Builds one row of the dispatch table for a string property. The accessors are template arguments
// rather than captures, because a lambda that captures nothing can turn into the plain function
// pointer a row holds.
template <HRESULT (CRuxError::*Getter)(BSTR*), HRESULT (CRuxError::*Setter)(BSTR)>
constexpr DispMember textMembers(DISPID id, const char* name, bool put) {
  if (put)
    return {id, name, DISPATCH_PROPERTYPUT, VT_EMPTY, 1, {VT_BSTR},
            [](void* o, VARIANT* a, VARIANT*) { return (static_cast<CRuxError*>(o)->*Setter)(a[0].bstrVal); }};
  return {id, name, DISPATCH_PROPERTYGET, VT_BSTR, 0, {},
          [](void* o, VARIANT*, VARIANT* r) { return (static_cast<CRuxError*>(o)->*Getter)(&r->bstrVal); }};
}

// Reading and writing a property are two rows with the same id and different flags. Text has id 0,
// which is DISPID_VALUE, so it is the object's default property.
std::pair<const DispMember*, size_t> CRuxError::DispatchMembers() {
  static const DispMember members[] = {
      textMembers<&CRuxError::get_Text, &CRuxError::put_Text>(0, "Text", false),
      textMembers<&CRuxError::get_Text, &CRuxError::put_Text>(0, "Text", true),
      textMembers<&CRuxError::get_State, &CRuxError::put_State>(1, "State", false),
      textMembers<&CRuxError::get_State, &CRuxError::put_State>(1, "State", true),
      {2, "Error", DISPATCH_PROPERTYGET, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<CRuxError*>(o)->get_Error(&r->lVal); }},
      {2, "Error", DISPATCH_PROPERTYPUT, VT_EMPTY, 1, {VT_I4},
       [](void* o, VARIANT* a, VARIANT*) { return static_cast<CRuxError*>(o)->put_Error(a[0].lVal); }},
      textMembers<&CRuxError::get_Stmt, &CRuxError::put_Stmt>(3, "Stmt", false),
      textMembers<&CRuxError::get_Stmt, &CRuxError::put_Stmt>(3, "Stmt", true),
  };
  return {members, sizeof members / sizeof members[0]};
}

// The collection: loaded from its construction.
class CRuxErrors : public CRuxEnum<CRuxErrors, IRuxErrors> {
 public:
  CRuxErrors() { SetLoaded(true); }
  static const IID& CollectionIid() { return IID_IRuxErrors; }
  static std::pair<const DispMember*, size_t> DispatchMembers();

  HRESULT get_Item(LONG index, IRuxError** out) override {
    return ItemAt(index, IID_IRuxError, reinterpret_cast<void**>(out));
  }
  HRESULT get_Count(LONG* out) override { return CountCore(out); }
  HRESULT Add(IRuxError* error) override {
    if (error == nullptr) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> g(Lock());
    return Children().Add(error);
  }
  HRESULT Remove(LONG index) override {
    std::lock_guard<std::recursive_mutex> g(Lock());
    return Children().RemoveAt(index);
  }
  HRESULT Clear() override {
    std::lock_guard<std::recursive_mutex> g(Lock());
    Children().Clear();
    return S_OK;
  }
  HRESULT MessageBox(intptr_t owner) override;
};
using ErrorsObject = ComObject<CRuxErrors, ComAtomicCount>;

std::pair<const DispMember*, size_t> CRuxErrors::DispatchMembers() {
  static const DispMember members[] = {
      {DISPID_RUX_ITEM, "Item", DISPATCH_PROPERTYGET | DISPATCH_METHOD, VT_DISPATCH, 1, {VT_I4},
       [](void* o, VARIANT* a, VARIANT* r) {
         // The reference that get_Item hands out passes to the result variant, whose receiver
         // releases it.
         IRuxError* e = nullptr;
         HRESULT hr = static_cast<CRuxErrors*>(o)->get_Item(a[0].lVal, &e);
         r->pdispVal = e;
         return hr;
       }},
      {DISPID_RUX_COUNT, "Count", DISPATCH_PROPERTYGET, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<CRuxErrors*>(o)->get_Count(&r->lVal); }},
      {DISPID_RUX_REMOVE, "Remove", DISPATCH_METHOD, VT_EMPTY, 1, {VT_I4},
       [](void* o, VARIANT* a, VARIANT*) { return static_cast<CRuxErrors*>(o)->Remove(a[0].lVal); }},
      {DISPID_RUX_CLEAR, "Clear", DISPATCH_METHOD, VT_EMPTY, 0, {},
       [](void* o, VARIANT*, VARIANT*) { return static_cast<CRuxErrors*>(o)->Clear(); }},
      {DISPID_NEWENUM, "_NewEnum", DISPATCH_PROPERTYGET | DISPATCH_METHOD, VT_UNKNOWN, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<CRuxErrors*>(o)->NewEnumCore(&r->punkVal); }},
      {10, "MessageBox", DISPATCH_METHOD, VT_EMPTY, 1, {VT_I8},
       [](void* o, VARIANT* a, VARIANT*) {
         return static_cast<CRuxErrors*>(o)->MessageBox(static_cast<intptr_t>(a[0].llVal));
       }},
  };
  return {members, sizeof members / sizeof members[0]};
}

// Works in two steps: it copies references to the items under the lock, then shows them one at a
// time without it. A dialog can stay open for long, and other threads must be able to use the
// collection meanwhile. Items added during that time are not shown; items removed still are,
// because the copied references keep them alive.
HRESULT CRuxErrors::MessageBox(intptr_t owner) {
  std::vector<ComPtr<IRuxError>> items;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    for (LONG i = 0; i < Children().Count(); ++i) {
      ComPtr<IRuxError> e;
      if (SUCCEEDED(Children().At(i)->QueryInterface(IID_IRuxError, e.outVoid()))) items.push_back(e);
    }
  }
  HWND hwnd = reinterpret_cast<HWND>(owner);
  for (const ComPtr<IRuxError>& e : items) {
    BSTR text = nullptr, stmt = nullptr;
    e->get_Text(&text);
    e->get_Stmt(&stmt);
    const RuxKernelUi& ui = RuxUi();
    // An error with statement text goes to the frame dialog when the UI supplies one; the rest get
    // a plain message box. SysStringLen answers 0 for a null string, so an unset statement takes
    // the second path.
    if (SysStringLen(stmt) != 0 && ui.FrameDialog != nullptr) {
      ui.FrameDialog(hwnd, e.get());
    } else {
      std::string t = AfxUtf8FromUtf16(std::u16string_view(text != nullptr ? text : u"", SysStringLen(text))).c_str();
      ui.MessageBox(hwnd, t.c_str(), nullptr, MB_ICONERROR);
    }
    SysFreeString(text);
    SysFreeString(stmt);
  }
  return S_OK;
}

// The records of a handle, each with the statement text when given.
HRESULT addDiagnostics(IRuxErrors* errors, int16_t type, void* handle, const OLECHAR* statement) {
  HRESULT last = S_OK;
  // ODBC drops a handle's records at the next call on that handle, so this has to run right after
  // the failing call.
  for (const RuxDiagRecord& r : RuxReadDiagnostics(type, handle))
    last = AddRuxError(errors, r.native, r.state.c_str(), r.message.c_str(), statement);
  return last;
}

}  // namespace

HRESULT RuxCreateErrors(ComModule* module, IUnknown* outer, REFIID iid, void** object) {
  return ErrorsObject::Create(module, outer, iid, object);
}

HRESULT RuxCreateError(ComModule* module, IUnknown* outer, REFIID iid, void** object) {
  return ErrorObject::Create(module, outer, iid, object);
}

// Serves callers inside the kernel that were given no collection; the caller owns the returned
// reference.
HRESULT RuxCreatePrivateErrors(IRuxErrors** out) {
  return ErrorsObject::Create(&RuxModule(), nullptr, IID_IRuxErrors, reinterpret_cast<void**>(out));
}

HRESULT AddRuxError(IRuxErrors* errors, LONG nativeError, const OLECHAR* state, const OLECHAR* text,
                    const OLECHAR* statement) {
  // S_FALSE is a success code, so a caller that keeps no errors still passes a FAILED check.
  if (errors == nullptr) return S_FALSE;
  ComPtr<IRuxError> item;
  if (FAILED(ErrorObject::Create(&RuxModule(), nullptr, IID_IRuxError, item.outVoid()))) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  item->put_Error(nativeError);
  // Pairs a value with its setter so the three strings share one loop. A null value is skipped and
  // its field stays null. After a failure the loop goes on, so the item still carries the strings
  // that could be made.
  for (auto [value, put] : {std::pair{state, &IRuxError::put_State}, std::pair{text, &IRuxError::put_Text},
                            std::pair{statement, &IRuxError::put_Stmt}}) {
    if (value == nullptr) continue;
    BSTR b = SysAllocString(value);
    if (b == nullptr || FAILED((item.get()->*put)(b))) hr = E_OUTOFMEMORY;
    SysFreeString(b);
  }
  errors->Add(item.get());
  return hr;
}

HRESULT AddOdbcDiagnostics(IRuxErrors* errors, int16_t handleType, void* handle) {
  return addDiagnostics(errors, handleType, handle, nullptr);
}

HRESULT AddStatementDiagnostics(IRuxErrors* errors, void* statement, const OLECHAR* text) {
  return addDiagnostics(errors, RUX_HANDLE_STMT, statement, text);
}

HRESULT RuxAllocEnvironment(void** env, IRuxErrors* errors, RuxAllocHandleFn allocate) {
  if (RuxAllocOdbcEnvironment(env, allocate)) return S_OK;
  // The native error is the HRESULT seen as a signed number, -2147024882. Without a collection
  // this adds nothing, and the caller still gets E_OUTOFMEMORY from the return below.
  AddRuxError(errors, static_cast<LONG>(E_OUTOFMEMORY), RUX_STATE_NO_ENVIRONMENT, nullptr, nullptr);
  return E_OUTOFMEMORY;
}
