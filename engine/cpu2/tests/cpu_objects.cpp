/*
 * Writes columns and domains child by child from plain containers and reads them back into
 * containers a test can compare. The builders create an object, open its children through a
 * CSTATS, fill them and free the CSTATS, and those that take a write lock release it after that.
 * The readers open and free the same way and hand out copies, so a result stays valid after the
 * object is gone. Route settings and the trace hook are shared by the whole process, so two scopes
 * or two captures must not overlap.
 */
#include "engine/cpu2/tests/cpu_objects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine/bit/bit.h"
#include "engine/bit/bitfmt.h"
#include "engine/cmp/cmp.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cops.h"
#include "engine/math/cnum.h"
#include "engine/str2/sblob.h"
#include "engine/str2/sops.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"

namespace {

// The list is taken by value so it can be sorted and freed of repeats here: {3, 1, 3} is written
// as {1, 3}. The vector is cleared before the write, so the positions replace the old ones, and an
// empty list leaves it cleared.
void put_bits(CVID v, std::vector<BITS> pos) {
  std::sort(pos.begin(), pos.end());
  pos.erase(std::unique(pos.begin(), pos.end()), pos.end());
  vec_remove(v, 2);
  if (!pos.empty()) cast_int2bit(v, pos.data(), static_cast<UINT>(pos.size()), 0);
}

}  // namespace

std::vector<BITS> bits_of(CVID v) {
  std::vector<BITS> out;
  // An atomic vector of value 0 is the empty set, answered before any count or walk.
  if (v->vtype == ATOMIC_TYPE && v->vvalue == 0) return out;
  // One walk of the code: a search per one costs a test's check more than
  // the operation it checks on columns of 100,000 tuples.
  out.resize(bit_ones(v));
  // The second resize trims the list to the number of positions the walk reports.
  out.resize(bit_positions(v, out.data(), out.size()));
  return out;
}

std::vector<uint8_t> stored_list(CVID v) {
  std::vector<uint8_t> out{static_cast<uint8_t>(v->vtype)};
  // Skips the block's first four bytes and copies the physlen bytes after them. Each getaddr is
  // paired with a freeaddr once the bytes are copied.
  auto block = [&out](CVID b) {
    const auto* p = reinterpret_cast<const uint8_t*>(getaddr(b)) + 4;
    out.insert(out.end(), p, p + b->physlen);
    freeaddr(b);
  };
  // Shifts put the low byte first whatever the machine's byte order: 0x0102 gives 02 01 and six
  // zeros.
  if (v->vtype == ATOMIC_TYPE)
    for (int k = 0; k < 8; k++) out.push_back(static_cast<uint8_t>(v->vvalue >> (8 * k)));
  if (v->vtype == BIT_TYPE) block(v);
  // Segments are appended in chain order, so two vectors with the same ones cut into different
  // segments can compare unequal.
  if (v->vtype == CONNECT_TYPE)
    for (VID g = con_get_first_seg(v); g; g = con_it_next_seg(g)) block(g);
  return out;
}

// The initializers save the old settings before the body changes them. Without portable the
// current level is read and not changed, so the destructor sets the same level again.
RouteScope::RouteScope(const ColLimits* limits, uint32_t mc, const MpartHooks* hooks, bool portable)
    : mc_(cdata.mop_cnt), simd_(portable ? bit_simd_set(BIT_SIMD_NONE) : bit_simd_level()) {
  col_set_limits(limits);
  cdata.mop_cnt = mc;
  col_mpart_set_hooks(hooks);
}

// The worker setting and the bit level return to the saved values, but hooks and limits go back to
// null, not to what an outer scope had set. Scopes are therefore used one after another, not
// nested.
RouteScope::~RouteScope() {
  col_mpart_set_hooks(nullptr);
  cdata.mop_cnt = mc_;
  col_set_limits(nullptr);
  bit_simd_set(simd_);
}

