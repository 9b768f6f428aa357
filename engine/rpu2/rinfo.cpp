// Connection environments and the information lookup: which generation a
// connection works in, the columns of its system attributes and masks, and
// the answer of an information code from the constants, the environment and
// the system columns.
#include <cstring>
#include <new>
#include <unordered_map>

#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

// These four relations do not depend on a generation: rel_env_update takes their masks from
// rel_mask_col instead of the generation's mask column, and constant_answer fixes their otype at
// 1.
bool rinfo_is_global_rel(EID r) { return r == STATE_REL || r == GEN_REL || r == TRAN_REL || r == VER_REL; }
// The range test comes first, so rel_sysatt_otype is asked only about system attributes. A global
// attribute's id is also the id of its column, which is why lookups use it without reading a
// generation.
bool is_global_att(EID a) { return a >= 1 && a <= RPU_NSYSATTS && rel_sysatt_otype(a) == 1; }
bool is_pergen_rel(EID r) { return r >= 1 && r <= RPU_NSYSRELS && !rinfo_is_global_rel(r); }

// The environment's column member of a system attribute, or null.
CID* att_col_slot(RPU_ENV* e, AID a) {
  // set_all_unset, rel_env_copy and rel_env_update walk the attribute ids and skip null slots. A
  // new column member therefore needs a case here, or it is neither reset, copied nor refreshed.
  switch (a) {
    case ATT_REL_COLS: return &e->ar_cols;
    case ATT_REL_OTYPES: return &e->ar_otypes;
    case ATT_REL_CHANGES: return &e->ar_changes;
    case ATT_REL_ALLBITS: return &e->ar_allbits;
    case ATT_REL_OLD_COLS: return &e->ar_old_cols;
    case ATT_REL_STMTCHS: return &e->ar_stmtchs;
    case ATT_REL_TREADS: return &e->ar_treads;
    case ATT_REL_VREADEQS: return &e->ar_vreadeqs;
    case ATT_REL_DEFAULTS: return &e->ar_defaults;
    case REL_REL_OTYPES: return &e->rr_otypes;
    case REL_REL_MASKS: return &e->rr_masks;
    case REL_REL_TRANGARBS: return &e->rr_trangarbs;
    case REL_REL_MASKCHS: return &e->rr_maskchs;
    case REL_REL_LOADBITS: return &e->rr_loadbits;
    case REL_REL_VERS: return &e->rr_vers;
    case DOM_REL_DEFAULTS: return &e->dr_defaults;
    default: return nullptr;
  }
}

CID* rel_mask_slot(RPU_ENV* e, RID r) {
  switch (r) {
    case ATT_REL: return &e->ar_mask;
    case REL_REL: return &e->rr_mask;
    case DOM_REL: return &e->dr_mask;
    case CON_REL: return &e->cr_mask;
    case KATT_REL: return &e->kar_mask;
    case KEY_REL: return &e->kr_mask;
    case NDX_REL: return &e->nr_mask;
    case MVD_REL: return &e->mvd_mask;
    default: return nullptr;
  }
}

// Keyed by the attribute that changes: rel_env_update fills the slot from tuple a of the
// generation's ATT_REL_CHANGES column, and code 311 reads it.
CID* change_slot(RPU_ENV* e, AID a) {
  switch (a) {
    case ATT_REL_CHANGES: return &e->ar_changes_change;
    case ATT_REL_TREADS: return &e->ar_treads_change;
    case ATT_REL_VREADEQS: return &e->ar_vreadeqs_change;
    case REL_REL_MASKCHS: return &e->rr_maskchs_change;
    default: return nullptr;
  }
}

// Filled from tuple a of the generation's ATT_REL_TREADS column and read through code 313.
CID* readset_slot(RPU_ENV* e, AID a) {
  switch (a) {
    case REL_REL_MASKS: return &e->rr_reads_att;
    case ATT_REL_COLS: return &e->ar_reads_att;
    case DOM_REL_COLS: return &e->dr_reads_att;
    default: return nullptr;
  }
}

// The flag is 1 when the relation's mask exists and is empty. A missing mask gives 0, so 0 does
// not prove that the relation has tuples.
EID* empty_flag(RPU_ENV* e, RID r) {
  switch (r) {
    case KEY_REL: return &e->kr_empty_mask;
    case NDX_REL: return &e->nr_empty_mask;
    case VER_REL: return &e->vr_empty_mask;
    case CON_REL: return &e->cr_empty_mask;
    default: return nullptr;
  }
}

// Tuple t of col, 0 without a column or for a status.
EID ent_or0(CID col, TID t) {
  // Turning a missing column or a status into 0 lets reads be chained: if the generation has no
  // seed column, the next read gets column 0 and gives 0 too. The caller cannot tell a failure
  // from a stored 0.
  if (col == 0 || rpu_is_status(col)) return 0;
  const EID v = rcol_ent1(col, t);
  return rpu_is_status(v) ? 0 : v;
}

