/*
 * Gives the OLE DB layer its GUID constants and two tables that pair GUIDs and result codes with
 * printable names. Three constexpr helpers supply the fixed tail of a GUID family, so most
 * constants state only their first 32 bits. The GUID table stores pointers to those constants,
 * while the result table stores the codes themselves and is searched by OleDbResultName. Both
 * tables list the traced rows first and the others after them. Nothing here changes at run time,
 * so reading from several threads needs no lock.
 */
#include "platform/oledb/oledbguid.h"

#include <iterator>

#include "platform/com/comsrv.h"
#include "platform/oledb/oledb.h"

namespace {

// The OLE DB interface family {0C733Axx-2A1C-11CE-ADE5-00AA0044773D} and the
// family of sets, schemas and classes {C8B52xxx-5CF3-11CE-ADE5-00AA0044773D}.
constexpr GUID rowsetFamily(uint32_t d1) {
  // Only the first group varies: 0x0C733A8C becomes {0C733A8C-2A1C-11CE-ADE5-00AA0044773D}. A
  // wrong digit still compiles and shows up only as an interface that cannot be found.
  return COM_GUID(d1, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D);
}
// Differs from rowsetFamily in the second group alone, 0x5CF3 against 0x2A1C. Calling the wrong
// helper therefore gives a well-formed GUID that matches nothing.
constexpr GUID setFamily(uint32_t d1) {
  return COM_GUID(d1, 0x5CF3, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D);
}
// Serves one interface and one class, both of the data links: 0x2206CCB0 becomes
// {2206CCB0-19C1-11D1-89E0-00C04FD7A829}.
constexpr GUID linksFamily(uint32_t d1) {
  return COM_GUID(d1, 0x19C1, 0x11D1, 0x89, 0xE0, 0x00, 0xC0, 0x4F, 0xD7, 0xA8, 0x29);
}

}  // namespace

// A const at namespace scope is private to its source file unless an extern declaration comes
// first. Including oledbguid.h above is what lets other files link to these constants, so a new
// one needs its declaration there too. The values are a binary contract: QueryInterface compares
// all 16 bytes, and both sides must agree on them.
const IID IID_IAccessor = rowsetFamily(0x0C733A8C);
const IID IID_IColumnsInfo = rowsetFamily(0x0C733A11);
const IID IID_ICommand = rowsetFamily(0x0C733A63);
const IID IID_ICommandPrepare = rowsetFamily(0x0C733A26);
const IID IID_ICommandProperties = rowsetFamily(0x0C733A79);
const IID IID_ICommandText = rowsetFamily(0x0C733A27);
const IID IID_ICommandWithParameters = rowsetFamily(0x0C733A64);
const IID IID_IConvertType = rowsetFamily(0x0C733A88);
const IID IID_IDBCreateCommand = rowsetFamily(0x0C733A1D);
const IID IID_IDBCreateSession = rowsetFamily(0x0C733A5D);
const IID IID_IDBInfo = rowsetFamily(0x0C733A89);
const IID IID_IDBInitialize = rowsetFamily(0x0C733A8B);
const IID IID_IDBProperties = rowsetFamily(0x0C733A8A);
const IID IID_IDBSchemaRowset = rowsetFamily(0x0C733A7B);
const IID IID_IErrorRecords = rowsetFamily(0x0C733A67);
const IID IID_IGetDataSource = rowsetFamily(0x0C733A75);
const IID IID_IMultipleResults = rowsetFamily(0x0C733A90);
const IID IID_IOpenRowset = rowsetFamily(0x0C733A69);
const IID IID_IRowset = rowsetFamily(0x0C733A7C);
const IID IID_IRowsetIdentity = rowsetFamily(0x0C733A09);
const IID IID_IRowsetInfo = rowsetFamily(0x0C733A55);
const IID IID_ISessionProperties = rowsetFamily(0x0C733A85);
const IID IID_ITransactionJoin = rowsetFamily(0x0C733A5E);
const IID IID_ITransactionLocal = rowsetFamily(0x0C733A5F);
const IID IID_IDataConvert = rowsetFamily(0x0C733A8D);
const IID IID_IDCInfo = rowsetFamily(0x0C733A9C);
// The one interface here outside the rowset family, hence the other helper.
const IID IID_IDBPromptInitialize = linksFamily(0x2206CCB0);

