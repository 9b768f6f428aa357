// The domain calls: creation and removal, the session's keys of encrypted
// domains, the conversions between LOB and TEXT, copies and deletions by
// entity sets, one value at a time, properties and entity sets. Each checks,
// locks, counts and hands the values to its kernel (ckern.h).
#include <algorithm>
#include <initializer_list>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/ccalc.h"
#include "engine/cpu2/ccalls.h"
#include "engine/cpu2/ckern.h"
#include "engine/cpu2/cvalues.h"
#include "engine/str2/sblob.h"
#include "engine/str2/sops.h"
#include "engine/tpu/eops.h"
#include "engine/tpu/erank.h"

namespace {

constexpr int DOM_NOTBUILT = -101;    // TEXT created or added to directly; a LOB/TEXT copy source
constexpr int DOM_WRONGTYPE = -303;   // a domain of the wrong type for the call
constexpr int DOM_BADCODE = -304;     // an operation code outside the call's range
constexpr int DOM_BADCOPY = -403;     // the target of a copy is not a domain
constexpr int DOM_CLASSES = -425;     // source and target classes differ
constexpr int DOM_NOSOURCE = -601;    // neither source domain nor selection (or no target)
constexpr int DOM_HASVALUES = -819;   // encryption of a domain that holds values
constexpr int DOM_ENCRYPTED = -820;   // the domain is encrypted already
constexpr int DOM_PLAIN = -821;       // a key for a domain that is not encrypted
constexpr int DOM_SHORTBUF = -705;    // a buffer shorter than one field
constexpr int DOM_ZEROLEN = -702;     // a value of no bytes
constexpr int DOM_NOWORD = -801;      // a word the dictionary does not hold
constexpr int DOM_SAMEWORD = -808;    // the same word given twice
constexpr int DOM_UNLINKED = 803;     // the two words were not linked both ways

constexpr uint32_t FLAG_HASBASE = 0x01, FLAG_CRYPT = 0x08, FLAG_NOINDEX = 0x10;

unsigned long cdomcall_ul(uint64_t v) { return static_cast<unsigned long>(v); }
bool is_qbd(uint32_t t) { return t == DT_NATURAL || t == DT_INTEGER; }
bool cdomcall_is_string(uint32_t t) { return t >= 169 && t <= DT_UTF8C; }
bool is_lobtext(uint32_t t) { return t == DT_LOB || t == DT_TEXT; }

int yret(const char* name, int rc) {
  CALC_TRACE(4, "%s(): return %d\n", name, rc);
  return rc;
}

// The object locks of a call (released on every exit). The checks ran
// before them: an object gone into load form meanwhile is refused (-418),
// unless the call reads the load form itself (current false).
class Locks {
 public:
  explicit Locks(uint32_t db) : db_(db) {}
  int take(std::initializer_list<std::pair<CID, UINT>> objs, bool current = true) {
    for (auto [id, mode] : objs)
      if (id != 0) set_.add(id, mode);
    return current ? col_lockobjs_current(db_, set_) : col_lockobjs(db_, set_);
  }
  ~Locks() { col_unlockobjs(db_, set_); }
  Locks(const Locks&) = delete;
  Locks& operator=(const Locks&) = delete;

