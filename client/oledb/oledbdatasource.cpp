// The data source object and its six interface objects.
#include <cstdlib>
#include <cstring>

#include "client/oledb/oledbprovider.h"
#include "platform/com/comimpl.h"

namespace {

uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

CDataSource* oledbdatasource_owner(CBaseObj* obj) { return static_cast<CDataSource*>(obj); }

// An OEM copy of a wide field for a trace line.
std::string oemOf(const OLECHAR* wide) {
  char* text = nullptr;
  if (WideToOemAlloc(wide, &text) < 0) return "";
  std::string s = text;
  free(text);
  return s;
}

// The text of a DBPROP value, cut at 128 units, into a login field.
void copyLoginText(const DBPROP& p, OLECHAR* field) {
  field[0] = 0;
  if (p.dwStatus != DBPROPSTATUS_OK || p.vValue.vt != VT_BSTR || p.vValue.bstrVal == nullptr) return;
  size_t n = SysStringLen(p.vValue.bstrVal);
  if (n > kLoginTextUnits - 1) n = kLoginTextUnits - 1;
  memcpy(field, p.vValue.bstrVal, n * sizeof(OLECHAR));
  field[n] = 0;
}

constexpr const char* kInitializeFormat = "[IDBInitialize::Initialize()] Vorn OLE DB Provider:>> %s\n";
constexpr const char* kCreateSessionFormat = "[Vorn OLE DB Provider][IDBCreateSession::CreateSession()]:>> %s\n";

}  // namespace

CDataSource::CDataSource(IUnknown* outer) : CBaseObj(kObjDataSource, outer) {
  ModuleObjectUp("> CDataSource::CDataSource(), new DLL ref count=%d\n");
}

CDataSource::~CDataSource() {
  if (m_bConvertHeld) DataConvertRelease();
  ModuleObjectDown("> CDataSource::~CDataSource(), new DLL ref count=%d\n");
}

bool CDataSource::InitDS() {
  OleDbTrace(2, "> DataSource::InitDS(), enter\n");
  m_bConvertHeld = DataConvertAcquire() != nullptr;  // a missing library is no error
  try {
    m_prop = CProp();
    m_pIDBInitialize = std::make_unique<CImpIDBInitialize>(this, m_pUnkOuter);
    m_pIDBProperties = std::make_unique<CImpIDBProperties>(this, m_pUnkOuter);
    m_pIDBCreateSession = std::make_unique<CImpIDBCreateSession>(this, m_pUnkOuter);
    m_pIPersist = std::make_unique<CImpIPersist>(this, m_pUnkOuter);
    m_pIDBInfo = std::make_unique<CImpIDBInfo>(this, m_pUnkOuter);
    m_pISupportErrorInfo = std::make_unique<CImpISupportErrorInfo>(this, m_pUnkOuter);
  } catch (const std::bad_alloc&) {
    return false;
  }
  OleDbTrace(2, "> DataSource::InitDS(), g_pIDataConvert = 0x%llx\n",
             static_cast<unsigned long long>(address(DataConvert())));
  return true;
}

HRESULT CDataSource::QueryInterface(REFIID iid, void** object) {
  char a[kOleDbNameSize], b[kOleDbNameSize];
  OleDbTrace(2, "> DataSource::QueryInterface(), enter: ppv=0x%llx, riid=%s\n",
             static_cast<unsigned long long>(address(object)), GuidName(iid, a));
  HRESULT hr = S_OK;
  if (object == nullptr) {
    hr = E_INVALIDARG;
  } else {
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown))
      *object = static_cast<IUnknown*>(this);
    else if (IsEqualIID(iid, IID_IDBInitialize))
      *object = static_cast<IDBInitialize*>(m_pIDBInitialize.get());
    else if (IsEqualIID(iid, IID_IDBProperties))
      *object = static_cast<IDBProperties*>(m_pIDBProperties.get());
    else if (IsEqualIID(iid, IID_IPersist))
      *object = static_cast<IPersist*>(m_pIPersist.get());
    else if (IsEqualIID(iid, IID_ISupportErrorInfo))
      *object = static_cast<ISupportErrorInfo*>(m_pISupportErrorInfo.get());
    else if (IsEqualIID(iid, IID_IDBCreateSession) && Initialized())
      *object = static_cast<IDBCreateSession*>(m_pIDBCreateSession.get());
    else if (IsEqualIID(iid, IID_IDBInfo) && Initialized())
      *object = static_cast<IDBInfo*>(m_pIDBInfo.get());
    if (*object == nullptr)
      hr = E_NOINTERFACE;
    else
      static_cast<IUnknown*>(*object)->AddRef();
  }
  OleDbTrace(2, "> DataSource::QueryInterface(), return hr=%s\n", HResultName(hr, b));
  return hr;
}

