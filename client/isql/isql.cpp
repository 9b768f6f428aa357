// The console's core: output path, sessions and logins, the statement reader,
// statement execution and the Ctrl-C handling.
#include "client/isql/isql.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

ConsoleSettings gConsole;
ConsoleSession gSessions[kIsqlSessions];
int32_t gReaderBlockScan = kBlockScanWidest;

namespace {

constexpr int32_t kUtf8 = 1;
constexpr int32_t kAnsi = 2;
constexpr int32_t kUtf16 = 3;
constexpr int32_t kOem = 4;
constexpr int32_t kConsole = 5;

std::string gStatement;

// Converts between two encodings; an unconvertible text comes back as it was
// (ok false) so that output never disappears.
std::string Convert(const char* text, int32_t length, int32_t from, int32_t to, bool* ok = nullptr) {
  if (ok) *ok = true;
  int32_t f = CliResolveEncoding(from), t = CliResolveEncoding(to);
  if (f == t && f != kUtf16) return std::string(text, static_cast<size_t>(length));
  std::string out(static_cast<size_t>(length) * 4 + 16, '\0');
  int32_t written = 0;
  int32_t n = CliConvertEncoding(nullptr, out.data(), static_cast<int32_t>(out.size()), &written, to, text, length,
                                 nullptr, from, nullptr, 0);
  if (n < 0) {
    if (ok) *ok = false;
    return std::string(text, static_cast<size_t>(length));
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

bool IsAscii(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

void WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Standard output not on a terminal is gathered and written in large pieces;
// ConsoleFlush empties it wherever the user or another process may look.
std::string gOutBuffer;

void Record(const char* text, int32_t length, int32_t encoding) {
  if (!gConsole.output) return;
  if (gConsole.recordingFd < 0) {
    gConsole.recordingFd = ::open(gConsole.recordingName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (gConsole.recordingFd < 0) return;
  }
  WriteAll(gConsole.recordingFd, Convert(text, length, encoding, kUtf8));
}

// ---------------------------------------------------------------- cancel state
CliMutex gCancelMutex;
int32_t gCancelRequested = 0;
int32_t gRunning = 0;  // 1 login, 2 command, 3 fetch
bool gChildRunning = false;
// The cancel thread of the running command: joined when the command ends, so
// that it never outlives the command (nor the library at the program's end).
CliHandle gCancelThread = nullptr;
bool gSignalThreadStarted = false;

// The terminal's settings while hidden input has them changed.
struct termios gSavedTerminal;
volatile sig_atomic_t gTerminalChanged = 0;

void RestoreTerminal() {
  if (gTerminalChanged) {
    tcsetattr(0, TCSANOW, &gSavedTerminal);
    gTerminalChanged = 0;
  }
}

uint32_t CancelThread(void*) {
  CliMutexLock(&gCancelMutex);
  bool login = gRunning == 1;
  engapica ca{};
  ca.Receipt = gSessions[gConsole.current].Receipt;
  CliMutexUnlock(&gCancelMutex);
  if (!login && ca.Receipt != 0) EngApiCancel(&ca, static_cast<uint32_t>(-1));
  CliThreadExit(0);
}

void* SignalThread(void*) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    CliMutexLock(&gCancelMutex);
    if (gChildRunning) {
      CliMutexUnlock(&gCancelMutex);
      continue;
    }
    if (gRunning != 0 && !gCancelRequested) {
      gCancelRequested = 1;
      if (gRunning == 2) {
        CliThreadStart(CancelThread, nullptr, &gCancelThread);
      }
      CliMutexUnlock(&gCancelMutex);
      continue;
    }
    int32_t status = gConsole.exitStatus;
    CliMutexUnlock(&gCancelMutex);
    RestoreTerminal();
    _exit(status);
  }
  return nullptr;
}

bool ReadByte(ConsoleInput* input, char* c) {
  if (input->bufPos >= input->bufLen) {
    if (input->atEnd) return false;
    ssize_t n;
    do {
      n = ::read(input->fd, input->buffer, sizeof input->buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      input->atEnd = true;
      return false;
    }
    input->bufPos = 0;
    input->bufLen = static_cast<int32_t>(n);
  }
  *c = input->buffer[input->bufPos++];
  return true;
}

// One raw line with its line end (UTF-16: two-byte units up to 0A 00);
// false at end of input with nothing read.
bool ReadRawLine(ConsoleInput* input, std::string* line, bool* hadEnd) {
  line->clear();
  *hadEnd = false;
  size_t carried = 0;
  if (!input->carry.empty()) {
    line->swap(input->carry);
    input->carry.clear();
    carried = line->size();
  }
  bool wide = input->encoding == kUtf16;
  // The carried bytes may already hold a line end.
  for (size_t i = 0; i < carried; i += wide ? 2 : 1) {
    if ((*line)[i] == '\n' && (!wide || (i + 1 < carried && (*line)[i + 1] == 0))) {
      size_t end = i + (wide ? 2 : 1);
      input->carry = line->substr(end);
      line->resize(end);
      *hadEnd = true;
      return true;
    }
  }
  if (input->bufPos < input->bufLen && !wide) {
    // Fast path: take the rest of the line from the buffer at once.
    for (;;) {
      const char* start = input->buffer + input->bufPos;
      int32_t avail = input->bufLen - input->bufPos;
      const void* nl = std::memchr(start, '\n', static_cast<size_t>(avail));
      if (nl) {
        int32_t n = static_cast<int32_t>(static_cast<const char*>(nl) - start) + 1;
        line->append(start, static_cast<size_t>(n));
        input->bufPos += n;
        *hadEnd = true;
        return true;
      }
      line->append(start, static_cast<size_t>(avail));
      input->bufPos = input->bufLen;
      char c;
      if (!ReadByte(input, &c)) return !line->empty();
      line->push_back(c);
      if (c == '\n') {
        *hadEnd = true;
        return true;
      }
    }
  }
  char c;
  while (ReadByte(input, &c)) {
    line->push_back(c);
    size_t n = line->size();
    if (!wide ? c == '\n' : n % 2 == 0 && (*line)[n - 2] == '\n' && (*line)[n - 1] == 0) {
      *hadEnd = true;
      return true;
    }
  }
  return !line->empty();
}

ConsoleInput* gStdin = nullptr;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool StartsWithWord(const std::string& s, size_t at, const char* word) {
  size_t n = std::strlen(word);
  if (s.size() - at < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(s[at + i])) != word[i]) return false;
  return at + n == s.size() || !std::isalnum(static_cast<unsigned char>(s[at + n]));
}

// The echo and recording of a line: a console connect's password and the
// passwords of the statements CliMaskPasswordLiterals knows become "******".
std::string MaskedLine(const std::string& line) {
  std::string masked = CliMaskPasswordLiterals(line.c_str());
  size_t at = 0;
  while (at < masked.size() && IsBlank(masked[at])) ++at;
  if (StartsWithWord(masked, at, ".SESS")) {
    at += 5;
    while (at < masked.size() && IsBlank(masked[at])) ++at;
  }
  if (!StartsWithWord(masked, at, "CONNECT")) return masked;
  // connect connection database user[/password] [/]password
  std::string out = masked.substr(0, at);
  size_t pos = at;
  int arg = 0;
  while (pos < masked.size()) {
    if (IsBlank(masked[pos]) || masked[pos] == ';') {
      out.push_back(masked[pos++]);
      continue;
    }
    size_t start = pos;
    char quote = 0;
    while (pos < masked.size()) {
      char c = masked[pos];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (IsBlank(c) || c == ';') {
        break;
      }
      ++pos;
    }
    std::string word = masked.substr(start, pos - start);
    if (arg == 3) {
      size_t slash = word.find('/');
      if (slash != std::string::npos && slash + 1 < word.size()) word = word.substr(0, slash + 1) + "******";
    } else if (arg >= 4) {
      word = word[0] == '/' ? "/******" : "******";
    }
    out += word;
    ++arg;
  }
  return out;
}

// Scanner state of the statement being read, carried across its lines.
struct ScanState {
  bool started = false;
  bool dot = false;
  bool nulls = false;
  int32_t braces = 0;
  char quote = 0;
  int32_t depth = 0;       // nested block comments
  bool keepBlock = false;  // the open block comment is a hint, kept
  bool lineComment = false;
  bool keepLine = false;
  size_t lineEnds = 0;  // the line ends the block scan went past
};

// Bytes that the scanner must look at once a statement has begun; the rest
// is copied in bulk.
struct ByteClass {
  bool plain[256];   // outside quotes and comments
  ByteClass() {
    for (bool& b : plain) b = false;
    for (unsigned char c : {'\r', '\n', '-', '/', '\'', '"', '{', '}', ';'}) plain[c] = true;
  }
};
const ByteClass kByteClass;

#if defined(__SSE2__)
// Index of the first byte from `at` that is one of a or b (or n).
size_t FindEither(const char* p, size_t at, size_t n, char a, char b) {
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  while (at + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
    if (mask) return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    at += 16;
  }
  while (at < n && p[at] != a && p[at] != b) ++at;
  return at;
}
// Index of the first byte from `at` that the scanner must look at (or n).
size_t FindSpecial(const char* p, size_t at, size_t n) {
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), minus = _mm_set1_epi8('-'),
                slash = _mm_set1_epi8('/'), q1 = _mm_set1_epi8('\''), q2 = _mm_set1_epi8('"'),
                open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}'), semi = _mm_set1_epi8(';');
  while (at + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                             _mm_or_si128(_mm_cmpeq_epi8(v, minus), _mm_cmpeq_epi8(v, slash)));
    m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, q1), _mm_cmpeq_epi8(v, q2)));
    m = _mm_or_si128(m, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)),
                                     _mm_cmpeq_epi8(v, semi)));
    int mask = _mm_movemask_epi8(m);
    if (mask) return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    at += 16;
  }
  while (at < n && !kByteClass.plain[static_cast<unsigned char>(p[at])]) ++at;
  return at;
}

