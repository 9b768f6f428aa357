// The vector manager's global and per-connection data: start-up, mount
// (a new database gets its boot vector and root here), dismount, connections
// with their registers, temporaries, block cache and buffers.
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "engine/mm/mm.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmem.h"
#include "engine/tst/tmutex.h"
#include "engine/tst/tnt.h"
#include "engine/vm/vmint.h"

VDATA vdata;

namespace {

constexpr UINT max_tvc_elts[14] = {0, 127, 127, 63, 63, 31, 31, 15, 15, 7, 7, 3, 3, 1};
constexpr uint64_t BIGBUF_ROUND = 8192;
// Cache pages a lent big buffer keeps unreferenced, from later lends and
// connections too: what its borrower's work binds beside it (an index
// build of any size, some ten pages).
constexpr UINT BIGBUF_KEEP_PAGES = 16;

uint64_t (*memavail_fn)() = nullptr;

// The crash-report hooks found at start-up, given back at shutdown.
crash_hooks saved_hooks;

uint64_t machine_memavail() {
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long psize = sysconf(_SC_PAGESIZE);
  return pages > 0 && psize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(psize) : 0;
}

VM_ENV env_checked(UINT dbcnum, const char* who) {
  if (dbcnum >= VM_MAXCONN) cor::error("%s(): out of range: %u\n", who, dbcnum);
  VM_ENV env = vdata.sesstbl[dbcnum];
  if (!env) cor::error("%s(): no CONNECTION\n", who);
  return env;
}

VMREG* reg(VM_ENV env, REGNUM r) { return env->regset + r; }

uint64_t round_up(uint64_t n, uint64_t to) { return (n + to - 1) / to * to; }

// A register of its own, as the mount registers are: no table around it.
void mount_register(VMREG* v, REGNUM regnum, REGNUM parent, POOL pool) {
  *v = VMREG{};
  v->regnum = regnum;
  v->parent = parent;
  v->elt = 1;
  v->pool = pool;
  v->inuse = 1;
  v->nexthash = ~REGNUM{0};
  v->vtype = CMPND_TYPE;
  v->eltsiz = 8;
}

// A database without a root: the boot vector at its fixed place, naming a
// root of VM_ROOT_ELTS elements with the lowest accepted version, committed.
void create_root() {
  VMREG* boot = &vdata.mntset[1];
  VMREG* root = &vdata.mntset[2];
  mount_register(boot, 1, 0, DEFAULT_POOL);
  boot->physlen = boot->elt_count = 1;
  boot->vflag = ZERO_VFLAG | NOADDR_VFLAG;
  newblk(boot, vec_blkbytes(1, 8));
  if (boot->vframe != rootframe() || boot->voffs != rootoffset())
    cor::error("vec_mount(): BOOT vector misplaced: FRAME: %u offset: %u\n", boot->vframe, boot->voffs);
  boot->vflag = 0;
  mount_register(root, 2, 1, DEFAULT_POOL);
  root->physlen = root->elt_count = VM_ROOT_ELTS;
  root->vflag = ZERO_VFLAG;
  VHDR* h = newblk(root, vec_blkbytes(VM_ROOT_ELTS, 8));
  reinterpret_cast<uint32_t*>(h)[1] = VM_ROOT_VERSION;
  root->vflag = DIRTY_VFLAG;
  freeaddr(root);
  putcmpelt(boot, 1, uelt_child(root->vframe, root->voffs, CMPND_TYPE));
  snapshot(1);
}

void dismount_crash(UINT crashf) {
  if (vdata.attach_cnt) cor::error("vec_dismount_crash(): CONNECTIONs remain\n");
  VMREG* temproot = &vdata.mntset[3];
  VMREG* root = &vdata.mntset[2];
  SORTWORK4 list[VM_TEMPROOT_ELTS + 1];
  UINT n = 0;
  for (PELT j = 1; j <= VM_TEMPROOT_ELTS; j++) {
    UELT e{getcmpelt(temproot, j)};
    if (e.etype()) list[n++] = SORTWORK4{e.offset(), e.frame()};
  }
  UELT e{getcmpelt(root, 1)};
  if (e.etype()) list[n++] = SORTWORK4{e.offset(), e.frame()};
  vec_removeblks(list, n);
  vec_zero(root, 1);
  temproot->inuse = 0;
  root->inuse = 0;
  freeaddr(&vdata.mntset[1]);
  vdata.mntset[1].inuse = 0;
  if (crashf)
    mm_crash();
  else
    mm_dismount();
  vdata.mountedf = 0;
}

// Makes the register a zero-filled compound vector of elts elements in the
// temporary pool (left addressed).
void temp_compound(CVID v, PELT elts) {
  v->vflag |= ZERO_VFLAG;
  v->pool = TEMPVEC_POOL;
  vec_create(v, CMPND_TYPE, elts, 8);
}

// Unaddresses, removes and releases one of the connection's own vectors.
void drop_own(CVID v) {
  vec_unpin(v);
  vec_remove(v, 2);
  v->inuse--;
}

UINT tvc_class(CVID vec) { return size(vec_blkbytes(vec->physlen, vec->eltsiz)); }

}  // namespace