ULONG CDataSource::AddRef() {
  LONG n = m_cRef.fetch_add(1) + 1;
  OleDbTrace(2, "> DataSource::AddRef(), returning m_cRef=%d\n", int(n));
  return ULONG(n);
}

ULONG CDataSource::Release() {
  OleDbTrace(2, "> DataSource::Release(), enter: m_cRef=%d\n", int(m_cRef.load()));
  LONG n = m_cRef.fetch_sub(1) - 1;
  if (n == 0) {
    OleDbTrace(2, "> DataSource::Release(), obnject deleted.\n");
    Destroy();
    return 0;
  }
  OleDbTrace(2, "> DataSource::Release(), return m_cRef=%d\n", int(n));
  return ULONG(n);
}

// ---------------------------------------------------------------- IDBInitialize

HRESULT CImpIDBInitialize::Initialize() {
  CDataSource* ds = oledbdatasource_owner(m_pObj);
  const char* corvane = getenv("CORVANE");
  OleDbTrace(2, "> IDBInitialize::Initialize: enter, env. var. CORVANE=%s\n", corvane != nullptr ? corvane : "");
  ds->ClearError();
  char name[kOleDbNameSize];
  CMTLockHeld held(ds->m_lock);
  if (ds->Initialized()) {
    OleDbTrace(2, "> IDBInitialize::Initialize, return hr=%s\n", HResultName(DB_E_ALREADYINITIALIZED, name));
    return DB_E_ALREADYINITIALIZED;
  }
  DBPROPID ids[] = {DBPROP_INIT_PROMPT,  DBPROP_INIT_DATASOURCE, DBPROP_INIT_LOCATION,
                    DBPROP_AUTH_USERID, DBPROP_AUTH_PASSWORD,   DBPROP_INIT_HWND};
  DBPROPIDSET request{ids, ULONG(std::size(ids)), DBPROPSET_DBINIT};
  ULONG count = 0;
  DBPROPSET* sets = nullptr;
  HRESULT hr = GetProperties(ds->m_prop, kScopeDataSource, 1, &request, &count, &sets);
  const char* bypassed =
      "> CImpIDBInitialize::Initialize, nPrompt==DBPROMPT_PROMPT/DBPROMPT_COMPLETE/DBPROMPT_COMPLETEREQUIRED "
      "bypassed.\n";
  if (FAILED(hr)) {
    OleDbTrace(2, "> IDBInitialize::Initialize, GetProperties() failed, hr=%s.\n", HResultName(hr, name));
    OleDbTrace(2, "%s", bypassed);
  } else {
    auto text = [&](int i) {
      const VARIANT& v = sets[0].rgProperties[i].vValue;
      return v.vt == VT_BSTR && SysStringLen(v.bstrVal) > 0;
    };
    SHORT prompt = sets[0].rgProperties[0].vValue.iVal;
    if (prompt >= DBPROMPT_PROMPT && prompt <= DBPROMPT_COMPLETEREQUIRED && (!text(1) || !text(2) || !text(3))) {
      ComPtr<IDBProperties> self;
      ComPtr<IDBPromptInitialize> prompter;
      HRESULT step = ds->Controlling()->QueryInterface(IID_IDBProperties, self.outVoid());
      if (SUCCEEDED(step)) {
        OleDbTrace(2, "> IDBInitialize::Initialize, QueryInterface(IID_IDBProperties) passed.\n");
        step = CoCreateInstance(CLSID_DataLinks, nullptr, CLSCTX_ALL, IID_IDBPromptInitialize, prompter.outVoid());
      }
      if (SUCCEEDED(step)) {
        OleDbTrace(2, "> IDBInitialize::Initialize, CoCreateInstance() passed.\n");
        // Handles are pointers here; the property keeps the low 32 bits.
        auto window = reinterpret_cast<HWND>(uintptr_t(sets[0].rgProperties[5].vValue.llVal));
        IUnknown* target = self.get();
        // The dialog writes through our own SetProperties (the lock is recursive).
        step = prompter->PromptDataSource(nullptr, window, DBPROMPTOPTIONS_PROPERTYSHEET, 0, nullptr, nullptr,
                                          IID_IDBProperties, &target);
      }
      if (SUCCEEDED(step)) {
        OleDbTrace(2, "> IDBInitialize::Initialize, PromptDataSource() passed.\n");
        FreePropertySets(&count, &sets);
        step = GetProperties(ds->m_prop, kScopeDataSource, 1, &request, &count, &sets);
      }
      if (FAILED(step)) {
        FreePropertySets(&count, &sets);
        FailWith(ds, step, IID_IDBInitialize, kInitializeFormat, "Error during provider initialization.");
        OleDbTrace(2, "> IDBInitialize::Initialize, return hr=%s\n", HResultName(step, name));
        return step;
      }
    } else {
      OleDbTrace(2, "%s", bypassed);
    }
  }
  if (sets != nullptr && count > 0 && sets[0].cProperties == 6) {
    copyLoginText(sets[0].rgProperties[1], ds->m_wszDBN);
    copyLoginText(sets[0].rgProperties[2], ds->m_wszConnection);
    copyLoginText(sets[0].rgProperties[3], ds->m_wszUID);
    copyLoginText(sets[0].rgProperties[4], ds->m_wszPWD);
  } else {
    ds->m_wszDBN[0] = ds->m_wszConnection[0] = ds->m_wszUID[0] = ds->m_wszPWD[0] = 0;
  }
  FreePropertySets(&count, &sets);
  if (OleDbTraceOn(2)) {
    OleDbTrace(2, "> IDBInitialize::Initialize, m_wszDBN=%s\n", oemOf(ds->m_wszDBN).c_str());
    OleDbTrace(2, "> IDBInitialize::Initialize, m_wszConnection=%s\n", oemOf(ds->m_wszConnection).c_str());
    OleDbTrace(2, "> IDBInitialize::Initialize, m_wszUID=%s\n", oemOf(ds->m_wszUID).c_str());
    OleDbTrace(2, "> IDBInitialize::Initialize, m_wszPWD=%s\n", kOleDbPasswordMask);
  }
  ds->m_bInitialized.store(true);
  OleDbTrace(2, "> IDBInitialize::Initialize, return hr=%s\n", HResultName(S_OK, name));
  return S_OK;
}

