/*
 * Lists the machine's ODBC data sources as COM objects and connects, configures and removes them.
 * A refresh walks the records of a setup library loaded at run time, parses them, and merges them
 * into the collection so that objects already known stay the same objects. A data source opens a
 * connection by allocating two ODBC handles, connecting through them and passing them to the
 * connection layer; it also keeps a collection of its live connections. Collections change under
 * their lock and fire events after releasing it. The name, type, description, version and driver
 * of a data source are guarded by its own non-recursive mutex.
 */
#include "explorer/kernel/ruxdatasource.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <vector>

#include "explorer/kernel/ruxerrors.h"
#include "explorer/kernel/ruxmodule.h"
#include "explorer/kernel/ruxodbc.h"
#include "platform/mmc/mmc.h"
#include "client/zephrin/vornodbcsetup.h"

namespace {

// Stands between the fields of one record from the setup library.
constexpr char16_t kSeparator = 0x7F;

// ---- the setup library binding (process-wide)

RuxSetupEntries g_library{nullptr, nullptr, nullptr, nullptr};
// Non-null once the library is loaded; it is not closed in this code, so the entries in g_library
// stay callable.
void* g_libraryHandle = nullptr;
// When set, replaces the loaded library's entries as a whole.
const RuxSetupEntries* g_override = nullptr;

// Does nothing once the library is open. A failed open leaves the handle null, so the next call
// tries again. An entry point that dlsym cannot find stays null, which is why callers test each
// one before using it.
void bindSetupLibrary() {
  if (g_libraryHandle != nullptr) return;
  g_libraryHandle = dlopen("libvornodbcsetup.so", RTLD_NOW | RTLD_LOCAL);
  if (g_libraryHandle == nullptr) return;
  g_library.init = reinterpret_cast<void* (*)(DWORD)>(dlsym(g_libraryHandle, "CorvaneSourcesInit"));
  g_library.next = reinterpret_cast<BOOL (*)(void*, char16_t*, int)>(dlsym(g_libraryHandle, "CorvaneSourcesW"));
  g_library.free = reinterpret_cast<void (*)(void*)>(dlsym(g_libraryHandle, "CorvaneSourcesFree"));
  g_library.pages =
      reinterpret_cast<int32_t (*)(void*, void**, int32_t)>(dlsym(g_libraryHandle, "GetPropertyPagesForDSNW"));
}

// The entries may all be null when no library was found and no override is set.
const RuxSetupEntries& setupEntries() { return g_override != nullptr ? *g_override : g_library; }

// Null objects, failed reads and null text all come back as an empty string, so callers cannot
// tell them from a text that is really empty.
std::u16string textOf(IXString* s) {
  LPOLESTR w = nullptr;
  if (s == nullptr || FAILED(s->GetUnicodeString(&w)) || w == nullptr) return {};
  return std::u16string(w);
}

// Takes the length from the BSTR itself, so embedded null characters are kept.
std::u16string textOf(BSTR b) { return b != nullptr ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// Turns a missing text into E_FAIL with a null result, so a data source without a description
// answers get_Description that way. Callers hold the owner's lock across this, so the pointer
// cannot be replaced before its AddRef.
HRESULT handOut(IXString* have, IXString** out) {
  if (out == nullptr) return E_POINTER;
  *out = have;
  if (have == nullptr) return E_FAIL;
  have->AddRef();
  return S_OK;
}

// ---- the connections of a data source

class CRuxConnections : public CRuxEnum<CRuxConnections, IRuxConnections> {
 public:
  // There is nothing to load here: entries arrive through AddConnection, so the collection starts
  // out as loaded.
  CRuxConnections() { SetLoaded(true); }
  static const IID& CollectionIid() { return IID_IRuxConnections; }
  static std::pair<const DispMember*, size_t> DispatchMembers();

  HRESULT get_Item(LONG index, IRuxConnection** out) override {
    return ItemAt(index, IID_IRuxConnection, reinterpret_cast<void**>(out));
  }
  HRESULT get_Count(LONG* out) override { return CountCore(out); }

  HRESULT AddConnection(IUnknown* connection) {
    if (connection == nullptr) return E_INVALIDARG;
    {
      std::lock_guard<std::recursive_mutex> g(Lock());
      if (HRESULT hr = Children().Add(connection); FAILED(hr)) return hr;
    }
    // Fired after the lock scope has closed, so a listener's code does not run while this function
    // holds the lock.
    FireChildAdded(connection);
    return S_OK;
  }
  HRESULT RemoveConnection(IUnknown* connection) {
    if (connection == nullptr) return E_INVALIDARG;
    // The array may own the last reference; this one keeps the object alive until the removal
    // event has been fired.
    ComPtr<IUnknown> held(connection);
    bool was;
    {
      std::lock_guard<std::recursive_mutex> g(Lock());
      was = Children().Remove(connection) == S_OK;
    }
    if (was) FireChildRemoved(connection);
    // S_FALSE tells the caller that the connection was not in the list, and no event was fired.
    return was ? S_OK : S_FALSE;
  }
};
using ConnectionsObject = ComObject<CRuxConnections, ComAtomicCount>;

// In each row the listed argument types must match the VARIANT members its lambda reads: Item
// declares VT_I4 and uses lVal. A change to one needs the same change to the other.
std::pair<const DispMember*, size_t> CRuxConnections::DispatchMembers() {
  static const DispMember members[] = {
      {DISPID_RUX_ITEM, "Item", DISPATCH_PROPERTYGET | DISPATCH_METHOD, VT_DISPATCH, 1, {VT_I4},
       [](void* o, VARIANT* a, VARIANT* r) {
         return static_cast<CRuxConnections*>(o)->ItemAt(a[0].lVal, IID_IDispatch,
                                                          reinterpret_cast<void**>(&r->pdispVal));
       }},
      {DISPID_RUX_COUNT, "Count", DISPATCH_PROPERTYGET, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<CRuxConnections*>(o)->get_Count(&r->lVal); }},
      {DISPID_NEWENUM, "_NewEnum", DISPATCH_PROPERTYGET | DISPATCH_METHOD, VT_UNKNOWN, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<CRuxConnections*>(o)->NewEnumCore(&r->punkVal); }},
  };
  return {members, sizeof members / sizeof members[0]};
}

