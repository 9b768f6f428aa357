// talvoagent: the launcher of a user's remote administration agent.
#include "talvo/launcher/launcher.h"

int main(int argc, char** argv) { return talvo_launcher::launcherMain(talvo_launcher::kAgent, argc, argv); }
