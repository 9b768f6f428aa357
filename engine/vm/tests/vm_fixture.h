// A mounted database of its own for the vector manager's tests: a fresh
// data file made by the page manager's database builder, the vector manager
// started and mounted, and one connection attached on the test thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/mm/tests/mdb_fixture.h"
#include "engine/vm/vmint.h"

// Every cached page's bytes by frame: two ways of one change, each on a
// fresh database, compared page for page.
using Pages = std::map<FRAME, std::vector<BYTE>>;
inline Pages cached_pages() {
  Pages out;
  for (PAGE p = 1; p < mdata->pagecount; p++) {
    const FRAME f = mdata->cachectl[p].pframe;
    if (f != 0) out[f].assign(mdata->pagetable[p], mdata->pagetable[p] + MM_PAGESIZE);
  }
  return out;
}

class VmTest : public DbTest {
 protected:
  void SetUp() override {
    MmTest::SetUp();
    path_ = dir_.file("db.N00");
    create_database(path_);
    ASSERT_EQ(vec_startup(), 0);
    ASSERT_EQ(vec_mount(path_.c_str()), 0);
    conn_ = vec_attach();
    ASSERT_EQ(conn_, 0u);
    corkey_set(0, conn_ + 1);
  }
  void TearDown() override {
    corkey_set(0, COR_NOCONN_KEY);
    for (UINT i = 0; i < VM_MAXCONN; i++)
      if (vdata.sesstbl[i]) vec_detach(i);
    if (vdata.mountedf) vec_crash();
    mm_set_thread_periods(0, 0);
    vec_shutdown();
    MmTest::TearDown();
  }

  VMREG* root() { return vec_getroot(conn_); }
  VMREG* base() { return vec_reg0(conn_); }
  // Registers 4..255 in use or cached.
  int regs_taken() {
    int n = 0;
    for (REGNUM r = VM_FIRSTREG; r < VM_NREGS; r++) n += base()[r].elt != 0;
    return n;
  }

  UINT conn_ = 0;
};
