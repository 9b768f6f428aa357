// Placeholders of the open and close: the loaders' ends of a session's
// unfinished loads. No load runs before the loaders exist.

#include "server/jastrel/dcl/dclint.h"

// S22b: the row-wise load's end at close.
void XApiLoadChkClose(envblock*) {}
// S22d: the three-phase load's end at close.
void XApi3PhazeChkClose(envblock*) {}
