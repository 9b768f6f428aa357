// Helpers shared by the date, time and decimal pictures.
#pragma once

#include <cstdint>
#include <string>

// Copies at most size - 1 bytes and a NUL.
void CliPicCopy(char* out, const char* text, int32_t size);
// A number as printf's "%0<width>lld" writes it (a minus sign counts in the
// width; width 0 or 1 gives the plain digits), NUL-ended. Returns the end.
// Rows converted to text call this for every field, so it avoids printf
// and keeps the two-digit fields of dates and times inline.
char* CliPicNumberAny(char* out, int64_t value, int32_t width);
inline char* CliPicNumber(char* out, int64_t value, int32_t width) {
  if (width != 2 || value < 0 || value > 99) return CliPicNumberAny(out, value, width);
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  out[2] = '\0';
  return out + 2;
}
// Equal without regard to case for ASCII letters, byte for byte otherwise.
bool CliPicNameEqual(const char* a, const char* b);
// The text begins with the first n bytes of name, compared as above.
bool CliPicPrefixEqual(const char* text, const char* name, int32_t n);
// Bytes of the first `characters` characters of a name (whole UTF-8
// sequences under a UTF-8 codeset).
int32_t CliPicPrefixBytes(const char* name, int32_t characters);

// A key of a picture section. The settings reader reports a key missing from
// a section that exists as a missing section when the DEFAULT section is
// absent; this tells the two apart (-104 for the key, -103 for the section).
int32_t CliPicLookup(char* out, const char* section, const char* key);

// A key of a picture section copied into slot (at most size - 1 bytes): 1 when
// set, 0 when the key is absent, else the lookup's error.
int32_t CliPicReadKey(char* slot, int32_t size, const char* section, const char* key);

// Resolves a date or time setting: apply(record, name) applies a preset and
// says whether the name is one. Returns 1 when a preset gave the picture
// (*section names the picture section when one was read), 0 when the setting
// text is itself the picture, or a negative code (-106: a REGION that names
// no preset).
using CliPicApply = bool (*)(void* record, const char* preset);
int32_t CliPicResolve(const char* setting, void* record, CliPicApply apply, std::string* section);

// A locale's strftime format as a picture: each conversion letter must be in
// the table; other characters stay. False when it cannot be a picture.
struct CliPicConversion {
  char letter;
  const char* picture;
};
bool CliPicFromFormat(const char* format, const CliPicConversion* table, int32_t count,
                      std::string* out);
