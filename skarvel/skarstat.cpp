/*
 * Turns finished requests into running totals and CSV lines. A request enters through
 * STAT_REQ_RECORDER, which adds it to the totals by STAT_REQ_PERCOL and may then write a line for
 * it. StatThread, started by StatStart, periodically calls WriteIntervalStatsToFile, which prints
 * those totals and zeroes their interval parts. Both paths take StatsMutex, so a request falls
 * wholly into one interval. Columns in the header functions must keep the order of the writers'
 * format strings.
 */
#include "skarvel/skarstat.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "skarvel/llconnection.h"
#include "skarvel/llquery.h"
#include "skarvel/llsession.h"
#include "skarvel/llstatement.h"
#include "skarvel/logger.h"
#include "skarvel/oddb.h"
#include "skarvel/skarvel.h"

namespace {

// Sums only; the maxima are left to StatsAddRequest because the two parts derive them differently.
void add(StatsPart& p, const REQ_REC& r) {
  const double w = r.TimeWait, x = r.TimeExec, f = r.TimeFetch;
  ++p.NbReq;
  p.NbReqReschedul += r.NbReschedul;
  p.ReqErows += r.Erows;
  p.ReqFrows += r.Frows;
  p.TotTimeWait += w;
  p.TotTimeExec += x;
  p.TotTimeFetch += f;
}

// A header line into the file of `handle` when it is open.
void header(const std::atomic<int>& handle, int lockHeld, const std::string& text) {
  LogFileLine(handle.load(), text.c_str(), 0, lockHeld);
}

// Each name brings its own leading comma, so the result is appended directly to a preceding
// column: SQL gives ,"SQL1" up to ,"SQL9".
std::string sqlNames(const char* prefix) {
  std::string out;
  for (int i = 1; i <= 9; ++i) out += std::string(",\"") + prefix + std::to_string(i) + "\"";
  return out;
}

// Ten values in the order of the cstat header, which lists them once for the interval and again
// with a C prefix for the cumulative part.
std::string partFields(const StatsPart& p) {
  char text[400];
  std::snprintf(text, sizeof text, "%i,%i,%" PRIu64 ",%" PRIu64 ",%.0f,%.0f,%.0f,%.0f,%.0f,%.0f", p.NbReq,
                p.NbReqReschedul, p.ReqErows, p.ReqFrows, p.TotTimeWait, p.TotTimeExec, p.TotTimeFetch, p.MaxTimeWait,
                p.MaxTimeExec, p.MaxTimeFetch);
  return text;
}

// One object's interval line; its interval part zeroed in any case.
bool intervalLine(const char* type, const std::string& name, Stats& stats) {
  bool ok = true;
  const int fd = cvt->CstatHandle.load();
  if ((cvt->StatType & STATTYPE_CUMULATIVE) && fd >= 0) {
    std::string line = std::string(type) + "," + name + "," + partFields(stats.Interval) + "," +
                       partFields(stats.Cumulative);
    ok = LogFileLine(fd, line.c_str(), 1, 0) == 0;
    fdatasync(fd);
  }
  // Also reached without CUMULATIVE or with the file closed, so an interval never grows past one
  // pass. The cumulative part keeps the counts.
  stats.Interval = StatsPart{};
  return ok;
}

// An id outside the table, such as -1, gives an empty name instead of an invalid index.
const char* className(int cls) { return cls >= 0 && cls < kMaxClasses ? cvt->Classlst[cls].ClassName : ""; }

}  // namespace

void StatsInit(Stats* stats) { *stats = Stats{}; }

// Takes no lock itself; the caller holds StatsMutex.
void StatsAddRequest(Stats* stats, const REQ_REC* r) {
  add(stats->Interval, *r);
  stats->Interval.MaxTimeWait = std::max(stats->Interval.MaxTimeWait, static_cast<double>(r->TimeWait));
  stats->Interval.MaxTimeExec = std::max(stats->Interval.MaxTimeExec, static_cast<double>(r->TimeExec));
  stats->Interval.MaxTimeFetch = std::max(stats->Interval.MaxTimeFetch, static_cast<double>(r->TimeFetch));
  add(stats->Cumulative, *r);
  StatsPart& c = stats->Cumulative;
  // Raised at every request, so zeroing the interval loses no maximum: times 4 and 9, a pass, then
  // 3 leave the interval at 3 and the cumulative at 9.
  c.MaxTimeWait = std::max(c.MaxTimeWait, stats->Interval.MaxTimeWait);
  c.MaxTimeExec = std::max(c.MaxTimeExec, stats->Interval.MaxTimeExec);
  c.MaxTimeFetch = std::max(c.MaxTimeFetch, stats->Interval.MaxTimeFetch);
}

