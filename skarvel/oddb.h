// On-demand database instances.
#pragma once

struct Con;
struct MsgCon;
struct StrMsg;

void InitDBInstance();
// The instance of the database a login names, started when needed (null
// when it cannot be had).
void* DBInstanceGetDBInstance(Con* c, const char* database, MsgCon* msg);
void DBInstanceEndDBInstance(Con* c);
void DBInstanceCleaner();

#include <ctime>
#include <string>
#include <utility>
#include <vector>

// What status answers and statistics show of an instance, copied under its
// lock.
struct OddbInstanceView {
  std::string DatabaseName;
  std::string SecondName;
  int Updatable = 0;
  int Shared = 0;
  int KeepAlive = 0;
  int KeepAliveTimeOut = 0;
  time_t LastUse = 0;
  int Creating = 0;  // 1 from the instance's creation until its first use ends
  std::string DatabasePath;
  std::string DeltaPath;
  std::string PrimaryDb;
  std::string PassEnv;
  int Port = 0;  // reserved for its engine
  int Cache = 0;
  int MaxVMem = 0;
  int MaxDeltaFileSize = 0;
  int MaxDeltaFileRatio = 0;
  int RescheduleTimeOut = 0;
  std::vector<std::pair<std::string, int>> Attached;  // login user, the instance's number for it
};
// false when `instance` is null or gone.
bool OddbInstanceGet(void* instance, OddbInstanceView* out);
// Stops the instance of `database` (administration function 3): 0, or -1
// when there is none.
int DBInstanceShutdown(const char* database);
// The public on-demand databases into `answer` (function 303). 0.
int DBInstanceListODDB(StrMsg* answer);
// An on-demand engine port reserved for a node's manager (function 1013):
// the port, 0 when refused or when another connection owns the node's
// reservations (the requester chosen next, which its grant then clears).
int OddbReserveForConnection(Con* c, int count, int cacheUsed, int cache);
// In an agent, the choice among its managers: what a manager's request
// reports in Data2 (the waiting starts of `DBInstanceSerialiseList`) is kept
// for its connection; each release of cache chooses the requester served
// next (by priority group, then by the age of its first waiting start,
// among those whose cache fits); 1 when a connection other than `c` is the
// chosen one (the busy flag of the agent's answers); a connection that ends
// reports nothing more.
void OddbNoteRequests(Con* c, const void* data2, int size);
void OddbChooseNextRequester();
int OddbOtherRequesterChosen(const Con* c);
void OddbForgetRequester(Con* c);
// The manager's on-demand instances as an agent call's Data2 (`lockHeld`:
// the caller holds the instance list's lock).
void DBInstanceSerialiseList(StrMsg* out, int lockHeld);
// Wakes the requests waiting for an on-demand engine.
void OddbSignalWait();
// The on-demand cache of this process: a port with `cache` reserved when
// the totals are still those the caller saw (0 when refused), and its
// release (a waiting start is woken).
int OddbReserveLocal(int count, int cacheUsed, int cache);
void OddbReleaseCache(int cache);
// 1 when `folder`/`file` exists, else -1 with "Unable to open file %s" on
// standard error.
int FileExistsInDir(const char* folder, const char* file);
// What the process management asks of a slot's instance: its engine ended
// (1: remove the slot), its database, the text of a client's shutdown.
int OddbSlotEnded(int slot);
const char* OddbSlotDatabase(int slot);
int OddbSlotShutdownText(int slot, const char** text);
// The state of a connection's on-demand instance (5 running), whether it
// updates and its engine slot; a request routed to it is counted.
int OddbConnectionState(void* instance, int* updatable, int* serverId);
void OddbCountRequest(void* instance);
int OddbConnectionShared(void* instance);
