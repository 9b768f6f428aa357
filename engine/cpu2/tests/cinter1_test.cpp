/*
 * Drives the column layer through its lifecycle and checks return codes, the state word, the
 * column root on disk and the trace text. The fixture hands over a started layer with a database
 * at path_. From there the states climb from started to mounted to attached and must be undone in
 * reverse order, since shutdown is refused while mounted and dismount while attached. Helpers such
 * as root_shape, attr_words and write_old_root open a session of their own and end it, so their
 * callers hold a mount but no session. Crash cases commit with a snapshot, drop the mount and
 * examine what the next mount repairs.
 */
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "engine/bit/bit.h"
#include "engine/cpu2/tests/cpu_fixture.h"
#include "engine/cpu2/tests/cpu_objects.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/tenv.h"
#include "engine/tst/terror.h"
#include "engine/tst/tnt.h"

namespace {

using LifeTest = ColTest;

// Runs fn and hands back the trace lines recorded under the letter W meanwhile, so setup done
// outside fn does not enter the comparison.
template <class F>
std::vector<std::string> traced(F&& fn) {
  return traced_lines('W', fn);
}


// Walks the states up and down and tries the calls that do not fit at each stop. The refusal code
// names the state the call needed, so a shutdown of a mounted layer answers COL_NOTSTARTED
// although the layer is running.
TEST_F(LifeTest, StateTableOfTheLifecycle) {
  EXPECT_EQ(col_startup(), COL_STARTED);
  EXPECT_EQ(cdata.cpu_state.load(), CPU_STARTED);
  DBSIZE ds{};
  EXPECT_EQ(col_db_sizes(&ds), COL_NOTMOUNTED);
  EXPECT_EQ(col_dismount(), COL_NOTMOUNTED);
  EXPECT_EQ(col_crash(), COL_NOTMOUNTED);
  EXPECT_EQ(col_attach(), COL_NOTMOUNTED);
  // In the started state the null name is what gets refused, and the refusal must leave the state
  // where it was.
  EXPECT_EQ(col_mount(nullptr), COL_NULLARG);
  EXPECT_EQ(cdata.cpu_state.load(), CPU_STARTED);

  ASSERT_EQ(col_mount(path_.c_str()), 0);
  EXPECT_EQ(cdata.cpu_state.load(), CPU_MOUNTED);
  EXPECT_EQ(col_shutdown(), COL_NOTSTARTED);
  EXPECT_EQ(col_mount(path_.c_str()), COL_NOTSTARTED);
  EXPECT_EQ(col_db_sizes(nullptr), COL_NULLARG);
  ASSERT_EQ(col_db_sizes(&ds), 0);
  EXPECT_EQ(ds.pagesize, COR_PAGESIZE);
  EXPECT_GT(ds.recordcnt, 0u);

  const int n = col_attach();
  ASSERT_GE(n, 0);
  EXPECT_EQ(cdata.cpu_state.load(), CPU_ATTACHED);
  // Dismount and crash want exactly the mounted state. An attached session moves the state past
  // it, so both answer COL_NOTMOUNTED until the detach below.
  EXPECT_EQ(col_dismount(), COL_NOTMOUNTED);
  EXPECT_EQ(col_crash(), COL_NOTMOUNTED);
  EXPECT_EQ(col_db_sizes(&ds), 0);
  EXPECT_EQ(col_detach(), 0);
  EXPECT_EQ(cdata.cpu_state.load(), CPU_MOUNTED);
  EXPECT_EQ(col_dismount(), 0);
  EXPECT_EQ(cdata.cpu_state.load(), CPU_STARTED);
  EXPECT_EQ(col_crash(), COL_NOTMOUNTED);
}

TEST_F(LifeTest, SecondStartupChangesNothingAndTheOneTimeStartRunsOnce) {
  // The one-time start (support layer, cache) would reset the trace
  // switches and the cache.
  MMDATA* cache = mdata;
  // Serves as a marker: a second one-time start would wipe this switch, and the testd check after
  // the restart would then fail.
  test_set_debug("CW5 ", 1);
  EXPECT_EQ(col_startup(), COL_STARTED);
  ASSERT_EQ(col_shutdown(), 0);
  EXPECT_EQ(cdata.cpu_state.load(), CPU_DOWN);
  EXPECT_EQ(col_shutdown(), COL_NOTSTARTED);
  EXPECT_EQ(col_mount(path_.c_str()), COL_NOTSTARTED);
  ASSERT_EQ(col_startup(), 0);
  // The same pointer after shutdown and startup shows that the cache outlives the restart instead
  // of being allocated again.
  EXPECT_EQ(mdata, cache);
  EXPECT_EQ(testd('C', 'W', 5), 1);
  test_set_debug("CW0 ", 1);
  EXPECT_EQ(corkey_get(0), COR_NOCONN_KEY);
}

// The worker count is the MC value held between 1 and the smaller of the processor count and 8. On
// a 4-processor machine MC:64 gives 4 and MC:2 gives 2; on 16 processors MC:64 gives 8. Without MC
// the upper bound itself is used.
TEST_F(LifeTest, WorkerCountFollowsTheMcSetting) {
  const uint32_t cpus = cor_cpucnt_nt();
  struct Case {
    const char* env;
    uint32_t want;
  } cases[] = {
      {"CP:512", std::min(cpus, 8u)},
      {"CP:512 MC:0", 1},
      {"CP:512 MC:1", 1},
      {"CP:512 MC:64", std::min(cpus, 8u)},
      {"CP:512 MC:2", std::min(cpus, 2u)},
  };
  for (const auto& c : cases) {
    // The environment has to change before the restart, because the new count is expected from the
    // startup that follows.
    harness_setenv(c.env);
    ASSERT_EQ(col_shutdown(), 0);
    ASSERT_EQ(col_startup(), 0);
    EXPECT_EQ(cdata.mop_cnt, c.want) << c.env;
    EXPECT_EQ(cdata.cpu_cnt, cpus);
  }
  harness_setenv("CP:512");
}

// fake_mount captures nothing, so the answer it should give reaches it through this global, set
// before each mount.
int g_vm_answer = 0;
int fake_mount(const char*) { return g_vm_answer; }

// Feeds vector manager refusals through the mount hook and checks the column code that comes out.
// An answer without a code of its own, such as -1, shares -207 with -1008. After each refusal the
// layer must be back in the started state, or the next mount of the loop would be refused for the
// wrong reason.
TEST_F(LifeTest, MountRefusalsOfTheVectorManagerAreMapped) {
  struct Case {
    int vm;
    int want;
  } cases[] = {{-1009, -206}, {-1007, -201}, {-1006, -202}, {-1005, -204},
               {-1004, -203}, {-1003, -205}, {-1008, -207}, {-1, -207}};
  col_set_mount_hook(fake_mount);
  for (const auto& c : cases) {
    g_vm_answer = c.vm;
    EXPECT_EQ(col_mount(path_.c_str()), c.want) << c.vm;
    EXPECT_EQ(cdata.cpu_state.load(), CPU_STARTED);
  }
  // The hook outlives the loop, so it has to be taken out before a later mount in this process
  // expects a real database.
  col_set_mount_hook(nullptr);
}

TEST_F(LifeTest, WrongByteOrderIsRefusedAndTheLayerStaysStarted) {
  std::string bad = dir_.file("bad.N00");
  make_database(bad);
  std::string bytes = read_file(bad);
  // The configuration record sits at the start of the file, so the struct can be laid over the
  // bytes read and changed in place.
  auto* c = reinterpret_cast<wdbconfig*>(bytes.data());
  c->fcnf.byte_order[0] = 0x4E;
  int fd = open(bad.c_str(), O_WRONLY);
  // Writing back the first record is enough, as the changed byte lies inside it. The buffer then
  // equals the file and serves as the reference for the comparison after the mount.
  ASSERT_EQ(pwrite(fd, bytes.data(), FM_RECSIZE, 0), static_cast<ssize_t>(FM_RECSIZE));
  close(fd);
  EXPECT_EQ(col_mount(bad.c_str()), -202);
  EXPECT_EQ(cdata.cpu_state.load(), CPU_STARTED);
  // Comparing the whole file shows that the refused mount wrote nothing, not even outside the
  // configuration record.
  EXPECT_EQ(read_file(bad), bytes);
  EXPECT_EQ(col_mount(path_.c_str()), 0);
}

// The column root of a mounted database, read in a session.
struct RootShape {
  uint32_t version;
  VTYPE kinds[DBR_CHILDREN];
  UBINT elt2;  // the vector manager's element naming it
};
// Needs a mounted database and opens its own session, which is closed again before returning, so a
// caller can dismount straight afterwards.
RootShape root_shape() {
  RootShape r{};
  const int n = col_attach();
  EXPECT_GE(n, 0);
  CPU_ENV* env = cdata.sesstbl[n].load();
  VHDR* h = getaddr(env->DB_ROOTVEC);
  // The root's version is the second 32-bit word of its block. The block is reached through
  // getaddr and must be given back with freeaddr once the word is copied.
  r.version = reinterpret_cast<uint32_t*>(h)[1];
  freeaddr(env->DB_ROOTVEC);
  EXPECT_EQ(c_length(env->DB_ROOTVEC), ELT{DBR_CHILDREN});
  // Vector elements count from 1 and the array from 0, so child 4 lands in kinds[3]. Each vec_get
  // is paired with a vec_release.
  for (UINT k = 1; k <= DBR_CHILDREN; k++) {
    VID v = vec_get(env->DB_ROOTVEC, k);
    r.kinds[k - 1] = vec_logic_type(v);
    vec_release(v);
  }
  r.elt2 = getcmpelt(vec_getroot(static_cast<UINT>(n)), VM_COLROOT_ELT);
  EXPECT_EQ(col_detach(), 0);
  return r;
}

TEST_F(LifeTest, NewDatabaseGetsItsColumnRootAndKeepsIt) {
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  // On the first mount dbver reports what was found, which is 0 for a database without a column
  // root, while the root just made already carries COL_ROOTVER. The second mount finds that
  // version.
  EXPECT_EQ(cdata.dbver, 0u);
  EXPECT_EQ(cdata.col_maxcid.load(), 0u);
  RootShape first = root_shape();
  EXPECT_EQ(first.version, COL_ROOTVER);
  const VTYPE want[] = {ATOMIC_TYPE, MAP_TYPE, MAP_TYPE, CMPND_TYPE, CMPND_TYPE};
  for (UINT k = 0; k < DBR_CHILDREN; k++) EXPECT_EQ(first.kinds[k], want[k]) << "child " << k + 1;
  const int a = col_attach(), b = col_attach();
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  // Both sessions belong to this thread, so the one to end is selected by number before each
  // detach. Leaving either attached would make the dismount fail.
  ASSERT_EQ(col_setdbcnum(0), 0);
  EXPECT_EQ(col_detach(), 0);
  ASSERT_EQ(col_setdbcnum(1), 0);
  EXPECT_EQ(col_detach(), 0);
  ASSERT_EQ(col_dismount(), 0);

  ASSERT_EQ(col_mount(path_.c_str()), 0);
  EXPECT_EQ(cdata.dbver, COL_ROOTVER);
  RootShape again = root_shape();
  EXPECT_EQ(again.version, COL_ROOTVER);
  // An unchanged element number shows that the second mount took up the existing root rather than
  // building another.
  EXPECT_EQ(again.elt2, first.elt2);
  ASSERT_EQ(col_dismount(), 0);
}

// The child mounts and dies by SIGKILL, so no dismount or exit handler runs and the file holds
// just what the mount itself made durable.
TEST_F(LifeTest, ProcessKilledAfterTheFirstMountLeavesAMountableDatabase) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A failed mount leaves by a normal exit, which WIFSIGNALED rejects in the parent, so it
    // cannot pass for the intended kill. _exit also keeps the child from running the parent's test
    // cleanup.
    if (col_mount(path_.c_str()) != 0) _exit(3);
    kill(getpid(), SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  RootShape r = root_shape();
  EXPECT_EQ(r.version, COL_ROOTVER);
  EXPECT_EQ(r.kinds[3], CMPND_TYPE);
  ASSERT_EQ(col_dismount(), 0);
}

// Writes attribute words (id order) into the column root of the mounted
// database, a version word, and dismounts with a checkpoint.
void write_old_root(uint32_t version, const std::vector<uint64_t>& attrs) {
  // A failed ASSERT here leaves this helper and not the calling test, which then goes on to its
  // next mount.
  const int n = col_attach();
  ASSERT_GE(n, 0);
  CPU_ENV* env = cdata.sesstbl[n].load();
  VID a = vec_get(env->DB_ROOTVEC, DBR_ATTRS);
  // Ids start at 1, so attrs[0] becomes the word of object 1 and a zero entry leaves a gap in the
  // ids.
  for (size_t i = 0; i < attrs.size(); i++) map_put(a, i + 1, attrs[i]);
  vec_release(a);
  insertelt(env->COL_ROOTVEC, 1, attrs.size());
  VHDR* h = getaddr(env->DB_ROOTVEC);
  reinterpret_cast<uint32_t*>(h)[1] = version;
  // The version word was changed directly in memory. The dirty flag tells the cache that the block
  // differs from disk; without it the dismount could drop the change.
  env->DB_ROOTVEC->vflag |= DIRTY_VFLAG;
  freeaddr(env->DB_ROOTVEC);
  ASSERT_EQ(col_detach(), 0);
  ASSERT_EQ(col_dismount(), 0);
}

// Entry k of the result is the word of object k + 1. The vector covers the whole attribute map,
// including ids not in use.
std::vector<uint64_t> attr_words() {
  std::vector<uint64_t> v;
  const int n = col_attach();
  EXPECT_GE(n, 0);
  VID a = vec_get(cdata.sesstbl[n].load()->DB_ROOTVEC, DBR_ATTRS);
  v = map_values(a);
  vec_release(a);
  EXPECT_EQ(col_detach(), 0);
  return v;
}

// Conversion turns prototype 3 into 2 on columns and drops flag 0x02000000 on domains, leaving
// other bits alone. Object 1 goes from 0x113101 to 0x112101, object 3 from 0x0AA90102 to
// 0x08A90102. The same flag on a column, object 6, has to survive.
TEST_F(LifeTest, VersionThreeRootIsConvertedOnce) {
  // type | scope << 8 | prototype << 12 | ctype << 16 | flags << 24
  const uint64_t col_p3 = 1 | 1 << 8 | 3 << 12 | 17ull << 16;
  const uint64_t col_p1 = 1 | 1 << 8 | 1 << 12 | 17ull << 16;
  const uint64_t col_p3_flag02 = col_p3 | 0x02000000;
  const uint64_t dom_02 = 2 | 1 << 8 | 169ull << 16 | 0x02000000 | 0x08000000;
  const uint64_t dom = 2 | 1 << 8 | 163ull << 16;
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  write_old_root(3, {col_p3, 0, dom_02, col_p1, dom, col_p3_flag02});
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  EXPECT_EQ(cdata.dbver, COL_ROOTVER);
  // The highest id in use is 6, although id 2 is a gap with a zero word.
  EXPECT_EQ(cdata.col_maxcid.load(), 6u);
  const std::vector<uint64_t> want = {
      1 | 1 << 8 | 2 << 12 | 17ull << 16, 0, 2 | 1 << 8 | 169ull << 16 | 0x08000000, col_p1, dom,
      (1 | 1 << 8 | 2 << 12 | 17ull << 16) | 0x02000000};
  std::vector<uint64_t> got = attr_words();
  EXPECT_EQ(got.size(), 262143u);  // extended at mount
  // The mount lengthened the map far past the six objects, so the result is cut to the ids under
  // test before comparing.
  got.resize(want.size());
  EXPECT_EQ(got, want);
  EXPECT_EQ(root_shape().version, COL_ROOTVER);
  ASSERT_EQ(col_dismount(), 0);
  // The stored version is current by now, so a second mount must leave the converted words as they
  // are.
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  EXPECT_EQ(cdata.dbver, COL_ROOTVER);
  got = attr_words();
  got.resize(want.size());
  EXPECT_EQ(got, want);
  ASSERT_EQ(col_dismount(), 0);
}

// Objects 1-5: 2 and 4 temporary (scope 3), 4 a delta over 3; left behind
// by a crash, removed by the next mount.
TEST_F(LifeTest, MountAfterACrashRemovesTemporaryObjects) {
  const uint64_t perm = 1 | 1 << 8 | 17ull << 16, temp = 1 | 3 << 8 | 17ull << 16;
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  {
    const int n = col_attach();
    ASSERT_GE(n, 0);
    CPU_ENV* env = cdata.sesstbl[n].load();
    VID a = vec_get(env->DB_ROOTVEC, DBR_ATTRS);
    const uint64_t words[] = {perm, temp, perm, temp | 0x01000000, perm};
    for (ELT i = 1; i <= 5; i++) map_put(a, i, words[i - 1]);
    vec_release(a);
    // The column root needs an element for each id before a vector can be created in it.
    insertelt(env->COL_ROOTVEC, 1, 5);
    for (ELT i = 1; i <= 5; i++) {
      VID crv = vec_get(env->COL_ROOTVEC, i);
      c_create(crv, 7);
      vec_release(crv);
    }
    VID d = vec_get(env->DB_ROOTVEC, DBR_DELTAS);
    insertelt(d, 1, 5);
    // The delta link is stored in both directions: element 4 holds its base, 3, and element 3
    // holds a bit vector with bit 4 set. Removing object 4 has to clear both.
    itov(d, 4, 3);
    VID b = vec_get(d, 3);
    bit_setclr(b, 4, 1);
    vec_release(b);
    vec_release(d);
    // Without this commit the crash would discard the five objects and the next mount would have
    // nothing to remove.
    snapshot(1);  // committed, then left behind by a crash
    ASSERT_EQ(col_detach(), 0);
  }
  ASSERT_EQ(col_crash(), 0);
  std::vector<std::string> lines = traced([&] { EXPECT_EQ(col_mount(path_.c_str()), 0); });
  ASSERT_EQ(cdata.cpu_state.load(), CPU_MOUNTED);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "6 col_mount(): REMOVE'ing TEMP: 2\n"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "6 col_mount(): REMOVE'ing TEMP: 4\n"), lines.end());
  // Removing 2 and 4 does not lower the highest id, because object 5 is permanent and still there.
  EXPECT_EQ(cdata.col_maxcid.load(), 5u);
  const int n = col_attach();
  ASSERT_GE(n, 0);
  CPU_ENV* env = cdata.sesstbl[n].load();
  std::vector<CID> temps;
  col_get_temps(env, nullptr, &temps);
  EXPECT_TRUE(temps.empty());
  EXPECT_EQ(c_length(env->COL_ROOTVEC), 131071u);
  for (ELT i = 1; i <= 5; i++) {
    VID crv = vec_get(env->COL_ROOTVEC, i);
    EXPECT_EQ(crv->vtype == ATOMIC_TYPE, i == 2 || i == 4) << i;
    vec_release(crv);
  }
  VID d = vec_get(env->DB_ROOTVEC, DBR_DELTAS);
  EXPECT_EQ(vtoi(d, 4), 0u);
  VID b = vec_get(d, 3);
  EXPECT_EQ(bit_ones(b), 0u);
  vec_release(b);
  vec_release(d);
  // Free: 2, 4 and the ids the extension added.
  VID f = vec_get(env->DB_ROOTVEC, DBR_FREE);
  // Objects 1, 3 and 5 stay in use, so three of the 131071 ids are not free. bit_pos2cnt gives a
  // set bit's rank and 0 for a clear one: 2 is first, 4 second, 6 third, and 3 gives 0.
  EXPECT_EQ(bit_ones(f), 131071u - 3);
  EXPECT_EQ(bit_pos2cnt(f, 2), 1u);
  EXPECT_EQ(bit_pos2cnt(f, 3), 0u);
  EXPECT_EQ(bit_pos2cnt(f, 4), 2u);
  EXPECT_EQ(bit_pos2cnt(f, 6), 3u);
  EXPECT_EQ(bit_final(f), 131071u);
  // Id 6 is taken off the free list by hand before it gets an attribute word, as the object is
  // made here without the create call.
  bit_setclr(f, 6, 0);
  vec_release(f);
  // A temporary object made now goes at dismount.
  VID a = vec_get(env->DB_ROOTVEC, DBR_ATTRS);
  map_put(a, 6, temp);
  vec_release(a);
  EXPECT_EQ(col_detach(), 0);
  ASSERT_EQ(col_dismount(), 0);
  lines = traced([&] { EXPECT_EQ(col_mount(path_.c_str()), 0); });
  ASSERT_EQ(cdata.cpu_state.load(), CPU_MOUNTED);
  // The dismount has already removed object 6, so the next mount must find no temporary and trace
  // no removal.
  for (const std::string& l : lines) EXPECT_EQ(l.find("REMOVE"), std::string::npos) << l;
  ASSERT_GE(col_attach(), 0);
  std::vector<CID> none;
  col_get_temps(cdata.sesstbl[0].load(), nullptr, &none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(col_detach(), 0);
  ASSERT_EQ(col_dismount(), 0);
}