// One bit per byte of a 64-byte block: the two quote kinds, the bytes
// that matter outside quotes only (';', '-', '/', braces), and those that
// matter anywhere (CR, LF).
struct BlockBits {
  uint64_t single, dual, outside, anywhere;
};

inline void ClassifyBlock(const char* p, BlockBits* b) {
  // '-' | 2 and '/' | 2 are '/', ';' | 0x40 and '{' | 0x40 are '{', and no other byte.
  const __m128i q1 = _mm_set1_epi8('\''), q2 = _mm_set1_epi8('"'), two = _mm_set1_epi8(2),
                slash = _mm_set1_epi8('/'), bit6 = _mm_set1_epi8(0x40), open = _mm_set1_epi8('{'),
                close = _mm_set1_epi8('}'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  // Locals, not *b: p may alias it, which would keep every step in memory.
  uint64_t single = 0, dual = 0, outside = 0, anywhere = 0;
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    auto bits = [k](__m128i m) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m))) << (16 * k);
    };
    single |= bits(_mm_cmpeq_epi8(v, q1));
    dual |= bits(_mm_cmpeq_epi8(v, q2));
    outside |= bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, two), slash),
                                              _mm_cmpeq_epi8(_mm_or_si128(v, bit6), open)),
                                 _mm_cmpeq_epi8(v, close)));
    anywhere |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
  }
  *b = BlockBits{single, dual, outside, anywhere};
}

