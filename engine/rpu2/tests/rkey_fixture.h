// Keys' tests: attribute lists, tuples made through the recording layer in
// a read-write transaction, statements ended with their key check, and the
// CON_REL rows a check leaves.
#pragma once

#include <pthread.h>

#include <functional>
#include <utility>
#include <vector>

#include "engine/rpu2/rkey.h"
#include "engine/rpu2/tests/rel_tran_fixture.h"

using rkey::Temp;

// An RPAIRS list of (fst, snd) pairs.
class Pairs {
 public:
  explicit Pairs(std::vector<std::pair<EID, EID>> ps, ARG what = 272) : buf_(rpairs_size(static_cast<ARG>(ps.size()))) {
    RPAIRS* p = get();
    p->argc = static_cast<ARG>(ps.size());
    p->what = what;
    for (size_t i = 0; i < ps.size(); i++) p->pairs[i] = RPAIR{ps[i].first, ps[i].second, 0, 0, 1281, 0};
  }
  RPAIRS* get() { return reinterpret_cast<RPAIRS*>(buf_.data()); }
  operator const RPAIRS*() { return get(); }

 private:
  std::vector<std::byte> buf_;
};

// The key attribute list of a key that is not foreign.
inline Pairs own(std::vector<AID> atts) {
  std::vector<std::pair<EID, EID>> ps;
  for (AID a : atts) ps.emplace_back(a, 0);
  return Pairs(ps);
}

inline int st(EID v) { return static_cast<int>(static_cast<int64_t>(v)); }

class RelKeyData : public RelInTran {
 protected:
  static constexpr int CONFLICT = -10701;

  void TearDown() override {
    col_set_clock(nullptr);
    RelInTran::TearDown();
  }
  void begin() {
    ASSERT_GE(open_new(), 0);
    begin_rw();
  }
  // A permanent relation with n attributes over domain dom.
  static std::pair<RID, std::vector<AID>> relation(int n, DID dom = 0) {
    const RID r = rel_create_rel(51);
    std::vector<AID> atts;
    for (int i = 0; i < n; i++) atts.push_back(rel_create_att(r, dom, 65));
    return {r, atts};
  }
  // New tuples of rel, one per row, the row's values going to atts in
  // order (0 leaves null).
  static std::vector<TID> insert(RID rel, std::vector<AID> atts, std::vector<std::vector<EID>> rows) {
    std::vector<TID> ts;
    for (const auto& row : rows) {
      const TID t = rel_allocate_and_change(rel, 0, 1, 466);
      EXPECT_FALSE(rpu_is_status(t));
      set_values(rel, {t}, atts, row);
      ts.push_back(t);
    }
    return ts;
  }
  static void set_values(RID rel, std::vector<TID> ts, std::vector<AID> atts, std::vector<EID> vals) {
    std::vector<std::pair<EID, EID>> ps;
    for (size_t i = 0; i < atts.size(); i++) ps.emplace_back(atts[i], vals[i]);
    Pairs p(ps, 273);
    const CID s = sel_of(ts);
    EXPECT_EQ(rel_assign_and_change(rel, s, 0, p, 466, 1), 0);
    rcol_free_temp(s);
  }
  // A selection object holding the tuples ts.
  static SID selection(std::vector<TID> ts) {
    OCPAIR p{};
    EXPECT_EQ(rel_create_sel_and_info(&p), 0);
    for (TID t : ts) rcol_ass1(p.col, t, 1);
    return p.obj;
  }
  static std::vector<TID> mask(RID r) { return set(rel_info_i(0, r, WHAT_REL_REL_MASKS)); }
  // The values of att on the tuples of rel's mask.
  static std::vector<EID> column(RID rel, AID att) {
    std::vector<EID> v;
    for (TID t : mask(rel)) v.push_back(ent(att, t));
    return v;
  }
  // (object, type) of each CON_REL row.
  static std::vector<std::pair<EID, EID>> conflicts() {
    std::vector<std::pair<EID, EID>> v;
    for (TID t : mask(CON_REL)) v.emplace_back(ent(CON_REL_OBJ, t), ent(CON_REL_CONTYPE, t));
    return v;
  }
  static void clear_conflicts() { rel_delete_and_change(CON_REL, 0, 0, 0); }
  static KID key(const RPAIRS* atts, ARG what, ARG upd = 0, ARG del = 0) {
    const KID k = rel_create_key(atts, what, 0, 0, upd, del);
    EXPECT_FALSE(rpu_is_status(k)) << st(k);
    return k;
  }
  static KID enabled_key(const RPAIRS* atts, ARG what, ARG upd = 0, ARG del = 0) {
    const KID k = key(atts, what, upd, del);
    EXPECT_EQ(rel_set_key(k, 92, 0), 0);
    return k;
  }
  // A statement that runs body and ends checking its keys.
  static int statement(const std::function<void()>& body) {
    rel_begin_statement_i();
    body();
    return rel_end_statement_i(497);
  }
  // Runs body for the connection on a thread with an engine thread's stack.
  static void on_engine_stack(const std::function<void()>& body) {
    struct Arg {
      const std::function<void()>* body;
      int dbc;
    } arg{&body, col_dbcnum()};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
    pthread_t th{};
    ASSERT_EQ(pthread_create(
                  &th, &attr,
                  [](void* p) -> void* {
                    auto* a = static_cast<Arg*>(p);
                    col_setdbcnum(static_cast<uint32_t>(a->dbc));
                    (*a->body)();
                    return nullptr;
                  },
                  &arg),
              0);
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(arg.dbc)), 0);
  }
  // A relation of rows tuples, row i with id i referencing row i - 1 under
  // a self-referencing cascading foreign key, deleted from its root on an
  // engine thread's stack.
  void delete_chain(TID rows) {
    begin();
    auto [r, ra] = relation(2);
    // The rows are written straight into the new relation's own columns.
    const CID all = rcol_get_temp(18);
    ASSERT_EQ(rel_allocate_and_change(r, all, rows, 466), 0u);
    const std::vector<TID> ts = tuples(all);
    rcol_free_temp(all);
    const CID idc = rel_info_i(0, ra[0], WHAT_ATT_REL_COLS), pc = rel_info_i(0, ra[1], WHAT_ATT_REL_COLS);
    for (TID i = 0; i < rows; i++) {
      rcol_ass1(idc, ts[i], i + 1);
      rcol_ass1(pc, ts[i], i);
    }
    enabled_key(own({ra[0]}), 81);
    enabled_key(Pairs({{ra[0], ra[1]}}), 83, 0, 89);
    int rc = 1;
    on_engine_stack([&] { rc = statement([&] { rel_delete_and_change(r, 0, ts[0], 0); }); });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(mask(r).empty());
  }
};
