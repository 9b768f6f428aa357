// Maintenance services of the column layer: objects counted, listed and
// exchanged, the size limits, and the consistency checkers of columns,
// domains, tries and value stores (reports through the test print).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "engine/bit/bit.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cvalid.h"
#include "engine/str2/c0check.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"

namespace {

constexpr uint64_t kFail = (uint64_t{1} << 63) - 1;  // col_swap's failure
constexpr uint64_t kEmptyWord = 0x110101;           // an EMPTY column of scope 1

// Indexed by type minus CT_EMPTY. The subscript stays in range because check_start refuses a
// column whose type lies outside CT_EMPTY to CT_META_I.
constexpr const char* etype_names[6] = {"EMPTY", "LOGICAL", "META", "META_F", "META_G", "META_I"};
// Indexed by type minus DT_LOB, one name for each type from DT_LOB to DT_UTF8C, which is the range
// check_start lets through for a domain.
constexpr const char* vtype_names[16] = {"LOB",     "TEXT",          "NATURAL", "INTEGER",        "NUMSTR",  "DATETIME",
                                         "DATETIME+TZ", "INTERVAL", "NATIVE",  "NATIVE UPCASE",  "LATIN-1", "LATIN-1 UPCASE",
                                         "LATIN-2", "LATIN-2 UPCASE", "UTF-8 BINARY", "UTF-8 COLLATE"};

using ul = unsigned long;

// Every attribute word, by id - 1.
std::vector<MVAL> all_words(CPU_ENV* env) {
  // The lock covers the copying alone. Callers work on a snapshot, and ids may be created or
  // removed while they read it.
  ColRwl g(CPU_ATTRRWL, false);
  VID a = vec_get(env->DB_ROOTVEC, DBR_ATTRS);
  std::vector<MVAL> v = map_values(a);
  vec_release(a);
  return v;
}

// Lists the positions of the one bits; a null vector or an atomic zero gives an empty list.
// Callers rely on ascending order: check_meta searches the list with lower_bound and pairs its
// k-th entry with the k-th element of another vector.
std::vector<BITS> ones_list(CVID v) {
  std::vector<BITS> out;
  if (!v || (v->vtype == ATOMIC_TYPE && v->vvalue == 0)) return out;
  // One walk of the code: the column checks read every list.
  out.resize(bit_ones(v));
  // Trims the list to the number of positions actually delivered.
  out.resize(bit_positions(v, out.data(), out.size()));
  return out;
}

// A bit vector of one block or of segments (a connect vector), or atomic.
bool atom_or_bit(CVID v) { return v->vtype == ATOMIC_TYPE || vec_logic_type(v) == BIT_TYPE; }
// An atomic vector with a nonzero value is not empty, so both parts of the test are needed.
bool empty_vec(CVID v) { return v->vtype == ATOMIC_TYPE && v->vvalue == 0; }

// A checker's findings: printed as they stand, or (the assertion form)
// fatal with the text that follows "ERROR: ".
struct Findings {
  bool fatal;
  void operator()(const char* fmt, ...) const __attribute__((format(printf, 2, 3))) {
    // A longer finding is cut to this size by vsnprintf, not written past the end.
    char line[TST_LINE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // Skips seven characters, so a text passed to a fatal Findings must begin with "ERROR: ".
    // Headings and closing lines of check_column go through report() for that reason.
    if (fatal) cor::error("%s", line + 7);  // without "ERROR: "
    test_print("%s", line);
  }
  // RUV findings, whose assertion texts leave the entities out.
  void ruv_extra(ul k, ul e) const {
    if (fatal) cor::error("RUV %lu refers to extra EIDs\n", k);
    test_print("ERROR: RUV %lu (EID %lu) refers to extra EIDs\n", k, e);
  }
  void ruv_wrong(ul k, ul e, ul other) const {
    if (fatal) cor::error("RUV %lu refers to wrong EID\n", k);
    test_print("ERROR: RUV %lu (EID %lu) refers to wrong EID %lu\n", k, e, other);
  }
  // Lines that are not findings. They are dropped in the assertion form, where the call operator
  // would turn them into a fatal error.
  void report(const char* fmt, ...) const __attribute__((format(printf, 2, 3))) {
    if (fatal) return;
    va_list ap;
    va_start(ap, fmt);
    char line[TST_LINE];
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    test_print("%s", line);
  }
};

// The common start of the checkers: state and session, the id, the read
// lock and the attribute word. On success the object is read-locked and its
// word is in *attr; otherwise the refusal is printed and nothing is held.
bool check_start(const char* name, CID id, uint32_t* db, uint64_t* attr) {
  CPU_ENV* env = nullptr;
  const int n = col_session_checked(&env);
  if (n < 0) {
    test_print("ERROR: USER NOT ATTACHED\n");
    return false;
  }
  *db = static_cast<uint32_t>(n);
  // A negative result is one of the refusal codes; otherwise it is the object's attribute word,
  // which dom_nondx_check uses directly.
  const int64_t a = col_valid_obj(*db, id);
  if (a < 0) {
    if (a == COL_IDZERO) test_print("ERROR: %s is zero\n", name);
    if (a == COL_IDTOOBIG) test_print("ERROR: %s GT max CID\n", name);
    if (a == COL_NOOBJ) test_print("ERROR: %s is not valid\n", name);
    return false;
  }
  // A refused lock also returns false, with no message printed from here.
  if (col_lockcol_i(*db, id, LK_READ) < 0) return false;
  // Read again under the lock, since the word seen by col_valid_obj was fetched before it and may
  // have changed in between.
  const uint64_t w = col_get_attrval(*db, id);
  const uint32_t ot = attr_otype(w), sc = attr_scope(w), t = attr_ctype(w);
  const uint64_t fl = w >> ATTR_FLAG_SHIFT;
  bool ok = sc >= 1 && sc <= 3;
  // A column must have flag bits 0x40 and 0x80 clear, and also 0x10 unless it is CT_META_G. Flags
  // of 0x10, for example, give 0x10 & 0xD0 = 0x10 and are refused for CT_META, but 0x10 & 0xC0 = 0
  // and pass for CT_META_G. Domains may carry 0x10 too, but need attr_proto to be zero.
  if (ot == OBJ_COLUMN)
    ok = ok && t >= CT_EMPTY && t <= CT_META_I && (fl & (t == CT_META_G ? 0xC0 : 0xD0)) == 0;
  else if (ot == OBJ_DOMAIN)
    ok = ok && t >= DT_LOB && t <= DT_UTF8C && attr_proto(w) == 0 && (fl & 0xC0) == 0;
  else
    ok = false;
  // The lock is already held here, so this refusal has to release it; the earlier ones return
  // before it is taken.
  if (!ok) {
    test_print("ERROR: CID %lu has invalid attrval %lx\n", static_cast<ul>(id), static_cast<ul>(w));
    col_lockcol_i(*db, id, LK_RELEASE);
    return false;
  }
  *attr = w;
  return true;
}

// The checks of a column of type 19-22 (the vectors of its type open).
void check_meta(uint32_t db, CID col, uint64_t a, const Findings& say) {
  const uint32_t t = attr_ctype(a);
  // With both flags set, the checks that match EUV, ESV and RUS entries against each other are
  // skipped below; the length and disjointness checks still run.
  const bool delta_load = (a & ATTR_HASBASE) && (a & ATTR_LOADFORM);
  const bool has_rus = t == CT_META || t == CT_META_G || t == CT_META_I;
  CSTATS cs{};
  cs.self = a;
  // The mask picks the vectors to open for this type; 0x80 adds CRV, whose children are counted
  // next. What is opened here stays open until col_stats_free at the end.
  col_stats_get(&cs, db, col, type2mask[t - CT_EMPTY] | 0x80);
  const ELT kids = c_length(cs.CRV);
  // CT_META_F may have three or seven children, the other types seven.
  if (t == CT_META_F ? kids != 3 && kids != 7 : kids != 7) say("ERROR: CRV has %lu elts\n", static_cast<ul>(kids));
  const std::vector<BITS> rsv = ones_list(cs.RSV), nsv = ones_list(cs.NSV), esv = ones_list(cs.ESV);
  // A missing or atomic-zero EUV becomes an empty list, so map_values is not called on something
  // that is no map.
  const std::vector<MVAL> euv = cs.EUV && !empty_vec(cs.EUV) ? map_values(cs.EUV) : std::vector<MVAL>{};
  const std::set<BITS> rsvset(rsv.begin(), rsv.end()), esvset(esv.begin(), esv.end());
  // CT_META_G is exempt: its RSV and NSV may share positions. For the others one shared position
  // is enough for the finding, so the loop stops there.
  if (t != CT_META_G)
    for (BITS p : nsv)
      if (rsvset.count(p)) {
        say("ERROR: RSV and NSV are not disjoint\n");
        break;
      }
  // The k-th one of ESV is the entity whose TIDs stand in RUS[k], so the two counts must agree:
  // ESV ones at 4 and 7 need a RUS of two elements.
  if (has_rus && esv.size() != cs.rus_len) say("ERROR: ESV not consistent with RUS length\n");
  if (t == CT_META && !delta_load) {
    // ESV and the entities named in EUV must be the same set, tested in both directions. A zero in
    // EUV is left out of the orphan test because it is reported as a NULL further down.
    const std::set<MVAL> named(euv.begin(), euv.end());
    if (std::any_of(esv.begin(), esv.end(), [&](BITS e) { return !named.count(e); }))
      say("ERROR: ESV contains unreferenced EIDs\n");
    if (std::any_of(euv.begin(), euv.end(), [&](MVAL e) { return e != 0 && !esvset.count(e); }))
      say("ERROR: EUV contains orphan EIDs\n");
  }
  // In these types EUV runs parallel to RSV: its k-th entry is the entity of the k-th one in RSV.
  // That is why the lengths must match and a zero entry is a finding.
  if (t >= CT_META && t <= CT_META_G) {
    const auto nulls = std::count(euv.begin(), euv.end(), MVAL{0});
    if (nulls) say("ERROR: EUV has %lu NULLs\n", static_cast<ul>(nulls));
    // A group column linearized without positions keeps no EUV.
    if (rsv.size() != euv.size() && !(t == CT_META_G && euv.empty()))
      say("ERROR: RSV not consistent with EUV length\n");
  }
  if (has_rus && !delta_load) {
    // All lists are read into memory first, because the union over them is needed before a single
    // list can be judged.
    std::vector<std::vector<BITS>> ruvs(cs.rus_len);
    for (ELT k = 1; k <= cs.rus_len; k++) {
      VID r = vec_get(cs.RUS, k);
      ruvs[k - 1] = ones_list(r);
      vec_release(r);
    }
    // The union of the lists must equal RSV. A TID in RSV alone is unreferenced, a TID in the
    // lists alone is an orphan.
    std::set<BITS> inruv;
    for (const auto& r : ruvs) inruv.insert(r.begin(), r.end());
    if (std::any_of(rsv.begin(), rsv.end(), [&](BITS p) { return !inruv.count(p); }))
      say("ERROR: RSV contains unreferenced TIDs\n");
    const bool orphans = std::any_of(inruv.begin(), inruv.end(), [&](BITS p) { return !rsvset.count(p); });
    if (orphans) say("ERROR: RUS contains orphan TIDs\n");
    // For CT_META the pass over single lists is left out when there are no orphans and there are
    // as many lists as EUV entries.
    if (!(t == CT_META && !orphans && ruvs.size() == euv.size())) {
      for (size_t k = 1; k <= ruvs.size(); k++) {
        const std::vector<BITS>& r = ruvs[k - 1];
        // Entity of this list, or 0 when ESV is shorter than RUS; that mismatch was reported
        // above, and the test keeps the subscript in range.
        const ul e = k <= esv.size() ? static_cast<ul>(esv[k - 1]) : 0;
        if (r.empty()) {
          say("ERROR: RUV %lu is EMPTY\n", static_cast<ul>(k));
          continue;
        }
        if (orphans) {
          // Tells a wholly orphaned list from a partly orphaned one. With RSV {2, 5} the list {2,
          // 9} gives 1 of 2 and contains orphans, while {9} gives 0 and is all orphans.
          const auto in = std::count_if(r.begin(), r.end(), [&](BITS p) { return rsvset.count(p) != 0; });
          if (in == 0)
            say("ERROR: RUV %lu TIDs are all orphans\n", static_cast<ul>(k));
          else if (static_cast<size_t>(in) != r.size())
            say("ERROR: RUV %lu contains orphan TIDs\n", static_cast<ul>(k));
        }
        // Looks up each TID's entity in EUV and expects the list's own entity, and no other. With
        // RSV {2, 5, 9}, EUV {7, 7, 4} and ESV {4, 7}, list 2 should be {2, 5}: TID 5 has ordinal
        // 1, EUV[1] is 7, and esv[1] is 7 as well.
        if (t == CT_META) {
          std::set<MVAL> ents;
          for (BITS p : r) {
            const auto it = std::lower_bound(rsv.begin(), rsv.end(), p);
            // An orphan TID has no ordinal in RSV and so no entity; it was dealt with above.
            if (it == rsv.end() || *it != p) continue;
            const size_t ord = static_cast<size_t>(it - rsv.begin());
            // EUV can be shorter than RSV in a damaged column, so the ordinal is tested before
            // use.
            if (ord < euv.size()) ents.insert(euv[ord]);
          }
          // An empty set is no finding here: it means that no TID of the list could be resolved to
          // an entity.
          if (ents.size() > 1)
            say.ruv_extra(k, e);
          else if (ents.size() == 1 && *ents.begin() != e)
            say.ruv_wrong(k, e, static_cast<ul>(*ents.begin()));
        }
      }
    }
  }
  col_stats_free(&cs);
}

// col_check and col_check2: 0 consistent (or reported), 1 refused.
int check_column(CID col, const Findings& say) {
  uint32_t db = 0;
  uint64_t a = 0;
  if (!check_start("<col>", col, &db, &a)) return 1;
  const uint32_t t = attr_ctype(a);
  // A domain is a finding, not a refusal: the printing form returns 0 for it and the assertion
  // form ends in the fatal error.
  if (attr_otype(a) == OBJ_DOMAIN) {
    say("ERROR: CID %lu is a DOMAIN\n", static_cast<ul>(col));
    col_lockcol_i(db, col, LK_RELEASE);
    return 0;
  }
  if (t == CT_EMPTY || t == CT_LOGICAL) {
    say.report("REPORT FOR %s COLUMN %lu\n", etype_names[t - CT_EMPTY], static_cast<ul>(col));
    CSTATS cs{};
    cs.self = a;
    col_stats_get(&cs, db, col, 0x80);
    const ELT kids = c_length(cs.CRV);
    // An EMPTY column has no children and a LOGICAL one has just its RSV. The child is fetched
    // only once the count is right.
    if (t == CT_EMPTY ? kids != 0 : kids != 1) {
      say("ERROR: CRV has %lu elts\n", static_cast<ul>(kids));
    } else if (t == CT_LOGICAL) {
      VID rsv = vec_get(cs.CRV, CRV_RSV);
      if (!atom_or_bit(rsv)) say("ERROR: RSV is VTYPE %u\n", static_cast<UINT>(rsv->vtype));
      vec_release(rsv);
    }
    col_stats_free(&cs);
  } else {
    say.report("REPORT FOR %s COLUMN %lu\n", etype_names[t - CT_EMPTY], static_cast<ul>(col));
    check_meta(db, col, a, say);
  }
  say.report("end COLUMN check\n");
  col_lockcol_i(db, col, LK_RELEASE);
  return 0;
}

// The refusals dom_c0_check and dom_nondx_check share after the common
// start: 1 (printed, lock released) or 0.
int refuse_domain(uint32_t db, CID dom, uint64_t a) {
  const uint32_t t = attr_ctype(a);
  const char* what = nullptr;
  // The object kind must be tested first, because the type codes compared after it apply to
  // domains only.
  if (attr_otype(a) == OBJ_COLUMN) what = "a COLUMN";
  else if (t == DT_NATURAL || t == DT_INTEGER) what = "QUASI-BINARY DOMAIN";
  else if (t == DT_LOB || t == DT_TEXT) what = "RAW DOMAIN";
  if (!what) return 0;
  if (attr_otype(a) == OBJ_COLUMN)
    test_print("ERROR: CID %lu is a COLUMN\n", static_cast<ul>(dom));
  else
    test_print("ERROR: CID %lu is %s\n", static_cast<ul>(dom), what);
  // A return of 1 means the lock is gone, so the caller must leave without releasing it again.
  col_lockcol_i(db, dom, LK_RELEASE);
  return 1;
}

}  // namespace

// ---- counts, listings, exchanges, limits ----

int64_t col_obj_cnt() {
  CPU_ENV* env = nullptr;
  const uint32_t n = col_session(&env);
  if (n == COL_NOSESS) return COL_NOSESSION;
  const std::vector<MVAL> w = all_words(env);
  // Words that are neither column nor domain belong to ids with no countable object and are passed
  // over.
  return std::count_if(w.begin(), w.end(), [](MVAL a) { return attr_otype(a) == OBJ_COLUMN || attr_otype(a) == OBJ_DOMAIN; });
}

int col_objlist(CID objsel) {
  CPU_ENV* env = nullptr;
  const uint32_t n = col_session(&env);
  if (n == COL_NOSESS) return COL_NOSESSION;
  const int rc = col_valid_sel(n, objsel);
  if (rc < 0) return rc;
  const std::vector<MVAL> w = all_words(env);
  std::vector<BITS> ids;
  for (size_t i = 0; i < w.size(); i++)
    if (attr_otype(w[i]) == OBJ_COLUMN || attr_otype(w[i]) == OBJ_DOMAIN) ids.push_back(i + 1);
  VID t = vec_gettemp(n);
  // With no objects the temporary is handed on as vec_gettemp gave it, so the cast is not called
  // with an empty array.
  if (!ids.empty()) cast_int2bit(t, ids.data(), static_cast<UINT>(ids.size()), 0);
  col_gen_logical(n, objsel, t);  // a copy leaves the temporary pool
  vec_freetemp(t);
  return 0;
}

// Exchanges everything that belongs to the two ids: the vectors under the object vector, the
// attribute words and the links to base columns. Both ids must already be valid, which col_swap
// sees to. Returns 0 or a negative code, and refusals come before anything is changed.
int col_swapcols(uint32_t dbcnum, CID col1, CID col2) {
  CPU_ENV* env = col_env(dbcnum);
  const uint64_t a1 = col_get_attrval(dbcnum, col1), a2 = col_get_attrval(dbcnum, col2);
  // Fetched before the exchange, since the links are cleared further down and could not be read
  // back then.
  const CID b1 = (a1 & ATTR_HASBASE) ? col_get_basecol(dbcnum, col1) : 0;
  const CID b2 = (a2 & ATTR_HASBASE) ? col_get_basecol(dbcnum, col2) : 0;
  // A column that has no base itself but has deltas is refused, as those deltas name it by id and
  // would end up on the other column's contents.
  if (!(a1 & ATTR_HASBASE) && col_delta_cnt(dbcnum, nullptr, col1) != 0) return COL_HASDELTAS;
  if (!(a2 & ATTR_HASBASE) && col_delta_cnt(dbcnum, nullptr, col2) != 0) return COL_HASDELTAS;
  ColLockSet locks;
  locks.add(col1, LK_WRITE);
  // The same id given twice is entered in the lock set once.
  if (col2 != col1) locks.add(col2, LK_WRITE);
  const int rc = col_lockobjs(dbcnum, locks);
  if (rc < 0) return rc;
  {
    ColRwl g(CPU_ROOTRWL, false);
    VID c1 = vec_get(col_objvec(env), col1);
    VID c2 = vec_get(env->COL_ROOTVEC, col2);
    VID t = vec_gettemp(dbcnum);
    // Three moves through a temporary, so that neither content is overwritten before it has been
    // moved away.
    vec_move(t, c1);
    vec_move(c1, c2);
    vec_move(c2, t);
    vec_freetemp(t);
    vec_release(c2);
    vec_release(c1);
  }
  // Each word follows its vectors to the other id, so type and flags keep describing the contents
  // they came with.
  col_set_attrval(dbcnum, col1, a2);
  col_set_attrval(dbcnum, col2, a1);
  // Both unlinked first: a new link does not clear the old one.
  if (b1) col_set_basecol(dbcnum, col1, 0);
  if (b2) col_set_basecol(dbcnum, col2, 0);
  // With b1 = 5 and b2 = 0, col1 has just been unlinked and stays so, and the next line links col2
  // to 5.
  if (b2) col_set_basecol(dbcnum, col1, b2);
  if (b1) col_set_basecol(dbcnum, col2, b1);
  col_unlockobjs(dbcnum, locks);
  return 0;
}

// With two ids, exchanges them and returns 0. With col2 zero and col1 in use, moves col1's
// contents to a new id, which is returned, and leaves col1 EMPTY. With col2 zero and col1 free,
// makes col1 an EMPTY column and returns 0. Failures return kFail.
uint64_t col_swap(CID col1, CID col2) {
  CPU_ENV* env = nullptr;
  const int n = col_session_checked(&env);
  if (n < 0 || col1 == 0 || col1 > COL_CHECKMAX || col2 > COL_CHECKMAX) return kFail;
  const uint32_t db = static_cast<uint32_t>(n);
  const int64_t a1 = col_valid_obj(db, col1);
  if (col2 != 0) {
    if (a1 < 0 || col_valid_obj(db, col2) < 0) return kFail;
    return col_swapcols(db, col1, col2) == 0 ? 0 : kFail;
  }
  if (a1 >= 0) {
    // After the exchange the new id holds the old contents: swapping 12 with a fresh 40 returns 40
    // and leaves column 12 EMPTY.
    const CID fresh = col_create_i(db, OBJ_COLUMN, CT_EMPTY, 1);
    if (col_swapcols(db, col1, fresh) == 0) return fresh;
    // The exchange was refused, so the column made for it is removed again.
    col_remove_i(db, fresh, 0);
    return kFail;
  }
  // An id above the current highest is still acceptable here, as long as the object vector has an
  // element for it, which is tested next.
  if (a1 != COL_NOOBJ && a1 != COL_IDTOOBIG) return kFail;
  {
    // A free id within the object vector becomes an EMPTY column.
    ColRwl g(CPU_ROOTRWL, false);
    if (col1 > c_length(col_objvec(env))) return kFail;
  }
  {
    ColRwl g(CPU_FREERWL, true);
    VID f = vec_get(env->DB_ROOTVEC, DBR_FREE);
    // The id may not be on the free list, so its bit is cleared only if it is set. This keeps a
    // later allocation from handing out the same id.
    if (bit_pos2cnt(f, col1)) bit_setclr(f, col1, 0);
    vec_release(f);
  }
  {
    ColRwl g(CPU_ROOTRWL, false);
    VID crv = vec_get(col_objvec(env), col1);
    // The element is brought to zero children, the shape check_column expects of an EMPTY column.
    vec_remove(crv, 2);
    c_create(crv, 0);
    vec_release(crv);
  }
  {
    // Usable at once: every check refuses an id above the highest.
    CorMutexGuard g(CPU_STATEMUT);
    if (col1 > cdata.col_maxcid) cdata.col_maxcid = col1;
  }
  // Written last: the id becomes a column only after it has left the free list and its vector is
  // ready.
  col_set_attrval(db, col1, kEmptyWord);
  return 0;
}

uint64_t col_alloc_max() { return 1048545; }
uint64_t col_MAX_FLEN() { return COL_MAX_FLEN; }
uint64_t col_rus_segsize(VMREG* RUS) { return vec_maxlen(RUS, 8); }

// ---- checkers ----

void col_check(CID col) { check_column(col, Findings{false}); }

// Findings are fatal in this form, so a return of 1 means that check_start refused the id or the
// lock.
int col_check2(CID col) {
  if (check_column(col, Findings{true}) == 0) return 0;
  test_print("ERROR REPORT ABOVE FOR COLUMN %lu\n", static_cast<ul>(col));
  return 1;
}

// Findings are printed and never fatal here, which is why headings may go through the call
// operator too. NATURAL and INTEGER domains have a single child to check; the others get a full
// cross-check of RSV, EUV, ESV and RUS.
void dom_check(CID dom) {
  const Findings say{false};
  uint32_t db = 0;
  uint64_t a = 0;
  if (!check_start("<dom>", dom, &db, &a)) return;
  const uint32_t t = attr_ctype(a);
  if (attr_otype(a) == OBJ_COLUMN) {
    say("ERROR: CID %lu is a COLUMN\n", static_cast<ul>(dom));
    col_lockcol_i(db, dom, LK_RELEASE);
    return;
  }
  CSTATS cs{};
  cs.self = a;
  col_stats_get(&cs, db, dom, 0x80);
  const ELT kids = c_length(cs.CRV);
  if (t == DT_NATURAL || t == DT_INTEGER) {
    say("REPORT FOR QUASI-BINARY DOMAIN %lu\n", static_cast<ul>(dom));
    if (kids != 1) {
      say("ERROR: CRV has %lu elts\n", static_cast<ul>(kids));
    } else {
      VID rsv = vec_get(cs.CRV, CRV_RSV);
      // In load form the RSV must be a compound vector, otherwise a bit vector or an atomic one.
      const bool ok = (a & ATTR_LOADFORM) ? vec_logic_type(rsv) == CMPND_TYPE : atom_or_bit(rsv);
      if (!ok) say("ERROR: RSV is VTYPE %u\n", static_cast<UINT>(rsv->vtype));
      vec_release(rsv);
    }
  } else {
    say("REPORT FOR %s DOMAIN %lu\n", vtype_names[t - DT_LOB], static_cast<ul>(dom));
    if (kids != 7) {
      say("ERROR: CRV has %lu elts\n", static_cast<ul>(kids));
    } else {
      VID rsv = vec_get(cs.CRV, CRV_RSV), nsv = vec_get(cs.CRV, CRV_NSV), euvv = vec_get(cs.CRV, CRV_EUV);
      VID esv = vec_get(cs.CRV, CRV_ESV), rusv = vec_get(cs.CRV, CRV_RUS);
      if (!atom_or_bit(nsv)) {
        say("ERROR: NSV is VTYPE %u\n", static_cast<UINT>(nsv->vtype));
      } else {
        // Any one bit in NSV requires a compound ESV; without them ESV may also be empty.
        const bool tuples = !empty_vec(nsv) && bit_ones(nsv) != 0;
        const bool ok = tuples ? vec_logic_type(esv) == CMPND_TYPE : empty_vec(esv) || vec_logic_type(esv) == CMPND_TYPE;
        if (!ok) say("ERROR: ESV is VTYPE %u\n", static_cast<UINT>(esv->vtype));
      }
      // A vector of an unexpected type is read as an empty list, so it shows up in the comparisons
      // below as missing entries.
      const std::vector<BITS> ents = atom_or_bit(rsv) ? ones_list(rsv) : std::vector<BITS>{};
      const std::vector<MVAL> euv = vec_logic_type(euvv) == MAP_TYPE ? map_values(euvv) : std::vector<MVAL>{};
      const std::vector<MVAL> rus = vec_logic_type(rusv) == MAP_TYPE ? map_values(rusv) : std::vector<MVAL>{};
      if (ents.size() != euv.size()) say("ERROR: RSV not consistent with EUV length\n");
      // Zeros are reported and kept out of the set, so they do not disturb the range test. The
      // ordering of the set gives the lowest and highest LID.
      std::set<MVAL> lids;
      for (size_t k = 1; k <= euv.size(); k++) {
        const MVAL l = euv[k - 1];
        if (l == 0)
          say("ERROR: EUV[%lu] is NULL\n", static_cast<ul>(k));
        else if (!lids.insert(l).second)
          say("ERROR: EUV[%lu] (LID %lu) isa duplicate\n", static_cast<ul>(k), static_cast<ul>(l));
      }
      // The first and last element may be read only when the set is not empty.
      if (lids.empty()) {
        say("ERROR: no LIDs\n");
      } else {
        if (*lids.begin() != 1) say("ERROR: LIDs do not start from one\n");
        // Distinct values without gaps span exactly their count: {1, 2, 4} spans 4 but has 3
        // members, so it is not dense.
        if (*lids.rbegin() - *lids.begin() + 1 != lids.size()) say("ERROR: LIDs are not dense\n");
      }
      std::set<MVAL> named;
      for (size_t k = 1; k <= rus.size(); k++) {
        const MVAL e = rus[k - 1];
        if (e == 0)
          say("ERROR: RUS[%lu] is NULL\n", static_cast<ul>(k));
        else if (!named.insert(e).second)
          say("ERROR: RUS[%lu] (EID %lu) isa duplicate\n", static_cast<ul>(k), static_cast<ul>(e));
      }
      const std::set<BITS> entset(ents.begin(), ents.end());
      if (std::any_of(ents.begin(), ents.end(), [&](BITS e) { return !named.count(e); }))
        say("ERROR: RSV contains unreferenced EIDs\n");
      if (std::any_of(named.begin(), named.end(), [&](MVAL e) { return !entset.count(e); }))
        say("ERROR: RUS contains these orphan EIDs\n");
      // EUV leads from the k-th entity to its LID, and RUS must lead from that LID back to the
      // entity. RSV {3, 8} with EUV {2, 1} needs RUS {8, 3}: for k = 1 the LID is 2 and RUS[2] is
      // 3. The LID is tested against the length of RUS before it is used as a subscript.
      for (size_t k = 1; k <= ents.size() && k <= euv.size(); k++) {
        const MVAL l = euv[k - 1];
        if (l == 0 || l > rus.size() || rus[l - 1] != ents[k - 1])
          say("ERROR: bad transpose: ndx: %lu EID: %lu LID: %lu\n", static_cast<ul>(k), static_cast<ul>(ents[k - 1]),
              static_cast<ul>(l));
      }
      // The children are given back before col_stats_free closes the CRV they were taken from.
      for (VID v : {rusv, esv, euvv, nsv, rsv}) vec_release(v);
    }
  }
  col_stats_free(&cs);
  say("end DOMAIN check\n");
  col_lockcol_i(db, dom, LK_RELEASE);
}

// Refusals return 1; otherwise the result of c0_check is passed on as it is.
int dom_c0_check(CID dom) {
  uint32_t db = 0;
  uint64_t a = 0;
  if (!check_start("<dom>", dom, &db, &a)) return 1;
  // Applies to domains alone; a column goes on to refuse_domain, which names it as one.
  if (attr_otype(a) == OBJ_DOMAIN && (a & ATTR_NOINDEX)) {
    test_print("ERROR: <dom> is NOINDEX\n");
    col_lockcol_i(db, dom, LK_RELEASE);
    return 1;
  }
  if (refuse_domain(db, dom, a)) return 1;
  // Without the session's key the store could not be opened.
  if ((a & ATTR_CRYPT) && dom_getkey(db, dom) == 0) {
    test_print("ERROR: <dom> key not set\n");
    col_lockcol_i(db, dom, LK_RELEASE);
    return 1;
  }
  CSTATS cs{};
  cs.self = a;
  // 0x20 opens VSV and 0x40 opens VXV, the two vectors handed to c0_check.
  col_stats_get(&cs, db, dom, 0x60 | 0x80);
  const UINT rc = c0_check(cs.VSV, cs.VXV);
  col_stats_free(&cs);
  col_lockcol_i(db, dom, LK_RELEASE);
  return static_cast<int>(rc);
}

void dom_nondx_check(CID dom) {
  CPU_ENV* env = nullptr;
  const int n = col_session_checked(&env);
  if (n < 0) {
    test_print("ERROR: USER NOT ATTACHED\n");
    return;
  }
  const uint32_t db = static_cast<uint32_t>(n);
  // The id is examined once before the common start, so an indexed domain is turned away without
  // taking a lock.
  const int64_t v = col_valid_obj(db, dom);
  if (v == COL_IDZERO) test_print("ERROR: <dom> is zero\n");
  if (v == COL_IDTOOBIG) test_print("ERROR: <dom> GT max CID\n");
  if (v == COL_NOOBJ) test_print("ERROR: <dom> is not valid\n");
  if (v < 0) return;
  if (!(static_cast<uint64_t>(v) & ATTR_NOINDEX)) {
    test_print("ERROR: <dom> is INDEX'd\n");
    return;
  }
  uint32_t sdb = 0;
  uint64_t a = 0;
  // Repeats the checks under the read lock and fetches the word afresh; the one above was read
  // without it.
  if (!check_start("<dom>", dom, &sdb, &a)) return;
  if (refuse_domain(db, dom, a)) return;
  const uint32_t t = attr_ctype(a);
  if (t < 169 || t > DT_UTF8C) {
    test_print("ERROR: CID %lu not STRING DOMAIN\n", static_cast<ul>(dom));
    col_lockcol_i(db, dom, LK_RELEASE);
    return;
  }
  test_print("REPORT FOR NONDX VALUE-STORE %u\n", static_cast<UINT>(dom));
  CSTATS cs{};
  cs.self = a;
  col_stats_get(&cs, db, dom, 0x20 | 0x80);
  VID vuv = vec_get(cs.VSV, 1), sdv = vec_get(cs.VSV, 2), lov = vec_get(cs.VSV, 3);
  const std::vector<MVAL> offs = vec_logic_type(lov) == MAP_TYPE ? map_values(lov) : std::vector<MVAL>{};
  test_print("BIDs: %lu\n", static_cast<ul>(offs.size()));
  const ELT vlen = vec_logic_type(vuv) == MAP_TYPE ? map_length(vuv) : 0;
  // A store without an index is expected to have no entries in VUV.
  if (vlen) test_print("ERROR: VUV length: %lu\n", static_cast<ul>(vlen));
  // SDV holds one byte per value, so its length must equal the number of offsets: five offsets
  // need five bytes.
  const ELT sdvlen = empty_vec(sdv) ? 0 : byte_length(sdv);
  if (offs.size() != sdvlen)
    test_print("ERROR: LOV/SDV mismatch: %lu/%lu\n", static_cast<ul>(offs.size()), static_cast<ul>(sdvlen));
  for (size_t k = 1; k <= offs.size(); k++)
    if (offs[k - 1] > 1048572)
      test_print("ERROR: VALUE %lu offset %lu GT MAX_LEN\n", static_cast<ul>(k), static_cast<ul>(offs[k - 1]));
  for (VID x : {lov, sdv, vuv}) vec_release(x);
  col_stats_free(&cs);
  test_print("end NONDX VALUE-STORE check\n");
  col_lockcol_i(db, dom, LK_RELEASE);
}
