// The many-column calls: refusals in check order with nothing run, each
// call entry by entry against its single-column call run in one session,
// the status lists, the big-buffer requests, the single-threaded retry,
// deadlines and interrupts, and several sessions at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "engine/cpu2/cbasic.h"
#include "engine/cpu2/cmpart.h"
#include "engine/cpu2/cops.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"

namespace {


bool has_line(const std::vector<std::string>& lines, const std::string& l) {
  return std::find(lines.begin(), lines.end(), l) != lines.end();
}
// compare() clips the range to the line's length, so a line shorter than p is no match rather than
// an error.
bool has_prefix(const std::vector<std::string>& lines, const std::string& p) {
  for (const auto& l : lines)
    if (l.compare(0, p.size(), p) == 0) return true;
  return false;
}
std::string s(uint64_t v) { return std::to_string(v); }

// The objects of one entry (what each slot means is the call's).
struct Entry {
  CID d = 0, a = 0, b = 0, c = 0;
  VALS* vals = nullptr;
  // Held by value while the calls get its address, so a vector of entries must not grow between
  // the making of the pointer list and the end of the call.
  CEX cex{};
  VAL sel{};
};

// Sets up conditions under which short lists still go to workers: a limit of 4 workers and
// multi_rows at 0. dom_ gets one shared domain for each of three types, indexed by the type's
// code; its other slots stay 0. TearDown resets hooks, deadline, limits and worker limit before
// the base fixture's own TearDown, since these would otherwise reach the next test.
class MultiCallTest : public CallColTest {
 protected:
  void SetUp() override {
    CallColTest::SetUp();
    mc_ = cdata.mop_cnt;
    cdata.mop_cnt = 4;
    // The tests' small lists on workers, as large ones run.
    ColLimits lim;
    lim.multi_rows = 0;
    col_set_limits(&lim);
    for (uint32_t t : {DT_NATURAL, DT_INTEGER, DT_NUMSTR}) dom_[t] = col_create_i(db_, OBJ_DOMAIN, t, 1);
  }
  void TearDown() override {
    col_mpart_set_hooks(nullptr);
    col_multi_set_avail(nullptr);
    col_set_work_hook(nullptr);
    col_set_timelimit(db_, 0);
    col_set_limits(nullptr);
    cdata.mop_cnt = mc_;
    CallColTest::TearDown();
  }
  // A list column of ids (a function column, tuples 1 up).
  CID list(const std::vector<CID>& ids, uint32_t db = 0) {
    std::vector<std::pair<TID, EID>> t;
    for (size_t k = 0; k < ids.size(); k++) t.push_back({k + 1, ids[k]});
    // A db of 0 means the fixture's session; tests that run in several sessions have to pass their
    // own number.
    return build_column(db ? db : db_, column_data(t, {}, CT_META_F));
  }
  template <class F>
  CID list_of(const std::vector<Entry>& es, F slot) {
    std::vector<CID> ids;
    for (const Entry& e : es) ids.push_back(slot(e));
    return list(ids);
  }
  // After a call the destination list holds statuses instead of ids. They sit there as 32-bit
  // patterns, so the narrowing and the signed cast turn 0xFFFFFCDD back into -803.
  std::vector<int> statuses(CID l, uint32_t db = 0) {
    std::vector<int> out;
    for (MVAL v : child_map(db ? db : db_, l, CRV_EUV)) out.push_back(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return out;
  }
  // An object's content as the column interface leaves it.
  std::string dump(CID id, uint32_t db = 0) {
    if (db == 0) db = db_;
    const uint64_t w = col_get_attrval(db, id);
    // Object type, column type and the flag byte (bits 24 to 31) go in front, so two objects with
    // the same tuples but different flags don't compare equal. The content follows: tuples 1 and 2
    // holding 5 and 6 give " 1=5 2=6".
    std::string out = s(attr_otype(w)) + "/" + s(attr_ctype(w)) + "/" + s((w >> 24) & 0xFF) + ":";
    if (attr_otype(w) == OBJ_DOMAIN || attr_ctype(w) == CT_LOGICAL) {
      for (BITS b : child_bits(db, id, CRV_RSV)) out += " " + s(b);
      return out;
    }
    if (attr_ctype(w) == CT_EMPTY) return out;
    // The mask covers the bits 0x04 and 0x08 of the flag byte, shifted up by 24. Tuples and
    // entities of such a column are printed as two separate runs, because the pairing that
    // read_column gives isn't available yet.
    if (w & 0x0C000000) {  // load form: the lists are not built yet
      for (BITS t : child_bits(db, id, CRV_RSV)) out += " " + s(t);
      out += " /";
      for (MVAL e : child_map(db, id, CRV_EUV)) out += " " + s(e);
      return out;
    }
    const ColModel m = read_column(db, id);
    for (auto [t, e] : m.vals) out += " " + s(t) + "=" + s(e);
    for (TID t : m.nulls) out += " " + s(t) + "=null";
    return out;
  }
  CID random_column(std::mt19937& g, TID n = 40, uint32_t type = CT_META) {
    return build_model(db_, random_model(g, n, 9, 70, 10), type);
  }
  // Takes about half of the tuples. An empty draw becomes tuple 1, so the selection always has a
  // member.
  CID random_sel(std::mt19937& g, TID n = 40) {
    std::vector<TID> t;
    for (TID i = 1; i <= n; i++)
      if (g() % 2) t.push_back(i);
    if (t.empty()) t.push_back(1);
    return build_logical(db_, t);
  }
  CID dom_[177] = {};
  uint32_t mc_ = 1;
};

// ---- Refusals ----

TEST_F(MultiCallTest, RefusalsInCheckOrderRunNothing) {
  const CID a = build_column(db_, column_data({{1, 5}, {2, 6}}));
  const CID b = build_column(db_, column_data({{1, 7}}));
  const CID src = build_column(db_, column_data({{1, 1}, {2, 2}}));
  const CID sel = build_logical(db_, {1});
  const CID dsts = list({a, b}), srcs = list({src, src}), sels = list({sel, sel}), one = list({sel});
  const CID dom = dom_[DT_NATURAL];
  const CID base = col_create_i(db_, 1, CT_META, 1), delta = col_create_i(db_, 1, CT_META, 1);
  col_set_basecol(db_, delta, base);
  col_set_flagbit(db_, delta, 0x01);
  const CID iter = col_create_i(db_, 1, CT_META_F, 1);
  col_set_flagbit(db_, iter, 0x20);
  const CID logical = build_logical(db_, {1, 2});
  ARG ops[2] = {770, 770};
  // The arrays exist but hold null pointers. Cases that pass them have to be refused for the list
  // lengths or for another array that is null, before an element is used.
  VALS* vals[2] = {};
  CEX* cexs[2] = {};
  VAL* vsels[2] = {};
  const uint64_t big = 0x7fffffffffffffff;
  // Some rows carry two faults at once and so pin down the order: a logical column as destination
  // list with rows 0 answers COL_BADSRCTYPE, rows 0 with null codes answers COL_NOROWS, and null
  // codes with a list too short answer COL_NULLARG. The calls sit in lambdas so that each one runs
  // inside the trace of the loop below.
  const struct {
    const char* what;
    std::function<int()> call;
    int rc;
  } cases[] = {
      {"destination list 0", [&] { return col_assign_multi(0, sels, srcs, 0, 2, nullptr); }, COL_IDZERO},
      {"destination list a domain", [&] { return col_assign_multi(dom, sels, srcs, 0, 2, nullptr); }, COL_SRCNOTCOL},
      {"destination list before rows", [&] { return col_subset_multi(logical, srcs, sels, 0, nullptr); },
       COL_BADSRCTYPE},
      {"a delta list", [&] { return col_assign_multi(dsts, sels, delta, 0, 2, nullptr); }, COL_LISTDELTA},
      {"a list with deltas", [&] { return col_merge_multi(dsts, base, 2, nullptr); }, COL_LISTBASE},
      {"a list iterated", [&] { return col_compose_multi(dsts, srcs, srcs, iter, 2, nullptr); }, COL_SRCITER},
      {"rows 0", [&] { return col_assign_multi(dsts, sels, srcs, 0, 0, nullptr); }, COL_NOROWS},
      {"rows too many", [&] { return col_subset_multi(dsts, srcs, sels, big, nullptr); }, COL_MANYROWS},
      {"rows before the arrays", [&] { return col_aggr_multi(dsts, 0, srcs, sels, 0, nullptr, 0, nullptr); },
       COL_NOROWS},
      {"no operation codes", [&] { return col_aggr_multi(dsts, 0, srcs, one, 0, nullptr, 2, nullptr); },
       COL_NULLARG},
      {"no values", [&] { return col_load_multi(dsts, sels, 0, nullptr, 2, nullptr); }, COL_NULLARG},
      {"no operands", [&] { return col_expr_multi(dsts, 0, nullptr, vsels, ops, 2, nullptr); }, COL_NULLARG},
      {"no selections", [&] { return col_expr_multi(dsts, 0, cexs, nullptr, ops, 2, nullptr); }, COL_NULLARG},
      {"no expression codes", [&] { return col_expr_multi(dsts, 0, cexs, vsels, nullptr, 2, nullptr); }, COL_NULLARG},
      {"lists of different lengths", [&] { return col_assign_multi(dsts, one, srcs, 0, 2, nullptr); }, COL_FEWVALS},
      {"lengths after the arrays", [&] { return col_load_multi(dsts, one, 0, vals, 2, nullptr); }, COL_FEWVALS},
      {"aggregation lists differ", [&] { return col_aggr_multi(dsts, 0, srcs, one, 0, ops, 2, nullptr); },
       COL_FEWVALS},
      {"index list a domain", [&] { return col_index_multi(dom, 2, nullptr); }, COL_SRCNOTCOL},
  };
  const std::string before_a = dump(a), before_b = dump(b);
  for (const auto& c : cases) {
    const auto lines = traced_lines('Z', [&] { EXPECT_EQ(c.call(), c.rc) << c.what; });
    // No line from col_multi_op means that the worker loop was not entered. The unchanged objects,
    // the ids still in the destination list and the free locks show that the refusal came before
    // any effect.
    EXPECT_FALSE(has_prefix(lines, "4 col_multi_op(")) << c.what;
    EXPECT_EQ(dump(a), before_a) << c.what;
    EXPECT_EQ(dump(b), before_b) << c.what;
    EXPECT_EQ(child_map(db_, dsts, CRV_EUV), (std::vector<MVAL>{a, b})) << c.what;
    unlocked({dsts, srcs, sels, one, a, b, src, sel, delta, base, iter, logical});
  }
  // A thread without a session.
  std::thread([&] { EXPECT_EQ(col_assign_multi(dsts, sels, srcs, 0, 2, nullptr), COL_NOSESSION); }).join();
  // The trace of a refusal: the entry and return lines only.
  const auto lines = traced_lines('Z', [&] { col_merge_multi(dsts, one, 0, nullptr); });
  EXPECT_EQ(lines, (std::vector<std::string>{"3 col_merge_multi(" + s(dsts) + " " + s(one) + " 0 (nil)): enter\n",
                                             "4 col_merge_multi(): return -805\n"}));
}

// ---- Each call against its single-column call ----

class MultiEqualTest;
// One many-column call with what is needed to compare it with its single form. make is called
// twice per entry with equal seeds, once for each side, so its random choices have to come from g
// alone. multi builds its own lists and reports the destination list through dsts, because the
// statuses end up there. failing has to name precisely the entries that refuse: a listed entry
// that succeeds is reported just like an unlisted one that fails.
struct Op {
  const char* name;
  // Entry k's objects; failing entries as the call's single form refuses.
  std::function<Entry(MultiEqualTest&, uint32_t k, std::mt19937& g)> make;
  std::function<int(Entry&)> single;
  std::function<int(MultiEqualTest&, std::vector<Entry>&, CID* dsts)> multi;
  // The objects whose content is compared.
  std::function<std::vector<CID>(const Entry&)> outs;
  std::set<uint32_t> failing;
};

// Opens up protected helpers of the fixture, because the lambdas in ops() are not members and
// reach the session, the domains and the builders through a reference to the test.
class MultiEqualTest : public MultiCallTest {
 public:
  using MultiCallTest::dom_;
  using MultiCallTest::list_of;
  using MultiCallTest::random_column;
  using MultiCallTest::random_sel;
  uint32_t db() const { return db_; }
  CID lists(const std::vector<Entry>& es, CID Entry::*slot) {
    return list_of(es, [slot](const Entry& e) { return e.*slot; });
  }
  // Entry k's texts, three values (fewer for entry 4).
  VALS* texts(uint32_t k) {
    // Entry 0 gets "1", "3" and "1", so a value can repeat within a column. Entry 4 loses its last
    // text while its selection still has three tuples, which is what makes its load fail.
    std::vector<std::string> t = {s(k + 1), s(2 * k + 3), s(k % 3 + 1)};
    if (k == 4) t.pop_back();
    // Each Texts lives behind a unique_ptr, so the VALS pointers given out stay valid while the
    // vector grows; they are freed with the test.
    texts_.push_back(std::make_unique<Texts>(t));
    return texts_.back()->get();
  }
  std::vector<std::unique_ptr<Texts>> texts_;
};

// The table of calls to compare. Within a call the index k picks special cases, mostly refusals
// placed among good entries, so that a failure in the middle of a list is seen not to disturb its
// neighbours.
std::vector<Op> ops() {
  using T = MultiEqualTest;
  return {
      {"subset",
       [](T& t, uint32_t k, std::mt19937& g) {
         Entry e;
         // Entry 3 has a domain as its destination, so the list mixes both object kinds and the
         // call has to choose the domain form for this entry alone.
         if (k == 3) {
           e.d = build_domain(t.db(), DomainData{DT_NATURAL, {}, {}, 1});
           e.a = build_domain(t.db(), DomainData{DT_NATURAL, {1, 2, 3, 5, 8}, {}, 1});
           e.b = build_logical(t.db(), {2, 3, 8});
           return e;
         }
         e.d = k == 12 ? col_create_i(t.db(), 1, CT_EMPTY, 1) : col_create(1);
         // Entry 12 is refused because its destination is a delta of a base column; entry 6,
         // further down, because its source is a domain.
         if (k == 12) {
           col_set_basecol(t.db(), e.d, t.random_column(g));
           col_set_flagbit(t.db(), e.d, 0x01);
         }
         e.a = k == 6 ? t.dom_[DT_INTEGER] : t.random_column(g);
         e.b = t.random_sel(g);
         return e;
       },
       [](Entry& e) {
         // The single side has to make the choice that the list call makes by itself: the object
         // type of the destination decides between dom_subset and col_subset.
         const uint64_t w = col_get_attrval(col_getdbcnum(), e.d);
         return attr_otype(w) == OBJ_DOMAIN ? dom_subset(e.d, e.a, e.b) : col_subset(e.d, e.a, e.b);
       },
       [](T& t, std::vector<Entry>& es, CID* dsts) {
         *dsts = t.lists(es, &Entry::d);
         return col_subset_multi(*dsts, t.lists(es, &Entry::a),
                                 t.lists(es, &Entry::b), 40, nullptr);
       },
       [](const Entry& e) { return std::vector<CID>{e.d}; },
       {6, 12}},
      {"assign",
       [](T& t, uint32_t k, std::mt19937& g) {
         Entry e;
         e.d = t.random_column(g);
         // Draws 1 to 6 targets. The set drops repeated draws, so the loop goes on until there are
         // m distinct ones, and the source gets tuples 1 to m: as many as the selection has.
         const TID m = 1 + g() % 6;
         std::vector<std::pair<TID, EID>> src;
         std::set<TID> at;
         while (at.size() < m) at.insert(1 + g() % 60);
         for (TID i = 1; i <= m; i++) src.push_back({i, 1 + g() % 9});
         // Entry 2 has an empty column where the selection belongs, and entry 9 passes the
         // selection as the source too; both are refused.
         e.a = k == 2 ? col_create(1) : build_logical(t.db(), std::vector<TID>(at.begin(), at.end()));
         e.b = k == 9 ? e.a : build_column(t.db(), column_data(src));
         return e;
       },
       [](Entry& e) { return col_assign(e.d, e.a, e.b, 0); },
       [](T& t, std::vector<Entry>& es, CID* dsts) {
         *dsts = t.lists(es, &Entry::d);
         return col_assign_multi(*dsts, t.lists(es, &Entry::a),
                                 t.lists(es, &Entry::b), 0, 60, nullptr);
       },
       [](const Entry& e) { return std::vector<CID>{e.d}; },
       {2, 9}},
      {"compose",
       [](T& t, uint32_t k, std::mt19937& g) {
         Entry e;
         e.d = col_create(1);
         // About three in four of the tuples 1 to 20 get an entity from 1 to 30, the tuple range
         // of the second column, so the composition can find something there.
         std::vector<std::pair<TID, EID>> f;
         for (TID i = 1; i <= 20; i++)
           if (g() % 4) f.push_back({i, 1 + g() % 30});
         e.a = build_column(t.db(), column_data(f, {}, CT_META_F));
         // Entry 4 gets a CT_META_G column and entry 10 a domain as the second operand; those are
         // the two expected refusals.
         e.b = k == 4 ? build_column(t.db(), column_data({{1, 1}}, {}, CT_META_G))
                      : k == 10 ? t.dom_[DT_NATURAL] : t.random_column(g, 30);
         e.c = t.random_sel(g, 20);
         return e;
       },
       [](Entry& e) { return col_map(e.d, e.a, e.b, e.c, 98); },
       [](T& t, std::vector<Entry>& es, CID* dsts) {
         *dsts = t.lists(es, &Entry::d);
         return col_compose_multi(*dsts, t.lists(es, &Entry::a),
                                  t.lists(es, &Entry::b),
                                  t.lists(es, &Entry::c), 20, nullptr);
       },
       [](const Entry& e) { return std::vector<CID>{e.d}; },
       {4, 10}},
      {"merge",
       [](T& t, uint32_t k, std::mt19937& g) {
         Entry e;
         e.a = t.random_column(g);
         e.d = t.random_column(g);
         // Entry 5 stays an ordinary column without a base, and entry 13 has its destination
         // replaced by a domain, so both are refused. The base is compared afterwards along with
         // the destination, since a merge works on the pair.
         if (k != 5) {
           col_set_basecol(t.db(), e.d, e.a);
           col_set_flagbit(t.db(), e.d, 0x01);
         }
         if (k == 13) e.d = t.dom_[DT_NATURAL];
         e.b = t.random_sel(g);
         return e;
       },
       [](Entry& e) { return col_merge(e.d, e.b); },
       [](T& t, std::vector<Entry>& es, CID* dsts) {
         *dsts = t.lists(es, &Entry::d);
         return col_merge_multi(*dsts, t.lists(es, &Entry::b), 40, nullptr);
       },
       [](const Entry& e) { return std::vector<CID>{e.a, e.d}; },
       {5, 13}},
      {"aggregate",
       [](T& t, uint32_t k, std::mt19937& g) {
         Entry e;
         e.d = col_create(1);
         // Entry 1 aggregates a logical column and entry 7 a domain, the two sources that are
         // refused.
         e.a = k == 1 ? t.random_sel(g) : k == 7 ? t.dom_[DT_NATURAL] : t.random_column(g);
         e.b = t.random_sel(g);
         e.c = t.dom_[DT_INTEGER];
         return e;
       },
       [](Entry& e) { return col_aggr(e.d, e.c, e.a, e.b, 0, 770); },
       [](T& t, std::vector<Entry>& es, CID* dsts) {
         std::vector<ARG> ops(es.size(), 770);
         *dsts = t.lists(es, &Entry::d);
         return col_aggr_multi(*dsts, t.lists(es, &Entry::c),
                               t.lists(es, &Entry::a),
                               t.lists(es, &Entry::b), 0, ops.data(), 40, nullptr);
       },
       [](const Entry& e) { return std::vector<CID>{e.d}; },
       {1, 7}},
      {"expression",
       [](T& t, uint32_t k, std::mt19937& g) {
         Entry e;
         e.d = col_create(1);
         // Odd entries compute over an empty operand column and still succeed.
         e.a = k % 2 ? col_create(1) : t.random_column(g);
         e.cex = CEX{0, 0, 273, CEXV{e.a, t.dom_[DT_INTEGER], VAL{0, nullptr}}, {}, {}};
         e.sel = VAL{0, nullptr};
         // Every fourth entry names a column as its result domain: refused.
         e.c = k % 4 == 2 ? e.a : t.dom_[DT_NUMSTR];
         return e;
       },
       [](Entry& e) { return col_expr(e.d, e.c, &e.cex, &e.sel, 526); },
       [](T& t, std::vector<Entry>& es, CID* dsts) {
         std::vector<ARG> ops(es.size(), 526);
         std::vector<CEX*> cexs;
         std::vector<VAL*> sels;
         for (Entry& e : es) {
           // The pointers lead into es, which is taken by reference and doesn't grow here, so they
           // stay valid through the call.
           cexs.push_back(&e.cex);
           sels.push_back(&e.sel);
         }
         *dsts = t.lists(es, &Entry::d);
         return col_expr_multi(*dsts, t.lists(es, &Entry::c), cexs.data(), sels.data(),
                               ops.data(), 40, nullptr);
       },
       [](const Entry& e) { return std::vector<CID>{e.d}; },
       {2, 6, 10, 14}},
      {"load",
       [](T& t, uint32_t k, std::mt19937&) {
         Entry e;
         e.d = k == 8 ? t.dom_[DT_INTEGER] : col_create(1);
         // Three tuples for the three texts: entry 0 loads 1, 3 and 9. Entry 4 has one text fewer
         // and entry 8 a domain as its destination, which are the two refusals.
         e.a = build_logical(t.db(), {k + 1, k + 3, k + 9});
         e.b = t.dom_[k % 2 ? DT_NATURAL : DT_INTEGER];
         e.vals = t.texts(k);
         return e;
       },
       [](Entry& e) { return col_load(e.d, e.a, e.b, e.vals); },
       [](T& t, std::vector<Entry>& es, CID* dsts) {
         std::vector<VALS*> vals;
         for (Entry& e : es) vals.push_back(e.vals);
         *dsts = t.lists(es, &Entry::d);
         return col_load_multi(*dsts, t.lists(es, &Entry::a),
                               t.lists(es, &Entry::b), vals.data(), 12, nullptr);
       },
       [](const Entry& e) { return std::vector<CID>{e.d}; },
       {4, 8}},
      {"index",
       [](T& t, uint32_t k, std::mt19937& g) {
         Entry e;
         if (k == 11) {
           e.d = t.random_column(g);  // nothing to index: untouched, 0
           return e;
         }
         e.d = col_create(1);
         col_set_proto(t.db(), e.d, k % 3 == 0 ? 1 : 0);  // function columns count as domain entries
         const CID sel = build_logical(t.db(), {k + 1, k + 3, k + 9});
         // The load runs in make, for both sides, and leaves the column in its load form, so that
         // the index call has something to build.
         EXPECT_EQ(col_load(e.d, sel, t.dom_[DT_NATURAL], t.texts(0)), 0);
         return e;
       },
       [](Entry& e) {
         // Without one of the load flags there is nothing to build, so the single side answers 0
         // itself, the status the list call gives entry 11.
         const uint64_t w = col_get_attrval(col_getdbcnum(), e.d);
         return (w & 0x0C000000) ? col_index(e.d) : 0;
       },
       [](T& t, std::vector<Entry>& es, CID* dsts) {
         *dsts = t.lists(es, &Entry::d);
         return col_index_multi(*dsts, 12, nullptr);
       },
       [](const Entry& e) { return std::vector<CID>{e.d}; },
       {}},
  };
}

TEST_F(MultiEqualTest, EveryCallEqualsItsSingleCallsEntryByEntry) {
  constexpr uint32_t N = 16;
  for (Op& op : ops()) {
    SCOPED_TRACE(op.name);
    std::vector<Entry> mine, theirs;
    for (uint32_t k = 0; k < N; k++) {
      // Two generators with the same seed k + 1 give both sides equal objects, so a difference in
      // the dumps comes from the calls.
      std::mt19937 g1(k + 1), g2(k + 1);
      mine.push_back(op.make(*this, k, g1));
      theirs.push_back(op.make(*this, k, g2));
    }
    std::vector<int> want;
    for (Entry& e : theirs) want.push_back(op.single(e));
    CID dsts = 0;
    const int rc = op.multi(*this, mine, &dsts);
    EXPECT_EQ(rc, op.failing.empty() ? 0 : COL_MPARTFAIL);
    EXPECT_EQ(statuses(dsts), want);
    EXPECT_EQ(type_of(dsts), CT_META_F);
    for (uint32_t k = 0; k < N; k++) {
      EXPECT_EQ(want[k] != 0, op.failing.count(k) != 0) << k << " " << want[k];
      const auto a = op.outs(mine[k]), b = op.outs(theirs[k]);
      for (size_t i = 0; i < a.size(); i++) {
        // A shared object (a domain as destination) is the same on both sides.
        EXPECT_EQ(dump(a[i]), dump(b[i])) << k;
      }
      unlocked({mine[k].d, mine[k].a, mine[k].b, mine[k].c});
    }
    unlocked({dsts});
  }
}

TEST_F(MultiEqualTest, SubsetIntoADomainRunsTheDomainCall) {
  const DomainData dd{DT_NATURAL, {}, {}, 1};
  const CID d = build_domain(db_, dd), twin = build_domain(db_, dd);
  const CID sdom = build_domain(db_, DomainData{DT_NATURAL, {1, 2, 3, 5, 8}, {}, 1});
  const CID c = col_create(1), src = build_column(db_, column_data({{1, 4}, {2, 5}}));
  const CID sel = build_logical(db_, {2, 3, 8}), csel = build_logical(db_, {2});
  const CID dsts = list({c, d});
  const auto lines = traced_lines('Y', [&] {
    EXPECT_EQ(col_subset_multi(dsts, list({src, sdom}), list({csel, sel}), 8, nullptr), 0);
  });
  // The trace shows that the domain entry went through dom_subset itself; the twin, built from the
  // same data and filled by a direct call, then has to match. For the column, selecting tuple 2 of
  // 1=4, 2=5 leaves 2=5.
  EXPECT_TRUE(has_line(lines, "3 dom_subset(" + s(d) + " " + s(sdom) + " " + s(sel) + "): enter\n"));
  EXPECT_EQ(dom_subset(twin, sdom, sel), 0);
  EXPECT_EQ(dump(d), dump(twin));
  EXPECT_EQ(read_column(db_, c).vals, (std::map<TID, EID>{{2, 5}}));
  EXPECT_EQ(statuses(dsts), (std::vector<int>{0, 0}));
}

// Columns loaded into domains they share reach each domain in list order on
// the workers too: the domains' stored vectors and every column's entities
// are byte for byte those of the loads one after another in one session
// (but for the masked value store of a string domain),
// whatever the workers' timing (several rounds). Each column repeats some
// values of the ones before, so the order decides which entity a value gets.
TEST_F(MultiEqualTest, LoadsIntoSharedDomainsStoreWhatOneSessionStores) {
  constexpr uint32_t N = 9, ROWS = 3000;
  // Collects the stored form of a domain's vectors under a read lock. The inner block closes the
  // domain before the lock is released, and null vectors are skipped. store says whether the value
  // store VSV takes part.
  const auto stored = [&](CID dom, bool store) {
    EXPECT_EQ(col_lockcol_i(db_, dom, LK_READ), 0);
    std::vector<uint8_t> out;
    {
      ColOpen d(db_, dom, 0x7F);
      for (CVID v : {d.cs.RSV, d.cs.NSV, d.cs.RUS, d.cs.EUV, d.cs.VXV, store ? d.cs.VSV : nullptr})
        if (v != nullptr) stored_form(v, &out);
    }
    col_lockcol_i(db_, dom, LK_RELEASE);
    return out;
  };
  for (uint32_t round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    std::mt19937 g(round + 11);
    // Per side: a decimal domain, a string domain, and a value-coded one
    // (no order needed) between them.
    struct Side {
      CID num, str, nat;
      std::vector<CID> cols, sels, doms;
    } one, many;
    // Both sides get the same three kinds of domain in the same order. Later the same texts go
    // into both, column by column on one side and through one list call on the other.
    for (Side* side : {&one, &many}) {
      side->num = col_create_i(db_, OBJ_DOMAIN, DT_NUMSTR, 1);
      side->str = col_create_i(db_, OBJ_DOMAIN, 169, 1);
      side->nat = col_create_i(db_, OBJ_DOMAIN, DT_NATURAL, 1);
    }
    std::vector<TID> tids;
    for (TID t = 1; t <= ROWS; t++) tids.push_back(t);
    std::vector<VALS*> vals;
    for (uint32_t k = 0; k < N; k++) {
      std::vector<std::string> t;
      std::vector<bool> nulls;
      for (uint32_t r = 0; r < ROWS; r++) {
        // The range grows with the column, from 400 for the first to 2000 for the ninth, so later
        // columns meet values their domain already has and can bring new ones. With x = 12 the
        // text is "12.5", "w12" or "12", for k % 3 of 0, 1 and 2.
        const uint32_t x = g() % (400 + 200 * k);
        t.push_back(k % 3 == 1 ? "w" + s(x) : k % 3 == 0 ? s(x) + "." + s(x % 7) : s(x % 97));
        nulls.push_back(g() % 50 == 0);
      }
      texts_.push_back(std::make_unique<Texts>(t, nulls));
      vals.push_back(texts_.back()->get());
      for (Side* side : {&one, &many}) {
        side->cols.push_back(col_create(1));
        side->sels.push_back(build_logical(db_, tids));
        // Columns 0, 3 and 6 share the decimal domain, 1, 4 and 7 the string domain, and 2, 5 and
        // 8 the value-coded one, so the loads into one domain are spread over the list.
        side->doms.push_back(k % 3 == 1 ? side->str : k % 3 == 0 ? side->num : side->nat);
      }
    }
    for (uint32_t k = 0; k < N; k++) ASSERT_EQ(col_load(one.cols[k], one.sels[k], one.doms[k], vals[k]), 0) << k;
    const CID dsts = list(many.cols);
    ASSERT_EQ(col_load_multi(dsts, list(many.sels), list(many.doms), vals.data(), ROWS, nullptr), 0);
    EXPECT_EQ(statuses(dsts), std::vector<int>(N, 0));
    for (uint32_t k = 0; k < N; k++) EXPECT_EQ(dump(many.cols[k]), dump(one.cols[k])) << k;
    EXPECT_EQ(stored(many.num, true), stored(one.num, true));
    // A string domain's value store masks its bytes with a key of its own:
    // its values are the columns' (equal entities for equal tuples).
    EXPECT_EQ(stored(many.str, false), stored(one.str, false));
    EXPECT_EQ(dump(many.nat), dump(one.nat));
  }
}

// ---- Threads, lists and the loop ----

TEST_F(MultiCallTest, ThreadLinesRetryAndOneEntry) {
  std::mt19937 g(7);
  // Makes n fresh entries for col_subset_multi. The destinations are empty, so a type other than
  // CT_EMPTY afterwards proves that the entry ran.
  auto lists = [&](uint32_t n, CID* dsts, CID* srcs, CID* sels, std::vector<CID>* ds) {
    std::vector<CID> d, a, b;
    for (uint32_t k = 0; k < n; k++) {
      d.push_back(col_create(1));
      a.push_back(random_column(g));
      b.push_back(random_sel(g));
    }
    *dsts = list(d);
    *srcs = list(a);
    *sels = list(b);
    *ds = d;
  };
  CID dsts, srcs, sels;
  std::vector<CID> ds;
  // Refused worker sessions: the caller runs the whole list.
  const MpartHooks refuse{[](uint32_t) { return 1; }, nullptr, nullptr};
  col_mpart_set_hooks(&refuse);
  lists(6, &dsts, &srcs, &sels, &ds);
  auto lines = traced_lines('Z', [&] { EXPECT_EQ(col_subset_multi(dsts, srcs, sels, 40, nullptr), 0); });
  EXPECT_TRUE(has_line(lines, "6 col_subset_multi(): rows: 40 thrcnt: 4\n"));
  EXPECT_TRUE(has_line(lines, "4 col_multi_op(): thrcnt: 4 conerr: 4 memerr: 0\n"));
  EXPECT_TRUE(has_line(lines, "4 col_multi_op(): error retry\n"));
  // Four workers come back with 2, having got no session, and the caller's own pass over the list
  // comes back with 1.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "4 col_subset_wt(): return 2\n"), 4);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "4 col_subset_wt(): return 1\n"), 1);
  EXPECT_EQ(statuses(dsts), std::vector<int>(6, 0));
  for (CID d : ds) EXPECT_NE(type_of(d), CT_EMPTY);
  col_mpart_set_hooks(nullptr);
  // One entry, MC 1, or a row hint within the small batches' limit: the
  // caller's thread and session, no worker session, every entry run.
  struct Case {
    // small is the row limit up to which a list stays on the caller. The last case passes 40 rows
    // with a limit of 40, so the limit itself still counts as small.
    uint32_t mc, entries;
    uint64_t small;
  };
  for (const Case c : {Case{4, 1, 0}, Case{1, 3, 0}, Case{4, 3, 40}}) {
    cdata.mop_cnt = c.mc;
    ColLimits lim = col_limits;
    lim.multi_rows = c.small;
    col_set_limits(&lim);
    lists(c.entries, &dsts, &srcs, &sels, &ds);
    lines = traced_lines('Z', [&] { EXPECT_EQ(col_subset_multi(dsts, srcs, sels, 40, nullptr), 0); });
    // The thrcnt line belongs to a round with workers and must be absent; the line with bufsiz 0
    // comes from the caller's own pass, so the list did run.
    EXPECT_FALSE(has_prefix(lines, "4 col_multi_op(): thrcnt:"));
    EXPECT_TRUE(has_line(lines, "4 col_multi_op(): retry: bufsiz: 0\n"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "4 col_subset_wt(): return 1\n"), 1);
    EXPECT_EQ(statuses(dsts), std::vector<int>(c.entries, 0));
    for (CID d : ds) EXPECT_NE(type_of(d), CT_EMPTY);
  }
  ColLimits lim = col_limits;
  lim.multi_rows = 0;
  col_set_limits(&lim);
  // An empty list: 0, nothing started, the lists as they were.
  const CID none = col_create(1), none2 = col_create(1);
  lines = traced_lines('Z', [&] { EXPECT_EQ(col_assign_multi(none, none2, none2, 0, 5, nullptr), 0); });
  EXPECT_FALSE(has_prefix(lines, "4 col_multi_op("));
  EXPECT_EQ(type_of(none), CT_EMPTY);
  unlocked({none, none2, dsts, srcs, sels});
}

TEST_F(MultiCallTest, AListPassedTwiceIsLockedOnce) {
  // Destination and source the same list: each entry a subset in place.
  std::mt19937 g(3);
  std::vector<CID> mine, theirs, sels;
  for (uint32_t k = 0; k < 8; k++) {
    std::mt19937 g1(k), g2(k);
    mine.push_back(random_column(g1));
    theirs.push_back(random_column(g2));
    sels.push_back(random_sel(g));
  }
  const CID l = list(mine), sl = list(sels);
  EXPECT_EQ(col_subset_multi(l, l, sl, 40, nullptr), 0);
  // The list was source and destination, so its ids are gone after the call and the statuses are
  // in their place; the columns are reached through mine.
  const std::vector<int> st = statuses(l);
  for (uint32_t k = 0; k < 8; k++) {
    EXPECT_EQ(col_subset(theirs[k], theirs[k], sels[k]), st[k]);
    EXPECT_EQ(dump(mine[k]), dump(theirs[k])) << k;
  }
  // Merges whose deltas and selections are one list: each entry refuses.
  const CID base = random_column(g), delta = random_column(g);
  col_set_basecol(db_, delta, base);
  col_set_flagbit(db_, delta, 0x01);
  const CID dl = list({delta, delta});
  EXPECT_EQ(col_merge_multi(dl, dl, 40, nullptr), COL_MPARTFAIL);
  EXPECT_EQ(statuses(dl), (std::vector<int>{COL_SELISARG, COL_SELISARG}));
  unlocked({l, sl, dl, base, delta});
}

TEST_F(MultiCallTest, ListsWithNullTuples) {
  // A null tuple names no object: its entry fails as the call refuses id 0.
  const CID d1 = col_create(1), d2 = col_create(1);
  const CID src = build_column(db_, column_data({{1, 3}})), sel = build_logical(db_, {1});
  const CID dsts = build_column(db_, column_data({{1, d1}, {3, d2}}, {2}, CT_META_F));
  const CID srcs = list({src, src, src}), sels = list({sel, sel, sel});
  EXPECT_EQ(col_subset_multi(dsts, srcs, sels, 3, nullptr), COL_MPARTFAIL);
  // The third entry still lines up with the third source and selection, because the null keeps its
  // place in the list. Tuple 2 gets a status of its own and is no longer null.
  EXPECT_EQ(statuses(dsts), (std::vector<int>{0, COL_IDZERO, 0}));
  EXPECT_EQ(child_bits(db_, dsts, CRV_RSV), (std::vector<BITS>{1, 2, 3}));
  EXPECT_EQ(dump(d1), dump(d2));
}

// ---- Big buffers ----

uint64_t g_avail = 0;
// Reports g_avail as the memory available, so the requests below don't depend on the machine.
uint64_t small_avail() { return g_avail; }

TEST_F(MultiCallTest, BigBufferRequestsFollowTheirRules) {
  col_multi_set_avail(small_avail);
  const CID c1 = build_column(db_, column_data({{1, 1}})), c2 = build_column(db_, column_data({{1, 2}}));
  const CID sel = build_logical(db_, {1});
  const CID nat = dom_[DT_NATURAL], num = dom_[DT_NUMSTR];
  const CID fcol = build_column(db_, column_data({{1, 1}}, {}, CT_META_F));
  Texts t1({"1"});
  VALS* vals[4] = {t1.get(), t1.get(), t1.get(), t1.get()};
  ARG ops[4] = {770, 770, 770, 770};
  const struct {
    const char* what;
    uint32_t entries;
    // avail is what small_avail reports, and the entries share it: 4000000 for four gives a memlim
    // of 1000000. Assign and merge look at the share above 0x100000 rows; for aggregation 0x100001
    // rows is still below the threshold and 0x1000001 above. A share of twice the rows lets the
    // full row count be requested; a smaller one gives 90% of the lesser of share and rows:
    // 1048577 rows with 1500000 ask for 943719, and with a share of 1000000 for 900000.
    uint64_t rows, avail;
    std::function<int(CID dsts, CID srcs, CID sels, uint64_t rows)> call;
    // An empty string means that no line is looked for at that place. For the first one the loop
    // also checks that assign and aggregation wrote no memlim line.
    std::vector<std::string> want;  // the memlim line (or none) and the request
  } cases[] = {
      {"assign at the threshold", 1, 0x100000, 1000,
       [&](CID d, CID s, CID l, uint64_t r) { return col_assign_multi(d, l, s, 0, r, nullptr); },
       {"", "4 col_multi_op(): retry: bufsiz: 1048576\n"}},
      {"assign above, a small share", 1, 0x100001, 1500000,
       [&](CID d, CID s, CID l, uint64_t r) { return col_assign_multi(d, l, s, 0, r, nullptr); },
       {"4 col_assign_multi(): memlim: 1500000 bufsiz: 943719\n", "4 col_multi_op(): retry: bufsiz: 943719\n"}},
      {"assign above, a share of twice the rows", 1, 0x100001, 4000000,
       [&](CID d, CID s, CID l, uint64_t r) { return col_assign_multi(d, l, s, 0, r, nullptr); },
       {"4 col_assign_multi(): memlim: 4000000 bufsiz: 1048577\n", "4 col_multi_op(): retry: bufsiz: 1048577\n"}},
      {"merge shared among four", 4, 0x100001, 4000000,
       [&](CID d, CID, CID l, uint64_t r) { return col_merge_multi(d, l, r, nullptr); },
       {"4 col_merge_multi(): memlim: 1000000 bufsiz: 900000\n", ""}},
      {"aggregation below its threshold", 1, 0x100001, 1000,
       [&](CID d, CID s, CID l, uint64_t r) { return col_aggr_multi(d, 0, s, l, 0, ops, r, nullptr); },
       {"", "4 col_multi_op(): retry: bufsiz: 1048577\n"}},
      {"aggregation above", 1, 0x1000001, 1000,
       [&](CID d, CID s, CID l, uint64_t r) { return col_aggr_multi(d, 0, s, l, 0, ops, r, nullptr); },
       {"4 col_aggr_multi(): memlim: 1000 bufsiz: 900\n", "4 col_multi_op(): retry: bufsiz: 900\n"}},
      {"composition an eighth", 1, 800, 10,
       [&](CID d, CID s, CID l, uint64_t r) { return col_compose_multi(d, s, s, l, r, nullptr); },
       {"", "4 col_multi_op(): retry: bufsiz: 100\n"}},
      {"subset none", 1, 0x100001, 10,
       [&](CID d, CID s, CID l, uint64_t r) { return col_subset_multi(d, s, l, r, nullptr); },
       {"", "4 col_multi_op(): retry: bufsiz: 0\n"}},
      {"value load", 1, 1000, 10,
       [&](CID d, CID, CID l, uint64_t r) { return col_load_multi(d, l, list({nat}), vals, r, nullptr); },
       {"4 col_load_multi(): cols: 1 doms: 0 ents: 0 thrcnt: 1\n", "4 col_multi_op(): retry: bufsiz: 2520\n"}},
      {"value load into a decimal domain", 1, 1000, 10,
       [&](CID d, CID, CID l, uint64_t r) { return col_load_multi(d, l, list({num}), vals, r, nullptr); },
       {"4 col_load_multi(): cols: 1 doms: 0 ents: 0 thrcnt: 1\n", "4 col_multi_op(): retry: bufsiz: 8520\n"}},
      {"value, domain and entity loads", 3, 1000, 10,
       [&](CID d, CID, CID, uint64_t r) {
         // The 0 in the selection list makes the second entry count as a domain load, and the
         // function column in the list of domains makes the third an entity load: one of each kind
         // and three threads.
         return col_load_multi(d, list({sel, 0, sel}), list({nat, nat, fcol}), vals, r, nullptr);
       },
       {"4 col_load_multi(): cols: 1 doms: 1 ents: 1 thrcnt: 3\n", ""}},
      {"entity loads only", 1, 5000000, 10,
       [&](CID d, CID, CID l, uint64_t r) { return col_load_multi(d, l, list({fcol}), vals, r, nullptr); },
       {"4 col_load_multi(): cols: 0 doms: 0 ents: 1 thrcnt: 1\n", "4 col_multi_op(): retry: bufsiz: 1048576\n"}},
  };
  for (const auto& c : cases) {
    g_avail = c.avail;
    std::vector<CID> d, s, l;
    for (uint32_t k = 0; k < c.entries; k++) {
      d.push_back(col_create(1));
      s.push_back(k % 2 ? c2 : c1);
      l.push_back(sel);
    }
    // The merge case is recognised by the word in its description, so renaming it would give it
    // plain columns instead of deltas with bases.
    if (std::string(c.what).find("merge") != std::string::npos) {
      d.clear();
      for (uint32_t k = 0; k < c.entries; k++) {
        const CID base = build_column(db_, column_data({{1, 1}})), delta = build_column(db_, column_data({{2, 2}}));
        col_set_basecol(db_, delta, base);
        col_set_flagbit(db_, delta, 0x01);
        d.push_back(delta);
      }
    }
    // The return value isn't looked at: these cases are about the size requested, which is read
    // from the trace.
    const auto lines = traced_lines('Z', [&] { c.call(list(d), list(s), list(l), c.rows); });
    for (const std::string& w : c.want)
      if (!w.empty()) {
        EXPECT_TRUE(has_line(lines, w)) << c.what << ": " << w;
      }
    if (c.want[0].empty()) {
      EXPECT_FALSE(has_prefix(lines, "4 col_assign_multi(): memlim")) << c.what;
      EXPECT_FALSE(has_prefix(lines, "4 col_aggr_multi(): memlim")) << c.what;
    }
    EXPECT_EQ(col_bigbuf_size(db_), 0u) << c.what;
  }
}

TEST_F(MultiCallTest, IndexListWithoutFlaggedObjects) {
  const CID a = build_column(db_, column_data({{1, 1}})), b = build_column(db_, column_data({{1, 2}}, {}, CT_META_F));
  const CID l = list({a, b, dom_[DT_NATURAL]});
  const auto lines = traced_lines('Z', [&] { EXPECT_EQ(col_index_multi(l, 9, nullptr), 0); });
  EXPECT_TRUE(has_line(lines, "4 col_index_multi(): cols: 0 doms: 0 rows: 0 thrcnt: 0\n"));
  EXPECT_FALSE(has_prefix(lines, "4 col_multi_op("));
  EXPECT_FALSE(has_prefix(lines, "3 col_index_wt("));
  // With nothing to build the list is left holding its ids; no statuses are written.
  EXPECT_EQ(child_map(db_, l, CRV_EUV), (std::vector<MVAL>{a, b, dom_[DT_NATURAL]}));
  unlocked({l, a, b});
  // Flagged: g from the first column's pieces, four threads at most.
  std::vector<CID> cols;
  // Six loaded columns, the first with proto 1, which makes it the one counted under doms. The
  // second is indexed once beforehand and still counts among the 5 cols. Six entries under a limit
  // of 4 give 4 threads.
  for (uint32_t k = 0; k < 6; k++) {
    const CID c = col_create(1);
    col_set_proto(db_, c, k == 0 ? 1 : 0);
    Texts t({"1", "2", "3"});
    EXPECT_EQ(col_load(c, build_logical(db_, {1, 2, 3 + k}), dom_[DT_NATURAL], t.get()), 0);
    if (k == 1) {
      EXPECT_EQ(col_index(c), 0);  // its pieces, flag 0x08
    }
    cols.push_back(c);
  }
  const CID il = list(cols);
  const auto lines2 = traced_lines('Z', [&] { EXPECT_EQ(col_index_multi(il, 9, nullptr), 0); });
  EXPECT_TRUE(has_line(lines2, "4 col_index_multi(): cols: 5 doms: 1 rows: 3 thrcnt: 4\n"));
  EXPECT_EQ(statuses(il), std::vector<int>(6, 0));
}

// ---- Deadlines and interrupts ----

std::atomic<int64_t> g_clock{1000};
int64_t fake_clock() { return g_clock.load(); }
std::atomic<int> g_steps{0};
std::atomic<uint32_t> g_parent{0};
std::atomic<bool> g_interrupted{false};
// The fifth work step interrupts the caller; later ones wait until it has.
void interrupt_at_fifth(const char*) {
  // fetch_add returns the number of earlier steps, so 4 is the fifth step. The flag is set last,
  // after the interrupt and the clock, so the steps that were waiting go on with the interrupt
  // already in force.
  const int n = g_steps.fetch_add(1);
  if (n == 4) {
    EXPECT_EQ(col_interrupt(g_parent), 0);
    g_clock += 10;
    g_interrupted = true;
  } else if (n > 4) {
    while (!g_interrupted) std::this_thread::yield();
  }
}

TEST_F(MultiCallTest, DeadlinesAndInterrupts) {
  col_set_clock(fake_clock);
  std::mt19937 g(11);
  std::vector<CID> a, b;
  for (uint32_t k = 0; k < 64; k++) {
    a.push_back(random_column(g, 10));
    b.push_back(random_sel(g, 10));
  }
  const CID srcs = list(a), sels0 = list(b);
  // An interrupt stops the workers at their next entry (temporary
  // destinations: the interrupt is raised inside an entry's work step).
  for (uint32_t mc : {1u, 4u}) {
    cdata.mop_cnt = mc;
    std::vector<CID> d;
    for (uint32_t k = 0; k < 64; k++) d.push_back(col_create(3));
    g_parent = db_;
    g_steps = 0;
    g_interrupted = false;
    // The hook is in place for this one call, and what the interrupt left on the session is
    // cleared right after it; otherwise the next round would start stopped.
    col_set_work_hook(interrupt_at_fifth);
    const CID dsts = list(d);
    EXPECT_EQ(col_subset_multi(dsts, srcs, sels0, 10, nullptr), COL_MPARTFAIL);
    col_set_work_hook(nullptr);
    col_set_timelimit(db_, 0);
    const std::vector<int> st = statuses(dsts);
    ASSERT_EQ(st.size(), 64u);
    int ran = 0;
    for (uint32_t k = 0; k < 64; k++) {
      EXPECT_TRUE(st[k] == 0 || st[k] == COL_DEADLINE) << k << " " << st[k];
      ran += st[k] == 0;
    }
    if (mc == 1) {
      // With one worker the entries run in order: 0 to 3 are done, 4 is the one interrupted and
      // may end either way, and from 5 on nothing is run.
      for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(st[k], 0) << k;
      for (uint32_t k = 5; k < 64; k++) EXPECT_EQ(st[k], COL_DEADLINE) << k;
    } else {
      EXPECT_GE(ran, 1);
      // The first five steps, plus at most one entry that each of the other three workers had
      // already begun.
      EXPECT_LE(ran, 5 + 3) << ::testing::PrintToString(st);
    }
    EXPECT_EQ(st[63], COL_DEADLINE);
  }
  cdata.mop_cnt = 4;

  // A deadline already passed: every entry -803, the session's deadline kept.
  col_set_timelimit(db_, 500);
  const CID again = list({col_create(1), col_create(1)});
  EXPECT_EQ(col_subset_multi(again, list({a[0], a[1]}), list({b[0], b[1]}), 10, nullptr), COL_MPARTFAIL);
  EXPECT_EQ(statuses(again), (std::vector<int>{COL_DEADLINE, COL_DEADLINE}));
  // A load runs without it and gives it back.
  Texts t({"4", "5"});
  VALS* vals[2] = {t.get(), t.get()};
  const CID cols = list({col_create(1), col_create(1)});
  const CID sels = list({build_logical(db_, {1, 2}), build_logical(db_, {3, 4})});
  const CID doms = list({dom_[DT_NATURAL], dom_[DT_NATURAL]});
  EXPECT_EQ(col_load_multi(cols, sels, doms, vals, 4, nullptr), 0);
  // The load succeeded although the deadline had passed, and the stored 500 is the caller's own
  // value, in place again after the call.
  EXPECT_EQ(col_sessdl[db_].timeout.load(), 500);
  // And one that fails after its deadline was switched off gives it back too.
  const CID bad = list({dom_[DT_NATURAL], col_create(1)});
  EXPECT_EQ(col_load_multi(bad, sels, doms, vals, 4, nullptr), COL_MPARTFAIL);
  EXPECT_EQ(col_sessdl[db_].timeout.load(), 500);
  EXPECT_EQ(statuses(bad)[1], 0);
  col_set_timelimit(db_, 0);
  // An index build runs without the deadline too.
  std::vector<CID> loaded;
  for (uint32_t k = 0; k < 12; k++) {
    const CID c = col_create(1);
    Texts tk({"1", "2"});
    EXPECT_EQ(col_load(c, build_logical(db_, {1, 2 + k}), dom_[DT_NATURAL], tk.get()), 0);
    loaded.push_back(c);
  }
  // Set after the loads, so that just the index build meets the expired deadline.
  col_set_timelimit(db_, 500);
  const CID il = list(loaded);
  EXPECT_EQ(col_index_multi(il, 20, nullptr), 0);
  EXPECT_EQ(col_sessdl[db_].timeout.load(), 500);
  col_set_timelimit(db_, 0);
}

// A worker's big-buffer check, reached before its first entry, interrupts
// the caller.
uint64_t interrupt_at_buffer(uint64_t got) {
  // exchange lets the first check alone raise the interrupt. The size goes back unchanged, so the
  // buffer isn't judged too small and the entries stop for the deadline, not for memory.
  if (!g_interrupted.exchange(true)) {
    EXPECT_EQ(col_interrupt(g_parent), 0);
    g_clock += 10;
  }
  return got;
}

TEST_F(MultiCallTest, AnInterruptStopsALoad) {
  col_set_clock(fake_clock);
  cdata.mop_cnt = 1;
  g_parent = db_;
  g_interrupted = false;
  const MpartHooks h{nullptr, nullptr, interrupt_at_buffer};
  col_mpart_set_hooks(&h);
  // Entity loads only: a request of min(rows, 2^20) elements, above the
  // largest single allocation, so the worker checks its buffer.
  const CID fcol = build_column(db_, column_data({{1, 1}}, {}, CT_META_F));
  Texts t({"1"});
  VALS* vals[3] = {t.get(), t.get(), t.get()};
  const CID sel = build_logical(db_, {1});
  const CID cols = list({col_create(1), col_create(1), col_create(1)});
  EXPECT_EQ(col_load_multi(cols, list({sel, sel, sel}), list({fcol, fcol, fcol}), vals, 2000000, nullptr),
            COL_MPARTFAIL);
  // An expired deadline is set aside for a load, as the test above shows, but an interrupt raised
  // while the call is running does stop its entries.
  EXPECT_EQ(statuses(cols), std::vector<int>(3, COL_DEADLINE));
  // The interrupt outlives the call: the caller's deadline is not put back.
  EXPECT_EQ(col_abort(db_), 1);
}

// ---- Sessions at once ----

TEST_F(MultiCallTest, SessionsRunManyColumnCallsAtOnce) {
  in_sessions(3, [&](uint32_t db, int index) {
    // Seeds differ by session, so results that crossed from one to another would not match.
    std::mt19937 g(static_cast<uint32_t>(index) + 20);
    std::vector<CID> d, s, l, twin;
    for (uint32_t k = 0; k < 12; k++) {
      const ColModel m = random_model(g, 30, 7, 70, 10);
      d.push_back(col_create(1));
      twin.push_back(col_create(1));
      s.push_back(build_model(db, m, CT_META));
      std::vector<TID> t;
      for (TID i = 1; i <= 30; i++)
        if (g() % 2) t.push_back(i);
      l.push_back(build_logical(db, t.empty() ? std::vector<TID>{1} : t));
    }
    // The session number has to be passed: by default the helpers act for the fixture's session,
    // not for this thread's.
    const CID dl = list(d, db);
    EXPECT_EQ(col_subset_multi(dl, list(s, db), list(l, db), 30, nullptr), 0);
    EXPECT_EQ(statuses(dl, db), std::vector<int>(12, 0));
    for (uint32_t k = 0; k < 12; k++) {
      EXPECT_EQ(col_subset(twin[k], s[k], l[k]), 0);
      EXPECT_EQ(dump(d[k], db), dump(twin[k], db)) << index << " " << k;
    }
  });
}

}  // namespace
