#include "engine/mm/tests/mstress.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "engine/mm/mm.h"
#include "engine/mm/mmblock.h"
#include "engine/tst/tmutex.h"
// The sanitizers' stack printer exists only where their runtime is linked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#define STRESS_SANSTACK 1
#else
#include <execinfo.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Shared {
  std::atomic<bool> stop{false};
  // The frames the frame workers made last, for the read-ahead requests
  // (deleted ones too, some given out again since).
  std::mutex frames_mutex;
  std::vector<FRAME> frames;
  size_t next_frame = 0;
  void made(FRAME f) {
    std::lock_guard<std::mutex> g(frames_mutex);
    if (frames.size() < 256)
      frames.push_back(f);
    else
      frames[next_frame++ % frames.size()] = f;
  }
  std::atomic<uint64_t> checkpoints{0};
  std::atomic<uint64_t> bad{0};
  // What read back wrong, printed at once (the first few).
  void wrong(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (bad++ >= 8) return;
    va_list ap;
    va_start(ap, fmt);
    fprintf(stderr, "mm_stress: ");
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
  }
};

struct Worker {
  const char* what;
  std::atomic<uint64_t> progress{0};
  std::atomic<bool> done{false};
  std::thread thread;
};

BYTE fill_of(FRAME f, UINT ver) { return static_cast<BYTE>(f * 37 + ver * 11 + 1); }

void drop(PAGE p) {
  mdata->cachectl[p].pxrefs--;
  pglock_free(p);
}

// A change of a database's frames or blocks holds read-write lock 1 shared,
// as the column layer's assign, merge and load do: a checkpoint (which takes
// it exclusively) never runs beside one, so it never meets a frame emptied
// by free_block and not yet deleted, nor a header entry half changed.
// Element writes through pins (no page lock) are changes too.
class Changing {
 public:
  Changing() { corrwl_rdlock(MM_CACHERWL); }
  ~Changing() { corrwl_unlock(MM_CACHERWL); }
  Changing(const Changing&) = delete;
  Changing& operator=(const Changing&) = delete;
};

// Frames of one 512 KiB block: made, rewritten, read back (faulted in again
// once the cache pushed them out) and deleted, while read-ahead requests
// name them. Their pool is one the block workers never place in, so a frame
// holds no block but its maker's.
void frame_worker(Shared& s, Worker& w, uint64_t seed) {
  std::mt19937_64 rng(seed);
  struct Own {
    FRAME f;
    UINT ver;
  };
  std::vector<Own> own;
  while (!s.stop.load(std::memory_order_relaxed)) {
    UINT k = rng() % 6;
    if (own.size() < 4 || (k < 2 && own.size() < 24)) {
      Changing c;
      PAGE p = newframe(VSINDEX_POOL);
      FRAME f = mdata->cachectl[p].pframe;
      alloc_block(p, 16, 17);
      std::memset(mdata->pagetable[p] + 4, fill_of(f, 1), 0x80000 - 4);
      mdata->cachectl[p].pstate |= DIRTY_PSTATE;
      drop(p);
      own.push_back({f, 1});
      s.made(f);
    } else if (k == 5 && own.size() > 4) {
      size_t i = rng() % own.size();
      Own o = own[i];
      own.erase(own.begin() + static_cast<long>(i));
      Changing c;
      PAGE p = findframe(o.f, 0);
      BYTE* b = mdata->pagetable[p];
      if (b[4] != fill_of(o.f, o.ver))
        s.wrong("frame %#x page %u version %u: %#x, not %#x", o.f, p, o.ver, b[4], fill_of(o.f, o.ver));
      if (free_block(p, 0) != 1) s.wrong("frame %#x: its one block freed, the frame is not empty", o.f);
      pglock_free(p);
      oldframe(o.f, p);
    } else {
      Own& o = own[rng() % own.size()];
      std::optional<Changing> c;
      if (k & 1) c.emplace();
      PAGE p = findframe(o.f, 0);
      BYTE* b = mdata->pagetable[p];
      if (b[4] != fill_of(o.f, o.ver) || b[0x80000 - 1] != fill_of(o.f, o.ver))
        s.wrong("frame %#x page %u version %u: %#x and %#x, not %#x", o.f, p, o.ver, b[4], b[0x80000 - 1],
                fill_of(o.f, o.ver));
      if (k & 1) {
        o.ver++;
        std::memset(b + 4, fill_of(o.f, o.ver), 0x80000 - 4);
        mdata->cachectl[p].pstate |= DIRTY_PSTATE;
      }
      drop(p);
    }
    w.progress++;
  }
}

