// corvloadbreakhelper <event handle> <command line pieces...>
#include "tasks/breakhelper/breakhelper.h"

int main(int argc, char** argv) { return BreakHelperMain(argc, argv); }
