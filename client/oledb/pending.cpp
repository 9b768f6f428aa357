// Placeholders, each named by the issue that deletes it.
#include "client/oledb/pending.h"

// S27i: an execution with parameters.
HRESULT PendingExecuteWithParameters(CCommand*, DBPARAMS*, const char*, int32_t* query) {
  *query = -1;
  return E_NOTIMPL;
}

// S27i: parameter information.
HRESULT PendingParameterInfo() { return E_NOTIMPL; }

// S27j: schema rowsets.
HRESULT PendingSchemaRowset(CDBSession*, IUnknown** ppRowset) {
  if (ppRowset != nullptr) *ppRowset = nullptr;
  return E_NOTIMPL;
}

// S27j: schema rowsets.
HRESULT PendingSchemas(ULONG* pcSchemas, GUID** prgSchemas, ULONG** prgRestrictionSupport) {
  if (pcSchemas != nullptr) *pcSchemas = 0;
  if (prgSchemas != nullptr) *prgSchemas = nullptr;
  if (prgRestrictionSupport != nullptr) *prgRestrictionSupport = nullptr;
  return E_NOTIMPL;
}
