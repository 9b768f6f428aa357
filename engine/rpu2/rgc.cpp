// Garbage-collection passes: opening, running unit by unit, closing; the
// whole pass of mount and dismount and the small one after a commit.
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

// Nothing can need collecting before transactions end and passes exist.
void rel_gc_i(ARG external_level, ARG mode) {
  if (!rcol_empty(rel_mask_col(TRAN_REL)) || rcol_info(rel_mask_col(GEN_REL), 39) > 1)
    cor::error("rel_gc_i(%u %u): not built yet\n", external_level, mode);
}

int rel_gc_pub_small_amount(GID parent) {
  cor::error("rel_gc_pub_small_amount(%lu): not built yet\n", static_cast<unsigned long>(parent));
}
