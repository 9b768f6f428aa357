// Output to files and the standard streams; whole-text saving.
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
#include "client/zephrin/Libraries/Atomic/Sources/Posix/StreamPosix.h"

namespace Atomic::IO {

namespace Private {

OutputStream_FilePosix::~OutputStream_FilePosix() {
  if (m_owns && m_handle >= 0) ::close(m_handle);
}

uint32_t OutputStream_FilePosix::Write(const void* buffer, uint32_t count) {
  const char* p = static_cast<const char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(m_handle, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw new IOException(Errno(errno), THROW_AT, nullptr);
    }
    done += static_cast<uint32_t>(n);
  }
  return done;
}

void OutputStream_FilePosix::Close() {
  if (!m_owns) return;
  ::close(m_handle);
  m_handle = -1;
  m_owns = false;
}

}  // namespace Private

OutputStream* OutputStream::OpenFile(const File* file) {
  char* path = file->GetPath()->ToUTF8();
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  int number = errno;
  Free(path);
  if (fd < 0) {
    throw new IOException(Errno(number), THROW_AT, String::FromStatic(u"OutputStream::OpenFile(\"$0\")"),
                          FormatArg_StringObject, file->GetPath(), FormatArg_End);
  }
  return new Private::OutputStream_FilePosix(fd, true);
}

OutputStream* OutputStream::FromHandle(int handle, bool owns) { return new Private::OutputStream_FilePosix(handle, owns); }
OutputStream* OutputStream::StandardOutput() { return new Private::OutputStream_FilePosix(1, false); }
OutputStream* OutputStream::StandardError() { return new Private::OutputStream_FilePosix(2, false); }

Writer* Writer::WriteFile(const File* file, uint32_t code) {
  OutputStream* stream = OutputStream::OpenFile(file);
  try {
    return WriteStream(stream, code, true);
  } catch (...) {
    delete stream;
    throw;
  }
}

Writer* Writer::StandardOutput() { return WriteStream(OutputStream::StandardOutput(), TextFormat_ACP, true); }
Writer* Writer::StandardError() { return WriteStream(OutputStream::StandardError(), TextFormat_ACP, true); }

uint32_t SaveText(const void* bytes, uint32_t size, uint32_t sourceCode, int handle, uint32_t targetCode) {
  if (sourceCode == 0) sourceCode = DetectTextFormat(bytes, size);
  ByteArrayInputStream input(bytes, size);
  Private::OutputStream_FilePosix output(handle, false);
  Reader* reader = Reader::ReadStream(&input, sourceCode);
  Writer* writer = nullptr;
  try {
    writer = Writer::WriteStream(&output, targetCode);
    writer->WriteByteOrderMark();
    writer->Copy(reader, WholeText);
  } catch (...) {
    delete writer;
    delete reader;
    throw;
  }
  delete writer;
  delete reader;
  return 0;
}

void ReplaceFile(const File* file, const void* bytes, size_t size) {
  char* narrow = file->GetPath()->ToUTF8();
  std::string path(narrow);
  Free(narrow);
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) path = resolved;
  struct stat old;
  bool existed = ::stat(path.c_str(), &old) == 0;
  std::string temporary = path + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    int number = errno;
    String* target = String::FromUTF8(path.c_str());
    throw new IOException(Errno(number), THROW_AT, String::FromStatic(u"OutputStream::OpenFile(\"$0\")"),
                          FormatArg_StringObject, target, FormatArg_End);
  }
  int failed = 0;
  if (::fchmod(fd, existed ? (old.st_mode & 07777) : 0644) != 0) failed = errno;
  if (failed == 0 && existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
    // Keeping the owner needs the right to; without it the file becomes the writer's.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) failed = errno;
  }
  const char* p = static_cast<const char*>(bytes);
  for (size_t done = 0; failed == 0 && done < size;) {
    ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = errno;
    else done += static_cast<size_t>(n);
  }
  if (failed == 0 && ::fsync(fd) != 0) failed = errno;
  if (::close(fd) != 0 && failed == 0) failed = errno;
  if (failed == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) failed = errno;
  if (failed != 0) {
    ::unlink(temporary.c_str());
    throw new IOException(Errno(failed), THROW_AT, nullptr);
  }
  std::string folder = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
  int dir = ::open(folder.empty() ? (path[0] == '/' ? "/" : ".") : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace Atomic::IO
