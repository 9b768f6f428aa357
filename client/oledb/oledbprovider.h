// The provider's internals: the object base and interface objects, the
// error path, the mutex, oledb.trc and its name tables, text conversions in
// the OEM code page, and the type mapping with column descriptions and fetch
// buffers. The provider's public surface is its COM exports and
// platform/oledb.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/library/engapi.h"
#include "platform/com/comsrv.h"
#include "platform/oledb/oledbiface.h"

// ---------------------------------------------------------------- trace

// The process's oledb.trc: the client library's trace record, key
// "OLEDBTrace", file "oledb.trc". The module's load opens it, its unload
// closes it; tests call both directly.
CliTraceFile* OleDbTraceRecord();
void OleDbTraceOpen();
void OleDbTraceClose();
// True when the trace is on at `level` or above (one check when off).
bool OleDbTraceOn(int32_t level);
// Formats one text (at most 8192 characters, cut there) and writes it at
// `level` under the record's lock; no timestamp or line end is added.
void OleDbTrace(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A line naming a statement text: `format` holds one "%s", which receives
// the text with every password literal masked ("******"). Every statement
// text reaches the trace through this writer only, and so does every error
// line that carries a server's message (which may quote the statement).
void OleDbTraceStatement(int32_t level, const char* format, const char* statement);

// The password of a login line: a fixed mask, whatever its length.
constexpr const char* kOleDbPasswordMask = "********";

// ---------------------------------------------------------------- name tables

// Each writes the name into `buffer` (kOleDbNameSize bytes) and returns it.
constexpr size_t kOleDbNameSize = 96;
const char* HResultName(HRESULT hr, char* buffer);
const char* GuidName(REFGUID guid, char* buffer);
const char* PropertySetName(REFGUID set, char* buffer);
const char* PropertyIdName(DBPROPID id, char* buffer);
const char* PropertyStatusName(DBPROPSTATUS status, char* buffer);
const char* PropertyFlagsName(DBPROPFLAGS flags, char* buffer);
const char* LiteralName(DBLITERAL literal, char* buffer);

// ---------------------------------------------------------------- texts

// Conversions between wide text (UTF-16) and the OEM code page (the client
// library's encoding kind 4: the LC_CTYPE codeset), whole texts. The
// allocated results are freed with free().
// The OEM form of `wide` in new memory; returns the wide text's length in
// characters, -1 (and null) when it does not convert or memory is short.
int32_t WideToOemAlloc(const OLECHAR* wide, char** result);
// The wide form of `text` in new memory; returns its length in units, -1
// (and null) when it does not convert or memory is short.
int32_t OemToWideAlloc(const char* text, OLECHAR** result);
// Into a caller's buffer of `units` (or `bytes`) with the terminator; false
// (and an empty text) when it does not fit or does not convert.
bool OemToWide(const char* text, OLECHAR* buffer, size_t units);
bool WideToOem(const OLECHAR* wide, char* buffer, size_t bytes);
// Copies `text` into `buffer` of `size` bytes, cut at a whole character.
void CopyTextCut(char* buffer, size_t size, const char* text);
// The bytes of the longest run of whole characters of `text` (`length`
// bytes) within `max` bytes.
size_t WholeCharacterPrefix(const char* text, size_t length, size_t max);

// ---------------------------------------------------------------- the mutex

// A recursive mutex: the thread that holds it may take it again. A failed
// lock or unlock prints "CMTLock::Lock() failed, GetLastError = %d\n" (or
// Unlock) to standard output, traces it at level 1 and ends the process
// with exit code 1.
class CMTLock {
 public:
  CMTLock();
  ~CMTLock();
  CMTLock(const CMTLock&) = delete;
  CMTLock& operator=(const CMTLock&) = delete;
  void Lock();
  void Unlock();

 private:
  pthread_mutex_t m_mutex;
};

// Holds a CMTLock for a scope.
class CMTLockHeld {
 public:
  explicit CMTLockHeld(CMTLock& lock) : m_lock(lock) { m_lock.Lock(); }
  ~CMTLockHeld() { m_lock.Unlock(); }
  CMTLockHeld(const CMTLockHeld&) = delete;
  CMTLockHeld& operator=(const CMTLockHeld&) = delete;

 private:
  CMTLock& m_lock;
};

// ---------------------------------------------------------------- objects

constexpr int32_t kOleDbErrorTextSize = 513;
constexpr int32_t kOleDbErrorLineSize = 647;
constexpr const char* kOleDbProviderName = "Vorn OLE DB Provider";

// The object kinds.
enum : int32_t { kObjDataSource = 1, kObjCommand = 2, kObjRowset = 3, kObjSession = 4 };

// The base of the data source, session, command and rowset. Its IUnknown
// is the object's non-delegating unknown: QueryInterface maps IIDs to the
// object's interface objects (IID_IUnknown the object itself), AddRef and
// Release change m_cRef and the last Release destroys the object.
class CBaseObj : public IUnknown {
 public:
  CBaseObj(int32_t kind, IUnknown* outer);
  virtual ~CBaseObj();
  CBaseObj(const CBaseObj&) = delete;
  CBaseObj& operator=(const CBaseObj&) = delete;

  ULONG AddRef() override { return ULONG(m_cRef.fetch_add(1) + 1); }
  ULONG Release() override {
    LONG n = m_cRef.fetch_sub(1) - 1;
    if (n == 0) Destroy();
    return ULONG(n);
  }
  // The controlling unknown: the outer one when aggregated, else the object.
  IUnknown* Controlling() const { return m_pUnkOuter; }
  // Empties the error text and line (at a method's entry). Two threads
  // failing on one object overwrite each other's text, never tear it.
  void ClearError() {
    std::lock_guard<std::mutex> held(m_errorLock);
    m_szErrorText[0] = 0;
    m_szErrorLine[0] = 0;
  }
  std::mutex m_errorLock;

  int32_t m_iKind;
  IUnknown* m_pUnkOuter;
  std::atomic<LONG> m_cRef{0};
  char m_szErrorText[kOleDbErrorTextSize] = {};
  char m_szErrorLine[kOleDbErrorLineSize] = {};

 protected:
  // Frees the object (its own kind knows how).
  virtual void Destroy();
};

// The base of an interface object: the interface's slots, an own count
// nothing depends on, the owning object and its controlling unknown, to
// which QueryInterface, AddRef and Release delegate.
template <class I>
class OleDbInterface : public I {
 public:
  OleDbInterface(CBaseObj* owner, IUnknown* controlling) : m_pObj(owner), m_pUnkOuter(controlling) {}
  HRESULT QueryInterface(REFIID iid, void** object) override { return m_pUnkOuter->QueryInterface(iid, object); }
  ULONG AddRef() override {
    m_cRef.fetch_add(1);
    return m_pUnkOuter->AddRef();
  }
  ULONG Release() override {
    // The own count only goes down while above 0; the object may go with the call.
    ULONG n = m_cRef.load();
    while (n > 0 && !m_cRef.compare_exchange_weak(n, n - 1)) {
    }
    return m_pUnkOuter->Release();
  }
  ULONG OwnCount() const { return m_cRef.load(); }

 protected:
  std::atomic<ULONG> m_cRef{0};
  CBaseObj* m_pObj;
  IUnknown* m_pUnkOuter;
};

// ISupportErrorInfo of every provider object: S_FALSE for IID_IUnknown,
// S_OK for every other IID.
class CImpISupportErrorInfo final : public OleDbInterface<ISupportErrorInfo> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;
};

