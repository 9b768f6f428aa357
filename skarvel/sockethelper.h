// The router's socket layer.
#pragma once

#include <cstdint>

#include "skarvel/skarvel.h"

int SockStartup();
// A new TCP socket (close-on-exec); -1 after logging O3010E.
int SockOpenSocket();
// Binds `*sock` on `port` and the adapter (every address when the text is
// not a dotted address) and listens. 0 or -1.
int SockBindSocket(int* sock, uint16_t port, const char* adapter);
// The accepted socket, or -1.
int SockAccept(int listener);
// TCP_NODELAY and SO_KEEPALIVE. 0.
int SockSetSockopt(SockCon* con);
// Ends TLS and closes; `Socket` becomes -1. 0.
int SockCloseSock(SockCon* con);
// Loads TLS and makes both contexts (never fatal). 0.
int SockInitSSL();

// TLS is available (set by `SockInitSSL`).
extern int SslEnabled;
