/*
 * Stands in for the upper layers in tests and runs whole programs for them. harness_start sets up
 * the tables, puts the version printers and harness_getdbcnum into tst_hooks, and binds the
 * calling thread. After that harness_attach and harness_detach change the calling thread's key 0
 * and the shared count of attachments, from which harness_getdbcnum answers tst_getdbcnum.
 * read_file serves both run_program, which collects a child's output with it, and
 * read_crash_report.
 */
#include "engine/tst/harness/harness.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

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
  // A false return skips everything below, so hooks that a test has changed stay as they are.
  if (!cor_tables_standalone(nchl, npages)) return;
  test_init();
  // Clears the whole hook table, so it has to come before the assignments.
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
  // Only a step from no connection to a connection counts. Attaching 3 and then 5 adds one to the
  // count and leaves key 6, and a single detach undoes both.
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
  // get_parm would otherwise go on answering from the copy it took of the earlier value.
  get_parm_reset();
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/corvane-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so path_ is taken from tmpl afterwards.
  if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
  path_ = tmpl;
}

TempDir::~TempDir() {
  // FTW_DEPTH visits a folder after its contents, so remove() finds it empty; FTW_PHYS removes a
  // symbolic link itself and does not follow it.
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
  // Zero, a negative number or text without leading digits falls back to `dflt`.
  return r && atoi(r) > 0 ? atoi(r) : dflt;
}

uint64_t long_seed(uint64_t dflt) {
  const char* s = getenv("CORVANE_SEED");
  return s && *s ? strtoull(s, nullptr, 10) : dflt;
}

// One allocation of the file's size: a stream's doubling buffer and its
// copy cost the crash tests, which read whole databases at every kill
// point, most of their time in page faults under the sanitizers.
std::string read_file(const std::string& path) {
  std::string out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0) out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // Starts positive so that a file of reported size 0 skips the first loop but still enters the
  // second.
  ssize_t n = 1;
  while (got < out.size() && (n = read(fd, out.data() + got, out.size() - got)) != 0) {
    if (n > 0) got += static_cast<size_t>(n);
    else if (errno != EINTR) break;
  }
  // Drops the zero bytes that resize added beyond what was read, when the file ended early or a
  // read failed.
  out.resize(got);
  // Bytes past the size fstat gave: a file grown since, or one it cannot size.
  char more[65536];
  // Entered only if the first loop filled the buffer; an end of file (0) or an error (-1) there
  // skips it. An interrupted read sets n back to 1 to try again.
  while (n > 0 && (n = read(fd, more, sizeof more)) != 0) {
    if (n > 0) out.append(more, static_cast<size_t>(n));
    else if (errno == EINTR) n = 1;
  }
  close(fd);
  return out;
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& scratch, const std::string& cwd,
                       const std::string& input) {
  const std::string out = scratch + "/.stdout", err = scratch + "/.stderr";
  std::vector<std::string> vars = env;
  for (char** e = environ; *e; e++) {
    const std::string v = *e;
    const size_t eq = v.find('=');
    // Compares up to and including the '=', so "CORVANE=x" in `env` hides the inherited CORVANE
    // but not CORVANE_LONG.
    if (std::none_of(env.begin(), env.end(), [&](const std::string& x) { return x.compare(0, eq + 1, v, 0, eq + 1) == 0; }))
      vars.push_back(v);
  }
  // argv[0] the program's own name, as a shell gives it.
  std::string name = program.substr(program.rfind('/') + 1);
  std::vector<char*> envp, argv{name.data()};
  // Pointers are taken only once `vars` is complete, since a later push_back could move the
  // strings.
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!input.empty()) posix_spawn_file_actions_addopen(&fa, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order added, so relative `input` and `scratch` paths are opened from
  // this process's folder, before the change to `cwd`.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ProgramRun r{-1, "", ""};
  int ws = 0;
  // Exit code 3 gives 3 and SIGKILL gives -9; a failed spawn leaves the initial -1.
  if (rc == 0 && waitpid(pid, &ws, 0) == pid) r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -WTERMSIG(ws);
  // posix_spawn returns the error number itself instead of setting errno.
  if (rc != 0) r.err = program + ": " + strerror(rc);
  r.out = read_file(out);
  r.err += read_file(err);
  unlink(out.c_str());
  unlink(err.c_str());
  return r;
}

std::string read_crash_report(const TempDir& dir) {
  std::string report;
  if (DIR* d = opendir(dir.path().c_str())) {
    // With several matching names the last one readdir lists wins.
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).find(".cdf") != std::string::npos) report = read_file(dir.file(e->d_name));
    closedir(d);
  }
  return report;
}

size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  // Resumes after the whole match: "aaaa" holds "aa" twice, at 0 and 2.
  for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + needle.size())) n++;
  return n;
}
