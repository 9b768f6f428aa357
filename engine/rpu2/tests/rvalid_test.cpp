// Argument validation: the transaction checks of every class and management
// call against the transaction's states, the operation kinds against object
// types, the versions of materialized objects, the object and argument-list
// validators with a row per status in their order, rel_info's validation and
// access registration, and the compatibility of two domains. Transactions
// cannot end yet: every test stops its database as a crash would.
#include <cstdlib>
#include <functional>
#include <memory>

#include "engine/rpu2/tests/rel_fixture.h"

namespace rvalid_test {
namespace {

// Ids of the tests' own relations. Relation 140 is left uncreated and serves as the missing one,
// so a test that adds relations must keep clear of it.
constexpr RID UREL = 129, UREL2 = 130, SEL = 131, MATREL = 132;
// Attribute ids, created by the tests that need them. UATT2 plays two parts: some tests define it,
// while the object checks leave it undefined and use it as the missing attribute. 1100 is the
// missing id elsewhere.
constexpr AID UATT = 1025, UATT2 = 1026, OATT = 1027, MATATT = 1028, TATT = 1029;
// A generation id that no test creates. The generations made by hand are 5 and 60.
constexpr GID NOGEN = 999;

// Brings a status returned as an EID back to its int code. The validators answer with either an
// id, a mask or a status in one type; a small id such as 129 comes through unchanged, so one int
// column can hold both kinds of expected answer. Larger values are compared by their low bits
// only.
int st(EID v) { return static_cast<int>(static_cast<int64_t>(v)); }

class RelValid : public RelTest {
 protected:
  void TearDown() override {
    crash_close();
    RelTest::TearDown();
  }

  // Mounted, attached, in a new read-write transaction.
  RPU_ENV* begin() {
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles
    // only in a void function. A failed mount is therefore recorded here and the test still runs
    // on.
    EXPECT_GE(mount_attach(), 0);
    const XID x = rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE);
    EXPECT_FALSE(rpu_is_status(x));
    return rel_get_env();
  }
  // A system relation's mask column is itself looked up in the relation metadata, so setting bit t
  // in it makes tuple t of that relation exist.
  static CID mask_of(RID sysrel) { return static_cast<CID>(rel_info_i(0, sysrel, WHAT_REL_REL_MASKS)); }
  // Creates a relation directly in the metadata: its bit in the current environment's relation
  // mask makes it exist, then its type bits are stored. With mask 0 the mask attribute is left
  // unset, which is how a test gets a relation without a mask. The type bits must be passed in
  // full, since nothing is added to them.
  static void user_rel(RID rel, EID otype, CID mask = 0) {
    rcol_ass1(rel_get_env()->rr_mask, rel, 1);
    rel_att_ass1(REL_REL_OTYPES, rel, otype);
    if (mask != 0) rel_att_ass1(REL_REL_MASKS, rel, mask);
  }
  // Like user_rel, for a domain. The column is stored even when it is 0, which gives a domain
  // without a domain column.
  static void user_dom(DID dom, EID otype, CID col) {
    rcol_ass1(rel_get_env()->dr_mask, dom, 1);
    rel_att_ass1(DOM_REL_OTYPES, dom, otype);
    rel_att_ass1(DOM_REL_COLS, dom, col);
  }
  // Makes tuple t exist and nothing more. Whatever attribute a check reads from it, such as the
  // relation an index or dependency belongs to, must be assigned separately.
  static void sys_tuple(RID sysrel, TID t) { rcol_ass1(mask_of(sysrel), t, 1); }
  // Version 1 of rel: outdated or not, locked by connection holder (none:
  // 0), forced full or not.
  static void version(RID rel, bool outdated, EID holder, bool full) {
    // The version tuple is entered in both the mask and the tusc column of VER_REL. It is the same
    // tuple 1 on each call, so a further call replaces the former state and moves the tests to the
    // next one without cleaning up.
    rcol_ass1(rel_mask_col(VER_REL), 1, 1);
    rcol_ass1(rel_tusc_col(VER_REL), 1, 1);
    rcol_ass1(VER_REL_OUTDATEBITS, 1, outdated ? 1 : 0);
    // The callers pass dbc + 1 for a connection, which keeps 0 free to mean that none holds the
    // lock.
    rcol_ass1(VER_REL_LOCKCONNP1S, 1, holder);
    rcol_ass1(VER_REL_FORCEFULLBITS, 1, full ? 1 : 0);
    // Only this link ties the version to a relation, so rel has to exist as a relation before the
    // version checks can mean anything for it.
    rel_att_ass1(REL_REL_VERS, rel, 1);
  }
  // Clears the holder only. The version tuple, its outdated bit and the relation's link to it stay
  // as version() left them, so later rows run with an outdated but unlocked version.
  static void no_version_lock() { rcol_ass1(VER_REL_LOCKCONNP1S, 1, 0); }

