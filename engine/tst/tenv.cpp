// Settings from the environment variable CORVANE.
#include "engine/tst/tenv.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char fm_corenv[2048];  // private copy; empty = not read yet
bool env_bad;          // missing or oversized: no settings

// Copies the variable on first use. Returns false when it is missing or too
// long; `complain` prints the reason and ends the process instead.
bool load_env(bool complain) {
  if (fm_corenv[0]) return true;
  if (env_bad && !complain) return false;
  const char* v = getenv("CORVANE");
  if (!v) {
    if (complain) {
      printf("get_parm(): ERROR: CORVANE environment variable not defined\n");
      fflush(stdout);
      exit(1);
    }
    env_bad = true;
    return false;
  }
  size_t len = strlen(v);
  if (len > FM_CORENV_MAX) {
    if (complain) {
      printf("get_parm(): ERROR: CORVANE environment variable too big: %u\n", static_cast<unsigned>(len));
      fflush(stdout);
      exit(1);
    }
    env_bad = true;
    return false;
  }
  // An empty value is a defined variable with no settings; keep one blank so
  // the copy reads as taken.
  snprintf(fm_corenv, sizeof fm_corenv, "%s", len ? v : " ");
  return true;
}

// A "KEY:%u" setting takes plain decimal digits that fit 32 bits: the scan
// itself would take a sign and wrap ("CP:-5" would become 4294967291).
bool bad_unsigned(const char* parm, const char* tok) {
  size_t n = strlen(parm);
  if (n < 2 || strcmp(parm + n - 2, "%u") != 0) return false;
  size_t key = n - 2;
  if (memchr(parm, '%', key) || strncmp(tok, parm, key) != 0) return false;
  const char* v = tok + key;
  if (*v < '0' || *v > '9') return true;
  uint64_t x = 0;
  for (; *v >= '0' && *v <= '9'; v++) {
    x = x * 10 + static_cast<uint64_t>(*v - '0');
    if (x > UINT32_MAX) return true;
  }
  return false;
}

int scan_tokens(const char* parm, void* obj) {
  const char* p = fm_corenv;
  char tok[sizeof fm_corenv];
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
    size_t n = strcspn(p, " \t\r\n");
    if (n == 0) break;
    memcpy(tok, p, n);
    tok[n] = 0;
    p += n;
    if (bad_unsigned(parm, tok)) continue;
    int got = sscanf(tok, parm, obj);
    if (got > 0) return got;
  }
  return 0;
}

}  // namespace

int get_parm(const char* parm, void* obj) {
  load_env(true);
  return scan_tokens(parm, obj);
}

int get_parm_quiet(const char* parm, void* obj) {
  if (!load_env(false)) return 0;
  return scan_tokens(parm, obj);
}

void get_parm_reset() {
  fm_corenv[0] = 0;
  env_bad = false;
}
