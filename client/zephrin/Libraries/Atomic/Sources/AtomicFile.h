// Files and the standard streams: Atomic::IO::File, the file and terminal
// streams behind InputStream::OpenForInput and OutputStream::OpenFile, and
// whole-text load and save with conversion. Handles are file descriptors;
// failures are IOException with errno. Linux has no share modes: an open
// stream does not keep others from writing the file.
#pragma once

#include "client/zephrin/Libraries/Atomic/Sources/AtomicReader.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicString.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicWriter.h"

namespace Atomic::IO {

// A path and its queries; the system is asked each time, nothing is cached.
// Only GetLength raises.
class File : public Object {
 public:
  // The path taken as it is (copied).
  explicit File(const String* path);
  explicit File(const char16_t* path);
  // Directory and name joined by one "/" (none added when the directory ends with one).
  File(const String* directory, const String* name);
  File(const File* directory, const String* name);
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // A copy of the path.
  String* ToString() override;
  // Another File whose absolute path is the same (exactly: names are case-sensitive).
  bool Equals(Object* other) override;

  const String* GetPath() const { return m_path; }
  bool Exists() const;
  bool IsDirectory() const;
  bool IsFile() const;
  // The name (after the last "/") begins with ".".
  bool IsHidden() const;
  // Opening the existing file for reading (writing) succeeds; closed at once.
  bool CanRead() const;
  bool CanWrite() const;
  // A leading "/".
  bool IsAbsolute() const;
  // The path before its last "/" ("" for "/a"); "../" when there is none.
  String* GetParent() const;
  File* GetParentFile() const;
  // realpath of an existing path; else the current directory joined with a
  // relative path; else the path.
  String* GetAbsolutePath() const;
  File* GetAbsoluteFile() const;
  // IOException with errno and "GetFileAttributesEx("<path>", GetFileExInfoStandard, *ptr*)".
  uint64_t GetLength() const;

 private:
  String* m_path;
};

// The text the descriptor gives from its position on, in the target code, a
// zero character at its end (and four zero bytes behind it); sourceCode null
// or 0: detected from the descriptor. No mark is written or dropped (a mark
// arrives as U+FEFF). The caller frees the result with Atomic::Free; the
// descriptor is neither moved by the detection nor closed.
uint8_t* LoadText(int handle, uint32_t targetCode, const uint32_t* sourceCode);
// size bytes of text in sourceCode (0: detected) written to the descriptor
// in targetCode, preceded by the target's mark; returns 0. Not closed.
uint32_t SaveText(const void* bytes, uint32_t size, uint32_t sourceCode, int handle, uint32_t targetCode);

// Replaces the file's bytes: a new file beside it (beside the target of a
// symbolic link, which stays a link) with the old file's mode (0644 for a
// new one) and, when permitted, owner, written and flushed, renamed over it,
// the folder flushed. On a failure the new file is removed and IOException
// (errno) raised; the old file is as it was.
void ReplaceFile(const File* file, const void* bytes, size_t size);

}  // namespace Atomic::IO