bool vec_temp_block(CVID vec) {
  // A fetched register takes its parent's pool, whatever pool its block
  // came from (a vector moved into a temporary); only the block's frame
  // tells. A frame whose header is not resident is not taken for one.
  const FHDR* fh = resident_fhdr(vec->vframe);
  return fh && fh->m.boffs[0] == TEMPVEC_POOL;
}

namespace {

}  // namespace

void vec_set_memavail_hook(uint64_t (*fn)()) { memavail_fn = fn; }

int vec_startup() {
  if (mm_startup() == 0) cor::error("vec_startup(): mm_startup() failure\n");
  vdata.rootver = 0;
  vdata.hashtbl_offs = VM_HASHTBL_OFFS;
  vdata.attach_cnt = 0;
  vdata.cpu_cnt = cor_cpucnt_nt();
  vdata.dbg_dbcnum.store(VM_NOCONN, std::memory_order_relaxed);
  vdata.startedf = 1;
  vdata.mountedf = 0;
  vdata.vmemlim = cor_vmemlim;
  UINT limmb = static_cast<UINT>(vdata.vmemlim >> 20);
  if (limmb) {
    UINT usedmb = static_cast<UINT>(cor_mapmem_total() >> 20);
    test_print("STARTUP: VMEM: %u MB limit with %u MB in-use (%u%%)\n", limmb, usedmb,
               (usedmb * 1000 / limmb + 5) / 10);
  }
  for (UINT i = 0; i < VM_MAXCONN; i++) vdata.sesstbl[i] = nullptr;
  saved_hooks = tst_hooks;
  tst_hooks.ver[VER_VM] = vm_ver;
  tst_hooks.vm_dump = vm_dump;
  tst_hooks.getdbcnum = vec_getdbcnum;
  return 0;
}

void vec_shutdown() {
  mm_shutdown();
  vdata.startedf = 0;
  tst_hooks.ver[VER_VM] = saved_hooks.ver[VER_VM];
  tst_hooks.vm_dump = saved_hooks.vm_dump;
  tst_hooks.getdbcnum = saved_hooks.getdbcnum;
}

