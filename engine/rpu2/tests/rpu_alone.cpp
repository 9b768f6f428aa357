// The public header on its own: it must compile without any other include.
#include "engine/rpu2/rpu.h"

size_t rpu_alone_rpairs_size(ARG argc) { return rpairs_size(argc); }
size_t rpu_alone_mtjcond_size(uint32_t argc) { return mtjcond_size(argc); }
bool rpu_alone_is_status(uint64_t id) { return rpu_is_status(id); }