// The same with 32-byte vectors where the processor has them.
__attribute__((target("avx2"))) inline uint64_t Bits32(__m256i m, int k) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m))) << (32 * k);
}
__attribute__((target("avx2"))) inline void ClassifyBlockAvx2(const char* p, BlockBits* b) {
  const __m256i q1 = _mm256_set1_epi8('\''), q2 = _mm256_set1_epi8('"'), two = _mm256_set1_epi8(2),
                slash = _mm256_set1_epi8('/'), bit6 = _mm256_set1_epi8(0x40), open = _mm256_set1_epi8('{'),
                close = _mm256_set1_epi8('}'), cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
  uint64_t single = 0, dual = 0, outside = 0, anywhere = 0;
  for (int k = 0; k < 2; ++k) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    single |= Bits32(_mm256_cmpeq_epi8(v, q1), k);
    dual |= Bits32(_mm256_cmpeq_epi8(v, q2), k);
    outside |= Bits32(_mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(v, two), slash),
                                                      _mm256_cmpeq_epi8(_mm256_or_si256(v, bit6), open)),
                                      _mm256_cmpeq_epi8(v, close)), k);
    anywhere |= Bits32(_mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, lf)), k);
  }
  *b = BlockBits{single, dual, outside, anywhere};
}

// And with 64-byte vectors, straight into bit masks.
__attribute__((target("avx512f,avx512bw"))) inline void ClassifyBlockAvx512(const char* p, BlockBits* b) {
  __m512i v = _mm512_loadu_si512(p);
  __mmask64 single = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\''));
  __mmask64 dual = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('"'));
  __mmask64 outside = _mm512_cmpeq_epi8_mask(_mm512_or_si512(v, _mm512_set1_epi8(2)), _mm512_set1_epi8('/')) |
                      _mm512_cmpeq_epi8_mask(_mm512_or_si512(v, _mm512_set1_epi8(0x40)), _mm512_set1_epi8('{')) |
                      _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('}'));
  __mmask64 anywhere = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r')) |
                       _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
  *b = BlockBits{single, dual, outside, anywhere};
}

// Bit i: the xor of bits 0..i, so the bytes from an opening quote up to
// (not including) its closing quote are set; a doubled quote toggles twice.
uint64_t PrefixXor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}
// The same as one carry-less multiplication by all ones.
__attribute__((target("pclmul"))) inline uint64_t PrefixXorClmul(uint64_t x) {
  __m128i v = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<int64_t>(x)), _mm_set1_epi8(-1), 0);
  return static_cast<uint64_t>(_mm_cvtsi128_si64(v));
}

// The common case of SQL text under way (begun, no comment, no braces open)
// a block of 64 bytes at a time: quote regions come from the quote bits, and
// only a ';' outside quotes, a comment start, a brace or a CR stops the
// block scan; the text up to there is copied at once. Anything rarer
// (both quote kinds in one block included) is left to the byte scanner from
// the returned *stop; *slowUntil: the end of a block it must take whole.
// True when a ';' ended the statement, *stop then just after it.
template <void (*Classify)(const char*, BlockBits*), uint64_t (*Prefix)(uint64_t)>
__attribute__((always_inline)) inline bool ScanBlocksWith(ScanState* st, const char* line, size_t from, size_t n,
                                                          size_t* stop, size_t* slowUntil) {
  std::string& out = gStatement;
  char quote = st->quote;
  // A line shorter than a block is padded with zero bytes, which hold none
  // of the bytes looked at (copied here, so that the loop calls nothing).
  char padded[64];
  if (n < 64) {
    std::memcpy(padded, line, n);
    std::memset(padded + n, 0, 64 - n);
  }
  for (size_t b = from; b < n; b += 64) {
    size_t len = n - b < 64 ? n - b : 64;
    BlockBits k;
    if (len == 64) {
      Classify(line + b, &k);
    } else {
      // A short last block: the 64 bytes that end the line (or the padded
      // line), shifted down so that the bytes before b fall out.
      Classify(n >= 64 ? line + n - 64 : padded, &k);
      unsigned shift = static_cast<unsigned>(n >= 64 ? 64 - len : b);
      k.single >>= shift;
      k.dual >>= shift;
      k.outside >>= shift;
      k.anywhere >>= shift;
    }
    char kind = quote ? quote : k.single ? '\'' : '"';
    // With one quote kind only (the open one, if any), its quote regions do
    // not wait for the quote carried in.
    uint64_t quotes = k.single | k.dual;
    bool other = quote == '\'' ? k.dual != 0 : quote == '"' ? k.single != 0 : k.single != 0 && k.dual != 0;
    uint64_t own = quotes;
    uint64_t limit = ~uint64_t{0};
    if (__builtin_expect(other, 0)) {
      // The quote kinds nest: this scan takes the block only up to its first quote.
      limit = (quotes & (0 - quotes)) - 1;
      own = 0;
    }
    uint64_t inside = Prefix(own) ^ (quote ? ~uint64_t{0} : 0);
    uint64_t events = ((k.outside & ~inside) | k.anywhere) & limit;
    while (events) {
      unsigned e = static_cast<unsigned>(__builtin_ctzll(events));
      events &= events - 1;
      size_t at = b + e;
      char c = line[at];
      if (c == '\n') {
        ++st->lineEnds;
        continue;
      }
      if (c == ';') {
        out.append(line + from, at + 1 - from);
        st->quote = 0;
        *stop = at + 1;
        return true;
      }
      if ((c == '-' || c == '/') && !(at + 1 < n && line[at + 1] == (c == '-' ? '-' : '*'))) continue;
      out.append(line + from, at - from);
      st->quote = (inside >> e) & 1 ? kind : 0;
      *stop = at;
      return false;
    }
    if (other) {
      size_t at = b + static_cast<size_t>(__builtin_ctzll(k.single | k.dual));
      out.append(line + from, at - from);
      st->quote = quote;
      *stop = at;
      *slowUntil = b + len;
      return false;
    }
    quote = (inside >> 63) & 1 ? kind : 0;
  }
  out.append(line + from, n - from);
  st->quote = quote;
  *stop = n;
  return false;
}

