// Key checks on the data: not null, uniqueness and the referenced tuple of
// a foreign key, at statement end, when keys are enabled or made immediate,
// and at commit; the cheap single-attribute checks before an assignment.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "engine/rpu2/rkey.h"
#include "engine/tst/terror.h"

using namespace rkey;

namespace {

constexpr ARG RKEYCHECK_CHK_STMT = 80, RKEYCHECK_CHK_DEFERRED = 81, RKEYCHECK_CHK_TO_IMMEDIATE = 82, RKEYCHECK_CHK_ENABLE = 83, RKEYCHECK_CHK_ENABLE_IMM = 84,
              RKEYCHECK_CHK_TRAN = 85, RKEYCHECK_CHK_TRAN_ALL = 86;
constexpr ARG CON_FKEY = 489, CON_NULL = 490, CON_DUP = 491;
constexpr ARG RKEYCHECK_NO_ACTION = 88;
constexpr ARG RKEYCHECK_READ_TUPLES = 119, RKEYCHECK_SETOP_INTERSECT = 81, RKEYCHECK_SETOP_UNION = 82, RKEYCHECK_SETOP_DIFF = 83;
constexpr ARG RKEYCHECK_VER_LOCK = 546, VER_LOCK_NOT_FULL = 545, RKEYCHECK_VER_DONE = 547, RKEYCHECK_VER_FAILED = 548;
constexpr ARG RKEYCHECK_EXIST_ANY = 49, RKEYCHECK_EXIST_VALUE = 50, EXIST_NULL = 51, RKEYCHECK_MAP_VALUES = 98;
constexpr ARG TYPE_KEY_DEPS = 96, STMT_KEEP = 387, STMT_CHECK = 497, STMT_UNDO = 498;

bool in_stmt() { return rel_in_statement(0) != 0; }

void violation(KID key, ARG type) {
  rel_readset_i(rel_reads_att(KEY_REL), 0, key, RKEYCHECK_READ_TUPLES);
  rel_record_conflicts(KEY_REL, 0, key, type);
}

// Notes the value unique key k found twice (one entity per key attribute,
// 0 for null) for the conflict's message; the first note of a key stays.
// The texts are read now: the failed statement's undo may leave a new
// value's entity to the collector. A text that cannot be read notes nothing.
void note_duplicate(const Key& k, const std::vector<EID>& ents) {
  RPU_ENV* e = rel_get_env();
  if (e == nullptr || ents.empty() || ents.size() != k.atts.size()) return;
  for (const RelConflictNote& n : e->conflict_notes)
    if (n.key == k.key) return;
  RelConflictNote note{k.key, {}};
  for (size_t i = 0; i < ents.size(); i++) {
    RPU_CONFLICT_VALUE v{};
    v.att = k.atts[i];
    if (ents[i] == 0) {
      v.null = 1;
    } else {
      const DID dom = v0(rel_info_i(0, k.atts[i], WHAT_ATT_REL_DOMS));
      const CID dcol = dom == 0 ? 0 : v0(rel_info_i(0, dom, WHAT_DOM_REL_COLS));
      char text[RPU_CONFLICT_TEXT + 1];
      const int n = dcol == 0 ? -1 : dom_val1(dcol, ents[i], text, sizeof text);
      if (n < 0) return;
      v.cut = n > static_cast<int>(RPU_CONFLICT_TEXT);
      v.len = std::min(static_cast<uint32_t>(n), RPU_CONFLICT_TEXT);
      std::copy(text, text + v.len, v.text);
    }
    note.values.push_back(v);
  }
  e->conflict_notes.push_back(std::move(note));
}

// The values of a pair of tuples of sel equal in every key attribute of k
// (tuples null in all of them never collide); empty when there is none.
// Tuples are sorted by a hash of their values and only equal hashes
// compared: beside the values, 16 bytes a tuple.
std::vector<EID> duplicated_value(const Key& k, CID sel) {
  const std::vector<TID> all = members(sel);
  std::vector<std::vector<EID>> vals(k.atts.size());
  for (size_t i = 0; i < k.atts.size(); i++) vals[i] = values_in(k.atts[i], sel, all);
  std::vector<uint64_t> hash(all.size());
  std::vector<size_t> order;
  for (size_t t = 0; t < all.size(); t++) {
    uint64_t h = 0x9E3779B97F4A7C15u;
    bool anyval = false;
    for (const auto& v : vals) {
      anyval |= v[t] != 0;
      h = (h ^ v[t]) * 0xFF51AFD7ED558CCDu;
      h ^= h >> 33;
    }
    hash[t] = h;
    if (anyval) order.push_back(t);
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return hash[a] < hash[b]; });
  const auto same = [&](size_t a, size_t b) {
    for (const auto& v : vals)
      if (v[a] != v[b]) return false;
    return true;
  };
  for (size_t r = 0; r < order.size();) {
    size_t end = r + 1;
    while (end < order.size() && hash[order[end]] == hash[order[r]]) end++;
    for (size_t a = r; a < end; a++)
      for (size_t b = a + 1; b < end; b++)
        if (same(order[a], order[b])) {
          std::vector<EID> row;
          for (const auto& v : vals) row.push_back(v[order[a]]);
          return row;
        }
    r = end;
  }
  return {};
}

