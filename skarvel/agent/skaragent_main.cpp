/*
 * Runs AgentMain with the command line; its result ends the process.
 */
#include "skarvel/agent/agent.h"

int main(int argc, char** argv) { return AgentMain(argc, argv); }
