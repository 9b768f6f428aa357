// The status report: the records of a manager's status answers read into
// lists (every field in the order the manager writes it; fields the report
// does not show are read and dropped) and the report's sections printed
// from them. Printers write to the caller's stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct StrMsg;

// The statistics a report shows (the cumulative half).
struct StatusStats {
  int NbReq = -1;
  int NbReqReschedul = -1;
};

struct StatusStamp {
  int Seconds = -1;  // elapsed since the time, 0 for none
  std::string Text;  // "%Y/%m/%d %H:%M:%S", empty for none
};

struct StatusManager {
  int NbSvr = -1, NbSess = -1, NbNode = -1, Pid = -1, TraceLevel = -1;
  int VersionMajor = -1, VersionMinor = 0, RunMode = -1, Status = -1, LastSessionId = -1;
  std::string DatabaseName, HostName, SupportDir, Section, UpdateUser, NonPersistent;
  int BoundTimeout = -1;
  StatusStats Stats;
};

struct StatusNode {
  int Id = -1;
  std::string Name;
  int OddbMode = 0, OddbStarted = 0, OddbMax = 0, OddbCacheUsed = 0, OddbMaxCache = 0;
  std::string OddbList, ServerName;
  int Port = -1, State = -1, NbSvr = -1;
  StatusStats Stats;
};

struct StatusClass {
  int Id = -1;
  std::string Name;
  int UpdateClass = 0, NbSvr = -1;
  StatusStats Stats;
};

struct StatusSubclass {
  int ClassId = -1, NodeId = -1, Id = -1, Configured = -1, Running = -1, Oddb = 0;
  StatusStats Stats;
};

struct StatusStatement {
  int Id = -1, SessionId = -1, Status = -1;
  std::string Sql;
  uint64_t RowsFetched = 0;
  int ServerId = -1;
  std::string Display;
};

struct StatusServer {
  int Id = -1, Pid = -1, ClassId = -1;
  std::string OddbDatabase, PreferredNode;
  int Oddb = 0, Updatable = 0, Shared = 0, TimeOut = 0, TimeOutSeconds = 0;
  std::string Text, BoundSessions;
  int NodeId = -1, Port = -1, Cache = -1, State = -1, BoundSessionId = -1;
  int VersionMajor = -1, VersionMinor = -1;
  std::string BoundUsers;
  std::vector<StatusStatement> Committed;
  StatusStats Stats;
};

struct StatusSession {
  int Id = -1;
  StatusStamp Start, Activity, End;
  std::string User;
  int Work = -1, ServerId = -1, NbReq = -1;
  StatusStamp LastAccess;
  // 3 ended, 2 active with work, 1 active, 0 otherwise.
  int State() const;
};

struct StatusReport {
  StatusManager Manager;
  std::vector<StatusNode> Nodes;
  std::vector<StatusClass> Classes;
  std::vector<StatusSubclass> Subclasses;
  std::vector<StatusServer> Servers;
  std::vector<StatusSession> Sessions;
};

// Readers of a reply (its leading number already read).
void StatusReadFull(StrMsg* msg, StatusReport* out);
// A function-257 reply: count and session records.
std::vector<StatusSession> StatusReadSessions(StrMsg* msg);
// A function-302 reply: count and statement records, in wire order, or in
// reverse order for the list of all sessions (`reverse`).
std::vector<StatusStatement> StatusReadStatements(StrMsg* msg, bool reverse);
// A function-303 reply: the names up to the first empty one.
std::vector<std::string> StatusReadPublic(StrMsg* msg);

// "*" and the rest of a name longer than `n`: its first n-1 characters.
std::string StatusCut(const std::string& text, size_t n);
// The update class's id, or -1.
int StatusUpdateClass(const StatusReport& r);

// The statements of a session for the session section (function 302 on
// the caller's connection); a test passes its own.
using StatusStatementSource = std::vector<StatusStatement> (*)(void* context, int sessionId, int nonCommitted);

enum StatusSection : unsigned {
  kSectionManager = 1,
  kSectionNode = 2,
  kSectionClass = 4,
  kSectionSubclass = 8,
  kSectionServer = 16,
  kSectionSession = 32,
  kSectionAll = 64,
};

void StatusPrintManager(FILE* f, const StatusReport& r);
void StatusPrintNodes(FILE* f, const StatusReport& r);
void StatusPrintClasses(FILE* f, const StatusReport& r);
void StatusPrintSubclasses(FILE* f, const StatusReport& r);
void StatusPrintServers(FILE* f, const StatusReport& r);
// Reported sessions only (state 1 or 2), `only` >= 0 picks one session.
void StatusPrintSessions(FILE* f, const StatusReport& r, StatusStatementSource source, void* context,
                         int nonCommitted, int only = -1);
// The sections of `selection` in order, then all six again with kSectionAll.
void StatusPrintSelection(FILE* f, const StatusReport& r, unsigned selection, StatusStatementSource source,
                          void* context, int nonCommitted);
void StatusPrintPublic(FILE* f, const std::vector<std::string>& names);