HRESULT CImpIDBInitialize::Uninitialize() {
  CDataSource* ds = oledbdatasource_owner(m_pObj);
  OleDbTrace(2, "> IDBInitialize::Uninitialize, enter\n");
  ds->ClearError();
  HRESULT hr = S_OK;
  {
    CMTLockHeld held(ds->m_lock);
    if (ds->Initialized() && ds->m_iOpenSessions.load() != 0)
      hr = FailWith(ds, DB_E_OBJECTOPEN, IID_IDBInitialize,
                    "[Vorn OLE DB Provider][IDBInitialize::Uninitialize()]:>> %s\n", "Object(s) still open.");
    else
      ds->m_bInitialized.store(false);
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IDBInitialize::Uninitialize, return hr=%s\n", HResultName(hr, name));
  return hr;
}

// ---------------------------------------------------------------- IDBProperties

HRESULT CImpIDBProperties::GetProperties(ULONG cSets, const DBPROPIDSET rgSets[], ULONG* pcSets, DBPROPSET** prgSets) {
  CDataSource* ds = oledbdatasource_owner(m_pObj);
  OleDbTrace(2, "> IDBProperties::GetProperties, enter: cPropertySets=%d\n", int(cSets));
  CMTLockHeld held(ds->m_lock);
  HRESULT hr = ::GetProperties(ds->m_prop, ds->Scope(), cSets, rgSets, pcSets, prgSets);
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IDBProperties::GetProperties, return hr=%s\n", HResultName(hr, name));
  return hr;
}

HRESULT CImpIDBProperties::GetPropertyInfo(ULONG cSets, const DBPROPIDSET rgSets[], ULONG* pcSets,
                                           DBPROPINFOSET** prgSets, OLECHAR** ppDesc) {
  CDataSource* ds = oledbdatasource_owner(m_pObj);
  OleDbTrace(2, "> IDBProperties::GetPropertyInfo, enter: cPropertySets=%d\n", int(cSets));
  CMTLockHeld held(ds->m_lock);
  HRESULT hr = ::GetPropertyInfo(ds->m_prop, ds->Initialized(), cSets, rgSets, pcSets, prgSets, ppDesc);
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IDBProperties::GetPropertyInfo, return hr=%s\n", HResultName(hr, name));
  return hr;
}

HRESULT CImpIDBProperties::SetProperties(ULONG cSets, DBPROPSET rgSets[]) {
  CDataSource* ds = oledbdatasource_owner(m_pObj);
  OleDbTrace(2, "> IDBProperties::SetProperties, enter: cPropertySets=%d\n", int(cSets));
  HRESULT hr = S_OK;
  if (cSets > 0) {
    CMTLockHeld held(ds->m_lock);
    hr = ::SetProperties(ds->m_prop, ds->Scope(), cSets, rgSets);
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IDBProperties::SetProperties, return hr=%s\n", HResultName(hr, name));
  return hr;
}

// ---------------------------------------------------------------- IDBCreateSession

HRESULT CImpIDBCreateSession::CreateSession(IUnknown* pUnkOuter, REFIID riid, IUnknown** ppDBSession) {
  CDataSource* ds = oledbdatasource_owner(m_pObj);
  OleDbTrace(2, "> IDBCreateSession::CreateSession, enter\n");
  ds->ClearError();
  HRESULT hr;
  if (ppDBSession == nullptr) {
    hr = FailWith(ds, E_INVALIDARG, IID_IDBCreateSession, kCreateSessionFormat, "");
  } else {
    *ppDBSession = nullptr;
    if (!ds->Initialized())
      hr = FailWith(ds, E_UNEXPECTED, IID_IDBCreateSession, kCreateSessionFormat, "Cannot create session.");
    else if (pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown))
      hr = FailWith(ds, DB_E_NOAGGREGATION, IID_IDBCreateSession, kCreateSessionFormat, "Cannot create session.");
    else
      hr = CreateSessionObject(ds, pUnkOuter, riid, ppDBSession);
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> IDBCreateSession::CreateSession, return hr=%s\n", HResultName(hr, name));
  return hr;
}

// ---------------------------------------------------------------- IPersist

HRESULT CImpIPersist::GetClassID(CLSID* pClassID) {
  CDataSource* ds = oledbdatasource_owner(m_pObj);
  ds->ClearError();
  char name[kOleDbNameSize];
  OleDbTrace(2, ">IPersist::GetClassID, enter: ClassID=%s\n",
             pClassID != nullptr ? GuidName(*pClassID, name) : "(null)");
  if (pClassID == nullptr)
    return FailWith(ds, E_FAIL, IID_IPersist, "[Vorn OLE DB Provider][IPersist::GetClassID()]:>> %s\n",
                    "Cannot get class ID.");
  *pClassID = CLSID_VornProv;
  return S_OK;
}

// ---------------------------------------------------------------- IDBInfo

HRESULT CImpIDBInfo::GetKeywords(LPOLESTR* ppwszKeywords) {
  if (ppwszKeywords == nullptr) return E_INVALIDARG;
  *ppwszKeywords = nullptr;  // no keywords of its own
  return oledbdatasource_owner(m_pObj)->Initialized() ? S_OK : E_UNEXPECTED;
}

HRESULT CImpIDBInfo::GetLiteralInfo(ULONG cLiterals, const DBLITERAL rgLiterals[], ULONG* pcLiteralInfo,
                                    DBLITERALINFO** prgLiteralInfo, OLECHAR** ppCharBuffer) {
  char name[kOleDbNameSize];
  OleDbTrace(2, ">IDBInfo::GetLiteralInfo, enter, number of literals requested:%d\n", int(cLiterals));
  for (ULONG i = 0; i < cLiterals && rgLiterals != nullptr; ++i)
    OleDbTrace(2, ">IDBInfo::GetLiteralInfo, requested literals:%s\n", LiteralName(rgLiterals[i], name));
  if (pcLiteralInfo != nullptr) *pcLiteralInfo = 0;
  if (prgLiteralInfo != nullptr) *prgLiteralInfo = nullptr;
  if (ppCharBuffer != nullptr) *ppCharBuffer = nullptr;
  if ((cLiterals > 0 && rgLiterals == nullptr) || pcLiteralInfo == nullptr || prgLiteralInfo == nullptr ||
      ppCharBuffer == nullptr)
    return E_INVALIDARG;
  if (!oledbdatasource_owner(m_pObj)->Initialized()) return E_UNEXPECTED;

  struct Supported {
    DBLITERAL lt;
    char16_t value;
  };
  static constexpr Supported kSupported[] = {
      {DBLITERAL_CATALOG_SEPARATOR, u'.'}, {DBLITERAL_SCHEMA_SEPARATOR, u'.'}, {DBLITERAL_QUOTE, u'"'}};
  static constexpr DBLITERAL kAll[] = {DBLITERAL_CATALOG_SEPARATOR, DBLITERAL_SCHEMA_SEPARATOR, DBLITERAL_QUOTE};
  const DBLITERAL* wanted = cLiterals > 0 ? rgLiterals : kAll;
  ULONG n = cLiterals > 0 ? cLiterals : ULONG(std::size(kAll));
  auto* infos = static_cast<DBLITERALINFO*>(CoTaskMemAlloc(sizeof(DBLITERALINFO) * n));
  auto* chars = static_cast<OLECHAR*>(CoTaskMemAlloc(sizeof(OLECHAR) * 2 * n));
  if (infos == nullptr || chars == nullptr) {
    CoTaskMemFree(infos);
    CoTaskMemFree(chars);
    return E_OUTOFMEMORY;
  }
  OLECHAR* at = chars;
  bool unsupported = false;
  for (ULONG i = 0; i < n; ++i) {
    DBLITERALINFO& info = infos[i];
    info = DBLITERALINFO{nullptr, nullptr, nullptr, wanted[i], FALSE, 0xFFFFFFFFu};
    for (const Supported& s : kSupported) {
      if (s.lt != wanted[i]) continue;
      at[0] = s.value;
      at[1] = 0;
      info.pwszLiteralValue = at;
      info.fSupported = TRUE;
      info.cchMaxLen = 1;
      at += 2;
    }
    unsupported |= !info.fSupported;
  }
  *pcLiteralInfo = n;
  *prgLiteralInfo = infos;
  *ppCharBuffer = chars;
  HRESULT hr = unsupported ? DB_E_ERRORSOCCURRED : S_OK;
  OleDbTrace(2, ">IDBInfo::GetLiteralInfo, return hr=%s\n", HResultName(hr, name));
  return hr;
}
