// Until the plug-in manager exists no plug-in is installed: every
// verification is the catalog's (the program links this; tests link the
// plug-in manager's double in its place). S21m deletes it.
#include "server/lib/wexi/wexi.h"

WexiHandle WexiDbGet(envblock*, const char*) { return nullptr; }
WexiErrorCode WexiAuthentify(WexiHandle, WexiAuthentifyParams*) { return WEXI_FAILURE; }
