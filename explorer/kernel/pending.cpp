// Placeholders until the layers that own them land.
#include "explorer/kernel/ruxdatasource.h"

// Missing: the connection object a data source opens (CRuxConnection over the
// two ODBC handles) is not built; a connect that succeeded at the driver
// is disconnected again and fails with E_NOTIMPL.
HRESULT RuxOpenConnection(IRuxDataSource*, void*, void*, IXString*, IXString*, IXString*, IRuxConnection** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}

