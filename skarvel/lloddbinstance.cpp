/*
 * Keeps the list of on-demand database instances, finds or starts one for a connection, and
 * retires it when it is no longer used. A request first looks for a running instance of the same
 * name; failing that it adds a record, reads its settings, queues for a node, reserves a port
 * there and registers a server slot. When the last connection leaves, the instance ends, idles
 * until the cleaner's timeout, or is handed to a queued request. Locks nest in the order list,
 * instance, queue. The last part keeps the cache totals and picks the requester an agent serves
 * next.
 */
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "skarvel/executor.h"
#include "skarvel/llconnection.h"
#include "skarvel/logger.h"
#include "skarvel/oddb.h"
#include "skarvel/procmgmt.h"
#include "skarvel/procstart.h"
#include "skarvel/profileapi.h"
#include "skarvel/skarapi.h"
#include "skarvel/skarvel.h"
#include "skarvel/srvcfg.h"
#include "skarvel/strmsg.h"

namespace {

struct DBInstance {
  // Has to stay the first member: next(), first() and llOf() cast between the record and its link.
  llLink link;
  DBInstance* QueueNext;
  DBInstance* QueuePrev;
  // Set under QueueLock by endInstance when an existing instance takes over this queued request;
  // getNew then returns that instance instead of starting a new one.
  DBInstance* ServedBy;
  MutexSlot Lock;
  // Set while a free instance is being offered to the queue. find() treats it like a starting
  // instance and tries again later.
  int Busy;
  time_t StartTime, LastActivity, StopTime;
  // Counts each attachment and never goes down, unlike ConnectionCount, which detach lowers.
  int SessionConnectedCount;
  std::atomic<int> SQLCount;
  Con* Connections;
  int UpdateMode, ShareDB, KeepAlive, KeepAliveTimeOut, Cache, MaxVMem;
  int ShutdownRequested;
  char* ShutdownText;
  // 0 while starting, 1 to 4 when the start failed, then the three constants below. A failed
  // record stays listed until its connection leaves and the cleaner removes it.
  std::atomic<int> State;
  int ConnectionCount;
  int Id;
  char Name[256];
  char DatabasePath[256];
  char PrimaryDB[256];
  char PassEnv[1024];
  // Index into cvt->Svrlst, or -1 as long as no server is registered, since 0 is a valid index.
  int Slot;
  uint16_t Port;
  int Node, Subclass;
  int MaxDeltaFileSize, MaxDeltaFileRatio, RescheduleTimeOut;
  char DeltaPath[256];
  char PreferredNode[1024];
  char NodeHost[256];
};

constexpr int kRunning = 5, kStopping = 6, kEnded = 7;

llLink* ListHead = nullptr;
// Lets getNew append without walking the list. It has to follow each removal, which the cleaner
// does before it frees the record.
DBInstance* ListTail = nullptr;
MutexSlot ListLock;
MutexSlot QueueLock;
DBInstance* QueueHead = nullptr;
DBInstance* QueueTail = nullptr;
int Waiting = 0;
// Wakes queued requests when an instance starts, fails or ends, or when capacity is released. It
// is waited on with QueueLock.
Cond StartCond;
std::atomic<int> NextId{1};
int OddbLogLevel = 2;
std::atomic<int> Ready{0};

DBInstance* next(DBInstance* d) { return reinterpret_cast<DBInstance*>(d->link.Next); }
DBInstance* first() { return reinterpret_cast<DBInstance*>(ListHead); }

// Pushes the connection at the front of the chain, overwriting its chain pointer, so a caller that
// walks a chain must read the successor first.
void attach(DBInstance* d, Con* c) {
  if (!c) return;
  c->pNextInstanceCon = d->Connections;
  d->Connections = c;
  c->pDBInstance = d;
  ++d->ConnectionCount;
  ++d->SessionConnectedCount;
}

void detach(DBInstance* d, Con* c) {
  // Walks the pointers to the elements rather than the elements, so removing the first connection
  // needs no special case. A connection that isn't in the chain changes nothing.
  for (Con** at = &d->Connections; *at; at = &(*at)->pNextInstanceCon) {
    if (*at == c) {
      *at = c->pNextInstanceCon;
      c->pNextInstanceCon = nullptr;
      --d->ConnectionCount;
      return;
    }
  }
}

std::string lower(std::string s) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values other than
  // EOF, which a plain char may hold.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A client's database name that could change an engine's command line or a
// path: refused before any section is read.
bool unsafeName(const char* name) {
  if (!name || !name[0] || name[0] == '.') return true;
  for (const char* p = name; *p; ++p)
    if (std::isspace(static_cast<unsigned char>(*p)) || *p == '/' || *p == '\\') return true;
  return false;
}

// ---- settings looked up in the database section, then the manager's

struct Lookup {
  std::vector<std::string> sections;
};

void logLookup(const char* key, const char* defText, int defNumber, const char* text, int number, const Lookup& l,
               int found, bool isText) {
  if (OddbLogLevel == 0) return;
  // With a miss (-1) all sections count as tried. Found at index 1 of two sections, one "not
  // found" line comes first, then the value.
  const int tried = found < 0 ? static_cast<int>(l.sections.size()) : found;
  // Level 1 logs just the outcome, level 2 and above also each section that lacked the key.
  if (OddbLogLevel >= 2)
    for (int i = 0; i < tried; ++i)
      LogWriteF("O0156I Parameter %s not found in Section %s.", key, l.sections[static_cast<size_t>(i)].c_str());
  // A password never reaches the log.
  const bool secret = !strcasecmp(key, "LDAPServicePassword");
  if (found >= 0) {
    if (isText)
      LogWriteF("O0157I Parameter %s found in Section %s. Value = %s", key, l.sections[static_cast<size_t>(found)].c_str(),
                secret ? "**" : text);
    else
      LogWriteF("O0157I Parameter %s found in Section %s. Value = %d", key, l.sections[static_cast<size_t>(found)].c_str(),
                number);
  } else if (isText) {
    LogWriteF("O0158I Parameter %s defaulted to value = %s", key, secret && defText && defText[0] ? "**" : defText);
  } else {
    LogWriteF("O0158I Parameter %s defaulted to value = %d", key, defNumber);
  }
}

std::string getText(const char* key, const char* shown, const char* def, size_t size, const Lookup& l) {
  std::vector<char> buf(size + 1);
  for (size_t i = 0; i < l.sections.size(); ++i) {
    // An empty value counts as missing, so the search goes on to the next section and finally to
    // the default.
    if (ProfileGetString(l.sections[i].c_str(), key, "", buf.data(), size, cvt->IniFile) > 0) {
      logLookup(shown, def, 0, buf.data(), 0, l, static_cast<int>(i), true);
      return buf.data();
    }
  }
  logLookup(shown, def, 0, def, 0, l, -1, true);
  return def;
}

int getNumber(const char* key, const char* shown, int def, const Lookup& l) {
  for (size_t i = 0; i < l.sections.size(); ++i) {
    const int v = ProfileReadInt(l.sections[i].c_str(), key, cvt->IniFile);
    // -1 is the mark for a missing key, so a key explicitly set to -1 also falls through to the
    // default.
    if (v != -1) {
      logLookup(shown, nullptr, def, nullptr, v, l, static_cast<int>(i), false);
      return v;
    }
  }
  logLookup(shown, nullptr, def, nullptr, def, l, -1, false);
  return def;
}

// Cuts a value that is too long and still terminates it.
void copy(char* out, size_t size, const std::string& v) { std::snprintf(out, size, "%s", v.c_str()); }

void readSettings(DBInstance* d, const std::string& dbSection, const std::string& mgrSection) {
  // The database section comes first in the lookup, so it overrides the manager's section.
  // PRIMARYDB and PASSENV are read from the database section alone.
  const Lookup both{{dbSection, mgrSection}}, own{{dbSection}};
  copy(d->PrimaryDB, sizeof d->PrimaryDB, getText("PRIMARYDB", "PrimaryDB", "", 255, own));
  copy(d->DatabasePath, sizeof d->DatabasePath, getText("DATABASEPATH", "DatabasePath", cvt->DatabasePath, 255, both));
  copy(d->PassEnv, sizeof d->PassEnv, getText("PASSENV", "PassEnv", "", 1023, own));
  d->UpdateMode = !strcasecmp(getText("ODDBRUNMODE", "ODDBRunMode", "ReadOnly", 63, both).c_str(), "UPDATE");
  d->KeepAlive = !strcasecmp(getText("ODDBKEEPALIVE", "ODDBKeepAlive", "False", 63, both).c_str(), "TRUE");
  // Sharing is on unless the text is FALSE, whereas update mode and keep-alive are off unless
  // their exact word is given, in either case of letters.
  d->ShareDB = strcasecmp(getText("ODDBSHAREDB", "ODDBShareDB", "True", 63, both).c_str(), "FALSE") != 0;
  d->KeepAliveTimeOut = getNumber("ODDBKEEPALIVETIMEOUT", "ODDBKeepAliveTimeOut", 43200, both);
  d->Cache = getNumber("ODDBCACHE", "ODDBCache", -1, both);
  // The specific key wins; the general one is read only when the specific one is absent. The same
  // pattern serves the memory, delta file and delta path settings.
  if (d->Cache == -1) d->Cache = getNumber("CACHE", "Cache", 64, both);
  d->MaxVMem = getNumber("ODDBMAXVMEM", "ODDBMaxVMem", -1, both);
  if (d->MaxVMem == -1) d->MaxVMem = getNumber("MAXVMEM", "MaxVMem", 0, both);
  // Guarantees that MaxVMem is never below Cache. With Cache 64, a MaxVMem of 0 or 32 becomes
  // 1088, while 2000 is kept. Node capacity is later checked against this value, not against
  // Cache.
  if (d->MaxVMem <= 0 || d->MaxVMem < d->Cache) d->MaxVMem = d->Cache + 1024;
  int v = getNumber("ODDBMAXDELTAFILESIZE", "ODDBMaxDeltaFileSize", -1, both);
  if (v < 0) {
    v = getNumber("MAXDELTAFILESIZE", "MaxDeltaFileSize", 2000, both);
    if (v < 0) v = 2000;
  }
  d->MaxDeltaFileSize = v;
  v = getNumber("ODDBMAXDELTAFILERATIO", "ODDBMaxDeltaFileRatio", -1, both);
  // A ratio above 100 is treated like a missing one. For example, 150 here leads to the general
  // key, and 150 there as well ends as 0.
  if (v > 100 || v == -1) {
    v = getNumber("MAXDELTAFILERATIO", "MaxDeltaFileRatio", 0, both);
    if (v > 100) v = 0;
  }
  d->MaxDeltaFileRatio = v;
  d->RescheduleTimeOut = getNumber("RESCHEDULETIMEOUT", "RescheduleTimeOut", 0, both);
  std::string delta = getText("ODDBDELTAPATH", "ODDBDeltaPath", "", 255, both);
  if (delta.empty()) delta = getText("DELTAPATH", "DeltaPath", ".", 255, both);
  copy(d->DeltaPath, sizeof d->DeltaPath, delta);
  copy(d->PreferredNode, sizeof d->PreferredNode, getText("ODDBPREFERREDNODE", "ODDBPreferredNode", "", 1023, both));
}

void appendLdap(DBInstance* d, const SubClasslst& k, const std::string& dbSection, const std::string& mgrSection) {
  struct Key {
    const char* name;
    const char* own;
  };
  const Key keys[] = {{"LDAPHOST", k.LDAPHOST},       {"LDAPBASEDN", k.LDAPBASEDN},
                      {"LDAPROLE", k.LDAPROLE},       {"LDAPBINDINGS", k.LDAPBINDINGS},
                      {"LDAPMODE", k.LDAPMODE},       {"LDAPSERVICEUSER", k.LDAPSERVICEUSER},
                      {"LDAPSERVICEPASSWORD", k.LDAPSERVICEPASSWORD}, {"LDAPDOMAIN", k.LDAPDOMAIN},
                      {"LDAPCNALIAS", k.LDAPCNALIAS}, {"LDAPPATH", k.LDAPPATH}};
  const Lookup both{{dbSection, mgrSection}};
  for (const Key& key : keys) {
    // A value set on the subclass wins over both sections of the configuration file.
    std::string value = key.own[0] ? std::string(key.own) : getText(key.name, key.name, "", 1023, both);
    if (value.empty() || std::strlen(d->PassEnv) + value.size() + 13 >= sizeof d->PassEnv) continue;
    // A value with a blank is put in quotes so that it stays one piece: LDAPPATH with value "a b"
    // is appended as LDAPPATH:"a b", after a separating blank.
    const bool blank = value.find(' ') != std::string::npos;
    std::string piece = std::string(" ") + key.name + ":" + (blank ? "\"" + value + "\"" : value);
    std::strncat(d->PassEnv, piece.c_str(), sizeof d->PassEnv - std::strlen(d->PassEnv) - 1);
  }
}

// Takes the record out of the waiting queue, moving head and tail when it stood at an end. It runs
// once for each record that getNew queued, because Waiting is lowered unconditionally.
void leaveQueue(DBInstance* d) {
  MutexGuard hold(&QueueLock);
  if (d->QueuePrev) d->QueuePrev->QueueNext = d->QueueNext;
  else if (QueueHead == d) QueueHead = d->QueueNext;
  if (d->QueueNext) d->QueueNext->QueuePrev = d->QueuePrev;
  else if (QueueTail == d) QueueTail = d->QueuePrev;
  d->QueueNext = d->QueuePrev = nullptr;
  --Waiting;
}

void finish(DBInstance* d, int state) {
  // The state is stored before the broadcast so that a thread woken by it sees the outcome.
  d->State = state;
  CondBroadcast(&StartCond);
}

// The node choice: a port reserved on a node's on-demand subclass (0 the
// search gave up with `*state` set, 1 a port, 2 wait and try again).
int startOddb(DBInstance* d, Con* c, const std::string& dbSection, const std::string& mgrSection, int* state) {
  const int cid = c ? c->ConId : 0;
  std::vector<int> nodes;
  for (int n = 0; n < kMaxNodes; ++n)
    if (cvt->Nodelst[n].NodeId == n) nodes.push_back(n);
  // Bubble sort by Busyness, lowest first. Equal nodes are not swapped, so they keep their order
  // by number.
  for (size_t i = 0; i < nodes.size(); ++i)
    for (size_t j = 0; j + 1 < nodes.size() - i; ++j)
      if (cvt->Nodelst[nodes[j]].Busyness > cvt->Nodelst[nodes[j + 1]].Busyness) std::swap(nodes[j], nodes[j + 1]);
  LogTrace(TRACE_DETAIL, "DBInstanceStartODDB() %10i Node in sorted busyness order\n", cid);
  for (size_t i = 0; i < nodes.size(); ++i)
    LogTrace(TRACE_DETAIL, "DBInstanceStartODDB() %10i    Node %d, Buss %f pos %d IsAvail for me = %d\n", cid, nodes[i],
             cvt->Nodelst[nodes[i]].Busyness, static_cast<int>(i), cvt->Nodelst[nodes[i]].IsAvail == 0);
  LogTrace(TRACE_DETAIL, "DBInstanceStartODDB() %10i Existing sub-class declared to serve this request:\n", cid);
  // Each round is one node name to try. "a,b" gives two rounds, so a free subclass on a is taken
  // before b is looked at, whatever their load; without a preference the single round "*" matches
  // all nodes.
  std::vector<std::string> rounds;
  if (d->PreferredNode[0]) {
    std::string list = d->PreferredNode;
    for (size_t at = 0; at <= list.size();) {
      size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      rounds.push_back(list.substr(at, comma - at));
      at = comma + 1;
    }
  } else {
    rounds.push_back("*");
  }
  bool cacheTooSmall = false, active = false;
  for (const std::string& name : rounds) {
    if (d->PreferredNode[0])
      LogTrace(TRACE_DETAIL, "DBInstanceStartODDB() %10i Checking availability on prefered node %s\n", cid, name.c_str());
    for (int n : nodes) {
      Nodelst& node = cvt->Nodelst[n];
      if (name != "*" && strcasecmp(node.Host, name.c_str()) != 0) continue;
      for (int k = 0; k < kMaxSubClasses; ++k) {
        const SubClasslst& sub = cvt->SubClasslst[k];
        if (sub.SubClassId == -1 || sub.NodeId != n || !sub.IsODDB || node.NodeState != NODE_CONNECT) continue;
        // This node could not hold the instance even when idle, so it is no reason to wait. It
        // only decides which error is reported if no other node qualifies.
        if (node.ODDBMaxCache && node.ODDBMaxCache < d->MaxVMem) {
          cacheTooSmall = true;
          continue;
        }
        // From here on the subclass could serve the request sooner or later, so a refusal below
        // means waiting instead of failing.
        active = true;
        const bool hasServer = node.ODDBMaxServer == 0 || node.ODDBMaxServer > node.NbOddb;
        // With a limit of 4000 and 3000 in use, 1000 is left and a request for 1088 has to wait. A
        // limit of 0 means unlimited, as for the server count.
        const bool hasCache = node.ODDBMaxCache == 0 || node.ODDBMaxCache - node.OddbCacheUsed >= d->MaxVMem;
        LogTrace(TRACE_DETAIL, "DBInstanceStartODDB() %10i   Subclass=%d, Node %d, IsAvail=%d HasServer = %d, HasCache = %d\n",
                 cid, k, n, node.IsAvail, hasServer, hasCache);
        if (node.IsAvail != 0 || !hasServer || !hasCache) continue;
        LogTrace(TRACE_DETAIL, "DBInstanceStartODDB() %10i Trying to reserve on node %d, sub-class= %d\n", cid, n, k);
        appendLdap(d, sub, dbSection, mgrSection);
        // The totals this decision was based on go along with the request. Without a port the
        // search simply moves on to the next subclass.
        const int port = ProcReservePort(n, node.NbOddb, node.OddbCacheUsed, d->MaxVMem);
        if (port > 0) {
          d->Port = static_cast<uint16_t>(port);
          d->Subclass = k;
          d->Node = n;
          copy(d->NodeHost, sizeof d->NodeHost, node.Host);
          return 1;
        }
      }
    }
  }
  // Waiting takes precedence over the errors: one suitable but full node is enough, even if others
  // are too small.
  if (active) return 2;
  if (cacheTooSmall) {
    LogWriteF("O0170E Unable to find an active SubClass with a MaxCache bigger than the ODDB %s defined Cache", d->Name);
    *state = 4;
  } else {
    LogWriteF("O0160E Unable to find an active SubClass to start the ODDB %s", d->Name);
    *state = 3;
  }
  return 0;
}

// Names the file whose presence is checked before the start: "sales" gives "sales.N00", unless a
// primary database is set, whose name is then used.
std::string dataFileOf(const DBInstance* d) { return std::string(d->PrimaryDB[0] ? d->PrimaryDB : d->Name) + ".N00"; }

// Running instances of `name` usable for `c`: attached, returned with the
// list lock held; none: null with the list lock held.
DBInstance* find(const char* name, Con* c, DBInstance* skip) {
  for (;;) {
    MUTEX_LOCK(&ListLock);
    bool again = false;
    for (DBInstance* d = first(); d; d = next(d)) {
      if (d == skip || strcasecmp(d->Name, lower(name).c_str()) != 0) continue;
      MUTEX_LOCK(&d->Lock);
      // The outcome of a starting or busy instance is not known yet. Both locks are dropped before
      // the pause, then the whole list is searched again, because records may have come or gone
      // meanwhile.
      if (d->State == 0 || d->Busy) {
        MUTEX_UNLOCK(&d->Lock);
        again = true;
        break;
      }
      // A shared instance takes further connections at any time, an exclusive one only when it was
      // kept alive and has none.
      const bool usable = d->ShareDB || (d->KeepAlive && !d->Connections);
      if (d->State == kRunning && usable) {
        attach(d, c);
        MUTEX_UNLOCK(&d->Lock);
        return d;
      }
      MUTEX_UNLOCK(&d->Lock);
    }
    // The list lock stays held on purpose: getNew adds its record under the same hold, so two
    // requests for one name can't both find nothing and start an instance each.
    if (!again) return nullptr;
    MUTEX_UNLOCK(&ListLock);
    SkarSleepMs(100);
  }
}

// Enters with ListLock held by find() and releases it on each path. Apart from failed allocation
// it returns a record, whose State tells whether the start succeeded.
DBInstance* getNew(const char* name, Con* c) {
  LogTrace(TRACE_ENTRY, "DBInstanceGetNew() Start:\n");
  // Must come from malloc, since the cleaner lets llRemoveLink free it. Zeroing leaves State at 0,
  // which makes other requests for this name wait in find().
  auto* d = static_cast<DBInstance*>(std::malloc(sizeof(DBInstance)));
  if (d) llInitLink(d, sizeof(DBInstance));
  if (!d) {
    MUTEX_UNLOCK(&ListLock);
    return nullptr;
  }
  d->Id = NextId++;
  d->StartTime = d->LastActivity = SkarNow();
  d->Slot = -1;
  d->Node = d->Subclass = -1;
  MutexCreate(&d->Lock);
  if (ListTail)
    llInsertAfter(llOf(ListTail), llOf(d));
  else
    llAddLink(&ListHead, llOf(d));
  ListTail = d;
  LogTrace(TRACE_EXIT, "DBInstanceGetNew() End: pNew = %p\n", static_cast<void*>(d));
  attach(d, c);
  // Counts the request itself, so the value is 1 even when no connection was passed and attach did
  // nothing.
  d->ConnectionCount = 1;
  copy(d->Name, sizeof d->Name, lower(name ? name : ""));
  LogWriteF("O0155I New request to start the database named %s.", d->Name);
  const std::string dbSection = std::string("DATABASE ") + (name ? name : "");
  const std::string mgrSection = std::string("SKARVEL ") + cvt->Section;
  // Ends the start early with the record still in the list, where the cleaner collects it after
  // the connection has left.
  auto refuse = [&](int state) {
    MUTEX_UNLOCK(&ListLock);
    finish(d, state);
    return d;
  };
  if (unsafeName(name)) {
    LogWriteF("O0161E Unable to find section ->%s<- in file %s", dbSection.c_str(), cvt->IniFile);
    return refuse(1);
  }
  std::vector<char> allowed(49152);
  // A missing or empty list allows all databases.
  if (ProfileGetString(mgrSection.c_str(), "ODDBDATABASES", "", allowed.data(), allowed.size(), cvt->IniFile) > 0) {
    std::string list;
    for (char ch : std::string(allowed.data()))
      if (!std::isspace(static_cast<unsigned char>(ch))) list += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The commas around both sides force whole-name matches: "A, Sales" becomes ",a,sales,", which
    // contains ",sales," but not ",sale,".
    if (("," + list + ",").find("," + std::string(d->Name) + ",") == std::string::npos) {
      LogWriteF("O0171E ODDBDatabases parameter denies access to the database ->%s<- in file %s", d->Name, cvt->IniFile);
      return refuse(1);
    }
  }
  if (!SectionExists(dbSection.c_str(), cvt->IniFile)) {
    LogWriteF("O0161E Unable to find section ->%s<- in file %s", dbSection.c_str(), cvt->IniFile);
    return refuse(1);
  }
  const int level = ProfileReadInt(mgrSection.c_str(), "ODDBLOGLEVEL", cvt->IniFile);
  OddbLogLevel = level == -1 ? 2 : level;
  readSettings(d, dbSection, mgrSection);
  // Released before the wait, which may be long, so that requests for other databases can go on.
  // Those for this name are held back by State 0.
  MUTEX_UNLOCK(&ListLock);

  {
    MutexGuard hold(&QueueLock);
    // Taken before this request counts itself. The first in the queue goes straight to the node
    // search, while later ones sleep until they reach the head or are served by another instance.
    const bool others = Waiting > 0;
    ++Waiting;
    d->QueuePrev = QueueTail;
    if (QueueTail) QueueTail->QueueNext = d;
    else QueueHead = d;
    QueueTail = d;
    while (others && QueueHead != d && !d->ServedBy) CondWait(&StartCond, &QueueLock);
  }
  int state = 0;
  for (;;) {
    if (d->ServedBy) break;
    const int r = startOddb(d, c, dbSection, mgrSection, &state);
    if (r != 2) break;
    MutexGuard hold(&QueueLock);
    // Tested again under QueueLock, because a hand-over may have happened during the node search,
    // and sleeping would then miss it.
    if (!d->ServedBy) CondWait(&StartCond, &QueueLock);
  }
  // Has to come before finish(), whose broadcast lets the next request find itself at the head.
  leaveQueue(d);
  if (DBInstance* by = d->ServedBy) {
    MutexGuard hold(&d->Lock);
    // The connections already hang in the chain of the serving instance, so this chain is dropped,
    // not detached one by one. The emptied record is marked ended and left to the cleaner.
    d->Connections = nullptr;
    --d->ConnectionCount;
    d->KeepAlive = d->KeepAliveTimeOut = 0;
    finish(d, kEnded);
    return by;
  }
  if (state) {
    finish(d, state);
    return d;
  }
  const std::string file = dataFileOf(d);
  // Node 0 is checked on the local file system, other nodes through their agent.
  const bool exists = d->Node == 0 ? FileExistsInDir(d->DatabasePath, file.c_str()) == 1
                                   : SkarApiFileExists(cvt->Nodelst[d->Node].AgentLink, d->DatabasePath, file.c_str()) == 1;
  if (!exists) {
    LogWriteF("O0159E Unable to open file %s in directory %s on node %s", file.c_str(), d->DatabasePath, d->NodeHost);
    // The port was reserved by startOddb, so it has to be given back when the start is abandoned
    // here.
    ProcFreePort(d->Node, d->Port);
    finish(d, 1);
    return d;
  }
  int slot;
  {
    MutexGuard hold(&cvt->SvrlstMutex);
    slot = ProcAddServer(d->Subclass, d);
  }
  d->Slot = slot;
  // Only now does find() stop waiting for this record: it either joins the running instance or
  // passes over the failed one.
  finish(d, slot == -1 ? 2 : kRunning);
  return d;
}

void logStopped(const DBInstance* d) {
  // Splits the lifetime into days, hours, minutes and seconds: 93784 seconds print as 1+02h03:04,
  // and the day part is left out when it is 0.
  const long life = static_cast<long>(d->StopTime - d->StartTime);
  const int days = static_cast<int>(life / 86400), h = static_cast<int>(life % 86400 / 3600),
            m = static_cast<int>(life % 3600 / 60), s = static_cast<int>(life % 60);
  if (days)
    LogWriteF("O0172I Database named %s stopped. (SessionConnectedCount=%d, SQLCount=%d, LifeTime=%i+%02ih%02i:%02i)",
              d->Name, d->SessionConnectedCount, d->SQLCount.load(), days, h, m, s);
  else
    LogWriteF("O0172I Database named %s stopped. (SessionConnectedCount=%d, SQLCount=%d, LifeTime=%02ih%02i:%02i)",
              d->Name, d->SessionConnectedCount, d->SQLCount.load(), h, m, s);
}

// Detaches a connection and decides what becomes of an instance without any. A null connection is
// the cleaner's call, which ends a running idle instance even if it is kept alive.
void endInstance(DBInstance* d, Con* c) {
  LogTrace(TRACE_ENTRY, "DBInstanceEndDBInstance(pDBInstance = %p, pCon =%p) Start:\n", static_cast<void*>(d),
           static_cast<void*>(c));
  int slot = -1;
  bool handOver = false;
  {
    MutexGuard hold(&d->Lock);
    if (c) {
      d->LastActivity = SkarNow();
      detach(d, c);
    }
    if (!d->Connections) {
      // A failed or stopping instance is only marked ended. Its slot stays at -1 here, so no
      // server is removed.
      if (d->State != kRunning) {
        d->State = kEnded;
        d->StopTime = SkarNow();
      } else if (!c || !d->KeepAlive) {
        slot = d->Slot;
        d->State = kEnded;
        d->StopTime = SkarNow();
      } else if (!d->ShareDB) {
        // find() takes ListLock before the instance lock, so ListLock can't be requested while
        // this one is held. Busy keeps the instance from being given away between the two steps.
        d->Busy = 1;
        handOver = true;
      }
    }
  }
  if (handOver) {
    MutexGuard list(&ListLock);
    MutexGuard own(&d->Lock);
    MutexGuard queue(&QueueLock);
    for (DBInstance* q = QueueHead; Waiting > 0 && q; q = q->QueueNext) {
      // Only a waiting request for the same database that also wants keep-alive can take over, and
      // the first such one in the queue gets it.
      if (q == d || std::strcmp(q->Name, d->Name) != 0 || !q->KeepAlive || q->ServedBy) continue;
      q->ServedBy = d;
      for (Con* k = q->Connections; k;) {
        // Saved first because attach relinks the connection into the other chain.
        Con* nextCon = k->pNextInstanceCon;
        attach(d, k);
        k = nextCon;
      }
      break;
    }
    d->Busy = 0;
    // Wakes the request just served as well as those that wait for their turn.
    CondBroadcast(&StartCond);
  }
  if (slot >= 0) {
    logStopped(d);
    {
      MutexGuard hold(&cvt->Svrlst[slot].SvrMutex);
      // Clears the slot's pointer before the server is removed, so that a lookup by slot no longer
      // reaches an instance the cleaner may free.
      cvt->Svrlst[slot].pDBInstance = nullptr;
    }
    ProcRemoveServer(slot);
    CondBroadcast(&StartCond);
  }
  LogTrace(TRACE_EXIT, "DBInstanceEndDBInstance() End:\n");
}

DBInstance* ofSlot(int slot) {
  if (slot < 0 || slot >= kMaxServers) return nullptr;
  return static_cast<DBInstance*>(cvt->Svrlst[slot].pDBInstance);
}

}  // namespace

