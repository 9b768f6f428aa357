// The stored form of LIKE patterns.
#include "server/jastrel/opt/optcodes.h"

#include "server/jastrel/util/diagmng.h"
#include "server/jastrel/util/except.h"

namespace {

constexpr int64_t kDiagMessage = 6;
constexpr int64_t kBadEscapeCode = -20;

}  // namespace

void MapSearchStr(envblock* envptr, char* str, char escape) {
  const char* rd = str;
  char* wr = str;
  while (*rd) {
    const char c = *rd++;
    if (escape && c == escape) {
      const char next = *rd;
      if (next != '_' && next != '%' && next != escape) {
        diagAddCond(envptr, "22025", kDiagMessage, -1, nullptr, nullptr, -1, rd);
        excHead* rec = excError(envptr, kBadEscapeCode, rd);
        excJump(envptr->exceptions, rec);
        excTerminate(rec, nullptr);
      }
      *wr++ = next;
      rd++;
    } else if (c == '_') {
      *wr++ = OPT_LIKE_ANY_ONE;
    } else if (c == '%') {
      *wr++ = OPT_LIKE_ANY_RUN;
    } else {
      *wr++ = c;
    }
  }
  *wr = '\0';
}
