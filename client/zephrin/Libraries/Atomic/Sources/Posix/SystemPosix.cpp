// The system layer on Linux.
#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicEnvironment.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicStringBuffer.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicSystem.h"
#include "client/zephrin/Libraries/Atomic/Sources/Posix/StreamPosix.h"

extern char** environ;

namespace Atomic {

namespace {

// Bytes as a String: UTF-8, else one unit a byte.
String* Lenient(const char* text) {
  try {
    return String::FromUTF8(text);
  } catch (Exception* e) {
    delete e;
  }
  std::u16string units;
  for (const char* p = text; *p != 0; p++) units += static_cast<unsigned char>(*p);
  return String::FromWide(units.c_str());
}

// The words of a command line: blanks separate, double quotes group.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// Starts the child with its output on a new pipe; the read end, or raises.
int Start(const String* commandLine, bool shell, pid_t* child) {
  char* narrow = commandLine->ToUTF8();
  std::string line(narrow);
  Free(narrow);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw new IO::IOException(Errno(errno), THROW_AT, String::FromStatic(u"CreatePipe"), FormatArg_End);
  }
  std::vector<std::string> words = shell ? std::vector<std::string>{"/bin/sh", "-c", line} : Words(line);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  int rc = words.empty() ? ENOENT
                         : (shell ? posix_spawn(child, argv[0], &actions, nullptr, argv.data(), environ)
                                  : posix_spawnp(child, argv[0], &actions, nullptr, argv.data(), environ));
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw new Exception(Errno(rc), THROW_AT, String::FromStatic(u"CreateProcess"), FormatArg_End);
  }
  return fds[0];
}

}  // namespace

int64_t System::CurrentTime() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec);
}

int64_t System::CurrentTimeMillis() {
  int64_t seconds = CurrentTime();
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return seconds * 1000 + t.tv_nsec / 1000000;
}

void System::Exit(int code) { std::exit(code); }

String* System::GetEnv(const String* name) {
  if (name == nullptr) return nullptr;
  char* narrow = nullptr;
  try {
    narrow = name->ToUTF8();
  } catch (Exception* e) {
    delete e;
    return nullptr;
  }
  const char* value = std::getenv(narrow);
  Free(narrow);
  if (value == nullptr || value[0] == 0) return nullptr;
  return Lenient(value);
}

String* System::GetCodePageName() {
  String* pattern = String::FromStatic(u"CP$0");
  String* name = String::Format(pattern, FormatArg_UInt32, 65001u, FormatArg_End);
  delete pattern;
  return name;
}

String* System::GetOSName() { return String::FromWide(u"Linux"); }

String* System::GetOSVersion() {
  struct utsname u;
  uint32_t part[3] = {0, 0, 0};
  if (uname(&u) == 0) {
    const char* p = u.release;
    for (int i = 0; i < 3 && *p != 0; i++) {
      while (*p >= '0' && *p <= '9') part[i] = part[i] * 10 + static_cast<uint32_t>(*p++ - '0');
      if (*p == '.') p++;
      else break;
    }
  }
  String* pattern = String::FromStatic(u"$0.$1.$2 Service Pack $3.$4");
  String* version = String::Format(pattern, FormatArg_UInt32, part[0], FormatArg_UInt32, part[1], FormatArg_UInt32,
                                   part[2], FormatArg_UInt32, 0u, FormatArg_UInt32, 0u, FormatArg_End);
  delete pattern;
  return version;
}

String* System::GetSystemDescription() {
  StringBuffer b;
  String* name = GetOSName();
  String* version = GetOSVersion();
  String* codePage = GetCodePageName();
  b.Append(name)->Append(' ')->Append(version);
  if (Is64Bit()) b.Append(u" (E64)");
  b.Append(' ')->Append(codePage);
  delete name;
  delete version;
  delete codePage;
  return b.ToString();
}

char16_t* System::WithShell(const String* commandLine) {
  static const char16_t prefix[] = u"/bin/sh -c ";
  uint32_t p = sizeof prefix / 2 - 1;
  uint32_t n = commandLine->Length();
  auto* text = static_cast<char16_t*>(Allocate((static_cast<size_t>(p) + n + 1 + 24) * 2));
  std::memcpy(text, prefix, p * 2);
  std::memcpy(text + p, commandLine->GetChars(), (static_cast<size_t>(n) + 1) * 2);
  return text;
}

IO::InputStream* System::OpenProcessOutput(const String* commandLine, bool shell) {
  pid_t child = 0;
  int fd = Start(commandLine, shell, &child);
  return new IO::Private::InputStream_ProcessPosix(fd, child);
}

uint8_t* System::RunAndCapture(const String* commandLine, uint32_t* count, bool shell) {
  pid_t child = 0;
  int fd = Start(commandLine, shell, &child);
  IO::ByteArrayOutputStream output;
  uint8_t piece[512];
  for (;;) {
    ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.Write(piece, static_cast<uint32_t>(n));
  }
  ::close(fd);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (count != nullptr) *count = output.GetSize();
  if (output.GetSize() == 0) return nullptr;
  return output.Detach();
}

}  // namespace Atomic