int vec_mount(const char* dpath) {
  vdata.dbg_dbcnum.store(VM_NOCONN, std::memory_order_relaxed);
  for (VMREG& r : vdata.mntset) r = VMREG{};
  int st = mm_mount(dpath);
  if (st < 0) return st;
  // 1: a new database; 0: one whose first mount died before its first
  // checkpoint. Neither has a root yet.
  bool created = st <= 1;
  if (created) create_root();

  VMREG* boot = &vdata.mntset[1];
  mount_register(boot, 1, 0, DEFAULT_POOL);
  boot->physlen = boot->elt_count = 1;
  boot->vframe = rootframe();
  boot->voffs = rootoffset();
  vdata.mountedf = 1;
  getaddr(boot);

  VMREG* root = &vdata.mntset[2];
  mount_register(root, 2, 1, DEFAULT_POOL);
  UELT e{getcmpelt(boot, 1)};
  if (!e.etype()) cor::error("vec_mount(): no ROOT: %#llx\n", static_cast<unsigned long long>(e.ueltval));
  root->vframe = e.frame();
  root->voffs = e.offset();
  VHDR h{getvhdr(root)};
  root->physlen = h.length();
  root->elt_count = h.length();
  vec_zero(root, 1);

  VMREG* temproot = &vdata.mntset[3];
  mount_register(temproot, 3, 2, TEMPVEC_POOL);
  temproot->vflag = ZERO_VFLAG | NOADDR_VFLAG;
  temproot->physlen = temproot->elt_count = VM_TEMPROOT_ELTS;
  newblk(temproot, vec_blkbytes(VM_TEMPROOT_ELTS, 8));
  temproot->vflag = 0;
  putcmpelt(root, 1, uelt_child(temproot->vframe, temproot->voffs, CMPND_TYPE));

  VHDR* rh = getaddr(root);
  vdata.rootver = reinterpret_cast<const uint32_t*>(rh)[1] + 1;
  freeaddr(root);
  if (vdata.rootver <= 2) cor::error("vec_mount(): old ROOT detected: %u\n", vdata.rootver);
  return created ? 0 : st;
}

void vec_dismount() { dismount_crash(0); }

void vec_crash() { dismount_crash(1); }

UINT vec_attach() {
  CorMutexGuard g(VM_CONNMUT);
  UINT dbcnum = 0;
  while (dbcnum < VM_MAXCONN && vdata.sesstbl[dbcnum]) dbcnum++;
  if (dbcnum == VM_MAXCONN) return VM_NOSLOT;
  // The session's memory first: where the cache cannot spare it the attach
  // is refused with nothing taken, and the sessions at work keep theirs.
  // Each session at work pins a page or two of the cache now and then.
  const UINT reserve = 8 + std::atomic_ref<UINT>(vdata.attach_cnt).load() * 3 / 2;
  void* mem[] = {mm_trymalloc(sizeof(vm_env), reserve), mm_trymalloc(VM_REGAREA, reserve),
                 mm_trymalloc(VM_DATASIZE, reserve), mm_trymalloc(VM_SORTSIZ * 8, reserve),
                 mm_trymalloc(VM_REMBUFSIZ * sizeof(SORTWORK4), reserve)};
  bool refused = false;
  for (void* m : mem) refused = refused || m == nullptr;
  if (refused) {
    for (void* m : mem)
      if (m != nullptr) mm_free(m);
    return VM_NOMEMORY;
  }
  auto* env = static_cast<VM_ENV>(mem[0]);
  std::memset(env, 0, sizeof(vm_env));
  vdata.sesstbl[dbcnum] = env;
  std::atomic_ref<UINT>(vdata.attach_cnt).fetch_add(1);
  env->dbcnum = dbcnum;
  env->regs = static_cast<char*>(mem[1]);
  auto start = (reinterpret_cast<uintptr_t>(env->regs) + 255) & ~uintptr_t{255};
  char* area = env->regs + (start - reinterpret_cast<uintptr_t>(env->regs));
  std::memset(area, 0, VM_HASHTBL_OFFS + (VM_NBUCKETS + 1) * sizeof(REGNUM));
  env->regset = reinterpret_cast<VMREG*>(area);
  env->ctxregs = reinterpret_cast<CTXREG*>(area + VM_NREGS * sizeof(VMREG));
  env->hashtbl = reinterpret_cast<REGNUM*>(area + vdata.hashtbl_offs);
  for (REGNUM r = 0; r < VM_NREGS; r++) {
    VMREG* v = reg(env, r);
    v->regnum = r;
    v->dbcnum = dbcnum;
    v->ctxreg = env->ctxregs + r;
    env->ctxregs[r].base_vec = v;
    v->nexthash = r >= VM_FIRSTREG && r + 1 < VM_NREGS ? r + 1 : 0;
  }
  *freehead_of(env->regset) = VM_FIRSTREG;

  // The mount registers, each with this table's own numbers.
  for (REGNUM r = 1; r <= 3; r++) {
    VMREG* v = reg(env, r);
    *v = vdata.mntset[r];
    v->xrefs = 0;
    v->nexthash = 0;
    v->dbcnum = dbcnum;
    v->ctxreg = env->ctxregs + r;
    v->vflag = 0;
    if (r > 1) reg_hash(v);
  }
  getaddr(reg(env, 1));

  VID tv = vec_get1(reg(env, 3), dbcnum + 1);
  temp_compound(tv, VM_TEMPVEC_ELTS);
  env->tempcount = 1;
  env->tempreg = tv->regnum;
  VID cp = vec_get1(tv, 1);
  temp_compound(cp, VM_TVC_CLASSES);
  env->tv_cache[0] = cp->regnum;
  for (UINT k = 1; k <= VM_TVC_CLASSES; k++) {
    VID cv = vec_get1(cp, k);
    temp_compound(cv, max_tvc_elts[k]);
    env->tv_cache[k] = cv->regnum;
  }

  env->vec_sel = ~UINT{0};
  env->vecbytes = static_cast<BYTE*>(mem[2]);
  env->bgen.reg0 = env->regset;
  env->bgen.genbuf = env->vecbytes;
  env->sortbuf = mem[3];
  env->sortsiz = VM_SORTSIZ;
  env->rembuf = static_cast<SORTWORK4*>(mem[4]);
  env->rembufsiz = VM_REMBUFSIZ;
  return dbcnum;
}

