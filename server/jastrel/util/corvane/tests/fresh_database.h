// The record a new database starts from, for tests over the real engine: one
// data file at path, never mounted.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/fm/fconfig.h"

inline void writeFreshDatabase(const std::string& path) {
  std::vector<uint64_t> mem(FM_RECSIZE / 8);
  auto* c = reinterpret_cast<wdbconfig*>(mem.data());
  fm_initconfig(c, 1000, 100000);
  c->fcnf.tmpfdrive.avail = 100000;
  c->fcnf.file[0].used = 1;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, c, FM_RECSIZE, 0), static_cast<ssize_t>(FM_RECSIZE));
  close(fd);
}