GID parent_gen() {
  const RPU_ENV* e = rel_get_env();
  return e == nullptr || e->tran == 0 ? 0 : v0(rel_info_i(0, e->tran, WHAT_TRAN_REL_PARENTS));
}

// The tuples whose attributes atts the generations committed since the
// transaction's parent changed, from cpg back along their predecessors.
bool concurrent_changes(CID dst, GID cpg, const std::vector<AID>& atts) {
  const GID parent = parent_gen();
  for (GID g = cpg; g != 0 && g != parent; g = v0(rcol_ent1(GEN_REL_PREDS, g)))
    for (AID a : atts)
      if (const CID c = ent(g, ATT_REL_CHANGES, a); c != 0) rcol_setop(dst, dst, c, RKEYCHECK_SETOP_UNION);
  return !rcol_empty(dst);
}

// Whether a tuple of sel other than self and outside except holds val in
// col: the value's inverted list (col_sel1), read whole only when several
// tuples hold it; a walk of sel's values would cost the relation's size.
// -1 when the column layer does not answer (a column in load form).
int held_in(CID col, EID val, CID sel, CID except, TID self) {
  if (col == 0 || val == 0) return 0;
  const TID t = rcol_sel1(col, val);
  if (t == 0) return 0;
  if (t != RPU_UNSET) {
    if (rpu_is_status(t)) return -1;
    return t != self && in(sel, t) && !in(except, t) ? 1 : 0;
  }
  Temp hits;
  rcol_select1(hits, col, sel, val);
  if (except != 0) rcol_setop(hits, hits, except, RKEYCHECK_SETOP_DIFF);
  if (self != 0) rcol_ass1(hits, self, 0);
  return rcol_empty(hits) ? 0 : 1;
}

// Lookups of single values pay off against one walk of n tuples while
// there are few of them.
bool few(uint64_t lookups, uint64_t n) { return lookups <= 64 || lookups * 64 <= n; }

// Dense ranks of v (0 .. distinct - 1, in no particular order); answers
// the number of distinct values. Entities are mostly small numbers: then a
// table indexed by value does it in one pass.
uint64_t dense_ranks(const std::vector<uint64_t>& v, std::vector<uint64_t>& ranks) {
  ranks.resize(v.size());
  if (v.empty()) return 0;
  const uint64_t mx = *std::max_element(v.begin(), v.end());
  if (mx <= 4 * v.size() + 1024 && v.size() < UINT32_MAX) {
    std::vector<uint32_t> slot(mx + 1, UINT32_MAX);
    uint32_t next = 0;
    for (size_t i = 0; i < v.size(); i++) {
      uint32_t& s = slot[v[i]];
      if (s == UINT32_MAX) s = next++;
      ranks[i] = s;
    }
    return next;
  }
  std::vector<uint64_t> u(v);
  std::sort(u.begin(), u.end());
  u.erase(std::unique(u.begin(), u.end()), u.end());
  for (size_t i = 0; i < v.size(); i++)
    ranks[i] = static_cast<uint64_t>(std::lower_bound(u.begin(), u.end(), v[i]) - u.begin());
  return u.size();
}

// Whether the version of derived relation rel is out of date, force-full.
bool ver_flag(RID rel, AID att) {
  const EID ver = v0(rel_info_i(0, rel, WHAT_REL_REL_VERS));
  return ver != 0 && ent(0, att, ver) != 0;
}

// A single-attribute key through the column layer: the referenced column
// inverted (value to referenced tuple) and composed with the referencing
// one gives ents. False when the column layer does not take it.
bool single_attribute_check(const Key& fk, const Key& pk, CID ents, int& rc) {
  const CID fcol = col_of(0, fk.atts[0]), pcol = col_of(0, fk.refs[0]);
  if (fcol == 0 || pcol == 0) return false;
  // The tuples of each mask with a value.
  const auto valued = [](CID dst, CID col, CID mask) {
    Temp nulls;
    rcol_exist(dst, col, RKEYCHECK_EXIST_ANY);
    rcol_exist(nulls, col, EXIST_NULL);
    rcol_setop(dst, dst, mask, RKEYCHECK_SETOP_INTERSECT);
    rcol_setop(dst, dst, nulls, RKEYCHECK_SETOP_DIFF);
  };
  Temp pvals, fvals;
  valued(pvals, pcol, mask_of(0, pk.rel));
  valued(fvals, fcol, mask_of(0, fk.rel));
  if (rcol_empty(fvals)) {
    rc = 0;
    return true;
  }
  const CID inv = rcol_get_temp(RPU_ETYPE_VAL20);
  const bool ok = !rcol_empty(pvals) && rcol_transpose_tok(inv, pcol, pvals) >= 0 &&
                  rcol_map_tok(ents, fcol, inv, fvals, RKEYCHECK_MAP_VALUES) >= 0;
  rcol_free_temp(inv);
  if (!ok) return false;
  rc = v0(rcol_info(ents, 39)) < v0(rcol_info(fvals, 39)) ? REL_CONFLICT : 0;
  return true;
}