// Compiled twice so that the classification inlines into each.
inline bool ScanBlocksSse2(ScanState* st, const char* line, size_t from, size_t n, size_t* stop, size_t* slowUntil) {
  return ScanBlocksWith<ClassifyBlock, PrefixXor>(st, line, from, n, stop, slowUntil);
}
__attribute__((target("avx2,pclmul"))) inline bool ScanBlocksAvx2(ScanState* st, const char* line, size_t from, size_t n,
                                                    size_t* stop, size_t* slowUntil) {
  return ScanBlocksWith<ClassifyBlockAvx2, PrefixXorClmul>(st, line, from, n, stop, slowUntil);
}
__attribute__((target("avx512f,avx512bw,pclmul"))) inline bool ScanBlocksAvx512(ScanState* st, const char* line,
                                                                                size_t from, size_t n, size_t* stop,
                                                                                size_t* slowUntil) {
  return ScanBlocksWith<ClassifyBlockAvx512, PrefixXorClmul>(st, line, from, n, stop, slowUntil);
}
// The widest vectors of this processor, in bytes.
const int32_t kWidestVector = !__builtin_cpu_supports("pclmul")     ? 16
                              : __builtin_cpu_supports("avx512bw") ? 64
                              : __builtin_cpu_supports("avx2")     ? 32
                                                                    : 16;
// The vector width gReaderBlockScan asks for, as far as the processor has it.
int32_t VectorWidth() {
  int32_t asked = gReaderBlockScan == kBlockScanSse2 ? 16 : gReaderBlockScan == kBlockScanAvx2 ? 32 : 64;
  return asked < kWidestVector ? asked : kWidestVector;
}
bool ScanBlocks(ScanState* st, const char* line, size_t from, size_t n, size_t* stop, size_t* slowUntil) {
  int32_t width = VectorWidth();
  if (width == 64) return ScanBlocksAvx512(st, line, from, n, stop, slowUntil);
  if (width == 32) return ScanBlocksAvx2(st, line, from, n, stop, slowUntil);
  return ScanBlocksSse2(st, line, from, n, stop, slowUntil);
}
#else
size_t FindEither(const char* p, size_t at, size_t n, char a, char b) {
  while (at < n && p[at] != a && p[at] != b) ++at;
  return at;
}
size_t FindSpecial(const char* p, size_t at, size_t n) {
  while (at < n && !kByteClass.plain[static_cast<unsigned char>(p[at])]) ++at;
  return at;
}
#endif

// Scans line from `from` into the statement; true when the statement
// ended, *rest then the index after its end.
bool ScanLine(ScanState* st, const std::string& lineText, size_t from, size_t* rest) {
  std::string& out = gStatement;
  const char* line = lineText.data();
  size_t n = lineText.size();
#if defined(__SSE2__)
  size_t slowUntil = 0;
#endif
  for (size_t i = from; i < n; ++i) {
#if defined(__SSE2__)
    if (!st->started && !st->lineComment && st->depth == 0 && gReaderBlockScan != kBlockScanOff) {
      // A statement's first byte that is plain SQL text (no blank, dot,
      // quote, comment, brace or ';') starts it as the byte scan would.
      unsigned char first = static_cast<unsigned char>(line[i]);
      if (!kByteClass.plain[first] && first != ' ' && first != '\t' && first != '.') st->started = true;
    }
    if (gReaderBlockScan != kBlockScanOff && i >= slowUntil && st->started && !st->dot && st->depth == 0 && !st->lineComment &&
        st->braces == 0) {
      size_t stop = n;
      if (ScanBlocks(st, line, i, n, &stop, &slowUntil)) {
        *rest = stop;
        return true;
      }
      i = stop;
      if (i >= n) break;
    }
#endif
    char c = line[i];
    if (st->lineComment) {
      // The comment runs to the line end; a hint's text is kept.
      size_t j = FindEither(line, i, n, '\n', '\r');
      if (st->keepLine) out.append(line + i, j - i);
      i = j;
      if (i >= n) break;
      if (line[i] == '\r') continue;
      st->lineComment = false;
      out.push_back('\n');
      if (st->dot && st->braces == 0) {
        *rest = i + 1;
        return true;
      }
      continue;
    }
    if (c == '\r') continue;
    if (st->depth > 0) {
      if (c == '/' && i + 1 < n && line[i + 1] == '*') {
        ++st->depth;
        if (st->keepBlock) out += "/*";
        ++i;
      } else if (c == '*' && i + 1 < n && line[i + 1] == '/') {
        --st->depth;
        if (st->keepBlock) out += "*/";
        ++i;
      } else if (st->keepBlock) {
        out.push_back(c);
      }
      continue;
    }
    if (st->quote) {
      // Up to the closing quote at once; a doubled quote reopens at once.
      size_t j = FindEither(line, i, n, st->quote, '\r');
      out.append(line + i, j - i);
      i = j;
      if (i >= n) break;
      if (line[i] == st->quote) {
        out.push_back(st->quote);
        st->quote = 0;
      }
      continue;
    }
    if (st->started && !kByteClass.plain[static_cast<unsigned char>(c)]) {
      size_t j = FindSpecial(line, i, n);
      out.append(line + i, j - i);
      i = j;
      if (i >= n) break;
      c = line[i];
      if (c == '\r') continue;
    }
    if (c == '-' && i + 1 < n && line[i + 1] == '-') {
      st->lineComment = true;
      st->keepLine = i + 2 < n && line[i + 2] == '!';
      if (st->keepLine) {
        out += "--";
        st->started = true;
      }
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && line[i + 1] == '*') {
      st->depth = 1;
      st->keepBlock = i + 2 < n && line[i + 2] == '!';
      if (st->keepBlock) {
        out += "/*";
        st->started = true;
      }
      ++i;
      continue;
    }
    if (c == '\n') {
      if (st->dot && st->braces == 0) {
        *rest = i + 1;
        return true;
      }
      if (st->started) out.push_back(c);
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (st->started) out.push_back(c);
      continue;
    }
    if (!st->started) {
      st->started = true;
      if (c == '.') {
        st->dot = true;
        size_t k = 0;
        static const char kNulls[] = ".nulls";
        while (k < 6 && i + k < n && std::tolower(static_cast<unsigned char>(line[i + k])) == kNulls[k]) ++k;
        st->nulls = k == 6 && (i + 6 >= n || IsBlank(line[i + 6]) || line[i + 6] == ';');
      }
    }
    if (c == '\'' || c == '"') {
      st->quote = c;
      out.push_back(c);
      continue;
    }
    if (c == '{') ++st->braces;
    if (c == '}' && st->braces > 0) --st->braces;
    out.push_back(c);
    if (c == ';' && st->braces == 0) {
      *rest = i + 1;
      return true;
    }
  }
  // A dot-command or a blank text ends with its line; a last line without
  // its line end counts as complete here.
  if ((st->dot && st->braces == 0 && st->quote == 0) || !st->started) {
    *rest = n;
    return true;
  }
  return false;
}

}  // namespace