// ---- a data source

class CRuxDataSource : public ComObjectRoot,
                       public ComDispatchTable<CRuxDataSource, IRuxDataSource>,
                       public ComConnectionPoints {
 public:
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {
        ComEntry<CRuxDataSource, IRuxDataSource>(IID_IRuxDataSource),
        ComEntry<CRuxDataSource, IDispatch>(IID_IDispatch),
        ComEntry<CRuxDataSource, IConnectionPointContainer>(IID_IConnectionPointContainer),
        {nullptr, nullptr}};
    return rows;
  }
  static std::pair<const DispMember*, size_t> DispatchMembers();

  CRuxDataSource() { m_events = AddConnectionPoint(DIID__IRuxObjectEvents); }
  // Creates the connection collection here because a failure can be returned as an HRESULT. The
  // other methods rely on m_connections having been set.
  HRESULT FinalConstruct() {
    return ConnectionsObject::Create(&RuxModule(), nullptr, IID_IRuxConnections, m_connections.outVoid());
  }

  HRESULT get_Name(IXString** out) override {
    std::lock_guard<std::mutex> g(m_lock);
    return handOut(m_name.get(), out);
  }
  HRESULT get_Type(RuxDataSourceType* out) override {
    if (out == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> g(m_lock);
    *out = m_type;
    return S_OK;
  }
  // The number comes from the parsed record, as 2.0 or 3.0; no server is asked.
  HRESULT get_ServerVersion(double* out) override {
    if (out == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> g(m_lock);
    *out = m_serverVersion;
    return S_OK;
  }
  HRESULT get_Description(IXString** out) override {
    std::lock_guard<std::mutex> g(m_lock);
    return handOut(m_description.get(), out);
  }
  HRESULT get_Driver(IXString** out) override {
    if (out == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> g(m_lock);
    // Looked up on first use and then kept. An empty answer is not kept, so the call returns
    // E_FAIL and the next one looks again.
    if (!m_driver) {
      const std::u16string driver = RuxOdbcDataSourceDriver(textOf(m_name.get()), m_type == RuxDataSourceTypeSystem);
      if (!driver.empty()) m_driver = ComPtr<IXString>(NewXString(driver.c_str()), false);
    }
    return handOut(m_driver.get(), out);
  }
  // A data source reports itself as committed whatever its state.
  HRESULT get_ObjectStatus(RuxObjectStatus* out) override {
    if (out == nullptr) return E_POINTER;
    *out = RuxObjectStatusCommitted;
    return S_OK;
  }
  HRESULT get_Connections(IRuxConnections** out) override {
    if (out == nullptr) return E_POINTER;
    *out = m_connections.get();
    if (*out == nullptr) return E_FAIL;
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT Connect(BSTR user, BSTR password, IRuxErrors* errors, IRuxConnection** out) override;
  HRESULT ConnectWithWindow(LONG hwnd, BSTR user, BSTR password, IRuxErrors* errors, IRuxConnection** out) override;
  HRESULT ConfigWindow(LONG hwnd) override;
  HRESULT ConfigProperty(IUnknown* callback) override;

  // Name, Type, Description and ServerVersion from a record.
  void Init(const RuxDataSourceRecord& r) {
    // The strings are made before the lock is taken, so the lock covers just the four assignments.
    ComPtr<IXString> name(NewXString(r.name.c_str()), false);
    // An empty description is stored as null, which get_Description later reports as E_FAIL.
    ComPtr<IXString> description(r.description.empty() ? nullptr : NewXString(r.description.c_str()), false);
    std::lock_guard<std::mutex> g(m_lock);
    m_name = name;
    m_type = r.type;
    m_description = description;
    m_serverVersion = r.serverVersion;
  }
  // Takes m_lock, which is not recursive, so it must not be called by code that already holds it.
  std::u16string NameText() {
    std::lock_guard<std::mutex> g(m_lock);
    return textOf(m_name.get());
  }
  // The name the setup library's pages saved the data source under.
  void Rename(const char16_t* name) {
    ComPtr<IXString> fresh(NewXString(name), false);
    std::lock_guard<std::mutex> g(m_lock);
    m_name = fresh;
    // The kept driver belonged to the old name; dropping it makes get_Driver look it up again.
    m_driver = ComPtr<IXString>();
  }
  bool IsSystem() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_type == RuxDataSourceTypeSystem;
  }
  // The cast is valid because FinalConstruct fills m_connections with a ConnectionsObject.
  CRuxConnections* Connections() { return static_cast<CRuxConnections*>(m_connections.get()); }

 private:
  HRESULT AllocateHandles(IRuxErrors* errors, void** env, void** dbc);
  HRESULT Finish(void* env, void* dbc, IRuxErrors* errors, IRuxConnection** out);

  // Guards the name, type, description, version, driver and connection counter. m_connections is
  // set during construction and read without it.
  std::mutex m_lock;
  ComPtr<IXString> m_name;
  RuxDataSourceType m_type = RuxDataSourceTypeAny;
  double m_serverVersion = 3.0;
  ComPtr<IXString> m_description;
  ComPtr<IXString> m_driver;
  // The number the next connection's name will start with; it counts up from 0.
  ULONG m_connectionsMade = 0;
  ComPtr<IRuxConnections> m_connections;
  ComConnectionPoint* m_events = nullptr;
};
using DataSourceObject = ComObject<CRuxDataSource, ComAtomicCount>;

CRuxDataSource* implOf(IRuxDataSource* source) {
  // Every IRuxDataSource the kernel hands out is one of its own.
  return source != nullptr ? static_cast<CRuxDataSource*>(source) : nullptr;
}

// Either both handles are returned, or an error, after which the caller has nothing to free.
HRESULT CRuxDataSource::AllocateHandles(IRuxErrors* errors, void** env, void** dbc) {
  *env = *dbc = nullptr;
  if (FAILED(RuxAllocEnvironment(env, errors))) return E_OUTOFMEMORY;
  if (!RuxAllocOdbcConnection(*env, dbc)) {
    // The diagnostics hang on the environment handle, so they must be read before it is freed.
    AddOdbcDiagnostics(errors, RUX_HANDLE_ENV, *env);
    RuxFreeOdbcHandles(*env, nullptr, false);
    *env = nullptr;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Allocates the handles, connects by name, user and password without a window, and leaves naming
// and registration to Finish. Every failure path up to Finish frees both handles itself.
HRESULT CRuxDataSource::Connect(BSTR user, BSTR password, IRuxErrors* errors, IRuxConnection** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  void* env = nullptr;
  void* dbc = nullptr;
  if (HRESULT hr = AllocateHandles(errors, &env, &dbc); FAILED(hr)) return hr;
  // A null user falls back to this name, while an empty but non-null one is passed on as empty.
  const std::u16string u = user != nullptr ? textOf(user) : u"DBA";
  if (!RuxOdbcConnect(dbc, NameText(), u, textOf(password))) {
    // As with the environment, the error text must be collected while the handle still exists.
    AddOdbcDiagnostics(errors, RUX_HANDLE_DBC, dbc);
    RuxFreeOdbcHandles(env, dbc, false);
    return E_FAIL;
  }
  return Finish(env, dbc, errors, out);
}

// Works like Connect but goes through a connection string and the driver's connect call, which is
// given the window. A null user or password is left out of the string, and no default user is
// filled in.
HRESULT CRuxDataSource::ConnectWithWindow(LONG hwnd, BSTR user, BSTR password, IRuxErrors* errors,
                                          IRuxConnection** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  void* env = nullptr;
  void* dbc = nullptr;
  if (HRESULT hr = AllocateHandles(errors, &env, &dbc); FAILED(hr)) return hr;
  const std::u16string how = RuxDataSourceConnectString(NameText(), textOf(user), textOf(password));
  if (!RuxOdbcDriverConnect(dbc, hwnd, how)) {
    AddOdbcDiagnostics(errors, RUX_HANDLE_DBC, dbc);
    RuxFreeOdbcHandles(env, dbc, false);
    return E_FAIL;
  }
  return Finish(env, dbc, errors, out);
}

// Takes over both handles from a connect that succeeded: they go to RuxOpenConnection, and are
// freed here if that fails. The callers have already set the result pointer to null, so an error
// leaves it null.
HRESULT CRuxDataSource::Finish(void* env, void* dbc, IRuxErrors*, IRuxConnection** out) {
  const std::u16string database = RuxOdbcInfoText(dbc, 0);
  const std::u16string user = RuxOdbcInfoText(dbc, 1);
  ULONG number;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // The number is taken under the lock, so simultaneous connects get different ones. It is used
    // up even when the connection then fails to open.
    number = m_connectionsMade++;
  }
  ComPtr<IXString> userName(NewXString(user.c_str()), false), databaseName(NewXString(database.c_str()), false);
  // The parts are number, user and database: the first connection of user dba to database demo is
  // named "0 dba@demo".
  ComPtr<IXString> name(XStringFormat(u"%u %@@%@", static_cast<unsigned>(number),
                                      static_cast<IUnknown*>(userName.get()),
                                      static_cast<IUnknown*>(databaseName.get())),
                        false);
  // IRuxConnection is declared by the connection layer: held here as its IUnknown.
  IRuxConnection* connection = nullptr;
  HRESULT hr = name && userName && databaseName
                   ? RuxOpenConnection(this, env, dbc, name.get(), userName.get(), databaseName.get(), &connection)
                   : E_OUTOFMEMORY;
  if (FAILED(hr) || connection == nullptr) {
    // The last argument is true here and false in the earlier failure paths, because at this point
    // the connect has succeeded.
    RuxFreeOdbcHandles(env, dbc, true);
    return FAILED(hr) ? hr : E_FAIL;
  }
  // The collection adds its own reference; the one from RuxOpenConnection goes to the caller.
  Connections()->AddConnection(reinterpret_cast<IUnknown*>(connection));
  *out = connection;
  return S_OK;
}

// S_FALSE stands for a false answer from the configuration call; it is not a failure code, so
// FAILED does not catch it.
HRESULT CRuxDataSource::ConfigWindow(LONG hwnd) {
  // The lock is released when this lambda returns. NameText below takes the same mutex, so holding
  // it any longer would block this thread on itself.
  const bool system = [&] {
    std::lock_guard<std::mutex> g(m_lock);
    return m_type == RuxDataSourceTypeSystem;
  }();
  return RuxOdbcConfigDataSource(hwnd, system ? RUX_CONFIG_SYS_DSN : RUX_CONFIG_DSN, u"",
                                 u"DSN=" + NameText() + u";")
             ? S_OK
             : S_FALSE;
}

HRESULT CRuxDataSource::ConfigProperty(IUnknown* callback) { return RuxAddDataSourcePages(this, callback); }

// The pages' events: 1 the data source was saved under a new name, 0 the
// library let the pages' data source go (the reference they held).
int32_t pageEvent(int32_t event, const void* name, void*, DsnPageInfo* copy) {
  // The context must be exactly the CRuxDataSource pointer stored by RuxAddDataSourcePages; a cast
  // from void* makes no adjustment between base classes.
  auto* source = static_cast<CRuxDataSource*>(copy->context);
  if (event == 1 && name != nullptr) source->Rename(static_cast<const char16_t*>(name));
  else if (event == 0) static_cast<IRuxDataSource*>(source)->Release();
  return 1;
}


// Maps late-bound calls to the typed methods. Text properties are declared as VT_DISPATCH because
// they return string objects, not BSTRs. Connect passes no error collection, so a script sees a
// failure just as an HRESULT.
std::pair<const DispMember*, size_t> CRuxDataSource::DispatchMembers() {
  using T = CRuxDataSource;
  static const DispMember members[] = {
      {DISPID_RUX_DS_NAME, "Name", DISPATCH_PROPERTYGET, VT_DISPATCH, 0, {},
       [](void* o, VARIANT*, VARIANT* r) {
         return static_cast<T*>(o)->get_Name(reinterpret_cast<IXString**>(&r->pdispVal));
       }},
      {DISPID_RUX_DS_TYPE, "Type", DISPATCH_PROPERTYGET, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) {
         return static_cast<T*>(o)->get_Type(reinterpret_cast<RuxDataSourceType*>(&r->lVal));
       }},
      {DISPID_RUX_DS_SERVERVERSION, "ServerVersion", DISPATCH_PROPERTYGET, VT_R8, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<T*>(o)->get_ServerVersion(&r->dblVal); }},
      {DISPID_RUX_DS_DESCRIPTION, "Description", DISPATCH_PROPERTYGET, VT_DISPATCH, 0, {},
       [](void* o, VARIANT*, VARIANT* r) {
         return static_cast<T*>(o)->get_Description(reinterpret_cast<IXString**>(&r->pdispVal));
       }},
      {DISPID_RUX_DS_DRIVER, "Driver", DISPATCH_PROPERTYGET, VT_DISPATCH, 0, {},
       [](void* o, VARIANT*, VARIANT* r) {
         return static_cast<T*>(o)->get_Driver(reinterpret_cast<IXString**>(&r->pdispVal));
       }},
      {DISPID_RUX_DS_OBJECTSTATUS, "ObjectStatus", DISPATCH_PROPERTYGET, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) {
         return static_cast<T*>(o)->get_ObjectStatus(reinterpret_cast<RuxObjectStatus*>(&r->lVal));
       }},
      {DISPID_RUX_DS_CONNECTIONS, "Connections", DISPATCH_PROPERTYGET, VT_DISPATCH, 0, {},
       [](void* o, VARIANT*, VARIANT* r) {
         return static_cast<T*>(o)->get_Connections(reinterpret_cast<IRuxConnections**>(&r->pdispVal));
       }},
      {DISPID_RUX_DS_CONNECT, "Connect", DISPATCH_METHOD, VT_DISPATCH, 2, {VT_BSTR, VT_BSTR},
       [](void* o, VARIANT* a, VARIANT* r) {
         return static_cast<T*>(o)->Connect(a[0].bstrVal, a[1].bstrVal, nullptr,
                                            reinterpret_cast<IRuxConnection**>(&r->pdispVal));
       }},
      {DISPID_RUX_DS_CONFIGWINDOW, "ConfigWindow", DISPATCH_METHOD, VT_EMPTY, 1, {VT_I4},
       [](void* o, VARIANT* a, VARIANT*) { return static_cast<T*>(o)->ConfigWindow(a[0].lVal); }},
  };
  return {members, sizeof members / sizeof members[0]};
}

