// Placeholders production code needs until their layers land (pending.cpp).
#pragma once

#include "client/oledb/oledbprovider.h"

// IDBSchemaRowset: E_NOTIMPL for now.
HRESULT PendingSchemaRowset(CDBSession* session, IUnknown** ppRowset);
HRESULT PendingSchemas(ULONG* pcSchemas, GUID** prgSchemas, ULONG** prgRestrictionSupport);
