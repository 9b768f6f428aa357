// The exception tree.
#include <cstring>
#include <string>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicChar.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicCodec.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicWriter.h"

namespace Atomic {

namespace {

// A narrow text (a source file name, a library message), never raising:
// bytes that are not UTF-8 are kept one unit each.
String* NarrowText(const char* file) {
  if (file == nullptr) return nullptr;
  if (IsAscii(file)) return String::FromAnsi(file);
  try {
    return String::FromAnsi(file);
  } catch (Exception* e) {
    delete e;
  }
  size_t n = std::strlen(file);
  std::u16string units(n, u'\0');
  for (size_t i = 0; i < n; i++) units[i] = static_cast<unsigned char>(file[i]);
  return String::FromWide(units.c_str());
}

}  // namespace

Exception::Exception() = default;

Exception::Exception(String* description, const char* file, uint32_t line, const String* pattern, ...) {
  va_list ap;
  va_start(ap, pattern);
  InitV(0xFFFFFFFF, file, line, pattern, ap);
  va_end(ap);
  m_description = description;
}

Exception::Exception(String* description, const char* file, uint32_t line, const String* pattern,
                     const FormatArgList& args) {
  Init(0xFFFFFFFF, file, line, pattern, &args);
  m_description = description;
}

Exception::Exception(String* description, uint64_t data, const char* file, uint32_t line, const String* pattern,
                     ...) {
  va_list ap;
  va_start(ap, pattern);
  InitV(0xFFFFFFFF, file, line, pattern, ap);
  va_end(ap);
  m_description = description;
  m_data = data;
}

Exception::Exception(String* description, uint64_t data, const char* file, uint32_t line, const String* pattern,
                     const FormatArgList& args) {
  Init(0xFFFFFFFF, file, line, pattern, &args);
  m_description = description;
  m_data = data;
}

Exception::Exception(uint32_t code, String* description, const char* file, uint32_t line, const String* pattern,
                     ...) {
  va_list ap;
  va_start(ap, pattern);
  InitV(code, file, line, pattern, ap);
  va_end(ap);
  m_description = description;
}

Exception::Exception(uint32_t code, String* description, const char* file, uint32_t line, const String* pattern,
                     const FormatArgList& args) {
  Init(code, file, line, pattern, &args);
  m_description = description;
}

Exception::Exception(uint32_t code, const char* file, uint32_t line, const String* pattern, ...) {
  va_list ap;
  va_start(ap, pattern);
  InitV(code, file, line, pattern, ap);
  va_end(ap);
}

Exception::Exception(Errno number, const char* file, uint32_t line, const String* pattern, ...) {
  va_list ap;
  va_start(ap, pattern);
  InitV(static_cast<uint32_t>(number.value), file, line, pattern, ap);
  va_end(ap);
  SetErrnoDescription(number.value);
}

void Exception::Init(uint32_t code, const char* file, uint32_t line, const String* pattern,
                     const FormatArgList* args) {
  m_code = code;
  m_sourceFile = NarrowText(file);
  m_line = line;
  if (pattern != nullptr) m_message = String::FormatV(pattern, args != nullptr ? *args : FormatArgList{});
}

void Exception::InitV(uint32_t code, const char* file, uint32_t line, const String* pattern, va_list args) {
  m_code = code;
  m_sourceFile = NarrowText(file);
  m_line = line;
  if (pattern != nullptr) {
    IO::FormatArguments arguments(args);
    m_message = String::FormatV(pattern, arguments.List());
  }
}

void Exception::SetErrnoDescription(int number) {
  m_description = NarrowText(Private::ErrnoText(number));
}

uint64_t Exception::GetData() { return m_data; }

String* Exception::GetDescription() {
  if (m_description != nullptr) return m_description;
  if (m_code == 0) m_code = E_Unspecified;
  char16_t text[128];
  Private::SystemMessage(m_code, text, 128);
  uint32_t n = Codec::WideLength(text);
  if (n >= 2 && text[n - 2] == u'\r' && text[n - 1] == u'\n') text[n - 2] = 0;
  m_description = String::FromWide(text);
  return m_description;
}

String* Exception::GetMessage() { return m_message; }

Exception* Exception::Append(Exception* next) {
  Exception* last = this;
  while (last->m_next != nullptr) last = last->m_next;
  last->m_next = next;
  return next;
}

RuntimeException::RuntimeException(String* description, const char* file, uint32_t line, const String* pattern,
                                   ...) {
  va_list ap;
  va_start(ap, pattern);
  InitV(0, file, line, pattern, ap);
  va_end(ap);
  SetDescription(description);
}

RuntimeException::RuntimeException(String* description, const char* file, uint32_t line, const String* pattern,
                                   const FormatArgList& args) {
  Init(0, file, line, pattern, &args);
  SetDescription(description);
}

#define ATOMIC_PATTERN_CONSTRUCTOR(Class, code)                                        \
  Class::Class(const char* file, uint32_t line, const String* pattern, ...) {          \
    va_list ap;                                                                         \
    va_start(ap, pattern);                                                              \
    InitV(code, file, line, pattern, ap);                                               \
    va_end(ap);                                                                         \
  }

ATOMIC_PATTERN_CONSTRUCTOR(IndexOutOfBoundsException, 0)
ATOMIC_PATTERN_CONSTRUCTOR(StringIndexOutOfBoundsException, 0)
ATOMIC_PATTERN_CONSTRUCTOR(InvalidFormatException, Error_InvalidData)
ATOMIC_PATTERN_CONSTRUCTOR(InvalidArgumentException, Error_BadArguments)
ATOMIC_PATTERN_CONSTRUCTOR(NotImplementedException, E_NotImplemented)
#undef ATOMIC_PATTERN_CONSTRUCTOR

NullPointerException::NullPointerException(const char* file, uint32_t line) { Init(0, file, line, nullptr, nullptr); }

NumberFormatException::NumberFormatException(const char* file, uint32_t line) {
  Init(0, file, line, nullptr, nullptr);
}

namespace IO {

IOException::IOException(uint32_t code, String* description, const char* file, uint32_t line,
                         const String* pattern, ...) {
  va_list ap;
  va_start(ap, pattern);
  InitV(code, file, line, pattern, ap);
  va_end(ap);
  SetDescription(description);
}

IOException::IOException(uint32_t code, String* description, const char* file, uint32_t line,
                         const String* pattern, const FormatArgList& args) {
  Init(code, file, line, pattern, &args);
  SetDescription(description);
}

IOException::IOException(uint32_t code, const char* file, uint32_t line, const String* pattern, ...) {
  va_list ap;
  va_start(ap, pattern);
  InitV(code, file, line, pattern, ap);
  va_end(ap);
}

IOException::IOException(uint32_t code, const char* file, uint32_t line, const String* pattern,
                         const FormatArgList& args) {
  Init(code, file, line, pattern, &args);
}

IOException::IOException(Errno number, const char* file, uint32_t line, const String* pattern, ...) {
  va_list ap;
  va_start(ap, pattern);
  InitV(static_cast<uint32_t>(number.value), file, line, pattern, ap);
  va_end(ap);
  SetErrnoDescription(number.value);
}

IOException::IOException(Errno number, const char* file, uint32_t line, const String* pattern,
                         const FormatArgList& args) {
  Init(static_cast<uint32_t>(number.value), file, line, pattern, &args);
  SetErrnoDescription(number.value);
}

}  // namespace IO

}  // namespace Atomic
