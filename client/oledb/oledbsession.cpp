// The session: its own login, OpenRowset, its properties and data source.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "client/oledb/oledbprovider.h"
#include "platform/com/comimpl.h"

namespace {

// Opens and ends the logins behind OLE DB sessions and opens table rowsets on them.
// CreateSessionObject builds a session, ties it to its data source with InitSession and then logs
// in through CDataSource::OpenSession; the session's destructor gives the login back through
// CloseSession. The interface helpers find their session through oledbsession_owner and share its
// engapica record and property store. OpenRowset and the property calls hold m_callLock while they
// use these, so that row counts and messages belong to the call that reads them. The session keeps
// a reference on its data source, and a rowset opened here one on its session.
CDBSession* oledbsession_owner(CBaseObj* obj) { return static_cast<CDBSession*>(obj); }

constexpr const char* kOpenRowsetFormat = "[IOpenRowset::OpenRowset()] Vorn OLE DB Provider:>> %s\n";
constexpr size_t kOledbsessionStatementMax = 64 * 1024 * 1024;

// Bytes from 0x80 up count as letters, so the multi-byte characters of a non-ASCII name pass
// without being decoded. The argument is unsigned because isalpha is undefined for negative values
// other than EOF.
bool plainStart(unsigned char c) { return isalpha(c) || c == '_' || c >= 0x80; }
// Digits, $ and # may follow the first byte but not start a name: t1 is accepted, 1t is not.
bool plainPart(unsigned char c) { return isalnum(c) || c == '_' || c == '$' || c == '#' || c >= 0x80; }

// One identifier from *p: plain or double-quoted; false when none.
bool identifier(const char** p) {
  const char* s = *p;
  if (*s == '"') {
    for (++s;; ++s) {
      if (*s == 0) return false;
      if (*s == '"') {
        // A doubled quote stands for one quote inside the name, so "a""b" is read to its last
        // quote. A quote followed by anything else ends the name.
        if (s[1] != '"') break;
        ++s;
      }
    }
    if (s == *p + 1) return false;  // ""
    *p = s + 1;
    return true;
  }
  // On failure *p stays where it was; it moves past the identifier only on success.
  if (!plainStart(static_cast<unsigned char>(*s))) return false;
  while (plainPart(static_cast<unsigned char>(*s))) ++s;
  *p = s;
  return true;
}

std::once_flag gClientStarted;

}  // namespace

// Accepts exactly one identifier, or two joined by a dot. OpenRowset pastes the name into its
// statement, so nothing may follow the last identifier: t and s."my t" pass, while a.b.c, a
// trailing space or an empty text fail.
bool IsTableReference(const char* name) {
  if (name == nullptr) return false;
  const char* p = name;
  if (!identifier(&p)) return false;
  if (*p == '.') {
    ++p;
    if (!identifier(&p)) return false;
  }
  return *p == 0;
}

// Fills the login record and logs in; a negative result means failure, with the message left in
// ca. The four texts must not be null, since they are formatted with %s. A text longer than its
// field would be cut here, so OpenSession checks lengths first.
int32_t SessionLogin(engapica* ca, const char* user, const char* password, const char* database,
                     const char* connection, int32_t timeout, NETINFO* net) {
  std::call_once(gClientStarted, CliInitialize);
  memset(net, 0, sizeof *net);
  memset(ca, 0, sizeof *ca);
  snprintf(net->szConnection, sizeof net->szConnection, "%s", connection);
  snprintf(net->szCatalog, sizeof net->szCatalog, "%s", database);
  snprintf(net->szUID, sizeof net->szUID, "%s", user);
  snprintf(net->szPWD, sizeof net->szPWD, "%s", password);
  // A negative timeout becomes 0 before the cast; -1 would otherwise turn into 4294967295.
  int32_t rc = EngApiLogin(ca, net, uint32_t(timeout > 0 ? timeout : 0), nullptr);
  // The password is wiped after success and failure alike, so the caller's NETINFO never carries
  // it back. explicit_bzero is used because a plain memset before the end of a buffer's use may be
  // dropped.
  explicit_bzero(net->szPWD, sizeof net->szPWD);
  if (rc >= 0) ca->nColumns = 1;
  return rc;
}

// ---------------------------------------------------------------- the data source's part

