// The collector's generation levels: merging public generations nobody
// needs (Pub) and folding delta columns into their bases (Merge).
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

int rel_gc_unit_pub(GCB) { cor::error("rel_gc_unit_pub: not built yet\n"); }

int rel_gc_unit_merge(GCB) { cor::error("rel_gc_unit_merge: not built yet\n"); }

int rel_gc_cleanup_deltas_gen(ARG mode, GID gen, CID, CID, CID, CID) {
  cor::error("rel_gc_cleanup_deltas_gen(%u %lu): not built yet\n", mode, static_cast<unsigned long>(gen));
}
