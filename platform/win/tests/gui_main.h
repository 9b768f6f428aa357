// The main of a GoogleTest program that opens real windows: the Qt back end
// on the main thread (no display: a failure), the tests, the back end ended.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/win/qtwin.h"

inline int AfxGuiTestMain(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!AfxQtStart(argc, argv)) {
    fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  int r = RUN_ALL_TESTS();
  AfxQtStop();
  return r;
}
