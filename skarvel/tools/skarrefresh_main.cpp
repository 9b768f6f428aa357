#include "skarvel/tools/toolframe.h"

int main(int argc, char** argv) { return skarrefresh_main(argc, argv); }
