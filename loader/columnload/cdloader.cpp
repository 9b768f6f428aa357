// The three-phase column loader facade and its phase timers.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "loader/base/base.h"
#include "loader/columnload/columnload.h"

namespace loader {

namespace {

std::atomic<CLoadTimer::ClockFn> g_Clock{nullptr};

int64_t Now() {
  if (CLoadTimer::ClockFn f = g_Clock.load()) return f();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

const char kStars[] = "***************************************************************\n";

}  // namespace

void CLoadTimer::SetClock(ClockFn clock) { g_Clock.store(clock); }

CLoadTimer::CLoadTimer() = default;

void CLoadTimer::Init(FILE* timingFile, const TABLE_HEADER* table, int32_t domains, int32_t columns) {
  LOADER_TRACE(kTraceFine, "CLoadTimer::Init() TimerAmnt=%d", kTimers);
  m_nStartTime = Now();
  if (table) snprintf(m_szTable, sizeof m_szTable, "%s", table->name);
  m_nDomains = domains;
  m_nColumns = columns;
  m_pFile = timingFile;
}

void CLoadTimer::Start(int32_t n) {
  if (n < 0 || n >= kTimers) return;
  LOADER_TRACE(kTraceFine, "CLoadTimer::Start( %d )", n);
  if (m_Timers[n].running) LOADER_TRACE(kTraceFine, "CLoadTimer::Start( %d ) -  Start. timer is already started", n);
  m_Timers[n].start = Now();
  m_Timers[n].running = true;
}

int64_t CLoadTimer::Stop(int32_t n) {
  if (n < 0 || n >= kTimers) return 0;
  LOADER_TRACE(kTraceFine, "CLoadTimer::Stop( %d )", n);
  Timer& t = m_Timers[n];
  if (t.running) {
    t.total += Now() - t.start;
    t.running = false;
  } else {
    LOADER_TRACE(kTraceFine, "CLoadTimer::Stop( %d ) - Stop. timer is not started", n);
  }
  return t.total;
}

void CLoadTimer::Reset(int32_t n) {
  if (n >= 0 && n < kTimers) m_Timers[n] = Timer{};
}

void CLoadTimer::addPartitionStatistics(const char* loader, const char* destination, const char* server,
                                        int32_t rowsSent, int64_t bytes, int32_t seconds, int32_t exitCode) {
  LOADER_TRACE(kTraceFine, "CLoadTimer::addPartitionStatistics( %s, %s )", loader ? loader : "",
               destination ? destination : "");
  char line[1024];
  snprintf(line, sizeof line,
           "Statistics for loader to %s %s running on server %s, exit code = %d\n   Number of rows sent  = %d\n"
           "   Bytes transfered     = %" PRId64 "\n   Executing Time       = %d secs\n",
           loader ? loader : "", destination ? destination : "", server ? server : "", exitCode, rowsSent, bytes,
           seconds);
  m_Statistics.emplace_back(line);
}

void CLoadTimer::PrintHead(int64_t t0) {
  fputs(kStars, m_pFile);
  fputs("*        D A T A   L O A D E R    T I M E    F I L E          *\n", m_pFile);
  fprintf(m_pFile, "%s\n", kStars);
  fprintf(m_pFile, "TABLE NAME : %s, %d DOMAINS, %d COLUMNS, %d ROWS \n\n", m_szTable, m_nDomains, m_nColumns,
          m_nRows);
  fputs("\n", m_pFile);
  fprintf(m_pFile, "INITIALIZATION                 :  %d\n\n", static_cast<int>(t0));
}

namespace {
double Share(int64_t t, int64_t total) { return total ? static_cast<double>(t) * (100.0 / static_cast<double>(total)) : 0.0; }
}  // namespace

void CLoadTimer::PrintTimeFile() {
  if (!m_pFile) return;
  const int64_t t0 = m_Timers[0].total, t1 = m_Timers[1].total, t2 = m_Timers[2].total, t3 = m_Timers[3].total,
                t4 = m_Timers[4].total;
  PrintHead(t0);
  fprintf(m_pFile, "ACCUMULATION       ( Phase 0 ) :  %d\n", static_cast<int>(t1));
  fprintf(m_pFile, "DOMAINS PROCESSING ( Phase 1 ) :  %d\n", static_cast<int>(t2));
  fprintf(m_pFile, "INVERT             ( Phase 2 ) :  %d\n\n", static_cast<int>(t3));
  fputs("\n", m_pFile);
  fprintf(m_pFile, "TOTAL TIME                     :  %d\n\n", static_cast<int>(t4));
  fputs("\nS T A T I S T I C S\n\n", m_pFile);
  fprintf(m_pFile, "INITIALIZATION                 :  %2.2f %%\n", Share(t0, t4));
  fprintf(m_pFile, "ACCUMULATION                   :  %2.2f %%\n", Share(t1, t4));
  fprintf(m_pFile, "DOMAINS PROCESSING             :  %2.2f %%\n", Share(t2, t4));
  fprintf(m_pFile, "INVERT                         :  %2.2f %%\n", Share(t3, t4));
  fflush(m_pFile);
}

void CLoadTimer::PrintRemoteTimeFile() {
  if (!m_pFile) return;
  const int64_t t0 = m_Timers[0].total, t1 = m_Timers[1].total, t4 = m_Timers[4].total, t5 = m_Timers[5].total;
  PrintHead(t0);
  fprintf(m_pFile, "ACCUMULATION                   :  %d\n", static_cast<int>(t1));
  fprintf(m_pFile, "REMOTE LOAD                    :  %d\n\n", static_cast<int>(t5));
  fputs("\n", m_pFile);
  fprintf(m_pFile, "TOTAL TIME                     :  %d\n\n", static_cast<int>(t4));
  fputs("\nS T A T I S T I C S\n\n", m_pFile);
  fprintf(m_pFile, "INITIALIZATION                 :  %2.2f %%\n", Share(t0, t4));
  fprintf(m_pFile, "ACCUMULATION                   :  %2.2f %%\n", Share(t1, t4));
  fprintf(m_pFile, "REMOTE LOAD                    :  %2.2f %%\n", Share(t5, t4));
  fputs("\nS T A T I S T I C S    F O R    T H E    R E M O T E    L O A D E R\n\n", m_pFile);
  for (const std::string& s : m_Statistics) fprintf(m_pFile, "%s\n", s.c_str());
  fflush(m_pFile);
}

}  // namespace loader
