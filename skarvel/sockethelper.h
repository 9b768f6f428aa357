// The router's socket layer: listening, connecting, exact and framed reads
// (10-byte header and body, or the 10-byte watch-dog packet), whole
// writes in 32 KiB pieces, and TLS as the landed wire runs it (TLS 1.2 at
// least, default suites, no renegotiation).
//
// Roles are the request protocol's reversed: toward a client skarvel is
// the TLS client (`SockSecureServerSide`) and presents the certificate
// chain of SERVERCERT (key SERVERKEY, default the same file); toward an
// engine, agent or manager it is the TLS server (`SockSecureClientSide`)
// with a certificate made once per process (or SKARVELCERT/SKARVELKEY) and
// verifies the peer only with SSLVERIFY=TRUE against SSLCAFILE. TLS is
// available (`SslEnabled`) when SERVERCERT is set and loads.
#pragma once

#include <cstdint>

#include "skarvel/skarvel.h"

// Packet header of the request protocol (10 bytes, little-endian).
constexpr int kMsgHdrSize = 10;
// Framed bodies accepted before a connection's login and after it (and
// from engines and agents).
constexpr int32_t kBodyLimitBeforeLogin = 1048576;
constexpr int32_t kBodyLimitAfterLogin = 268435456;

int SockStartup();
// Always 0; `buffer` empty on failure.
int SockGetHostName(char* buffer, int length);
uint32_t SockGetPeerAddr(int socket);
// A new TCP socket (close-on-exec); -1 after logging O3010E.
int SockOpenSocket();
// Connected socket (TCP_NODELAY, SO_KEEPALIVE) or -1.
int SockConnect(const char* host, uint16_t port);
int SockConnectAddr(uint32_t address, uint16_t port);
// As SockConnect, from the local address `local` (network order).
int SockConnectFrom(const char* host, uint16_t port, uint32_t local);
// Binds `*sock` on `port` and the adapter (every address when the text is
// not a dotted address) and listens. 0, or -1 after O3011E/O3012E.
int SockBindSocket(int* sock, uint16_t port, const char* adapter);
// The accepted socket, or -1.
int SockAccept(int listener);
// TCP_NODELAY and SO_KEEPALIVE. 0.
int SockSetSockopt(SockCon* con);
// Dotted address into `text` (16), reverse name into `host` (100, empty
// without one), port and address; returns `text`.
char* SockGetPeerInfo(char* text, char* host, uint16_t* port, uint32_t* address, int socket);
// Exactly `length` bytes (five 100 ms retries in all): `length`, or -1.
int SockReadPacket(SockCon* con, void* buffer, int length);
// 1 when readable within `seconds`, else 0.
int SockReadTimeOut(SockCon* con, int seconds);
// Waits for either socket: 1 the first, 2 the watched one, 0 failure.
int SockCheckReadAndClose(SockCon* read, SockCon* watch);
// One framed message into `*packet` (malloc'd, the caller's even on
// failure): its length, 10 for a watch-dog, 0 after the time-out, -2 when
// the watched socket became readable first, -1 otherwise. A body above
// `limit` bytes fails without allocating.
int SockReadCorDataEx(SockCon* con, char** packet, int timeout, SockCon* watch, int swap, int32_t limit);
int SockReadCorData(SockCon* con, char** packet, int timeout, int swap, int32_t limit);
// Writes the packet (`size` 0: its header's pktsize + 10). The size, or -1.
int SockWriteSock(SockCon* con, const void* packet, int size, int swap);
// Ends TLS and closes; `Socket` becomes -1. 0.
int SockCloseSock(SockCon* con);
// TLS on an accepted client (skarvel as TLS client): 0, or -1 (0 when TLS
// is not available).
int SockSecureServerSide(SockCon* con);
// TLS on a connection skarvel opened (skarvel as TLS server): 0 or -1
// (-1 when TLS is not available, the socket untouched).
int SockSecureClientSide(SockCon* con);
void SockUnsecureSock(SockCon* con);
// Reads and echoes the TLS keys of the manager section and makes both
// contexts. 0 (never fatal).
int SockInitSSL();
// The libraries are linked: nothing to resolve. 0.
int SockLoadSSL();

// TLS is available.
extern int SslEnabled;