void InitDBInstance() {
  // The exchange lets a single caller through, so the locks and the condition are created once.
  if (Ready.exchange(1)) return;
  MutexCreate(&ListLock);
  MutexCreate(&QueueLock);
  CondCreate(&StartCond);
  Waiting = 0;
}

void* DBInstanceGetDBInstance(Con* c, const char* database, MsgCon*) {
  LogTrace(TRACE_ENTRY, "DBInstanceGetDBInstance(DBName = %s) Start:\n", database ? database : "");
  InitDBInstance();
  // Returns with ListLock held in both cases. It is released here on a hit, and by getNew
  // otherwise.
  DBInstance* d = find(database ? database : "", c, nullptr);
  if (d)
    MUTEX_UNLOCK(&ListLock);
  else
    d = getNew(database, c);
  LogTrace(TRACE_EXIT, "DBInstanceGetDBInstance() End:\n");
  return d;
}

void DBInstanceEndDBInstance(Con* c) {
  auto* d = static_cast<DBInstance*>(c->pDBInstance);
  if (!d) return;
  endInstance(d, c);
  // Makes a second call for the same connection do nothing.
  c->pDBInstance = nullptr;
}

// Frees ended records and ends instances that have idled past their timeout. An idle one takes two
// passes: the first ends it, a later one frees its record.
void DBInstanceCleaner() {
  if (!Ready) return;
  LogTrace(TRACE_ENTRY, "DBInstanceCleaner() Start:\n");
  std::vector<DBInstance*> idle;
  {
    MutexGuard hold(&ListLock);
    for (DBInstance* d = first(); d;) {
      DBInstance* after = next(d);
      // A record still linked in the queue must not be freed, as its neighbours point to it. A
      // lone queued record has no neighbours, hence the extra test of the head.
      if (d->State == kEnded && !d->Connections && !d->QueueNext && !d->QueuePrev && QueueHead != d) {
        LogTrace(TRACE_ENTRY, "DBInstanceRemoveThis(pDBInstance = %p) Start:\n", static_cast<void*>(d));
        if (ListTail == d) ListTail = reinterpret_cast<DBInstance*>(d->link.Prev);
        MutexClose(&d->Lock);
        // The text is not in a LocalPtr slot, so llRemoveLink would not free it.
        std::free(d->ShutdownText);
        llRemoveLink(&ListHead, llOf(d));  // frees the record
        LogTrace(TRACE_EXIT, "DBInstanceRemoveThis() End:\n");
      } else if (d->State == kRunning && !d->Connections && SkarNow() - d->LastActivity > d->KeepAliveTimeOut) {
        idle.push_back(d);
      }
      d = after;
    }
  }
  // Runs after ListLock is released, so removing servers doesn't hold up new requests.
  for (DBInstance* d : idle) endInstance(d, nullptr);
  LogTrace(TRACE_EXIT, "DBInstanceCleaner() End:\n");
}

