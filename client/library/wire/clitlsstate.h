// The TLS state of a connection, shared by the socket and TLS units.
#pragma once

#include <openssl/ssl.h>

#include "client/library/wire/cliwire.h"

struct CliTlsState {
  CliTlsLibrary library;
  SSL_CTX* context;
  SSL* connection;
};

// Bytes written (0: try again), or -1 when the connection failed.
int32_t CliTlsWrite(CliConnection* block, const void* bytes, int32_t length);
// Bytes read, 0 when the peer closed, -1 when the connection failed.
int32_t CliTlsRead(CliConnection* block, void* buffer, int32_t length);
