// Text bound into dates and times, and dates and times written as text.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "server/jastrel/exec/expr/expeval.h"
#include "server/jastrel/exec/expr/expfunc.h"
#include "server/jastrel/prs/cgrutil.h"
#include "server/jastrel/prs/prstokens.h"
#include "server/jastrel/util/wdbtype.h"
#include "server/lib/wdbu/xdate.h"

namespace {

// A code with any of its top four bits set is reduced to those bits, so a length carried below
// them drops out; other codes stay whole.
uint32_t kind_of(uint32_t code) { return (code & 0xF0000000) ? code & 0xF0000000 : code; }

// Bytes of a value behind its null word. The 12 stands for a timestamp, since expBindChar lets
// through nothing but its three target types.
int value_bytes(uint32_t type) { return type == timeT ? 3 : type == dateT ? 6 : 12; }

bool zevuze_dates() { return x_bHandleZevuzeDate.load(std::memory_order_relaxed) != 0; }

// A text of at most cap characters: values outside their ranges are cut
// rather than written past the caller's buffer.
template <typename... Args>
void put(char* out, size_t cap, const char* format, Args... args) {
  // Out must hold cap + 1 bytes. Year 12345 gives "03/07/12345", which a cap of 10 cuts to
  // "03/07/1234".
  char text[64];
  snprintf(text, sizeof text, format, args...);
  const size_t n = strnlen(text, cap);
  memcpy(out, text, n);
  out[n] = 0;
}

}  // namespace

// Fills a value slot: null word in bytes 0 to 7, value from byte 8. Text that cannot be read as
// the target type gives -247; a 0 also comes back, with nothing written, for other targets and for
// sources below characterT.
int64_t expBindChar(envblock* envptr, const char* pszValue, char* pcDestination, int64_t eNewType,
                    int64_t eValueType, int64_t lLength) {
  const auto target = static_cast<uint32_t>(eNewType);
  const uint32_t source = kind_of(static_cast<uint32_t>(eValueType));
  if ((target != timeT && target != dateT && target != timestampT) || source < characterT) return 0;
  const int64_t isNull = 0;
  memcpy(pcDestination, &isNull, 8);

  const bool varying = source == varcharT || source == varbinaryT;
  const char* from = pszValue + (varying ? 4 : 0);
  char text[81];
  int64_t n = 0;
  // Stops at 80 characters, at lLength or at a NUL, which leaves text[80] for the terminator.
  while (n < 80 && n < lLength && from[n]) {
    text[n] = from[n];
    n++;
  }
  text[n] = 0;

  // The session's own picture reads the text first; what it does not read
  // is taken as it stands.
  char read[32];
  const char* literal = text;
  const userctrl* u = envptr->xactive;
  if (u && target == dateT && u->defdate == 4 && xinpdate(read, text, u->datepic) == 0 && read[0])
    literal = read;
  else if (u && target == timeT && u->deftime == 4 && xinptime(read, text, u->timepic) == 0 && read[0])
    literal = read;

  if (!isdigit(static_cast<unsigned char>(literal[0]))) return -247;
  if (target == dateT) {
    const size_t length = strlen(literal);
    // The flag decides which seven-digit form is tried: with it "1240307" is 1924-03-07, without
    // it "2024067" is day 67 of 2024, also March 7. Both helpers write the whole slot themselves;
    // a text they refuse goes on to number().
    if (zevuze_dates() && length > 6) {
      if (XCalcZevuzeStyle(envptr, literal, pcDestination)) return 0;
    } else if (length == 7 && XCalcJulianStyle(envptr, literal, pcDestination)) {
      return 0;
    }
  }
  char value[64] = {};
  const char* next = literal + 1;
  char first = literal[0];
  int64_t type = 0;
  // The reader must find exactly the target's type: a time text bound to a date ends in -247.
  const int64_t token = number(envptr, literal, value, 0, &next, &first, &type, eNewType, nullptr);
  if (envptr->error || token != tok::WDBTYPE || static_cast<uint32_t>(type) != target) return -247;
  memcpy(pcDestination + 8, value, static_cast<size_t>(value_bytes(target)));
  return 0;
}

int xdttochar(envblock* envptr, const void* date, char* out, int64_t format) {
  int16_t d[3];
  memcpy(d, date, sizeof d);
  switch (format) {
    case 0:
      put(out, 10, "%02d/%02d/%04d", d[1], d[2], d[0]);
      break;
    case 1:
      put(out, 10, "%02d.%02d.%04d", d[2], d[1], d[0]);
      break;
    case 2:
    case 3:
      put(out, 10, "%04d-%02d-%02d", d[0], d[1], d[2]);
      break;
    default:
      if (format < 0 && zevuze_dates()) {
        // 2024-03-07 becomes "2240307" and three blanks, ten characters like the other forms.
        // XCalcZevuzeStyle accepts those blanks when it reads the text back.
        put(out, 10, "%03d%02d%02d   ", d[0] - 1800, d[1], d[2]);
        break;
      }
      out[0] = 0;
      if (envptr->xactive) ext_date(out, d[2], d[1], d[0], envptr->xactive->datepic);
      break;
  }
  return 0;
}

int xtmtochar(envblock* envptr, const void* time, char* out, int64_t format) {
  uint8_t t[3];
  memcpy(t, time, sizeof t);
  switch (format) {
    case 0:
      // Hour 12 stays 12 PM, 13 becomes 01 PM, and 24 becomes 12 AM.
      put(out, 8, "%02d:%02d %s", t[0] > 12 ? t[0] - 12 : t[0], t[1], t[0] < 12 || t[0] == 24 ? "AM" : "PM");
      break;
    case 1:
    case 2:
      put(out, 8, "%02d.%02d.%02d", t[0], t[1], t[2]);
      break;
    case 3:
      put(out, 8, "%02d:%02d:%02d", t[0], t[1], t[2]);
      break;
    default:
      out[0] = 0;
      if (envptr->xactive) ext_time(out, t[0], t[1], t[2], envptr->xactive->timepic);
      break;
  }
  return 0;
}

int expAllToChar(envblock* envptr, const void* inptr, char* outptr, int64_t type, int64_t frmtopt) {
  const userctrl* u = envptr->xactive;
  switch (static_cast<uint32_t>(type)) {
    case dateT:
      // A format of -1 asks for the session's default. While the flag is on it stays -1 for dates,
      // because xdttochar picks the seven-digit form by a negative format.
      return xdttochar(envptr, inptr, outptr, frmtopt == -1 && u && !zevuze_dates() ? u->defdate : frmtopt);
    case timeT:
      return xtmtochar(envptr, inptr, outptr, frmtopt == -1 && u ? u->deftime : frmtopt);
    case timestampT:
      ext_ts(outptr, static_cast<const uint8_t*>(inptr), nullptr);
      return 0;
    default:
      outptr[0] = 0;
      return 0;
  }
}

int xalltochar(envblock* envptr, const void* inptr, char* outptr, int64_t type, int64_t frmtopt) {
  switch (type) {
    case 4: return expAllToChar(envptr, inptr, outptr, dateT, frmtopt);
    case 7: return expAllToChar(envptr, inptr, outptr, timeT, frmtopt);
    case 11: return expAllToChar(envptr, inptr, outptr, timestampT, frmtopt);
    default:
      outptr[0] = 0;
      return 0;
  }
}
