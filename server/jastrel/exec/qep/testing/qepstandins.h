// What the executor's tests link for the layers above it that the
// data-change nodes call: the enabled-flag reader (qepSetEnabledReader,
// installed when the program links this library), answering query 1522's
// flag from flags the test sets, and the trigger call (qepSetTriggerCall),
// recording the CALL instructions it was given; and file-value services for
// the update node's tests. Tests and benchmarks only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct qepFileServices;

// The reader answers flag for the constraint ('Y' enabled); a constraint
// never set has no row (0).
void qepStandinSetEnabled(int64_t constraintId, char flag);
// The constraint ids query 1522 was asked for, in order.
const std::vector<int64_t>& qepStandinEnabledAsked();
// The CALL instructions the trigger call ran, in order; a hook runs at each.
const std::vector<const char*>& qepStandinCalls();
void qepStandinOnCall(std::function<void(const char* pcCurptr)> hook);
// File-value services (for qepSetFileServices): the DBA check answers
// qepStandinSetDba's answer (true after a reset) for the session's own
// user id, and open(2) runs after the path is recorded.
const qepFileServices* qepStandinFileServices();
void qepStandinSetDba(bool dba);
const std::vector<std::string>& qepStandinOpened();
// Everything back.
void qepStandinReset();
// The session layer's column keys and cipher (security.h, over whatever
// secSetServices installed) as the program installs them for the column
// ciphers (qepSetCipherServices).
const struct qepCipherServices* qepStandinSessionCipher();
