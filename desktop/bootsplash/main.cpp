// bootsplash: the Versions dialog of the product's files (the splash comes
// with its own issue; pending.cpp).
#include <cstdio>

#include "desktop/bootsplash/pending.h"
#include "platform/win/qtwin.h"

int main(int argc, char** argv) {
  if (!AfxQtStart(argc, argv)) {
    std::fprintf(stderr, "bootsplash: no display to show the Versions dialog on\n");
    return 0;
  }
  int code = bootsplash::Start(argc, argv);
  AfxQtStop();
  return code;
}