// A version 2 root is too old to convert. The second attempt must be refused with the same code,
// which it would not be if the first had raised the stored version.
TEST_F(LifeTest, VersionTwoRootIsRefusedWithNothingWritten) {
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  write_old_root(2, {1 | 1 << 8 | 3 << 12 | 17ull << 16});
  EXPECT_EQ(col_mount(path_.c_str()), COL_OLDROOT);
  EXPECT_EQ(cdata.cpu_state.load(), CPU_STARTED);
  EXPECT_EQ(col_attach(), COL_NOTMOUNTED);
  EXPECT_EQ(col_dismount(), COL_NOTMOUNTED);
  // Still refused: nothing of it was converted.
  EXPECT_EQ(col_mount(path_.c_str()), COL_OLDROOT);
  std::string other = dir_.file("other.N00");
  make_database(other);
  // Another database mounts in the same process, so the refusal left nothing open that blocks a
  // later mount.
  ASSERT_EQ(col_mount(other.c_str()), 0);
  ASSERT_EQ(col_dismount(), 0);
  EXPECT_EQ(col_shutdown(), 0);
  EXPECT_EQ(col_startup(), 0);
}

TEST_F(LifeTest, LongNameIsTracedCutAndRefusedBelow) {
  // Tracing is on so that the 5000-character name also passes through the trace formatting, not
  // just the mount. It is switched off before the checks.
  test_set_debug("CW3 ", 1);
  std::string name(5000, 'x');
  const int rc = col_mount(name.c_str());
  test_set_debug("CW0 ", 1);
  EXPECT_LT(rc, 0);
  EXPECT_GE(rc, -207);
  EXPECT_EQ(cdata.cpu_state.load(), CPU_STARTED);
}