const std::string& CurrentStatement() { return gStatement; }

void ConsoleFlush() {
  if (gOutBuffer.empty()) return;
  WriteAll(gConsole.outFd, gOutBuffer);
  gOutBuffer.clear();
}

void SetExitStatus(int32_t status) {
  CliMutexLock(&gCancelMutex);
  if (gConsole.exitStatus == 0) gConsole.exitStatus = status;
  CliMutexUnlock(&gCancelMutex);
}

void ConsoleWrite(const char* prefix, const char* text, int32_t length, int32_t kind, int32_t encoding) {
  if (!text) return;
  if (length < 0) length = CliStrLen(text);
  if (length == 0) return;
  std::string whole;
  if (prefix) {
    whole = prefix;
  } else if (kind == kWriteError) {
    whole = "ERROR: ";
  } else if (kind == kWriteUsage) {
    whole = "usage: ";
  }
  if (encoding == 0) encoding = kAnsi;
  // ASCII reads the same in every encoding the console writes.
  bool ascii = encoding != kUtf16 && IsAscii(text, static_cast<size_t>(length));
  if (ascii && !prefix && kind != kWriteError && kind != kWriteUsage && kind != kWriteErrorState &&
      kind != kWriteRecordOnly && !gConsole.output && !gConsole.stdoutIsTerminal) {
    gOutBuffer.append(text, static_cast<size_t>(length));
    if (gOutBuffer.size() >= 65536) ConsoleFlush();
    return;
  }
  if (ascii) {
    whole.append(text, static_cast<size_t>(length));
  } else {
    whole += Convert(text, length, encoding, kUtf8);
  }
  if ((kind == kWriteError || kind == kWriteUsage) && !prefix) whole += "\n";
  if (kind == kWriteErrorState) whole += "\n";
  if (kind != kWriteRecordOnly) {
    int32_t target = gConsole.stdoutIsTerminal ? kConsole : kAnsi;
    int fd = (kind == kWriteError || kind == kWriteUsage) && gConsole.errorsToStderr ? 2 : gConsole.outFd;
    std::string converted = IsAscii(whole.data(), whole.size())
                                ? whole
                                : Convert(whole.data(), static_cast<int32_t>(whole.size()), kUtf8, target);
    if (fd == gConsole.outFd && !gConsole.stdoutIsTerminal) {
      gOutBuffer += converted;
      if (gOutBuffer.size() >= 65536) ConsoleFlush();
    } else {
      ConsoleFlush();
      WriteAll(fd, converted);
    }
  }
  Record(whole.data(), static_cast<int32_t>(whole.size()), kUtf8);
}

void ConsoleWritef(int32_t kind, const char* format, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  ConsoleWrite(nullptr, buffer, n < static_cast<int>(sizeof buffer) ? n : static_cast<int>(sizeof buffer) - 1, kind,
               kAnsi);
}

void ShowPrompt(const char* text) {
  if (text) {
    ConsoleWrite(nullptr, text, -1, kWritePlain, kAnsi);
    return;
  }
  char prompt[64];
  if (gConsole.mode == kIsqlModeSess) {
    std::snprintf(prompt, sizeof prompt, "SESS:%ld> ", static_cast<long>(gConsole.sessPrompt++));
  } else {
    std::snprintf(prompt, sizeof prompt, "SQL:%ld> ", static_cast<long>(gConsole.sqlPrompt++));
  }
  if (gConsole.prompt) ConsoleWrite(nullptr, prompt, -1, kWritePlain, kAnsi);
  ConsoleFlush();
}

void ReportApiError(const engapica* ca, const ConsoleSession* session) {
  static const char* const kQuiet[] = {"28500", "2E001", "39200", "3F500", "80140", "90100"};
  if (!session || session->Receipt == 0) {
    SetExitStatus(3);
  } else if (std::strncmp(ca->szSQLState, "08", 2) == 0) {
    SetExitStatus(4);
  } else {
    bool quiet = false;
    if (gConsole.reportStatus == 2)
      for (const char* s : kQuiet) quiet = quiet || std::strcmp(ca->szSQLState, s) == 0;
    if (!quiet) SetExitStatus(10);
  }
  char text[1100];
  std::snprintf(text, sizeof text, "Error state %s.  %s", ca->szSQLState, ca->szError);
  ConsoleWrite(nullptr, text, -1, kWriteErrorState, kUtf8);
}

// ---------------------------------------------------------------- cancel
void ConsoleCancelSetup() {
  CliMutexCreate(&gCancelMutex);
  if (gSignalThreadStarted) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, SignalThread, nullptr) == 0) {
    pthread_detach(thread);
    gSignalThreadStarted = true;
  }
}

void ConsoleCancelTeardown() {}

void ConsoleMarkRunning(int32_t which) {
  CliMutexLock(&gCancelMutex);
  gRunning = which;
  if (which != 0) gCancelRequested = 0;
  if (which == 0) gCancelRequested = 0;
  CliHandle thread = which == 0 ? gCancelThread : nullptr;
  if (thread) gCancelThread = nullptr;
  CliMutexUnlock(&gCancelMutex);
  if (thread) {
    CliHandleWait(thread);
    CliHandleClose(&thread);
  }
}

int32_t* ConsoleCancelWord() { return &gCancelRequested; }

bool ConsoleCancelRequested() {
  CliMutexLock(&gCancelMutex);
  bool requested = gCancelRequested != 0;
  CliMutexUnlock(&gCancelMutex);
  return requested;
}

