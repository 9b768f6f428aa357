#include "skarvel/tools/skarstatus.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "skarvel/strmsg.h"

namespace {

// ----------------------------------------------------------------- reading

int num(StrMsg* m) { return StrMsgGetInt(m); }
std::string text(StrMsg* m) { return StrMsgGetString(m); }
void skipInts(StrMsg* m, int n) {
  for (int i = 0; i < n; ++i) StrMsgGetInt(m);
}
void skipTexts(StrMsg* m, int n) {
  for (int i = 0; i < n; ++i) StrMsgGetString(m);
}
StatusStamp stamp(StrMsg* m) {
  StrMsgDate d;
  StrMsgGetDate(m, &d);
  return {d.Seconds, d.Text};
}
uint64_t count64(StrMsg* m) { return static_cast<uint64_t>(StrMsgGetInt64(m)); }

// Twenty fields: the current period's half, then the cumulative one.
StatusStats stats(StrMsg* m) {
  StatusStats s;
  for (int half = 0; half < 2; ++half) {
    const int req = num(m), resched = num(m);
    count64(m);
    count64(m);
    skipTexts(m, 6);
    if (half == 1) s = {req, resched};
  }
  return s;
}

void readManager(StrMsg* m, StatusManager* g) {
  stamp(m);
  skipTexts(m, 5);  // configuration file, log, trace, cumulative and period statistics files
  skipInts(m, 3);   // port, second port, start port
  g->NbSvr = num(m);
  g->NbSess = num(m);
  skipInts(m, 2);
  g->NbNode = num(m);
  g->Pid = num(m);
  text(m);
  g->DatabaseName = text(m);
  skipTexts(m, 2);
  g->HostName = text(m);
  g->TraceLevel = num(m);
  skipInts(m, 6);
  g->VersionMajor = num(m);
  g->VersionMinor = num(m);
  g->RunMode = num(m);
  g->Status = num(m);
  num(m);
  g->LastSessionId = num(m);
  g->SupportDir = text(m);
  g->Section = text(m);
  g->UpdateUser = text(m);
  g->NonPersistent = text(m);
  g->BoundTimeout = num(m);
  g->Stats = stats(m);
}

StatusNode readNode(StrMsg* m) {
  StatusNode n;
  n.Id = num(m);
  n.Name = text(m);
  n.OddbMode = num(m);
  n.OddbStarted = num(m);
  n.OddbMax = num(m);
  n.OddbCacheUsed = num(m);
  n.OddbMaxCache = num(m);
  n.OddbList = text(m).substr(0, 255);
  n.ServerName = text(m);
  text(m);
  n.Port = num(m);
  n.State = num(m);
  n.NbSvr = num(m);
  stamp(m);
  n.Stats = stats(m);
  return n;
}

StatusClass readClass(StrMsg* m) {
  StatusClass c;
  c.Id = num(m);
  c.Name = text(m);
  c.UpdateClass = num(m);
  c.NbSvr = num(m);
  num(m);
  c.Stats = stats(m);
  return c;
}

StatusSubclass readSubclass(StrMsg* m) {
  StatusSubclass s;
  s.ClassId = num(m);
  s.NodeId = num(m);
  num(m);
  s.Id = num(m);
  s.Configured = num(m);
  s.Running = num(m);
  skipInts(m, 5);
  text(m);
  num(m);
  s.Oddb = num(m);
  s.Stats = stats(m);
  return s;
}

StatusStatement readStatement(StrMsg* m) {
  StatusStatement s;
  s.Id = num(m);
  num(m);
  s.SessionId = num(m);
  for (int i = 0; i < 3; ++i) stamp(m);
  s.Status = num(m);
  num(m);
  s.Sql = text(m);
  text(m);
  num(m);
  count64(m);
  count64(m);
  s.RowsFetched = count64(m);
  num(m);
  s.ServerId = num(m);
  skipInts(m, 4);
  s.Display = text(m);
  if (s.Status == 2 && s.ServerId == -1) s.Status = 12;  // queued
  return s;
}

StatusServer readServer(StrMsg* m) {
  StatusServer s;
  s.Id = num(m);
  s.Pid = num(m);
  s.ClassId = num(m);
  text(m);
  const std::string oddb = text(m);
  const size_t open = oddb.find('(');
  if (open == std::string::npos) {
    s.OddbDatabase = oddb;
  } else {
    s.OddbDatabase = oddb.substr(0, open > 0 && oddb[open - 1] == ' ' ? open - 1 : open);
    std::string preferred = oddb.substr(open + 1);
    if (!preferred.empty()) preferred.pop_back();  // the closing parenthesis
    s.PreferredNode = preferred.substr(0, 255);
  }
  s.Oddb = num(m);
  s.Updatable = num(m);
  s.Shared = num(m);
  s.TimeOut = num(m);
  s.TimeOutSeconds = num(m);
  num(m);
  s.Text = text(m);
  s.BoundSessions = text(m);
  s.NodeId = num(m);
  s.Port = num(m);
  s.Cache = num(m);
  skipInts(m, 2);
  s.State = num(m);
  s.BoundSessionId = num(m);
  skipInts(m, 2);
  skipTexts(m, 2);
  skipInts(m, 3);
  s.VersionMajor = num(m);
  s.VersionMinor = num(m);
  for (int i = 0; i < 3; ++i) stamp(m);
  s.BoundUsers = text(m);
  const int n = num(m);
  for (int i = 0; i < n; ++i) s.Committed.push_back(readStatement(m));
  s.Stats = stats(m);
  return s;
}

StatusSession readSession(StrMsg* m) {
  StatusSession s;
  s.Id = num(m);
  s.Start = stamp(m);
  s.Activity = stamp(m);
  s.End = stamp(m);
  s.User = text(m);
  num(m);
  skipTexts(m, 2);
  num(m);
  num(m);
  s.Work = num(m);
  s.ServerId = num(m);
  skipInts(m, 2);
  s.NbReq = num(m);
  s.LastAccess = stamp(m);
  return s;
}

template <typename T>
void readList(StrMsg* m, std::vector<T>* out, T (*one)(StrMsg*)) {
  const int n = num(m);
  for (int i = 0; i < n; ++i) out->push_back(one(m));
}

// ---------------------------------------------------------------- printing

const char* name(const int* codes, const char* const* names, size_t n, int v) {
  for (size_t i = 0; i < n; ++i)
    if (codes[i] == v) return names[i];
  return " ";
}

const char* statusName(int v) {
  static const int c[] = {0, 1, 2, 3, 4, 8, 9, 99};
  static const char* const t[] = {"NORMAL", "QUIESCE", "BLOCK", "REFRESH", "SINGLE", "SHUTDOWN", "PANIC", "STOP"};
  return name(c, t, 8, v);
}
const char* runModeName(int v) {
  static const int c[] = {0, 1, 2, 3};
  static const char* const t[] = {"READ ONLY", "PRIV UPDATE", "PUBL UPDATE", "ODDB"};
  return name(c, t, 4, v);
}
const char* nodeStateName(int v) {
  static const int c[] = {0, 1, 2, 3};
  static const char* const t[] = {"STOP", "CONNECT", "QUIESCE", "UNREACHABLE"};
  return name(c, t, 4, v);
}
const char* serverStateName(int v) {
  static const int c[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  static const char* const t[] = {"STOP", "IDLE", "BUSY", "MASTER", "STARTUP", "REFRESH", "QUIESCE", "CRASH", "FETCH"};
  return name(c, t, 9, v);
}
const char* statementStatusName(int v) {
  static const int c[] = {1, 2, 3, 14};
  static const char* const t[] = {"PREPAR", "EXEC", "FETCH", "NCommit"};
  return name(c, t, 4, v);
}

constexpr int kOddb = 3;

const StatusNode* findNode(const StatusReport& r, int id) {
  for (const StatusNode& n : r.Nodes)
    if (n.Id == id) return &n;
  return nullptr;
}
const StatusClass* findClass(const StatusReport& r, int id) {
  for (const StatusClass& c : r.Classes)
    if (c.Id == id) return &c;
  return nullptr;
}
const StatusSession* findSession(const StatusReport& r, int id) {
  for (const StatusSession& s : r.Sessions)
    if (s.Id == id) return &s;
  return nullptr;
}

const char* mark(bool on) { return on ? "*" : " "; }

bool nodeHostsUpdateClass(const StatusReport& r, int node, int update) {
  for (const StatusSubclass& s : r.Subclasses)
    if (s.NodeId == node && update != -1 && s.ClassId == update) return true;
  return false;
}

std::string version(int major, int minor) { return std::to_string(major) + "." + std::to_string(minor); }

// The time of day of a stamp: the text after its last blank (with the blank
// when `withBlank`).
std::string timeOfDay(const std::string& stampText, bool withBlank) {
  const size_t blank = stampText.rfind(' ');
  if (blank == std::string::npos) return stampText;
  return stampText.substr(withBlank ? blank : blank + 1);
}

void printCommitted(FILE* f, const StatusReport& r, const StatusServer& s) {
  if (!s.BoundUsers.empty()) std::fprintf(f, "%3i Bound Users: %s\n", s.Id, s.BoundUsers.c_str());
  int lastSession = -2;
  for (const StatusStatement& st : s.Committed) {
    const StatusSession* session = findSession(r, st.SessionId);
    if (st.SessionId != lastSession) {
      std::fprintf(f, "     %s[%d]'s Committed Work\n", session ? session->User.c_str() : "", st.SessionId);
      lastSession = st.SessionId;
    }
    const bool recent = !session || session->LastAccess.Seconds <= 86400;
    const size_t first = recent ? 58 : 47;
    if (recent) {
      const std::string when = session ? timeOfDay(session->LastAccess.Text, false) : "";
      std::fprintf(f, "        SQL>%-58.58s %8s\n", st.Sql.c_str(), when.c_str());
    } else {
      std::fprintf(f, "        SQL>%-47.47s %19s\n", st.Sql.c_str(), session->LastAccess.Text.c_str());
    }
    for (size_t at = first; at < st.Sql.size(); at += 58) std::fprintf(f, "            %-58.58s\n", st.Sql.c_str() + at);
  }
}

void printOddbServers(FILE* f, const StatusReport& r) {
  std::fputs("\nOn Demand Database (ODDB) Server Section:\n", f);
  std::fputs(" Id NodeName        ClassName  Status  Version     Pid Cache  Port Nb_Req TimeO\n\n", f);
  for (const StatusServer& s : r.Servers) {
    if (!s.Oddb) continue;
    std::fprintf(f, "%3i DBName: %s (%s/%s) (%s)\n", s.Id, s.OddbDatabase.c_str(), s.Shared ? "Shared" : "Non-Shared",
                 s.Updatable ? "Updatable" : "Read-Only", s.Text.c_str());
    std::fprintf(f, "%3i Bound Sessions: %s\n", s.Id, s.BoundSessions.c_str());
    std::fprintf(f, "%3i ", s.Id);
    if (const StatusNode* n = findNode(r, s.NodeId)) std::fprintf(f, "%-15s ", StatusCut(n->ServerName, 15).c_str());
    if (const StatusClass* c = findClass(r, s.ClassId)) std::fprintf(f, "%-10s ", StatusCut(c->Name, 10).c_str());
    std::fprintf(f, "%-7s ", serverStateName(s.State));
    std::fprintf(f, "%7s ", version(s.VersionMajor, s.VersionMinor).c_str());
    std::fprintf(f, "%7i %5i %5i %6i", s.Pid, s.Cache, s.Port, s.Stats.NbReq);
    if (s.TimeOut)
      std::fprintf(f, "%6i\n", s.TimeOutSeconds);
    else
      std::fprintf(f, "%6s\n", "NO");
    if (!s.PreferredNode.empty()) std::fprintf(f, "%3i Preferred ODDB node : %s\n", s.Id, s.PreferredNode.c_str());
    std::fputs("\n", f);
  }
}

// The SQL text in chunks of at most 52 characters, each line feed ending one.
void printSql(FILE* f, int id, const std::string& sql) {
  size_t at = 0;
  bool first = true;
  for (;;) {
    while (at < sql.size() && sql[at] == '\n') ++at;
    if (at >= sql.size()) break;
    size_t len = 0;
    while (at + len < sql.size() && sql[at + len] != '\n' && len < 52) ++len;
    const int n = static_cast<int>(len);
    if (first)
      std::fprintf(f, "    %5i SQL>%-*.*s\n", id, n, n, sql.c_str() + at);
    else
      std::fprintf(f, "              %.*s\n", n, sql.c_str() + at);
    first = false;
    at += len;
  }
}

}  // namespace

int StatusSession::State() const {
  if (End.Seconds > 0 || !End.Text.empty()) return 3;
  const bool active = Activity.Seconds > 0 || !Activity.Text.empty();
  if (active && Work != 0 && Work != -1) return 2;
  return active ? 1 : 0;
}

void StatusReadFull(StrMsg* m, StatusReport* out) {
  readManager(m, &out->Manager);
  readList(m, &out->Nodes, readNode);
  readList(m, &out->Classes, readClass);
  readList(m, &out->Subclasses, readSubclass);
  readList(m, &out->Servers, readServer);
  readList(m, &out->Sessions, readSession);
}

std::vector<StatusSession> StatusReadSessions(StrMsg* m) {
  std::vector<StatusSession> out;
  readList(m, &out, readSession);
  return out;
}

std::vector<StatusStatement> StatusReadStatements(StrMsg* m, bool reverse) {
  std::vector<StatusStatement> out;
  readList(m, &out, readStatement);
  if (reverse) std::reverse(out.begin(), out.end());
  return out;
}

std::vector<std::string> StatusReadPublic(StrMsg* m) {
  std::vector<std::string> out;
  for (std::string s = text(m); !s.empty(); s = text(m)) out.push_back(s);
  return out;
}

std::string StatusCut(const std::string& t, size_t n) { return t.size() > n ? t.substr(0, n - 1) + "*" : t; }

int StatusUpdateClass(const StatusReport& r) {
  for (const StatusClass& c : r.Classes)
    if (c.UpdateClass == 1) return c.Id;
  return -1;
}

void StatusPrintManager(FILE* f, const StatusReport& r) {
  const StatusManager& g = r.Manager;
  std::fputs("Skarvel Section:\n", f);
  std::fputs("Status    Exec Mode   Version Nb_Node Nb_Svr Nb_Sess    Nb_Req  Nb_Resche Trace\n", f);
  std::fprintf(f, "%-9s ", statusName(g.Status));
  std::fprintf(f, "%-11s ", runModeName(g.RunMode));
  std::fprintf(f, "%7s", version(g.VersionMajor, g.VersionMinor).c_str());
  std::fprintf(f, " %7i ", g.NbNode);
  std::fprintf(f, "%6i ", g.NbSvr);
  std::fprintf(f, "%7i ", g.NbSess);
  std::fprintf(f, "%9i ", g.Stats.NbReq);
  std::fprintf(f, "%10i ", g.Stats.NbReqReschedul);
  std::fprintf(f, "%5i\n", g.TraceLevel);
  if (!g.NonPersistent.empty()) {
    std::fputs("\nNon-persistent change user(s)/(context(s)):\n", f);
    std::fprintf(f, "%s\n\n", g.NonPersistent.c_str());
    std::fprintf(f, "Bound user exclusive access timeout: %d secs.\n", g.BoundTimeout);
  }
}

void StatusPrintNodes(FILE* f, const StatusReport& r) {
  const int update = StatusUpdateClass(r);
  std::fputs("\nNode Section:\n", f);
  std::fputs(" Id ServerName           Port  Status         Nb_Svr    Nb_Req  Nb_Resche\n", f);
  for (const StatusNode& n : r.Nodes) {
    std::fprintf(f, "%3i ", n.Id);
    std::fputs(mark(nodeHostsUpdateClass(r, n.Id, update)), f);
    std::fprintf(f, "%-18s ", StatusCut(n.ServerName, 18).c_str());
    std::fprintf(f, "%5i ", n.Port);
    std::fprintf(f, " %-12s    ", nodeStateName(n.State));
    std::fprintf(f, "%5i ", n.NbSvr);
    std::fprintf(f, "%9i ", n.Stats.NbReq);
    std::fprintf(f, "%10i \n", n.Stats.NbReqReschedul);
  }
  if (r.Manager.RunMode != kOddb) return;
  std::fputs("\nODDB Node Information:\n", f);
  std::fputs(" Id ServerName                   Prio/Group    Started/Max   Used/Max\n", f);
  for (const StatusNode& n : r.Nodes) {
    bool hostsOddb = false;
    for (const StatusSubclass& s : r.Subclasses) hostsOddb = hostsOddb || (s.NodeId == n.Id && s.Oddb);
    if (n.State != 1 || !hostsOddb) continue;
    std::fprintf(f, "%3i ", n.Id);
    std::fputs(mark(nodeHostsUpdateClass(r, n.Id, update)), f);
    std::fprintf(f, "%-18s ", StatusCut(n.ServerName, 18).c_str());
    std::fprintf(f, "   %16s", n.OddbMode == 0 ? "FIFO" : StatusCut(n.OddbList, 16).c_str());
    std::fprintf(f, "        %3d/%03d %6d/%-d\n", n.OddbStarted, n.OddbMax, n.OddbCacheUsed, n.OddbMaxCache);
  }
}

void StatusPrintClasses(FILE* f, const StatusReport& r) {
  const int update = StatusUpdateClass(r);
  std::fputs("\nClass Section:\n", f);
  std::fputs(" Id ClassName                                 Nb_Svr    Nb_Req  Nb_Resche\n", f);
  for (const StatusClass& c : r.Classes) {
    std::fprintf(f, "%3i ", c.Id);
    std::fputs(mark(update != -1 && c.Id == update), f);
    std::fprintf(f, "%-40s ", StatusCut(c.Name, 40).c_str());
    std::fprintf(f, " %5i ", c.NbSvr);
    std::fprintf(f, "%9i ", c.Stats.NbReq);
    std::fprintf(f, "%10i\n", c.Stats.NbReqReschedul);
  }
}

void StatusPrintSubclasses(FILE* f, const StatusReport& r) {
  const int update = StatusUpdateClass(r);
  std::fputs("\nSubClass Section:\n", f);
  std::fputs(" Id NodeName        ClassName                 Nb_Svr    Nb_Req  Nb_Resche\n", f);
  for (const StatusSubclass& s : r.Subclasses) {
    std::fprintf(f, "%3i ", s.Id);
    std::fputs(mark(update != -1 && s.ClassId == update), f);
    if (const StatusNode* n = findNode(r, s.NodeId)) std::fprintf(f, "%-14s ", StatusCut(n->ServerName, 14).c_str());
    if (const StatusClass* c = findClass(r, s.ClassId)) std::fprintf(f, "%-24s ", StatusCut(c->Name, 24).c_str());
    std::fprintf(f, "%7s ", (std::to_string(s.Running) + "/" + std::to_string(s.Configured)).c_str());
    std::fprintf(f, "%9i ", s.Stats.NbReq);
    std::fprintf(f, "%10i \n", s.Stats.NbReqReschedul);
  }
}

void StatusPrintServers(FILE* f, const StatusReport& r) {
  const int update = StatusUpdateClass(r);
  std::fputs("\nServer Section:\n", f);
  std::fputs(" Id NodeName        ClassName  Status  Version     Pid Cache  Port SesId Nb_Req\n", f);
  bool committed = false, oddb = false;
  for (const StatusServer& s : r.Servers) {
    committed = committed || !s.BoundUsers.empty() || !s.Committed.empty();
    if (s.Oddb) {
      oddb = true;
      continue;
    }
    std::fprintf(f, "%3i ", s.Id);
    std::fputs(mark(update != -1 && s.ClassId == update), f);
    if (const StatusNode* n = findNode(r, s.NodeId)) std::fprintf(f, "%-14s ", StatusCut(n->ServerName, 14).c_str());
    if (const StatusClass* c = findClass(r, s.ClassId)) std::fprintf(f, "%-10s ", StatusCut(c->Name, 10).c_str());
    std::fprintf(f, "%-7s ", serverStateName(s.State));
    if (s.State != 0) {
      std::fprintf(f, "%7s ", version(s.VersionMajor, s.VersionMinor).c_str());
      std::fprintf(f, "%7i %5i %5i ", s.Pid, s.Cache, s.Port);
      if (s.BoundSessionId == -1)
        std::fprintf(f, "%5s ", " ");
      else
        std::fprintf(f, "%5i ", s.BoundSessionId);
      std::fprintf(f, "%6i", s.Stats.NbReq);
    }
    std::fputs("\n", f);
  }
  if (committed) {
    std::fputs("\nServer with Committed Statements Section:\n", f);
    std::fputs(" Id                                                                  LastAccess\n", f);
    for (const StatusServer& s : r.Servers)
      if (!s.BoundUsers.empty() || !s.Committed.empty()) printCommitted(f, r, s);
  }
  if (oddb) printOddbServers(f, r);
}

void StatusPrintSessions(FILE* f, const StatusReport& r, StatusStatementSource source, void* context,
                         int nonCommitted, int only) {
  std::fputs("\nSession Section:\n", f);
  std::fputs(" Id CmdId UserId    ClassName        Nb_Req   Nb_Fetch   Started  SvrId Status\n", f);
  for (const StatusSession& s : r.Sessions) {
    const int state = s.State();
    if ((state != 1 && state != 2) || (only >= 0 && s.Id != only)) continue;
    std::fprintf(f, "%3i ", s.Id);
    std::fprintf(f, "%5s ", " ");
    std::fprintf(f, "%-26s ", StatusCut(s.User.substr(0, 31), 26).c_str());
    std::fprintf(f, "%6i ", s.NbReq);
    const std::vector<StatusStatement> statements =
        source ? source(context, s.Id, nonCommitted) : std::vector<StatusStatement>{};
    uint64_t fetched = 0;
    for (const StatusStatement& st : statements) fetched += st.RowsFetched;
    std::fprintf(f, "%10" PRIu64 " ", fetched);
    std::fprintf(f, "%8s (", timeOfDay(s.Start.Text, true).c_str());
    const int age = s.Start.Seconds < 0 ? 0 : s.Start.Seconds;
    if (age > 86399) std::fprintf(f, "%i+", age / 86400);
    std::fprintf(f, "%02ih%02i)\n", (age / 3600) % 24, (age / 60) % 60);
    for (const StatusStatement& st : statements) {
      const int v = st.Status;
      if (v != 0 && v != 1 && v != 2 && v != 3 && v != 12 && v != 14) continue;
      std::fprintf(f, "    %5i           %-46.46s", st.Id, st.Display.c_str());
      if (v == 0)
        std::fprintf(f, "     %-6s\n", "NEW");
      else if (st.ServerId == -1)
        std::fprintf(f, "     %-6s\n", v == 14 ? "NCommit" : "QUEUED");
      else
        std::fprintf(f, "%5i %-6s\n", st.ServerId, statementStatusName(v));
      printSql(f, st.Id, st.Sql);
    }
  }
}

void StatusPrintSelection(FILE* f, const StatusReport& r, unsigned selection, StatusStatementSource source,
                          void* context, int nonCommitted) {
  auto all = [&](unsigned bits) {
    if (bits & kSectionManager) StatusPrintManager(f, r);
    if (bits & kSectionNode) StatusPrintNodes(f, r);
    if (bits & kSectionClass) StatusPrintClasses(f, r);
    if (bits & kSectionSubclass) StatusPrintSubclasses(f, r);
    if (bits & kSectionServer) StatusPrintServers(f, r);
    if (bits & kSectionSession) StatusPrintSessions(f, r, source, context, nonCommitted);
  };
  all(selection);
  if (selection & kSectionAll) all(63);
}

void StatusPrintPublic(FILE* f, const std::vector<std::string>& names) {
  if (names.empty()) return;
  std::fputs("\nODDB PublicDatabases: ", f);
  for (const std::string& n : names) std::fprintf(f, "%s ", n.c_str());
  std::fputs("\n", f);
}
