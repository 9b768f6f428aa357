// Writes the seed database corvconfig copies new databases from.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "tools/dbutil/corvconfig/corvconfig.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: corvseed <file>\n");
    return 2;
  }
  // 64-bit elements give the buffer the alignment the cast to wdbconfig needs.
  std::vector<uint64_t> mem(FM_RECSIZE / 8);
  cc_seed_record(reinterpret_cast<wdbconfig*>(mem.data()));
  int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A short write counts as failure, and success is reported only once fsync has confirmed the
  // data.
  if (fd < 0 || write(fd, mem.data(), FM_RECSIZE) != static_cast<ssize_t>(FM_RECSIZE) || fsync(fd) != 0) {
    perror(argv[1]);
    return 1;
  }
  close(fd);
  return 0;
}
