// The bulk loads and the index steps that finish or undo them, the dumps of
// a column's tuples or entities and of a decimal domain's values, the lock
// columns of the relation layer, two attribute marks and the checkpoint
// calls. Each checks its arguments in order before it takes a lock; a load
// holds the domain's locks while values are added and the destination's
// while entities are stored, never both at once.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/cpu2/cbasic.h"
#include "engine/cpu2/ccalc.h"
#include "engine/cpu2/cvalues.h"
#include "engine/str2/sblob.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

// Trace of these calls: category "C", sub-letter "Y".
#define LOAD_TRACE(level, ...) printd(cor_debugary['C'] - 1, 'Y', level, __VA_ARGS__)

namespace {

constexpr int COL_BADKIND = -303;     // a value kind or domain type the target does not take
constexpr int COL_NEEDDST = -401;     // LOB or TEXT values without a destination column
constexpr int COL_LOCKSCOPE = -422;   // a lock column not of scope 1
constexpr int COL_ZEROROWS = -805;    // a dump of at most 0 entries
constexpr int COL_LOADED = -809;      // a selected tuple already loaded
constexpr int COL_NOVALINDEX = -823;  // a domain without value index
constexpr uint32_t FL_LOADFORM = 0x04, FL_PIECES = 0x08, FL_QBDREFS = 0x02, FL_CHANGED = 0x20;
constexpr uint32_t PROTO_GROUP = 23;
constexpr uint32_t DECFIELD = 28;     // a dumped decimal: its CNUM, then zeros

unsigned long cloadcall_ul(uint64_t v) { return static_cast<unsigned long>(v); }
bool is_column(uint64_t a) { return attr_otype(a) == OBJ_COLUMN; }
bool is_domain(uint64_t a) { return attr_otype(a) == OBJ_DOMAIN; }
bool is_decimal(uint32_t t) { return t >= DT_NUMSTR && t <= 168; }
bool is_string(uint32_t t) { return t >= 169 && t <= DT_UTF8C; }
bool is_meta(uint32_t t) { return t >= CT_META && t <= CT_META_I; }
bool is_group(uint32_t t) { return t == CT_META_G || t == CT_META_I; }
int vtype_err(uint32_t t) { return t >= 161 && t <= DT_UTF8C ? dom_vtype_errs[t - 161] : COL_NOTDOM; }
uint32_t dom_mask(uint32_t t) { return t == DT_NATURAL || t == DT_INTEGER ? 0x01 : 0x7F; }

// The return line of a traced call.
struct Ret {
  const char* name;
  int operator()(int rc) const {
    LOAD_TRACE(4, "%s(): return %d\n", name, rc);
    return rc;
  }
};

// An up-front lock set held for a scope.
class Locked {
 public:
  explicit Locked(uint32_t db) : db_(db) {}
  ~Locked() { col_unlockobjs(db_, set_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  void add(CID id, UINT mode) { set_.add(id, mode); }
  int take() { return col_lockobjs(db_, set_); }
  // Unlocks and empties the set.
  void release() {
    col_unlockobjs(db_, set_);
    set_ = ColLockSet{};
  }

 private:
  uint32_t db_;
  ColLockSet set_;
};

// The tuples of a selection (EMPTY: none), under its read lock.
BITS sel_count(uint32_t db, CID sel) {
  if (attr_ctype(col_get_attrval(db, sel)) == CT_EMPTY) return 0;
  ColOpen s(db, sel, 0x01);
  return set_ones(s.cs.RSV);
}

// A TEXT domain's dictionary (its base link) and the names domain of a
// text load: readable, keyed when encrypted, string domains.
int text_doms(uint32_t db, CID dom, uint64_t a, CID names, CID* dict) {
  *dict = (a & ATTR_HASBASE) ? col_get_basecol(db, dom) : 0;
  for (CID d : {*dict, names}) {
    if (d == 0) continue;
    const int t = col_valid_dom(db, d, 1);
    if (t < 0) return t;
    if (!is_string(static_cast<uint32_t>(t) & ~DT_NOINDEX)) return COL_BADKIND;
  }
  return 0;
}

// The domain's locks of a load: the domain (and a TEXT domain's dictionary)
// written, the names domain read.
void add_dom_locks(Locked& l, CID dom, CID dict, CID names) {
  l.add(dom, LK_WRITE);
  l.add(dict, LK_WRITE);
  l.add(names, LK_READ);
}

// Values added to an open domain inside the checkpoint bracket: the
// kernel's count of nulls, or its status.
int64_t add_values(uint32_t db, CID dom, uint32_t dtype, CVID E, VALS* vals, LoadPrep* prep = nullptr,
                   LoadTurns* turns = nullptr, uint32_t k = 0) {
  ColChange ch(attr_scope(col_get_attrval(db, dom)));
  ColOpen d(db, dom, dom_mask(dtype));
  if (UINT coll = 0; turns != nullptr && col_stored_collation(&d.cs, &coll)) turns->learn(k, coll);
  return col_loaddom(db, E, &d.cs, vals, prep);
}

// ---- col_load ----

enum : uint32_t { FORM_CODED = 1, FORM_TOKENS, FORM_TEXT, FORM_DOMAIN };

struct LoadPlan {
  uint32_t form = FORM_CODED;
  uint32_t dtype = 0;
  CID dict = 0;
  uint64_t bias = 0;
};

int load_checks(uint32_t db, CID dst, CID sel, CID ddom, VALS* vals, LoadPlan* p) {
  if (dst != 0 && dst == sel) return COL_SELISARG;
  const int64_t a = col_valid_obj(db, dst);
  if (a < 0) return static_cast<int>(a);
  const int lt = col_valid_loadcol(static_cast<uint64_t>(a));
  if (lt < 0) return lt;
  if (attr_ctype(static_cast<uint64_t>(a)) == CT_EMPTY) {
    const uint32_t pt = proto2type[attr_proto(static_cast<uint64_t>(a))];
    if (pt == PROTO_GROUP) return COL_UNSUPPORTED;
    if (pt == CT_LOGICAL) return COL_NOLOAD;  // a selection has no room for entities
  }
  const int st = col_valid_sel(db, sel);
  if (st < 0) return st;
  int rc;
  if (vals != nullptr && vals->arytype == 264) {
    const int64_t ta = col_valid_obj(db, ddom);
    if (ta < 0) return static_cast<int>(ta);
    const int tt = col_valid_src(static_cast<uint64_t>(ta));
    if (tt < 0) return tt;
    if (tt != CT_META && tt != CT_META_F) return COL_BADSRCTYPE;
    rc = col_valid_toks(vals);
    p->form = FORM_TOKENS;
  } else if (ddom != 0) {
    const int dt = col_valid_loaddom(db, ddom);
    if (dt < 0) return dt;
    p->dtype = static_cast<uint32_t>(dt);
    const bool lob = p->dtype == DT_LOB || p->dtype == DT_TEXT;
    rc = col_valid_vals(vals, lob ? 1309 : 1307);
    p->form = p->dtype == DT_NATURAL || p->dtype == DT_INTEGER ? FORM_CODED
              : p->dtype == DT_TEXT                            ? FORM_TEXT
                                                               : FORM_DOMAIN;
    p->bias = col_bias(p->dtype);
  } else {
    rc = col_valid_vals(vals, 1307);
  }
  if (rc < 0) return rc;
  // Numbers of kind 265 are entities only for value-coded targets.
  if (vals->arytype == 260 || (vals->arytype == 265 && p->form != FORM_CODED)) return COL_BADKIND;
  {
    Locked l(db);
    l.add(sel, LK_READ);
    if ((rc = l.take()) < 0) return rc;
    if (vals->argc != sel_count(db, sel)) return COL_FEWVALS;
  }
  if (p->form == FORM_TEXT) return text_doms(db, ddom, col_get_attrval(db, ddom), vals->coldom, &p->dict);
  return 0;
}

// Step 4: the entities, one per tuple of sel, into E: the count of nulls or
// a status.
// Entry k of a load in turns is through its domain once its locks are
// given back, on every way out.
struct TurnDone {
  LoadTurns* turns;
  uint32_t k;
  ~TurnDone() {
    if (turns != nullptr) turns->done(k);
  }
};

int64_t load_entities(uint32_t db, const LoadPlan& p, CID ddom, VALS* vals, CVID E, LoadTurns* turns, uint32_t k) {
  const TurnDone through{turns, k};
  map_create(E, 0, 1);
  const uint64_t argc = vals->argc;
  if (p.form == FORM_CODED)
    return static_cast<int64_t>(vals->arytype == 265 ? col_ary2bin(E, p.bias, vals->u.eids, argc)
                                                     : col_val2bin(E, p.bias, vals->u.vals, argc));
  Locked l(db);
  if (p.form == FORM_TOKENS) {
    l.add(ddom, LK_READ);
    if (const int rc = l.take(); rc < 0) return rc;
    ColOpen t(db, ddom, 0x04);
    const ELT len = map_length(t.cs.EUV);
    // A token past the entity map names nothing: refused, not read.
    for (uint64_t i = 0; i < argc; i++)
      if (vals->u.toks[i] > len) return COL_BADTOKS;
    return cast_E2I(E, t.cs.EUV, vals->u.toks, static_cast<UINT>(argc));
  }
  // In turns the first batch is sorted while an earlier column of the
  // domain still holds it.
  LoadPrepPtr prep;
  if (turns != nullptr) {
    if (UINT coll = 0; p.form == FORM_DOMAIN && turns->collation(k, &coll))
      prep = col_loaddom_prepare(db, p.dtype, coll, vals);
    turns->wait(k);
  }
  add_dom_locks(l, ddom, p.dict, p.form == FORM_TEXT ? vals->coldom : 0);
  if (const int rc = l.take(); rc < 0) return rc;
  return add_values(db, ddom, p.dtype, E, vals, prep.get(), turns, k);
}

// Steps 5-7: dst takes its prototype's type when EMPTY, the overlap test,
// and the entities stored when step 4 succeeded (status s).
int load_store(uint32_t db, CID dst, CID sel, VALS* vals, CVID E, int64_t s) {
  const uint64_t a0 = col_get_attrval(db, dst);
  const CID base = (a0 & ATTR_HASBASE) ? col_get_basecol(db, dst) : 0;
  Locked l(db);
  l.add(dst, LK_WRITE);
  l.add(sel, LK_READ);
  l.add(base, LK_READ);
  if (const int rc = l.take(); rc < 0) return rc;
  // Another session may have changed dst since the checks.
  const uint64_t a = col_get_attrval(db, dst);
  if (const int rc = col_valid_loadcol(a); rc < 0) return rc;
  ColChange ch(attr_scope(a));
  ColOpen d(db, dst);
  if (d.cs.ctype == CT_EMPTY) {
    const uint32_t pt = proto2type[attr_proto(a)];
    if (pt != CT_META && pt != CT_META_F) return pt == PROTO_GROUP ? COL_UNSUPPORTED : COL_NOLOAD;
    col_reshape(db, &d.cs, pt);
  }
  if (s < 0) return static_cast<int>(s);
  ColOpen sl(db, sel, 0x01);
  if (set_ones(sl.cs.RSV) != vals->argc) return COL_FEWVALS;
  ColTemp had(db);
  bit_boolop(had, d.cs.RSV, d.cs.NSV, BOOL_OR);
  if (base != 0) {
    ColOpen b(db, base, 0x11);
    if (b.cs.RSV) bit_boolop(had, had, b.cs.RSV, BOOL_OR);
    if (b.cs.NSV) bit_boolop(had, had, b.cs.NSV, BOOL_OR);
  }
  if (bit_exist(had, sl.cs.RSV) != 0) return COL_LOADED;
  return col_loadcol(&d.cs, sl.cs.RSV, E, s > 0 ? 1 : 0);
}

// ---- col_lockcol: lock words kept in a lock column ----

// Releases and downgrades through the lock columns, counted under mutex 31
// so that a waiter that saw a word busy cannot miss the change.
std::atomic<uint64_t> g_lockcol_gen{0};
constexpr UINT kLockcolSlice = 1000;

// The primitive on one 16-bit word (low byte readers or 0x80 + the writer's
// session, high byte waiting writers): the new word, or -1 and the status in
// *rc; *busy for a waiting mode that must wait.
int64_t lockword_apply(uint32_t w, UINT mode, uint32_t db, int* rc, bool* busy) {
  const uint32_t lo = w & 0xFF, hi = w & 0xFF00;
  const bool writer = (lo & 0x80) != 0;
  *busy = false;
  switch (mode) {
    case LK_READ:
    case LK_TRYREAD:
      if (writer || hi != 0 || lo >= 0x7F) {
        *busy = mode == LK_READ;
        *rc = COL_LOCKBUSY;
        return -1;
      }
      return w + 1;
    case LK_WRITE:
    case LK_TRYWRITE:
      if (writer || lo != 0) {
        *busy = mode == LK_WRITE;
        *rc = COL_LOCKBUSY;
        return -1;
      }
      return hi | 0x80 | db;
    case LK_DOWN:
      if (!writer) {
        *rc = COL_NOTLOCKED;
        return -1;
      }
      return hi | 1;
    default:  // release
      if (lo == 0) {
        *rc = COL_NOTLOCKED;
        return -1;
      }
      return writer ? hi : w - 1;
  }
}

// One try of steps 3-6: 0, a status, or 1 when a waiting mode found the
// word busy (*gen the change count it saw).
int lockcol_try(uint32_t db, CID lockcol, EID obj, UINT mode, uint64_t* gen) {
  if (const int rc = col_lockcol_i(db, lockcol, LK_WRITE); rc < 0) return rc;
  int rc = 0;
  {
    const uint64_t a = col_get_attrval(db, lockcol);
    const uint32_t t = attr_ctype(a);
    if (t != CT_EMPTY && t != CT_META_F) {
      rc = t == CT_LOGICAL ? COL_BADSRCTYPE : COL_UNSUPPORTED;
    } else {
      ColChange ch(attr_scope(a));
      ColOpen c(db, lockcol);
      if (c.cs.ctype == CT_EMPTY) col_reshape(db, &c.cs, CT_META_F);
      BITS ord = bit_pos2cnt(c.cs.RSV, obj);
      if (ord == 0) {
        if (c.cs.EUV->vtype == ATOMIC_TYPE) map_create(c.cs.EUV, 0, 2);
        ord = bit_tst_set(c.cs.RSV, obj);
        insertelt(c.cs.EUV, ord, 1);
        map_put(c.cs.EUV, ord, 0);
      }
      bool busy = false;
      bool woke = false;
      {
        CorMutexGuard g(CPU_COLLOCKMUT);
        const uint32_t w = static_cast<uint32_t>(map_get(c.cs.EUV, ord));
        const int64_t nw = lockword_apply(w, mode, db, &rc, &busy);
        if (nw >= 0) {
          map_put(c.cs.EUV, ord, static_cast<MVAL>(nw));
          if (mode == LK_DOWN || mode == LK_RELEASE) {
            g_lockcol_gen++;
            woke = true;
          }
        } else if (busy) {
          *gen = g_lockcol_gen.load();
        }
        if (woke) cor_cv_signal(CPU_LOCKCV, COR_CV_ALL);
      }
      if (busy) rc = 1;
    }
  }
  col_lockcol_i(db, lockcol, LK_RELEASE);
  return rc;
}

}  // namespace

int col_load(CID dst, CID sel, CID ddom, VALS* vals) { return col_load_in_turn(dst, sel, ddom, vals, nullptr, 0); }

int col_load_in_turn(CID dst, CID sel, CID ddom, VALS* vals, LoadTurns* turns, uint32_t k) {
  LOAD_TRACE(3, "col_load(%lu %lu %lu %p): enter\n", cloadcall_ul(dst), cloadcall_ul(sel), cloadcall_ul(ddom), static_cast<void*>(vals));
  const Ret ret{"col_load"};
  ColFrame fr("col_load", false);
  const int n = fr.check();
  if (n < 0) return ret(n);
  const uint32_t db = static_cast<uint32_t>(n);
  LoadPlan p;
  if (const int rc = load_checks(db, dst, sel, ddom, vals, &p); rc < 0) return ret(rc);
  ColTemp E(db);
  const int64_t s = load_entities(db, p, ddom, vals, E, turns, k);
  return ret(load_store(db, dst, sel, vals, E, s));
}

LoadTurns::LoadTurns(const std::vector<CID>& doms)
    : prev_(doms.size(), NONE), head_(doms.size(), NONE), done_(doms.size(), 0), coll_(doms.size(), -1) {
  for (size_t k = 0; k < doms.size(); k++) {
    if (doms[k] == 0) continue;
    head_[k] = static_cast<uint32_t>(k);
    for (size_t j = k; j-- > 0;)
      if (doms[j] == doms[k]) {
        prev_[k] = static_cast<uint32_t>(j);
        head_[k] = head_[j];
        break;
      }
  }
}

bool LoadTurns::collation(uint32_t k, UINT* coll) {
  if (k >= head_.size() || head_[k] == NONE || head_[k] == k) return false;
  const uint32_t h = head_[k];
  std::unique_lock<std::mutex> g(m_);
  // Also until only the entry right before k is left: one batch a domain
  // waits staged, its work buffer held.
  cv_.wait(g, [&] {
    if (coll_[h] < 0 && done_[h] == 0) return false;
    for (uint32_t j = prev_[prev_[k]]; j != NONE; j = prev_[j])
      if (done_[j] == 0) return false;
    return true;
  });
  if (coll_[h] < 0) return false;
  *coll = static_cast<UINT>(coll_[h]);
  return true;
}

void LoadTurns::learn(uint32_t k, UINT coll) {
  if (k >= head_.size() || head_[k] != k) return;
  {
    std::lock_guard<std::mutex> g(m_);
    coll_[k] = coll;
  }
  cv_.notify_all();
}

void LoadTurns::wait(uint32_t k) {
  if (k >= prev_.size()) return;
  std::unique_lock<std::mutex> g(m_);
  // Every earlier entry: one that ended early is done before those ahead of it.
  cv_.wait(g, [&] {
    for (uint32_t j = prev_[k]; j != NONE; j = prev_[j])
      if (done_[j] == 0) return false;
    return true;
  });
}

void LoadTurns::done(uint32_t k) {
  if (k >= done_.size()) return;
  {
    std::lock_guard<std::mutex> g(m_);
    if (done_[k] != 0) return;
    done_[k] = 1;
  }
  cv_.notify_all();
}

int dom_load(CID dst, CID dom, VALS* vals) {
  LOAD_TRACE(3, "dom_load(%lu %lu %p): enter\n", cloadcall_ul(dst), cloadcall_ul(dom), static_cast<void*>(vals));
  const Ret ret{"dom_load"};
  ColFrame fr("dom_load", false);
  const int n = fr.check();
  if (n < 0) return ret(n);
  const uint32_t db = static_cast<uint32_t>(n);
  if (vals == nullptr) return ret(COL_NULLARG);
  if (vals->argc == 0) return ret(COL_FEWVALS);
  if (const int rc = col_valid_vals(vals, 1308); rc < 0) return ret(rc);
  if (dst != 0) {
    const int64_t a = col_valid_obj(db, dst);
    if (a < 0) return ret(static_cast<int>(a));
    if (const int t = col_valid_dst(db, dst, static_cast<uint64_t>(a), 3); t < 0) return ret(t);
  }
  const int dt = col_valid_loaddom(db, dom);
  if (dt < 0) return ret(dt);
  const uint32_t t = static_cast<uint32_t>(dt);
  if ((t == DT_LOB || t == DT_TEXT) && dst == 0) return ret(COL_NEEDDST);
  const uint32_t k = vals->arytype;
  if ((k == 261 && !is_string(t)) || ((k == 259 || k == 260) && !is_decimal(t))) return ret(vtype_err(t));
  CID dict = 0;
  const CID names = t == DT_TEXT ? vals->coldom : 0;
  if (t == DT_TEXT) {
    if (const int rc = text_doms(db, dom, col_get_attrval(db, dom), names, &dict); rc < 0) return ret(rc);
  }
  ColTemp E(db);
  if (dst != 0) map_create(E, 0, 4);
  int64_t s;
  {
    Locked l(db);
    add_dom_locks(l, dom, dict, names);
    const int rc = l.take();
    if (rc < 0) return ret(rc);
    s = add_values(db, dom, t, dst != 0 ? static_cast<VID>(E) : nullptr, vals);
  }
  if (dst == 0) return ret(s < 0 ? static_cast<int>(s) : 0);
  // The entities become new tuples after dst's last one; a failed load
  // keeps a dst that is not a function column as it was.
  Locked l(db);
  l.add(dst, LK_WRITE);
  if (const int rc = l.take(); rc < 0) return ret(s < 0 ? static_cast<int>(s) : rc);
  const uint64_t a = col_get_attrval(db, dst);
  if (const int rc = col_valid_dst(db, dst, a, 3); rc < 0) return ret(s < 0 ? static_cast<int>(s) : rc);
  ColChange ch(attr_scope(a));
  ColOpen d(db, dst);
  if (d.cs.ctype != CT_META_F) {
    if (s < 0) return ret(static_cast<int>(s));
    col_reshape(db, &d.cs, CT_META_F);
  }
  const ELT cnt = map_length(E);
  if (cnt != 0) {
    ColTemp all(db), T(db);
    bit_boolop(all, d.cs.RSV, d.cs.NSV, BOOL_OR);
    bit_mask(T, bit_final(all) + 1, cnt);
    col_assigncol(&d.cs, T, E, 1);
  }
  return ret(s < 0 ? static_cast<int>(s) : 0);
}

int col_unload(CID col, CID mask) {
  LOAD_TRACE(3, "col_unload(%lu %lu): enter\n", cloadcall_ul(col), cloadcall_ul(mask));
  const Ret ret{"col_unload"};
  ColFrame fr("col_unload", false);
  const int n = fr.check();
  if (n < 0) return ret(n);
  const uint32_t db = static_cast<uint32_t>(n);
  if (col != 0 && col == mask) return ret(COL_SELISARG);
  const int64_t a = col_valid_obj(db, col);
  if (a < 0) return ret(static_cast<int>(a));
  const int64_t ma = col_valid_obj(db, mask);
  if (ma < 0) return ret(static_cast<int>(ma));
  if (const int st = col_valid_sel(db, mask); st < 0) return ret(st);
  if (!is_column(static_cast<uint64_t>(a))) return ret(COL_SRCNOTCOL);
  const uint32_t t = attr_ctype(static_cast<uint64_t>(a));
  if (t != CT_EMPTY && !is_meta(t)) return ret(COL_BADSRCTYPE);
  if (is_group(t)) return ret(COL_UNSUPPORTED);
  if (!(static_cast<uint64_t>(a) & ATTR_LOADFORM)) return ret(0);
  Locked l(db);
  l.add(col, LK_WRITE);
  l.add(mask, LK_READ);
  if (const int rc = l.take(); rc < 0) return ret(rc);
  const uint64_t w = col_get_attrval(db, col);
  if (!(w & ATTR_LOADFORM)) return ret(0);
  ColChange ch(attr_scope(w));
  ColOpen c(db, col);
  if (attr_ctype(col_get_attrval(db, mask)) == CT_EMPTY) {
    col_reshape(db, &c.cs, CT_EMPTY);
    return ret(0);
  }
  const bool pieces = (c.cs.cflag & FL_PIECES) != 0;
  int rc;
  {
    ColOpen m(db, mask, 0x01);
    rc = col_unload_i(db, &c.cs, m.cs.RSV);
  }
  if (rc < 0 || c.cs.ctype == CT_EMPTY) return ret(rc);
  col_clr_flagbit(db, col, FL_LOADFORM);
  c.cs.cflag &= ~FL_LOADFORM;
  // Without pieces the tuples loaded since the snapshot have no lists yet,
  // and the unload took the snapshot: the lists are built afresh.
  if (c.cs.ctype == CT_META && !pieces && !(w & ATTR_HASBASE)) rc = col_func_normalize(db, &c.cs);
  return ret(rc);
}

int col_index(CID col) {
  LOAD_TRACE(3, "col_index(%lu): enter\n", cloadcall_ul(col));
  const Ret ret{"col_index"};
  ColFrame fr("col_index", false);
  const int n = fr.check();
  if (n < 0) return ret(n);
  const uint32_t db = static_cast<uint32_t>(n);
  const int64_t a = col_valid_obj(db, col);
  if (a < 0) return ret(static_cast<int>(a));
  if (!is_column(static_cast<uint64_t>(a))) return ret(COL_NOTCOLUMN);
  const uint32_t t = attr_ctype(static_cast<uint64_t>(a));
  if (t != CT_EMPTY && !is_meta(t)) return ret(COL_NOLOAD);
  if (is_group(t)) return ret(COL_UNSUPPORTED);
  if (t == CT_EMPTY) return ret(0);
  Locked l(db);
  l.add(col, LK_WRITE);
  if (const int rc = l.take(); rc < 0) return ret(rc);
  const uint64_t w = col_get_attrval(db, col);
  const uint32_t wt = attr_ctype(w);
  if (wt != CT_META && wt != CT_META_F) return ret(wt == CT_EMPTY ? 0 : wt == CT_LOGICAL ? COL_NOLOAD : COL_UNSUPPORTED);
  ColChange ch(attr_scope(w));
  ColOpen c(db, col);
  if (wt == CT_META) return ret(col_EUV2RUS(db, &c.cs));
  if (w & ATTR_LOADFORM) {
    col_clr_flagbit(db, col, FL_LOADFORM);
    return ret(0);
  }
  return ret(col_func_normalize(db, &c.cs));
}

int dom_index(CID dom) {
  LOAD_TRACE(3, "dom_index(%lu): enter\n", cloadcall_ul(dom));
  const Ret ret{"dom_index"};
  ColFrame fr("dom_index", false);
  const int n = fr.check();
  if (n < 0) return ret(n);
  const uint32_t db = static_cast<uint32_t>(n);
  const int64_t a = col_valid_obj(db, dom);
  if (a < 0) return ret(static_cast<int>(a));
  if (!is_domain(static_cast<uint64_t>(a))) return ret(COL_NOTDOMAIN);
  if (!(static_cast<uint64_t>(a) & ATTR_LOADFORM)) return ret(0);
  Locked l(db);
  l.add(dom, LK_WRITE);
  if (const int rc = l.take(); rc < 0) return ret(rc);
  const uint64_t w = col_get_attrval(db, dom);
  if (!(w & ATTR_LOADFORM)) return ret(0);
  ColChange ch(attr_scope(w));
  ColOpen d(db, dom, dom_mask(attr_ctype(w)));
  return ret(col_RUS2EUV(db, &d.cs));
}

namespace {

// The first N positions of a bit vector, unit by unit (the run convention
// of set_runs), stopping at N.
// Packed bytes decode with the reader's state in locals (breg_nextXL keeps
// it in the context, a store and a load per unit); the rest goes through
// the reader with the state written back.
uint32_t dump_positions(CVID v, EID* buf, uint32_t N) {
  CTXREG* c = v->ctxreg;
  POSN pos = 0;
  uint32_t k = 0;
  BYTE* data = nullptr;
  UINT plen = 0, rem = 0;
  const auto load = [&] {
    data = c->ptr_data;
    plen = c->phys_len;
    rem = c->unpk_descr;
  };
  const auto next = [&]() -> BITS {
    const bool fresh = rem == BIT_NOREM;
    BYTE* p = data + plen;
    const UINT d = fresh ? *p : rem;
    if (d < 0x40) {
      c->ptr_data = data;
      c->phys_len = plen;
      c->unpk_descr = rem;
      const BITS r = breg_nextXL_slow(c, &pos);
      load();
      return r;
    }
    const uint32_t e = UNPK_TABLE[d];
    data = fresh ? p : data;
    plen = fresh ? 1 : plen;
    rem = (e >> 16) & 0xFF;
    const bool one = (e >> 28) & 1;
    const BITS len = e & 0x3F;
    pos += one ? 1 : len;
    return one ? len : 1;
  };
  BITS r = breg_openXL(c, &pos);
  load();
  for (; r != 0 && k < N; r = next()) {
    if (r == 1) {
      buf[k++] = pos;
      continue;
    }
    const uint32_t m = static_cast<uint32_t>(std::min<BITS>(r - 1, N - k));
    for (uint32_t i = 0; i < m; i++) buf[k + i] = pos + i;
    k += m;
    pos += r - 1;
  }
  c->ptr_data = data;
  c->phys_len = plen;
  c->unpk_descr = rem;
  breg_closeXL(c);
  return k;
}

// A column's tuples (LOGICAL) or entities in tuple order over sel, its
// attribute `a` as read before the locks.
int dump_column(uint32_t db, CID col, uint64_t a, CID sel, EID* buf, uint32_t N) {
  Locked l(db);
  CID base = 0;
  uint32_t t = 0;
  // Another session may rewrite the column until its lock is held: its type
  // and base are the ones read under the lock. A new base is locked anew.
  for (;;) {
    base = (a & ATTR_HASBASE) ? col_get_basecol(db, col) : 0;
    l.add(col, LK_READ);
    l.add(base, LK_READ);
    l.add(sel, LK_READ);
    if (const int rc = l.take(); rc < 0) return rc;
    a = col_get_attrval(db, col);
    const CID now = (a & ATTR_HASBASE) ? col_get_basecol(db, col) : 0;
    if (now == 0 || now == base) break;
    l.release();
  }
  const int ct = col_valid_src(a);
  if (ct < 0) return ct;
  t = static_cast<uint32_t>(ct);
  if (is_group(t)) return COL_UNSUPPORTED;
  if ((a & ATTR_HASBASE) == 0) base = 0;
  const CID delta = base != 0 ? col : 0;
  if ((t == CT_EMPTY && base == 0) || (sel != 0 && attr_ctype(col_get_attrval(db, sel)) == CT_EMPTY)) return 0;
  uint32_t k = 0;
  if (t == CT_LOGICAL) {
    ColOpen c(db, col, 0x01);
    ColTemp S(db);
    if (sel != 0) {
      ColOpen s(db, sel, 0x01);
      bit_boolop(S, c.cs.RSV, s.cs.RSV, BOOL_AND);
    }
    // The column's own set is read in place.
    return static_cast<int>(dump_positions(sel != 0 ? static_cast<VID>(S) : c.cs.RSV, buf, N));
  }
  ColTemp E(db);
  col_get_meta(E, delta, base != 0 ? base : col, sel);
  const ELT len = map_length(E);
  k = static_cast<uint32_t>(std::min<ELT>(len, N));
  if (k == 0) return 0;
  CCTX ctx = static_cast<VID>(E)->ctxreg;
  mreg_open(ctx);
  for (uint32_t i = 0; i < k; i++) buf[i] = mreg_next(ctx, i + 1);
  mreg_close(ctx);
  return static_cast<int>(k);
}

// A decimal domain's values (all, or of the entities of sel) in value order.
int dump_domain(uint32_t db, CID dom, CID sel, uint8_t* out, uint32_t N) {
  Locked l(db);
  l.add(dom, LK_READ);
  l.add(sel, LK_READ);
  if (const int rc = l.take(); rc < 0) return rc;
  if (sel != 0 && attr_ctype(col_get_attrval(db, sel)) == CT_EMPTY) return 0;
  ColOpen d(db, dom, 0x2D);
  ColTemp L(db);
  ELT r = map_length(d.cs.RUS);
  if (sel != 0) {
    ColOpen s(db, sel, 0x01);
    ColTemp bad(db);
    bit_boolop(bad, s.cs.RSV, d.cs.RSV, BOOL_ANDNOT);
    if (set_ones(bad) != 0) cor::error("col_dump(): bad EIDs: %lu\n", cloadcall_ul(set_ones(bad)));
    val_dom_E2I(L, d.cs.RSV, d.cs.EUV, d.cs.RUS, s.cs.RSV);
    const BITS want = set_ones(s.cs.RSV);
    if (set_ones(L) != want) cor::error("col_dump(): bad EIDs: %lu\n", cloadcall_ul(want - set_ones(L)));
  } else if (r != 0) {
    bit_mask(L, 1, r);
  }
  if (set_ones(L) == 0) return 0;
  Child VUV(d.cs.VSV, 1), SDV(d.cs.VSV, 2), LOV(d.cs.VSV, 3);
  vs_open(VUV.v->ctxreg, LOV.v->ctxreg, SDV.v->ctxreg);
  uint32_t k = 0;
  set_runs(L, [&](POSN first, ELT cnt) {
    for (ELT i = 0; i < cnt && k < N; i++) {
      const VSVAL v = vs_next(VUV.v->ctxreg, LOV.v->ctxreg, SDV.v->ctxreg, first + i);
      uint8_t* f = out + uint64_t{k++} * DECFIELD;
      const uint32_t len = std::min<uint32_t>(v.len, DECFIELD - 1);
      std::memcpy(f, v.ptr, len);
      std::memset(f + len, 0, DECFIELD - len);
    }
  });
  vs_close(VUV.v->ctxreg, LOV.v->ctxreg, SDV.v->ctxreg);
  return static_cast<int>(k);
}

}  // namespace

int col_dump(CID coldom, CID sel, EID* buf, uint32_t N) {
  LOAD_TRACE(3, "col_dump(%lu %lu %p %u): enter\n", cloadcall_ul(coldom), cloadcall_ul(sel), static_cast<void*>(buf), N);
  const Ret ret{"col_dump"};
  ColFrame fr("col_dump", false);
  const int n = fr.check();
  if (n < 0) return ret(n);
  const uint32_t db = static_cast<uint32_t>(n);
  if (buf == nullptr) return ret(COL_NULLARG);
  if (N == 0) return ret(COL_ZEROROWS);
  if (sel != 0) {
    if (const int st = col_valid_sel(db, sel); st < 0) return ret(st);
  }
  const int64_t a = col_valid_obj(db, coldom);
  if (a < 0) return ret(static_cast<int>(a));
  const uint64_t w = static_cast<uint64_t>(a);
  if (is_column(w)) return ret(dump_column(db, coldom, w, sel, buf, N));
  const int dt = col_valid_domobj(w);
  if (dt < 0) return ret(dt);
  if (!is_decimal(static_cast<uint32_t>(dt))) return ret(COL_BADKIND);
  // Values are read by rank: a store without a value index has none, and an
  // encrypted store needs the session's key.
  if (w & ATTR_NOINDEX) return ret(COL_NOVALINDEX);
  if ((w & ATTR_CRYPT) && dom_getkey(db, coldom) == 0) return ret(COL_NOKEY);
  return ret(dump_domain(db, coldom, sel, reinterpret_cast<uint8_t*>(buf), N));
}

int col_lockcol(CID lockcol, EID obj, uint32_t lockmode) {
  ColFrame fr("col_lockcol", false);
  const int n = fr.check();
  if (n < 0) return n;
  const uint32_t db = static_cast<uint32_t>(n);
  if (obj == 0) return COL_ENTREQUIRED;
  if (obj > COL_MAXID) return COL_BADENTITY;
  if (lockmode < LK_READ || lockmode > LK_TRYWRITE) return COL_BADCODE;
  const int64_t a = col_valid_obj(db, lockcol);
  if (a < 0) return static_cast<int>(a);
  if (attr_scope(static_cast<uint64_t>(a)) != 1) return COL_LOCKSCOPE;
  const int t = col_valid_src(static_cast<uint64_t>(a));
  if (t < 0) return t;
  if (t == CT_LOGICAL) return COL_BADSRCTYPE;
  if (t != CT_EMPTY && t != CT_META_F) return COL_UNSUPPORTED;
  // A waiting mode waits without the lock column, so that the holder can
  // release through it, and reads the word afresh once a release or a
  // downgrade went through.
  const uint32_t wakes0 = col_sessdl[db].wakes.load(std::memory_order_relaxed);
  for (;;) {
    uint64_t gen = 0;
    const int rc = lockcol_try(db, lockcol, obj, lockmode, &gen);
    if (rc != 1) return rc;
    CorMutexGuard g(CPU_COLLOCKMUT);
    while (g_lockcol_gen.load() == gen) {
      if (col_abort(db) || col_sessdl[db].wakes.load(std::memory_order_relaxed) != wakes0) return COL_DEADLINE;
      cor_cv_timedwait(CPU_COLLOCKMUT, CPU_LOCKCV, kLockcolSlice);
    }
  }
}

int col_refs_qbd(CID col) {
  ColFrame fr("col_refs_qbd", false);
  const int n = fr.check();
  if (n < 0) return n;
  const uint32_t db = static_cast<uint32_t>(n);
  const int64_t a = col_valid_obj(db, col);
  if (a < 0) return static_cast<int>(a);
  if (!is_column(static_cast<uint64_t>(a))) return COL_SRCNOTCOL;
  if (attr_ctype(static_cast<uint64_t>(a)) == CT_LOGICAL) return COL_BADSRCTYPE;
  ColChange ch(attr_scope(static_cast<uint64_t>(a)));
  col_set_flagbit(db, col, FL_QBDREFS);
  return 0;
}

int col_dom_markclean(CID dom) {
  ColFrame fr("col_dom_markclean", false);
  const int n = fr.check();
  if (n < 0) return n;
  const uint32_t db = static_cast<uint32_t>(n);
  const int64_t a = col_valid_obj(db, dom);
  if (a < 0) return static_cast<int>(a);
  if (!is_domain(static_cast<uint64_t>(a))) return COL_NOTDOM;
  ColChange ch(attr_scope(static_cast<uint64_t>(a)));
  col_clr_flagbit(db, dom, FL_CHANGED);
  return 0;
}

int64_t col_checkpoint_iocount() {
  ColFrame fr("col_checkpoint_iocount", false);
  const int n = fr.check();
  if (n < 0) return n;
  return checkpt_iocount();
}

int col_checkpoint() {
  LOAD_TRACE(3, "col_checkpoint(): enter\n");
  const Ret ret{"col_checkpoint"};
  ColFrame fr("col_checkpoint", false);
  const int n = fr.check();
  if (n < 0) return ret(n);
  fr.count(35);
  snapshot(1);
  return ret(0);
}

int col_checkpoint_begin() {
  const Ret ret{"col_checkpoint_begin"};
  ColFrame fr("col_checkpoint_begin", false);
  const int n = fr.check();
  if (n < 0) return ret(n);
  fr.count(35);
  snapshot_begin();
  return ret(0);
}

int col_checkpoint_end() {
  snapshot_end();
  return 0;
}
