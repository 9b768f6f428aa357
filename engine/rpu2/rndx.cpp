// Join indexes: creating one over a join condition (its relation, one
// attribute per base-relation instance, its description in NDX_REL and its
// dependencies in MVD_REL), finding the best existing index for a
// condition, and rebuilding an index's stored condition.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "engine/mm/mm.h"
#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

// Stores each join condition as rows of NDX_REL and matches later conditions against those rows.
// Creation validates and locks first, then makes the index relation with one attribute per
// instance, writes two mirrored rows per pair and fills the index, removing the relation again if
// a step fails. A search groups the rows by index, filters and scores each group, and replays the
// winner to write flags and index attributes into the caller's condition. Repackaging turns the
// forward rows back into a condition. All of this leans on the numbering of orders: forward rows
// use 1 to 128, their mirrors 129 to 256.
constexpr ARG CLASS_ALTER = 55, RNDX_OP_DEFINE = 64, RNDX_ALT_DEP = 534, ALLOC_PERM = 465;
constexpr ARG ATT_MVREF = 67;
constexpr ARG RNDX_J_INNER = 513, RNDX_J_LEFT = 514, RNDX_J_RIGHT = 515, RNDX_J_FULL = 516, J_SEMI = 517;
constexpr ARG HOW_FULL = 546, HOW_DONE = 547, HOW_FAILED = 548;
constexpr uint32_t MAX_STEPS = 128, REVERSE_ORDER = 128;

// Folds an unset value and a status into 0, so callers cannot tell a failed lookup from an absent
// value.
EID rndx_val_or0(EID v) { return v != RPU_UNSET && !rpu_is_status(v) ? v : 0; }
int rndx_code_of(EID v) { return static_cast<int>(static_cast<int64_t>(v)); }
RID rel_of(AID a) { return rndx_val_or0(rel_info_i(0, a, WHAT_ATT_REL_RELS)); }

// Inner, full and semi joins come back unchanged. For a semi join that is no claim of symmetry:
// Matcher::step does not try one backwards.
ARG mirrored(ARG jtype) { return jtype == RNDX_J_LEFT ? RNDX_J_RIGHT : jtype == RNDX_J_RIGHT ? RNDX_J_LEFT : jtype; }

// The checks both entry points share; the caller's deadline is cleared.
int common_checks() {
  col_timeout(0);
  if (rpu_state(0) < 4) return RPU_E_NOT_ATTACHED;
  if (const int rc = rel_valid_tran(CLASS_ALTER); rc < 0) return rc;
  return 0;
}

// One temporary column serves all steps, so rel_valid_spec gets the same instrels throughout. The
// loop ends at the first negative code, and the column is freed on that path too.
int valid_steps(MTJCOND* cond) {
  const CID instrels = rcol_get_temp(RPU_ETYPE_VAL19);
  int rc = 0;
  for (uint32_t s = 0; s < cond->argc && rc >= 0; s++) rc = rel_valid_spec(cond->rpairs[s], cond->rpairs[s]->what, instrels);
  rcol_free_temp(instrels);
  return rc < 0 ? rc : 0;
}

// Writes a pair once from each end, so either attribute can be found as a base. For order 2, a
// left join and operator 1283, the second tuple has the ends swapped, order 130, a right join and
// operator 1286. Searches count on exactly two tuples per pair.
void record_pair(RID ndx, const RPAIR& p, AID latt, AID ratt, uint32_t order, ARG jtype) {
  for (int dir = 0; dir < 2; dir++) {
    const TID t = rel_allocate_and_change(NDX_REL, 0, 0, ALLOC_PERM);
    if (rpu_is_status(t)) cor::error("rel_create_index(%lu): no NDX_REL tuple\n", static_cast<unsigned long>(ndx));
    const bool fwd = dir == 0;
    rel_att_ass1(NDX_REL_NDXS, t, ndx);
    rel_att_ass1(NDX_REL_ATTS, t, fwd ? latt : ratt);
    rel_att_ass1(NDX_REL_BASES, t, fwd ? p.fst : p.snd);
    rel_att_ass1(NDX_REL_BASEINS, t, fwd ? p.linst : p.rinst);
    rel_att_ass1(NDX_REL_ASSOCS, t, fwd ? p.snd : p.fst);
    rel_att_ass1(NDX_REL_ASSINS, t, fwd ? p.rinst : p.linst);
    rel_att_ass1(NDX_REL_TYPES, t, fwd ? p.what : ndx_reversed_op(p.what));
    rel_att_ass1(NDX_REL_ORDER, t, fwd ? order : order + REVERSE_ORDER);
    rel_att_ass1(NDX_REL_JOINTYPE, t, fwd ? jtype : mirrored(jtype));
  }
}

