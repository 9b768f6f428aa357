// The OLE DB service objects of libcorvoledbsvc.so: the extended error
// object (CLSID_EXTENDEDERRORINFO), the data-links stand-in
// (CLSID_DataLinks) and, from the conversion unit, the data conversion
// library (CLSID_OLEDB_CONVERSIONLIBRARY). Programs reach them through the
// class root with CoCreateInstance; the creators are the module's object
// table rows (and serve tests that register the classes in-process).
#pragma once

#include "platform/com/comsrv.h"
#include "platform/oledb/oledbiface.h"

// The file name of the service module.
constexpr const char* kOleDbServiceModule = "libcorvoledbsvc.so";

// The error object: records in the order added (IErrorRecords); its own
// IErrorInfo answers the first record's texts. Both-threaded.
HRESULT OleDbCreateErrorObject(ComModule* module, IUnknown* outer, REFIID iid, void** object);

// The data-links stand-in: there is no dialog, so PromptDataSource and
// PromptFileName answer E_NOTIMPL and write nothing.
HRESULT OleDbCreateDataLinks(ComModule* module, IUnknown* outer, REFIID iid, void** object);

// The scripted double of the data links (platform/oledb/testing, a module
// of its own registered under CLSID_DataLinks in a test's registry) reads
// this variable: a file of "id=value" lines, written as DBPROPSET_DBINIT
// properties through the data source's IDBProperties, or the one line
// "cancel", answered with DB_E_CANCELED.
constexpr const char* kPromptScriptVariable = "CORVANE_PROMPT_SCRIPT";
