// Helpers the rewriting units share; not for callers outside jastrel_semopt.
#pragma once

#include <cstdint>

#include "server/jastrel/sem/semopt.h"

// The comparison parameter of a column's values: 0, except for a string
// column with a domain, which compares by its domain's value type (169 for
// the built-in domains; a user domain's asks the engine).
int64_t columnComparisonParameter(envblock* env, const semCSTNode_t* col);
// A constant's value slot as the evaluator reads it: null flag, then value.
const char* constantSlot(const XLONG* con);
