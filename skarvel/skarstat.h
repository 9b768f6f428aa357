// Statistics records and the statistics thread.
#pragma once

#include <cstdint>

struct Stats;
struct St;

// The request record of one statement. The first four words are the
// statement's own (times in seconds of the router's clock).
struct REQ_REC {
  int64_t FirstFetchTime;
  int64_t PrepareTime;
  int32_t ReqWait;
  int32_t ReqExec;
  uint32_t TimeFetch;
  uint32_t TimeWait;
  uint32_t TimeExec;
  int32_t NbReschedul;
  uint64_t Erows;
  uint64_t Frows;
  int32_t SvrId;
  int32_t ClassID;
};
// Zeros, `SvrId` and `ClassID` -1.
void REQ_REC_INIT(REQ_REC* r);
// The end of a statement's request: its totals and its stat file line.
void STAT_REQ_RECORDER(St* st);

void StatInit(Stats* stats);
// Starts the statistics thread.
void StatStart();

// Header lines of the statistics files, written when the file is open
// (`lockHeld`: the caller holds `LogMutex`).
void WriteStatHeader(int lockHeld);
void WriteCstatHeader(int lockHeld);
void WriteOptimizerHeader(int lockHeld);
