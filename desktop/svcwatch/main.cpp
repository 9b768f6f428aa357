// svcwatch: the service monitor of the notification area.
#include "desktop/svcwatch/svcwatch.h"

int main(int argc, char** argv) { return svcwatch::SvcwatchMain(argc, argv); }