CID build_column(uint32_t db, const ColumnData& want) {
  const CID id = col_create_i(db, 1, want.type, want.scope);
  if (want.type == CT_EMPTY) return id;
  std::vector<std::pair<TID, EID>> tuples = want.tuples;
  // EUV is read by position, so the entities must follow tuple order: {4, 5} and {1, 7} give RSV
  // {1, 4} and EUV {7, 5}. Tuples must be distinct, since put_bits drops a repeat from RSV while
  // its entity would stay in EUV.
  std::sort(tuples.begin(), tuples.end());
  std::vector<BITS> tids;
  std::vector<MVAL> eids;
  for (auto [t, e] : tuples) {
    tids.push_back(t);
    eids.push_back(e);
  }
  CSTATS cs{};
  col_lockcol_i(db, id, LK_WRITE);
  col_stats_get(&cs, db, id, type2mask[want.type - CT_EMPTY]);
  put_bits(cs.RSV, tids);
  if (want.type != CT_LOGICAL) put_bits(cs.NSV, want.nulls);
  if (cs.EUV) map_assign(cs.EUV, eids);
  if (cs.RUS && !tids.empty()) {
    // The tuple lists from the entities, as an index build makes them.
    VID euv = cs.EUV;
    // An inverted-only column has no EUV child, yet cast_map2rus needs the entities in tuple
    // order, so a temporary map supplies them.
    if (want.type == CT_META_I) {
      euv = vec_gettemp(db);
      map_assign(euv, eids);
    }
    cast_map2rus(cs.ESV, cs.RUS, cs.RSV, euv, cs.RSV, 0);
    if (euv != cs.EUV) {
      vec_remove(euv, 1);
      vec_freetemp(euv);
    }
  }
  // The ordered map yields sizes in group order: entities {1, 1, 2} give VSV {2, 1} and VXV 2.
  if (want.type == CT_META_G) {
    std::map<EID, MVAL> sizes;
    for (MVAL e : eids) sizes[e]++;
    std::vector<MVAL> vsv;
    for (auto [e, n] : sizes) vsv.push_back(n);
    map_assign(cs.VSV, vsv);
    vec_atomic(cs.VXV, sizes.size());
  }
  col_stats_free(&cs);
  col_lockcol_i(db, id, LK_RELEASE);
  return id;
}

// List k becomes entity k + 1, so build_column makes RSV and RUS, and the remaining children are
// then overwritten. Lists {1, 3} and {2} without firsts give NSV {1, 3, 4}, ESV {1, 2}, EUV {1, 3,
// 2}, VSV {1, 2} and VXV 2.
CID build_group_column(uint32_t db, const std::vector<std::vector<TID>>& lists, const std::set<uint64_t>& firsts,
                       bool reps) {
  ColumnData cd;
  cd.type = CT_META_G;
  for (size_t k = 0; k < lists.size(); k++)
    for (TID t : lists[k]) cd.tuples.push_back({t, k + 1});
  const CID id = build_column(db, cd);
  std::map<TID, MVAL> pos;
  std::vector<BITS> P, esv;
  std::vector<MVAL> O;
  MVAL p = 0, block = 0, largest = 0;
  for (size_t k = 0; k < lists.size(); k++) {
    // A list not in firsts extends the current partition: sizes 2, 1, 4 with firsts {1, 3} make
    // partitions of 3 and 4 tuples. A firsts that is not empty must hold 1, or the first lists
    // would come before any start mark.
    if (firsts.empty() || firsts.count(k + 1)) {
      largest = std::max(largest, block);
      block = 0;
      P.push_back(p + 1);
      if (reps) O.push_back(lists[k].front());
      esv.push_back(k + 1);
    }
    for (TID t : lists[k]) pos[t] = ++p, block++;
  }
  // No later start closes the last partition, so its size is compared here, and the end mark goes
  // one past the last position.
  largest = std::max(largest, block);
  P.push_back(p + 1);
  std::vector<MVAL> euv;
  // pos is ordered by tuple, which is the order EUV shares with RSV.
  for (auto [t, q] : pos) euv.push_back(q);
  set_child_bits(db, id, CRV_NSV, P);
  set_child_bits(db, id, CRV_ESV, esv);
  set_child_map(db, id, CRV_EUV, euv);
  set_child_map(db, id, CRV_VSV, O);
  CSTATS cs{};
  col_stats_get(&cs, db, id, 0x40);
  vec_atomic(cs.VXV, largest);
  col_stats_free(&cs);
  return id;
}

