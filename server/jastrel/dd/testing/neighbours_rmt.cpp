/*
 * Defines rmtConnect as the recording double, passing its answer through.
 */
#include "server/jastrel/dd/testing/neighbours.h"
#include "server/jastrel/exec/qep/rmt.h"

int64_t rmtConnect(envblock* env, EngApiCA* ca, int64_t connId) { return ddNeighboursConnect(env, ca, connId); }
