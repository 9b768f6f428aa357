// The GUIDs of the OLE DB layer: interface identifiers (published values),
// the property sets, schemas and classes the provider names. Defined once in
// oledbguid.cpp; the table of (name, GUID) rows is what the trace's names
// are printed from.
#pragma once

#include <cstddef>

#include "platform/com/comobj.h"

extern const IID IID_IAccessor, IID_IColumnsInfo, IID_ICommand, IID_ICommandPrepare, IID_ICommandProperties,
    IID_ICommandText, IID_ICommandWithParameters, IID_IConvertType, IID_IDBCreateCommand, IID_IDBCreateSession,
    IID_IDBInfo, IID_IDBInitialize, IID_IDBProperties, IID_IDBSchemaRowset, IID_IErrorRecords,
    IID_IGetDataSource, IID_IMultipleResults, IID_IOpenRowset, IID_IRowset, IID_IRowsetIdentity,
    IID_IRowsetInfo, IID_ISessionProperties, IID_ITransactionJoin, IID_ITransactionLocal, IID_IDataConvert,
    IID_IDCInfo, IID_IDBPromptInitialize;

extern const GUID DBPROPSET_DBINIT, DBPROPSET_DATASOURCEINFO, DBPROPSET_DATASOURCE, DBPROPSET_ROWSET,
    DBPROPSET_SESSION, DBPROPSET_DATASOURCEINFOALL, DBPROPSET_ROWSETALL, DBPROPSET_SESSIONALL,
    DBPROPSET_DBINITALL, DBPROPSET_PROPERTIESINERROR, SQLPROPSET_OPTHINTS, DBPROPSET_PROVIDERROWSET;

extern const GUID DBSCHEMA_TABLES, DBSCHEMA_COLUMNS, DBSCHEMA_PROVIDER_TYPES,
    DBSCHEMA_CHECK_CONSTRAINTS_BY_TABLE, DBSCHEMA_TABLE_STATISTICS;

extern const GUID DBGUID_DEFAULT;

// The provider's class, and the service classes of libcorvoledbsvc.so.
extern const CLSID CLSID_VornProv, CLSID_EXTENDEDERRORINFO, CLSID_OLEDB_CONVERSIONLIBRARY, CLSID_DataLinks;

struct OleDbGuidName {
  const char* name;
  const GUID* guid;
  bool traced;  // one of the names the provider's trace prints
};
extern const OleDbGuidName kOleDbGuids[];
extern const size_t kOleDbGuidCount;

// The names of the result codes of the OLE DB layer (oledb.h) and the common
// COM ones; `traced` marks the 31 names the provider's trace prints.
struct OleDbResultRow {
  HRESULT hr;
  const char* name;
  bool traced;
};
extern const OleDbResultRow kOleDbResults[];
extern const size_t kOleDbResultCount;
// The name of a result code; null when it has none.
const char* OleDbResultName(HRESULT hr);