  // The states of a transaction the checks tell apart, each set and undone.
  struct State {
    // The name labels the row in a failure message, and both functions get the environment from
    // the caller. That matters for the state without an environment, where it can't be fetched
    // again and reset has to put back the pointer it is given.
    const char* name;
    std::function<void(RPU_ENV*)> set, reset;
  };
  // Reset clears the bits instead of restoring an earlier value, so the bits must not already be
  // set when the state is entered.
  static State atype(const char* name, EID bits) {
    return {name, [bits](RPU_ENV*) { rel_set_atype(bits); }, [bits](RPU_ENV*) { rel_clr_atype(bits); }};
  }
  // Overwrites one field of the environment and later puts the old value back. It takes a pointer
  // to member, so the same helper serves the transaction id, its type, the write bit and the quiet
  // flag.
  static State field(const char* name, EID RPU_ENV::*m, EID v) {
    // The saved value lives in a shared cell because set and reset are separate closures holding
    // copies of their captures. Set fills the cell and reset reads it, so set must run first;
    // otherwise reset would write the cell's initial 0 into the field.
    auto old = std::make_shared<EID>();
    return {name, [=](RPU_ENV* e) { *old = e->*m, e->*m = v; }, [=](RPU_ENV* e) { e->*m = *old; }};
  }
  // Undoes b before a, the reverse of the order in which they were set. Should both touch one
  // field, b saved the value a had written; resetting b brings that back, and resetting a then
  // brings back the original.
  static State both(const char* name, State a, State b) {
    return {name, [=](RPU_ENV* e) { a.set(e), b.set(e); }, [=](RPU_ENV* e) { b.reset(e), a.reset(e); }};
  }
  // The caller holds the lock on an outdated version of MATREL. A test that uses this state must
  // have created MATREL first.
  static State version_lock() {
    return {"holding a version lock", [](RPU_ENV* e) { version(MATREL, true, e->dbc + 1, false); },
            [](RPU_ENV*) { no_version_lock(); }};
  }
  // Changes nothing, so its row shows the answers for the transaction begin() leaves behind and,
  // placed after other rows, also that they were undone.
  static State baseline() {
    return {"ordinary read-write", [](RPU_ENV*) {}, [](RPU_ENV*) {}};
  }
};

// Each row puts the transaction into one state and compares the answers of all ten classes and
// four management calls, where 0 means allowed.
TEST_F(RelValid, TransactionClassesAndManagementCallsAgainstEveryState) {
  RPU_ENV* e = begin();
  user_rel(MATREL, OT_MATERIALIZED);
  // cls is indexed by class minus 48, while man follows the order of the infos array in the loop
  // below, which is not numeric. Changing one order means changing the other.
  struct Row {
    State s;
    int cls[10];  // classes 48 to 57
    int man[4];   // management calls 1, 8, 32, 7
  };
  // Short names so that a row fits on a line. The same letter can stand for another status in
  // another test, as each test declares its own set.
  constexpr int A = RPU_E_NOT_ATTACHED, T = RPU_E_NO_TRAN, Q = RPU_E_QUIET, NQ = RPU_E_NOT_QUIET,
                R = RPU_E_MUST_ROLLBACK, P = RPU_E_PREPARED, NP = RPU_E_NOT_PREPARED, L = RPU_E_IN_LOAD_TRAN,
                X = RPU_E_NEED_EXCLUSIVE, S = RPU_E_IN_STATEMENT, M = RPU_E_MVUPDATE, PR = RPU_E_PARALLEL,
                NS = RPU_E_NO_STATEMENT, NV = RPU_E_VER_NOT_HELD, NPR = RPU_E_NOT_PARALLEL;
  // The columns show each check's character. Class 53 passes only in the exclusive row, and class
  // 57 only in the quiet period. Calls 1, 8 and 32 pass only in a statement, with a version lock
  // and in parallel reading, and call 7 only where none of these holds. The combined rows fix the
  // precedence: a prepared transaction that must roll back answers exactly like one that must roll
  // back, so class 52 gives 0 there although prepared alone gives P.
  const Row rows[] = {
      {{"no environment", [](RPU_ENV*) { col_setenvptr(nullptr); }, [](RPU_ENV* x) { col_setenvptr(x); }},
       {A, A, A, A, A, A, A, A, A, A},
       {A, A, A, A}},
      {field("no transaction", &RPU_ENV::tran, 0), {T, T, T, T, T, T, T, T, T, T}, {T, T, T, T}},
      {field("transaction id not well formed", &RPU_ENV::tran, RPU_MAXID + 1),
       {A, A, A, A, A, A, A, A, A, A},
       {A, A, A, A}},
      {atype("ended", AT_ENDED), {T, T, T, T, T, T, T, T, T, T}, {T, T, T, T}},
      {field("quiet period", &RPU_ENV::conn_quiet_f, 1), {Q, Q, Q, Q, Q, Q, Q, Q, Q, 0}, {Q, Q, Q, Q}},
      {atype("must roll back", AT_MUST_ROLLBACK), {R, R, 0, R, 0, R, R, R, R, NQ}, {R, R, R, R}},
      {atype("prepared", AT_PREPARED), {P, 0, 0, P, P, P, 0, P, P, NQ}, {P, P, P, P}},
      {atype("prepared, must roll back", AT_PREPARED | AT_MUST_ROLLBACK),
       {R, R, 0, R, 0, R, R, R, R, NQ},
       {R, R, R, R}},
      {atype("in a statement", AT_STATEMENT), {S, NP, S, S, 0, X, 0, 0, 0, NQ}, {0, S, S, S}},
      {version_lock(), {M, NP, M, M, 0, X, 0, 0, 0, NQ}, {M, 0, M, M}},
      {atype("reading in parallel", AT_PARALLEL), {PR, NP, PR, PR, 0, X, 0, 0, 0, NQ}, {PR, PR, 0, PR}},
      {field("a load transaction", &RPU_ENV::tran_xtype, XTYPE_LOAD),
       {0, NP, 0, 0, 0, X, 0, L, 0, NQ},
       {NS, NV, NPR, 0}},
      {field("a shared load transaction", &RPU_ENV::tran_xtype, XTYPE_LOAD_SHARED),
       {0, NP, 0, 0, 0, X, 0, L, 0, NQ},
       {NS, NV, NPR, 0}},
      {field("exclusive", &RPU_ENV::tran_xtype, XTYPE_EXCLUSIVE),
       {0, NP, 0, 0, 0, 0, 0, 0, 0, NQ},
       {NS, NV, NPR, 0}},
      {baseline(), {0, NP, 0, 0, 0, X, 0, 0, 0, NQ}, {NS, NV, NPR, 0}},
      {field("read-only", &RPU_ENV::tran_writebit, 0), {0, 0, 0, 0, 0, X, 0, 0, 0, NQ}, {NS, NV, NPR, 0}},
      {both("read-only in a statement", field("", &RPU_ENV::tran_writebit, 0), atype("", AT_STATEMENT)),
       {S, S, S, S, 0, X, 0, 0, 0, NQ},
       {0, S, S, S}},
  };
  // The rows share one transaction, so every state has to be undone before the next is set. The
  // expectations between set and reset are non-fatal, hence a mismatch doesn't skip the reset and
  // spoil the rows after it.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.s.name);
    r.s.set(e);
    // Class c is compared with column c - 48, so class 53 reads cls[5].
    for (ARG c = 48; c <= 57; c++) EXPECT_EQ(rel_valid_tran(c), r.cls[c - 48]) << "class " << c;
    // Same order as the man columns: info 32 is the third, at index 2.
    const EID infos[] = {1, 8, 32, 7};
    for (int i = 0; i < 4; i++) EXPECT_EQ(rel_valid_tran_man(infos[i]), r.man[i]) << "info " << infos[i];
    r.s.reset(e);
  }
}

// The kinds are checked against the type bits alone; no object is looked up. MATREL is created
// only because the version lock state needs a relation to lock.
TEST_F(RelValid, OperationKindsAgainstObjectTypesAndStates) {
  RPU_ENV* e = begin();
  user_rel(MATREL, OT_MATERIALIZED);
  constexpr int R = RPU_E_MUST_ROLLBACK, P = RPU_E_PREPARED, L = RPU_E_IN_LOAD_TRAN, S = RPU_E_IN_STATEMENT,
                M = RPU_E_MVUPDATE, PR = RPU_E_PARALLEL, RO = RPU_E_READONLY, J = RPU_E_NO_JOIN_READ,
                NM = RPU_E_NOT_MATERIALIZED, NL = RPU_E_NEED_LOAD_TRAN;
  struct Row {
    State s;
    int none[7], kind[7], mat[7];  // kinds 64 to 70: no kind bits, permanent, materialized
  };
  // Copied into three combined rows below. The copies share one saved value, which is harmless
  // because the rows run one after another and each set fills it anew before its reset reads it.
  const State load = field("", &RPU_ENV::tran_xtype, XTYPE_LOAD);
  // Kinds 67 and 68 pass in every row. Kind 69 wants a load transaction unless the type has no
  // kind bits, and kind 70 wants a materialized type. Combined rows show what is asked first: in a
  // prepared load kind 64 on a permanent object answers L, not P, while kind 69, which a load
  // permits, gets as far as P. In a read-only load kind 69 is refused for permanent objects but
  // not for materialized ones.
  const Row rows[] = {
      {baseline(), {0, 0, 0, 0, 0, 0, NM}, {0, 0, J, 0, 0, NL, NM}, {0, 0, 0, 0, 0, NL, 0}},
      {field("read-only", &RPU_ENV::tran_writebit, 0),
       {0, 0, 0, 0, 0, 0, NM},
       {RO, RO, J, 0, 0, NL, NM},
       {RO, 0, 0, 0, 0, NL, 0}},
      {atype("must roll back", AT_MUST_ROLLBACK), {R, R, R, 0, 0, R, R}, {R, R, R, 0, 0, R, R}, {R, R, R, 0, 0, R, R}},
      {atype("prepared", AT_PREPARED), {0, 0, 0, 0, 0, 0, NM}, {P, P, J, 0, 0, NL, NM}, {P, P, P, 0, 0, NL, P}},
      {atype("in a statement", AT_STATEMENT),
       {0, 0, 0, 0, 0, 0, NM},
       {0, 0, J, 0, 0, NL, NM},
       {S, S, S, 0, 0, NL, S}},
      {atype("reading in parallel", AT_PARALLEL),
       {0, 0, 0, 0, 0, 0, NM},
       {PR, PR, J, 0, 0, NL, NM},
       {PR, 0, 0, 0, 0, NL, 0}},
      {version_lock(), {0, 0, 0, 0, 0, 0, NM}, {M, M, J, 0, 0, NL, NM}, {M, 0, 0, 0, 0, NL, 0}},
      {field("a load transaction", &RPU_ENV::tran_xtype, XTYPE_LOAD),
       {0, 0, 0, 0, 0, 0, NM},
       {L, L, J, 0, 0, 0, NM},
       {L, L, L, 0, 0, 0, L}},
      {both("a prepared load", load, atype("", AT_PREPARED)),
       {0, 0, 0, 0, 0, 0, NM},
       {L, L, J, 0, 0, P, NM},
       {L, L, L, 0, 0, P, L}},
      {both("a load in a statement", load, atype("", AT_STATEMENT)),
       {0, 0, 0, 0, 0, 0, NM},
       {L, L, J, 0, 0, S, NM},
       {L, L, L, 0, 0, S, L}},
      {both("a read-only load", load, field("", &RPU_ENV::tran_writebit, 0)),
       {0, 0, 0, 0, 0, 0, NM},
       {L, L, J, 0, 0, RO, NM},
       {L, L, L, 0, 0, 0, L}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.s.name);
    r.s.set(e);
    // The three calls differ only in the type bits. For kind 65 in the read-only state they give 0
    // without kind bits, RO for a permanent object and 0 for a materialized one.
    for (ARG k = 64; k <= 70; k++) {
      EXPECT_EQ(rel_valid_op(k, 0), r.none[k - 64]) << "kind " << k << " no kind bits";
      EXPECT_EQ(rel_valid_op(k, OT_USER | OT_PERMANENT), r.kind[k - 64]) << "kind " << k << " permanent";
      EXPECT_EQ(rel_valid_op(k, OT_MATERIALIZED), r.mat[k - 64]) << "kind " << k << " materialized";
    }
    r.s.reset(e);
  }
}

