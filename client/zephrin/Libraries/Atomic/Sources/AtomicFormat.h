// Argument lists of "$N" format texts: the kinds and the collected form.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace Atomic {

// Encoding codes of texts, shared by the readers, the writers and the
// formatter's text arguments.
enum TextFormat : uint32_t {
  TextFormat_Default = 0,
  TextFormat_UTF8 = 16,
  TextFormat_UTF16LE = 17,
  TextFormat_UTF16BE = 18,
  TextFormat_UCS2LE = 19,
  TextFormat_UCS2BE = 20,
  TextFormat_UCS4LE = 21,
  TextFormat_UCS4BE = 22,
  TextFormat_ASCII = 32,
  TextFormat_ACP = 33,
};

// Kinds of a "$N" argument list. Each is followed in a C argument list by
// one value (none for End); a TextFormat code other than Default is a kind
// too, followed by a pointer to text in that encoding.
enum FormatArgKind : uint32_t {
  FormatArg_Int32 = 0x10000000,   // int32_t
  FormatArg_UInt32 = 0x10000001,  // uint32_t
  FormatArg_Int64 = 0x10000002,   // int64_t
  FormatArg_UInt64 = 0x10000003,  // uint64_t
  FormatArg_Float = 0x10000004,   // passed as double, kept as float
  FormatArg_Double = 0x10000005,  // double
  FormatArg_StringObject = 34,    // const Atomic::String*
  FormatArg_End = 0x7FFFFFFF,
};

// One collected argument: its kind, a pointer value (texts) and a numeric
// value (numbers: the integers in their two's-complement bits, Float and
// Double as their double's bits in real).
struct FormatArg {
  uint32_t kind = FormatArg_End;
  const void* pointer = nullptr;
  uint64_t integer = 0;
  double real = 0.0;
};

// A collected argument list: count records, End not included.
struct FormatArgList {
  const FormatArg* items = nullptr;
  uint32_t count = 0;
};

}  // namespace Atomic
