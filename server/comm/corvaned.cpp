// corvaned: the database server.
#include "server/comm/cm/cm.h"
#ifdef CORVANED_SCRIPTED
#include "server/comm/cm/testing/startable.h"
#endif

int main(int argc, char** argv) {
#ifdef CORVANED_SCRIPTED
  cmtest::InstallStartableDispatch();
#endif
  return wdbserve_main(argc, argv);
}