 private:
  uint32_t db_;
  ColLockSet set_;
};

// A domain argument: its attribute word (as a non-negative number), or a
// status: not an object, not a domain (-411), in load form (-418).
int64_t domain_attr(uint32_t db, CID dom) {
  const int64_t a = col_valid_obj(db, dom);
  if (a < 0) return a;
  const int t = col_valid_domobj(static_cast<uint64_t>(a));
  return t < 0 ? t : a;
}

bool key_missing(uint32_t db, CID dom, uint64_t a) { return (a & ATTR_CRYPT) && dom_getkey(db, dom) == 0; }

// The session's key entry of dom: its ordinal in the key map, 0 when none.
BITS key_ordinal(CPU_ENV* env, CID dom) { return bit_pos2cnt(env->COL_KDOMVEC, dom); }

void drop_key(CPU_ENV* env, CID dom) {
  const BITS ord = key_ordinal(env, dom);
  if (ord == 0) return;
  const uint64_t h = map_get(env->COL_KVALVEC, ord);
  if (h != 0) col_keybuf_wipe(reinterpret_cast<void*>(h));
  deletelt(env->COL_KVALVEC, ord, 1);
  bit_setclr(env->COL_KDOMVEC, dom, 0);
}

void set_key(CPU_ENV* env, CID dom, const uint8_t* keyval) {
  BITS ord = key_ordinal(env, dom);
  if (ord == 0) {
    bit_setclr(env->COL_KDOMVEC, dom, 1);
    ord = key_ordinal(env, dom);
    insertelt(env->COL_KVALVEC, ord, 1);
  } else if (const uint64_t old = map_get(env->COL_KVALVEC, ord); old != 0) {
    col_keybuf_wipe(reinterpret_cast<void*>(old));
  }
  void* h = col_keybuf_put(env, keyval, col_dom_life(dom));
  map_put(env->COL_KVALVEC, ord, reinterpret_cast<uintptr_t>(h));
}

// The checks of dom_setkey and dom_encrypt: the attribute word or a status.
int64_t keyed_domain(uint32_t db, CID dom) {
  const int64_t a = domain_attr(db, dom);
  if (a < 0) return a;
  const uint32_t t = attr_ctype(static_cast<uint64_t>(a));
  return t < DT_NUMSTR || t > DT_UTF8C ? DOM_WRONGTYPE : a;
}

// A changed domain marked so (the caller holds its write lock).
void mark_changed(uint32_t db, const CSTATS& cs) {
  if (!(cs.cflag & 0x20)) col_set_flagbit(db, cs.self, 0x20);
}

// A string domain that must have a value index (names, dictionaries):
// col_valid_dom with the key test; the type or a status.
int indexed_string(uint32_t db, CID dom) {
  const int r = col_valid_dom(db, dom, 1);
  if (r < 0) return r;
  if (!cdomcall_is_string(static_cast<uint32_t>(r) & ~DT_NOINDEX)) return DOM_WRONGTYPE;
  return (r & DT_NOINDEX) ? COL_NOINDEX : r;
}

// A word argument: -701 without bytes, -702 of length 0, else 0.
int word_rule(const VAL* w) {
  if (w == nullptr || w->val == nullptr) return COL_NULLARG;
  return w->len == 0 ? DOM_ZEROLEN : 0;
}

// A dictionary's vectors as the full-text units take them (its synonym
// sets live in the null-tuple and used-entity slots).
struct DictOpen {
  ColOpen o;
  DSTATS d{};
  DictOpen(uint32_t db, CID dict) : o(db, dict, 0x7A) {
    d.RUS = o.cs.RUS;
    d.VSV = o.cs.VSV;
    d.VXV = o.cs.VXV;
    d.SSV = o.cs.NSV;
    d.SUS = o.cs.ESV;
  }
  // The word's id (its entity), 0 when the dictionary does not hold it.
  uint64_t wid(const VAL* word) {
    int64_t lid = 0;
    const UINT ndx = 0;
    if (str_insert(&lid, d.VSV, d.VXV, word, &ndx, 1, 1) != 0 || lid <= 0) return 0;
    return map_get(d.RUS, static_cast<ELT>(lid));
  }
};

// A call writing a selection from one domain: col_validate_3 with dst
// written and dom required, then the call's checks on the domain's
// attribute word; the validated record, or a status.
int dom_dst_call(DIV& v, CID dst, CID dom) {
  v.dstsrc = dst;
  v.dstf = 1;
  v.dom = dom;
  v.selnulf = 1;
  return col_validate_3(&v);
}

// A string domain with a value index (-303, -823).
int syn_domain(uint64_t a) {
  if (!cdomcall_is_string(attr_ctype(a))) return DOM_WRONGTYPE;
  return (a & ATTR_NOINDEX) ? COL_NOINDEX : 0;
}

// An entity set of one domain into dst: col_validate_3 with dst written and
// dom required, the call's check of dom's attribute word, the set made
// under dom's read lock from its vectors (mask), stored once it is released.
template <class Check, class Fill>
int entity_set_call(const char* name, CID dst, CID dom, uint32_t mask, Check&& check, Fill&& fill) {
  ColFrame fr(name, false);
  const int n = fr.check();
  if (n < 0) return n;
  DIV v{};
  int rc = dom_dst_call(v, dst, dom);
  if (rc < 0 || (rc = check(v.domattr)) < 0) return rc;
  const uint32_t db = static_cast<uint32_t>(n);
  fr.count(48);
  ColTemp T(db);
  {
    Locks lk(db);
    if ((rc = lk.take({{dom, LK_READ}})) < 0) return rc;
    ColOpen d(db, dom, mask);
    fill(static_cast<VID>(T), d.cs);
  }
  col_store_sel(db, dst, v.dscope, T);
  return 0;
}

// The checks of col_validate_3 with dom optional (0: none): dst written
// (dstf) or read as a source, sel optional. 0 or a status.
int optional_dom_call(uint32_t db, DIV& v, CID dstsrc, uint32_t dstf, CID dom, CID sel) {
  v.dstsrc = dstsrc;
  v.dstf = dstf;
  v.dom = dom;
  v.sel = sel;
  v.selnulf = 1;
  // A source read is an object first (its id rules), whatever dom is.
  if (!dstf) {
    const int64_t a = col_valid_obj(db, dstsrc);
    if (a < 0) return static_cast<int>(a);
  }
  if (dom != 0) return col_validate_3(&v);
  if (sel != 0 && sel == dstsrc) return COL_SELISARG;
  const CID maxid = cdata.col_maxcid.load();
  uint64_t w[2] = {dstsrc, sel};
  col_get_attrvals(db, w, 2);
  int t = 0;
  if (dstf) {
    t = col_check_dst(db, dstsrc, maxid, w[0], 3);
  } else {
    t = col_check_src(db, dstsrc, w[0], 1);
  }
  if (t < 0) return t;
  const int st = col_check_sel(sel, maxid, w[1], 1);
  if (st < 0) return st;
  v.dbcnum = db;
  v.dscope = attr_scope(w[0]);
  v.dstyp = static_cast<uint32_t>(t);
  v.seltyp = static_cast<uint32_t>(st);
  v.dsattr = w[0];
  v.selattr = w[1];
  v.dsdelta = 0;
  v.dsbase = dstsrc;
  if (w[0] & ATTR_HASBASE) {
    v.dsdelta = dstsrc;
    v.dsbase = col_get_basecol(db, dstsrc);
  }
  return 0;
}

// The domain of a value search (0: none): LOB and TEXT -427, without value
// index -823, encrypted without the session's key -822.
int search_domain(uint32_t db, const DIV& v) {
  if (v.dom == 0) return 0;
  if (is_lobtext(attr_ctype(v.domattr))) return COL_LOBTEXT;
  if (v.nondxf) return COL_NOINDEX;
  return key_missing(db, v.dom, v.domattr) ? COL_NOKEY : 0;
}

}  // namespace

