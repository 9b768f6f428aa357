// The statement grammar (cgr.y): the driver xparser runs.
#pragma once

#include <cstdint>

#include "server/jastrel/prs/parsecb.h"

// One statement of the text in pcb to parse chunks: 0 accepted, 1 refused
// (the abort code is in env->error).
int64_t prsStatementGrammar(envblock* env, parsecb* pcb);

// GREATEST and LEAST compare every argument with every other one: more
// arguments than this are refused (code 20, the message naming the
// function), which keeps the rewrite near 4.5 MiB of parse memory.
constexpr int64_t prsExtremumMaxArgs = 256;
