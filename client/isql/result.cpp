// Results of the console: running a statement, fetching its rows, laying
// them out for display or writing them as export text into a file, a
// descriptor, a named pipe or a cursor; large-object files; the export and
// cursor commands.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/isql/isql.h"

namespace {

constexpr int32_t kResultUtf8 = 1;
constexpr int32_t kResultAnsi = 2;
// A threshold for flushing, not a hard size: the fetch loop tests it after a whole block of rows
// has been appended, so the gathered text can grow past 1 MiB before it is written.
constexpr size_t kExportBufferSize = 1u << 20;
constexpr uint32_t kLobPiece = 1u << 20;

// ---------------------------------------------------------------- named pipe
// The console's one output pipe: a FIFO at the pipe name, opened for
// writing when the first export text is ready.
struct NamedPipeStream {
  // Holds 256 bytes and the closing NUL; PipeCreate cuts a longer name to that.
  char name[257];
  int32_t fd;
  // 1 once PipeConnect has finished trying, even if the open failed or was cancelled. Connected
  // with fd still -1 is the state that makes PipeWrite report -707.
  int32_t connected;
  bool made;  // the console made the FIFO and removes it
};
NamedPipeStream gPipe{{0}, -1, 0, false};

// The formats differ in their conversions, so the call's name picks a matching argument list:
// write passes descriptor, name, pointer and long, the path calls pass the name alone, the others
// descriptor and name. A new kind of call needs its format to fit one of these three.
void TraceCall(bool ok, const char* call, int64_t result, const char* format, const char* name, int64_t a = 0,
               const void* p = nullptr, int64_t b = 0) {
  // Tracing may itself change errno, so it is put back for whoever looks at it after the traced
  // call.
  int saved = errno;
  if (std::strcmp(call, "write") == 0) {
    CliSysTrace(nullptr, ok, 4, call, &result, format, static_cast<int>(a), name, p, static_cast<long>(b));
  } else if (std::strcmp(call, "mkfifo") == 0 || std::strcmp(call, "unlink") == 0 || std::strcmp(call, "open") == 0) {
    CliSysTrace(nullptr, ok, 4, call, &result, format, name);
  } else {
    CliSysTrace(nullptr, ok, 4, call, &result, format, static_cast<int>(a), name);
  }
  errno = saved;
}

// Prepares the FIFO but does not open it; that waits for PipeConnect at the first flush. Returns
// 0, or -702 when the name is taken by something else or the FIFO cannot be made.
int32_t PipeCreate(NamedPipeStream* s, const char* name) {
  std::memset(s->name, 0, sizeof s->name);
  s->fd = -1;
  s->connected = 0;
  s->made = false;
  std::snprintf(s->name, sizeof s->name, "%.256s", name);
  struct stat st;
  // lstat looks at the name itself, so a symbolic link is seen as a link and refused even when it
  // leads to a FIFO.
  if (::lstat(s->name, &st) == 0) {
    // Only a FIFO may take the export: a file, a link or a folder of that
    // name is left alone.
    if (!S_ISFIFO(st.st_mode)) return -702;
    // An existing FIFO is used as it is; made stays false, so PipeClose leaves it in place.
    return 0;
  }
  int rc = ::mkfifo(s->name, 0600);
  TraceCall(rc == 0, "mkfifo", rc, "%s,0600", s->name);
  if (rc != 0) return -702;
  s->made = true;
  return 0;
}

// Returns 0 whatever happens. A failed or cancelled open shows up in the following PipeWrite,
// because connected is set while fd is still -1.
int32_t PipeConnect(NamedPipeStream* s) {
  if (s->connected) return 0;
  // Non-blocking opens until a reader comes, so that Ctrl-C stays usable.
  for (;;) {
    // Opening a FIFO for writing without blocking fails with ENXIO while nobody reads it. That
    // case and EINTR are retried every 10 ms, with a look at the cancel word in between; other
    // errors end the wait.
    int fd = ::open(s->name, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      // Back to blocking mode for the writes: a slow reader then holds the console up, where a
      // non-blocking descriptor would fail with EAGAIN once the pipe is full.
      int flags = ::fcntl(fd, F_GETFL);
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      s->fd = fd;
      TraceCall(true, "open", fd, "%s,O_WRONLY", s->name);
      break;
    }
    if (errno != ENXIO && errno != EINTR) {
      TraceCall(false, "open", -1, "%s,O_WRONLY", s->name);
      break;
    }
    if (ConsoleCancelRequested()) break;
    ::usleep(10000);
  }
  s->connected = 1;
  return 0;
}

int32_t PipeWrite(NamedPipeStream* s, const char* bytes, int32_t length) {
  // With text to write, a pipe that was tried but is not open gives -707. An empty text, or a pipe
  // not yet tried, gives 0.
  if (!s->connected || s->fd < 0 || length <= 0) return s->connected && s->fd < 0 && length > 0 ? -707 : 0;
  int32_t done = 0;
  // A write may take just part of the text, so the loop goes on from the first byte not yet taken
  // until the whole length is out.
  while (done < length) {
    ssize_t n = ::write(s->fd, bytes + done, static_cast<size_t>(length - done));
    if (n < 0 && errno == EINTR) continue;
    TraceCall(n >= 0, "write", n, "%d (%s),%p,%ld", s->name, s->fd, bytes + done, length - done);
    if (n <= 0) return -707;
    done += static_cast<int32_t>(n);
  }
  return done;
}

// Waits for the reader before the pipe is closed, looking every 2 ms at the number of unread
// bytes. The wait ends when that reaches 0, when the reader is gone, or on a cancel.
void PipeFlush(NamedPipeStream* s) {
  if (s->connected && s->fd >= 0) {
    // Until the reader has taken what is queued, or has gone away.
    for (;;) {
      int queued = 0;
      if (::ioctl(s->fd, FIONREAD, &queued) != 0 || queued <= 0) break;
      // No events are asked for: poll reports POLLERR and POLLHUP regardless, and the timeout of 0
      // makes this a mere look at the state.
      pollfd p{s->fd, 0, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP))) break;
      if (ConsoleCancelRequested()) break;
      ::usleep(2000);
    }
    TraceCall(true, "ioctl", 0, "%d (%s),FIONREAD", s->name, s->fd);
  }
  s->connected = 0;
}

// The order matters: drain, close, then unlink a FIFO the console made. The name is wiped last
// because the trace lines and the unlink still need it. If no text was ever ready, fd is -1 and
// just the unlink remains to be done.
void PipeClose(NamedPipeStream* s) {
  PipeFlush(s);
  if (s->fd >= 0) {
    int rc = ::close(s->fd);
    TraceCall(rc == 0, "close", rc, "%d (%s)", s->name, s->fd);
  }
  if (s->made) {
    int rc = ::unlink(s->name);
    TraceCall(rc == 0, "unlink", rc, "%s", s->name);
  }
  std::memset(s->name, 0, sizeof s->name);
  s->fd = -1;
  s->made = false;
}

// ---------------------------------------------------------------- export state
ExportSettings gExport;
// True from the moment a command has filled gExport until its statement has ended.
// ExecuteStatement wipes gExport when this is false, so it must be set before that call.
bool gExporting = false;
// Stays set after the first failed write, so that later text is dropped without a second message;
// ExportCommand and FetchCommand reset it for the next run.
bool gExportFailed = false;
std::string gExportBuffer;
// Bytes handed over by ExportFlush in this export. CloseDestination looks at it to tell an empty
// result from a written one.
int64_t gExportWritten = 0;

// Zero would be a valid descriptor, hence the two explicit -1. Nothing is closed here, so an open
// file must go through CloseDestination first.
void ClearExport() {
  std::memset(&gExport, 0, sizeof gExport);
  gExport.descriptor = -1;
  gExport.fileFd = -1;
}

// Status 0 prints the message and leaves the exit status alone, as for an inactive session in
// FetchCommand.
void Message(const char* text, int32_t status) {
  ConsoleWrite(nullptr, text, -1, kWriteError, kResultAnsi);
  if (status) SetExitStatus(status);
}

// Turns a client error code into its text, with the name filled in, and reports it with exit
// status 11.
void ClientError(int32_t code, const char* name) {
  char text[512];
  CliErrorText(text, nullptr, code, static_cast<uint32_t>(-1), name);
  Message(text, 11);
}

// Writes the gathered export text to the destination; false on failure
// (reported).
bool ExportFlush() {
  // After a failure the gathered text is thrown away and false is returned again, which lets each
  // caller stop without tracking the failure itself.
  if (gExportBuffer.empty() || gExportFailed) {
    gExportBuffer.clear();
    return !gExportFailed;
  }
  int32_t rc = 0;
  auto length = static_cast<int32_t>(gExportBuffer.size());
  // OpenDestination sets one destination at a time, so the order of these tests decides nothing
  // beyond which field is looked at first.
  if (gExport.descriptor >= 0) {
    rc = CliWrite(gExport.descriptor, gExportBuffer.data(), length);
  } else if (gExport.pipe) {
    // The first flush is what opens the pipe and may wait here for a reader; on later flushes
    // PipeConnect returns at once.
    PipeConnect(&gPipe);
    rc = PipeWrite(&gPipe, gExportBuffer.data(), length);
  } else if (gExport.fileFd >= 0) {
    rc = CliWrite(gExport.fileFd, gExportBuffer.data(), length);
  }
  if (rc < 0) {
    ClientError(gExport.pipe ? -707 : rc, gExport.pipe ? gPipe.name : gExport.path);
    gExportFailed = true;
    gExportBuffer.clear();
    return false;
  }
  gExportWritten += length;
  gExportBuffer.clear();
  return true;
}

// ---------------------------------------------------------------- values
bool IsNumber(int32_t type) {
  // Decides the alignment in FormatDisplay: these types are padded on the left, so their digits
  // line up at the right edge.
  return type == CORVANE_TYPE_SMALLINT || type == CORVANE_TYPE_INTEGER || type == CORVANE_TYPE_BIGINT ||
         type == CORVANE_TYPE_DOUBLE || type == CORVANE_TYPE_REAL || type == CORVANE_TYPE_DECIMAL;
}

