// Referential actions: cascade, set null and set default applied to the
// tuples that reference changed or deleted referenced tuples, along chains
// of foreign keys. The chain is walked with an explicit work list: a chain
// of rows (a hierarchy, a list) is as deep as the data, far deeper than an
// engine thread's stack.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "engine/rpu2/rkey.h"
#include "engine/tst/terror.h"

using namespace rkey;

namespace {

constexpr ARG RREFACT_NO_ACTION = 88, CASCADE = 89, SET_NULL = 90, RREFACT_SET_DEFAULT = 91;
constexpr ARG RREFACT_READ_ATT = 117, RREFACT_READ_TUPLES = 119, RREFACT_SETOP_INTERSECT = 81, RREFACT_SETOP_UNION = 82, RREFACT_SETOP_DIFF = 83;
constexpr ARG RREFACT_ALLOC_VERSIONED = 466;
constexpr int E_INTERRUPTED = -803;

// Decides which record of changes candidates() reads: the open statement's, or the transaction's
// when no statement is open.
bool rrefact_in_stmt() { return rel_in_statement(0) != 0; }
bool interrupted() { return rel_abort(0, REL_TO_CHECK) != 0; }

CID rrefact_att_col(AID att) { return v0(rel_info_i(0, att, WHAT_ATT_REL_COLS)); }
// The column of att as it was before the open statement.
CID pre_stmt_col(AID att) {
  // Matching needs the values from before the statement, since the referenced column may already
  // hold the new ones. Without an open statement, or without an old column for att, the current
  // column serves.
  if (rrefact_in_stmt())
    if (const CID s = v0(rel_info_i(0, att, WHAT_ATT_REL_OLD_COLS)); s != 0) return s;
  return rrefact_att_col(att);
}
// A missing column reads as 0, the value that match() and the actions take for null.
EID at(CID col, TID t) { return col == 0 ? 0 : v0(rcol_ent1(col, t)); }

// The inputs may come in any order; the result is ascending without duplicates, as the binary
// search in one() needs.
std::vector<TID> sorted_union(std::vector<TID> a, const std::vector<TID>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

// The view-basis column of the trigger relation's dependency on att.
CID view_basis(RID trig, AID att) {
  // 0 means that there is no trigger relation or that it does not depend on att; at() then yields
  // 0 and the callers fall back to the column from before the statement.
  if (trig == 0) return 0;
  Temp deps;
  rel_select1(deps, MVD_REL_DEPRELS, 0, trig);
  for (TID d : members(deps))
    if (ent(0, MVD_REL_BASEATTS, d) == att) return ent(0, MVD_REL_VIEW_BASIS, d);
  return 0;
}

// One referencing tuple and one referenced tuple whose old key values agree. A referencing tuple
// appears once for each referenced tuple it matches, so users of the rows must remove duplicates.
struct Match {
  TID fk;
  TID pk;
};

// The per-call state: the reverse of each foreign key's index, built once
// for all the levels of a chain (the index does not change meanwhile).
class Actions {
 public:
  Actions(bool immediatef, bool enabledf) : immediatef_(immediatef), enabledf_(enabledf) {}
  int run(std::vector<KID> fkeys, KeyChanges pk_changes, bool deletef);

 private:
  // One level of the chain: the keys still to act on from next onwards, the referenced changes
  // that set them off, and whether those changes are deletions.
  struct Frame {
    std::vector<KID> fkeys;
    size_t next;
    KeyChanges changes;
    bool deletef;
  };
  int one(const Key& fk, const KeyChanges& pk_changes, bool deletef, KeyChanges& fk_changes);
  std::vector<TID> candidates(const Key& fk, const std::vector<TID>& pktups);
  int match(const Key& fk, const std::vector<TID>& pktups, const std::vector<TID>& cands, std::vector<Match>& rows);
  int repeated_update(AID fkatt, std::vector<TID>& tups, EID val);
  int assign(const Key& fk, const std::vector<TID>& tups, const std::vector<AID>& atts, EID val);
  const std::vector<KID>& children(RID rel);
  const Key& key(KID k);
  CID basis(RID trig, AID att);
  const std::vector<EID>& atts_of(RID rel);

  // These filter only the keys found by children(); the keys handed to run() are taken as they
  // are.
  bool immediatef_, enabledf_;
  // What the actions do not change, read once for all levels of a chain.
  std::map<KID, std::unordered_map<TID, std::vector<TID>>> reverse_;
  // A std::map keeps references to its elements valid while others are added. children() and run()
  // rely on this, as they hold a Key while further keys are read.
  std::map<KID, Key> keys_;
  std::map<RID, std::vector<KID>> children_;
  std::map<std::pair<RID, AID>, CID> bases_;
  std::map<RID, std::vector<EID>> atts_;
};

const Key& Actions::key(KID k) {
  auto it = keys_.find(k);
  if (it == keys_.end()) it = keys_.emplace(k, read_key(0, k)).first;
  return it->second;
}

CID Actions::basis(RID trig, AID att) {
  auto it = bases_.find({trig, att});
  // A result of 0 is cached too, so a missing dependency is not searched for again.
  if (it == bases_.end()) it = bases_.emplace(std::pair{trig, att}, view_basis(trig, att)).first;
  return it->second;
}

const std::vector<EID>& Actions::atts_of(RID rel) {
  auto it = atts_.find(rel);
  if (it == atts_.end()) {
    Temp atts;
    rel_atts(atts, 0, rel);
    it = atts_.emplace(rel, members(atts)).first;
  }
  return it->second;
}

const std::vector<KID>& Actions::children(RID rel) {
  auto it = children_.find(rel);
  if (it != children_.end()) return it->second;
  std::vector<KID> v;
  for (KID k : all_keys(0)) {
    const Key& fk = key(k);
    // The foreign test comes first because fk.ref is followed only for foreign keys. The result is
    // cached under the referenced relation, not the one that holds the foreign key.
    if (!fk.foreign() || key(fk.ref).rel != rel) continue;
    if (immediatef_ && fk.deferred) continue;
    if (enabledf_ && !fk.enabled) continue;
    v.push_back(k);
  }
  return children_.emplace(rel, std::move(v)).first->second;
}

// Narrows the search to tuples that may reference pktups. The index is used only for tuples
// without a recorded change to the key; changed ones are all included. The result may be too wide,
// as match() still compares the values.
std::vector<TID> Actions::candidates(const Key& fk, const std::vector<TID>& pktups) {
  const CID mask = mask_of(0, fk.rel);
  Temp changed;
  const AID chatt = rrefact_in_stmt() ? ATT_REL_STMTCHS : ATT_REL_CHANGES;
  for (AID a : fk.atts)
    if (const CID c = ent(0, chatt, a); c != 0) rcol_setop(changed, changed, c, RREFACT_SETOP_UNION);
  // Drops changed tuples that are no longer in the relation.
  rcol_setop(changed, changed, mask, RREFACT_SETOP_INTERSECT);
  std::vector<TID> out = members(changed);
  const CID nmask = fk.fkndx == 0 ? 0 : mask_of(0, fk.fkndx);
  const EID ver = fk.fkndx == 0 ? 0 : v0(rel_info_i(0, fk.fkndx, WHAT_REL_REL_VERS));
  Temp unchanged;
  if (nmask != 0) rcol_setop(unchanged, nmask, changed, RREFACT_SETOP_DIFF);
  // Without a usable index, or with nothing unchanged in it, each tuple of the relation is a
  // candidate.
  if (nmask == 0 || ver == 0 || ent(0, VER_REL_FORCEFULLBITS, ver) != 0 || rcol_empty(unchanged))
    return members(mask);
  auto it = reverse_.find(fk.key);
  if (it == reverse_.end()) {
    Temp natts;
    rel_atts(natts, 0, fk.fkndx);
    const CID ncol = rrefact_att_col(rcol_first(natts));
    // The index leads from referencing to referenced tuple; this turns it round. If tuples 5 and 7
    // both point to 2, rev[2] becomes {5, 7}. Entries of 0 point nowhere and are left out.
    std::unordered_map<TID, std::vector<TID>> rev;
    for (TID t : members(unchanged))
      if (const EID p = at(ncol, t); p != 0) rev[p].push_back(t);
    it = reverse_.emplace(fk.key, std::move(rev)).first;
  }
  // The reversed index is kept for the whole call, while earlier actions may have changed or
  // deleted tuples in it. The tests against mask and changed leave those out; changed tuples still
  // in the relation are already in out.
  for (TID p : pktups)
    if (const auto r = it->second.find(p); r != it->second.end())
      for (TID t : r->second)
        if (in(mask, t) && !in(changed, t)) out.push_back(t);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// A hash join on old key values: referenced tuples are grouped by key, then each candidate looks
// up its own. A null in any part excludes the tuple, so a key (3, 0) matches nothing.
int Actions::match(const Key& fk, const std::vector<TID>& pktups, const std::vector<TID>& cands,
                   std::vector<Match>& rows) {
  const size_t na = fk.atts.size();
  struct Hash {
    size_t operator()(const std::vector<EID>& v) const {
      // The order of the parts counts. Where the element hash is the identity, {1, 2} gives
      // 1000001 and {2, 1} gives 2000007. Equal hashes do no harm, since the map also compares the
      // vectors.
      size_t h = 0;
      for (EID e : v) h = h * 1000003u ^ std::hash<EID>{}(e);
      return h;
    }
  };
  std::unordered_map<std::vector<EID>, std::vector<TID>, Hash> by_val;
  std::vector<CID> pcols(na), bases(na), fcols(na);
  for (size_t i = 0; i < na; i++) {
    pcols[i] = pre_stmt_col(fk.refs[i]);
    bases[i] = basis(fk.trig, fk.refs[i]);
    fcols[i] = pre_stmt_col(fk.atts[i]);
  }
  std::vector<EID> k(na);
  for (TID p : pktups) {
    bool null = false;
    for (size_t i = 0; i < na; i++) {
      // A value held in the trigger relation's basis column takes precedence over the one from
      // before the statement.
      const EID old = at(bases[i], p);
      null |= (k[i] = old != 0 ? old : at(pcols[i], p)) == 0;
    }
    if (!null) by_val[k].push_back(p);
  }
  if (interrupted()) return E_INTERRUPTED;
  for (TID f : cands) {
    bool null = false;
    for (size_t i = 0; i < na; i++) null |= (k[i] = at(fcols[i], f)) == 0;
    if (null) continue;
    if (const auto it = by_val.find(k); it != by_val.end())
      for (TID p : it->second) rows.push_back({f, p});
  }
  return 0;
}

// Removes from tups those the statement has already changed in fkatt, provided they hold val; a
// different value is a conflict. If tuple 4 was already set to 9, a second action setting 9 skips
// it and one setting 8 gives REL_CONFLICT. As callers record only what remains, a cycle of
// updating keys comes to rest. On a conflict tups is left as it was.
int Actions::repeated_update(AID fkatt, std::vector<TID>& tups, EID val) {
  const CID stmt = ent(0, ATT_REL_STMTCHS, fkatt);
  if (stmt == 0) return 0;
  const CID col = rrefact_att_col(fkatt);
  std::vector<TID> keep;
  for (TID t : tups) {
    if (!in(stmt, t)) {
      keep.push_back(t);
      continue;
    }
    if (at(col, t) != val) return REL_CONFLICT;
  }
  tups.swap(keep);
  return 0;
}

int Actions::assign(const Key& fk, const std::vector<TID>& tups, const std::vector<AID>& atts, EID val) {
  if (tups.empty()) return 0;
  // RPAIRS ends in a variable number of pairs, so it is laid out in a byte buffer sized for atts;
  // each attribute gets the same val.
  std::vector<std::byte> buf(rpairs_size(static_cast<ARG>(atts.size())));
  auto* pairs = reinterpret_cast<RPAIRS*>(buf.data());
  pairs->argc = static_cast<ARG>(atts.size());
  pairs->what = 273;
  for (size_t i = 0; i < atts.size(); i++) pairs->pairs[i] = RPAIR{atts[i], val, 0, 0, 0, 0};
  Temp sel;
  add_all(sel, tups);
  return rel_assign_and_change(fk.rel, sel, 0, pairs, RREFACT_ALLOC_VERSIONED, 0);
}

// One foreign key's action for the changed referenced tuples; fk_changes
// gets the referencing tuples it changed, by attribute.
int Actions::one(const Key& fk, const KeyChanges& pk_changes, bool deletef, KeyChanges& fk_changes) {
  const ARG action = deletef ? fk.on_delete : fk.on_update;
  if (action == RREFACT_NO_ACTION) return 0;
  std::vector<TID> pktups;
  // A change to any attribute of a composite key puts the tuple in the list, even if the other
  // attributes stayed the same.
  for (AID a : fk.refs)
    if (const auto it = pk_changes.find(a); it != pk_changes.end()) pktups = sorted_union(pktups, it->second);
  if (pktups.empty()) return 0;
  const std::vector<TID> cands = candidates(fk, pktups);
  {
    // Recorded before the return for no candidates, because finding none is also a read: a
    // referencing tuple committed meanwhile could alter the outcome. The referencing attributes
    // count as read whole, the referenced ones only for the changed tuples.
    Temp ps;
    add_all(ps, pktups);
    for (size_t i = 0; i < fk.atts.size(); i++) {
      rel_readset_i(fk.atts[i], 0, 0, RREFACT_READ_ATT);
      rel_readset_i(fk.refs[i], ps, 0, RREFACT_READ_TUPLES);
    }
  }
  if (cands.empty()) return 0;
  std::vector<Match> rows;
  if (const int rc = match(fk, pktups, cands, rows); rc < 0) return rc;
  std::vector<TID> ftups;
  for (const Match& m : rows) ftups.push_back(m.fk);
  std::sort(ftups.begin(), ftups.end());
  ftups.erase(std::unique(ftups.begin(), ftups.end()), ftups.end());
  if (ftups.empty()) return 0;
  {
    Temp fs;
    add_all(fs, ftups);
    for (AID a : fk.atts) rel_readset_i(a, fs, 0, RREFACT_READ_TUPLES);
  }
  // The referencing tuples matched to the referenced tuples of sel.
  const auto referencing = [&](const std::vector<TID>& sel) {
    // sel must be ascending for the binary search.
    std::vector<TID> v;
    for (const Match& m : rows)
      if (std::binary_search(sel.begin(), sel.end(), m.pk)) v.push_back(m.fk);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  };
  // Merges rather than replaces, since a cascade records the same attribute once per new value.
  const auto record = [&](AID a, const std::vector<TID>& ts) { fk_changes[a] = sorted_union(fk_changes[a], ts); };
  switch (action) {
    case CASCADE:
      if (deletef) {
        Temp sel;
        add_all(sel, ftups);
        const EID otype = v0(rel_info_i(0, fk.rel, WHAT_REL_REL_OTYPES));
        if (const int rc = rel_delete_and_change(fk.rel, sel, 0, (otype & OT_ANY_PERMANENT) == 0 ? 1 : 0); rc < 0)
          return rc;
        // A deleted tuple loses all its values, so the deletion is recorded under each attribute;
        // whichever of them the next level's keys reference, they find it.
        for (AID a : atts_of(fk.rel)) record(a, ftups);
        return 0;
      }
      // Only attributes whose referenced value changed are updated, with one assignment per
      // distinct new value. If referenced tuples 1 and 2 now hold 7 and tuple 3 is null, the
      // tuples referencing 3 get 0 first, then those referencing 1 and 2 get 7.
      for (size_t i = 0; i < fk.atts.size(); i++) {
        const auto it = pk_changes.find(fk.refs[i]);
        if (it == pk_changes.end() || it->second.empty()) continue;
        // The changed referenced tuples by their new value (0: now null).
        std::map<EID, std::vector<TID>> by_new;
        const CID pcol = rrefact_att_col(fk.refs[i]);
        for (TID p : it->second) by_new[at(pcol, p)].push_back(p);
        for (const auto& [val, ps] : by_new) {
          if (interrupted()) return E_INTERRUPTED;
          std::vector<TID> fs = referencing(ps);
          if (const int rc = repeated_update(fk.atts[i], fs, val); rc < 0) return rc;
          record(fk.atts[i], fs);
          if (const int rc = assign(fk, fs, {fk.atts[i]}, val); rc < 0) return rc;
        }
      }
      return 0;
    case SET_NULL: {
      std::vector<TID> fs = ftups;
      // All attributes of the key become null, not just those whose referenced value changed. The
      // checks finish before the single assignment, so a conflict leaves this key's tuples
      // untouched.
      for (AID a : fk.atts)
        if (const int rc = repeated_update(a, fs, 0); rc < 0) return rc;
      for (AID a : fk.atts) record(a, fs);
      return assign(fk, fs, fk.atts, 0);
    }
    case RREFACT_SET_DEFAULT:
      for (size_t i = 0; i < fk.atts.size(); i++) {
        const auto it = pk_changes.find(fk.refs[i]);
        if (it == pk_changes.end() || it->second.empty()) continue;
        std::vector<TID> ps(it->second);
        std::sort(ps.begin(), ps.end());
        std::vector<TID> fs = referencing(ps);
        const AID a = fk.atts[i];
        // The attribute's own default wins, then the domain's; with neither, def stays 0 and the
        // action sets null. Both are recorded as read even when unset or not used, because a
        // change to either could alter the choice.
        EID def = v0(rel_info_i(0, a, WHAT_ATT_REL_DEFAULTS));
        rel_readset_i(ATT_REL_DEFAULTS, 0, a, RREFACT_READ_TUPLES);
        if (const DID d = v0(rel_info_i(0, a, WHAT_ATT_REL_DOMS)); d != 0) {
          rel_readset_i(DOM_REL_DEFAULTS, 0, d, RREFACT_READ_TUPLES);
          if (def == 0) def = v0(rel_info_i(0, d, WHAT_DOM_REL_DEFAULTS));
        }
        if (const int rc = repeated_update(a, fs, def); rc < 0) return rc;
        record(a, fs);
        if (const int rc = assign(fk, fs, {a}, def); rc < 0) return rc;
      }
      return 0;
    default: return RPU_E_NOT_ALLOWED;
  }
}

// Depth first, as the chain of keys runs: a key's action, then everything
// its changes set off, then the next key; the first failure ends it all.
int Actions::run(std::vector<KID> fkeys, KeyChanges pk_changes, bool deletef) {
  // The last frame is the deepest level. A key whose action changed something pushes a frame for
  // the keys referencing its relation, and that frame is finished before the next key here is
  // taken.
  std::vector<Frame> work;
  work.push_back(Frame{std::move(fkeys), 0, std::move(pk_changes), deletef});
  while (!work.empty()) {
    Frame& f = work.back();
    if (f.next == f.fkeys.size()) {
      work.pop_back();
      continue;
    }
    const Key& fk = key(f.fkeys[f.next++]);
    KeyChanges fk_changes;
    if (const int rc = one(fk, f.changes, f.deletef, fk_changes); rc < 0) return rc;
    bool changed = false;
    // An attribute can be recorded with an empty list when its tuples already held the value, so
    // the lists are tested and not the map. This is what ends a cycle.
    for (const auto& [a, ts] : fk_changes) changed |= !ts.empty();
    if (!changed) continue;
    // Only a cascaded delete goes on as a delete. After SET NULL or SET DEFAULT the tuples still
    // exist, so the next level follows its on_update action.
    const bool cascaded_delete = f.deletef && fk.on_delete == CASCADE;
    std::vector<KID> next = children(fk.rel);  // a copy: the frame owns its list
    // push_back may move the frames, so f must not be used after this.
    if (!next.empty()) work.push_back(Frame{std::move(next), 0, std::move(fk_changes), cascaded_delete});
  }
  return 0;
}

}  // namespace

int rel_triggered_actions_i(const std::vector<KID>& fkeys, const KeyChanges& pk_changes, BOOL immediatef,
                            BOOL enabledf, BOOL deletef) {
  // The caches last for this one call, so a later call reads keys and indexes afresh.
  Actions a(immediatef != 0, enabledf != 0);
  return a.run(fkeys, pk_changes, deletef != 0);
}

// Walks the same graph of keys as the actions do, whatever the data, and takes shared access to
// the relations involved. visited is both input and output: keys already in it are skipped, and
// the first refused access ends the walk with its code.
int rel_triggered_access(const std::vector<KID>& fkeys, std::vector<KID>& visited, BOOL immediatef, BOOL enabledf) {
  // Reversed because keys are taken from the back, so the first of fkeys is handled first.
  std::vector<KID> todo(fkeys.rbegin(), fkeys.rend());
  std::vector<RID> rels;
  while (!todo.empty()) {
    const KID k = todo.back();
    todo.pop_back();
    if (std::find(visited.begin(), visited.end(), k) != visited.end()) continue;
    const Key fk = read_key(0, k);
    for (RID r : {fk.fkndx, fk.trig, fk.rel})
      if (r != 0)
        if (const int rc = rel_access_rel_and_deps(r, REL_ACC_SHARED); rc < 0) return rc;
    visited.push_back(k);
    // Several keys can belong to one relation; the keys that reference it are gathered only once.
    if (std::find(rels.begin(), rels.end(), fk.rel) != rels.end()) continue;
    rels.push_back(fk.rel);
    for (KID c : all_keys(0)) {
      const Key ck = read_key(0, c);
      if (!ck.foreign() || read_key(0, ck.ref).rel != fk.rel) continue;
      if ((immediatef && ck.deferred) || (enabledf && !ck.enabled)) continue;
      // A key can still be queued twice before it is visited; the test after pop_back catches
      // that.
      if (std::find(visited.begin(), visited.end(), c) == visited.end()) todo.push_back(c);
    }
  }
  return 0;
}

// Builds the first level's changes for run(): by referenced attribute, the tuples whose old value
// is gone, through deletion or through update as deletef asks.
KeyChanges rel_referenced_changes(const Key& fk, bool deletef) {
  KeyChanges out;
  const Key pk = read_key(0, fk.ref);
  const CID pmask = mask_of(0, pk.rel);
  for (AID a : fk.refs) {
    // The referenced tuples with an old value: changed in the statement, or
    // recorded by the trigger relation since its last refresh.
    Temp tups;
    if (rrefact_in_stmt())
      if (const CID c = ent(0, ATT_REL_STMTCHS, a); c != 0) rcol_setop(tups, tups, c, RREFACT_SETOP_UNION);
    const CID basis = view_basis(fk.trig, a);
    if (basis != 0) {
      Temp present;
      rcol_exist(present, basis, 49);
      rcol_setop(tups, tups, present, RREFACT_SETOP_UNION);
    }
    const CID pre = pre_stmt_col(a), cur = rrefact_att_col(a);
    std::vector<TID> v;
    for (TID t : members(tups)) {
      const EID bv = at(basis, t), old = bv != 0 ? bv : at(pre, t);
      // Nothing can reference a null, so a tuple without an old value is of no concern.
      if (old == 0) continue;
      const bool live = in(pmask, t);
      // With old value 5, a tuple now holding 7 counts as an update and one no longer in the
      // relation as a deletion. One that was changed and is back at 5 counts as neither.
      if (deletef ? !live : (live && at(cur, t) != old)) v.push_back(t);
    }
    // Unchanged attributes get no entry, which one() reads as nothing to do for them.
    if (!v.empty()) out[a] = std::move(v);
  }
  return out;
}
