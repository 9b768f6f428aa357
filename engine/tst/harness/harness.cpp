#include "engine/tst/harness/harness.h"

#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "engine/cpu2/cpu_abort.h"
#include "engine/math/math_ver.h"
#include "engine/rpu2/rpu_ver.h"
#include "engine/str2/str_ver.h"
#include "engine/tpu/tpu_ver.h"
#include "engine/tst/tdebug.h"
#include "engine/tst/tenv.h"
#include "engine/tst/terror.h"
#include "engine/tst/tmutex.h"

namespace {

std::atomic<int> attached;  // connections attached now

// The vector manager's answer: key 0 less one while a connection is attached.
uint32_t harness_getdbcnum() {
  if (attached.load() == 0) return COR_NOCONN;
  uintptr_t k = corkey_get(0);
  return k == 0 ? COR_NOCONN : static_cast<uint32_t>(k - 1);
}

}  // namespace

void harness_start(uint32_t nchl, uint32_t npages) {
  if (!cor_tables_standalone(nchl, npages)) return;
  test_init();
  tst_hooks_reset();
  tst_hooks.ver[VER_RPU] = rpu_ver;
  tst_hooks.ver[VER_CPU] = cpu_ver;
  tst_hooks.ver[VER_TPU] = tpu_ver;
  tst_hooks.ver[VER_STR] = str_ver;
  tst_hooks.ver[VER_MATH] = math_ver;
  tst_hooks.getdbcnum = harness_getdbcnum;
  corthr_bind();
  corkey_set(0, COR_NOCONN_KEY);
}

void harness_attach(uint32_t dbcnum) {
  if (corkey_get(0) == 0 || corkey_get(0) == COR_NOCONN_KEY) attached++;
  corkey_set(0, dbcnum + 1);
}

void harness_detach() {
  if (corkey_get(0) != 0 && corkey_get(0) != COR_NOCONN_KEY) attached--;
  corkey_set(0, COR_NOCONN_KEY);
}

void harness_setenv(const char* value) {
  if (value)
    setenv("CORVANE", value, 1);
  else
    unsetenv("CORVANE");
  get_parm_reset();
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/corvane-XXXXXX";
  if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
  path_ = tmpl;
}

TempDir::~TempDir() {
  nftw(
      path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

bool long_runs_on() {
  const char* on = getenv("CORVANE_LONG");
  return on && *on;
}

int long_rounds(int dflt) {
  if (!long_runs_on()) return 0;
  const char* r = getenv("CORVANE_ROUNDS");
  return r && atoi(r) > 0 ? atoi(r) : dflt;
}

uint64_t long_seed(uint64_t dflt) {
  const char* s = getenv("CORVANE_SEED");
  return s && *s ? strtoull(s, nullptr, 10) : dflt;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string read_crash_report(const TempDir& dir) {
  std::string report;
  if (DIR* d = opendir(dir.path().c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).find(".cdf") != std::string::npos) report = read_file(dir.file(e->d_name));
    closedir(d);
  }
  return report;
}

size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + needle.size())) n++;
  return n;
}