int DBInstanceShutdown(const char* database) {
  LogTrace(TRACE_ENTRY, "DBInstanceShutdown(DBName = %s) Start:\n", database ? database : "(NULL)");
  if (cvt->RunMode != RUNMODE_ODDB || !Ready) return -1;
  // Each pass stops one running instance and searches again from the start, since the list may
  // change while the server is removed without the lock. It ends because a stopped instance no
  // longer counts as running.
  for (;;) {
    int slot = -1;
    {
      MutexGuard hold(&ListLock);
      for (DBInstance* d = first(); d && slot == -1; d = next(d)) {
        if (d->State != kRunning || !database || strcasecmp(d->Name, database) != 0) continue;
        MutexGuard own(&d->Lock);
        if (d->Slot >= 0) ExecutorMarkServer(d->Slot, 5);
        d->State = kStopping;
        slot = d->Slot;
        if (slot >= 0) {
          MutexGuard s(&cvt->Svrlst[slot].SvrMutex);
          cvt->Svrlst[slot].pDBInstance = nullptr;
        }
      }
    }
    if (slot < 0) break;
    ProcRemoveServer(slot);
  }
  LogTrace(TRACE_EXIT, "DBInstanceShutdown() End:\n");
  return 1;
}

int DBInstanceListODDB(StrMsg* answer) {
  LogTrace(TRACE_ENTRY, "DBInstanceListODDB(StrMsg = %p) Start:\n", static_cast<void*>(answer));
  StrMsgFree(answer);
  StrMsgSetBufferEx(answer, 0, nullptr, StrMsgDefaultVersion);
  StrMsgAddString(answer, cvt->DatabaseName);
  int rc = 1;
  if (cvt->RunMode != RUNMODE_ODDB) {
    rc = -33;
  } else if (FILE* f = std::fopen(cvt->IniFile, "r")) {
    char line[257];
    while (std::fgets(line, sizeof line, f)) {
      std::string t;
      // Dropping all white space makes "[DATABASE Sales]" into "[DATABASESales]". The name then
      // starts at index 9, and with the bracket at 14 it is 5 characters long.
      for (const char* p = line; *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p))) t += *p;
      if (t.size() < 9 || t[0] != '[' || strncasecmp(t.c_str() + 1, "DATABASE", 8) != 0) continue;
      const size_t close = t.find(']');
      if (close == std::string::npos) continue;
      const std::string name = t.substr(9, close - 9);
      char pub[16] = "";
      ProfileGetString(("DATABASE " + name).c_str(), "ODDBPUBLIC", "FALSE", pub, sizeof pub, cvt->IniFile);
      if (!strcasecmp(pub, "TRUE")) StrMsgAddString(answer, name.c_str());
    }
    std::fclose(f);
    StrMsgAddString(answer, "\n");
  } else {
    // Saved at once, because the log call may change errno.
    const int e = errno;
    LogWriteF("O3015E Cannot open file %s (Errno:%i:%s)", cvt->IniFile, e, std::strerror(e));
    rc = -34;
  }
  LogTrace(TRACE_EXIT, "DBInstanceListODDB(return %d) End:\n", rc);
  return rc;
}

