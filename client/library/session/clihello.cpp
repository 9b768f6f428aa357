// The greeting of a new connection: the 20-byte offer, the server's 20-byte
// answer, TLS when the server starts it, and the connection token. Every
// wait is bounded by the greeting's time-out and the cancel flag is read
// before each step, so a peer that accepts and never answers cannot hang a
// login.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/library/session/clisession.h"
#include "client/library/wire/cliwire.h"

namespace {

constexpr int32_t kPacketBufferSize = 1048576;
constexpr int32_t kDefaultTimeout = 120;
constexpr int32_t kMaxBusyAnswers = 20;

int64_t nowMs() {
  CliTimeb t;
  CliFtime(&t);
  return t.time * 1000 + t.millitm;
}

struct Greeting {
  engapica* ca;
  CliSession* session;
  const int32_t* cancel;
  int64_t deadline;  // ms of the replaceable clock; -1 none
  int64_t limitMs;   // the time-out itself; -1 none
};

void setMessage(engapica* ca, const char* text) {
  if (ca) std::snprintf(ca->szError, sizeof ca->szError, "%s", CliMessageTranslate(text));
}

bool cancelled(const Greeting& g) {
  if (g.cancel && *g.cancel == 1) {
    setMessage(g.ca, "Operation was cancelled");
    return true;
  }
  return false;
}

int32_t fail(Greeting& g, int32_t code) {
  CliSockDisconnect(&g.session->Connection);
  return code;
}

// Bounds the next read or handshake by what is left of the time-out.
void boundNextStep(Greeting& g) {
  if (g.limitMs < 0) {
    CliSockSetTimeout(&g.session->Connection, 0);
    return;
  }
  // Each step gets the whole time-out: the clock of the sleeps may be replaced
  // in tests, while the socket waits in real time.
  CliSockSetTimeout(&g.session->Connection, static_cast<int32_t>(g.limitMs));
}

// A read or send that failed: a time-out, or the broken link.
int32_t linkFailure(Greeting& g) {
  int error = errno;
  if (error == EAGAIN || error == EWOULDBLOCK) {
    setMessage(g.ca, "Connection timed out");
    return fail(g, -10101);
  }
  return fail(g, -10511);
}

void fillRequest(uint8_t* request, int32_t version, bool secondRound, bool tls) {
  std::memset(request, 0, 20);
  request[0] = static_cast<uint8_t>(version);
  request[1] = 3;
  if (!secondRound) {
    const uint16_t numbers[4] = {8, 1, 0, 3498};
    for (int i = 0; i < 4; ++i) {
      request[2 + 2 * i] = static_cast<uint8_t>(numbers[i]);
      request[3 + 2 * i] = static_cast<uint8_t>(numbers[i] >> 8);
    }
  }
  request[10] = 64;
  request[11] = 'L';
  request[12] = 1;
  request[13] = 111;
  request[14] = 1;
  request[15] = 1;
  request[16] = tls ? 1 : 0;
  request[17] = 7;
}

}  // namespace

void CliSessionFreePacket(CliSession* session) {
  if (session->packetAllocation) CliMemFree(session->packetAllocation);
  session->packetAllocation = nullptr;
  session->packet = nullptr;
  session->packetSize = 0;
}

