// The engine's settings: blank-separated "KEY:value" tokens of the environment
// variable CORVANE.
#pragma once

#include <cstdint>

constexpr uint32_t FM_CORENV_MAX = 2046;  // longest value accepted

// Scans the tokens with `parm` (a scan format that starts with the key and its
// colon) into `obj`; returns the number of items converted, 0 when the setting
// is absent. The first token that converts ends the search. A missing or
// oversized CORVANE ends the process with exit code 1.
int get_parm(const char* parm, void* obj);

// As get_parm, but a missing or oversized CORVANE reads as "no settings". For
// the crash path, which must not end the process on its own.
int get_parm_quiet(const char* parm, void* obj);

// The value is copied on first use and not read again; tests reset the copy.
void get_parm_reset();
