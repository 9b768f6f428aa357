// EXISTS trimming and the EXISTS forms of quantified and IN comparisons.
#include "server/jastrel/prs/prssubq.h"
#include "server/jastrel/prs/tests/rewrite_fixture.h"
#include "server/jastrel/sem/tree/semtags.h"

namespace {

// Rewrites every subquery predicate of a condition as the semantic phase
// will: the quantified comparison is replaced in its parent.
void rewriteCondition(envblock* env, int64_t* link) {
  auto* n = reinterpret_cast<int64_t*>(*link);
  if (!n) return;
  switch (n[0]) {
    case semTAG_AND:
      rewriteCondition(env, &n[2]);
      rewriteCondition(env, &n[3]);
      break;
    case semTAG_OR:
      rewriteCondition(env, &n[1]);
      rewriteCondition(env, &n[2]);
      break;
    case semTAG_NOT:
      rewriteCondition(env, &n[1]);
      break;
    case semTAG_BASIC_SUBQUERY_PREDICATE:
      *link = TransformSubquery(env, n[predicate_rpLeftExpr], n[basic_subquery_predicate_rpSubQuery],
                                n[predicate_op], n[basic_subquery_predicate_quantifier]);
      break;
    case semTAG_EXISTS_PREDICATE:
      TransformExists(env, n[exists_predicate_rpSubQuery]);
      break;
    default:
      break;
  }
}

TEST_F(RewriteGolden, Subqueries) {
  const char* cases[] = {
      // Aggregates without GROUP BY: ALL turns into ANY, the comparison goes to HAVING.
      "select a from t where x > all (select max(a) from u)",
      "select a from t where x = any (select count(*) from u where u.b = 1)",
      "select a from t where x + y <= all (select count(b) + count(*) from u)",
      "select a from t where x < any (select sum(a) + count(*) from u)",
      // Aggregates with GROUP BY keep their quantifier and are not copied.
      "select a from t where x >= all (select count(a) from u group by b)",
      "select a from t where x < some (select max(a) from u group by b having count(*) > 1)",
      // Plain blocks: IN, NOT IN, ANY and ALL, with and without a WHERE of their own.
      "select a from t where x in (select a from u)",
      "select a from t where x not in (select a from u)",
      "select a from t where x <> any (select b from u where c = 2)",
      "select a from t where x > all (select b from u where c = 2) and y = 1",
      "select a from t where not (x in (select b from u) or y = 1)",
      // A NULL select item compares a new NULL constant with it.
      "select a from t where x in (select null from u)",
      // EXISTS keeps one select item; '*' becomes NULL; GROUP BY on expressions stays.
      "select a from t where exists (select a, b from u)",
      "select a from t where exists (select * from u)",
      "select a from t where exists (select u.*, a from u)",
      "select a from t where exists (select a, b from u group by a, 1)",
      "select a from t where exists (select a, b from u group by a + 1)",
      "select a from t where exists (select a, b from u group by a, 2)",
      // Refusals.
      "select a from t where x in (select * from u)",
      "select a from t where x in (select u.* from u)",
      "select a from t where x in (select a, b from u)",
      "select a from t group by a having max(a) > all (select b from u)",
  };
  std::string all;
  for (const char* text : cases)
    all += one(text, [&](int64_t* root) {
      rewriteCondition(&env_, &root[query_rpWhere]);
      rewriteCondition(&env_, &root[query_rpHaving]);
    });
  check("subquery", all);
}

}  // namespace