// Whether every referencing tuple of fk has its referenced tuple (a partly
// null multi-attribute value has none): 0, or -10701 with 489 recorded.
// ents gets, per referencing tuple with a value, its referenced tuple.
int foreign_key_check(const Key& fk, CID ents) {
  const Key pk = read_key(0, fk.ref);
  int rc = 0;
  if (fk.atts.size() == 1 && single_attribute_check(fk, pk, ents, rc)) {
    if (rc == REL_CONFLICT) violation(fk.key, CON_FKEY);
    return rc;
  }
  const CID fmask = mask_of(0, fk.rel), pmask = mask_of(0, pk.rel);
  const std::vector<TID> tups = members(fmask);
  std::vector<EID> refd(tups.size(), 0);
  const size_t na = fk.atts.size();
  std::vector<std::vector<EID>> fv(na);
  for (size_t i = 0; i < na; i++) fv[i] = values_in(fk.atts[i], fmask, tups);
  const std::vector<TID> ptups = members(pmask);
  std::vector<std::vector<EID>> pv(na);
  for (size_t i = 0; i < na; i++) pv[i] = values_in(fk.refs[i], pmask, ptups);
  // The referenced tuples by their key values (unique there, or the
  // referenced key is not yet checked: the first wins).
  struct Hash {
    size_t operator()(const std::vector<EID>& v) const {
      size_t h = 0;
      for (EID e : v) h = h * 1000003u ^ std::hash<EID>{}(e);
      return h;
    }
  };
  std::unordered_map<std::vector<EID>, TID, Hash> by_val;
  by_val.reserve(ptups.size());
  std::vector<EID> k(na);
  for (size_t r = 0; r < ptups.size(); r++) {
    bool null = false;
    for (size_t i = 0; i < na; i++) null |= (k[i] = pv[i][r]) == 0;
    if (!null) by_val.emplace(k, ptups[r]);
  }
  for (size_t r = 0; r < tups.size() && rc == 0; r++) {
    size_t nulls = 0;
    for (size_t i = 0; i < na; i++) nulls += (k[i] = fv[i][r]) == 0 ? 1 : 0;
    if (nulls == na) continue;
    const auto it = nulls == 0 ? by_val.find(k) : by_val.end();
    if (it == by_val.end()) rc = REL_CONFLICT;
    else refd[r] = it->second;
  }
  if (rc == REL_CONFLICT) {
    violation(fk.key, CON_FKEY);
    return rc;
  }
  for (size_t r = 0; r < tups.size(); r++)
    if (refd[r] != 0) rcol_ass1(ents, tups[r], refd[r]);
  return 0;
}

// The index relation maps every referencing tuple to its referenced tuple.
void index_upkeep(const Key& fk, CID ents) {
  if (fk.fkndx == 0) return;
  const bool full = ver_flag(fk.fkndx, VER_REL_FORCEFULLBITS);
  const int rc = rel_update_mv_init(fk.fkndx, full ? RKEYCHECK_VER_LOCK : VER_LOCK_NOT_FULL);
  if (rc < 0) return;
  const CID nmask = mask_of(0, fk.fkndx), rmask = mask_of(0, fk.rel);
  if (nmask != 0) {
    rcol_setop(nmask, nmask, nmask, RKEYCHECK_SETOP_DIFF);
    if (rmask != 0) rcol_setop(nmask, nmask, rmask, RKEYCHECK_SETOP_UNION);
  }
  Temp natts;
  rel_atts(natts, 0, fk.fkndx);
  const AID natt = rcol_first(natts);
  const CID ncol = natt == 0 ? 0 : v0(rel_info_i(0, natt, WHAT_ATT_REL_COLS));
  // The column is replaced whole. Emptied first, the referenced tuples
  // are appended and their inverted lists built once, where nulls first
  // had every entry deleted and the lists rebuilt twice; then null for the
  // tuples without a referenced tuple.
  if (ncol != 0 && rmask != 0 && !rcol_empty(rmask)) {
    Temp old, have, nulls;
    rcol_exist(old, ncol, RKEYCHECK_EXIST_ANY);
    if (!rcol_empty(old)) rcol_delete(ncol, old);
    if (!rcol_empty(ents)) {
      rcol_assign_tok(ncol, 0, ents, 0);
      rcol_exist(have, ents, RKEYCHECK_EXIST_ANY);
    }
    rcol_setop(nulls, rmask, have, RKEYCHECK_SETOP_DIFF);
    if (!rcol_empty(nulls)) rcol_assign1(ncol, nulls, 0);
  }
  rel_update_mv_fini(fk.fkndx, RKEYCHECK_VER_DONE);
}

void trigger_upkeep(const Key& fk) {
  if (fk.trig == 0 || !ver_flag(fk.trig, VER_REL_OUTDATEBITS)) return;
  const int rc = rel_update_mv_init(fk.trig, VER_LOCK_NOT_FULL);
  if (rc >= 0) rel_update_mv_fini(fk.trig, RKEYCHECK_VER_DONE);
  else if (rc != RPU_E_FORCED_FULL) rel_mark_mvs_forcefull(0, 0, fk.trig, 1);
}