// Adds a record to the thread's OLE DB error object (made when there is
// none): source "Vorn OLE DB Provider", the text as description, the
// ERRORINFO {hr, 0, CLSID_VornProv, iid, 0}. Returns the HRESULT of making
// the record's error info.
HRESULT PostErrorRecord(const char* text, HRESULT hr, REFIID iid);
// Replaces the thread's error info by a plain error object.
HRESULT SetPlainErrorInfo(const char* description, const char* source);
// A failing method's error path: the text into the object's error text (cut
// at a whole character), the error line formatted with `format` (its one
// "%s" receives the text), traced "%s \n" at level 1, posted; returns hr.
HRESULT FailWith(CBaseObj* obj, HRESULT hr, REFIID iid, const char* format, const char* text);
// `format`'s first "%s" replaced by `text`, cut to `size` bytes.
void FormatLine(char* line, size_t size, const char* format, const char* text);

// ---------------------------------------------------------------- types

struct ColumnDescription {
  char name[132];
  int32_t serverType;
  int32_t length;
  int32_t precision;
  int32_t scale;
  int32_t ordinal;
};

DBTYPE ServerTypeToDbType(int32_t serverType);
int32_t DbTypeToServerType(DBTYPE type);
DBTYPE DbTypeFromName(const char* name);
void ColumnTypeInfo(int32_t serverType, int32_t sqllen, int32_t* length, int32_t* precision, int32_t* scale);
// One description per entry (count sqln), in CliMemAlloc memory the caller
// frees with CliMemFree; 0, or -1 without an area or memory.
int32_t DescribeColumnsFromSqlda(const sqlda* area, ColumnDescription** descriptions, int32_t* count);
// Describes a query of nColumns columns; the describe's result, -1 when
// memory is short.
int32_t DescribeColumns(uint32_t queryId, engapica* ca, ColumnDescription** descriptions, int32_t* count);
void FillColumnInfo(const ColumnDescription& description, DBCOLUMNINFO* info);
DBLENGTH DbTypeColumnSize(DBTYPE type, int32_t length);
int32_t FetchValueSize(const sqlvar& entry);
int32_t ConsumerValueSize(const sqlvar& entry);
// A described area with one data buffer and one indicator array per entry
// for *rowsPerBlock rows (at least 1, at most 32 MiB of data buffers unless
// one row alone is larger). Returns the describe's result, or -1 when
// memory is short; on failure *area is null and *rowsPerBlock 0.
int32_t DescribeResultSet(uint32_t queryId, engapica* ca, int64_t requestedRows, sqlda** area,
                          int64_t* rowsPerBlock);
