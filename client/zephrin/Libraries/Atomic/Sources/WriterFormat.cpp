// The "$N" formatter, and String formatting over it.
#include <syslog.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicChar.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicCodec.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicEnvironment.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicWriter.h"

namespace Atomic::IO {

namespace {

// The range test relies on the text formats from UTF8 to UCS4BE having consecutive values; a kind
// added outside that range must be listed here as well.
bool IsTextKind(uint32_t kind) {
  return (kind >= TextFormat_UTF8 && kind <= TextFormat_UCS4BE) || kind == TextFormat_ASCII ||
         kind == TextFormat_ACP || kind == FormatArg_StringObject;
}

bool IsKnownKind(uint32_t kind) { return IsTextKind(kind) || (kind >= FormatArg_Int32 && kind <= FormatArg_Double); }

// The text of a numeric argument, ASCII.
size_t NumberText(const FormatArg& a, bool hex, bool upper, char* out, size_t size) {
  // The hex flag has an effect only on the unsigned kinds; Int32 and Int64 print in decimal
  // regardless.
  switch (a.kind) {
    case FormatArg_Int32:
      return std::snprintf(out, size, "%" PRId32, static_cast<int32_t>(a.integer));
    case FormatArg_UInt32:
      return std::snprintf(out, size, hex ? (upper ? "%" PRIX32 : "%" PRIx32) : "%" PRIu32,
                           static_cast<uint32_t>(a.integer));
    case FormatArg_Int64:
      return std::snprintf(out, size, "%" PRId64, static_cast<int64_t>(a.integer));
    case FormatArg_UInt64:
      return std::snprintf(out, size, hex ? (upper ? "%" PRIX64 : "%" PRIx64) : "%" PRIu64, a.integer);
    default: {
      // "%f" and "%lf" in the "C" rules, whatever LC_NUMERIC the host set.
      auto r = std::to_chars(out, out + size - 1, a.real, std::chars_format::fixed, 6);
      size_t n = r.ec == std::errc() ? static_cast<size_t>(r.ptr - out) : 0;
      out[n] = 0;
      return n;
    }
  }
}

// A text argument's length in characters.
uint32_t TextLength(uint32_t kind, const void* text) {
  // A null text has length 0, so the field is still padded to its width.
  if (text == nullptr) return 0;
  switch (kind) {
    case TextFormat_UTF8:
      return Codec::CountUtf8(static_cast<const uint8_t*>(text));
    case TextFormat_UTF16LE:
    case TextFormat_UCS2LE:
      return Codec::CountUtf16LE(static_cast<const uint8_t*>(text));
    case TextFormat_UTF16BE:
    case TextFormat_UCS2BE:
      return Codec::CountUtf16BE(static_cast<const uint8_t*>(text));
    case TextFormat_UCS4LE:
      return Codec::Ucs4Length(static_cast<const uint32_t*>(text));
    case TextFormat_UCS4BE: {
      const uint32_t* p = static_cast<const uint32_t*>(text);
      uint32_t n = 0;
      while (p[n] != 0) n++;
      return n;
    }
    case FormatArg_StringObject:
      return static_cast<const String*>(text)->Length();
    default:  // ASCII and ANSI
      return CountAnsiChars(static_cast<const char*>(text));
  }
}

uint32_t Fill(Writer* w, char16_t fill, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) w->WriteChar(fill);
  return n;
}

}  // namespace

// Reads pairs of a kind and a value until FormatArg_End. The list must end with that marker, and
// each value must have the type its kind names, because va_arg cannot check either.
FormatArguments::FormatArguments(va_list list) {
  std::vector<FormatArg> items;
  for (;;) {
    FormatArg a;
    a.kind = va_arg(list, uint32_t);
    if (a.kind == FormatArg_End) break;
    switch (a.kind) {
      case FormatArg_Int32:
        // The sign is extended to 64 bits, and NumberText casts back to int32_t, so -1 survives
        // the trip through the unsigned field.
        a.integer = static_cast<uint64_t>(static_cast<int64_t>(va_arg(list, int32_t)));
        break;
      case FormatArg_UInt32:
        a.integer = va_arg(list, uint32_t);
        break;
      case FormatArg_Int64:
        a.integer = static_cast<uint64_t>(va_arg(list, int64_t));
        break;
      case FormatArg_UInt64:
        a.integer = va_arg(list, uint64_t);
        break;
      case FormatArg_Float:
        // Variadic floats arrive as doubles, so a double must be read here and narrowed
        // afterwards.
        a.real = static_cast<float>(va_arg(list, double));
        break;
      case FormatArg_Double:
        a.real = va_arg(list, double);
        break;
      default:
        // An unknown kind gives no type to read next, so the rest of the list cannot be reached
        // and the call fails.
        if (!IsTextKind(a.kind)) throw new InvalidArgumentException(THROW_AT, nullptr);
        // Only the pointer is kept; the text must stay alive until formatting is done.
        a.pointer = va_arg(list, const void*);
        break;
    }
    items.push_back(a);
  }
  if (!items.empty()) {
    m_items = static_cast<FormatArg*>(AllocatePlain(items.size() * sizeof(FormatArg)));
    std::memcpy(static_cast<void*>(m_items), items.data(), items.size() * sizeof(FormatArg));
  }
  m_list.items = m_items;
  m_list.count = static_cast<uint32_t>(items.size());
}

FormatArguments::~FormatArguments() { Free(m_items); }

uint32_t Writer::Format(const String* format, ...) {
  va_list ap;
  va_start(ap, format);
  // The optional lets the construction sit inside the try, so va_end runs even when it throws,
  // while the arguments live on for FormatV.
  std::optional<FormatArguments> arguments;
  try {
    arguments.emplace(ap);
  } catch (...) {
    va_end(ap);
    throw;
  }
  va_end(ap);
  return FormatV(format, arguments->List());
}

