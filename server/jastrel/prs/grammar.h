// The statement grammar (cgr.y): the driver xparser runs.
#pragma once

#include <cstdint>

#include "server/jastrel/prs/parsecb.h"

// One statement of the text in pcb to parse chunks: 0 accepted, 1 refused
// (the abort code is in env->error).
int64_t prsStatementGrammar(envblock* env, parsecb* pcb);
