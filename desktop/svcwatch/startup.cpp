// The start-up shortcut and the running instances.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/svcwatch/strings.h"
#include "desktop/svcwatch/svcwatch.h"
#include "platform/afx/afxproc.h"
#include "platform/afx/afxstr.h"

namespace svcwatch {

namespace {

// A desktop entry's quoted argument.
std::string Quoted(const std::string& word) {
  std::string out = "\"";
  for (char c : word) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

void EndNow(int) { _exit(0); }

std::string Title() {
  const char16_t* t = LoadStringCached(SvcwatchModule(), kStringTitle);
  return t != nullptr ? AfxUtf8FromUtf16(t) : std::string();
}

}  // namespace

HRESULT CreateStartupShortcut(const std::string& path) {
  std::string program = AfxGetModuleFileName().str();
  if (program.empty()) return E_FAIL;
  std::string text = std::string("[Desktop Entry]\nType=Application\nName=") + kTaskName +
                     "\nComment=\nExec=" + Quoted(program) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return E_FAIL;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return E_FAIL;
  }
  return S_OK;
}

std::string InstanceFolder() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/') return std::string(runtime) + "/corvane-svcwatch";
  return "/tmp/corvane-svcwatch-" + std::to_string(getuid());
}

int RegisterInstance() {
  std::string folder = InstanceFolder();
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  struct stat st;
  // Only a folder of ours: another user's could name processes to end.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return -1;
  std::string file = folder + "/" + std::to_string(getpid());
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  std::string title = Title();
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || write(fd, title.data(), title.size()) != static_cast<ssize_t>(title.size())) {
    close(fd);
    return -1;
  }
  // "/quit" ends us: exit code 0, as the terminate it stands for.
  struct sigaction sa {};
  sa.sa_handler = EndNow;
  sigaction(SIGTERM, &sa, nullptr);
  return fd;
}

int QuitOtherInstances() {
  std::string folder = InstanceFolder();
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return 0;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::string title = Title();
  int told = 0;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    long pid = strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != 0 || pid <= 1 || pid == getpid()) continue;
    std::string file = folder + "/" + e->d_name;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
      // Nobody holds it: an instance that is gone.
      unlink(file.c_str());
    } else if (errno == EWOULDBLOCK) {
      char text[256] = {};
      ssize_t n = read(fd, text, sizeof text - 1);
      if (n > 0 && title == std::string(text, static_cast<size_t>(n)) && kill(static_cast<pid_t>(pid), SIGTERM) == 0)
        ++told;
    }
    close(fd);
  }
  closedir(dir);
  return told;
}

}  // namespace svcwatch