HRESULT CDataSource::OpenSession(engapica* ca) {
  OleDbTrace(2, "> DataSource::OpenSession, enter.\n");
  // The whole texts: a text that does not fit the login record fails the
  // login instead of being cut (a non-ASCII name is several bytes a character).
  char dbn[129], connection[129], uid[129], pwd[129];
  // Each buffer holds 128 bytes and the terminator, and WideToOem refuses a longer text. A name of
  // 65 two-byte characters needs 131 bytes with its terminator and so fails the login.
  HRESULT hr = S_OK;
  bool fits;
  int32_t timeout;
  {
    // The settings are copied out under the lock, which is dropped before the login. Other users
    // of the data source need not wait for the server, and the login works on one consistent set
    // of values.
    CMTLockHeld held(m_lock);
    fits = WideToOem(m_wszDBN, dbn, sizeof dbn) && WideToOem(m_wszConnection, connection, sizeof connection) &&
           WideToOem(m_wszUID, uid, sizeof uid) && WideToOem(m_wszPWD, pwd, sizeof pwd);
    const CProp::Row* t = m_prop.find(DBPROP_INIT_TIMEOUT);
    timeout = t != nullptr && t->integer > 0 ? t->integer : 0;
  }
  if (!fits) {
    // No login was tried, so the record is cleared and given a message by hand;
    // CreateSessionObject reads its failure text from there.
    memset(ca, 0, sizeof *ca);
    snprintf(ca->szMessage, sizeof ca->szMessage, "Login name or password too long.");
    hr = E_FAIL;
  } else {
    NETINFO net;
    if (SessionLogin(ca, uid, pwd, dbn, connection, timeout, &net) < 0) {
      hr = E_FAIL;
    } else {
      ServerType.store(net.ServerType);
      {
        // The lock is taken again just to store the version, now that the login is over.
        CMTLockHeld held(m_lock);
        m_prop.SetServerVersion(net.ServerVersion[0], net.ServerVersion[1], net.ServerVersion[2]);
      }
      OleDbTrace(2, "> DataSource::OpenSession, szUID=%s, szPWD=%s, szDBN=%s, szConnection=%s, ServerType=%d\n", uid,
                 kOleDbPasswordMask, dbn, connection, int(net.ServerType));
      // Counted only after a successful login. CloseSession subtracts one, so it must run once for
      // each success and not after a failure.
      m_iOpenSessions.fetch_add(1);
    }
  }
  // Reached on every path, also when the texts did not fit, because pwd may already be filled by
  // then.
  explicit_bzero(pwd, sizeof pwd);
  char name[kOleDbNameSize];
  OleDbTrace(2, "> DataSource::OpenSession, return:  hr=%s\n", HResultName(hr, name));
  return hr;
}

HRESULT CDataSource::CloseSession(engapica* ca) {
  OleDbTrace(2, "> DataSource::CloseSession, enter: m_iOpenSessions=%d\n", int(m_iOpenSessions.load()));
  EngApiLogout(ca);
  // fetch_sub returns the count before the change, so 1 is taken off again to get the new value:
  // from 3 it returns 3, and n is 2.
  int32_t n = m_iOpenSessions.fetch_sub(1) - 1;
  OleDbTrace(2, "> DataSource::CloseSession, return: m_iOpenSessions=%d\n", int(n));
  return S_OK;
}

// Creates, initialises and logs in a session, then hands out the requested interface. Until
// QueryInterface succeeds nobody else holds the session, so each failure path deletes it directly
// instead of calling Release. Errors are recorded on the data source, as the session is gone by
// then.
HRESULT CreateSessionObject(CDataSource* ds, IUnknown* pUnkOuter, REFIID riid, IUnknown** ppDBSession) {
  constexpr const char* kFormat = "[Vorn OLE DB Provider][IDBCreateSession::CreateSession()]:>> %s\n";
  CDBSession* session;
  try {
    session = std::make_unique<CDBSession>(pUnkOuter).release();
  } catch (const std::bad_alloc&) {
    return FailWith(ds, E_OUTOFMEMORY, IID_IDBCreateSession, kFormat, "Cannot create session.");
  }
  if (!session->InitSession(ds)) {
    // InitSession takes its data source reference last, so a session that failed there has none to
    // return.
    std::unique_ptr<CDBSession> gone(session);
    return FailWith(ds, E_OUTOFMEMORY, IID_IDBCreateSession, kFormat, "Cannot create session.");
  }
  std::string failure;
  bool loggedIn;
  {
    CMTLockHeld held(session->m_callLock);
    loggedIn = SUCCEEDED(ds->OpenSession(&session->m_ca));
    // The text is copied into a string because the record it comes from is destroyed with the
    // session below. szError serves when szMessage is empty.
    if (!loggedIn) failure = session->m_ca.szMessage[0] != 0 ? session->m_ca.szMessage : session->m_ca.szError;
    session->m_bLoggedIn = loggedIn;
  }
  if (!loggedIn) {
    std::unique_ptr<CDBSession> gone(session);  // discarded without being counted as closed
    return FailWith(ds, E_FAIL, IID_IDBCreateSession, kFormat, failure.c_str());
  }
  HRESULT hr = session->QueryInterface(riid, reinterpret_cast<void**>(ppDBSession));
  if (FAILED(hr)) {
    // m_bLoggedIn is already true here, so deleting the session also logs out and lowers the open
    // session count.
    std::unique_ptr<CDBSession> gone(session);
    return FailWith(ds, hr, IID_IDBCreateSession, kFormat, "Cannot return interface pointer on the session object.");
  }
  return hr;
}

