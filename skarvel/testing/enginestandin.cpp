// A stand-in for the engine program where a real engine cannot show the
// case: the CORVANE token STANDIN:<mode> chooses what it prints and does.
// It writes its pid, arguments, working folder and environment to
// standin.<PORT>.txt in its working folder first. Modes: ready (a snapshot
// line, then the ready line in the middle of a chunk, then it waits),
// portinuse, badsnapshot, fail (print and exit), never (print and wait),
// taken (port in use when another socket holds the port, else ready).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string token(const char* corvane, const std::string& key) {
  std::string s = std::string(" ") + (corvane ? corvane : "");
  size_t at = s.find(" " + key + ":");
  if (at == std::string::npos) return "";
  ++at;
  size_t v = at + key.size() + 1;
  return s.substr(v, s.find(' ', v) - v);
}

}  // namespace

int main(int argc, char** argv) {
  const char* corvane = std::getenv("CORVANE");
  std::string mode = token(corvane, "STANDIN");
  // A file standin.mode in the working folder overrides the token (tests
  // that change an engine's fate between starts).
  if (FILE* f = std::fopen("standin.mode", "r")) {
    char text[32] = "";
    if (std::fgets(text, sizeof text, f)) mode = std::string(text, std::strcspn(text, "\n"));
    std::fclose(f);
  }
  std::string port = token(corvane, "PORT");
  char cwd[4096] = "";
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  std::string record = "standin." + port + ".txt";
  if (FILE* f = std::fopen(record.c_str(), "w")) {
    std::fprintf(f, "pid=%d\ncwd=%s\n", static_cast<int>(getpid()), cwd);
    for (int i = 0; i < argc; ++i) std::fprintf(f, "arg%d=%s\n", i, argv[i]);
    std::fprintf(f, "CORVANE=%s\nCORVANE_IPCDIR=%s\n", corvane ? corvane : "",
                 std::getenv("CORVANE_IPCDIR") ? std::getenv("CORVANE_IPCDIR") : "");
    std::fclose(f);
  }
  if (mode == "taken") {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::atoi(port.c_str())));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool held = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
    close(fd);
    if (held) {
      std::fprintf(stderr, "Exit code 20: The server was unable to bind to port '%s'.  The port may be in use.\n",
                   port.c_str());
      return 20;
    }
    mode = "ready";
  }
  if (mode == "portinuse") {
    std::fputs("Exit code 20: The server was unable to bind to port '1'.  The port may be in use.\n", stderr);
    return 20;
  }
  if (mode == "badsnapshot") {
    std::fputs("ERROR 3241: invalid snapshot number\n", stderr);
    return 1;
  }
  if (mode == "fail") {
    std::fputs("failing at once\n", stderr);
    return 1;
  }
  if (mode == "never") {
    std::fputs("starting but never ready\n", stderr);
    for (;;) pause();
  }
  std::fputs(" Mode 4\n  Using snapshot 12.3\n", stderr);
  std::fflush(stderr);
  usleep(50 * 1000);
  std::string chunk = std::string(700, 'a') + "\n  Accepting connections\n" + std::string(300, 'b') + "\n";
  if (write(2, chunk.data(), chunk.size()) < 0) return 3;
  for (;;) pause();
}