// RPU_UNSET means not known yet, while 0 is a valid answer meaning no column. Lookups go on to
// other sources on the first and stop at the second.
void set_all_unset(RPU_ENV* e) {
  for (AID a = 1; a <= RPU_NSYSATTS; a++) {
    if (CID* s = att_col_slot(e, a)) *s = RPU_UNSET;
    if (CID* s = change_slot(e, a)) *s = RPU_UNSET;
    if (CID* s = readset_slot(e, a)) *s = RPU_UNSET;
  }
  for (RID r = 1; r <= RPU_NSYSRELS; r++)
    if (CID* s = rel_mask_slot(e, r)) *s = RPU_UNSET;
}


// ---- the object caches ----
struct CacheView {
  // Holds n + 1 entries: the n bucket heads, then the head of the free list at tab[n]. Entries are
  // node indexes, and an index of n or more ends a chain.
  UINT* tab;
  // Kept as bytes because node sizes differ by relation; node_at steps by stride.
  char* nodes;
  size_t stride;
  UINT n;
};

bool cache_view(RPU_ENV* e, RID rel, CacheView* v) {
  switch (rel) {
    case REL_REL: *v = {e->rel_rel_hashtab, reinterpret_cast<char*>(e->rel_rels), sizeof(REL_REL_NODE), RPU_NREL_NODES}; return true;
    case ATT_REL: *v = {e->rel_att_hashtab, reinterpret_cast<char*>(e->rel_atts), sizeof(REL_ATT_NODE), RPU_NATT_NODES}; return true;
    case DOM_REL: *v = {e->rel_dom_hashtab, reinterpret_cast<char*>(e->rel_doms), sizeof(REL_DOM_NODE), RPU_NDOM_NODES}; return true;
    case VER_REL: *v = {e->rel_ver_hashtab, reinterpret_cast<char*>(e->rel_vers), sizeof(REL_VER_NODE), RPU_NVER_NODES}; return true;
    case KEY_REL: *v = {e->rel_key_hashtab, reinterpret_cast<char*>(e->rel_keys), sizeof(REL_KEY_NODE), RPU_NKEY_NODES}; return true;
    default: return false;
  }
}

// Every node is a UINT pnext then EIDs: the key and the cached values.
struct NodeHead {
  // Links a node either into its bucket's chain or into the free list, not both at once.
  UINT pnext;
  EID key;
};
NodeHead* node_at(const CacheView& v, UINT i) { return reinterpret_cast<NodeHead*>(v.nodes + i * v.stride); }
EID* node_vals(const CacheView& v, UINT i) { return &node_at(v, i)->key + 1; }
// Counts the EIDs after the key. This holds only while a node type is made of the head and EID
// members.
size_t node_nvals(const CacheView& v) { return (v.stride - sizeof(NodeHead)) / sizeof(EID); }

// The member of a node that caches what, or null.
EID* node_member(RID rel, void* node, ARG what) {
  // Codes 286, 317, 264 and 349 return the node's key itself, so finding a node answers that its
  // object exists. Writing another value there would break the chain search.
  switch (rel) {
    case REL_REL: {
      auto* n = static_cast<REL_REL_NODE*>(node);
      if (what == 286) return &n->rel;
      if (what == 273) return &n->otype;
      if (what == 276 || what == 353) return &n->mask;
      if (what == 287) return &n->ver;
      return nullptr;
    }
    case ATT_REL: {
      auto* n = static_cast<REL_ATT_NODE*>(node);
      if (what == 317) return &n->att;
      if (what == 305) return &n->otype;
      if (what == 306) return &n->col;
      if (what == 308) return &n->dom;
      if (what == 309) return &n->rel;
      return nullptr;
    }
    case DOM_REL: {
      auto* n = static_cast<REL_DOM_NODE*>(node);
      if (what == 264) return &n->dom;
      if (what == 257) return &n->otype;
      if (what == 258) return &n->col;
      return nullptr;
    }
    case KEY_REL: {
      auto* n = static_cast<REL_KEY_NODE*>(node);
      if (what == 349) return &n->key;
      if (what == 343) return &n->fkndx;
      if (what == 338) return &n->rel;
      if (what == 339) return &n->enabled;
      if (what == 342) return &n->deferred;
      return nullptr;
    }
    // VER_REL ends here as well: it has a table, but with no member for any code
    // rel_envinfo_xlate_usercache makes no nodes for it.
    default: return nullptr;
  }
}