// Property sets share the tail of the schemas and classes below, so only the first group tells
// them apart. DBINIT, DATASOURCEINFO and DATASOURCE end in BC, BB and BA, and a slip of one digit
// turns one set into its neighbour.
const GUID DBPROPSET_DBINIT = setFamily(0xC8B522BC);
const GUID DBPROPSET_DATASOURCEINFO = setFamily(0xC8B522BB);
const GUID DBPROPSET_DATASOURCE = setFamily(0xC8B522BA);
const GUID DBPROPSET_ROWSET = setFamily(0xC8B522BE);
const GUID DBPROPSET_SESSION = setFamily(0xC8B522C6);
const GUID DBPROPSET_DATASOURCEINFOALL = setFamily(0xC8B522C1);
const GUID DBPROPSET_ROWSETALL = setFamily(0xC8B522C2);
const GUID DBPROPSET_SESSIONALL = setFamily(0xC8B522C7);
const GUID DBPROPSET_DBINITALL = setFamily(0xC8B522CA);
const GUID DBPROPSET_PROPERTIESINERROR = setFamily(0xC8B522D4);
const GUID DBPROPSET_PROVIDERROWSET = setFamily(0xC8B522DF);
// Belongs to none of the three families, so all its groups are written out.
const GUID SQLPROPSET_OPTHINTS = COM_GUID(0x2344480C, 0x33A7, 0x11D1, 0x9B, 0x1A, 0x00, 0x60, 0x08, 0x26, 0x8B, 0x9E);

// Schema identifiers are what a caller passes as rguidSchema to IDBSchemaRowset::GetRowset.
const GUID DBSCHEMA_TABLES = setFamily(0xC8B52229);
const GUID DBSCHEMA_COLUMNS = setFamily(0xC8B52214);
const GUID DBSCHEMA_PROVIDER_TYPES = setFamily(0xC8B5222C);
const GUID DBSCHEMA_CHECK_CONSTRAINTS_BY_TABLE = setFamily(0xC8B52301);
const GUID DBSCHEMA_TABLE_STATISTICS = setFamily(0xC8B522FF);

// Stands for the provider's default command dialect where ICommandText takes a dialect GUID.
const GUID DBGUID_DEFAULT = setFamily(0xC8B521FB);

// The provider's own class, with a tail shared by no other constant here, so it is spelled in
// full.
const CLSID CLSID_VornProv = COM_GUID(0x033257B0, 0xA3CC, 0x11D5, 0x8A, 0x53, 0x00, 0x80, 0xC8, 0xE2, 0xF2, 0x0A);
// The three service classes from here on also appear as text in the registration rows of
// oledbsvcmod.cpp. The two spellings must stay equal: the class table matches on this value, while
// the registry lookup uses the text.
const CLSID CLSID_EXTENDEDERRORINFO = setFamily(0xC8B522CF);
const CLSID CLSID_OLEDB_CONVERSIONLIBRARY = setFamily(0xC8B522D1);
// Easily confused with IID_IDBPromptInitialize: the class starts with 2206CDB2, the interface with
// 2206CCB0.
const CLSID CLSID_DataLinks = linksFamily(0x2206CDB2);

