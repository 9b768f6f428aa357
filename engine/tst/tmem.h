// Memory routines of the support layer.
#pragma once

#include <atomic>
#include <cstdint>

// Bytes mapped by the engine now, and the mapping limit (0: none set).
extern std::atomic<uint64_t> cor_maptot;
extern uint64_t cor_vmemlim;