void DBInstanceSerialiseList(StrMsg* out, int lockHeld) {
  if (!Ready) {
    StrMsgAddInt(out, 0);
    return;
  }
  // A caller that already holds QueueLock passes a nonzero lockHeld.
  if (!lockHeld) MUTEX_LOCK(&QueueLock);
  StrMsgAddInt(out, Waiting);
  const time_t now = SkarNow();
  for (DBInstance* d = QueueHead; d; d = d->QueueNext) {
    // Sends the age in seconds instead of the start time, so the receiver needs no common clock.
    StrMsgAddInt(out, static_cast<int32_t>(now - d->StartTime));
    StrMsgAddInt(out, d->MaxVMem);
  }
  if (!lockHeld) MUTEX_UNLOCK(&QueueLock);
}

void OddbSignalWait() {
  if (Ready) CondBroadcast(&StartCond);
}

int FileExistsInDir(const char* folder, const char* file) {
  const std::string path = std::string(folder ? folder : "") + "/" + (file ? file : "");
  // Tests existence only, not whether the file can be read.
  if (access(path.c_str(), F_OK) == 0) return 1;
  std::fprintf(stderr, "Unable to open file %s\n", path.c_str());
  return -1;
}

// ---- what the router and the process management read of an instance

bool OddbInstanceGet(void* instance, OddbInstanceView* out) {
  auto* d = static_cast<DBInstance*>(instance);
  if (!d) return false;
  MutexGuard hold(&d->Lock);
  // This and the other text pointers lead into the record itself, so they are valid only as long
  // as the record exists.
  out->DatabaseName = d->Name;
  out->SecondName = d->PrimaryDB;
  out->Updatable = d->UpdateMode;
  out->Shared = d->ShareDB;
  out->KeepAlive = d->KeepAlive;
  out->KeepAliveTimeOut = d->KeepAliveTimeOut;
  out->LastUse = d->LastActivity;
  // True while connections are attached and none has ever left. After one leaves and another
  // joins, the counts are 2 and 1, and the result is 0.
  out->Creating = d->Connections && d->SessionConnectedCount == d->ConnectionCount ? 1 : 0;
  out->DatabasePath = d->DatabasePath;
  out->DeltaPath = d->DeltaPath;
  out->PrimaryDb = d->PrimaryDB[0] ? d->PrimaryDB : d->Name;
  out->PassEnv = d->PassEnv;
  out->Port = d->Port;
  out->Cache = d->Cache;
  out->MaxVMem = d->MaxVMem;
  out->MaxDeltaFileSize = d->MaxDeltaFileSize;
  out->MaxDeltaFileRatio = d->MaxDeltaFileRatio;
  out->RescheduleTimeOut = d->RescheduleTimeOut;
  out->Attached.clear();
  int k = 0;
  // Numbers the users from 1, the most recently attached first.
  for (const Con* c = d->Connections; c; c = c->pNextInstanceCon) out->Attached.emplace_back(c->User ? c->User : "", ++k);
  return true;
}