CID build_logical(uint32_t db, const std::vector<TID>& tids, uint32_t scope) {
  const CID id = col_create_i(db, 1, CT_EMPTY, scope);
  VID sel = vec_gettemp(db);
  put_bits(sel, tids);
  col_gen_logical(db, id, sel);
  vec_freetemp(sel);
  return id;
}

// Takes one of three routes: a NOINDEX domain gets its value store alone, a quasi-binary one its
// RSV alone, and a string domain goes through the trie to get RSV, EUV and RUS.
CID build_domain(uint32_t db, const DomainData& want) {
  const CID id = col_create_i(db, 2, want.type, want.scope);
  const uint32_t t = want.type & ~DT_NOINDEX;
  if (want.type & DT_NOINDEX) {
    col_set_flagbit(db, id, 0x10);  // as the domain's creation marks it
    if (want.values.empty()) return id;
    // The values appended to the value store alone (no trie, no ranks).
    CSTATS cs{};
    col_stats_get(&cs, db, id, 0x20);
    // Both store children are held while the store is open and released after it is closed. On
    // this route values[k] is entity k + 1, and want.eids is not read.
    VID lov = vec_get(cs.VSV, 3), sdv = vec_get(cs.VSV, 2);
    vs_open(nullptr, lov->ctxreg, sdv->ctxreg);
    for (size_t k = 0; k < want.values.size(); k++)
      EXPECT_EQ(vs_put(nullptr, lov->ctxreg, sdv->ctxreg, k + 1, reinterpret_cast<const uint8_t*>(want.values[k].data()),
                       static_cast<UINT>(want.values[k].size())),
                0);
    vs_close(nullptr, lov->ctxreg, sdv->ctxreg);
    vec_release(sdv);
    vec_release(lov);
    col_stats_free(&cs);
    return id;
  }
  CSTATS cs{};
  col_lockcol_i(db, id, LK_WRITE);
  if (t == DT_NATURAL || t == DT_INTEGER) {
    col_stats_get(&cs, db, id, 0x01);
    put_bits(cs.RSV, want.eids);
  } else {
    col_stats_get(&cs, db, id, 0x7F);
    std::vector<EID> eids = want.eids;
    // Missing entities are filled in by place: eids {7} with three values gives {7, 2, 3}. The
    // result must have no repeats, since lid_of keeps one rank per entity.
    for (size_t k = eids.size(); k < want.values.size(); k++) eids.push_back(k + 1);
    // Value ids as the trie hands them out: an insertion shifts the ids
    // at and above the new one.
    std::vector<int64_t> lids(want.values.size());
    for (size_t k = 0; k < want.values.size(); k++) {
      const VAL v{want.values[k].size(), reinterpret_cast<const uint8_t*>(want.values[k].data())};
      const UINT ndx = 0;
      int64_t got = 0;
      EXPECT_EQ(str_insert(&got, cs.VSV, cs.VXV, &v, &ndx, 1, 2), 0);
      // A negative id marks an insertion at that rank, which moves the earlier ids. Inserting
      // "pear", "apple", "fig" returns -1, -1, -2, and lids goes from {1} to {2, 1} to {3, 1, 2}.
      if (got < 0) {
        for (size_t j = 0; j < k; j++)
          if (lids[j] >= -got) lids[j]++;
        got = -got;
      }
      lids[k] = got;
    }
    std::map<EID, MVAL> lid_of;
    for (size_t k = 0; k < want.values.size(); k++) lid_of[eids[k]] = static_cast<MVAL>(lids[k]);
    put_bits(cs.RSV, std::vector<BITS>(eids.begin(), eids.begin() + static_cast<long>(want.values.size())));
    std::vector<MVAL> euv, rus;
    // Entities {5, 2, 9} with ranks {3, 1, 2} give EUV {1, 3, 2} in entity order and RUS {2, 9, 5}
    // in rank order. RUS grows to the highest rank met, with 0 in places not yet filled.
    for (auto [e, l] : lid_of) {
      euv.push_back(l);
      if (rus.size() < l) rus.resize(l, 0);
      rus[l - 1] = e;
    }
    map_assign(cs.EUV, euv);
    map_assign(cs.RUS, rus);
  }
  col_stats_free(&cs);
  col_lockcol_i(db, id, LK_RELEASE);
  return id;
}

