// Memory routines of the support layer.
#include "engine/tst/tmem.h"

std::atomic<uint64_t> cor_maptot;
uint64_t cor_vmemlim;
