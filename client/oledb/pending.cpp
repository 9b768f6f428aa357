// Placeholders, each named by the issue that deletes it.
#include "client/oledb/pending.h"

// S27f: sessions that log in (CDBSession, OpenSession, CloseSession).
HRESULT PendingCreateSession(CDataSource*, IUnknown*, REFIID, IUnknown**) { return E_NOTIMPL; }