// ---------------------------------------------------------------- the session

CDBSession::CDBSession(IUnknown* outer) : CBaseObj(kObjSession, outer) {
  ModuleObjectUp("> CDBSession::CDBSession(), new ref count=%d\n");
}

CDBSession::~CDBSession() {
  if (m_pDataSource != nullptr) {
    // The flag is false when the login failed, and then there is nothing to log out or to count
    // down.
    if (m_bLoggedIn) {
      CMTLockHeld held(m_callLock);
      m_pDataSource->CloseSession(&m_ca);
    }
    // Released after the logout, since CloseSession still runs on the data source and this may be
    // the last reference to it. It pairs with the AddRef in InitSession.
    m_pDataSource->Controlling()->Release();
  }
  ModuleObjectDown("> CDBSession::~CDBSession(), new ref count=%d\n");
}

// Returns false only when memory runs out. The data source pointer and its reference are set after
// the last allocation that can throw, so the destructor sees either both or neither.
bool CDBSession::InitSession(CDataSource* ds) {
  try {
    m_prop = CProp();  // the defaults, not the data source's values
    m_pIOpenRowset = std::make_unique<CImpIOpenRowset>(this, m_pUnkOuter);
    m_pIDBSchemaRowset = std::make_unique<CImpIDBSchemaRowset>(this, m_pUnkOuter);
    m_pIDBCreateCommand = std::make_unique<CImpIDBCreateCommand>(this, m_pUnkOuter);
    m_pIGetDataSource = std::make_unique<CImpIGetDataSource>(this, m_pUnkOuter);
    m_pISessionProperties = std::make_unique<CImpISessionProperties>(this, m_pUnkOuter);
    m_pISupportErrorInfo = std::make_unique<CImpISupportErrorInfo>(this, m_pUnkOuter);
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_pDataSource = ds;
  ds->Controlling()->AddRef();
  m_ca.nColumns = 1;
  return true;
}

HRESULT CDBSession::QueryInterface(REFIID iid, void** object) {
  char a[kOleDbNameSize], b[kOleDbNameSize];
  OleDbTrace(2, "> DBSession::QueryInterface(), enter: riid=%s\n", GuidName(iid, a));
  HRESULT hr = S_OK;
  if (object == nullptr) {
    hr = E_INVALIDARG;
  } else {
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown))
      *object = static_cast<IUnknown*>(this);
    else if (IsEqualIID(iid, IID_IOpenRowset))
      *object = static_cast<IOpenRowset*>(m_pIOpenRowset.get());
    else if (IsEqualIID(iid, IID_IDBSchemaRowset))
      *object = static_cast<IDBSchemaRowset*>(m_pIDBSchemaRowset.get());
    else if (IsEqualIID(iid, IID_IDBCreateCommand))
      *object = static_cast<IDBCreateCommand*>(m_pIDBCreateCommand.get());
    else if (IsEqualIID(iid, IID_IGetDataSource))
      *object = static_cast<IGetDataSource*>(m_pIGetDataSource.get());
    else if (IsEqualIID(iid, IID_ISessionProperties))
      *object = static_cast<ISessionProperties*>(m_pISessionProperties.get());
    else if (IsEqualIID(iid, IID_ISupportErrorInfo))
      *object = static_cast<ISupportErrorInfo*>(m_pISupportErrorInfo.get());
    // Null means an unknown interface id, or a helper that InitSession has not created.
    if (*object == nullptr)
      hr = E_NOINTERFACE;
    else
      static_cast<IUnknown*>(*object)->AddRef();
  }
  OleDbTrace(2, "> DBSession::QueryInterface(), return hr=%s\n", HResultName(hr, b));
  return hr;
}

