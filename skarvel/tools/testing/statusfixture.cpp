/*
 * Turns status records into the bytes a manager would send, so that a reader can be tried without
 * one. Each public function makes a Writer, which appends fields to a single buffer in call order;
 * statistics, statements and sessions go through its shared routines. The fields carry neither
 * names nor lengths, so the order of the calls is the format: one field dropped, added or moved
 * shifts the meaning of what follows.
 */
#include "skarvel/tools/testing/statusfixture.h"

#include <cinttypes>
#include <cstdio>

namespace skt {

namespace {

struct Writer {
  explicit Writer(int f) : filler(f) {}
  int filler;
  // The count of 2 takes the literal's terminator along, so the block starts with a complete
  // field, the character 9 and a zero byte.
  std::string out{"9", 2};
  // The terminator is what separates fields, so an empty string still leaves a field of one zero
  // byte, and a zero byte inside s would split it in two.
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
  // A filler of each kind.
  void fill() { num(7 + filler); }
  void fillText() { text(filler ? "y" : "x"); }
  void fillStamp(int seconds) {
    char when[32];
    // The text wraps within the minute while the count of seconds runs on: 100 with filler 0 is
    // sent as 100 and a time ending in 00:40.
    std::snprintf(when, sizeof when, "2027/01/01 00:00:%02d", (seconds + filler) % 60);
    stamp({seconds + filler, when});
  }
  void nums(int n) {
    for (int i = 0; i < n; ++i) fill();
  }
  void texts(int n) {
    for (int i = 0; i < n; ++i) fillText();
  }
  // The current half with figures of its own, then the cumulative one.
  void stats(const StatusStats& s) {
    // The offset of 1000 keeps the halves apart: an NbReq of 120 goes out as 1120 here and as 120
    // below, so a reader that takes the wrong half shows a wrong number.
    num(s.NbReq + 1000 + filler);
    num(s.NbReqReschedul + 1000 + filler);
    u64(11 + filler);
    u64(12 + filler);
    for (int i = 0; i < 6; ++i) figure(1.5 + filler);
    num(s.NbReq);
    num(s.NbReqReschedul);
    u64(21 + filler);
    u64(22 + filler);
    for (int i = 0; i < 6; ++i) figure(2.5 + filler);
  }
  void statement(const StatusStatement& s) {
    num(s.Id);
    fill();
    num(s.SessionId);
    for (int i = 0; i < 3; ++i) fillStamp(5);
    // 12 is the reader's own value for a statement that waits for a server, so it goes out as 2
    // and the reader has to work it out again.
    num(s.Status == 12 ? 2 : s.Status);
    fill();
    text(s.Sql);
    fillText();
    fill();
    u64(100 + filler);
    u64(200 + filler);
    u64(s.RowsFetched);
    fill();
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
    fill();
    texts(2);
    fill();
    fill();
    num(s.Work);
    num(s.ServerId);
    nums(2);
    num(s.NbReq);
    stamp(s.LastAccess);
  }
};

}  // namespace

std::string FixtureFull(const StatusReport& r, int filler) {
  Writer w(filler);
  const StatusManager& g = r.Manager;
  w.fillStamp(100);
  w.texts(5);
  w.nums(3);
  w.num(g.NbSvr);
  w.num(g.NbSess);
  w.nums(2);
  w.num(g.NbNode);
  w.num(g.Pid);
  w.fillText();
  w.text(g.DatabaseName);
  w.texts(2);
  w.text(g.HostName);
  w.num(g.TraceLevel);
  w.nums(6);
  w.num(g.VersionMajor);
  w.num(g.VersionMinor);
  w.num(g.RunMode);
  w.num(g.Status);
  w.fill();
  w.num(g.LastSessionId);
  w.text(g.SupportDir);
  w.text(g.Section);
  w.text(g.UpdateUser);
  w.text(g.NonPersistent);
  w.num(g.BoundTimeout);
  w.stats(g.Stats);
  // A list's length goes before its records, and an empty list is just the field 0 with the next
  // list's length right behind it.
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
    w.fillText();
    w.num(n.Port);
    w.num(n.State);
    w.num(n.NbSvr);
    w.fillStamp(3);
    w.stats(n.Stats);
  }
  w.num(static_cast<long long>(r.Classes.size()));
  for (const StatusClass& c : r.Classes) {
    w.num(c.Id);
    w.text(c.Name);
    w.num(c.UpdateClass);
    w.num(c.NbSvr);
    w.fill();
    w.stats(c.Stats);
  }
  w.num(static_cast<long long>(r.Subclasses.size()));
  for (const StatusSubclass& s : r.Subclasses) {
    w.num(s.ClassId);
    w.num(s.NodeId);
    w.fill();
    w.num(s.Id);
    w.num(s.Configured);
    w.num(s.Running);
    w.nums(5);
    w.fillText();
    w.fill();
    w.num(s.Oddb);
    w.stats(s.Stats);
  }
  w.num(static_cast<long long>(r.Servers.size()));
  for (const StatusServer& s : r.Servers) {
    w.num(s.Id);
    w.num(s.Pid);
    w.num(s.ClassId);
    w.fillText();
    // The preferred node has no field of its own; finance with node N1 is sent as finance (N1).
    w.text(s.PreferredNode.empty() ? s.OddbDatabase : s.OddbDatabase + " (" + s.PreferredNode + ")");
    w.num(s.Oddb);
    w.num(s.Updatable);
    w.num(s.Shared);
    w.num(s.TimeOut);
    w.num(s.TimeOutSeconds);
    w.fill();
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
    for (int i = 0; i < 3; ++i) w.fillStamp(4);
    w.text(s.BoundUsers);
    w.num(static_cast<long long>(s.Committed.size()));
    for (const StatusStatement& st : s.Committed) w.statement(st);
    w.stats(s.Stats);
  }
  w.num(static_cast<long long>(r.Sessions.size()));
  for (const StatusSession& s : r.Sessions) w.session(s);
  return w.out;
}

std::string FixtureSessions(const std::vector<StatusSession>& sessions, int filler) {
  Writer w(filler);
  w.num(static_cast<long long>(sessions.size()));
  for (const StatusSession& s : sessions) w.session(s);
  return w.out;
}

std::string FixtureStatements(const std::vector<StatusStatement>& statements, int filler) {
  Writer w(filler);
  w.num(static_cast<long long>(statements.size()));
  for (const StatusStatement& s : statements) w.statement(s);
  return w.out;
}

// There is no count here: an empty field closes the list, so x and y become 9, x, y and an empty
// field, and an empty name among them would look like the end.
std::string FixturePublic(const std::vector<std::string>& names) {
  Writer w(0);
  for (const std::string& n : names) w.text(n);
  w.text("");
  return w.out;
}

}  // namespace skt