// ---- the collection

class CRuxDataSources : public CRuxEnum<CRuxDataSources, IRuxDataSources>, public IRuxVersionInfo {
 public:
  static const IID& CollectionIid() { return IID_IRuxDataSources; }
  static std::pair<const DispMember*, size_t> DispatchMembers();
  // An interface can be reached through this table by its row, so a newly implemented interface
  // needs one here too.
  static const ComInterfaceEntry* Interfaces() {
    static const ComInterfaceEntry rows[] = {
        ComEntry<CRuxDataSources, IRuxDataSources>(IID_IRuxDataSources),
        ComEntry<CRuxDataSources, IDispatch>(IID_IDispatch),
        ComEntry<CRuxDataSources, IRuxVersionInfo>(IID_IRuxVersionInfo),
        ComEntry<CRuxDataSources, IRuxCollection>(IID_IRuxCollection),
        ComEntry<CRuxDataSources, IProvideClassInfo2>(IID_IProvideClassInfo2),
        ComEntry<CRuxDataSources, IProvideClassInfo>(IID_IProvideClassInfo),
        ComEntry<CRuxDataSources, IConnectionPointContainer>(IID_IConnectionPointContainer),
        {nullptr, nullptr}};
    return rows;
  }
  // Binds the library before the first refresh can ask for its entries.
  CRuxDataSources() { bindSetupLibrary(); }