// While the connection collects, only codes 309 and 258 may use the object caches. The
// environment's own members are consulted before this test and still answer.
bool gc_excluded(const RPU_ENV* e, ARG what) { return e->conn_gcing_mode != 0 && what != 309 && what != 258; }
// These are the codes for which node_member returns the key. Writers make the node but must not
// store a value through the pointer.
bool is_exist_code(ARG what) { return what == 264 || what == 286 || what == 317 || what == 349; }

// The answers fixed by the layout for system objects.
bool constant_answer(BINT rel, EID obj, ARG what, EID* out) {
  if (rel == REL_REL && obj >= 1 && obj <= RPU_NSYSRELS) {
    // The comma expression stores the answer and then returns true. Relation 3, for example, gives
    // 3 + 86 = 89 for code 275.
    if (what == 275) return *out = obj + 86, true;
    if (rinfo_is_global_rel(obj)) {
      if (what == 273) return *out = 1, true;
      if (what == 276) return *out = obj + 98, true;
      if (what == 277) return *out = 0, true;
    }
  }
  if (rel == ATT_REL && obj >= 1 && obj <= RPU_NSYSATTS) {
    if (what == 309) return *out = rel_sysatt_rel(obj), true;
    // A global attribute is its own column, so code 306 returns the id unchanged.
    if (is_global_att(obj)) {
      if (what == 305) return *out = 1, true;
      if (what == 306) return *out = obj, true;
      if (what == 311) return *out = 0, true;
    }
  }
  return false;
}

}  // namespace

RPU_ENV* rel_get_env() { return static_cast<RPU_ENV*>(col_envptr()); }

UINT rel_env_connid() {
  RPU_ENV* e = rel_get_env();
  return e ? e->dbc : 0;
}

// Makes the thread's environment and hands it to the column layer's session, which keeps the
// pointer until rel_env_fini deletes it. The slots are still unset afterwards; the caller follows
// with rel_env_update or rel_env_copy. A negative result means that no environment was installed.
int rel_env_init(UINT dbc) {
  auto* e = new (std::nothrow) RPU_ENV{};
  if (e == nullptr) return -1;
  // Zeroed tables are not empty ones: 0 is a valid node index, so the heads and links must be set
  // before the first lookup.
  for (RID r = 1; r <= RPU_NSYSRELS; r++) rel_env_init_cache(e, r);
  e->user_cache_outdatef = 0;
  set_all_unset(e);
  e->init_in_pri_otype = RPU_UNSET;
  e->dbc = dbc;
  e->conn_keep_access_f = 1;
  e->conn_quiet_f = 1;
  e->conn_rels_access = rcol_get_temp(18);
  e->conn_doms_access = rcol_get_temp(18);
  {
    // conns_locking_cols is shared between connections, so the marks for this connection's two
    // access columns change under mutex 34.
    RelLockGuard g(34);
    rcol_ass1(rdata.conns_locking_cols, e->conn_rels_access, 1);
    rcol_ass1(rdata.conns_locking_cols, e->conn_doms_access, 1);
  }
  const int rc = col_setenvptr(e);
  if (rc < 0) {
    rcol_remove_col(e->conn_rels_access, 1);
    rcol_remove_col(e->conn_doms_access, 1);
    delete e;
  }
  return rc;
}

void rel_env_fini() {
  RPU_ENV* e = rel_get_env();
  if (e == nullptr) return;
  {
    // The marks are cleared before the columns are removed, so conns_locking_cols does not name
    // columns that are gone.
    RelLockGuard g(34);
    rcol_ass1(rdata.conns_locking_cols, e->conn_rels_access, 0);
    rcol_ass1(rdata.conns_locking_cols, e->conn_doms_access, 0);
  }
  rcol_remove_col(e->conn_rels_access, 1);
  rcol_remove_col(e->conn_doms_access, 1);
  e->conn_rels_access = e->conn_doms_access = 0;
  // The session's pointer is cleared before the delete, so rel_get_env cannot hand out freed
  // memory.
  col_setenvptr(nullptr);
  delete e;
}

