#include <gtest/gtest.h>
#include "loader/base/base.h"