// For these types the fetch area holds a short text that stands for the object, not its content.
// WriteLobFiles passes that text to EngApiGetData to get the bytes.
bool IsLob(int32_t type) {
  return type == CORVANE_TYPE_BLOB || type == CORVANE_TYPE_CLOB || type == CORVANE_TYPE_UDCLOB;
}

// Bytes one value takes in its column's buffer. ValueText finds row r at stride * r, so this must
// agree with the layout in which the engine fills the area.
int64_t Stride(int32_t type, int32_t sqllen) {
  switch (type) {
    case CORVANE_TYPE_NULL: return 0;
    case CORVANE_TYPE_SMALLINT: return 2;
    case CORVANE_TYPE_INTEGER: case CORVANE_TYPE_REAL: return 4;
    case CORVANE_TYPE_DOUBLE: case CORVANE_TYPE_BIGINT: return 8;
    case CORVANE_TYPE_DATE: case CORVANE_TYPE_TIME: return 12;
    case CORVANE_TYPE_TIMESTAMP: return 28;
    case CORVANE_TYPE_QELTIMESTAMP: return 32;
    case CORVANE_TYPE_DECIMAL: {
      // sqllen packs the precision into the second byte and the scale into the lowest. Precision
      // 10 and scale 2 (0x0A02) take 12 bytes; precision 5 and scale 5 take 8, one more than the
      // usual p + 2.
      int32_t p = (sqllen >> 8) & 0xFF, s = sqllen & 0xFF;
      return p == s ? p + 3 : p + 2;
    }
    // A 4-byte length, then the bytes, rounded up to a multiple of 4. For sqllen 10 this is 17 &
    // ~3 = 16, which holds the 14 bytes needed.
    case CORVANE_TYPE_VARCHAR: case CORVANE_TYPE_VARBINARY: return (static_cast<int64_t>(sqllen) + 7) & ~int64_t{3};
    default: return sqllen;
  }
}

// Decimal digits of v, written backwards from end; returns the start.
char* Digits(char* end, int64_t v) {
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive value does
  // not fit into the signed type.
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  // The loop body runs before the test, so 0 gives the digit "0" and not an empty text. No NUL is
  // written; callers take the length from the distance to end.
  do {
    *--end = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) *--end = '-';
  return end;
}

const char kHex[] = "0123456789ABCDEF";

// The text of one non-NULL value, without leading blanks: *text points at
// it (into scratch or the fetch area); its length is returned.
size_t ValueText(const ResultColumn& c, const sqlvar& v, int32_t row, const NETINFO* session, bool hex, char* scratch,
                 size_t scratchSize, const char** text) {
  // The area is laid out by column: each sqlvar points at its own buffer, with the rows following
  // one another at the column's stride.
  const char* base = static_cast<const char*>(v.sqldata) + c.stride * row;
  char* end = scratch + scratchSize;
  switch (c.type) {
    case CORVANE_TYPE_SMALLINT: {
      int16_t x;
      // The number is copied out of the byte buffer, which keeps the read free of alignment and
      // aliasing rules; the other binary types do the same.
      std::memcpy(&x, base, 2);
      *text = Digits(end, x);
      return static_cast<size_t>(end - *text);
    }
    case CORVANE_TYPE_INTEGER: {
      int32_t x;
      std::memcpy(&x, base, 4);
      *text = Digits(end, x);
      return static_cast<size_t>(end - *text);
    }
    case CORVANE_TYPE_BIGINT: {
      int64_t x;
      std::memcpy(&x, base, 8);
      *text = Digits(end, x);
      return static_cast<size_t>(end - *text);
    }
    case CORVANE_TYPE_DOUBLE: case CORVANE_TYPE_REAL: {
      bool dbl = c.type == CORVANE_TYPE_DOUBLE;
      double x;
      if (dbl) {
        std::memcpy(&x, base, 8);
      } else {
        float f;
        std::memcpy(&f, base, 4);
        x = f;
      }
      std::snprintf(scratch, scratchSize, dbl ? "%22.14e" : "%12.5e", x);
      // Infinities and NaN have no exponent form to normalize, so they keep the text that snprintf
      // gave them.
      if (std::isfinite(x)) CliNormalizeFloatText(scratch, dbl ? 22 : 12, dbl ? 14 : 5, 1);
      break;
    }
    case CORVANE_TYPE_DECIMAL: {
      char number[1024];
      // The decimal arrives as text that may fill its slot without a closing NUL, so the copy is
      // bounded by the stride and closed here.
      size_t n = strnlen(base, std::min<size_t>(static_cast<size_t>(c.stride), sizeof number - 1));
      std::memcpy(number, base, n);
      number[n] = 0;
      // CliDecimalFormat is not told how large scratch is, so the picture's width is tested first.
      // If it does not fit, or the formatting fails, the server's own text of the number is shown.
      if (CliDecimalPictureWidth(&session->stDecimalPicture, (c.sqllen >> 8) & 0xFF, c.sqllen & 0xFF) >=
              static_cast<int32_t>(scratchSize) ||
          CliDecimalFormat(scratch, &session->stDecimalPicture, number, (c.sqllen >> 8) & 0xFF, c.sqllen & 0xFF) < 0)
        std::snprintf(scratch, scratchSize, "%s", number);
      break;
    }
    case CORVANE_TYPE_DATE: {
      CliDate d;
      std::memcpy(&d, base, sizeof d);
      char out[kCliDateTextSize];
      // A date that the session's picture cannot render becomes an empty text; times are handled
      // alike below.
      if (!CliDateFormat(out, &session->stDatePicture, &d)) out[0] = 0;
      std::snprintf(scratch, scratchSize, "%s", out);
      break;
    }
    case CORVANE_TYPE_TIME: {
      CliTimeOfDay t;
      std::memcpy(&t, base, sizeof t);
      char out[kCliTimeTextSize];
      if (!CliTimeFormat(out, &session->stTimePicture, &t)) out[0] = 0;
      std::snprintf(scratch, scratchSize, "%s", out);
      break;
    }
    case CORVANE_TYPE_TIMESTAMP: {
      CliTimestampUs t;
      std::memcpy(&t, base, sizeof t);
      CliTimestampFormatUs(scratch, &t, 6);
      break;
    }
    case CORVANE_TYPE_QELTIMESTAMP: {
      CliTimestamp t;
      std::memcpy(&t, base, sizeof t);
      CliTimestampFormat(scratch, &t, 12);
      break;
    }
    case CORVANE_TYPE_CHAR: case CORVANE_TYPE_BLOB: case CORVANE_TYPE_CLOB: case CORVANE_TYPE_UDCLOB: {
      *text = base;
      // A large object's text ends at its NUL or at sqllen. A CHAR value is returned in full width
      // with its trailing blanks, which AppendValue later trims for an export.
      if (IsLob(c.type)) return strnlen(base, static_cast<size_t>(c.sqllen));
      return static_cast<size_t>(c.sqllen);
    }
    case CORVANE_TYPE_VARCHAR: {
      int32_t n;
      std::memcpy(&n, base, 4);
      *text = base + 4;
      // The length stored in the row is forced into 0 to sqllen, so a bad one cannot lead the
      // caller out of the value's slot.
      return static_cast<size_t>(std::clamp(n, 0, c.sqllen));
    }
    case CORVANE_TYPE_VARBINARY: {
      int32_t n;
      std::memcpy(&n, base, 4);
      n = std::clamp(n, 0, c.sqllen);
      // Without hex the raw bytes are handed on from the fetch area; FormatDisplay then replaces
      // the unprintable ones. With hex, byte 0x1F becomes the two characters "1F".
      if (!hex) {
        *text = base + 4;
        return static_cast<size_t>(n);
      }
      size_t k = 0;
      for (int32_t i = 0; i < n && k + 2 < scratchSize; ++i) {
        auto b = static_cast<unsigned char>(base[4 + i]);
        scratch[k++] = kHex[b >> 4];
        scratch[k++] = kHex[b & 15];
      }
      *text = scratch;
      return k;
    }
    default: scratch[0] = 0; break;
  }
  // The fixed-width formats pad on the left. Those blanks are dropped because alignment is up to
  // FormatDisplay, and an export wants none.
  const char* p = scratch;
  while (*p == ' ') ++p;
  *text = p;
  return std::strlen(p);
}

