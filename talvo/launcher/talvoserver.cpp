// talvoserver: the remote administration server's launcher and service.
#include "talvo/launcher/launcher.h"

int main(int argc, char** argv) { return talvo_launcher::launcherMain(talvo_launcher::kServer, argc, argv); }
