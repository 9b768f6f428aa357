// The administration client: calls to node agents and to other managers.
#pragma once

#include <cstdint>

// Asks the master at `address`:`port` whether the node's registration
// still stands: 0 yes, -3 not registered, -1 failure.
int SkarApiCheckMaster(uint32_t address, int port, int nodeId, int nodeIdent);
// Logs out and closes an administration client entry (nothing for -1).
void SkarApiClose(int entry);
