#include "engine/rpu2/rpu_ver.h"

#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"

void rpu_ver() { tst_verline("RPU"); }

// The relation layer is not built yet, so it is never attached.
void rpu_dump() { test_print("RPU not attached\n"); }