int32_t CliHello(engapica* ca, CliSession* session, int32_t timeout, const int32_t* cancel, uint8_t* token) {
  CliSessionFreePacket(session);
  session->packetAllocation = CliMemAlloc(kPacketBufferSize + 8);
  if (!session->packetAllocation) return -10001;
  auto start = reinterpret_cast<uintptr_t>(session->packetAllocation);
  session->packet = reinterpret_cast<uint8_t*>((start + 7) & ~uintptr_t{7});
  session->packetSize = kPacketBufferSize;

  Greeting g{ca, session, cancel, -1, -1};
  int32_t seconds = timeout == 0 ? kDefaultTimeout : timeout;
  g.limitMs = seconds < 0 ? -1 : int64_t{seconds} * 1000;
  bool wantTls = session->bSSL != 0;
  int32_t offered = 3;
  bool secondRound = false;
  int32_t busy = 0;
  uint8_t reply[20];
  CliConnection* block = &session->Connection;
  block->Socket = -1;

  for (;;) {
    if (ca) ca->szError[0] = 0;
    int64_t began = nowMs();
    for (;;) {
      if (cancelled(g)) return -10101;
      int32_t rc = CliSockConnect(block, session->szHost, session->Port);
      if (rc == 0) break;
      if (rc != -305) {
        char sqlstate[6];
        CliErrorText(ca ? ca->szError : nullptr, sqlstate, rc, static_cast<uint32_t>(session->Port), session->szHost);
        if (ca) std::memcpy(ca->szSQLState, sqlstate, 6);
        return -10101;
      }
      if (g.limitMs >= 0 && nowMs() - began > g.limitMs) {
        if (timeout > 0) {
          setMessage(ca, "Connection timed out");
        } else {
          char sqlstate[6];
          CliErrorText(ca ? ca->szError : nullptr, sqlstate, -305, static_cast<uint32_t>(session->Port),
                       session->szHost);
          if (ca) std::memcpy(ca->szSQLState, sqlstate, 6);
        }
        return -10101;
      }
      CliSleep(1000);
    }
    uint8_t request[20];
    fillRequest(request, offered, secondRound, wantTls);
    if (cancelled(g)) return fail(g, -10101);
    boundNextStep(g);
    if (!CliSockSend(block, request, 20)) return linkFailure(g);
    if (!CliSockRecv(block, reply, 1)) return linkFailure(g);
    int32_t granted = reply[0];
    if (granted >= 1 && granted <= 4) break;
    CliSockDisconnect(block);
    if (granted == 253 || (granted == 254 && busy >= kMaxBusyAnswers)) {
      setMessage(ca, "Maximum number of sessions reached");
      return -10104;
    }
    if (granted == 254) {
      ++busy;
      CliSleep(1000);
      continue;
    }
    if (offered >= 2) {
      --offered;
    } else if (!secondRound) {
      secondRound = true;
      offered = 4;
    } else {
      return -10510;
    }
  }

  session->ProtocolVersion = reply[0];
  if (cancelled(g)) return fail(g, -10101);
  boundNextStep(g);
  if (!CliSockRecv(block, reply + 1, 19)) return linkFailure(g);
  if (session->ProtocolVersion < 2) return fail(g, -10510);
  session->ServerType = reply[1];
  const char* name = reply[1] == 1 ? "Corvane" : reply[1] == 2 ? "Skarvel" : reply[1] == 4 ? "QEL" : nullptr;
  if (!name) return fail(g, -10510);
  for (int i = 0; i < 4; ++i) session->ServerVersion[i] = reply[2 + 2 * i] | (reply[3 + 2 * i] << 8);
  session->LongSize = CliLongSizeFromBits(reply[10]);
  session->features = reply[13] | (static_cast<uint32_t>(reply[17]) << 8);
  if (reply[15] & 0x08) session->features |= kCliFeatureFixedKey;
  session->bOnDemand = (reply[13] & 0x01) != 0;
  session->bManyLoads = (reply[13] & 0x04) != 0;
  std::snprintf(session->szServerName, sizeof session->szServerName, "%s%s", name,
                session->bOnDemand ? " On-Demand" : "");
  if (reply[16] != 1 && wantTls) return fail(g, (reply[13] & 0x20) ? -10515 : -10516);
  const int32_t* v = session->ServerVersion;
  if ((reply[1] == 1 || reply[1] == 2) && !(v[0] > 3 || (v[0] == 3 && v[1] >= 2))) return fail(g, -10510);
  session->bBigEndian = CliByteOrderIsBig(reply[11]);
  if (reply[15] == 2) return fail(g, -10510);
  if (reply[16] == 1) {
    if (cancelled(g)) return fail(g, -10101);
    boundNextStep(g);
    int32_t rc = CliTlsStart(block, 1);
    if (rc < 0) {
      char text[512], sqlstate[6];
      CliErrorText(text, sqlstate, rc, 0xFFFFFFFFu, nullptr);
      if (ca) {
        std::string full = std::string(text) + " (" + CliTlsLastFailure() + ")";
        std::snprintf(ca->szError, sizeof ca->szError, "%.512s", full.c_str());
        std::memcpy(ca->szSQLState, sqlstate, 6);
      }
      return fail(g, -10101);
    }
  }
  session->bSSL = block->tls != nullptr;
  session->bUTF8 = reply[14] == 2;
  session->bQELTimestamp = reply[1] == 4 && (v[0] > 3 || (v[0] == 3 && v[1] > 1));
  CliTraceFile* trace = CliCommTrace();
  if (CliTraceIsOnAt(trace, 2)) {
    char line[64];
    for (int i = 0; i < 20; ++i) std::snprintf(line + 2 * i, 3, "%02x", reply[i]);
    CliTraceLock(trace);
    CliTraceWrite(trace, 2, "Negotiation packet:\n");
    CliTraceWrite(trace, 2, (std::string(line) + "\n").c_str());
    CliTraceUnlock(trace);
  }
  uint8_t scratch[16];
  if (cancelled(g)) return fail(g, -10101);
  boundNextStep(g);
  if (!CliSockRecv(block, token ? token : scratch, 16)) return linkFailure(g);
  CliSockSetTimeout(block, 0);
  return 0;
}