// Rows hold addresses, not copies, which works in a constexpr table because the constants have
// static storage. The flag in the last column marks the names the provider's trace prints. Rows
// such as IID_IPersist, IID_IUnknown and IID_NULL point at constants that come from the COM
// headers. A new GUID gets no name until it has a row here.
constexpr OleDbGuidName kOleDbGuids[] = {
    {"IID_IAccessor", &IID_IAccessor, true},
    {"IID_ICommand", &IID_ICommand, true},
    {"IID_ICommandText", &IID_ICommandText, true},
    {"IID_IColumnsInfo", &IID_IColumnsInfo, true},
    {"IID_IConvertType", &IID_IConvertType, true},
    {"IID_ICommandProperties", &IID_ICommandProperties, true},
    {"IID_IDBInitialize", &IID_IDBInitialize, true},
    {"IID_IDBProperties", &IID_IDBProperties, true},
    {"IID_IPersist", &IID_IPersist, true},
    {"IID_IRowset", &IID_IRowset, true},
    {"IID_IRowsetInfo", &IID_IRowsetInfo, true},
    {"IID_IDBCreateSession", &IID_IDBCreateSession, true},
    {"IID_ISupportErrorInfo", &IID_ISupportErrorInfo, true},
    {"IID_IDataConvert", &IID_IDataConvert, true},
    {"IID_IDCInfo", &IID_IDCInfo, true},
    {"IID_IOpenRowset", &IID_IOpenRowset, true},
    {"IID_IDBSchemaRowset", &IID_IDBSchemaRowset, true},
    {"IID_IDBPromptInitialize", &IID_IDBPromptInitialize, true},
    {"IID_IDBCreateCommand", &IID_IDBCreateCommand, true},
    {"IID_IGetDataSource", &IID_IGetDataSource, true},
    {"IID_ISessionProperties", &IID_ISessionProperties, true},
    {"IID_IDBInfo", &IID_IDBInfo, true},
    {"IID_IErrorInfo", &IID_IErrorInfo, true},
    {"IID_NULL", &IID_NULL, true},
    {"IID_IUnknown", &IID_IUnknown, true},
    {"IID_IClassFactory", &IID_IClassFactory, true},
    {"IID_ITransactionJoin", &IID_ITransactionJoin, true},
    {"IID_ITransactionLocal", &IID_ITransactionLocal, true},
    {"IID_IMultipleResults", &IID_IMultipleResults, true},
    {"IID_ICommandWithParameters", &IID_ICommandWithParameters, true},
    {"IID_ICommandPrepare", &IID_ICommandPrepare, true},
    {"DBSCHEMA_TABLES", &DBSCHEMA_TABLES, true},
    {"DBSCHEMA_COLUMNS", &DBSCHEMA_COLUMNS, true},
    {"DBSCHEMA_PROVIDER_TYPES", &DBSCHEMA_PROVIDER_TYPES, true},
    {"DBSCHEMA_CHECK_CONSTRAINTS_BY_TABLE", &DBSCHEMA_CHECK_CONSTRAINTS_BY_TABLE, true},
    {"DBSCHEMA_TABLE_STATISTICS", &DBSCHEMA_TABLE_STATISTICS, true},
    {"IID_IRowsetIdentity", &IID_IRowsetIdentity, false},
    {"IID_IErrorRecords", &IID_IErrorRecords, false},
    {"IID_IClassFactory2", &IID_IClassFactory2, false},
    {"IID_ICreateErrorInfo", &IID_ICreateErrorInfo, false},
    {"DBPROPSET_DBINIT", &DBPROPSET_DBINIT, false},
    {"DBPROPSET_DATASOURCEINFO", &DBPROPSET_DATASOURCEINFO, false},
    {"DBPROPSET_DATASOURCE", &DBPROPSET_DATASOURCE, false},
    {"DBPROPSET_ROWSET", &DBPROPSET_ROWSET, false},
    {"DBPROPSET_SESSION", &DBPROPSET_SESSION, false},
    {"DBPROPSET_DATASOURCEINFOALL", &DBPROPSET_DATASOURCEINFOALL, false},
    {"DBPROPSET_ROWSETALL", &DBPROPSET_ROWSETALL, false},
    {"DBPROPSET_SESSIONALL", &DBPROPSET_SESSIONALL, false},
    {"DBPROPSET_DBINITALL", &DBPROPSET_DBINITALL, false},
    {"DBPROPSET_PROPERTIESINERROR", &DBPROPSET_PROPERTIESINERROR, false},
    {"DBPROPSET_PROVIDERROWSET", &DBPROPSET_PROVIDERROWSET, false},
    {"SQLPROPSET_OPTHINTS", &SQLPROPSET_OPTHINTS, false},
    {"DBGUID_DEFAULT", &DBGUID_DEFAULT, false},
    {"CLSID_VornProv", &CLSID_VornProv, false},
    {"CLSID_EXTENDEDERRORINFO", &CLSID_EXTENDEDERRORINFO, false},
    {"CLSID_OLEDB_CONVERSIONLIBRARY", &CLSID_OLEDB_CONVERSIONLIBRARY, false},
    {"CLSID_DataLinks", &CLSID_DataLinks, false},
};
// The header declares the table without a bound, so other files cannot take its size and need this
// count. std::size keeps it in step when rows are added.
const size_t kOleDbGuidCount = std::size(kOleDbGuids);

