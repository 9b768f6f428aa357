// What the lower layers use of the column layer: its version line and the
// abort test that long vector operations poll.
#pragma once

#include <cstdint>
#include <ctime>

void cpu_ver();

// 1 when the connection's time limit is set and lies before now, else 0.
int col_abort(uint32_t dbcnum);

// Sets the connection's time limit (absolute calendar seconds, 0 = none).
// Another thread cancels a connection's work by setting now + 1.
void col_set_timelimit(uint32_t dbcnum, time_t limit);
