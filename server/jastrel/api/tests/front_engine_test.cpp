// The statement unit of a catalog statement over the real relation and
// column layers: in one transaction a row is inserted, then a statement
// whose handler (a test's) writes a row and fails; only the statement's row
// is gone, the transaction and its first row stay and commit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/jastrel/api/api.h"
#include "server/jastrel/api/apiint.h"
#include "server/jastrel/util/corvane/tests/engine_fixture.h"
#include "server/jastrel/util/except.h"

namespace {

constexpr ARG kIntegers = 164;
constexpr ARG kValueList = 273, kInsertValues = 466;
constexpr ARG kPrepareAndCommit = 3;

RID rel = 0;
AID att = 0;

// INSERT INTO t VALUES (v) as the INSERT node runs a VALUES row.
void insert(envblock* env, int64_t v) {
  char text[32];
  const int n = snprintf(text, sizeof text, "%ld", static_cast<long>(v));
  VAL val{static_cast<uint64_t>(n), reinterpret_cast<const uint8_t*>(text)};
  const DID dom = al_rel_info(env, att, WHAT_ATT_REL_DOMS);
  const EID e = al_dom_ent1(env, al_rel_info(env, dom, WHAT_DOM_REL_COLS), DOM_ENT_ENTER, &val);
  std::vector<uint64_t> bytes((rpairs_size(1) + 7) / 8);
  auto* p = reinterpret_cast<RPAIRS*>(bytes.data());
  p->argc = 1;
  p->what = kValueList;
  p->pairs[0] = RPAIR{att, e, 0, 0, 0, 0};
  al_rel_assign(env, 0, 0, p, kInsertValues);
}

int64_t writeThenFail(envblock* env, const apiStmt&) {
  insert(env, 2);
  excJump(env->exceptions, excError(env, -56, "view exists"));
  return 1;
}
int64_t writeAndSucceed(envblock* env, const apiStmt&) {
  insert(env, 3);
  return 1;
}

class FrontEngine : public RealEngineTest {
 protected:
  void TearDown() override {
    apiResetStmtHandlers();
    RealEngineTest::TearDown();
  }
  // The front end quiesces the transaction after a catalog statement; the
  // next request's entry ends that first.
  void nextRequest() {
    if (user_.bQuietInit) {
      EXPECT_EQ(failure([&] { al_rel_tran_quiet_fini(&env_); }), "");
    }
  }
  int64_t rows() {
    nextRequest();
    int64_t n = -1;
    EXPECT_EQ(failure([&] { n = al_col_info(&env_, al_rel_info(&env_, rel, WHAT_REL_REL_MASKS), COL_INFO_SET); }), "");
    return n;
  }
};

TEST_F(FrontEngine, FailedCatalogStatementUndoesOnlyItsOwnRows) {
  ASSERT_EQ(failure([&] {
              rel = al_rel_create_rel(&env_, REL_CREATE_SQL);
              att = al_rel_create_att(&env_, rel, al_rel_create_dom(&env_, kIntegers, REL_CREATE_SQL), REL_ATT_NORMAL);
              al_rel_commit(&env_, REL_COMMIT_PLAIN, kPrepareAndCommit);
              user_.trncor = 0;
              insert(&env_, 1);  // the transaction's INSERT
            }),
            "");
  const uint64_t transaction = user_.trncor;
  ASSERT_NE(transaction, 0u);
  EXPECT_EQ(rows(), 1);

  apiSetStmtHandler(1059, writeThenFail);
  EXPECT_EQ(ProcCmd(&env_, "create view v as select a from t"), -56);
  EXPECT_EQ(rows(), 1) << "the statement's row is undone";
  EXPECT_EQ(user_.trncor, transaction) << "the transaction stays";
  EXPECT_EQ(env_.bInStmtBlock, 0);

  apiSetStmtHandler(1059, writeAndSucceed);
  nextRequest();
  EXPECT_EQ(ProcCmd(&env_, "create view v as select a from t"), 10013);
  EXPECT_EQ(rows(), 2);
  nextRequest();
  ASSERT_EQ(failure([&] {
              al_rel_commit(&env_, REL_COMMIT_PLAIN, kPrepareAndCommit);
              user_.trncor = 0;
            }),
            "");
  EXPECT_EQ(rows(), 2) << "both kept rows committed";
}

}  // namespace
