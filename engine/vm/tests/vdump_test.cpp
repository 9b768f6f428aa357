
#include <gtest/gtest.h>

#include "engine/tst/terror.h"
#include "engine/vm/tests/vm_fixture.h"

namespace {

// Hand-checked: boot (frame 2, offset 0) pinned by the connection, root
// behind it in the same frame, the temporary-vector root (1 KiB) at the
// start of the temporary pool's frame, then the temporary vector (15
// elements, 128 bytes), the cache parent (13) and the 13 cache vectors of
// 127, 127, 63, ... 1 elements, each pinned once and held once; a fetch
// through 2, 3, 4 and 5 set their KIDS flag, and 4 and 5 hold DIRTY for
// their children's addresses written while pinned; 19 is an atomic root
// child.
const char kDump[] = R"(
VECTOR REGISTERS - CONNECTION 0
 reg iu x ( vid,    elt) t s p f   plen     elts    value    pg (     frm, off)
   1  1 1 (   0,      1) 9 8 0 0      1        1        0     2 (       2,   0)
   2  1   (   1,      1) 9 8 0 1      2        2        0     2 (       2,   2)
   3  1   (   2,      1) 9 8 5 1    127      127        0     3 (       3,   0)
   4  1 1 (   3,      1) 9 8 5 3     15       15        0     3 (       3,  40)
   5  1 1 (   4,      1) 9 8 5 3     13       13        0     3 (       3,  48)
   6  1 1 (   5,      1) 9 8 5 0    127      127        0     3 (       3,  80)
   7  1 1 (   5,      2) 9 8 5 0    127      127        0     3 (       3,  c0)
   8  1 1 (   5,      3) 9 8 5 0     63       63        0     3 (       3,  60)
   9  1 1 (   5,      4) 9 8 5 0     63       63        0     3 (       3, 100)
  10  1 1 (   5,      5) 9 8 5 0     31       31        0     3 (       3,  50)
  11  1 1 (   5,      6) 9 8 5 0     31       31        0     3 (       3, 120)
  12  1 1 (   5,      7) 9 8 5 0     15       15        0     3 (       3, 130)
  13  1 1 (   5,      8) 9 8 5 0     15       15        0     3 (       3, 138)
  14  1 1 (   5,      9) 9 8 5 0      7        7        0     3 (       3, 140)
  15  1 1 (   5,     10) 9 8 5 0      7        7        0     3 (       3, 144)
  16  1 1 (   5,     11) 9 8 5 0      3        3        0     3 (       3, 148)
  17  1 1 (   5,     12) 9 8 5 0      3        3        0     3 (       3, 14a)
  18  1 1 (   5,     13) 9 8 5 0      1        1        0     3 (       3, 14c)
  19  2   (   2,      2) 0 0 0 0      0        0      2a5     0 (       0,   0)

BMC CTX REGISTERS - CONNECTION 0
  bv  sv        vhdr       datap   beg_elt   end_elt   tot_elt   cur_elt   fin_elt   inc_elt dsf
  19   7       (nil)       (nil)         3         4         5         6         7         8   9

BIT CTX REGISTERS - CONNECTION 0
  bv  sv      index      count      final     begndx     begcnt     l_len     r_len V UD l        vhdr       datap         literal
  19   7         10         11         12          5          3        13        14 f 0a 2       (nil)       (nil) 010203040506070809

BGEN DATA - CONNECTION 0
root seg dst   startndx  priorbits    prior1s   currbits     curr1s        genp pk RG/len
  19   0   0         21         22         23         24         25       (nil) 1a 1b 28


)";

TEST_F(VmTest, DumpOfOneConnectionAsHandChecked) {
  VID a = vec_get1(root(), 2);
  vec_atomic(a, 0x2a5);
  vec_get1(root(), 2);
  a->ctx_valid = 1;
  CTXREG* c = a->ctxreg;
  c->seg_vec = 7;
  c->beg_count = 3;
  c->end_index = 4;
  c->beg_index = 5;
  c->curr_element = 6;
  c->end_count = 8;
  // An atomic vector's context shows in the bit section; the byte, map and
  // compound section needs a kind above 1: shown by a second pass.
  c->bit_index = 10;
  c->bit_count = 11;
  c->bit_final = 12;
  c->left_len = 13;
  c->right_len = 14;
  c->unit_VRG = 15;
  c->unpk_descr = 10;
  c->phys_len = 2;
  for (int i = 0; i < 12; i++) c->bit_lit[i] = static_cast<BYTE>(i + 1);
  BGEN* g = vec_bgen(conn_);
  g->root_vec = a;
  g->genp = nullptr;
  g->head_bits = 21;
  g->prior_bits = 22;
  g->prior_ones = 23;
  g->curr_bits = 24;
  g->curr_ones = 25;
  g->pack_buffer = 0x1a;
  g->cbne_SRG = 0x1b;
  g->cbne_len = 28;
  std::string bitpass = printed([] { vm_dump(); });
  a->vtype = MAP_TYPE;
  c->bit_index = 7;
  c->unpk_descr = 9;
  std::string bmcpass = printed([] { vm_dump(); });
  a->vtype = ATOMIC_TYPE;

  // Each section as the hand-checked text has it, from the pass that fills it.
  std::string want = kDump;
  auto section = [](const std::string& s, const char* from, const char* to) {
    size_t a = s.find(from), b = to ? s.find(to) : s.size();
    return a == std::string::npos ? std::string("missing ") + from : s.substr(a, b - a);
  };
  EXPECT_EQ(section(bitpass, "\nVECTOR", "\nBMC"), section(want, "\nVECTOR", "\nBMC"));
  EXPECT_EQ(section(bmcpass, "\nBMC", "\nBIT"), section(want, "\nBMC", "\nBIT"));
  EXPECT_EQ(section(bitpass, "\nBIT", "\nBGEN"), section(want, "\nBIT", "\nBGEN"));
  EXPECT_EQ(section(bitpass, "\nBGEN", nullptr), section(want, "\nBGEN", nullptr));
}

TEST_F(VmTest, CrashReportCarriesTheDumpAndVersion) {
  TempDir cdf;
  std::string env = "CP:512 CDFPATH:" + cdf.path();
  std::string dump = printed([] { vm_dump(); });
  EXPECT_FATAL(
      {
        harness_setenv(env.c_str());
        cor::error("vm_test(): report\n");
      },
      "report");
  harness_setenv("CP:512");
  std::string r = read_crash_report(cdf);
  EXPECT_NE(r.find("      VM:8.1.3498        DEVEL:OFF DEBUG:OFF PROBE:OFF\n"), std::string::npos);
  EXPECT_NE(r.find(dump), std::string::npos) << r;
  EXPECT_EQ(r.find("VM not attached"), std::string::npos);
}

TEST_F(VmTest, NoConnectionDumpsOneLine) {
  vec_detach(conn_);
  EXPECT_EQ(printed([] { vm_dump(); }), "VM not attached\n");
  EXPECT_EQ(printed([] { vm_ver(); }), "      VM:8.1.3498        DEVEL:OFF DEBUG:OFF PROBE:OFF\n");
}

}  // namespace