CID dom_create(ARG scope, ARG vtype) {
  ColFrame fr("dom_create", false);
  const int n = fr.check();
  if (n < 0) return col_status_id(n);
  if (scope < 1 || scope > 3) return col_status_id(COL_BADSCOPE);
  const uint32_t t = vtype & ~DT_NOINDEX;
  if (t < DT_LOB || t > DT_UTF8C) return col_status_id(DOM_WRONGTYPE);
  if (t == DT_TEXT) return col_status_id(DOM_NOTBUILT);
  if ((vtype & DT_NOINDEX) && !cdomcall_is_string(t)) return col_status_id(DOM_WRONGTYPE);
  const uint32_t db = static_cast<uint32_t>(n);
  fr.count(37);
  fr.env()->stats.creates[scope - 1]++;
  ColChange ch(1);  // any scope: the id lies in the permanent column root
  const CID id = col_create_i(db, OBJ_DOMAIN, vtype, scope);
  if (vtype & DT_NOINDEX) col_set_flagbit(db, id, FLAG_NOINDEX);
  return id;
}

int dom_remove(CID dom) {
  ColFrame fr("dom_remove", false);
  const int n = fr.check();
  if (n < 0) return n;
  fr.count(38);
  const uint32_t db = static_cast<uint32_t>(n);
  int rc;
  {
    ColChange ch(1);
    rc = col_remove_i(db, dom, OBJ_DOMAIN);
  }
  // Other sessions' keys of the id lapse with its life (col_dom_ended).
  if (rc == 0) drop_key(fr.env(), dom);
  return rc;
}

int dom_setkey(CID dom, const uint8_t* keyval) {
  ColFrame fr("dom_setkey", false);
  const int n = fr.check();
  if (n < 0) return n;
  if (keyval == nullptr) return COL_NULLARG;
  const uint32_t db = static_cast<uint32_t>(n);
  const int64_t a = keyed_domain(db, dom);
  if (a < 0) return static_cast<int>(a);
  if (!(a & ATTR_CRYPT)) return DOM_PLAIN;
  fr.count(40);
  set_key(fr.env(), dom, keyval);
  return 0;
}

int dom_encrypt(CID dom) {
  ColFrame fr("dom_encrypt", false);
  const int n = fr.check();
  if (n < 0) return n;
  const uint32_t db = static_cast<uint32_t>(n);
  int64_t a = keyed_domain(db, dom);
  if (a < 0) return static_cast<int>(a);
  if (a & ATTR_CRYPT) return DOM_ENCRYPTED;
  fr.count(39);
  // The write lock keeps the test, the switch and the flag together against
  // another encryption and any insertion.
  Locks lk(db);
  const int rc = lk.take({{dom, LK_WRITE}});
  if (rc < 0) return rc;
  a = static_cast<int64_t>(col_get_attrval(db, dom));
  if (a & ATTR_CRYPT) return DOM_ENCRYPTED;
  ColChange ch(attr_scope(static_cast<uint64_t>(a)));
  ColOpen d(db, dom, 0x21);
  if (bit_ones(d.cs.RSV) != 0) return DOM_HASVALUES;
  str_encrypt(d.cs.VSV);
  col_set_flagbit(db, dom, FLAG_CRYPT);
  return 0;
}

int dom_lob2txt(CID dom, CID dict, CID names, ARG doctype) {
  ColFrame fr("dom_lob2txt", false);
  const int n = fr.check();
  if (n < 0) return n;
  if (doctype != 209 && doctype != 210) return DOM_BADCODE;
  const uint32_t db = static_cast<uint32_t>(n);
  const int64_t a = domain_attr(db, dom);
  if (a < 0) return static_cast<int>(a);
  if (attr_ctype(static_cast<uint64_t>(a)) != DT_LOB) return DOM_WRONGTYPE;
  int r = indexed_string(db, dict);
  if (r >= 0 && names != 0) r = indexed_string(db, names);
  if (r < 0) return r;
  fr.count(41);
  Locks lk(db);
  const int rc = lk.take({{dom, LK_WRITE}, {dict, LK_WRITE}, {names, LK_READ}});
  if (rc < 0) return rc;
  ColChange ch(attr_scope(static_cast<uint64_t>(a)));
  col_set_basecol(db, dom, dict);
  col_set_flagbit(db, dom, FLAG_HASBASE);
  {
    ColOpen d(db, dom, 0x7F), t(db, dict, 0x7F), nm(db, names, 0x7F);
    lob_dom_convert(db, &d.cs, &t.cs, names ? &nm.cs : nullptr, doctype - 209);
  }
  col_set_ctype(db, dom, DT_TEXT);
  return 0;
}

int dom_txt2lob(CID dom) {
  ColFrame fr("dom_txt2lob", false);
  const int n = fr.check();
  if (n < 0) return n;
  const uint32_t db = static_cast<uint32_t>(n);
  const int64_t a = domain_attr(db, dom);
  if (a < 0) return static_cast<int>(a);
  if (attr_ctype(static_cast<uint64_t>(a)) != DT_TEXT) return DOM_WRONGTYPE;
  fr.count(42);
  Locks lk(db);
  const int rc = lk.take({{dom, LK_WRITE}});
  if (rc < 0) return rc;
  // The type, the base link and the index change together under the lock.
  ColChange ch(attr_scope(static_cast<uint64_t>(a)));
  col_set_basecol(db, dom, 0);
  col_clr_flagbit(db, dom, FLAG_HASBASE);
  {
    ColOpen d(db, dom, 0x40);
    vec_remove(d.cs.VXV, 2);
  }
  col_set_ctype(db, dom, DT_LOB);
  return 0;
}

