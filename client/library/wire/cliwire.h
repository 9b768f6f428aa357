// The request protocol's packets as the client writes and reads them: field
// forms in the session's byte order, request packing, reply unpacking and
// the communication trace "comm.trc".
#pragma once

#include <cstdint>
#include <string>

#include "client/library/clisupport.h"
#include "client/library/engapi.h"
#include "client/library/session/clisession.h"

// ---------------------------------------------------------------- field forms
// Cursor primitives: each moves the cursor past its field. Readers of 16 bits
// sign-extend, of 8 bits zero-extend; writers return where they wrote.
int32_t CliGetLe8(const uint8_t** cursor);
int32_t CliGetBe8(const uint8_t** cursor);
int32_t CliGetLe16(const uint8_t** cursor);
int32_t CliGetBe16(const uint8_t** cursor);
int32_t CliGetLe32(const uint8_t** cursor);
int32_t CliGetBe32(const uint8_t** cursor);
int64_t CliGetLe64(const uint8_t** cursor);
int64_t CliGetBe64(const uint8_t** cursor);
uint8_t* CliPutLe8(uint8_t** cursor, int64_t value);
uint8_t* CliPutBe8(uint8_t** cursor, int64_t value);
uint8_t* CliPutLe16(uint8_t** cursor, int64_t value);
uint8_t* CliPutBe16(uint8_t** cursor, int64_t value);
uint8_t* CliPutLe32(uint8_t** cursor, int64_t value);
uint8_t* CliPutBe32(uint8_t** cursor, int64_t value);
uint8_t* CliPutLe64(uint8_t** cursor, int64_t value);
uint8_t* CliPutBe64(uint8_t** cursor, int64_t value);
void CliGetBytes(const uint8_t** cursor, void* destination, int32_t n);
void CliPutBytes(uint8_t** cursor, const void* source, int32_t n);
int32_t CliGetPresence(const uint8_t** cursor);  // -1 present, 0 absent
void CliPutPresence(uint8_t** cursor, const void* value);
uint32_t CliSwap32If(uint32_t value, int32_t flag);

// Negotiation reply values as the session keeps them.
int32_t CliLongSizeFromBits(int32_t bits);  // 4 for 32, else 8
int32_t CliByteOrderIsBig(int32_t orderByte);


// Writes the 10-byte header: the session's version, totalLength - 10, flag 0.
void CliPackHeader(const CliSession* session, uint8_t* buffer, int32_t totalLength);
// Reads a reply header (from the packet buffer when bytes is null) into the
// session; the total length, or 0 for the end-of-connection header.
int32_t CliUnpackHeader(CliSession* session, const uint8_t* bytes);

// ---------------------------------------------------------------- bounded cursors
// Every reply read goes through a reader that stops at the end of the packet;
// the packer writes through a writer that stops at the end of the buffer.
struct CliWireReader {
  const uint8_t* base;  // first byte of the packet (alignment counts from it)
  int32_t position;
  int32_t end;
  int32_t bigEndian;
  int32_t failed;  // set by the first read past the end; reads then give 0
};
struct CliWireWriter {
  uint8_t* base;
  int32_t position;
  int32_t end;
  int32_t bigEndian;
  int32_t failed;
  CliSession* spans;  // null: every byte is written into base
};

// ---------------------------------------------------------------- request packing
int32_t CliCommandSupported(const CliSession* session, int32_t command);
int32_t CliPrepareRequest(engapica* ca, const CliSession* session, CliQueryValues* request);
int32_t CliRequestSize(engapica* ca, const CliSession* session, const CliStatement* statement,
                       CliQueryValues* request);
int32_t CliSqldaSize(engapica* ca, const CliSession* session, const CliStatement* statement,
                     const CliQueryValues* request, int32_t length, int32_t control, sqlda* area);
// Packs into the session's packet buffer, header included; the packet length.
int32_t CliPackRequest(engapica* ca, CliSession* session, const CliStatement* statement,
                       CliQueryValues* request);
int32_t CliPackSqlda(engapica* ca, const CliSession* session, const CliStatement* statement,
                     const CliQueryValues* request, CliWireWriter* cursor, int32_t control,
                     const sqlda* area);
// The status block travels as 720 bytes; the client keeps it as 768.
constexpr int32_t kCliStatusClientSize = 768;
constexpr int32_t kCliStatusWireSize = 720;
void CliPackStatus(const CliSession* session, const CliQueryValues* request, CliWireWriter* cursor);
int32_t CliPackCatalogInfo(const CliSession* session, const CliCatalogInfo* info,
                           CliWireWriter* cursor);

