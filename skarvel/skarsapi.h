// The administration interface, server side: requests of commands 101 and
// 102 checked for privilege and dispatched to their functions.
//
// A request is command 101 with the function number in Long1 and its
// arguments as a `StrMsg` in Data1 (command 102: the on-demand database
// list). The reply carries the function's result as its return code and the
// answer `StrMsg` in Data1. Results: 0 or more success, -1 not possible, -2
// refused (no reply: the connection ends), -3 a second refusal, -6 privilege
// too low, -9999 a bad argument (logged O2100E), 9999 an unknown statement.
//
// Privileges of a connection: -1 not logged in, -2 a login the engine
// refused (not logged in either), 0 logged in, 1 session administrator, 2
// administrator. The node functions an agent serves its manager (1003,
// 1004, 1008, 1010-1013, 350) need 2; 1005 is served without login only from
// the address of the node that runs the slot it names.
#pragma once

#include <atomic>
#include <cstddef>

struct Con;
struct MsgCon;
struct StrMsg;

// 0 when a reply was put into the container; otherwise the connection
// ends without one.
int apidispatch(int apiOnly, Con* c, MsgCon* msg);
// The privilege of the connection's login user, decided by an engine's
// login with the credentials taken at the administration login.
int ApiGetPrivilege(Con* c);
// Rolls the files whose letters (L log, T trace, C cstat, D stat, O
// optimizer; empty: all) `kinds` names; the letters rolled go into `answer`.
// 0, or -1 when a rename failed.
int ApiRollLog(const char* kinds, StrMsg* answer);
// Renames the open file of `*handle` to "<path>.<stamp>" and opens `path`
// again in its place (the descriptor number stays). 0, or -1.
int ApiRollFile(std::atomic<int>* handle, const char* path, const char* stamp);
// The agent password (AGENTPASSWORD of the manager section, default
// "48213") into `out`; never logged. The caller wipes it.
void ApiAgentPassword(char* out, size_t size);
