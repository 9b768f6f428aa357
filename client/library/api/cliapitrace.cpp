// The API trace "api.trc": one line per call at level 1, the communication
// area and the arguments before and after the call at level 2, descriptor
// areas and login records at level 3. Callers hold the trace's lock.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "client/library/api/cliapi.h"

namespace {

CliTraceFile gApiTrace{{}, -1, 0};
std::atomic<int32_t> gHideData{0};
std::atomic<int64_t> gLastReturn{0};

int64_t nowMicros() {
  CliTimeb now{};
  CliFtime(&now);
  return static_cast<int64_t>(now.time) * 1000000 + static_cast<int64_t>(now.millitm) * 1000;
}

void put(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void put(int32_t level, const char* format, ...) {
  if (!CliTraceIsOnAt(&gApiTrace, level)) return;
  char line[1200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  CliTraceWrite(&gApiTrace, level, line);
}

// Pointers in the fixed form of the trace: sixteen upper-case hex digits.
const char* pointerText(char* out, const void* p) {
  std::snprintf(out, 20, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(p));
  return out;
}

void t3(char* out) { CliTimestampFormat(out, nullptr, -3); }

const char* serverTypeName(int32_t type) {
  switch (type) {
    case 1: return "CORVANE_SERVER_CORVANE";
    case 2: return "CORVANE_SERVER_SKARVEL";
    case 3: return "CORVANE_SERVER_CLIENTCORVANE";
    case 4: return "CORVANE_SERVER_QEL";
    case 5: return "CORVANE_SERVER_CLIENTQEL";
    default: return nullptr;
  }
}

// Up to `limit` characters of a value, without its NUL and what follows.
void valueText(int32_t level, const char* data, int64_t length, int64_t limit) {
  int64_t n = std::min(length, limit);
  if (n < 0) n = 0;
  n = static_cast<int64_t>(strnlen(data, static_cast<size_t>(n)));
  put(level, "\t\t%.*s\n", static_cast<int>(n), data);
}

void hexValue(int32_t level, const uint8_t* data, int64_t length) {
  char text[420] = "\t\t";
  size_t at = 2;
  for (int64_t i = 0; i < std::min<int64_t>(length, 200); ++i) at += std::snprintf(text + at, 3, "%02x", data[i]);
  text[at++] = '\n';
  text[at] = 0;
  CliTraceWrite(&gApiTrace, level, text);
}

void valueLine(int32_t level, const sqlvar* v, int64_t r) {
  const auto* d = static_cast<const uint8_t*>(v->sqldata);
  int32_t len = v->sqllen;
  if (v->sqltype == 0 || (v->sqlind && v->sqlind[r] == -1)) {
    put(level, "\t\t(null)\n");
    return;
  }
  bool hidden = v->sqldomaintype == 5 || v->sqlcollation == 2270 || gHideData.load();
  auto i32 = [&](int64_t at) {
    int32_t x;
    std::memcpy(&x, d + at, 4);
    return static_cast<long>(x);
  };
  switch (v->sqltype) {
    case CORVANE_TYPE_SMALLINT: {
      int16_t x;
      std::memcpy(&x, d + 2 * r, 2);
      put(level, "\t\t%ld\n", static_cast<long>(x));
      break;
    }
    case CORVANE_TYPE_INTEGER: put(level, "\t\t%ld\n", i32(4 * r)); break;
    case CORVANE_TYPE_DOUBLE: {
      double x;
      std::memcpy(&x, d + 8 * r, 8);
      put(level, "\t\t%g\n", x);
      break;
    }
    case CORVANE_TYPE_REAL: {
      float x;
      std::memcpy(&x, d + 4 * r, 4);
      put(level, "\t\t%g\n", static_cast<double>(x));
      break;
    }
    case CORVANE_TYPE_DATE:
      put(level, "\t\t%4ld-%02ld-%02ld\n", i32(12 * r), i32(12 * r + 4), i32(12 * r + 8));
      break;
    case CORVANE_TYPE_TIME:
      put(level, "\t\t%02ld:%02ld:%02ld\n", i32(12 * r), i32(12 * r + 4), i32(12 * r + 8));
      break;
    case CORVANE_TYPE_TIMESTAMP: {
      int64_t at = 28 * r;
      put(level, "\t\t%4ld-%02ld-%02ld %02ld:%02ld:%02ld.%06ld\n", i32(at), i32(at + 4), i32(at + 8), i32(at + 12),
          i32(at + 16), i32(at + 20), i32(at + 24));
      break;
    }
    case CORVANE_TYPE_QELTIMESTAMP: {
      int64_t at = 32 * r;
      int64_t fraction;
      std::memcpy(&fraction, d + at + 24, 8);
      put(level, "\t\t%4ld-%02ld-%02ld %02ld:%02ld:%02ld.%012" PRId64 "\n", i32(at), i32(at + 4), i32(at + 8),
          i32(at + 12), i32(at + 16), i32(at + 20), fraction);
      break;
    }
    case CORVANE_TYPE_BIGINT: {
      int64_t x;
      std::memcpy(&x, d + 8 * r, 8);
      put(level, "\t\t%" PRId64 "\n", x);
      break;
    }
    case CORVANE_TYPE_CHAR:
      if (hidden) put(level, "\t\t******\n");
      else valueText(level, reinterpret_cast<const char*>(d + static_cast<int64_t>(len) * r), len, 256);
      break;
    case CORVANE_TYPE_DECIMAL: {
      int32_t p = (len >> 8) & 0xFF;
      int32_t w = p + 2 + ((len & 0xFF) == p ? 1 : 0);
      valueText(level, reinterpret_cast<const char*>(d + static_cast<int64_t>(w) * r), w, 256);
      break;
    }
    case CORVANE_TYPE_VARCHAR:
    case CORVANE_TYPE_VARBINARY: {
      int64_t slot = (static_cast<int64_t>(len) + 7) & ~int64_t{3};
      int32_t k;
      std::memcpy(&k, d + slot * r, 4);
      if (v->sqltype == CORVANE_TYPE_VARBINARY) {
        put(level, "\t\t%ld bytes\n", static_cast<long>(k));
      } else if (hidden) {
        put(level, "\t\t******\n");
      } else {
        int64_t n = std::max<int64_t>(0, std::min<int64_t>({k, len, 256}));
        put(level, "\t\t%.*s\n", static_cast<int>(n), reinterpret_cast<const char*>(d + slot * r + 4));
      }
      break;
    }
    case CORVANE_TYPE_BLOB:
    case CORVANE_TYPE_CLOB:
    case CORVANE_TYPE_UDCLOB:
      hexValue(level, d + static_cast<int64_t>(len) * r, len);
      break;
    default:
      break;
  }
}

}  // namespace

CliTraceFile* CliApiTrace() { return &gApiTrace; }
int32_t CliApiTraceHideDataGet() { return gHideData.load(); }
void CliApiTraceHideDataSet() { gHideData.store(1); }
void CliApiTraceHideDataResetForTests() { gHideData.store(0); }
void CliApiTraceMarkReturn() { gLastReturn.store(nowMicros()); }

int64_t CliApiTraceEnter(const char* name) {
  int64_t now = nowMicros();
  double idle = static_cast<double>(now - gLastReturn.load()) / 1e6;
  if (CliTraceIsOnAt(&gApiTrace, 2)) {
    char when[kCliTimestampTextSize];
    t3(when);
    put(2,
        "\n************************************************************\n\n===========================\n= %s = "
        "Entering %s (%.3fs)\n===========================\n",
        when, name, idle);
  } else if (CliTraceIsOnAt(&gApiTrace, 1)) {
    tm t{};
    CliLocalTime(now / 1000000, &t);
    put(1, "%04ld-%02ld-%02ld %02ld.%02ld.%02ld.%03ld %-15.15s (%#9.3fs)", static_cast<long>(t.tm_year + 1900),
        static_cast<long>(t.tm_mon + 1), static_cast<long>(t.tm_mday), static_cast<long>(t.tm_hour),
        static_cast<long>(t.tm_min), static_cast<long>(t.tm_sec), static_cast<long>(now / 1000 % 1000), name, idle);
  } else {
    return 0;
  }
  return now;
}

void CliApiTraceReturnBanner(const char* name) {
  char when[kCliTimestampTextSize];
  t3(when);
  put(2, "===========================\n= %s = Returning from %s\n===========================\n", when, name);
}

void CliApiTraceResult(const engapica* ca, int64_t code, int64_t start) {
  if (!CliTraceIsOn(&gApiTrace)) return;
  int64_t now = nowMicros();
  gLastReturn.store(now);
  double elapsed = static_cast<double>(now - start) / 1e6;
  bool failed = code < 0;
  if (CliTraceIsOnAt(&gApiTrace, 2)) {
    put(2, "-----------------------------\n- Retcode %" PRId64 " (%.3fs elapsed)\n%s%s%s%s%s%s-----------------------------\n\n",
        code, elapsed, failed ? "- State: " : "", failed ? ca->szSQLState : "", failed ? "\n" : "",
        failed ? "- Error: " : "", failed ? ca->szError : "", failed ? "\n" : "");
    return;
  }
  put(1, "  %#9.3fs elapsed\n", elapsed);
  if (failed)
    put(1, "\tRetcode = %" PRId64 "\n%s%s%s%s%s%s", code, "\tState: ", ca->szSQLState, "\n", "\tError: ",
        ca->szError, "\n");
}

void CliApiTraceString(int32_t level, const char* label, const char* text) {
  if (!CliTraceIsOnAt(&gApiTrace, level)) return;
  if (!label) {
    put(level, "%s\n", text ? text : "NULL");
  } else if (!text) {
    put(level, "%s: NULL\n", label);
  } else {
    // Texts may be long: written in pieces rather than cut.
    put(level, "%s: ", label);
    CliTraceWrite(&gApiTrace, level, text);
    CliTraceWrite(&gApiTrace, level, "\n");
  }
}

void CliApiTraceBytes(int32_t level, const char* label, const void* bytes, int32_t count) {
  if (!CliTraceIsOnAt(&gApiTrace, level)) return;
  char p[20];
  put(level, "%s: %s(", label, pointerText(p, bytes));
  if (bytes && count > 0) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    char hex[404];
    size_t at = 0;
    for (int32_t i = 0; i < std::min(count, 200); ++i) at += std::snprintf(hex + at, 3, "%02x", b[i]);
    hex[at] = 0;
    put(level, "%s)", hex);
  }
  put(level, "\n");
}

void CliApiTraceLong(int32_t level, const char* label, int64_t value) {
  put(level, "%s: %ld\n", label, static_cast<long>(static_cast<int32_t>(value)));
}

void CliApiTraceInt64(int32_t level, const char* label, int64_t value) { put(level, "%s: %" PRId64 "\n", label, value); }

void CliApiTracePointer(int32_t level, const char* label, const void* pointer) {
  char p[20];
  if (pointer) put(level, "%s: 0x%s\n", label, pointerText(p, pointer));
  else put(level, "%s: NULL\n", label);
}

void CliApiTraceNewline(int32_t level) { put(level, "\n"); }

void CliApiTraceNetinfo(int32_t level, const NETINFO* n, int32_t form) {
  if (!n || !CliTraceIsOnAt(&gApiTrace, level)) return;
  CliApiTraceString(level, "\tszConnection", n->szConnection);
  CliApiTraceString(level, "\tszCatalog", n->szCatalog);
  CliApiTraceString(level, "\tszHost", n->szHost);
  CliApiTraceLong(level, "\tPort", n->Port);
  CliApiTraceString(level, "\tszUID", n->szUID);
  if (form == 1) {
    CliApiTraceString(level, "\tszUID2", n->szUID2);
    CliApiTraceLong(level, "\tLoadFlags", n->LoadFlags);
  } else {
    CliApiTraceString(level, "\tszServer", n->szServer);
    if (const char* name = serverTypeName(n->ServerType)) CliApiTraceString(level, "\tServerType", name);
    else CliApiTraceLong(level, "\tServerType", n->ServerType);
    const int32_t* v = n->ServerVersion;
    put(level, "%s: %02d.%02d.%04d.%02d\n", "\tVersion", v[0], v[1], v[2], v[3]);
    put(level, "%s: %02ld.%02ld.%04ld.%02ld\n", "\tServer version", static_cast<long>(v[0]), static_cast<long>(v[1]),
        static_cast<long>(v[2]), static_cast<long>(v[3]));
    CliApiTraceLong(level, "\tbManyLoads", n->bManyLoads);
  }
  CliApiTraceLong(level, "\tbSSL", n->bSSL);
  CliApiTraceLong(level, "\tbUTF8", n->bUTF8);
  CliApiTraceLong(level, "\tbQELTimestamp", n->bQELTimestamp);
  CliApiTraceLong(level, "\tTimezone", n->Timezone);
  CliApiTraceString(level, "\tDecimalPicture", n->szDecimalPicture);
  CliApiTraceString(level, "\tDatePicture", n->szDatePicture);
  CliApiTraceString(level, "\tTimePicture", n->szTimePicture);
}

void CliApiTraceSqlda(int32_t level, const sqlda* area, int32_t command) {
  if (!area || !CliTraceIsOnAt(&gApiTrace, level)) return;
  static constexpr int32_t kDataCommands[] = {4, 24, 38, 39, 41, 42, 43, 49, 50, 51, 62};
  bool carries = std::find(std::begin(kDataCommands), std::end(kDataCommands), command) != std::end(kDataCommands);
  int64_t rows = carries ? std::max(area->sqlrows, 0) : 0;
  static const struct {
    int32_t bit;
    const char* name;
  } kFlags[] = {{1, "NULLABLE"},    {2, "UPDATABLE"},   {4, "SEARCHABLE"}, {8, "REFERENCE"},
                {0x10, "HASDEFAULT"}, {0x20, "QUASIBINARY"}, {0x40, "NATURAL"}};
  int32_t n = std::min(area->sqln, area->sqld);
  for (int32_t i = 0; i < n; ++i) {
    const sqlvar* v = &area->sqlvar[i];
    CliApiTraceLong(level, "sqlvar", i);
    const struct {
      const char* label;
      const char* text;
    } names[] = {{"\tsqlname", v->sqlname},     {"\tsqlcolumn", v->sqlcolumn}, {"\tsqltable", v->sqltable},
                 {"\tsqlschema", v->sqlschema}, {"\tsqlcatalog", v->sqlcatalog}, {"\tsqldomain", v->sqldomain},
                 {"\tsqldomainschema", v->sqldomainschema}};
    for (const auto& name : names)
      if (name.text[0]) CliApiTraceString(level, name.label, name.text);
    CliApiTraceLong(level, "\tsqltype", v->sqltype);
    CliApiTraceLong(level, "\tsqllen", v->sqllen);
    CliApiTraceLong(level, "\tsqldomainid", v->sqldomainid);
    CliApiTraceLong(level, "\tsqldomaintype", v->sqldomaintype);
    CliApiTraceLong(level, "\tsqlcollation", v->sqlcollation);
    char flags[128] = "";
    for (const auto& f : kFlags) {
      if (!(v->sqlflags & f.bit)) continue;
      if (flags[0]) std::strcat(flags, " | ");
      std::strcat(flags, f.name);
    }
    put(level, "%s: %s\n", "\tsqlflags", flags[0] ? flags : "(none)");
    CliApiTracePointer(level, "\tsqlind", v->sqlind);
    CliApiTracePointer(level, "\tsqldata", v->sqldata);
    if (!v->sqldata || v->sqltype == -1) continue;
    for (int64_t r = 0; r < rows; ++r) valueLine(level, v, r);
  }
}
