// Text readers: characters (code points) decoded from an InputStream in any
// supported encoding, with a read-ahead of 32 bytes; lines; the choice of a
// reader by code or by name; the detection of an encoding from the first
// bytes. One thread at a time.
#pragma once

#include "client/zephrin/Libraries/Atomic/Sources/AtomicFormat.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicStreams.h"

namespace Atomic {
class String;
}

namespace Atomic::IO {

// Read's end of input.
inline constexpr uint32_t EndOfText = 0xFFFFFFFF;

class Reader : public Object {
 public:
  // The stream's progress; -1.0 when the reader has none.
  virtual double GetProgress() { return -1.0; }
  // Whether a byte is held after topping the read-ahead up: true also when
  // the bytes held do not decode (Read then reports the end of input).
  virtual bool HasMore() = 0;
  // The next character, or EndOfText. Invalid input: a question mark
  // (ASCII), the end of input (UTF-8 and ANSI that do not decode, a cut
  // sequence), the unchecked value (UTF-16 pairs, UCS-4).
  virtual uint32_t Read() = 0;
  virtual void Close() = 0;
  // Every character left; null when there is none.
  virtual String* ReadAll();
  // The next line without its line end: CR dropped everywhere, LF or NUL
  // ends it; null at the end of input when nothing was collected. The ASCII
  // reader keeps inner CRs of a line that fits its read-ahead.
  virtual String* ReadLine();
  virtual InputStream* GetStream() { return nullptr; }

  // The reader of a TextFormat code: 0 and 32 ASCII, 16 UTF-8, 17 and 19
  // UTF-16LE, 18 and 20 UTF-16BE, 21 UCS-4LE, 22 UCS-4BE, 33 ANSI; another
  // raises NotImplementedException. With owned, the reader deletes the
  // stream when it is deleted.
  static Reader* ReadStream(InputStream* stream, uint32_t code, bool owned = false);
  // The reader of an encoding name (compared without case): UTF8, UTF-8,
  // ASCII, ACP, UTF16LE, UCS2LE, UTF16BE, UCS2BE, UTF16, UTF-16, UCS2, UCS-2,
  // UCS4BE, UCS4LE, UCS4, UCS-4; or "CP" (in capitals) and the number of a
  // code page iconv knows. Another raises NotImplementedException with the
  // message "Reader::ReadStreamOD("<name>")".
  static Reader* ReadStreamOD(InputStream* stream, const String* name, bool owned = false);
  // The file opened with InputStream::OpenForInput, its encoding detected
  // (stored in detected when given); the reader owns the stream.
  static Reader* ReadFile(const File* file, uint32_t* detected = nullptr);
  // Standard input: UTF-16LE over the terminal when it is one (the terminal's
  // UTF-8 converted), else ANSI over the descriptor. Never closed.
  static Reader* StandardInput();
};

// The encoding of a text from its first bytes: a mark (FF FE, FE FF,
// EF BB BF, 00 00 FE FF), else zero bytes in the first unit, else ANSI.
uint32_t DetectTextFormat(const void* bytes, uint32_t size);
// From the first 64 bytes at offset 0 of a descriptor, its position kept;
// Default (0) when they cannot be read.
uint32_t DetectTextFormat(int handle);
// Opens the file, detects, closes; IOException (errno, no message) when it
// cannot be opened.
uint32_t GetTextFormat(const File* file);

}  // namespace Atomic::IO
