// A section program's stand-in for the start-up service's tests: appends
// "start <pid> <args>" to $SECTION_STANDIN_LOG, waits for SIGTERM, appends
// "stop <pid>" and ends.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void note(const std::string& text) {
  const char* path = std::getenv("SECTION_STANDIN_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", text.c_str());
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string line = "start " + std::to_string(getpid());
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  note(line);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  sigwait(&set, &sig);
  note("stop " + std::to_string(getpid()));
  return 0;
}