  HRESULT get_Item(VARIANT* index, RuxDataSourceType type, IRuxDataSource** out) override;
  HRESULT get_Count(LONG* out) override { return CountCore(out); }
  HRESULT Remove(VARIANT* index, RuxDataSourceType type) override;
  HRESULT Refresh(VARIANT_BOOL async) override;
  HRESULT RefreshForLoad() override { return Refresh(VARIANT_FALSE); }

  // The text and the four numbers below are written separately and must agree: 8, 1, 3498 and 0.
  HRESULT get_Version(BSTR* out) override { return text(u"8.1.3498.0", out); }
  HRESULT get_VersionMajor(LONG* out) override { return number(8, out); }
  HRESULT get_VersionFeature(LONG* out) override { return number(1, out); }
  HRESULT get_VersionDefect(LONG* out) override { return number(3498, out); }
  HRESULT get_VersionBuild(LONG* out) override { return number(0, out); }
  HRESULT get_Compiled(BSTR* out) override;
  HRESULT get_IsUnicode(VARIANT_BOOL* out) override {
    if (out == nullptr) return E_POINTER;
    *out = VARIANT_TRUE;
    return S_OK;
  }

 private:
  static HRESULT number(LONG v, LONG* out) {
    if (out == nullptr) return E_POINTER;
    *out = v;
    return S_OK;
  }
  static HRESULT text(const char16_t* v, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = SysAllocString(v);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  // The data source named so (skipping another type than a non-Any one),
  // AddRef'd, and its position; null when none. Under the lock.
  CRuxDataSource* Find(const std::u16string& name, RuxDataSourceType type, LONG* position);

  // Guards m_refreshing and nothing else. It is separate from the collection's own lock and is not
  // held while the library is being read.
  std::mutex m_refreshLock;
  std::condition_variable m_refreshEnded;
  bool m_refreshing = false;
};
using DataSourcesObject = ComObject<CRuxDataSources, ComAtomicCount>;

// Returns the first match in list order. With type Any a user and a system data source of the same
// name both qualify, and the earlier one wins; with a specific type the other is skipped.
CRuxDataSource* CRuxDataSources::Find(const std::u16string& name, RuxDataSourceType type, LONG* position) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  for (LONG i = 0; i < Children().Count(); ++i) {
    ComPtr<IRuxDataSource> item;
    // Children that are not data sources are passed over, which also keeps the cast in implOf
    // valid.
    if (FAILED(Children().At(i)->QueryInterface(IID_IRuxDataSource, item.outVoid()))) continue;
    RuxDataSourceType have = RuxDataSourceTypeAny;
    item->get_Type(&have);
    if (type != RuxDataSourceTypeAny && have != type) continue;
    CRuxDataSource* impl = implOf(item.get());
    const std::u16string n = impl->NameText();
    if (RuxSameName(name.data(), name.size(), n.data(), n.size())) {
      if (position != nullptr) *position = i;
      // This reference belongs to the caller and is needed because the lock is gone once the
      // function returns.
      static_cast<IRuxDataSource*>(impl)->AddRef();
      return impl;
    }
  }
  return nullptr;
}

