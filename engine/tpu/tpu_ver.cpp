/*
 * Prints the TPU layer's line of the crash report through tst_verline.
 */
#include "engine/tpu/tpu_ver.h"

#include "engine/tst/terror.h"

void tpu_ver() { tst_verline("TPU"); }
