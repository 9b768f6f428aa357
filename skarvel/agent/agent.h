// The node agent skaragent: what its tests reach.
#pragma once

#include <string>
#include <vector>

#include "skarvel/llconnection.h"

// The agent's section `[SKARVEL <agentName>]` of `iniPath` read into the
// control table, key by key in a fixed order, each value echoed on
// standard error (the first line names corvane.ini and its path). Node 0
// describes the agent: host name, id 0, state 1, the agent's port. Invalid
// PORT and TRACELEVEL values are replaced after a warning (O0127W,
// O0124W); every other key is clamped or defaulted silently. 0.
int ReadAgentSection(const char* agentName, const char* iniPath);
// The on-demand priority list read last (empty: first-in first-out).
const std::vector<std::string>& AgentPriorityList();
// AGGREGATECONFIGFILE of an SQL-optimizer agent ("" otherwise).
const std::string& AgentAggregateConfigFile();
// Whether `agentName` names the SQL-optimizer node's agent.
bool AgentIsSqlOptimizer(const char* agentName);

// The program's body (`main` calls it): start-up, the listeners, the wait
// for a shutdown, the orderly end. Exit codes 0, -1 (usage, fatal start-up,
// termination), -2 (another agent of the name runs).
int AgentMain(int argc, char** argv);

// The administration dispatch of the agent's connections (start-up puts it
// in `ConApiDispatch`): the call runs under a watch-dog thread unless
// NoWatchDog is on; a peer that does not echo a watch-dog within the reply
// time is logged (O0312E) and its connection closes after the reply
// (result 1, the reply written here).
int ConKeepAlive(int apiOnly, Con* c, MsgCon* msg);
// Tests: the watch-dog's period (5000 ms) and reply time (60 s), and the
// dispatcher the watch wraps (null: `ConSkarApi`).
void AgentSetWatchTimes(int periodMs, int replySeconds);
void AgentSetWatchedApi(ConApiFn api);
