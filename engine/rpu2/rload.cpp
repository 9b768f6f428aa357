// Bulk loads of value arrays into a relation's attributes, and the index
// builds that finish them: of domains, and of a relation (with, in a load
// beside queries, the merge of the loaded tuples into the base columns).
#include <atomic>
#include <vector>

#include "engine/rpu2/rpuint.h"
#include "engine/tst/terror.h"

namespace {

constexpr ARG CLASS_TUPLES = 56, OP_LOAD = 69;
constexpr ARG MODE_BASE = 465, MODE_VERSIONED = 466, MAINTAIN_ALL = 98;
constexpr ARG LIST_ATTS = 272, LIST_DOMS = 274;
constexpr ARG MULTI_INDEX = 118, MULTI_MERGE = 119;
constexpr ARG RLOAD_INFO_COUNT = 39, INFO_BASE = 46, RLOAD_EXIST_ANY = 49, RLOAD_SETOP_INTERSECT = 81;
constexpr ARG DOM_VTYPE = 178, DOM_LOADFORM = 181;
constexpr int E_NONLOAD_KEYS = -10501, E_NOT_SQUARE = -10534, E_NO_MASK = -10535;
constexpr int I_NOTHING_LOADED = 10118;

bool rload_is_value(EID v) { return v != RPU_UNSET && !rpu_is_status(v); }
EID rload_val_or0(EID v) { return rload_is_value(v) ? v : 0; }
int rload_code_of(EID v) { return static_cast<int>(static_cast<int64_t>(v)); }
bool rload_permanent(EID otype) { return (otype & OT_ANY_PERMANENT) != 0; }
bool value_coded(EID vtype) { return vtype == 163 || vtype == 164; }

EID info(EID obj, ARG what) { return rload_val_or0(rel_info_i(0, obj, what)); }
CID rload_mask_of(RID rel) { return info(rel, WHAT_REL_REL_MASKS); }
uint64_t count_of(CID sel) { return sel == 0 ? 0 : rload_val_or0(rcol_info(sel, RLOAD_INFO_COUNT)); }
CID rload_dom_col(DID dom) { return dom == 0 ? 0 : info(dom, WHAT_DOM_REL_COLS); }
// The column under a delta column, else the column itself.
CID base_of(CID col) {
  const CID b = rload_val_or0(rcol_info(col, INFO_BASE));
  return b != 0 ? b : col;
}

// A temporary list column for the many-column calls: tuple k + 1 names
// ids[k] (0: none).
class IdList {
 public:
  explicit IdList(const std::vector<CID>& ids) : col_(rcol_get_temp(RPU_ETYPE_VAL20)) {
    for (size_t k = 0; k < ids.size(); k++) rcol_ass1(col_, k + 1, ids[k]);
  }
  ~IdList() { rcol_free_temp(col_); }
  IdList(const IdList&) = delete;
  IdList& operator=(const IdList&) = delete;
  CID id() const { return col_; }
  EID at(size_t k) const { return rload_val_or0(rcol_ent1(col_, k + 1)); }

