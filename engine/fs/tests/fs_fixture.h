// Shared set-up of the snapshot file system tests: a started file system and
// a private folder.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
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

inline std::vector<char> record_of(char fill) { return std::vector<char>(FM_RECSIZE, fill); }

// Writes a database: CONFIG record, then `extra` records filled with 'a', 'b', ...
inline std::string make_db(const TempDir& dir, const char* name, UINT recordcount, int extra = 0,
                           void (*edit)(wdbconfig*) = nullptr) {
  ConfigBuf c;
  fm_initconfig(c.get(), 1000, 64);
  c->fcnf.recordcount = recordcount;
  if (edit) edit(c.get());
  std::string path = dir.file(std::string(name) + ".N00");
  std::ofstream o(path, std::ios::binary);
  o.write(reinterpret_cast<const char*>(c.get()), FM_RECSIZE);
  for (int i = 0; i < extra; i++) {
    auto r = record_of(static_cast<char>('a' + i));
    o.write(r.data(), FM_RECSIZE);
  }
  return path;
}
