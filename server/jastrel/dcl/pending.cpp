// Placeholder of the close: the three-phase load's end of a session's
// unfinished load. No such load runs before its loader exists.

#include "server/jastrel/dcl/dclint.h"

// S22d: the three-phase load's end at close.
void XApi3PhazeChkClose(envblock*) {}
