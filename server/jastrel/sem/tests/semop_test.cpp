/*
 * Checks the helpers that mirror and negate comparison codes in place against a table of expected
 * answers, and the one that swaps the quantifiers ALL and ANY. Applying a helper twice must
 * restore the starting value. Values outside the tables behave differently by helper: mirroring
 * leaves them as they are, negation is fatal, and a quantifier of 0 stays 0.
 */
#include "server/jastrel/sem/tree/semop.h"

#include <gtest/gtest.h>

#include "engine/tst/harness/harness.h"

namespace {

// For GTCOMP, a > b with its sides swapped is b < a, so mirrored is LTCOMP; its negation a <= b
// makes negated LECOMP.
struct Row {
  XLONG code, mirrored, negated;
};
// Every code of the two tables: its mirror and its negation.
const Row kRows[] = {
    {NULLEQCOMP, NULLEQCOMP, NULLNECOMP}, {NULLNECOMP, NULLNECOMP, NULLEQCOMP},
    {EQCOMP, EQCOMP, NECOMP},             {NECOMP, NECOMP, EQCOMP},
    {GTCOMP, LTCOMP, LECOMP},             {LTCOMP, GTCOMP, GECOMP},
    {LECOMP, GECOMP, GTCOMP},             {GECOMP, LECOMP, LTCOMP},
    {PMATCH, PMATCH, PNMATCH},            {PNMATCH, PNMATCH, PMATCH},
    {SOUNDMATCH, SOUNDMATCH, SOUNDNMATCH}, {SOUNDNMATCH, SOUNDNMATCH, SOUNDMATCH},
    {REGEXPMATCH, REGEXPMATCH, REGEXPNMATCH}, {REGEXPNMATCH, REGEXPNMATCH, REGEXPMATCH},
    {SPELLMATCH, SPELLMATCH, SPELLNMATCH}, {SPELLNMATCH, SPELLNMATCH, SPELLMATCH},
    {TEXTMATCH, TEXTMATCH, TEXTNMATCH},   {TEXTNMATCH, TEXTNMATCH, TEXTMATCH},
    {NOT_EQCOMP, NOT_EQCOMP, NOT_NECOMP}, {NOT_NECOMP, NOT_NECOMP, NOT_EQCOMP},
    {NOT_GTCOMP, NOT_LTCOMP, NOT_LECOMP}, {NOT_LTCOMP, NOT_GTCOMP, NOT_GECOMP},
    {NOT_LECOMP, NOT_GECOMP, NOT_GTCOMP}, {NOT_GECOMP, NOT_LECOMP, NOT_LTCOMP},
    {INCOMP, INCOMP, NICOMP},             {NICOMP, NICOMP, INCOMP},
};

TEST(OperatorAlgebra, MirrorAndNegate) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.code);
    XLONG m = r.code, n = r.code;
    FlipOperator(&m);
    InverseOperator(&n);
    EXPECT_EQ(m, r.mirrored);
    EXPECT_EQ(n, r.negated);
    FlipOperator(&m);
    InverseOperator(&n);
    EXPECT_EQ(m, r.code);
    EXPECT_EQ(n, r.code);
  }
  XLONG q = QALL;
  InverseQuantifier(&q);
  EXPECT_EQ(q, QANY);
  InverseQuantifier(&q);
  EXPECT_EQ(q, QALL);
  XLONG none = 0;
  InverseQuantifier(&none);
  EXPECT_EQ(none, 0);
  // > ALL under NOT: <= ANY.
  XLONG op = GTCOMP;
  q = QALL;
  InverseOperator(&op);
  InverseQuantifier(&q);
  EXPECT_EQ(op, LECOMP);
  EXPECT_EQ(q, QANY);
}

TEST(OperatorAlgebra, OutsideTheTablesIsFatal) {
  // Neither 3 nor 7 is a known code; the flip must leave 3 intact, as the negation below is tried
  // on the same variable.
  XLONG three = 3, q = 7;
  FlipOperator(&three);  // mirroring has no error case
  EXPECT_EQ(three, 3);
  EXPECT_FATAL(InverseOperator(&three), "bNegatable");
  EXPECT_FATAL(InverseQuantifier(&q), "bQuantifier");
}

}  // namespace