// The index relation, its attributes and description; 0 or a status.
int define_index(RID ndx, EID otype, MTJCOND* cond) {
  // Kept across all steps: an instance gets its attribute from the first pair that names it, and
  // later pairs reuse that one even when they join on another base attribute.
  std::map<uint32_t, AID> inst_att;
  const auto make = [&](uint32_t inst, AID base) -> EID {
    CID col = 0;
    const AID a = rel_create_att_i(&col, ndx, rel_of(base), otype, ATT_MVREF);
    if (!rpu_is_status(a)) inst_att[inst] = a;
    return a;
  };
  for (uint32_t s = 0; s < cond->argc; s++) {
    RPAIRS* step = cond->rpairs[s];
    const RPAIR& p0 = step->pairs[0];
    // The first pair goes ahead of the others because it alone fills lndxatt and rndxatt, and only
    // for an instance this step introduces.
    for (int side = 0; side < 2; side++) {
      const uint32_t inst = side == 0 ? p0.linst : p0.rinst;
      if (inst_att.count(inst) != 0) continue;
      const EID a = make(inst, side == 0 ? p0.fst : p0.snd);
      if (rpu_is_status(a)) return rndx_code_of(a);
      (side == 0 ? step->lndxatt : step->rndxatt) = a;
    }
    for (ARG i = 0; i < step->argc; i++) {
      const RPAIR& p = step->pairs[i];
      for (int side = 0; side < 2; side++) {
        const uint32_t inst = side == 0 ? p.linst : p.rinst;
        if (inst_att.count(inst) == 0)
          if (const EID a = make(inst, side == 0 ? p.fst : p.snd); rpu_is_status(a)) return rndx_code_of(a);
      }
      // Both instances have their attribute by now, so the map lookups cannot insert an empty
      // entry. Orders count from 1.
      record_pair(ndx, p, inst_att[p.linst], inst_att[p.rinst], s + 1, step->what);
      for (AID base : {p.fst, p.snd})
        if (const EID d = rel_alter_i(ndx, REL_REL, RNDX_ALT_DEP, base); rpu_is_status(d)) return rndx_code_of(d);
    }
  }
  return 0;
}

// ---- the stored description ----

struct NdxTup {
  // One NDX_REL row read into memory. The bins and ains fields are the instances of base and
  // assoc; att is the index's own attribute for the base side.
  RID ndx;
  AID att, base, assoc;
  uint32_t bins, ains;
  ARG type;
  uint32_t order;
  ARG jtype;
};

EID att_ent(AID att, TID t) {
  const CID c = rndx_val_or0(rel_info_i(0, att, WHAT_ATT_REL_COLS));
  return c == 0 ? 0 : rndx_val_or0(rcol_ent1(c, t));
}

