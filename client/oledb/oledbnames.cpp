// The name tables of the trace.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "client/oledb/oledbprovider.h"

namespace {

struct Named {
  uint32_t code;
  const char* name;
};

// Pairs a constant's value with its own spelling, so number and name cannot drift apart. The
// argument has to be the constant's name, because #x turns it into text as written.
#define NAME(x) {uint32_t(x), #x}

// Searched from front to back by value, so the order carries no meaning.
constexpr Named kPropertyIds[] = {
    NAME(DBPROP_ASYNCTXNCOMMIT), NAME(DBPROP_AUTH_PASSWORD), NAME(DBPROP_AUTH_PERSIST_SENSITIVE_AUTHINFO),
    NAME(DBPROP_AUTH_USERID), NAME(DBPROP_BOOKMARKS), NAME(DBPROP_BOOKMARKTYPE), NAME(DBPROP_CACHEDEFERRED),
    NAME(DBPROP_CANHOLDROWS), NAME(DBPROP_CATALOGLOCATION), NAME(DBPROP_CATALOGTERM), NAME(DBPROP_CATALOGUSAGE),
    NAME(DBPROP_COLUMNDEFINITION), NAME(DBPROP_COMMANDTIMEOUT), NAME(DBPROP_COMMITPRESERVE),
    NAME(DBPROP_CONCATNULLBEHAVIOR), NAME(DBPROP_CURRENTCATALOG), NAME(DBPROP_DATASOURCEREADONLY),
    NAME(DBPROP_DBMSNAME), NAME(DBPROP_DBMSVER), NAME(DBPROP_GROUPBY), NAME(DBPROP_HETEROGENEOUSTABLES),
    NAME(DBPROP_IDENTIFIERCASE), NAME(DBPROP_INIT_DATASOURCE), NAME(DBPROP_INIT_HWND), NAME(DBPROP_INIT_LOCATION),
    NAME(DBPROP_INIT_PROMPT), NAME(DBPROP_INIT_TIMEOUT), NAME(DBPROP_LITERALIDENTITY), NAME(DBPROP_MAXOPENROWS),
    NAME(DBPROP_MAXROWS), NAME(DBPROP_MAXROWSIZE), NAME(DBPROP_MAXTABLESINSELECT), NAME(DBPROP_OLEOBJECTS),
    NAME(DBPROP_ORDERBYCOLUMNSINSELECT), NAME(DBPROP_OWNINSERT), NAME(DBPROP_OWNUPDATEDELETE),
    NAME(DBPROP_PREPARECOMMITBEHAVIOR), NAME(DBPROP_PROVIDERFILENAME), NAME(DBPROP_PROVIDEROLEDBVER),
    NAME(DBPROP_PROVIDERVER), NAME(DBPROP_QUICKRESTART), NAME(DBPROP_REMOVEDELETED), NAME(DBPROP_ROWTHREADMODEL),
    NAME(DBPROP_SQLSUPPORT), NAME(DBPROP_STRUCTUREDSTORAGE), NAME(DBPROP_UPDATABILITY), NAME(DBPROP_IAccessor),
    NAME(DBPROP_IColumnsInfo), NAME(DBPROP_IColumnsRowset), NAME(DBPROP_IRowset), NAME(DBPROP_IRowsetChange),
    NAME(DBPROP_IRowsetIdentity), NAME(DBPROP_IRowsetInfo), NAME(DBPROP_IRowsetLocate),
    NAME(DBPROP_ISupportErrorInfo), NAME(DBPROP_ILockBytes), NAME(DBPROP_ISequentialStream), NAME(DBPROP_IStream),
    NAME(DBPROP_SUPPORTEDTXNDDL), NAME(DBPROP_DSOTHREADMODEL), NAME(DBPROP_ROWSETCONVERSIONSONCOMMAND),
    NAME(DBPROP_IConvertType), NAME(DBPROP_ACCESSORDER), NAME(DBPROP_PROVIDERFRIENDLYNAME),
    NAME(DBPROP_CONNECTIONSTATUS), NAME(DBPROP_RESETDATASOURCE), NAME(DBPROP_INIT_OLEDBSERVICES),
    NAME(DBPROP_HIDDENCOLUMNS), NAME(DBPROP_IRow), NAME(DBPROP_IRowChange), NAME(DBPROP_IGetRow),
    NAME(DBPROP_IGetSession), NAME(DBPROP_OPENROWSETSUPPORT)};
// Stops the build when an entry is added or dropped without this count being changed too.
static_assert(std::size(kPropertyIds) == 73);

// Indexed by the status value itself, so the order is fixed: DBPROPSTATUS_BADVALUE is 2 and has to
// stay the third string. An entry put in the middle would misname those after it.
constexpr const char* kStatuses[] = {"DBPROPSTATUS_OK",         "DBPROPSTATUS_NOTSUPPORTED",
                                     "DBPROPSTATUS_BADVALUE",   "DBPROPSTATUS_BADOPTION",
                                     "DBPROPSTATUS_BADCOLUMN",  "DBPROPSTATUS_NOTALLSETTABLE",
                                     "DBPROPSTATUS_NOTSETTABLE", "DBPROPSTATUS_NOTSET",
                                     "DBPROPSTATUS_CONFLICTING"};

// Also indexed by value, for the unbroken run from 0 to 20; DBLITERAL_VIEW_NAME is 20, the last of
// the 21 strings. Values beyond the run are left to LiteralName().
constexpr const char* kLiterals[] = {
    "DBLITERAL_INVALID",          "DBLITERAL_BINARY_LITERAL",    "DBLITERAL_CATALOG_NAME",
    "DBLITERAL_CATALOG_SEPARATOR", "DBLITERAL_CHAR_LITERAL",     "DBLITERAL_COLUMN_ALIAS",
    "DBLITERAL_COLUMN_NAME",      "DBLITERAL_CORRELATION_NAME",  "DBLITERAL_CURSOR_NAME",
    "DBLITERAL_ESCAPE_PERCENT",   "DBLITERAL_ESCAPE_UNDERSCORE", "DBLITERAL_INDEX_NAME",
    "DBLITERAL_LIKE_PERCENT",     "DBLITERAL_LIKE_UNDERSCORE",   "DBLITERAL_PROCEDURE_NAME",
    "DBLITERAL_QUOTE",            "DBLITERAL_SCHEMA_NAME",       "DBLITERAL_TABLE_NAME",
    "DBLITERAL_TEXT_COMMAND",     "DBLITERAL_USER_NAME",         "DBLITERAL_VIEW_NAME"};

struct NamedSet {
  // A pointer to the GUID constant; lookups compare the contents through IsEqualGUID, not the
  // addresses.
  const GUID* set;
  const char* name;
};
constexpr NamedSet kSets[] = {{&DBPROPSET_DBINIT, "DBPROPSET_DBINIT"},
                              {&DBPROPSET_DATASOURCEINFO, "DBPROPSET_DATASOURCEINFO"},
                              {&DBPROPSET_ROWSET, "DBPROPSET_ROWSET"},
                              {&DBPROPSET_SESSION, "DBPROPSET_SESSION"},
                              {&SQLPROPSET_OPTHINTS, "SQLPROPSET_OPTHINTS"},
                              {&DBPROPSET_DBINITALL, "DBPROPSET_DBINITALL"},
                              {&DBPROPSET_DATASOURCE, "DBPROPSET_DATASOURCE"}};

// The buffer must hold kOleDbNameSize bytes, as the size is not passed along; a longer name is cut
// and still terminated. Returning the buffer lets a call stand directly among the arguments of a
// trace line.
const char* put(char* buffer, const char* name) {
  snprintf(buffer, kOleDbNameSize, "%s", name);
  return buffer;
}

// The fallback for values without a name: the trace shows them in decimal.
const char* number(char* buffer, uint32_t n) {
  snprintf(buffer, kOleDbNameSize, "%u", n);
  return buffer;
}

// Prints a GUID in its usual grouping after the prefix; IID_IUnknown ends as
// {00000000-0000-0000-c000-000000000046}.
const char* guidFields(char* buffer, const char* prefix, REFGUID g) {
  snprintf(buffer, kOleDbNameSize, "%s{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", prefix, g.Data1, g.Data2,
           g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buffer;
}

}  // namespace

// Rows of kOleDbResults not marked traced are passed over, so their codes come out as unknown too,
// without the number.
const char* HResultName(HRESULT hr, char* buffer) {
  for (size_t i = 0; i < kOleDbResultCount; ++i)
    if (kOleDbResults[i].traced && kOleDbResults[i].hr == hr) return put(buffer, kOleDbResults[i].name);
  return put(buffer, "UNKNOWN RETURN CODE");
}

// An interface that is missing from the table, or not marked traced, is printed by its fields, so
// the trace still identifies it.
const char* GuidName(REFGUID guid, char* buffer) {
  for (size_t i = 0; i < kOleDbGuidCount; ++i)
    if (kOleDbGuids[i].traced && IsEqualGUID(*kOleDbGuids[i].guid, guid)) return put(buffer, kOleDbGuids[i].name);
  return guidFields(buffer, "IID not known:", guid);
}

const char* PropertySetName(REFGUID set, char* buffer) {
  for (const NamedSet& s : kSets)
    if (IsEqualGUID(*s.set, set)) return put(buffer, s.name);
  return guidFields(buffer, "Property Set not known:", set);
}

const char* PropertyIdName(DBPROPID id, char* buffer) {
  for (const Named& n : kPropertyIds)
    if (n.code == id) return put(buffer, n.name);
  return number(buffer, id);
}

// The bound check comes before the index: statuses 0 to 8 have a string, while 9 is printed as
// "9".
const char* PropertyStatusName(DBPROPSTATUS status, char* buffer) {
  return status < std::size(kStatuses) ? put(buffer, kStatuses[status]) : number(buffer, status);
}

// Only zero has a name. Other values are combinations of bits and are printed as one decimal
// number.
const char* PropertyFlagsName(DBPROPFLAGS flags, char* buffer) {
  return flags == 0 ? put(buffer, "DBPROPFLAGS_NOTSUPPORTED") : number(buffer, flags);
}

const char* LiteralName(DBLITERAL literal, char* buffer) {
  if (literal < std::size(kLiterals)) return put(buffer, kLiterals[literal]);
  // This literal's value lies outside the run the table covers, so it is matched by itself; what
  // is left is printed as a number.
  if (literal == DBLITERAL_SCHEMA_SEPARATOR) return put(buffer, "DBLITERAL_SCHEMA_SEPARATOR");
  return number(buffer, literal);
}
