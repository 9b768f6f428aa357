// skarvel: the service manager of one corvane.ini section.
#include "skarvel/startup.h"

int main(int argc, char** argv) { return SkarvelEntry(argc, argv); }
