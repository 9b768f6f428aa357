// The file and terminal streams over descriptors.
#pragma once

#include <sys/types.h>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicStreams.h"

namespace Atomic::IO::Private {

// A file, pipe or terminal; an owned descriptor is closed exactly once
// (Close clears owns). Read, Skip, Mark, Reset raise IOException (errno,
// no message) when the system refuses.
class InputStream_FilePosix : public InputStream {
 public:
  InputStream_FilePosix(int handle, bool owns);
  ~InputStream_FilePosix() override;
  // Position / size; 1.0 for an empty file; -1.0 when the descriptor has no position.
  double GetProgress() override;
  // Size - position, at most 0x40000000; 0 at or past the end.
  uint32_t Available() override;
  uint32_t Read(void* buffer, uint32_t count) override;
  // Moves to position + count; the distance moved.
  uint32_t Skip(uint32_t count) override;
  void Close() override;
  bool MarkSupported() override { return true; }
  void Mark(uint32_t readLimit) override;
  void Reset() override;
  int GetHandle() const { return m_handle; }

 protected:
  int m_handle;
  bool m_owns;
  uint64_t m_mark = 0;
};

// The terminal's UTF-8 bytes as UTF-16LE: whole characters only (an
// incomplete sequence waits for the next call), an even count of at most
// the count asked.
class InputStream_ConsolePosix : public InputStream_FilePosix {
 public:
  using InputStream_FilePosix::InputStream_FilePosix;
  double GetProgress() override { return -1.0; }
  uint32_t Available() override { return 1; }
  uint32_t Read(void* buffer, uint32_t count) override;

 private:
  uint8_t m_pending[8] = {};
  uint32_t m_pendingCount = 0;
};

class OutputStream_FilePosix : public OutputStream {
 public:
  OutputStream_FilePosix(int handle, bool owns) : m_handle(handle), m_owns(owns) {}
  ~OutputStream_FilePosix() override;
  // Every byte, or IOException (errno).
  uint32_t Write(const void* buffer, uint32_t count) override;
  void Close() override;
  int GetHandle() const { return m_handle; }

 private:
  int m_handle;
  bool m_owns;
};

// A child's output: the read end of its pipe; the child is reaped when the
// stream is closed or destroyed, if it has ended by then.
class InputStream_ProcessPosix : public InputStream_FilePosix {
 public:
  InputStream_ProcessPosix(int handle, pid_t child) : InputStream_FilePosix(handle, true), m_child(child) {}
  ~InputStream_ProcessPosix() override;
  void Close() override;

 private:
  pid_t m_child;
};

}  // namespace Atomic::IO::Private
