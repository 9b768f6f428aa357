// talvoctl, the program.
#include <cstdio>

#include "talvo/tools/talvoctl.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  int rc = talvoctl::talvoctlMain(args, out, err);
  std::fputs(out.c_str(), stdout);
  std::fputs(err.c_str(), stderr);
  return rc;
}
