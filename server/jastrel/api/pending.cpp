// Placeholders of the dispatch: the handlers other issues build, each named
// after the issue that points its rows at the real handler and deletes it
// here.
#include "server/jastrel/api/apiint.h"

// S22: no bulk load runs before the loader exists.
bool apiLoadInProgress() { return false; }
