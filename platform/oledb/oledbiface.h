// The OLE DB interfaces, in the published slot order (IUnknown's three
// slots first, no virtual destructor). Their identifiers are in oledbguid.h.
#pragma once

#include "platform/com/comobj.h"
#include "platform/oledb/oledb.h"
#include "platform/oledb/oledbguid.h"

// Slot positions are the contract between caller and object. Counting from 0, IUnknown takes slots
// 0 to 2, so Initialize is slot 3 and Uninitialize slot 4. Inserting, removing or reordering a
// method in any of these structs makes separately built callers jump to the wrong function.
struct IDBInitialize : IUnknown {
  virtual HRESULT Initialize() = 0;
  virtual HRESULT Uninitialize() = 0;
};

// GetPropertyInfo sits between the getter and the setter, so SetProperties is slot 5 here but slot
// 4 in ISessionProperties and ICommandProperties. The look-alike interfaces cannot stand in for
// each other.
struct IDBProperties : IUnknown {
  virtual HRESULT GetProperties(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertySets,
                                DBPROPSET** prgPropertySets) = 0;
  // The description texts share the one buffer returned in ppDescBuffer, and the property infos
  // point into it. The caller frees that buffer separately, after its last use of the infos.
  virtual HRESULT GetPropertyInfo(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[],
                                  ULONG* pcPropertyInfoSets, DBPROPINFOSET** prgPropertyInfoSets,
                                  OLECHAR** ppDescBuffer) = 0;
  // The sets are not const because a status is written back into each property.
  virtual HRESULT SetProperties(ULONG cPropertySets, DBPROPSET rgPropertySets[]) = 0;
};

struct IDBCreateSession : IUnknown {
  // The result is typed IUnknown but is the interface named by riid, so the caller converts the
  // pointer to that type. The same holds for the other methods that take a riid.
  virtual HRESULT CreateSession(IUnknown* pUnkOuter, REFIID riid, IUnknown** ppDBSession) = 0;
};

struct IDBInfo : IUnknown {
  virtual HRESULT GetKeywords(LPOLESTR* ppwszKeywords) = 0;
  virtual HRESULT GetLiteralInfo(ULONG cLiterals, const DBLITERAL rgLiterals[], ULONG* pcLiteralInfo,
                                 DBLITERALINFO** prgLiteralInfo, OLECHAR** ppCharBuffer) = 0;
};

struct IOpenRowset : IUnknown {
  virtual HRESULT OpenRowset(IUnknown* pUnkOuter, DBID* pTableID, DBID* pIndexID, REFIID riid, ULONG cPropertySets,
                             DBPROPSET rgPropertySets[], IUnknown** ppRowset) = 0;
};

struct IDBSchemaRowset : IUnknown {
  // Restrictions go by position, one per restriction column of the schema; a VT_EMPTY entry leaves
  // its column unrestricted.
  virtual HRESULT GetRowset(IUnknown* pUnkOuter, REFGUID rguidSchema, ULONG cRestrictions,
                            const VARIANT rgRestrictions[], REFIID riid, ULONG cPropertySets,
                            DBPROPSET rgPropertySets[], IUnknown** ppRowset) = 0;
  // The two returned arrays run in parallel: entry i of the support array is a bit mask for schema
  // i. The caller frees both.
  virtual HRESULT GetSchemas(ULONG* pcSchemas, GUID** prgSchemas, ULONG** prgRestrictionSupport) = 0;
};

struct IDBCreateCommand : IUnknown {
  virtual HRESULT CreateCommand(IUnknown* pUnkOuter, REFIID riid, IUnknown** ppCommand) = 0;
};

struct IGetDataSource : IUnknown {
  virtual HRESULT GetDataSource(REFIID riid, IUnknown** ppDataSource) = 0;
};

struct ISessionProperties : IUnknown {
  virtual HRESULT GetProperties(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertySets,
                                DBPROPSET** prgPropertySets) = 0;
  virtual HRESULT SetProperties(ULONG cPropertySets, DBPROPSET rgPropertySets[]) = 0;
};

struct ICommand : IUnknown {
  // Meant to be called from another thread while Execute is still running.
  virtual HRESULT Cancel() = 0;
  virtual HRESULT Execute(IUnknown* pUnkOuter, REFIID riid, DBPARAMS* pParams, DBROWCOUNT* pcRowsAffected,
                          IUnknown** ppRowset) = 0;
  virtual HRESULT GetDBSession(REFIID riid, IUnknown** ppSession) = 0;
};

