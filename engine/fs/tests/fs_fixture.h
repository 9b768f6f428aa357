// Shared set-up of the snapshot file system tests: a started file system and
// a private folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fs/pops.h"
#include "engine/tst/harness/harness.h"

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_start();
    ASSERT_EQ(fs_startup(), 1);
  }
  void TearDown() override {
    fs_set_retry_sleep(nullptr);
    fs_shutdown();
  }
  TempDir dir;
};

// A whole CONFIG record in its own 1 MiB buffer.
struct ConfigBuf {
  std::vector<uint64_t> mem = std::vector<uint64_t>(FM_RECSIZE / 8);
  wdbconfig* get() { return reinterpret_cast<wdbconfig*>(mem.data()); }
  wdbconfig* operator->() { return get(); }
};