// Step of the driver: the single key's state lets the kind examine it.
bool key_examined(const Key& k, ARG what) {
  switch (what) {
    case RKEYCHECK_CHK_ENABLE_IMM: return !k.enabled || k.deferred;
    case RKEYCHECK_CHK_TO_IMMEDIATE: return k.enabled;
    case RKEYCHECK_CHK_ENABLE: return !k.deferred;
    default: return true;
  }
}

int key_access(const Key& k) {
  if (!k.foreign()) return rel_access(k.rel, REL_ACC_REL, REL_ACC_SHARED);
  for (RID r : {k.fkndx, k.trig})
    if (r != 0)
      if (const int rc = rel_access_rel_and_deps(r, REL_ACC_SHARED); rc < 0) return rc;
  return 0;
}

}  // namespace

namespace rkey {

bool duplicates_certain(const std::vector<uint64_t>& counts, uint64_t n) {
  if (counts.empty()) return false;
  for (uint64_t c : counts)
    if (c == n) return false;
  if (counts.size() == 1) return true;
  // The product stays exact: it only matters whether it stays below n, so
  // it is held at n + 1 once it would pass that.
  uint64_t product = 1;
  for (uint64_t c : counts) {
    if (c != 0 && product > (n + 1) / c) return false;
    product *= c;
    if (product > n + 1) return false;
  }
  return product < n;
}

bool tuples_unique(const std::vector<std::vector<EID>>& vals) {
  std::vector<std::vector<uint64_t>> ranks(vals.size());
  std::vector<uint64_t> counts(vals.size());
  for (size_t i = 0; i < vals.size(); i++) counts[i] = dense_ranks(vals[i], ranks[i]);
  return ranks_unique(ranks, counts);
}

bool ranks_unique(std::vector<std::vector<uint64_t>>& ranks, const std::vector<uint64_t>& counts) {
  const size_t n = ranks.empty() ? 0 : ranks.front().size();
  if (n < 2) return true;
  // The most discriminating attribute first: a unique prefix decides early.
  std::vector<size_t> order(ranks.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return counts[a] > counts[b]; });
  std::vector<uint64_t> groups = std::move(ranks[order[0]]), next;
  uint64_t ngroups = counts[order[0]];
  for (size_t j = 1; j < order.size(); j++) {
    if (ngroups == n) return true;
    const std::vector<uint64_t>& r = ranks[order[j]];
    const uint64_t c = counts[order[j]];
    for (size_t t = 0; t < n; t++) groups[t] = groups[t] * c + r[t];  // ngroups * c <= n * n: no overflow
    ngroups = dense_ranks(groups, next);
    groups.swap(next);
  }
  return ngroups == n;
}

}  // namespace rkey

namespace {

// Whether the key's changed tuples are its relation's whole mask: the key
// was made or enabled in the open statement, or (outside one) it was not
// enabled in cpg (0: the parent). Otherwise the tuples outside the change
// sets were checked when they were written or committed.
bool changes_whole(const Key& k, GID cpg) {
  if (in_stmt()) return k.stmtch || in(v0(rel_info_i(0, KEY_REL, WHAT_REL_REL_STMTMACHS)), k.key);
  const GID g = cpg != 0 ? cpg : parent_gen();
  return g == 0 || !in(mask_of(g, KEY_REL), k.key) || ent(g, KEY_REL_ENABLED, k.key) == 0;
}

}  // namespace

UINT rel_select_changes(CID changes, GID cpg, KID key) {
  rcol_setop(changes, changes, changes, RKEYCHECK_SETOP_DIFF);
  const Key k = read_key(0, key);
  const CID mask = mask_of(0, k.rel);
  if (changes_whole(k, cpg)) {
    if (mask != 0) rcol_setop(changes, changes, mask, RKEYCHECK_SETOP_UNION);
    return 2;
  }
  const AID chatt = in_stmt() ? ATT_REL_STMTCHS : ATT_REL_CHANGES;
  size_t with = 0;
  for (AID a : k.atts)
    if (const CID c = ent(0, chatt, a); c != 0) {
      rcol_setop(changes, changes, c, RKEYCHECK_SETOP_UNION);
      with++;
    }
  if (with == 0) return 0;
  return with == k.atts.size() ? 2 : 1;
}

int rel_not_null_check(KID key, BOOL chcheck) {
  Temp changes;
  if (rel_select_changes(changes, 0, key) == 0) return 0;
  const Key k = read_key(0, key);
  Temp tups;
  rcol_setop(tups, tups, mask_of(0, k.rel), RKEYCHECK_SETOP_UNION);
  if (chcheck) rcol_setop(tups, tups, changes, RKEYCHECK_SETOP_INTERSECT);
  int rc = 0;
  for (AID a : k.atts) {
    // The tuples without a value, by sets: no walk of the values.
    Temp nulls;
    rcol_setop(nulls, nulls, tups, RKEYCHECK_SETOP_UNION);
    if (const CID col = col_of(0, a); col != 0) {
      Temp valued;
      rcol_exist(valued, col, RKEYCHECK_EXIST_VALUE);
      rcol_setop(nulls, nulls, valued, RKEYCHECK_SETOP_DIFF);
    }
    if (!rcol_empty(nulls)) {
      violation(key, CON_NULL);
      rc = REL_CONFLICT;
    }
  }
  return rc;
}