// Derives from ICommand, whose three methods keep slots 3 to 5, so GetCommandText is slot 6 and
// SetCommandText slot 7. A pointer to this interface can thus be used as an ICommand.
struct ICommandText : ICommand {
  virtual HRESULT GetCommandText(GUID* pguidDialect, LPOLESTR* ppwszCommand) = 0;
  virtual HRESULT SetCommandText(REFGUID rguidDialect, LPCOLESTR pwszCommand) = 0;
};

struct ICommandWithParameters : IUnknown {
  virtual HRESULT GetParameterInfo(DB_UPARAMS* pcParams, DBPARAMINFO** prgParamInfo, OLECHAR** ppNamesBuffer) = 0;
  // Name i yields ordinal i. Parameter ordinals count from 1, unlike the array index.
  virtual HRESULT MapParameterNames(DB_UPARAMS cParamNames, const OLECHAR* rgParamNames[],
                                    DB_LPARAMS rgParamOrdinals[]) = 0;
  // Entry i of rgParamBindInfo describes the parameter whose ordinal is rgParamOrdinals[i], so the
  // parameters may come in any order.
  virtual HRESULT SetParameterInfo(DB_UPARAMS cParams, const DB_UPARAMS rgParamOrdinals[],
                                   const DBPARAMBINDINFO rgParamBindInfo[]) = 0;
};

struct ICommandProperties : IUnknown {
  virtual HRESULT GetProperties(ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[], ULONG* pcPropertySets,
                                DBPROPSET** prgPropertySets) = 0;
  virtual HRESULT SetProperties(ULONG cPropertySets, DBPROPSET rgPropertySets[]) = 0;
};

struct IColumnsInfo : IUnknown {
  // Column names point into the strings buffer, so it must outlive the use of the infos and is
  // freed apart from them.
  virtual HRESULT GetColumnInfo(DBORDINAL* pcColumns, DBCOLUMNINFO** prgInfo, OLECHAR** ppStringsBuffer) = 0;
  virtual HRESULT MapColumnIDs(DBORDINAL cColumnIDs, const DBID rgColumnIDs[], DBORDINAL rgColumns[]) = 0;
};

struct IConvertType : IUnknown {
  virtual HRESULT CanConvert(DBTYPE wFromType, DBTYPE wToType, DBCONVERTFLAGS dwConvertFlags) = 0;
};

struct IAccessor : IUnknown {
  // Accessors are counted: each AddRefAccessor needs its own ReleaseAccessor beyond the one that
  // balances CreateAccessor.
  virtual HRESULT AddRefAccessor(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) = 0;
  virtual HRESULT CreateAccessor(DBACCESSORFLAGS dwAccessorFlags, DBCOUNTITEM cBindings,
                                 const DBBINDING rgBindings[], DBLENGTH cbRowSize, HACCESSOR* phAccessor,
                                 DBBINDSTATUS rgStatus[]) = 0;
  virtual HRESULT GetBindings(HACCESSOR hAccessor, DBACCESSORFLAGS* pdwAccessorFlags, DBCOUNTITEM* pcBindings,
                              DBBINDING** prgBindings) = 0;
  virtual HRESULT ReleaseAccessor(HACCESSOR hAccessor, DBREFCOUNT* pcRefCount) = 0;
};

struct IRowset : IUnknown {
  // The count and status arrays run parallel to rghRows, one entry per handle.
  virtual HRESULT AddRefRows(DBCOUNTITEM cRows, const HROW rghRows[], DBREFCOUNT rgRefCounts[],
                             DBROWSTATUS rgRowStatus[]) = 0;
  // The accessor's bindings decide where in pData each value, length and status is written, so the
  // buffer must reach the end of the furthest binding.
  virtual HRESULT GetData(HROW hRow, HACCESSOR hAccessor, void* pData) = 0;
  // Offset and count are signed; a negative cRows asks for rows backwards. Handles obtained here
  // stay held until ReleaseRows.
  virtual HRESULT GetNextRows(HCHAPTER hReserved, DBROWOFFSET lRowsOffset, DBROWCOUNT cRows,
                              DBCOUNTITEM* pcRowsObtained, HROW** prghRows) = 0;
  virtual HRESULT ReleaseRows(DBCOUNTITEM cRows, const HROW rghRows[], DBROWOPTIONS rgRowOptions[],
                              DBREFCOUNT rgRefCounts[], DBROWSTATUS rgRowStatus[]) = 0;
  virtual HRESULT RestartPosition(HCHAPTER hReserved) = 0;
};