int OddbConnectionState(void* instance, int* updatable, int* serverId) {
  auto* d = static_cast<DBInstance*>(instance);
  *updatable = 0;
  *serverId = -1;
  if (!d) return 0;
  MutexGuard hold(&d->Lock);
  *updatable = d->UpdateMode;
  *serverId = d->Slot;
  return d->State;
}

void OddbCountRequest(void* instance) {
  // The counter is atomic, so no lock is needed.
  if (auto* d = static_cast<DBInstance*>(instance)) ++d->SQLCount;
}

int OddbConnectionShared(void* instance) {
  auto* d = static_cast<DBInstance*>(instance);
  return d ? d->ShareDB : 0;
}

int OddbSlotEnded(int slot) {
  DBInstance* d = ofSlot(slot);
  if (!d) return 1;
  MutexGuard hold(&d->Lock);
  // With the state changed, the last connection to leave takes the short branch in endInstance and
  // does not remove the server again.
  if (d->State == kRunning) d->State = kStopping;
  return 1;
}

const char* OddbSlotDatabase(int slot) {
  DBInstance* d = ofSlot(slot);
  return d ? d->Name : "";
}

int OddbSlotShutdownText(int slot, const char** text) {
  DBInstance* d = ofSlot(slot);
  if (!d || !d->ShutdownRequested) return 0;
  *text = d->ShutdownText;
  return 1;
}