// ---- trace lines ----

TEST_F(LifeTest, LifecycleTraceMatchesTheGoldenCapture) {
  // The order of calls is the order of the expected lines below, so adding or moving a call means
  // changing both. The refused calls are part of it, since they trace their entry and return code
  // too.
  const std::vector<std::string> lines = traced([&] {
    EXPECT_EQ(col_startup(), COL_STARTED);
    EXPECT_EQ(col_mount(nullptr), COL_NULLARG);
    ASSERT_EQ(col_mount(path_.c_str()), 0);
    ASSERT_EQ(col_attach(), 0);
    EXPECT_EQ(col_join_lim(1000), 0);
    EXPECT_EQ(col_dismount(), COL_NOTMOUNTED);
    EXPECT_EQ(col_detach(), 0);
    EXPECT_EQ(col_dismount(), 0);
    EXPECT_EQ(col_crash(), COL_NOTMOUNTED);
    EXPECT_EQ(col_shutdown(), 0);
    EXPECT_EQ(col_startup(), 0);
  });
  // The structure size differs between builds and the path between runs, so both are put into the
  // expected text instead of being fixed.
  const std::string sz = std::to_string(sizeof(CDATA));
  const std::vector<std::string> want = {
      "3 col_startup(): enter: sizeof(CDATA): " + sz + "\n",
      "4 col_startup(): return -108\n",
      "3 col_mount((null)): enter\n",
      "4 col_mount(): return -701\n",
      "3 col_mount(" + path_ + "): enter\n",
      "6 col_attach(): attach count: 0\n",
      "6 col_mount(): max CID: 0\n",
      "4 col_mount(): return 0\n",
      "6 col_attach(): attach count: 0\n",
      "3 col_join_lim(1000): enter\n",
      "4 col_join_lim(): return 0\n",
      "3 col_dismount(): enter\n",
      "4 col_dismount(): return -110\n",
      "3 col_detach(): dbcnum: 0\n",
      "3 col_dismount(): enter\n",
      "6 col_attach(): attach count: 0\n",
      "2 col_dismount(): maxcol: 0 colcnt: 0\n",
      "4 col_dismount(): return 0\n",
      "3 col_crash(): enter\n",
      "4 col_crash(): return -110\n",
      "3 col_shutdown(): enter\n",
      "4 col_shutdown(): return 0\n",
      "3 col_startup(): enter: sizeof(CDATA): " + sz + "\n",
      "4 col_startup(): return 0\n",
  };
  EXPECT_EQ(lines, want);
}

