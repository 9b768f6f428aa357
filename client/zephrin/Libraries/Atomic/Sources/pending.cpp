// Placeholders, each named by the issue that deletes it.
#include "client/zephrin/Libraries/Atomic/Sources/pending.h"

#include "client/zephrin/Libraries/Atomic/Sources/AtomicException.h"
#include "client/zephrin/Libraries/Atomic/Sources/AtomicString.h"

namespace Atomic::Private {

// S28c: the StringBuffer paths of String::Replace and String::Remove.
String* PendingReplaceChars(const String*, uint32_t, uint32_t) {
  throw new NotImplementedException(THROW_AT, nullptr);
}

// S28c: the StringBuffer paths of String::Replace and String::Remove.
String* PendingReplaceText(const String*, const String*, const String*) {
  throw new NotImplementedException(THROW_AT, nullptr);
}

// S28c: the StringBuffer paths of String::Replace and String::Remove.
String* PendingRemove(const String*, uint32_t) { throw new NotImplementedException(THROW_AT, nullptr); }

// S28c: exception messages formatted from their pattern and arguments; until
// then the message is the pattern's text.
String* PendingFormatMessage(const String* pattern, const FormatArgList*) {
  return String::FromWide(pattern->GetChars());
}

// S28c: exception messages formatted from their pattern and arguments.
String* PendingFormatMessageV(const String* pattern, va_list) { return String::FromWide(pattern->GetChars()); }

}  // namespace Atomic::Private
