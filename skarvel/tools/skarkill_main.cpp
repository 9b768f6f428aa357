#include "skarvel/tools/toolframe.h"

int main(int argc, char** argv) { return skarkill_main(argc, argv); }
