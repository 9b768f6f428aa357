// Window functions through col_olap_i against a model.
#include <gtest/gtest.h>

namespace {}  // namespace