int rel_uniqueness_check(GID cpg, KID key, BOOL genf, BOOL restrictf) {
  Temp changes;
  const UINT ch = rel_select_changes(changes, cpg, key);
  if (ch == 0) return 0;
  if (restrictf && ch == 1) return 0;
  const Key k = read_key(0, key);
  Temp sel, theirs;
  rcol_setop(sel, sel, mask_of(0, k.rel), RKEYCHECK_SETOP_UNION);
  if (genf && concurrent_changes(theirs, cpg, k.atts)) {
    // A new duplicate pairs a tuple this transaction changed with one a
    // commit meanwhile changed: the rest was checked by one of the two.
    // A tuple both changed was instantiated from both: everything.
    Temp both;
    rcol_setop(both, changes, theirs, RKEYCHECK_SETOP_INTERSECT);
    if (rcol_empty(both)) {
      rcol_setop(theirs, theirs, changes, RKEYCHECK_SETOP_UNION);
      rcol_setop(sel, sel, theirs, RKEYCHECK_SETOP_INTERSECT);
    }
  } else if (restrictf) {
    rcol_setop(sel, sel, changes, RKEYCHECK_SETOP_INTERSECT);
  } else if (k.atts.size() == 1 && !changes_whole(k, cpg)) {
    // The tuples outside the change sets are pairwise unique: a duplicate
    // pairs a changed tuple with some tuple of the mask, found through the
    // changed tuple's value.
    Temp cand;
    rcol_setop(cand, changes, sel, RKEYCHECK_SETOP_INTERSECT);
    const uint64_t nc = v0(rcol_info(cand, 39)), n = v0(rcol_info(sel, 39));
    if (few(nc, n)) {
      const CID col = col_of(0, k.atts[0]);
      bool answered = true, dup = false;
      EID held = 0;
      for (TID t : members(cand)) {
        held = col == 0 ? 0 : v0(rcol_ent1(col, t));
        const int h = held_in(col, held, sel, 0, t);
        if (h < 0) answered = false;
        if (h < 0 || (dup = h > 0)) break;
      }
      if (answered) {
        if (!dup) return 0;
        note_duplicate(k, {held});
        violation(key, CON_DUP);
        return REL_CONFLICT;
      }
    }
  }
  const std::vector<TID> all = members(sel);
  std::vector<std::vector<EID>> vals(k.atts.size());
  for (size_t i = 0; i < k.atts.size(); i++) vals[i] = values_in(k.atts[i], sel, all);
  // Tuples null in every key attribute never collide.
  std::vector<size_t> keep;
  for (size_t t = 0; t < all.size(); t++) {
    bool anyval = false;
    for (const auto& v : vals) anyval |= v[t] != 0;
    if (anyval) keep.push_back(t);
  }
  if (keep.size() != all.size())
    for (auto& v : vals) {
      std::vector<EID> w;
      w.reserve(keep.size());
      for (size_t t : keep) w.push_back(v[t]);
      v.swap(w);
    }
  const uint64_t n = keep.size();
  if (n < 2) return 0;
  std::vector<uint64_t> counts;
  std::vector<std::vector<uint64_t>> ranks(vals.size());
  for (size_t i = 0; i < vals.size(); i++) {
    counts.push_back(dense_ranks(vals[i], ranks[i]));  // a null counts as one value
    if (counts.back() == n) return 0;
  }
  vals.clear();
  if (duplicates_certain(counts, n) || !ranks_unique(ranks, counts)) {
    note_duplicate(k, duplicated_value(k, sel));
    violation(key, CON_DUP);
    return REL_CONFLICT;
  }
  return 0;
}

