// The conflict check of a transaction against the public generations
// committed since its parent, and its instantiation onto the newest one.
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

int rel_check_and_instantiate(ARG what) { cor::error("rel_check_and_instantiate(%u): not built yet\n", what); }

void rel_record_conflicts(RID obj_rel, CID, EID obj, ARG con_type) {
  cor::error("rel_record_conflicts(%lu %lu %u): not built yet\n", static_cast<unsigned long>(obj_rel),
             static_cast<unsigned long>(obj), con_type);
}

void rel_instantiate_commit() { cor::error("rel_instantiate_commit: not built yet\n"); }

void rel_make_cpg(GID old_cpg, GID gen) {
  cor::error("rel_make_cpg(%lu %lu): not built yet\n", static_cast<unsigned long>(old_cpg),
             static_cast<unsigned long>(gen));
}
