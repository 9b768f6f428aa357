// The indexing checks after a load and the clean-up at mount of the
// transactions an unclean stop left open.
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

int rel_check_indexing(BOOL recoveryf, BOOL attsf) {
  cor::error("rel_check_indexing(%u %u): not built yet\n", static_cast<unsigned>(recoveryf),
             static_cast<unsigned>(attsf));
}

void rel_mount_trans_cleanup(ARG how) {
  if (!rcol_empty(rel_mask_col(TRAN_REL))) cor::error("rel_mount_trans_cleanup(%u): not built yet\n", how);
}