// Gives a parallel worker the generation, transaction and caches of old_env. The worker keeps its
// own dbc and its own two access columns: rel_env_fini removes those columns, so sharing them
// would remove them twice.
void rel_env_copy(RPU_ENV* old_env) {
  RPU_ENV* e = rel_get_env();
  if (e == nullptr || old_env == nullptr) return;
  e->gen = old_env->gen;
  e->gen_otype = old_env->gen_otype;
  e->tran_xtype = old_env->tran_xtype;
  e->tran_atype = old_env->tran_atype;
  e->tran = old_env->tran;
  e->tran_isolation = old_env->tran_isolation;
  e->tran_varybit = old_env->tran_varybit;
  e->tran_writebit = old_env->tran_writebit;
  e->init_in_pri_otype = old_env->init_in_pri_otype;
  e->conn_keep_access_f = old_env->conn_keep_access_f;
  e->conn_quiet_f = old_env->conn_quiet_f;
  e->conn_toeval = old_env->conn_toeval;
  // A worker neither collects nor started the load: with either flag it
  // could never detach.
  e->conn_gcing_mode = 0;
  e->conn_init_loading_f = 0;
  e->conn_intoe_f = 0;
  // An unset source leaves the target as it is; in an environment fresh from rel_env_init that is
  // unset too.
  const auto copy = [](CID* to, const CID* from) {
    if (to && from && *from != RPU_UNSET) *to = *from;
  };
  for (AID a = 1; a <= RPU_NSYSATTS; a++) {
    copy(att_col_slot(e, a), att_col_slot(old_env, a));
    copy(change_slot(e, a), change_slot(old_env, a));
    copy(readset_slot(e, a), readset_slot(old_env, a));
  }
  for (RID r = 1; r <= RPU_NSYSRELS; r++) {
    copy(rel_mask_slot(e, r), rel_mask_slot(old_env, r));
    if (EID* f = empty_flag(e, r)) *f = *empty_flag(old_env, r);
  }
  // Plain copies work because nodes are linked by index, not by address. Tables and node arrays
  // must be copied together, since the heads index into the arrays.
  std::memcpy(e->rel_att_hashtab, old_env->rel_att_hashtab, sizeof e->rel_att_hashtab);
  std::memcpy(e->rel_rel_hashtab, old_env->rel_rel_hashtab, sizeof e->rel_rel_hashtab);
  std::memcpy(e->rel_dom_hashtab, old_env->rel_dom_hashtab, sizeof e->rel_dom_hashtab);
  std::memcpy(e->rel_ver_hashtab, old_env->rel_ver_hashtab, sizeof e->rel_ver_hashtab);
  std::memcpy(e->rel_key_hashtab, old_env->rel_key_hashtab, sizeof e->rel_key_hashtab);
  std::memcpy(e->rel_atts, old_env->rel_atts, sizeof e->rel_atts);
  std::memcpy(e->rel_rels, old_env->rel_rels, sizeof e->rel_rels);
  std::memcpy(e->rel_doms, old_env->rel_doms, sizeof e->rel_doms);
  std::memcpy(e->rel_vers, old_env->rel_vers, sizeof e->rel_vers);
  std::memcpy(e->rel_keys, old_env->rel_keys, sizeof e->rel_keys);
}

// Makes gen the connection's generation and rereads what depends on it. Without forcef a call for
// the current generation changes nothing. A new environment already has generation 0, so its first
// update to 0 must be forced to replace the unset slots.
void rel_env_update(GID gen, BOOL forcef) {
  RPU_ENV* e = rel_get_env();
  if (e == nullptr) return;
  if (!forcef && e->gen == gen) return;
  // The seed column maps system attributes to their columns in this generation, so the masks,
  // changes and read sets are found through it. Generation 0 gives 0 here, and that 0 carries
  // through the reads below.
  const CID cols = gen ? ent_or0(GEN_REL_SEEDCOLS, gen) : 0;
  const CID masks = ent_or0(cols, REL_REL_MASKS);
  const CID treads = ent_or0(cols, ATT_REL_TREADS);
  const CID changes = ent_or0(cols, ATT_REL_CHANGES);
  for (AID a = 1; a <= RPU_NSYSATTS; a++) {
    if (CID* s = att_col_slot(e, a)) *s = ent_or0(cols, a);
    if (CID* s = change_slot(e, a)) *s = ent_or0(changes, a);
    if (CID* s = readset_slot(e, a)) *s = ent_or0(treads, a);
  }
  for (RID r = 1; r <= RPU_NSYSRELS; r++) {
    CID m = rinfo_is_global_rel(r) ? rel_mask_col(r) : ent_or0(masks, r);
    // Without a mask column even the global relations get mask 0, so generation 0 shows no
    // relation.
    if (masks == 0) m = 0;
    if (CID* s = rel_mask_slot(e, r)) *s = m;
    // Groups as (m != 0 && rcol_empty(m)) ? 1 : 0, so column 0 is not passed to rcol_empty.
    if (EID* f = empty_flag(e, r)) *f = m != 0 && rcol_empty(m) ? 1 : 0;
  }
  e->gen = gen;
  e->gen_otype = ent_or0(GEN_REL_OTYPES, gen);
  e->tran = gen ? ent_or0(GEN_REL_TRANS, gen) : 0;
  e->tran_xtype = ent_or0(TRAN_REL_XTYPES, e->tran);
  e->tran_atype = ent_or0(TRAN_REL_ATYPES, e->tran);
  e->tran_isolation = ent_or0(TRAN_REL_ISOLA, e->tran);
  e->tran_varybit = ent_or0(TRAN_REL_VARYBITS, e->tran);
  e->tran_writebit = ent_or0(TRAN_REL_WRITEBITS, e->tran);
  // Stays unset for generation 0, so a lookup falls through to the other sources instead of taking
  // 0 as the otype.
  e->init_in_pri_otype = gen ? ent_or0(e->rr_otypes, REL_REL) : RPU_UNSET;
  // Cached answers belong to the generation they were read in and must go with it. Only after this
  // may the outdated flag be cleared.
  for (RID r = 1; r <= RPU_NSYSRELS; r++) rel_env_init_cache(e, r);
  e->user_cache_outdatef = 0;
}

