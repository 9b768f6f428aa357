// corvaned: the database server.
#include "server/comm/cm/cm.h"
#ifdef CORVANED_SCRIPTED
#include "server/comm/cm/testing/startable.h"
#else
#include "server/jastrel/api/apistart.h"
#include "server/jastrel/util/corvane/corvane.h"
#endif

int main(int argc, char** argv) {
#ifdef CORVANED_SCRIPTED
  cmtest::InstallStartableDispatch();
#else
  // Before any request: the layers below the dispatch call up through these.
  apiInstallServices();
  // A halt or kill stops the engine inside the request's long calls.
  CmSetInterruptHook(al_interrupt);
#endif
  return wdbserve_main(argc, argv);
}
