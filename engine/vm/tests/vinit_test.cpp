/*
 * Checks the vector layer's life cycle: what a first mount writes, how mounts survive kills or
 * refuse a database, and how connections, temporaries, cached blocks and big buffers are taken and
 * given back. Tests start from the fixture's mounted database and its attached connection conn_,
 * so those that mount for themselves detach and dismount first. Outcomes are read from the shared
 * vdata and mdata, from register fields and from the database file. Counts taken before a step are
 * compared afterwards to show that nothing stays lent or mapped.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <barrier>
#include <thread>

#include <gtest/gtest.h>

#include "engine/fs/pops.h"
#include "engine/tst/harness/iofault.h"
#include "engine/tst/tmem.h"
#include "engine/vm/tests/vm_fixture.h"

namespace {

class VinitTest : public VmTest {
 protected:
  // Reads a vector header straight from its page, without a register; voffs counts 16-byte units,
  // so offset 2 is byte 32. Both header words are copied before the unpin, while the page is still
  // held. The second word lands in last_word2_, which the next call overwrites, so check it first.
  static VHDR header_at(FRAME f, UINT voffs) {
    PAGE p = findframe(f, 0);
    VHDR h{*reinterpret_cast<const uint32_t*>(mdata->pagetable[p] + voffs * 16)};
    uint32_t word2 = reinterpret_cast<const uint32_t*>(mdata->pagetable[p] + voffs * 16)[1];
    unpin(p);
    last_word2_ = word2;
    return h;
  }
  // The order matters: vec_dismount() is fatal while a connection remains.
  void unmount() {
    vec_detach(conn_);
    vec_dismount();
  }
  // Sums the lent counts of all pages, numbered from 1, so that equal sums before and after show
  // every loan returned.
  static UINT lent_pages() {
    UINT n = 0;
    for (PAGE p = 1; p <= mdata->pagecount; p++) n += pxrefs_lent(ctl(p).pxrefs);
    return n;
  }
  static inline uint32_t last_word2_ = 0;
};

// Follows the chain a new database starts with: boot's only element leads to the root, and the
// root's element 1 to the temporary-vector root. Element 2 is still 0, free for the layer above.
TEST_F(VinitTest, NewDatabaseGetsBootRootAndVersion) {
  VHDR boot = header_at(rootframe(), rootoffset());
  EXPECT_EQ(boot.type(), CMPND_TYPE);
  EXPECT_EQ(boot.length(), 1u);
  EXPECT_EQ(boot.elt_siz(), 3u);
  UELT e{getpelt_novec(rootframe(), rootoffset(), 1)};
  ASSERT_EQ(e.etype(), 1u);
  EXPECT_EQ(e.ctype(), 1u);
  VHDR rh = header_at(e.frame(), e.offset());
  EXPECT_EQ(rh.type(), CMPND_TYPE);
  EXPECT_EQ(rh.length(), VM_ROOT_ELTS);
  EXPECT_EQ(last_word2_, VM_ROOT_VERSION);
  EXPECT_EQ(vdata.rootver, VM_ROOT_VERSION + 1);
  EXPECT_EQ(getpelt_novec(e.frame(), e.offset(), 2), 0u);
  UELT t{getpelt_novec(e.frame(), e.offset(), 1)};
  ASSERT_EQ(t.etype(), 1u);
  EXPECT_EQ(header_at(t.frame(), t.offset()).length(), VM_TEMPROOT_ELTS);

  // The column layer's element survives a dismount; the root stays put.
  VID col = vec_get1(root(), 2);
  vec_atomic(col, 12345);
  col->inuse--;
  FRAME rf = root()->vframe;
  UINT ro = root()->voffs;
  unmount();
  int fc = vec_mount(path_.c_str());
  EXPECT_GT(fc, 0);
  EXPECT_GE(fc, 2);
  // No connection is attached after this mount, so the root is read through the mount's own
  // register 2.
  EXPECT_EQ(vdata.mntset[2].vframe, rf);
  EXPECT_EQ(vdata.mntset[2].voffs, ro);
  EXPECT_EQ(getcmpelt(&vdata.mntset[2], 2), 12345u);
  vec_dismount();
}

// Puts 1 in the root header's second word, where the version is kept. DIRTY is set while the page
// is still addressed, so the change reaches the file at the dismount. The message says 2 because
// rootver is the stored version plus one.
TEST_F(VinitTest, OldRootIsFatal) {
  VHDR* h = getaddr(root());
  reinterpret_cast<uint32_t*>(h)[1] = 1;
  root()->vflag |= DIRTY_VFLAG;
  freeaddr(root());
  unmount();
  EXPECT_FATAL(vec_mount(path_.c_str()), "vec_mount\\(\\): old ROOT detected: 2");
}

TEST_F(VinitTest, FirstMountKilledAnywhereMountsAfterwards) {
  unmount();
  std::string db = dir_.file("first.N00");
  bool finished = false;
  // Moves the fault one step further each round, crashing at the chosen point for odd numbers and
  // after it for even ones. A child that exits with 0 got through the whole mount, which ends the
  // loop; the bound of 40 only stops a run that never gets there. The database is created anew
  // each time, so that every round tests a first mount.
  for (uint64_t at = 1; !finished && at < 40; at++) {
    SCOPED_TRACE(at);
    create_database(db);
    int rc = crash_fork([&] {
      fs_set_io_hook(iofault_hook);
      IoPlan plan;
      plan.at = at;
      plan.fault = (at & 1) ? IoFault::crash : IoFault::crash_after;
      iofault_arm(plan);
      vec_mount(db.c_str());
      _exit(0);
    });
    ASSERT_TRUE(rc == 0 || rc == IOF_CRASH_EXIT) << rc;
    finished = rc == 0;
    // The hook was set in the child alone, so this mount runs without faults on whatever the child
    // left.
    int st = vec_mount(db.c_str());
    ASSERT_GE(st, 0);
    EXPECT_EQ(vdata.rootver, VM_ROOT_VERSION + 1);
    vec_dismount();
  }
  EXPECT_TRUE(finished);
  // Killed outright at random moments of the first mount.
  for (useconds_t delay : {0u, 2000u, 8000u, 30000u}) {
    create_database(db);
    int rc = crash_fork([&] {
      // The killer sleeps beside the mount, and pause() keeps the child alive if the mount wins
      // the race. Either way the child ends by the signal, so the result is 128 + 9 = 137 for
      // every delay.
      std::thread([delay] {
        usleep(delay);
        kill(getpid(), SIGKILL);
      }).detach();
      vec_mount(db.c_str());
      pause();
    });
    EXPECT_EQ(rc, 128 + SIGKILL);
    ASSERT_GE(vec_mount(db.c_str()), 0) << delay;
    vec_dismount();
  }
}

TEST_F(VinitTest, RefusedDatabaseGivesItsCodeUnchanged) {
  unmount();
  std::string db = dir_.file("bad.N00");
  create_database(db);
  std::string before = read_file(db);
  // Byte order is the first byte of the record-file manager's part.
  std::vector<uint64_t> mem(FM_RECSIZE / 8);
  auto* c = reinterpret_cast<wdbconfig*>(mem.data());
  std::memcpy(mem.data(), before.data(), FM_RECSIZE);
  c->fcnf.byte_order[0] = 0x4E;
  int fd = open(db.c_str(), O_WRONLY);
  ASSERT_EQ(pwrite(fd, c, FM_RECSIZE, 0), static_cast<ssize_t>(FM_RECSIZE));
  close(fd);
  // Read again after the damage, so the comparison shows that the refused mount itself wrote
  // nothing.
  std::string spoiled = read_file(db);
  EXPECT_EQ(vec_mount(db.c_str()), -1006);
  EXPECT_EQ(read_file(db), spoiled);
  EXPECT_EQ(vdata.mountedf, 0u);
}

TEST_F(VinitTest, ConnectionsFromThreadsUpToTheLimitGiveEverythingBack) {
  vec_detach(conn_);
  // Counted with no connection attached, the state the test must return to.
  UINT lent = lent_pages();
  constexpr int kThreads = 3;
  // The main thread is the fourth party. The first meeting lets it read got and the full table
  // while no thread changes them; the second lets the threads detach.
  std::barrier all(kThreads + 1);
  std::vector<std::vector<UINT>> got(kThreads);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; t++) {
    ts.emplace_back([&, t] {
      UINT slot = corthr_bind();
      // 3 threads of 43 tries make 129, which has to reach VM_MAXCONN for the total below to
      // match; refused tries return ~0 and are not kept.
      for (int i = 0; i < 43; i++) {
        UINT c = vec_attach();
        if (c != ~UINT{0}) got[t].push_back(c);
      }
      all.arrive_and_wait();  // every slot taken
      all.arrive_and_wait();  // checked
      for (UINT c : got[t]) vec_detach(c);
      corthr_free(slot);
    });
  }
  all.arrive_and_wait();
  size_t total = 0;
  for (auto& g : got) total += g.size();
  EXPECT_EQ(total, VM_MAXCONN);
  EXPECT_EQ(vdata.attach_cnt, VM_MAXCONN);
  EXPECT_EQ(vec_attach(), ~UINT{0});
  EXPECT_EQ(vdata.attach_cnt, VM_MAXCONN);
  all.arrive_and_wait();
  for (auto& t : ts) t.join();
  EXPECT_EQ(vdata.attach_cnt, 0u);
  EXPECT_EQ(lent_pages(), lent);
  EXPECT_EQ(vec_getdbcnum(), VM_NOCONN);
  vec_dismount();
}

TEST_F(VinitTest, TemporariesStackAndGrow) {
  VMREG* tv = base() + vdata.sesstbl[conn_]->tempreg;
  std::vector<VID> temps;
  for (int i = 0; i < 15; i++) {
    VID t = vec_gettemp(conn_);
    EXPECT_EQ(t->parent, tv->regnum);
    // Element 1 is already taken, so the 15 temporaries use elements 2 to 16. That is more than
    // the 15 the vector starts with, so it has to grow.
    EXPECT_EQ(t->elt, static_cast<PELT>(i + 2));
    EXPECT_EQ(t->vtype, ATOMIC_TYPE);
    temps.push_back(t);
  }
  EXPECT_EQ(tv->physlen, 17u);
  vec_create(temps.back(), MAP_TYPE, 100, 8);
  EXPECT_FATAL(vec_freetemp(temps[3]), "vec_freetemp\\(\\): REGNUM: .* is not the last temporary");
  // Temporaries form a stack and must be freed last first.
  for (size_t i = temps.size(); i-- > 0;) vec_freetemp(temps[i]);
  EXPECT_EQ(vdata.sesstbl[conn_]->tempcount, 1u);
  EXPECT_EQ(getcmpelt(tv, 16), 0u);
}

TEST_F(VinitTest, BlockCacheRecyclesTemporaryBlocks) {
  VM_ENV env = vdata.sesstbl[conn_];
  VID t = vec_gettemp(conn_);
  // 64 KiB: class 13, whose cache holds one block.
  vec_create(t, MAP_TYPE, (65536 - 8) / 8, 8);
  FRAME f = t->vframe;
  UINT o = t->voffs;
  vec_remove(t, 2);
  EXPECT_EQ(env->tvc_elts[13], 1u);
  vec_create(t, MAP_TYPE, 5000, 8);  // class 13 again: the cached block
  EXPECT_EQ(t->vframe, f);
  EXPECT_EQ(t->voffs, o);
  EXPECT_EQ(env->tvc_elts[13], 0u);
  // Reused in place when the class matches.
  freeaddr(t);
  vec_create(t, BYTE_TYPE, 40000, 1);
  EXPECT_EQ(t->vframe, f);
  EXPECT_EQ(t->voffs, o);
  freeaddr(t);
  // The cache is empty and t still holds its block, so u needs a second one; of the two removed
  // below, only the first finds room.
  VID u = vec_gettemp(conn_);
  vec_create(u, MAP_TYPE, (65536 - 8) / 8, 8);
  freeaddr(u);
  vec_remove(t, 2);
  vec_remove(u, 2);  // the class is full: freed
  EXPECT_EQ(env->tvc_elts[13], 1u);
  // 65533 bytes and a 4-byte header make 65537, which is class 14, beyond the 13 classes that have
  // a cache vector.
  vec_create(u, BYTE_TYPE, 65536 - 3, 1);  // one byte over 64 KiB
  freeaddr(u);
  EXPECT_EQ(vec_puttvcvec(u), 1u);
  EXPECT_EQ(vec_gettvcvec(u, 14, 0), 0u);
  EXPECT_EQ(vec_gettvcvec(u, 3, 1), 1u);
  EXPECT_EQ(env->tvc_elts[13], 1u);
  vec_freetemp(u);
  vec_freetemp(t);
}

// Reports 100 MiB rather than none: too little for the 300 MiB mapping asked for below.
uint64_t no_memory() { return 100ull << 20; }
// Plenty free, whatever the machine running the test has left.
uint64_t much_memory() { return 64ull << 30; }

TEST_F(VinitTest, BigBuffersLentMappedAndHalved) {
  UINT siz = 0;
  EXPECT_EQ(vec_bigbuf(conn_, &siz), nullptr);
  vec_bigbuf_alloc(conn_, 1000);
  EXPECT_EQ(vdata.sesstbl[conn_]->bigbufmemf, 1u);
  EXPECT_NE(vec_bigbuf(conn_, &siz), nullptr);
  EXPECT_EQ(siz, 1002u);
  EXPECT_FATAL(vec_bigbuf_alloc(conn_, 10), "BIG buffer inuse");
  EXPECT_FATAL(vec_detach(conn_), "vec_detach\\(\\): BIG buffer still allocated");
  vec_bigbuf_free(conn_);
  EXPECT_FATAL(vec_bigbuf_free(conn_), "BIG buffer not inuse");

  // Above what the cache lends (256 MiB): mapped, halved while refused.
  uint64_t mapped = cor_mapmem_total();
  vec_set_memavail_hook(no_memory);
  vec_bigbuf_alloc(conn_, (300ull << 20) / 8);
  EXPECT_EQ(vdata.sesstbl[conn_]->bigbufmemf, 1u);  // halved to 150 MiB, lent
  vec_bigbuf(conn_, &siz);
  // Sizes count 8-byte elements: 150 MiB plus 8192 bytes is 19661824 of them.
  EXPECT_EQ(siz, ((150u << 20) + 8192) / 8);
  vec_bigbuf_free(conn_);
  vec_set_memavail_hook(much_memory);
  vec_bigbuf_alloc(conn_, (300ull << 20) / 8);
  EXPECT_EQ(vdata.sesstbl[conn_]->bigbufmemf, 2u);
  EXPECT_EQ(cor_mapmem_total(), mapped + (300ull << 20) + 8192);
  vec_bigbuf_free(conn_);
  EXPECT_EQ(cor_mapmem_total(), mapped);
  vec_set_memavail_hook(nullptr);
  // Asks for over 128 GiB with the hook removed, so the size granted depends on the machine and
  // only a lower bound is checked.
  vec_bigbuf_alloc(conn_, (UBINT{1} << 34) + 1);
  vec_bigbuf(conn_, &siz);
  EXPECT_GE(siz, 1024u);
  vec_bigbuf_free(conn_);

  UBINT lim = vdata.vmemlim;
  vdata.vmemlim = 0;
  EXPECT_EQ(vec_bigbuf_avail(), ~UBINT{0});
  // The room left is the limit less what is mapped, in 8-byte elements: 800 bytes give 100. A
  // limit of 0 means no limit, and one already exceeded gives 0 instead of wrapping around.
  vdata.vmemlim = cor_mapmem_total() + 800;
  EXPECT_EQ(vec_bigbuf_avail(), 100u);
  vdata.vmemlim = cor_mapmem_total() - 1;
  EXPECT_EQ(vec_bigbuf_avail(), 0u);
  vdata.vmemlim = lim;
}

TEST_F(VinitTest, ConnectionNumbersAndRefusals) {
  EXPECT_EQ(vec_getdbcnum(), conn_);
  EXPECT_EQ(vec_getroot(conn_)->regnum, 2u);
  EXPECT_EQ(vec_datasize(), VM_DATASIZE);
  UINT n = 0;
  EXPECT_NE(vec_sortbuf(conn_, &n), nullptr);
  EXPECT_EQ(n, VM_SORTSIZ);
  EXPECT_NE(vec_rembuf(conn_, &n), nullptr);
  EXPECT_EQ(n, VM_REMBUFSIZ);
  EXPECT_NE(vec_auxbuf(conn_, &n), nullptr);
  EXPECT_EQ(vec_bgen(conn_)->genbuf, vec_datapage(conn_));
  EXPECT_FATAL(vec_getroot(127), "vec_getroot\\(\\): out of range: 127");
  // Connection 5 is in range but not attached, which is refused differently from the number 127
  // above.
  EXPECT_FATAL(vec_getroot(5), "vec_getroot\\(\\): no CONNECTION");
  EXPECT_FATAL(vec_detach(5), "vec_detach\\(\\): no CONNECTION");
  EXPECT_FATAL(vec_set_user(128), "vec_set_user\\(\\): out of range: 128");
  EXPECT_FATAL(vec_dismount(), "vec_dismount_crash\\(\\): CONNECTIONs remain");
  vec_detach(conn_);
  // The key holds the connection number plus one, so 5 names connection 4, which is not attached.
  corkey_set(0, 5);
  EXPECT_EQ(vec_getdbcnum(), VM_NOCONN);
}

}  // namespace
