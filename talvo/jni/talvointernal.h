// Helpers shared by talvojni's units; not exported.
#pragma once

#include <cstdarg>
#include <string>

namespace talvo_detail {

// printf-style text into a string (no fixed buffer).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list args);

// UTF-8 <-> UTF-16; false for invalid input (the output is then empty).
bool utf8ToUtf16(const char* text, std::u16string& out);
bool utf16ToUtf8(const char16_t* text, size_t units, std::string& out);

// Logs message and throws CTalvoError(code, message, "").
[[noreturn]] void logAndThrow(int code, const std::string& message);

}  // namespace talvo_detail