// The NDX_REL tuples (of ndx only, unless 0), by relation id then tuple.
std::vector<NdxTup> ndx_tuples(RID ndx) {
  std::vector<NdxTup> v;
  const CID mask = rndx_val_or0(rel_info_i(0, NDX_REL, WHAT_REL_REL_MASKS));
  if (mask == 0 || rcol_empty(mask)) return v;
  ITERCTX it{};
  for (TID t = rcol_foreach_init(mask, &it); t != 0; t = rcol_foreach_next(&it)) {
    const RID r = att_ent(NDX_REL_NDXS, t);
    if (ndx != 0 && r != ndx) continue;
    v.push_back(NdxTup{r, att_ent(NDX_REL_ATTS, t), att_ent(NDX_REL_BASES, t), att_ent(NDX_REL_ASSOCS, t),
                       static_cast<uint32_t>(att_ent(NDX_REL_BASEINS, t)),
                       static_cast<uint32_t>(att_ent(NDX_REL_ASSINS, t)), static_cast<ARG>(att_ent(NDX_REL_TYPES, t)),
                       static_cast<uint32_t>(att_ent(NDX_REL_ORDER, t)), static_cast<ARG>(att_ent(NDX_REL_JOINTYPE, t))});
  }
  // Sorting by relation alone, and stably, makes each index one contiguous run, which
  // rel_find_index cuts out, and leaves its tuples in the order the mask gave them.
  std::stable_sort(v.begin(), v.end(), [](const NdxTup& a, const NdxTup& b) { return a.ndx < b.ndx; });
  return v;
}

// Halved because every step appears under two orders: a two-step index has 1, 2, 129 and 130, four
// distinct values.
uint32_t step_count(const std::vector<NdxTup>& ts) {
  std::set<uint32_t> orders;
  for (const NdxTup& t : ts) orders.insert(t.order);
  return static_cast<uint32_t>(orders.size() / 2);
}

// Matching a condition's pairs against an index's forward tuples, the
// instance mapping kept across steps.
struct Matcher {
  // Only a reference, so the vector must outlive the matcher. The marks and maps below are never
  // reset: one matcher serves one pass over the steps, in order.
  const std::vector<NdxTup>& ts;
  std::vector<bool> used;
  std::map<uint32_t, uint32_t> inst;  // condition instance -> index instance
  std::set<uint32_t> named;           // condition instances given an index attribute
  explicit Matcher(const std::vector<NdxTup>& t) : ts(t), used(t.size()) {}

  // Finds instances of the right side as well, since the mirrored tuples carry those as their
  // base.
  AID att_of(uint32_t iinst) const {
    for (const NdxTup& t : ts)
      if (t.bins == iinst) return t.att;
    return 0;
  }
  // Matches step s (0-based) among tuples of order 1..c; matched pairs
  // counted, flags and index attributes written when fill.
  int step(RPAIRS* st, uint32_t c, bool fill) {
    int matched = 0;
    // One direction holds for the whole step. Only the first pair can switch it, and the later
    // pairs are then looked up backwards too.
    bool reversed = false;
    if (fill) st->lndxatt = st->rndxatt = 0;
    for (ARG i = 0; i < st->argc; i++) {
      RPAIR& p = st->pairs[i];
      if (fill) p.flag = 0;
      // Read backwards, an outer step is stored as its mirror image.
      const auto find = [&](bool back) -> long {
        // Backwards, a left step with the pair (a, b) and operator 1283 looks for base b,
        // associate a, operator 1286 and a right join.
        const AID x = back ? p.snd : p.fst, y = back ? p.fst : p.snd;
        const ARG op = back ? ndx_reversed_op(p.what) : p.what, jt = back ? mirrored(st->what) : st->what;
        for (size_t k = 0; k < ts.size(); k++) {
          const NdxTup& t = ts[k];
          // With c at most 128 the upper bound also shuts out the mirrored tuples, so a pair is
          // not counted twice.
          if (used[k] || t.order < 1 || t.order > c || t.jtype != jt) continue;
          if (t.base == x && t.assoc == y && t.type == op) return static_cast<long>(k);
        }
        return -1;
      };
      long k = find(reversed);
      if (k < 0 && i == 0 && st->what != J_SEMI) {
        reversed = true;
        k = find(true);
      }
      if (k < 0) continue;
      used[static_cast<size_t>(k)] = true;
      const NdxTup& t = ts[static_cast<size_t>(k)];
      const uint32_t first = reversed ? p.rinst : p.linst, other = reversed ? p.linst : p.rinst;
      if (auto o = inst.find(other); o != inst.end() && o->second != t.ains) continue;
      bool ok = true;
      if (auto f = inst.find(first); f == inst.end())
        inst[first] = t.bins;
      else
        ok = f->second == t.bins;
      inst.emplace(other, t.ains);
      if (!ok) continue;
      matched++;
      if (!fill) continue;
      p.flag = 1;
      for (int side = 0; side < 2; side++) {
        const uint32_t ci = side == 0 ? p.linst : p.rinst;
        // An instance is given its index attribute once, in the first step that matches it; later
        // steps keep the 0 written at their start.
        if (named.count(ci) != 0) continue;
        named.insert(ci);
        (side == 0 ? st->lndxatt : st->rndxatt) = att_of(inst[ci]);
      }
    }
    return matched;
  }
};