TEST_F(LifeTest, CrashReportCarriesEveryLayersVersionLine) {
  TempDir cdf;
  std::string env = "CP:512 CDFPATH:" + cdf.path();
  ASSERT_EQ(col_mount(path_.c_str()), 0);
  // The environment is set inside the block so that the report raised there goes to the temporary
  // directory, where it is read afterwards.
  EXPECT_FATAL(
      {
        harness_setenv(env.c_str());
        cor::error("cpu_test(): report\n");
      },
      "report");
  harness_setenv("CP:512");
  std::string r = read_crash_report(cdf);
  for (const char* tag : {"CPU", "TPU", "STR", "MATH", "BIT", "CMP", "VM", "MM"}) {
    char line[80];
    // The tag is right-aligned in 8 columns and the version padded to 15, so VM is preceded by six
    // spaces and 8.1.3498 followed by seven before the separating space.
    snprintf(line, sizeof line, "%8.8s:%-15.15s DEVEL:OFF DEBUG:OFF PROBE:OFF\n", tag, "8.1.3498");
    EXPECT_NE(r.find(line), std::string::npos) << tag << "\n" << r;
  }
}

}  // namespace

namespace {

TEST(ColTrace, TraceControlsAndTestMode) {
  ::testing::internal::CaptureStdout();
  // Two calls are made but the notice is expected once in the captured output, so the second call
  // must stay silent.
  EXPECT_EQ(col_test(nullptr, nullptr), 0);
  EXPECT_EQ(col_test("x", nullptr), 0);
  col_trace("ignored");
  fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "TEST-mode not available in MKT builds\n");
  // A refused descriptor does not use up the single setting, as the valid one below is still
  // accepted.
  EXPECT_EQ(col_set_tracefile(-1), -1);
  const int fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(col_set_tracefile(fd), fd);
  EXPECT_EQ(col_set_tracefile(fd), -1);  // set once per process
  col_set_trace("CW4 ");
  EXPECT_EQ(testd('C', 'W', 4), 1);
  EXPECT_EQ(testd('C', 'W', 5), 0);
  col_set_trace("CW0 ");
  col_trace_echo(0);
  // quietf is the inverse of the argument: echo 0 sets it and echo 1 clears it.
  EXPECT_EQ(tdata->quietf, 1u);
  col_trace_echo(1);
  EXPECT_EQ(tdata->quietf, 0u);
}

}  // namespace
