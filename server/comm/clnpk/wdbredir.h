// The server-to-server client's entry: the one name of it that the
// connection manager's in-process entry calls.
#pragma once

#include <cstdint>

struct QueryValues;

// Sends the request to the server its communication area names and waits
// for the reply, which it writes into the record; answers the request's
// return code, negative when no server answered.
int64_t wdbredir(QueryValues* pstQV);