// The answer depends on the version of the materialized relation, and it has to be the same
// whether the check starts from the relation, from one of its attributes or from a dependency
// tuple.
TEST_F(RelValid, VersionsOfMaterializedObjects) {
  RPU_ENV* e = begin();
  user_rel(MATREL, OT_MATERIALIZED);
  user_att(MATATT, MATREL, rcol_create(RPU_SCOPE_SYS, 19), OT_MATERIALIZED);
  // Dependency 3 names MATREL as its relation, which is the path from the tuple to the version
  // checked below.
  sys_tuple(MVD_REL, 3);
  rel_att_ass1(MVD_REL_DEPRELS, 3, MATREL);
  // Holder values as the version tuple stores them, one above the connection number. other is
  // merely a value different from the caller's; no second connection is opened.
  const EID me = e->dbc + 1, other = e->dbc + 2;
  constexpr int NH = RPU_E_VER_NOT_HELD, LK = RPU_E_VER_LOCKED, FF = RPU_E_FORCED_FULL, NF = RPU_E_NOT_FORCED_FULL;
  struct Row {
    const char* name;
    bool outdated;
    EID holder;
    bool full;
    int kind[7];  // 64 to 70
  };
  // Kinds 65 and 66 need an outdated version held by the caller, and the forced full bit picks
  // between them: cleared, 65 passes and 66 gives NF; set, 65 gives FF and 66 passes. On an
  // up-to-date version both give NH even if the caller holds the lock. An outdated version held by
  // nobody refuses readers just as one held by another does. Kind 64 ignores the version, and 69
  // is refused in all rows.
  const Row rows[] = {
      {"up to date", false, 0, false, {0, NH, NH, 0, 0, RPU_E_NOT_ALLOWED, 0}},
      {"up to date, held by the caller", false, me, true, {0, NH, NH, 0, 0, RPU_E_NOT_ALLOWED, 0}},
      {"outdated, held by the caller", true, me, false, {0, 0, NF, 0, 0, RPU_E_NOT_ALLOWED, 0}},
      {"outdated, held by the caller, forced full", true, me, true, {0, FF, 0, 0, 0, RPU_E_NOT_ALLOWED, 0}},
      {"outdated, held by another", true, other, false, {0, LK, LK, LK, LK, RPU_E_NOT_ALLOWED, LK}},
      {"outdated, held by none", true, 0, true, {0, LK, LK, LK, LK, RPU_E_NOT_ALLOWED, LK}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // No reset is needed between rows, as the call rewrites every field of version 1 that the rows
    // vary.
    version(MATREL, r.outdated, r.holder, r.full);
    for (ARG k = 64; k <= 70; k++) {
      EXPECT_EQ(rel_valid_mv(MATREL, REL_REL, k), r.kind[k - 64]) << "relation, kind " << k;
      EXPECT_EQ(rel_valid_mv(MATATT, ATT_REL, k), r.kind[k - 64]) << "attribute, kind " << k;
      EXPECT_EQ(rel_valid_mv(3, MVD_REL, k), r.kind[k - 64]) << "dependency, kind " << k;
    }
  }
  // Through the object validators: an attribute of an outdated view held by
  // another connection is refused to readers.
  version(MATREL, true, other, false);
  // Kinds 67 and 68 pass the operation check for materialized objects in this ordinary
  // transaction, so the refusal has to come from the version. It shows that the object validators
  // go on to the version check themselves.
  EXPECT_EQ(st(rel_valid_att(0, MATATT, 67)), LK);
  EXPECT_EQ(st(rel_valid_obj(MVD_REL, 3, 67)), LK);
  EXPECT_EQ(st(rel_valid_usrrel(MATREL, 68)), LK);
  no_version_lock();
}

// Each row breaks one rule, or two where the order matters, and expects the status of the check
// that comes first. A successful call returns the object's type bits or a mask, not just 0.
TEST_F(RelValid, ObjectsInTheOrderOfTheirChecks) {
  RPU_ENV* e = begin();
  const CID mask = sel_of({1, 2}), selmask = sel_of({2});
  user_rel(UREL, OT_USER | OT_OWNED | OT_PERMANENT, mask);
  // Type bits 0 together with a mask are what the rows below treat as a selection; relations
  // created with OT_USER are refused as one.
  user_rel(SEL, 0, selmask);
  user_rel(UREL2, OT_USER);  // temporary, without a mask
  user_att(UATT, UREL, rcol_create(RPU_SCOPE_SYS, 19), OT_PERMANENT);
  user_att(TATT, UREL2, rcol_create(RPU_SCOPE_SYS, 19), 0);
  user_dom(7, OT_PERMANENT, dom_create(1, 164));
  // Both keys exist, so what differs is the relation behind them. Key 1 belongs to a user relation
  // and key 2 to a system relation, which makes key 2 answer NO_REL and not NO_KEY.
  for (TID k : {1, 2}) rcol_ass1(mask_of(KEY_REL), k, 1);
  rel_att_ass1(KEY_REL_RELS, 1, UREL);
  rel_att_ass1(KEY_REL_RELS, 2, ATT_REL);
  sys_tuple(NDX_REL, 1);
  rcol_ass1(rel_tusc_col(GEN_REL), 5, 1);  // a garbage generation
  rcol_ass1(GEN_REL_OTYPES, 5, OT_GARBAGE);
  struct Row {
    const char* name;
    std::function<EID()> call;
    EID want;
  };
  // Both helpers bring the wanted answer to EID: ok passes type bits or a mask through, and bad
  // widens a status with its sign, the form in which the validators return one.
  const auto ok = [](EID t) { return t; };
  const auto bad = [](int rc) { return static_cast<EID>(static_cast<int64_t>(rc)); };
  // Pairs of rows fix the order. Attribute UATT asked for under UREL2 is wrong for kind 66 in two
  // ways and answers NO_JOIN_READ; with kind 67, which passes the operation check, the same call
  // gets as far as NOT_OF_REL. Key 1 with kind 70 answers NOT_MATERIALIZED because the operation
  // is judged by its relation's type bits.
  const Row rows[] = {
      {"obj 0", [] { return rel_valid_obj(ATT_REL, 0, 67); }, bad(RPU_E_BAD_ID)},
      {"obj above the ids", [] { return rel_valid_obj(REL_REL, RPU_MAXID + 1, 67); }, bad(RPU_E_BAD_ID)},
      {"no attribute", [] { return rel_valid_obj(ATT_REL, UATT2, 67); }, bad(RPU_E_NO_ATT)},
      {"a system attribute", [] { return rel_valid_obj(ATT_REL, ATT_REL_COLS, 67); }, bad(RPU_E_NO_ATT)},
      {"an attribute", [] { return rel_valid_obj(ATT_REL, UATT, 67); }, ok(OT_PERMANENT)},
      {"no domain", [] { return rel_valid_obj(DOM_REL, 8, 67); }, bad(RPU_E_NO_DOM)},
      {"a domain", [] { return rel_valid_obj(DOM_REL, 7, 67); }, ok(OT_PERMANENT)},
      {"no relation", [] { return rel_valid_obj(REL_REL, 140, 67); }, bad(RPU_E_NO_REL)},
      {"a system relation", [] { return rel_valid_obj(REL_REL, ATT_REL, 67); }, bad(RPU_E_NO_REL)},
      {"no key", [] { return rel_valid_obj(KEY_REL, 3, 67); }, bad(RPU_E_NO_KEY)},
      {"a key of a system relation", [] { return rel_valid_obj(KEY_REL, 2, 67); }, bad(RPU_E_NO_REL)},
      {"a key: its relation's type", [] { return rel_valid_obj(KEY_REL, 1, 67); },
       ok(OT_USER | OT_OWNED | OT_PERMANENT)},
      {"a definition change of a key after the lookups", [] { return rel_valid_obj(KEY_REL, 1, 70); },
       bad(RPU_E_NOT_MATERIALIZED)},
      {"no generation", [] { return rel_valid_obj(GEN_REL, NOGEN, 67); }, bad(RPU_E_NO_GEN)},
      {"a garbage generation", [] { return rel_valid_obj(GEN_REL, 5, 67); }, bad(RPU_E_NO_GEN)},
      {"the first generation", [] { return rel_valid_obj(GEN_REL, RPU_FIRST_GEN, 70); }, ok(OT_PUBLIC)},
      {"a stale dependency", [] { return rel_valid_obj(MVD_REL, 4, 67); }, bad(RPU_E_BAD_ID)},
      {"a stale index tuple", [] { return rel_valid_obj(NDX_REL, 4, 67); }, bad(RPU_E_BAD_ID)},
      {"an index tuple has no kind bits", [] { return rel_valid_obj(NDX_REL, 1, 65); }, ok(0)},
      {"usrrel 0", [] { return rel_valid_usrrel(0, 67); }, bad(RPU_E_BAD_ID)},
      {"usrrel missing", [] { return rel_valid_usrrel(140, 67); }, bad(RPU_E_NO_REL)},
      {"usrrel of a system relation", [] { return rel_valid_usrrel(REL_REL, 67); }, bad(RPU_E_NO_REL)},
      {"usrrel refused by the operation", [] { return rel_valid_usrrel(UREL, 66); }, bad(RPU_E_NO_JOIN_READ)},
      {"usrrel of a selection", [] { return rel_valid_usrrel(SEL, 67); }, bad(RPU_E_NO_REL)},
      {"usrrel", [] { return rel_valid_usrrel(UREL, 68); }, ok(OT_USER | OT_OWNED | OT_PERMANENT)},
      {"no selection allowed", [] { return rel_valid_sel(0, 1); }, ok(0)},
      {"no selection refused", [] { return rel_valid_sel(0, 0); }, bad(RPU_E_BAD_ID)},
      {"a missing selection", [] { return rel_valid_sel(140, 0); }, bad(RPU_E_NO_SEL)},
      {"a selection of a system relation", [] { return rel_valid_sel(GEN_REL, 0); }, bad(RPU_E_NO_SEL)},
      {"a user relation is no selection", [] { return rel_valid_sel(UREL, 0); }, bad(RPU_E_BAD_ID)},
      {"a selection without a mask", [] { return rel_valid_masksel(UREL2, 0); }, bad(RPU_E_BAD_ID)},
      {"a selection", [=] { return rel_valid_sel(SEL, 0); }, ok(selmask)},
      {"masksel of a user relation", [=] { return rel_valid_masksel(UREL, 0); }, ok(mask)},
      {"masksel of a selection", [=] { return rel_valid_masksel(SEL, 1); }, ok(selmask)},
      {"att 0", [] { return rel_valid_att(0, 0, 67); }, bad(RPU_E_BAD_ID)},
      {"att missing", [] { return rel_valid_att(UREL, UATT2, 67); }, bad(RPU_E_NO_ATT)},
      {"att of the system", [] { return rel_valid_att(0, ATT_REL_RELS, 67); }, bad(RPU_E_NO_ATT)},
      {"att refused by the operation before belonging", [] { return rel_valid_att(UREL2, UATT, 66); },
       bad(RPU_E_NO_JOIN_READ)},
      {"att of another relation", [] { return rel_valid_att(UREL2, UATT, 67); }, bad(RPU_E_NOT_OF_REL)},
      {"att of its relation", [] { return rel_valid_att(UREL, UATT, 65); }, ok(OT_PERMANENT)},
      {"a temporary att joins", [] { return rel_valid_att(0, TATT, 66); }, ok(0)},
  };
  // The calls were only stored in the table and run here, in row order, after all the setup above.
  // Both sides go through st, so they are compared as ints.
  for (const Row& r : rows) EXPECT_EQ(st(r.call()), st(r.want)) << r.name;
  // The same refusals answer inside a read-only transaction's definition change.
  e->tran_writebit = 0;
  // UREL and UATT carry the permanent bit, which is what makes kinds 64 and 65 depend on the write
  // bit.
  EXPECT_EQ(st(rel_valid_obj(REL_REL, UREL, 64)), RPU_E_READONLY);
  EXPECT_EQ(st(rel_valid_att(0, UATT, 65)), RPU_E_READONLY);
  e->tran_writebit = 1;
}

// A missing index or dependency tuple is answered with a status, but a missing transaction tuple
// or a system relation that has no object check ends in a fatal error. The expected texts are
// patterns, hence the escaped parentheses.
TEST_F(RelValid, MetadataInconsistenciesAreFatal) {
  begin();
  // Version 1 is made to exist so that the last call below is stopped by the missing otypes
  // attribute and not by a missing tuple.
  rcol_ass1(rel_mask_col(VER_REL), 1, 1);
  rcol_ass1(rel_tusc_col(VER_REL), 1, 1);
  EXPECT_FATAL(rel_valid_obj(TRAN_REL, 77, 67), "rel_valid_obj\\(\\): tran does not exist 77");
  EXPECT_FATAL(rel_valid_obj(CON_REL, 1, 67), "rel_valid_obj\\(\\): invalid sysrel 9");
  EXPECT_FATAL(rel_valid_obj(13, 1, 67), "rel_valid_obj\\(\\): invalid sysrel 13");
  EXPECT_FATAL(rel_valid_obj(VER_REL, 1, 67), "rel_valid_obj\\(\\): sysrel 10 has no otypes att");
}

// A pair list of the given (fst, snd) pairs.
struct Pairs {
  // Owns the memory that p points into. It is declared before p because p's initializer reads it,
  // and members are initialized in the order of declaration. The list is valid only while the
  // Pairs object lives: a temporary lasts to the end of the full expression, so Pairs(...).p may
  // be passed to a call but not kept.
  std::unique_ptr<unsigned char[]> buf;
  RPAIRS* p;
  Pairs(ARG what, const std::vector<std::pair<EID, EID>>& ps)
      : buf(std::make_unique<unsigned char[]>(rpairs_size(static_cast<ARG>(ps.size())))),
        p(reinterpret_cast<RPAIRS*>(buf.get())) {
    p->argc = static_cast<ARG>(ps.size());
    p->what = what;
    ARG i = 0;
    // Only the first two fields of a pair carry data in these tests; the other four are 0.
    for (auto [f, s] : ps) p->pairs[i++] = RPAIR{f, s, 0, 0, 0, 0};
  }
};

// A value array of n entity values.
struct Vals {
  // Owns the block behind v, sized for the header and n values. The block starts zeroed and only
  // argc is filled in, so the lists built from it differ in length and not in content.
  std::unique_ptr<unsigned char[]> buf;
  VALS* v;
  explicit Vals(uint32_t n)
      : buf(std::make_unique<unsigned char[]>(sizeof(VALS) + n * sizeof(VAL))), v(reinterpret_cast<VALS*>(buf.get())) {
    v->argc = n;
  }
};

// The list validators return the common relation of the attributes on success, so UREL appears
// among the wanted values next to the statuses.
TEST_F(RelValid, ArgumentListsInTheOrderOfTheirChecks) {
  RPU_ENV* e = begin();
  const CID mask = sel_of({1, 2}), mask2 = sel_of({1, 2, 3});
  user_rel(UREL, OT_USER | OT_PERMANENT, mask);
  user_rel(UREL2, OT_USER | OT_PERMANENT, mask2);
  // The value types decide the source rows: 163 and 164 are compatible in both directions, while
  // 166 is compatible with neither. UATT, UATT2 and OATT get them in this order through domains 7,
  // 8 and 9.
  const CID d163 = dom_create(1, 163), d164 = dom_create(1, 164), d166 = dom_create(1, 166);
  user_dom(7, OT_PERMANENT, d163);
  user_dom(8, OT_PERMANENT, d164);
  user_dom(9, OT_PERMANENT, d166);
  // A materialized domain, used further down to show that domain indexing refuses it even in a
  // load transaction.
  user_dom(10, OT_MATERIALIZED, dom_create(1, 164));
  user_att(UATT, UREL, rcol_create(RPU_SCOPE_SYS, 19), OT_PERMANENT, 7);
  user_att(UATT2, UREL, rcol_create(RPU_SCOPE_SYS, 19), OT_PERMANENT, 8);
  user_att(OATT, UREL2, rcol_create(RPU_SCOPE_SYS, 19), OT_PERMANENT, 9);
  user_att(TATT, UREL2, rcol_create(RPU_SCOPE_SYS, 19), 0);
  const CID dstr = dom_create(1, 169);
  user_dom(12, OT_PERMANENT, dstr);
  constexpr AID SATT = 1030;
  user_att(SATT, UREL, rcol_create(RPU_SCOPE_SYS, 19), OT_PERMANENT, 12);
  VAL word{3, reinterpret_cast<const uint8_t*>("abc")};
  // Enters the word into the string domain and keeps the entity value it gets, the one value below
  // that is known to belong to SATT's domain.
  const EID abc = dom_ent1(dstr, 194, &word);
  ASSERT_FALSE(rpu_is_status(abc));
  constexpr AID NOATT = 1100;
  // UREL's mask is {1, 2}. The first selection lies within it and the second does not, which
  // separates the two selection rows for sources from UREL.
  const CID inside = sel_of({2}), outside = sel_of({3});
  struct Row {
    const char* name;
    std::function<EID()> call;
    int want;
  };
  // Returns a closure that holds its own copy of the pairs and builds the list only when called.
  // The list is a temporary inside that call, so it outlives the validator's use of it. Code 273
  // marks the list kind the destination, source and value checks are given; attribute lists use
  // 272 and domain lists 274.
  const auto dsts = [](std::vector<std::pair<EID, EID>> ps, ARG k = 65) {
    return [=] { return rel_valid_insdsts(Pairs(273, ps).p, k); };
  };
  // In these pairs the first id is the destination and the second the source. ssel is the
  // selection to test against the master relation, and domeqf asks for equal instead of merely
  // compatible domains.
  const auto srcs = [](std::vector<std::pair<EID, EID>> ps, CID ssel = 0, BOOL domeqf = 0) {
    return [=] { return rel_valid_inssrcs(Pairs(273, ps).p, ssel, domeqf); };
  };
  const auto atts = [](std::vector<std::pair<EID, EID>> ps) {
    return [=] { return rel_valid_atts(Pairs(272, ps).p, 67); };
  };
  // This validator returns an int, so its answer is widened to fit the table's call type.
  const auto doms = [](ARG what, std::vector<std::pair<EID, EID>> ps) {
    return [=] { return static_cast<EID>(static_cast<int64_t>(rel_valid_domindex_args(Pairs(what, ps).p))); };
  };
  // Several rows hold two errors to fix which one is reported. {NOATT, UATT, NOATT} is answered
  // DST_TWICE, so duplicates are found before the missing attribute is looked up. {11, 7} outside
  // a load answers NO_DOM, so the domains are looked up before the transaction is judged. UATT
  // from UATT2 is refused with domeqf set and returns UREL without it.
  const Row rows[] = {
      {"atts: no list", [] { return rel_valid_atts(nullptr, 67); }, RPU_E_BAD_ID},
      {"atts: empty", atts({}), RPU_E_EMPTY_LIST},
      {"atts: a missing attribute", atts({{UATT, 0}, {NOATT, 0}}), RPU_E_NO_ATT},
      {"atts: of two relations", atts({{UATT, 0}, {OATT, 0}}), RPU_E_NOT_OF_REL},
      {"atts: twice", atts({{UATT, 0}, {UATT2, 0}, {UATT, 0}}), RPU_E_ATT_TWICE},
      {"atts", atts({{UATT, 0}, {UATT2, 0}}), static_cast<int>(UREL)},
      {"dsts: no list", [] { return rel_valid_insdsts(nullptr, 65); }, RPU_E_BAD_ID},
      {"dsts: twice before any lookup", dsts({{NOATT, 0}, {UATT, 0}, {NOATT, 0}}), RPU_E_DST_TWICE},
      {"dsts: a missing destination", dsts({{UATT, 0}, {NOATT, 0}}), RPU_E_NO_DST_ATT},
      {"dsts: the operation", dsts({{UATT, 0}}, 70), RPU_E_NOT_MATERIALIZED},
      {"dsts: of two relations", dsts({{UATT, 0}, {OATT, 0}}), RPU_E_DST_RELS},
      {"dsts", dsts({{UATT, 0}, {UATT2, 0}}), static_cast<int>(UREL)},
      {"srcs: no list", [] { return rel_valid_inssrcs(nullptr, 0, 0); }, RPU_E_BAD_ID},
      {"srcs: empty", srcs({}), 0},
      {"srcs: a source not well formed", srcs({{UATT, 0}}), RPU_E_BAD_ID},
      {"srcs: a missing source", srcs({{UATT, NOATT}}), RPU_E_NO_SRC_ATT},
      {"srcs: two master relations", srcs({{UATT, UATT}, {UATT2, OATT}}), RPU_E_SRC_RELS},
      {"srcs: differing domains with domeqf", srcs({{UATT, UATT2}}, 0, 1), RPU_E_DOMAINS},
      {"srcs: incompatible domains", srcs({{UATT, OATT}}), RPU_E_DOMAINS},
      {"srcs: compatible domains", srcs({{UATT, UATT2}}), static_cast<int>(UREL)},
      {"srcs: a selection outside the master", srcs({{UATT, UATT2}}, outside), RPU_E_SRC_SEL},
      {"srcs: a selection inside the master", srcs({{UATT, UATT2}}, inside), static_cast<int>(UREL)},
      {"srcs: a temporary source is no master", srcs({{UATT, TATT}}, outside), static_cast<int>(UREL2)},
      {"domindex: no list", [] { return static_cast<EID>(static_cast<int64_t>(rel_valid_domindex_args(nullptr))); },
       RPU_E_BAD_ID},
      {"domindex: empty", doms(274, {}), RPU_E_EMPTY_LIST},
      {"domindex: not a domain list", doms(272, {{7, 0}}), RPU_E_BAD_CODE},
      {"domindex: 0", doms(274, {{0, 0}}), RPU_E_BAD_ID},
      {"domindex: a missing domain", doms(274, {{11, 0}, {7, 0}}), RPU_E_NO_DOM},
      {"domindex: outside a load", doms(274, {{7, 0}}), RPU_E_NEED_LOAD_TRAN},
  };
  for (const Row& r : rows) EXPECT_EQ(st(r.call()), r.want) << r.name;

  // Loads and domain indexing in a load transaction.
  e->tran_xtype = XTYPE_LOAD;
  // One value array per listed attribute: uneven pairs lengths 3 and 2, and empty starts with an
  // array of length 0.
  Vals three(3), three2(3), two(2), none(0);
  const VALS* ok[] = {three.v, three2.v};
  const VALS* uneven[] = {three.v, two.v};
  const VALS* empty[] = {none.v, three.v};
  // Lists that each break one rule: twice names UATT two times, codes carries 273 where a load
  // expects 272, and nolist has no pairs. They are named objects, not temporaries, because several
  // calls below use their pointers.
  const Pairs load(272, {{UATT, 0}, {UATT2, 0}}), twice(272, {{UATT, 0}, {UATT, 0}}), codes(273, {{UATT, 0}}),
      nolist(272, {});
  EXPECT_EQ(st(rel_valid_loadargs(nullptr, ok)), RPU_E_BAD_ID);
  EXPECT_EQ(st(rel_valid_loadargs(nolist.p, ok)), RPU_E_EMPTY_LIST);
  EXPECT_EQ(st(rel_valid_loadargs(load.p, nullptr)), RPU_E_BAD_ID);
  EXPECT_EQ(st(rel_valid_loadargs(load.p, empty)), RPU_E_EMPTY_VALS);
  EXPECT_EQ(st(rel_valid_loadargs(codes.p, ok)), RPU_E_BAD_CODE);
  EXPECT_EQ(st(rel_valid_loadargs(twice.p, ok)), RPU_E_DST_TWICE);
  // Two attributes with 3 and 2 values: all arrays are filled, but a load needs them equally long.
  // The next call differs only in the second array, now also 3 long, and returns the relation.
  EXPECT_EQ(st(rel_valid_loadargs(load.p, uneven)), RPU_E_LENGTHS);
  EXPECT_EQ(rel_valid_loadargs(load.p, ok), UREL);
  // Domain 7 alone was refused above for want of a load transaction. In a load the checks go
  // further: domain 10 is refused as materialized, a repeated domain as a duplicate, and 7 with 8
  // passes.
  EXPECT_EQ(rel_valid_domindex_args(Pairs(274, {{7, 0}, {10, 0}}).p), RPU_E_NOT_ALLOWED);
  EXPECT_EQ(rel_valid_domindex_args(Pairs(274, {{7, 0}, {8, 0}, {7, 0}}).p), RPU_E_DST_TWICE);
  EXPECT_EQ(rel_valid_domindex_args(Pairs(274, {{7, 0}, {8, 0}}).p), 0);
  e->tran_xtype = XTYPE_ORDINARY;

  // Values: well formed or 0, and a value of the attribute's domain.
  EXPECT_EQ(rel_valid_insvals(nullptr), RPU_E_BAD_ID);
  EXPECT_EQ(rel_valid_insvals(Pairs(273, {{SATT, 0}, {SATT, abc}}).p), 0);
  // The second value is well formed but not in the domain, the first not even well formed, and the
  // answer is BAD_ID. The next call replaces the first value by a good one, and 5000 then gives
  // NOT_IN_DOMAIN.
  EXPECT_EQ(rel_valid_insvals(Pairs(273, {{SATT, RPU_MAXID + 1}, {SATT, 5000}}).p), RPU_E_BAD_ID);
  EXPECT_EQ(rel_valid_insvals(Pairs(273, {{SATT, abc}, {SATT, 5000}}).p), RPU_E_NOT_IN_DOMAIN);
}

}  // namespace
}  // namespace rvalid_test

