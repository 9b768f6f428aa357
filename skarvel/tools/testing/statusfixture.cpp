#include "skarvel/tools/testing/statusfixture.h"

#include <cinttypes>
#include <cstdio>

namespace skt {

namespace {

struct Writer {
  std::string out{"9", 2};
  void text(const std::string& s) { out.append(s.c_str(), s.size() + 1); }
  void num(long long v) { text(std::to_string(v)); }
  void u64(uint64_t v) { text(std::to_string(v)); }
  void figure(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%1.2f", v);
    text(b);
  }
  void stamp(const StatusStamp& s) {
    num(s.Seconds);
    text(s.Text);
  }
  void nums(int n) {
    for (int i = 0; i < n; ++i) num(7);
  }
  void texts(int n) {
    for (int i = 0; i < n; ++i) text("x");
  }
  // The current half with figures of its own, then the cumulative one.
  void stats(const StatusStats& s) {
    num(s.NbReq + 1000);
    num(s.NbReqReschedul + 1000);
    u64(11);
    u64(12);
    for (int i = 0; i < 6; ++i) figure(1.5);
    num(s.NbReq);
    num(s.NbReqReschedul);
    u64(21);
    u64(22);
    for (int i = 0; i < 6; ++i) figure(2.5);
  }
  void statement(const StatusStatement& s) {
    num(s.Id);
    num(7);
    num(s.SessionId);
    for (int i = 0; i < 3; ++i) stamp({5, "2027/01/01 00:00:05"});
    num(s.Status == 12 ? 2 : s.Status);
    num(7);
    text(s.Sql);
    text("x");
    num(7);
    u64(100);
    u64(200);
    u64(s.RowsFetched);
    num(7);
    num(s.ServerId);
    nums(4);
    text(s.Display);
  }
  void session(const StatusSession& s) {
    num(s.Id);
    stamp(s.Start);
    stamp(s.Activity);
    stamp(s.End);
    text(s.User);
    num(7);
    texts(2);
    num(7);
    num(7);
    num(s.Work);
    num(s.ServerId);
    nums(2);
    num(s.NbReq);
    stamp(s.LastAccess);
  }
};

}  // namespace

std::string FixtureFull(const StatusReport& r) {
  Writer w;
  const StatusManager& g = r.Manager;
  w.stamp({100, "2027/01/01 00:00:00"});
  w.texts(5);
  w.nums(3);
  w.num(g.NbSvr);
  w.num(g.NbSess);
  w.nums(2);
  w.num(g.NbNode);
  w.num(g.Pid);
  w.text("x");
  w.text(g.DatabaseName);
  w.texts(2);
  w.text(g.HostName);
  w.num(g.TraceLevel);
  w.nums(6);
  w.num(g.VersionMajor);
  w.num(g.VersionMinor);
  w.num(g.RunMode);
  w.num(g.Status);
  w.num(7);
  w.num(g.LastSessionId);
  w.text(g.SupportDir);
  w.text(g.Section);
  w.text(g.UpdateUser);
  w.text(g.NonPersistent);
  w.num(g.BoundTimeout);
  w.stats(g.Stats);
  w.num(static_cast<long long>(r.Nodes.size()));
  for (const StatusNode& n : r.Nodes) {
    w.num(n.Id);
    w.text(n.Name);
    w.num(n.OddbMode);
    w.num(n.OddbStarted);
    w.num(n.OddbMax);
    w.num(n.OddbCacheUsed);
    w.num(n.OddbMaxCache);
    w.text(n.OddbList);
    w.text(n.ServerName);
    w.text("x");
    w.num(n.Port);
    w.num(n.State);
    w.num(n.NbSvr);
    w.stamp({3, "2027/01/01 00:00:03"});
    w.stats(n.Stats);
  }
  w.num(static_cast<long long>(r.Classes.size()));
  for (const StatusClass& c : r.Classes) {
    w.num(c.Id);
    w.text(c.Name);
    w.num(c.UpdateClass);
    w.num(c.NbSvr);
    w.num(7);
    w.stats(c.Stats);
  }
  w.num(static_cast<long long>(r.Subclasses.size()));
  for (const StatusSubclass& s : r.Subclasses) {
    w.num(s.ClassId);
    w.num(s.NodeId);
    w.num(7);
    w.num(s.Id);
    w.num(s.Configured);
    w.num(s.Running);
    w.nums(5);
    w.text("x");
    w.num(7);
    w.num(s.Oddb);
    w.stats(s.Stats);
  }
  w.num(static_cast<long long>(r.Servers.size()));
  for (const StatusServer& s : r.Servers) {
    w.num(s.Id);
    w.num(s.Pid);
    w.num(s.ClassId);
    w.text("x");
    w.text(s.PreferredNode.empty() ? s.OddbDatabase : s.OddbDatabase + " (" + s.PreferredNode + ")");
    w.num(s.Oddb);
    w.num(s.Updatable);
    w.num(s.Shared);
    w.num(s.TimeOut);
    w.num(s.TimeOutSeconds);
    w.num(7);
    w.text(s.Text);
    w.text(s.BoundSessions);
    w.num(s.NodeId);
    w.num(s.Port);
    w.num(s.Cache);
    w.nums(2);
    w.num(s.State);
    w.num(s.BoundSessionId);
    w.nums(2);
    w.texts(2);
    w.nums(3);
    w.num(s.VersionMajor);
    w.num(s.VersionMinor);
    for (int i = 0; i < 3; ++i) w.stamp({4, "2027/01/01 00:00:04"});
    w.text(s.BoundUsers);
    w.num(static_cast<long long>(s.Committed.size()));
    for (const StatusStatement& st : s.Committed) w.statement(st);
    w.stats(s.Stats);
  }
  w.num(static_cast<long long>(r.Sessions.size()));
  for (const StatusSession& s : r.Sessions) w.session(s);
  return w.out;
}

std::string FixtureSessions(const std::vector<StatusSession>& sessions) {
  Writer w;
  w.num(static_cast<long long>(sessions.size()));
  for (const StatusSession& s : sessions) w.session(s);
  return w.out;
}

std::string FixtureStatements(const std::vector<StatusStatement>& statements) {
  Writer w;
  w.num(static_cast<long long>(statements.size()));
  for (const StatusStatement& s : statements) w.statement(s);
  return w.out;
}

std::string FixturePublic(const std::vector<std::string>& names) {
  Writer w;
  for (const std::string& n : names) w.text(n);
  w.text("");
  return w.out;
}

}  // namespace skt
