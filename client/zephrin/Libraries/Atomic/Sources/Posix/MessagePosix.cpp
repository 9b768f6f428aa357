// The system's message table, as Exception::GetDescription asks it.
#include <cstdio>
#include <cstring>

#include <locale.h>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"

namespace Atomic::Private {

namespace {

// The HRESULTs this library raises and the system codes its callers pass,
// with the texts the system gives them. Codes of the run-time library's
// error numbers come from its own table.
struct Message {
  uint32_t code;
  const char* text;
};
constexpr Message kMessages[] = {
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {5, "Access is denied.\r\n"},
    {13, "The data is invalid.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {160, "One or more arguments are not correct.\r\n"},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {0x80004001, "Not implemented\r\n"},
    {0x80004005, "Unspecified error\r\n"},
};

}  // namespace

const char* ErrnoText(int number) {
  // The run-time library's own (English) texts, whatever locale the host set.
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strerror_l(number, c);
}

void SystemMessage(uint32_t code, char16_t* out, uint32_t size) {
  char text[256];
  const char* s = nullptr;
  for (const Message& m : kMessages) {
    if (m.code == code) s = m.text;
  }
  if (s == nullptr && code < 4096) s = ErrnoText(static_cast<int>(code));
  if (s == nullptr) {
    std::snprintf(text, sizeof text, "Error 0x%08X", code);
    s = text;
  }
  // Every text here is ASCII.
  uint32_t i = 0;
  for (; s[i] != 0 && i + 1 < size; i++) out[i] = static_cast<unsigned char>(s[i]);
  if (size > 0) out[i] = 0;
}

}  // namespace Atomic::Private
