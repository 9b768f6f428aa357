// The explorer kernel's object model: identifiers of its type library
// "CorvaneExplorerKernel", its enumerations and dispids, and the interfaces
// clients and the kernel's own objects call. Results are HRESULTs; getters
// answer E_POINTER for a null out pointer; positions are 0-based
// (DISP_E_BADINDEX outside). The kernel is free-threaded: every object
// guards itself; events arrive on the thread that made the change.
#pragma once

#include "explorer/kernel/xstring/xstring.h"
#include "platform/afx/afxdate.h"
#include "platform/com/com.h"

// ---------------------------------------------------------------- identifiers

// LIBID, version 1.0, help string "Vorn Analytic Explorer Kernel".
inline constexpr GUID LIBID_CorvaneExplorerKernel =
    COM_GUID(0x9EA25036, 0x3291, 0x4073, 0x87, 0x75, 0x65, 0x34, 0x18, 0xC0, 0x66, 0x29);

// Interfaces {A2902112-F7F0-4EAF-BC5B-7178189DC6nn}.
constexpr IID RuxInterfaceId(uint8_t nn) {
  return COM_GUID(0xA2902112, 0xF7F0, 0x4EAF, 0xBC, 0x5B, 0x71, 0x78, 0x18, 0x9D, 0xC6, nn);
}
// Event interfaces {92689C9A-B596-4896-9B7F-9B0B9AC3C7nn}.
constexpr IID RuxEventsId(uint8_t nn) {
  return COM_GUID(0x92689C9A, 0xB596, 0x4896, 0x9B, 0x7F, 0x9B, 0x0B, 0x9A, 0xC3, 0xC7, nn);
}
// Classes {5F318ED2-2871-4107-8F2B-5E51C3B661nn}.
constexpr CLSID RuxClassId(uint8_t nn) {
  return COM_GUID(0x5F318ED2, 0x2871, 0x4107, 0x8F, 0x2B, 0x5E, 0x51, 0xC3, 0xB6, 0x61, nn);
}

inline constexpr IID IID_IRuxVersionInfo = RuxInterfaceId(0x0B);
inline constexpr IID IID_IRuxDataSources = RuxInterfaceId(0x0C);
inline constexpr IID IID_IRuxDataSource = RuxInterfaceId(0x0D);
inline constexpr IID IID_IRuxConnection = RuxInterfaceId(0x0E);
inline constexpr IID IID_IRuxSchemas = RuxInterfaceId(0x0F);
inline constexpr IID IID_IRuxUsers = RuxInterfaceId(0x10);
inline constexpr IID IID_IRuxDatabaseObject = RuxInterfaceId(0x12);
inline constexpr IID IID_IRuxSchemaObject = RuxInterfaceId(0x13);
inline constexpr IID IID_IRuxSchema = RuxInterfaceId(0x14);
inline constexpr IID IID_IRuxTables = RuxInterfaceId(0x15);
inline constexpr IID IID_IRuxViews = RuxInterfaceId(0x16);
inline constexpr IID IID_IRuxDomains = RuxInterfaceId(0x17);
inline constexpr IID IID_IRuxTable = RuxInterfaceId(0x18);
inline constexpr IID IID_IRuxColumns = RuxInterfaceId(0x19);
inline constexpr IID IID_IRuxColumn = RuxInterfaceId(0x20);
inline constexpr IID IID_IRuxConstraints = RuxInterfaceId(0x21);
inline constexpr IID IID_IRuxConstraint = RuxInterfaceId(0x22);
inline constexpr IID IID_IRuxView = RuxInterfaceId(0x23);
inline constexpr IID IID_IRuxDomain = RuxInterfaceId(0x24);
inline constexpr IID IID_IRuxSecurity = RuxInterfaceId(0x25);
inline constexpr IID IID_IRuxUser = RuxInterfaceId(0x26);
inline constexpr IID IID_IRuxDataType = RuxInterfaceId(0x27);
inline constexpr IID IID_IRuxConnections = RuxInterfaceId(0x28);
inline constexpr IID IID_IRuxErrors = RuxInterfaceId(0x29);
inline constexpr IID IID_IRuxError = RuxInterfaceId(0x2A);
inline constexpr IID IID_IRuxJobs = RuxInterfaceId(0x2B);
inline constexpr IID IID_IRuxJob = RuxInterfaceId(0x2C);
inline constexpr IID IID_IRuxSecurityEntries = RuxInterfaceId(0x37);
inline constexpr IID IID_IRuxSecurityEntry = RuxInterfaceId(0x38);
inline constexpr IID IID_IRuxSecurityUsers = RuxInterfaceId(0x39);
inline constexpr IID IID_IRuxSecurityUser = RuxInterfaceId(0x40);
// Internal (not in the type library).
inline constexpr IID IID_IRuxCollection = RuxInterfaceId(0x41);
inline constexpr IID IID_IRuxObjectMaintainer = RuxInterfaceId(0x42);