// ---------------------------------------------------------------- reply unpacking
// Reads the reply of ReplyLength bytes in the session's packet buffer. The
// request's block sizes, rows and entries bound every write; a reply that
// does not fit gives -10000 and "Internal error (invalid unpack size)".
// Bytes of one row element of a type in a multi-row area; -1 for a type
// without elements (or a negative length).
int64_t CliRowElementSize(int32_t type, int32_t sqllen);
int32_t CliUnpackReply(engapica* ca, CliSession* session, const CliStatement* statement,
                       CliQueryValues* request);
int32_t CliUnpackSqlda(engapica* ca, CliSession* session, const CliStatement* statement,
                       const CliQueryValues* request, CliWireReader* cursor, int32_t control,
                       sqlda* area, int32_t roomRows);
// Diagnostics of command 18: 19 pointer-sized slots per entry in Data1.
constexpr int32_t kCliDiagnosticSlots = 19;
int32_t CliUnpackDiagnostics(CliSession* session, CliQueryValues* request, CliWireReader* cursor,
                             uint32_t room);
int32_t CliUnpackStatus(CliSession* session, CliQueryValues* request, CliWireReader* cursor,
                        uint32_t room);

// Closes the session's connection (the link can no longer be trusted).
void CliSessionDropConnection(CliSession* session);

// ---------------------------------------------------------------- sockets and TLS
int32_t CliSockStartup();  // nothing to start on Linux: 1
int32_t CliSockCleanup();  // 1
uint32_t CliSockResolve(const char* hostName);  // IPv4, network order; 0 when not found
int32_t CliHostToDotted(char* text, const char* hostName);  // "%03d.%03d.%03d.%03d"; 1 or 0
// 0, or -302 network down / no socket, -303 not resolved, -304 unreachable or
// timed out, -305 refused, -301 other; the socket is -1 after a failure.
int32_t CliSockConnect(CliConnection* block, const char* host, int32_t port);
int32_t CliSockDisconnect(CliConnection* block);  // 1, or 0 when the close fails
int32_t CliSockClose(int32_t socket);
int32_t CliSockSend(CliConnection* block, const void* bytes, int32_t length);  // 1 all sent, else 0
// As CliSockSend; `more`: further bytes of the same packet follow at once.
int32_t CliSockSendPart(CliConnection* block, const void* bytes, int32_t length, bool more);
int32_t CliSockRecv(CliConnection* block, void* buffer, int32_t length);       // 1 all read, else 0
// What has arrived, at least 1 and at most `length` bytes (waits for the
// first); 0 when the connection failed or ended.
int32_t CliSockRecvSome(CliConnection* block, void* buffer, int32_t length);
int32_t CliSockProbe(CliConnection* block);  // 1 the peer is still there; sends nothing
// Bounds each later receive, send and handshake step (0: none).
void CliSockSetTimeout(CliConnection* block, int32_t milliseconds);
// The plain send, replaceable by tests (null restores send(2)).
using CliSendFunction = long (*)(int fd, const void* bytes, unsigned long length, int flags);
void CliSetSockSend(CliSendFunction fn);
void CliClientId(char* buffer);  // host name, ":", process id, ".", a count; 257 bytes

// TLS over the open socket; role 1 accepts (the server connects as TLS client),
// role 0 connects. 0, or -3, -504, -505, -506, -507 (handshake or verification).
int32_t CliTlsStart(CliConnection* block, int32_t role);
void CliTlsStop(CliConnection* block);
// Why the last handshake on this thread failed ("" when it did not).
const char* CliTlsLastFailure();

// The OpenSSL functions the transport uses. OpenSSL is linked, so binding
// cannot fail; the record stays for the callers that look at it.
struct CliTlsLibrary {
  void* tlsHandle;     // none: linked
  void* cryptoHandle;  // none: linked
  void* entries[26];
};
int32_t CliTlsBind(CliTlsLibrary* record);
void CliTlsUnbind(CliTlsLibrary* record);

// ---------------------------------------------------------------- comm.trc
// The process's communication trace; off until opened (key "COMMTrace").
CliTraceFile* CliCommTrace();
const char* CliCommandName(int32_t command);
const char* CliTypeName(int32_t sqltype);
void CliTraceQueryValues(const engapica* ca, const char* title, const CliQueryValues* request);
void CliTraceSqlda(const engapica* ca, const CliQueryValues* request, const sqlda* area,
                   int32_t count, int32_t replyForm);
void CliTraceDiagnostics(const engapica* ca, const CliQueryValues* request);
// A statement text for comm.trc, its passwords masked (CliMaskPasswordLiterals).
void CliTraceStatementText(const engapica* ca, const char* label, const char* text);