int rel_check_keys(KID key, GID cpg, CID old_kr_enabled, ARG what) {
  if (no_keys()) return 0;
  Temp keys;
  if (key != 0) {
    if (key_examined(read_key(cpg, key), what)) rcol_ass1(keys, key, 1);
  } else {
    rel_select_keys_to_check(keys, what);
  }
  rcol_setop(keys, keys, mask_of(0, KEY_REL), RKEYCHECK_SETOP_INTERSECT);
  const std::vector<KID> ks = members(keys);

  if (what == RKEYCHECK_CHK_TRAN || what == RKEYCHECK_CHK_TRAN_ALL) {
    // A foreign key with actions that a commit meanwhile enabled: this
    // transaction changed its referenced tuples without running them, and
    // they cannot run now. Refused when such a change needed them.
    for (KID kid : ks) {
      const Key k = read_key(0, kid);
      if (!k.foreign() || !k.enabled || in(old_kr_enabled, kid)) continue;
      if (k.on_update == RKEYCHECK_NO_ACTION && k.on_delete == RKEYCHECK_NO_ACTION) continue;
      const CID pmask = mask_of(0, read_key(0, k.ref).rel);
      for (AID a : k.refs) {
        const CID c = ent(0, ATT_REL_CHANGES, a);
        if (c == 0 || rcol_empty(c)) continue;
        Temp inside, outside;
        rcol_setop(inside, c, pmask, RKEYCHECK_SETOP_INTERSECT);
        rcol_setop(outside, c, pmask, RKEYCHECK_SETOP_DIFF);
        const bool fails = k.on_delete == RKEYCHECK_NO_ACTION   ? !rcol_empty(inside)
                           : k.on_update == RKEYCHECK_NO_ACTION ? !rcol_empty(outside)
                                                      : true;
        if (fails) {
          violation(kid, CON_FKEY);
          return REL_CONFLICT;
        }
      }
    }
  }
  if (what == RKEYCHECK_CHK_DEFERRED)
    for (KID kid : all_keys(0))
      if (ent(0, KEY_REL_DEFERRED, kid) != 0) rel_att_ass1(KEY_REL_DEFERRED, kid, 0);

  // Which keys the actions may follow.
  const bool single = key != 0;
  const bool immediatef = single || what == RKEYCHECK_CHK_STMT || what == RKEYCHECK_CHK_ENABLE;
  const bool enabledf = single || what == RKEYCHECK_CHK_STMT || (what != RKEYCHECK_CHK_ENABLE && what != RKEYCHECK_CHK_ENABLE_IMM);
  std::vector<KID> fkeys;
  for (KID kid : ks)
    if (read_key(0, kid).foreign()) fkeys.push_back(kid);
  const bool actions = what != RKEYCHECK_CHK_ENABLE && cpg == 0 && !fkeys.empty() && (!single || read_key(0, key).enabled);
  std::vector<KID> to_check = ks;
  if (actions) {
    std::vector<KID> visited;
    if (const int rc = rel_triggered_access(fkeys, visited, immediatef, enabledf); rc < 0) return rc;
    // Every key the actions may change the data of.
    Temp wide, atts;
    add_all(wide, ks);
    add_all(wide, visited);
    for (KID v : visited) {
      const Key vk = read_key(0, v);
      add_all(atts, {vk.atts.begin(), vk.atts.end()});
      add_all(atts, {vk.refs.begin(), vk.refs.end()});
    }
    Temp more;
    rel_select_keys(more, 0, atts, 1);
    rcol_setop(wide, wide, more, RKEYCHECK_SETOP_UNION);
    rcol_setop(wide, wide, mask_of(0, KEY_REL), RKEYCHECK_SETOP_INTERSECT);
    to_check.clear();
    for (KID kid : members(wide)) {
      const Key k = read_key(0, kid);
      if ((single || (what != RKEYCHECK_CHK_ENABLE && what != RKEYCHECK_CHK_ENABLE_IMM)) && !k.enabled) continue;
      if ((single || what == RKEYCHECK_CHK_STMT || what == RKEYCHECK_CHK_ENABLE) && k.deferred) continue;
      to_check.push_back(kid);
    }
  }
  std::vector<Key> checked;
  for (KID kid : to_check) {
    const Key k = read_key(0, kid);
    if (const int rc = key_access(k); rc < 0) return rc;
    checked.push_back(k);
  }
  bool began = false, acted = false;
  const auto fail = [&](int rc) {
    if (began) rel_end_statement_i(STMT_UNDO);
    return rc;
  };
  if (actions) {
    // The cheap checks of the changed tuples first: an action over data
    // that fails anyway is wasted.
    for (KID kid : ks) {
      const Key k = read_key(0, kid);
      if (k.nnull)
        if (const int rc = rel_not_null_check(kid, 1); rc < 0) return rc;
      if (k.unique)
        if (const int rc = rel_uniqueness_check(0, kid, 0, 1); rc < 0) return rc;
    }
    if (!in_stmt()) {
      rel_begin_statement_i();
      began = true;
    }
    const bool prepared = (rel_get_env()->tran_atype & AT_PREPARED) != 0;
    for (KID f : fkeys) {
      const Key fk = read_key(0, f);
      if (prepared && !ver_flag(fk.trig, VER_REL_OUTDATEBITS)) continue;
      for (const bool deletef : {false, true}) {
        const KeyChanges ch = rel_referenced_changes(fk, deletef);
        if (ch.empty()) continue;
        acted = true;
        const int rc = rel_triggered_actions_i({f}, ch, immediatef, enabledf, deletef);
        if (rc == REL_CONFLICT) violation(f, CON_FKEY);
        if (rc < 0) return fail(rc);
      }
    }
  }
  if (!acted) {
    checked.clear();
    for (KID kid : ks) checked.push_back(read_key(0, kid));
  }
  // Not-null and uniqueness first, in key order; then the foreign keys.
  for (const Key& k : checked) {
    if (k.nnull)
      if (const int rc = rel_not_null_check(k.key, 0); rc < 0) return fail(rc);
    if (k.unique) {
      const bool genf = old_kr_enabled != 0 && in(old_kr_enabled, k.key);
      if (const int rc = rel_uniqueness_check(cpg, k.key, genf, 0); rc < 0) return fail(rc);
    }
  }
  // Each checked foreign key with its column of referenced tuples.
  struct Checked {
    std::vector<std::pair<Key, CID>> v;
    ~Checked() {
      for (const auto& c : v) rcol_free_temp(c.second);
    }
  } fks;
  for (const Key& k : checked) {
    if (!k.foreign()) continue;
    fks.v.emplace_back(k, rcol_get_temp(RPU_ETYPE_VAL20));
    if (const int rc = foreign_key_check(k, fks.v.back().second); rc < 0) return fail(rc);
  }
  if (in_stmt()) rel_make_new_mv_versions(TYPE_KEY_DEPS);
  if (began) rel_end_statement_i(STMT_KEEP);
  for (const auto& [fk, ents] : fks.v) {
    index_upkeep(fk, ents);
    trigger_upkeep(fk);
  }
  return 0;
}