namespace {
// The environment's own member for what of obj, or null.
EID* env_member(RPU_ENV* e, GID gen, EID obj, ARG what) {
  // The array must follow the order of the codes: 395 - 391 = 4 selects conn_rels_access.
  if (what >= 391 && what <= 398) {
    EID* const conn[] = {&e->conn_gcing_mode, &e->conn_keep_access_f, &e->conn_quiet_f, &e->conn_init_loading_f,
                         &e->conn_rels_access, &e->conn_doms_access, &e->conn_toeval, &e->conn_intoe_f};
    return conn[what - 391];
  }
  // Object 0 stands for the connection's current transaction, and in the next block for its
  // current generation. Both blocks answer whatever gen was passed.
  if (obj == 0 || obj == e->tran) {
    switch (what) {
      case 225: return &e->tran_isolation;
      case 226: return &e->tran_xtype;
      case 227: return &e->gen;
      case 231: return &e->tran_atype;
      case 233: return &e->tran_varybit;
      case 234: return &e->tran_writebit;
      default: break;
    }
  }
  if (obj == 0 || obj == e->gen) {
    switch (what) {
      case 241: return &e->gen_otype;
      case 245: return &e->tran;
      case 247: return &e->gen;
      default: break;
    }
  }
  // The objects created in the primary stage share one otype member, so a write for one of them
  // changes the answer for the others.
  if ((what == 273 && rel_init_in_pri(obj)) || (what == 305 && obj <= RPU_NSYSATTS && rel_att_init_in_pri(obj)))
    return &e->init_in_pri_otype;
  // The slots below describe the environment's generation only; for another one the caller must
  // read the columns.
  if (gen != 0 && gen != e->gen) return nullptr;
  if (what == 276 && is_pergen_rel(obj)) return rel_mask_slot(e, obj);
  if (what == 290) return empty_flag(e, obj);
  if (obj >= 1 && obj <= RPU_NSYSATTS) {
    if (what == 306) return att_col_slot(e, obj);
    if (what == 311) return change_slot(e, obj);
    if (what == 313) return readset_slot(e, obj);
  }
  return nullptr;
}
}  // namespace

// Returns a pointer into the environment, or null when it has no place for the answer. The slot
// may still hold RPU_UNSET, so readers must test it. Use the pointer at once: a later insert or
// reset can reuse its node.
EID* rel_envinfo_xlate(RPU_ENV* e, GID gen, EID obj, ARG what, BOOL insertf) {
  if (EID* s = env_member(e, gen, obj, what)) return s;
  if (gen != 0 && gen != e->gen) return nullptr;
  if (gc_excluded(e, what)) return nullptr;
  return rel_envinfo_xlate_usercache(e, obj, what, insertf);
}

// Empties one cache and puts its nodes on the free list. With three nodes, the heads become 3, the
// free head 0, and the links 1, 2 and RPU_FREE_END. Relations without a cache are ignored.
void rel_env_init_cache(RPU_ENV* e, RID rel) {
  CacheView v;
  if (!cache_view(e, rel, &v)) return;
  for (UINT h = 0; h < v.n; h++) v.tab[h] = v.n;
  v.tab[v.n] = 0;
  for (UINT i = 0; i < v.n; i++) {
    NodeHead* n = node_at(v, i);
    n->pnext = i + 1 < v.n ? i + 1 : RPU_FREE_END;
    n->key = RPU_UNSET;
    EID* vals = node_vals(v, i);
    for (size_t k = 0; k < node_nvals(v); k++) vals[k] = RPU_UNSET;
  }
}

