// Input from files, pipes and the terminal; readers of files and of
// standard input; detection from a descriptor; whole-text loading.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicCodec.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicEnvironment.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicFile.h"
#include "client/zephrin/Libraries/Atomic/Sources/Posix/StreamPosix.h"

namespace Atomic::IO {

namespace Private {

namespace {

// Supplies bytes from descriptors, and UTF-16 text from a terminal, to the library's readers, and
// detects a file's text format from its first bytes. The file stream works directly on the
// descriptor's own position, which progress, skipping and marking query or move through lseek. The
// console stream decodes UTF-8 itself and carries unfinished sequences between reads; the process
// stream also collects its child on closing. Failing system calls mostly surface as an IOException
// built from errno, thrown as a pointer.
[[noreturn]] void RaiseErrno(int number, const char* file, uint32_t line) {
  throw new IOException(Errno(number), file, line, nullptr);
}

}  // namespace

InputStream_FilePosix::InputStream_FilePosix(int handle, bool owns) : m_handle(handle), m_owns(owns) {
  RegisterForFinalization(this);
}

InputStream_FilePosix::~InputStream_FilePosix() {
  if (m_owns && m_handle >= 0) ::close(m_handle);
}

double InputStream_FilePosix::GetProgress() {
  off_t position = lseek(m_handle, 0, SEEK_CUR);
  struct stat st;
  // A pipe cannot seek, so its progress is unknown and reported as -1.
  if (position < 0 || fstat(m_handle, &st) != 0) return -1.0;
  // An empty file counts as finished, which also avoids dividing zero by zero.
  if (st.st_size == 0) return 1.0;
  return static_cast<double>(position) / static_cast<double>(st.st_size);
}

// Zero means either nothing left or not known, as for a pipe, so it is no test for the end of
// input. Larger remainders are capped at 0x40000000 to fit the return type.
uint32_t InputStream_FilePosix::Available() {
  off_t position = lseek(m_handle, 0, SEEK_CUR);
  struct stat st;
  if (position < 0 || fstat(m_handle, &st) != 0 || position >= st.st_size) return 0;
  uint64_t left = static_cast<uint64_t>(st.st_size - position);
  return left > 0x40000000 ? 0x40000000 : static_cast<uint32_t>(left);
}

// May return fewer bytes than asked for; zero for a nonzero count means the end. A read
// interrupted by a signal is tried again.
uint32_t InputStream_FilePosix::Read(void* buffer, uint32_t count) {
  for (;;) {
    ssize_t n = ::read(m_handle, buffer, count);
    if (n >= 0) return static_cast<uint32_t>(n);
    if (errno != EINTR) RaiseErrno(errno, THROW_AT);
  }
}

uint32_t InputStream_FilePosix::Skip(uint32_t count) {
  off_t before = lseek(m_handle, 0, SEEK_CUR);
  if (before < 0) RaiseErrno(errno, THROW_AT);
  off_t after = lseek(m_handle, before + static_cast<off_t>(count), SEEK_SET);
  if (after < 0) RaiseErrno(errno, THROW_AT);
  return static_cast<uint32_t>(after - before);
}

void InputStream_FilePosix::Close() {
  if (!m_owns) return;
  ::close(m_handle);
  // With the handle and ownership cleared, a second Close or the destructor cannot close a
  // descriptor number that has since been reused.
  m_handle = -1;
  m_owns = false;
}

void InputStream_FilePosix::Mark(uint32_t) {
  off_t position = lseek(m_handle, 0, SEEK_CUR);
  if (position < 0) {
    m_mark = 0;
    RaiseErrno(errno, THROW_AT);
  }
  m_mark = static_cast<uint64_t>(position);
}

void InputStream_FilePosix::Reset() {
  if (lseek(m_handle, static_cast<off_t>(m_mark), SEEK_SET) < 0) RaiseErrno(errno, THROW_AT);
}

// Takes and returns byte counts, though it writes whole UTF-16 units: a count of 7 leaves room for
// 3 units, and 3 units written return 6.
uint32_t InputStream_ConsolePosix::Read(void* buffer, uint32_t count) {
  auto* out = static_cast<char16_t*>(buffer);
  uint32_t room = count / 2;
  if (room == 0) return 0;
  for (;;) {
    // At most as many bytes as units of room: no character gives more units than bytes.
    uint8_t bytes[sizeof m_pending + 512];
    // Bytes held back by the last pass go first, so a sequence split across reads is whole again.
    std::memcpy(bytes, m_pending, m_pendingCount);
    uint32_t want = room < 512 ? room : 512;
    ssize_t got;
    do {
      got = ::read(m_handle, bytes + m_pendingCount, want);
    } while (got < 0 && errno == EINTR);
    if (got < 0) RaiseErrno(errno, THROW_AT);
    uint32_t have = m_pendingCount + static_cast<uint32_t>(got);
    m_pendingCount = 0;
    uint32_t units = 0, i = 0;
    while (i < have) {
      uint8_t lead = bytes[i];
      // The lead byte gives the sequence length: 0xE2 masked with 0xF0 is 0xE0, so 3. A stray
      // continuation byte such as 0x80 counts as 1, which keeps the loop moving.
      uint32_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
      // If a read ends after C3 of C3 A9, C3 waits for the next read. Once got is 0 nothing more
      // can come, and the remainder becomes a single U+FFFD.
      if (i + n > have && got > 0) break;  // the rest of the sequence comes later
      uint32_t c = 0xFFFD;
      if (i + n <= have) {
        const uint8_t* p = bytes + i;
        uint32_t budget = n;
        uint32_t d = Codec::Utf8Decode(p, budget);
        // The character is accepted only if the decoder used exactly n bytes; otherwise c stays
        // U+FFFD.
        if (d != Codec::NoChar && budget == 0) c = d;
      } else {
        n = have - i;  // the input ended inside a sequence
      }
      uint32_t need = Codec::Utf16Units(c);
      if (units + need > room) break;
      units += Codec::Utf16Encode(c, out + units);
      i += n;
    }
    m_pendingCount = have - i;
    std::memcpy(m_pending, bytes + i, m_pendingCount);
    // Zero would tell the caller that input has ended, so a pass that produced no units but did
    // read bytes goes round again.
    if (units > 0 || got == 0) return units * 2;
  }
}

// The qualified name states which Close runs, as a destructor does not dispatch to further derived
// classes.
InputStream_ProcessPosix::~InputStream_ProcessPosix() { InputStream_ProcessPosix::Close(); }

void InputStream_ProcessPosix::Close() {
  InputStream_FilePosix::Close();
  // WNOHANG keeps Close from blocking on a running child. waitpid then returns 0 and m_child is
  // kept for a later Close; any other result clears it, so a reused process id is not waited for.
  if (m_child > 0 && waitpid(m_child, nullptr, WNOHANG) != 0) m_child = 0;
}

}  // namespace Private

InputStream* InputStream::OpenForInput(const File* file, uint32_t* detected) {
  char* path = file->GetPath()->ToUTF8();
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  int number = errno;
  Free(path);
  if (fd < 0) {
    throw new IOException(Errno(number), THROW_AT, String::FromStatic(u"InputStream::OpenForInput(\"$0\")"),
                          FormatArg_StringObject, file->GetPath(), FormatArg_End);
  }
  auto* stream = new Private::InputStream_FilePosix(fd, true);
  // Detection does not move the file position, so the stream still starts at the first byte.
  if (detected != nullptr) *detected = DetectTextFormat(fd);
  return stream;
}

InputStream* InputStream::FromHandle(int handle, bool owns) { return new Private::InputStream_FilePosix(handle, owns); }

InputStream* InputStream::StandardInput() { return new Private::InputStream_FilePosix(0, false); }

Reader* Reader::ReadFile(const File* file, uint32_t* detected) {
  uint32_t code = 0;
  InputStream* stream = InputStream::OpenForInput(file, &code);
  if (detected != nullptr) *detected = code;
  return ReadStream(stream, code, true);
}

Reader* Reader::StandardInput() {
  // The console stream already yields UTF-16, so the reader is told that format; redirected input
  // is read as TextFormat_ACP without detection.
  if (isatty(0)) return ReadStream(new Private::InputStream_ConsolePosix(0, false), TextFormat_UTF16LE, true);
  return ReadStream(new Private::InputStream_FilePosix(0, false), TextFormat_ACP, true);
}

uint32_t DetectTextFormat(int handle) {
  uint8_t bytes[64];
  // pread leaves the descriptor's position alone. It fails on a pipe, which then gets the default
  // format.
  ssize_t n = pread(handle, bytes, sizeof bytes, 0);
  if (n < 0) return TextFormat_Default;
  return DetectTextFormat(bytes, static_cast<uint32_t>(n));
}

uint32_t GetTextFormat(const File* file) {
  char* path = file->GetPath()->ToUTF8();
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  int number = errno;
  Free(path);
  if (fd < 0) throw new IOException(Errno(number), nullptr, 0, nullptr);
  uint32_t code = DetectTextFormat(fd);
  ::close(fd);
  return code;
}

// Returns the text converted to targetCode and ended by a zero character, in a buffer the caller
// takes over. A null or zero source code means detection, which looks at offset 0, while copying
// starts at the current position. The handle stays open.
uint8_t* LoadText(int handle, uint32_t targetCode, const uint32_t* sourceCode) {
  uint32_t source = sourceCode != nullptr && *sourceCode != 0 ? *sourceCode : DetectTextFormat(handle);
  Private::InputStream_FilePosix input(handle, false);
  ByteArrayOutputStream output;
  Reader* reader = Reader::ReadStream(&input, source);
  Writer* writer = nullptr;
  try {
    writer = Writer::WriteStream(&output, targetCode);
    writer->Copy(reader, WholeText);
    // Written through the writer, so the terminator is encoded like the text: two bytes for
    // UTF-16.
    writer->WriteChar(0);
  } catch (...) {
    // writer is still null if WriteStream threw, and deleting null does nothing.
    delete writer;
    delete reader;
    throw;
  }
  delete writer;
  delete reader;
  return output.Detach();
}

}  // namespace Atomic::IO
