// Crash safety of exclusive loads: a child loads round after round into a
// permanent relation until it is killed, at a record write or by SIGKILL;
// the remount holds every load that returned before the kill whole, none in
// part, and no load bit set. Round r loads 500 * r rows holding r in both
// attributes; the child logs a round once its bracket has ended. A load
// left open with its base columns in load form is repaired at the mount.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

#include "engine/mm/tests/mcrash.h"
#include "engine/rpu2/tests/rel_fixture.h"
#include "engine/tst/harness/iofault.h"

namespace rloadtx_crash_test {
namespace {

constexpr RID R = 129;
constexpr AID A = 1025, B = 1026;
constexpr DID D = 1;
constexpr EID INT_BIAS = 0x80000000;
constexpr EID ROUNDS = 8;
constexpr ARG COL_LOADFORM = 48;

TID rows_of(EID round) { return static_cast<TID>(500 * round); }
std::string log_path(const std::string& dir) { return dir + "/loads"; }

void log_round(const std::string& dir, EID round) { rel_test_log(log_path(dir), round); }
EID last_logged(const std::string& dir) { return rel_test_log_last(log_path(dir)); }

bool commit() { return rel_prepare() == 0 && !rpu_is_status(rel_commit(209)); }

// Round r's load transaction inside an open exclusive load, its values
// loaded into the base columns (in load form until indexed): 0 or the step
// that failed.
int begin_and_load(EID round) {
  const TID n = rows_of(round);
  std::vector<uint64_t> mem(3 + n);
  auto* v = reinterpret_cast<VALS*>(mem.data());
  v->argc = static_cast<uint32_t>(n);
  v->arytype = 265;
  for (TID i = 0; i < n; i++) v->u.eids[i] = INT_BIAS + round;
  std::vector<std::byte> buf(rpairs_size(2));
  auto* p = reinterpret_cast<RPAIRS*>(buf.data());
  p->argc = 2;
  p->what = 272;
  p->pairs[0] = RPAIR{A, 0, 0, 0, 0, 0};
  p->pairs[1] = RPAIR{B, 0, 0, 0, 0, 0};
  const VALS* vals[2] = {v, v};
  if (rpu_is_status(rel_create_tran(0, XTYPE_LOAD, ISOLA_129, BASE_FIXED, PERM_READWRITE))) return 12;
  return rel_load(p, vals, n) != 0 ? 13 : 0;
}

// Round r's whole bracket: 0 or the step that failed.
int load_round(EID round) {
  if (rel_load_init(482) != 0) return 11;
  if (const int rc = begin_and_load(round); rc != 0) return rc;
  if (rel_index_rel(R) != 0) return 14;
  if (!commit()) return 15;
  return rel_load_fini() != 0 ? 16 : 0;
}

// R with attributes A and B on domain D, committed; a failure ends the
// child.
void set_up() {
  if (rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE))) _exit(7);
  if (rel_create_rel(51) != R || rel_create_dom(164, 51) != D) _exit(8);
  if (rel_create_att(R, D, 65) != A || rel_create_att(R, D, 65) != B) _exit(9);
  if (!commit()) _exit(10);
}

void work(const std::string& dir, const std::string& db, uint64_t) {
  if (rel_mount(db.c_str(), 417) != 0) _exit(5);
  if (rel_attach(0) < 0) _exit(6);
  set_up();
  mm_crash_arm_planned();
  for (EID round = 1; round <= ROUNDS; round++) {
    if (const int rc = load_round(round); rc != 0) _exit(rc);
    log_round(dir, round);
  }
}

void forget(const std::string& dir, uint32_t) { unlink(log_path(dir).c_str()); }

