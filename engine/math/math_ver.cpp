/*
 * Reports the math layer by handing its fixed tag to tst_verline.
 */
#include "engine/math/math_ver.h"

#include "engine/tst/terror.h"

void math_ver() { tst_verline("MATH"); }
