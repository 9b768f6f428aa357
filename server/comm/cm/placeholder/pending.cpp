// The request dispatch until the SQL layer's lands: every command is
// unsupported. S21c deletes this library and links the real dispatch.
#include <cstdio>

#include "server/jastrel/api/api.h"
#include "server/lib/trace/engapi.h"

int64_t xeng_wdbres(ThreadInfo* pstThisThread) {
  QueryValues* q = pstThisThread->pstQueryValues;
  std::snprintf(q->stApiCA.acHardError, sizeof q->stApiCA.acHardError,
                "Function %d returned unmapped error condition -101.", static_cast<int>(q->iCommand));
  q->iReturnCode = -101;
  return -101;
}