namespace {

// fn on child `child` of the object, opened without a kind check.
template <class F>
void with_child(uint32_t db, CID id, UINT child, F&& fn) {
  CSTATS cs{};
  col_stats_get(&cs, db, id, 0);
  VID v = vec_get(cs.CRV, child);
  // The child is released right after fn returns, so fn must copy what it wants to keep.
  fn(v);
  vec_release(v);
  col_stats_free(&cs);
}

}  // namespace

std::vector<BITS> child_bits(uint32_t db, CID id, UINT child) {
  std::vector<BITS> out;
  with_child(db, id, child, [&](CVID v) { out = bits_of(v); });
  return out;
}

void set_child_bits(uint32_t db, CID id, UINT child, const std::vector<BITS>& pos) {
  with_child(db, id, child, [&](CVID v) { put_bits(v, pos); });
}

std::vector<MVAL> child_map(uint32_t db, CID id, UINT child) {
  std::vector<MVAL> out;
  with_child(db, id, child, [&](CVID v) { out = map_values(v); });
  return out;
}

void set_child_map(uint32_t db, CID id, UINT child, const std::vector<MVAL>& vals) {
  with_child(db, id, child, [&](CVID v) { map_assign(v, vals); });
}

namespace {

std::mutex g_trace_mu;
std::vector<std::string>* g_trace_lines = nullptr;
char g_trace_minor = 0;

// Formats before taking the mutex, so threads wait only for the append. Text longer than the
// buffer is cut by vsnprintf.
void capture_trace(int major, int minor, uint32_t level, const char* fmt, va_list ap) {
  if (major != 'C' || minor != g_trace_minor) return;
  char buf[TST_LINE];
  vsnprintf(buf, sizeof buf, fmt, ap);
  std::lock_guard<std::mutex> g(g_trace_mu);
  if (g_trace_lines) g_trace_lines->push_back(std::to_string(level) + " " + buf);
}

}  // namespace

// The target vector and letter are set before the hook goes in, and the hook comes out before the
// vector is let go. There is one target, so captures cannot be nested, and fn must return normally
// for the hook to be removed.
std::vector<std::string> traced_lines(char minor, const std::function<void()>& fn) {
  std::vector<std::string> lines;
  const std::string on = std::string("C") + minor + "6 ", off = std::string("C") + minor + "0 ";
  g_trace_lines = &lines;
  g_trace_minor = minor;
  test_set_debug(on.c_str(), 1);  // names the category; the hook takes every level
  tst_support.vprintd = capture_trace;
  fn();
  tst_support.vprintd = nullptr;
  test_set_debug(off.c_str(), 1);
  std::lock_guard<std::mutex> g(g_trace_mu);
  g_trace_lines = nullptr;
  return lines;
}

