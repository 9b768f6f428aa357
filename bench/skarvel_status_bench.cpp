// The full status answer of a control table with 50 engine slots, 200
// sessions and 2,000 committed non-persistent statements (every one listed,
// selector 1), against the same number of fields written with snprintf
// into a std::string; and one request's statistics with DETAILED on.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "skarvel/llconnection.h"
#include "skarvel/llquery.h"
#include "skarvel/llsession.h"
#include "skarvel/llstatement.h"
#include "skarvel/mgtm.h"
#include "skarvel/skarstat.h"
#include "skarvel/skarvel.h"
#include "skarvel/strmsg.h"

namespace {

constexpr int kSlots = 50, kSessions = 200, kPerSession = 10;

struct Table {
  std::vector<Con> cons = std::vector<Con>(kSessions);
  std::vector<std::string> users;
  std::vector<Sess*> sessions;
  Table() {
    InitProcessLocks();
    CvtAlloc();
    Nodelst& n = cvt->Nodelst[0];
    n.NodeId = 0;
    std::strcpy(n.NodeName, "alpha");
    cvt->Classlst[0].ClassId = 0;
    std::strcpy(cvt->Classlst[0].ClassName, "Query");
    cvt->SubClasslst[0].SubClassId = 0;
    cvt->SubClasslst[0].ClassId = cvt->SubClasslst[0].NodeId = 0;
    for (int i = 0; i < kSlots; ++i) {
      Svrlst& s = cvt->Svrlst[i];
      s.Svr_Id = i;
      s.ClassId = s.NodeId = s.SubClassId = 0;
      s.Svr_Status = SVR_IDLE;
      s.StartTime = s.AllocTime = 1700000000;
    }
    users.reserve(kSessions);
    for (int i = 0; i < kSessions; ++i) {
      users.push_back("user" + std::to_string(i));
      cons[i].User = users.back().data();
      std::strcpy(cons[i].ClientIP, "127.0.0.1");
      Sess* s = SessGetNew(&cons[i]);
      sessions.push_back(s);
      Svrlst& slot = cvt->Svrlst[i % kSlots];
      for (int k = 0; k < kPerSession; ++k) {
        St* st = StGetNew(SessGetNewQuery(s));
        st->SqlStr = strdup("insert into sales values (1, 'north', 12.50)");
        st->SqlType = 30;
        StCloseStatement(st, ST_FINISHED);
        st->pNextChange = slot.CommittedNpList;
        slot.CommittedNpList = st;
      }
      s->NbChangesCommitted = kPerSession;
      s->pNextBoundSess = slot.BoundSessList;
      slot.BoundSessList = s;
    }
  }
};

Table& table() {
  static Table t;
  return t;
}

int fieldCount(const StrMsg& m) {
  int n = 0;
  for (int i = 0; i < m.Length; ++i) n += m.Buffer[i] == '\0';
  return n;
}

void BM_FullStatus(benchmark::State& state) {
  table();
  int fields = 0;
  for (auto _ : state) {
    StrMsg m;
    StrMsgInit(&m);
    MgtmSerialiseAll(9, 1, nullptr, &m);
    fields = fieldCount(m);
    benchmark::DoNotOptimize(m.Buffer);
    StrMsgFree(&m);
  }
  state.counters["fields"] = fields;
}
BENCHMARK(BM_FullStatus);

void BM_SnprintfAnchor(benchmark::State& state) {
  table();
  StrMsg m;
  StrMsgInit(&m);
  MgtmSerialiseAll(9, 1, nullptr, &m);
  const int fields = fieldCount(m);
  StrMsgFree(&m);
  for (auto _ : state) {
    std::string s("9", 2);
    char text[64];
    for (int i = 0; i < fields; ++i) {
      int n = i % 2 ? std::snprintf(text, sizeof text, "%d", i * 37) : std::snprintf(text, sizeof text, "%s", "USER7");
      s.append(text, static_cast<size_t>(n) + 1);
    }
    benchmark::DoNotOptimize(s.data());
  }
  state.counters["fields"] = fields;
}
BENCHMARK(BM_SnprintfAnchor);

void BM_RequestRecorderDetailed(benchmark::State& state) {
  Table& t = table();
  char path[] = "/tmp/skarvel-stat-bench-XXXXXX";
  const int fd = mkstemp(path);
  cvt->StatHandle = fd;
  cvt->StatType = STATTYPE_DETAILED | STATTYPE_CUMULATIVE;
  St* st = t.sessions[0]->pNewestQuery->pSt;
  st->ReqRec.SvrId = 0;
  int64_t n = 0;
  for (auto _ : state) {
    STAT_REQ_RECORDER(st);
    if (++n % 100000 == 0 && ftruncate(fd, 0) != 0) break;
  }
  cvt->StatHandle = -1;
  close(fd);
  unlink(path);
}
BENCHMARK(BM_RequestRecorderDetailed);

}  // namespace