int dom_subset(CID ddom, CID sdom, CID sel) {
  static const char* const name = "dom_subset";
  CALC_TRACE(3, "dom_subset(%lu %lu %lu): enter\n", cdomcall_ul(ddom), cdomcall_ul(sdom), cdomcall_ul(sel));
  ColFrame fr(name, false);
  const int n = fr.check();
  if (n < 0) return yret(name, n);
  const uint32_t db = static_cast<uint32_t>(n);
  if (sel != 0 && (ddom == sel || sdom == sel)) return yret(name, COL_SELISARG);
  int seltyp = 0;
  if (sel != 0 && (seltyp = col_valid_sel(db, sel)) < 0) return yret(name, seltyp);
  uint32_t st = 0;
  uint64_t sattr = 0;
  if (sdom != 0) {
    const int64_t a = domain_attr(db, sdom);
    if (a < 0) return yret(name, static_cast<int>(a));
    sattr = static_cast<uint64_t>(a);
    if (key_missing(db, sdom, sattr)) return yret(name, COL_NOKEY);
    st = attr_ctype(sattr);
  }
  if ((sdom == 0 && sel == 0) || ddom == 0) return yret(name, DOM_NOSOURCE);
  CPU_STATS& stats = fr.env()->stats;
  if (ddom == sdom) {
    fr.count(43);
    stats.ddeletes[st - DT_LOB]++;
    Locks lk(db);
    int rc = lk.take({{ddom, LK_WRITE}, {sel, LK_READ}});
    if (rc < 0 || seltyp == CT_EMPTY) return yret(name, rc);
    ColChange ch(attr_scope(sattr));
    ColOpen d(db, ddom, 0x7F), s(db, sel, 0x01);
    CVID selv = sel ? s.cs.RSV : nullptr;
    if (st == DT_LOB)
      rc = lob_dom_delete(db, &d.cs, selv);
    else if (st == DT_TEXT)
      rc = txt_dom_delete(db, &d.cs, selv);
    else if (is_qbd(st))
      rc = col_delete_logical(db, &d.cs, selv);
    else
      rc = val_dom_delete(db, &d.cs, selv);
    return yret(name, rc);
  }
  int dr = col_valid_dom(db, ddom, 1);
  if (dr == COL_NOTDOM) dr = DOM_BADCOPY;
  if (dr < 0) return yret(name, dr);
  if (dr & DT_NOINDEX) return yret(name, COL_NOINDEX);
  const uint32_t dt = static_cast<uint32_t>(dr);
  if (is_lobtext(st)) return yret(name, DOM_NOTBUILT);
  if (sdom != 0 ? dom_equiv[st - DT_LOB] != dom_equiv[dt - DT_LOB] : !is_qbd(dt)) return yret(name, DOM_CLASSES);
  fr.count(43);
  if (sdom != 0) stats.dinserts[st - DT_LOB]++;
  Locks lk(db);
  int rc = lk.take({{ddom, LK_WRITE}, {sdom, LK_READ}, {sel, LK_READ}});
  if (rc < 0 || seltyp == CT_EMPTY) return yret(name, rc);
  ColChange ch(attr_scope(col_get_attrval(db, ddom)));
  ColOpen d(db, ddom, 0x7F), s(db, sel, 0x01), src(db, sdom, 0x7F);
  CVID selv = sel ? s.cs.RSV : nullptr;
  if (sdom != 0 && st == dt && is_qbd(st)) {
    rc = col_merge_logical(db, &d.cs, &src.cs, selv);
  } else if (sdom != 0) {
    rc = val_dom_insert(db, &d.cs, &src.cs, selv);
  } else {
    // The selection's tuple numbers become entities of the domain.
    bit_boolop(d.cs.RSV, d.cs.RSV, selv, BOOL_OR);
    mark_changed(db, d.cs);
  }
  return yret(name, rc);
}