// Blocks of registers in the shared pools: placed, grown, checked, removed.
// In the temporary pool (temporary) they change without lock 1, as the
// column layer's temporaries do: checkpoints run beside them and write
// header pages whose temporary entries they change meanwhile.
void block_worker(Shared& s, Worker& w, uint64_t seed, bool temporary) {
  std::mt19937_64 rng(seed);
  std::vector<VMREG> mine;
  auto bytes_of = [](const VMREG& r) { return 4 + r.physlen * r.eltsiz; };
  auto fill = [&](VMREG& r) {
    for (PELT e = 1; e <= r.physlen; e++) putpelt(&r, e, (e * 7 + r.physlen) & 0xffff);
  };
  auto check = [&](VMREG& r) {
    for (PELT e = 1; e <= r.physlen; e++)
      if (UBINT got = getpelt(&r, e); got != ((e * 7 + r.physlen) & 0xffff)) {
        s.wrong("block at frame %#x offset %#x, %u elements: element %u is %#llx", r.vframe, r.voffs, r.physlen, e,
                static_cast<unsigned long long>(got));
        return;
      }
  };
  while (!s.stop.load(std::memory_order_relaxed)) {
    UINT k = rng() % 10;
    if (k < 4 || mine.empty()) {
      VMREG r{};
      r.pool = temporary ? TEMPVEC_POOL : (rng() & 1) ? DEFAULT_POOL : CONNECT_POOL;
      r.vtype = MAP_TYPE;
      r.physlen = 1 + static_cast<UINT>(rng() % 3000);
      r.eltsiz = 2;
      r.otype = ATOMIC_TYPE;
      r.regnum = static_cast<REGNUM>(mine.size());
      std::optional<Changing> c;
      if (!temporary) c.emplace();
      newblk(&r, bytes_of(r));
      fill(r);
      freeaddr(&r);
      mine.push_back(r);
    } else if (k < 6) {
      VMREG& r = mine[rng() % mine.size()];
      getaddr(&r);
      check(r);
      UINT n = r.physlen + 1 + static_cast<UINT>(rng() % 3000);
      std::optional<Changing> c;
      if (!temporary) c.emplace();
      expblk(&r, 4 + 2 * n);
      reinterpret_cast<VHDR*>(mdata->pagetable[r.vpage] + r.voffs * 16)->set_length(n);
      r.physlen = n;
      fill(r);
      freeaddr(&r);
    } else if (k < 8 || mine.size() > 40) {
      size_t i = rng() % mine.size();
      check(mine[i]);
      SORTWORK4 one{mine[i].voffs, mine[i].vframe};
      std::optional<Changing> c;
      if (!temporary) c.emplace();
      removeblks(&one, 1);
      mine.erase(mine.begin() + static_cast<long>(i));
    } else {
      check(mine[rng() % mine.size()]);
    }
    w.progress++;
  }
  for (VMREG& r : mine) {
    SORTWORK4 one{r.voffs, r.vframe};
    std::optional<Changing> c;
    if (!temporary) c.emplace();
    removeblks(&one, 1);
  }
}

