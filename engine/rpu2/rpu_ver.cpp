#include "engine/rpu2/rpu_ver.h"

#include "engine/tst/terror.h"

// The layer's build version: the engine's revision. The state lines
// (rpu_dump) read the layer's record and live with the layer (rdisp.cpp);
// before rel_startup plugs them the crash report says "RPU not attached".
void rpu_ver() { tst_verline("RPU"); }
