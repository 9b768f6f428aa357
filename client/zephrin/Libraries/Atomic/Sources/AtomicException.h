// The exception tree. Exceptions are created with new (the environment's
// memory) and thrown by pointer; the handler owns what it catches:
//   throw new Atomic::InvalidArgumentException(THROW_AT, pattern, FormatArg_End);
// A pattern is a "$N" format text (AtomicFormat.h); its arguments follow it
// as (kind, value) pairs closed by FormatArg_End, or as a collected list in
// the forms taking a FormatArgList. A null pattern takes no arguments.
#pragma once

#include "client/zephrin/Libraries/Atomic/Sources/AtomicFormat.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicString.h"

// The raising code's source file and line, as the constructors take them.
#define THROW_AT __FILE__, static_cast<uint32_t>(__LINE__)

namespace Atomic {

// A run-time library error number, told apart from a system or HRESULT code:
// its description is the library's text for it.
struct Errno {
  explicit Errno(int number) : value(number) {}
  int value;
};

// Codes the library gives or raises.
inline constexpr uint32_t E_NotImplemented = 0x80004001;
inline constexpr uint32_t E_Unspecified = 0x80004005;
inline constexpr uint32_t Error_InvalidData = 13;
inline constexpr uint32_t Error_InsufficientBuffer = 122;
inline constexpr uint32_t Error_BadArguments = 160;
inline constexpr uint32_t Error_NoUnicodeTranslation = 1113;

class Exception : public Object {
 public:
  // Code 0, nothing else set.
  Exception();
  // Code 0xFFFFFFFF and the given description (and data).
  Exception(String* description, const char* file, uint32_t line, const String* pattern, ...);
  Exception(String* description, const char* file, uint32_t line, const String* pattern, const FormatArgList& args);
  Exception(String* description, uint64_t data, const char* file, uint32_t line, const String* pattern, ...);
  Exception(String* description, uint64_t data, const char* file, uint32_t line, const String* pattern,
            const FormatArgList& args);
  // The given code and description.
  Exception(uint32_t code, String* description, const char* file, uint32_t line, const String* pattern, ...);
  Exception(uint32_t code, String* description, const char* file, uint32_t line, const String* pattern,
            const FormatArgList& args);
  // The given code; the description comes from the code when asked for.
  Exception(uint32_t code, const char* file, uint32_t line, const String* pattern, ...);
  // The error number as code and the run-time library's text for it.
  Exception(Errno number, const char* file, uint32_t line, const String* pattern, ...);

  // Slots after Object's five.
  virtual uint64_t GetData();
  // The description; when none is set, a code of 0 becomes 0x80004005 and
  // the system's text for the code (at most 127 units, without a trailing
  // CR LF) is stored and returned: the same String on every later call.
  virtual String* GetDescription();
  // The text formatted from the pattern and its arguments, or null.
  virtual String* GetMessage();

  uint32_t GetCode() const { return m_code; }
  String* GetSourceFile() const { return m_sourceFile; }
  uint32_t GetLine() const { return m_line; }
  Exception* GetNext() const { return m_next; }
  // Links next behind the last exception of this chain and returns next.
  Exception* Append(Exception* next);

 protected:
  // Code, source file (narrow, converted; null stays null), line, and the
  // message when a pattern is given.
  void Init(uint32_t code, const char* file, uint32_t line, const String* pattern, const FormatArgList* args);
  void InitV(uint32_t code, const char* file, uint32_t line, const String* pattern, va_list args);
  void SetDescription(String* description) { m_description = description; }
  void SetErrnoDescription(int number);

 private:
  uint64_t m_data = 0;
  Exception* m_next = nullptr;
  uint32_t m_code = 0;
  String* m_description = nullptr;
  String* m_sourceFile = nullptr;
  uint32_t m_line = 0;
  String* m_message = nullptr;
};

class RuntimeException : public Exception {
 public:
  RuntimeException() = default;
  // Code 0 and the given description.
  RuntimeException(String* description, const char* file, uint32_t line, const String* pattern, ...);
  RuntimeException(String* description, const char* file, uint32_t line, const String* pattern,
                   const FormatArgList& args);
};

class IndexOutOfBoundsException : public RuntimeException {
 public:
  IndexOutOfBoundsException() = default;
  IndexOutOfBoundsException(const char* file, uint32_t line, const String* pattern, ...);
};

class StringIndexOutOfBoundsException : public IndexOutOfBoundsException {
 public:
  StringIndexOutOfBoundsException() = default;
  StringIndexOutOfBoundsException(const char* file, uint32_t line, const String* pattern, ...);
};

class NoSuchElementException : public RuntimeException {};
class IllegalStateException : public RuntimeException {};
class ConcurrentModificationException : public RuntimeException {};

class NullPointerException : public RuntimeException {
 public:
  NullPointerException() = default;
  NullPointerException(const char* file, uint32_t line);
};

class NumberFormatException : public RuntimeException {
 public:
  NumberFormatException() = default;
  NumberFormatException(const char* file, uint32_t line);
};

// Code 13.
class InvalidFormatException : public RuntimeException {
 public:
  InvalidFormatException(const char* file, uint32_t line, const String* pattern, ...);
};

// Code 160.
class InvalidArgumentException : public RuntimeException {
 public:
  InvalidArgumentException(const char* file, uint32_t line, const String* pattern, ...);
};

// Code 0x80004001.
class NotImplementedException : public RuntimeException {
 public:
  NotImplementedException(const char* file, uint32_t line, const String* pattern, ...);
};

namespace IO {

class IOException : public Exception {
 public:
  IOException(uint32_t code, String* description, const char* file, uint32_t line, const String* pattern, ...);
  IOException(uint32_t code, String* description, const char* file, uint32_t line, const String* pattern,
              const FormatArgList& args);
  IOException(uint32_t code, const char* file, uint32_t line, const String* pattern, ...);
  IOException(uint32_t code, const char* file, uint32_t line, const String* pattern, const FormatArgList& args);
  IOException(Errno number, const char* file, uint32_t line, const String* pattern, ...);
  IOException(Errno number, const char* file, uint32_t line, const String* pattern, const FormatArgList& args);
};

}  // namespace IO

namespace Private {
// The system's message text for a code into out (at most size - 1 units and
// a terminator), as GetDescription asks for it.
void SystemMessage(uint32_t code, char16_t* out, uint32_t size);
// The run-time library's text for an error number, in English.
const char* ErrnoText(int number);
}  // namespace Private

}  // namespace Atomic
