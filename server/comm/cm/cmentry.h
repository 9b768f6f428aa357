// The in-process entry of the engine thread pool, which the connection
// manager installs as the in-process engine call interface's entry
// (MemresSetEngineEntry) when it makes its connection table.
#pragma once

#include <cstdint>

struct QueryValues;

// Runs the request on an engine thread of this server, or, when its
// communication area names server 3, hands it to the server-to-server
// client. Commands 5, 6 and 7 take the lowest free connection slot; any
// other finds its slot by the receipt's low 29 bits (none: -95, "Invalid
// receipt. (Should register first)"). Command 6 logs in with string 2 as the
// user, string 3 as the password and the long argument as the receipt, puts
// the new receipt into the long argument and registers the slot as an
// in-process session (socket 0, protocol 128) with the priority of the
// communication area; a failed login frees the slot. After commands 5, 7
// and 9 the slot is neutral and free. Blocks until the request has run;
// answers its return code.
int64_t EngineApiCall(QueryValues* pstQv);