void check(const std::string& dir, uint32_t, const char* when) {
  const int c = rel_attach(0);
  ASSERT_GE(c, 0) << when;
  // No load survives the stop.
  EXPECT_EQ(static_cast<UINT>(rpu_state(0)), 4u) << when;
  // A load killed after its prepare leaves its transaction open.
  rel_crash_roll_back_open(when);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_FALSE(rel_db_active(0)) << when;
  rel_env_update(rel_get_CPG(), 1);
  const EID last = last_logged(dir);
  const CID rels = value_or0(rel_info_i(0, REL_REL, WHAT_REL_REL_MASKS));
  if (rels == 0 || value_or0(col_ent1(rels, R)) == 0) {
    EXPECT_EQ(last, 0u) << when;
  } else {
    std::map<EID, TID> count;
    const CID mask = value_or0(rel_info_i(0, R, WHAT_REL_REL_MASKS));
    const CID ca = value_or0(rel_info_i(0, A, WHAT_ATT_REL_COLS)), cb = value_or0(rel_info_i(0, B, WHAT_ATT_REL_COLS));
    if (mask != 0) {
      ITERCTX m{};
      for (TID t = rcol_foreach_init(mask, &m); t != 0; t = rcol_foreach_next(&m)) {
        const EID a = value_or0(col_ent1(ca, t)), b = value_or0(col_ent1(cb, t));
        EXPECT_EQ(a, b) << when << " tuple " << t;
        count[a - INT_BIAS]++;
      }
    }
    for (EID r = 1; r <= last; r++) EXPECT_EQ(count[r], rows_of(r)) << when << " round " << r;
    for (const auto& [r, n] : count) {
      EXPECT_LE(r, last + 1) << when;
      EXPECT_EQ(n, rows_of(r)) << when << " round " << r;
    }
    const CID bits = value_or0(rel_info_i(0, REL_REL_LOADBITS, WHAT_ATT_REL_COLS));
    EXPECT_EQ(bits == 0 ? 0u : value_or0(col_ent1(bits, R)), 0u) << when;
    EXPECT_EQ(value_or0(col_ent1(DOM_REL_LOADBITS, D)), 0u) << when;
  }
  rel_env_update(0, 1);
  EXPECT_EQ(rel_detach(), 0) << when;
}