// The score of an index over the condition's first c steps.
uint32_t check_index(MTJCOND* cond, const std::vector<NdxTup>& ts, uint32_t c) {
  // Counts the steps with at least one matched pair. Over the whole condition, every index tuple
  // must also be accounted for: an index of two pairs has 4 tuples and needs 2 matches. A
  // condition of three pairs can still use it, its third pair staying unmatched. A shorter prefix
  // skips that test.
  Matcher m(ts);
  uint32_t score = 0, total = 0, matched = 0;
  for (uint32_t s = 0; s < c; s++) {
    total += cond->rpairs[s]->argc;
    const int n = m.step(cond->rpairs[s], c, false);
    matched += static_cast<uint32_t>(n);
    if (n > 0) score++;
  }
  if (c == cond->argc && (ts.size() > 2 * size_t{total} || ts.size() != 2 * size_t{matched})) return 0;
  return score;
}

using PairList = std::vector<std::pair<AID, AID>>;

// For every x of the first list, the y paired with it agree in both.
bool check_tuples(const PairList& a, const PairList& b) {
  // Order and repeats do not matter, and an x found only in the second list is not looked at. An x
  // missing from the second list yields an empty set there and so fails.
  std::map<AID, std::set<AID>> ma, mb;
  for (const auto& [x, y] : a) ma[x].insert(y);
  for (const auto& [x, y] : b) mb[x].insert(y);
  for (const auto& [x, ys] : ma)
    if (mb[x] != ys) return false;
  return true;
}

// The step-by-step check of a candidate when outer or semi joins occur.
bool outer_steps_agree(MTJCOND* cond, const std::vector<NdxTup>& ts) {
  // The attributes named by the steps before the current one, on the condition's and the index's
  // side. An outer or semi step is accepted only if both sides have joined the same attributes so
  // far.
  std::set<AID> seen_c, seen_i;
  const uint32_t n = step_count(ts);
  for (uint32_t k = 1; k <= n && k <= cond->argc; k++) {
    const RPAIRS* st = cond->rpairs[k - 1];
    PairList cp, fwd, back;
    ARG itype = 0;
    for (const NdxTup& t : ts)
      if (t.order == k) {
        if (itype == 0) itype = t.jtype;
        fwd.emplace_back(t.base, t.assoc);
        back.emplace_back(t.assoc, t.base);
      }
    for (ARG i = 0; i < st->argc; i++) cp.emplace_back(st->pairs[i].fst, st->pairs[i].snd);
    if (!(st->what == RNDX_J_INNER && itype == RNDX_J_INNER)) {
      // Unlike inner steps, these must have as many pairs as the index step; a partial match is
      // refused.
      if (fwd.size() != st->argc || seen_c != seen_i) return false;
      bool agree = false;
      // A full join reads the same from both ends, so either direction will do. Left against right
      // agrees only with the index pairs turned round.
      if (st->what == RNDX_J_FULL && itype == RNDX_J_FULL)
        agree = check_tuples(cp, fwd) || check_tuples(cp, back);
      else if (st->what == itype)
        agree = check_tuples(cp, fwd);
      else if ((st->what == RNDX_J_LEFT && itype == RNDX_J_RIGHT) || (st->what == RNDX_J_RIGHT && itype == RNDX_J_LEFT))
        agree = check_tuples(cp, back);
      if (!agree || check_index(cond, ts, k) < k) return false;
    }
    for (const auto& [x, y] : cp) seen_c.insert({x, y});
    for (const auto& [x, y] : fwd) seen_i.insert({x, y});
  }
  return true;
}