void vec_detach(UINT dbcnum) {
  if (dbcnum >= VM_MAXCONN) cor::error("vec_detach(): out of range: %u\n", dbcnum);
  VM_ENV env = vdata.sesstbl[dbcnum];
  if (!env) cor::error("vec_detach(): no CONNECTION: %u\n", dbcnum);
  if (env->bigbuf) cor::error("vec_detach(): BIG buffer still allocated\n");
  CorMutexGuard g(VM_CONNMUT);
  std::atomic_ref<UINT>(vdata.attach_cnt).fetch_sub(1);
  if (env->dfmary) mm_free(env->dfmary);
  if (env->auxbuf) mm_free(env->auxbuf);
  mm_free(env->vecbytes);
  mm_free(env->sortbuf);
  env->sortsiz = 0;
  // A full cache takes nothing more: the blocks below go back to the page
  // manager.
  for (UINT k = 0; k <= VM_TVC_CLASSES; k++) env->tvc_elts[k] = max_tvc_elts[k];
  for (UINT k = VM_TVC_CLASSES; k + 1 > 0; k--) {
    drop_own(reg(env, env->tv_cache[k]));
    env->tv_cache[k] = 0;
  }
  drop_own(reg(env, env->tempreg));
  reg(env, 3)->inuse--;
  reg(env, 2)->inuse--;
  mm_free(env->rembuf);
  env->rembufsiz = 0;
  freeaddr(reg(env, 1));
  reg(env, 1)->inuse--;
  mm_free(env->regs);
  mm_free(env);
  vdata.sesstbl[dbcnum] = nullptr;
}

UINT vec_getdbcnum() {
  // Read without the connection mutex while other threads attach and detach.
  if (std::atomic_ref<UINT>(vdata.attach_cnt).load(std::memory_order_relaxed) == 0) return VM_NOCONN;
  uintptr_t k = corkey_get(0);
  return k == 0 ? VM_NOCONN : static_cast<UINT>(k - 1);
}

void vec_set_user(UINT dbcnum) {
  if (dbcnum > VM_NOCONN) cor::error("vec_set_user(): out of range: %u\n", dbcnum);
  vdata.dbg_dbcnum.store(dbcnum, std::memory_order_relaxed);
}

VID vec_getroot(UINT dbcnum) { return reg(env_checked(dbcnum, "vec_getroot"), 2); }
VID vec_reg0(UINT dbcnum) { return vdata.sesstbl[dbcnum]->regset; }
NCLK* vec_ruse(UINT dbcnum) { return &vdata.sesstbl[dbcnum]->ruse; }
BGEN* vec_bgen(UINT dbcnum) { return &vdata.sesstbl[dbcnum]->bgen; }
BYTE* vec_datapage(UINT dbcnum) { return vdata.sesstbl[dbcnum]->vecbytes; }
UINT vec_datasize() { return VM_DATASIZE; }