// Checks that each lead byte is possible, that its sequence ends within n, and that continuation
// bytes follow it. An empty text is valid.
bool ValidUtf8(const char* s, size_t n) {
  for (size_t i = 0; i < n;) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The length follows from the lead byte; 0 marks bytes that cannot begin a character: stray
    // continuation bytes, 0xC0, 0xC1, and 0xF5 upwards.
    size_t len = c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// Counts the bytes that are not continuation bytes, so the two bytes C3 A9 count as one character.
// Meaningful for valid UTF-8, which AppendText makes sure of first.
size_t Utf8Chars(const char* s, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++count;
  return count;
}

// A character text cut to `width` bytes at a whole character, as UTF-8,
// padded to `width` characters; true when it was cut.
bool AppendText(std::string* out, const char* text, size_t length, int32_t width, bool utf8Session) {
  auto w = static_cast<size_t>(width);
  bool cut = length > w;
  size_t n = std::min(length, w);
  // Pure ASCII needs neither conversion nor counting, as a byte is a character there. Only the
  // part that will be shown is looked at.
  bool ascii = true;
  for (size_t i = 0; i < n && ascii; ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
  if (ascii) {
    out->append(text, n);
    out->append(w - n, ' ');
    return cut;
  }
  std::string piece;
  // The bytes are taken as they are if the session speaks UTF-8 or the console's ANSI encoding
  // turns out to be UTF-8; otherwise they are converted.
  if (utf8Session || CliResolveEncoding(kResultAnsi) == kResultUtf8) {
    // Back off to the start of a character that does not fit.
    if (cut) {
      // text[k] is the first byte left out. For the bytes 61 C3 A9 and width 2, text[2] is a
      // continuation byte, so k goes back to 1 and only the "a" is kept, not half a character.
      size_t k = n;
      while (k > 0 && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) --k;
      n = k;
    }
    piece.assign(text, n);
  } else {
    // Four output bytes for each input byte, and a few spare, leave room for characters that grow
    // when converted to UTF-8.
    std::string converted(n * 4 + 8, '\0');
    int32_t written = 0;
    int32_t r = CliConvertEncoding(nullptr, converted.data(), static_cast<int32_t>(converted.size()), &written, kResultUtf8,
                                   text, static_cast<int32_t>(n), nullptr, kResultAnsi, nullptr, 0);
    // A negative result means the conversion failed. The raw bytes are taken then, and the check
    // below blanks what is not valid.
    if (r >= 0) {
      converted.resize(static_cast<size_t>(r));
      piece = converted;
    } else {
      piece.assign(text, n);
    }
  }
  // One bad sequence turns every non-ASCII byte of the piece into a blank, so the output line
  // stays valid UTF-8 at the cost of those characters.
  if (!ValidUtf8(piece.data(), piece.size())) {
    for (char& c : piece)
      if (static_cast<unsigned char>(c) >= 0x80) c = ' ';
  }
  out->append(piece);
  // Cutting counted bytes, padding counts characters: a multi-byte character takes one place on
  // the screen, so padding by bytes would shift the columns after it.
  size_t chars = Utf8Chars(piece.data(), piece.size());
  if (chars < w) out->append(w - chars, ' ');
  return cut;
}

// The table of bytes that an export value must look at.
struct ExportTable {
  bool special[256];
  // Built once for a run of rows, so that testing a byte is one lookup.
  explicit ExportTable(const ExportSettings& s) {
    std::memset(special, 0, sizeof special);
    // Without c1 there is nothing to escape or enclose with, so no byte is special and values go
    // out unchanged.
    if (s.c1 == 0) return;
    special[s.c1] = true;
    if (s.c2) special[s.c2] = true;
    if (s.c3) special[s.c3] = true;
    if (s.c4) special[s.c4] = true;
    // A carriage return makes a CSV value need its quotes although it is none of the four
    // characters.
    if (s.mode == kExportCsv) special[static_cast<unsigned char>('\r')] = true;
  }
};

void AppendValue(std::string* out, const ExportSettings& s, const ExportTable& table, const char* value,
                 size_t length, bool null, bool varchar, bool last) {
  // The null indicator is written bare. In CSV with c4 off a null is thus an empty field, while an
  // empty text is written as a pair of quotes, and the two stay distinguishable.
  if (null) {
    if (s.c4) out->push_back(static_cast<char>(s.c4));
  } else {
    // Trailing blanks of types other than VARCHAR are padding and are cut, but one character is
    // kept: "ab   " becomes "ab", and five blanks become one.
    if (!varchar)
      while (length > 1 && value[length - 1] == ' ') --length;
    bool csv = s.mode == kExportCsv && s.c1 != 0;
    if (csv && length == 0) {
      out->push_back(static_cast<char>(s.c1));
      out->push_back(static_cast<char>(s.c1));
    } else {
      // Finds the first byte that needs care; a value with none is appended in one piece, which is
      // the common case.
      size_t firstSpecial = length;
      for (size_t i = 0; i < length; ++i)
        if (table.special[static_cast<unsigned char>(value[i])]) {
          firstSpecial = i;
          break;
        }
      // A leading blank, or a trailing one in a VARCHAR, is quoted too, so that it is seen as part
      // of the value. Reading value[0] is fine here, since csv with length 0 was dealt with above.
      bool enclose = csv && (firstSpecial < length || value[0] == ' ' || (varchar && value[length - 1] == ' '));
      if (firstSpecial == length) {
        if (enclose) out->push_back(static_cast<char>(s.c1));
        out->append(value, length);
        if (enclose) out->push_back(static_cast<char>(s.c1));
      } else if (csv) {
        out->push_back(static_cast<char>(s.c1));
        out->append(value, firstSpecial);
        // Inside the quotes only c1 is doubled; separators and line ends go out as they are. With
        // the CSV defaults, a"b becomes "a""b".
        for (size_t i = firstSpecial; i < length; ++i) {
          out->push_back(value[i]);
          if (static_cast<unsigned char>(value[i]) == s.c1) out->push_back(value[i]);
        }
        out->push_back(static_cast<char>(s.c1));
      } else {
        out->append(value, firstSpecial);
        for (size_t i = firstSpecial; i < length; ++i) {
          // With the ESCAPE defaults, a,b becomes a\,b. c4 is in the table as well, so a text
          // holding the null indicator's byte is escaped and not taken for a null.
          if (table.special[static_cast<unsigned char>(value[i])]) out->push_back(static_cast<char>(s.c1));
          out->push_back(value[i]);
        }
      }
    }
  }
  // The row separator follows the last column, the column separator the others; a separator of 0
  // is left out.
  unsigned char sep = last ? s.c3 : s.c2;
  if (sep) out->push_back(static_cast<char>(sep));
}

// Large objects of the rows gathered, each into its file: marks[row *
// count + column] = '+' for a value written. False when the statement must end.
bool WriteLobFiles(int32_t session, uint32_t queryId, const ResultColumn* columns, int32_t count, const sqlda* area,
                   int32_t rows, std::vector<char>* marks) {
  // The 1 MiB buffer is allocated at the first large object that is not null and then kept for
  // later statements.
  static std::vector<char> buffer;
  for (int32_t c = 0; c < count; ++c) {
    if (!IsLob(columns[c].type)) continue;
    const sqlvar& v = area->sqlvar[c];
    for (int32_t r = 0; r < rows; ++r) {
      // A null makes no file, and its mark stays blank.
      if (v.sqlind && v.sqlind[r] == -1) continue;
      if (buffer.empty()) {
        try {
          buffer.resize(kLobPiece);
        } catch (...) {
          Message("Memory allocation error", 7);
          return false;
        }
      }
      const char* value = static_cast<const char*>(v.sqldata) + columns[c].stride * r;
      // The value that names the object is read up to its NUL, but no further than 128 bytes or
      // the column's length.
      size_t length = strnlen(value, static_cast<size_t>(std::min(columns[c].sqllen, 128)));
      std::string text(value, length);
      // Only the text's last path component names a file, in the current folder.
      size_t slash = text.find_last_of('/');
      std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      // A text that leaves no usable name is replaced by row and column, counted from 0 within
      // this block: row 0 of the third column gives "0-2".
      if (name.empty() || name == "." || name == "..") name = std::to_string(r) + "-" + std::to_string(c);
      name += columns[c].type == CORVANE_TYPE_BLOB ? gConsole.blobExtension : gConsole.clobExtension;
      // O_NOFOLLOW makes the open fail if the name is a symbolic link, so the object is not
      // written through it to another place. An ordinary file of that name is overwritten.
      int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) {
        ClientError(-602, name.c_str());
        return false;
      }
      uint64_t offset = 0;
      bool ok = true;
      // Reads the object piece by piece, with offset as the position of the next byte, until a
      // piece of length 0 says it is complete.
      for (;;) {
        engapica ca{};
        ca.Receipt = gSessions[session].Receipt;
        int32_t n = EngApiGetData(&ca, static_cast<int32_t>(queryId), value, static_cast<uint32_t>(length), offset,
                                  buffer.data(), kLobPiece);
        if (n < 0) {
          ReportApiError(&ca, &gSessions[session]);
          ok = false;
          break;
        }
        // A count above the buffer's size also ends the loop, so CliWrite is not asked to read
        // beyond the buffer.
        if (n == 0 || static_cast<uint32_t>(n) > kLobPiece) break;
        if (CliWrite(fd, buffer.data(), n) < 0) {
          ClientError(-607, name.c_str());
          ok = false;
          break;
        }
        offset += static_cast<uint64_t>(n);
      }
      ::close(fd);
      // An object that broke off leaves no partial file behind, and false ends the statement.
      if (!ok) {
        ::unlink(name.c_str());
        return false;
      }
      (*marks)[static_cast<size_t>(r) * static_cast<size_t>(count) + static_cast<size_t>(c)] = '+';
    }
  }
  return true;
}

// A column takes width + 2 places: the value, a mark, and a blank. The titles in FetchRows add two
// blanks for the same reason, so the two must change together.
void FormatDisplay(const ResultColumn* columns, int32_t count, const sqlda* area, int32_t rows,
                   const NETINFO* session, const char* marks, std::string* out) {
  char scratch[1100];
  bool utf8 = session->bUTF8 != 0;
  const std::string& nullText = gConsole.nullText;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < count; ++c) {
      const ResultColumn& col = columns[c];
      if (col.width <= 0) continue;
      const sqlvar& v = area->sqlvar[c];
      auto w = static_cast<size_t>(col.width);
      char mark = ' ';
      // A value is null by its column's type or by an indicator of -1; a column without an
      // indicator array has no nulls.
      if (col.type == CORVANE_TYPE_NULL || (v.sqlind && v.sqlind[r] == -1)) {
        size_t n = std::min(nullText.size(), w);
        out->append(nullText, 0, n);
        out->append(w - n, ' ');
      } else {
        const char* text = nullptr;
        size_t n = ValueText(col, v, r, session, gConsole.hex, scratch, sizeof scratch, &text);
        if (col.type == CORVANE_TYPE_CHAR || col.type == CORVANE_TYPE_VARCHAR) {
          // The mark '*' tells the user that the value was cut to the column's width.
          if (AppendText(out, text, n, col.width, utf8)) mark = '*';
        } else if (col.type == CORVANE_TYPE_VARBINARY && !gConsole.hex) {
          size_t k = std::min(n, w);
          for (size_t i = 0; i < k; ++i) {
            auto b = static_cast<unsigned char>(text[i]);
            // Control bytes and 0x7F to 0xA0 could disturb a terminal, so a dot stands in for
            // them.
            out->push_back(b < 0x20 || (b >= 0x7F && b <= 0xA0) ? '.' : static_cast<char>(b));
          }
          out->append(w - k, ' ');
          if (n > w) mark = '*';
        } else {
          size_t k = std::min(n, w);
          if (n > w) mark = '*';
          if (IsNumber(col.type)) out->append(w - k, ' ');
          out->append(text, k);
          if (!IsNumber(col.type)) out->append(w - k, ' ');
        }
        // marks runs row by row, so the index is r * count + c. '+' replaces '*': that the object
        // went to a file matters more than that its text was cut. marks is null for
        // FormatDisplayRows.
        if (marks && marks[static_cast<size_t>(r) * static_cast<size_t>(count) + static_cast<size_t>(c)] == '+')
          mark = '+';
      }
      out->push_back(mark);
      out->push_back(' ');
    }
    out->push_back('\n');
  }
}