// Frees an area with each entry's data and indicator (CliMemFree): described
// result areas and parameter areas alike.
void DescribeResultSetFree(sqlda* area);
// The rows of a block: the suggestion noted before describing (-1: the
// describe's, 0 there turned into 1), capped by the rows asked for (when
// above 0) and by 32 MiB of rows; at least 1.
int64_t BlockRows(int64_t suggested, int64_t described, int64_t requested, int64_t rowSize);
constexpr int64_t kOleDbBlockBytes = 0x2000000;

// ---------------------------------------------------------------- properties

// One row of the default property table.
struct PropertyEntry {
  DBPROPID id;
  DBPROPFLAGS flags;  // writable exactly when DBPROPFLAGS_WRITE is set
  VARTYPE type;       // VT_I2, VT_I4, VT_BSTR, VT_BOOL or VT_I8
  int32_t boolean;
  int32_t integer;
  const char16_t* string;
  const char16_t* description;
};
constexpr int kPropertyRows = 65;
extern const PropertyEntry kDefaultProperties[kPropertyRows];

// The scopes an object passes: bit 1 a data source (DBPROPSET_DBINIT), bit
// 2 initialized (DBPROPSET_DATASOURCEINFO as a whole), bit 4 a session, bit
// 8 a command or rowset (DBPROPSET_ROWSET).
enum : int32_t { kScopeDataSource = 1, kScopeInitialized = 2, kScopeSession = 4, kScopeRowset = 8 };

// An object's property store: a copy of the default table. A session,
// command or rowset starts from the defaults, not from its parent's values.
class CProp {
 public:
  struct Row {
    const PropertyEntry* entry;
    int32_t boolean;
    int32_t integer;
    std::u16string text;
  };
  CProp();
  CProp(const CProp&) = default;
  CProp& operator=(const CProp&) = default;
  Row& row(int index) { return m_rows[index]; }
  const Row& row(int index) const { return m_rows[index]; }
  // The row of a DBINIT (or any) id; null when the table has none.
  const Row* find(DBPROPID id) const;
  // DBPROP_DBMSVER as "##.##.####" from the server's version numbers.
  void SetServerVersion(int32_t v1, int32_t v2, int32_t v3);

 private:
  Row m_rows[kPropertyRows];
};

// The row index of `id` within the run of `set`, -1 when not there (also
// for a GUID outside the five runs).
int FindPropertyInSet(const CProp& store, REFGUID set, DBPROPID id);
// The first row of the whole table with `id`, -1 when none.
int FindProperty(const CProp& store, DBPROPID id);
// One output element from a row. `hidePassword` answers DBPROP_AUTH_PASSWORD
// with an empty text (an initialized data source that does not persist it).
HRESULT CopyPropertyValue(const CProp::Row& row, DBPROP* prop, bool hidePassword = false);
void CopyPropertyInfo(const CProp::Row& row, DBPROPINFO* info, OLECHAR** position);
bool IsBadPropertyValue(const DBPROP& prop);

HRESULT GetPropertyInfo(CProp& store, bool initialized, ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[],
                        ULONG* pcPropertyInfoSets, DBPROPINFOSET** prgPropertyInfoSets, OLECHAR** ppDescBuffer);
HRESULT GetProperties(CProp& store, int32_t scope, ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[],
                      ULONG* pcPropertySets, DBPROPSET** prgPropertySets);
HRESULT SetProperties(CProp& store, int32_t scope, ULONG cPropertySets, DBPROPSET rgPropertySets[]);
// Releases what GetProperties returned; the count becomes 0, the pointer null.
void FreePropertySets(ULONG* count, DBPROPSET** sets);

// ---------------------------------------------------------------- the module

// Live provider objects and factories; LockServer's balance. Both atomic.
extern std::atomic<LONG> ModuleObjectCount;
extern std::atomic<LONG> ModuleLockCount;
// A constructor's and a destructor's step of ModuleObjectCount, traced with
// `format` ("... new DLL ref count=%d\n") at level 2.
void ModuleObjectUp(const char* format);
void ModuleObjectDown(const char* format);

// The process's one IDataConvert of the conversion library (null when it
// could not be made). Acquire adds a reference (creating it, told `version`,
// when there is none) and returns it; Release drops one and forgets the
// pointer when the library's count reaches 0.
IDataConvert* DataConvertAcquire(ULONG version = 0x200);
void DataConvertRelease();
IDataConvert* DataConvert();

