// The administration client and agent supervision.
#pragma once

// Connects the node's agent. 0, or -1.
int MgtmNodeConnect(int node);