void vec_nclkinit(UINT dbcnum) {
  if (dbcnum >= VM_MAXCONN) cor::error("vec_nclkinit(): out of range: %u\n", dbcnum);
  vdata.sesstbl[dbcnum]->ruse = NCLK{};
}

void* vec_auxbuf(UINT dbcnum, UINT* auxsizp) {
  VM_ENV env = vdata.sesstbl[dbcnum];
  if (!env->auxbuf) env->auxbuf = mm_malloc(VM_SORTSIZ * 8);
  *auxsizp = env->sortsiz;
  return env->auxbuf;
}

void* vec_sortbuf(UINT dbcnum, UINT* sortsizp) {
  VM_ENV env = vdata.sesstbl[dbcnum];
  *sortsizp = env->sortsiz;
  return env->sortbuf;
}

void* vec_dfm(UINT dbcnum, UINT bytes) {
  VM_ENV env = vdata.sesstbl[dbcnum];
  if (!env->dfmary) env->dfmary = mm_malloc(bytes);
  return env->dfmary;
}

SORTWORK4* vec_rembuf(UINT dbcnum, UINT* remsizp) {
  VM_ENV env = vdata.sesstbl[dbcnum];
  *remsizp = env->rembufsiz;
  return env->rembuf;
}

void* vec_bigbuf(UINT dbcnum, UINT* bigbufsizp) {
  VM_ENV env = vdata.sesstbl[dbcnum];
  if (bigbufsizp) *bigbufsizp = env->bigbufsiz;
  return env->bigbuf;
}

UBINT vec_bigbuf_avail() {
  // No limit set: everything; a limit already passed: nothing.
  if (vdata.vmemlim == 0) return ~UBINT{0};
  UBINT mapped = cor_mapmem_total();
  return mapped >= vdata.vmemlim ? 0 : (vdata.vmemlim - mapped) / 8;
}

void vec_bigbuf_alloc(UINT dbcnum, UBINT elts) {
  VM_ENV env = vdata.sesstbl[dbcnum];
  if (env->bigbuf) cor::error("vec_bigbuf_alloc(): BIG buffer inuse\n");
  uint64_t maxbuf = uint64_t{mm_maxbuf()} << 20;
  uint64_t req;
  if (elts > (UBINT{1} << 34)) {
    req = BIGBUF_ROUND;
  } else {
    req = elts * 8 + 16;
    if (maxbuf >= req) {
      // Lent from the cache only whole and only beside the pages its
      // borrower's work still binds; else ordinary memory of the same size,
      // so the work runs in the batches a roomy cache gives it.
      if (void* p = bflend(req, BIGBUF_KEEP_PAGES)) {
        env->bigbuf = p;
        env->bigbufmemf = 1;
        env->bigbufsiz = static_cast<UINT>(req / 8);
        return;
      }
      uint64_t avail = memavail_fn ? memavail_fn() : machine_memavail();
      if (void* p = req <= avail ? cor_mapmem_nt(COR_MAP_TOLERANT, req) : nullptr) {
        env->bigbuf = p;
        env->bigbufmemf = 2;
        env->bigbufsiz = static_cast<UINT>(req / 8);
        return;
      }
      size_t act = 0;
      env->bigbuf = bfalloc(req, &act);
      env->bigbufmemf = 1;
      env->bigbufsiz = static_cast<UINT>(act / 8);
      return;
    }
    req = round_up(req, BIGBUF_ROUND);
  }
  while (req > maxbuf) {
    // Mapping reserves nothing here: a buffer above what the machine has
    // would get the process killed once touched, so it counts as refused.
    uint64_t avail = memavail_fn ? memavail_fn() : machine_memavail();
    void* p = req <= avail ? cor_mapmem_nt(COR_MAP_TOLERANT, req) : nullptr;
    if (p) {
      env->bigbuf = p;
      env->bigbufmemf = 2;
      env->bigbufsiz = static_cast<UINT>(req / 8);
      return;
    }
    req = round_up(req / 2, BIGBUF_ROUND);
  }
  size_t act = 0;
  env->bigbuf = bfalloc(req, &act);
  env->bigbufmemf = 1;
  env->bigbufsiz = static_cast<UINT>(act / 8);
}