TID tuples_of(RID r) {
  const CID mask = rndx_val_or0(rel_info_i(0, r, WHAT_REL_REL_MASKS));
  return mask == 0 ? 0 : rndx_val_or0(rcol_info(mask, 39));
}

}  // namespace

// Applying it twice gives the first code back for 1281 to 1286; record_pair and the backward
// search depend on that.
ARG ndx_reversed_op(ARG op) {
  switch (op) {
    case 1281: return 1281;
    case 1282: return 1282;
    case 1283: return 1286;
    case 1284: return 1285;
    case 1285: return 1284;
    case 1286: return 1283;
    default: return 0;
  }
}

RID rel_create_index(MTJCOND* cond) {
  const auto status = [](int rc) { return static_cast<RID>(static_cast<int64_t>(rc)); };
  if (const int rc = common_checks(); rc < 0) return status(rc);
  if (const int rc = rel_valid_op(RNDX_OP_DEFINE, OT_MATERIALIZED); rc < 0) return status(rc);
  if (rel_in_statement(0)) return status(RPU_E_IN_STATEMENT);
  if (cond == nullptr) return status(RPU_E_BAD_ID);
  if (cond->argc == 0) return status(RPU_E_EMPTY_VALS);
  // A step 129 would get forward order 129, which is already the mirror of step 1.
  if (cond->argc > MAX_STEPS) return status(RPU_E_TOO_MANY_STEPS);
  if (const int rc = valid_steps(cond); rc < 0) return status(rc);
  for (RID sys : {MVD_REL, NDX_REL})
    if (const int rc = rel_access(sys, REL_ACC_REL, REL_ACC_SHARED); rc < 0) return status(rc);
  for (uint32_t s = 0; s < cond->argc; s++)
    if (const int rc = rel_access_spec(cond->rpairs[s]); rc < 0) return status(rc);
  const EID otype = OT_MATERIALIZED;
  const RID ndx = rel_create_rel_i(nullptr, otype);
  if (rpu_is_status(ndx)) return ndx;
  int rc = define_index(ndx, otype, cond);
  // Set only once rel_update_mv_init has succeeded, so that rel_update_mv_fini is called just for
  // an update that was begun.
  bool locked = false;
  if (rc >= 0) rc = rel_access(ndx, REL_ACC_REL, REL_ACC_SHARED);
  if (rc >= 0) {
    rc = rel_update_mv_init(ndx, HOW_FULL);
    locked = rc >= 0;
  }
  if (rc >= 0) rc = rel_update_index_i(ndx, cond, HOW_FULL);
  if (rc >= 0) {
    if (locked) rel_update_mv_fini(ndx, HOW_DONE);
    // While this item is nonzero for NDX_REL, rel_find_index returns 0 without reading any tuples.
    rel_env_update1(nullptr, NDX_REL, 0, WHAT_REL_EMPTYMASK);
    return ndx;
  }
  // The begun update is closed as failed before its relation is removed.
  if (locked) rel_update_mv_fini(ndx, HOW_FAILED);
  rel_remove_i(ndx, REL_REL, otype);
  return status(rc);
}