// ---- the on-demand cache accounting (the port pool's lock)

namespace {

void followTotals() {
  if (!cvt->IsManager) return;
  Nodelst& n = cvt->Nodelst[0];
  n.NbOddb = cvt->OddbCount;
  n.OddbCacheUsed = cvt->OddbCacheUsed;
  // Busyness is the used share of the server limit, 0.75 for 3 of 4. Without a limit it is the
  // plain count, 3, so such a node sorts behind a limited one.
  n.Busyness = n.ODDBMaxServer ? static_cast<double>(n.NbOddb) / n.ODDBMaxServer : n.NbOddb;
}

struct PoolLock {
  PoolLock() { PortPoolLock(); }
  ~PoolLock() { PortPoolUnlock(); }
};

}  // namespace

int OddbReserveLocal(int count, int cacheUsed, int cache) {
  PoolLock hold;
  // The caller decided on older totals. If more is in use by now, for instance 3 servers when it
  // assumed 2, the reservation is refused and has to be tried afresh.
  if (cvt->OddbCount > count || cvt->OddbCacheUsed > cacheUsed) return 0;
  const int want = cache < 1 ? 1 : cache;
  const int port = PortReserveEx(PortOwnerSelf(), cvt->Port + 1, want);
  if (port <= 0) return 0;
  ++cvt->OddbCount;
  cvt->OddbCacheUsed += want;
  followTotals();
  return port;
}