 private:
  CID col_;
};

std::vector<AID> atts_of(RID rel) {
  RelTempSel atts;
  rel_atts(atts, 0, rel);
  std::vector<AID> v;
  ITERCTX c{};
  for (AID a = rcol_foreach_init(atts, &c); a != 0; a = rcol_foreach_next(&c)) v.push_back(a);
  return v;
}

bool loaded(EID obj, ARG what) { return info(obj, what) != 0; }

// A permanent domain about to receive values: exclusive access unless its
// entities are its values, and its load bit.
int take_domain(DID dom) {
  if (!value_coded(rload_val_or0(rdom_info(rload_dom_col(dom), DOM_VTYPE))))
    if (const int rc = rel_access(dom, REL_ACC_DOM, REL_ACC_EXCL); rc < 0) return rc;
  rel_assign_loadbit(dom, REL_ACC_DOM, 1);
  return 0;
}

// The values into the new tuples fresh, after the defaults of the other
// attributes. A failure takes the tuples away again, with whatever the
// columns received.
int load_values(RID rel, CID fresh, const RPAIRS* pairs, const VALS* const* vals, TID rows, ARG how) {
  const size_t n = pairs->argc;
  std::vector<CID> cols(n), doms(n);
  std::vector<VALS*> arrays(n);
  for (size_t k = 0; k < n; k++) {
    const AID a = pairs->pairs[k].fst;
    const CID col = info(a, WHAT_ATT_REL_COLS);
    cols[k] = how == MODE_BASE ? base_of(col) : col;
    doms[k] = rload_dom_col(info(a, WHAT_ATT_REL_DOMS));
    // The column layer reads the arrays; its signature is not const.
    arrays[k] = const_cast<VALS*>(vals[k]);
  }
  rel_assign_defaults(rel, fresh, 0, pairs, how);
  const IdList done(cols), sels(std::vector<CID>(n, fresh)), domains(doms);
  const int rc = col_load_multi(done.id(), sels.id(), domains.id(), arrays.data(), rows, nullptr);
  if (rc >= 0) return rc;
  rel_delete_and_change(rel, fresh, 0, 0);
  // The entries the call cleared are the columns it loaded.
  for (size_t k = 0; k < n; k++)
    if (done.at(k) == 0) {
      rcol_index(cols[k]);
      rcol_delete(cols[k], fresh);
    }
  // The defaults too: a later load into those attributes would find the
  // reused tuple numbers taken.
  for (AID a : atts_of(rel)) {
    bool in_pairs = false;
    for (size_t k = 0; k < n && !in_pairs; k++) in_pairs = pairs->pairs[k].fst == a;
    if (in_pairs) continue;
    const CID col = info(a, WHAT_ATT_REL_COLS);
    rcol_delete(how == MODE_BASE ? base_of(col) : col, fresh);
  }
  return rc;
}

// The tuples a load beside queries added go into the base columns, and
// every attribute takes its parent generation's column back.
void merge_into_bases(RID rel, const std::vector<AID>& atts) {
  RelTempSel added;
  col_setop(added, rload_mask_of(rel), info(rel, WHAT_REL_REL_MASKCHS), RLOAD_SETOP_INTERSECT);
  std::vector<CID> cols, copies;
  for (AID a : atts) {
    cols.push_back(info(a, WHAT_ATT_REL_COLS));
    copies.push_back(rcol_get_temp(RPU_ETYPE_SEL));
    col_subset(copies.back(), added, 0);
  }
  const IdList dl(cols), sl(copies);
  rcol_multi(dl.id(), sl.id(), 0, 0, count_of(added), 0, MULTI_MERGE, RCOL_MULTI_FIXED);
  for (CID c : copies) rcol_free_temp(c);
  const GID parent = info(rel_get_env()->tran, WHAT_TRAN_REL_PARENTS);
  rel_bggc_access(0, 133, "rel_index_rel");
  for (AID a : atts) {
    const CID own = info(a, WHAT_ATT_REL_COLS), theirs = rload_val_or0(rel_info_i(parent, a, WHAT_ATT_REL_COLS));
    if (own == theirs) continue;
    rel_att_ass1(ATT_REL_COLS, a, theirs);
    rel_clr_otype(a, ATT_REL, OT_OWNED);
    rcol_remove_col(own, 1);
  }
  rel_bggc_access(0, 139, "rel_index_rel");
}

std::atomic<void (*)()> g_domindex_hook{nullptr};

}  // namespace

void rel_set_domindex_hook_for_test(void (*hook)()) { g_domindex_hook.store(hook, std::memory_order_release); }

int rel_tuple_entry(ARG cls) {
  col_timeout(0);
  {
    RelLockGuard g(34);
    if (rdata.rpu_state < 4) return RPU_E_NOT_ATTACHED;
  }
  const int rc = rel_valid_tran(cls);
  return rc < 0 ? rc : 0;
}