void ConsoleChildRunning(bool running) {
  CliMutexLock(&gCancelMutex);
  gChildRunning = running;
  CliMutexUnlock(&gCancelMutex);
}

// ---------------------------------------------------------------- hidden input
int32_t ReadHidden(const char* prompt, char* out) {
  for (;;) {
    ConsoleWrite(nullptr, prompt, -1, kWritePlain, kAnsi);
    ConsoleFlush();
    char text[130];
    int32_t len = 0;
    bool abandoned = false;
    if (CliIsTerminal(0)) {
      struct termios raw;
      tcgetattr(0, &gSavedTerminal);
      raw = gSavedTerminal;
      raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      gTerminalChanged = 1;
      tcsetattr(0, TCSANOW, &raw);
      for (;;) {
        char c;
        ssize_t n = ::read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          abandoned = true;
          break;
        }
        if (c == '\r' || c == '\n') break;
        if (c == 0x03) {
          abandoned = true;
          break;
        }
        if (c == 0x08 || c == 0x7F) {
          if (len > 0) text[--len] = 0;
          continue;
        }
        if (len < 128) text[len++] = c;
      }
      RestoreTerminal();
    } else {
      std::string line;
      bool hadEnd = false;
      ConsoleInput fallback;
      ConsoleInput* in = gStdin ? gStdin : &fallback;
      if (!ReadRawLine(in, &line, &hadEnd)) {
        abandoned = true;
      } else {
        for (char c : line) {
          if (c == '\r' || c == '\n') break;
          if (len < 128) text[len++] = c;
        }
      }
      volatile char* wipe = line.data();
      for (size_t i = 0; i < line.size(); ++i) wipe[i] = 0;
    }
    ConsoleWrite(nullptr, "\n", 1, kWritePlain, kAnsi);
    if (abandoned) {
      volatile char* w = text;
      for (int i = 0; i < 130; ++i) w[i] = 0;
      return 0;
    }
    if (len == 0) continue;
    std::memcpy(out, text, static_cast<size_t>(len));
    out[len] = 0;
    volatile char* w = text;
    for (int i = 0; i < 130; ++i) w[i] = 0;
    return 1;
  }
}

