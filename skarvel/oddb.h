// On-demand database instances.
#pragma once

struct Con;
struct MsgCon;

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
  std::vector<std::pair<std::string, int>> Attached;  // login user, the instance's number for it
};
// false when `instance` is null or gone.
bool OddbInstanceGet(void* instance, OddbInstanceView* out);