EID dom_ent1(CID dom, ARG what, VAL* value) {
  ColFrame fr("dom_ent1", false);
  const int n = fr.check();
  if (n < 0) return col_status_id(n);
  if (what != 193 && what != 194) return col_status_id(DOM_BADCODE);
  if (value == nullptr || value->val == nullptr) return col_status_id(COL_NULLARG);
  const uint32_t db = static_cast<uint32_t>(n);
  const int64_t a = domain_attr(db, dom);
  if (a < 0) return col_status_id(a);
  const uint64_t attr = static_cast<uint64_t>(a);
  const uint32_t t = attr_ctype(attr);
  if (what == 193 && (attr & ATTR_NOINDEX)) return col_status_id(COL_NOINDEX);
  Locks lk(db);
  const auto open = [&](UINT mode) -> int { return lk.take({{dom, mode}}); };
  if (cdomcall_is_string(t) && what == 193 && !(attr & ATTR_CRYPT)) {
    if (value->len > COL_MAX_FLEN) return col_status_id(COL_VALTOOLONG);
    fr.count(44);
    if (const int rc = open(LK_READ); rc < 0) return col_status_id(rc);
    ColOpen d(db, dom, 0x7F);
    return val_dom_find1(db, &d.cs, value);
  }
  if (key_missing(db, dom, attr)) return col_status_id(COL_NOKEY);
  if (is_lobtext(t) && what == 193) return col_status_id(COL_LOBTEXT);
  if (t == DT_TEXT) return col_status_id(DOM_NOTBUILT);
  if (t == DT_LOB) {
    fr.count(44);
    if (const int rc = open(LK_WRITE); rc < 0) return col_status_id(rc);
    ColChange ch(attr_scope(attr));
    ColOpen d(db, dom, 0x7F);
    return lob_dom_put1(db, &d.cs, value);
  }
  // An AES-keyed store holds shorter values than a plain one: refused
  // before anything changes.
  if (value->len > COL_MAX_FLEN || ((attr & ATTR_CRYPT) && value->len > VS_MAXLEN_AES))
    return col_status_id(COL_VALTOOLONG);
  fr.count(44);
  if (what == 193) {
    if (const int rc = open(LK_READ); rc < 0) return col_status_id(rc);
    ColOpen d(db, dom, 0x7F);
    return is_qbd(t) ? qbd_dom_find1(db, &d.cs, value, dom_bias[t - DT_LOB], 0) : val_dom_find1(db, &d.cs, value);
  }
  if (const int rc = open(LK_WRITE); rc < 0) return col_status_id(rc);
  ColChange ch(attr_scope(attr));
  ColOpen d(db, dom, 0x7F);
  if (is_qbd(t)) return qbd_dom_find1(db, &d.cs, value, dom_bias[t - DT_LOB], 1);
  // Without a value index there is nothing to look in: the value is appended.
  return (attr & ATTR_NOINDEX) ? val_dom_add1(db, &d.cs, value) : val_dom_find1(db, &d.cs, value, 1);
}

int dom_val1(CID dom, EID entity, void* buf, uint64_t flen) {
  ColFrame fr("dom_val1", false);
  const int n = fr.check();
  if (n < 0) return n;
  if (entity == 0) return COL_ENTREQUIRED;
  if (entity > COL_MAXID) return COL_BADENTITY;
  if (buf != nullptr && flen == 0) return COL_ZEROBUF;
  const uint32_t db = static_cast<uint32_t>(n);
  const int64_t a = domain_attr(db, dom);
  if (a < 0) return static_cast<int>(a);
  const uint64_t attr = static_cast<uint64_t>(a);
  if (key_missing(db, dom, attr)) return COL_NOKEY;
  const uint32_t t = attr_ctype(attr);
  fr.count(46);
  Locks lk(db);
  if (const int rc = lk.take({{dom, LK_READ}}); rc < 0) return rc;
  ColOpen d(db, dom, 0x7F);
  int64_t r;
  if (is_qbd(t))
    r = qbd_dom_get1(db, &d.cs, entity, buf, flen);
  else if (is_lobtext(t))
    r = lob_dom_get1(db, &d.cs, entity, buf, flen);
  else
    r = val_dom_get1(db, &d.cs, entity, buf, flen);
  return static_cast<int>(r);
}

EID dom_info(CID dom, ARG what) {
  ColFrame fr("dom_info", false);
  const int n = fr.check();
  if (n < 0) return col_status_id(n);
  if (what < 177 || what > 188) return col_status_id(DOM_BADCODE);
  const uint32_t db = static_cast<uint32_t>(n);
  const int64_t a0 = col_valid_obj(db, dom);
  if (a0 < 0) return col_status_id(a0);
  if (attr_otype(static_cast<uint64_t>(a0)) != OBJ_DOMAIN) return col_status_id(COL_NOTDOM);
  fr.count(47);
  fr.env()->stats.dinfos[what - 177]++;
  Locks lk(db);
  if (const int rc = lk.take({{dom, LK_READ}}, false); rc < 0) return col_status_id(rc);
  const uint64_t a = col_get_attrval(db, dom);
  const uint32_t t = attr_ctype(a);
  const int terr = dom_vtype_errs[t - DT_LOB];
  const bool load = (a & ATTR_LOADFORM) != 0;
  switch (what) {
    case 177: return attr_scope(a);
    case 178: return t;
    case 181: return load ? 1 : 0;
    case 182: return (a & ATTR_CRYPT) ? 1 : 0;
    case 183: return (a & ATTR_NOINDEX) ? 1 : 0;
    case 184: return (a & (uint64_t{0x20} << ATTR_FLAG_SHIFT)) ? 1 : 0;
    case 187: return t == DT_TEXT ? col_get_basecol(db, dom) : col_status_id(terr);
    case 188: return cdomcall_is_string(t) ? col_delta_cnt(db, nullptr, dom) : col_status_id(terr);
    default: break;
  }
  if (load) return col_status_id(COL_SRCLOADFORM);
  if ((what == 185 || what == 186) && is_lobtext(t)) return col_status_id(terr);
  ColOpen d(db, dom, 0x09);
  switch (what) {
    case 179: return vec_size(is_qbd(t) ? d.cs.RSV : d.cs.CRV);
    case 180: return bit_ones(d.cs.RSV);
    default: break;
  }
  if (is_qbd(t)) return what == 185 ? bit_index2(d.cs.RSV, 1) : bit_final(d.cs.RSV);
  // Value ids follow value order: the entity of the first and of the last.
  const uint64_t len = d.cs.RUS ? map_length(d.cs.RUS) : 0;
  if (len == 0) return 0;
  return map_get(d.cs.RUS, what == 185 ? 1 : len);
}