void OddbReleaseCache(int amount) {
  {
    PoolLock hold;
    // With an amount of 0 or less the totals stay as they are, but waiting requests are still
    // woken and a requester is chosen.
    if (amount > 0) {
      --cvt->OddbCount;
      cvt->OddbCacheUsed -= amount;
      followTotals();
    }
  }
  OddbSignalWait();
  OddbChooseNextRequester();
}

// ---- an agent's choice among its managers (the connection list's lock;
// the port pool's lock, when both are held, first)

namespace {

// The connection whose turn it is, guarded by the connection list's lock. While null, any
// connection may reserve.
Con* Chosen = nullptr;

struct ConsLock {
  ConsLock() { ConListLock(); }
  ~ConsLock() { ConListUnlock(); }
};

}  // namespace

int OddbReserveForConnection(Con* c, int count, int cacheUsed, int cache) {
  // OddbReserveLocal takes this lock again on the same thread, so it has to be re-entrant. Holding
  // it throughout also keeps the order pool lock, then list lock.
  PoolLock hold;
  {
    ConsLock list;
    if (Chosen && Chosen != c) return 0;
  }
  const int port = OddbReserveLocal(count, cacheUsed, cache);
  if (port > 0) {
    ConsLock list;
    // The turn is used up only by a successful reservation; after a refusal the connection keeps
    // it.
    if (Chosen == c) Chosen = nullptr;
  }
  return port;
}