// The exports' work (the module's exports unit calls them).
HRESULT ProviderGetClassObject(REFCLSID clsid, REFIID iid, void** object);
HRESULT ProviderCanUnloadNow();
HRESULT ProviderRegisterServer();
HRESULT ProviderUnregisterServer();
// The module's attach: the trace opened once (at the first entry), closed
// again when the module goes.
void ProviderAttach();

class CClassFactory final : public IClassFactory {
 public:
  explicit CClassFactory(REFCLSID clsid);
  ~CClassFactory();
  CClassFactory(const CClassFactory&) = delete;
  CClassFactory& operator=(const CClassFactory&) = delete;
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT LockServer(BOOL lock) override;

 private:
  LONG m_cRef = 0;  // one creator at a time
  CLSID m_clsid;
};

// ---------------------------------------------------------------- the data source

class CDataSource;

class CImpIDBInitialize final : public OleDbInterface<IDBInitialize> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT Initialize() override;
  HRESULT Uninitialize() override;
};

class CImpIDBProperties final : public OleDbInterface<IDBProperties> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT GetProperties(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertySets,
                        DBPROPSET** prgPropertySets) override;
  HRESULT GetPropertyInfo(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertyInfoSets,
                          DBPROPINFOSET** prgPropertyInfoSets, OLECHAR** ppDescBuffer) override;
  HRESULT SetProperties(ULONG cPropertySets, DBPROPSET rgPropertySets[]) override;
};

class CImpIDBCreateSession final : public OleDbInterface<IDBCreateSession> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT CreateSession(IUnknown* pUnkOuter, REFIID riid, IUnknown** ppDBSession) override;
};

class CImpIPersist final : public OleDbInterface<IPersist> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT GetClassID(CLSID* pClassID) override;
};

class CImpIDBInfo final : public OleDbInterface<IDBInfo> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT GetKeywords(LPOLESTR* ppwszKeywords) override;
  HRESULT GetLiteralInfo(ULONG cLiterals, const DBLITERAL rgLiterals[], ULONG* pcLiteralInfo,
                         DBLITERALINFO** prgLiteralInfo, OLECHAR** ppCharBuffer) override;
};

constexpr int kLoginTextUnits = 129;  // 128 characters and the terminator

class CDataSource : public CBaseObj {
 public:
  explicit CDataSource(IUnknown* outer);
  ~CDataSource() override;
  // The object complete: the conversion library, the store, the interface objects.
  bool InitDS();
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  bool Initialized() const { return m_bInitialized.load(); }
  // A session's login with the data source's texts (E_FAIL when it fails,
  // the call area holding the client library's message) and its end.
  HRESULT OpenSession(engapica* ca);
  HRESULT CloseSession(engapica* ca);
  int32_t Scope() const { return Initialized() ? kScopeDataSource | kScopeInitialized : kScopeDataSource; }

  OLECHAR m_wszDBN[kLoginTextUnits] = {};
  OLECHAR m_wszConnection[kLoginTextUnits] = {};
  OLECHAR m_wszUID[kLoginTextUnits] = {};
  OLECHAR m_wszPWD[kLoginTextUnits] = {};
  std::atomic<int32_t> ServerType{0};
  CProp m_prop;
  std::atomic<int32_t> m_iOpenSessions{0};
  std::atomic<bool> m_bInitialized{false};
  std::unique_ptr<CImpIDBInitialize> m_pIDBInitialize;
  std::unique_ptr<CImpIDBProperties> m_pIDBProperties;
  std::unique_ptr<CImpIDBCreateSession> m_pIDBCreateSession;
  std::unique_ptr<CImpIPersist> m_pIPersist;
  std::unique_ptr<CImpIDBInfo> m_pIDBInfo;
  std::unique_ptr<CImpISupportErrorInfo> m_pISupportErrorInfo;
  // Serialises Initialize, Uninitialize and SetProperties with the readers
  // of the login texts (sessions log in on other threads).
  CMTLock m_lock;

 private:
  bool m_bConvertHeld = false;
};

// ---------------------------------------------------------------- sessions

class CDBSession;
class CRowset;

class CImpIOpenRowset final : public OleDbInterface<IOpenRowset> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT OpenRowset(IUnknown* pUnkOuter, DBID* pTableID, DBID* pIndexID, REFIID riid, ULONG cPropertySets,
                     DBPROPSET rgPropertySets[], IUnknown** ppRowset) override;
};

class CImpIDBSchemaRowset final : public OleDbInterface<IDBSchemaRowset> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT GetRowset(IUnknown* pUnkOuter, REFGUID rguidSchema, ULONG cRestrictions, const VARIANT rgRestrictions[],
                    REFIID riid, ULONG cPropertySets, DBPROPSET rgPropertySets[], IUnknown** ppRowset) override;
  HRESULT GetSchemas(ULONG* pcSchemas, GUID** prgSchemas, ULONG** prgRestrictionSupport) override;
};