inline constexpr IID DIID__IRuxCollectionEvents = RuxEventsId(0x04);
inline constexpr IID DIID__IRuxObjectEvents = RuxEventsId(0x05);
inline constexpr IID DIID__IRuxConnectionEvents = RuxEventsId(0x06);

inline constexpr CLSID CLSID_RuxDataSources = RuxClassId(0xA9);
inline constexpr CLSID CLSID_RuxDataSource = RuxClassId(0xAA);
inline constexpr CLSID CLSID_RuxConnection = RuxClassId(0xAB);
inline constexpr CLSID CLSID_RuxSchemas = RuxClassId(0xAC);
inline constexpr CLSID CLSID_RuxUsers = RuxClassId(0xAD);
inline constexpr CLSID CLSID_RuxSchema = RuxClassId(0xAF);
inline constexpr CLSID CLSID_RuxTables = RuxClassId(0xB0);
inline constexpr CLSID CLSID_RuxViews = RuxClassId(0xB1);
inline constexpr CLSID CLSID_RuxDomains = RuxClassId(0xB2);
inline constexpr CLSID CLSID_RuxColumns = RuxClassId(0xB3);
inline constexpr CLSID CLSID_RuxConstraints = RuxClassId(0xB4);
inline constexpr CLSID CLSID_RuxTable = RuxClassId(0xB5);
inline constexpr CLSID CLSID_RuxView = RuxClassId(0xB6);
inline constexpr CLSID CLSID_RuxDomain = RuxClassId(0xB7);
inline constexpr CLSID CLSID_RuxColumn = RuxClassId(0xB8);
inline constexpr CLSID CLSID_RuxConstraint = RuxClassId(0xB9);
inline constexpr CLSID CLSID_RuxUser = RuxClassId(0xBA);
inline constexpr CLSID CLSID_RuxSecurity = RuxClassId(0xBB);
inline constexpr CLSID CLSID_RuxDataType = RuxClassId(0xBC);
inline constexpr CLSID CLSID_RuxConnections = RuxClassId(0xBD);
inline constexpr CLSID CLSID_RuxErrors = RuxClassId(0xBE);
inline constexpr CLSID CLSID_RuxError = RuxClassId(0xBF);
inline constexpr CLSID CLSID_RuxJobs = RuxClassId(0xC0);
inline constexpr CLSID CLSID_RuxJob = RuxClassId(0xC2);
inline constexpr CLSID CLSID_RuxSecurityEntries = RuxClassId(0xD5);
inline constexpr CLSID CLSID_RuxSecurityEntry = RuxClassId(0xD6);
inline constexpr CLSID CLSID_RuxSecurityUsers = RuxClassId(0xD7);
inline constexpr CLSID CLSID_RuxSecurityUser = RuxClassId(0xD8);

// ---------------------------------------------------------------- enumerations

enum RuxObjectStatus : LONG {
  RuxObjectStatusUnknown = 0,
  RuxObjectStatusCommitted = 1,
  RuxObjectStatusUncommitted = 2,
  RuxObjectStatusGhostCommitted = 3,
  RuxObjectStatusGhostUncommitted = 4,
};
enum RuxObjectType : LONG {
  RuxObjectTypeUnknown = -1,
  RuxObjectTypeAny = 0,
  RuxObjectTypeSchema = 1,
  RuxObjectTypeUser = 2,
  RuxObjectTypeTable = 4,
  RuxObjectTypeView = 5,
  RuxObjectTypeColumn = 6,
  RuxObjectTypeConstraint = 8,
  RuxObjectTypeDomain = 10,
};
enum RuxDataSourceType : LONG {
  RuxDataSourceTypeAny = 0,
  RuxDataSourceTypeSystem = 1,
  RuxDataSourceTypeUser = 2,
  RuxDataSourceTypeFile = 3,
};
enum RuxComparableLevel : LONG {
  RuxComparableLevelFalse = 0,
  RuxComparableLevelTrue = 1,
  RuxComparableLevelSameObject = 2,
};
enum RuxJobType : LONG {
  RuxJobTypeRead = 0,
  RuxJobTypeAlter = 1,
  RuxJobTypeFree = 2,
};