namespace {

bool has(const std::vector<AID>& atts, AID a) { return std::find(atts.begin(), atts.end(), a) != atts.end(); }

// The keys with att as an own attribute, in key order: read from the key
// relations, or taken from the keys an assignment read once (from).
std::vector<Key> own_keys(AID att, const std::vector<Key>* from) {
  std::vector<Key> v;
  if (from != nullptr) {
    for (const Key& k : *from)
      if (has(k.atts, att)) v.push_back(k);
    return v;
  }
  Temp atts, keys;
  rcol_ass1(atts, att, 1);
  rel_select_keys(keys, 0, atts, 0);
  for (KID kid : members(keys)) v.push_back(read_key(0, kid));
  return v;
}

int check_prekeys(AID datt, CID dsel, AID satt, CID ssel, const std::vector<Key>* from) {
  if (no_keys()) return 0;
  std::vector<Key> nn, uq;
  for (Key& k : own_keys(datt, from)) {
    if (!k.enabled || k.deferred) continue;
    if (k.nnull) nn.push_back(k);
    if (k.unique && k.atts.size() == 1) uq.push_back(k);
  }
  if (nn.empty() && uq.empty()) return 0;
  std::vector<TID> stups;
  std::vector<EID> svals;
  if (ssel != 0) {
    stups = members(ssel);
    if (satt != 0) svals = values_in(satt, ssel, stups);
    else svals.assign(stups.size(), 0);
  }
  if (!nn.empty()) {
    const bool null =
        ssel != 0 ? satt == 0 || std::find(svals.begin(), svals.end(), EID{0}) != svals.end() : satt == 0;
    if (null) {
      for (const Key& k : nn) violation(k.key, CON_NULL);
      return REL_CONFLICT;
    }
  }
  int rc = 0;
  for (const Key& k : uq) {
    std::unordered_set<EID> vals;
    uint64_t nulls = 0, nsrc = 1;
    if (ssel != 0) {
      EID twice = 0;
      for (EID v : svals)
        if (v == 0) nulls++;
        else if (!vals.insert(v).second && twice == 0) twice = v;
      nsrc = stups.size();
      if (vals.size() + nulls < nsrc) {
        note_duplicate(k, {twice});
        violation(k.key, CON_DUP);
        rc = REL_CONFLICT;
        continue;
      }
    } else {
      if (satt == 0) continue;
      vals.insert(static_cast<EID>(satt));
    }
    const CID mask = mask_of(0, k.rel);
    Temp others;
    rcol_setop(others, others, mask, RKEYCHECK_SETOP_UNION);
    if (dsel != 0) {
      const uint64_t nd = v0(rcol_info(dsel, 39));
      const uint64_t nvals = ssel != 0 ? vals.size() + nulls : 1;
      if (nd > nvals) {
        // More tuples than values: one value, or which one repeats is not known.
        if (ssel == 0) note_duplicate(k, {static_cast<EID>(satt)});
        else if (vals.size() == 1 && nulls == 0) note_duplicate(k, {*vals.begin()});
        violation(k.key, CON_DUP);
        rc = REL_CONFLICT;
        continue;
      }
      rcol_setop(others, others, dsel, RKEYCHECK_SETOP_DIFF);
    }
    int found = -1;
    EID twice = 0;
    if (few(vals.size(), v0(rcol_info(others, 39)))) {
      const CID col = col_of(0, datt);
      found = 0;
      for (EID v : vals)
        if ((found = held_in(col, v, others, 0, 0)) != 0) {
          twice = v;
          break;
        }
    }
    if (found < 0) {
      const std::vector<EID> held = values_in(datt, others, members(others));
      const auto it = std::find_if(held.begin(), held.end(), [&](EID v) { return v != 0 && vals.count(v) != 0; });
      found = it != held.end();
      twice = found ? *it : 0;
    }
    if (found > 0) {
      note_duplicate(k, {twice});
      violation(k.key, CON_DUP);
      rc = REL_CONFLICT;
    }
  }
  return rc;
}

int check_prekey_defaults(CID atts, CID ssel, const std::vector<Key>* from) {
  if (no_keys()) return 0;
  const uint64_t nsrc = ssel == 0 ? 1 : v0(rcol_info(ssel, 39));
  for (AID a : members(atts)) {
    const std::vector<Key> keys = own_keys(a, from);
    if (keys.empty()) continue;
    EID def = v0(rel_info_i(0, a, WHAT_ATT_REL_DEFAULTS));
    if (def == 0)
      if (const DID d = v0(rel_info_i(0, a, WHAT_ATT_REL_DOMS)); d != 0) def = v0(rel_info_i(0, d, WHAT_DOM_REL_DEFAULTS));
    for (const Key& k : keys) {
      const KID kid = k.key;
      if (!k.enabled || k.deferred) continue;
      if (def == 0 && k.nnull) {
        violation(kid, CON_NULL);
        return REL_CONFLICT;
      }
      if (def != 0 && k.unique && k.atts.size() == 1) {
        const CID m = mask_of(0, k.rel);
        int found = nsrc >= 2 ? 1 : held_in(col_of(0, a), def, m, 0, 0);
        if (found < 0) {
          const std::vector<EID> held = values_in(a, m, members(m));
          found = std::find(held.begin(), held.end(), def) != held.end();
        }
        if (found > 0) {
          note_duplicate(k, {def});
          violation(kid, CON_DUP);
          return REL_CONFLICT;
        }
      }
    }
  }
  return 0;
}

// The keys with an attribute of dst as own or referenced attribute, read
// once for one assignment: its checks would select and read them again for
// every pair.
// Those are the keys of dst (keys, the selection by relation the caller
// made, gets the rest) and the foreign keys that reference one: a
// referenced key's attributes are exactly the referenced ones.
std::vector<Key> keys_over(CID keys) {
  Temp refs;
  rel_select(refs, 0, KEY_REL_REFS, 0, keys);
  rcol_setop(keys, keys, refs, RKEYCHECK_SETOP_UNION);
  std::vector<Key> v;
  for (KID kid : members(keys)) v.push_back(read_key(0, kid));
  return v;
}

// rel_has_postkeys over those keys.
bool has_postkeys(const std::vector<Key>& keys, const RPAIRS* pairs, EID otype) {
  if ((otype & OT_MATERIALIZED) || pairs == nullptr) return false;
  for (const Key& k : keys) {
    bool named = false;
    for (ARG i = 0; i < pairs->argc && !named; i++)
      named = has(k.atts, pairs->pairs[i].fst) || has(k.refs, pairs->pairs[i].fst);
    if (named && k.enabled && !k.deferred && (k.foreign() || (k.unique && k.atts.size() > 1))) return true;
  }
  return false;
}

}  // namespace