void FormatExport(const ResultColumn* columns, int32_t count, const sqlda* area, int32_t rows,
                  const NETINFO* session, const ExportSettings& settings, std::string* out) {
  ExportTable table(settings);
  char scratch[1100];
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < count; ++c) {
      const ResultColumn& col = columns[c];
      const sqlvar& v = area->sqlvar[c];
      bool last = c == count - 1;
      if (col.type == CORVANE_TYPE_NULL || (v.sqlind && v.sqlind[r] == -1)) {
        AppendValue(out, settings, table, nullptr, 0, true, false, last);
        continue;
      }
      const char* text = nullptr;
      size_t n = ValueText(col, v, r, session, gConsole.hex, scratch, sizeof scratch, &text);
      // variable is 1 for VARCHAR alone, so a CHAR loses its trailing blanks here and a VARCHAR
      // keeps them.
      AppendValue(out, settings, table, text, n, false, col.variable != 0, last);
    }
  }
}

// Rows that arrived as the server's texts: NUL-ended values, a NULL as 0x7F.
bool WriteTextBlock(const ResultColumn* columns, int32_t count, const char* block, size_t size, int32_t rows) {
  ExportTable table(gExport);
  size_t at = 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < count && at < size; ++c) {
      const char* v = block + at;
      // The search for the NUL stops at the block's end, so a last value without one is still
      // bounded. For the bytes "5", NUL, 0x7F, NUL and two columns, at goes from 0 to 2 to 4,
      // giving the text 5 and a null.
      size_t n = strnlen(v, size - at);
      at += n + 1;
      bool null = n == 1 && static_cast<unsigned char>(v[0]) == 0x7F;
      AppendValue(&gExportBuffer, gExport, table, v, n, null, columns[c].variable != 0, c == count - 1);
    }
    // Tested between rows, so a flush does not split a row of this block.
    if (gExportBuffer.size() >= kExportBufferSize && !ExportFlush()) return false;
  }
  return true;
}

// started is a value of NowMicros; the microseconds since then are returned as seconds.
double SecondsSince(int64_t started) {
  CliTimestampUs now;
  CliTimestampNowUs(&now);
  return static_cast<double>(CliTimestampUsToMicros(&now) - started) / 1000000.0;
}

int64_t NowMicros() {
  CliTimestampUs now;
  CliTimestampNowUs(&now);
  return CliTimestampUsToMicros(&now);
}

// Buffers of one statement, kept and grown between statements.
struct FetchBuffers {
  // Raw bytes, because an sqlda grows with its column count; SQLDASIZE gives the size, and the
  // bytes are viewed as an sqlda.
  std::vector<char> area;  // the sqlda
  std::vector<std::vector<char>> data;
  // Ordered column by column: row r of column c is at c * perFetch + r. marks below is ordered row
  // by row instead.
  std::vector<int32_t> indicators;
  std::vector<ResultColumn> columns;
  std::vector<char> marks;
  std::string lines;
};
// One set for the whole console: FetchRows refills it on entry, so two fetches cannot be under way
// at once.
FetchBuffers gBuffers;

// Closes the query on the server. A failure is reported but not returned, so the callers go on
// with their own cleanup.
void QueryEnd(int32_t index, uint32_t queryId) {
  engapica q{};
  q.Receipt = gSessions[index].Receipt;
  if (EngApiQend(&q, queryId) < 0) ReportApiError(&q, &gSessions[index]);
}