int dom_exist(CID dst, CID dom) {
  return entity_set_call("dom_exist", dst, dom, 0x01, [](uint64_t) { return 0; },
                         [](VID T, const CSTATS& d) { vec_copy(T, d.RSV); });
}

int dom_exist_syn(CID dst, CID dom) {
  return entity_set_call("dom_exist_syn", dst, dom, 0x10, syn_domain, [](VID T, const CSTATS& d) {
    if (d.NSV) vec_copy(T, d.NSV);
  });
}

int dom_exist_txt(CID dst, CID dom) {
  return entity_set_call(
      "dom_exist_txt", dst, dom, 0x40,
      [](uint64_t a) {
        const uint32_t t = attr_ctype(a);
        return t == DT_TEXT ? 0 : dom_vtype_errs[t - DT_LOB];
      },
      [](VID T, const CSTATS& d) { txt_obj_words(T, d.VXV); });
}


int dom_get_syn(CID dst, CID dom, VAL* word) {
  ColFrame fr("dom_get_syn", false);
  const int n = fr.check();
  if (n < 0) return n;
  DIV v{};
  int rc = dom_dst_call(v, dst, dom);
  if (rc < 0) return rc;
  const uint32_t db = static_cast<uint32_t>(n);
  if ((rc = syn_domain(v.domattr)) < 0) return rc;
  if (key_missing(db, dom, v.domattr)) return COL_NOKEY;
  if ((rc = word_rule(word)) < 0) return rc;
  fr.count(53);
  ColTemp T(db);
  {
    Locks lk(db);
    if ((rc = lk.take({{dom, LK_READ}})) < 0) return rc;
    DictOpen d(db, dom);
    const uint64_t w = d.wid(word);
    if (w == 0) return DOM_NOWORD;
    txt_syn_get(T, &d.d, w);
  }
  col_store_sel(db, dst, v.dscope, T);
  return 0;
}

int dom_del_syn(CID dom, VAL* word1, VAL* word2) {
  ColFrame fr("dom_del_syn", false);
  const int n = fr.check();
  if (n < 0) return n;
  const uint32_t db = static_cast<uint32_t>(n);
  int rc = col_valid_dom(db, dom, 1);
  if (rc == COL_LOBTEXT) return DOM_WRONGTYPE;
  if (rc < 0) return rc;
  if (!cdomcall_is_string(static_cast<uint32_t>(rc) & ~DT_NOINDEX)) return DOM_WRONGTYPE;
  if (rc & DT_NOINDEX) return COL_NOINDEX;
  if ((rc = word_rule(word1)) < 0 || (rc = word_rule(word2)) < 0) return rc;
  fr.count(54);
  Locks lk(db);
  if ((rc = lk.take({{dom, LK_WRITE}})) < 0) return rc;
  ColChange ch(attr_scope(col_get_attrval(db, dom)));
  DictOpen d(db, dom);
  const uint64_t w1 = d.wid(word1), w2 = d.wid(word2);
  if (w1 == 0 || w2 == 0) return DOM_NOWORD;
  if (w1 == w2) return DOM_SAMEWORD;
  switch (txt_syn_remove(&d.d, w1, w2)) {
    case 0: rc = 0; break;
    case 1: rc = DOM_UNLINKED; break;
    default: return DOM_NOTBUILT;
  }
  mark_changed(db, d.o.cs);
  return rc;
}



EID dom_put1_txt(CID dom, CID names, VAL* document) {
  ColFrame fr("dom_put1_txt", false);
  const int n = fr.check();
  if (n < 0) return col_status_id(n);
  if (document == nullptr || document->val == nullptr) return col_status_id(COL_NULLARG);
  const uint32_t db = static_cast<uint32_t>(n);
  const int64_t a = domain_attr(db, dom);
  if (a < 0) return col_status_id(a);
  const uint32_t t = attr_ctype(static_cast<uint64_t>(a));
  if (t != DT_TEXT) return col_status_id(dom_vtype_errs[t - DT_LOB]);
  if (names != 0) {
    const int r = col_valid_dom(db, names, 1);
    if (r < 0) return col_status_id(r);
    const uint32_t nt = static_cast<uint32_t>(r) & ~DT_NOINDEX;
    if (!cdomcall_is_string(nt)) return col_status_id(dom_vtype_errs[nt - DT_LOB]);
    if (r & DT_NOINDEX) return col_status_id(COL_NOINDEX);
  }
  // The dictionary takes the document's words: without its key they could
  // not be ordered, so it passes the same test as any domain read.
  const CID dict = col_get_basecol(db, dom);
  const int dr = indexed_string(db, dict);
  if (dr < 0) return col_status_id(dr);
  fr.count(45);
  Locks lk(db);
  if (const int rc = lk.take({{dom, LK_WRITE}, {dict, LK_WRITE}, {names, LK_READ}}); rc < 0) return col_status_id(rc);
  ColChange ch(attr_scope(static_cast<uint64_t>(a)));
  ColOpen d(db, dom, 0x7F), dc(db, dict, 0x7F), nm(db, names, 0x7F);
  return txt_dom_put1(db, &d.cs, &dc.cs, names ? &nm.cs : nullptr, document);
}

