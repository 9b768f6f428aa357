// Statistics records and the statistics thread.
#pragma once

struct Stats;

void StatInit(Stats* stats);
// Starts the statistics thread.
void StatStart();

// Header lines of the statistics files, written when the file is open
// (`lockHeld`: the caller holds `LogMutex`).
void WriteStatHeader(int lockHeld);
void WriteCstatHeader(int lockHeld);
void WriteOptimizerHeader(int lockHeld);