// ---------------------------------------------------------------- dispids

// Collections (IRuxSchemas, IRuxTables, ... IRuxJobs).
constexpr DISPID DISPID_RUX_ITEM = 0, DISPID_RUX_COUNT = 1, DISPID_RUX_ADD = 2, DISPID_RUX_REMOVE = 3,
                 DISPID_RUX_CLEAR = 4, DISPID_RUX_REFRESH = 10, DISPID_RUX_WAITFORJOB = 10;
// Events.
constexpr DISPID DISPID_RUX_ONCHILDADDED = 1, DISPID_RUX_ONCHILDREMOVED = 2, DISPID_RUX_ONOBJECTCHANGED = 3,
                 DISPID_RUX_ONOBJECTSTATUSCHANGED = 4;
// IRuxDatabaseObject and IRuxSchemaObject.
constexpr DISPID DISPID_RUX_OBJECTNAME = 0, DISPID_RUX_DATASOURCE = 1, DISPID_RUX_CONNECTION = 2,
                 DISPID_RUX_CREATOR = 10, DISPID_RUX_CREATED = 11, DISPID_RUX_OBJECTID = 21,
                 DISPID_RUX_OBJECTTYPE = 22, DISPID_RUX_OBJECTSTATUS = 23, DISPID_RUX_GETDEFINITION = 30,
                 DISPID_RUX_ISCOMPARABLE = 31, DISPID_RUX_SCHEMA = 50, DISPID_RUX_SCHEMANAME = 51,
                 DISPID_RUX_SCHEMAID = 52, DISPID_RUX_FULLNAME = 60, DISPID_RUX_HASSECURITY = 64,
                 DISPID_RUX_GETSECURITY = 65;
// IRuxJob.
constexpr DISPID DISPID_RUX_DESCRIPTION = 0, DISPID_RUX_TYPE = 1, DISPID_RUX_TIMEOUT = 2, DISPID_RUX_STATE = 3,
                 DISPID_RUX_STATEMENTS = 4, DISPID_RUX_COMPLETED = 5, DISPID_RUX_EXECUTING = 7,
                 DISPID_RUX_COMPLEXITY = 8, DISPID_RUX_PRIORITY = 9, DISPID_RUX_EXECUTE = 11,
                 DISPID_RUX_CANCEL = 12;

// IRuxDataSource.
constexpr DISPID DISPID_RUX_DS_NAME = 0, DISPID_RUX_DS_TYPE = 1, DISPID_RUX_DS_SERVERVERSION = 2,
                 DISPID_RUX_DS_DESCRIPTION = 3, DISPID_RUX_DS_DRIVER = 4, DISPID_RUX_DS_OBJECTSTATUS = 10,
                 DISPID_RUX_DS_CONNECTIONS = 20, DISPID_RUX_DS_CONNECT = 30, DISPID_RUX_DS_CONNECTWITHWINDOW = 31,
                 DISPID_RUX_DS_CONFIGWINDOW = 40, DISPID_RUX_DS_CONFIGPROPERTY = 41;
// IRuxDataSources' Remove (the other collections' Remove is 3).
constexpr DISPID DISPID_RUX_DS_REMOVE = 2;

// ---------------------------------------------------------------- interfaces

// Declared by the issues of their types.
struct IRuxDataSource;
struct IRuxConnection;
struct IRuxUser;
struct IRuxSchema;
struct IRuxSecurity;
struct IRuxDataSources;

// One diagnostic: its message, SQLSTATE (or a kernel code), native error
// and the statement that failed (null BSTRs and 0 until set). Getters hand
// out copies; puts keep copies.
struct IRuxError : IDispatch {
  virtual HRESULT get_Text(BSTR* out) = 0;
  virtual HRESULT put_Text(BSTR text) = 0;
  virtual HRESULT get_State(BSTR* out) = 0;
  virtual HRESULT put_State(BSTR state) = 0;
  virtual HRESULT get_Error(LONG* out) = 0;
  virtual HRESULT put_Error(LONG error) = 0;
  virtual HRESULT get_Stmt(BSTR* out) = 0;
  virtual HRESULT put_Stmt(BSTR statement) = 0;
};

