// A process that registers in the process list and sleeps until killed:
// registerstandin SECTION PORT STARTPORT [DATABASE [MODE]] (MODE read with
// strtol, base 0). Prints "registered N".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "skarvel/sem.h"
#include "skarvel/startupproc.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  InitProcessLocks();
  int index = StartupRegister(argv[1], static_cast<uint16_t>(std::atoi(argv[2])),
                              static_cast<uint16_t>(std::atoi(argv[3])), argc > 4 ? argv[4] : "standin",
                              argc > 5 ? static_cast<int>(std::strtol(argv[5], nullptr, 0)) : 0);
  std::printf("registered %d\n", index);
  std::fflush(stdout);
  for (;;) pause();
}