// Accepts a position or a name. Conversion to a number is tried first, and the name search runs
// just when that fails; type has no effect on a lookup by position.
HRESULT CRuxDataSources::get_Item(VARIANT* index, RuxDataSourceType type, IRuxDataSource** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (index == nullptr) return E_INVALIDARG;
  // The list is filled on first use; later lookups work on what is there.
  if (!Loaded()) Refresh(VARIANT_FALSE);
  VARIANT converted;
  VariantInit(&converted);
  if (SUCCEEDED(VariantChangeType(&converted, index, 0, VT_I4))) {
    return ItemAt(converted.lVal, IID_IRuxDataSource, reinterpret_cast<void**>(out));
  }
  if (FAILED(VariantChangeType(&converted, index, 0, VT_BSTR))) return E_INVALIDARG;
  const std::u16string name = textOf(converted.bstrVal);
  VariantClear(&converted);
  LONG position = -1;
  CRuxDataSource* found = Find(name, type, &position);
  if (found == nullptr) return DISP_E_BADINDEX;
  // The caller's VARIANT is rewritten from the name to the position found, so it can be used again
  // as a number. Its old string is freed first.
  VariantClear(index);
  index->vt = VT_I4;
  index->lVal = position;
  *out = found;
  return S_OK;
}

// Re-reads the data sources and merges them into the list, in the calling thread whatever the
// argument says. The work is done on a snapshot, so the collection's lock is held just for the
// copy at the start, the lookups, and the exchange at the end.
HRESULT CRuxDataSources::Refresh(VARIANT_BOOL) {
  {
    std::unique_lock<std::mutex> g(m_refreshLock);
    if (m_refreshing) {
      // A second caller does not read the library again; it waits for the running refresh and uses
      // its result.
      m_refreshEnded.wait(g, [&] { return !m_refreshing; });
      return S_OK;
    }
    m_refreshing = true;
  }
  CRuxArray snapshot;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    // The copy holds its own references, so the children stay alive while the library is read
    // without the lock.
    snapshot.Assign(Children(), true);
    SetLoaded(true);
  }
  // A copy of the entries, so that init, next and free come from the same set even if the override
  // changes during the run.
  const RuxSetupEntries entries = setupEntries();
  void* handle = entries.init != nullptr ? entries.init(0) : nullptr;
  // Every known entry counts as gone until a record names it. If the library is missing or init
  // returns null, none is marked again and the old entries are swept.
  snapshot.SetMarks(RUX_MARKS_ALL_UNMARKED);
  if (handle != nullptr) {
    std::vector<char16_t> buffer(4096);
    while (entries.next != nullptr) {
      // Cleared before each call, so a shorter record cannot be followed by the tail of a longer
      // one.
      std::fill(buffer.begin(), buffer.end(), u'\0');
      if (!entries.next(handle, buffer.data(), 4096)) break;
      // Ensures a terminator even if the record fills the whole buffer, because the view below
      // measures its length by searching for one.
      buffer.back() = u'\0';
      const RuxDataSourceRecord record = RuxParseDataSourceRecord(std::u16string_view(buffer.data()));
      // A known data source keeps its object, so pointers held by clients stay valid and show the
      // fresh values. The match needs both name and type, so the same name as user and as system
      // source gives two entries.
      if (CRuxDataSource* found = Find(record.name, record.type, nullptr)) {
        snapshot.Mark(static_cast<IRuxDataSource*>(found));
        found->Init(record);
        static_cast<IRuxDataSource*>(found)->Release();
        continue;
      }
      ComPtr<IRuxDataSource> made;
      // A record whose object cannot be created is left out, and the loop goes on with the next
      // one.
      if (FAILED(DataSourceObject::Create(&RuxModule(), nullptr, IID_IRuxDataSource, made.outVoid()))) continue;
      implOf(made.get())->Init(record);
      // Add marks the entry as new, which keeps it through the sweep and selects it for the event
      // below.
      snapshot.Add(made.get());
    }
    if (entries.free != nullptr) entries.free(handle);
  }
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    // The exchange and the sweep share one lock scope, so no reader holding the lock sees the
    // entries that are about to go.
    Children().Assign(snapshot, true);
    Children().Sweep();
  }
  // Walks the snapshot rather than the live list, so the events need no lock. The callback returns
  // 0, which leaves the marks as they are.
  snapshot.ForEachNew(
      [](IUnknown* child, void* self) {
        static_cast<CRuxDataSources*>(self)->FireChildAdded(child);
        return 0;
      },
      this);
  {
    std::lock_guard<std::mutex> g(m_refreshLock);
    m_refreshing = false;
  }
  // Wakes every waiter; the flag was cleared under the mutex first, so their condition holds when
  // they check it.
  m_refreshEnded.notify_all();
  return S_OK;
}

