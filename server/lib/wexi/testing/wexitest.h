// What the test plug-ins record, read by the tests through the export
// wexiTestState of a loaded plug-in (dlsym on its pInternal). Tests only.
//
// The parameter plug-in ("PARAMS") authenticates from its initialisation
// parameters: "USER:<name>" = "<password>" admits that user, "DBA:<name>"
// (any value) gives him WEXI_PRIV_DBA; "NOHANDLE" makes pInitialize answer
// success without a handle. The twin is the same plug-in under the same name
// with the description "twin". The failing plug-in ("INITFAIL") answers 4096
// from pInitialize and returns a handle anyway. The plug-in without
// WexiSetup is the parameter plug-in with that export hidden. Each plug-in's
// constructor and destructor add to the counters wexiTestLoads and
// wexiTestUnloads of the test program, when it defines them.
#pragma once

#include <cstdint>

struct WexiTestState {
  int32_t inits;     // pInitialize calls
  int32_t destroys;  // pDestroy calls
  int32_t auths;     // pAuthentify calls
  int32_t onlines;   // pIsOnLine calls
  char params[1024];  // the last initialisation's list as "name=value;" pairs
  uint32_t lastSize;  // of the last request
  char lastUser[256];
  char lastPassword[128];
  char lastSchema[128];
};
using WexiTestStateFn = WexiTestState* (*)();
constexpr const char WEXI_TEST_STATE_NAME[] = "wexiTestState";
