// The support layer's random deviates run on this decimal: exponential and
// normal draws with the moments they should have.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/math/cnum.h"
#include "engine/tst/trand.h"

namespace {

double as_double(const CNUM* x) {
  char s[100];
  EXPECT_EQ(ctml2asc(s, x, 0, 0), 0u);
  return strtod(s, nullptr);
}

TEST(CnumDeviates, MomentsOfExponentialAndNormalDraws) {
  RANCTX ctx;
  cor_ran_init(&ctx, 12345);
  const int n = 1500;
  double se = 0, sg = 0, sg2 = 0;
  for (int i = 0; i < n; i++) {
    CNUM e[28], g[28];
    cor_ran_expdev(e, &ctx);
    ASSERT_EQ(xc_is_invalid(e, 0), 0u);
    ASSERT_GT(e[0], 0x80);  // positive, finite
    ASSERT_LT(e[0], 0xFF);
    se += as_double(e);
    cor_ran_gasdev(g, &ctx);
    ASSERT_EQ(xc_is_invalid(g, 0), 0u);
    double v = as_double(g);
    sg += v, sg2 += v * v;
  }
  EXPECT_NEAR(se / n, 1.0, 0.1);
  EXPECT_NEAR(sg / n, 0.0, 0.1);
  EXPECT_NEAR(sg2 / n, 1.0, 0.15);
}

}  // namespace