// The diagnostics of an operation, filled by one operation at a time.
struct IRuxErrors : IDispatch {
  virtual HRESULT get_Item(LONG index, IRuxError** out) = 0;
  virtual HRESULT get_Count(LONG* out) = 0;
  virtual HRESULT Add(IRuxError* error) = 0;
  virtual HRESULT Remove(LONG index) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT get__NewEnum(IUnknown** out) = 0;
  // Shows every item in order, each after the previous closed; S_OK.
  virtual HRESULT MessageBox(intptr_t owner) = 0;
};

// What every collection answers besides its dual interface.
struct IRuxCollection : IUnknown {
  virtual HRESULT get__NewEnum(IUnknown** out) = 0;
};

// The common properties of every catalog object.
struct IRuxDatabaseObject : IDispatch {
  virtual HRESULT get_DataSource(IRuxDataSource** out) = 0;
  virtual HRESULT get_Connection(IRuxConnection** out) = 0;
  virtual HRESULT get_Creator(IRuxUser** out) = 0;
  virtual HRESULT get_Created(DATE* out) = 0;
  // E_FAIL when the object has no name.
  virtual HRESULT get_ObjectName(IXString** out) = 0;
  virtual HRESULT get_ObjectID(LONG* out) = 0;
  virtual HRESULT get_ObjectType(RuxObjectType* out) = 0;
  virtual HRESULT get_ObjectStatus(RuxObjectStatus* out) = 0;
  virtual HRESULT GetDefinition(LONG flags, IXString** out) = 0;
  // Another type: False; the same type and id: SameObject; else True.
  virtual HRESULT IsComparable(IRuxDatabaseObject* other, RuxComparableLevel* out) = 0;
};

// Objects that live in a schema.
struct IRuxSchemaObject : IRuxDatabaseObject {
  virtual HRESULT get_Schema(IRuxSchema** out) = 0;
  virtual HRESULT get_SchemaName(IXString** out) = 0;
  virtual HRESULT get_SchemaID(LONG* out) = 0;
  virtual HRESULT get_FullName(IXString** out) = 0;
  virtual HRESULT get_HasSecurity(char* out) = 0;
  virtual HRESULT GetSecurity(IRuxSecurity** out) = 0;
};

// How a collection and a connection drive an object's status (internal).
struct IRuxObjectMaintainer : IUnknown {
  // Asks the parent collection to forget the object (per type).
  virtual HRESULT RemoveFromParent() = 0;
  // Committed: the server dropped it for good; else a DROP in the open transaction.
  virtual HRESULT MarkRemoved(VARIANT_BOOL committed) = 0;
  // Breaks the reference cycles through its parent and child collections.
  virtual HRESULT Detach() = 0;
  virtual HRESULT OnCommit() = 0;
  virtual HRESULT OnRollback() = 0;
  virtual HRESULT IsComparable(IRuxDatabaseObject* other, RuxComparableLevel* out) = 0;
};

// A unit of work on a connection's job queue.
struct IRuxJob : IDispatch {
  // The job's text, else string 101 of the resource module (none when missing).
  virtual HRESULT get_Description(IXString** out) = 0;
  virtual HRESULT get_Type(RuxJobType* out) = 0;
  // Always -1.
  virtual HRESULT get_Timeout(LONG* out) = 0;
  // S_OK and no string.
  virtual HRESULT get_State(IXString** out) = 0;
  virtual HRESULT get_Statements(IXString** out) = 0;
  virtual HRESULT get_Completed(LONG* out) = 0;
  virtual HRESULT get_Executing(VARIANT_BOOL* out) = 0;
  virtual HRESULT get_Complexity(LONG* out) = 0;
  virtual HRESULT get_Priority(LONG* out) = 0;
  virtual HRESULT put_Priority(LONG priority) = 0;
  // The job's work; called by a worker only.
  virtual HRESULT Execute() = 0;
  // Marks the job cancelled: a queue drops it if it has not started.
  virtual HRESULT Cancel() = 0;
};

