// The session and statement records of the client library, as far as the
// wire layer reads and writes them. The session layer completes them.
#pragma once

#include <cstdint>

#include "client/library/engapi.h"

// Feature bits of the negotiation reply kept in CliSession.features:
// byte 13 in the low byte, byte 17 in bits 8 to 15.
constexpr uint32_t kCliFeatureOnDemand = 0x0001;
constexpr uint32_t kCliFeatureTextRows = 0x0002;
constexpr uint32_t kCliFeatureManyLoads = 0x0004;
constexpr uint32_t kCliFeatureFixedKey = 0x0008;
constexpr uint32_t kCliFeatureTlsAvailable = 0x0020;
constexpr uint32_t kCliFeatureSystemUser = 0x0040;
constexpr uint32_t kCliFeatureSecondUser = 0x0100;
constexpr uint32_t kCliFeatureCatalogView = 0x0200;  // transaction word bits 8-15
constexpr uint32_t kCliFeaturePrepareFetch = 0x0400;

// TLS settings of a connection. The peer's certificate is verified against
// the CA file or folder (none: the system's trust store) and the host name
// (none: the host connected to) unless verify is 0.
struct CliTlsSettings {
  char caFile[257];
  char caPath[257];
  char certFile[257];  // the certificate the library presents; none: one made per process
  char keyFile[257];
  char hostName[257];
  int32_t verify;  // 1 (the default) or 0 (SSLVERIFY=0: not checked, comm.trc says so)
};

struct CliTlsState;

// One TCP connection, plain or under TLS.
struct CliConnection {
  int32_t Socket;  // -1 when not connected
  CliTlsState* tls;
  char host[257];  // as connected to; the TLS host check uses it
  int32_t timeoutMs;  // above 0: each receive, send and handshake step is bounded
  CliTlsSettings tlsSettings;
};

struct CliSession {
  // Where the session connects (the session layer fills these from NETINFO
  // and the connection's settings).
  char szHost[257];
  int32_t Port;
  int32_t bSSL;  // before the greeting: TLS wanted; after it: TLS runs
  // Learnt at the greeting.
  char szServerName[257];
  int32_t bUTF8;
  int32_t bOnDemand;
  int32_t bManyLoads;
  // Negotiated at the greeting.
  int32_t bBigEndian;       // the server asked for big-endian bodies ('B')
  int32_t ProtocolVersion;  // 1..4
  int32_t LongSize;         // 4 or 8
  int32_t ServerType;       // 1, 2 or 4
  int32_t ServerVersion[4];  // major, minor, release, build
  int32_t bQELTimestamp;    // 16-byte timestamps on the wire
  uint32_t features;        // kCliFeature* bits
  // Session state the requests carry or the replies change.
  int32_t bDecryption;  // DECRYPTION option: CHAR values starting with byte 6 pass
  uint32_t ServerReceipt;
  int32_t LoadFlags;
  int32_t CatalogView;  // 0 undecided, 1 public, 2 administrator
  char szCatalog[129];
  CliConnection Connection;
  // Packet buffer: the request is packed into it and the reply read into it.
  uint8_t* packet;  // packetAllocation rounded up to a multiple of 8
  int32_t packetSize;
  void* packetAllocation;
  // Header of the last reply read.
  int32_t ReplyVersion;
  int32_t ReplyLength;  // total length, header included
  uint32_t ReplyFlags;
};

// The greeting: connect, agree on version, byte order, long size and
// features, start TLS when the server says so, read the 16-byte token.
// timeout: seconds, 0 the default of 120, below 0 none. 0, or -10001,
// -10101 (message in ca), -10104, -10510, -10511, -10515, -10516; the
// connection is closed on failure.
int32_t CliHello(engapica* ca, CliSession* session, int32_t timeout, const int32_t* cancel,
                 uint8_t* token);
// Gives back the session's packet buffer.
void CliSessionFreePacket(CliSession* session);

struct CliStatement {
  int32_t QueryID;  // the server's query identifier, negative when none
};

// The arguments of a catalog request (the Data1 of command 59).
struct CliCatalogInfo {
  int32_t Function;
  int32_t bMetadata;
  int32_t iParam1;
  int32_t iParam2;
  int32_t iParam3;
  const char* szParam[6];
};