RID rel_find_index(MTJCOND* cond) {
  const auto status = [](int rc) { return static_cast<RID>(static_cast<int64_t>(rc)); };
  if (const int rc = common_checks(); rc < 0) return status(rc);
  if (cond == nullptr) return status(RPU_E_BAD_ID);
  if (cond->argc == 0) return status(RPU_E_EMPTY_VALS);
  if (rndx_val_or0(rel_info_i(0, NDX_REL, WHAT_REL_EMPTYMASK)) != 0) return 0;
  if (const int rc = valid_steps(cond); rc < 0) return status(rc);
  std::set<AID> named;
  bool outer = false;
  for (uint32_t s = 0; s < cond->argc; s++) {
    const RPAIRS* st = cond->rpairs[s];
    // Relies on the left, right, full and semi codes being consecutive, 514 to 517.
    if (st->what >= RNDX_J_LEFT && st->what <= J_SEMI) outer = true;
    for (ARG i = 0; i < st->argc; i++) named.insert({st->pairs[i].fst, st->pairs[i].snd});
  }
  const std::vector<NdxTup> all = ndx_tuples(0);
  RID best = 0;
  uint32_t best_score = 0;
  TID best_size = 0;
  std::vector<NdxTup> chosen;
  for (size_t i = 0; i < all.size();) {
    size_t j = i;
    while (j < all.size() && all[j].ndx == all[i].ndx) j++;
    const std::vector<NdxTup> ts(all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(j));
    i = j;
    bool inside = true;
    // Testing the base alone covers both ends of each pair, because the mirrored tuple has the
    // other end as its base.
    for (const NdxTup& t : ts) inside = inside && named.count(t.base) != 0;
    if (!inside || step_count(ts) != cond->argc) continue;
    if (outer && !outer_steps_agree(cond, ts)) continue;
    const uint32_t score = check_index(cond, ts, cond->argc);
    if (score == 0) continue;
    const TID size = tuples_of(ts[0].ndx);
    // The higher score wins, then the smaller index: with equal scores, 300 tuples beat 500. On a
    // full tie the lower relation id stays, as it came first.
    if (best == 0 || score > best_score || (score == best_score && size < best_size)) {
      best = ts[0].ndx;
      best_score = score;
      best_size = size;
      chosen = ts;
    }
  }
  if (best == 0) return 0;
  // Scoring ran without fill and its matchers are spent, so a new one replays the steps to write
  // the flags and attributes.
  Matcher m(chosen);
  for (uint32_t s = 0; s < cond->argc; s++) m.step(cond->rpairs[s], cond->argc, true);
  return best;
}

// The caller owns the result and gives it back through rel_free_package. An index without tuples
// yields a package of zero steps. Passing 0 would mix the tuples of all indexes, as ndx_tuples
// does not filter then.
MTJCOND* rel_package_index(RID ndx) {
  std::vector<NdxTup> ts = ndx_tuples(ndx);
  std::set<uint32_t> orders;
  for (const NdxTup& t : ts)
    if (t.order <= REVERSE_ORDER) orders.insert(t.order);
  auto* cond = static_cast<MTJCOND*>(mm_malloc(static_cast<UINT>(mtjcond_size(static_cast<uint32_t>(orders.size())) + 8)));
  cond->argc = 0;
  cond->pad = 0;
  std::set<uint32_t> seen;
  for (const uint32_t n : orders) {
    std::vector<const NdxTup*> fwd;
    AID ratt = 0;
    for (const NdxTup& t : ts) {
      if (t.order == n) fwd.push_back(&t);
      // A forward tuple holds only the left side's index attribute; the right one is in the
      // mirror, order 130 for step 2.
      if (t.order == n + REVERSE_ORDER && ratt == 0) ratt = t.att;
    }
    auto* st = static_cast<RPAIRS*>(mm_malloc(static_cast<UINT>(rpairs_size(static_cast<ARG>(fwd.size())))));
    st->argc = static_cast<ARG>(fwd.size());
    st->what = fwd[0]->jtype;
    for (size_t i = 0; i < fwd.size(); i++) {
      const NdxTup& t = *fwd[i];
      st->pairs[i] = RPAIR{t.base, t.assoc, t.bins, t.ains, t.type, 0};
    }
    // An attribute is named only in the step where its instance first appears, and is 0
    // afterwards, the same convention as in a filled search.
    const uint32_t li = fwd[0]->bins, ri = fwd[0]->ains;
    st->lndxatt = seen.count(li) == 0 ? fwd[0]->att : 0;
    st->rndxatt = seen.count(ri) == 0 ? ratt : 0;
    seen.insert({li, ri});
    cond->rpairs[cond->argc++] = st;
    rel_access_spec(st);
  }
  return cond;
}

void rel_free_package(MTJCOND* cond) {
  if (cond == nullptr) return;
  // The steps are separate allocations and must go before the array that points to them.
  for (uint32_t s = 0; s < cond->argc; s++) mm_free(cond->rpairs[s]);
  mm_free(cond);
}
