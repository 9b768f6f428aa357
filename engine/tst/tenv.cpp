// Settings from the environment variable CORVANE.
#include "engine/tst/tenv.h"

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