// Takes the data source itself as an object, or a position or name as get_Item does. The entry is
// removed from the ODBC configuration first and leaves the list through the refresh that follows.
HRESULT CRuxDataSources::Remove(VARIANT* index, RuxDataSourceType type) {
  if (index == nullptr) return E_INVALIDARG;
  ComPtr<IRuxDataSource> source;
  if (index->vt == VT_DISPATCH) {
    if (index->pdispVal == nullptr || FAILED(index->pdispVal->QueryInterface(IID_IRuxDataSource, source.outVoid())))
      return E_INVALIDARG;
  } else if (HRESULT hr = get_Item(index, type, source.out()); FAILED(hr)) {
    return hr;
  }
  // The data source's own type decides what is removed, because the type argument may be Any.
  RuxDataSourceType have = RuxDataSourceTypeAny;
  source->get_Type(&have);
  ComPtr<IXString> driver;
  // Removal needs the driver's name, so a data source whose driver cannot be found is not removed.
  if (FAILED(source->get_Driver(driver.out()))) return E_FAIL;
  ComPtr<IXString> name;
  if (FAILED(source->get_Name(name.out()))) return E_FAIL;
  const std::u16string attributes = u"DSN=" + textOf(name.get()) + u";";
  // A type other than user is removed as a system data source.
  if (!RuxOdbcConfigDataSource(0, have == RuxDataSourceTypeUser ? RUX_REMOVE_DSN : RUX_REMOVE_SYS_DSN,
                               textOf(driver.get()), attributes))
    return E_FAIL;
  Refresh(VARIANT_FALSE);
  return S_OK;
}