int rel_check_prekeys(AID datt, CID dsel, AID satt, CID ssel) { return check_prekeys(datt, dsel, satt, ssel, nullptr); }

int rel_check_prekey_defaults(CID atts, CID ssel) { return check_prekey_defaults(atts, ssel, nullptr); }

int rel_assign_keyed(RID dst, CID dst_keys, CID dmask, CID smask, const RPAIRS* pairs, ARG how, BOOL simple,
                     EID dotype, BOOL readsf) {
  const std::vector<Key> keys = keys_over(dst_keys);
  const bool post = has_postkeys(keys, pairs, dotype);
  if (post) rel_begin_statement_i();
  rel_clear_conflicts();
  // The attributes an insert leaves to their defaults, of those a key has:
  // the others have nothing to check.
  Temp unassigned;
  if (!post && dmask == 0)
    for (const Key& k : keys)
      if (k.rel == dst) add_all(unassigned, {k.atts.begin(), k.atts.end()});
  int later = 0;
  for (ARG i = 0; i < pairs->argc; i++) {
    const AID datt = pairs->pairs[i].fst;
    if (readsf) {
      rel_readset_i(REL_REL_MASKS, 0, dst, RKEYCHECK_READ_TUPLES);
      rel_readset_i(ATT_REL_COLS, 0, datt, RKEYCHECK_READ_TUPLES);
    }
    if (post) continue;
    if (dmask == 0) rcol_ass1(unassigned, datt, 0);
    const int rc = check_prekeys(datt, dmask, static_cast<AID>(pairs->pairs[i].snd), smask, &keys);
    if (rc == REL_CONFLICT) return rc;
    if (rc < 0 && later == 0) later = rc;
  }
  if (later < 0) return later;
  if (!post && dmask == 0 && !rcol_empty(unassigned))
    if (const int rc = check_prekey_defaults(unassigned, smask, &keys); rc < 0) return rc;
  const int rc = rel_assign_and_change(dst, dmask, smask, pairs, how, simple);
  if (!post) return rc;
  // A failed assignment is answered and its statement undone, never
  // reported as the key check's success.
  if (rc < 0) {
    rel_end_statement_i(STMT_UNDO);
    return rc;
  }
  return rel_end_statement_i(STMT_CHECK);
}
