// The administration client: calls to node agents and to other managers,
// and the tools' connection to a manager.
//
// A connection is an `AgentCon` entry of the control table (150 of them),
// opened by `SkarApiOpen` (the hello, then function 1001) and used one call
// at a time (`AgentMutex` held for the whole call). Every call returns the
// peer's return code, or -1 when the peer could not be reached. Reads wait
// at most 10 s each (no limit with NoWatchDog, which a tool's table sets);
// watch-dog packets met while waiting are echoed. A tool (no control table
// in the process) gets a minimal one with `IsApiClient` set, freed at its
// last close. Credentials are never logged or traced.
#pragma once

#include <cstdint>
#include <string>

struct SockCon;
struct StrMsg;

// The marker that opens every agent answer's Data2 (24 characters).
constexpr char kAgentMarker[] = "SKARVEL-AGENT-MARKER-V9!";
static_assert(sizeof kAgentMarker == 25);

// "SKARVELAGENT_<agent password>_AGENT".
std::string SkarApiAgentUser();

// Opens an entry to the node named `name` (when `user` is the agent user)
// or to connection `name` (PORT and HOST through the CORVANE variable or
// corvane.ini) and logs in with `login` and `password`; `user` travels as
// the login's String1 (the database of a tool's login). The entry, or -1;
// `*privilege` the login's answer (-1 until answered). `key` (null: the
// connection name, or the agent key for a node) scrambles the password;
// `answered` (may be null) tells whether a login answer came.
int SkarApiOpen(const char* name, const char* user, const char* login, const char* password, int* privilege,
                const char* key = nullptr, bool* answered = nullptr);
// Logs out and closes an entry (nothing for -1).
void SkarApiClose(int entry);
// Closes an entry without the logout call (nothing for -1).
void SkarApiDrop(int entry);
// One call: `args` holds the arguments and receives Data1 of the answer;
// `data2Answer` (may be null) Data2. `entry` -1: no lock.
int SkarApiCall(SockCon* con, int function, StrMsg* args, StrMsg* data2Answer, const void* data2, int data2Size,
                const char* string1, int entry, int swap);
// `SkarApiCall` on a node's entry, sending the manager's on-demand list and
// reading the agent's on-demand figures from the answer.
int SkarApiCallAgent(SockCon* con, int function, StrMsg* args, int node, int entry, int swap);

// Manager to agent (the node's entry `entry`).
int SkarApiStartServer(int entry, const char* parameters, const char* commandLine, const char* databasePath,
                       int* processId, int mgmtPort, int slot, uint32_t* result);
int SkarApiReservePort(int entry, int count, int cacheUsed, int cache);
int SkarApiGetPort(int entry);
int SkarApiSetPriorityGroup(int entry, const char* group);
void SkarApiFreePort(int entry, int port);
int SkarApiKillServer(int entry, int hProcess, int processId);
int SkarApiFileExists(int entry, const char* folder, const char* file);
int SkarApiPing(int entry);
// The optimizer node's rewrite of `text`: its status, and heap copies of
// the rewritten text and the message (the caller frees them); -1 when no
// optimizer node answers.
int SkarApiSqlOptimizer(const char* text, char** rewritten, char** message);

// Agent to manager (a fresh connection each, no login).
void SkarApiReportEnd(uint32_t address, int mgmtPort, int slot, const char* text, int started);
// Asks the master at `address`:`port` whether the node's registration
// still stands: 0 yes, -3 not registered, -1 failure.
int SkarApiCheckMaster(uint32_t address, int port, int nodeId, int nodeIdent, int swap = 0);