class CImpIDBCreateCommand final : public OleDbInterface<IDBCreateCommand> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT CreateCommand(IUnknown* pUnkOuter, REFIID riid, IUnknown** ppCommand) override;
};

class CImpIGetDataSource final : public OleDbInterface<IGetDataSource> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT GetDataSource(REFIID riid, IUnknown** ppDataSource) override;
};

class CImpISessionProperties final : public OleDbInterface<ISessionProperties> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT GetProperties(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertySets,
                        DBPROPSET** prgPropertySets) override;
  HRESULT SetProperties(ULONG cPropertySets, DBPROPSET rgPropertySets[]) override;
};

class CDBSession : public CBaseObj {
 public:
  explicit CDBSession(IUnknown* outer);
  ~CDBSession() override;
  // The store, the data source (its controlling unknown held), the six
  // interface objects; false when one could not be made.
  bool InitSession(CDataSource* ds);
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  std::unique_ptr<CImpIOpenRowset> m_pIOpenRowset;
  std::unique_ptr<CImpIDBSchemaRowset> m_pIDBSchemaRowset;
  std::unique_ptr<CImpIDBCreateCommand> m_pIDBCreateCommand;
  std::unique_ptr<CImpIGetDataSource> m_pIGetDataSource;
  std::unique_ptr<CImpISessionProperties> m_pISessionProperties;
  std::unique_ptr<CImpISupportErrorInfo> m_pISupportErrorInfo;
  CProp m_prop;
  CDataSource* m_pDataSource = nullptr;
  // The session's call area: every client-library call of the session, its
  // commands and rowsets goes through it, under m_callLock together with the
  // reading of what the call left in it.
  engapica m_ca{};
  CMTLock m_callLock;
  bool m_bLoggedIn = false;
  // Rowsets made by OpenRowset and not yet released.
  std::atomic<int32_t> m_iOpenRowsets{0};
};

// CreateSession's steps 4-7: a session made, logged in and asked for riid
// (failures posted for IID_IDBCreateSession).
HRESULT CreateSessionObject(CDataSource* ds, IUnknown* pUnkOuter, REFIID riid, IUnknown** ppDBSession);

// The session's login (a zeroed NETINFO with the four texts; the password
// field cleared right after): the client library's result.
int32_t SessionLogin(engapica* ca, const char* user, const char* password, const char* database,
                     const char* connection, int32_t timeout, NETINFO* net);

// Whether `name` (OEM text) is a table reference: one part or two joined by
// ".", each a plain identifier (a letter or "_" first, then letters, digits,
// "_", "$", "#") or a double-quoted one with doubled quotes inside.
bool IsTableReference(const char* name);

// ---------------------------------------------------------------- rowsets

enum RowsetCreator : int32_t {
  CREATOR_IS_COMMAND = 0,
  CREATOR_IS_OPENROWSET = 1,
  CREATOR_IS_PROVIDER_TYPES = 2,
  CREATOR_IS_TABLES = 3,
  CREATOR_IS_COLUMNS = 4
};

// One fetched row; its arrays are its own (copies copy them).
struct RowRecord {
  HROW handle = 0;
  int32_t refCount = 0;
  int32_t columns = 0;
  int32_t dataLength = 0;
  std::vector<int32_t> offsets;
  std::vector<BYTE> data;
  std::vector<int32_t> indicators;
  bool HasData() const { return columns > 0; }
  void Fill(const int32_t* rowOffsets, const BYTE* rowData, int32_t length, const int32_t* rowIndicators, int32_t n);
  void ReleaseArrays();
};

class CImpIRowset final : public OleDbInterface<IRowset> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT AddRefRows(DBCOUNTITEM cRows, const HROW rghRows[], DBREFCOUNT rgRefCounts[],
                     DBROWSTATUS rgRowStatus[]) override;
  HRESULT GetData(HROW hRow, HACCESSOR hAccessor, void* pData) override;
  HRESULT GetNextRows(HCHAPTER hReserved, DBROWOFFSET lRowsOffset, DBROWCOUNT cRows, DBCOUNTITEM* pcRowsObtained,
                      HROW** prghRows) override;
  HRESULT ReleaseRows(DBCOUNTITEM cRows, const HROW rghRows[], DBROWOPTIONS rgRowOptions[], DBREFCOUNT rgRefCounts[],
                      DBROWSTATUS rgRowStatus[]) override;
  HRESULT RestartPosition(HCHAPTER hReserved) override;
};

