// The satellite record stream: the planet frames and sends rows, starts and
// watches the satellite process; the satellite receives the rows.
#include "loader/driver/satellite.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "loader/base/basenet.h"
#include "loader/driver/units.h"

// Carries rows from a planet process to a satellite process over a socket, with one class playing
// both ends according to m_bSender. The sender writes a login file with a fresh secret, starts its
// own executable again on a thread, connects, and sends the secret followed by records framed as
// length, ";", data and ";EOR;". The receiver listens, accepts one peer that presents the secret,
// and reads records until one has length zero. The sender's buffer is guarded by m_Lock, and its
// end must flush before closing. A monitor thread waits for the child, and state changes wake
// those in WaitForChange.
extern char** environ;

namespace loader {

namespace {

constexpr size_t kDefaultBuffer = 8192;
constexpr size_t kMinSendBuffer = 256 * 1024;
constexpr size_t kStack = 0x10000;  // PTHREAD_STACK_MIN or more: 8 KiB is below it
// The reader stops at the first "0;", a record of length zero; the remaining bytes are padding it
// does not need.
constexpr char kEndText[] = "0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;";
static_assert(sizeof kEndText - 1 == 32);
constexpr char kMarker[] = ";EOR;";
// Ten digits hold the largest 32-bit length, 4294967295, and cannot overflow the 64-bit sum in
// ReadRecord.
constexpr int32_t kMaxDigits = 10;

// Shared by all streams, so a change in one of them wakes the waiters of every other.
std::mutex gChangeLock;
std::condition_variable gChanged;

void Signal() {
  std::lock_guard<std::mutex> g(gChangeLock);
  gChanged.notify_all();
}

int64_t NowSeconds() { return static_cast<int64_t>(time(nullptr)); }

// Writes the digits without a terminator and returns their count; out needs room for up to 10.
// They come out lowest first and are then reversed: 120 is gathered as "021" and stored as "120".
// The do loop makes 0 yield one digit.
size_t PutDecimal(char* out, uint32_t v) {
  char tmp[12];
  size_t n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  for (size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

// The stream's lock: held for one record's copy, or one send.
struct SpinGuard {
  explicit SpinGuard(CSpinFlag& f) : flag(f) { flag.Take(); }
  ~SpinGuard() { flag.Release(); }
  CSpinFlag& flag;
};

bool EqualSecret(const uint8_t* a, const uint8_t* b) {
  uint8_t d = 0;
  // Goes through every byte without an early exit, so the time taken does not tell how many
  // leading bytes matched.
  for (size_t i = 0; i < kStreamSecretSize; ++i) d |= static_cast<uint8_t>(a[i] ^ b[i]);
  return d == 0;
}

}  // namespace

COutputStreamSatellite::COutputStreamSatellite() {
  m_Buffer.assign(kDefaultBuffer, 0);
  // Sending starts once the buffer is 80 percent full: above 6553 of 8192 bytes.
  m_nThreshold = static_cast<size_t>(static_cast<double>(kDefaultBuffer) * 0.8);
}

// CloseStream comes first so that an open sender can still send its end record; DeleteStream,
// which also closes sockets, sends none.
COutputStreamSatellite::~COutputStreamSatellite() {
  CloseStream();
  DeleteStream();
  explicit_bzero(m_szPassword, sizeof m_szPassword);
  explicit_bzero(m_Secret, sizeof m_Secret);
}

// Makes room for 25 records of n bytes, but at least 256 KiB, and never shrinks. n = 20000 gives
// 500000 bytes and a threshold of 400000; n = 1000 would give 25000, so 262144 is used. Zero or a
// negative n counts as 1.
void COutputStreamSatellite::setBuffersize(int32_t n) {
  const size_t want = std::max(static_cast<size_t>(std::max(n, 1)) * 25, kMinSendBuffer);
  SpinGuard g(m_Lock);
  if (m_Buffer.size() >= want) return;
  std::vector<char> next;
  try {
    next.assign(want, 0);
  } catch (const std::bad_alloc&) {
    LOADER_TRACE(kTraceError, "COutputStreamSatellite::setBuffersize() could not calloc(%d)", static_cast<int32_t>(want));
    EndProcess(-43, true);
  }
  // Records waiting to be sent move to the new buffer; they fit because it is larger than the old
  // one.
  memcpy(next.data(), m_Buffer.data(), m_nUsed);
  m_Buffer.swap(next);
  m_nThreshold = static_cast<size_t>(static_cast<double>(want) * 0.8);
}

// Tries up to 60 times, about a second apart, since a satellite that was just started needs time
// before it listens.
bool COutputStreamSatellite::Connect() {
  LOADER_TRACE(kTraceFinest, "COutputStreamSatellite::OpenStream() will connect to %s using port %d", m_Host.c_str(),
               m_nPort);
  for (int attempt = 0; attempt < 60; ++attempt) {
    // A child that ended will never listen.
    if (attempt > 0 && m_bChildEnded.load()) break;
    const int s = com_socket();
    if (s >= 0 && com_connect_host(s, m_Host.c_str(), m_nPort) >= 0) {
      m_Socket = s;
      LOADER_TRACE(kTraceInfo, "COutputStreamSatellite::OpenStream() connected to %s using port %d. Socket = %d",
                   m_Host.c_str(), m_nPort, s);
      return true;
    }
    LOADER_TRACE(kTraceFinest,
                 "COutputStreamSatellite::OpenStream() not connected yet to %s using port %d, will retry in 1 sec",
                 m_Host.c_str(), m_nPort);
    // The second is slept in tenths, so the end of the child is noticed quickly.
    for (int i = 0; i < 10 && !m_bChildEnded.load(); ++i) usleep(100000);
  }
  return false;
}

// Waits up to m_nAcceptWait seconds for a peer that sends the right secret. A wrong peer is closed
// and the wait goes on until the same deadline. On failure m_OpenFailure holds the reason as text.
bool COutputStreamSatellite::Accept() {
  LOADER_TRACE(kTraceFinest, "COutputStreamSatellite::OpenStream() will listen to %s using port %d", m_Host.c_str(),
               m_nPort);
  m_Listen = com_socket();
  // Saved at once, because the trace call that follows may change errno.
  const int socketError = errno;
  LOADER_TRACE(kTraceFinest, "COutputStreamSatellite::OpenStream() listening socket is %d", m_Listen);
  if (m_Listen < 0) {
    m_OpenFailure = std::string("cannot make a socket: ") + strerror(socketError);
    return false;
  }
  // Only a process of this machine may feed the load unless remote loads are allowed.
  const uint32_t bind = m_bRemote ? INADDR_ANY : htonl(INADDR_LOOPBACK);
  if (com_listen(m_Listen, m_nPort, bind) != 0) {
    const int why = errno;
    LOADER_TRACE(kTraceError, "COutputStreamSatellite::OpenStream() cannot listen on port %d, errno %d", m_nPort, why);
    m_OpenFailure = "cannot listen on port " + std::to_string(m_nPort) + ": " + strerror(why);
    com_close(m_Listen);
    m_Listen = -1;
    return false;
  }
  LOADER_TRACE(kTraceFinest, "COutputStreamSatellite::OpenStream() listening to %s using port %d. Socket = %d",
               m_Host.c_str(), m_nPort, m_Listen);
  const int64_t until = NowSeconds() + m_nAcceptWait;
  while (NowSeconds() <= until) {
    pollfd p{m_Listen, POLLIN, 0};
    // Short waits of 200 ms let the loop check the deadline again; a timeout and an interrupted
    // poll are both simply retried.
    const int ready = poll(&p, 1, 200);
    if (ready <= 0) continue;
    const int s = com_accept(m_Listen, nullptr, nullptr);
    if (s < 0) continue;
    LOADER_TRACE(kTraceFinest, "COutputStreamSatellite::OpenStream() Got connection on socketStream %d", s);
    m_Socket = s;
    // Drops what was read ahead from a rejected peer, so its bytes are not taken for the start of
    // this one's.
    m_nInCur = m_nInEnd = 0;
    // A peer gets 10 s to prove it is the planet.
    timeval tv{10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char first[kStreamSecretSize];
    int32_t length = 0;
    // Not counted: a stranger's bad record must not show up among the error rows.
    const int32_t rc = ReadRecord(first, sizeof first, &length, false);
    // A zero timeout means none. Rows may be far apart, so the limit must not stay on the socket
    // after the check.
    timeval none{0, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    // Without a secret of its own the receiver accepts nobody, and the length must match exactly
    // before the bytes are compared.
    if (rc == 0 && m_bSecret && length == static_cast<int32_t>(kStreamSecretSize) &&
        EqualSecret(reinterpret_cast<const uint8_t*>(first), m_Secret)) {
      explicit_bzero(first, sizeof first);
      // One planet per stream: nobody else is listened for.
      com_close(m_Listen);
      m_Listen = -1;
      return true;
    }
    explicit_bzero(first, sizeof first);
    LOADER_TRACE(kTraceError, "%s", "COutputStreamSatellite::OpenStream() a connection without the stream's secret was closed");
    com_close(s);
    m_Socket = -1;
  }
  m_OpenFailure = "no planet connected to port " + std::to_string(m_nPort) + " within " +
                  std::to_string(m_nAcceptWait) + " seconds";
  return false;
}

// Splits the stream name at its first colon, so "localhost:5001" gives the host "localhost" and
// port 5001, then connects or accepts depending on the side. flag and mode are only traced.
int32_t COutputStreamSatellite::OpenStream(int32_t flag, int32_t mode) {
  LOADER_TRACE(kTraceFine, "COutputStreamSatellite::OpenStream() streamname=%s, flag=%d, mode=%d",
               m_StreamName.c_str(), flag, mode);
  const size_t colon = m_StreamName.find(':');
  if (colon == std::string::npos) {
    LOADER_TRACE(kTraceError,
                 "COutputStreamSatellite::OpenStream() streamname=%s is incorrect! it should be in the form "
                 "serverName:port",
                 m_StreamName.c_str());
    return 0;
  }
  m_Host = m_StreamName.substr(0, colon);
  m_nPort = atoi(m_StreamName.c_str() + colon + 1);
  if (m_bSender) {
    if (!Connect()) return -1;
    // The secret goes first, outside the counts.
    char head[16];
    size_t n = PutDecimal(head, kStreamSecretSize);
    head[n++] = ';';
    // Held over all three sends, so no row can get between the parts. The secret is framed like a
    // row, which lets Accept read it with ReadRecord.
    SpinGuard g(m_Lock);
    if (SendLocked(head, n) != 0 || SendLocked(reinterpret_cast<const char*>(m_Secret), kStreamSecretSize) != 0 ||
        SendLocked(kMarker, 5) != 0) {
      com_close(m_Socket);
      m_Socket = -1;
      return -1;
    }
    return 0;
  }
  // The receiver needs this before Accept: with an empty buffer recv would be asked for 0 bytes,
  // and its result of 0 would look like a closed peer.
  if (m_In.empty()) m_In.resize(1 << 16);
  m_OpenFailure.clear();
  return Accept() ? 0 : -1;
}

// As with the other methods ending in Locked, the caller already holds m_Lock.
int32_t COutputStreamSatellite::SendLocked(const char* bytes, size_t n) {
  return com_send(m_Socket, bytes, n);
}

// The buffer's bytes sent and counted, the buffer emptied: 0, or 120.
int32_t COutputStreamSatellite::SendUsedLocked(const char* caller) {
  const int rc = SendLocked(m_Buffer.data(), m_nUsed);
  if (rc != 0)
    LOADER_TRACE(kTraceError, "COutputStreamSatellite::%s() Sending buffer to %s. rc = %d", caller,
                 m_StreamName.c_str(), rc);
  m_nBytes += static_cast<int64_t>(m_nUsed);
  // Emptied even when the send failed: these bytes are not kept for another try.
  m_nUsed = 0;
  return rc != 0 ? 120 : 0;
}

// Frames one record into the buffer and sends the buffer when it fills up. Returns 0, or 120 if
// the stream is closed or a send made during this call failed. Success may mean only that the
// record is buffered; FlushStream pushes out the rest.
int32_t COutputStreamSatellite::SendBuffer(const void* data, int32_t length) {
  if (m_Socket < 0) {
    LOADER_TRACE(kTraceError, "%s", "COutputStreamSatellite::SendBuffer() Stream is closed!");
    SpinGuard g(m_Lock);
    ++m_nErrorRows;
    return 120;
  }
  const size_t n = static_cast<size_t>(std::max(length, 0));
  // The largest frame: 10 digits, the ";" and the 5 bytes of the marker make 16.
  const size_t need = n + 16;
  SpinGuard g(m_Lock);
  int32_t result = 0;
  if (m_nUsed + need > m_Buffer.size()) {
    // A record larger than the room left: the buffer goes first.
    if (m_nUsed > 0) result = SendUsedLocked("SendBuffer");
    if (need > m_Buffer.size()) {
      // The buffer is empty at this point, so growing it to 25 such records leaves nothing unsent
      // behind.
      m_Buffer.resize(need * 25);
      m_nThreshold = static_cast<size_t>(static_cast<double>(m_Buffer.size()) * 0.8);
    }
  }
  // Taken after the resize, which may have moved the storage.
  char* p = m_Buffer.data() + m_nUsed;
  // Rows of one load have one length: its prefix is made once.
  if (n != m_nPrefixFor) {
    m_nPrefixLength = PutDecimal(m_Prefix, static_cast<uint32_t>(n));
    m_Prefix[m_nPrefixLength++] = ';';
    m_nPrefixFor = n;
  }
  // A fixed 16 bytes are copied, though only m_nPrefixLength of them count; the data and marker go
  // over the rest. For n = 120 the prefix "120;" takes 4 bytes, the data starts at 4, the marker
  // at 124, and the record uses 129.
  memcpy(p, m_Prefix, 16);
  size_t at = m_nPrefixLength;
  memcpy(p + at, data, n);
  at += n;
  memcpy(p + at, kMarker, 5);
  m_nUsed += at + 5;
  if (m_nUsed > m_nThreshold && SendUsedLocked("SendBuffer") != 0) result = 120;
  // The row counts as an error also when it was the earlier buffer that failed to go out.
  if (result == 0) ++m_nRowsSent;
  else ++m_nErrorRows;
  return result;
}

// Must be called before CloseStream, which drops what is still in the buffer. On a closed stream
// it does nothing and returns 0.
int32_t COutputStreamSatellite::FlushStream() {
  if (m_Socket < 0) return 0;
  LOADER_TRACE(kTraceFine, "COutputStreamSatellite::FlushStream() sending stream to %s. socket = %d",
               m_StreamName.c_str(), m_Socket);
  SpinGuard g(m_Lock);
  return m_nUsed > 0 ? SendUsedLocked("FlushStream") : 0;
}

// Moves unread bytes to the front and adds whatever one recv delivers, which may be less than a
// record. Returns 0, kComPeerClosed or an errno value.
int32_t COutputStreamSatellite::Fill() {
  if (m_nInCur > 0) {
    memmove(m_In.data(), m_In.data() + m_nInCur, m_nInEnd - m_nInCur);
    m_nInEnd -= m_nInCur;
    m_nInCur = 0;
  }
  for (;;) {
    const ssize_t n = recv(m_Socket, m_In.data() + m_nInEnd, m_In.size() - m_nInEnd, 0);
    if (n > 0) {
      m_nInEnd += static_cast<size_t>(n);
      return 0;
    }
    if (n == 0) return kComPeerClosed;
    if (errno == EINTR) continue;
    if (errno == ENOTCONN) {
      LOADER_TRACE(kTraceFinest, "COutputStreamSatellite::ReadBuffer() socket %d is not conected yet, will retry in 1 sec",
                   m_Socket);
      sleep(1);
      continue;
    }
    // An expired receive timeout is reported as ETIMEDOUT. On Linux EAGAIN is 11, the very value
    // that ReadRecord returns for the end of the stream.
    return errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno;
  }
}

// Delivers exactly n bytes, or an error with out possibly part filled. A null out reads and
// discards. With 10000 bytes read ahead of a 65536 byte buffer, a request for 100000 copies those
// first and then receives the other 90000 straight into out.
int32_t COutputStreamSatellite::ReadExact(char* out, size_t n) {
  while (n > 0) {
    if (m_nInCur == m_nInEnd) {
      if (n >= m_In.size() && out) {
        // Large records skip the read-ahead.
        const int rc = com_recv(m_Socket, out, n);
        if (rc == 0) m_nBytes += static_cast<int64_t>(n);
        return rc;
      }
      m_nInCur = m_nInEnd = 0;
      if (int rc = Fill()) return rc;
    }
    const size_t take = std::min(n, m_nInEnd - m_nInCur);
    if (out) {
      memcpy(out, m_In.data() + m_nInCur, take);
      out += take;
    }
    m_nInCur += take;
    m_nBytes += static_cast<int64_t>(take);
    n -= take;
  }
  return 0;
}

// Reads one framed record. Returns 0, 11 for the end record, -1 for a record larger than capacity,
// -2 for broken framing, or the error of the read. The length is set only on success. counted is
// false for the secret check, which keeps it out of the error rows and traces.
int32_t COutputStreamSatellite::ReadRecord(char* out, int32_t capacity, int32_t* length, bool counted) {
  *length = 0;
  // The length prefix: at most 10 digits before ";".
  uint64_t size = 0;
  int32_t digits = 0;
  for (;;) {
    if (m_nInCur == m_nInEnd) {
      const int rc = Fill();
      if (rc != 0) {
        if (counted)
          LOADER_TRACE(kTraceError, "COutputStreamSatellite::ReadBuffer() (1) com_recv(...,%d) returned %d", 1, rc);
        return rc;
      }
    }
    const char c = m_In[m_nInCur++];
    ++m_nBytes;
    if (c == ';') break;
    // "120;" builds 1, 12, 120; a byte that is no digit or an eleventh digit ends the read with
    // -2.
    if (c < '0' || c > '9' || ++digits > kMaxDigits) {
      if (counted) ++m_nErrorRows;
      return -2;
    }
    size = size * 10 + static_cast<uint64_t>(c - '0');
  }
  // A ";" with no digit before it is broken framing, not a length of zero.
  if (digits == 0) {
    if (counted) ++m_nErrorRows;
    return -2;
  }
  // Zero marks the end of the stream, so an empty row could not be told from it.
  if (size == 0) return 11;
  if (size > static_cast<uint64_t>(std::max(capacity, 0))) {
    if (!counted) return -1;  // not the secret: nothing more is read from that peer
    // Read and dropped with its end marker.
    const int rc = ReadExact(nullptr, static_cast<size_t>(size) + 5);
    if (counted) ++m_nErrorRows;
    return rc != 0 ? rc : -1;
  }
  int rc = ReadExact(out, static_cast<size_t>(size));
  if (rc != 0) {
    if (counted)
      LOADER_TRACE(kTraceError, "COutputStreamSatellite::ReadBuffer() (2) com_recv(...,%d) returned %d",
                   static_cast<int32_t>(size), rc);
    return rc;
  }
  char marker[5];
  rc = ReadExact(marker, 5);
  if (rc != 0) {
    if (counted) LOADER_TRACE(kTraceError, "COutputStreamSatellite::ReadBuffer() (3) com_recv(...,%d) returned %d", 5, rc);
    return rc;
  }
  // A wrong marker means the length and the data do not agree, so the position in the stream can
  // no longer be relied on.
  if (memcmp(marker, kMarker, 5) != 0) {
    if (counted) {
      LOADER_TRACE(kTraceError, "COutputStreamSatellite::ReadBuffer() Record does not end with %s", kMarker);
      ++m_nErrorRows;
    }
    return -2;
  }
  *length = static_cast<int32_t>(size);
  return 0;
}

// Gives the caller the next row. 11 means the end, either because the end record came or because
// no socket is open, and it also raises m_bFinished. Other errors leave that flag alone.
int32_t COutputStreamSatellite::ReadBuffer(void* destination, int32_t capacity, int32_t* length) {
  int32_t n = 0;
  int32_t rc = m_Socket < 0 ? 11 : ReadRecord(static_cast<char*>(destination), capacity, &n, true);
  // A stream that breaks off before its end record is a failure, not its end:
  // the satellite would commit part of its rows.
  if (rc == 11) {
    LOADER_TRACE(kTraceFinest, "%s", "COutputStreamSatellite::ReadBuffer() (1) Finished reading stream SizeOfRecord = 0");
    LOADER_TRACE(kTraceFinest, "COutputStreamSatellite::ReadBuffer() Total nb rows read = %d", m_nRowsReceived);
    LOADER_TRACE(kTraceFinest, "COutputStreamSatellite::ReadBuffer() Total nb rows processed = %d",
                 pGLoader ? static_cast<int32_t>(pGLoader->m_nRowsLoaded) : 0);
    m_bFinished.store(true);
    return 11;
  }
  if (rc == 0) {
    // Only complete rows with a correct marker are counted.
    ++m_nRowsReceived;
    if (length) *length = n;
  }
  return rc;
}

// Ends the stream; for a sender this includes the end record that tells the satellite its rows are
// complete. A second call finds no socket and returns 0.
int32_t COutputStreamSatellite::CloseStream() {
  if (m_Socket < 0) return 0;
  LOADER_TRACE(kTraceFine, "COutputStreamSatellite::CloseStream() closing stream to %s. socket = %d",
               m_StreamName.c_str(), m_Socket);
  int32_t result = 0;
  if (m_bSender) {
    SpinGuard g(m_Lock);
    if (m_nUsed > 0) {
      LOADER_TRACE(kTraceError,
                   "COutputStreamSatellite::CloseStream() %s The buffer is not empty, the last buffer part, %d "
                   "bytes, will be ignore",
                   m_StreamName.c_str(), static_cast<int32_t>(m_nUsed));
      // Unsent bytes are dropped, not flushed, so that the end record is the next thing on the
      // wire.
      m_nUsed = 0;
    }
    result = SendLocked(kEndText, 32);
    LOADER_TRACE(kTraceFinest, "COutputStreamSatellite::CloseStream() %s was sent to %s. socket = %d", kEndText,
                 m_StreamName.c_str(), m_Socket);
    if (result != 0 && result != 32)
      LOADER_TRACE(kTraceError, "COutputStreamSatellite::CloseStream() stream %s, iResult = %d", m_StreamName.c_str(),
                   result);
    // The satellite reads to the end marker; the close waits for nothing more.
    shutdown(m_Socket, SHUT_WR);
  }
  com_close(m_Socket);
  m_Socket = -1;
  if (m_Listen >= 0) {
    com_close(m_Listen);
    m_Listen = -1;
  }
  return result;
}

// Removes the script and login files, on the sender's side only. Names are cleared even if the
// removal failed, so a second call, such as the destructor's, does not try again.
void COutputStreamSatellite::DeleteStream() {
  if (!m_bSender) return;
  for (std::string* f : {&m_ScriptFile, &m_LoginFile}) {
    if (f->empty()) continue;
    if (remove(f->c_str()) != 0)
      LOADER_TRACE(kTraceError, "COutputStreamSatellite::DeleteStream() could not remove(%s)", f->c_str());
    f->clear();
  }
  if (m_Socket >= 0) {
    // Closed without an end record, so the satellite sees a broken stream and not a complete one.
    com_close(m_Socket);
    m_Socket = -1;
  }
}

void COutputStreamSatellite::printStats(FILE* file) {
  LOADER_TRACE(kTraceFinest, "COutputStreamSatellite::printStats() for stream %s", m_StreamName.c_str());
  if (!file) {
    LOADER_TRACE(kTraceFinest, "%s", "COutputStreamSatellite::printStats() no output file, defaulting to stdout");
    file = stdout;
  }
  if (!m_bSender) {
    fprintf(file, "Statistics for loader %d\n", static_cast<int>(getpid()));
    fprintf(file, "   Number of rows received = %d\n", m_nRowsReceived);
    fprintf(file, "   Number of error rows    = %d (not processed)\n", m_nErrorRows);
    fprintf(file, "   Bytes transfered        = %lld\n", static_cast<long long>(m_nBytes));
  } else {
    fprintf(file, "Statistics for loader to %s %s\n", m_szConnection, m_szDatabase);
    fprintf(file, "   Number of rows sent  = %d\n", m_nRowsSent);
    fprintf(file, "   Number of error rows = %d (not sent)\n", m_nErrorRows);
    fprintf(file, "   Bytes transfered     = %lld\n", static_cast<long long>(m_nBytes));
    // Uses the kept copy of the process ID, because m_Pid goes back to 0 when the child has ended.
    fprintf(file, "   Process ID           = %d\n", static_cast<int>(m_nLastPid));
    fprintf(file, "   Exit code            = %d\n", m_nExitCode);
    fprintf(file, "   Executed on server   = %s\n", m_Host.c_str());
    fprintf(file, "   Executing Time       = %d secs\n", m_nElapsed);
  }
  fflush(file);
}

// Creates the secret and hands it to the child through a file of three lines: user, password and
// the secret in hex. Must run before Spawn, which puts the file's name among the arguments.
bool COutputStreamSatellite::WriteLoginFile(const std::string& folder, int32_t index) {
  if (getrandom(m_Secret, sizeof m_Secret, 0) != static_cast<ssize_t>(sizeof m_Secret)) return false;
  m_bSecret = true;
  const std::string path = MakeUniqueFileName("satlogin", "tmp", folder, index);
  // O_EXCL and O_NOFOLLOW refuse a file or link that already exists, and mode 0600 lets only the
  // owner read the password.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Recorded before the write, so DeleteStream removes the file even if writing it fails.
  m_LoginFile = path;
  char hex[kStreamSecretSize * 2 + 1];
  // Each call writes two digits and a terminator, which the next call overwrites; the last one
  // lands in the extra byte of the array.
  for (size_t i = 0; i < kStreamSecretSize; ++i) snprintf(hex + 2 * i, 3, "%02X", m_Secret[i]);
  std::string text = std::string(m_szUser) + "\n" + m_szPassword + "\n" + hex + "\n";
  // A short write counts as a failure, since the child would find an incomplete secret.
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  explicit_bzero(text.data(), text.size());
  explicit_bzero(hex, sizeof hex);
  close(fd);
  return ok;
}

// Builds the child's argument list and leaves the rest to a thread, because connecting can take up
// to a minute. True means that the thread started, not that the child runs.
bool COutputStreamSatellite::Spawn(CThreadMan* threads, const std::vector<std::string>& options) {
  m_pThreads = threads;
  // Kept in the member because the thread uses the strings after this method has returned.
  m_Args.clear();
  for (const std::string& w : options)
    if (!w.empty()) m_Args.push_back(w);
  // Four positional words: the password stays in the login file.
  for (const std::string& w : {std::string("-a"), m_StreamName, std::string(m_szConnection), std::string(m_szDatabase),
                               "@" + m_LoginFile, m_ScriptFile})
    m_Args.push_back(w);
  char name[2 * kLoginTextSize + 32];
  snprintf(name, sizeof name, "Spawning Satellite %s %s", m_szConnection, m_szDatabase);
  return threads->Start(&COutputStreamSatellite::threadStartSpawned, this, name, kStack) != 0;
}

void COutputStreamSatellite::threadStartSpawned(void* arg) {
  auto* s = static_cast<COutputStreamSatellite*>(arg);
  LOADER_TRACE(kTraceFinest, "COutputStreamSatellite::threadStartSpawned() spawning satellite to %s %s",
               s->m_szConnection, s->m_szDatabase);
  std::vector<char*> argv;
  // These pointers lead into m_Args, which must stay unchanged until posix_spawn returns.
  for (std::string& w : s->m_Args) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // /proc/self/exe names the running program, so the satellite is the same executable with other
  // arguments.
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) {
    LOADER_TRACE(kTraceError, "COutputStreamSatellite::threadMonitorSpawned() could not spawn satellite to %s %s",
                 s->m_szConnection, s->m_szDatabase);
    EndProcess(-1, true);
  }
  // Set before the monitor starts, since that thread reads the process ID from here.
  s->m_Pid.store(pid);
  s->m_nLastPid = pid;
  s->m_StartTime = NowSeconds();
  char name[2 * kLoginTextSize + 32];
  snprintf(name, sizeof name, "Monitoring Satellite %s %s", s->m_szConnection, s->m_szDatabase);
  // The monitor starts before OpenStream: if the child dies early, m_bChildEnded makes Connect
  // give up instead of using all its tries.
  if (!s->m_pThreads->Start(&COutputStreamSatellite::threadMonitorSpawned, s, name, kStack)) {
    // Nothing watches the child: wait for it here after the stream is set up.
    s->OpenStream(0, 0);
    s->m_bSpawned.store(true);
    Signal();
    // This thread takes over the monitor's work and stays until the child ends.
    threadMonitorSpawned(s);
    return;
  }
  s->OpenStream(0, 0);
  // Set whether or not the stream opened, so it means that the attempt is over, not that it
  // succeeded.
  s->m_bSpawned.store(true);
  Signal();
}

// Blocks until the child ends, then records its exit code and running time. A child ended by
// signal 9 is recorded as 137.
void COutputStreamSatellite::threadMonitorSpawned(void* arg) {
  auto* s = static_cast<COutputStreamSatellite*>(arg);
  LOADER_TRACE(kTraceFinest, "COutputStreamSatellite::threadMonitorSpawned() monitoring satellite to %s %s",
               s->m_szConnection, s->m_szDatabase);
  const pid_t pid = s->m_Pid.load();
  int status = 0;
  pid_t rc;
  do {
    rc = waitpid(pid, &status, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    LOADER_TRACE(kTraceError, "COutputStreamSatellite::threadMonitorSpawned() _cwait(...,%d,...) (%s %s) failed with rc = %d",
                 static_cast<int>(pid), s->m_szConnection, s->m_szDatabase, errno);
    s->m_nExitCode = -1;
  } else {
    // A satellite ended by a signal has no exit code of its own: 128 + the signal.
    s->m_nExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    LOADER_TRACE(kTraceInfo,
                 "COutputStreamSatellite::threadMonitorSpawned() child process %d (%s %s) exited with exit code = %d",
                 static_cast<int>(pid), s->m_szConnection, s->m_szDatabase, s->m_nExitCode);
    // Once waited for, the number may be given to another process, so it is no longer kept as the
    // child's.
    s->m_Pid.store(0);
    s->m_EndTime = NowSeconds();
    s->m_nElapsed = static_cast<int32_t>(s->m_EndTime - s->m_StartTime);
  }
  // Stored last, so a thread that sees the flag also sees the exit code and times written before
  // it.
  s->m_bChildEnded.store(true);
  Signal();
}

// Returns on a change in any stream, after ms milliseconds, or without cause, and does not say
// which. Callers must check their own flags again each time; the timeout limits the delay when a
// change came just before the wait.
void COutputStreamSatellite::WaitForChange(int32_t ms) {
  std::unique_lock<std::mutex> g(gChangeLock);
  gChanged.wait_for(g, std::chrono::milliseconds(ms));
}

}  // namespace loader