namespace rvalid_test {
namespace {

TEST_F(RelValid, IndexesGenerationsAndCodes) {
  RPU_ENV* e = begin();
  user_rel(UREL, OT_USER | OT_PERMANENT);
  user_rel(MATREL, OT_MATERIALIZED);
  // A second materialized relation without an index tuple. The tuple below names MATREL only, so
  // this one passes the type check and fails on the missing description.
  user_rel(MATREL + 1, OT_MATERIALIZED);
  sys_tuple(NDX_REL, 2);
  rel_att_ass1(NDX_REL_NDXS, 2, MATREL);
  EXPECT_EQ(rel_valid_index(0), RPU_E_BAD_ID);
  EXPECT_EQ(rel_valid_index(140), RPU_E_NO_REL);
  EXPECT_EQ(rel_valid_index(NDX_REL), RPU_E_NO_REL);
  EXPECT_EQ(rel_valid_index(UREL), RPU_E_NOT_MATERIALIZED);
  EXPECT_EQ(rel_valid_index(MATREL + 1), RPU_E_NO_INDEX_DESC);
  EXPECT_EQ(rel_valid_index(MATREL), 0);
  rel_set_atype(AT_STATEMENT);
  // The call just above passed for the same relation, so the refusal comes from the transaction's
  // state alone.
  EXPECT_EQ(rel_valid_index(MATREL), RPU_E_IN_STATEMENT);
  rel_clr_atype(AT_STATEMENT);

  EXPECT_EQ(rel_valid_sp(0), RPU_E_BAD_ID);
  EXPECT_EQ(rel_valid_sp(NOGEN), RPU_E_NO_GEN);
  EXPECT_EQ(rel_valid_sp(RPU_FIRST_GEN), RPU_E_NOT_SAVEPOINT);
  // The transaction's current generation is a valid savepoint, while the public first generation
  // exists and is still refused.
  EXPECT_EQ(rel_valid_sp(e->gen), 0);
  // A private generation of another transaction.
  rcol_ass1(rel_tusc_col(GEN_REL), 60, 1);
  // With type 0 the generation is not public, so its transaction decides. It is refused while that
  // is e->tran + 1 and accepted once it is set to e->tran.
  rcol_ass1(GEN_REL_OTYPES, 60, 0);
  rcol_ass1(GEN_REL_TRANS, 60, e->tran + 1);
  EXPECT_EQ(rel_valid_sp(60), RPU_E_NOT_SAVEPOINT);
  rcol_ass1(GEN_REL_TRANS, 60, e->tran);
  EXPECT_EQ(rel_valid_sp(60), 0);

  const int B = RPU_E_BAD_CODE;
  struct Stype {
    RID sys;
    ARG stype;
    EID want;
  };
  // The same code can mean different things by system relation: 50 gives the materialized type for
  // a relation and is refused for a domain, while 49 is OT_USER for the one and 0 for the other.
  const Stype stypes[] = {{REL_REL, 49, OT_USER},
                          {REL_REL, 50, OT_MATERIALIZED},
                          {REL_REL, 51, 0x40C},
                          {REL_REL, 52, static_cast<EID>(int64_t{B})},
                          {DOM_REL, 49, 0},
                          {DOM_REL, 50, static_cast<EID>(int64_t{B})},
                          {DOM_REL, 51, OT_PERMANENT},
                          {DOM_REL, 48, static_cast<EID>(int64_t{B})}};
  for (const Stype& c : stypes) EXPECT_EQ(rel_valid_stype(c.sys, c.stype), c.want) << c.sys << " " << c.stype;
  // Codes 33 and 37 both lead to REL_REL. 32 and 39 lie just outside the accepted range and test
  // its ends.
  const std::pair<ARG, int> types[] = {{32, B},      {33, REL_REL}, {34, ATT_REL}, {35, DOM_REL},
                                       {36, KEY_REL}, {37, REL_REL}, {38, GEN_REL}, {39, B}};
  for (auto [t, want] : types) EXPECT_EQ(st(rel_valid_type(t)), want) << t;
  // All 25 combinations, with the neighbours of the valid codes on either side. 0 is accepted in
  // both places, so 3 times 3 = 9 combinations pass; one bad code is enough to refuse the pair.
  for (ARG en : {0, 91, 92, 93, 94})
    for (ARG df : {0, 96, 97, 98, 99}) {
      const bool good = (en == 0 || en == 92 || en == 93) && (df == 0 || df == 97 || df == 98);
      EXPECT_EQ(rel_valid_state(en, df), good ? 0 : B) << en << " " << df;
    }
}

// A public lookup does three things in turn: it checks the object and the transaction, answers,
// and records the relation or domain the connection has touched. The test follows the record by
// reading the connection's access sets after the calls.
TEST_F(RelValid, InfoValidatesAndRegistersAccess) {
  RPU_ENV* e = begin();
  e->conn_keep_access_f = 1;  // a connection that takes access
  const CID mask = sel_of({1, 2}), selmask = sel_of({1});
  user_rel(UREL, OT_USER | OT_PERMANENT, mask);
  user_rel(UREL2, OT_USER | OT_PERMANENT, sel_of({1}));
  user_rel(SEL, 0, selmask);
  user_rel(MATREL, OT_MATERIALIZED);
  const CID dcol = dom_create(1, 164), acol = rcol_create(RPU_SCOPE_SYS, 19), ocol = rcol_create(RPU_SCOPE_SYS, 19);
  user_dom(7, OT_PERMANENT, dcol);
  user_att(UATT, UREL, acol, OT_PERMANENT, 7);
  user_att(OATT, UREL2, ocol, OT_PERMANENT);
  sys_tuple(NDX_REL, 1);
  rel_att_ass1(NDX_REL_NDXS, 1, MATREL);
  sys_tuple(MVD_REL, 3);
  rel_att_ass1(MVD_REL_DEPRELS, 3, MATREL);

  // Public codes of index and view tuples: a stale tuple is refused, and the
  // process goes on.
  EXPECT_EQ(st(rel_info(5, WHAT_NDX_REL_NDXS)), RPU_E_BAD_ID);
  EXPECT_EQ(st(rel_info(5, WHAT_NDX_REL_JOINTYPE)), RPU_E_BAD_ID);
  EXPECT_EQ(st(rel_info(5, WHAT_MVD_REL_UNAPPLIED)), RPU_E_BAD_ID);
  EXPECT_EQ(rel_info(1, WHAT_NDX_REL_NDXS), MATREL);
  EXPECT_EQ(rel_info(3, WHAT_MVD_REL_UNAPPLIED), 0u);
  // Up to date, unlocked and forced full. The view basis is refused for the forced full bit,
  // although the unapplied count of the same dependency was answered.
  version(MATREL, false, 0, true);
  EXPECT_EQ(st(rel_info(3, WHAT_MVD_REL_VIEW_BASIS)), RPU_E_FORCED_FULL);

  CDCTRIP t{};
  EXPECT_EQ(rel_info_att(nullptr, UATT), RPU_E_BAD_ID);
  EXPECT_EQ(rel_info_att(&t, 1100), RPU_E_NO_ATT);
  // One call fills the attribute's column, its domain and the domain's column, and registers
  // access to both the relation and the domain. The two refused calls before it leave no trace in
  // the access sets checked below.
  EXPECT_EQ(rel_info_att(&t, UATT), 0);
  EXPECT_EQ(t.col, acol);
  EXPECT_EQ(t.dom, 7u);
  EXPECT_EQ(t.dcol, dcol);
  EXPECT_EQ(tuples(e->conn_rels_access), (std::vector<TID>{UREL}));
  EXPECT_EQ(tuples(e->conn_doms_access), (std::vector<TID>{7}));
  // Empties the record, so that the lookups below show their own registrations and not those left
  // by rel_info_att.
  rel_access_vec(0, 0, 0, REL_ACC_RELEASE);

  EXPECT_EQ(rel_info(UREL, WHAT_REL_REL_MASKS), mask);
  EXPECT_EQ(tuples(e->conn_rels_access), (std::vector<TID>{UREL}));
  EXPECT_EQ(rel_info(OATT, WHAT_ATT_REL_COLS), ocol);  // the attribute's relation
  // The sets accumulate: UREL stays from the lookup before, and asking for attribute OATT adds its
  // relation UREL2.
  EXPECT_EQ(tuples(e->conn_rels_access), (std::vector<TID>{UREL, UREL2}));
  EXPECT_EQ(rel_info(7, WHAT_DOM_REL_COLS), dcol);
  EXPECT_EQ(tuples(e->conn_doms_access), (std::vector<TID>{7}));
  EXPECT_EQ(rel_info(SEL, WHAT_SEL_MASK), selmask);  // no access for a selection
  EXPECT_EQ(tuples(e->conn_rels_access), (std::vector<TID>{UREL, UREL2}));
  EXPECT_EQ(st(rel_info(UATT, 307)), RPU_E_NEED_LOAD_TRAN);
  EXPECT_EQ(st(rel_info(UREL, WHAT_REL_FIRSTATT)), RPU_E_NO_INDEX_DESC);
  // The first attribute was refused a line earlier for want of an index description. Key 1, whose
  // FKNDXS names UREL, supplies it, and the same question then gives UATT.
  rcol_ass1(mask_of(KEY_REL), 1, 1);
  rel_att_ass1(KEY_REL_FKNDXS, 1, UREL);
  EXPECT_EQ(rel_info(UREL, WHAT_REL_FIRSTATT), UATT);

  // The object's checks, then the transaction's; CON_REL's codes pass a
  // transaction that must roll back.
  EXPECT_EQ(st(rel_info(140, WHAT_REL_REL_OTYPES)), RPU_E_NO_REL);
  EXPECT_EQ(st(rel_info(SEL, WHAT_REL_REL_OTYPES)), RPU_E_NO_REL);
  EXPECT_EQ(st(rel_info(NOGEN, WHAT_GEN_REL_OTYPES)), RPU_E_NO_GEN);
  rel_set_atype(AT_MUST_ROLLBACK);
  EXPECT_EQ(st(rel_info(UREL, WHAT_REL_REL_OTYPES)), RPU_E_MUST_ROLLBACK);
  EXPECT_FALSE(rpu_is_status(rel_info(CON_REL, WHAT_REL_REL_OTYPES)));
  EXPECT_FALSE(rpu_is_status(rel_info(CON_REL_OBJ, WHAT_ATT_REL_OTYPES)));
  // The first generation also answers while the transaction must roll back, unlike the relation
  // UREL above.
  EXPECT_EQ(rel_info(RPU_FIRST_GEN, WHAT_GEN_REL_OTYPES), OT_PUBLIC);
  rel_clr_atype(AT_MUST_ROLLBACK);

  // A change set asked of a writing transaction, then of a read-only one.
  EXPECT_EQ(rel_change_info(SEL, UATT, 401), RPU_E_NOT_PREPARED);
  e->tran_writebit = 0;
  EXPECT_EQ(rel_change_info(UREL, UATT, 401), RPU_E_BAD_ID);
  // The result goes into the selection's own mask and replaces it. SEL started as {1}, so finding
  // it empty shows that it was written.
  EXPECT_EQ(rel_change_info(SEL, UATT, 401), 0);
  EXPECT_TRUE(tuples(selmask).empty());  // not in the public generation: nothing changed
  e->tran_writebit = 1;
}

// First the type table on its own, which needs no database, then the same rules applied to
// domains, where a column may be missing or carry a flag.
TEST_F(RelValid, ValueTypesAndDomainsCompatibility) {
  // The entries of the table that are not -1: (first, second, answer).
  struct Entry {
    ARG a, b;
    int c;
  };
  // The table is not symmetric: 163 to 164 gives 0 but 164 to 163 gives 1. Equal types give 2 from
  // 163 up. 161 and 162 have no entry, so they are expected to be -1 even against themselves.
  std::vector<Entry> table = {{163, 163, 2}, {163, 164, 0}, {163, 165, 0}, {164, 163, 1}, {164, 164, 2},
                              {164, 165, 0}, {165, 163, 1}, {165, 164, 1}, {165, 165, 2}, {166, 166, 2},
                              {167, 167, 2}, {168, 168, 2}, {169, 169, 2}, {170, 169, 0}, {170, 170, 2},
                              {170, 171, 0}, {170, 172, 1}, {171, 169, 0}, {171, 170, 1}, {171, 171, 2},
                              {171, 172, 1}, {172, 169, 0}, {172, 170, 0}, {172, 171, 0}, {172, 172, 2},
                              {173, 169, 0}, {173, 173, 2}, {173, 174, 1}, {174, 169, 0}, {174, 173, 0},
                              {174, 174, 2}, {175, 175, 2}, {176, 176, 2}};
  // Type 169 to any of 170 to 174 gives 1; the opposite directions are listed above with 0.
  for (ARG b = 170; b <= 174; b++) table.push_back({169, b, 1});
  for (ARG a = 161; a <= 176; a++)
    for (ARG b = 161; b <= 176; b++) {
      // Any pair not in the table has to answer -1, so the sweep over all 256 pairs also catches
      // an entry the function has too many.
      int want = -1;
      for (const Entry& x : table)
        if (x.a == a && x.b == b) want = x.c;
      EXPECT_EQ(check_vtype(a, b), want) << a << " " << b;
    }
  // One step beyond each end of the range, where the function must answer -1 and not read outside
  // its table.
  EXPECT_EQ(check_vtype(160, 163), -1);
  EXPECT_EQ(check_vtype(163, 177), -1);

  begin();
  // Domain 4 has the type of domain 6 with one more bit set. Comparing each of them with domain 5
  // shows the effect of that bit alone.
  const std::pair<DID, ARG> doms[] = {{1, 163}, {2, 164}, {3, 166}, {4, 169 | 0x40}, {5, 170}, {6, 169}};
  for (auto [d, vt] : doms) {
    const CID c = dom_create(1, vt);
    ASSERT_FALSE(rpu_is_status(c));
    user_dom(d, OT_PERMANENT, c);
  }
  user_dom(7, OT_PERMANENT, 0);  // no domain column
  struct Case {
    DID a, b;
    int want;
  };
  // A table answer of -1 becomes RPU_E_XLATE, as for 163 with 166. Domain 6 to 5 gives the table's
  // 1 for 169 to 170, but 4 to 5 is refused although the types are the same. Domain 7, without a
  // column, is compatible at 0 with domain 2 and refused against domain 4, in both directions.
  const Case cases[] = {
      {1, 2, 0}, {2, 1, 1}, {1, 1, 2}, {1, 3, RPU_E_XLATE},  // NATURAL, INTEGER, DATETIME
      {4, 5, RPU_E_XLATE}, {5, 4, RPU_E_XLATE},              // a translation into or out of a NOINDEX domain
      {4, 6, 2}, {6, 5, 1},                                   // the same kind needs no index
      {7, 4, RPU_E_XLATE}, {4, 7, RPU_E_XLATE}, {7, 2, 0}, {2, 7, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(rel_doms_compatible(c.a, c.b), c.want) << c.a << " " << c.b;
}

}  // namespace
}  // namespace rvalid_test

namespace rvalid_test {
namespace {

// Doesn't use begin(), because the relation, the selection and UATT have to be written before the
// transaction starts, so that they lie in the public generation.
TEST_F(RelValid, ChangeSetsFromTheTransactionsGenerations) {
  EXPECT_GE(mount_attach(), 0);
  // Turns the environment to the first generation for the definitions that follow. The matching
  // call with 0 after them has to come before the transaction is created.
  rel_env_update(RPU_FIRST_GEN, 1);
  // Starts with a tuple that is in no change set, so a result of {2, 3} shows that the mask was
  // replaced and not added to.
  const CID selmask = sel_of({9});
  user_rel(UREL, OT_USER | OT_PERMANENT, sel_of({1, 2, 3}));
  user_rel(SEL, 0, selmask);
  user_att(UATT, UREL, rcol_create(RPU_SCOPE_SYS, 19), OT_PERMANENT);
  rel_env_update(0, 1);
  ASSERT_FALSE(rpu_is_status(rel_create_tran(0, XTYPE_ORDINARY, ISOLA_131, BASE_FIXED, PERM_READWRITE)));
  user_att(UATT2, UREL, rcol_create(RPU_SCOPE_SYS, 19), OT_PERMANENT);  // only in the transaction
  // Records tuples 2 and 3 as changed for UATT in the transaction; the 402 request below has to
  // give back exactly these.
  rel_update_change_garbage(0, ATT_REL, UATT, 0, 2);
  rel_update_change_garbage(0, ATT_REL, UATT, 0, 3);
  // A writing transaction must be prepared before it may ask for its change sets; otherwise each
  // call below would answer NOT_PREPARED.
  rel_set_atype(AT_PREPARED);
  // The code is judged first here: 400 is refused, though the selection and the attribute are both
  // valid.
  EXPECT_EQ(rel_change_info(SEL, UATT, 400), RPU_E_BAD_CODE);
  EXPECT_EQ(rel_change_info(SEL, 1100, 402), RPU_E_NO_ATT);
  EXPECT_EQ(rel_change_info(SEL, UATT, 402), 0);
  EXPECT_EQ(tuples(selmask), (std::vector<TID>{2, 3}));  // the own generation's changes
  EXPECT_EQ(rel_change_info(SEL, UATT, 401), 0);
  EXPECT_TRUE(tuples(selmask).empty());  // nothing committed since the parent
  EXPECT_EQ(rel_change_info(SEL, UATT2, 402), 0);  // not in the public generation
  EXPECT_TRUE(tuples(selmask).empty());
  rel_clr_atype(AT_PREPARED);
}

// The same public lookups as in an ordinary transaction, but a load leaves the relation set empty
// and takes the domain it reads for itself.
TEST_F(RelValid, InfoInALoadTransaction) {
  RPU_ENV* e = begin();
  e->conn_keep_access_f = 1;
  const CID dcol = dom_create(1, 164);
  user_dom(7, OT_PERMANENT, dcol);
  user_rel(UREL, OT_USER | OT_PERMANENT, sel_of({1}));
  user_att(UATT, UREL, rcol_create(RPU_SCOPE_SYS, 19), OT_PERMANENT, 7);
  // Set only after the definitions are in place, so that just the lookups run as a load.
  e->tran_xtype = XTYPE_LOAD;
  EXPECT_EQ(rel_info(UREL, WHAT_REL_REL_MASKS), static_cast<EID>(rel_info_i(0, UREL, WHAT_REL_REL_MASKS)));
  EXPECT_TRUE(tuples(e->conn_rels_access).empty());  // a load takes no shared access
  // Code 307 was refused in an ordinary transaction for want of a load. Here the public call must
  // agree with the internal one, which skips nothing the test could see in the answer.
  EXPECT_EQ(rel_info(UATT, 307), static_cast<EID>(rel_info_i(0, UATT, 307)));
  EXPECT_EQ(rel_info(7, WHAT_DOM_REL_COLS), dcol);  // exclusive, and the load bit
  EXPECT_EQ(tuples(e->conn_doms_access), (std::vector<TID>{7}));
  EXPECT_EQ(rel_info_i(0, 7, WHAT_DOM_REL_LOADBITS), 1u);
  e->tran_xtype = XTYPE_ORDINARY;
}

}  // namespace
}  // namespace rvalid_test
