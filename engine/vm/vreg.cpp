// Registers: fetching the register of a compound vector's element through
// the connection's hash table, re-reading, freeing and freeing a family.
#include "engine/tst/terror.h"
#include "engine/vm/vmint.h"

namespace {

constexpr UINT INHERIT_VFLAGS = PINKID_VFLAG | SMALLSEG_VFLAG | REREAD_VFLAG;

// Loads the register from its parent's element.
void load(CVID v) {
  UELT e{getcmpelt(parent_of(v), v->elt)};
  if (e.etype()) {
    v->voffs = e.offset();
    v->vframe = e.frame();
    VHDR h{getvhdr(v)};
    v->physlen = h.length();
    v->vtype = static_cast<VTYPE>(h.type());
    v->eltsiz = 1u << h.elt_siz();
    v->elt_count = v->vtype == CMPND_TYPE ? h.length() : 0;
    v->vvalue = 0;
  } else {
    v->vtype = ATOMIC_TYPE;
    v->vvalue = e.ueltval;
    v->physlen = 0;
    v->elt_count = 0;
    v->vframe = 0;
    v->voffs = 0;
  }
}

void unhash(VMREG* base, CVID v) {
  REGNUM* link = &hash_of(base)[bucket_of(v->parent, v->elt)];
  while (*link && *link != v->regnum) link = &base[*link].nexthash;
  if (*link != v->regnum)
    cor::error("vec_freereg(): REGNUM: %u not hashed (%u,%u)\n", v->regnum, v->parent, v->elt);
  *link = v->nexthash;
}

void release(VMREG* base, CVID v) {
  if (v->xrefs) cor::error("vec_freereg(): REGNUM: %u still addressed: %u\n", v->regnum, v->xrefs);
  unhash(base, v);
  REGNUM* head = freehead_of(base);
  v->nexthash = *head;
  *head = v->regnum;
  v->elt = 0;
  v->vflag = 0;
  v->elt_count = 0;
  v->ctx_valid = 0;
  v->inuse = 0;
}

// Every cached register goes back to the free list at once, except the
// ancestors of a register in use: its parent number must keep naming them.
void reclaim(VMREG* base) {
  bool keep[VM_NREGS] = {};
  for (REGNUM r = VM_FIRSTREG; r < VM_NREGS; r++) {
    if (base[r].elt == 0 || base[r].inuse == 0) continue;
    for (REGNUM p = base[r].parent; p >= VM_FIRSTREG && !keep[p]; p = base[p].parent) keep[p] = true;
  }
  for (REGNUM r = VM_FIRSTREG; r < VM_NREGS; r++) {
    VMREG* v = base + r;
    if (v->inuse == 0 && v->elt != 0 && !keep[r]) release(base, v);
  }
}

}  // namespace

VMREG* reg_lookup(VMREG* base, REGNUM parent, PELT elt) {
  for (REGNUM r = hash_of(base)[bucket_of(parent, elt)]; r; r = base[r].nexthash)
    if (base[r].parent == parent && base[r].elt == elt) return base + r;
  return nullptr;
}

void reg_hash(VMREG* v) {
  REGNUM* head = &hash_of(reg_base(v))[bucket_of(v->parent, v->elt)];
  v->nexthash = *head;
  *head = v->regnum;
}

VID vec_get1(CVID vec, PELT elt) {
  if (elt == 0) cor::error("vec_get(): REGNUM: %u elt=0\n", vec->regnum);
  VMREG* base = reg_base(vec);
  UINT pflags = vec->vflag;
  vec->vflag = (pflags & ~PINKID_VFLAG) | KIDS_VFLAG;
  UINT passed = pflags & INHERIT_VFLAGS;
  VMREG* kid = reg_lookup(base, vec->regnum, elt);
  if (kid) {
    kid->pool = vec->pool;
    kid->inuse++;
    kid->vflag |= passed;
    if (kid->xrefs == 0 && (pflags & REREAD_VFLAG)) {
      load(kid);
    } else if (pflags & PINKID_VFLAG) {
      if (kid->vtype != ATOMIC_TYPE) getaddr(kid);
      kid->vflag &= ~PINKID_VFLAG;
    }
    return kid;
  }
  REGNUM* head = freehead_of(base);
  if (!*head) reclaim(base);
  if (!*head) cor::error("vec_get1(): no free REGISTER: REGNUM: %u elt=%u\n", vec->regnum, elt);
  kid = base + *head;
  *head = kid->nexthash;
  kid->parent = vec->regnum;
  kid->elt = elt;
  kid->vflag = passed;
  kid->pool = vec->pool;
  kid->inuse = 1;
  kid->vpage = 0;
  kid->xrefs = 0;
  kid->otype = ATOMIC_TYPE;
  reg_hash(kid);
  load(kid);
  return kid;
}

void vec_reget1(CVID vec) { load(vec); }

bool vec_haskid(CVID vec, PELT elt) {
  // Every child register is made by vec_get1, which marks its parent.
  return (vec->vflag & KIDS_VFLAG) && reg_lookup(reg_base(vec), vec->regnum, elt) != nullptr;
}

void vec_freereg(CVID vec) {
  if (vec->regnum < VM_FIRSTREG) cor::error("vec_freereg(): fixed REGNUM: %u\n", vec->regnum);
  release(reg_base(vec), vec);
}

void vec_freefamily(CVID vec, PELT elt) {
  if (!(vec->vflag & KIDS_VFLAG)) return;
  VMREG* base = reg_base(vec);
  auto free_kid = [&](VMREG* kid) {
    if (kid->regnum < VM_FIRSTREG) cor::error("vec_freereg(): fixed REGNUM: %u\n", kid->regnum);
    if (kid->vtype > 8) vec_freefamily(kid, 1);
    vec_freereg(kid);
  };
  if (uint64_t{vec->physlen} < uint64_t{elt} + 256) {
    for (PELT j = elt; j <= vec->physlen; j++)
      if (VMREG* kid = reg_lookup(base, vec->regnum, j)) free_kid(kid);
  } else {
    for (REGNUM r = 1; r < VM_NREGS; r++)
      if (base[r].elt != 0 && base[r].parent == vec->regnum && base[r].elt >= elt) free_kid(base + r);
  }
  if (elt == 1) vec->vflag &= ~KIDS_VFLAG;
}
