// Tree dumps on: the trace goes to a scratch file and the standard output,
// where a test captures it.
#pragma once

#include <cstdio>

#include "server/jastrel/util/xtrace.h"

inline void traceDumpsToStandardOutput() {
  XTraceReset();
  x_TraceInfo.pTraceFile = std::tmpfile();
  x_TraceInfo.lTraceLevel = 4;
  xSuppressTrace = 0;
  PCI_Enabled = 0;
}
