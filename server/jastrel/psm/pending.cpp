// Placeholders of the session layer, each named after the issue that builds
// the real call and deletes it here.
#include "server/jastrel/psm/psm.h"
#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

// S18y: nothing maintains materialized joins in the background yet.
void xStopBgmj(envblock*) {}