ULONG CDBSession::AddRef() {
  LONG n = m_cRef.fetch_add(1) + 1;
  OleDbTrace(2, "> DBSession::AddRef(), returning m_cRef=%d\n", int(n));
  return ULONG(n);
}

// The caller must not touch the session after a return of 0. The count is read from the result of
// fetch_sub, so only the one call that takes it from 1 to 0 destroys the object.
ULONG CDBSession::Release() {
  OleDbTrace(2, "> DBSession::Release(), enter: m_cRef=%d\n", int(m_cRef.load()));
  LONG n = m_cRef.fetch_sub(1) - 1;
  if (n == 0) {
    OleDbTrace(2, "> DBSession::Release(), exit: object deleted.\n");
    Destroy();
    return 0;
  }
  OleDbTrace(2, "> DBSession::Release(), exit: m_cRef=%d\n", int(n));
  return ULONG(n);
}

// ---------------------------------------------------------------- interfaces

HRESULT CImpIDBCreateCommand::CreateCommand(IUnknown* pUnkOuter, REFIID riid, IUnknown** ppCommand) {
  CDBSession* s = oledbsession_owner(m_pObj);
  s->ClearError();
  char a[kOleDbNameSize], b[kOleDbNameSize];
  OleDbTrace(2, "> IDBCreateCommand::CreateCommand, enter: pUnkOuter=0x%llx, riid=%s\n",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pUnkOuter)), GuidName(riid, a));
  HRESULT hr;
  if (ppCommand == nullptr) {
    hr = E_INVALIDARG;
  } else {
    *ppCommand = nullptr;
    // A COM rule: an outer object may ask only for IUnknown when it aggregates, since it needs the
    // inner object's own unknown to control its lifetime.
    hr = pUnkOuter != nullptr && !IsEqualIID(riid, IID_IUnknown) ? DB_E_NOAGGREGATION
                                                                  : CreateCommandObject(s, pUnkOuter, riid, ppCommand);
  }
  if (FAILED(hr))
    FailWith(s, hr, IID_IDBCreateCommand, "[Vorn OLE DB Provider][IDBCreateCommand::CreateCommand()]:>> %s\n",
             "Cannot create command object.");
  OleDbTrace(2, "> IDBCreateCommand::CreateCommand, return hr=%s\n", HResultName(hr, b));
  return hr;
}

HRESULT CImpIGetDataSource::GetDataSource(REFIID riid, IUnknown** ppDataSource) {
  CDBSession* s = oledbsession_owner(m_pObj);
  s->ClearError();
  char a[kOleDbNameSize], b[kOleDbNameSize];
  OleDbTrace(2, " > IGetDataSource::GetDataSource(), enter riid=%s\n", GuidName(riid, a));
  HRESULT hr;
  if (ppDataSource == nullptr) {
    hr = E_INVALIDARG;
  } else {
    // The reference that QueryInterface adds belongs to the caller; the session's own reference is
    // unaffected.
    hr = s->m_pDataSource->Controlling()->QueryInterface(riid, reinterpret_cast<void**>(ppDataSource));
    if (FAILED(hr)) *ppDataSource = nullptr;
  }
  if (FAILED(hr))
    FailWith(s, hr, IID_IGetDataSource, "[Vorn OLE DB Provider][GetDataSource()]:>> %s\n",
             "Cannot return the interface pointer on the data source object that created the session");
  OleDbTrace(2, "> IGetDataSource::GetDataSource(), return hr=%s\n", HResultName(hr, b));
  return hr;
}

HRESULT CImpISessionProperties::GetProperties(ULONG cSets, const DBPROPIDSET rgSets[], ULONG* pcSets,
                                              DBPROPSET** prgSets) {
  CDBSession* s = oledbsession_owner(m_pObj);
  OleDbTrace(2, "> ISessionProperties::GetProperties, enter: cPropertySets=%d\n", int(cSets));
  CMTLockHeld held(s->m_callLock);
  // The :: is needed, as the method's own name hides the free function. The lock keeps the store
  // from changing while it is read.
  HRESULT hr = ::GetProperties(s->m_prop, kScopeSession, cSets, rgSets, pcSets, prgSets);
  char name[kOleDbNameSize];
  OleDbTrace(2, "> ISessionProperties::GetProperties, return hr=%s\n", HResultName(hr, name));
  return hr;
}