uint32_t Writer::FormatV(const String* format, const FormatArgList& arguments) {
  // All kinds are checked before the first write, so a bad argument leaves no partial output
  // behind.
  for (uint32_t i = 0; i < arguments.count; i++) {
    if (!IsKnownKind(arguments.items[i].kind)) throw new InvalidArgumentException(THROW_AT, nullptr);
  }
  if (format == nullptr) return 0;
  const char16_t* p = format->GetChars();
  uint32_t total = 0;
  for (;;) {
    const char16_t* run = p;
    while (*p != 0 && *p != u'$') p++;
    // Literal text between placeholders goes out as one run.
    if (p > run) total += WriteWide(run, static_cast<uint32_t>(p - run));
    if (*p == 0) break;
    p++;  // the "$"
    if (*p == u'$') {
      total += WriteChar(u'$');
      p++;
      continue;
    }
    char16_t fill = u' ';
    uint32_t width = 0;
    bool left = false, hex = false, upper = false;
    // The bracket holds an optional minus for left alignment, a 0 for zero fill, the width and an
    // X or x. With the UInt32 0xBEEF, $[08X]0 has length 4 and width 8, so four zeros are written
    // before BEEF.
    if (*p == u'[') {
      p++;
      if (*p == u'-') left = true, p++;
      if (*p == u'0') fill = u'0', p++;
      while (*p >= u'0' && *p <= u'9') width = width * 10 + (*p++ - u'0');
      if (*p == u'.') {
        p++;
        while (*p >= u'0' && *p <= u'9') p++;
      }
      // The case must be noted before p moves past the letter.
      if (*p == u'X' || *p == u'x') hex = true, upper = *p == u'X', p++;
      if (*p == u']') p++;
    }
    uint32_t index = 0;
    while (*p >= u'0' && *p <= u'9') index = index * 10 + (*p++ - u'0');
    // An index past the last argument writes nothing, not even padding, and scanning goes on after
    // it.
    if (index >= arguments.count) continue;
    const FormatArg& a = arguments.items[index];
    char number[400];
    size_t numberLength = 0;
    uint32_t length;
    bool text = IsTextKind(a.kind);
    if (text) {
      length = TextLength(a.kind, a.pointer);
    } else {
      bool unsignedKind = a.kind == FormatArg_UInt32 || a.kind == FormatArg_UInt64;
      numberLength = NumberText(a, hex && unsignedKind, upper, number, sizeof number);
      length = static_cast<uint32_t>(numberLength);
    }
    // The width is a minimum: longer text is never cut, and the test keeps the unsigned
    // subtraction from wrapping.
    uint32_t pad = width > length ? width - length : 0;
    if (!left) total += Fill(this, fill, pad);
    if (!text) {
      char16_t units[400];
      // The digits are ASCII, so widening each byte gives a valid unit, and numbers take the same
      // WriteWide path as literal text.
      for (size_t i = 0; i < numberLength; i++) units[i] = static_cast<unsigned char>(number[i]);
      total += WriteWide(units, static_cast<uint32_t>(numberLength));
    } else if (a.pointer != nullptr) {
      switch (a.kind) {
        case TextFormat_UTF8:
          total += WriteUtf8(static_cast<const char*>(a.pointer), WholeText);
          break;
        case TextFormat_UTF16LE:
        case TextFormat_UCS2LE:
          total += WriteWide(static_cast<const char16_t*>(a.pointer), WholeText);
          break;
        case TextFormat_UCS4LE:
          total += WriteUcs4(static_cast<const uint32_t*>(a.pointer), WholeText);
          break;
        default:
          total += WriteText(a.kind, a.pointer, WholeText);
          break;
      }
    }
    if (left) total += Fill(this, fill, pad);
  }
  return total;
}

void DebugPrint(const String* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::optional<FormatArguments> arguments;
  try {
    arguments.emplace(ap);
  } catch (...) {
    va_end(ap);
    throw;
  }
  va_end(ap);
  String* text = String::FormatV(format, arguments->List());
  char* utf8 = WideToUtf8(text->GetChars(), text->Length(), nullptr, 0);
  // The text is passed as an argument, never as the format, so percent signs in it are logged
  // literally.
  syslog(LOG_DEBUG, "%s", utf8);
  Free(utf8);
  delete text;
}

}  // namespace Atomic::IO

namespace Atomic {

// The stream is a local object, so the writer must not own it. Output is collected as UTF-16 and
// its byte count is halved to get the units.
String* String::FormatV(const String* pattern, const FormatArgList& arguments) {
  IO::ByteArrayOutputStream stream;
  IO::Writer* writer = IO::Writer::WriteStream(&stream, TextFormat_UTF16LE);
  try {
    writer->FormatV(pattern, arguments);
  } catch (...) {
    delete writer;
    throw;
  }
  delete writer;
  const char16_t* units = reinterpret_cast<const char16_t*>(stream.GetData());
  // If nothing was written there may be no buffer, and the result is an empty String rather than
  // null.
  if (units == nullptr) return String::FromWide(u"", 0);
  return String::FromWide(units, stream.GetSize() / 2);
}

// The caller owns the returned String, as the float and double appends of StringBuffer show by
// deleting it.
String* String::Format(const String* pattern, ...) {
  va_list ap;
  va_start(ap, pattern);
  std::optional<IO::FormatArguments> arguments;
  try {
    arguments.emplace(ap);
  } catch (...) {
    va_end(ap);
    throw;
  }
  va_end(ap);
  return FormatV(pattern, arguments->List());
}

}  // namespace Atomic