// Fetches and shows or exports the rows of query `queryId`. kind as
// ExecuteStatement's; total: the result's row count (negative unknown);
// nColumns: the command's column count (0: describe to learn it).
int32_t FetchRows(int32_t index, uint32_t queryId, int32_t kind, int32_t nColumns, int64_t total, int32_t intervals,
                  bool repeat, ConsoleCursor* cursor, int64_t limit, int64_t started) {
  ConsoleSession& s = gSessions[index];
  bool exporting = kind == 2 || kind == 4;
  if (nColumns <= 0) {
    // A cursor fetch comes without a column count. An area with room for one column is enough to
    // ask for it; the real area is then allocated to fit.
    std::vector<char> one(SQLDASIZE(1), 0);
    auto* probe = reinterpret_cast<sqlda*>(one.data());
    probe->sqln = 1;
    engapica ca{};
    ca.Receipt = s.Receipt;
    if (EngApiDescribeColumns(&ca, queryId, probe) < 0) {
      ReportApiError(&ca, &s);
      return -1;
    }
    nColumns = std::max(ca.nColumns, probe->sqld);
  }
  FetchBuffers& b = gBuffers;
  try {
    b.area.assign(SQLDASIZE(nColumns), 0);
    b.columns.assign(static_cast<size_t>(nColumns), ResultColumn{});
  } catch (...) {
    Message("Memory allocation error", 7);
    return -10001;
  }
  auto* area = reinterpret_cast<sqlda*>(b.area.data());
  area->sqln = nColumns;
  engapica dc{};
  dc.Receipt = s.Receipt;
  // Both the description here and the fetches below carry the index setting, so the bound columns
  // match the rows that arrive.
  dc.bIndex = gConsole.index ? 1 : 0;
  if (EngApiDescribeColumns(&dc, queryId, area) < 0) {
    ReportApiError(&dc, &s);
    return -1;
  }
  int32_t count = std::min(area->sqld > 0 ? area->sqld : nColumns, nColumns);
  // The description's nRows is taken as the block size. Sampling fetches single rows, because each
  // one lies at its own position.
  int64_t perFetch = dc.nRows < 1 || kind == 1 ? 1 : dc.nRows;
  for (int32_t c = 0; c < count; ++c) {
    sqlvar& v = area->sqlvar[c];
    // One VARBINARY column is enough to drop the whole fetch to single rows.
    if (v.sqltype == CORVANE_TYPE_VARBINARY) perFetch = 1;
    if (std::strcmp(v.sqlname, ".index.") == 0) {
      // The row-number column gets the narrowest type that holds the total: 100 rows give
      // SMALLINT, 40000 give INTEGER, and an unknown (negative) total gives BIGINT. This must
      // happen before the layout, which derives width and stride from the type.
      v.sqltype = total >= 0 && total <= 32767        ? CORVANE_TYPE_SMALLINT
                  : total >= 0 && total <= 2147483647 ? CORVANE_TYPE_INTEGER
                                                      : CORVANE_TYPE_BIGINT;
      v.sqllen = v.sqltype == CORVANE_TYPE_SMALLINT ? 2 : v.sqltype == CORVANE_TYPE_INTEGER ? 4 : 8;
    }
  }
  // Caps the block at 1,048,576 rows, which bounds the buffers allocated below.
  perFetch = std::min<int64_t>(perFetch, 1 << 20);
  if (LayoutColumns(area, b.columns.data(), count, total, exporting, &s.netinfo) < 0) return -10000;
  try {
    b.data.resize(static_cast<size_t>(count));
    b.indicators.assign(static_cast<size_t>(count) * static_cast<size_t>(perFetch), 0);
    for (int32_t c = 0; c < count; ++c) {
      // Rounded up to a multiple of 8 and at least 8 bytes, so a column of stride 0 still has a
      // buffer to point at.
      size_t bytes = (static_cast<size_t>(b.columns[c].stride * perFetch) + 7) & ~size_t{7};
      b.data[c].assign(std::max<size_t>(bytes, 8), 0);
    }
    b.marks.assign(static_cast<size_t>(count) * static_cast<size_t>(perFetch), ' ');
  } catch (...) {
    Message("Memory allocation error", 7);
    return -10001;
  }
  // Points the area at this call's buffers and restores the types. It is repeated after a block of
  // server texts, which replaces the first column's type, length and pointer.
  auto bind = [&] {
    for (int32_t c = 0; c < count; ++c) {
      area->sqlvar[c].sqltype = b.columns[c].type;
      area->sqlvar[c].sqllen = b.columns[c].sqllen;
      area->sqlvar[c].sqldata = b.data[c].data();
      area->sqlvar[c].sqlind = b.indicators.data() + static_cast<size_t>(c) * static_cast<size_t>(perFetch);
    }
    area->sqld = count;
  };
  bind();
  std::string& lines = b.lines;
  lines.clear();
  if (gConsole.titles && !exporting) {
    std::string titles, dashes;
    for (int32_t c = 0; c < count; ++c) {
      const ResultColumn& col = b.columns[c];
      if (col.width <= 0) continue;
      AppendText(&titles, col.name, std::strlen(col.name), col.width, true);
      titles += "  ";
      dashes.append(static_cast<size_t>(col.width), '-');
      dashes += "  ";
    }
    titles += '\n';
    dashes += '\n';
    // Titles are built in any case but shown only if data output is on.
    if (gConsole.data) {
      ConsoleWrite(nullptr, titles.data(), static_cast<int32_t>(titles.size()), kWriteRows, kResultUtf8);
      ConsoleWrite(nullptr, dashes.data(), static_cast<int32_t>(dashes.size()), kWritePlain, kResultAnsi);
    }
  }
  // From here on the loop is left by break and not by return, so that the mark is taken back
  // below.
  ConsoleMarkRunning(3);
  int64_t fetched = 0;
  bool cancelled = false, failed = false, first = true;
  // A cursor starts from its own nextRow; other fetches start at the configured start row.
  int64_t nextRow = kind == 4 ? cursor->nextRow : gConsole.startrow;
  int64_t previousSample = -1;
  int32_t k = 0;
  auto flushLines = [&] {
    if (lines.empty()) return;
    if (gConsole.data) ConsoleWrite(nullptr, lines.data(), static_cast<int32_t>(lines.size()), kWriteRows, kResultUtf8);
    lines.clear();
  };
  for (;;) {
    int64_t block = perFetch;
    // Direction 4 goes to the given row, 0 continues after the last one read. Only the first fetch
    // positions itself, unless rows are sampled.
    uint32_t direction = first ? 4 : 0;
    int64_t row = first ? nextRow : 0;
    if (kind == 1) {
      if (fetched >= intervals || k >= intervals) break;
      // Spreads the samples evenly inside the result. With 1000 rows, start row 1 and 4 intervals,
      // span is 1000 / 5 = 200, and rows 201, 401, 601 and 801 are fetched.
      double span = static_cast<double>(total - gConsole.startrow + 1) / static_cast<double>(intervals + 1);
      int64_t sample = gConsole.startrow + static_cast<int64_t>(std::trunc(span * (k + 1)));
      ++k;
      // With more intervals than rows, neighbouring samples fall on the same row; it is not
      // fetched twice in a row.
      if (sample == previousSample) {
        if (repeat) break;
        continue;
      }
      previousSample = sample;
      direction = 4;
      row = sample;
      block = 1;
    }
    if (kind == 4) {
      // The last block is shortened to the rows still wanted: a limit of 250 with blocks of 100
      // asks for 100, 100 and 50.
      block = std::min<int64_t>(block, limit - fetched);
      if (block <= 0) break;
      // A nextRow of 0 means the cursor goes on where its previous fetch stopped, which is how
      // successive .fetch commands deliver successive parts.
      if (row <= 0) direction = 0;
    }
    // Looked at between blocks. Rows gathered so far are shown before the word "Cancelled!", and
    // the cancel does not count as a failure, so export text already gathered is still written.
    if (ConsoleCancelRequested()) {
      cancelled = true;
      flushLines();
      ConsoleWrite(nullptr, "Cancelled!\n", -1, kWritePlain, kResultAnsi);
      break;
    }
    engapica ca{};
    ca.Receipt = s.Receipt;
    ca.bIndex = gConsole.index ? 1 : 0;
    ca.bExportFetch = exporting ? 1 : 0;
    ca.bLimitTrace = s.netinfo.bSSL;
    int64_t fetchStart = gConsole.measure ? NowMicros() : 0;
    int32_t rc = EngApiFetch(&ca, queryId, area, direction, direction == 4 ? row : 0, static_cast<uint32_t>(block));
    first = false;
    if (gConsole.measure) ConsoleWritef(kWritePlain, "FETCH: elapsed seconds: %g\n", SecondsSince(fetchStart));
    if (ca.szMessage[0]) ConsoleWrite(nullptr, ca.szMessage, -1, kWriteErrorState, kResultUtf8);
    // 100 is the normal end of the rows, not an error.
    if (rc == 100) break;
    if (rc < 0) {
      ReportApiError(&ca, &s);
      lines.clear();
      failed = true;
      break;
    }
    int32_t got = area->sqlrows;
    // Type -1 in the first column says that the engine returned the rows as one block of text in
    // place of the typed columns.
    if (area->sqlvar[0].sqltype == -1) {
      // The server's texts, as one block.
      auto* text = static_cast<char*>(area->sqlvar[0].sqldata);
      size_t size = static_cast<size_t>(std::max(area->sqlvar[0].sqllen, 0));
      bool ok = !gConsole.data || WriteTextBlock(b.columns.data(), count, text, size, got);
      // The block belongs to the console now and is freed also when data output is off. bind must
      // follow, as the first column would otherwise still point at the freed memory.
      CliMemFree(text);
      bind();
      fetched += got;
      if (!ok) {
        SetExitStatus(5);
        failed = true;
        break;
      }
      continue;
    }
    fetched += got;
    std::fill(b.marks.begin(), b.marks.end(), ' ');
    // The files come before the display lines, because the lines show the '+' marks set here.
    if (gConsole.writelob &&
        !WriteLobFiles(index, queryId, b.columns.data(), count, area, got, &b.marks)) {
      failed = true;
      break;
    }
    if (exporting) {
      if (gConsole.data) {
        FormatExport(b.columns.data(), count, area, got, &s.netinfo, gExport, &gExportBuffer);
        if (gExportBuffer.size() >= kExportBufferSize && !ExportFlush()) {
          SetExitStatus(5);
          failed = true;
          break;
        }
      }
    } else if (gConsole.data) {
      FormatDisplay(b.columns.data(), count, area, got, &s.netinfo, b.marks.data(), &lines);
      if (lines.size() >= kExportBufferSize) flushLines();
    }
    if (kind == 1) continue;
  }
  // Shows what is left below the flush threshold. After a failure the leftover lines are dropped.
  if (!failed) flushLines();
  if (exporting && !failed && !ExportFlush()) {
    SetExitStatus(5);
    failed = true;
  }
  ConsoleMarkRunning(0);
  lines.clear();
  if (kind == 4) cursor->nextRow = 0;
  bool legacy = std::getenv("LEGACY141") != nullptr;
  // The row count is left out for a cancelled statement, or when LEGACY141 is set in the
  // environment; a cursor fetch prints it regardless.
  if (kind == 4 || (!legacy && !cancelled)) {
    // A cursor fetch that failed shows its count as a negative number: a failure after 200 rows
    // prints -200.
    int64_t shown = kind == 4 && failed ? -fetched : fetched;
    ConsoleWritef(kWritePlain, fetched == 1 ? "%lld row fetched\n" : "%lld rows fetched\n",
                  static_cast<long long>(shown));
  }
  (void)started;
  return failed ? -1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- layout
int32_t LayoutColumns(const sqlda* area, ResultColumn* columns, int32_t count, int64_t totalRows, bool exporting,
                      const NETINFO* session) {
  (void)totalRows;
  // The date and time width functions take non-const pointers, hence the cast of the session's
  // pictures.
  NETINFO& pictures = const_cast<NETINFO&>(*session);
  for (int32_t c = 0; c < count; ++c) {
    const sqlvar& v = area->sqlvar[c];
    ResultColumn& col = columns[c];
    std::snprintf(col.name, sizeof col.name, "%.128s", v.sqlname);
    col.type = v.sqltype;
    col.sqllen = v.sqllen;
    col.variable = v.sqltype == CORVANE_TYPE_VARCHAR ? 1 : 0;
    int32_t width = 0;
    // Long columns are narrowed for the display alone; an export, or the maxlength setting, keeps
    // the full width.
    bool longText = !gConsole.maxlength && !exporting;
    switch (v.sqltype) {
      case CORVANE_TYPE_NULL: width = 10; col.sqllen = 1; break;
      case CORVANE_TYPE_SMALLINT: width = 6; break;
      case CORVANE_TYPE_INTEGER: width = 11; break;
      case CORVANE_TYPE_BIGINT: width = 19; break;
      case CORVANE_TYPE_DOUBLE: width = 22; break;
      case CORVANE_TYPE_REAL: width = 13; break;
      case CORVANE_TYPE_DECIMAL:
        width = CliDecimalPictureWidth(&session->stDecimalPicture, (v.sqllen >> 8) & 0xFF, v.sqllen & 0xFF);
        break;
      case CORVANE_TYPE_DATE: width = CliDatePictureWidth(&pictures.stDatePicture); break;
      case CORVANE_TYPE_TIME: width = CliTimePictureWidth(&pictures.stTimePicture); break;
      case CORVANE_TYPE_TIMESTAMP: width = 26; break;
      case CORVANE_TYPE_QELTIMESTAMP: width = 32; break;
      case CORVANE_TYPE_CHAR: case CORVANE_TYPE_VARCHAR:
        width = v.sqllen;
        // A VARCHAR(200) is shown 40 wide, and FormatDisplay marks the longer values with '*'.
        if (longText && width > 40) width = 40;
        break;
      case CORVANE_TYPE_VARBINARY:
        // Hex shows two digits for each byte, so 15 bytes need 30 places; the limit of 40 applies
        // to the doubled width.
        width = gConsole.hex ? v.sqllen * 2 : v.sqllen;
        if (longText && width > 40) width = 40;
        break;
      case CORVANE_TYPE_BLOB: case CORVANE_TYPE_CLOB: case CORVANE_TYPE_UDCLOB: width = v.sqllen; break;
      default: {
        char m[200];
        std::snprintf(m, sizeof m, "Invalid datatype (%s).", col.name);
        ConsoleWrite(nullptr, m, -1, kWriteError, kResultUtf8);
        SetExitStatus(9);
        return -10000;
      }
    }
    // Catches descriptions that leave no place for a value, such as a CHAR of length 0, before
    // anything is allocated or divided into columns.
    if (width < 1) {
      char m[200];
      std::snprintf(m, sizeof m, "Invalid column description (%s).", col.name);
      ConsoleWrite(nullptr, m, -1, kWriteError, kResultUtf8);
      SetExitStatus(9);
      return -10000;
    }
    col.width = width;
    // Uses the adjusted sqllen in col, the same one that FetchRows binds, so that buffer and
    // description agree.
    col.stride = Stride(col.type, col.sqllen);
  }
  return 0;
}

void FormatDisplayRows(const ResultColumn* columns, int32_t count, const sqlda* area, int32_t rows,
                       const NETINFO* session, std::string* out) {
  FormatDisplay(columns, count, area, rows, session, nullptr, out);
}

void FormatExportRows(const ResultColumn* columns, int32_t count, const sqlda* area, int32_t rows,
                      const NETINFO* session, const ExportSettings& settings, std::string* out) {
  FormatExport(columns, count, area, rows, session, settings, out);
}

void AppendExportValue(std::string* out, const ExportSettings& settings, const char* value, size_t length, bool null,
                       bool varchar, bool last) {
  // The table is rebuilt for this single value; for whole rows FormatExportRows builds it once.
  ExportTable table(settings);
  AppendValue(out, settings, table, value, length, null, varchar, last);
}

// ---------------------------------------------------------------- statements
int32_t ExecuteStatement(int32_t index, const char* text, int32_t kind, int32_t rows, int32_t repeat) {
  // Returns a negative value on failure. Kind 3 returns the open query's id, which the caller must
  // end later; the other kinds return 0 when done.
  ConsoleSession& s = gSessions[index];
  if (s.Receipt == 0) {
    ConsoleWrite(nullptr, "Session not active", -1, kWriteError, kResultAnsi);
    return -1;
  }
  // A statement that does not come from an export command must not inherit the settings of an
  // earlier one.
  if (!gExporting) ClearExport();
  int64_t started = gConsole.measure ? NowMicros() : 0;
  int32_t result = 0;
  // A cursor's query was opened by an earlier export, so nothing is executed here, and the query
  // is not ended: the next .fetch continues it. rows is the cursor's slot and repeat the row
  // limit.
  if (kind == 4) {
    ConsoleCursor& cursor = s.cursors[rows];
    result = FetchRows(index, cursor.queryId, 4, 0, -1, 0, false, &cursor, repeat, started);
  } else {
    engapica ca{};
    ca.Receipt = s.Receipt;
    ca.bLimitTrace = s.netinfo.bSSL;
    ca.bIndex = gConsole.index ? 1 : 0;
    ca.bExportFetch = kind == 2 || kind == 3 ? 1 : 0;
    // The server counts from the result's first row, so the skipped rows are added: start row 11
    // and maxrows 5 give 15. 0 sets no limit.
    ca.MaxRows = gConsole.maxrows > 0 ? gConsole.startrow + gConsole.maxrows - 1 : 0;
    // The command may run for long, so output gathered so far is written first.
    ConsoleFlush();
    ConsoleMarkRunning(2);
    int32_t rc = EngApiCommand(&ca, text);
    ConsoleMarkRunning(0);
    // Taken over before the error test, so the session's values follow the server after a failed
    // command too.
    s.Duration = ca.Duration;
    s.Isolation = ca.Isolation;
    s.ReadOnly = ca.ReadOnly;
    if (ca.szMessage[0]) ConsoleWrite(nullptr, ca.szMessage, -1, kWriteErrorState, kResultUtf8);
    if (rc < 0) {
      ReportApiError(&ca, &s);
      gExporting = false;
      return rc;
    }
    if (gConsole.measure) ConsoleWritef(kWritePlain, "COMMAND: elapsed seconds: %g\n", SecondsSince(started));
    // The lowest bit of Notices says that the session's properties changed. They are read again
    // before the fetch, which formats by the pictures in netinfo.
    if (ca.Notices & 1) {
      engapica ni{};
      ni.Receipt = s.Receipt;
      EngApiNetinfo(&ni, &s.netinfo);
    }
    // 0 means there is no result set and no query to end. A negative row count is unknown and
    // prints nothing.
    if (rc == 0) {
      if (ca.nRows == 1) {
        ConsoleWritef(kWritePlain, "%lld row affected\n", static_cast<long long>(ca.nRows));
      } else if (ca.nRows >= 0) {
        ConsoleWritef(kWritePlain, "%lld rows affected\n", static_cast<long long>(ca.nRows));
      }
      gExporting = false;
      return 0;
    }
    if (ca.nRows == 1) {
      ConsoleWritef(kWritePlain, "%lld row selected\n", static_cast<long long>(ca.nRows));
    } else if (ca.nRows >= 0) {
      ConsoleWritef(kWritePlain, "%lld rows selected\n", static_cast<long long>(ca.nRows));
    }
    auto queryId = static_cast<uint32_t>(rc);
    // The sample positions are computed from the total, so an unknown one rules sampling out. The
    // query is already open and has to be ended here.
    if (kind == 1 && ca.nRows < 0) {
      ConsoleWrite(nullptr, "Cannot perform operation when resulset size is unknown.", -1, kWriteError, kResultAnsi);
      SetExitStatus(8);
      QueryEnd(index, queryId);
      gExporting = false;
      return 0;
    }
    // The query stays open; ExportCommand stores its id in the cursor for later fetches.
    if (kind == 3) {
      gExporting = false;
      return rc;
    }
    // A count of -1 is unknown and not empty, so it is fetched; only a known 0, or quiet mode,
    // skips the rows.
    if (ca.nRows != 0 && !gConsole.quiet) {
      int32_t intervals = rows > 0 ? rows : 100;
      result = FetchRows(index, queryId, kind, ca.nColumns, ca.nRows, intervals, repeat != 0, nullptr, 0, started);
    }
    QueryEnd(index, queryId);
  }
  if (gConsole.measure)
    ConsoleWritef(kWritePlain, "ENTIRE STATEMENT: elapsed seconds: %g\n", SecondsSince(started));
  gExporting = false;
  return result;
}

// ---------------------------------------------------------------- commands
int32_t ReadQuotedText(const char* text, int32_t* pos, std::string* out) {
  // On 0 and -1 *pos is unchanged, so the caller can try another reading at the same place.
  char q = text[*pos];
  if (q != '\'' && q != '"') return 0;
  out->clear();
  int32_t p = *pos + 1;
  for (;;) {
    if (!text[p]) return -1;
    if (text[p] == q) {
      // 'it''s' yields it's. The other kind of quote inside the text is an ordinary character.
      if (text[p + 1] == q) {
        out->push_back(q);
        p += 2;
        continue;
      }
      ++p;
      break;
    }
    out->push_back(text[p++]);
  }
  *pos = p;
  return 1;
}

namespace {

void SkipBlanks(const char* text, int32_t* pos) {
  while (text[*pos] == ' ' || text[*pos] == '\t' || text[*pos] == '\r' || text[*pos] == '\n') ++*pos;
}

// A quoted text after blanks at *pos; *quote: its quote character.
int32_t Quoted(const char* text, int32_t* pos, std::string* out, char* quote = nullptr) {
  SkipBlanks(text, pos);
  // Set whatever character stands there, so it means something only when the result is 1.
  if (quote) *quote = text[*pos];
  return ReadQuotedText(text, pos, out);
}

// A word at *pos (letters, digits, '_'), upper-cased.
bool Word(const char* text, int32_t* pos, std::string* out) {
  SkipBlanks(text, pos);
  out->clear();
  int32_t p = *pos;
  // '$' and '#' belong to a word as well. The casts are needed because isalnum and toupper are
  // undefined for negative char values.
  while (std::isalnum(static_cast<unsigned char>(text[p])) || text[p] == '_' || text[p] == '$' || text[p] == '#')
    out->push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[p++]))));
  if (out->empty()) return false;
  *pos = p;
  return true;
}

