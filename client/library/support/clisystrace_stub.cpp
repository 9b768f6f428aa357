// Stand-in for the system trace until the trace files exist: keeps the
// caller's errno and writes nothing.
#include <cerrno>

#include "client/library/clisupport.h"

void CliSysTrace(CliTraceFile*, int32_t, int32_t, const char*, const int64_t*, const char*, ...) {}
