// The tree tags by name: the tag word each kind of parse or semantic node
// carries, generated from semnodes.def's TAG list. Every layer that tests or
// writes a node's tag uses these names; the codes check (server/jastrel/tests/
// codes_check.py) fails on a private copy.
#pragma once

#include <cstdint>

#define TAG(name, value) inline constexpr int64_t semTAG_##name = value;
#include "server/jastrel/sem/tree/semnodes.def"
