// Placeholders until their layers land; pending.cpp names the issue that deletes each.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "client/zephrin/Libraries/Atomic/Sources/AtomicFormat.h"

namespace Atomic {
class String;
namespace Private {

String* PendingReplaceChars(const String* s, uint32_t oldChar, uint32_t newChar);
String* PendingReplaceText(const String* s, const String* oldText, const String* newText);
String* PendingRemove(const String* s, uint32_t codePoint);
String* PendingFormatMessage(const String* pattern, const FormatArgList* args);
String* PendingFormatMessageV(const String* pattern, va_list args);

}  // namespace Private
}  // namespace Atomic