void STAT_REQ_PERCOL(const St* st) {
  const int n = st->ReqRec.SvrId;
  if (n < 0 || n >= kMaxServers) return;
  // Held across all the additions, so an interval pass cannot see a request counted for the slot
  // but not yet for the manager.
  MutexGuard hold(&cvt->StatsMutex);
  Svrlst& s = cvt->Svrlst[n];
  StatsAddRequest(&s.Stats, &st->ReqRec);
  // An id out of range skips that level only; the request still counts for the others.
  if (s.NodeId >= 0 && s.NodeId < kMaxNodes) StatsAddRequest(&cvt->Nodelst[s.NodeId].Stats, &st->ReqRec);
  if (s.ClassId >= 0 && s.ClassId < kMaxClasses) StatsAddRequest(&cvt->Classlst[s.ClassId].Stats, &st->ReqRec);
  if (s.SubClassId >= 0 && s.SubClassId < kMaxSubClasses)
    StatsAddRequest(&cvt->SubClasslst[s.SubClassId].Stats, &st->ReqRec);
  StatsAddRequest(&cvt->Stats, &st->ReqRec);
}

void STAT_REQ_RECORDER(St* st) {
  if (!CvtAllocated || !cvt) return;
  if (st->ReqRec.SvrId != -1) STAT_REQ_PERCOL(st);
  // Tested before any text is built, so requests cost no formatting when no line is wanted.
  if (!(cvt->StatType & STATTYPE_DETAILED) || cvt->StatHandle.load() < 0) return;
  const Sess* s = st->pSess;
  const Con* c = s ? s->pCon : nullptr;
  std::string user = c && c->User ? c->User : "";
  if (s && s->ContextName) user += std::string(" -(") + s->ContextName + ")";
  OddbInstanceView instance;
  // The name may point into instance, which must therefore live until StatWrite returns.
  const char* db = c && OddbInstanceGet(c->pDBInstance, &instance) ? instance.DatabaseName.c_str() : cvt->DatabaseName;
  // A zero ResultsetRows falls back to the request's Erows: 0 and 120 print 120.
  const uint64_t rsize = st->ResultsetRows ? st->ResultsetRows : st->ReqRec.Erows;
  char* sql = StFormatSqlCsv(st->SqlStr);
  std::string fields;
  if (sql) {
    fields = sql;
  } else {  // no text: nine empty fields
    // One field here and eight from the loop keep the error columns in place.
    fields = "\"\"";
    for (int i = 1; i < 9; ++i) fields += ",\"\"";
  }
  std::free(sql);
  StatWrite("%s,%s,%u,%8" PRIu64 ",%" PRIu64 ",%u,%u,%u,%s,%d,\"%s\"", db, user.c_str(),
            static_cast<unsigned>(s ? s->SessionId : 0), rsize, st->ReqRec.Frows, st->ReqRec.TimeWait,
            st->ReqRec.TimeExec, st->ReqRec.TimeFetch, fields.c_str(), st->SqlErrorCode, st->SqlError ? st->SqlError : "");
}

void OptimizeRecorder(const char* sql, int type, int seconds, int milliseconds, const char* optimized, int returnCode,
                      const char* serverMessage, const char* optimizerMessage) {
  // Copies the formatted text into a string so that the C buffer can be freed at once.
  auto nine = [](const char* text) {
    char* csv = StFormatSqlCsv(text ? text : "");
    std::string out = csv ? csv : "";
    std::free(csv);
    return out;
  };
  // Milliseconds are padded to three digits, so 2 s and 45 ms print as 2:045. The optimizer's
  // message comes before the server's, unlike in the parameter list.
  OptimizerWrite("%s,%d:%03d,%d,\"%s\",\"%s\",%s,%s", type == 1 ? "UnOptimize" : "Optimize", seconds, milliseconds,
                 returnCode, optimizerMessage ? optimizerMessage : "", serverMessage ? serverMessage : "",
                 nine(sql).c_str(), nine(optimized).c_str());
}

