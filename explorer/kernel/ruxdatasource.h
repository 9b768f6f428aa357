// The data source collection (the kernel's root object), its data sources
// and their lists of open connections; the binding of the product's ODBC
// setup library that lists the data sources.
//
// Locks: the collection's recursive mutex guards its children and loaded
// flag; a data source's mutex guards its fields. Neither is held while the
// setup library, the driver manager or an event sink runs.
#pragma once

#include <string>
#include <string_view>

#include "explorer/kernel/ruxenum.h"

// One record of the setup library's list: fields separated by DEL (0x7F):
// the type word, the name, the description, a skipped field, the driver
// family word, an ignored last field. System when the record begins with
// "S", else User; ServerVersion 3.0 when the family word begins with
// "corvane3" (any case), else 2.0.
struct RuxDataSourceRecord {
  RuxDataSourceType type = RuxDataSourceTypeUser;
  std::u16string name;
  std::u16string description;
  double serverVersion = 2.0;
};
RuxDataSourceRecord RuxParseDataSourceRecord(std::u16string_view record);

// The connection string of a connect with the driver's dialog:
// "DSN=<name>;CORVANEAPP=1;HIDEDSN=1;", then "UID=<user>;" and
// "PWD=<password>;" for those that are not empty.
std::u16string RuxDataSourceConnectString(const std::u16string& name, const std::u16string& user,
                                          const std::u16string& password);

// The setup library's list entries. The first collection made binds
// "libvornodbcsetup.so" (by name, through the loader's search path) and
// its "CorvaneSourcesW", "CorvaneSourcesInit", "CorvaneSourcesFree"; a
// failed load is tried again by the next collection; a missing entry stays
// null. Tests put their own entries in place (null: the library's again).
struct RuxSetupEntries {
  void* (*init)(DWORD flags);
  BOOL (*next)(void* handle, char16_t* buffer, int capacity);
  void (*free)(void* handle);
  // "GetPropertyPagesForDSNW" (a DsnPageInfo of client/zephrin/vornodbcsetup.h).
  int32_t (*pages)(void* info, void** pages, int32_t count);
};
void RuxSetSetupEntries(const RuxSetupEntries* entries);

// The creatable class RuxDataSources (aggregatable).
HRESULT RuxCreateDataSources(ComModule* module, IUnknown* outer, REFIID iid, void** object);

// The connection layer's opening of a connection a data source made: the
// connection object over the two handles (which it then owns), named
// `name`, with the user and database names; one reference in *out. On a
// failure the caller frees the handles.
HRESULT RuxOpenConnection(IRuxDataSource* source, void* env, void* dbc, IXString* name, IXString* user,
                          IXString* database, IRuxConnection** out);
// ConfigProperty: the setup library's pages for the data source (at most
// five, Autocommit disabled) added to the callback's IPropertySheetCallback;
// S_OK, also when there are none. The pages hold a reference to the data
// source until the library lets them go; a data source the pages save under
// a new name takes that name.
HRESULT RuxAddDataSourcePages(IRuxDataSource* source, IUnknown* callback);
// A data source's open connections: the connection layer adds each it
// opened (OnChildAdded) and removes it at its disconnect (OnChildRemoved
// when it was there).
HRESULT RuxAddConnection(IRuxDataSource* source, IUnknown* connection);
HRESULT RuxRemoveConnection(IRuxDataSource* source, IUnknown* connection);