bool Keyword(const char* text, int32_t* pos, const char* word) {
  // Works on a copy of the position: a word that does not match is not consumed, which lets
  // ExportCommand try CSV and then ESCAPE. word must be given in upper case.
  int32_t p = *pos;
  std::string w;
  if (!Word(text, &p, &w) || w != word) return false;
  *pos = p;
  return true;
}

bool AtCommandEnd(const char* text, int32_t pos) {
  char token[kCliTokenTextSize];
  // Reads a token ahead on a copy, so the caller's position does not move.
  int32_t p = pos;
  return CliSqlNextToken(token, text, &p) == kCliTokenEnd;
}

// One export character: 'c', '' (0) or '\xHH'; false on a syntax error.
bool ExportCharacter(const char* text, int32_t* pos, unsigned char* out) {
  std::string v;
  char quote = 0;
  // Only single quotes are accepted; '' turns the character off by giving 0.
  if (Quoted(text, pos, &v, &quote) != 1 || quote != '\'') return false;
  if (v.empty()) {
    *out = 0;
    return true;
  }
  if (v.size() == 1) {
    *out = static_cast<unsigned char>(v[0]);
    return *out <= 127;
  }
  // The four characters \x0A are read as hexadecimal 0A and give 10; values above 127 are refused,
  // as for a plain character.
  if (v.size() == 4 && v[0] == '\\' && (v[1] == 'x' || v[1] == 'X') && std::isxdigit(static_cast<unsigned char>(v[2])) &&
      std::isxdigit(static_cast<unsigned char>(v[3]))) {
    unsigned long x = std::strtoul(v.substr(2).c_str(), nullptr, 16);
    *out = static_cast<unsigned char>(x);
    return x <= 127;
  }
  return false;
}

enum DestinationKind { kDestNone, kDestDescriptor, kDestPipe, kDestFile, kDestCursor };
struct Destination {
  // kind tells which field counts: descriptor for |n, name for a pipe, a file or a cursor.
  DestinationKind kind = kDestNone;
  int64_t descriptor = -1;
  std::string name;
};