struct IRowsetInfo : IUnknown {
  // The const on the by-value count is not part of the function's type, so an override may leave
  // it out.
  virtual HRESULT GetProperties(const ULONG cPropertyIDSets, const DBPROPIDSET rgPropertyIDSets[],
                                ULONG* pcPropertySets, DBPROPSET** prgPropertySets) = 0;
  virtual HRESULT GetReferencedRowset(DBORDINAL iOrdinal, REFIID riid, IUnknown** ppReferencedRowset) = 0;
  virtual HRESULT GetSpecification(REFIID riid, IUnknown** ppSpecification) = 0;
};

struct IRowsetIdentity : IUnknown {
  // A different row is answered with S_FALSE, which is a success code; compare with S_OK instead
  // of using SUCCEEDED.
  virtual HRESULT IsSameRow(HROW hThisRow, HROW hThatRow) = 0;
};

// The records of a thread's OLE DB error object, the later last.
struct IErrorRecords : IUnknown {
  virtual HRESULT AddErrorRecord(ERRORINFO* pErrorInfo, DWORD dwLookupID, DISPPARAMS* pdispparams,
                                 IUnknown* punkCustomError, DWORD dwDynamicErrorID) = 0;
  // Record numbers start at 0, so with three records the valid ones are 0 to 2.
  virtual HRESULT GetBasicErrorInfo(ULONG ulRecordNum, ERRORINFO* pErrorInfo) = 0;
  virtual HRESULT GetCustomErrorObject(ULONG ulRecordNum, REFIID riid, IUnknown** ppObject) = 0;
  virtual HRESULT GetErrorInfo(ULONG ulRecordNum, LCID lcid, IErrorInfo** ppErrorInfo) = 0;
  virtual HRESULT GetErrorParameters(ULONG ulRecordNum, DISPPARAMS* pdispparams) = 0;
  virtual HRESULT GetRecordCount(ULONG* pcRecords) = 0;
};

struct IDBPromptInitialize : IUnknown {
  virtual HRESULT PromptDataSource(IUnknown* pUnkOuter, HWND hWndParent, DBPROMPTOPTIONS dwPromptOptions,
                                   ULONG cSourceTypeFilter, DBSOURCETYPE* rgSourceTypeFilter,
                                   LPCOLESTR pwszszzProviderFilter, REFIID riid, IUnknown** ppDataSource) = 0;
  virtual HRESULT PromptFileName(HWND hWndParent, DBPROMPTOPTIONS dwPromptOptions, LPCOLESTR pwszInitialDirectory,
                                 LPCOLESTR pwszInitialFile, LPOLESTR* ppwszSelectedFile) = 0;
};

struct IDataConvert : IUnknown {
  // cbDstMaxLength counts bytes, not characters: 20 bytes of WSTR hold nine UTF-16 units and the
  // terminator.
  virtual HRESULT DataConvert(DBTYPE wSrcType, DBTYPE wDstType, DBLENGTH cbSrcLength, DBLENGTH* pcbDstLength,
                              void* pSrc, void* pDst, DBLENGTH cbDstMaxLength, DBSTATUS dbsSrcStatus,
                              DBSTATUS* pdbsStatus, BYTE bPrecision, BYTE bScale, DBDATACONVERT dwFlags) = 0;
  virtual HRESULT CanConvert(DBTYPE wSrcType, DBTYPE wDstType) = 0;
  virtual HRESULT GetConversionSize(DBTYPE wSrcType, DBTYPE wDstType, DBLENGTH* pcbSrcLength,
                                    DBLENGTH* pcbDstLength, void* pSrc) = 0;
};

struct IDCInfo : IUnknown {
  virtual HRESULT GetInfo(ULONG cInfo, DCINFOTYPE rgeInfoType[], DCINFO** prgInfo) = 0;
  virtual HRESULT SetInfo(ULONG cInfo, DCINFO rgInfo[]) = 0;
};
