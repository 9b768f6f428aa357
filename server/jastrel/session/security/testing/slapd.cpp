#include "server/jastrel/session/security/testing/slapd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// What slapd lacks of the directory the login expects: the user and group
// classes, the group list and the account state. Private numbers.
constexpr const char* kSchema = R"(attributetype ( 1.3.6.1.4.1.32473.9.1.1 NAME 'memberOf'
  EQUALITY distinguishedNameMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 )
attributetype ( 1.3.6.1.4.1.32473.9.1.2 NAME 'userAccountControl'
  EQUALITY integerMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.32473.9.1.3 NAME 'accountExpires'
  EQUALITY integerMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )
attributetype ( 1.3.6.1.4.1.32473.9.1.4 NAME 'corvRole'
  EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )
objectclass ( 1.3.6.1.4.1.32473.9.2.1 NAME 'user' SUP top STRUCTURAL
  MUST cn MAY ( userPassword $ memberOf $ userAccountControl $ accountExpires $ corvRole ) )
objectclass ( 1.3.6.1.4.1.32473.9.2.2 NAME 'group' SUP top STRUCTURAL
  MUST cn MAY ( memberOf ) )
)";

int freePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool answers(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// Runs argv with standard error to log; the exit status.
int run(const char* const* argv, const std::string& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execv(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

TestSlapd::TestSlapd(const std::string& ldif) {
  char tmpl[] = "/tmp/corv_slapd_XXXXXX";
  if (!mkdtemp(tmpl)) {
    error_ = "mkdtemp failed";
    return;
  }
  dir_ = tmpl;
  std::filesystem::create_directory(dir_ + "/db");
  std::ofstream(dir_ + "/corv.schema") << kSchema;
  std::ofstream(dir_ + "/slapd.conf") << "include /etc/ldap/schema/core.schema\n"
                                      << "include " << dir_ << "/corv.schema\n"
                                      << "pidfile " << dir_ << "/slapd.pid\n"
                                      << "database ldif\n"
                                      << "suffix \"" << kSuffix << "\"\n"
                                      << "rootdn \"cn=admin," << kSuffix << "\"\n"
                                      << "directory " << dir_ << "/db\n";
  std::ofstream(dir_ + "/data.ldif") << "dn: " << kSuffix << "\nobjectClass: dcObject\nobjectClass: organization\n"
                                     << "dc: corv\no: corv\n\n"
                                     << "dn: cn=users," << kSuffix << "\nobjectClass: group\ncn: users\n\n"
                                     << "dn: cn=groups," << kSuffix << "\nobjectClass: group\ncn: groups\n\n"
                                     << ldif;
  const std::string conf = dir_ + "/slapd.conf", data = dir_ + "/data.ldif", addLog = dir_ + "/slapadd.log";
  const char* add[] = {"/usr/sbin/slapadd", "-f", conf.c_str(), "-l", data.c_str(), nullptr};
  if (run(add, addLog) != 0) {
    std::ifstream in(addLog);
    std::stringstream ss;
    ss << in.rdbuf();
    error_ = "slapadd failed: " + ss.str();
    return;
  }
  for (int attempt = 0; attempt < 5 && pid_ < 0; attempt++) {
    port_ = freePort();
    const std::string url = "ldap://127.0.0.1:" + std::to_string(port_) + "/";
    const std::string log = dir_ + "/slapd.log";
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      // -d 256 keeps it in the foreground and logs every operation.
      execl("/usr/sbin/slapd", "slapd", "-f", conf.c_str(), "-h", url.c_str(), "-d", "256", nullptr);
      _exit(127);
    }
    for (int i = 0; i < 500; i++) {
      if (answers(port_)) {
        pid_ = pid;
        break;
      }
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) break;  // it gave up (the port was taken)
      usleep(10000);
    }
    if (pid_ < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  if (pid_ < 0) error_ = "slapd did not answer: " + log();
}

TestSlapd::~TestSlapd() {
  stop();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string TestSlapd::host() const { return "127.0.0.1:" + std::to_string(port_); }

void TestSlapd::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (int i = 0; i < 300; i++) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    usleep(10000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string TestSlapd::log() const {
  std::ifstream in(dir_ + "/slapd.log");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