// |n, |'pipe', 'file' or a cursor name (when allowed); false on a syntax error.
bool ReadDestination(const char* text, int32_t* pos, Destination* d, bool cursors) {
  SkipBlanks(text, pos);
  if (text[*pos] == '|') {
    ++*pos;
    SkipBlanks(text, pos);
    int32_t r = Quoted(text, pos, &d->name);
    if (r < 0) return false;
    if (r == 1) {
      d->kind = kDestPipe;
      return !d->name.empty();
    }
    int32_t p = *pos;
    while (std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
    // At least one digit and at most nine, so the number cannot overflow; OpenDestination checks
    // the range.
    if (p == *pos || p - *pos > 9) return false;
    d->descriptor = std::strtoll(text + *pos, nullptr, 10);
    d->kind = kDestDescriptor;
    *pos = p;
    return true;
  }
  char quote = 0;
  int32_t r = Quoted(text, pos, &d->name, &quote);
  if (r < 0) return false;
  if (r == 1) {
    // The quote decides the meaning: 'x' is a file, "x" a cursor. FetchCommand passes cursors as
    // false, so there a cursor name is a syntax error.
    if (quote == '\'') {
      d->kind = kDestFile;
      return !d->name.empty();
    }
    if (!cursors) return false;
    d->kind = kDestCursor;
    // 128 bytes and the NUL just fill ConsoleCursor's name.
    return !d->name.empty() && d->name.size() <= 128;
  }
  if (!cursors || !Word(text, pos, &d->name) || d->name.size() > 128) return false;
  d->kind = kDestCursor;
  return true;
}

// The comparison is exact. Word upper-cases an unquoted name, so a cursor declared as c1 is found
// as C1 or c1, but not as "c1". The pointer leads into the session's own table.
ConsoleCursor* FindCursor(int32_t session, const std::string& name) {
  for (ConsoleCursor& c : gSessions[session].cursors)
    if (c.name[0] && name == c.name) return &c;
  return nullptr;
}

// Opens the destination into gExport; false when it cannot be opened
// (reported, status 5 unless a status is already set).
bool OpenDestination(const Destination& d, bool export_) {
  ClearExport();
  switch (d.kind) {
    case kDestDescriptor: {
      // An export checks with F_GETFD that the descriptor is really open before the statement is
      // run.
      bool ok = export_ ? d.descriptor >= 1 && d.descriptor <= 255 && ::fcntl(static_cast<int>(d.descriptor), F_GETFD) != -1
                        : d.descriptor >= 0 && d.descriptor <= 255;
      if (!ok) break;
      gExport.descriptor = static_cast<int32_t>(d.descriptor);
      return true;
    }
    case kDestPipe:
      // Only makes or checks the FIFO. The wait for a reader comes with the first flush, after the
      // statement has been executed.
      if (PipeCreate(&gPipe, d.name.c_str()) < 0) {
        ClientError(-702, d.name.c_str());
        break;
      }
      gExport.pipe = true;
      std::snprintf(gExport.path, sizeof gExport.path, "%s", gPipe.name);
      return true;
    case kDestFile: {
      struct stat st;
      // Must come before the open, which creates the file; CloseDestination relies on it to remove
      // only files that were not there before.
      gExport.fileExisted = ::stat(d.name.c_str(), &st) == 0;
      int fd = ::open(d.name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0) break;
      gExport.fileFd = fd;
      std::snprintf(gExport.path, sizeof gExport.path, "%.259s", d.name.c_str());
      return true;
    }
    default: break;
  }
  Message("Cannot open export destination", 5);
  return false;
}

// Needs gExport and gExportWritten as the export left them, so it runs before ClearExport. A
// descriptor given as |n is not closed, since the console did not open it.
void CloseDestination(bool failed) {
  if (gExport.pipe) PipeClose(&gPipe);
  if (gExport.fileFd >= 0) {
    ::close(gExport.fileFd);
    // A file that the console created is removed if the export failed or wrote nothing; one that
    // existed before stays.
    if (!gExport.fileExisted && (failed || gExportWritten == 0)) ::unlink(gExport.path);
  }
  gExport.fileFd = -1;
  gExport.pipe = false;
}

const char* const kExportHelp =
    "INFO:  Create a flat or CSV file.  If the destination is a cursor, EXPORT\n"
    "       executes the sql statement and FETCH must be used to redirect the data\n"
    "       from the cursor into a flat file.\n\n"
    "USAGE: EXPORT {<sql>} INTO { |<pipe> | '<file>' | <cursor> }\n"
    "       { ESCAPE | CSV } [ '<c1>' '<c2>' '<c3>' '<c4> ]'\n\n"
    "WHERE: - sql is an sql statement stored between curly brackets.\n"
    "       - pipe is a number from 0 to 255 inclusively.\n"
    "       - file is a file name enclosed in single quotes.\n"
    "       - cursor is a cursor defined with .declare.\n"
    "       - c1 is an escape character, or litteral qualifier for CSV.\n"
    "       - c2 is a column separator character.\n"
    "       - c3 is a row separator character.\n"
    "       - c4 is a null indicator character.\n\n"
    "NOTES: c1, c2, c3 and c4 can be represented by a ascii character, example ' '\n"
    "       for a white space, or in hexadecimal.  For example '\\x20' for a white\n"
    "       space.  Their decimal value must be between 0 and 127 inclusive.  The\n"
    "       default values for c1, c2, c3 and c4 for ESCAPE are respectively '\\',\n"
    "       ',', '\\x0A' and '\\x7F', and for CSV they are '\"', ',', '\\x0A', ''.\n\n"
    "EXAMPLES:\n"
    "       SQL:1> .export {select * from a} into 'a.txt' escape '\\' '|' '\\x0A' '-'\n"
    "       SQL:2> .export {select * from b} into |1 escape\n"
    "       SQL:3> .declare cursor\n"
    "       SQL:4> .export {select * from c} into cursor CSV\n"
    "       SQL:5> .fetch 100 rows from cursor into 'c-1.txt'\n"
    "       SQL:6> .fetch 100 rows from cursor into 'c-2.txt'\n"
    "       SQL:7> .fetch 100 rows from cursor into |1\n"
    "       SQL:8> .close cursor\n\n";

void ExportSyntaxError() {
  ConsoleWrite(nullptr, "Syntax error in EXPORT command.\n\n", -1, kWriteError, kResultAnsi);
  SetExitStatus(6);
  ConsoleWrite(nullptr, kExportHelp, -1, kWritePlain, kResultAnsi);
}

// A cursor name argument: 1 read, 0 invalid (reported).
int32_t CursorName(const char* text, int32_t* pos, std::string* name, const char* usage) {
  SkipBlanks(text, pos);
  char quote = 0;
  int32_t r = Quoted(text, pos, name, &quote);
  // No quote at that place: the name is read as a plain word, and an empty result is refused
  // below.
  if (r == 0 && !Word(text, pos, name)) name->clear();
  if (r < 0 || name->empty() || name->size() > 128 || (r == 1 && quote != '"' && quote != '\'')) {
    Message("Invalid cursor name", 6);
    return 0;
  }
  if (!AtCommandEnd(text, *pos)) {
    ConsoleWrite(nullptr, usage, -1, kWriteUsage, kResultAnsi);
    SetExitStatus(6);
    return 0;
  }
  return 1;
}

}  // namespace

void ExportCommand(const char* text, int32_t pos) {
  int32_t p = pos;
  // BULK may be given or left out; it changes nothing here.
  Keyword(text, &p, "BULK");
  SkipBlanks(text, &p);
  if (text[p] != '{') return ExportSyntaxError();
  ++p;
  SkipBlanks(text, &p);
  // The statement runs up to the first '}' after the opening bracket, which is where parsing of
  // INTO goes on.
  const char* close = std::strchr(text + p, '}');
  if (!close) return ExportSyntaxError();
  std::string statement(text + p, static_cast<size_t>(close - (text + p)));
  p = static_cast<int32_t>(close - text) + 1;
  if (!Keyword(text, &p, "INTO")) return ExportSyntaxError();
  Destination d;
  if (!ReadDestination(text, &p, &d, true)) return ExportSyntaxError();
  // Kept apart from gExport, because OpenDestination clears gExport; the values are copied over
  // after that.
  ExportSettings chosen{};
  if (Keyword(text, &p, "CSV")) {
    chosen.mode = kExportCsv;
    chosen.c1 = '"';
    chosen.c2 = ',';
    chosen.c3 = '\n';
    chosen.c4 = 0;
  } else if (Keyword(text, &p, "ESCAPE")) {
    chosen.mode = kExportEscape;
    chosen.c1 = '\\';
    chosen.c2 = ',';
    chosen.c3 = '\n';
    chosen.c4 = 0x7F;
  } else {
    return ExportSyntaxError();
  }
  SkipBlanks(text, &p);
  // The characters are given all four or not at all; they replace the defaults of the chosen mode.
  if (text[p] == '\'') {
    unsigned char c[4];
    for (unsigned char& ch : c)
      if (!ExportCharacter(text, &p, &ch)) return ExportSyntaxError();
    chosen.c1 = c[0];
    chosen.c2 = c[1];
    chosen.c3 = c[2];
    chosen.c4 = c[3];
  }
  // The whole command is checked before a destination is opened, so a syntax error neither creates
  // nor empties a file.
  if (!AtCommandEnd(text, p)) return ExportSyntaxError();
  int32_t session = gConsole.current;
  ConsoleCursor* cursor = nullptr;
  if (d.kind == kDestCursor) {
    cursor = FindCursor(session, d.name);
    if (!cursor) return Message("Unknown cursor name", 6);
    // Exporting into a cursor again replaces its query, and the old one is ended first. Without a
    // login there is nothing to end it on.
    if (cursor->queryId != 0 && gSessions[session].Receipt != 0) QueryEnd(session, cursor->queryId);
    cursor->queryId = 0;
    ClearExport();
  } else if (!OpenDestination(d, true)) {
    return;
  }
  gExport.mode = chosen.mode;
  gExport.c1 = chosen.c1;
  gExport.c2 = chosen.c2;
  gExport.c3 = chosen.c3;
  gExport.c4 = chosen.c4;
  gExporting = true;
  gExportFailed = false;
  gExportWritten = 0;
  int32_t rc = ExecuteStatement(session, statement.c_str(), cursor ? 3 : 2, 0, 0);
  gExporting = false;
  if (cursor) {
    // An id is positive; after an error or a statement without rows the cursor holds 0, which
    // FetchCommand answers with "Cursor not ready for export".
    cursor->queryId = rc > 0 ? static_cast<uint32_t>(rc) : 0;
    // The mode and the four characters are kept for the fetches, which choose their own
    // destination.
    cursor->settings = gExport;
    cursor->nextRow = 0;
    ClearExport();
    return;
  }
  CloseDestination(rc < 0 || gExportFailed);
  ClearExport();
}