class CImpIRowsetInfo final : public OleDbInterface<IRowsetInfo> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT GetProperties(const ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertySets,
                        DBPROPSET** prgPropertySets) override;
  HRESULT GetReferencedRowset(DBORDINAL iOrdinal, REFIID riid, IUnknown** ppReferencedRowset) override;
  HRESULT GetSpecification(REFIID riid, IUnknown** ppSpecification) override;
};

class CImpIRowsetIdentity final : public OleDbInterface<IRowsetIdentity> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT IsSameRow(HROW hThisRow, HROW hThatRow) override;
};

// ---------------------------------------------------------------- accessors

struct AccessorRecord {
  HACCESSOR handle = 0;
  int32_t copyStatus = 0;  // -1: the bindings could not be copied
  DBACCESSORFLAGS flags = 0;
  int32_t refCount = 0;
  DBCOUNTITEM count = 0;
  std::vector<DBBINDING> bindings;
  bool HasBindings() const { return copyStatus == 0 && refCount > 0 && bindings.size() == count; }
};

// The accessor list of an owner (a command or a rowset), guarded by the
// owner's lock. `columns` checks a rowset's ordinals; a command's are not.
struct AccessorOwner {
  std::vector<AccessorRecord>* list;
  CMTLock* lock;
  bool checkOrdinals;
  DBORDINAL columns;
};

class CImpIAccessor final : public OleDbInterface<IAccessor> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT AddRefAccessor(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) override;
  HRESULT CreateAccessor(DBACCESSORFLAGS dwAccessorFlags, DBCOUNTITEM cBindings, const DBBINDING rgBindings[],
                         DBLENGTH cbRowSize, HACCESSOR* phAccessor, DBBINDSTATUS rgStatus[]) override;
  HRESULT GetBindings(HACCESSOR hAccessor, DBACCESSORFLAGS* pdwAccessorFlags, DBCOUNTITEM* pcBindings,
                      DBBINDING** prgBindings) override;
  HRESULT ReleaseAccessor(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) override;

 private:
  AccessorOwner Owner() const;
};

class CImpIColumnsInfo final : public OleDbInterface<IColumnsInfo> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT GetColumnInfo(DBORDINAL* pcColumns, DBCOLUMNINFO** prgInfo, OLECHAR** ppStringsBuffer) override;
  HRESULT MapColumnIDs(DBORDINAL cColumnIDs, const DBID rgColumnIDs[], DBORDINAL rgColumns[]) override;
};

// The three schema column lists: name, server type, width in bytes.
struct SchemaColumn {
  const char* name;
  int32_t type;
  int32_t width;
};
struct SchemaColumns {
  const SchemaColumn* columns;
  int32_t count;
};
SchemaColumns SchemaColumnList(int32_t creatorKind);
// A stored schema record of a kind: its values at the list's widths back to
// back (SchemaValuesBytes; COLUMNS' 1579 bytes and one of padding), then one
// 32-bit indicator per column (-1 NULL, zero-filled value).
int32_t SchemaValuesBytes(int32_t creatorKind);
int32_t SchemaRecordBytes(int32_t creatorKind);

// ---------------------------------------------------------------- commands

class CCommand;

class CImpICommand final : public OleDbInterface<ICommand> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT Cancel() override;
  HRESULT Execute(IUnknown* pUnkOuter, REFIID riid, DBPARAMS* pParams, DBROWCOUNT* pcRowsAffected,
                  IUnknown** ppRowset) override;
  HRESULT GetDBSession(REFIID riid, IUnknown** ppSession) override;
};

class CImpICommandText final : public OleDbInterface<ICommandText> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT Cancel() override;
  HRESULT Execute(IUnknown* pUnkOuter, REFIID riid, DBPARAMS* pParams, DBROWCOUNT* pcRowsAffected,
                  IUnknown** ppRowset) override;
  HRESULT GetDBSession(REFIID riid, IUnknown** ppSession) override;
  HRESULT GetCommandText(GUID* pguidDialect, LPOLESTR* ppwszCommand) override;
  HRESULT SetCommandText(REFGUID rguidDialect, LPCOLESTR pwszCommand) override;
};

class CImpICommandWithParameters final : public OleDbInterface<ICommandWithParameters> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT GetParameterInfo(DB_UPARAMS* pcParams, DBPARAMINFO** prgParamInfo, OLECHAR** ppNamesBuffer) override;
  HRESULT MapParameterNames(DB_UPARAMS cParamNames, const OLECHAR* rgParamNames[], DB_LPARAMS rgParamOrdinals[]) override;
  HRESULT SetParameterInfo(DB_UPARAMS cParams, const DB_UPARAMS rgParamOrdinals[],
                           const DBPARAMBINDINFO rgParamBindInfo[]) override;
};

class CImpICommandProperties final : public OleDbInterface<ICommandProperties> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT GetProperties(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertySets,
                        DBPROPSET** prgPropertySets) override;
  HRESULT SetProperties(ULONG cPropertySets, DBPROPSET rgPropertySets[]) override;
};

