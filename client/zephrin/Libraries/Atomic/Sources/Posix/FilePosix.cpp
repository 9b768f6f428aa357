// Atomic::IO::File on Linux paths.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicEnvironment.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicFile.h"

namespace Atomic::IO {

namespace {

// Answers questions about a stored path, mostly by converting it to UTF-8 and asking the system
// afresh on each call, so answers can change between calls. Join builds the path from its parts,
// while Stat and Opens carry the yes-or-no queries, where a path that does not convert counts as
// missing. A File owns its path string; the strings and Files its methods return are new objects
// for the caller to delete.
String* Join(const String* directory, const String* name) {
  if (directory == nullptr || directory->Length() == 0) return String::FromWide(GetChars(name) ? name->GetChars() : u"");
  if (directory->EndsWith(u"/")) return String::Concat(directory, name);
  String* slash = String::FromStatic(u"/");
  String* joined = String::Concat(directory, slash, name, static_cast<String*>(nullptr));
  delete slash;
  return joined;
}

// The path as the system takes it; freed with Atomic::Free. Null for a
// path that does not convert.
char* Narrow(const String* path) {
  try {
    return path->ToUTF8();
  } catch (Exception* e) {
    // Exceptions are thrown as pointers here, so a handler that swallows one must delete it.
    delete e;
    return nullptr;
  }
}

bool Stat(const String* path, struct stat* st) {
  char* p = Narrow(path);
  bool ok = p != nullptr && ::stat(p, st) == 0;
  Free(p);
  return ok;
}

bool Opens(const String* path, int flags) {
  char* p = Narrow(path);
  // O_NONBLOCK keeps the probe from hanging on a FIFO with no peer. Without O_CREAT or O_TRUNC the
  // probe neither makes a file nor empties one.
  int fd = p != nullptr ? ::open(p, flags | O_CLOEXEC | O_NONBLOCK) : -1;
  Free(p);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

File::File(const String* path) : m_path(String::FromWide(path != nullptr ? path->GetChars() : u"")) {}
File::File(const char16_t* path) : m_path(String::FromWide(path != nullptr ? path : u"")) {}
File::File(const String* directory, const String* name) : m_path(Join(directory, name)) {}
File::File(const File* directory, const String* name) : m_path(Join(directory->m_path, name)) {}
File::~File() { delete m_path; }

String* File::ToString() { return String::FromWide(m_path->GetChars()); }

// Compares resolved paths, so a symbolic link equals its existing target. A null or an object of
// another type gives false, through the dynamic_cast.
bool File::Equals(Object* other) {
  auto* f = dynamic_cast<File*>(other);
  if (f == nullptr) return false;
  String* a = GetAbsolutePath();
  String* b = f->GetAbsolutePath();
  bool same = a->Equals(static_cast<const String*>(b));
  delete a;
  delete b;
  return same;
}

bool File::Exists() const {
  struct stat st;
  return Stat(m_path, &st);
}

bool File::IsDirectory() const {
  struct stat st;
  return Stat(m_path, &st) && S_ISDIR(st.st_mode);
}

bool File::IsFile() const {
  struct stat st;
  // Whatever exists and is no directory counts, including devices, pipes and sockets.
  return Stat(m_path, &st) && !S_ISDIR(st.st_mode);
}

bool File::IsHidden() const {
  struct stat st;
  if (!Stat(m_path, &st)) return false;
  uint32_t slash = m_path->LastIndexOf('/');
  // WholeText is the "not found" result here, so a bare name is tested from its start. For "/a/.b"
  // the slash is at 2 and the test reads index 3.
  const char16_t* name = m_path->GetChars() + (slash == WholeText ? 0 : slash + 1);
  return name[0] == u'.';
}

bool File::CanRead() const { return Opens(m_path, O_RDONLY); }
bool File::CanWrite() const { return Opens(m_path, O_WRONLY); }

bool File::IsAbsolute() const { return m_path->GetChars()[0] == u'/'; }

String* File::GetParent() const {
  uint32_t slash = m_path->LastIndexOf('/');
  if (slash == WholeText) return String::FromWide(u"../");
  return String::FromWide(m_path->GetChars(), slash);
}

File* File::GetParentFile() const {
  String* parent = GetParent();
  // The new File builds its own string from parent, which is why parent can be deleted next.
  File* f = new File(parent);
  delete parent;
  return f;
}

String* File::GetAbsolutePath() const {
  char* p = Narrow(m_path);
  if (p == nullptr) return String::FromWide(m_path->GetChars());
  char resolved[PATH_MAX];
  String* result = nullptr;
  // realpath needs the path to exist and resolves links and dots. A missing relative path is
  // instead appended to the working directory with its dots kept, and a missing absolute one comes
  // back as it was.
  if (::realpath(p, resolved) != nullptr) {
    try {
      result = String::FromUTF8(resolved);
    } catch (Exception* e) {
      delete e;
    }
  } else if (p[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr) {
      // Only the root directory has nothing after its first character, so "/" and "a" give "/a",
      // while "/home" and "a" give "/home/a".
      std::string joined = std::string(cwd) + (cwd[1] != 0 ? "/" : "") + p;
      try {
        result = String::FromUTF8(joined.c_str());
      } catch (Exception* e) {
        delete e;
      }
    }
  }
  Free(p);
  return result != nullptr ? result : String::FromWide(m_path->GetChars());
}

File* File::GetAbsoluteFile() const {
  String* path = GetAbsolutePath();
  File* f = new File(path);
  delete path;
  return f;
}

uint64_t File::GetLength() const {
  char* p = Narrow(m_path);
  struct stat st;
  // An unconvertible path never reaches stat, so errno is set by hand to report it as not found.
  int rc = p != nullptr ? ::stat(p, &st) : (errno = ENOENT, -1);
  // Saved before Free, which may change errno.
  int number = errno;
  Free(p);
  if (rc != 0) {
    throw new IOException(Errno(number), THROW_AT,
                          String::FromStatic(u"GetFileAttributesEx(\"$0\", GetFileExInfoStandard, *ptr*)"),
                          FormatArg_StringObject, m_path, FormatArg_End);
  }
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace Atomic::IO