void WriteStatHeader(int lockHeld) {
  header(cvt->StatHandle, lockHeld,
         "TimeStamp          ,DbName,UserId,UserNum,Rsize,Frows,TimeWait,TimeExec,TimeFetch" + sqlNames("SQL") +
             ",Error,\"ErrorString\"");
}

void WriteCstatHeader(int lockHeld) {
  header(cvt->CstatHandle, lockHeld,
         "TimeStamp          ,EntryType,Header,NbReq,NbReqReschedul,ReqErows,ReqFrows,TotTimeWait,TotTimeExec,"
         "TotTimeFetch,MaxTimeWait,MaxTimeExec,MaxTimeFetch,CNbReq,CNbReqReschedul,CReqErows,CReqFrows,CTotTimeWait,"
         "CTotTimeExec,CTotTimeFetch,CMaxTimeWait,CMaxTimeExec,CMaxTimeFetch");
}

void WriteOptimizerHeader(int lockHeld) {
  header(cvt->OptimizerHandle, lockHeld,
         "TimeStamp          ,Type,OptimiseExec,RetCode,\"OptimizerMessage\",\"VornAnalyticServerMessage\"" +
             sqlNames("SQL") + sqlNames("OptimizedSQL"));
}

int WriteIntervalStatsToFile() {
  // Held for the whole pass, file writes included; requests finishing meanwhile wait in
  // STAT_REQ_PERCOL.
  MutexGuard hold(&cvt->StatsMutex);
  bool ok = true;
  for (Nodelst& n : cvt->Nodelst)
    if (ok && n.NodeId != -1) ok = intervalLine("Node", n.NodeName, n.Stats);
  for (Classlst& c : cvt->Classlst)
    if (ok && c.ClassId != -1) ok = intervalLine("Class", c.ClassName, c.Stats);
  for (SubClasslst& k : cvt->SubClasslst) {
    if (!ok || k.SubClassId == -1) continue;
    // Node n1 and class c1 give n1_c1; without a node the name is _c1.
    std::string name = std::string(k.NodeId >= 0 ? cvt->Nodelst[k.NodeId].NodeName : "") + "_" + className(k.ClassId);
    ok = intervalLine("Subclass", name, k.Stats);
  }
  for (Svrlst& s : cvt->Svrlst) {
    // The first slot with id -1 ends the table, whereas unused entries of the other tables are
    // merely skipped.
    if (s.Svr_Id == -1) break;
    if (!ok || s.IsOddb) continue;
    std::string name = std::string(s.NodeId >= 0 ? cvt->Nodelst[s.NodeId].NodeName : "") + "_" + className(s.ClassId) +
                       "_" + std::to_string(s.Svr_Id);
    ok = intervalLine("Server", name, s.Stats);
  }
  if (ok) ok = intervalLine("Global", "Global", cvt->Stats);
  return ok ? 0 : -1;
}

void StatThread(void*) {
  ThreadName("skarvel-stat");
  for (;;) {
    // Read anew for each pass, with a floor of 5 seconds.
    const int interval = cvt->StatInterval < 5 ? 5 : cvt->StatInterval;
    // Sleeps in quarter seconds, 20 of them for an interval of 5, so a shutdown or panic is
    // noticed quickly.
    for (int i = 0; i < interval * 4; ++i) {
      if (cvt->Status == STATUS_SHUTDOWN || cvt->Status == STATUS_PANIC) break;
      usleep(250 * 1000);
    }
    // The break above leaves only the waiting loop; this one ends the thread, without a last pass.
    if (cvt->Status == STATUS_SHUTDOWN || cvt->Status == STATUS_PANIC) break;
    if (WriteIntervalStatsToFile() == -1) LogWrite("O3004E Skarvel Statistics: WriteIntervalStatsToFile() write error");
  }
  LogTrace(TRACE_PROCESS, "StatThread() Detected Shutdown will break\n");
}

int StatStart() {
  // DETAILED alone also starts the thread; its passes then write no lines and just zero interval
  // parts.
  if (cvt->StatType == 0) return 0;
  return ThreadCreate(StatThread, nullptr);
}
