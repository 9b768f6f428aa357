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

// ---------------------------------------------------------------- the module

// A data source collection made without class activation, one reference
// (E_OUTOFMEMORY when it cannot be made).
extern "C" HRESULT GetRuxDataSources(IRuxDataSources** out);
