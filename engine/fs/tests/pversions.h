// Versions of a master in mode 4 for the tests of minor versions and of
// masters killed and recovered: version k writes a fixed set of records
// filled 'A' + k, so the contents at any version are known.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/fs/pops.h"
#include "engine/fs/tests/fs_fixture.h"
#include "engine/tst/harness/iofault.h"

constexpr int64_t MIB = FM_RECSIZE;

inline void mode(UINT m, UINT master, UINT mtfs = 0) {
  FSENV e{};
  e.mode = m;
  e.master = master;
  e.mtfs = mtfs;
  ASSERT_EQ(fs_init(&e), 0);
}

// In a forked process: a file system state of its own.
inline void fresh(UINT m, UINT master) {
  fsdata = nullptr;
  if (fs_startup() != 1) _exit(3);
  mode(m, master);
}

// From now on this process ends at the `at`-th call of kind `op` (through
// the I/O hook), before or after the call as `fault` says.
inline void arm_kill(int op, uint64_t at, IoFault fault = IoFault::crash) {
  fs_set_io_hook(iofault_hook);
  IoPlan p;
  p.op = op;
  p.at = at;
  p.fault = fault;
  iofault_arm(p);
}

// Version k writes the records r of 1 to 7
// with (r + k) even, and record k % 7 + 1, filled 'A' + k.
constexpr UINT kRecs = 7;
inline bool writes(UINT k, UINT r) { return (r + k) % 2 == 0 || r == k % kRecs + 1; }
inline char fill_at(UINT v, UINT r) {
  char c = static_cast<char>('a' + r - 1);
  for (UINT k = 1; k <= v; k++)
    if (writes(k, r)) c = static_cast<char>('A' + k);
  return c;
}
inline void write_version(UINT k) {
  for (UINT r = 1; r <= kRecs; r++)
    if (writes(k, r)) {
      ASSERT_EQ(fs_write(0, r, record_of(static_cast<char>('A' + k)).data()), 0);
    }
}
// The records' first bytes equal version v's model (and each record is whole).
inline bool holds_version(UINT v) {
  std::vector<char> buf(MIB);
  for (UINT r = 1; r <= kRecs; r++) {
    if (fs_read(0, r, buf.data()) != 0) return false;
    if (buf != record_of(fill_at(v, r))) return false;
  }
  return true;
}


// Rounds of a master killed at a write, a flush, a folder sync or by SIGKILL
// while it writes and freezes versions, each followed by a restart in mode 5
// in another process that must find exactly the last version frozen (or a
// later one), never a mix. `kills`: {kind, n}; kind IOF_KINDS is SIGKILL
// after n records.
struct Kill {
  int kind;
  uint64_t at;
};

inline void master_kill_rounds(const std::string& db, const std::vector<Kill>& kills) {
  UINT last = 0;
  bool first = true;
  for (const Kill& kill : kills) {
    int rc = crash_fork([&] {
      fresh(first ? 4 : 5, 1);
      if (fs_mount(db.c_str()) != 0 || fs_open(db.c_str()) != 0) _exit(4);
      SNAPNUM v = 0;
      fs_getversion(&v);
      if (kill.kind != IOF_KINDS) arm_kill(kill.kind, kill.at);
      uint64_t written = 0;
      for (UINT k = (v & 0xFFFF) + 1; k <= (v & 0xFFFF) + 12; k++) {
        for (UINT r = 1; r <= kRecs; r++) {
          if (!writes(k, r)) continue;
          if (kill.kind == IOF_KINDS && ++written == kill.at) raise(SIGKILL);
          if (fs_write(0, r, record_of(static_cast<char>('A' + k)).data()) != 0) _exit(5);
        }
        SNAPNUM major;
        UINT minor = 0;
        fs_createupdf(&major, &minor);
        if (minor != k) _exit(6);
      }
      _exit(0);
    });
    first = false;
    ASSERT_TRUE(rc == IOF_CRASH_EXIT || rc == 128 + SIGKILL) << "kill " << kill.kind << "@" << kill.at << ": " << rc;
    rc = crash_fork([&] {
      fresh(5, 1);
      if (fs_mount(db.c_str()) != 0 || fs_open(db.c_str()) != 0) _exit(2);
      if (fsdata->fs_mode != 4) _exit(3);
      SNAPNUM v = 0;
      fs_getversion(&v);
      const UINT got = v & 0xFFFF;
      if (!holds_version(got)) _exit(4);
      // An exit status holds 8 bits and versions outgrow them over many
      // rounds: report the step from the last round's version (9: it went
      // back). Stays master: the next round recovers again.
      if (got < last || got - last > 200) _exit(9);
      _exit(static_cast<int>(10 + got - last));
    });
    ASSERT_GE(rc, 10) << "kill " << kill.kind << "@" << kill.at << (rc == 9 ? ": version went back" : "");
    last += static_cast<UINT>(rc - 10);
  }
}
