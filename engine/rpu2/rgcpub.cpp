// The collector's generation levels: merging public generations nobody
// needs (Pub) and folding delta columns into their bases (Merge).
#include <vector>

#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

constexpr ARG MODE_LIGHT = 433, MODE_LIGHT_ALL = 434, MODE_FULL = 435, MODE_EXPLICIT = 436;
constexpr ARG DEL_PUB = 152;
constexpr size_t PUB_MAX_PER_UNIT = 30;
constexpr int ABORTED = -803;

bool is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
EID val_or0(EID v) { return is_value(v) ? v : 0; }
EID ent(CID c, TID t) { return c == 0 ? 0 : val_or0(rcol_ent1(c, t)); }

bool light(ARG mode) { return mode == MODE_LIGHT || mode == MODE_LIGHT_ALL; }

class Sel {
 public:
  Sel() : c_(rcol_get_temp(RPU_ETYPE_SEL)) {}
  ~Sel() { rcol_free_temp(c_); }
  Sel(const Sel&) = delete;
  Sel& operator=(const Sel&) = delete;
  operator CID() const { return c_; }

 private:
  CID c_;
};

CID col_in(GID gen, AID a) { return val_or0(rel_info_i(gen, a, WHAT_ATT_REL_COLS)); }
CID mask_in(GID gen, RID r) { return val_or0(rel_info_i(gen, r, WHAT_REL_REL_MASKS)); }

bool is_public(GID g) { return g != 0 && (ent(GEN_REL_OTYPES, g) & OT_PUBLIC) != 0; }
// A generation the collector keeps: saved, or the parent of a transaction.
bool kept(GID g) { return (ent(GEN_REL_OTYPES, g) & OT_SAVED) != 0 || ent(GEN_REL_CHILDS, g) != 0; }

// The attributes whose columns differ between the saved point and the
// oldest generation merged, unless an older kept generation still has them:
// level Merge visits them.
void mark_merged(ARG mode, GID sp, GID oldest_merged, GID kept_gen) {
  const CID scols = col_in(sp, ATT_REL_COLS), ocols = col_in(oldest_merged, ATT_REL_COLS);
  const CID sotypes = col_in(sp, ATT_REL_OTYPES);
  Sel atts;
  if (const CID m = mask_in(sp, ATT_REL); m != 0) rcol_union(atts, m);
  if (kept_gen != 0) {
    if (const CID m = mask_in(kept_gen, ATT_REL); m != 0) rcol_difference(atts, atts, m);
  } else {
    Sel low;
    rcol_mask(low, 1, 66);
    rcol_difference(atts, atts, low);
  }
  const bool newest = ent(GEN_REL_SUCCS, sp) == 0;
  ITERCTX c{};
  for (AID a = rcol_foreach_init(atts, &c); a != 0; a = rcol_foreach_next(&c)) {
    if (a <= RPU_NSYSATTS && rel_att_init_in_pri(a)) continue;
    if (ent(scols, a) == ent(ocols, a)) continue;
    if ((ent(sotypes, a) & OT_MATERIALIZED) != 0) {
      if (light(mode) || !newest) continue;
      const RID rel = val_or0(rel_info_i(sp, a, WHAT_ATT_REL_RELS));
      if (val_or0(rel_info_i(sp, rel, WHAT_REL_OUTDATED)) != 0) continue;
    }
    rcol_ass1(ATT_REL_MERGEDBITS, a, 1);
  }
}

}  // namespace

int rel_gc_unit_pub(GCB gc) {
  GID sp = is_public(gc->obj) ? gc->obj : rel_get_CPG();
  int result = 1;
  bool stop = false, chain_start = false, walk_at_ipg = false;
  while (!stop && ent(GEN_REL_PREDS, sp) != 0) {
    rel_bggc_access(0, 132, "rel_gc_unit_pub");
    std::vector<GID> run;
    GID g = ent(GEN_REL_PREDS, sp);
    for (; g != 0 && !kept(g); g = ent(GEN_REL_PREDS, g)) {
      run.push_back(g);
      if (g == gc->ipg) walk_at_ipg = true;
      if (gc->mode != MODE_EXPLICIT && run.size() == PUB_MAX_PER_UNIT) {
        // The rest waits for the next unit, from the same saved point.
        stop = true;
        g = ent(GEN_REL_PREDS, g);
        break;
      }
    }
    const GID keep = g;
    if (keep != 0 && keep == gc->ipg) walk_at_ipg = true;
    if (run.empty()) {
      rel_bggc_access(0, 138, "rel_gc_unit_pub");
      sp = keep;
    } else {
      if (keep == 0) chain_start = true;
      mark_merged(gc->mode, sp, run.back(), keep);
      rel_delete_gens_and_maintain_meta_data(0, sp, run.back(), keep, DEL_PUB);
      rel_bggc_access(0, 138, "rel_gc_unit_pub");
      result = 3;
      if (keep != 0 && kept(keep)) sp = keep;
    }
    if (rel_abort(0, REL_TO_CHECK)) {
      gc->obj = sp;
      if (keep == 0) gc->ipg = rel_get_IPG();
      return ABORTED;
    }
  }
  if (ent(GEN_REL_PREDS, sp) == 0) {
    chain_start = true;
    gc->ipg = rel_get_IPG();
  }
  gc->obj = sp;
  const ARG m = gc->mode;
  if (m == MODE_LIGHT_ALL || m == MODE_EXPLICIT || ((m == MODE_LIGHT || m == MODE_FULL) && chain_start) ||
      (light(m) && walk_at_ipg))
    gc->level_finished_f = 1;
  return result;
}

int rel_gc_unit_merge(GCB) { cor::error("rel_gc_unit_merge: not built yet\n"); }

int rel_gc_cleanup_deltas_gen(ARG mode, GID gen, CID, CID, CID, CID) {
  cor::error("rel_gc_cleanup_deltas_gen(%u %lu): not built yet\n", mode, static_cast<unsigned long>(gen));
}