// A connection's job queue.
struct IRuxJobs : IDispatch {
  virtual HRESULT get_Item(LONG index, IRuxJob** out) = 0;
  virtual HRESULT get_Count(LONG* out) = 0;
  // E_FAIL after shutdown, E_INVALIDARG for null.
  virtual HRESULT Add(IRuxJob* job) = 0;
  // E_NOTIMPL.
  virtual HRESULT Remove(VARIANT item) = 0;
  // Cancels and drops every pending job.
  virtual HRESULT Clear() = 0;
  // S_OK once the job is in none of the queue's lists (finished, cleared,
  // never added); E_FAIL when the time ran out. Each call moves the job one
  // priority step forward, down to 1. -1 waits without end.
  virtual HRESULT WaitForJobCompletion(IRuxJob* job, LONG milliseconds) = 0;
  virtual HRESULT get__NewEnum(IUnknown** out) = 0;
};

// The build's version (IUnknown-based; dispids 0 to 6 in this order).
struct IRuxVersionInfo : IUnknown {
  virtual HRESULT get_Version(BSTR* out) = 0;
  virtual HRESULT get_VersionMajor(LONG* out) = 0;
  virtual HRESULT get_VersionFeature(LONG* out) = 0;
  virtual HRESULT get_VersionDefect(LONG* out) = 0;
  virtual HRESULT get_VersionBuild(LONG* out) = 0;
  virtual HRESULT get_Compiled(BSTR* out) = 0;
  virtual HRESULT get_IsUnicode(VARIANT_BOOL* out) = 0;
};

// A data source's open connections (filled by its connects; no refresh).
struct IRuxConnections : IDispatch {
  virtual HRESULT get_Item(LONG index, IRuxConnection** out) = 0;
  virtual HRESULT get_Count(LONG* out) = 0;
  virtual HRESULT get__NewEnum(IUnknown** out) = 0;
};

// One ODBC data source name of the product's driver.
struct IRuxDataSource : IDispatch {
  // E_FAIL when none.
  virtual HRESULT get_Name(IXString** out) = 0;
  virtual HRESULT get_Type(RuxDataSourceType* out) = 0;
  // 3.0 for a "corvane3" driver family, else 2.0.
  virtual HRESULT get_ServerVersion(double* out) = 0;
  // E_FAIL when none.
  virtual HRESULT get_Description(IXString** out) = 0;
  // The driver the installer names for the data source, read once;
  // E_FAIL when it names none.
  virtual HRESULT get_Driver(IXString** out) = 0;
  // Always Committed.
  virtual HRESULT get_ObjectStatus(RuxObjectStatus* out) = 0;
  virtual HRESULT get_Connections(IRuxConnections** out) = 0;
  // SQLConnect as the user (default "DBA") with the password (default
  // empty). A failure leaves the handles' diagnostics in errors (when
  // given): E_FAIL, or E_OUTOFMEMORY when no handle could be made.
  virtual HRESULT Connect(BSTR user, BSTR password, IRuxErrors* errors, IRuxConnection** out) = 0;
  // SQLDriverConnect with the driver's login dialog owned by the window;
  // results as Connect.
  virtual HRESULT ConnectWithWindow(LONG hwnd, BSTR user, BSTR password, IRuxErrors* errors,
                                    IRuxConnection** out) = 0;
  // The installer's configuration dialog: S_OK when it stored, else S_FALSE.
  virtual HRESULT ConfigWindow(LONG hwnd) = 0;
  // The setup library's property pages added to the callback.
  virtual HRESULT ConfigProperty(IUnknown* callback) = 0;
};

// The root collection: the product's data sources the setup library lists.
struct IRuxDataSources : IDispatch {
  // A position (the type not checked) or a name (case-insensitive; items of
  // another type than a non-Any type skipped; the caller's variant becomes
  // VT_I4 with the position); a refresh first while never loaded.
  // DISP_E_BADINDEX when none, E_INVALIDARG for neither number nor text.
  virtual HRESULT get_Item(VARIANT* index, RuxDataSourceType type, IRuxDataSource** out) = 0;
  // E_FAIL until the first refresh started.
  virtual HRESULT get_Count(LONG* out) = 0;
  // Removes the data source from the installer (then refreshes): E_FAIL
  // when its driver is unknown or the installer refuses.
  virtual HRESULT Remove(VARIANT* index, RuxDataSourceType type) = 0;
  // Always synchronous; a second caller waits for the running refresh.
  virtual HRESULT Refresh(VARIANT_BOOL async) = 0;
  virtual HRESULT get__NewEnum(IUnknown** out) = 0;
};

// ---------------------------------------------------------------- the module

// A data source collection made without class activation, one reference
// (E_OUTOFMEMORY when it cannot be made).
extern "C" HRESULT GetRuxDataSources(IRuxDataSources** out);
