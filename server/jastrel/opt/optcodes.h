// Codes shared by the plan generator and the executor: the stored form of
// LIKE patterns. A leaf library (jastrel_optcodes) so that both can call it
// without depending on each other.
#pragma once

#include "server/jastrel/util/envblock.h"

// Wildcard bytes of a stored LIKE pattern.
constexpr char OPT_LIKE_ANY_ONE = 4;   // '_': any single character
constexpr char OPT_LIKE_ANY_RUN = 5;   // '%': any run of characters

// Rewrites the NUL-terminated pattern str in place into the stored form: an
// unescaped '_' becomes OPT_LIKE_ANY_ONE, an unescaped '%' OPT_LIKE_ANY_RUN;
// escape (0: none) makes the next '_', '%' or escape character literal. The
// escape test comes first, so an escape of '_' or '%' acts as escape. The
// result is never longer than the input. Escape followed by anything else
// (or ending the pattern) raises "22025", -20, with the rest of the pattern
// from the character after the escape as text; str may then be partly
// rewritten.
void MapSearchStr(envblock* envptr, char* str, char escape);
