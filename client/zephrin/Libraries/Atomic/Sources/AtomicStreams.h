// Byte streams: the abstract input and output streams and the two memory
// streams. Streams are objects of the library (new/delete through the
// environment) used by one thread at a time; failures are exceptions of the
// library's tree thrown by pointer.
#pragma once

#include "client/zephrin/Libraries/Atomic/Sources/AtomicObject.h"

namespace Atomic::IO {

class File;

class InputStream : public Object {
 public:
  // Opens an existing file for reading (AtomicFile.h): an owning file
  // stream; detected, when given, receives the text format detected from
  // its first bytes (the position stays at the start). IOException with
  // errno and "InputStream::OpenForInput("<path>")" when it cannot be opened.
  static InputStream* OpenForInput(const File* file, uint32_t* detected = nullptr);
  // A file stream over a descriptor, closing it on Close or destruction when owns.
  static InputStream* FromHandle(int handle, bool owns);
  // Standard input, not owned.
  static InputStream* StandardInput();

  // Share of the input consumed, 0.0 to 1.0; -1.0 when the stream cannot tell.
  virtual double GetProgress() { return -1.0; }
  // Bytes that can be read now without waiting.
  virtual uint32_t Available() { return 0; }
  // Up to count bytes into buffer; 0 at the end of the input.
  virtual uint32_t Read(void* buffer, uint32_t count) = 0;
  // Reads and discards up to count bytes, 64 at a time; the bytes skipped.
  virtual uint32_t Skip(uint32_t count);
  virtual void Close() {}
  virtual bool MarkSupported() { return false; }
  virtual void Mark(uint32_t readLimit) { (void)readLimit; }
  // NotImplementedException unless the stream supports marks.
  virtual void Reset();
};

class OutputStream : public Object {
 public:
  // Creates or empties a file for writing (mode 0666 less the umask): an
  // owning file stream. IOException with errno and
  // "OutputStream::OpenFile("<path>")" when it cannot be opened.
  static OutputStream* OpenFile(const File* file);
  static OutputStream* FromHandle(int handle, bool owns);
  // Standard output and standard error, not owned.
  static OutputStream* StandardOutput();
  static OutputStream* StandardError();

  // Bytes accepted of count.
  virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
  virtual void Flush() {}
  virtual void Close() {}
};

// Reads a block its caller keeps alive; never copies or frees it.
class ByteArrayInputStream : public InputStream {
 public:
  ByteArrayInputStream(const void* data, uint32_t size)
      : m_start(static_cast<const uint8_t*>(data)), m_cursor(m_start), m_remaining(size) {}
  // consumed / (consumed + remaining); 1.0 for an empty block.
  double GetProgress() override;
  uint32_t Read(void* buffer, uint32_t count) override;
  virtual bool HasMore() { return m_remaining > 0; }

 private:
  const uint8_t* m_start;
  const uint8_t* m_cursor;
  uint32_t m_remaining;
};

// Collects bytes in one buffer. Growable (the default constructor): the
// buffer is AllocatePlain memory, made at the first write, grown to
// 2 x length + count + 20 when a write does not fit, with four zero bytes
// kept behind the content (so it reads as zero-terminated text of 1-, 2- or
// 4-byte units); destroying the stream frees a buffer not detached. Fixed
// (given a caller's buffer): never grows, cuts what does not fit, keeps no
// terminator. A write at a position inside the content inserts.
// Invariant: position <= length <= capacity.
class ByteArrayOutputStream : public OutputStream {
 public:
  ByteArrayOutputStream() = default;
  ByteArrayOutputStream(void* buffer, uint32_t capacity)
      : m_data(static_cast<uint8_t*>(buffer)), m_capacity(capacity), m_fixed(true) {}
  ~ByteArrayOutputStream() override;

  uint32_t Write(const void* buffer, uint32_t count) override;

  uint8_t* GetData() const { return m_data; }
  uint32_t GetSize() const { return m_length; }
  uint32_t GetPosition() const { return m_position; }
  uint32_t GetCapacity() const { return m_capacity; }
  bool IsFixed() const { return m_fixed; }
  // Position = min(offset, length); the new position.
  uint32_t Seek(uint32_t offset);
  // Hands the buffer to the caller (who frees it with Atomic::Free) and
  // starts over empty and growable.
  uint8_t* Detach();
  // Length and position 0; the buffer stays.
  void Clear() { m_length = m_position = 0; }
  // Deletes count bytes at offset (cut at the end; nothing at or past the
  // end); a position past the new length comes back to it.
  void Remove(uint32_t offset, uint32_t count);
  // A growable stream with less room than needed grows to length + needed + 16.
  void EnsureCapacity(uint32_t needed);

 private:
  uint8_t* m_data = nullptr;
  uint32_t m_length = 0;
  uint32_t m_capacity = 0;
  uint32_t m_position = 0;
  bool m_fixed = false;
};

}  // namespace Atomic::IO
