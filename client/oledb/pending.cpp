// Placeholders, each named by the issue that deletes it.
#include "client/oledb/pending.h"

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
