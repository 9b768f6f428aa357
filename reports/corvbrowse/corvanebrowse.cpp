/*
 * Offers the browse dialog as a COM class, both to callers of the ICorvaneBrowse methods and to
 * late-bound callers through a dispatch table. The object holds no property values: both routes
 * read and write BrowseStateOfThread(), so objects used on one thread share their settings. A show
 * call stores the mode there, works out which file service was passed, and hands over to
 * ShowDialog. The tables at the end describe the class, its registry rows and its type library to
 * the module object.
 */
#include "reports/corvbrowse/corvanebrowse.h"

#include <iterator>

#include "reports/corvbrowse/general.h"

namespace {

// The caller owns the returned string and frees it. Copying by length keeps embedded nulls.
HRESULT getText(const std::u16string& field, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = SysAllocStringLen(field.data(), static_cast<UINT>(field.size()));
  return S_OK;
}

// A null BSTR counts as an empty string, as is usual in COM; the caller's string is copied, not
// kept.
void putText(std::u16string* field, BSTR value) {
  *field = value != nullptr ? std::u16string(value, SysStringLen(value)) : std::u16string();
}

// The mode travels in the thread's state because ShowDialog takes only the manager. A null outer
// pointer means no manager was passed; a valid pointer to a null object means one was passed but
// is empty, and ShowDialog is told the difference.
int32_t show(int32_t mode, RemoteFileService** manager) {
  BrowseStateOfThread().DialogMode = mode;
  return ShowDialog(manager != nullptr, manager != nullptr ? *manager : nullptr);
}

// The HRESULT stays S_OK whatever the dialog returns; its code goes to result, which may be null.
HRESULT showResult(int32_t mode, RemoteFileService** manager, int32_t* result) {
  int32_t r = show(mode, manager);
  if (result != nullptr) *result = r;
  return S_OK;
}


// The member pointer is a template argument so that each property gets a plain function to put in
// the dispatch table. The unused first parameter is the object, which has no data of its own here.
template <std::u16string BrowseState::*Field>
HRESULT textGet(void*, VARIANT*, VARIANT* r) {
  const std::u16string& f = BrowseStateOfThread().*Field;
  r->bstrVal = SysAllocStringLen(f.data(), static_cast<UINT>(f.size()));
  return S_OK;
}

template <std::u16string BrowseState::*Field>
HRESULT textPut(void*, VARIANT* a, VARIANT*) {
  // Reads bstrVal without testing vt, so it relies on the argument having the VT_BSTR type its
  // table row declares.
  putText(&(BrowseStateOfThread().*Field), a[0].bstrVal);
  return S_OK;
}

template <int32_t Mode>
HRESULT showCall(void*, VARIANT* a, VARIANT* r) {
  r->lVal = CorvaneBrowseShowVariant(Mode, &a[0]);
  return S_OK;
}

}  // namespace

int32_t CorvaneBrowseShowVariant(int32_t mode, const VARIANT* manager) {
  BrowseStateOfThread().DialogMode = mode;
  const VARIANT* v = manager;
  // A late-bound caller may pass a variable as a reference to a VARIANT; one such level is
  // unwrapped before the type is examined.
  if (v != nullptr && v->vt == (VT_BYREF | VT_VARIANT) && v->byref != nullptr) v = static_cast<const VARIANT*>(v->byref);
  IUnknown* object = nullptr;
  // Kept apart from object so that an object variable holding null (true, null) differs from an
  // argument that is no object at all (false, null).
  bool reference = false;
  if (v != nullptr) {
    switch (v->vt) {
      case VT_UNKNOWN:
      case VT_DISPATCH:
        reference = true;
        object = v->punkVal;
        break;
      // An IDispatch pointer can be read as IUnknown, its base, so both kinds share this branch.
      case VT_UNKNOWN | VT_BYREF:
      case VT_DISPATCH | VT_BYREF:
        reference = v->byref != nullptr;
        object = reference ? *static_cast<IUnknown**>(v->byref) : nullptr;
        break;
      default:
        break;
    }
  }
  if (!reference) return ShowDialog(false, nullptr);
  if (object == nullptr) return ShowDialog(true, nullptr);
  ComPtr<RemoteFileService> service;
  // An object that is not a RemoteFileService is treated as if no manager had been passed. When it
  // is one, the ComPtr keeps its reference until ShowDialog has returned.
  if (FAILED(object->QueryInterface(IID_RemoteFileService, service.outVoid()))) return ShowDialog(false, nullptr);
  return ShowDialog(true, service.get());
}