int dom_find_cc(CID dst, CID dom, CID sel, ARG domop, VALS* vals) {
  static const char* const name = "dom_find_cc";
  CALC_TRACE(3, "dom_find_cc(%lu %lu %lu %u %p): enter\n", cdomcall_ul(dst), cdomcall_ul(dom), cdomcall_ul(sel), domop, static_cast<void*>(vals));
  ColFrame fr(name, false);
  const int n = fr.check();
  if (n < 0) return yret(name, n);
  const uint32_t db = static_cast<uint32_t>(n);
  DIV v{};
  int rc = optional_dom_call(db, v, dst, 1, dom, sel);
  if (rc >= 0) rc = search_domain(db, v);
  if (rc < 0) return yret(name, rc);
  const uint32_t t = dom ? attr_ctype(v.domattr) : 0;
  if (domop < 1281 || domop > 1306 || (domop >= 1294 && !cdomcall_is_string(t))) return yret(name, COL_BADSPECIAL);
  if ((rc = col_valid_vals(vals, domop)) < 0) return yret(name, rc);
  fr.count(50);
  fr.env()->stats.dfinds[domop - 1281]++;
  ColTemp T(db);
  {
    Locks lk(db);
    if ((rc = lk.take({{dom, LK_READ}, {sel, LK_READ}})) < 0) return yret(name, rc);
    if (v.seltyp != CT_EMPTY) {
      // A coded domain is searched by its entities alone.
      ColOpen d(db, dom, dom == 0 || is_qbd(t) ? 0x01 : 0x7F), s(db, sel, 0x01);
      CVID selv = sel ? s.cs.RSV : nullptr;
      rc = dom == 0 || is_qbd(t) ? qbd_dom_find_cc(T, dom ? &d.cs : nullptr, selv, domop, vals)
                                 : val_dom_find_cc(T, &d.cs, selv, domop, vals);
    }
  }
  if (rc >= 0) col_store_sel(db, dst, v.dscope, T);
  return yret(name, rc);
}

int dom_select_cc(CID dst, CID dom, CID vals, ARG domop) {
  static const char* const name = "dom_select_cc";
  CALC_TRACE(3, "dom_select_cc(%lu %lu %lu %u): enter\n", cdomcall_ul(dst), cdomcall_ul(dom), cdomcall_ul(vals), domop);
  ColFrame fr(name, false);
  const int n = fr.check();
  if (n < 0) return yret(name, n);
  const uint32_t db = static_cast<uint32_t>(n);
  DIV v{};
  int rc = optional_dom_call(db, v, dst, 1, dom, vals);
  if (rc >= 0 && vals == 0) rc = COL_IDZERO;
  if (rc >= 0 && dom != 0) {
    if (is_lobtext(attr_ctype(v.domattr))) rc = COL_LOBTEXT;
    else if (v.nondxf) rc = COL_NOINDEX;
  }
  if (rc >= 0 && (domop < 1309 || domop > 1316)) rc = COL_BADSPECIAL;
  if (rc < 0) return yret(name, rc);
  const uint32_t t = dom ? attr_ctype(v.domattr) : 0;
  fr.count(49);
  fr.env()->stats.dselects[domop - 1309]++;
  ColTemp T(db);
  {
    Locks lk(db);
    if ((rc = lk.take({{dom, LK_READ}, {vals, LK_READ}})) < 0) return yret(name, rc);
    if (v.seltyp != CT_EMPTY) {
      ColOpen d(db, dom, 0x7F), s(db, vals, 0x01);
      // The kernels take the smallest and the largest member: by entity
      // number for value-coded entities, by value id in a value store.
      VALS ends{};
      ends.argc = 2;
      uint64_t lo = bit_index2(s.cs.RSV, 1), hi = bit_final(s.cs.RSV);
      if (dom != 0 && !is_qbd(t)) {
        // The members' value ids; the least and greatest back to entities.
        // Members outside the domain have no value and take no part.
        ColTemp S(db), L(db);
        bit_boolop(S, s.cs.RSV, d.cs.RSV, BOOL_AND);
        lo = hi = 0;
        if (bit_ones(S) != 0) {
          val_dom_E2I(L, d.cs.RSV, d.cs.EUV, d.cs.RUS, S);
          lo = map_get(d.cs.RUS, bit_index2(L, 1));
          hi = map_get(d.cs.RUS, bit_final(L));
        }
      }
      const uint64_t pair[2] = {lo, hi};
      std::vector<uint8_t> room(sizeof(VALS) + sizeof pair);
      auto* vp = reinterpret_cast<VALS*>(room.data());
      *vp = ends;
      std::memcpy(vp->u.eids, pair, sizeof pair);
      rc = dom == 0 || is_qbd(t) ? qbd_dom_select_cc(T, dom ? &d.cs : nullptr, vp, domop)
                                 : val_dom_select_cc(T, &d.cs, vp, domop);
    }
  }
  if (rc >= 0) col_store_sel(db, dst, v.dscope, T);
  return yret(name, rc);
}