void in_sessions(int k, const std::function<void(uint32_t db, int index)>& body) {
  std::vector<std::thread> ts;
  for (int i = 0; i < k; i++)
    ts.emplace_back([&body, i] {
      const int n = col_attach();
      // A failed ASSERT returns from this thread's lambda alone, so body does not run with a
      // negative session number.
      ASSERT_GE(n, 0);
      body(static_cast<uint32_t>(n), i);
      EXPECT_EQ(col_detach(), 0);
    });
  // The threads hold body by reference, so all are joined before returning.
  for (auto& t : ts) t.join();
}

// The model depends on the sequence of draws: one per tuple, one more for a valued tuple that is
// not unique, and the shuffle. Adding a draw changes every later model from the same generator.
// With unique, E is not used.
ColModel random_model(std::mt19937& g, TID N, EID E, int pval, int pnull, bool unique) {
  ColModel m;
  std::vector<EID> perm;
  if (unique) {
    for (EID e = 1; e <= N; e++) perm.push_back(e * 3);
    std::shuffle(perm.begin(), perm.end(), g);
  }
  for (TID t = 1; t <= N; t++) {
    // With pval 60 and pnull 20, draws 0 to 59 give a value, 60 to 79 a null and 80 to 99 nothing.
    const int r = static_cast<int>(g() % 100);
    if (r < pval)
      m.vals[t] = unique ? perm[t - 1] : 1 + g() % E;
    else if (r < pval + pnull)
      m.nulls.insert(t);
  }
  return m;
}

CSTATS open_object(uint32_t db, CID id) {
  CSTATS cs;
  const uint32_t t = attr_ctype(col_get_attrval(db, id));
  // A type outside the column range would index past type2mask, so it gets the domain mask.
  col_stats_get(&cs, db, id, t >= CT_EMPTY && t <= CT_META_I ? type2mask[t - CT_EMPTY] : 0x01);
  return cs;
}

void stored_form(CVID v, std::vector<uint8_t>* out) {
  out->push_back(static_cast<uint8_t>(v->vtype));
  if (v->vtype == ATOMIC_TYPE) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&v->vvalue);
    out->insert(out->end(), b, b + sizeof(v->vvalue));
    return;
  }
  if (v->vtype <= 8) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(getaddr(v));
    VHDR h{};
    std::memcpy(&h.word, b, 4);
    // Keeps the header bits below the size class. The copy below then starts at byte 4, because
    // this masked word already stands for the first four bytes.
    h.word &= (1u << VHDR::BLKSIZ_SHIFT) - 1;
    const uint8_t* w = reinterpret_cast<const uint8_t*>(&h.word);
    out->insert(out->end(), w, w + 4);
    out->insert(out->end(), b + 4, b + vec_blkbytes(v->physlen, v->eltsiz));
    freeaddr(v);
    return;
  }
  for (PELT j = 1; j <= v->physlen; j++) {
    VID k = vec_get1(v, j);
    stored_form(k, out);
    // Drops the use of the child register once its bytes are copied, so a long vector does not
    // keep all its children in use.
    k->inuse--;
  }
}

std::set<BITS> random_set(std::mt19937& g, TID n, int pct) {
  std::set<BITS> s;
  for (TID t = 1; t <= n; t++)
    if (static_cast<int>(g() % 100) < pct) s.insert(t);
  return s;
}

CID build_model(uint32_t db, const ColModel& m, uint32_t type) {
  ColumnData s;
  s.type = type;
  s.tuples.assign(m.vals.begin(), m.vals.end());
  s.nulls.assign(m.nulls.begin(), m.nulls.end());
  return build_column(db, s);
}

// The delta wins for each tuple it names, and a tuple ends up in one of the two sets: base {1: 5,
// 2: 6} with delta null 1 and value 2: 7 gives vals {2: 7} and nulls {1}.
ColModel meta_model(const ColModel& base, const ColModel* delta) {
  if (delta == nullptr) return base;
  ColModel m = base;
  for (TID t : delta->nulls) {
    m.vals.erase(t);
    m.nulls.insert(t);
  }
  for (auto [t, e] : delta->vals) {
    m.nulls.erase(t);
    m.vals[t] = e;
  }
  return m;
}