const ComInterfaceEntry* CCorvaneBrowse::Interfaces() {
  static const ComInterfaceEntry rows[] = {ComEntry<CCorvaneBrowse, ICorvaneBrowse>(IID_CorvaneBrowseDefault),
                                           ComEntry<CCorvaneBrowse, IDispatch>(IID_IDispatch),
                                           {nullptr, nullptr}};
  return rows;
}

// The get and put rows of a property share one dispatch number and are told apart by the call
// kind. The table is static because the caller receives a pointer into it, and its lambdas capture
// nothing so that they convert to plain function pointers.
std::pair<const DispMember*, size_t> CCorvaneBrowse::DispatchMembers() {
  constexpr WORD get = DISPATCH_PROPERTYGET, put = DISPATCH_PROPERTYPUT, call = DISPATCH_METHOD;
  static const DispMember members[] = {
      {kDispDialogTitle, "DialogTitle", get, VT_BSTR, 0, {}, textGet<&BrowseState::DialogTitle>},
      {kDispDialogTitle, "DialogTitle", put, VT_EMPTY, 1, {VT_BSTR}, textPut<&BrowseState::DialogTitle>},
      {kDispFileName, "FileName", get, VT_BSTR, 0, {}, textGet<&BrowseState::FileName>},
      {kDispFileName, "FileName", put, VT_EMPTY, 1, {VT_BSTR}, textPut<&BrowseState::FileName>},
      {kDispDirPath, "DirPath", get, VT_BSTR, 0, {}, textGet<&BrowseState::DirPath>},
      {kDispDirPath, "DirPath", put, VT_EMPTY, 1, {VT_BSTR}, textPut<&BrowseState::DirPath>},
      {kDispRaiseError, "RaiseError", get, VT_BOOL, 0, {},
       [](void*, VARIANT*, VARIANT* r) {
         r->boolVal = BrowseStateOfThread().RaiseError;
         return S_OK;
       }},
      {kDispRaiseError, "RaiseError", put, VT_EMPTY, 1, {VT_BOOL},
       [](void*, VARIANT* a, VARIANT*) {
         BrowseStateOfThread().RaiseError = a[0].boolVal;
         return S_OK;
       }},
      {kDispFlags, "Flags", get, VT_I4, 0, {},
       [](void*, VARIANT*, VARIANT* r) {
         r->lVal = BrowseStateOfThread().Flags;
         return S_OK;
       }},
      {kDispFlags, "Flags", put, VT_EMPTY, 1, {VT_I4},
       [](void*, VARIANT* a, VARIANT*) {
         BrowseStateOfThread().Flags = a[0].lVal;
         return S_OK;
       }},
      {kDispShowOpen, "ShowOpen", call, VT_I4, 1, {VT_VARIANT}, showCall<kModeOpen>},
      {kDispShowSave, "ShowSave", call, VT_I4, 1, {VT_VARIANT}, showCall<kModeSave>},
      {kDispShowBrowse, "ShowBrowse", call, VT_I4, 1, {VT_VARIANT}, showCall<kModeBrowse>},
  };
  return {members, std::size(members)};
}