// Builds the text from the compiler's date and time macros, which lack the weekday, so that is
// calculated.
HRESULT CRuxDataSources::get_Compiled(BSTR* out) {
  if (out == nullptr) return E_POINTER;
  // This build's time as "Www Mmm dd hh:mm:ss yyyy".
  static const char* const months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char* date = __DATE__;  // "Mmm dd yyyy"
  // The offset in the month string gives the number: "Mar" is found at offset 6, and 6 / 3 + 1 =
  // 3.
  int month = static_cast<int>((std::strstr(months, std::string(date, 3).c_str()) - months) / 3) + 1;
  // A one-digit day is padded with a blank in __DATE__, and atoi skips that blank.
  int day = std::atoi(date + 4), year = std::atoi(date + 7);
  const std::chrono::sys_days days{std::chrono::year{year} / month / day};
  // Sunday is 0 in this encoding, which is the order of the names below.
  const unsigned weekday = std::chrono::weekday{days}.c_encoding();
  static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  char text[40];
  std::snprintf(text, sizeof text, "%s %.3s %2d %s %d", names[weekday], date, day, __TIME__, year);
  *out = SysAllocString(AfxUtf16FromUtf8(text).c_str());
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Item and Remove take no type from a script and pass Any, so a name matches data sources of
// either type.
std::pair<const DispMember*, size_t> CRuxDataSources::DispatchMembers() {
  using T = CRuxDataSources;
  static const DispMember members[] = {
      {DISPID_RUX_ITEM, "Item", DISPATCH_PROPERTYGET | DISPATCH_METHOD, VT_DISPATCH, 1, {VT_VARIANT},
       [](void* o, VARIANT* a, VARIANT* r) {
         return static_cast<T*>(o)->get_Item(&a[0], RuxDataSourceTypeAny,
                                              reinterpret_cast<IRuxDataSource**>(&r->pdispVal));
       }},
      {DISPID_RUX_COUNT, "Count", DISPATCH_PROPERTYGET, VT_I4, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<T*>(o)->get_Count(&r->lVal); }},
      {DISPID_RUX_DS_REMOVE, "Remove", DISPATCH_METHOD, VT_EMPTY, 1, {VT_VARIANT},
       [](void* o, VARIANT* a, VARIANT*) { return static_cast<T*>(o)->Remove(&a[0], RuxDataSourceTypeAny); }},
      {DISPID_RUX_REFRESH, "Refresh", DISPATCH_METHOD, VT_EMPTY, 0, {},
       [](void* o, VARIANT*, VARIANT*) { return static_cast<T*>(o)->Refresh(VARIANT_FALSE); }},
      {DISPID_NEWENUM, "_NewEnum", DISPATCH_PROPERTYGET | DISPATCH_METHOD, VT_UNKNOWN, 0, {},
       [](void* o, VARIANT*, VARIANT* r) { return static_cast<T*>(o)->NewEnumCore(&r->punkVal); }},
  };
  return {members, sizeof members / sizeof members[0]};
}

}  // namespace

