// Client connections of the router.
#pragma once

struct Con;

// Initialises the connection layer.
void ConInitConnection();
// A connection record for the accepted socket, or null.
Con* ConGetNew(int socket);
// Thread body serving one connection (argument: its `Con`).
void ConProcessConnection(void* con);
