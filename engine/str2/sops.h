// String domains: a value set VSV (the value store, compound of VUV, SDV,
// LOV) and an index VXV (compound of the collation number and the trie's
// depths, SELparent, CTRparent), their creation and opening, the switch to
// AES keying, and the collation tables a domain compares by.
#pragma once

#include <cstdint>

#include "engine/cmp/cmp.h"
#include "engine/sort/sort.h"
#include "engine/str2/vsval.h"

// Wildcard codes of a search criterion: exactly one character / any run.
constexpr uint8_t STR_WILD1 = 4;
constexpr uint8_t STR_WILDN = 5;

// The open handles of one domain.
struct VSET {
  VID VUV, LOV, SDV;                 // children 1, 3, 2 of VSV; null without a value set
  VID depths, CTRparent, SELparent;  // children 2, 4, 3 of VXV; null without an index
  uint32_t mty_str;                  // 1 when value id 1 is the empty string
  uint32_t collation;                // child 1 of VXV
};

// An empty domain of collation ctn (0 to 5) in two empty registers: the
// empty trie and the empty value store with key word bit_count.
void str_create(CVID VSV, CVID VXV, UINT ctn, UINT bit_count);
// Opens the children of either vector (each may be null) into vecs.
void str_get(VSET* vecs, VMREG* VSV, VMREG* VXV);
void str_free(VSET* vecs);
// Looks up (what 1) or inserts (what 2) cnt values: ELIDs[i] gets the id of
// valary[ndxp[i]] (0 null or not found, k an existing id, -k an id the
// batch added, at its first occurrence). The batch ascends in collation
// order, nulls and empty strings first. A value over the store's limit for
// its key mode refuses the whole batch with VS_TOOLONG, nothing changed;
// else 0. An AES-keyed store's key rides in VSV's key slot (vvalue).
int str_insert(int64_t* ELIDs, VMREG* VSV, VMREG* VXV, const VAL* valary, const UINT* ndxp, UINT cnt, UINT what);
// One zero entry of targ (a map or compound indexed by value id) at every
// id that the insertion's ELIDs made, the following entries shifted.
void str_extend_vec(CVID targ, const int64_t* ELIDs, UINT cnt);
// Marks the domain's data vector AES-keyed; for a domain without values.
void str_encrypt(CVID VSV);
UINT str_coltabnum(CVID VXV);
const uint8_t* str_coltab(CVID VXV);
const uint8_t* str_lcasetab(CVID VXV);
const uint8_t* str_ucasetab(CVID VXV);
// 1 when the criterion is not empty and begins with a wildcard code.
UINT str_lwc(const VSVAL* crit);
