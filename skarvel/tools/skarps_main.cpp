#include "skarvel/tools/toolframe.h"

int main(int argc, char** argv) { return skarps_main(argc, argv); }
