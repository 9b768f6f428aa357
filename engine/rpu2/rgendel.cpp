// Deleting runs of generations with the upkeep of the metadata, and the
// columns a generation refers to.
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

void rel_delete_gens_and_maintain_meta_data(XID tran, GID youngest, GID, GID, ARG what) {
  cor::error("rel_delete_gens_and_maintain_meta_data(%lu %lu %u): not built yet\n", static_cast<unsigned long>(tran),
             static_cast<unsigned long>(youngest), what);
}

void rel_gens_cols(CID, GID gen, CID, BOOL) {
  cor::error("rel_gens_cols(%lu): not built yet\n", static_cast<unsigned long>(gen));
}
