// Placeholders production code needs until their layers land (pending.cpp).
#pragma once

#include "client/oledb/oledbprovider.h"

// ICommand::Execute with pParams: E_NOTIMPL for now (*query -1).
HRESULT PendingExecuteWithParameters(CCommand* command, DBPARAMS* pParams, const char* statement, int32_t* query);
// ICommandWithParameters: E_NOTIMPL for now.
HRESULT PendingParameterInfo();
// IDBSchemaRowset: E_NOTIMPL for now.
HRESULT PendingSchemaRowset(CDBSession* session, IUnknown** ppRowset);
HRESULT PendingSchemas(ULONG* pcSchemas, GUID** prgSchemas, ULONG** prgRestrictionSupport);
