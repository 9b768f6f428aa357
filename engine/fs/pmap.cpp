// Mapped reads of data files (see pmap.h).
//
// A file is mapped in windows of 1 GiB, each made on the first read inside
// it and kept until the slot closes; a window may reach past the end of the
// file (the kernel allows it, only touching those pages faults). Every read
// checks the file's length and identity first, so the common case never
// touches a page past the end; a file that shrinks during the copy, or a
// page the disk cannot deliver, raises SIGBUS, which the guard below turns
// into a return to the caller's pread.
#include "engine/fs/pmap.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int64_t WINDOW = int64_t{1} << 30;

struct Window {
  const char* base;
  dev_t dev;
  ino_t ino;
};

// Key: slot in the high half, window number in the low half.
uint64_t key_of(FSFD ndx, int64_t w) { return (static_cast<uint64_t>(ndx) << 32) | static_cast<uint64_t>(w); }

std::shared_mutex map_lock;  // shared for lookups and copies, exclusive to map or unmap
std::unordered_map<uint64_t, Window>& windows() {
  static std::unordered_map<uint64_t, Window> w;
  return w;
}
std::atomic<bool> enabled{true};
std::atomic<uint64_t> mapped_reads{0};
std::atomic<bool> length_check{true};

// The guard: set while this thread copies from a mapping.
thread_local sigjmp_buf* __attribute__((tls_model("initial-exec"))) copy_guard;
struct sigaction prev_bus;

void on_sigbus(int sig, siginfo_t* si, void* ctx) {
  if (sigjmp_buf* jb = copy_guard) siglongjmp(*jb, 1);
  // Not ours: what was there before.
  if (prev_bus.sa_flags & SA_SIGINFO) {
    prev_bus.sa_sigaction(sig, si, ctx);
    return;
  }
  if (prev_bus.sa_handler != SIG_DFL && prev_bus.sa_handler != SIG_IGN) {
    prev_bus.sa_handler(sig);
    return;
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_guard() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = on_sigbus;
    // SIGBUS stays unblocked in the handler, so the jump back needs no saved
    // signal mask (no system call per copy).
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &prev_bus);
  });
}

// Copies one record with stores that bypass the processor's cache: the
// buffer is cold, and ordinary stores would first read each of its lines.
void stream_copy(char* dst, const char* src) {
#if defined(__SSE2__)
  auto* d = reinterpret_cast<__m128i*>(dst);
  auto* s = reinterpret_cast<const __m128i*>(src);
  for (size_t i = 0; i < FM_RECSIZE / 16; i += 4) {
    __m128i a = _mm_load_si128(s + i);
    __m128i b = _mm_load_si128(s + i + 1);
    __m128i c = _mm_load_si128(s + i + 2);
    __m128i e = _mm_load_si128(s + i + 3);
    _mm_stream_si128(d + i, a);
    _mm_stream_si128(d + i + 1, b);
    _mm_stream_si128(d + i + 2, c);
    _mm_stream_si128(d + i + 3, e);
  }
  _mm_sfence();
#else
  std::memcpy(dst, src, FM_RECSIZE);
#endif
}

// false when the copy faulted; `dst` then holds part of the record.
bool guarded_copy(char* dst, const char* src) {
  sigjmp_buf jb;
  if (sigsetjmp(jb, 0)) {
    copy_guard = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return false;
  }
  copy_guard = &jb;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  stream_copy(dst, src);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  copy_guard = nullptr;
  return true;
}

void unmap(const Window& w) { munmap(const_cast<char*>(w.base), static_cast<size_t>(WINDOW)); }

bool same_file(const Window& w, const struct stat& st) { return w.dev == st.st_dev && w.ino == st.st_ino; }

// Maps window `w` of the file (replacing one of a file the slot held
// before); false if the kernel refuses.
bool map_window(FSFD ndx, int fd, int64_t w, const struct stat& st) {
  std::unique_lock g(map_lock);
  uint64_t k = key_of(ndx, w);
  auto it = windows().find(k);
  if (it != windows().end()) {
    if (same_file(it->second, st)) return true;
    unmap(it->second);
    windows().erase(it);
  }
  // The mapping holds its file description until the kernel tears it down,
  // which after a kill may come a little after the process is gone. The
  // sharing and whole-file locks belong to the data file's own description,
  // so the mapping gets a description of its own: a dead server's locks
  // then go with it at once.
  char path[40];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int own = open(path, O_RDONLY | O_CLOEXEC);
  if (own < 0) return false;
  struct stat ost;
  void* p = MAP_FAILED;
  if (fstat(own, &ost) == 0 && ost.st_dev == st.st_dev && ost.st_ino == st.st_ino)
    p = mmap(nullptr, static_cast<size_t>(WINDOW), PROT_READ, MAP_SHARED, own, static_cast<off_t>(w * WINDOW));
  close(own);
  if (p == MAP_FAILED) return false;
  install_guard();
  windows()[k] = Window{static_cast<const char*>(p), st.st_dev, st.st_ino};
  return true;
}

}  // namespace

bool fs_map_read(FSFD ndx, int fd, int64_t off, void* buf) {
  if (!enabled.load(std::memory_order_relaxed) || (reinterpret_cast<uintptr_t>(buf) & 15) != 0 || off < 0 ||
      off % 4096 != 0)
    return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (length_check.load(std::memory_order_relaxed) && off + static_cast<int64_t>(FM_RECSIZE) > st.st_size) return false;
  int64_t w = off / WINDOW;
  int64_t within = off % WINDOW;
  if (within + static_cast<int64_t>(FM_RECSIZE) > WINDOW) return false;
  for (int pass = 0; pass < 2; pass++) {
    {
      // Held across the copy: a window is never unmapped under a reader.
      std::shared_lock g(map_lock);
      auto it = windows().find(key_of(ndx, w));
      if (it != windows().end() && same_file(it->second, st)) {
        if (!guarded_copy(static_cast<char*>(buf), it->second.base + within)) return false;
        mapped_reads.fetch_add(1, std::memory_order_relaxed);
        return true;
      }
    }
    if (pass == 0 && !map_window(ndx, fd, w, st)) return false;
  }
  return false;
}

void fs_map_forget(FSFD ndx) {
  std::unique_lock g(map_lock);
  for (auto it = windows().begin(); it != windows().end();) {
    if (it->first >> 32 == ndx) {
      unmap(it->second);
      it = windows().erase(it);
    } else {
      ++it;
    }
  }
}

void fs_map_reset() {
  std::unique_lock g(map_lock);
  for (auto& [k, w] : windows()) unmap(w);
  windows().clear();
  mapped_reads.store(0);
  length_check.store(true);
}

bool fs_set_mapped_reads(bool on) { return enabled.exchange(on); }

uint64_t fs_map_reads() { return mapped_reads.load(); }

void fs_map_set_length_check(bool on) { length_check.store(on); }
