// Statistics records and the statistics thread.
#pragma once

struct Stats;

void StatInit(Stats* stats);
// Starts the statistics thread.
void StatStart();
