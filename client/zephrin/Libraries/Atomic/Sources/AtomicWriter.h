// Text writers: characters (code points) and texts in every form the
// library handles, encoded into an OutputStream; and the "$N" formatter.
//
// Counts of WholeText (0xFFFFFFFF) mean: up to the terminator. Each write
// returns a count of what it handed on (characters, or units for the bulk
// paths); only the formatter adds them up. A writer keeps no buffer and
// writes nothing until asked (no byte-order mark unless WriteByteOrderMark).
// An exception of the stream's Write passes through; what was written
// before stays written.
#pragma once

#include "client/zephrin/Libraries/Atomic/Sources/AtomicFormat.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicStreams.h"

namespace Atomic {
class String;
}

namespace Atomic::IO {

class Reader;

class Writer : public Object {
 public:
  virtual void Close() = 0;
  virtual uint32_t WriteChar(uint32_t codePoint) = 0;
  // WriteString of the object's ToString text, begin to end (exclusive).
  virtual uint32_t WriteObject(Object* object, uint32_t begin, uint32_t end);
  // The whole String (begin 0, end WholeText) as WriteWide; otherwise its
  // Substring, which raises as Substring does.
  virtual uint32_t WriteString(const String* text, uint32_t begin, uint32_t end);
  virtual uint32_t WriteUcs4(const uint32_t* text, uint32_t count);
  // count in units; a pair is one character.
  virtual uint32_t WriteWide(const char16_t* text, uint32_t count);
  // ANSI (UTF-8) characters: count characters, or up to the zero byte; a
  // sequence that does not decode is U+FFFD.
  virtual uint32_t WriteMultiByte(const char* text, uint32_t count);
  // Bytes as characters (a byte above 127 as that code point).
  virtual uint32_t WriteAscii(const char* text, uint32_t count);
  virtual uint32_t WriteAcp(const char* text, uint32_t count) { return WriteMultiByte(text, count); }
  // count in bytes; a byte that starts no sequence is U+FFFD.
  virtual uint32_t WriteUtf8(const char* text, uint32_t count);
  virtual uint32_t WriteByteOrderMark() { return 0; }
  virtual OutputStream* GetStream() { return nullptr; }

  // A writer over stream for a TextFormat code: 0 and 32 ASCII, 16 UTF-8,
  // 17 and 19 UTF-16LE, 18 and 20 UTF-16BE, 21 UCS-4LE, 22 UCS-4BE, 33 ANSI;
  // another code raises NotImplementedException. With owned, the writer
  // deletes the stream when it is deleted.
  static Writer* WriteStream(OutputStream* stream, uint32_t code, bool owned = false);
  // A writer into Windows code page codePage, through iconv ("CP<n>" or
  // "WINDOWS-<n>"; 65001 is UTF-8); a code page iconv does not know raises
  // NotImplementedException.
  static Writer* WriteStreamCodePage(OutputStream* stream, uint32_t codePage, bool owned = false);
  // A writer of code over OutputStream::OpenFile of file (the writer owns the stream).
  static Writer* WriteFile(const File* file, uint32_t code);
  // The ANSI (UTF-8) writer of standard output or standard error; the
  // descriptor is never closed.
  static Writer* StandardOutput();
  static Writer* StandardError();

  // Characters from reader, each through WriteChar, until the end of its
  // input or max characters (WholeText: no limit); the characters copied.
  uint32_t Copy(Reader* reader, uint32_t max);

  // A text given by its encoding code: 16 UTF-8, 17 and 19 UTF-16, 21 UCS-4,
  // 32 ASCII, 33 ANSI, 34 a String (begin 0, end count), 18, 20 and 22 the
  // big-endian forms; another raises RuntimeException "Unsupported Text format".
  uint32_t WriteText(uint32_t kind, const void* text, uint32_t count);

  // The formatter: text written as it stands up to a "$", which is
  // "$$" (one "$") or a placeholder "$[options]N": options "-" (left
  // alignment), "0" (fill with 0), width digits, "." and digits (ignored),
  // "X" or "x" (hexadecimal, unsigned kinds only), "]"; N the argument's
  // index (none: 0; past the list: nothing written). Widths count
  // characters. Numbers in the "C" rules. Arguments: (kind, value) pairs
  // closed by FormatArg_End; a kind outside FormatArgKind raises
  // InvalidArgumentException.
  uint32_t Format(const String* format, ...);
  uint32_t FormatV(const String* format, const FormatArgList& arguments);
};

// Reads a C argument list of (kind, value) pairs up to FormatArg_End into
// records; raises InvalidArgumentException on an unknown kind.
class FormatArguments {
 public:
  explicit FormatArguments(va_list list);
  FormatArguments(const FormatArguments&) = delete;
  FormatArguments& operator=(const FormatArguments&) = delete;
  ~FormatArguments();
  const FormatArgList& List() const { return m_list; }

 private:
  FormatArg* m_items = nullptr;
  FormatArgList m_list;
};

// Formats into a String and sends it to the system log at debug priority.
void DebugPrint(const String* format, ...);

}  // namespace Atomic::IO