// With what 0 it finds the node of obj, with 1 it finds or adds it, and with 3 it unlinks it. The
// node returned by 3 is already on the free list with its key unset, so it serves only as a sign
// that something was removed.
void* rel_hashtab_op(RPU_ENV* e, RID rel, EID obj, ARG what) {
  CacheView v;
  if (e == nullptr || !cache_view(e, rel, &v)) return nullptr;
  // A modulo by a constant is a multiplication; by v.n it is a division.
  UINT h = 0;
  switch (rel) {
    case REL_REL: h = static_cast<UINT>(obj % RPU_NREL_NODES); break;
    case ATT_REL: h = static_cast<UINT>(obj % RPU_NATT_NODES); break;
    case DOM_REL: h = static_cast<UINT>(obj % RPU_NDOM_NODES); break;
    case VER_REL: h = static_cast<UINT>(obj % RPU_NVER_NODES); break;
    default: h = static_cast<UINT>(obj % RPU_NKEY_NODES); break;
  }
  UINT prev = v.n;  // none
  UINT cur = v.tab[h];
  for (;;) {
    // The end of the chain was reached without a match. An insert takes the first free node and
    // appends it here, behind prev or as the bucket's head.
    if (cur >= v.n) {
      if (what != 1) return nullptr;
      const UINT f = v.tab[v.n];
      // Nothing is evicted when the nodes run out; rel_envinfo_xlate_usercache reacts to this null
      // by emptying the cache.
      if (f >= v.n) return nullptr;
      NodeHead* n = node_at(v, f);
      v.tab[v.n] = n->pnext;
      n->pnext = RPU_FREE_END;
      EID* vals = node_vals(v, f);
      for (size_t k = 0; k < node_nvals(v); k++) vals[k] = RPU_UNSET;
      n->key = obj;
      if (prev < v.n)
        node_at(v, prev)->pnext = f;
      else
        v.tab[h] = f;
      return n;
    }
    NodeHead* n = node_at(v, cur);
    if (n->key == obj) {
      if (what == 3) {
        if (prev < v.n)
          node_at(v, prev)->pnext = n->pnext;
        else
          v.tab[h] = n->pnext;
        // The chain was led past the node above, before pnext is reused for the free list. The
        // unset key is what scans over the node arrays test to skip free nodes.
        n->pnext = v.tab[v.n];
        n->key = RPU_UNSET;
        v.tab[v.n] = cur;
      }
      return n;
    }
    // A node linked to itself would keep this loop running forever. Longer cycles are not
    // detected.
    if (n->pnext == cur) cor::error("Error in cache");
    prev = cur;
    cur = n->pnext;
  }
}

// With insertf it returns the member to be filled, even if unset, making the node when needed.
// Without it, only a known value is returned, so null means that the cache has no answer.
EID* rel_envinfo_xlate_usercache(RPU_ENV* e, EID obj, ARG what, BOOL insertf) {
  const BINT crel = rel_info_what_rel(what, 1);
  if (e == nullptr || e->user_cache_outdatef) return nullptr;
  // Of a system attribute only codes 305, 306, 308 and 309 may use the cache.
  if (crel == ATT_REL && obj >= 1 && obj <= RPU_NSYSATTS && what != 305 && what != 306 && what != 308 &&
      what != 309)
    return nullptr;
  if (crel == REL_REL && obj >= 1 && obj <= RPU_NSYSRELS && what != 273 && what != 276 && what != 287 &&
      what != 353)
    return nullptr;
  if (crel != REL_REL && crel != ATT_REL && crel != DOM_REL && crel != KEY_REL && crel != VER_REL) return nullptr;
  const RID rel = static_cast<RID>(crel);
  void* node = nullptr;
  if (insertf) {
    // A node is made only where the code has a member: a node made for
    // nothing would answer the object's existence.
    REL_KEY_NODE probe{};
    if (node_member(rel, &probe, what) == nullptr) return nullptr;
    node = rel_hashtab_op(e, rel, obj, 1);
    // A full cache is emptied as a whole and the insert repeated. Pointers obtained earlier from
    // this relation's nodes no longer hold their values.
    if (node == nullptr) {
      rel_env_init_cache(e, rel);
      node = rel_hashtab_op(e, rel, obj, 1);
    }
  } else {
    node = rel_hashtab_op(e, rel, obj, 0);
  }
  if (node == nullptr) return nullptr;
  EID* m = node_member(rel, node, what);
  if (m == nullptr || (!insertf && *m == RPU_UNSET)) return nullptr;
  return m;
}

// Stores an answer for the current generation, first choice being the environment's own member and
// then the object cache. A null e means the calling thread's environment.
void rel_env_update1(RPU_ENV* e, EID obj, EID ent, ARG what) {
  if (e == nullptr) e = rel_get_env();
  if (e == nullptr) return;
  if (EID* s = env_member(e, 0, obj, what)) {
    *s = ent;
    return;
  }
  if (gc_excluded(e, what)) return;
  // For an existence code making the node is the whole update; ent must not overwrite the key.
  if (EID* s = rel_envinfo_xlate_usercache(e, obj, what, 1); s && !is_exist_code(what)) *s = ent;
}