// Success and failure codes are mixed, since a name is looked up by exact value and not by
// severity. The 31 traced rows come first; changing a flag also changes the number stated in
// oledbguid.h. Should two rows ever carry the same code, the earlier name is the one returned.
const OleDbResultRow kOleDbResults[] = {
    {S_OK, "S_OK", true},
    {S_FALSE, "S_FALSE", true},
    {DB_S_ENDOFROWSET, "DB_S_ENDOFROWSET", true},
    {DB_S_COMMANDREEXECUTED, "DB_S_COMMANDREEXECUTED", true},
    {DB_S_DIALECTIGNORED, "DB_S_DIALECTIGNORED", true},
    {DB_S_ERRORSOCCURRED, "DB_S_ERRORSOCCURRED", true},
    {E_NOINTERFACE, "E_NOINTERFACE", true},
    {E_FAIL, "E_FAIL", true},
    {E_UNEXPECTED, "E_UNEXPECTED", true},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE", true},
    {DB_E_BADACCESSORHANDLE, "DB_E_BADACCESSORHANDLE", true},
    {DB_E_BADROWHANDLE, "DB_E_BADROWHANDLE", true},
    {DB_E_OBJECTOPEN, "DB_E_OBJECTOPEN", true},
    {DB_E_CANTCONVERTVALUE, "DB_E_CANTCONVERTVALUE", true},
    {DB_E_BADBINDINFO, "DB_E_BADBINDINFO", true},
    {DB_E_NOCOMMAND, "DB_E_NOCOMMAND", true},
    {DB_E_ERRORSINCOMMAND, "DB_E_ERRORSINCOMMAND", true},
    {DB_E_CANTCANCEL, "DB_E_CANTCANCEL", true},
    {DB_E_CANNOTRESTART, "DB_E_CANNOTRESTART", true},
    {DB_E_UNSUPPORTEDCONVERSION, "DB_E_UNSUPPORTEDCONVERSION", true},
    {DB_E_ERRORSOCCURRED, "DB_E_ERRORSOCCURRED", true},
    {DB_E_NOAGGREGATION, "DB_E_NOAGGREGATION", true},
    {DB_E_CANTFETCHBACKWARDS, "DB_E_CANTFETCHBACKWARDS", true},
    {DB_E_ROWSNOTRELEASED, "DB_E_ROWSNOTRELEASED", true},
    {DB_E_CANTSCROLLBACKWARDS, "DB_E_CANTSCROLLBACKWARDS", true},
    {DB_E_NOTABLE, "DB_E_NOTABLE", true},
    {DB_E_BADORDINAL, "DB_E_BADORDINAL", true},
    {DB_E_DATAOVERFLOW, "DB_E_DATAOVERFLOW", true},
    {DB_E_OBJECTCREATIONLIMITREACHED, "DB_E_OBJECTCREATIONLIMITREACHED", true},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", true},
    {E_INVALIDARG, "E_INVALIDARG", true},
    {DB_S_ROWLIMITEXCEEDED, "DB_S_ROWLIMITEXCEEDED", false},
    {DB_S_COLUMNTYPEMISMATCH, "DB_S_COLUMNTYPEMISMATCH", false},
    {DB_S_TYPEINFOOVERRIDDEN, "DB_S_TYPEINFOOVERRIDDEN", false},
    {DB_S_BOOKMARKSKIPPED, "DB_S_BOOKMARKSKIPPED", false},
    {DB_S_BUFFERFULL, "DB_S_BUFFERFULL", false},
    {DB_S_NORESULT, "DB_S_NORESULT", false},
    {DB_S_CANTRELEASE, "DB_S_CANTRELEASE", false},
    {DB_S_PARAMUNAVAILABLE, "DB_S_PARAMUNAVAILABLE", false},
    {DB_E_ROWLIMITEXCEEDED, "DB_E_ROWLIMITEXCEEDED", false},
    {DB_E_READONLYACCESSOR, "DB_E_READONLYACCESSOR", false},
    {DB_E_SCHEMAVIOLATION, "DB_E_SCHEMAVIOLATION", false},
    {DB_E_BADCHAPTER, "DB_E_BADCHAPTER", false},
    {DB_SEC_E_PERMISSIONDENIED, "DB_SEC_E_PERMISSIONDENIED", false},
    {DB_E_PARAMNOTOPTIONAL, "DB_E_PARAMNOTOPTIONAL", false},
    {DB_E_BADCOLUMNID, "DB_E_BADCOLUMNID", false},
    {DB_E_DIALECTNOTSUPPORTED, "DB_E_DIALECTNOTSUPPORTED", false},
    {DB_E_NOTFOUND, "DB_E_NOTFOUND", false},
    {DB_E_BADRECORDNUM, "DB_E_BADRECORDNUM", false},
    {DB_E_BADACCESSORFLAGS, "DB_E_BADACCESSORFLAGS", false},
    {DB_E_NOTPREPARED, "DB_E_NOTPREPARED", false},
    {DB_E_CANCELED, "DB_E_CANCELED", false},
    {DB_E_PARAMUNAVAILABLE, "DB_E_PARAMUNAVAILABLE", false},
    {DB_E_ALREADYINITIALIZED, "DB_E_ALREADYINITIALIZED", false},
    {DB_E_NOTSUPPORTED, "DB_E_NOTSUPPORTED", false},
    {DB_E_BADLOOKUPID, "DB_E_BADLOOKUPID", false},
    {DB_E_BADCONVERTFLAG, "DB_E_BADCONVERTFLAG", false},
    {E_NOTIMPL, "E_NOTIMPL", false},
    {E_POINTER, "E_POINTER", false},
    {E_ACCESSDENIED, "E_ACCESSDENIED", false},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG", false},
    {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND", false},
    {CO_E_ERRORINDLL, "CO_E_ERRORINDLL", false},
};
// Bounds the loop in OleDbResultName as well as loops in other files.
const size_t kOleDbResultCount = std::size(kOleDbResults);

// Returns a pointer to a string literal, valid for the whole run, which the caller must not free.
const char* OleDbResultName(HRESULT hr) {
  // A plain scan from the top: S_OK matches at index 0, while an unlisted code passes over every
  // row. Order matters only for speed and for equal codes.
  for (size_t i = 0; i < kOleDbResultCount; ++i)
    if (kOleDbResults[i].hr == hr) return kOleDbResults[i].name;
  // Callers must test for null before printing, and would normally fall back to the number.
  return nullptr;
}