// IConvertType of commands and rowsets: the conversion library's answer.
class CImpIConvertType final : public OleDbInterface<IConvertType> {
 public:
  using OleDbInterface::OleDbInterface;
  HRESULT CanConvert(DBTYPE wFromType, DBTYPE wToType, DBCONVERTFLAGS dwConvertFlags) override;
};

// One parameter as SetParameterInfo stored it.
struct ParameterInfo {
  int32_t ordinal;
  char typeName[32];  // OEM text, at most 31 bytes
  int32_t serverType;
  DBPARAMFLAGS flags;
  DBLENGTH size;
  DBTYPE type;
  BYTE precision;
  BYTE scale;
};

// The command's state bits.
enum : uint32_t { kCommandTextSet = 2, kCommandExecuting = 4, kCommandExecuted = 8 };

class CCommand : public CBaseObj {
 public:
  explicit CCommand(IUnknown* outer);
  ~CCommand() override;
  // The store, the session (its controlling unknown held), the eight
  // interface objects: S_OK, E_OUTOFMEMORY or E_FAIL.
  HRESULT InitCommand(CDBSession* session);
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // Ends the command's open query (under m_lock): the call area's end, the
  // query id -1, and -1 in the current rowset too when it holds that query,
  // so that its release ends nothing (the server reuses the id). The
  // client library's result, 0 when no query was open.
  int32_t EndOpenQuery();

  std::unique_ptr<CImpIAccessor> m_pIAccessor;
  std::unique_ptr<CImpICommand> m_pICommand;
  std::unique_ptr<CImpICommandText> m_pICommandText;
  std::unique_ptr<CImpIColumnsInfo> m_pIColumnsInfo;
  std::unique_ptr<CImpIConvertType> m_pIConvertType;
  std::unique_ptr<CImpICommandProperties> m_pICommandProperties;
  std::unique_ptr<CImpICommandWithParameters> m_pICommandWithParameters;
  std::unique_ptr<CImpISupportErrorInfo> m_pISupportErrorInfo;
  std::atomic<uint32_t> m_dwStatus{0};
  // Rowsets made by this command and not yet finally released.
  std::atomic<int32_t> m_cOpenRowsets{0};
  std::u16string m_text;  // valid while kCommandTextSet
  CDBSession* m_pSession = nullptr;
  // The store, under its own mutex: the property methods never wait for an
  // execution, which reads the row limit from it.
  CProp m_prop;
  std::mutex m_propLock;
  std::vector<AccessorRecord> m_accessors;
  CRowset* m_pCurrentRowset = nullptr;
  // From the last GetColumnInfo.
  std::vector<ColumnDescription> m_columns;
  // The query still open on the server (-1: none) and whether the last
  // execution returned columns (-1 before any): the command's own record,
  // which another command's statements on the session never change.
  int32_t m_iQueryId = -1;
  int32_t m_iLastColumns = -1;
  sqlda* m_pParamSqlda = nullptr;
  std::vector<ParameterInfo> m_params;
  bool m_bParamsSet = false;
  CMTLock m_lock;
};

// IDBCreateCommand::CreateCommand's steps 3-5.
HRESULT CreateCommandObject(CDBSession* session, IUnknown* pUnkOuter, REFIID riid, IUnknown** ppCommand);

// The execution of a command (both Execute methods): its result; the
// failure's text is in the command's error text (empty when it has none).
HRESULT ExecuteCommand(CCommand* command, IUnknown* pUnkOuter, REFIID riid, DBPARAMS* pParams,
                       DBROWCOUNT* pcRowsAffected, IUnknown** ppRowset);

// The command's text in the OEM code page with its escape clauses
// translated as the server reads them (free with CliMemFree); null with the
// failure's HRESULT (E_OUTOFMEMORY, DB_E_ERRORSINCOMMAND "Syntax error"),
// its text in the command's error text. Under the command's lock.
char* CommandStatementText(CCommand* command, HRESULT* hr);

// ---------------------------------------------------------------- parameters

// ConvertParameter's results.
enum : int32_t { kParamOk = 0, kParamOutOfRange = 1, kParamUnknownType = 2, kParamConversion = 3, kParamNoMemory = 4 };
// One binding's value in `pData` into `entry` (server type and length as
// the describe left them): a fresh indicator (-1 for a NULL status), the
// value in the server's form in a fresh buffer (CliMemAlloc) at the entry's
// own length (a text is cut or padded to it). Nothing is read beyond the
// binding's value (texts stop at their terminator or cbMaxLen).
int32_t ConvertParameter(const DBBINDING& binding, const BYTE* pData, sqlvar* entry);
// The command's accessor that pParams names: DB_E_BADACCESSORHANDLE for
// none, a released one or one without bindings; E_INVALIDARG (with the
// command's error text) for more than one parameter set, or for no data.
// Under the command's lock.
const AccessorRecord* ParameterAccessor(CCommand* command, const DBPARAMS* params, HRESULT* hr);
// Prepares `statement`, describes its markers into a parameter area of the
// accessor's bindings (kept by the command), converts one set of values and
// executes: S_OK or the failure with the command's error text. *query is the
// prepared query (-1 before the prepare). Under the command's lock and the
// session's m_callLock.
HRESULT ExecuteWithParameters(CCommand* command, const AccessorRecord& accessor, const DBPARAMS* params,
                              const char* statement, int32_t* query);