// The kill falls after the set-up, among the loads' record writes (56 to 64
// of them) or within their time (about 0.15 s in the sanitizer builds).
const CrashUpperLoad load{rel_crash_mount, rel_crash_dismount, rel_crash_stop, work, check, forget, 55, 120'000};

using RelLoadCrash = RelTest;

// The base columns of R in the newest public generation that are in load
// form, and R's tuples there counted by round.
std::vector<AID> in_load_form() {
  std::vector<AID> v;
  for (AID a : {A, B})
    if (value_or0(rcol_info(value_or0(rel_info_i(0, a, WHAT_ATT_REL_COLS)), COL_LOADFORM)) != 0) v.push_back(a);
  return v;
}
std::map<EID, TID> rounds_in_r() {
  std::map<EID, TID> count;
  const CID ca = value_or0(rel_info_i(0, A, WHAT_ATT_REL_COLS));
  const CID mask = value_or0(rel_info_i(0, R, WHAT_REL_REL_MASKS));
  ITERCTX m{};
  if (mask != 0)
    for (TID t = rcol_foreach_init(mask, &m); t != 0; t = rcol_foreach_next(&m))
      count[value_or0(col_ent1(ca, t)) - INT_BIAS]++;
  return count;
}

// A load transaction of an exclusive load left open by a stop, its base
// columns in load form, caught by the checkpoint of another load
// transaction's commit: 418 repairs the columns and rolls it back; after 417
// it stays open and rolls back once indexed. Either way nothing of it is
// there, no column is in load form and a later load succeeds.
TEST_F(RelLoadCrash, AColumnLeftInLoadFormIsRepairedAtTheMount) {
  for (const ARG how : {417, 418}) {
    SCOPED_TRACE("mounted with " + std::to_string(how));
    RelDbBuilder::create_database(path_);
    const int rc = crash_fork([&] {
      if (rel_mount(path_.c_str(), 417) != 0) _exit(5);
      if (rel_attach(0) < 0) _exit(6);
      set_up();
      if (rel_load_init(482) != 0) _exit(11);
      if (const int r = begin_and_load(1); r != 0) _exit(r);
      rel_env_update(rel_get_CPG(), 1);
      if (in_load_form().size() != 2) _exit(31);
      rel_env_update(0, 1);
      if (rel_attach(0) < 0) _exit(6);
      if (rpu_is_status(rel_create_tran(0, XTYPE_LOAD, ISOLA_129, BASE_FIXED, PERM_READWRITE))) _exit(32);
      if (!commit()) _exit(33);
      _exit(0);  // no dismount
    });
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(rel_mount(path_.c_str(), how), 0);
    const int c = attach();
    ASSERT_GE(c, 0);
    EXPECT_EQ(static_cast<UINT>(rpu_state(0)), 4u);
    // Open: the loader's transaction, and the other one, whose end came
    // after its commit's checkpoint.
    const std::vector<TID> open = tuples(rel_mask_col(TRAN_REL));
    if (how == 418) {
      EXPECT_TRUE(open.empty());
    } else {
      EXPECT_EQ(open.size(), 2u);
      int refused = 0;
      for (XID x : open) {
        const int n = attach_tran(x);
        ASSERT_GE(n, 0);
        if (rel_get_env()->conn_quiet_f) {
          ASSERT_EQ(rel_tran_quiet_fini(), 0);
        }
        int r = rel_rollback(0);
        if (r == RPU_E_LOAD_REPAIR) {
          refused++;
          EXPECT_EQ(rel_index_rel(R), 0);
          r = rel_rollback(0);
        }
        EXPECT_EQ(r, 0);
        detach(n);
      }
      EXPECT_EQ(refused, 1);
      ASSERT_EQ(col_setdbcnum(static_cast<uint32_t>(c)), 0);
    }
    EXPECT_FALSE(rel_db_active(0));
    rel_env_update(rel_get_CPG(), 1);
    EXPECT_TRUE(in_load_form().empty());
    EXPECT_TRUE(rounds_in_r().empty());
    const CID bits = value_or0(rel_info_i(0, REL_REL_LOADBITS, WHAT_ATT_REL_COLS));
    EXPECT_EQ(bits == 0 ? 0u : value_or0(col_ent1(bits, R)), 0u);
    EXPECT_EQ(value_or0(col_ent1(DOM_REL_LOADBITS, D)), 0u);
    rel_env_update(0, 1);
    EXPECT_EQ(load_round(2), 0);
    rel_env_update(rel_get_CPG(), 1);
    EXPECT_EQ(rounds_in_r(), (std::map<EID, TID>{{2, rows_of(2)}}));
    rel_env_update(0, 1);
    detach(c);
    ASSERT_EQ(rel_dismount(), 0);
    ASSERT_EQ(rel_mount(path_.c_str(), 417), 0);
    attach();
    rel_env_update(rel_get_CPG(), 1);
    EXPECT_EQ(rounds_in_r(), (std::map<EID, TID>{{2, rows_of(2)}}));
    EXPECT_TRUE(in_load_form().empty());
    rel_env_update(0, 1);
    detach(attached_.back());
    ASSERT_EQ(rel_dismount(), 0);
  }
}

// The ordinary run kills in half the rounds of its Long twin.
TEST_F(RelLoadCrash, ALoadIsWhollyThereOrWhollyAbsent) {
  EXPECT_GT(mm_crash_rounds(dir_.path(), 41, 5, CrashKill::at_write, CrashLoad::upper, &load), 0);
  EXPECT_GT(mm_crash_rounds(dir_.path(), 8001, 3, CrashKill::sigkill, CrashLoad::upper, &load), 0);
}

TEST_F(RelLoadCrash, ALoadIsWhollyThereOrWhollyAbsentLong) {
  SKIP_UNLESS_LONG();
  EXPECT_GT(mm_crash_rounds(dir_.path(), 41, 10, CrashKill::at_write, CrashLoad::upper, &load), 0);
  EXPECT_GT(mm_crash_rounds(dir_.path(), 8001, 6, CrashKill::sigkill, CrashLoad::upper, &load), 0);
}

}  // namespace
}  // namespace rloadtx_crash_test
