// The library's diagnostic log: standard output until initLog, then the file
// <folder>/LOG/jniclient_c.log, opened, written and closed per line.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "talvo/jni/talvointernal.h"
#include "talvo/jni/talvojni.h"

namespace {

// Set once by initLog, for the rest of the process (a later initLog moves it).
bool g_toFile = false;
char g_logPath[260];

}  // namespace

void initLog(const char* folder) {
  char base[260];
  jSafeCopy(base, folder, sizeof base);
  size_t n = std::strlen(base);
  if (n > 0 && (base[n - 1] == '/' || base[n - 1] == '\\')) base[n - 1] = '\0';
  std::string path = talvo_detail::format("%s/LOG/%s", base, "jniclient_c.log");
  jSafeCopy(g_logPath, path.c_str(), sizeof g_logPath);
  g_toFile = true;
}

void putToLog(const char* text) {
  std::string line = "ERROR:";
  line += text;
  line += '\n';
  if (!g_toFile) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return;
  }
  // The log can name paths and users: only its owner reads it.
  int fd = open(g_logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string message = talvo_detail::format(ERROR_LOGFILEERROR_STRING, g_logPath);
    throw CTalvoError(ERROR_LOGFILEERROR, message.c_str(), text);
  }
  size_t done = 0;
  while (done < line.size()) {
    ssize_t w = write(fd, line.data() + done, line.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  close(fd);
}