void checkpoint_worker(Shared& s, Worker& w) {
  while (!s.stop.load(std::memory_order_relaxed)) {
    snapshot(1);
    s.checkpoints++;
    w.progress++;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void readahead_worker(Shared& s, Worker& w, uint64_t seed) {
  std::mt19937_64 rng(seed);
  while (!s.stop.load(std::memory_order_relaxed)) {
    FRAME f = 0;
    {
      std::lock_guard<std::mutex> g(s.frames_mutex);
      if (!s.frames.empty()) f = s.frames[rng() % s.frames.size()];
    }
    // A full queue refuses the request; a frame deleted meanwhile is read
    // as free and skipped by the read-ahead thread.
    if (f) enqueframe(f);
    w.progress++;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Engine memory: small allocations from the heap, and big buffers that take
// whole pages out of the cache (writing stolen dirty frames).
void malloc_worker(Shared& s, Worker& w, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::pair<BYTE*, UINT>> held;
  while (!s.stop.load(std::memory_order_relaxed)) {
    if (held.size() < 8 && (rng() & 1)) {
      UINT size = 16 + static_cast<UINT>(rng() % 60000);
      auto* b = static_cast<BYTE*>(mm_malloc(size));
      b[0] = b[size - 1] = static_cast<BYTE>(size);
      held.emplace_back(b, size);
    } else if (!held.empty()) {
      size_t i = rng() % held.size();
      auto [b, size] = held[i];
      if (b[0] != static_cast<BYTE>(size) || b[size - 1] != static_cast<BYTE>(size))
        s.wrong("memory of %u bytes at %p: %#x and %#x", size, static_cast<void*>(b), b[0], b[size - 1]);
      mm_free(b);
      held.erase(held.begin() + static_cast<long>(i));
    }
    w.progress++;
  }
  for (auto& h : held) mm_free(h.first);
}

// Each engine thread prints its own stack when the watchdog asks.
std::atomic<int> stacks_printed;

void print_own_stack(int) {
  char line[64];
  int n = snprintf(line, sizeof line, "\n-- thread slot %u --\n", static_cast<UINT>(corkey_get(1)));
  if (write(2, line, static_cast<size_t>(n)) < 0) return;
#ifdef STRESS_SANSTACK
  __sanitizer_print_stack_trace();
#else
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
#endif
  stacks_printed++;
}

[[noreturn]] void stalled(const Worker& w, int seconds) {
  fprintf(stderr, "mm_stress: the %s worker made no progress for %d s; every thread's stack follows\n", w.what, seconds);
  fflush(stderr);
  struct sigaction sa {};
  sa.sa_handler = print_own_stack;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR2, &sa, nullptr);
  int asked = 0;
  for (UINT i = 1; i <= COR_MAXTHR; i++) {
    if (!corthrs[i].busyf || pthread_equal(corthrs[i].thrid, pthread_self())) continue;
    if (pthread_kill(corthrs[i].thrid, SIGUSR2) == 0) asked++;
  }
  for (int waited = 0; stacks_printed.load() < asked && waited < 100; waited++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  cor_lockcheck_dump();
  cormut_dump();
  fflush(stdout);
  fprintf(stderr, "mm_stress: stalled\n");
  fflush(stderr);
  _exit(3);
}

}  // namespace

uint64_t mm_place_beside_deletes(int rounds) {
  auto make = [](UINT elts, UINT eltsiz) {
    VMREG r{};
    r.pool = DEFAULT_POOL;
    r.vtype = eltsiz == 1 ? BYTE_TYPE : MAP_TYPE;
    r.physlen = elts;
    r.eltsiz = eltsiz;
    return r;
  };
  VMREG x{};
  std::atomic<int> placed{0}, removed{0};  // rounds
  std::atomic<uint64_t> bad{0};
  std::thread worker([&] {
    UINT slot = corthr_bind();
    mm_spread_placements(true);
    for (int r = 1; r <= rounds && bad == 0; r++) {
      // Half a frame: alone in its frame, which its removal deletes.
      x = make(300000, 1);
      {
        Changing c;
        newblk(&x, 4 + x.physlen);
      }
      freeaddr(&x);
      placed = r;
      // A delay that sweeps the removal's steps over the rounds.
      for (std::atomic<int> k = r % 101 * 100; k.load(std::memory_order_relaxed) > 0;)
        k.fetch_sub(1, std::memory_order_relaxed);
      VMREG y = make(10, 2);
      {
        Changing c;
        newblk(&y, 4 + 2 * y.physlen);
      }
      for (PELT e = 1; e <= y.physlen; e++) putpelt(&y, e, e * 3 + 1);
      freeaddr(&y);
      while (removed.load() < r) sched_yield();
      pglock_get(y.vpage);
      const bool kept = mdata->cachectl[y.vpage].pframe == y.vframe;
      pglock_free(y.vpage);
      if (!kept) {
        fprintf(stderr, "round %d: the block placed at frame %#x offset %#x lost its frame\n", r, y.vframe, y.voffs);
        bad++;
        break;
      }
      for (PELT e = 1; e <= y.physlen; e++)
        if (getpelt(&y, e) != e * 3 + 1) {
          fprintf(stderr, "round %d: element %u of the block at frame %#x reads wrong\n", r, e, y.vframe);
          bad++;
          break;
        }
      SORTWORK4 one{y.voffs, y.vframe};
      Changing c;
      removeblks(&one, 1);
    }
    mm_spread_placements(false);
    corthr_free(slot);
    placed = rounds + 1;
  });
  for (int r = 1; r <= rounds; r++) {
    while (placed.load() < r) sched_yield();
    if (placed.load() > rounds) break;
    SORTWORK4 one{x.voffs, x.vframe};
    {
      Changing c;
      removeblks(&one, 1);
    }
    removed = r;
  }
  worker.join();
  return bad.load();
}

StressResult mm_stress(double seconds, int stall_seconds, uint64_t seed) {
  Shared s;
  std::vector<Worker> ws(11);
  const char* kinds[] = {"frame",      "frame",      "frame",  "block",  "malloc",         "malloc",
                         "checkpoint", "read-ahead", "malloc", "malloc", "temporary block"};
  for (size_t i = 0; i < ws.size(); i++) ws[i].what = kinds[i];
  for (size_t i = 0; i < ws.size(); i++) {
    Worker& w = ws[i];
    uint64_t sd = seed * 1000 + i;
    w.thread = std::thread([&s, &w, sd, i] {
      UINT slot = corthr_bind();  // record I/O is bracketed on the thread's slot
      if (i < 3)
        frame_worker(s, w, sd);
      else if (i == 3 || i == 10)
        block_worker(s, w, sd, i == 10);
      else if (i == 6)
        checkpoint_worker(s, w);
      else if (i == 7)
        readahead_worker(s, w, sd);
      else
        malloc_worker(s, w, sd);  // 4, 5, 8, 9
      corthr_free(slot);
      w.done = true;
    });
  }
  // The watchdog: every worker must move within stall_seconds.
  std::vector<uint64_t> last(ws.size(), 0);
  std::vector<Clock::time_point> moved(ws.size(), Clock::now());
  auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (size_t i = 0; i < ws.size(); i++) {
      if (ws[i].done.load()) continue;
      uint64_t now = ws[i].progress.load();
      if (now != last[i]) {
        last[i] = now;
        moved[i] = Clock::now();
      } else if (Clock::now() - moved[i] > std::chrono::seconds(stall_seconds)) {
        stalled(ws[i], stall_seconds);
      }
    }
  }
  s.stop = true;
  // Winding down is watched too: a worker stuck in its last operation stalls.
  auto stop_at = Clock::now();
  for (Worker& w : ws) {
    while (!w.done.load()) {
      if (Clock::now() - stop_at > std::chrono::seconds(stall_seconds)) stalled(w, stall_seconds);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    w.thread.join();
  }
  StressResult r{};
  for (Worker& w : ws) r.ops += w.progress.load();
  r.checkpoints = s.checkpoints.load();
  r.bad = s.bad.load();
  return r;
}
