// The status report every status test reads: 2 nodes, 3 classes (class 2
// the update class), 4 subclasses, 3 servers (one on-demand with a
// preferred node), 2 sessions with 5 statements, committed work of 130
// characters on a server.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "skarvel/tools/skarstatus.h"

namespace skt {

inline const std::string kSql130 =
    "select customer_name, sum(amount) from orders join customers using (customer_id) where region = 'NORTH' "
    "group by customer_name_all";

inline StatusReport ReportFixture(int runMode = 3) {
  StatusReport r;
  StatusManager& g = r.Manager;
  g.NbSvr = 2;
  g.NbSess = 2;
  g.NbNode = 2;
  g.Pid = 4242;
  g.TraceLevel = 3;
  g.VersionMajor = 3;
  g.VersionMinor = 1;
  g.RunMode = runMode;
  g.Status = 0;
  g.LastSessionId = 2;
  g.DatabaseName = "sales";
  g.HostName = "alpha";
  g.Section = "SALES";
  g.NonPersistent = "alice/(ctx1)";
  g.BoundTimeout = 30;
  g.Stats = {120, 4};
  StatusNode a;
  a.Id = 0;
  a.Name = "alpha";
  a.ServerName = "EIGHTEEN-CHARS-NOD";
  a.Port = 1285;
  a.State = 1;
  a.NbSvr = 1;
  a.Stats = {50, 1};
  StatusNode b = a;
  b.Id = 1;
  b.Name = "beta";
  b.ServerName = "NINETEEN-CHARS-NODE";
  b.Port = 1300;
  b.NbSvr = 2;
  b.OddbMode = 1;
  b.OddbStarted = 1;
  b.OddbMax = 4;
  b.OddbCacheUsed = 256;
  b.OddbMaxCache = 1024;
  b.OddbList = "sales,finance,hr,marketing";
  b.Stats = {70, 3};
  r.Nodes = {a, b};
  r.Classes = {{1, "Reports", 0, 1, {40, 1}}, {2, "Updates", 1, 1, {60, 2}}, {3, "OnDemandClassWithAVeryLongName-Over40Chars", 0, 1, {20, 1}}};
  r.Subclasses = {{1, 0, 1, 2, 1, 0, {40, 1}}, {2, 1, 2, 1, 1, 0, {60, 2}}, {3, 1, 3, 1, 1, 1, {20, 1}},
                  {1, 1, 4, 3, 0, 0, {0, 0}}};
  StatusServer s0;
  s0.Id = 0;
  s0.Pid = 4000;
  s0.ClassId = 2;
  s0.NodeId = 1;
  s0.Port = 5001;
  s0.Cache = 100;
  s0.State = 2;
  s0.BoundSessionId = 1;
  s0.VersionMajor = 3;
  s0.VersionMinor = 1;
  s0.BoundUsers = "alice";
  s0.Committed = {{21, 1, 14, kSql130, 0, 0, "insert"}, {22, 2, 14, "update stock set n = n - 1", 0, 0, "update"}};
  s0.Stats = {60, 2};
  StatusServer s1;
  s1.Id = 1;
  s1.Pid = 4001;
  s1.ClassId = 1;
  s1.NodeId = 0;
  s1.State = 0;
  s1.Stats = {40, 1};
  StatusServer s2;
  s2.Id = 2;
  s2.Pid = 4002;
  s2.ClassId = 3;
  s2.NodeId = 1;
  s2.Port = 5002;
  s2.Cache = 256;
  s2.State = 1;
  s2.Oddb = 1;
  s2.Shared = 1;
  s2.Updatable = 1;
  s2.TimeOut = 1;
  s2.TimeOutSeconds = 600;
  s2.OddbDatabase = "finance";
  s2.PreferredNode = "NINETEEN-CHARS-NODE";
  s2.Text = "public";
  s2.BoundSessions = "2";
  s2.VersionMajor = 3;
  s2.VersionMinor = 0;
  s2.Stats = {20, 1};
  r.Servers = {s0, s1, s2};
  StatusSession alice;
  alice.Id = 1;
  alice.Start = {2 * 86400 + 3 * 3600 + 5 * 60, "2027/01/01 07:30:00"};
  alice.Activity = {10, "2027/01/03 10:35:00"};
  alice.End = {0, ""};
  alice.User = "alice";
  alice.Work = 1;
  alice.ServerId = 0;
  alice.NbReq = 17;
  alice.LastAccess = {3600, "2027/01/03 09:35:00"};
  StatusSession bob = alice;
  bob.Id = 2;
  bob.Start = {600, "2027/01/03 10:25:00"};
  bob.User = "bob-with-a-rather-long-user-name-of-40";
  bob.Work = 0;
  bob.ServerId = -1;
  bob.NbReq = 3;
  bob.LastAccess = {2 * 86400, "2027/01/01 10:35:00"};
  StatusSession gone = alice;
  gone.Id = 3;
  gone.End = {5, "2027/01/03 10:30:00"};
  r.Sessions = {alice, bob, gone};
  return r;
}

// The statements of each session, as function 302 answers them.
inline std::map<int, std::vector<StatusStatement>> StatementsFixture() {
  return {
      {1,
       {{7, 1, 2, "\n\nselect *\nfrom orders where id = 1", 5, 0, "select orders"},
        {8, 1, 12, "select count(*) from lines", 0, -1, "count lines"},
        {9, 1, 14, "insert into t values (1)", 0, -1, "insert t"}}},
      {2,
       {{10, 2, 0, "select 1", 0, -1, "new one"},
        {11, 2, 3, std::string(120, 'q'), 10, 0, "fetching"}}},
  };
}

}  // namespace skt