// Whether a text holds a parameter marker outside literals and comments.
bool HasParameterMarker(const char* text);
// The server types of the markers of the command's text when it is a query
// (prepared, described, ended: nothing runs); none for any other text.
std::vector<int32_t> DescribeMarkers(CCommand* command);

// Whether `text` begins with the word SELECT or WITH (a query that can be
// prepared and described without running it).
bool IsQueryText(const char* text);

class CRowset : public CBaseObj {
 public:
  explicit CRowset(IUnknown* outer);
  ~CRowset() override;
  // The creator (its controlling unknown held), the store, the interface objects.
  bool InitRowset(CBaseObj* creator);
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // The call area and its lock: the session's.
  engapica* CallArea() const { return &m_pSession->m_ca; }

  CBaseObj* m_pCreator = nullptr;
  CProp m_prop;
  std::unique_ptr<CImpIRowset> m_pIRowset;
  std::unique_ptr<CImpIAccessor> m_pIAccessor;
  std::unique_ptr<CImpIColumnsInfo> m_pIColumnsInfo;
  std::unique_ptr<CImpIConvertType> m_pIConvertType;
  std::unique_ptr<CImpIRowsetInfo> m_pIRowsetInfo;
  std::unique_ptr<CImpIRowsetIdentity> m_pIRowsetIdentity;
  std::unique_ptr<CImpISupportErrorInfo> m_pISupportErrorInfo;
  std::vector<RowRecord> m_rows;
  std::vector<AccessorRecord> m_accessors;
  // Built on first need (schema list or result descriptor); empty before.
  std::vector<ColumnDescription> m_columns;
  DBORDINAL m_cColumns = 0;
  int32_t m_iQueryId = -1;
  sqlda* m_pSqlda = nullptr;
  int64_t m_cRowsFetched = 0;
  int64_t m_cRowsPerFetch = 0;
  int64_t m_lRowLimit = 0;
  // The command of a command rowset (referenced), else null; the session
  // (referenced) of every rowset: a command rowset's is its command's, whose
  // call area it reads through.
  CCommand* m_pCommand = nullptr;
  CDBSession* m_pSession = nullptr;
  RowsetCreator m_eCreator = CREATOR_IS_OPENROWSET;
  std::string m_sqlText;
  // A schema rowset's stored records (SchemaRecordBytes of its kind each;
  // their count is m_cRowsPerFetch) and the next record to serve, per kind.
  std::vector<BYTE> m_schemaRows;
  int64_t m_savedPositions[3] = {};
  CMTLock RowsetLock;
};

// The rowset's column descriptions from its kind's list or its result
// descriptor (no server call); false when there is neither. Under RowsetLock.
bool BuildRowsetColumns(CRowset* rowset);
// The three schema rowsets' builders (IDBSchemaRowset::GetRowset): a rowset
// with every row stored, asked for riid; the failure's HRESULT otherwise
// (E_INVALIDARG for a restriction that is not a text, or a PROVIDER_TYPES
// one that is not 16-bit; E_FAIL when the server refuses the catalog query).
HRESULT GetTablesRowset(CDBSession* session, IUnknown* pUnkOuter, REFIID riid, ULONG cRestrictions,
                        const VARIANT rgRestrictions[], IUnknown** ppRowset);
HRESULT GetColumnsRowset(CDBSession* session, IUnknown* pUnkOuter, REFIID riid, ULONG cRestrictions,
                         const VARIANT rgRestrictions[], IUnknown** ppRowset);
HRESULT GetDataTypesRowset(CDBSession* session, IUnknown* pUnkOuter, REFIID riid, ULONG cRestrictions,
                           const VARIANT rgRestrictions[], IUnknown** ppRowset);

// IRowset::GetData.
HRESULT RowsetGetData(CRowset* rowset, HROW hRow, HACCESSOR hAccessor, void* pData);

// Stores row r of the rowset's fetched block as `record` (the working
// buffers reused for every row of a block). Returns S_OK or the failed
// DECIMAL conversion's HRESULT.
HRESULT StoreFetchedRow(CRowset* rowset, int32_t r, std::vector<BYTE>* rowBuffer, std::vector<int32_t>* offsets,
                        std::vector<int32_t>* indicators, RowRecord* record);
