// Crash safety of the first mount: a child mounts a new database, attaches
// and detaches from two threads, dismounts and mounts again until it is
// killed; every remount finds no layout (and builds it) or the whole one.
#include <thread>

#include "engine/mm/tests/mcrash.h"
#include "engine/rpu2/tests/rel_fixture.h"

namespace rcrash_test {
namespace {


void work(const std::string&, const std::string& db, uint64_t seed) {
  for (int round = 0; round < 4; round++) {
    if (rel_mount(db.c_str(), 417) != 0) _exit(5);
    auto conn = [seed](int k) {
      for (uint64_t i = 0; i < 2 + (seed + static_cast<uint64_t>(k)) % 3; i++) {
        if (rel_attach(0) < 0) _exit(6);
        rcol_ass1(rel_get_env()->conn_rels_access, i + 1, 1);
        if (rel_detach() != 0) _exit(7);
      }
    };
    std::thread a(conn, 0), b(conn, 1);
    a.join();
    b.join();
    if (rel_dismount() != 0) _exit(8);
  }
  if (rel_mount(db.c_str(), 417) != 0) _exit(9);
}

void check(const std::string&, uint32_t, const char* when) {
  ASSERT_GE(rel_attach(0), 0) << when;
  EXPECT_EQ(rel_layout_check(), 0) << when;
  EXPECT_EQ(col_ent1(STATE_REL_ATT, 3), 1u) << when;
  EXPECT_EQ(rel_detach(), 0) << when;
}

const CrashUpperLoad load{rel_crash_mount, rel_crash_dismount, rel_crash_stop, work, check, rel_crash_forget};

using RelCrash = RelTest;

TEST_F(RelCrash, RemountFindsNoLayoutOrAllOfIt) {
  EXPECT_GT(mm_crash_rounds(dir_.path(), 21, 4, CrashKill::at_write, CrashLoad::upper, &load), 0);
  EXPECT_GT(mm_crash_rounds(dir_.path(), 5001, 3, CrashKill::sigkill, CrashLoad::upper, &load), 0);
}

}  // namespace
}  // namespace rcrash_test
