// The vector kinds' tests run on the vector manager's fixture: a database
// of their own, mounted, one connection attached.
#pragma once

#include <gtest/gtest.h>

#include "engine/cmp/cmp.h"
#include "engine/vm/tests/vm_fixture.h"

// The element size a map value needs.
inline UINT need(MVAL v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFF ? 4 : 8; }

class CmpTest : public VmTest {
 protected:
  // A random value of about 3 to 64 bits: mostly small, so widths stay
  // mixed and every width boundary is crossed.
  template <class Rng>
  MVAL value(Rng& rng) {
    static const int bits[] = {3, 8, 9, 16, 17, 32, 33, 64};
    int b = bits[rng() % 8];
    return b == 64 ? rng() : rng() & ((MVAL{1} << b) - 1);
  }

  // Every register hashed under vec's elements names what the element holds.
  void check_kid_registers(CVID vec) {
    for (REGNUM r = VM_FIRSTREG; r < VM_NREGS; r++) {
      const VMREG& k = base()[r];
      if (k.elt == 0 || k.parent != vec->regnum) continue;
      ASSERT_LE(k.elt, vec->physlen) << "register " << r;
      UELT e{getcmpelt(vec, k.elt)};
      if (k.vtype == ATOMIC_TYPE) {
        ASSERT_EQ(e.ueltval, k.vvalue) << "register " << r;
      } else {
        ASSERT_EQ(e.etype(), 1u) << "register " << r;
        ASSERT_EQ(e.frame(), k.vframe) << "register " << r;
        ASSERT_EQ(e.offset(), k.voffs) << "register " << r;
      }
    }
  }
  // Remounts the database; the connection is attached again.
  void remount() {
    vec_detach(conn_);
    vec_dismount();
    ASSERT_GT(vec_mount(path_.c_str()), 0);
    conn_ = vec_attach();
    ASSERT_EQ(conn_, 0u);
  }
  // Address pins on the connection's registers.
  int pins() {
    int n = 0;
    for (REGNUM r = VM_FIRSTREG; r < VM_NREGS; r++) n += base()[r].elt != 0 ? base()[r].xrefs : 0;
    return n;
  }
  int regs_in_use() {
    int n = 0;
    for (REGNUM r = VM_FIRSTREG; r < VM_NREGS; r++) n += base()[r].elt != 0 && base()[r].inuse != 0;
    return n;
  }
};
