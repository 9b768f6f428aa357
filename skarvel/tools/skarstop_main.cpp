#include "skarvel/tools/toolframe.h"

int main(int argc, char** argv) { return skarstop_main(argc, argv); }
