// Named pipes as FIFOs: making or joining one within 90 seconds, block
// reads and writes, and the drain at the end of an export.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/library/clisupport.h"
#include "loader/base/base.h"
#include "loader/driver/driver.h"

namespace loader {

namespace {

constexpr int kWaitSeconds = 90;
constexpr int kInterruptPollMs = 200;
constexpr char kPrefix[] = "\\\\.\\pipe\\";

bool Interrupted(std::atomic<int32_t>* flags) { return flags && (flags->load() & kRunInterrupt); }

void PrintCount(int n) {
  if (n > 8) fputs("\b", stdout);
  printf("\b\b\b\b\b\b\b\b\b%d seconds", n);
  fflush(stdout);
}

// Blocking from now on, with the 1 MiB buffer where the system allows it
// (an unprivileged process up to fs.pipe-max-size).
void SetConnected(int fd) {
  int f = fcntl(fd, F_GETFL);
  if (f >= 0) fcntl(fd, F_SETFL, f & ~O_NONBLOCK);
  fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

bool IsFifo(const std::string& path, bool* exists) {
  struct stat st;
  *exists = lstat(path.c_str(), &st) == 0;
  return *exists && S_ISFIFO(st.st_mode);
}

// A read end is connected once a writer has opened the FIFO: data waits,
// or a writer came and went (hang-up), or a read finds no data but a
// writer (EAGAIN). A byte read while probing is kept for the first read.
bool ReaderConnected(PipeHandle* h, int timeoutMs) {
  struct pollfd p = {h->fd, POLLIN, 0};
  int r = poll(&p, 1, timeoutMs);
  if (r > 0 && (p.revents & (POLLIN | POLLHUP))) return true;
  unsigned char b;
  ssize_t n = read(h->fd, &b, 1);
  if (n == 1) {
    h->pushback = b;
    return true;
  }
  return n < 0 && errno == EAGAIN;
}

// A write end opens once a reader is there (ENXIO until then).
bool OpenWriter(PipeHandle* h) {
  int fd = open(h->path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  h->fd = fd;
  return true;
}

void IgnoreSigpipe() {
  static bool done = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

}  // namespace

std::string PipePath(const char* pipeName) {
  std::string name = pipeName ? pipeName : "";
  if (strncasecmp(name.c_str(), kPrefix, sizeof kPrefix - 1) == 0) name = name.substr(sizeof kPrefix - 1);
  char dir[kCliIniArgSize];
  if (CliConfigGetString(dir, "CORVLOAD", "PIPE_DIR") <= 1) return name;
  std::string d = dir;
  return d.back() == '/' ? d + name : d + "/" + name;
}

int32_t CreatePipeAndWait(PipeHandle* h, const char* pipeName, std::atomic<int32_t>* runFlags, PipeSide side) {
  *h = PipeHandle{};
  h->path = PipePath(pipeName);
  h->runFlags = runFlags;
  bool exists = false;
  if (!IsFifo(h->path, &exists)) {
    if (exists || mkfifo(h->path.c_str(), 0600) != 0) return 35;
    h->created = true;
  }
  if (side == kPipeRead) {
    h->fd = open(h->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (h->fd < 0) {
      ClosePipe(h);
      return 35;
    }
  }
  printf("\nPipe '%s' created, waiting for client connection.\nShutting down in %d seconds", pipeName,
         kWaitSeconds);
  fflush(stdout);
  bool connected = false;
  int err = ENXIO;
  for (int n = kWaitSeconds - 1; n >= 0 && !Interrupted(runFlags); --n) {
    if (side == kPipeRead) {
      connected = ReaderConnected(h, 1000);
    } else {
      connected = OpenWriter(h);
      if (!connected) {
        err = errno;
        if (err != ENXIO) break;
        sleep(1);
      }
    }
    if (connected) break;
    PrintCount(n);
  }
  fputs("\n", stdout);
  if (connected) {
    SetConnected(h->fd);
    fputs("\nPipe Connected\n", stdout);
    return 0;
  }
  bool timedOut = side == kPipeRead || err == ENXIO;
  ClosePipe(h);
  return timedOut ? 38 : 24;
}

int32_t ConnectToPipe(PipeHandle* h, const char* pipeName, std::atomic<int32_t>* runFlags, PipeSide side) {
  *h = PipeHandle{};
  h->path = PipePath(pipeName);
  h->runFlags = runFlags;
  printf("\nTrying to connect to pipe : '%s' \nShutting down in %d seconds", pipeName, kWaitSeconds);
  fflush(stdout);
  bool connected = false;
  for (int n = kWaitSeconds - 1; n >= 0 && !connected && !Interrupted(runFlags); --n) {
    bool exists = false;
    if (IsFifo(h->path, &exists)) {
      if (side == kPipeWrite) {
        connected = OpenWriter(h);
      } else {
        if (h->fd < 0) h->fd = open(h->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        connected = h->fd >= 0 && ReaderConnected(h, 0);
      }
    } else if (exists) {
      break;  // another kind of file of that name is never read or written
    }
    if (!connected) {
      sleep(1);
      PrintCount(n);
    }
  }
  fputs("\n", stdout);
  if (!connected) {
    ClosePipe(h);
    return 36;
  }
  SetConnected(h->fd);
  fputs("\nPipe Connected\n", stdout);
  return 0;
}

int64_t ReadPipe(PipeHandle* h, void* buffer, int64_t n) {
  char* out = static_cast<char*>(buffer);
  int64_t got = 0;
  if (n > 0 && h->pushback >= 0) {
    out[got++] = static_cast<char>(h->pushback);
    h->pushback = -1;
  }
  while (got < n) {
    // The signals go to the console thread, never into this read: a writer
    // that sends nothing would keep a Ctrl-C waiting for ever. What was read
    // is returned, and the driver ends on the interrupt.
    if (h->runFlags) {
      pollfd p{h->fd, POLLIN, 0};
      const int ready = poll(&p, 1, kInterruptPollMs);
      if (ready < 0 && errno != EINTR) return -1;
      if (ready <= 0) {
        if (Interrupted(h->runFlags)) break;
        continue;
      }
    }
    ssize_t r = read(h->fd, out + got, static_cast<size_t>(n - got));
    if (r > 0) {
      got += r;
      continue;
    }
    if (r == 0) break;
    if (errno == EINTR) continue;
    if (errno == ENOMEM || errno == ENOBUFS) {
      ClosePipe(h);
      fputs("\n\nShutting down in 5 seconds", stdout);
      fflush(stdout);
      sleep(5);
      EndProcess(9, true);
    }
    return -1;
  }
  return got;
}

int64_t WritePipe(PipeHandle* h, const void* buffer, int64_t n) {
  IgnoreSigpipe();
  if (h->fd < 0) {
    errno = EBADF;
    return 0;
  }
  const char* in = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < n) {
    ssize_t r = write(h->fd, in + done, static_cast<size_t>(n - done));
    if (r > 0) {
      done += r;
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return done;
}

int32_t WaitPipeDrained(PipeHandle* h) {
  sleep(2);
  for (;;) {
    int left = 0;
    struct stat st;
    struct pollfd p = {h->fd, POLLOUT, 0};
    // A write end polls as an error once no reader is left.
    bool gone = stat(h->path.c_str(), &st) != 0 ||
                (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) ||
                ioctl(h->fd, FIONREAD, &left) != 0;
    if (gone) {
      fputs("\nClient not connected\n", stdout);
      return 0;
    }
    if (left == 0) return 1;
    usleep(100000);
  }
}

void ClosePipe(PipeHandle* h) {
  if (h->fd >= 0 && close(h->fd) != 0) fputs("\nError Closing Pipe\n", stdout);
  if (h->created) unlink(h->path.c_str());
  h->fd = -1;
  h->pushback = -1;
  h->created = false;
}

}  // namespace loader
