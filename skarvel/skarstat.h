// Statistics records and files: the totals of every finished request per
// slot, subclass, class, node and manager; the stat file's line per request,
// the cstat file's interval lines written by the statistics thread, the
// optimizer file's lines, and the three files' headers.
//
// Locks: `StatsMutex` guards every `Stats` record; `LogMutex` the file
// writes (held by the roll of the files while it writes the headers).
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

// Both parts to zero.
void StatsInit(Stats* stats);
// One request added to both parts (the cumulative maxima follow the
// interval's).
void StatsAddRequest(Stats* stats, const REQ_REC* r);
// The statement's request added to its slot, subclass, class, node and the
// manager (under `StatsMutex`).
void STAT_REQ_PERCOL(const St* st);
// The end of a statement's request: its totals (a slot of -1 counts
// nowhere) and, with DETAILED, its stat file line.
void STAT_REQ_RECORDER(St* st);
// One optimizer line: type 1 "UnOptimize", else "Optimize".
void OptimizeRecorder(const char* sql, int type, int seconds, int milliseconds, const char* optimized, int returnCode,
                      const char* serverMessage, const char* optimizerMessage);

// Header lines of the statistics files, written when the file is open
// (`lockHeld`: the caller holds `LogMutex`).
void WriteStatHeader(int lockHeld);
void WriteCstatHeader(int lockHeld);
void WriteOptimizerHeader(int lockHeld);
// One interval line per node, class, subclass, slot and the manager (with
// CUMULATIVE and the cstat file open), each object's interval part then
// zeroed. 0, or -1 when a write failed.
int WriteIntervalStatsToFile();
// The statistics thread: an interval pass every StatInterval seconds.
void StatThread(void*);
// Starts the thread when `StatType` is not 0. 0, or the start's result.
int StatStart();