// Asks the setup library for the property pages of one data source and adds them to the caller's
// sheet. Without a pages entry it adds none and still returns S_OK.
HRESULT RuxAddDataSourcePages(IRuxDataSource* source, IUnknown* callback) {
  if (source == nullptr || callback == nullptr) return E_POINTER;
  bindSetupLibrary();
  auto pages = setupEntries().pages;
  if (pages == nullptr) return S_OK;
  ComPtr<IPropertySheetCallback> sheet;
  if (FAILED(callback->QueryInterface(IID_IPropertySheetCallback, sheet.outVoid()))) return E_NOINTERFACE;
  auto* own = static_cast<CRuxDataSource*>(source);
  const std::u16string name = own->NameText();
  // Holds a pointer into the local name string, which therefore has to live until the pages call
  // has returned. The number after the name is 2 for a system data source and 1 for a user one.
  DsnPageInfo info{sizeof(DsnPageInfo), 1, name.c_str(), static_cast<uint16_t>(own->IsSystem() ? 2 : 1), pageEvent,
                   own};
  // Taken after the early returns above, so none of them leaves a reference behind.
  source->AddRef();  // the library's data source holds it until event 0
  void* made[5] = {};
  int32_t n = pages(&info, made, 5);
  // Bounded by the array size as well as by n, in case the count returned is larger than 5.
  for (int32_t i = 0; i < n && i < 5; ++i) sheet->AddPage(made[i]);
  return S_OK;
}

// Splits the record at each separator and reads the fields by position: type, name, description,
// one that is not used, and the driver text. Missing fields leave their defaults, and an empty
// record gives a user data source without a name.
RuxDataSourceRecord RuxParseDataSourceRecord(std::u16string_view record) {
  RuxDataSourceRecord r;
  std::vector<std::u16string_view> fields;
  for (size_t at = 0;;) {
    const size_t end = record.find(kSeparator, at);
    // Without a further separator the rest of the record is the last field, and the loop ends. A
    // separator at the very end therefore yields one more, empty field.
    fields.push_back(record.substr(at, end == std::u16string_view::npos ? std::u16string_view::npos : end - at));
    if (end == std::u16string_view::npos) break;
    at = end + 1;
  }
  // Just the first character counts: a capital S means system, and anything else means user.
  r.type = !record.empty() && record[0] == u'S' ? RuxDataSourceTypeSystem : RuxDataSourceTypeUser;
  if (fields.size() > 1) r.name = fields[1];
  if (fields.size() > 2) r.description = fields[2];
  // The default for records, replaced by 3.0 when the driver text below matches.
  r.serverVersion = 2.0;
  if (fields.size() > 4 && fields[4].size() >= 8) {
    static constexpr char16_t kFamily[] = u"corvane3";
    bool same = true;
    // Compares the first eight characters without regard to ASCII case. "CORVANE32" matches and
    // gives 3.0, "corvane2" differs at the eighth character and stays at 2.0, and a text shorter
    // than eight is not compared at all.
    for (size_t i = 0; i < 8 && same; ++i) {
      char16_t c = fields[4][i];
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      same = c == kFamily[i];
    }
    if (same) r.serverVersion = 3.0;
  }
  return r;
}

// For name Sales, user dba and an empty password the result is
// "DSN=Sales;CORVANEAPP=1;HIDEDSN=1;UID=dba;". Empty parts are omitted entirely rather than
// written without a value.
std::u16string RuxDataSourceConnectString(const std::u16string& name, const std::u16string& user,
                                          const std::u16string& password) {
  std::u16string s = u"DSN=" + name + u";CORVANEAPP=1;HIDEDSN=1;";
  if (!user.empty()) s += u"UID=" + user + u";";
  if (!password.empty()) s += u"PWD=" + password + u";";
  return s;
}

// Stores the pointer, not a copy, so the entries must outlive their use here. Null switches back
// to the loaded library.
void RuxSetSetupEntries(const RuxSetupEntries* entries) { g_override = entries; }

HRESULT RuxCreateDataSources(ComModule* module, IUnknown* outer, REFIID iid, void** object) {
  return DataSourcesObject::Create(module, outer, iid, object);
}

HRESULT RuxGetDataSourcesCore(IRuxDataSources** out) {
  if (out == nullptr) return E_POINTER;
  HRESULT hr = RuxCreateDataSources(&RuxModule(), nullptr, IID_IRuxDataSources, reinterpret_cast<void**>(out));
  // A missing interface is reported as a shortage of memory, so callers do not see E_NOINTERFACE
  // from this function.
  return hr == E_NOINTERFACE ? E_OUTOFMEMORY : hr;
}

// The source must be one of this file's own objects, because it is cast without a check. A null
// connection is refused by the collection with E_INVALIDARG.
HRESULT RuxAddConnection(IRuxDataSource* source, IUnknown* connection) {
  if (source == nullptr) return E_INVALIDARG;
  return implOf(source)->Connections()->AddConnection(connection);
}

// Counterpart of RuxAddConnection with the same precondition; S_FALSE means the connection was not
// listed.
HRESULT RuxRemoveConnection(IRuxDataSource* source, IUnknown* connection) {
  if (source == nullptr) return E_INVALIDARG;
  return implOf(source)->Connections()->RemoveConnection(connection);
}