std::string decimal_of(const char* text) {
  CNUM n[CNUM_LEN];
  asc2ctml(n, text);
  return std::string(reinterpret_cast<const char*>(n));
}

std::set<BITS> set_of(CVID v) {
  auto b = bits_of(v);
  return std::set<BITS>(b.begin(), b.end());
}

// The id must be a column, since type2mask is indexed here without the range test of open_object.
ColModel read_column(uint32_t db, CID id) {
  CSTATS cs;
  const uint32_t type = attr_ctype(col_get_attrval(db, id));
  col_stats_get(&cs, db, id, type2mask[type - CT_EMPTY]);
  ColModel m;
  // Sorted vectors, each tuple added at the model's end: the columns reach
  // hundreds of thousands of tuples, and a tree node for each was most of
  // the reading.
  const std::vector<BITS> rsv = cs.RSV ? bits_of(cs.RSV) : std::vector<BITS>{};
  const std::vector<BITS> nsv = cs.NSV ? bits_of(cs.NSV) : std::vector<BITS>{};
  const auto euv = cs.EUV ? map_values(cs.EUV) : std::vector<MVAL>{};
  EXPECT_EQ(euv.size(), rsv.size()) << "EUV length";
  size_t i = 0;
  for (BITS t : rsv) {
    // An EUV that is too short gives entity 0 for the rest, which is reported below instead of
    // reading past the end.
    const EID e = i < euv.size() ? euv[i] : 0;
    m.vals.emplace_hint(m.vals.end(), t, e);
    EXPECT_NE(e, 0u) << "tuple " << t;
    i++;
  }
  for (BITS t : nsv) {
    EXPECT_FALSE(std::binary_search(rsv.begin(), rsv.end(), t)) << "tuple " << t << " valued and null";
    m.nulls.emplace_hint(m.nulls.end(), t);
  }
  if (type == CT_META) {
    // The inverse as (entity, tuple) pairs in order, each entity's tuples
    // ascending: a tree of lists was a fifth of a large delete test.
    std::vector<std::pair<EID, BITS>> inv;
    inv.reserve(m.vals.size());
    for (auto [t, e] : m.vals) inv.emplace_back(e, t);
    std::sort(inv.begin(), inv.end());
    size_t entities = 0;
    // Counts the first pair of each entity: (5, 1), (5, 3), (6, 2) make two.
    for (size_t j = 0; j < inv.size(); j++) entities += j == 0 || inv[j].first != inv[j - 1].first;
    const std::vector<BITS> esv = bits_of(cs.ESV);
    EXPECT_EQ(esv.size(), entities);
    EXPECT_EQ(c_length(cs.RUS), esv.size());
    BITS k = 1;
    for (BITS e : esv) {
      // An ESV longer than RUS is already reported above; stopping here avoids asking for a list
      // that does not exist.
      if (k > c_length(cs.RUS)) break;
      VID list = vec_get(cs.RUS, k++);
      const std::vector<BITS> l = bits_of(list);
      vec_free(list);
      EXPECT_FALSE(l.empty()) << "empty list of " << e;
      std::vector<BITS> want;
      for (auto at = std::lower_bound(inv.begin(), inv.end(), std::pair<EID, BITS>{e, 0}); at != inv.end() && at->first == e; ++at)
        want.push_back(at->second);
      EXPECT_EQ(l, want) << "list of " << e;
    }
  }
  col_stats_free(&cs);
  return m;
}

TempSet::TempSet(uint32_t db, const std::set<BITS>& s) : v_(vec_gettemp(db)) {
  std::vector<BITS> p(s.begin(), s.end());
  // Makes the fresh temporary a valid empty set, which is all an empty s needs.
  vec_atomic(v_, 0);
  if (!p.empty()) cast_int2bit(v_, p.data(), static_cast<UINT>(p.size()), 0);
}
TempSet::~TempSet() { vec_freetemp(v_); }