int dom_retrieve(CID dom, CID map, CID sel, void* buf, uint64_t tlen, uint64_t flen) {
  ColFrame fr("dom_retrieve", false);
  const int n = fr.check();
  if (n < 0) return n;
  const uint32_t db = static_cast<uint32_t>(n);
  DIV v{};
  int rc = optional_dom_call(db, v, map, 0, dom, sel);
  if (rc < 0) return rc;
  if (v.dstyp == CT_META_G || v.dstyp == CT_META_I) return DOM_NOTBUILT;
  if (dom != 0 && key_missing(db, dom, v.domattr)) return COL_NOKEY;
  if (buf == nullptr) return COL_NULLARG;
  if (flen == 0) return COL_ZEROBUF;
  if (tlen < flen) return DOM_SHORTBUF;
  fr.count(52);
  ColTemp E(db);
  bool empty = v.dstyp == CT_EMPTY || v.seltyp == CT_EMPTY;
  {
    Locks lk(db);
    if ((rc = lk.take({{map, LK_READ}, {v.dsdelta ? v.dsbase : 0, LK_READ}, {sel, LK_READ}})) < 0) return rc;
    if (!empty) {
      col_get_meta(E, v.dsdelta, v.dsbase, sel);
      empty = map_length(E) == 0;
    }
  }
  Locks lk(db);
  if ((rc = lk.take({{dom, LK_READ}})) < 0) return rc;
  if (empty) return 0;
  const uint32_t t = dom ? attr_ctype(v.domattr) : 0;
  int64_t r;
  if (dom == 0 || is_qbd(t)) {
    // Entities are their values: of the domain only its type is read.
    CSTATS coded{};
    coded.ctype = t;
    return static_cast<int>(qbd_dom_retrieve(E, dom ? &coded : nullptr, buf, tlen, flen));
  }
  ColOpen d(db, dom, 0x7F);
  if (is_lobtext(t))
    r = lob_dom_retrieve(E, &d.cs, buf, tlen, flen);
  else
    r = val_dom_retrieve(E, &d.cs, buf, tlen, flen);
  return static_cast<int>(r);
}

int dom_query_txt(CID docs, CID offs, CID dom, CID names, CID sel, VAL* txtquery) {
  static const char* const name = "dom_query_txt";
  CALC_TRACE(3, "dom_query_txt(%lu %lu %lu %lu %lu %p): enter\n", cdomcall_ul(docs), cdomcall_ul(offs), cdomcall_ul(dom), cdomcall_ul(names), cdomcall_ul(sel),
             static_cast<void*>(txtquery));
  ColFrame fr(name, false);
  const int n = fr.check();
  if (n < 0) return yret(name, n);
  const uint32_t db = static_cast<uint32_t>(n);
  DIV v{};
  v.sel = sel;
  int rc = dom_dst_call(v, docs, dom);
  if (rc < 0) return yret(name, rc);
  const uint32_t t = attr_ctype(v.domattr);
  if (t != DT_TEXT) return yret(name, dom_vtype_errs[t - DT_LOB]);
  if (offs != 0 && (offs == docs || offs == sel)) return yret(name, COL_SELISARG);
  uint32_t oscope = 0;
  if (offs != 0) {
    const int64_t a = col_valid_obj(db, offs);
    if (a < 0) return yret(name, static_cast<int>(a));
    if ((rc = col_valid_dst(db, offs, static_cast<uint64_t>(a), 3)) < 0) return yret(name, rc);
    oscope = attr_scope(static_cast<uint64_t>(a));
  }
  if (names != 0 && (rc = indexed_string(db, names)) < 0) return yret(name, rc);
  if ((rc = word_rule(txtquery)) < 0) return yret(name, rc);
  fr.count(51);
  ColTemp D(db), P(db), U(db);
  {
    Locks lk(db);
    if ((rc = lk.take({{dom, LK_READ}, {v.dict, LK_READ}, {names, LK_READ}, {sel, LK_READ}})) < 0)
      return yret(name, rc);
    if (v.seltyp != CT_EMPTY) {
      ColOpen d(db, dom, 0x41), s(db, sel, 0x01), nm(db, names, 0x60);
      DictOpen dc(db, v.dict);
      if (sel != 0)
        bit_boolop(D, d.cs.RSV, s.cs.RSV, BOOL_AND);
      else
        vec_copy(D, d.cs.RSV);
      const NSTATS ns{nm.cs.VSV, nm.cs.VXV};
      switch (txt_search(D, offs ? static_cast<VID>(P) : nullptr, &dc.d, names ? &ns : nullptr, d.cs.VXV, txtquery)) {
        case 0: rc = 0; break;
        case -1: case -4: rc = -312; break;
        case -2: rc = -313; break;
        case -3: rc = -817; break;
        case -6: rc = COL_DEADLINE; break;
        default: rc = DOM_NOTBUILT; break;
      }
    }
  }
  if (rc < 0) return yret(name, rc);
  if (offs != 0) {
    // The matched documents are the entities, their offsets the lists.
    Locks lk(db);
    if ((rc = lk.take({{offs, LK_WRITE}})) < 0) return yret(name, rc);
    ColChange ch(oscope);
    const BITS docsn = bit_ones(D);
    if (docsn == 0) {
      col_empty_i(db, offs, CT_EMPTY);
    } else {
      for (ELT k = 1; k <= docsn; k++) {
        VID l = vec_get(P, k);
        bit_boolop(U, U, l, BOOL_OR);
        vec_free(l);
      }
      col_empty_i(db, offs, CT_META_I);
      ColOpen o(db, offs, type2mask[CT_META_I - CT_EMPTY]);
      // Moved where the pools agree (a temporary offs), copied otherwise.
      vec_move_into(o.cs.RSV, U);
      vec_copy(o.cs.ESV, D);
      vec_move_into(o.cs.RUS, P);
      o.cs.rus_len = docsn;
    }
  }
  col_store_sel(db, docs, v.dscope, D);
  return yret(name, 0);
}