void OddbNoteRequests(Con* c, const void* data2, int size) {
  int waiting = 0, age = 0, cache = 0;
  StrMsg m;
  StrMsgInit(&m);
  if (data2 && size > 0 && StrMsgSetBuffer(&m, size, data2) && StrMsgIsValid(&m)) {
    waiting = StrMsgGetInt(&m);
    // Only the first entry is read, which is the head of the sender's queue. Data that is missing
    // or invalid counts as no waiting requests.
    if (waiting > 0) {
      age = StrMsgGetInt(&m);
      cache = StrMsgGetInt(&m);
    }
  }
  StrMsgFree(&m);
  ConsLock list;
  c->OddbWaiting = waiting > 0 ? waiting : 0;
  // Turns the age back into a local time, so requests from different managers can be compared.
  c->OddbFirstSince = SkarNow() - (age > 0 ? age : 0);
  c->OddbFirstCache = cache > 0 ? cache : 0;
}

void OddbChooseNextRequester() {
  if (!cvt->IsAgent) return;
  ConsLock list;
  const int maxCache = cvt->ODDBMaxCache;
  const bool anyFits = cvt->OddbWaitForCacheFit || maxCache == 0;
  Con *byAge = nullptr, *byGroup = nullptr;
  for (Con* c = ConListNext(nullptr); c; c = ConListNext(c)) {
    if (!c->ThreadActive || c->OddbWaiting <= 0) continue;
    // Larger than the whole limit, so it could never be served and would block the others if
    // chosen.
    if (maxCache && c->OddbFirstCache > maxCache) continue;
    // With a limit of 4000 and 3000 in use, a request for 1088 is passed over here. When
    // OddbWaitForCacheFit is set it can be chosen all the same, and the others wait until it fits.
    if (!anyFits && c->OddbFirstCache > maxCache - cvt->OddbCacheUsed) continue;
    if (!byAge || c->OddbFirstSince < byAge->OddbFirstSince) byAge = c;
    // In priority mode the lowest positive group wins and age breaks ties. Connections without a
    // group get a turn only if none with a group qualifies.
    if (cvt->OddbPriorityMode && c->PriorityGroup > 0 &&
        (!byGroup || c->PriorityGroup < byGroup->PriorityGroup ||
         (c->PriorityGroup == byGroup->PriorityGroup && c->OddbFirstSince < byGroup->OddbFirstSince)))
      byGroup = c;
  }
  Chosen = byGroup ? byGroup : byAge;
}

int OddbOtherRequesterChosen(const Con* c) {
  ConsLock list;
  return Chosen && Chosen != c ? 1 : 0;
}

void OddbForgetRequester(Con* c) {
  ConsLock list;
  c->OddbWaiting = 0;
  // Without this, a departed connection would keep the turn and each other reservation would be
  // refused until the next choice.
  if (Chosen == c) Chosen = nullptr;
}