void FetchCommand(const char* text, int32_t pos) {
  static const char* kUsage = "FETCH <rows> ROWS FROM <cursor> INTO [ |pipe | 'file' ];";
  auto usage = [] {
    ConsoleWrite(nullptr, kUsage, -1, kWriteUsage, kResultAnsi);
    SetExitStatus(6);
  };
  int32_t p = pos;
  SkipBlanks(text, &p);
  int32_t q = p;
  while (std::isdigit(static_cast<unsigned char>(text[q]))) ++q;
  if (q == p) return usage();
  int64_t rows = 0;
  std::string digits(text + p, static_cast<size_t>(q - p));
  // Too many digits become a number that the range test below is sure to refuse.
  if (digits.size() > 12 || !CliParseInt64(&rows, digits.c_str())) rows = INT64_MAX;
  p = q;
  // The limit is 2^30, so the count fits the int32_t in which ExecuteStatement takes it.
  if (rows < 1 || rows > 1073741824) return Message("Maximum row number is 1 billion", 6);
  std::string cursorName;
  if (!Keyword(text, &p, "ROWS") || !Keyword(text, &p, "FROM")) return usage();
  SkipBlanks(text, &p);
  char quote = 0;
  int32_t r = Quoted(text, &p, &cursorName, &quote);
  if (r < 0 || (r == 0 && !Word(text, &p, &cursorName))) return usage();
  Destination d;
  if (!Keyword(text, &p, "INTO") || !ReadDestination(text, &p, &d, false) || !AtCommandEnd(text, p)) return usage();
  int32_t session = gConsole.current;
  ConsoleCursor* cursor = FindCursor(session, cursorName);
  if (!cursor) return Message("Unknown cursor name", 6);
  if (cursor->queryId == 0) return Message("Cursor not ready for export", 5);
  if (gSessions[session].Receipt == 0) return Message("Session not active", 0);
  if (!OpenDestination(d, false)) return;
  // Copied one by one, as the destination that was just opened in gExport must stay.
  gExport.mode = cursor->settings.mode;
  gExport.c1 = cursor->settings.c1;
  gExport.c2 = cursor->settings.c2;
  gExport.c3 = cursor->settings.c3;
  gExport.c4 = cursor->settings.c4;
  gExporting = true;
  gExportFailed = false;
  gExportWritten = 0;
  // Kind 4 does not look at the statement text, so null is passed. The slot number is the cursor's
  // distance from the start of the session's table.
  int32_t rc = ExecuteStatement(session, nullptr, 4, static_cast<int32_t>(cursor - gSessions[session].cursors),
                                static_cast<int32_t>(rows));
  gExporting = false;
  CloseDestination(rc < 0 || gExportFailed);
  ClearExport();
}

void DeclareCommand(const char* text, int32_t pos) {
  std::string name;
  if (!CursorName(text, &pos, &name, "DECLARE <cursor name> ;")) return;
  ConsoleSession& s = gSessions[gConsole.current];
  if (FindCursor(gConsole.current, name)) return Message("Cursor already declared", 6);
  for (ConsoleCursor& c : s.cursors) {
    if (c.name[0]) continue;
    // A query id of 0 marks the cursor as declared but not yet filled by an export.
    std::memset(&c, 0, sizeof c);
    std::snprintf(c.name, sizeof c.name, "%s", name.c_str());
    return;
  }
  Message("Enough cursors already declared", 6);
}

void CloseCommand(const char* text, int32_t pos) {
  std::string name;
  if (!CursorName(text, &pos, &name, "CLOSE <cursor name> ;")) return;
  ConsoleCursor* c = FindCursor(gConsole.current, name);
  if (!c) return Message("Unknown cursor name", 6);
  if (c->queryId != 0 && gSessions[gConsole.current].Receipt != 0) QueryEnd(gConsole.current, c->queryId);
  // The empty name makes the slot free for the next .declare.
  std::memset(c, 0, sizeof *c);
}

void PrepareFetchCommand(const char* text, int32_t pos) {
  std::string name;
  if (!CursorName(text, &pos, &name, "PREPAREFETCH <cursor name> ;")) return;
  int32_t index = gConsole.current;
  ConsoleSession& s = gSessions[index];
  ConsoleCursor* c = FindCursor(index, name);
  if (!c) return Message("Unknown cursor name", 6);
  if (s.Receipt == 0) return Message("Session not active", 0);
  const NETINFO& n = s.netinfo;
  bool prepared = n.ServerType == CORVANE_SERVER_QEL &&
                  (n.ServerVersion[0] > 2 ||
                   (n.ServerVersion[0] == 2 && n.ServerVersion[1] == 5 && n.ServerVersion[2] > 2001));
  // A server that is not asked to prepare still gets the closing line, so the output ends alike in
  // both cases.
  if (!prepared) {
    ConsoleWrite(nullptr, "Cursor ready.\n", -1, kWritePlain, kResultAnsi);
    return;
  }
  engapica ca{};
  ca.Receipt = s.Receipt;
  if (gConsole.maxrows > 0) ca.MaxRows = gConsole.maxrows;
  if (EngApiPrepareFetch(&ca, c->queryId) < 0) return ReportApiError(&ca, &s);
  int64_t preparedRows = ca.nRows;
  int32_t columns = 0;
  int64_t rowSize = 0, suggested = 0;
  // With 0 rows nothing is described, and the summary shows no column count and a row size of 0.
  if (preparedRows != 0) {
    std::vector<char> one(SQLDASIZE(1), 0);
    auto* probe = reinterpret_cast<sqlda*>(one.data());
    probe->sqln = 1;
    engapica dc{};
    dc.Receipt = s.Receipt;
    if (EngApiDescribeColumns(&dc, c->queryId, probe) < 0) return ReportApiError(&dc, &s);
    columns = std::max(dc.nColumns, probe->sqld);
    std::vector<char> all;
    try {
      all.assign(SQLDASIZE(columns), 0);
    } catch (...) {
      return Message("Memory allocation error", 7);
    }
    auto* area = reinterpret_cast<sqlda*>(all.data());
    area->sqln = columns;
    dc = engapica{};
    dc.Receipt = s.Receipt;
    if (EngApiDescribeColumns(&dc, c->queryId, area) < 0) return ReportApiError(&dc, &s);
    NETINFO& pictures = s.netinfo;
    for (int32_t i = 0; i < columns && i < area->sqld; ++i) {
      const sqlvar& v = area->sqlvar[i];
      int64_t size = 0;
      switch (v.sqltype) {
        case CORVANE_TYPE_NULL: size = 1; break;
        case CORVANE_TYPE_SMALLINT: size = 6; break;
        case CORVANE_TYPE_INTEGER: size = 11; break;
        case CORVANE_TYPE_DOUBLE: size = 22; break;
        case CORVANE_TYPE_TIMESTAMP: size = 26; break;
        case CORVANE_TYPE_REAL: size = 13; break;
        case CORVANE_TYPE_BIGINT: size = 19; break;
        case CORVANE_TYPE_QELTIMESTAMP: size = 32; break;
        case CORVANE_TYPE_DATE: size = CliDatePictureWidth(&pictures.stDatePicture); break;
        case CORVANE_TYPE_TIME: size = CliTimePictureWidth(&pictures.stTimePicture); break;
        case CORVANE_TYPE_DECIMAL:
          size = CliDecimalPictureWidth(&pictures.stDecimalPicture, (v.sqllen >> 8) & 0xFF, v.sqllen & 0xFF);
          break;
        case CORVANE_TYPE_CHAR: case CORVANE_TYPE_VARCHAR: case CORVANE_TYPE_BLOB: case CORVANE_TYPE_CLOB:
        case CORVANE_TYPE_UDCLOB: size = v.sqllen; break;
        case CORVANE_TYPE_VARBINARY: size = gConsole.hex ? v.sqllen * 2 : v.sqllen; break;
        default:
          Message("internal error: invalid datatype", 9);
          return;
      }
      size = std::max<int64_t>(size, 1);
      // A null prints the null text, so the larger of the two lengths counts, and one byte is
      // added: an INTEGER with a null text of 4 bytes gives 11 + 1 = 12.
      size = std::max<int64_t>(size, static_cast<int64_t>(gConsole.nullText.size())) + 1;
      if (v.sqltype == CORVANE_TYPE_CHAR || v.sqltype == CORVANE_TYPE_VARCHAR)
        size = (n.bUTF8 ? size : size * 4) * 2 + 2;
      rowSize += size;
    }
    suggested = std::max(dc.nRows, preparedRows);
  }
  if (columns > 0) ConsoleWritef(kWritePlain, "nColumns=%ld\n", static_cast<long>(columns));
  // A negative count is unknown and is left out; 0 is printed.
  if (preparedRows >= 0) ConsoleWritef(kWritePlain, "nRows=%lld\n", static_cast<long long>(preparedRows));
  if (suggested > 0) ConsoleWritef(kWritePlain, "nSuggestedFetchRows=%lld\n", static_cast<long long>(suggested));
  ConsoleWritef(kWritePlain, "RowSize=%ld\n", static_cast<long>(rowSize < 0 ? 0 : rowSize));
  ConsoleWrite(nullptr, "Cursor ready.\n", -1, kWritePlain, kResultAnsi);
}