int rel_load(const RPAIRS* pairs, const VALS** vals, TID rows) {
  if (const int rc = rel_tuple_entry(CLASS_TUPLES); rc < 0) return rc;
  if (vals == nullptr) return RPU_E_BAD_CODE;
  const EID rel = rel_valid_loadargs(pairs, vals);
  if (rpu_is_status(rel)) return rload_code_of(rel);
  // The allocation takes rows tuples for the values: any other count would
  // leave tuples without values or values without tuples.
  if (rows != vals[0]->argc) return RPU_E_LENGTHS;
  if (rel_has_nonload_keys(rel)) return E_NONLOAD_KEYS;
  const EID otype = info(rel, WHAT_REL_REL_OTYPES);
  const bool perm = rload_permanent(otype);
  if (!perm && rload_mask_of(rel) == 0) return E_NO_MASK;
  if (!rel_tran_loading())
    for (ARG i = 0; i < pairs->argc; i++) {
      const AID a = pairs->pairs[i].fst;
      const DID dom = info(a, WHAT_ATT_REL_DOMS);
      if (rload_permanent(info(a, WHAT_ATT_REL_OTYPES)) || (dom != 0 && rload_permanent(info(dom, WHAT_DOM_REL_OTYPES))))
        return RPU_E_NEED_LOAD_TRAN;
    }
  if (perm) {
    if (const int rc = rel_access_rel_and_deps(rel, REL_ACC_EXCL); rc < 0) return rc;
    for (ARG i = 0; i < pairs->argc; i++) {
      const DID dom = info(pairs->pairs[i].fst, WHAT_ATT_REL_DOMS);
      if (dom == 0) continue;
      if (const int rc = take_domain(dom); rc < 0) return rc;
      if (info(dom, WHAT_DOM_REL_OTYPES) & OT_TEXT)
        if (const DID dict = info(dom, WHAT_DOM_REL_AUX); dict != 0)
          if (const int rc = take_domain(dict); rc < 0) return rc;
    }
  }
  const ARG how = info(0, WHAT_TRAN_REL_XTYPES) == XTYPE_LOAD ? MODE_BASE : MODE_VERSIONED;
  const RelTempSel fresh;
  int rc = rload_code_of(rel_allocate_and_change(rel, fresh, rows, how));
  if (rc == 0) rc = load_values(rel, fresh, pairs, vals, rows, how);
  if (perm && !rel_in_statement(0) && info(VER_REL, WHAT_REL_EMPTYMASK) == 0)
    rel_maintain_mv_meta(rel, fresh, nullptr, 0, 1, MAINTAIN_ALL);
  if (perm && rc >= 0) rel_assign_loadbit(rel, REL_ACC_REL, 1);
  return rc;
}

int rel_index_doms(const RPAIRS* pairs) {
  if (const int rc = rel_tuple_entry(CLASS_TUPLES); rc < 0) return rc;
  if (pairs == nullptr || pairs->what != LIST_DOMS) return RPU_E_BAD_CODE;
  if (const int rc = rel_valid_domindex_args(pairs); rc < 0) return rc;
  bool all_temp = true;
  for (ARG i = 0; i < pairs->argc; i++)
    if (rload_permanent(info(pairs->pairs[i].fst, WHAT_DOM_REL_OTYPES))) all_temp = false;
  int result = 0;
  std::vector<CID> cols;
  std::vector<DID> indexed;
  for (ARG i = 0; i < pairs->argc; i++) {
    const DID dom = pairs->pairs[i].fst;
    if (!all_temp && !loaded(dom, WHAT_DOM_REL_LOADBITS)) {
      result = I_NOTHING_LOADED;
      continue;
    }
    const CID dcol = rload_dom_col(dom);
    if (rload_val_or0(rdom_info(dcol, DOM_LOADFORM)) != 0) {
      cols.push_back(dcol);
      if (info(dom, WHAT_DOM_REL_OTYPES) & OT_TEXT)
        if (const DID dict = info(dom, WHAT_DOM_REL_AUX); dict != 0) cols.push_back(rload_dom_col(dict));
    }
    if (!all_temp) indexed.push_back(dom);
  }
  if (void (*hook)() = g_domindex_hook.load(std::memory_order_acquire)) hook();
  if (!cols.empty()) {
    const IdList list(cols);
    rcol_multi(list.id(), 0, 0, 0, 1, 0, MULTI_INDEX, RCOL_MULTI_FIXED);
  }
  // The bits go only once the domains are indexed: beside queries another
  // connection's commit may checkpoint meanwhile, and the mount after a
  // stop repairs only the domains whose bit is set.
  for (DID dom : indexed) rel_assign_loadbit(dom, REL_ACC_DOM, 0);
  return result;
}

