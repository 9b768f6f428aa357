// pyodbc (the system Python, unixODBC's driver manager, our driver) in a
// process of its own, as a user's program connects: DSN "corvane" laid in
// the server folder's odbc.ini and odbcinst.ini, one statement a line on
// its input; for each it measures execute and fetchall and prints the rows
// ("v|v", NULL as "NULL", values as Python's str gives them).
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "server/comm/tests/e2e/e2e_server.h"

namespace e2e {

// The driver's odbcinst.ini and DSN "corvane" in the folder (driver: the
// path of libvornodbc.so); the environment a program of the system Python
// connects with.
inline std::vector<std::string> LayOdbc(const ServerFolder& folder, const std::string& driver) {
  LayOdbcSettings(folder, driver);
  return {"CORVANE=" + folder.corvaneVariable(), "ODBCSYSINI=" + folder.path(), "ODBCINI=" + folder.path() + "/odbc.ini",
          "PATH=/usr/bin:/bin"};
}

class PyOdbc {
 public:
  PyOdbc(const ServerFolder& folder, const std::string& driver) {
    const std::vector<std::string> env = LayOdbc(folder, driver);
    int in[2], out[2];
    // The parent's ends close on exec: a second client's process must not
    // hold this one's input open (it would never see the end of it).
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      const char* argv[] = {"/usr/bin/python3", "-c", kScript, nullptr};
      const char* envp[] = {env[0].c_str(), env[1].c_str(), env[2].c_str(), env[3].c_str(), nullptr};
      execve(argv[0], const_cast<char**>(argv), const_cast<char**>(envp));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~PyOdbc() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    int st = 0;
    if (pid_ > 0) waitpid(pid_, &st, 0);
  }
  PyOdbc(const PyOdbc&) = delete;
  PyOdbc& operator=(const PyOdbc&) = delete;

  // Runs sql (one line); its rows into *out and the seconds pyodbc
  // measured, or -1 when the process ended (its error on this program's
  // standard error).
  double run(const std::string& sql, std::vector<std::vector<std::string>>* out) {
    out->clear();
    if (to_ == nullptr || from_ == nullptr) return -1;
    std::fprintf(to_, "%s\n", sql.c_str());
    std::fflush(to_);
    double t = -1;
    long n = -1;
    std::string line;
    bool first = true;
    for (;;) {
      line.clear();
      int c;
      while ((c = std::fgetc(from_)) != EOF && c != '\n') line += static_cast<char>(c);
      if (c == EOF) return -1;
      if (line == "END") return t;
      if (first) {
        if (std::sscanf(line.c_str(), "%lf %ld", &t, &n) != 2) return -1;
        first = false;
        continue;
      }
      out->emplace_back();
      for (size_t a = 0;;) {
        const size_t b = line.find('|', a);
        out->back().push_back(line.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) break;
        a = b + 1;
      }
    }
  }
  pid_t pid() const { return pid_; }

 private:
  static constexpr const char* kScript = R"py(import sys, time, pyodbc
c = pyodbc.connect("DSN=corvane;UID=DBA;PWD=", autocommit=True)
cur = c.cursor()
for line in sys.stdin:
    t0 = time.perf_counter()
    cur.execute(line.rstrip("\n"))
    rows = cur.fetchall() if cur.description is not None else []
    t = time.perf_counter() - t0
    out = ["%.9f %d" % (t, len(rows))]
    for r in rows:
        out.append("|".join("NULL" if v is None else str(v) for v in r))
    sys.stdout.write("\n".join(out) + "\nEND\n")
    sys.stdout.flush()
)py";
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

}  // namespace e2e
