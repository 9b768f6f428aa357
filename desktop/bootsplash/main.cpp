// bootsplash: the start-up picture while another program of the product
// starts, or the Versions dialog of the product's files.
#include "desktop/bootsplash/splash.h"
#include "platform/win/qtwin.h"

int main(int argc, char** argv) {
  bool display = AfxQtStart(argc, argv);
  int code = bootsplash::RunBootsplash(argc, argv, display);
  if (display) AfxQtStop();
  return code;
}