// Answers without reading a column: constants, then the environment's members, then the object
// cache. RPU_UNSET tells the caller to look further.
EID rel_env_lookup1(RPU_ENV* e, GID gen, EID obj, ARG what) {
  const BINT rel = rel_info_what_rel(what, 1);
  if (EID c; constant_answer(rel, obj, what, &c)) return c;
  if (e == nullptr) return what == 398 ? 0 : RPU_UNSET;
  if (EID* s = env_member(e, gen, obj, what); s && *s != RPU_UNSET) return *s;
  // Code 398 is not left unset: with no stored value it reads as 0.
  if (what == 398) return 0;
  if ((gen != 0 && gen != e->gen) || gc_excluded(e, what)) return RPU_UNSET;
  EID* s = rel_envinfo_xlate_usercache(e, obj, what, 0);
  return s ? *s : RPU_UNSET;
}

namespace {
// Writes the object caches alone, whereas rel_env_update1 prefers the environment's own members.
void update_cache(RPU_ENV* e, EID obj, EID ent, ARG what) {
  if (e == nullptr || e->user_cache_outdatef) return;
  if (EID* s = rel_envinfo_xlate_usercache(e, obj, what, 1); s && !is_exist_code(what)) *s = ent;
}
}  // namespace

// An answer from another generation is dropped, because cached nodes do not record which
// generation they came from.
void rel_env_update_cache(GID gen, EID obj, EID ent, ARG what) {
  RPU_ENV* e = rel_get_env();
  if (e != nullptr && (gen == 0 || gen == e->gen)) update_cache(e, obj, ent, what);
}

void rel_att_ass1_update_cache(AID datt, TID tup, EID val) {
  ARG what = 0;
  switch (datt) {
    case REL_REL_OTYPES: what = 273; break;
    case REL_REL_MASKS: what = 276; break;
    case REL_REL_MASKCHS: what = 277; break;
    case REL_REL_VERS: what = 287; break;
    case ATT_REL_RELS: what = 309; break;
    case ATT_REL_DOMS: what = 308; break;
    case ATT_REL_COLS: what = 306; break;
    case ATT_REL_OTYPES: what = 305; break;
    case ATT_REL_CHANGES: what = 311; break;
    case ATT_REL_TREADS: what = 313; break;
    case ATT_REL_VREADEQS: what = 314; break;
    case DOM_REL_COLS: what = 258; break;
    case DOM_REL_OTYPES: what = 257; break;
    case KEY_REL_RELS: what = 342; break;
    case KEY_REL_ENABLED: what = 338; break;
    case KEY_REL_DEFERRED: what = 339; break;
    case KEY_REL_FKNDXS: what = 343; break;
    case VER_REL_OUTDATEBITS: what = 399; break;
    default: return;
  }
  rel_env_update1(nullptr, tup, val, what);
}

// Turns the object caches off without touching the nodes. They stay off until rel_env_update gets
// past its early return, so a refresh of the same generation must be forced.
RPU_ENV* rel_env_unset_cache() {
  RPU_ENV* e = rel_get_env();
  if (e) e->user_cache_outdatef = 1;
  return e;
}

void rel_env_delete_from_cache(RID rel, EID obj) {
  RPU_ENV* e = rel_get_env();
  if (e == nullptr) return;
  rel_hashtab_op(e, rel, obj, 3);
  if (rel != REL_REL) return;
  // The relation's cached attributes go with it. A node whose rel is unset may belong to it and
  // goes too. Removing during the scan is sound, since nodes change links but not places in the
  // array.
  for (REL_ATT_NODE& n : e->rel_atts)
    if (n.att != RPU_UNSET && (n.rel == obj || n.rel == RPU_UNSET)) rel_hashtab_op(e, ATT_REL, n.att, 3);
}

void rel_env_reset_cache_temps() {
  RPU_ENV* e = rel_get_env();
  if (e == nullptr) return;
  // Tests bits 0, 1, 2 and 5: otype 8 gives 8 & 0x27 = 0 and is dropped, otype 1 gives 1 and
  // stays. An unset otype counts as temporary because the node cannot be shown to be otherwise.
  const auto temp = [](EID otype) { return otype == RPU_UNSET || (otype & 0x27) == 0; };
  for (REL_REL_NODE& n : e->rel_rels)
    if (n.rel != RPU_UNSET && temp(n.otype)) rel_hashtab_op(e, REL_REL, n.rel, 3);
  for (REL_ATT_NODE& n : e->rel_atts)
    if (n.att != RPU_UNSET && temp(n.otype)) rel_hashtab_op(e, ATT_REL, n.att, 3);
  for (REL_DOM_NODE& n : e->rel_doms)
    if (n.dom != RPU_UNSET && temp(n.otype)) rel_hashtab_op(e, DOM_REL, n.dom, 3);
}

