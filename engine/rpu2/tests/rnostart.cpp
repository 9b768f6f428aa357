// A program that calls one relation-layer entry before any start-up, named
// by its argument; the call must end the process in the fatal routine.
#include <cstdio>
#include <cstring>

#include "engine/rpu2/rpu.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* what = argv[1];
  if (std::strcmp(what, "state") == 0) {
    rpu_state(0);
  } else if (std::strcmp(what, "attach") == 0) {
    rel_attach(0);
  } else if (std::strcmp(what, "mount") == 0) {
    rel_mount("nostart.N00", 417);
  } else if (std::strcmp(what, "tran") == 0) {
    rel_create_tran(0, 177, 131, 146, 162);
  } else if (std::strcmp(what, "detach") == 0) {
    rel_detach();
  } else {
    return 2;
  }
  std::printf("returned\n");
  return 0;
}