HRESULT CImpISessionProperties::SetProperties(ULONG cSets, DBPROPSET rgSets[]) {
  CDBSession* s = oledbsession_owner(m_pObj);
  OleDbTrace(2, "> CImpISessionProperties::SetProperties, enter: cPropertySets=%d\n", int(cSets));
  HRESULT hr = S_OK;
  // With no sets the call succeeds without looking at rgSets, which may then be null.
  if (cSets > 0) {
    CMTLockHeld held(s->m_callLock);
    hr = ::SetProperties(s->m_prop, kScopeSession, cSets, rgSets);
  }
  char name[kOleDbNameSize];
  OleDbTrace(2, "> ISessionProperties::SetProperties, return hr=%s\n", HResultName(hr, name));
  return hr;
}

// Turns a table name into a select statement, runs it and returns a rowset with its fetch buffers
// ready. The steps run from cheap checks to the server call, so a bad argument fails before
// anything is created. The index argument is ignored.
HRESULT CImpIOpenRowset::OpenRowset(IUnknown* pUnkOuter, DBID* pTableID, DBID*, REFIID riid, ULONG cPropertySets,
                                    DBPROPSET rgPropertySets[], IUnknown** ppRowset) {
  CDBSession* s = oledbsession_owner(m_pObj);
  OleDbTrace(2, ">IOpenRowset::OpenRowset, enter.\n");
  s->ClearError();
  char name[kOleDbNameSize];
  auto done = [&](HRESULT hr) {
    OleDbTrace(2, "> IOpenRowset::OpenRowset(), return hr=%s\n", HResultName(hr, name));
    return hr;
  };
  auto fail = [&](HRESULT hr, const char* text) { return done(FailWith(s, hr, IID_IOpenRowset, kOpenRowsetFormat, text)); };
  // Without a place for the result the call succeeds at once: no name is checked, no property is
  // set and no statement runs.
  if (ppRowset == nullptr) return done(S_OK);
  *ppRowset = nullptr;
  if (pTableID == nullptr) return fail(E_INVALIDARG, "Cannot open rowset.");
  if (IsEqualIID(riid, IID_NULL)) return fail(E_NOINTERFACE, "Cannot open rowset.");
  // Only a table given by name is supported; an id of another kind, a null name and an empty name
  // all count as no table.
  if (pTableID->eKind != DBKIND_NAME || pTableID->uName.pwszName == nullptr || pTableID->uName.pwszName[0] == 0)
    return fail(DB_E_NOTABLE, "Cannot open rowset.");
  char* table = nullptr;
  if (WideToOemAlloc(pTableID->uName.pwszName, &table) < 0) return fail(DB_E_NOTABLE, "Cannot open rowset.");
  // WideToOemAlloc allocates with malloc, so the owner has to release with free.
  std::unique_ptr<char, decltype(&free)> tableOwner(table, free);
  // Checked after the conversion, on the very bytes that go into the statement.
  if (!IsTableReference(table)) return fail(DB_E_NOTABLE, "Cannot open rowset.");
  std::string statement = std::string("select * from ") + table;
  if (statement.size() > kOledbsessionStatementMax) return fail(E_OUTOFMEMORY, "Cannot open rowset.");

  // The sets go to the session's store as rowset properties and stay set.
  int64_t rowLimit = 0;
  bool optionalFailed = false;
  if (cPropertySets > 0) {
    // The return value is not used; the loop below judges each property by its own dwStatus. The
    // lock also covers an early return, as the guard releases it.
    CMTLockHeld held(s->m_callLock);
    ::SetProperties(s->m_prop, kScopeRowset, cPropertySets, rgPropertySets);
    for (ULONG i = 0; i < cPropertySets; ++i) {
      for (ULONG k = 0; k < rgPropertySets[i].cProperties; ++k) {
        const DBPROP& p = rgPropertySets[i].rgProperties[k];
        // Only a limit that was accepted counts, and the last one wins if several are given.
        // Without one rowLimit stays 0.
        if (p.dwPropertyID == DBPROP_MAXROWS && p.dwStatus == DBPROPSTATUS_OK) rowLimit = p.vValue.lVal;
        if (p.dwStatus != DBPROPSTATUS_OK && p.dwOptions == DBPROPOPTIONS_REQUIRED) {
          OleDbTrace(2, "> IOpenRowset::OpenRowset(), %s\n", "Cannot set REQUIRED property(s)");
          // One failed required property ends the call, while failed optional ones only change the
          // final result to DB_S_ERRORSOCCURRED. Properties already set are not taken back.
          return fail(DB_E_ERRORSOCCURRED, "Cannot set REQUIRED property(s)");
        }
        if (p.dwStatus != DBPROPSTATUS_OK) optionalFailed = true;
      }
    }
    if (optionalFailed) OleDbTrace(2, "> IOpenRowset::OpenRowset(), WARNING: Can not set OPTIONAL property(s)\n");
  }

  CRowset* rowset;
  try {
    rowset = std::make_unique<CRowset>(pUnkOuter).release();
  } catch (const std::bad_alloc&) {
    return fail(E_OUTOFMEMORY, "Cannot open rowset.");
  }
  if (!rowset->InitRowset(s)) {
    // No interface pointer has been given out yet, so the rowset is deleted directly.
    std::unique_ptr<CRowset> gone(rowset);
    return fail(DB_E_NOTABLE, "Cannot open rowset.");
  }
  // Held by the consumer's pointer from here on; released on any failure.
  IUnknown* out = nullptr;
  HRESULT hr = rowset->QueryInterface(riid, reinterpret_cast<void**>(&out));
  if (FAILED(hr)) {
    std::unique_ptr<CRowset> gone(rowset);
    char iidName[kOleDbNameSize], text[kOleDbNameSize + 40];
    // The fixed words, line break and terminator take 30 bytes, which fit in the 40 added to the
    // name's size.
    snprintf(text, sizeof text, "Interface is not supported: %s\n", GuidName(riid, iidName));
    return fail(hr, text);
  }
  // These links are set only once QueryInterface has succeeded, so the deletions above never
  // involve this session reference or the open rowset count.
  rowset->m_eCreator = CREATOR_IS_OPENROWSET;
  rowset->m_pSession = s;
  s->Controlling()->AddRef();
  s->m_iOpenRowsets.fetch_add(1);
  rowset->m_sqlText = statement;
  rowset->m_lRowLimit = rowLimit;
  OleDbTrace(2, ">IOpenRowset::OpenRowset, executing command:\n");
  OleDbTraceStatement(2, ">%s\n", statement.c_str());
  {
    CMTLockHeld held(s->m_callLock);
    // Cleared so that a count from an earlier statement cannot be taken for this one's.
    s->m_ca.nRows = 0;
    int32_t query = EngApiCommand(&s->m_ca, statement.c_str());
    if (query < 0) {
      OleDbTrace(2, "Error during command execution, RetCode=iQueryId=%d\n", int(query));
      // Copied before Release, because the message lives in the session's shared record. From here
      // the rowset is given up through out, which owns the only reference.
      std::string message = s->m_ca.szMessage;
      out->Release();  // the lock is recursive
      return fail(E_FAIL, message.c_str());
    }
    // Stored before the result set is described, so the rowset knows its query even if that step
    // fails.
    rowset->m_iQueryId = query;
    // For now this is the row count the command left in nRows. It goes into DescribeResultSet as
    // the requested number and is replaced below by the number its buffers really hold.
    rowset->m_cRowsPerFetch = s->m_ca.nRows;
    int64_t rows = 0;
    int32_t rc = DescribeResultSet(uint32_t(query), &s->m_ca, rowset->m_cRowsPerFetch, &rowset->m_pSqlda, &rows);
    if (rc < 0) {
      OleDbTrace(2, ">IOpenRowset::OpenRowset: Error during DescribeResultSet(), RetCode=%d\n", int(rc));
      std::string message = s->m_ca.szMessage;
      out->Release();  // the lock is recursive
      return fail(E_FAIL, message.c_str());
    }
    rowset->m_cRowsPerFetch = rows;
    rowset->m_cColumns = DBORDINAL(rowset->m_pSqlda->sqld);
  }
  *ppRowset = out;
  return done(optionalFailed ? DB_S_ERRORSOCCURRED : S_OK);
}
