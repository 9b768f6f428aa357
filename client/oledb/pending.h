// Placeholders production code needs until their layers land (pending.cpp).
#pragma once

#include "client/oledb/oledbprovider.h"

// CreateSession's steps 4-7 (the session, OpenSession): E_NOTIMPL for now.
HRESULT PendingCreateSession(CDataSource* ds, IUnknown* pUnkOuter, REFIID riid, IUnknown** ppDBSession);
