// Diagnostics of the vector manager for the crash report: its version line
// and every attached connection's registers, contexts and bit generator. The
// report runs while other threads may be stopped anywhere: nothing here
// takes a lock.
#include "engine/tst/tdebug.h"
#include "engine/tst/terror.h"
#include "engine/vm/vmint.h"

namespace {

using ul = unsigned long;

// Walks the register table by index and prints only what the registers themselves hold. No block
// is addressed, so the walk takes no pins and changes no counts.
void dump_registers(VM_ENV env) {
  test_print("\nVECTOR REGISTERS - CONNECTION %u\n", env->dbcnum);
  test_print(" reg iu x ( vid,    elt) t s p f   plen     elts    value    pg (     frm, off)\n");
  for (REGNUM r = 1; r < VM_NREGS; r++) {
    const VMREG& v = env->regset[r];
    // Element numbers start at 1, so 0 marks a register that names nothing. Attach zeroes the
    // table and then copies in the mount registers with elt 1, so on a fresh connection registers
    // 1 to 3 are listed and unused ones are not.
    if (v.elt == 0) continue;
    test_print("%4u", r);
    // A zero count prints as three blanks, the width of the number it replaces, so the later
    // columns stay aligned and held or pinned registers stand out.
    if (v.inuse)
      test_print("%3u", v.inuse);
    else
      test_print("   ");
    if (v.xrefs)
      test_print("%2u ", v.xrefs);
    else
      test_print("   ");
    test_print("(%4u,%7u)%2x%2u%2u%2x%7u%9lu%9lx %5x (%8x,%4x)\n", v.parent, v.elt, v.vtype, v.eltsiz, v.pool, v.vflag,
               v.physlen, static_cast<ul>(v.elt_count), static_cast<ul>(v.vvalue), v.vpage, v.vframe, v.voffs);
  }
}

void dump_contexts(VM_ENV env) {
  test_print("\nBMC CTX REGISTERS - CONNECTION %u\n", env->dbcnum);
  test_print("%4.4s%4.4s%12.12s%12.12s%10.10s%10.10s%10.10s%10.10s%10.10s%10.10s%4.4s\n", "bv", "sv", "vhdr", "datap",
             "beg_elt", "end_elt", "tot_elt", "cur_elt", "fin_elt", "inc_elt", "dsf");
  for (REGNUM r = 1; r < VM_NREGS; r++) {
    const VMREG& v = env->regset[r];
    // Bit vectors are left to dump_bit_contexts, which reads the same context fields under other
    // headings.
    if (!v.ctx_valid || v.vtype <= BIT_TYPE) continue;
    const CTXREG& c = env->ctxregs[r];
    // The headings give this kind's use of the shared fields, not their names: tot_elt is
    // beg_index, fin_elt is bit_index and inc_elt is end_count.
    test_print("%4u%4u%12p%12p%10lu%10lu%10lu%10u%10lu%10lu%4u\n", r, c.seg_vec, static_cast<const void*>(c.ptr_vhdr),
               static_cast<const void*>(c.ptr_data), static_cast<ul>(c.beg_count), static_cast<ul>(c.end_index),
               static_cast<ul>(c.beg_index), c.curr_element, static_cast<ul>(c.bit_index),
               static_cast<ul>(c.end_count), c.unpk_descr);
  }
}

// A CONNECT_TYPE register does not tell by its own type whether its context is a bit context; the
// type of the register named in seg_vec decides.
bool bit_context(VM_ENV env, const VMREG& v) {
  if (v.vtype == ATOMIC_TYPE || v.vtype == BIT_TYPE) return true;
  if (v.vtype != CONNECT_TYPE) return false;
  REGNUM s = env->ctxregs[v.regnum].seg_vec;
  // The range test must come before the lookup: a seg_vec of 300 would index past the 256
  // registers. Such a value, or 0, yields false and the row is left out.
  return s > 0 && s < VM_NREGS && env->regset[s].vtype == BIT_TYPE;
}

void dump_bit_contexts(VM_ENV env) {
  test_print("\nBIT CTX REGISTERS - CONNECTION %u\n", env->dbcnum);
  test_print("%4.4s%4.4s%11.11s%11.11s%11.11s%11.11s%11.11s%10.10s%10.10s%2.2s%3.3s%2.2s%12.12s%12.12s%16.16s\n", "bv",
             "sv", "index", "count", "final", "begndx", "begcnt", "l_len", "r_len", "V", "UD", "l", "vhdr", "datap",
             "literal");
  for (REGNUM r = 1; r < VM_NREGS; r++) {
    const VMREG& v = env->regset[r];
    if (!v.ctx_valid || !bit_context(env, v)) continue;
    const CTXREG& c = env->ctxregs[r];
    // No newline here: the literal bytes below finish the row.
    test_print("%4u%4u%11lu%11lu%11lu%11lu%11lu%10lu%10lu%2x%3.02x%2u%12p%12p", r, c.seg_vec,
               static_cast<ul>(c.bit_index), static_cast<ul>(c.bit_count), static_cast<ul>(c.bit_final),
               static_cast<ul>(c.beg_index), static_cast<ul>(c.beg_count), static_cast<ul>(c.left_len),
               static_cast<ul>(c.right_len), c.unit_VRG, c.unpk_descr, c.phys_len,
               static_cast<const void*>(c.ptr_vhdr), static_cast<const void*>(c.ptr_data));
    const BYTE* l = c.bit_lit;
    // Prints the first nine of the twelve literal bytes, two hex digits each; a first byte of 5
    // appears as " 05".
    test_print("%3.02x%2.02x%2.02x%2.02x%2.02x%2.02x%2.02x%2.02x%2.02x\n", l[0], l[1], l[2], l[3], l[4], l[5], l[6],
               l[7], l[8]);
  }
}

// A generator not yet used has null vector pointers, since attach zeroes the connection; they
// print as 0.
REGNUM regnum_of(const VMREG* v) { return v ? v->regnum : 0; }

void dump_bgen(VM_ENV env) {
  const BGEN& g = env->bgen;
  test_print("\nBGEN DATA - CONNECTION %u\n", env->dbcnum);
  test_print("%4.4s%4.4s%4.4s%11.11s%11.11s%11.11s%11.11s%11.11s%12.12s%3.3s%3.3s%s\n", "root", "seg", "dst",
             "startndx", "priorbits", "prior1s", "currbits", "curr1s", "genp", "pk", "RG", "/len");
  test_print("%4u%4u%4u%11lu%11lu%11lu%11lu%11lu%12p%3x%3x %lu\n", regnum_of(g.root_vec), regnum_of(g.seg_vec),
             regnum_of(g.target_vec), static_cast<ul>(g.head_bits), static_cast<ul>(g.prior_bits),
             static_cast<ul>(g.prior_ones), static_cast<ul>(g.curr_bits), static_cast<ul>(g.curr_ones),
             static_cast<const void*>(g.genp), g.pack_buffer, g.cbne_SRG, static_cast<ul>(g.cbne_len));
  test_print("\n\n");
}

}  // namespace

void vm_ver() { tst_verline("VM"); }

void vm_dump() {
  if (vdata.attach_cnt == 0) {
    test_print("VM not attached\n");
    return;
  }
  // Detach leaves holes in the table, so every slot is visited: with 0 and 2 attached and 1 gone,
  // the scan must pass the empty slot to reach 2.
  for (UINT i = 0; i < VM_MAXCONN; i++) {
    VM_ENV env = vdata.sesstbl[i];
    if (!env) continue;
    dump_registers(env);
    dump_contexts(env);
    dump_bit_contexts(env);
    dump_bgen(env);
  }
}
