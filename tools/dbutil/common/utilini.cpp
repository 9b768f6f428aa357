// The offline utilities' reading of corvane.ini. The server reads the same
// file by rules of its own (server/lib/cosi); this reader keeps the
// utilities' rules: the first matching key ends the scan, a key without '='
// is an error, an empty value is fatal.
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/tst/tenv.h"
#include "tools/dbutil/common/dbutil.h"

namespace {

constexpr size_t INI_LINE = 512;  // lines of at most 511 characters
constexpr size_t INI_FIELD = 256;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};

}  // namespace

bool util_support_dir(std::string& dir) {
  char buf[FM_CORENV_MAX + 1];
  if (get_parm("SUPPORT:%2046s", buf) <= 0) return false;
  dir = buf;
  return true;
}

int get_config_str(char* value, const char* section, const char* key) {
  if (!section) util_fatal("get_config_str(): NULL pointer\n");
  if (!key) util_fatal("parse_file(): NULL inputs");
  if (!value) util_fatal("get_config_str(): NULL pointer\n");
  value[0] = '\0';

  std::string dir;
  if (!util_support_dir(dir)) util_fatal("Could not find corvane.ini\n");
  std::string path = dir + (dir.back() == '/' ? "" : "/") + "corvane.ini";
  if (access(path.c_str(), F_OK) != 0) util_fatal("Could not find corvane.ini\n");
  std::unique_ptr<FILE, FileCloser> f(fopen(path.c_str(), "r"));
  if (!f) return -1;

  char wanted[INI_FIELD + 3];
  snprintf(wanted, sizeof wanted, "[%.256s]", section);

  bool in_section = false;
  char line[INI_LINE];
  while (fgets(line, sizeof line, f.get())) {
    if (line[0] == '\0') break;
    char* p = line;
    while (is_blank(*p)) p++;
    if (*p == '#') continue;
    if (*p == '[') {
      char* close = strrchr(p, ']');
      if (close)
        close[1] = '\0';
      else
        p[1] = '\0';
      in_section = strcasecmp(p, wanted) == 0;
      continue;
    }
    if (!in_section) continue;

    size_t klen = strcspn(p, "\t\n\r =");
    if (klen > INI_FIELD || strlen(key) != klen || strncasecmp(p, key, klen) != 0) continue;
    p += klen;
    while (is_blank(*p)) p++;
    if (*p != '=') return -1;
    p++;
    while (is_blank(*p)) p++;
    size_t vlen = strcspn(p, "\t\n\r");
    if (vlen > INI_FIELD) vlen = INI_FIELD;
    while (vlen > 0 && p[vlen - 1] == ' ') vlen--;
    if (vlen == 0) util_fatal("no value found for '%s', section '%s', in corvane.ini\n", key, section);
    memcpy(value, p, vlen);
    value[vlen] = '\0';
    return 0;
  }
  return 0;
}