HRESULT CCorvaneBrowse::get_DialogTitle(BSTR* out) { return getText(BrowseStateOfThread().DialogTitle, out); }
HRESULT CCorvaneBrowse::put_DialogTitle(BSTR value) {
  putText(&BrowseStateOfThread().DialogTitle, value);
  return S_OK;
}
HRESULT CCorvaneBrowse::get_FileName(BSTR* out) { return getText(BrowseStateOfThread().FileName, out); }
HRESULT CCorvaneBrowse::put_FileName(BSTR value) {
  putText(&BrowseStateOfThread().FileName, value);
  return S_OK;
}
HRESULT CCorvaneBrowse::get_DirPath(BSTR* out) { return getText(BrowseStateOfThread().DirPath, out); }
HRESULT CCorvaneBrowse::put_DirPath(BSTR value) {
  putText(&BrowseStateOfThread().DirPath, value);
  return S_OK;
}
HRESULT CCorvaneBrowse::get_RaiseError(VARIANT_BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = BrowseStateOfThread().RaiseError;
  return S_OK;
}
HRESULT CCorvaneBrowse::put_RaiseError(VARIANT_BOOL value) {
  BrowseStateOfThread().RaiseError = value;
  return S_OK;
}
HRESULT CCorvaneBrowse::get_Flags(int32_t* out) {
  if (out == nullptr) return E_POINTER;
  *out = BrowseStateOfThread().Flags;
  return S_OK;
}
HRESULT CCorvaneBrowse::put_Flags(int32_t value) {
  BrowseStateOfThread().Flags = value;
  return S_OK;
}
HRESULT CCorvaneBrowse::ShowOpen(RemoteFileService** manager, int32_t* result) {
  return showResult(kModeOpen, manager, result);
}
HRESULT CCorvaneBrowse::ShowSave(RemoteFileService** manager, int32_t* result) {
  return showResult(kModeSave, manager, result);
}
HRESULT CCorvaneBrowse::ShowBrowse(RemoteFileService** manager, int32_t* result) {
  return showResult(kModeBrowse, manager, result);
}

// ---------------------------------------------------------------- the module

namespace {

// Macros rather than constants, so that adjacent literals join into full key paths. The texts must
// agree with CLSID_CorvaneBrowse and LIBID_corvbrowse used in the tables below.
#define CB_CLSID "{776CA27E-11B8-43C2-83DA-921BC4D675DA}"
#define CB_KEY "CLSID\\" CB_CLSID
#define CB_LIBID "{BB613EAC-9A5F-4B42-9EB1-7C459D150095}"

// The program name leads to the class number and the class key leads back. A null value name means
// the key's default value. "Apartment" keeps an object's calls on the thread of its apartment,
// which matters because the properties live in per-thread state.
constexpr ComRegRow kRows[] = {
    {"corvbrowse.CorvaneBrowse", nullptr, ComRegKind::Text, "corvbrowse.CorvaneBrowse", 0},
    {"corvbrowse.CorvaneBrowse\\CLSID", nullptr, ComRegKind::Text, CB_CLSID, 0},
    {CB_KEY, nullptr, ComRegKind::Text, "corvbrowse.CorvaneBrowse", 0},
    {CB_KEY "\\ProgID", nullptr, ComRegKind::Text, "corvbrowse.CorvaneBrowse", 0},
    {CB_KEY "\\VersionIndependentProgID", nullptr, ComRegKind::Text, "corvbrowse.CorvaneBrowse", 0},
    {CB_KEY "\\Programmable", nullptr, ComRegKind::Key, nullptr, 0},
    {CB_KEY "\\InprocServer32", nullptr, ComRegKind::Text, "%MODULE%", 0},
    {CB_KEY "\\InprocServer32", "ThreadingModel", ComRegKind::Text, "Apartment", 0},
    {CB_KEY "\\TypeLib", nullptr, ComRegKind::Text, CB_LIBID, 0},
};

constexpr ComClassEntry kClasses[] = {
    {&CLSID_CorvaneBrowse, CCorvaneBrowseObject::Creator, kRows, std::size(kRows), nullptr, nullptr},
};

constexpr ComTypeLib kTypeLib = {&LIBID_corvbrowse, 1, 0, "corvbrowse"};

ComModule gModule(kClasses, std::size(kClasses), &kTypeLib);

}  // namespace

ComModule& CorvbrowseModule() { return gModule; }