// ---------------------------------------------------------------- sessions
static void Wipe(char* p, size_t n) {
  volatile char* v = p;
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

int32_t LoginSession(int32_t index, const char* connection, const char* host, int32_t port, const char* database,
                     const char* user, char* password) {
  ConsoleSession& s = gSessions[index];
  char user2[129] = "", pwd2[129] = "", third[129] = "", pwd[129] = "";
  std::snprintf(pwd, sizeof pwd, "%s", password ? password : "");
  char hostCopy[257];
  std::snprintf(hostCopy, sizeof hostCopy, "%s", host ? host : "");
  bool retriedHost = false;
  bool newAccepted = false;
  for (;;) {
    NETINFO& n = s.netinfo;
    std::memset(&n, 0, sizeof n);
    std::snprintf(n.szConnection, sizeof n.szConnection, "%s", connection ? connection : "");
    std::snprintf(n.szHost, sizeof n.szHost, "%s", hostCopy);
    n.Port = hostCopy[0] ? port : 0;
    std::snprintf(n.szCatalog, sizeof n.szCatalog, "%s", database ? database : "");
    std::snprintf(n.szUID, sizeof n.szUID, "%s", user ? user : "");
    std::memcpy(n.szPWD, pwd, sizeof pwd);
    n.bUTF8 = 1;
    std::memcpy(n.szUID2, user2, sizeof user2);
    std::memcpy(n.szPWD2, pwd2, sizeof pwd2);
    std::memcpy(n.szNewPWD, third, sizeof third);
    engapica ca{};
    ConsoleFlush();
    ConsoleMarkRunning(1);
    int32_t rc = EngApiLogin(&ca, &n, 0, ConsoleCancelWord());
    ConsoleMarkRunning(0);
    s.Duration = ca.Duration;
    s.Isolation = ca.Isolation;
    s.ReadOnly = ca.ReadOnly;
    bool wasNew = newAccepted;
    newAccepted = false;
    if (wasNew && (rc == -10110 || rc == -10111)) std::memcpy(pwd, pwd2, sizeof pwd);
    Wipe(n.szPWD, sizeof n.szPWD);
    Wipe(n.szPWD2, sizeof n.szPWD2);
    Wipe(n.szNewPWD, sizeof n.szNewPWD);
    Wipe(third, sizeof third);
    if (rc == -10101 && hostCopy[0] && !retriedHost) {
      retriedHost = true;
      hostCopy[0] = 0;
      continue;
    }
    if (ca.szMessage[0]) {
      ConsoleWrite(nullptr, ca.szMessage, -1, kWriteErrorState, kUtf8);
    } else if (rc < 0) {
      ReportApiError(&ca, &s);
    }
    if (rc == -10105) {
      ConsoleWrite(nullptr, "enter username: ", -1, kWritePlain, kAnsi);
      ConsoleFlush();
      std::string line;
      bool hadEnd = false;
      ConsoleInput fallback;
      if (!ReadRawLine(gStdin ? gStdin : &fallback, &line, &hadEnd)) break;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      std::snprintf(user2, sizeof user2, "%.127s", line.c_str());
      Wipe(pwd2, sizeof pwd2);
      if (!ReadHidden("enter password: ", pwd2)) break;
      continue;
    }
    if (rc == -10106 || rc == -10108 || rc == -10109) {
      char a[129], b[129];
      bool done = false;
      for (;;) {
        if (!ReadHidden("enter new password: ", a)) break;
        if (!ReadHidden("re-enter new password: ", b)) {
          Wipe(a, sizeof a);
          break;
        }
        if (std::strcmp(a, b) != 0) {
          Wipe(a, sizeof a);
          Wipe(b, sizeof b);
          ConsoleWrite(nullptr, "Passwords are not the identical.\n", -1, kWritePlain, kAnsi);
          continue;
        }
        std::memcpy(pwd2, a, sizeof a);
        Wipe(a, sizeof a);
        Wipe(b, sizeof b);
        done = true;
        break;
      }
      if (!done) break;
      newAccepted = true;
      continue;
    }
    if (rc == -10110 || rc == -10111) {
      if (!ReadHidden("enter key code: ", third)) break;
      continue;
    }
    Wipe(pwd, sizeof pwd);
    Wipe(pwd2, sizeof pwd2);
    if (rc < 0) return 0;
    s.Receipt = ca.Receipt;
    CliMutexLock(&gCancelMutex);
    gConsole.exitStatus = 0;
    CliMutexUnlock(&gCancelMutex);
    return 1;
  }
  Wipe(pwd, sizeof pwd);
  Wipe(pwd2, sizeof pwd2);
  Wipe(third, sizeof third);
  return 0;
}

void LogoutSession(int32_t index) {
  ConsoleSession& s = gSessions[index];
  if (s.Receipt == 0) return;
  engapica ca{};
  ca.Receipt = s.Receipt;
  EngApiLogout(&ca);
  s.Duration = ca.Duration;
  s.Isolation = ca.Isolation;
  s.ReadOnly = ca.ReadOnly;
  if (ca.szMessage[0]) ConsoleWrite(nullptr, ca.szMessage, -1, kWriteErrorState, kUtf8);
  s.Receipt = 0;
  std::memset(s.cursors, 0, sizeof s.cursors);
}

void PrintSessionLine(int32_t index, const char* extra, bool full, const char* lead) {
  ConsoleSession& s = gSessions[index];
  NETINFO n;
  std::memset(&n, 0, sizeof n);
  engapica ca{};
  ca.Receipt = s.Receipt;
  if (EngApiNetinfo(&ca, &n) < 0) n = s.netinfo;
  std::string where = n.szConnection[0] ? std::string(n.szConnection)
                                        : std::string(n.szHost) + ":" + std::to_string(n.Port);
  if (n.szCatalog[0]) where += std::string("@") + n.szCatalog;
  std::string tail;
  if (extra) {
    tail = std::string("\t") + extra;
  } else {
    char v[400];
    std::snprintf(v, sizeof v, "\t(%s %ld.%ld.%ld.%ld%s)", n.szServer, static_cast<long>(n.ServerVersion[0]),
                  static_cast<long>(n.ServerVersion[1]), static_cast<long>(n.ServerVersion[2]),
                  static_cast<long>(n.ServerVersion[3]), n.bSSL ? " *SSL*" : "");
    tail = v;
  }
  if (full) {
    static const char* const kIsolation[] = {"",           "EXCLUSIVE",    "READ UNCOMMITTED", "READ COMMITTED",
                                             "REPEATABLE", "SERIALIZABLE", "SNAPSHOT"};
    std::string iso = s.Isolation >= 1 && s.Isolation <= 6 ? kIsolation[s.Isolation] : "";
    const char* ro = s.ReadOnly == 1 ? "READ ONLY" : s.ReadOnly == 2 ? "READ WRITE" : "";
    tail += '\t';
    tail += iso;
    if (!iso.empty() && *ro) tail += ' ';
    tail += ro;
    if (s.Duration != 0 && s.Duration != -1) {
      tail += '\t';
      tail += std::to_string(s.Duration);
      tail += " seconds";
    }
  }
  char line[1400];
  std::snprintf(line, sizeof line, "%s %2ld:  %s%s\n", lead, static_cast<long>(index + 1), where.c_str(),
                tail.c_str());
  ConsoleWrite(nullptr, line, -1, kWritePlain, kUtf8);
}

// ---------------------------------------------------------------- reader
namespace {

// The line end shown for each line read without echo.
__attribute__((always_inline)) inline void WriteLineEnds(size_t count) {
  if (!gConsole.output && !gConsole.stdoutIsTerminal) {
    // ConsoleWrite's own gathering, without its checks for every line.
    for (; count > 0; --count) gOutBuffer.push_back('\n');
    if (gOutBuffer.size() >= 65536) ConsoleFlush();
    return;
  }
  for (; count > 0; --count) ConsoleWrite(nullptr, "\n", 1, kWritePlain, kAnsi);
}

// A statement of plain SQL text read straight from the input buffer, where
// no line needs its echo or a conversion: the buffer's whole lines are block
// scanned as one text, as their lines one by one would be. False where the
// line-by-line reader must go on: from input->bufPos, with *st as left here.
template <void (*Classify)(const char*, BlockBits*), uint64_t (*Prefix)(uint64_t)>
__attribute__((always_inline)) inline bool ReadBufferedStatementWith(ConsoleInput* input, ScanState* st,
                                                                     bool showLineEnds) {
  const char* buffer = input->buffer;
  size_t from = static_cast<size_t>(input->bufPos), len = static_cast<size_t>(input->bufLen);
  // The last byte is left to the line reader: what follows it is not read
  // yet, and a '-' or '/' there may start a comment.
  if (len == 0 || from >= len - 1) return false;
  size_t n = len - 1;
  unsigned char first = static_cast<unsigned char>(buffer[from]);
  if (kByteClass.plain[first] || first == ' ' || first == '\t' || first == '.') return false;
  // The statements after this one come from the bytes ahead.
  __builtin_prefetch(buffer + from + 384);
  st->started = true;
  st->lineEnds = 0;
  size_t stop = n, slowUntil = 0;
  bool ended = ScanBlocksWith<Classify, Prefix>(st, buffer, from, n, &stop, &slowUntil);
  input->bufPos = static_cast<int32_t>(stop);
  if (ended) {
    size_t j = stop;
    while (j < n && (buffer[j] == ' ' || buffer[j] == '\t' || buffer[j] == '\r')) ++j;
    if (j < n && buffer[j] == '\n') {
      input->bufPos = static_cast<int32_t>(j + 1);
      if (showLineEnds) WriteLineEnds(st->lineEnds + 1);
      return true;
    }
  }
  if (showLineEnds && st->lineEnds > 0) WriteLineEnds(st->lineEnds);
  if (!ended) return false;
  // More on this line: the rest is the line whose next statements follow.
  bool hadEnd = false;
  ReadRawLine(input, &input->line, &hadEnd);
  if (showLineEnds && hadEnd) WriteLineEnds(1);
  for (char c : input->line) {
    if (!IsBlank(c)) {
      input->pendingAt = 0;
      break;
    }
  }
  return true;
}

// Compiled for each vector width, the block scan inlined.
bool ReadBufferedStatementSse2(ConsoleInput* input, ScanState* st, bool showLineEnds) {
  return ReadBufferedStatementWith<ClassifyBlock, PrefixXor>(input, st, showLineEnds);
}
__attribute__((target("avx2,pclmul"))) bool ReadBufferedStatementAvx2(ConsoleInput* input, ScanState* st,
                                                                       bool showLineEnds) {
  return ReadBufferedStatementWith<ClassifyBlockAvx2, PrefixXorClmul>(input, st, showLineEnds);
}
__attribute__((target("avx512f,avx512bw,pclmul"))) bool ReadBufferedStatementAvx512(ConsoleInput* input, ScanState* st,
                                                                                     bool showLineEnds) {
  return ReadBufferedStatementWith<ClassifyBlockAvx512, PrefixXorClmul>(input, st, showLineEnds);
}
bool ReadBufferedStatement(ConsoleInput* input, ScanState* st, bool showLineEnds) {
  int32_t width = VectorWidth();
  if (width == 64) return ReadBufferedStatementAvx512(input, st, showLineEnds);
  if (width == 32) return ReadBufferedStatementAvx2(input, st, showLineEnds);
  return ReadBufferedStatementSse2(input, st, showLineEnds);
}

}  // namespace

int32_t ReadStatement(ConsoleSession* session, ConsoleInput* input) {
  gStatement.clear();
  ScanState st;
  int32_t target = session && session->netinfo.bUTF8 && gConsole.mode == kIsqlModeSql ? kUtf8 : kAnsi;
  std::string& line = input->line;
  for (;;) {
    bool hadEnd = true;
    size_t from = 0;
    if (input->pendingAt < line.size()) {
      // The next statements of a line already read, echoed and converted.
      from = input->pendingAt;
      input->pendingAt = std::string::npos;
    } else {
      input->pendingAt = std::string::npos;
      if (input->encoding == 0) {
        // Detect the encoding from the first bytes.
        char c;
        std::string head;
        while (head.size() < 2 && ReadByte(input, &c)) head.push_back(c);
        if (head.size() == 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
            static_cast<unsigned char>(head[1]) == 0xFE) {
          input->encoding = kUtf16;
        } else {
          input->encoding = gConsole.forceUtf8 ? kUtf8 : input->terminal ? kOem : kAnsi;
          input->carry = head + input->carry;
        }
        input->resolvedEncoding = CliResolveEncoding(input->encoding);
        input->resolvedAnsi = CliResolveEncoding(kAnsi);
      }
#if defined(__SSE2__)
      bool showsLines = (input->terminal && gConsole.output) || ((!input->terminal || !gConsole.stdoutIsTerminal) && gConsole.echo);
      if (!st.started && !st.lineComment && st.depth == 0 && gReaderBlockScan != kBlockScanOff && !showsLines &&
          input->encoding != kUtf16 && input->carry.empty() &&
          input->resolvedEncoding == (target == kUtf8 ? kUtf8 : input->resolvedAnsi)) {
        if (ReadBufferedStatement(input, &st, !input->terminal || !gConsole.stdoutIsTerminal)) return 1;
        if (st.started) continue;
      }
#endif
      if (!ReadRawLine(input, &line, &hadEnd)) {
        line.clear();
        if (st.started) {
          ConsoleWrite(nullptr, "statement not terminated", -1, kWriteError, kAnsi);
          SetExitStatus(6);
        }
        gStatement.clear();
        return 0;
      }
      // Echo and recording, with passwords masked.
      bool echoRule = !input->terminal || !gConsole.stdoutIsTerminal;
      bool wide = input->encoding == kUtf16;
      if ((input->terminal && gConsole.output) || (echoRule && gConsole.echo)) {
        std::string shown = wide ? Convert(line.data(), static_cast<int32_t>(line.size()), kUtf16, kUtf8) : line;
        int32_t shownKind = wide ? kUtf8 : input->encoding;
        std::string m = MaskedLine(shown);
        if (input->terminal && gConsole.output)
          ConsoleWrite(nullptr, m.data(), static_cast<int32_t>(m.size()), kWriteRecordOnly, shownKind);
        if (echoRule && gConsole.echo)
          ConsoleWrite(nullptr, m.data(), static_cast<int32_t>(m.size()), kWriteEcho, shownKind);
      }
      if (echoRule && !gConsole.echo && hadEnd) WriteLineEnds(1);
      int32_t resolvedTarget = target == kUtf8 ? kUtf8 : input->resolvedAnsi;
      if (wide || input->resolvedEncoding != resolvedTarget) {
        bool ok = true;
        std::string converted = Convert(line.data(), static_cast<int32_t>(line.size()), input->encoding, target, &ok);
        if (!ok && wide) continue;
        line.swap(converted);
      }
    }
    size_t rest = 0;
    if (ScanLine(&st, line, from, &rest)) {
      // The rest of the line holds the next statements of the same line.
      for (size_t i = rest; i < line.size(); ++i) {
        if (!IsBlank(line[i])) {
          input->pendingAt = rest;
          break;
        }
      }
      if (!st.started) gStatement.clear();
      size_t end = gStatement.size();
      while (end > 0 && (gStatement[end - 1] == '\n' || gStatement[end - 1] == '\r' ||
                         (!st.nulls && (gStatement[end - 1] == ' ' || gStatement[end - 1] == '\t'))))
        --end;
      gStatement.resize(end);
      return 1;
    }
  }
}

bool ConsoleInputHasPending(const ConsoleInput* input) { return input->pendingAt < input->line.size(); }

void ConsoleSetStdin(ConsoleInput* input) { gStdin = input; }

ConsoleInput* ConsoleGetStdin() { return gStdin; }

