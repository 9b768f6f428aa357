// Output to files and the standard streams; whole-text saving.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace Atomic::IO