int rel_own_mask(RID rel) {
  if (const int rc = rel_tuple_entry(CLASS_TUPLES); rc < 0) return rc;
  const EID otype = rel_valid_usrrel(rel, OP_LOAD);
  if (rpu_is_status(otype)) return rload_code_of(otype);
  const RPU_ENV* e = rel_get_env();
  if ((e->tran_atype & AT_PARALLEL) != 0) return RPU_E_PARALLEL;
  rel_own_mask_i(rel, otype, 0);
  return 0;
}

int rel_index_rel(RID rel) {
  if (const int rc = rel_tuple_entry(CLASS_TUPLES); rc < 0) return rc;
  const EID otype = rel_valid_usrrel(rel, OP_LOAD);
  if (rpu_is_status(otype)) return rload_code_of(otype);
  const bool perm = rload_permanent(otype);
  const CID mask = rload_mask_of(rel);
  if (!perm && mask == 0) return E_NO_MASK;
  const std::vector<AID> atts = atts_of(rel);
  const bool loading = rel_tran_loading();
  if (!loading) {
    for (AID a : atts)
      if (const DID dom = info(a, WHAT_ATT_REL_DOMS); dom != 0 && rload_permanent(info(dom, WHAT_DOM_REL_OTYPES)))
        return RPU_E_NEED_LOAD_TRAN;
  } else if (perm && !loaded(rel, WHAT_REL_REL_LOADBITS)) {
    // Temporary relations keep no load bit: they are indexed whatever the
    // transaction.
    return I_NOTHING_LOADED;
  }
  const bool shared_load = perm && info(0, WHAT_TRAN_REL_XTYPES) == XTYPE_LOAD_SHARED;
  if (shared_load) {
    merge_into_bases(rel, atts);
  } else {
    std::vector<CID> cols;
    for (AID a : atts) {
      const CID col = info(a, WHAT_ATT_REL_COLS);
      cols.push_back(perm ? base_of(col) : col);
    }
    uint64_t n = count_of(perm ? info(rel, WHAT_REL_REL_MASKCHS) : mask);
    if (n == 0) n = 1;
    if (!cols.empty()) {
      // The first step turns what the loads brought into index pieces; the
      // second, with no load pending, merges them into the columns' lists
      // (and passes over columns that have none). The batch writes each
      // entry's status over its list: a new list for each step.
      for (int step = 0; step < 2; step++) {
        const IdList list(cols);
        rcol_multi(list.id(), 0, 0, 0, n, 0, MULTI_INDEX, RCOL_MULTI_FIXED);
      }
    }
  }
  // A value-coded domain holds the entities in use: the loaded ones join it.
  for (AID a : atts) {
    const CID dcol = rload_dom_col(info(a, WHAT_ATT_REL_DOMS));
    if (dcol == 0 || !value_coded(rload_val_or0(rdom_info(dcol, DOM_VTYPE)))) continue;
    if (rload_val_or0(rdom_info(dcol, DOM_LOADFORM)) != 0) continue;
    const RelTempSel ents;
    rcol_entities(ents, base_of(info(a, WHAT_ATT_REL_COLS)), 0);
    dom_subset(dcol, 0, ents);
  }
  if (!perm) return 0;
  int result = 0;
  const CID tusc = info(rel, WHAT_REL_REL_TUSCS);
  for (AID a : atts) {
    const RelTempSel present;
    rcol_exist(present, info(a, WHAT_ATT_REL_COLS), RLOAD_EXIST_ANY);
    if (!rcol_included(mask, present) || (tusc != 0 && !rcol_included(present, tusc))) result = E_NOT_SQUARE;
  }
  if (result == 0) rel_assign_loadbit(rel, REL_ACC_REL, 0);
  return result;
}
