// The consistency check of a string domain: its value store and trie
// against every rule of their layouts, reported through test_print.
#pragma once

#include "engine/cmp/cmp.h"

// 0 when every check passed; 1 when a printed error was found or the
// arguments are unusable. Changes nothing. A broken dummy structure is
// fatal. Findings print at most the first 64 bytes of a value and its
// length; for an AES-keyed store lengths only.
UINT c0_check(VMREG* VSV, VMREG* VXV);