EID rel_lookup_info(GID gen, EID obj, ARG what) {
  // No environment member and no constant answers the cached codes of a
  // user object.
  if (obj > RPU_NSYSATTS && rel_is_cached_code(what)) {
    RPU_ENV* e = rel_get_env();
    if (const EID v = rel_cached_info(e, gen, obj, what); v != RPU_UNSET) return v;
    return rel_lookup_info_miss(e, gen, obj, what);
  }
  // A constant is answered before the environment is looked for.
  if (EID c; constant_answer(rel_info_what_rel(what, 1), obj, what, &c)) return c;
  return rel_lookup_info_miss(rel_get_env(), gen, obj, what);
}

namespace {
// What rel_gen_sysatt_col read inside the thread's RelOtherGensStill scopes,
// by generation and attribute.
struct StillGens {
  // Counts nested scopes; the remembered columns are dropped when the outermost one ends.
  int depth = 0;
  std::unordered_map<uint64_t, CID> cols;
};
thread_local StillGens t_still;
}  // namespace

// While a scope is open, a column once read for another generation is returned again without a
// check. The code inside must therefore not depend on changes to those generations' system
// columns.
RelOtherGensStill::RelOtherGensStill() { t_still.depth++; }

RelOtherGensStill::~RelOtherGensStill() {
  if (--t_still.depth == 0) t_still.cols.clear();
}

CID rel_gen_sysatt_col(GID gen, AID att) {
  if (is_global_att(att)) return att;
  if (t_still.depth == 0 || gen == 0 || att > RPU_NSYSATTS) return ent_or0(ent_or0(GEN_REL_SEEDCOLS, gen), att);
  // The connection's own generation changes under the caller.
  if (const RPU_ENV* e = rel_get_env(); e == nullptr || e->gen == gen) return ent_or0(ent_or0(GEN_REL_SEEDCOLS, gen), att);
  // The attribute takes the low 8 bits, so ids must stay below 256 or keys would collide.
  // Generation 5 with attribute 32 gives 5 * 256 + 32 = 1312.
  const uint64_t key = (static_cast<uint64_t>(gen) << 8) | static_cast<uint64_t>(att);
  if (const auto it = t_still.cols.find(key); it != t_still.cols.end()) return it->second;
  const CID col = ent_or0(ent_or0(GEN_REL_SEEDCOLS, gen), att);
  t_still.cols.emplace(key, col);
  return col;
}

// Tries the environment, then finds the column that stores the code and reads tuple obj from it,
// caching a usable answer. The result can be a status from the read, or RPU_UNSET when no
// attribute stores the code.
EID rel_lookup_info_miss(RPU_ENV* e, GID gen, EID obj, ARG what) {
  const BINT rel = rel_info_what_rel(what, 1);
  // For a code about generations, obj names the generation when gen is 0. This must precede the
  // test for own, which would otherwise take gen 0 as the current one.
  if (rel == GEN_REL && gen == 0 && obj != 0) gen = obj;
  if (e == nullptr) {
    if (what == 398) return 0;
  } else {
    const bool own = gen == 0 || gen == e->gen;
    if (EID* s = own ? rel_envinfo_xlate(e, gen, obj, what) : nullptr; s && *s != RPU_UNSET) return *s;
    if (what == 398) return 0;
    // From here gen 0 has become the real current generation, which the later comparisons with
    // e->gen rely on.
    if (own) gen = e->gen;
    if (obj == 0 && rel == GEN_REL) obj = e->gen;
    if (obj == 0 && rel == TRAN_REL) obj = e->tran;
  }
  const AID a = rel_info_what_att(what);
  if (a == 0) return RPU_UNSET;
  CID col = 0;
  if (is_global_att(a)) {
    col = a;
  } else {
    const bool own = e != nullptr && gen == e->gen;
    bool known = false;
    // The column of attribute a is itself the answer of code 306 for a, so it is looked up in the
    // environment and cache first. If it is found in neither, the else path reads it and stores it
    // under 306 for the next call.
    if (own)
      if (CID* s = rel_envinfo_xlate(e, 0, a, 306); s && *s != RPU_UNSET) col = *s, known = true;
    if (!known) {
      col = own && e->ar_cols != RPU_UNSET ? ent_or0(e->ar_cols, a) : rel_gen_sysatt_col(gen, a);
      if (own) update_cache(e, a, col, 306);
    }
  }
  // A missing column reads as 0, except for attributes that rel_in_readonly reports, where the
  // answer stays unknown.
  if (col == 0) return rel_in_readonly(a) ? RPU_UNSET : 0;
  const EID v = obj == 0 ? 0 : rcol_ent1(col, obj);
  // A null answer makes no node: a node answers its object's existence, and
  // the object may not exist.
  if (e != nullptr && gen == e->gen && !is_exist_code(what) && !gc_excluded(e, what) && !rpu_is_status(v) && v != 0)
    update_cache(e, obj, v, what);
  return v;
}