void vec_bigbuf_free(UINT dbcnum) {
  VM_ENV env = vdata.sesstbl[dbcnum];
  if (!env->bigbuf) cor::error("vec_bigbuf_free(): BIG buffer not inuse\n");
  if (env->bigbufmemf == 1)
    mm_free(env->bigbuf);
  else
    cor_unmapmem_nt(env->bigbuf, uint64_t{env->bigbufsiz} * 8);
  env->bigbuf = nullptr;
  env->bigbufsiz = 0;
  env->bigbufmemf = 0;
}

VID vec_newtemp(UINT* ndx2cnt) {
  VM_ENV env = env_checked(*ndx2cnt, "vec_newtemp");
  *ndx2cnt = ++env->tempcount;
  return reg(env, env->tempreg);
}

void vec_oldtemp(UINT dbcnum) {
  VM_ENV env = env_checked(dbcnum, "vec_oldtemp");
  if (env->tempcount <= 1) cor::error("vec_oldtemp(): no temporary in use\n");
  env->tempcount--;
}

VID vec_gettemp(UINT dbcnum) {
  UINT n = dbcnum;
  VID tv = vec_newtemp(&n);
  if (tv->elt_count < n) {
    vec_unpin(tv);
    PELT have = static_cast<PELT>(tv->elt_count);
    insertpelt(tv, have + 1, n + 1 - have);
  }
  return vec_get1(tv, n);
}

void vec_freetemp(CVID vec) {
  VM_ENV env = env_of(vec);
  // Only the last one taken: a count lowered for another would hand a held
  // temporary out again.
  if (vec->parent != env->tempreg || vec->elt != env->tempcount || env->tempcount <= 1)
    cor::error("vec_freetemp(): REGNUM: %u is not the last temporary: elt %u of %u\n", vec->regnum, vec->elt,
               env->tempcount);
  vec_oldtemp(vec->dbcnum);
  vec_unpin(vec);
  vec_remove(vec, 2);
  // An empty register leaves its element alone: a block that its holder
  // removed without clearing it must not be named (and freed) again.
  vec_putelt(reg(env, env->tempreg), vec->elt, UELT{0});
  vec->inuse--;
  vec->vflag = 0;
}

UINT vec_gettvcvec(CVID vec, UINT bsiz, UINT reused) {
  if (reused) return 1;
  VM_ENV env = env_of(vec);
  if (bsiz < 1 || bsiz > VM_TVC_CLASSES || env->tvc_elts[bsiz] == 0) return 0;
  PELT n = env->tvc_elts[bsiz]--;
  VMREG* cache = reg(env, env->tv_cache[bsiz]);
  if (VMREG* held = reg_lookup(env->regset, cache->regnum, n)) {
    vec->vframe = held->vframe;
    vec->voffs = held->voffs;
    vec->vpage = held->vpage;
    held->vtype = ATOMIC_TYPE;
    held->vvalue = 0;
  } else {
    UELT e{getcmpelt(cache, n)};
    vec->vframe = e.frame();
    vec->voffs = e.offset();
    vec->vpage = 0;
  }
  vec->xrefs = 0;
  vec_putelt(cache, n, UELT{0});
  return 1;
}

UINT vec_puttvcvec(CVID vec) {
  if (vec->vtype > 8 || !vec_temp_block(vec)) return 1;
  UINT c = tvc_class(vec);
  VM_ENV env = env_of(vec);
  if (c > VM_TVC_CLASSES || env->tvc_elts[c] >= max_tvc_elts[c]) return 1;
  PELT n = ++env->tvc_elts[c];
  VMREG* cache = reg(env, env->tv_cache[c]);
  VID k = vec_get1(cache, n);
  vec_takeblock(k, vec);
  vec_putelt(cache, n, uelt_child(vec->vframe, vec->voffs, vec->vtype));
  k->inuse--;
  return 0;
}
