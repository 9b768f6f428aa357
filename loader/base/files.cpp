// File helpers and directory listings. Share modes are whole-file flock locks:
// exclusive opens take LOCK_EX, shared reads LOCK_SH; a conflict fails the open.
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "loader/base/base.h"

namespace loader {

namespace {

// Wraps POSIX file calls for the loader: locked opens, path splitting and joining, directory
// listings, a find handle and separator escapes. The opens for creating, reading and removing go
// through one helper that takes the lock without waiting. ListDirectory returns a whole filtered
// and sorted list, while CFindHandle yields one matching entry per call and keeps its directory
// open in m_hFind between FindFirst and Close. SplitPath, MakePath and ReplaceExtension assume
// output buffers of kMaxPath bytes and cut longer results.
void CopyCut(char* out, size_t size, const char* text, size_t len) {
  if (!out) return;
  if (len >= size) len = size - 1;
  memcpy(out, text, len);
  out[len] = 0;
}

// The mode 0600 matters only with O_CREAT. errno is kept across close() so the caller sees why the
// lock failed.
int OpenLocked(const char* path, int flags, int lock) {
  int fd = open(path, flags | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (flock(fd, lock | LOCK_NB) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

bool HasWildcard(const char* s) { return strpbrk(s, "*?") != nullptr; }

}  // namespace

void CloseFd(int fd) {
  if (fd >= 0) close(fd);
}

// -1 when the path cannot be found, otherwise a sum: 1 for readable plus 2 for writable, so 0
// means it exists with neither.
int FileAccess(const char* path) {
  if (access(path, F_OK) != 0) return -1;
  return (access(path, R_OK) == 0 ? 1 : 0) + (access(path, W_OK) == 0 ? 2 : 0);
}

int RemoveFileForce(const char* path) {
  // No truncation: a process that holds the file open without a lock keeps its data.
  int fd = OpenLocked(path, O_RDWR, LOCK_EX);
  if (fd < 0) return -1;
  int rc = unlink(path);
  close(fd);
  return rc;
}

int RenameFileReplace(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : -1; }

int64_t GetFdSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

// The name is tried as given first, then, if it has no slash, under the PATH entries in order. An
// empty entry, as in "a::b", tries the bare name again. buffer needs 256 bytes; longer candidates
// are passed over.
char* FindInPath(char* buffer, const char* name) {
  constexpr size_t kSize = 256;
  auto tryDir = [&](const char* dir, size_t len) -> bool {
    char path[kMaxPath * 4];
    if (len == 0) {
      snprintf(path, sizeof path, "%s", name);
    } else {
      std::string_view d(dir, len);
      snprintf(path, sizeof path, "%.*s%s%s", static_cast<int>(d.size()), d.data(),
               d.back() == '/' ? "" : "/", name);
    }
    if (strlen(path) >= kSize || access(path, F_OK) != 0) return false;
    memcpy(buffer, path, strlen(path) + 1);
    return true;
  };
  if (tryDir("", 0)) return buffer;
  if (strchr(name, '/')) return nullptr;
  const char* env = getenv("PATH");
  if (!env) return nullptr;
  for (const char* p = env;;) {
    const char* end = strchr(p, ':');
    size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
    if (tryDir(p, len)) return buffer;
    if (!end) return nullptr;
    p = end + 1;
  }
}

// Truncation waits until the lock is held: O_TRUNC in the open would wipe a file that another
// holder has locked.
int CreateBinaryFile(const char* path) {
  int fd = OpenLocked(path, O_RDWR | O_CREAT, LOCK_EX);
  if (fd >= 0 && ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int OpenBinaryForRead(const char* path) { return OpenLocked(path, O_RDONLY, LOCK_SH); }

int GetProcessorCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

// The directory keeps its slash and the extension its dot: "/a/b.tar.gz" gives "/a/", "b.tar" and
// ".gz". The dot is sought after the last slash, so a dotted directory name is no extension. A
// null output is skipped.
void SplitPath(const char* path, char* drive, char* dir, char* fname, char* ext) {
  CopyCut(drive, kMaxPath, "", 0);
  const char* slash = strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  CopyCut(dir, kMaxPath, path, static_cast<size_t>(base - path));
  const char* dot = strrchr(base, '.');
  if (!dot) dot = base + strlen(base);
  CopyCut(fname, kMaxPath, base, static_cast<size_t>(dot - base));
  CopyCut(ext, kMaxPath, dot, strlen(dot));
}

void MakePath(char* out, const char* drive, const char* dir, const char* fname, const char* ext) {
  (void)drive;
  dir = dir ? dir : "";
  fname = fname ? fname : "";
  ext = ext ? ext : "";
  size_t dl = strlen(dir);
  const char* sep = dl && dir[dl - 1] != '/' ? "/" : "";
  const char* dot = *ext && *ext != '.' ? "." : "";
  snprintf(out, kMaxPath, "%s%s%s%s%s", dir, sep, fname, dot, ext);
}

int JoinPath(char* buffer, size_t size, const char* dir, const char* name) {
  size_t dl = strlen(dir);
  const char* sep = dl && (dir[dl - 1] == '/' || dir[dl - 1] == '\\') ? "" : "/";
  if (size == 0) return 0;
  // Cut to the buffer, always terminated.
  size_t len = 0;
  for (const char* part : {dir, sep, name}) {
    size_t n = strlen(part);
    // len never exceeds size - 1, so the subtraction cannot wrap. With size 6, "ab" and "cde" give
    // "ab/cd" and the result 5.
    if (len + n >= size) n = size - 1 - len;
    memcpy(buffer + len, part, n);
    len += n;
  }
  buffer[len] = 0;
  return static_cast<int>(len);
}

void SplitDirAndName(const char* path, char* dir, char* name) {
  const char* slash = strrchr(path, '/');
  if (!slash) {
    char cwd[kMaxPath];
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    CopyCut(dir, kMaxPath, cwd, strlen(cwd));
    CopyCut(name, kMaxPath, path, strlen(path));
    return;
  }
  CopyCut(dir, kMaxPath, path, static_cast<size_t>(slash + 1 - path));
  CopyCut(name, kMaxPath, slash + 1, strlen(slash + 1));
}

int CompareEntryNames(const char* a, const char* b) {
  int c = strcmp(a, b);  // strcmp compares as unsigned bytes
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The caller owns the malloc'ed array and the names in it; the array ends with a null entry. A
// path that does not open as a directory is taken as parent plus name pattern, so "/tmp/a*" lists
// matching names in "/tmp/". Nothing matched gives 0 and a null *result.
int ListDirectory(const char* dir, char*** result, ListFilter filter, ListCompare compare) {
  *result = nullptr;
  // The directory to open and the name pattern its entries must match.
  std::string path = dir;
  std::string pattern;
  if (path.empty()) path = ".";
  DIR* d = opendir(path.c_str());
  if (!d) {
    size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat st;
    // lstat() lets a dangling symbolic link count as present.
    if (!HasWildcard(last.c_str()) && lstat(path.c_str(), &st) != 0) return 0;
    pattern = last;
    d = opendir(parent.c_str());
    if (!d) return 0;
  }
  char** names = nullptr;
  uint32_t count = 0, capacity = 0;
  while (struct dirent* e = readdir(d)) {
    if (!pattern.empty() && !WildcardMatch(e->d_name, pattern.c_str())) continue;
    size_t len = strlen(e->d_name);
    char* name = static_cast<char*>(malloc(len + 1 + 256));
    if (!name) break;
    memcpy(name, e->d_name, len + 1);
    if (filter && !filter(name)) {
      free(name);
      continue;
    }
    // 33 slots go with a capacity of 32, then 65 with 64: testing count + 1 leaves room for the
    // closing null.
    if (count + 1 >= capacity) {
      char** grown = static_cast<char**>(calloc(capacity + 33, sizeof(char*)));
      if (!grown) {
        free(name);
        break;
      }
      if (names) memcpy(grown, names, count * sizeof(char*));
      free(names);
      names = grown;
      capacity += 32;
    }
    names[count++] = name;
    names[count] = nullptr;
  }
  closedir(d);
  if (compare && count > 1)
    std::sort(names, names + count, [compare](const char* a, const char* b) {
      return compare(a, b) < 0;
    });
  *result = names;
  return static_cast<int>(count);
}

// ------------------------------------------------------------ find handle

bool CFindHandle::FindFirst(const char* pattern, FindEntry* entry) {
  // An earlier search is closed first, so the handle can be reused. After a false result m_hFind
  // is -1 and no Close is owed.
  Close();
  SplitDirAndName(pattern, m_Dir, m_Name);
  if (!m_Name[0]) strcpy(m_Name, "*");
  DIR* d = opendir(m_Dir[0] ? m_Dir : ".");
  if (!d) return false;
  m_hFind = reinterpret_cast<intptr_t>(d);
  if (FindNext(entry)) return true;
  Close();
  return false;
}

bool CFindHandle::FindNext(FindEntry* entry) {
  if (m_hFind == -1) return false;
  DIR* d = reinterpret_cast<DIR*>(m_hFind);
  while (struct dirent* e = readdir(d)) {
    if (!WildcardMatch(e->d_name, m_Name)) continue;
    JoinPath(entry->path, sizeof entry->path, m_Dir, e->d_name);
    struct stat st;
    // An entry that stat() cannot reach, such as a dangling link, keeps size 0 and gets no type
    // bits.
    entry->attrib = 0;
    entry->size = 0;
    if (stat(entry->path, &st) == 0) {
      if (S_ISDIR(st.st_mode)) entry->attrib |= 0x10;
      if (S_ISREG(st.st_mode)) entry->attrib |= 0x20;
      if (!(st.st_mode & S_IWUSR)) entry->attrib |= 0x01;
      entry->size = st.st_size;
    }
    if (e->d_name[0] == '.') entry->attrib |= 0x02;
    return true;
  }
  return false;
}

void CFindHandle::Close() {
  if (m_hFind == -1) return;
  closedir(reinterpret_cast<DIR*>(m_hFind));
  m_hFind = -1;
}

// "/a.b/c" with "txt" gives "/a.b/c.txt": a dot before the last slash belongs to a directory.
void ReplaceExtension(const char* path, char* out, const char* extension) {
  const char* slash = strrchr(path, '/');
  const char* dot = strrchr(path, '.');
  size_t keep = dot && (!slash || dot > slash) ? static_cast<size_t>(dot - path) : strlen(path);
  snprintf(out, kMaxPath, "%.*s.%s", static_cast<int>(keep), path, extension);
}

void MakeBadFileName(const char* path, char* out) {
  const char* slash = strrchr(path, '/');
  // The directory is dropped, so "/data/x.dat" gives "x.BAD", relative to the working directory.
  ReplaceExtension(slash ? slash + 1 : path, out, "BAD");
}

// The size is read through fd, which is then closed whatever the outcome. Returns 1 only when the
// file was removed.
int CloseAndRemoveIfEmpty(const char* path, int fd) {
  struct stat st{};
  // Only a regular file is removed: a reject path may name a device.
  bool empty = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
  CloseFd(fd);
  return empty && unlink(path) == 0 ? 1 : 0;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// The result is never longer than text, and its length must come from the return value because
// "\x00" puts a zero byte inside. Escape letters are taken in either case; an unknown escape such
// as "\q" stays as both characters.
int UnescapeSeparator(char* out, const char* text) {
  int n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p != '\\' || !p[1]) {
      out[n++] = *p;
      continue;
    }
    char e = static_cast<char>(p[1] | 0x20);
    char c = 0;
    if (p[1] == '\\') c = '\\';
    else if (e == 'n') c = '\n';
    else if (e == 'r') c = '\r';
    else if (e == 's') c = ' ';
    else if (e == 't') c = '\t';
    else if (e == 'x' && HexDigit(p[2]) >= 0 && HexDigit(p[3]) >= 0) {
      out[n++] = static_cast<char>(HexDigit(p[2]) * 16 + HexDigit(p[3]));
      // Three here and one from the loop pass the four characters of "\x41". The closing zero is
      // no hex digit, so the test above stops before reading past the text.
      p += 3;
      continue;
    } else {
      out[n++] = *p;
      continue;
    }
    out[n++] = c;
    ++p;
  }
  out[n] = 0;
  return n;
}

}  // namespace loader
