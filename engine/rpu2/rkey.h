// What the key units share: a key's row read whole, and small selection
// helpers over the key relations.
#pragma once

#include <map>
#include <vector>

#include "engine/rpu2/rpuint.h"

namespace rkey {

inline EID v0(EID v) { return v != RPU_UNSET && !rpu_is_status(v) ? v : 0; }
inline int code(EID v) { return static_cast<int>(static_cast<int64_t>(v)); }
inline EID status(int rc) { return static_cast<EID>(static_cast<int64_t>(rc)); }
inline CID col_of(GID gen, AID sysatt) { return v0(rel_info_i(gen, sysatt, WHAT_ATT_REL_COLS)); }
inline CID mask_of(GID gen, RID rel) { return v0(rel_info_i(gen, rel, WHAT_REL_REL_MASKS)); }
inline EID ent(GID gen, AID sysatt, EID obj) {
  const CID c = col_of(gen, sysatt);
  return c == 0 ? 0 : v0(rcol_ent1(c, obj));
}
inline bool in(CID sel, EID obj) { return sel != 0 && v0(rcol_ent1(sel, obj)) != 0; }

using Temp = RelTempSel;

// The tuples of sel in ascending order.
std::vector<EID> members(CID sel);
// The values (0 for null) of attribute att on tups, the members of sel.
std::vector<EID> values_in(AID att, CID sel, const std::vector<EID>& tups);
inline void add_all(CID dst, const std::vector<EID>& objs) {
  for (EID o : objs) rcol_ass1(dst, o, 1);
}

struct Key {
  KID key = 0;
  RID rel = 0;   // the key's relation (the referencing one of a foreign key)
  KID ref = 0;   // the referenced key of a foreign key
  bool nnull = false, unique = false, enabled = false, deferred = false, deferrable = false;
  bool initially = false, stmtch = false;
  ARG on_update = 0, on_delete = 0;
  RID fkndx = 0, trig = 0;
  std::vector<AID> atts;  // own attributes in key-attribute order
  std::vector<AID> refs;  // referenced attributes, pairwise (foreign keys)
  bool foreign() const { return ref != 0; }
};
Key read_key(GID gen, KID key);

// The counting step of the uniqueness check: with counts the distinct values
// (a null counting as one) of each key attribute over n tuples, whether
// duplicates are certain.
bool duplicates_certain(const std::vector<uint64_t>& counts, uint64_t n);
// Whether the rows (one vector per attribute, all of one length) are
// pairwise different.
bool tuples_unique(const std::vector<std::vector<EID>>& vals);
// The same over each attribute's dense ranks and their counts (consumed).
bool ranks_unique(std::vector<std::vector<uint64_t>>& ranks, const std::vector<uint64_t>& counts);
// The keys of KEY_REL's mask in gen.
std::vector<KID> all_keys(GID gen);
bool no_keys();

}  // namespace rkey

// Changed tuples by attribute, ascending.
namespace rkey {
using KeyChanges = std::map<AID, std::vector<TID>>;
}
// The referential actions of the foreign keys fkeys for the referenced
// tuples pk_changes (deletef: deleted, else updated), and of the keys their
// changes reach in turn: 0, -10701, -10101 for an unknown action, -803.
int rel_triggered_actions_i(const std::vector<KID>& fkeys, const rkey::KeyChanges& pk_changes, BOOL immediatef,
                            BOOL enabledf, BOOL deletef);
// Shared access for everything the actions of fkeys may reach; visited
// gets the foreign keys on the way. 0 or the first refusal.
int rel_triggered_access(const std::vector<KID>& fkeys, std::vector<KID>& visited, BOOL immediatef, BOOL enabledf);
// The referenced tuples of fk with an old value that are now deleted
// (deletef) or hold another value, by referenced attribute.
rkey::KeyChanges rel_referenced_changes(const rkey::Key& fk, bool deletef);

// The changed tuples of key's relation to check (cpg 0: since the
// transaction's start): 0 none, 1 some key attributes changed, 2 all
// tuples or every key attribute.
UINT rel_select_changes(CID changes, GID cpg, KID key);
// 0 or -10701 with 490 recorded (chcheck: the changed tuples only).
int rel_not_null_check(KID key, BOOL chcheck);
// 0 or -10701 with 491 recorded.
int rel_uniqueness_check(GID cpg, KID key, BOOL genf, BOOL restrictf);
